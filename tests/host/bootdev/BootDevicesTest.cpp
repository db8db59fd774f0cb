// The board's boot devices as a platform's boot manager finds them: a GPT disk whose EFI system
// partition holds \EFI\BOOT\BOOTX64.EFI, a USB drive, a network interface and the legacy devices
// of the BBS table; the Boot#### variables made for them load in the boot manager's tables, and
// the UEFI options' paths start the board's boot application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "boot/options/BootOptions.h"
#include "host/am4/Am4Board.h"
#include "host/bootdev/BootDevices.h"
#include "host/core/HostCore.h"
#include "host/storage/HostStorage.h"
#include "host/text/HostText.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace {

namespace fs = std::filesystem;
using host::bootdev::BootApplicationRuns;

const std::vector<uint8_t> kLoader = {'M', 'Z', 0x90, 0, 'b', 'o', 'o', 't', 'x', '6', '4'};

class BootDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = fs::temp_directory_path() / ("bootdev-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mFolder);
    fs::create_directories(mFolder / "usb" / "EFI" / "BOOT");
    std::ofstream(mFolder / "usb" / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary)
        .write(reinterpret_cast<const char *>(kLoader.data()), kLoader.size());
    std::string error;
    mImage = (mFolder / "disk.img").string();
    if (!host::bootdev::MakeEspDiskImage(mImage, 8, kLoader, &error)) {
      GTEST_SKIP() << "no ESP image: " << error;
    }
  }
  void TearDown() override {
    host::DetachAllStorage();
    fs::remove_all(mFolder);
  }

  std::vector<uint8_t> ReadLoader(EFI_HANDLE volume) {
    VOID *interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(volume, &gEfiSimpleFileSystemProtocolGuid, &interface), EFI_SUCCESS);
    if (interface == nullptr) return {};
    auto *fsProtocol = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(interface);
    EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
    EXPECT_EQ(fsProtocol->OpenVolume(fsProtocol, &root), EFI_SUCCESS);
    std::u16string path = host::bootdev::kDefaultLoaderPath;
    EXPECT_EQ(root->Open(root, &file, path.data(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    std::vector<uint8_t> data(256);
    UINTN size = data.size();
    if (file != nullptr) {
      EXPECT_EQ(file->Read(file, &size, data.data()), EFI_SUCCESS);
      (void)file->Close(file);
    }
    (void)root->Close(root);
    data.resize(file != nullptr ? size : 0);
    return data;
  }

  fs::path mFolder;
  std::string mImage;
};

TEST_F(BootDevicesTest, EspImageHoldsTheLoaderOnItsOnlyPartition) {
  EFI_HANDLE disk = host::AttachSataImage(mImage);
  ASSERT_NE(disk, nullptr);
  std::vector<EFI_HANDLE> partitions = host::StoragePartitionHandles(disk);
  ASSERT_EQ(partitions.size(), 1u);
  EXPECT_EQ(ReadLoader(partitions[0]), kLoader);
}

TEST_F(BootDevicesTest, PlatformOptionsLoadAndTheirPathsBoot) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  EFI_HANDLE collation = nullptr;
  ASSERT_EQ(host::InstallUnicodeCollation(&collation), EFI_SUCCESS);
  EFI_HANDLE disk = host::AttachSataImage(mImage);
  ASSERT_NE(disk, nullptr);
  EFI_HANDLE esp = host::StoragePartitionHandles(disk).at(0);
  EFI_HANDLE usb = host::AttachUsbFolder((mFolder / "usb").string(), u"KINGSTON");
  ASSERT_NE(usb, nullptr);
  ASSERT_EQ(host::bootdev::RegisterBootApplication(esp, "sata-esp", kLoader), EFI_SUCCESS);
  ASSERT_EQ(host::bootdev::RegisterBootApplication(usb, "usb"), EFI_SUCCESS);

  std::vector<host::bootdev::PlatformBootOption> options =
      host::bootdev::PlatformBootOptions({esp}, {usb}, {{0x00, 0xE0, 0x4C, 0x68, 0x01, 0x02}});
  ASSERT_EQ(host::bootdev::WritePlatformBootOptions(options), EFI_SUCCESS);

  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, options.size());
  ASSERT_GE(options.size(), 4u);  // Disk, USB, network and at least one legacy type.
  EXPECT_EQ(std::u16string(FindBootOption(0)->Name), u"UEFI OS (8MB) ");  // The disk's size.
  EXPECT_EQ(std::u16string(FindBootOption(1)->Name), u"UEFI: KINGSTON");
  EXPECT_EQ(std::u16string(FindBootOption(2)->Name), u"UEFI: PXE IPv4 00E04C680102");
  std::vector<std::u16string> legacyNames;
  for (UINTN index = 0; index < gBootOptionCount; index++) {
    if (IsLegacyBootOption(&gBootOptions[index])) legacyNames.push_back(gBootOptions[index].Name);
  }
  // The BBS table lists the board's SATA disks, its optical drive, a USB drive and the PXE ROM.
  EXPECT_EQ(legacyNames, (std::vector<std::u16string>{u"Hard Drive", u"CD/DVD", u"USB", u"Network"}));

  // The disk option's path starts the application on the ESP.
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(gBS->LoadImage(TRUE, host::CoreImageHandle(), FindBootOption(0)->FilePathList, nullptr, 0, &image),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  // The USB drive's path is the drive itself: a boot manager adds the default loader path.
  EFI_DEVICE_PATH_PROTOCOL *usbFile = FileDevicePath(usb, host::bootdev::kDefaultLoaderPath);
  ASSERT_NE(usbFile, nullptr);
  EFI_HANDLE usbImage = nullptr;
  ASSERT_EQ(gBS->LoadImage(TRUE, host::CoreImageHandle(), usbFile, nullptr, 0, &usbImage), EFI_SUCCESS);
  FreePool(usbFile);
  ASSERT_EQ(gBS->StartImage(usbImage, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), (std::vector<std::string>{"sata-esp", "usb"}));
  (void)gBS->UnloadImage(image);
  (void)gBS->UnloadImage(usbImage);
}

}  // namespace

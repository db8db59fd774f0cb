// The names hard-disk boot options get when setup is entered, on the emulated board's drives: the
// SATA port each controller maps a channel to, the M.2 slot, the NVMe drive without a port, the
// controller name its driver gives, and a partition that is gone.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>

#include "host/am4/Am4Board.h"
#include "host/bootdev/BootDevices.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/PciIo.h"
#include "tests/boot/options/BootTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace boottest;
using host::am4::DriveBus;

// A controller driver that names the disks it opened its controller for, by child.
struct DiskNamingDriver {
  static std::map<EFI_HANDLE, std::u16string> &Names() {
    static std::map<EFI_HANDLE, std::u16string> names;
    return names;
  }
  static EFI_STATUS EFIAPI Name(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE Child, CHAR8 *Language,
                                CHAR16 **Out) {
    auto Found = Names().find(Child);
    if (Found == Names().end() || std::string(Language) != "en-US") return EFI_UNSUPPORTED;
    *Out = const_cast<CHAR16 *>(Found->second.c_str());
    return EFI_SUCCESS;
  }
  EFI_COMPONENT_NAME2_PROTOCOL Protocol{};
  EFI_HANDLE Image = nullptr;
  void Install() {
    Names().clear();
    Protocol.GetControllerName = Name;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Image, &gEfiComponentName2ProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol),
              EFI_SUCCESS);
  }
  // Opens the disk's controller for the disk, as a controller driver does for the children it made.
  void Names(EFI_HANDLE Disk, const std::u16string &Name) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(DevicePathFromHandle(Disk));
    ASSERT_NE(Path, nullptr);
    UINT8 *Node = reinterpret_cast<UINT8 *>(Path);
    UINT8 *Last = nullptr;
    while (!IsDevicePathEnd(Node)) {
      Last = Node;
      Node += DevicePathNodeLength(Node);
    }
    SetDevicePathEndNode(Last);
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Controller = nullptr;
    ASSERT_EQ(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Controller), EFI_SUCCESS);
    FreePool(Path);
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->OpenProtocol(Controller, &gEfiPciIoProtocolGuid, &Interface, Image, Disk,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
              EFI_SUCCESS);
    Names()[Disk] = Name;
  }
};

class BootOptionDecorationTest : public BootFixture {
 protected:
  void TearDown() override {
    BootFixture::TearDown();
    host::DetachAllStorage();
    if (!mFolder.empty()) fs::remove_all(mFolder);
  }
  std::string DiskImage(int Number) {
    if (mFolder.empty()) {
      mFolder = fs::temp_directory_path() / ("decorate-" + std::to_string(getpid()));
      fs::remove_all(mFolder);
      fs::create_directories(mFolder);
    }
    std::string Image = (mFolder / ("disk" + std::to_string(Number) + ".img")).string();
    std::string Error;
    if (!host::bootdev::MakeEspDiskImage(Image, 8, {'M', 'Z'}, &Error)) {
      ADD_FAILURE() << "no ESP image: " << Error;
    }
    return Image;
  }
  fs::path mFolder;
};

// The short form of a partition's boot option: its hard-drive node and the loader's file.
Bytes ShortFormOf(EFI_HANDLE Partition) {
  std::vector<host::bootdev::PlatformBootOption> Options = host::bootdev::PlatformBootOptions({Partition}, {}, {});
  const Bytes &Full = Options.at(0).filePath;
  size_t At = 0;
  while (At + 4 <= Full.size() && !(Full[At] == MEDIA_DEVICE_PATH && Full[At + 1] == MEDIA_HARDDRIVE_DP)) {
    At += Full[At + 2] | (Full[At + 3] << 8);
  }
  return Bytes(Full.begin() + static_cast<std::ptrdiff_t>(At), Full.end());
}

TEST_F(BootOptionDecorationTest, EachDriveKindGetsItsPortAndControllerName) {
  struct Case {
    DriveBus bus;
    uint32_t channel;
    std::u16string controllerName;  // Empty: no driver names the disk.
    std::u16string name;
  } Cases[] = {
      {DriveBus::ChipsetSata, 0, u"Samsung SSD 860", u"UEFI OS (SATA6G_1: Samsung SSD 860)"},
      {DriveBus::ChipsetSata, 2, u"Crucial MX500", u"UEFI OS (M.2: Crucial MX500)"},         // Map 5: port 4.
      {DriveBus::ChipsetSata, 4, u"ST2000DM008   ", u"UEFI OS (SATA6G_3: ST2000DM008)"},   // Map 3: port 2.
      {DriveBus::ProcessorSata, 3, u"WDC WDS250G2B0B", u"UEFI OS (M.2: WDC WDS250G2B0B)"},  // Its M.2 channel.
      {DriveBus::ProcessorSata, 1, u"", u"UEFI OS (SATA6G_2: )"},
      {DriveBus::Nvme, 0, u"Samsung SSD 970", u"UEFI OS (Samsung SSD 970)"},                // No port.
  };
  std::vector<host::am4::DriveDescription> Drives;
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    host::am4::DriveDescription Drive;
    Drive.bus = Cases[Index].bus;
    Drive.port = Cases[Index].channel;
    Drive.model = "Disk " + std::to_string(Index);
    Drive.serial = "S" + std::to_string(Index);
    Drive.firmware = "1";
    Drive.image = DiskImage(static_cast<int>(Index));
    Drives.push_back(Drive);
  }
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::Am4BoardWithDrives(Drives)), EFI_SUCCESS);
  ASSERT_EQ(host::am4::DriveCount(), std::size(Cases));
  DiskNamingDriver Driver;
  Driver.Install();
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    EFI_HANDLE Disk = host::am4::Drive(Index).handle;
    EXPECT_EQ(GetSataPortNumber(Disk),
              (std::array<UINT8, 6>{0, SATA_PORT_M2, 2, SATA_PORT_M2, 1, SATA_PORT_NONE}[Index])) << Index;
    if (!Cases[Index].controllerName.empty()) Driver.Names(Disk, Cases[Index].controllerName);
    SetBoot(static_cast<UINT16>(Index), LoadOption(1, u"UEFI OS", ShortFormOf(host::StoragePartitionHandles(Disk).at(0))));
  }
  // An option whose partition is gone, and one that is no hard-drive path at all.
  Bytes Gone = ShortFormOf(host::StoragePartitionHandles(host::am4::Drive(0).handle).at(0));
  Gone.at(24) ^= 0xFF;  // A byte of the partition's GPT signature.
  SetBoot(0x10, LoadOption(1, u"Windows Boot Manager", Gone));
  SetBoot(0x11, LoadOption(1, u"Legacy HDD", BbsPath(BBS_HARDDISK, "HDD")));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  RunHook(HOOK_ENTER_SETUP, HookNoOp);  // Names are decorated when setup is entered.
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    ASSERT_NE(FindBootOption(static_cast<UINT16>(Index)), nullptr);
    EXPECT_EQ(std::u16string(FindBootOption(static_cast<UINT16>(Index))->Name), Cases[Index].name) << Index;
  }
  EXPECT_EQ(std::u16string(FindBootOption(0x10)->Name), u"Windows Boot Manager (Drive not present)");
  EXPECT_EQ(std::u16string(FindBootOption(0x11)->Name), u"Legacy HDD");

  // The next load brings the stored descriptions back.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(FindBootOption(0)->Name), u"UEFI OS");

  // The controller name alone, cut at the buffer and without its trailing blanks.
  CHAR16 Name[DISK_CONTROLLER_NAME_LENGTH];
  EXPECT_EQ(GetDiskControllerName(host::am4::Drive(2).handle, Name), 11u);
  EXPECT_EQ(std::u16string(Name), u"ST2000DM008");
  EXPECT_EQ(GetDiskControllerName(host::am4::Drive(4).handle, Name), 0u);
  EXPECT_EQ(Name[0], 0);
}

}  // namespace

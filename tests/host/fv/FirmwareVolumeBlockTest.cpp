// The firmware volume block 2 protocol over a volume in memory, and volumes installed on
// handles with their nested volumes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/host/fv/FvTestImages.h"

using namespace fvtest;

namespace {

// Volumes are opened in two ways here. The first two tests create a volume object directly, take
// its block protocol or device path and destroy it at the end. The others install an image from
// memory or from a file on a handle and look the protocols up through the boot services, as a
// driver would. An installed volume is addressed by its handle alone, and uninstalling that handle
// also takes its nested volumes away.
TEST(FirmwareVolumeBlock, AddressBlocksAndReadsCoverTheImage) {
  std::vector<uint8_t> image = BuildImage(
      "volume block-size=0x800 { file 00000000-0000-0000-0000-000000000001 RAW {"
      " raw \"" +
      std::string(3000, 'z') + "\" } }");
  // The headers take 72 + 24 bytes and the data 3000, together 3096. That is more than one block
  // of 0x800, so the image is rounded up to two.
  ASSERT_EQ(image.size(), 0x1000u);
  host::fv::HostVolume *volume = nullptr;
  ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &volume), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *fvb = host::fv::VolumeFvb(volume);

  EFI_PHYSICAL_ADDRESS address = 0;
  ASSERT_EQ(fvb->GetPhysicalAddress(fvb, &address), EFI_SUCCESS);
  // On the host a physical address is a plain pointer in this process, so the mapped volume can be
  // compared directly.
  const uint8_t *mapped = reinterpret_cast<const uint8_t *>((UINTN)address);
  EXPECT_EQ(std::memcmp(mapped, image.data(), image.size()), 0);

  // The last column counts the blocks of equal size from the asked one on, including it: 2 from
  // block 0, 1 from block 1. Block 2 lies behind the end.
  struct BlockCase {
    EFI_LBA lba;
    EFI_STATUS status;
    UINTN blockSize;
    UINTN following;
  } blocks[] = {
      {0, EFI_SUCCESS, 0x800, 2},
      {1, EFI_SUCCESS, 0x800, 1},
      {2, EFI_INVALID_PARAMETER, 0, 0},
  };
  for (const BlockCase &c : blocks) {
    // Set to zero for each row, which is also what the failing row expects to find afterwards.
    UINTN blockSize = 0, following = 0;
    EXPECT_EQ(fvb->GetBlockSize(fvb, c.lba, &blockSize, &following), c.status) << c.lba;
    EXPECT_EQ(blockSize, c.blockSize);
    EXPECT_EQ(following, c.following);
  }

  // A read stays within one block. At offset 0x7F0 only 0x10 bytes are left before 0x800, so a
  // request for 0x20 delivers 0x10 and reports the cut. An offset equal to the block size, or a
  // block past the end, delivers nothing.
  struct ReadCase {
    EFI_LBA lba;
    UINTN offset;
    UINTN count;
    EFI_STATUS status;
    UINTN read;
  } reads[] = {
      {0, 40, 4, EFI_SUCCESS, 4},
      {1, 0x7F0, 0x20, EFI_BAD_BUFFER_SIZE, 0x10},  // Cut at the block end.
      {1, 0x800, 1, EFI_BAD_BUFFER_SIZE, 0},
      {2, 0, 1, EFI_BAD_BUFFER_SIZE, 0},
  };
  for (const ReadCase &c : reads) {
    uint8_t buffer[0x40] = {};
    // In and out: the bytes wanted on entry, the bytes delivered on return.
    UINTN count = c.count;
    EXPECT_EQ(fvb->Read(fvb, c.lba, c.offset, &count, buffer), c.status)
        << c.lba << "+" << c.offset;
    EXPECT_EQ(count, c.read);
    if (c.read != 0) {
      // Translates block and offset to an image position, for example 1 * 0x800 + 0x7F0 = 0xFF0.
      EXPECT_EQ(std::memcmp(buffer, image.data() + c.lba * 0x800 + c.offset, c.read), 0);
    }
  }
  UINTN count = 4;
  uint8_t bytes[4] = {};
  EXPECT_EQ(fvb->Write(fvb, 0, 0, &count, bytes), EFI_ACCESS_DENIED);
  EFI_FVB_ATTRIBUTES_2 attributes = 0;
  ASSERT_EQ(fvb->GetAttributes(fvb, &attributes), EFI_SUCCESS);
  // This bit says that erased bits read as one, which decides how the state bytes of files are
  // stored.
  EXPECT_NE(attributes & EFI_FVB2_ERASE_POLARITY, 0u);
  EXPECT_NE(attributes & EFI_FVB2_MEMORY_MAPPED, 0u);
  host::fv::DestroyVolume(volume);
}

TEST(FirmwareVolumeBlock, DevicePathIsAFirmwareVolumeNode) {
  std::vector<uint8_t> image = BuildImage("volume name=61C90EE6-4F5F-4669-B47E-30406AC1597B { }");
  host::fv::HostVolume *volume = nullptr;
  ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &volume), EFI_SUCCESS);
  auto *node =
      reinterpret_cast<const MEDIA_FW_VOL_DEVICE_PATH *>(host::fv::VolumeDevicePath(volume));
  EXPECT_EQ(node->Header.Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(node->Header.SubType, MEDIA_PIWG_FW_VOL_DP);
  // The node is 20 bytes long, a 4-byte header and a GUID, so the low length byte holds all of it.
  EXPECT_EQ(node->Header.Length[0], sizeof(MEDIA_FW_VOL_DEVICE_PATH));
  EXPECT_EQ(node->FvName, Guid("61C90EE6-4F5F-4669-B47E-30406AC1597B"));
  // The end node must follow directly, because a device path is walked by adding node lengths.
  auto *end = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(node + 1);
  EXPECT_EQ(end->Type, END_DEVICE_PATH_TYPE);
  EXPECT_EQ(end->SubType, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  host::fv::DestroyVolume(volume);
}

TEST(FirmwareVolumeInstall, NestedVolumesGetHandlesOfTheirOwn) {
  // The two nested volumes differ on purpose: the first has a name and the second has none, which
  // shows where each device path name comes from.
  std::vector<uint8_t> image = BuildImage(
      "volume name=48DB5E17-707C-472D-91CD-1613E7EF51B0 {\n"
      "  file 9E21FD93-9C72-4C15-8C4B-E77F1DB2D792 FIRMWARE_VOLUME_IMAGE {\n"
      "    lzma {\n"
      "      fv name=6938079B-B503-4E3D-9D24-B28337A25806 {\n" +
      TwoFreeformFile() +
      "      }\n"
      "      fv { file 00000000-0000-0000-0000-000000000001 RAW { raw \"x\" } }\n"
      "    }\n"
      "  }\n"
      "}\n");
  // A null handle asks for a new one, which the call returns here.
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = host::fv::InstallFirmwareVolume(image.data(), image.size(), &handle);
  ASSERT_EQ(status, EFI_SUCCESS);
  // The children come in the order of their sections, so index 0 is the named volume and index 1
  // the unnamed one.
  std::vector<EFI_HANDLE> children = host::fv::ChildVolumeHandles(handle);
  ASSERT_EQ(children.size(), 2u);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(children[0], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&fv),
            EFI_SUCCESS);
  // The parent link leads back to the outer volume's handle.
  EXPECT_EQ(fv->ParentHandle, handle);
  EFI_GUID name = Guid(kDriverFile);
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  EXPECT_EQ(fv->ReadSection(fv, &name, EFI_SECTION_FREEFORM_SUBTYPE_GUID, 1, &buffer, &size,
                            &authentication),
            EFI_SUCCESS);
  FreePool(buffer);
  // The unnamed nested volume is named after the file that holds it.
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(children[1], &gEfiDevicePathProtocolGuid, (VOID **)&path),
            EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<MEDIA_FW_VOL_DEVICE_PATH *>(path)->FvName,
            Guid("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"));
  EXPECT_EQ(host::fv::UninstallFirmwareVolume(handle), EFI_SUCCESS);
  // The first call has removed the volume, so the same handle value no longer names one.
  EXPECT_EQ(host::fv::UninstallFirmwareVolume(handle), EFI_NOT_FOUND);
  // The nested volume must be gone too, although only the outer handle was given.
  EXPECT_NE(gBS->HandleProtocol(children[0], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&fv),
            EFI_SUCCESS);
}

TEST(FirmwareVolumeInstall, FromAFileOntoAGivenHandle) {
  std::vector<uint8_t> image = BuildImage("volume {\n" + TwoFreeformFile() + "}\n");
  std::string path = ::testing::TempDir() + "/fv-install-test.fv";
  {
    // The inner scope closes the stream, so all bytes are in the file before it is read back.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.data()), (std::streamsize)image.size());
  }
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = host::fv::InstallFirmwareVolumeFromFile(path, &handle);
  ASSERT_EQ(status, EFI_SUCCESS);
  // A second volume onto the same handle is refused by the protocol database, and nothing of it
  // stays installed.
  EFI_HANDLE same = handle;
  // Here the handle is not null, so the volume would have to go onto it, next to the protocols
  // already there.
  EXPECT_NE(host::fv::InstallFirmwareVolumeFromFile(path, &same), EFI_SUCCESS);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = nullptr;
  // The refusal must not disturb the first volume: its protocol is still on the handle and still
  // finds a section.
  ASSERT_EQ(gBS->HandleProtocol(handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&fv),
            EFI_SUCCESS);
  EFI_GUID name = Guid(kDriverFile);
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  EXPECT_EQ(
      fv->ReadSection(fv, &name, EFI_SECTION_USER_INTERFACE, 0, &buffer, &size, &authentication),
      EFI_SUCCESS);
  FreePool(buffer);
  std::remove(path.c_str());
  // Left installed: the board's state reset removes it when the test ends.
}

TEST(FirmwareVolumeInstall, DamagedImageIsRefused) {
  std::vector<uint8_t> image = BuildImage("volume { }");
  // Flips a bit in a reserved header byte, so the only thing wrong is the header's 16-bit
  // checksum.
  image[54] ^= 1;
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(host::fv::InstallFirmwareVolume(image.data(), image.size(), &handle),
            EFI_VOLUME_CORRUPTED);
  // A failed install leaves the handle null, so it can be passed again below as a request for a
  // new one.
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(host::fv::InstallFirmwareVolumeFromFile("/nonexistent/volume.fv", &handle),
            EFI_NOT_FOUND);
}

}  // namespace

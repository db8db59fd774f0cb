// The board's drives as firmware finds them: IDENTIFY data through EFI_DISK_INFO (decoded by
// hdparm as a second reader), where each drive sits, the NVMe identify data, the SATA
// controllers' pass-through service, and the CSM's BBS table and legacy disk view.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/Protocol/AtaPassThroughService.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/IdeSecurity.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/LegacyBios.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;
using host::am4::Am4Description;
using host::am4::DefaultAm4Board;

// Reads the installed board's drives back through the interfaces firmware would use and compares
// them with the board description. Tests name a drive by its index there: 0, 1 and 2 sit on the
// chipset's SATA controller, 3 on the processor's, and 4 is the NVMe drive. The helpers turn an
// index into a handle, the handle into Disk Info, and that into IDENTIFY words, which are checked
// in place or passed to hdparm as text. They work on whichever board is installed, so Install
// comes first, and handles kept from an earlier board no longer lead to its drives.
EFI_DISK_INFO_PROTOCOL *DiskInfo(size_t drive) {
  return On<EFI_DISK_INFO_PROTOCOL>(host::am4::Drive(drive).handle, gEfiDiskInfoProtocolGuid);
}

// Asks with room for 256 words, which is enough for an ATA drive. If that is too small, the call
// has put the needed byte count in size, so the buffer grows to size / 2 words and the call is
// repeated. The NVMe drive takes this second path: 4096 bytes, 2048 words.
std::vector<UINT16> Identify(size_t drive) {
  EFI_DISK_INFO_PROTOCOL *info = DiskInfo(drive);
  std::vector<UINT16> words(256);
  UINT32 size = 512;
  EFI_STATUS status = info->Identify(info, words.data(), &size);
  if (status == EFI_BUFFER_TOO_SMALL) {
    words.resize(size / 2);
    status = info->Identify(info, words.data(), &size);
  }
  EXPECT_EQ(status, EFI_SUCCESS);
  return words;
}

// hdparm --Istdin reads the words as hexadecimal text, as /proc/ide/*/identify gives them.
std::string Hdparm(const std::vector<UINT16> &words) {
  const std::string path = TempPath("identify.txt");
  {
    // The enclosing braces close the stream, so the text is on disk before hdparm opens the file.
    std::ofstream out(path);
    for (size_t i = 0; i < 256; i++) {
      char word[8];
      // Four hex digits, a separator and the terminator take 6 of the 8 bytes. Words 7, 15, 23 and
      // so on end a line, giving 32 lines of eight.
      std::snprintf(word, sizeof(word), "%04x%c", words[i], (i % 8 == 7) ? '\n' : ' ');
      out << word;
    }
  }
  int status = 0;
  std::string text = Run("hdparm --Istdin < " + path, &status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << text;
  return text;
}

TEST(Am4Drives, IdentifyDataDecodesWithHdparm) {
  if (access("/usr/sbin/hdparm", X_OK) != 0 && access("/sbin/hdparm", X_OK) != 0) {
    GTEST_SKIP() << "hdparm is not installed";
  }
  Am4Description board = DefaultAm4Board();
  board.drives[0].security.userPassword = "USER1";  // Locked: hdparm shows the security state.
  Install(board);
  // Each string may appear anywhere in hdparm's output. The sizes follow from the sector count:
  // 976773168 * 512 = 500107862016 bytes, shown as 500107 MBytes.
  struct Case {
    size_t drive;
    std::vector<std::string> lines;
  } cases[] = {
      {0,
       {"Model Number:       Samsung SSD 860 EVO 500GB", "Serial Number:      S3Z2NB0K512345A",
        "Firmware Revision:  RVT03B6Q", "LBA48  user addressable sectors:   976773168",
        "device size with M = 1000*1000:      500107 MBytes", "Nominal Media Rotation Rate: Solid State Device",
        "\tenabled", "\tlocked", "Security level high"}},
      {1,
       {"Model Number:       ST2000DM008-2FR102", "Serial Number:      ZFL0ABCD", "Nominal Media Rotation Rate: 7200",
        "not\tenabled"}},
      {3, {"Model Number:       WDC WDS250G2B0B-00YS70", "Serial Number:      184202801234"}},
      {2, {"ATAPI CD-ROM", "Model Number:       HL-DT-ST DVDRAM GH24NSD1", "Serial Number:      K8XG3DA1234"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.drive);
    const std::string text = Hdparm(Identify(c.drive));
    for (const std::string &line : c.lines) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // hdparm prints these when word 255 lacks its signature byte or when the 512 bytes do not sum
    // to zero, so changing any IDENTIFY word means recomputing the checksum.
    EXPECT_EQ(text.find("Integrity word not set"), std::string::npos);
    EXPECT_EQ(text.find("Checksum: incorrect"), std::string::npos) << text;
  }
}

TEST(Am4Drives, DiskInfoTellsWhereEachDriveSits) {
  Install();
  // The channel is the port on the drive's own controller, so ports 3 and 4 here belong to
  // different controllers. The PCI pair is the bridge on bus 0 that leads to the controller, not
  // the controller itself.
  struct Case {
    size_t drive;
    EFI_GUID interface;
    EFI_STATUS which;
    UINT32 channel;
    std::vector<UINT8> firstPci;  // Device, function of the first PCI node.
  } cases[] = {
      {0, gEfiDiskInfoAhciInterfaceGuid, EFI_SUCCESS, 0, {1, 3}},
      {1, gEfiDiskInfoAhciInterfaceGuid, EFI_SUCCESS, 1, {1, 3}},
      {2, gEfiDiskInfoAhciInterfaceGuid, EFI_SUCCESS, 4, {1, 3}},
      {3, gEfiDiskInfoAhciInterfaceGuid, EFI_SUCCESS, 3, {8, 1}},
      {4, gEfiDiskInfoNvmeInterfaceGuid, EFI_UNSUPPORTED, 0, {1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.drive);
    EFI_DISK_INFO_PROTOCOL *info = DiskInfo(c.drive);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::memcmp(&info->Interface, &c.interface, sizeof(EFI_GUID)), 0);
    // No case expects 99, so a match shows that WhichIde filled both in. For the NVMe drive the
    // call is unsupported and the values are not looked at.
    UINT32 channel = 99, device = 99;
    EXPECT_EQ(info->WhichIde(info, &channel, &device), c.which);
    if (c.which == EFI_SUCCESS) {
      EXPECT_EQ(channel, c.channel);
      EXPECT_EQ(device, 0u);
    }
    auto *node = reinterpret_cast<const UINT8 *>(
        On<EFI_DEVICE_PATH_PROTOCOL>(host::am4::Drive(c.drive).handle, gEfiDevicePathProtocolGuid));
    ASSERT_NE(node, nullptr);
    // Byte 2 is the low byte of the node's length, enough for a node this short. In the PCI node
    // that follows, byte 4 is the function and byte 5 the device.
    node += node[2];  // Past PciRoot(0).
    EXPECT_EQ(node[0], HARDWARE_DEVICE_PATH);
    EXPECT_EQ(node[1], HW_PCI_DP);
    EXPECT_EQ(node[5], c.firstPci[0]);
    EXPECT_EQ(node[4], c.firstPci[1]);
  }
  // A buffer too small gets the size it needs; no size pointer is refused.
  EFI_DISK_INFO_PROTOCOL *info = DiskInfo(0);
  UINT8 small[16];
  UINT32 size = sizeof(small);
  EXPECT_EQ(info->Identify(info, small, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(info->Identify(info, small, nullptr), EFI_INVALID_PARAMETER);
}

TEST(Am4Drives, ImageBackedDriveCarriesBlocksDiskInfoAndSecurity) {
  const std::string image = TempPath("sata.img");
  {
    std::ofstream out(image, std::ios::binary);
    std::vector<char> zeros(1 << 20, 0);
    out.write(zeros.data(), zeros.size());
  }
  Am4Description board = DefaultAm4Board();
  board.drives[0].image = image;
  board.drives[0].sectors = 0;  // Taken from the image.
  Install(board);
  EFI_HANDLE handle = host::am4::Drive(0).handle;
  auto *block = On<EFI_BLOCK_IO_PROTOCOL>(handle, gEfiBlockIoProtocolGuid);
  ASSERT_NE(block, nullptr);
  // The image holds 1 << 20 bytes, or 2048 sectors of 512, so the last block is 2047.
  EXPECT_EQ(block->Media->LastBlock, 2047u);
  EXPECT_NE(DiskInfo(0), nullptr);
  EXPECT_NE(On<IDE_SECURITY_PROTOCOL>(handle, gIdeSecurityProtocolGuid), nullptr);
  // Words 100-103 hold the 48-bit sector count, lowest word first; 2048 fits in word 100.
  EXPECT_EQ(Identify(0)[100], 2048);
  // The drive's path leads from the chipset's root port, and Block I/O is found on it.
  EFI_DEVICE_PATH_PROTOCOL *path = On<EFI_DEVICE_PATH_PROTOCOL>(handle, gEfiDevicePathProtocolGuid);
  ASSERT_NE(path, nullptr);
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  EXPECT_EQ(bytes[bytes[2] + 5], 0x01);  // Pci(0x1,0x3).
  EXPECT_EQ(bytes[bytes[2] + 4], 0x03);
  EFI_HANDLE found = nullptr;
  // LocateDevicePath moves path forward to the part it did not match, so the byte checks above use
  // a pointer taken beforehand.
  ASSERT_EQ(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &path, &found), EFI_SUCCESS);
  EXPECT_EQ(found, handle);
  ASSERT_EQ(host::am4::InstallAm4Board(DefaultAm4Board()), EFI_SUCCESS);  // The image drive goes with the board.
  EXPECT_EQ(On<EFI_BLOCK_IO_PROTOCOL>(handle, gEfiBlockIoProtocolGuid), nullptr);
  std::remove(image.c_str());

  Am4Description missing = DefaultAm4Board();
  missing.drives[1].image = TempPath("no-such.img");
  EXPECT_EQ(host::am4::InstallAm4Board(missing), EFI_NOT_FOUND);
  // The failed install also leaves the previous board gone, not still in place.
  EXPECT_FALSE(host::am4::Am4BoardInstalled());
}

TEST(Am4Drives, NvmeIdentifyControllerData) {
  Install();
  std::vector<UINT16> words = Identify(4);
  ASSERT_EQ(words.size(), 2048u);
  // NVMe text is in plain byte order, unlike ATA strings, whose bytes are swapped within each
  // word. Both fields are padded, so only the leading 28 and 15 characters are compared.
  const auto *bytes = reinterpret_cast<const char *>(words.data());
  EXPECT_EQ(std::string(bytes + 24, 28), "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(std::string(bytes + 4, 15), "S4EWNX0N123456K");
  UINT64 capacity = 0;
  // The capacity field is 16 bytes wide; its low half is enough for 1000204886016 bytes.
  std::memcpy(&capacity, bytes + 280, 8);
  EXPECT_EQ(capacity, 1953525168ULL * 512);
}

TEST(Am4Drives, PassThroughListsDevicesAndDisablesSettingsPreservation) {
  Install();
  std::vector<EFI_HANDLE> controllers = HandlesWith(gAtaPassThroughServiceGuid);
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[0], host::am4::PciHandle(3, 0, 1));
  auto *service = On<ATA_PASS_THROUGH_SERVICE>(controllers[0], gAtaPassThroughServiceGuid);
  ASSERT_NE(service, nullptr);
  // Walk the list as the boot hook does: the record begins 920 bytes before its link.
  std::vector<UINT16> ports;
  std::vector<ATA_DEVICE_RECORD *> records;
  for (ATA_DEVICE_LINK *link = service->DeviceList; link != nullptr; link = link->Next) {
    auto *record = reinterpret_cast<ATA_DEVICE_RECORD *>(reinterpret_cast<UINT8 *>(link) - 920);
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(link);
    UINT16 port, features;
    // Counted from the record's start these fields lie at 920 - 733 = 187 and 920 - 629 = 291.
    // Both are odd, so they are copied out instead of read through a UINT16 pointer.
    std::memcpy(&port, bytes - 733, 2);
    std::memcpy(&features, bytes - 629, 2);
    EXPECT_EQ(bytes[-729] & 0x40, 0x40);
    ports.push_back(port);
    if (port == 0) {
      EXPECT_EQ(features & 0x0006, 0x0002);
    }
    if (port == 4) {
      EXPECT_EQ(features & 0x0002, 0);  // The optical drive has no settings preservation.
    }
    records.push_back(record);
  }
  // The order matters below: records[0] is the drive on port 0 and records[2] the optical drive on
  // port 4.
  EXPECT_EQ(ports, (std::vector<UINT16>{0, 1, 4}));
  ATA_COMMAND_BLOCK command{};
  // SET FEATURES (EFh) with feature 90h turns a SATA feature off, and count 06h selects software
  // settings preservation.
  command.Command = 0xEF;
  command.Features = 0x90;
  command.SectorCount = 0x06;
  ASSERT_EQ(service->ExecuteNonData(records[0], &command), EFI_SUCCESS);
  EXPECT_EQ(records[0]->SataFeatures & ATA_SATA_FEATURE_SSP_DISABLED, ATA_SATA_FEATURE_SSP_DISABLED);
  // Bit 6 of word 79 reports the feature as enabled, so the command must change the drive's
  // IDENTIFY data as well as the record.
  EXPECT_EQ(host::am4::Drive(0).identify[79] & 0x0040, 0);
  EXPECT_EQ(host::am4::Drive(0).commands.back(), 0xEF);
  // The optical drive aborts it; data commands are not run; a stranger record is refused.
  EXPECT_EQ(service->ExecuteNonData(records[2], &command), EFI_DEVICE_ERROR);
  EXPECT_EQ(records[2]->Status & 0x01, 0x01);
  command.Command = 0xEC;
  EXPECT_EQ(service->ExecuteNonData(records[0], &command), EFI_UNSUPPORTED);
  ATA_DEVICE_RECORD stranger{};
  // The command is still ECh, which a listed record answers with EFI_UNSUPPORTED, so this result
  // shows that the record is checked first.
  EXPECT_EQ(service->ExecuteNonData(&stranger, &command), EFI_INVALID_PARAMETER);
}

TEST(Am4Legacy, BbsTableAndLegacyDiskView) {
  Install();
  auto *legacy = Locate<EFI_LEGACY_BIOS_PROTOCOL>(gEfiLegacyBiosProtocolGuid);
  ASSERT_NE(legacy, nullptr);
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO *hdd = nullptr;
  BBS_TABLE *bbs = nullptr;
  ASSERT_EQ(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &bbs), EFI_SUCCESS);
  EXPECT_EQ(hddCount, 8);
  ASSERT_EQ(bbsCount, 17 + 3);  // Floppy slot, 16 IDE slots, NVMe, USB, network.
  // Eight records of two drives give 16 IDE slots after the floppy. The cases fit 1 + port for the
  // chipset controller and 9 + port for the processor's: port 4 is entry 5, and processor port 3
  // is entry 12.
  struct Case {
    size_t index;
    UINT16 type;
    UINT16 priority;
  } cases[] = {
      {0, BBS_FLOPPY, BBS_IGNORE_ENTRY},  {1, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY},
      {2, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY}, {3, 0, BBS_IGNORE_ENTRY},
      {5, BBS_CDROM, BBS_UNPRIORITIZED_ENTRY}, {12, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY},
      {17, BBS_HARDDISK, BBS_UNPRIORITIZED_ENTRY}, {18, BBS_USB, BBS_UNPRIORITIZED_ENTRY},
      {19, BBS_EMBED_NETWORK, BBS_UNPRIORITIZED_ENTRY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(bbs[c.index].DeviceType, c.type);
    EXPECT_EQ(bbs[c.index].BootPriority, c.priority);
  }
  // The handle in the vendor words is the drive's; the IDENTIFY of BBS entry i is block
  // (i - 1) mod 2 of record (i - 1) / 2.
  auto handleOf = [&](size_t i) {
    // The handle is split over two vendor words, low 32 bits in IBV1 and high 32 bits in IBV2.
    return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(bbs[i].IBV1) | (static_cast<UINTN>(bbs[i].IBV2) << 32));
  };
  EXPECT_EQ(handleOf(1), host::am4::Drive(0).handle);
  EXPECT_EQ(handleOf(12), host::am4::Drive(3).handle);  // Processor SATA port 3: record 5, slave.
  // Entry 12: (12 - 1) / 2 = 5 and (12 - 1) mod 2 = 1.
  EXPECT_EQ(std::memcmp(hdd[5].IdentifyDrive[1], host::am4::Drive(3).identify.data(), 512), 0);
  EXPECT_EQ(hdd[0].IdentifyDrive[0][76] & 0x0006, 0x0006);  // SATA.
  EXPECT_EQ(bbs[1].Bus, 3u);
  EXPECT_EQ(bbs[1].Function, 1u);
  EXPECT_EQ(bbs[1].AssignedDriveNumber, 0x80);
  EXPECT_EQ(bbs[19].Bus, 5u);
  EXPECT_EQ(handleOf(19), host::am4::PciHandle(5, 0, 0));
  // LegacyBoot records the path and the priorities, and returns (booting failed).
  bbs[1].BootPriority = 0;
  // A 9-byte BBS node (4-byte header, device type, status, and an empty string's terminator), then
  // the 4-byte end node. The recorded path must match all 13 bytes.
  std::vector<UINT8> path = {BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, BBS_HARDDISK, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  EXPECT_EQ(legacy->LegacyBoot(legacy, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(path.data()), 0, nullptr),
            EFI_DEVICE_ERROR);
  ASSERT_EQ(host::am4::LegacyBoots().size(), 1u);
  EXPECT_EQ(host::am4::LegacyBoots()[0].devicePath, path);
  // GetBbsInfo handed out the table itself, not a copy, so the priority written through bbs is the
  // one LegacyBoot sees.
  EXPECT_EQ(host::am4::LegacyBoots()[0].priorities[1], 0);
}

TEST(Am4Legacy, WithoutCsmThereIsNoLegacyBios) {
  Am4Description board = DefaultAm4Board();
  board.legacy.csm = false;
  // This setting only puts a setup variable in place; it does not bring the legacy BIOS protocol
  // back while csm is false.
  board.legacy.forceCsmEnable = true;
  Install(board);
  EXPECT_EQ(Locate<EFI_LEGACY_BIOS_PROTOCOL>(gEfiLegacyBiosProtocolGuid), nullptr);
  EFI_GUID setup = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  UINT8 value = 0;
  UINTN size = 1;
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"ForceCsmEnable"), &setup, nullptr, &size, &value), EFI_SUCCESS);
}

}  // namespace

// Device names: the name of each kind of messaging node as the legacy device lists show it, the
// ATA port names against the IDENTIFY data, and the size suffix of a disk behind a USB node.
#include "tests/boot/options/BootTestSupport.h"

#include "platform/Protocol/BlockIo.h"

namespace {

using namespace boottest;

const Bytes kRoot = Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
const Bytes kPci = Node(1, 1, {0, 0x14});

struct Handles {
  std::vector<Bytes> paths;
  Handles() { paths.reserve(32); }
  EFI_HANDLE With(const Bytes &Path, EFI_HANDLE Handle = nullptr) {
    paths.push_back(Path);
    EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            paths.back().data()),
              EFI_SUCCESS);
    return Handle;
  }
};

std::u16string NameOf(EFI_HANDLE Handle, UINT16 BbsIndex = 0, const HDD_INFO *Hdd = nullptr, UINTN HddCount = 0) {
  CHAR16 *Name = GetDeviceTypeName(Handle, BbsIndex, Hdd, HddCount);
  std::u16string Out = Name != nullptr ? std::u16string(Name) : u"<none>";
  FreePoolAndClear(&Name);
  return Out;
}

Bytes Filled(size_t Size, UINT8 First) {
  Bytes Out(Size, 0);
  if (!Out.empty()) Out[0] = First;
  return Out;
}

TEST(DeviceNames, EveryMessagingKindHasItsName) {
  Bytes Mac(33, 0);
  for (int Index = 0; Index < 6; Index++) Mac[Index] = static_cast<UINT8>(0xA0 + Index);
  Mac[32] = 1;  // Ethernet.
  Bytes UsbClass = {0x81, 0x04, 0x00, 0x10, 8, 6, 0x50};
  Bytes Uart(15, 0);
  Uart[4] = 0x00;
  Uart[5] = 0xC2;
  Uart[6] = 0x01;  // 115200 baud at bytes 8-15 of the node.
  struct Case {
    Bytes node;
    std::u16string name;
  } Cases[] = {
      {Node(3, 2, {3, 0, 1, 0}), u"SCSI 3 LUN 1"},
      {Node(3, 3, Cat({Bytes(4, 0), Filled(8, 7), Filled(8, 2)})), u"Fibre Channel 7 LUN 2"},
      {Node(3, 4, Bytes(12, 0)), u"1394 Device"},
      {Node(3, 5, {4, 0}), u"USB 4"},
      {Node(3, 6, {0x2A, 0, 0, 0}), u"I2O (Tid: 2a)"},
      // Flags, port GID, service id 5, target port, device id 9.
      {Node(3, 9, Cat({Bytes(20, 0), Filled(8, 5), Bytes(8, 0), Filled(8, 9)})), u"InfiniBand Device 9"},
      {Node(3, 10, Bytes(16, 0)), u"Vendor Specific Device"},
      {Node(3, 11, Mac), u"Mac: A0A1A2A3A4A5"},
      {Node(3, 12, Cat({Bytes(8, 0), {0x50, 0}, Bytes(10, 0)})), u"Network IPv4 Device 80"},
      {Node(3, 14, Cat({Bytes(4, 0), {0x00, 0xC2, 0x01, 0, 0, 0, 0, 0}, Bytes(4, 0)})),
       u"UART Device (Baud Rate: 115200)"},
      {Node(3, 15, UsbClass), u"USB 8h - Mass Storage Device"},
      {Node(3, 17, {2}), u"USB Logical Device 2"},
      {Node(3, 18, {5, 0, 0xFF, 0xFF, 0, 0}), u"SATA Device 5"},
      {Node(3, 19, Cat({Bytes(4, 0), Filled(8, 3), Bytes(2, 0)})), u"iSCSI Device 3"},
      {Node(3, 7, Bytes(8, 0)), u"<none>"},  // No name for this kind.
  };
  Handles Made;
  for (const Case &Entry : Cases) {
    EFI_HANDLE Handle = Made.With(Cat({kRoot, kPci, Entry.node, EndNode()}));
    EXPECT_EQ(NameOf(Handle), Entry.name);
  }
  // The last messaging node that gives a name wins; a node too short for its fields gives none.
  EXPECT_EQ(NameOf(Made.With(Cat({kRoot, kPci, Node(3, 5, {1, 0}), Node(3, 5, {6, 0}), EndNode()}))), u"USB 6");
  EXPECT_EQ(NameOf(Made.With(Cat({kRoot, kPci, Node(3, 5, {1, 0}), Node(3, 2, {1}), EndNode()}))), u"USB 1");
  EXPECT_EQ(NameOf(nullptr), u"<none>");
}

TEST(DeviceNames, AtaPortsAreNamedUnlessTheIdentifyDataSaysSata) {
  std::vector<HDD_INFO> Hdd(2);
  std::memset(Hdd.data(), 0, Hdd.size() * sizeof(HDD_INFO));
  Hdd[1].IdentifyDrive[1][76] = 0xFFFF;   // BBS index 4: channel record 1, slave.
  Hdd[0].IdentifyDrive[0][76] = 0x0006;   // BBS index 1: SATA.
  Handles Made;
  EFI_HANDLE SecondarySlave = Made.With(Cat({kRoot, kPci, Node(3, 1, {1, 1, 0, 0}), EndNode()}));
  EXPECT_EQ(NameOf(SecondarySlave, 4, Hdd.data(), Hdd.size()), u"Secondary Slave");
  EXPECT_EQ(NameOf(SecondarySlave, 1, Hdd.data(), Hdd.size()), u"SATA 3");  // The port: secondary x 2 + slave.
  // An index past the records is not read.
  EXPECT_EQ(NameOf(SecondarySlave, 40, Hdd.data(), Hdd.size()), u"Secondary Slave");
  EXPECT_EQ(NameOf(Made.With(Cat({kRoot, kPci, Node(3, 1, {2, 0, 0, 0}), EndNode()})), 0, nullptr, 0), u"<none>");
}

struct FakeDisk {
  EFI_BLOCK_IO_MEDIA Media = {};
  EFI_BLOCK_IO_PROTOCOL BlockIo = {};
};

TEST(DeviceNames, SizeSuffixOfAUsbStick) {
  FakeDisk Disk;
  Disk.Media.MediaPresent = TRUE;
  Disk.Media.BlockSize = 512;
  Disk.Media.LastBlock = 7814037504ULL / 512 - 1;
  Disk.BlockIo.Media = &Disk.Media;
  Handles Made;
  Bytes Path = Cat({kRoot, kPci, Node(3, 5, {2, 0}), EndNode()});
  EFI_HANDLE Handle = Made.With(Path);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiBlockIoProtocolGuid, EFI_NATIVE_INTERFACE, &Disk.BlockIo),
            EFI_SUCCESS);
  Bytes File = Cat({kRoot, kPci, Node(3, 5, {2, 0}), Node(4, 4, {'\\', 0, 0, 0}), EndNode()});
  CHAR16 *Suffix = GetDeviceSizeSuffix(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(File.data()), File.size());
  ASSERT_NE(Suffix, nullptr);
  EXPECT_EQ(std::u16string(Suffix), u" (7452MB) ");
  FreePoolAndClear(&Suffix);
  // No medium: no suffix; a path without such a node: no suffix.
  Disk.Media.MediaPresent = FALSE;
  EXPECT_EQ(GetDeviceSizeSuffix(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(File.data()), File.size()), nullptr);
  Disk.Media.MediaPresent = TRUE;
  Bytes Plain = Cat({kRoot, kPci, EndNode()});
  EXPECT_EQ(GetDeviceSizeSuffix(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Plain.data()), Plain.size()), nullptr);
  // A zero-length node ends the walk.
  Bytes Broken = Cat({kRoot, {3, 5, 0, 0}, EndNode()});
  EXPECT_EQ(GetDeviceSizeSuffix(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Broken.data()), Broken.size()), nullptr);
}

}  // namespace

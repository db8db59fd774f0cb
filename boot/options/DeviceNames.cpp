// Names of boot devices: the size suffix of boot-option names, the whole disk behind a partition,
// the descriptive name of a legacy device from the messaging nodes of its device path, and the
// controller and port decoration that hard-disk boot options get when setup is entered.
#include "boot/options/BootOptions.h"

#include "boot/launch/BootLaunch.h"
#include "screens/storage/StorageServices.h"

#include "engine/HiiStrings.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/IoLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/PciIo.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace {

// Turns device handles and paths into the words shown for a boot device. For a legacy device, a
// walk over its path feeds messaging nodes to a table of texts. For a hard-disk option, the
// partition path is expanded, resolved to a handle and climbed to the whole disk, whose controller
// name and port then go behind the option's name. Both routes rest on the same helpers for finding
// Block I/O, shortening a copied path and fetching a string with a fallback. Returned strings are
// pool copies for the caller to free.
EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &Interface))) {
    return nullptr;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
  return (BlockIo != nullptr && BlockIo->Media != nullptr) ? BlockIo : nullptr;
}

// Drops the last node before the end node; FALSE when the path has no node left to drop.
BOOLEAN DropLastNode(EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINT8 *Node = reinterpret_cast<UINT8 *>(Path);
  UINT8 *Last = nullptr;
  while (!IsDevicePathEnd(Node)) {
    UINTN Length = DevicePathNodeLength(Node);
    // A node header takes four bytes, so a smaller length marks a damaged path; a length of zero
    // would keep the loop on one node forever.
    if (Length < 4) {
      return FALSE;
    }
    Last = Node;
    Node += Length;
  }
  if (Last == nullptr) {
    return FALSE;
  }
  // The node's header is overwritten in place, so the path must be a private copy; both callers
  // duplicate the handle's path first.
  SetDevicePathEndNode(Last);
  return TRUE;
}

// Node fields are packed and may be unaligned, so the value is copied out instead of read through
// a cast pointer. The caller must know that the node reaches Offset plus the size of T.
template <typename T>
T ReadAt(const UINT8 *Node, UINTN Offset) {
  T Value{};
  CopyMem(&Value, Node + Offset, sizeof(Value));
  return Value;
}

// The text of one messaging node with its template; FALSE when the node gives none.
struct NODE_NAME {
  UINT8 SubType;
  EFI_STRING_ID Id;
  const CHAR16 *Text;
  UINTN MinLength;  // The node bytes the text reads.
};
// Names by messaging subtype. The I2O, SATA and iSCSI names say what the devices are.
constexpr NODE_NAME kNodeNames[] = {
    {2, 90, u"SCSI %d LUN %d", 8},
    {3, 91, u"Fibre Channel %ld LUN %ld", 24},
    {4, 92, u"1394 Device", 4},
    {5, 89, u"USB %d", 6},
    {6, 93, u"I2O (Tid: %x)", 8},
    {9, 94, u"InfiniBand Device %ld", 48},
    {10, 95, u"Vendor Specific Device", 4},
    {11, 96, u"Mac: %a", 37},
    {12, 97, u"Network IPv4 Device %d", 19},
    {13, 98, u"Network IPv6 Device %d", 43},
    {14, 99, u"UART Device (Baud Rate: %ld)", 19},
    {15, 0, nullptr, 11},
    {17, 103, u"USB Logical Device %d", 5},
    {18, 104, u"SATA Device %d", 10},
    {19, 105, u"iSCSI Device %ld", 18},
};
// Indexed by channel times two plus drive, in the order of string ids 13 to 16: channel 1, drive 0
// gives 2, Secondary Master.
constexpr const CHAR16 *kAtaPortNames[] = {u"Primary Master", u"Primary Slave", u"Secondary Master",
                                           u"Secondary Slave"};

// Finds the ATA identify data of a BBS hard disk. Two BBS entries share one record, counted from
// entry 1: index 4 gives record 1, block 1, and word 76 is read at byte 21 + 512 + 152 = 685 of
// that record.
BOOLEAN IdentifySaysSata(const HDD_INFO *Hdd, UINTN HddCount, UINT16 BbsIndex) {
  if (Hdd == nullptr || BbsIndex == 0) {
    return FALSE;
  }
  UINTN Record = (BbsIndex - 1) / 2;
  UINTN Block = (BbsIndex - 1) % 2;
  if (Record >= HddCount) {
    return FALSE;
  }
  UINT16 Word76 = 0;
  CopyMem(&Word76, reinterpret_cast<const UINT8 *>(&Hdd[Record]) + 21 + Block * 512 + 76 * 2, sizeof(Word76));
  // Word 76 holds the SATA capabilities; bits 1 and 2 stand for the first two signalling speeds. A
  // word of 0xFFFF carries no data.
  return (Word76 != 0xFFFF && (Word76 & 0x0006) != 0) ? TRUE : FALSE;
}

// Writes the text of one messaging node into Text, which must hold 51 characters. On FALSE nothing
// has been written, so the caller can go on to the next node.
BOOLEAN NodeText(const UINT8 *Node, UINTN Length, UINT16 BbsIndex, const HDD_INFO *Hdd, UINTN HddCount, CHAR16 *Text) {
  UINT8 SubType = DevicePathSubType(Node);
  if (SubType == 1) {
    if (Length < 8) {
      return FALSE;
    }
    UINTN Port = static_cast<UINTN>(Node[4]) * 2 + Node[5];
    if (Port > 3) {
      return FALSE;
    }
    if (IdentifySaysSata(Hdd, HddCount, BbsIndex)) {
      CHAR16 *Format = GetDriverStringOr(17, u"SATA %d");
      FormatString(Text, 51, Format, static_cast<INT32>(Port));
      FreePoolAndClear(&Format);
      return TRUE;
    }
    CHAR16 *Name = GetDriverStringOr(static_cast<EFI_STRING_ID>(13 + Port), kAtaPortNames[Port]);
    FormatString(Text, 51, u"%s", Name);
    FreePoolAndClear(&Name);
    return TRUE;
  }
  for (const NODE_NAME &Known : kNodeNames) {
    if (Known.SubType != SubType) {
      continue;
    }
    // A node shorter than the fields its text needs is refused here, which lets the switch below
    // read at fixed offsets.
    if (Length < Known.MinLength) {
      return FALSE;
    }
    CHAR16 *Format = nullptr;
    if (SubType == 15) {
      // Byte 8 is the USB device class. Classes 5 and 8 have their own wording, and the number is
      // printed as well: class 8 gives USB 8h - Mass Storage Device.
      UINT8 Class = Node[8];
      Format = Class == 5   ? GetDriverStringOr(101, u"USB %xh - Physical Device")
               : Class == 8 ? GetDriverStringOr(102, u"USB %xh - Mass Storage Device")
                            : GetDriverStringOr(100, u"USB %xh - Class Device");
    } else {
      Format = GetDriverStringOr(Known.Id, Known.Text);
    }
    if (Format == nullptr) {
      return FALSE;
    }
    switch (SubType) {
      case 2:
        FormatString(Text, 51, Format, static_cast<INT32>(ReadAt<UINT16>(Node, 4)), static_cast<INT32>(ReadAt<UINT16>(Node, 6)));
        break;
      case 3:
        FormatString(Text, 51, Format, ReadAt<UINT64>(Node, 8), ReadAt<UINT64>(Node, 16));
        break;
      case 5:
        FormatString(Text, 51, Format, static_cast<INT32>(Node[4]));
        break;
      case 6:
        FormatString(Text, 51, Format, ReadAt<UINT32>(Node, 4));
        break;
      case 9:
        FormatString(Text, 51, Format, ReadAt<UINT64>(Node, 40));  // After flags, port GID, service and target port.
        break;
      case 11: {
        // The address bytes of the MAC address in hexadecimal, as many as its interface type uses.
        UINT8 IfType = Node[36];
        // Interface types 0 and 1 use six address bytes; for others the whole 32-byte field is
        // converted. That takes 64 digits and a terminator, hence Hex[65], though Text then cuts
        // the result.
        UINTN Bytes = (IfType == 0 || IfType == 1) ? 6 : 32;
        CHAR8 Hex[65];
        for (UINTN Index = 0; Index < Bytes; Index++) {
          static constexpr char kDigits[] = "0123456789ABCDEF";
          Hex[Index * 2] = kDigits[Node[4 + Index] >> 4];
          Hex[Index * 2 + 1] = kDigits[Node[4 + Index] & 0xF];
        }
        Hex[Bytes * 2] = 0;
        FormatString(Text, 51, Format, Hex);
        break;
      }
      case 12:
        FormatString(Text, 51, Format, static_cast<INT32>(ReadAt<UINT16>(Node, 12)));
        break;
      case 13:
        FormatString(Text, 51, Format, static_cast<INT32>(ReadAt<UINT16>(Node, 36)));
        break;
      case 14:
        FormatString(Text, 51, Format, ReadAt<UINT64>(Node, 8));
        break;
      case 15:
        FormatString(Text, 51, Format, static_cast<UINT32>(Node[8]));
        break;
      case 17:
        FormatString(Text, 51, Format, static_cast<INT32>(Node[4]));
        break;
      case 18:
        FormatString(Text, 51, Format, static_cast<INT32>(ReadAt<UINT16>(Node, 4)));
        break;
      case 19:
        FormatString(Text, 51, Format, ReadAt<UINT64>(Node, 8));  // The LUN follows protocol and options.
        break;
      default:
        // Names without a number land here. Printing them through %s keeps a percent sign in a
        // translated string from being taken as a format.
        FormatString(Text, 51, u"%s", Format);
        break;
    }
    FreePoolAndClear(&Format);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Callers free the result whether it came from the string package or from the fallback. An id of
// zero, a missing string and an empty string lead to the fallback; null means that there was none
// or that the copy could not be allocated.
CHAR16 *GetDriverStringOr(EFI_STRING_ID Id, const CHAR16 *Fallback) {
  CHAR16 *Text = Id != 0 ? GetHiiString(ENGINE_HII_HANDLE, Id, nullptr) : nullptr;
  if (Text != nullptr && Text[0] != 0) {
    return Text;
  }
  FreePoolAndClear(&Text);
  return Fallback != nullptr ? static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Fallback), Fallback)) : nullptr;
}

UINTN TrimTrailingBlanks(CHAR16 *Text) {
  UINTN Length = Text != nullptr ? StrLen(Text) : 0;
  while (Length > 0 && Text[Length - 1] == u' ') {
    Text[--Length] = 0;
  }
  return Length;
}

// Climbs from a partition to its disk by dropping path nodes until a Block I/O device turns up
// that is not a logical partition. Failures return the given handle, so a result equal to the
// argument means that no parent disk was found; DecorateBootOptionName relies on that.
EFI_HANDLE GetWholeDiskHandle(EFI_HANDLE Handle) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(Handle);
  if (BlockIo == nullptr || !BlockIo->Media->LogicalPartition) {
    return Handle;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(DevicePathFromHandle(Handle));
  if (Path == nullptr) {
    return Handle;
  }
  EFI_HANDLE Result = Handle;
  while (DropLastNode(Path) && !IsDevicePathEnd(Path)) {
    // LocateDevicePath advances the pointer it is given. A separate variable keeps Path at its
    // start for the next round and for the free.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
    EFI_HANDLE Found = nullptr;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Found))) {
      break;
    }
    EFI_BLOCK_IO_PROTOCOL *Candidate = BlockIoOf(Found);
    if (Candidate == nullptr) {
      break;
    }
    if (!Candidate->Media->LogicalPartition) {
      Result = Found;
      break;
    }
  }
  FreePoolAndClear(&Path);
  return Result;
}

// Measures the whole disk even when the path names a partition. Null covers a missing path, no
// Block I/O device, no media and no memory.
CHAR16 *GetMediaSizeSuffix(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return nullptr;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = BlockIoOf(GetWholeDiskHandle(Handle));
  if (BlockIo == nullptr || !BlockIo->Media->MediaPresent || BlockIo->Media->BlockSize == 0xFFFF) {
    return nullptr;
  }
  // LastBlock is the highest block number, hence the + 1, and the shift divides by 1,048,576:
  // 1,953,525,168 blocks of 512 bytes give 953869.
  UINT64 Megabytes = ((BlockIo->Media->LastBlock + 1) * BlockIo->Media->BlockSize) >> 20;
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool(20 * sizeof(CHAR16)));
  if (Text != nullptr) {
    FormatString(Text, 20, u" (%luMB) ", Megabytes);
  }
  return Text;
}

// The nodes decide whether a size is wanted, but the complete path is measured, not the matching
// node. The walk ends with the first suffix; a match without a size lets it go on.
CHAR16 *GetDeviceSizeSuffix(const EFI_DEVICE_PATH_PROTOCOL *FilePathList, UINTN FilePathListLength) {
  CHAR16 *Text = nullptr;
  ForEachDevicePathNode(FilePathList, FilePathListLength, [&](const UINT8 *Node, UINTN) -> BOOLEAN {
    UINT8 Type = DevicePathType(Node);
    UINT8 SubType = DevicePathSubType(Node);
    if ((Type == MESSAGING_DEVICE_PATH && (SubType == 1 || SubType == 5 || SubType == 18 || SubType == 23)) ||
        (Type == 5 && SubType == 9)) {
      Text = GetMediaSizeSuffix(FilePathList);
    }
    return Text == nullptr ? TRUE : FALSE;
  });
  return Text;
}

// Later messaging nodes overwrite Best, so the one nearest the device names it: with a USB node
// followed by a SCSI node, the SCSI text is returned. BbsIndex and Hdd matter for ATAPI nodes
// alone.
CHAR16 *GetDeviceTypeName(EFI_HANDLE Device, UINT16 BbsIndex, const HDD_INFO *Hdd, UINTN HddCount) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
  CHAR16 Best[51] = {0};
  BOOLEAN Have = FALSE;
  ForEachDevicePathNode(Path, 0, [&](const UINT8 *Node, UINTN Length) -> BOOLEAN {
    CHAR16 Text[51] = {0};
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH && NodeText(Node, Length, BbsIndex, Hdd, HddCount, Text)) {
      CopyMem(Best, Text, sizeof(Best));
      Have = TRUE;
    }
    return TRUE;
  });
  return Have ? static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Best), Best)) : nullptr;
}

//
// Controller names and ports of hard disks, and the decoration of hard-disk boot-option names.
//

namespace {

// Controller ids of the chipset SATA controller (device 0, function 1), device id and vendor id
// as one 32-bit value, and its channel-to-port map.
constexpr UINT32 kChipsetSataIds[] = {0x43B51022, 0x43B61022, 0x43B71022, 0x43B81022, 0x43C81022};
// The values count from 1 and ControllerPort subtracts 1, so channel 2 maps to 5 and is returned
// as 4.
constexpr UINT8 kChipsetSataPortMap[] = {1, 2, 5, 6, 3, 4, 7, 8};
// Ports of ATAPI-mode disks by channel + 2 x device (+ 4 on PCI function 5).
constexpr UINT16 kAtapiPorts[] = {0, 1, 2, 3, 4, 5, 0x800, 0};
constexpr UINT16 kAmdVendorId = 0x1022;
constexpr UINT16 kProcessorSataIds[] = {0x7901, 0x7904};

BOOLEAN IsProcessorSata(UINT32 Id) {
  return (static_cast<UINT16>(Id) == kAmdVendorId &&
          (static_cast<UINT16>(Id >> 16) == kProcessorSataIds[0] || static_cast<UINT16>(Id >> 16) == kProcessorSataIds[1]))
             ? TRUE
             : FALSE;
}

// The last node of a type (and subtype, unless 0xFF) of a bounded path; null when none.
const UINT8 *LastNodeOf(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  const UINT8 *Found = nullptr;
  ForEachDevicePathNode(Path, 0, [&](const UINT8 *Node, UINTN) -> BOOLEAN {
    if (DevicePathType(Node) == Type && (SubType == 0xFF || DevicePathSubType(Node) == SubType)) {
      Found = Node;
    }
    return TRUE;
  });
  return Found;
}

// The port of a disk from its controller's PCI location and id; 255 when unknown.
UINT8 ControllerPort(UINTN Device, UINTN Function, UINT32 Id, UINT32 Channel) {
  if (Device == 0 && Function == 1) {
    for (UINT32 Known : kChipsetSataIds) {
      if (Id == Known) {
        return Channel < sizeof(kChipsetSataPortMap) ? static_cast<UINT8>(kChipsetSataPortMap[Channel] - 1) : 255;
      }
    }
    return 255;
  }
  // 255 stands for an unknown port, so a channel must stay at 254 or below to fit the byte without
  // being mistaken for it.
  if (static_cast<UINT16>(Id) != kAmdVendorId || Channel > 254) {
    return 255;
  }
  // The one channel of the controller that is reported as M.2 instead of by number. On device
  // 0x11, function 0, channel 1 gives SATA_PORT_M2 while channel 0 stays port 0.
  UINT32 M2Channel = 0;
  if (Device == 0x11 && Function == 0) {
    M2Channel = 1;
  } else if (Device == 0 && Function == 2 && IsProcessorSata(Id)) {
    M2Channel = 3;
  } else if (Device == 0 && Function == 0 && IsProcessorSata(Id)) {
    M2Channel = 1;
  } else {
    return 255;
  }
  return Channel == M2Channel ? SATA_PORT_M2 : static_cast<UINT8>(Channel);
}

}  // namespace

// Buffer must hold DISK_CONTROLLER_NAME_LENGTH characters. The disk handle itself is asked first,
// and parent controllers are tried when that gives no name. The length is returned without
// trailing blanks; 0 goes with an empty string.
UINTN GetDiskControllerName(EFI_HANDLE Disk, CHAR16 *Buffer) {
  if (Buffer == nullptr) {
    return 0;
  }
  Buffer[0] = 0;
  if (Disk == nullptr) {
    return 0;
  }
  CHAR16 *Name = nullptr;
  if (!GetControllerName(Disk, nullptr, &Name, nullptr)) {
    Name = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(DevicePathFromHandle(Disk));
    // Climb towards the root: the first controller whose driver names the disk as its child decides.
    while (Path != nullptr && DropLastNode(Path) && !IsDevicePathEnd(Path)) {
      EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
      EFI_HANDLE Controller = nullptr;
      if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Controller)) ||
          Controller == nullptr) {
        break;
      }
      UINT8 AsChild = 0;
      CHAR16 *Found = nullptr;
      BOOLEAN Named = GetControllerName(Controller, Disk, &Found, &AsChild);
      // A controller that reports the disk as its child ends the climb even when it gives no name,
      // so one higher up does not lend the disk its own.
      if (AsChild != 0) {
        Name = Named ? Found : nullptr;
        break;
      }
    }
    FreePoolAndClear(&Path);
  }
  if (Name == nullptr) {
    return 0;
  }
  FormatString(Buffer, DISK_CONTROLLER_NAME_LENGTH, u"%s", Name);
  return TrimTrailingBlanks(Buffer);
}

// Finds the port in two ways. If the last messaging node is ATAPI, a table gives it by channel and
// device; otherwise the PCI id of the controller lets ControllerPort map the channel. NVMe disks
// and failed lookups yield SATA_PORT_NONE.
UINT8 GetSataPortNumber(EFI_HANDLE Disk) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Disk != nullptr ? DevicePathFromHandle(Disk) : nullptr;
  if (Path == nullptr) {
    return SATA_PORT_NONE;
  }
  const UINT8 *Messaging = LastNodeOf(Path, MESSAGING_DEVICE_PATH, 0xFF);
  const UINT8 *Pci = LastNodeOf(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  if (Messaging != nullptr && DevicePathSubType(Messaging) == MSG_NVME_NAMESPACE_DP) {
    return SATA_PORT_NONE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE InfoHandle = nullptr;
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDiskInfoProtocolGuid, &Remaining, &InfoHandle)) ||
      EFI_ERROR(gBS->HandleProtocol(InfoHandle, &gEfiDiskInfoProtocolGuid, &Interface)) || Interface == nullptr) {
    return SATA_PORT_NONE;
  }
  EFI_DISK_INFO_PROTOCOL *Info = static_cast<EFI_DISK_INFO_PROTOCOL *>(Interface);
  UINT32 Channel = 0;
  UINT32 Device = 0;
  if (Info->WhichIde == nullptr || EFI_ERROR(Info->WhichIde(Info, &Channel, &Device))) {
    return SATA_PORT_NONE;
  }
  if (Messaging != nullptr && DevicePathSubType(Messaging) == MSG_ATAPI_DP) {
    // Channel 1, device 0 gives index 1, and on PCI function 5 it becomes 5. Byte 4 of a PCI node
    // is the function number.
    UINTN Index = static_cast<UINTN>(Channel) + 2 * static_cast<UINTN>(Device);
    if (Pci != nullptr && DevicePathNodeLength(Pci) >= 6 && Pci[4] == 5) {
      Index += 4;
    }
    // The table's 0x800 does not fit a port byte: such a disk has no port of its own.
    return (Index < sizeof(kAtapiPorts) / sizeof(kAtapiPorts[0]) && kAtapiPorts[Index] <= 0xFF)
               ? static_cast<UINT8>(kAtapiPorts[Index])
               : SATA_PORT_NONE;
  }
  // The controller that produces the disk information.
  EFI_DEVICE_PATH_PROTOCOL *InfoPath = DevicePathFromHandle(InfoHandle);
  Remaining = InfoPath;
  EFI_HANDLE PciHandle = nullptr;
  if (InfoPath == nullptr || EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &PciHandle)) ||
      EFI_ERROR(gBS->HandleProtocol(PciHandle, &gEfiPciIoProtocolGuid, &Interface)) || Interface == nullptr) {
    return SATA_PORT_NONE;
  }
  EFI_PCI_IO_PROTOCOL *PciIo = static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
  UINTN Segment = 0, Bus = 0, PciDevice = 0, Function = 0;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &PciDevice, &Function)) || Bus > 255 || PciDevice > 31 ||
      Function > 7) {
    return SATA_PORT_NONE;
  }
  // Register 0 of the configuration space holds the vendor id in the low half and the device id in
  // the high half, the layout that ControllerPort compares.
  UINT32 Id = MmioRead32(PCI_ECAM_ADDRESS(Bus, PciDevice, Function, 0));
  return ControllerPort(PciDevice, Function, Id, Channel);
}

// Builds the longer name as a new string and leaves Name untouched. Null tells the caller to keep
// the old name.
CHAR16 *DecorateBootOptionName(const EFI_DEVICE_PATH_PROTOCOL *HardDrivePath, const CHAR16 *Name) {
  if (HardDrivePath == nullptr || Name == nullptr) {
    return nullptr;
  }
  UINTN NameLength = StrLen(Name);
  // Both variable parts plus 32 characters: the longest fixed text, the note about a missing
  // drive, takes 20, and the terminator one more.
  UINTN Capacity = NameLength + DISK_CONTROLLER_NAME_LENGTH + 32;
  CHAR16 *Result = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandHardDriveDevicePath(HardDrivePath);
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Full;
  EFI_HANDLE Handle = nullptr;
  if (Full == nullptr || EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
    // The partition (or its file system) is gone: the option's drive is not there.
    Result = static_cast<CHAR16 *>(AllocateZeroPool(Capacity * sizeof(CHAR16)));
    if (Result != nullptr) {
      FormatString(Result, Capacity, u"%s (Drive not present)", Name);
    }
    FreePoolAndClear(&Full);
    return Result;
  }
  // The file-system lookup has moved Remaining, so the second search starts again from the full
  // path.
  Remaining = Full;
  Handle = nullptr;
  EFI_HANDLE Disk = nullptr;
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle)) && Handle != nullptr) {
    Disk = GetWholeDiskHandle(Handle);
  }
  FreePoolAndClear(&Full);
  if (Disk == nullptr || Disk == Handle) {
    return nullptr;  // No Block I/O, or no partition: nothing to tell.
  }
  CHAR16 Controller[DISK_CONTROLLER_NAME_LENGTH];
  UINTN ControllerLength = GetDiskControllerName(Disk, Controller);
  UINT8 Port = GetSataPortNumber(Disk);
  Result = static_cast<CHAR16 *>(AllocateZeroPool(Capacity * sizeof(CHAR16)));
  if (Result == nullptr) {
    return nullptr;
  }
  if (Port == SATA_PORT_NONE) {
    if (ControllerLength != 0) {
      FormatString(Result, Capacity, u"%s (%s)", Name, Controller);
    } else {
      FormatString(Result, Capacity, u"%s", Name);
    }
  } else if (Port == SATA_PORT_M2) {
    FormatString(Result, Capacity, u"%s (%s%s)", Name, u"M.2: ", Controller);
  } else {
    FormatString(Result, Capacity, u"%s (SATA6G_%d: %s)", Name, static_cast<INT32>(Port) + 1, Controller);
  }
  return Result;
}

// Renames the loaded options in place. Nothing marks a name that is done, so a second run over the
// same options would add the decoration again.
VOID EFIAPI DecorateBootOptionNames(VOID) {
  for (UINTN Index = 0; gBootOptions != nullptr && Index < gBootOptionCount; Index++) {
    BOOT_OPTION *Option = &gBootOptions[Index];
    const UINT8 *First = reinterpret_cast<const UINT8 *>(Option->FilePathList);
    if (First == nullptr || Option->Name == nullptr || DevicePathType(First) != MEDIA_DEVICE_PATH ||
        DevicePathSubType(First) != MEDIA_HARDDRIVE_DP) {
      continue;
    }
    CHAR16 *Decorated = DecorateBootOptionName(Option->FilePathList, Option->Name);
    if (Decorated != nullptr) {
      // The old name is freed once its replacement exists, so a failed allocation leaves the
      // option with a valid name.
      FreePoolAndClear(&Option->Name);
      Option->Name = Decorated;
    }
  }
}

// Names of boot devices: the size suffix of boot-option names, the whole disk behind a partition,
// and the descriptive name of a legacy device from the messaging nodes of its device path.
#include "boot/options/BootOptions.h"

#include "engine/HiiStrings.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/BlockIo.h"

namespace {

EFI_BLOCK_IO_PROTOCOL *BlockIoOf(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, &Interface))) {
    return nullptr;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
  return (BlockIo != nullptr && BlockIo->Media != nullptr) ? BlockIo : nullptr;
}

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
constexpr const CHAR16 *kAtaPortNames[] = {u"Primary Master", u"Primary Slave", u"Secondary Master",
                                           u"Secondary Slave"};

// The template of a string id: the package's, else the built-in text; a new string.
CHAR16 *Template(EFI_STRING_ID Id, const CHAR16 *Fallback) {
  CHAR16 *Text = Id != 0 ? GetHiiString(ENGINE_HII_HANDLE, Id, nullptr) : nullptr;
  if (Text != nullptr && Text[0] != 0) {
    return Text;
  }
  FreePoolAndClear(&Text);
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Fallback), Fallback));
}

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
  return (Word76 != 0xFFFF && (Word76 & 0x0006) != 0) ? TRUE : FALSE;
}

BOOLEAN NodeText(const UINT8 *Node, UINTN Length, UINT16 BbsIndex, const HDD_INFO *Hdd, UINTN HddCount, CHAR16 *Text) {
  UINT8 SubType = DevicePathSubType(Node);
  if (SubType == 1) {
    if (Length < 8) {
      return FALSE;
    }
    if (IdentifySaysSata(Hdd, HddCount, BbsIndex)) {
      CHAR16 *Format = Template(17, u"SATA %d");
      FormatString(Text, 51, Format, static_cast<INT32>(BbsIndex));
      FreePoolAndClear(&Format);
      return TRUE;
    }
    UINTN Port = static_cast<UINTN>(Node[4]) * 2 + Node[5];
    if (Port > 3) {
      return FALSE;
    }
    CHAR16 *Name = Template(static_cast<EFI_STRING_ID>(13 + Port), kAtaPortNames[Port]);
    FormatString(Text, 51, u"%s", Name);
    FreePoolAndClear(&Name);
    return TRUE;
  }
  for (const NODE_NAME &Known : kNodeNames) {
    if (Known.SubType != SubType) {
      continue;
    }
    if (Length < Known.MinLength) {
      return FALSE;
    }
    CHAR16 *Format = nullptr;
    if (SubType == 15) {
      UINT8 Class = Node[8];
      Format = Class == 5   ? Template(101, u"USB %xh - Physical Device")
               : Class == 8 ? Template(102, u"USB %xh - Mass Storage Device")
                            : Template(100, u"USB %xh - Class Device");
    } else {
      Format = Template(Known.Id, Known.Text);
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
        FormatString(Text, 51, Format, ReadAt<UINT64>(Node, 24));
        break;
      case 11: {
        // The address bytes of the MAC address in hexadecimal, as many as its interface type uses.
        UINT8 IfType = Node[36];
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
        FormatString(Text, 51, u"%s", Format);
        break;
    }
    FreePoolAndClear(&Format);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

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
  for (;;) {
    // Drop the last node before the end node.
    UINT8 *Node = reinterpret_cast<UINT8 *>(Path);
    UINT8 *Last = nullptr;
    while (!IsDevicePathEnd(Node)) {
      Last = Node;
      Node += DevicePathNodeLength(Node);
    }
    if (Last == nullptr) {
      break;
    }
    SetDevicePathEndNode(Last);
    if (IsDevicePathEnd(Path)) {
      break;
    }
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
  UINT64 Megabytes = ((BlockIo->Media->LastBlock + 1) * BlockIo->Media->BlockSize) >> 20;
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool(20 * sizeof(CHAR16)));
  if (Text != nullptr) {
    FormatString(Text, 20, u" (%luMB) ", Megabytes);
  }
  return Text;
}

CHAR16 *GetDeviceSizeSuffix(const EFI_DEVICE_PATH_PROTOCOL *FilePathList, UINTN FilePathListLength) {
  UINTN Size = GetDevicePathSize(FilePathList, FilePathListLength);
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(FilePathList);
  for (UINTN Offset = 0; Size != 0 && Offset + 4 <= Size && !IsDevicePathEnd(Node + Offset);) {
    UINTN Length = DevicePathNodeLength(Node + Offset);
    if (Length < 4) {
      break;
    }
    UINT8 Type = DevicePathType(Node + Offset);
    UINT8 SubType = DevicePathSubType(Node + Offset);
    if ((Type == MESSAGING_DEVICE_PATH && (SubType == 1 || SubType == 5 || SubType == 18 || SubType == 23)) ||
        (Type == 5 && SubType == 9)) {
      CHAR16 *Text = GetMediaSizeSuffix(FilePathList);
      if (Text != nullptr) {
        return Text;
      }
    }
    Offset += Length;
  }
  return nullptr;
}

CHAR16 *GetDeviceTypeName(EFI_HANDLE Device, UINT16 BbsIndex, const HDD_INFO *Hdd, UINTN HddCount) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
  UINTN Size = GetDevicePathSize(Path);
  if (Size == 0) {
    return nullptr;
  }
  CHAR16 Best[51] = {0};
  BOOLEAN Have = FALSE;
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Path);
  for (UINTN Offset = 0; Offset + 4 <= Size && !IsDevicePathEnd(Node + Offset);) {
    UINTN Length = DevicePathNodeLength(Node + Offset);
    if (Length < 4 || Length > Size - Offset) {
      break;
    }
    CHAR16 Text[51] = {0};
    if (DevicePathType(Node + Offset) == MESSAGING_DEVICE_PATH &&
        NodeText(Node + Offset, Length, BbsIndex, Hdd, HddCount, Text)) {
      CopyMem(Best, Text, sizeof(Best));
      Have = TRUE;
    }
    Offset += Length;
  }
  return Have ? static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Best), Best)) : nullptr;
}

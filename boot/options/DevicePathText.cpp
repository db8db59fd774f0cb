// The compact text of a device path shown in the driver-health list.
#include "engine/seams/BootSeam.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Renders a device path as one short line of text. The walk checks the length of a node against
// the bytes that remain and hands it to AppendNode, which picks a format by type and sub-type and
// adds the piece to a bounded buffer. A bad length, a node too short for its fields or the end of
// the entire path stops the walk. What has been gathered by then is returned as a pool copy for
// the caller to free.
constexpr UINTN kTextCharacters = DEVICE_PATH_SHORT_TEXT_MAX_BYTES / sizeof(CHAR16);

// Node sub-types that get a piece of their own.
constexpr UINT8 kHardwarePci = 0x01;
constexpr UINT8 kHardwarePcCard = 0x02;
constexpr UINT8 kHardwareVendor = 0x04;
constexpr UINT8 kMessagingAtapi = 0x01;
constexpr UINT8 kMessagingScsi = 0x02;
constexpr UINT8 kMessagingUsb = 0x05;
constexpr UINT8 kMessagingVendor = 0x0A;
constexpr UINT8 kMediaHardDrive = 0x01;
constexpr UINT8 kMediaCdrom = 0x02;
constexpr UINT8 kMediaVendor = 0x03;
constexpr UINT8 kMediaFilePath = 0x04;

// Hard-drive node: partition number at 4, signature at 24, MBR type at 40, signature type at 41.
constexpr UINTN kHardDriveNodeLength = 42;
constexpr UINT8 kSignatureTypeMbr = 1;
constexpr UINT8 kSignatureTypeGuid = 2;

struct SHORT_TEXT {
  CHAR16 Text[kTextCharacters];
  UINTN Length;
};

// Appends a formatted piece; a piece that does not fit is cut at the text's limit.
VOID AppendPiece(SHORT_TEXT *Text, const CHAR16 *Format, ...) {
  // One character stays reserved for the terminator. Once the text is full, further pieces are
  // dropped while the walk itself goes on.
  if (Text->Length + 1 >= kTextCharacters) {
    return;
  }
  va_list Marker;
  va_start(Marker, Format);
  // Length advances by what the formatter reports, so the next piece starts on the old terminator.
  Text->Length += FormatStringV(Text->Text + Text->Length, kTextCharacters - Text->Length, Format, Marker);
  va_end(Marker);
}

UINT32 ReadUint32(const UINT8 *Bytes) {
  UINT32 Value;
  CopyMem(&Value, Bytes, sizeof(Value));
  return Value;
}

UINT16 ReadUint16(const UINT8 *Bytes) {
  UINT16 Value;
  CopyMem(&Value, Bytes, sizeof(Value));
  return Value;
}

// Appends the piece of one node. Returns false when the node is too short for the fields its
// piece reads, which ends the walk.
bool AppendNode(SHORT_TEXT *Text, const UINT8 *Node, UINTN Length) {
  UINT8 Type = Node[0];
  UINT8 SubType = Node[1];
  EFI_GUID Guid;
  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      if (SubType == kHardwarePci) {
        if (Length < 6) return false;
        // Byte 5 is the device and byte 4 the function, so device 0x1F, function 2 is shown as
        // 1F|2.
        AppendPiece(Text, u"PCI(%X|%X)\\", Node[5], Node[4]);
        return true;
      }
      if (SubType == kHardwarePcCard) {
        if (Length < 5) return false;
        AppendPiece(Text, u"Pccard(Socket %x)\\", Node[4]);
        return true;
      }
      if (SubType == kHardwareVendor) {
        if (Length < 4 + sizeof(EFI_GUID)) return false;
        CopyMem(&Guid, Node + 4, sizeof(Guid));
        AppendPiece(Text, u"VenHw(%g)\\", &Guid);
        return true;
      }
      break;
    case ACPI_DEVICE_PATH:
      // ACPI nodes leave no mark in the text, yet the walk continues with the next node.
      return true;
    case MESSAGING_DEVICE_PATH:
      if (SubType == kMessagingAtapi) {
        if (Length < 6) return false;
        // A zero byte selects the first word of its pair: bytes 1 and 0 give Sec and Ma.
        AppendPiece(Text, u"ATA(%s,%s)\\", Node[4] == 0 ? u"Pri" : u"Sec", Node[5] == 0 ? u"Ma" : u"Sl");
        return true;
      }
      if (SubType == kMessagingScsi) {
        if (Length < 8) return false;
        AppendPiece(Text, u"SCSI(%x,%x)\\", ReadUint16(Node + 4), ReadUint16(Node + 6));
        return true;
      }
      if (SubType == kMessagingUsb) {
        if (Length < 6) return false;
        AppendPiece(Text, u"USB(%x,%x)\\", Node[4], Node[5]);
        return true;
      }
      if (SubType == kMessagingVendor) {
        if (Length < 4 + sizeof(EFI_GUID)) return false;
        CopyMem(&Guid, Node + 4, sizeof(Guid));
        AppendPiece(Text, u"VenMsg(%g)\\", &Guid);
        return true;
      }
      break;
    case MEDIA_DEVICE_PATH:
      if (SubType == kMediaHardDrive) {
        if (Length < kHardDriveNodeLength) return false;
        UINT32 Partition = ReadUint32(Node + 4);
        UINT8 MbrType = Node[40];
        UINT8 SignatureType = Node[41];
        // The signature type decides how the bytes from offset 24 are read: as a 32-bit MBR
        // signature, as a GUID, or not at all, in which case the two type bytes are shown.
        if (SignatureType == kSignatureTypeMbr) {
          AppendPiece(Text, u"HD(Part%d,Sig%08X)", Partition, ReadUint32(Node + 24));
        } else if (SignatureType == kSignatureTypeGuid) {
          CopyMem(&Guid, Node + 24, sizeof(Guid));
          AppendPiece(Text, u"HD(Part%d,Sig%g)", Partition, &Guid);
        } else {
          AppendPiece(Text, u"HD(Part%d,MBRType=%02x,SigType=%02x)", Partition, MbrType, SignatureType);
        }
        return true;
      }
      if (SubType == kMediaCdrom) {
        if (Length < 8) return false;
        AppendPiece(Text, u"CDROM(Entry%x)\\", ReadUint32(Node + 4));
        return true;
      }
      if (SubType == kMediaVendor || SubType == kMediaFilePath) {
        if (Length < 4 + sizeof(EFI_GUID)) return false;
        CopyMem(&Guid, Node + 4, sizeof(Guid));
        AppendPiece(Text, SubType == kMediaVendor ? u"VenMedia(%g)\\" : u"%g\\", &Guid);
        return true;
      }
      break;
    case END_DEVICE_PATH_TYPE:
      return true;
    case 0xFF:
      AppendPiece(Text, u"|");
      return true;
    default:
      break;
  }
  // Unknown types and known types with an unlisted sub-type meet here, so an unfamiliar node still
  // shows as its two numbers.
  AppendPiece(Text, u"DevicePath(Type %x, SubType %x)", Type, SubType);
  return true;
}

}  // namespace

CHAR16 *DevicePathToShortText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  // Zero asks for the default limit, and larger values are brought down to it, which bounds the
  // walk over a path that has no end node.
  if (MaxSize == 0 || MaxSize > DEVICE_PATH_MAX_SIZE) {
    MaxSize = DEVICE_PATH_MAX_SIZE;
  }
  // The zeroed buffer makes a path that yields no piece come back as an empty, terminated string.
  SHORT_TEXT *Text = static_cast<SHORT_TEXT *>(AllocateZeroPool(sizeof(SHORT_TEXT)));
  if (Text == nullptr) {
    return nullptr;
  }
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(DevicePath);
  UINTN Remaining = MaxSize;
  while (Remaining >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    UINTN Length = DevicePathNodeLength(Node);
    // A length below the header size could stall the walk; one above Remaining would lead past the
    // limit.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Remaining) {
      break;
    }
    if (!AppendNode(Text, Node, Length)) {
      break;
    }
    // The mask accepts 0x7F and 0xFF as end types. An end-of-instance node has another sub-type,
    // so the walk goes on into the next instance.
    if ((Node[0] & 0x7F) == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    Node += Length;
    Remaining -= Length;
  }
  CHAR16 *Result = static_cast<CHAR16 *>(AllocateCopyPool((Text->Length + 1) * sizeof(CHAR16), Text->Text));
  FreePoolAndClear(&Text);
  return Result;
}

// Device-path-to-text protocol of the emulated board: the UEFI text forms of device path nodes
// ("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", "HD(1,GPT,<guid>,0x800,0x100000)",
// "\EFI\BOOT\BOOTX64.EFI", ...). A node shorter than its record prints in the generic
// "Path(type,subtype,hex)" form; a path is walked only after IsDevicePathValid accepted it.
#include <cstdarg>
#include <cstring>
#include <string>

#include "host/text/HostText.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"

namespace host {

namespace {

// Turns binary device path nodes into newly allocated UTF-16 text. The two protocol functions
// check lengths, then NodeText picks a form by type and subtype and writes it into a TextBuilder,
// whose content ToPool finally copies into pool memory. A node that has no form of its own, or is
// too short for it, ends in GenericNode as hex. Fields are fetched by byte offset through Field,
// because nodes are packed and may be unaligned. The functions share no changing state; the
// protocol table at the end is what callers receive or what is installed on a handle.
const EFI_GUID kPcAnsiGuid = {0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
const EFI_GUID kVt100Guid = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
const EFI_GUID kVt100PlusGuid = {0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
const EFI_GUID kVtUtf8Guid = {0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};

// Collects the text of one conversion. Print formats through a fixed buffer of 512 units, so text
// whose length comes from the node, such as names, URIs and vendor data, goes through Append or
// Hex instead.
class TextBuilder {
 public:
  void Print(const CHAR16 *Format, ...) {
    CHAR16 Buffer[512];
    va_list Marker;
    va_start(Marker, Format);
    FormatStringV(Buffer, ARRAY_SIZE(Buffer), Format, Marker);
    va_end(Marker);
    mText += Buffer;
  }
  void Append(const std::u16string &Text) { mText += Text; }
  // Writes two upper-case digits per byte in memory order with no separators: the bytes 0A F1
  // become "0AF1".
  void Hex(const UINT8 *Bytes, UINTN Count) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    for (UINTN Index = 0; Index < Count; Index++) {
      mText += kDigits[Bytes[Index] >> 4];
      mText += kDigits[Bytes[Index] & 0xF];
    }
  }
  const std::u16string &Text() const { return mText; }

 private:
  std::u16string mText;
};

// Reads a field from a node whose length the caller has checked; the node may be unaligned.
template <typename T>
T Field(const UINT8 *Node, UINTN Offset) {
  T Value;
  // Copied bytewise because a cast pointer would need T's alignment, and a 64-bit field may begin
  // at any address.
  std::memcpy(&Value, Node + Offset, sizeof(T));
  return Value;
}

EFI_GUID GuidAt(const UINT8 *Node, UINTN Offset) { return Field<EFI_GUID>(Node, Offset); }

// An ASCII text that fills at most Limit bytes, ending at its first zero byte.
std::u16string AsciiField(const UINT8 *Bytes, UINTN Limit) {
  std::u16string Text;
  // The limit is tested before the byte is read, so a text that fills its node without a zero byte
  // stops at the node's end. Each byte becomes one UTF-16 unit.
  for (UINTN Index = 0; Index < Limit && Bytes[Index] != 0; Index++) Text += static_cast<char16_t>(Bytes[Index]);
  return Text;
}

std::u16string Ipv4Text(const UINT8 *Address) {
  CHAR16 Buffer[20];
  FormatString(Buffer, ARRAY_SIZE(Buffer), u"%d.%d.%d.%d", Address[0], Address[1], Address[2], Address[3]);
  return Buffer;
}

// Prints all eight groups, without the "::" shortening: the loopback address comes out as
// 0:0:0:0:0:0:0:1.
std::u16string Ipv6Text(const UINT8 *Address) {
  std::u16string Text;
  for (int Group = 0; Group < 8; Group++) {
    CHAR16 Buffer[8];
    FormatString(Buffer, ARRAY_SIZE(Buffer), Group == 0 ? u"%x" : u":%x",
                 (Address[Group * 2] << 8) | Address[Group * 2 + 1]);
    Text += Buffer;
  }
  return Text;
}

// Names the two IP protocol numbers it knows and prints the rest in hex, for example 58 as "0x3A".
std::u16string ProtocolText(UINT16 Protocol) {
  if (Protocol == 6) return u"TCP";
  if (Protocol == 17) return u"UDP";
  CHAR16 Buffer[12];
  FormatString(Buffer, ARRAY_SIZE(Buffer), u"0x%X", Protocol);
  return Buffer;
}

// Fallback for unknown subtypes and for known ones that are too short. The known types get a name
// and only the subtype; an unknown type is printed as a number as well. An ACPI node of subtype 1
// with the two data bytes 0A 0B gives "AcpiPath(1,0A0B)".
void GenericNode(TextBuilder &Out, const UINT8 *Node, UINTN Length) {
  switch (Node[0]) {
    case HARDWARE_DEVICE_PATH:
      Out.Print(u"HardwarePath(%d", Node[1]);
      break;
    case ACPI_DEVICE_PATH:
      Out.Print(u"AcpiPath(%d", Node[1]);
      break;
    case MESSAGING_DEVICE_PATH:
      Out.Print(u"Msg(%d", Node[1]);
      break;
    case MEDIA_DEVICE_PATH:
      Out.Print(u"MediaPath(%d", Node[1]);
      break;
    case BBS_DEVICE_PATH:
      Out.Print(u"BbsPath(%d", Node[1]);
      break;
    default:
      Out.Print(u"Path(%d,%d", Node[0], Node[1]);
      break;
  }
  // The first four bytes are type, subtype and the 16-bit length. A node that is only this header
  // has no data, so the comma is left out too.
  if (Length > sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    Out.Print(u",");
    Out.Hex(Node + 4, Length - 4);
  }
  Out.Print(u")");
}

// "Ven...(guid[,data])" for the three vendor node kinds; the terminal kinds of messaging vendor
// nodes have short names of their own, used only when shortcuts are allowed.
void VendorNode(TextBuilder &Out, const CHAR16 *Name, const UINT8 *Node, UINTN Length, BOOLEAN AllowShortcuts) {
  EFI_GUID Guid = GuidAt(Node, 4);
  // The short names stand for the GUID alone and return before the length is looked at, so data
  // after the GUID does not appear in them. The type test keeps hardware and media vendor nodes in
  // the long form even if they carry one of these GUIDs.
  if (Node[0] == MESSAGING_DEVICE_PATH && AllowShortcuts) {
    if (Guid == kPcAnsiGuid) return Out.Print(u"VenPcAnsi()");
    if (Guid == kVt100Guid) return Out.Print(u"VenVt100()");
    if (Guid == kVt100PlusGuid) return Out.Print(u"VenVt100Plus()");
    if (Guid == kVtUtf8Guid) return Out.Print(u"VenUtf8()");
  }
  Out.Print(u"%s(%g", Name, &Guid);
  if (Length > sizeof(VENDOR_DEVICE_PATH)) {
    Out.Print(u",");
    Out.Hex(Node + sizeof(VENDOR_DEVICE_PATH), Length - sizeof(VENDOR_DEVICE_PATH));
  }
  Out.Print(u")");
}

// Chooses a name by the hardware ID. A compressed EISA ID holds the vendor in its low 16 bits and
// the product number in the high 16: 0x0A0341D0 is PNP0A03, printed as PciRoot with the UID.
void AcpiHidNode(TextBuilder &Out, const UINT8 *Node) {
  UINT32 Hid = Field<UINT32>(Node, 4);
  UINT32 Uid = Field<UINT32>(Node, 8);
  if ((Hid & EISA_ID_PNP_PREFIX_MASK) == PNP_EISA_ID_CONST) {
    switch (EISA_ID_TO_NUM(Hid)) {
      case 0x0A03:
        return Out.Print(u"PciRoot(0x%X)", Uid);
      case 0x0A08:
        return Out.Print(u"PcieRoot(0x%X)", Uid);
      case 0x0604:
        return Out.Print(u"Floppy(0x%X)", Uid);
      case 0x0301:
        return Out.Print(u"Keyboard(0x%X)", Uid);
      case 0x0501:
        return Out.Print(u"Serial(0x%X)", Uid);
      case 0x0401:
        return Out.Print(u"ParallelPort(0x%X)", Uid);
      default:
        // A PNP device without a name of its own keeps its readable ID: PNP0C02 with UID 1 gives
        // "Acpi(PNP0C02,0x1)".
        return Out.Print(u"Acpi(PNP%04X,0x%X)", EISA_ID_TO_NUM(Hid), Uid);
    }
  }
  // Other vendors' IDs are not decoded; the whole 32-bit value is printed, padded to eight digits.
  Out.Print(u"Acpi(0x%08X,0x%X)", Hid, Uid);
}

// Where the class has a name, the name replaces the class number and four values remain. Class 8,
// subclass 6, protocol 0x50 of device 0x1234:0x5678 gives
// "UsbMassStorage(0x1234,0x5678,0x6,0x50)".
void UsbClassNode(TextBuilder &Out, const UINT8 *Node) {
  UINT16 Vendor = Field<UINT16>(Node, 4);
  UINT16 Product = Field<UINT16>(Node, 6);
  UINT8 Class = Node[8];
  UINT8 SubClass = Node[9];
  UINT8 Protocol = Node[10];
  const CHAR16 *Name = nullptr;
  switch (Class) {
    case 0x01: Name = u"UsbAudio"; break;
    case 0x02: Name = u"UsbCDCControl"; break;
    case 0x03: Name = u"UsbHID"; break;
    case 0x06: Name = u"UsbImage"; break;
    case 0x07: Name = u"UsbPrinter"; break;
    case 0x08: Name = u"UsbMassStorage"; break;
    case 0x09: Name = u"UsbHub"; break;
    case 0x0A: Name = u"UsbCDCData"; break;
    case 0x0B: Name = u"UsbSmartCard"; break;
    case 0x0E: Name = u"UsbVideo"; break;
    case 0xDC: Name = u"UsbDiagnostic"; break;
    case 0xE0: Name = u"UsbWireless"; break;
    // In class 0xFE the subclass decides the name, so the name stands for both and only the
    // protocol follows. Another subclass leaves Name null and takes the five-number form below.
    case 0xFE:
      if (SubClass == 1) {
        return Out.Print(u"UsbDeviceFirmwareUpdate(0x%X,0x%X,0x%X)", Vendor, Product, Protocol);
      }
      if (SubClass == 2) return Out.Print(u"UsbIrdaBridge(0x%X,0x%X,0x%X)", Vendor, Product, Protocol);
      if (SubClass == 3) {
        return Out.Print(u"UsbTestAndMeasurement(0x%X,0x%X,0x%X)", Vendor, Product, Protocol);
      }
      break;
    default: break;
  }
  if (Name != nullptr) {
    return Out.Print(u"%s(0x%X,0x%X,0x%X,0x%X)", Name, Vendor, Product, SubClass, Protocol);
  }
  Out.Print(u"UsbClass(0x%X,0x%X,0x%X,0x%X,0x%X)", Vendor, Product, Class, SubClass, Protocol);
}

void HardDriveNode(TextBuilder &Out, const UINT8 *Node) {
  UINT32 Partition = Field<UINT32>(Node, 4);
  UINT64 Start = Field<UINT64>(Node, 8);
  UINT64 Size = Field<UINT64>(Node, 16);
  // Byte 41 says how to read the 16-byte signature field at offset 24: an MBR disk signature uses
  // its first four bytes, a GUID all sixteen. Byte 40, the table format, is not printed.
  UINT8 SignatureType = Node[41];
  Out.Print(u"HD(%d,", Partition);
  switch (SignatureType) {
    case SIGNATURE_TYPE_MBR:
      Out.Print(u"MBR,0x%08X", Field<UINT32>(Node, 24));
      break;
    case SIGNATURE_TYPE_GUID: {
      EFI_GUID Guid = GuidAt(Node, 24);
      Out.Print(u"GPT,%g", &Guid);
      break;
    }
    default:
      // The signature of an unknown type cannot be interpreted, so 0 takes its place and the later
      // fields keep their positions.
      Out.Print(u"%d,0", SignatureType);
      break;
  }
  // The partition's place is part of the display-only form too.
  Out.Print(u",0x%lX,0x%lX)", Start, Size);
}

// Null means the type has no name; NodeText then prints the number.
const CHAR16 *BbsTypeName(UINT16 Type) {
  switch (Type) {
    case BBS_TYPE_FLOPPY: return u"Floppy";
    case BBS_TYPE_HARDDRIVE: return u"HD";
    case BBS_TYPE_CDROM: return u"CDROM";
    case BBS_TYPE_PCMCIA: return u"PCMCIA";
    case BBS_TYPE_USB: return u"USB";
    case BBS_TYPE_EMBEDDED_NETWORK: return u"Network";
    default: return nullptr;
  }
}

// Writes one node. Length is the node's own length, which the caller has bounded.
void NodeText(TextBuilder &Out, const UINT8 *Node, UINTN Length, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  UINT8 Type = Node[0];
  UINT8 SubType = Node[1];
  // A form may read its fixed offsets only once Fits has accepted the record size. In the switch
  // below, return means the node is written, while break leads to GenericNode at the end. A SATA
  // node cut to 8 bytes therefore prints as "Msg(18,...)".
  auto Fits = [Length](UINTN RecordSize) { return Length >= RecordSize; };

  switch (Type) {
    case HARDWARE_DEVICE_PATH:
      switch (SubType) {
        case HW_PCI_DP:
          // The function is stored before the device but printed after it: the bytes 02 1F at
          // offset 4 give "Pci(0x1F,0x2)".
          if (Fits(sizeof(PCI_DEVICE_PATH))) return Out.Print(u"Pci(0x%X,0x%X)", Node[5], Node[4]);
          break;
        case HW_PCCARD_DP:
          if (Fits(sizeof(PCCARD_DEVICE_PATH))) return Out.Print(u"PcCard(0x%X)", Node[4]);
          break;
        case HW_MEMMAP_DP:
          if (Fits(sizeof(MEMMAP_DEVICE_PATH))) {
            return Out.Print(u"MemoryMapped(0x%X,0x%lX,0x%lX)", Field<UINT32>(Node, 4), Field<UINT64>(Node, 8),
                             Field<UINT64>(Node, 16));
          }
          break;
        case HW_VENDOR_DP:
          if (Fits(sizeof(VENDOR_DEVICE_PATH))) return VendorNode(Out, u"VenHw", Node, Length, AllowShortcuts);
          break;
        case HW_CONTROLLER_DP:
          if (Fits(sizeof(CONTROLLER_DEVICE_PATH))) return Out.Print(u"Ctrl(0x%X)", Field<UINT32>(Node, 4));
          break;
        default: break;
      }
      break;

    case ACPI_DEVICE_PATH:
      if (SubType == ACPI_DP && Fits(sizeof(ACPI_HID_DEVICE_PATH))) return AcpiHidNode(Out, Node);
      if (SubType == ACPI_ADR_DP && Fits(sizeof(ACPI_ADR_DEVICE_PATH))) {
        Out.Print(u"AcpiAdr(0x%X", Field<UINT32>(Node, 4));
        // The record holds one address, and more may follow up to the node's length. A length of
        // 16 gives three, at offsets 4, 8 and 12; a remainder of fewer than four bytes is not
        // read.
        for (UINTN Offset = 8; Offset + 4 <= Length; Offset += 4) Out.Print(u",0x%X", Field<UINT32>(Node, Offset));
        return Out.Print(u")");
      }
      break;

    case MESSAGING_DEVICE_PATH:
      switch (SubType) {
        case MSG_ATAPI_DP:
          if (Fits(sizeof(ATAPI_DEVICE_PATH))) {
            // The display form keeps only the logical unit number; the full form also names the
            // channel and the drive, as in "Ata(Secondary,Master,0x0)".
            if (DisplayOnly) return Out.Print(u"Ata(0x%X)", Field<UINT16>(Node, 6));
            return Out.Print(u"Ata(%s,%s,0x%X)", Node[4] != 0 ? u"Secondary" : u"Primary",
                             Node[5] != 0 ? u"Slave" : u"Master", Field<UINT16>(Node, 6));
          }
          break;
        case MSG_SCSI_DP:
          if (Fits(sizeof(SCSI_DEVICE_PATH))) {
            return Out.Print(u"Scsi(0x%X,0x%X)", Field<UINT16>(Node, 4), Field<UINT16>(Node, 6));
          }
          break;
        case MSG_FIBRECHANNEL_DP:
          if (Fits(sizeof(FIBRECHANNEL_DEVICE_PATH))) {
            // Four reserved bytes follow the header, so the 64-bit fields start at offset 8, not
            // 4. The 1394 node is laid out the same way.
            return Out.Print(u"Fibre(0x%lX,0x%lX)", Field<UINT64>(Node, 8), Field<UINT64>(Node, 16));
          }
          break;
        case MSG_1394_DP:
          if (Fits(sizeof(F1394_DEVICE_PATH))) return Out.Print(u"I1394(%016lX)", Field<UINT64>(Node, 8));
          break;
        case MSG_USB_DP:
          if (Fits(sizeof(USB_DEVICE_PATH))) return Out.Print(u"USB(0x%X,0x%X)", Node[4], Node[5]);
          break;
        case MSG_I2O_DP:
          if (Fits(sizeof(I2O_DEVICE_PATH))) return Out.Print(u"I2O(0x%X)", Field<UINT32>(Node, 4));
          break;
        case MSG_INFINIBAND_DP:
          if (Fits(sizeof(INFINIBAND_DEVICE_PATH))) {
            // The 16-byte port identifier is printed in GUID form.
            EFI_GUID Gid = GuidAt(Node, 8);
            return Out.Print(u"Infiniband(0x%X,%g,0x%lX,0x%lX,0x%lX)", Field<UINT32>(Node, 4), &Gid,
                             Field<UINT64>(Node, 24), Field<UINT64>(Node, 32), Field<UINT64>(Node, 40));
          }
          break;
        case MSG_VENDOR_DP:
          if (Fits(sizeof(VENDOR_DEVICE_PATH))) return VendorNode(Out, u"VenMsg", Node, Length, AllowShortcuts);
          break;
        case MSG_MAC_ADDR_DP:
          if (Fits(sizeof(MAC_ADDR_DEVICE_PATH))) {
            UINT8 IfType = Node[36];
            Out.Print(u"MAC(");
            // The address field is always 32 bytes wide. Interface types 0 and 1 use six of them,
            // so only those are shown; for other types the whole field is printed, padding
            // included.
            Out.Hex(Node + 4, (IfType == 0 || IfType == 1) ? 6 : 32);
            return Out.Print(u",0x%X)", IfType);
          }
          break;
        case MSG_IPv4_DP:
          if (Fits(sizeof(IPv4_DEVICE_PATH))) {
            Out.Print(u"IPv4(");
            // The remote address comes first in the text although the local one comes first in the
            // node. The display form stops after it; the full form adds protocol, address origin,
            // local address, gateway and subnet mask. The port numbers at offsets 12 to 15 are not
            // printed.
            Out.Append(Ipv4Text(Node + 8));
            if (!DisplayOnly) {
              Out.Print(u",");
              Out.Append(ProtocolText(Field<UINT16>(Node, 16)));
              Out.Print(u",%s,", Node[18] != 0 ? u"Static" : u"DHCP");
              Out.Append(Ipv4Text(Node + 4));
              Out.Print(u",");
              // The gateway and mask start at odd offsets, after the one-byte origin flag;
              // Ipv4Text takes single bytes, so this does not matter.
              Out.Append(Ipv4Text(Node + 19));
              Out.Print(u",");
              Out.Append(Ipv4Text(Node + 23));
            }
            return Out.Print(u")");
          }
          break;
        case MSG_IPv6_DP:
          if (Fits(sizeof(IPv6_DEVICE_PATH))) {
            Out.Print(u"IPv6(");
            // As with IPv4, the remote address leads and the display form ends there. The full
            // form adds protocol, origin, local address, prefix length and gateway.
            Out.Append(Ipv6Text(Node + 20));
            if (!DisplayOnly) {
              static const CHAR16 *const kOrigins[] = {u"Static", u"StatelessAutoConfigure",
                                                      u"StatefulAutoConfigure"};
              Out.Print(u",");
              Out.Append(ProtocolText(Field<UINT16>(Node, 40)));
              // The origin byte comes straight from the node, so it is checked before it indexes
              // the table; a value of 3 or more is printed as a number.
              if (Node[42] < ARRAY_SIZE(kOrigins)) {
                Out.Print(u",%s,", kOrigins[Node[42]]);
              } else {
                Out.Print(u",0x%X,", Node[42]);
              }
              Out.Append(Ipv6Text(Node + 4));
              Out.Print(u",0x%X,", Node[43]);
              Out.Append(Ipv6Text(Node + 44));
            }
            return Out.Print(u")");
          }
          break;
        case MSG_UART_DP:
          if (Fits(sizeof(UART_DEVICE_PATH))) {
            // Both tables are indexed by the node's raw values, with 0 as the default setting.
            // Baud 115200, 8 data bits, parity 1 and stop bits 1 give "Uart(115200,8,N,1)"; values
            // outside the tables print as x.
            static const CHAR16 kParity[] = u"DNEOMS";
            static const CHAR16 *const kStopBits[] = {u"D", u"1", u"1.5", u"2"};
            UINT64 Baud = Field<UINT64>(Node, 8);
            UINT8 DataBits = Node[16];
            UINT8 Parity = Node[17];
            UINT8 StopBits = Node[18];
            // A zero rate means the default and selects a format without a placeholder, which
            // leaves the argument unused. The data bits work the same way.
            Out.Print(Baud == 0 ? u"Uart(DEFAULT," : u"Uart(%ld,", Baud);
            Out.Print(DataBits == 0 ? u"DEFAULT," : u"%d,", DataBits);
            Out.Print(u"%c,", Parity < 6 ? kParity[Parity] : u'x');
            if (StopBits < ARRAY_SIZE(kStopBits)) {
              return Out.Print(u"%s)", kStopBits[StopBits]);
            }
            return Out.Print(u"x)");
          }
          break;
        case MSG_USB_CLASS_DP:
          if (Fits(sizeof(USB_CLASS_DEVICE_PATH))) return UsbClassNode(Out, Node);
          break;
        case MSG_USB_WWID_DP:
          if (Fits(sizeof(USB_WWID_DEVICE_PATH))) {
            std::u16string Serial;
            // The serial number is whatever follows the fixed record, and it need not be
            // terminated: the loop ends at a zero unit or when fewer than two bytes are left. With
            // nothing there the quotes stay empty.
            for (UINTN Offset = sizeof(USB_WWID_DEVICE_PATH); Offset + 2 <= Length; Offset += 2) {
              CHAR16 Character = Field<CHAR16>(Node, Offset);
              if (Character == 0) break;
              Serial += Character;
            }
            // The interface number is stored first, at offset 4, but printed last, after vendor
            // and product.
            Out.Print(u"UsbWwid(0x%X,0x%X,0x%X,\"", Field<UINT16>(Node, 6), Field<UINT16>(Node, 8),
                      Field<UINT16>(Node, 4));
            Out.Append(Serial);
            return Out.Print(u"\")");
          }
          break;
        case MSG_DEVICE_LOGICAL_UNIT_DP:
          if (Fits(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH))) return Out.Print(u"Unit(0x%X)", Node[4]);
          break;
        case MSG_SATA_DP:
          if (Fits(sizeof(SATA_DEVICE_PATH))) {
            return Out.Print(u"Sata(0x%X,0x%X,0x%X)", Field<UINT16>(Node, 4), Field<UINT16>(Node, 6),
                             Field<UINT16>(Node, 8));
          }
          break;
        case MSG_VLAN_DP:
          if (Fits(sizeof(VLAN_DEVICE_PATH))) return Out.Print(u"Vlan(%d)", Field<UINT16>(Node, 4));
          break;
        case MSG_NVME_NAMESPACE_DP:
          if (Fits(sizeof(NVME_NAMESPACE_DEVICE_PATH))) {
            // The identifier is printed from its last byte to its first: the stored bytes 01 to 08
            // come out as 08-07-06-05-04-03-02-01.
            const UINT8 *Eui = Node + 8;
            return Out.Print(u"NVMe(0x%X,%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X)", Field<UINT32>(Node, 4), Eui[7],
                             Eui[6], Eui[5], Eui[4], Eui[3], Eui[2], Eui[1], Eui[0]);
          }
          break;
        case MSG_URI_DP:
          // No size test is needed, since the header is the only fixed part and both callers
          // ensure at least four bytes. A node with no data gives "Uri()".
          Out.Print(u"Uri(");
          Out.Append(AsciiField(Node + 4, Length - 4));
          return Out.Print(u")");
        default: break;
      }
      break;

    case MEDIA_DEVICE_PATH:
      switch (SubType) {
        case MEDIA_HARDDRIVE_DP:
          if (Fits(sizeof(HARDDRIVE_DEVICE_PATH))) return HardDriveNode(Out, Node);
          break;
        case MEDIA_CDROM_DP:
          if (Fits(sizeof(CDROM_DEVICE_PATH))) {
            // The display form names only the boot entry; the full form adds the start and size of
            // the image.
            if (DisplayOnly) return Out.Print(u"CDROM(0x%X)", Field<UINT32>(Node, 4));
            return Out.Print(u"CDROM(0x%X,0x%lX,0x%lX)", Field<UINT32>(Node, 4), Field<UINT64>(Node, 8),
                             Field<UINT64>(Node, 16));
          }
          break;
        case MEDIA_VENDOR_DP:
          if (Fits(sizeof(VENDOR_DEVICE_PATH))) return VendorNode(Out, u"VenMedia", Node, Length, AllowShortcuts);
          break;
        case MEDIA_FILEPATH_DP: {
          // The name fills the node; it ends at its terminator or at the node's end.
          std::u16string Name;
          // Offset + 2 keeps the whole unit inside the node, so an odd last byte is not read.
          for (UINTN Offset = SIZE_OF_FILEPATH_DEVICE_PATH; Offset + 2 <= Length; Offset += 2) {
            CHAR16 Character = Field<CHAR16>(Node, Offset);
            if (Character == 0) break;
            Name += Character;
          }
          // File paths have no name or brackets around them, and an empty one adds nothing to the
          // text.
          return Out.Append(Name);
        }
        case MEDIA_PROTOCOL_DP:
          if (Fits(sizeof(MEDIA_PROTOCOL_DEVICE_PATH))) {
            EFI_GUID Guid = GuidAt(Node, 4);
            return Out.Print(u"Media(%g)", &Guid);
          }
          break;
        case MEDIA_PIWG_FW_FILE_DP:
          if (Fits(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))) {
            EFI_GUID Guid = GuidAt(Node, 4);
            return Out.Print(u"FvFile(%g)", &Guid);
          }
          break;
        case MEDIA_PIWG_FW_VOL_DP:
          if (Fits(sizeof(MEDIA_FW_VOL_DEVICE_PATH))) {
            EFI_GUID Guid = GuidAt(Node, 4);
            return Out.Print(u"Fv(%g)", &Guid);
          }
          break;
        case MEDIA_RELATIVE_OFFSET_RANGE_DP:
          if (Fits(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH))) {
            return Out.Print(u"Offset(0x%lX,0x%lX)", Field<UINT64>(Node, 8), Field<UINT64>(Node, 16));
          }
          break;
        default: break;
      }
      break;

    case BBS_DEVICE_PATH:
      // Only the part before String must be present, so an entry with an empty description still
      // gets its own form.
      if (SubType == BBS_BBS_DP && Fits(offsetof(BBS_BBS_DEVICE_PATH, String))) {
        UINT16 DeviceType = Field<UINT16>(Node, 4);
        const CHAR16 *Name = BbsTypeName(DeviceType);
        if (Name != nullptr) {
          Out.Print(u"BBS(%s,", Name);
        } else {
          Out.Print(u"BBS(0x%X,", DeviceType);
        }
        Out.Append(AsciiField(Node + 8, Length - 8));
        // The status flag sits before the description in the node but is printed after it, and
        // only in the full form.
        if (!DisplayOnly) Out.Print(u",0x%X", Field<UINT16>(Node, 6));
        return Out.Print(u")");
      }
      break;

    case END_DEVICE_PATH_TYPE:
      // Path conversion handles end nodes in its own loop, so these two cases serve the conversion
      // of a single node. The final end node produces an empty string rather than null.
      if (SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE) return Out.Print(u",");
      if (SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return;
      break;

    default: break;
  }
  GenericNode(Out, Node, Length);
}

// Copies the text with its terminator into pool memory, which the caller must free. Null means the
// allocation failed; an empty text still gets a buffer holding the terminator.
CHAR16 *ToPool(const std::u16string &Text) {
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocatePool((Text.size() + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    std::memcpy(Copy, Text.c_str(), (Text.size() + 1) * sizeof(CHAR16));
  }
  return Copy;
}

CHAR16 *EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  if (DeviceNode == nullptr) {
    return nullptr;
  }
  UINTN Length = DevicePathNodeLength(DeviceNode);
  // A length below the four-byte header would wrap in the Length - 4 computations of NodeText and
  // GenericNode, since the type is unsigned.
  if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return nullptr;
  }
  TextBuilder Out;
  NodeText(Out, reinterpret_cast<const UINT8 *>(DeviceNode), Length, DisplayOnly, AllowShortcuts);
  return ToPool(Out.Text());
}

CHAR16 *EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  // Must come before the loop: each step advances by the length stored in the node, so a zero
  // length would never move on and a missing end node would lead past the path.
  if (!IsDevicePathValid(DevicePath, 0)) {
    return nullptr;
  }
  TextBuilder Out;
  // True when the next node must be preceded by a slash. It starts false and is cleared after an
  // instance end, so neither the text nor an instance begins with one: two instances read
  // "PciRoot(0x0)/Pci(0x1F,0x2),PciRoot(0x1)".
  bool NeedSeparator = false;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathEndInstance(Node)) {
      Out.Print(u",");
      NeedSeparator = false;
      continue;
    }
    // The slash goes between file path nodes as well: "\EFI" followed by "BOOT" gives "\EFI/BOOT".
    if (NeedSeparator) {
      Out.Print(u"/");
    }
    NodeText(Out, reinterpret_cast<const UINT8 *>(Node), DevicePathNodeLength(Node), DisplayOnly, AllowShortcuts);
    NeedSeparator = true;
  }
  return ToPool(Out.Text());
}

// The order must match the protocol's members, node function first. Both functions have the same
// signature, so the compiler would accept them swapped.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL sDevicePathToText = {ConvertDeviceNodeToText, ConvertDevicePathToText};

}  // namespace

// Gives direct access to the static table, with no need for it to be installed first. The table is
// shared, so callers must not free it.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToTextInterface() { return &sDevicePathToText; }

// Publishes the same table through the boot services, so gBS must be set before the call. If
// *Handle is null, the firmware creates a new handle and stores it there; the status of the
// installation is passed back unchanged.
EFI_STATUS InstallDevicePathToText(EFI_HANDLE *Handle) {
  if (Handle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return gBS->InstallProtocolInterface(Handle, &gEfiDevicePathToTextProtocolGuid, EFI_NATIVE_INTERFACE,
                                       &sDevicePathToText);
}

}  // namespace host

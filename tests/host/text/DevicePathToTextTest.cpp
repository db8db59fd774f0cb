// Device path text: the UEFI text forms of the node kinds, whole paths, and malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/text/HostText.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"

namespace {

using Bytes = std::vector<UINT8>;

// Builds a path node by node from records.
class PathBuilder {
 public:
  // Appends one node made of a typed record and optional tail bytes. Record is taken by value
  // because its header is filled in here: callers set the payload fields and leave Header zero,
  // and their own copy stays unchanged, so one record can be added again. Returning the builder
  // lets nodes be chained in path order.
  template <typename T>
  PathBuilder &Add(T Record, UINT8 Type, UINT8 SubType, const void *Tail = nullptr, size_t TailSize = 0) {
    Record.Header.Type = Type;
    Record.Header.SubType = SubType;
    // The length must cover header, payload and tail together, because a reader steps to the next
    // node by it. A vendor record of 20 bytes with 2 tail bytes gets 22.
    SetDevicePathNodeLength(&Record.Header, sizeof(T) + TailSize);
    const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Record);
    mBytes.insert(mBytes.end(), Raw, Raw + sizeof(T));
    const UINT8 *TailBytes = static_cast<const UINT8 *>(Tail);
    if (TailSize != 0) mBytes.insert(mBytes.end(), TailBytes, TailBytes + TailSize);
    return *this;
  }
  // Takes the bytes as they are, length field included, and checks nothing. That lets a test write
  // unknown types or a node too short for its type; the caller must keep bytes 2 and 3 (low byte
  // first) in step with the data.
  PathBuilder &Raw(std::initializer_list<UINT8> Node) {
    mBytes.insert(mBytes.end(), Node);
    return *this;
  }
  // The name is stored as UTF-16 with its terminator, so n characters need 4 + (n + 1) * 2 bytes:
  // "\X" gives 4 + 6 = 10. The length does not fit one byte for long names, hence the split into
  // low and high byte.
  PathBuilder &File(const std::u16string &Name) {
    size_t Length = SIZE_OF_FILEPATH_DEVICE_PATH + (Name.size() + 1) * 2;
    Raw({MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8)});
    // This local hides the member function Raw for the rest of the method, so the header has to be
    // written before it is declared.
    const UINT8 *Raw = reinterpret_cast<const UINT8 *>(Name.c_str());
    mBytes.insert(mBytes.end(), Raw, Raw + (Name.size() + 1) * 2);
    return *this;
  }
  // Closes one instance of a multi-instance path without ending the path; nodes added afterwards
  // belong to the next instance.
  PathBuilder &EndInstance() { return Raw({END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0}); }
  // Rebuilds the finished copy from the nodes added so far, so the end node does not enter mBytes
  // and further nodes may follow a call. The pointer refers to mEnded: it holds until the next
  // Path call or the end of the builder's life.
  const EFI_DEVICE_PATH_PROTOCOL *Path() {
    mEnded = mBytes;
    mEnded.insert(mEnded.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(mEnded.data());
  }

 private:
  // The nodes in order, without the closing end node.
  Bytes mBytes;
  // Backing store of the pointer that Path returns.
  Bytes mEnded;
};

// Copies the converted text into a string and frees the pool buffer, so callers own nothing. A
// null result becomes the marker "<null>", which makes a refused path comparable and keeps it
// apart from the empty text of a path that holds just an end node.
std::u16string PathText(const EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN DisplayOnly = FALSE, BOOLEAN Shortcuts = FALSE) {
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = host::DevicePathToTextInterface();
  CHAR16 *Text = ToText->ConvertDevicePathToText(Path, DisplayOnly, Shortcuts);
  if (Text == nullptr) return u"<null>";
  std::u16string Result = Text;
  FreePoolAndClear(&Text);
  return Result;
}

// The PNP0A03 hardware ID is what selects the PciRoot form, with the UID as its argument. Header
// stays zero until PathBuilder::Add sets it.
ACPI_HID_DEVICE_PATH PciRoot(UINT32 Uid) {
  ACPI_HID_DEVICE_PATH Node = {};
  Node.HID = EISA_PNP_ID(0x0A03);
  Node.UID = Uid;
  return Node;
}

// Arguments follow the text order, device before function, while the record stores the function
// byte first. Assigning by field name keeps the two orders from being mixed up.
PCI_DEVICE_PATH Pci(UINT8 Device, UINT8 Function) {
  PCI_DEVICE_PATH Node = {};
  Node.Device = Device;
  Node.Function = Function;
  return Node;
}

// The first three GUID fields are integers, stored low byte first, but the text shows them as
// written here: 0x0FC63DAF prints as 0FC63DAF. Copying the raw bytes in print order would give a
// different GUID.
const EFI_GUID kPartitionGuid = {0x0FC63DAF, 0x8483, 0x4772, {0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4}};
const EFI_GUID kFileGuid = {0xA59A0056, 0x3341, 0x44B5, {0x9C, 0x9C, 0x6D, 0x76, 0xF7, 0x67, 0x38, 0x17}};

// Build gets the builder from the loop instead of making its own, because the pointer it returns
// refers to storage inside that builder and must stay valid through the conversion.
struct TextCase {
  const char *Name;
  std::function<const EFI_DEVICE_PATH_PROTOCOL *(PathBuilder &)> Build;
  std::u16string Expected;
};

// Each row pairs one built path with its full expected text, so separators and argument order are
// checked along with the values. Both flags keep their FALSE default, which gives the long forms.
TEST(DevicePathToText, NodeForms) {
  std::vector<TextCase> Cases = {
      {"sata", [](PathBuilder &B) {
         SATA_DEVICE_PATH Sata = {};
         // 0xFFFF is the value for a drive attached directly, without a port multiplier. The text
         // prints it unchanged between the port and the LUN.
         Sata.PortMultiplierPortNumber = 0xFFFF;
         return B.Add(PciRoot(0), ACPI_DEVICE_PATH, ACPI_DP)
             .Add(Pci(0x1F, 2), HARDWARE_DEVICE_PATH, HW_PCI_DP)
             .Add(Sata, MESSAGING_DEVICE_PATH, MSG_SATA_DP)
             .Path();
       }, u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"},
      {"gpt-partition-file", [](PathBuilder &B) {
         HARDDRIVE_DEVICE_PATH Hd = {};
         Hd.PartitionNumber = 1;
         Hd.PartitionStart = 0x800;
         Hd.PartitionSize = 0x100000;
         // Signature is a plain byte array, so the GUID is copied in its memory layout; the
         // converter has to read it back as a GUID to print the integer fields correctly.
         std::memcpy(Hd.Signature, &kPartitionGuid, 16);
         Hd.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
         Hd.SignatureType = SIGNATURE_TYPE_GUID;
         return B.Add(Hd, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP).File(u"\\EFI\\BOOT\\BOOTX64.EFI").Path();
       }, u"HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x100000)/\\EFI\\BOOT\\BOOTX64.EFI"},
      {"mbr-partition", [](PathBuilder &B) {
         HARDDRIVE_DEVICE_PATH Hd = {};
         Hd.PartitionNumber = 2;
         Hd.PartitionStart = 0x3F;
         Hd.PartitionSize = 0x1000;
         // An MBR signature fills the first four of the sixteen bytes, and the rest stay zero. It
         // prints as one 32-bit number, 0x1234ABCD, not as a byte string.
         UINT32 Signature = 0x1234ABCD;
         std::memcpy(Hd.Signature, &Signature, 4);
         Hd.MBRType = MBR_TYPE_PCAT;
         Hd.SignatureType = SIGNATURE_TYPE_MBR;
         return B.Add(Hd, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP).Path();
       }, u"HD(2,MBR,0x1234ABCD,0x3F,0x1000)"},
      {"usb-class", [](PathBuilder &B) {
         USB_DEVICE_PATH Usb = {};
         Usb.ParentPortNumber = 1;
         USB_CLASS_DEVICE_PATH Class = {};
         Class.VendorId = 0x0781;
         Class.ProductId = 0x5567;
         Class.DeviceClass = 8;
         Class.DeviceSubClass = 6;
         Class.DeviceProtocol = 0x50;
         // The two nodes differ in DeviceClass alone. Class 8 has a name of its own, so the class
         // number is left out of the arguments; 0xFF takes the general UsbClass form, which prints
         // it before subclass and protocol.
         USB_CLASS_DEVICE_PATH Other = Class;
         Other.DeviceClass = 0xFF;
         return B.Add(Pci(0x14, 0), HARDWARE_DEVICE_PATH, HW_PCI_DP)
             .Add(Usb, MESSAGING_DEVICE_PATH, MSG_USB_DP)
             .Add(Class, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)
             .Add(Other, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)
             .Path();
       }, u"Pci(0x14,0x0)/USB(0x1,0x0)/UsbMassStorage(0x781,0x5567,0x6,0x50)/UsbClass(0x781,0x5567,0xFF,0x6,0x50)"},
      {"nvme-scsi-ata", [](PathBuilder &B) {
         NVME_NAMESPACE_DEVICE_PATH Nvme = {};
         Nvme.NamespaceId = 1;
         // The integer is stored low byte first, so memory holds 77 down to 00. The expected text
         // starts with 00, which pins the printing order to the highest byte first.
         Nvme.NamespaceUuid = 0x0011223344556677ULL;
         SCSI_DEVICE_PATH Scsi = {};
         Scsi.Pun = 2;
         Scsi.Lun = 3;
         ATAPI_DEVICE_PATH Ata = {};
         // 1 selects Secondary; the untouched zero fields give Master and LUN 0x0.
         Ata.PrimarySecondary = 1;
         return B.Add(Nvme, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP)
             .Add(Scsi, MESSAGING_DEVICE_PATH, MSG_SCSI_DP)
             .Add(Ata, MESSAGING_DEVICE_PATH, MSG_ATAPI_DP)
             .Path();
       }, u"NVMe(0x1,00-11-22-33-44-55-66-77)/Scsi(0x2,0x3)/Ata(Secondary,Master,0x0)"},
      {"mac-ipv4", [](PathBuilder &B) {
         MAC_ADDR_DEVICE_PATH Mac = {};
         const UINT8 Address[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
         std::memcpy(Mac.MacAddress.Addr, Address, 6);
         // Interface type 1 is Ethernet, so six bytes of the much larger address field are
         // printed, without the zero padding behind them.
         Mac.IfType = 1;
         // The text order differs from the record order: remote address, protocol, address origin,
         // local address, gateway, mask. Protocol 6 prints as TCP, the zero StaticIpAddress as
         // DHCP, and the unset gateway as 0.0.0.0.
         IPv4_DEVICE_PATH Ip = {};
         Ip.LocalIpAddress = {{192, 168, 1, 20}};
         Ip.RemoteIpAddress = {{192, 168, 1, 1}};
         Ip.Protocol = 6;
         Ip.SubnetMask = {{255, 255, 255, 0}};
         return B.Add(Mac, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP).Add(Ip, MESSAGING_DEVICE_PATH, MSG_IPv4_DP).Path();
       }, u"MAC(525400123456,0x1)/IPv4(192.168.1.1,TCP,DHCP,192.168.1.20,0.0.0.0,255.255.255.0)"},
      {"firmware-file", [](PathBuilder &B) {
         MEDIA_FW_VOL_DEVICE_PATH Fv = {};
         Fv.FvName = kPartitionGuid;
         MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File = {};
         File.FvFileName = kFileGuid;
         return B.Add(Fv, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP)
             .Add(File, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)
             .Path();
       }, u"Fv(0FC63DAF-8483-4772-8E79-3D69D8477DE4)/FvFile(A59A0056-3341-44B5-9C9C-6D76F7673817)"},
      {"bbs-cdrom-vendor", [](PathBuilder &B) {
         BBS_BBS_DEVICE_PATH Bbs = {};
         Bbs.DeviceType = BBS_TYPE_HARDDRIVE;
         // The record has room for the first character of the description. The others follow as
         // the node's tail, and sizeof(Rest) includes the terminator, so the string runs on from
         // record to tail and reads "SATA Disk".
         Bbs.String[0] = 'S';
         const char Rest[] = "ATA Disk";
         CDROM_DEVICE_PATH Cd = {};
         Cd.BootEntry = 1;
         Cd.PartitionStart = 0x10;
         Cd.PartitionSize = 0x20;
         VENDOR_DEVICE_PATH Vendor = {};
         Vendor.Guid = kFileGuid;
         // Vendor data after the GUID prints as two hex digits per byte without separators, so
         // 0x01 must keep its leading zero: AB01.
         const UINT8 Data[2] = {0xAB, 0x01};
         return B.Add(Bbs, BBS_DEVICE_PATH, BBS_BBS_DP, Rest, sizeof(Rest))
             .Add(Cd, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)
             .Add(Vendor, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, Data, 2)
             .Path();
       }, u"BBS(HD,SATA Disk,0x0)/CDROM(0x1,0x10,0x20)/VenMedia(A59A0056-3341-44B5-9C9C-6D76F7673817,AB01)"},
      {"two-instances-and-unknown", [](PathBuilder &B) {
         // The instance end turns into a comma and takes no slash. Type 0x33 is unknown, so its
         // type, subtype and data print as Path(51,7,DEAD). Subtype 0x7E is unknown within a known
         // type, which gives Msg(126), with no data part because its length of 4 is the bare
         // header.
         return B.Add(PciRoot(1), ACPI_DEVICE_PATH, ACPI_DP)
             .EndInstance()
             .Raw({0x33, 0x07, 6, 0, 0xDE, 0xAD})
             .Raw({MESSAGING_DEVICE_PATH, 0x7E, 4, 0})
             .Path();
       }, u"PciRoot(0x1),Path(51,7,DEAD)/Msg(126)"},
      {"short-record-prints-generic", [](PathBuilder &B) {
         // A PCI node needs 6 bytes and this one has 5, so reading the device byte would run into
         // the next node. The generic form prints the subtype and the single byte that is there.
         return B.Raw({HARDWARE_DEVICE_PATH, HW_PCI_DP, 5, 0, 0x02}).Path();
       }, u"HardwarePath(1,02)"},
      {"unterminated-file-name-stops-at-node-end", [](PathBuilder &B) {
         // Length 8 leaves four name bytes, 'A' and 'B', with no terminator. The node length has
         // to end the name, or the bytes of the end node would be read as characters.
         return B.Raw({MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 8, 0, 'A', 0, 'B', 0}).Path();
       }, u"AB"},
  };
  for (TextCase &Case : Cases) {
    PathBuilder Builder;
    EXPECT_EQ(PathText(Case.Build(Builder)), Case.Expected) << Case.Name;
  }
}

// The display-only form shortens an Ata node to its LUN but keeps a partition's place; the
// terminal vendor nodes get their short names only when shortcuts are allowed (as OVMF prints them).
TEST(DevicePathToText, DisplayOnlyAndShortcutForms) {
  HARDDRIVE_DEVICE_PATH Hd = {};
  Hd.PartitionNumber = 1;
  Hd.PartitionStart = 0x800;
  Hd.PartitionSize = 0x1000;
  std::memcpy(Hd.Signature, &kPartitionGuid, 16);
  // MBRType is left at zero here, yet the expected text still says GPT: the signature type decides
  // the form.
  Hd.SignatureType = SIGNATURE_TYPE_GUID;
  ATAPI_DEVICE_PATH Ata = {};
  Ata.PrimarySecondary = 1;
  Ata.Lun = 2;
  VENDOR_DEVICE_PATH Vt100 = {};
  Vt100.Guid = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  struct {
    BOOLEAN DisplayOnly;
    BOOLEAN Shortcuts;
    const char16_t *Expected;
  } Cases[] = {
      {FALSE, FALSE,
       u"Ata(Secondary,Master,0x2)/HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x1000)/"
       u"VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)"},
      {TRUE, FALSE, u"Ata(0x2)/HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x1000)/"
                    u"VenMsg(DFA66065-B419-11D3-9A2D-0090273FC14D)"},
      {FALSE, TRUE, u"Ata(Secondary,Master,0x2)/HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x1000)/VenVt100()"},
  };
  for (const auto &Case : Cases) {
    // Add appends, so reusing one builder across the rows would repeat the earlier nodes.
    PathBuilder Builder;
    Builder.Add(Ata, MESSAGING_DEVICE_PATH, MSG_ATAPI_DP).Add(Hd, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
    EXPECT_EQ(PathText(Builder.Add(Vt100, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP).Path(), Case.DisplayOnly, Case.Shortcuts),
              Case.Expected);
  }
}

TEST(DevicePathToText, MalformedPathsGiveNull) {
  // The length bytes of the PCI node are zero, so a walk that steps by them would stay on this
  // node forever. It must be refused as a path and, further down, as a single node.
  const UINT8 ZeroLength[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  EXPECT_EQ(PathText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(ZeroLength)), u"<null>");
  EXPECT_EQ(PathText(nullptr), u"<null>");

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = host::DevicePathToTextInterface();
  EXPECT_EQ(ToText->ConvertDeviceNodeToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(ZeroLength),
                                            FALSE, FALSE),
            nullptr);
  // A single node with no end node behind it. The conversion has to work from the node's own 6
  // bytes, since the array stops there.
  const UINT8 Usb[] = {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, 0, 3, 1};
  CHAR16 *Text = ToText->ConvertDeviceNodeToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Usb), FALSE,
                                                 FALSE);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u"USB(0x3,0x1)");
  FreePoolAndClear(&Text);

  // A path without nodes is valid and gives an empty string, in contrast to the null of a
  // malformed one.
  const UINT8 EndOnly[] = {0x7F, 0xFF, 4, 0};
  EXPECT_EQ(PathText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(EndOnly)), u"");
}

}  // namespace

namespace {

// Mutated paths from a fixed seed, each in a buffer of exactly its size: a path that passes the
// bounded check must convert without reading outside that buffer (the sanitizer build checks
// every read), and its size must stay within the buffer.
TEST(DevicePathToText, MutatedPathsStayInsideTheirBuffer) {
  // Sample points into this builder, so it has to outlive the loop. The nodes are mostly zero
  // because their kinds and lengths matter here, not their text: they mix fixed records, a
  // string-bearing BBS node and a file name.
  PathBuilder Builder;
  HARDDRIVE_DEVICE_PATH Hd = {};
  Hd.SignatureType = SIGNATURE_TYPE_GUID;
  MAC_ADDR_DEVICE_PATH Mac = {};
  IPv6_DEVICE_PATH Ip6 = {};
  BBS_BBS_DEVICE_PATH Bbs = {};
  const EFI_DEVICE_PATH_PROTOCOL *Sample = Builder.Add(PciRoot(0), ACPI_DEVICE_PATH, ACPI_DP)
                                               .Add(Hd, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP)
                                               .Add(Mac, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP)
                                               .Add(Ip6, MESSAGING_DEVICE_PATH, MSG_IPv6_DP)
                                               .Add(Bbs, BBS_DEVICE_PATH, BBS_BBS_DP)
                                               .File(u"\\X")
                                               .Path();
  const UINTN SampleSize = GetDevicePathSize(Sample);
  // A zero size would leave empty buffers, and the modulo by Mutated.size() below would divide by
  // zero.
  ASSERT_NE(SampleSize, 0u);
  const UINT8 *SampleBytes = reinterpret_cast<const UINT8 *>(Sample);

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = host::DevicePathToTextInterface();
  // The sequence of mt19937 is fixed by the C++ standard, and the plain modulo avoids library
  // distributions, whose results may differ. A failing round can therefore be repeated.
  std::mt19937 Random(20261227);
  int Accepted = 0;
  for (int Round = 0; Round < 4000; Round++) {
    std::vector<UINT8> Mutated(SampleBytes, SampleBytes + SampleSize);
    int Edits = 1 + static_cast<int>(Random() % 4);
    for (int Edit = 0; Edit < Edits; Edit++) {
      // Taken from the current size, since an earlier edit may have shortened the data. Truncation
      // keeps At + 1 bytes, so at least one remains and the next modulo is defined.
      size_t At = Random() % Mutated.size();
      switch (Random() % 3) {
        case 0: Mutated[At] = static_cast<UINT8>(Random()); break;                  // Any byte.
        // Shifts the byte by -4 to +4, wrapping at its ends: 0 minus 4 becomes 252. Small steps on
        // a length byte give nodes slightly too long or too short, which a random byte seldom
        // does.
        case 1: Mutated[At] = static_cast<UINT8>(Mutated[At] + (Random() % 9) - 4); break;  // Near.
        default: Mutated.resize(At + 1); break;                                      // Truncate.
      }
    }
    // Truncating Mutated keeps its old capacity, so an overrun there could land in memory it still
    // owns and go unnoticed. The copy gets an allocation of its own.
    std::vector<UINT8> Exact(Mutated);  // Exactly as large as the data.
    const EFI_DEVICE_PATH_PROTOCOL *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Exact.data());
    // The size is at least 1 here, which matters because a bound of 0 would mean the default bound
    // instead of this buffer.
    if (!IsDevicePathValid(Path, Exact.size())) continue;
    Accepted++;
    EXPECT_LE(GetDevicePathSize(Path, Exact.size()), Exact.size());
    // Odd rounds use the display-only form, so both forms meet the mutated data. A path accepted
    // by the check must give text, not null.
    CHAR16 *Text = ToText->ConvertDevicePathToText(Path, static_cast<BOOLEAN>(Round & 1), FALSE);
    ASSERT_NE(Text, nullptr);
    FreePoolAndClear(&Text);
  }
  EXPECT_GT(Accepted, 100);  // The mutations exercise the decoders, not only the refusal.
}

}  // namespace

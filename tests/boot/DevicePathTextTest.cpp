// The short device-path text of the driver-health list: every node form, and paths that are cut
// short or lie about their node lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/seams/BootSeam.h"
#include "host/core/HostPool.h"
#include "platform/Library/PoolLib.h"

#include <cstring>

namespace {

using Bytes = std::vector<UINT8>;

// Builds binary device paths node by node and compares the text DevicePathToShortText makes of
// them with the expected string. Node writes a four-byte header whose length covers header and
// payload; its high length byte stays 0, so a payload may hold at most 251 bytes. Path joins
// nodes, and Text converts an exact-size copy, frees the result and returns it as a string. The
// tests go from well-formed nodes through damaged paths to the length limit and failing
// allocations.
Bytes Node(UINT8 Type, UINT8 SubType, Bytes Payload) {
  Bytes n = {Type, SubType, static_cast<UINT8>(4 + Payload.size()), 0};
  for (UINT8 b : Payload) n.push_back(b);
  return n;
}

Bytes End() { return Node(0x7F, 0xFF, {}); }

// Adds no end node of its own, so a case can leave the end out or put nodes behind it.
Bytes Path(std::vector<Bytes> Nodes) {
  Bytes p;
  for (const Bytes &n : Nodes) {
    for (UINT8 b : n) p.push_back(b);
  }
  return p;
}

// 00112233-4455-6677-8899-AABBCCDDEEFF as stored.
Bytes GuidBytes() {
  // The first three fields are little-endian, so 00112233 is stored as 33 22 11 00; the last eight
  // bytes keep the order of the text.
  return {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
}
const char16_t *kGuidText = u"00112233-4455-6677-8899-AABBCCDDEEFF";

Bytes Padded(Bytes Start, size_t Size) {
  Start.resize(Size, 0);
  return Start;
}

// Offsets here count from the payload, four less than in the node: the signature at 20 is node
// offset 24. The payload's 38 bytes make a node length of 42.
Bytes HardDrive(UINT32 Partition, Bytes Signature, UINT8 MbrType, UINT8 SignatureType) {
  Bytes p(38, 0);
  std::memcpy(&p[0], &Partition, 4);
  // Zero fill lets a case give only the bytes it needs: {0x0F} is read as the signature 0000000F.
  Signature.resize(16, 0);
  std::memcpy(&p[20], Signature.data(), 16);
  p[36] = MbrType;
  p[37] = SignatureType;
  return Node(4, 1, p);
}

// MaxSize 0 means the size of the whole path, so a bound of 0 bytes cannot be tested through this
// helper.
std::u16string Text(const Bytes &p, UINTN MaxSize = 0) {
  // Copy into an exact-size heap block so that the sanitizer build catches a read past it.
  std::vector<UINT8> exact(p);
  CHAR16 *t = DevicePathToShortText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(exact.data()),
                                    MaxSize == 0 ? exact.size() : MaxSize);
  // ASSERT_NE needs a void function, so a null result is only recorded here and the next line
  // turns it into an empty string.
  EXPECT_NE(t, nullptr);
  std::u16string s = t ? std::u16string(t) : u"";
  FreePoolAndClear(&t);
  return s;
}

// Keeps the low byte of each character, which suits the ASCII texts compared here and gives
// readable failure messages.
std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

struct NodeCase {
  const char *form;
  Bytes node;
  std::u16string text;
};

std::vector<NodeCase> NodeCases() {
  std::u16string guid(kGuidText);
  // Numbers print as hexadecimal, so messaging subtype 18 reads "SubType 12". PCI stores function
  // before device but prints the device first: {0x02, 0x1F} gives "1F|2". SCSI's 2A 01 is the
  // little-endian target 12A.
  return {
      {"hardware PCI", Node(1, 1, {0x02, 0x1F}), u"PCI(1F|2)\\"},
      {"hardware PC card", Node(1, 2, {0x0A}), u"Pccard(Socket a)\\"},
      {"hardware vendor", Node(1, 4, GuidBytes()), u"VenHw(" + guid + u")\\"},
      {"hardware other", Node(1, 3, {0, 0, 0, 0}), u"DevicePath(Type 1, SubType 3)"},
      {"ACPI", Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), u""},
      {"ATAPI primary master", Node(3, 1, {0, 0, 0, 0}), u"ATA(Pri,Ma)\\"},
      {"ATAPI secondary slave", Node(3, 1, {1, 1, 0, 0}), u"ATA(Sec,Sl)\\"},
      {"SCSI", Node(3, 2, {0x2A, 0x01, 0x03, 0x00}), u"SCSI(12a,3)\\"},
      {"USB", Node(3, 5, {0x02, 0x01}), u"USB(2,1)\\"},
      {"messaging vendor", Node(3, 10, GuidBytes()), u"VenMsg(" + guid + u")\\"},
      {"messaging other", Node(3, 18, {0, 0, 0, 0, 0, 0}), u"DevicePath(Type 3, SubType 12)"},
      {"hard drive MBR", HardDrive(1, {0xCD, 0xAB, 0x34, 0x12}, 1, 1), u"HD(Part1,Sig1234ABCD)"},
      {"hard drive MBR small signature", HardDrive(2, {0x0F}, 1, 1), u"HD(Part2,Sig0000000F)"},
      {"hard drive GPT", HardDrive(3, GuidBytes(), 2, 2), u"HD(Part3,Sig" + guid + u")"},
      {"hard drive no signature", HardDrive(4, {}, 1, 0), u"HD(Part4,MBRType=01,SigType=00)"},
      {"CD-ROM", Node(4, 2, Padded({0x0C}, 20)), u"CDROM(Entryc)\\"},
      {"media vendor", Node(4, 3, GuidBytes()), u"VenMedia(" + guid + u")\\"},
      {"media file path", Node(4, 4, GuidBytes()), guid + u"\\"},
      {"media other", Node(4, 6, Padded({}, 16)), u"DevicePath(Type 4, SubType 6)"},
      {"BBS", Node(5, 1, {0, 0, 0, 0}), u"DevicePath(Type 5, SubType 1)"},
      {"end of instance", Node(0x7F, 0x01, {}), u""},
      {"type FF", Node(0xFF, 0x01, {}), u"|"},
  };
}

TEST(DevicePathToShortText, EachNodeForm) {
  for (const NodeCase &c : NodeCases()) {
    EXPECT_EQ(Narrow(Text(Path({c.node, End()}))), Narrow(c.text)) << c.form;
  }
}

// The ACPI node adds no text, and the USB(9,9) node behind the end node would show up if the walk
// went too far.
TEST(DevicePathToShortText, PiecesFollowEachOtherAndTheWalkEndsAtTheEnd) {
  Bytes p = Path({Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), Node(1, 1, {0x00, 0x14}),
                  Node(3, 5, {0x03, 0x00}), HardDrive(1, {0x78, 0x56, 0x34, 0x12}, 1, 1), End(),
                  Node(3, 5, {0x09, 0x09})});
  EXPECT_EQ(Narrow(Text(p)), "PCI(14|0)\\USB(3,0)\\HD(Part1,Sig12345678)");
  // An end node whose type has the top bit set ends the walk too, after its "|".
  Bytes q = Path({Node(1, 1, {0x00, 0x02}), Node(0xFF, 0xFF, {}), Node(1, 1, {0x00, 0x03})});
  EXPECT_EQ(Narrow(Text(q)), "PCI(2|0)\\|");
}

// Damage is not reported as null: Text expects a string in each case, even the empty one for a bad
// first node.
TEST(DevicePathToShortText, MalformedPathsKeepTheTextUpToTheFault) {
  struct Case {
    const char *defect;
    Bytes path;
    UINTN maxSize;  // 0: the path's own size
    std::string text;
  };
  // A length of 0 would never move the walk forward, so it has to stop there.
  Bytes zeroLength = Path({Node(1, 1, {0x00, 0x02}), Bytes{3, 5, 0, 0, 1, 1}, End()});
  Bytes tooLong = Path({Node(1, 1, {0x00, 0x02}), Bytes{3, 5, 0xFF, 0x00, 1, 1}});
  Bytes shortPci = Path({Node(3, 5, {1, 2}), Bytes{1, 1, 5, 0, 0}, End()});
  // The length of 20 matches the bytes present but not the 42 a hard-drive node needs, so a check
  // against the path's size alone would miss it.
  Bytes shortHardDrive = Path({Node(3, 5, {1, 2}), Padded({4, 1, 20, 0}, 20), End()});
  Bytes shortVendor = Path({Node(1, 4, {1, 2, 3, 4}), End()});
  Bytes noEnd = Path({Node(1, 1, {0x00, 0x02}), Node(1, 1, {0x00, 0x03})});
  Bytes headerCut = Path({Node(1, 1, {0x00, 0x02}), Bytes{0x7F, 0xFF}});
  // In the last case the first node takes 6 of the 9 bytes, leaving 3, less than a node header.
  const Case cases[] = {
      {"node-length-zero", zeroLength, 0, "PCI(2|0)\\"},
      {"node-length-past-end", tooLong, 0, "PCI(2|0)\\"},
      {"pci-node-too-short-for-its-fields", shortPci, 0, "USB(1,2)\\"},
      {"hard-drive-node-too-short", shortHardDrive, 0, "USB(1,2)\\"},
      {"vendor-node-too-short-for-its-guid", shortVendor, 0, ""},
      {"no-end-node", noEnd, 0, "PCI(2|0)\\PCI(3|0)\\"},
      {"end-node-header-cut", headerCut, 0, "PCI(2|0)\\"},
      {"bound-inside-second-node", Path({Node(1, 1, {0x00, 0x02}), Node(1, 1, {0x00, 0x03}), End()}), 9,
       "PCI(2|0)\\"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Narrow(Text(c.path, c.maxSize)), c.text) << c.defect;
  }
  EXPECT_EQ(DevicePathToShortText(nullptr), nullptr);
}

// 300 nodes of 9 characters ask for 2700, which must stay above the limit for the cut to be seen.
TEST(DevicePathToShortText, TextStopsAtItsLimit) {
  std::vector<Bytes> nodes(300, Node(3, 5, {0x0F, 0x0F}));  // "USB(f,f)\" is 9 characters
  nodes.push_back(End());
  std::u16string t = Text(Path(nodes));
  // The limit counts bytes of two-byte characters and includes the terminating null, hence half of
  // it less one.
  EXPECT_EQ(t.size(), DEVICE_PATH_SHORT_TEXT_MAX_BYTES / 2 - 1);
  EXPECT_EQ(Narrow(t.substr(0, 18)), "USB(f,f)\\USB(f,f)\\");
}

// Calls the converter directly because Text treats null as a failure. The path is built before a
// failure is armed, and each call gets its own.
TEST(DevicePathToShortText, ShortOfMemoryGivesNull) {
  Bytes p = Path({Node(1, 1, {0x00, 0x02}), End()});
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(DevicePathToShortText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(p.data()), p.size()), nullptr);
  host::HostPool::Instance().FailAllocation(2);
  EXPECT_EQ(DevicePathToShortText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(p.data()), p.size()), nullptr);
}

}  // namespace

// Config routing: block conversions, malformed configuration strings, and requests and writes
// that reach the driver owning a store.
#include <cstring>

#include "host/hii/HiiConfigString.h"
#include "host/hii/HiiTestDriver.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "tests/host/hii/HiiTestSupport.h"

namespace hiitest {
namespace {

using namespace host::hii;

// A ConfigHdr of a store no driver owns, with a one-node device path.
std::u16string Header() {
  // The sixteen GUID bytes run from 0x01 to 0x10 without a repeat, so a field written in the wrong
  // byte order changes the header text.
  EFI_GUID Guid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  // The path is a single end node: type 0x7F, subtype 0xFF, then its length 4 with the low byte
  // first. The malformed cases below write the same path as 7fff0400.
  return BuildConfigHeader(Guid, u"Setup", {0x7F, 0xFF, 0x04, 0x00});
}

// Wraps the two block conversions so that tests can work with strings, vectors and indexes. Each
// wrapper passes the protocol a writable copy, since EFI_STRING is not const, and turns the
// returned Progress pointer into an index that still means something once the copy is gone.
class HiiConfigRoutingTest : public HiiFixture {
 protected:
  EFI_STATUS BlockToConfig(const std::u16string &Request, const std::vector<UINT8> &Block,
                           std::u16string &Out, UINTN &ProgressIndex) {
    std::u16string Copy = Request;
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = mRouting->BlockToConfig(mRouting, Copy.data(), Block.data(), Block.size(), &Config, &Progress);
    // SIZE_MAX stands for a Progress that was not set. No test string has that length, so a
    // comparison with an expected index fails instead of passing by chance.
    ProgressIndex = Progress == nullptr ? SIZE_MAX : static_cast<UINTN>(Progress - Copy.data());
    Out = Take(Config);
    return Status;
  }
  // Block.size() goes in as the capacity. Block is changed in place, so a test fills it beforehand
  // with a pattern that shows which bytes were written.
  EFI_STATUS ConfigToBlock(const std::u16string &Response, std::vector<UINT8> &Block, UINTN &ProgressIndex) {
    std::u16string Copy = Response;
    EFI_STRING Progress = nullptr;
    UINTN Size = Block.size();
    EFI_STATUS Status = mRouting->ConfigToBlock(mRouting, Copy.data(), Block.data(), &Size, &Progress);
    ProgressIndex = Progress == nullptr ? SIZE_MAX : static_cast<UINTN>(Progress - Copy.data());
    // Here Size has become the number of bytes needed, and the caller learns it from Block.size().
    // Growing a vector keeps its old bytes, so a test can still see that nothing was written
    // before the refusal.
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Block.resize(Size);
    }
    return Status;
  }
};

TEST_F(HiiConfigRoutingTest, BlockToConfigAndBackKeepTheBytes) {
  std::vector<UINT8> Block = {0x34, 0x12, 0xAA, 0xBB, 0x01, 0x02, 0x03, 0xFF};
  // The three elements cover bytes 0-1, 4-6 and 7. Bytes 2 and 3 (0xAA, 0xBB) are left out on
  // purpose.
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=2&OFFSET=4&WIDTH=3&OFFSET=7&WIDTH=1";
  std::u16string Config;
  UINTN Progress = 0;
  ASSERT_EQ(BlockToConfig(Request, Block, Config, Progress), EFI_SUCCESS);
  // On success Progress stands at the terminator, which is index Request.size().
  EXPECT_EQ(Progress, Request.size());
  // Values are numbers: the last byte of the element first.
  EXPECT_EQ(Config, Header() + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=4&WIDTH=3&VALUE=030201"
                               u"&OFFSET=7&WIDTH=1&VALUE=ff");

  // Starting from zeros shows the gap: bytes 2 and 3 were not in the configuration, so they stay
  // 0x00 while the others return.
  std::vector<UINT8> Back(8, 0x00);
  ASSERT_EQ(ConfigToBlock(Config, Back, Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Config.size());
  EXPECT_EQ(Back, (std::vector<UINT8>{0x34, 0x12, 0x00, 0x00, 0x01, 0x02, 0x03, 0xFF}));
}

TEST_F(HiiConfigRoutingTest, ConfigToBlockReadsShortAndUpperCaseValues) {
  std::vector<UINT8> Block(4, 0xEE);
  UINTN Progress = 0;
  // One digit for a two-byte element is padded with zeros at the high end: a becomes 0x000A and is
  // stored as 0A 00 at offsets 1 and 2. The 0xEE on either side must survive.
  ASSERT_EQ(ConfigToBlock(Header() + u"&OFFSET=1&WIDTH=2&VALUE=a", Block, Progress), EFI_SUCCESS);
  EXPECT_EQ(Block, (std::vector<UINT8>{0xEE, 0x0A, 0x00, 0xEE}));
  // Upper and lower case digits may be mixed in one value. 0xDEADBEEF is stored low byte first as
  // EF BE AD DE.
  ASSERT_EQ(ConfigToBlock(Header() + u"&OFFSET=0&WIDTH=4&VALUE=DEADbeef", Block, Progress), EFI_SUCCESS);
  EXPECT_EQ(Block, (std::vector<UINT8>{0xEF, 0xBE, 0xAD, 0xDE}));
}

TEST_F(HiiConfigRoutingTest, BlocksTooSmallAreReportedWithoutWriting) {
  std::vector<UINT8> Block(4, 0x11);
  UINTN Progress = 0;
  // Numbers in the string are hexadecimal: OFFSET=10 is byte 16, and with WIDTH=2 the block must
  // hold 18 bytes, the 0x12 checked below. The first element would fit by itself, so this also
  // shows that the size is settled before any byte is stored.
  EXPECT_EQ(ConfigToBlock(Header() + u"&OFFSET=0&WIDTH=1&VALUE=22&OFFSET=10&WIDTH=2&VALUE=0000", Block, Progress),
            EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Block.size(), 0x12u);
  EXPECT_EQ(Block[0], 0x11);  // The first element was not written either.

  std::u16string Config;
  std::vector<UINT8> Four(4);
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=1&OFFSET=3&WIDTH=2";
  // The second element needs bytes 3 and 4 of a four-byte block. In this direction a short block
  // is a device error, not EFI_BUFFER_TOO_SMALL, no partial string comes back, and Progress names
  // the element that does not fit.
  EXPECT_EQ(BlockToConfig(Request, Four, Config, Progress), EFI_DEVICE_ERROR);
  EXPECT_EQ(Config, u"");
  EXPECT_EQ(Progress, Request.find(u"&OFFSET=3"));
  // With 64-bit arithmetic, offset plus width wraps round to 1, which would seem to fit in four
  // bytes. The range check must therefore hold without trusting that sum.
  std::u16string Huge = Header() + u"&OFFSET=ffffffffffffffff&WIDTH=2";
  EXPECT_EQ(BlockToConfig(Huge, Four, Config, Progress), EFI_DEVICE_ERROR);
}

TEST_F(HiiConfigRoutingTest, NullArgumentsAreRefused) {
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=1";
  UINT8 Block[1] = {};
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  // The four BlockToConfig calls each null a different argument and keep the other three usable,
  // so each refusal can be traced to one pointer.
  EXPECT_EQ(mRouting->BlockToConfig(mRouting, Request.data(), Block, 1, &Config, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->BlockToConfig(mRouting, nullptr, Block, 1, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->BlockToConfig(mRouting, Request.data(), nullptr, 1, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->BlockToConfig(mRouting, Request.data(), Block, 1, nullptr, &Progress), EFI_INVALID_PARAMETER);
  UINTN Size = 1;
  EXPECT_EQ(mRouting->ConfigToBlock(mRouting, Request.data(), nullptr, &Size, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->ConfigToBlock(mRouting, Request.data(), Block, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->ExtractConfig(mRouting, nullptr, &Progress, &Config), EFI_INVALID_PARAMETER);
  // Nobody owns the store in this request, which would otherwise give EFI_NOT_FOUND. Getting
  // EFI_INVALID_PARAMETER shows that the null result pointer is noticed before an owner is looked
  // for.
  EXPECT_EQ(mRouting->ExtractConfig(mRouting, Request.data(), &Progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->RouteConfig(mRouting, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mRouting->ExportConfig(mRouting, nullptr), EFI_INVALID_PARAMETER);
}

//
// Malformed configuration strings: refused with Progress at the fault (a faulty OFFSET/WIDTH/VALUE
// element at its start, as OVMF reports it).
//
struct MalformedConfig {
  // Becomes part of the test's name, so it has to be unique within the table.
  const char *name;
  // The whole string handed to the routing. Expected positions are indexes into it.
  std::u16string text;
  const char16_t *faultMarker;  // Progress points at the first occurrence of this text...
  int faultOffset;              // ...plus this many characters.
};

// Builds one case per kind of fault, those in the header first and then those in the elements. A
// marker is looked up with find, so it must not occur earlier in the text: the overlong GUID uses
// 11&NAME because a plain 11 could match inside the digits.
std::vector<MalformedConfig> MalformedConfigs() {
  std::u16string H = Header();
  // Cutting the good header after the GUID lets a case damage the name or path while keeping a
  // GUID that parses.
  std::u16string Guid = H.substr(0, 37);  // "GUID=" and 32 digits.
  std::u16string Rest = H.substr(37);      // "&NAME=...&PATH=..."
  // Some cases need their numbers explained. The odd path 7fff040 has seven digits, and offset -1
  // from &OFFSET points at the last one, which has no partner. Path 01040400 is a complete
  // four-byte node with no end node after it. Path 7fff0800 claims eight bytes where four exist.
  // The overlarge offset has seventeen hex digits, one more than 64 bits can hold. VALUE=123 needs
  // more than the one byte its width allows. For the empty string, find gives index 0.
  return {
      {"no-guid", u"NAME=00&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00", u"NAME", 0},
      {"guid-too-short", u"GUID=0102&NAME=&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00", u"&NAME", 0},
      {"guid-too-long", Guid + u"11" + Rest + u"&OFFSET=0&WIDTH=1&VALUE=00", u"11&NAME", 0},
      {"guid-with-non-hex", u"GUID=01020304x50607080910111213141516&NAME=&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00", u"x", 0},
      {"missing-name", Guid + u"&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00", u"&PATH", 0},
      {"name-not-whole-units", Guid + u"&NAME=005&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00", u"005", 0},
      {"missing-path", Guid + u"&NAME=0041&OFFSET=0&WIDTH=1&VALUE=00", u"&OFFSET", 0},
      {"path-odd-digits", Guid + u"&NAME=0041&PATH=7fff040&OFFSET=0&WIDTH=1&VALUE=00", u"&OFFSET", -1},
      {"path-not-a-device-path", Guid + u"&NAME=0041&PATH=01040400&OFFSET=0&WIDTH=1&VALUE=00", u"01040400", 0},
      {"path-node-past-its-end", Guid + u"&NAME=0041&PATH=7fff0800&OFFSET=0&WIDTH=1&VALUE=00", u"7fff0800", 0},
      {"header-run-into-text", H + u"zz&OFFSET=0&WIDTH=1&VALUE=00", u"zz", 0},
      {"offset-without-digits", H + u"&OFFSET=&WIDTH=1&VALUE=00", u"&OFFSET", 0},
      {"offset-too-large", H + u"&OFFSET=10000000000000000&WIDTH=1&VALUE=00", u"&OFFSET", 0},
      {"missing-width", H + u"&OFFSET=0&VALUE=00", u"&OFFSET", 0},
      {"width-zero", H + u"&OFFSET=0&WIDTH=0&VALUE=00", u"&OFFSET", 0},
      {"missing-value", H + u"&OFFSET=0&WIDTH=1", u"&OFFSET", 0},
      {"value-without-digits", H + u"&OFFSET=0&WIDTH=1&VALUE=", u"&OFFSET", 0},
      {"value-wider-than-width", H + u"&OFFSET=0&WIDTH=1&VALUE=123", u"&OFFSET", 0},
      {"value-run-into-text", H + u"&OFFSET=0&WIDTH=2&VALUE=12zz", u"&OFFSET", 0},
      {"unknown-element", H + u"&OFFSET=0&WIDTH=1&VALUE=00&COLOUR=1", u"&COLOUR", 0},
      {"empty-string", u"", u"", 0},
  };
}

// Each entry of the table runs through both tests below, once as a block conversion and once as a
// routed write.
class MalformedConfigTest : public HiiConfigRoutingTest,
                            public ::testing::WithParamInterface<MalformedConfig> {};

TEST_P(MalformedConfigTest, ConfigToBlockStopsAtTheFault) {
  const MalformedConfig &Case = GetParam();
  std::vector<UINT8> Block(4, 0x5A);
  UINTN Progress = 0;
  EXPECT_EQ(ConfigToBlock(Case.text, Block, Progress), EFI_INVALID_PARAMETER);
  // The wrapper's index refers to a copy of the same text, so it can be compared with a position
  // in Case.text. The text is printed on failure because the case name alone does not show it.
  EXPECT_EQ(Progress, Case.text.find(Case.faultMarker) + Case.faultOffset) << Narrow(Case.text);
  // This matters most for the unknown element, where a complete OFFSET/WIDTH/VALUE comes before
  // the fault: even that valid element must not reach the block.
  EXPECT_EQ(Block, std::vector<UINT8>(4, 0x5A));
}

// RouteConfig judges the header first and leaves the elements to the store's owner. Header faults
// therefore give the same positions as ConfigToBlock, while element faults are not reached here.
TEST_P(MalformedConfigTest, RouteConfigStopsAtTheFault) {
  const MalformedConfig &Case = GetParam();
  std::u16string Copy = Case.text;
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = mRouting->RouteConfig(mRouting, Copy.data(), &Progress);
  UINTN HeaderEnd = Header().size();
  // A header counts as sound only when an '&' follows it. Without that test, the case with zz
  // straight after the header would be taken for a good one.
  if (Case.text.compare(0, HeaderEnd, Header()) == 0 && Case.text.size() > HeaderEnd &&
      Case.text[HeaderEnd] == u'&') {
    // The header is sound: the routing looks for its owner, and nobody owns this store.
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    // Progress goes back to the start of the section whose owner is missing, which is the start of
    // the string here.
    EXPECT_EQ(Progress, Copy.data());
    return;
  }
  EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(static_cast<UINTN>(Progress - Copy.data()), Case.text.find(Case.faultMarker) + Case.faultOffset);
}

// Test names may hold only letters, digits and underscores, so the hyphens of the case names are
// replaced.
INSTANTIATE_TEST_SUITE_P(Strings, MalformedConfigTest, ::testing::ValuesIn(MalformedConfigs()),
                         [](const auto &Info) {
                           std::string Name = Info.param.name;
                           for (char &C : Name) {
                             if (C == '-') C = '_';
                           }
                           return Name;
                         });

// A request names places and must not bring values. Progress points at &VALUE itself, since the
// offset and width before it are acceptable, unlike the malformed responses above, where the whole
// element is at fault.
TEST_F(HiiConfigRoutingTest, BlockToConfigRefusesRequestsWithValues) {
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=1&VALUE=00";
  std::u16string Config;
  UINTN Progress = 0;
  std::vector<UINT8> Block(4);
  EXPECT_EQ(BlockToConfig(Request, Block, Config, Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, Request.find(u"&VALUE"));
}

//
// Routing to the driver that owns the store.
//
class HiiRoutingDriverTest : public HiiConfigRoutingTest {
 protected:
  // The base SetUp has to come first because the driver registers with the database it prepares.
  // The buffer then holds 0xA0 plus the index, so a value in an answer tells which bytes it was
  // read from: bytes 2 and 3 read as a3a2.
  void SetUp() override {
    HiiConfigRoutingTest::SetUp();
    ASSERT_EQ(mDriver.Start(), EFI_SUCCESS);
    for (UINTN Index = 0; Index < mDriver.buffer.size(); Index++) {
      mDriver.buffer[Index] = static_cast<UINT8>(0xA0 + Index);
    }
    // Values are kept low byte first and padded to their full width in text: Alpha reads as 0005
    // and Beta as 12345678.
    mDriver.nameValues[u"Alpha"] = {0x05, 0x00};
    mDriver.nameValues[u"Beta"] = {0x78, 0x56, 0x34, 0x12};
  }
  // Runs a request through the routing to the store's owner. The index is computed with no case
  // for null, so the call has to set Progress when it fails too.
  EFI_STATUS Extract(const std::u16string &Request, std::u16string &Results, UINTN &ProgressIndex) {
    std::u16string Copy = Request;
    EFI_STRING Progress = nullptr;
    EFI_STRING Out = nullptr;
    EFI_STATUS Status = mRouting->ExtractConfig(mRouting, Copy.data(), &Progress, &Out);
    ProgressIndex = static_cast<UINTN>(Progress - Copy.data());
    Results = Take(Out);
    return Status;
  }
  // The write counterpart of Extract. It yields only a status and a position, and what was stored
  // is checked on the driver itself.
  EFI_STATUS Route(const std::u16string &Config, UINTN &ProgressIndex) {
    std::u16string Copy = Config;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = mRouting->RouteConfig(mRouting, Copy.data(), &Progress);
    ProgressIndex = static_cast<UINTN>(Progress - Copy.data());
    return Status;
  }
  HiiTestDriver mDriver;
};

TEST_F(HiiRoutingDriverTest, ExtractConfigReachesTheOwnerOfEachStore) {
  std::u16string Buffer = mDriver.BufferConfigHeader();
  std::u16string NameValue = mDriver.NameValueConfigHeader();
  // Each ConfigHdr begins with GUID=, so the '&' between the sections is what joins two requests
  // into one string.
  std::u16string Request = Buffer + u"&OFFSET=2&WIDTH=2&" + NameValue + u"&Beta";
  std::u16string Results;
  UINTN Progress = 0;
  ASSERT_EQ(Extract(Request, Results, Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Request.size());
  // The buffer store's answer carries the default stores of the question it covers.
  EXPECT_EQ(Results, Buffer + u"&OFFSET=2&WIDTH=2&VALUE=a3a2&" + Buffer + u"&ALTCFG=0000&OFFSET=0002&WIDTH=0002&VALUE=0005&" +
                         Buffer + u"&ALTCFG=0001&OFFSET=0002&WIDTH=0002&VALUE=0005&" + NameValue + u"&Beta=12345678");
  // The routing splits the string: the driver is called once per section and does not see the '&'
  // that joined them.
  ASSERT_EQ(mDriver.extractRequests.size(), 2u);
  EXPECT_EQ(mDriver.extractRequests[0], Buffer + u"&OFFSET=2&WIDTH=2");
  EXPECT_EQ(mDriver.extractRequests[1], NameValue + u"&Beta");

  // A bare ConfigHdr asks for every question of the store.
  ASSERT_EQ(Extract(Buffer, Results, Progress), EFI_SUCCESS);
  // The routing fills in the elements before the driver is called. The questions cover bytes 0, 1,
  // 2-3 and 8-15, so bytes 4-7 do not appear.
  std::u16string Elements = u"&OFFSET=0000&WIDTH=0001&OFFSET=0001&WIDTH=0001&OFFSET=0002&WIDTH=0002&OFFSET=0008&WIDTH=0008";
  EXPECT_EQ(mDriver.extractRequests.back(), Buffer + Elements);
  // The header begins with GUID= and has no '&' before it, so the first &GUID= marks the first
  // default section and the cut leaves just the current values. Bytes 8-15 hold a8 to af and
  // therefore read backwards as one number.
  EXPECT_EQ(Results.substr(0, Results.find(u"&GUID=")),
            Buffer + u"&OFFSET=0000&WIDTH=0001&VALUE=a0&OFFSET=0001&WIDTH=0001&VALUE=a1&OFFSET=0002&WIDTH=0002&VALUE=a3a2"
                     u"&OFFSET=0008&WIDTH=0008&VALUE=afaeadacabaaa9a8");
  EXPECT_NE(Results.find(Buffer + u"&ALTCFG=0000&"), std::u16string::npos);
  EXPECT_NE(Results.find(Buffer + u"&ALTCFG=0001&"), std::u16string::npos);
}

TEST_F(HiiRoutingDriverTest, RouteConfigWritesThroughTheOwner) {
  std::u16string Buffer = mDriver.BufferConfigHeader();
  std::u16string NameValue = mDriver.NameValueConfigHeader();
  // VALUE=1234 puts 0x34 in byte 0 and 0x12 in byte 1. Byte 2 must keep its 0xA2, since the
  // element ends before it.
  std::u16string Config = Buffer + u"&OFFSET=0&WIDTH=2&VALUE=1234&" + NameValue + u"&Alpha=0007";
  UINTN Progress = 0;
  ASSERT_EQ(Route(Config, Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Config.size());
  EXPECT_EQ(mDriver.buffer[0], 0x34);
  EXPECT_EQ(mDriver.buffer[1], 0x12);
  EXPECT_EQ(mDriver.buffer[2], 0xA2);
  EXPECT_EQ(mDriver.nameValues[u"Alpha"], (std::vector<UINT8>{0x07, 0x00}));
  ASSERT_EQ(mDriver.routeRequests.size(), 2u);

  // A fault the driver finds is reported at its place in the whole string.
  std::u16string Bad = Buffer + u"&OFFSET=0&WIDTH=1&VALUE=01&" + NameValue + u"&Gamma=01";
  EXPECT_EQ(Route(Bad, Progress), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, Bad.find(u"&Gamma"));
  EXPECT_EQ(mDriver.buffer[0], 0x01);  // The section before it was written.
}

TEST_F(HiiRoutingDriverTest, NameValueStoresAreFoundByGuidWhateverTheirName) {
  // A browser names a name/value store after the value it wants and may end with '&'.
  std::u16string Header = BuildConfigHeader(HiiTestDriver::kNameValueGuid, u"Alpha", mDriver.DevicePath());
  UINTN Progress = 0;
  std::u16string Write = Header + u"&Alpha=00AB&";
  ASSERT_EQ(Route(Write, Progress), EFI_SUCCESS);
  // The trailing '&' counts as consumed, so Progress reaches the very end.
  EXPECT_EQ(Progress, Write.size());
  EXPECT_EQ(mDriver.nameValues[u"Alpha"], (std::vector<UINT8>{0xAB, 0x00}));
  std::u16string Results;
  ASSERT_EQ(Extract(Header + u"&Alpha", Results, Progress), EFI_SUCCESS);
  // The answer repeats the caller's header, not the store's own, and gives the digits in lower
  // case although AB was written.
  EXPECT_EQ(Results, Header + u"&Alpha=00ab");
}

TEST_F(HiiRoutingDriverTest, StoresNobodyOwnsAreNotFound) {
  std::u16string Buffer = mDriver.BufferConfigHeader();
  // The first section has an owner and the second has none. The whole request fails without
  // partial results, and Progress stands at the header of the second section.
  std::u16string Request = Buffer + u"&OFFSET=0&WIDTH=1&" + Header() + u"&OFFSET=0&WIDTH=1";
  std::u16string Results;
  UINTN Progress = 0;
  EXPECT_EQ(Extract(Request, Results, Progress), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, Request.find(Header()));
  EXPECT_EQ(Results, u"");
  EXPECT_EQ(Route(Header() + u"&OFFSET=0&WIDTH=1&VALUE=00", Progress), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, 0u);

  // The right store name under another driver's device path is not this driver's.
  HiiTestDriver Other(7);
  ASSERT_EQ(Other.Start(), EFI_SUCCESS);
  std::u16string OtherBuffer = Other.BufferConfigHeader();
  ASSERT_EQ(Extract(OtherBuffer + u"&OFFSET=0&WIDTH=1", Results, Progress), EFI_SUCCESS);
  EXPECT_EQ(Other.extractRequests.size(), 1u);
  EXPECT_EQ(mDriver.extractRequests.size(), 1u);  // Only the first, refused, request above.
  // This driver's buffer was not filled by SetUp, so its first byte is 00 where mDriver would have
  // answered a0. The value confirms who replied.
  EXPECT_EQ(Results.substr(0, Results.find(u"&GUID=")), OtherBuffer + u"&OFFSET=0&WIDTH=1&VALUE=00");
}

TEST_F(HiiRoutingDriverTest, ExportConfigGathersEveryStore) {
  EFI_STRING Results = nullptr;
  ASSERT_EQ(mRouting->ExportConfig(mRouting, &Results), EFI_SUCCESS);
  std::u16string All = Take(Results);
  // The buffer store as a header-only request gives it: its questions, then its default stores.
  EXPECT_NE(All.find(mDriver.BufferConfigHeader() + u"&OFFSET=0000&WIDTH=0001&VALUE=a0&OFFSET=0001&WIDTH=0001&VALUE=a1"),
            std::u16string::npos);
  EXPECT_NE(All.find(mDriver.BufferConfigHeader() + u"&ALTCFG=0000&"), std::u16string::npos);
  // With no names requested, the name/value store lists all its pairs in one section.
  EXPECT_NE(All.find(mDriver.NameValueConfigHeader() + u"&Alpha=0005&Beta=12345678"), std::u16string::npos);
  // Stopping the driver takes away the only stores. An export with nothing to gather is
  // EFI_NOT_FOUND with a null result, not an empty string.
  mDriver.Stop();
  EXPECT_EQ(mRouting->ExportConfig(mRouting, &Results), EFI_NOT_FOUND);
  EXPECT_EQ(Results, nullptr);
}

TEST_F(HiiRoutingDriverTest, ConfigAccessOfTheFormsetOwnerRecordsCallbacks) {
  // The way a browser reaches a callback: the package list's driver handle, then its protocol.
  EFI_HANDLE Owner = nullptr;
  ASSERT_EQ(mDb->GetPackageListHandle(mDb, mDriver.HiiHandle(), &Owner), EFI_SUCCESS);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Owner, &gEfiHiiConfigAccessProtocolGuid, &Interface), EFI_SUCCESS);
  auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);

  // The callback works on the caller's value in place, so the 2 stored here is what the caller
  // finds after the call.
  mDriver.onCallback = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE *Value) {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      Value->u8 = 2;  // The driver corrects the value.
    }
  };
  mDriver.actionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  EFI_IFR_TYPE_VALUE Value{};
  Value.u8 = 1;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGING, HiiTestDriver::kOneOfQuestion,
                             EFI_IFR_TYPE_NUM_SIZE_8, &Value, &Request),
            EFI_SUCCESS);
  EXPECT_EQ(Value.u8, 2);
  EXPECT_EQ(Request, static_cast<EFI_BROWSER_ACTION_REQUEST>(EFI_BROWSER_ACTION_REQUEST_FORM_APPLY));
  // A refused callback is still recorded, which is why two entries are expected below.
  mDriver.callbackStatus = EFI_ACCESS_DENIED;
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_CHANGED, HiiTestDriver::kCheckBoxQuestion,
                             EFI_IFR_TYPE_BOOLEAN, &Value, &Request),
            EFI_ACCESS_DENIED);
  ASSERT_EQ(mDriver.callbacks.size(), 2u);
  EXPECT_EQ(mDriver.callbacks[0].action, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_CHANGING));
  EXPECT_EQ(mDriver.callbacks[0].questionId, HiiTestDriver::kOneOfQuestion);
  EXPECT_EQ(mDriver.callbacks[0].type, EFI_IFR_TYPE_NUM_SIZE_8);
  // The caller's variable holds 2 by now. The record still shows 1, so it was taken before
  // onCallback ran.
  EXPECT_EQ(mDriver.callbacks[0].value.u8, 1);  // As the browser sent it.
  EXPECT_EQ(mDriver.callbacks[1].questionId, HiiTestDriver::kCheckBoxQuestion);
}

TEST_F(HiiConfigRoutingTest, GetAltConfigPicksTheCurrentOrADefaultConfiguration) {
  std::u16string H = Header();
  // Three sections for one store: the current values (01), default 0000 (02) and default 0001
  // (03). The distinct values show which section was picked.
  std::u16string All = H + u"&OFFSET=0&WIDTH=1&VALUE=01&" + H + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=02&" + H +
                       u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=03";
  // Must equal the GUID in Header(), because sections are matched against it.
  EFI_GUID Guid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  UINT16 Manufacturing = 1;
  UINT16 Missing = 5;
  EFI_STRING Out = nullptr;
  // The null device path places no condition on the match. The returned section has lost its
  // ALTCFG element, which makes it an ordinary configuration string.
  ASSERT_EQ(mRouting->GetAltConfig(mRouting, All.data(), &Guid, const_cast<CHAR16 *>(u"Setup"), nullptr,
                                   &Manufacturing, &Out),
            EFI_SUCCESS);
  std::u16string Alt = Take(Out);
  EXPECT_EQ(Alt, H + u"&OFFSET=0&WIDTH=1&VALUE=03");
  // Without an alternative id the current section is chosen, and a null name matches any name.
  ASSERT_EQ(mRouting->GetAltConfig(mRouting, All.data(), &Guid, nullptr, nullptr, nullptr, &Out), EFI_SUCCESS);
  EXPECT_EQ(Take(Out), H + u"&OFFSET=0&WIDTH=1&VALUE=01");
  // An id that is not in the string is an error; neither the current values nor another default
  // takes its place.
  EXPECT_EQ(mRouting->GetAltConfig(mRouting, All.data(), &Guid, nullptr, nullptr, &Missing, &Out), EFI_NOT_FOUND);
  EXPECT_EQ(mRouting->GetAltConfig(mRouting, All.data(), &Guid, const_cast<CHAR16 *>(u"Other"), nullptr,
                                   &Manufacturing, &Out),
            EFI_NOT_FOUND);

  // The picked configuration feeds ConfigToBlock as it is.
  std::vector<UINT8> Block(1);
  UINTN Progress = 0;
  ASSERT_EQ(ConfigToBlock(Alt, Block, Progress), EFI_SUCCESS);
  EXPECT_EQ(Block[0], 0x03);
}

}  // namespace
}  // namespace hiitest

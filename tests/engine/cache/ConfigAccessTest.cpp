// Variable stores reached through HII config routing, over the emulated board's HII database and
// drivers that own a buffer store and a name/value store: the request strings, the responses
// (short, refused, of another store), the callback context around each call, action questions'
// configuration strings, the value codec, and a whole cache saved and read back after a reboot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/ConfigString.h"
#include "engine/cache/VariableCache.h"
#include "engine/session/CallbackContext.h"
#include "host/core/HostCore.h"
#include "host/drivers/VarstoreDriver.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/StringLib.h"
#include "tests/engine/cache/CacheTestSupport.h"

namespace {

using namespace cachetest;
using host::drivers::VarstoreDriver;
using host::drivers::VarstoreDriverOptions;

constexpr UINT32 kBufferIndex = 31;
constexpr UINT32 kAlphaIndex = 32;
constexpr UINT32 kLabelIndex = 33;

std::u16string Take(CHAR16 *&Text) {
  std::u16string Copy = Text != nullptr ? std::u16string(Text) : std::u16string();
  FreePoolAndClear(&Text);
  return Copy;
}

std::u16string Upper(std::u16string Text) {
  for (char16_t &C : Text) {
    if (C >= u'a' && C <= u'f') C = static_cast<char16_t>(C - u'a' + u'A');
  }
  return Text;
}

VarstoreDriverOptions DriverOptions(UINT16 BufferSize = 16) {
  VarstoreDriverOptions Options;
  Options.bufferSize = BufferSize;
  Options.names = {{u"Alpha", 2}, {u"Label", 12}};
  return Options;
}

class ConfigAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { StartBoard(DriverOptions()); }
  void TearDown() override { mDriver.reset(); }

  void StartBoard(VarstoreDriverOptions Options) {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    mDriver = std::make_unique<VarstoreDriver>(std::move(Options));
    ASSERT_EQ(mDriver->Start(), EFI_SUCCESS);
    InstallRecords();
  }

  // Records 0-30 plain NVRAM variables; then the driver's buffer store and two name/value values.
  void InstallRecords() {
    mRecords = PlainRecords(34);
    UINT64 Handle = reinterpret_cast<UINTN>(mDriver->HiiHandle());
    const VarstoreDriverOptions &Options = mDriver->Options();
    std::u16string BufferName(Options.bufferName.begin(), Options.bufferName.end());
    mRecords[kBufferIndex] = Record(BufferName, Options.bufferGuid, 0, Options.bufferSize);
    mRecords[kAlphaIndex] = Record(u"Alpha", Options.nameValueGuid, VARIABLE_FLAG_NAME_VALUE, 2);
    mRecords[kLabelIndex] = Record(u"Label", Options.nameValueGuid, VARIABLE_FLAG_NAME_VALUE, 12);
    for (UINT32 Index : {kBufferIndex, kAlphaIndex, kLabelIndex}) mRecords[Index].HiiHandle = Handle;
    InstallVariableTable(mRecords);
  }

  VARIABLE_INFO *Buffer() { return GetVariableRecord(kBufferIndex); }

  // Reads the buffer store and returns its bytes, or the failure status as a one-byte vector.
  Bytes ReadBuffer(UINTN Width, EFI_STATUS *Status) {
    VOID *Data = nullptr;
    *Status = ReadVarstoreThroughConfigRouting(Buffer(), &Data, 0, Width);
    if (EFI_ERROR(*Status)) {
      EXPECT_EQ(Data, nullptr);
      return {};
    }
    Bytes Out(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Width);
    FreePoolAndClear(&Data);
    return Out;
  }

  std::unique_ptr<VarstoreDriver> mDriver;
  std::vector<VARIABLE_INFO> mRecords;
};

TEST_F(ConfigAccessTest, ConfigHeaderNamesGuidNameAndTheDriversPath) {
  CHAR16 *Header = nullptr;
  UINTN Length = 0;
  ASSERT_EQ(BuildConfigHeader(Buffer(), &Header, &Length), EFI_SUCCESS);
  EXPECT_GE(Length, (StrLen(Header) + 1) * sizeof(CHAR16));
  std::u16string Text = Take(Header);
  EXPECT_EQ(Text, mDriver->BufferConfigHeader());
  // The GUID's bytes in memory order and the name's units, all lower case.
  EXPECT_EQ(Text.substr(0, 37), u"GUID=527e1b3c648a0d4f9e215b70c418a36f");
  EXPECT_NE(Text.find(u"&NAME=0044007200690076006500720044006100740061&PATH="), std::u16string::npos);
  std::u16string Digits = Text;
  for (const char16_t *Label : {u"GUID=", u"&NAME=", u"&PATH="}) Digits.erase(Digits.find(Label), std::u16string(Label).size());
  EXPECT_EQ(Digits.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);

  ASSERT_EQ(AppendOffsetWidth(&Header, &Length, 0x1A, 0x100), EFI_SUCCESS);
  EXPECT_EQ(Take(Header), u"&OFFSET=1a&WIDTH=100");

  // A store of no installed package has no driver.
  VARIABLE_INFO Orphan = *Buffer();
  Orphan.HiiHandle = 0x1234;
  EXPECT_TRUE(EFI_ERROR(BuildConfigHeader(&Orphan, &Header, &Length)));
  EXPECT_EQ(Header, nullptr);
  EXPECT_EQ(BuildConfigHeader(nullptr, &Header, &Length), EFI_INVALID_PARAMETER);
}

TEST_F(ConfigAccessTest, BufferStoreIsReadAndWrittenThroughTheRouting) {
  for (UINTN i = 0; i < 16; i++) mDriver->buffer[i] = static_cast<UINT8>(0x10 + i);
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(LoadVariableData(kBufferIndex, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Bytes(Data, Data + Size), mDriver->buffer);
  FreePoolAndClear(&Data);
  ASSERT_EQ(mDriver->extractRequests.size(), 1u);
  EXPECT_EQ(mDriver->extractRequests[0], mDriver->BufferConfigHeader() + u"&OFFSET=0&WIDTH=10");

  Bytes New(16);
  for (UINTN i = 0; i < 16; i++) New[i] = static_cast<UINT8>(0xA0 + i);
  ASSERT_EQ(WriteVarstoreThroughConfigRouting(Buffer(), New.data(), New.size()), EFI_SUCCESS);
  ASSERT_EQ(mDriver->routeRequests.size(), 1u);
  // The value as a number: the last byte first, upper-case digits.
  EXPECT_EQ(mDriver->routeRequests[0], mDriver->BufferConfigHeader() +
                                           u"&OFFSET=0&WIDTH=10&VALUE=AFAEADACABAAA9A8A7A6A5A4A3A2A1A0");
  EXPECT_EQ(mDriver->buffer, New);
}

TEST(ConfigAccessSmallStore, TwoBytesAreWrittenMostSignificantFirst) {
  ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  VarstoreDriver Driver(DriverOptions(2));
  ASSERT_EQ(Driver.Start(), EFI_SUCCESS);
  VARIABLE_INFO Store = Record(u"DriverData", Driver.Options().bufferGuid, 0, 2);
  Store.HiiHandle = reinterpret_cast<UINTN>(Driver.HiiHandle());
  const UINT8 Value[2] = {0x34, 0x12};
  ASSERT_EQ(WriteVarstoreThroughConfigRouting(&Store, Value, 2), EFI_SUCCESS);
  ASSERT_EQ(Driver.routeRequests.size(), 1u);
  EXPECT_EQ(Driver.routeRequests[0].substr(Driver.routeRequests[0].size() - 11), u"&VALUE=1234");
  EXPECT_EQ(Driver.buffer, Bytes({0x34, 0x12}));
}

struct ReplyCase {
  const char *name;
  std::u16string reply;  // "$" stands for the request's ConfigHdr.
  EFI_STATUS status;
  Bytes value;           // On success: the first bytes of the 16-byte value (the rest zero).
};

// What a driver or the routing answers decides what the engine takes.
TEST_F(ConfigAccessTest, ResponsesAreCheckedAgainstTheRequest) {
  std::u16string Header = mDriver->BufferConfigHeader();
  std::u16string OtherGuid = Header;
  OtherGuid[5] = u'0';
  std::u16string OtherName = Header;
  OtherName.replace(OtherName.find(u"&NAME=") + 6, 4, u"0045");
  std::u16string OtherPath = Header;
  OtherPath[OtherPath.size() - 9] = OtherPath[OtherPath.size() - 9] == u'0' ? u'1' : u'0';
  const ReplyCase cases[] = {
      {"SingleDigit", u"$&OFFSET=0&WIDTH=10&VALUE=a", EFI_SUCCESS, {10}},
      {"UpperCaseHeaderAndDigits", Upper(Header) + u"&OFFSET=0&WIDTH=10&VALUE=BEEF", EFI_SUCCESS, {0xEF, 0xBE}},
      {"ShortReplyIsZeroFilled", u"$&OFFSET=0&WIDTH=3&VALUE=030201", EFI_SUCCESS, {1, 2, 3}},
      {"AltCfgAfterTheValue", u"$&OFFSET=0&WIDTH=10&VALUE=0102&" + Header + u"&ALTCFG=0000&OFFSET=0&WIDTH=10&VALUE=ff",
       EFI_SUCCESS, {2, 1}},
      {"NoPath", u"GUID=00&NAME=00&OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
      {"NoValue", u"$&OFFSET=0&WIDTH=10", EFI_NOT_FOUND, {}},
      {"NotAConfigString", u"OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
      {"AnotherGuid", OtherGuid + u"&OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
      {"AnotherName", OtherName + u"&OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
      {"AnotherPath", OtherPath + u"&OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
      {"LongerPath", Header + u"00&OFFSET=0&WIDTH=10&VALUE=01", EFI_NOT_FOUND, {}},
  };
  for (const ReplyCase &c : cases) {
    std::u16string Reply = c.reply;
    if (!Reply.empty() && Reply[0] == u'$') Reply.replace(0, 1, Header);
    mDriver->replyText = Reply;
    EFI_STATUS Status = EFI_SUCCESS;
    Bytes Value = ReadBuffer(16, &Status);
    EXPECT_EQ(Status, c.status) << c.name;
    if (c.status == EFI_SUCCESS) {
      Bytes Expected = c.value;
      Expected.resize(16, 0);
      EXPECT_EQ(Value, Expected) << c.name;
    }
  }
}

TEST_F(ConfigAccessTest, ShortRepliesAndRefusals) {
  for (UINTN i = 0; i < 16; i++) mDriver->buffer[i] = static_cast<UINT8>(i + 1);
  // A driver that holds fewer bytes answers them; the rest of the record reads as zeros.
  mDriver->replyBytes = 4;
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(LoadVariableData(kBufferIndex, &Size));
  ASSERT_NE(Data, nullptr);
  ASSERT_EQ(Size, 16u);
  EXPECT_EQ(Bytes(Data, Data + Size), Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  FreePoolAndClear(&Data);

  // A refusal: nothing is read, and the status comes back.
  mDriver->replyBytes.reset();
  mDriver->extractStatus = EFI_ACCESS_DENIED;
  EFI_STATUS Status = EFI_SUCCESS;
  ReadBuffer(16, &Status);
  EXPECT_EQ(Status, EFI_ACCESS_DENIED);
  Size = 7;
  EXPECT_EQ(LoadVariableData(kBufferIndex, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  mDriver->routeStatus = EFI_DEVICE_ERROR;
  Bytes New(16, 0x77);
  EXPECT_EQ(WriteVarstoreThroughConfigRouting(Buffer(), New.data(), New.size()), EFI_DEVICE_ERROR);
  EXPECT_NE(mDriver->buffer, New);
  // The save reports it and leaves the cache as it was.
  EXPECT_EQ(SaveVariableData(kBufferIndex, New.data(), New.size()), EFI_DEVICE_ERROR);
}

TEST_F(ConfigAccessTest, NetworkDriversStoreIsNeverWritten) {
  VARIABLE_INFO Undi = *Buffer();
  Undi = Record(u"UndiNVData", EFI_GUID UNDI_NV_DATA_GUID, 0, 4);
  Undi.HiiHandle = Buffer()->HiiHandle;
  UINT8 Value[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteVarstoreThroughConfigRouting(&Undi, Value, 4), EFI_WRITE_PROTECTED);
  EXPECT_TRUE(mDriver->routeRequests.empty());
}

TEST_F(ConfigAccessTest, NameValueStoreIsReadFromItsDriverAndWrittenThroughTheRouting) {
  mDriver->values[u"Alpha"] = {0x34, 0x12};
  UINTN Size = 0;
  UINT8 *Data = static_cast<UINT8 *>(LoadVariableData(kAlphaIndex, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Bytes(Data, Data + Size), Bytes({0x34, 0x12}));
  FreePoolAndClear(&Data);
  ASSERT_EQ(mDriver->extractRequests.size(), 1u);
  EXPECT_EQ(mDriver->extractRequests[0], mDriver->NameValueConfigHeader(u"Alpha") + u"&Alpha");

  // A value wider than 8 bytes is a string: "Hi!" has an odd number of characters.
  Bytes Label = {'H', 0, 'i', 0, '!', 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(SaveVariableData(kLabelIndex, Label.data(), Label.size()), EFI_SUCCESS);
  ASSERT_EQ(mDriver->routeRequests.size(), 1u);
  EXPECT_EQ(mDriver->routeRequests[0], mDriver->NameValueConfigHeader(u"Label") + u"&Label=004800690021&");
  EXPECT_EQ(mDriver->values[u"Label"], Label);
  // The save read it back through the driver into the cache's entry.
  ASSERT_NE(gVariableCache, nullptr);
  EXPECT_EQ(CacheBytes(kLabelIndex), Label);

  UINT16 Alpha = 0xBEEF;
  ASSERT_EQ(SaveVariableData(kAlphaIndex, &Alpha, 2), EFI_SUCCESS);
  EXPECT_EQ(mDriver->routeRequests.back(), mDriver->NameValueConfigHeader(u"Alpha") + u"&Alpha=BEEF&");
  EXPECT_EQ(mDriver->values[u"Alpha"], Bytes({0xEF, 0xBE}));

  // A value the driver does not answer is not found.
  mDriver->replyText = mDriver->NameValueConfigHeader(u"Alpha") + u"&Alphabet=01";
  VOID *Missing = nullptr;
  EXPECT_EQ(ReadVarstoreThroughConfigRouting(GetVariableRecord(kAlphaIndex), &Missing, 0, 2), EFI_NOT_FOUND);
  EXPECT_EQ(Missing, nullptr);
}

TEST_F(ConfigAccessTest, EveryDriverCallRunsWithTheStoresContext) {
  std::vector<std::tuple<EFI_HII_HANDLE, UINTN, UINT8>> Seen;
  mDriver->onCall = [&] { Seen.emplace_back(gCallbackContextHandle, gCallbackContextDepth, gDriverCallActive); };
  EFI_STATUS Status = EFI_SUCCESS;
  ReadBuffer(16, &Status);
  ASSERT_EQ(Status, EFI_SUCCESS);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(std::get<0>(Seen[0]), mDriver->HiiHandle());
  EXPECT_EQ(std::get<1>(Seen[0]), 1u);
  EXPECT_EQ(std::get<2>(Seen[0]), 1);
  EXPECT_EQ(gCallbackContextHandle, nullptr);
  EXPECT_EQ(gCallbackContextDepth, 0u);
  EXPECT_EQ(gDriverCallActive, 0);

  // An outer call's flag stays set; an outer context is current again afterwards.
  gDriverCallActive = 1;
  EFI_HII_HANDLE Outer = reinterpret_cast<EFI_HII_HANDLE>(0x5000);
  ASSERT_EQ(PushCallbackContext(Outer, 7), EFI_SUCCESS);
  UINT16 Alpha = 1;
  ASSERT_EQ(WriteVarstoreThroughConfigRouting(GetVariableRecord(kAlphaIndex), &Alpha, 2), EFI_SUCCESS);
  ReadBuffer(16, &Status);
  EXPECT_EQ(std::get<1>(Seen.back()), 2u);
  EXPECT_EQ(gDriverCallActive, 1);
  EXPECT_EQ(gCallbackContextHandle, Outer);
  EXPECT_EQ(gCallbackContextValue, 7u);
  PopCallbackContext();
}

TEST(CallbackContext, StackHoldsTenEntries) {
  // A push with a null handle on an empty stack does nothing.
  EXPECT_EQ(PushCallbackContext(nullptr, 3), EFI_SUCCESS);
  EXPECT_EQ(gCallbackContextDepth, 0u);
  EXPECT_EQ(gCallbackContextHandle, nullptr);
  for (UINTN i = 1; i <= CALLBACK_CONTEXT_DEPTH; i++) {
    ASSERT_EQ(PushCallbackContext(reinterpret_cast<EFI_HII_HANDLE>(i), static_cast<UINT32>(i)), EFI_SUCCESS);
  }
  // The eleventh is refused and the tenth stays current.
  EXPECT_EQ(PushCallbackContext(reinterpret_cast<EFI_HII_HANDLE>(11), 11), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gCallbackContextDepth, 10u);
  EXPECT_EQ(gCallbackContextValue, 10u);
  PopCallbackContext();
  EXPECT_EQ(gCallbackContextHandle, reinterpret_cast<EFI_HII_HANDLE>(9));
  EXPECT_EQ(PushCallbackContext(nullptr, 0), EFI_SUCCESS);  // A null handle pops.
  EXPECT_EQ(gCallbackContextValue, 8u);
  for (int i = 0; i < 20; i++) PopCallbackContext();
  EXPECT_EQ(gCallbackContextDepth, 0u);
  EXPECT_EQ(gCallbackContextHandle, nullptr);
  EXPECT_EQ(gCallbackContextValue, 0u);
}

TEST_F(ConfigAccessTest, ActionQuestionRoutesItsConfigurationString) {
  mDriver.reset();
  VarstoreDriverOptions Options = DriverOptions();
  Options.strings = {u"", u""};
  StartBoard(Options);
  SetNv(u"PlatformLang", gEfiGlobalVariableGuid, {'e', 'n', '-', 'U', 'S', 0});
  // The string the action names: its store's first byte set to 0x7F.
  std::u16string Config = mDriver->BufferConfigHeader() + u"&OFFSET=0&WIDTH=1&VALUE=7F";
  EFI_HII_STRING_PROTOCOL *Strings = host::HiiString();
  ASSERT_EQ(Strings->SetString(Strings, mDriver->HiiHandle(), VarstoreDriver::StringId(0), "en-US", Config.data(), nullptr),
            EFI_SUCCESS);

  UINT8 Action[15] = {EFI_IFR_ACTION_OP, 15};
  EFI_STRING_ID Id = VarstoreDriver::StringId(0);
  std::memcpy(Action + 13, &Id, 2);
  CONTROL_INFO Control = {};
  Control.HiiHandle = reinterpret_cast<UINTN>(mDriver->HiiHandle());
  Control.Opcode = Action;
  ASSERT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  ASSERT_EQ(mDriver->routeRequests.size(), 1u);
  EXPECT_EQ(mDriver->routeRequests[0], Config);
  EXPECT_EQ(mDriver->buffer[0], 0x7F);

  // Nothing to route: an empty string, id 0 or 0xFFFF, the short ACTION form, another opcode.
  Id = VarstoreDriver::StringId(1);
  std::memcpy(Action + 13, &Id, 2);
  EXPECT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  for (UINT16 None : {0, 0xFFFF}) {
    std::memcpy(Action + 13, &None, 2);
    EXPECT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  }
  Action[1] = 13;
  EXPECT_EQ(RouteActionConfig(&Control), EFI_SUCCESS);
  EXPECT_EQ(mDriver->routeRequests.size(), 1u);
  Control.Opcode = nullptr;
  EXPECT_EQ(RouteActionConfig(&Control), EFI_UNSUPPORTED);
  EXPECT_EQ(RouteActionConfig(nullptr), EFI_UNSUPPORTED);

  // The driver's refusal comes back.
  Action[1] = 15;
  Id = VarstoreDriver::StringId(0);
  std::memcpy(Action + 13, &Id, 2);
  Control.Opcode = Action;
  mDriver->routeStatus = EFI_ACCESS_DENIED;
  EXPECT_EQ(RouteActionConfig(&Control), EFI_ACCESS_DENIED);
}

// The value codec round trip: numbers at every width, strings of odd and even lengths.
TEST(ConfigValueCodec, RoundTripsEveryWidthAndString) {
  for (UINTN Width = 1; Width <= 16; Width++) {
    Bytes Value(Width);
    for (UINTN i = 0; i < Width; i++) Value[i] = static_cast<UINT8>(0x9F - 7 * i);
    CHAR16 *Text = nullptr;
    UINTN Size = 0;
    ASSERT_EQ(AppendConfigNumber(&Text, &Size, Value.data(), Width), EFI_SUCCESS);
    ASSERT_EQ(StrLen(Text), 2 * Width);
    UINT8 *Decoded = nullptr;
    UINTN DecodedSize = 0;
    ASSERT_EQ(DecodeConfigNumber(Text, StrLen(Text), Width, &Decoded, &DecodedSize), EFI_SUCCESS);
    EXPECT_EQ(Bytes(Decoded, Decoded + DecodedSize), Value) << Width;
    FreePoolAndClear(&Decoded);
    FreePoolAndClear(&Text);
  }
  for (const std::u16string Word : {u"A", u"abc", u"Hello", u"Seven!!", u"\u00e9t\u00e9", u"even"}) {
    UINTN Width = 2 * Word.size() + 6;
    Bytes Value(Width, 0);
    std::memcpy(Value.data(), Word.data(), 2 * Word.size());
    CHAR16 *Text = nullptr;
    UINTN Size = 0;
    ASSERT_EQ(AppendConfigStringValue(&Text, &Size, Value.data(), Width), EFI_SUCCESS);
    EXPECT_EQ(StrLen(Text), 4 * Word.size());
    UINT8 *Decoded = nullptr;
    UINTN DecodedSize = 0;
    ASSERT_EQ(DecodeConfigString(Text, StrLen(Text), Width, &Decoded, &DecodedSize), EFI_SUCCESS);
    EXPECT_EQ(Bytes(Decoded, Decoded + DecodedSize), Value);
    FreePoolAndClear(&Decoded);
    FreePoolAndClear(&Text);
  }
  // Digits of either case; a non-digit is refused; the last digit is byte 0's low nibble.
  UINT8 *Decoded = nullptr;
  UINTN DecodedSize = 0;
  ASSERT_EQ(DecodeConfigNumber(u"aBc", 3, 1, &Decoded, &DecodedSize), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Decoded, Decoded + DecodedSize), Bytes({0xBC, 0x0A}));
  FreePoolAndClear(&Decoded);
  EXPECT_EQ(DecodeConfigNumber(u"1g", 2, 1, &Decoded, &DecodedSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Decoded, nullptr);
  // A trailing group of fewer than 4 digits is no code unit.
  ASSERT_EQ(DecodeConfigString(u"0041004", 7, 0, &Decoded, &DecodedSize), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Decoded, Decoded + DecodedSize), Bytes({0x41, 0}));
  FreePoolAndClear(&Decoded);
}

TEST(ConfigResponse, ElementsMustFollowEachOther) {
  EXPECT_EQ(ValidateConfigResponse(u"GUID=1&NAME=2&PATH=3&OFFSET=0&WIDTH=1&VALUE=0", FALSE), EFI_SUCCESS);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=1&NAME=2&PATH=3&A=0", TRUE), EFI_SUCCESS);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=1&NAME=2&PATH=3&A=0", FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=1&PATH=3&NAME=2&OFFSET=0&WIDTH=1&VALUE=0", FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(u"GUID=1&NAME=2&OFFSET=0&WIDTH=1&VALUE=0", FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(u" GUID=1&NAME=2&PATH=3", TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(ValidateConfigResponse(nullptr, TRUE), EFI_INVALID_PARAMETER);
}

//
// The whole path over a board that reboots: a cache loaded from NVRAM and from a driver through
// config routing, changed, saved, and read back from the store file after a reboot.
//
class RebootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPath = ::testing::TempDir() + "engine-cache-reboot-" + std::to_string(getpid()) + ".nvram";
    std::remove(mPath.c_str());
  }
  void TearDown() override {
    mDriver.reset();
    std::remove(mPath.c_str());
  }

  void Boot() {
    mDriver.reset();
    host::CoreOptions Options;
    Options.nvramPath = mPath.c_str();
    host::BootCore(Options);
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    VarstoreDriverOptions DriverSettings = DriverOptions();
    DriverSettings.persist = true;
    mDriver = std::make_unique<VarstoreDriver>(DriverSettings);
    ASSERT_EQ(mDriver->Start(), EFI_SUCCESS);
    std::vector<VARIABLE_INFO> Records = PlainRecords(32);
    Records[kBufferIndex] = Record(u"DriverData", DriverSettings.bufferGuid, 0, 16);
    Records[kBufferIndex].HiiHandle = reinterpret_cast<UINTN>(mDriver->HiiHandle());
    InstallVariableTable(Records);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  std::string mPath;
  std::unique_ptr<VarstoreDriver> mDriver;
};

TEST_F(RebootTest, SavedValuesSurviveAndNothingElseChanges) {
  Boot();
  SetNv(u"Var2", kTestGuid, {1, 2, 3, 4});
  SetNv(u"Var5", kTestGuid, {5, 5});
  SetNv(u"Unrelated", kOtherGuid, {9, 9, 9});
  Bytes Stored(16);
  for (UINTN i = 0; i < 16; i++) Stored[i] = static_cast<UINT8>(i);
  mDriver->buffer = Stored;
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(2), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(CacheBytes(kBufferIndex), Stored);
  auto Before = AllNv();

  // Change a plain variable and the driver's store in the cache, then save both.
  UINT16 Word = 0xCDAB;
  ASSERT_EQ(SetValueInVariableCache(2, 1, 2, &Word), EFI_SUCCESS);
  UINT8 Byte = 0xEE;
  ASSERT_EQ(SetValueInVariableCache(kBufferIndex, 15, 1, &Byte), EFI_SUCCESS);
  for (UINT32 Index : {2u, kBufferIndex}) {
    Bytes Value = CacheBytes(Index);
    ASSERT_EQ(SaveVariableData(Index, Value.data(), Value.size()), EFI_SUCCESS) << Index;
  }
  Bytes NewPlain = {1, 0xAB, 0xCD, 4};
  Bytes NewStore = Stored;
  NewStore[15] = 0xEE;
  EXPECT_EQ(mDriver->buffer, NewStore);

  // Reboot: the store file is read again; the driver reads its store from its variable.
  mDriver->Stop();
  host::ShutdownCore();
  Boot();
  EXPECT_EQ(CacheBytes(2), NewPlain);
  EXPECT_EQ(CacheBytes(kBufferIndex), NewStore);
  auto After = AllNv();
  auto Expected = Before;
  std::string TestKey(reinterpret_cast<const char *>(&kTestGuid), sizeof(EFI_GUID));
  std::string StoreKey(reinterpret_cast<const char *>(&mDriver->Options().bufferGuid), sizeof(EFI_GUID));
  Expected[{TestKey, u"Var2"}] = NewPlain;
  Expected[{StoreKey, u"DriverData"}] = NewStore;
  EXPECT_EQ(After, Expected);
}

}  // namespace

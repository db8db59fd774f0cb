// Config routing with the formset in view: a header-only request expanded into the questions'
// OFFSET/WIDTH elements, the ALTCFG sections of the default stores built from the questions'
// defaults, EFI variable stores read and written by routing itself, and a driver reached through
// its device path once its package list is gone. The expected strings are the ones OVMF gives
// for the same formset.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "host/hii/HiiBuilders.h"
#include "host/hii/HiiConfigString.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiString.h"
#include "tests/host/hii/HiiTestSupport.h"

namespace {

using namespace hiitest;
using host::hii::BuildConfigHeader;
using host::hii::IfrBuilder;
using host::hii::MakePackage;
using host::hii::MakePackageList;
using host::hii::MakeStringPackage;
using host::hii::Question;

// The protocols take their texts as const CHAR16 *: a literal or a const text goes in as it is.
static_assert(std::is_invocable_v<EFI_HII_EXTRACT_CONFIG, const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *,
                                  EFI_STRING *, EFI_STRING *>);
static_assert(std::is_invocable_v<EFI_HII_ROUTE_CONFIG, const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *,
                                  EFI_STRING *>);
static_assert(std::is_invocable_v<EFI_HII_BLOCK_TO_CONFIG, const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *,
                                  const UINT8 *, UINTN, EFI_STRING *, EFI_STRING *>);
// The block is writable here and its size goes by pointer, while BlockToConfig above reads a const
// block and takes the size by value.
static_assert(std::is_invocable_v<EFI_HII_CONFIG_TO_BLOCK, const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *,
                                  UINT8 *, UINTN *, EFI_STRING *>);
static_assert(std::is_invocable_v<EFI_HII_GET_ALT_CFG, const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *,
                                  const EFI_GUID *, const CHAR16 *, const EFI_DEVICE_PATH_PROTOCOL *, const UINT16 *,
                                  EFI_STRING *>);
static_assert(std::is_invocable_v<EFI_HII_ACCESS_EXTRACT_CONFIG, const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *,
                                  EFI_STRING *, EFI_STRING *>);
static_assert(std::is_invocable_v<EFI_HII_SET_STRING, const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE, EFI_STRING_ID,
                                  const CHAR8 *, const CHAR16 *, const EFI_FONT_INFO *>);

// Serves as the formset's GUID, the package list's GUID and the vendor GUID inside the driver's
// device path.
constexpr EFI_GUID kFormset = {0x9D1E6B0A, 0x4C2F, 0x4E11, {0x8A, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x01}};
// Shared by both variable stores of the formset, so only the names "Store" and "EfiStore" tell
// their config headers apart.
constexpr EFI_GUID kStoreGuid = {0x9D1E6B0A, 0x4C2F, 0x4E11, {0x8A, 0x33, 0x10, 0x22, 0x33, 0x44, 0x55, 0x02}};

// A driver that answers from a 16-byte block and records what it was asked.
struct BlockDriver {
  // Must stay the first member: From casts the address of this interface straight to the
  // BlockDriver that holds it.
  EFI_HII_CONFIG_ACCESS_PROTOCOL access{Extract, Route, Callback};
  std::vector<UINT8> path;
  // Values are little-endian: 34 12 at offset 2 reads as 1234 and CD AB at offset 12 as abcd.
  // Several bytes differ from the questions' defaults, such as 00 at offset 4 where the default is
  // 01, so current values and defaults can't be confused. Bytes 5 and 7 belong to no question and
  // are nonzero, so an element made too wide would show.
  std::vector<UINT8> block = {0x01, 0x00, 0x34, 0x12, 0x00, 0x55, 0x07, 0x66,
                              0x05, 0x00, 0x01, 0x00, 0xCD, 0xAB, 0x00, 0x00};
  // Holds the texts of both Extract and Route calls in the order they came; an empty list proves
  // that routing did not call on the driver.
  std::vector<std::u16string> asked;
  EFI_HANDLE handle = nullptr;

  static BlockDriver *From(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<BlockDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
  }
  // Routing calls this from its own ExtractConfig, and the driver calls back into routing to have
  // the block turned into text. BlockToConfig takes Results before Progress, the reverse of this
  // method's order.
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    BlockDriver *Self = From(This);
    Self->asked.emplace_back(Request);
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = host::HiiConfigRouting();
    return Routing->BlockToConfig(Routing, Request, Self->block.data(), Self->block.size(), Results, Progress);
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                 EFI_STRING *Progress) {
    BlockDriver *Self = From(This);
    Self->asked.emplace_back(Configuration);
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = host::HiiConfigRouting();
    // ConfigToBlock takes the size by pointer, so it gets a local copy that it may change without
    // touching the vector.
    UINTN Size = Self->block.size();
    return Routing->ConfigToBlock(Routing, Configuration, Self->block.data(), &Size, Progress);
  }
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
};

// Each test starts with a driver handle that carries a device path and the config access
// interface, and a formset installed on that handle. Requests start with mBuffer for the store the
// driver answers from, or with mEfi for the EFI variable store. Routing finds the driver through
// the path written into those headers.
class HiiConfigDefaultsTest : public HiiFixture {
 protected:
  void SetUp() override {
    HiiFixture::SetUp();
    // The node length 20 is the 4-byte header plus the 16-byte GUID appended next. The path must
    // be complete before it is installed, since the handle keeps a pointer to these bytes and
    // later growth could move them.
    mDriver.path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&kFormset);
    mDriver.path.insert(mDriver.path.end(), Guid, Guid + sizeof(EFI_GUID));
    mDriver.path.insert(mDriver.path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&mDriver.handle, &gEfiDevicePathProtocolGuid, mDriver.path.data(),
                                                     &gEfiHiiConfigAccessProtocolGuid, &mDriver.access, nullptr),
              EFI_SUCCESS);
    // Question takes the question id, two string ids, the variable store id and the offset in that
    // store. FormSet and Form stay open until the two End calls at the bottom, so every question
    // added between them lands in form 1.
    IfrBuilder Ifr;
    Ifr.FormSet(kFormset, 2, 3, kFormset)
        .DefaultStore(2, EFI_HII_DEFAULT_CLASS_STANDARD)
        .DefaultStore(3, EFI_HII_DEFAULT_CLASS_MANUFACTURING)
        .VarStore(1, kStoreGuid, 16, "Store")
        .VarStoreEfi(2, kStoreGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 4, "EfiStore")
        .Form(1, 2);
    // Offset 0: a one-of whose options carry the standard and the manufacturing default.
    Ifr.OneOf(Question(1, 2, 3, 1, 0), EFI_IFR_NUMERIC_SIZE_1, 0, 3, 0)
        .Option(2, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1)
        .Option(3, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 2)
        .End();
    // Offset 2: a numeric with a DEFAULT of each store; offset 4: a checkbox on in the standard
    // store only; offset 6: a numeric without any default.
    Ifr.Numeric(Question(2, 2, 3, 1, 2), EFI_IFR_NUMERIC_SIZE_2, 0, 0xFFFF, 1)
        .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 0x1234)
        .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 0x4321)
        .End();
    // Carries no manufacturing flag, yet the manufacturing section is expected to hold 01 too,
    // because a store without a default of its own takes the one from the other store.
    Ifr.CheckBox(Question(3, 2, 3, 1, 4), EFI_IFR_CHECKBOX_DEFAULT);
    // With no default in either store, this question is still listed in both default sections,
    // with the value 00.
    Ifr.Numeric(Question(4, 2, 3, 1, 6), EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1).End();
    // Offset 8: a one-of without a default option; offset 10: a checkbox without default flags;
    // offset 12: a numeric with a manufacturing default only.
    Ifr.OneOf(Question(6, 2, 3, 1, 8), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 0)
        .Option(2, 0, EFI_IFR_TYPE_NUM_SIZE_8, 5)
        .Option(3, 0, EFI_IFR_TYPE_NUM_SIZE_8, 6)
        .End();
    Ifr.CheckBox(Question(7, 2, 3, 1, 10), 0);
    // The mirror of the checkbox at offset 4: the standard section has to borrow the manufacturing
    // value 00ab.
    Ifr.Numeric(Question(8, 2, 3, 1, 12), EFI_IFR_NUMERIC_SIZE_2, 0, 0xFFFF, 1)
        .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 0xAB)
        .End();
    // The EFI variable store: four bytes at offset 0 with a standard default.
    Ifr.Numeric(Question(5, 2, 3, 2, 0), EFI_IFR_NUMERIC_SIZE_4, 0, 0xFFFFFFFF, 1)
        .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_32, 0x11223344)
        .End();
    Ifr.End().End();
    // Passing the driver's handle ties the formset to the device path on it. Strings are numbered
    // from 1, which makes ids 2 and 3 used above "Title" and "Help".
    mList = Add(MakePackageList(kFormset, {Ifr.Package(), MakeStringPackage("en-US", {u"English", u"Title", u"Help"})}),
                mDriver.handle);
    mBuffer = BuildConfigHeader(kStoreGuid, u"Store", mDriver.path);
    mEfi = BuildConfigHeader(kStoreGuid, u"EfiStore", mDriver.path);
  }
  // The installed interfaces point into mDriver, so they have to go before the fixture is
  // destroyed. The status is dropped because one test has already uninstalled them and cleared the
  // handle.
  void TearDown() override {
    (void)gBS->UninstallMultipleProtocolInterfaces(mDriver.handle, &gEfiDevicePathProtocolGuid, mDriver.path.data(),
                                                   &gEfiHiiConfigAccessProtocolGuid, &mDriver.access, nullptr);
  }
  // Results is overwritten on failure as well, so a test that reuses the same string can't see
  // text left from an earlier call.
  EFI_STATUS Extract(const std::u16string &Request, std::u16string &Results) {
    std::u16string Copy = Request;
    EFI_STRING Progress = nullptr;
    EFI_STRING Out = nullptr;
    EFI_STATUS Status = mRouting->ExtractConfig(mRouting, Copy.data(), &Progress, &Out);
    Results = Take(Out);
    return Status;
  }
  EFI_STATUS Route(const std::u16string &Config) {
    std::u16string Copy = Config;
    EFI_STRING Progress = nullptr;
    return mRouting->RouteConfig(mRouting, Copy.data(), &Progress);
  }
  // Picks the section of one default store out of an ExtractConfig result. It comes back as header
  // plus elements, without the ALTCFG part; a failed lookup gives a marker text that can't be
  // mistaken for a config string.
  std::u16string AltConfig(const std::u16string &Results, UINT16 Id) {
    std::u16string Copy = Results;
    EFI_STRING Out = nullptr;
    EFI_STATUS Status = mRouting->GetAltConfig(mRouting, Copy.data(), &kStoreGuid, const_cast<CHAR16 *>(u"Store"),
                                               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(mDriver.path.data()), &Id,
                                               &Out);
    return EFI_ERROR(Status) ? u"<not found>" : Take(Out);
  }

  BlockDriver mDriver;
  // Kept so that tests can remove the formset while the driver stays installed.
  EFI_HII_HANDLE mList = nullptr;
  std::u16string mBuffer;
  std::u16string mEfi;
};

// One element for each question of "Store", with offset and width as four lowercase hex digits;
// offset 10 becomes 000a. The question of the EFI variable store is left out. It begins with "&"
// so it can follow a header directly.
const std::u16string kAllElements =
    u"&OFFSET=0000&WIDTH=0001&OFFSET=0002&WIDTH=0002&OFFSET=0004&WIDTH=0001&OFFSET=0006&WIDTH=0001"
    u"&OFFSET=0008&WIDTH=0001&OFFSET=000a&WIDTH=0001&OFFSET=000c&WIDTH=0002";

// Routing must expand the request before the driver sees it, then append a section for each
// declared default store to the driver's answer.
TEST_F(HiiConfigDefaultsTest, HeaderOnlyRequestIsExpandedAndAnsweredWithTheDefaultStores) {
  std::u16string Results;
  ASSERT_EQ(Extract(mBuffer, Results), EFI_SUCCESS);
  ASSERT_EQ(mDriver.asked.size(), 1u);
  EXPECT_EQ(Narrow(mDriver.asked[0]), Narrow(mBuffer + kAllElements));
  // Offset 8 gets 05, the value of its first option, since no option is marked as default. Offset
  // 10 is a checkbox without flags and gets 00. Offset 12 has only the manufacturing default 0xAB,
  // which fills its two bytes as 00ab.
  std::u16string Standard =
      u"&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0002&WIDTH=0002&VALUE=1234&OFFSET=0004&WIDTH=0001&VALUE=01"
      u"&OFFSET=0006&WIDTH=0001&VALUE=00&OFFSET=0008&WIDTH=0001&VALUE=05&OFFSET=000a&WIDTH=0001&VALUE=00"
      u"&OFFSET=000c&WIDTH=0002&VALUE=00ab";
  // Differs from the standard section only at offsets 0 and 2, the questions that define a default
  // for both stores.
  std::u16string Manufacturing =
      u"&OFFSET=0000&WIDTH=0001&VALUE=02&OFFSET=0002&WIDTH=0002&VALUE=4321&OFFSET=0004&WIDTH=0001&VALUE=01"
      u"&OFFSET=0006&WIDTH=0001&VALUE=00&OFFSET=0008&WIDTH=0001&VALUE=05&OFFSET=000a&WIDTH=0001&VALUE=00"
      u"&OFFSET=000c&WIDTH=0002&VALUE=00ab";
  // These come from the driver's block, not from the formset: offset 6 holds 07 there, although
  // its default sections say 00.
  std::u16string Current =
      u"&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0002&WIDTH=0002&VALUE=1234&OFFSET=0004&WIDTH=0001&VALUE=00"
      u"&OFFSET=0006&WIDTH=0001&VALUE=07&OFFSET=0008&WIDTH=0001&VALUE=05&OFFSET=000a&WIDTH=0001&VALUE=01"
      u"&OFFSET=000c&WIDTH=0002&VALUE=abcd";
  // Current values come first, then the default sections by rising store id. Each section repeats
  // the full header before its ALTCFG number.
  EXPECT_EQ(Narrow(Results), Narrow(mBuffer + Current + u"&" + mBuffer + u"&ALTCFG=0000" + Standard + u"&" + mBuffer +
                                    u"&ALTCFG=0001" + Manufacturing));
  EXPECT_EQ(Narrow(AltConfig(Results, EFI_HII_DEFAULT_CLASS_STANDARD)), Narrow(mBuffer + Standard));
  EXPECT_EQ(Narrow(AltConfig(Results, EFI_HII_DEFAULT_CLASS_MANUFACTURING)), Narrow(mBuffer + Manufacturing));
  // The formset declares no safe-defaults store, so there is no section to find.
  EXPECT_EQ(AltConfig(Results, EFI_HII_DEFAULT_CLASS_SAFE), u"<not found>");
}

// The driver's part keeps the spelling of the request, OFFSET=2, while the default sections are
// built by routing and use the padded form, OFFSET=0002.
TEST_F(HiiConfigDefaultsTest, RequestOfElementsGetsTheDefaultsOfTheQuestionsItCovers) {
  std::u16string Results;
  std::u16string Request = mBuffer + u"&OFFSET=2&WIDTH=2&OFFSET=6&WIDTH=1";
  ASSERT_EQ(Extract(Request, Results), EFI_SUCCESS);
  ASSERT_EQ(mDriver.asked.size(), 1u);
  EXPECT_EQ(mDriver.asked[0], Request);  // Passed on as it is.
  EXPECT_EQ(Narrow(Results),
            Narrow(mBuffer + u"&OFFSET=2&WIDTH=2&VALUE=1234&OFFSET=6&WIDTH=1&VALUE=07&" + mBuffer +
                   u"&ALTCFG=0000&OFFSET=0002&WIDTH=0002&VALUE=1234&OFFSET=0006&WIDTH=0001&VALUE=00&" + mBuffer +
                   u"&ALTCFG=0001&OFFSET=0002&WIDTH=0002&VALUE=4321&OFFSET=0006&WIDTH=0001&VALUE=00"));
  // A block that covers no question whole brings no default sections.
  ASSERT_EQ(Extract(mBuffer + u"&OFFSET=3&WIDTH=1", Results), EFI_SUCCESS);
  // Offset 3 is the upper byte of the two-byte numeric at offset 2, hence 12 from 0x1234. Half a
  // question is not enough to earn a default.
  EXPECT_EQ(Narrow(Results), Narrow(mBuffer + u"&OFFSET=3&WIDTH=1&VALUE=12"));
}

// The order matters: the variable is set first, read whole and in part, then written through
// routing and read back from the variable services.
TEST_F(HiiConfigDefaultsTest, EfiVariableStoreIsReadAndWrittenByRoutingItself) {
  UINT32 Value = 0xAABBCCDD;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"EfiStore"), const_cast<EFI_GUID *>(&kStoreGuid),
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value),
            EFI_SUCCESS);
  std::u16string Results;
  ASSERT_EQ(Extract(mEfi, Results), EFI_SUCCESS);
  // The numeric defines only a standard default, so the manufacturing section repeats 11223344.
  EXPECT_EQ(Narrow(Results), Narrow(mEfi + u"&OFFSET=0000&WIDTH=0004&VALUE=aabbccdd&" + mEfi +
                                    u"&ALTCFG=0000&OFFSET=0000&WIDTH=0004&VALUE=11223344&" + mEfi +
                                    u"&ALTCFG=0001&OFFSET=0000&WIDTH=0004&VALUE=11223344"));
  // 0xAABBCCDD lies in memory as DD CC BB AA. Two bytes from offset 1 are CC BB, which read as the
  // number bbcc. The question is covered only in part, so no default sections follow.
  ASSERT_EQ(Extract(mEfi + u"&OFFSET=1&WIDTH=2", Results), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Results), Narrow(mEfi + u"&OFFSET=1&WIDTH=2&VALUE=bbcc"));
  ASSERT_EQ(Route(mEfi + u"&OFFSET=0&WIDTH=4&VALUE=01020304"), EFI_SUCCESS);
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"EfiStore"), const_cast<EFI_GUID *>(&kStoreGuid), &Attributes, &Size,
                             &Value),
            EFI_SUCCESS);
  EXPECT_EQ(Value, 0x01020304u);
  // The write through routing must replace the data but keep the attributes the variable was
  // created with.
  EXPECT_EQ(Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_TRUE(mDriver.asked.empty());  // The driver was never asked.
  // An element past the variable is refused and changes nothing.
  EXPECT_EQ(Route(mEfi + u"&OFFSET=2&WIDTH=4&VALUE=01020304"), EFI_INVALID_PARAMETER);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"EfiStore"), const_cast<EFI_GUID *>(&kStoreGuid), nullptr, &Size,
                             &Value),
            EFI_SUCCESS);
  // The refused element would end at 2 + 4 = 6, beyond the four-byte variable. The value from the
  // earlier write must survive whole, including bytes 2 and 3, which the element did overlap.
  EXPECT_EQ(Value, 0x01020304u);
}

TEST_F(HiiConfigDefaultsTest, EfiVariableStoreWithoutItsVariable) {
  std::u16string Results;
  // The formset's defaults do not stand in for a missing variable: reading it fails.
  EXPECT_EQ(Extract(mEfi, Results), EFI_NOT_FOUND);
  // A write creates the variable with the store's size and attributes.
  ASSERT_EQ(Route(mEfi + u"&OFFSET=0&WIDTH=2&VALUE=0102"), EFI_SUCCESS);
  // All bits start set, so the zeros expected in the upper half must come from the variable.
  // Writing 0102 at offset 0 stores 02 01 00 00, which reads back as 0x00000102.
  UINT32 Value = 0xFFFFFFFF;
  UINTN Size = sizeof(Value);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"EfiStore"), const_cast<EFI_GUID *>(&kStoreGuid), nullptr, &Size,
                             &Value),
            EFI_SUCCESS);
  // Four bytes, as the store declares, although the write named only two.
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Value, 0x0102u);
}

// Only the formset goes; the device path and config access interface stay on the handle, and that
// is enough for routing to reach the driver.
TEST_F(HiiConfigDefaultsTest, DriverIsReachedThroughItsDevicePathWithoutItsPackageList) {
  ASSERT_EQ(mDb->RemovePackageList(mDb, mList), EFI_SUCCESS);
  std::u16string Results;
  // Without the formset nothing is expanded and no defaults are added.
  ASSERT_EQ(Extract(mBuffer, Results), EFI_SUCCESS);
  // The driver gets a bare header, finds no elements to answer and gives the header back.
  EXPECT_EQ(Results, mBuffer);
  ASSERT_EQ(Extract(mBuffer + u"&OFFSET=0&WIDTH=2", Results), EFI_SUCCESS);
  // Bytes 01 00 of the block read as the two-byte number 0001.
  EXPECT_EQ(Narrow(Results), Narrow(mBuffer + u"&OFFSET=0&WIDTH=2&VALUE=0001"));
  ASSERT_EQ(Route(mBuffer + u"&OFFSET=6&WIDTH=1&VALUE=09"), EFI_SUCCESS);
  EXPECT_EQ(mDriver.block[6], 0x09);
  // A path that only begins with the driver's reaches nobody.
  std::vector<UINT8> Longer(mDriver.path.begin(), mDriver.path.end() - 4);
  // The driver's end node, its last 4 bytes, was cut off. A second vendor node of 4 + 16 bytes and
  // a new end node follow, so the first node still matches the driver's and only the rest differs.
  Longer.insert(Longer.end(), {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0});
  Longer.insert(Longer.end(), 16, 0x42);
  Longer.insert(Longer.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  EXPECT_EQ(Extract(BuildConfigHeader(kStoreGuid, u"Store", Longer) + u"&OFFSET=0&WIDTH=2", Results), EFI_NOT_FOUND);
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(mDriver.handle, &gEfiDevicePathProtocolGuid, mDriver.path.data(),
                                                     &gEfiHiiConfigAccessProtocolGuid, &mDriver.access, nullptr),
            EFI_SUCCESS);
  // The handle lost its last interfaces and is no longer valid, so TearDown must not get the old
  // value.
  mDriver.handle = nullptr;
  EXPECT_EQ(Extract(mBuffer + u"&OFFSET=0&WIDTH=2", Results), EFI_NOT_FOUND);
}

// Another driver's formset cannot make routing build without bound: at most sixteen default
// stores (the lowest ids) are answered, and default sections past the size bound are refused.
TEST_F(HiiConfigDefaultsTest, DefaultSectionsOfAStrangeFormsetAreBounded) {
  // The fixture's list uses the same formset GUID and store name, so it has to go or it could
  // answer in place of the formsets built here.
  ASSERT_EQ(mDb->RemovePackageList(mDb, mList), EFI_SUCCESS);
  IfrBuilder Many;
  Many.FormSet(kFormset, 2, 3, kFormset);
  // Ids are declared from 40 down to 1. Keeping the first sixteen met would give 40 to 25, so
  // finding 16 and missing 17 shows that the lowest ids are chosen.
  for (UINT16 Id = 40; Id > 0; Id--) {
    Many.DefaultStore(2, Id);
  }
  // The only question is a checkbox at offset 4 without a default, so each default section holds
  // one element with the value 00.
  Many.VarStore(1, kStoreGuid, 16, "Store").Form(1, 2).CheckBox(Question(1, 2, 3, 1, 4), 0).End().End();
  EFI_HII_HANDLE Handle = Add(MakePackageList(kFormset, {Many.Package()}), mDriver.handle);
  std::u16string Results;
  ASSERT_EQ(Extract(mBuffer, Results), EFI_SUCCESS);
  EXPECT_EQ(Narrow(AltConfig(Results, 16)), Narrow(mBuffer + u"&OFFSET=0004&WIDTH=0001&VALUE=00"));
  EXPECT_EQ(AltConfig(Results, 17), u"<not found>");
  ASSERT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_SUCCESS);

  // Passwords of 65535 characters in each of sixteen stores would need far more than the bound.
  IfrBuilder Huge;
  Huge.FormSet(kFormset, 2, 3, kFormset);
  // Sixteen stores are just within the store limit, so the later refusal comes from the size of
  // the sections.
  for (UINT16 Id = 0; Id < 16; Id++) {
    Huge.DefaultStore(2, Id);
  }
  Huge.VarStore(1, kStoreGuid, 16, "Store").Form(1, 2);
  // The passwords start at offsets 0 to 3 and overlap. Each spans 65535 two-byte characters, or
  // 131070 bytes, which is 262140 hex digits in every default section.
  for (UINT16 Index = 0; Index < 4; Index++) {
    Huge.Password(Question(static_cast<EFI_QUESTION_ID>(10 + Index), 2, 3, 1, Index), 0, 0xFFFF).End();
  }
  Huge.End().End();
  Handle = Add(MakePackageList(kFormset, {Huge.Package()}), mDriver.handle);
  // Runs while the block still has 16 bytes. It shows that the formset itself is accepted and that
  // a small request costs no large default sections.
  EXPECT_EQ(Extract(mBuffer + u"&OFFSET=0&WIDTH=4", Results), EFI_SUCCESS);  // Covers no password whole.
  // The last password ends at 3 + 131070 = 131073 bytes, within the new 196608, so the failure
  // below can't come from a block that is too short. Growing the vector may move its bytes, which
  // is harmless because the driver looks up their address on each call.
  mDriver.block.resize(0x30000);  // The driver can answer the whole request.
  EXPECT_EQ(Extract(mBuffer, Results), EFI_OUT_OF_RESOURCES);
  // A refused request returns no partial text, not even the driver's own answer.
  EXPECT_EQ(Results, u"");
}

}  // namespace

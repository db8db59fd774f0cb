// The form browser over the real driver's entry and the board's setup forms: SendForm's checks,
// the handles it keeps, its task priority and action request; BrowserCallback's reads and changes
// of the browser's copy of the board's store, with their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/CallbackContext.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/FormBrowser.h"
#include "engine/session/SetupSession.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/driver/DriverImage.h"
#include "host/drivers/BoardSetupDriver.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/support/engine/ScreensSeamFake.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

EFI_TPL CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

class FormBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    fakes::Calls().clear();
    fakes::Results().clear();
    ASSERT_EQ(host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, SetupEngineEntry, &mImage), EFI_SUCCESS);
    ASSERT_EQ(gBS->StartImage(mImage.imageHandle, nullptr, nullptr), EFI_SUCCESS);
    mBoard = std::make_unique<host::drivers::BoardSetupDriver>(host::drivers::ReadBoardFile(FW_BOARD_FORMS),
                                                              host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
    ASSERT_EQ(mBoard->Start(), EFI_SUCCESS);
    mBrowser = &gFormBrowser2Protocol;
  }
  void TearDown() override {
    gFakeGuiSessionBody = nullptr;
    while (gCallbackContextDepth != 0) PopCallbackContext();
    ResetEngineState();
    mBoard->Stop();
    host::driver::UnloadDriverImage(&mImage);
  }

  // Loads the board's formset into the live tables and the cache, and finds its `Setup` store.
  UINT32 LoadBoardStore() {
    EXPECT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    EXPECT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
      const VARIABLE_INFO *Record = GetVariableRecord(Index);
      if (Record != nullptr && Record->HiiHandle == reinterpret_cast<UINT64>(mBoard->HiiHandle()) &&
          std::u16string(Record->Name) == u"Setup") {
        return Index;
      }
    }
    ADD_FAILURE() << "the board's store is not in the variable table";
    return 0;
  }

  std::vector<UINT8> Cached(UINT32 Index) {
    UINTN Size = 0;
    UINT8 *Data = static_cast<UINT8 *>(GetVariableFromCache(Index, &Size));
    std::vector<UINT8> Copy(Data, Data + Size);
    FreePool(Data);
    return Copy;
  }

  EFI_STATUS Change(const char16_t *Text) {
    std::u16string Data(Text);
    UINTN Size = (Data.size() + 1) * sizeof(CHAR16);
    return mBrowser->BrowserCallback(mBrowser, &Size, Data.data(), FALSE, nullptr, nullptr);
  }

  host::driver::DriverImage mImage;
  std::unique_ptr<host::drivers::BoardSetupDriver> mBoard;
  EFI_FORM_BROWSER2_PROTOCOL *mBrowser = nullptr;
};

TEST_F(FormBrowserTest, SendFormRefusesBadHandlesAndHandlesWithoutAFormset) {
  EFI_BROWSER_ACTION_REQUEST Request = 0xFF;
  EXPECT_EQ(mBrowser->SendForm(mBrowser, nullptr, 1, nullptr, 0, nullptr, &Request), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EFI_HII_HANDLE Handle = mBoard->HiiHandle();
  Request = 0xFF;
  EXPECT_EQ(mBrowser->SendForm(mBrowser, &Handle, 0, nullptr, 0, nullptr, &Request), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  // The driver's own strings carry no formset.
  EFI_HII_HANDLE Strings = gHiiHandle;
  EXPECT_EQ(mBrowser->SendForm(mBrowser, &Strings, 1, nullptr, 0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(gSendFormHandles, nullptr);
  EXPECT_EQ(gSendFormHandleCount, 0u);
  for (const std::string &Call : fakes::Calls()) EXPECT_NE(Call, "RunGuiSession");
}

// Two handles of which only the second carries a formset: the session runs with that one, at
// application level, and the caller gets its own level, its setup request and an action request.
TEST_F(FormBrowserTest, SendFormRunsASessionWithTheHandlesThatCarryAFormset) {
  EFI_HII_HANDLE Handles[2] = {gHiiHandle, mBoard->HiiHandle()};
  EFI_GUID Formset = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Seen {
    UINTN count = 0;
    EFI_HII_HANDLE first = nullptr;
    EFI_GUID *formset = nullptr;
    EFI_TPL tpl = 0;
    UINT8 inSetup = 0;
    EFI_STATUS nested = EFI_SUCCESS;
  } seen;
  gFakeGuiSessionBody = [&] {
    seen.count = gSendFormHandleCount;
    seen.first = gSendFormHandles != nullptr ? gSendFormHandles[0] : nullptr;
    seen.formset = gSendFormFormsetGuid;
    seen.tpl = CurrentTpl();
    seen.inSetup = gInSetup;
    gEnterSetupRequested = 0;  // The session may change it; the caller's comes back.
    EFI_HII_HANDLE Again = Handles[1];
    seen.nested = mBrowser->SendForm(mBrowser, &Again, 1, nullptr, 0, nullptr, nullptr);
  };
  ASSERT_EQ(CreateTimerEvent(&gPostKeyTimer, nullptr, nullptr, TimerPeriodic, 5000000, TPL_CALLBACK), EFI_SUCCESS);
  gEnterSetupRequested = 1;
  fakes::Results()["RunGuiSession"] = EFI_ABORTED;  // The session's status is SendForm's.
  EFI_BROWSER_ACTION_REQUEST Request = 0xFF;
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS Status = mBrowser->SendForm(mBrowser, Handles, 2, &Formset, 0x1000, nullptr, &Request);
  EFI_TPL After = CurrentTpl();
  gBS->RestoreTPL(Old);

  EXPECT_EQ(Status, EFI_ABORTED);
  EXPECT_EQ(After, static_cast<EFI_TPL>(TPL_CALLBACK));
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(seen.count, 1u);
  EXPECT_EQ(seen.first, mBoard->HiiHandle());
  EXPECT_EQ(seen.formset, &Formset);
  EXPECT_EQ(seen.tpl, static_cast<EFI_TPL>(TPL_APPLICATION));
  EXPECT_EQ(seen.inSetup, 1);
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(gEnterSetupRequested, 1);
  EXPECT_EQ(gPostKeyTimer, nullptr);  // The post-time key check stayed off.
  EXPECT_EQ(gSendFormHandles, nullptr);
  EXPECT_EQ(gSendFormHandleCount, 0u);
  EXPECT_EQ(gSendFormFormsetGuid, nullptr);
  // A SendForm inside the session is refused with the post manager's message box.
  EXPECT_EQ(seen.nested, EFI_UNSUPPORTED);
  ASSERT_EQ(fakes::Arguments()["DisplayMessageBox"].size(), 2u);
  EXPECT_EQ(std::u16string(static_cast<const CHAR16 *>(fakes::Arguments()["DisplayMessageBox"][0])),
            u"SendForm Unsupported");
  EXPECT_EQ(std::u16string(static_cast<const CHAR16 *>(fakes::Arguments()["DisplayMessageBox"][1])),
            u"SendForm Not suppored Nestedly or from Valid Setup Context!");
}

TEST_F(FormBrowserTest, BrowserCallbackWorksOnlyInsideACallback) {
  UINTN Size = 0;
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, nullptr, TRUE, nullptr, nullptr), EFI_UNSUPPORTED);
}

TEST_F(FormBrowserTest, BrowserCallbackReadsTheWholeStoreAsTheBrowserHoldsIt) {
  UINT32 Index = LoadBoardStore();
  ASSERT_EQ(PushCallbackContext(mBoard->HiiHandle(), Index), EFI_SUCCESS);
  UINT8 Outer = EnterDriverCall();
  ASSERT_EQ(SetValueInVariableCache(Index, 0, 2, "\x34\x12"), EFI_SUCCESS);

  UINTN Size = 0;
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, nullptr, nullptr, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Size = 8;
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, nullptr, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Size = 0;
  ASSERT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, nullptr, TRUE, nullptr, nullptr), EFI_BUFFER_TOO_SMALL);
  std::u16string Expected = u"OFFSET=0&WIDTH=1c3&VALUE=";
  UINTN Digits = 2 * host::drivers::kSetupVariableSize;
  EXPECT_EQ(Size, (Expected.size() + Digits + 1) * sizeof(CHAR16));
  std::vector<CHAR16> Answer(Size / sizeof(CHAR16));
  ASSERT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, Answer.data(), TRUE, nullptr, nullptr), EFI_SUCCESS);
  std::u16string Text(Answer.data());
  EXPECT_EQ(Text.substr(0, Expected.size()), Expected);
  EXPECT_EQ(Text.substr(Text.size() - 4), u"1234");  // The number's last digits are byte 0.

  // The same store by GUID and name; other names are not found.
  EFI_GUID Guid = host::drivers::kSetupVariableGuid;
  std::vector<CHAR16> ByName(Size / sizeof(CHAR16));
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, ByName.data(), TRUE, &Guid, u"Setup"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(ByName.data()), Text);
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, ByName.data(), TRUE, &Guid, u"Other"), EFI_NOT_FOUND);
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, ByName.data(), TRUE, &Guid, nullptr), EFI_NOT_FOUND);
  LeaveDriverCall(Outer);
}

// Changes land at their OFFSET with their WIDTH; a block outside the store, or malformed, changes
// nothing.
TEST_F(FormBrowserTest, BrowserCallbackChangesHonourOffsetAndWidthWithinTheStore) {
  UINT32 Index = LoadBoardStore();
  ASSERT_EQ(PushCallbackContext(mBoard->HiiHandle(), Index), EFI_SUCCESS);
  UINT8 Outer = EnterDriverCall();
  std::vector<UINT8> Before = Cached(Index);
  ASSERT_EQ(Before.size(), host::drivers::kSetupVariableSize);

  ASSERT_EQ(Change(u"OFFSET=4&WIDTH=2&VALUE=beef&OFFSET=1c2&WIDTH=1&VALUE=7"), EFI_SUCCESS);
  std::vector<UINT8> After = Cached(Index);
  std::vector<UINT8> Want = Before;
  Want[4] = 0xEF;
  Want[5] = 0xBE;
  Want[0x1C2] = 0x07;
  EXPECT_EQ(After, Want);

  struct Case {
    const char16_t *text;
  } refused[] = {
      {u"OFFSET=1c2&WIDTH=2&VALUE=0101"},               // Past the store's end.
      {u"OFFSET=1c3&WIDTH=1&VALUE=01"},                 // Starts at the end.
      {u"OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0101"},  // Wraps around.
      {u"OFFSET=10000000000000000&WIDTH=1&VALUE=01"},   // Does not fit a number.
      {u"OFFSET=0&WIDTH=0&VALUE=01"},                   // No width.
      {u"OFFSET=0&WIDTH=1&VALUE=0102"},                 // Wider than its width.
      {u"OFFSET=0&WIDTH=1&VALUE="},                     // No digits.
      {u"OFFSET=0&VALUE=01"},                           // No width at all.
      {u"OFFSET=4&WIDTH=1&VALUE=11&OFFSET=500&WIDTH=1&VALUE=22"},  // One good block, one bad.
      {u"VALUE=01"},                                    // No block.
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(Change(c.text), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Cached(Index), Want);
  }
  LeaveDriverCall(Outer);
}

// A store that is a plain NVRAM variable is not the browser's to hand out: the board's store,
// flagged as one.
TEST_F(FormBrowserTest, BrowserCallbackRefusesPlainNvramStores) {
  UINT32 Index = LoadBoardStore();
  VARIABLE_INFO *Record = GetVariableRecord(Index);
  ASSERT_NE(Record, nullptr);
  Record->VariableFlags |= VARIABLE_FLAG_EFI_VARSTORE;
  ASSERT_EQ(PushCallbackContext(mBoard->HiiHandle(), Index), EFI_SUCCESS);
  UINT8 Outer = EnterDriverCall();
  UINTN Size = 0;
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, nullptr, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // By GUID and name only buffer stores are looked at.
  EFI_GUID Guid = host::drivers::kSetupVariableGuid;
  EXPECT_EQ(mBrowser->BrowserCallback(mBrowser, &Size, nullptr, TRUE, &Guid, u"Setup"), EFI_NOT_FOUND);
  LeaveDriverCall(Outer);
  Record->VariableFlags &= ~static_cast<UINT32>(VARIABLE_FLAG_EFI_VARSTORE);
}

}  // namespace

// Driver callbacks over a formset with a callback question of every kind: what each question
// sends, what the cache holds after each answer of the driver, and what each action request
// does to the cache, to storage and to the screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/formsets/DynamicFormsets.h"
#include "engine/ifr/IfrWalk.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/NavigationControls.h"
#include "engine/text/StatementControls.h"
#include "host/core/HostPool.h"
#include "tests/engine/session/SessionTestSupport.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace sessiontest {
namespace {

// The same GUID as kStoreGuid, in the text form that is pasted into kSource. The two must stay
// equal, or the tests would write one variable while the formset names another.
#define CB_GUID "5E551000-0000-0000-0000-0000000000C1"
const EFI_GUID kStoreGuid = {0x5E551000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC1}};

// The store's layout, which the tests address by raw offset: one-of at 0, checkbox at 1, 16-bit
// numeric at 2, string at 4 and password at 20 (eight characters, 16 bytes each), date at 36, time
// at 40, ordered list at 44 (four bytes), plain numeric at 50. Questions 0x29 and 0x2A have no
// varstore, and 0x2B is the one question without the callback flag.
const char *kSource = "guid G = " CB_GUID R"(
string S_T = "Title"
string S_A = "Config"
string S_P = "Prompt"
formset guid=G title=S_T help=S_T class=platform_setup {
  varstore_efi id=1 guid=G attributes=7 size=64 name="CbStore"
  form id=1 title=S_T {
    one_of prompt=S_P help=S_T question=0x21 varstore=1 offset=0 qflags=callback flags=size8 {
      option text=S_T flags=default type=u8 value=0
      option text=S_T type=u8 value=1
      option text=S_T type=u8 value=2
    }
    checkbox prompt=S_P help=S_T question=0x22 varstore=1 offset=1 qflags=callback flags=0
    numeric prompt=S_P help=S_T question=0x23 varstore=1 offset=2 qflags=callback flags=size16 min=0 max=1000 step=1 {
    }
    string prompt=S_P help=S_T question=0x24 varstore=1 offset=4 qflags=callback min=0 max=8
    password prompt=S_P help=S_T question=0x25 varstore=1 offset=20 qflags=callback min=0 max=8
    date prompt=S_P help=S_T question=0x26 varstore=1 offset=36 qflags=callback flags=0
    time prompt=S_P help=S_T question=0x27 varstore=1 offset=40 qflags=callback flags=0
    ordered_list prompt=S_P help=S_T question=0x28 varstore=1 offset=44 qflags=callback max=4 {
      option text=S_T type=u8 value=1
      option text=S_T type=u8 value=2
      option text=S_T type=u8 value=3
    }
    action prompt=S_P help=S_T question=0x29 qflags=callback config=S_A
    ref prompt=S_P help=S_T question=0x2A qflags=callback form=2
    numeric prompt=S_P help=S_T question=0x2B varstore=1 offset=50 flags=size8 min=0 max=255 step=1 {
    }
  }
  form id=2 title=S_T {
  }
}
)";

using Bytes = std::vector<UINT8>;

// The tests tell three copies of a value apart: the one in storage (SetStored, Stored), the one in
// the cache (Cache, Cached) and the one handed to the driver (Driver.Calls). Giving them different
// bytes shows which copy won.
class DriverCallbacksTest : public SessionFixture {
 protected:
  UINT32 Store = 0;

  // The order matters: the variable exists before the formset is published and the cache loaded,
  // and the store's index can be looked up only once the formset is there.
  void SetUp() override {
    SessionFixture::SetUp();
    SetStored(Bytes(64, 0));
    Publish(kSource);
    Store = StoreIndex(u"CbStore");
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    gCurrentGuiPageIndex = PageIndex;
  }
  // Both globals are set by this class or its tests, so they are put back to 0 before the next
  // test can see them.
  void TearDown() override {
    gCurrentGuiPageIndex = 0;
    gOrderedListOptionCount = 0;
    SessionFixture::TearDown();
  }

  // Writes the variable directly and leaves the cache alone, so a test can make the two differ.
  // The attributes, 7, are those the varstore declares in kSource.
  void SetStored(const Bytes &Data) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"CbStore"), const_cast<EFI_GUID *>(&kStoreGuid), 7, Data.size(),
                               const_cast<UINT8 *>(Data.data())),
              EFI_SUCCESS);
  }
  // The result is cut to the size that GetVariable reports, so a variable that had shrunk would
  // not look zero-padded.
  Bytes Stored() {
    Bytes Data(64);
    UINTN Size = Data.size();
    EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"CbStore"), const_cast<EFI_GUID *>(&kStoreGuid), nullptr, &Size,
                               Data.data()),
              EFI_SUCCESS);
    Data.resize(Size);
    return Data;
  }
  Bytes Cached(UINTN Offset, UINTN Width) {
    Bytes Data(Width);
    EXPECT_EQ(CopyVariableCacheData(0, gVariableCache, Store, Offset, Width, Data.data()), EFI_SUCCESS);
    return Data;
  }
  // Only the bytes given are written. After Cache(44, {3, 1}) the list's last two bytes keep what
  // they held.
  void Cache(UINTN Offset, const Bytes &Data) {
    ASSERT_EQ(SetValueInVariableCache(Store, Offset, Data.size(), Data.data()), EFI_SUCCESS);
  }
  // A user's change as the controls make it: the old value is kept, the new one written.
  void Change(UINT16 QuestionId, UINTN Offset, const Bytes &Old, const Bytes &New) {
    Cache(Offset, Old);
    // This must stand between the two writes: it gets only the control, so the value it keeps is
    // the one the cache holds at this moment.
    SaveControlOldValue(Control(QuestionId));
    Cache(Offset, New);
  }
  std::vector<EFI_BROWSER_ACTION> Actions() {
    std::vector<EFI_BROWSER_ACTION> Result;
    for (const DriverCall &Call : Driver.Calls) Result.push_back(Call.Action);
    return Result;
  }
  // Tells only that the name was logged at some time since the log was last cleared, not how often
  // or in what order.
  bool FakeCalled(const std::string &Name) {
    const auto &Calls = fakes::Calls();
    return std::find(Calls.begin(), Calls.end(), Name) != Calls.end();
  }
};

// Text is cut or zero-padded to Width bytes, and no terminator is added. "abc" in 16 bytes is 6
// bytes of text and 10 zeros, while the eight characters of "Driver's" fill all 16 and leave no
// room for a zero.
Bytes U16(const std::u16string &Text, UINTN Width) {
  Bytes Data(Width, 0);
  std::memcpy(Data.data(), Text.data(), std::min(Width, Text.size() * 2));
  return Data;
}

// What the driver answers to CHANGING on the one-of, and what follows.
struct ChangingCase {
  const char *Name;
  EFI_STATUS Status;
  EFI_BROWSER_ACTION_REQUEST Request;
  INT32 DriverValue;  // -1: the driver leaves the value.
  // What InvokeDriverCallback returns. In these cases it equals Status, so the driver's refusal
  // reaches the caller unchanged.
  EFI_STATUS Expected;
  UINT8 CachedAfter;
  // The actions the driver receives, in order. CHANGED is there only where CHANGING succeeded.
  std::vector<EFI_BROWSER_ACTION> Actions;
};

TEST_F(DriverCallbacksTest, ChangingAnswersDecideWhatTheCacheKeepsAndWhetherChangedFollows) {
  // The old value is 1, the new one 2 and storage holds 7, so the cached byte names its source.
  // Accepted keeps 2, refused goes back to 1, and the driver's own value gives 0. EFI_NOT_FOUND is
  // the odd one: the new 2 stays although the call fails and no CHANGED follows.
  const ChangingCase Cases[] = {
      {"accepted", EFI_SUCCESS, 0, -1, EFI_SUCCESS, 2, {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}},
      {"refused", EFI_ACCESS_DENIED, 0, -1, EFI_ACCESS_DENIED, 1, {EFI_BROWSER_ACTION_CHANGING}},
      {"not found", EFI_NOT_FOUND, 0, -1, EFI_NOT_FOUND, 2, {EFI_BROWSER_ACTION_CHANGING}},
      {"driver's own value", EFI_SUCCESS, 0, 0, EFI_SUCCESS, 0, {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}},
      // Storage holds 7: the page is reloaded from it and the driver's value is not stored.
      {"form discard", EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, 0, EFI_SUCCESS, 7,
       {EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}},
  };
  for (const ChangingCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Driver.Calls.clear();
    Bytes Storage(64, 0);
    Storage[0] = 7;
    SetStored(Storage);
    // Both writes go to the cache only, so storage still holds 7 when the driver is asked.
    Change(0x21, 0, {1}, {2});
    Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request) -> EFI_STATUS {
      // CHANGED is answered without touching the value or the request, so the outcome rests on the
      // CHANGING answer alone.
      if (Call.Action != EFI_BROWSER_ACTION_CHANGING) return EFI_SUCCESS;
      // While the driver decides the cache shows the old value.
      EXPECT_EQ(Cached(0, 1), Bytes{1});
      if (Case.DriverValue >= 0) Value->u8 = static_cast<UINT8>(Case.DriverValue);
      *Request = Case.Request;
      return Case.Status;
    };
    EXPECT_EQ(InvokeDriverCallback(Control(0x21), 0x21, CALLBACK_SELECTOR_CHANGING), Case.Expected);
    EXPECT_EQ(Cached(0, 1), Bytes{Case.CachedAfter});
    EXPECT_EQ(Actions(), Case.Actions);
    ASSERT_FALSE(Driver.Calls.empty());
    EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_NUM_SIZE_8);
    // This holds even where the driver writes 0 into the value, so the log keeps what was handed
    // over, not what came back.
    EXPECT_EQ(Driver.Calls[0].Value[0], 2) << "the driver is asked about the new value";
    if (Driver.Calls.size() == 2) {
      // CHANGED carries the driver's value if it gave one. In the discard case that is 0, although
      // the cache ends up with 7 from storage.
      EXPECT_EQ(Driver.Calls[1].Value[0], Case.DriverValue >= 0 ? Case.DriverValue : 2);
    }
  }
}

TEST_F(DriverCallbacksTest, ARefusedOrderedListGetsItsWholeOldListBack) {
  // Three options in a list with room for four, so the fourth byte must stay 0 both in what is
  // sent and in what is put back.
  gOrderedListOptionCount = 3;
  Change(0x28, 44, {1, 2, 3}, {3, 2, 1});
  Driver.Answer = [](const DriverCall &Call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    return EFI_WRITE_PROTECTED;
  };
  EXPECT_EQ(InvokeDriverCallback(Control(0x28), 0x28, CALLBACK_SELECTOR_CHANGING), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_BUFFER);
  EXPECT_EQ(Bytes(Driver.Calls[0].Value.begin(), Driver.Calls[0].Value.begin() + 4), (Bytes{3, 2, 1, 0}));
  EXPECT_EQ(Cached(44, 4), (Bytes{1, 2, 3, 0}));
}

TEST_F(DriverCallbacksTest, EveryQuestionSendsItsTypeAndValueAndFormOpenSendsNothing) {
  Cache(0, {2});
  Cache(1, {1});
  // Little-endian, so the numeric's value is 0x1234.
  Cache(2, {0x34, 0x12});
  Cache(4, U16(u"abc", 16));
  // The year comes first, low byte first: 0x07E8 is 2024, then month 3 and day 9.
  Cache(36, {0xE8, 0x07, 3, 9});
  Cache(40, {11, 12, 13});
  // The list has two entries this time, so {3, 1} must be sent with a zero behind it.
  gOrderedListOptionCount = 2;
  Cache(44, {3, 1});
  // A snapshot of the whole store. Comparing all 64 bytes also catches a write that lands on a
  // neighbouring question.
  Bytes Before = Cached(0, 64);

  // A driver that writes into every value it is handed at FORM_OPEN must not change the cache.
  Driver.Answer = [](const DriverCall &Call, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    if (Call.Action == EFI_BROWSER_ACTION_FORM_OPEN) Value->u64 = 0xA5A5A5A5A5A5A5A5ULL;
    return EFI_SUCCESS;
  };
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_FORM_OPEN);
  ASSERT_EQ(Driver.Calls.size(), 10u) << "ten callback questions, the plain numeric is not called";
  for (const DriverCall &Call : Driver.Calls) {
    EXPECT_EQ(Call.Action, EFI_BROWSER_ACTION_FORM_OPEN);
    EXPECT_EQ(Call.Type, EFI_IFR_TYPE_UNDEFINED);
    // The handed value is 22 zero bytes even though the cache holds data for these questions.
    EXPECT_EQ(Call.Value, Bytes(22, 0)) << "question " << Call.QuestionId;
    EXPECT_EQ(Call.BrowserActive, 1);
    EXPECT_EQ(Call.DriverCallActive, 1);
    EXPECT_EQ(Call.CurrentAction, EFI_BROWSER_ACTION_FORM_OPEN);
    EXPECT_EQ(Call.ContextHandle, Driver.HiiHandle);
    // Questions 0x21 to 0x28 lie in the varstore and report its index. The action and the ref have
    // none in kSource, so their own VariableIndex is expected.
    EXPECT_EQ(Call.ContextValue, Call.QuestionId >= 0x29 ? Control(Call.QuestionId)->VariableIndex : Store);
  }
  EXPECT_EQ(Cached(0, 64), Before);
  // Inside the calls the flags were 1 and the action FORM_OPEN. After the last one everything must
  // be back to its idle value, the context stack included.
  EXPECT_EQ(gBrowserActive, 0);
  EXPECT_EQ(gDriverCallActive, 0);
  EXPECT_EQ(gCurrentBrowserAction, 0u);
  EXPECT_EQ(gCallbackContextDepth, 0u);

  Driver.Calls.clear();
  Driver.Answer = nullptr;
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_RETRIEVE);
  struct Sent {
    EFI_QUESTION_ID Question;
    UINT8 Type;
    Bytes Value;  // Leading bytes.
  };
  // The config string id follows the 2-byte opcode header and the 11-byte question header of the
  // action opcode, hence offset 13.
  EFI_STRING_ID ConfigId = IfrRead16(Control(0x29)->Opcode, 13);
  // One row for each callback question, in the order of the form. A string question sends a string
  // id, which can't be known here, so its row has no bytes and its text is checked after the loop.
  const Sent Expected[] = {
      {0x21, EFI_IFR_TYPE_NUM_SIZE_8, {2, 0}},
      {0x22, EFI_IFR_TYPE_BOOLEAN, {1, 0}},
      {0x23, EFI_IFR_TYPE_NUM_SIZE_16, {0x34, 0x12, 0}},
      {0x24, EFI_IFR_TYPE_STRING, {}},
      {0x25, EFI_IFR_TYPE_STRING, {}},
      {0x26, EFI_IFR_TYPE_DATE, {0xE8, 0x07, 3, 9}},
      {0x27, EFI_IFR_TYPE_TIME, {11, 12, 13}},
      {0x28, EFI_IFR_TYPE_BUFFER, {3, 1, 0}},
      {0x29, EFI_IFR_TYPE_OTHER, {static_cast<UINT8>(ConfigId), static_cast<UINT8>(ConfigId >> 8)}},
      {0x2A, EFI_IFR_TYPE_REF, Bytes(22, 0)},
  };
  ASSERT_EQ(Driver.Calls.size(), 10u);
  for (UINTN Index = 0; Index < 10; Index++) {
    const DriverCall &Call = Driver.Calls[Index];
    SCOPED_TRACE(Call.QuestionId);
    EXPECT_EQ(Call.Action, EFI_BROWSER_ACTION_RETRIEVE);
    EXPECT_EQ(Call.QuestionId, Expected[Index].Question);
    EXPECT_EQ(Call.Type, Expected[Index].Type);
    // Only as many bytes as the row lists are compared. The zero at the end of a row shows that
    // the read stopped at the question's width: the one-of must send {2, 0}, though the next
    // cached byte is the checkbox's 1.
    EXPECT_EQ(Bytes(Call.Value.begin(), Call.Value.begin() + Expected[Index].Value.size()), Expected[Index].Value);
  }
  EXPECT_EQ(Driver.Calls[3].Text, u"abc") << "the string's text is sent as a string of the formset";
  // The password's 16 bytes were not filled above, so an empty text is sent.
  EXPECT_EQ(Driver.Calls[4].Text, u"");
  EXPECT_EQ(Cached(0, 64), Before) << "values handed back unchanged store the same bytes";
}

TEST_F(DriverCallbacksTest, ADriverThatChangesAStringIsHeard) {
  Change(0x24, 4, U16(u"old", 16), U16(u"new", 16));
  Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    if (Call.Action == EFI_BROWSER_ACTION_CHANGING) {
      EXPECT_EQ(Call.Text, u"new");
      // The value holds a string id, not characters. The driver answers by replacing the text
      // behind that same id, and the callback has to read the text again to notice.
      EXPECT_NE(SetStringAllLanguages(Driver.HiiHandle, Value->string, u"Driver's"), INVALID_STRING_ID);
    }
    return EFI_SUCCESS;
  };
  EXPECT_EQ(InvokeDriverCallback(Control(0x24), 0x24, CALLBACK_SELECTOR_CHANGING), EFI_SUCCESS);
  // The new text fills the field to its last byte, so it must be stored without a terminator and
  // without spilling into the password at offset 20.
  EXPECT_EQ(Cached(4, 16), U16(u"Driver's", 16));
  ASSERT_EQ(Driver.Calls.size(), 2u);
  EXPECT_EQ(Driver.Calls[1].Text, u"Driver's");
}

TEST_F(DriverCallbacksTest, APasswordGoesFromThePendingStringAndIsBlankedInEveryLanguageAfter) {
  Cache(20, U16(u"stored", 16));
  // The typed password goes into the pending string and not into the cache, which still holds
  // "stored" when the old value is saved on the next line.
  SaveControlOldString(Control(0x25), u"secret");
  SaveControlOldValue(Control(0x25));
  EFI_STRING_ID Sent = 0;
  Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    // The id is kept so that its text can be looked up after the call. CHANGED is left out, since
    // only the id sent with CHANGING is checked.
    if (Call.Action == EFI_BROWSER_ACTION_CHANGING) Sent = Value->string;
    return EFI_SUCCESS;
  };
  EXPECT_EQ(InvokeDriverCallback(Control(0x25), 0x25, CALLBACK_SELECTOR_CHANGING), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 2u);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(Driver.Calls[0].Text, u"secret");
  EXPECT_EQ(Cached(20, 16), U16(u"secret", 16)) << "the accepted password is kept";
  ASSERT_NE(Sent, 0);
  // Six spaces, one for each character of "secret". Calls[0].Text above still shows the password
  // because it was logged during the call, before the blanking.
  EXPECT_EQ(Text(Driver.HiiHandle, Sent, u"en-US"), u"      ");
  EXPECT_EQ(Text(Driver.HiiHandle, Sent, u"fr-FR"), u"      ");

  // A refused password leaves the stored one; the next call has no pending string left.
  Driver.Calls.clear();
  SaveControlOldString(Control(0x25), u"wrong");
  SaveControlOldValue(Control(0x25));
  Driver.Answer = [](const DriverCall &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS { return EFI_ACCESS_DENIED; };
  EXPECT_EQ(InvokeDriverCallback(Control(0x25), 0x25, CALLBACK_SELECTOR_CHANGING), EFI_ACCESS_DENIED);
  // "secret" has been the stored password since the first half of the test, so that is what the
  // refusal must leave.
  EXPECT_EQ(Cached(20, 16), U16(u"secret", 16));
  Driver.Calls.clear();
  // No pending string is saved before this call, so a leftover "wrong" would show up in the text
  // sent.
  EXPECT_EQ(InvokeDriverCallback(Control(0x25), 0x25, CALLBACK_SELECTOR_CHANGING), EFI_ACCESS_DENIED);
  EXPECT_EQ(Driver.Calls[0].Text, u"secret") << "from the cache, not a stale pending string";
}

TEST_F(DriverCallbacksTest, SkippedHandlesUnknownSelectorsAndMissingDriversCallNothing) {
  // The handle is changed in a copy, so the session's own record stays usable for the calls that
  // follow.
  CONTROL_INFO Skipped = *Control(0x21);
  Skipped.HiiHandle = CALLBACK_SKIPPED_HII_HANDLE;
  EXPECT_EQ(InvokeDriverCallback(&Skipped, 0x21, CALLBACK_SELECTOR_CHANGING), EFI_SUCCESS);
  EXPECT_EQ(InvokeDriverCallback(Control(0x21), 0x21, 5), EFI_UNSUPPORTED);
  EXPECT_EQ(InvokeDriverCallback(nullptr, 0x21, CALLBACK_SELECTOR_CHANGING), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Driver.Calls.empty());

  // The driver's protocol is gone (and its handle with it): HandleProtocol's status comes back
  // and the cache stays.
  Change(0x21, 0, {1}, {2});
  ASSERT_EQ(Driver.Host->RemoveAccess(), EFI_SUCCESS);
  EXPECT_EQ(InvokeDriverCallback(Control(0x21), 0x21, CALLBACK_SELECTOR_CHANGING), EFI_INVALID_PARAMETER);
  // The old value 1 is in the cache, not the edit 2: a driver that can't be reached has the effect
  // of a refusal.
  EXPECT_EQ(Cached(0, 1), Bytes{1});
  // The failure comes before any driver call, and still the flags must be back at 0.
  EXPECT_EQ(gDriverCallActive, 0);
  EXPECT_EQ(gBrowserActive, 0);
}

TEST_F(DriverCallbacksTest, DefaultActionsTakeTheDriversValue) {
  // A value that neither default uses, so a callback that ignored the driver's answer would leave
  // 5 and fail.
  Cache(2, {5, 0});
  for (UINTN Selector : {CALLBACK_SELECTOR_DEFAULT_STANDARD, CALLBACK_SELECTOR_DEFAULT_MANUFACTURING}) {
    Driver.Calls.clear();
    Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
      Value->u16 = static_cast<UINT16>(Call.Action == EFI_BROWSER_ACTION_DEFAULT_STANDARD ? 100 : 200);
      return EFI_SUCCESS;
    };
    EXPECT_EQ(InvokeDriverCallback(Control(0x23), 0x23, Selector), EFI_SUCCESS);
    // One call only: a default action is not followed by CHANGED as a CHANGING is.
    ASSERT_EQ(Driver.Calls.size(), 1u);
    EXPECT_EQ(Driver.Calls[0].Action, Selector);
    UINT16 Expected = Selector == CALLBACK_SELECTOR_DEFAULT_STANDARD ? 100 : 200;
    // The expected bytes are low byte first: 100 gives {0x64, 0} and 200 gives {0xC8, 0}.
    EXPECT_EQ(Cached(2, 2), (Bytes{static_cast<UINT8>(Expected), static_cast<UINT8>(Expected >> 8)}));
  }
}

// An action button's CHANGING answered with each request.
struct RequestCase {
  EFI_BROWSER_ACTION_REQUEST Request;
  const char *Confirmation;  // The screens' confirmation shown, or null.
  bool Exits;                // ExitCurrentForm called.
  bool Saves;                // Storage takes the cached value.
  bool Discards;             // The cache takes the stored value.
};

TEST_F(DriverCallbacksTest, EveryActionRequestDoesWhatItAsks) {
  // The first three requests only bring up their confirmation, with neither storage nor cache
  // changed. The form requests act at once: submit and apply write the cache to storage, discard
  // reloads the cache from it, and the two EXIT forms also leave the form. Reconnect does none of
  // this here.
  const RequestCase Cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_RESET, "ConfirmResetWithoutSaving", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, "ConfirmSaveAndExit", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, "ConfirmExitWithoutSaving", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, nullptr, true, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, nullptr, true, false, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, nullptr, false, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, nullptr, false, false, true},
      {EFI_BROWSER_ACTION_REQUEST_RECONNECT, nullptr, false, false, false},
  };
  for (const RequestCase &Case : Cases) {
    SCOPED_TRACE(Case.Request);
    fakes::Calls().clear();
    Driver.Calls.clear();
    Bytes Storage(64, 0);
    Storage[50] = 9;
    SetStored(Storage);
    // Storage has 9 and the cache 42 at the same offset. A save makes both 42, a discard makes
    // both 9, and otherwise they stay different.
    Cache(50, {42});  // An edit of the plain numeric.
    Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) -> EFI_STATUS {
      if (Call.Action == EFI_BROWSER_ACTION_CHANGING) *Request = Case.Request;
      return EFI_SUCCESS;
    };
    // Marks a page first, so that the count of 0 at the end shows the list was emptied and not
    // just never filled.
    MarkPageVisited(PageIndex);
    // The action button has no storage of its own, so a change at offset 50 can only come from the
    // request.
    EXPECT_EQ(InvokeDriverCallback(Control(0x29), 0x29, CALLBACK_SELECTOR_CHANGING), EFI_SUCCESS);
    EXPECT_EQ(Actions(), (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED}));
    // All three names are checked in every case, so a wrong or additional confirmation fails as
    // well as a missing one.
    for (const char *Name : {"ConfirmResetWithoutSaving", "ConfirmSaveAndExit", "ConfirmExitWithoutSaving"}) {
      EXPECT_EQ(FakeCalled(Name), Case.Confirmation != nullptr && std::string(Name) == Case.Confirmation) << Name;
    }
    EXPECT_EQ(FakeCalled("ExitCurrentForm"), Case.Exits);
    EXPECT_EQ(Stored()[50], Case.Saves ? 42 : 9);
    EXPECT_EQ(Cached(50, 1), Bytes{static_cast<UINT8>(Case.Discards ? 9 : 42)});
    // The loop does not reset this flag. FORM_APPLY comes right after FORM_DISCARD_EXIT and must
    // find it 0 again, so a value left from an earlier discard is caught.
    EXPECT_EQ(gDiscardRequested, Case.Discards ? 1 : 0);
    EXPECT_EQ(gVisitedPageCount, 0u) << "the visited pages are emptied";
  }
}

TEST_F(DriverCallbacksTest, ChangedCallsIgnoreTheRequestAndTextItemsSendTheirPrompt) {
  Driver.Answer = [](const DriverCall &Call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) -> EFI_STATUS {
    *Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    return EFI_SUCCESS;
  };
  // Question 0x77 is not in the formset: this call takes a handle, an id and a plain number and
  // needs no control.
  EXPECT_EQ(InvokeDriverCallbackChanged(Driver.HiiHandle, 0x77, 0x1122334455667788ULL), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_NUM_SIZE_64);
  // The 64-bit number, low byte first, then 14 zeros up to the 22 bytes of a value.
  EXPECT_EQ(Driver.Calls[0].Value, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(FakeCalled("ConfirmSaveAndExit"));

  Driver.Calls.clear();
  const CONTROL_INFO *Action = Control(0x29);
  EXPECT_EQ(InvokeTextItemCallback(Action, 0x29), EFI_SUCCESS);
  // A single CHANGING and no CHANGED, although the driver succeeded. A question's callback would
  // have sent both.
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].Action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_OTHER);
  // The prompt id is the first field after the 2-byte opcode header.
  EFI_STRING_ID Prompt = IfrRead16(Action->Opcode, 2);
  EXPECT_EQ(Driver.Calls[0].Value[0] | (Driver.Calls[0].Value[1] << 8), Prompt);
  EXPECT_EQ(Driver.Calls[0].ContextHandle, Driver.HiiHandle);
  // The same answer did not bring up the confirmation for the CHANGED call above, so this entry
  // must come from the text item.
  EXPECT_TRUE(FakeCalled("ConfirmSaveAndExit")) << "a text item's request is carried out";
  EXPECT_EQ(gCallbackContextDepth, 0u);
}

TEST_F(DriverCallbacksTest, NestedCallbacksKeepTheOuterFlagsAndTheInnermostContext) {
  Driver.Answer = [&](const DriverCall &Call, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    // Only the outer CHANGING starts a nested call. The nested question 0x29 and the later CHANGED
    // fall through to the return, which keeps this from recursing.
    if (Call.QuestionId == 0x21 && Call.Action == EFI_BROWSER_ACTION_CHANGING) {
      EXPECT_EQ(InvokeDriverCallback(Control(0x29), 0x29, CALLBACK_SELECTOR_RETRIEVE), EFI_SUCCESS);
      EXPECT_EQ(gBrowserActive, 1);
      EXPECT_EQ(gDriverCallActive, 1);
      // The nested RETRIEVE has returned, so the action must be the outer one again and just the
      // outer context may be left on the stack.
      EXPECT_EQ(gCurrentBrowserAction, EFI_BROWSER_ACTION_CHANGING);
      EXPECT_EQ(gCallbackContextDepth, 1u);
    }
    return EFI_SUCCESS;
  };
  EXPECT_EQ(InvokeDriverCallback(Control(0x21), 0x21, CALLBACK_SELECTOR_CHANGING), EFI_SUCCESS);
  // In order: CHANGING for 0x21, the nested RETRIEVE for 0x29, then CHANGED for 0x21.
  ASSERT_EQ(Driver.Calls.size(), 3u);
  EXPECT_EQ(Driver.Calls[1].QuestionId, 0x29);
  EXPECT_EQ(Driver.Calls[1].CurrentAction, EFI_BROWSER_ACTION_RETRIEVE);
  EXPECT_EQ(gDriverCallActive, 0);
  EXPECT_EQ(gBrowserActive, 0);
}

TEST_F(DriverCallbacksTest, AFailedAllocationAnywhereLeavesTheOldOrTheNewTextAndLeaksNothing) {
  // Each round makes a different allocation fail, the first, then the second, up to the sixteenth.
  // Where the call needs fewer than Nth allocations it can succeed, so the status is not fixed.
  for (uint64_t Nth = 1; Nth <= 16; Nth++) {
    SCOPED_TRACE(Nth);
    // Every round starts from the same old and new text, since the round before may have left
    // either in the cache.
    Change(0x24, 4, U16(u"old", 16), U16(u"new", 16));
    SaveControlOldString(Control(0x24), u"new");
    host::HostPool::Instance().FailAllocation(Nth);
    EFI_STATUS Status = InvokeDriverCallback(Control(0x24), 0x24, CALLBACK_SELECTOR_CHANGING);
    // Switched off straight after the call, so that the checks and the next round's setup don't
    // run into the failure.
    host::HostPool::Instance().FailAllocation(0);
    Bytes Text = Cached(4, 16);
    EXPECT_TRUE(Text == U16(u"old", 16) || Text == U16(u"new", 16));
    if (EFI_ERROR(Status)) {
      // EFI_NOT_FOUND has a meaning of its own as a driver's answer, where the new value is kept,
      // so running out of memory must not be reported as that.
      EXPECT_NE(Status, EFI_NOT_FOUND);
    }
  }
}

// An interactive text item under a SUPPRESS_IF on value 11 asks its driver on every timer action
// while it refreshes, as a text item: CHANGING with its prompt.
TEST_F(DriverCallbacksTest, AnInteractiveTextItemAsksItsDriverOnTimerActionsAsATextItem) {
  const CONTROL_INFO *Action = Control(0x29);
  ASSERT_NE(Action, nullptr);
  // The low seven bits of the second byte are the opcode's length. The top bit marks an open scope
  // and would spoil the count.
  UINT8 Length = static_cast<UINT8>(Action->Opcode[1] & 0x7F);
  // SUPPRESS_IF takes 2 bytes with the scope bit set (0x82), and EQ_ID_VAL takes 6: question 0x2B
  // and value 11, both low byte first. The action opcode and the END that closes the scope are
  // appended below. Question 0x2B is 0 after SetUp, so the item is not suppressed.
  Bytes Condition = {EFI_IFR_SUPPRESS_IF_OP, 0x82, EFI_IFR_EQ_ID_VAL_OP, 6, 0x2B, 0, 11, 0};
  Condition.insert(Condition.end(), Action->Opcode, Action->Opcode + Length);
  Condition.insert(Condition.end(), {EFI_IFR_END_OP, 2});
  for (UINT16 Refresh : {0, 3}) {
    // A copy for each round. It and Condition outlive the item, which is destroyed at the end of
    // the round.
    CONTROL_INFO Record = *Action;
    Record.Condition = Condition.data();
    // Eight bytes on, past the 2 of SUPPRESS_IF and the 6 of EQ_ID_VAL, lies the copied action
    // opcode. Both pointers are taken after the last insert, which could have moved the buffer.
    Record.Opcode = Condition.data() + 8;
    // The old refresh bits are cleared before the new ones are set. Otherwise they would mix, and
    // round 0 might not really have a refresh of 0.
    Record.ControlFlags = static_cast<UINT32>((Action->ControlFlags & ~CONTROL_FLAG_REFRESH_MASK) |
                                              CONTROL_FLAG_CALLBACK | (Refresh << CONTROL_FLAG_REFRESH_SHIFT));
    VOID *Item = nullptr;
    ASSERT_EQ(gInteractiveTextMethods.Base.Create(&Item), EFI_SUCCESS);
    ASSERT_EQ(gInteractiveTextMethods.Base.Initialize(Item, &Record), EFI_SUCCESS);
    ACTION_OBJECT *Timer = nullptr;
    ASSERT_EQ(gActionMethods.Create(&Timer), EFI_SUCCESS);
    Timer->Kind = ACTION_KIND_TIMER;
    Driver.Calls.clear();
    EXPECT_EQ(gInteractiveTextMethods.Base.HandleAction(Item, Timer), EFI_SUCCESS);
    if (Refresh == 0) {
      EXPECT_TRUE(Driver.Calls.empty()) << "refresh byte 0";
    } else {
      ASSERT_EQ(Driver.Calls.size(), 1u);
      EXPECT_EQ(Driver.Calls[0].Action, EFI_BROWSER_ACTION_CHANGING);
      EXPECT_EQ(Driver.Calls[0].Type, EFI_IFR_TYPE_OTHER);
      EXPECT_EQ(Driver.Calls[0].Value[0] | (Driver.Calls[0].Value[1] << 8), IfrRead16(Action->Opcode, 2));
    }
    (VOID) Timer->Methods->Destroy(Timer, TRUE);
    (VOID) gInteractiveTextMethods.Base.Destroy(Item, TRUE);
  }
}

// A submenu with a callback shows its destination first; a driver that fails the call (other
// than with EFI_INVALID_PARAMETER) sends the user back to the submenu's own page.
std::vector<UINT32> gSubmenuTargets;
VOID EFIAPI RecordSubmenuTarget(VOID *, VOID *, VOID *Record) {
  // The target is read out during the call, so two calls that use the same record still give two
  // entries.
  gSubmenuTargets.push_back(static_cast<CONTROL_CALLBACK_RECORD *>(Record)->Target);
}

TEST_F(DriverCallbacksTest, ASubmenuWhoseDriverFailsLeavesTheUserOnItsPage) {
  const CONTROL_INFO *Ref = Control(0x2A);
  ASSERT_NE(Ref, nullptr);
  struct Case {
    const char *Name;
    EFI_STATUS Answer;
    // The pages the submenu asks for, in order. The destination comes first in both cases, and the
    // submenu's own page follows only after the failure.
    std::vector<UINT32> Targets;
  };
  const Case Cases[] = {{"unsupported", EFI_UNSUPPORTED, {Ref->DestinationPageIndex, Ref->PageIndex}},
                        {"success", EFI_SUCCESS, {Ref->DestinationPageIndex}}};
  for (const Case &C : Cases) {
    // The same answer goes to whatever action the driver is sent, so the case does not depend on
    // which one the submenu uses.
    Driver.Answer = [&](const DriverCall &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) { return C.Answer; };
    VOID *Submenu = nullptr;
    ASSERT_EQ(gSubmenuMethods.Base.Create(&Submenu), EFI_SUCCESS);
    CONTROL_CALLBACK_RECORD Record = {CONTROL_CALLBACK_GOTO_PAGE, 12, 0, 0, 0, 0, nullptr};
    (VOID) gSubmenuMethods.Base.SetCallback(Submenu, nullptr, RecordSubmenuTarget, &Record);
    ASSERT_EQ(gSubmenuMethods.Base.Initialize(Submenu, const_cast<CONTROL_INFO *>(Ref)), EFI_SUCCESS);
    ASSERT_EQ(gSubmenuMethods.SetFocus(Submenu, TRUE), EFI_SUCCESS);
    ACTION_OBJECT *Key = nullptr;
    ASSERT_EQ(gActionMethods.Create(&Key), EFI_SUCCESS);
    Key->Kind = ACTION_KIND_KEY;
    *ActionKey(Key) = KEY_RECORD{0, u'\r', 0, 0, {}, 0, {}};
    // Cleared after the setup, so only the targets that the key brings are compared.
    gSubmenuTargets.clear();
    // The driver's error is not passed on: the action succeeds in both cases, and the failure
    // shows only in the second target.
    EXPECT_EQ(gSubmenuMethods.Base.HandleAction(Submenu, Key), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(gSubmenuTargets, C.Targets) << C.Name;
    // Without this the success case would also pass if the driver were never asked, since one
    // target is all it expects.
    EXPECT_FALSE(Driver.Calls.empty()) << C.Name;
    // Emptied for the next round, or the check above would be met by this round's calls.
    Driver.Calls.clear();
    (VOID) Key->Methods->Destroy(Key, TRUE);
    (VOID) gSubmenuMethods.Base.Destroy(Submenu, TRUE);
  }
}

}  // namespace
}  // namespace sessiontest

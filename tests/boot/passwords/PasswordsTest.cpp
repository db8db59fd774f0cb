// Post and setup passwords: the stored forms, the installed bits, and the prompts typed on the
// emulated keyboard, with the access level each answer grants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "boot/passwords/Passwords.h"
#include "engine/EngineState.h"
#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/Keyboard.h"
#include "host/consoles/TextConsole.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/StatusCode.h"
#include "platform/Protocol/SystemInfoServices.h"

namespace {

// Drives the password code through its public calls against an emulated machine. A test writes a
// record into the JOXVYKSetup variable, scripts keystrokes, runs the post or setup check, then
// reads the outcome from gPasswordAccess, the SystemAccess variable and the halt counter. Those
// are global state, so the fixture resets the engine after each test, and tests that need several
// fresh machines reset and set up again themselves. Keys have to be scripted before the check is
// called, because the check reads them while it runs.
constexpr EFI_GUID kJoxGuid = JOX_VYK_SETUP_VARIABLE_GUID;
constexpr EFI_GUID kAccessGuid = SYSTEM_ACCESS_VARIABLE_GUID;
const UINT8 kSalt[PASSWORD_HASH_SALT_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Stands in for stopping the machine: the handler returns, so a refused prompt comes back to the
// test and the count tells how often a halt was requested.
int sHalts = 0;
void CountHalt() { sHalts++; }

// Builds a one-way field with a repeated salt byte, so the same text and SaltByte give the same
// bytes in each run. It returns a value, which rules out ASSERT_EQ here; a failed hash is reported
// and the field is still returned.
std::vector<UINT8> Hashed(const char16_t *Text, UINT8 SaltByte = 1) {
  UINT8 Salt[PASSWORD_HASH_SALT_SIZE];
  std::memset(Salt, SaltByte, sizeof(Salt));
  std::vector<UINT8> Field(PASSWORD_FIELD_SIZE, 0);
  EXPECT_EQ(MakePasswordHash(reinterpret_cast<const CHAR16 *>(Text), Salt, Field.data()), EFI_SUCCESS);
  return Field;
}

// Builds the upper-cased text form: two bytes for each character, low byte first, zero-filled to
// the field size. "abc" becomes 41 00 42 00 43 00 and then zeros. Letters outside a to z are
// stored unchanged. Text may hold at most PASSWORD_FIELD_SIZE / 2 characters, as the loop has no
// bound of its own.
std::vector<UINT8> PlainUpper(const char16_t *Text) {
  std::vector<UINT8> Field(PASSWORD_FIELD_SIZE, 0);
  for (size_t i = 0; Text[i] != 0; i++) {
    char16_t C = Text[i] >= u'a' && Text[i] <= u'z' ? static_cast<char16_t>(Text[i] - 32) : Text[i];
    Field[2 * i] = static_cast<UINT8>(C);
    Field[2 * i + 1] = static_cast<UINT8>(C >> 8);
  }
  return Field;
}

class PasswordsTest : public ::testing::Test {
 protected:
  // Also called from inside tests after ResetEngineState to get a second machine, so whatever a
  // test counts or hooks has to be set again here. An ASSERT that fails in such a nested call
  // leaves SetUp but not the calling test.
  void SetUp() override {
    sHalts = 0;
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);  // Its font measures the prompt's texts.
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    gPasswordHaltHandler = CountHalt;
  }
  void TearDown() override { ResetEngineState(); }

  // Lays out the 81-byte record: the user field from byte 0, the administrator field from byte 40,
  // and byte 80 left zero. A smaller Size cuts the finished record, so 60 keeps the user field and
  // just the first 20 bytes of the administrator field.
  static void SetRecord(const std::vector<UINT8> &User, const std::vector<UINT8> &Admin, size_t Size = 81) {
    std::vector<UINT8> Record(81, 0);
    std::copy(User.begin(), User.end(), Record.begin());
    std::copy(Admin.begin(), Admin.end(), Record.begin() + 40);
    Record.resize(Size);
    // Attributes 7 are non-volatile, boot-service and runtime access together.
    ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, Record.data(), Record.size()), EFI_SUCCESS);
  }
  // Types the keys one millisecond apart from now on: the prompt empties the input when it
  // opens, so nothing typed ahead of it counts.
  static void Type(const std::u16string &Keys) {
    // Each character becomes two steps, a wait and a stroke, so the first key arrives a
    // millisecond after the script starts and not at once.
    host::consoles::KeyScript Script;
    for (char16_t C : Keys) {
      host::consoles::KeyScriptStep Wait;
      Wait.kind = host::consoles::KeyScriptStep::Kind::Wait;
      Wait.waitMilliseconds = 1;
      Script.steps.push_back(Wait);
      host::consoles::KeyScriptStep Step;
      // Escape has no character in the UEFI key data; it is reported as scan code 0x17 with
      // UnicodeChar left at zero. Enter and Backspace do travel as characters, so they take the
      // other branch.
      if (C == 0x1B) {
        Step.stroke.key.ScanCode = 0x17;
      } else {
        Step.stroke.key.UnicodeChar = C;
      }
      Script.steps.push_back(Step);
    }
    (void)host::consoles::Consoles()->keyboard->PlayScript(Script);
  }
  // Returns the stored level, or -1 when the variable cannot be read as one byte. Value starts at
  // 0xEE so that a read which succeeds without filling it would not pass for level 0 or 1.
  static int SystemAccess() {
    UINT8 Value = 0xEE;
    UINTN Size = 1;
    UINT32 Attributes = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(u"SystemAccess"), const_cast<EFI_GUID *>(&kAccessGuid), &Attributes,
                         &Size, &Value) != EFI_SUCCESS) {
      return -1;
    }
    return Value;
  }
  static std::vector<UINT8> Zero() { return std::vector<UINT8>(PASSWORD_FIELD_SIZE, 0); }
};

TEST_F(PasswordsTest, TheOneWayFormMatchesCaseInsensitivelyAndHidesTheText) {
  std::vector<UINT8> Field = Hashed(u"Secret1");
  // The marker is the field's first 16-bit word, low byte first.
  EXPECT_EQ(Field[0] | (Field[1] << 8), PASSWORD_ONE_WAY_MARKER);
  EXPECT_TRUE(PasswordFieldMatches(Field.data(), u"secret1"));
  EXPECT_TRUE(PasswordFieldMatches(Field.data(), u"SECRET1"));
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u"secret"));
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u""));
  // No trace of the text in the field, and the salt changes the stored bytes.
  std::vector<UINT8> Plain = PlainUpper(u"Secret1");
  // Six bytes are the first three letters, "SEC", as stored in the plain form. Looking for a short
  // prefix catches a partial leak that a search for the whole text would miss.
  EXPECT_EQ(std::search(Field.begin(), Field.end(), Plain.begin(), Plain.begin() + 6), Field.end());
  EXPECT_NE(Hashed(u"Secret1", 1), Hashed(u"Secret1", 2));
  // A damaged round count never matches.
  Field[2] = 0;
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u"Secret1"));
  UINT8 Out[PASSWORD_FIELD_SIZE];
  // Both ends of the length range are refused: no characters, and 21, one more than a field can
  // take.
  EXPECT_EQ(MakePasswordHash(u"", kSalt, Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MakePasswordHash(u"123456789012345678901", kSalt, Out), EFI_INVALID_PARAMETER);
}

TEST_F(PasswordsTest, OlderStoredFormsStillVerify) {
  std::vector<UINT8> Plain = PlainUpper(u"abc");
  EXPECT_TRUE(PasswordFieldMatches(Plain.data(), u"aBc"));
  std::vector<UINT8> Encoded = Plain;
  // The hook encodes in place, so it works on a copy and Plain stays available for the comparison
  // below.
  RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(Encoded.data()), Encoded.size());
  // Had the hook left the bytes alone, the checks below would just repeat the plain-text case, so
  // the test stops here.
  ASSERT_NE(Encoded, Plain);
  EXPECT_TRUE(PasswordFieldMatches(Encoded.data(), u"abc"));
  EXPECT_FALSE(PasswordFieldMatches(Encoded.data(), u"abd"));
  std::vector<UINT8> None = Zero();
  // An all-zero field means no password is set, and that must not be taken as a password that an
  // empty answer satisfies.
  EXPECT_FALSE(PasswordFieldMatches(None.data(), u""));
}

TEST_F(PasswordsTest, InstalledBitsFailClosedOnADamagedRecord) {
  EXPECT_EQ(GetInstalledPasswords(), 0);  // No record: none was ever set.
  SetRecord(Hashed(u"user"), Zero());
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED);
  SetRecord(Hashed(u"user"), Hashed(u"admin"));
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED);
  // Cut to 60 bytes, the record can no longer say which passwords exist, so both count as
  // installed, even though the user field here is all zero.
  SetRecord(Zero(), Hashed(u"admin"), 60);
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED);
  // The right administrator text earns nothing either, since a damaged record is not compared with
  // answers.
  EXPECT_EQ(DecidePasswordLevel(u"admin"), PASSWORD_ACCESS_NONE);
  // At post the short record asks, and nothing typed opens it.
  Type(u"admin\r\r\r\r\r");
  EXPECT_EQ(CheckPostPassword(), 0u);
  EXPECT_EQ(sHalts, 1);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_NONE);
}

struct PromptCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only characters
  // GoogleTest accepts there.
  const char *name;
  bool admin;              // An administrator password is installed too.
  std::u16string keys;     // Typed at the post prompt.
  UINT32 level;            // gPasswordAccess afterwards.
  int systemAccess;        // SystemAccess afterwards (-1: not written).
  int halts;
};

class PostPromptTest : public PasswordsTest, public ::testing::WithParamInterface<PromptCase> {};

// Checks one answer sequence from start to finish: the return value is 1 when the prompt was
// passed and 0 when it was refused, and the level, the variable and the halt count must agree with
// it.
TEST_P(PostPromptTest, GrantsTheLevelTheAnswerEarns) {
  const PromptCase &Case = GetParam();
  // The two fields use different stored forms on purpose: the user's is one-way and the
  // administrator's is upper-cased text, so one prompt has to test its answer against both.
  SetRecord(Hashed(u"userpw"), Case.admin ? PlainUpper(u"adminpw") : Zero());
  Type(Case.keys);
  UINT64 Result = CheckPostPassword();
  EXPECT_EQ(Result, Case.level != 0 ? 1u : 0u);
  EXPECT_EQ(gPasswordAccess, Case.level);
  EXPECT_EQ(SystemAccess(), Case.systemAccess);
  EXPECT_EQ(sHalts, Case.halts);
  // Once decided, later checks ask nothing.
  if (Case.level != 0) {
    // Returns 0 although access was granted, because this call asked nothing. No keys are left in
    // the script, so a second prompt would have no answer to read.
    EXPECT_EQ(CheckPostPassword(), 0u);
    CheckSetupPassword();
    EXPECT_EQ(gPasswordAccess, Case.level);
  }
}

// A wrong answer is followed by one extra Enter, which closes the notice and is not charged.
// EscUsesNoAttempt proves it: three Escapes, two wrong answers and two extra Enters still leave
// the third attempt for "userpw". A lone user password earns level 2 and SystemAccess 0; beside an
// administrator password the same answer earns level 1 and SystemAccess 1. When access is refused
// SystemAccess stays unwritten, hence -1.
INSTANTIATE_TEST_SUITE_P(
    Answers, PostPromptTest,
    ::testing::Values(PromptCase{"OnlyUserLowerCaseOpensAll", false, u"USERPW\r", 2, 0, 0},
                      PromptCase{"UserBesideAdminIsUserLevel", true, u"userpw\r", 1, 1, 0},
                      PromptCase{"AdminAtPostIsFull", true, u"adminpw\r", 2, 0, 0},
                      PromptCase{"EscUsesNoAttempt", false, u"x\x1B\x1B\x1Bno\r\rno\r\ruserpw\r", 2, 0, 0},
                      PromptCase{"BackspaceEdits", false, u"userpx\bw\r", 2, 0, 0},
                      PromptCase{"EmptyEnterUsesAnAttempt", false, u"\r\r\r\r\r", 0, -1, 1},
                      PromptCase{"ThreeWrongTriesHalt", true, u"a\r\rb\r\rc\r", 0, -1, 1}),
    [](const ::testing::TestParamInfo<PromptCase> &Info) { return std::string(Info.param.name); });

TEST_F(PasswordsTest, TwentyCharactersFitAndATwentyFirstIsIgnored) {
  SetRecord(Hashed(u"abcdefghijklmnopqrst"), Zero());
  // The password is the 20 letters a to t. Were U or V accepted, the answer would no longer match;
  // the prompt has to drop them and still take the Enter.
  Type(u"abcdefghijklmnopqrstUV\r");
  EXPECT_EQ(CheckPostPassword(), 1u);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
}

TEST_F(PasswordsTest, SetupEntryAsksOnlyForAnAdministratorPassword) {
  SetRecord(Hashed(u"userpw"), Zero());
  // No keys are scripted: with no administrator password, setup opens at full level without a
  // prompt.
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
  EXPECT_EQ(SystemAccess(), 0);

  // Starts a fresh machine, since the level granted above would make the next checks return
  // without asking.
  ResetEngineState();
  SetUp();
  SetRecord(Zero(), Hashed(u"adminpw"));
  EXPECT_EQ(CheckPostPassword(), 0u);  // No user password: nothing asked at post.
  // "userpw" is not an installed password here, so it costs one attempt; the extra Enter closes
  // the notice and the second attempt succeeds without a halt.
  Type(u"userpw\r\radminpw\r");
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
  EXPECT_EQ(sHalts, 0);

  ResetEngineState();
  SetUp();
  SetRecord(Zero(), Hashed(u"adminpw"));
  // Setup allows three attempts, as post does, and then requests the halt.
  Type(u"a\r\rb\r\rc\r");
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_NONE);
  EXPECT_EQ(sHalts, 1);
}

// Follows one machine through setting, deleting and clearing passwords. The order matters: the
// installed bits are read after each change, so that the driver has seen the new record before the
// next step removes it.
TEST_F(PasswordsTest, ADeletedRecordStaysClosedOnceAPasswordWasSeen) {
  const EFI_GUID Guid = JOX_VYK_SETUP_VARIABLE_GUID;
  SetRecord(Hashed(u"user"), Zero());
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED);
  // What was seen is kept where an operating system cannot reach it.
  UINT8 Seen = 0;
  UINTN Size = 1;
  UINT32 Attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(PASSWORDS_SEEN_VARIABLE), const_cast<EFI_GUID *>(&Guid), &Attributes,
                             &Size, &Seen),
            EFI_SUCCESS);
  EXPECT_EQ(Seen, PASSWORD_USER_INSTALLED);
  // Without runtime access a variable can no longer be reached once boot services end. The
  // comparison is exact, so an added runtime bit would fail the test.
  EXPECT_EQ(Attributes, static_cast<UINT32>(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS));
  // The record deleted: the password still counts, nothing typed opens the machine.
  ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED);
  // "user" was the right password, but with the record gone there is nothing to compare it with.
  // It uses the first attempt and the two empty ones after it use the rest.
  Type(u"user\r\r\r\r\r");
  EXPECT_EQ(CheckPostPassword(), 0u);
  EXPECT_EQ(sHalts, 1);
  // Passwords cleared in setup: the record says so, and a later deletion opens the machine.
  SetRecord(Zero(), Zero());
  // An intact record with two empty fields is a statement that no password exists, unlike an
  // absent one. Reading it also drops the remembered bits, which is why the deletion below reports
  // 0 and not the user bit.
  EXPECT_EQ(GetInstalledPasswords(), 0);
  ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(GetInstalledPasswords(), 0);
  // The board's NVRAM clear (both variables gone) is the recovery.
  SetRecord(Hashed(u"user"), Hashed(u"admin"));
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED);
  ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, nullptr, 0), EFI_SUCCESS);
  // Deleting the record alone would still report both passwords, as the user password did above;
  // the remembered bits have to go too. Attributes 3 match how that variable is stored,
  // non-volatile with boot-service access.
  ASSERT_EQ(host::SetVariableRaw(reinterpret_cast<const char16_t *>(PASSWORDS_SEEN_VARIABLE), Guid, 3, nullptr, 0),
            EFI_SUCCESS);
  EXPECT_EQ(GetInstalledPasswords(), 0);
}

TEST_F(PasswordsTest, NewStoresUseTheOneWayFormAndEveryFormVerifies) {
  UINT8 First[PASSWORD_FIELD_SIZE], Second[PASSWORD_FIELD_SIZE];
  ASSERT_EQ(MakeStoredPasswordField(u"SECRET", First, sizeof(First)), EFI_SUCCESS);
  ASSERT_EQ(MakeStoredPasswordField(u"SECRET", Second, sizeof(Second)), EFI_SUCCESS);
  EXPECT_EQ(First[0] | (First[1] << 8), PASSWORD_ONE_WAY_MARKER);
  // The same text is stored twice, so only a fresh salt for each store can make the bytes differ.
  EXPECT_NE(std::memcmp(First, Second, sizeof(First)), 0) << "two stores share a salt";
  EXPECT_TRUE(VerifyStoredPasswordField(First, sizeof(First), u"SECRET", TRUE));
  // A correct beginning is not enough: the answer is one letter short.
  EXPECT_FALSE(VerifyStoredPasswordField(First, sizeof(First), u"SECRE", TRUE));
  EXPECT_FALSE(VerifyStoredPasswordField(First, sizeof(First), u"", TRUE));
  EXPECT_TRUE(PasswordFieldMatches(First, u"secret"));  // And the post prompt takes it.
  // The engine's earlier one-way form, the upper-cased text and the encoded text all verify, at
  // setup and at post.
  std::vector<UINT8> Engine(PASSWORD_FIELD_SIZE, 0);
  ASSERT_EQ(MakeHashedPassword(u"SECRET", Engine.data(), Engine.size()), EFI_SUCCESS);
  std::vector<UINT8> Plain = PlainUpper(u"secret");
  std::vector<UINT8> Encoded = Plain;
  RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(Encoded.data()), Encoded.size());
  // The list holds pointers, so the three fields are checked in place without being copied.
  for (const std::vector<UINT8> *Field : {&Engine, &Plain, &Encoded}) {
    EXPECT_TRUE(VerifyStoredPasswordField(Field->data(), Field->size(), u"SECRET", TRUE));
    EXPECT_TRUE(PasswordFieldMatches(Field->data(), u"Secret"));
    // Differs from the password in its last letter alone, so a comparison that stopped early would
    // be caught.
    EXPECT_FALSE(PasswordFieldMatches(Field->data(), u"Secreu"));
  }
  // An empty text clears the field; a text the field cannot hold is refused.
  ASSERT_EQ(MakeStoredPasswordField(u"", First, sizeof(First)), EFI_SUCCESS);
  // First still held a hash before this store, so a zero count equal to its size proves that every
  // old byte was overwritten.
  EXPECT_EQ(std::count(First, First + sizeof(First), 0), static_cast<long>(sizeof(First)));
  EXPECT_EQ(MakeStoredPasswordField(u"123456789012345678901", First, sizeof(First)), EFI_INVALID_PARAMETER);
  // A field of another size keeps the engine's form.
  UINT8 Other[32];
  // At 32 bytes the field does not have the record's size, so the store falls back to the form
  // that IsHashedPasswordField recognises.
  ASSERT_EQ(MakeStoredPasswordField(u"SECRET", Other, sizeof(Other)), EFI_SUCCESS);
  EXPECT_TRUE(IsHashedPasswordField(Other, sizeof(Other)));
  EXPECT_TRUE(VerifyStoredPasswordField(Other, sizeof(Other), u"SECRET", FALSE));
}

// Counts the notifications of one signal GUID.
struct SignalCount {
  // Protocol GUID to watch; the event registered for it fires when an interface with this GUID is
  // installed.
  EFI_GUID guid;
  int count = 0;
};
// Context is the address of one SignalCount, so a single function serves all five events.
VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) { static_cast<SignalCount *>(Context)->count++; }

TEST_F(PasswordsTest, ThePromptSignalsReportsAndPutsTheScreenBack) {
  // The order here fixes the positions in the count vectors compared below: start, full level,
  // user level, failed, end.
  SignalCount Signals[] = {
      {{0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}}},  // start
      {{0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}}},  // full level
      {{0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}}},  // user level
      {{0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}}},  // failed
      {{0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}}},  // end
  };
  // Taken by reference because the element's own address goes to the event as its context; a copy
  // would collect the counts and be lost.
  for (SignalCount &Signal : Signals) {
    EFI_EVENT Event = nullptr;
    VOID *Registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signal, &Event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&Signal.guid, Event, &Registration), EFI_SUCCESS);
  }
  auto Counts = [&] {
    std::vector<int> Out;
    for (const SignalCount &Signal : Signals) Out.push_back(Signal.count);
    return Out;
  };
  // Counts the status codes whose type and value both match; each comparison adds 0 or 1.
  auto Reported = [](UINT32 Type, UINT32 Value) {
    int Found = 0;
    for (const host::StatusCodeRecord &Code : host::StatusCodes()) Found += Code.type == Type && Code.value == Value;
    return Found;
  };
  // An administrator password is installed too, so that "user" earns the user level and its
  // signal, not the full one.
  SetRecord(Hashed(u"user"), Hashed(u"admin"));
  ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
  DrawStringAt(2, 3, u"post message", 0x07);
  FlushScreenBuffer();
  // Saved after the flush and before the prompt, so it holds the message the prompt will cover.
  SCREEN_BUFFER *Before = SaveScreenBuffer();
  ASSERT_NE(Before, nullptr);
  Type(u"user\r");
  EXPECT_EQ(CheckPostPassword(), 1u);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_USER);
  // One start, one user-level grant and one end; the full-level and failed signals stay at zero.
  EXPECT_EQ(Counts(), (std::vector<int>{1, 0, 1, 0, 1}));
  EXPECT_EQ(Reported(EFI_PROGRESS_CODE, 0x03051006), 1);
  EXPECT_EQ(Reported(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051001), 0);
  // The text screen the prompt covered is back as it was.
  SCREEN_BUFFER *After = SaveScreenBuffer();
  ASSERT_NE(After, nullptr);
  // Compares the characters on the screen, not their colours.
  EXPECT_EQ(std::memcmp(After->Character, Before->Character, sizeof(Before->Character)), 0);
  FreePool(Before);
  FreePool(After);

  // Takes back the granted level; otherwise the next check would return 0 without prompting.
  gPasswordAccess = PASSWORD_ACCESS_NONE;
  Type(u"a\r\rb\r\rc\r");
  EXPECT_EQ(CheckPostPassword(), 0u);
  EXPECT_EQ(sHalts, 1);
  // The counts run on from the first prompt: the refused one adds a start, a failure and an end,
  // so {1, 0, 1, 0, 1} becomes {2, 0, 1, 1, 2}.
  EXPECT_EQ(Counts(), (std::vector<int>{2, 0, 1, 1, 2}));
  EXPECT_EQ(Reported(EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03051001), 1);
}

// Runs the post policy on a fresh machine for each case. In the table the prompt is skipped in one
// situation: the platform record has byte 0 set, byte 69 is not 1 and CheckUserPSW is off.
TEST_F(PasswordsTest, ThePlatformDecidesWhetherPostAsks) {
  struct PolicyCase {
    const char *name;
    // Whether a platform record is installed at all; without one the two bytes below are unused.
    bool record;
    UINT8 byte0, byte69, checkUserPsw;
    bool asks;
  };
  const PolicyCase Cases[] = {
      {"no platform record", false, 0, 0, 0, true},   {"byte 0 clear", true, 0, 0, 0, true},
      {"byte 0 set", true, 1, 0, 0, false},          {"byte 69 is 1", true, 1, 1, 0, true},
      {"CheckUserPSW on", true, 1, 0, 1, true},
  };
  for (const PolicyCase &Case : Cases) {
    ResetEngineState();
    SetUp();
    SetRecord(Hashed(u"user"), Zero());
    PLATFORM_RECORD Platform{};
    Platform.Bytes[0] = Case.byte0;
    Platform.Bytes[69] = Case.byte69;
    // A null handle makes the install create a new one, and the test below for a non-null handle
    // then tells whether there is something to uninstall.
    EFI_HANDLE Handle = nullptr;
    if (Case.record) {
      ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gPlatformRecordGuid, EFI_NATIVE_INTERFACE, &Platform),
                EFI_SUCCESS);
    }
    if (Case.checkUserPsw != 0) {
      const EFI_GUID Guid = CHECK_USER_PSW_VARIABLE_GUID;
      ASSERT_EQ(host::SetVariableRaw(u"CheckUserPSW", Guid, 3, &Case.checkUserPsw, 1), EFI_SUCCESS);
    }
    Type(u"user\r");
    EXPECT_EQ(CheckUserPasswordPolicy(), Case.asks ? 1u : 0u) << Case.name;
    // Skipping the prompt grants nothing: the level stays at none, and does not become full.
    EXPECT_EQ(gPasswordAccess, Case.asks ? PASSWORD_ACCESS_FULL : PASSWORD_ACCESS_NONE) << Case.name;
    if (Handle != nullptr) {
      // The protocol refers to Platform, which goes out of scope with this pass of the loop, so it
      // is removed first.
      ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &gPlatformRecordGuid, &Platform), EFI_SUCCESS);
    }
  }
}

TEST_F(PasswordsTest, ThePromptIsABoxWithAMaskedField) {
  SetRecord(Hashed(u"user"), Zero());
  std::vector<host::consoles::TextCall> Calls;
  // Records console calls from here until the log is detached, so the reads of the screen further
  // down work on the console itself.
  host::consoles::Consoles()->textOut->SetCallLog(&Calls);
  Type(u"user\r");
  EXPECT_EQ(CheckPostPassword(), 1u);
  host::consoles::Consoles()->textOut->SetCallLog(nullptr);
  // What the console was asked to show: the title in the box, the field masked (the screen
  // sends only the cells that changed, so the whole mask shows once the field was redrawn over
  // the box), never the typed text.
  bool Title = false, FourStars = false, Text = false;
  for (const host::consoles::TextCall &Call : Calls) {
    if (Call.kind != host::consoles::TextCall::Kind::OutputString) continue;
    Title = Title || Call.text.find(u"Enter Password") != std::u16string::npos;
    // Four stars in one string match the four letters of "user".
    FourStars = FourStars || Call.text.find(u"****") != std::u16string::npos;
    // Both cases are searched, since passwords are compared without regard to case and an
    // upper-cased copy would give the text away just as well.
    Text = Text || Call.text.find(u"user") != std::u16string::npos || Call.text.find(u"USER") != std::u16string::npos;
  }
  EXPECT_TRUE(Title);
  EXPECT_TRUE(FourStars);
  EXPECT_FALSE(Text) << "the typed text reached the screen";
  // Once passed, the screen the prompt covered is back.
  host::consoles::TextConsole &Screen = *host::consoles::Consoles()->textOut;
  for (uint32_t Row = 0; Row < Screen.rows(); Row++) {
    EXPECT_EQ(Screen.RowText(Row).find("Enter Password"), std::string::npos) << Row;
  }
}

}  // namespace

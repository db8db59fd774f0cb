// Post and setup passwords: the stored forms, the installed bits, and the prompts typed on the
// emulated keyboard, with the access level each answer grants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/passwords/Passwords.h"
#include "engine/EngineState.h"
#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/Keyboard.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace {

constexpr EFI_GUID kJoxGuid = JOX_VYK_SETUP_VARIABLE_GUID;
constexpr EFI_GUID kAccessGuid = SYSTEM_ACCESS_VARIABLE_GUID;
const UINT8 kSalt[PASSWORD_HASH_SALT_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

int sHalts = 0;
void CountHalt() { sHalts++; }

std::vector<UINT8> Hashed(const char16_t *Text, UINT8 SaltByte = 1) {
  UINT8 Salt[PASSWORD_HASH_SALT_SIZE];
  std::memset(Salt, SaltByte, sizeof(Salt));
  std::vector<UINT8> Field(PASSWORD_FIELD_SIZE, 0);
  EXPECT_EQ(MakePasswordHash(reinterpret_cast<const CHAR16 *>(Text), Salt, Field.data()), EFI_SUCCESS);
  return Field;
}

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
  void SetUp() override {
    sHalts = 0;
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    gPasswordHaltHandler = CountHalt;
  }
  void TearDown() override { ResetEngineState(); }

  static void SetRecord(const std::vector<UINT8> &User, const std::vector<UINT8> &Admin, size_t Size = 81) {
    std::vector<UINT8> Record(81, 0);
    std::copy(User.begin(), User.end(), Record.begin());
    std::copy(Admin.begin(), Admin.end(), Record.begin() + 40);
    Record.resize(Size);
    ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, Record.data(), Record.size()), EFI_SUCCESS);
  }
  // Types the keys one millisecond apart from now on: the prompt empties the input when it
  // opens, so nothing typed ahead of it counts.
  static void Type(const std::u16string &Keys) {
    host::consoles::KeyScript Script;
    for (char16_t C : Keys) {
      host::consoles::KeyScriptStep Wait;
      Wait.kind = host::consoles::KeyScriptStep::Kind::Wait;
      Wait.waitMilliseconds = 1;
      Script.steps.push_back(Wait);
      host::consoles::KeyScriptStep Step;
      if (C == 0x1B) {
        Step.stroke.key.ScanCode = 0x17;
      } else {
        Step.stroke.key.UnicodeChar = C;
      }
      Script.steps.push_back(Step);
    }
    (void)host::consoles::Consoles()->keyboard->PlayScript(Script);
  }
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
  EXPECT_EQ(Field[0] | (Field[1] << 8), PASSWORD_ONE_WAY_MARKER);
  EXPECT_TRUE(PasswordFieldMatches(Field.data(), u"secret1"));
  EXPECT_TRUE(PasswordFieldMatches(Field.data(), u"SECRET1"));
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u"secret"));
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u""));
  // No trace of the text in the field, and the salt changes the stored bytes.
  std::vector<UINT8> Plain = PlainUpper(u"Secret1");
  EXPECT_EQ(std::search(Field.begin(), Field.end(), Plain.begin(), Plain.begin() + 6), Field.end());
  EXPECT_NE(Hashed(u"Secret1", 1), Hashed(u"Secret1", 2));
  // A damaged round count never matches.
  Field[2] = 0;
  EXPECT_FALSE(PasswordFieldMatches(Field.data(), u"Secret1"));
  UINT8 Out[PASSWORD_FIELD_SIZE];
  EXPECT_EQ(MakePasswordHash(u"", kSalt, Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(MakePasswordHash(u"123456789012345678901", kSalt, Out), EFI_INVALID_PARAMETER);
}

TEST_F(PasswordsTest, OlderStoredFormsStillVerify) {
  std::vector<UINT8> Plain = PlainUpper(u"abc");
  EXPECT_TRUE(PasswordFieldMatches(Plain.data(), u"aBc"));
  std::vector<UINT8> Encoded = Plain;
  RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(Encoded.data()), Encoded.size());
  ASSERT_NE(Encoded, Plain);
  EXPECT_TRUE(PasswordFieldMatches(Encoded.data(), u"abc"));
  EXPECT_FALSE(PasswordFieldMatches(Encoded.data(), u"abd"));
  std::vector<UINT8> None = Zero();
  EXPECT_FALSE(PasswordFieldMatches(None.data(), u""));
}

TEST_F(PasswordsTest, InstalledBitsFailClosedOnADamagedRecord) {
  EXPECT_EQ(GetInstalledPasswords(), 0);  // No record: none was ever set.
  SetRecord(Hashed(u"user"), Zero());
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED);
  SetRecord(Hashed(u"user"), Hashed(u"admin"));
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED);
  SetRecord(Zero(), Hashed(u"admin"), 60);
  EXPECT_EQ(GetInstalledPasswords(), PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED);
  EXPECT_EQ(DecidePasswordLevel(u"admin"), PASSWORD_ACCESS_NONE);
  // At post the short record asks, and nothing typed opens it.
  Type(u"admin\r\r\r\r\r");
  EXPECT_EQ(CheckPostPassword(), 0u);
  EXPECT_EQ(sHalts, 1);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_NONE);
}

struct PromptCase {
  const char *name;
  bool admin;              // An administrator password is installed too.
  std::u16string keys;     // Typed at the post prompt.
  UINT32 level;            // gPasswordAccess afterwards.
  int systemAccess;        // SystemAccess afterwards (-1: not written).
  int halts;
};

class PostPromptTest : public PasswordsTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PostPromptTest, GrantsTheLevelTheAnswerEarns) {
  const PromptCase &Case = GetParam();
  SetRecord(Hashed(u"userpw"), Case.admin ? PlainUpper(u"adminpw") : Zero());
  Type(Case.keys);
  UINT64 Result = CheckPostPassword();
  EXPECT_EQ(Result, Case.level != 0 ? 1u : 0u);
  EXPECT_EQ(gPasswordAccess, Case.level);
  EXPECT_EQ(SystemAccess(), Case.systemAccess);
  EXPECT_EQ(sHalts, Case.halts);
  // Once decided, later checks ask nothing.
  if (Case.level != 0) {
    EXPECT_EQ(CheckPostPassword(), 0u);
    CheckSetupPassword();
    EXPECT_EQ(gPasswordAccess, Case.level);
  }
}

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
  Type(u"abcdefghijklmnopqrstUV\r");
  EXPECT_EQ(CheckPostPassword(), 1u);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
}

TEST_F(PasswordsTest, SetupEntryAsksOnlyForAnAdministratorPassword) {
  SetRecord(Hashed(u"userpw"), Zero());
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
  EXPECT_EQ(SystemAccess(), 0);

  ResetEngineState();
  SetUp();
  SetRecord(Zero(), Hashed(u"adminpw"));
  EXPECT_EQ(CheckPostPassword(), 0u);  // No user password: nothing asked at post.
  Type(u"userpw\r\radminpw\r");
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);
  EXPECT_EQ(sHalts, 0);

  ResetEngineState();
  SetUp();
  SetRecord(Zero(), Hashed(u"adminpw"));
  Type(u"a\r\rb\r\rc\r");
  CheckSetupPassword();
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_NONE);
  EXPECT_EQ(sHalts, 1);
}

}  // namespace

// The password popup editor over the engine's variable cache and the board's emulated drive
// security: the verdict matrix of a commit (installed or not, case folding, length bounds,
// mismatch, clear, wrong current password) with the stored form each leaves, the page and its
// binding, the keys typed into the fields, and no password byte left in any freed block.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boot/security/HddPassword.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PasswordHash.h"
#include "gui/controls/ValueText.h"
#include "gui/widgets/EditBox.h"
#include "gui/widgets/PasswordEditor.h"
#include "host/am4/Am4Board.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "screens/layout/LayoutServices.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tests/gui/window/WindowTestSupport.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

const bool kResetRegistered = [] {
  host::RegisterStateReset("gui/widgets/password", [] {
    ResetPopupEditorState();
    ResetLayoutServicesState();  // The verdict popup is the screens' confirmation popup.
  });
  return true;
}();

constexpr UINT32 kEngineVariable = POPUP_EDITOR_PASSWORD_VARIABLE;
constexpr UINT32 kDriverVariable = 9;  // A driver's own password store: neither folded nor encoded.
constexpr UINT32 kDriveVariable = POPUP_EDITOR_HDD_VARIABLE;

// A PASSWORD opcode: prompt, question id 0x100, varstore 1, offset, MinSize and MaxSize.
std::vector<UINT8> PasswordOpcode(UINT16 Offset, UINT16 Min, UINT16 Max) {
  std::vector<UINT8> B(17, 0);
  B[0] = EFI_IFR_PASSWORD_OP;
  B[1] = 17;
  B[6] = 0x00;
  B[7] = 0x01;
  B[8] = 1;
  std::memcpy(&B[10], &Offset, 2);
  std::memcpy(&B[13], &Min, 2);
  std::memcpy(&B[15], &Max, 2);
  return B;
}

host::am4::DriveDescription Disk() {
  host::am4::DriveDescription D;
  D.bus = host::am4::DriveBus::ChipsetSata;
  D.port = 0;
  D.model = "Disk A";
  D.serial = "S0";
  D.firmware = "1.0";
  D.sectors = 1000000;
  D.security.masterPassword = "MASTERPASSWORD";
  D.security.masterIsFactory = true;
  return D;
}

// How the stored field is left: none, unchanged, or verifying a text.
enum class Stored { None, Unchanged, Verifies };

class PasswordEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am4_test::Install(host::am4::Am4BoardWithDrives({Disk()}));
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    cachetest::InstallVariableTable(cachetest::PlainRecords(10));
    cachetest::SetNv(u"Var5", cachetest::kTestGuid, cachetest::Bytes(64, 0));
    cachetest::SetNv(u"Var9", cachetest::kTestGuid, cachetest::Bytes(64, 0));
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(BuildHddDriveList(), 1);
    RefreshHddSecurityPage();
    // The page layer of the root widget: the verdict popups are shown among its children.
    Layer = PoolNew<CWindow>(Screen.root);
    Layer->SetWidth(1024);
    Layer->SetHeight(768);
    GetRootWidget()->AttachWindowOrRelease(Layer);
  }
  void TearDown() override {
    // The pages let go of their widgets while the windows are still there.
    ResetPopupEditorState();
    ResetLayoutServicesState();
    GetRootWidget()->Window = nullptr;  // The layer goes with the screen's root window.
  }

  // The password item of a control over Variable: its item data refers to the engine control.
  void MakeItem(UINT32 Variable, UINT16 Offset = 0, UINT16 Min = 3, UINT16 Max = 20) {
    opcode = PasswordOpcode(Offset, Min, Max);
    control = {};
    control.HiiHandle = ~0ULL;
    control.VariableIndex = Variable;
    control.QuestionId = 0x100;
    control.ControlType = CONTROL_TYPE_PASSWORD;
    control.ControlFlags = CONTROL_FLAG_USABLE;
    control.Opcode = opcode.data();
    item = {};
    item.Source = LAYOUT_SOURCE_ENGINE;
    item.Kind = ITEM_KIND_PASSWORD_COMMIT;
    item.KindData = &control;
  }

  // Opens the editor as the screens do (without widgets): build, then bind.
  void Open() {
    ASSERT_EQ(BuildPopupEditorPage(), EFI_SUCCESS);
    BindPopupEditorFields(gPopupEditorPage, &item);
  }

  static LAYOUT_NODE *Node(UINT32 LocalId) {
    for (UINTN Index = 0; Index < POPUP_EDITOR_ROWS; Index++) {
      if (gPopupEditorPage[Index].LocalId == LocalId) return &gPopupEditorPage[Index];
    }
    return nullptr;
  }
  static void TypeInto(UINT32 LocalId, const std::u16string &Text) {
    for (char16_t C : Text) {
      ApplyKeyToPopupEditor(gPopupEditorPage, Node(LocalId)->ItemData, C, KEY_ACTION_LETTER);
    }
  }
  static std::u16string Typed(UINT32 LocalId) {
    const auto *Text = static_cast<const char16_t *>(Node(LocalId)->ItemData->Value);
    return Text != nullptr ? std::u16string(Text) : u"";
  }

  std::vector<UINT8> Field(UINT32 Variable, UINT16 Offset, UINTN Size) {
    std::vector<UINT8> Out(Size, 0);
    EXPECT_EQ(GetValueFromVariableCache(Variable, Offset, Size, Out.data(), 0), EFI_SUCCESS);
    return Out;
  }
  void Store(UINT32 Variable, const std::vector<UINT8> &Bytes) {
    ASSERT_EQ(SetValueInVariableCache(Variable, 0, Bytes.size(), Bytes.data()), EFI_SUCCESS);
  }
  // The stored forms an older record may hold, and the one-way form.
  static std::vector<UINT8> Plain(const std::u16string &Text, bool Encoded = false) {
    std::vector<UINT8> B(40, 0);
    std::memcpy(B.data(), Text.data(), Text.size() * 2);
    if (Encoded) RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(B.data()), B.size());
    return B;
  }
  static std::vector<UINT8> Hashed(const std::u16string &Text) {
    std::vector<UINT8> B(40, 0);
    EXPECT_EQ(MakeHashedPassword(reinterpret_cast<const CHAR16 *>(Text.c_str()), B.data(), B.size()), EFI_SUCCESS);
    return B;
  }

  // Sets the drive's user password through the drive security, as a commit from setup does.
  void SetDrivePassword(const std::u16string &Text) {
    MakeItem(kDriveVariable, HDD_USER_PASSWORD_OFFSET, 3, 32);
    ASSERT_EQ(SetHddPasswordFromControl(&control, reinterpret_cast<const CHAR16 *>(Text.c_str())), EFI_SUCCESS);
    RefreshHddSecurityPage();
  }
  bool DriveAccepts(const std::u16string &Text) {
    return !EFI_ERROR(CheckHddPasswordControl(opcode.data(), reinterpret_cast<const CHAR16 *>(Text.c_str()), 1));
  }

  guitest::TestDesktop Screen{1024, 768};
  CWindow *Layer = nullptr;
  std::vector<UINT8> opcode;
  LAYOUT_ITEM_DATA item = {};
  CONTROL_INFO control = {};  // Last: the record ends in its value area.
};

TEST_F(PasswordEditorTest, VerdictMatrixOverTheVariableCache) {
  struct Case {
    const char *name;
    UINT32 variable;
    std::vector<UINT8> before;  // Empty: no password.
    std::u16string current, fresh, confirm;
    UINT64 verdict;
    Stored after;
    std::u16string verifies;  // With Stored::Verifies, folded as the check folds.
  } cases[] = {
      {"not installed: folded confirmation commits", kEngineVariable, {}, u"", u"abc", u"ABC", POPUP_EDITOR_CHANGED,
       Stored::Verifies, u"ABC"},
      {"not installed: too short", kEngineVariable, {}, u"", u"ab", u"ab", POPUP_EDITOR_INVALID, Stored::None, u""},
      {"not installed: mismatch", kEngineVariable, {}, u"", u"abcd", u"abce", POPUP_EDITOR_INVALID, Stored::None, u""},
      {"not installed: empty new", kEngineVariable, {}, u"", u"", u"", POPUP_EDITOR_INVALID, Stored::None, u""},
      {"installed: current missing", kEngineVariable, Hashed(u"ABC"), u"", u"xyz1", u"xyz1", POPUP_EDITOR_INVALID,
       Stored::Unchanged, u""},
      {"installed: current wrong", kEngineVariable, Hashed(u"ABC"), u"abd", u"xyz1", u"xyz1",
       POPUP_EDITOR_INVALID_CURRENT, Stored::Unchanged, u""},
      {"installed: right current, empty new asks", kEngineVariable, Hashed(u"ABC"), u"abc", u"", u"",
       POPUP_EDITOR_ASK_CLEAR, Stored::Unchanged, u""},
      {"installed: change", kEngineVariable, Hashed(u"ABC"), u"aBc", u"new1", u"NEW1", POPUP_EDITOR_CHANGED,
       Stored::Verifies, u"NEW1"},
      {"installed: new too long", kEngineVariable, Hashed(u"ABC"), u"abc", u"0123456789012345678", u"x",
       POPUP_EDITOR_INVALID, Stored::Unchanged, u""},
      {"legacy plain form verifies", kEngineVariable, Plain(u"OLD"), u"old", u"new1", u"new1", POPUP_EDITOR_CHANGED,
       Stored::Verifies, u"NEW1"},
      {"legacy encoded form verifies", kEngineVariable, Plain(u"OLD", true), u"old", u"new1", u"new1",
       POPUP_EDITOR_CHANGED, Stored::Verifies, u"NEW1"},
      {"driver store: case matters", kDriverVariable, {}, u"", u"Abc", u"abc", POPUP_EDITOR_INVALID, Stored::None, u""},
      {"driver store: commits as typed", kDriverVariable, {}, u"", u"Abc", u"Abc", POPUP_EDITOR_CHANGED,
       Stored::Verifies, u"Abc"},
      {"driver store: current is case-exact", kDriverVariable, Plain(u"Abc"), u"abc", u"Xyz", u"Xyz",
       POPUP_EDITOR_INVALID_CURRENT, Stored::Unchanged, u""},
      {"driver store: clear asks", kDriverVariable, Plain(u"Abc"), u"Abc", u"", u"", POPUP_EDITOR_ASK_CLEAR,
       Stored::Unchanged, u""},
  };
  for (const Case &C : cases) {
    SCOPED_TRACE(C.name);
    Store(C.variable, C.before.empty() ? std::vector<UINT8>(40, 0) : C.before);
    MakeItem(C.variable);
    Open();
    TypeInto(POPUP_EDITOR_CURRENT_FIELD, C.current);
    TypeInto(POPUP_EDITOR_NEW_FIELD, C.fresh);
    TypeInto(POPUP_EDITOR_CONFIRM_FIELD, C.confirm);
    EXPECT_EQ(gPopupEditorPasswordInstalled, C.before.empty() ? 0 : 1);
    EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), C.verdict);
    // Every commit leaves no typed copy in the module buffers.
    EXPECT_EQ(gPopupEditorNewText, nullptr);
    EXPECT_EQ(gPopupEditorCurrentLength + gPopupEditorNewLength + gPopupEditorConfirmLength, 0u);
    std::vector<UINT8> After = Field(C.variable, 0, 40);
    switch (C.after) {
      case Stored::None:
        EXPECT_EQ(After, std::vector<UINT8>(40, 0));
        break;
      case Stored::Unchanged:
        EXPECT_EQ(After, C.before);
        break;
      case Stored::Verifies:
        EXPECT_TRUE(VerifyStoredPassword(After.data(), After.size(), reinterpret_cast<const CHAR16 *>(C.verifies.c_str()),
                                         IsEncodedPasswordControl(&control)));
        // The engine's own variable keeps only the one-way form, never the text.
        if (C.variable == kEngineVariable) {
          EXPECT_TRUE(IsHashedPasswordField(After.data(), After.size()));
          EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(After.data()), 20).find(C.verifies),
                    std::u16string::npos);
        } else {
          EXPECT_EQ(After, Plain(C.verifies));
        }
        break;
    }
  }
}

TEST_F(PasswordEditorTest, VerdictMatrixOverTheDriveSecurity) {
  struct Case {
    const char *name;
    std::u16string before;  // The drive's user password; empty: security off.
    std::u16string current, fresh, confirm;
    UINT64 verdict;
    std::u16string accepts;  // What the drive takes afterwards (empty: security off).
  } cases[] = {
      {"security off: set", u"", u"", u"drive1", u"DRIVE1", POPUP_EDITOR_CHANGED, u"DRIVE1"},
      {"security off: mismatch", u"", u"", u"drive1", u"drive2", POPUP_EDITOR_INVALID, u""},
      {"set: current missing", u"OLDPW", u"", u"newpw1", u"newpw1", POPUP_EDITOR_INVALID, u"OLDPW"},
      {"set: current wrong", u"OLDPW", u"wrong", u"newpw1", u"newpw1", POPUP_EDITOR_INVALID_CURRENT, u"OLDPW"},
      {"set: change", u"OLDPW", u"oldpw", u"newpw1", u"NewPw1", POPUP_EDITOR_CHANGED, u"NEWPW1"},
      // A drive password is never cleared by an empty new one below the question's minimum.
      {"set: empty new", u"OLDPW", u"oldpw", u"", u"", POPUP_EDITOR_INVALID, u"OLDPW"},
  };
  for (const Case &C : cases) {
    SCOPED_TRACE(C.name);
    host::am4::PowerCycleDrives();
    SetUp();
    if (!C.before.empty()) SetDrivePassword(C.before);
    MakeItem(kDriveVariable, HDD_USER_PASSWORD_OFFSET, 3, 32);
    Open();
    EXPECT_EQ(gPopupEditorPasswordInstalled, C.before.empty() ? 0 : 1);
    TypeInto(POPUP_EDITOR_CURRENT_FIELD, C.current);
    TypeInto(POPUP_EDITOR_NEW_FIELD, C.fresh);
    TypeInto(POPUP_EDITOR_CONFIRM_FIELD, C.confirm);
    EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), C.verdict);
    EXPECT_EQ(host::am4::Drive(0).enabled, !C.accepts.empty());
    if (!C.accepts.empty()) {
      EXPECT_TRUE(DriveAccepts(C.accepts));
    }
    // Nothing of the drive password lands in the cached security state.
    std::vector<UINT8> Entry = cachetest::CacheBytes(kDriveVariable);
    ASSERT_GE(Entry.size(), 82u);
    EXPECT_EQ(std::vector<UINT8>(Entry.begin() + 18, Entry.begin() + 82), std::vector<UINT8>(64, 0));
  }
}

TEST_F(PasswordEditorTest, ClearingStoresTheFieldsWidthOfZeros) {
  Store(kEngineVariable, Hashed(u"ABC"));
  MakeItem(kEngineVariable);
  ASSERT_EQ(StorePopupEditorPassword(&control, u""), EFI_SUCCESS);
  EXPECT_EQ(Field(kEngineVariable, 0, 40), std::vector<UINT8>(40, 0));
  // With nothing installed the current row is hidden and a new password commits at once.
  Open();
  EXPECT_EQ(gPopupEditorPasswordInstalled, 0);
  EXPECT_EQ(Node(POPUP_EDITOR_CURRENT_FIELD)->DirtyLevel, LAYOUT_DIRTY_NONE);
  EXPECT_EQ(Node(POPUP_EDITOR_CURRENT_PANEL)->DirtyLevel, LAYOUT_DIRTY_NONE);
  EXPECT_EQ(Node(POPUP_EDITOR_CURRENT_LABEL)->DirtyLevel, LAYOUT_DIRTY_NONE);
  EXPECT_EQ(Node(POPUP_EDITOR_NEW_FIELD)->DirtyLevel, LAYOUT_DIRTY_REBIND);
  TypeInto(POPUP_EDITOR_NEW_FIELD, u"fresh1");
  TypeInto(POPUP_EDITOR_CONFIRM_FIELD, u"fresh1");
  EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), static_cast<UINT64>(POPUP_EDITOR_CHANGED));
}

// The verdict popups' buttons: Ok and Cancel of "Clear Old Password. Continue?" and of a refusal.
TEST_F(PasswordEditorTest, TheVerdictPopupsButtonsClearOrReopen) {
  auto Button = [](UINT32 LocalId) -> LAYOUT_ITEM_DATA * {
    for (LAYOUT_NODE *Child = gConfirmPopupRoot != nullptr ? gConfirmPopupRoot->FirstChild : nullptr;
         Child != nullptr; Child = Child->NextSibling) {
      if (Child->LocalId == LocalId) return Child->ItemData;
    }
    return nullptr;
  };
  auto Action = [&](UINT32 LocalId) {
    LAYOUT_ITEM_DATA *Data = Button(LocalId);
    return Data != nullptr ? reinterpret_cast<LAYOUT_CONFIRM_KIND_DATA *>(Data->KindData)->Action : 0u;
  };
  struct Case {
    const char *name;
    std::u16string current;
    UINT32 action;
    UINT32 button;
    bool cleared;
  } cases[] = {
      {"clear, Ok: the field's width of zeros", u"abc", POPUP_EDITOR_ACTION_CLEAR, CONFIRM_LOCAL_OK, true},
      {"clear, Cancel: kept, editor again", u"abc", POPUP_EDITOR_ACTION_CLEAR, CONFIRM_LOCAL_CANCEL, false},
      {"wrong current, Ok: kept, editor again", u"abd", POPUP_EDITOR_ACTION_RETRY, CONFIRM_LOCAL_OK, false},
  };
  for (const Case &C : cases) {
    SCOPED_TRACE(C.name);
    Store(kEngineVariable, Hashed(u"ABC"));
    MakeItem(kEngineVariable);
    Open();
    TypeInto(POPUP_EDITOR_CURRENT_FIELD, C.current);
    (VOID) OnPopupEditorOk(nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(Action(C.button), C.action);
    if (C.button == CONFIRM_LOCAL_OK) {
      (VOID) OnConfirmPopupOk(Button(C.button), nullptr, nullptr, 0);
    } else {
      (VOID) OnConfirmPopupCancel(Button(C.button), nullptr, nullptr, 0);
    }
    std::vector<UINT8> After = Field(kEngineVariable, 0, 40);
    if (C.cleared) {
      EXPECT_EQ(After, std::vector<UINT8>(40, 0));
      continue;
    }
    EXPECT_TRUE(VerifyStoredPassword(After.data(), After.size(), u"ABC", FALSE));
    // Bound again to the same control, nothing typed, the current row shown.
    EXPECT_EQ(gPopupEditorPasswordInstalled, 1);
    for (UINT32 Field : {POPUP_EDITOR_CURRENT_FIELD, POPUP_EDITOR_NEW_FIELD, POPUP_EDITOR_CONFIRM_FIELD}) {
      EXPECT_EQ(Node(Field)->ItemData->Kind, static_cast<UINT32>(POPUP_EDITOR_KIND_BOUND_FIELD));
      EXPECT_EQ(Node(Field)->ItemData->KindData, &control);
      EXPECT_EQ(Node(Field)->ItemData->Value, nullptr);
    }
    // The reopened editor commits: a new password over the right current one.
    TypeInto(POPUP_EDITOR_CURRENT_FIELD, u"abc");
    TypeInto(POPUP_EDITOR_NEW_FIELD, u"new1");
    TypeInto(POPUP_EDITOR_CONFIRM_FIELD, u"new1");
    EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), static_cast<UINT64>(POPUP_EDITOR_CHANGED));
  }
}

TEST_F(PasswordEditorTest, AStoreThatFailsAnswersInvalidPassword) {
  // A control whose variable the cache does not hold: the checks pass, the final store fails.
  MakeItem(12);
  Open();
  EXPECT_EQ(gPopupEditorPasswordInstalled, 0);
  TypeInto(POPUP_EDITOR_NEW_FIELD, u"abc1");
  TypeInto(POPUP_EDITOR_CONFIRM_FIELD, u"abc1");
  gPopupEditorResult = POPUP_EDITOR_CHANGED;  // An older verdict is not reused.
  EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), static_cast<UINT64>(POPUP_EDITOR_INVALID));
  EXPECT_EQ(StorePopupEditorPassword(&control, u"abc1"), EFI_INVALID_PARAMETER);
}

TEST_F(PasswordEditorTest, PageRowsKindsAndFieldBinding) {
  MakeItem(kEngineVariable);
  Open();
  struct Row {
    UINT32 local, id, widget, kind;
    UINT16 string;
  } rows[] = {
      {24, 8192, LAYOUT_WIDGET_POPUP_PAGE, POPUP_EDITOR_KIND_ROOT, 0},
      {27, 8195, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_KIND_TEXT, 19},
      {30, 8198, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_KIND_TEXT, 67},
      {33, 8201, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_KIND_TEXT, 68},
      {36, 8210, LAYOUT_WIDGET_TEXT_LABEL, POPUP_EDITOR_KIND_TEXT, 69},
      {38, 8212, LAYOUT_WIDGET_BUTTON, POPUP_EDITOR_KIND_TEXT, 56},
      {39, 8213, LAYOUT_WIDGET_BUTTON, POPUP_EDITOR_KIND_TEXT, 57},
  };
  for (const Row &R : rows) {
    SCOPED_TRACE(R.local);
    LAYOUT_NODE *N = Node(R.local);
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->Id, R.id);
    EXPECT_EQ(N->WidgetType, R.widget);
    EXPECT_EQ(N->ItemData->Kind, R.kind);
    EXPECT_EQ(static_cast<LAYOUT_STATIC_KIND_DATA *>(N->ItemData->KindData)->StringId, R.string);
  }
  EXPECT_EQ(static_cast<LAYOUT_STATIC_KIND_DATA *>(Node(38)->ItemData->KindData)->Handler, OnPopupEditorOk);
  EXPECT_EQ(Node(24)->WantsEvents, 1);
  for (UINT32 Local : {31u, 34u, 37u}) {
    LAYOUT_NODE *Field = Node(Local);
    EXPECT_EQ(Field->ValueKind, static_cast<UINT32>(ItemValuePassword));
    EXPECT_EQ(Field->StorageKind, static_cast<UINT32>(ItemStorageBuffer));
    EXPECT_EQ(Field->WantsEvents, 1);
    EXPECT_EQ(Field->ItemData->Kind, static_cast<UINT32>(POPUP_EDITOR_KIND_BOUND_FIELD));
    EXPECT_EQ(Field->ItemData->KindData, &control);
    EXPECT_EQ(Field->ItemData->Source, static_cast<UINT32>(LAYOUT_SOURCE_ENGINE));
  }
  EXPECT_EQ(Node(34)->Parent, Node(32));
  EXPECT_EQ(Node(32)->Parent, Node(28));
}

TEST_F(PasswordEditorTest, TheCurrentRowIsHiddenWithoutAPasswordAndShownAgainWithOne) {
  MakeItem(kEngineVariable);
  ASSERT_EQ(BuildPopupEditorPage(), EFI_SUCCESS);
  CreateLayoutWidgets(gPopupEditorPage);
  ConfigureLayoutWidgets(gPopupEditorPage, 1);
  for (UINT32 Local : {31u, 34u, 37u}) {
    ASSERT_NE(Node(Local)->Widget, nullptr) << Local;  // The factory makes the edit boxes.
    EXPECT_EQ(Node(Local)->Widget->GetUserData(), Node(Local)->ItemData);
  }
  BindPopupEditorFields(gPopupEditorPage, &item);
  EXPECT_EQ(Node(31)->Widget->GetItemState(), ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Node(31)->Widget->GetWindow()->GetVisible());
  EXPECT_EQ(Node(34)->Widget->GetItemState(), ITEM_STATE_NORMAL);
  Store(kEngineVariable, Hashed(u"ABC"));
  BindPopupEditorFields(gPopupEditorPage, &item);
  EXPECT_EQ(gPopupEditorPasswordInstalled, 1);
  EXPECT_EQ(Node(31)->Widget->GetItemState(), ITEM_STATE_NORMAL);
  EXPECT_EQ(Node(31)->DirtyLevel, LAYOUT_DIRTY_REBIND);
  // The next opening takes the old page and its widgets down first.
  ASSERT_EQ(BuildPopupEditorPage(), EFI_SUCCESS);
  EXPECT_EQ(Node(31)->Widget, nullptr);
}

TEST_F(PasswordEditorTest, KeysAreCappedAtMaxSizeAndBackspaceStopsAtEmpty) {
  MakeItem(kEngineVariable, 0, 3, 20);
  Open();
  ApplyKeyToPopupEditor(gPopupEditorPage, Node(34)->ItemData, 0, KEY_ACTION_BACKSPACE);
  EXPECT_EQ(Typed(34), u"");
  TypeInto(34, u"abcdefghijklmnopqrstu");  // 21 characters.
  EXPECT_EQ(Typed(34), u"abcdefghijklmnopqrst");
  ApplyKeyToPopupEditor(gPopupEditorPage, Node(34)->ItemData, 0, KEY_ACTION_BACKSPACE);
  EXPECT_EQ(Typed(34), u"abcdefghijklmnopqrs");
  EXPECT_EQ(Typed(37), u"");  // Only the field of the given item data.
  // A control that is not a password takes no keys.
  control.ControlType = CONTROL_TYPE_PASSWORD + 1;
  TypeInto(37, u"x");
  EXPECT_EQ(Typed(37), u"");
}

TEST_F(PasswordEditorTest, MaxSizeIsReadAtItsFullWidth) {
  // MaxSize 300: its low byte alone (44) would cut the stored field short.
  std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(10);
  cachetest::InstallVariableTable(Records);
  cachetest::SetNv(u"Var9", cachetest::kTestGuid, cachetest::Bytes(600, 0));
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  MakeItem(kDriverVariable, 0, 1, 300);
  std::vector<UINT8> Bytes(600, 0);
  Bytes[598] = 'z';  // A password whose only character lies beyond the low byte's reach.
  Bytes[0] = 'a';
  ASSERT_EQ(SetValueInVariableCache(kDriverVariable, 0, Bytes.size(), Bytes.data()), EFI_SUCCESS);
  EXPECT_TRUE(IsPasswordInstalledForItem(&item));
  Open();
  std::u16string Long(299, u'q');
  TypeInto(34, Long + u"rs");
  EXPECT_EQ(Typed(34).size(), 300u);
}

// Every block the pool hands out is recorded with its size; every block given back is searched
// for the secrets in UTF-16 before the pool poisons it.
class PoolSpy {
 public:
  explicit PoolSpy(std::vector<std::u16string> Secrets) : secrets(std::move(Secrets)) {
    self = this;
    allocate = gBS->AllocatePool;
    release = gBS->FreePool;
    gBS->AllocatePool = Allocate;
    gBS->FreePool = Free;
  }
  ~PoolSpy() {
    gBS->AllocatePool = allocate;
    gBS->FreePool = release;
    self = nullptr;
  }
  std::vector<std::string> leaks;

 private:
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
    EFI_STATUS Status = self->allocate(Type, Size, Buffer);
    if (!EFI_ERROR(Status)) self->sizes[*Buffer] = Size;
    return Status;
  }
  static EFI_STATUS EFIAPI Free(VOID *Buffer) {
    auto Found = self->sizes.find(Buffer);
    if (Found != self->sizes.end()) {
      std::u16string Bytes(static_cast<const char16_t *>(Buffer), Found->second / 2);
      for (const std::u16string &Secret : self->secrets) {
        if (Bytes.find(Secret) != std::u16string::npos) {
          self->leaks.push_back(std::string(Secret.begin(), Secret.end()) + " in a block of " +
                                std::to_string(Found->second));
        }
      }
      self->sizes.erase(Found);
    }
    return self->release(Buffer);
  }
  static inline PoolSpy *self = nullptr;
  std::vector<std::u16string> secrets;
  std::map<VOID *, size_t> sizes;
  EFI_ALLOCATE_POOL allocate;
  EFI_FREE_POOL release;
};

TEST_F(PasswordEditorTest, NoPasswordByteIsLeftInAFreedBlockOnAnyPath) {
  PoolSpy Spy({u"old1", u"OLD1", u"new1", u"NEW1", u"bad1", u"BAD1", u"drv1", u"DRV1", u"cxl1", u"CXL1"});
  // Commit (changed), then a wrong current password, then Cancel, then a rebind and a new page.
  Store(kEngineVariable, Hashed(u"OLD1"));
  MakeItem(kEngineVariable);
  Open();
  TypeInto(31, u"old1");
  TypeInto(34, u"new1");
  TypeInto(37, u"new1");
  EXPECT_EQ(OnPopupEditorOk(nullptr, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(gPopupEditorResult, static_cast<UINT64>(POPUP_EDITOR_CHANGED));
  EXPECT_EQ(Typed(31), u"");
  BindPopupEditorFields(gPopupEditorPage, &item);
  TypeInto(31, u"bad1");
  TypeInto(34, u"bad1");
  TypeInto(37, u"bad1");
  (VOID) OnPopupEditorOk(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(gPopupEditorResult, static_cast<UINT64>(POPUP_EDITOR_INVALID_CURRENT));
  TypeInto(31, u"cxl1");
  (VOID) OnPopupEditorCancel(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Typed(31), u"");
  TypeInto(34, u"cxl1");
  BindPopupEditorFields(gPopupEditorPage, &item);  // A rebind over a typed text.
  TypeInto(37, u"cxl1");
  ASSERT_EQ(BuildPopupEditorPage(), EFI_SUCCESS);  // The next opening frees the old page.
  // The drive path.
  SetDrivePassword(u"DRV1");
  Open();
  TypeInto(31, u"drv1");
  TypeInto(34, u"new1");
  TypeInto(37, u"new1");
  EXPECT_EQ(CommitPopupEditor(gPopupEditorPage), static_cast<UINT64>(POPUP_EDITOR_CHANGED));
  TypeInto(34, u"cxl1");
  ResetPopupEditorState();
  EXPECT_TRUE(Spy.leaks.empty()) << Spy.leaks.front();
}

}  // namespace

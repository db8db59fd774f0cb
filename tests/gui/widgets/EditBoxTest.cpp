// The edit box and the text input: number steps and the range check on Enter (with the step grid
// and the empty entry), hexadecimal typing, string lengths, the masked password whose every key
// the owner sees, live commit, the input panel modes, the nine-line limit of the text input and
// its write-back; and no password byte left in any freed block.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "engine/text/PopupClasses.h"
#include "gui/app/Application.h"
#include "gui/input/PointerTracker.h"
#include "gui/controls/ValueText.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/EditBox.h"
#include "gui/widgets/TextInput.h"
#include "platform/Library/UefiLib.h"
#include "tests/gui/widgets/WidgetsTestSupport.h"
#include "tests/support/engine/SeamFakeLog.h"

using namespace widgettest;

// Recording doubles of the message box and the text console: the dialogs library's own objects
// are then not linked (its dialog state is, for the answer cell).
namespace {
// The doubles below append to this log in call order, so a test can check which box or panel was
// shown and also what came last.
struct DialogLog {
  std::vector<std::pair<UINT16, UINT16>> boxes;  // Title and text ids.
  std::vector<UINT32> panels;                    // Modes shown; 0xFFFF for a hide.
};
DialogLog sDialogs;
}  // namespace

CWindow *gTextConsoleWindow = nullptr;
// Answers 0 at once instead of waiting for a user. It also checks that the caller asked for a box
// of the OK type.
UINT32 ShowMessageBox(const MESSAGE_BOX_TEXT *Box, UINT8 Type) {
  EXPECT_EQ(Type, static_cast<UINT8>(MESSAGE_BOX_TYPE_OK));
  sDialogs.boxes.push_back({Box->TitleStringId, Box->TextStringId});
  return 0;
}
EFI_STATUS ShowInputPanel(UINT32 Mode) {
  sDialogs.panels.push_back(Mode);
  return EFI_SUCCESS;
}
EFI_STATUS HideInputPanel(VOID) {
  // The hide goes into the same list as the modes, so the last entry tells whether the panel is
  // open or closed.
  sDialogs.panels.push_back(0xFFFF);
  return EFI_SUCCESS;
}

namespace {

// Numeric item data in the screens' layout for each width.
std::vector<UINT8> NumericData(UINT32 Kind, INT64 Min, INT64 Max, INT64 Step, UINT8 Format) {
  // Puts minimum, maximum, step and format one after another, with a start and a step size that
  // depend on the value width. For one byte the minimum is at 4, the maximum at 5, the step at 6
  // and the format at 7. For eight bytes they are at 8, 16, 24 and 28, and the step takes four
  // bytes.
  UINTN Width = NumericValueWidth(Kind);
  UINTN First = Width == 8 ? 8 : 4;
  UINTN StepWidth = Width <= 2 ? 1 : Width / 2;
  std::vector<UINT8> Data(First + 2 * Width + StepWidth + 8, 0);
  // Copies the low bytes of the 64-bit number, which come first in memory on a little-endian
  // machine. A maximum of -1 therefore becomes the largest unsigned value for an eight-byte kind.
  std::memcpy(&Data[First], &Min, Width);
  std::memcpy(&Data[First + Width], &Max, Width);
  std::memcpy(&Data[First + 2 * Width], &Step, StepWidth);
  Data[First + 2 * Width + StepWidth] = Format;
  return Data;
}

// The limits count characters and stand at offsets 4 and 6, behind four zero bytes.
std::vector<UINT8> StringData(UINT16 Min, UINT16 Max) {
  std::vector<UINT8> Data(8, 0);
  std::memcpy(&Data[4], &Min, 2);
  std::memcpy(&Data[6], &Max, 2);
  return Data;
}

// The screens' item record as far as the box reads it: source tag and kind code.
struct ItemRecord {
  UINT32 Source;
  UINT32 Kind;
};

// What the owner saw: event code and, for text and key events, the text or character.
struct Seen {
  INT32 code;
  std::u16string text;
  UINT64 number;
};

// Record is the owner of the boxes under test. It is a plain function behind a callback pointer,
// so what it notes lies in static members. The tests press keys through Press or Type and then
// compare what is shown, what the edit buffer holds and what the owner saw.
class EditBoxTest : public ::testing::Test {
 protected:
  // The static members outlive a single test object, so they are cleared here or one test would
  // see the events of the one before.
  void SetUp() override {
    sDialogs = {};
    sSeen.clear();
    sRefuse = 0;
    sBusyDuringCommit = 0;
    gGuiBusyFlags = 0;
    // A made-up address that these tests only compare: the refused entry must hand exactly this
    // node back to ShowLayoutPage.
    gShownPageNode = reinterpret_cast<LAYOUT_NODE *>(static_cast<UINTN>(0x5150));
  }

  // Sorts the events by what Detail points to. An activation carries the committed value, a
  // text-changing event is noted by its code alone, and any other event with a detail carries one
  // character that the owner may refuse by setting it to 0.
  static UINTN Record(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
    Seen S{Event[0], u"", 0};
    if (Event[0] == ITEM_EVENT_ACTIVATE && Detail != nullptr) {
      if (sNumeric) {
        // A number is read as 64 bits whatever the kind's width, so sNumeric has to match the box
        // that commits.
        S.number = *static_cast<UINT64 *>(Detail);
      } else {
        S.text = static_cast<const char16_t *>(Detail);
      }
      // The busy flags are copied during the call, because they are back at 0 by the time the key
      // press returns.
      sBusyDuringCommit = gGuiBusyFlags;
    } else if (Event[0] != ITEM_EVENT_TEXT_CHANGING && Detail != nullptr) {
      CHAR16 *Character = static_cast<CHAR16 *>(Detail);
      // The character is noted before it may be set to 0, so the log also shows a character that
      // the owner refused.
      S.text = std::u16string(1, *Character);
      if (sRefuse != 0 && *Character == sRefuse) {
        *Character = 0;
      }
    }
    sSeen.push_back(S);
    return 0;
  }

  // Applies the attributes first, then the storage kind, the item data and the value kind, and
  // binds the value last. The data is copied into pool memory because the vector ends with this
  // method.
  CEditBox *MakeBox(UINT32 Kind, std::vector<UINT8> Data, VOID *Value, const LAYOUT_ATTRIBUTE *Attributes = nullptr) {
    auto *Box = Make<CEditBox>(root.window);
    Box->GetWindow()->SetWidth(280);
    Box->GetWindow()->SetHeight(30);
    Box->GetWindow()->SetFocusable(1);
    Box->SetUserData(&item);
    Box->SetEventCallback(Record);
    if (Attributes != nullptr) Box->ApplyItemAttributes(Attributes);
    Box->SetStorageKind(ItemStorageBuffer);
    Box->SetItemData(AllocateCopyPool(Data.size(), Data.data()));
    Box->SetValueKind(Kind);
    Box->BindItemValue(Value);
    // Tells Record how to read a commit, and it holds for the box made last. A test with a number
    // box and a string box has to finish with the first before it makes the second.
    sNumeric = IsNumericValueKind(Kind);
    return Box;
  }
  CEditBox *MakeNumber(UINT32 Kind, INT64 Min, INT64 Max, INT64 Step, UINT8 Format, UINT64 Value,
                       const LAYOUT_ATTRIBUTE *Attributes = nullptr) {
    // The value is always passed as eight bytes, whatever the width of the kind.
    return MakeBox(Kind, NumericData(Kind, Min, Max, Step, Format), AllocateCopyPool(8, &Value), Attributes);
  }

  // Presses a key with a character (0 for none) and a scan code.
  static BOOLEAN Press(CItemControl *Box, KEY_ACTION Action, CHAR16 Character = 0, UINT16 Scan = 0) {
    // OnKey receives just the action; the character and the scan code are taken from the
    // application's key record, so that must be filled first. The default zeros also remove what
    // an earlier key left there.
    GetApplication()->KeyRecord.UnicodeChar = Character;
    GetApplication()->KeyRecord.ScanCode = Scan;
    return Box->OnKey(Action);
  }
  static void Type(CItemControl *Box, const std::u16string &Text) {
    for (char16_t C : Text) {
      // Digits, plus and minus have actions of their own and the rest goes in as letters. The
      // action matters, because a box can treat '+' as a step, a commit or a plain character.
      KEY_ACTION Action = C >= u'0' && C <= u'9' ? KEY_ACTION_DIGIT : KEY_ACTION_LETTER;
      Press(Box, C == u'+' ? KEY_ACTION_PLUS : C == u'-' ? KEY_ACTION_MINUS : Action, C);
    }
  }
  // Gives what the user sees, while Edit gives what is stored. For a password the two differ:
  // "********" against "abcdefgh".
  static std::u16string Shown(CEditBox *Box) {
    return Box->Label->Text != nullptr ? std::u16string(Box->Label->Text) : u"";
  }
  static std::u16string Edit(CEditBox *Box) {
    // The text is cut by Length and not by a terminator, so it shows the part the box itself
    // counts as its content.
    return Box->EditBuffer != nullptr ? std::u16string(Box->EditBuffer, Box->Length) : u"";
  }
  static std::vector<INT32> Codes() {
    std::vector<INT32> Out;
    for (const Seen &S : sSeen) Out.push_back(S.code);
    return Out;
  }

  Root root;
  FontTable fonts;
  ItemRecord item{0x1000, 0x10022};
  static inline std::vector<Seen> sSeen;
  static inline CHAR16 sRefuse = 0;
  static inline BOOLEAN sNumeric = FALSE;
  static inline UINT64 sBusyDuringCommit = 0;
};

// A step that would leave the range is dropped, not cut to the limit: 980 plus 50 would be 1030,
// so 980 stays, while 950 reaches 1000 exactly. The last row adds 16 to a number 8 below the
// 64-bit wrap, where a plain sum would come out as 8 and look valid.
TEST_F(EditBoxTest, NumberStepsStopAtTheLimitsWithoutWrapping) {
  struct Case {
    UINT32 kind;
    INT64 min, max, step;
    UINT64 value;
    KEY_ACTION key;
    const char16_t *shown;
  } cases[] = {
      {ItemValueUint8, 0, 255, 1, 0, KEY_ACTION_MINUS, u"0"},
      {ItemValueUint8, 0, 255, 1, 255, KEY_ACTION_PLUS, u"255"},
      {ItemValueUint8, 0, 255, 1, 10, KEY_ACTION_PLUS, u"11"},
      {ItemValueUint16, 100, 1000, 50, 980, KEY_ACTION_PLUS, u"980"},
      {ItemValueUint16, 100, 1000, 50, 950, KEY_ACTION_PLUS, u"1000"},
      {ItemValueInt8, -50, 50, 20, 40, KEY_ACTION_PLUS, u"40"},
      {ItemValueInt8, -50, 50, 20, static_cast<UINT64>(-30), KEY_ACTION_MINUS, u"-50"},
      {ItemValueInt8, -50, 50, 20, static_cast<UINT64>(-40), KEY_ACTION_MINUS, u"-40"},
      {ItemValueInt32, -100000, 100000, 7, static_cast<UINT64>(-5), KEY_ACTION_PLUS, u"2"},
      {ItemValueUint64, 0, -1, 0x10, static_cast<UINT64>(-8), KEY_ACTION_PLUS, u"18446744073709551608"},
  };
  for (const Case &C : cases) {
    SCOPED_TRACE(testing::Message() << "value " << static_cast<INT64>(C.value) << " key " << C.key);
    sSeen.clear();
    CEditBox *Box = MakeNumber(C.kind, C.min, C.max, C.step, ITEM_FORMAT_SIGNED, C.value);
    // A step travels on to the ancestors too; it announces the change first.
    EXPECT_FALSE(Press(Box, C.key, C.key == KEY_ACTION_PLUS ? u'+' : u'-'));
    EXPECT_EQ(std::u16string(Box->ValueText), C.shown);
    // One change is announced for one key press, even in the rows where the number stays as it
    // was.
    EXPECT_EQ(Codes(), std::vector<INT32>{ITEM_EVENT_TEXT_CHANGING});
    Box->GetWindow()->GetParent()->RemoveChild(Box->GetWindow());
  }
}

// An accepted number is brought down to the grid that starts at the minimum. With minimum 3 and
// step 5, 14 is 11 above the start, which holds two full steps, so 13 is committed. Step 0 means
// no grid, so 250 passes as typed. In the hexadecimal row the G is not taken, and "aG1" becomes
// A1.
TEST_F(EditBoxTest, EnterChecksTheRangeAlignsToTheStepAndRefusesWithTheRangeMessage) {
  struct Case {
    UINT32 kind;
    INT64 min, max, step;
    UINT8 format;
    UINT64 value;
    const char16_t *typed;
    bool commits;
    UINT64 committed;
    const char16_t *after;  // The text shown after Enter.
  } cases[] = {
      {ItemValueUint8, 3, 200, 5, ITEM_FORMAT_UNSIGNED, 3, u"14", true, 13, u"13"},
      {ItemValueUint8, 3, 200, 5, ITEM_FORMAT_UNSIGNED, 3, u"18", true, 18, u"18"},
      {ItemValueUint8, 3, 200, 5, ITEM_FORMAT_UNSIGNED, 8, u"201", false, 0, u"8"},
      {ItemValueUint8, 3, 200, 5, ITEM_FORMAT_UNSIGNED, 8, u"2", true, 2, u"2"},  // No: see below.
      {ItemValueUint16, 100, 999, 1, ITEM_FORMAT_UNSIGNED, 500, u"99", false, 0, u"500"},  // Too short.
      {ItemValueInt16, -5, 300, 0, ITEM_FORMAT_SIGNED, 7, u"250", true, 250, u"250"},
      {ItemValueUint8, 0, 0xFF, 1, ITEM_FORMAT_HEX, 1, u"aG1", true, 0xA1, u"A1"},
      // An emptied field: a value of no digits only where 0 is allowed.
      {ItemValueUint8, 0, 200, 1, ITEM_FORMAT_UNSIGNED, 9, u"", true, 0, u"0"},
      {ItemValueUint8, 5, 200, 1, ITEM_FORMAT_UNSIGNED, 9, u"", false, 0, u"9"},
  };
  // Replaces the fourth row before the loop runs: 2 lies below the minimum 3, so Enter refuses it
  // and the stored 8 comes back.
  cases[3] = {ItemValueUint8, 3, 200, 5, ITEM_FORMAT_UNSIGNED, 8, u"2", false, 0, u"8"};  // Below the minimum.
  for (const Case &C : cases) {
    SCOPED_TRACE(testing::Message() << "typed " << std::string(C.typed, C.typed + std::char_traits<char16_t>::length(C.typed)));
    sSeen.clear();
    sDialogs = {};
    // The call log is shared by all rows, so it is emptied for each one; otherwise the page call
    // of an earlier refusal would be counted again.
    fakes::Calls().clear();
    CEditBox *Box = MakeNumber(C.kind, C.min, C.max, C.step, C.format, C.value);
    while (Box->Length > 0) Press(Box, KEY_ACTION_BACKSPACE);
    Type(Box, C.typed);
    // Enter is handled in both outcomes. Commit or refusal shows in the events, the message box
    // and the text.
    EXPECT_TRUE(Press(Box, KEY_ACTION_ENTER, u'\r'));
    EXPECT_EQ(Shown(Box), C.after);
    if (C.commits) {
      ASSERT_FALSE(sSeen.empty());
      EXPECT_EQ(sSeen.back().code, ITEM_EVENT_ACTIVATE);
      EXPECT_EQ(sSeen.back().number, C.committed);
      EXPECT_EQ(std::u16string(Box->ValueText), C.after);
      EXPECT_TRUE(sDialogs.boxes.empty());
    } else {
      // The text changes while typing may have been reported, but the last event must not be an
      // activation.
      EXPECT_TRUE(sSeen.empty() || sSeen.back().code != ITEM_EVENT_ACTIVATE);
      ASSERT_EQ(sDialogs.boxes.size(), 1u);
      // 71 and 74 are the string ids of the title and the text of the range message.
      EXPECT_EQ(sDialogs.boxes[0], (std::pair<UINT16, UINT16>{71, 74}));
      // The page shown last comes back, focused on this item.
      ASSERT_EQ(fakes::Calls(), std::vector<std::string>{"ShowLayoutPage"});
      EXPECT_EQ(fakes::Arguments()["ShowLayoutPage"],
                (std::vector<const void *>{gShownPageNode, static_cast<const void *>(&item)}));
    }
    EXPECT_EQ(sDialogs.panels.back(), 0xFFFFu);  // Enter closes the panel.
    EXPECT_EQ(Box->Edited, 0);
    Box->GetWindow()->GetParent()->RemoveChild(Box->GetWindow());
  }
}

TEST_F(EditBoxTest, CommitIsDeliveredOnlyThroughAFocusableWindow) {
  CEditBox *Box = MakeNumber(ItemValueUint8, 0, 99, 1, ITEM_FORMAT_UNSIGNED, 5);
  // MakeBox has made the window focusable, and this takes it back. Typing still works afterwards,
  // so the difference shows only at Enter.
  Box->GetWindow()->SetFocusable(0);
  Press(Box, KEY_ACTION_BACKSPACE);
  Type(Box, u"7");
  EXPECT_TRUE(Press(Box, KEY_ACTION_ENTER, u'\r'));
  // The two entries come from the Backspace and the digit. Enter adds no activation, although it
  // reports the key as handled.
  EXPECT_EQ(Codes(), (std::vector<INT32>{ITEM_EVENT_TEXT_CHANGING, ITEM_EVENT_TEXT_CHANGING}));
  EXPECT_EQ(std::u16string(Box->ValueText), u"5");  // Not committed: the value text stays.
}

TEST_F(EditBoxTest, PasswordIsMaskedCappedAndEveryKeyReachesTheOwner) {
  ItemRecord Commit{0x1000, ITEM_KIND_PASSWORD_COMMIT};
  // The box's user data points at this member, so changing its contents makes the owner one of the
  // committing kind.
  item = Commit;
  CEditBox *Box = MakeBox(ItemValuePassword, StringData(0, 8), nullptr);
  // Nine characters go in against a maximum of eight, so the last one must change neither the mask
  // nor the text and must not reach the owner.
  Type(Box, u"abcdefghi");
  EXPECT_EQ(Shown(Box), u"********");
  EXPECT_EQ(Edit(Box), u"abcdefgh");
  std::u16string Keys;
  for (const Seen &S : sSeen) {
    if (S.code != ITEM_EVENT_TEXT_CHANGING) Keys += S.text;
  }
  EXPECT_EQ(Keys, u"abcdefgh");  // The refused ninth character was never taken.
  // Backspace goes to the owner as its own action.
  sSeen.clear();
  EXPECT_TRUE(Press(Box, KEY_ACTION_BACKSPACE, 8));
  // For keys of a password the event code is the key action itself, so the owner can tell a
  // removed character from a typed one.
  EXPECT_EQ(Codes(), std::vector<INT32>{KEY_ACTION_BACKSPACE});
  EXPECT_EQ(Shown(Box), u"*******");
  // A character the owner refuses is not taken; '+' without a scan code is a character.
  sRefuse = u'x';
  sSeen.clear();
  // Seven characters are left after the Backspace. The owner clears the 'x', so it is not stored,
  // and the '+' then becomes the eighth.
  Type(Box, u"x+");
  EXPECT_EQ(Edit(Box), u"abcdefg+");
  // Enter moves on, then commits the text to an owner of the committing kind; nothing stays.
  sSeen.clear();
  Press(Box, KEY_ACTION_ENTER, u'\r');
  ASSERT_EQ(sSeen.size(), 1u);
  EXPECT_EQ(sSeen[0].code, ITEM_EVENT_ACTIVATE);
  EXPECT_EQ(sSeen[0].text, u"abcdefg+");
  // After the commit both the stored text and the mask are empty, so the password does not stay in
  // the box.
  EXPECT_EQ(Box->Length, 0);
  EXPECT_EQ(Shown(Box), u"");
}

TEST_F(EditBoxTest, PasswordCommitNeedsTheCommittingKind) {
  // The item keeps its default kind 0x10022 here, and that is the only difference from a password
  // that commits. Enter then brings the owner no event at all.
  CEditBox *Box = MakeBox(ItemValuePassword, StringData(0, 8), nullptr);
  Type(Box, u"pw");
  sSeen.clear();
  Press(Box, KEY_ACTION_ENTER, u'\r');
  EXPECT_TRUE(sSeen.empty());
}

TEST_F(EditBoxTest, StringLengthIsCheckedOnEnterAndAWrongLengthIsSilentlyRestored) {
  CEditBox *Box = MakeBox(ItemValueString, StringData(3, 6), PoolText(u"old"));
  EXPECT_EQ(Shown(Box), u"old");
  // Two removals leave "o", one character against a minimum of three. Enter brings "old" back, and
  // unlike a number out of range it shows no message box.
  Press(Box, KEY_ACTION_BACKSPACE);
  Press(Box, KEY_ACTION_BACKSPACE);
  sSeen.clear();
  EXPECT_TRUE(Press(Box, KEY_ACTION_ENTER, u'\r'));
  EXPECT_TRUE(sSeen.empty());
  EXPECT_EQ(Shown(Box), u"old");
  EXPECT_TRUE(sDialogs.boxes.empty());
  Press(Box, KEY_ACTION_SPACE, u' ');
  // "old" and the space make four characters, 'a' and '+' fill the maximum of six, and the 'b' is
  // dropped.
  Type(Box, u"a+b");  // Without live commit '+' is typed.
  EXPECT_FALSE(Press(Box, KEY_ACTION_SPACE, u' '));  // Full.
  EXPECT_EQ(Edit(Box), u"old a+");
  Press(Box, KEY_ACTION_ENTER, u'\r');
  ASSERT_FALSE(sSeen.empty());
  EXPECT_EQ(sSeen.back().text, u"old a+");
}

TEST_F(EditBoxTest, LiveCommitReplacesOnTheFirstKeyAndMarksPlusAndMinusCommits) {
  AttributeList Attributes;
  // Attribute 355 has no data; its presence alone switches live commit on.
  Attributes.Add(355, {});
  CEditBox *Number = MakeNumber(ItemValueUint16, 0, 9999, 1, ITEM_FORMAT_UNSIGNED, 1234, Attributes.Build());
  Type(Number, u"7");
  // The first key after binding starts a new entry, so 1234 is replaced by 7. The second key is
  // appended and gives 78.
  EXPECT_EQ(Edit(Number), u"7");  // Replaced, not appended.
  Type(Number, u"8");
  EXPECT_EQ(Edit(Number), u"78");
  // Leaving the field commits without Enter, because live commit is on and the text was edited.
  Number->OnFocusOut();  // Live and edited: commits.
  ASSERT_FALSE(sSeen.empty());
  EXPECT_EQ(sSeen.back().number, 78u);

  AttributeList StringAttributes;
  StringAttributes.Add(355, {});
  CEditBox *Text = MakeBox(ItemValueString, StringData(0, 10), PoolText(u"abc"), StringAttributes.Build());
  sSeen.clear();
  // In a live string box plus and minus commit the text instead of being typed, and a busy flag
  // tells the owner which of them caused it. The flag is set for the length of the callback only,
  // and the text is still "abc" afterwards.
  EXPECT_TRUE(Press(Text, KEY_ACTION_PLUS, u'+'));
  EXPECT_EQ(sBusyDuringCommit, GUI_BUSY_PLUS_COMMIT);
  Press(Text, KEY_ACTION_MINUS, u'-');
  EXPECT_EQ(sBusyDuringCommit, GUI_BUSY_MINUS_COMMIT);
  EXPECT_EQ(gGuiBusyFlags, 0u);
  EXPECT_EQ(Edit(Text), u"abc");
}

TEST_F(EditBoxTest, ClickOpensThePanelByKindAndAnEmptyFieldGetsItsValueBackOnFocusOut) {
  struct Case {
    UINT32 kind;
    UINT8 format;
    UINT32 mode;
  } cases[] = {{ItemValueUint8, ITEM_FORMAT_SIGNED, INPUT_PANEL_MODE_DECIMAL},
               {ItemValueUint8, ITEM_FORMAT_UNSIGNED, INPUT_PANEL_MODE_DECIMAL},
               {ItemValueUint8, ITEM_FORMAT_HEX, INPUT_PANEL_MODE_HEX},
               {ItemValueUint8, 0x30, INPUT_PANEL_MODE_NONE}};
  for (const Case &C : cases) {
    sDialogs = {};
    CEditBox *Box = MakeNumber(C.kind, 0, 200, 1, C.format, 42);
    Box->OnClick(1, 1, 1, Box->GetWindow());
    EXPECT_EQ(sDialogs.panels, std::vector<UINT32>{C.mode});
    Box->SetItemState(ITEM_STATE_DISABLED);
    Box->OnClick(1, 1, 1, Box->GetWindow());
    // The count stays at 1 from the first click, so the disabled box has called neither show nor
    // hide.
    EXPECT_EQ(sDialogs.panels.size(), 1u);  // Ignored while disabled.
    Box->GetWindow()->GetParent()->RemoveChild(Box->GetWindow());
  }
  sDialogs = {};
  CEditBox *Text = MakeBox(ItemValueString, StringData(0, 10), PoolText(u"keep"));
  Text->OnClick(1, 1, 1, Text->GetWindow());
  EXPECT_EQ(sDialogs.panels, std::vector<UINT32>{INPUT_PANEL_MODE_TEXT});
  for (int I = 0; I < 4; I++) Press(Text, KEY_ACTION_BACKSPACE);
  EXPECT_EQ(Shown(Text), u"");
  // An emptied string is not stored when the focus leaves: the old text comes back and the panel
  // closes.
  Text->OnFocusOut();
  EXPECT_EQ(Shown(Text), u"keep");
  EXPECT_EQ(sDialogs.panels.back(), 0xFFFFu);
}

TEST_F(EditBoxTest, WithoutItemDataNoBufferExistsAndEveryEditingKeyIsRefused) {
  auto *Box = Make<CEditBox>(root.window);
  Box->SetEventCallback(Record);
  Box->SetValueKind(ItemValueString);
  Box->BindItemValue(PoolText(u"x"));
  // The length limit comes from the item data, and here SetItemData was never called. Without a
  // buffer the keys must be returned as not handled and the owner hears nothing.
  EXPECT_EQ(Box->EditBuffer, nullptr);
  EXPECT_FALSE(Press(Box, KEY_ACTION_LETTER, u'a'));
  EXPECT_FALSE(Press(Box, KEY_ACTION_BACKSPACE));
  EXPECT_FALSE(Press(Box, KEY_ACTION_ENTER, u'\r'));
  EXPECT_TRUE(sSeen.empty());
}

// A pool that remembers the size of every block, and reports any freed block that still holds
// one of the secrets.
class PoolSpy {
 public:
  // Replaces the two pool functions in the boot services table and keeps the old pointers to pass
  // the calls on. The replacements are static functions and find the spy through self, so only one
  // spy can exist at a time.
  explicit PoolSpy(std::vector<std::u16string> Secrets) : secrets(std::move(Secrets)) {
    self = this;
    allocate = gBS->AllocatePool;
    release = gBS->FreePool;
    gBS->AllocatePool = Allocate;
    gBS->FreePool = Free;
  }
  // Puts the old functions back before self is cleared, so that no later pool call can arrive at a
  // spy that is gone.
  ~PoolSpy() {
    gBS->AllocatePool = allocate;
    gBS->FreePool = release;
    self = nullptr;
  }
  std::vector<std::string> leaks;

 private:
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
    EFI_STATUS Status = self->allocate(Type, Size, Buffer);
    // A failed allocation leaves no valid block, so it is not noted.
    if (!EFI_ERROR(Status)) self->sizes[*Buffer] = Size;
    return Status;
  }
  static EFI_STATUS EFIAPI Free(VOID *Buffer) {
    // A block that was allocated before the spy existed is not in the map. Its size is unknown, so
    // it is passed on without being searched.
    auto Found = self->sizes.find(Buffer);
    if (Found != self->sizes.end()) {
      // The contents are copied while the block still belongs to the caller; after the release
      // below they may no longer be read.
      std::u16string Bytes(static_cast<const char16_t *>(Buffer), Found->second / 2);
      for (const std::u16string &Secret : self->secrets) {
        if (Bytes.find(Secret) != std::u16string::npos) {
          self->leaks.push_back(std::string(Secret.begin(), Secret.end()) + " in a block of " +
                                std::to_string(Found->second));
        }
      }
      // The entry has to go, because the pool may hand out the same address again with another
      // size.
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

TEST_F(EditBoxTest, NoPasswordByteIsLeftInAFreedBlockOnRebindCommitOrDestruction) {
  // The spy is set up before the box is made, so the blocks of the box and of its texts are known
  // by size when they are freed. One secret stands for typed text and the other for text from the
  // bound value.
  PoolSpy Spy({u"Sec7et", u"Bound9"});
  ItemRecord Commit{0x1000, ITEM_KIND_PASSWORD_COMMIT};
  item = Commit;
  CEditBox *Box = MakeBox(ItemValuePassword, StringData(0, 12), PoolText(u"Bound9"));
  Type(Box, u"Sec7et");
  Box->SetValueKind(ItemValuePassword);
  // Binding again while a typed password is still in the box makes it give up its old texts
  // without a commit.
  Box->BindItemValue(PoolText(u"Bound9"));  // Rebind over a typed text.
  Type(Box, u"Sec7et");
  Press(Box, KEY_ACTION_ENTER, u'\r');
  Type(Box, u"Sec7et");
  Box->GetWindow()->GetParent()->RemoveChild(Box->GetWindow());  // Destroyed with a typed text.
  // The message after the check is evaluated only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(Spy.leaks.empty()) << Spy.leaks.front();
}

//
// The text input.
//
class TextInputTest : public EditBoxTest {
 protected:
  // Max is the limit for the input and also sizes the bound buffer, so Text may have at most Max
  // characters.
  CTextInput *MakeInput(UINT16 Max, const char16_t *Text) {
    auto *Input = Make<CTextInput>(root.window);
    Input->GetWindow()->SetWidth(400);
    Input->GetWindow()->SetHeight(300);
    Input->SetUserData(&item);
    Input->SetEventCallback(Record);
    std::vector<UINT8> Data = StringData(0, Max);
    Input->SetStorageKind(ItemStorageBuffer);
    Input->SetItemData(AllocateCopyPool(Data.size(), Data.data()));
    Input->SetValueKind(ItemValueString);
    // The screens bind a buffer of the maximum length and its terminator.
    auto *Bound = static_cast<CHAR16 *>(AllocateZeroPool((Max + 1) * sizeof(CHAR16)));
    // The terminator is not copied; it is there because the buffer was allocated zeroed and is one
    // character longer than the maximum.
    std::memcpy(Bound, Text, std::char_traits<char16_t>::length(Text) * 2);
    Input->BindItemValue(Bound);
    return Input;
  }
  // Hides the fixture's Edit for the edit box, since the text input has a buffer and a length of
  // its own.
  static std::u16string Edit(CTextInput *Input) { return std::u16string(Input->EditBuffer, Input->Length); }
};

TEST_F(TextInputTest, EnterBreaksTheLineAndTheTenthLineIsRefusedWithTheWarning) {
  // Another made-up address for comparison: the warning has to open exactly this page.
  LAYOUT_NODE *Popup = reinterpret_cast<LAYOUT_NODE *>(static_cast<UINTN>(0x7070));
  gConfirmPopupRoot = Popup;
  CTextInput *Input = MakeInput(100, u"");
  // Nine characters with eight breaks between them make nine lines, and the Enter after the loop
  // would begin the tenth.
  for (int Line = 0; Line < 9; Line++) {
    Type(Input, u"x");
    if (Line < 8) {
      EXPECT_TRUE(Press(Input, KEY_ACTION_ENTER, u'\r'));
    }
  }
  EXPECT_EQ(Edit(Input), u"x\nx\nx\nx\nx\nx\nx\nx\nx");
  fakes::Calls().clear();
  // The refused Enter still counts as handled, so the key does not travel on. Text and caret stay
  // where they were.
  EXPECT_TRUE(Press(Input, KEY_ACTION_ENTER, u'\r'));
  EXPECT_EQ(Edit(Input), u"x\nx\nx\nx\nx\nx\nx\nx\nx");
  EXPECT_EQ(Input->Caret, Input->Length);
  EXPECT_EQ(fakes::Calls(), (std::vector<std::string>{"FillConfirmPopup", "ShowLayoutPage"}));
  // The fake records its arguments as pointers, so the ids 250 and 251 and the number 30 are cast
  // to that type for the comparison.
  EXPECT_EQ(fakes::Arguments()["FillConfirmPopup"],
            (std::vector<const void *>{reinterpret_cast<const void *>(250), reinterpret_cast<const void *>(251),
                                       reinterpret_cast<const void *>(30)}));
  EXPECT_EQ(fakes::Arguments()["ShowLayoutPage"], (std::vector<const void *>{Popup, nullptr}));
  // The global is reset because it would otherwise still hold the made-up address when a later
  // test runs.
  gConfirmPopupRoot = nullptr;
  EXPECT_TRUE(sSeen.empty());  // The text input fires no events.
}

TEST_F(TextInputTest, CaretMovesOverLinesAndBackspaceRemovesBeforeIt) {
  CTextInput *Input = MakeInput(40, u"abcd\nef");
  // A bound text starts with the caret behind its last character: four letters, the line break and
  // two letters make 7.
  EXPECT_EQ(Input->Caret, 7);
  Press(Input, KEY_ACTION_UP);
  EXPECT_EQ(Input->Caret, 2);  // Under the end of "ef": between b and c.
  Press(Input, KEY_ACTION_UP);
  EXPECT_EQ(Input->Caret, 2);  // The first line: nothing happens.
  // The caret goes from 2 to 1, so Backspace removes the 'a' in front of it and the caret ends at
  // 0.
  Press(Input, KEY_ACTION_LEFT);
  Press(Input, KEY_ACTION_BACKSPACE);
  EXPECT_EQ(Edit(Input), u"bcd\nef");
  EXPECT_EQ(Input->Caret, 0);
  Press(Input, KEY_ACTION_BACKSPACE);  // At the start: nothing.
  EXPECT_EQ(Edit(Input), u"bcd\nef");
  Press(Input, KEY_ACTION_DOWN);
  // Down keeps column 0, and the second line of "bcd\nef" starts at index 4, behind three letters
  // and the break.
  EXPECT_EQ(Input->Caret, 4);
  Type(Input, u"Z");
  EXPECT_EQ(Edit(Input), u"bcd\nZef");
  // Tab is left to others, while a key with a scan code and no character is taken without changing
  // the text.
  EXPECT_FALSE(Press(Input, KEY_ACTION_TAB));
  EXPECT_TRUE(Press(Input, KEY_ACTION_LETTER, 0, 0x17));  // A scan-code key changes nothing.
  EXPECT_EQ(Edit(Input), u"bcd\nZef");
}

TEST_F(TextInputTest, FocusOutWritesBackAndAnEmptiedTextKeepsTheStoredValue) {
  CTextInput *Input = MakeInput(10, u"stored");
  Type(Input, u"!");
  // Leaving the input is what copies the text into the bound buffer; there is no event that hands
  // it to the owner.
  Input->OnFocusOut();
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Input->BoundValue)), u"stored!");
  // Seven removals empty "stored!". The next focus loss must leave the bound text alone instead of
  // overwriting it with an empty one.
  for (int I = 0; I < 7; I++) Press(Input, KEY_ACTION_BACKSPACE);
  EXPECT_EQ(Input->Length, 0);
  Input->OnFocusOut();
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Input->BoundValue)), u"stored!");
  // The maximum length holds: the eleventh character is not inserted.
  Type(Input, u"0123456789A");
  // All ten places were free, so the emptied input did not take the stored text back when it lost
  // the focus, unlike the edit box, which shows its old value again.
  EXPECT_EQ(Edit(Input), u"0123456789");
}

}  // namespace

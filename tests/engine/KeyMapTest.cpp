// Key map, modifier matching and hot-key dispatch.
#include <gtest/gtest.h>

#include "engine/Hooks.h"
#include "engine/Keys.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

// Feeds hand-made key records to the key mapper, the modifier matcher and the hot-key dispatcher,
// and compares the answers with tables of expected results. Mapping is checked twice for each
// record, directly and through the hook, so the two routes must agree. Dispatch returns nothing
// that is checked here; its effect is read from the call log in fakes, which records handler names
// and arguments. That log is shared state, so a test that counts calls depends on what was in it
// beforehand.
KEY_RECORD MakeKey(UINT16 ScanCode, CHAR16 Character, UINT32 ShiftState) {
  KEY_RECORD Key = {};
  Key.ScanCode = ScanCode;
  Key.UnicodeChar = Character;
  Key.ShiftState = ShiftState;
  return Key;
}

// A state with just this bit set means that modifiers were reported and none is held. It must map
// like a state of zero, which the ValidBitOnly rows pin for Enter and Tab.
constexpr UINT32 kValid = KEY_SHIFT_STATE_VALID;

// The name also becomes part of the generated test's name, so it must be unique in the table and
// hold no spaces or hyphens.
struct KeyCase {
  const char *name;
  UINT16 scan;
  CHAR16 character;
  UINT32 shift;
  KEY_ACTION action;
};

// Two kinds of answer meet here. Named keys need their modifiers to match, so Tab with Shift and
// Control is no action. Letters and digits ignore modifiers: 'k' with Control misses the help row
// and still counts as a letter. '@' and '[' are the neighbours of 'A' and 'Z' and catch a range
// check that is off by one. A scan code together with a character misses the arrow row, so
// SCAN_LEFT with 'a' is a letter.
const KeyCase kKeyCases[] = {
    {"Enter", 0, 0x0D, 0, KEY_ACTION_ENTER},
    {"EnterValidBitOnly", 0, 0x0D, kValid, KEY_ACTION_ENTER},
    {"Tab", 0, 0x09, 0, KEY_ACTION_TAB},
    {"TabValidBitOnly", 0, 0x09, kValid, KEY_ACTION_TAB},
    {"TabLeftShift", 0, 0x09, kValid | KEY_SHIFT_LEFT_SHIFT, KEY_ACTION_SHIFT_TAB},
    {"TabRightShift", 0, 0x09, kValid | KEY_SHIFT_RIGHT_SHIFT, KEY_ACTION_SHIFT_TAB},
    {"TabBothShifts", 0, 0x09, kValid | KEY_SHIFT_EITHER_SHIFT, KEY_ACTION_SHIFT_TAB},
    {"TabControl", 0, 0x09, kValid | KEY_SHIFT_LEFT_CONTROL, KEY_ACTION_NONE},
    {"TabShiftControl", 0, 0x09, kValid | KEY_SHIFT_LEFT_SHIFT | KEY_SHIFT_LEFT_CONTROL, KEY_ACTION_NONE},
    {"Backspace", 0, 0x08, 0, KEY_ACTION_BACKSPACE},
    {"Minus", 0, u'-', 0, KEY_ACTION_MINUS},
    {"Space", 0, u' ', 0, KEY_ACTION_SPACE},
    {"Plus", 0, u'+', 0, KEY_ACTION_PLUS},
    // Modifiers count on printable rows as on every other: a '+' that reports Shift is no action.
    {"PlusLeftShift", 0, u'+', kValid | KEY_SHIFT_LEFT_SHIFT, KEY_ACTION_NONE},
    {"PlusControl", 0, u'+', kValid | KEY_SHIFT_LEFT_CONTROL, KEY_ACTION_NONE},
    {"MinusAlt", 0, u'-', kValid | KEY_SHIFT_RIGHT_ALT, KEY_ACTION_NONE},
    {"PlusShiftAlt", 0, u'+', kValid | KEY_SHIFT_LEFT_SHIFT | KEY_SHIFT_LEFT_ALT, KEY_ACTION_NONE},
    {"PlusMenuKey", 0, u'+', kValid | KEY_SHIFT_MENU, KEY_ACTION_NONE},
    {"Left", SCAN_LEFT, 0, 0, KEY_ACTION_LEFT},
    {"Right", SCAN_RIGHT, 0, 0, KEY_ACTION_RIGHT},
    {"Up", SCAN_UP, 0, 0, KEY_ACTION_UP},
    {"Down", SCAN_DOWN, 0, 0, KEY_ACTION_DOWN},
    {"DownShift", SCAN_DOWN, 0, kValid | KEY_SHIFT_LEFT_SHIFT, KEY_ACTION_NONE},
    {"Esc", SCAN_ESC, 0, 0, KEY_ACTION_ESC},
    {"PageUp", SCAN_PAGE_UP, 0, 0, KEY_ACTION_PAGE_UP},
    {"PageDown", SCAN_PAGE_DOWN, 0, 0, KEY_ACTION_PAGE_DOWN},
    {"Home", SCAN_HOME, 0, 0, KEY_ACTION_HOME},
    {"End", SCAN_END, 0, 0, KEY_ACTION_END},
    {"F1", SCAN_F1, 0, 0, KEY_ACTION_NONE},
    {"F10", SCAN_F10, 0, 0, KEY_ACTION_NONE},
    {"HelpUp", 0, u'k', 0, KEY_ACTION_HELP_UP},
    {"HelpDown", 0, u'm', 0, KEY_ACTION_HELP_DOWN},
    {"CapitalKIsALetter", 0, u'K', 0, KEY_ACTION_LETTER},
    {"CapitalMIsALetter", 0, u'M', kValid | KEY_SHIFT_LEFT_SHIFT, KEY_ACTION_LETTER},
    {"kWithControlIsALetter", 0, u'k', kValid | KEY_SHIFT_LEFT_CONTROL, KEY_ACTION_LETTER},
    {"LetterA", 0, u'a', 0, KEY_ACTION_LETTER},
    {"LetterZ", 0, u'Z', 0, KEY_ACTION_LETTER},
    {"LetterWithAlt", 0, u'q', kValid | KEY_SHIFT_LEFT_ALT, KEY_ACTION_LETTER},
    {"DigitZero", 0, u'0', 0, KEY_ACTION_DIGIT},
    {"DigitSeven", 0, u'7', 0, KEY_ACTION_DIGIT},
    {"DigitNine", 0, u'9', kValid | KEY_SHIFT_RIGHT_SHIFT, KEY_ACTION_DIGIT},
    {"Hash", 0, u'#', 0, KEY_ACTION_NONE},
    {"BeforeLetters", 0, u'@', 0, KEY_ACTION_NONE},
    {"AfterLetters", 0, u'[', 0, KEY_ACTION_NONE},
    {"ScanAndCharacterTogether", SCAN_LEFT, u'a', 0, KEY_ACTION_LETTER},
    {"NothingAtAll", 0, 0, 0, KEY_ACTION_NONE},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing parameter is printed as raw bytes.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyMapCase : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapCase, MapsToItsAction) {
  const KeyCase &c = GetParam();
  KEY_RECORD Key = MakeKey(c.scan, c.character, c.shift);
  EXPECT_EQ(MapKeyToAction(&Key), c.action);
  // The hook point gives the same answer through the table.
  EXPECT_EQ(RunMapKeyHook(&Key), c.action);
}

INSTANTIATE_TEST_SUITE_P(KeyMap, KeyMapCase, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(KeyMap, NullRecordIsNoAction) {
  EXPECT_EQ(MapKeyToAction(nullptr), KEY_ACTION_NONE);
  EXPECT_EQ(RunMapKeyHook(nullptr), KEY_ACTION_NONE);
}

struct ShiftCase {
  UINT32 key;
  UINT32 required;
  BOOLEAN match;
};

// The order of the arguments matters: the key's state comes first, the required state second. Both
// bits of a left/right pair in the required state mean that either side will do.
TEST(KeyMap, MatchShiftStatePairsAndLeftovers) {
  // Take key 0x41 against required 0xC3, bit 31 aside: the pair 0xC0 is met by 0x40 and the pair
  // 0x03 by 0x01, and nothing remains, so they match. Key 0x05 against 0x03 meets the Shift pair
  // but leaves 0x04, so it fails.
  const ShiftCase cases[] = {
      {0x80000001, 0x80000003, TRUE},   // either Shift will do
      {0x80000005, 0x80000003, FALSE},  // the Control bit is left over
      {0x80000002, 0x80000001, FALSE},  // one named side needs exactly that side
      {0x00000000, 0x80000000, TRUE},   // bit 31 aside
      {0x80000000, 0x00000000, TRUE},
      {0x8000000C, 0x8000000C, TRUE},
      {0x80000004, 0x8000000C, TRUE},   // either Control
      {0x80000030, 0x80000030, TRUE},
      {0x80000010, 0x80000030, TRUE},   // either Alt
      {0x80000000, 0x80000030, FALSE},  // Alt needed, none held
      {0x80000041, 0x800000C3, TRUE},   // either logo and either Shift
      {0x80000100, 0x80000000, FALSE},  // the menu key always counts
      {0x80000300, 0x80000303, FALSE},  // SysRq left over
  };
  for (const ShiftCase &c : cases) {
    EXPECT_EQ(MatchShiftState(c.key, c.required), c.match) << std::hex << c.key << " vs " << c.required;
  }
}

// The handler is given as the name under which the fake logs its call, not as a function pointer.
struct HotKeyCase {
  UINT16 scan;
  const char *handler;  // null: nothing runs
};

TEST(HotKeys, EachFunctionKeyRunsItsHandlerOnly) {
  const HotKeyCase cases[] = {
      {SCAN_F1, "OnHotKeyGeneralHelp"},  {SCAN_F2, "OnHotKeyPreviousValues"},
      {SCAN_F3, "OnHotKeyFavorites"},    {SCAN_F4, nullptr},
      {SCAN_F5, "OnHotKeyOptimizedDefaults"}, {SCAN_F6, "OnHotKeyFanControl"},
      {SCAN_F7, "OnHotKeyToggleMode"},   {SCAN_F8, "OnHotKeyBootMenu"},
      {SCAN_F9, "OnHotKeySearch"},       {SCAN_F10, "OnHotKeySaveAndExit"},
      {SCAN_F11, nullptr},               {SCAN_F12, "OnHotKeyScreenshot"},
      {SCAN_ESC, "OnHotKeyEscape"},      {SCAN_UP, nullptr},
  };
  for (const HotKeyCase &c : cases) {
    // Without this the calls would pile up over the loop, and the size check would fail at the
    // second key that has a handler.
    fakes::Calls().clear();
    KEY_RECORD Key = MakeKey(c.scan, 0, KEY_SHIFT_STATE_VALID);
    DispatchHotKey(&Key);
    if (c.handler == nullptr) {
      EXPECT_TRUE(fakes::Calls().empty()) << c.scan;
    } else {
      // This has to stop the test on failure, because the next line reads element 0 of the log.
      ASSERT_EQ(fakes::Calls().size(), 1u) << c.scan;
      EXPECT_EQ(fakes::Calls()[0], c.handler);
      const std::vector<const void *> NullArguments = {nullptr, nullptr, nullptr};
      EXPECT_EQ(fakes::Arguments()[c.handler], NullArguments);
    }
  }
}

// F3 and Esc do run handlers when pressed alone, as the test above shows, so what stops them here
// is the added character or modifier. The log is not cleared first and must be empty on entry; it
// then gathers the four dispatches, and one check at the end covers them.
TEST(HotKeys, ModifiersOrACharacterRunNoHotKey) {
  KEY_RECORD WithCharacter = MakeKey(SCAN_F3, u'x', 0);
  KEY_RECORD WithShift = MakeKey(SCAN_F3, 0, KEY_SHIFT_STATE_VALID | KEY_SHIFT_LEFT_SHIFT);
  KEY_RECORD WithControl = MakeKey(SCAN_ESC, 0, KEY_SHIFT_STATE_VALID | KEY_SHIFT_RIGHT_CONTROL);
  DispatchHotKey(&WithCharacter);
  DispatchHotKey(&WithShift);
  DispatchHotKey(&WithControl);
  DispatchHotKey(nullptr);
  EXPECT_TRUE(fakes::Calls().empty());
}

// A row's ShiftState of 0 still matches a key that reports 0x80000000, since the matcher sets bit
// 31 aside.
TEST(HotKeys, TableHasTwelveDistinctRowsWithoutModifiers) {
  for (UINTN i = 0; i < HOT_KEY_TABLE_ROWS; i++) {
    EXPECT_EQ(gHotKeyTable[i].UnicodeChar, 0);
    EXPECT_EQ(gHotKeyTable[i].ShiftState, 0u);
    EXPECT_NE(gHotKeyTable[i].Handler, nullptr);
    // Starting at i + 1 compares each pair once and never a row with itself. As the rows agree in
    // character and modifiers, the scan code alone must tell them apart; a duplicate would make
    // the choice of handler ambiguous.
    for (UINTN j = i + 1; j < HOT_KEY_TABLE_ROWS; j++) {
      EXPECT_NE(gHotKeyTable[i].ScanCode, gHotKeyTable[j].ScanCode);
    }
  }
}

}  // namespace

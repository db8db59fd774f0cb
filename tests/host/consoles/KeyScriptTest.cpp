// Key scripts: names, modifiers, waits and malformed items.
#include <gtest/gtest.h>

#include <cctype>

#include "host/consoles/KeyScript.h"

namespace host::consoles {
namespace {

// One row of the table below. Either scan or character is set and the other is zero, as in a UEFI
// input key. The shift field holds the bare modifier flags without EFI_SHIFT_STATE_VALID, because
// the parser does not add that bit.
struct StrokeCase {
  const char *item;
  uint16_t scan;
  char16_t character;
  uint32_t shift;
};

class KeyStrokeNames : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(KeyStrokeNames, ParseToTheKey) {
  const StrokeCase &c = GetParam();
  KeyStroke stroke;
  // The item text is attached to each check, since the generated test names replace its
  // punctuation.
  ASSERT_TRUE(ParseKeyStroke(c.item, &stroke)) << c.item;
  EXPECT_EQ(stroke.key.ScanCode, c.scan) << c.item;
  EXPECT_EQ(stroke.key.UnicodeChar, c.character) << c.item;
  EXPECT_EQ(stroke.shiftState, c.shift) << c.item;
}

// The rows also fix the rules of the notation. Names ignore case (f12, up) and may have aliases
// (Del, Delete). A plain modifier means the left key and an R prefix the right one. Only the last
// part is the key, so "Shift++" is Shift with a plus sign. Shift turns a letter into its capital,
// while Ctrl leaves the letter alone.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyStrokeNames,
    ::testing::Values(StrokeCase{"F2", SCAN_F2, 0, 0}, StrokeCase{"f12", SCAN_F12, 0, 0},
                      StrokeCase{"F13", SCAN_F13, 0, 0}, StrokeCase{"F24", SCAN_F24, 0, 0},
                      StrokeCase{"Down", SCAN_DOWN, 0, 0}, StrokeCase{"up", SCAN_UP, 0, 0},
                      StrokeCase{"Left", SCAN_LEFT, 0, 0}, StrokeCase{"Right", SCAN_RIGHT, 0, 0},
                      StrokeCase{"Home", SCAN_HOME, 0, 0}, StrokeCase{"End", SCAN_END, 0, 0},
                      StrokeCase{"Ins", SCAN_INSERT, 0, 0}, StrokeCase{"Del", SCAN_DELETE, 0, 0},
                      StrokeCase{"Delete", SCAN_DELETE, 0, 0}, StrokeCase{"PgUp", SCAN_PAGE_UP, 0, 0},
                      StrokeCase{"PageDown", SCAN_PAGE_DOWN, 0, 0}, StrokeCase{"Esc", SCAN_ESC, 0, 0},
                      StrokeCase{"Pause", SCAN_PAUSE, 0, 0}, StrokeCase{"Eject", SCAN_EJECT, 0, 0},
                      StrokeCase{"Enter", 0, u'\r', 0}, StrokeCase{"Tab", 0, u'\t', 0},
                      StrokeCase{"Backspace", 0, 8, 0}, StrokeCase{"Space", 0, u' ', 0},
                      StrokeCase{"Comma", 0, u',', 0}, StrokeCase{"a", 0, u'a', 0}, StrokeCase{"7", 0, u'7', 0},
                      StrokeCase{".", 0, u'.', 0}, StrokeCase{"+", 0, u'+', 0}, StrokeCase{"U+00E9", 0, 0xE9, 0},
                      StrokeCase{"Shift+Tab", 0, u'\t', EFI_LEFT_SHIFT_PRESSED},
                      StrokeCase{"Shift+a", 0, u'A', EFI_LEFT_SHIFT_PRESSED},
                      StrokeCase{"Shift++", 0, u'+', EFI_LEFT_SHIFT_PRESSED},
                      StrokeCase{"RShift+F1", SCAN_F1, 0, EFI_RIGHT_SHIFT_PRESSED},
                      StrokeCase{"Ctrl+Alt+Del", SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED},
                      StrokeCase{"RCtrl+c", 0, u'c', EFI_RIGHT_CONTROL_PRESSED},
                      StrokeCase{"RAlt+Logo+Menu+SysRq+x", 0, u'x',
                                 EFI_RIGHT_ALT_PRESSED | EFI_LEFT_LOGO_PRESSED | EFI_MENU_KEY_PRESSED |
                                     EFI_SYS_REQ_PRESSED}),
    [](const ::testing::TestParamInfo<StrokeCase> &info) {
      // Test names have to be unique and made of letters, digits and underscores. Replacing
      // punctuation turns both "." and "+" into "_", so the leading index is what keeps them
      // apart.
      std::string name = std::to_string(info.index) + "_";
      for (const char *c = info.param.item; *c != 0; c++) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

// A lock key has neither a scan code nor a character, so the toggle flag and the EFI key are all
// that identify it. A reader that looks only at the key sees an empty one.
TEST(KeyScriptTest, LockKeysAreToggleStrokes) {
  KeyStroke stroke;
  ASSERT_TRUE(ParseKeyStroke("CapsLock", &stroke));
  EXPECT_EQ(stroke.toggleKey, EFI_CAPS_LOCK_ACTIVE);
  EXPECT_EQ(stroke.efiKey, static_cast<EFI_KEY>(EFI_KEY_CAPS_LOCK));
  // The stroke is reused, so the parser has to replace what CapsLock left in it.
  ASSERT_TRUE(ParseKeyStroke("NumLock", &stroke));
  EXPECT_EQ(stroke.efiKey, static_cast<EFI_KEY>(EFI_KEY_NUM_LOCK));
  EXPECT_EQ(stroke.key.ScanCode, 0);
  EXPECT_EQ(stroke.key.UnicodeChar, 0);
}

TEST(KeyScriptTest, AScriptKeepsKeysAndWaitsInOrder) {
  // The blank after the first comma is deliberate: spaces around an item are not part of its name.
  KeyScript script = ParseKeyScript("F2, wait:500,Down,Enter");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.steps.size(), 4u);
  EXPECT_EQ(script.steps[0].stroke.key.ScanCode, SCAN_F2);
  EXPECT_EQ(script.steps[1].kind, KeyScriptStep::Kind::Wait);
  EXPECT_EQ(script.steps[1].waitMilliseconds, 500u);
  EXPECT_EQ(script.steps[2].stroke.key.ScanCode, SCAN_DOWN);
  EXPECT_EQ(script.steps[3].stroke.key.UnicodeChar, u'\r');
  // An empty script is valid and has no steps. That differs from an empty item between or after
  // commas, which is an error.
  EXPECT_TRUE(ParseKeyScript("").steps.empty());
  EXPECT_EQ(ParseKeyScript("").error, "");
}

// Errors count items from 1, so "Down," complains about item 2, the empty text after the comma.
// F25 is one past the last function key, U+D800 is a surrogate and no character of its own, and
// "Ctrl+" has a modifier but no key.
TEST(KeyScriptTest, MalformedItemsAreNamedInTheError) {
  struct Case {
    const char *script;
    const char *errorPart;
  } cases[] = {
      {"F2,Bogus", "item 2 \"Bogus\""},   {"F25", "item 1"},           {"wait:abc", "not a number"},
      {"wait:", "not a number"},          {"F2,,Down", "item 2: empty"}, {"Down,", "item 2: empty"},
      {"Hyper+a", "item 1"},              {"Ctrl+", "item 1"},         {"U+D800", "item 1"},
      {"ab", "not a key name"},
  };
  for (const Case &c : cases) {
    KeyScript script = ParseKeyScript(c.script);
    // Searches for a part of the message, so the wording around it can change freely.
    EXPECT_NE(script.error.find(c.errorPart), std::string::npos) << c.script << ": " << script.error;
  }
}

// Only names in the spelling KeyStrokeName produces can survive the round trip. "Delete" parses to
// the same scan code as "Del", so it could not come back as written.
TEST(KeyScriptTest, NamesRoundTrip) {
  for (const char *name : {"F2", "Shift+Tab", "Ctrl+Alt+Del", "a", "Enter", "F17", "CapsLock", "U+00E9"}) {
    KeyStroke stroke;
    ASSERT_TRUE(ParseKeyStroke(name, &stroke)) << name;
    EXPECT_EQ(KeyStrokeName(stroke), name);
  }
}

}  // namespace
}  // namespace host::consoles

// The key map, the hot-key table of the graphical setup and their modifier matching.
#include "engine/Keys.h"

#include "engine/Hooks.h"
#include "engine/seams/ScreensSeam.h"
#include "platform/Library/MemoryLib.h"

// Turns key records into actions or into handler calls by scanning two fixed tables. Both scans
// compare character and scan code exactly and leave the modifiers to MatchShiftState.
// MapKeyToAction stops at the first matching row and falls back to letter and digit classes, while
// DispatchHotKey calls the handler of each matching row. The action map is also reached through
// the hook table, where MapKeyToAction is the listed handler of HOOK_MAP_KEY.
const KEY_MAP_ENTRY gDefaultKeyMap[DEFAULT_KEY_MAP_ROWS] = {
    {KEY_ACTION_ENTER, 0x0D, SCAN_NULL, 0},
    {KEY_ACTION_TAB, 0x09, SCAN_NULL, 0},
    {KEY_ACTION_SHIFT_TAB, 0x09, SCAN_NULL, KEY_SHIFT_STATE_VALID | KEY_SHIFT_EITHER_SHIFT},
    {KEY_ACTION_BACKSPACE, 0x08, SCAN_NULL, 0},
    {KEY_ACTION_MINUS, u'-', SCAN_NULL, 0},
    {KEY_ACTION_SPACE, u' ', SCAN_NULL, 0},
    {KEY_ACTION_PLUS, u'+', SCAN_NULL, 0},
    {KEY_ACTION_LEFT, 0, SCAN_LEFT, 0},
    {KEY_ACTION_RIGHT, 0, SCAN_RIGHT, 0},
    {KEY_ACTION_UP, 0, SCAN_UP, 0},
    {KEY_ACTION_DOWN, 0, SCAN_DOWN, 0},
    {KEY_ACTION_ESC, 0, SCAN_ESC, 0},
    {KEY_ACTION_PAGE_UP, 0, SCAN_PAGE_UP, 0},
    {KEY_ACTION_PAGE_DOWN, 0, SCAN_PAGE_DOWN, 0},
    {KEY_ACTION_HELP_UP, u'k', SCAN_NULL, 0},
    {KEY_ACTION_HELP_DOWN, u'm', SCAN_NULL, 0},
    {KEY_ACTION_HOME, 0, SCAN_HOME, 0},
    {KEY_ACTION_END, 0, SCAN_END, 0},
};

// Each row requires an empty shift state, so Shift+F3 does not match the F3 row. The cast in the
// F11 row selects the three-argument HookNoOp.
const HOT_KEY_ENTRY gHotKeyTable[HOT_KEY_TABLE_ROWS] = {
    {SCAN_F3, 0, 0, &OnHotKeyFavorites},
    {SCAN_F7, 0, 0, &OnHotKeyToggleMode},
    {SCAN_F8, 0, 0, &OnHotKeyBootMenu},
    {SCAN_F9, 0, 0, &OnHotKeySearch},
    {SCAN_F12, 0, 0, &OnHotKeyScreenshot},
    {SCAN_F6, 0, 0, &OnHotKeyFanControl},
    {SCAN_F10, 0, 0, &OnHotKeySaveAndExit},
    {SCAN_F2, 0, 0, &OnHotKeyPreviousValues},
    {SCAN_F5, 0, 0, &OnHotKeyOptimizedDefaults},
    {SCAN_F1, 0, 0, &OnHotKeyGeneralHelp},
    {SCAN_ESC, 0, 0, &OnHotKeyEscape},
    {SCAN_F11, 0, 0, static_cast<HOT_KEY_HANDLER>(&HookNoOp)},
};

namespace {

// Modifier pairs in the order they are matched: Shift, Control, Alt, logo.
constexpr UINT32 kModifierPairs[] = {
    KEY_SHIFT_RIGHT_SHIFT | KEY_SHIFT_LEFT_SHIFT,
    KEY_SHIFT_RIGHT_CONTROL | KEY_SHIFT_LEFT_CONTROL,
    KEY_SHIFT_RIGHT_ALT | KEY_SHIFT_LEFT_ALT,
    KEY_SHIFT_RIGHT_LOGO | KEY_SHIFT_LEFT_LOGO,
};

}  // namespace

// A required pair with both bits set means that either key, or both, will do; a single required
// bit must match exactly. With both Shift bits required, left Shift alone matches, but left Shift
// with left Control does not, because the Control bit is still there in the final comparison.
BOOLEAN MatchShiftState(UINT32 KeyShift, UINT32 RequiredShift) {
  KeyShift &= ~KEY_SHIFT_STATE_VALID;
  RequiredShift &= ~KEY_SHIFT_STATE_VALID;
  if (KeyShift == RequiredShift) {
    return TRUE;
  }
  for (UINT32 Pair : kModifierPairs) {
    if ((RequiredShift & Pair) == Pair) {
      if ((KeyShift & Pair) == 0) {
        return FALSE;
      }
      // Clearing the pair on both sides makes it irrelevant which of the two keys was held.
      KeyShift &= ~Pair;
      RequiredShift &= ~Pair;
    }
  }
  return KeyShift == RequiredShift ? TRUE : FALSE;
}

KEY_ACTION EFIAPI MapKeyToAction(KEY_RECORD *Key) {
  if (Key == nullptr) {
    return KEY_ACTION_NONE;
  }
  UINT16 ScanCode = Key->ScanCode;
  CHAR16 Character = Key->UnicodeChar;
  UINT32 ShiftState = Key->ShiftState;
  for (const KEY_MAP_ENTRY &Row : gDefaultKeyMap) {
    if (Row.UnicodeChar != Character || Row.ScanCode != ScanCode) {
      continue;
    }
    // Every row compares the whole shift state: a '+' that reports a Shift key matches no row.
    if (MatchShiftState(ShiftState, Row.ShiftState)) {
      return Row.Action;
    }
  }
  // Reached only when no row matched, and modifiers are ignored here. A plain 'k' has already
  // returned KEY_ACTION_HELP_UP, while 'K' or a 'k' with Control held counts as a letter.
  if ((Character >= u'A' && Character <= u'Z') || (Character >= u'a' && Character <= u'z')) {
    return KEY_ACTION_LETTER;
  }
  if (Character >= u'0' && Character <= u'9') {
    return KEY_ACTION_DIGIT;
  }
  return KEY_ACTION_NONE;
}

VOID DispatchHotKey(const KEY_RECORD *Key) {
  if (Key == nullptr) {
    return;
  }
  for (const HOT_KEY_ENTRY &Row : gHotKeyTable) {
    if (Row.ScanCode == Key->ScanCode && Row.UnicodeChar == Key->UnicodeChar &&
        MatchShiftState(Key->ShiftState, Row.ShiftState) && Row.Handler != nullptr) {
      // The handlers' results are not used.
      (void)Row.Handler(nullptr, nullptr, nullptr);
    }
  }
}

// Key records, key action codes, the key map and the hot keys of the graphical setup.
//
// Controls, popups and the graphical front end never interpret raw keys: every key read becomes
// a KEY_ACTION through HOOK_MAP_KEY, whose handler is MapKeyToAction. gHotKeyTable binds the
// function keys and Esc of the graphical setup to the handlers of the setup screens.
#pragma once

#include <cstddef>

#include "platform/Protocol/KeyCode.h"
#include "platform/Uefi/UefiBaseType.h"

#pragma pack(push, 1)

//
// The 20-byte key record that the key readers fill; the key map reads bytes 0 to 7.
//
struct KEY_RECORD {
  UINT16 ScanCode;     // UEFI scan code; 0 for a character key.
  CHAR16 UnicodeChar;  // 0 for a key that has only a scan code.
  UINT32 ShiftState;   // UEFI KeyShiftState bits (KEY_SHIFT_*).
  UINT8 ToggleState;   // UEFI KeyToggleState.
  UINT8 Reserved[3];
  UINT32 EfiKey;       // Physical key, numbered as the UEFI EFI_KEY enumeration.
  UINT8 KeyCodeData[4];  // Further data of the key-code protocol; not read.
};
static_assert(sizeof(KEY_RECORD) == 20);
static_assert(offsetof(KEY_RECORD, ShiftState) == 4);
static_assert(offsetof(KEY_RECORD, ToggleState) == 8);
static_assert(offsetof(KEY_RECORD, EfiKey) == 12);

//
// A pointer event as the text controls hand it to HOOK_MAP_MOUSE_ACTION.
//
struct POINTER_EVENT_RECORD {
  UINT32 Row;
  UINT32 Column;
  UINT32 ButtonCode;  // The pointer-event kind that MapMouseActionDefault maps.
};
static_assert(sizeof(POINTER_EVENT_RECORD) == 12);

#pragma pack(pop)

// KeyShiftState bits under the names the key map uses; the values are the extended text input
// protocol's.
#define KEY_SHIFT_STATE_VALID EFI_SHIFT_STATE_VALID
#define KEY_SHIFT_RIGHT_SHIFT EFI_RIGHT_SHIFT_PRESSED
#define KEY_SHIFT_LEFT_SHIFT EFI_LEFT_SHIFT_PRESSED
#define KEY_SHIFT_RIGHT_CONTROL EFI_RIGHT_CONTROL_PRESSED
#define KEY_SHIFT_LEFT_CONTROL EFI_LEFT_CONTROL_PRESSED
#define KEY_SHIFT_RIGHT_ALT EFI_RIGHT_ALT_PRESSED
#define KEY_SHIFT_LEFT_ALT EFI_LEFT_ALT_PRESSED
#define KEY_SHIFT_RIGHT_LOGO EFI_RIGHT_LOGO_PRESSED
#define KEY_SHIFT_LEFT_LOGO EFI_LEFT_LOGO_PRESSED
#define KEY_SHIFT_MENU EFI_MENU_KEY_PRESSED
#define KEY_SHIFT_SYS_REQ EFI_SYS_REQ_PRESSED
#define KEY_SHIFT_EITHER_SHIFT (KEY_SHIFT_RIGHT_SHIFT | KEY_SHIFT_LEFT_SHIFT)

// The scan codes (SCAN_*) come from the simple text input protocol and the physical lock keys
// the edit box ignores (EFI_KEY_CAPS_LOCK, EFI_KEY_NUM_LOCK, EFI_KEY_SCROLL_LOCK) from the
// key-code protocol.

//
// KEY_ACTION: the 32-bit action code of a key or pointer event. Code 23 is never made.
//
typedef UINT32 KEY_ACTION;
enum : KEY_ACTION {
  KEY_ACTION_NONE = 0,
  KEY_ACTION_LEFT = 1,
  KEY_ACTION_RIGHT = 2,
  KEY_ACTION_UP = 3,
  KEY_ACTION_DOWN = 4,
  KEY_ACTION_PAGE_UP = 5,
  KEY_ACTION_PAGE_DOWN = 6,
  KEY_ACTION_TAB = 7,
  KEY_ACTION_SHIFT_TAB = 8,
  KEY_ACTION_ENTER = 9,
  KEY_ACTION_PLUS = 10,
  KEY_ACTION_MINUS = 11,
  KEY_ACTION_BACKSPACE = 12,
  KEY_ACTION_ESC = 13,
  KEY_ACTION_LETTER = 14,
  KEY_ACTION_DIGIT = 15,
  KEY_ACTION_HELP_UP = 16,
  KEY_ACTION_HELP_DOWN = 17,
  KEY_ACTION_HOME = 18,
  KEY_ACTION_END = 19,
  KEY_ACTION_POINTER_ACTION = 20,
  KEY_ACTION_POINTER_DRAG = 21,
  KEY_ACTION_POINTER_ACTION_2 = 22,
  KEY_ACTION_SPACE = 24,
};

//
// One row of the key map.
//
struct KEY_MAP_ENTRY {
  UINT16 Action;
  CHAR16 UnicodeChar;
  UINT16 ScanCode;
  UINT32 ShiftState;  // Required shift state.
};

#define DEFAULT_KEY_MAP_ROWS 18
extern const KEY_MAP_ENTRY gDefaultKeyMap[DEFAULT_KEY_MAP_ROWS];

// A hot-key handler; called with three null arguments, its result is not used.
typedef EFI_STATUS(EFIAPI *HOT_KEY_HANDLER)(VOID *Argument1, VOID *Argument2, VOID *Argument3);

//
// One row of the hot-key table. ScanCode and UnicodeChar together are compared with the first
// four bytes of the key record.
//
struct HOT_KEY_ENTRY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  HOT_KEY_HANDLER Handler;
};

#define HOT_KEY_TABLE_ROWS 12
extern const HOT_KEY_ENTRY gHotKeyTable[HOT_KEY_TABLE_ROWS];

/**
  Compares a key's shift state with a row's required one. Bit 31 (state valid) is ignored; a row
  that names both keys of a modifier pair (Shift, Control, Alt, logo) accepts either; the menu and
  SysRq bits always take part.

  @return TRUE when the key's modifiers satisfy the row.
**/
BOOLEAN MatchShiftState(UINT32 KeyShift, UINT32 RequiredShift);

/**
  The handler and default of HOOK_MAP_KEY: the first row of gDefaultKeyMap whose character, scan
  code and shift state match gives the action; otherwise a letter gives KEY_ACTION_LETTER, a digit
  KEY_ACTION_DIGIT and anything else KEY_ACTION_NONE. Every row takes the modifiers into account,
  so a '+' whose shift state reports a Shift key matches no row and gives KEY_ACTION_NONE. A null
  record gives KEY_ACTION_NONE.
**/
KEY_ACTION EFIAPI MapKeyToAction(KEY_RECORD *Key);

/**
  Runs the hot-key handler of a key: every row of gHotKeyTable whose scan code and character equal
  the record's first four bytes and whose shift state matches. A null record does nothing.
**/
VOID DispatchHotKey(const KEY_RECORD *Key);

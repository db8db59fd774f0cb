// Key scripts: the text form of a sequence of key presses and pauses, as given to the simulator
// (`F2,wait:500,Down,Enter`, `Ctrl+Alt+Del`, `Shift+Tab`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Protocol/KeyCode.h"

namespace host::consoles {

// One key press as the keyboard produces it.
struct KeyStroke {
  EFI_INPUT_KEY key{};
  uint32_t shiftState = 0;  // EFI_*_PRESSED bits of the modifiers held (no EFI_SHIFT_STATE_VALID).
  uint8_t toggleKey = 0;    // For a lock key: its EFI_*_LOCK_ACTIVE bit; the key has no scan or character.
  EFI_KEY efiKey = EFI_KEY_UNKNOWN;
  uint32_t rawCode = 0;
};

struct KeyScriptStep {
  enum class Kind { Key, Wait };
  Kind kind = Kind::Key;
  KeyStroke stroke;
  uint32_t waitMilliseconds = 0;
};

struct KeyScript {
  std::vector<KeyScriptStep> steps;
  std::string error;  // Empty when the text was understood; else what was wrong and where.
};

// Items are separated by commas. An item is `wait:MS` or a key: modifiers joined by '+' (Shift,
// LShift, RShift, Ctrl, LCtrl, RCtrl, Alt, LAlt, RAlt, Logo, LLogo, RLogo, Menu, SysRq) and then a
// key name: a scan-code name (Up, Down, Left, Right, Home, End, Ins, Del, PgUp, PgDn, F1-F24,
// Esc, Pause, Mute, VolumeUp, VolumeDown, BrightnessUp, BrightnessDown, Suspend, Hibernate,
// ToggleDisplay, Recovery, Eject), a character name (Enter, Tab, Backspace, Space, Comma, Plus),
// a lock key (CapsLock, NumLock, ScrollLock), `U+XXXX`, or one printable character. Names are
// matched without regard to case; Shift with a lower-case letter gives the upper-case letter.
KeyScript ParseKeyScript(const std::string &text);

// Parses one key item (no commas, no waits). False when it is not a key.
bool ParseKeyStroke(const std::string &item, KeyStroke *stroke);

// The script name of a key, for logs: "F2", "Shift+Tab", "a".
std::string KeyStrokeName(const KeyStroke &stroke);

}  // namespace host::consoles

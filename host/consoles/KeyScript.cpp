// Parsing and naming of key scripts.
#include "host/consoles/KeyScript.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace host::consoles {

namespace {

// Turns script text into timed key steps and turns key strokes back into names. ParseKeyScript
// cuts the text at commas, handles waits itself and passes the other items to ParseKeyStroke,
// which peels off modifiers and leaves the final key to ParseKeyName. KeyStrokeName goes the other
// way through the same tables, so their order matters: the first entry for a value is the spelling
// used in output.
struct NamedScan {
  const char *name;
  uint16_t scan;
};

// Where a scan code has two names, the first is the one written to logs, so "Insert" is read but
// shown as "Ins". Function keys are computed from their number instead of being listed.
const NamedScan kScanNames[] = {
    {"Up", SCAN_UP},
    {"Down", SCAN_DOWN},
    {"Right", SCAN_RIGHT},
    {"Left", SCAN_LEFT},
    {"Home", SCAN_HOME},
    {"End", SCAN_END},
    {"Ins", SCAN_INSERT},
    {"Insert", SCAN_INSERT},
    {"Del", SCAN_DELETE},
    {"Delete", SCAN_DELETE},
    {"PgUp", SCAN_PAGE_UP},
    {"PageUp", SCAN_PAGE_UP},
    {"PgDn", SCAN_PAGE_DOWN},
    {"PageDown", SCAN_PAGE_DOWN},
    {"Esc", SCAN_ESC},
    {"Escape", SCAN_ESC},
    {"Pause", SCAN_PAUSE},
    {"Mute", SCAN_MUTE},
    {"VolumeUp", SCAN_VOLUME_UP},
    {"VolumeDown", SCAN_VOLUME_DOWN},
    {"BrightnessUp", SCAN_BRIGHTNESS_UP},
    {"BrightnessDown", SCAN_BRIGHTNESS_DOWN},
    {"Suspend", SCAN_SUSPEND},
    {"Hibernate", SCAN_HIBERNATE},
    {"ToggleDisplay", SCAN_TOGGLE_DISPLAY},
    {"Recovery", SCAN_RECOVERY},
    {"Eject", SCAN_EJECT},
};

struct NamedChar {
  const char *name;
  char16_t character;
};

// Comma and Space need names because the characters themselves are lost to item splitting and
// trimming.
const NamedChar kCharNames[] = {
    {"Enter", CHAR_CARRIAGE_RETURN}, {"Return", CHAR_CARRIAGE_RETURN}, {"Tab", CHAR_TAB},
    {"Backspace", CHAR_BACKSPACE},   {"Space", u' '},                  {"Comma", u','},
    {"Plus", u'+'},
};

struct NamedModifier {
  const char *name;
  uint32_t bits;
};

// The plain names stand for the left-hand keys. Entries with equal bits are alternative spellings,
// and the first one is used for output.
const NamedModifier kModifierNames[] = {
    {"Shift", EFI_LEFT_SHIFT_PRESSED},    {"LShift", EFI_LEFT_SHIFT_PRESSED},  {"RShift", EFI_RIGHT_SHIFT_PRESSED},
    {"Ctrl", EFI_LEFT_CONTROL_PRESSED},   {"LCtrl", EFI_LEFT_CONTROL_PRESSED}, {"RCtrl", EFI_RIGHT_CONTROL_PRESSED},
    {"Control", EFI_LEFT_CONTROL_PRESSED}, {"Alt", EFI_LEFT_ALT_PRESSED},      {"LAlt", EFI_LEFT_ALT_PRESSED},
    {"RAlt", EFI_RIGHT_ALT_PRESSED},      {"Logo", EFI_LEFT_LOGO_PRESSED},     {"LLogo", EFI_LEFT_LOGO_PRESSED},
    {"RLogo", EFI_RIGHT_LOGO_PRESSED},    {"Menu", EFI_MENU_KEY_PRESSED},      {"SysRq", EFI_SYS_REQ_PRESSED},
};

struct NamedLock {
  const char *name;
  uint8_t bit;
  EFI_KEY efiKey;
};

const NamedLock kLockNames[] = {
    {"CapsLock", EFI_CAPS_LOCK_ACTIVE, EFI_KEY_CAPS_LOCK},
    {"NumLock", EFI_NUM_LOCK_ACTIVE, EFI_KEY_NUM_LOCK},
    {"ScrollLock", EFI_SCROLL_LOCK_ACTIVE, EFI_KEY_SCROLL_LOCK},
};

// The casts to unsigned char matter because tolower is undefined for negative values, which bytes
// above 0x7F can be.
bool SameName(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both strings must end together, so a prefix such as "Page" does not match "PageUp".
  return i == a.size() && b[i] == 0;
}

std::string Trim(const std::string &text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool ParseUnsigned(const std::string &text, uint32_t *value) {
  // Nine digits give at most 999,999,999, which fits in 32 bits, so the loop cannot overflow. The
  // output is left alone on failure.
  if (text.empty() || text.size() > 9) {
    return false;
  }
  uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  *value = result;
  return true;
}

// Sets either the scan code, the character or the lock fields and leaves the rest, so the caller
// must pass a freshly reset stroke. Names are tried before single characters; a lone "F" is too
// short for a function key and ends up as the letter.
bool ParseKeyName(const std::string &name, KeyStroke *stroke) {
  for (const NamedScan &entry : kScanNames) {
    if (SameName(name, entry.name)) {
      stroke->key.ScanCode = entry.scan;
      return true;
    }
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    uint32_t number = 0;
    if (ParseUnsigned(name.substr(1), &number) && number >= 1 && number <= 24) {
      // F1 to F12 and F13 to F24 are two separate runs of scan codes. F14 becomes SCAN_F13 + 1.
      stroke->key.ScanCode = number <= 12 ? static_cast<uint16_t>(SCAN_F1 + number - 1)
                                          : static_cast<uint16_t>(SCAN_F13 + number - 13);
      return true;
    }
  }
  for (const NamedChar &entry : kCharNames) {
    if (SameName(name, entry.name)) {
      stroke->key.UnicodeChar = entry.character;
      return true;
    }
  }
  for (const NamedLock &entry : kLockNames) {
    if (SameName(name, entry.name)) {
      stroke->toggleKey = entry.bit;
      stroke->efiKey = entry.efiKey;
      return true;
    }
  }
  if (name.size() > 2 && (name[0] == 'U' || name[0] == 'u') && name[1] == '+') {
    char *end = nullptr;
    unsigned long value = std::strtoul(name.c_str() + 2, &end, 16);
    // The length limit allows up to four digits after "U+", and the end check rejects trailing
    // text that is not hexadecimal. Surrogates are refused because a stroke holds a single UTF-16
    // unit, and control characters are refused below 0x20.
    if (*end == 0 && name.size() <= 6 && value >= 0x20 && value <= 0xFFFF && (value < 0xD800 || value > 0xDFFF)) {
      stroke->key.UnicodeChar = static_cast<char16_t>(value);
      return true;
    }
    return false;
  }
  if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
    stroke->key.UnicodeChar = static_cast<char16_t>(name[0]);
    return true;
  }
  return false;
}

}  // namespace

bool ParseKeyStroke(const std::string &itemText, KeyStroke *stroke) {
  std::string item = Trim(itemText);
  *stroke = KeyStroke{};
  if (item.empty()) {
    return false;
  }
  // Modifiers come before the last '+'; a lone "+" or a trailing "++" names the plus key.
  size_t start = 0;
  // For "Ctrl+Alt+Del" the start moves from 0 to 5 to 9, leaving "Del" as the key. For "Shift++"
  // the second plus is the last character, so the loop stops and "+" remains. "Ctrl+" alone stops
  // at once and then fails as a key name.
  while (true) {
    size_t plus = item.find('+', start);
    if (plus == std::string::npos || plus == item.size() - 1 || plus == start) {
      break;
    }
    std::string part = item.substr(start, plus - start);
    bool known = false;
    for (const NamedModifier &entry : kModifierNames) {
      if (SameName(part, entry.name)) {
        stroke->shiftState |= entry.bits;
        known = true;
        break;
      }
    }
    if (!known) {
      break;  // Not a modifier: the rest is the key (such as "U+00E9").
    }
    start = plus + 1;
  }
  if (!ParseKeyName(item.substr(start), stroke)) {
    return false;
  }
  bool shift = (stroke->shiftState & (EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED)) != 0;
  // Only a to z change. Shift+1 keeps the character 1 and just carries the shift bit.
  if (shift && stroke->key.UnicodeChar >= u'a' && stroke->key.UnicodeChar <= u'z') {
    stroke->key.UnicodeChar = static_cast<char16_t>(stroke->key.UnicodeChar - u'a' + u'A');
  }
  return true;
}

// Blank text is a valid empty script. On an error the steps parsed before the bad item stay in the
// result, so callers must look at the error text and not at the step count.
KeyScript ParseKeyScript(const std::string &text) {
  KeyScript script;
  if (Trim(text).empty()) {
    return script;
  }
  size_t position = 0;
  for (size_t index = 1;; index++) {
    size_t comma = text.find(',', position);
    std::string item =
        Trim(text.substr(position, comma == std::string::npos ? std::string::npos : comma - position));
    std::string where = "item " + std::to_string(index);
    KeyScriptStep step;
    // A trailing or doubled comma ends up here, since it leaves an item with no text.
    if (item.empty()) {
      script.error = where + ": empty (the comma key is named Comma)";
      return script;
    }
    // No spaces are accepted after the colon, because the number must consist of digits alone.
    if (item.size() >= 5 && SameName(item.substr(0, 5), "wait:")) {
      step.kind = KeyScriptStep::Kind::Wait;
      if (!ParseUnsigned(item.substr(5), &step.waitMilliseconds)) {
        script.error = where + " \"" + item + "\": the wait is not a number of milliseconds";
        return script;
      }
    } else if (!ParseKeyStroke(item, &step.stroke)) {
      script.error = where + " \"" + item + "\": not a key name";
      return script;
    }
    script.steps.push_back(step);
    if (comma == std::string::npos) {
      return script;
    }
    position = comma + 1;
  }
}

// Modifiers come out in table order whatever order they were typed in, so "Alt+Ctrl+Del" is named
// "Ctrl+Alt+Del".
std::string KeyStrokeName(const KeyStroke &stroke) {
  std::string name;
  for (const NamedModifier &entry : kModifierNames) {
    // Name each bit once, by its first (canonical) spelling.
    if ((stroke.shiftState & entry.bits) != 0 && name.find(std::string(entry.name) + "+") == std::string::npos) {
      bool firstSpelling = true;
      // Looks for an earlier entry with the same bits. For the left shift bit, "Shift" has none
      // and is written, while "LShift" finds "Shift" and is skipped.
      for (const NamedModifier &other : kModifierNames) {
        if (&other == &entry) {
          break;
        }
        if (other.bits == entry.bits) {
          firstSpelling = false;
        }
      }
      if (firstSpelling) {
        name += std::string(entry.name) + "+";
      }
    }
  }
  if (stroke.toggleKey != 0) {
    for (const NamedLock &entry : kLockNames) {
      if (entry.bit == stroke.toggleKey) {
        return name + entry.name;
      }
    }
  }
  if (stroke.key.ScanCode != SCAN_NULL) {
    if (stroke.key.ScanCode >= SCAN_F1 && stroke.key.ScanCode <= SCAN_F12) {
      return name + "F" + std::to_string(stroke.key.ScanCode - SCAN_F1 + 1);
    }
    if (stroke.key.ScanCode >= SCAN_F13 && stroke.key.ScanCode <= SCAN_F24) {
      return name + "F" + std::to_string(stroke.key.ScanCode - SCAN_F13 + 13);
    }
    for (const NamedScan &entry : kScanNames) {
      if (entry.scan == stroke.key.ScanCode) {
        return name + entry.name;
      }
    }
    // This form is for logs only; the parser does not accept it.
    return name + "scan:" + std::to_string(stroke.key.ScanCode);
  }
  // Must run before the printable test below, or a comma and a plus would be written as bare
  // characters instead of by name.
  for (const NamedChar &entry : kCharNames) {
    if (entry.character == stroke.key.UnicodeChar) {
      return name + entry.name;
    }
  }
  char16_t c = stroke.key.UnicodeChar;
  if (c > 0x20 && c < 0x7F) {
    return name + static_cast<char>(c);
  }
  char buffer[16];
  // Other characters get at least four hexadecimal digits, so 0xE9 becomes "U+00E9", which the
  // parser reads back.
  std::snprintf(buffer, sizeof(buffer), "U+%04X", static_cast<unsigned>(c));
  return name + buffer;
}

}  // namespace host::consoles

// String utilities the engine shares: copies between UTF-16 and ASCII, number parsing and
// two-digit formatting.
#include "engine/text/TextScreen.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"

// Copies strings between and within the two character widths, reads numbers out of UTF-16 text and
// writes small ones back. The converters return a new pool block that the caller must free, or
// nullptr for null input or a failed allocation. The number functions allocate nothing and keep no
// state.
CHAR16 *DuplicateString(const CHAR16 *Text) { return AllocateCopyString(Text); }

CHAR8 *DuplicateAsciiString(const CHAR8 *Text) { return AllocateCopyAsciiString(Text); }

CHAR16 *AsciiToUnicodeString(const CHAR8 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = AsciiStrLen(Text);
  auto *Copy = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return nullptr;
  }
  // The bound includes Length, so the terminator is copied too; AllocatePool does not zero the
  // block.
  for (UINTN Index = 0; Index <= Length; Index++) {
    // Going through UINT8 stops a signed CHAR8 from sign-extending: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    Copy[Index] = static_cast<UINT8>(Text[Index]);
  }
  return Copy;
}

CHAR8 *UnicodeToAsciiString(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = StrLen(Text);
  auto *Copy = static_cast<CHAR8 *>(AllocateZeroPool(Length + 1));
  if (Copy == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Only the low byte survives, so 0x0141 turns into 'A' (0x41).
    Copy[Index] = static_cast<CHAR8>(Text[Index] & 0xFF);
  }
  return Copy;
}

UINT64 ParseNumberString(const CHAR16 *Text, UINTN Mode) {
  if (Text == nullptr) {
    return 0;
  }
  UINT64 Value = 0;
  switch (Mode) {
    case NUMBER_MODE_DECIMAL:
    case NUMBER_MODE_SIGNED_DECIMAL: {
      BOOLEAN Negative = FALSE;
      const CHAR16 *At = Text;
      if (Mode == NUMBER_MODE_SIGNED_DECIMAL && *At == u'-') {
        Negative = TRUE;
        At++;
      }
      for (; *At >= u'0' && *At <= u'9'; At++) {
        Value = Value * 10 + (*At - u'0');
      }
      // Unsigned wraparound gives the two's complement pattern: "-5" returns 0xFFFFFFFFFFFFFFFB.
      return Negative ? 0 - Value : Value;
    }
    case NUMBER_MODE_HEXADECIMAL:
      for (const CHAR16 *At = Text;; At++) {
        UINT64 Digit;
        if (*At >= u'0' && *At <= u'9') {
          Digit = *At - u'0';
        } else if (*At >= u'a' && *At <= u'f') {
          Digit = *At - u'a' + 10;
        } else if (*At >= u'A' && *At <= u'F') {
          Digit = *At - u'A' + 10;
        } else {
          // The first non-digit, the terminator included, ends the number: "1Fg" gives 0x1F, but
          // "0x1F" gives 0.
          return Value;
        }
        Value = (Value << 4) | Digit;
      }
    default:
      return 0;
  }
}

CHAR16 *FormatTwoDigits(UINTN Value, CHAR16 *Buffer) {
  if (Buffer == nullptr) {
    return nullptr;
  }
  (VOID) FormatString(Buffer, 10, Value > 9 ? u"%d" : u"0%d", static_cast<int>(Value));  // The length is not needed.
  return Buffer;
}

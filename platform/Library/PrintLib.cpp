// Formatted print into fixed-size UTF-16 and ASCII buffers. One worker serves both widths; it
// writes through a sink that keeps the last slot of the buffer for the terminator.
#include "platform/Library/PrintLib.h"

#include <type_traits>

namespace {

// Flags of one conversion.
constexpr UINT32 kLeftJustify = 0x01;
constexpr UINT32 kZeroPad = 0x02;
constexpr UINT32 kPlusSign = 0x04;
constexpr UINT32 kBlankSign = 0x08;
constexpr UINT32 kLong = 0x10;
// No flag character sets this one; the conversion code adds it for X, p and unnamed r values.
constexpr UINT32 kUpperCase = 0x20;
// Tells an explicit precision of 0 from no precision at all, as Precision is 0 in both cases.
constexpr UINT32 kHasPrecision = 0x40;

// Kept as CHAR8 for both output widths; EmitText widens the characters when the sink is UTF-16.
const CHAR8 kNullString[] = "<null string>";
const CHAR8 kNullGuid[] = "<null guid>";

// While Capacity is not 0, Count stays below it, so Terminate always has a slot. A Capacity of 5
// takes four characters and puts the terminator at index 4. Characters that do not fit are dropped
// and not counted.
template <typename CharT>
struct OUTPUT_SINK {
  CharT *Buffer;
  UINTN Capacity;  // Characters, terminator included; 0 means nothing may be written.
  UINTN Count;     // Characters written so far.

  void Put(UINT32 Character) {
    // Adding to Count, instead of subtracting from Capacity, keeps a Capacity of 0 from wrapping
    // to a huge limit.
    if (Count + 1 < Capacity) {
      if constexpr (sizeof(CharT) == 1) {
        // A byte cannot hold a UTF-16 unit above 0xFF, so such a unit becomes '?'.
        Buffer[Count++] = static_cast<CharT>(Character < 0x100 ? Character : '?');
      } else {
        Buffer[Count++] = static_cast<CharT>(Character);
      }
    }
  }

  void PutRepeated(UINT32 Character, UINTN Times) {
    // A full buffer ends the loop, so a huge width costs nothing.
    for (UINTN Index = 0; Index < Times && Count + 1 < Capacity; Index++) {
      Put(Character);
    }
  }

  void Terminate() {
    if (Capacity != 0) {
      Buffer[Count] = 0;
    }
  }
};

// Counts the characters of a terminated string, stopping at Limit.
template <typename StrT>
UINTN BoundedLength(const StrT *Text, UINTN Limit) {
  // Limit is tested before the character is read, so a text printed with %.3s needs no terminator
  // within its first three characters.
  UINTN Length = 0;
  while (Length < Limit && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Writes a text of either width, cut to the precision and padded to the width with blanks.
template <typename CharT, typename StrT>
void EmitText(OUTPUT_SINK<CharT> &Sink, const StrT *Text, UINT32 Flags, UINTN Width, UINTN Precision) {
  // Without kHasPrecision the Precision argument is ignored, which is why callers that mask the
  // flag out can pass 0 without cutting the text.
  UINTN Limit = (Flags & kHasPrecision) != 0 ? Precision : ~static_cast<UINTN>(0);
  UINTN Length = BoundedLength(Text, Limit);
  UINTN Pad = Width > Length ? Width - Length : 0;
  if ((Flags & kLeftJustify) == 0) {
    Sink.PutRepeated(' ', Pad);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Going through the unsigned type prevents sign extension: where CHAR8 is signed, byte 0xE9
    // would otherwise become 0xFFFFFFE9 and print as '?'.
    Sink.Put(static_cast<UINT32>(static_cast<std::make_unsigned_t<StrT>>(Text[Index])));
  }
  if ((Flags & kLeftJustify) != 0) {
    Sink.PutRepeated(' ', Pad);
  }
}

// Writes a number: sign, zero or blank padding to the width, at least Precision digits.
template <typename CharT>
void EmitNumber(OUTPUT_SINK<CharT> &Sink, UINT64 Magnitude, BOOLEAN Negative, UINT32 Radix, UINT32 Flags,
                UINTN Width, UINTN Precision) {
  const CHAR8 *Digits = (Flags & kUpperCase) != 0 ? "0123456789ABCDEF" : "0123456789abcdef";
  // The largest 64-bit value has 20 decimal or 16 hex digits, so 24 slots suffice for the two
  // radixes in use. Digits are stored lowest first: 26 in hex is stored as 'a', '1' and printed
  // from the end as "1a".
  CHAR8 Reversed[24];
  UINTN DigitCount = 0;
  do {
    Reversed[DigitCount++] = Digits[Magnitude % Radix];
    Magnitude /= Radix;
  } while (Magnitude != 0);

  UINTN MinimumDigits = 1;
  if ((Flags & kHasPrecision) != 0) {
    MinimumDigits = Precision;
    if (Precision == 0 && DigitCount == 1 && Reversed[0] == '0') {
      DigitCount = 0;  // As in C: a zero with precision 0 prints no digits.
    }
  }
  // For 42 with precision 5 there are 2 digits and 3 zeros, giving "00042".
  UINTN ZeroCount = MinimumDigits > DigitCount ? MinimumDigits - DigitCount : 0;

  CHAR8 Sign = 0;
  if (Negative) {
    Sign = '-';
  } else if ((Flags & kPlusSign) != 0) {
    Sign = '+';
  } else if ((Flags & kBlankSign) != 0) {
    Sign = ' ';
  }

  UINTN Length = DigitCount + ZeroCount + (Sign != 0 ? 1 : 0);
  UINTN Pad = Width > Length ? Width - Length : 0;
  // Zero padding applies only without left-justify and without a precision, so %08.3d of 5 prints
  // five blanks and then "005".
  BOOLEAN PadWithZeros = (Flags & (kZeroPad | kLeftJustify | kHasPrecision)) == kZeroPad;
  if (PadWithZeros) {
    // The padding moves into the zeros, which are written after the sign: %06d of -42 has Length 3
    // and Pad 3 and prints "-00042".
    ZeroCount += Pad;
    Pad = 0;
  }
  if ((Flags & kLeftJustify) == 0) {
    Sink.PutRepeated(' ', Pad);
  }
  if (Sign != 0) {
    Sink.Put(static_cast<UINT32>(Sign));
  }
  Sink.PutRepeated('0', ZeroCount);
  while (DigitCount > 0) {
    Sink.Put(static_cast<UINT32>(Reversed[--DigitCount]));
  }
  if ((Flags & kLeftJustify) != 0) {
    Sink.PutRepeated(' ', Pad);
  }
}

// Prints a GUID into a 37-character ASCII buffer.
void GuidToAscii(const EFI_GUID *Guid, CHAR8 (&Text)[37]) {
  // 32 digits, 4 hyphens and the terminator fill the 37 slots exactly.
  const CHAR8 *Digits = "0123456789ABCDEF";
  UINTN Position = 0;
  auto PutHex = [&](UINT64 Value, UINTN Count) {
    for (UINTN Index = Count; Index > 0; Index--) {
      // Takes the highest nibble first: for 0xAB with Count 2 the shifts are 4 and 0, giving 'A'
      // then 'B'.
      Text[Position++] = Digits[(Value >> ((Index - 1) * 4)) & 0xF];
    }
  };
  // The first three fields are printed as integers, so their digits do not follow the byte order
  // in memory on a little-endian machine; Data4 is printed byte by byte.
  PutHex(Guid->Data1, 8);
  Text[Position++] = '-';
  PutHex(Guid->Data2, 4);
  Text[Position++] = '-';
  PutHex(Guid->Data3, 4);
  Text[Position++] = '-';
  PutHex(Guid->Data4[0], 2);
  PutHex(Guid->Data4[1], 2);
  Text[Position++] = '-';
  for (UINTN Index = 2; Index < 8; Index++) {
    PutHex(Guid->Data4[Index], 2);
  }
  Text[Position] = 0;
}

// Reads decimal digits of a width or precision; stops short of overflowing.
template <typename CharT>
UINTN ReadDecimal(const CharT *&Format) {
  UINTN Value = 0;
  while (*Format >= '0' && *Format <= '9') {
    // The largest value that passes this test, 0x0FFFFFFF, grows to at most 2684354559, which
    // still fits in 32 bits. Later digits are skipped but still consumed, so parsing resumes after
    // the number.
    if (Value < 0x10000000) {
      Value = Value * 10 + static_cast<UINTN>(*Format - '0');
    }
    Format++;
  }
  return Value;
}

template <typename CharT>
UINTN FormatWorker(CharT *Buffer, UINTN Capacity, const CharT *Format, va_list Marker) {
  if (Buffer == nullptr) {
    return 0;
  }
  OUTPUT_SINK<CharT> Sink = {Buffer, Capacity, 0};
  if (Format == nullptr) {
    Sink.Terminate();
    return 0;
  }

  using OtherT = std::conditional_t<sizeof(CharT) == 1, CHAR16, CHAR8>;

  // Formatting stops once the buffer is full, so the remaining conversions are not parsed and
  // their arguments are not fetched. A Capacity of 0 never enters the loop.
  while (*Format != 0 && Sink.Count + 1 < Capacity) {
    if (*Format != '%') {
      Sink.Put(static_cast<UINT32>(static_cast<std::make_unsigned_t<CharT>>(*Format++)));
      continue;
    }
    const CharT *ConversionStart = Format;
    Format++;

    UINT32 Flags = 0;
    // Flags may come in any order and may repeat. A leading 0 is taken here, so %08d reads as the
    // zero flag followed by width 8.
    for (;; Format++) {
      if (*Format == '-') {
        Flags |= kLeftJustify;
      } else if (*Format == '0') {
        Flags |= kZeroPad;
      } else if (*Format == '+') {
        Flags |= kPlusSign;
      } else if (*Format == ' ') {
        Flags |= kBlankSign;
      } else {
        break;
      }
    }

    UINTN Width = 0;
    if (*Format == '*') {
      int Star = va_arg(Marker, int);
      if (Star < 0) {
        Flags |= kLeftJustify;
        // Widening before the negation matters for the smallest int, whose positive counterpart
        // does not fit in an int.
        Width = static_cast<UINTN>(-static_cast<INT64>(Star));
      } else {
        Width = static_cast<UINTN>(Star);
      }
      Format++;
    } else {
      Width = ReadDecimal(Format);
    }

    UINTN Precision = 0;
    if (*Format == '.') {
      Format++;
      Flags |= kHasPrecision;
      if (*Format == '*') {
        int Star = va_arg(Marker, int);
        if (Star < 0) {
          Flags &= ~kHasPrecision;  // As in C: a negative precision is taken as none.
        } else {
          Precision = static_cast<UINTN>(Star);
        }
        Format++;
      } else {
        Precision = ReadDecimal(Format);
      }
    }

    if (*Format == 'l') {
      Flags |= kLong;
      Format++;
      if (*Format == 'l') {
        Format++;
      }
    } else if (*Format == 'L') {
      Flags |= kLong;
      Format++;
    } else if (*Format == 'h') {
      // Nothing is recorded for h, because a short argument is already promoted to int when passed
      // through the ellipsis.
      Format++;
    }

    CharT Type = *Format;
    if (Type == 0) {
      break;  // The format ends inside a conversion: nothing more to print.
    }
    Format++;

    switch (Type) {
      case 's':
      case 'S':
      case 'a': {
        BOOLEAN OwnWidth = (Type == 's');
        if (Type == 'a') {
          // An 'a' text is always CHAR8, which is the buffer's own width only in the ASCII
          // instance; in the UTF-16 instance it is read through OtherT.
          OwnWidth = (sizeof(CharT) == 1);
        }
        const VOID *Text = va_arg(Marker, const VOID *);
        if (Text == nullptr) {
          // The largest precision keeps the placeholder whole, so %.2s with a null pointer still
          // prints all of "<null string>".
          EmitText(Sink, kNullString, Flags, Width, ~static_cast<UINTN>(0));
        } else if (OwnWidth) {
          EmitText(Sink, static_cast<const CharT *>(Text), Flags, Width, Precision);
        } else {
          EmitText(Sink, static_cast<const OtherT *>(Text), Flags, Width, Precision);
        }
        break;
      }
      case 'g': {
        const EFI_GUID *Guid = va_arg(Marker, const EFI_GUID *);
        if (Guid == nullptr) {
          EmitText(Sink, kNullGuid, Flags & kLeftJustify, Width, 0);
        } else {
          CHAR8 Text[37];
          GuidToAscii(Guid, Text);
          EmitText(Sink, Text, Flags & kLeftJustify, Width, 0);
        }
        break;
      }
      case 'r': {
        EFI_STATUS Status = va_arg(Marker, EFI_STATUS);
        const CHAR8 *Name = EfiStatusName(Status);
        if (Name != nullptr) {
          EmitText(Sink, Name, Flags & kLeftJustify, Width, 0);
        } else {
          EmitNumber(Sink, Status, FALSE, 16, (Flags & (kLeftJustify | kZeroPad)) | kUpperCase, Width, 0);
        }
        break;
      }
      case 'c': {
        // A zero character prints nothing but its padding: it would end the text early.
        CHAR16 Text[2] = {static_cast<CHAR16>(va_arg(Marker, int)), 0};
        EmitText(Sink, Text, Flags & kLeftJustify, Width, 0);
        break;
      }
      case 'd':
      case 'i': {
        // The length modifier decides how much is taken from the argument list, so it must match
        // what the caller passed; a mismatch also misreads the arguments that follow.
        INT64 Value = (Flags & kLong) != 0 ? va_arg(Marker, INT64) : static_cast<INT64>(va_arg(Marker, int));
        BOOLEAN Negative = Value < 0;
        // Negating in unsigned arithmetic avoids overflow for the smallest INT64, which yields
        // 0x8000000000000000. For -5 the complement is 4, and adding 1 gives 5.
        UINT64 Magnitude = Negative ? (~static_cast<UINT64>(Value) + 1) : static_cast<UINT64>(Value);
        EmitNumber(Sink, Magnitude, Negative, 10, Flags, Width, Precision);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        // A 32-bit argument is widened without sign extension, so -1 passed to %x prints ffffffff.
        UINT64 Value = (Flags & kLong) != 0 ? va_arg(Marker, UINT64)
                                            : static_cast<UINT64>(va_arg(Marker, unsigned int));
        if (Type == 'X') {
          Flags |= kUpperCase;
        }
        EmitNumber(Sink, Value, FALSE, Type == 'u' ? 10 : 16, Flags & ~(kPlusSign | kBlankSign), Width,
                   Precision);
        break;
      }
      case 'p': {
        UINT64 Value = reinterpret_cast<UINTN>(va_arg(Marker, VOID *));
        // The fixed precision of 16 supplies the leading zeros, so 0x1234 prints as
        // 0000000000001234; a precision given in the format is ignored.
        EmitNumber(Sink, Value, FALSE, 16, (Flags & kLeftJustify) | kUpperCase | kHasPrecision, Width, 16);
        break;
      }
      case '%':
        Sink.Put('%');
        break;
      default:
        // Unknown conversion: copy it as written, so the reader sees what was asked for.
        for (const CharT *Copy = ConversionStart; Copy < Format; Copy++) {
          // Format already stands past the type character, so the copy runs from the percent sign
          // through that character, flags and width included.
          Sink.Put(static_cast<UINT32>(static_cast<std::make_unsigned_t<CharT>>(*Copy)));
        }
        break;
    }
  }
  Sink.Terminate();
  return Sink.Count;
}

}  // namespace

UINTN FormatString(CHAR16 *Buffer, UINTN BufferSizeInCharacters, const CHAR16 *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Count = FormatWorker(Buffer, BufferSizeInCharacters, Format, Marker);
  va_end(Marker);
  return Count;
}

// The worker consumes the list it walks, so it gets a copy and the caller's Marker keeps its
// position.
UINTN FormatStringV(CHAR16 *Buffer, UINTN BufferSizeInCharacters, const CHAR16 *Format, va_list Marker) {
  va_list Copy;
  va_copy(Copy, Marker);
  UINTN Count = FormatWorker(Buffer, BufferSizeInCharacters, Format, Copy);
  va_end(Copy);
  return Count;
}

UINTN AsciiFormatString(CHAR8 *Buffer, UINTN BufferSizeInCharacters, const CHAR8 *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Count = FormatWorker(Buffer, BufferSizeInCharacters, Format, Marker);
  va_end(Marker);
  return Count;
}

UINTN AsciiFormatStringV(CHAR8 *Buffer, UINTN BufferSizeInCharacters, const CHAR8 *Format, va_list Marker) {
  va_list Copy;
  va_copy(Copy, Marker);
  UINTN Count = FormatWorker(Buffer, BufferSizeInCharacters, Format, Copy);
  va_end(Copy);
  return Count;
}

// Setup values as text and back.
#include "gui/controls/ValueText.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"

namespace {

// Counts characters without the terminator; null counts as 0.
UINTN Length(const CHAR16 *Text) {
  UINTN Count = 0;
  while (Text != nullptr && Text[Count] != 0) {
    Count++;
  }
  return Count;
}

// Returns a pool copy that the caller frees, or null when memory runs out. One more character is
// copied for the terminator, so "ab" takes 6 bytes. Text must not be null; both callers test it
// first.
CHAR16 *Copy(const CHAR16 *Text) {
  return static_cast<CHAR16 *>(AllocateCopyPool((Length(Text) + 1) * sizeof(CHAR16), Text));
}

BOOLEAN IsBlank(CHAR16 Char) { return Char == u' ' || Char == u'\t' || Char == u'\n' || Char == u'\r'; }

// Reads a whole decimal text (leading blanks, a sign, digits, trailing blanks) within the kind's
// range; FALSE for anything else.
BOOLEAN ParseDecimal(const CHAR16 *Text, UINT32 Kind, BOOLEAN AllowSign, UINT64 *Out) {
  UINTN At = 0;
  while (IsBlank(Text[At])) {
    At++;
  }
  BOOLEAN Negative = FALSE;
  if (Text[At] == u'-' || Text[At] == u'+') {
    // Only a minus is refused when signs are not allowed; a plus passes either way.
    if (!AllowSign && Text[At] == u'-') {
      return FALSE;
    }
    Negative = Text[At] == u'-';
    At++;
  }
  // At least one digit is required, so an empty text or a lone sign fails.
  if (Text[At] < u'0' || Text[At] > u'9') {
    return FALSE;
  }
  UINT64 Magnitude = 0;
  for (; Text[At] >= u'0' && Text[At] <= u'9'; At++) {
    UINT64 Digit = static_cast<UINT64>(Text[At] - u'0');
    // Tested before multiplying, so the product cannot wrap. With 1844674407370955161 read so far,
    // a further 5 just reaches the 64-bit maximum and a 6 is refused.
    if (Magnitude > (0xFFFFFFFFFFFFFFFFULL - Digit) / 10) {
      return FALSE;
    }
    Magnitude = Magnitude * 10 + Digit;
  }
  while (IsBlank(Text[At])) {
    At++;
  }
  if (Text[At] != 0) {
    return FALSE;  // Trailing garbage.
  }
  // Kind must be numeric: any other has width 0, and the shift by Bits - 1 below would be invalid.
  // TextToValue checks this before calling.
  UINTN Width = NumericValueWidth(Kind);
  UINTN Bits = Width * 8;
  if (IsUnsignedValueKind(Kind) || !AllowSign) {
    // For one byte, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and fails. The test on Bits
    // keeps a 64-bit kind from being shifted by its full width, which C++ leaves undefined. A
    // minus is refused here even before 0.
    if (Negative || (Bits < 64 && Magnitude >> Bits != 0)) {
      return FALSE;
    }
    *Out = Magnitude;
    return TRUE;
  }
  // Signed: the magnitude may reach 2^(bits-1) for a negative value, one less otherwise.
  UINT64 Limit = 1ULL << (Bits - 1);
  // For one byte the limit is 128: -128 is accepted and stored as 0xFFFFFFFFFFFFFF80, and 128 is
  // refused.
  if (Negative ? Magnitude > Limit : Magnitude >= Limit) {
    return FALSE;
  }
  *Out = Negative ? 0 - Magnitude : Magnitude;
  return TRUE;
}

// The buffer is 8 bytes whatever the kind, and the caller frees it. *Value becomes null when
// memory runs out, and its former pointer is overwritten without being freed.
VOID StoreNumber(VOID **Value, UINT64 Number) {
  UINT64 *Buffer = static_cast<UINT64 *>(AllocateZeroPool(sizeof(UINT64)));
  if (Buffer != nullptr) {
    *Buffer = Number;
  }
  *Value = Buffer;
}

}  // namespace

// Relies on the enumerators of each group standing together in order of width; a kind inserted
// inside either range would count as numeric.
BOOLEAN IsNumericValueKind(UINT32 Kind) {
  return (Kind >= ItemValueUint8 && Kind <= ItemValueUint64) || (Kind >= ItemValueInt8 && Kind <= ItemValueInt64);
}

BOOLEAN IsUnsignedValueKind(UINT32 Kind) { return Kind >= ItemValueUint8 && Kind <= ItemValueUint64; }

// Returns bytes, with 0 for a kind that is not numeric; callers that shift by the width have to
// rule that out first.
UINTN NumericValueWidth(UINT32 Kind) {
  switch (Kind) {
    case ItemValueUint8:
    case ItemValueInt8:
      return 1;
    case ItemValueUint16:
    case ItemValueInt16:
      return 2;
    case ItemValueUint32:
    case ItemValueInt32:
      return 4;
    case ItemValueUint64:
    case ItemValueInt64:
      return 8;
    default:
      return 0;
  }
}

// Widens the stored value to 64 bits, extending the sign of signed kinds: the byte FF gives 255 as
// Uint8 and 64 one bits as Int8. On FALSE, *Out is left untouched.
BOOLEAN ReadNumber(VOID *, const VOID *Value, UINT64 *Out, UINT32 Kind) {
  if (Value == nullptr || Out == nullptr || !IsNumericValueKind(Kind)) {
    return FALSE;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Value);
  switch (Kind) {
    case ItemValueUint8:
      *Out = Bytes[0];
      return TRUE;
    case ItemValueInt8:
      *Out = static_cast<UINT64>(static_cast<INT64>(static_cast<INT8>(Bytes[0])));
      return TRUE;
    case ItemValueUint16:
    case ItemValueInt16: {
      UINT16 Number;
      // Copied bytewise, so Value may lie at any address, aligned or not.
      CopyMem(&Number, Bytes, sizeof(Number));
      *Out = Kind == ItemValueUint16 ? Number : static_cast<UINT64>(static_cast<INT64>(static_cast<INT16>(Number)));
      return TRUE;
    }
    case ItemValueUint32:
    case ItemValueInt32: {
      UINT32 Number;
      CopyMem(&Number, Bytes, sizeof(Number));
      *Out = Kind == ItemValueUint32 ? Number : static_cast<UINT64>(static_cast<INT64>(static_cast<INT32>(Number)));
      return TRUE;
    }
    // Only the two 64-bit kinds get here, since the check at the top has turned away all that are
    // not numeric.
    default:
      CopyMem(Out, Bytes, sizeof(UINT64));
      return TRUE;
  }
}

// Writes the digits last to first, adds the sign and reverses the whole in place: -42 becomes
// "24-", then "-42". The buffer needs up to 21 characters: a sign, 19 digits and the terminator.
VOID IntToText(VOID *, INT64 Value, CHAR16 *Buffer) {
  if (Buffer == nullptr) {
    return;
  }
  // The magnitude as unsigned, so that the smallest value has its full text.
  UINT64 Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
  UINTN Count = 0;
  // Runs at least once, so that 0 gives "0" rather than an empty text.
  do {
    Buffer[Count++] = static_cast<CHAR16>(u'0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  if (Value < 0) {
    Buffer[Count++] = u'-';
  }
  Buffer[Count] = 0;
  for (UINTN Left = 0, Right = Count - 1; Left < Right; Left++, Right--) {
    CHAR16 Swap = Buffer[Left];
    Buffer[Left] = Buffer[Right];
    Buffer[Right] = Swap;
  }
}

// Collects the digits in reverse and copies them back in order. The largest value has 20 digits,
// so Buffer needs 21 characters with the terminator.
VOID UintToText(VOID *, UINT64 Value, CHAR16 *Buffer) {
  if (Buffer == nullptr) {
    return;
  }
  CHAR16 Reversed[INT_TEXT_CHARS];
  UINTN Count = 0;
  do {
    Reversed[Count++] = static_cast<CHAR16>(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  for (UINTN Index = 0; Index < Count; Index++) {
    Buffer[Index] = Reversed[Count - 1 - Index];
  }
  Buffer[Count] = 0;
}

// Returns a pool buffer that the caller frees. *Text is null when the value cannot be read or
// memory runs out; a format other than the three handled gives an empty string, as the buffer
// starts zeroed.
VOID NumberToText(VOID *Control, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Format) {
  if (Text == nullptr) {
    return;
  }
  *Text = nullptr;
  UINT64 Number = 0;
  if (!ReadNumber(Control, Value, &Number, Kind)) {
    return;
  }
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(INT_TEXT_CHARS * sizeof(CHAR16)));
  if (Buffer == nullptr) {
    return;
  }
  if (Format == ITEM_FORMAT_SIGNED || Format == ITEM_FORMAT_UNSIGNED) {
    // An unsigned kind is shown unsigned, a signed kind signed, in either decimal format.
    if (IsUnsignedValueKind(Kind)) {
      UintToText(Control, Number, Buffer);
    } else {
      IntToText(Control, static_cast<INT64>(Number), Buffer);
    }
  } else if (Format == ITEM_FORMAT_HEX) {
    // A negative number of a narrower signed kind shows its own width, not 64 bits of sign.
    UINTN Bits = NumericValueWidth(Kind) * 8;
    // An Int16 of -1 was widened to 64 one bits; the mask 0xFFFF brings it back to "FFFF". A
    // 64-bit kind skips the mask, because a shift by 64 is undefined.
    UINT64 Shown = Bits < 64 ? Number & ((1ULL << Bits) - 1) : Number;
    FormatString(Buffer, INT_TEXT_CHARS, u"%lX", Shown);
  }
  *Text = Buffer;
}

VOID TimeToText(VOID *, const VOID *Time, CHAR16 **Text, UINT32 Kind, BOOLEAN Short) {
  if (Text == nullptr || Time == nullptr || (Kind != ItemValueTime && Kind != ItemValueShortTime)) {
    return;
  }
  const EFI_TIME *Record = static_cast<const EFI_TIME *>(Time);
  // Room for "HH:MM" or "HH:MM:SS" plus the terminator.
  UINTN Chars = Short ? 6 : 9;
  CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(Chars * sizeof(CHAR16)));
  if (Buffer != nullptr) {
    if (Short) {
      FormatString(Buffer, Chars, u"%02d:%02d", Record->Hour, Record->Minute);
    } else {
      FormatString(Buffer, Chars, u"%02d:%02d:%02d", Record->Hour, Record->Minute, Record->Second);
    }
  }
  *Text = Buffer;
}

// *Text is cleared first, so a null value, a kind without a text form and a failed allocation all
// end as null. Any other result is a new pool buffer owned by the caller.
VOID ValueToText(VOID *Control, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Format) {
  if (Text == nullptr) {
    return;
  }
  *Text = nullptr;
  if (Value == nullptr) {
    return;
  }
  if (IsNumericValueKind(Kind)) {
    NumberToText(Control, Value, Text, Kind, Format);
    return;
  }
  switch (Kind) {
    case ItemValueString:
    case ItemValueOneOfString:
    case ItemValuePassword:
    case ItemValueDisplayString:
      *Text = Copy(static_cast<const CHAR16 *>(Value));
      return;
    case ItemValueBoolean: {
      CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(2 * sizeof(CHAR16)));
      if (Buffer != nullptr) {
        // Any non-zero byte shows as 1, not just the value 1.
        Buffer[0] = *static_cast<const UINT8 *>(Value) != 0 ? u'1' : u'0';
      }
      *Text = Buffer;
      return;
    }
    case ItemValueDate: {
      const EFI_TIME *Date = static_cast<const EFI_TIME *>(Value);
      // Ten characters of "MM/DD/YYYY" plus the terminator.
      CHAR16 *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(11 * sizeof(CHAR16)));
      if (Buffer != nullptr) {
        FormatString(Buffer, 11, u"%02d/%02d/%04d", Date->Month, Date->Day, Date->Year);
      }
      *Text = Buffer;
      return;
    }
    case ItemValueTime:
      TimeToText(Control, Value, Text, Kind, FALSE);
      return;
    case ItemValueShortTime:
      TimeToText(Control, Value, Text, Kind, TRUE);
      return;
    default:
      return;
  }
}

// Takes hexadecimal digits only, in either case: a blank, a sign or an "0x" prefix fails, while an
// empty text succeeds as 0. On success *Value is a new buffer for the caller to free; on FALSE it
// stays unchanged.
BOOLEAN HexTextToNumber(VOID *, const CHAR16 *Text, UINT64 **Value) {
  if (Text == nullptr || Value == nullptr) {
    return FALSE;
  }
  UINT64 Number = 0;
  UINTN Digits = 0;
  for (const CHAR16 *At = Text; *At != 0; At++) {
    CHAR16 Char = *At;
    if (Char >= u'a' && Char <= u'f') {
      Char = static_cast<CHAR16>(Char - u'a' + u'A');
    }
    UINT64 Digit;
    if (Char >= u'0' && Char <= u'9') {
      Digit = static_cast<UINT64>(Char - u'0');
    } else if (Char >= u'A' && Char <= u'F') {
      Digit = static_cast<UINT64>(Char - u'A' + 10);
    } else {
      return FALSE;
    }
    // Leading zeros do not count towards the 16 digits a 64-bit value holds.
    if (Number != 0 || Digit != 0) {
      // Sixteen digits of 4 bits fill the 64-bit number; a seventeenth would push the top digit
      // out.
      if (++Digits > 16) {
        return FALSE;
      }
    }
    // Each digit moves the earlier ones up by 4 bits: "1F" goes from 1 to 0x1F, which is 31.
    Number = (Number << 4) | Digit;
  }
  UINT64 *Buffer = static_cast<UINT64 *>(AllocateZeroPool(sizeof(UINT64)));
  if (Buffer == nullptr) {
    return FALSE;
  }
  *Buffer = Number;
  *Value = Buffer;
  return TRUE;
}

// The way back from ValueToText. Numbers come back as 8-byte buffers and strings as copies, both
// owned by the caller. Kinds that are not parsed here either leave *Value alone or set it to null,
// so the caller has to know which it asked for.
VOID TextToValue(VOID *Control, const CHAR16 *Text, VOID **Value, UINT32 Kind, UINT8 Format) {
  if (Value == nullptr) {
    return;
  }
  if (Text == nullptr) {
    // Boolean, date and time values stay as they are without a text too, which relies on their
    // kinds being consecutive.
    if (!(Kind >= ItemValueBoolean && Kind <= ItemValueTime)) {
      *Value = nullptr;
    }
    return;
  }
  if (IsNumericValueKind(Kind)) {
    UINTN Bits = NumericValueWidth(Kind) * 8;
    if (Format == ITEM_FORMAT_SIGNED || Format == ITEM_FORMAT_UNSIGNED) {
      UINT64 Number = 0;
      // A minus is ruled out only for an unsigned kind in the unsigned format. A signed kind may
      // carry one in both decimal formats, because NumberToText writes it that way.
      if (ParseDecimal(Text, Kind, Format == ITEM_FORMAT_SIGNED || !IsUnsignedValueKind(Kind), &Number)) {
        StoreNumber(Value, Number);
      } else {
        *Value = nullptr;
      }
      return;
    }
    UINT64 *Hex = nullptr;
    // *Hex is read only after a successful parse. For a one-byte kind "FF" fits, while "1FF"
    // leaves 1 after the shift by 8 and is refused.
    BOOLEAN Valid = HexTextToNumber(Control, Text, &Hex) && (Bits == 64 || (*Hex >> Bits) == 0);
    // A text that parsed but is too large for the kind still owns a buffer, which is freed here.
    if (!Valid && Hex != nullptr) {
      FreePool(Hex);
      Hex = nullptr;
    }
    // Tests the top bit of the kind's own width: for Int8, "80" has it set and becomes
    // 0xFFFFFFFFFFFFFF80, that is -128, while "7F" stays 127.
    if (Hex != nullptr && !IsUnsignedValueKind(Kind) && Bits < 64 && (*Hex >> (Bits - 1)) != 0) {
      // A narrow signed kind is shown in its own width ("FF" for -1); read back, its sign is
      // extended, so the 64-bit value is the one the decimal text gives.
      *Hex |= ~0ULL << Bits;
    }
    // In the hexadecimal format a bad text sets *Value to null; in any other it leaves the former
    // pointer in place.
    if (Format == ITEM_FORMAT_HEX) {
      *Value = Hex;
    } else if (Hex != nullptr) {
      *Value = Hex;  // Another format: the hexadecimal result when the text is one.
    }
    return;
  }
  switch (Kind) {
    case ItemValueString:
    case ItemValueOneOfString:
    case ItemValuePassword:
      *Value = Copy(Text);
      return;
    case ItemValueBoolean:
    case ItemValueDate:
    case ItemValueTime:
      return;
    // Display strings and short times land here: ValueToText can show them, but they are not read
    // back.
    default:
      *Value = nullptr;
      return;
  }
}

// Counts the characters of the number in the given format, including a minus in the signed one, so
// -42 counts 3. Zero, an unreadable value and an unknown format all give 0.
UINT16 CountDigits(VOID *Control, const VOID *Value, UINT8 Format, UINT32 Kind) {
  UINT64 Number = 0;
  if (!ReadNumber(Control, Value, &Number, Kind) || Number == 0) {
    return 0;
  }
  UINT16 Count = 0;
  switch (Format) {
    case ITEM_FORMAT_SIGNED: {
      INT64 Signed = static_cast<INT64>(Number);
      UINT64 Magnitude = Number;
      if (IsUnsignedValueKind(Kind)) {
        Signed = 0;  // Read as it is stored: an unsigned kind never carries a sign.
      } else if (Signed < 0) {
        Count++;
        Magnitude = 0 - Number;
      }
      for (; Magnitude != 0; Magnitude /= 10) {
        Count++;
      }
      return Count;
    }
    case ITEM_FORMAT_UNSIGNED: {
      UINTN Bits = NumericValueWidth(Kind) * 8;
      // Cuts the widened sign bits off again, so an Int8 of -1 is counted as 255, three digits.
      UINT64 Unsigned = Bits < 64 ? Number & ((1ULL << Bits) - 1) : Number;
      for (; Unsigned != 0; Unsigned /= 10) {
        Count++;
      }
      return Count;
    }
    case ITEM_FORMAT_HEX: {
      UINTN Bits = NumericValueWidth(Kind) * 8;
      UINT64 Unsigned = Bits < 64 ? Number & ((1ULL << Bits) - 1) : Number;
      // One hexadecimal digit for each 4 bits: 0xFF counts 2.
      for (; Unsigned != 0; Unsigned >>= 4) {
        Count++;
      }
      return Count;
    }
    default:
      return 0;
  }
}

// StorageKind must be the one Data was allocated for, as it decides what is freed; an unlisted
// kind frees nothing. The caller's pointer is not cleared.
VOID FreeItemData(VOID *, VOID *Data, UINT32 StorageKind) {
  if (Data == nullptr) {
    return;
  }
  switch (StorageKind) {
    case ItemStorageBuffer:
    case ItemStoragePlainBuffer:
      FreePool(Data);
      return;
    case ItemStorageOptionList: {
      // The record goes even when it lists no option.
      auto *List = static_cast<OPTION_LIST_DATA *>(Data);
      // The options array goes before the record, because the record holds the only pointer to it
      // used here.
      if (List->Count != 0 && List->Options != nullptr) {
        FreePool(List->Options);
      }
      FreePool(List);
      return;
    }
    default:
      return;
  }
}

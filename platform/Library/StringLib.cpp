// String helpers over UTF-16 and ASCII strings. One template per operation serves both widths.
#include "platform/Library/StringLib.h"

#include <type_traits>

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Implements length, comparison, bounded writing, search, width conversion and number parsing once
// as templates, which the public functions instantiate for CHAR16 or CHAR8. Wrappers without a
// length argument pass MAX_UINTN, so the terminator or the destination's capacity sets the limit.
// The bounded writers share one order: check the arguments, measure the source, test the fit, test
// for overlap, and only then write. That order is what leaves the destination unchanged on an
// error. This first helper has no bound, so a non-null string must be terminated.
template <typename CharT>
UINTN LengthOf(const CharT *String) {
  UINTN Length = 0;
  if (String == nullptr) {
    return 0;
  }
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

// A result equal to MaxSize means that no terminator was found within the bound; the bounded
// writers rely on this to detect text that does not fit.
template <typename CharT>
UINTN BoundedLengthOf(const CharT *String, UINTN MaxSize) {
  UINTN Length = 0;
  if (String == nullptr) {
    return 0;
  }
  // The bound is tested before the character is read, so String[MaxSize] is never touched.
  while (Length < MaxSize && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Goes through the unsigned type first, so a CHAR8 byte of 0xE9 becomes 233 and not a
// sign-extended value. Only A-Z change: 'A' (65) becomes 97, while accented letters keep their
// value.
template <typename CharT>
UINT32 Fold(CharT Character) {
  UINT32 Value = static_cast<std::make_unsigned_t<CharT>>(Character);
  return (Value >= 'A' && Value <= 'Z') ? Value + ('a' - 'A') : Value;
}

template <typename CharT>
UINT32 Plain(CharT Character) {
  return static_cast<std::make_unsigned_t<CharT>>(Character);
}

// Compares at most Length characters; Map folds case or keeps it.
template <typename CharT, typename MapT>
INTN CompareWith(const CharT *First, const CharT *Second, UINTN Length, MapT Map) {
  // Null sorts before any string, even an empty one, and two nulls are equal. This is decided
  // before Length is looked at, so a Length of 0 does not make null equal to a string.
  if (First == nullptr || Second == nullptr) {
    return First == Second ? 0 : (First == nullptr ? -1 : 1);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT32 A = Map(First[Index]);
    UINT32 B = Map(Second[Index]);
    // A zero in A at this point means both strings ended together. Without that test, equal
    // strings compared with MAX_UINTN would be read past their terminators.
    if (A != B || A == 0) {
      // Both values are widened to signed before subtracting: 'a' against 'b' gives 97 - 98 = -1,
      // where UINT32 arithmetic would wrap to a large positive number.
      return static_cast<INTN>(A) - static_cast<INTN>(B);
    }
  }
  return 0;
}

// True when [A, A + ALength) and [B, B + BLength) share a character.
template <typename CharA, typename CharB>
bool Overlaps(const CharA *A, UINTN ALength, const CharB *B, UINTN BLength) {
  UINTN AStart = reinterpret_cast<UINTN>(A);
  UINTN BStart = reinterpret_cast<UINTN>(B);
  UINTN AEnd = AStart + ALength * sizeof(CharA);
  UINTN BEnd = BStart + BLength * sizeof(CharB);
  // The ends are exclusive, so ranges that merely touch do not overlap: [0x100, 0x108) and [0x108,
  // 0x110) give false.
  return AStart < BEnd && BStart < AEnd;
}

// Copies at most Length characters of Source into Destination (capacity DestMax).
template <typename CharT>
EFI_STATUS BoundedCopy(CharT *Destination, UINTN DestMax, const CharT *Source, UINTN Length) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Reads no more of Source than is needed to decide. With DestMax 4, "abc" measures 3 and fits
  // with its terminator; "abcdef" measures 4 and is refused, but with Length 3 it measures 3 and
  // "abc" is copied.
  UINTN SourceLength = BoundedLengthOf(Source, MIN(DestMax, Length));
  if (SourceLength >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // The destination counts with its whole capacity, so a source lying in its unused tail is
  // refused too.
  if (Overlaps(Destination, DestMax, Source, SourceLength + 1)) {
    return EFI_ACCESS_DENIED;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = Source[Index];
  }
  Destination[SourceLength] = 0;
  return EFI_SUCCESS;
}

// Measures the text already present, then applies the checks of BoundedCopy to the space left
// after it.
template <typename CharT>
EFI_STATUS BoundedAppend(CharT *Destination, UINTN DestMax, const CharT *Source, UINTN Length) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN DestinationLength = BoundedLengthOf(Destination, DestMax);
  // Room includes the slot of the present terminator, which the new text overwrites. With DestMax
  // 8 and "abc" present, Room is 5, so at most 4 characters can be added. It is 0 only when no
  // terminator lies within DestMax.
  UINTN Room = DestMax - DestinationLength;
  if (Room == 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINTN SourceLength = BoundedLengthOf(Source, MIN(Room, Length));
  if (SourceLength >= Room) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Overlaps(Destination, DestMax, Source, SourceLength + 1)) {
    return EFI_ACCESS_DENIED;
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[DestinationLength + Index] = Source[Index];
  }
  Destination[DestinationLength + SourceLength] = 0;
  return EFI_SUCCESS;
}

// Tries each start position in turn, so the time grows with the product of both lengths in the
// worst case.
template <typename CharT>
CharT *Search(const CharT *String, const CharT *SearchString) {
  if (String == nullptr || SearchString == nullptr) {
    return nullptr;
  }
  if (*SearchString == 0) {
    return const_cast<CharT *>(String);
  }
  for (; *String != 0; String++) {
    UINTN Index = 0;
    // Cannot run past the end of String: its terminator differs from the non-zero search character
    // and stops the loop.
    while (SearchString[Index] != 0 && String[Index] == SearchString[Index]) {
      Index++;
    }
    if (SearchString[Index] == 0) {
      return const_cast<CharT *>(String);
    }
  }
  return nullptr;
}

// Converts between widths; every character must fit the destination's width.
template <typename FromT, typename ToT>
EFI_STATUS ConvertWidth(const FromT *Source, ToT *Destination, UINTN DestMax) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN SourceLength = BoundedLengthOf(Source, DestMax);
  if (SourceLength >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Overlaps(Destination, DestMax, Source, SourceLength + 1)) {
    return EFI_ACCESS_DENIED;
  }
  // Widening always passes this limit, since a byte is at most 0xFF; narrowing refuses 0x100 and
  // above.
  constexpr UINT32 Largest = sizeof(ToT) == 1 ? 0xFF : 0xFFFF;
  // All characters are checked in a pass of their own, so a refused one leaves no half-converted
  // text behind.
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    if (Plain(Source[Index]) > Largest) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (UINTN Index = 0; Index < SourceLength; Index++) {
    Destination[Index] = static_cast<ToT>(Plain(Source[Index]));
  }
  Destination[SourceLength] = 0;
  return EFI_SUCCESS;
}

// Value of a digit in the radix, or -1.
INT32 DigitValue(UINT32 Character, UINT32 Radix) {
  INT32 Value = -1;
  if (Character >= '0' && Character <= '9') {
    Value = static_cast<INT32>(Character - '0');
  } else if (Radix == 16 && Character >= 'a' && Character <= 'f') {
    // Letters continue after the ten decimal digits: 'b' gives 1 + 10 = 11.
    Value = static_cast<INT32>(Character - 'a' + 10);
  } else if (Radix == 16 && Character >= 'A' && Character <= 'F') {
    Value = static_cast<INT32>(Character - 'A' + 10);
  }
  return Value;
}

// Skips blanks, zeros and a hex prefix, then accumulates digits. Text without digits gives 0, so a
// caller cannot tell it from a real zero.
template <typename CharT>
UINT64 ParseNumber(const CharT *String, UINT32 Radix) {
  if (String == nullptr) {
    return 0;
  }
  while (*String == ' ' || *String == '\t') {
    String++;
  }
  BOOLEAN SawZero = FALSE;
  while (*String == '0') {
    SawZero = TRUE;
    String++;
  }
  if (Radix == 16 && (*String == 'x' || *String == 'X')) {
    // The prefix counts only after a zero: "0x1F" gives 31, but "x1F" gives 0.
    if (!SawZero) {
      return 0;
    }
    String++;
  }
  UINT64 Result = 0;
  for (;; String++) {
    // The terminator is not a digit either, so this test also ends the loop at the end of the
    // string.
    INT32 Digit = DigitValue(Plain(*String), Radix);
    if (Digit < 0) {
      break;
    }
    // Tests before multiplying, because the product could wrap unnoticed. In decimal,
    // 1844674407370955161 may still take a 5, which gives exactly MAX_UINT64; a 6 lowers the limit
    // to 1844674407370955160 and the result saturates.
    if (Result > (MAX_UINT64 - static_cast<UINT64>(Digit)) / Radix) {
      return MAX_UINT64;
    }
    Result = Result * Radix + static_cast<UINT64>(Digit);
  }
  return Result;
}

template <typename CharT>
CharT *CopyToPool(const CharT *String) {
  if (String == nullptr) {
    return nullptr;
  }
  // The added 1 copies the terminator, and the product is in bytes: "abc" takes 8 bytes as CHAR16
  // and 4 as CHAR8.
  return static_cast<CharT *>(AllocateCopyPool((LengthOf(String) + 1) * sizeof(CharT), String));
}

}  // namespace

UINTN StrLen(const CHAR16 *String) { return LengthOf(String); }
UINTN StrSize(const CHAR16 *String) { return String == nullptr ? 0 : (LengthOf(String) + 1) * sizeof(CHAR16); }
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize) { return BoundedLengthOf(String, MaxSize); }

INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  return CompareWith(FirstString, SecondString, MAX_UINTN, Plain<CHAR16>);
}
INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length) {
  return CompareWith(FirstString, SecondString, Length, Plain<CHAR16>);
}
INTN StriCmp(const CHAR16 *FirstString, const CHAR16 *SecondString) {
  return CompareWith(FirstString, SecondString, MAX_UINTN, Fold<CHAR16>);
}

EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return BoundedCopy(Destination, DestMax, Source, MAX_UINTN);
}
EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return BoundedCopy(Destination, DestMax, Source, Length);
}
EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return BoundedAppend(Destination, DestMax, Source, MAX_UINTN);
}
EFI_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  return BoundedAppend(Destination, DestMax, Source, Length);
}
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString) { return Search(String, SearchString); }

UINTN AsciiStrLen(const CHAR8 *String) { return LengthOf(String); }
UINTN AsciiStrSize(const CHAR8 *String) { return String == nullptr ? 0 : LengthOf(String) + 1; }
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize) { return BoundedLengthOf(String, MaxSize); }
INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return CompareWith(FirstString, SecondString, MAX_UINTN, Plain<CHAR8>);
}
INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length) {
  return CompareWith(FirstString, SecondString, Length, Plain<CHAR8>);
}
INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString) {
  return CompareWith(FirstString, SecondString, MAX_UINTN, Fold<CHAR8>);
}
EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return BoundedCopy(Destination, DestMax, Source, MAX_UINTN);
}
EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  return BoundedCopy(Destination, DestMax, Source, Length);
}
EFI_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  return BoundedAppend(Destination, DestMax, Source, MAX_UINTN);
}
CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString) { return Search(String, SearchString); }

EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax) {
  return ConvertWidth(Source, Destination, DestMax);
}
EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax) {
  return ConvertWidth(Source, Destination, DestMax);
}

UINTN StrDecimalToUintn(const CHAR16 *String) { return ParseNumber(String, 10); }
UINTN StrHexToUintn(const CHAR16 *String) { return ParseNumber(String, 16); }
UINT64 StrDecimalToUint64(const CHAR16 *String) { return ParseNumber(String, 10); }
UINT64 StrHexToUint64(const CHAR16 *String) { return ParseNumber(String, 16); }
UINTN AsciiStrDecimalToUintn(const CHAR8 *String) { return ParseNumber(String, 10); }
UINTN AsciiStrHexToUintn(const CHAR8 *String) { return ParseNumber(String, 16); }
UINT64 AsciiStrDecimalToUint64(const CHAR8 *String) { return ParseNumber(String, 10); }
UINT64 AsciiStrHexToUint64(const CHAR8 *String) { return ParseNumber(String, 16); }

CHAR16 *AllocateCopyString(const CHAR16 *String) { return CopyToPool(String); }
CHAR8 *AllocateCopyAsciiString(const CHAR8 *String) { return CopyToPool(String); }

VOID WipeAndFreeString(CHAR16 **String) {
  if (String == nullptr || *String == nullptr) {
    return;
  }
  // Must come before the free, after which the block no longer belongs to this code. The length is
  // measured before the first character is cleared.
  SecureZeroMem(*String, LengthOf(*String) * sizeof(CHAR16));
  FreePool(*String);
  *String = nullptr;
}

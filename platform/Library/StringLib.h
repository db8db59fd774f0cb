// String helpers over UTF-16 (CHAR16) and ASCII (CHAR8) terminated strings: length, compare,
// bounded copy and concatenation, search, width conversion, number parsing, pool copies and the
// wiping free of secrets.
//
// The bounded ("S") forms take the destination's capacity in characters, terminator included,
// and never write past it. They return:
//   EFI_SUCCESS            the whole text was written and terminated;
//   EFI_INVALID_PARAMETER  a null pointer, a capacity of 0, or (conversions) a character that
//                          does not fit the narrower width; the destination is left unchanged;
//   EFI_BAD_BUFFER_SIZE    (concatenation) the destination holds no terminator within its
//                          capacity; unchanged;
//   EFI_BUFFER_TOO_SMALL   the text and its terminator do not fit; unchanged;
//   EFI_ACCESS_DENIED      source and destination overlap; unchanged.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#ifndef MAX_UINT64
#define MAX_UINT64 0xFFFFFFFFFFFFFFFFULL
#endif
#ifndef MAX_UINTN
#define MAX_UINTN MAX_UINT64
#endif

// Characters before the terminator; a null string has length 0.
UINTN StrLen(const CHAR16 *String);
// Bytes of the string with its terminator; a null string has size 0.
UINTN StrSize(const CHAR16 *String);
// Characters before the terminator, but at most MaxSize; a null string has length 0.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxSize);

// Compare character by character; the result is the difference of the first unequal characters
// (0 when equal). StrnCmp compares at most Length characters. StriCmp folds A-Z onto a-z.
INTN StrCmp(const CHAR16 *FirstString, const CHAR16 *SecondString);
INTN StrnCmp(const CHAR16 *FirstString, const CHAR16 *SecondString, UINTN Length);
INTN StriCmp(const CHAR16 *FirstString, const CHAR16 *SecondString);

[[nodiscard]] EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
// Copies at most Length characters of Source.
[[nodiscard]] EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
[[nodiscard]] EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
// Appends at most Length characters of Source.
[[nodiscard]] EFI_STATUS StrnCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);

// The first occurrence of SearchString in String, or null. An empty SearchString matches at
// the start.
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *SearchString);

UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrSize(const CHAR8 *String);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize);
INTN AsciiStrCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
INTN AsciiStrnCmp(const CHAR8 *FirstString, const CHAR8 *SecondString, UINTN Length);
INTN AsciiStriCmp(const CHAR8 *FirstString, const CHAR8 *SecondString);
[[nodiscard]] EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
[[nodiscard]] EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length);
[[nodiscard]] EFI_STATUS AsciiStrCatS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
CHAR8 *AsciiStrStr(const CHAR8 *String, const CHAR8 *SearchString);

// Widens each byte to one CHAR16.
[[nodiscard]] EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);
// Narrows each character to one byte; a character above 0xFF is refused.
[[nodiscard]] EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax);

// Number text as the UEFI library reads it: leading blanks and tabs and leading zeros are
// skipped, a hex text may start with "0x" or "0X", reading stops at the first character that is
// not a digit, and a value too large for 64 bits gives MAX_UINT64. A null string gives 0.
UINTN StrDecimalToUintn(const CHAR16 *String);
UINTN StrHexToUintn(const CHAR16 *String);
UINT64 StrDecimalToUint64(const CHAR16 *String);
UINT64 StrHexToUint64(const CHAR16 *String);
UINTN AsciiStrDecimalToUintn(const CHAR8 *String);
UINTN AsciiStrHexToUintn(const CHAR8 *String);
UINT64 AsciiStrDecimalToUint64(const CHAR8 *String);
UINT64 AsciiStrHexToUint64(const CHAR8 *String);

// Pool copies of a string with its terminator; null for a null string or when pool is short.
// The caller frees the copy.
CHAR16 *AllocateCopyString(const CHAR16 *String);
CHAR8 *AllocateCopyAsciiString(const CHAR8 *String);

/**
  Frees a string that held a secret. When the pointer is non-null, the characters before the
  terminator are overwritten with zeros, the block is freed and the pointer cleared. A null
  address or a null pointer is ignored.
**/
VOID WipeAndFreeString(CHAR16 **String);

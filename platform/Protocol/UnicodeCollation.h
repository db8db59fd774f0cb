// The Unicode collation protocols: case-insensitive compare, wildcard match, case mapping and
// FAT 8.3 name conversion. The older protocol and COLLATION2 share one slot layout; they differ
// in their GUID and in the form of SupportedLanguages (ISO 639-2 "eng" for the older one,
// RFC 4646 "en" for COLLATION2).
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_UNICODE_COLLATION_PROTOCOL_GUID \
  {0x1D85CD7F, 0xF43D, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

#define EFI_UNICODE_COLLATION_PROTOCOL2_GUID \
  {0xA4C751FC, 0x23AE, 0x4C3E, {0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}}

struct EFI_UNICODE_COLLATION_PROTOCOL;
typedef EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION2_PROTOCOL;

/** Compares two strings without regard to case: < 0, 0 or > 0. **/
typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1,
                                                     CHAR16 *Str2);

/**
  Matches a string against a pattern without regard to case: '*' matches any run of characters,
  '?' any one character, "[...]" one character of a set or range ("[a-z]").

  @return TRUE when the whole string matches the whole pattern.
**/
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                                          CHAR16 *Pattern);

/** Converts a string to lower case in place. **/
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);

/** Converts a string to upper case in place. **/
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);

/**
  Converts at most FatSize bytes of an OEM-character-set FAT name to a terminated string; String
  must hold FatSize + 1 characters.
**/
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize,
                                                     CHAR8 *Fat, CHAR16 *String);

/**
  Converts a string to a FAT name of at most FatSize bytes: upper case, characters that FAT
  does not allow become '_', blanks and periods are dropped.

  @return TRUE when characters were substituted (the name is not a faithful 8.3 name).
**/
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                                        UINTN FatSize, CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  CHAR8 *SupportedLanguages;
};

inline EFI_GUID gEfiUnicodeCollationProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
inline EFI_GUID gEfiUnicodeCollation2ProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;

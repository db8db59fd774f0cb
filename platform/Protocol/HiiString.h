// The HII string protocol: strings of the string packages of a package list, one package per
// language.
#pragma once

#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_HII_STRING_PROTOCOL_GUID \
  {0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}}

struct EFI_HII_STRING_PROTOCOL;

#pragma pack(push, 1)
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;      // Character cell height in pixels.
  CHAR16 FontName[1];   // Zero-terminated.
};
#pragma pack(pop)
static_assert(sizeof(EFI_FONT_INFO) == 8);

/**
  Adds a string to a package list. The new id is the next free one of the list and is taken in
  every language; the string goes into the package of Language, which is created when the list
  has none for it. LanguageName, for a new language, becomes string 1 of its package.

  @retval EFI_SUCCESS            StringId holds the new id.
  @retval EFI_NOT_FOUND          PackageList is not a package list of the database.
  @retval EFI_INVALID_PARAMETER  StringId, Language or String is null.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory, or no id left.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID *StringId, const CHAR8 *Language,
                                               const CHAR16 *LanguageName,
                                               const CHAR16 *String,
                                               const EFI_FONT_INFO *StringFontInfo);

/**
  Copies a string of one language.

  @param StringSize      In: bytes of String. Out: bytes used or needed, terminator included.
  @param StringFontInfo  When not null: a new copy of the string's font, or null when it has none.

  @retval EFI_SUCCESS            String holds the text.
  @retval EFI_BUFFER_TOO_SMALL   StringSize holds the bytes needed.
  @retval EFI_INVALID_LANGUAGE   The list has the string, but not in Language.
  @retval EFI_NOT_FOUND          The list has no string StringId (or PackageList is unknown).
  @retval EFI_INVALID_PARAMETER  Language, PackageList or StringSize is null, String is null with
                                 a non-zero size, or StringId is 0.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory for the font information.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN *StringSize, EFI_FONT_INFO **StringFontInfo);

/**
  Replaces the text of an existing string of one language.

  @retval EFI_SUCCESS            Replaced.
  @retval EFI_NOT_FOUND          The string is not in the database in that language.
  @retval EFI_INVALID_PARAMETER  Language or String is null, or StringId is 0.
  @retval EFI_OUT_OF_RESOURCES   Not enough memory.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(const EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                               const CHAR8 *Language, const CHAR16 *String,
                                               const EFI_FONT_INFO *StringFontInfo);

/**
  Lists the primary languages of a package list's string packages, ';'-separated.

  @param LanguagesSize  In: bytes of Languages. Out: bytes used or needed, terminator included.

  @retval EFI_SUCCESS, EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND (no such list),
          EFI_INVALID_PARAMETER (null PackageList or LanguagesSize, null Languages with a non-zero
          size).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This,
                                                  EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                                                  UINTN *LanguagesSize);

/**
  Lists the secondary languages of the string package whose primary language is given.

  @retval EFI_SUCCESS, EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND (no such list),
          EFI_INVALID_LANGUAGE (no package of that primary language), EFI_INVALID_PARAMETER.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(const EFI_HII_STRING_PROTOCOL *This,
                                                      EFI_HII_HANDLE PackageList,
                                                      const CHAR8 *PrimaryLanguage,
                                                      CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};

inline EFI_GUID gEfiHiiStringProtocolGuid = EFI_HII_STRING_PROTOCOL_GUID;

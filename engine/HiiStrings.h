// Strings of HII string packages as the engine uses them: the HII protocols, fetching a string by
// id in the current language with fallbacks, setting strings in one or all of the system's
// languages, text widths through the HII font, raw sections of firmware volumes, and the
// engine's own title and version lines.
#pragma once

#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/UnicodeCollation.h"
#include "platform/Uefi/Uefi.h"

// The handle value that stands for gHiiHandle wherever a string function takes a handle.
#define ENGINE_HII_HANDLE (reinterpret_cast<EFI_HII_HANDLE>(~static_cast<UINTN>(0)))

// The result of a string function that made or set no string.
#define INVALID_STRING_ID 0xFFFF

// The engine's own strings that it formats.
#define ENGINE_TITLE_STRING_ID 3    // One %04x: the year.
#define ENGINE_VERSION_STRING_ID 4  // %x, %02x, %04x: major, minor, build; %04x: the year.

// The engine's version and the year of its build; the year's hexadecimal digits are its decimal
// digits, so that %04x prints it.
#define ENGINE_MAJOR_VERSION 0x2
#define ENGINE_MINOR_VERSION 0x01
#define ENGINE_BUILD_NUMBER 0x0001
#define ENGINE_BUILD_YEAR 0x2026

// Pixels per text column: widths are counted in 8-pixel cells, each 19 width units.
#define STRING_WIDTH_UNITS_PER_CELL 19

// Bytes of the PlatformLang cache.
#define LANGUAGE_CACHE_SIZE 40

//
// One language of the system (built by the boot manager from PlatformLangCodes).
//
struct LANGUAGE_ENTRY {
  const CHAR8 *AsciiCode;     // As in PlatformLangCodes, e.g. "en-US".
  const CHAR16 *Code;         // The same code in UTF-16.
  const CHAR16 *DisplayName;  // The language's name.
  EFI_STRING_ID NameStringId; // That name's string id in the driver's package.
};

extern EFI_HII_HANDLE gHiiHandle;
extern LANGUAGE_ENTRY *gLanguages;
extern UINTN gLanguageCount;

extern EFI_HII_FONT_PROTOCOL *gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
extern INT8 *gGlyphWidthCache;  // 65,536 widths, one per code unit; 0 = not measured yet.

/**
  Locates the HII font, database and string protocols, in this order, and once the
  config-routing protocol.

  @retval EFI_SUCCESS  All four are located.
  @retval other        The LocateProtocol status of the first that is missing.
**/
[[nodiscard]] EFI_STATUS LocateHiiProtocols(VOID);

/**
  A string of a package in a language: the best match among the package's languages for
  Language (or, without one, for PlatformLang), then for PlatformLang, then for "en-US"; when
  that language has no such string, the "en-US" string.

  @param HiiHandle  The package list; ENGINE_HII_HANDLE for the engine's own.
  @param Language   UTF-16 language code, or null for PlatformLang.

  @return A new string the caller frees, an empty string, or null when there is none.
**/
CHAR16 *GetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language);

/**
  Sets (StringId non-zero) or adds (StringId 0) a string in the package language that best
  matches Language.

  @return The string id, or INVALID_STRING_ID when nothing was set.
**/
EFI_STRING_ID SetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language,
                           const CHAR16 *Text);

/** Adds Text in every language of gLanguages under one id; returns it (INVALID_STRING_ID when the
    first language refused it). **/
EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text);

/** Sets Text in every language of gLanguages; with StringId 0 the first language that accepts
    it makes the id. Returns the id. **/
EFI_STRING_ID SetStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Text);

/** Does nothing: a string stays in its package once added. **/
VOID DeleteStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

/** The width of Text: (sum of its glyph widths / 8) x 19; the plain sum when the font fails. **/
UINTN GetStringPixelWidth(const CHAR16 *Text);

/** Columns of a string; 0 for INVALID_STRING_ID or a missing string. **/
UINTN GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

/** Columns of the widest CR LF-separated line of a string. **/
UINTN GetStringMaxLineColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId);

/**
  The Unicode collation protocol, else the older one.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (null Protocol), or LocateProtocol's status.
**/
[[nodiscard]] EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **Protocol);

/**
  Reads the first raw section of a file from the first of the volumes that has it. The Handles
  array is freed in every case.

  @retval EFI_SUCCESS           *Buffer (a new buffer unless the caller gave one) holds *Size bytes.
  @retval EFI_BUFFER_TOO_SMALL  A volume reported the caller's buffer too small.
  @retval EFI_NOT_FOUND         No volume has the file's raw section.
  @retval EFI_INVALID_PARAMETER A null argument.
**/
[[nodiscard]] EFI_STATUS ReadFvRawSection(const EFI_GUID *FileName, VOID **Buffer, UINTN *Size,
                                          UINTN HandleCount, EFI_HANDLE *Handles);

/** Formats the title and version lines in every language with the engine's build constants. **/
VOID SetEngineVersionStrings(VOID);

/** Copies the platform's version record over the version digits and year of the version line. **/
VOID RefreshVersionString(VOID);

/** Frees the glyph-width cache and clears every global of this file. **/
VOID ResetHiiStringState(VOID);

/**
  Installs the package list that the driver's image carries (the package-list protocol on the
  image handle) into the HII database; the new handle goes to gHiiHandle.

  @retval EFI_SUCCESS  gHiiHandle is the driver's package list.
  @retval other        The status of OpenProtocol, LocateProtocol or NewPackageList; gHiiHandle
                       stays null.
**/
[[nodiscard]] EFI_STATUS InstallDriverStrings(EFI_HANDLE ImageHandle);

// The post and setup passwords kept in the JOXVYKSetup record: their stored form, the access
// level a typed password grants, and the post-time and setup-entry prompts.
//
// A stored password field (40 bytes) is one of:
//   - the salted one-way form: the marker 0xFFFE (a value no typed character can have), the
//     derivation's rounds in thousands (16-bit), a 16-byte salt and the first 20 bytes of
//     PBKDF2-HMAC-SHA256 over the upper-cased text as UTF-16LE;
//   - an older record's upper-cased text, or that text after HOOK_ENCODE_PASSWORD; both are still
//     accepted when read, so an old record keeps working until the next save hashes it.
// Every comparison runs in constant time, and every copy of a typed password is wiped.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define JOX_VYK_SETUP_VARIABLE_GUID \
  {0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}}
#define SYSTEM_ACCESS_VARIABLE_GUID \
  {0xE770BB69, 0xBCB4, 0x4D04, {0x9E, 0x97, 0x23, 0xFF, 0x94, 0x56, 0xFE, 0xAC}}
#define CHECK_USER_PSW_VARIABLE_GUID \
  {0xEF08280A, 0xBC68, 0x491B, {0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83}}

#pragma pack(push, 1)
struct JOX_VYK_SETUP {
  UINT8 UserPassword[40];           // All zero: not installed.
  UINT8 AdministratorPassword[40];  // All zero: not installed.
  UINT8 PostScreenMode;
};
#pragma pack(pop)
static_assert(sizeof(JOX_VYK_SETUP) == 81);
static_assert(offsetof(JOX_VYK_SETUP, AdministratorPassword) == 40);
static_assert(offsetof(JOX_VYK_SETUP, PostScreenMode) == 80);

#define PASSWORD_FIELD_SIZE 40
#define PASSWORD_MAX_CHARACTERS 20
#define PASSWORD_ONE_WAY_MARKER 0xFFFE
#define PASSWORD_HASH_SALT_SIZE 16
#define PASSWORD_HASH_KEY_SIZE 20
#define PASSWORD_HASH_ROUNDS_THOUSANDS 10

// Installed-password bits.
#define PASSWORD_USER_INSTALLED 0x01
#define PASSWORD_ADMIN_INSTALLED 0x02

// Access levels.
#define PASSWORD_ACCESS_NONE 0
#define PASSWORD_ACCESS_USER 1
#define PASSWORD_ACCESS_FULL 2

extern UINT32 gPasswordAccess;

/**
  Writes the salted one-way form of Text (at most 20 characters; upper-cased a-z first) into a
  40-byte field.

  @retval EFI_SUCCESS            Field holds the form.
  @retval EFI_INVALID_PARAMETER  A null pointer, or Text is empty or longer than 20 characters.
**/
[[nodiscard]] EFI_STATUS MakePasswordHash(const CHAR16 *Text, const UINT8 Salt[PASSWORD_HASH_SALT_SIZE],
                                          UINT8 Field[PASSWORD_FIELD_SIZE]);

/** True when the typed text matches a stored field in any accepted form; never for an all-zero field. **/
BOOLEAN PasswordFieldMatches(const UINT8 Field[PASSWORD_FIELD_SIZE], const CHAR16 *Typed);

/**
  Reads JOXVYKSetup.

  @retval EFI_SUCCESS           Record holds the 81 bytes.
  @retval EFI_NOT_FOUND         There is no record.
  @retval EFI_VOLUME_CORRUPTED  The record is not 81 bytes (Record is zeroed).
**/
[[nodiscard]] EFI_STATUS ReadJoxVykSetup(JOX_VYK_SETUP *Record, UINTN *Size);

// Beside the record: the installed bits of the last readable record (one byte, non-volatile,
// boot-services access only).
#define PASSWORDS_SEEN_VARIABLE u"JOXVYKPasswordsSeen"

/**
  The installed-password bits. A record that exists but is not 81 bytes counts as both passwords
  installed, and a missing record counts as the passwords the last readable record had: no typed
  password can match either, so a damaged or deleted record keeps the machine closed (the
  board's NVRAM clear, which removes both, is the recovery) instead of opening it.
**/
UINT8 GetInstalledPasswords(VOID);

/** The level a typed password grants against the record (both forms tried; the administrator's wins). **/
UINT32 DecidePasswordLevel(const CHAR16 *Typed);

/** Stores the level and, for a non-zero one, writes SystemAccess (1 for the user level, else 0). **/
VOID SetPasswordAccess(UINT32 Level);

/** The post prompt: up to *Attempts tries; returns the level granted (0 when every try failed). **/
UINT32 PromptPostPassword(UINT32 *Attempts);

/** The prompt's box (title string id, or 0xFFFF for none); Column and Row receive the input line. **/
VOID DrawPasswordBox(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row);
/** Writes a string over the input line; with Wait, waits for Enter and blanks it again. **/
VOID ShowPasswordBoxLine(UINTN Width, UINT16 StringId, UINTN Column, UINTN Row, BOOLEAN Wait);
/** Reads a masked line of at most Maximum characters: EFI_SUCCESS on Enter, EFI_ABORTED on Esc
    (the buffer wiped), EFI_DEVICE_ERROR when the input fails (wiped). **/
[[nodiscard]] EFI_STATUS ReadPasswordLine(CHAR16 *Buffer, UINTN Maximum, UINTN Column, UINTN Row);

/** What a failed prompt does: waits for keys forever. Tests replace it to see the halt. **/
typedef VOID (*PASSWORD_HALT_HANDLER)(VOID);
extern PASSWORD_HALT_HANDLER gPasswordHaltHandler;

VOID ResetPostPasswordState(VOID);

// The stored form of the engine's own passwords: a field of the password variable holds a marker,
// a salt and a truncated iterated-SHA-256 key of the upper-cased text, never the text itself. The
// forms an older record may hold (the upper-cased text, or the text encoded by
// HOOK_ENCODE_PASSWORD) are still accepted when a typed password is checked.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// The first UTF-16 unit of a hashed field: a noncharacter no keyboard types.
#define PASSWORD_HASH_MARKER 0xFFFF
#define PASSWORD_HASH_TAG 0x48
// The key is iterated 2^PASSWORD_HASH_ROUNDS_LOG2 times.
#define PASSWORD_HASH_ROUNDS_LOG2 12
// The smallest field that holds a hashed form (marker, tag, 4 bytes of salt, 6 of key).
#define PASSWORD_HASH_MIN_FIELD 12

/** Whether a stored field holds the hashed form. **/
BOOLEAN IsHashedPasswordField(const UINT8 *Field, UINTN Size);

/**
  Fills a field of Size bytes with the hashed form of Text (already folded as the question wants).

  @retval EFI_SUCCESS            Field holds the form (all zeros for an empty text).
  @retval EFI_BAD_BUFFER_SIZE    The field is below PASSWORD_HASH_MIN_FIELD bytes.
  @retval EFI_INVALID_PARAMETER  A null argument.
**/
[[nodiscard]] EFI_STATUS MakeHashedPassword(const CHAR16 *Text, UINT8 *Field, UINTN Size);

/**
  Whether a typed password (already folded) matches a stored field of Size bytes: the hashed form,
  the plain text, or, when Encoded, the text run through HOOK_ENCODE_PASSWORD. Compared in
  constant time over the field; every working copy is wiped.
**/
BOOLEAN VerifyStoredPassword(const UINT8 *Stored, UINTN Size, const CHAR16 *Typed, BOOLEAN Encoded);

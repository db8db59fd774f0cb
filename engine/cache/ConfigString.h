// The HII configuration strings of variable stores as the engine writes and reads them: the
// ConfigHdr (GUID=, NAME=, PATH=), the OFFSET/WIDTH suffix, the value codec and the checks of a
// driver's response.
//
// Strings the engine writes use lower-case hex in the ConfigHdr and the OFFSET/WIDTH numbers and
// upper-case hex in values. A value is written as a number (2 digits per byte, the buffer taken
// as a little-endian number, most significant byte first) or, for name/value values wider than
// 8 bytes, as a string (4 digits per UTF-16 code unit in string order, no terminator).
//
// Responses come from other drivers and are outside data: they are read only up to their
// terminator, digits of either case are accepted, and a value is decoded into a zero-filled
// buffer of at least the width asked for, so a short reply never leaves bytes unset.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

// Name/value values wider than this are strings.
#define CONFIG_NUMBER_MAX_WIDTH 8

/**
  Appends Text to a pool string, growing it.

  @param String  In/out: the pool string (null starts one); its terminator is kept.
  @param Size    In/out: bytes allocated for *String.
  @param Text    What to append.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (a null argument), EFI_OUT_OF_RESOURCES (the string
          is unchanged)
**/
[[nodiscard]] EFI_STATUS AppendConfigText(CHAR16 **String, UINTN *Size, const CHAR16 *Text);

/**
  Builds the ConfigHdr of a store from its GUID, its name and the owning driver's device path,
  all in lower-case hex.

  @param Guid        The store's GUID; its 16 bytes in memory order.
  @param Name        The store's name, at most VARIABLE_NAME_LENGTH units (4 digits each).
  @param DevicePath  The device path; PathSize bytes, two digits each.
  @param Header      Receives a new pool string.
  @param Size        Receives the bytes allocated for it.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES
**/
[[nodiscard]] EFI_STATUS FormatConfigHeader(const EFI_GUID *Guid, const CHAR16 *Name,
                                            const VOID *DevicePath, UINTN PathSize, CHAR16 **Header,
                                            UINTN *Size);

/** Appends "&OFFSET=%x&WIDTH=%x" (lower-case hex without leading zeros). **/
[[nodiscard]] EFI_STATUS AppendOffsetWidth(CHAR16 **Request, UINTN *Length, UINTN Offset, UINTN Width);

/** Appends Data as a number: exactly 2 x Size upper-case digits, the last byte first. **/
[[nodiscard]] EFI_STATUS AppendConfigNumber(CHAR16 **String, UINTN *Size, const UINT8 *Data, UINTN DataSize);

/** Appends Data as a string: 4 upper-case digits per code unit up to its first zero unit (at
    most DataSize / 2 units). **/
[[nodiscard]] EFI_STATUS AppendConfigStringValue(CHAR16 **String, UINTN *Size, const UINT8 *Data,
                                                 UINTN DataSize);

/**
  Decodes a run of hex digits read as a number: the last digit is the low nibble of byte 0.

  @param Digits       The digits (any case); DigitCount of them.
  @param MinimumSize  The buffer is at least this long.
  @param Data         Receives a new zero-filled buffer of max((DigitCount + 1) / 2, MinimumSize)
                      bytes (at least one byte is allocated).
  @param Size         Receives that size.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (a null argument or a non-digit), EFI_OUT_OF_RESOURCES
**/
[[nodiscard]] EFI_STATUS DecodeConfigNumber(const CHAR16 *Digits, UINTN DigitCount, UINTN MinimumSize,
                                            UINT8 **Data, UINTN *Size);

/**
  Decodes a run of hex digits read as a string: every group of 4 digits is one UTF-16 code unit,
  in order; a last group of fewer digits is dropped. The buffer holds max(2 x units,
  MinimumSize) bytes, zero-filled (at least one byte is allocated).

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES
**/
[[nodiscard]] EFI_STATUS DecodeConfigString(const CHAR16 *Digits, UINTN DigitCount, UINTN MinimumSize,
                                            UINT8 **Data, UINTN *Size);

/**
  Checks the elements of a response: it starts with "GUID=" and then holds, each after the
  previous, "&NAME=" and "&PATH=", and for a buffer store also "&OFFSET=", "&WIDTH=" and
  "&VALUE=".

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (null Response), EFI_NOT_FOUND
**/
[[nodiscard]] EFI_STATUS ValidateConfigResponse(const CHAR16 *Response, BOOLEAN IsNameValue);

/**
  Compares the ConfigHdr that starts a response with the one that starts the request: the same
  GUID, NAME and PATH values (hex digits of either case), and the response's header ends there.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND (another store's response)
**/
[[nodiscard]] EFI_STATUS MatchConfigHeader(const CHAR16 *Response, const CHAR16 *Request);

/**
  Finds the value digits of a response, after its ConfigHdr: the digits after the first
  "&VALUE=" of a buffer store, or after "&" Name "=" of a name/value store.

  @param Digits      Receives the first digit.
  @param DigitCount  Receives the number of hex digits that follow (possibly 0).

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER, EFI_NOT_FOUND (no such element)
**/
[[nodiscard]] EFI_STATUS FindConfigValue(const CHAR16 *Response, BOOLEAN IsNameValue, const CHAR16 *Name,
                                         const CHAR16 **Digits, UINTN *DigitCount);

/**
  The whole reading of a response to a request of one store: ValidateConfigResponse,
  MatchConfigHeader, FindConfigValue, then the value decoded as a number, or as a string for a
  name/value value wider than CONFIG_NUMBER_MAX_WIDTH bytes.

  @param Width  The width asked for: the decoded buffer holds at least Width bytes.
  @param Data   Receives the new buffer; null on failure.
  @param Size   Receives its size; 0 on failure.
**/
[[nodiscard]] EFI_STATUS DecodeConfigResponse(const CHAR16 *Response, const CHAR16 *Request,
                                              BOOLEAN IsNameValue, const CHAR16 *Name, UINTN Width,
                                              UINT8 **Data, UINTN *Size);

// The GUIDed section extraction protocol: opens GUID-defined sections of one kind. An instance
// is installed under the section-definition GUID it handles (for LZMA sections,
// LZMA_CUSTOM_DECOMPRESS_GUID); the protocol has no GUID of its own.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL;

/**
  Produces the section stream that a GUID-defined section encapsulates.

  @param InputSection          The GUID-defined section, header included. The caller has checked
                               that the whole section, as its header sizes it, is readable.
  @param OutputBuffer          Receives a new pool block with the stream; the caller frees it.
  @param OutputSize            Receives the bytes of the stream.
  @param AuthenticationStatus  Receives the authentication status of the stream.

  @retval EFI_SUCCESS            The stream was produced.
  @retval EFI_INVALID_PARAMETER  The section is not of this instance's GUID, or a pointer is null.
  @retval EFI_VOLUME_CORRUPTED   The section's data cannot be decoded.
  @retval EFI_OUT_OF_RESOURCES   No pool for the stream.
**/
typedef EFI_STATUS(EFIAPI *EFI_EXTRACT_GUIDED_SECTION)(
    CONST EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *This, CONST VOID *InputSection,
    VOID **OutputBuffer, UINTN *OutputSize, UINT32 *AuthenticationStatus);

struct EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL {
  EFI_EXTRACT_GUIDED_SECTION ExtractSection;
};
static_assert(sizeof(EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL) == 8);

// The board's image provider: an outside component that serves encoded images by a GUID and a
// 16-bit id. Its interface is a table of functions that take no interface pointer; the GUI uses
// two of its entries, the 18th and the 20th. What the ids, the indexes and the constant mean is
// the provider's own.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define IMAGE_PROVIDER_PROTOCOL_GUID \
  {0xDE97C321, 0x8C29, 0x4AA7, {0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18}}

/**
  An image by GUID and id. On success *Data points at the encoded image (the provider keeps it)
  and *Size is its byte count.
**/
typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET_IMAGE)(const EFI_GUID *Guid, UINT16 Id, VOID **Data, UINTN *Size);

/** An image of an indexed set: GUID, id, a set selector (the GUI passes 28) and an index. **/
typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET_INDEXED_IMAGE)(const EFI_GUID *Guid, UINT16 Id, UINTN Set,
                                                             INT64 Index, VOID **Data, UINTN *Size);

// The provider's entry used by the image manager for the indexed id ranges.
#define IMAGE_PROVIDER_SET 28

struct IMAGE_PROVIDER_PROTOCOL {
  VOID *Entries1To17[17];                            // Not used by this system.
  IMAGE_PROVIDER_GET_IMAGE GetImage;                 // 18th entry.
  VOID *Entry19;                                     // Not used by this system.
  IMAGE_PROVIDER_GET_INDEXED_IMAGE GetIndexedImage;  // 20th entry.
};
static_assert(__builtin_offsetof(IMAGE_PROVIDER_PROTOCOL, GetImage) == 17 * sizeof(VOID *));
static_assert(__builtin_offsetof(IMAGE_PROVIDER_PROTOCOL, GetIndexedImage) == 19 * sizeof(VOID *));

inline EFI_GUID gImageProviderProtocolGuid = IMAGE_PROVIDER_PROTOCOL_GUID;

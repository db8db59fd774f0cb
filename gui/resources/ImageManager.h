// The image manager: every picture the GUI draws is an SkBitmap from here. Images are found by
// path (through the path-based file layer), by firmware-file GUID (its raw section), or by GUID
// and 16-bit id from the board's image provider, decoded once through the decoder factory, and
// kept for the driver's life in three hash caches. Pixels a caller holds can be registered under
// a 16-byte key. When an image cannot be made, the caller gets the placeholder image.
#pragma once

#include "gui/gfx/SkBitmap.h"
#include "platform/Uefi/UefiBaseType.h"

// Longest path the path cache keys (longer paths are refused and answer the fallback).
#define IMAGE_PATH_KEY_MAX 255

// The image provider's id ranges served through its indexed entry.
#define IMAGE_PROVIDER_FIRST_RANGE_START 2384
#define IMAGE_PROVIDER_FIRST_RANGE_END 2414
#define IMAGE_PROVIDER_SECOND_RANGE_START 2415
#define IMAGE_PROVIDER_SECOND_RANGE_END 2444

/**
  The placeholder cell: created on first use with the decode of "file://invalid.png" (null in the
  cell when that does not decode), then the same cell every time. Null only when the pool is
  exhausted.
**/
SkBitmap **GetPlaceholderImage(VOID);

/**
  The bitmap of the image at Path, decoded on the first request and cached; the fallback cell's
  bitmap when it cannot be made (failures are retried on the next request).
**/
SkBitmap *LoadImageByPath(SkBitmap **Fallback, const CHAR8 *Path);

/**
  Id 0: the raw section of the firmware file Guid, cached by the GUID. Any other id: the image
  provider's image, cached by (GUID, id). The fallback cell's bitmap when it cannot be made.
**/
SkBitmap *LoadImageByGuidAndId(SkBitmap **Fallback, const EFI_GUID *Guid, UINT16 Id);

/**
  Registers Width x Height 32-bit premultiplied ARGB pixels (row by row) under a 16-byte key.
  Registering again under a key replaces the pixels of the bitmap already handed out for it, so
  that the pointer stays valid and shows the new image; the old pixels go when no copy of the
  bitmap holds them any more.

  @return The key's bitmap, or the fallback cell's bitmap when the pixels are missing or do not
          fill one row, the size is not allowed, or the pool is exhausted.
**/
SkBitmap *RegisterImageFromPixels(SkBitmap **Fallback, const VOID *Pixels, UINTN ByteCount, INT32 Width,
                                  INT32 Height, const UINT8 *Key);

/** A new bitmap decoded from the file at Path (free with PoolDelete), or null. **/
SkBitmap *DecodeImageFile(const CHAR8 *Path);

/** A new bitmap decoded from the raw section of the firmware file Guid, or null. **/
SkBitmap *LoadImageFromFvSection(const EFI_GUID *Guid);

/** A new bitmap decoded from the image provider's image (Guid, Id), or null. **/
SkBitmap *LoadImageFromProvider(const EFI_GUID *Guid, UINT16 Id);

/** Frees every cache, its bitmaps and the placeholder (for tests and the board's reset). **/
VOID ResetImageManagerState(VOID);

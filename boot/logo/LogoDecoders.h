// Decoders of the post screen's logos, badges and pictures: uncompressed BMP and baseline
// sequential JPEG (three components, 4:4:4 or 4:2:0) into 32-bit Graphics Output BLT pixels,
// top row first, ready for a buffer-to-video blit.
//
// Both follow one buffer contract: *Buffer null: the decoder allocates the pixels from pool and
// returns them with their size in bytes; a given buffer smaller than needed: *BufferSize
// receives the size needed and EFI_BUFFER_TOO_SMALL is returned; a large enough buffer is used.
//
// The files are outside data (firmware volumes, platform protocols): every size, offset, count
// and index is checked against the bytes given; whatever the decoder cannot show, a damaged or
// truncated file included, is EFI_UNSUPPORTED and no buffer of the decoder's is left allocated.
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi/UefiBaseType.h"

// Pixel counts (width x height) from this value on are refused.
#define LOGO_MAX_PIXEL_COUNT 0x40000000ULL

/**
  Decodes an uncompressed BMP (1, 4, 8, 24 or 32 bits per pixel; rows stored bottom-up).

  @param File        The file, starting at "BM".
  @param FileSize    Bytes of the file.
  @param Buffer      In/out: the pixel buffer, or null to have one allocated.
  @param BufferSize  In/out: bytes of *Buffer; receives the bytes used or needed.
  @param Height      Receives the height in pixels.
  @param Width       Receives the width in pixels.

  @retval EFI_SUCCESS            Decoded; the reserved byte of each pixel is not written.
  @retval EFI_INVALID_PARAMETER  A null pointer argument.
  @retval EFI_UNSUPPORTED        Not a BMP, compressed, another depth or header, a size of zero
                                 or of LOGO_MAX_PIXEL_COUNT pixels or more, a palette index past
                                 the palette, or a file shorter than its rows.
  @retval EFI_BUFFER_TOO_SMALL   *BufferSize receives the size needed.
  @retval EFI_OUT_OF_RESOURCES   No memory for the pixels.
**/
[[nodiscard]] EFI_STATUS DecodeBmpImage(const VOID *File, UINTN FileSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer,
                                        UINTN *BufferSize, UINTN *Height, UINTN *Width);

/**
  Decodes a baseline JPEG with three components in 4:4:4 or 4:2:0 sampling, two quantisation
  tables (ids 0 luma, 1 chroma) and four Huffman tables, optionally with restart intervals.

  The picture is decoded into a buffer whose width and height are rounded up to a multiple of
  16; when the width is not such a multiple the rows are then copied into a buffer of the
  picture's own width (the padded one is freed), so *BufferWidth is always the picture width.

  @param File         The file, starting at FF D8.
  @param FileSize     Bytes of the file.
  @param Buffer       In/out: the pixel buffer, or null to have one allocated.
  @param BufferSize   In/out: bytes of *Buffer; receives the bytes used or needed (the padded
                      size: a given buffer must hold the padded picture).
  @param Height       Receives the picture height.
  @param PictureWidth Receives the picture width.
  @param BufferWidth  Receives the pixels from one row of the result to the next.

  @retval EFI_SUCCESS            Decoded.
  @retval EFI_INVALID_PARAMETER  A null pointer argument.
  @retval EFI_UNSUPPORTED        Not a baseline three-component JPEG in the supported sampling
                                 and table layout, a size of zero or too many pixels, or damaged
                                 or truncated data.
  @retval EFI_BUFFER_TOO_SMALL   *BufferSize receives the size needed.
  @retval EFI_OUT_OF_RESOURCES   No memory for the pixels.
**/
[[nodiscard]] EFI_STATUS DecodeJpegImage(const VOID *File, UINTN FileSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer,
                                         UINTN *BufferSize, UINTN *Height, UINTN *PictureWidth,
                                         UINTN *BufferWidth);

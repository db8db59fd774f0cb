// The GUI's own JPEG decoder: baseline sequential JFIF files with three components and 4:4:4 or
// 4:2:0 sampling, decoded straight into the bitmap (or, when scaled, into a padded buffer that
// the scaled bitmap sampler reads). Anything
// else (progressive, extended or lossless frames, restart intervals, other sampling or component
// counts, 12-bit samples, damaged segments or entropy data) is refused with a false answer,
// never a black picture.
#pragma once

#include "gui/gfx/SkImageDecoder.h"
#include "platform/Uefi/UefiBaseType.h"

class CJpegImageDecoder : public SkImageDecoder {
 public:
  Format getFormat() const override { return kJPEG_Format; }
  // A new decoder (free with PoolDelete), or null when the pool is exhausted.
  static SkImageDecoder *Create();

 protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                Mode DecodeMode) override;
};

// Makes the decoder factory hand streams that begin FF D8 FF to CJpegImageDecoder.
VOID RegisterJpegImageDecoder(VOID);

// Mode of an MCU: one luma block (8 x 8) or four (16 x 16), one Cb and one Cr block.
enum JPEG_SAMPLING_MODE : UINT8 {
  JpegSampling444 = 1,
  JpegSampling420 = 2,
};

/**
  Walks the markers of a JPEG file up to its start of scan, bounding every segment, and loads
  its tables into the decoder state.

  @return FALSE when the file is not a supported baseline JFIF file (see the file header).
**/
BOOLEAN ParseJpegMarkers(const UINT8 *Data, UINTN Size);

/**
  The picture size of the file that ParseJpegMarkers accepted last.
**/
VOID GetJpegFrameSize(UINT32 *Width, UINT32 *Height);

/**
  Decodes the file into Output as opaque ARGB pixels (0xAARRGGBB words), Stride pixels from one
  row to the next; only the pixels left of Columns and above Rows are written. The file is
  parsed again first.

  @return FALSE when the file is refused or its entropy-coded data is damaged or truncated.
**/
BOOLEAN DecodeJpeg(const UINT8 *Data, UINTN Size, UINT32 *Output, UINTN Stride, UINT32 Columns,
                   UINT32 Rows);

/**
  One-dimensional 8-point inverse DCT in 14-bit fixed point over Values[0], Values[Stride], ...,
  Values[7 x Stride], in place. Rows (stride 1) then columns (stride 8) give the 2-D inverse
  DCT of a block, scaled so that a DC of 8 x v gives v (truncated). Shared with the boot logo.
**/
VOID JpegInverseDct8x8(INT16 *Values, UINTN Stride);

// YCbCrToRgb as the decoder computes it inline (0x00RRGGBB), through both its scalar and its
// vector form; 0xFF000000 if the two ever differ. The same answer as YCbCrToRgb for every input.
UINT32 JpegPixelFromYCbCr(INT16 Y, INT16 Cb, INT16 Cr);

// The next bit of the entropy-coded data (0 or 1); past its end the decode is marked failed.
UINT32 ReadJpegBit(VOID);

// Why the last file was refused (a constant English sentence), or null when it was not.
const CHAR8 *JpegRefusalReason(VOID);

// TRUE (the start): Huffman codes through lookup tables; FALSE: the plain bit-by-bit search
// over the expanded table. Both decode every file to the same pixels.
VOID SetJpegLookupTables(BOOLEAN Use);

// Frees and clears the decoder's state.
VOID ResetJpegDecoderState(VOID);

// Feeds decoded rows into a bitmap, keeping every n-th pixel of every n-th row and converting
// the source pixel kind to premultiplied ARGB_8888.
#pragma once

#include "gui/gfx/SkBitmap.h"

class SkScaledBitmapSampler {
 public:
  enum SrcConfig {
    kGray,  // 1 byte per pixel.
    kRGB,   // 3 bytes: R, G, B.
    kRGBX,  // 4 bytes: R, G, B, ignored.
    kRGBA,  // 4 bytes: R, G, B, A (unpremultiplied).
    kBGRA,  // 4 bytes: B, G, R, A (unpremultiplied).
  };

  // Sampling of a Width x Height source with SampleSize (below 1 counts as 1, above a side as
  // that side).
  SkScaledBitmapSampler(int Width, int Height, int SampleSize);

  int scaledWidth() const { return fScaledWidth; }
  int scaledHeight() const { return fScaledHeight; }
  // First source row to feed, and the source-row step between fed rows.
  int srcY0() const { return fY0; }
  int srcDY() const { return fDY; }

  /**
    Starts filling Bitmap, which has the scaled size and pixels.

    @return false when the bitmap does not match or the source kind is unknown.
  **/
  [[nodiscard]] bool begin(SkBitmap *Bitmap, SrcConfig Config, bool Dither);
  /**
    Converts one source row into the next bitmap row; rows past the bitmap are ignored.

    @return true when the row had a pixel that is not opaque.
  **/
  bool next(const uint8_t *SourceRow);

 private:
  SkBitmap *fBitmap = nullptr;
  SrcConfig fConfig = kRGB;
  int fScaledWidth, fScaledHeight;
  int fX0, fDX, fY0, fDY;
  int fRow = 0;
};

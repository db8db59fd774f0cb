// Row sampler from decoded pixels into bitmaps.
#include "gui/gfx/SkScaledBitmapSampler.h"

// Shrinks an image while it is decoded by picking single pixels, without averaging. The
// constructor fixes the grid, begin ties it to a bitmap of the scaled size, and each next call
// fills one row. Picks start half a step in: width 10 with step 3 gives 3 columns, from source
// columns 1, 4 and 7. The caller skips source rows itself, using srcY0 and srcDY.
SkScaledBitmapSampler::SkScaledBitmapSampler(int Width, int Height, int SampleSize) {
  if (Width < 0) Width = 0;
  if (Height < 0) Height = 0;
  if (SampleSize < 1) SampleSize = 1;
  int Dx = SkTMin(SampleSize, Width > 0 ? Width : 1);
  int Dy = SkTMin(SampleSize, Height > 0 ? Height : 1);
  fScaledWidth = Width / Dx;
  fScaledHeight = Height / Dy;
  fDX = Dx;
  fDY = Dy;
  fX0 = Dx / 2;
  fY0 = Dy / 2;
}

bool SkScaledBitmapSampler::begin(SkBitmap *Bitmap, SrcConfig Config, bool Dither) {
  if (Bitmap == nullptr || Bitmap->drawsNothing() || Bitmap->width() != fScaledWidth ||
      Bitmap->height() != fScaledHeight || Config < kGray || Config > kBGRA) {
    return false;
  }
  // The pointer is kept, so the bitmap must outlive the next() calls.
  fBitmap = Bitmap;
  fConfig = Config;
  fRow = 0;
  return true;
}

bool SkScaledBitmapSampler::next(const uint8_t *SourceRow) {
  if (fBitmap == nullptr || SourceRow == nullptr || fRow >= fScaledHeight) return false;
  // Indexed by SrcConfig, so both must keep the same order.
  static const int BytesPer[] = {1, 3, 4, 4, 4};
  int Step = BytesPer[fConfig];
  SkPMColor *Out = fBitmap->getAddr32(0, fRow++);
  const uint8_t *In = SourceRow + static_cast<size_t>(fX0) * Step;
  size_t Advance = static_cast<size_t>(fDX) * Step;
  unsigned AllAlpha = 0xFF;
  for (int X = 0; X < fScaledWidth; X++, In += Advance) {
    switch (fConfig) {
      case kGray:
        Out[X] = SkPackARGB32(0xFF, In[0], In[0], In[0]);
        break;
      case kRGB:
      case kRGBX:
        Out[X] = SkPackARGB32(0xFF, In[0], In[1], In[2]);
        break;
      case kRGBA:
        // ANDing stays 0xFF only while each sampled alpha is 0xFF; skipped pixels are not
        // examined.
        AllAlpha &= In[3];
        Out[X] = SkPreMultiplyARGB(In[3], In[0], In[1], In[2]);
        break;
      case kBGRA:
        AllAlpha &= In[3];
        Out[X] = SkPreMultiplyARGB(In[3], In[2], In[1], In[0]);
        break;
    }
  }
  return AllAlpha != 0xFF;
}

// Bitmaps and their shared pixel stores.
#include "gui/gfx/SkBitmap.h"

#include "platform/Library/MemoryLib.h"

// Manages 32-bit bitmaps that either share a reference-counted pool block or wrap a caller's
// buffer. The configuration has to be set first, since it fixes the row layout and drops old
// pixels; memory is then attached by allocPixels, setPixels or setPixelRef. Copies and subsets
// point at the same pixels and hold a reference to the store, whereas copyTo makes separate ones.
// copyTo and extractSubset build their result in a local and swap it in at the end, so a failure
// leaves the target as it was.
SkPixelRef *SkPixelRef::Create(size_t Size) {
  if (Size == 0) return nullptr;
  void *Pixels = AllocateZeroPool(Size);
  if (Pixels == nullptr) return nullptr;
  // The pixel block comes first and the object second, so a failed second allocation has just the
  // block to give back.
  SkPixelRef *Ref = PoolNew<SkPixelRef>();
  if (Ref == nullptr) {
    FreePool(Pixels);
    return nullptr;
  }
  Ref->fPixels = Pixels;
  Ref->fSize = Size;
  return Ref;
}

SkPixelRef::~SkPixelRef() { FreePoolAndClear(&fPixels); }

SkBitmap::SkBitmap(const SkBitmap &Other)
    : fPixels(Other.fPixels),
      fPixelRef(SkSafeRef(Other.fPixelRef)),
      fRowBytes(Other.fRowBytes),
      fWidth(Other.fWidth),
      fHeight(Other.fHeight),
      fConfig(Other.fConfig),
      fOpaque(Other.fOpaque) {}

SkBitmap &SkBitmap::operator=(const SkBitmap &Other) {
  if (this != &Other) {
    // The copy takes its reference before the swap, and the old pixels are released when Copy
    // leaves scope. A bitmap can therefore be assigned its own subset.
    SkBitmap Copy(Other);
    swap(Copy);
  }
  return *this;
}

SkBitmap::~SkBitmap() { SkSafeUnref(fPixelRef); }

void SkBitmap::swap(SkBitmap &Other) {
  std::swap(fPixels, Other.fPixels);
  std::swap(fPixelRef, Other.fPixelRef);
  std::swap(fRowBytes, Other.fRowBytes);
  std::swap(fWidth, Other.fWidth);
  std::swap(fHeight, Other.fHeight);
  std::swap(fConfig, Other.fConfig);
  std::swap(fOpaque, Other.fOpaque);
}

void SkBitmap::reset() {
  SkBitmap Empty;
  swap(Empty);
}

bool SkBitmap::setConfig(Config NewConfig, int32_t Width, int32_t Height, size_t RowBytes) {
  // Everything is cleared before the checks, so a refusal below returns with the bitmap empty.
  freePixels();
  fConfig = kNo_Config;
  fWidth = fHeight = 0;
  fRowBytes = 0;
  fOpaque = false;
  if (Width < 0 || Height < 0 || Width > kMaxDimension || Height > kMaxDimension) return false;
  if (NewConfig == kNo_Config) {
    return true;
  }
  if (NewConfig != kARGB_8888_Config) return false;
  size_t MinRow = static_cast<size_t>(Width) * 4;
  if (RowBytes == 0) RowBytes = MinRow;
  if (RowBytes < MinRow || (RowBytes & 3) != 0 || RowBytes > kMaxPixelBytes) return false;
  // Both factors are bounded by now: 2^28 row bytes times 2^14 rows is 2^42, which a 64-bit size_t
  // holds.
  if (RowBytes * static_cast<size_t>(Height) > kMaxPixelBytes) return false;
  fConfig = NewConfig;
  fWidth = Width;
  fHeight = Height;
  fRowBytes = RowBytes;
  return true;
}

bool SkBitmap::allocPixels() {
  if (fConfig == kNo_Config) return false;
  size_t Size = getSize();
  // A bitmap with a zero side has no bytes, and Create refuses size 0, so it gets a 4-byte store.
  SkPixelRef *Ref = SkPixelRef::Create(Size == 0 ? 4 : Size);
  if (Ref == nullptr) return false;
  setPixelRef(Ref);
  // setPixelRef took its own reference; this drops the one from Create, leaving the bitmap as sole
  // owner.
  Ref->unref();
  return true;
}

void SkBitmap::setPixels(void *Pixels) {
  SkSafeUnref(fPixelRef);
  fPixelRef = nullptr;
  fPixels = fConfig == kNo_Config ? nullptr : Pixels;
}

void SkBitmap::setPixelRef(SkPixelRef *PixelRef, size_t Offset) {
  SkRefCnt_SafeAssign(fPixelRef, PixelRef);
  fPixels = nullptr;
  if (PixelRef != nullptr) {
    SkASSERT(Offset + getSize() <= PixelRef->size());
    // A store too small for the layout stays referenced, but fPixels stays null and the bitmap
    // draws nothing.
    if (Offset + getSize() <= PixelRef->size()) {
      fPixels = static_cast<uint8_t *>(PixelRef->pixels()) + Offset;
    }
  }
}

void SkBitmap::freePixels() { setPixels(nullptr); }

SkColor SkBitmap::getColor(int X, int Y) const {
  if (isNull() || fConfig != kARGB_8888_Config || X < 0 || Y < 0 || X >= fWidth || Y >= fHeight) {
    return 0;
  }
  return SkUnPreMultiply(*getAddr32(X, Y));
}

void SkBitmap::eraseArea(const SkIRect &Area, SkColor Color) const {
  if (drawsNothing()) return;
  SkIRect Clip = Area;
  if (!Clip.intersect(bounds())) return;
  SkPMColor Value = SkPreMultiplyColor(Color);
  for (int32_t Y = Clip.fTop; Y < Clip.fBottom; Y++) {
    uint32_t *Row = getAddr32(Clip.fLeft, Y);
    for (int32_t X = 0; X < Clip.width(); X++) Row[X] = Value;
  }
}

void SkBitmap::eraseColor(SkColor Color) const { eraseArea(bounds(), Color); }

bool SkBitmap::copyPixelsFrom(const void *Source, size_t SourceSize, int SourceRowBytes) const {
  if (drawsNothing() || Source == nullptr) return false;
  size_t Stride = SourceRowBytes <= 0 ? fRowBytes : static_cast<size_t>(SourceRowBytes);
  size_t RowSize = static_cast<size_t>(fWidth) * 4;
  if (Stride < RowSize || SourceSize < RowSize) return false;
  // The last row needs its pixels but not its padding. With 40-byte rows 64 bytes apart, 168 bytes
  // give (168 - 40) / 64 + 1 = 3 rows.
  size_t Rows = (SourceSize - RowSize) / Stride + 1;
  if (Rows > static_cast<size_t>(fHeight)) Rows = static_cast<size_t>(fHeight);
  const uint8_t *From = static_cast<const uint8_t *>(Source);
  for (size_t Y = 0; Y < Rows; Y++) {
    CopyMem(getAddr32(0, static_cast<int>(Y)), From + Y * Stride, RowSize);
  }
  return true;
}

bool SkBitmap::copyTo(SkBitmap *Dst) const {
  if (Dst == nullptr || drawsNothing()) return false;
  SkBitmap Copy;
  if (!Copy.setConfig(fConfig, fWidth, fHeight) || !Copy.allocPixels()) return false;
  for (int32_t Y = 0; Y < fHeight; Y++) {
    CopyMem(Copy.getAddr32(0, Y), getAddr32(0, Y), static_cast<size_t>(fWidth) * 4);
  }
  Copy.fOpaque = fOpaque;
  Dst->swap(Copy);
  return true;
}

bool SkBitmap::extractSubset(SkBitmap *Dst, const SkIRect &Subset) const {
  if (Dst == nullptr || drawsNothing()) return false;
  SkIRect Part = Subset;
  if (!Part.intersect(bounds())) return false;
  SkBitmap Sub;
  // The parent's row bytes are kept, because the subset's rows lie inside the parent's rows.
  if (!Sub.setConfig(fConfig, Part.width(), Part.height(), fRowBytes)) return false;
  size_t Offset = static_cast<size_t>(Part.fTop) * fRowBytes + static_cast<size_t>(Part.fLeft) * 4;
  if (fPixelRef != nullptr) {
    // This bitmap may itself be a subset, so its own distance from the start of the store is added
    // to the new offset.
    size_t Base = static_cast<size_t>(static_cast<uint8_t *>(fPixels) -
                                      static_cast<uint8_t *>(fPixelRef->pixels()));
    Sub.fPixelRef = SkSafeRef(fPixelRef);
    Sub.fPixels = static_cast<uint8_t *>(fPixelRef->pixels()) + Base + Offset;
  } else {
    Sub.fPixels = static_cast<uint8_t *>(fPixels) + Offset;
  }
  Sub.fOpaque = fOpaque;
  Dst->swap(Sub);
  return true;
}

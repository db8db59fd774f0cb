// Bitmaps: 32-bit premultiplied ARGB pixels (0xAARRGGBB in a native 32-bit word), either held in
// a shared pool pixel store or wrapping a caller's buffer.
#pragma once

#include "gui/gfx/SkRect.h"

// A block of pool memory holding pixels, shared by the bitmaps that copy or subset it.
class SkPixelRef : public SkRefCnt {
 public:
  /**
    Allocates Size bytes of zeroed pool.

    @return The store, or null when Size is 0 or the pool is exhausted.
  **/
  static SkPixelRef *Create(size_t Size);
  ~SkPixelRef() override;

  void *pixels() const { return fPixels; }
  size_t size() const { return fSize; }

 private:
  SkPixelRef() = default;
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);

  void *fPixels = nullptr;
  size_t fSize = 0;
};

class SkBitmap {
 public:
  enum Config {
    kNo_Config,
    kARGB_8888_Config,
  };

  // Largest side and pixel memory of any bitmap.
  static constexpr int32_t kMaxDimension = 16384;
  static constexpr size_t kMaxPixelBytes = 256u * 1024 * 1024;

  // Gives pixel memory to a bitmap whose configuration is set (decoders take one).
  class Allocator {
   public:
    virtual ~Allocator() = default;
    [[nodiscard]] virtual bool allocPixelRef(SkBitmap *Bitmap) = 0;
  };

  SkBitmap() = default;
  // Copies share the pixels (a wrapped buffer, or the same pixel store).
  SkBitmap(const SkBitmap &Other);
  SkBitmap &operator=(const SkBitmap &Other);
  ~SkBitmap();

  /**
    Sets the configuration and size and drops the pixels.

    @param RowBytes  Bytes from one row to the next; 0 takes width x 4.

    @return false, leaving the bitmap empty (kNo_Config), when the size is negative, a side is
            above kMaxDimension, the row bytes are smaller than a row or not a multiple of 4, or
            the pixels would exceed kMaxPixelBytes.
  **/
  [[nodiscard]] bool setConfig(Config NewConfig, int32_t Width, int32_t Height,
                               size_t RowBytes = 0);
  // Allocates zeroed pixels for the set configuration; false on no configuration or no memory.
  [[nodiscard]] bool allocPixels();
  [[nodiscard]] bool allocPixels(Allocator *UseAllocator) {
    return UseAllocator != nullptr ? UseAllocator->allocPixelRef(this) : allocPixels();
  }
  // Uses the caller's buffer (kept alive by the caller) as the pixels; null drops the pixels.
  void setPixels(void *Pixels);
  // Uses a pixel store (taking a reference) for the pixels.
  void setPixelRef(SkPixelRef *PixelRef, size_t Offset = 0);
  // Drops the pixels; the configuration stays.
  void freePixels();
  // Back to an empty bitmap.
  void reset();
  void swap(SkBitmap &Other);

  // Pixels are never moved; locking is kept for the callers written against it.
  void lockPixels() const {}
  void unlockPixels() const {}

  Config config() const { return fConfig; }
  int32_t width() const { return fWidth; }
  int32_t height() const { return fHeight; }
  size_t rowBytes() const { return fRowBytes; }
  int32_t bytesPerPixel() const { return fConfig == kARGB_8888_Config ? 4 : 0; }
  // Bytes of the pixels: row bytes x height.
  size_t getSize() const { return fRowBytes * static_cast<size_t>(fHeight); }
  void *getPixels() const { return fPixels; }
  SkPixelRef *pixelRef() const { return fPixelRef; }
  bool isNull() const { return fPixels == nullptr; }
  bool empty() const { return fWidth == 0 || fHeight == 0; }
  bool drawsNothing() const { return empty() || isNull() || fConfig == kNo_Config; }
  bool isOpaque() const { return fOpaque; }
  void setIsOpaque(bool Opaque) { fOpaque = Opaque; }
  SkIRect bounds() const { return SkIRect::MakeWH(fWidth, fHeight); }

  // The pixel at (X, Y); both must lie inside the bitmap, which must have pixels.
  uint32_t *getAddr32(int X, int Y) const {
    SkASSERT(fPixels != nullptr && fConfig == kARGB_8888_Config);
    SkASSERT(X >= 0 && X < fWidth && Y >= 0 && Y < fHeight);
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(fPixels) +
                                        static_cast<size_t>(Y) * fRowBytes) +
           X;
  }
  // The unpremultiplied colour at (X, Y); 0 outside the bitmap or without pixels.
  SkColor getColor(int X, int Y) const;

  // Fills every pixel with the (unpremultiplied) colour.
  void eraseColor(SkColor Color) const;
  void eraseARGB(unsigned A, unsigned R, unsigned G, unsigned B) const {
    eraseColor(SkColorSetARGB(A, R, G, B));
  }
  void eraseRGB(unsigned R, unsigned G, unsigned B) const { eraseARGB(0xFF, R, G, B); }
  // Fills the part of Area inside the bitmap.
  void eraseArea(const SkIRect &Area, SkColor Color) const;

  /**
    Copies premultiplied 32-bit pixels into the bitmap, row by row.

    @param Source       The pixels.
    @param SourceSize   Bytes available at Source.
    @param SourceRowBytes  Bytes per source row; 0 or negative takes the bitmap's row bytes.

    @return false when the bitmap has no pixels or the source holds less than one full row;
            otherwise as many whole rows as the source holds are copied.
  **/
  [[nodiscard]] bool copyPixelsFrom(const void *Source, size_t SourceSize,
                                    int SourceRowBytes = -1) const;
  // Deep copy into Dst with its own pixels; false (Dst unchanged) on no pixels or no memory.
  [[nodiscard]] bool copyTo(SkBitmap *Dst) const;
  // Dst shares the pixels of the part Subset of this bitmap (clipped to it); false when the part
  // is empty or there are no pixels.
  [[nodiscard]] bool extractSubset(SkBitmap *Dst, const SkIRect &Subset) const;

 private:
  void *fPixels = nullptr;
  SkPixelRef *fPixelRef = nullptr;
  size_t fRowBytes = 0;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  Config fConfig = kNo_Config;
  bool fOpaque = false;
};

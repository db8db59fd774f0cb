// The glyph cache: metrics and outlines of the glyphs of one typeface at one text size, kept
// across draws and measurements within a memory budget.
#pragma once

#include "gui/gfx/SkRect.h"

class SkPaint;
class SkTypeface;

struct SkGlyph {
  enum Verb : uint8_t { kMove_Verb, kLine_Verb, kQuad_Verb, kCubic_Verb, kClose_Verb };

  uint32_t fKey;        // Code point, or kGlyphIDKey | glyph index.
  SkGlyphID fID;        // Glyph index in the font; 0 is the missing-glyph box.
  SkFixed fAdvanceX;    // Hinted advance, 16.16 pixels.
  SkFixed fAdvanceY;
  int16_t fLsbDelta;    // Change of the left side bearing by hinting, 26.6 pixels.
  int16_t fRsbDelta;    // Change of the right side bearing by hinting, 26.6 pixels.
  SkIRect fBounds;      // Ink bounds in pixels, relative to the origin on the baseline.
  // The hinted outline in pixels relative to the origin, y downwards; loaded on first draw.
  bool fPathLoaded;
  uint16_t fVerbCount;
  uint16_t fPointCount;
  uint8_t *fVerbs;
  SkPoint *fPoints;
  // The glyph rendered with anti-aliasing as 8-bit coverage, rows of fImageStride bytes, its
  // top-left corner at (fImageLeft, fImageTop) from the origin (y downwards); loaded on first
  // draw without transform.
  bool fImageLoaded;
  int16_t fImageLeft, fImageTop;
  uint16_t fImageWidth, fImageHeight, fImageStride;
  uint8_t *fImage;

  static constexpr uint32_t kGlyphIDKey = 0x80000000u;
};

class SkGlyphCache {
 public:
  // Budget of all caches together: above it, caches not in use are dropped, oldest first.
  static constexpr size_t kDefaultBudget = 768 * 1024;

  /**
    Takes the cache for the paint's typeface and text size, creating it on first use. The caller
    gives it back with AttachCache.

    @return The cache, or null when the paint has no typeface, its size is not positive or above
            1024, or memory is exhausted.
  **/
  static SkGlyphCache *DetachCache(const SkPaint &Paint);
  static SkGlyphCache *DetachCache(SkTypeface *Typeface, SkScalar TextSize);
  static void AttachCache(SkGlyphCache *Cache);
  // Drops caches (not in use) until all together use at most Bytes; 0 drops all unused ones.
  static void SetCacheUsed(size_t Bytes);
  static size_t GetCacheUsed();
  // Drops every cache; used when the graphics layer shuts down.
  static void PurgeAll();

  /**
    The metrics of the glyph for a code point. A code point the font lacks gives the metrics of
    glyph 0; when memory runs out, a glyph of zero advance that is not kept is answered.
  **/
  // The glyph answered stays valid until the next lookup in this cache.
  const SkGlyph &getUnicharMetrics(SkUnichar Unichar);
  const SkGlyph &getGlyphIDMetrics(SkGlyphID GlyphID);
  // The same glyph with its outline loaded (an empty outline when it cannot be).
  const SkGlyph &getGlyphPath(const SkGlyph &Glyph);
  // The same glyph with its coverage image loaded (an empty image when it cannot be).
  const SkGlyph &getGlyphImage(const SkGlyph &Glyph);

  struct FontMetrics {
    SkScalar fTop;      // Highest ink above the baseline over the font (negative).
    SkScalar fAscent;   // Recommended distance above the baseline (negative).
    SkScalar fDescent;  // Recommended distance below the baseline (positive).
    SkScalar fBottom;   // Lowest ink below the baseline over the font (positive).
    SkScalar fLeading;  // Extra space between lines (zero or positive).
  };
  const FontMetrics &fontMetrics() const { return fMetrics; }
  SkTypeface *typeface() const { return fTypeface; }
  SkScalar textSize() const { return fTextSize; }

 private:
  SkGlyphCache() = default;
  ~SkGlyphCache();
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);
  template <typename T>
  friend void PoolDelete(T **);

  static SkGlyphCache *Create(SkTypeface *Typeface, SkScalar TextSize);
  SkGlyph *lookup(uint32_t Key);
  [[nodiscard]] bool grow();
  void loadMetrics(SkGlyph *Glyph);

  SkGlyphCache *fNext = nullptr;
  SkTypeface *fTypeface = nullptr;
  void *fSize = nullptr;  // The font engine's size object of this cache.
  SkScalar fTextSize = 0;
  int32_t fSize26_6 = 0;
  bool fInUse = false;
  uint64_t fLastUse = 0;
  size_t fBytes = 0;
  SkGlyph *fGlyphs = nullptr;  // Open-addressed table, fCapacity slots.
  uint32_t fCapacity = 0;
  uint32_t fCount = 0;
  SkGlyph fScratch = {};
  FontMetrics fMetrics = {};
};

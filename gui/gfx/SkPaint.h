// The paint: how things are drawn (colour, style, stroke, anti-aliasing, text, and the attached
// shader, mask filter and colour filter). A paint is a value: copies share the attached effects,
// which do not change once made.
#pragma once

#include "gui/gfx/SkColorFilter.h"
#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkShader.h"
#include "gui/gfx/SkTypeface.h"

class SkPaint {
 public:
  enum Flags {
    kAntiAlias_Flag = 0x01,
    kFilterBitmap_Flag = 0x02,  // Bitmaps drawn scaled or rotated are sampled bilinearly.
  };
  enum Style {
    kFill_Style,
    kStroke_Style,
    kStrokeAndFill_Style,
  };
  enum Cap {
    kButt_Cap,
    kRound_Cap,
    kSquare_Cap,
  };
  enum TextEncoding {
    kUTF8_TextEncoding,
    kUTF16_TextEncoding,
    kGlyphID_TextEncoding,
  };
  typedef SkGlyphCache::FontMetrics FontMetrics;

  SkPaint() = default;
  SkPaint(const SkPaint &Other);
  SkPaint &operator=(const SkPaint &Other);
  ~SkPaint();
  void reset();
  bool operator==(const SkPaint &Other) const;
  bool operator!=(const SkPaint &Other) const { return !(*this == Other); }

  uint32_t getFlags() const { return fFlags; }
  void setFlags(uint32_t Flags) { fFlags = Flags; }
  bool isAntiAlias() const { return (fFlags & kAntiAlias_Flag) != 0; }
  void setAntiAlias(bool On) { fFlags = On ? fFlags | kAntiAlias_Flag : fFlags & ~kAntiAlias_Flag; }
  bool isFilterBitmap() const { return (fFlags & kFilterBitmap_Flag) != 0; }
  void setFilterBitmap(bool On) {
    fFlags = On ? fFlags | kFilterBitmap_Flag : fFlags & ~kFilterBitmap_Flag;
  }

  SkColor getColor() const { return fColor; }
  void setColor(SkColor Color) { fColor = Color; }
  unsigned getAlpha() const { return SkColorGetA(fColor); }
  void setAlpha(unsigned Alpha) { fColor = SkColorSetA(fColor, Alpha); }
  void setARGB(unsigned A, unsigned R, unsigned G, unsigned B) {
    fColor = SkColorSetARGB(A, R, G, B);
  }

  Style getStyle() const { return fStyle; }
  void setStyle(Style NewStyle) { fStyle = NewStyle; }
  // 0 is a hairline: one device pixel wide whatever the canvas's scale.
  SkScalar getStrokeWidth() const { return fStrokeWidth; }
  void setStrokeWidth(SkScalar Width) {
    if (Width >= 0) fStrokeWidth = Width;
  }
  Cap getStrokeCap() const { return fCap; }
  void setStrokeCap(Cap NewCap) { fCap = NewCap; }

  SkScalar getTextSize() const { return fTextSize; }
  void setTextSize(SkScalar Size) {
    if (Size >= 0) fTextSize = Size;
  }
  TextEncoding getTextEncoding() const { return fEncoding; }
  void setTextEncoding(TextEncoding Encoding) { fEncoding = Encoding; }
  SkTypeface *getTypeface() const { return fTypeface; }
  SkTypeface *setTypeface(SkTypeface *Typeface) {
    return SkRefCnt_SafeAssign(fTypeface, Typeface);
  }

  SkShader *getShader() const { return fShader; }
  SkShader *setShader(SkShader *Shader) { return SkRefCnt_SafeAssign(fShader, Shader); }
  SkMaskFilter *getMaskFilter() const { return fMaskFilter; }
  SkMaskFilter *setMaskFilter(SkMaskFilter *Filter) {
    return SkRefCnt_SafeAssign(fMaskFilter, Filter);
  }
  SkColorFilter *getColorFilter() const { return fColorFilter; }
  SkColorFilter *setColorFilter(SkColorFilter *Filter) {
    return SkRefCnt_SafeAssign(fColorFilter, Filter);
  }

  /**
    The font's metrics at the paint's typeface and size.

    @return The recommended line spacing (descent - ascent + leading); 0 with all metrics zero
            when there is no typeface or no memory.
  **/
  SkScalar getFontMetrics(FontMetrics *Metrics) const;
  // Number of glyphs (code points, or glyph ids) in ByteLength bytes of text.
  int countText(const void *Text, size_t ByteLength) const;
  /**
    The advance of the text with the glyph cache's hinted advances, each corrected by one pixel
    where hinting moved neighbouring glyphs' side bearings far apart (automatic kerning).

    @return The width in pixels; 0 without a typeface.
  **/
  SkScalar measureText(const void *Text, size_t ByteLength) const;

 private:
  SkTypeface *fTypeface = nullptr;
  SkShader *fShader = nullptr;
  SkMaskFilter *fMaskFilter = nullptr;
  SkColorFilter *fColorFilter = nullptr;
  SkScalar fTextSize = 12;
  SkScalar fStrokeWidth = 0;
  SkColor fColor = SK_ColorBLACK;
  uint32_t fFlags = 0;
  Style fStyle = kFill_Style;
  Cap fCap = kButt_Cap;
  TextEncoding fEncoding = kUTF8_TextEncoding;
};

// Walks text in a paint's encoding one code point (or glyph id) at a time.
class SkTextWalker {
 public:
  SkTextWalker(SkPaint::TextEncoding Encoding, const void *Text, size_t ByteLength)
      : fEncoding(Encoding),
        fText(static_cast<const uint8_t *>(Text)),
        fLength(Text == nullptr ? 0 : ByteLength) {}
  // The next code point (invalid sequences give U+FFFD); false at the end.
  bool next(SkUnichar *Value);

 private:
  SkPaint::TextEncoding fEncoding;
  const uint8_t *fText;
  size_t fLength;
  size_t fOffset = 0;
};

// Skia's automatic kerning: one pixel closer or further apart where hinting moved the side
// bearings of two neighbouring glyphs by at least half a pixel.
class SkAutoKern {
 public:
  SkFixed adjust(const SkGlyph &Glyph) {
    int Distort = fPrevRsbDelta - Glyph.fLsbDelta;
    fPrevRsbDelta = Glyph.fRsbDelta;
    if (Distort >= 32) return -SK_Fixed1;
    if (Distort < -32) return SK_Fixed1;
    return 0;
  }

 private:
  int fPrevRsbDelta = 0;
};

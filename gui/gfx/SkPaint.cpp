// The paint value, text walking and measurement.
#include "gui/gfx/SkPaint.h"

// Copies, compares and frees paints while keeping the reference counts of their attached objects
// in balance, and also decodes and measures text. Copying takes one reference to each of the four
// objects instead of cloning them, and the destructor gives one back for each. countText and
// measureText step through text with the same SkTextWalker, so they agree on where one character
// ends. The metric calls borrow a glyph cache with DetachCache and hand it back with AttachCache
// once they have read from it.
SkPaint::SkPaint(const SkPaint &Other)
    : fTypeface(SkSafeRef(Other.fTypeface)),
      fShader(SkSafeRef(Other.fShader)),
      fMaskFilter(SkSafeRef(Other.fMaskFilter)),
      fColorFilter(SkSafeRef(Other.fColorFilter)),
      fTextSize(Other.fTextSize),
      fStrokeWidth(Other.fStrokeWidth),
      fColor(Other.fColor),
      fFlags(Other.fFlags),
      fStyle(Other.fStyle),
      fCap(Other.fCap),
      fEncoding(Other.fEncoding) {}

SkPaint &SkPaint::operator=(const SkPaint &Other) {
  if (this == &Other) return *this;
  SkRefCnt_SafeAssign(fTypeface, Other.fTypeface);
  SkRefCnt_SafeAssign(fShader, Other.fShader);
  SkRefCnt_SafeAssign(fMaskFilter, Other.fMaskFilter);
  SkRefCnt_SafeAssign(fColorFilter, Other.fColorFilter);
  fTextSize = Other.fTextSize;
  fStrokeWidth = Other.fStrokeWidth;
  fColor = Other.fColor;
  fFlags = Other.fFlags;
  fStyle = Other.fStyle;
  fCap = Other.fCap;
  fEncoding = Other.fEncoding;
  return *this;
}

SkPaint::~SkPaint() {
  SkSafeUnref(fTypeface);
  SkSafeUnref(fShader);
  SkSafeUnref(fMaskFilter);
  SkSafeUnref(fColorFilter);
}

// Assigning a default paint goes through operator=, so the old attachments are released and the
// defaults stay in one place, the member initialisers.
void SkPaint::reset() {
  SkPaint Fresh;
  *this = Fresh;
}

// Attachments are compared by pointer, so two paints with separately made but identical shaders
// are unequal.
bool SkPaint::operator==(const SkPaint &O) const {
  return fTypeface == O.fTypeface && fShader == O.fShader && fMaskFilter == O.fMaskFilter &&
         fColorFilter == O.fColorFilter && fTextSize == O.fTextSize &&
         fStrokeWidth == O.fStrokeWidth && fColor == O.fColor && fFlags == O.fFlags &&
         fStyle == O.fStyle && fCap == O.fCap && fEncoding == O.fEncoding;
}

bool SkTextWalker::next(SkUnichar *Value) {
  if (fOffset >= fLength) return false;
  const uint8_t *P = fText + fOffset;
  size_t Left = fLength - fOffset;
  switch (fEncoding) {
    case SkPaint::kGlyphID_TextEncoding:
    case SkPaint::kUTF16_TextEncoding: {
      // A lone trailing byte gives one U+FFFD and ends the walk, for glyph ids too.
      if (Left < 2) {
        fOffset = fLength;
        *Value = 0xFFFD;
        return true;
      }
      uint16_t Unit = static_cast<uint16_t>(P[0] | P[1] << 8);
      fOffset += 2;
      if (fEncoding == SkPaint::kGlyphID_TextEncoding) {
        *Value = Unit;
        return true;
      }
      // Bytes 3D D8 00 DE give D83D and DE00, hence 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If
      // no low surrogate follows, only the first unit is consumed and the second is decoded by the
      // next call.
      if (Unit >= 0xD800 && Unit < 0xDC00 && Left >= 4) {
        uint16_t Low = static_cast<uint16_t>(P[2] | P[3] << 8);
        if (Low >= 0xDC00 && Low < 0xE000) {
          fOffset += 2;
          *Value = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
          return true;
        }
      }
      *Value = (Unit >= 0xD800 && Unit < 0xE000) ? 0xFFFD : Unit;
      return true;
    }
    case SkPaint::kUTF8_TextEncoding:
    default: {
      uint8_t Lead = P[0];
      // Only the lead byte is consumed for now, so a truncated or broken sequence resumes at the
      // very next byte.
      fOffset++;
      if (Lead < 0x80) {
        *Value = Lead;
        return true;
      }
      int Extra = Lead >= 0xF0 && Lead < 0xF5 ? 3 : Lead >= 0xE0 ? 2 : Lead >= 0xC2 ? 1 : -1;
      // Leads from 0xF5 up also pass the 0xE0 test above and would otherwise be read as three-byte
      // sequences.
      if (Lead >= 0xF5) Extra = -1;
      // Left includes the lead byte, so a sequence with Extra further bytes needs Left to be
      // greater than Extra.
      if (Extra < 0 || static_cast<size_t>(Extra) >= Left) {
        *Value = 0xFFFD;
        return true;
      }
      // The mask keeps the lead's payload bits: for E2 82 AC, Extra is 2, the mask 0x0F and the
      // result 0x20AC.
      SkUnichar Code = Lead & (0x3F >> Extra);
      for (int Index = 1; Index <= Extra; Index++) {
        if ((P[Index] & 0xC0) != 0x80) {
          *Value = 0xFFFD;
          return true;
        }
        Code = Code << 6 | (P[Index] & 0x3F);
      }
      fOffset += static_cast<size_t>(Extra);
      // Smallest code point allowed for each length. E0 80 AF decodes to 0x2F, below 0x800, so the
      // whole sequence becomes a single U+FFFD.
      static const SkUnichar Minimum[4] = {0, 0x80, 0x800, 0x10000};
      *Value = (Code < Minimum[Extra] || Code > 0x10FFFF || (Code >= 0xD800 && Code < 0xE000))
                   ? 0xFFFD
                   : Code;
      return true;
    }
  }
}

int SkPaint::countText(const void *Text, size_t ByteLength) const {
  SkTextWalker Walker(fEncoding, Text, ByteLength);
  SkUnichar Code;
  int Count = 0;
  while (Walker.next(&Code)) Count++;
  return Count;
}

SkScalar SkPaint::getFontMetrics(FontMetrics *Metrics) const {
  FontMetrics Result = {};
  SkGlyphCache *Cache = SkGlyphCache::DetachCache(*this);
  if (Cache != nullptr) {
    Result = Cache->fontMetrics();
    SkGlyphCache::AttachCache(Cache);
  }
  if (Metrics != nullptr) *Metrics = Result;
  return Result.fDescent - Result.fAscent + Result.fLeading;
}

SkScalar SkPaint::measureText(const void *Text, size_t ByteLength) const {
  SkGlyphCache *Cache = SkGlyphCache::DetachCache(*this);
  if (Cache == nullptr) return 0;
  SkTextWalker Walker(fEncoding, Text, ByteLength);
  SkAutoKern Kern;
  SkUnichar Code;
  // The sum is 16.16 fixed point, held in 64 bits so that long text does not overflow it; 98304
  // comes out as 1.5 pixels.
  int64_t Sum = 0;
  while (Walker.next(&Code)) {
    const SkGlyph &Glyph = fEncoding == kGlyphID_TextEncoding
                               ? Cache->getGlyphIDMetrics(static_cast<SkGlyphID>(Code))
                               : Cache->getUnicharMetrics(Code);
    // adjust() remembers this glyph's right side for the next one, so it must run exactly once per
    // glyph, in text order.
    Sum += Kern.adjust(Glyph) + Glyph.fAdvanceX;
  }
  SkGlyphCache::AttachCache(Cache);
  return static_cast<SkScalar>(Sum) / 65536.0f;
}

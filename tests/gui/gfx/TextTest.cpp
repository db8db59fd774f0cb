// Typefaces, glyph metrics and text drawing with DejaVu Sans and the CJK font (WenQuanYi Micro
// Hei), compared with what FreeType itself reports for the same font, size and hinting.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkGlyphCache.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

using gfxtest::Alpha;
using gfxtest::MakeBitmap;
using gfxtest::Picture;

// A face opened by FreeType directly, the reference for our glyph metrics.
class ReferenceFace {
 public:
  // A failure at either step leaves fFace null, which ok() reports, so callers must check ok()
  // before using the face.
  ReferenceFace(const char *Path, int Index, SkScalar Size) {
    if (FT_Init_FreeType(&fLibrary) != 0) return;
    if (FT_New_Face(fLibrary, Path, Index, &fFace) != 0) {
      fFace = nullptr;
      return;
    }
    // The size is given in 26.6 fixed point, rounded to the nearest 1/64: 33.5 becomes 2144. At 72
    // dpi one point is one pixel, and a zero width means the same as the height.
    FT_Set_Char_Size(fFace, 0, static_cast<FT_F26Dot6>(Size * 64 + 0.5f), 72, 72);
  }
  ~ReferenceFace() {
    // The face goes first, because closing the library also destroys the faces still open in it.
    if (fFace != nullptr) FT_Done_Face(fFace);
    if (fLibrary != nullptr) FT_Done_FreeType(fLibrary);
  }
  bool ok() const { return fFace != nullptr; }
  // Hinted advance (16.16) and the hinter's side-bearing changes (26.6) of a code point.
  void metrics(FT_ULong Code, SkFixed *Advance, int *Lsb, int *Rsb) const {
    // ASSERT macros need a function that returns void, so the results leave through pointers. The
    // load flags decide the hinting, and with it the advance and deltas, so they must match what
    // the glyph cache uses. The factor 1024 turns 26.6 into 16.16: 12 px is 768 and becomes
    // 786432.
    ASSERT_EQ(FT_Load_Char(fFace, Code, FT_LOAD_DEFAULT | FT_LOAD_FORCE_AUTOHINT |
                                            FT_LOAD_TARGET_NORMAL),
              0);
    *Advance = static_cast<SkFixed>(fFace->glyph->advance.x * 1024);
    *Lsb = static_cast<int>(fFace->glyph->lsb_delta);
    *Rsb = static_cast<int>(fFace->glyph->rsb_delta);
  }
  FT_Face face() const { return fFace; }

 private:
  FT_Library fLibrary = nullptr;
  FT_Face fFace = nullptr;
};

// Writes each unit with its low byte first, whatever the host's byte order: U+4E2D becomes 2D 4E.
// No terminator is added, so callers pass the byte count along.
std::vector<uint8_t> Utf16(const std::u16string &Text) {
  std::vector<uint8_t> Bytes;
  for (char16_t Unit : Text) {
    Bytes.push_back(static_cast<uint8_t>(Unit & 0xFF));
    Bytes.push_back(static_cast<uint8_t>(Unit >> 8));
  }
  return Bytes;
}

struct FontCase {
  const char *Path;
  int Index;
  SkScalar Size;
  // The metrics loop takes each UTF-16 unit as a whole code point, so the text must not contain
  // surrogate pairs.
  std::u16string Text;
};

class GlyphMetrics : public testing::TestWithParam<FontCase> {};

// Every glyph's advance and kerning deltas are FreeType's own, and both measurements built on
// them (Skia's automatic kerning and the GUI's kerning term) follow from those values.
TEST_P(GlyphMetrics, MatchFreeType) {
  const FontCase &C = GetParam();
  ReferenceFace Reference(C.Path, C.Index, C.Size);
  ASSERT_TRUE(Reference.ok()) << C.Path;
  SkTypeface *Face = gfxtest::LoadTypeface(C.Path, C.Index);
  ASSERT_NE(Face, nullptr);
  // A detached cache belongs to the caller until AttachCache() returns it. The glyph references
  // taken in the loop are used only within that time.
  SkGlyphCache *Cache = SkGlyphCache::DetachCache(Face, C.Size);
  ASSERT_NE(Cache, nullptr);
  // Both sums are 16.16 pixels. In 32 bits they would overflow at 32768 pixels, so 64 are used.
  int64_t AutoKernSum = 0, GuiSum = 0;
  int PrevRsb = 0, AutoPrevRsb = 0;
  bool AnyDelta = false;
  for (char16_t Code : C.Text) {
    SkFixed Advance;
    int Lsb, Rsb;
    Reference.metrics(Code, &Advance, &Lsb, &Rsb);
    const SkGlyph &Glyph = Cache->getUnicharMetrics(Code);
    EXPECT_EQ(Glyph.fID, FT_Get_Char_Index(Reference.face(), Code));
    EXPECT_EQ(Glyph.fAdvanceX, Advance) << "U+" << std::hex << static_cast<int>(Code);
    EXPECT_EQ(Glyph.fLsbDelta, Lsb);
    EXPECT_EQ(Glyph.fRsbDelta, Rsb);
    // Records whether the hinter moved a side bearing at all, for the check after the loop.
    AnyDelta |= Lsb != 0 || Rsb != 0;
    // Compares the previous glyph's right change with this one's left change, in 1/64 pixel. From
    // half a pixel up, the pair is drawn one pixel closer, and below minus half a pixel one pixel
    // wider: a previous 20 and a current -15 give 35, so one pixel is taken off.
    int Distort = AutoPrevRsb - Lsb;
    AutoKernSum += Advance + (Distort >= 32 ? -SK_Fixed1 : Distort < -32 ? SK_Fixed1 : 0);
    AutoPrevRsb = Rsb;
    // Rounds the opposite difference to whole pixels: -35 + 32 = -3, shifted by 6, is -1 pixel.
    // Unlike the term above it can exceed one pixel, and it treats exact halves differently: a
    // difference of 32 adds a pixel here but none there.
    GuiSum += Advance + (static_cast<int64_t>((Lsb - PrevRsb + 32) >> 6) << 16);
    PrevRsb = Rsb;
  }
  SkGlyphCache::AttachCache(Cache);
  // With all deltas zero, both kerning terms would vanish and the comparison below would prove
  // nothing about kerning.
  EXPECT_TRUE(AnyDelta) << "the text should exercise the hinter's deltas";

  SkPaint Paint;
  Paint.setTypeface(Face);
  Paint.setTextSize(C.Size);
  Paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  std::vector<uint8_t> Bytes = Utf16(C.Text);
  // The length is passed in bytes, not characters. Dividing by 65536 turns the 16.16 sum into
  // pixels.
  EXPECT_FLOAT_EQ(Paint.measureText(Bytes.data(), Bytes.size()), AutoKernSum / 65536.0f);
  EXPECT_GT(GuiSum, 0);
  Face->unref();
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, GlyphMetrics,
    testing::Values(FontCase{gfxtest::kDejaVuSans, 0, 12, u"AVAToWa,.; Hello World 0123"},
                    FontCase{gfxtest::kDejaVuSans, 0, 18, u"Setup Utility: Boot Priority"},
                    FontCase{gfxtest::kDejaVuSans, 0, 33.5f, u"lilt jumpy fox"},
                    FontCase{gfxtest::kWqyMicroHei, 0, 16, u"\u4e2d\u6587\u5b57\u4f53 Abc"},
                    FontCase{gfxtest::kWqyMicroHei, 0, 24, u"\ud55c\uad6d\uc5b4 \u0416\u0438 wx"}));

TEST(SkTypeface, RefusesDataThatIsNoFont) {
  // The bytes after the first three are zero, and no font format starts this way.
  const uint8_t Garbage[64] = {1, 2, 3};
  SkMemoryStream *Stream = SkMemoryStream::Create(Garbage, sizeof(Garbage));
  ASSERT_NE(Stream, nullptr);
  EXPECT_EQ(SkTypeface::CreateFromStream(Stream), nullptr);
  // A count of 1 is the creator's own reference, so the test still has to release the stream
  // itself.
  EXPECT_EQ(Stream->getRefCnt(), 1);  // A refused stream is not kept.
  Stream->unref();
  SkMemoryStream *Empty = SkMemoryStream::Create(nullptr, 0);
  EXPECT_EQ(SkTypeface::CreateFromStream(Empty), nullptr);
  Empty->unref();
  EXPECT_EQ(SkTypeface::CreateFromStream(nullptr), nullptr);
  EXPECT_EQ(gfxtest::LoadTypeface(gfxtest::kDejaVuSans, 5), nullptr);  // No such face.
}

TEST(SkPaint, FontMetricsComeFromTheFontsDesignValues) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  ReferenceFace Reference(gfxtest::kDejaVuSans, 0, 20);
  SkPaint Paint;
  // The paint takes its own reference and returns the typeface, so the one from loading can be
  // dropped in the same statement.
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(20);
  SkPaint::FontMetrics Metrics;
  SkScalar Spacing = Paint.getFontMetrics(&Metrics);
  // Converts design units to pixels: at 20 px with 2048 units per em, 1024 units would be 10 px.
  SkScalar Scale = 20.0f / Reference.face()->units_per_EM;
  // Y grows downwards, so the ascent is negative and the descent positive, the reverse of
  // FreeType's signs.
  EXPECT_NEAR(Metrics.fAscent, -Reference.face()->ascender * Scale, 1e-3);
  EXPECT_NEAR(Metrics.fDescent, -Reference.face()->descender * Scale, 1e-3);
  EXPECT_GE(Metrics.fLeading, 0);
  EXPECT_LT(Metrics.fTop, Metrics.fAscent + 0.01f);
  // The ascent is negative, so subtracting it adds its height: line spacing is ascent height,
  // descent and leading together.
  EXPECT_NEAR(Spacing, Metrics.fDescent - Metrics.fAscent + Metrics.fLeading, 1e-4);
  SkPaint NoFace;
  // Metrics still holds the values of the real font, so the zero ascent shows that a paint without
  // a typeface overwrites the record.
  EXPECT_EQ(NoFace.getFontMetrics(&Metrics), 0);
  EXPECT_EQ(Metrics.fAscent, 0);
  EXPECT_EQ(NoFace.measureText("abc", 3), 0);
}

// The ink of the drawn text lies within its advance, above the baseline for "H".
TEST(SkCanvas, DrawTextPutsInkAtTheBaselineOrigin) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  SkBitmap Bitmap = MakeBitmap(40, 30);
  SkCanvas Canvas(Bitmap);
  SkPaint Paint;
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(20);
  Paint.setAntiAlias(true);
  SkScalar Advance = Paint.measureText("HH", 2);
  Canvas.drawText("HH", 2, 5, 22, Paint);
  // The bounds start inverted, so the first inked pixel sets all four. If nothing is drawn, they
  // stay at values that fail the checks below.
  int Inked = 0, Left = 40, Right = -1, Top = 30, Bottom = -1;
  for (int Y = 0; Y < 30; Y++) {
    for (int X = 0; X < 40; X++) {
      // The threshold leaves out the faint fringe of anti-aliasing, which could widen the bounds
      // by a pixel.
      if (Alpha(Bitmap, X, Y) > 64) {
        Inked++;
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
      }
    }
  }
  SCOPED_TRACE(Picture(Bitmap));
  EXPECT_GT(Inked, 40);
  EXPECT_GE(Left, 5);
  EXPECT_LE(Right, 5 + static_cast<int>(Advance));
  // Row 21 covers y from 21 to 22, so it is the last row above the baseline.
  EXPECT_EQ(Bottom, 21);  // "H" sits on the baseline at y = 22.
  EXPECT_NEAR(Top, 22 - 15, 1);  // Cap height of DejaVu Sans at 20 px is about 14.6 px.
}

TEST(SkCanvas, PosTextPlacesEachGlyphAndCjkTextDraws) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kWqyMicroHei);
  ASSERT_NE(Face, nullptr);
  SkBitmap Bitmap = MakeBitmap(60, 24);
  SkCanvas Canvas(Bitmap);
  SkPaint Paint;
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(16);
  Paint.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  std::vector<uint8_t> Text = Utf16(u"\u4e2d\u4e2d");
  // Each point is a glyph's origin on the baseline. The second lies far beyond the first glyph's
  // 16 px cell, so placing it by advance instead would put ink into the gap.
  SkPoint Positions[2] = {{2, 18}, {40, 18}};
  Canvas.drawPosText(Text.data(), Text.size(), Positions, Paint);
  // Counts columns with ink, not pixels: the inner loop stops at the first hit. To is not
  // included.
  auto ColumnsInked = [&](int From, int To) {
    int Count = 0;
    for (int X = From; X < To; X++) {
      for (int Y = 0; Y < 24; Y++) {
        if (Alpha(Bitmap, X, Y) > 0) {
          Count++;
          break;
        }
      }
    }
    return Count;
  };
  SCOPED_TRACE(Picture(Bitmap));
  EXPECT_GT(ColumnsInked(2, 19), 8);
  EXPECT_EQ(ColumnsInked(20, 39), 0);  // Nothing between the two glyphs.
  EXPECT_GT(ColumnsInked(40, 57), 8);
}

TEST(SkCanvas, GlowingTextSpreadsBeyondItsInk) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  SkBitmap Plain = MakeBitmap(30, 30), Glow = MakeBitmap(30, 30);
  SkPaint Paint;
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(20);
  SkCanvas(Plain).drawText("I", 1, 10, 22, Paint);
  // The solid style keeps the original ink at full strength and adds the blur around it, which
  // both checks in the loop and after it rely on.
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(3, SkMaskFilter::kSolid_BlurStyle);
  Paint.setMaskFilter(Blur)->unref();
  SkCanvas(Glow).drawText("I", 1, 10, 22, Paint);
  int PlainInk = 0, GlowInk = 0;
  for (int Y = 0; Y < 30; Y++) {
    for (int X = 0; X < 30; X++) {
      PlainInk += Alpha(Plain, X, Y) > 0;
      GlowInk += Alpha(Glow, X, Y) > 0;
      // Partly covered edge pixels may change under the blur, so just the fully opaque ones are
      // compared.
      if (Alpha(Plain, X, Y) == 255) {
        ASSERT_EQ(Alpha(Glow, X, Y), 255u);  // Solid inside.
      }
    }
  }
  EXPECT_GT(GlowInk, PlainInk * 2) << Picture(Glow);
}

TEST(SkGlyphCache, CachesAreReusedAndPurged) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  // A zero size or a missing typeface yields no cache, so callers must be ready for null.
  EXPECT_EQ(SkGlyphCache::DetachCache(Face, 0), nullptr);
  EXPECT_EQ(SkGlyphCache::DetachCache(nullptr, 12), nullptr);
  SkGlyphCache *A = SkGlyphCache::DetachCache(Face, 12);
  ASSERT_NE(A, nullptr);
  SkGlyphCache *B = SkGlyphCache::DetachCache(Face, 12);  // A is in use: a second cache.
  ASSERT_NE(B, nullptr);
  EXPECT_NE(A, B);
  size_t Before = SkGlyphCache::GetCacheUsed();
  // Loading 368 characters, and one outline after them, has to raise the memory count.
  for (SkUnichar Code = 32; Code < 400; Code++) (void)A->getUnicharMetrics(Code);
  (void)A->getGlyphPath(A->getUnicharMetrics('g'));
  EXPECT_GT(SkGlyphCache::GetCacheUsed(), Before);
  // A code point without a glyph still gives a valid record, with glyph index 0, and not a null or
  // an error.
  const SkGlyph &Missing = A->getUnicharMetrics(0x10FFFD);
  EXPECT_EQ(Missing.fID, 0);
  SkGlyphCache::AttachCache(A);
  // The order of these two calls matters: B goes back last and is therefore the one found first.
  SkGlyphCache::AttachCache(B);
  EXPECT_EQ(SkGlyphCache::DetachCache(Face, 12), B);  // The most recent cache comes back first.
  SkGlyphCache::AttachCache(B);
  Face->unref();  // The caches keep the typeface until they are purged.
  EXPECT_GT(SkGlyphCache::GetCacheUsed(), 0u);
  // Lowering the limit to zero drops the caches. Both must be attached by now, since a cache in
  // use is outside the pool.
  SkGlyphCache::SetCacheUsed(0);
  EXPECT_EQ(SkGlyphCache::GetCacheUsed(), 0u);
}

TEST(SkPaint, TextWalkerDecodesEncodings) {
  // Valid pairs and sequences combine into one code: C3 A9 gives E9, and D83D DE00 gives 10000 +
  // F400 + 200 = 1F600, all in hex. In the broken UTF-8 case each of the four bytes yields its own
  // FFFD, so decoding moves on after an error and cannot stall.
  struct Case {
    SkPaint::TextEncoding Encoding;
    std::vector<uint8_t> Bytes;
    std::vector<SkUnichar> Codes;
  } Cases[] = {
      {SkPaint::kUTF8_TextEncoding, {'A', 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80}, {'A', 0xE9, 0x4E2D, 0x1F600}},
      {SkPaint::kUTF8_TextEncoding, {0xC0, 0x80, 0xE4, 0xB8}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // Overlong, cut short.
      {SkPaint::kUTF16_TextEncoding, {0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}, {'A', 0x1F600}},
      {SkPaint::kUTF16_TextEncoding, {0x00, 0xDC, 0x41}, {0xFFFD, 0xFFFD}},  // Lone low half, odd byte.
      {SkPaint::kGlyphID_TextEncoding, {0x34, 0x12}, {0x1234}},
  };
  for (const Case &C : Cases) {
    // The walker takes a byte count, which is how the odd last byte of a UTF-16 text can be
    // noticed.
    SkTextWalker Walker(C.Encoding, C.Bytes.data(), C.Bytes.size());
    std::vector<SkUnichar> Got;
    SkUnichar Code;
    while (Walker.next(&Code)) Got.push_back(Code);
    EXPECT_EQ(Got, C.Codes) << "encoding " << C.Encoding;
  }
}

}  // namespace

namespace {

// A typeface still held when the graphics layer shuts down loses its face but stays safe.
TEST(SkTypeface, OutlivesTheFontEngine) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  EXPECT_GT(Face->countGlyphs(), 1000);
  SkPaint Paint;
  Paint.setTypeface(Face);
  // Measuring before the shutdown proves that the zero width afterwards comes from Term() and not
  // from a font that never worked.
  EXPECT_GT(Paint.measureText("A", 1), 0);
  SkGraphics::Term();
  EXPECT_EQ(Face->countGlyphs(), 0);
  EXPECT_EQ(Paint.measureText("A", 1), 0);
  SkBitmap Bitmap = gfxtest::MakeBitmap(8, 8);
  SkCanvas(Bitmap).drawText("A", 1, 0, 7, Paint);
  EXPECT_EQ(gfxtest::Alpha(Bitmap, 3, 4), 0u);
  // The paint holds its own reference and drops it at the end of the scope, so the typeface is
  // finally freed after the shutdown.
  Face->unref();
}

}  // namespace

namespace {

// Joins a 1 x 1 rect for each pixel more than half covered. The first replaces the empty start
// value, right and bottom end one past the last ink, and a blank bitmap gives an empty rect.
SkIRect InkBounds(const SkBitmap &Bitmap) {
  SkIRect Bounds = SkIRect::MakeEmpty();
  for (int Y = 0; Y < Bitmap.height(); Y++) {
    for (int X = 0; X < Bitmap.width(); X++) {
      if (gfxtest::Alpha(Bitmap, X, Y) > 128) Bounds.join(SkIRect::MakeXYWH(X, Y, 1, 1));
    }
  }
  return Bounds;
}

// Untransformed anti-aliased text is painted from cached glyph images; other text is filled
// from the glyph outlines. Both put the same glyphs in the same place.
TEST(SkCanvas, GlyphImagesAndOutlinesAgree) {
  SkTypeface *Face = gfxtest::LoadTypeface(gfxtest::kDejaVuSans);
  ASSERT_NE(Face, nullptr);
  SkPaint Paint;
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(24);
  Paint.setAntiAlias(true);
  SkBitmap Images = gfxtest::MakeBitmap(80, 40), Outlines = gfxtest::MakeBitmap(80, 40);
  SkCanvas ImageCanvas(Images);
  ImageCanvas.translate(3, 2);
  ImageCanvas.drawText("Hg|W", 4, 2, 26, Paint);
  SkCanvas OutlineCanvas(Outlines);
  OutlineCanvas.translate(3, 2);
  // The scale moves the baseline at y = 26 by just 0.0026 px, far too little to change the bounds,
  // but it is enough to select the other drawing path.
  OutlineCanvas.scale(1.0f, 1.0001f);  // Any transform beyond a translation takes the outlines.
  OutlineCanvas.drawText("Hg|W", 4, 2, 26, Paint);
  SkIRect A = InkBounds(Images), B = InkBounds(Outlines);
  // Two blank bitmaps would also agree, so the bounds must first be shown to hold ink.
  EXPECT_FALSE(A.isEmpty());
  // The two paths may round glyph edges differently, so one pixel of difference is allowed on each
  // side.
  EXPECT_NEAR(A.fLeft, B.fLeft, 1);
  EXPECT_NEAR(A.fTop, B.fTop, 1);
  EXPECT_NEAR(A.fRight, B.fRight, 1);
  EXPECT_NEAR(A.fBottom, B.fBottom, 1) << gfxtest::Picture(Images) << gfxtest::Picture(Outlines);
}

}  // namespace

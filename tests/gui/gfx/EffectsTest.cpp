// Blur mask filters and colour-matrix filters, drawn into small bitmaps.
#include <gtest/gtest.h>

#include "gui/gfx/SkCanvas.h"
#include "host/core/HostPool.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

using gfxtest::Alpha;
using gfxtest::MakeBitmap;
using gfxtest::Picture;
using gfxtest::Pixel;

// The created filter starts with one reference and setMaskFilter takes another. Dropping the first
// leaves the paint as sole owner, so callers have nothing to release. SkSafeUnref accepts null, so
// a failed Create is reported once and gives a paint without a blur.
SkPaint BlurPaint(SkScalar Radius, SkMaskFilter::BlurStyle Style) {
  SkPaint Paint;
  Paint.setColor(SK_ColorBLACK);
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(Radius, Style);
  EXPECT_NE(Blur, nullptr);
  Paint.setMaskFilter(Blur);
  SkSafeUnref(Blur);
  return Paint;
}

TEST(SkBlurMaskFilter, SpreadsASinglePixelSymmetrically) {
  SkBitmap Bitmap = MakeBitmap(31, 31);
  SkCanvas Canvas(Bitmap);
  // Pixel 15 is the exact centre of 31, so column X mirrors to 30 - X and row Y to 30 - Y.
  Canvas.drawRect(SkRect::MakeLTRB(15, 15, 16, 16), BlurPaint(3, SkMaskFilter::kNormal_BlurStyle));
  unsigned Peak = Alpha(Bitmap, 15, 15);
  EXPECT_GT(Peak, 0u);
  EXPECT_LT(Peak, 255u);
  unsigned Total = 0;
  for (int Y = 0; Y < 31; Y++) {
    for (int X = 0; X < 31; X++) {
      unsigned A = Alpha(Bitmap, X, Y);
      Total += A;
      ASSERT_EQ(A, Alpha(Bitmap, 30 - X, Y)) << X << "," << Y << "\n" << Picture(Bitmap);
      ASSERT_EQ(A, Alpha(Bitmap, X, 30 - Y)) << X << "," << Y;
      // Swapping X and Y must change nothing either, so blurring along rows and along columns has
      // to behave alike.
      ASSERT_EQ(A, Alpha(Bitmap, Y, X)) << X << "," << Y;
      ASSERT_LE(A, Peak);
    }
  }
  // The coverage is spread, not lost or made: about one pixel's worth in all.
  EXPECT_NEAR(static_cast<int>(Total), 255, 40);
  // Coverage may not rise on the way out from the centre, checked from x = 16 to 22; equal
  // neighbours are allowed.
  for (int D = 1; D < 8; D++) EXPECT_LE(Alpha(Bitmap, 15 + D, 15), Alpha(Bitmap, 15 + D - 1, 15));
  EXPECT_GT(Alpha(Bitmap, 17, 15), 0u);
  // The blur's reach is bounded: nothing arrives 15 pixels away.
  EXPECT_EQ(Alpha(Bitmap, 0, 0), 0u);
}

TEST(SkBlurMaskFilter, StylesKeepOrDropTheInsideAndOutside) {
  struct Case {
    SkMaskFilter::BlurStyle Style;
    bool SolidInside;   // The shape's centre stays fully covered.
    bool EmptyInside;   // The shape's centre is uncovered.
    bool FuzzyOutside;  // Coverage reaches outside the shape.
  } Cases[] = {
      {SkMaskFilter::kNormal_BlurStyle, false, false, true},
      {SkMaskFilter::kSolid_BlurStyle, true, false, true},
      {SkMaskFilter::kOuter_BlurStyle, false, true, true},
      {SkMaskFilter::kInner_BlurStyle, false, false, false},
  };
  for (const Case &C : Cases) {
    SkBitmap Bitmap = MakeBitmap(30, 30);
    SkCanvas Canvas(Bitmap);
    Canvas.drawRect(SkRect::MakeLTRB(10, 10, 20, 20), BlurPaint(3, C.Style));
    // Edge is the first column inside the square, where a blur is weakened by the empty pixels
    // next to it. Outside is two columns to the left of it, within the blur's reach.
    unsigned Centre = Alpha(Bitmap, 15, 15), Edge = Alpha(Bitmap, 10, 15);
    unsigned Outside = Alpha(Bitmap, 8, 15);
    SCOPED_TRACE(testing::Message() << "style " << C.Style << "\n" << Picture(Bitmap));
    // Solid is told from normal at the edge, because the centre is nearly full in both.
    if (C.SolidInside) {
      EXPECT_EQ(Edge, 255u);
    }
    if (C.EmptyInside) {
      EXPECT_EQ(Centre, 0u);
    }
    if (!C.EmptyInside) {
      EXPECT_GT(Centre, 200u);
    }
    if (!C.SolidInside && !C.EmptyInside) {
      EXPECT_LT(Edge, 255u);
    }
    // Compares two truth values, so it fails for missing coverage outside as well as for unwanted
    // coverage.
    EXPECT_EQ(Outside > 0, C.FuzzyOutside);
    EXPECT_EQ(Alpha(Bitmap, 0, 0), 0u);
  }
}

TEST(SkBlurMaskFilter, FactoryRefusesNoRadiusAndUnknownStyles) {
  EXPECT_EQ(SkBlurMaskFilter::Create(0, SkMaskFilter::kNormal_BlurStyle), nullptr);
  EXPECT_EQ(SkBlurMaskFilter::Create(-2, SkMaskFilter::kNormal_BlurStyle), nullptr);
  // NaN compares false with everything, so a plain Radius <= 0 test would let it through.
  EXPECT_EQ(SkBlurMaskFilter::Create(__builtin_nanf(""), SkMaskFilter::kNormal_BlurStyle), nullptr);
  // The count is one past the last style.
  EXPECT_EQ(SkBlurMaskFilter::Create(2, SkMaskFilter::kBlurStyleCount), nullptr);
  EXPECT_EQ(SkBlurMaskFilter::Create(SkBlurMaskFilter::kMaxRadius + 1, SkMaskFilter::kNormal_BlurStyle), nullptr);
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(2, SkMaskFilter::kOuter_BlurStyle);
  ASSERT_NE(Blur, nullptr);
  SkMaskFilter::BlurRec Rec;
  EXPECT_TRUE(Blur->asABlur(&Rec));
  EXPECT_EQ(Rec.fStyle, SkMaskFilter::kOuter_BlurStyle);
  // The record reports the sigma derived from the radius, not the radius itself.
  EXPECT_FLOAT_EQ(Rec.fSigma, SkBlurMaskFilter::ConvertRadiusToSigma(2));
  Blur->unref();
}

TEST(SkBlurMaskFilter, BlurWithoutMemoryDrawsNothing) {
  SkBitmap Bitmap = MakeBitmap(20, 20);
  SkCanvas Canvas(Bitmap);
  // Bitmap, canvas and paint are made before a failure is armed, so the counted allocations are
  // those of drawRect.
  SkPaint Paint = BlurPaint(2, SkMaskFilter::kNormal_BlurStyle);
  host::HostPool::Instance().FailAllocation(1);  // The mask.
  Canvas.drawRect(SkRect::MakeLTRB(5, 5, 15, 15), Paint);
  host::HostPool::Instance().FailAllocation(2);  // The blur's scratch.
  Canvas.drawRect(SkRect::MakeLTRB(5, 5, 15, 15), Paint);
  // One check serves both draws: black coverage left by either would still show in the centre.
  EXPECT_EQ(Alpha(Bitmap, 10, 10), 0u);
}

// Red and blue change places; green and alpha stay.
const SkScalar kSwapRedBlue[20] = {0, 0, 1, 0, 0,  //
                                   0, 1, 0, 0, 0,  //
                                   1, 0, 0, 0, 0,  //
                                   0, 0, 0, 1, 0};

TEST(SkColorMatrixFilter, SwapsChannelsOfColoursAndBitmaps) {
  SkColorMatrixFilter *Filter = SkColorMatrixFilter::Create(kSwapRedBlue);
  ASSERT_NE(Filter, nullptr);
  // Red 0x10 and blue 0x30 change places; alpha 0xFF and green 0x20 stay.
  EXPECT_EQ(Filter->filterColor(0xFF102030), 0xFF302010u);

  SkBitmap Source = MakeBitmap(2, 1);
  *Source.getAddr32(0, 0) = 0xFFFF0000;  // Opaque red.
  *Source.getAddr32(1, 0) = 0x80800000;  // Half-transparent red, premultiplied.
  SkBitmap Bitmap = MakeBitmap(4, 2);
  SkCanvas Canvas(Bitmap);
  SkPaint Paint;
  Paint.setColorFilter(Filter);
  // The filter applies while the pixels are drawn. Half-transparent 0x80800000 keeps its alpha and
  // arrives as 0x80000080, still premultiplied.
  Canvas.drawBitmap(Source, 0, 0, &Paint);
  EXPECT_EQ(Pixel(Bitmap, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Bitmap, 1, 0), 0x80000080u);
  EXPECT_EQ(Pixel(Source, 0, 0), 0xFFFF0000u);  // The source is not changed.

  // The filter acts on a plain paint colour too: red 0, blue 0x80 becomes red 0x80, blue 0.
  Paint.setColor(0xFF00FF80);
  Canvas.drawRect(SkRect::MakeLTRB(2, 0, 4, 2), Paint);
  EXPECT_EQ(Pixel(Bitmap, 3, 1), 0xFF80FF00u);
  Filter->unref();
}

TEST(SkColorMatrixFilter, OffsetsAndClamping) {
  // Alpha halves; red gains 100 and clamps at 255.
  const SkScalar Matrix[20] = {1, 0, 0, 0, 100,  //
                               0, 1, 0, 0, 0,    //
                               0, 0, 1, 0, 0,    //
                               0, 0, 0, 0.5f, 0};
  SkColorMatrixFilter *Filter = SkColorMatrixFilter::Create(Matrix);
  ASSERT_NE(Filter, nullptr);
  // Red is 200 + 100 = 300, clamped to 255; alpha is 127.5, rounded up to 0x80.
  EXPECT_EQ(Filter->filterColor(0xFFC81020), 0x80FF1020u);
  SkPMColor Span[2] = {0xFF000000, 0};
  // Source and destination are the same array, so filtering in place has to work.
  Filter->filterSpan(Span, 2, Span);
  // Spans hold premultiplied pixels, but the matrix works on plain colour: opaque black becomes
  // alpha 0x80 with red 100 (0x64), and is then premultiplied.
  EXPECT_EQ(Span[0], SkPreMultiplyColor(0x80640000));
  EXPECT_EQ(Span[1], 0u);  // Transparent stays transparent (alpha 0 x 0.5).
  Filter->unref();
  // The remaining 19 entries are zero, so one infinite value is enough to be refused.
  const SkScalar Bad[20] = {__builtin_inff()};
  EXPECT_EQ(SkColorMatrixFilter::Create(Bad), nullptr);
  EXPECT_EQ(SkColorMatrixFilter::Create(nullptr), nullptr);
}

TEST(SkPaint, IsAValueThatSharesItsEffects) {
  SkPaint A;
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(2, SkMaskFilter::kNormal_BlurStyle);
  A.setMaskFilter(Blur);
  // One reference is the test's own, the other the paint's.
  EXPECT_EQ(Blur->getRefCnt(), 2);
  {
    // Copying a paint shares the filter and adds a reference, while the colour belongs to each
    // copy. The count falls back to 2 when the block ends and the copy is destroyed.
    SkPaint B = A;
    EXPECT_EQ(B, A);
    EXPECT_EQ(Blur->getRefCnt(), 3);
    B.setColor(SK_ColorRED);
    EXPECT_NE(B, A);
    EXPECT_EQ(A.getColor(), SK_ColorBLACK);
  }
  EXPECT_EQ(Blur->getRefCnt(), 2);
  // Reset restores the defaults, including text size 12, and gives up the paint's reference,
  // leaving the test's own.
  A.reset();
  EXPECT_EQ(A.getMaskFilter(), nullptr);
  EXPECT_EQ(A.getTextSize(), 12);
  EXPECT_EQ(Blur->getRefCnt(), 1);
  Blur->unref();
}

}  // namespace

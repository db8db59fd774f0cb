// Bitmaps and the canvas: pixels drawn into small bitmaps, checked one by one.
#include <gtest/gtest.h>

#include "gui/gfx/SkCanvas.h"
#include "host/core/HostPool.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

using gfxtest::Alpha;
using gfxtest::MakeBitmap;
using gfxtest::Picture;
using gfxtest::Pixel;

constexpr SkPMColor kRed = 0xFFFF0000;
constexpr SkPMColor kBlue = 0xFF0000FF;

SkPaint Solid(SkColor Color, bool AntiAlias = false) {
  SkPaint Paint;
  Paint.setColor(Color);
  Paint.setAntiAlias(AntiAlias);
  return Paint;
}

// Pixels inside Inside have the colour; all others are transparent.
void ExpectOnly(const SkBitmap &Bitmap, const SkIRect &Inside, SkPMColor Color) {
  for (int Y = 0; Y < Bitmap.height(); Y++) {
    for (int X = 0; X < Bitmap.width(); X++) {
      SkPMColor Want = Inside.contains(X, Y) ? Color : 0;
      ASSERT_EQ(Pixel(Bitmap, X, Y), Want) << "at " << X << "," << Y << "\n" << Picture(Bitmap);
    }
  }
}

TEST(SkBitmap, SetConfigRefusesBadSizes) {
  struct Case {
    int32_t Width, Height;
    size_t RowBytes;
    bool Accepted;
  } Cases[] = {
      {4, 3, 0, true},         {4, 3, 32, true},   {0, 0, 0, true},
      {-1, 3, 0, false},       {4, -1, 0, false},  {4, 3, 15, false},  // Row bytes below a row.
      {4, 3, 18, false},                                                 // Not a multiple of 4.
      {SkBitmap::kMaxDimension + 1, 1, 0, false}, {16384, 16384, 0, false},  // Too many bytes.
  };
  for (const Case &C : Cases) {
    SkBitmap Bitmap;
    EXPECT_EQ(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, C.Width, C.Height, C.RowBytes),
              C.Accepted)
        << C.Width << "x" << C.Height << " rows " << C.RowBytes;
    if (!C.Accepted) {
      EXPECT_EQ(Bitmap.config(), SkBitmap::kNo_Config);
      EXPECT_FALSE(Bitmap.allocPixels());
    }
  }
}

TEST(SkBitmap, EraseCopySubsetAndSharing) {
  SkBitmap Bitmap = MakeBitmap(4, 3);
  Bitmap.eraseColor(0x80FF0000);  // Half-transparent red is stored premultiplied.
  EXPECT_EQ(Pixel(Bitmap, 3, 2), 0x80800000u);
  EXPECT_EQ(Bitmap.getColor(3, 2), 0x80FF0000u);

  SkBitmap Deep;
  ASSERT_TRUE(Bitmap.copyTo(&Deep));
  SkBitmap Shared = Bitmap;  // Copies share pixels.
  EXPECT_EQ(Shared.getPixels(), Bitmap.getPixels());
  EXPECT_EQ(Bitmap.pixelRef()->getRefCnt(), 2);

  SkBitmap Sub;
  ASSERT_TRUE(Bitmap.extractSubset(&Sub, SkIRect::MakeLTRB(1, 1, 10, 10)));  // Cut to the bitmap.
  EXPECT_EQ(Sub.width(), 3);
  EXPECT_EQ(Sub.height(), 2);
  *Sub.getAddr32(0, 0) = kBlue;
  EXPECT_EQ(Pixel(Bitmap, 1, 1), kBlue);   // The subset writes into the parent's pixels.
  EXPECT_EQ(Pixel(Deep, 1, 1), 0x80800000u);  // The deep copy is apart.
  EXPECT_FALSE(Bitmap.extractSubset(&Sub, SkIRect::MakeLTRB(5, 5, 8, 8)));

  Bitmap.reset();
  EXPECT_EQ(Pixel(Sub, 0, 0), kBlue);  // The subset keeps the pixel store alive.
}

TEST(SkBitmap, CopyPixelsFromTakesWholeRowsThatFit) {
  SkBitmap Bitmap = MakeBitmap(2, 3);
  uint32_t Source[5] = {1, 2, 3, 4, 5};  // Two whole rows and half of the third.
  ASSERT_TRUE(Bitmap.copyPixelsFrom(Source, sizeof(Source)));
  EXPECT_EQ(Pixel(Bitmap, 1, 1), 4u);
  EXPECT_EQ(Pixel(Bitmap, 0, 2), 0u);
  EXPECT_FALSE(Bitmap.copyPixelsFrom(Source, 4));  // Less than one row.
}

#ifndef NDEBUG
TEST(SkBitmapDeathTest, GetAddr32AssertsItsBounds) {
  SkBitmap Bitmap = MakeBitmap(4, 3);
  EXPECT_DEATH((void)Bitmap.getAddr32(4, 0), "");
  EXPECT_DEATH((void)Bitmap.getAddr32(0, -1), "");
}
#endif

TEST(SkCanvas, ClipLimitsDrawingAndRestoreBringsItBack) {
  SkBitmap Bitmap = MakeBitmap(10, 10);
  SkCanvas Canvas(Bitmap);
  EXPECT_EQ(Canvas.save(), 1);
  EXPECT_TRUE(Canvas.clipRect(SkRect::MakeLTRB(2, 3, 7, 8)));
  EXPECT_TRUE(Canvas.clipRect(SkRect::MakeLTRB(0, 0, 6, 9)));  // Intersects with the first.
  Canvas.drawPaint(Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(2, 3, 6, 8), kRed);

  SkIRect Bounds;
  EXPECT_TRUE(Canvas.getClipDeviceBounds(&Bounds));
  EXPECT_EQ(Bounds, SkIRect::MakeLTRB(2, 3, 6, 8));
  EXPECT_TRUE(Canvas.quickReject(SkRect::MakeLTRB(7, 0, 9, 2)));
  EXPECT_FALSE(Canvas.clipRect(SkRect::MakeLTRB(8, 8, 9, 9)));  // Disjoint: empty.
  Canvas.drawPaint(Solid(SK_ColorBLUE));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(2, 3, 6, 8), kRed);

  Canvas.restore();
  EXPECT_EQ(Canvas.getSaveCount(), 1);
  Canvas.drawRect(SkRect::MakeLTRB(0, 0, 10, 10), Solid(SK_ColorBLUE));
  ExpectOnly(Bitmap, SkIRect::MakeWH(10, 10), kBlue);
}

TEST(SkCanvas, ClipFollowsTheMatrixAndReplaceResetsIt) {
  SkBitmap Bitmap = MakeBitmap(10, 10);
  SkCanvas Canvas(Bitmap);
  Canvas.scale(2, 2);
  Canvas.translate(1, 0);
  EXPECT_TRUE(Canvas.clipRect(SkRect::MakeLTRB(0, 1, 2, 3)));  // Device (2, 2) - (6, 6).
  Canvas.drawPaint(Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(2, 2, 6, 6), kRed);

  Bitmap.eraseColor(0);
  Canvas.resetMatrix();
  EXPECT_TRUE(Canvas.clipRect(SkRect::MakeLTRB(7, 7, 9, 9), SkRegion::kReplace_Op));
  Canvas.drawPaint(Solid(SK_ColorBLUE));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(7, 7, 9, 9), kBlue);
}

TEST(SkCanvas, RotationAboutAPointKeepsThePointInPlace) {
  SkBitmap Bitmap = MakeBitmap(20, 20);
  SkCanvas Canvas(Bitmap);
  {
    SkAutoCanvasRestore Guard(&Canvas, true);
    // A quarter turn clockwise about (10, 10) maps (x, y) to (20 - y, x).
    Canvas.rotate(90, 10, 10);
    Canvas.drawRect(SkRect::MakeLTRB(12, 2, 18, 8), Solid(SK_ColorRED));
    EXPECT_EQ(Canvas.getSaveCount(), 2);
  }
  EXPECT_EQ(Canvas.getSaveCount(), 1);
  EXPECT_TRUE(Canvas.getTotalMatrix().isIdentity());
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(12, 12, 18, 18), kRed);

  // A half turn about a pixel's centre leaves that pixel where it is.
  Bitmap.eraseColor(0);
  Canvas.rotate(180, 3.5f, 4.5f);
  Canvas.drawRect(SkRect::MakeLTRB(3, 4, 4, 5), Solid(SK_ColorBLUE));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(3, 4, 4, 5), kBlue);
}

TEST(SkCanvas, SaveCountsAndRestoreToCount) {
  SkBitmap Bitmap = MakeBitmap(4, 4);
  SkCanvas Canvas(Bitmap);
  Canvas.restore();  // Nothing saved: no effect.
  EXPECT_EQ(Canvas.getSaveCount(), 1);
  for (int Depth = 1; Depth <= 20; Depth++) {
    EXPECT_EQ(Canvas.save(), Depth);
    Canvas.translate(1, 0);
  }
  Canvas.restoreToCount(5);
  EXPECT_EQ(Canvas.getSaveCount(), 5);
  EXPECT_EQ(Canvas.getTotalMatrix().getTranslateX(), 4);
  Canvas.restoreToCount(0);
  EXPECT_EQ(Canvas.getSaveCount(), 1);
  EXPECT_TRUE(Canvas.getTotalMatrix().isIdentity());
}

TEST(SkCanvas, SaveWithoutMemoryStaysBalanced) {
  SkBitmap Bitmap = MakeBitmap(4, 4);
  SkCanvas Canvas(Bitmap);
  for (int Depth = 0; Depth < 16; Depth++) Canvas.save();  // Ordinary nesting needs no memory.
  host::HostPool::Instance().FailAllocation(1);  // The deeper save stack cannot be made.
  EXPECT_EQ(Canvas.save(), 17);
  EXPECT_EQ(Canvas.save(), 18);
  EXPECT_EQ(Canvas.getSaveCount(), 19);
  Canvas.restore();
  Canvas.restore();
  EXPECT_EQ(Canvas.getSaveCount(), 17);
  EXPECT_EQ(Canvas.save(), 17);  // Memory is back: saves are kept again.
  Canvas.translate(2, 2);
  Canvas.restore();
  EXPECT_TRUE(Canvas.getTotalMatrix().isIdentity());
  Canvas.restoreToCount(1);
}

// The rasterizer samples coverage on a grid, so mirror images may differ by a few levels.
TEST(SkCanvas, RoundRectCutsItsCornersSymmetrically) {
  SkBitmap Bitmap = MakeBitmap(20, 20);
  SkCanvas Canvas(Bitmap);
  Canvas.drawRoundRect(SkRect::MakeWH(20, 20), 6, 6, Solid(SK_ColorBLACK, true));
  EXPECT_EQ(Alpha(Bitmap, 0, 0), 0u) << Picture(Bitmap);
  EXPECT_LT(Alpha(Bitmap, 1, 1), 128u);
  EXPECT_EQ(Alpha(Bitmap, 10, 10), 255u);
  EXPECT_EQ(Alpha(Bitmap, 0, 10), 255u);  // Straight edges are full.
  EXPECT_EQ(Alpha(Bitmap, 10, 0), 255u);
  for (int Y = 0; Y < 20; Y++) {
    for (int X = 0; X < 20; X++) {
      ASSERT_NEAR(Alpha(Bitmap, X, Y), Alpha(Bitmap, 19 - X, Y), 3) << X << "," << Y;
      ASSERT_NEAR(Alpha(Bitmap, X, Y), Alpha(Bitmap, X, 19 - Y), 3) << X << "," << Y;
    }
  }
  // Radii larger than half the rectangle are cut to it: an oval.
  Bitmap.eraseColor(0);
  Canvas.drawRoundRect(SkRect::MakeWH(20, 20), 50, 50, Solid(SK_ColorBLACK, true));
  EXPECT_EQ(Alpha(Bitmap, 1, 1), 0u);
  EXPECT_EQ(Alpha(Bitmap, 10, 10), 255u);
}

TEST(SkCanvas, RadialGradientRunsFromCentreColourToEdgeColour) {
  SkBitmap Bitmap = MakeBitmap(21, 21);
  SkCanvas Canvas(Bitmap);
  SkColor Colors[2] = {SK_ColorRED, SK_ColorBLUE};
  SkShader *Shader = SkGradientShader::CreateRadial(SkPoint::Make(10.5f, 10.5f), 10, Colors,
                                                    nullptr, 2, SkShader::kClamp_TileMode);
  ASSERT_NE(Shader, nullptr);
  SkPaint Paint;
  Paint.setShader(Shader)->unref();
  Canvas.drawPaint(Paint);
  SkColor Centre = Bitmap.getColor(10, 10);
  EXPECT_GE(SkColorGetR(Centre), 240u);
  EXPECT_LE(SkColorGetB(Centre), 15u);
  EXPECT_EQ(Pixel(Bitmap, 0, 0), kBlue);  // Beyond the radius the end colour holds.
  EXPECT_EQ(Pixel(Bitmap, 20, 20), kBlue);
  SkColor Half = Bitmap.getColor(15, 10);  // About half way out.
  EXPECT_NEAR(static_cast<int>(SkColorGetR(Half)), 128, 30);
  EXPECT_NEAR(static_cast<int>(SkColorGetB(Half)), 128, 30);
}

TEST(SkCanvas, GradientFactoryRefusesBadArguments) {
  SkColor Colors[3] = {SK_ColorRED, SK_ColorGREEN, SK_ColorBLUE};
  SkScalar Backwards[3] = {0, 0.8f, 0.5f};
  SkScalar Outside[3] = {0, 0.5f, 1.5f};
  SkPoint C = SkPoint::Make(5, 5);
  EXPECT_EQ(SkGradientShader::CreateRadial(C, 5, Colors, nullptr, 1, SkShader::kClamp_TileMode), nullptr);
  EXPECT_EQ(SkGradientShader::CreateRadial(C, 0, Colors, nullptr, 2, SkShader::kClamp_TileMode), nullptr);
  EXPECT_EQ(SkGradientShader::CreateRadial(C, 5, Colors, Backwards, 3, SkShader::kClamp_TileMode), nullptr);
  EXPECT_EQ(SkGradientShader::CreateRadial(C, 5, Colors, Outside, 3, SkShader::kClamp_TileMode), nullptr);
  EXPECT_EQ(SkGradientShader::CreateRadial(C, 5, nullptr, nullptr, 2, SkShader::kClamp_TileMode), nullptr);
}

TEST(SkCanvas, LinesAndStrokes) {
  SkBitmap Bitmap = MakeBitmap(10, 10);
  SkCanvas Canvas(Bitmap);
  // A hairline lights the row of its coordinate, even with a fill-style paint.
  Canvas.drawLine(0, 4, 10, 4, Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(0, 4, 10, 5), kRed);
  // A vertical one at the last column, as a separator draws it.
  Bitmap.eraseColor(0);
  Canvas.drawLine(9, 0, 9, 10, Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(9, 0, 10, 10), kRed);
  // A coordinate halfway between two rows rounds up.
  Bitmap.eraseColor(0);
  Canvas.drawLine(0, 2.5f, 10, 2.5f, Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(0, 3, 10, 4), kRed);

  // Scaling does not widen a hairline.
  Bitmap.eraseColor(0);
  Canvas.scale(4, 4);
  Canvas.drawLine(0, 1, 2.5f, 1, Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(0, 4, 10, 5), kRed);
  Canvas.resetMatrix();

  // Anti-aliased, a hairline on a row's centre fills that row.
  Bitmap.eraseColor(0);
  Canvas.drawLine(0, 6.5f, 10, 6.5f, Solid(SK_ColorRED, true));
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(0, 6, 10, 7), kRed);

  // A stroked rectangle of width 2 on whole pixels: a two-pixel frame.
  Bitmap.eraseColor(0);
  SkPaint Stroke = Solid(SK_ColorBLUE);
  Stroke.setStyle(SkPaint::kStroke_Style);
  Stroke.setStrokeWidth(2);
  Canvas.drawRect(SkRect::MakeLTRB(2, 2, 8, 8), Stroke);
  EXPECT_EQ(Pixel(Bitmap, 1, 1), kBlue) << Picture(Bitmap);
  EXPECT_EQ(Pixel(Bitmap, 2, 5), kBlue);
  EXPECT_EQ(Pixel(Bitmap, 3, 3), 0u);
  EXPECT_EQ(Pixel(Bitmap, 0, 0), 0u);
  EXPECT_EQ(Pixel(Bitmap, 8, 8), kBlue);
  EXPECT_EQ(Pixel(Bitmap, 9, 9), 0u);
}

TEST(SkCanvas, PathsFillByTheirFillRule) {
  SkBitmap Bitmap = MakeBitmap(10, 10);
  SkCanvas Canvas(Bitmap);
  SkPath Path;
  Path.addRect(SkRect::MakeLTRB(1, 1, 9, 9));
  Path.addRect(SkRect::MakeLTRB(3, 3, 7, 7));  // Same direction: winding fills the inside too.
  Canvas.drawPath(Path, Solid(SK_ColorRED));
  EXPECT_EQ(Pixel(Bitmap, 5, 5), kRed);
  Bitmap.eraseColor(0);
  Path.setFillType(SkPath::kEvenOdd_FillType);
  Canvas.drawPath(Path, Solid(SK_ColorRED));
  EXPECT_EQ(Pixel(Bitmap, 5, 5), 0u) << Picture(Bitmap);
  EXPECT_EQ(Pixel(Bitmap, 2, 2), kRed);

  // A triangle: a segment after close starts again at the contour's first point.
  SkPath Triangle;
  Triangle.moveTo(0, 0);
  Triangle.lineTo(10, 0);
  Triangle.lineTo(0, 10);
  Triangle.close();
  EXPECT_EQ(Triangle.getBounds(), SkRect::MakeWH(10, 10));
  Bitmap.eraseColor(0);
  Canvas.drawPath(Triangle, Solid(SK_ColorBLUE));
  EXPECT_EQ(Pixel(Bitmap, 1, 1), kBlue);
  EXPECT_EQ(Pixel(Bitmap, 8, 8), 0u);
}

TEST(SkCanvas, PathWithoutMemoryDrawsNothing) {
  SkBitmap Bitmap = MakeBitmap(4, 4);
  SkCanvas Canvas(Bitmap);
  SkPath Path;
  host::HostPool::Instance().FailAllocation(1);
  Path.addRect(SkRect::MakeWH(4, 4));
  EXPECT_TRUE(Path.allocFailed());
  Canvas.drawPath(Path, Solid(SK_ColorRED));
  ExpectOnly(Bitmap, SkIRect::MakeEmpty(), 0);
}

// A 2 x 2 source: red, green / blue, white.
SkBitmap FourColours() {
  SkBitmap Source = MakeBitmap(2, 2);
  *Source.getAddr32(0, 0) = 0xFFFF0000;
  *Source.getAddr32(1, 0) = 0xFF00FF00;
  *Source.getAddr32(0, 1) = 0xFF0000FF;
  *Source.getAddr32(1, 1) = 0xFFFFFFFF;
  return Source;
}

TEST(SkCanvas, DrawBitmapRectScalesWithNearestOrFilteredSampling) {
  SkBitmap Source = FourColours();
  SkBitmap Bitmap = MakeBitmap(8, 8);
  SkCanvas Canvas(Bitmap);
  Canvas.drawBitmapRect(Source, nullptr, SkRect::MakeWH(8, 8));
  EXPECT_EQ(Pixel(Bitmap, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(Pixel(Bitmap, 4, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Bitmap, 3, 4), 0xFF0000FFu);
  EXPECT_EQ(Pixel(Bitmap, 7, 7), 0xFFFFFFFFu);

  SkPaint Filter;
  Filter.setFilterBitmap(true);
  Canvas.drawBitmapRect(Source, nullptr, SkRect::MakeWH(8, 8), &Filter);
  SkColor Mixed = Bitmap.getColor(3, 3);  // Near the middle: a blend of all four.
  EXPECT_GT(SkColorGetG(Mixed), 0u);
  EXPECT_GT(SkColorGetB(Mixed), 0u);
  EXPECT_LT(SkColorGetR(Mixed), 255u);
  EXPECT_EQ(Pixel(Bitmap, 0, 0), 0xFFFF0000u);  // Edges do not fade: the image is padded.
  EXPECT_EQ(Alpha(Bitmap, 7, 0), 255u);
}

TEST(SkCanvas, DrawBitmapRectCutsTheSourceAndShrinksTheDestination) {
  SkBitmap Source = FourColours();
  SkBitmap Bitmap = MakeBitmap(8, 4);
  SkCanvas Canvas(Bitmap);
  SkIRect Column = SkIRect::MakeLTRB(1, 0, 2, 2);
  Canvas.drawBitmapRect(Source, &Column, SkRect::MakeWH(2, 4));
  EXPECT_EQ(Pixel(Bitmap, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Bitmap, 1, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(Bitmap, 2, 0), 0u);

  // Half of this source lies left of the bitmap: only the right half of Dst is drawn.
  Bitmap.eraseColor(0);
  SkIRect Wide = SkIRect::MakeLTRB(-2, 0, 2, 2);
  Canvas.drawBitmapRect(Source, &Wide, SkRect::MakeWH(8, 4));
  EXPECT_EQ(Pixel(Bitmap, 3, 0), 0u) << Picture(Bitmap);
  EXPECT_EQ(Pixel(Bitmap, 4, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(Bitmap, 7, 3), 0xFFFFFFFFu);
}

TEST(SkCanvas, DrawBitmapBlendsWithThePaintAlpha) {
  SkBitmap Source = MakeBitmap(2, 2, SK_ColorWHITE);
  SkBitmap Bitmap = MakeBitmap(4, 4);
  SkCanvas Canvas(Bitmap);
  SkPaint Half;
  Half.setAlpha(128);
  Canvas.drawBitmap(Source, 1, 1, &Half);
  EXPECT_EQ(Pixel(Bitmap, 0, 0), 0u);
  EXPECT_NEAR(static_cast<int>(Alpha(Bitmap, 1, 1)), 128, 1);
  EXPECT_NEAR(static_cast<int>(Alpha(Bitmap, 2, 2)), 128, 1);
  EXPECT_EQ(Pixel(Bitmap, 3, 3), 0u);
}

// A matrix that cannot draw, or coordinates that are not numbers, draw nothing and leave the
// canvas working.
TEST(SkCanvas, DegenerateMatricesAndCoordinatesDrawNothing) {
  SkBitmap Bitmap = MakeBitmap(6, 6);
  SkCanvas Canvas(Bitmap);
  const SkScalar NaN = __builtin_nanf("");
  Canvas.save();
  Canvas.scale(0, 0);
  Canvas.drawPaint(Solid(SK_ColorRED));
  Canvas.drawRect(SkRect::MakeWH(6, 6), Solid(SK_ColorRED));
  EXPECT_FALSE(Canvas.clipRect(SkRect::MakeWH(6, 6)));
  Canvas.restore();
  Canvas.save();
  Canvas.translate(NaN, 0);
  Canvas.drawRect(SkRect::MakeWH(6, 6), Solid(SK_ColorRED));
  Canvas.restore();
  Canvas.drawRect(SkRect::MakeLTRB(0, 0, NaN, 6), Solid(SK_ColorRED));
  Canvas.drawLine(0, 0, __builtin_inff(), 3, Solid(SK_ColorRED));
  Canvas.drawBitmap(MakeBitmap(2, 2, SK_ColorRED), NaN, 0);
  SkPath Path;
  Path.moveTo(0, 0);
  Path.lineTo(NaN, 5);
  Path.lineTo(5, 5);
  Canvas.drawPath(Path, Solid(SK_ColorRED));
  Canvas.save();
  EXPECT_FALSE(Canvas.clipRect(SkRect::MakeLTRB(0, 0, NaN, 1)));
  Canvas.drawPaint(Solid(SK_ColorRED));
  Canvas.restore();
  ExpectOnly(Bitmap, SkIRect::MakeEmpty(), 0);
  Canvas.drawRect(SkRect::MakeLTRB(1, 1, 3, 3), Solid(SK_ColorBLUE));  // Still drawing.
  ExpectOnly(Bitmap, SkIRect::MakeLTRB(1, 1, 3, 3), kBlue);
}

TEST(SkCanvas, CanvasWithoutDeviceDrawsNothing) {
  SkCanvas Canvas;
  Canvas.drawPaint(Solid(SK_ColorRED));  // Must not crash.
  EXPECT_FALSE(Canvas.getClipDeviceBounds(nullptr));
  SkBitmap Empty;
  EXPECT_FALSE(Canvas.setBitmapDevice(Empty));
  SkBitmap Bitmap = MakeBitmap(3, 3);
  EXPECT_TRUE(Canvas.setBitmapDevice(Bitmap));
  Canvas.drawColor(SK_ColorBLUE);
  ExpectOnly(Bitmap, SkIRect::MakeWH(3, 3), kBlue);
}

}  // namespace

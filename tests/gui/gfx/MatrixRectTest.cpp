// Matrix and rectangle maths.
#include <gtest/gtest.h>

#include "gui/gfx/SkMatrix.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

// Rotated edges come from float sines and cosines, so each edge may be off by up to 1e-4.
void ExpectRectNear(const SkRect &A, const SkRect &B) {
  EXPECT_NEAR(A.fLeft, B.fLeft, 1e-4);
  EXPECT_NEAR(A.fTop, B.fTop, 1e-4);
  EXPECT_NEAR(A.fRight, B.fRight, 1e-4);
  EXPECT_NEAR(A.fBottom, B.fBottom, 1e-4);
}

TEST(SkMatrix, MapRectThroughRotationsGivesTheBoundingBox) {
  SkMatrix M;
  // A quarter turn about (10, 10) maps (x, y) to (20 - y, x), so y from 2 to 8 becomes x from 18
  // down to 12, and the edges must be sorted again.
  M.setRotate(90, 10, 10);
  SkRect R;
  EXPECT_TRUE(M.mapRect(&R, SkRect::MakeLTRB(12, 2, 18, 8)));  // A quarter turn keeps rectangles.
  ExpectRectNear(R, SkRect::MakeLTRB(12, 12, 18, 18));
  M.setRotate(45, 0, 0);
  // False says the result is no longer the exact shape, yet R is still written. The corners go to
  // (0, 0), (D, D), (0, 2D) and (-D, D), with D about 1.414, and R bounds them.
  EXPECT_FALSE(M.mapRect(&R, SkRect::MakeLTRB(0, 0, 2, 2)));
  SkScalar D = 2 * 0.70710678f;
  ExpectRectNear(R, SkRect::MakeLTRB(-D, 0, D, 2 * D));
}

TEST(SkMatrix, ConcatOrderAndInversion) {
  SkMatrix Translate = SkMatrix::MakeTrans(10, 0);
  SkMatrix Scale = SkMatrix::MakeScale(2, 3);
  SkMatrix TS;
  TS.setConcat(Translate, Scale);  // Scale first, then translate.
  SkPoint P;
  TS.mapXY(1, 1, &P);
  // (1, 1) is scaled to (2, 3) and then moved to (12, 3).
  EXPECT_EQ(P, SkPoint::Make(12, 3));
  SkMatrix ST = Translate;
  ST.postConcat(Scale);  // Translate first, then scale.
  ST.mapXY(1, 1, &P);
  // (1, 1) is moved to (11, 1) and then scaled to (22, 3).
  EXPECT_EQ(P, SkPoint::Make(22, 3));
  SkMatrix Pre = Translate;
  Pre.preConcat(Scale);
  EXPECT_EQ(Pre, TS);

  SkMatrix Any;
  Any.setRotate(30, 4, 5);
  Any.postScale(2, 0.5f);
  Any.postTranslate(-3, 7);
  SkMatrix Inverse;
  ASSERT_TRUE(Any.invert(&Inverse));
  SkMatrix Both;
  Both.setConcat(Inverse, Any);
  // Applying Any and then its inverse must give the identity, up to rounding in the six affine
  // entries.
  for (int Index = 0; Index < 6; Index++) {
    EXPECT_NEAR(Both[Index], SkMatrix::I()[Index], 1e-5) << Index;
  }
  // A zero x scale squeezes the plane onto a line, so no inverse exists. The output must keep its
  // old value.
  SkMatrix Flat = SkMatrix::MakeScale(0, 1);
  SkMatrix Untouched = SkMatrix::MakeTrans(1, 2);
  EXPECT_FALSE(Flat.invert(&Untouched));
  EXPECT_EQ(Untouched, SkMatrix::MakeTrans(1, 2));
}

// Exact comparison is intended: a plain float cosine of 270 degrees leaves a tiny remainder
// instead of 0.
TEST(SkMatrix, QuarterTurnsAreExact) {
  SkMatrix M;
  M.setRotate(270);
  EXPECT_EQ(M[SkMatrix::kMScaleX], 0);
  EXPECT_EQ(M[SkMatrix::kMSkewX], 1);
  EXPECT_EQ(M[SkMatrix::kMSkewY], -1);
  M.setRotate(-90);
  SkPoint P;
  M.mapXY(1, 0, &P);
  EXPECT_EQ(P, SkPoint::Make(0, -1));
}

TEST(SkRect, JoinIntersectAndContains) {
  struct Case {
    SkRect A, B;
    bool Intersects;
    SkRect Joined;
  } Cases[] = {
      {{0, 0, 4, 4}, {2, 2, 6, 6}, true, {0, 0, 6, 6}},
      {{0, 0, 4, 4}, {4, 0, 8, 4}, false, {0, 0, 8, 4}},  // Touching edges do not overlap.
      {{0, 0, 4, 4}, {0, 0, 0, 0}, false, {0, 0, 4, 4}},  // Joining an empty rect changes nothing.
      {{0, 0, 0, 0}, {1, 1, 2, 2}, false, {1, 1, 2, 2}},  // An empty rect becomes the other.
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(SkRect::Intersects(C.A, C.B), C.Intersects);
    SkRect J = C.A;
    J.join(C.B);
    EXPECT_EQ(J, C.Joined);
    // A successful intersect() overwrites its object, so it works on a copy and C.A stays
    // available for comparison.
    SkRect I = C.A;
    EXPECT_EQ(I.intersect(C.B), C.Intersects);
    if (!C.Intersects) {
      EXPECT_EQ(I, C.A);  // A failed intersection leaves the rect.
    }
  }
  SkRect Overlap = SkRect::MakeLTRB(0, 0, 4, 4);
  ASSERT_TRUE(Overlap.intersect(SkRect::MakeLTRB(2, 1, 9, 3)));
  EXPECT_EQ(Overlap, SkRect::MakeLTRB(2, 1, 4, 3));
  SkRect Outer = SkRect::MakeLTRB(0, 0, 10, 10);
  EXPECT_TRUE(Outer.contains(SkRect::MakeLTRB(0, 0, 10, 10)));
  EXPECT_FALSE(Outer.contains(SkRect::MakeLTRB(5, 5, 11, 6)));
  EXPECT_FALSE(Outer.contains(SkRect::MakeEmpty()));
  // The left and top edges belong to the rect, the right and bottom ones do not: x = 9.5 is
  // inside, x = 10 is outside.
  EXPECT_TRUE(Outer.contains(9.5f, 0));
  EXPECT_FALSE(Outer.contains(10, 5));
  SkIRect Rounded;
  // Left and top round down, right and bottom round up: -0.5 gives -1 and 3.2 gives 4, while the
  // whole number 4 stays.
  SkRect::MakeLTRB(0.5f, -0.5f, 3.2f, 4).roundOut(&Rounded);
  EXPECT_EQ(Rounded, SkIRect::MakeLTRB(0, -1, 4, 4));
}

TEST(SkIRect, JoinIntersectAndContains) {
  // Position and size give the edges 1, 1, 5, 5, on which the results below rest.
  SkIRect A = SkIRect::MakeXYWH(1, 1, 4, 4);
  EXPECT_TRUE(SkIRect::Intersects(A, SkIRect::MakeLTRB(4, 4, 6, 6)));
  EXPECT_FALSE(SkIRect::Intersects(A, SkIRect::MakeLTRB(5, 1, 6, 6)));
  SkIRect B = A;
  EXPECT_TRUE(B.intersect(SkIRect::MakeLTRB(3, 0, 9, 2)));
  EXPECT_EQ(B, SkIRect::MakeLTRB(3, 1, 5, 2));
  // The two rects do not touch. The join is the smallest rect around both, so it also covers the
  // gap between y = 2 and y = 7.
  B.join(SkIRect::MakeLTRB(-1, 7, 0, 8));
  EXPECT_EQ(B, SkIRect::MakeLTRB(-1, 1, 5, 8));
  EXPECT_TRUE(A.contains(4, 4));
  EXPECT_FALSE(A.contains(5, 4));
  EXPECT_TRUE(A.contains(SkIRect::MakeLTRB(2, 2, 5, 5)));
}

}  // namespace

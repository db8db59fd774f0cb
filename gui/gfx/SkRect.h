// Points and rectangles in scalar (SkRect) and integer (SkIRect) coordinates. A rectangle is
// half-open: it holds left <= x < right and top <= y < bottom; it is empty when either side is
// not positive.
#pragma once

#include "gui/gfx/SkTypes.h"

// Holds the plain value types for positions and areas. Factories and setters store the edges as
// given, so a rectangle may be inverted, and it then counts as empty. Overlap takes the larger of
// the near edges and the smaller of the far ones, while union does the reverse and first sets
// empty rectangles aside. Make converts integer rectangles to scalar ones, and round and roundOut
// go back the other way.
struct SkPoint {
  SkScalar fX;
  SkScalar fY;

  static constexpr SkPoint Make(SkScalar X, SkScalar Y) { return {X, Y}; }
  void set(SkScalar X, SkScalar Y) {
    fX = X;
    fY = Y;
  }
  bool operator==(const SkPoint &Other) const { return fX == Other.fX && fY == Other.fY; }
  bool operator!=(const SkPoint &Other) const { return !(*this == Other); }
};

// The integer rectangle. The brace lists in the factories and in set() rely on the field order
// left, top, right, bottom.
struct SkIRect {
  int32_t fLeft;
  int32_t fTop;
  int32_t fRight;
  int32_t fBottom;

  static constexpr SkIRect MakeEmpty() { return {0, 0, 0, 0}; }
  static constexpr SkIRect MakeWH(int32_t W, int32_t H) { return {0, 0, W, H}; }
  static constexpr SkIRect MakeLTRB(int32_t L, int32_t T, int32_t R, int32_t B) {
    return {L, T, R, B};
  }
  // Takes a size and stores far edges: 5, 5, 10, 20 becomes 5, 5, 15, 25.
  static constexpr SkIRect MakeXYWH(int32_t X, int32_t Y, int32_t W, int32_t H) {
    return {X, Y, X + W, Y + H};
  }

  int32_t width() const { return fRight - fLeft; }
  int32_t height() const { return fBottom - fTop; }
  bool isEmpty() const { return fLeft >= fRight || fTop >= fBottom; }
  void setEmpty() { *this = MakeEmpty(); }
  void set(int32_t L, int32_t T, int32_t R, int32_t B) { *this = {L, T, R, B}; }
  void offset(int32_t Dx, int32_t Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight += Dx;
    fBottom += Dy;
  }
  // The far edges are outside: 0..10 holds 0 and 9 but not 10. An empty rectangle holds no point.
  bool contains(int32_t X, int32_t Y) const {
    return X >= fLeft && X < fRight && Y >= fTop && Y < fBottom;
  }
  // True when R is non-empty and lies inside this non-empty rectangle.
  bool contains(const SkIRect &R) const {
    // Far edges may be equal, since both rectangles leave theirs out; a non-empty rectangle
    // therefore contains itself.
    return !R.isEmpty() && !isEmpty() && fLeft <= R.fLeft && fTop <= R.fTop &&
           fRight >= R.fRight && fBottom >= R.fBottom;
  }
  // Sets this to its overlap with R and answers true; answers false and leaves this unchanged
  // when they do not overlap.
  bool intersect(const SkIRect &R) {
    // The result is built in locals so that a miss leaves the fields untouched. An empty input
    // always gives an empty overlap, so it needs no test of its own.
    int32_t L = SkTMax(fLeft, R.fLeft), T = SkTMax(fTop, R.fTop);
    int32_t Rt = SkTMin(fRight, R.fRight), B = SkTMin(fBottom, R.fBottom);
    if (L >= Rt || T >= B) return false;
    set(L, T, Rt, B);
    return true;
  }
  // Touching edges do not count: 0..10 and 10..20 share no pixel, and 10 < 10 fails.
  static bool Intersects(const SkIRect &A, const SkIRect &B) {
    return !A.isEmpty() && !B.isEmpty() && A.fLeft < B.fRight && B.fLeft < A.fRight &&
           A.fTop < B.fBottom && B.fTop < A.fBottom;
  }
  // Grows this to hold R; an empty R changes nothing, an empty this becomes R.
  void join(const SkIRect &R) {
    // Tested first, so joining two empty rectangles leaves this one as it was.
    if (R.isEmpty()) return;
    if (isEmpty()) {
      *this = R;
      return;
    }
    // The result is a bounding box, so gaps are covered too: 0..10 joined with 20..30 gives 0..30.
    fLeft = SkTMin(fLeft, R.fLeft);
    fTop = SkTMin(fTop, R.fTop);
    fRight = SkTMax(fRight, R.fRight);
    fBottom = SkTMax(fBottom, R.fBottom);
  }
  bool operator==(const SkIRect &O) const {
    return fLeft == O.fLeft && fTop == O.fTop && fRight == O.fRight && fBottom == O.fBottom;
  }
  bool operator!=(const SkIRect &O) const { return !(*this == O); }
};

// The scalar rectangle, with the same rules as SkIRect. Emptiness and overlap are written as
// negated "less than" tests because a comparison with NaN is false, which makes such a rectangle
// empty.
struct SkRect {
  SkScalar fLeft;
  SkScalar fTop;
  SkScalar fRight;
  SkScalar fBottom;

  static constexpr SkRect MakeEmpty() { return {0, 0, 0, 0}; }
  static constexpr SkRect MakeWH(SkScalar W, SkScalar H) { return {0, 0, W, H}; }
  static constexpr SkRect MakeLTRB(SkScalar L, SkScalar T, SkScalar R, SkScalar B) {
    return {L, T, R, B};
  }
  static constexpr SkRect MakeXYWH(SkScalar X, SkScalar Y, SkScalar W, SkScalar H) {
    return {X, Y, X + W, Y + H};
  }
  static SkRect Make(const SkIRect &R) {
    return {SkIntToScalar(R.fLeft), SkIntToScalar(R.fTop), SkIntToScalar(R.fRight),
            SkIntToScalar(R.fBottom)};
  }

  // Negative when the edges are inverted; SkPath::addRoundRect sorts its copy before halving this
  // for a radius.
  SkScalar width() const { return fRight - fLeft; }
  SkScalar height() const { return fBottom - fTop; }
  SkScalar centerX() const { return (fLeft + fRight) * 0.5f; }
  SkScalar centerY() const { return (fTop + fBottom) * 0.5f; }
  // Empty also when a coordinate is NaN.
  bool isEmpty() const { return !(fLeft < fRight && fTop < fBottom); }
  void setEmpty() { *this = MakeEmpty(); }
  void set(SkScalar L, SkScalar T, SkScalar R, SkScalar B) { *this = {L, T, R, B}; }
  void set(const SkIRect &R) { *this = Make(R); }
  void iset(int L, int T, int R, int B) {
    set(SkIntToScalar(L), SkIntToScalar(T), SkIntToScalar(R), SkIntToScalar(B));
  }
  void setXYWH(SkScalar X, SkScalar Y, SkScalar W, SkScalar H) { set(X, Y, X + W, Y + H); }
  // The bounds of Count points; empty for none.
  void set(const SkPoint Points[], int Count);
  void offset(SkScalar Dx, SkScalar Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight += Dx;
    fBottom += Dy;
  }
  // Nothing is clamped: insetting 0..10 by 6 gives 6..4, which is inverted and so empty. Negative
  // amounts grow the rectangle, which is how outset works.
  void inset(SkScalar Dx, SkScalar Dy) {
    fLeft += Dx;
    fTop += Dy;
    fRight -= Dx;
    fBottom -= Dy;
  }
  void outset(SkScalar Dx, SkScalar Dy) { inset(-Dx, -Dy); }
  // Swaps inverted edges so that width and height are not negative. A pair with a NaN is left
  // alone, as the comparison fails.
  void sort() {
    if (fLeft > fRight) {
      SkScalar T = fLeft;
      fLeft = fRight;
      fRight = T;
    }
    if (fTop > fBottom) {
      SkScalar T = fTop;
      fTop = fBottom;
      fBottom = T;
    }
  }
  bool contains(SkScalar X, SkScalar Y) const {
    return X >= fLeft && X < fRight && Y >= fTop && Y < fBottom;
  }
  bool contains(const SkRect &R) const {
    return !R.isEmpty() && !isEmpty() && fLeft <= R.fLeft && fTop <= R.fTop &&
           fRight >= R.fRight && fBottom >= R.fBottom;
  }
  bool intersect(const SkRect &R) {
    SkScalar L = SkTMax(fLeft, R.fLeft), T = SkTMax(fTop, R.fTop);
    SkScalar Rt = SkTMin(fRight, R.fRight), B = SkTMin(fBottom, R.fBottom);
    // Also true when a computed edge is NaN, so the fields change only for a real overlap.
    if (!(L < Rt && T < B)) return false;
    set(L, T, Rt, B);
    return true;
  }
  bool intersect(SkScalar L, SkScalar T, SkScalar R, SkScalar B) {
    return intersect(MakeLTRB(L, T, R, B));
  }
  // Both non-empty and overlapping.
  static bool Intersects(const SkRect &A, const SkRect &B) {
    return !A.isEmpty() && !B.isEmpty() && A.fLeft < B.fRight && B.fLeft < A.fRight &&
           A.fTop < B.fBottom && B.fTop < A.fBottom;
  }
  bool intersects(const SkRect &R) const { return Intersects(*this, R); }
  void join(const SkRect &R) {
    // A rectangle of zero width or height is empty here, so the bounds of a horizontal or vertical
    // line add nothing.
    if (R.isEmpty()) return;
    if (isEmpty()) {
      *this = R;
      return;
    }
    fLeft = SkTMin(fLeft, R.fLeft);
    fTop = SkTMin(fTop, R.fTop);
    fRight = SkTMax(fRight, R.fRight);
    fBottom = SkTMax(fBottom, R.fBottom);
  }
  void join(SkScalar L, SkScalar T, SkScalar R, SkScalar B) { join(MakeLTRB(L, T, R, B)); }
  // Each edge is rounded to the nearest integer on its own, so the size may change: 0.6..1.4
  // becomes 1..1, which is empty, whereas roundOut gives 0..2.
  void round(SkIRect *Dst) const {
    Dst->set(SkScalarRoundToInt(fLeft), SkScalarRoundToInt(fTop), SkScalarRoundToInt(fRight),
             SkScalarRoundToInt(fBottom));
  }
  // The smallest integer rectangle that holds this one.
  void roundOut(SkIRect *Dst) const {
    Dst->set(SkScalarFloorToInt(fLeft), SkScalarFloorToInt(fTop), SkScalarCeilToInt(fRight),
             SkScalarCeilToInt(fBottom));
  }
  // Exact comparison without tolerance; a rectangle with a NaN edge is not even equal to itself.
  bool operator==(const SkRect &O) const {
    return fLeft == O.fLeft && fTop == O.fTop && fRight == O.fRight && fBottom == O.fBottom;
  }
  bool operator!=(const SkRect &O) const { return !(*this == O); }
};

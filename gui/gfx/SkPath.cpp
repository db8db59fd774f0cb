// Paths in pool memory.
#include "gui/gfx/SkPath.h"

#include "platform/Library/MemoryLib.h"

namespace {
// The cubic control distance that approximates a quarter circle.
constexpr SkScalar kQuarterArc = 0.5522847498f;
// Limit for verbs and for points, each counted separately. Capacities start at 16 and 32 and
// double, so they land exactly on this value at most, and neither the 32-bit sums nor the casts to
// int overflow.
constexpr uint32_t kMaxElements = 1u << 24;
}  // namespace

SkPath::SkPath(SkPath &&Other)
    : fVerbs(Other.fVerbs),
      fPoints(Other.fPoints),
      fVerbCount(Other.fVerbCount),
      fVerbCapacity(Other.fVerbCapacity),
      fPointCount(Other.fPointCount),
      fPointCapacity(Other.fPointCapacity),
      fLastMove(Other.fLastMove),
      fContourStart(Other.fContourStart),
      fFillType(Other.fFillType),
      fFailed(Other.fFailed) {
  // The buffers now belong to this path; clearing the pointers first keeps reset() from freeing
  // them.
  Other.fVerbs = nullptr;
  Other.fPoints = nullptr;
  Other.reset();
}

SkPath::~SkPath() { reset(); }

// Also clears the failure flag, so a path that ran out of memory can be built again. The fill type
// is kept.
void SkPath::reset() {
  FreePoolAndClear(&fVerbs);
  FreePoolAndClear(&fPoints);
  fVerbCount = fVerbCapacity = fPointCount = fPointCapacity = 0;
  fLastMove = -1;
  fContourStart = {0, 0};
  fFailed = false;
}

SkRect SkPath::getBounds() const {
  SkRect Bounds;
  Bounds.set(fPoints, static_cast<int>(fPointCount));
  return Bounds;
}

// An empty path has no offending point and counts as finite.
bool SkPath::isFinite() const {
  for (uint32_t Index = 0; Index < fPointCount; Index++) {
    if (!__builtin_isfinite(fPoints[Index].fX) || !__builtin_isfinite(fPoints[Index].fY)) return false;
  }
  return true;
}

// Every segment is stored through here. Failure is sticky: once an allocation or the limit fails,
// later calls do nothing until reset(), so callers can build a whole shape and check allocFailed()
// once.
void SkPath::add(Verb NewVerb, const SkPoint *NewPoints, uint32_t Count) {
  if (fFailed) return;
  if (fVerbCount + 1 > kMaxElements || fPointCount + Count > kMaxElements) {
    fFailed = true;
    return;
  }
  if (fVerbCount + 1 > fVerbCapacity) {
    uint32_t NewCap = fVerbCapacity == 0 ? 16 : fVerbCapacity * 2;
    void *New = ReallocateZeroPool(fVerbs, fVerbCapacity, NewCap);
    if (New == nullptr) {
      fFailed = true;
      return;
    }
    fVerbs = static_cast<Verb *>(New);
    fVerbCapacity = NewCap;
  }
  if (fPointCount + Count > fPointCapacity) {
    uint32_t NewCap = fPointCapacity == 0 ? 32 : fPointCapacity * 2;
    while (NewCap < fPointCount + Count) NewCap *= 2;
    void *New = ReallocateZeroPool(fPoints, fPointCapacity * sizeof(SkPoint), NewCap * sizeof(SkPoint));
    if (New == nullptr) {
      fFailed = true;
      return;
    }
    fPoints = static_cast<SkPoint *>(New);
    fPointCapacity = NewCap;
  }
  // The counts change only after both arrays have room, so a failed call never leaves a verb
  // without its points.
  fVerbs[fVerbCount++] = NewVerb;
  for (uint32_t Index = 0; Index < Count; Index++) fPoints[fPointCount++] = NewPoints[Index];
}

void SkPath::moveTo(SkScalar X, SkScalar Y) {
  SkPoint P = {X, Y};
  // Taken before add() so that it is the index the new point will get. If add() fails the index
  // refers to nothing, which is why close() checks fFailed before using it.
  fLastMove = static_cast<int32_t>(fPointCount);
  add(kMove_Verb, &P, 1);
}

// A segment after a close (or with no contour) starts at the last contour's start, or at 0, 0.
void SkPath::injectMoveIfNeeded() {
  // A moveTo that is still open already supplies the start point, so nothing is added.
  if (fLastMove >= 0) return;
  moveTo(fContourStart.fX, fContourStart.fY);
}

void SkPath::lineTo(SkScalar X, SkScalar Y) {
  injectMoveIfNeeded();
  SkPoint P = {X, Y};
  add(kLine_Verb, &P, 1);
}

void SkPath::quadTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2) {
  injectMoveIfNeeded();
  SkPoint P[2] = {{X1, Y1}, {X2, Y2}};
  add(kQuad_Verb, P, 2);
}

void SkPath::cubicTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2, SkScalar X3,
                     SkScalar Y3) {
  injectMoveIfNeeded();
  SkPoint P[3] = {{X1, Y1}, {X2, Y2}, {X3, Y3}};
  add(kCubic_Verb, P, 3);
}

// Closing with no open contour does nothing, so a repeated close adds no second verb.
void SkPath::close() {
  if (fLastMove < 0) return;
  // Remembered so that a lineTo straight after the close begins a new contour at this point.
  if (!fFailed) fContourStart = fPoints[fLastMove];
  add(kClose_Verb, nullptr, 0);
  fLastMove = -1;
}

// The edges are used as given: a rectangle with left and right swapped is traced in the opposite
// direction. The fourth side comes from close().
void SkPath::addRect(const SkRect &Rect, Direction Dir) {
  moveTo(Rect.fLeft, Rect.fTop);
  if (Dir == kCW_Direction) {
    lineTo(Rect.fRight, Rect.fTop);
    lineTo(Rect.fRight, Rect.fBottom);
    lineTo(Rect.fLeft, Rect.fBottom);
  } else {
    lineTo(Rect.fLeft, Rect.fBottom);
    lineTo(Rect.fRight, Rect.fBottom);
    lineTo(Rect.fRight, Rect.fTop);
  }
  close();
}

void SkPath::addRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, Direction Dir) {
  SkRect R = Rect;
  R.sort();
  // Radii are clamped to half a side, so opposite corners cannot overlap: a 100 x 40 rectangle
  // with radii 30, 30 gets 30 and 20.
  Rx = SkTMin(SkScalarAbs(Rx), R.width() / 2);
  Ry = SkTMin(SkScalarAbs(Ry), R.height() / 2);
  // With either radius zero there is no curve to draw, so plain corners are used; R is already
  // sorted, which keeps Dir meaningful.
  if (Rx <= 0 || Ry <= 0) {
    addRect(R, Dir);
    return;
  }
  // Distance of each control point from its end of the arc, along the side: a radius of 20 gives
  // about 11.05.
  SkScalar Kx = Rx * kQuarterArc, Ky = Ry * kQuarterArc;
  SkScalar L = R.fLeft, T = R.fTop, Rt = R.fRight, B = R.fBottom;
  if (Dir == kCW_Direction) {
    moveTo(L + Rx, T);
    lineTo(Rt - Rx, T);
    cubicTo(Rt - Rx + Kx, T, Rt, T + Ry - Ky, Rt, T + Ry);
    lineTo(Rt, B - Ry);
    cubicTo(Rt, B - Ry + Ky, Rt - Rx + Kx, B, Rt - Rx, B);
    lineTo(L + Rx, B);
    cubicTo(L + Rx - Kx, B, L, B - Ry + Ky, L, B - Ry);
    lineTo(L, T + Ry);
    cubicTo(L, T + Ry - Ky, L + Rx - Kx, T, L + Rx, T);
  } else {
    // Same start point as the clockwise case but walked the other way, so the top side is left to
    // close().
    moveTo(L + Rx, T);
    cubicTo(L + Rx - Kx, T, L, T + Ry - Ky, L, T + Ry);
    lineTo(L, B - Ry);
    cubicTo(L, B - Ry + Ky, L + Rx - Kx, B, L + Rx, B);
    lineTo(Rt - Rx, B);
    cubicTo(Rt - Rx + Kx, B, Rt, B - Ry + Ky, Rt, B - Ry);
    lineTo(Rt, T + Ry);
    cubicTo(Rt, T + Ry - Ky, Rt - Rx + Kx, T, Rt - Rx, T);
  }
  close();
}

// Radii of half each side make the four arcs meet, leaving straight pieces of no length. An oval
// with a zero side ends up as a rectangle contour.
void SkPath::addOval(const SkRect &Oval, Direction Dir) {
  SkRect R = Oval;
  R.sort();
  addRoundRect(R, R.width() / 2, R.height() / 2, Dir);
}

void SkPath::addCircle(SkScalar X, SkScalar Y, SkScalar Radius, Direction Dir) {
  // A zero, negative or NaN radius fails this test and adds nothing.
  if (Radius > 0) addOval(SkRect::MakeLTRB(X - Radius, Y - Radius, X + Radius, Y + Radius), Dir);
}

// Affine transform maths.
#include "gui/gfx/SkMatrix.h"

namespace {

// Sine and cosine of an angle in degrees, exact at the multiples of 90 degrees.
void SinCosDegrees(SkScalar Degrees, SkScalar *Sin, SkScalar *Cos) {
  double Turns = static_cast<double>(Degrees) / 90.0;
  double Whole = __builtin_round(Turns);
  // A whole number of quarter turns is looked up, because sine and cosine of a rounded pi give
  // tiny nonzero values where rectStaysRect needs exact zeros. The 1e9 bound keeps the cast to
  // long in range and sends infinity to the general path.
  if (Turns == Whole && __builtin_fabs(Whole) < 1e9) {
    static const SkScalar SinTable[4] = {0, 1, 0, -1};
    long Quarter = static_cast<long>(Whole) % 4;
    // The remainder keeps the sign of the dividend: -90 degrees gives -1, which becomes 3, so the
    // sine is -1 and the cosine wraps to entry 0, which is 0.
    if (Quarter < 0) Quarter += 4;
    *Sin = SinTable[Quarter];
    *Cos = SinTable[(Quarter + 1) % 4];
    return;
  }
  double Radians = static_cast<double>(Degrees) * 3.14159265358979323846 / 180.0;
  *Sin = static_cast<SkScalar>(__builtin_sin(Radians));
  *Cos = static_cast<SkScalar>(__builtin_cos(Radians));
}

}  // namespace

// Divides each colour channel by alpha, adding A / 2 to round to nearest: alpha 128 with red 64
// gives (16320 + 64) / 128 = 128. A channel larger than its alpha would pass 255, hence the clamp.
// Zero alpha returns early, since there is nothing to divide by.
SkColor SkUnPreMultiply(SkPMColor Color) {
  unsigned A = Color >> 24;
  if (A == 0) return 0;
  if (A == 255) return Color;
  unsigned R = (((Color >> 16) & 0xFF) * 255 + A / 2) / A;
  unsigned G = (((Color >> 8) & 0xFF) * 255 + A / 2) / A;
  unsigned B = ((Color & 0xFF) * 255 + A / 2) / A;
  return SkColorSetARGB(A, SkTMin(R, 255u), SkTMin(G, 255u), SkTMin(B, 255u));
}

void SkRect::set(const SkPoint Points[], int Count) {
  if (Count <= 0) {
    setEmpty();
    return;
  }
  // Starting from the first point, not from zero, keeps the origin out of the bounds unless a
  // point lies there.
  SkScalar L = Points[0].fX, T = Points[0].fY, R = L, B = T;
  for (int Index = 1; Index < Count; Index++) {
    L = SkTMin(L, Points[Index].fX);
    R = SkTMax(R, Points[Index].fX);
    T = SkTMin(T, Points[Index].fY);
    B = SkTMax(B, Points[Index].fY);
  }
  set(L, T, R, B);
}

void SkMatrix::reset() { setAll(1, 0, 0, 0, 1, 0); }

void SkMatrix::setAll(SkScalar Sx, SkScalar Kx, SkScalar Tx, SkScalar Ky, SkScalar Sy,
                      SkScalar Ty) {
  fMat[kMScaleX] = Sx;
  fMat[kMSkewX] = Kx;
  fMat[kMTransX] = Tx;
  fMat[kMSkewY] = Ky;
  fMat[kMScaleY] = Sy;
  fMat[kMTransY] = Ty;
  // The bottom row is fixed, so the concat, mapping and comparison code works with the first six
  // entries alone.
  fMat[kMPersp0] = 0;
  fMat[kMPersp1] = 0;
  fMat[kMPersp2] = 1;
}

void SkMatrix::setTranslate(SkScalar Dx, SkScalar Dy) { setAll(1, 0, Dx, 0, 1, Dy); }
void SkMatrix::setScale(SkScalar Sx, SkScalar Sy) { setAll(Sx, 0, 0, 0, Sy, 0); }
// The translation holds the pivot still: scaling by 2 about x = 10 gives Tx = 10 - 20 = -10, and
// 10 maps to 20 - 10 = 10.
void SkMatrix::setScale(SkScalar Sx, SkScalar Sy, SkScalar Px, SkScalar Py) {
  setAll(Sx, 0, Px - Sx * Px, 0, Sy, Py - Sy * Py);
}

void SkMatrix::setSinCos(SkScalar Sin, SkScalar Cos, SkScalar Px, SkScalar Py) {
  // Rotate about the pivot: translate(P) x rotate x translate(-P).
  setAll(Cos, -Sin, Px - Cos * Px + Sin * Py, Sin, Cos, Py - Sin * Px - Cos * Py);
}

void SkMatrix::setRotate(SkScalar Degrees) { setRotate(Degrees, 0, 0); }

void SkMatrix::setRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkScalar Sin, Cos;
  SinCosDegrees(Degrees, &Sin, &Cos);
  setSinCos(Sin, Cos, Px, Py);
}

// The result maps a point through B first, then A. All six products are formed before setAll
// stores them, so A or B may be this matrix. The plain indexes rely on the row order Sx, Kx, Tx,
// Ky, Sy, Ty.
void SkMatrix::setConcat(const SkMatrix &A, const SkMatrix &B) {
  const SkScalar *a = A.fMat;
  const SkScalar *b = B.fMat;
  SkScalar Sx = a[0] * b[0] + a[1] * b[3];
  SkScalar Kx = a[0] * b[1] + a[1] * b[4];
  SkScalar Tx = a[0] * b[2] + a[1] * b[5] + a[2];
  SkScalar Ky = a[3] * b[0] + a[4] * b[3];
  SkScalar Sy = a[3] * b[1] + a[4] * b[4];
  SkScalar Ty = a[3] * b[2] + a[4] * b[5] + a[5];
  setAll(Sx, Kx, Tx, Ky, Sy, Ty);
}

// Other acts on points before the present transform. After a scale by 2, preTranslate(10, 0) maps
// x to 2x + 20, while postTranslate(10, 0) maps it to 2x + 10.
void SkMatrix::preConcat(const SkMatrix &Other) {
  SkMatrix Self = *this;
  setConcat(Self, Other);
}

void SkMatrix::postConcat(const SkMatrix &Other) {
  SkMatrix Self = *this;
  setConcat(Other, Self);
}

void SkMatrix::preTranslate(SkScalar Dx, SkScalar Dy) { preConcat(MakeTrans(Dx, Dy)); }
void SkMatrix::preScale(SkScalar Sx, SkScalar Sy) { preConcat(MakeScale(Sx, Sy)); }
void SkMatrix::preRotate(SkScalar Degrees) { preRotate(Degrees, 0, 0); }
void SkMatrix::preRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkMatrix R;
  R.setRotate(Degrees, Px, Py);
  preConcat(R);
}
void SkMatrix::postTranslate(SkScalar Dx, SkScalar Dy) { postConcat(MakeTrans(Dx, Dy)); }
void SkMatrix::postScale(SkScalar Sx, SkScalar Sy) { postConcat(MakeScale(Sx, Sy)); }
void SkMatrix::postRotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  SkMatrix R;
  R.setRotate(Degrees, Px, Py);
  postConcat(R);
}

bool SkMatrix::isIdentity() const {
  return fMat[0] == 1 && fMat[1] == 0 && fMat[2] == 0 && fMat[3] == 0 && fMat[4] == 1 &&
         fMat[5] == 0;
}

bool SkMatrix::isTranslate() const {
  return fMat[0] == 1 && fMat[1] == 0 && fMat[3] == 0 && fMat[4] == 1;
}

// True for a pure scale or for one combined with a quarter turn, flips included. A zero factor
// fails, because it flattens the rectangle.
bool SkMatrix::rectStaysRect() const {
  return (fMat[1] == 0 && fMat[3] == 0 && fMat[0] != 0 && fMat[4] != 0) ||
         (fMat[0] == 0 && fMat[4] == 0 && fMat[1] != 0 && fMat[3] != 0);
}

// Inverse may be null to ask only whether an inverse exists, and it is left untouched on failure.
// It may also be this matrix, since every entry is read before setAll.
bool SkMatrix::invert(SkMatrix *Inverse) const {
  double Det = static_cast<double>(fMat[0]) * fMat[4] - static_cast<double>(fMat[1]) * fMat[3];
  // The cutoff also refuses very small scales: 1e-7 on both axes has a determinant near 1e-14.
  if (Det == 0 || !__builtin_isfinite(Det) || __builtin_fabs(Det) < 1e-12) {
    return false;
  }
  double InvDet = 1.0 / Det;
  double Sx = fMat[4] * InvDet;
  double Kx = -fMat[1] * InvDet;
  double Ky = -fMat[3] * InvDet;
  double Sy = fMat[0] * InvDet;
  // The inverse offset is the original one taken back through the inverted 2 x 2 part: scale 2
  // with offset 10 gives 0.5 and -5, so 3 maps to 16 and back to 3.
  double Tx = -(Sx * fMat[2] + Kx * fMat[5]);
  double Ty = -(Ky * fMat[2] + Sy * fMat[5]);
  if (!__builtin_isfinite(Tx) || !__builtin_isfinite(Ty)) {
    return false;
  }
  if (Inverse != nullptr) {
    Inverse->setAll(static_cast<SkScalar>(Sx), static_cast<SkScalar>(Kx),
                    static_cast<SkScalar>(Tx), static_cast<SkScalar>(Ky),
                    static_cast<SkScalar>(Sy), static_cast<SkScalar>(Ty));
  }
  return true;
}

void SkMatrix::mapXY(SkScalar X, SkScalar Y, SkPoint *Result) const {
  Result->fX = fMat[0] * X + fMat[1] * Y + fMat[2];
  Result->fY = fMat[3] * X + fMat[4] * Y + fMat[5];
}

// Dst may be the same array as Src, which mapRect relies on.
void SkMatrix::mapPoints(SkPoint Dst[], const SkPoint Src[], int Count) const {
  for (int Index = 0; Index < Count; Index++) {
    SkPoint P = Src[Index];
    mapXY(P.fX, P.fY, &Dst[Index]);
  }
}

// Leaves out the translation, as suits a distance or direction between two points.
void SkMatrix::mapVector(SkScalar Dx, SkScalar Dy, SkPoint *Result) const {
  Result->fX = fMat[0] * Dx + fMat[1] * Dy;
  Result->fY = fMat[3] * Dx + fMat[4] * Dy;
}

// Dst receives the upright bounds of the four mapped corners whatever the answer; false warns that
// they may be larger than the mapped shape, as after a 45 degree turn.
bool SkMatrix::mapRect(SkRect *Dst, const SkRect &Src) const {
  SkPoint Corners[4] = {{Src.fLeft, Src.fTop},
                        {Src.fRight, Src.fTop},
                        {Src.fRight, Src.fBottom},
                        {Src.fLeft, Src.fBottom}};
  mapPoints(Corners, 4);
  Dst->set(Corners, 4);
  return rectStaysRect();
}

bool SkMatrix::operator==(const SkMatrix &Other) const {
  for (int Index = 0; Index < 6; Index++) {
    if (fMat[Index] != Other.fMat[Index]) return false;
  }
  return true;
}

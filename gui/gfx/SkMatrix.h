// 2-D affine transforms: x' = sx x + kx y + tx, y' = ky x + sy y + ty. Angles are in degrees,
// clockwise on the screen (y grows downwards).
#pragma once

#include "gui/gfx/SkRect.h"

class SkMatrix {
 public:
  enum {
    kMScaleX = 0,
    kMSkewX = 1,
    kMTransX = 2,
    kMSkewY = 3,
    kMScaleY = 4,
    kMTransY = 5,
    kMPersp0 = 6,
    kMPersp1 = 7,
    kMPersp2 = 8,
  };

  SkMatrix() { reset(); }
  static SkMatrix I() { return SkMatrix(); }
  static SkMatrix MakeTrans(SkScalar Dx, SkScalar Dy) {
    SkMatrix M;
    M.setTranslate(Dx, Dy);
    return M;
  }
  static SkMatrix MakeScale(SkScalar Sx, SkScalar Sy) {
    SkMatrix M;
    M.setScale(Sx, Sy);
    return M;
  }

  SkScalar operator[](int Index) const {
    SkASSERT(Index >= 0 && Index < 9);
    return fMat[Index];
  }
  SkScalar get(int Index) const { return (*this)[Index]; }
  void set(int Index, SkScalar Value) {
    SkASSERT(Index >= 0 && Index < 6);
    if (Index >= 0 && Index < 6) fMat[Index] = Value;
  }
  SkScalar getScaleX() const { return fMat[kMScaleX]; }
  SkScalar getScaleY() const { return fMat[kMScaleY]; }
  SkScalar getSkewX() const { return fMat[kMSkewX]; }
  SkScalar getSkewY() const { return fMat[kMSkewY]; }
  SkScalar getTranslateX() const { return fMat[kMTransX]; }
  SkScalar getTranslateY() const { return fMat[kMTransY]; }

  void reset();
  void setAll(SkScalar Sx, SkScalar Kx, SkScalar Tx, SkScalar Ky, SkScalar Sy, SkScalar Ty);
  void setTranslate(SkScalar Dx, SkScalar Dy);
  void setScale(SkScalar Sx, SkScalar Sy);
  void setScale(SkScalar Sx, SkScalar Sy, SkScalar Px, SkScalar Py);
  void setRotate(SkScalar Degrees);
  // Rotation about the point (Px, Py), which stays where it is.
  void setRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  void setSinCos(SkScalar Sin, SkScalar Cos, SkScalar Px, SkScalar Py);
  // this = A x B (B applied first).
  void setConcat(const SkMatrix &A, const SkMatrix &B);
  // this = this x Other: Other is applied before this.
  void preConcat(const SkMatrix &Other);
  // this = Other x this: Other is applied after this.
  void postConcat(const SkMatrix &Other);
  void preTranslate(SkScalar Dx, SkScalar Dy);
  void preScale(SkScalar Sx, SkScalar Sy);
  void preRotate(SkScalar Degrees);
  void preRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  void postTranslate(SkScalar Dx, SkScalar Dy);
  void postScale(SkScalar Sx, SkScalar Sy);
  void postRotate(SkScalar Degrees, SkScalar Px, SkScalar Py);

  bool isIdentity() const;
  bool isTranslate() const;  // Identity or a pure translation.
  // True when axis-aligned rectangles map to axis-aligned rectangles.
  bool rectStaysRect() const;

  /**
    Inverts the matrix.

    @param Inverse  Receives the inverse; may be null to test only. Untouched on failure.

    @return false when the matrix is not invertible (zero or non-finite determinant).
  **/
  [[nodiscard]] bool invert(SkMatrix *Inverse) const;

  void mapXY(SkScalar X, SkScalar Y, SkPoint *Result) const;
  void mapPoints(SkPoint Dst[], const SkPoint Src[], int Count) const;
  void mapPoints(SkPoint Points[], int Count) const { mapPoints(Points, Points, Count); }
  // Maps a vector: the translation is left out.
  void mapVector(SkScalar Dx, SkScalar Dy, SkPoint *Result) const;
  /**
    Maps the four corners of Src and stores their bounds in Dst (Dst may be Src).

    @return true when the mapped rectangle is exactly Dst (the matrix keeps rectangles).
  **/
  bool mapRect(SkRect *Dst, const SkRect &Src) const;
  bool mapRect(SkRect *Rect) const { return mapRect(Rect, *Rect); }

  bool operator==(const SkMatrix &Other) const;
  bool operator!=(const SkMatrix &Other) const { return !(*this == Other); }

 private:
  SkScalar fMat[9];
};

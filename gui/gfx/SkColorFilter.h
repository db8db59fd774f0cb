// Colour filters: they change the colours of what is drawn. The GUI uses a 4 x 5 colour matrix.
#pragma once

#include "gui/gfx/SkTypes.h"

class SkColorFilter : public SkRefCnt {
 public:
  // Filters Count premultiplied pixels from Source into Result (which may be Source).
  virtual void filterSpan(const SkPMColor Source[], int Count, SkPMColor Result[]) const = 0;
  // Filters one unpremultiplied colour.
  virtual SkColor filterColor(SkColor Color) const = 0;
};

/**
  The colour matrix: rows for red, green, blue and alpha, each (r, g, b, a, offset), applied to
  unpremultiplied 8-bit channels: R' = m0 R + m1 G + m2 B + m3 A + m4, clamped to 0..255.
**/
class SkColorMatrixFilter : public SkColorFilter {
 public:
  // The filter (count 1), or null when Matrix is null, holds a non-finite value, or the pool is
  // exhausted.
  static SkColorMatrixFilter *Create(const SkScalar Matrix[20]);

  void filterSpan(const SkPMColor Source[], int Count, SkPMColor Result[]) const override;
  SkColor filterColor(SkColor Color) const override;
  const SkScalar *matrix() const { return fMatrix; }

 private:
  SkColorMatrixFilter() = default;
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);
  SkScalar fMatrix[20] = {};
};

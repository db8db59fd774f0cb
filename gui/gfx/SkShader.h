// Shaders: what a paint fills with instead of its colour. The GUI uses radial gradients.
#pragma once

#include "gui/gfx/SkMatrix.h"

class SkShader : public SkRefCnt {
 public:
  enum TileMode {
    kClamp_TileMode,   // The end colours continue outside the gradient.
    kRepeat_TileMode,  // The gradient repeats.
    kMirror_TileMode,  // The gradient repeats, every other copy mirrored.
  };
  enum GradientType {
    kNone_GradientType,
    kRadial_GradientType,
  };
  // The stops of a gradient: up to kMaxStops colours with their positions in [0, 1].
  static constexpr int kMaxStops = 16;
  struct GradientInfo {
    SkPoint fCenter;
    SkScalar fRadius;
    int fColorCount;
    SkColor fColors[kMaxStops];
    SkScalar fPositions[kMaxStops];
    TileMode fTileMode;
  };

  // The gradient this shader draws, filled into Info (may be null to ask only the type).
  virtual GradientType asAGradient(GradientInfo *Info) const { return kNone_GradientType; }
};

class SkGradientShader {
 public:
  /**
    A gradient from Colors[0] at Center outwards to Colors[Count - 1] at Radius.

    @param Positions  Count increasing positions in [0, 1], or null for evenly spaced stops.

    @return The shader (count 1), or null when Count is below 2 or above kMaxStops, Radius is not
            positive, the positions are not increasing within [0, 1], or the pool is exhausted.
  **/
  static SkShader *CreateRadial(const SkPoint &Center, SkScalar Radius, const SkColor Colors[],
                                const SkScalar Positions[], int Count,
                                SkShader::TileMode Mode);
};

// Mask filters: they change the coverage of what is drawn before it is coloured. The GUI uses
// Gaussian blurs for shadows and glows.
#pragma once

#include "gui/gfx/SkTypes.h"

class SkMaskFilter : public SkRefCnt {
 public:
  enum BlurStyle {
    kNormal_BlurStyle,  // Fuzzy inside and outside.
    kSolid_BlurStyle,   // Solid inside, fuzzy outside.
    kOuter_BlurStyle,   // Nothing inside, fuzzy outside.
    kInner_BlurStyle,   // Fuzzy inside, nothing outside.
    kBlurStyleCount,
  };
  struct BlurRec {
    SkScalar fSigma;
    BlurStyle fStyle;
  };
  // Fills Rec and answers true when this filter is a blur.
  virtual bool asABlur(BlurRec *Rec) const { return false; }
};

class SkBlurMaskFilter {
 public:
  enum BlurFlags {
    kNone_BlurFlag = 0,
    kIgnoreTransform_BlurFlag = 1,  // The radius is in device pixels, not scaled by the canvas.
  };

  // Largest radius accepted: larger blurs would need very large scratch masks.
  static constexpr SkScalar kMaxRadius = 256;

  /**
    A Gaussian blur whose extent is Radius pixels (sigma = 0.57735 x Radius + 0.5).

    @return The filter (count 1), or null when Radius is not positive, not finite or above
            kMaxRadius, the style is not one of the four, or the pool is exhausted.
  **/
  static SkMaskFilter *Create(SkScalar Radius, SkMaskFilter::BlurStyle Style,
                              uint32_t Flags = kNone_BlurFlag);
  static SkScalar ConvertRadiusToSigma(SkScalar Radius) {
    return Radius > 0 ? 0.57735f * Radius + 0.5f : 0.0f;
  }
};

// Blurs of 8-bit coverage masks, our own code: three box passes per axis approximate a
// Gaussian of the given sigma, with odd box widths so the result is symmetric.
class SkBlurMask {
 public:
  // Pixels a blur of Sigma spreads on each side.
  static int Margin(SkScalar Sigma);
  /**
    Blurs a Width x Height mask (rows of Width bytes) in place and applies the style against the
    unblurred mask. The caller leaves Margin(Sigma) pixels of room around the shape.

    @return false when the scratch memory could not be allocated (the mask is then unchanged).
  **/
  [[nodiscard]] static bool BlurInPlace(uint8_t *Mask, int Width, int Height, SkScalar Sigma,
                                        SkMaskFilter::BlurStyle Style);
};

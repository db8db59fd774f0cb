// The paint's effects: radial gradient shader, blur mask filter and colour-matrix filter.
#include "gui/gfx/SkColorFilter.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkShader.h"
#include "platform/Library/MemoryLib.h"

namespace {

// Gradients and blurs are held here as plain parameter records that callers read back through
// asAGradient and asABlur, while mask blurring and colour filtering do their pixel work directly.
// The factories validate their numbers before allocating and answer null on bad input or when the
// pool is exhausted, so no half-filled object gets out. Blurring starts from a sigma: Margin and
// BlurInPlace derive their box radii from it in the same helper, so padding a mask by the margin
// for that sigma leaves room for the whole spread.
class SkRadialGradient : public SkShader {
 public:
  GradientType asAGradient(GradientInfo *Info) const override {
    if (Info != nullptr) *Info = fInfo;
    return kRadial_GradientType;
  }
  GradientInfo fInfo = {};
};

class SkBlurMaskFilterImpl : public SkMaskFilter {
 public:
  bool asABlur(BlurRec *Rec) const override {
    if (Rec != nullptr) *Rec = fRec;
    return true;
  }
  BlurRec fRec = {};
};

// Box widths of three passes whose sum approximates a Gaussian of Sigma: each pass has an odd
// width 2r + 1, so every pass and the result are symmetric about the source pixel.
void BoxRadii(SkScalar Sigma, int Radii[3]) {
  // A box of width w has variance (w * w - 1) / 12, so this is the width at which three equal
  // boxes would have variance Sigma squared.
  double Ideal = __builtin_sqrt(12.0 * Sigma * Sigma / 3.0 + 1.0);
  int Lower = static_cast<int>(__builtin_floor(Ideal));
  if (Lower % 2 == 0) Lower--;
  if (Lower < 1) Lower = 1;
  int Upper = Lower + 2;
  // Number of passes that take the narrower box so that the three variances add up to about Sigma
  // squared. For Sigma 3, Ideal is 6.08, Lower 5 and Upper 7; M is -36 / -24 = 1.5, rounded to 2,
  // giving radii 2, 2 and 3.
  double M = (12.0 * Sigma * Sigma - 3.0 * Lower * Lower - 12.0 * Lower - 9.0) / (-4.0 * Lower - 4.0);
  int Count = static_cast<int>(__builtin_round(M));
  for (int Pass = 0; Pass < 3; Pass++) Radii[Pass] = ((Pass < Count ? Lower : Upper) - 1) / 2;
}

// One box pass over Count samples spaced Stride apart: Out[i] = mean of In[i-r..i+r], samples
// outside the line counting as 0. Samples are 16-bit (coverage x 257) to keep precision.
void BoxPass(const uint16_t *In, uint16_t *Out, int Count, int Stride, int Radius) {
  uint32_t Width = static_cast<uint32_t>(2 * Radius + 1);
  uint32_t Sum = 0;
  // Preloads the samples right of the start except the one at Radius, which the first step of the
  // main loop adds. Out must not overlap In, because samples are read again when they leave the
  // window.
  for (int Index = 0; Index < Radius && Index < Count; Index++) Sum += In[Index * Stride];
  for (int Index = 0; Index < Count; Index++) {
    int Enter = Index + Radius;
    int Leave = Index - Radius - 1;
    if (Enter < Count) Sum += In[Enter * Stride];
    if (Leave >= 0) Sum -= In[Leave * Stride];
    // The divisor stays the full width even at the ends, so coverage fades towards the border.
    // With Radius 1 and three samples of 257, the first result is (514 + 1) / 3 = 171.
    Out[Index * Stride] = static_cast<uint16_t>((Sum + Width / 2) / Width);
  }
}

}  // namespace

SkShader *SkGradientShader::CreateRadial(const SkPoint &Center, SkScalar Radius,
                                         const SkColor Colors[], const SkScalar Positions[],
                                         int Count, SkShader::TileMode Mode) {
  // Writing the test as !(Radius > 0) also rejects NaN. At least two stops are needed because the
  // even spacing below divides by Count - 1.
  if (Colors == nullptr || Count < 2 || Count > SkShader::kMaxStops || !(Radius > 0) ||
      !__builtin_isfinite(Radius) || !__builtin_isfinite(Center.fX) ||
      !__builtin_isfinite(Center.fY) || Mode < SkShader::kClamp_TileMode ||
      Mode > SkShader::kMirror_TileMode) {
    return nullptr;
  }
  if (Positions != nullptr) {
    for (int Index = 0; Index < Count; Index++) {
      SkScalar P = Positions[Index];
      // Equal neighbouring positions pass, but a falling one or NaN is refused. The first need not
      // be 0, nor the last 1.
      if (!(P >= 0 && P <= 1) || (Index > 0 && P < Positions[Index - 1])) return nullptr;
    }
  }
  SkRadialGradient *Shader = PoolNew<SkRadialGradient>();
  if (Shader == nullptr) return nullptr;
  SkShader::GradientInfo &Info = Shader->fInfo;
  Info.fCenter = Center;
  Info.fRadius = Radius;
  Info.fColorCount = Count;
  Info.fTileMode = Mode;
  for (int Index = 0; Index < Count; Index++) {
    Info.fColors[Index] = Colors[Index];
    // Without positions the stops are spread evenly: three colours land at 0, 0.5 and 1.
    Info.fPositions[Index] = Positions != nullptr
                                 ? Positions[Index]
                                 : static_cast<SkScalar>(Index) / static_cast<SkScalar>(Count - 1);
  }
  return Shader;
}

SkMaskFilter *SkBlurMaskFilter::Create(SkScalar Radius, SkMaskFilter::BlurStyle Style,
                                       uint32_t Flags) {
  if (!(Radius > 0) || !__builtin_isfinite(Radius) || Radius > kMaxRadius ||
      Style < SkMaskFilter::kNormal_BlurStyle || Style >= SkMaskFilter::kBlurStyleCount) {
    return nullptr;
  }
  SkBlurMaskFilterImpl *Filter = PoolNew<SkBlurMaskFilterImpl>();
  if (Filter == nullptr) return nullptr;
  Filter->fRec.fSigma = ConvertRadiusToSigma(Radius);
  Filter->fRec.fStyle = Style;
  return Filter;
}

int SkBlurMask::Margin(SkScalar Sigma) {
  int Radii[3];
  BoxRadii(Sigma, Radii);
  // The three radii add up to the farthest distance coverage can travel, plus one spare pixel.
  // Sigma 3 gives 2 + 2 + 3 + 1 = 8.
  return Radii[0] + Radii[1] + Radii[2] + 1;
}

bool SkBlurMask::BlurInPlace(uint8_t *Mask, int Width, int Height, SkScalar Sigma,
                             SkMaskFilter::BlurStyle Style) {
  // An empty mask or a sigma that is not positive counts as success and leaves the mask unchanged;
  // false is kept for failed allocations, which also leave it untouched.
  if (Mask == nullptr || Width <= 0 || Height <= 0 || !(Sigma > 0)) return true;
  size_t Size = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  uint16_t *Work = static_cast<uint16_t *>(AllocatePool(Size * sizeof(uint16_t)));
  uint16_t *Scratch = static_cast<uint16_t *>(AllocatePool(Size * sizeof(uint16_t)));
  if (Work == nullptr || Scratch == nullptr) {
    FreePool(Work);
    FreePool(Scratch);
    return false;
  }
  // 255 * 257 is 65535, so full coverage exactly fills 16 bits.
  for (size_t Index = 0; Index < Size; Index++) Work[Index] = static_cast<uint16_t>(Mask[Index] * 257);
  int Radii[3];
  BoxRadii(Sigma, Radii);
  // Three horizontal passes (Work -> Scratch -> Work -> Scratch), then three vertical ones
  // (Scratch -> Work -> Scratch -> Work).
  for (int Pass = 0; Pass < 3; Pass++) {
    const uint16_t *In = Pass % 2 == 0 ? Work : Scratch;
    uint16_t *Out = Pass % 2 == 0 ? Scratch : Work;
    for (int Y = 0; Y < Height; Y++) {
      size_t Row = static_cast<size_t>(Y) * static_cast<size_t>(Width);
      BoxPass(In + Row, Out + Row, Width, 1, Radii[Pass]);
    }
  }
  for (int Pass = 0; Pass < 3; Pass++) {
    const uint16_t *In = Pass % 2 == 0 ? Scratch : Work;
    uint16_t *Out = Pass % 2 == 0 ? Work : Scratch;
    // A column starts at X and steps by Width, so the same pass runs vertically.
    for (int X = 0; X < Width; X++) BoxPass(In + X, Out + X, Height, Width, Radii[Pass]);
  }
  for (size_t Index = 0; Index < Size; Index++) {
    unsigned Blur = (Work[Index] + 128u) / 257u;
    // Mask still holds the unblurred coverage here, since the passes ran only on the two work
    // buffers; the styles depend on that.
    unsigned Src = Mask[Index];
    switch (Style) {
      case SkMaskFilter::kSolid_BlurStyle:
        Blur = Src > Blur ? Src : Blur;
        break;
      case SkMaskFilter::kOuter_BlurStyle:
        // Keeps the glow outside the shape: where the source is 255 the result is 0, and where it
        // is 0 the blur stays whole.
        Blur = SkMulDiv255Round(Blur, 255 - Src);
        break;
      case SkMaskFilter::kInner_BlurStyle:
        Blur = SkMulDiv255Round(Blur, Src);
        break;
      default:
        break;
    }
    Mask[Index] = static_cast<uint8_t>(Blur);
  }
  FreePool(Scratch);
  FreePool(Work);
  return true;
}

SkColorMatrixFilter *SkColorMatrixFilter::Create(const SkScalar Matrix[20]) {
  if (Matrix == nullptr) return nullptr;
  for (int Index = 0; Index < 20; Index++) {
    if (!__builtin_isfinite(Matrix[Index])) return nullptr;
  }
  SkColorMatrixFilter *Filter = PoolNew<SkColorMatrixFilter>();
  if (Filter == nullptr) return nullptr;
  CopyMem(Filter->fMatrix, Matrix, sizeof(Filter->fMatrix));
  return Filter;
}

SkColor SkColorMatrixFilter::filterColor(SkColor Color) const {
  SkScalar In[4] = {static_cast<SkScalar>(SkColorGetR(Color)),
                    static_cast<SkScalar>(SkColorGetG(Color)),
                    static_cast<SkScalar>(SkColorGetB(Color)),
                    static_cast<SkScalar>(SkColorGetA(Color))};
  unsigned Out[4];
  for (int Row = 0; Row < 4; Row++) {
    const SkScalar *M = fMatrix + Row * 5;
    SkScalar V = M[0] * In[0] + M[1] * In[1] + M[2] * In[2] + M[3] * In[3] + M[4];
    // Clamping comes before the conversion to unsigned, so a negative sum becomes 0 instead of
    // wrapping to a huge channel value.
    Out[Row] = static_cast<unsigned>(SkScalarRoundToInt(SkTPin(V, 0.0f, 255.0f)));
  }
  return SkColorSetARGB(Out[3], Out[0], Out[1], Out[2]);
}

void SkColorMatrixFilter::filterSpan(const SkPMColor Source[], int Count,
                                     SkPMColor Result[]) const {
  // Runs of equal pixels reuse the last result. The cache is seeded with the real answer for
  // transparent pixels, as an alpha offset can make even those visible.
  SkPMColor LastIn = 0, LastOut = SkPreMultiplyColor(filterColor(0));
  for (int Index = 0; Index < Count; Index++) {
    // The pixel is copied before Result is written, which keeps filtering in place correct.
    SkPMColor Pixel = Source[Index];
    if (Pixel != LastIn) {
      LastIn = Pixel;
      LastOut = SkPreMultiplyColor(filterColor(SkUnPreMultiply(Pixel)));
    }
    Result[Index] = LastOut;
  }
}

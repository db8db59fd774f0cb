// The canvas over Cairo. Cairo rasterizes paths and composites images; blurs and colour
// matrices are our own code on pool buffers. Cairo's image format ARGB32 is the same premultiplied
// native-endian 0xAARRGGBB word as our bitmaps, so surfaces wrap bitmap pixels in place.
#include "gui/gfx/SkCanvas.h"

#include <cairo.h>

#include "platform/Library/MemoryLib.h"

namespace {

// Turns canvas calls into Cairo drawing straight into the memory of a bitmap. The matrix and the
// clip live both in fState and in the Cairo context, and save, restore, the matrix calls and
// clipRect keep the two in step. Shape and text calls fill a SHAPE and pass it to drawShape, which
// takes one of three routes: cached glyph images, a direct fill or stroke, or a blurred coverage
// mask. Bitmap calls end in drawBitmapMatrix. A device has to be set before drawing has an effect,
// and setting one resets matrix, clip and save count.
cairo_t *Cr(void *Context) { return static_cast<cairo_t *>(Context); }

// Besides infinities and NaN this refuses coordinates of 1e9 and beyond, so later rounding to
// 32-bit pixel positions starts from a bounded value.
bool IsFinite(const SkRect &R) {
  return __builtin_isfinite(R.fLeft) && __builtin_isfinite(R.fTop) &&
         __builtin_isfinite(R.fRight) && __builtin_isfinite(R.fBottom) &&
         SkScalarAbs(R.fLeft) < 1e9f && SkScalarAbs(R.fTop) < 1e9f &&
         SkScalarAbs(R.fRight) < 1e9f && SkScalarAbs(R.fBottom) < 1e9f;
}

// Device shift of hairlines drawn without anti-aliasing (just over half a pixel, so that a
// coordinate halfway between two rows rounds up as Skia rounds it).
constexpr double kHairlineShift = 0.5 + 1.0 / 128;

cairo_matrix_t ToCairo(const SkMatrix &M) {
  cairo_matrix_t C;
  // Cairo takes its matrix column by column (xx, yx, xy, yy, x0, y0), which is why the Y skew
  // comes before the X skew.
  cairo_matrix_init(&C, M[SkMatrix::kMScaleX], M[SkMatrix::kMSkewY], M[SkMatrix::kMSkewX],
                    M[SkMatrix::kMScaleY], M[SkMatrix::kMTransX], M[SkMatrix::kMTransY]);
  return C;
}

// The largest factor by which a matrix stretches lengths (for blur radii and hairlines).
SkScalar MatrixScale(const SkMatrix &M) {
  // The result is the square root of the area factor, so a rotation does not change it. A uniform
  // scale of 3 has determinant 9 and gives 3; a scale of 2 by 8 gives 4. A degenerate matrix gives
  // 0, which drawShape replaces by 1.
  SkScalar Det = M[SkMatrix::kMScaleX] * M[SkMatrix::kMScaleY] -
                 M[SkMatrix::kMSkewX] * M[SkMatrix::kMSkewY];
  return __builtin_sqrtf(SkScalarAbs(Det));
}

void SetColor(cairo_t *C, SkColor Color) {
  cairo_set_source_rgba(C, SkColorGetR(Color) / 255.0, SkColorGetG(Color) / 255.0,
                        SkColorGetB(Color) / 255.0, SkColorGetA(Color) / 255.0);
}

// Sets the paint's source (colour, or shader modulated by the paint's alpha), with its colour
// filter applied, in the current user space.
void SetSource(cairo_t *C, const SkPaint &Paint) {
  SkColorFilter *Filter = Paint.getColorFilter();
  SkShader::GradientInfo Info;
  // Radial gradients are the one shader kind translated here; with another shader, or none, the
  // paint's plain colour is used.
  if (Paint.getShader() != nullptr &&
      Paint.getShader()->asAGradient(&Info) == SkShader::kRadial_GradientType) {
    cairo_pattern_t *Pattern = cairo_pattern_create_radial(
        Info.fCenter.fX, Info.fCenter.fY, 0, Info.fCenter.fX, Info.fCenter.fY, Info.fRadius);
    double Alpha = Paint.getAlpha() / 255.0;
    for (int Index = 0; Index < Info.fColorCount; Index++) {
      SkColor Stop = Info.fColors[Index];
      // The colour filter works on the stop's own colour first, and the paint's alpha scales the
      // result. A stop with alpha 128 under a paint alpha of 128 ends at about 0.25.
      if (Filter != nullptr) Stop = Filter->filterColor(Stop);
      cairo_pattern_add_color_stop_rgba(Pattern, Info.fPositions[Index], SkColorGetR(Stop) / 255.0,
                                        SkColorGetG(Stop) / 255.0, SkColorGetB(Stop) / 255.0,
                                        SkColorGetA(Stop) / 255.0 * Alpha);
    }
    cairo_pattern_set_extend(Pattern, Info.fTileMode == SkShader::kRepeat_TileMode
                                          ? CAIRO_EXTEND_REPEAT
                                          : Info.fTileMode == SkShader::kMirror_TileMode
                                                ? CAIRO_EXTEND_REFLECT
                                                : CAIRO_EXTEND_PAD);
    // Cairo ties a source to the user space in force at this call. Callers therefore set the
    // source before switching to the identity matrix, or a gradient would lose its place on the
    // canvas.
    cairo_set_source(C, Pattern);
    // The context holds its own reference to the pattern, so ours can go.
    cairo_pattern_destroy(Pattern);
    return;
  }
  SkColor Color = Paint.getColor();
  if (Filter != nullptr) Color = Filter->filterColor(Color);
  SetColor(C, Color);
}

void EmitRoundRect(cairo_t *C, const SkRect &Rect, SkScalar Rx, SkScalar Ry) {
  SkRect R = Rect;
  R.sort();
  // Radii are cut to half the side so that opposite corners cannot overlap: a radius of 8 on a
  // width of 10 becomes 5.
  Rx = SkTMin(SkScalarAbs(Rx), R.width() / 2);
  Ry = SkTMin(SkScalarAbs(Ry), R.height() / 2);
  // Written as a negated test so that NaN, like zero, falls back to a plain rectangle.
  if (!(Rx > 0) || !(Ry > 0)) {
    cairo_rectangle(C, R.fLeft, R.fTop, R.width(), R.height());
    return;
  }
  // Distance of a curve's control points from the corner's tangent points, as a fraction of the
  // radius; it makes one cubic follow a quarter ellipse closely. For a radius of 10 they lie about
  // 5.52 along.
  const double K = 0.5522847498;
  double L = R.fLeft, T = R.fTop, Rt = R.fRight, B = R.fBottom, X = Rx, Y = Ry;
  // Starts apart from an earlier current point, then runs clockwise on screen from the top edge
  // back to the top left corner.
  cairo_new_sub_path(C);
  cairo_move_to(C, L + X, T);
  cairo_line_to(C, Rt - X, T);
  cairo_curve_to(C, Rt - X + X * K, T, Rt, T + Y - Y * K, Rt, T + Y);
  cairo_line_to(C, Rt, B - Y);
  cairo_curve_to(C, Rt, B - Y + Y * K, Rt - X + X * K, B, Rt - X, B);
  cairo_line_to(C, L + X, B);
  cairo_curve_to(C, L + X - X * K, B, L, B - Y + Y * K, L, B - Y);
  cairo_line_to(C, L, T + Y);
  cairo_curve_to(C, L, T + Y - Y * K, L + X - X * K, T, L + X, T);
  cairo_close_path(C);
}

// Emits verbs and points (path or glyph outline) moved by (Dx, Dy).
template <typename VerbT>
void EmitVerbs(cairo_t *C, const VerbT *Verbs, uint32_t VerbCount, const SkPoint *Points,
               SkScalar Dx, SkScalar Dy) {
  // Index into Points, moved on by what each verb uses: one for move and line, two for a
  // quadratic, three for a cubic, none for close. LastX and LastY hold the end of the previous
  // segment, which the quadratic case needs.
  uint32_t P = 0;
  double LastX = 0, LastY = 0;
  for (uint32_t Index = 0; Index < VerbCount; Index++) {
    switch (static_cast<int>(Verbs[Index])) {
      case SkPath::kMove_Verb:
        LastX = Points[P].fX + Dx;
        LastY = Points[P].fY + Dy;
        cairo_move_to(C, LastX, LastY);
        P += 1;
        break;
      case SkPath::kLine_Verb:
        LastX = Points[P].fX + Dx;
        LastY = Points[P].fY + Dy;
        cairo_line_to(C, LastX, LastY);
        P += 1;
        break;
      case SkPath::kQuad_Verb: {
        double Qx = Points[P].fX + Dx, Qy = Points[P].fY + Dy;
        double X2 = Points[P + 1].fX + Dx, Y2 = Points[P + 1].fY + Dy;
        // Cairo has no quadratic curve, so it is raised to a cubic with controls two thirds of the
        // way from either end to the quadratic's control point. On one axis, from 0 through 3 to
        // 6, the controls are 2 and 4.
        cairo_curve_to(C, LastX + 2.0 / 3.0 * (Qx - LastX), LastY + 2.0 / 3.0 * (Qy - LastY),
                       X2 + 2.0 / 3.0 * (Qx - X2), Y2 + 2.0 / 3.0 * (Qy - Y2), X2, Y2);
        LastX = X2;
        LastY = Y2;
        P += 2;
        break;
      }
      case SkPath::kCubic_Verb:
        cairo_curve_to(C, Points[P].fX + Dx, Points[P].fY + Dy, Points[P + 1].fX + Dx,
                       Points[P + 1].fY + Dy, Points[P + 2].fX + Dx, Points[P + 2].fY + Dy);
        LastX = Points[P + 2].fX + Dx;
        LastY = Points[P + 2].fY + Dy;
        P += 3;
        break;
      case SkPath::kClose_Verb:
        cairo_close_path(C);
        break;
      default:
        // An unknown verb uses an unknown number of points, so the walk ends rather than reading
        // the rest out of step.
        return;
    }
  }
}

}  // namespace

// What one draw call covers, emitted as a path in the current user space.
struct SkCanvas::SHAPE {
  enum Kind { kRect, kRoundRect, kOval, kLine, kPath, kText, kPosText } fKind;
  SkRect fRect;  // Rectangle, oval, or the two points of a line (left, top) -> (right, bottom).
  SkScalar fRx, fRy;
  const SkPath *fPath;
  const void *fText;
  size_t fByteLength;
  const SkPoint *fPositions;
  SkScalar fX, fY;
  SkGlyphCache *fCache;
};

namespace {

// Walks the glyphs of a text shape and hands each one's metrics and origin to Visit: advances
// with the auto-kerning deltas for plain text, the given positions for positioned text.
template <typename VISIT>
void ForEachPlacedGlyph(const SkCanvas::SHAPE &Shape, const SkPaint &Paint, VISIT Visit) {
  SkTextWalker Walker(Paint.getTextEncoding(), Shape.fText, Shape.fByteLength);
  SkAutoKern Kern;
  SkUnichar Code;
  int64_t X = 0;  // 16.16 advance from the text origin.
  int Index = 0;
  while (Walker.next(&Code)) {
    // With glyph ID encoding the walker's code is already a glyph number; otherwise it is a
    // character that the cache maps to a glyph.
    const SkGlyph &Metrics = Paint.getTextEncoding() == SkPaint::kGlyphID_TextEncoding
                                 ? Shape.fCache->getGlyphIDMetrics(static_cast<SkGlyphID>(Code))
                                 : Shape.fCache->getUnicharMetrics(Code);
    SkScalar Ox, Oy;
    if (Shape.fKind == SkCanvas::SHAPE::kText) {
      // The kerning correction goes in before the glyph is placed and the advance after it, so the
      // correction shifts this glyph and those behind it. The sum stays in 16.16 fixed point,
      // where 10.5 pixels are 688128, and 64 bits keep long text from overflowing.
      X += Kern.adjust(Metrics);
      Ox = Shape.fX + static_cast<SkScalar>(X) / 65536.0f;
      Oy = Shape.fY;
      X += Metrics.fAdvanceX;
    } else {
      Ox = Shape.fPositions[Index].fX;
      Oy = Shape.fPositions[Index].fY;
    }
    Index++;
    Visit(Metrics, Ox, Oy);
  }
}

// Emits a shape; answers its bounds in user space (before stroking).
SkRect EmitShape(cairo_t *C, const SkCanvas::SHAPE &Shape, const SkPaint &Paint) {
  SkRect Bounds = Shape.fRect;
  switch (Shape.fKind) {
    case SkCanvas::SHAPE::kRect:
      cairo_rectangle(C, Shape.fRect.fLeft, Shape.fRect.fTop, Shape.fRect.width(),
                      Shape.fRect.height());
      break;
    case SkCanvas::SHAPE::kRoundRect:
    case SkCanvas::SHAPE::kOval:
      // An oval arrives with radii of half its sides, so the straight edges shrink to nothing: a
      // 40 by 20 oval has radii 20 and 10.
      EmitRoundRect(C, Shape.fRect, Shape.fRx, Shape.fRy);
      break;
    case SkCanvas::SHAPE::kLine:
      cairo_move_to(C, Shape.fRect.fLeft, Shape.fRect.fTop);
      cairo_line_to(C, Shape.fRect.fRight, Shape.fRect.fBottom);
      Bounds.sort();
      break;
    case SkCanvas::SHAPE::kPath:
      // The fill rule stays set on the context afterwards. Rectangles and ovals leave it alone
      // because a single simple outline fills the same under both rules.
      cairo_set_fill_rule(C, Shape.fPath->getFillType() == SkPath::kEvenOdd_FillType
                                 ? CAIRO_FILL_RULE_EVEN_ODD
                                 : CAIRO_FILL_RULE_WINDING);
      EmitVerbs(C, Shape.fPath->verbs(), static_cast<uint32_t>(Shape.fPath->countVerbs()),
                Shape.fPath->points(), 0, 0);
      Bounds = Shape.fPath->getBounds();
      break;
    case SkCanvas::SHAPE::kText:
    case SkCanvas::SHAPE::kPosText: {
      // fRect is unused for text, so the bounds are gathered from the glyph outlines instead.
      Bounds.setEmpty();
      ForEachPlacedGlyph(Shape, Paint, [&](const SkGlyph &Metrics, SkScalar Ox, SkScalar Oy) {
        const SkGlyph &Glyph = Shape.fCache->getGlyphPath(Metrics);
        // A glyph without an outline, such as a space, adds no ink; its advance has still been
        // counted by the walk.
        if (Glyph.fVerbCount == 0) return;
        EmitVerbs(C, Glyph.fVerbs, Glyph.fVerbCount, Glyph.fPoints, Ox, Oy);
        SkRect Ink = SkRect::Make(Glyph.fBounds);
        Ink.offset(Ox, Oy);
        // One unit of slack around the glyph's bounds leaves room for edge coverage when the
        // result sizes a blur mask.
        Ink.outset(1, 1);
        Bounds.join(Ink);
      });
      cairo_set_fill_rule(C, CAIRO_FILL_RULE_WINDING);
      break;
    }
  }
  return Bounds;
}

// Fills or strokes the current path as the paint says.
void PaintCurrentPath(cairo_t *C, const SkPaint &Paint, bool ForceStroke) {
  SkPaint::Style Style = ForceStroke ? SkPaint::kStroke_Style : Paint.getStyle();
  if (Style == SkPaint::kFill_Style) {
    cairo_fill(C);
    return;
  }
  // cairo_fill would discard the path, so the preserving form keeps it for the stroke that
  // follows.
  if (Style == SkPaint::kStrokeAndFill_Style) cairo_fill_preserve(C);
  cairo_set_line_cap(C, Paint.getStrokeCap() == SkPaint::kRound_Cap   ? CAIRO_LINE_CAP_ROUND
                        : Paint.getStrokeCap() == SkPaint::kSquare_Cap ? CAIRO_LINE_CAP_SQUARE
                                                                       : CAIRO_LINE_CAP_BUTT);
  if (Paint.getStrokeWidth() > 0) {
    // Cairo measures the line width in user space when it strokes, so a width of 2 under a scale
    // of 3 covers 6 pixels.
    cairo_set_line_width(C, Paint.getStrokeWidth());
    cairo_stroke(C);
    return;
  }
  // A hairline is one device pixel wide: stroke in device space.
  cairo_save(C);
  // The path was turned into device coordinates as it was emitted, so changing the matrix now
  // affects the pen and not the outline.
  cairo_identity_matrix(C);
  cairo_set_line_width(C, 1.0);
  cairo_stroke(C);
  cairo_restore(C);
}

}  // namespace

SkCanvas::SkCanvas(const SkBitmap &Bitmap) { (void)setBitmapDevice(Bitmap); }  // No device on failure.

SkCanvas::~SkCanvas() {
  // Also gives up the pixel reference held by fBitmap; the pool block of saved states is separate
  // and is freed next.
  dropDevice();
  FreePoolAndClear(&fStack);
  fStackCapacity = 0;
}

void SkCanvas::dropDevice() {
  // Context and surface go before fBitmap is reset, because the surface points into the pixels
  // that the bitmap may be keeping alive.
  if (fContext != nullptr) cairo_destroy(Cr(fContext));
  if (fSurface != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t *>(fSurface));
  fContext = nullptr;
  fSurface = nullptr;
  fBitmap.reset();
  fState.fMatrix.reset();
  fState.fClip.setEmpty();
  fSaveCount = 1;
  fLostSaves = 0;
}

bool SkCanvas::setBitmapDevice(const SkBitmap &Bitmap) {
  dropDevice();
  if (Bitmap.drawsNothing() || Bitmap.config() != SkBitmap::kARGB_8888_Config ||
      Bitmap.rowBytes() > INT32_MAX) {
    return false;
  }
  cairo_surface_t *Surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char *>(Bitmap.getPixels()), CAIRO_FORMAT_ARGB32, Bitmap.width(),
      Bitmap.height(), static_cast<int>(Bitmap.rowBytes()));
  // Cairo reports failure through an object in an error state rather than a null pointer, so the
  // status is tested and the failed object still destroyed.
  if (cairo_surface_status(Surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(Surface);
    return false;
  }
  cairo_t *Context = cairo_create(Surface);
  if (cairo_status(Context) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(Context);
    cairo_surface_destroy(Surface);
    return false;
  }
  fSurface = Surface;
  fContext = Context;
  // The members are set once both Cairo objects are good. Holding a copy of the bitmap keeps a
  // shared pixel store alive as long as the canvas draws into it; a wrapped buffer remains the
  // caller's to keep.
  fBitmap = Bitmap;
  fState.fClip = Bitmap.bounds();
  return true;
}

int SkCanvas::save() {
  int Before = fSaveCount;
  fSaveCount++;
  // The first save raises the count from 1 to 2 and gets slot 0. Slots below kInlineSaves are in
  // fInline, the rest in fStack.
  int Depth = fSaveCount - 2 - fLostSaves;  // Slot of this save.
  STATE *Slot = nullptr;
  // After one save has been lost, later ones are counted as lost too, even if memory is back. The
  // lost saves are then the innermost, which lets restore undo them with a plain counter.
  if (fLostSaves == 0) {
    if (Depth < kInlineSaves) {
      Slot = &fInline[Depth];
    } else {
      int Extra = Depth - kInlineSaves;
      if (Extra >= fStackCapacity) {
        int NewCap = fStackCapacity == 0 ? 16 : fStackCapacity * 2;
        // Capacity goes 16, 32, 64 and so on. The result is held in a local first, so a failure
        // leaves fStack and its capacity unchanged.
        void *New = ReallocateZeroPool(fStack, sizeof(STATE) * fStackCapacity, sizeof(STATE) * NewCap);
        if (New != nullptr) {
          fStack = static_cast<STATE *>(New);
          fStackCapacity = NewCap;
        }
      }
      if (Extra < fStackCapacity) Slot = &fStack[Extra];
    }
  }
  if (Slot == nullptr) {
    // No room: the save is counted, and its restore will leave the state as it is then.
    fLostSaves++;
    return Before;
  }
  *Slot = fState;
  // Reached just for saves that got a slot, and restore mirrors this, so Cairo's stack stays as
  // deep as the stored states.
  if (fContext != nullptr) cairo_save(Cr(fContext));
  return Before;
}

void SkCanvas::restore() {
  // The base level, count 1, has no slot behind it, so surplus restores do nothing.
  if (fSaveCount <= 1) return;
  fSaveCount--;
  if (fLostSaves > 0) {
    fLostSaves--;
    return;
  }
  // The count is already lowered, so this is the slot that the matching save filled: going from 2
  // to 1 reads slot 0.
  int Depth = fSaveCount - 1;
  fState = Depth < kInlineSaves ? fInline[Depth] : fStack[Depth - kInlineSaves];
  if (fContext != nullptr) cairo_restore(Cr(fContext));
  applyMatrix();
}

void SkCanvas::restoreToCount(int Count) {
  // Count is a value returned by save. Restore stops lowering the count at 1, so a smaller target
  // would make the loop run forever.
  if (Count < 1) Count = 1;
  while (fSaveCount > Count) restore();
}

void SkCanvas::applyMatrix() {
  // The 2-D library stops drawing for good after a matrix it cannot invert, so such a matrix is
  // only kept here (and draws nothing) until a restore or a new matrix makes drawing possible.
  if (fContext == nullptr || degenerate()) return;
  cairo_matrix_t M = ToCairo(fState.fMatrix);
  cairo_set_matrix(Cr(fContext), &M);
}

// The new step acts on coordinates before the matrix already in place, as do scale, rotate and
// concat. After a scale of 2, a translate by 10 moves the origin by 20 device pixels.
void SkCanvas::translate(SkScalar Dx, SkScalar Dy) {
  fState.fMatrix.preTranslate(Dx, Dy);
  applyMatrix();
}

void SkCanvas::scale(SkScalar Sx, SkScalar Sy) {
  fState.fMatrix.preScale(Sx, Sy);
  applyMatrix();
}

void SkCanvas::rotate(SkScalar Degrees) { rotate(Degrees, 0, 0); }

void SkCanvas::rotate(SkScalar Degrees, SkScalar Px, SkScalar Py) {
  fState.fMatrix.preRotate(Degrees, Px, Py);
  applyMatrix();
}

void SkCanvas::concat(const SkMatrix &Matrix) {
  fState.fMatrix.preConcat(Matrix);
  applyMatrix();
}

void SkCanvas::setMatrix(const SkMatrix &Matrix) {
  fState.fMatrix = Matrix;
  applyMatrix();
}

void SkCanvas::resetMatrix() { setMatrix(SkMatrix()); }

// Keeps two clips: Cairo's exact one, and in fState a whole-pixel device rectangle around it. The
// answer tells whether that rectangle still has area. Operations other than intersect and replace
// change nothing and just report the current state.
bool SkCanvas::clipRect(const SkRect &Rect, SkRegion::Op Op, bool DoAntiAlias) {
  if (Op != SkRegion::kIntersect_Op && Op != SkRegion::kReplace_Op) return !fState.fClip.isEmpty();
  if (!IsFinite(Rect) || degenerate()) {
    // Nothing can be inside such a clip.
    fState.fClip.setEmpty();
    return false;
  }
  SkRect Device;
  fState.fMatrix.mapRect(&Device, Rect);
  SkIRect Bounds;
  if (DoAntiAlias) {
    // With anti-aliasing the rectangle grows to take in partly covered pixels; without it the
    // edges go to the nearest pixel. A right edge at 20.3 becomes 21 in the first case and 20 in
    // the second.
    Device.roundOut(&Bounds);
  } else {
    Device.round(&Bounds);
  }
  if (Op == SkRegion::kReplace_Op) {
    // Cairo can only narrow a clip, so replacing starts again from the whole bitmap on both sides
    // before the new rectangle is applied.
    fState.fClip = fBitmap.bounds();
    if (fContext != nullptr) cairo_reset_clip(Cr(fContext));
  }
  if (Rect.isEmpty() || !fState.fClip.intersect(Bounds)) fState.fClip.setEmpty();
  if (fContext != nullptr) {
    cairo_t *C = Cr(fContext);
    cairo_new_path(C);
    cairo_set_antialias(C, DoAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (fState.fClip.isEmpty()) {
      cairo_save(C);
      cairo_identity_matrix(C);
      // Clipping to a path without area shuts out later drawing in Cairo too, in agreement with
      // the empty rectangle in fState.
      cairo_rectangle(C, 0, 0, 0, 0);
      cairo_restore(C);
    } else if (!DoAntiAlias && fState.fMatrix.rectStaysRect()) {
      // An axis-aligned clip without anti-aliasing is exactly the rounded device rectangle.
      cairo_save(C);
      // Bounds are device pixels, so they are emitted without the canvas matrix. cairo_restore
      // brings the matrix back but leaves the path, which cairo_clip below then uses.
      cairo_identity_matrix(C);
      cairo_rectangle(C, Bounds.fLeft, Bounds.fTop, Bounds.width(), Bounds.height());
      cairo_restore(C);
    } else {
      cairo_rectangle(C, Rect.fLeft, Rect.fTop, Rect.width(), Rect.height());
    }
    cairo_clip(C);
  }
  return !fState.fClip.isEmpty();
}

bool SkCanvas::getClipDeviceBounds(SkIRect *Bounds) const {
  if (Bounds != nullptr) *Bounds = fState.fClip;
  return !fState.fClip.isEmpty();
}

bool SkCanvas::getClipBounds(SkRect *Bounds) const {
  SkMatrix Inverse;
  // The clip is stored in device pixels, so a matrix without an inverse cannot bring it back to
  // user space; the answer is then an empty rectangle and false.
  if (fState.fClip.isEmpty() || !fState.fMatrix.invert(&Inverse)) {
    if (Bounds != nullptr) Bounds->setEmpty();
    return false;
  }
  SkRect Device = SkRect::Make(fState.fClip);
  Device.outset(1, 1);  // Anti-aliased edges reach one pixel further.
  if (Bounds != nullptr) Inverse.mapRect(Bounds, Device);
  return true;
}

// Errs towards false: both the mapped rectangle, grown by a pixel, and the clip rectangle may be
// larger than what would be drawn. True means that the draw can be skipped.
bool SkCanvas::quickReject(const SkRect &Rect) const {
  if (fState.fClip.isEmpty() || Rect.isEmpty()) return true;
  SkRect Device;
  fState.fMatrix.mapRect(&Device, Rect);
  Device.outset(1, 1);
  return !Device.intersects(SkRect::Make(fState.fClip));
}

void SkCanvas::drawColor(SkColor Color) {
  SkPaint Paint;
  Paint.setColor(Color);
  drawPaint(Paint);
}

void SkCanvas::drawPaint(const SkPaint &Paint) {
  if (!canDraw()) return;
  cairo_t *C = Cr(fContext);
  cairo_new_path(C);
  SetSource(C, Paint);
  // Covers the whole current clip; the paint's style, stroke and mask filter play no part.
  cairo_paint(C);
}

void SkCanvas::drawRect(const SkRect &Rect, const SkPaint &Paint) {
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kRect;
  Shape.fRect = Rect;
  Shape.fRect.sort();
  drawShape(Shape, Paint);
}

void SkCanvas::drawRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, const SkPaint &Paint) {
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kRoundRect;
  Shape.fRect = Rect;
  Shape.fRect.sort();
  Shape.fRx = Rx;
  Shape.fRy = Ry;
  drawShape(Shape, Paint);
}

void SkCanvas::drawOval(const SkRect &Oval, const SkPaint &Paint) {
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kOval;
  Shape.fRect = Oval;
  Shape.fRect.sort();
  Shape.fRx = Shape.fRect.width() / 2;
  Shape.fRy = Shape.fRect.height() / 2;
  drawShape(Shape, Paint);
}

void SkCanvas::drawCircle(SkScalar Cx, SkScalar Cy, SkScalar Radius, const SkPaint &Paint) {
  // The comparison also turns away a NaN radius.
  if (Radius > 0) drawOval(SkRect::MakeLTRB(Cx - Radius, Cy - Radius, Cx + Radius, Cy + Radius), Paint);
}

void SkCanvas::drawLine(SkScalar X0, SkScalar Y0, SkScalar X1, SkScalar Y1, const SkPaint &Paint) {
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kLine;
  // The two ends are left unsorted, as sorting would alter the line: from (0, 10) to (10, 0) it
  // would become the other diagonal, (0, 0) to (10, 10).
  Shape.fRect = SkRect::MakeLTRB(X0, Y0, X1, Y1);
  drawShape(Shape, Paint);
}

void SkCanvas::drawPath(const SkPath &Path, const SkPaint &Paint) {
  if (Path.isEmpty() || Path.allocFailed()) return;
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kPath;
  Shape.fPath = &Path;
  drawShape(Shape, Paint);
}

void SkCanvas::drawText(const void *Text, size_t ByteLength, SkScalar X, SkScalar Y,
                        const SkPaint &Paint) {
  if (Text == nullptr || ByteLength == 0 || !canDraw()) return;
  // The cache is detached for the length of the draw and has to be attached again. drawShape's
  // early returns all come back here, so the call below is reached on those too.
  SkGlyphCache *Cache = SkGlyphCache::DetachCache(Paint);
  if (Cache == nullptr) return;
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kText;
  Shape.fText = Text;
  Shape.fByteLength = ByteLength;
  Shape.fX = X;
  Shape.fY = Y;
  Shape.fCache = Cache;
  drawShape(Shape, Paint);
  SkGlyphCache::AttachCache(Cache);
}

void SkCanvas::drawPosText(const void *Text, size_t ByteLength, const SkPoint Positions[],
                           const SkPaint &Paint) {
  if (Text == nullptr || ByteLength == 0 || Positions == nullptr || !canDraw()) return;
  // Positions must hold one entry per character or glyph of the text. One bad coordinate drops the
  // whole draw, since drawShape checks fX and fY but not this array.
  for (int Index = 0, Count = Paint.countText(Text, ByteLength); Index < Count; Index++) {
    if (!__builtin_isfinite(Positions[Index].fX) || !__builtin_isfinite(Positions[Index].fY)) return;
  }
  SkGlyphCache *Cache = SkGlyphCache::DetachCache(Paint);
  if (Cache == nullptr) return;
  SHAPE Shape = {};
  Shape.fKind = SHAPE::kPosText;
  Shape.fText = Text;
  Shape.fByteLength = ByteLength;
  Shape.fPositions = Positions;
  Shape.fCache = Cache;
  drawShape(Shape, Paint);
  SkGlyphCache::AttachCache(Cache);
}

namespace {

// Text without transform, mask filter or stroke: each glyph's cached coverage image is painted
// at the whole pixel nearest its origin.
void DrawGlyphImages(cairo_t *C, const SkCanvas::SHAPE &Shape, const SkPaint &Paint,
                     const SkMatrix &Matrix) {
  SetSource(C, Paint);
  cairo_save(C);
  cairo_identity_matrix(C);
  ForEachPlacedGlyph(Shape, Paint, [&](const SkGlyph &Metrics, SkScalar Ox, SkScalar Oy) {
    const SkGlyph &Glyph = Shape.fCache->getGlyphImage(Metrics);
    if (Glyph.fImage == nullptr) return;
    // The rounded origin plus the image's own offset: an origin of 10.4 under a translation of 5.3
    // gives 15.7, so 16, and an image offset of 1 puts the left edge at 17.
    int Left = SkScalarRoundToInt(Ox + Matrix.getTranslateX()) + Glyph.fImageLeft;
    int Top = SkScalarRoundToInt(Oy + Matrix.getTranslateY()) + Glyph.fImageTop;
    cairo_surface_t *Mask = cairo_image_surface_create_for_data(
        Glyph.fImage, CAIRO_FORMAT_A8, Glyph.fImageWidth, Glyph.fImageHeight, Glyph.fImageStride);
    // The image serves as a stencil for the source set above, so a cached image works for whatever
    // colour or gradient the paint has.
    if (cairo_surface_status(Mask) == CAIRO_STATUS_SUCCESS) cairo_mask_surface(C, Mask, Left, Top);
    cairo_surface_destroy(Mask);
  });
  cairo_restore(C);
}

}  // namespace

void SkCanvas::drawShape(const SHAPE &Shape, const SkPaint &Paint) {
  // One bad number here ends the draw before Cairo sees it, because a Cairo context that runs into
  // an error stays in that state and ignores later drawing.
  if (!canDraw() || !IsFinite(Shape.fRect) || !__builtin_isfinite(Shape.fRx) ||
      !__builtin_isfinite(Shape.fRy) || !__builtin_isfinite(Shape.fX) ||
      !__builtin_isfinite(Shape.fY) || !__builtin_isfinite(Paint.getStrokeWidth()) ||
      (Shape.fKind == SHAPE::kPath &&
       (!Shape.fPath->isFinite() || !IsFinite(Shape.fPath->getBounds())))) {
    return;
  }
  cairo_t *C = Cr(fContext);
  // The quick route needs plain filled, anti-aliased text under a pure translation, as the cached
  // images have a fixed size and direction. Other text goes on as outlines.
  if ((Shape.fKind == SHAPE::kText || Shape.fKind == SHAPE::kPosText) && Paint.isAntiAlias() &&
      Paint.getStyle() == SkPaint::kFill_Style && Paint.getMaskFilter() == nullptr &&
      fState.fMatrix.isTranslate()) {
    cairo_new_path(C);
    DrawGlyphImages(C, Shape, Paint, fState.fMatrix);
    return;
  }
  // A line has no inside to fill, so it is stroked whatever style the paint names.
  bool ForceStroke = Shape.fKind == SHAPE::kLine;
  cairo_antialias_t Antialias = Paint.isAntiAlias() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
  SkMaskFilter::BlurRec Blur;
  bool Blurred = Paint.getMaskFilter() != nullptr && Paint.getMaskFilter()->asABlur(&Blur);

  cairo_new_path(C);
  cairo_set_antialias(C, Antialias);
  if (!Blurred) {
    SetSource(C, Paint);
    bool Hairline = ForceStroke && !Paint.isAntiAlias() && Paint.getStrokeWidth() == 0;
    if (Hairline) {
      // A hairline without anti-aliasing lights the pixel row (or column) that holds its
      // coordinate rounded, as Skia's does: a line at y = 3 is row 3. A one-pixel stroke centred
      // on the coordinate would sit on the boundary of rows 2 and 3 instead. The line moves
      // across its major direction only, so that its ends stay where they are.
      SkPoint Delta;
      fState.fMatrix.mapVector(Shape.fRect.fRight - Shape.fRect.fLeft,
                               Shape.fRect.fBottom - Shape.fRect.fTop, &Delta);
      // A mostly horizontal line on the device is moved down, a mostly vertical one to the right;
      // an exact diagonal counts as horizontal.
      bool Wide = SkScalarAbs(Delta.fX) >= SkScalarAbs(Delta.fY);
      cairo_save(C);
      cairo_matrix_t Matrix;
      // The extra 1/128 breaks ties. A line at y = 2.5 moves to about 3.008, and its one-pixel
      // stroke spans about 2.508 to 3.508, which takes in the centre of row 3 and not that of row
      // 2.
      cairo_matrix_init_translate(&Matrix, Wide ? 0 : kHairlineShift, Wide ? kHairlineShift : 0);
      cairo_matrix_t Canvas = ToCairo(fState.fMatrix);
      // cairo_matrix_multiply applies its first operand first, so points go through the canvas
      // matrix and are then shifted by device pixels. The other order would scale the shift.
      cairo_matrix_multiply(&Matrix, &Canvas, &Matrix);
      cairo_set_matrix(C, &Matrix);
    }
    (void)EmitShape(C, Shape, Paint);  // The bounds are only needed for the mask.
    PaintCurrentPath(C, Paint, ForceStroke);
    if (Hairline) cairo_restore(C);
    return;
  }

  // Blurred: draw the coverage into an 8-bit mask in pool, blur it, and paint through it.
  SkRect Local = EmitShape(C, Shape, Paint);
  // The shape was emitted into C to learn its bounds; the path is dropped so that it does not leak
  // into a later draw.
  cairo_new_path(C);
  bool Stroked = ForceStroke || Paint.getStyle() != SkPaint::kFill_Style;
  SkScalar Scale = MatrixScale(fState.fMatrix);
  if (Stroked) {
    // Ink reaches half the stroke width past the outline, with one unit of slack: a width of 4
    // grows the bounds by 3. A hairline counts as one device pixel, converted to user units by the
    // scale.
    SkScalar Half = Paint.getStrokeWidth() > 0 ? Paint.getStrokeWidth() / 2 : 1 / (Scale > 0 ? Scale : 1);
    Local.outset(Half + 1, Half + 1);
  }
  SkRect DeviceRect;
  fState.fMatrix.mapRect(&DeviceRect, Local);
  // The blur runs on device pixels, so its strength follows the canvas scale: a sigma of 3 under a
  // scale of 2 becomes 6.
  SkScalar Sigma = Blur.fSigma * (Scale > 0 ? Scale : 1);
  int Margin = SkBlurMask::Margin(Sigma);
  SkIRect Area;
  DeviceRect.roundOut(&Area);
  Area.fLeft -= Margin;
  Area.fTop -= Margin;
  Area.fRight += Margin;
  Area.fBottom += Margin;
  // Ink outside the clip can still blur into it, so the mask reaches one margin past the clip.
  // Cutting it there keeps the mask near the size of the visible area even for a huge shape.
  SkIRect Reach = fState.fClip;
  Reach.fLeft -= Margin;
  Reach.fTop -= Margin;
  Reach.fRight += Margin;
  Reach.fBottom += Margin;
  if (!Area.intersect(Reach)) return;
  // Caps the mask at 2^26 pixels, so 8192 by 8192 still passes. The product is taken in 64 bits
  // because two int sides could overflow.
  if (static_cast<int64_t>(Area.width()) * Area.height() > 64ll * 1024 * 1024) return;
  // Cairo asks for rows padded to its own alignment of 4 bytes: a width of 13 gives a stride of
  // 16.
  int Stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, Area.width());
  if (Stride <= 0) return;
  uint8_t *Mask = static_cast<uint8_t *>(AllocateZeroPool(static_cast<size_t>(Stride) * Area.height()));
  if (Mask == nullptr) return;
  cairo_surface_t *MaskSurface = cairo_image_surface_create_for_data(
      Mask, CAIRO_FORMAT_A8, Area.width(), Area.height(), Stride);
  cairo_t *M = cairo_create(MaskSurface);
  // Later transforms act on points first, so the shape goes through the canvas matrix and is then
  // moved to put the corner of Area at mask pixel (0, 0).
  cairo_translate(M, -Area.fLeft, -Area.fTop);
  cairo_matrix_t Matrix = ToCairo(fState.fMatrix);
  cairo_transform(M, &Matrix);
  cairo_set_antialias(M, Antialias);
  // An 8-bit mask keeps coverage alone, so opaque black will do; the paint's colour and alpha come
  // in when the mask is used.
  cairo_set_source_rgba(M, 0, 0, 0, 1);
  (void)EmitShape(M, Shape, Paint);
  PaintCurrentPath(M, Paint, ForceStroke);
  // Read before the context is destroyed. It also covers a failed surface or context, since Cairo
  // carries such errors along and skips the drawing.
  bool Drawn = cairo_status(M) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(M);
  // BlurInPlace writes to the memory behind Cairo's back: the flush finishes pending drawing
  // first, and marking the surface dirty afterwards makes Cairo read the changed bytes.
  cairo_surface_flush(MaskSurface);
  if (Drawn && SkBlurMask::BlurInPlace(Mask, Stride, Area.height(), Sigma, Blur.fStyle)) {
    cairo_surface_mark_dirty(MaskSurface);
    // Set while the canvas matrix is still in force, so that a gradient lines up with the shape;
    // the mask itself is then placed in device pixels.
    SetSource(C, Paint);
    cairo_save(C);
    cairo_identity_matrix(C);
    cairo_mask_surface(C, MaskSurface, Area.fLeft, Area.fTop);
    cairo_restore(C);
  }
  // The surface goes before the pool block it points into.
  cairo_surface_destroy(MaskSurface);
  FreePool(Mask);
}

void SkCanvas::drawBitmap(const SkBitmap &Bitmap, SkScalar Left, SkScalar Top,
                          const SkPaint *Paint) {
  SkMatrix ToDevice = fState.fMatrix;
  // Puts the bitmap's top left corner at (Left, Top) in user space, ahead of the canvas matrix, so
  // the position is scaled and rotated with the image.
  ToDevice.preTranslate(Left, Top);
  drawBitmapMatrix(Bitmap, Bitmap.bounds(), ToDevice, Paint);
}

void SkCanvas::drawBitmapRect(const SkBitmap &Bitmap, const SkIRect *Source, const SkRect &Dst,
                              const SkPaint *Paint) {
  if (Source == nullptr) {
    drawBitmapRectToRect(Bitmap, nullptr, Dst, Paint);
    return;
  }
  SkRect Part = SkRect::Make(*Source);
  drawBitmapRectToRect(Bitmap, &Part, Dst, Paint);
}

void SkCanvas::drawBitmapRectToRect(const SkBitmap &Bitmap, const SkRect *Source,
                                    const SkRect &Dst, const SkPaint *Paint) {
  if (Bitmap.drawsNothing() || Dst.isEmpty() || !IsFinite(Dst)) return;
  SkRect Src = Source != nullptr ? *Source : SkRect::Make(Bitmap.bounds());
  if (Src.isEmpty() || !IsFinite(Src)) return;
  // Source -> Dst, then the canvas matrix.
  SkMatrix Map;
  // Scale is the ratio of the sides, and the offset brings the source corner onto the target's. A
  // source from 10 to 30 shown at 100 to 140 has scale 2 and offset 100 - 10 * 2 = 80, so 10 lands
  // on 100 and 30 on 140.
  Map.setAll(Dst.width() / Src.width(), 0, Dst.fLeft - Src.fLeft * Dst.width() / Src.width(), 0,
             Dst.height() / Src.height(), Dst.fTop - Src.fTop * Dst.height() / Src.height());
  // A source reaching past the bitmap is cut here, after the mapping was worked out from the full
  // source. The remaining part keeps its scale and place, and the rest of Dst is left untouched.
  SkRect Inside = Src;
  if (!Inside.intersect(SkRect::Make(Bitmap.bounds()))) return;
  SkIRect Pixels;
  // Cairo is given whole pixels, so a source from 2.5 to 7.5 draws columns 2 to 8 and the clip
  // below trims them back to the fraction.
  Inside.roundOut(&Pixels);
  if (!Pixels.intersect(Bitmap.bounds())) return;
  SkMatrix ToDevice = fState.fMatrix;
  ToDevice.preConcat(Map);
  // The image is placed at the subset's origin; the visible part is cut to Inside.
  SkMatrix Place = ToDevice;
  Place.preTranslate(SkIntToScalar(Pixels.fLeft), SkIntToScalar(Pixels.fTop));
  if (!canDraw() || !ToDevice.invert(nullptr)) return;
  cairo_t *C = Cr(fContext);
  // The matrix and clip set here are for this image and bypass fState; the restore at the end
  // brings Cairo back in line with it.
  cairo_save(C);
  cairo_matrix_t Matrix = ToCairo(ToDevice);
  cairo_set_matrix(C, &Matrix);
  cairo_new_path(C);
  cairo_set_antialias(C, Paint != nullptr && Paint->isAntiAlias() ? CAIRO_ANTIALIAS_DEFAULT
                                                                   : CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(C, Inside.fLeft, Inside.fTop, Inside.width(), Inside.height());
  cairo_clip(C);
  drawBitmapMatrix(Bitmap, Pixels, Place, Paint);
  cairo_restore(C);
}

void SkCanvas::drawBitmapMatrix(const SkBitmap &Bitmap, const SkIRect &Source,
                                const SkMatrix &ToDevice, const SkPaint *Paint) {
  if (!canDraw() || Bitmap.drawsNothing() || Bitmap.config() != SkBitmap::kARGB_8888_Config ||
      Source.isEmpty() || Bitmap.rowBytes() > INT32_MAX || !ToDevice.invert(nullptr)) {
    return;
  }
  cairo_t *C = Cr(fContext);
  SkBitmap Filtered;
  const SkBitmap *Use = &Bitmap;
  SkIRect Part = Source;
  if (Paint != nullptr && Paint->getColorFilter() != nullptr) {
    // Filter a copy of the part that is drawn.
    SkBitmap Sub;
    // A subset shares the caller's pixels, so it is copied before the filter writes to it.
    // Filtered is declared outside this block because the image surface below goes on using its
    // memory.
    if (!Bitmap.extractSubset(&Sub, Source) || !Sub.copyTo(&Filtered)) return;
    for (int32_t Y = 0; Y < Filtered.height(); Y++) {
      SkPMColor *Row = Filtered.getAddr32(0, Y);
      Paint->getColorFilter()->filterSpan(Row, Filtered.width(), Row);
    }
    Use = &Filtered;
    Part = Filtered.bounds();
  }
  // Address of the part's first pixel; the surface then steps by the full bitmap's row bytes. For
  // part (5, 2) with 400-byte rows that is 2 * 400 + 5 * 4 = 820 bytes in.
  uint8_t *Origin = static_cast<uint8_t *>(Use->getPixels()) +
                    static_cast<size_t>(Part.fTop) * Use->rowBytes() +
                    static_cast<size_t>(Part.fLeft) * 4;
  cairo_surface_t *Image = cairo_image_surface_create_for_data(
      Origin, CAIRO_FORMAT_ARGB32, Part.width(), Part.height(), static_cast<int>(Use->rowBytes()));
  if (cairo_surface_status(Image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(Image);
    return;
  }
  // Anti-aliasing asks for smooth sampling as well, not just the paint's filter flag. Without a
  // paint the nearest pixel is taken.
  bool Filter = Paint != nullptr && (Paint->isFilterBitmap() || Paint->isAntiAlias());
  cairo_save(C);
  cairo_matrix_t Matrix = ToCairo(ToDevice);
  cairo_set_matrix(C, &Matrix);
  cairo_new_path(C);
  cairo_set_antialias(C, Paint != nullptr && Paint->isAntiAlias() ? CAIRO_ANTIALIAS_DEFAULT
                                                                   : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_surface(C, Image, 0, 0);
  // This pattern belongs to the context and is not destroyed here. It was made for this one
  // source, so its filter and extend settings do not reach other draws.
  cairo_pattern_t *Pattern = cairo_get_source(C);
  cairo_pattern_set_filter(Pattern, Filter ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  // Pad so that filtering near the edges does not fade to transparent; the rectangle cuts the
  // drawing to the image.
  cairo_pattern_set_extend(Pattern, CAIRO_EXTEND_PAD);
  cairo_rectangle(C, 0, 0, Part.width(), Part.height());
  cairo_clip(C);
  // Of the paint's colour just the alpha matters to an image; no paint means opaque.
  unsigned Alpha = Paint != nullptr ? Paint->getAlpha() : 255;
  if (Alpha == 255) {
    cairo_paint(C);
  } else {
    cairo_paint_with_alpha(C, Alpha / 255.0);
  }
  // Drops the context's hold on the image source before the surface is destroyed, while the pixels
  // it wraps still exist.
  cairo_restore(C);
  cairo_surface_destroy(Image);
  // Finishes pending drawing on the canvas, so the result is in the bitmap's memory when it is
  // read directly.
  cairo_surface_flush(static_cast<cairo_surface_t *>(fSurface));
}

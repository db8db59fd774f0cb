// The canvas: draws into a bitmap through a matrix and a clip. The canvas owns the matrix and
// clip stack (save and restore are counted); the paint owns how each thing is drawn.
#pragma once

#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkMatrix.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkPath.h"

// How a new clip combines with the current one. Intersect and replace are supported.
class SkRegion {
 public:
  enum Op {
    kDifference_Op,
    kIntersect_Op,
    kUnion_Op,
    kXOR_Op,
    kReverseDifference_Op,
    kReplace_Op,
  };
};

class SkCanvas {
 public:
  // A canvas with no device: it draws nothing until setBitmapDevice.
  SkCanvas() = default;
  // A canvas drawing into Bitmap's pixels (see setBitmapDevice).
  explicit SkCanvas(const SkBitmap &Bitmap);
  SkCanvas(const SkCanvas &) = delete;
  SkCanvas &operator=(const SkCanvas &) = delete;
  virtual ~SkCanvas();

  /**
    Draws from now on into Bitmap's pixels (shared, not copied); the matrix and clip are reset
    and all saves dropped.

    @return false when the bitmap has no ARGB_8888 pixels or the drawing surface could not be
            made; the canvas then has no device and draws nothing.
  **/
  bool setBitmapDevice(const SkBitmap &Bitmap);
  // The bitmap drawn into (empty without a device).
  const SkBitmap &getDevice() const { return fBitmap; }

  // Saves the matrix and the clip; answers the save count before the save.
  int save();
  // Back to the matrix and clip of the last save; nothing without a save.
  void restore();
  int getSaveCount() const { return fSaveCount; }
  // Restores until the save count is Count (at least 1).
  void restoreToCount(int Count);

  void translate(SkScalar Dx, SkScalar Dy);
  void scale(SkScalar Sx, SkScalar Sy);
  void rotate(SkScalar Degrees);
  // Rotation about the point (Px, Py) of the current coordinates.
  void rotate(SkScalar Degrees, SkScalar Px, SkScalar Py);
  void concat(const SkMatrix &Matrix);
  void setMatrix(const SkMatrix &Matrix);
  void resetMatrix();
  const SkMatrix &getTotalMatrix() const { return fState.fMatrix; }

  /**
    Narrows the clip to Rect (in current coordinates). Without anti-aliasing the edges fall on
    pixel boundaries.

    @return true when the clip is not empty afterwards. Ops other than intersect and replace
            leave the clip as it is.
  **/
  bool clipRect(const SkRect &Rect, SkRegion::Op Op = SkRegion::kIntersect_Op,
                bool DoAntiAlias = false);
  // Clip bounds in current coordinates, grown to whole device pixels; false when empty.
  bool getClipBounds(SkRect *Bounds) const;
  // Clip bounds in device pixels; false when empty.
  bool getClipDeviceBounds(SkIRect *Bounds) const;
  // True when Rect (current coordinates) surely draws nothing.
  bool quickReject(const SkRect &Rect) const;

  // Blends the colour over everything inside the clip.
  void drawColor(SkColor Color);
  // Fills everything inside the clip with the paint.
  void drawPaint(const SkPaint &Paint);
  void drawRect(const SkRect &Rect, const SkPaint &Paint);
  void drawIRect(const SkIRect &Rect, const SkPaint &Paint) { drawRect(SkRect::Make(Rect), Paint); }
  void drawRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, const SkPaint &Paint);
  void drawOval(const SkRect &Oval, const SkPaint &Paint);
  void drawCircle(SkScalar Cx, SkScalar Cy, SkScalar Radius, const SkPaint &Paint);
  // A line is always stroked, whatever the paint's style. A hairline without anti-aliasing
  // lights the pixels of its rounded coordinates (a line at y = 3 is row 3, as in Skia).
  void drawLine(SkScalar X0, SkScalar Y0, SkScalar X1, SkScalar Y1, const SkPaint &Paint);
  void drawPath(const SkPath &Path, const SkPaint &Paint);

  /**
    Draws the bitmap with its top-left corner at (Left, Top). The paint (optional) gives the
    alpha, the colour filter and whether scaled or rotated pixels are filtered.
  **/
  void drawBitmap(const SkBitmap &Bitmap, SkScalar Left, SkScalar Top,
                  const SkPaint *Paint = nullptr);
  /**
    Draws the part Source of the bitmap (null: all of it) scaled into Dst. A Source that reaches
    outside the bitmap is cut to it, and Dst shrinks in the same proportion. Pixels are sampled
    bilinearly when the paint has anti-aliasing or bitmap filtering on, else the nearest pixel.
  **/
  void drawBitmapRect(const SkBitmap &Bitmap, const SkIRect *Source, const SkRect &Dst,
                      const SkPaint *Paint = nullptr);
  void drawBitmapRectToRect(const SkBitmap &Bitmap, const SkRect *Source, const SkRect &Dst,
                            const SkPaint *Paint = nullptr);

  // Draws text (in the paint's encoding) with its baseline origin at (X, Y), glyph after glyph
  // by their advances with automatic kerning.
  void drawText(const void *Text, size_t ByteLength, SkScalar X, SkScalar Y,
                const SkPaint &Paint);
  // Draws each glyph of the text at its own baseline origin; Positions holds one point for each
  // glyph (countText).
  void drawPosText(const void *Text, size_t ByteLength, const SkPoint Positions[],
                   const SkPaint &Paint);

  struct SHAPE;

 private:
  struct STATE {
    SkMatrix fMatrix;
    SkIRect fClip;  // Device bounds of the clip.
  };

  // True when the matrix cannot draw: not invertible or not finite. Nothing is drawn then.
  bool degenerate() const { return !fState.fMatrix.invert(nullptr); }
  bool canDraw() const { return fContext != nullptr && !fState.fClip.isEmpty() && !degenerate(); }

  void dropDevice();
  void applyMatrix();
  void drawShape(const SHAPE &Shape, const SkPaint &Paint);
  void drawBitmapMatrix(const SkBitmap &Bitmap, const SkIRect &Source, const SkMatrix &ToDevice,
                        const SkPaint *Paint);

  SkBitmap fBitmap;
  void *fSurface = nullptr;  // The 2-D library's surface over fBitmap's pixels.
  void *fContext = nullptr;  // The 2-D library's drawing context on it.
  // Saves up to this depth need no memory.
  static constexpr int kInlineSaves = 16;

  STATE fState = {SkMatrix(), SkIRect::MakeEmpty()};
  STATE fInline[kInlineSaves];
  STATE *fStack = nullptr;  // Saved states past the inline ones, fStackCapacity slots.
  int fStackCapacity = 0;
  int fSaveCount = 1;
  int fLostSaves = 0;  // Saves that could not be stored; their restores only count down.
};

// Saves the canvas and restores it to the same count when the scope ends.
class SkAutoCanvasRestore {
 public:
  SkAutoCanvasRestore(SkCanvas *Canvas, bool DoSave) : fCanvas(Canvas) {
    fSaveCount = Canvas != nullptr ? Canvas->getSaveCount() : 0;
    if (Canvas != nullptr && DoSave) Canvas->save();
  }
  ~SkAutoCanvasRestore() { restore(); }
  SkAutoCanvasRestore(const SkAutoCanvasRestore &) = delete;
  SkAutoCanvasRestore &operator=(const SkAutoCanvasRestore &) = delete;
  // Restores now; the destructor then does nothing.
  void restore() {
    if (fCanvas != nullptr) fCanvas->restoreToCount(fSaveCount);
    fCanvas = nullptr;
  }

 private:
  SkCanvas *fCanvas;
  int fSaveCount;
};

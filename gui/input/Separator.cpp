// The separator's drawing.
#include "gui/input/Separator.h"

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkShader.h"
#include "gui/window/Window.h"

// Draws a rule across its whole window in the window's colour. Draw takes one of two paths by
// Style: a hairline along the bottom or right edge, or one thick stroke along the centre line that
// fills the window. The fading styles only add a radial gradient to the paint before that same
// stroke. Size and colour are read again at each draw, so nothing has to be refreshed when the
// window changes.
CSeparator::CSeparator(CWindow *Parent) : CWidget(Parent), Style(SEPARATOR_STYLE_BAND), Orientation(SEPARATOR_HORIZONTAL) {}

VOID CSeparator::Draw(SkCanvas *Canvas) {
  CWindow *Own = GetWindow();
  if (Canvas == nullptr || Own == nullptr) {
    return;
  }
  SkScalar Width = static_cast<SkScalar>(Own->GetWidth());
  SkScalar Height = static_cast<SkScalar>(Own->GetHeight());
  SkColor Color = Own->GetColor();
  BOOLEAN Horizontal = Orientation == SEPARATOR_HORIZONTAL;
  SkPaint Paint;
  Paint.setColor(Color);
  Paint.setStyle(SkPaint::kStroke_Style);
  if (Style == SEPARATOR_STYLE_HAIRLINE) {
    // Skia draws a stroke of width 0 as one device pixel, whatever the canvas scale.
    Paint.setStrokeWidth(0);
    if (Horizontal) {
      Canvas->drawLine(0, Height - 1, Width, Height - 1, Paint);
    } else {
      Canvas->drawLine(Width - 1, 0, Width - 1, Height, Paint);
    }
    return;
  }
  if (Style != SEPARATOR_STYLE_BAND && Style != SEPARATOR_STYLE_FADE_LEFT && Style != SEPARATOR_STYLE_FADE_RIGHT &&
      Style != SEPARATOR_STYLE_FADE_BOTH) {
    return;
  }
  if (Style != SEPARATOR_STYLE_BAND) {
    SkPoint Center = SkPoint::Make(0, Height / 2);
    SkScalar Radius = Width;
    SkColor Colors[2] = {Color, SK_ColorTRANSPARENT};
    if (Style == SEPARATOR_STYLE_FADE_LEFT) {
      Center = SkPoint::Make(Width, Height / 2);
    } else if (Style == SEPARATOR_STYLE_FADE_RIGHT) {
      Colors[1] = SkColorSetA(Color, 0);
    } else {
      Center = SkPoint::Make(Width / 2, Height / 2);
      Radius = Width / 2;
    }
    if (Radius > 0) {
      SkShader *Shader = SkGradientShader::CreateRadial(Center, Radius, Colors, nullptr, 2, SkShader::kClamp_TileMode);
      // The paint takes its own reference and setShader returns the shader, so this drops the
      // creation reference.
      SkSafeUnref(Paint.setShader(Shader));
    }
  }
  if (Horizontal) {
    // In a window 10 high the stroke is 10 thick around y = 5 and so covers 0 to 10.
    Paint.setStrokeWidth(Height);
    Canvas->drawLine(0, Height / 2, Width, Height / 2, Paint);
  } else {
    Paint.setStrokeWidth(Width);
    Canvas->drawLine(Width / 2, 0, Width / 2, Height, Paint);
  }
}

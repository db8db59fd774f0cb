// The recipes of the board's artwork, the catalogue reader, the contact sheet and the encoders.
#include "tools/images/ImageArt.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkPath.h"
#include "gui/gfx/SkShader.h"

namespace tools::images {
namespace {

// Angles below are in radians. With y growing downwards, a rising angle turns clockwise on the
// picture and -kPi / 2 points up.
constexpr float kPi = 3.14159265f;

// Replaces the alpha byte rather than scaling it: WithAlpha(0xFF112233, 0x40) is 0x40112233. alpha
// is expected in 0..255.
uint32_t WithAlpha(uint32_t color, unsigned alpha) { return (color & 0x00FFFFFF) | (alpha << 24); }

// Blends each channel on its own, alpha included; t = 0 gives a and t = 1 gives b. Halfway between
// 0xFF000000 and 0xFFFFFFFF each colour channel is 127.5, which rounds to 128, so the result is
// 0xFF808080.
uint32_t Mix(uint32_t a, uint32_t b, float t) {
  auto channel = [&](int shift) {
    float x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    // The clamp keeps a t outside 0..1 from carrying into the neighbouring channel when the value
    // is shifted into place.
    return (uint32_t)std::lround(std::clamp(x, 0.0f, 255.0f)) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

SkPaint Fill(uint32_t color) {
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setColor(color);
  return paint;
}

// The stroke is centred on the path and its round caps reach half the width beyond the end points,
// so shapes near the image's edge must be inset by at least that much.
SkPaint Stroke(uint32_t color, float width) {
  SkPaint paint = Fill(color);
  paint.setStyle(SkPaint::kStroke_Style);
  paint.setStrokeWidth(width);
  paint.setStrokeCap(SkPaint::kRound_Cap);
  return paint;
}

// A vertical gradient, one row at a time (the layer draws radial gradients only).
void VerticalGradient(SkCanvas &canvas, SkRect rect, uint32_t top, uint32_t bottom) {
  SkPaint paint;
  // Rounding up gives a fractional height a last, thinner row: 2.5 pixels make three rows, and the
  // min() below cuts the third to half a pixel.
  int rows = (int)std::ceil(rect.height());
  for (int row = 0; row < rows; row++) {
    // Dividing by rows - 1 gives the first row exactly the top colour and the last exactly the
    // bottom one. A single row takes the top colour, which also avoids a division by zero.
    paint.setColor(Mix(top, bottom, rows > 1 ? (float)row / (rows - 1) : 0));
    canvas.drawRect(SkRect::MakeLTRB(rect.fLeft, rect.fTop + row, rect.fRight,
                                     std::min(rect.fTop + row + 1, rect.fBottom)),
                    paint);
  }
}

// Works column by column as VerticalGradient does by rows. Alpha is blended too, so passing the
// same colour with alpha 0 at one end makes a fade. A width of zero or less draws nothing.
void HorizontalGradient(SkCanvas &canvas, SkRect rect, uint32_t left, uint32_t right) {
  SkPaint paint;
  int cols = (int)std::ceil(rect.width());
  for (int col = 0; col < cols; col++) {
    paint.setColor(Mix(left, right, cols > 1 ? (float)col / (cols - 1) : 0));
    canvas.drawRect(SkRect::MakeLTRB(rect.fLeft + col, rect.fTop,
                                     std::min(rect.fLeft + col + 1, rect.fRight), rect.fBottom),
                    paint);
  }
}

void Glow(SkCanvas &canvas, float cx, float cy, float radius, uint32_t color) {
  // The colour falls to a third of its alpha at 45 % of the radius and to nothing at the rim; an
  // alpha of 0x30 passes through 0x10. All three stops share one RGB value, so the fade does not
  // drift towards black.
  SkColor colors[3] = {color, WithAlpha(color, (color >> 24) / 3), WithAlpha(color, 0)};
  SkScalar positions[3] = {0, 0.45f, 1};
  SkShader *shader = SkGradientShader::CreateRadial(SkPoint::Make(cx, cy), radius, colors,
                                                    positions, 3, SkShader::kClamp_TileMode);
  if (shader == nullptr) return;
  SkPaint paint;
  paint.setAntiAlias(true);
  paint.setShader(shader);
  // The paint holds its own reference to the shader, so the one from the creation is given up
  // here.
  shader->unref();
  canvas.drawCircle(cx, cy, radius, paint);
}

// Draws the blurred silhouette alone, moved by (dx, dy). Call it before drawing the shape itself,
// or the shadow lands on top. If the blur filter cannot be created, the shadow is drawn with hard
// edges.
void Shadow(SkCanvas &canvas, const SkPath &path, float radius, uint32_t color, float dx, float dy) {
  SkPaint paint = Fill(color);
  if (SkMaskFilter *blur = SkBlurMaskFilter::Create(radius, SkMaskFilter::kNormal_BlurStyle)) {
    paint.setMaskFilter(blur);
    blur->unref();
  }
  // The offset goes through the canvas matrix, so it has to be undone before the caller draws the
  // shape at its own place.
  canvas.save();
  canvas.translate(dx, dy);
  canvas.drawPath(path, paint);
  canvas.restore();
}

// y is the baseline, and align says what x is: 0 the left end, 1 the centre, 2 the right end. A
// missing typeface or an empty text draws nothing.
void Text(SkCanvas &canvas, SkTypeface *face, const std::string &text, float x, float y, float size,
          uint32_t color, int align = 0) {
  if (face == nullptr || text.empty()) return;
  SkPaint paint = Fill(color);
  paint.setTypeface(face);
  paint.setTextSize(size);
  paint.setTextEncoding(SkPaint::kUTF8_TextEncoding);
  float width = paint.measureText(text.data(), text.size());
  if (align == 1) x -= width / 2;
  if (align == 2) x -= width;
  canvas.drawText(text.data(), text.size(), x, y, paint);
}

// Text scaled down until it fits the width.
void FitText(SkCanvas &canvas, SkTypeface *face, const std::string &text, float cx, float y,
             float size, float maxWidth, uint32_t color) {
  if (face == nullptr) return;
  SkPaint paint;
  paint.setTypeface(face);
  paint.setTextEncoding(SkPaint::kUTF8_TextEncoding);
  // Tries sizes in half-unit steps and stops at the first that fits. Once 6 is reached the text is
  // drawn at that size even if it is still too wide.
  for (; size > 6; size -= 0.5f) {
    paint.setTextSize(size);
    if (paint.measureText(text.data(), text.size()) <= maxWidth) break;
  }
  Text(canvas, face, text, cx, y, size, color, 1);
}

// ---- glyphs: drawn into a box of size s at (x, y) in one colour -----------------------------

void GlyphDisk(SkCanvas &c, float x, float y, float s, uint32_t color) {
  // All measures are fractions of s, so the glyph scales as a whole, but line widths have a floor
  // to stay visible when small: at s = 16 the outline would be 1.12 wide and is drawn at 1.5.
  float w = s * 0.9f, h = s * 0.62f;
  SkRect body = SkRect::MakeXYWH(x + (s - w) / 2, y + (s - h) / 2, w, h);
  c.drawRoundRect(body, s * 0.1f, s * 0.1f, Stroke(color, std::max(1.5f, s * 0.07f)));
  float ly = body.fBottom - h * 0.3f;
  c.drawLine(body.fLeft + w * 0.1f, ly, body.fRight - w * 0.1f, ly, Stroke(color, std::max(1.0f, s * 0.04f)));
  c.drawCircle(body.fRight - w * 0.16f, body.fBottom - h * 0.15f, s * 0.045f, Fill(color));
  c.drawCircle(body.fRight - w * 0.3f, body.fBottom - h * 0.15f, s * 0.045f, Fill(color));
}

void GlyphOptical(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float cx = x + s / 2, cy = y + s / 2, r = s * 0.44f;
  c.drawCircle(cx, cy, r, Stroke(color, std::max(1.5f, s * 0.07f)));
  c.drawCircle(cx, cy, r * 0.28f, Stroke(color, std::max(1.2f, s * 0.05f)));
  SkPath arc;
  // Seventeen points trace the reflection from -162 to -99 degrees, the upper left of the disc.
  // The canvas has no arc call in use here, so short segments stand for the curve.
  for (int i = 0; i <= 16; i++) {
    float a = -kPi * 0.9f + i * (kPi * 0.35f / 16);
    float px = cx + std::cos(a) * r * 0.68f, py = cy + std::sin(a) * r * 0.68f;
    i == 0 ? arc.moveTo(px, py) : arc.lineTo(px, py);
  }
  c.drawPath(arc, Stroke(WithAlpha(color, 0xA0), std::max(1.0f, s * 0.05f)));
}

void GlyphUsb(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float cx = x + s / 2, w = std::max(1.5f, s * 0.07f);
  // One paint serves the trunk and both branches, so their widths stay equal.
  SkPaint line = Stroke(color, w);
  c.drawLine(cx, y + s * 0.2f, cx, y + s * 0.86f, line);
  SkPath head;
  head.moveTo(cx, y + s * 0.04f);
  head.lineTo(cx + s * 0.1f, y + s * 0.2f);
  head.lineTo(cx - s * 0.1f, y + s * 0.2f);
  head.close();
  c.drawPath(head, Fill(color));
  SkPath left, right;
  left.moveTo(cx, y + s * 0.7f);
  left.lineTo(cx - s * 0.26f, y + s * 0.52f);
  left.lineTo(cx - s * 0.26f, y + s * 0.38f);
  right.moveTo(cx, y + s * 0.6f);
  right.lineTo(cx + s * 0.26f, y + s * 0.44f);
  right.lineTo(cx + s * 0.26f, y + s * 0.32f);
  c.drawPath(left, line);
  c.drawPath(right, line);
  // The end shapes are filled after the branches are stroked, so they cover the round caps of the
  // lines: the left line ends at 0.38 s, inside the circle centred at 0.34 s.
  c.drawCircle(cx - s * 0.26f, y + s * 0.34f, s * 0.065f, Fill(color));
  c.drawRect(SkRect::MakeXYWH(cx + s * 0.2f, y + s * 0.22f, s * 0.12f, s * 0.12f), Fill(color));
  c.drawCircle(cx, y + s * 0.88f, s * 0.09f, Fill(color));
}

void GlyphFloppy(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float m = s * 0.1f, w = std::max(1.5f, s * 0.07f);
  SkPath body;
  body.moveTo(x + m, y + m);
  // The cut corner takes 0.16 s off both the top and the right edge, which makes it a 45 degree
  // cut.
  body.lineTo(x + s - m - s * 0.16f, y + m);
  body.lineTo(x + s - m, y + m + s * 0.16f);
  body.lineTo(x + s - m, y + s - m);
  body.lineTo(x + m, y + s - m);
  body.close();
  c.drawPath(body, Stroke(color, w));
  c.drawRect(SkRect::MakeXYWH(x + s * 0.3f, y + m, s * 0.36f, s * 0.24f), Fill(color));
  c.drawRoundRect(SkRect::MakeXYWH(x + s * 0.24f, y + s * 0.5f, s * 0.52f, s * 0.32f), s * 0.04f,
                  s * 0.04f, Stroke(color, std::max(1.0f, s * 0.05f)));
}

void GlyphNamed(const std::string &name, SkCanvas &c, float x, float y, float s, uint32_t color);

void GlyphGear(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float cx = x + s / 2, cy = y + s / 2;
  SkPath gear;
  int teeth = 8;
  // Each tooth takes four points 11.25 degrees apart: two on the outer radius, then two on the
  // inner one. Points 0 and 1 lie at 0.46 s, points 2 and 3 at 0.36 s, and so on for 32 points.
  for (int i = 0; i < teeth * 4; i++) {
    float a = i * 2 * kPi / (teeth * 4);
    float r = (i % 4 == 0 || i % 4 == 1) ? s * 0.46f : s * 0.36f;
    float px = cx + std::cos(a) * r, py = cy + std::sin(a) * r;
    i == 0 ? gear.moveTo(px, py) : gear.lineTo(px, py);
  }
  gear.close();
  gear.addCircle(cx, cy, s * 0.15f, SkPath::kCCW_Direction);
  // With the even-odd rule the circle inside the outline becomes a hole, whatever the winding of
  // the two contours.
  gear.setFillType(SkPath::kEvenOdd_FillType);
  c.drawPath(gear, Fill(color));
}

void GlyphPlay(SkCanvas &c, float x, float y, float s, uint32_t color) {
  c.drawCircle(x + s / 2, y + s / 2, s * 0.45f, Stroke(color, std::max(1.5f, s * 0.06f)));
  SkPath tri;
  // The triangle runs from 0.4 s to 0.72 s, which puts its centroid near 0.51 s; centring its box
  // instead would make it look shifted to the left.
  tri.moveTo(x + s * 0.4f, y + s * 0.3f);
  tri.lineTo(x + s * 0.72f, y + s * 0.5f);
  tri.lineTo(x + s * 0.4f, y + s * 0.7f);
  tri.close();
  c.drawPath(tri, Fill(color));
}

void GlyphShell(SkCanvas &c, float x, float y, float s, uint32_t color) {
  SkRect box = SkRect::MakeXYWH(x + s * 0.05f, y + s * 0.14f, s * 0.9f, s * 0.72f);
  c.drawRoundRect(box, s * 0.08f, s * 0.08f, Stroke(color, std::max(1.5f, s * 0.06f)));
  SkPath prompt;
  prompt.moveTo(x + s * 0.2f, y + s * 0.36f);
  prompt.lineTo(x + s * 0.36f, y + s * 0.5f);
  prompt.lineTo(x + s * 0.2f, y + s * 0.64f);
  // The path is left open, so the stroke shows two sides of an angle and not a triangle.
  c.drawPath(prompt, Stroke(color, std::max(1.5f, s * 0.06f)));
  c.drawLine(x + s * 0.44f, y + s * 0.66f, x + s * 0.68f, y + s * 0.66f, Stroke(color, std::max(1.5f, s * 0.06f)));
}

void GlyphList(SkCanvas &c, float x, float y, float s, uint32_t color) {
  for (int i = 0; i < 3; i++) {
    // The rows sit at 0.25, 0.5 and 0.75 of the height; the arrow drawn afterwards uses the free
    // space above the first row's right end.
    float ly = y + s * (0.25f + i * 0.25f);
    c.drawCircle(x + s * 0.14f, ly, s * 0.06f, Fill(color));
    c.drawLine(x + s * 0.3f, ly, x + s * 0.9f, ly, Stroke(color, std::max(1.5f, s * 0.07f)));
  }
  SkPath arrow;
  arrow.moveTo(x + s * 0.78f, y + s * 0.02f);
  arrow.lineTo(x + s * 0.92f, y + s * 0.12f);
  arrow.lineTo(x + s * 0.78f, y + s * 0.22f);
  c.drawPath(arrow, Stroke(color, std::max(1.0f, s * 0.05f)));
}

void GlyphBolt(SkCanvas &c, float x, float y, float s, uint32_t color) {
  SkPath bolt;
  bolt.moveTo(x + s * 0.58f, y + s * 0.04f);
  bolt.lineTo(x + s * 0.22f, y + s * 0.56f);
  bolt.lineTo(x + s * 0.46f, y + s * 0.56f);
  bolt.lineTo(x + s * 0.38f, y + s * 0.96f);
  bolt.lineTo(x + s * 0.78f, y + s * 0.42f);
  bolt.lineTo(x + s * 0.54f, y + s * 0.42f);
  bolt.close();
  c.drawPath(bolt, Fill(color));
}

void GlyphLeaf(SkCanvas &c, float x, float y, float s, uint32_t color) {
  SkPath leaf;
  leaf.moveTo(x + s * 0.12f, y + s * 0.88f);
  leaf.cubicTo(x + s * 0.1f, y + s * 0.3f, x + s * 0.5f, y + s * 0.1f, x + s * 0.9f, y + s * 0.08f);
  leaf.cubicTo(x + s * 0.9f, y + s * 0.5f, x + s * 0.7f, y + s * 0.9f, x + s * 0.12f, y + s * 0.88f);
  leaf.close();
  c.drawPath(leaf, Fill(color));
  // The vein is painted in kSurface over the leaf instead of being cut out, so it shows that
  // colour on any ground.
  c.drawLine(x + s * 0.14f, y + s * 0.86f, x + s * 0.7f, y + s * 0.3f, Stroke(kSurface, std::max(1.0f, s * 0.05f)));
}

void GlyphFlame(SkCanvas &c, float x, float y, float s, uint32_t color) {
  SkPath flame;
  flame.moveTo(x + s * 0.5f, y + s * 0.04f);
  // The outline goes down the right side to the foot, up the left side to a shoulder, dips to a
  // notch at (0.5, 0.56) and returns to the tip. Each curve starts where the last one ended, so
  // moving one end point reshapes two curves.
  flame.cubicTo(x + s * 0.9f, y + s * 0.4f, x + s * 0.86f, y + s * 0.95f, x + s * 0.5f, y + s * 0.96f);
  flame.cubicTo(x + s * 0.14f, y + s * 0.95f, x + s * 0.1f, y + s * 0.5f, x + s * 0.34f, y + s * 0.34f);
  flame.cubicTo(x + s * 0.36f, y + s * 0.5f, x + s * 0.44f, y + s * 0.56f, x + s * 0.5f, y + s * 0.56f);
  flame.cubicTo(x + s * 0.44f, y + s * 0.4f, x + s * 0.44f, y + s * 0.2f, x + s * 0.5f, y + s * 0.04f);
  flame.close();
  c.drawPath(flame, Fill(color));
}

void GlyphSliders(SkCanvas &c, float x, float y, float s, uint32_t color) {
  // Heights of the three knobs as fractions of s; their tracks stand at 0.2, 0.5 and 0.8 of the
  // width.
  float knobs[3] = {0.35f, 0.7f, 0.5f};
  for (int i = 0; i < 3; i++) {
    float lx = x + s * (0.2f + i * 0.3f);
    c.drawLine(lx, y + s * 0.1f, lx, y + s * 0.9f, Stroke(WithAlpha(color, 0x90), std::max(1.0f, s * 0.05f)));
    // The knob is drawn after its track and in the full colour, so the fainter line does not show
    // through an opaque knob.
    c.drawRoundRect(SkRect::MakeXYWH(lx - s * 0.1f, y + s * knobs[i] - s * 0.06f, s * 0.2f, s * 0.12f),
                    s * 0.04f, s * 0.04f, Fill(color));
  }
}

void GlyphPower(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float cx = x + s / 2, cy = y + s * 0.54f, r = s * 0.36f, w = std::max(1.5f, s * 0.09f);
  SkPath arc;
  for (int i = 0; i <= 40; i++) {
    // Starts 0.6 radians past the top and sweeps a full turn less 1.2, which leaves a gap of about
    // 69 degrees centred on the top, where the bar goes.
    float a = -kPi / 2 + 0.6f + i * (2 * kPi - 1.2f) / 40;
    float px = cx + std::cos(a) * r, py = cy + std::sin(a) * r;
    i == 0 ? arc.moveTo(px, py) : arc.lineTo(px, py);
  }
  c.drawPath(arc, Stroke(color, w));
  c.drawLine(cx, y + s * 0.08f, cx, cy, Stroke(color, w));
}

// Unlike the other glyphs this one takes its line weight from the caller, because the buttons
// combine it with shafts or second chevrons of matching width. A direction outside 0..2 points up.
void GlyphChevron(SkCanvas &c, float x, float y, float s, uint32_t color, int direction, float weight) {
  // direction: 0 right, 1 left, 2 down, 3 up.
  SkPath path;
  // The arms span 0.6 s across and 0.36 s along the pointing direction, centred in the box, so
  // opposite directions are mirror images.
  float a = s * 0.3f, b = s * 0.18f;
  float cx = x + s / 2, cy = y + s / 2;
  switch (direction) {
    case 0: path.moveTo(cx - b, cy - a); path.lineTo(cx + b, cy); path.lineTo(cx - b, cy + a); break;
    case 1: path.moveTo(cx + b, cy - a); path.lineTo(cx - b, cy); path.lineTo(cx + b, cy + a); break;
    case 2: path.moveTo(cx - a, cy - b); path.lineTo(cx, cy + b); path.lineTo(cx + a, cy - b); break;
    default: path.moveTo(cx - a, cy + b); path.lineTo(cx, cy - b); path.lineTo(cx + a, cy + b); break;
  }
  SkPaint paint = Stroke(color, weight);
  c.drawPath(path, paint);
}

void GlyphFile(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float w = std::max(1.2f, s * 0.08f);
  SkPath page;
  page.moveTo(x + s * 0.18f, y + s * 0.06f);
  page.lineTo(x + s * 0.6f, y + s * 0.06f);
  page.lineTo(x + s * 0.84f, y + s * 0.3f);
  page.lineTo(x + s * 0.84f, y + s * 0.94f);
  page.lineTo(x + s * 0.18f, y + s * 0.94f);
  page.close();
  c.drawPath(page, Stroke(color, w));
  SkPath fold;
  // The fold starts and ends on the same two points as the page's cut corner, so both outlines
  // must be changed together.
  fold.moveTo(x + s * 0.6f, y + s * 0.06f);
  fold.lineTo(x + s * 0.6f, y + s * 0.3f);
  fold.lineTo(x + s * 0.84f, y + s * 0.3f);
  c.drawPath(fold, Stroke(color, w));
  c.drawLine(x + s * 0.32f, y + s * 0.55f, x + s * 0.7f, y + s * 0.55f, Stroke(color, w));
  c.drawLine(x + s * 0.32f, y + s * 0.74f, x + s * 0.7f, y + s * 0.74f, Stroke(color, w));
}

void GlyphChip(SkCanvas &c, float x, float y, float s, uint32_t color) {
  float w = std::max(1.0f, s * 0.07f);
  c.drawRoundRect(SkRect::MakeXYWH(x + s * 0.24f, y + s * 0.24f, s * 0.52f, s * 0.52f), s * 0.06f, s * 0.06f,
                  Stroke(color, w));
  c.drawRect(SkRect::MakeXYWH(x + s * 0.38f, y + s * 0.38f, s * 0.24f, s * 0.24f), Fill(color));
  for (int i = 0; i < 3; i++) {
    // One offset serves all four sides: the pins stand at 0.34, 0.5 and 0.66 of the box along both
    // axes.
    float t = s * (0.34f + i * 0.16f);
    c.drawLine(x + t, y + s * 0.04f, x + t, y + s * 0.22f, Stroke(color, w));
    c.drawLine(x + t, y + s * 0.78f, x + t, y + s * 0.96f, Stroke(color, w));
    c.drawLine(x + s * 0.04f, y + t, x + s * 0.22f, y + t, Stroke(color, w));
    c.drawLine(x + s * 0.78f, y + t, x + s * 0.96f, y + t, Stroke(color, w));
  }
}

// An unknown name draws nothing. A new glyph needs a branch here and an entry in KnownGlyph:
// without the branch it stays blank, without the entry ParseCatalogue rejects it.
void GlyphNamed(const std::string &name, SkCanvas &c, float x, float y, float s, uint32_t color) {
  if (name == "file") GlyphFile(c, x, y, s, color);
  else if (name == "chip") GlyphChip(c, x, y, s, color);
  else if (name == "disk") GlyphDisk(c, x, y, s, color);
  else if (name == "optical") GlyphOptical(c, x, y, s, color);
  else if (name == "usb") GlyphUsb(c, x, y, s, color);
  else if (name == "floppy") GlyphFloppy(c, x, y, s, color);
  else if (name == "gear") GlyphGear(c, x, y, s, color);
  else if (name == "play") GlyphPlay(c, x, y, s, color);
  else if (name == "shell") GlyphShell(c, x, y, s, color);
  else if (name == "list") GlyphList(c, x, y, s, color);
  else if (name == "bolt") GlyphBolt(c, x, y, s, color);
  else if (name == "leaf") GlyphLeaf(c, x, y, s, color);
  else if (name == "flame") GlyphFlame(c, x, y, s, color);
  else if (name == "sliders") GlyphSliders(c, x, y, s, color);
  else if (name == "power") GlyphPower(c, x, y, s, color);
}

// Lists the names that GlyphNamed draws. The chevrons, the arrows and the "i" are drawn by the
// recipes themselves, so ParseCatalogue lets those through on its own.
bool KnownGlyph(const std::string &name) {
  static const char *kNames[] = {"file", "chip", "disk", "optical", "usb", "floppy", "gear", "play", "shell",
                                 "list", "bolt", "leaf", "flame", "sliders", "power"};
  return std::find_if(std::begin(kNames), std::end(kNames),
                      [&](const char *n) { return name == n; }) != std::end(kNames);
}

// ---- recipes --------------------------------------------------------------------------------

struct Ctx {
  // The context holds references, so it may be used only while the spec, the fonts and the canvas
  // that DrawImage bound to it are alive.
  const ImageSpec &spec;
  const ArtFonts &fonts;
  SkCanvas &canvas;
  float w, h;
  std::string *error;
  // The fallback applies when the key is absent. A key given with an empty value, as in "glyph=",
  // returns the empty text.
  std::string Arg(const std::string &key, const std::string &fallback = "") const {
    auto found = spec.args.find(key);
    return found == spec.args.end() ? fallback : found->second;
  }
  // The value is hexadecimal ARGB without a prefix and needs its alpha digits: FF2F6BFF is opaque,
  // while 2F6BFF has alpha zero and draws nothing visible.
  uint32_t Color(const std::string &key, uint32_t fallback) const {
    std::string text = Arg(key);
    return text.empty() ? fallback : (uint32_t)std::stoul(text, nullptr, 16);
  }
  // A missing or unknown state counts as normal. The recipes compare against these numbers, so the
  // order must stay.
  int State() const {  // 0 normal, 1 hover, 2 focus, 3 disabled, 4 chosen.
    std::string s = Arg("state", "normal");
    return s == "hover" ? 1 : s == "focus" ? 2 : s == "disabled" ? 3 : s == "chosen" ? 4 : 0;
  }
};

void Cursor(Ctx &x) {
  // The outlines are in fixed pixels and do not follow the image size. The hand reaches down to y
  // 29, with the shadow below that, so a smaller image cuts the pointer off.
  SkCanvas &c = x.canvas;
  SkPath path;
  if (x.Arg("shape") == "hand") {
    // A pointing hand: the index finger up, three folded fingers and the thumb.
    path.moveTo(11, 3);
    path.cubicTo(11, 1.5f, 14.5f, 1.5f, 14.5f, 3);
    path.lineTo(14.5f, 12);
    path.cubicTo(14.5f, 10.5f, 18, 10.5f, 18, 12);
    path.lineTo(18, 13);
    path.cubicTo(18, 11.5f, 21.5f, 11.5f, 21.5f, 13);
    path.lineTo(21.5f, 14);
    path.cubicTo(21.5f, 12.5f, 25, 12.5f, 25, 14);
    path.lineTo(25, 21);
    path.cubicTo(25, 26, 22, 29, 18, 29);
    path.lineTo(15, 29);
    path.cubicTo(12, 29, 10.5f, 27.5f, 8.5f, 25);
    path.lineTo(4.5f, 19.5f);
    path.cubicTo(3.5f, 18, 5.5f, 16, 7, 17.2f);
    path.lineTo(11, 20);
    path.close();
  } else {
    path.moveTo(4, 2);
    path.lineTo(4, 25);
    path.lineTo(9.5f, 19.8f);
    path.lineTo(13.2f, 28.4f);
    path.lineTo(17, 26.8f);
    path.lineTo(13.4f, 18.4f);
    path.lineTo(21, 18.4f);
    path.close();
  }
  // The order makes the pointer readable on any ground: shadow below, white body, then a dark
  // outline over the body's edge.
  Shadow(c, path, 2.0f, 0x90000000, 1, 1.5f);
  c.drawPath(path, Fill(kWhite));
  c.drawPath(path, Stroke(0xFF101010, 1.4f));
  if (x.Arg("shape") == "hand") {
    // The creases start where the curves of two neighbouring fingers meet in the path, so they
    // move together with those points.
    c.drawLine(14.5f, 12, 14.5f, 17, Stroke(0xFF505050, 1));
    c.drawLine(18, 13, 18, 17, Stroke(0xFF505050, 1));
    c.drawLine(21.5f, 14, 21.5f, 17.5f, Stroke(0xFF505050, 1));
  } else {
    c.drawLine(5.5f, 5.5f, 5.5f, 20.5f, Stroke(WithAlpha(kAccent, 0x80), 1));
  }
}

void Info(Ctx &x) {
  SkCanvas &c = x.canvas;
  // The ring's radius stops 1.5 pixels short of the edge to leave room for the outer half of its
  // stroke: at s = 24 the radius is 10.5 and the stroke ends at about 11.3.
  float s = std::min(x.w, x.h), cx = x.w / 2, cy = x.h / 2, r = s / 2 - 1.5f;
  c.drawCircle(cx, cy, r, Fill(WithAlpha(kAccent, 0x26)));
  c.drawCircle(cx, cy, r, Stroke(kAccent, std::max(1.5f, s * 0.07f)));
  std::string glyph = x.Arg("glyph", "i");
  // The plain "i" is built from a dot and a bar, so it needs no typeface. Other glyph values are
  // drawn as text in the bold face and are left out when that face is missing.
  if (glyph == "i") {
    c.drawCircle(cx, cy - r * 0.48f, s * 0.07f, Fill(kAccent));
    c.drawRoundRect(SkRect::MakeXYWH(cx - s * 0.06f, cy - r * 0.18f, s * 0.12f, r * 0.9f), s * 0.05f, s * 0.05f,
                    Fill(kAccent));
  } else {
    Text(c, x.fonts.bold, glyph, cx, cy + s * 0.2f, s * 0.6f, kAccent, 1);
  }
}

// A two-dimensional code: three finder squares and data modules from a fixed seed.
void Code(Ctx &x) {
  SkCanvas &c = x.canvas;
  c.drawRoundRect(SkRect::MakeWH(x.w, x.h), 4, 4, Fill(kWhite));
  const int n = 25;
  // The 25 modules share what the 3-pixel border leaves: a 106-pixel image gets modules of 100 /
  // 25 = 4 pixels.
  float quiet = 3, m = (std::min(x.w, x.h) - 2 * quiet) / n;
  uint32_t seed = 0x4E4F5655;
  auto finder = [&](int fx, int fy) {
    for (int yy = 0; yy < 7; yy++)
      for (int xx = 0; xx < 7; xx++) {
        // On are the outer ring of the 7 by 7 square and the 3 by 3 block in its middle; the ring
        // between them stays white.
        bool on = xx == 0 || yy == 0 || xx == 6 || yy == 6 || (xx >= 2 && xx <= 4 && yy >= 2 && yy <= 4);
        if (on) c.drawRect(SkRect::MakeXYWH(quiet + (fx + xx) * m, quiet + (fy + yy) * m, m, m), Fill(0xFF111213));
      }
  };
  auto reserved = [&](int px, int py) {
    // Eight modules instead of seven keep a white line between each finder square and the data.
    return (px < 8 && py < 8) || (px >= n - 8 && py < 8) || (px < 8 && py >= n - 8);
  };
  for (int py = 0; py < n; py++)
    for (int px = 0; px < n; px++) {
      // The generator steps for each module, even a reserved one, so changing the reserved corners
      // does not shift the pattern elsewhere. The product wraps modulo 2^32, which unsigned
      // arithmetic permits. The modules carry no message.
      seed = seed * 1103515245u + 12345u;
      if (reserved(px, py)) continue;
      bool on = (seed >> 16) & 1;
      if (py == 6 || px == 6) on = ((px + py) & 1) == 0;  // Timing patterns.
      // The modules are drawn 0.3 larger than their pitch, so that neighbours overlap and no
      // hairline shows between them when m is not a whole number.
      if (on) c.drawRect(SkRect::MakeXYWH(quiet + px * m, quiet + py * m, m + 0.3f, m + 0.3f), Fill(0xFF111213));
    }
  finder(0, 0);
  finder(n - 7, 0);
  finder(0, n - 7);
  // The brand's mark in the middle.
  float cx = x.w / 2, cy = x.h / 2;
  c.drawRoundRect(SkRect::MakeXYWH(cx - 9, cy - 9, 18, 18), 3, 3, Fill(kWhite));
  c.drawRoundRect(SkRect::MakeXYWH(cx - 7, cy - 7, 14, 14), 3, 3, Fill(0xFF0B8F9B));
  Text(c, x.fonts.bold, "N", cx, cy + 4.5f, 12, kWhite, 1);
}

// The shared button face: rounded, with the state's fill and edge.
void ButtonFace(SkCanvas &c, SkRect r, int state, float radius, bool accentFocus) {
  uint32_t top, bottom, edge;
  switch (state) {
    case 1: top = 0xFF4A4C4E; bottom = 0xFF3A3B3D; edge = kGrey; break;                 // hover
    case 2: top = accentFocus ? 0xFF25F0FF : 0xFF2A4C50; bottom = accentFocus ? 0xFF12C4D4 : 0xFF21393C;
            edge = kAccent; break;                                                   // focus
    case 3: top = 0xFF2A2B2C; bottom = 0xFF252627; edge = 0xFF333435; break;              // disabled
    case 4: top = 0xFF1A5E66; bottom = 0xFF123F45; edge = kAccent; break;                 // chosen
    default: top = 0xFF3A3B3C; bottom = 0xFF2E2F30; edge = 0xFF4A4B4C; break;             // normal
  }
  SkPath face;
  face.addRoundRect(r, radius, radius);
  // The clip holds the blurred shadow inside the button's rectangle, where it shows at the rounded
  // corners. It is dropped before the face is drawn.
  c.save();
  c.clipRect(r);
  Shadow(c, face, 3, 0x60000000, 0, 1.5f);
  c.restore();
  c.save();
  SkPath clip;
  clip.addRoundRect(r, radius, radius);
  // Gradient through a clip of horizontal slices drawn inside the round rect.
  SkPaint paint;
  paint.setAntiAlias(true);
  int rows = (int)std::ceil(r.height());
  for (int row = 0; row < rows; row++) {
    // Each slice is the round rect intersected with one row: drawn as a clipped round rect.
    c.save();
    c.clipRect(SkRect::MakeLTRB(r.fLeft, r.fTop + row, r.fRight, r.fTop + row + 1));
    // Rows run from the top colour at row 0 to the bottom colour at the last; a face of a single
    // row takes the top colour.
    paint.setColor(Mix(top, bottom, rows > 1 ? (float)row / (rows - 1) : 0));
    c.drawRoundRect(r, radius, radius, paint);
    c.restore();
  }
  c.restore();
  // The half-pixel inset puts the centre of a 1-pixel stroke on pixel centres. On the whole
  // coordinates it would spread over two pixels and look blurred.
  c.drawRoundRect(SkRect::MakeLTRB(r.fLeft + 0.5f, r.fTop + 0.5f, r.fRight - 0.5f, r.fBottom - 0.5f), radius,
                  radius, Stroke(edge, state == 2 ? 1.5f : 1.0f));
  // A faint highlight runs under the top edge, starting and ending a radius in so that it stays
  // off the rounded corners. Focused and disabled faces go without it.
  if (state != 2 && state != 3) {
    c.drawLine(r.fLeft + radius, r.fTop + 1.5f, r.fRight - radius, r.fTop + 1.5f, Stroke(0x22FFFFFF, 1));
  }
}

void Button(Ctx &x) {
  float inset = 1;
  // One pixel stays free on each side and a second one at the bottom.
  SkRect r = SkRect::MakeLTRB(inset, inset, x.w - inset, x.h - inset - 1);
  if (x.Arg("tone") == "light") {
    int state = x.State();
    float radius = std::min(6.0f, x.h / 4);
    uint32_t top = state == 2 ? 0xFF9AF6FF : state == 1 ? 0xFFF4F5F6 : 0xFFE4E6E8;
    uint32_t bottom = state == 2 ? 0xFF5FE3F0 : state == 1 ? 0xFFDCDFE2 : 0xFFC9CDD1;
    // The light tone is filled row by row as in ButtonFace: the whole round rect is redrawn under
    // a one-row clip, since plain row rectangles would square the corners. The max() keeps a
    // single row from dividing by zero.
    int rows = (int)std::ceil(r.height());
    for (int row = 0; row < rows; row++) {
      x.canvas.save();
      x.canvas.clipRect(SkRect::MakeLTRB(r.fLeft, r.fTop + row, r.fRight, r.fTop + row + 1));
      x.canvas.drawRoundRect(r, radius, radius, Fill(Mix(top, bottom, (float)row / std::max(1, rows - 1))));
      x.canvas.restore();
    }
    x.canvas.drawRoundRect(r, radius, radius, Stroke(state == 2 ? kAccent : 0xFFFFFFFF, state == 2 ? 2 : 1));
    return;
  }
  // Unless focus=dark is given, a focused button gets the bright accent fill. The glyph colour
  // below tests the same argument, because white ink would be hard to see on that fill.
  ButtonFace(x.canvas, r, x.State(), std::min(6.0f, x.h / 4), x.Arg("focus") != "dark");
  std::string glyph = x.Arg("glyph");
  if (!glyph.empty()) {
    uint32_t color = x.State() == 2 && x.Arg("focus") != "dark" ? 0xFF0C2326 : x.State() == 3 ? kGrey : kWhite;
    // glyph-size is a fraction of the shorter side: on a 40 by 30 button the default of 0.6 gives
    // an 18-pixel glyph.
    float s = std::min(x.w, x.h) * std::stof(x.Arg("glyph-size", "0.6"));
    if (glyph.rfind("chevron-", 0) == 0) {
      // A chevron name other than right, left and down ends up pointing up.
      int d = glyph == "chevron-right" ? 0 : glyph == "chevron-left" ? 1 : glyph == "chevron-down" ? 2 : 3;
      GlyphChevron(x.canvas, (x.w - s) / 2, (x.h - s) / 2 - 0.5f, s, color, d, std::max(1.5f, s * 0.14f));
    } else if (glyph == "back") {
      float cx = x.w / 2, cy = x.h / 2 - 0.5f;
      // The chevron's tip lands at cx - 0.26 s and the shaft starts at cx - 0.2 s; with the round
      // cap the two join into one arrow.
      GlyphChevron(x.canvas, cx - s / 2 - s * 0.08f, cy - s / 2, s, color, 1, std::max(2.0f, s * 0.12f));
      x.canvas.drawLine(cx - s * 0.2f, cy, cx + s * 0.32f, cy, Stroke(color, std::max(2.0f, s * 0.12f)));
    } else if (glyph == "expand" || glyph == "collapse") {
      int d = glyph == "expand" ? 2 : 3;
      // Two chevrons 0.32 s apart form the double arrow, down to expand and up to collapse.
      GlyphChevron(x.canvas, (x.w - s) / 2, (x.h - s) / 2 - s * 0.16f, s, color, d, std::max(1.5f, s * 0.12f));
      GlyphChevron(x.canvas, (x.w - s) / 2, (x.h - s) / 2 + s * 0.16f, s, color, d, std::max(1.5f, s * 0.12f));
    } else {
      GlyphNamed(glyph, x.canvas, (x.w - s) / 2, (x.h - s) / 2, s, color);
    }
  }
}

// Round arrow buttons (tuning selector, exit buttons).
void RoundButton(Ctx &x) {
  SkCanvas &c = x.canvas;
  int state = x.State();
  float s = std::min(x.w, x.h), cx = x.w / 2, cy = x.h / 2, r = s / 2 - 1.5f;
  uint32_t fill = state == 2 ? WithAlpha(kAccent, 0x40) : state == 1 ? 0xFF3E4042 : 0xFF2A2B2C;
  uint32_t ring = state == 2 ? kAccent : state == 1 ? kDim : kGrey;
  uint32_t ink = state == 2 ? kAccent : kWhite;
  // The glow goes under the disc. The focused disc has an alpha of just 0x40, so the glow shines
  // through it.
  if (state == 2) Glow(c, cx, cy, s / 2, WithAlpha(kAccent, 0x50));
  c.drawCircle(cx, cy, r, Fill(fill));
  c.drawCircle(cx, cy, r, Stroke(ring, std::max(1.2f, s * 0.05f)));
  std::string glyph = x.Arg("glyph", "chevron-right");
  float g = s * 0.5f;
  if (glyph == "back") {
    GlyphChevron(c, cx - g / 2 - g * 0.1f, cy - g / 2, g, ink, 1, std::max(1.5f, s * 0.07f));
    c.drawLine(cx - g * 0.3f, cy, cx + g * 0.4f, cy, Stroke(ink, std::max(1.5f, s * 0.07f)));
  } else if (glyph == "power") {
    GlyphPower(c, cx - g / 2, cy - g / 2, g, state == 4 ? kAccent : ink);
  } else {
    // This branch knows two directions: chevron-left points left, and any other name that gets
    // here points right.
    GlyphChevron(c, cx - g / 2, cy - g / 2, g, ink, glyph == "chevron-left" ? 1 : 0, std::max(1.5f, s * 0.08f));
  }
  // The chosen state is shown by a second, wider accent ring over the normal one.
  if (state == 4) c.drawCircle(cx, cy, r, Stroke(kAccent, std::max(1.5f, s * 0.07f)));
}

// Boot-device rows: a long rounded plate with the device glyph on the left.
void BootDevice(Ctx &x) {
  SkCanvas &c = x.canvas;
  int state = x.State();
  // The plate leaves one pixel free above and at the sides and two below; the badge and the grip
  // are placed from the image's edges, not from this rectangle.
  SkRect r = SkRect::MakeLTRB(1, 1, x.w - 1, x.h - 2);
  bool light = x.Arg("tone") == "light";
  if (light) {
    // Light plates for the boot pages, whose entry texts are dark grey.
    SkPath face;
    face.addRoundRect(r, 5, 5);
    // The shadow must come before the rows, which then cover its middle and leave the blur at the
    // edges.
    Shadow(c, face, 3, 0x70000000, 0, 1.5f);
    uint32_t top = state == 2 ? 0xFF9AF6FF : state == 1 ? 0xFFF4F5F6 : 0xFFE4E6E8;
    uint32_t bottom = state == 2 ? 0xFF5FE3F0 : state == 1 ? 0xFFDCDFE2 : 0xFFC9CDD1;
    int rows = (int)std::ceil(r.height());
    for (int row = 0; row < rows; row++) {
      c.save();
      c.clipRect(SkRect::MakeLTRB(r.fLeft, r.fTop + row, r.fRight, r.fTop + row + 1));
      c.drawRoundRect(r, 5, 5, Fill(Mix(top, bottom, (float)row / std::max(1, rows - 1))));
      c.restore();
    }
    c.drawRoundRect(r, 5, 5, Stroke(state == 2 ? kAccent : 0xFFFFFFFF, state == 2 ? 2 : 1));
  } else {
    // The last argument picks the subdued focus fill, so a focused dark row is marked by its edge,
    // its badge and its grip rather than by a bright plate.
    ButtonFace(c, r, state, 5, false);
  }
  // The badge follows the row height: a row 40 pixels high gets a badge 34 wide and 28 high at (6,
  // 5), with a glyph of about 20 pixels centred in it.
  float tile = x.h - 12;
  SkRect badge = SkRect::MakeXYWH(6, 5, tile + 6, tile);
  uint32_t tileColor = light ? (state == 2 ? 0xFF0B8F9B : 0xFF2B2C2D)
                             : state == 2 ? 0xFF12C4D4 : state == 1 ? 0xFF2F5E63 : 0xFF23474B;
  c.drawRoundRect(badge, 4, 4, Fill(tileColor));
  // The ink follows the badge colour: dark on the bright badge of a focused dark row, accent on
  // the dark badge of an unfocused light row, white otherwise.
  uint32_t ink = state == 2 && !light ? 0xFF0C2326 : light && state != 2 ? kAccent : kWhite;
  float g = tile * 0.72f;
  GlyphNamed(x.Arg("kind", "disk"), c, badge.fLeft + (badge.width() - g) / 2, badge.fTop + (badge.height() - g) / 2, g,
             ink);
  // The grip that tells the row can be dragged.
  uint32_t grip = light ? (state == 2 ? 0xFF0C2326 : 0xFF8A8D90) : state == 2 ? kAccent : kGrey;
  for (int i = 0; i < 3; i++) {
    // The three lines lie 5 pixels apart around the middle, at 5.5 and 0.5 above it and 4.5 below.
    // With an even height those are pixel centres.
    float gy = x.h / 2 - 5 + i * 5 - 0.5f;
    c.drawLine(x.w - 24, gy, x.w - 12, gy, Stroke(grip, 1.5f));
  }
}

void Fan(Ctx &x) {
  SkCanvas &c = x.canvas;
  float s = std::min(x.w, x.h), cx = x.w / 2, cy = x.h / 2;
  // The frame count divides the blade pitch, so it must not be zero. With 6 frames each step turns
  // the rotor by 12 degrees, and a frame 6 would look like frame 0, so a loop uses frames 0 to 5.
  int frames = std::stoi(x.Arg("frames", "6"));
  int frame = std::stoi(x.Arg("frame", "0"));
  bool stopped = x.Arg("stopped") == "1";
  uint32_t blade = stopped ? kGrey : kAccent;
  c.drawCircle(cx, cy, s / 2 - 1, Fill(0xFF1B1C1D));
  c.drawCircle(cx, cy, s / 2 - 1, Stroke(stopped ? 0xFF4A4B4C : WithAlpha(kAccent, 0x90), std::max(1.0f, s * 0.04f)));
  // The frames turn the rotor through one blade pitch (72 degrees for five blades), so a loop
  // of frames reads as a steady spin.
  float angle = stopped ? 12.0f : frame * 72.0f / frames;
  c.save();
  c.rotate(angle, cx, cy);
  // Swept blades: narrow at the hub, wide at the rim, the leading edge curved forward.
  auto polar = [&](float degrees, float radius) {
    // Angles are given in degrees and radii as fractions of s, so the blades scale with the
    // picture.
    float a = degrees * kPi / 180;
    return SkPoint::Make(cx + std::cos(a) * radius * s, cy + std::sin(a) * radius * s);
  };
  // Each blade goes from the hub along the leading curve to the tip, across the tip and back along
  // the trailing curve. Adding b to the angles turns one shape to five places, 72 degrees apart.
  for (int i = 0; i < 5; i++) {
    float b = i * 72.0f;
    SkPath p;
    SkPoint hubLead = polar(b + 10, 0.1f), tipLead = polar(b + 24, 0.42f), tipTrail = polar(b - 4, 0.42f),
            hubTrail = polar(b - 22, 0.1f);
    SkPoint c1 = polar(b + 26, 0.2f), c2 = polar(b + 30, 0.34f), c3 = polar(b - 2, 0.28f), c4 = polar(b - 18, 0.18f);
    p.moveTo(hubLead.fX, hubLead.fY);
    p.cubicTo(c1.fX, c1.fY, c2.fX, c2.fY, tipLead.fX, tipLead.fY);
    // The control point lies beyond the 0.42 of the tip's corners, which makes the blade's end
    // bulge outwards like the rim.
    SkPoint mid = polar(b + 10, 0.45f);
    p.quadTo(mid.fX, mid.fY, tipTrail.fX, tipTrail.fY);
    p.cubicTo(c3.fX, c3.fY, c4.fX, c4.fY, hubTrail.fX, hubTrail.fY);
    p.close();
    c.drawPath(p, Fill(blade));
  }
  c.restore();
  // The hub is drawn after the blades and with 0.12 s is wider than their roots at 0.1 s, so it
  // hides the straight inner edges. It lies outside the rotation, which a round shape does not
  // need.
  c.drawCircle(cx, cy, s * 0.12f, Fill(stopped ? 0xFF4A4B4C : 0xFF0E7E88));
  c.drawCircle(cx, cy, s * 0.05f, Fill(stopped ? kGrey : kWhite));
}

void CurveFill(Ctx &x) {
  // Both ends are translucent, so what lies below the fill stays visible, more so towards the
  // bottom.
  VerticalGradient(x.canvas, SkRect::MakeWH(x.w, x.h), WithAlpha(kAccent, 0xA0), WithAlpha(0xFF0A4F56, 0x18));
  // Faint scan lines give the fill some texture under the curve.
  for (float yy = 3; yy < x.h; yy += 6) x.canvas.drawLine(0, yy, x.w, yy, Stroke(0x14FFFFFF, 1));
}

void Point(Ctx &x) {
  SkCanvas &c = x.canvas;
  int state = x.State();
  float cx = x.w / 2, cy = x.h / 2, r = std::min(x.w, x.h) / 2;
  // States from hover upwards get a glow, the strongest for focus. It reaches the image's edge,
  // while the ring ends at 0.72 of the radius, so a part of the glow stays visible around the
  // point.
  if (state >= 1) Glow(c, cx, cy, r, WithAlpha(kAccent, state == 2 ? 0xB0 : 0x70));
  c.drawCircle(cx, cy, r * 0.62f, Fill(state == 2 ? kWhite : 0xFF101112));
  c.drawCircle(cx, cy, r * 0.62f, Stroke(kAccent, r * 0.2f));
  c.drawCircle(cx, cy, r * 0.22f, Fill(state == 2 ? kAccent : kWhite));
}

// System-tuning pictures: a dial with the profile's glyph and colour.
void Tuning(Ctx &x) {
  SkCanvas &c = x.canvas;
  uint32_t color = x.Color("color", kAccent);
  // The centre is lowered by 4 % of s because the dial is open at the bottom and would otherwise
  // look too high.
  float s = std::min(x.w, x.h), cx = x.w / 2, cy = x.h / 2 + s * 0.04f, r = s * 0.46f;
  Glow(c, cx, cy, r * 1.05f, WithAlpha(color, 0x38));
  int ticks = 27;
  float level = std::stof(x.Arg("level", "0.5"));
  for (int i = 0; i < ticks; i++) {
    // The 27 ticks run clockwise from the lower left (135 degrees) through 270 degrees to the
    // lower right, which leaves a quarter of the circle open at the bottom.
    float a = kPi * 0.75f + i * (kPi * 1.5f) / (ticks - 1);
    // level runs from 0 to 1 and both ends count: at 0.5 the ticks 0 to 13 are lit, since 13 / 26
    // equals the level.
    bool lit = (float)i / (ticks - 1) <= level;
    // Ticks 0, 13 and 26 are longer and mark the start, the middle and the end of the scale.
    float inner = r * 0.8f, outer = r * (i % 13 == 0 ? 1.0f : 0.93f);
    c.drawLine(cx + std::cos(a) * inner, cy + std::sin(a) * inner, cx + std::cos(a) * outer,
               cy + std::sin(a) * outer, Stroke(lit ? color : 0xFF3F4142, std::max(1.0f, s * 0.025f)));
  }
  float g = s * 0.42f;
  GlyphNamed(x.Arg("glyph", "gear"), c, cx - g / 2, cy - g / 2 - s * 0.02f, g, color);
}

void Background(Ctx &x) {
  SkCanvas &c = x.canvas;
  // The gradient covers the whole picture and the other parts are laid over it in turn, so later
  // ones cover earlier ones. A style name not tested below leaves the plain gradient.
  VerticalGradient(c, SkRect::MakeWH(x.w, x.h), x.Color("top", 0xFF1B1D1F), x.Color("bottom", 0xFF0D0E0F));
  std::string style = x.Arg("style", "glow");
  if (style == "glow" || style == "grid") {
    Glow(c, x.w * 0.78f, x.h * 0.1f, std::max(x.w, x.h) * 0.55f, WithAlpha(kAccent, 0x1E));
    Glow(c, x.w * 0.1f, x.h * 0.95f, std::max(x.w, x.h) * 0.4f, WithAlpha(0xFF2F6BFF, 0x12));
  }
  if (style == "grid") {
    // The half pixel puts each 1-pixel line on a pixel centre, so it stays one pixel wide.
    for (float gx = 0; gx < x.w; gx += 32) c.drawLine(gx + 0.5f, 0, gx + 0.5f, x.h, Stroke(0x0AFFFFFF, 1));
    for (float gy = 0; gy < x.h; gy += 32) c.drawLine(0, gy + 0.5f, x.w, gy + 0.5f, Stroke(0x0AFFFFFF, 1));
  }
  if (style == "disabled") {
    // Each stroke rises from the bottom edge to the top, h to the right. Starting at -h makes the
    // first one end in the top left corner, so the left part of the picture is hatched as well.
    for (float d = -x.h; d < x.w; d += 14) c.drawLine(d, x.h, d + x.h, 0, Stroke(0x08FFFFFF, 2));
  }
  if (x.Arg("rim") == "1") {
    // A gradient has two colours, so a line that is brightest in the middle is made of two halves
    // meeting at w / 2.
    HorizontalGradient(c, SkRect::MakeXYWH(0, 0, x.w / 2, 2), WithAlpha(kAccent, 0), kAccent);
    HorizontalGradient(c, SkRect::MakeXYWH(x.w / 2, 0, x.w / 2, 2), kAccent, WithAlpha(kAccent, 0));
  }
  if (x.Arg("footer") == "1") {
    // A light status strip at the foot of the page for its dark-grey text line.
    SkRect strip = SkRect::MakeLTRB(0, x.h - 72, x.w, x.h - 34);
    // The strip is 38 pixels high and is placed from the bottom edge, so it keeps its place for
    // any page height.
    VerticalGradient(c, strip, 0xFFD9DCDF, 0xFFC4C8CC);
    c.drawRect(SkRect::MakeLTRB(0, strip.fTop, x.w, strip.fTop + 2), Fill(kAccent));
  }
  if (x.Arg("edge") == "bottom") {
    HorizontalGradient(c, SkRect::MakeXYWH(0, x.h - 2, x.w / 2, 2), WithAlpha(kAccent, 0x10), WithAlpha(kAccent, 0xC0));
    HorizontalGradient(c, SkRect::MakeXYWH(x.w / 2, x.h - 2, x.w / 2, 2), WithAlpha(kAccent, 0xC0), WithAlpha(kAccent, 0x10));
  }
}

// A separator: a hairline fading out at both ends, centred in the image.
void Separator(Ctx &x) {
  SkCanvas &c = x.canvas;
  uint32_t color = x.Color("color", 0xFF777777);
  // The longer side decides the direction; a square image gets the horizontal form.
  if (x.w >= x.h) {
    // The floor keeps the line on whole pixel rows. At a height of 8 the coloured line is on row 3
    // and its dark shadow line on row 4.
    float y = std::floor(x.h / 2) - 1;
    HorizontalGradient(c, SkRect::MakeXYWH(0, y + 1, x.w / 2, 1), 0x00000000, 0xA0000000);
    HorizontalGradient(c, SkRect::MakeXYWH(x.w / 2, y + 1, x.w / 2, 1), 0xA0000000, 0x00000000);
    HorizontalGradient(c, SkRect::MakeXYWH(0, y, x.w / 2, 1), WithAlpha(color, 0), color);
    HorizontalGradient(c, SkRect::MakeXYWH(x.w / 2, y, x.w / 2, 1), color, WithAlpha(color, 0));
  } else {
    float xx = std::floor(x.w / 2);
    // The vertical form is a single line without the dark one beside it, again in two halves that
    // meet in the middle.
    VerticalGradient(c, SkRect::MakeXYWH(xx, 0, 1, x.h / 2), WithAlpha(color, 0), color);
    VerticalGradient(c, SkRect::MakeXYWH(xx, x.h / 2, 1, x.h / 2), color, WithAlpha(color, 0));
  }
}

// The favourites page: the panel, and the frame drawn over it around its areas.
void Panel(Ctx &x) {
  SkCanvas &c = x.canvas;
  // The margins give the shadow some room at the sides and below; what spreads further is cut by
  // the image's edge.
  SkRect r = SkRect::MakeLTRB(4, 2, x.w - 4, x.h - 2);
  SkPath path;
  path.addRoundRect(r, 10, 10);
  Shadow(c, path, 6, 0xA0000000, 0, 3);
  c.save();
  // An alpha of 0xF0 lets a trace of the page behind the panel show through.
  VerticalGradient(c, r, 0xF0232426, 0xF0151617);
  c.restore();
  // Header strip behind the two titles.
  VerticalGradient(c, SkRect::MakeLTRB(r.fLeft, r.fTop, r.fRight, r.fTop + 48), 0x30FFFFFF, 0x00FFFFFF);
  c.drawRoundRect(r, 10, 10, Stroke(0xFF3A3B3C, 1));
}

void Frame(Ctx &x) {
  SkCanvas &c = x.canvas;
  // Areas of the favourites page, relative to the panel picture placed at y 54.
  struct Area { float x, y, w, h; } areas[] = {
      {15, 54, 127, 550}, {143, 54, 469, 516}, {143, 572, 469, 31}, {624, 54, 382, 357}, {624, 412, 382, 32},
      {623, 457, 383, 50}};
  for (const Area &a : areas) {
    // The frame is grown by one pixel on each side so that its border lies outside the area: {15,
    // 54, 127, 550} is framed by a rectangle at (14, 53), 129 wide and 552 high.
    SkRect r = SkRect::MakeXYWH(a.x - 1, a.y - 1, a.w + 2, a.h + 2);
    c.drawRoundRect(r, 5, 5, Fill(0x40000000));
    c.drawRoundRect(r, 5, 5, Stroke(0xFF3E4042, 1));
  }
  // Title underlines: the accent under each title, fading out.
  HorizontalGradient(c, SkRect::MakeXYWH(14, 48, 200, 2), kAccent, WithAlpha(kAccent, 0));
  HorizontalGradient(c, SkRect::MakeXYWH(624, 48, 260, 2), kAccent, WithAlpha(kAccent, 0));
  c.drawLine(618, 54, 618, 603, Stroke(0xFF2E3031, 1));
}

// Large front-page buttons: a tile with a big glyph and its caption.
void Tile(Ctx &x) {
  SkCanvas &c = x.canvas;
  int state = x.State();
  SkRect r = SkRect::MakeLTRB(2, 2, x.w - 2, x.h - 3);
  SkPath path;
  path.addRoundRect(r, 8, 8);
  // The shadow is drawn first because the opaque rows below would otherwise lie under it.
  Shadow(c, path, 4, 0x90000000, 0, 2);
  uint32_t top = state == 2 ? 0xFF174A50 : state == 1 ? 0xFF34373A : 0xFF26282A;
  uint32_t bottom = state == 2 ? 0xFF0D2B2F : state == 1 ? 0xFF232527 : 0xFF1A1B1C;
  int rows = (int)std::ceil(r.height());
  for (int row = 0; row < rows; row++) {
    c.save();
    // One clipped copy of the round rect per row gives the gradient rounded corners, which row
    // rectangles could not.
    c.clipRect(SkRect::MakeLTRB(r.fLeft, r.fTop + row, r.fRight, r.fTop + row + 1));
    c.drawRoundRect(r, 8, 8, Fill(Mix(top, bottom, (float)row / std::max(1, rows - 1))));
    c.restore();
  }
  c.drawRoundRect(r, 8, 8, Stroke(state == 2 ? kAccent : state == 1 ? kGrey : 0xFF3A3B3C, state == 2 ? 2 : 1));
  // The glow lies over the plate but under the glyph, so the glyph's edges stay sharp.
  if (state == 2) Glow(c, x.w / 2, x.h * 0.38f, x.h * 0.5f, WithAlpha(kAccent, 0x40));
  float g = x.h * 0.42f;
  uint32_t ink = state == 2 ? kAccent : kWhite;
  GlyphNamed(x.Arg("glyph", "gear"), c, (x.w - g) / 2, x.h * 0.14f, g, ink);
  std::string caption = x.Arg("caption");
  // Catalogue arguments are split at white space, so a caption writes its spaces as underscores:
  // "Boot_Menu" becomes "Boot Menu".
  for (char &ch : caption) if (ch == '_') ch = ' ';
  // Starts at size 15 and shrinks until the caption leaves 8 pixels free on each side, as far as
  // FitText goes.
  FitText(c, x.fonts.regular, caption, x.w / 2, x.h * 0.84f, 15, x.w - 16, state == 2 ? kWhite : kDim);
}

// The boot logo: the wordmark on black (stored as BMP, drawn by the post screen).
void Logo(Ctx &x) {
  SkCanvas &c = x.canvas;
  // The ground must be opaque because EncodeBmp drops the alpha channel.
  c.drawColor(0xFF000000);
  float cy = x.h / 2;
  Glow(c, x.w / 2, cy, x.w * 0.42f, WithAlpha(kAccent, 0x30));
  std::string word = x.Arg("word", "NOVU");
  float size = std::stof(x.Arg("size", "96"));
  // Text centres the word but does not return its width, which the swoosh needs. The face, size
  // and encoding must therefore match those of the drawn word.
  SkPaint measure;
  measure.setTypeface(x.fonts.bold);
  measure.setTextSize(size);
  measure.setTextEncoding(SkPaint::kUTF8_TextEncoding);
  float width = measure.measureText(word.data(), word.size());
  float left = (x.w - width) / 2;
  Text(c, x.fonts.bold, word, x.w / 2, cy + size * 0.36f, size, kWhite, 1);
  // The accent swoosh under the word.
  SkPath swoosh;
  float sy = cy + size * 0.5f;
  // The first curve runs from left to right and the second returns below it to the same point,
  // which gives a band that thins out at both ends. It reaches further past the word on the right
  // (0.2 of the size) than on the left (0.1).
  swoosh.moveTo(left - size * 0.1f, sy + size * 0.06f);
  swoosh.cubicTo(left + width * 0.3f, sy - size * 0.1f, left + width * 0.7f, sy + size * 0.1f,
                 left + width + size * 0.2f, sy - size * 0.12f);
  swoosh.cubicTo(left + width * 0.7f, sy + size * 0.2f, left + width * 0.3f, sy + size * 0.02f,
                 left - size * 0.1f, sy + size * 0.06f);
  swoosh.close();
  c.drawPath(swoosh, Fill(kAccent));
  std::string tagline = x.Arg("tagline");
  // As with tile captions, underscores stand for the spaces a catalogue value cannot hold.
  for (char &ch : tagline) if (ch == '_') ch = ' ';
  if (!tagline.empty()) Text(c, x.fonts.regular, tagline, x.w / 2, sy + size * 0.5f, size * 0.2f, kDim, 1);
}

// The platform badge: a shield with the board's socket name.
void Badge(Ctx &x) {
  SkCanvas &c = x.canvas;
  c.drawColor(0xFF000000);
  float w = x.w, h = x.h;
  SkPath shield;
  // The shield is symmetric about w / 2: each x on the right has its mirror on the left, such as
  // 0.92 and 0.08 or 0.75 and 0.25. Change them in pairs.
  shield.moveTo(w * 0.5f, h * 0.04f);
  shield.lineTo(w * 0.92f, h * 0.18f);
  shield.cubicTo(w * 0.92f, h * 0.6f, w * 0.75f, h * 0.84f, w * 0.5f, h * 0.96f);
  shield.cubicTo(w * 0.25f, h * 0.84f, w * 0.08f, h * 0.6f, w * 0.08f, h * 0.18f);
  shield.close();
  c.drawPath(shield, Fill(0xFF15292C));
  // The outline comes after the fill, which would otherwise cover the inner half of the stroke.
  c.drawPath(shield, Stroke(kAccent, std::max(2.0f, w * 0.03f)));
  Text(c, x.fonts.bold, x.Arg("word", "AM4"), w / 2, h * 0.56f, h * 0.28f, kWhite, 1);
  Text(c, x.fonts.regular, "READY", w / 2, h * 0.74f, h * 0.11f, kAccent, 1);
}

// The placeholder shown for a missing image: a tile with a broken-picture glyph.
void Invalid(Ctx &x) {
  SkCanvas &c = x.canvas;
  float s = std::min(x.w, x.h);
  SkRect r = SkRect::MakeLTRB(1, 1, x.w - 1, x.h - 1);
  c.drawRoundRect(r, s * 0.12f, s * 0.12f, Fill(0xFF26282A));
  c.drawRoundRect(r, s * 0.12f, s * 0.12f, Stroke(kGrey, 1));
  SkPath hill;
  hill.moveTo(s * 0.18f, s * 0.74f);
  hill.lineTo(s * 0.4f, s * 0.46f);
  hill.lineTo(s * 0.56f, s * 0.62f);
  hill.lineTo(s * 0.66f, s * 0.52f);
  hill.lineTo(s * 0.82f, s * 0.74f);
  hill.close();
  c.drawPath(hill, Fill(kGrey));
  c.drawCircle(s * 0.68f, s * 0.3f, s * 0.08f, Fill(kGrey));
  // The slash is drawn last so that it crosses the picture glyph.
  c.drawLine(s * 0.2f, s * 0.82f, s * 0.82f, s * 0.18f, Stroke(0xFFE04B4B, std::max(1.5f, s * 0.07f)));
}

// The text-screen picture: the frame that sits behind the text post screen.
void TextScreen(Ctx &x) {
  SkCanvas &c = x.canvas;
  c.drawColor(0xFF000000);
  c.drawRect(SkRect::MakeLTRB(0, 0, x.w, 2), Fill(kAccent));
  c.drawRect(SkRect::MakeLTRB(0, x.h - 2, x.w, x.h), Fill(WithAlpha(kAccent, 0x60)));
  Glow(c, x.w * 0.85f, x.h * 0.82f, x.h * 0.35f, WithAlpha(kAccent, 0x22));
  // Alignment 2 makes w - 24 the right end of the word, so it keeps its margin whatever its
  // length.
  Text(c, x.fonts.bold, "NOVU", x.w - 24, x.h - 24, 38, WithAlpha(kWhite, 0x40), 2);
}

// A glyph alone, in the accent or a given colour.
void Icon(Ctx &x) {
  // The glyph's box is the largest square that fits, centred in the picture.
  float s = std::min(x.w, x.h);
  GlyphNamed(x.Arg("glyph", "chip"), x.canvas, (x.w - s) / 2, (x.h - s) / 2, s, x.Color("color", kAccent));
}

// The brand's word on a transparent ground, with the accent bar under it.
void Wordmark(Ctx &x) {
  std::string word = x.Arg("word", "NOVU");
  float size = x.h * 1.0f;
  Text(x.canvas, x.fonts.bold, word, 0, x.h * 0.78f, size, kWhite);
  SkPaint measure;
  measure.setTypeface(x.fonts.bold);
  // Measured with the same face, size and encoding as the word drawn above, since the bar is
  // placed by this width.
  measure.setTextSize(size);
  measure.setTextEncoding(SkPaint::kUTF8_TextEncoding);
  float width = measure.measureText(word.data(), word.size());
  // The bar starts 3 pixels behind the word and fades out at the right edge. When the word fills
  // the image no width is left, and HorizontalGradient draws nothing.
  HorizontalGradient(x.canvas, SkRect::MakeXYWH(width + 3, x.h * 0.62f, x.w - width - 3, std::max(2.0f, x.h * 0.14f)),
                     kAccent, WithAlpha(kAccent, 0));
}

// A header strip: an accent wedge fading to the right with a thin rule.
void Header(Ctx &x) {
  SkCanvas &c = x.canvas;
  SkPath wedge;
  wedge.moveTo(0, 0);
  // The wedge is 1.2 heights wide at the top and 0.6 at the bottom. The gradients start at 1.4
  // heights, which leaves a gap behind the slanted edge.
  wedge.lineTo(x.h * 1.2f, 0);
  wedge.lineTo(x.h * 0.6f, x.h);
  wedge.lineTo(0, x.h);
  wedge.close();
  c.drawPath(wedge, Fill(kAccent));
  HorizontalGradient(c, SkRect::MakeXYWH(x.h * 1.4f, x.h - 2, x.w - x.h * 1.4f, 2), kAccent, WithAlpha(kAccent, 0));
  HorizontalGradient(c, SkRect::MakeXYWH(x.h * 1.4f, 0, x.w * 0.5f, x.h - 4), WithAlpha(kAccent, 0x30), WithAlpha(kAccent, 0));
}

using Recipe = void (*)(Ctx &);
// The one table of recipe names: ParseCatalogue checks names against it and DrawImage calls
// through it, so a new recipe needs just an entry here. As a local static it is built at first
// use, independent of the order in which other globals start.
const std::map<std::string, Recipe> &Recipes() {
  static const std::map<std::string, Recipe> kRecipes = {
      {"cursor", Cursor},     {"info", Info},           {"code", Code},       {"button", Button},
      {"round", RoundButton}, {"bootdev", BootDevice},  {"fan", Fan},         {"curvefill", CurveFill},
      {"point", Point},       {"tuning", Tuning},       {"background", Background},
      {"separator", Separator}, {"panel", Panel},       {"frame", Frame},     {"tile", Tile},
      {"logo", Logo},         {"badge", Badge},         {"icon", Icon},
      {"wordmark", Wordmark}, {"header", Header},         {"invalid", Invalid}, {"textscreen", TextScreen}};
  return kRecipes;
}

}  // namespace

// Reads one image per line: an id, "guid GUID FILE" or "file FILE", then the size, the recipe and
// key=value words, as in "12 64x32 icon glyph=usb". It stops at the first error with its line
// number; images read before it stay in specs.
bool ParseCatalogue(const std::string &text, std::vector<ImageSpec> *specs, std::string *error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    size_t hash = line.find('#');
    // Without a '#' the position is npos and the whole line is kept. A '#' starts a comment
    // wherever it stands, so values cannot contain one.
    std::string body = line.substr(0, hash);
    std::istringstream words(body);
    std::string first;
    // Blank and comment lines are skipped after they were counted, so the numbers in messages
    // match the text.
    if (!(words >> first)) continue;
    ImageSpec spec;
    spec.line = number;
    auto fail = [&](const std::string &why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (first == "guid" || first == "file") {
      std::string target;
      if (!(words >> target)) return fail("missing GUID or file name");
      if (first == "guid") {
        spec.guid = target;
        if (!(words >> spec.file)) return fail("missing output file name");
      } else {
        spec.file = target;
      }
    } else {
      unsigned long id = 0;
      // std::stoul throws both for text that does not start with a number and for one too large;
      // either becomes a parse error.
      try {
        id = std::stoul(first);
      } catch (...) {
        return fail("expected an image id, 'guid' or 'file'");
      }
      // Zero means "no id" in an ImageSpec and thus cannot be given as one; the upper limit is
      // what the 16-bit field holds.
      if (id == 0 || id > 0xFFFF) return fail("image id out of range");
      spec.id = (uint16_t)id;
    }
    std::string size;
    // The limit of 4096 a side keeps a bitmap of 4 bytes per pixel at 64 MiB or less.
    if (!(words >> size) || std::sscanf(size.c_str(), "%dx%d", &spec.width, &spec.height) != 2 ||
        spec.width <= 0 || spec.height <= 0 || spec.width > 4096 || spec.height > 4096) {
      return fail("expected a size WIDTHxHEIGHT");
    }
    if (!(words >> spec.recipe) || Recipes().count(spec.recipe) == 0) return fail("unknown recipe");
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      // The first '=' splits the word, so a value may contain further ones.
      if (eq == std::string::npos) return fail("expected key=value, found '" + word + "'");
      std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "format") {
        if (value != "bmp" && value != "png") return fail("format is bmp or png");
        spec.bmp = value == "bmp";
      } else if (key == "name") {
        spec.name = value;
        // Words end at white space, so a name writes its spaces as underscores.
        for (char &ch : spec.name) if (ch == '_') ch = ' ';
      } else {
        // A misspelt glyph would leave its place empty without an error when drawn, so it is
        // caught here. Any suffix after "chevron-" passes this check.
        if ((key == "glyph" || key == "kind") && !KnownGlyph(value) && value.rfind("chevron-", 0) != 0 &&
            value != "back" && value != "expand" && value != "collapse" && value != "i") {
          return fail("unknown glyph '" + value + "'");
        }
        spec.args[key] = value;
      }
    }
    // An id or file name must be unique, also among images that were in specs before the call.
    // Unset values are left out, or two images without an id would clash on zero.
    for (const ImageSpec &other : *specs) {
      if ((spec.id != 0 && other.id == spec.id) || (!spec.file.empty() && other.file == spec.file)) {
        return fail("image given twice");
      }
    }
    specs->push_back(std::move(spec));
  }
  return true;
}

// Sizes and clears the bitmap, then lets the recipe draw into it through a canvas. On failure the
// bitmap holds no finished picture and error gives the reason.
bool DrawImage(const ImageSpec &spec, const ArtFonts &fonts, SkBitmap *bitmap, std::string *error) {
  auto recipe = Recipes().find(spec.recipe);
  if (recipe == Recipes().end()) {
    *error = "unknown recipe " + spec.recipe;
    return false;
  }
  if (!bitmap->setConfig(SkBitmap::kARGB_8888_Config, spec.width, spec.height) || !bitmap->allocPixels()) {
    *error = "no memory for the bitmap";
    return false;
  }
  // New pixels have no defined content. Recipes that leave parts unpainted rely on starting from
  // full transparency.
  bitmap->eraseColor(0);
  SkCanvas canvas;
  if (!canvas.setBitmapDevice(*bitmap)) {
    *error = "no canvas";
    return false;
  }
  Ctx ctx{spec, fonts, canvas, (float)spec.width, (float)spec.height, error};
  recipe->second(ctx);
  return true;
}

// Draws all images as labelled tiles, eight to a row. bitmaps runs parallel to specs, so it needs
// a drawn, non-null bitmap for each spec.
bool DrawContactSheet(const std::vector<ImageSpec> &specs, const std::vector<SkBitmap *> &bitmaps,
                      const ArtFonts &fonts, SkBitmap *sheet) {
  const int columns = 8, tileW = 200, tileH = 178, margin = 24, header = 84;
  // Rounds up to whole rows: 17 images need 3, which makes the sheet 1648 wide and 84 + 24 + 3 *
  // 178 = 642 high.
  int rows = ((int)specs.size() + columns - 1) / columns;
  int width = margin * 2 + columns * tileW, height = header + margin + rows * tileH;
  if (!sheet->setConfig(SkBitmap::kARGB_8888_Config, width, height) || !sheet->allocPixels()) return false;
  SkCanvas c;
  if (!c.setBitmapDevice(*sheet)) return false;
  c.drawColor(0xFF0F1011);
  Text(c, fonts.bold, "NovuSetup images", margin, 44, 26, kWhite);
  Text(c, fonts.regular,
       std::to_string(specs.size()) + " images  \xC2\xB7  accent #1CECFE  \xC2\xB7  band #2B2C2D  \xC2\xB7  provider set {CC5840D2-D8EA-459E-BAF4-349AC710EBBE}",
       margin, 68, 13, kDim);
  c.drawRect(SkRect::MakeXYWH(margin, 76, 120, 2), Fill(kAccent));
  for (size_t i = 0; i < specs.size(); i++) {
    const ImageSpec &spec = specs[i];
    // Image 10 lands in column 2 of row 1, with its corner at x 24 + 2 * 200 = 424 and y 84 + 178
    // = 262.
    float tx = margin + (i % columns) * tileW, ty = header + (i / columns) * tileH;
    SkRect tile = SkRect::MakeXYWH(tx + 4, ty + 4, tileW - 8, tileH - 8);
    c.drawRoundRect(tile, 6, 6, Fill(0xFF1C1D1F));
    // A checkerboard shows what is transparent.
    SkRect well = SkRect::MakeXYWH(tile.fLeft + 8, tile.fTop + 8, tile.width() - 16, 112);
    c.save();
    c.clipRect(well);
    for (float cy = well.fTop; cy < well.fBottom; cy += 8)
      for (float cx = well.fLeft; cx < well.fRight; cx += 8)
        c.drawRect(SkRect::MakeXYWH(cx, cy, 8, 8),
                   Fill((((int)((cx - well.fLeft) / 8) + (int)((cy - well.fTop) / 8)) & 1) ? 0xFF2A2B2D : 0xFF232426));
    c.restore();
    const SkBitmap &image = *bitmaps[i];
    // The well is 176 by 112 and keeps 4 pixels free all round. A 1024 by 768 image is limited by
    // its height, 104 / 768, and is shown at about 139 by 104. The 1.0 rules out enlargement here.
    float scale = std::min({1.0f, (well.width() - 8) / image.width(), (well.height() - 8) / image.height()});
    // Thin images (separators) are shown at their own scale, cut to the well, so their lines
    // stay visible.
    if (image.height() <= 12 || image.width() <= 12) scale = 1.0f;
    // Small images are shown at up to double size. This comes after the rule for thin images and
    // overrides it, so a 40 by 2 image is doubled too.
    if (image.width() <= 40 && image.height() <= 40) scale = std::min(2.0f, std::min((well.width() - 8) / image.width(), (well.height() - 8) / image.height()));
    float dw = image.width() * scale, dh = image.height() * scale;
    SkRect dst = SkRect::MakeXYWH(well.fLeft + (well.width() - dw) / 2, well.fTop + (well.height() - dh) / 2, dw, dh);
    SkPaint filter;
    filter.setAntiAlias(true);
    filter.setFilterBitmap(true);
    c.save();
    // An image kept at its own scale can be wider or higher than the well and would run into the
    // neighbouring tiles without this clip.
    c.clipRect(well);
    c.drawBitmapRect(image, nullptr, dst, &filter);
    c.restore();
    std::string label = spec.id != 0 ? std::to_string(spec.id) : spec.file;
    // File names are longer than ids and get a smaller size. Their line is left to them alone,
    // which is why the size text moves down to the second line.
    Text(c, fonts.bold, label, tile.fLeft + 10, tile.fTop + 138, spec.id != 0 ? 14 : 11, kAccent);
    std::string size = std::to_string(spec.width) + " x " + std::to_string(spec.height) + (spec.bmp ? " BMP" : " PNG");
    Text(c, fonts.regular, size, tile.fRight - 10, tile.fTop + (spec.id != 0 ? 138 : 158), 11, kDim, 2);
    std::string name = spec.name.empty() ? spec.recipe : spec.name;
    SkPaint measure;
    measure.setTypeface(fonts.regular);
    measure.setTextSize(11);
    measure.setTextEncoding(SkPaint::kUTF8_TextEncoding);
    // For an image without an id the name shares its line with the size text, so 80 pixels are set
    // aside: 192 - 20 - 80 leaves 92. The name is then cut from its end until it fits or has three
    // bytes left.
    float room = tile.width() - 20 - (spec.id != 0 ? 0 : 80);
    while (name.size() > 3 && measure.measureText(name.data(), name.size()) > room) name.pop_back();
    Text(c, fonts.regular, name, tile.fLeft + 10, tile.fTop + 158, 11, kWhite);
  }
  return true;
}

namespace {
// Called by libpng for each piece of output. The pointer is the vector that EncodePng registered,
// and the pieces are appended in order.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The output is in memory, so there is nothing to flush, but the callback keeps libpng from using
// its own, which expects a file.
void PngFlush(png_structp) {}
}  // namespace

bool EncodePng(const SkBitmap &bitmap, std::vector<uint8_t> *out) {
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Constructed before setjmp, so that a jump back from libpng does not skip over its construction
  // and the vector is still destroyed on return.
  std::vector<uint8_t> row((size_t)bitmap.width() * 4);
  // libpng reports errors by jumping back to this point, where setjmp then returns non-zero. On a
  // false result out can hold the beginning of a file and must not be used.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, bitmap.width(), bitmap.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The highest level trades encoding time for the smallest output.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.height(); y++) {
    const uint32_t *pixels = bitmap.getAddr32(0, y);
    for (int x = 0; x < bitmap.width(); x++) {
      // The bitmap holds colours multiplied by their alpha, while PNG stores them unmultiplied: a
      // half transparent red kept as 0x80400000 is written with red at about 0x80. The bytes go
      // out in the order R, G, B, A.
      SkColor color = SkUnPreMultiply(pixels[x]);
      row[x * 4 + 0] = SkColorGetR(color);
      row[x * 4 + 1] = SkColorGetG(color);
      row[x * 4 + 2] = SkColorGetB(color);
      row[x * 4 + 3] = SkColorGetA(color);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes an uncompressed 24-bit BMP. The alpha channel is lost, so transparent parts come out as
// if drawn on black.
bool EncodeBmp(const SkBitmap &bitmap, std::vector<uint8_t> *out) {
  int w = bitmap.width(), h = bitmap.height();
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels are 15 bytes and take 16. The padding
  // stays zero from the assign below.
  size_t rowBytes = ((size_t)w * 3 + 3) & ~(size_t)3;
  size_t imageSize = rowBytes * h;
  out->assign(54 + imageSize, 0);
  // Writes byte by byte, low byte first, so the result depends neither on the host's byte order
  // nor on alignment; several header fields lie at offsets not divisible by 4.
  auto put16 = [&](size_t at, uint32_t v) { (*out)[at] = v & 0xFF; (*out)[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
  (*out)[0] = 'B';
  (*out)[1] = 'M';
  put32(2, (uint32_t)out->size());
  // The pixels start behind the 14-byte file header and the 40-byte info header, whose own size is
  // the next field.
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)w);
  // A positive height declares the rows to be stored from the bottom up, which the copy loop below
  // must match.
  put32(22, (uint32_t)h);
  // One plane, then 24 bits per pixel. The compression field between here and the image size stays
  // zero, meaning uncompressed.
  put16(26, 1);
  put16(28, 24);
  put32(34, (uint32_t)imageSize);
  // Horizontal and vertical resolution in pixels per metre; 2835 is about 72 dots per inch.
  put32(38, 2835);
  put32(42, 2835);
  for (int y = 0; y < h; y++) {
    const uint32_t *pixels = bitmap.getAddr32(0, h - 1 - y);
    uint8_t *row = out->data() + 54 + rowBytes * y;
    for (int x = 0; x < w; x++) {
      // Premultiplied pixels over black are the pixels' own colour channels.
      row[x * 3 + 0] = pixels[x] & 0xFF;
      row[x * 3 + 1] = (pixels[x] >> 8) & 0xFF;
      row[x * 3 + 2] = (pixels[x] >> 16) & 0xFF;
    }
  }
  return true;
}

}  // namespace tools::images

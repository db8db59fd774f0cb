// The compared scene: one of each kind of drawing the GUI uses.
#include "tests/qemu/GfxScene.h"

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkPath.h"
#include "gui/gfx/SkShader.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"

// Paints back to front, so each later shape covers the earlier ones. A piece that can't be made
// clears the result without stopping the rest, so a false return still leaves a partly drawn
// bitmap.
bool DrawGfxScene(SkBitmap *Bitmap, const void *Font, size_t FontSize, const void *Png, size_t PngSize) {
  SkCanvas Canvas(*Bitmap);
  const SkScalar Width = SkIntToScalar(Bitmap->width());
  const SkScalar Height = SkIntToScalar(Bitmap->height());
  bool Made = true;
  Canvas.drawColor(SkColorSetRGB(0x18, 0x24, 0x3C));

  // A radial glow behind the panel.
  const SkColor Glow[] = {SkColorSetARGB(0xFF, 0x40, 0x80, 0xE0), SkColorSetARGB(0x00, 0x40, 0x80, 0xE0)};
  // Both stops share one colour and differ only in alpha, so the glow fades out exactly at the
  // edge of the circle drawn with the same centre and radius.
  SkShader *Shader = SkGradientShader::CreateRadial({Width / 2, Height / 2}, Height / 2, Glow, nullptr, 2,
                                                    SkShader::kClamp_TileMode);
  SkPaint GlowPaint;
  GlowPaint.setAntiAlias(true);
  Made = Made && Shader != nullptr;
  GlowPaint.setShader(Shader);
  // The paint holds its own reference, so the one from creation is dropped here; a null shader is
  // accepted.
  SkSafeUnref(Shader);
  Canvas.drawCircle(Width / 2, Height / 2, Height / 2, GlowPaint);

  // The panel's blurred shadow, then the panel and its frame.
  const SkRect Panel = SkRect::MakeXYWH(Width / 6, Height / 5, Width * 2 / 3, Height * 3 / 5);
  SkPaint Shadow;
  Shadow.setAntiAlias(true);
  Shadow.setColor(SkColorSetARGB(0xA0, 0, 0, 0));
  SkMaskFilter *Blur = SkBlurMaskFilter::Create(8, SkMaskFilter::kNormal_BlurStyle);
  Made = Made && Blur != nullptr;
  Shadow.setMaskFilter(Blur);
  SkSafeUnref(Blur);
  SkRect ShadowRect = Panel;
  // The shift leaves the shadow showing mainly along the right and bottom edges once the opaque
  // panel covers it.
  ShadowRect.offset(10, 12);
  Canvas.drawRoundRect(ShadowRect, 16, 16, Shadow);
  SkPaint Fill;
  Fill.setAntiAlias(true);
  Fill.setColor(SkColorSetRGB(0xE8, 0xEC, 0xF2));
  Canvas.drawRoundRect(Panel, 16, 16, Fill);
  SkPaint Frame;
  Frame.setAntiAlias(true);
  Frame.setStyle(SkPaint::kStroke_Style);
  Frame.setStrokeWidth(3);
  Frame.setColor(SkColorSetRGB(0x30, 0x60, 0xC0));
  Canvas.drawRoundRect(Panel, 16, 16, Frame);

  // A rotated star, stroked.
  SkPath Star;
  // On a 1200 by 1000 bitmap the panel starts at (200, 200) and measures 800 by 600, which puts
  // the star's centre at (400, 600).
  const SkScalar Cx = Panel.fLeft + Panel.width() / 4;
  const SkScalar Cy = Panel.fTop + Panel.height() * 2 / 3;
  // Offsets from the centre, ordered to skip one tip each time, so the five lines cross as a star
  // instead of outlining a pentagon.
  const SkScalar Points[5][2] = {{0, -60}, {35, 48}, {-57, -19}, {57, -19}, {-35, 48}};
  Star.moveTo(Cx + Points[0][0], Cy + Points[0][1]);
  for (int Index = 1; Index < 5; Index++) {
    Star.lineTo(Cx + Points[Index][0], Cy + Points[Index][1]);
  }
  Star.close();
  SkPaint StarPaint;
  StarPaint.setAntiAlias(true);
  StarPaint.setStyle(SkPaint::kStroke_Style);
  StarPaint.setStrokeWidth(4);
  StarPaint.setColor(SkColorSetRGB(0xD0, 0x40, 0x30));
  // The save and restore pair confines the rotation to the star; without it the image and text
  // would be tilted too.
  Canvas.save();
  Canvas.rotate(12, Cx, Cy);
  Canvas.drawPath(Star, StarPaint);
  Canvas.restore();

  // The image, scaled up without filtering, at the panel's right.
  {
    SkBitmap Image;
    bool Decoded = Png != nullptr && SkImageDecoder::DecodeMemory(Png, PngSize, &Image, SkBitmap::kARGB_8888_Config,
                                                                   SkImageDecoder::kDecodePixels_Mode);
    Made = Made && Decoded;
    if (Decoded) {
      const SkRect Place = SkRect::MakeXYWH(Panel.fRight - 200, Panel.fTop + 120, 144, 144);
      Canvas.drawBitmapRectToRect(Image, nullptr, Place, nullptr);
    }
    SkBitmap Cut;
    // Half of the image's bytes must fail to decode: success here makes the result false. The
    // check is skipped when an earlier piece has already failed.
    Made = Made && !(Png != nullptr && SkImageDecoder::DecodeMemory(Png, PngSize / 2, &Cut, SkBitmap::kARGB_8888_Config,
                                                                    SkImageDecoder::kDecodePixels_Mode));
  }

  // A line of text.
  Made = Made && Font != nullptr;
  if (Font != nullptr) {
    SkMemoryStream *Stream = SkMemoryStream::Create(Font, FontSize);
    SkTypeface *Face = Stream != nullptr ? SkTypeface::CreateFromStream(Stream) : nullptr;
    SkSafeUnref(Stream);
    Made = Made && Face != nullptr;
    if (Face != nullptr) {
      SkPaint Text;
      Text.setAntiAlias(true);
      Text.setTypeface(Face);
      Text.setTextSize(28);
      Text.setColor(SkColorSetRGB(0x10, 0x20, 0x40));
      static const char kLine[] = "NovuSetup: gui/gfx in the firmware";
      // The length leaves out the terminating null, and the y position is the text's baseline, not
      // its top.
      Canvas.drawText(kLine, sizeof(kLine) - 1, Panel.fLeft + 32, Panel.fTop + 56, Text);
      SkSafeUnref(Face);
    }
  }
  return Made;
}

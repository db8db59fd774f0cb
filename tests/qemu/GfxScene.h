// A scene drawn with the graphics layer (gui/gfx) that the firmware run and the host build both
// draw, so that the firmware's screen can be compared with the host's pixels.
#pragma once

#include <cstddef>

#include "gui/gfx/SkBitmap.h"

/**
  Draws the scene over the whole of Bitmap (ARGB_8888 with pixels): a background, a radial
  gradient, anti-aliased round rects, a stroked path, a blurred shadow, a line of text in the
  TrueType face Font, and the PNG image Png scaled up.

  @return false when the typeface, the image or an effect could not be made (no memory, not a
          font, not a PNG), or when the first half of the PNG alone decodes: a cut image must be
          refused (the decoder's error path, setjmp and longjmp, runs there).
**/
bool DrawGfxScene(SkBitmap *Bitmap, const void *Font, size_t FontSize, const void *Png, size_t PngSize);

// A scene drawn with the graphics layer (gui/gfx) that the firmware run and the host build both
// draw, so that the firmware's screen can be compared with the host's pixels.
#pragma once

#include <cstddef>

#include "gui/gfx/SkBitmap.h"

/**
  Draws the scene over the whole of Bitmap (ARGB_8888 with pixels): a background, a radial
  gradient, anti-aliased round rects, a stroked path, a blurred shadow and, when Font holds a
  TrueType face, a line of text in it.

  @return false when the typeface or an effect could not be made (no memory, not a font).
**/
bool DrawGfxScene(SkBitmap *Bitmap, const void *Font, size_t FontSize);

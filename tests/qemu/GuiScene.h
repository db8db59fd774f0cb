// A frame of the GUI toolkit that the firmware run and the host build both compose: a fixed tree
// of windows over the graphics layer's scene, composed by the desktop onto a graphics output.
#pragma once

#include <cstddef>

#include "platform/Protocol/GraphicsOutput.h"

/**
  Composes the scene's frame onto Screen at its current mode's size: a backdrop window that
  shows the graphics layer's scene (DrawGfxScene with Font and Png), a half-transparent panel, a
  window turned about its centre and a clipping container whose child reaches past it, each
  window painted into its own surface and the desktop composing them and copying the frame to
  Screen. The toolkit's desktop and application are reset afterwards.

  @retval EFI_SUCCESS            The frame is on the screen.
  @retval EFI_INVALID_PARAMETER  Screen is null or has no mode.
  @retval EFI_OUT_OF_RESOURCES   No memory for the windows or the screen bitmap.
  @retval EFI_DEVICE_ERROR       The graphics layer's scene could not be drawn (see DrawGfxScene).
**/
EFI_STATUS ComposeGuiScene(EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen, const void *Font, size_t FontSize, const void *Png,
                           size_t PngSize);

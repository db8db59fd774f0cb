// Start and end of the graphics layer's global state: the font engine and the glyph caches.
#pragma once

#include "gui/gfx/SkTypes.h"

class SkGraphics {
 public:
  // Drops every glyph cache, ends the font engine (typefaces must all be released first) and
  // forgets the decoder registry and the file port. The layer starts up again on next use.
  static void Term();
  // Drops the glyph caches not in use.
  static void PurgeFontCache();
};

// The font engine library, created on first use over pool memory; null when that fails.
void *SkFontEngineLibrary();
// Ends the font engine library (no face may be open).
void SkFontEngineShutdown();

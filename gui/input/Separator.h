// The separator widget: a hairline, a band, or a band that fades out to one side, both sides or
// from the middle, in its window's colour.
#pragma once

#include "gui/app/Widget.h"

// Styles of the separator.
#define SEPARATOR_STYLE_HAIRLINE 0
#define SEPARATOR_STYLE_BAND 1
#define SEPARATOR_STYLE_FADE_LEFT 4    // Opaque at the right end, fading to the left.
#define SEPARATOR_STYLE_FADE_RIGHT 5   // Opaque at the left end, fading to the right.
#define SEPARATOR_STYLE_FADE_BOTH 6    // Opaque in the middle, fading to both ends.

#define SEPARATOR_HORIZONTAL 0  // Any other value is vertical.

class CSeparator : public CWidget {
 public:
  // A separator in a new window under Parent; style 1 (a band), horizontal.
  explicit CSeparator(CWindow *Parent);

  VOID Draw(SkCanvas *Canvas) override;

  INT32 Style;
  INT32 Orientation;
};

// The separator's drawing: hairline, band and the three fading bands.
#include <gtest/gtest.h>

#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/input/Separator.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

struct Drawn {
  SkBitmap bitmap;
  unsigned AlphaAt(int X, int Y) const { return SkColorGetA(bitmap.getColor(X, Y)); }
};

// Draws a separator of a size, style and orientation in opaque red on a transparent bitmap.
void Draw(Drawn *Out, INT32 Width, INT32 Height, INT32 Style, INT32 Orientation) {
  CWindow *Parent = PoolNew<CWindow>(nullptr);
  auto *Separator = PoolNew<CSeparator>(Parent);
  EXPECT_EQ(Separator->Style, SEPARATOR_STYLE_BAND);
  Separator->Style = Style;
  Separator->Orientation = Orientation;
  CWindow *Window = Separator->GetWindow();
  Window->SetWidth(Width);
  Window->SetHeight(Height);
  Window->SetColor(0xFFFF0000);
  ASSERT_TRUE(Out->bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height));
  ASSERT_TRUE(Out->bitmap.allocPixels());
  Out->bitmap.eraseColor(SK_ColorTRANSPARENT);
  {
    SkCanvas Canvas(Out->bitmap);
    Separator->Draw(&Canvas);
  }
  Separator->Release();
  Parent->Release();
}

TEST(Separator, HairlineAndBandFollowTheOrientation) {
  Drawn Line;
  Draw(&Line, 40, 6, SEPARATOR_STYLE_HAIRLINE, SEPARATOR_HORIZONTAL);
  EXPECT_GT(Line.AlphaAt(20, 5), 200u);  // The bottom row.
  EXPECT_EQ(Line.AlphaAt(20, 2), 0u);
  Drawn Vertical;
  Draw(&Vertical, 6, 40, SEPARATOR_STYLE_HAIRLINE, 1);
  EXPECT_GT(Vertical.AlphaAt(5, 20), 200u);  // The right column.
  EXPECT_EQ(Vertical.AlphaAt(2, 20), 0u);
  Drawn Band;
  Draw(&Band, 40, 6, SEPARATOR_STYLE_BAND, SEPARATOR_HORIZONTAL);
  for (int Y = 0; Y < 6; Y++) EXPECT_EQ(Band.AlphaAt(20, Y), 255u) << Y;
  EXPECT_EQ(Band.bitmap.getColor(3, 3) & 0xFFFFFFu, 0xFF0000u);
  Drawn Unknown;
  Draw(&Unknown, 40, 6, 2, SEPARATOR_HORIZONTAL);
  EXPECT_EQ(Unknown.AlphaAt(20, 3), 0u);
}

TEST(Separator, FadingBandsAreOpaqueAtTheirCentreAndFadeOut) {
  Drawn Both;
  Draw(&Both, 200, 10, SEPARATOR_STYLE_FADE_BOTH, SEPARATOR_HORIZONTAL);
  EXPECT_GT(Both.AlphaAt(100, 5), 240u);
  EXPECT_LT(Both.AlphaAt(0, 5), 10u);
  EXPECT_LT(Both.AlphaAt(199, 5), 10u);
  Drawn Left;  // Opaque at the right end, fading to the left.
  Draw(&Left, 200, 10, SEPARATOR_STYLE_FADE_LEFT, SEPARATOR_HORIZONTAL);
  EXPECT_GT(Left.AlphaAt(199, 5), 240u);
  EXPECT_LT(Left.AlphaAt(0, 5), 10u);
  EXPECT_GT(Left.AlphaAt(150, 5), Left.AlphaAt(50, 5));
  Drawn Right;  // Opaque at the left end, fading to the right.
  Draw(&Right, 200, 10, SEPARATOR_STYLE_FADE_RIGHT, SEPARATOR_HORIZONTAL);
  EXPECT_GT(Right.AlphaAt(0, 5), 240u);
  EXPECT_LT(Right.AlphaAt(199, 5), 10u);
  EXPECT_EQ(Right.bitmap.getColor(100, 5) & 0xFFFFFFu, 0xFF0000u);  // The colour itself fades.
}

}  // namespace

// The text screen drawn into the frame buffer while the console shows text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/consoles/Consoles.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {
namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleOptions options;
    // One single mode, so the screen is certain to be the 800 x 600 that CellPixel reckons with.
    options.graphicsModes = {{800, 600}};
    ASSERT_EQ(InstallConsoles(options), EFI_SUCCESS);
    // Neither pointer exists until the consoles are installed, so both are fetched here and not in
    // the member initialisers.
    out = gST->ConOut;
    gop = Consoles()->graphics.get();
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void Out(const char16_t *text) { ASSERT_EQ(out->OutputString(out, const_cast<CHAR16 *>(text)), EFI_SUCCESS); }
  // The top-left pixel of a cell of the 80 x 25 screen, centred on 800 x 600.
  uint32_t CellPixel(uint32_t column, uint32_t row, uint32_t dx, uint32_t dy) {
    // What the text area leaves over is split evenly between both sides, which gives the offset of
    // cell 0,0.
    uint32_t left = (800 - 80 * TextScreen::kCellWidth) / 2;
    uint32_t top = (600 - 25 * TextScreen::kCellHeight) / 2;
    return gop->PixelAt(left + column * TextScreen::kCellWidth + dx, top + row * TextScreen::kCellHeight + dy);
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = nullptr;
  GraphicsDevice *gop = nullptr;
};

TEST_F(TextScreenTest, CellsAreDrawnInTheirAttributeColours) {
  // The cursor is turned off so that it cannot colour a pixel sampled below.
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  Out(u" \x2588\x2500\x2502");
  EXPECT_EQ(CellPixel(0, 0, 3, 3), TextScreen::Color(EFI_BLUE));       // A blank shows the background.
  EXPECT_EQ(CellPixel(1, 0, 0, 0), TextScreen::Color(EFI_YELLOW));     // A full block is all foreground.
  EXPECT_EQ(CellPixel(1, 0, 7, 18), TextScreen::Color(EFI_YELLOW));
  EXPECT_EQ(CellPixel(2, 0, 0, TextScreen::kCellHeight / 2), TextScreen::Color(EFI_YELLOW));  // Joins the cells.
  EXPECT_EQ(CellPixel(2, 0, 7, TextScreen::kCellHeight / 2), TextScreen::Color(EFI_YELLOW));
  // The corner lies off the line, so it must show the background.
  EXPECT_EQ(CellPixel(2, 0, 0, 0), TextScreen::Color(EFI_BLUE));
  // The vertical line is checked at the top and bottom of the cell, where it has to meet the rows
  // above and below.
  EXPECT_EQ(CellPixel(3, 0, TextScreen::kCellWidth / 2 - 1, 0), TextScreen::Color(EFI_YELLOW));
  EXPECT_EQ(CellPixel(3, 0, TextScreen::kCellWidth / 2 - 1, 18), TextScreen::Color(EFI_YELLOW));
  EXPECT_EQ(CellPixel(4, 0, 3, 3), TextScreen::Color(EFI_BLACK));  // Untouched cells stay black.
  // Set this variable to a file path to look at the drawn screen; without it nothing is written.
  if (const char *dump = std::getenv("FW_TEXT_SCREEN_PNG")) {
    std::string error;
    EXPECT_TRUE(gop->WritePng(dump, &error)) << error;
  }
}

TEST_F(TextScreenTest, TheGraphicsScreenIsLeftAloneAndTheTextRedrawnOnReturn) {
  EFI_CONSOLE_CONTROL_PROTOCOL *control = Consoles()->control->protocol();
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_RED)), EFI_SUCCESS);
  Out(u"\x2588");
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  // The fields run blue, green, red, reserved, so this pixel reads back as 0x0000FF00.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL green = {0, 255, 0, 0};
  EFI_GRAPHICS_OUTPUT_PROTOCOL *p = gop->protocol();
  ASSERT_EQ(p->Blt(p, &green, EfiBltVideoFill, 0, 0, 0, 0, 800, 600, 0), EFI_SUCCESS);
  Out(u"\x2588");  // Written to the grid only.
  // Still green: text written in graphics mode must not reach the frame buffer.
  EXPECT_EQ(CellPixel(1, 0, 2, 2), 0x0000FF00u);
  // Going back to text draws the whole grid, including the second block, which was written while
  // graphics were shown.
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenText), EFI_SUCCESS);
  EXPECT_EQ(CellPixel(0, 0, 2, 2), TextScreen::Color(EFI_WHITE));
  EXPECT_EQ(CellPixel(1, 0, 2, 2), TextScreen::Color(EFI_WHITE));
  EXPECT_EQ(gop->PixelAt(0, 0), 0u);  // Outside the text area: black again.
}

TEST_F(TextScreenTest, LettersHaveInkWhenAFaceIsInstalled) {
  // Which fonts exist depends on the machine, so a missing face skips the test instead of failing
  // it.
  if (!Consoles()->textScreen->hasFace()) {
    GTEST_SKIP() << "no monospace face installed";
  }
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  Out(u"W");
  int ink = 0;
  for (uint32_t y = 0; y < TextScreen::kCellHeight; y++) {
    for (uint32_t x = 0; x < TextScreen::kCellWidth; x++) {
      // The default background is black, so a pixel that is not zero belongs to the letter.
      ink += CellPixel(0, 0, x, y) != 0;
    }
  }
  // A loose bound, because the exact pixel count depends on the installed face.
  EXPECT_GT(ink, 10);
}

TEST_F(TextScreenTest, WideCharactersAreDrawnOverTwoCells) {
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  Out(u"\x4E2D");
  int left = 0;
  int right = 0;
  for (uint32_t y = 0; y < TextScreen::kCellHeight; y++) {
    for (uint32_t x = 0; x < TextScreen::kCellWidth; x++) {
      left += CellPixel(0, 0, x, y) != 0;
      // Column 1 is the second half of the same character, not a cell of its own.
      right += CellPixel(1, 0, x, y) != 0;
    }
  }
  // Both halves carry ink: the glyph of a CJK face, or the hollow box without one.
  EXPECT_GT(left, 5);
  EXPECT_GT(right, 5);
}

}  // namespace
}  // namespace host::consoles

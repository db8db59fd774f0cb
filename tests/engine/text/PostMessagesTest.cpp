// The post-message area against the screen image and the emulated console, and the graphics
// screen services against the emulated graphics output's frame buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/text/PostMessages.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/engine/text/TextModeFixture.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace textmode {
namespace {

using Kind = TextCall::Kind;

// Base fixture for the tests below. Messages go in through Write, and the screen image is read
// back through Row with trailing blanks removed, so a blank row compares equal to an empty string.
// Derived fixtures change only the emulated console's options or add painting.
class PostMessagesTest : public TextModeFixture {
 protected:
  void SetUp() override {
    TextModeFixture::SetUp();
    // The call log and the attribute are globals that outlive a test. The log is emptied after the
    // base setup so that only the test's own calls are compared, and the attribute is reset
    // because one test leaves it at 0x1E.
    fakes::Calls().clear();
    gPostMessageAttribute = 0x07;
  }

  // Passes a private copy, because WritePostMessage needs a writable buffer and changes it while
  // it works. With newLine false the next message continues on the same row.
  static void Write(const std::u16string &text, bool newLine = true) {
    std::u16string copy = text;
    ASSERT_EQ(WritePostMessage(copy.data(), newLine ? TRUE : FALSE), EFI_SUCCESS);
    ASSERT_EQ(copy, text);  // Line breaks overwritten for a moment are restored.
  }

  // Always gives 10 characters for numbers 0 to 99: eight for the prefix and two digits, with a
  // leading zero below 10. The console checks rely on this when they compare the first 10 columns.
  static std::u16string Message(int number) {
    std::u16string text = u"message ";
    text += static_cast<char16_t>(u'0' + number / 10);
    text += static_cast<char16_t>(u'0' + number % 10);
    return text;
  }

  // A row of the image without its trailing blanks.
  static std::u16string Row(UINTN row) {
    std::u16string text = ImageRow(row);
    while (!text.empty() && text.back() == u' ') {
      text.pop_back();
    }
    return text;
  }
};

TEST_F(PostMessagesTest, FortyMessagesKeepTheLast31LinesNewestOnTheLastRow) {
  for (int number = 0; number < 40; number++) {
    Write(Message(number));
  }
  // Messages 0 to 30 fill the 31 rows and each of the other nine scrolls once, so row 0 holds
  // message 9 and row 30 holds message 39.
  for (UINTN row = 0; row < 31; row++) {
    EXPECT_EQ(Row(row), Message(static_cast<int>(row) + 9)) << row;
  }
  // Row 31 is one past the last row. The scroll is put off until the next message needs a row, so
  // the newest message stays on row 30 with no blank line below it.
  EXPECT_EQ(gPostMessageRow, 31u);
  EXPECT_EQ(gPostMessageColumn, 0u);
  // Until the text post screen is laid out nothing reaches the console.
  EXPECT_TRUE(mCalls.empty());
}

TEST_F(PostMessagesTest, AThreeLineMessageOnAFullAreaScrollsThreeTimesAndEndsOnTheLastRow) {
  for (int number = 0; number < 31; number++) {
    Write(Message(number));
  }
  // Mixes both kinds of line break: CR LF and a lone LF each start a new row at column 0. The
  // message's own end of line is the third break.
  Write(u"first\r\nsecond\nthird");
  // Three scrolls drop messages 0 to 2, which moves message 30 from row 30 to row 27 and leaves
  // rows 28 to 30 for the new lines.
  EXPECT_EQ(Row(0), Message(3));
  EXPECT_EQ(Row(27), Message(30));
  EXPECT_EQ(Row(28), u"first");
  EXPECT_EQ(Row(29), u"second");
  EXPECT_EQ(Row(30), u"third");
  EXPECT_EQ(gPostMessageRow, 31u);
}

TEST_F(PostMessagesTest, LongMessagesContinueOnTheNextRowAndCrReturnsToColumnZero) {
  // The image is 100 columns wide here, so the 100 letters fill row 0 exactly and the four extra
  // characters wrap to row 1.
  std::u16string longer(100, u'L');
  longer += u"tail";
  Write(longer);
  EXPECT_EQ(Row(0), std::u16string(100, u'L'));
  EXPECT_EQ(Row(1), u"tail");
  EXPECT_EQ(gPostMessageRow, 2u);

  // A lone CR goes back to column 0 without changing the row or erasing it: "ab" replaces "12" and
  // "345" remains.
  Write(u"12345\rab");
  EXPECT_EQ(Row(2), u"ab345");
  EXPECT_EQ(gPostMessageRow, 3u);

  // An appended message goes on where the last one ended.
  gPostMessageColumn = 5;
  Write(u"abc", false);
  EXPECT_EQ(gPostMessageColumn, 8u);
  EXPECT_EQ(gPostMessageRow, 3u);
  // "abc" took columns 5 to 7, so these two characters land in columns 8 and 9, and the full
  // message after them starts in column 10.
  Write(u"XY", false);
  EXPECT_EQ(CharAt(8, 3), u'X');
  EXPECT_EQ(CharAt(9, 3), u'Y');
  // The next full message goes on after them and ends the line.
  Write(u"next");
  EXPECT_EQ(Row(3), u"     abcXYnext");
  EXPECT_EQ(gPostMessageRow, 4u);
  EXPECT_EQ(gPostMessageColumn, 0u);
  // Messages take the post-message attribute.
  gPostMessageAttribute = 0x1E;
  Write(u"coloured");
  EXPECT_EQ(AttributeAt(0, 4), 0x1E);
}

TEST_F(PostMessagesTest, ReserveLogoRowsMovesTheNewestRowsBelowThePictureAndShowsThem) {
  for (int number = 0; number < 28; number++) {
    Write(Message(number));
  }
  // The area shrinks to rows 5 to 30, which is 26 rows, while 28 are in use. Messages 2 to 27
  // therefore move down by three rows, and the vacated rows 2 to 4 are blanked.
  ReserveLogoRows(5);
  EXPECT_TRUE(gTextPostScreenShown);
  EXPECT_EQ(gPostAreaTop, 5u);
  EXPECT_EQ(gPostMessageRow, 31u);
  // The 26 newest rows moved to rows 5 to 30; the two oldest stay under the picture.
  for (UINTN row = 5; row < 31; row++) {
    EXPECT_EQ(Row(row), Message(static_cast<int>(row) - 3)) << row;
  }
  EXPECT_EQ(Row(0), Message(0));
  EXPECT_EQ(Row(1), Message(1));
  for (UINTN row = 2; row < 5; row++) {
    EXPECT_EQ(Row(row), u"") << row;
  }
  // The moved rows are on the console now; the picture's rows were not written.
  EXPECT_EQ(mConsole->RowText16(5).substr(0, 10), Message(2));
  EXPECT_EQ(mConsole->RowText16(30).substr(0, 10), Message(27));
  EXPECT_EQ(mConsole->RowText16(0).substr(0, 10), std::u16string(10, u' '));

  // The next message scrolls the area below the picture and is flushed at once.
  Write(u"after the picture");
  EXPECT_EQ(Row(5), Message(3));
  EXPECT_EQ(Row(30), u"after the picture");
  // Scrolling starts at gPostAreaTop, so a row under the picture keeps its text.
  EXPECT_EQ(Row(1), Message(1));
  EXPECT_EQ(mConsole->RowText16(30).substr(0, 17), u"after the picture");
  EXPECT_EQ(mConsole->RowText16(5).substr(0, 10), Message(3));

  // A second call only shows the area again.
  ReserveLogoRows(9);
  EXPECT_EQ(gPostAreaTop, 5u);
}

TEST_F(PostMessagesTest, ReserveLogoRowsWithFewRowsMovesThemAll) {
  Write(u"one");
  Write(u"two");
  // Both used rows fit below the picture, so they move down by the full three rows and the write
  // position follows from row 2 to row 5.
  ReserveLogoRows(3);
  EXPECT_EQ(Row(0), u"");
  EXPECT_EQ(Row(3), u"one");
  EXPECT_EQ(Row(4), u"two");
  EXPECT_EQ(gPostMessageRow, 5u);
  Write(u"three");
  EXPECT_EQ(Row(5), u"three");
  EXPECT_EQ(mConsole->RowText16(5).substr(0, 5), u"three");
}

TEST_F(PostMessagesTest, RepackToANarrowerConsoleKeepsTheFirstColumnsOfEachRow) {
  Write(std::u16string(100, u'A'));
  Write(std::u16string(100, u'B'));
  Write(std::u16string(100, u'C'));
  // Rows lie back to back in the buffer, so narrowing changes where each one starts: row 1 moves
  // from cell 100 to cell 80 and row 2 from cell 200 to cell 160.
  RepackScreenBufferColumns(80);
  const CHAR16 *cells = gActiveScreenBuffer->Character;
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(cells), 80), std::u16string(80, u'A'));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(cells + 80), 80), std::u16string(80, u'B'));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(cells + 160), 80), std::u16string(80, u'C'));
  // The three old rows reached up to cell 299 and the repacked ones end at cell 239. The 60 cells
  // between must be blanked, or the end of the old third row would show up as a fourth.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(cells + 240), 60), std::u16string(60, u' '));
  RepackScreenBufferColumns(100);  // Not narrower: nothing.
  EXPECT_EQ(cells[80], u'B');
}

TEST_F(PostMessagesTest, TheAreaNeverScrollsOutsideTheScreenImage) {
  // An area larger than the 80 x 24 geometry is kept inside the image.
  gMaxColumns = 80;
  gMaxRows = 24;
  ClearScreenBuffer();
  for (int number = 0; number < 30; number++) {
    Write(Message(number));
  }
  EXPECT_EQ(Row(23).substr(0, 10), Message(29));
  // The image now ends at cell 1920, but the buffer is larger. A scroll or write that used the old
  // 31-row area would leave text in these cells.
  for (UINTN cell = 80 * 24; cell < SCREEN_BUFFER_CELLS; cell++) {
    ASSERT_EQ(gActiveScreenBuffer->Character[cell], u' ') << cell;
  }
}

//
// The graphics screen.
//

class GraphicsScreenTest : public PostMessagesTest {
 protected:
  host::consoles::ConsoleOptions ConsoleOptions() override {
    host::consoles::ConsoleOptions options = PostMessagesTest::ConsoleOptions();
    options.graphicsModes = {{800, 600}, {1024, 768}, {1280, 1024}};
    return options;
  }
  host::consoles::GraphicsDevice &Graphics() { return *host::consoles::Consoles()->graphics; }

  void Paint() {
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pattern(Graphics().width() * Graphics().height());
    for (size_t index = 0; index < pattern.size(); index++) {
      // Multiplying by an odd constant gives each pixel of a screen this size a different value in
      // its low 24 bits, so a shifted or swapped row cannot pass the comparison. The fourth byte
      // stays zero to match the frame buffer's pixels.
      uint32_t value = static_cast<uint32_t>(index * 2654435761u);
      pattern[index] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8), static_cast<UINT8>(value >> 16), 0};
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = Graphics().protocol();
    ASSERT_EQ(gop->Blt(gop, pattern.data(), EfiBltBufferToVideo, 0, 0, 0, 0, Graphics().width(), Graphics().height(), 0),
              EFI_SUCCESS);
  }
};

TEST_F(GraphicsScreenTest, SaveAndRestoreGiveBackTheSameFrameBufferBytes) {
  Paint();
  std::vector<uint32_t> painted = Graphics().pixels();
  // SaveGraphicsScreen returns a copy only in graphics post mode. The console control is set as
  // well, so that the restore can switch the console back from text to graphics.
  gGraphicsPostMode = TRUE;
  gConsoleControl = host::consoles::Consoles()->control->protocol();
  UINTN width = 0;
  UINTN height = 0;
  // Also locates the graphics output, which the test has not done itself, as the next checks show.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *saved = SaveGraphicsScreen(&width, &height);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(gGraphicsOutput, Graphics().protocol());
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(height, 768u);
  EXPECT_EQ(std::memcmp(saved, painted.data(), painted.size() * 4), 0);

  // A popup clears the screen and changes the mode; the restore puts mode and bytes back.
  ClearGraphicsScreen();
  EXPECT_EQ(Graphics().PixelAt(10, 10), 0u);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = Graphics().protocol();
  // Mode 0 is 800 x 600, so the restore has to find the 1024 x 768 mode again from the saved size
  // before it copies the pixels back.
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = gConsoleControl;
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenText), EFI_SUCCESS);
  RestoreGraphicsScreen(saved, width, height);
  EXPECT_EQ(Graphics().width(), 1024u);
  EXPECT_EQ(Graphics().pixels(), painted);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
  ASSERT_EQ(control->GetMode(control, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenGraphics);
  // In graphics the text post screen is left alone.
  EXPECT_TRUE(fakes::Calls().empty());
}

TEST_F(GraphicsScreenTest, ACopyLargerThanTheNearestModeShowsItsTopLeftPart) {
  Paint();
  std::vector<uint32_t> painted = Graphics().pixels();
  gGraphicsPostMode = TRUE;
  UINTN width = 0;
  UINTN height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *saved = SaveGraphicsScreen(&width, &height);
  ASSERT_NE(saved, nullptr);
  // Pretend the copy came from a larger screen than any mode: the nearest is 1280 x 1024.
  RestoreGraphicsScreen(saved, 1024, 768);
  EXPECT_EQ(Graphics().pixels(), painted);
  // Comes from pool because RestoreGraphicsScreen takes ownership and frees the copy.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *big =
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool(1400 * 1100 * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  ASSERT_NE(big, nullptr);
  big[0] = {1, 2, 3, 0};
  big[1400] = {4, 5, 6, 0};  // Row 1 of the copy.
  RestoreGraphicsScreen(big, 1400, 1100);  // Frees it.
  EXPECT_EQ(Graphics().width(), 1280u);
  // Blue is the lowest byte of a frame buffer pixel, so {1, 2, 3} reads as 0x030201. The check on
  // row 1 proves that rows are stepped by the copy's width of 1400 and not by the screen's 1280.
  EXPECT_EQ(Graphics().PixelAt(0, 0), 0x030201u);
  EXPECT_EQ(Graphics().PixelAt(0, 1), 0x060504u);
}

TEST_F(GraphicsScreenTest, OutsideTheGraphicsPostScreenTheTextPostScreenIsShownAgain) {
  // Non-zero start values show that the width is really set to 0 when nothing is saved.
  UINTN width = 7;
  UINTN height = 7;
  EXPECT_EQ(SaveGraphicsScreen(&width, &height), nullptr);
  EXPECT_EQ(width, 0u);
  // Puts text into the flushed image first; otherwise its first cell could be 0 without the
  // restore having done anything.
  DrawStringAt(0, 0, u"text", 0x07);
  FlushAll();
  RestoreGraphicsScreen(nullptr, 0, 0);
  EXPECT_EQ(fakes::Calls(), (std::vector<std::string>{"InvalidateBootLogoTable", "SwitchToTextPostScreen"}));
  // The console image is forgotten, so the next flush rewrites every row.
  EXPECT_EQ(gFlushScreenBuffer->Character[0], 0);
  mCalls.clear();
  FlushAll();
  // One cursor move per row: all 31 rows are sent again although the text has not changed since
  // the first flush.
  EXPECT_EQ(CallsOf(Kind::SetCursorPosition).size(), 31u);
}

TEST_F(GraphicsScreenTest, TheNearestModeAndOfEquallyNearModesTheLast) {
  LocateGraphicsOutput();
  ASSERT_NE(gGraphicsOutput, nullptr);
  struct Case {
    UINTN width, height;
    UINT32 mode;
  } cases[] = {{1, 1, 0}, {5000, 5000, 2}, {900, 684, 0}, {950, 700, 1}, {1024, 768, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(SetNearestGraphicsMode(c.width, c.height), EFI_SUCCESS);
    EXPECT_EQ(gGraphicsOutput->Mode->Mode, c.mode) << c.width << "x" << c.height;
  }
  UINTN width = 0;
  UINTN height = 0;
  ASSERT_EQ(GetScreenResolution(&width, &height), EFI_SUCCESS);
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(height, 768u);
}

class TiedModesTest : public GraphicsScreenTest {
 protected:
  host::consoles::ConsoleOptions ConsoleOptions() override {
    host::consoles::ConsoleOptions options = PostMessagesTest::ConsoleOptions();
    // Against 1024 x 768 the first two modes are both 24 columns off and the third is 68 lines
    // off. The third shows that the last of the nearest modes is taken, not simply the last in the
    // list.
    options.graphicsModes = {{1000, 768}, {1048, 768}, {1024, 700}};
    return options;
  }
};

TEST_F(TiedModesTest, TwoEquallyNearModesGiveTheLaterOne) {
  LocateGraphicsOutput();
  ASSERT_NE(gGraphicsOutput, nullptr);
  EXPECT_EQ(SetNearestGraphicsMode(1024, 768), EFI_SUCCESS);
  EXPECT_EQ(gGraphicsOutput->Mode->Mode, 1u);
}

class NoGraphicsTest : public PostMessagesTest {
 protected:
  host::consoles::ConsoleOptions ConsoleOptions() override {
    host::consoles::ConsoleOptions options = PostMessagesTest::ConsoleOptions();
    options.graphics = false;
    return options;
  }
};

TEST_F(NoGraphicsTest, WithoutAGraphicsOutputTheServicesDoNothing) {
  gGraphicsPostMode = TRUE;
  LocateGraphicsOutput();
  EXPECT_EQ(gGraphicsOutput, nullptr);
  ClearGraphicsScreen();
  // Having no output to set counts as success here, whereas asking for the resolution reports
  // EFI_NOT_READY, as there is no size to return.
  EXPECT_EQ(SetNearestGraphicsMode(800, 600), EFI_SUCCESS);
  UINTN width = 0;
  UINTN height = 0;
  EXPECT_EQ(GetScreenResolution(&width, &height), EFI_NOT_READY);
  EXPECT_EQ(SaveGraphicsScreen(&width, &height), nullptr);
  // Only the text post screen is restored.
  RestoreGraphicsScreen(nullptr, 0, 0);
  // gGraphicsPostMode is TRUE, yet the text path runs, because there is neither a graphics output
  // nor a saved copy to restore.
  EXPECT_EQ(fakes::Calls(), (std::vector<std::string>{"InvalidateBootLogoTable", "SwitchToTextPostScreen"}));
}

}  // namespace
}  // namespace textmode

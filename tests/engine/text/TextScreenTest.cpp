// The text screen images against the emulated console: the flush by difference as the console's
// call log shows it, the console mode, the drawing primitives with colour escapes, double-width
// characters and wrapping, rectangles, boxes and frames, the string utilities and the key read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/engine/text/TextModeFixture.h"

namespace textmode {
namespace {

using Kind = TextCall::Kind;

// Exercises the text screen engine end to end: drawing calls change an image in memory, marked
// rows are flushed, and the checks then read the image, the emulated console's cells or the log of
// calls the console received. The fixture attaches that log as the last step of its setup, so the
// log starts with the test body's own calls. A test that looks at the log after an earlier flush
// clears it first, otherwise the old calls would be counted too. Cell positions are row times
// gMaxColumns plus column, which ties the expected numbers to the console mode in force. Failing
// allocations are armed just before the call under test, because the count runs from that point.
class TextScreenTest : public TextModeFixture {};

std::u16string Repeat(char16_t character, size_t count) { return std::u16string(count, character); }

// The two images start out different on purpose: a blank with attribute 7 never equals a zero
// cell, so the first flush finds every cell changed and paints the whole screen.
TEST_F(TextScreenTest, CreatedBuffersAreClearAndTheConsoleImageIsZero) {
  EXPECT_EQ(std::string(gActiveScreenBuffer->Signature, 4), "SACT");
  for (UINTN cell = 0; cell < SCREEN_BUFFER_CELLS; cell++) {
    ASSERT_EQ(gActiveScreenBuffer->Character[cell], u' ');
    ASSERT_EQ(gActiveScreenBuffer->Attribute[cell], 7);
    ASSERT_EQ(gFlushScreenBuffer->Character[cell], 0);
    ASSERT_EQ(gFlushScreenBuffer->Attribute[cell], 0);
  }
  // Creating again replaces both buffers without leaking the first pair.
  ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
  // The second allocation from here is made to fail, so the first buffer has already been obtained
  // when the call gives up. Both globals must still end up null, since the primitives below take
  // null as the sign to do nothing.
  host::HostPool::Instance().FailAllocation(2);
  EXPECT_EQ(CreateScreenBuffers(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gActiveScreenBuffer, nullptr);
  EXPECT_EQ(gFlushScreenBuffer, nullptr);
  // Without buffers every primitive does nothing.
  DrawStringAt(0, 0, u"x", 7);
  FillRectangle(0, 0, 5, 5, 7);
  FlushAll();
  EXPECT_TRUE(mCalls.empty());
}

TEST_F(TextScreenTest, OneChangedCellOfALongRunIsOneOutputStringOfOneCharacter) {
  std::u16string row = Repeat(u'a', 100);
  DrawStringAt(0, 5, row.c_str(), 0x1F);
  FlushAll();
  EXPECT_EQ(mConsole->RowText(5), std::string(100, 'a'));
  mCalls.clear();

  // Attribute 0 leaves the cell's colours alone, so the cell differs from the console image by its
  // character alone and keeps 0x1F.
  DrawStringAt(50, 5, u"b", 0);
  MarkScreenRowsDirty(5, 5);
  FlushScreenBuffer();
  std::vector<TextCall> outputs = CallsOf(Kind::OutputString);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].text, u"b");
  std::vector<TextCall> positions = CallsOf(Kind::SetCursorPosition);
  ASSERT_EQ(positions.size(), 2u);  // The row start, then the changed cell.
  EXPECT_EQ(positions.back().first, 50u);
  EXPECT_EQ(positions.back().second, 5u);
  EXPECT_EQ(mConsole->CellAt(50, 5).character, u'b');
  EXPECT_EQ(mConsole->CellAt(50, 5).attribute, 0x1F);
  // A flush empties the dirty range when it is done. Without that, later flushes would go over the
  // same rows again.
  EXPECT_EQ(gDirtyFirstRow, SCREEN_DIRTY_NONE);
  EXPECT_EQ(gDirtyLastRow, SCREEN_DIRTY_NONE);

  // Nothing changed: the row is not touched at all.
  mCalls.clear();
  // Marking rows dirty just selects them for comparison. All 31 rows are compared here, but none
  // differs, so not even a cursor move is sent.
  FlushAll();
  EXPECT_TRUE(mCalls.empty());
}

// Covers cells 0-2 in 0x04, 3-7 in 0x02, 8-10 in 0x04 and 89 blanks in 7. A run ends where the
// attribute changes, even if the next cells also need writing, because one output string carries
// one attribute.
TEST_F(TextScreenTest, RunsAreCutWhereAttributesChangeAndCursorAndAttributeAreSentOnlyWhenNeeded) {
  DrawStringAt(0, 2, u"red", 0x04);
  DrawStringAt(3, 2, u"green", 0x02);
  DrawStringAt(8, 2, u"red", 0x04);
  MarkScreenRowsDirty(2, 2);
  FlushScreenBuffer();
  std::vector<TextCall> outputs = CallsOf(Kind::OutputString);
  // A lower bound, since the blanks after the three words may go out in one string or several.
  ASSERT_GE(outputs.size(), 4u);
  EXPECT_EQ(outputs[0].text, u"red");
  EXPECT_EQ(outputs[1].text, u"green");
  EXPECT_EQ(outputs[2].text, u"red");
  // The runs follow each other: only the row start moves the cursor.
  EXPECT_EQ(CallsOf(Kind::SetCursorPosition).size(), 1u);
  std::vector<TextCall> attributes = CallsOf(Kind::SetAttribute);
  ASSERT_EQ(attributes.size(), 4u);  // 4, 2, 4, then the blanks' 7.
  EXPECT_EQ(attributes[0].first, 0x04u);
  EXPECT_EQ(attributes[1].first, 0x02u);
  EXPECT_EQ(attributes[2].first, 0x04u);
  EXPECT_EQ(attributes[3].first, 0x07u);
  EXPECT_EQ(mConsole->RowText(2).substr(0, 11), "redgreenred");
  EXPECT_EQ(mConsole->CellAt(4, 2).attribute, 0x02);
}

// Writing the bottom right cell would move the cursor past the end of the screen and make the
// console scroll by a row. The flush therefore leaves that cell out: the image holds 100 'z' on
// row 30, the console shows 99 and a blank.
TEST_F(TextScreenTest, TheBottomRightCellIsNeverWrittenSoTheConsoleNeverScrolls) {
  DrawStringAt(0, 0, u"top line", 0x07);
  std::u16string full = Repeat(u'z', 100);
  DrawStringAt(0, 30, full.c_str(), 0x07);
  FlushAll();
  EXPECT_EQ(mConsole->RowText(0).substr(0, 8), "top line");  // No scroll.
  EXPECT_EQ(mConsole->RowText(30), std::string(99, 'z') + " ");
  size_t written = 0;
  for (const TextCall &call : CallsOf(Kind::OutputString)) {
    written += call.text.size();
  }
  // A first flush sends each cell of 31 rows of 100 except the last one, 3099 characters in all.
  EXPECT_EQ(written, 31u * 100u - 1u);

  // A long text on the last row stops at the end of the image.
  std::u16string longer = Repeat(u'q', 300);
  // From column 90 of the last row 10 cells remain, so 10 of the 300 characters are stored. The
  // last cell does get its character in the image; it is the flush that skips it.
  DrawStringAt(90, 30, longer.c_str(), 0x1F);
  EXPECT_EQ(ImageRow(30, 90), Repeat(u'q', 10));
  EXPECT_EQ(AttributeAt(99, 30), 0x1F);
  // A row past the screen draws nothing, and neither does a start past the last cell.
  DrawStringAt(0, 31, u"gone", 0x1F);
  DrawStringAt(100 * 31, 0, u"gone", 0x1F);
  EXPECT_EQ(gActiveScreenBuffer->Character[SCREEN_BUFFER_CELLS - 1], u'q');
}

// "A中B" is three characters in four columns: A at 10, the wide one at 11 and 12, B at 13. Cell 12
// takes the attribute but keeps its blank, and the flush must not send that blank, or B would land
// one column too far right.
TEST_F(TextScreenTest, DoubleWidthCharactersTakeTwoCellsAndAreWrittenOnce) {
  ASSERT_TRUE(IsDoubleWidthChar(u'中'));
  ASSERT_FALSE(IsDoubleWidthChar(u'A'));
  EXPECT_EQ(GetStringColumnWidth(u"A中B"), 4u);
  DrawStringAt(10, 3, u"A中B", 0x1E);
  EXPECT_EQ(CharAt(10, 3), u'A');
  EXPECT_EQ(CharAt(11, 3), u'中');
  EXPECT_EQ(CharAt(12, 3), u' ');  // The second cell is not written.
  EXPECT_EQ(CharAt(13, 3), u'B');
  for (UINTN column = 10; column < 14; column++) {
    EXPECT_EQ(AttributeAt(column, 3), 0x1E);
  }
  FlushAll();
  EXPECT_EQ(mConsole->RowText(3).substr(10), "A中B" + std::string(86, ' '));
  bool found = false;
  for (const TextCall &call : CallsOf(Kind::OutputString)) {
    found = found || call.text == u"A中B";
  }
  EXPECT_TRUE(found);

  // A narrow character over a wide one repaints the old character whole: the cell after it is
  // written too.
  std::u16string row = Repeat(u'.', 100);
  DrawStringAt(0, 6, row.c_str(), 0x1E);
  DrawStringAt(30, 6, u"中", 0);
  FlushAll();
  EXPECT_EQ(mConsole->RowText16(6).substr(29, 3), u".中.");
  mCalls.clear();
  // The wide character covered columns 30 and 31, while the image kept the dot at 31 underneath.
  // That dot is the same before and after this draw, so comparing cells alone would miss it; the
  // flush has to send it along with the x, which gives "x.".
  DrawStringAt(30, 6, u"x", 0);
  FlushAll();
  ASSERT_EQ(CallsOf(Kind::OutputString).size(), 1u);
  EXPECT_EQ(CallsOf(Kind::OutputString)[0].text, u"x.");
  EXPECT_EQ(mConsole->RowText(6), std::string(30, '.') + "x" + std::string(69, '.'));

  // A fill that starts in the second half of a wide character blanks the character.
  FillRectangle(12, 3, 2, 1, 0x30);
  EXPECT_EQ(CharAt(11, 3), u' ');
  FlushAll();
  EXPECT_EQ(mConsole->RowText(3).substr(10, 4), "A   ");
}

// The column where 'X' lands tells whether a sequence was consumed or drawn: 0 means nothing was
// drawn before it, and 13 means all 13 characters of the overlong sequence became text.
struct EscapeCase {
  const char *name;
  const char16_t *text;
  UINT8 attribute;
  UINTN column;  // The cell that holds 'X'.
  UINT8 expected;
};

// Adds the parameter interface by itself because the fixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class EscapeTableTest : public TextScreenTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTableTest, SequencesRecomputeTheAttributeFromTheCallersAttribute) {
  const EscapeCase &c = GetParam();
  DrawStringAt(0, 1, c.text, c.attribute);
  EXPECT_EQ(CharAt(c.column, 1), u'X') << c.name;
  EXPECT_EQ(AttributeAt(c.column, 1), c.expected) << c.name;
}

// Three parameters are intensity, foreground and background. In the first row 33 gives colour 6,
// intensity 1 adds 8, and 44 gives background 1, hence 0x1E. A parameter left out keeps the
// caller's part: in the row starting from 0x70, the second sequence sets foreground 2 over
// background 7 and drops the earlier intensity, giving 0x72 and not 0x7A. A code that does not fit
// its position counts as colour 0, so 31 as a background turns 0x17 with intensity into 0x0F.
const EscapeCase kEscapeCases[] = {
    {"intensity, foreground, background", u"\x1b[1;33;44mX", 0x07, 0, 0x1E},
    {"empty first and last parameter", u"\x1b[;44;mX", 0x17, 0, 0x10},
    {"empty sequence", u"\x1b[mX", 0x17, 0, 0x17},
    {"plain grey on black", u"\x1b[0;37;40mX", 0x1E, 0, 0x07},
    {"value before the m is the background", u"\x1b[44mX", 0x07, 0, 0x17},
    {"two parameters: the second is the background", u"\x1b[1;31mX", 0x17, 0, 0x0F},
    {"restarts from the caller's attribute", u"\x1b[1;;mA\x1b[;32;mX", 0x70, 1, 0x72},
    {"too long: drawn as text", u"\x1b[1;33;44;55mX", 0x07, 13, 0x07},
    {"no m: drawn as text", u"\x1b[1;33X", 0x07, 6, 0x07},
    {"literal backslash form is text", u"\\x1b[1mX", 0x07, 7, 0x07},
    {"glyph markers are skipped", u"\xFFF1\xFFF0X", 0x07, 0, 0x07},
};

INSTANTIATE_TEST_SUITE_P(Table, EscapeTableTest, ::testing::ValuesIn(kEscapeCases));

TEST_F(TextScreenTest, ParseColorEscapeLengthsAndParameters) {
  UINT8 intensity, foreground, background;
  // The result is the index of the closing m, one less than the length of the sequence: these are
  // 10 characters and the answer is 9. Zero means that no valid sequence starts here, and a caller
  // then treats the text as ordinary characters.
  EXPECT_EQ(ParseColorEscape(u"\x1b[1;33;44mX", &intensity, &foreground, &background), 9u);
  EXPECT_EQ(intensity, 1);
  EXPECT_EQ(foreground, 33);
  EXPECT_EQ(background, 44);
  EXPECT_EQ(ParseColorEscape(u"\x1b[m", &intensity, &foreground, &background), 2u);
  EXPECT_EQ(intensity, COLOR_ESCAPE_NOT_GIVEN);
  EXPECT_EQ(background, COLOR_ESCAPE_NOT_GIVEN);
  EXPECT_EQ(ParseColorEscape(u"\x1b[12345678m", &intensity, &foreground, &background), 10u);  // 11 long.
  EXPECT_EQ(ParseColorEscape(u"\x1b[123456789m", &intensity, &foreground, &background), 0u);  // 12 long.
  EXPECT_EQ(ParseColorEscape(u"\x1b[1;2", &intensity, &foreground, &background), 0u);  // Ends early.
  EXPECT_EQ(ParseColorEscape(u"[1m", &intensity, &foreground, &background), 0u);
}

// Zero as the attribute argument means "keep what is there", so it cannot be used to ask for black
// on black.
TEST_F(TextScreenTest, AttributeZeroKeepsTheCellsAttributes) {
  FillRectangle(0, 4, 20, 1, 0x4F);
  DrawStringAt(2, 4, u"keep", 0);
  EXPECT_EQ(CharAt(2, 4), u'k');
  EXPECT_EQ(AttributeAt(2, 4), 0x4F);
  EXPECT_EQ(AttributeAt(5, 4), 0x4F);
}

// Every line of the result ends in a newline, the last one included, and CR LF counts as one
// break. In the coloured case the 10 characters of the sequence use up columns: the first 15
// characters end in "red w", so the break falls after "red". The sequence repeated on the next
// line is not counted, so the 10 columns of "words wrap" fit.
TEST_F(TextScreenTest, WrapTable) {
  struct Case {
    const char16_t *text;
    UINTN columns;
    const char16_t *expected;
    UINTN lines;
  } cases[] = {
      {u"The quick brown fox jumps", 10, u"The quick\nbrown fox\njumps\n", 3},
      {u"abcdefghijkl", 5, u"abcde\nfghij\nkl\n", 3},
      {u"a\r\nb\rc\nd", 10, u"a\nb\nc\nd\n", 4},
      {u"short", 10, u"short\n", 1},
      {u"", 10, u"", 0},
      {u"\x1b[0;31;40mred words wrap", 15, u"\x1b[0;31;40mred\n\x1b[0;31;40mwords wrap\n", 2},
  };
  for (const Case &c : cases) {
    // Starts at a value no case expects, so that the empty text has to store its 0 rather than
    // leave the variable alone.
    UINTN lines = 99;
    CHAR16 *wrapped = WrapStringToWidth(c.text, c.columns, &lines);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(std::u16string(wrapped), std::u16string(c.expected)) << std::string(c.text, c.text + StrLen(c.text));
    EXPECT_EQ(lines, c.lines);
    FreePool(wrapped);
  }
  EXPECT_EQ(WrapStringToWidth(nullptr, 10, nullptr), nullptr);
  // A text of many more lines than the screen has rows still fits the result.
  std::u16string many;
  // Repeating the colour sequence on new lines makes the result longer than its source, so its
  // size cannot be taken from the text length or the screen height.
  for (int index = 0; index < 200; index++) {
    many += u"\x1b[1;32;40mab ";
  }
  UINTN lines = 0;
  CHAR16 *wrapped = WrapStringToWidth(many.c_str(), 2, &lines);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_GT(lines, 200u);
  FreePool(wrapped);
}

// Code 33 is foreground 6 and 41 is background 4, so 0x46 is expected. A line that lost the
// repeated sequence would show the caller's 0x07 instead. The first five columns of four lines are
// sampled, and the mask removes the console's wide-character flag.
TEST_F(TextScreenTest, AWrappedParagraphKeepsItsColourOnEveryLine) {
  const char16_t *text = u"\x1b[0;33;41mwarning: this paragraph is long enough to wrap over several lines";
  DrawWrappedStringAt(5, 10, 24, 10, text, 0x07);
  FlushAll();
  // Every drawn character of every line is brown on red.
  for (uint32_t row = 10; row < 14; row++) {
    for (uint32_t column = 5; column < 10; column++) {
      EXPECT_EQ(mConsole->CellAt(column, row).attribute & 0x7F, 0x46) << row << "," << column;
    }
  }
  EXPECT_EQ(mConsole->RowText(10).substr(5, 8), "warning:");
  // At most maxLines lines are drawn.
  ClearScreenBuffer();
  DrawWrappedStringAt(0, 0, 10, 2, u"one two three four five six", 0x07);
  // The break goes to the last blank among the characters that fit, never the one just after.
  EXPECT_EQ(ImageRow(0, 0, 10), u"one two   ");
  // "three four" fills the 10 columns exactly, but the blank that follows it is the eleventh
  // character, so the line breaks back at the blank after "three".
  EXPECT_EQ(ImageRow(1, 0, 10), u"three     ");
  EXPECT_EQ(ImageRow(2, 0, 10), Repeat(u' ', 10));
}

// The room is right minus left. Centred, "abcd" in 10 columns starts at 10 + (10 - 4) / 2 = 13;
// right-aligned it starts at 20 - 4 = 16; an unknown alignment such as 7 acts as left. A centred
// text too wide for its room is cut, while a right-aligned one starts at the left edge and is
// drawn whole.
TEST_F(TextScreenTest, AlignedStrings) {
  struct Case {
    UINTN left, right, alignment;
    const char16_t *text;
    UINTN start;
    const char16_t *drawn;
  } cases[] = {
      {10, 20, TEXT_ALIGN_CENTER, u"abcd", 13, u"abcd"},
      {10, 20, TEXT_ALIGN_LEFT, u"abcd", 10, u"abcd"},
      {10, 20, TEXT_ALIGN_RIGHT, u"abcd", 16, u"abcd"},
      {10, 20, 7, u"abcd", 10, u"abcd"},
      {10, 14, TEXT_ALIGN_CENTER, u"abcdefgh", 10, u"abcd"},  // Too wide: cut to the room.
      {10, 13, TEXT_ALIGN_RIGHT, u"abcdefgh", 10, u"abcdefgh"},
  };
  for (const Case &c : cases) {
    ClearScreenBuffer();
    DrawAlignedStringAt(c.left, c.right, 7, c.alignment, c.text, 0x07);
    std::u16string drawn(c.drawn);
    EXPECT_EQ(ImageRow(7, c.start, drawn.size()), drawn) << c.alignment << " " << c.left << "-" << c.right;
    // The blank on each side of the text shows that nothing spilled over, which comparing the
    // drawn part alone would not reveal.
    EXPECT_EQ(CharAt(c.start + drawn.size(), 7), u' ');
    if (c.start > 0) {
      EXPECT_EQ(CharAt(c.start - 1, 7), u' ');
    }
  }
}

// The 50 by 50 request is clipped to columns 90-98 and rows 25-29, leaving column 99 and row 30
// alone.
TEST_F(TextScreenTest, FillsNeverCoverTheLastRowOrColumn) {
  FillRectangle(90, 25, 50, 50, 0x70);
  EXPECT_EQ(AttributeAt(98, 29), 0x70);
  EXPECT_EQ(AttributeAt(99, 29), 0x07);
  EXPECT_EQ(AttributeAt(98, 30), 0x07);
  EXPECT_EQ(AttributeAt(89, 29), 0x07);
  // A fill at or past the last column draws nothing, and writes nothing past the buffer.
  ClearScreenBuffer();
  FillRectangle(99, 0, 10, 5, 0x70);
  FillRectangle(150, 0, 10, 5, 0x70);
  FillRectangle(0, 40, 10, 5, 0x70);
  // The whole image is scanned because a fill that was not stopped could surface on another row:
  // column 150 of row 0 is the same cell as column 50 of row 1.
  for (UINTN cell = 0; cell < SCREEN_BUFFER_CELLS; cell++) {
    ASSERT_EQ(gActiveScreenBuffer->Attribute[cell], 0x07) << cell;
  }
}

TEST_F(TextScreenTest, FrameWithBoxAndShadowGolden) {
  DrawStringAt(0, 0, u"background text that the shadow covers ........................................", 0x07);
  DrawFrame(4, 2, 20, 6, 0x1F, TRUE, TRUE);
  // The bounds 4 and 24 are the frame's left edge and that edge plus its width of 20, and
  // attribute 0 lets the text take on the frame's colours.
  DrawAlignedStringAt(4, 24, 4, TEXT_ALIGN_CENTER, u"Frame", 0);
  DrawFrame(40, 2, 10, 3, 0x4E, FALSE, FALSE);
  DrawBox(60, 2, 2, 2);
  DrawBox(70, 2, 8, 0);  // Nothing for height 0.
  FlushAll();
  // Attributes are part of the comparison, so a change of colour alone also fails. A run with
  // FW_UPDATE_GOLDEN=1 writes the file and returns without comparing, so it has to be followed by
  // a normal run.
  ExpectGolden("frame_box_shadow");
}

// The signature tells the images apart: a saved copy carries "SSAV", and the active image has
// "SACT" again after the restore. No flush follows the restore here, yet the console shows the old
// text, so restoring also repaints the screen.
TEST_F(TextScreenTest, SaveAndRestoreTheTextScreen) {
  DrawStringAt(0, 0, u"under the popup", 0x07);
  FlushAll();
  SCREEN_BUFFER *saved = SaveScreenBuffer();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(std::string(saved->Signature, 4), "SSAV");
  DrawFrame(0, 0, 30, 5, 0x70, TRUE, FALSE);
  FlushAll();
  EXPECT_NE(mConsole->RowText(0).substr(0, 15), "under the popup");
  std::string before = Grid();
  RestoreScreenBuffer(saved);  // Frees the copy.
  EXPECT_EQ(mConsole->RowText(0).substr(0, 15), "under the popup");
  EXPECT_EQ(mConsole->CellAt(0, 1).character, u' ');
  EXPECT_EQ(std::string(gActiveScreenBuffer->Signature, 4), "SACT");
  EXPECT_NE(Grid(), before);

  // A block that is not a saved copy is ignored and left to its owner.
  SCREEN_BUFFER *bogus = static_cast<SCREEN_BUFFER *>(AllocateZeroPool(sizeof(SCREEN_BUFFER)));
  ASSERT_NE(bogus, nullptr);
  RestoreScreenBuffer(bogus);
  RestoreScreenBuffer(nullptr);
  FreePool(bogus);
}

// Drawing makes no console calls, so the log begins with the reset. Attribute 7 has to be set
// before the clear, because ClearScreen fills the screen with the background colour then in force.
TEST_F(TextScreenTest, ClearTextScreenResetsTheConsoleAndMarksEveryRowDirty) {
  DrawStringAt(0, 0, u"old", 0x1F);
  ClearTextScreen();
  EXPECT_EQ(CharAt(0, 0), u' ');
  EXPECT_EQ(gDirtyFirstRow, 0);
  EXPECT_EQ(gDirtyLastRow, 30);
  ASSERT_GE(mCalls.size(), 3u);
  EXPECT_EQ(mCalls[0].kind, Kind::Reset);
  EXPECT_EQ(mCalls[0].first, 0u);
  EXPECT_EQ(mCalls[1].kind, Kind::SetAttribute);
  EXPECT_EQ(mCalls[1].first, 7u);
  EXPECT_EQ(mCalls[2].kind, Kind::ClearScreen);
  EXPECT_TRUE(CallsOf(Kind::OutputString).empty());  // It does not flush.
}

TEST_F(TextScreenTest, WithoutMemoryForTheLineEveryCellGoesOutOneByOne) {
  DrawStringAt(0, 3, u"abc", 0x1F);
  // The temporary string lives until the end of the full expression, so its pointer stays valid
  // during the call.
  DrawStringAt(0, 30, Repeat(u'y', 100).c_str(), 0x07);
  EXPECT_TRUE(IsDoubleWidthChar(u'中'));  // The glyph widths are measured before the failure.
  MarkScreenRowsDirty(3, 30);
  host::HostPool::Instance().FailAllocation(1);
  FlushScreenBuffer();
  EXPECT_EQ(mConsole->RowText(3).substr(0, 3), "abc");
  EXPECT_EQ(mConsole->CellAt(0, 3).attribute, 0x1F);
  EXPECT_EQ(mConsole->RowText(30), std::string(99, 'y') + " ");  // No scroll here either.
  std::vector<TextCall> outputs = CallsOf(Kind::OutputString);
  // Rows 3 to 30 are 28 rows, so 28 * 100 - 1 = 2799 strings go out. Blanks are sent too, since
  // this path does not compare cells with the console image.
  EXPECT_EQ(outputs.size(), 28u * 100u - 1u);
  for (const TextCall &call : outputs) {
    ASSERT_EQ(call.text.size(), 1u);
  }
  // The console image and the dirty range are untouched: the next flush writes by difference.
  EXPECT_EQ(gDirtyFirstRow, 3);
  EXPECT_EQ(gFlushScreenBuffer->Character[3 * 100], 0);
}

struct ModeCase {
  const char *name;
  std::vector<host::consoles::TextMode> modes;
  UINTN columns, rows;
  INT32 mode;
};

// A mode's number is its position in the list. The 0 x 0 entry fills mode 1, which puts 100 x 31
// at mode 2. Without an exact 100 x 31 the engine falls back to mode 0 and uses 24 of its 25 rows,
// even if larger modes exist.
TEST(TextConsoleModeTest, TheConsolesModeOf100x31ElseMode0And80x24) {
  const ModeCase cases[] = {
      {"board default", {{80, 25}, {0, 0}, {100, 31}}, 100, 31, 2},
      {"largest 80 x 25", {{80, 25}}, 80, 24, 0},
      {"larger modes but no 100 x 31", {{80, 25}, {80, 50}, {128, 40}}, 80, 24, 0},
  };
  for (const ModeCase &c : cases) {
    // Each case needs the mode state cleared, since the case before it has left its own column and
    // row counts behind.
    ResetTextModeState();
    host::consoles::ConsoleOptions options;
    options.textModes = c.modes;
    options.textOnScreen = false;
    ASSERT_EQ(host::consoles::InstallConsoles(options), EFI_SUCCESS);
    EXPECT_EQ(SetConsoleTextMode(), EFI_SUCCESS) << c.name;
    EXPECT_EQ(gMaxColumns, c.columns) << c.name;
    EXPECT_EQ(gMaxRows, c.rows) << c.name;
    EXPECT_EQ(gST->ConOut->Mode->Mode, c.mode) << c.name;
  }
}

// The fixture has already set up 100 x 31, so the state, consoles, buffers and mode are all set up
// again in the fixture's order.
TEST_F(TextScreenTest, In80x24RowsArePackedAtStride80) {
  ResetTextModeState();
  host::consoles::ConsoleOptions options;
  options.textModes = {{80, 25}};
  options.textOnScreen = false;
  ASSERT_EQ(host::consoles::InstallConsoles(options), EFI_SUCCESS);
  // TearDown detaches the log through mConsole, so the pointer has to follow the newly installed
  // console.
  mConsole = host::consoles::Consoles()->textOut.get();
  mConsole->SetCallLog(&mCalls);
  ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
  ASSERT_EQ(SetConsoleTextMode(), EFI_SUCCESS);
  // Row 1 starts at cell 80, so "wr" takes cells 158 and 159 and "ap" goes on at 160, the start of
  // row 2. With a stride of 100 the text would not wrap here.
  DrawStringAt(78, 1, u"wrap", 0x07);
  EXPECT_EQ(gActiveScreenBuffer->Character[80 + 78], u'w');
  EXPECT_EQ(gActiveScreenBuffer->Character[2 * 80], u'a');  // Continues on the next row.
  std::u16string last = Repeat(u'e', 90);
  DrawStringAt(0, 23, last.c_str(), 0x07);
  EXPECT_EQ(gActiveScreenBuffer->Character[24 * 80], u' ');  // Clipped at 80 x 24 cells.
  FlushAll();
  EXPECT_EQ(mConsole->RowText(1).substr(78), "wr");
  EXPECT_EQ(mConsole->RowText(2).substr(0, 2), "ap");
  // The last cell of the engine's 24 rows is left out here as well, although the console has a
  // 25th row below it, which stays blank.
  EXPECT_EQ(mConsole->RowText(23), std::string(79, 'e') + " ");
  EXPECT_EQ(mConsole->RowText(24), std::string(80, ' '));
}

// Stripping accepts more than drawing does: it also removes the literal backslash form and has no
// limit of 11 characters. A sequence that never reaches its m stays in the text whole. An empty
// text gives an allocated empty string, which the caller frees like any other result, and null
// gives null.
TEST_F(TextScreenTest, StripEscapeSequencesTable) {
  struct Case {
    const char16_t *text;
    const char16_t *expected;
  } cases[] = {
      {u"plain", u"plain"},
      {u"\x1b[1;33;44mcolour\x1b[m", u"colour"},
      {u"\\x1b[1;31mliteral", u"literal"},
      {u"\x1b[1m\x1b[2m\\x1b[3mback to back", u"back to back"},
      {u"\x1b[1;2;3;4;5;6;7;8;9mlong", u"long"},
      {u"open \x1b[12", u"open \x1b[12"},
      {u"\\x1b", u"\\x1b"},
      {u"", u""},
  };
  for (const Case &c : cases) {
    CHAR16 *stripped = StripEscapeSequences(c.text);
    ASSERT_NE(stripped, nullptr);
    EXPECT_EQ(std::u16string(stripped), std::u16string(c.expected));
    FreePool(stripped);
  }
  EXPECT_EQ(StripEscapeSequences(nullptr), nullptr);
}

TEST_F(TextScreenTest, StringUtilities) {
  struct NumberCase {
    const char16_t *text;
    UINTN mode;
    UINT64 value;
  } numbers[] = {
      {u"1234x", NUMBER_MODE_DECIMAL, 1234},
      {u"-12", NUMBER_MODE_DECIMAL, 0},
      {u"-12", NUMBER_MODE_SIGNED_DECIMAL, static_cast<UINT64>(-12)},
      {u"42", NUMBER_MODE_SIGNED_DECIMAL, 42},
      {u"fF10g", NUMBER_MODE_HEXADECIMAL, 0xFF10},
      {u"12", 8, 0},
      {u"", NUMBER_MODE_DECIMAL, 0},
  };
  // Parsing stops at the first character that does not belong, so "1234x" gives 1234 and "-12"
  // gives 0 unless the signed mode is used, which returns the negative value as its 64-bit two's
  // complement. The mode is not a radix: "12" with 8 gives 0, not the octal value 10.
  for (const NumberCase &c : numbers) {
    EXPECT_EQ(ParseNumberString(c.text, c.mode), c.value);
  }
  CHAR16 buffer[10];
  EXPECT_EQ(std::u16string(FormatTwoDigits(7, buffer)), u"07");
  EXPECT_EQ(std::u16string(FormatTwoDigits(0, buffer)), u"00");
  EXPECT_EQ(std::u16string(FormatTwoDigits(59, buffer)), u"59");
  // Two digits are a minimum, not a limit, so the buffer must have room for longer numbers.
  EXPECT_EQ(std::u16string(FormatTwoDigits(123, buffer)), u"123");

  CHAR16 *copy = DuplicateString(u"copy");
  EXPECT_EQ(std::u16string(copy), u"copy");
  FreePool(copy);
  EXPECT_EQ(DuplicateString(nullptr), nullptr);
  CHAR8 *ascii = UnicodeToAsciiString(u"A\u0142z");  // Low bytes: 'A', 0x42, 'z'.
  EXPECT_EQ(std::string(ascii), "ABz");
  CHAR16 *wide = AsciiToUnicodeString(ascii);
  EXPECT_EQ(std::u16string(wide), u"ABz");
  CHAR8 *again = DuplicateAsciiString(ascii);
  EXPECT_EQ(std::string(again), "ABz");
  // The source can be freed only now, after both conversions above have read it. Each result is a
  // separate pool block owned by the caller.
  FreePool(ascii);
  FreePool(wide);
  FreePool(again);
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(AsciiToUnicodeString("short of memory"), nullptr);

  // The result counts characters, not columns. With 3 columns the wide character would end at
  // column 4, so it is left out whole and 2 is returned; with 4 columns it fits and the answer is
  // 3.
  EXPECT_EQ(FitStringToWidth(u"ab中cd", 3), 2);
  EXPECT_EQ(FitStringToWidth(u"ab中cd", 4), 3);
  EXPECT_EQ(FitStringToWidth(u"abc", 10), 3);
}

TEST_F(TextScreenTest, PutCharAtCellUsesWhiteOnBlack) {
  // Takes a cell index instead of a column and row: 205 = 2 * 100 + 5 is column 5 of row 2.
  PutCharAtCell(u'#', 205);
  EXPECT_EQ(CharAt(5, 2), u'#');
  EXPECT_EQ(AttributeAt(5, 2), 0x0F);
  PutCharAtCell(u'#', SCREEN_BUFFER_CELLS);  // Past the image: ignored.
}

//
// The key read.
//

class TextKeyTest : public TextScreenTest {
 protected:
  host::consoles::Keyboard &Keys() { return *host::consoles::Consoles()->keyboard; }
  // A key such as an arrow has character 0 and is told apart by its scan code, so a test passes
  // one or the other.
  void Press(char16_t character, uint16_t scan = 0, uint32_t shift = 0) {
    host::consoles::KeyStroke stroke;
    stroke.key.UnicodeChar = character;
    stroke.key.ScanCode = scan;
    stroke.shiftState = shift;
    Keys().Press(stroke);
  }
};

// The first read returns 'a' and swallows its two repeats. Finding where the repeats end means
// meeting the 'b', which must still be there for the second read.
TEST_F(TextKeyTest, RepeatsOfOneKeyAreDroppedButOtherKeysAreKept) {
  Press(u'a');
  Press(u'a');
  Press(u'a');
  Press(u'b');
  Press(0, SCAN_UP);
  KEY_RECORD key = {};
  ASSERT_EQ(ReadTextModeKey(&key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  ASSERT_EQ(ReadTextModeKey(&key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'b');
  ASSERT_EQ(ReadTextModeKey(&key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_UP);
  EXPECT_EQ(Keys().QueuedKeys(), 0u);
  EXPECT_EQ(ReadTextModeKey(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextKeyTest, NoKeyWithin50MillisecondsIsNotReady) {
  uint64_t start = host::Now();
  KEY_RECORD key = {};
  EXPECT_EQ(ReadTextModeKey(&key), EFI_NOT_READY);
  // The host clock counts nanoseconds, so 50 ms is 50,000,000. The exact comparison relies on
  // emulated time; a real clock would overshoot.
  EXPECT_EQ(host::Now() - start, 50'000'000u);
  // A lock key gives a report of the key state alone: no key.
  host::consoles::KeyStroke capsLock;
  capsLock.toggleKey = EFI_CAPS_LOCK_ACTIVE;
  capsLock.efiKey = EFI_KEY_CAPS_LOCK;
  Keys().Press(capsLock);
  EXPECT_EQ(ReadTextModeKey(&key), EFI_NOT_READY);
}

TEST_F(TextKeyTest, WithoutTheKeyCodeProtocolItsStatusIsTheResult) {
  EFI_HANDLE saved = gST->ConsoleInHandle;
  // The output handle does not carry the extended key input protocol, so the lookup fails and its
  // status comes back unchanged.
  gST->ConsoleInHandle = gST->ConsoleOutHandle;
  KEY_RECORD key = {};
  // A non-fatal check on purpose: an ASSERT would return at once and leave the changed handle in
  // the global system table.
  EXPECT_EQ(ReadTextModeKey(&key), EFI_UNSUPPORTED);
  gST->ConsoleInHandle = saved;
}

}  // namespace
}  // namespace textmode

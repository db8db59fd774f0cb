// The text console's cell grid as the simple text output protocol fills it.
#include <gtest/gtest.h>

#include "host/consoles/TextConsole.h"

namespace host::consoles {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  // The protocol takes a non-const pointer, so the cast lets string literals through.
  EFI_STATUS Out(const char16_t *text) { return out->OutputString(out, const_cast<CHAR16 *>(text)); }
  // The first `count` characters of a row, as UTF-8.
  std::string Start(uint32_t row, size_t count) { return Utf16ToUtf8(console.RowText16(row).substr(0, count)); }

  TextConsole console;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = console.protocol();
};

TEST_F(TextConsoleTest, StartsInModeZeroOfEightyByTwentyFive) {
  EXPECT_EQ(console.columns(), 80u);
  EXPECT_EQ(console.rows(), 25u);
  // MaxMode is one past the highest mode number, so it counts mode 1 even though that mode is
  // absent.
  EXPECT_EQ(out->Mode->MaxMode, 3);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(out->Mode->Attribute, EFI_LIGHTGRAY);
}

TEST_F(TextConsoleTest, BoxCharactersAndLineBreaksLandInTheGrid) {
  // The background sits in the high four bits: blue (1) and white (15) give 0x1F.
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE)), EFI_SUCCESS);
  // The literal is split before the A because a hex escape takes every hex digit that follows, and
  // A is one.
  ASSERT_EQ(Out(u"\x250C\x2500\x2510\r\n\x2502" u"A\x2502\r\n\x2514\x2500\x2518"), EFI_SUCCESS);
  EXPECT_EQ(Start(0, 4), "┌─┐ ");
  EXPECT_EQ(Start(1, 4), "│A│ ");
  EXPECT_EQ(Start(2, 4), "└─┘ ");
  // A row is padded with blanks to the full width, whatever was written.
  EXPECT_EQ(console.RowText16(1).size(), 80u);
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x1F);
  EXPECT_EQ(console.CellAt(3, 1).attribute, EFI_LIGHTGRAY);  // Untouched cells keep the clear attribute.
  EXPECT_EQ(out->Mode->CursorColumn, 3);
  EXPECT_EQ(out->Mode->CursorRow, 2);
}

TEST_F(TextConsoleTest, LongTextWrapsToTheNextRow) {
  // 85 + 2 = 87 characters: 80 fill row 0 and the other 7 go to row 1, leaving the cursor at
  // column 7.
  std::u16string text(85, u'x');
  text += u"yz";
  ASSERT_EQ(Out(text.c_str()), EFI_SUCCESS);
  EXPECT_EQ(console.RowText(0), std::string(80, 'x'));
  EXPECT_EQ(Start(1, 8), "xxxxxyz ");
  EXPECT_EQ(out->Mode->CursorColumn, 7);
  EXPECT_EQ(out->Mode->CursorRow, 1);
}

TEST_F(TextConsoleTest, LineFeedKeepsTheColumnAndCarriageReturnAndBackspaceMoveBack) {
  // The line feed goes down from column 3, so def lands in columns 3 to 5. The carriage return
  // puts X at column 0, two backspaces go back to 0, and Y replaces X.
  ASSERT_EQ(Out(u"abc\ndef\rX\b\bY"), EFI_SUCCESS);
  EXPECT_EQ(Start(0, 3), "abc");
  EXPECT_EQ(Start(1, 6), "Y  def");  // Backspace stops at column 0.
}

TEST_F(TextConsoleTest, WritingBelowTheLastRowScrollsUp) {
  // 25 lines, A to Y, each with its own line break. The break after Y needs a 26th row, so line A
  // scrolls out, Y moves up to row 23 and row 24 is left blank.
  for (int i = 0; i < 25; i++) {
    std::u16string line = u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"\r\n";
    ASSERT_EQ(Out(line.c_str()), EFI_SUCCESS);
  }
  EXPECT_EQ(Start(0, 6), "line B");
  EXPECT_EQ(Start(23, 6), "line Y");
  EXPECT_EQ(console.RowText(24), std::string(80, ' '));
  EXPECT_EQ(out->Mode->CursorRow, 24);
}

TEST_F(TextConsoleTest, TheBottomRightCellScrollsWhenWritten) {
  // Column 79 of row 24 is the last cell. Writing it wraps the cursor onto a row that does not
  // exist, so the grid scrolls at once and Z ends up in row 23.
  ASSERT_EQ(out->SetCursorPosition(out, 79, 24), EFI_SUCCESS);
  ASSERT_EQ(Out(u"Z"), EFI_SUCCESS);
  EXPECT_EQ(console.RowText(23).back(), 'Z');
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 24);
}

TEST_F(TextConsoleTest, WideCharactersTakeTwoCells) {
  // The wide character fills cells 1 and 2, so b lands in cell 3. The second half holds character
  // 0 with the wide flag set, and the row text leaves it out.
  ASSERT_EQ(Out(u"a\x4E2D" u"b"), EFI_SUCCESS);
  EXPECT_EQ(Start(0, 4), "a中b ");  // Three cells for two narrow and one wide character.
  EXPECT_EQ(console.CellAt(1, 0).character, u'\x4E2D');
  EXPECT_EQ(console.CellAt(2, 0).character, 0);
  EXPECT_NE(console.CellAt(2, 0).attribute & EFI_WIDE_ATTRIBUTE, 0);
  EXPECT_EQ(console.CellAt(3, 0).character, u'b');
}

TEST_F(TextConsoleTest, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  // The two characters fill cells 0-1 and 2-3. Writing x into cell 1 must blank cell 0, and
  // writing y into cell 2 must blank cell 3, or half a glyph would remain.
  ASSERT_EQ(Out(u"\x4E2D\x6587"), EFI_SUCCESS);
  ASSERT_EQ(out->SetCursorPosition(out, 1, 0), EFI_SUCCESS);
  ASSERT_EQ(Out(u"x"), EFI_SUCCESS);  // Over the second half of the first.
  ASSERT_EQ(out->SetCursorPosition(out, 2, 0), EFI_SUCCESS);
  ASSERT_EQ(Out(u"y"), EFI_SUCCESS);  // Over the first half of the second.
  EXPECT_EQ(Start(0, 5), " xy  ");
  // Back to one character per cell: a leftover wide character would make the row text shorter than
  // 80.
  EXPECT_EQ(console.RowText16(0).size(), 80u);
  EXPECT_EQ(console.CellAt(0, 0).attribute & EFI_WIDE_ATTRIBUTE, 0);
  EXPECT_EQ(console.CellAt(3, 0).attribute & EFI_WIDE_ATTRIBUTE, 0);
}

TEST_F(TextConsoleTest, UnknownGlyphsAreSkippedWithAWarning) {
  // The status is a warning, not an error: the characters around the unknown one are still
  // written.
  EXPECT_EQ(Out(u"a\x0001" u"b"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Start(0, 3), "ab ");
  // Carriage return and line feed pass the test although they have no glyph.
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(u"ok \x2550\x2588\x2191\r\n")), EFI_SUCCESS);
  EXPECT_EQ(out->TestString(out, const_cast<CHAR16 *>(u"bad \x0007")), EFI_UNSUPPORTED);
}

TEST_F(TextConsoleTest, ModesAreQueriedAndSetAndMissingModesRefused) {
  UINTN columns = 0;
  UINTN rows = 0;
  ASSERT_EQ(out->QueryMode(out, 2, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns, 100u);
  EXPECT_EQ(rows, 31u);
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);  // Listed but absent.
  EXPECT_EQ(out->QueryMode(out, 3, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 1), EFI_UNSUPPORTED);
  // A refused mode leaves the current one in place, as the next check shows.
  EXPECT_EQ(out->SetMode(out, 7), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->Mode, 0);

  // Text to be wiped: setting a mode clears the grid, as the blank row 0 below shows.
  ASSERT_EQ(Out(u"old"), EFI_SUCCESS);
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 2);
  EXPECT_EQ(console.columns(), 100u);
  EXPECT_EQ(console.rows(), 31u);
  EXPECT_EQ(console.RowText(0), std::string(100, ' '));
  // Positions count from zero, so 99,30 is the last cell of 100 by 31 and one more either way is
  // refused.
  EXPECT_EQ(out->SetCursorPosition(out, 99, 30), EFI_SUCCESS);
  EXPECT_EQ(out->SetCursorPosition(out, 100, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetCursorPosition(out, 0, 31), EFI_UNSUPPORTED);

  ASSERT_EQ(out->Reset(out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 0);
  EXPECT_EQ(console.columns(), 80u);
}

TEST_F(TextConsoleTest, ClearScreenUsesTheBackgroundAndHomesTheCursor) {
  ASSERT_EQ(Out(u"text"), EFI_SUCCESS);
  // Set before the clear, which fills the cells with the current attribute: red (4) behind yellow
  // (14) is 0x4E.
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_RED)), EFI_SUCCESS);
  ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  EXPECT_EQ(console.RowText(0), std::string(80, ' '));
  EXPECT_EQ(console.RowAttributes(24)[79], 0x4E);
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 0);
  // Bit 7 lies outside the attribute: the background has only three bits, 0x10 to 0x70.
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->CursorVisible, FALSE);
}

TEST_F(TextConsoleTest, NullArgumentsAreRefused) {
  UINTN columns = 0;
  EXPECT_EQ(out->OutputString(out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->TestString(out, nullptr), EFI_INVALID_PARAMETER);
  // Both outputs are required, so one null pointer is enough for a refusal.
  EXPECT_EQ(out->QueryMode(out, 0, &columns, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->ClearScreen(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextConsoleTest, TheCallLogKeepsEveryCallInOrder) {
  std::vector<TextCall> log;
  // The console keeps a pointer to this local vector, so it must be detached before the test
  // returns.
  console.SetCallLog(&log);
  ASSERT_EQ(out->SetAttribute(out, 0x1F), EFI_SUCCESS);
  ASSERT_EQ(out->SetCursorPosition(out, 3, 4), EFI_SUCCESS);
  ASSERT_EQ(Out(u"ab"), EFI_SUCCESS);
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(out->SetMode(out, 1), EFI_UNSUPPORTED);  // Refused calls are logged too.
  console.SetCallLog(nullptr);
  // Made after the log was detached, so it must not appear: the log stays at five entries.
  ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].kind, TextCall::Kind::SetAttribute);
  // An entry keeps its numeric arguments in call order: for the cursor, first is the column and
  // second the row.
  EXPECT_EQ(log[0].first, 0x1Fu);
  EXPECT_EQ(log[1].kind, TextCall::Kind::SetCursorPosition);
  EXPECT_EQ(log[1].first, 3u);
  EXPECT_EQ(log[1].second, 4u);
  EXPECT_EQ(log[2].kind, TextCall::Kind::OutputString);
  EXPECT_EQ(log[2].text, u"ab");
  EXPECT_EQ(log[3].kind, TextCall::Kind::EnableCursor);
  EXPECT_EQ(log[4].kind, TextCall::Kind::SetMode);
  EXPECT_EQ(log[4].first, 1u);
}

}  // namespace
}  // namespace host::consoles

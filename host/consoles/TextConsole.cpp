// The text console's cell grid and its simple text output protocol.
#include "host/consoles/TextConsole.h"

#include <algorithm>

#include "host/support/Utf8.h"
#include "platform/Protocol/SimpleTextIn.h"

namespace host::consoles {

namespace {

// Turns the protocol pointer of a call back into the console that owns it. The static handlers
// test the result for null and answer EFI_INVALID_PARAMETER before touching any state.
TextConsole *Self(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return OwnerOf<TextConsole>(This, TextConsole::kSignature); }

}  // namespace

// The 0 x 0 entry keeps its place in the list, so 100 x 31 stays mode 2 while ModeExists turns
// mode 1 down.
std::vector<TextMode> TextConsole::DefaultModes() { return {{80, 25}, {0, 0}, {100, 31}}; }

// The order matters: the mode list is settled first, then the attribute, then Resize, because
// Clear paints the blanks with mMode.Attribute. The protocol holds a pointer to the mMode member,
// so the object has to stay at one address.
TextConsole::TextConsole(std::vector<TextMode> modes) : mModes(std::move(modes)) {
  // Reset and the first Resize use mode 0 without checking it, so a usable one is guaranteed here.
  // The inserted mode moves the caller's modes up by one: a list of {0, 0}, {100, 31} ends up with
  // 100 x 31 as mode 2.
  if (mModes.empty() || mModes[0].columns == 0 || mModes[0].rows == 0) {
    mModes.insert(mModes.begin(), TextMode{80, 25});
  }
  mRecord.signature = kSignature;
  mRecord.owner = this;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &p = mRecord.protocol;
  p.Reset = Reset;
  p.OutputString = OutputString;
  p.TestString = TestString;
  p.QueryMode = QueryMode;
  p.SetMode = SetMode;
  p.SetAttribute = SetAttribute;
  p.ClearScreen = ClearScreen;
  p.SetCursorPosition = SetCursorPosition;
  p.EnableCursor = EnableCursor;
  p.Mode = &mMode;
  // Counts absent modes too, so the default list gives 3 and callers find the gap through
  // QueryMode.
  mMode.MaxMode = static_cast<INT32>(mModes.size());
  mMode.Mode = 0;
  mMode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mMode.CursorVisible = TRUE;
  Resize(mModes[0].columns, mModes[0].rows);
}

// A protocol pointer kept past this object no longer finds kSignature, the value Self hands to
// OwnerOf.
TextConsole::~TextConsole() { mRecord.signature = 0; }

// Works on single UTF-16 units. Surrogates and control characters fall in none of the ranges, so
// OutputString and TestString sort out the controls they accept before asking here.
bool TextConsole::HasGlyph(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) {
    return true;
  }
  if (c >= 0xA0 && c <= 0x24F) {  // Latin-1 and Latin Extended.
    return true;
  }
  if ((c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x4FF)) {  // Greek, Cyrillic.
    return true;
  }
  if (c >= 0x2190 && c <= 0x2193) {  // Arrows.
    return true;
  }
  if (c >= 0x2500 && c <= 0x25FF) {  // Box drawing, block elements, geometric shapes.
    return true;
  }
  if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF00 && c <= 0xFFEF)) {
    return true;  // CJK, Hangul and full-width forms: shown as wide characters.
  }
  return false;
}

// The bound is tested first, so an out-of-range number never indexes mModes.
bool TextConsole::ModeExists(UINTN modeNumber) const {
  return modeNumber < mModes.size() && mModes[modeNumber].columns != 0 && mModes[modeNumber].rows != 0;
}

// Drops the old contents. Clear also homes the cursor, which keeps it inside a grid that may have
// become smaller.
void TextConsole::Resize(uint32_t columns, uint32_t rows) {
  mColumns = columns;
  mRows = rows;
  mCells.assign(static_cast<size_t>(columns) * rows, TextCell{});
  Clear();
}

// The generation moves on before the hook runs, so a hook that reads it sees the new value.
// Handlers call this once at their end, not per cell: a long OutputString causes one notification.
void TextConsole::Changed() {
  mGeneration++;
  if (mChangeHook) {
    mChangeHook();
  }
}

// Handlers log before they check their arguments against the grid or the modes, so a call answered
// with EFI_UNSUPPORTED is in the log as well. The text is copied up to its terminating 0 and does
// not depend on the caller's buffer afterwards.
void TextConsole::LogCall(TextCall::Kind kind, uint64_t first, uint64_t second, const CHAR16 *text) {
  if (mCallLog == nullptr) {
    return;
  }
  TextCall call{kind, first, second, {}};
  if (text != nullptr) {
    call.text = reinterpret_cast<const char16_t *>(text);
  }
  mCallLog->push_back(std::move(call));
}

void TextConsole::Clear() {
  mFullRepaint = true;
  // The mask keeps the seven colour bits and leaves out EFI_WIDE_ATTRIBUTE, so a blank is never
  // taken for half of a wide character.
  TextCell blank{u' ', static_cast<uint8_t>(mMode.Attribute & 0x7F)};
  for (TextCell &cell : mCells) {
    cell = blank;
  }
  mMode.CursorColumn = 0;
  mMode.CursorRow = 0;
}

// Moves down without touching the column, so a line feed alone continues below the current
// position; a caller wanting the line start sets the column itself. On the last row the cursor
// stays and the text moves: with 80 x 25, cells 80 to 1999 go to 0 to 1919 and the last 80 become
// blank.
void TextConsole::NewLine() {
  if (mMode.CursorRow + 1 < static_cast<INT32>(mRows)) {
    mMode.CursorRow++;
    return;
  }
  // Scroll up one row; the new bottom row takes the current attribute.
  std::copy(mCells.begin() + mColumns, mCells.end(), mCells.begin());
  TextCell blank{u' ', static_cast<uint8_t>(mMode.Attribute & 0x7F)};
  std::fill(mCells.end() - mColumns, mCells.end(), blank);
}

// Keeps wide pairs whole: no half may remain once its partner is replaced. Put calls this for each
// cell it is about to write, and the target cell itself is left for Put to overwrite.
void TextConsole::BreakWide(size_t cell) {
  const TextCell &target = mCells[cell];
  if ((target.attribute & EFI_WIDE_ATTRIBUTE) == 0) {
    return;
  }
  // Half of a wide character is about to be overwritten: the other half becomes a blank.
  size_t column = cell % mColumns;
  // Character 0 marks the second half, whose partner is to the left; otherwise the partner is to
  // the right. Overwriting cell 11 of a pair at 10 and 11 blanks cell 10, which keeps its colours.
  // The column tests stop the search from crossing into a neighbouring row.
  size_t other = target.character == 0 ? (column > 0 ? cell - 1 : cell) : (column + 1 < mColumns ? cell + 1 : cell);
  if (other != cell) {
    mCells[other] = TextCell{u' ', static_cast<uint8_t>(mCells[other].attribute & 0x7F)};
  }
}

// Expects the cursor inside the grid and leaves it there, wrapping and scrolling as needed. On a
// grid one column wide, a wide character is stored as a single narrow cell.
void TextConsole::Put(char16_t character, bool wide) {
  uint8_t attribute = static_cast<uint8_t>(mMode.Attribute & 0x7F);
  if (wide && mColumns >= 2) {
    // A wide character is not split across rows. At column 79 of 80 it moves to the start of the
    // next row first, and cell 79 keeps what it had.
    if (mMode.CursorColumn + 1 >= static_cast<INT32>(mColumns)) {
      mMode.CursorColumn = 0;
      NewLine();
    }
    size_t cell = static_cast<size_t>(mMode.CursorRow) * mColumns + mMode.CursorColumn;
    BreakWide(cell);
    // The second cell may be the first half of another wide character, whose own second half would
    // otherwise be left alone in the cell after it.
    BreakWide(cell + 1);
    mCells[cell] = TextCell{character, static_cast<uint8_t>(attribute | EFI_WIDE_ATTRIBUTE)};
    mCells[cell + 1] = TextCell{0, static_cast<uint8_t>(attribute | EFI_WIDE_ATTRIBUTE)};
    mMode.CursorColumn += 2;
  } else {
    size_t cell = static_cast<size_t>(mMode.CursorRow) * mColumns + mMode.CursorColumn;
    BreakWide(cell);
    mCells[cell] = TextCell{character, attribute};
    mMode.CursorColumn++;
  }
  // Wraps as soon as the last column is filled, not when the next character arrives. Writing at
  // column 79 of 80 gives 80, which becomes column 0 of the next row, so filling the bottom right
  // cell scrolls the grid.
  if (mMode.CursorColumn >= static_cast<INT32>(mColumns)) {
    mMode.CursorColumn = 0;
    NewLine();
  }
}

EFI_STATUS EFIAPI TextConsole::Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::Reset, ExtendedVerification);
  // Set before Resize, so the cleared cells take the default colours and not the last ones used.
  self->mMode.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  self->mMode.Mode = 0;
  self->mWide = false;
  self->Resize(self->mModes[0].columns, self->mModes[0].rows);
  self->Changed();
  return EFI_SUCCESS;
}

// Characters go through one by one, and an unknown one does not end the string: it is left out,
// the rest is still written, and the call returns EFI_WARN_UNKNOWN_GLYPH.
EFI_STATUS EFIAPI TextConsole::OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  TextConsole *self = Self(This);
  if (self == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = EFI_SUCCESS;
  self->LogCall(TextCall::Kind::OutputString, 0, 0, String);
  for (const CHAR16 *c = String; *c != 0; c++) {
    if (self->mTranscript != nullptr) {
      // Recorded before the character is interpreted, so the transcript also holds control
      // characters and those without a glyph.
      self->mTranscript->push_back(*c);
    }
    switch (*c) {
      case CHAR_CARRIAGE_RETURN:
        self->mMode.CursorColumn = 0;
        break;
      case CHAR_LINEFEED:
        self->NewLine();
        break;
      case CHAR_BACKSPACE:
        // Only moves the cursor: the cell keeps its character, and column 0 does not go back to
        // the row above.
        if (self->mMode.CursorColumn > 0) {
          self->mMode.CursorColumn--;
        }
        break;
      case NARROW_CHAR:
        self->mWide = false;
        break;
      case WIDE_CHAR:
        // The flag belongs to the console and not to the string, so it carries over into later
        // calls until NARROW_CHAR or Reset.
        self->mWide = true;
        break;
      default:
        if (!HasGlyph(*c)) {
          status = EFI_WARN_UNKNOWN_GLYPH;
          break;
        }
        // Wide by request or by range. The half-width forms from 0xFF61 have a glyph but take one
        // cell unless wide mode is on.
        bool wide = self->mWide || (*c >= 0x3000 && *c <= 0x9FFF) || (*c >= 0xAC00 && *c <= 0xD7A3) ||
                    (*c >= 0xFF01 && *c <= 0xFF60);
        self->Put(*c, wide);
        break;
    }
  }
  self->Changed();
  return status;
}

// Accepts the same controls and glyphs as OutputString but changes nothing, and stops at the first
// character that could not be shown.
EFI_STATUS EFIAPI TextConsole::TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (Self(This) == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *c = String; *c != 0; c++) {
    bool control = *c == CHAR_CARRIAGE_RETURN || *c == CHAR_LINEFEED || *c == CHAR_BACKSPACE || *c == NARROW_CHAR ||
                   *c == WIDE_CHAR;
    if (!control && !HasGlyph(*c)) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                         UINTN *Rows) {
  TextConsole *self = Self(This);
  if (self == nullptr || Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::QueryMode, ModeNumber);
  if (!self->ModeExists(ModeNumber)) {
    return EFI_UNSUPPORTED;
  }
  *Columns = self->mModes[ModeNumber].columns;
  *Rows = self->mModes[ModeNumber].rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::SetMode, ModeNumber);
  if (!self->ModeExists(ModeNumber)) {
    return EFI_UNSUPPORTED;
  }
  // Reached only for a mode that exists, so a refused call leaves the grid and the cursor alone.
  // The current attribute is kept and colours the new blanks.
  self->mMode.Mode = static_cast<INT32>(ModeNumber);
  self->Resize(self->mModes[ModeNumber].columns, self->mModes[ModeNumber].rows);
  self->Changed();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::SetAttribute, Attribute);
  // Bit 7 is reserved for the wide flag in the cells. An accepted attribute applies to later
  // writes and clears; cells already written keep theirs, so no change is announced.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  self->mMode.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::ClearScreen);
  self->Clear();
  self->Changed();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::SetCursorPosition, Column, Row);
  // Compared at full UINTN width before the casts below, so a huge value cannot wrap into range.
  // Put relies on this when it computes its cell index.
  if (Column >= self->mColumns || Row >= self->mRows) {
    return EFI_UNSUPPORTED;
  }
  self->mMode.CursorColumn = static_cast<INT32>(Column);
  self->mMode.CursorRow = static_cast<INT32>(Row);
  self->Changed();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextConsole::EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  TextConsole *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->LogCall(TextCall::Kind::EnableCursor, Visible);
  self->mMode.CursorVisible = Visible ? TRUE : FALSE;
  self->Changed();
  return EFI_SUCCESS;
}

// Yields one unit per visible character: a row of 80 cells with three wide characters gives 77. A
// row beyond the grid gives an empty string.
std::u16string TextConsole::RowText16(uint32_t row) const {
  std::u16string text;
  if (row >= mRows) {
    return text;
  }
  for (uint32_t column = 0; column < mColumns; column++) {
    const TextCell &cell = CellAt(column, row);
    if (cell.character == 0 && (cell.attribute & EFI_WIDE_ATTRIBUTE) != 0) {
      continue;  // Second half of a wide character.
    }
    text.push_back(cell.character == 0 ? u' ' : cell.character);
  }
  return text;
}

std::string TextConsole::RowText(uint32_t row) const { return Utf16ToUtf8(RowText16(row)); }

std::vector<std::string> TextConsole::Lines() const {
  std::vector<std::string> lines;
  for (uint32_t row = 0; row < mRows; row++) {
    lines.push_back(RowText(row));
  }
  return lines;
}

// Both halves of a wide character are included, so after one the indexes no longer line up with
// those of RowText16.
std::vector<uint8_t> TextConsole::RowAttributes(uint32_t row) const {
  std::vector<uint8_t> attributes;
  if (row >= mRows) {
    return attributes;
  }
  for (uint32_t column = 0; column < mColumns; column++) {
    attributes.push_back(CellAt(column, row).attribute);
  }
  return attributes;
}

std::string Utf16ToUtf8(const std::u16string &text) { return host::Utf16ToUtf8(text, host::LoneSurrogate::Replace); }

std::u16string Utf8ToUtf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The fallback when no branch below matches: a stray lead byte, or a sequence cut short by the
    // end of the text. It uses up one byte, so the loop always advances, and a lone E2 94 at the
    // end gives two U+FFFD.
    uint32_t c = 0xFFFD;
    size_t length = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
      c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
      length = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
      // Joins the payload bits: E2 94 80 gives 0x2000 | 0x500 | 0, which is 0x2500.
      c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      length = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < text.size()) {
      c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      length = 4;
    }
    i += length;
    // Above 0xFFFF a surrogate pair is needed. 0x1F600 less 0x10000 is 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace host::consoles

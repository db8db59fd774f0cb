// The drawing primitives of the text screen: strings with colour escapes and double-width
// characters, wrapped and aligned strings, rectangles, boxes and frames, and the column measures
// they rest on.
#include "engine/HiiStrings.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

constexpr CHAR16 kEscape = 0x1B;
// DrawStringAt skips both markers, so neither takes a cell nor reaches the screen buffer.
constexpr CHAR16 kNarrowMarker = 0xFFF0;
constexpr CHAR16 kWideMarker = 0xFFF1;

// ANSI colour codes by EFI colour number 0-7 (black, blue, green, cyan, red, magenta, brown,
// light grey).
constexpr UINT8 kForegroundCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr UINT8 kBackgroundCodes[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The position in the table is the EFI colour number: foreground code 31 stands at index 4, so it
// gives 4, red. A code that the table does not hold gives 0, black.
UINT8 MapColorCode(const UINT8 (&Codes)[8], UINT8 Code) {
  for (UINT8 Color = 0; Color < 8; Color++) {
    if (Codes[Color] == Code) {
      return Color;
    }
  }
  return 0;
}

// The cells of the screen image in use.
UINTN ScreenCells() {
  UINTN Cells = gMaxColumns * gMaxRows;
  // The clamp bounds the cell numbers that the drawing functions write when the text mode has more
  // cells than SCREEN_BUFFER_CELLS.
  return Cells > SCREEN_BUFFER_CELLS ? SCREEN_BUFFER_CELLS : Cells;
}

// The length of the last colour sequence in Text[0, Length) and its start, or 0.
UINTN FindLastEscape(const CHAR16 *Text, UINTN Length, UINTN *Start) {
  UINTN Found = 0;
  for (UINTN Index = 0; Index + 1 < Length; Index++) {
    UINT8 Intensity, Foreground, Background;
    UINTN End = ParseColorEscape(&Text[Index], &Intensity, &Foreground, &Background);
    // ParseColorEscape may read on past Length, because the text is not terminated there, so a
    // sequence counts only if its closing 'm' still lies inside the range. Each later match
    // overwrites the earlier one.
    if (End != 0 && Index + End < Length) {
      Found = End + 1;
      *Start = Index;
      // This stops on the 'm'; the loop's own increment then steps past it.
      Index += End;
    }
  }
  return Found;
}

}  // namespace

UINTN GetStringColumnWidth(const CHAR16 *Text) {
  if (Text == nullptr || Text[0] == 0) {
    return 0;
  }
  return GetStringPixelWidth(Text) / STRING_WIDTH_UNITS_PER_CELL;
}

UINTN GetCharColumnWidth(CHAR16 Character) {
  CHAR16 One[2] = {Character, 0};
  return Character == 0 ? 0 : GetStringColumnWidth(One);
}

BOOLEAN IsDoubleWidthChar(CHAR16 Character) { return GetCharColumnWidth(Character) == 2; }

// Returns a number of characters, not columns. With 5 columns and three double-width characters,
// two use 4 columns and the third would need 6, so the result is 2 and one column stays free.
UINT16 FitStringToWidth(const CHAR16 *Text, UINTN Columns) {
  if (Text == nullptr) {
    return 0;
  }
  UINTN Used = 0;
  UINT16 Count = 0;
  // The limit keeps the 16-bit count from wrapping to 0 on a very long text.
  for (const CHAR16 *At = Text; *At != 0 && Count < 0xFFFF; At++) {
    UINTN Width = GetCharColumnWidth(*At);
    if (Used + Width > Columns) {
      break;
    }
    Used += Width;
    Count++;
  }
  return Count;
}

// Returns the index of the closing 'm', not the length, and 0 when Text does not start with a
// sequence; callers add 1 to step past it. For ESC [1;37;44m the first ';' stores intensity 1, the
// second stores foreground 37, and the 'm' seen after 44 stores the background and returns 9.
UINTN ParseColorEscape(const CHAR16 *Text, UINT8 *Intensity, UINT8 *Foreground, UINT8 *Background) {
  *Intensity = COLOR_ESCAPE_NOT_GIVEN;
  *Foreground = COLOR_ESCAPE_NOT_GIVEN;
  *Background = COLOR_ESCAPE_NOT_GIVEN;
  if (Text == nullptr || Text[0] != kEscape || Text[1] != u'[') {
    return 0;
  }
  // The empty sequence succeeds with all three values not given, so ApplyColorEscape hands back
  // the base attribute unchanged. This is how a text returns to the colours its caller chose.
  if (Text[2] == u'm') {
    return 2;
  }
  UINTN Separators = 0;
  UINT8 Value = 0;
  BOOLEAN HasValue = FALSE;
  // The bound also limits the result to COLOR_ESCAPE_MAX_LENGTH - 1, so a whole sequence including
  // its 'm' fits the Carry buffer of WrapStringToWidth with room for the terminator. Raising one
  // without the other would overrun that buffer.
  for (UINTN Index = 2; Index < COLOR_ESCAPE_MAX_LENGTH - 1; Index++) {
    CHAR16 Character = Text[Index];
    // Testing for the terminator first keeps the look at Text[Index + 1] below inside the string.
    if (Character == 0) {
      return 0;
    }
    if (Character == u';') {
      if (Separators < 2) {
        // The first ';' closes the intensity, the second the foreground; an empty one gives none.
        UINT8 *Target = Separators == 0 ? Intensity : Foreground;
        *Target = HasValue ? Value : COLOR_ESCAPE_NOT_GIVEN;
        Separators++;
        Value = 0;
        HasValue = FALSE;
      }
    } else {
      Value = static_cast<UINT8>(Value * 10 + (Character - u'0'));
      HasValue = TRUE;
    }
    if (Text[Index + 1] == u'm') {
      *Background = HasValue ? Value : COLOR_ESCAPE_NOT_GIVEN;
      return Index + 1;
    }
  }
  return 0;
}

// The low four bits hold the foreground, with bit 3 as its brightness, and the high four the
// background. Attribute 0x1F with intensity 1, foreground 33 and background 40 becomes 0x0F, then
// 0x06, then 0x0E. Intensity has to come last, because setting the foreground clears bit 3.
UINT8 ApplyColorEscape(UINT8 Attribute, UINT8 Intensity, UINT8 Foreground, UINT8 Background) {
  if (Background != COLOR_ESCAPE_NOT_GIVEN) {
    Attribute = static_cast<UINT8>((Attribute & 0x0F) | (MapColorCode(kBackgroundCodes, Background) << 4));
  }
  if (Foreground != COLOR_ESCAPE_NOT_GIVEN) {
    Attribute = static_cast<UINT8>((Attribute & 0xF0) | MapColorCode(kForegroundCodes, Foreground));
  }
  if (Intensity != COLOR_ESCAPE_NOT_GIVEN) {
    Attribute = static_cast<UINT8>((Attribute & ~0x08) | ((Intensity << 3) & 0x08));
  }
  return Attribute;
}

// Attribute 0 means that the cells keep the colours they have, which DrawBox relies on. Text that
// is longer than its row runs on into the next one, since clipping happens at the end of the
// screen, so callers must keep it within the row.
VOID DrawStringAt(UINTN Column, UINTN Row, const CHAR16 *Text, UINT8 Attribute) {
  if (gActiveScreenBuffer == nullptr || Text == nullptr || Text[0] == 0 || Row >= gMaxRows) {
    return;
  }
  UINTN Width = GetStringColumnWidth(Text);
  if (Width == 0) {
    return;
  }
  const UINTN Cells = ScreenCells();
  UINTN Cell = Row * gMaxColumns + Column;
  if (Cell >= Cells) {
    return;
  }
  if (Attribute != 0) {
    // The attributes are clipped at the end of the screen like the characters.
    UINTN End = Width > Cells - Cell ? Cells : Cell + Width;
    // The whole width is coloured ahead because the loop below sets the attribute of just the
    // first cell of a double-width character.
    SetMem(&gActiveScreenBuffer->Attribute[Cell], End - Cell, Attribute);
  }
  UINT8 Current = Attribute;
  for (const CHAR16 *At = Text; *At != 0 && Cell < Cells;) {
    if (*At == kNarrowMarker || *At == kWideMarker) {
      At++;
      continue;
    }
    UINT8 Intensity, Foreground, Background;
    UINTN EscapeEnd = ParseColorEscape(At, &Intensity, &Foreground, &Background);
    if (EscapeEnd != 0) {
      // Each sequence is applied to the caller's Attribute, not to Current, so sequences do not
      // add up: one that gives just a background drops an earlier foreground.
      Current = ApplyColorEscape(Attribute, Intensity, Foreground, Background);
      At += EscapeEnd + 1;
      continue;
    }
    gActiveScreenBuffer->Character[Cell] = *At;
    if (Current != 0) {
      gActiveScreenBuffer->Attribute[Cell] = Current;
    }
    Cell += IsDoubleWidthChar(*At) ? 2 : 1;
    At++;
  }
}

// Cell is the running number, row * gMaxColumns + column, and the cell's former colours are
// replaced by a fixed attribute.
VOID PutCharAtCell(CHAR16 Character, UINTN Cell) {
  if (gActiveScreenBuffer == nullptr || Cell >= ScreenCells()) {
    return;
  }
  gActiveScreenBuffer->Character[Cell] = Character;
  gActiveScreenBuffer->Attribute[Cell] = SCREEN_ATTRIBUTE_PUT_CHAR;
}

// Returns a new string that the caller frees, with a line feed after every line including the
// last. An empty text gives an empty string and 0 lines; null or a failed allocation gives null.
CHAR16 *WrapStringToWidth(const CHAR16 *Text, UINTN Columns, UINTN *LineCount) {
  if (LineCount != nullptr) {
    *LineCount = 0;
  }
  if (Text == nullptr) {
    return nullptr;
  }
  if (Columns < 2) {
    Columns = 2;  // At least one character must fit on a line.
  }
  const UINTN Length = StrLen(Text);
  // Every line holds at least one character of the text or ends at one of its breaks, so there
  // are at most Length + 1 lines, each with a line feed and a carried sequence.
  const UINTN Room = Length + (Length + 1) * (COLOR_ESCAPE_MAX_LENGTH + 1) + 1;
  // A private copy is needed because the breaks are overwritten with terminators below.
  CHAR16 *Work = DuplicateString(Text);
  CHAR16 *Result = static_cast<CHAR16 *>(AllocatePool(Room * sizeof(CHAR16)));
  if (Work == nullptr || Result == nullptr) {
    FreePoolAndClear(&Work);
    FreePoolAndClear(&Result);
    return nullptr;
  }
  // The last colour sequence seen so far. It is repeated at the start of later lines because
  // DrawWrappedStringAt draws each line by a separate call, which would otherwise begin again with
  // the plain attribute.
  CHAR16 Carry[COLOR_ESCAPE_MAX_LENGTH + 1] = {0};
  UINTN Out = 0;
  UINTN Lines = 0;

  CHAR16 *Piece = Work;
  while (*Piece != 0) {
    // The piece runs to the next break: CR LF, a lone LF or a lone CR.
    CHAR16 *Break = Piece;
    while (*Break != 0 && *Break != u'\r' && *Break != u'\n') {
      Break++;
    }
    // The start of the next piece must be known before the break is overwritten, as the terminator
    // hides whether it was CR LF or a single character.
    CHAR16 *Next = Break;
    if (*Break == u'\r' && Break[1] == u'\n') {
      Next = Break + 2;
    } else if (*Break != 0) {
      Next = Break + 1;
    }
    *Break = 0;

    // Wrap the piece into lines.
    CHAR16 *Line = Piece;
    for (;;) {
      UINTN LineLength = StrLen(Line);
      CHAR16 *Rest = nullptr;
      // The piece is wider than the columns exactly when not all of its characters fit.
      UINTN Fit = FitStringToWidth(Line, Columns);
      if (Fit < LineLength) {
        if (Fit == 0) {
          // At least one character must be taken, or Rest would equal Line and the loop would not
          // end.
          Fit = 1;
        }
        UINTN Blank = 0;
        // Looks back for the last blank that fits. "one two three" in 9 columns has Fit 9; the
        // blank at index 7 ends the line as "one two", is dropped, and "three" remains. Index 0 is
        // not tried, since breaking there would give an empty line.
        for (UINTN Index = Fit - 1; Index >= 1; Index--) {
          if (Line[Index] == u' ') {
            Blank = Index;
            break;
          }
        }
        if (Blank != 0) {
          LineLength = Blank;
          Rest = &Line[Blank + 1];
        } else {
          LineLength = Fit;
          Rest = &Line[Fit];
        }
      }
      UINTN CarryLength = StrLen(Carry);
      // A line that opens with its own sequence needs no carried one, because DrawStringAt would
      // replace its effect at once.
      if (CarryLength != 0 && !(Line[0] == 0x1B && Line[1] == u'[')) {
        CopyMem(&Result[Out], Carry, CarryLength * sizeof(CHAR16));
        Out += CarryLength;
      }
      CopyMem(&Result[Out], Line, LineLength * sizeof(CHAR16));
      Out += LineLength;
      Result[Out++] = u'\n';
      Lines++;
      UINTN EscapeStart = 0;
      UINTN EscapeLength = FindLastEscape(Line, LineLength, &EscapeStart);
      // A line without a sequence leaves Carry as it is, so a colour lasts over several lines and
      // over the text's own breaks.
      if (EscapeLength != 0) {
        CopyMem(Carry, &Line[EscapeStart], EscapeLength * sizeof(CHAR16));
        Carry[EscapeLength] = 0;
      }
      // An empty rest, as after a dropped trailing blank, adds no empty line.
      if (Rest == nullptr || *Rest == 0) {
        break;
      }
      Line = Rest;
    }
    Piece = Next;
  }
  Result[Out] = 0;
  FreePool(Work);
  if (LineCount != nullptr) {
    *LineCount = Lines;
  }
  return Result;
}

VOID DrawWrappedStringAt(UINTN Column, UINTN Row, UINTN Width, UINTN MaxLines, const CHAR16 *Text,
                         UINT8 Attribute) {
  UINTN LineCount = 0;
  CHAR16 *Wrapped = WrapStringToWidth(Text, Width, &LineCount);
  if (Wrapped == nullptr) {
    return;
  }
  CHAR16 *Line = Wrapped;
  for (UINTN Index = 0; Index < MaxLines && *Line != 0; Index++) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\r' && *End != u'\n') {
      End++;
    }
    CHAR16 *Next = End;
    if (*Next != 0) {
      Next++;
      if (*Next == u'\r' || *Next == u'\n') {
        Next++;  // One further break character belongs to this break.
      }
    }
    *End = 0;
    DrawStringAt(Column, Row + Index, Line, Attribute);
    Line = Next;
  }
  FreePool(Wrapped);
}

// Right is the first column after the field. Width 5 between 10 and 30 starts at 25 when
// right-aligned and at 10 + 15 / 2 = 17 when centred. Right-aligned text that does not fit starts
// at Left uncut.
VOID DrawAlignedStringAt(UINTN Left, UINTN Right, UINTN Row, UINTN Alignment, const CHAR16 *Text,
                         UINT8 Attribute) {
  UINTN Width = GetStringColumnWidth(Text);
  if (Width == 0) {
    return;
  }
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == nullptr) {
    return;
  }
  UINTN Start = Left;
  if (Alignment == TEXT_ALIGN_RIGHT) {
    if (Width < Right && Right - Width >= Left) {
      Start = Right - Width;
    }
  } else if (Alignment == TEXT_ALIGN_CENTER) {
    if (Right > Left && Width < Right - Left) {
      Start = Left + (Right - Width - Left) / 2;
    } else {
      UINTN Keep = Right > Left ? Right - Left : 0;
      if (Keep < StrLen(Copy)) {
        Copy[Keep] = 0;
      }
    }
  }
  DrawStringAt(Start, Row, Copy, Attribute);
  FreePool(Copy);
}

VOID FillRectangle(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINT8 Attribute) {
  // Zero rows must be refused here, because gMaxRows - 1 below would wrap round.
  if (gActiveScreenBuffer == nullptr || gMaxColumns == 0 || gMaxRows == 0 || Column + 1 >= gMaxColumns) {
    return;  // A fill at or past the last column would cover nothing.
  }
  UINTN Bottom = Row + Height;
  if (Bottom > gMaxRows - 1) {
    Bottom = gMaxRows - 1;
  }
  // The last column and the last row stay unfilled. On 80 columns, a fill of width 20 from column
  // 70 is cut to 9 and ends at column 78.
  if (Column + Width >= gMaxColumns) {
    Width = gMaxColumns - Column - 1;
  }
  const UINTN Cells = ScreenCells();
  for (UINTN Y = Row; Y < Bottom; Y++) {
    UINTN First = Y * gMaxColumns + Column;
    if (First + Width > Cells) {
      break;
    }
    // A double-width character that begins just left of the rectangle would lose its second half
    // to the fill, so it is replaced by a blank.
    if (Column > 0 && gFlushScreenBuffer != nullptr && IsDoubleWidthChar(gFlushScreenBuffer->Character[First - 1])) {
      gActiveScreenBuffer->Character[First - 1] = u' ';
    }
    for (UINTN X = 0; X < Width; X++) {
      gActiveScreenBuffer->Character[First + X] = u' ';
      gActiveScreenBuffer->Attribute[First + X] = Attribute;
    }
  }
}

VOID DrawBox(UINTN Column, UINTN Row, UINTN Width, UINTN Height) {
  if (Height < 2 || Width < 2) {
    return;
  }
  CHAR16 *Line = static_cast<CHAR16 *>(AllocatePool((Width + 1) * sizeof(CHAR16)));
  if (Line == nullptr) {
    return;
  }
  const CHAR16 Corners[2][2] = {{0x250C, 0x2510}, {0x2514, 0x2518}};
  for (UINTN Edge = 0; Edge < 2; Edge++) {
    Line[0] = Corners[Edge][0];
    for (UINTN X = 1; X + 1 < Width; X++) {
      Line[X] = 0x2500;
    }
    Line[Width - 1] = Corners[Edge][1];
    Line[Width] = 0;
    // Attribute 0 keeps the colours under the box, so the area has to be filled before the box is
    // drawn.
    DrawStringAt(Column, Edge == 0 ? Row : Row + Height - 1, Line, 0);
  }
  const CHAR16 Side[2] = {0x2502, 0};
  for (UINTN Y = Row + 1; Y + 1 < Row + Height; Y++) {
    DrawStringAt(Column, Y, Side, 0);
    DrawStringAt(Column + Width - 1, Y, Side, 0);
  }
  FreePool(Line);
}

VOID DrawFrame(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINT8 Attribute, BOOLEAN WithBox,
               BOOLEAN WithShadow) {
  if (WithShadow) {
    // The order matters: the shadow has the frame's size but lies two columns right and one row
    // down, and the fill after it covers all but its right and bottom edges.
    FillRectangle(Column + 2, Row + 1, Width, Height, SCREEN_ATTRIBUTE_SHADOW);
  }
  FillRectangle(Column, Row, Width, Height, Attribute);
  if (WithBox && Width != 0) {
    DrawBox(Column, Row, Width, Height);
  }
}

// Returns a new string that the caller frees, or null. Removing text can only shorten it, so the
// source length is room enough.
CHAR16 *StripEscapeSequences(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  UINTN Length = StrLen(Text);
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (Copy == nullptr) {
    return nullptr;
  }
  // The introducer spelled out as five plain characters, backslash first, is removed just like a
  // real escape character followed by '['.
  static const CHAR16 kLiteral[] = u"\\x1b[";
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length;) {
    UINTN Introducer = 0;
    if (Text[Index] == kEscape && Text[Index + 1] == u'[') {
      Introducer = 2;
    } else if (Index + 5 <= Length && StrnCmp(&Text[Index], kLiteral, 5) == 0) {
      Introducer = 5;
    }
    if (Introducer != 0) {
      // The sequence runs to the next 'm'; an introducer that no 'm' follows stays as text.
      UINTN End = Index + Introducer;
      while (End < Length && Text[End] != u'm') {
        End++;
      }
      if (End < Length) {
        Index = End + 1;
        continue;
      }
    }
    Copy[Out++] = Text[Index++];
  }
  Copy[Out] = 0;
  return Copy;
}

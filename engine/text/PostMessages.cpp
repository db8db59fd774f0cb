// The post-message area in the text screen image, and the graphics-screen services of the post
// screen and the text popups.
#include "engine/text/PostMessages.h"

#include "engine/seams/BootSeam.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

// Keeps boot messages in the text screen image and gives popups a way to save and restore the
// graphics screen behind them. WritePostMessage draws at a shared row and column and scrolls when
// the rows run out; its output is only flushed once ReserveLogoRows has moved the earlier messages
// below the picture and set gTextPostScreenShown. The graphics half works through gGraphicsOutput:
// SaveGraphicsScreen locates it afresh, and RestoreGraphicsScreen, GetScreenResolution and
// ClearGraphicsScreen then use the pointer left there.
UINTN gPostAreaLeft = 0;
UINTN gPostAreaTop = 0;
UINTN gPostAreaRight = SCREEN_DEFAULT_COLUMNS;
UINTN gPostAreaBottom = SCREEN_DEFAULT_ROWS;
UINTN gPostMessageRow = 0;
UINTN gPostMessageColumn = 0;
UINT8 gPostMessageAttribute = SCREEN_ATTRIBUTE_CLEAR;
BOOLEAN gTextPostScreenShown = FALSE;

EFI_GRAPHICS_OUTPUT_PROTOCOL *gGraphicsOutput = nullptr;
EFI_CONSOLE_CONTROL_PROTOCOL *gConsoleControl = nullptr;
BOOLEAN gGraphicsPostMode = FALSE;

namespace {

UINTN Min(UINTN First, UINTN Second) { return First < Second ? First : Second; }

// The cells of the screen image in use.
UINTN ScreenCells() { return Min(gMaxColumns * gMaxRows, SCREEN_BUFFER_CELLS); }

// Checks neither the buffer pointer nor the index, so callers must have done both, as
// ScrollPostMessageArea and ReserveLogoRows do before their blanking loops.
VOID BlankCell(UINTN Cell) {
  gActiveScreenBuffer->Character[Cell] = u' ';
  gActiveScreenBuffer->Attribute[Cell] = SCREEN_ATTRIBUTE_CLEAR;
}

}  // namespace

// Leaves gPostMessageRow alone; a caller that scrolls has to correct its own row afterwards.
VOID ScrollPostMessageArea(VOID) {
  if (gActiveScreenBuffer == nullptr) {
    return;
  }
  // The area is kept inside the screen image, whatever its bounds say.
  UINTN Right = Min(gPostAreaRight, gMaxColumns);
  UINTN Bottom = Min(gPostAreaBottom, gMaxRows);
  // Rejects an empty area and a screen larger than the image. Past this test Right - gPostAreaLeft
  // and Bottom - 1 cannot wrap below zero, and each index computed below stays within the buffer.
  if (gPostAreaTop >= Bottom || gPostAreaLeft >= Right || Bottom * gMaxColumns > SCREEN_BUFFER_CELLS) {
    return;
  }
  UINTN Width = Right - gPostAreaLeft;
  // Going from the top down, each row is copied up before its own cells are overwritten. With Top
  // 10 and Bottom 25, rows 11 to 24 land on 10 to 23 and row 24 is blanked below. In an area of
  // one row the loop does not run and only the blanking happens.
  for (UINTN Row = gPostAreaTop + 1; Row < Bottom; Row++) {
    UINTN From = Row * gMaxColumns + gPostAreaLeft;
    UINTN To = From - gMaxColumns;
    CopyMem(&gActiveScreenBuffer->Character[To], &gActiveScreenBuffer->Character[From], Width * sizeof(CHAR16));
    CopyMem(&gActiveScreenBuffer->Attribute[To], &gActiveScreenBuffer->Attribute[From], Width);
  }
  UINTN Last = (Bottom - 1) * gMaxColumns + gPostAreaLeft;
  for (UINTN Column = 0; Column < Width; Column++) {
    BlankCell(Last + Column);
  }
}

// Splits Text into segments at line breaks and at the right bound, and draws each one as a
// terminated string. LineOffset counts the rows gone down since the start, while gPostMessageRow
// keeps the starting row until the end. Text must be writable, because terminators are put into it
// temporarily.
EFI_STATUS WritePostMessage(CHAR16 *Text, BOOLEAN NewLine) {
  if (Text == nullptr) {
    return EFI_SUCCESS;
  }
  if (NewLine && gPostMessageRow > gPostAreaBottom) {
    ScrollPostMessageArea();
    gPostMessageRow = gPostAreaBottom;
    gPostMessageColumn = gPostAreaLeft;
  }
  // Signed, because the scroll step in the loop subtracts LineOffset from the row count and a long
  // message can push the base row below zero.
  INTN DrawRow = static_cast<INTN>(gPostMessageRow);
  UINTN Column = gPostMessageColumn;
  UINTN LineOffset = 0;
  // A complete line wraps at the area's right edge, a continued one only at the screen's.
  const UINTN Bound = NewLine ? gPostAreaRight : gMaxColumns;

  CHAR16 *Segment = Text;
  for (;;) {
    CHAR16 *End = Segment;
    while (*End != 0 && *End != u'\r' && *End != u'\n') {
      End++;
    }
    UINTN Length = static_cast<UINTN>(End - Segment);
    // A column already at or past the bound gives a width of 0 instead of a wrapped subtraction.
    // Fit then becomes 0, and the segment is cut and starts again on the next row.
    UINTN Fit = FitStringToWidth(Segment, Bound > Column ? Bound - Column : 0);
    if (Fit > Length) {
      Fit = Length;  // The measure ran into the line break; the segment ends there.
    }
    if (Fit == 0 && Column == 0 && Length != 0) {
      Fit = 1;  // A character wider than the area still goes out, so the text moves on.
    }
    // Scrolls and pulls the base row back so that the current line falls on the last row. With 25
    // rows and a start at row 24, the second line (LineOffset 1) would be row 25; DrawRow becomes
    // 23 and the line goes to row 24. The third line scrolls again and DrawRow becomes 22.
    if (NewLine && DrawRow + static_cast<INTN>(LineOffset) >= static_cast<INTN>(gMaxRows)) {
      ScrollPostMessageArea();
      DrawRow = static_cast<INTN>(gMaxRows) - static_cast<INTN>(LineOffset) - 1;
    }
    BOOLEAN Cut = Length > Fit;
    CHAR16 *Stop = Segment + Fit;
    // The character at Stop may be a line break, the first character of the wrapped rest or the
    // final terminator. It has to be put back before the loop looks at End again, or the text
    // would seem to end here.
    CHAR16 Saved = *Stop;
    *Stop = 0;
    INTN Row = DrawRow + static_cast<INTN>(LineOffset);
    if (Row >= 0) {
      DrawStringAt(Column, static_cast<UINTN>(Row), Segment, gPostMessageAttribute);
    }
    gPostMessageColumn = Column + GetStringColumnWidth(Segment);
    *Stop = Saved;

    // The rest of the same segment goes on in the next row; the line break at End is handled once
    // the remainder fits.
    if (Cut) {
      Segment = Stop;
      Column = 0;
      LineOffset++;
      continue;
    }
    if (*End == 0) {
      break;
    }
    Column = 0;
    // CR LF is tested first so that the pair moves down one row and its LF is not read as a second
    // break.
    if (End[0] == u'\r' && End[1] == u'\n') {
      Segment = End + 2;
      LineOffset++;
    } else if (End[0] == u'\n') {
      Segment = End + 1;
      LineOffset++;
    } else {
      Segment = End + 1;  // A lone CR: column 0 of the same row.
    }
  }

  if (gTextPostScreenShown) {
    MarkScreenRowsDirty(gPostAreaTop, gPostMessageRow + LineOffset);
    FlushScreenBuffer();
  }
  // The row is capped at gMaxRows, which marks a full screen: the next complete line finds its row
  // there and scrolls before drawing.
  if (NewLine) {
    gPostMessageColumn = gPostAreaLeft;
    gPostMessageRow = Min(gPostMessageRow + LineOffset + 1, gMaxRows);
  } else {
    if (gPostMessageColumn > gMaxColumns && gMaxColumns != 0) {
      gPostMessageColumn %= gMaxColumns;
    }
    // A message without NewLine does not scroll while it is drawn, so the rows it went down are
    // settled here.
    gPostMessageRow += LineOffset;
    if (gPostMessageRow > gPostAreaBottom) {
      ScrollPostMessageArea();
      gPostMessageRow = gPostAreaBottom;
    }
  }
  return EFI_SUCCESS;
}

VOID ReserveLogoRows(UINTN Rows) {
  if (gActiveScreenBuffer == nullptr) {
    return;
  }
  if (!gTextPostScreenShown) {
    // Clamped so that gMaxRows - Rows below cannot wrap.
    if (Rows > gMaxRows) {
      Rows = gMaxRows;
    }
    // Works out which rows survive. With 25 rows, a picture of 10 and 20 messages from row 0, Room
    // is 15, so FirstKept is 5 and Distance is 5: rows 5 to 19 move to 10 to 24, and the next
    // message row becomes 25.
    UINTN Written = gPostMessageRow > gPostAreaTop ? gPostMessageRow - gPostAreaTop : 0;
    UINTN Room = gMaxRows - Rows;
    UINTN FirstKept = gPostAreaTop;
    if (Written > Room) {
      FirstKept = gPostMessageRow - Room;  // The oldest rows stay under the picture.
    }
    UINTN Distance = Rows > FirstKept ? Rows - FirstKept : 0;
    UINTN Source = FirstKept * gMaxColumns;
    UINTN SourceEnd = Min(gPostMessageRow, gMaxRows) * gMaxColumns;
    UINTN Shift = Distance * gMaxColumns;
    if (Distance != 0 && SourceEnd > Source && SourceEnd + Shift <= ScreenCells()) {
      // Source and target can overlap and the move goes towards higher cells, so it runs from the
      // last cell backwards; forwards it would copy cells it had already overwritten.
      for (UINTN Cell = SourceEnd; Cell > Source; Cell--) {
        gActiveScreenBuffer->Character[Cell - 1 + Shift] = gActiveScreenBuffer->Character[Cell - 1];
        gActiveScreenBuffer->Attribute[Cell - 1 + Shift] = gActiveScreenBuffer->Attribute[Cell - 1];
      }
      // Blanks only the vacated cells. When the shift is shorter than the moved block, the end is
      // Source + Shift, where the moved text begins.
      for (UINTN Cell = Source; Cell < Min(SourceEnd, Source + Shift); Cell++) {
        BlankCell(Cell);
      }
    }
    gPostAreaTop = Rows;
    // Applied even if no cell moved: with nothing written yet, row 0 becomes Rows, the first row
    // below the picture.
    gPostMessageRow += Distance;
    gPostAreaBottom = Min(gPostAreaBottom, gMaxRows);
    gPostAreaRight = Min(gPostAreaRight, gMaxColumns);
    gTextPostScreenShown = TRUE;
  }
  if (gPostMessageRow > gPostAreaTop) {
    MarkScreenRowsDirty(gPostAreaTop, gPostMessageRow - 1);
    FlushScreenBuffer();
  }
}

VOID RepackScreenBufferColumns(UINTN NewColumns) {
  if (gActiveScreenBuffer == nullptr || NewColumns >= gMaxColumns) {
    return;
  }
  UINTN Rows = Min(gPostMessageRow, gMaxRows);
  // NewColumns is smaller than the old stride, so each target cell lies at or before its source
  // and the forward order is sound. Going from 100 to 80 columns, row 2 moves from cell 200 to
  // cell 160.
  for (UINTN Row = 0; Row < Rows; Row++) {
    for (UINTN Column = 0; Column < NewColumns; Column++) {
      UINTN From = Row * gMaxColumns + Column;
      UINTN To = Row * NewColumns + Column;
      gActiveScreenBuffer->Character[To] = gActiveScreenBuffer->Character[From];
      gActiveScreenBuffer->Attribute[To] = gActiveScreenBuffer->Attribute[From];
    }
  }
  // The packed rows end earlier than before; the leftover cells up to the old end are blanked. For
  // 3 rows going from 100 to 80 columns these are cells 240 to 299.
  UINTN Start = Rows * NewColumns;
  UINTN End = Min(Start + (gMaxColumns - NewColumns) * Rows, SCREEN_BUFFER_CELLS);
  for (UINTN Cell = Start; Cell < End; Cell++) {
    gActiveScreenBuffer->Character[Cell] = u' ';
  }
}

VOID LocateGraphicsOutput(VOID) {
  gGraphicsOutput = nullptr;
  if (gBS == nullptr) {
    return;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  // The loop does not stop at the first match, so of several handles with a device path the last
  // one decides gGraphicsOutput.
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *DevicePath = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, &DevicePath))) {
      continue;  // A graphics output without a device path (a splitter) is never used alone.
    }
    // The output of this very handle: the first one found in the database might be a splitter's.
    VOID *Output = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiGraphicsOutputProtocolGuid, &Output))) {
      Output = nullptr;
    }
    gGraphicsOutput = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Output);
  }
  FreePool(Handles);
}

// On failure the outputs are left untouched, which is why callers preset theirs to 0.
EFI_STATUS GetScreenResolution(UINTN *Width, UINTN *Height) {
  if (Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gGraphicsOutput == nullptr || gGraphicsOutput->Mode == nullptr || gGraphicsOutput->Mode->Info == nullptr) {
    return EFI_NOT_READY;
  }
  *Width = gGraphicsOutput->Mode->Info->HorizontalResolution;
  *Height = gGraphicsOutput->Mode->Info->VerticalResolution;
  return EFI_SUCCESS;
}

VOID ClearGraphicsScreen(VOID) {
  UINTN Width = 0;
  UINTN Height = 0;
  if (EFI_ERROR(GetScreenResolution(&Width, &Height)) || Width == 0 || Height == 0) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
  (VOID) gGraphicsOutput->Blt(gGraphicsOutput, &Black, EfiBltVideoFill, 0, 0, 0, 0, Width, Height, 0);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height) {
  UINTN Local = 0;
  Width = Width != nullptr ? Width : &Local;
  Height = Height != nullptr ? Height : &Local;
  *Width = 0;
  *Height = 0;
  // Done before the mode test, so gGraphicsOutput is refreshed even when no copy is made.
  LocateGraphicsOutput();
  if (!gGraphicsPostMode || gGraphicsOutput == nullptr) {
    return nullptr;
  }
  UINTN ScreenWidth = 0;
  UINTN ScreenHeight = 0;
  if (EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight)) || ScreenWidth == 0 || ScreenHeight == 0) {
    return nullptr;
  }
  auto *Block = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocatePool(ScreenWidth * ScreenHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Block == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = gGraphicsOutput->Blt(gGraphicsOutput, Block, EfiBltVideoToBltBuffer, 0, 0, 0, 0, ScreenWidth,
                                           ScreenHeight, 0);
  if (EFI_ERROR(Status)) {
    FreePool(Block);  // A copy that could not be read would restore garbage.
    return nullptr;
  }
  *Width = ScreenWidth;
  *Height = ScreenHeight;
  return Block;
}

VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Block, UINTN Width, UINTN Height) {
  if (Block != nullptr) {
    if (gConsoleControl != nullptr) {
      (VOID) gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenGraphics);
    }
    UINTN ScreenWidth = 0;
    UINTN ScreenHeight = 0;
    if (gGraphicsOutput != nullptr && !EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight))) {
      // The mode is set before the copy is drawn, since a mode change clears the screen. The
      // resolution is then read again because the nearest mode may still differ from the copy.
      if (Width != 0 && Height != 0 && (Width != ScreenWidth || Height != ScreenHeight)) {
        (VOID) SetNearestGraphicsMode(Width, Height);
        (VOID) GetScreenResolution(&ScreenWidth, &ScreenHeight);  // It was readable a moment ago.
      }
      // A smaller mode shows the copy's top-left part; the rows keep the copy's own stride.
      UINTN CopyWidth = Min(Width, ScreenWidth);
      // For a copy of 1024 x 768 on an 800 x 600 screen, 800 x 600 pixels are drawn with a stride
      // of 1024 pixels, so each row starts at the right place in the copy.
      UINTN CopyHeight = Min(Height, ScreenHeight);
      if (CopyWidth != 0 && CopyHeight != 0) {
        (VOID) gGraphicsOutput->Blt(gGraphicsOutput, Block, EfiBltBufferToVideo, 0, 0, 0, 0, CopyWidth, CopyHeight,
                                    Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
      }
    }
  }
  // Tested whether or not there was a copy, so a null Block still brings the text post screen
  // back.
  if (gST != nullptr && gST->ConOut != nullptr && (!gGraphicsPostMode || gGraphicsOutput == nullptr)) {
    if (gFlushScreenBuffer != nullptr) {
      ZeroMem(gFlushScreenBuffer, sizeof(SCREEN_BUFFER));
    }
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    SwitchToTextPostScreen();
  }
  // Block is a parameter, so only this local pointer is cleared; the caller's own pointer must not
  // be used again.
  FreePoolAndClear(&Block);
}

EFI_STATUS SetNearestGraphicsMode(UINTN Width, UINTN Height) {
  if (gGraphicsOutput == nullptr || gGraphicsOutput->Mode == nullptr) {
    return EFI_SUCCESS;
  }
  BOOLEAN Found = FALSE;
  UINT32 Best = 0;
  UINT64 BestDistance = 0;
  for (UINT32 Mode = 0; Mode < gGraphicsOutput->Mode->MaxMode; Mode++) {
    UINTN Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (EFI_ERROR(gGraphicsOutput->QueryMode(gGraphicsOutput, Mode, &Size, &Info)) || Info == nullptr) {
      continue;
    }
    // The larger value is always the one subtracted from, since the operands are unsigned. For
    // 1024 x 768, a mode of 800 x 600 is 224 + 168 = 392 away and one of 1280 x 1024 is 256 + 256
    // = 512, so the smaller mode wins.
    UINT64 DeltaX = Width > Info->HorizontalResolution ? Width - Info->HorizontalResolution
                                                        : Info->HorizontalResolution - Width;
    UINT64 DeltaY = Height > Info->VerticalResolution ? Height - Info->VerticalResolution
                                                       : Info->VerticalResolution - Height;
    FreePool(Info);
    if (!Found || DeltaX + DeltaY <= BestDistance) {
      Found = TRUE;
      Best = Mode;
      BestDistance = DeltaX + DeltaY;
    }
  }
  // When no mode could be queried the current one stays.
  if (Found) {
    (VOID) gGraphicsOutput->SetMode(gGraphicsOutput, Best);  // The result is success by contract.
  }
  return EFI_SUCCESS;
}

// Returns the variables to their initial values only; the contents of the screen image stay as
// they are.
VOID ResetPostMessageState(VOID) {
  gPostAreaLeft = 0;
  gPostAreaTop = 0;
  gPostAreaRight = SCREEN_DEFAULT_COLUMNS;
  gPostAreaBottom = SCREEN_DEFAULT_ROWS;
  gPostMessageRow = 0;
  gPostMessageColumn = 0;
  gPostMessageAttribute = SCREEN_ATTRIBUTE_CLEAR;
  gTextPostScreenShown = FALSE;
  gGraphicsOutput = nullptr;
  gConsoleControl = nullptr;
  gGraphicsPostMode = FALSE;
}

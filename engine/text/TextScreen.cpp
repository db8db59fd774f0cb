// The two screen images, the dirty-row range, the flush by difference to the console and the
// console text mode.
#include "engine/text/TextScreen.h"

#include "engine/text/TextModeState.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"

SCREEN_BUFFER *gActiveScreenBuffer = nullptr;
SCREEN_BUFFER *gFlushScreenBuffer = nullptr;
UINTN gMaxColumns = SCREEN_DEFAULT_COLUMNS;
UINTN gMaxRows = SCREEN_DEFAULT_ROWS;
UINT16 gDirtyFirstRow = SCREEN_DIRTY_NONE;
UINT16 gDirtyLastRow = SCREEN_DIRTY_NONE;

namespace {

// Runs of unchanged cells at least this long are passed over rather than rewritten.
constexpr UINTN kSkipRunCells = 11;
// A changed run ends early when at least this many unchanged cells follow its last change.
constexpr UINTN kTailRunCells = 10;

VOID SetSignature(SCREEN_BUFFER *Buffer, const char *Signature) {
  for (UINTN Index = 0; Index < 4; Index++) {
    Buffer->Signature[Index] = Signature[Index];
  }
}

BOOLEAN HasSignature(const SCREEN_BUFFER *Buffer, const char *Signature) {
  for (UINTN Index = 0; Index < 4; Index++) {
    if (Buffer->Signature[Index] != Signature[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut() { return gST != nullptr ? gST->ConOut : nullptr; }

// The state of one flush: the attribute last sent and where the cursor stands.
struct FLUSH_CURSOR {
  BOOLEAN AttributeSent;
  UINT8 Attribute;
  UINTN Column;
  UINTN Row;
};

// Writes Count characters of Line (terminated in place for the call) that start at Column of Row.
VOID OutputRun(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, FLUSH_CURSOR *Cursor, UINT8 Attribute, UINTN Column,
               UINTN Row, CHAR16 *Line, UINTN Count, UINTN EndCell) {
  if (!Cursor->AttributeSent || Cursor->Attribute != Attribute) {
    (VOID) Out->SetAttribute(Out, Attribute);  // A refused attribute still leaves the text to write.
    Cursor->AttributeSent = TRUE;
    Cursor->Attribute = Attribute;
  }
  if (Cursor->Column != Column || Cursor->Row != Row) {
    (VOID) Out->SetCursorPosition(Out, Column, Row);
  }
  CHAR16 Saved = Line[Count];
  Line[Count] = 0;
  (VOID) Out->OutputString(Out, Line);  // A glyph the console lacks is its warning, not ours.
  Line[Count] = Saved;
  Cursor->Column = EndCell;
  Cursor->Row = Row;
  if (EndCell >= gMaxColumns) {
    Cursor->Column = 0;
    Cursor->Row = Row + 1;
  }
}

// The console image is out of reach (no memory for the line): every cell of the rows goes out one
// character at a time. The bottom-right cell and the second cells of double-width characters are
// left out, as in the normal flush.
VOID FlushCellByCell(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN FirstRow, UINTN LastRow) {
  BOOLEAN AttributeSent = FALSE;
  UINT8 Attribute = 0;
  CHAR16 One[2] = {0, 0};
  for (UINTN Row = FirstRow; Row <= LastRow; Row++) {
    UINTN Limit = Row + 1 == gMaxRows ? gMaxColumns - 1 : gMaxColumns;
    (VOID) Out->SetCursorPosition(Out, 0, Row);
    for (UINTN Column = 0; Column < Limit; Column++) {
      UINTN Cell = Row * gMaxColumns + Column;
      if (!AttributeSent || gActiveScreenBuffer->Attribute[Cell] != Attribute) {
        Attribute = gActiveScreenBuffer->Attribute[Cell];
        (VOID) Out->SetAttribute(Out, Attribute);
        AttributeSent = TRUE;
      }
      One[0] = gActiveScreenBuffer->Character[Cell] == 0 ? u' ' : gActiveScreenBuffer->Character[Cell];
      if (IsDoubleWidthChar(One[0])) {
        if (Column + 2 > Limit) {
          break;
        }
        Column++;
      }
      (VOID) Out->OutputString(Out, One);
    }
  }
}

}  // namespace

EFI_STATUS CreateScreenBuffers(VOID) {
  FreePoolAndClear(&gActiveScreenBuffer);
  FreePoolAndClear(&gFlushScreenBuffer);
  gFlushScreenBuffer = static_cast<SCREEN_BUFFER *>(AllocateZeroPool(sizeof(SCREEN_BUFFER)));
  gActiveScreenBuffer = static_cast<SCREEN_BUFFER *>(AllocatePool(sizeof(SCREEN_BUFFER)));
  if (gFlushScreenBuffer == nullptr || gActiveScreenBuffer == nullptr) {
    FreePoolAndClear(&gActiveScreenBuffer);
    FreePoolAndClear(&gFlushScreenBuffer);
    return EFI_OUT_OF_RESOURCES;
  }
  ClearScreenBuffer();
  return EFI_SUCCESS;
}

VOID ClearScreenBuffer(VOID) {
  if (gActiveScreenBuffer == nullptr) {
    return;
  }
  SetSignature(gActiveScreenBuffer, SCREEN_BUFFER_SIGNATURE_ACTIVE);
  for (UINTN Cell = 0; Cell < SCREEN_BUFFER_CELLS; Cell++) {
    gActiveScreenBuffer->Attribute[Cell] = SCREEN_ATTRIBUTE_CLEAR;
    gActiveScreenBuffer->Character[Cell] = u' ';
  }
}

VOID ClearTextScreen(VOID) {
  ClearScreenBuffer();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (Out != nullptr) {
    // The screen image is cleared whatever the console answers; the next flush rewrites it.
    (VOID) Out->Reset(Out, FALSE);
    (VOID) Out->SetAttribute(Out, SCREEN_ATTRIBUTE_CLEAR);
    (VOID) Out->ClearScreen(Out);
  }
  gDirtyFirstRow = 0;
  UINTN Last = gMaxRows - 1;
  if (gDirtyLastRow == SCREEN_DIRTY_NONE || gDirtyLastRow < Last) {
    gDirtyLastRow = static_cast<UINT16>(Last);
  }
}

SCREEN_BUFFER *SaveScreenBuffer(VOID) {
  if (gActiveScreenBuffer == nullptr) {
    return nullptr;
  }
  auto *Copy = static_cast<SCREEN_BUFFER *>(AllocateCopyPool(sizeof(SCREEN_BUFFER), gActiveScreenBuffer));
  if (Copy != nullptr) {
    SetSignature(Copy, SCREEN_BUFFER_SIGNATURE_SAVED);
  }
  return Copy;
}

VOID RestoreScreenBuffer(SCREEN_BUFFER *Copy) {
  if (Copy == nullptr || !HasSignature(Copy, SCREEN_BUFFER_SIGNATURE_SAVED)) {
    return;
  }
  if (gActiveScreenBuffer != nullptr && gFlushScreenBuffer != nullptr) {
    ZeroMem(gActiveScreenBuffer, sizeof(SCREEN_BUFFER));
    ZeroMem(gFlushScreenBuffer, sizeof(SCREEN_BUFFER));
    CopyMem(gActiveScreenBuffer, Copy, sizeof(SCREEN_BUFFER));
    SetSignature(gActiveScreenBuffer, SCREEN_BUFFER_SIGNATURE_ACTIVE);
    MarkScreenRowsDirty(0, gMaxRows - 1);
    FlushScreenBuffer();
  }
  FreePool(Copy);
}

VOID MarkScreenRowsDirty(UINTN First, UINTN Last) {
  if (First > Last) {
    UINTN Swap = First;
    First = Last;
    Last = Swap;
  }
  if (First >= SCREEN_DIRTY_NONE) {
    return;
  }
  if (Last >= SCREEN_DIRTY_NONE) {
    Last = SCREEN_DIRTY_NONE - 1;
  }
  if (gDirtyFirstRow == SCREEN_DIRTY_NONE || First < gDirtyFirstRow) {
    gDirtyFirstRow = static_cast<UINT16>(First);
  }
  if (gDirtyLastRow == SCREEN_DIRTY_NONE || Last > gDirtyLastRow) {
    gDirtyLastRow = static_cast<UINT16>(Last);
  }
}

VOID FlushScreenBuffer(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (gDirtyFirstRow == SCREEN_DIRTY_NONE || gDirtyLastRow == SCREEN_DIRTY_NONE || Out == nullptr ||
      gActiveScreenBuffer == nullptr || gFlushScreenBuffer == nullptr || gMaxColumns == 0 ||
      gMaxColumns > SCREEN_DEFAULT_COLUMNS || gDirtyFirstRow >= gMaxRows) {
    return;
  }
  UINTN FirstRow = gDirtyFirstRow;
  UINTN LastRow = gDirtyLastRow;
  if (FirstRow > LastRow) {
    UINTN Swap = FirstRow;
    FirstRow = LastRow;
    LastRow = Swap;
  }
  if (LastRow > gMaxRows - 1) {
    LastRow = gMaxRows - 1;
  }
  // Only whole rows of the image are flushed.
  while (LastRow >= FirstRow && (LastRow + 1) * gMaxColumns > SCREEN_BUFFER_CELLS) {
    if (LastRow == 0) {
      return;
    }
    LastRow--;
  }

  CHAR16 *Line = static_cast<CHAR16 *>(AllocatePool((gMaxColumns + 1) * sizeof(CHAR16)));
  if (Line == nullptr) {
    FlushCellByCell(Out, FirstRow, LastRow);
    return;
  }

  const SCREEN_BUFFER *New = gActiveScreenBuffer;
  const SCREEN_BUFFER *Old = gFlushScreenBuffer;
  FLUSH_CURSOR Cursor = {FALSE, 0, ~static_cast<UINTN>(0), ~static_cast<UINTN>(0)};
  // The cell each character of the line stands in, relative to the row; one past the last.
  UINT16 CellOf[SCREEN_DEFAULT_COLUMNS + 1];

  for (UINTN Row = FirstRow; Row <= LastRow; Row++) {
    UINTN RowStart = Row * gMaxColumns;
    if (CompareMem(&New->Attribute[RowStart], &Old->Attribute[RowStart], gMaxColumns) == 0 &&
        CompareMem(&New->Character[RowStart], &Old->Character[RowStart], gMaxColumns * sizeof(CHAR16)) == 0) {
      continue;
    }
    (VOID) Out->EnableCursor(Out, FALSE);
    (VOID) Out->SetCursorPosition(Out, 0, Row);
    Cursor.Column = 0;
    Cursor.Row = Row;
    // On the last row the run limit is one cell short: the bottom-right cell is never written.
    UINTN Limit = Row + 1 == gMaxRows ? gMaxColumns - 1 : gMaxColumns;

    UINTN Column = 0;
    while (Column < Limit) {
      const UINT8 Attribute = New->Attribute[RowStart + Column];
      UINTN Count = 0;
      UINTN End = Column;
      while (End < Limit && New->Attribute[RowStart + End] == Attribute) {
        CHAR16 Character = New->Character[RowStart + End];
        UINTN Cells = IsDoubleWidthChar(Character) ? 2 : 1;
        if (End + Cells > Limit) {
          break;  // A double-width character that would reach past the limit is not written.
        }
        Line[Count] = Character == 0 ? u' ' : Character;
        CellOf[Count] = static_cast<UINT16>(End);
        Count++;
        End += Cells;
      }
      CellOf[Count] = static_cast<UINT16>(End);
      if (Count == 0) {
        Column++;  // Only a cut double-width character: passed over.
        continue;
      }
      UINTN RunCells = End - Column;
      BOOLEAN AttributesChanged = CompareMem(&New->Attribute[RowStart + Column], &Old->Attribute[RowStart + Column],
                                             RunCells) != 0;
      if (RunCells < kSkipRunCells || AttributesChanged) {
        OutputRun(Out, &Cursor, Attribute, Column, Row, Line, Count, End);
        Column = End;
        continue;
      }

      // A long run with unchanged attributes: only its changed stretch is written.
      UINTN FirstChanged = Count;
      UINTN LastChanged = Count;
      for (UINTN Index = 0; Index < Count; Index++) {
        if (New->Character[RowStart + CellOf[Index]] != Old->Character[RowStart + CellOf[Index]]) {
          if (FirstChanged == Count) {
            FirstChanged = Index;
          }
          LastChanged = Index;
        }
      }
      if (FirstChanged == Count) {
        Column = End;  // Nothing changed: passed over.
        continue;
      }
      if (static_cast<UINTN>(CellOf[FirstChanged]) - Column >= kSkipRunCells) {
        Column = CellOf[FirstChanged];  // The unchanged prefix is passed over.
        continue;
      }
      // The old character under the last change must be repainted whole when the widths differ.
      UINTN LastCell = RowStart + CellOf[LastChanged];
      BOOLEAN NewWide = IsDoubleWidthChar(New->Character[LastCell]);
      BOOLEAN OldWideUnder = IsDoubleWidthChar(Old->Character[LastCell]);
      BOOLEAN OldWideAfter = static_cast<UINTN>(CellOf[LastChanged]) + 1 < gMaxColumns && IsDoubleWidthChar(Old->Character[LastCell + 1]);
      if (LastChanged + 1 < Count && ((OldWideUnder && !NewWide) || (NewWide && OldWideAfter))) {
        LastChanged++;
      }
      UINTN OutputEnd = CellOf[LastChanged + 1];
      if (End - OutputEnd >= kTailRunCells) {
        OutputRun(Out, &Cursor, Attribute, Column, Row, Line, LastChanged + 1, OutputEnd);
        Column = OutputEnd;
      } else {
        OutputRun(Out, &Cursor, Attribute, Column, Row, Line, Count, End);
        Column = End;
      }
    }
  }

  for (UINTN Row = FirstRow; Row <= LastRow; Row++) {
    UINTN RowStart = Row * gMaxColumns;
    CopyMem(&gFlushScreenBuffer->Attribute[RowStart], &New->Attribute[RowStart], gMaxColumns);
    CopyMem(&gFlushScreenBuffer->Character[RowStart], &New->Character[RowStart], gMaxColumns * sizeof(CHAR16));
  }
  gDirtyFirstRow = SCREEN_DIRTY_NONE;
  gDirtyLastRow = SCREEN_DIRTY_NONE;
  FreePool(Line);
}

EFI_STATUS SetConsoleTextMode(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  if (Out == nullptr) {
    return EFI_NOT_READY;
  }
  (VOID) Out->Reset(Out, FALSE);  // The mode is chosen whatever the reset answers.
  INT32 MaxMode = Out->Mode != nullptr ? Out->Mode->MaxMode : 0;
  for (INT32 Mode = 0; Mode < MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(Mode), &Columns, &Rows))) {
      continue;
    }
    if (Columns == gMaxColumns && Rows == gMaxRows) {
      if (!EFI_ERROR(Out->SetMode(Out, static_cast<UINTN>(Mode)))) {
        return EFI_SUCCESS;
      }
      break;
    }
  }
  gMaxRows = SCREEN_FALLBACK_ROWS;
  gMaxColumns = SCREEN_FALLBACK_COLUMNS;
  return Out->SetMode(Out, 0);
}

VOID ResetTextScreenState(VOID) {
  FreePoolAndClear(&gActiveScreenBuffer);
  FreePoolAndClear(&gFlushScreenBuffer);
  gMaxColumns = SCREEN_DEFAULT_COLUMNS;
  gMaxRows = SCREEN_DEFAULT_ROWS;
  gDirtyFirstRow = SCREEN_DIRTY_NONE;
  gDirtyLastRow = SCREEN_DIRTY_NONE;
}

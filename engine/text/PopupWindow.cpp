// The popup window class: a centred framed rectangle with a shadow, a title and an optional
// legend box; the base of the edit box, the message box and the list popup.
#include "engine/text/PopupClasses.h"
#include "engine/text/TextModeState.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// The pristine table from which ResetPopupClassState restores the writable one.
const POPUP_WINDOW_METHODS kPopupWindowMethods = {
    {PopupWindowCreate, PopupWindowDestroy, PopupWindowInitialize, PopupWindowDraw, HandleActionReturnUnsupported,
     ControlForwardSetCallback},
    SetFocusReturnSuccess,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetControlHeightReturnUnsupported,
};

// The number of lines of a text whose lines end at CR, LF or CR LF.
UINTN CountLines(const CHAR16 *Text) {
  if (Text == nullptr || Text[0] == 0) {
    return 0;
  }
  UINTN Lines = 1;
  // CR LF is stepped over as one break, and a break at the very end opens no new line: "A", CR LF,
  // "B", LF counts 2. Empty lines in between do count.
  for (const CHAR16 *At = Text; *At != 0; At++) {
    if (*At == u'\r' && At[1] == u'\n') {
      At++;
    }
    if ((*At == u'\r' || *At == u'\n') && At[1] != 0) {
      Lines++;
    }
  }
  return Lines;
}

}  // namespace

POPUP_WINDOW_METHODS gPopupWindowMethods = kPopupWindowMethods;

EFI_STATUS EFIAPI PopupWindowCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(POPUP_WINDOW_OBJECT), gControlMethods.Base.Create, &gPopupWindowMethods);
}

// The base part is torn down with FALSE so that the object's memory is still there for releasing
// the texts. A derived class can pass FALSE here for the same reason and free the object itself.
EFI_STATUS EFIAPI PopupWindowDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  auto *Popup = static_cast<POPUP_WINDOW_OBJECT *>(Object);
  FreePoolAndClear(&Popup->Title);
  FreePoolAndClear(&Popup->Legend);
  FreePoolAndClear(&Popup->ExtraText1);
  FreePoolAndClear(&Popup->ExtraText2);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PopupWindowInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  static_cast<POPUP_WINDOW_OBJECT *>(Object)->Initialized = 1;
  return EFI_SUCCESS;
}

// Works on a private copy, since an overlong title is shortened in place. Without memory for the
// copy nothing is drawn.
VOID DrawPopupTitle(POPUP_WINDOW_OBJECT *Popup, const CHAR16 *Text, UINTN Row) {
  if (Popup == nullptr || Text == nullptr) {
    return;
  }
  CONTROL_OBJECT *Control = &Popup->Control;
  const CONTROL_INFO *Info = ControlDataOf(Popup);
  UINT8 Opcode = Info->Opcode != nullptr ? Info->Opcode[0] : 0;
  CHAR16 *Copy = nullptr;
  if ((Info->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_ONE_OF || Opcode == EFI_IFR_STRING_OP ||
      Opcode == EFI_IFR_REF_OP) {
    Copy = StripEscapeSequences(Text);
  } else {
    Copy = DuplicateString(Text);
  }
  if (Copy == nullptr) {
    return;
  }
  UINTN Width = Control->Width;
  if (Opcode == EFI_IFR_PASSWORD_OP || Opcode == EFI_IFR_STRING_OP) {
    UINTN Length = StrLen(Copy);
    // Rounds up: 45 characters at width 20 give 64 / 20 = 3 lines. A zero width gives none instead
    // of dividing by zero.
    UINTN Lines = Width != 0 ? (Length + Width - 1) / Width : 0;
    DrawWrappedStringAt(Control->Column + 2, Row, Width > 3 ? Width - 3 : 1, Lines, Copy, 0);
    FreePool(Copy);
    return;
  }
  if (GetStringColumnWidth(Copy) > Width) {
    UINTN Keep = FitStringToWidth(Copy, Width);
    Copy[Keep] = 0;
    // The last three kept characters become dots: with Keep at 20, indices 17 to 19. When fewer
    // than three fit, all of them do.
    for (UINTN Dot = Keep >= 3 ? Keep - 3 : 0; Dot < Keep; Dot++) {
      Copy[Dot] = u'.';
    }
  }
  // Two blanks and the terminator.
  UINTN Size = StrLen(Copy) + 3;
  auto *Line = static_cast<CHAR16 *>(AllocatePool(Size * sizeof(CHAR16)));
  if (Line != nullptr) {
    (VOID) FormatString(Line, Size, u" %s ", Copy);  // Sized to fit.
    // Centring over the full screen width also centres the title on the popup, because
    // PopupWindowDraw centres the popup on the same columns.
    DrawAlignedStringAt(0, gMaxColumns, Row, TEXT_ALIGN_CENTER, Line, 0);
    FreePool(Line);
  }
  FreePool(Copy);
}

EFI_STATUS EFIAPI PopupWindowDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Popup = static_cast<POPUP_WINDOW_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Popup->Control;
  // The reduced width is stored in the object and so outlasts this draw. On 80 columns a width of
  // 90 becomes 70, which puts the popup at column 5.
  if (Control->Width > gMaxColumns) {
    Control->Width = static_cast<UINT16>(gMaxColumns - 10);
  }
  // The position is computed anew on each draw, replacing any row and column set before. With 25
  // rows, a height of 9 gives row 8.
  Control->Row = static_cast<UINT16>((static_cast<UINT16>(gMaxRows) - Control->Height) / 2);
  Control->Column = static_cast<UINT16>((static_cast<UINT16>(gMaxColumns) - Control->Width) / 2);
  if (Control->Height > gMaxRows) {
    Control->Row = 0;  // Taller than the screen: from the top, never from a wrapped row.
  }
  UINT8 Attribute = static_cast<UINT8>(Control->Foreground | Control->Background);
  UINTN Column = Control->Column;
  UINTN Row = Control->Row;
  UINTN Width = Control->Width;
  UINTN Height = Control->Height;

  // The legend layout needs both the flag and a text; otherwise the title sits on the frame's top
  // row.
  if (Popup->LegendFlag == 0 || Popup->Legend == nullptr) {
    DrawFrame(Column, Row, Width, Height, Attribute, Popup->BoxFlag != 0, TRUE);
    if (Popup->Title != nullptr) {
      DrawPopupTitle(Popup, Popup->Title, Row);
    }
  } else {
    // Title and legend boxes extend the popup beyond its own Height. With Row 8, Height 9, a title
    // and two legend lines, Top is 6 and the outer frame covers 14 rows, 6 to 19. The title box
    // takes rows 6 to 8 with its text on row 7, and the legend box takes rows 16 to 19 with its
    // lines on 17 and 18.
    UINTN Lines = CountLines(Popup->Legend);
    UINTN TitleRows = Popup->Title != nullptr ? 2 : 0;
    // Clamped to the top of the screen, as the unsigned subtraction would wrap.
    UINTN Top = Row >= TitleRows ? Row - TitleRows : 0;
    // The legend box holds its L lines between its two borders (L + 2 rows from the popup's last
    // row on), so the outer frame reaches one row below the last legend line.
    FillRectangle(Column, Top, Width, Height + TitleRows + Lines + 1, Attribute);
    if (TitleRows != 0) {
      DrawBox(Column, Top, Width, 3);
    }
    DrawBox(Column, Row + Height - 1, Width, Lines + 2);
    DrawBox(Column, Top, Width, Height + TitleRows + Lines + 1);
    if (Popup->Title != nullptr && Row >= 1) {
      DrawPopupTitle(Popup, Popup->Title, Row - 1);
    }
    // The legend's lines, each cut with "..." when wider than the box holds.
    CHAR16 *Legend = DuplicateString(Popup->Legend);
    // A copy is needed because the loop writes terminators into the text. If it cannot be made,
    // the boxes stay without legend text.
    if (Legend != nullptr) {
      CHAR16 *Line = Legend;
      for (UINTN Index = 0; Index < Lines && *Line != 0; Index++) {
        CHAR16 *End = Line;
        while (*End != 0 && *End != u'\r' && *End != u'\n') {
          End++;
        }
        // Next has to be found before the terminator overwrites the line break it depends on. An
        // empty line leaves End at Line and still uses up one row.
        CHAR16 *Next = End;
        if (*Next == u'\r' && Next[1] == u'\n') {
          Next += 2;
        } else if (*Next != 0) {
          Next++;
        }
        *End = 0;
        // At width 20 the box holds 18 columns, so a wider line is cut to 15 and three dots
        // follow. The check for more than 5 keeps Width - 5 from wrapping.
        if (Width > 5 && GetStringColumnWidth(Line) > Width - 2) {
          UINTN Keep = FitStringToWidth(Line, Width - 5);
          Line[Keep] = 0;
          // The dots go in only if they fit within the line's old characters. Line[Keep + 3] is
          // then at most End, so the next line is not overwritten.
          if (Keep + 3 <= static_cast<UINTN>(End - Line)) {
            Line[Keep] = u'.';
            Line[Keep + 1] = u'.';
            Line[Keep + 2] = u'.';
            Line[Keep + 3] = 0;
          }
        }
        DrawStringAt(Column + 1, Row + Height + Index, Line, 0);
        Line = Next;
      }
      FreePool(Legend);
    }
  }
  // The base draw comes last, and its status is the result of the whole draw.
  return gControlMethods.Base.Draw(Object);
}

// Puts this class's method table back to its initial entries and has the three derived popup
// classes reset theirs.
VOID ResetPopupClassState(VOID) {
  gPopupWindowMethods = kPopupWindowMethods;
  ResetEditBoxMethods();
  ResetMessageBoxMethods();
  ResetListPopupMethods();
}

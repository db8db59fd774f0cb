// The message box class: a popup with a title, a wrapped message drawn by an embedded label, and
// a row of buttons or a progress bar.
#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextModeState.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// Post status values the box looks at: the graphical setup running, and the state after it.
constexpr UINT32 kPostStatusGuiSetup = 5;
constexpr UINT32 kPostStatusAfterGuiSetup = 7;
// Button texts are cut to this many columns.
constexpr UINTN kButtonColumns = 10;
// Replaces the whole box attribute, background included. MessageBoxColors returns no such value,
// so the selected button stands out in each box type.
constexpr UINT8 kSelectedButton = 0x0F;
// The size of a subtitle opcode: 2 bytes of header, 2 of prompt id, 2 of help id and 1 of flags.
constexpr UINTN kSubtitleLength = 7;

const MESSAGE_BOX_METHODS kMessageBoxMethods = {
    {{MessageBoxCreate, MessageBoxDestroy, MessageBoxInitialize, MessageBoxDraw, MessageBoxHandleAction,
      ControlForwardSetCallback},
     SetFocusFlag,
     ControlForwardSetPosition,
     ControlForwardSetDimensions,
     ControlForwardSetAttributes,
     GetControlHeightReturnUnsupported},
    MessageBoxSetButtons,
};

// Style holds two values: the button set in the low four bits and the alignment of the message in
// the high four, which MessageBoxDraw reads. A style of 0x12 means set 2 with alignment 1.
UINT8 ButtonSet(const MESSAGE_BOX_OBJECT *Box) { return Box->Style & 0x0F; }
UINT8 BoxAttribute(const MESSAGE_BOX_OBJECT *Box) {
  return static_cast<UINT8>(Box->Popup.Control.Foreground | Box->Popup.Control.Background);
}

// The columns of the widest line of a text whose lines end at CR, LF or CR LF.
UINTN WidestLine(const CHAR16 *Text) {
  // Works on a copy because each line end is overwritten with a zero for measuring. If the copy
  // fails the result is 0, and the caller sizes the box from its other texts.
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == nullptr) {
    return 0;
  }
  UINTN Widest = 0;
  CHAR16 *Line = Copy;
  for (;;) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\r' && *End != u'\n') {
      End++;
    }
    // Last and Next are taken before the line end is overwritten, since both depend on the
    // character there. CR LF is passed over as one end: "Yes\r\nCancel" measures 3 and 6, and the
    // result is 6.
    BOOLEAN Last = *End == 0;
    CHAR16 *Next = End;
    if (!Last) {
      Next = (*End == u'\r' && End[1] == u'\n') ? End + 2 : End + 1;
    }
    *End = 0;
    UINTN Columns = GetStringColumnWidth(Line);
    Widest = Columns > Widest ? Columns : Widest;
    if (Last) {
      break;
    }
    Line = Next;
  }
  FreePool(Copy);
  return Widest;
}

// Draws " text " centred on the screen row, cut to Width - 5 columns plus "..." when the text is
// wider than Width - 2.
VOID DrawCentredLine(const CHAR16 *Text, UINTN Width, UINTN Row) {
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == nullptr) {
    return;
  }
  UINTN Length = StrLen(Copy);
  // Room for the longer format: a leading space, four characters of "... " and the terminator.
  UINTN Size = Length + 6;
  auto *Line = static_cast<CHAR16 *>(AllocatePool(Size * sizeof(CHAR16)));
  if (Line != nullptr) {
    // The test for more than 5 keeps both subtractions from wrapping. At Width 40 a text of 39
    // columns is cut to 35, and with the space and the dots it fills exactly 40.
    if (Width > 5 && GetStringColumnWidth(Copy) > Width - 2) {
      Copy[FitStringToWidth(Copy, Width - 5)] = 0;
      (VOID) FormatString(Line, Size, u" %s... ", Copy);  // Sized to fit.
    } else {
      (VOID) FormatString(Line, Size, u" %s ", Copy);
    }
    DrawAlignedStringAt(0, gMaxColumns, Row, TEXT_ALIGN_CENTER, Line, 0);
    FreePool(Line);
  }
  FreePool(Copy);
}

// Draws a button text cut to Columns columns.
VOID DrawButton(EFI_STRING_ID StringId, UINTN Column, UINTN Row, UINTN Columns, UINT8 Attribute) {
  CHAR16 *Text = GetHiiString(ENGINE_HII_HANDLE, StringId, nullptr);
  if (Text == nullptr) {
    return;
  }
  // GetHiiString gives a string that is freed below, so it can be cut in place.
  Text[FitStringToWidth(Text, Columns)] = 0;
  DrawStringAt(Column, Row, Text, Attribute);
  FreePool(Text);
}

// Draws the bar on the row above the bottom border and the percentage one row higher, over the
// separator line that DrawMessageBoxButtons has already drawn there.
VOID DrawProgressBar(MESSAGE_BOX_OBJECT *Box) {
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  UINTN Width = Control->Width;
  UINTN Row = Control->Row + Control->Height - 2;
  UINTN Cells = Width > 2 ? Width - 2 : 0;
  // Looks for a cell count that divides 100, 99 or 98, so that a whole number of percent makes one
  // cell. Width 40 starts at 38 and goes down to 33, because 99 / 33 is 3. The search ends at 1 at
  // the latest.
  while (Cells > 1 && 100 % Cells != 0 && 99 % Cells != 0 && 98 % Cells != 0) {
    Cells--;
  }
  UINTN Step = Cells != 0 ? 100 / Cells : 100;
  UINT64 Percent = Box->Percent > 100 ? 100 : Box->Percent;
  UINT8 Attribute = static_cast<UINT8>(Control->Background | 0x03);
  UINTN Drawn = 0;
  // A cell is drawn at the start of each step, so 1 percent already shows one. With Step 3, 50
  // percent draws 17 cells, for K = 0, 3 and on to 48.
  for (UINT64 K = 0; K < Percent && Drawn < Width - 2; K++) {
    if (K % Step == 0) {
      DrawStringAt(Control->Column + 1 + Drawn, Row, u"\x2588", Attribute);
      Drawn++;
    }
  }
  // The steps need not fill the bar. At Width 40 and Step 3 the loop gives 34 of 38 cells, and the
  // last 4 are added only at 100 percent.
  if (Percent == 100) {
    for (; Drawn < Width - 2; Drawn++) {
      DrawStringAt(Control->Column + 1 + Drawn, Row, u"\x2588", Attribute);
    }
  }
  CHAR16 Digits[8];
  (VOID) FormatString(Digits, 8, u"%d%%", static_cast<int>(Percent));  // Always fits.
  DrawAlignedStringAt(Control->Column, Control->Column + Width, Control->Row + Control->Height - 3, TEXT_ALIGN_CENTER,
                      Digits, 0);
  if (Box->BottomText != nullptr) {
    DrawAlignedStringAt(Control->Column, Control->Column + Width, Control->Row + Control->Height - 1,
                        TEXT_ALIGN_CENTER, Box->BottomText, 0);
  }
}

// Draws the separator and the row below it. Style 0 means a box without buttons, and nothing is
// drawn.
VOID DrawMessageBoxButtons(MESSAGE_BOX_OBJECT *Box) {
  if (Box->Style == 0) {
    return;
  }
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  UINTN Column = Control->Column;
  UINTN Width = Control->Width;
  UINTN Row = Control->Row + Control->Height - 2;
  UINT8 Attribute = BoxAttribute(Box);
  CHAR16 *Separator = static_cast<CHAR16 *>(AllocatePool((Width + 1) * sizeof(CHAR16)));
  // If the allocation fails only the line is left out; the buttons are still drawn.
  if (Separator != nullptr && Width >= 2) {
    Separator[0] = 0x251C;
    for (UINTN Index = 1; Index + 1 < Width; Index++) {
      Separator[Index] = 0x2500;
    }
    Separator[Width - 1] = 0x2524;
    Separator[Width] = 0;
    DrawStringAt(Column, Control->Row + Control->Height - 3, Separator, 0);
  }
  FreePoolAndClear(&Separator);
  // In the two-button sets Selection 0 is the left button and 1 the right, the same numbers
  // MessageBoxHandleAction reports.
  UINT8 First = Box->Selection == 0 ? kSelectedButton : Attribute;
  UINT8 Second = Box->Selection == 1 ? kSelectedButton : Attribute;
  switch (ButtonSet(Box)) {
    case MESSAGE_BOX_OK_CANCEL:
      // Buttons start two columns left of the thirds: in a box 30 wide, at columns 8 and 18 from
      // its left edge.
      DrawButton(STRING_ID_BUTTON_OK, Column + Width / 3 - 2, Row, kButtonColumns, First);
      DrawButton(STRING_ID_BUTTON_CANCEL, Column + 2 * (Width / 3) - 2, Row, kButtonColumns, Second);
      break;
    case MESSAGE_BOX_YES_NO:
      DrawButton(STRING_ID_BUTTON_YES, Column + Width / 3 - 2, Row, kButtonColumns, First);
      DrawButton(STRING_ID_BUTTON_NO, Column + 2 * (Width / 3) - 2, Row, kButtonColumns, Second);
      break;
    case MESSAGE_BOX_CUSTOM:
      if (Box->ButtonCount != 0 && Box->ButtonIds != nullptr) {
        // Each button is centred in an equal slot. With Width 40 and 3 buttons a slot is 13 wide,
        // so a text of 4 columns in the second slot starts at 13 + 4 = 17. The count was tested
        // above, which rules out a division by zero.
        UINTN Slot = Width / Box->ButtonCount;
        for (UINTN Index = 0; Index < Box->ButtonCount; Index++) {
          CHAR16 *Text = GetHiiString(ENGINE_HII_HANDLE, Box->ButtonIds[Index], nullptr);
          if (Text == nullptr) {
            // A text that cannot be read leaves its slot empty; the other buttons keep their
            // places and numbers.
            continue;
          }
          Text[FitStringToWidth(Text, Slot < kButtonColumns ? Slot : kButtonColumns)] = 0;
          UINTN Columns = GetStringColumnWidth(Text);
          UINTN Start = Column + Slot * Index + (Slot > Columns ? (Slot - Columns) / 2 : 0);
          DrawStringAt(Start, Row, Text, Box->Selection == Index ? kSelectedButton : Attribute);
          FreePool(Text);
        }
      }
      break;
    case MESSAGE_BOX_PROGRESS:
      DrawProgressBar(Box);
      break;
    default:
      // The single OK button is always drawn as selected, whatever Selection holds.
      DrawButton(STRING_ID_BUTTON_OK, Column + Width / 2, Row, kButtonColumns, kSelectedButton);
      break;
  }
  MarkScreenRowsDirty(Control->Row + Control->Height - 3, Control->Row + Control->Height);
}

}  // namespace

MESSAGE_BOX_METHODS gMessageBoxMethods = kMessageBoxMethods;

VOID ResetMessageBoxMethods(VOID) { gMessageBoxMethods = kMessageBoxMethods; }

// The high four bits are the background and the low four the foreground; MessageBoxInitialize
// splits them. Type 1 gives foreground 0x01 on background 0x70, and types not listed get 0x1F.
UINT8 MessageBoxColors(UINT8 BoxType) {
  switch (BoxType) {
    case 1:
      return 0x71;
    case 3:
      return 0x2F;
    case 4:
    case 5:
      return 0x4F;
    case 6:
    case 7:
      return 0x7F;
    default:
      return 0x1F;
  }
}

EFI_STATUS EFIAPI MessageBoxCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Allocated = FALSE;
  // A null *Object asks for new memory; otherwise the box is built in the memory the caller
  // passes. Allocated remembers which, so that a failure frees only memory taken here.
  if (*Object == nullptr) {
    *Object = AllocateZeroPool(sizeof(MESSAGE_BOX_OBJECT));
    if (*Object == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Allocated = TRUE;
  }
  EFI_STATUS Status = gPopupWindowMethods.Base.Create(Object);
  if (!EFI_ERROR(Status)) {
    auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(*Object);
    VOID *Label = nullptr;
    Status = gLabelMethods.Control.Base.Create(&Label);
    Box->Label = static_cast<LABEL_OBJECT *>(Label);
  }
  if (EFI_ERROR(Status)) {
    if (Allocated) {
      FreePoolAndClear(Object);
    }
    return Status;
  }
  // Set after the base Create has run, so that the box's own table is the one left in the object.
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gMessageBoxMethods;
  return EFI_SUCCESS;
}

// Releases the label, its opcode and the screen copy. The bottom text and the button ids go only
// with the object itself, so they are still there after a Destroy with FALSE.
EFI_STATUS EFIAPI MessageBoxDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  (VOID) gPopupWindowMethods.Base.Destroy(Object, FALSE);  // Always success; it frees the title.
  FreePoolAndClear(&Box->LabelOpcode);
  // The box created this label and owns it, so the label is told to free its own memory too.
  if (Box->Label != nullptr) {
    (VOID) ControlMethodsOf(Box->Label)->Base.Destroy(Box->Label, TRUE);
    Box->Label = nullptr;
  }
  if (Box->SavedScreen != nullptr) {
    // The screen is put back while the graphical setup runs; otherwise the copy is only freed.
    if (gPostStatus == kPostStatusGuiSetup) {
      RestoreScreenBuffer(Box->SavedScreen);
    } else {
      FreePool(Box->SavedScreen);
    }
    Box->SavedScreen = nullptr;
  }
  if (FreeObject) {
    FreePoolAndClear(&Box->BottomText);
    FreePoolAndClear(&Box->ButtonIds);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

// Sizes the box from its texts and sets up the label. BoxType, Style and BottomText are read here,
// so they must be set before the call if they are to count.
EFI_STATUS EFIAPI MessageBoxInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  // In this class the Opcode pointer of the record leads to a MESSAGE_BOX_TEXT, not to form opcode
  // bytes.
  const auto *Text = reinterpret_cast<const MESSAGE_BOX_TEXT *>(ControlDataOf(Object)->Opcode);
  UINT8 Colors = MessageBoxColors(Box->BoxType);
  Control->Foreground = Colors & 0x0F;
  Control->Background = Colors & 0xF0;
  // A context set before this call is lost, so it has to be given afterwards.
  Control->Base.CallbackContext = nullptr;
  Box->Popup.BoxFlag = 1;

  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Text->HiiHandle));
  FreePoolAndClear(&Box->Popup.Title);
  if (Text->TitleStringId != 0) {
    Box->Popup.Title = GetHiiString(Handle, Text->TitleStringId, nullptr);
    if (Box->Popup.Title == nullptr) {
      // A title id that cannot be read gives a blank title instead of none. Only an id of 0 leaves
      // Title null.
      Box->Popup.Title = DuplicateString(u" ");
      if (Box->Popup.Title == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  // Read only to measure the width; the label gets the string id and loads the text itself.
  CHAR16 *Message = GetHiiString(Handle, Text->TextStringId, nullptr);
  UINTN Widest = Message != nullptr ? WidestLine(Message) : 0;
  FreePoolAndClear(&Message);
  UINTN TitleColumns = GetStringColumnWidth(Box->Popup.Title);
  // A message 30 columns wide under a title of 12 gives a box of 34 and a label of 32. In a box
  // without buttons, a bottom text of 40 columns raises this to 48.
  UINTN Width = (Widest > TitleColumns ? Widest : TitleColumns) + 4;
  if (Box->Style == 0 && Box->BottomText != nullptr) {
    UINTN Bottom = GetStringColumnWidth(Box->BottomText) + 8;
    Width = Width > Bottom ? Width : Bottom;
  }
  Width = Width > MESSAGE_BOX_MAX_WIDTH ? MESSAGE_BOX_MAX_WIDTH : Width;

  // A copy already held is kept, so calling Initialize again does not replace the screen saved
  // first.
  if (gPostStatus == kPostStatusGuiSetup && Box->SavedScreen == nullptr) {
    Box->SavedScreen = SaveScreenBuffer();
  } else if (gPostStatus == kPostStatusAfterGuiSetup) {
    ClearGraphicsScreen();
    ClearTextScreen();
  }

  // The label: a made-up SUBTITLE opcode whose prompt is the message.
  FreePoolAndClear(&Box->LabelOpcode);
  // The zeroed memory supplies the help id and the flags. The label's record points to this
  // buffer, so the box holds it until MessageBoxDestroy or the next Initialize.
  Box->LabelOpcode = static_cast<UINT8 *>(AllocateZeroPool(kSubtitleLength));
  if (Box->LabelOpcode == nullptr || Box->Label == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Box->LabelOpcode[0] = EFI_IFR_SUBTITLE_OP;
  Box->LabelOpcode[1] = kSubtitleLength;
  // The prompt id is stored low byte first: 0x1234 becomes 0x34, 0x12.
  Box->LabelOpcode[2] = static_cast<UINT8>(Text->TextStringId);
  Box->LabelOpcode[3] = static_cast<UINT8>(Text->TextStringId >> 8);
  CONTROL_INFO LabelInfo = {};
  LabelInfo.HiiHandle = Text->HiiHandle;
  LabelInfo.ControlFlags = CONTROL_FLAG_USABLE;
  LabelInfo.ControlType = CONTROL_TYPE_LABEL;
  LabelInfo.Opcode = Box->LabelOpcode;
  CONTROL_METHODS *LabelMethods = ControlMethodsOf(Box->Label);
  Status = LabelMethods->Base.Initialize(Box->Label, &LabelInfo);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Set directly before the height is asked for, because the number of wrapped lines depends on
  // the width. SetDimensions comes later, since it needs the height as well.
  Box->Label->Control.Width = static_cast<UINT16>(Width - 2);
  UINT16 LabelHeight = 0;
  (VOID) LabelMethods->GetControlHeight(Box->Label, nullptr, &LabelHeight);  // A missing text is 0 lines.
  // Three lines of message give Height 7 and a label height of 4. MessageBoxDraw puts the label
  // two rows below the top of the box.
  UINTN Height = static_cast<UINTN>(LabelHeight) + 4;
  (VOID) LabelMethods->SetAttributes(Box->Label, Control->Foreground, Control->Background);  // Cannot fail.
  Status = LabelMethods->SetDimensions(Box->Label, static_cast<UINT16>(Width - 2), static_cast<UINT16>(Height - 3));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  (VOID) gLabelMethods.SetAlignment(Box->Label, TEXT_ALIGN_CENTER);  // A valid alignment.
  return ControlMethodsOf(Object)->SetDimensions(Object, static_cast<UINT16>(Width), static_cast<UINT16>(Height));
}

// Call this after MessageBoxInitialize, which computes the height anew and would drop the two rows
// added here for separator and buttons. The height grows with each call that names a button set,
// so one call per Initialize is enough.
EFI_STATUS EFIAPI MessageBoxSetButtons(VOID *Object, UINT8 Style) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  Box->Style = Style;
  if ((Style & 0x0F) != 0) {
    Box->Popup.Control.Height = static_cast<UINT16>(Box->Popup.Control.Height + 2);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxDraw(VOID *Object) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  DrawMessageBoxButtons(Box);
  if (Box->Label != nullptr) {
    // The label is placed again at each draw, because moving the box changes only the box's own
    // position.
    CONTROL_METHODS *LabelMethods = ControlMethodsOf(Box->Label);
    (VOID) LabelMethods->SetPosition(Box->Label, static_cast<UINT16>(Control->Column + 1),
                                     static_cast<UINT16>(Control->Row + 2));
    // The high bits of Style replace the centring set in MessageBoxInitialize.
    UINT8 Alignment = Box->Style >> 4;
    if (EFI_ERROR(gLabelMethods.SetAlignment(Box->Label, Alignment))) {
      (VOID) gLabelMethods.SetAlignment(Box->Label, TEXT_ALIGN_CENTER);  // An unknown alignment centres.
    }
    (VOID) LabelMethods->Base.Draw(Box->Label);  // A message that cannot be read leaves the box empty.
  }
  // Only a box without buttons gets its bottom text here; DrawProgressBar draws it for a progress
  // box.
  if (Box->Style == 0 && Box->BottomText != nullptr) {
    DrawCentredLine(Box->BottomText, Control->Width, Control->Row + Control->Height - 1);
  }
  MarkScreenRowsDirty(Control->Row, Control->Row + (Control->Height != 0 ? Control->Height - 1 : 0));
  FlushScreenBuffer();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || Action->Kind != ACTION_KIND_KEY) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<MESSAGE_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  // The result is written to the record registered with the callback. Without a record neither
  // Enter nor Esc makes the call.
  auto *Record = static_cast<MESSAGE_BOX_RESULT *>(Control->Base.CallbackRecord);
  OBJECT_CALLBACK Callback = Control->Base.Callback;
  UINT8 Set = ButtonSet(Box);
  switch (ActionToKeyAction(Action)) {
    case KEY_ACTION_LEFT:
      // Custom buttons stop at either end instead of wrapping: with three buttons, Right goes from
      // 0 to 1 to 2 and stays there. The single OK button does not move at all.
      if (Set == MESSAGE_BOX_CUSTOM) {
        if (Box->Selection > 0) {
          Box->Selection--;
        }
      } else if (Set != MESSAGE_BOX_OK && Box->Selection == 1) {
        Box->Selection = 0;
      }
      (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // A redraw only.
      break;
    case KEY_ACTION_RIGHT:
      if (Set == MESSAGE_BOX_CUSTOM) {
        if (Box->ButtonCount != 0 && Box->Selection + 1 < Box->ButtonCount) {
          Box->Selection++;
        }
      } else if (Set != MESSAGE_BOX_OK && Box->Selection == 0) {
        Box->Selection = 1;
      }
      (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // A redraw only.
      break;
    case KEY_ACTION_ENTER:
      // A box of style 0 has nothing to confirm, so Enter does nothing there; Esc still reports.
      if (Box->Style != 0 && Callback != nullptr && Record != nullptr) {
        Record->Selection = Box->Selection;
        Callback(Control->Base.CallbackContext, Object, Record);
      }
      break;
    case KEY_ACTION_ESC:
      // Esc reports 1 in every button set, the same value as the second button, which is Cancel or
      // No in the two-button sets.
      Box->Selection = 1;
      if (Callback != nullptr && Record != nullptr) {
        Record->Selection = 1;
        Callback(Control->Base.CallbackContext, Object, Record);
      }
      (VOID) ClearAction(Action);  // Nobody else handles this Esc.
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

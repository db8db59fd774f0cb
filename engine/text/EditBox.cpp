// The edit box class: a popup with a text-entry area for the password prompts, the post
// manager's text-entry box and the string control. Masked texts and their saved copies are wiped
// before their buffers are freed.
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// Keeps an editable text in a popup and reports through a callback whether it was accepted or
// cancelled. A box is created, given its mask setting and text, and then initialized, which sizes
// the buffers and the frame and saves the screen beneath; destroying it puts that screen back.
// RunEditBoxLoop repeats drawing, placing the cursor and handling an action until the callback
// sets gTextEntryResult. The first change of an edit copies the text to SavedText, from which Esc
// restores it. Drawing leaves the cursor position in these two variables.
UINTN gEditCursorColumn = 0;
UINTN gEditCursorRow = 0;

namespace {

constexpr CHAR16 kMaskCharacter = u'*';

// The physical lock keys, whose records carry no character: ignored without complaint.
BOOLEAN IsLockKey(UINT32 EfiKey) {
  return EfiKey == EFI_KEY_CAPS_LOCK || EfiKey == EFI_KEY_SCROLL_LOCK || EfiKey == EFI_KEY_NUM_LOCK;
}

const EDIT_BOX_METHODS kEditBoxMethods = {
    {{EditBoxCreate, EditBoxDestroy, EditBoxInitialize, EditBoxDraw, EditBoxHandleAction, ControlForwardSetCallback},
     SetFocusFlag,
     EditBoxSetPosition,
     EditBoxSetDimensions,
     ControlForwardSetAttributes,
     GetControlHeightReturnUnsupported},
    EditBoxSetMasked,
    EditBoxSetText,
};

// Frees a text buffer of the box; a masked box's buffer is wiped first.
VOID FreeBoxText(EDIT_BOX_OBJECT *Box, CHAR16 **Text) {
  // The flag as it stands at this moment decides, not as it was when the text was put in.
  if (Box->Masked) {
    WipeAndFreeString(Text);
  } else {
    FreePoolAndClear(Text);
  }
}

// A text buffer of Maximum + 1 characters holding at most Maximum characters of Text.
CHAR16 *NewTextBuffer(UINT16 Maximum, const CHAR16 *Text) {
  // The zeroed block supplies the terminator. For a maximum of 8 it holds 9 characters; a text of
  // 12 is cut to 8 and the ninth stays zero. A maximum of 0 still gives a valid empty string.
  auto *Buffer = static_cast<CHAR16 *>(AllocateZeroPool((static_cast<UINTN>(Maximum) + 1) * sizeof(CHAR16)));
  if (Buffer != nullptr && Text != nullptr) {
    UINTN Length = StrLen(Text);
    Length = Length > Maximum ? Maximum : Length;
    CopyMem(Buffer, Text, Length * sizeof(CHAR16));
  }
  return Buffer;
}

VOID Redraw(VOID *Object) {
  (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // A box that cannot draw keeps its state.
}

// Copies at most Maximum characters of Source into a buffer of Maximum + 1 characters and zeroes
// the rest of it, so that nothing of a longer earlier text stays behind the terminator (a wipe
// up to the terminator then reaches every character the buffer ever held).
VOID CopyBoxText(CHAR16 *Buffer, UINT16 Maximum, const CHAR16 *Source) {
  UINTN Length = StrLen(Source);
  Length = Length > Maximum ? Maximum : Length;
  CopyMem(Buffer, Source, Length * sizeof(CHAR16));
  // With a maximum of 8 and the text "abc", three characters are copied and the remaining six are
  // zeroed.
  SetMem(&Buffer[Length], (static_cast<UINTN>(Maximum) + 1 - Length) * sizeof(CHAR16), 0);
}

// Takes the saved copy before the first change.
VOID BeginChange(EDIT_BOX_OBJECT *Box) {
  // Editing guards the copy: later changes of the same edit must not overwrite it, or Esc would
  // bring back a half-edited text. Enter and Esc clear the flag, so the next change takes a fresh
  // copy.
  if (!Box->Popup.Control.Editing && Box->SavedText != nullptr && Box->Text != nullptr) {
    CopyBoxText(Box->SavedText, Box->Maximum, Box->Text);
    Box->Popup.Control.Editing = 1;
  }
}

// Fills the box's callback record with the text.
VOID FillRecord(EDIT_BOX_OBJECT *Box, CONTROL_CALLBACK_RECORD *Record) {
  const CONTROL_INFO *Info = ControlDataOf(Box);
  Record->Target = Info->VariableIndex;
  Record->Offset = TextOpcodeVarOffset(Info->Opcode);
  // The size covers the whole field in bytes, not the current text and not its terminator: a
  // maximum of 8 gives 16. Data is the box's own buffer and not a copy, so a callback has to use
  // it before the box changes or is freed.
  Record->Size = static_cast<UINT32>(TextOpcodeMaximum(Info->Opcode)) * sizeof(CHAR16);
  Record->Data = Box->Text;
}

}  // namespace

// EditBoxCreate passes the address of this writable table, while the constant one above keeps the
// defaults for ResetEditBoxMethods.
EDIT_BOX_METHODS gEditBoxMethods = kEditBoxMethods;

VOID ResetEditBoxMethods(VOID) {
  gEditBoxMethods = kEditBoxMethods;
  gEditCursorColumn = 0;
  gEditCursorRow = 0;
}

EFI_STATUS EFIAPI EditBoxCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(EDIT_BOX_OBJECT), gPopupWindowMethods.Base.Create, &gEditBoxMethods);
}

// With FreeObject FALSE the popup part is torn down and the screen restored, but the object and
// its texts stay, so the entered text can still be read. A null object counts as success.
EFI_STATUS EFIAPI EditBoxDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  (VOID) gPopupWindowMethods.Base.Destroy(Object, FALSE);  // Always success; it frees the title.
  if (Box->SavedScreen != nullptr) {
    RestoreScreenBuffer(Box->SavedScreen);
    // Cleared so that a second call does not restore the same screen again.
    Box->SavedScreen = nullptr;
  }
  if (FreeObject) {
    FreeBoxText(Box, &Box->Text);
    FreeBoxText(Box, &Box->SavedText);
    FreePoolAndClear(&Box->BlankLine);
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditBoxSetMasked(VOID *Object, BOOLEAN Masked) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  Box->Masked = Masked ? 1 : 0;
  if (Masked) {
    // The character is set when masking is turned on and left in place when it is turned off,
    // since drawing uses it just for masked boxes.
    Box->MaskCharacter = kMaskCharacter;
  }
  return EFI_SUCCESS;
}

// Works before and after EditBoxInitialize. A null text empties the box.
EFI_STATUS EFIAPI EditBoxSetText(VOID *Object, const CHAR16 *Text) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  const CHAR16 *Source = Text != nullptr ? Text : u"";
  UINTN Length = StrLen(Source);
  if (Box->Popup.Initialized && Box->Maximum != 0) {
    // The buffer holds Maximum characters: a longer text is cut.
    if (Box->Text == nullptr) {
      Box->Text = NewTextBuffer(Box->Maximum, nullptr);
      if (Box->Text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    CopyBoxText(Box->Text, Box->Maximum, Source);
    return EFI_SUCCESS;
  }
  // Before Initialize the maximum is not known: the buffer is the text's own size.
  CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool((Length + 1) * sizeof(CHAR16), Source));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The old text is released after the copy exists, so running out of memory leaves the box
  // unchanged, and the given text may even be the box's own buffer.
  FreeBoxText(Box, &Box->Text);
  Box->Text = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditBoxInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  const CONTROL_INFO *Info = ControlDataOf(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  Control->Foreground = Colors[13];
  Control->Background = Colors[14];
  Control->Base.CallbackContext = nullptr;
  Box->Popup.BoxFlag = 1;

  FreePoolAndClear(&Box->Popup.Title);
  Box->Popup.Title = GetHiiString(TextControlHiiHandle(Info), TextOpcodePromptId(Info->Opcode), nullptr);
  UINT16 Maximum = TextOpcodeMaximum(Info->Opcode);
  UINTN TitleColumns = GetStringColumnWidth(Box->Popup.Title);
  // The wider of title and text maximum, plus four columns. A title of 20 columns and a maximum of
  // 8 give 24.
  UINTN Width = (TitleColumns > Maximum ? TitleColumns : Maximum) + 4;
  UINTN Height = Control->Height;
  UINTN Room = gMaxColumns > 10 ? gMaxColumns - 10 : 1;
  // A box too wide for the screen grows in height instead. On 80 columns Room is 70; a maximum of
  // 90 wants 94 columns, so one row is added and the width becomes 70.
  if (Width > Room) {
    Height += (Width + Room - 1) / Room - 1;
    Width = Room;
  }

  Box->Maximum = Maximum;
  // Text given before this point is in a buffer of its own size, so it moves to one that holds the
  // maximum. The old buffer is the source of the copy and is released afterwards.
  CHAR16 *Text = NewTextBuffer(Maximum, Box->Text);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreeBoxText(Box, &Box->Text);
  Box->Text = Text;

  // The screen is saved once. Initializing again while the box is shown would otherwise save a
  // picture that already contains it.
  if (Box->SavedScreen == nullptr) {
    Box->SavedScreen = SaveScreenBuffer();
  }
  FreeBoxText(Box, &Box->SavedText);
  Box->SavedText = NewTextBuffer(Maximum, nullptr);
  if (Box->SavedText == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Room for the entry rows comes on top: a maximum of 90 at width 70 adds 1 + 3 = 4 rows.
  Height += Maximum / Width + 3;
  return ControlMethodsOf(Object)->SetDimensions(Object, static_cast<UINT16>(Width), static_cast<UINT16>(Height));
}

EFI_STATUS EFIAPI EditBoxSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return gPopupWindowMethods.SetPosition(Object, Column, Row);
}

EFI_STATUS EFIAPI EditBoxSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  EFI_STATUS Status = gPopupWindowMethods.SetDimensions(Object, Width, Height);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  FreePoolAndClear(&Box->BlankLine);
  // The blank line spans the inside of the frame: a width of 30 gives 28 spaces, and a width of 2
  // or less gives an empty string.
  UINTN Blanks = Width > 2 ? Width - 2 : 0;
  Box->BlankLine = static_cast<CHAR16 *>(AllocatePool((Blanks + 1) * sizeof(CHAR16)));
  if (Box->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Blanks; Index++) {
    Box->BlankLine[Index] = u' ';
  }
  Box->BlankLine[Blanks] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditBoxDraw(VOID *Object) {
  EFI_STATUS Status = gPopupWindowMethods.Base.Draw(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  UINTN Width = Control->Width != 0 ? Control->Width : 1;
  UINTN Column = Control->Column;
  UINTN Row = Control->Row;
  UINTN Height = Control->Height;
  // The entry rows run down to the last row inside the frame (height - 2): a box of the usual
  // three rows has one.
  UINTN Used = Box->Maximum / Width + 2;
  // With height 8, width 70 and a maximum of 90, Used is 3, so the entry rows are 5 and 6 below
  // the top. A box no taller than Used starts at the row below its top edge.
  UINTN FirstRow = Row + (Height > Used ? Height - Used : 1);
  UINTN LastRow = Row + (Height >= 2 ? Height - 2 : 0);
  // Blanking comes before the text, so characters removed since the last draw do not stay on the
  // screen.
  if (Box->BlankLine != nullptr) {
    for (UINTN Y = FirstRow; Y <= LastRow; Y++) {
      DrawStringAt(Column + 1, Y, Box->BlankLine, 0);
    }
  }

  const CHAR16 *Text = Box->Text != nullptr ? Box->Text : u"";
  CHAR16 *Lines = nullptr;
  UINTN LineCount = 0;
  if (Box->Masked) {
    // A masked text is one line and is not wrapped. The copy briefly holds the real characters,
    // and the loop below overwrites them one by one before anything is drawn, so the copy needs no
    // wipe when it is freed.
    Lines = DuplicateString(Text);
    LineCount = Lines != nullptr && Lines[0] != 0 ? 1 : 0;
    if (Lines != nullptr) {
      for (CHAR16 *At = Lines; *At != 0; At++) {
        *At = Box->MaskCharacter;
      }
    }
  } else {
    Lines = WrapStringToWidth(Text, Width > 2 ? Width - 2 : 2, &LineCount);
  }
  if (Lines == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Drawn = 0;
  UINTN LastLength = 0;
  CHAR16 *Line = Lines;
  UINTN Y = FirstRow;
  while (Y <= LastRow && *Line != 0) {
    CHAR16 *End = Line;
    while (*End != 0 && *End != u'\r' && *End != u'\n') {
      End++;
    }
    // The next line's start is worked out before the terminator replaces the break character. A
    // carriage return followed by a line feed counts as one break, while either alone is a break
    // too.
    CHAR16 *Next = End;
    if (*Next == u'\r' && Next[1] == u'\n') {
      Next += 2;
    } else if (*Next != 0) {
      Next++;
    }
    *End = 0;
    DrawStringAt(Column + 1, Y, Line, 0);
    LastLength = static_cast<UINTN>(End - Line);
    Drawn++;
    Y++;
    Line = Next;
  }
  FreePool(Lines);
  UINTN CursorRow = Drawn != 0 ? FirstRow + Drawn - 1 : FirstRow;
  // Text starts one column inside the frame, so this is the column of the last character: at
  // column 10, "abc" fills 11 to 13 and the cursor column is 13.
  gEditCursorColumn = Column + LastLength;
  gEditCursorRow = CursorRow;
  if (Drawn == 0 || LastLength == 0 || LastLength > Width - 2) {
    gEditCursorColumn = Column + 1;
    gEditCursorRow = Drawn == 0 ? FirstRow : CursorRow + 1;
  }
  Box->ShownLines = static_cast<UINT16>(Drawn < LineCount ? Drawn : LineCount);
  MarkScreenRowsDirty(Row, Row + (Height != 0 ? Height - 1 : 0));
  return EFI_SUCCESS;
}

// Timer and empty actions are refused; other actions return EFI_SUCCESS, even a key that has no
// effect.
EFI_STATUS EFIAPI EditBoxHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || Action->Kind == ACTION_KIND_TIMER || Action->Kind == ACTION_KIND_NONE) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Box = static_cast<EDIT_BOX_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  KEY_ACTION Key = ActionToKeyAction(Action);
  if (Action->Kind == ACTION_KIND_POINTER) {
    const POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
    BOOLEAN Outside = Pointer->Row < Control->Row || Pointer->Row > static_cast<UINT32>(Control->Row) + Control->Height ||
                      Pointer->Column < Control->Column ||
                      Pointer->Column > static_cast<UINT32>(Control->Column) + Control->Width;
    // A click outside the box cancels, exactly as Esc does.
    if (Outside && (Key == KEY_ACTION_ENTER || Key == KEY_ACTION_POINTER_ACTION)) {
      Key = KEY_ACTION_ESC;
    }
  }
  auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Control->Base.CallbackRecord);
  OBJECT_CALLBACK Callback = Control->Base.Callback;
  switch (Key) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_TAB:
      // These keys do not move within the text. Typing and deleting happen at its end.
      Redraw(Object);
      return EFI_SUCCESS;
    case KEY_ACTION_ENTER:
      // The callback needs both a function and a record. It runs before the edit is closed, and
      // the filled record tells it that the text was accepted.
      if (Callback != nullptr && Record != nullptr) {
        FillRecord(Box, Record);
        Callback(Control->Base.CallbackContext, Object, Record);
      }
      Control->Editing = 0;
      Redraw(Object);
      return EFI_SUCCESS;
    case KEY_ACTION_BACKSPACE:
      if (Box->Text != nullptr && Box->Text[0] != 0) {
        BeginChange(Box);
        // The removed character is overwritten with zero, so nothing remains behind the new
        // terminator.
        Box->Text[StrLen(Box->Text) - 1] = 0;
        Redraw(Object);
      }
      return EFI_SUCCESS;
    case KEY_ACTION_ESC:
      // The saved text goes back before the callback runs, so the callback finds the original.
      // Without an open edit the text was never changed and SavedText may be out of date.
      if (Control->Editing && Box->Text != nullptr && Box->SavedText != nullptr) {
        CopyBoxText(Box->Text, Box->Maximum, Box->SavedText);
      }
      if (Callback != nullptr && Record != nullptr) {
        FillRecord(Box, Record);
        // The null record marks the cancel; OnEditLoopDone tells accepted from cancelled by it.
        Callback(Control->Base.CallbackContext, Object, nullptr);
      }
      Control->Editing = 0;
      Redraw(Object);
      return EFI_SUCCESS;
    default:
      break;
  }
  if (Action->Kind != ACTION_KIND_KEY) {
    return EFI_SUCCESS;  // Any other pointer action is ignored.
  }
  const KEY_RECORD *KeyRecord = ActionKey(Action);
  CHAR16 Character = KeyRecord->UnicodeChar;
  BOOLEAN Printable = Character >= 0x20 && Character <= 0x7E;
  // A masked box takes printable ASCII alone. An unmasked one takes other characters as well,
  // apart from zero and the carriage return.
  if (Printable || (!Box->Masked && Character != 0 && Character != u'\r')) {
    UINTN Length = Box->Text != nullptr ? StrLen(Box->Text) : 0;
    // Length below Maximum leaves room for the new character and the terminator in a buffer of
    // Maximum + 1. A full box reports the key as invalid and keeps its text.
    if (Box->Text != nullptr && Length < Box->Maximum) {
      BeginChange(Box);
      Box->Text[Length] = Character;
      Box->Text[Length + 1] = 0;
      Redraw(Object);
    } else {
      RunInvalidKeyHook();
    }
    return EFI_SUCCESS;
  }
  BOOLEAN Silent = IsLockKey(KeyRecord->EfiKey) || (KeyRecord->ScanCode == 0 && Character == 0);
  if (!Silent) {
    RunInvalidKeyHook();
  }
  return EFI_SUCCESS;
}

namespace {

VOID EFIAPI OnEditLoopDone(VOID *Context, VOID *Box, VOID *Record) { gTextEntryResult = Record == nullptr ? 1 : 0; }

}  // namespace

// Runs the box until Enter or Esc and leaves 0 for accepted or 1 for cancelled in
// gTextEntryResult. Record has to be non-null and outlive the loop: EditBoxHandleAction calls back
// only when a record is set, so without one the loop would have no end. Destroying the box is left
// to the caller.
VOID RunEditBoxLoop(EDIT_BOX_OBJECT *Box, CONTROL_CALLBACK_RECORD *Record, EDIT_LOOP_CURSOR Cursor) {
  ACTION_OBJECT *Action = gActionObject;
  if (Action == nullptr) {
    gTextEntryResult = 1;  // No input: the edit counts as cancelled.
    return;
  }
  CONTROL_METHODS *Methods = ControlMethodsOf(Box);
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  (VOID) Methods->Base.SetCallback(Box, nullptr, OnEditLoopDone, Record);  // Stores the three.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  // True at first so that the cursor is placed in the first round. After a failed read or an
  // action the box refused, such as a timer tick, the cursor is left where it is.
  BOOLEAN Handled = TRUE;
  // Reset before the loop, as a result from an earlier box would end it at once.
  gTextEntryResult = MESSAGE_BOX_NO_CHOICE;
  while (gTextEntryResult == MESSAGE_BOX_NO_CHOICE) {
    if (Action->Kind != ACTION_KIND_NONE) {
      (VOID) gActionMethods.ClearAction(Action);
    }
    (VOID) Methods->Base.Draw(Box);  // A box that cannot draw still takes keys.
    // The screen is brought up to date before the cursor is placed, so that drawing does not
    // displace it.
    FlushScreenBuffer();
    if (Handled && Out != nullptr) {
      UINTN Column = 0;
      UINTN Row = 0;
      Cursor(Box, &Column, &Row);
      (VOID) Out->SetAttribute(Out, Control->Foreground | Control->Background);
      (VOID) Out->SetCursorPosition(Out, Column, Row);
      (VOID) Out->EnableCursor(Out, TRUE);
    }
    if (EFI_ERROR(gActionMethods.GetAction(Action))) {
      Handled = FALSE;
      continue;
    }
    Handled = !EFI_ERROR(Methods->Base.HandleAction(Box, Action));
  }
  if (Action->Kind != ACTION_KIND_NONE) {
    (VOID) gActionMethods.ClearAction(Action);  // The key data held a typed character.
  }
}

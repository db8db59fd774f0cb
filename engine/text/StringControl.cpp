// The text-mode string control: the prompt, the stored text in the value column, and an edit box
// that edits the text on Enter (or a click) with the question's length bounds checked before the
// text is committed through the frame and, for a callback question, its driver.
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"

namespace {

constexpr UINT8 kGreyedForeground = 0x08;

// The untouched copy behind gStringMethods: that table is writable, and ResetStringMethods copies
// this one over it.
const STRING_METHODS kStringMethods = {
    {StringCreate, StringDestroy, StringInitialize, StringDraw, StringHandleAction, ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    StringSetDimensions,
    ControlForwardSetAttributes,
    StringGetControlHeight,
};

// The refresh interval from the control flags, counted in timer actions. Zero means the control
// does not refresh by timer, because StringHandleAction turns a timer away while RefreshCountdown
// is 0.
UINT8 RefreshByte(VOID *Object) {
  return static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                            CONTROL_FLAG_REFRESH_SHIFT);
}

// Size of Text and of SavedText, terminator included: a Maximum of 20 gives 42 bytes. Both buffers
// are allocated with it and copied whole, so Maximum must not grow after StringInitialize has
// allocated them.
UINTN TextBytes(const STRING_OBJECT *String) { return (static_cast<UINTN>(String->Maximum) + 1) * sizeof(CHAR16); }

// The stored bytes of the question as text: at most the storage width, never past the buffer,
// always terminated. Nothing stored reads as an empty text.
VOID ReadStoredText(STRING_OBJECT *String, CHAR16 *Buffer) {
  CONTROL_INFO *Info = ControlDataOf(String);
  ZeroMem(Buffer, TextBytes(String));
  UINTN Width = GetQuestionStorageWidth(Info->Opcode);
  // One character is held back for the terminator. With Maximum 10 and a storage width of 40
  // bytes, Room is 20 and 20 bytes are copied; with a width of 12 only 12 are.
  UINTN Room = TextBytes(String) - sizeof(CHAR16);
  UINTN Copy = Width < Room ? Width : Room;
  if (Copy != 0) {
    (VOID) GetValueFromVariableCache(Info->VariableIndex, GetQuestionVarOffset(Info->Opcode), Copy, Buffer, 0);
  }
  Buffer[String->Maximum] = 0;
}

// The columns the value may take on a row: from the value column to two before the right edge.
UINTN ValueRoom(const STRING_OBJECT *String) {
  // A Width of 47 with ValueColumn 24 leaves 21 columns. The comparison comes first because the
  // unsigned subtraction would wrap on a narrow control; 0 makes StringDraw leave the value out.
  UINTN Width = String->Control.Width;
  return Width > String->ValueColumn + 2u ? Width - String->ValueColumn - 2u : 0;
}

VOID UpdateShownWidth(STRING_OBJECT *String) {
  UINTN Room = ValueRoom(String);
  String->ShownWidth = static_cast<UINT16>(String->Maximum < Room ? String->Maximum : Room);
}

// The string edit's cursor: the edit box's own cursor cell.
VOID StringEditCursor(EDIT_BOX_OBJECT *Box, UINTN *Column, UINTN *Row) {
  *Column = gEditCursorColumn;
  *Row = gEditCursorRow;
}

VOID ShowRangeError(VOID) {
  static const MESSAGE_BOX_TEXT kRangeError = {0, STRING_ID_ERROR_TITLE, 0, ~0ULL, STRING_ID_INVALID_INPUT_RANGE, 0, 0};
  (VOID) ShowEngineMessageBox(&kRangeError, MESSAGE_BOX_OK);  // Only Ok can be chosen.
}

// Commits String->Text: the frame's record, the old value, the frame's callback and the driver.
EFI_STATUS CommitStringText(STRING_OBJECT *String) {
  CONTROL_INFO *Info = ControlDataOf(String);
  BASE_OBJECT *Base = &String->Control.Base;
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    Record->Target = Info->VariableIndex;
    Record->Offset = GetQuestionVarOffset(Info->Opcode);
    UINTN Width = GetQuestionStorageWidth(Info->Opcode);
    // The terminator is left out of the size: with Maximum 10 and 20 bytes of storage, a full text
    // fills the storage with no terminator, which is why ReadStoredText adds its own.
    UINTN Room = static_cast<UINTN>(String->Maximum) * sizeof(CHAR16);
    Record->Size = static_cast<UINT32>(Width < Room ? Width : Room);
    Record->Data = String->Text;
    // Has to come before the callback, since a handler such as OnValueRecord overwrites the cached
    // bytes.
    SaveControlOldValue(Info);
    Base->Callback(Base->CallbackContext, String, Record);
    Record->Data = nullptr;
  }
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    SaveControlOldString(Info, String->Text);
    if (EFI_ERROR(InvokeDriverCallback(Info, Info->QuestionId, DRIVER_CALLBACK_CHANGED))) {
      // SavedText still holds what EditString read before the edit, so a refusal by the driver
      // brings the earlier text back.
      CopyMem(String->Text, String->SavedText, TextBytes(String));
      return EFI_ABORTED;
    }
  }
  return EFI_SUCCESS;
}

// Opens the edit box over the control, seeded with the stored text, and commits what it returns.
EFI_STATUS EditString(STRING_OBJECT *String) {
  CONTROL_INFO *Info = ControlDataOf(String);
  BOOLEAN CreatedAction = FALSE;
  if (EFI_ERROR(TakeDialogueActionObject(&CreatedAction))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  // Noted before the edit loop runs, so that the cursor can be put back as it was; without a
  // console mode it counts as hidden.
  BOOLEAN CursorVisible = Out != nullptr && Out->Mode != nullptr && Out->Mode->CursorVisible;
  // Text is read afresh from the cache, then kept in SavedText as the value to return to after a
  // length error or a driver's refusal.
  ReadStoredText(String, String->Text);
  CopyMem(String->SavedText, String->Text, TextBytes(String));

  VOID *Box = nullptr;
  EFI_STATUS Status = gEditBoxMethods.Control.Base.Create(&Box);
  if (EFI_ERROR(Status)) {
    ReleaseDialogueActionObject(CreatedAction);
    return Status;
  }
  auto *Methods = reinterpret_cast<EDIT_BOX_METHODS *>(ControlMethodsOf(Box));
  CONTROL_INFO BoxInfo = *Info;  // The box takes its title and maximum from the question.
  // The seed text is given before Initialize. If either call fails the loop is skipped, but the
  // box is still destroyed and the action object released.
  Status = Methods->SetText(Box, String->Text);
  if (!EFI_ERROR(Status)) {
    Status = Methods->Control.Base.Initialize(Box, &BoxInfo);
  }
  CONTROL_CALLBACK_RECORD Record = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};
  if (!EFI_ERROR(Status)) {
    // While this is set, StringDraw stops rereading the cache, timer refreshes are turned away,
    // and PageDraw and FrameDraw draw this control alone.
    String->Control.Editing = 1;
    RunEditBoxLoop(static_cast<EDIT_BOX_OBJECT *>(Box), &Record, StringEditCursor);
    String->Control.Editing = 0;
    if (Out != nullptr) {
      (VOID) Out->EnableCursor(Out, CursorVisible);
    }
    if (gTextEntryResult != 0) {
      Status = EFI_ABORTED;  // Esc: nothing changes.
    } else {
      // The typed text, cut to the control's own buffer.
      const CHAR16 *Typed = static_cast<const CHAR16 *>(Record.Data);
      // Clearing the whole buffer supplies the terminator: with Maximum 8 and 12 characters typed,
      // 8 are copied and the ninth cell stays 0.
      ZeroMem(String->Text, TextBytes(String));
      if (Typed != nullptr) {
        UINTN Length = StrLen(Typed);
        Length = Length < String->Maximum ? Length : String->Maximum;
        CopyMem(String->Text, Typed, Length * sizeof(CHAR16));
      }
    }
  }
  Record.Data = nullptr;
  (VOID) Methods->Control.Base.Destroy(Box, TRUE);  // Always success; the screen under it comes back.
  if (!EFI_ERROR(Status)) {
    // Counted in characters without the terminator, both bounds included: with 3 to 8 allowed, 2
    // characters are refused and 3 are taken. An empty text passes only when the minimum is 0.
    UINT64 Length = StrLen(String->Text);
    if (Length < GetQuestionMinimum(Info->Opcode) || Length > GetQuestionMaximum(Info->Opcode)) {
      ShowRangeError();
      CopyMem(String->Text, String->SavedText, TextBytes(String));
      Status = EFI_ABORTED;
    } else {
      Status = CommitStringText(String);
    }
  }
  ReleaseDialogueActionObject(CreatedAction);
  (VOID) ControlMethodsOf(String)->Base.Draw(String);
  return Status;
}

}  // namespace

STRING_METHODS gStringMethods = kStringMethods;

VOID ResetStringMethods(VOID) { gStringMethods = kStringMethods; }

EFI_STATUS EFIAPI StringCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(STRING_OBJECT), gControlMethods.Base.Create, &gStringMethods);
}

// The base part is torn down with FALSE so the object's memory stays valid until its two text
// buffers are freed. Destroying null succeeds.
EFI_STATUS EFIAPI StringDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  auto *String = static_cast<STRING_OBJECT *>(Object);
  FreePoolAndClear(&String->Text);
  FreePoolAndClear(&String->SavedText);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringInitialize(VOID *Object, VOID *Record) {
  auto *Source = static_cast<const CONTROL_INFO *>(Record);
  if (Object == nullptr || Source == nullptr || Source->Opcode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *String = static_cast<STRING_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  String->EmptyFocusedBackground = Colors[4];
  String->EmptyFocusedForeground = Colors[5];
  String->Control.Background = Colors[6];
  String->Control.Foreground = Colors[7];
  String->FocusedForeground = Colors[9];
  String->UnfocusedForeground = Colors[10];
  Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  String->ValueColumn = gValueColumn;
  String->RefreshCountdown = RefreshByte(Object);
  // With no length set yet, the storage decides: 40 bytes give 20 characters. This must happen
  // before the shown width and the buffer sizes are worked out from Maximum.
  if (String->Maximum == 0) {
    String->Maximum = static_cast<UINT16>(GetQuestionStorageWidth(Info->Opcode) / sizeof(CHAR16));
  }
  UpdateShownWidth(String);
  FreePoolAndClear(&String->Text);
  FreePoolAndClear(&String->SavedText);
  String->Text = static_cast<CHAR16 *>(AllocateZeroPool(TextBytes(String)));
  String->SavedText = static_cast<CHAR16 *>(AllocateZeroPool(TextBytes(String)));
  // Both buffers are needed. On failure both are freed and cleared, and the null Text makes
  // StringDraw and StringHandleAction refuse the control.
  if (String->Text == nullptr || String->SavedText == nullptr) {
    FreePoolAndClear(&String->Text);
    FreePoolAndClear(&String->SavedText);
    return EFI_OUT_OF_RESOURCES;
  }
  ReadStoredText(String, String->Text);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringDraw(VOID *Object) {
  if (Object == nullptr || static_cast<STRING_OBJECT *>(Object)->Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *String = static_cast<STRING_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &String->Control;
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  if (Condition != 0 && !Greyed) {
    return EFI_UNSUPPORTED;
  }
  UINT8 PromptForeground = Greyed ? kGreyedForeground
                                  : (Control->Focused ? String->FocusedForeground : String->UnfocusedForeground);
  CHAR16 *Prompt = ControlPromptText(Object);
  DrawControlPrompt(Object, Prompt, String->ValueColumn, static_cast<UINT8>(PromptForeground | Control->Background));
  FreePoolAndClear(&Prompt);

  // Reading the cache at each draw is what makes a value changed elsewhere appear without telling
  // the control.
  if (!Control->Editing) {
    ReadStoredText(String, String->Text);
  }
  UINT8 ValueAttribute;
  if (Greyed) {
    ValueAttribute = static_cast<UINT8>(kGreyedForeground | Control->Background);
  } else if (Control->Focused) {
    ValueAttribute = static_cast<UINT8>(String->EmptyFocusedForeground | String->EmptyFocusedBackground);
  } else {
    ValueAttribute = static_cast<UINT8>(Control->Foreground | Control->Background);
  }
  UINTN Column = Control->Column + String->ValueColumn;
  UINTN Room = ValueRoom(String);
  if (Room != 0) {
    if (Control->Height <= 1) {
      UINTN Length = StrLen(String->Text);
      if (Length <= Room) {
        // An empty text is drawn as one space so that the value's colours still show.
        DrawStringAt(Column, Control->Row, Length != 0 ? String->Text : u" ", ValueAttribute);
      } else {
        // Cut to the room, the last three cells showing that more follows.
        auto *Cut = static_cast<CHAR16 *>(AllocateZeroPool((Room + 1) * sizeof(CHAR16)));
        if (Cut == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
        // Room 10 keeps 7 characters and adds three dots; with Room 3 or less the cells hold dots
        // alone.
        UINTN Keep = Room > 3 ? Room - 3 : 0;
        CopyMem(Cut, String->Text, Keep * sizeof(CHAR16));
        for (UINTN Index = Keep; Index < Room; Index++) {
          Cut[Index] = u'.';
        }
        DrawStringAt(Column, Control->Row, Cut, ValueAttribute);
        FreePool(Cut);
      }
    } else {
      DrawWrappedStringAt(Column, Control->Row, Room, Control->Height, String->Text, ValueAttribute);
    }
  }
  WidenDirtyRows(Control->Row, Control->Row + (Control->Height != 0 ? Control->Height - 1 : 0));
  // 3 is not an EFI error code, so a caller testing with EFI_ERROR sees a greyed control as drawn.
  return Greyed ? 3 : EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || static_cast<STRING_OBJECT *>(Object)->Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *String = static_cast<STRING_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  if (Action->Kind == ACTION_KIND_TIMER) {
    UINT8 Refresh = RefreshByte(Object);
    // Timers refused here do not count down, so the interval stands still during an edit.
    if (String->Control.Editing || String->RefreshCountdown == 0 || IsCurrentPageEditing()) {
      return EFI_INVALID_PARAMETER;
    }
    // With an interval of 5, the fifth accepted timer reloads the value and starts the count
    // again.
    if (--String->RefreshCountdown != 0) {
      return EFI_INVALID_PARAMETER;
    }
    String->RefreshCountdown = Refresh;
    return RefreshControlValue(Info);
  }
  // Tested after the timer branch, so a read-only value still refreshes.
  if ((Info->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Enter = (Action->Kind == ACTION_KIND_KEY && RunMapKeyHook(ActionKey(Action)) == KEY_ACTION_ENTER) ||
                  IsClickInsideControl(Object, Action);
  if (!Enter) {
    return EFI_INVALID_PARAMETER;
  }
  return EditString(String);
}

EFI_STATUS EFIAPI StringSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  EFI_STATUS Status = gControlMethods.SetDimensions(Object, Width, Height);
  if (!EFI_ERROR(Status)) {
    UpdateShownWidth(static_cast<STRING_OBJECT *>(Object));
  }
  return Status;
}

EFI_STATUS EFIAPI StringGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *String = static_cast<STRING_OBJECT *>(Object);
  UINTN FrameLeft = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Column : 0;
  UINTN FrameWidth = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Width : String->Control.Width;
  // In a frame 51 wide with ValueColumn 24 and indent 2, Used is 28 and the value wraps at 23
  // columns. The fallback of 1 covers a narrow frame, where the unsigned subtraction would wrap.
  UINTN Used = static_cast<UINTN>(String->ValueColumn) + gControlIndent + 2;
  UINTN ValueColumns = FrameWidth > Used ? FrameWidth - Used : 1;
  UINT16 ValueLines = String->Text != nullptr ? WrappedLineCount(String->Text, ValueColumns) : 1;
  UINT16 PromptLines = 1;
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt != nullptr) {
    // With the frame's left edge at 1 and a margin of 2, the prompt gets 24 - 1 - 2 = 21 columns.
    UINTN PromptColumns = String->ValueColumn > FrameLeft + gPromptMargin ? String->ValueColumn - FrameLeft - gPromptMargin : 1;
    PromptLines = WrappedLineCount(Prompt, PromptColumns);
    FreePool(Prompt);
  }
  // Prompt and value stand side by side, so the longer one sets the height, with one row as the
  // least.
  UINT16 Lines = ValueLines > PromptLines ? ValueLines : PromptLines;
  *Height = Lines != 0 ? Lines : 1;
  return EFI_SUCCESS;
}

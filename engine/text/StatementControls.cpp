// Text-mode statements and buttons: the TEXT statement (its text and second text, display only),
// the interactive text of an ACTION question, the action button of the root page and the
// RESET_BUTTON statement that loads the defaults of its default id.
#include "engine/defaults/PageValues.h"
#include "engine/text/StatementControls.h"

#include "engine/HiiStrings.h"
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/RecordAccess.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrTables.h"
#include "engine/text/ControlClasses.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/PoolLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// Implements four kinds of text-mode controls as method tables over shared control helpers: a
// display-only text pair, and three buttons that share BUTTON_OBJECT, ButtonColors and
// DrawButtonPrompt. Create binds an object to its table, Initialize fills in colours and help from
// the record, and Draw fetches the strings again each time. The buttons differ mainly in what
// Enter does: route a configuration string and call the driver, run the object's callback, or
// apply a set of defaults. Text accepts only timer actions, which count down to its next refresh.
UINT8 RefreshByte(VOID *Object) {
  return static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
}

// The TEXT opcode's text (byte 2) and second text (byte 6); 0 for any other opcode.
EFI_STRING_ID TextStringOf(VOID *Object, UINTN At) {
  const UINT8 *Opcode = ControlDataOf(Object)->Opcode;
  // The low seven bits of byte 1 are the opcode's length; the top bit is masked off. Both bytes of
  // the id must lie inside it: At 2 needs a length of at least 4 and At 6 at least 8. The id is
  // stored low byte first, so 0x34 0x12 reads as 0x1234.
  if (Opcode == nullptr || Opcode[0] != EFI_IFR_TEXT_OP || (Opcode[1] & 0x7F) < At + 2) {
    return 0;
  }
  return static_cast<EFI_STRING_ID>(Opcode[At] | (Opcode[At + 1] << 8));
}

// Reads both texts again into the object; EFI_OUT_OF_RESOURCES when one that is named is missing.
EFI_STATUS RereadTexts(TEXT_OBJECT *Text) {
  EFI_HII_HANDLE Handle = TextControlHiiHandle(ControlDataOf(Text));
  EFI_STRING_ID FirstId = TextStringOf(Text, 2);
  EFI_STRING_ID SecondId = TextStringOf(Text, 6);
  CHAR16 *First = FirstId != 0 ? GetHiiString(Handle, FirstId, nullptr) : nullptr;
  CHAR16 *Second = SecondId != 0 ? GetHiiString(Handle, SecondId, nullptr) : nullptr;
  // An id of 0 means there is no such text and is not a failure. Nothing is stored unless each
  // named text was found, so the object keeps its former pair on failure.
  if ((FirstId != 0 && First == nullptr) || (SecondId != 0 && Second == nullptr)) {
    FreePool(First);
    FreePool(Second);
    return EFI_OUT_OF_RESOURCES;
  }
  // TextSetTexts stores duplicates, so the strings fetched here are freed whatever it returns. A
  // null argument leaves the object's former text in place.
  EFI_STATUS Status = TextSetTexts(Text, First, Second);
  FreePool(First);
  FreePool(Second);
  return Status;
}

VOID DrawButtonPrompt(VOID *Object, CHAR16 *Prompt, UINT8 FocusedForeground, UINT8 FocusedBackground) {
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  UINT8 Foreground = Control->Foreground;
  UINT8 Background = Control->Background;
  // Focus is tested first, so a focused button shows the focus colours even under condition 3.
  if (Control->Focused) {
    Foreground = FocusedForeground;
    Background = FocusedBackground;
  } else if (ControlConditionOf(Object) == 3) {
    Foreground = 8;
  }
  // The colours are combined with a plain OR, so the background value must already sit in its own
  // bits of the attribute.
  DrawControlPrompt(Object, Prompt, Control->Width, static_cast<UINT8>(Foreground | Background));
  WidenDirtyRows(Control->Row, Control->Row);
}

// Turns the control's condition into a draw result: 0 gives success, 3 is passed on as the status
// 3, and anything else refuses the draw. The value 3 lacks the error bit, so EFI_ERROR does not
// see it as a failure; the draw methods therefore compare with EFI_INVALID_PARAMETER and return 3
// after drawing.
EFI_STATUS ButtonCondition(VOID *Object) {
  UINT8 Condition = ControlConditionOf(Object);
  if (Condition != 0 && Condition != 3) {
    return EFI_INVALID_PARAMETER;
  }
  return Condition == 3 ? 3 : EFI_SUCCESS;
}

// Size must be that of the complete derived object, not of its control part, because the derived
// fields follow the control in the same allocation.
EFI_STATUS CreateWith(VOID **Object, UINTN Size, VOID *Methods) {
  return CreateDerivedObject(Object, Size, gControlMethods.Base.Create, Methods);
}

// Sets both colour pairs at once; DrawButtonPrompt later chooses between them, so a change of
// focus needs no new colour lookup.
VOID ButtonColors(BUTTON_OBJECT *Button) {
  UINT8 Colors[15];
  GetTextColors(Colors);
  Button->FocusedForeground = Colors[5];
  Button->FocusedBackground = Colors[4];
  Button->Control.Foreground = Colors[7];
  Button->Control.Background = Colors[6];
}

}  // namespace

//
// Text.
//
EFI_STATUS EFIAPI TextCreate(VOID **Object) { return CreateWith(Object, sizeof(TEXT_OBJECT), &gTextMethods); }

EFI_STATUS EFIAPI TextDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  // Both strings are the object's own duplicates. They go first, because DestroyControl may
  // release the object that holds the pointers.
  FreePoolAndClear(&Text->FirstText);
  FreePoolAndClear(&Text->SecondText);
  return DestroyControl(Object, FreeObject);
}

EFI_STATUS EFIAPI TextSetTexts(VOID *Object, const CHAR16 *First, const CHAR16 *Second) {
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (First != nullptr) {
    // The copy is made before the old text is freed, so a failed allocation keeps the old text and
    // a caller may even pass the object's own string. The two texts are replaced one after the
    // other: if the second copy fails, the first is already the new one.
    CHAR16 *Copy = DuplicateString(First);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreePool(Text->FirstText);
    Text->FirstText = Copy;
  }
  if (Second != nullptr) {
    CHAR16 *Copy = DuplicateString(Second);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    FreePool(Text->SecondText);
    Text->SecondText = Copy;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextInitialize(VOID *Object, VOID *Record) {
  // The base has to succeed first, because the steps below work on the control data and fields of
  // an initialized object.
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  Text->Control.Background = Colors[0];
  Text->Control.Foreground = 8;
  CONTROL_INFO *Info = ControlDataOf(Object);
  // A help id that is already set is kept; only an empty one is looked up from the opcode.
  if (Info->HelpStringId == 0) {
    Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  }
  // Fixed at initialization and used by both TextDraw and TextGetControlHeight, so a later change
  // of gValueColumn does not reach this object.
  Text->ValueColumn = static_cast<UINT8>(gValueColumn);
  Text->RefreshCountdown = RefreshByte(Object);
  (VOID) RereadTexts(Text);  // A missing text fails the draw instead.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TextDraw(VOID *Object) {
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Condition = ControlConditionOf(Object);
  if (Condition != 0 && Condition != 3) {
    return EFI_INVALID_PARAMETER;
  }
  // The strings are fetched for every draw, so a text changed in the string database since the
  // last draw shows up.
  if (RereadTexts(Text) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Text->FirstText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_OBJECT *Control = &Text->Control;
  UINT8 Attribute = static_cast<UINT8>(Control->Foreground | Control->Background);
  // The value column counts from the frame's edge, the control sits gControlIndent further in.
  UINTN PromptColumns = Text->ValueColumn > gControlIndent ? Text->ValueColumn - gControlIndent : 1;
  DrawControlPrompt(Object, Text->FirstText, PromptColumns, Attribute);
  if (Text->SecondText != nullptr && Text->SecondText[0] != 0) {
    // With a value column of 30 and an indent of 3, the prompt gets 27 columns and the value
    // starts 27 columns into the control. A control 50 wide then leaves 50 - 27 - 2 = 21 columns
    // for the value. A control too narrow for that gets 1 column instead of a wrapped subtraction.
    UINTN ValueAt = Control->Column + PromptColumns;
    UINTN Room = Control->Width > PromptColumns + 2 ? Control->Width - PromptColumns - 2 : 1;
    if (Control->Height < 2) {
      // The cut is made in a duplicate so that SecondText stays whole. Without memory for it the
      // value is left out and the draw still counts as done.
      CHAR16 *Copy = DuplicateString(Text->SecondText);
      if (Copy != nullptr) {
        Copy[FitStringToWidth(Copy, Room)] = 0;
        DrawStringAt(ValueAt, Control->Row, Copy, Attribute);
        FreePool(Copy);
      }
    } else {
      DrawWrappedStringAt(ValueAt, Control->Row, Room, Control->Height, Text->SecondText, Attribute);
    }
  }
  // A height of 0 is treated as one row; subtracting 1 from it would wrap and mark a senseless
  // range. Row 5 with height 3 marks rows 5 to 7.
  WidenDirtyRows(Control->Row, Control->Row + (Control->Height != 0 ? Control->Height - 1 : 0));
  return Condition == 3 ? 3 : EFI_SUCCESS;
}

// Success here means that a refresh is due; EFI_INVALID_PARAMETER also covers ticks that need
// nothing. With a refresh byte of 3, the first two ticks return EFI_INVALID_PARAMETER, and the
// third reloads the countdown to 3 and returns success. The method neither reads nor draws the
// text itself.
EFI_STATUS EFIAPI TextHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  if (Text == nullptr || Action == nullptr || Action->Kind != ACTION_KIND_TIMER) {
    return EFI_INVALID_PARAMETER;
  }
  if (RefreshByte(Object) != 0 && Text->RefreshCountdown != 0) {
    Text->RefreshCountdown--;
    if (Text->RefreshCountdown == 0) {
      Text->RefreshCountdown = RefreshByte(Object);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Measures how many lines each text needs in its own column and returns the larger count, at least
// 1. The height decides in TextDraw between one cut line and a wrapped value.
EFI_STATUS EFIAPI TextGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  auto *Text = static_cast<TEXT_OBJECT *>(Object);
  if (Text == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  (VOID) RereadTexts(Text);  // A missing text counts as one line.
  auto *Geometry = static_cast<CONTROL_OBJECT *>(Frame);
  UINTN FrameWidth = Geometry != nullptr ? Geometry->Width : 0;
  // With a frame of 60, a value column of 30 and an indent of 3, the second text wraps at 28
  // columns and the first at 27. TextDraw arrives at the same 28 for a control that is narrower
  // than the frame by the indent: 57 - 27 - 2. Change the two calculations together, or the
  // measured height will not match the drawn lines.
  UINTN SecondColumns = FrameWidth > static_cast<UINTN>(Text->ValueColumn) + 2 ? FrameWidth - Text->ValueColumn - 2 : 1;
  UINTN FirstColumns = Text->ValueColumn > gControlIndent ? Text->ValueColumn - gControlIndent : 1;
  UINT16 Second = Text->SecondText != nullptr ? WrappedLineCount(Text->SecondText, SecondColumns) : 1;
  UINT16 First = WrappedLineCount(Text->FirstText, FirstColumns);
  *Height = First > Second ? First : Second;
  if (*Height == 0) {
    *Height = 1;
  }
  return EFI_SUCCESS;
}

// The entries are matched by position, so their order must follow the structure's.
// SetFocusReturnUnsupported is what keeps the text display-only: the three button tables have
// SetFocusIfEnabled in that place.
TEXT_METHODS gTextMethods = {
    {{TextCreate, TextDestroy, TextInitialize, TextDraw, TextHandleAction, ControlForwardSetCallback},
     SetFocusReturnUnsupported,
     ControlForwardSetPosition,
     ControlForwardSetDimensions,
     ControlForwardSetAttributes,
     TextGetControlHeight},
    TextSetTexts,
};

//
// Interactive text.
//
EFI_STATUS EFIAPI InteractiveTextCreate(VOID **Object) {
  return CreateWith(Object, sizeof(BUTTON_OBJECT), &gInteractiveTextMethods);
}

EFI_STATUS EFIAPI InteractiveTextInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  // The countdown starts at the full refresh value, as it does for text objects.
  Button->RefreshCountdown = RefreshByte(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  if (Info->HelpStringId == 0) {
    Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  }
  ButtonColors(Button);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InteractiveTextDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Status is kept to the end, so a button drawn under condition 3 reports 3 to its caller.
  EFI_STATUS Status = ButtonCondition(Object);
  if (Status == EFI_INVALID_PARAMETER) {
    return Status;
  }
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  CHAR16 *Prompt = ControlPromptText(Object);  // A missing prompt draws a blank.
  DrawButtonPrompt(Object, Prompt, Button->FocusedForeground, Button->FocusedBackground);
  FreePool(Prompt);
  return Status;
}

// Enter, or a click inside the control, runs the action; a timer tick serves the periodic refresh;
// other actions are refused with EFI_INVALID_PARAMETER. Results of the routing and of the driver's
// CHANGED callback are dropped, so an activation reports success in either case.
EFI_STATUS EFIAPI InteractiveTextHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  if (Button == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  BOOLEAN Enter = (Action->Kind == ACTION_KIND_KEY && ActionToKeyAction(Action) == KEY_ACTION_ENTER) ||
                  IsClickInsideControl(Object, Action);
  if (Enter) {
    if ((Info->ControlFlags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
      gResetRequired = 1;
    }
    (VOID) RouteActionConfig(Info);  // A driver that refuses the string keeps its state.
    // The callback comes after the configuration string was routed, so the driver is called with
    // that string already offered to it. SaveControlOldValue runs before the call because the
    // driver may change values during it.
    if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
      SaveControlOldValue(nullptr);
      (VOID) InvokeDriverCallback(Info, Info->QuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
    }
    return EFI_SUCCESS;
  }
  if (Action->Kind == ACTION_KIND_TIMER) {
    // A refresh byte of 0 means no periodic refresh, so the tick is accepted without any work.
    if (RefreshByte(Object) == 0) {
      return EFI_SUCCESS;
    }
    if (Button->RefreshCountdown != 0) {
      Button->RefreshCountdown--;
    }
    if (Button->RefreshCountdown == 0) {
      Button->RefreshCountdown = RefreshByte(Object);
    }
    if (GetSuppressIfValue(Info->Condition, Info->Opcode) == 11 && (Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
      return InvokeTextItemCallback(Info, Info->QuestionId);
    }
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

// Shares every entry after the first six with the other two button tables; focus, geometry and
// prompt height thus behave alike, and a button kind differs in its create, initialize, draw and
// action methods.
CONTROL_METHODS gInteractiveTextMethods = {
    {InteractiveTextCreate, DestroyControlWithText, InteractiveTextInitialize, InteractiveTextDraw,
     InteractiveTextHandleAction, ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetPromptHeight,
};

//
// Action button.
//
EFI_STATUS EFIAPI ActionButtonCreate(VOID **Object) {
  return CreateWith(Object, sizeof(BUTTON_OBJECT), &gActionButtonMethods);
}

EFI_STATUS EFIAPI ActionButtonInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  const UINT8 *Opcode = Info->Opcode;
  // Bytes 4 and 5 hold the help id, so the opcode must be at least 6 long. Unlike the other
  // controls here, the id from the opcode replaces one that is already set.
  if ((Opcode[1] & 0x7F) >= 6) {
    Info->HelpStringId = static_cast<UINT16>(Opcode[4] | (Opcode[5] << 8));
  }
  ButtonColors(static_cast<BUTTON_OBJECT *>(Object));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ActionButtonDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ButtonCondition(Object);
  if (Status == EFI_INVALID_PARAMETER) {
    return Status;
  }
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  const UINT8 *Opcode = Info->Opcode;
  // The prompt id is read directly from bytes 2 and 3, low byte first. An opcode too short for it
  // gives 0, no string is fetched, and DrawButtonPrompt is still called with a null prompt.
  EFI_STRING_ID PromptId = (Opcode[1] & 0x7F) >= 4 ? static_cast<EFI_STRING_ID>(Opcode[2] | (Opcode[3] << 8)) : 0;
  CHAR16 *Prompt = PromptId != 0 ? GetHiiString(TextControlHiiHandle(Info), PromptId, nullptr) : nullptr;
  DrawButtonPrompt(Object, Prompt, Button->FocusedForeground, Button->FocusedBackground);
  FreePool(Prompt);
  return Status;
}

// Takes only the Enter key, and answers clicks, timer ticks and other keys with EFI_UNSUPPORTED.
// The button has no action of its own: the work is done by the callback stored in its base object.
EFI_STATUS EFIAPI ActionButtonHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  if (Button == nullptr || Action == nullptr || Action->Kind != ACTION_KIND_KEY) {
    return EFI_UNSUPPORTED;
  }
  if (ActionToKeyAction(Action) != KEY_ACTION_ENTER) {
    return EFI_UNSUPPORTED;
  }
  BASE_OBJECT *Base = &Button->Control.Base;
  // Without a callback the key still counts as handled.
  if (Base->Callback != nullptr) {
    Base->Callback(Base->CallbackContext, Object, Base->CallbackRecord);
  }
  return EFI_SUCCESS;
}

CONTROL_METHODS gActionButtonMethods = {
    {ActionButtonCreate, DestroyControlWithText, ActionButtonInitialize, ActionButtonDraw, ActionButtonHandleAction,
     ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetPromptHeight,
};

//
// Reset button.
//
EFI_STATUS EFIAPI ResetButtonCreate(VOID **Object) {
  return CreateWith(Object, sizeof(BUTTON_OBJECT), &gResetButtonMethods);
}

EFI_STATUS EFIAPI ResetButtonInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  if (Info->HelpStringId == 0) {
    Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  }
  ButtonColors(static_cast<BUTTON_OBJECT *>(Object));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetButtonDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ButtonCondition(Object);
  if (Status == EFI_INVALID_PARAMETER) {
    return Status;
  }
  // The prompt is fetched before anything is drawn, so leaving early for a missing one marks no
  // rows dirty.
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return Status;  // A reset button without its prompt draws nothing.
  }
  auto *Button = static_cast<BUTTON_OBJECT *>(Object);
  DrawButtonPrompt(Object, Prompt, Button->FocusedForeground, Button->FocusedBackground);
  FreePool(Prompt);
  return Status;
}

EFI_STATUS EFIAPI ResetButtonHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A key must map to Enter; a pointer action only counts when it is a click inside the button.
  BOOLEAN Enter = (Action->Kind == ACTION_KIND_KEY && ActionToKeyAction(Action) == KEY_ACTION_ENTER) ||
                  IsClickInsideControl(Object, Action);
  CONTROL_INFO *Info = ControlDataOf(Object);
  const UINT8 *Opcode = Info->Opcode;
  // Bytes 6 and 7 hold the default id, hence the minimum length of 8. The opcode is checked again
  // here because the method reads it directly and must not take an id from another kind of
  // statement.
  if (!Enter || Opcode == nullptr || Opcode[0] != EFI_IFR_RESET_BUTTON_OP || (Opcode[1] & 0x7F) < 8) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 DefaultId = static_cast<UINT16>(Opcode[6] | (Opcode[7] << 8));
  // 0xFFFF is refused before any default is applied.
  if (DefaultId == 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  // The callee gets a copy, so whatever it writes into the structure's own fields does not reach
  // the control. Pointers inside still lead to the same data.
  CONTROL_INFO Header = *Info;
  return ApplyResetButtonDefaults(&Header, DefaultId);
}

CONTROL_METHODS gResetButtonMethods = {
    {ResetButtonCreate, DestroyControlWithText, ResetButtonInitialize, ResetButtonDraw, ResetButtonHandleAction,
     ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetPromptHeight,
};



// Empty because these controls keep their changing state in their objects; the method tables are
// the only variables defined here, and no code here alters them.
VOID ResetStatementControlState(VOID) {}

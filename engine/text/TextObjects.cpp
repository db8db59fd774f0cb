// The roots of the text-mode class tree (base object, base control), the input action object,
// the label, and the slot bodies the classes share.
#include "engine/text/TextObjects.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// The 100 ms tick of the action object, in 100 ns units.
constexpr UINT64 kActionTick = 1000000;
// Foreground of a greyed control.
constexpr UINT8 kGreyedForeground = 0x08;

// These constant tables hold the built-in slots. Objects never point at them but at the writable
// copies below, so ResetTextObjectState can copy them back after a slot has been patched.
const BASE_OBJECT_METHODS kBaseObjectMethods = {
    BaseObjectCreate, BaseObjectDestroy, InitializeReturnSuccess, DrawReturnSuccess, HandleActionReturnUnsupported,
    BaseObjectSetCallback,
};

// Slot order must match CONTROL_METHODS, because code that knows only the base class reads the
// leading part as a BASE_OBJECT_METHODS. Draw, HandleAction, SetFocus and GetControlHeight are
// placeholders here that a derived class replaces when it needs them.
const CONTROL_METHODS kControlMethods = {
    {ControlCreate, ControlDestroy, ControlInitialize, DrawReturnSuccess, HandleActionReturnUnsupported,
     ControlSetCallback},
    SetFocusReturnUnsupported,
    ControlSetPosition,
    ControlSetDimensions,
    ControlSetAttributes,
    GetControlHeightReturnUnsupported,
};

// A label refuses callbacks and focus. Position and attributes go to the base control unchanged,
// while the dimensions need a slot of their own because BlankLine must follow the width.
const LABEL_METHODS kLabelMethods = {
    {{LabelCreate, LabelDestroy, LabelInitialize, LabelDraw, LabelHandleAction, SetCallbackReturnUnsupported},
     SetFocusReturnUnsupported,
     ControlForwardSetPosition,
     LabelSetDimensions,
     ControlForwardSetAttributes,
     LabelGetControlHeight},
    LabelSetAlignment,
};

const ACTION_METHODS kActionMethods = {ActionCreate, ActionDestroy, GetAction, ClearAction};

VOID EFIAPI OnActionTick(EFI_EVENT Event, VOID *Context) {
  // Context is the ACTION_OBJECT that ActionCreate gave to CreateEvent, so the object has to
  // outlive the timer event. The notification only counts; GetAction later turns the count into a
  // timer action.
  auto *Action = static_cast<ACTION_OBJECT *>(Context);
  Action->TickCounter = Action->TickCounter + 1;
}

// Allocates a zero-filled object of Size bytes when *Object is null. TRUE when it allocated.
EFI_STATUS AllocateObject(VOID **Object, UINTN Size, BOOLEAN *Allocated) {
  *Allocated = FALSE;
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An object that already exists is taken as it is: it is neither zeroed nor checked for size, so
  // the caller must supply at least Size bytes. This is what lets a derived Create allocate the
  // full object and then pass it down through the base Creates.
  if (*Object == nullptr) {
    *Object = AllocateZeroPool(Size);
    if (*Object == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Allocated = TRUE;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Objects store the address of these tables, not a copy, so a changed slot takes effect at once
// for objects that already exist.
BASE_OBJECT_METHODS gBaseObjectMethods = kBaseObjectMethods;
CONTROL_METHODS gControlMethods = kControlMethods;
LABEL_METHODS gLabelMethods = kLabelMethods;
ACTION_METHODS gActionMethods = kActionMethods;
ACTION_OBJECT *gActionObject = nullptr;

//
// Shared slot bodies.
//

EFI_STATUS EFIAPI InitializeReturnSuccess(VOID *Object, VOID *Data) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI DrawReturnSuccess(VOID *Object) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI HandleActionReturnUnsupported(VOID *Object, ACTION_OBJECT *Action) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetCallbackReturnUnsupported(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetFocusReturnUnsupported(VOID *Object, BOOLEAN Focused) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetFocusReturnSuccess(VOID *Object, BOOLEAN Focused) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI GetControlHeightReturnUnsupported(VOID *Object, VOID *Frame, UINT16 *Height) {
  return EFI_UNSUPPORTED;
}
VOID EFIAPI CallbackReturnNothing(VOID *Context, VOID *Object, VOID *Record) {}

EFI_STATUS CreateDerivedObject(VOID **Object, UINTN Size, OBJECT_CREATE BaseCreate, VOID *Methods) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, Size, &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // BaseCreate finds *Object set and therefore does not allocate its own, smaller object.
  Status = BaseCreate(Object);
  if (EFI_ERROR(Status)) {
    // Only memory allocated in this call is released; storage that the caller brought stays the
    // caller's.
    if (Allocated) {
      FreePoolAndClear(Object);
    }
    return Status;
  }
  // This must follow BaseCreate, which writes the base class's table into the same field. In the
  // other order the object would end up behaving as its base class.
  static_cast<BASE_OBJECT *>(*Object)->Methods = Methods;
  return EFI_SUCCESS;
}

//
// Base object.
//

EFI_STATUS EFIAPI BaseObjectCreate(VOID **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, sizeof(BASE_OBJECT), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gBaseObjectMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BaseObjectDestroy(VOID *Object, BOOLEAN FreeObject) {
  // With FreeObject FALSE nothing happens here, and derived Destroy methods rely on that: they
  // call down with FALSE and free the memory themselves once their own fields are released.
  if (Object != nullptr && FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BaseObjectSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Base = static_cast<BASE_OBJECT *>(Object);
  // Function is stored without a check, so a null callback is accepted and has to be expected by
  // whoever calls it.
  Base->CallbackContext = Context;
  Base->Callback = Function;
  Base->CallbackRecord = Record;
  return EFI_SUCCESS;
}

//
// Base control.
//

EFI_STATUS EFIAPI ControlCreate(VOID **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, sizeof(CONTROL_OBJECT), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The base operation is looked up in the writable table at the time of the call, so a patched
  // base Create also serves controls. It stores the base table, which the assignment below then
  // replaces.
  Status = gBaseObjectMethods.Create(Object);
  if (EFI_ERROR(Status)) {
    if (Allocated) {
      FreePoolAndClear(Object);
    }
    return Status;
  }
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gControlMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gBaseObjectMethods.Destroy(Object, FALSE);  // Always success.
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlInitialize(VOID *Object, VOID *Record) {
  auto *Info = static_cast<const CONTROL_INFO *>(Record);
  // A record is accepted only with an opcode and with the usable flag set. The tests run from left
  // to right, so Info is known to be non-null before its fields are read.
  if (Object == nullptr || Info == nullptr || Info->Opcode == nullptr || (Info->ControlFlags & CONTROL_FLAG_USABLE) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The control keeps its own copy of the header, which ControlDataOf reads back. Later changes to
  // the caller's record do not reach the control, but the Opcode pointer inside the copy still
  // refers to the caller's opcode bytes, which must stay valid.
  CopyMem(static_cast<CONTROL_OBJECT *>(Object)->ControlData, Info, sizeof(CONTROL_INFO));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  return gBaseObjectMethods.SetCallback(Object, Context, Function, Record);
}

EFI_STATUS EFIAPI ControlSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<CONTROL_OBJECT *>(Object)->Column = Column;
  static_cast<CONTROL_OBJECT *>(Object)->Row = Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<CONTROL_OBJECT *>(Object)->Width = Width;
  static_cast<CONTROL_OBJECT *>(Object)->Height = Height;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ControlSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  // Zero means "keep the present value", so this method cannot set an attribute to 0. With
  // Foreground 0 and Background 0x10, for example, only the background changes. Code that needs a
  // 0 writes the field directly, as LabelInitialize does.
  if (Foreground != 0) {
    Control->Foreground = Foreground;
  }
  if (Background != 0) {
    Control->Background = Background;
  }
  return EFI_SUCCESS;
}

// Derived tables can name these forwarders instead of the base control's functions. The slot is
// then read from gControlMethods on each call, so patching the base table also changes the derived
// classes that forward to it.
EFI_STATUS EFIAPI ControlForwardSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  return gControlMethods.Base.SetCallback(Object, Context, Function, Record);
}
EFI_STATUS EFIAPI ControlForwardSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return gControlMethods.SetPosition(Object, Column, Row);
}
EFI_STATUS EFIAPI ControlForwardSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return gControlMethods.SetDimensions(Object, Width, Height);
}
EFI_STATUS EFIAPI ControlForwardSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return gControlMethods.SetAttributes(Object, Foreground, Background);
}

EFI_STATUS EFIAPI SetFocusFlag(VOID *Object, BOOLEAN Focused) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Any non-zero BOOLEAN is stored as 1, so the field holds only 0 or 1.
  static_cast<CONTROL_OBJECT *>(Object)->Focused = Focused ? 1 : 0;
  return EFI_SUCCESS;
}

//
// The input action object.
//

EFI_STATUS EFIAPI ActionCreate(ACTION_OBJECT **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(reinterpret_cast<VOID **>(Object), sizeof(ACTION_OBJECT), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ACTION_OBJECT *Action = *Object;
  Action->Methods = &gActionMethods;
  // The object itself is the notification context, so it must not move or be freed while the event
  // is open. Creating the event does not start it; SetTimer below begins the periodic ticks.
  Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnActionTick, Action, &Action->Timer);
  if (!EFI_ERROR(Status)) {
    Status = gBS->SetTimer(Action->Timer, TimerPeriodic, kActionTick);
    if (EFI_ERROR(Status)) {
      (VOID) gBS->CloseEvent(Action->Timer);  // The timer was never armed.
      // The null marks the event as closed, so that ActionDestroy would not close it a second time
      // on an object the caller owns.
      Action->Timer = nullptr;
    }
  }
  if (EFI_ERROR(Status)) {
    // An action object without its tick would never report timer actions: refuse it.
    if (Allocated) {
      FreePoolAndClear(Object);
    }
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ActionDestroy(ACTION_OBJECT *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  // The event is closed before the object is freed, because OnActionTick writes to the object and
  // a tick after FreePool would touch released memory. Clearing Timer makes a second call with
  // FreeObject FALSE harmless.
  if (Object->Timer != nullptr && gBS != nullptr) {
    (VOID) gBS->CloseEvent(Object->Timer);  // Closing our own timer; nothing to do on failure.
    Object->Timer = nullptr;
  }
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetAction(ACTION_OBJECT *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An action stays pending until ClearAction resets Kind. A caller that does not clear it gets
  // the same action again, and no new tick or key is taken meanwhile.
  if (Object->Kind != ACTION_KIND_NONE) {
    return EFI_SUCCESS;
  }
  UINT32 Ticks = Object->TickCounter;
  // Ticks come before keys, and however many have gathered become a single action. With a
  // TickCounter of 3, one timer action is reported whose first four data bytes hold 3, and the
  // counter returns to 0.
  if (Ticks != 0) {
    Object->Kind = ACTION_KIND_TIMER;
    // The count fills only 4 of the 20 data bytes, so the rest is cleared to leave nothing of an
    // earlier key.
    ZeroMem(Object->Data, sizeof(Object->Data));
    CopyMem(Object->Data, &Ticks, sizeof(Ticks));
    Object->TickCounter = 0;
    return EFI_SUCCESS;
  }
  KEY_RECORD Key = {};
  // When no key can be read, Kind is still ACTION_KIND_NONE and the next call starts afresh.
  if (EFI_ERROR(ReadTextModeKey(&Key))) {
    return EFI_UNSUPPORTED;
  }
  Object->Kind = ACTION_KIND_KEY;
  CopyMem(Object->Data, &Key, sizeof(Key));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearAction(ACTION_OBJECT *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // TickCounter is left alone, so ticks counted while an action was being handled still lead to a
  // timer action on the next GetAction.
  Object->Kind = ACTION_KIND_NONE;
  ZeroMem(Object->Data, sizeof(Object->Data));
  return EFI_SUCCESS;
}

KEY_ACTION ActionToKeyAction(ACTION_OBJECT *Action) {
  if (Action == nullptr) {
    return KEY_ACTION_NONE;
  }
  // Kind decides how Data is read, so it has to be tested before ActionKey or ActionPointer is
  // used. Timer actions match neither case and give KEY_ACTION_NONE.
  if (Action->Kind == ACTION_KIND_KEY) {
    return RunMapKeyHook(ActionKey(Action));
  }
  if (Action->Kind == ACTION_KIND_POINTER) {
    return RunMapMouseActionHook(ActionPointer(Action));
  }
  return KEY_ACTION_NONE;
}

//
// What the classes read of opcodes and controls.
//

EFI_STRING_ID TextOpcodePromptId(const UINT8 *Opcode) {
  // The low seven bits of byte 1 are the opcode's length; the top bit is the scope flag and must
  // be masked off. The prompt id occupies bytes 2 and 3, hence the minimum of 4.
  if (Opcode == nullptr || (Opcode[1] & 0x7F) < 4) {
    return 0;
  }
  // IFR stores the id low byte first, and reading it bytewise avoids an unaligned access. The
  // bytes 0x34 0x12 give 0x1234.
  return static_cast<EFI_STRING_ID>(Opcode[2] | (Opcode[3] << 8));
}

EFI_STRING_ID TextOpcodeHelpId(const UINT8 *Opcode) {
  // The help id follows the prompt id in bytes 4 and 5, so the opcode must be at least 6 bytes
  // long.
  if (Opcode == nullptr || (Opcode[1] & 0x7F) < 6) {
    return 0;
  }
  return static_cast<EFI_STRING_ID>(Opcode[4] | (Opcode[5] << 8));
}

UINT16 TextOpcodeMaximum(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  UINT8 Length = Opcode[1] & 0x7F;
  // After the 2-byte header and the 11-byte question header: STRING has MinSize and MaxSize of one
  // byte each, PASSWORD of two.
  if (Opcode[0] == EFI_IFR_STRING_OP && Length >= 15) {
    return Opcode[14];
  }
  // Here MinSize takes bytes 13 and 14 and MaxSize bytes 15 and 16, so at least 17 bytes are
  // needed.
  if (Opcode[0] == EFI_IFR_PASSWORD_OP && Length >= 17) {
    return static_cast<UINT16>(Opcode[15] | (Opcode[16] << 8));
  }
  return 0;
}

UINT16 TextOpcodeVarOffset(const UINT8 *Opcode) {
  // The offset sits behind the 2-byte header and four 2-byte ids: prompt, help, question and
  // variable store. That puts it in bytes 10 and 11. A result of 0 can mean a real offset of 0 as
  // well as a short opcode.
  if (Opcode == nullptr || (Opcode[1] & 0x7F) < 12) {
    return 0;
  }
  return static_cast<UINT16>(Opcode[10] | (Opcode[11] << 8));
}

UINT8 TextControlCondition(const CONTROL_INFO *Control) {
  // A null control counts as active, since 0 is the active state.
  return Control != nullptr ? static_cast<UINT8>(EvaluateControlCondition(Control)) : 0;
}

EFI_HII_HANDLE TextControlHiiHandle(const CONTROL_INFO *Control) {
  // Unlike TextControlCondition, this reads Control without a null test, so the caller must pass a
  // valid control.
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
}

namespace {

// A frame's background lent to the controls made inside it, or none.
BOOLEAN sBackgroundLent = FALSE;
UINT8 sLentBackground = 0;

}  // namespace

VOID LendTextBackground(BOOLEAN Lend, UINT8 Background) {
  // The loan is global and holds for every GetTextColors call until it is ended with Lend FALSE.
  // The code that lends a background therefore has to take it back once the controls inside the
  // frame are made.
  sBackgroundLent = Lend;
  sLentBackground = Lend ? Background : 0;
}

VOID GetTextColors(UINT8 Colors[15]) {
  // The built-in colours stand where a handler leaves an output unwritten.
  static const UINT8 kDefaults[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                                      0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  // The backgrounds a control is drawn on (outputs 1 and 7): a lent background replaces them
  // where they still hold their defaults, so that a board's own colours win.
  static const UINT8 kLendable[] = {0, 6};
  UINT8 *Outputs[15];
  // The defaults must be in place before the hook runs, because each output pointer leads straight
  // into Colors and a handler overwrites only what it chooses.
  for (UINTN Index = 0; Index < 15; Index++) {
    Colors[Index] = kDefaults[Index];
    Outputs[Index] = &Colors[Index];
  }
  (VOID) RunGetColorsHook(Outputs);  // The colours are what the handlers wrote.
  if (sBackgroundLent) {
    for (UINT8 Index : kLendable) {
      // The test compares values. With a lent background of 0x10, an entry still at 0x70 becomes
      // 0x10, while one that a handler set to 0x20 stays 0x20.
      if (Colors[Index] == kDefaults[Index]) {
        Colors[Index] = sLentBackground;
      }
    }
  }
}

//
// The label.
//

EFI_STATUS EFIAPI LabelCreate(VOID **Object) {
  BOOLEAN Allocated;
  EFI_STATUS Status = AllocateObject(Object, sizeof(LABEL_OBJECT), &Allocated);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The control's Create works on the label-sized object allocated above and leaves the control
  // table in Methods, so the label's table has to be stored after it.
  Status = gControlMethods.Base.Create(Object);
  if (EFI_ERROR(Status)) {
    if (Allocated) {
      FreePoolAndClear(Object);
    }
    return Status;
  }
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gLabelMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  // The base Destroy was called with FALSE, so the label's memory is still valid here and
  // BlankLine can be released. Freeing the object first would lose that pointer.
  FreePoolAndClear(&Label->BlankLine);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelInitialize(VOID *Object, VOID *Record) {
  // This call also rejects a null Object, so the code below needs no test of its own. It has to
  // come first because the refresh period is read from the control data it copies.
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  // The fields are written directly because SetAttributes would ignore the foreground of 0. With
  // the default colours the label draws with 0x00 | 0x70 = 0x70.
  Label->Control.Background = Colors[0];
  Label->Control.Foreground = 0;
  Label->Alignment = TEXT_ALIGN_LEFT;
  Label->FirstShownLine = 0;
  // The countdown starts at the full refresh period held in the control flags. A period of 0 means
  // the label never asks for a refresh.
  Label->RefreshCountdown = static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                                               CONTROL_FLAG_REFRESH_SHIFT);
  return EFI_SUCCESS;
}

namespace {

// The label's text: the title string of its opcode; null when missing or empty.
CHAR16 *LabelText(VOID *Object) {
  CONTROL_INFO *Info = ControlDataOf(Object);
  // The string is a fresh allocation that passes to the caller, who must free it. An empty string
  // is released here, so callers need to test only for null.
  CHAR16 *Text = GetHiiString(TextControlHiiHandle(Info), TextOpcodePromptId(Info->Opcode), nullptr);
  if (Text != nullptr && Text[0] == 0) {
    FreePoolAndClear(&Text);
  }
  return Text;
}

// Finds line Index of a wrapped text (LF-separated); its length goes to Length.
CHAR16 *WrappedLine(CHAR16 *Wrapped, UINTN Index, UINTN *Length) {
  // For "ab\ncd" and Index 1, the loop skips "ab" and its line feed, Line points at "c" and the
  // length is 2. An Index past the last line ends at the terminator with length 0. Nothing is
  // copied: the result points into Wrapped and is not terminated at its own end.
  CHAR16 *Line = Wrapped;
  for (UINTN Skip = 0; Skip < Index && *Line != 0; Skip++) {
    while (*Line != 0 && *Line != u'\n') {
      Line++;
    }
    if (*Line == u'\n') {
      Line++;
    }
  }
  CHAR16 *End = Line;
  while (*End != 0 && *End != u'\n') {
    End++;
  }
  *Length = static_cast<UINTN>(End - Line);
  return Line;
}

}  // namespace

EFI_STATUS EFIAPI LabelDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Label->Control;
  UINT8 Foreground = Control->Foreground;
  UINT8 Condition = TextControlCondition(ControlDataOf(Object));
  // A greyed label is still drawn, only with another foreground: 0x08 over a background of 0x70
  // gives 0x78. Any other non-zero state returns before the screen is touched.
  if (Condition == 3) {
    Foreground = kGreyedForeground;
  } else if (Condition != 0) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Text = LabelText(Object);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 Attribute = static_cast<UINT8>(Foreground | Control->Background);
  // The whole area is blanked first, since new lines may be shorter or fewer than those drawn
  // before. BlankLine is null until LabelSetDimensions has succeeded, and the blanking is then
  // skipped.
  if (Label->BlankLine != nullptr) {
    for (UINTN Row = 0; Row < Control->Height; Row++) {
      DrawStringAt(Control->Column, Control->Row + Row, Label->BlankLine, Attribute);
    }
  }
  UINTN LineCount = 0;
  // The wrapped text is a separate buffer, so Text can be freed at once and Wrapped must be freed
  // at the end.
  CHAR16 *Wrapped = WrapStringToWidth(Text, Control->Width, &LineCount);
  FreePool(Text);
  if (Wrapped == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN HelpFrame = Control->FrameKind == FRAME_KIND_HELP;
  // Only a label in the help frame scrolls, and only when its text has more lines than the label
  // has rows.
  BOOLEAN Scrolls = HelpFrame && LineCount > Control->Height;
  UINTN First = 0;
  UINTN Count = LineCount;
  if (Scrolls) {
    if (Label->FirstShownLine > LineCount - Control->Height) {
      Label->FirstShownLine = static_cast<UINT16>(LineCount - Control->Height);
    }
    First = Label->FirstShownLine;
    Count = Control->Height;
  } else {
    // Text that fits starts at its first line, so an old scroll position does not survive a
    // shorter text or a taller frame.
    Label->FirstShownLine = 0;
  }
  for (UINTN Index = 0; Index < Count && First + Index < LineCount; Index++) {
    UINTN Length = 0;
    CHAR16 *Line = WrappedLine(Wrapped, First + Index, &Length);
    CHAR16 Saved = Line[Length];
    // The line is terminated in place for the draw call. The saved character must be put back,
    // because WrappedLine searches from the start of the buffer each time and would otherwise stop
    // at this terminator.
    Line[Length] = 0;
    DrawAlignedStringAt(Control->Column, Control->Column + Control->Width, Control->Row + Index, Label->Alignment, Line,
                        Attribute);
    Line[Length] = Saved;
  }
  Label->LinesShown = static_cast<UINT16>(Count);
  // This clears the one column just right of the label's width, which the blanking above does not
  // reach. While the text scrolls, that column is left untouched.
  if (HelpFrame && !Scrolls) {
    for (UINTN Row = 0; Row < Control->Height; Row++) {
      DrawStringAt(Control->Column + Control->Width, Control->Row + Row, u" ", Attribute);
    }
  }
  FreePool(Wrapped);
  // The last row is included, so Row 5 with Height 3 gives 7. A height of 0 is handled apart to
  // keep the subtraction from going below Row.
  UINTN LastRow = Control->Row + (Control->Height != 0 ? Control->Height - 1 : 0);
  MarkScreenRowsDirty(Control->Row, LastRow);
  // A scrolling label is flushed at once; otherwise the rows are only marked dirty here.
  if (Scrolls) {
    FlushScreenBuffer();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  if (Action->Kind == ACTION_KIND_TIMER) {
    UINT8 Refresh = static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                                       CONTROL_FLAG_REFRESH_SHIFT);
    // EFI_SUCCESS on a timer action signals that a refresh is due. With a period of 3, the first
    // two timer actions return EFI_UNSUPPORTED and the third returns EFI_SUCCESS and reloads the
    // countdown. Timer actions are counted, not the ticks they carry. The first test keeps a
    // countdown of 0 from wrapping to 255.
    if (Label->RefreshCountdown != 0 && --Label->RefreshCountdown == 0) {
      Label->RefreshCountdown = Refresh;
      return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_KIND_KEY && Label->Control.FrameKind == FRAME_KIND_HELP) {
    KEY_ACTION Key = ActionToKeyAction(Action);
    if (Key == KEY_ACTION_HELP_UP || Key == KEY_ACTION_HELP_DOWN) {
      if (Key == KEY_ACTION_HELP_UP && Label->FirstShownLine > 0) {
        Label->FirstShownLine--;
      } else if (Key == KEY_ACTION_HELP_DOWN) {
        Label->FirstShownLine++;
      }
      (VOID) ControlMethodsOf(Object)->Base.Draw(Object);  // A label that cannot draw stays as it was.
    }
  }
  // Keys always pass on to the frame.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LabelSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  EFI_STATUS Status = gControlMethods.SetDimensions(Object, Width, Height);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  // The old line is freed before the new one is allocated. If that allocation fails, BlankLine is
  // null, the new dimensions are already stored, and LabelDraw works without blanking.
  FreePoolAndClear(&Label->BlankLine);
  // One extra character holds the terminator: a width of 5 takes 6 characters.
  Label->BlankLine = static_cast<CHAR16 *>(AllocatePool((Width + 1) * sizeof(CHAR16)));
  if (Label->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Width; Index++) {
    Label->BlankLine[Index] = u' ';
  }
  Label->BlankLine[Width] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Label = static_cast<LABEL_OBJECT *>(Object);
  if (Frame != nullptr) {
    // The frame's width less the controls' indent and 2 (the indent is 2 columns).
    UINT16 FrameWidth = static_cast<CONTROL_OBJECT *>(Frame)->Width;
    // A frame 30 columns wide gives a label width of 26; 4 columns or fewer give 0 instead of
    // wrapping round. Asking for the height thus changes the label's stored width, but BlankLine
    // is rebuilt only by LabelSetDimensions.
    Label->Control.Width = FrameWidth > 4 ? static_cast<UINT16>(FrameWidth - 4) : 0;
  }
  CHAR16 *Text = LabelText(Object);
  if (Text == nullptr) {
    *Height = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Lines = 0;
  // The height is the number of lines the text wraps to at this width. The wrapped copy serves
  // only for the count, and LabelDraw wraps the text again.
  CHAR16 *Wrapped = WrapStringToWidth(Text, Label->Control.Width, &Lines);
  FreePool(Text);
  if (Wrapped == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(Wrapped);
  *Height = static_cast<UINT16>(Lines);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LabelSetAlignment(VOID *Object, UINT8 Alignment) {
  // Alignment is unsigned, so the one comparison limits it to 0 to 2.
  if (Object == nullptr || Alignment > TEXT_ALIGN_RIGHT) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<LABEL_OBJECT *>(Object)->Alignment = Alignment;
  return EFI_SUCCESS;
}

VOID ResetTextObjectState(VOID) {
  // The built-in ActionDestroy is called directly, whatever the Destroy slot of gActionMethods
  // holds at this moment. It stops the timer before the memory goes, and the null pointer lets the
  // reset run again without a second free.
  if (gActionObject != nullptr) {
    (VOID) ActionDestroy(gActionObject, TRUE);
    gActionObject = nullptr;
  }
  // The tables are overwritten in place, so objects that still exist keep valid Methods pointers
  // and use the built-in slots from here on.
  gBaseObjectMethods = kBaseObjectMethods;
  gControlMethods = kControlMethods;
  gLabelMethods = kLabelMethods;
  gActionMethods = kActionMethods;
  LendTextBackground(FALSE, 0);
}

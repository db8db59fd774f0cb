// The class table of the text-mode controls, the static callback records, the layout values and
// the slot bodies and helpers the control classes share.
#include "engine/text/ControlClasses.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/NavigationControls.h"
#include "engine/text/StatementControls.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextModeState.h"
#include "platform/Library/PoolLib.h"

// Ties the text-mode control types to their method tables, and holds the helpers and slot bodies
// those classes share. A frame takes a row from the class table and gives an interactive object
// the row's handler and static record. When a value changes, CommitControlValue fills that record,
// calls the handler and then, for controls flagged for it, the driver. The records are single
// instances shared by controls of the same kind, so their contents hold for one call at a time.
// Shared slot bodies reach the base class through gControlMethods, and ResetControlClassState puts
// the shared state back.
CONTROL_CALLBACK_RECORD gGotoPageCallbackRecord = {CONTROL_CALLBACK_GOTO_PAGE, 12, 0, 0, 0, 0, nullptr};
CONTROL_CALLBACK_RECORD gValueCallbackRecord = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};
CONTROL_PASSWORD_RECORD gPasswordCallbackRecord = {{CONTROL_CALLBACK_PASSWORD, 40, 0, 0, 0, 0, nullptr}, 0};
CONTROL_CALLBACK_RECORD gTabCallbackRecord = {CONTROL_CALLBACK_TAB, 12, 0, 0, 0, 0, nullptr};

UINT16 gValueColumn = 24;
UINT16 gControlIndent = 2;
UINT16 gPromptMargin = 2;

namespace {

// Gives interactive rows a non-null handler where the frame has nothing to do. Those rows carry no
// record, and CommitControlValue needs both before it makes the call.
VOID EFIAPI NoFrameHandler(VOID *Context, VOID *Object, VOID *Record) {}

}  // namespace

// The rows in the frame's scan order.
CONTROL_CLASS_ENTRY gControlClassTable[] = {
    {CONTROL_TYPE_TAB_STRIP, &gTabStripMethods.Control, 1, OnTabRecord, &gTabCallbackRecord},
    {CONTROL_TYPE_SUBMENU, &gSubmenuMethods, 1, OnGotoPageRecord, &gGotoPageCallbackRecord},
    {CONTROL_TYPE_ACTION_BUTTON, &gActionButtonMethods, 1, NoFrameHandler, nullptr},
    {CONTROL_TYPE_TEXT, &gTextMethods.Control, 0, nullptr, nullptr},
    {CONTROL_TYPE_STRING, &gStringMethods, 1, OnValueRecord, &gValueCallbackRecord},
    {CONTROL_TYPE_DATE, &gDateMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_TIME, &gTimeMethods, 0, nullptr, nullptr},
    {CONTROL_TYPE_ONE_OF, &gOneOfMethods, 1, OnValueRecord, &gValueCallbackRecord},
    {CONTROL_TYPE_CHECKBOX, &gOneOfMethods, 1, OnValueRecord, &gValueCallbackRecord},
    {CONTROL_TYPE_LABEL, &gLabelMethods.Control, 0, nullptr, nullptr},
    {CONTROL_TYPE_NUMERIC, &gNumericMethods, 1, OnValueRecord, &gValueCallbackRecord},
    {CONTROL_TYPE_ORDERED_LIST, &gOrderedListMethods, 1, OnValueRecord, &gValueCallbackRecord},
    {CONTROL_TYPE_PASSWORD, &gPasswordMethods, 1, OnPasswordRecord, &gPasswordCallbackRecord.Record},
    {CONTROL_TYPE_INTERACTIVE_TEXT, &gInteractiveTextMethods, 1, NoFrameHandler, nullptr},
    {CONTROL_TYPE_RESET_BUTTON, &gResetButtonMethods, 1, NoFrameHandler, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};

// The scan runs to the row with type 0, so that row must stay last in the table. Looking up type 0
// itself gives null.
const CONTROL_CLASS_ENTRY *FindControlClass(UINT16 ControlType) {
  for (const CONTROL_CLASS_ENTRY *Entry = gControlClassTable; Entry->ControlType != 0; Entry++) {
    if (Entry->ControlType == ControlType) {
      return Entry;
    }
  }
  return nullptr;
}

//
// Helpers.
//

UINT8 ControlConditionOf(VOID *Object) { return static_cast<UINT8>(EvaluateControlCondition(ControlDataOf(Object))); }

CHAR16 *ControlPromptText(VOID *Object) {
  CONTROL_INFO *Info = ControlDataOf(Object);
  EFI_STRING_ID Id = GetQuestionPromptId(Info->Opcode);
  if (Id == 0) {
    return nullptr;
  }
  return GetHiiString(TextControlHiiHandle(Info), Id, nullptr);
}

BOOLEAN IsPointerInsideControl(VOID *Object, ACTION_OBJECT *Action) {
  // The kind is checked before the action is read as a pointer event, since other kinds need not
  // carry one.
  if (Action == nullptr || Action->Kind != ACTION_KIND_POINTER) {
    return FALSE;
  }
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  const POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
  // The far edges are exclusive: a control at row 5 with height 2 takes rows 5 and 6, but not 7. A
  // width or height of 0 matches nothing.
  return Pointer->Row >= Control->Row && Pointer->Row < static_cast<UINT32>(Control->Row) + Control->Height &&
         Pointer->Column >= Control->Column && Pointer->Column < static_cast<UINT32>(Control->Column) + Control->Width;
}

BOOLEAN IsClickInsideControl(VOID *Object, ACTION_OBJECT *Action) {
  // The order matters: the position test also rejects null and non-pointer actions, so the hook
  // runs only on a real pointer event inside the control.
  return IsPointerInsideControl(Object, Action) && RunMapMouseActionHook(ActionPointer(Action)) == KEY_ACTION_ENTER;
}

UINT16 WrappedLineCount(const CHAR16 *Text, UINTN Columns) {
  if (Text == nullptr) {
    return 1;
  }
  UINTN Lines = 0;
  // The wrapped text is made just to get its line count and is freed at once.
  CHAR16 *Wrapped = WrapStringToWidth(Text, Columns, &Lines);
  FreePoolAndClear(&Wrapped);
  // A count of 0 still takes one row. Large counts are capped because the cast would otherwise
  // wrap, turning 65536 lines into 0.
  return static_cast<UINT16>(Lines == 0 ? 1 : (Lines > 0xFFFF ? 0xFFFF : Lines));
}

VOID DrawControlPrompt(VOID *Object, const CHAR16 *Prompt, UINTN Columns, UINT8 Attribute) {
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  if (Prompt == nullptr) {
    Prompt = u" ";
  }
  if (Control->Height < 2) {
    // The cut writes a terminator into the text, so it is done on a copy and the caller's prompt
    // stays unchanged.
    CHAR16 *Copy = DuplicateString(Prompt);
    if (Copy == nullptr) {
      return;
    }
    // The column width of a text is its pixel width over 19 (the glyph cell width).
    if (GetStringPixelWidth(Copy) / 19 > Columns) {
      // The division rounds down: with 10 columns, a text of 208 pixels counts as 10 and stays
      // whole, while 209 pixels count as 11 and are cut.
      Copy[FitStringToWidth(Copy, Columns)] = 0;
    }
    DrawStringAt(Control->Column, Control->Row, Copy, Attribute);
    FreePool(Copy);
  } else {
    DrawWrappedStringAt(Control->Column, Control->Row, Columns, Control->Height, Prompt, Attribute);
  }
}

BOOLEAN IsCurrentPageEditing(VOID) {
  return gEngineApplication != nullptr && IsPageEditActive(GetCurrentEnginePage());
}

VOID WidenDirtyRows(UINTN First, UINTN Last) { MarkScreenRowsDirty(First, Last); }

// When an action object already exists, Created stays FALSE, so a nested dialogue leaves it for
// its outer owner to destroy. It also stays FALSE when creation fails, which makes the matching
// release harmless.
EFI_STATUS TakeDialogueActionObject(BOOLEAN *Created) {
  *Created = FALSE;
  if (gActionObject != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = gActionMethods.Create(&gActionObject);
  if (!EFI_ERROR(Status)) {
    *Created = TRUE;
  }
  return Status;
}

VOID ReleaseDialogueActionObject(BOOLEAN Created) {
  if (Created && gActionObject != nullptr) {
    (VOID) gActionMethods.Destroy(gActionObject, TRUE);  // Always success.
    // Clearing the global lets the next dialogue create a new object instead of reusing the
    // destroyed one.
    gActionObject = nullptr;
  }
}

BOOLEAN CommitControlValue(VOID **Object, UINTN Size, VOID *Data, UINT16 QuestionId) {
  auto *Base = static_cast<BASE_OBJECT *>(*Object);
  CONTROL_INFO *Info = ControlDataOf(*Object);
  // Without a callback or a record this step is skipped, but the driver step below can still run.
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    Record->Target = Info->VariableIndex;
    Record->Offset = GetQuestionVarOffset(Info->Opcode);
    Record->Size = static_cast<UINT32>(Size);
    Record->Data = Data;
    // The old value has to be kept before the callback runs, because the callback may store the
    // new one.
    SaveControlOldValue(Info);
    Base->Callback(Base->CallbackContext, *Object, Record);
    // Data belongs to the caller and the record outlives this call, so the pointer must not stay
    // behind in it.
    Record->Data = nullptr;
  }
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    UINT16 ControlType = Info->ControlType;
    UINT64 HiiHandle = Info->HiiHandle;
    (VOID) InvokeDriverCallback(Info, QuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
    *Object = FindControlOnCurrentPage(ControlType, HiiHandle, Info->QuestionId);
    return *Object != nullptr;
  }
  return TRUE;
}

//
// Shared slot bodies.
//

EFI_STATUS EFIAPI SetFocusIfEnabled(VOID *Object, BOOLEAN Focused) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  // The condition matters just for gaining focus. A control that has become greyed in the meantime
  // can still lose it.
  if (Focused && ControlConditionOf(Object) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Focused && Control->Focused) {
    return EFI_SUCCESS;
  }
  Control->Focused = Focused ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyControl(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  // The base is called with FALSE so that the memory remains valid until this point. Callers pass
  // FALSE in the same way when they still need the object.
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DestroyControlWithText(VOID *Object, BOOLEAN FreeObject) {
  // The password control owns no text of its own: typed texts are wiped where they are made.
  return DestroyControl(Object, FreeObject);
}

EFI_STATUS EFIAPI DestroyControlWithList(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  // Object must be laid out as a TIME_OBJECT here. Its owned time buffer has to go before the
  // object, which holds the only pointer used to reach it.
  FreePoolAndClear(&static_cast<TIME_OBJECT *>(Object)->Time);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPromptHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt != nullptr) {
    // Two columns are taken off the frame's width, so a 60-column frame wraps the prompt at 58. A
    // missing frame counts as width 0, and widths up to 2 wrap at one column. A control without a
    // prompt keeps height 1.
    UINTN Width = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Width : 0;
    *Height = WrappedLineCount(Prompt, Width > 2 ? Width - 2 : 1);
    FreePool(Prompt);
  }
  return EFI_SUCCESS;
}

VOID ResetDateTimeMethods(VOID);
VOID ResetNumericMethods(VOID);
VOID ResetOneOfMethods(VOID);
VOID ResetPasswordState(VOID);
VOID ResetStringMethods(VOID);

// The literals below repeat the initialisers at the top, so a changed default must be changed in
// both places.
VOID ResetControlClassState(VOID) {
  ResetDateTimeMethods();
  ResetNumericMethods();
  ResetOneOfMethods();
  ResetPasswordState();
  ResetStringMethods();
  gGotoPageCallbackRecord = {CONTROL_CALLBACK_GOTO_PAGE, 12, 0, 0, 0, 0, nullptr};
  gValueCallbackRecord = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};
  gPasswordCallbackRecord = {{CONTROL_CALLBACK_PASSWORD, 40, 0, 0, 0, 0, nullptr}, 0};
  gTabCallbackRecord = {CONTROL_CALLBACK_TAB, 12, 0, 0, 0, 0, nullptr};
  gValueColumn = 24;
  gControlIndent = 2;
  gPromptMargin = 2;
  // This drops the pointer without destroying the application. IsCurrentPageEditing then answers
  // FALSE without asking for a page.
  gEngineApplication = nullptr;
}

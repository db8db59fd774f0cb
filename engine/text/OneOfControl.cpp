// The one-of control (ONE_OF and CHECKBOX questions: the current option in brackets, an option
// popup on Enter, '+' and '-' stepping, and moves of a boot-, driver- or legacy-order entry) and
// the ordered list control derived from it (every option on its own row in the stored order,
// reordered in the popup and written back when it closes).
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// Both controls share one object type and work from the same reloadable option list. Drawing loads
// the options, matches them to the cached variable and prints them. Actions either change
// `Selected` or go to an open popup, and the result leaves through the page callback and, where
// the question asks for it, a driver callback. The popup's done callbacks only set flags, which
// the action handlers read afterwards to close the popup and commit. The ordered list reaches the
// one-of code through the writable method table. After a driver callback the control may be gone,
// so its pointer must not be reused.
UINT8 gOneOfPopupChosen = 0;
// Nonzero once a drag has started on the highlighted popup row. Until then drag events move
// nothing, and it is cleared when the popup closes.
UINT8 gOrderedListDragActive = 0;
// Set by OrderedListWriteBack just before the page callback, so the receiver can tell how many
// entries of the data are real options.
UINT16 gOrderedListOptionCount = 0;

namespace {

constexpr UINT8 kGreyedForeground = 0x08;
// The fixed variable indexes of the orders.
constexpr UINT32 kBootOrderIndex = 7;
constexpr UINT32 kLegacyDevOrderIndex = 8;
constexpr UINT32 kDriverOrderIndex = 23;

// The constant tables hold the initial entries, and ResetOneOfMethods copies them back over the
// writable ones.
const ONE_OF_METHODS kOneOfMethods = {
    {OneOfCreate, OneOfDestroy, OneOfInitialize, OneOfDraw, OneOfHandleAction, ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    OneOfGetControlHeight,
};

// These forwarders look up gOneOfMethods at call time, so an entry replaced there changes the
// ordered list as well.
EFI_STATUS EFIAPI OrderedListSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  return gOneOfMethods.Base.SetCallback(Object, Context, Function, Record);
}
EFI_STATUS EFIAPI OrderedListSetFocus(VOID *Object, BOOLEAN Focused) { return gOneOfMethods.SetFocus(Object, Focused); }
EFI_STATUS EFIAPI OrderedListSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return gOneOfMethods.SetPosition(Object, Column, Row);
}
EFI_STATUS EFIAPI OrderedListSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  return gOneOfMethods.SetDimensions(Object, Width, Height);
}
EFI_STATUS EFIAPI OrderedListSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return gOneOfMethods.SetAttributes(Object, Foreground, Background);
}

const ORDERED_LIST_METHODS kOrderedListMethods = {
    {OrderedListCreate, OrderedListDestroy, OrderedListInitialize, OrderedListDraw, OrderedListHandleAction,
     OrderedListSetCallback},
    OrderedListSetFocus,
    OrderedListSetPosition,
    OrderedListSetDimensions,
    OrderedListSetAttributes,
    OrderedListGetControlHeight,
};

// The refresh interval in timer events, taken out of the control flags; zero means that
// TimerRefresh does nothing.
UINT8 RefreshByte(VOID *Object) {
  return static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                            CONTROL_FLAG_REFRESH_SHIFT);
}

BOOLEAN IsOrderVariable(UINT32 Index) {
  return Index == kBootOrderIndex || Index == kLegacyDevOrderIndex || Index == kDriverOrderIndex;
}

// Reads the option list again; the previous options stay when that fails.
EFI_STATUS LoadOptions(ONE_OF_OBJECT *OneOf) {
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  EFI_HII_HANDLE Handle = TextControlHiiHandle(Info);
  UINT16 *Ids = nullptr;
  UINT64 *Values = nullptr;
  UINTN Count = 0;
  UINT8 HasCallback = 0;
  UINT16 QuestionId = 0;
  EFI_STATUS Status = GetQuestionOptions(Info, &Handle, &Ids, &Values, &Count, &HasCallback, &QuestionId);
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(&Ids);
    FreePoolAndClear(&Values);
    return Status;
  }
  // OptionCount has 16 bits, so 65536 options would be stored as 0. The cap also makes 0xFFFE the
  // highest index, which keeps 0xFFFF free as the "not found" answer of FindCurrentOptionIndex.
  if (Count > 0xFFFF) {
    Count = 0xFFFF;
  }
  ONE_OF_OPTION *Options = nullptr;
  if (Count != 0) {
    Options = static_cast<ONE_OF_OPTION *>(AllocateZeroPool(Count * sizeof(ONE_OF_OPTION)));
    if (Options == nullptr) {
      FreePoolAndClear(&Ids);
      FreePoolAndClear(&Values);
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      // A missing id or value array leaves zeros in the option instead of failing the load.
      Options[Index].StringId = Ids != nullptr ? Ids[Index] : 0;
      Options[Index].Value = Values != nullptr ? Values[Index] : 0;
    }
  }
  FreePoolAndClear(&Ids);
  FreePoolAndClear(&Values);
  // The old list is released only now, when the new one is complete; each failure above returns
  // before the control has been changed.
  FreePoolAndClear(&OneOf->Options);
  OneOf->Options = Options;
  OneOf->OptionCount = static_cast<UINT16>(Count);
  // The handle went to GetQuestionOptions by address and may have been replaced there, so the
  // option texts must be looked up with this one and not with the control's own handle.
  OneOf->OptionsHiiHandle = static_cast<UINT64>(reinterpret_cast<UINTN>(Handle));
  // These two blocks only ever set the flag; OneOfInitialize clears it. When both apply, the
  // control's own question id wins because it is stored last.
  if (HasCallback) {
    OneOf->CallbackQuestion = 1;
    OneOf->CallbackQuestionId = QuestionId;
  }
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    OneOf->CallbackQuestion = 1;
    OneOf->CallbackQuestionId = Info->QuestionId;
  }
  // A reloaded list may be shorter than the one before. With an empty list Selected is 0 and still
  // no valid index, so users of it must check the count too.
  if (OneOf->Selected >= OneOf->OptionCount) {
    OneOf->Selected = 0;
  }
  return EFI_SUCCESS;
}

EFI_HII_HANDLE OptionsHandle(const ONE_OF_OBJECT *OneOf) {
  return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(OneOf->OptionsHiiHandle));
}

// The caller owns the returned string and has to free it. Null comes back for an index outside the
// list.
CHAR16 *OptionText(const ONE_OF_OBJECT *OneOf, UINT16 Index) {
  if (OneOf->Options == nullptr || Index >= OneOf->OptionCount) {
    return nullptr;
  }
  return GetHiiString(OptionsHandle(OneOf), OneOf->Options[Index].StringId, nullptr);
}

// "[%s]" of an option (an empty string when its text is missing); a new string or null.
CHAR16 *BracketedOption(const ONE_OF_OBJECT *OneOf, UINT16 Index) {
  CHAR16 *Text = OptionText(OneOf, Index);
  const CHAR16 *Inner = Text != nullptr ? Text : u"";
  UINTN Length = StrLen(Inner);
  // Three extra characters hold the two brackets and the terminator, which the zeroed pool
  // supplies: "Auto" has 4 characters and takes 7.
  auto *Out = static_cast<CHAR16 *>(AllocateZeroPool((Length + 3) * sizeof(CHAR16)));
  if (Out != nullptr) {
    Out[0] = u'[';
    CopyMem(Out + 1, Inner, Length * sizeof(CHAR16));
    Out[Length + 1] = u']';
  }
  // Inner may point into Text, so Text can be freed only after the copy.
  FreePoolAndClear(&Text);
  return Out;
}

// A text cut to Room columns with "..." when it is wider than Limit columns.
VOID CutWithDots(CHAR16 *Text, UINTN Limit, UINTN Room) {
  if (GetStringPixelWidth(Text) / 19 <= Limit) {
    return;
  }
  UINT16 Cut = FitStringToWidth(Text, Room);
  UINTN Length = StrLen(Text);
  // The dots take the place of the characters cut off; the buffer holds at least the original.
  if (Cut + 3u > Length) {
    // The dots move left until they end where the text ended. With 10 characters and a cut at 8, 8
    // + 3 exceeds 10, so the cut becomes 7, the dots fill 7 to 9 and the terminator stays at 10.
    Cut = static_cast<UINT16>(Length >= 3 ? Length - 3 : 0);
  }
  Text[Cut] = u'.';
  Text[Cut + 1] = u'.';
  Text[Cut + 2] = u'.';
  Text[Cut + 3] = 0;
}

// Reads the question's value from the cache, or its default when UseDefaults is set. The result
// means something only when Status reports success.
UINT64 ReadStoredValue(ONE_OF_OBJECT *OneOf, UINT8 UseDefaults, UINTN Width, EFI_STATUS *Status) {
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  UINT64 Value = 0;
  // The value is read straight into a 64-bit variable, so a wider request would write past it. A
  // narrower one fills the low bytes and leaves the rest zero.
  if (Width > sizeof(Value)) {
    Width = sizeof(Value);
  }
  *Status = Width == 0 ? EFI_INVALID_PARAMETER
                       : GetValueFromVariableCache(Info->VariableIndex, GetQuestionVarOffset(Info->Opcode), Width,
                                                   &Value, UseDefaults);
  return Value;
}

// Selects the option whose value is stored, without changing the cache. 0xFFFF means that the read
// failed or nothing matched, and Selected is then 0.
UINT16 FindCurrentOptionIndex(ONE_OF_OBJECT *OneOf) {
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  EFI_STATUS Status;
  UINT64 Value = ReadStoredValue(OneOf, 0, GetQuestionStorageWidth(Info->Opcode), &Status);
  OneOf->Selected = 0;
  if (EFI_ERROR(Status)) {
    return 0xFFFF;
  }
  for (UINT16 Index = 0; Index < OneOf->OptionCount; Index++) {
    if (OneOf->Options[Index].Value == Value) {
      OneOf->Selected = Index;
      return Index;
    }
  }
  return 0xFFFF;
}

// Makes sure the cache holds a value that one of the options has. It tries the stored value, then
// the default, then the smallest option value, and writes the last two into the cache, so drawing
// a control can change the cached variable.
VOID FindCurrentOption(ONE_OF_OBJECT *OneOf) {
  if (FindCurrentOptionIndex(OneOf) != 0xFFFF || OneOf->OptionCount == 0) {
    return;
  }
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  // An entry of the boot or driver order that matches no option is left as it is; the fallbacks
  // below would overwrite that slot of the order.
  if (Info->VariableIndex == kBootOrderIndex || Info->VariableIndex == kDriverOrderIndex) {
    return;
  }
  UINT16 Width = GetQuestionStorageWidth(Info->Opcode);
  UINTN Offset = GetQuestionVarOffset(Info->Opcode);
  // Width 1 gives 0xFF and width 2 gives 0xFFFF. Eight bytes need their own case because shifting
  // a 64-bit value by 64 is undefined.
  UINT64 Mask = Width >= 8 ? ~0ULL : ((1ULL << (8 * Width)) - 1);
  if (Info->SlotWidth != 0) {
    EFI_STATUS Status;
    UINT64 Default = ReadStoredValue(OneOf, 1, Info->SlotWidth, &Status);
    if (!EFI_ERROR(Status)) {
      for (UINT16 Index = 0; Index < OneOf->OptionCount; Index++) {
        // The default is read with SlotWidth, which may differ from the storage width, so only the
        // bytes that the question stores are compared.
        if ((OneOf->Options[Index].Value & Mask) == (Default & Mask)) {
          OneOf->Selected = Index;
          if (!EFI_ERROR(SetValueInVariableCache(Info->VariableIndex, Offset, Width, &Default))) {
            return;
          }
          // The default has an option but the cache refused it, so the search ends and the
          // smallest value is tried instead.
          break;
        }
      }
    }
  }
  UINT16 Smallest = 0;
  for (UINT16 Index = 1; Index < OneOf->OptionCount; Index++) {
    // The comparison is unsigned and strict, so the first of equal values wins: values 3, 1, 2
    // select index 1.
    if (OneOf->Options[Index].Value < OneOf->Options[Smallest].Value) {
      Smallest = Index;
    }
  }
  OneOf->Selected = Smallest;
  UINT64 Value = OneOf->Options[Smallest].Value;
  (VOID) SetValueInVariableCache(Info->VariableIndex, Offset, Width, &Value);  // A refused store is shown all the same.
}

// Commits the selected option. FALSE when the control is gone from the page afterwards.
BOOLEAN CommitOneOfSelection(ONE_OF_OBJECT **Control) {
  ONE_OF_OBJECT *OneOf = *Control;
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  BASE_OBJECT *Base = &OneOf->Control.Base;
  // With no valid option there is nothing to commit, and the control is still on the page, hence
  // TRUE.
  if (OneOf->Options == nullptr || OneOf->Selected >= OneOf->OptionCount) {
    return TRUE;
  }
  UINT64 Value = OneOf->Options[OneOf->Selected].Value;
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    Record->Target = Info->VariableIndex;
    Record->Offset = GetQuestionVarOffset(Info->Opcode);
    Record->Size = GetQuestionStorageWidth(Info->Opcode);
    // Data points to a local variable and is valid only while the callback runs; it is set back to
    // null afterwards so that the record keeps no dangling pointer.
    Record->Data = &Value;
    // Has to run before the callback, which hands on the new value.
    SaveControlOldValue(Info);
    Base->Callback(Base->CallbackContext, OneOf, Record);
    Record->Data = nullptr;
  }
  if (OneOf->CallbackQuestion) {
    (VOID) InvokeDriverCallback(Info, OneOf->CallbackQuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
    *Control = static_cast<ONE_OF_OBJECT *>(FindControlOnCurrentPage(Info->ControlType, Info->HiiHandle, Info->QuestionId));
    // The driver callback may have changed the page, so the control is looked up again by type,
    // handle and question id. Callers must go by *Control and the return value, not by the pointer
    // they had.
    return *Control != nullptr;
  }
  return TRUE;
}

// Counts timer events down to the next refresh. With an interval of 3 the first two events return
// EFI_INVALID_PARAMETER and the third restarts the count and refreshes. An open popup or an edit
// elsewhere on the page holds the count where it is.
EFI_STATUS TimerRefresh(ONE_OF_OBJECT *OneOf) {
  if (OneOf->Popup != nullptr || OneOf->RefreshCountdown == 0 || IsCurrentPageEditing()) {
    return EFI_INVALID_PARAMETER;
  }
  if (--OneOf->RefreshCountdown != 0) {
    return EFI_INVALID_PARAMETER;
  }
  OneOf->RefreshCountdown = RefreshByte(OneOf);
  return RefreshControlValue(ControlDataOf(OneOf));
}

// A key action mapped, a pointer action inside the control mapped, one outside: no key.
KEY_ACTION MapControlAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Action->Kind == ACTION_KIND_KEY) {
    return RunMapKeyHook(ActionKey(Action));
  }
  if (Action->Kind == ACTION_KIND_POINTER && IsPointerInsideControl(Object, Action)) {
    return RunMapMouseActionHook(ActionPointer(Action));
  }
  return KEY_ACTION_NONE;
}

// Only leaves marks for OneOfHandleAction, which closes the popup after the popup's own action
// handler has returned. Destroying it here could free an object whose method is still running. A
// null record means that it closed without a choice.
VOID EFIAPI OneOfPopupDone(VOID *Context, VOID *Popup, VOID *Record) {
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Context);
  if (OneOf != nullptr) {
    OneOf->PopupFinished = 1;
  }
  if (Record != nullptr) {
    gOneOfPopupChosen = 1;
  }
}

VOID EFIAPI OrderedListPopupDone(VOID *Context, VOID *Popup, VOID *Record) {
  auto *List = static_cast<ONE_OF_OBJECT *>(Context);
  if (List == nullptr) {
    return;
  }
  List->PopupFinished = 1;
  if (Record != nullptr) {
    // Here the record is read as the 16-bit index of the highlighted option. The ordered list
    // needs no "chosen" flag because it writes its order back however the popup ends.
    List->Selected = *static_cast<const UINT16 *>(Record);
  }
}

// Undoes OpenPopup: frees the popup and ends the editing state. It also works when no popup is
// open, as in OneOfDestroy.
VOID ClosePopup(ONE_OF_OBJECT *OneOf) {
  if (OneOf->Popup != nullptr) {
    (VOID) ControlMethodsOf(OneOf->Popup)->Base.Destroy(OneOf->Popup, TRUE);  // Always success.
    OneOf->Popup = nullptr;
  }
  OneOf->PopupFinished = 0;
  OneOf->Control.Editing = 0;
}

// Opens the option popup over the control's header copy; null when it cannot be made.
LIST_POPUP_OBJECT *OpenPopup(ONE_OF_OBJECT *OneOf, OBJECT_CALLBACK Done) {
  VOID *Popup = nullptr;
  if (EFI_ERROR(gListPopupMethods.Control.Base.Create(&Popup))) {
    return nullptr;
  }
  if (EFI_ERROR(ControlMethodsOf(Popup)->Base.Initialize(Popup, ControlDataOf(OneOf)))) {
    (VOID) ControlMethodsOf(Popup)->Base.Destroy(Popup, TRUE);  // Always success.
    return nullptr;
  }
  // From here on the control owns the popup. Editing stays set until ClosePopup clears it.
  OneOf->Popup = static_cast<LIST_POPUP_OBJECT *>(Popup);
  OneOf->PopupFinished = 0;
  OneOf->Control.Editing = 1;
  (VOID) ControlMethodsOf(Popup)->Base.SetCallback(Popup, OneOf, Done, nullptr);  // Stores the three.
  return OneOf->Popup;
}

// Puts the option texts into the popup in the control's display order.
VOID CopyOptionsToPopup(ONE_OF_OBJECT *List) {
  LIST_POPUP_OBJECT *Popup = List->Popup;
  if (Popup == nullptr || Popup->Options == nullptr) {
    return;
  }
  // The popup made its own item list, so its count may differ from the control's; the smaller one
  // keeps both arrays in bounds.
  UINT16 Count = Popup->ItemCount < List->OptionCount ? Popup->ItemCount : List->OptionCount;
  for (UINT16 Index = 0; Index < Count; Index++) {
    FreePoolAndClear(&Popup->Options[Index]);
    // The popup takes over the new string, and the text it replaces is freed first.
    Popup->Options[Index] = OptionText(List, Index);
  }
}

}  // namespace

// Objects point to these tables instead of copying them, so a changed entry takes effect for
// existing controls too.
ONE_OF_METHODS gOneOfMethods = kOneOfMethods;
ORDERED_LIST_METHODS gOrderedListMethods = kOrderedListMethods;

// Overwrites the contents of the tables and not their addresses, so existing objects stay valid.
// The popup and drag state starts afresh as well.
VOID ResetOneOfMethods(VOID) {
  gOneOfMethods = kOneOfMethods;
  gOrderedListMethods = kOrderedListMethods;
  gOneOfPopupChosen = 0;
  gOrderedListDragActive = 0;
  gOrderedListOptionCount = 0;
}

//
// One-of.
//

EFI_STATUS EFIAPI OneOfCreate(VOID **Object) {
  // Only the size and the method table are the one-of's own; the base part comes from the plain
  // control's Create.
  return CreateDerivedObject(Object, sizeof(ONE_OF_OBJECT), gControlMethods.Base.Create, &gOneOfMethods);
}

EFI_STATUS EFIAPI OneOfDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Object);
  // The base Destroy above was told to keep the memory, because the popup and options are still
  // reached through the object. The object itself goes last.
  ClosePopup(OneOf);
  FreePoolAndClear(&OneOf->Options);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OneOfInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  OneOf->PromptId = GetQuestionPromptId(Info->Opcode);
  OneOf->OptionsHiiHandle = Info->HiiHandle;
  // Must be cleared before LoadOptions, which sets the flag but does not reset it.
  OneOf->CallbackQuestion = 0;
  Status = LoadOptions(OneOf);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  OneOf->RefreshCountdown = RefreshByte(Object);
  OneOf->ValueColumn = gValueColumn;
  OneOf->Popup = nullptr;
  OneOf->PopupFinished = 0;
  UINT8 Colors[15];
  GetTextColors(Colors);
  // Foregrounds and backgrounds are kept apart and combined with OR into one attribute when
  // drawing.
  OneOf->Control.Background = Colors[0];
  OneOf->Control.Foreground = Colors[1];
  OneOf->PromptFocusedForeground = Colors[9];
  OneOf->PromptForeground = Colors[10];
  OneOf->SelectedForeground = Colors[5];
  OneOf->SelectedBackground = Colors[4];
  OneOf->ValueForeground = Colors[7];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OneOfDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &OneOf->Control;
  // While the popup is open it takes all drawing, and the control beneath is left alone.
  if (OneOf->Popup != nullptr) {
    (VOID) ControlMethodsOf(OneOf->Popup)->Base.Draw(OneOf->Popup);  // The popup shows what it can.
    return EFI_SUCCESS;
  }
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  // Condition 0 is drawn normally and 3 is drawn greyed; with any other condition nothing is
  // drawn.
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  // The options are read again on each draw, so a list that has changed since shows up. The
  // current option must be looked up after this, against the new list.
  EFI_STATUS Status = LoadOptions(OneOf);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FindCurrentOption(OneOf);
  UINT8 PromptForeground = Greyed ? kGreyedForeground
                                  : (Control->Focused ? OneOf->PromptFocusedForeground : OneOf->PromptForeground);
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt != nullptr) {
    DrawControlPrompt(Object, Prompt, OneOf->ValueColumn, static_cast<UINT8>(PromptForeground | Control->Background));
    FreePool(Prompt);
  }
  UINT8 ValueAttribute = Control->Focused && !Greyed
                             ? static_cast<UINT8>(OneOf->SelectedForeground | OneOf->SelectedBackground)
                             : static_cast<UINT8>((Greyed ? kGreyedForeground : OneOf->ValueForeground) |
                                                  Control->Background);
  UINTN Column = Control->Column + OneOf->ValueColumn;
  // Both widths are unsigned, so a control narrower than its value column gets a room of 0 instead
  // of a huge number.
  UINTN Room = Control->Width > OneOf->ValueColumn ? Control->Width - OneOf->ValueColumn : 0;
  UINTN Shown = 0;
  CHAR16 *Value = BracketedOption(OneOf, OneOf->Selected);
  if (Value != nullptr) {
    if (Control->Height < 2) {
      // With a room of 30 columns, a value wider than 26 is cut to 23, and the three dots bring it
      // back to 26.
      CutWithDots(Value, Room > 4 ? Room - 4 : 0, Room > 7 ? Room - 7 : 0);
      DrawStringAt(Column, Control->Row, Value, ValueAttribute);
      Shown = GetStringColumnWidth(Value);
    } else {
      DrawWrappedStringAt(Column, Control->Row, Room, Control->Height, Value, ValueAttribute);
    }
    FreePool(Value);
  }
  UINT8 BlankAttribute = static_cast<UINT8>((Greyed ? kGreyedForeground : OneOf->ValueForeground) | Control->Background);
  // After a single-row value, blanks fill the rest of the row so that nothing of a longer earlier
  // value remains.
  for (UINTN Offset = Shown; OneOf->ValueColumn + Offset < Control->Width; Offset++) {
    DrawStringAt(Column + Offset, Control->Row, u" ", BlankAttribute);
  }
  WidenDirtyRows(Control->Row, Control->Row + Control->Height);
  // A greyed control was drawn, but the caller gets 3 instead of success so that it can tell.
  return Greyed ? 3 : EFI_SUCCESS;
}

// Finds the neighbour's value and passes it to the page callback as the new value of this
// control's slot. The order is not changed here: for the order 4, 1, 2 and position 1, the front
// gives 4 and the back gives 2.
VOID MoveBootOrderEntry(ONE_OF_OBJECT *OneOf, BOOLEAN TowardsFront) {
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  UINT16 NewValue = 0;
  if (Info->VariableIndex == kLegacyDevOrderIndex) {
    if (EFI_ERROR(GetAdjacentLegacyDevice(Info, TowardsFront, &NewValue))) {
      return;
    }
  } else {
    UINTN Count = Info->VariableIndex == kBootOrderIndex ? gBootOptionCount : gDriverOptionCount;
    // Order entries are 16 bits wide, so offset 6 is position 3.
    UINTN Position = GetQuestionVarOffset(Info->Opcode) / 2;
    UINTN Size = 0;
    auto *Order = static_cast<UINT16 *>(GetVariableFromCache(Info->VariableIndex, &Size));
    if (Order == nullptr) {
      return;
    }
    // Every read stays inside the order as cached, whatever the option count says.
    UINTN Entries = Size / sizeof(UINT16);
    if (Count > Entries) {
      Count = Entries;
    }
    if (Position >= Entries) {
      FreePool(Order);
      return;
    }
    UINT16 Own = Order[Position];
    // The entry's own value stays the answer when there is nowhere to move: a free slot, the first
    // entry going forwards, or the last used one going back. The callback below is still called
    // then.
    NewValue = Own;
    if (Own != gFreeBootNumber) {
      if (TowardsFront) {
        NewValue = Order[Position > 0 ? Position - 1 : 0];
      } else if (Position + 1 < Count && Order[Position + 1] != gFreeBootNumber) {
        NewValue = Order[Position + 1];
      }
    }
    // The order is freed here, so it is a copy made for this call and writing to it would not
    // reach the cache.
    FreePool(Order);
  }
  BASE_OBJECT *Base = &OneOf->Control.Base;
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    Record->Target = Info->VariableIndex;
    Record->Offset = GetQuestionVarOffset(Info->Opcode);
    Record->Size = GetQuestionStorageWidth(Info->Opcode);
    Record->Data = &NewValue;
    Base->Callback(Base->CallbackContext, OneOf, Record);
    Record->Data = nullptr;
  }
}

namespace {

EFI_STATUS HandleOneOfKey(ONE_OF_OBJECT *OneOf, ACTION_OBJECT *Action) {
  CONTROL_INFO *Info = ControlDataOf(OneOf);
  switch (MapControlAction(OneOf, Action)) {
    case KEY_ACTION_ENTER: {
      LIST_POPUP_OBJECT *Popup = OpenPopup(OneOf, OneOfPopupDone);
      if (Popup == nullptr) {
        return EFI_SUCCESS;
      }
      // The popup stays at least five columns narrower than the screen, 75 on an 80-column one.
      // The alternative of 1 avoids wrapping below zero on a tiny screen.
      UINTN Limit = gMaxColumns > 5 ? gMaxColumns - 5 : 1;
      if (Popup->Popup.Control.Width > Limit) {
        Popup->Popup.Control.Width = static_cast<UINT16>(Limit);
      }
      // Opens the popup on the current option. The popup may hold fewer items than the control, so
      // the index is checked against its own count.
      if (OneOf->Selected < Popup->ItemCount) {
        Popup->Current = OneOf->Selected;
      }
      (VOID) ControlMethodsOf(Popup)->Base.Draw(Popup);  // The popup shows what it can.
      return EFI_SUCCESS;
    }
    case KEY_ACTION_PLUS:
    case KEY_ACTION_MINUS: {
      // Two keys share this case, so the action is mapped again to tell them apart. A replacement
      // map hook must therefore give the same answer twice.
      BOOLEAN Plus = MapControlAction(OneOf, Action) == KEY_ACTION_PLUS;
      // In an order, stepping moves the entry itself, with '+' going towards the front, instead of
      // picking another option.
      if (IsOrderVariable(Info->VariableIndex)) {
        MoveBootOrderEntry(OneOf, Plus);
        return EFI_SUCCESS;
      }
      // Without this check, '-' on an empty list would compute 0 - 1 and select 0xFFFF.
      if (OneOf->OptionCount == 0) {
        return EFI_SUCCESS;
      }
      if (Plus) {
        // Stepping wraps around: with three options '+' goes from 2 to 0 and '-' from 0 to 2.
        OneOf->Selected = OneOf->Selected + 1u >= OneOf->OptionCount ? 0 : static_cast<UINT16>(OneOf->Selected + 1);
      } else {
        OneOf->Selected = OneOf->Selected == 0 ? static_cast<UINT16>(OneOf->OptionCount - 1)
                                               : static_cast<UINT16>(OneOf->Selected - 1);
      }
      ONE_OF_OBJECT *Current = OneOf;
      (VOID) CommitOneOfSelection(&Current);  // A control the driver removed is simply gone.
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
}

}  // namespace

EFI_STATUS EFIAPI OneOfHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Object);
  // Timer events come before the focus and read-only checks, so a control without the focus is
  // refreshed too.
  if (Action->Kind == ACTION_KIND_TIMER) {
    return TimerRefresh(OneOf);
  }
  if ((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0 || !OneOf->Control.Focused) {
    return EFI_INVALID_PARAMETER;
  }
  if (OneOf->Popup == nullptr) {
    if (Action->Kind == ACTION_KIND_KEY || Action->Kind == ACTION_KIND_POINTER) {
      return HandleOneOfKey(OneOf, Action);
    }
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = ControlMethodsOf(OneOf->Popup)->Base.HandleAction(OneOf->Popup, Action);
  if (OneOf->PopupFinished) {
    // The popup's highlight has to be read before ClosePopup frees the popup.
    UINT16 Chosen = OneOf->Popup->Current;
    ClosePopup(OneOf);
    // Closing without a choice, or choosing the option already selected, commits nothing and calls
    // no callback.
    if (gOneOfPopupChosen && Chosen != OneOf->Selected && Chosen < OneOf->OptionCount) {
      OneOf->Selected = Chosen;
      // Cleared before the commit because the early return below would otherwise leave it set for
      // the next popup.
      gOneOfPopupChosen = 0;
      ONE_OF_OBJECT *Current = OneOf;
      if (!CommitOneOfSelection(&Current)) {
        return EFI_SUCCESS;
      }
    }
    gOneOfPopupChosen = 0;
  }
  return Result;
}

// The height is the larger of the wrapped value's and the wrapped prompt's row count. The current
// option is looked up with FindCurrentOptionIndex, so measuring does not write a fallback into the
// cache as drawing does.
EFI_STATUS EFIAPI OneOfGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *OneOf = static_cast<ONE_OF_OBJECT *>(Object);
  (VOID) LoadOptions(OneOf);  // The previous options stay when the list cannot be read.
  (VOID) FindCurrentOptionIndex(OneOf);
  UINTN FrameWidth = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Width : 0;
  UINTN FrameLeft = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Column : 0;
  *Height = 1;
  CHAR16 *Text = OptionText(OneOf, OneOf->Selected);
  if (Text != nullptr) {
    FreePool(Text);
    CHAR16 *Value = BracketedOption(OneOf, OneOf->Selected);
    // With a frame of 80 columns, a value column of 30 and an indent of 3, 35 columns are used and
    // the value wraps at 45. A frame that is too narrow wraps at 1.
    UINTN Used = OneOf->ValueColumn + gControlIndent + 2u;
    *Height = WrappedLineCount(Value, FrameWidth > Used ? FrameWidth - Used : 1);
    FreePoolAndClear(&Value);
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The prompt has only the columns between the indent and the value column.
  UINTN Used = FrameLeft + gControlIndent;
  UINT16 Lines = WrappedLineCount(Prompt, OneOf->ValueColumn > Used ? OneOf->ValueColumn - Used : 1);
  FreePool(Prompt);
  if (Lines > *Height) {
    *Height = Lines;
  }
  return EFI_SUCCESS;
}

//
// Ordered list.
//

EFI_STATUS EFIAPI OrderedListCreate(VOID **Object) {
  EFI_STATUS Status = gOneOfMethods.Base.Create(Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The object is a complete one-of; only its method table is swapped, so both kinds share the
  // same layout and the one-of's Destroy fits.
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gOrderedListMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OrderedListDestroy(VOID *Object, BOOLEAN FreeObject) { return gOneOfMethods.Base.Destroy(Object, FreeObject); }

EFI_STATUS EFIAPI OrderedListInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gOneOfMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  return EFI_SUCCESS;
}

namespace {

UINT8 OptionWidth(ONE_OF_OBJECT *List) {
  UINT8 Type = 0;
  // One byte is the starting value, which stands if GetOrderedListOptionType leaves it alone.
  UINT8 Width = 1;
  GetOrderedListOptionType(ControlDataOf(List), &Type, &Width);
  return Width;
}

UINT8 MaxContainers(ONE_OF_OBJECT *List) {
  const UINT8 *Opcode = ControlDataOf(List)->Opcode;
  // The low seven bits of byte 1 are the opcode's length. The container count is byte 13, so an
  // opcode shorter than 14 bytes does not have it and counts as 0.
  return (Opcode != nullptr && (Opcode[1] & 0x7F) >= 14) ? Opcode[13] : 0;
}

// Width 2 turns 0x12345 into 0x2345. Eight bytes or more are passed through, as a shift by 64 is
// undefined.
UINT64 LowBytes(UINT64 Value, UINTN Width) { return Width >= 8 ? Value : (Value & ((1ULL << (8 * Width)) - 1)); }

}  // namespace

// Sorts the loaded options into the stored order by swapping in place. Options 1, 2, 3 with 3, 1,
// 2 stored become 3, 2, 1 after the first position and 3, 1, 2 after the second. When the variable
// cannot be read the options keep the order they were loaded in.
VOID ApplyOrderFromVariable(ONE_OF_OBJECT *List) {
  UINTN Width = OptionWidth(List);
  UINTN Containers = MaxContainers(List);
  if (Containers == 0 || List->OptionCount < 2) {
    return;
  }
  CONTROL_INFO *Info = ControlDataOf(List);
  auto *Stored = static_cast<UINT8 *>(AllocateZeroPool(Containers * Width));
  if (Stored == nullptr) {
    return;
  }
  if (EFI_ERROR(GetValueFromVariableCache(Info->VariableIndex, GetQuestionVarOffset(Info->Opcode), Containers * Width,
                                          Stored, 0))) {
    FreePool(Stored);
    return;
  }
  for (UINTN Position = 0; Position + 1 < List->OptionCount && Position < Containers; Position++) {
    UINT64 Wanted = 0;
    CopyMem(&Wanted, Stored + Position * Width, Width);
    // The search starts behind the current position, so options already placed are not moved
    // again. A stored value that no later option has, such as zero padding, leaves the position as
    // it is.
    for (UINTN Search = Position + 1; Search < List->OptionCount; Search++) {
      if (LowBytes(List->Options[Search].Value, Width) == Wanted) {
        ONE_OF_OPTION Swap = List->Options[Position];
        List->Options[Position] = List->Options[Search];
        List->Options[Search] = Swap;
        break;
      }
    }
  }
  FreePool(Stored);
}

EFI_STATUS EFIAPI OrderedListDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *List = static_cast<ONE_OF_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &List->Control;
  if (List->Popup != nullptr) {
    (VOID) ControlMethodsOf(List->Popup)->Base.Draw(List->Popup);  // The popup shows what it can.
    return EFI_SUCCESS;
  }
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = LoadOptions(List);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // LoadOptions has just rebuilt the list in its own order, so the stored order must be applied
  // after each load and before any row is drawn.
  ApplyOrderFromVariable(List);
  UINT8 PromptForeground = Greyed ? kGreyedForeground
                                  : (Control->Focused ? List->PromptFocusedForeground : List->PromptForeground);
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt != nullptr) {
    DrawControlPrompt(Object, Prompt, List->ValueColumn, static_cast<UINT8>(PromptForeground | Control->Background));
    FreePool(Prompt);
  }
  UINT8 ValueAttribute = Control->Focused && !Greyed
                             ? static_cast<UINT8>(List->SelectedForeground | List->SelectedBackground)
                             : static_cast<UINT8>((Greyed ? kGreyedForeground : List->ValueForeground) |
                                                  Control->Background);
  UINTN Room = Control->Width > List->ValueColumn ? Control->Width - List->ValueColumn : 0;
  for (UINT16 Index = 0; Index < List->OptionCount; Index++) {
    CHAR16 *Value = BracketedOption(List, Index);
    if (Value == nullptr) {
      continue;
    }
    CutWithDots(Value, Room > 2 ? Room - 2 : 0, Room > 4 ? Room - 4 : 0);
    DrawStringAt(Control->Column + List->ValueColumn, Control->Row + Index, Value, ValueAttribute);
    FreePool(Value);
  }
  // The last row is the first plus the count less one: four options from row 10 cover 10 to 13. An
  // empty list must not subtract from zero.
  WidenDirtyRows(Control->Row, Control->Row + (List->OptionCount != 0 ? List->OptionCount - 1 : 0));
  return Greyed ? 3 : EFI_SUCCESS;
}

// Swaps the selected option with its neighbour in memory only; the variable follows in
// OrderedListWriteBack. Selected itself is not moved here, which is left to the caller. At either
// end of the list EFI_NOT_FOUND is returned and nothing changes.
EFI_STATUS MoveOrderedListOption(ONE_OF_OBJECT *List, BOOLEAN TowardsFront) {
  if (List->Options == nullptr || List->Selected >= List->OptionCount) {
    return EFI_NOT_FOUND;
  }
  if ((TowardsFront && List->Selected == 0) || (!TowardsFront && List->Selected + 1u >= List->OptionCount)) {
    return EFI_NOT_FOUND;
  }
  UINT16 Other = TowardsFront ? static_cast<UINT16>(List->Selected - 1) : static_cast<UINT16>(List->Selected + 1);
  ONE_OF_OPTION Swap = List->Options[List->Selected];
  List->Options[List->Selected] = List->Options[Other];
  List->Options[Other] = Swap;
  if (List->Popup != nullptr) {
    // The popup keeps its own texts, so they are copied again after the swap and the highlight is
    // set on the option's new place.
    CopyOptionsToPopup(List);
    List->Popup->Current = Other;
    (VOID) gOneOfMethods.Base.Draw(List);  // Draws the popup.
  }
  return EFI_SUCCESS;
}

VOID OrderedListWriteBack(ONE_OF_OBJECT *List) {
  CONTROL_INFO *Info = ControlDataOf(List);
  BASE_OBJECT *Base = &List->Control.Base;
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    // The boot and legacy orders are written as 16-bit entries, one for each option, whatever
    // width the opcode gives.
    BOOLEAN Words = Info->VariableIndex == kBootOrderIndex || Info->VariableIndex == kLegacyDevOrderIndex;
    UINTN Width = Words ? 2 : OptionWidth(List);
    // Other lists fill all their containers. With 8 containers and 5 one-byte options, 8 bytes are
    // written and the last 3 are zero, so no old entries stay behind the new ones.
    UINTN Entries = Words ? List->OptionCount : (MaxContainers(List) > List->OptionCount ? MaxContainers(List)
                                                                                           : List->OptionCount);
    UINTN Size = Entries * Width;
    auto *Data = static_cast<UINT8 *>(AllocateZeroPool(Size != 0 ? Size : 1));
    if (Data == nullptr) {
      return;
    }
    for (UINTN Index = 0; Index < List->OptionCount; Index++) {
      UINT64 Value = List->Options[Index].Value;
      // Copies the low bytes of the value, which come first on this little-endian platform.
      CopyMem(Data + Index * Width, &Value, Width);
    }
    Record->Target = Info->VariableIndex;
    Record->Offset = GetQuestionVarOffset(Info->Opcode);
    Record->Size = static_cast<UINT32>(Size);
    Record->Data = Data;
    gOrderedListOptionCount = List->OptionCount;
    SaveControlOldValue(Info);
    Base->Callback(Base->CallbackContext, List, Record);
    // The record outlives the buffer, so its pointer is cleared before the buffer is freed.
    Record->Data = nullptr;
    FreePool(Data);
  }
  // The driver is told after the page callback has passed on the new order, and also when no page
  // callback is set.
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    (VOID) InvokeDriverCallback(Info, Info->QuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
  }
}

EFI_STATUS EFIAPI OrderedListHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *List = static_cast<ONE_OF_OBJECT *>(Object);
  if (Action->Kind == ACTION_KIND_TIMER) {
    return TimerRefresh(List);
  }
  if ((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0 || !List->Control.Focused) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_ACTION Key = MapControlAction(Object, Action);
  EFI_STATUS Result = EFI_INVALID_PARAMETER;
  if (List->Popup != nullptr) {
    LIST_POPUP_OBJECT *Popup = List->Popup;
    // Pointer drags over the popup move the highlighted option.
    if (Action->Kind == ACTION_KIND_POINTER) {
      const POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
      CONTROL_OBJECT *Box = &Popup->Popup.Control;
      // The popup can reach beyond the control, so the pointer is mapped without the
      // inside-the-control test that MapControlAction makes.
      KEY_ACTION Mapped = RunMapMouseActionHook(ActionPointer(Action));
      BOOLEAN Within = Pointer->Row + 1 >= Box->Row && Pointer->Row < static_cast<UINT32>(Box->Row) + Box->Height &&
                       Pointer->Column >= Box->Column && Pointer->Column < static_cast<UINT32>(Box->Column) + Box->Width;
      // Drops the key mapped for the control beneath; over an open popup only a drag can produce
      // one.
      Key = KEY_ACTION_NONE;
      if (Within && Mapped != KEY_ACTION_ENTER) {
        // The option rows start one below the top of the box and are scrolled by FirstShown: box
        // row 5, option 4 and first shown 2 give row 8.
        UINT32 HighlightRow = Box->Row + 1u + List->Selected - Popup->FirstShown;
        if (Mapped == KEY_ACTION_POINTER_DRAG) {
          if (!gOrderedListDragActive) {
            // The first drag event only takes hold, and only on the highlighted row. Later ones
            // move the option one place per event towards the pointer.
            gOrderedListDragActive = Pointer->Row == HighlightRow ? 1 : 0;
          } else if (Pointer->Row > HighlightRow) {
            Key = KEY_ACTION_MINUS;
          } else if (Pointer->Row < HighlightRow) {
            Key = KEY_ACTION_PLUS;
          }
        } else {
          // Any other action inside the box, apart from Enter, ends the drag.
          gOrderedListDragActive = 0;
        }
      }
    }
    // '+' and '-' are kept from the popup because they reorder the options further down.
    // Everything else is the popup's own business.
    if (Key != KEY_ACTION_PLUS && Key != KEY_ACTION_MINUS) {
      Result = ControlMethodsOf(Popup)->Base.HandleAction(Popup, Action);
      if (List->Popup != nullptr && !List->PopupFinished) {
        // The selection follows the popup's highlight, so the next move takes the option that the
        // user sees marked.
        List->Selected = List->Popup->Current;
      }
    }
    if (List->PopupFinished) {
      ClosePopup(List);
      gOrderedListDragActive = 0;
      // The order is written however the popup was closed, since the options were already moved
      // while it was open. The popup is closed first and List is not used afterwards, because the
      // driver callback may remove the control.
      OrderedListWriteBack(List);
      return Result;
    }
  } else if (Key == KEY_ACTION_ENTER) {
    LIST_POPUP_OBJECT *Popup = OpenPopup(List, OrderedListPopupDone);
    if (Popup == nullptr) {
      return EFI_SUCCESS;
    }
    // The popup was set up from the question alone and does not know the stored order, so its
    // texts are replaced with the control's.
    CopyOptionsToPopup(List);
    UINTN Widest = 0;
    for (UINT16 Index = 0; Index < List->OptionCount; Index++) {
      CHAR16 *Text = OptionText(List, Index);
      UINTN Columns = GetStringColumnWidth(Text);
      Widest = Columns > Widest ? Columns : Widest;
      FreePoolAndClear(&Text);
    }
    // The box is only ever widened: a longest text of 20 columns needs 25.
    if (Widest + 5 > Popup->Popup.Control.Width) {
      Popup->Popup.Control.Width = static_cast<UINT16>(Widest + 5);
    }
    if (List->Selected >= List->OptionCount) {
      List->Selected = 0;
    }
    Popup->Current = List->Selected;
    (VOID) ControlMethodsOf(Popup)->Base.Draw(Popup);  // The popup shows what it can.
    return EFI_SUCCESS;
  }
  // Reordering works only while the popup is open; without it these keys fall through and are
  // reported as not handled.
  if (List->Popup != nullptr && (Key == KEY_ACTION_PLUS || Key == KEY_ACTION_MINUS)) {
    if (!EFI_ERROR(MoveOrderedListOption(List, Key == KEY_ACTION_PLUS))) {
      if (Key == KEY_ACTION_PLUS) {
        // The selection moves along with the option, so repeated keys carry the same option
        // further.
        List->Selected = List->Selected > 0 ? static_cast<UINT16>(List->Selected - 1) : 0;
      } else if (List->Selected + 1u < List->OptionCount) {
        List->Selected = static_cast<UINT16>(List->Selected + 1);
      }
    }
    // A move refused at the end of the list still counts as handled.
    return EFI_SUCCESS;
  }
  return Result;
}

// One row for each option, or more when the wrapped prompt is taller. The count is the one from
// the last load, as the options are not read again here.
EFI_STATUS EFIAPI OrderedListGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *List = static_cast<ONE_OF_OBJECT *>(Object);
  *Height = 1;
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = (Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Column : 0) + gControlIndent;
  UINT16 Lines = WrappedLineCount(Prompt, List->ValueColumn > Used ? List->ValueColumn - Used : 1);
  FreePool(Prompt);
  *Height = Lines > List->OptionCount ? Lines : List->OptionCount;
  // An empty list with no prompt lines still takes one row.
  if (*Height == 0) {
    *Height = 1;
  }
  return EFI_SUCCESS;
}

// The in-place edit control (a value edited as text in the value column of its row) and the
// numeric control derived from it: the value in the question's display base, typed digits that
// replace it, '+' and '-' steps, the range check on Enter and the commit through the frame.
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextPopups.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

// A number is edited as text, and the text is turned back into a value on Enter. The numeric class
// filters keys and clicks, then passes the accepted ones to the inline edit, which holds Text, the
// SavedText to go back to and the Editing flag. Enter parses Text, checks the range and commits;
// an out-of-range value replays Esc so that the saved text returns. Outside an edit, each numeric
// draw that passes the condition test reads the variable cache again. Calls to the parent class go
// through the writable method tables, and width, range and display base must be set before a value
// is read or formatted.
constexpr UINT8 kGreyedForeground = 0x08;

// Constant master copy: the writable table starts from it, and ResetNumericMethods restores it.
// Entries are matched by position.
const INLINE_EDIT_METHODS kInlineEditMethods = {
    {InlineEditCreate, InlineEditDestroy, InlineEditInitialize, InlineEditDraw, InlineEditHandleAction,
     ControlForwardSetCallback},
    InlineEditSetFocus,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetControlHeightReturnUnsupported,
};

// The small Numeric setters look up gInlineEditMethods at call time, so an entry replaced in that
// table takes effect for numerics too.
const NUMERIC_METHODS kNumericMethods = {
    {NumericCreate, NumericDestroy, NumericInitialize, NumericDraw, NumericHandleAction, NumericSetCallback},
    SetFocusIfEnabled,
    NumericSetPosition,
    NumericSetDimensions,
    NumericSetAttributes,
    NumericGetControlHeight,
};

// The low Width bytes of Value, sign-extended; Value itself for a width other than 1, 2, 4 or 8.
INT64 SignExtend(UINT64 Value, UINT16 Width) {
  // The cast keeps the low bytes and takes their top bit as the sign: 0xFF is -1 at width 1 but
  // 255 at width 2.
  switch (Width) {
    case 1:
      return static_cast<INT8>(Value);
    case 2:
      return static_cast<INT16>(Value);
    case 4:
      return static_cast<INT32>(Value);
    default:
      return static_cast<INT64>(Value);
  }
}

UINT64 Truncate(UINT64 Value, UINT16 Width) {
  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. At width 1 the
  // mask is (1 << 8) - 1 = 0xFF.
  return Width >= 8 ? Value : (Value & ((1ULL << (8 * Width)) - 1));
}

BOOLEAN IsRegularWidth(UINT16 Width) { return Width == 1 || Width == 2 || Width == 4 || Width == 8; }

// Writes the digits of Magnitude in Base (lower-case), after an optional '-', into at most Room
// characters of Text and terminates it.
VOID FormatUnsigned(CHAR16 *Text, UINTN Room, UINT64 Magnitude, UINT32 Base, BOOLEAN Negative) {
  // Room for 64 bits in the bases used here: at most 20 digits in decimal and 16 in hexadecimal.
  CHAR16 Digits[24];
  UINTN Count = 0;
  // The body runs at least once, so a value of 0 yields the digit "0" and not an empty text.
  do {
    UINT32 Digit = static_cast<UINT32>(Magnitude % Base);
    Digits[Count++] = static_cast<CHAR16>(Digit < 10 ? u'0' + Digit : u'a' + Digit - 10);
    Magnitude /= Base;
  } while (Magnitude != 0);
  UINTN Out = 0;
  if (Negative && Out < Room) {
    Text[Out++] = u'-';
  }
  // The digits were collected lowest first, so they are written backwards. If Room is too small,
  // the lowest digits are lost. The terminator may land at Text[Room], so the buffer must hold
  // Room + 1 characters.
  while (Count > 0 && Out < Room) {
    Text[Out++] = Digits[--Count];
  }
  Text[Out] = 0;
}

// Goes to the inline edit's Draw and not through the object's own table: NumericDraw would replace
// Text with the cached value once Editing is 0.
EFI_STATUS RedrawInlineEdit(VOID *Object) { return gInlineEditMethods.Base.Draw(Object); }

UINT8 RefreshByte(VOID *Object) {
  return static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                            CONTROL_FLAG_REFRESH_SHIFT);
}

// A key action of the same action object, with scan code and character replaced.
VOID TurnIntoKey(ACTION_OBJECT *Copy, const ACTION_OBJECT *Action, UINT16 ScanCode, CHAR16 Character) {
  *Copy = *Action;
  Copy->Kind = ACTION_KIND_KEY;
  // A pointer action carries other data in this area; clearing it keeps leftovers out of the key
  // record.
  ZeroMem(Copy->Data, sizeof(Copy->Data));
  KEY_RECORD *Key = ActionKey(Copy);
  Key->ScanCode = ScanCode;
  Key->UnicodeChar = Character;
}

#define SCAN_CODE_ESC 0x17

}  // namespace

INLINE_EDIT_METHODS gInlineEditMethods = kInlineEditMethods;
NUMERIC_METHODS gNumericMethods = kNumericMethods;

VOID ResetNumericMethods(VOID) {
  gInlineEditMethods = kInlineEditMethods;
  gNumericMethods = kNumericMethods;
}

//
// In-place edit.
//

EFI_STATUS EFIAPI InlineEditCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(INLINE_EDIT_OBJECT), gControlMethods.Base.Create, &gInlineEditMethods);
}

EFI_STATUS EFIAPI InlineEditDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gControlMethods.Base.Destroy(Object, FALSE);  // Always success.
  auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
  // The text may be a masked secret: wipe both copies before they go.
  WipeAndFreeString(&Edit->Text);
  WipeAndFreeString(&Edit->SavedText);
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InlineEditInitialize(VOID *Object, VOID *Record) {
  // The parent fills in the control data and geometry that the rest of this method reads.
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  Edit->PromptFocusedForeground = Colors[9];
  Edit->PromptForeground = Colors[10];
  Edit->FocusedValueForeground = Colors[5];
  Edit->EditBackground = Colors[11];
  Edit->EditForeground = Colors[12];
  Edit->Control.Foreground = Colors[7];
  Edit->Control.Background = Colors[6];
  Edit->ValueColumn = static_cast<UINT8>(gValueColumn);
  UINT16 Width = GetQuestionStorageWidth(Info->Opcode);
  // A capacity of 0 means no derived class has chosen one. Widths below 2 get 4 characters and
  // others three per byte, so width 2 gets 6.
  if (Edit->Capacity == 0) {
    Edit->Capacity = static_cast<UINT16>(Width < 2 ? 4 : 3 * Width);
  }
  // With a control 60 columns wide and the value at column 30, Room is 60 - 30 - 2 = 28. The
  // comparison comes first so that the unsigned subtraction cannot wrap in a narrow control.
  UINTN Room = Edit->Control.Width > Edit->ValueColumn + 2u ? Edit->Control.Width - Edit->ValueColumn - 2u : 0;
  Edit->FieldWidth = static_cast<UINT16>(Edit->Capacity < Room ? Edit->Capacity : Room);
  WipeAndFreeString(&Edit->Text);
  WipeAndFreeString(&Edit->SavedText);
  // One character beyond Capacity holds the terminator. Every whole-buffer copy between Text and
  // SavedText depends on both having this same size.
  UINTN Bytes = (static_cast<UINTN>(Edit->Capacity) + 1) * sizeof(CHAR16);
  Edit->Text = static_cast<CHAR16 *>(AllocateZeroPool(Bytes));
  Edit->SavedText = static_cast<CHAR16 *>(AllocateZeroPool(Bytes));
  // Either both buffers exist or neither does, so the null test on Text in the draw and key
  // methods covers SavedText as well.
  if (Edit->Text == nullptr || Edit->SavedText == nullptr) {
    FreePoolAndClear(&Edit->Text);
    FreePoolAndClear(&Edit->SavedText);
    return EFI_OUT_OF_RESOURCES;
  }
  Edit->MaskCharacter = (Info->Opcode[0] == EFI_IFR_PASSWORD_OP) ? u'*' : 0;
  // The stored bytes as they are, never past the text's own room.
  UINTN Copy = Width < Bytes - sizeof(CHAR16) ? Width : Bytes - sizeof(CHAR16);
  // For a numeric, these raw bytes are just a passing state: NumericInitialize formats the value
  // over them before it returns.
  if (Copy != 0) {
    (VOID) GetValueFromVariableCache(Info->VariableIndex, GetQuestionVarOffset(Info->Opcode), Copy, Edit->Text, 0);  // Nothing stored: an empty text.
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InlineEditDraw(VOID *Object) {
  if (Object == nullptr || static_cast<INLINE_EDIT_OBJECT *>(Object)->Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Edit->Control;
  UINT8 PromptForeground = Control->Focused ? Edit->PromptFocusedForeground : Edit->PromptForeground;
  UINT8 ValueAttribute;
  if (Control->Focused) {
    // A focused field has two looks on the same background: one foreground while it is edited and
    // another while it is merely selected.
    ValueAttribute = Control->Editing ? static_cast<UINT8>(Edit->EditBackground | Edit->EditForeground)
                                      : static_cast<UINT8>(Edit->EditBackground | Edit->FocusedValueForeground);
  } else {
    ValueAttribute = static_cast<UINT8>(Control->Foreground | Control->Background);
  }
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  if (Greyed) {
    PromptForeground = kGreyedForeground;
    // Keeps the background in the high four bits and replaces the foreground: 0x17 becomes 0x18.
    ValueAttribute = static_cast<UINT8>((ValueAttribute & 0xF0) | kGreyedForeground);
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  DrawControlPrompt(Object, Prompt, Edit->ValueColumn, static_cast<UINT8>(PromptForeground | Control->Background));
  FreePoolAndClear(&Prompt);
  UINTN Column = Control->Column + Edit->ValueColumn;
  // The whole field is blanked first, so a shorter text leaves no characters of the longer one
  // behind it.
  for (UINTN Index = 0; Index < Edit->FieldWidth; Index++) {
    DrawStringAt(Column + Index, Control->Row, u" ", ValueAttribute);
  }
  if (Edit->MaskCharacter != 0) {
    // One mask character is drawn per column of text and no more than the field holds, so the text
    // itself does not reach the screen.
    UINTN Count = GetStringColumnWidth(Edit->Text);
    Count = Count < Edit->FieldWidth ? Count : Edit->FieldWidth;
    CHAR16 Mask[2] = {Edit->MaskCharacter, 0};
    for (UINTN Index = 0; Index < Count; Index++) {
      DrawStringAt(Column + Index, Control->Row, Mask, ValueAttribute);
    }
  } else {
    DrawStringAt(Column, Control->Row, Edit->Text, ValueAttribute);
  }
  WidenDirtyRows(Control->Row, Control->Row);
  // Flushed at once, so each typed character shows without waiting for a later draw.
  FlushScreenBuffer();
  return Greyed ? 3 : EFI_SUCCESS;
}

namespace {

// EFI_INVALID_PARAMETER tells the caller that the key was not used here. Editing and SavedText go
// together: each place that sets Editing first saves the text, so a cancel has something to go
// back to.
EFI_STATUS ProcessInlineEditKey(VOID *Object, const KEY_RECORD *Key) {
  auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Edit->Control;
  UINTN Length = StrLen(Edit->Text);
  switch (RunMapKeyHook(const_cast<KEY_RECORD *>(Key))) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
      // There is no cursor to move, as characters are added and removed at the end. During an edit
      // the key is swallowed; otherwise it is left for others.
      return Control->Editing ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
    case KEY_ACTION_ESC:
      if (!Control->Editing) {
        return EFI_INVALID_PARAMETER;
      }
      // Up, Down and Esc cancel an edit at this level. The numeric class commits on Up and Down
      // before they could get here.
      CopyMem(Edit->Text, Edit->SavedText, (static_cast<UINTN>(Edit->Capacity) + 1) * sizeof(CHAR16));
      Control->Editing = 0;
      return RedrawInlineEdit(Object);
    case KEY_ACTION_ENTER: {
      BASE_OBJECT *Base = &Control->Base;
      if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
        auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
        CONTROL_INFO *Info = ControlDataOf(Object);
        Record->Target = Info->VariableIndex;
        Record->Offset = GetQuestionVarOffset(Info->Opcode);
        Record->Size = GetQuestionStorageWidth(Info->Opcode);
        // The record borrows the control's own buffer for the length of the callback, and Data is
        // cleared afterwards so that no pointer to it stays in the shared record.
        Record->Data = Edit->Text;
        Base->Callback(Base->CallbackContext, Object, Record);
        Record->Data = nullptr;
      }
      Control->Editing = 0;
      return RedrawInlineEdit(Object);
    }
    case KEY_ACTION_BACKSPACE:
      if (Length == 0) {
        return EFI_INVALID_PARAMETER;
      }
      // Backspace edits the existing text, while a first typed character replaces it: from "125",
      // Backspace gives "12" and typing 7 gives "7".
      if (!Control->Editing) {
        CopyMem(Edit->SavedText, Edit->Text, (static_cast<UINTN>(Edit->Capacity) + 1) * sizeof(CHAR16));
        Control->Editing = 1;
      }
      Edit->Text[Length - 1] = 0;
      return RedrawInlineEdit(Object);
    default:
      break;
  }
  // What remains is typing, so keys that carry a scan code or no character are refused.
  if (Key->ScanCode != 0 || Key->UnicodeChar == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Controls of other types that use this handler get Enter, Esc and Backspace, but no typed
  // characters.
  if ((ControlDataOf(Object)->ControlType & CONTROL_TYPE_MASK) != CONTROL_TYPE_NUMERIC) {
    return EFI_INVALID_PARAMETER;
  }
  // The limit applies during an edit; the first typed character empties the field, so a full text
  // does not block it.
  if (Control->Editing && Length >= Edit->Capacity) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Control->Editing) {
    CopyMem(Edit->SavedText, Edit->Text, (static_cast<UINTN>(Edit->Capacity) + 1) * sizeof(CHAR16));
    ZeroMem(Edit->Text, (static_cast<UINTN>(Edit->Capacity) + 1) * sizeof(CHAR16));
    Control->Editing = 1;
    Length = 0;
  }
  // Length is below Capacity here, so the terminator goes at index Capacity at the latest, the
  // last character of the buffer.
  Edit->Text[Length] = Key->UnicodeChar;
  Edit->Text[Length + 1] = 0;
  return RedrawInlineEdit(Object);
}

}  // namespace

EFI_STATUS EFIAPI InlineEditHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || Action->Kind != ACTION_KIND_KEY ||
      static_cast<INLINE_EDIT_OBJECT *>(Object)->Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ProcessInlineEditKey(Object, ActionKey(Action));
}

EFI_STATUS EFIAPI InlineEditSetFocus(VOID *Object, BOOLEAN Focused) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Control = static_cast<CONTROL_OBJECT *>(Object);
  // A control with a nonzero condition cannot gain the focus, but losing it is allowed in any
  // condition.
  if (Focused && ControlConditionOf(Object) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Focused && Control->Focused) {
    return EFI_SUCCESS;
  }
  Control->Focused = Focused ? 1 : 0;
  if (!Focused) {
    // Losing the focus ends the edit without restoring SavedText, so Text stays as it was typed.
    Control->Editing = 0;
  }
  return EFI_SUCCESS;
}

//
// Numeric.
//

UINT16 NumericWidth(const NUMERIC_OBJECT *Numeric) {
  // SlotWidth is filled in by NumericInitialize, so the range, step and format methods depend on
  // that having run.
  return reinterpret_cast<const CONTROL_INFO *>(Numeric->Edit.Control.ControlData)->SlotWidth;
}

BOOLEAN IsNumericOutOfRange(const NUMERIC_OBJECT *Numeric, UINT64 Value) {
  // Signed bounds are stored as raw bytes. At width 1 with minimum 0x80 and maximum 0x7F, they
  // mean -128 to 127, and 0xFF is -1 and in range; an unsigned comparison would find the minimum
  // above the maximum.
  if (Numeric->DisplayBase == NUMERIC_BASE_SIGNED) {
    UINT16 Width = NumericWidth(Numeric);
    if (!IsRegularWidth(Width)) {
      // With no sign bit to extend from, a signed value of another width is taken as in range.
      return FALSE;
    }
    INT64 Signed = SignExtend(Value, Width);
    return Signed < SignExtend(Numeric->Minimum, Width) || Signed > SignExtend(Numeric->Maximum, Width);
  }
  return Value < Numeric->Minimum || Value > Numeric->Maximum;
}

BOOLEAN IsNumericInRange(const NUMERIC_OBJECT *Numeric, UINT64 Value) { return !IsNumericOutOfRange(Numeric, Value); }

VOID StepNumericValue(UINT64 *Value, const NUMERIC_OBJECT *Numeric, KEY_ACTION Action, BOOLEAN *Changed) {
  *Changed = FALSE;
  UINT64 Step = Numeric->Step;
  BOOLEAN Plus = Action == KEY_ACTION_PLUS;
  if (Numeric->DisplayBase == NUMERIC_BASE_SIGNED && IsRegularWidth(NumericWidth(Numeric))) {
    // The comparison is exact: the sum or difference of the sign-extended value never wraps
    // inside the storage width, so a step past a bound is refused rather than wrapped into range.
    UINT16 Width = NumericWidth(Numeric);
    // At width 1 with maximum 127, a step of 10 from 120 gives 130 and is refused; in eight bits
    // it would have become -126 and passed.
    __int128 Current = SignExtend(*Value, Width);
    __int128 Next = Plus ? Current + static_cast<__int128>(Step) : Current - static_cast<__int128>(Step);
    if ((Plus && Next > SignExtend(Numeric->Maximum, Width)) || (!Plus && Next < SignExtend(Numeric->Minimum, Width))) {
      return;
    }
  } else if (Plus) {
    // The first test rules out a sum beyond 64 bits, so the second can add without wrapping.
    if (*Value > ~0ULL - Step || *Value + Step > Numeric->Maximum) {
      return;
    }
  } else if (Step > *Value || *Value - Step < Numeric->Minimum) {
    return;
  }
  *Value = Plus ? *Value + Step : *Value - Step;
  *Changed = TRUE;
}

VOID FormatNumericText(NUMERIC_OBJECT *Numeric, UINT64 Value) {
  INLINE_EDIT_OBJECT *Edit = &Numeric->Edit;
  if (Edit->Text == nullptr) {
    return;
  }
  UINT16 Width = NumericWidth(Numeric);
  switch (Numeric->DisplayBase) {
    case NUMERIC_BASE_HEX:
      FormatUnsigned(Edit->Text, Edit->Capacity, Value, 16, FALSE);
      break;
    case NUMERIC_BASE_UNSIGNED:
      FormatUnsigned(Edit->Text, Edit->Capacity, Value, 10, FALSE);
      break;
    default: {
      // Sign-extended from the storage width and printed in 64 bits.
      INT64 Signed = SignExtend(Value, Width);
      // Negating in unsigned arithmetic also works for the lowest 64-bit value, which has no
      // positive counterpart. At width 1, 0xFE is -2, so the magnitude is 2 and the text "-2".
      UINT64 Magnitude = Signed < 0 ? 0ULL - static_cast<UINT64>(Signed) : static_cast<UINT64>(Signed);
      FormatUnsigned(Edit->Text, Edit->Capacity, Magnitude, 10, Signed < 0);
      break;
    }
  }
}

namespace {

// The question's value, or its standard default clamped into the range when it is out of it.
UINT64 ReadNumericValue(NUMERIC_OBJECT *Numeric) {
  CONTROL_INFO *Info = ControlDataOf(Numeric);
  UINT16 Width = NumericWidth(Numeric);
  UINTN Offset = GetQuestionVarOffset(Info->Opcode);
  // Cleared because the read fills just the low Width bytes; leftovers above them would spoil the
  // comparisons.
  UINT64 Value = 0;
  if (Width != 0 && Width <= sizeof(Value)) {
    (VOID) GetValueFromVariableCache(Info->VariableIndex, Offset, Width, &Value, 0);  // Nothing stored reads as 0.
  }
  if (IsNumericOutOfRange(Numeric, Value)) {
    // Cleared again, or the rejected value would remain if no default is found.
    Value = 0;
    if (Width != 0 && Width <= sizeof(Value)) {
      (VOID) GetValueFromVariableCache(Info->VariableIndex, Offset, Width, &Value, 1);  // No default reads as 0.
    }
    BOOLEAN Signed = Numeric->DisplayBase == NUMERIC_BASE_SIGNED && IsRegularWidth(Width);
    // With a range of 10 to 50, a stored 80 is rejected and a default of 5 is raised to 10. The
    // outcome is just returned; this method does not write it to the cache.
    if (Signed ? SignExtend(Value, Width) < SignExtend(Numeric->Minimum, Width) : Value < Numeric->Minimum) {
      Value = Numeric->Minimum;
    } else if (Signed ? SignExtend(Value, Width) > SignExtend(Numeric->Maximum, Width) : Value > Numeric->Maximum) {
      Value = Numeric->Maximum;
    }
  }
  return Value;
}

UINTN NumberMode(const NUMERIC_OBJECT *Numeric) {
  return Numeric->DisplayBase == NUMERIC_BASE_HEX
             ? NUMBER_MODE_HEXADECIMAL
             : (Numeric->DisplayBase == NUMERIC_BASE_UNSIGNED ? NUMBER_MODE_DECIMAL : NUMBER_MODE_SIGNED_DECIMAL);
}

BOOLEAN HasSecondMinus(const CHAR16 *Text) {
  if (Text[0] != u'-') {
    return FALSE;
  }
  // "-5-3" is found and "-53" is not. Such text can arise because a minus typed during a signed
  // edit is added at the end like a digit.
  for (UINTN Index = 1; Text[Index] != 0; Index++) {
    if (Text[Index] == u'-') {
      return TRUE;
    }
  }
  return FALSE;
}

// Commits through the object's own method table, as if Enter had been pressed. The key is built in
// a local copy, so the caller still sees its original action, and a pointer action can trigger a
// commit too.
EFI_STATUS CommitByEnter(VOID *Object, ACTION_OBJECT *Action) {
  ACTION_OBJECT Enter;
  TurnIntoKey(&Enter, Action, 0, u'\r');
  return ControlMethodsOf(Object)->Base.HandleAction(Object, &Enter);
}

EFI_STATUS HandleNumericEnter(VOID *Object, ACTION_OBJECT *Action) {
  auto *Numeric = static_cast<NUMERIC_OBJECT *>(Object);
  INLINE_EDIT_OBJECT *Edit = &Numeric->Edit;
  // An empty text, or a signed one with a second minus, is replaced by the minimum before parsing,
  // so Enter on an emptied field stores the minimum.
  if (Edit->Text[0] == 0 || (Numeric->DisplayBase == NUMERIC_BASE_SIGNED && HasSecondMinus(Edit->Text))) {
    FormatNumericText(Numeric, Numeric->Minimum);
  }
  UINT64 Value = ParseNumberString(Edit->Text, NumberMode(Numeric));
  if (IsNumericInRange(Numeric, Value)) {
    UINT64 Data = Value;
    Numeric->Value = Value;
    // The commit gets the address of this pointer and may change it, so from here on Current is
    // used and not Object. When the commit returns FALSE, the control is not touched again.
    VOID *Current = Object;
    if (!CommitControlValue(&Current, NumericWidth(Numeric), &Data, ControlDataOf(Object)->QuestionId)) {
      return EFI_SUCCESS;
    }
    static_cast<CONTROL_OBJECT *>(Current)->Editing = 0;
    return EFI_SUCCESS;
  }
  static const MESSAGE_BOX_TEXT kRangeError = {0, STRING_ID_ERROR_TITLE, 0, ~0ULL, STRING_ID_INVALID_INPUT_RANGE, 0, 0};
  BOOLEAN Created = FALSE;
  // The message needs an action object for its own input. If none can be had, the box is skipped,
  // but the text is restored all the same.
  if (!EFI_ERROR(TakeDialogueActionObject(&Created))) {
    (VOID) ShowEngineMessageBox(&kRangeError, MESSAGE_BOX_OK);  // Only Ok can be chosen.
    ReleaseDialogueActionObject(Created);
  }
  ACTION_OBJECT Esc;
  // Replaying Esc puts SavedText back, ends the edit and redraws. If no edit was open, it changes
  // nothing.
  TurnIntoKey(&Esc, Action, SCAN_CODE_ESC, 0);
  return gInlineEditMethods.Base.HandleAction(Object, &Esc);
}

BOOLEAN IsAcceptedCharacter(const NUMERIC_OBJECT *Numeric, CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') {
    return TRUE;
  }
  return Numeric->DisplayBase == NUMERIC_BASE_HEX &&
         ((Character >= u'a' && Character <= u'f') || (Character >= u'A' && Character <= u'F'));
}

EFI_STATUS HandleNumericKey(VOID *Object, ACTION_OBJECT *Action) {
  auto *Numeric = static_cast<NUMERIC_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Numeric->Edit.Control;
  // A read-only question refuses every key and click before anything is parsed or changed.
  if ((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_ACTION Key;
  if (Action->Kind == ACTION_KIND_KEY) {
    Key = RunMapKeyHook(ActionKey(Action));
  } else {
    Key = RunMapMouseActionHook(ActionPointer(Action));
    BOOLEAN Inside = IsPointerInsideControl(Object, Action);
    // A click inside the control acts as Enter, so it commits an open edit; other pointer actions
    // inside it are refused while the edit lasts.
    if (Inside && Key == KEY_ACTION_ENTER) {
      Key = KEY_ACTION_ENTER;
    } else if (Inside && Control->Editing) {
      return EFI_INVALID_PARAMETER;
    } else if (Key == KEY_ACTION_ENTER) {
      Key = KEY_ACTION_NONE;  // A click outside the control is no Enter for it.
    }
  }
  switch (Key) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
      if (Control->Editing) {
        (VOID) CommitByEnter(Object, Action);  // A range error restores the text; the frame moves on.
      }
      return EFI_INVALID_PARAMETER;
    case KEY_ACTION_ENTER:
      return HandleNumericEnter(Object, Action);
    case KEY_ACTION_PLUS:
    case KEY_ACTION_MINUS: {
      if (Control->Editing) {
        // During a signed edit, the key is a character to type, so that "-5" can be entered. In
        // the other bases it is refused until the edit ends.
        if (Numeric->DisplayBase == NUMERIC_BASE_SIGNED && Action->Kind == ACTION_KIND_KEY) {
          return gInlineEditMethods.Base.HandleAction(Object, Action);
        }
        return EFI_INVALID_PARAMETER;
      }
      if (Numeric->Step == 0) {
        return EFI_INVALID_PARAMETER;
      }
      UINT16 Width = NumericWidth(Numeric);
      // The step starts from the text on screen and not from Numeric->Value, so the user sees the
      // number that is being changed.
      UINT64 Shown = ParseNumberString(Numeric->Edit.Text, NumberMode(Numeric));
      UINT64 Bound = Key == KEY_ACTION_PLUS ? Numeric->Maximum : Numeric->Minimum;
      // Signed values are compared in their storage width, so differing upper bits do not matter:
      // at width 1, -128 is 0x80 on both sides.
      BOOLEAN AtBound = Numeric->DisplayBase == NUMERIC_BASE_SIGNED ? Truncate(Shown, Width) == Truncate(Bound, Width)
                                                                    : Shown == Bound;
      BOOLEAN Changed = FALSE;
      // At the bound there is no step and no wrap to the other end. A step that would pass the
      // bound is refused whole: 8 with step 5 and maximum 10 stays 8.
      if (!AtBound) {
        StepNumericValue(&Shown, Numeric, Key, &Changed);
      }
      // The text must be written before the commit, because the Enter handler parses Text and is
      // not handed the number.
      FormatNumericText(Numeric, Shown);
      if (Changed && IsNumericInRange(Numeric, Shown)) {
        (VOID) CommitByEnter(Object, Action);  // The redraw below shows what was stored.
      }
      return ControlMethodsOf(Object)->Base.Draw(Object);
    }
    case KEY_ACTION_BACKSPACE:
      // The parent reads a key record, so a pointer action mapped to this key is not passed on.
      return Action->Kind == ACTION_KIND_KEY ? gInlineEditMethods.Base.HandleAction(Object, Action)
                                             : EFI_INVALID_PARAMETER;
    case KEY_ACTION_LETTER:
    case KEY_ACTION_DIGIT:
      // Digits are accepted in every base and the letters a to f in hexadecimal alone, so other
      // letters do not start an edit.
      if (Action->Kind == ACTION_KIND_KEY && IsAcceptedCharacter(Numeric, ActionKey(Action)->UnicodeChar)) {
        return gInlineEditMethods.Base.HandleAction(Object, Action);
      }
      return EFI_INVALID_PARAMETER;
    case KEY_ACTION_ESC:
      return Action->Kind == ACTION_KIND_KEY ? gInlineEditMethods.Base.HandleAction(Object, Action)
                                             : EFI_INVALID_PARAMETER;
    default:
      if (Control->Editing) {
        (VOID) CommitByEnter(Object, Action);  // As for the arrows.
      }
      if (Action->Kind == ACTION_KIND_KEY && ActionKey(Action)->ScanCode != 0) {
        return gInlineEditMethods.Base.HandleAction(Object, Action);
      }
      return EFI_INVALID_PARAMETER;
  }
}

}  // namespace

EFI_STATUS EFIAPI NumericCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(NUMERIC_OBJECT), gInlineEditMethods.Base.Create, &gNumericMethods);
}

EFI_STATUS EFIAPI NumericDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  (VOID) gInlineEditMethods.Base.Destroy(Object, FALSE);  // Always success.
  if (FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NumericInitialize(VOID *Object, VOID *Record) {
  auto *Info = static_cast<const CONTROL_INFO *>(Record);
  // The opcode is checked here because its width is read before the parent's Initialize has run.
  if (Object == nullptr || Info == nullptr || Info->Opcode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Numeric = static_cast<NUMERIC_OBJECT *>(Object);
  UINT16 Width = GetQuestionStorageWidth(Info->Opcode);
  // Set before the parent runs, since the parent fills in Capacity just when it is 0 and a
  // repeated call would keep an old one. The sizes hold the longest decimal texts: "-128" in 4,
  // "-32768" in 6, "-2147483648" in 12 and 20 digits in 24.
  Numeric->Edit.Capacity = static_cast<UINT16>(Width < 2 ? 4 : 3 * Width);
  EFI_STATUS Status = gInlineEditMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Numeric->Edit.MaskCharacter = 0;
  // From here on, the control's own data is used, not the caller's record.
  CONTROL_INFO *Copy = ControlDataOf(Object);
  Numeric->Minimum = GetQuestionMinimum(Copy->Opcode);
  Numeric->Maximum = GetQuestionMaximum(Copy->Opcode);
  Numeric->Step = GetQuestionStep(Copy->Opcode);
  Copy->SlotWidth = Width;
  // The display flags are in byte 13, so the opcode must be at least 14 bytes long. The low seven
  // bits of byte 1 are its length; the top bit is the scope flag. Other opcodes and shorter ones
  // are shown in hexadecimal.
  if (Copy->Opcode[0] != EFI_IFR_NUMERIC_OP || (Copy->Opcode[1] & 0x7F) < 14) {
    Numeric->DisplayBase = NUMERIC_BASE_HEX;
  } else {
    UINT8 Display = Copy->Opcode[13] & EFI_IFR_DISPLAY;
    Numeric->DisplayBase = Display == EFI_IFR_DISPLAY_UINT_HEX
                               ? NUMERIC_BASE_HEX
                               : (Display == EFI_IFR_DISPLAY_INT_DEC ? NUMERIC_BASE_SIGNED : NUMERIC_BASE_UNSIGNED);
  }
  Numeric->RefreshCountdown = RefreshByte(Object);
  // Comes after bounds, width and display base, because the range check inside uses all of them.
  Numeric->Value = ReadNumericValue(Numeric);
  FormatNumericText(Numeric, Numeric->Value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI NumericDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Numeric = static_cast<NUMERIC_OBJECT *>(Object);
  // During an edit, Text holds what the user typed, so it is drawn as it is; reading the cache
  // here would wipe out the input on each redraw.
  if (!Numeric->Edit.Control.Editing) {
    UINT8 Condition = ControlConditionOf(Object);
    if (Condition != 0 && Condition != 3) {
      return EFI_INVALID_PARAMETER;
    }
    Numeric->Value = ReadNumericValue(Numeric);
    FormatNumericText(Numeric, Numeric->Value);
  }
  return gInlineEditMethods.Base.Draw(Object);
}

EFI_STATUS EFIAPI NumericHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || static_cast<NUMERIC_OBJECT *>(Object)->Edit.Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Numeric = static_cast<NUMERIC_OBJECT *>(Object);
  if (Action->Kind == ACTION_KIND_TIMER) {
    UINT8 Refresh = RefreshByte(Object);
    // The countdown stands still while this control or another on the page is being edited, so a
    // refresh does not disturb the input.
    if (Numeric->Edit.Control.Editing || Numeric->RefreshCountdown == 0 || IsCurrentPageEditing()) {
      return EFI_INVALID_PARAMETER;
    }
    // With a refresh value of 3, two ticks are refused and the third reloads the counter and
    // refreshes the value.
    if (--Numeric->RefreshCountdown != 0) {
      return EFI_INVALID_PARAMETER;
    }
    Numeric->RefreshCountdown = Refresh;
    return RefreshControlValue(ControlDataOf(Object));
  }
  if (Action->Kind == ACTION_KIND_KEY || Action->Kind == ACTION_KIND_POINTER) {
    return HandleNumericKey(Object, Action);
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI NumericSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record) {
  return gInlineEditMethods.Base.SetCallback(Object, Context, Function, Record);
}
EFI_STATUS EFIAPI NumericSetPosition(VOID *Object, UINT16 Column, UINT16 Row) {
  return gInlineEditMethods.SetPosition(Object, Column, Row);
}
EFI_STATUS EFIAPI NumericSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  EFI_STATUS Status = gInlineEditMethods.SetDimensions(Object, Width, Height);
  if (!EFI_ERROR(Status)) {
    // The field follows the width: min(capacity, width - value column - 2).
    auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
    // With the value at column 30 and a capacity of 12, a width of 60 leaves 28 columns and the
    // field gets 12; a width of 36 leaves 4 and the field gets 4.
    UINTN Room = Width > Edit->ValueColumn + 2u ? Width - Edit->ValueColumn - 2u : 0;
    Edit->FieldWidth = static_cast<UINT16>(Edit->Capacity < Room ? Edit->Capacity : Room);
  }
  return Status;
}
EFI_STATUS EFIAPI NumericSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background) {
  return gInlineEditMethods.SetAttributes(Object, Foreground, Background);
}

EFI_STATUS EFIAPI NumericGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    *Height = 1;
    // The height is already set to 1, so a caller that ignores the error still has a usable row
    // count.
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Edit = static_cast<INLINE_EDIT_OBJECT *>(Object);
  UINTN Left = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Column : 0;
  // The prompt wraps in the columns between the frame's left edge plus the margin and the value
  // column. With the value at 30, a left edge of 2 and a margin of 3, that is 25. When nothing is
  // left, 1 is used so that the subtraction cannot wrap.
  UINTN Room = Edit->ValueColumn > Left + gPromptMargin ? Edit->ValueColumn - Left - gPromptMargin : 1;
  *Height = WrappedLineCount(Prompt, Room);
  FreePool(Prompt);
  return EFI_SUCCESS;
}

// The password control: only its prompt on the page; Enter runs the change dialogue (the current
// password when one is installed, the new one, its confirmation) in masked edit boxes, and
// commits through the frame's password handler. The engine's own password variable keeps the
// salted one-way form of the new password; every typed copy is wiped before it is freed.
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/TextPopups.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// PasswordHandleAction turns Enter or a click into ChangePassword, which chains PromptForPassword
// calls, checks the answers and passes the finished field to the control's callback. Each prompt
// is a temporary edit box built on a patched copy of the question's opcode, and its text comes
// back through gPasswordPromptRecord; both are globals, so one prompt can run at a time.
// IsPasswordSet and CheckCurrentPassword read the stored field through the variable cache. The
// remaining methods create, colour, draw and measure the one-line or wrapped prompt for the method
// table.
UINT8 *gPasswordPromptOpcode = nullptr;
CONTROL_CALLBACK_RECORD gPasswordPromptRecord = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};

namespace {

constexpr UINT8 kGreyedForeground = 0x08;
// The engine's own password variable and the hard-disk security state.
constexpr UINT32 kSetupPasswordIndex = 5;
constexpr UINT32 kHddSecurityIndex = 6;

const PASSWORD_METHODS kPasswordMethods = {
    {PasswordCreate, DestroyControlWithText, PasswordInitialize, PasswordDraw, PasswordHandleAction,
     ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    PasswordGetControlHeight,
};

// For these variables typed text is upper-cased both before it is stored and before it is checked,
// so "abc" is kept as "ABC" and "Abc" matches it. Folding on one side only would lock out
// lower-case passwords.
BOOLEAN IsFoldedVariable(UINT32 Index) { return Index == kSetupPasswordIndex || Index == kHddSecurityIndex; }

// These opcodes carry a statement header straight after the two-byte opcode header, so their
// prompt string id lies in bytes 2 and 3. PromptForPassword patches those bytes only when this
// returns TRUE.
BOOLEAN IsQuestionOpcode(UINT8 Opcode) {
  switch (Opcode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

VOID ShowError(EFI_STRING_ID TitleId, EFI_STRING_ID TextId) {
  const MESSAGE_BOX_TEXT Text = {0, TitleId, 0, ~0ULL, TextId, 0, 0};
  (VOID) ShowEngineMessageBox(&Text, MESSAGE_BOX_OK);  // Only Ok can be chosen.
}

// The prompt's cursor: after the typed text on the entry row, counted up from the box's bottom.
VOID PasswordPromptCursor(EDIT_BOX_OBJECT *Box, UINTN *Column, UINTN *Row) {
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  UINTN Width = Control->Width != 0 ? Control->Width : 1;
  UINTN Length = Box->Text != nullptr ? StrLen(Box->Text) : 0;
  // The rows the longest text fills, plus two. With Maximum 40 and Width 20 this is 4, so a box at
  // row 5 with height 8 puts the cursor on row 9. The comparison below keeps the unsigned
  // subtraction from wrapping.
  UINTN Up = Box->Maximum / Width + 2;
  *Row = Control->Row + Control->Height > Up ? Control->Row + Control->Height - Up : Control->Row;
  *Column = Control->Column + 1 + Length;
}

// Runs the prompt's box until Enter or Esc; the box keeps its size.
VOID RunPasswordPromptLoop(EDIT_BOX_OBJECT *Box) {
  CONTROL_OBJECT *Control = &Box->Popup.Control;
  (VOID) ControlMethodsOf(Box)->SetDimensions(Box, Control->Width, Control->Height);
  RunEditBoxLoop(Box, &gPasswordPromptRecord, PasswordPromptCursor);
}

// The stored field of a password question: 2 x MaxSize bytes at its offset, zero-filled.
UINT8 *ReadStoredField(PASSWORD_OBJECT *Control, UINTN Size) {
  CONTROL_INFO *Info = ControlDataOf(Control);
  // One extra zero character follows the field, so it ends as a string even when all MaxSize
  // characters are used. The caller owns the buffer and has to wipe it, extra character included,
  // before freeing it.
  auto *Field = static_cast<UINT8 *>(AllocateZeroPool(Size + sizeof(CHAR16)));
  if (Field != nullptr && Size != 0) {
    (VOID) GetValueFromVariableCache(Info->VariableIndex, GetQuestionVarOffset(Info->Opcode), Size, Field, 0);  // Nothing stored: no password.
  }
  return Field;
}

}  // namespace

// The table new controls are created with. It is a writable copy, and ResetPasswordState restores
// its entries from the constant one.
PASSWORD_METHODS gPasswordMethods = kPasswordMethods;

VOID ResetPasswordState(VOID) {
  gPasswordMethods = kPasswordMethods;
  FreePoolAndClear(&gPasswordPromptOpcode);
  gPasswordPromptRecord = {CONTROL_CALLBACK_VALUE, 32, 0, 0, 0, 0, nullptr};
}

UINT16 PasswordMaxSize(VOID *Control) {
  // PASSWORD's MaxSize is 16 bits wide.
  return static_cast<UINT16>(GetQuestionMaximum(ControlDataOf(Control)->Opcode));
}

VOID UpperCaseString(CHAR16 *Text, UINTN Count) {
  if (Text == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Count && Text[Index] != 0; Index++) {
    if (Text[Index] >= u'a' && Text[Index] <= u'z') {
      Text[Index] = static_cast<CHAR16>(Text[Index] - u'a' + u'A');
    }
  }
}

BOOLEAN IsPasswordSet(VOID *Control) {
  UINTN Size = 2u * PasswordMaxSize(Control);
  UINT8 *Field = ReadStoredField(static_cast<PASSWORD_OBJECT *>(Control), Size);
  if (Field == nullptr) {
    return FALSE;
  }
  // Only the first character decides: a non-zero byte in it means a password is stored. The size
  // test covers a MaxSize of 0, where no field bytes were read.
  BOOLEAN Set = Size >= 2 && (Field[0] != 0 || Field[1] != 0);
  SecureZeroMem(Field, Size + sizeof(CHAR16));
  FreePool(Field);
  return Set;
}

// Compares a bounded, folded copy, so the caller's text stays as typed. A null text or a failed
// allocation gives FALSE. With MaxSize 20, a text of 25 characters is copied only up to 20, and
// the length test then rejects it even if those 20 match.
BOOLEAN CheckCurrentPassword(PASSWORD_OBJECT *Control, const CHAR16 *Typed) {
  CONTROL_INFO *Info = ControlDataOf(Control);
  UINTN MaxSize = PasswordMaxSize(Control);
  UINTN Size = 2 * MaxSize;
  UINT8 *Stored = ReadStoredField(Control, Size);
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((MaxSize + 1) * sizeof(CHAR16)));
  BOOLEAN Match = FALSE;
  if (Stored != nullptr && Copy != nullptr && Typed != nullptr) {
    UINTN Length = StrLen(Typed);
    CopyMem(Copy, Typed, (Length < MaxSize ? Length : MaxSize) * sizeof(CHAR16));
    if (IsFoldedVariable(Info->VariableIndex)) {
      UpperCaseString(Copy, MaxSize);
    }
    // A typed text longer than the field can never be the stored one.
    Match = Length <= MaxSize && VerifyStoredPasswordField(Stored, Size, Copy, IsEncodedPasswordControl(Info));
  }
  if (Stored != nullptr) {
    SecureZeroMem(Stored, Size + sizeof(CHAR16));
    FreePool(Stored);
  }
  if (Copy != nullptr) {
    SecureZeroMem(Copy, (MaxSize + 1) * sizeof(CHAR16));
    FreePool(Copy);
  }
  return Match;
}

EFI_STATUS EFIAPI PasswordCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(PASSWORD_OBJECT), gControlMethods.Base.Create, &gPasswordMethods);
}

EFI_STATUS EFIAPI PasswordInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Password = static_cast<PASSWORD_OBJECT *>(Object);
  UINT8 Colors[15];
  GetTextColors(Colors);
  Password->FocusedForeground = Colors[5];
  Password->FocusedBackground = Colors[4];
  Password->Control.Foreground = Colors[7];
  Password->Control.Background = Colors[6];
  CONTROL_INFO *Info = ControlDataOf(Object);
  Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PasswordDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Password = static_cast<PASSWORD_OBJECT *>(Object);
  CONTROL_OBJECT *Control = &Password->Control;
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Greying wins over focus, so a greyed control never takes the focused colours. The halves are
  // joined without a shift, so the background values must already sit in the upper bits of the
  // attribute.
  UINT8 Attribute = Control->Focused && !Greyed
                        ? static_cast<UINT8>(Password->FocusedForeground | Password->FocusedBackground)
                        : static_cast<UINT8>((Greyed ? kGreyedForeground : Control->Foreground) | Control->Background);
  DrawControlPrompt(Object, Prompt, Control->Width, Attribute);
  FreePool(Prompt);
  WidenDirtyRows(Control->Row, Control->Row);
  // The 3 has no error bit, so EFI_ERROR is false for a greyed control although the result is not
  // EFI_SUCCESS.
  return Greyed ? 3 : EFI_SUCCESS;
}

EFI_STATUS EFIAPI PasswordHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr || Action->Kind == ACTION_KIND_TIMER) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Enter = (Action->Kind == ACTION_KIND_KEY && RunMapKeyHook(ActionKey(Action)) == KEY_ACTION_ENTER) ||
                  IsClickInsideControl(Object, Action);
  if (!Enter) {
    return EFI_INVALID_PARAMETER;
  }
  // ChangePassword returns EFI_SUCCESS on every path, so a cancelled or refused change still
  // counts as a handled action.
  return ChangePassword(static_cast<PASSWORD_OBJECT *>(Object));
}

EFI_STATUS EFIAPI PasswordGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Height = 1;
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Two columns are held back from the wrap width: a frame 40 wide wraps at 38. Widths of 2 or
  // less, or no frame, wrap at 1 instead of underflowing.
  UINTN Width = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Width : 0;
  *Height = WrappedLineCount(Prompt, Width > 2 ? Width - 2 : 1);
  FreePool(Prompt);
  return EFI_SUCCESS;
}

// *Text goes in as the box's starting text, or null for an empty box. On success it is replaced by
// a new pool string that the caller must wipe and free; on any error it is left as it was.
EFI_STATUS PromptForPassword(PASSWORD_OBJECT *Control, EFI_STRING_ID PromptId, CHAR16 **Text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  BOOLEAN CursorVisible = Out != nullptr && Out->Mode != nullptr && Out->Mode->CursorVisible;
  VOID *Box = nullptr;
  EFI_STATUS Status = gEditBoxMethods.Control.Base.Create(&Box);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Opcode = ControlDataOf(Control)->Opcode;
  // The top bit of the second opcode byte is the scope flag, and the lower seven are the length:
  // 0x8E means 14 bytes.
  UINTN Length = Opcode[1] & 0x7F;
  FreePoolAndClear(&gPasswordPromptOpcode);
  // The prompt id is patched into a copy so that the form's own opcode stays unchanged. The copy
  // outlives this call and is freed by the next prompt or by ResetPasswordState.
  gPasswordPromptOpcode = static_cast<UINT8 *>(AllocateCopyPool(Length, Opcode));
  if (gPasswordPromptOpcode == nullptr) {
    (VOID) ControlMethodsOf(Box)->Base.Destroy(Box, TRUE);  // Always success.
    return EFI_OUT_OF_RESOURCES;
  }
  if (IsQuestionOpcode(Opcode[0]) && Length >= 4) {
    // The id is stored low byte first: 0x1234 becomes 0x34, 0x12. The length test makes sure both
    // bytes lie inside the copy.
    gPasswordPromptOpcode[2] = static_cast<UINT8>(PromptId);
    gPasswordPromptOpcode[3] = static_cast<UINT8>(PromptId >> 8);
  }
  CONTROL_INFO Info = {};
  Info.HiiHandle = ~0ULL;
  Info.ControlFlags = CONTROL_FLAG_USABLE;
  Info.Opcode = gPasswordPromptOpcode;
  auto *Methods = reinterpret_cast<EDIT_BOX_METHODS *>(ControlMethodsOf(Box));
  // Masking is switched on before any text goes in, so the box never holds the text unmasked.
  Status = Methods->SetMasked(Box, TRUE);
  if (!EFI_ERROR(Status)) {
    Status = Methods->SetText(Box, *Text != nullptr ? *Text : u"");
  }
  if (!EFI_ERROR(Status)) {
    Status = Methods->Control.Base.Initialize(Box, &Info);
  }
  if (EFI_ERROR(Status)) {
    (VOID) Methods->Control.Base.Destroy(Box, TRUE);  // Always success; the masked text is wiped.
    return Status;
  }
  RunPasswordPromptLoop(static_cast<EDIT_BOX_OBJECT *>(Box));
  if (Out != nullptr) {
    (VOID) Out->EnableCursor(Out, CursorVisible);
  }
  if (gTextEntryResult == 1) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    // Size is in bytes, so 32 gives room for 16 characters; one more is allocated to keep the copy
    // terminated when the text is cut to Room.
    UINTN Room = gPasswordPromptRecord.Size / sizeof(CHAR16);
    auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Room + 1) * sizeof(CHAR16)));
    if (Copy == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      const CHAR16 *Typed = static_cast<const CHAR16 *>(gPasswordPromptRecord.Data);
      if (Typed != nullptr) {
        UINTN Count = StrLen(Typed);
        CopyMem(Copy, Typed, (Count < Room ? Count : Room) * sizeof(CHAR16));
      }
      WipeAndFreeString(Text);
      *Text = Copy;
      Status = EFI_SUCCESS;
    }
  }
  // The record is global and outlives the box, so it must not keep a pointer to the typed text.
  gPasswordPromptRecord.Data = nullptr;
  (VOID) Methods->Control.Base.Destroy(Box, TRUE);  // Always success; the masked text is wiped.
  return Status;
}

// The pointers start as null and every exit after the action object is taken goes through Done,
// which releases whatever was obtained by then. Cancelling a prompt or failing a check ends the
// dialogue before the callback, so nothing is committed.
EFI_STATUS ChangePassword(PASSWORD_OBJECT *Control) {
  CHAR16 *Current = nullptr;
  CHAR16 *New = nullptr;
  CHAR16 *Confirm = nullptr;
  UINT8 *Field = nullptr;
  CONTROL_INFO *Info = ControlDataOf(Control);
  UINT32 Variable = Info->VariableIndex;
  UINTN MaxSize = PasswordMaxSize(Control);
  UINTN Minimum = static_cast<UINT8>(GetQuestionMinimum(Info->Opcode));
  UINTN Size = 2 * MaxSize;
  BOOLEAN SkipConfirm = FALSE;
  VOID *Object = Control;
  BOOLEAN CreatedAction = FALSE;

  // The prompts and message boxes read their keys through gActionObject.
  if (EFI_ERROR(TakeDialogueActionObject(&CreatedAction))) {
    return EFI_SUCCESS;
  }
  // A hard-disk password with security enabled needs no current password here: the drive checks it.
  if (EFI_ERROR(CheckHddPasswordControl(Info->Opcode, nullptr, 0)) && IsPasswordSet(Control)) {
    if (EFI_ERROR(PromptForPassword(Control, STRING_ID_ENTER_CURRENT_PASSWORD, &Current))) {
      goto Done;
    }
    if (!CheckCurrentPassword(Control, Current)) {
      ShowError(STRING_ID_ERROR_TITLE, STRING_ID_INVALID_PASSWORD);
      goto Done;
    }
  }
  // Only the No answer below comes round again; every other path breaks out or goes to Done.
  for (;;) {
    if (EFI_ERROR(PromptForPassword(Control, STRING_ID_CREATE_NEW_PASSWORD, &New))) {
      goto Done;
    }
    UINTN Length = StrLen(New);
    if (Length > 0 && IsFoldedVariable(Variable)) {
      UpperCaseString(New, Length);
    }
    // An empty new password is a request to clear the old one, so it needs a stored password and a
    // Yes. For the hard-disk variable an empty text skips this and the range check, and goes on to
    // the confirmation prompt.
    if (Length == 0 && Variable != kHddSecurityIndex) {
      if (!IsPasswordSet(Control)) {
        ShowError(STRING_ID_ERROR_TITLE, STRING_ID_INVALID_PASSWORD);
        goto Done;
      }
      const MESSAGE_BOX_TEXT Question = {0, STRING_ID_WARNING_TITLE, 0, ~0ULL, STRING_ID_CLEAR_OLD_PASSWORD, 0, 0};
      if (ShowEngineMessageBox(&Question, MESSAGE_BOX_YES_NO) != 0) {
        continue;  // No: ask for the new password again.
      }
      // An empty confirmation equals the empty New, so clearing passes the comparison below
      // without another prompt.
      Confirm = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
      if (Confirm == nullptr) {
        goto Done;
      }
      SkipConfirm = TRUE;
    } else if (Length > 0 && (Length < Minimum || Length > MaxSize)) {
      // Both limits are inclusive: with a minimum of 3 and MaxSize 20, lengths 3 to 20 pass while
      // 2 and 21 end the dialogue here.
      ShowError(STRING_ID_ERROR_TITLE, STRING_ID_INVALID_INPUT_RANGE);
      goto Done;
    }
    break;
  }
  if (!SkipConfirm) {
    if (EFI_ERROR(PromptForPassword(Control, STRING_ID_CONFIRM_NEW_PASSWORD, &Confirm))) {
      goto Done;
    }
    if (Confirm[0] != 0 && IsFoldedVariable(Variable)) {
      UpperCaseString(Confirm, StrLen(Confirm));
    }
  }
  if (StrCmp(New, Confirm) != 0) {
    ShowError(STRING_ID_ERROR_TITLE, STRING_ID_INVALID_PASSWORD);
    goto Done;
  }
  // The value handed to the frame: the field's full size, zero-padded; for the engine's own
  // password variable the salted one-way form, never the text.
  Field = static_cast<UINT8 *>(AllocateZeroPool(Size + sizeof(CHAR16)));
  if (Field == nullptr) {
    goto Done;
  }
  if (Variable == kSetupPasswordIndex && Size >= PASSWORD_HASH_MIN_FIELD) {
    // A failure leaves before the callback, so the stored password is not replaced.
    if (EFI_ERROR(MakeStoredPasswordField(New, Field, Size))) {
      goto Done;
    }
  } else {
    UINTN Length = StrLen(New);
    CopyMem(Field, New, (Length < MaxSize ? Length : MaxSize) * sizeof(CHAR16));
  }
  {
    // The block's own scope matters: C++ does not let the earlier jumps to Done pass over
    // initialised variables that are still in scope there.
    BASE_OBJECT *Base = &Control->Control.Base;
    if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
      auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
      Record->Target = Variable;
      Record->Offset = GetQuestionVarOffset(Info->Opcode);
      Record->Size = static_cast<UINT32>(Size);
      Record->Data = Field;
      SaveControlOldString(Info, New);
      SaveControlOldValue(Info);
      Base->Callback(Base->CallbackContext, Control, Record);
      // Field is wiped and freed at Done, so the record, which stays with the control, must not
      // keep pointing at it. The callback has to take the value during the call.
      Record->Data = nullptr;
      RefreshHddSecurityPage();
    }
  }
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    (VOID) InvokeDriverCallback(Info, Info->QuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
    // The control is looked up again after the driver callback instead of reusing Control, so the
    // write to Editing reaches the one now on the page. If none matches, the write is skipped.
    Object = FindControlOnCurrentPage(CONTROL_TYPE_PASSWORD, Info->HiiHandle, Info->QuestionId);
    if (Object == nullptr) {
      goto Done;
    }
  }
  // IsPageEditActive looks for an Editing value of 1, so this ends the page's editing state.
  static_cast<CONTROL_OBJECT *>(Object)->Editing = 0;

Done:
  ReleaseDialogueActionObject(CreatedAction);
  WipeAndFreeString(&Current);
  WipeAndFreeString(&New);
  WipeAndFreeString(&Confirm);
  if (Field != nullptr) {
    // Covers the whole allocation, the extra character included, because Field may hold the new
    // password as plain text.
    SecureZeroMem(Field, Size + sizeof(CHAR16));
    FreePool(Field);
  }
  return EFI_SUCCESS;
}

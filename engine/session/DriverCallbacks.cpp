// Driver callbacks of questions and the action requests drivers hand back.
#include "engine/session/DriverCallbacks.h"

#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/CallbackContext.h"
#include "engine/text/ControlClasses.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

UINT8 gBrowserActive = 0;
UINT64 gCurrentBrowserAction = 0;
UINT8 gDiscardRequested = 0;

namespace {

// The value of a callback question kept before the user changed it, and where it lives.
struct OLD_VALUE {
  UINT8 *Data;
  UINTN Size;
  UINT64 HiiHandle;
  UINT16 QuestionId;
  UINT32 VariableIndex;
  UINTN Offset;
};
OLD_VALUE sOldValue = {};

// The text typed into a STRING or PASSWORD question, in a buffer of its storage width plus a
// terminator.
CHAR16 *sPendingString = nullptr;
UINTN sPendingStringSize = 0;

// How a question's value travels to its driver.
enum VALUE_KIND : UINT8 {
  VALUE_KIND_NONE,      // Nothing read from the cache: type UNDEFINED with a zero value.
  VALUE_KIND_NUMBER,    // ONE_OF, NUMERIC: type Flags & 3.
  VALUE_KIND_BOOLEAN,   // CHECKBOX.
  VALUE_KIND_DATE,
  VALUE_KIND_TIME,
  VALUE_KIND_BUFFER,    // ORDERED_LIST.
  VALUE_KIND_STRING,    // STRING.
  VALUE_KIND_PASSWORD,  // PASSWORD.
  VALUE_KIND_ACTION,    // ACTION: type OTHER with the QuestionConfig string id.
  VALUE_KIND_REF,       // REF: type REF with a zero value.
};

VALUE_KIND ValueKindOf(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return VALUE_KIND_NONE;
  }
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      return VALUE_KIND_NUMBER;
    case EFI_IFR_CHECKBOX_OP:
      return VALUE_KIND_BOOLEAN;
    case EFI_IFR_DATE_OP:
      return VALUE_KIND_DATE;
    case EFI_IFR_TIME_OP:
      return VALUE_KIND_TIME;
    case EFI_IFR_ORDERED_LIST_OP:
      return VALUE_KIND_BUFFER;
    case EFI_IFR_STRING_OP:
      return VALUE_KIND_STRING;
    case EFI_IFR_PASSWORD_OP:
      return VALUE_KIND_PASSWORD;
    case EFI_IFR_ACTION_OP:
      return VALUE_KIND_ACTION;
    case EFI_IFR_REF_OP:
      return VALUE_KIND_REF;
    default:
      return VALUE_KIND_NONE;
  }
}

BOOLEAN IsTextKind(VALUE_KIND Kind) { return Kind == VALUE_KIND_STRING || Kind == VALUE_KIND_PASSWORD; }

// The bytes a question's value takes in its store: the storage width, or for an ORDERED_LIST the
// option width times the option count of the last write-back (the whole list when none was
// written back yet).
UINTN QuestionValueWidth(const CONTROL_INFO *Control) {
  if (IfrOpcode(Control->Opcode) != EFI_IFR_ORDERED_LIST_OP) {
    return GetQuestionStorageWidth(Control->Opcode);
  }
  UINT8 Type = 0;
  UINT8 Width = 0;
  GetOrderedListOptionType(Control, &Type, &Width);
  UINTN Count = gOrderedListOptionCount != 0 ? gOrderedListOptionCount : IfrRead8(Control->Opcode, 13);
  return static_cast<UINTN>(Width) * Count;
}

// Zeroes a buffer before it is freed: old values and typed texts may be passwords.
VOID WipeAndFree(VOID *Buffer, UINTN Size) {
  if (Buffer != nullptr) {
    SecureZeroMem(Buffer, Size);
    FreePool(Buffer);
  }
}

VOID DropOldValue(VOID) {
  WipeAndFree(sOldValue.Data, sOldValue.Size);
  sOldValue = {};
}

VOID DropPendingString(VOID) {
  WipeAndFree(sPendingString, sPendingStringSize);
  sPendingString = nullptr;
  sPendingStringSize = 0;
}

EFI_BROWSER_ACTION SelectorToAction(UINTN Selector, BOOLEAN *Known) {
  *Known = TRUE;
  switch (Selector) {
    case CALLBACK_SELECTOR_CHANGING:
      return EFI_BROWSER_ACTION_CHANGING;
    case CALLBACK_SELECTOR_RETRIEVE:
      return EFI_BROWSER_ACTION_RETRIEVE;
    case CALLBACK_SELECTOR_FORM_OPEN:
      return EFI_BROWSER_ACTION_FORM_OPEN;
    case CALLBACK_SELECTOR_FORM_CLOSE:
      return EFI_BROWSER_ACTION_FORM_CLOSE;
    case CALLBACK_SELECTOR_DEFAULT_STANDARD:
      return EFI_BROWSER_ACTION_DEFAULT_STANDARD;
    case CALLBACK_SELECTOR_DEFAULT_MANUFACTURING:
      return EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING;
    default:
      *Known = FALSE;
      return 0;
  }
}

// Whether the value a driver leaves after this action is taken into the cache. FORM_OPEN and
// FORM_CLOSE carry no value (FORM_OPEN sends a zero one): storing it would zero the question.
BOOLEAN TakesValueBack(EFI_BROWSER_ACTION Action) {
  return Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_CHANGED ||
         Action == EFI_BROWSER_ACTION_RETRIEVE || Action == EFI_BROWSER_ACTION_DEFAULT_STANDARD ||
         Action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING;
}

// Adds Text as a new string of the formset, in every language of the system; the package's best
// language match for English when the system has no language list.
EFI_STRING_ID AddTemporaryString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  EFI_STRING_ID Id = AddStringAllLanguages(HiiHandle, Text);
  if (Id == INVALID_STRING_ID) {
    Id = SetHiiString(HiiHandle, 0, u"en-US", Text);
  }
  return Id;
}

// Overwrites a temporary string that held a password with blanks of its length, in every
// language, so that the password does not stay readable in the package.
VOID OverwriteTemporaryString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, UINTN Length) {
  auto *Blanks = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Blanks == nullptr) {
    (VOID) SetStringAllLanguages(HiiHandle, StringId, u"");  // Without pool the text is at least emptied.
    (VOID) SetHiiString(HiiHandle, StringId, u"en-US", u"");
    return;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Blanks[Index] = u' ';
  }
  (VOID) SetStringAllLanguages(HiiHandle, StringId, Blanks);  // A refused language keeps nothing of ours.
  (VOID) SetHiiString(HiiHandle, StringId, u"en-US", Blanks);
  FreePool(Blanks);
}

// The driver's config-access protocol behind a package list.
EFI_STATUS FindConfigAccess(EFI_HII_HANDLE HiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **Access) {
  if (gHiiDatabase == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_HANDLE DriverHandle = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr || static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface)->Callback == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

// Calls the driver with the engine's flags set; the request it returns goes to *Request.
// *Called tells whether the driver was reached at all.
EFI_STATUS CallDriver(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 ValueType, EFI_IFR_TYPE_VALUE *Value,
                      EFI_BROWSER_ACTION Action, EFI_BROWSER_ACTION_REQUEST *Request, BOOLEAN *Called) {
  *Called = FALSE;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_STATUS Status = FindConfigAccess(HiiHandle, &Access);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Called = TRUE;
  *Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  UINT8 PreviousBrowserActive = gBrowserActive;
  UINT64 PreviousAction = gCurrentBrowserAction;
  UINT8 PreviousCall = EnterDriverCall();
  gBrowserActive = 1;
  gCurrentBrowserAction = Action;
  Status = Access->Callback(Access, Action, QuestionId, ValueType, Value, Request);
  // Callbacks nest: an outer call's flags are what stays.
  gCurrentBrowserAction = PreviousAction;
  gBrowserActive = PreviousBrowserActive;
  LeaveDriverCall(PreviousCall);
  return Status;
}

// Everything InvokeDriverCallback needs of the control, taken before the driver runs: the driver
// may change the page tables (CommitPageTableChanges), and the control record with them.
struct CALLBACK_QUESTION {
  EFI_HII_HANDLE HiiHandle;
  UINT64 RawHandle;
  UINT16 OwnQuestionId;
  UINT32 VariableIndex;
  UINTN Offset;
  UINTN Width;
  VALUE_KIND Kind;
  UINT8 NumberType;
  UINT16 ActionConfig;
  BOOLEAN IsSubmenu;
  BOOLEAN Encoded;
};

}  // namespace

EFI_STATUS CallConfigAccessCallback(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT8 ValueType,
                                    EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION Action) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  BOOLEAN Called = FALSE;
  EFI_STATUS Status = CallDriver(HiiHandle, QuestionId, ValueType, Value, Action, &Request, &Called);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = CommitPageTableChanges();
  if (Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
    return ProcessActionRequest(Request);
  }
  return Status;
}

EFI_STATUS InvokeDriverCallbackChanged(EFI_HII_HANDLE HiiHandle, UINT16 QuestionId, UINT64 Value) {
  EFI_IFR_TYPE_VALUE TypeValue;
  ZeroMem(&TypeValue, sizeof(TypeValue));
  TypeValue.u64 = Value;
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  BOOLEAN Called = FALSE;
  EFI_STATUS Status = CallDriver(HiiHandle, QuestionId, EFI_IFR_TYPE_NUM_SIZE_64, &TypeValue,
                                 EFI_BROWSER_ACTION_CHANGED, &Request, &Called);
  if (!Called) {
    return Status;
  }
  // The request is not carried out here; the package changes the driver queued are committed.
  EFI_STATUS Commit = CommitPageTableChanges();
  return EFI_ERROR(Status) ? Status : Commit;
}

EFI_STATUS InvokeTextItemCallback(const CONTROL_INFO *Control, UINT16 QuestionId) {
  if (Control == nullptr || Control->Opcode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Control->HiiHandle == CALLBACK_SKIPPED_HII_HANDLE) {
    return EFI_SUCCESS;
  }
  auto HiiHandle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
  EFI_IFR_TYPE_VALUE Value;
  ZeroMem(&Value, sizeof(Value));
  Value.string = IfrRead16(Control->Opcode, 2);  // The item's Prompt.
  BOOLEAN Pushed = !EFI_ERROR(PushCallbackContext(HiiHandle, Control->VariableIndex));
  EFI_STATUS Status = CallConfigAccessCallback(HiiHandle, QuestionId, EFI_IFR_TYPE_OTHER, &Value,
                                               EFI_BROWSER_ACTION_CHANGING);
  if (Pushed) {
    PopCallbackContext();
  }
  return Status;
}

VOID SaveControlOldValue(const CONTROL_INFO *Control) {
  DropOldValue();
  if (Control == nullptr || Control->Opcode == nullptr || (Control->ControlFlags & CONTROL_FLAG_CALLBACK) == 0) {
    return;
  }
  UINTN Width = QuestionValueWidth(Control);
  if (Width == 0) {
    return;
  }
  auto *Data = static_cast<UINT8 *>(AllocateZeroPool(Width));
  if (Data == nullptr) {
    return;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if (EFI_ERROR(GetValueFromVariableCache(Control->VariableIndex, Offset, Width, Data, 0))) {
    WipeAndFree(Data, Width);
    return;
  }
  sOldValue = {Data, Width, Control->HiiHandle, Control->QuestionId, Control->VariableIndex, Offset};
}

VOID SaveControlOldString(const CONTROL_INFO *Control, const CHAR16 *Text) {
  DropPendingString();
  if (Control == nullptr || Control->Opcode == nullptr || (Control->ControlFlags & CONTROL_FLAG_CALLBACK) == 0) {
    return;
  }
  UINTN Width = GetQuestionStorageWidth(Control->Opcode);
  UINTN Size = (Width & ~static_cast<UINTN>(1)) + sizeof(CHAR16);
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Copy == nullptr) {
    return;
  }
  UINTN Length = Text != nullptr ? StrLen(Text) : 0;
  UINTN Fits = Width / sizeof(CHAR16);
  CopyMem(Copy, Text, (Length < Fits ? Length : Fits) * sizeof(CHAR16));
  sPendingString = Copy;
  sPendingStringSize = Size;
}

EFI_STATUS InvokeDriverCallback(const CONTROL_INFO *Control, UINT16 QuestionId, UINTN Selector) {
  BOOLEAN Known = FALSE;
  EFI_BROWSER_ACTION Action = SelectorToAction(Selector, &Known);
  EFI_STATUS Status = EFI_SUCCESS;
  CALLBACK_QUESTION Question = {};
  UINT8 *Value = nullptr;
  UINTN ValueSize = 0;
  UINT8 ValueType = EFI_IFR_TYPE_UNDEFINED;
  EFI_STRING_ID TemporaryString = 0;
  UINTN TemporaryLength = 0;
  BOOLEAN ReadFromCache = FALSE;
  BOOLEAN Pushed = FALSE;

  if (Control == nullptr) {
    Status = EFI_INVALID_PARAMETER;
    goto Done;
  }
  if (!Known) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }
  if (Control->HiiHandle == CALLBACK_SKIPPED_HII_HANDLE) {
    goto Done;
  }

  Question.RawHandle = Control->HiiHandle;
  Question.HiiHandle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Control->HiiHandle));
  Question.OwnQuestionId = Control->QuestionId;
  Question.VariableIndex = Control->VariableIndex;
  Question.Kind = ValueKindOf(Control->Opcode);
  Question.IsSubmenu = (Control->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_SUBMENU;
  Question.Encoded = Question.Kind == VALUE_KIND_PASSWORD && IsEncodedPasswordControl(Control);
  Question.NumberType = static_cast<UINT8>(IfrRead8(Control->Opcode, 13) & 3);
  Question.ActionConfig = IfrRead16(Control->Opcode, 13);
  if (Action != EFI_BROWSER_ACTION_FORM_OPEN && Question.Kind != VALUE_KIND_NONE &&
      Question.Kind != VALUE_KIND_ACTION && Question.Kind != VALUE_KIND_REF) {
    Question.Offset = GetQuestionVarOffset(Control->Opcode);
    Question.Width = QuestionValueWidth(Control);
    ReadFromCache = Question.Width != 0;
  }

  // The value buffer: at least an EFI_IFR_TYPE_VALUE, and room for a text's terminator.
  ValueSize = Question.Width + sizeof(CHAR16);
  if (ValueSize < CALLBACK_VALUE_SIZE) {
    ValueSize = CALLBACK_VALUE_SIZE;
  }
  Value = static_cast<UINT8 *>(AllocateZeroPool(ValueSize));
  if (Value == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  if (ReadFromCache) {
    if (Question.Kind == VALUE_KIND_PASSWORD && sPendingString != nullptr) {
      UINTN Bytes = sPendingStringSize - sizeof(CHAR16);
      CopyMem(Value, sPendingString, Bytes < Question.Width ? Bytes : Question.Width);
    } else {
      Status = GetValueFromVariableCache(Question.VariableIndex, Question.Offset, Question.Width, Value, 0);
      if (EFI_ERROR(Status)) {
        goto Done;
      }
    }
    // The cache shows the old value while the driver decides.
    if (sOldValue.Data != nullptr && sOldValue.HiiHandle == Question.RawHandle &&
        sOldValue.QuestionId == Question.OwnQuestionId && sOldValue.VariableIndex == Question.VariableIndex) {
      (VOID) SetValueInVariableCache(sOldValue.VariableIndex, sOldValue.Offset, sOldValue.Size,
                                     sOldValue.Data);  // A refused write leaves the new value, as before.
    }
  }

  switch (Question.Kind) {
    case VALUE_KIND_NUMBER:
      ValueType = Question.NumberType;
      break;
    case VALUE_KIND_BOOLEAN:
      ValueType = EFI_IFR_TYPE_BOOLEAN;
      break;
    case VALUE_KIND_DATE:
      ValueType = EFI_IFR_TYPE_DATE;
      break;
    case VALUE_KIND_TIME:
      ValueType = EFI_IFR_TYPE_TIME;
      break;
    case VALUE_KIND_BUFFER:
      ValueType = EFI_IFR_TYPE_BUFFER;
      break;
    case VALUE_KIND_STRING:
    case VALUE_KIND_PASSWORD:
      ValueType = EFI_IFR_TYPE_STRING;
      break;
    case VALUE_KIND_ACTION:
      ValueType = EFI_IFR_TYPE_OTHER;
      break;
    case VALUE_KIND_REF:
      ValueType = EFI_IFR_TYPE_REF;
      break;
    default:
      ValueType = EFI_IFR_TYPE_UNDEFINED;
      break;
  }
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    ValueType = EFI_IFR_TYPE_UNDEFINED;
  } else if (IsTextKind(Question.Kind) && ReadFromCache) {
    // The text goes to the driver as a new string of its formset; the value is its id.
    TemporaryLength = StrLen(reinterpret_cast<CHAR16 *>(Value));
    TemporaryString = AddTemporaryString(Question.HiiHandle, reinterpret_cast<CHAR16 *>(Value));
    if (TemporaryString == INVALID_STRING_ID) {
      TemporaryString = 0;
      Status = EFI_OUT_OF_RESOURCES;
      goto Done;
    }
    ZeroMem(Value, ValueSize);
    reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value)->string = TemporaryString;
  } else if (Question.Kind == VALUE_KIND_ACTION) {
    reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value)->string = Question.ActionConfig;
  }

  Pushed = !EFI_ERROR(PushCallbackContext(Question.HiiHandle, Question.VariableIndex));
  gDiscardRequested = 0;
  Status = CallConfigAccessCallback(Question.HiiHandle, QuestionId, ValueType,
                                    reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value), Action);
  if (Pushed) {
    PopCallbackContext();
    Pushed = FALSE;
  }
  if (Question.IsSubmenu) {
    goto Done;
  }

  if ((Status == EFI_SUCCESS || Status == EFI_NOT_FOUND) && ReadFromCache && gDiscardRequested == 0 &&
      TakesValueBack(Action)) {
    if (IsTextKind(Question.Kind)) {
      // The driver may have changed the text, or answered with a string of its own.
      CHAR16 *Text = GetHiiString(Question.HiiHandle, reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value)->string, nullptr);
      auto *Stored = static_cast<CHAR16 *>(AllocateZeroPool(Question.Width + sizeof(CHAR16)));
      if (Text != nullptr && Stored != nullptr) {
        UINTN Length = StrLen(Text);
        UINTN Fits = Question.Width / sizeof(CHAR16);
        CopyMem(Stored, Text, (Length < Fits ? Length : Fits) * sizeof(CHAR16));
        CHAR16 *Encoded = Question.Encoded ? EncodePasswordCopy(Stored, Question.Width) : nullptr;
        if (!Question.Encoded || Encoded != nullptr) {
          (VOID) SetValueInVariableCache(Question.VariableIndex, Question.Offset, Question.Width,
                                         Encoded != nullptr ? Encoded : Stored);  // As every store of a callback.
        }
        WipeAndFree(Encoded, Question.Width);
      }
      if (Text != nullptr) {
        WipeAndFree(Text, (StrLen(Text) + 1) * sizeof(CHAR16));
      }
      WipeAndFree(Stored, Question.Width + sizeof(CHAR16));
    } else {
      (VOID) SetValueInVariableCache(Question.VariableIndex, Question.Offset, Question.Width,
                                     Value);  // A refused write keeps the cache as it is.
    }
  }

  if (Action == EFI_BROWSER_ACTION_CHANGING && Status == EFI_SUCCESS && Question.Kind != VALUE_KIND_NONE &&
      Question.Kind != VALUE_KIND_REF) {
    Pushed = !EFI_ERROR(PushCallbackContext(Question.HiiHandle, Question.VariableIndex));
    (VOID) CallConfigAccessCallback(Question.HiiHandle, QuestionId, ValueType,
                                    reinterpret_cast<EFI_IFR_TYPE_VALUE *>(Value),
                                    EFI_BROWSER_ACTION_CHANGED);  // What the driver does with CHANGED is its own.
    if (Pushed) {
      PopCallbackContext();
      Pushed = FALSE;
    }
    Status = EFI_SUCCESS;
  }

Done:
  if (TemporaryString != 0) {
    if (Question.Kind == VALUE_KIND_PASSWORD) {
      OverwriteTemporaryString(Question.HiiHandle, TemporaryString, TemporaryLength);
    }
    DeleteStringAllLanguages(Question.HiiHandle, TemporaryString);
  }
  WipeAndFree(Value, ValueSize);
  DropOldValue();
  DropPendingString();
  return Status;
}

VOID InvokeCallbackForAllControls(UINTN Selector) {
  UINT8 Previous = gBrowserActive;
  gBrowserActive = 1;
  // Page and control counts are read again at every step: a driver's callback may add or remove
  // formsets, and the tables with them.
  for (UINT32 PageIndex = 0; PageIndex < SessionPageCount(); PageIndex++) {
    const PAGE_INFO *Page = SessionPage(PageIndex);
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HII_HANDLE_FREED || Page->ControlCount == 0) {
      continue;
    }
    for (UINT32 ControlIndex = 0;; ControlIndex++) {
      UINT32 Count = 0;
      if (EFI_ERROR(GetPageControlCount(PageIndex, &Count)) || ControlIndex >= Count) {
        break;
      }
      CONTROL_INFO *Control = nullptr;
      if (EFI_ERROR(GetControlInfo(PageIndex, ControlIndex, &Control)) || Control == nullptr ||
          (Control->ControlFlags & CONTROL_FLAG_CALLBACK) == 0) {
        continue;
      }
      SaveControlOldValue(nullptr);
      (VOID) InvokeDriverCallback(Control, Control->QuestionId, Selector);  // A refusing driver keeps its value.
    }
  }
  gBrowserActive = Previous;
}

EFI_STATUS ProcessActionRequest(EFI_BROWSER_ACTION_REQUEST ActionRequest) {
  UINT32 Page = gCurrentGuiPageIndex;
  switch (ActionRequest) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      ConfirmResetWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      ConfirmSaveAndExit();
      break;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      ConfirmExitWithoutSaving();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      (VOID) SavePageValues(Page);  // The status is that of the page walk's end, not of the writes.
      (VOID) ExitCurrentForm();     // EFI_UNSUPPORTED: it went to the parent page instead.
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      gDiscardRequested = 1;
      (VOID) LoadPageValues(Page);  // A value storage cannot give back keeps the cached one.
      (VOID) ExitCurrentForm();     // EFI_UNSUPPORTED: it went to the parent page instead.
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      (VOID) SavePageValues(Page);  // The status is that of the page walk's end, not of the writes.
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      gDiscardRequested = 1;
      (VOID) LoadPageValues(Page);  // A value storage cannot give back keeps the cached one.
      break;
    default:
      break;
  }
  ClearVisitedPages();
  return EFI_SUCCESS;
}

VOID ResetDriverCallbackState(VOID) {
  DropOldValue();
  DropPendingString();
  gBrowserActive = 0;
  gCurrentBrowserAction = 0;
  gDiscardRequested = 0;
}

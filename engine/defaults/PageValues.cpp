// Page and control values.
#include "engine/defaults/PageValues.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/RecordAccess.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/session/DriverCallbacks.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"

// Looks up the controls of setup pages and moves their values between the variable cache, storage,
// the clock and the defaults. A page index and control index lead to a control record, whose
// opcode gives the offset and width of the question's bytes and whose VariableIndex names the
// variable they lie in. SavePageValues and LoadPageValues share one page walk that follows links
// recursively and lists the pages it has handled here. The walk adds to this list but does not
// empty it, so ClearVisitedPages has to run before a new top-level save or load, or linked pages
// still listed are skipped.
UINT32 *gVisitedPages = nullptr;
UINTN gVisitedPageCount = 0;
// Counted in entries, not bytes; it has to match the size of the allocation, because
// MarkPageVisited writes without another check while the count is below it.
UINTN gVisitedPageCapacity = 0;

namespace {

constexpr UINT32 kPasswordIndex = 5;
constexpr UINT32 kDriveSecurityIndex = 6;

// ControlType is masked before use, so the type constants must be compared with this result and
// not with the raw field.
UINT16 ControlTypeOf(const CONTROL_INFO *Control) { return Control->ControlType & CONTROL_TYPE_MASK; }

// Controls of these types lead to another page; the page walk follows them and does not treat them
// as stored values.
BOOLEAN IsLinkControl(const CONTROL_INFO *Control) {
  UINT16 Type = ControlTypeOf(Control);
  return Type == CONTROL_TYPE_SUBMENU || Type == CONTROL_TYPE_PAGE_LINK;
}

// The opcode must be non-null; callers check that first. For example, a flags byte of 0x14 masked
// with 0x30 gives 0x10, the real-time clock.
UINT8 DateTimeStorage(const CONTROL_INFO *Control) {
  // The flags byte follows the opcode header (2) and the question header (11).
  return Control->Opcode[13] & DATE_TIME_STORAGE_MASK;
}

// Width of the value a save or discard writes for a question.
UINTN SavedWidthOf(const CONTROL_INFO *Control) {
  // An ordered list stores one value per container, so its width is the option width times the
  // count at offset 13: 8 containers of 1-byte options take 8 bytes. Width starts at 0, and a
  // total of 0 makes save and discard pass the control over.
  if (ControlTypeOf(Control) == CONTROL_TYPE_ORDERED_LIST) {
    UINT8 Type = 0;
    UINT8 Width = 0;
    GetOrderedListOptionType(Control, &Type, &Width);
    return static_cast<UINTN>(Width) * Control->Opcode[13];
  }
  return GetQuestionStorageWidth(Control->Opcode);
}

}  // namespace

// The four-argument overload does the actual lookup; this one turns a page and control index into
// the record's offset first. An index at or past ControlCount gives EFI_INVALID_PARAMETER, which
// is also what ends WalkPageControls. Const is cast away from the record found, so callers can
// change it.
EFI_STATUS GetControlInfo(UINT32 PageIndex, UINT32 ControlIndex, CONTROL_INFO **Control) {
  if (gSetupData == nullptr) {
    return EFI_NOT_READY;
  }
  const PAGE_INFO *Page = nullptr;
  EFI_STATUS Status = GetPageInfo(PageIndex, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A page without a handle yields no controls, whatever its ControlCount says.
  if (Page->HiiHandle == 0) {
    return EFI_NOT_FOUND;
  }
  if (Control == nullptr || ControlIndex >= Page->ControlCount) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Offset = 0;
  Status = GetPageControlOffset(Page, ControlIndex, &Offset);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const CONTROL_INFO *Found = nullptr;
  Status = ::GetControlInfo(gControlData, gControlDataSize, Offset, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Control = const_cast<CONTROL_INFO *>(Found);
  return EFI_SUCCESS;
}

// Unlike GetControlInfo, this does not look at HiiHandle, so a count above 0 does not promise that
// the lookups succeed; loops over the count must check each one.
EFI_STATUS GetPageControlCount(UINT32 PageIndex, UINT32 *Count) {
  if (gSetupData == nullptr) {
    return EFI_NOT_READY;
  }
  const PAGE_INFO *Page = nullptr;
  EFI_STATUS Status = GetPageInfo(PageIndex, &Page);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = Page->ControlCount;
  return EFI_SUCCESS;
}

// The id is stored low byte first: bytes 0x34 0x12 at offsets 6 and 7 give 0x1234. Since 0 stands
// for an opcode without an id, it cannot be told apart from a stored id of 0.
UINT16 GetOpcodeQuestionId(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (Opcode[0]) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x0C: case 0x0F:
    case 0x1A: case 0x1B: case 0x1C: case 0x23:
      return static_cast<UINT16>(Opcode[6] | (Opcode[7] << 8));
    default:
      return 0;
  }
}

// Compares the id in the opcode, not the record's QuestionId field, and the first match wins.
// ControlIndex may be null when only the presence of the question matters.
EFI_STATUS FindControlByQuestionId(UINT32 PageIndex, UINT16 QuestionId, UINT32 *ControlIndex) {
  UINT32 Count = 0;
  EFI_STATUS Status = GetPageControlCount(PageIndex, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    CONTROL_INFO *Control = nullptr;
    // A control that cannot be read is passed over, so that it does not hide a match further on.
    if (EFI_ERROR(GetControlInfo(PageIndex, Index, &Control)) || Control->Opcode == nullptr) {
      continue;
    }
    if (GetOpcodeQuestionId(Control->Opcode) == QuestionId) {
      if (ControlIndex != nullptr) {
        *ControlIndex = Index;
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

namespace {

// The variable of the first control with question id Q on a page.
BOOLEAN VariableOfQuestionOnPage(UINT32 PageIndex, UINT16 Q, UINT32 *Variable) {
  UINT32 Count = 0;
  if (EFI_ERROR(GetPageControlCount(PageIndex, &Count))) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    CONTROL_INFO *Other = nullptr;
    // This compares the record's QuestionId field, so a control without an opcode can match too.
    if (!EFI_ERROR(GetControlInfo(PageIndex, Index, &Other)) && Other->QuestionId == Q) {
      *Variable = Other->VariableIndex;
      return TRUE;
    }
  }
  return FALSE;
}

// Gives 0 without setup data, so that a loop over the pages does not run at all.
UINT32 LivePageCount(VOID) {
  UINT32 Count = 0;
  if (gSetupData == nullptr || EFI_ERROR(GetOffsetTableCount(gSetupData, gSetupDataSize, &Count))) {
    return 0;
  }
  return Count;
}

// The EQ_ID_VAL or EQ_ID_VAL_LIST inside a condition scope that starts at Condition and ends
// before Limit, or null.
const UINT8 *FindConditionCompare(const UINT8 *Condition, const UINT8 *Limit) {
  if (Condition[0] != EFI_IFR_SUPPRESS_IF_OP && Condition[0] != EFI_IFR_GRAY_OUT_IF_OP) {
    return nullptr;
  }
  // Counts the open scopes, the starting condition included. SUPPRESS_IF with its scope bit set
  // raises it to 1, a plain operand leaves it, and the matching END brings it back to 0, which
  // ends the search.
  UINTN Depth = 0;
  for (const UINT8 *At = Condition; At + 2 <= Limit;) {
    // The low 7 bits of the second byte are the opcode's length and the top bit says that it opens
    // a scope: 0x82 is 2 bytes long and opens one.
    UINT8 Length = At[1] & 0x7F;
    // The header alone takes 2 bytes; a length of 0 would keep the walk on the same opcode
    // forever.
    if (Length < 2) {
      return nullptr;
    }
    if (At[0] == EFI_IFR_EQ_ID_VAL_OP || At[0] == EFI_IFR_EQ_ID_VAL_LIST_OP) {
      return At;
    }
    if ((At[1] & 0x80) != 0) {
      Depth++;
    } else if (At[0] == EFI_IFR_END_OP) {
      // Testing for 0 before the decrement keeps the unsigned depth from wrapping when the
      // condition opened no scope.
      if (Depth == 0 || --Depth == 0) {
        return nullptr;
      }
    }
    At += Length;
  }
  return nullptr;
}

}  // namespace

// Accepts only a compare that directly follows the scope opcode, with at most one NOT between
// them, while FindConditionCompare searches the whole scope. The result 0 means none, so callers
// treat variable index 0 as no variable.
UINT32 GetConditionQuestionVariable(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Condition == nullptr) {
    return 0;
  }
  const UINT8 *At = Control->Condition;
  if (At[0] != EFI_IFR_SUPPRESS_IF_OP && At[0] != EFI_IFR_GRAY_OUT_IF_OP) {
    return 0;
  }
  // The scope bit has to be masked off before stepping: 0x82 advances 2 bytes, not 130.
  At += At[1] & 0x7F;
  if (At[0] == EFI_IFR_NOT_OP) {
    At += At[1] & 0x7F;
  }
  if (At[0] != EFI_IFR_EQ_ID_VAL_OP && At[0] != EFI_IFR_EQ_ID_VAL_LIST_OP) {
    return 0;
  }
  // The tested question's id follows the 2-byte opcode header, low byte first.
  UINT16 Q = static_cast<UINT16>(At[2] | (At[3] << 8));
  UINT32 Variable = 0;
  const PAGE_INFO *Own = nullptr;
  // The control's own page is searched first, so its question wins when another page has the same
  // id.
  if (!EFI_ERROR(GetPageInfo(Control->PageIndex, &Own)) && Own->HiiHandle != 0 &&
      VariableOfQuestionOnPage(Control->PageIndex, Q, &Variable)) {
    return Variable;
  }
  UINT32 Pages = LivePageCount();
  for (UINT32 PageIndex = 0; PageIndex < Pages; PageIndex++) {
    const PAGE_INFO *Page = nullptr;
    // Only pages with the control's HiiHandle are searched, because the same question id under
    // another handle can belong to a different question. The control's own page was dealt with
    // above.
    if (PageIndex == Control->PageIndex || EFI_ERROR(GetPageInfo(PageIndex, &Page)) ||
        Page->HiiHandle != Control->HiiHandle) {
      continue;
    }
    if (VariableOfQuestionOnPage(PageIndex, Q, &Variable)) {
      return Variable;
    }
  }
  return 0;
}

const UINT8 *FindSpecialControl(const CONTROL_INFO *Control, UINT32 *VariableIndex,
                                const SPECIAL_CONTROL **SpecialControl) {
  if (Control == nullptr) {
    return nullptr;
  }
  // The walk moves Condition forward; working on a copy leaves the shared control record as it
  // was.
  CONTROL_INFO Copy = *Control;
  // A caller's variable index is used for the first condition only; later rounds work out their
  // own. With a null pointer it is derived from the condition at once.
  UINT32 Variable = VariableIndex != nullptr ? *VariableIndex : GetConditionQuestionVariable(Control);
  // Each condition scope before the opcode is tried in turn; the walk moves forward only.
  for (UINTN Round = 0; Round < 64; Round++) {
    if (Copy.Condition == nullptr || Copy.Opcode == nullptr || Copy.Condition >= Copy.Opcode) {
      return nullptr;
    }
    const UINT8 *Compare = FindConditionCompare(Copy.Condition, Copy.Opcode);
    // Variable 0 means that the condition's question was not found, so there is no store to
    // compare and the walk goes on to the next condition.
    const VARIABLE_INFO *Info = Variable != 0 ? GetVariableRecord(Variable) : nullptr;
    if (Compare != nullptr && Info != nullptr) {
      for (UINT32 Index = 0;; Index++) {
        const SPECIAL_CONTROL *Special = GetSpecialControl(Index);
        if (Special == nullptr) {
          break;
        }
        // The store is recognised by its GUID alone, not by its name. Both outputs are written
        // only on a match, so they keep the caller's values when null is returned.
        if (CompareGuid(&Special->VarStoreGuid, &Info->VendorGuid)) {
          if (SpecialControl != nullptr) *SpecialControl = Special;
          if (VariableIndex != nullptr) *VariableIndex = Variable;
          return Compare;
        }
      }
    }
    UINTN Length = GetConditionLength(Copy.Condition);
    // A length of 0 would try the same condition again, and a next condition at or past the opcode
    // would no longer belong in front of this control.
    if (Length == 0 || Copy.Condition + Length >= Copy.Opcode) {
      return nullptr;
    }
    Copy.Condition = Copy.Condition + Length;
    // The next condition may test another question, so the variable has to be worked out again
    // before its GUID is compared.
    Variable = GetConditionQuestionVariable(&Copy);
  }
  return nullptr;
}

UINT16 GetSpecialControlValue(const CONTROL_INFO *Control, const SPECIAL_CONTROL **SpecialControl) {
  UINT32 Variable = GetConditionQuestionVariable(Control);
  const UINT8 *Compare = FindSpecialControl(Control, &Variable, SpecialControl);
  if (Compare == nullptr) {
    return SPECIAL_CONTROL_NONE;
  }
  // In EQ_ID_VAL the value follows the header and the question id, at offset 4. In the list form a
  // 2-byte list length comes in between, so the first value is at offset 6; further values of the
  // list are not looked at.
  UINTN At = Compare[0] == EFI_IFR_EQ_ID_VAL_OP ? 4 : 6;
  return static_cast<UINT16>(Compare[At] | (Compare[At + 1] << 8));
}

// The variable index alone decides; the control's type is not checked.
BOOLEAN IsEncodedPasswordControl(const CONTROL_INFO *Control) {
  return Control != nullptr && (Control->VariableIndex == kPasswordIndex || Control->VariableIndex == kDriveSecurityIndex);
}

// Size is in bytes, and Password must hold at least one character, as the first is read before
// Size is looked at. The caller's text is not changed, because the hook encodes the copy in place.
// An empty password with Size 0 still gives a 2-byte copy that holds the terminator.
CHAR16 *EncodePasswordCopy(CHAR16 *Password, UINTN Size) {
  if (Password == nullptr) {
    return nullptr;
  }
  if (Password[0] == 0) {
    // An empty password stays empty (unencoded), and is a copy like every other result, so
    // that the caller frees what it gets back.
    return static_cast<CHAR16 *>(AllocateZeroPool(Size < sizeof(CHAR16) ? sizeof(CHAR16) : Size));
  }
  auto *Copy = static_cast<CHAR16 *>(AllocateCopyPool(Size, Password));
  if (Copy != nullptr) {
    RunEncodePasswordHook(Copy, Size);
  }
  return Copy;
}

// FALSE also covers a value that could not be read and a failed allocation, so it does not prove
// that the password is empty.
BOOLEAN IsPasswordSet(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == nullptr) {
    return FALSE;
  }
  // The maximum counts characters, not bytes: 20 characters mean a 40-byte read into a 42-byte
  // buffer, whose last character stays 0. The limit of 0xFFFF keeps the allocation at 128 KB or
  // less.
  UINTN Chars = static_cast<UINTN>(GetQuestionMaximum(Control->Opcode));
  if (Chars == 0 || Chars > 0xFFFF) {
    return FALSE;
  }
  auto *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(2 * Chars + 2));
  if (Buffer == nullptr) {
    return FALSE;
  }
  BOOLEAN Set = FALSE;
  if (!EFI_ERROR(GetValueFromVariableCache(Control->VariableIndex, GetQuestionVarOffset(Control->Opcode), 2 * Chars,
                                           Buffer, 0))) {
    Set = Buffer[0] != 0 ? TRUE : FALSE;
  }
  // The buffer may hold a password, so it is wiped before it goes back to the pool; a plain clear
  // just before a free could be optimised away.
  SecureZeroMem(Buffer, 2 * Chars + 2);
  FreePool(Buffer);
  return Set;
}

// For a value kept in a variable only the three date or the three time fields are written, and
// none when the read fails. A caller that uses the other fields must set them beforehand.
EFI_STATUS GetDateTimeValue(const CONTROL_INFO *Control, EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Control->Opcode == nullptr) {
    return gRT->GetTime(Time, nullptr);
  }
  switch (DateTimeStorage(Control)) {
    case DATE_TIME_STORAGE_RTC:
      return gRT->GetTime(Time, nullptr);
    case DATE_TIME_STORAGE_WAKEUP: {
      // GetWakeupTime needs both flags as outputs, but they are dropped: the time is returned even
      // when the timer is disabled.
      BOOLEAN Enabled = FALSE;
      BOOLEAN Pending = FALSE;
      return gRT->GetWakeupTime(&Enabled, &Pending, Time);
    }
    case DATE_TIME_STORAGE_VARIABLE:
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  UINT8 Bytes[4] = {};
  EFI_STATUS Status;
  if (ControlTypeOf(Control) == CONTROL_TYPE_DATE) {
    Status = GetValueFromVariableCache(Control->VariableIndex, Offset, 4, Bytes, 0);
    if (!EFI_ERROR(Status)) {
      // The year is stored low byte first: bytes E8 07 02 1D read as 2024, month 2, day 29.
      Time->Year = static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8));
      Time->Month = Bytes[2];
      Time->Day = Bytes[3];
    }
  } else {
    Status = GetValueFromVariableCache(Control->VariableIndex, Offset, 3, Bytes, 0);
    if (!EFI_ERROR(Status)) {
      Time->Hour = Bytes[0];
      Time->Minute = Bytes[1];
      Time->Second = Bytes[2];
    }
  }
  return Status;
}

EFI_STATUS SetDateTimeValue(const CONTROL_INFO *Control, const EFI_TIME *Time) {
  if (Control == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The runtime services take a non-const pointer, so they are given a copy.
  EFI_TIME Value = *Time;
  if (Control->Opcode == nullptr) {
    return gRT->SetTime(&Value);
  }
  switch (DateTimeStorage(Control)) {
    case DATE_TIME_STORAGE_RTC:
      return gRT->SetTime(&Value);
    case DATE_TIME_STORAGE_WAKEUP:
      // Storing a wake-up time also enables the timer.
      return gRT->SetWakeupTime(TRUE, &Value);
    case DATE_TIME_STORAGE_VARIABLE:
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  // Cleared first because GetDateTimeValue fills only this control's three fields, and nothing on
  // failure; the fallbacks below would otherwise read uninitialised memory.
  EFI_TIME Current;
  ZeroMem(&Current, sizeof(Current));
  (VOID) GetDateTimeValue(Control, &Current);
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  if (ControlTypeOf(Control) == CONTROL_TYPE_DATE) {
    // Month 13 with a cached 5 stores 5; when the cached month is 14, it stores 1. If the cached
    // value could not be read, Current.Month is 0, which passes the test and is stored.
    UINT8 Month = Time->Month <= 12 ? Time->Month : Current.Month < 13 ? Current.Month : 1;
    UINT8 Day = Time->Day <= 31 ? Time->Day : Current.Day < 32 ? Current.Day : 1;
    // A month or day out of range keeps the current one; the rest is stored as given (month 0 as
    // well, and a day the month does not have, which the date control steps on from).
    UINT8 Bytes[4] = {static_cast<UINT8>(Time->Year), static_cast<UINT8>(Time->Year >> 8), Month, Day};
    return SetValueInVariableCache(Control->VariableIndex, Offset, 4, Bytes);
  }
  // Hour 24 with a cached 7 stores 7, and with a cached 200 it stores 0. Each field falls back on
  // its own, so one bad field does not discard the other two.
  UINT8 Bytes[3] = {
      static_cast<UINT8>(Time->Hour <= 23 ? Time->Hour : Current.Hour < 24 ? Current.Hour : 0),
      static_cast<UINT8>(Time->Minute <= 59 ? Time->Minute : Current.Minute < 60 ? Current.Minute : 0),
      static_cast<UINT8>(Time->Second <= 59 ? Time->Second : Current.Second < 60 ? Current.Second : 0),
  };
  return SetValueInVariableCache(Control->VariableIndex, Offset, 3, Bytes);
}

// ReadWidth is what is fetched from storage and CompareWidth what is compared with the cache. When
// there is nothing to fetch, or the fetch fails, the cache is left alone and the result is
// EFI_SUCCESS, so success does not mean that a value was refreshed.
EFI_STATUS RefreshControlValue(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  UINTN ReadWidth;
  UINTN CompareWidth;
  UINT16 Type = ControlTypeOf(Control);
  if (Type == CONTROL_TYPE_ORDERED_LIST) {
    UINT8 ValueType = 0;
    UINT8 OptionWidth = 0;
    GetOrderedListOptionType(Control, &ValueType, &OptionWidth);
    EFI_HII_HANDLE Handle = nullptr;
    UINT16 *StringIds = nullptr;
    UINT64 *Values = nullptr;
    UINTN Options = 0;
    UINT8 HasCallback = 0;
    UINT16 QuestionId = 0;
    if (EFI_ERROR(GetQuestionOptions(Control, &Handle, &StringIds, &Values, &Options, &HasCallback, &QuestionId))) {
      Options = 0;
    }
    // Only the number of options is needed here; both arrays belong to this function and are freed
    // at once. A failed lookup counts as 0 options, which leads to the early return below.
    FreePool(StringIds);
    FreePool(Values);
    ReadWidth = CompareWidth = static_cast<UINTN>(OptionWidth) * Options;
  } else {
    CompareWidth = GetQuestionStorageWidth(Control->Opcode);
    ReadWidth = GetControlValueWidth(Control);
  }
  VARIABLE_INFO *Info = GetVariableRecord(Control->VariableIndex);
  if (Info == nullptr || ReadWidth == 0) {
    return EFI_SUCCESS;
  }
  UINT8 *Stored = nullptr;
  if (IsPlainNvramVariable(Control->VariableIndex, Info)) {
    // The extra zeroed element keeps the name terminated even when it fills the record's array.
    CHAR16 Name[VARIABLE_NAME_LENGTH + 1] = {};
    CopyMem(Name, Info->Name, sizeof(Info->Name));
    // This changes the shared variable record for good, whereas SavePageValues picks the default
    // for a single write only.
    if (Info->Attributes == 0) {
      Info->Attributes = VARIABLE_DEFAULT_ATTRIBUTES;
    }
    UINTN Size = 0;
    auto *Whole = static_cast<UINT8 *>(GetVariableAlloc(Name, &Info->VendorGuid, nullptr, &Size));
    // The whole variable is read and the question's slice cut out: offset 16 with width 2 needs at
    // least 18 bytes. A shorter variable leaves Stored null.
    if (Whole != nullptr && Size >= Offset + ReadWidth) {
      Stored = static_cast<UINT8 *>(AllocateCopyPool(ReadWidth, Whole + Offset));
    }
    FreePool(Whole);
  } else if (Info->Size >= Offset + ReadWidth) {
    // The routing read is given the offset and width, so its result already starts at the
    // question's bytes and needs no slicing.
    VOID *Read = nullptr;
    if (!EFI_ERROR(ReadVarstoreThroughConfigRouting(Info, &Read, Offset, ReadWidth))) {
      Stored = static_cast<UINT8 *>(Read);
    }
  }
  if (Stored == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // Comparing more bytes than were read would run past the end of Stored.
  if (ReadWidth < CompareWidth) {
    Status = EFI_UNSUPPORTED;
  } else {
    switch (Type) {
      case CONTROL_TYPE_DATE:
      case CONTROL_TYPE_TIME:
        // A clock or wake-up question has no value in the variable, so the bytes read mean nothing
        // for it and must not reach the cache.
        if (DateTimeStorage(Control) != DATE_TIME_STORAGE_VARIABLE) {
          FreePool(Stored);
          return EFI_SUCCESS;
        }
        break;
      case CONTROL_TYPE_ONE_OF:
      case CONTROL_TYPE_CHECKBOX:
      case CONTROL_TYPE_MARKED_CHECKBOX:
      case CONTROL_TYPE_NUMERIC:
      case CONTROL_TYPE_PASSWORD:
      case CONTROL_TYPE_ORDERED_LIST:
      case CONTROL_TYPE_STRING:
        break;
      default:
        Status = EFI_UNSUPPORTED;
        break;
    }
  }
  if (!EFI_ERROR(Status) && CompareWidth != 0) {
    auto *Cached = static_cast<UINT8 *>(AllocateZeroPool(CompareWidth));
    if (Cached == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      // The first argument is the direction: 0 copies out of the cache, 1 into it. A failed cache
      // read counts as a difference, so the stored value is written; the driver is called only
      // when both values are equal.
      EFI_STATUS Read = CopyVariableCacheData(0, gVariableCache, Control->VariableIndex, Offset, CompareWidth, Cached);
      if (EFI_ERROR(Read) || CompareMem(Cached, Stored, CompareWidth) != 0) {
        (VOID) CopyVariableCacheData(1, gVariableCache, Control->VariableIndex, Offset, CompareWidth, Stored);
      } else if ((Control->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
        (VOID) InvokeDriverCallback(Control, Control->QuestionId, CALLBACK_SELECTOR_RETRIEVE);  // A refusing driver keeps the value.
      }
      FreePool(Cached);
    }
  }
  FreePool(Stored);
  return Status;
}

// Appends without looking for duplicates; callers that care ask IsPageVisited first. When the list
// cannot grow, the page is simply not listed.
VOID MarkPageVisited(UINT32 PageIndex) {
  if (gVisitedPageCount == gVisitedPageCapacity) {
    // Grows by 50 entries at a time: from 50 to 100 entries, the allocation goes from 200 to 400
    // bytes.
    UINTN Capacity = gVisitedPageCapacity + VISITED_PAGES_GROWTH;
    auto *Grown = static_cast<UINT32 *>(ReallocateZeroPool(gVisitedPages, sizeof(UINT32) * gVisitedPageCapacity,
                                                          sizeof(UINT32) * Capacity));
    if (Grown == nullptr) {
      return;
    }
    // Pointer and capacity change only after a successful allocation, so the old list stays usable
    // when it fails.
    gVisitedPages = Grown;
    gVisitedPageCapacity = Capacity;
  }
  gVisitedPages[gVisitedPageCount++] = PageIndex;
}

BOOLEAN IsPageVisited(UINT32 PageIndex) {
  for (UINTN Index = 0; Index < gVisitedPageCount; Index++) {
    if (gVisitedPages[Index] == PageIndex) {
      return TRUE;
    }
  }
  return FALSE;
}

// Keeps the allocation for the next walk; ResetPageValuesState gives it back.
VOID ClearVisitedPages(VOID) { gVisitedPageCount = 0; }

namespace {

// The stored image of a question's variable with room for the question's bytes: the stored value
// when it holds them, else the cached value (a missing or short stored value is no base to write).
UINT8 *StoredImageFor(UINT32 Index, UINTN End, UINTN *Size) {
  UINTN StoredSize = 0;
  auto *Stored = static_cast<UINT8 *>(LoadVariableData(Index, &StoredSize));
  // End is the offset just past the question, so an image that reaches it can take the question's
  // bytes without growing. The caller frees whichever image is returned.
  if (Stored != nullptr && StoredSize >= End) {
    *Size = StoredSize;
    return Stored;
  }
  FreePool(Stored);
  UINTN CachedSize = 0;
  auto *Cached = static_cast<UINT8 *>(GetVariableFromCache(Index, &CachedSize));
  if (Cached != nullptr && CachedSize >= End) {
    *Size = CachedSize;
    return Cached;
  }
  FreePool(Cached);
  return nullptr;
}

// Walks the controls of a page and marks it visited: a link control's destination page, when it
// has not been visited, is walked first by Recurse; every other control with an opcode goes to
// Visit. The status is the one that ended the walk (no control at the next index).
template <typename VisitFn>
EFI_STATUS WalkPageControls(UINT32 PageIndex, EFI_STATUS (*Recurse)(UINT32), VisitFn Visit) {
  // The page is listed before its controls are walked, so that a link back to it, as in page A to
  // B to A, is not followed again.
  MarkPageVisited(PageIndex);
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0;; Index++) {
    CONTROL_INFO *Control = nullptr;
    Status = GetControlInfo(PageIndex, Index, &Control);
    // This is the only way out of the loop, so a complete walk also returns an error: with 3
    // controls, index 3 gives EFI_INVALID_PARAMETER. A control that fails to load earlier ends the
    // page's walk there.
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Control->Opcode == nullptr) {
      continue;
    }
    if (IsLinkControl(Control)) {
      if (Control->DestinationPageIndex != CONTROL_NO_DESTINATION && !IsPageVisited(Control->DestinationPageIndex)) {
        (VOID) Recurse(Control->DestinationPageIndex);
      }
      continue;
    }
    Visit(Control);
  }
  return Status;
}

}  // namespace

// Each question is saved by itself: the variable's image is loaded, the question's bytes are laid
// over it from the cache and the whole image is written. Loading it again for every question lets
// a later one build on what an earlier one of the same variable wrote. Failed writes do not show
// in the status.
EFI_STATUS SavePageValues(UINT32 PageIndex) {
  return WalkPageControls(PageIndex, SavePageValues, [](CONTROL_INFO *Control) {
    VARIABLE_INFO *Info = GetVariableRecord(Control->VariableIndex);
    UINTN Width = SavedWidthOf(Control);
    UINTN Offset = GetQuestionVarOffset(Control->Opcode);
    if (Info == nullptr || Width == 0) {
      return;
    }
    UINTN Size = 0;
    UINT8 *Image = StoredImageFor(Control->VariableIndex, Offset + Width, &Size);
    if (Image == nullptr) {
      return;
    }
    // Only the question's own bytes come from the cache: for offset 10 and width 2 in a 100-byte
    // variable, bytes 10 and 11 are replaced and all 100 are written. A variable flagged against
    // write-back is not written.
    if (!EFI_ERROR(CopyVariableCacheData(0, gVariableCache, Control->VariableIndex, Offset, Width, Image + Offset)) &&
        (Info->VariableFlags & VARIABLE_FLAG_NO_WRITE_BACK) == 0) {
      if (IsPlainNvramVariable(Control->VariableIndex, Info)) {
        CHAR16 Name[VARIABLE_NAME_LENGTH + 1] = {};
        CopyMem(Name, Info->Name, sizeof(Info->Name));
        UINT32 Attributes = Info->Attributes != 0 ? Info->Attributes : VARIABLE_DEFAULT_ATTRIBUTES;
        (VOID) gRT->SetVariable(Name, &Info->VendorGuid, Attributes, Size, Image);
      } else {
        (VOID) WriteVarstoreThroughConfigRouting(Info, Image, Size);
      }
    }
    FreePool(Image);
  });
}

// Copies into the cache entry's own memory, so the entry must exist and hold data already; its
// size does not change.
EFI_STATUS LoadPageValues(UINT32 PageIndex) {
  return WalkPageControls(PageIndex, LoadPageValues, [](CONTROL_INFO *Control) {
    UINTN Width = SavedWidthOf(Control);
    UINTN Offset = GetQuestionVarOffset(Control->Opcode);
    UINTN StoredSize = 0;
    auto *Stored = static_cast<UINT8 *>(LoadVariableData(Control->VariableIndex, &StoredSize));
    if (Stored != nullptr && Width != 0 && gVariableCache != nullptr &&
        Control->VariableIndex < gVariableCacheCount) {
      VARIABLE_CACHE_ENTRY *Entry = &gVariableCache[Control->VariableIndex];
      // Within the cached value's size, and within what storage holds.
      if (Entry->Data != nullptr && Offset < Entry->Size && Offset < StoredSize) {
        // Clamped to both sizes: at offset 6 and width 4, with 8 bytes cached and 7 stored, the
        // copy shrinks from 4 to 2 and then to 1. The offset test above keeps both subtractions
        // from wrapping.
        UINTN Copy = Width;
        if (Copy > Entry->Size - Offset) Copy = Entry->Size - Offset;
        if (Copy > StoredSize - Offset) Copy = StoredSize - Offset;
        CopyMem(static_cast<UINT8 *>(Entry->Data) + Offset, Stored + Offset, Copy);
      }
    }
    FreePool(Stored);
  });
}

// Covers every readable control with an opcode on the button's page, but does not follow links.
// The status is that of the last default put into the live cache, or EFI_SUCCESS when there was
// none.
EFI_STATUS ApplyResetButtonDefaults(const CONTROL_INFO *Control, UINT16 DefaultId) {
  if (Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PAGE_INFO *Page = nullptr;
  if (EFI_ERROR(GetPageInfo(Control->PageIndex, &Page)) || Page->HiiHandle == 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    CONTROL_INFO *Other = nullptr;
    if (EFI_ERROR(GetControlInfo(Control->PageIndex, Index, &Other)) || Other->Opcode == nullptr) {
      continue;
    }
    UINTN Offset = GetQuestionVarOffset(Other->Opcode);
    UINTN Width = GetQuestionStorageWidth(Other->Opcode);
    for (UINT32 Entry = 0; Entry < Other->DefaultCount; Entry++) {
      UINT16 Id = 0;
      const UINT8 *Value = nullptr;
      // The width must fit the control's default slot, or the copy would read past the value. When
      // several entries carry the same id, the last one stays.
      if (!EFI_ERROR(GetControlDefaultEntry(Other, Entry, &Id, &Value)) && Id == DefaultId && Value != nullptr &&
          Width != 0 && Width <= Other->SlotWidth) {
        Status = SetValueInVariableCache(Other->VariableIndex, Offset, Width, Value);
      }
    }
    // Runs after the listed defaults, so a value from the expression replaces one of them.
    // DefaultId is not passed to the evaluation; it only decides which defaults cache also
    // receives the value.
    if ((Other->ControlFlags & CONTROL_FLAG_UNHELD_DEFAULT) != 0) {
      UINT8 Value[64] = {};
      UINT16 ValueWidth = EvaluateDefaultExpression(Other, Value, sizeof(Value));
      // A width of 0 means that the expression gave no value, and one above the 64-byte buffer is
      // refused.
      if (ValueWidth != 0 && ValueWidth <= sizeof(Value)) {
        Status = SetValueInVariableCache(Other->VariableIndex, Offset, ValueWidth, Value);
        // The standard default (id 0) goes into the standard cache, the manufacturing one (id 1)
        // into the manufacturing cache.
        if (DefaultId == 0 || DefaultId == 1) {
          (VOID) CopyVariableCacheData(1, DefaultId == 0 ? gStdDefaultsCache : gMfgDefaultsCache, Other->VariableIndex,
                                       Offset, ValueWidth, Value);
        }
      }
    }
  }
  return Status;
}

// Count and capacity must drop to 0 together with the pointer; with an old capacity,
// MarkPageVisited would take the freed list for one with room left.
VOID ResetPageValuesState(VOID) {
  FreePoolAndClear(&gVisitedPages);
  gVisitedPageCount = 0;
  gVisitedPageCapacity = 0;
}

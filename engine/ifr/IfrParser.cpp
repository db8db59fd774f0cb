// The IFR parser: formsets into page, control, variable and page-id records.
#include "engine/ifr/IfrParser.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/forms/RecordAccess.h"
#include "engine/forms/TableBuilder.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Uefi/Uefi.h"

// Lives for one formset: BuildFormLinkTable fills it at FORM_SET, and ParseFormset frees it at the
// closing END and again on its way out. While it is nullptr, FindLinkEntry finds nothing and
// ParentOfPage gives 0.
FORM_LINK_TABLE *gFormLinkTable = nullptr;
// While TRUE, AppendControlRecord and AppendPageRecord look for a freed slot before they grow
// their tables.
BOOLEAN gIfrReuseMode = FALSE;
// One entry per open scope, with the opcode in Value[0]. ParseFormset sets Count to 0 at both ends
// of its walk; the storage stays for the next formset until ResetIfrParserState frees it.
IFR_VALUE_STACK gIfrScopeStack = {nullptr, 0, 0};

namespace {

const EFI_GUID kDriverHealthFormsetGuid = DRIVER_HEALTH_FORMSET_GUID;
const EFI_GUID kUserCredentialFormsetGuid = USER_CREDENTIAL_FORMSET_GUID;
// The class GUID read from FORM_SET must equal one of these, or ParseFormset stops with
// EFI_ABORTED before it makes any record for the formset's pages or link.
const EFI_GUID kAcceptedClassGuids[] = {PLATFORM_SETUP_FORMSET_GUID, DRIVER_HEALTH_FORMSET_GUID};
const EFI_GUID kStandardFormGuid = STANDARD_FORM_GUID;

// State of the formset being parsed.
VARSTORE_MAP_NODE *mVarstoreMap = nullptr;
UINTN mFormLinkCapacity = 0;  // Entries gFormLinkTable has room for.
EFI_GUID mFormsetGuid;
EFI_STRING_ID mFormsetTitle = 0;
UINT16 mClass = 0;
UINT16 mSubClass = 0;

// The formset-level condition: armed until a condition outside any form is met.
BOOLEAN mFormsetConditionArmed = TRUE;
// TRUE between the outermost formset-level condition and its END. Forms met meanwhile hand
// mFormsetCondition to their controls in place of their own conditions.
BOOLEAN mFormsetConditionActive = FALSE;
const UINT8 *mFormsetCondition = nullptr;
UINTN mFormsetConditionDepth = 0;  // Scope depth its END returns to.
// TRUE during a nested walk, so that an INCONSISTENT_IF or NO_SUBMIT_IF record gets its own opcode
// as Condition and not the formset's condition.
BOOLEAN mFormsetConditionSuspended = FALSE;

// State of one form walk.
const UINT8 *mCurrentCondition = nullptr;
// Counts the condition scopes open inside the form. mCurrentCondition is set when this leaves 0
// and cleared when it returns to 0, so it names the outermost condition: in a SUPPRESS_IF that
// holds a GRAY_OUT_IF the depth is 2 and the controls still point at the SUPPRESS_IF.
UINTN mConditionDepth = 0;
// Set by a LOCKED opcode met directly by the form walk and kept to the end of the form, which
// makes every later control of that form read-only.
BOOLEAN mFormLocked = FALSE;
// Running count of the opcodes inside handled control scopes, their END included. A record stores
// the count as it stood before its own scope was added: after a first question with three opcodes
// and END, the next record gets 4.
UINT16 mScopeOrdinal = 0;
// TRUE while a question's scope is walked again for its checks. It stops a nested walk from
// starting another one and from popping scopes that were open before it.
BOOLEAN mNestedWalk = FALSE;
UINT32 mPageFlags = 0;  // PageFlags of the page under construction.
// WalkForm returns a byte count, so failure travels through this flag; ParseFormset turns it into
// an error status after the form's page is appended.
BOOLEAN mWalkFailed = FALSE;

constexpr UINTN kFormIdListStart = 100;
constexpr UINTN kFormIdListStep = 50;
// The number of defaults is stored in a record as a UINT8, so a longer list could not be counted.
constexpr UINTN kMaxDefaults = 255;
constexpr UINTN kValueSlotSize = 128;  // Wider than any value an opcode can carry.

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) { return CompareMem(A, B, sizeof(EFI_GUID)) == 0; }

// Index 0 is not handed out, even for an empty table. Otherwise the result is the place the next
// appended page takes: with 5 records it is 5. The value holds only until a page is appended.
UINT16 NextFreePageIndex(VOID) {
  UINT32 Count = TableBuilderCount(&gPageBuilder);
  return static_cast<UINT16>(Count == 0 ? 1 : Count);
}

BOOLEAN IsConditionOpcode(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP;
}

// The control type an opcode makes, or 0xFFFF when it makes none.
UINT16 ControlTypeOf(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_SUBTITLE_OP:
      return CONTROL_TYPE_LABEL;
    case EFI_IFR_TEXT_OP:
      return CONTROL_TYPE_TEXT;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
      // Both start as ONE_OF; MakeControl replaces a checkbox's type through
      // GetCheckboxControlType once the record is filled in.
      return CONTROL_TYPE_ONE_OF;
    case EFI_IFR_NUMERIC_OP:
      return CONTROL_TYPE_NUMERIC;
    case EFI_IFR_PASSWORD_OP:
      return CONTROL_TYPE_PASSWORD;
    case EFI_IFR_ACTION_OP:
      return CONTROL_TYPE_INTERACTIVE_TEXT;
    case EFI_IFR_RESET_BUTTON_OP:
      return CONTROL_TYPE_RESET_BUTTON;
    case EFI_IFR_REF_OP:
      return CONTROL_TYPE_SUBMENU;
    case EFI_IFR_DATE_OP:
      return CONTROL_TYPE_DATE;
    case EFI_IFR_TIME_OP:
      return CONTROL_TYPE_TIME;
    case EFI_IFR_STRING_OP:
      return CONTROL_TYPE_STRING;
    case EFI_IFR_ORDERED_LIST_OP:
      return CONTROL_TYPE_ORDERED_LIST;
    case EFI_IFR_RULE_OP:
      return CONTROL_TYPE_RULE;
    case EFI_IFR_INCONSISTENT_IF_OP:
      return CONTROL_TYPE_INCONSISTENT_IF;
    case EFI_IFR_NO_SUBMIT_IF_OP:
      return CONTROL_TYPE_NO_SUBMIT_IF;
    default:
      return 0xFFFF;
  }
}

VARIABLE_INFO *BuildingVariable(UINT32 Index) {
  return static_cast<VARIABLE_INFO *>(TableBuilderRecord(&gVariableBuilder, Index));
}

UINT32 VariableCount(VOID) { return TableBuilderCount(&gVariableBuilder); }

// Widens an ASCII name of at most Limit bytes into a Name field, cut to the field.
VOID WidenName(const UINT8 *Ascii, UINTN Limit, CHAR16 *Name) {
  // The whole field is cleared first, so a name cut to VARIABLE_NAME_LENGTH - 1 characters still
  // ends in a zero and no old characters remain for the full-field comparisons in AddVarstore.
  ZeroMem(Name, VARIABLE_NAME_LENGTH * sizeof(CHAR16));
  for (UINTN Index = 0; Index < Limit && Index < VARIABLE_NAME_LENGTH - 1 && Ascii[Index] != 0; Index++) {
    Name[Index] = Ascii[Index];
  }
}

VOID CopyName(const CHAR16 *Source, CHAR16 *Name) {
  ZeroMem(Name, VARIABLE_NAME_LENGTH * sizeof(CHAR16));
  for (UINTN Index = 0; Index < VARIABLE_NAME_LENGTH - 1 && Source[Index] != 0; Index++) {
    Name[Index] = Source[Index];
  }
}

EFI_STATUS AddMapNode(UINT32 VarStoreId, UINT32 Index, UINT64 HiiHandle) {
  auto *Node = static_cast<VARSTORE_MAP_NODE *>(AllocateZeroPool(sizeof(VARSTORE_MAP_NODE)));
  if (Node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Node->VarStoreId = VarStoreId;
  Node->VariableIndex = static_cast<UINT16>(Index);
  Node->HiiHandle = HiiHandle;
  // The node goes to the tail, and GetQuestionVariableIndex takes the first match. A store id
  // declared twice for one handle therefore keeps resolving to its first declaration.
  VARSTORE_MAP_NODE **Tail = &mVarstoreMap;
  while (*Tail != nullptr) {
    Tail = &(*Tail)->Next;
  }
  *Tail = Node;
  return EFI_SUCCESS;
}

VOID FreeVarstoreMap(VOID) {
  while (mVarstoreMap != nullptr) {
    VARSTORE_MAP_NODE *Next = mVarstoreMap->Next;
    FreePool(mVarstoreMap);
    mVarstoreMap = Next;
  }
}

VOID FreeFormLinkTable(VOID) {
  FreePoolAndClear(&gFormLinkTable);
  // AddLinkEntry derives the old allocation size from this, so it has to fall together with the
  // table.
  mFormLinkCapacity = 0;
}

// The returned pointer is into the table and holds only until the next AddLinkEntry, which may
// reallocate it.
FORM_LINK_ENTRY *FindLinkEntry(UINT16 FormId) {
  if (gFormLinkTable == nullptr) {
    return nullptr;
  }
  for (UINT16 Index = 0; Index < gFormLinkTable->Count; Index++) {
    if (gFormLinkTable->Entries[Index].FormId == FormId) {
      return &gFormLinkTable->Entries[Index];
    }
  }
  return nullptr;
}

EFI_STATUS AddLinkEntry(UINT16 FormId, UINT16 Parent, UINT16 PageIndex) {
  // Full or absent tables grow by kFormIdListStep entries. Without a table the old size passed on
  // is 0, and the zero-filled new block starts with Count 0.
  if (gFormLinkTable == nullptr || gFormLinkTable->Count == mFormLinkCapacity) {
    UINTN Old = gFormLinkTable == nullptr ? 0 : mFormLinkCapacity;
    UINTN New = Old + kFormIdListStep;
    // Count and the loop indexes over the table are UINT16, so a larger table could not be walked
    // to its end.
    if (New > 0xFFFF) {
      return EFI_OUT_OF_RESOURCES;
    }
    auto *Table = static_cast<FORM_LINK_TABLE *>(ReallocateZeroPool(
        gFormLinkTable, Old == 0 ? 0 : sizeof(FORM_LINK_TABLE) + Old * sizeof(FORM_LINK_ENTRY),
        sizeof(FORM_LINK_TABLE) + New * sizeof(FORM_LINK_ENTRY)));
    if (Table == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    gFormLinkTable = Table;
    mFormLinkCapacity = New;
  }
  gFormLinkTable->Entries[gFormLinkTable->Count++] = {FormId, Parent, PageIndex};
  return EFI_SUCCESS;
}

// Gives 0 both for a page with no parent and for a page the table does not know; ParseFormset
// treats either one as a top page.
UINT16 ParentOfPage(UINT16 PageIndex) {
  if (gFormLinkTable == nullptr) {
    return 0;
  }
  for (UINT16 Index = 0; Index < gFormLinkTable->Count; Index++) {
    if (gFormLinkTable->Entries[Index].PageIndex == PageIndex) {
      return gFormLinkTable->Entries[Index].ParentPageIndex;
    }
  }
  return 0;
}

BOOLEAN IsCompiledFormset(const EFI_GUID *Guid) {
  for (UINTN Index = 0; Index < gCompiledFormsetGuidCount; Index++) {
    if (GuidEqual(&gCompiledFormsetGuids[Index], Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

// The root page starts as a bare header when no compiled root page was put there; offsets are
// written directly behind its last control offset.
EFI_STATUS AppendRootOffset(UINT32 Offset) {
  if (gRootPageBuilder.Used < sizeof(PAGE_INFO)) {
    FreeGrowableBuffer(&gRootPageBuilder);
    PAGE_INFO Header;
    ZeroMem(&Header, sizeof(Header));
    EFI_STATUS Status = AppendToGrowableBuffer(&gRootPageBuilder, &Header, sizeof(Header), nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  auto *Root = reinterpret_cast<PAGE_INFO *>(gRootPageBuilder.Data);
  // The end of the offsets follows from ControlCount and not from Used: 3 controls put it 12 bytes
  // behind the header. A count that reaches beyond the bytes in use is reported as corruption
  // instead of being appended to.
  UINTN End = sizeof(PAGE_INFO) + 4 * static_cast<UINTN>(Root->ControlCount);
  if (End > gRootPageBuilder.Used) {
    return EFI_VOLUME_CORRUPTED;
  }
  // Cutting Used back makes the append land right behind the last offset, where ControlOffsets is
  // indexed.
  gRootPageBuilder.Used = End;
  EFI_STATUS Status = AppendToGrowableBuffer(&gRootPageBuilder, &Offset, sizeof(Offset), nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Data is read again because the append may have moved the buffer, which leaves Root stale. The
  // count rises only after the offset is in place, so a failed append leaves the page consistent.
  reinterpret_cast<PAGE_INFO *>(gRootPageBuilder.Data)->ControlCount++;
  return EFI_SUCCESS;
}

// Puts a zeroed record at offset 0 before any real one. Offset 0 can then mean "no control": the
// root page uses it for blank places, and the page index updates skip it.
EFI_STATUS EnsureEmptyControl(VOID) {
  if (gControlDataBuilder.Used != 0) {
    return EFI_SUCCESS;
  }
  CONTROL_INFO Empty;
  ZeroMem(&Empty, sizeof(Empty));
  return AppendToGrowableBuffer(&gControlDataBuilder, &Empty, sizeof(Empty), nullptr);
}

EFI_STATUS AddRootLink(UINT64 HiiHandle) {
  EFI_STATUS Status = AppendRootOffset(0);
  // Each link is preceded by one blank place, an offset 0. When seven links already exist, a
  // second blank place goes in before the next one.
  if (!EFI_ERROR(Status) && gRootLinkCount == 7) {
    Status = AppendRootOffset(0);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO Link;
  ZeroMem(&Link, sizeof(Link));
  Link.HiiHandle = HiiHandle;
  Link.ControlType = CONTROL_TYPE_SUBMENU;
  // The link leads to the formset's first page, whose number is known only as the next free index.
  // This has to run before any page of the formset is appended.
  Link.DestinationPageIndex = NextFreePageIndex();
  Link.ControlFlags = CONTROL_FLAG_USABLE;
  UINT32 Offset = 0;
  Status = AppendControlRecord(&Link, sizeof(Link), &Offset);
  if (!EFI_ERROR(Status)) {
    Status = AppendRootOffset(Offset);
  }
  if (!EFI_ERROR(Status)) {
    gRootLinkCount++;
  }
  return Status;
}

// The detail walk's outputs.
struct QUESTION_DETAILS {
  // Bytes per value in the control record. It stays 0 for a question without a usable default, and
  // the record then carries no value bytes.
  UINT16 ValueWidth;
  // The width set by the question opcode itself. When it is not 0 it beats the width of the
  // default's own type.
  UINT16 WidthHint;
  UINT8 Manufacturing[kValueSlotSize];
  UINT8 Standard[kValueSlotSize];
  UINTN DefaultCount;
  UINT16 DefaultIds[kMaxDefaults];
  // Holds the first 8 bytes of each default. Longer values are kept whole only in Standard and
  // Manufacturing.
  UINT64 DefaultValues[kMaxDefaults];
  UINT32 ControlFlags;
  UINT32 VariableIndex;
  UINT8 QuestionFlags;
  UINT16 VarStoreInfo;
  // Set by BindQuestion. Without it ReadDetails leaves the variable table alone at its end, as for
  // a REF.
  BOOLEAN Bound;
  BOOLEAN HasInconsistentIf;
  BOOLEAN HasNoSubmitIf;
  EFI_GUID RefreshGroup;
};

// One question's details and record are made at a time (nested walks start after the record is
// appended): both live in buffers kept for the next question.
QUESTION_DETAILS mDetails;
UINT8 *mRecordScratch = nullptr;
UINT8 *mPageBuffer = nullptr;
UINTN mPageCapacity = 0;
UINTN mRecordScratchSize = 0;

VOID SetRefreshByte(UINT32 *Flags, UINT32 Value) {
  *Flags = (*Flags & ~static_cast<UINT32>(CONTROL_FLAG_REFRESH_MASK)) | ((Value & 0xFF) << CONTROL_FLAG_REFRESH_SHIFT);
}

VOID BindQuestion(UINT64 HiiHandle, const UINT8 *Op, QUESTION_DETAILS *Details) {
  // The lookup can change the variable table: for a name/value store it may name the store's
  // record or add a new one for this question.
  Details->VariableIndex = GetQuestionVariableIndex(IfrRead16(Op, 8), HiiHandle, Op);
  Details->QuestionFlags = IfrRead8(Op, 12);
  Details->VarStoreInfo = IfrRead16(Op, 10);
  Details->Bound = TRUE;
}

// Walks the opcode and its whole scope, END included, and gathers what the control record needs.
// Details must be zeroed by the caller. Comparisons of Op with Opcode keep a question nested in
// the scope from rebinding the outer one, while defaults and options are taken at any depth and a
// later one overwrites an earlier one.
EFI_STATUS ReadDetails(UINT64 HiiHandle, const UINT8 *Opcode, const UINT8 *Condition, QUESTION_DETAILS *Details) {
  const UINT8 *End = IfrScopeEnd(Opcode);
  if (End == nullptr) {
    return EFI_VOLUME_CORRUPTED;
  }
  for (const UINT8 *Op = Opcode; Op != nullptr && Op <= End; Op = IfrNext(Op)) {
    switch (IfrOpcode(Op)) {
      case EFI_IFR_ONE_OF_OP:
      case EFI_IFR_NUMERIC_OP:
        if (Op != Opcode) {
          break;
        }
        BindQuestion(HiiHandle, Op, Details);
        // The size bits are a power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
        Details->WidthHint = static_cast<UINT16>(1u << (IfrRead8(Op, 13) & EFI_IFR_NUMERIC_SIZE));
        if (IfrOpcode(Op) == EFI_IFR_NUMERIC_OP) {
          SetRefreshByte(&Details->ControlFlags, 0);
        }
        break;
      case EFI_IFR_CHECKBOX_OP: {
        if (Op != Opcode) {
          break;
        }
        BindQuestion(HiiHandle, Op, Details);
        UINT8 Flags = IfrRead8(Op, 13);
        Details->Standard[0] = (Flags & EFI_IFR_CHECKBOX_DEFAULT) != 0 ? 1 : 0;
        Details->Manufacturing[0] = (Flags & EFI_IFR_CHECKBOX_DEFAULT_MFG) != 0 ? 1 : 0;
        // A checkbox with neither default flag keeps ValueWidth 0 here, so no value is recorded
        // unless a DEFAULT opcode in its scope supplies one.
        if ((Flags & (EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)) != 0) {
          Details->ValueWidth = 1;
        }
        Details->WidthHint = 1;
        SetRefreshByte(&Details->ControlFlags, 0);
        break;
      }
      case EFI_IFR_PASSWORD_OP:
      case EFI_IFR_STRING_OP:
        if (Op == Opcode) {
          BindQuestion(HiiHandle, Op, Details);
        }
        break;
      case EFI_IFR_ONE_OF_OPTION_OP: {
        UINT8 Flags = IfrRead8(Op, 4);
        UINT8 Type = IfrRead8(Op, 5);
        // Six bytes come before an option's value. An option with no byte behind them cannot give
        // a default and is passed over.
        UINTN Bytes = IfrLength(Op) > 6 ? IfrLength(Op) - 6u : 0u;
        if ((Flags & (IFR_OPTION_DEFAULT | IFR_OPTION_DEFAULT_MFG)) == 0 || Bytes == 0) {
          break;
        }
        // For BUFFER and REF types ConvertDefaultValue takes the number of bytes to copy from
        // Width, so it must hold the option's length before the call.
        UINT16 Width = static_cast<UINT16>(Bytes);
        UINT8 Value[kValueSlotSize];
        ZeroMem(Value, sizeof(Value));
        ConvertDefaultValue(Type, Op + 6, Bytes, &Width, Value, Op);
        if ((Flags & IFR_OPTION_DEFAULT) != 0) {
          CopyMem(Details->Standard, Value, sizeof(Value));
        }
        if ((Flags & IFR_OPTION_DEFAULT_MFG) != 0) {
          CopyMem(Details->Manufacturing, Value, sizeof(Value));
        }
        // The question's width wins. Value was zero-filled, so a one-byte option 5 in a four-byte
        // question is recorded as 05 00 00 00.
        Details->ValueWidth = Details->WidthHint != 0 ? Details->WidthHint : Width;
        break;
      }
      case EFI_IFR_LOCKED_OP:
        Details->ControlFlags |= CONTROL_FLAG_READ_ONLY;
        Details->QuestionFlags |= EFI_IFR_FLAG_READ_ONLY;
        break;
      case EFI_IFR_ACTION_OP:
        if (Op == Opcode) {
          BindQuestion(HiiHandle, Op, Details);
          if (GetSuppressIfValue(Condition, Op) == 11) {
            SetRefreshByte(&Details->ControlFlags, 1);
          }
        }
        break;
      case EFI_IFR_REF_OP:
        if (Op == Opcode) {
          // A REF brings only its flags. VariableIndex stays 0, the empty variable record, and no
          // store is looked up.
          Details->QuestionFlags = IfrRead8(Op, 12);
        }
        break;
      case EFI_IFR_INCONSISTENT_IF_OP:
        // Only asks for a nested walk; the check's own record is made there. The nested walk
        // itself must not ask again.
        if (Op != Opcode && !mNestedWalk) {
          Details->HasInconsistentIf = TRUE;
        }
        break;
      case EFI_IFR_NO_SUBMIT_IF_OP:
        if (Op != Opcode && !mNestedWalk) {
          Details->HasNoSubmitIf = TRUE;
        }
        break;
      case EFI_IFR_DATE_OP:
      case EFI_IFR_TIME_OP:
        if (Op == Opcode) {
          BindQuestion(HiiHandle, Op, Details);
          if ((IfrRead8(Op, 13) & 0x30) == 0x10) {
            SetRefreshByte(&Details->ControlFlags, 5);
          }
        }
        break;
      case EFI_IFR_REFRESH_OP: {
        UINT32 Interval = IfrRead8(Op, 2);
        // The refresh byte is five times the interval, capped to fit 8 bits: 10 gives 50, 51 gives
        // 255, and 52 or more also give 255.
        SetRefreshByte(&Details->ControlFlags, Interval >= 52 ? 255 : Interval * 5);
        break;
      }
      case EFI_IFR_ORDERED_LIST_OP:
        if (Op == Opcode) {
          BindQuestion(HiiHandle, Op, Details);
          Details->WidthHint = IfrRead8(Op, 13);
        }
        break;
      case EFI_IFR_DEFAULT_OP: {
        // The type sits in byte 4, so a shorter opcode has none to read and is ignored.
        if (IfrLength(Op) < 5) {
          break;
        }
        UINT16 DefaultId = IfrRead16(Op, 2);
        UINT8 Type = Op[4];
        UINTN Bytes = IfrLength(Op) - 5u;
        // Only BUFFER and REF read Width as input, so the other types can start from 0.
        UINT16 Width = 0;
        if (Type == EFI_IFR_TYPE_BUFFER) {
          Width = static_cast<UINT16>(Bytes);
        } else if (Type == EFI_IFR_TYPE_REF) {
          Width = sizeof(EFI_HII_REF);
        }
        if (IfrHasScope(Op) && Type > EFI_IFR_TYPE_BUFFER) {
          Details->ControlFlags |= CONTROL_FLAG_UNHELD_DEFAULT;
        }
        UINT8 Value[kValueSlotSize];
        ZeroMem(Value, sizeof(Value));
        ConvertDefaultValue(Type, Op + 5, Bytes, &Width, Value, Op);
        if (DefaultId == IFR_DEFAULT_ID_STANDARD) {
          CopyMem(Details->Standard, Value, sizeof(Value));
        } else if (DefaultId == IFR_DEFAULT_ID_MANUFACTURING) {
          CopyMem(Details->Manufacturing, Value, sizeof(Value));
        }
        // Defaults beyond the 255th are left out of the list, though a standard or manufacturing
        // one still updates its slot above.
        if (Details->DefaultCount < kMaxDefaults) {
          Details->DefaultIds[Details->DefaultCount] = DefaultId;
          CopyMem(&Details->DefaultValues[Details->DefaultCount], Value, 8);
          Details->DefaultCount++;
        }
        // Width 0 with type OTHER means the default is an expression that is not a plain constant.
        // The record is marked and the width already found is kept, so values from other defaults
        // survive.
        if (Width == 0 && Type == EFI_IFR_TYPE_OTHER) {
          Details->ControlFlags |= CONTROL_FLAG_UNHELD_DEFAULT;
        } else {
          Details->ValueWidth = Details->WidthHint != 0 ? Details->WidthHint : Width;
        }
        break;
      }
      case EFI_IFR_REFRESH_ID_OP:
        if (IfrReadGuid(Op, 2, &Details->RefreshGroup)) {
          Details->ControlFlags |= CONTROL_FLAG_REFRESH_ID;
        }
        break;
      default:
        break;
    }
    // END has been handled, so the walk stops before it steps onto the opcode behind the scope.
    if (Op == End) {
      break;
    }
  }
  UINT8 QuestionFlags = Details->QuestionFlags;
  // These two flags are rebuilt from the question flags alone. READ_ONLY is not cleared, only
  // added.
  Details->ControlFlags &= ~static_cast<UINT32>(CONTROL_FLAG_RESET_REQUIRED | CONTROL_FLAG_CALLBACK);
  if ((QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) != 0) {
    Details->ControlFlags |= CONTROL_FLAG_RESET_REQUIRED;
  }
  if ((QuestionFlags & EFI_IFR_FLAG_READ_ONLY) != 0) {
    Details->ControlFlags |= CONTROL_FLAG_READ_ONLY;
  }
  if ((QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0) {
    Details->ControlFlags |= CONTROL_FLAG_CALLBACK;
  }
  // MakeControl copies ValueWidth bytes out of slots of kValueSlotSize bytes, so an ordered list
  // whose hint is 200 is held to 128.
  if (Details->ValueWidth > kValueSlotSize) {
    Details->ValueWidth = kValueSlotSize;
  }
  VARIABLE_INFO *Variable = Details->Bound ? BuildingVariable(Details->VariableIndex) : nullptr;
  // Index 0 is the empty record and must stay without a name. Of the others, only stores that
  // carry flags take the question's string id.
  if (Variable != nullptr && Details->VariableIndex != 0 && Variable->VariableFlags != 0) {
    Variable->NameStringId = Details->VarStoreInfo;
    if (Variable->Name[0] == 0 && Details->VarStoreInfo != 0) {
      CHAR16 *Name = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(HiiHandle)),
                                  Details->VarStoreInfo, nullptr);
      if (Name != nullptr) {
        // Only an empty name is filled in, so the first question that supplies a string names the
        // record.
        CopyName(Name, Variable->Name);
        FreePool(Name);
      }
    }
  }
  return EFI_SUCCESS;
}

// Whether a question's scope holds MAP, READ or WRITE.
BOOLEAN ScopeHoldsMapExpression(const UINT8 *Opcode) {
  const UINT8 *End = IfrScopeEnd(Opcode);
  // The opcode itself and the END are left out. A scope without an END gives FALSE.
  for (const UINT8 *Op = IfrNext(Opcode); Op != nullptr && End != nullptr && Op < End; Op = IfrNext(Op)) {
    UINT8 Code = IfrOpcode(Op);
    if (Code == EFI_IFR_MAP_OP || Code == EFI_IFR_READ_OP || Code == EFI_IFR_WRITE_OP) {
      return TRUE;
    }
  }
  return FALSE;
}

UINT16 FindDevicePathStringId(const UINT8 *Opcode) {
  // The first VARSTORE_DEVICE at any depth of the scope supplies the id; 0 means there is none.
  if (!IfrHasScope(Opcode)) {
    return 0;
  }
  const UINT8 *End = IfrScopeEnd(Opcode);
  for (const UINT8 *Op = IfrNext(Opcode); Op != nullptr && End != nullptr && Op < End; Op = IfrNext(Op)) {
    if (IfrOpcode(Op) == EFI_IFR_VARSTORE_DEVICE_OP) {
      return IfrRead16(Op, 2);
    }
  }
  return 0;
}

// A subtitle with nothing but END can be skipped in one step. One with content is not: WalkForm
// goes on into it, so the questions inside get records of their own.
BOOLEAN SubtitleScopeEmpty(const UINT8 *Opcode) {
  return IfrHasScope(Opcode) && IfrOpcode(IfrNext(Opcode)) == EFI_IFR_END_OP;
}

// Turns one opcode into a control record: gathers the details, fills a scratch record, appends it
// to the control data and puts its offset on the page. SkipTo tells WalkForm where to go on: the
// END of a handled scope, or nullptr to step to the very next opcode. The Nested outputs describe
// the body to walk again for checks.
EFI_STATUS MakeControl(UINT64 HiiHandle, const UINT8 *Op, UINT8 **PageBuffer, UINTN *PageCapacity, UINTN *PageUsed,
                       const UINT8 **SkipTo, const UINT8 **NestedBody, UINTN *NestedLength, UINTN *NestedWalks) {
  UINT8 Code = IfrOpcode(Op);
  UINT16 Type = ControlTypeOf(Code);
  if (Code == EFI_IFR_LOCKED_OP || Code == EFI_IFR_MODAL_TAG_OP) {
    // These two opcodes still take a record and a place on the page, with no visible type.
    Type = CONTROL_TYPE_NONE;
  }
  QUESTION_DETAILS *Details = &mDetails;
  ZeroMem(Details, sizeof(*Details));
  // An active formset-level condition goes before any condition inside the form.
  const UINT8 *Condition = mFormsetConditionActive && !mFormsetConditionSuspended ? mFormsetCondition
                                                                                   : mCurrentCondition;
  EFI_STATUS Status = ReadDetails(HiiHandle, Op, Condition, Details);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mFormLocked) {
    Details->ControlFlags |= CONTROL_FLAG_READ_ONLY;
  }
  UINT16 Width = Details->ValueWidth;
  UINT8 DefaultCount = static_cast<UINT8>(Details->DefaultCount);
  UINTN Size = ControlInfoSize(Width, DefaultCount);
  if (Size > mRecordScratchSize) {
    FreePoolAndClear(&mRecordScratch);
    // The size is cleared before the allocation, so a failure leaves no size claimed for a missing
    // buffer.
    mRecordScratchSize = 0;
    mRecordScratch = static_cast<UINT8 *>(AllocatePool(Size));
    if (mRecordScratch == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    mRecordScratchSize = Size;
  }
  // The scratch buffer still holds the previous control, and fields that this opcode does not set
  // must read as 0.
  ZeroMem(mRecordScratch, Size);
  auto *Record = reinterpret_cast<CONTROL_INFO *>(mRecordScratch);
  Record->HiiHandle = HiiHandle;
  Record->VariableIndex = Details->VariableIndex;
  if (IsIfrQuestionOpcode(Code)) {
    Record->QuestionId = IfrRead16(Op, 6);
  } else if (Code == EFI_IFR_RULE_OP) {
    // A rule has no question id; its one-byte rule id is kept in the same field.
    Record->QuestionId = IfrRead8(Op, 2);
  }
  if (IsIfrQuestionOpcode(Code) || Code == EFI_IFR_TEXT_OP) {
    Record->HelpStringId = IfrRead16(Op, 4);
  }
  if (IsIfrQuestionOpcode(Code) || Code == EFI_IFR_SUBTITLE_OP || Code == EFI_IFR_TEXT_OP) {
    Record->PromptStringId = IfrRead16(Op, 2);
  }
  Record->DevicePathStringId = FindDevicePathStringId(Op);
  Record->DefaultCount = DefaultCount;
  Record->ControlType = static_cast<UINT16>(Type & CONTROL_TYPE_MASK);
  Record->PageIndex = NextFreePageIndex();
  Record->DestinationPageIndex = CONTROL_NO_DESTINATION;
  if (Code == EFI_IFR_REF_OP) {
    // Gives 0 for a form that is not in the link table or is referred to but not defined in this
    // formset.
    Record->DestinationPageIndex = FindFormLinkPage(IfrRead16(Op, 13));
    // The question id takes bytes 15 and 16, so the opcode has to be at least 17 bytes long.
    if (IfrLength(Op) > 16) {
      Record->RefQuestionId = IfrRead16(Op, 15);
    }
  }
  Record->ControlFlags = Details->ControlFlags | CONTROL_FLAG_USABLE;
  Record->ScopeOrdinal = mScopeOrdinal;
  BOOLEAN ConditionRecord = Type == CONTROL_TYPE_INCONSISTENT_IF || Type == CONTROL_TYPE_NO_SUBMIT_IF;
  Record->Opcode = ConditionRecord ? nullptr : Op;
  // A rule's Condition is its expression, which starts at the opcode right behind RULE. For the
  // others it is the condition they stand under, and for a check made in a nested walk that is the
  // check's own opcode.
  Record->Condition = Code == EFI_IFR_RULE_OP ? Op + IfrLength(Op) : Condition;
  if (Code == EFI_IFR_RULE_OP && IfrLength(IfrNext(Op)) == 0) {
    Record->Condition = nullptr;
  }
  Record->ValueWidth = Width;
  Record->SlotWidth = Width;
  // ValueArea holds the manufacturing value, the standard value, then one entry of 2 + Width bytes
  // per default. Width 2 with 3 defaults takes 2 + 2 + 3 * 4 = 16 bytes.
  CopyMem(Record->ValueArea, Details->Manufacturing, Width);
  CopyMem(Record->ValueArea + Width, Details->Standard, Width);
  // Details keeps just 8 bytes per listed default, so only these widths can be written out. For
  // other widths the entries stay zero, though DefaultCount still counts them and the record keeps
  // their room.
  if (Width == 1 || Width == 2 || Width == 4 || Width == 8) {
    UINT8 *Entry = Record->ValueArea + 2 * Width;
    for (UINTN Index = 0; Index < DefaultCount; Index++) {
      CopyMem(Entry, &Details->DefaultIds[Index], 2);
      CopyMem(Entry + 2, &Details->DefaultValues[Index], Width);
      Entry += 2 + Width;
    }
  }
  BOOLEAN ScopeHandled = Code != EFI_IFR_SUBTITLE_OP || SubtitleScopeEmpty(Op);
  if ((mPageFlags & PAGE_FLAG_STANDARD_MAP) != 0 && IfrHasScope(Op) && ScopeHandled && ScopeHoldsMapExpression(Op)) {
    Record->ControlFlags |= CONTROL_FLAG_MAP_EXPRESSION;
  }
  if ((Record->ControlFlags & CONTROL_FLAG_REFRESH_ID) != 0) {
    // A group whose event cannot be made leaves the question in place, refreshed like any other.
    EFI_STATUS EventStatus = CreateRefreshIdEvent(Record, &Details->RefreshGroup);
    if (EventStatus == EFI_OUT_OF_RESOURCES) {
      Status = EventStatus;
    }
  }
  // Runs after all fields are set, because the type is decided from the finished record, and
  // before the append, which copies it.
  if (!EFI_ERROR(Status) && Code == EFI_IFR_CHECKBOX_OP) {
    Record->ControlType = GetCheckboxControlType(Record);
  }
  UINT32 Offset = 0;
  if (!EFI_ERROR(Status)) {
    // The control has to be stored first, since its offset is what the page records.
    Status = AppendControlRecord(Record, Size, &Offset);
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendPageControlOffset(PageBuffer, PageCapacity, PageUsed, Offset);
  }
  *SkipTo = nullptr;
  *NestedWalks = 0;
  if (!EFI_ERROR(Status) && IfrHasScope(Op) && ScopeHandled) {
    const UINT8 *End = IfrScopeEnd(Op);
    if (End == nullptr) {
      Status = EFI_VOLUME_CORRUPTED;
    } else {
      for (const UINT8 *Cursor = IfrNext(Op); Cursor != nullptr && Cursor <= End; Cursor = IfrNext(Cursor)) {
        // Counts each opcode of the scope and its END, so the ordinals of later records account
        // for opcodes that WalkForm jumps over.
        mScopeOrdinal++;
        if (Cursor == End) {
          break;
        }
      }
      *SkipTo = End;
      *NestedBody = IfrNext(Op);
      *NestedLength = static_cast<UINTN>(End - *NestedBody);
      *NestedWalks = (Details->HasInconsistentIf ? 1 : 0) + (Details->HasNoSubmitIf ? 1 : 0);
    }
  }
  return Status;
}

// Walks one form body; Stop is set when the form's END was met (Consumed counts up to and
// including it).
UINTN WalkForm(UINT64 HiiHandle, const UINT8 *Opcodes, UINTN Length, UINT8 **PageBuffer, UINTN *PageCapacity,
               UINTN *PageUsed) {
  UINTN Position = 0;
  // A nested walk starts with the question's scope already on the stack; this depth marks what it
  // may not pop.
  UINTN Base = gIfrScopeStack.Count;
  while (Position < Length) {
    const UINT8 *Op = Opcodes + Position;
    // Checked before the opcode is used: the two header bytes must be present and the opcode must
    // fit in the body. A length below 2 would also keep Position from advancing.
    if (Length - Position < 2 || IfrLength(Op) < 2 || IfrLength(Op) > Length - Position) {
      mWalkFailed = TRUE;
      return Length;
    }
    UINT8 Code = IfrOpcode(Op);
    // Every opcode with a scope is pushed, also those that make no control, because END does not
    // say what it closes and is matched by the stack alone.
    if (IfrHasScope(Op) && EFI_ERROR(PushScope(Code))) {
      mWalkFailed = TRUE;
      return Length;
    }
    if (Code == EFI_IFR_END_OP) {
      UINT8 Closed = 0;
      if (gIfrScopeStack.Count <= Base && mNestedWalk) {
        // A nested walk never closes the scopes it started in.
        Position += IfrLength(Op);
        continue;
      }
      (VOID)PopScope(&Closed);
      Position += IfrLength(Op);
      if (IsConditionOpcode(Closed) || Closed == EFI_IFR_INCONSISTENT_IF_OP || Closed == EFI_IFR_NO_SUBMIT_IF_OP) {
        // Leaving the outermost condition clears mCurrentCondition, so the controls behind it are
        // unconditional again.
        if (mConditionDepth > 0 && --mConditionDepth == 0) {
          mCurrentCondition = nullptr;
        }
      }
      // The form's own entry was pushed by ParseFormset, so popping it means the body is over.
      // Position is already past the END and tells the caller how many bytes to skip.
      if (Closed == EFI_IFR_FORM_OP || Closed == EFI_IFR_FORM_MAP_OP) {
        return Position;
      }
      continue;
    }
    BOOLEAN MakesControl = ControlTypeOf(Code) != 0xFFFF || Code == EFI_IFR_LOCKED_OP || Code == EFI_IFR_MODAL_TAG_OP;
    if (IsConditionOpcode(Code) || Code == EFI_IFR_INCONSISTENT_IF_OP || Code == EFI_IFR_NO_SUBMIT_IF_OP) {
      // A condition without a scope has no END to lower the depth again, so it is not counted.
      if (IfrHasScope(Op)) {
        if (mConditionDepth == 0) {
          mCurrentCondition = mFormsetConditionActive && !mFormsetConditionSuspended ? mFormsetCondition : Op;
        }
        mConditionDepth++;
      }
    }
    if (Code == EFI_IFR_VARSTORE_OP || Code == EFI_IFR_VARSTORE_NAME_VALUE_OP || Code == EFI_IFR_VARSTORE_EFI_OP) {
      // A varstore rejected as too short does not stop the form; only lack of memory does.
      if (AddVarstore(Op, HiiHandle) == EFI_OUT_OF_RESOURCES) {
        mWalkFailed = TRUE;
        return Length;
      }
    }
    if (!MakesControl) {
      Position += IfrLength(Op);
      continue;
    }
    // Set before MakeControl, so the LOCKED opcode's own record is read-only too.
    if (Code == EFI_IFR_LOCKED_OP) {
      mFormLocked = TRUE;
    }
    if (Code == EFI_IFR_MODAL_TAG_OP) {
      mPageFlags |= PAGE_FLAG_MODAL;
      // The header is reached through *PageBuffer, because an earlier control may have moved the
      // buffer.
      reinterpret_cast<PAGE_INFO *>(*PageBuffer)->PageFlags |= PAGE_FLAG_MODAL;
    }
    const UINT8 *SkipTo = nullptr;
    const UINT8 *NestedBody = nullptr;
    UINTN NestedLength = 0;
    UINTN NestedWalks = 0;
    EFI_STATUS Status = MakeControl(HiiHandle, Op, PageBuffer, PageCapacity, PageUsed, &SkipTo, &NestedBody,
                                    &NestedLength, &NestedWalks);
    if (EFI_ERROR(Status)) {
      mWalkFailed = TRUE;
      return Length;
    }
    // No handled scope: step over this opcode alone. For a subtitle with content the next opcode
    // is the first one inside it.
    if (SkipTo == nullptr) {
      Position += IfrLength(Op);
      continue;
    }
    // Nested walks of the question's scope make its INCONSISTENT_IF and NO_SUBMIT_IF records.
    for (UINTN Walk = 0; Walk < NestedWalks && !mNestedWalk; Walk++) {
      // The nested walk shares the condition state and the scope stack with this walk, so all of
      // it is saved here and put back before the question's END is met.
      BOOLEAN SavedSuspended = mFormsetConditionSuspended;
      const UINT8 *SavedCurrent = mCurrentCondition;
      UINTN SavedDepth = mConditionDepth;
      UINTN SavedStack = gIfrScopeStack.Count;
      mNestedWalk = TRUE;
      mFormsetConditionSuspended = TRUE;
      // Each check record takes its own opcode as Condition: the check is found by it.
      mCurrentCondition = nullptr;
      mConditionDepth = 0;
      (VOID)WalkForm(HiiHandle, NestedBody, NestedLength, PageBuffer, PageCapacity, PageUsed);
      // Drops whatever the nested walk left open, so that the next END pops the question and not a
      // leftover.
      gIfrScopeStack.Count = SavedStack;
      mNestedWalk = FALSE;
      mFormsetConditionSuspended = SavedSuspended;
      mCurrentCondition = SavedCurrent;
      mConditionDepth = SavedDepth;
      if (mWalkFailed) {
        return Length;
      }
    }
    // SkipTo is the question's END, not the opcode behind it: the next round pops the scope pushed
    // for this question.
    Position = static_cast<UINTN>(SkipTo - Opcodes);
  }
  return Position;
}

UINTN FormsetOffset(const UINT8 *Package, const UINT8 *Op) { return static_cast<UINTN>(Op - Package); }

}  // namespace

// The scope stack reuses the value stack's routines, so the opcode travels in the first byte of an
// otherwise zero value.
EFI_STATUS PushScope(UINT8 Opcode) {
  IFR_VALUE Entry;
  ZeroMem(&Entry, sizeof(Entry));
  Entry.Value[0] = Opcode;
  return PushStackValue(&gIfrScopeStack, &Entry);
}

EFI_STATUS PopScope(UINT8 *Opcode) {
  IFR_VALUE Entry;
  EFI_STATUS Status = PopStackValue(&gIfrScopeStack, &Entry);
  // An empty stack gives opcode 0. Callers here ignore the status and compare this byte with the
  // opcodes they care about.
  if (Opcode != nullptr) {
    *Opcode = EFI_ERROR(Status) ? 0 : Entry.Value[0];
  }
  return Status;
}

// Tries the info box handler first and writes to the console when there is no handler or it fails.
// With neither, the text is not shown and EFI_NOT_READY comes back.
EFI_STATUS ShowUnrecoverableError(const CHAR16 *Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gIfrInfoBoxHandler != nullptr && !EFI_ERROR(gIfrInfoBoxHandler(IFR_UNRECOVERABLE_TITLE, Text, 20))) {
    return EFI_SUCCESS;
  }
  if (gST != nullptr && gST->ConOut != nullptr) {
    return gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));
  }
  return EFI_NOT_READY;
}

// Copies a default of the given type to Out and sets Width to the bytes copied. Width is also
// input for BUFFER and REF. On failure Width becomes 0 and Out is left as it was, so callers zero
// Out first. Out needs room for kValueSlotSize bytes.
VOID ConvertDefaultValue(UINT8 Type, const UINT8 *Value, UINTN ValueBytes, UINT16 *Width, UINT8 *Out,
                         const UINT8 *Opcode) {
  UINT16 Copy = 0;
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      Copy = 1;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
      Copy = 2;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      Copy = 4;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      Copy = 8;
      break;
    case EFI_IFR_TYPE_TIME:
      Copy = 3;
      break;
    case EFI_IFR_TYPE_BUFFER:
    case EFI_IFR_TYPE_REF:
      Copy = *Width;
      break;
    case EFI_IFR_TYPE_OTHER: {
      // OTHER carries no value of its own. The one form understood here is a VALUE opcode followed
      // by an integer constant; what comes after the constant is not examined.
      const UINT8 *Inner = (Opcode != nullptr && IfrHasScope(Opcode)) ? IfrNext(Opcode) : nullptr;
      if (Inner != nullptr && IfrOpcode(Inner) == EFI_IFR_VALUE_OP) {
        const UINT8 *Constant = IfrNext(Inner);
        static const UINT8 kWidths[] = {1, 2, 4, 8};
        if (Constant != nullptr && IfrOpcode(Constant) >= EFI_IFR_UINT8_OP &&
            IfrOpcode(Constant) <= EFI_IFR_UINT64_OP) {
          // Relies on the four integer opcodes having consecutive numbers: UINT16_OP is one above
          // UINT8_OP, so its width is kWidths[1], 2 bytes, and the opcode must be at least 4 bytes
          // long.
          UINT16 ConstantWidth = kWidths[IfrOpcode(Constant) - EFI_IFR_UINT8_OP];
          if (IfrLength(Constant) >= 2 + ConstantWidth) {
            CopyMem(Out, Constant + 2, ConstantWidth);
            *Width = ConstantWidth;
            return;
          }
        }
      }
      *Width = 0;
      return;
    }
    default:
      *Width = 0;
      return;
  }
  // A value shorter than its type, or wider than a slot, counts as no value and is not copied in
  // part.
  if (Copy > ValueBytes || Copy > kValueSlotSize) {
    *Width = 0;
    return;
  }
  CopyMem(Out, Value, Copy);
  *Width = Copy;
}

EFI_STATUS AddVariableRecord(const VARIABLE_INFO *Record, UINT32 *Index) {
  UINT32 NewIndex = 0;
  EFI_STATUS Status = AppendTableRecord(&gVariableBuilder, Record, sizeof(VARIABLE_INFO), &NewIndex);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Index != nullptr) {
    *Index = NewIndex;
  }
  // Passing the limit only shows a message. The record is already added, and the call still
  // succeeds.
  if (TableBuilderCount(&gVariableBuilder) > VARIABLE_STORE_LIMIT) {
    (VOID)ShowUnrecoverableError(IFR_VARIABLE_LIMIT_TEXT);
  }
  return EFI_SUCCESS;
}

// Reads a store's declaration, joins it to a matching variable record or adds one, and maps the
// store id to that record. Questions name their store by id, so the declaration has to be met
// before the questions that use it.
EFI_STATUS AddVarstore(const UINT8 *Opcode, UINT64 HiiHandle) {
  if (Opcode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VARIABLE_INFO Store;
  ZeroMem(&Store, sizeof(Store));
  UINT8 Code = IfrOpcode(Opcode);
  UINTN Length = IfrLength(Opcode);
  switch (Code) {
    case EFI_IFR_VARSTORE_OP:
      // The fixed fields end at byte 22 and the name fills the rest; a length of exactly 22 gives
      // an empty name.
      if (Length < 22) {
        return EFI_INVALID_PARAMETER;
      }
      Store.VarStoreId = IfrRead16(Opcode, 18);
      Store.Size = IfrRead16(Opcode, 20);
      IfrReadGuid(Opcode, 2, &Store.VendorGuid);
      WidenName(Opcode + 22, Length - 22, Store.Name);
      break;
    case EFI_IFR_VARSTORE_EFI_OP:
      if (Length < 26) {
        return EFI_INVALID_PARAMETER;
      }
      Store.VarStoreId = IfrRead16(Opcode, 2);
      IfrReadGuid(Opcode, 4, &Store.VendorGuid);
      Store.Attributes = IfrRead32(Opcode, 20);
      Store.Size = IfrRead16(Opcode, 24);
      WidenName(Opcode + 26, Length - 26, Store.Name);
      Store.VariableFlags = VARIABLE_FLAG_EFI_VARSTORE;
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      if (Length < 20) {
        return EFI_INVALID_PARAMETER;
      }
      // A name/value store declares neither a name nor a size. GetQuestionVariableIndex fills them
      // in from the questions.
      Store.VarStoreId = IfrRead16(Opcode, 2);
      IfrReadGuid(Opcode, 4, &Store.VendorGuid);
      Store.VariableFlags = VARIABLE_FLAG_NAME_VALUE;
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  Store.HiiHandle = HiiHandle;
  UINT32 Count = VariableCount();
  UINT32 Taken = Count;
  for (UINT32 Index = 0; Index < Count && Taken == Count; Index++) {
    VARIABLE_INFO *Existing = BuildingVariable(Index);
    if (Existing == nullptr || !GuidEqual(&Existing->VendorGuid, &Store.VendorGuid)) {
      continue;
    }
    // The declaration has no name to compare, so the GUID alone decides.
    if (Code == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      Taken = Index;
      break;
    }
    if (StrnCmp(Existing->Name, Store.Name, VARIABLE_NAME_LENGTH) != 0) {
      continue;
    }
    // Equal GUID and name are not enough. The record must also belong to this handle, be record 0,
    // be plain NVRAM, or have no handle yet and the same size. Otherwise the search goes on and a
    // separate record may be added.
    if (Existing->HiiHandle == HiiHandle || Index == 0 || IsPlainNvramVariable(Index, Existing) ||
        (Existing->HiiHandle == 0 && Existing->Size == Store.Size)) {
      Taken = Index;
    }
  }
  if (Taken < Count) {
    VARIABLE_INFO *Existing = BuildingVariable(Taken);
    // A joined record moves to the current handle and takes this declaration's id and flags.
    Existing->HiiHandle = HiiHandle;
    Existing->VariableFlags = Store.VariableFlags;
    Existing->VarStoreId = Store.VarStoreId;
    if (Code != EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      Existing->Size = Store.Size;
    } else {
      // Clearing the name lets the first question of the store claim this record in
      // GetQuestionVariableIndex.
      ZeroMem(Existing->Name, sizeof(Existing->Name));
    }
  } else {
    EFI_STATUS Status = AddVariableRecord(&Store, &Taken);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // A joined record needs its node too: the map is freed after each formset, and the lookup goes
  // through it.
  return AddMapNode(Store.VarStoreId, Taken, HiiHandle);
}

// Finds the record behind a question's store id through the map. An id not declared for this
// handle gives 0, the empty record.
UINT32 GetQuestionVariableIndex(UINT32 VarStoreId, UINT64 HiiHandle, const UINT8 *Opcode) {
  for (VARSTORE_MAP_NODE *Node = mVarstoreMap; Node != nullptr; Node = Node->Next) {
    if (Node->VarStoreId != VarStoreId || Node->HiiHandle != HiiHandle) {
      continue;
    }
    VARIABLE_INFO *Store = BuildingVariable(Node->VariableIndex);
    if (Store == nullptr || (Store->VariableFlags & VARIABLE_FLAG_NAME_VALUE) == 0) {
      return Node->VariableIndex;
    }
    // A name/value store: one record per value name.
    EFI_STRING_ID NameId = IfrRead16(Opcode, 10);
    CHAR16 *Name = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(HiiHandle)), NameId, nullptr);
    UINT16 Width = GetQuestionStorageWidth(Opcode);
    // The store's own record is the fallback when the name string is missing or a new record
    // cannot be added.
    UINT32 Result = Node->VariableIndex;
    if (Name != nullptr) {
      // The first name takes the store's own record and later names get copies. For questions
      // named A, B and A, the first A fills the store's record, B adds one, and the second A
      // matches the store's record again.
      if (Store->Name[0] == 0) {
        CopyName(Name, Store->Name);
        Store->Size = Width;
      } else if (StrnCmp(Store->Name, Name, VARIABLE_NAME_LENGTH - 1) != 0) {
        // The same name met again keeps its record.
        UINT32 Count = VariableCount();
        BOOLEAN Found = FALSE;
        CHAR16 Cut[VARIABLE_NAME_LENGTH];
        // Stored names are cut to the field, so the searched name is cut the same way; an overlong
        // name would otherwise not match its own record.
        CopyName(Name, Cut);
        for (UINT32 Index = 0; Index < Count; Index++) {
          VARIABLE_INFO *Other = BuildingVariable(Index);
          if (Other != nullptr && Other->HiiHandle == HiiHandle && Other->VarStoreId == Store->VarStoreId &&
              (Other->VariableFlags & VARIABLE_FLAG_NAME_VALUE) != 0 &&
              StrnCmp(Other->Name, Cut, VARIABLE_NAME_LENGTH) == 0) {
            Result = Index;
            Found = TRUE;
            break;
          }
        }
        if (!Found) {
          // Copied by value, because Store points into the table that the append below may move.
          VARIABLE_INFO Copy = *Store;
          CopyName(Name, Copy.Name);
          Copy.Size = Width;
          UINT32 NewIndex = 0;
          if (!EFI_ERROR(AddVariableRecord(&Copy, &NewIndex))) {
            Result = NewIndex;
          }
        }
      }
      FreePool(Name);
    }
    return Result;
  }
  return 0;
}

BOOLEAN FindSetupVariable(const EFI_GUID *FormsetGuid, UINT32 *Index) {
  UINT32 Count = VariableCount();
  for (UINT32 Candidate = 0; Candidate < Count; Candidate++) {
    VARIABLE_INFO *Variable = BuildingVariable(Candidate);
    // The GUID and either spelling of the name must match. ParseFormset uses this to add a Setup
    // record only where none exists.
    if (Variable != nullptr && GuidEqual(&Variable->VendorGuid, FormsetGuid) &&
        (StrCmp(Variable->Name, u"Setup") == 0 || StrCmp(Variable->Name, u"setup") == 0)) {
      if (Index != nullptr) {
        *Index = Candidate;
      }
      return TRUE;
    }
  }
  return FALSE;
}

UINT16 FindOrAddPageId(const EFI_GUID *FormsetGuid, UINT16 Class, UINT16 SubClass) {
  UINT32 Count = TableBuilderCount(&gPageIdBuilder);
  for (UINT32 Index = 0; Index < Count; Index++) {
    auto *PageId = static_cast<PAGE_ID_INFO *>(TableBuilderRecord(&gPageIdBuilder, Index));
    // The class pair is part of the key, so one formset GUID can own several page ids.
    if (PageId != nullptr && GuidEqual(&PageId->FormSetGuid, FormsetGuid) && PageId->Class == Class &&
        PageId->SubClass == SubClass) {
      return static_cast<UINT16>(Index);
    }
  }
  PAGE_ID_INFO Record;
  CopyMem(&Record.FormSetGuid, FormsetGuid, sizeof(EFI_GUID));
  Record.Class = Class;
  Record.SubClass = SubClass;
  (VOID)AppendPageIdRecord(&Record);
  UINT32 NewCount = TableBuilderCount(&gPageIdBuilder);
  return static_cast<UINT16>(NewCount == 0 ? 0 : NewCount - 1);
}

EFI_STATUS AppendPageIdRecord(const PAGE_ID_INFO *Record) {
  return AppendTableRecord(&gPageIdBuilder, Record, sizeof(PAGE_ID_INFO), nullptr);
}

// Plans page numbers before any page exists. The first pass counts distinct form ids to size the
// table; the second gives each form the next number from FirstPageIndex and notes the parents. The
// plan matches the real pages only while ParseFormset appends one page per form in the same order.
EFI_STATUS BuildFormLinkTable(const UINT8 *FormsetOpcode, UINT16 FirstPageIndex) {
  FreeFormLinkTable();
  const UINT8 *End = IfrScopeEnd(FormsetOpcode);
  if (End == nullptr) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The distinct form ids of the formset.
  UINTN IdCapacity = kFormIdListStart;
  UINTN IdCount = 0;
  auto *Ids = static_cast<UINT16 *>(AllocateZeroPool(IdCapacity * sizeof(UINT16)));
  if (Ids == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (const UINT8 *Op = IfrNext(FormsetOpcode); Op != nullptr && Op < End; Op = IfrNext(Op)) {
    UINT8 Code = IfrOpcode(Op);
    if (Code != EFI_IFR_FORM_OP && Code != EFI_IFR_FORM_MAP_OP && Code != EFI_IFR_REF_OP) {
      continue;
    }
    // A REF keeps its target form id at byte 13, a form its own id at byte 2.
    UINT16 Id = Code == EFI_IFR_REF_OP ? IfrRead16(Op, 13) : IfrRead16(Op, 2);
    BOOLEAN Known = FALSE;
    for (UINTN Index = 0; Index < IdCount && !Known; Index++) {
      Known = Ids[Index] == Id;
    }
    if (Known) {
      continue;
    }
    if (IdCount == IdCapacity) {
      auto *More = static_cast<UINT16 *>(
          ReallocateZeroPool(Ids, IdCapacity * sizeof(UINT16), (IdCapacity + kFormIdListStep) * sizeof(UINT16)));
      if (More == nullptr) {
        FreePool(Ids);
        return EFI_OUT_OF_RESOURCES;
      }
      Ids = More;
      IdCapacity += kFormIdListStep;
    }
    Ids[IdCount++] = Id;
  }
  // The list served only to count the ids; the second pass reads them from the opcodes again.
  FreePool(Ids);
  // The table itself exists even for a formset without forms.
  gFormLinkTable = static_cast<FORM_LINK_TABLE *>(
      AllocateZeroPool(sizeof(FORM_LINK_TABLE) + (IdCount + 1) * sizeof(FORM_LINK_ENTRY)));
  if (gFormLinkTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  mFormLinkCapacity = IdCount + 1;
  UINT16 Next = FirstPageIndex;
  UINT16 FirstFormId = 0;
  BOOLEAN HaveFirst = FALSE;
  for (const UINT8 *Op = IfrNext(FormsetOpcode); Op != nullptr && Op < End; Op = IfrNext(Op)) {
    UINT8 Code = IfrOpcode(Op);
    if (Code == EFI_IFR_FORM_OP || Code == EFI_IFR_FORM_MAP_OP) {
      UINT16 FormId = IfrRead16(Op, 2);
      FORM_LINK_ENTRY *Entry = FindLinkEntry(FormId);
      if (Entry != nullptr) {
        // A REF met earlier created this entry with page 0. Filling in the page keeps the parent
        // that REF gave it.
        Entry->PageIndex = Next;
      } else {
        // A form that nothing referred to so far hangs under the first entry's page. The first
        // entry itself gets parent 0.
        UINT16 Parent = gFormLinkTable->Count == 0 ? 0 : gFormLinkTable->Entries[0].PageIndex;
        if (EFI_ERROR(AddLinkEntry(FormId, Parent, Next))) {
          return EFI_OUT_OF_RESOURCES;
        }
      }
      if (!HaveFirst) {
        HaveFirst = TRUE;
        FirstFormId = FormId;
      }
      Next++;
    } else if (Code == EFI_IFR_REF_OP) {
      UINT16 Target = IfrRead16(Op, 13);
      FORM_LINK_ENTRY *Entry = FindLinkEntry(Target);
      // Next was already advanced for the form that contains this REF, so Next - 1 is that form's
      // page. With forms 1, 2 and 3 on pages 5, 6 and 7, a REF to 3 inside form 2 gives form 3 the
      // parent 6.
      UINT16 Current = static_cast<UINT16>(Next - 1);
      if (Entry != nullptr) {
        // A later REF overrides an earlier parent. REFs to the first form and from a form to
        // itself are left out, since they would make the top page a child or a page its own
        // parent.
        if (!(HaveFirst && Target == FirstFormId) && Entry->PageIndex != Current) {
          Entry->ParentPageIndex = Current;
        }
      } else if (EFI_ERROR(AddLinkEntry(Target, Current, 0))) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  // Cycle cutting: a parent chain that returns to a page already on it falls back to the first
  // form's page.
  if (gFormLinkTable->Count != 0) {
    UINT16 FirstPage = gFormLinkTable->Entries[0].PageIndex;
    for (UINT16 Start = 0; Start < gFormLinkTable->Count; Start++) {
      FORM_LINK_ENTRY *Entry = &gFormLinkTable->Entries[Start];
      if (Entry->ParentPageIndex == 0) {
        continue;
      }
      UINT16 Page = Entry->ParentPageIndex;
      UINTN Steps = 0;
      UINT16 Visited[64];
      UINTN VisitedCount = 0;
      // The chain starts with the entry's own page, so a loop back to it is caught. With first
      // page 5 and pages 6 and 7 as each other's parents, page 6 is followed to 7 and back to 6,
      // and falls back to 5. Page 7 then reaches 5 through 6 and keeps its parent.
      Visited[VisitedCount++] = Entry->PageIndex;
      while (Page != 0 && Page != FirstPage && Steps++ <= gFormLinkTable->Count) {
        BOOLEAN Seen = FALSE;
        for (UINTN Index = 0; Index < VisitedCount && !Seen; Index++) {
          Seen = Visited[Index] == Page;
        }
        // A chain too long for Visited is cut in the same way as a loop.
        if (Seen || VisitedCount == 64) {
          Entry->ParentPageIndex = FirstPage;
          break;
        }
        Visited[VisitedCount++] = Page;
        Page = ParentOfPage(Page);
      }
      if (Page != 0 && Page != FirstPage && Steps > gFormLinkTable->Count) {
        Entry->ParentPageIndex = FirstPage;
      }
    }
  }
  return EFI_SUCCESS;
}

// Gives 0 when the form is unknown and also when a REF names it but no form defines it.
UINT16 FindFormLinkPage(UINT16 FormId) {
  FORM_LINK_ENTRY *Entry = FindLinkEntry(FormId);
  return Entry == nullptr ? 0 : Entry->PageIndex;
}

EFI_STATUS AppendControlRecord(const CONTROL_INFO *Record, UINTN Size, UINT32 *Offset) {
  if (Record == nullptr || Size < sizeof(CONTROL_INFO)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EnsureEmptyControl();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gIfrReuseMode) {
    // Records are laid one behind another without an index, so the search steps from each one to
    // the next by its computed size.
    UINTN Position = 0;
    BOOLEAN First = TRUE;
    while (Position + sizeof(CONTROL_INFO) <= gControlDataBuilder.Used) {
      auto *Existing = reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + Position);
      UINTN ExistingSize = ControlInfoSize(Existing->SlotWidth, Existing->DefaultCount);
      if (Position + ExistingSize > gControlDataBuilder.Used) {
        break;
      }
      // A freed slot has handle 0, and so has the empty control at offset 0, which First keeps
      // from being taken. The size must match exactly: a record of another size would send this
      // stepping to a wrong position.
      if (!First && Existing->HiiHandle == 0 && ExistingSize == Size) {
        CopyMem(Existing, Record, Size);
        if (Offset != nullptr) {
          *Offset = static_cast<UINT32>(Position);
        }
        return EFI_SUCCESS;
      }
      First = FALSE;
      // Rounds up to the next record start. The mask works only while CONTROL_RECORD_ALIGNMENT is
      // a power of two and the records are appended with that same alignment.
      Position = (Position + ExistingSize + CONTROL_RECORD_ALIGNMENT - 1) & ~static_cast<UINTN>(CONTROL_RECORD_ALIGNMENT - 1);
    }
  }
  return AppendToGrowableBuffer(&gControlDataBuilder, Record, Size, Offset);
}

namespace {

// Moves page indexes of the pages and controls of one handle: From becomes To.
VOID RenamePageIndex(UINT64 HiiHandle, UINT16 From, UINT16 To, BOOLEAN Parents, BOOLEAN Destinations) {
  UINT32 Count = TableBuilderCount(&gPageBuilder);
  // Starts behind record 0, so the root page and its links are not changed.
  for (UINT32 Index = 1; Index < Count; Index++) {
    auto *Page = static_cast<PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, Index));
    if (Page == nullptr || Page->HiiHandle != HiiHandle) {
      continue;
    }
    if (Parents && Page->ParentPageIndex == From) {
      Page->ParentPageIndex = To;
    }
    for (UINT32 Control = 0; Destinations && Control < Page->ControlCount; Control++) {
      UINT32 Offset = Page->ControlOffsets[Control];
      // Offset 0 is the empty control, and an offset whose record would pass the used bytes is not
      // followed.
      if (Offset + sizeof(CONTROL_INFO) > gControlDataBuilder.Used || Offset == 0) {
        continue;
      }
      auto *Record = reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + Offset);
      if (Record->DestinationPageIndex == From) {
        Record->DestinationPageIndex = To;
      }
    }
  }
}

// Every page index above Above drops by one in the pages and controls of one handle and in the
// form link table.
VOID CloseIndexGap(UINT64 HiiHandle, UINT16 Above) {
  if (gFormLinkTable != nullptr) {
    for (UINT16 Index = 0; Index < gFormLinkTable->Count; Index++) {
      FORM_LINK_ENTRY *Entry = &gFormLinkTable->Entries[Index];
      // Above itself stays as it is: with Above 9, index 10 becomes 9 and 11 becomes 10.
      if (Entry->PageIndex > Above) {
        Entry->PageIndex--;
      }
      if (Entry->ParentPageIndex > Above) {
        Entry->ParentPageIndex--;
      }
    }
  }
  UINT32 Count = TableBuilderCount(&gPageBuilder);
  for (UINT32 Index = 1; Index < Count; Index++) {
    auto *Page = static_cast<PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, Index));
    if (Page == nullptr || Page->HiiHandle != HiiHandle) {
      continue;
    }
    if (Page->ParentPageIndex > Above) {
      Page->ParentPageIndex--;
    }
    for (UINT32 Control = 0; Control < Page->ControlCount; Control++) {
      UINT32 Offset = Page->ControlOffsets[Control];
      if (Offset + sizeof(CONTROL_INFO) > gControlDataBuilder.Used || Offset == 0) {
        continue;
      }
      auto *Record = reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + Offset);
      // The no-destination mark is not an index and would lose its meaning if it were lowered.
      if (Record->DestinationPageIndex != CONTROL_NO_DESTINATION && Record->DestinationPageIndex > Above) {
        Record->DestinationPageIndex--;
      }
    }
  }
}

}  // namespace

// Appends a finished page or, in reuse mode, puts it into a freed slot of the same form id. A page
// placed in a slot takes the slot's index, so references to its planned number have to be moved.
EFI_STATUS AppendPageRecord(const PAGE_INFO *Page, UINTN Size) {
  if (Page == nullptr || Size < sizeof(PAGE_INFO) || Size < sizeof(PAGE_INFO) + 4ULL * Page->ControlCount) {
    return EFI_INVALID_PARAMETER;
  }
  if (gIfrReuseMode) {
    UINT32 Count = TableBuilderCount(&gPageBuilder);
    for (UINT32 Index = 1; Index < Count; Index++) {
      auto *Slot = static_cast<PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, Index));
      if (Slot == nullptr || Slot->HiiHandle != PAGE_HII_HANDLE_FREED || Slot->FormId != Page->FormId) {
        continue;
      }
      UINT16 SlotIndex = Slot->PageIndex;
      UINT16 Provisional = Page->PageIndex;
      // A page record has room for exactly its own offsets, so only a slot with the same number of
      // controls can be overwritten.
      if (Slot->ControlCount == Page->ControlCount) {
        CopyMem(Slot, Page, sizeof(PAGE_INFO) + 4ULL * Page->ControlCount);
        Slot->PageIndex = SlotIndex;
        for (UINT32 Control = 0; Control < Slot->ControlCount; Control++) {
          UINT32 Offset = Slot->ControlOffsets[Control];
          if (Offset == 0 || Offset + sizeof(CONTROL_INFO) > gControlDataBuilder.Used) {
            continue;
          }
          auto *Record = reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + Offset);
          Record->PageIndex = SlotIndex;
          if (Record->DestinationPageIndex == Provisional) {
            Record->DestinationPageIndex = SlotIndex;
          }
        }
        // Must come before CloseIndexGap. With planned pages 9, 10 and 11 and a free slot 4,
        // references to 9 first become 4, then 10 becomes 9 and 11 becomes 10. In the other order
        // the new 9 could not be told from the old one.
        RenamePageIndex(Page->HiiHandle, Provisional, SlotIndex, TRUE, TRUE);
        FORM_LINK_ENTRY *Entry = FindLinkEntry(Page->FormId);
        if (Entry != nullptr) {
          Entry->PageIndex = SlotIndex;
        }
        // The page took no new place at the table's end, so the forms still to come are appended
        // one index earlier than planned.
        CloseIndexGap(Page->HiiHandle, Provisional);
        return EFI_SUCCESS;
      }
      // The slot does not fit and stays freed. Controls of this handle that lead to its index are
      // sent to the page appended below; parent indexes are not touched.
      RenamePageIndex(Page->HiiHandle, SlotIndex, Provisional, FALSE, TRUE);
      break;
    }
  }
  return AppendTableRecord(&gPageBuilder, Page, sizeof(PAGE_INFO) + 4ULL * Page->ControlCount, nullptr);
}

EFI_STATUS AppendPageControlOffset(UINT8 **PageBuffer, UINTN *PageCapacity, UINTN *PageUsed, UINT32 Offset) {
  if (PageBuffer == nullptr || *PageBuffer == nullptr || PageCapacity == nullptr || PageUsed == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Page = reinterpret_cast<PAGE_INFO *>(*PageBuffer);
  UINTN End = sizeof(PAGE_INFO) + 4ULL * Page->ControlCount;
  if (End + 4 > *PageCapacity) {
    UINTN NewCapacity = *PageCapacity + IFR_PAGE_BUFFER_STEP;
    auto *Grown = static_cast<UINT8 *>(ReallocateZeroPool(*PageBuffer, *PageCapacity, NewCapacity));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *PageBuffer = Grown;
    *PageCapacity = NewCapacity;
    // Reallocation may move the block, so the local pointer has to follow. Callers likewise have
    // to read *PageBuffer again after each call.
    Page = reinterpret_cast<PAGE_INFO *>(Grown);
  }
  CopyMem(*PageBuffer + End, &Offset, 4);
  Page->ControlCount++;
  *PageUsed = End + 4;
  return EFI_SUCCESS;
}

// Gives other callers the details of one question without making a record. Each output is
// optional, and the caller frees the three buffers. The result 0 means either failure or no
// defaults, and a failed call leaves the outputs unset.
UINTN ReadQuestionDetails(UINT64 HiiHandle, const UINT8 *Opcode, UINT16 *ValueWidth, UINT8 **ManufacturingValue,
                          UINT8 **StandardValue, UINT8 **DefaultList, UINT32 *ControlFlags, const UINT8 *Condition,
                          UINT32 *VariableIndex) {
  if (Opcode == nullptr) {
    return 0;
  }
  // A separate block keeps mDetails free for the form walk.
  auto *Details = static_cast<QUESTION_DETAILS *>(AllocateZeroPool(sizeof(QUESTION_DETAILS)));
  if (Details == nullptr) {
    return 0;
  }
  if (EFI_ERROR(ReadDetails(HiiHandle, Opcode, Condition, Details))) {
    FreePool(Details);
    return 0;
  }
  UINTN Count = Details->DefaultCount;
  UINT16 Width = Details->ValueWidth;
  if (ValueWidth != nullptr) {
    *ValueWidth = Width;
  }
  if (ControlFlags != nullptr) {
    *ControlFlags = Details->ControlFlags;
  }
  if (VariableIndex != nullptr) {
    *VariableIndex = Details->VariableIndex;
  }
  // At least 8 bytes are handed out whatever the width, so the result can be read as a 64-bit
  // number; bytes not set by a default are zero.
  if (ManufacturingValue != nullptr) {
    *ManufacturingValue = static_cast<UINT8 *>(AllocateCopyPool(Width < 8 ? 8 : Width, Details->Manufacturing));
  }
  if (StandardValue != nullptr) {
    *StandardValue = static_cast<UINT8 *>(AllocateCopyPool(Width < 8 ? 8 : Width, Details->Standard));
  }
  if (DefaultList != nullptr) {
    *DefaultList = static_cast<UINT8 *>(AllocateZeroPool(Count * 10 + 1));
    if (*DefaultList != nullptr) {
      for (UINTN Index = 0; Index < Count; Index++) {
        // Entries here have a fixed 10 bytes, an id and 8 value bytes, unlike the 2 + Width
        // entries of a control record. The extra byte in the allocation keeps it from being empty
        // when Count is 0.
        CopyMem(*DefaultList + 10 * Index, &Details->DefaultIds[Index], 2);
        CopyMem(*DefaultList + 10 * Index + 2, &Details->DefaultValues[Index], 8);
      }
    }
  }
  FreePool(Details);
  return Count;
}

// Resets the state of a form walk and runs it. The formset condition and the scope stack are left
// alone, because they belong to the formset around the form.
UINTN ParseForm(UINT64 HiiHandle, const UINT8 *Opcodes, UINTN Length, UINT8 **PageBuffer, UINTN *PageCapacity,
                UINTN *PageUsed) {
  if (Opcodes == nullptr || PageBuffer == nullptr || *PageBuffer == nullptr) {
    return Length;
  }
  mFormLocked = FALSE;
  mScopeOrdinal = 0;
  mCurrentCondition = nullptr;
  mConditionDepth = 0;
  mWalkFailed = FALSE;
  // The page header must already carry its flags: MakeControl tests the copy for
  // PAGE_FLAG_STANDARD_MAP.
  mPageFlags = reinterpret_cast<PAGE_INFO *>(*PageBuffer)->PageFlags;
  return WalkForm(HiiHandle, Opcodes, Length, PageBuffer, PageCapacity, PageUsed);
}

// Walks one forms package. FORM_SET plans the page numbers and adds the root link, varstores fill
// the variable table, each form becomes a page through ParseForm, and END closes scopes until the
// formset is done. Errors set Result and leave the loop, so the cleanup at the bottom runs for
// them too.
EFI_STATUS ParseFormset(FORMSET_ENTRY *Entry) {
  if (Entry == nullptr || Entry->Package == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Package = Entry->Package;
  // Byte 3 of a package header is the package type.
  if (Package[3] != EFI_HII_PACKAGE_FORMS) {
    return EFI_UNSUPPORTED;
  }
  UINTN Length = IfrPackageLength(Package);
  UINTN CheckedEnd = 0;
  EFI_STATUS Status = CheckFormsPackage(Package, Length, &CheckedEnd);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Length = CheckedEnd;  // Only the checked stream is walked.
  UINT64 HiiHandle = Entry->HiiHandle;
  // Index 0 of the variables and offset 0 of the controls are "none" and the empty control.
  if (TableBuilderCount(&gVariableBuilder) == 0) {
    VARIABLE_INFO None;
    ZeroMem(&None, sizeof(None));
    Status = AppendTableRecord(&gVariableBuilder, &None, sizeof(None), nullptr);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = EnsureEmptyControl();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mClass = 0;
  mSubClass = 0;
  mFormsetConditionArmed = TRUE;
  mFormsetConditionActive = FALSE;
  mFormsetCondition = nullptr;
  mFormsetConditionSuspended = FALSE;
  gIfrScopeStack.Count = 0;
  EFI_STATUS Result = EFI_SUCCESS;
  BOOLEAN Complete = FALSE;
  UINTN Position = sizeof(EFI_HII_PACKAGE_HEADER);
  while (Position < Length && !Complete) {
    const UINT8 *Op = Package + Position;
    UINT8 Code = IfrOpcode(Op);
    UINTN Step = IfrLength(Op);
    if (Step < 2 || Step > Length - Position) {
      Result = EFI_VOLUME_CORRUPTED;
      break;
    }
    switch (Code) {
      case EFI_IFR_FORM_SET_OP: {
        EFI_GUID ClassGuid;
        BOOLEAN Accepted = FALSE;
        // The class GUID takes bytes 23 to 38, so a FORM_SET shorter than 39 bytes has none and is
        // turned away.
        if (IfrLength(Op) >= 39 && IfrReadGuid(Op, 23, &ClassGuid)) {
          for (const EFI_GUID &Guid : kAcceptedClassGuids) {
            Accepted = Accepted || GuidEqual(&Guid, &ClassGuid);
          }
        }
        if (!Accepted) {
          Result = EFI_ABORTED;
          Complete = TRUE;
          break;
        }
        IfrReadGuid(Op, 2, &mFormsetGuid);
        mFormsetTitle = IfrRead16(Op, 18);
        if (IfrHasScope(Op)) {
          Status = PushScope(Code);
        }
        // Makes sure the formset's GUID has a Setup variable before its own varstores are read.
        if (!EFI_ERROR(Status) && !FindSetupVariable(&mFormsetGuid, nullptr)) {
          VARIABLE_INFO Setup;
          ZeroMem(&Setup, sizeof(Setup));
          CopyMem(&Setup.VendorGuid, &mFormsetGuid, sizeof(EFI_GUID));
          CopyName(u"Setup", Setup.Name);
          Setup.Attributes = VARIABLE_DEFAULT_ATTRIBUTES;
          Status = AddVariableRecord(&Setup, nullptr);
        }
        if (!EFI_ERROR(Status)) {
          // The link table and the root link both use the next free page index, so both are made
          // before the first page is appended.
          Status = BuildFormLinkTable(Op, NextFreePageIndex());
        }
        if (!EFI_ERROR(Status)) {
          Status = AddRootLink(HiiHandle);
        }
        if (EFI_ERROR(Status)) {
          Result = Status;
          Complete = TRUE;
        }
        // Without a scope the formset has no content and no END to wait for.
        if (!IfrHasScope(Op)) {
          Complete = TRUE;
        }
        break;
      }
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP:
        if (AddVarstore(Op, HiiHandle) == EFI_OUT_OF_RESOURCES) {
          Result = EFI_OUT_OF_RESOURCES;
          Complete = TRUE;
        }
        break;
      case EFI_IFR_GUID_OP:
        // Byte 18 selects what the 16-bit value at byte 19 is: 3 sets the class, 4 the subclass.
        // Forms use the values current when they are met, so these opcodes count only for the
        // forms behind them.
        if (IfrLength(Op) >= 21 && (Op[18] == 3 || Op[18] == 4)) {
          if (Op[18] == 3) {
            mClass = IfrRead16(Op, 19);
          } else {
            mSubClass = IfrRead16(Op, 19);
          }
        }
        if (IfrHasScope(Op) && EFI_ERROR(PushScope(Code))) {
          Result = EFI_OUT_OF_RESOURCES;
          Complete = TRUE;
        }
        break;
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (IfrHasScope(Op)) {
          // Only the outermost condition is taken. Conditions nested in it are pushed for their
          // END but do not replace it.
          if (mFormsetConditionArmed) {
            mFormsetConditionArmed = FALSE;
            mFormsetConditionActive = TRUE;
            mFormsetCondition = Op;
            // Taken before the push, so the condition ends when its END brings the count back
            // here. Inside the formset's scope the count is 1, the push makes it 2, and the
            // matching END returns it to 1.
            mFormsetConditionDepth = gIfrScopeStack.Count;
          }
          if (EFI_ERROR(PushScope(Code))) {
            Result = EFI_OUT_OF_RESOURCES;
            Complete = TRUE;
          }
        }
        break;
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP: {
        // Four bytes of header and one method of 18 bytes make 22, the least a usable FORM_MAP
        // has.
        if (Code == EFI_IFR_FORM_MAP_OP && IfrLength(Op) < 22) {
          Result = EFI_INVALID_PARAMETER;
          Complete = TRUE;
          break;
        }
        // The page under construction reuses the buffer of the page before it.
        if (mPageBuffer == nullptr) {
          mPageBuffer = static_cast<UINT8 *>(AllocateZeroPool(IFR_PAGE_BUFFER_STEP));
          mPageCapacity = IFR_PAGE_BUFFER_STEP;
          if (mPageBuffer == nullptr) {
            mPageCapacity = 0;
            Result = EFI_OUT_OF_RESOURCES;
            Complete = TRUE;
            break;
          }
        }
        // Clears the header and the offsets of the page built before.
        ZeroMem(mPageBuffer, mPageCapacity);
        UINT8 *PageBuffer = mPageBuffer;
        UINTN Capacity = mPageCapacity;
        UINTN Used = sizeof(PAGE_INFO);
        auto *Page = reinterpret_cast<PAGE_INFO *>(PageBuffer);
        Page->HiiHandle = HiiHandle;
        Page->PageIdIndex = FindOrAddPageId(&mFormsetGuid, mClass, mSubClass);
        Page->FormId = IfrRead16(Op, 2);
        Page->PageIndex = NextFreePageIndex();
        // Looks the planned page up in the link table, which works because this index is the one
        // BuildFormLinkTable gave the form.
        Page->ParentPageIndex = ParentOfPage(Page->PageIndex);
        if (Code == EFI_IFR_FORM_OP) {
          Page->TitleStringId = IfrRead16(Op, 4);
        } else {
          // Each method is a title id of 2 bytes and a GUID of 16. A length of 40 gives (40 - 4) /
          // 18 = 2 methods. The first title serves unless a method carries the standard form GUID.
          UINTN Methods = (IfrLength(Op) - 4u) / 18u;
          Page->TitleStringId = IfrRead16(Op, 4);
          for (UINTN Method = 0; Method < Methods; Method++) {
            EFI_GUID Identifier;
            IfrReadGuid(Op, 4 + 18 * Method + 2, &Identifier);
            if (GuidEqual(&Identifier, &kStandardFormGuid)) {
              Page->TitleStringId = IfrRead16(Op, 4 + 18 * Method);
              Page->PageFlags |= PAGE_FLAG_STANDARD_MAP;
              break;
            }
          }
        }
        BOOLEAN DriverHealth = GuidEqual(&mFormsetGuid, &kDriverHealthFormsetGuid);
        BOOLEAN UserCredential = GuidEqual(&mFormsetGuid, &kUserCredentialFormsetGuid);
        // A top page of a formset that is not compiled in shows the formset's title in place of
        // its form title.
        if (!IsCompiledFormset(&mFormsetGuid) && Page->ParentPageIndex == 0) {
          Page->TitleStringId = mFormsetTitle;
          if (gSendFormHandles == nullptr) {
            if (!DriverHealth && !UserCredential) {
              Page->PageFlags |= PAGE_FLAG_FOREIGN_TOP;
            }
            if (DriverHealth) {
              // Complete stays FALSE, so the walk goes on and the pages are still made; only the
              // returned status changes.
              Result = EFI_ABORTED;
            }
            Page->PageFlags |= PAGE_FLAG_FIRST_OF_FORMSET;
            if ((Page->PageFlags & PAGE_FLAG_FOREIGN_TOP) != 0) {
              Page->ParentPageIndex = gFormsetHostPageIndex;
            }
          }
          if (gSendFormHandles != nullptr && Page->ParentPageIndex == 0) {
            // With a requested formset GUID the flag goes to the top pages of other formsets.
            // Without one it goes to driver health and user credential formsets.
            BOOLEAN Set = gSendFormFormsetGuid != nullptr ? !GuidEqual(gSendFormFormsetGuid, &mFormsetGuid)
                                                          : (DriverHealth || UserCredential);
            if (Set) {
              Page->PageFlags |= PAGE_FLAG_FIRST_OF_FORMSET;
            } else {
              Page->PageFlags &= ~static_cast<UINT32>(PAGE_FLAG_FIRST_OF_FORMSET);
            }
          }
        }
        // Pushed before the body is walked, since WalkForm recognises the form's end by popping
        // this entry.
        if (IfrHasScope(Op) && EFI_ERROR(PushScope(Code))) {
          Result = EFI_OUT_OF_RESOURCES;
          Complete = TRUE;
          break;
        }
        UINTN BodyStart = Position + Step;
        UINTN Consumed = IfrHasScope(Op) ? ParseForm(HiiHandle, Package + BodyStart, Length - BodyStart, &PageBuffer,
                                                     &Capacity, &Used)
                                         : 0;
        BOOLEAN Failed = mWalkFailed;
        // The walk may have replaced the buffer, so the current pointer and size are stored before
        // anything can leave this case.
        mPageBuffer = PageBuffer;
        mPageCapacity = Capacity;
        Page = reinterpret_cast<PAGE_INFO *>(PageBuffer);
        Used = sizeof(PAGE_INFO) + 4ULL * Page->ControlCount;
        // Runs even after a failed walk, so the controls made until then are on a page before the
        // failure is reported.
        Status = AppendPageRecord(Page, Used);
        // Reaching the limit shows a message; the page is kept.
        if (Page->ControlCount >= IFR_CONTROL_LIMIT) {
          (VOID)ShowUnrecoverableError(IFR_CONTROL_LIMIT_TEXT);
        }
        if (EFI_ERROR(Status) || Failed) {
          Result = EFI_ERROR(Status) ? Status : EFI_OUT_OF_RESOURCES;
          Complete = TRUE;
          break;
        }
        // Consumed includes the form's END, so the loop continues behind the form.
        Step += Consumed;
        break;
      }
      case EFI_IFR_END_OP: {
        UINT8 Closed = 0;
        (VOID)PopScope(&Closed);
        // Arms the formset condition again, so a later condition beside this one can take its
        // place for the forms it holds.
        if (mFormsetConditionActive && gIfrScopeStack.Count == mFormsetConditionDepth) {
          mFormsetConditionArmed = TRUE;
          mFormsetConditionActive = FALSE;
          mFormsetCondition = nullptr;
        }
        if (Closed == EFI_IFR_FORM_SET_OP || gIfrScopeStack.Count == 0) {
          FreeFormLinkTable();
          Complete = TRUE;
        }
        break;
      }
      default:
        // Pushed without further handling, so that its END does not close a scope that belongs to
        // something else.
        if (IfrHasScope(Op) && EFI_ERROR(PushScope(Code))) {
          Result = EFI_OUT_OF_RESOURCES;
          Complete = TRUE;
        }
        break;
    }
    Position += Step;
  }
  // Store ids are resolved per formset, so the map must not reach the next one.
  FreeVarstoreMap();
  FreeFormLinkTable();
  gIfrScopeStack.Count = 0;
  mFormsetConditionActive = FALSE;
  mFormsetCondition = nullptr;
  mFormsetConditionArmed = TRUE;
  // A driver health formset walked to its end returns EFI_ABORTED and is still marked as covered.
  if (Result == EFI_SUCCESS || (Result == EFI_ABORTED && Complete && GuidEqual(&mFormsetGuid, &kDriverHealthFormsetGuid))) {
    Entry->Covered = 1;
  }
  (VOID)FormsetOffset;
  return Result;
}

// Frees the buffers that are kept from one formset to the next and puts all parser state back to
// its starting values. The page, control and variable tables are not touched.
VOID ResetIfrParserState(VOID) {
  FreePoolAndClear(&mRecordScratch);
  // The recorded sizes go to 0 with their buffers, so the next parse allocates again instead of
  // writing through a null pointer.
  mRecordScratchSize = 0;
  FreePoolAndClear(&mPageBuffer);
  mPageCapacity = 0;
  FreeVarstoreMap();
  FreeFormLinkTable();
  FreeValueStack(&gIfrScopeStack);
  gIfrReuseMode = FALSE;
  ZeroMem(&mFormsetGuid, sizeof(mFormsetGuid));
  mFormsetTitle = 0;
  mClass = 0;
  mSubClass = 0;
  mFormsetConditionArmed = TRUE;
  mFormsetConditionActive = FALSE;
  mFormsetCondition = nullptr;
  mFormsetConditionDepth = 0;
  mFormsetConditionSuspended = FALSE;
  mCurrentCondition = nullptr;
  mConditionDepth = 0;
  mFormLocked = FALSE;
  mScopeOrdinal = 0;
  mNestedWalk = FALSE;
  mPageFlags = 0;
  mWalkFailed = FALSE;
}

// Readers of a question's IFR opcode and the extendable opcode copy.
#include "engine/ifr/IfrAccessors.h"

#include "engine/HiiStrings.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// The private opcode copies made by ExtendControlOpcode; freed when a copy is replaced and at reset.
struct OPCODE_COPY {
  // Start of the pool allocation. A control's opcode pointer may lie further in, behind the copied
  // condition, so ownership is found by address range and not by comparing with this pointer.
  UINT8 *Block;
  // Bytes in the whole allocation, including the spare room behind the opcode; it is the upper
  // bound of that range test.
  UINTN Size;
};
OPCODE_COPY *mOpcodeCopies = nullptr;
// Entries below this count are live, in no particular order, because removal moves the last entry
// into the gap.
UINTN mOpcodeCopyCount = 0;
UINTN mOpcodeCopyCapacity = 0;

// Strings of the driver's own package that name the two check-box states.
constexpr EFI_STRING_ID kDisabledStringId = 6;
constexpr EFI_STRING_ID kEnabledStringId = 5;

// Must stay at least 2: GetQuestionOptions writes both check-box entries into the first allocation
// without a capacity check.
constexpr UINTN kOptionCapacityStep = 10;

// TEXT is no question but keeps its help id at the same offset as questions do, so it is accepted
// for help only.
BOOLEAN IsHelpOpcode(UINT8 Op) { return Op == EFI_IFR_TEXT_OP || IsIfrQuestionOpcode(Op); }

// Reads a NUMERIC field of the given index (0 minimum, 1 maximum, 2 step) by its size flags.
UINT64 ReadNumericField(const UINT8 *Opcode, UINTN Field) {
  // The fields are packed from byte 14 at the width the flags select, so the index is scaled by
  // that width. The step (field 2) of a 2-byte numeric is at 14 + 2 * 2 = 18.
  switch (IfrRead8(Opcode, 13) & EFI_IFR_NUMERIC_SIZE) {
    case EFI_IFR_NUMERIC_SIZE_1:
      return IfrRead8(Opcode, 14 + Field);
    case EFI_IFR_NUMERIC_SIZE_2:
      return IfrRead16(Opcode, 14 + 2 * Field);
    case EFI_IFR_NUMERIC_SIZE_4:
      return IfrRead32(Opcode, 14 + 4 * Field);
    default:
      return IfrRead64(Opcode, 14 + 8 * Field);
  }
}

// The option value of a ONE_OF_OPTION by its type.
UINT64 ReadOptionValue(const UINT8 *Option) {
  // The type is at byte 5 and the value starts at byte 6. Types other than the 16, 32 and 64-bit
  // numbers are read as one byte.
  switch (IfrRead8(Option, 5)) {
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return IfrRead16(Option, 6);
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return IfrRead32(Option, 6);
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return IfrRead64(Option, 6);
    default:
      return IfrRead8(Option, 6);
  }
}

// Calls Visit for every option of a question that no true SUPPRESS_IF hides, in order, until it
// returns FALSE.
template <typename VISITOR>
VOID ForEachVisibleOption(const CONTROL_INFO *Control, VISITOR Visit) {
  const UINT8 *Opcode = Control->Opcode;
  if (Opcode == nullptr || !IfrHasScope(Opcode)) {
    return;
  }
  // The question's own scope is already open, so the walk starts at depth 1 and the END that
  // brings it to 0 is the question's own.
  UINTN Depth = 1;
  // Only the outermost open SUPPRESS_IF is kept. One nested inside it does not replace it; the
  // evaluator is given the outer condition together with the option.
  const UINT8 *OptionCondition = nullptr;
  UINTN OptionConditionDepth = 0;
  for (const UINT8 *Cursor = IfrNext(Opcode); Cursor != nullptr && IfrLength(Cursor) != 0; Cursor = IfrNext(Cursor)) {
    UINT8 Op = IfrOpcode(Cursor);
    if (Op == EFI_IFR_END_OP) {
      // Compare before the decrement: a SUPPRESS_IF met at depth 1 records 2, its scope raises
      // Depth to 2, and the END seen while Depth is still 2 closes it.
      if (OptionCondition != nullptr && Depth == OptionConditionDepth) {
        OptionCondition = nullptr;
      }
      if (--Depth == 0) {
        return;
      }
      continue;
    }
    if (Op == EFI_IFR_SUPPRESS_IF_OP && OptionCondition == nullptr && IfrHasScope(Cursor)) {
      // The scope is counted only at the bottom of the loop, hence the + 1 for the depth its
      // contents will have.
      OptionCondition = Cursor;
      OptionConditionDepth = Depth + 1;
    } else if (Op == EFI_IFR_ONE_OF_OPTION_OP) {
      // Evaluated anew for each option, since the result may depend on the option passed in.
      // Results other than ConditionSuppressed leave the option visible.
      BOOLEAN Hidden = OptionCondition != nullptr &&
                       EvaluateOptionCondition(Control, OptionCondition, Cursor) == ConditionSuppressed;
      if (!Hidden && !Visit(Cursor)) {
        return;
      }
    }
    if (IfrHasScope(Cursor)) {
      if (++Depth > IFR_MAX_SCOPE_DEPTH) {
        return;
      }
    }
  }
}

// A pointer outside every copy matches nothing and is left alone, so opcodes that were never
// extended are not freed here.
VOID ForgetOpcodeCopy(const UINT8 *Pointer) {
  for (UINTN Index = 0; Index < mOpcodeCopyCount; Index++) {
    OPCODE_COPY *Copy = &mOpcodeCopies[Index];
    if (Pointer >= Copy->Block && Pointer < Copy->Block + Copy->Size) {
      FreePool(Copy->Block);
      mOpcodeCopies[Index] = mOpcodeCopies[--mOpcodeCopyCount];
      return;
    }
  }
}

}  // namespace

// The opcodes listed carry the prompt id at byte 2 and the help id at byte 4, which is what lets
// the getters below read at fixed offsets.
BOOLEAN IsIfrQuestionOpcode(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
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

EFI_STRING_ID GetQuestionHelpId(const UINT8 *Opcode) {
  return (Opcode != nullptr && IsHelpOpcode(IfrOpcode(Opcode))) ? IfrRead16(Opcode, 4) : 0;
}

// Unlike the help getter this gives 0 for TEXT, as for null and for opcodes that are no question.
EFI_STRING_ID GetQuestionPromptId(const UINT8 *Opcode) {
  return (Opcode != nullptr && IsIfrQuestionOpcode(IfrOpcode(Opcode))) ? IfrRead16(Opcode, 2) : 0;
}

// The title's place depends on what precedes it: nothing in a SUBTITLE (byte 2), the form id in a
// FORM (byte 4), the 16-byte GUID in a FORM_SET (2 + 16 = 18).
EFI_STRING_ID GetTitleStringId(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_FORM_OP:
      return IfrRead16(Opcode, 4);
    case EFI_IFR_SUBTITLE_OP:
      return IfrRead16(Opcode, 2);
    case EFI_IFR_FORM_SET_OP:
      return IfrRead16(Opcode, 18);
    default:
      return 0;
  }
}

// Type-specific data follows the 13-byte question header. A password keeps 16-bit lengths there
// and a string 8-bit ones, so the maximum is at byte 15 for the former and 14 for the latter.
UINT64 GetQuestionMinimum(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_NUMERIC_OP:
      return ReadNumericField(Opcode, 0);
    case EFI_IFR_PASSWORD_OP:
      return IfrRead16(Opcode, 13);
    case EFI_IFR_STRING_OP:
      return IfrRead8(Opcode, 13);
    default:
      return 0;
  }
}

UINT64 GetQuestionMaximum(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_NUMERIC_OP:
      return ReadNumericField(Opcode, 1);
    case EFI_IFR_PASSWORD_OP:
      return IfrRead16(Opcode, 15);
    case EFI_IFR_STRING_OP:
      return IfrRead8(Opcode, 14);
    default:
      return 0;
  }
}

UINT64 GetQuestionStep(const UINT8 *Opcode) {
  return (Opcode != nullptr && IfrOpcode(Opcode) == EFI_IFR_NUMERIC_OP) ? ReadNumericField(Opcode, 2) : 0;
}

UINT16 GetQuestionStorageWidth(const UINT8 *Opcode) {
  if (Opcode == nullptr) {
    return 0;
  }
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      // The low two flag bits are the exponent of the width: 0, 1, 2, 3 give 1, 2, 4, 8 bytes.
      return static_cast<UINT16>(1u << (IfrRead8(Opcode, 13) & 3));
    case EFI_IFR_CHECKBOX_OP:
      return 1;
    case EFI_IFR_PASSWORD_OP:
      // The maximum counts 16-bit characters, so a password of up to 20 characters takes 40 bytes.
      return static_cast<UINT16>(2 * IfrRead16(Opcode, 15));
    case EFI_IFR_DATE_OP:
      return 4;
    case EFI_IFR_TIME_OP:
      return 3;
    case EFI_IFR_STRING_OP:
      return static_cast<UINT16>(2 * IfrRead8(Opcode, 14));
    default:
      return 0;
  }
}

// The result depends on gCurrentPageIndex: the opcode must belong to the current page for the
// name/value test to look at the right formset.
UINT16 GetQuestionVarOffset(const UINT8 *Opcode) {
  if (Opcode == nullptr || !IsIfrQuestionOpcode(IfrOpcode(Opcode))) {
    return 0;
  }
  UINT16 VarStoreId = IfrRead16(Opcode, 8);
  const PAGE_INFO *Page = SessionPage(gCurrentPageIndex);
  if (Page != nullptr) {
    UINT32 Count = SessionVariableCount();
    for (UINT32 Index = 0; Index < Count; Index++) {
      const VARIABLE_INFO *Variable = SessionVariable(Index);
      // Store ids are unique only within a formset, so the HII handle has to match too. For a
      // name/value store the field at byte 10 is a name string id and not an offset, so 0 is
      // returned instead.
      if (Variable != nullptr && Variable->VarStoreId == VarStoreId &&
          (Variable->VariableFlags & VARIABLE_FLAG_NAME_VALUE) != 0 && Variable->HiiHandle == Page->HiiHandle) {
        return 0;
      }
    }
  }
  return IfrRead16(Opcode, 10);
}

UINT16 GetControlValueWidth(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return 0;
  }
  // Decided by the control type, with the flag bits masked off; the opcode is consulted only for
  // types whose width varies.
  switch (Control->ControlType & CONTROL_TYPE_MASK) {
    case CONTROL_TYPE_TEXT:
      return 2;
    case CONTROL_TYPE_DATE:
      return 4;
    case CONTROL_TYPE_TIME:
      return 3;
    case CONTROL_TYPE_ONE_OF:
    case CONTROL_TYPE_CHECKBOX:
    case CONTROL_TYPE_MARKED_CHECKBOX:
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_STRING:
      return GetQuestionStorageWidth(Control->Opcode);
    case CONTROL_TYPE_ORDERED_LIST:
      return IfrRead8(Control->Opcode, 13);
    default:
      return 0;
  }
}

// Appends to arrays the caller allocated and still owns. Both may move while growing, so the
// caller must use the updated pointers, also after a failure. Values may be null, or point to
// null, when only the ids are wanted.
EFI_STATUS CollectOneOfOptions(const CONTROL_INFO *Control, UINT16 **StringIds, UINT64 **Values, UINTN *Count,
                               UINTN *Capacity) {
  if (Control == nullptr || StringIds == nullptr || *StringIds == nullptr || Count == nullptr ||
      Capacity == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  // The walk itself returns nothing, so the visitor reports failure through this variable and
  // stops the walk by returning FALSE.
  EFI_STATUS Status = EFI_SUCCESS;
  ForEachVisibleOption(Control, [&](const UINT8 *Option) {
    // Grow before writing: with a capacity of 10, the eleventh visible option raises it to 20.
    if (*Count >= *Capacity) {
      UINTN NewCapacity = *Capacity + kOptionCapacityStep;
      auto *NewIds = static_cast<UINT16 *>(
          ReallocateZeroPool(*StringIds, *Capacity * sizeof(UINT16), NewCapacity * sizeof(UINT16)));
      if (NewIds == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        return FALSE;
      }
      *StringIds = NewIds;
      // The new id array is already stored because the old one is gone. If this second growth
      // fails, *Capacity keeps its old value, which both arrays still satisfy.
      if (Values != nullptr && *Values != nullptr) {
        auto *NewValues = static_cast<UINT64 *>(
            ReallocateZeroPool(*Values, *Capacity * sizeof(UINT64), NewCapacity * sizeof(UINT64)));
        if (NewValues == nullptr) {
          Status = EFI_OUT_OF_RESOURCES;
          return FALSE;
        }
        *Values = NewValues;
      }
      *Capacity = NewCapacity;
    }
    (*StringIds)[*Count] = IfrRead16(Option, 2);
    if (Values != nullptr && *Values != nullptr) {
      (*Values)[*Count] = ReadOptionValue(Option);
    }
    (*Count)++;
    return TRUE;
  });
  return Status;
}

// The arrays passed in are freed and replaced, so they must be null or pool memory. *HiiHandle,
// *HasCallback and *QuestionId are written only in the cases below; the caller must set them
// beforehand.
EFI_STATUS GetQuestionOptions(const CONTROL_INFO *Control, EFI_HII_HANDLE *HiiHandle, UINT16 **StringIds,
                              UINT64 **Values, UINTN *Count, UINT8 *HasCallback, UINT16 *QuestionId) {
  if (Control == nullptr || Control->Opcode == nullptr || HiiHandle == nullptr || StringIds == nullptr ||
      Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Opcode = Control->Opcode;
  BOOLEAN Checkbox = IfrOpcode(Opcode) == EFI_IFR_CHECKBOX_OP;
  UINTN Capacity = kOptionCapacityStep;
  // The two state names come from the driver's own strings, so the ids returned must be looked up
  // under its handle and not the formset's.
  if (Checkbox) {
    *HiiHandle = gHiiHandle;
  }
  if ((IfrRead8(Opcode, 12) & EFI_IFR_FLAG_CALLBACK) != 0) {
    if (HasCallback != nullptr) {
      *HasCallback = 1;
    }
    if (QuestionId != nullptr) {
      *QuestionId = IfrRead16(Opcode, 6);
    }
  }
  FreePoolAndClear(StringIds);
  if (Values != nullptr) {
    FreePoolAndClear(Values);
  }
  *Count = 0;
  *StringIds = static_cast<UINT16 *>(AllocateZeroPool(Capacity * sizeof(UINT16)));
  if (*StringIds == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Values != nullptr) {
    *Values = static_cast<UINT64 *>(AllocateZeroPool(Capacity * sizeof(UINT64)));
    if (*Values == nullptr) {
      // Leaves the caller with neither array instead of ids without values.
      FreePoolAndClear(StringIds);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // A check box has no option opcodes to walk, so its two states are made up here, with index
  // equal to value: 0 disabled, 1 enabled.
  if (Checkbox) {
    (*StringIds)[0] = kDisabledStringId;
    (*StringIds)[1] = kEnabledStringId;
    if (Values != nullptr) {
      (*Values)[0] = 0;
      (*Values)[1] = 1;
    }
    *Count = 2;
    return EFI_SUCCESS;
  }
  // If this fails, the options gathered so far and both arrays stay with the caller to free.
  return CollectOneOfOptions(Control, StringIds, Values, Count, &Capacity);
}

// The first visible option decides for the whole list. When none is visible the outputs keep their
// values, so the caller must initialise them.
VOID GetOrderedListOptionType(const CONTROL_INFO *Control, UINT8 *ValueType, UINT8 *ValueWidth) {
  if (Control == nullptr || ValueType == nullptr || ValueWidth == nullptr) {
    return;
  }
  ForEachVisibleOption(Control, [&](const UINT8 *Option) {
    switch (IfrRead8(Option, 5)) {
      case EFI_IFR_TYPE_NUM_SIZE_16:
        *ValueType = EFI_IFR_TYPE_NUM_SIZE_16;
        *ValueWidth = 2;
        break;
      case EFI_IFR_TYPE_NUM_SIZE_32:
        *ValueType = EFI_IFR_TYPE_NUM_SIZE_32;
        *ValueWidth = 4;
        break;
      case EFI_IFR_TYPE_NUM_SIZE_64:
        *ValueType = EFI_IFR_TYPE_NUM_SIZE_64;
        *ValueWidth = 8;
        break;
      default:
        *ValueType = 0;
        *ValueWidth = 1;
        break;
    }
    return FALSE;
  });
}

// Finds the innermost SUPPRESS_IF around Opcode and returns the value its first EQ_ID_VAL compares
// with, without evaluating the condition. 0xFFFF means none was found. Both pointers must lie in
// the same opcode stream.
UINT16 GetSuppressIfValue(const UINT8 *Condition, const UINT8 *Opcode) {
  if (Condition == nullptr || Opcode == nullptr || IfrOpcode(Condition) != EFI_IFR_SUPPRESS_IF_OP ||
      Opcode < Condition) {
    return 0xFFFF;
  }
  // The SUPPRESS_IFs whose scopes are open at the cursor, innermost last.
  constexpr UINTN kMaxTracked = 64;
  const UINT8 *Open[kMaxTracked];
  UINTN OpenDepth[kMaxTracked];
  UINTN OpenCount = 0;
  UINTN Depth = 0;
  const UINT8 *Cursor = Condition;
  while (Cursor != Opcode) {
    // The walk must land exactly on Opcode. Running past it means Opcode does not start an opcode
    // of this stream.
    if (Cursor == nullptr || IfrLength(Cursor) == 0 || Cursor > Opcode) {
      return 0xFFFF;
    }
    if (IfrOpcode(Cursor) == EFI_IFR_END_OP) {
      if (Depth == 0) {
        return 0xFFFF;
      }
      if (OpenCount > 0 && OpenDepth[OpenCount - 1] == Depth) {
        OpenCount--;
      }
      // Back at depth 0, the scope of Condition has closed before Opcode was reached, so the
      // condition does not cover it.
      if (--Depth == 0) {
        return 0xFFFF;
      }
    } else if (IfrHasScope(Cursor)) {
      // Raised before the depth is recorded, so the stored value is the depth inside the scope,
      // the same one its END is met at.
      Depth++;
      if (IfrOpcode(Cursor) == EFI_IFR_SUPPRESS_IF_OP && OpenCount < kMaxTracked) {
        Open[OpenCount] = Cursor;
        OpenDepth[OpenCount] = Depth;
        OpenCount++;
      }
    }
    Cursor = IfrNext(Cursor);
  }
  // Reached when Opcode is Condition itself, or when Condition opens no scope.
  if (OpenCount == 0) {
    return 0xFFFF;
  }
  // With an outer SUPPRESS_IF at depth 1 and another at depth 2 both still open, the one at depth
  // 2 is taken.
  const UINT8 *SuppressIf = Open[OpenCount - 1];
  UINTN InnerDepth = 1;
  for (Cursor = IfrNext(SuppressIf); Cursor != nullptr && IfrLength(Cursor) != 0; Cursor = IfrNext(Cursor)) {
    if (IfrOpcode(Cursor) == EFI_IFR_EQ_ID_VAL_OP) {
      // The value follows the 2-byte header and the 2-byte question id, so the opcode must be at
      // least 6 bytes long to hold it.
      return IfrLength(Cursor) >= 6 ? IfrRead16(Cursor, 4) : 0xFFFF;
    }
    if (IfrOpcode(Cursor) == EFI_IFR_END_OP) {
      if (--InnerDepth == 0) {
        return 0xFFFF;
      }
    } else if (IfrHasScope(Cursor)) {
      InnerDepth++;
    }
  }
  return 0xFFFF;
}

// Gives the control a writable, zero-padded copy of its opcode with room for more opcodes behind
// it. Returns null on failure, with the control unchanged. The block belongs to mOpcodeCopies;
// callers must not free it.
UINT8 *ExtendControlOpcode(UINTN ExtraOptions, CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == nullptr || IfrLength(Control->Opcode) == 0 ||
      ExtraOptions > 0xFFFF) {
    return nullptr;
  }
  const UINT8 *Opcode = Control->Opcode;
  const UINT8 *Condition = Control->Condition;
  // A condition that does not lie before the opcode cannot be copied with it: the copy then
  // holds the opcode alone.
  UINTN Prefix = (Condition != nullptr && Condition < Opcode) ? static_cast<UINTN>(Opcode - Condition) : 0;
  // This is the length of the question opcode alone. Options and the END in its scope are not
  // copied, so whoever extends the copy has to write them.
  UINTN OpcodeLength = IfrLength(Opcode);
  UINTN Size = Prefix + OpcodeLength + IFR_EXTENDED_OPCODE_SIZE * ExtraOptions + 40;
  auto *Block = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Block == nullptr) {
    return nullptr;
  }
  // Copying everything from the condition up to the opcode keeps their distance, so a walk from
  // one still reaches the other.
  if (Prefix != 0) {
    CopyMem(Block, Condition, Prefix);
  }
  CopyMem(Block + Prefix, Opcode, OpcodeLength);
  // The slot is secured before the old copy is released, so running out of memory here still
  // leaves the control with valid pointers.
  if (mOpcodeCopyCount == mOpcodeCopyCapacity) {
    UINTN NewCapacity = mOpcodeCopyCapacity + 16;
    auto *NewCopies = static_cast<OPCODE_COPY *>(ReallocateZeroPool(
        mOpcodeCopies, mOpcodeCopyCapacity * sizeof(OPCODE_COPY), NewCapacity * sizeof(OPCODE_COPY)));
    if (NewCopies == nullptr) {
      FreePool(Block);
      return nullptr;
    }
    mOpcodeCopies = NewCopies;
    mOpcodeCopyCapacity = NewCapacity;
  }
  // The copy this one replaces (when the control had one) is freed.
  ForgetOpcodeCopy(Opcode);
  // The old copy may only go after the CopyMem calls, because Opcode and Condition can point into
  // it.
  mOpcodeCopies[mOpcodeCopyCount++] = {Block, Size};
  // Both pointers have to move together; the old block they pointed into may just have been freed.
  Control->Condition = Prefix != 0 ? Block : nullptr;
  Control->Opcode = Block + Prefix;
  return Block + Prefix;
}

// Controls that were extended still point into the blocks freed here, so they must not be used
// afterwards.
VOID ResetIfrAccessorState(VOID) {
  for (UINTN Index = 0; Index < mOpcodeCopyCount; Index++) {
    FreePool(mOpcodeCopies[Index].Block);
  }
  FreePoolAndClear(&mOpcodeCopies);
  mOpcodeCopyCount = 0;
  mOpcodeCopyCapacity = 0;
}

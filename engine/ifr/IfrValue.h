// The typed value of IFR expressions (the entry of the value stack and of the parser's scope
// stack) and the condition states a control can be in.
#pragma once

#include <cstddef>

#include "platform/Library/MemoryLib.h"
#include "platform/Uefi/UefiBaseType.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

#pragma pack(push, 1)
//
// 23 bytes: an IFR value type, then the value: integers little-endian from offset 1 (a 64-bit read
// there is the value of every integer and BOOLEAN type); a STRING holds its 16-bit string id.
//
struct IFR_VALUE {
  UINT8 Type;
  UINT8 Value[22];
};
static_assert(sizeof(IFR_VALUE) == 23);
static_assert(offsetof(IFR_VALUE, Value) == 1);
#pragma pack(pop)

inline UINT64 IfrValueU64(const IFR_VALUE *Value) {
  UINT64 Result;
  CopyMem(&Result, Value->Value, 8);
  return Result;
}
inline UINT16 IfrValueU16(const IFR_VALUE *Value) {
  UINT16 Result;
  CopyMem(&Result, Value->Value, 2);
  return Result;
}
inline VOID SetIfrValue(IFR_VALUE *Value, UINT8 Type, UINT64 Number) {
  ZeroMem(Value, sizeof(*Value));
  Value->Type = Type;
  CopyMem(Value->Value, &Number, 8);
}
inline VOID SetIfrStringValue(IFR_VALUE *Value, EFI_STRING_ID StringId) {
  SetIfrValue(Value, EFI_IFR_TYPE_STRING, StringId);
}

// The byte EvaluateControlCondition returns.
enum CONDITION_STATE : UINT8 {
  ConditionActive = 0,        // Shown and editable.
  ConditionSuppressed = 1,    // SUPPRESS_IF or DISABLE_IF true, or user-level access value 3.
  ConditionHidden = 2,        // Not produced by the evaluator; readers treat it like 1.
  ConditionGrayedOut = 3,     // GRAY_OUT_IF true, or user-level access value 2.
  ConditionInconsistent = 4,  // The control's INCONSISTENT_IF is true.
  ConditionNoSubmit = 5,      // The control's NO_SUBMIT_IF is true.
};

//
// A stack of typed values: the value stack of the evaluator and the scope stack of the parser.
// It starts with room for 100 entries and grows by 100.
//
struct IFR_VALUE_STACK {
  IFR_VALUE *Entries;
  UINTN Count;
  UINTN Capacity;
};

#define IFR_STACK_GROWTH 100

/** Grows a stack by 100 entries (entries copied into a new block, the old one freed). **/
[[nodiscard]] EFI_STATUS GrowValueStack(IFR_VALUE_STACK *Stack);
[[nodiscard]] EFI_STATUS PushStackValue(IFR_VALUE_STACK *Stack, const IFR_VALUE *Value);
/** EFI_ACCESS_DENIED when the stack is empty (the value is then zeroed). **/
[[nodiscard]] EFI_STATUS PopStackValue(IFR_VALUE_STACK *Stack, IFR_VALUE *Value);
VOID FreeValueStack(IFR_VALUE_STACK *Stack);

// Conditions and expressions of IFR: the typed value stack, every expression opcode, the fold of
// nested SUPPRESS_IF / GRAY_OUT_IF / DISABLE_IF conditions into one control state, the
// INCONSISTENT_IF and NO_SUBMIT_IF checks, default expressions, and the READ / WRITE expressions
// of FORM_MAP questions.
//
// Value rules: 64-bit comparisons are exact and a comparison error is a separate status; TO_UINT
// converts decimal text and "0x" hexadecimal text (other text gives UNDEFINED); DIVIDE and MODULO
// by zero give an UNDEFINED value, which no operator accepts; a RULE_REF chain stops at
// IFR_MAX_RULE_DEPTH; strings made while evaluating live in the evaluator until it ends, and only
// a STRING result is added to the control's own formset, an equal text added before being reused.
#pragma once

#include "engine/forms/Records.h"
#include "engine/ifr/IfrValue.h"

// RULE_REF recursion stops here with EFI_ABORTED.
#define IFR_MAX_RULE_DEPTH 16

// The VERSION opcode's value.
#define IFR_EXPRESSION_VERSION 0x0231

// String ids of the engine's own package: the check boxes' titles.
#define INCONSISTENCY_ERROR_STRING_ID 76
#define SUBMIT_ERROR_STRING_ID 77

CONDITION_STATE EvaluateControlCondition(const CONTROL_INFO *Control);

/**
  Evaluates the expression behind the opcode at the control's Condition.

  @param Control   Context: handle, page and question id; Condition is the expression's head.
  @param Result    Receives the value.
  @param Consumed  Receives the bytes from Condition to the first opcode after the expression.

  @retval EFI_SUCCESS            Result holds the value (type OTHER and Consumed 0 when the
                                 head is no condition opcode and no VALUE).
  @retval EFI_INVALID_PARAMETER  An operand of the wrong type, a short opcode, or more than one
                                 value left.
  @retval EFI_NOT_FOUND, EFI_UNSUPPORTED, EFI_OUT_OF_RESOURCES, EFI_ABORTED (rule depth),
          EFI_ACCESS_DENIED (stack underflow), or the status of a failed question read.
**/
[[nodiscard]] EFI_STATUS EvaluateIfrExpression(const CONTROL_INFO *Control, IFR_VALUE *Result, UINTN *Consumed);

CONDITION_STATE EvaluateOptionCondition(const CONTROL_INFO *Control, const UINT8 *SuppressIf, const UINT8 *Option);

/** Evaluates the first DEFAULT's expression of a question into Out (16 bytes or more); returns
    the width written (0 when none). **/
UINT16 EvaluateDefaultExpression(const CONTROL_INFO *Control, UINT8 *Out, UINTN OutSize);

BOOLEAN CheckInconsistentIf(const PAGE_INFO *Page);
BOOLEAN CheckNoSubmitIf(VOID);

[[nodiscard]] EFI_STATUS GetQuestionValue(UINT16 QuestionId, UINT16 PageIndex, IFR_VALUE *Value);
[[nodiscard]] EFI_STATUS SetQuestionValue(UINT16 QuestionId, UINT16 PageIndex, const IFR_VALUE *Value);
[[nodiscard]] EFI_STATUS FindVariableIndexByVarStoreId(UINT16 VarStoreId, const CONTROL_INFO *Control,
                                                       UINT32 *Index);
[[nodiscard]] EFI_STATUS FindFirstPageOfFormset(const EFI_GUID *FormsetGuid, UINT16 *PageIndex);

/**
  Compares two values: the sign of left - right for numbers (exact), the first differing
  character for strings.

  @param Order  Receives -1, 0 or 1 for numbers, the character difference for strings.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (types 8 and above, mixed string and number, a
          string id 0 or a missing text)
**/
[[nodiscard]] EFI_STATUS CompareIfrValues(const IFR_VALUE *Left, const IFR_VALUE *Right, EFI_HII_HANDLE HiiHandle,
                                          INTN *Order);

[[nodiscard]] EFI_STATUS PushValue(const IFR_VALUE *Value);
[[nodiscard]] EFI_STATUS PopValue(IFR_VALUE *Value);

/** Bytes of a condition opcode and the opcode after it with its whole scope; 0 for others. **/
UINTN GetConditionLength(const UINT8 *Condition);

[[nodiscard]] EFI_STATUS EvaluateMapExpression(const UINT8 *Opcode, const CONTROL_INFO *Control, IFR_VALUE *Result);
[[nodiscard]] EFI_STATUS EvaluateMapOpcode(const UINT8 *Opcode, IFR_VALUE *Result, INTN CompareResult);

/** Frees the value stack and the strings cache of the evaluator. **/
VOID ResetIfrExpressionState(VOID);

// Readers of a question's IFR opcode: prompt, help and title strings, limits, storage width and
// offset, the option list; and the private, extendable copy of a control's opcode that run-time
// option lists are written into. No reader fails loudly: an opcode it does not handle gives 0.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Room for one generated opcode behind an extended copy.
#define IFR_EXTENDED_OPCODE_SIZE 28

/**
  Whether an opcode is a question's: one-of, checkbox, numeric, password, action, reset button,
  ref, date, time, string or ordered list (the opcodes with a question header and a storage offset).
**/
BOOLEAN IsIfrQuestionOpcode(UINT8 Op);

EFI_STRING_ID GetQuestionHelpId(const UINT8 *Opcode);
EFI_STRING_ID GetQuestionPromptId(const UINT8 *Opcode);
EFI_STRING_ID GetTitleStringId(const UINT8 *Opcode);
UINT64 GetQuestionMinimum(const UINT8 *Opcode);
UINT64 GetQuestionMaximum(const UINT8 *Opcode);
UINT64 GetQuestionStep(const UINT8 *Opcode);
UINT16 GetQuestionStorageWidth(const UINT8 *Opcode);
UINT16 GetQuestionVarOffset(const UINT8 *Opcode);
UINT16 GetControlValueWidth(const CONTROL_INFO *Control);

/**
  The option list of a ONE_OF, ORDERED_LIST or CHECKBOX question. Arrays the caller passes in
  are freed and new ones allocated (the caller frees them).

  @param Control      The question's control.
  @param HiiHandle    In: the handle of the question's strings; a CHECKBOX reports the driver's own.
  @param StringIds    Receives the option strings.
  @param Values       Optional; receives the option values.
  @param Count        Receives the number of options.
  @param HasCallback  Optional; set to 1 when the question calls its driver back.
  @param QuestionId   Optional; receives the question id when it calls back.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (a null argument), EFI_OUT_OF_RESOURCES
**/
[[nodiscard]] EFI_STATUS GetQuestionOptions(const CONTROL_INFO *Control, EFI_HII_HANDLE *HiiHandle,
                                            UINT16 **StringIds, UINT64 **Values, UINTN *Count,
                                            UINT8 *HasCallback, UINT16 *QuestionId);

/** The walk behind GetQuestionOptions; Capacity is the entries the arrays hold, and grows. **/
[[nodiscard]] EFI_STATUS CollectOneOfOptions(const CONTROL_INFO *Control, UINT16 **StringIds, UINT64 **Values,
                                             UINTN *Count, UINTN *Capacity);

/** Type and width of the first visible option of an ORDERED_LIST; outputs untouched when none. **/
VOID GetOrderedListOptionType(const CONTROL_INFO *Control, UINT8 *ValueType, UINT8 *ValueWidth);

/** The Value of the first EQ_ID_VAL of the last SUPPRESS_IF that encloses Opcode; 0xFFFF when none. **/
UINT16 GetSuppressIfValue(const UINT8 *Condition, const UINT8 *Opcode);

/**
  Gives a control a private copy of its condition bytes and its opcode with room for ExtraOptions
  more opcodes of up to 28 bytes and a closing END. A control without a condition gets a copy of
  its opcode alone. The control's earlier private copy (from an earlier call) is freed; the
  package bytes are never freed.

  @return The copied opcode, or null when out of memory or the control has no opcode.
**/
UINT8 *ExtendControlOpcode(UINTN ExtraOptions, CONTROL_INFO *Control);

/** Frees the private opcode copies ExtendControlOpcode made. **/
VOID ResetIfrAccessorState(VOID);

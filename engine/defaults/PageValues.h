// Pages, controls and their values: control lookup, the special controls whose condition selects
// an action, password helpers, date and time questions (in a variable, the real-time clock or the
// wake-up timer), refreshing a control from storage, and saving, discarding and resetting the
// values of a page.
#pragma once

#include "engine/SetupData.h"
#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

// Pages handled during one recursive save or discard.
extern UINT32 *gVisitedPages;
extern UINTN gVisitedPageCount;
extern UINTN gVisitedPageCapacity;
#define VISITED_PAGES_GROWTH 50

// Storage flags of DATE and TIME opcodes (the byte after the question header).
#define DATE_TIME_STORAGE_MASK 0x30
#define DATE_TIME_STORAGE_VARIABLE 0x00
#define DATE_TIME_STORAGE_RTC 0x10
#define DATE_TIME_STORAGE_WAKEUP 0x20

#define SPECIAL_CONTROL_NONE 0xFFFE

[[nodiscard]] EFI_STATUS GetControlInfo(UINT32 PageIndex, UINT32 ControlIndex, CONTROL_INFO **Control);
[[nodiscard]] EFI_STATUS GetPageControlCount(UINT32 PageIndex, UINT32 *Count);
[[nodiscard]] EFI_STATUS FindControlByQuestionId(UINT32 PageIndex, UINT16 QuestionId, UINT32 *ControlIndex);

/** The question id of a question opcode (at offset 6); 0 for other opcodes. **/
UINT16 GetOpcodeQuestionId(const UINT8 *Opcode);

/** The variable of the question that a SUPPRESS_IF / GRAY_OUT_IF (NOT) EQ_ID_VAL[_LIST] condition tests; 0 when none. **/
UINT32 GetConditionQuestionVariable(const CONTROL_INFO *Control);
/** The EQ_ID_VAL or EQ_ID_VAL_LIST of a condition whose store has a special-control record, or null. **/
const UINT8 *FindSpecialControl(const CONTROL_INFO *Control, UINT32 *VariableIndex,
                                const SPECIAL_CONTROL **SpecialControl);
/** The value the special condition tests; SPECIAL_CONTROL_NONE when the control is not special. **/
UINT16 GetSpecialControlValue(const CONTROL_INFO *Control, const SPECIAL_CONTROL **SpecialControl);

BOOLEAN IsEncodedPasswordControl(const CONTROL_INFO *Control);
/** An encoded copy of a Size-byte password (the caller frees it); an empty password gives an empty,
    unencoded copy. Null without pool. **/
CHAR16 *EncodePasswordCopy(CHAR16 *Password, UINTN Size);
BOOLEAN IsPasswordSet(const CONTROL_INFO *Control);

/**
  Reads a DATE or TIME question: the clock (no opcode, or storage flags 0x10), the wake-up timer
  (0x20) or the variable cache (Year, Month, Day or Hour, Minute, Second).

  @retval EFI_UNSUPPORTED  Storage flags 0x30, or no pool.
**/
[[nodiscard]] EFI_STATUS GetDateTimeValue(const CONTROL_INFO *Control, EFI_TIME *Time);

/**
  Writes a DATE or TIME question. A value kept in a variable is checked against the calendar
  first: a field out of range takes the current one (when that is in range) or the lowest.

  @retval EFI_INVALID_PARAMETER  A date that is no day of the calendar (31 February); nothing is
                                 written.
  @retval EFI_UNSUPPORTED        Storage flags 0x30.
**/
[[nodiscard]] EFI_STATUS SetDateTimeValue(const CONTROL_INFO *Control, const EFI_TIME *Time);

/** Re-reads a question's bytes from storage; a stored value that differs goes into the cache,
    an equal one calls the driver back with RETRIEVE when the control has the callback flag. **/
[[nodiscard]] EFI_STATUS RefreshControlValue(const CONTROL_INFO *Control);

VOID MarkPageVisited(UINT32 PageIndex);
BOOLEAN IsPageVisited(UINT32 PageIndex);
VOID ClearVisitedPages(VOID);

/** Writes the cached values of a page's questions (and of the pages it links to) to storage. **/
[[nodiscard]] EFI_STATUS SavePageValues(UINT32 PageIndex);
/** Discards a page's edits: the stored values go back into the cache. **/
[[nodiscard]] EFI_STATUS LoadPageValues(UINT32 PageIndex);

/** Loads the defaults of DefaultId into the questions of a reset button's page. **/
[[nodiscard]] EFI_STATUS ApplyResetButtonDefaults(const CONTROL_INFO *Control, UINT16 DefaultId);

VOID ResetPageValuesState(VOID);

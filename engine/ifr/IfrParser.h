// The IFR parser: one forward walk over a formset's FORMS package that appends a page per FORM
// or FORM_MAP, a control per question, statement and per-question condition, a variable record
// per variable store and the formset's page-id record to the build buffers of the current load.
// Question details stay in the package and are read again by the accessors and the evaluator.
#pragma once

#include "engine/forms/Records.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/ifr/IfrValue.h"

// Fixed GUIDs.
#define DRIVER_HEALTH_FORMSET_GUID \
  {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}}
#define USER_CREDENTIAL_FORMSET_GUID \
  {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}}
#define PLATFORM_SETUP_FORMSET_GUID \
  {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}}

// The limit messages.
#define IFR_CONTROL_LIMIT 0xFFFE
#define IFR_UNRECOVERABLE_TITLE u" Unrecoverable Error"
#define IFR_CONTROL_LIMIT_TEXT u"Reached VYK Maximum supported Controls"
#define IFR_VARIABLE_LIMIT_TEXT u"Reached VYK Maximum supported variables"

// The 40-byte header of a page under construction and the step its buffer grows by.
#define IFR_PAGE_HEADER_SIZE 40
#define IFR_PAGE_BUFFER_STEP 128

// Default ids of DEFAULT opcodes and the option default flags.
#define IFR_DEFAULT_ID_STANDARD 0x0000
#define IFR_DEFAULT_ID_MANUFACTURING 0x0001
#define IFR_OPTION_DEFAULT 0x10
#define IFR_OPTION_DEFAULT_MFG 0x20

#pragma pack(push, 1)
struct FORM_LINK_ENTRY {
  UINT16 FormId;
  UINT16 ParentPageIndex;
  UINT16 PageIndex;
};
static_assert(sizeof(FORM_LINK_ENTRY) == 6);

struct FORM_LINK_TABLE {
  UINT16 Count;
  FORM_LINK_ENTRY Entries[];
};
static_assert(sizeof(FORM_LINK_TABLE) == 2);
#pragma pack(pop)

// One node of the varstore map of the formset being parsed.
struct VARSTORE_MAP_NODE {
  VARSTORE_MAP_NODE *Next;
  UINT32 VarStoreId;
  UINT16 VariableIndex;
  UINT64 HiiHandle;
};

// The form link table of the formset being parsed (null between formsets).
extern FORM_LINK_TABLE *gFormLinkTable;
// Set between the removal of a formset and its return: appends look for free slots first.
extern BOOLEAN gIfrReuseMode;
// The parser's scope stack.
extern IFR_VALUE_STACK gIfrScopeStack;

/**
  Parses a formset's FORMS package into the build buffers.

  @retval EFI_SUCCESS            Parsed; the entry is marked Covered.
  @retval EFI_UNSUPPORTED        Not a FORMS package.
  @retval EFI_ABORTED            The formset's class GUID is not accepted (nothing added), or it
                                 is the driver-health formset (its pages are built).
  @retval EFI_INVALID_PARAMETER  A null entry, or a FORM_MAP shorter than 22 bytes.
  @retval EFI_VOLUME_CORRUPTED   An opcode of length 0, one past the package, or a scope left
                                 open: nothing is added.
  @retval EFI_OUT_OF_RESOURCES
**/
[[nodiscard]] EFI_STATUS ParseFormset(FORMSET_ENTRY *Entry);

/**
  Walks one form body (or one question scope) and appends its controls to the page under
  construction.

  @param PageBuffer    The page under construction (header and offsets); may be reallocated.
  @param PageCapacity  Its bytes allocated.
  @param PageUsed      Its bytes used.

  @return Bytes consumed; Length when the walk had to stop.
**/
UINTN ParseForm(UINT64 HiiHandle, const UINT8 *Opcodes, UINTN Length, UINT8 **PageBuffer, UINTN *PageCapacity,
                UINTN *PageUsed);

/**
  Walks a question's scope for its binding, flags, defaults and markers.

  @param ValueWidth          Receives the width of the default values.
  @param ManufacturingValue  Optional; receives a new buffer (8 bytes or the value width) with the
                             manufacturing default.
  @param StandardValue       Optional; the same for the standard default.
  @param DefaultList         Optional; receives a new buffer of one 10-byte entry per DEFAULT
                             opcode: its 16-bit DefaultId, then its value in 8 bytes.
  @param ControlFlags        Optional; receives the control flags the scope gives.
  @param Condition           The condition that encloses the question (for the ACTION marker).
  @param VariableIndex       Optional; receives the bound variable's index.

  @return The number of DEFAULT opcodes (at most 255 are kept).
**/
UINTN ReadQuestionDetails(UINT64 HiiHandle, const UINT8 *Opcode, UINT16 *ValueWidth, UINT8 **ManufacturingValue,
                          UINT8 **StandardValue, UINT8 **DefaultList, UINT32 *ControlFlags, const UINT8 *Condition,
                          UINT32 *VariableIndex);

[[nodiscard]] EFI_STATUS AddVarstore(const UINT8 *Opcode, UINT64 HiiHandle);
UINT32 GetQuestionVariableIndex(UINT32 VarStoreId, UINT64 HiiHandle, const UINT8 *Opcode);
BOOLEAN FindSetupVariable(const EFI_GUID *FormsetGuid, UINT32 *Index);
UINT16 FindOrAddPageId(const EFI_GUID *FormsetGuid, UINT16 Class, UINT16 SubClass);
[[nodiscard]] EFI_STATUS BuildFormLinkTable(const UINT8 *FormsetOpcode, UINT16 FirstPageIndex);
UINT16 FindFormLinkPage(UINT16 FormId);

/**
  Copies a typed IFR value. Width is preset by the caller for BUFFER and REF; it receives the
  width copied (0 when the type carries no value). Out holds at least Width bytes (8 for numbers).
**/
VOID ConvertDefaultValue(UINT8 Type, const UINT8 *Value, UINTN ValueBytes, UINT16 *Width, UINT8 *Out,
                         const UINT8 *Opcode);

[[nodiscard]] EFI_STATUS AppendControlRecord(const CONTROL_INFO *Record, UINTN Size, UINT32 *Offset);
[[nodiscard]] EFI_STATUS AppendPageIdRecord(const PAGE_ID_INFO *Record);
[[nodiscard]] EFI_STATUS AppendPageRecord(const PAGE_INFO *Page, UINTN Size);
[[nodiscard]] EFI_STATUS AddVariableRecord(const VARIABLE_INFO *Record, UINT32 *Index);
[[nodiscard]] EFI_STATUS AppendPageControlOffset(UINT8 **PageBuffer, UINTN *PageCapacity, UINTN *PageUsed,
                                                 UINT32 Offset);

/** Shows a limit message in the info box (20 s), else on the console. **/
EFI_STATUS ShowUnrecoverableError(const CHAR16 *Text);

[[nodiscard]] EFI_STATUS PushScope(UINT8 Opcode);
[[nodiscard]] EFI_STATUS PopScope(UINT8 *Opcode);

/** Frees the parser's buffers and clears its globals. **/
VOID ResetIfrParserState(VOID);

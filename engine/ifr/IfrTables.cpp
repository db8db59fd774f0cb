// Checked access to the session's merged tables.
#include "engine/ifr/IfrTables.h"

#include "engine/EngineState.h"
#include "engine/forms/RecordAccess.h"

// Each lookup hands a session table and its byte size to a record getter and turns a missing table
// or a getter's error into 0 or null, so callers test one result instead of a status. A control
// takes two steps: its page gives an offset, and that offset picks the record out of the control
// data. Nothing is cached here, so each call uses the table globals as they stand.
UINT32 SessionPageCount(VOID) {
  UINT32 Count = 0;
  if (gPageTable == nullptr || EFI_ERROR(GetOffsetTableCount(gPageTable, gPageTableSize, &Count))) {
    return 0;
  }
  return Count;
}

const PAGE_INFO *SessionPage(UINT32 Index) {
  const PAGE_INFO *Page = nullptr;
  if (gPageTable == nullptr ||
      EFI_ERROR(GetPageInfo(gPageTable, gPageTableSize, gPageTable, gPageTableSize, Index, &Page))) {
    return nullptr;
  }
  return Page;
}

const CONTROL_INFO *SessionPageControl(const PAGE_INFO *Page, UINT32 Index) {
  UINT32 Offset = 0;
  const CONTROL_INFO *Control = nullptr;
  // Offset is valid only once GetPageControlOffset succeeds; short-circuiting keeps a failure from
  // looking up the initial 0.
  if (Page == nullptr || gControlData == nullptr || EFI_ERROR(GetPageControlOffset(Page, Index, &Offset)) ||
      EFI_ERROR(GetControlInfo(gControlData, gControlDataSize, Offset, &Control))) {
    return nullptr;
  }
  return Control;
}

UINT32 SessionVariableCount(VOID) {
  UINT32 Count = 0;
  // A missing table and an unreadable count both give 0, so a loop up to the count makes no pass.
  if (gVariableTable == nullptr || EFI_ERROR(GetOffsetTableCount(gVariableTable, gVariableTableSize, &Count))) {
    return 0;
  }
  return Count;
}

const VARIABLE_INFO *SessionVariable(UINT32 Index) {
  const VARIABLE_INFO *Variable = nullptr;
  if (gVariableTable == nullptr || EFI_ERROR(GetVariableInfo(gVariableTable, gVariableTableSize, Index, &Variable))) {
    return nullptr;
  }
  return Variable;
}

const PAGE_ID_INFO *SessionPageId(UINT32 Index) {
  const PAGE_ID_INFO *PageId = nullptr;
  if (gPageIdTable == nullptr || EFI_ERROR(GetPageIdInfo(gPageIdTable, gPageIdTableSize, Index, &PageId))) {
    return nullptr;
  }
  return PageId;
}

// Checked access to the session's merged tables (pages, controls, variables, page ids) for the
// accessors and the evaluator.
#pragma once

#include "engine/forms/Records.h"

UINT32 SessionPageCount(VOID);
const PAGE_INFO *SessionPage(UINT32 Index);
const CONTROL_INFO *SessionPageControl(const PAGE_INFO *Page, UINT32 Index);
UINT32 SessionVariableCount(VOID);
const VARIABLE_INFO *SessionVariable(UINT32 Index);
const PAGE_ID_INFO *SessionPageId(UINT32 Index);

// The engine's session state: every engine global is defined in EngineState.cpp, and
// ResetEngineState frees and zeroes all of them, so that a board reset or a test starts clean.
#pragma once

#include "engine/forms/Records.h"
#include "engine/forms/TableBuilder.h"

// The compiled setup data as read from the driver's firmware file (owned), and the base that
// page offsets count from: the compiled data, or the merged page table after a session merge.
extern VOID *gSetupDataBuffer;
extern UINTN gSetupDataBufferSize;
extern VOID *gSetupData;
extern UINTN gSetupDataSize;

// The live tables of a session. IndexSetupData points them at the compiled tables inside the
// setup data, which they then borrow; the formset loader points them at merged tables of their
// own pool blocks, which the engine state owns. A table is borrowed exactly when it lies inside
// gSetupDataBuffer (an empty one may start at its end), and only owned tables are ever freed.
extern VOID *gPageTable;
extern UINTN gPageTableSize;
extern VOID *gControlData;
extern UINTN gControlDataSize;
extern VOID *gVariableTable;
extern UINTN gVariableTableSize;
extern VOID *gPageIdTable;
extern UINTN gPageIdTableSize;

// The tables while a load or re-parse builds them.
extern TABLE_BUILDER gPageBuilder;
extern TABLE_BUILDER gVariableBuilder;
extern TABLE_BUILDER gPageIdBuilder;
extern GROWABLE_BUFFER gControlDataBuilder;
extern GROWABLE_BUFFER gRootPageBuilder;

/** True when Table lies inside the setup data's buffer, its end included (a borrowed table,
    never freed). **/
BOOLEAN IsBorrowedFromSetupData(const VOID *Table);

/** Frees the live tables the engine state owns and clears all four with their sizes. **/
VOID ReleaseEngineTables(VOID);

/** Clears the live tables that borrow from the setup data (before its buffer goes). **/
VOID DropBorrowedEngineTables(VOID);

/** Frees every buffer of the engine state and zeroes every engine global. **/
VOID ResetEngineState(VOID);

// Every engine global, and the reset that frees and zeroes them.
#include "engine/EngineState.h"

#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/seams/BootSeam.h"
#include "engine/forms/PageChanges.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/session/CallbackContext.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/session/DriverHealth.h"
#include "engine/session/DynamicOptions.h"
#include "engine/session/SaveActions.h"
#include "engine/session/EngineEntry.h"
#include "engine/text/TextModeState.h"
#include "engine/ifr/IfrState.h"
#include "engine/seams/BootSeam.h"

#include "platform/Library/PoolLib.h"

VOID *gSetupDataBuffer = nullptr;
UINTN gSetupDataBufferSize = 0;
VOID *gSetupData = nullptr;
UINTN gSetupDataSize = 0;

VOID *gPageTable = nullptr;
UINTN gPageTableSize = 0;
VOID *gControlData = nullptr;
UINTN gControlDataSize = 0;
VOID *gVariableTable = nullptr;
UINTN gVariableTableSize = 0;
VOID *gPageIdTable = nullptr;
UINTN gPageIdTableSize = 0;

TABLE_BUILDER gPageBuilder = {{nullptr, 0, 0, GrowablePageOffsets}, {nullptr, 0, 0, GrowablePageRecords},
                              TableBuilderPages};
TABLE_BUILDER gVariableBuilder = {{nullptr, 0, 0, GrowableVariableOffsets},
                                  {nullptr, 0, 0, GrowableVariableRecords}, TableBuilderVariables};
TABLE_BUILDER gPageIdBuilder = {{nullptr, 0, 0, GrowablePageIdOffsets}, {nullptr, 0, 0, GrowablePageIdRecords},
                                TableBuilderPageIds};
GROWABLE_BUFFER gControlDataBuilder = {nullptr, 0, 0, GrowableControlData};
GROWABLE_BUFFER gRootPageBuilder = {nullptr, 0, 0, GrowableRootPage};

namespace {

struct LIVE_TABLE {
  VOID **Table;
  UINTN *Size;
};

const LIVE_TABLE kLiveTables[] = {
    {&gPageTable, &gPageTableSize},
    {&gControlData, &gControlDataSize},
    {&gVariableTable, &gVariableTableSize},
    {&gPageIdTable, &gPageIdTableSize},
};

}  // namespace

BOOLEAN IsBorrowedFromSetupData(const VOID *Table) {
  if (Table == nullptr || gSetupDataBuffer == nullptr) {
    return FALSE;
  }
  UINTN Start = reinterpret_cast<UINTN>(gSetupDataBuffer);
  UINTN At = reinterpret_cast<UINTN>(Table);
  // An empty table may start right at the end of the data: its end counts as inside.
  return (At >= Start && At - Start <= gSetupDataBufferSize) ? TRUE : FALSE;
}

VOID ReleaseEngineTables(VOID) {
  for (const LIVE_TABLE &Live : kLiveTables) {
    if (IsBorrowedFromSetupData(*Live.Table)) {
      *Live.Table = nullptr;
    } else {
      FreePoolAndClear(Live.Table);
    }
    *Live.Size = 0;
  }
}

VOID DropBorrowedEngineTables(VOID) {
  for (const LIVE_TABLE &Live : kLiveTables) {
    if (IsBorrowedFromSetupData(*Live.Table)) {
      *Live.Table = nullptr;
      *Live.Size = 0;
    }
  }
}

VOID ResetEngineState(VOID) {
  // The tables first: whether a table is borrowed is told by the setup data's buffer.
  ReleaseEngineTables();
  FreePoolAndClear(&gSetupDataBuffer);
  gSetupDataBufferSize = 0;
  gSetupData = nullptr;
  gSetupDataSize = 0;

  FreeTableBuilder(&gPageBuilder);
  InitTableBuilder(&gPageBuilder, TableBuilderPages);
  FreeTableBuilder(&gVariableBuilder);
  InitTableBuilder(&gVariableBuilder, TableBuilderVariables);
  FreeTableBuilder(&gPageIdBuilder);
  InitTableBuilder(&gPageIdBuilder, TableBuilderPageIds);
  FreeGrowableBuffer(&gControlDataBuilder);
  FreeGrowableBuffer(&gRootPageBuilder);

  // The string and setup-data globals keep their definitions beside the code that fills them;
  // their resets run here, so that this one call leaves the whole engine clean.
  ResetSetupDataState();
  ResetEngineEntryState();  // Its protocols go first.
  ResetFormsetState();  // Before the HII protocols go: it unregisters its notifications.
  ResetLanguageListState();  // Before the strings' globals are cleared.
  ResetHiiStringState();
  ResetVariableCacheState();
  ResetCallbackContextState();
  ResetDriverCallbackState();
  ResetDynamicOptionState();
  ResetDriverHealthState();
  ResetSaveActionsState();
  ResetPageChangeState();
  ResetTextModeState();
  ResetIfrState();
  ResetBootOptionsState();
  ResetBootSecurityState();
  ResetDefaultsCacheState();
  ResetPostPasswordState();
  ResetPostManagerState();
}

// Every engine global, and the reset that frees and zeroes them.
#include "engine/EngineState.h"

#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/ifr/IfrState.h"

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

VOID ResetEngineState(VOID) {
  if (gPageTable != gSetupDataBuffer) {
    FreePoolAndClear(&gPageTable);
  }
  gPageTable = nullptr;
  gPageTableSize = 0;
  FreePoolAndClear(&gSetupDataBuffer);
  gSetupDataBufferSize = 0;
  gSetupData = nullptr;
  gSetupDataSize = 0;
  FreePoolAndClear(&gControlData);
  gControlDataSize = 0;
  FreePoolAndClear(&gVariableTable);
  gVariableTableSize = 0;
  FreePoolAndClear(&gPageIdTable);
  gPageIdTableSize = 0;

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
  ResetHiiStringState();
  ResetIfrState();
}

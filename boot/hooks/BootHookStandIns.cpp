// Stand-ins for the board's hook handlers whose own code is not built yet. Each does only what
// the engine may rely on today, which is nothing. Each is replaced in place when its feature is
// built.
#include "engine/seams/BootSeam.h"

VOID EFIAPI ResetOnPendingRequest(VOID) {}
VOID EFIAPI SignalPostScreenGroup(VOID) {}

VOID EFIAPI NotifySetupEntryProvider(VOID) {}

VOID EFIAPI CallPostKeyCheckProvider(VOID *Event, VOID *Context) {}

VOID EFIAPI ClearLegacyRegion(VOID) {}
VOID EFIAPI HandleLegacyBootReturn(VOID) {}
VOID EFIAPI CopyLegacyRegionTables(VOID) {}
VOID EFIAPI NotifyBootStartProvider(VOID) {}
VOID EFIAPI BootWindowsLoaderFallback(VOID) {}
VOID EFIAPI NotifyBootReturnProvider(VOID) {}

VOID EFIAPI IncrementSetUpdateCount(VOID) {}

VOID EFIAPI ShowTextBootMenu(VOID) {}
VOID EFIAPI ShowBootMenuPopup(VOID) {}
VOID EFIAPI BootMenuSelection(VOID) {}

VOID EFIAPI ClearCmosResetFlag(VOID) {}
VOID EFIAPI SendAtaFeaturesBeforeReset(VOID) {}

VOID EFIAPI CheckCpuFamilyItems(VOID) {}
VOID EFIAPI CheckCpuPackageItems(VOID) {}
VOID EFIAPI ApplyCsmPolicy(VOID) {}


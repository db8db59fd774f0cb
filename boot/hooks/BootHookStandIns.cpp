// Stand-ins for the board's hook handlers whose own code is not built yet. Each does only what
// the engine may rely on today: nothing, and for the password checks the result "no prompt was
// passed". Each is replaced in place when its feature is built.
#include "engine/seams/BootSeam.h"

VOID EFIAPI ShowPostLogo(VOID) {}
VOID EFIAPI ClearWidePostMessageArea(VOID) {}
VOID EFIAPI ResetOnPendingRequest(VOID) {}
VOID EFIAPI ShowPostLogo4K(VOID) {}
VOID EFIAPI SignalPostScreenGroup(VOID) {}
VOID EFIAPI DrawHighResolutionPostPicture(VOID) {}

UINT64 EFIAPI PromptHddPasswords(VOID) { return 0; }

VOID EFIAPI DecorateBootOptionNames(VOID) {}
VOID EFIAPI NotifySetupEntryProvider(VOID) {}

VOID EFIAPI ApplyEngineInitDefaults(VOID) {}

VOID EFIAPI CallPostKeyCheckProvider(VOID *Event, VOID *Context) {}

VOID EFIAPI SelectBootDisplayMode(VOID) {}
VOID EFIAPI ClearLegacyRegion(VOID) {}
VOID EFIAPI HandleLegacyBootReturn(VOID) {}
VOID EFIAPI CopyLegacyRegionTables(VOID) {}
VOID EFIAPI NotifyBootStartProvider(VOID) {}
VOID EFIAPI BootWindowsLoaderFallback(VOID) {}
VOID EFIAPI NotifyBootReturnProvider(VOID) {}

VOID EFIAPI IncrementSetUpdateCount(VOID) {}
VOID EFIAPI CheckSecureBootKeyDefaults(VOID) {}
VOID EFIAPI UpdateTpmPageState(VOID) {}

VOID EFIAPI ShowTextBootMenu(VOID) {}
VOID EFIAPI ShowBootMenuPopup(VOID) {}
VOID EFIAPI BootMenuSelection(VOID) {}
VOID EFIAPI MarkBbsPopupCalled(VOID) {}

VOID EFIAPI ClearCmosResetFlag(VOID) {}
VOID EFIAPI SendAtaFeaturesBeforeReset(VOID) {}

VOID EFIAPI CheckCpuFamilyItems(VOID) {}
VOID EFIAPI CheckCpuPackageItems(VOID) {}
VOID EFIAPI ApplyCsmPolicy(VOID) {}


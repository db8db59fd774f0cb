// Stand-ins for the post and hard-disk services that the engine calls, for the legacy device
// order and the device names that the boot options call, and for the parts of the engine's save
// path that the option save calls, until their own code lands: the post screen and the drives do
// nothing, and no no-submit check or pending reset is known. Each is replaced in place.
#include "boot/options/BootOptions.h"

UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;

// FIXME: the setup session is not built yet: entering setup runs its entry hook (the setup
// password) and returns.
EFI_STATUS RunSetupSession(VOID) {
  RunHook(HOOK_ENTER_SETUP, &CheckSetupPassword);
  return EFI_SUCCESS;
}
EFI_STATUS PrepareSetupData(VOID) { return EFI_SUCCESS; }
VOID TearDownSetupEngine(EFI_STATUS Status) {}

VOID RunHddSecurityCommandOnce(VOID) {}

// FIXME: the forms' no-submit conditions are not evaluated yet: no save is refused.
BOOLEAN IsBootSaveRefused(VOID) { return FALSE; }

// FIXME: the setup session's reset request is not kept yet.
BOOLEAN IsResetRequired(VOID) { return FALSE; }

// FIXME: the cached legacy order still holds its disabled markers, which the stored form writes
// as flagged device indexes: until that conversion exists the stored LegacyDevOrder is left as it
// is, rather than written with markers in it.
EFI_STATUS SaveLegacyDevOrderEntry(const VARIABLE_CACHE_ENTRY *Entry) { return EFI_SUCCESS; }

// Stand-ins for engine services that are not built yet. Each does only what its callers may rely
// on today; the service's own code replaces it.
#include "engine/Services.h"

VOID EFIAPI InstallEngineStateProtocol(VOID) {}

VOID EFIAPI InstallSetupVariableAccessProtocol(VOID) {}

EFI_STATUS LoadSetupDefaults(VOID *DefaultsCache, VOID *Confirmation) {
  // FIXME: the variable cache and its defaults are not built yet; nothing is loaded.
  return EFI_UNSUPPORTED;
}

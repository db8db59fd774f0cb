// Engine services that hook points and neighbouring subsystems call, and that the engine builds
// with its variable and protocol code.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Handler of HOOK_ENGINE_INIT: locates the post password-policy record and installs the
// engine-state protocol.
VOID EFIAPI InstallEngineStateProtocol(VOID);

// Handler of HOOK_AFTER_SETUP_INIT: installs the setup-variable access protocol.
VOID EFIAPI InstallSetupVariableAccessProtocol(VOID);

/**
  Loads the defaults of a defaults cache into the variable cache, after the confirmation box when
  one is given: every control of every page takes its default (a callback question's driver is
  asked first), the orders take the whole default order, and the language, the user defaults,
  the drive security state, the engine's own counts and the passwords keep their values. Then
  DEFAULTS_LOADED_GUID is signalled, a reset is asked for and HOOK_AFTER_LOAD_DEFAULTS runs.

  @param DefaultsCache  The defaults cache (gStdDefaultsCache or gMfgDefaultsCache).
  @param Confirmation   The confirmation box's MESSAGE_BOX_TEXT record, or null for none.

  @retval EFI_SUCCESS    Loaded.
  @retval EFI_NOT_READY  No defaults cache or no current cache; nothing changed.
  @retval EFI_ABORTED    The confirmation was not answered Yes; nothing changed.
**/
[[nodiscard]] EFI_STATUS LoadSetupDefaults(VOID *DefaultsCache, VOID *Confirmation);

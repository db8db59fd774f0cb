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
  Loads the setup defaults of a defaults cache into the variable cache, after the confirmation
  box when one is given.

  @param DefaultsCache  The defaults cache to load from.
  @param Confirmation   The confirmation box's text record, or null for none.
**/
[[nodiscard]] EFI_STATUS LoadSetupDefaults(VOID *DefaultsCache, VOID *Confirmation);

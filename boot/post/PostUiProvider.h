// The bridge to the platform's optional post UI provider.
#pragma once

#include "platform/Protocol/PostUiProvider.h"

// The provider found by the last successful LocatePostUiProvider, or null.
extern POST_UI_PROVIDER_PROTOCOL *gPostUiProvider;

/**
  Finds the provider (once) and hands it the shared post values and the image handle.

  @retval EFI_SUCCESS  The provider is ready: forward the call to it.
  @retval other        No provider (the caller uses the engine's own back end).
**/
[[nodiscard]] EFI_STATUS LocatePostUiProvider(VOID);

VOID ResetPostUiProviderState(VOID);

// The board's random number generator: EFI_RNG_PROTOCOL over the host's getrandom().
#pragma once

#include "platform/Uefi/Uefi.h"

namespace host {

// Installs the generator on a new handle (removed again with the core).
EFI_STATUS InstallRng(EFI_HANDLE *handle);

}  // namespace host

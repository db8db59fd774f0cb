// The board's random number generator.
#include "host/rng/HostRng.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/Library/UefiLib.h"
#include "platform/Protocol/Rng.h"

namespace host {

namespace {

// Offers one algorithm, raw, and fills requests straight from the kernel's generator through a
// single static protocol instance.
EFI_STATUS EFIAPI RngGetInfo(EFI_RNG_PROTOCOL *This, UINTN *ListSize, EFI_RNG_ALGORITHM *List) {
  if (This == nullptr || ListSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null list also gets the needed size, so a caller can ask with size 0, allocate and call
  // again.
  if (*ListSize < sizeof(EFI_RNG_ALGORITHM) || List == nullptr) {
    *ListSize = sizeof(EFI_RNG_ALGORITHM);
    return EFI_BUFFER_TOO_SMALL;
  }
  *ListSize = sizeof(EFI_RNG_ALGORITHM);
  *List = gEfiRngAlgorithmRaw;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RngGetRng(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *Algorithm, UINTN Length, UINT8 *Value) {
  if (This == nullptr || Value == nullptr || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A null algorithm means the default, which is the raw one.
  if (Algorithm != nullptr && !(*Algorithm == gEfiRngAlgorithmRaw)) {
    return EFI_UNSUPPORTED;
  }
  UINTN Done = 0;
  // getrandom() may deliver less than asked: if 600 of 1000 bytes arrive, the next pass asks for
  // 400 at offset 600. A signal only causes a retry.
  while (Done < Length) {
    ssize_t Got = getrandom(Value + Done, Length - Done, 0);
    if (Got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return EFI_DEVICE_ERROR;
    }
    Done += static_cast<UINTN>(Got);
  }
  return EFI_SUCCESS;
}

EFI_RNG_PROTOCOL sRng = {RngGetInfo, RngGetRng};

}  // namespace

EFI_STATUS InstallRng(EFI_HANDLE *handle) {
  if (handle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *handle = nullptr;
  // The static instance outlives the handle it is installed on.
  return gBS->InstallProtocolInterface(handle, &gEfiRngProtocolGuid, EFI_NATIVE_INTERFACE, &sRng);
}

}  // namespace host

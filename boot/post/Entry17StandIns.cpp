// FIXME: stand-in until the post manager's logo-status service lands: the function marks the boot
// logo as gone, as the service does.
#include "engine/seams/BootSeam.h"

EFI_STATUS EFIAPI MarkLogoNotDisplayed(VOID) {
  InvalidateBootLogoTable();
  return EFI_SUCCESS;
}

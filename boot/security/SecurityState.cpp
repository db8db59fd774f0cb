// The reset of the security state: hard-disk passwords and secure boot.
#include "boot/security/HddPassword.h"
#include "boot/security/SecureBootState.h"
#include "engine/seams/BootSeam.h"

VOID ResetBootSecurityState(VOID) {
  ResetHddPasswordState();
  ResetSecureBootState();
}

// Stand-ins for the post and hard-disk services that the engine calls, and for the legacy device
// order and the device names that the boot options call, until their own code lands: the post
// screen and the drives do nothing. Each is replaced in place.
#include "boot/options/BootOptions.h"

UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;

// FIXME: the option launch by number is not built yet: no option starts.
EFI_STATUS BootOptionByNumber(UINT16 OptionNumber, const UINT16 *RemainingOrder, UINTN RemainingCount) {
  return EFI_NOT_FOUND;
}

// FIXME: the setup session is not built yet: entering setup runs its entry hook (the setup
// password) and returns.
EFI_STATUS RunSetupSession(VOID) {
  RunHook(HOOK_ENTER_SETUP, &CheckSetupPassword);
  return EFI_SUCCESS;
}
EFI_STATUS PrepareSetupData(VOID) { return EFI_SUCCESS; }
VOID TearDownSetupEngine(EFI_STATUS Status) {}

EFI_STATUS RegisterConsoleNotifications(VOID) { return EFI_SUCCESS; }

EFI_STATUS CheckHddPasswordControl(const UINT8 *Opcode, const CHAR16 *Text, UINT8 Check) {
  // FIXME: the drive security state is not read yet; no question counts as a hard-disk password.
  return EFI_NOT_FOUND;
}
EFI_STATUS GetAdjacentLegacyDevice(VOID *Control, BOOLEAN TowardsFront, UINT16 *Value) {
  // FIXME: the legacy device groups are not built yet; no entry moves.
  return EFI_NOT_FOUND;
}
VOID RunHddSecurityCommandOnce(VOID) {}

// Stand-ins for the post, boot-option and hard-disk services that the engine calls, until the
// boot subsystem's own code lands: no option is loaded, the post screen and the drives do
// nothing, and the legacy device order is never converted. Each is replaced in place.
#include "engine/seams/BootSeam.h"

UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;

BOOT_OPTION *gBootOptions = nullptr;
UINTN gBootOptionCount = 0;
BOOT_OPTION *gDriverOptions = nullptr;
UINTN gDriverOptionCount = 0;
BOOT_OPTION *gCurrentBootOption = nullptr;
UINT16 gFreeBootNumber = 0xFFFF;
UINT16 gFreeDriverNumber = 0xFFFF;

EFI_STATUS RegisterConsoleNotifications(VOID) { return EFI_SUCCESS; }
VOID InitPostScreen(VOID) {}
VOID StartPostInputPhase(VOID) {}
VOID SwitchToTextPostScreen(VOID) {}
VOID InvalidateBootLogoTable(VOID) {}

EFI_STATUS LoadBootOptions(VOID) { return EFI_SUCCESS; }

namespace {

BOOT_OPTION *FindOption(BOOT_OPTION *Options, UINTN Count, UINT16 OptionNumber) {
  for (UINTN Index = 0; Options != nullptr && Index < Count; Index++) {
    if (Options[Index].Number == OptionNumber) {
      return &Options[Index];
    }
  }
  return nullptr;
}

}  // namespace

BOOT_OPTION *FindBootOption(UINT16 OptionNumber) { return FindOption(gBootOptions, gBootOptionCount, OptionNumber); }
BOOT_OPTION *FindDriverOption(UINT16 OptionNumber) {
  return FindOption(gDriverOptions, gDriverOptionCount, OptionNumber);
}

const CHAR16 *GetBootOptionName(const BOOT_OPTION *Option) { return Option != nullptr ? Option->Name : nullptr; }

EFI_STATUS UpdateLegacyDevOrderEntry(const VOID *Value, UINTN *Offset, UINTN *Width, VOID **NewBuffer) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS LocateLegacyBios(VOID) { return EFI_NOT_FOUND; }

VOID RunHddSecurityCommandOnce(VOID) {}

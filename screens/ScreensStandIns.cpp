// Stand-ins for the screens' services that the engine calls, until the graphical session is
// built. Without the session there is no graphical setup: RunGuiSession answers as it does on a
// board without graphics output, and the hot keys and the date-and-time take-over do nothing.
#include "engine/seams/ScreensSeam.h"

UINT32 gCurrentGuiPageIndex = 0;
UINT16 gFormsetHostPageIndex = 0;

EFI_STATUS RunGuiSession(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) { return EFI_NOT_FOUND; }

EFI_STATUS EFIAPI OnHotKeyFavorites(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyToggleMode(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyBootMenu(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeySearch(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyScreenshot(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyFanControl(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeySaveAndExit(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyPreviousValues(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyOptimizedDefaults(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OnHotKeyGeneralHelp(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OnHotKeyEscape(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }

VOID EFIAPI InstallGuiDateTimeHandlers(VOID) {}

PENDING_PAGE_SHOW gPendingPageShow = {0, nullptr, nullptr};

// Without the session there is no advanced-mode tree: no page has a node, nothing to rebind.
LAYOUT_NODE *FindAdvancedPageNode(UINT16 PageIndex) { return nullptr; }
VOID RebindAdvancedPageNodes(const VOID *PageTable) {}
LAYOUT_NODE **gRemovedPageNodes = nullptr;
UINT64 gRemovedPageNodeCount = 0;

// The layout scale, until the graphical session that sets it from the screen size is built.
float gLayoutScaleX = 1.0f;
float gLayoutScaleY = 1.0f;

// The screens' special actions, until the screens that run them are built: none.
const SPECIAL_ACTION_ROW gSpecialActionHandlers[] = {{0xFF, nullptr}};

// Without the session there is no confirmation popup and no advanced-mode form to leave.
VOID ConfirmResetWithoutSaving(VOID) {}
VOID ConfirmSaveAndExit(VOID) {}
VOID ConfirmExitWithoutSaving(VOID) {}
EFI_STATUS ExitCurrentForm(VOID) { return EFI_UNSUPPORTED; }

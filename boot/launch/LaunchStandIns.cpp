// Stand-ins for what a launch calls of the boot menu and the post screen, until their own code
// lands: the boot menu selects nothing.
#include "boot/launch/BootLaunch.h"

// FIXME: the boot menu's selection is the boot menus' own.
VOID BootFromMenuSelection(VOID) {}

#include "boot/launch/BootFlow.h"

// FIXME: the platform badge is the post screen's.
EFI_STATUS DrawPlatformBadge(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }

// Stand-ins for what a launch calls of the device health and the boot menu, until their own code lands: no box is shown, no device repair is known, and the boot menu
// selects nothing.
#include "boot/launch/BootLaunch.h"

EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) { return EFI_UNSUPPORTED; }
// FIXME: the boot menu's selection is the boot menus' own.
VOID BootFromMenuSelection(VOID) {}

#include "boot/launch/BootFlow.h"

// FIXME: the platform badge is the post screen's.
EFI_STATUS DrawPlatformBadge(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }

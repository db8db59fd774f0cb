// Stand-ins for what a launch calls of the secure-boot messages, the device health and the boot
// menu, until their own code lands: no box is shown, no device repair is known, and the boot menu
// selects nothing.
#include "boot/launch/BootLaunch.h"

// FIXME: the secure-boot boxes belong to the post messages.
VOID ShowBootAccessDenied(EFI_STATUS Status) {}
VOID ShowSecureBootViolation(EFI_STATUS Status) {}
EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) { return EFI_UNSUPPORTED; }
// FIXME: the boot menu's selection is the boot menus' own.
VOID BootFromMenuSelection(VOID) {}

#include "boot/launch/BootFlow.h"

// FIXME: the platform badge, the boot menu and the fast boot of flow 7 are the post screen's.
EFI_STATUS DrawPlatformBadge(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }
EFI_STATUS OpenBootMenuFlow(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }
EFI_STATUS RequestFastBootFlow(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }

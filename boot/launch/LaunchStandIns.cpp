// Stand-ins for what a launch calls of the post screen, the drives' security and the secure-boot
// messages, until their own code lands: the drives are not frozen, no box is shown, there is no
// logo table to remove, no device repair is known, and the boot menu selects nothing.
#include "boot/launch/BootLaunch.h"

// FIXME: the ATA security freeze-lock is sent by the hard-disk security code.
VOID FreezeLockDrives(VOID) {}
// FIXME: the secure-boot boxes belong to the post messages.
VOID ShowBootAccessDenied(EFI_STATUS Status) {}
VOID ShowSecureBootViolation(EFI_STATUS Status) {}
VOID RemoveBootLogoTable(VOID) {}
EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) { return EFI_UNSUPPORTED; }
// FIXME: the boot menu's selection is the boot menus' own.
VOID BootFromMenuSelection(VOID) {}

#include "boot/launch/BootFlow.h"

// FIXME: the platform badge, the boot menu and the fast boot of flow 7 are the post screen's.
EFI_STATUS DrawPlatformBadge(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }
EFI_STATUS OpenBootMenuFlow(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }
EFI_STATUS RequestFastBootFlow(const BOOT_FLOW_ENTRY *Row) { return EFI_SUCCESS; }

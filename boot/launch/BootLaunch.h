// Starting boot options: the one launch of an operating-system loader, a UEFI application or a
// legacy boot device, with the removable-media fallback, and the entry points that pick what to
// start (by option number, by boot-menu entry, by firmware file, by file path on any volume).
#pragma once

#include "boot/options/BootOptions.h"
#include "boot/post/PostManager.h"
#include "engine/session/EngineEntry.h"  // SignalProtocolNotify  // POST_STATUS_BOOTING, the post status while a launch runs
#include "platform/Protocol/BootPlatformServices.h"

#define BEFORE_START_IMAGE_GUID \
  {0x3677770F, 0xEFB2, 0x43B2, {0xB8, 0xAE, 0xB3, 0x02, 0xE9, 0x60, 0x48, 0x82}}
#define AFTER_BOOT_ATTEMPT_GUID \
  {0x8C12A959, 0x70BC, 0x4362, {0xB4, 0x37, 0xB8, 0x05, 0x14, 0xA1, 0x91, 0x6E}}
#define BOOT_MENU_LAUNCH_GUID \
  {0xC8AC3A9A, 0x3AEA, 0x4526, {0xA2, 0xA3, 0xB5, 0x7E, 0x7F, 0x68, 0xC3, 0x7E}}
#define BBS_POPUP_CALLED_VARIABLE_GUID \
  {0xB540A530, 0x6978, 0x4DA7, {0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62}}
extern EFI_GUID gBeforeStartImageGuid;
extern EFI_GUID gAfterBootAttemptGuid;
extern EFI_GUID gBootMenuLaunchGuid;
extern EFI_GUID gBbsPopupCalledVariableGuid;

// The boot flow in which this layer loads no option itself: an outside launcher does.
#define BOOT_FLOW_STATE_OUTSIDE_LAUNCH 7
#define BBS_POPUP_CALLED_VALUE 0x55AA55AAU

// Status codes of a launch.
#define BOOT_STATUS_READY_TO_BOOT 0x03051001U
#define BOOT_STATUS_LOAD_FAILED 0x03051002U
#define BOOT_STATUS_START_FAILED 0x03051003U

/**
  Starts a file-path list: signals ready-to-boot, reports the progress code, runs the boot hooks
  around the start and, for a UEFI path, loads it (a short-form hard-drive path is expanded
  first), falls back to \EFI\BOOT\BOOTX64.EFI on the volume the path names, and starts the image
  with the optional data as its load options. A BBS path boots through the legacy BIOS.

  @param Report  Report the error codes of a failed load or start.

  @return The LoadImage, StartImage or LegacyBoot status; EFI_NOT_FOUND when no fallback volume.
**/
[[nodiscard]] EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL *FilePathList, VOID *OptionalData,
                                          UINTN OptionalDataSize, BOOLEAN Report);
/**
  Boots an option by number with BootCurrent set. Before a legacy option boots, the BBS
  priorities follow the legacy options of BootOrder (BootOrderCount entries; the option alone
  when BootOrder is null).

  @retval EFI_NOT_FOUND  No option has the number.
  @retval other          The launch's status.
**/
[[nodiscard]] EFI_STATUS BootOptionByNumber(UINT16 OptionNumber, const UINT16 *BootOrder, UINTN BootOrderCount);
/** Boots a boot-menu entry (a legacy option covers its device count). **/
[[nodiscard]] EFI_STATUS BootFromMenuIndex(UINTN EntryNumber, BOOLEAN Unused);
/** Launches a firmware file on each firmware volume in turn until one starts. **/
[[nodiscard]] EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *FileGuid);
/** Launches a file path on each file system in turn until one starts. **/
[[nodiscard]] EFI_STATUS LaunchFileOnAnyFileSystem(const CHAR16 *FilePath);
/**
  The file path on the next file system from *Index on; *Index becomes that file system's position
  plus one, or -1 when none is left (the result is then null). A new path the caller frees.
**/
EFI_DEVICE_PATH_PROTOCOL *NextFileSystemFilePath(INTN *Index, const CHAR16 *FilePath);
/** The full path of a short-form hard-drive path (its partition's path and the rest), or null. **/
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveDevicePath(const EFI_DEVICE_PATH_PROTOCOL *ShortPath);
/** The file system of a USB class or WWID path whose drive holds the removable-media loader. **/
EFI_HANDLE FindUsbBootFileSystem(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
/**
  Signals an event group once: an event of the group (no notification of its own) is created,
  signalled and closed.

  @return The status of creating the event; nothing is signalled on a failure.
**/
EFI_STATUS SignalEventGroup(EFI_GUID *Group);
/** Boots the option a hot key chose; EFI_NOT_FOUND when none did. **/
[[nodiscard]] EFI_STATUS BootHotKeyOption(VOID);
/** Closes the shell notifications of a launch. **/
VOID ResetBootLaunchState(VOID);

// What a launch calls of the post screen and the drives (their own headers), of the post's
// secure-boot messages, of the driver health and of the boot menus (the selection stands in
// boot/launch/LaunchStandIns.cpp until the boot menus land).
#include "boot/post/PostScreen.h"
#include "boot/security/HddPassword.h"
VOID ShowBootAccessDenied(EFI_STATUS Status);
VOID ShowSecureBootViolation(EFI_STATUS Status);
EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
VOID BootFromMenuSelection(VOID);

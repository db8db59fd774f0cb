// The post hot keys and the boot-flow callbacks of the boot menu and fast boot.
#pragma once

#include "platform/Protocol/KeyCode.h"
#include "platform/Uefi/UefiBaseType.h"

// A registered hot-key checker: TRUE with a callback when it claims the key.
typedef EFI_STATUS(EFIAPI *POST_HOT_KEY_CALLBACK)(VOID);
typedef BOOLEAN (*POST_HOT_KEY_CHECKER)(CHAR16 UnicodeChar, UINT16 ScanCode, UINT32 ShiftState,
                                        POST_HOT_KEY_CALLBACK *Callback);

// The callback of the last key a registered checker claimed (the boot flow 0x1005 runs it).
extern POST_HOT_KEY_CALLBACK gRegisteredHotKeyCallback;

/** True when a registered checker claimed the key. **/
BOOLEAN MatchRegisteredHotKey(const KEY_CODE_DATA *Data);
/** Boot flow 6: a setup session showing only the boot menu, unless the passwords keep it closed. **/
EFI_STATUS EFIAPI OpenBootMenuFlow(VOID);
/** Boot flow 7. **/
EFI_STATUS EFIAPI RequestFastBootFlow(VOID);
/** The "Secure Boot Violation" box after a refused image (EFI_SECURITY_VIOLATION only). **/
VOID ShowSecureBootViolation(EFI_STATUS LaunchStatus);
/** The same box for EFI_SECURITY_VIOLATION or EFI_ACCESS_DENIED, with the post status held at 5. **/
VOID ShowBootAccessDenied(EFI_STATUS LaunchStatus);

VOID ResetPostHotKeysState(VOID);

// Boot flows: the requests for a non-standard post (setup, a setup page, the boot menu, the hot-key
// option, the fast boot of flow 7) in BootFlow, TPMBootFlow or OsIndications, and the table that
// says what the post handshake does for each.
#pragma once

#include "boot/launch/BootLaunch.h"

#define TPM_BOOT_FLOW_VARIABLE_GUID \
  {0xB6460A49, 0x0AC1, 0x484F, {0xAE, 0x58, 0xF1, 0x6E, 0xB2, 0x39, 0xDB, 0x3D}}
#define SHELL_FALLBACK_GUID \
  {0x06449BC5, 0x4494, 0x4F8C, {0x87, 0x73, 0x1D, 0x24, 0x64, 0xC0, 0xE7, 0xEC}}
#define BUILTIN_SHELL_FILE_GUID \
  {0xC57AD6B7, 0x0515, 0x40A8, {0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37}}
extern EFI_GUID gTpmBootFlowVariableGuid;
extern EFI_GUID gShellFallbackGuid;
extern EFI_GUID gBuiltinShellFileGuid;

// OsIndications bit 0: boot to the firmware user interface.
#define OS_INDICATIONS_BOOT_TO_FW_UI 0x0000000000000001ULL
// The flow that opens setup's main page.
#define BOOT_FLOW_ENTER_SETUP 4
#define BOOT_FLOW_TABLE_END 0xFFFFFFFFU

struct BOOT_FLOW_ENTRY;
typedef EFI_STATUS (*BOOT_FLOW_CALLBACK)(const BOOT_FLOW_ENTRY *Row);

// One row of the boot-flow table.
struct BOOT_FLOW_ENTRY {
  UINT32 Flow;             // BOOT_FLOW_TABLE_END ends the table.
  UINT16 PageIdA;          // With PageIdB and FormId: the setup page to open; 0 none.
  UINT16 PageIdB;
  UINT16 FormId;
  UINT16 MessageId;        // HII string of a text message box; 0 none.
  UINT16 MessageTimeout;   // Seconds until the box closes; 0 it stays.
  UINT8 OpenPage;          // DispatchBootFlow selects the start page.
  UINT8 UseCallbackResult; // DispatchBootFlow answers the callback's status (else EFI_UNSUPPORTED).
  UINT8 FallbackNotStarted;  // RunBootFlowFallback answers EFI_NOT_STARTED (else EFI_UNSUPPORTED).
  UINT8 FallbackLaunch;    // RunBootFlowFallback tries the removable-media loader and the shell.
  UINT8 CancelSetup;       // DispatchBootFlow clears the setup request and answers EFI_NOT_STARTED.
  BOOT_FLOW_CALLBACK Callback;
};

extern BOOT_FLOW_ENTRY gBootFlowTable[];
// The text message box of the row dispatched last, alive until its timer closes it; or null.
extern VOID *gBootFlowMessageBox;
// The index of the page chosen as start page.
extern UINT32 gBootFlowStartPage;

/** Runs the row of the requested flow before the key wait; EFI_SUCCESS when no row matches. **/
[[nodiscard]] EFI_STATUS DispatchBootFlow(VOID);
/** Runs the row's fallback after no option booted; EFI_SUCCESS when no row matches. **/
[[nodiscard]] EFI_STATUS RunBootFlowFallback(VOID);
/** Makes the first page with the row's page ids and form id the start page and requests setup. **/
VOID SelectBootFlowStartPage(const BOOT_FLOW_ENTRY *Row);
/**
  Announces OsIndications support and turns a boot-to-firmware-UI request into BootFlow 4 (the
  request bit is cleared). A missing OsIndications is created as 0.
**/
[[nodiscard]] EFI_STATUS ApplyOsIndications(VOID);
/** Timer notification: destroys and forgets the row's message box and closes the timer. **/
VOID EFIAPI CloseBootFlowMessage(EFI_EVENT Event, VOID *Context);
/**
  At driver start (HOOK_ENGINE_INIT, whose engine name is ApplyEngineInitDefaults): the post
  message area of 80 x 24 with its cursor at the top, then ApplyOsIndications.
**/
EFI_STATUS OnEngineInit(VOID);
/** Closes the message box and forgets the start page. **/
VOID ResetBootFlowState(VOID);

// The row callbacks of the post's own flows: the badge (a stand-in in LaunchStandIns.cpp), and
// the boot menu and fast boot, which hand over to the post hot keys' flows.
EFI_STATUS DrawPlatformBadge(const BOOT_FLOW_ENTRY *Row);
EFI_STATUS OpenBootMenuFlow(const BOOT_FLOW_ENTRY *Row);
EFI_STATUS RequestFastBootFlow(const BOOT_FLOW_ENTRY *Row);

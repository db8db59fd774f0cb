// The post manager: the published post-time service, its handshake with the platform's boot
// manager, and the post-time state the boot, password and hot-key code share.
#pragma once

#include "platform/Protocol/PostManager.h"
#include "platform/Uefi/UefiBaseType.h"

// Post status values (gPostStatus).
enum : UINT32 {
  POST_STATUS_STARTED = 0,
  POST_STATUS_TEXT_SCREEN = 1,
  POST_STATUS_GRAPHICS_SCREEN = 2,
  POST_STATUS_WAITING_FOR_KEYS = 3,
  POST_STATUS_IN_SETUP = 4,
  POST_STATUS_GUI_SETUP = 5,
  POST_STATUS_BOOT_MENU = 6,
  POST_STATUS_BOOTING = 7,
};

// Boot-flow requests (gBootFlowState).
enum : UINT32 {
  BOOT_FLOW_NONE = 0,
  BOOT_FLOW_SETUP = 4,
  BOOT_FLOW_BOOT_MENU = 6,
  BOOT_FLOW_FAST_BOOT = 7,
  BOOT_FLOW_KEY_OPTION = 10,
  BOOT_FLOW_REGISTERED_HOT_KEY = 0x1005,
  BOOT_FLOW_FLASH_UTILITY = 0xA001,
};

#define BOOT_FLOW_VARIABLE_GUID \
  {0xEF152FB4, 0x7B2F, 0x427D, {0xBD, 0xB4, 0x7E, 0x0A, 0x05, 0x82, 0x6E, 0x64}}

extern UINT64 gHandshakeDepth;
extern UINT8 gPostServicesOpen;
extern UINT8 gBootFlowForcesSetup;
extern UINT8 gProviderOwnsPostStatus;
extern UINT8 gGraphicsPostActive;
extern EFI_EVENT gBootKeyTimer;
// The 4-byte flag record handed to a post UI provider: bytes 2 and 3 are gBootFlowForcesSetup and
// gProviderOwnsPostStatus.
extern UINT8 gPostFlags[4];

// The progress bar of slots 8 and 9.
struct POST_PROGRESS_BAR {
  UINT64 X, Y, Width, Height;
  UINT32 Background, Frame, Bar;  // 0x00RRGGBB.
  UINT64 StepWidth;
  UINT64 Position;
  UINT8 DrawingEnabled;
  UINT8 Active;
};
extern POST_PROGRESS_BAR gPostProgressBar;

// The published table (writable: a graphical setup session swaps some slots while it runs).
extern POST_MANAGER_PROTOCOL gPostManagerProtocol;

/** Installs the post-manager protocol on Handle (a new handle when *Handle is null). **/
[[nodiscard]] EFI_STATUS InstallPostManagerProtocol(EFI_HANDLE *Handle);

/** Writes gBootFlowState to the BootFlow variable (boot-service access, 4 bytes). **/
VOID WriteBootFlow(VOID);

EFI_STATUS EFIAPI PostManagerHandshake(VOID);
UINT32 EFIAPI GetPostStatus(VOID);

VOID ResetPostManagerState(VOID);

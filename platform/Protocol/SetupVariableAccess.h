// The engine's published service for the cached setup variables. Other parts of the driver and
// other drivers locate it by GUID; FindVariableInCache is its fifth operation and
// LaunchUserProfileTool its ninth. The operations take no interface argument.
//
// What the service hands out are copies that the engine owns: a copy stays valid until the next
// call of the service for the same variable, and the caller never frees it. The password fields
// of the setup passwords and of the drive security state are never in a copy (they read as
// zeros), and a write through the service never changes them.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define SETUP_VARIABLE_ACCESS_PROTOCOL_GUID \
  {0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}}
// Signalled (protocol-notify) when the service has been installed.
#define SETUP_VARIABLE_ACCESS_READY_GUID \
  {0x56A12F31, 0x1AE8, 0x47E8, {0xAB, 0x28, 0x4A, 0xAF, 0x6B, 0xDA, 0xA8, 0x34}}

/**
  Tables[0] receives a copy of the variable cache (an array of {data, 64-bit size} entries, one
  per variable, indexed like the table), Tables[1] a copy of the variable table (an offset table
  of 128-byte records). The data of an entry is the variable's copy (FindVariableInCache's).

  @retval EFI_SUCCESS            Both set (null when the engine has no cache or table).
  @retval EFI_INVALID_PARAMETER  Tables is null.
**/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_GET_CACHE_TABLES)(VOID **Tables);
/** Writes one variable to its storage (the engine's SaveVariableData); the password fields keep their value. **/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_SAVE_DATA)(UINT32 Index, const VOID *Data, UINTN Size);
/** A variable's stored value in a new buffer the caller frees, or null. **/
typedef VOID *(EFIAPI *SETUP_VARIABLE_LOAD_DATA)(UINT32 Index, UINTN *Size);
/** A message box of a title and text by string id; the selection, 255 when it could not be shown. **/
typedef UINT8(EFIAPI *SETUP_VARIABLE_SHOW_MESSAGE_BOX)(const VOID *Box, UINT8 Type);
/**
  The cached value of a variable, found by name and vendor GUID, as a copy. Bytes written into
  *Data (but the password fields) are taken into the cache before the next save and before the
  next call of the service.

  @retval EFI_SUCCESS            *Data and *Size describe the copy.
  @retval EFI_NOT_FOUND          The engine has no such variable.
  @retval EFI_OUT_OF_RESOURCES   No pool for the copy.
  @retval EFI_INVALID_PARAMETER  A null argument.
**/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_FIND_IN_CACHE)(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data,
                                                         UINTN *Size);
/** The GUI busy bits (bit 0 and 1 while an edit box commits on '+' and '-'). **/
typedef UINT64(EFIAPI *SETUP_VARIABLE_GET_GUI_BUSY_FLAGS)(VOID);
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_ACCESS_RESERVED)(VOID);
/** The text-input dialog of the GUI, its five arguments passed on. **/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_SHOW_TEXT_INPUT)(VOID *Argument1, VOID *Argument2, VOID *Argument3,
                                                           VOID *Argument4, VOID *Argument5);
/**
  Runs the user-profile screen from outside setup with ProfileCallback as its load/save callback.

  @retval EFI_SUCCESS     The screen ran and the page shown before is back.
  @retval EFI_LOAD_ERROR  No USB drive with a file system: a message said so.
**/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_LAUNCH_USER_PROFILE_TOOL)(VOID *ProfileCallback);
/** Loads the standard defaults into the cache without a confirmation. **/
typedef VOID(EFIAPI *SETUP_VARIABLE_LOAD_STANDARD_DEFAULTS)(VOID);

struct SETUP_VARIABLE_ACCESS_PROTOCOL {
  SETUP_VARIABLE_GET_CACHE_TABLES GetVariableCacheTables;         // 0
  SETUP_VARIABLE_SAVE_DATA SaveVariableData;                      // 1
  SETUP_VARIABLE_LOAD_DATA LoadVariableData;                      // 2
  SETUP_VARIABLE_SHOW_MESSAGE_BOX ShowMessageBoxById;             // 3
  SETUP_VARIABLE_FIND_IN_CACHE FindVariableInCache;               // 4: the fifth.
  SETUP_VARIABLE_GET_GUI_BUSY_FLAGS GetGuiBusyFlags;              // 5
  SETUP_VARIABLE_ACCESS_RESERVED ReturnSuccess;                   // 6
  SETUP_VARIABLE_SHOW_TEXT_INPUT ShowTextInput;                   // 7
  SETUP_VARIABLE_LAUNCH_USER_PROFILE_TOOL LaunchUserProfileTool;  // 8: the ninth.
  SETUP_VARIABLE_LOAD_STANDARD_DEFAULTS LoadStandardDefaults;     // 9
};
static_assert(sizeof(SETUP_VARIABLE_ACCESS_PROTOCOL) == 80);

inline EFI_GUID gSetupVariableAccessProtocolGuid = SETUP_VARIABLE_ACCESS_PROTOCOL_GUID;
inline EFI_GUID gSetupVariableAccessReadyGuid = SETUP_VARIABLE_ACCESS_READY_GUID;
// The vendor GUID of the engine's Setup variable and of the stores kept beside it.
inline EFI_GUID gSetupVariableGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// ENGINE_STATE_PROTOCOL: what a platform driver asks of the engine during post.
#define ENGINE_STATE_PROTOCOL_GUID \
  {0x42544F90, 0xB0C2, 0x42F2, {0x88, 0x4D, 0x27, 0x69, 0xAE, 0x65, 0x99, 0xC5}}

/**
  Polls the post hot keys and reports the decision.

  @retval EFI_SUCCESS    Setup was asked for (*EnterSetup) or a boot-flow change (*BootFlow).
  @retval EFI_NOT_READY  No decision yet.
**/
typedef EFI_STATUS(EFIAPI *ENGINE_STATE_GET_POST_KEY_STATE)(UINT8 *EnterSetup, UINT32 *BootFlow);
/** Stops the post hot-key timer. **/
typedef EFI_STATUS(EFIAPI *ENGINE_STATE_STOP_POST_KEY_TIMER)(VOID);
/** Runs the hard-disk security command of the drives once per boot. **/
typedef VOID(EFIAPI *ENGINE_STATE_RUN_HDD_SECURITY)(VOID);

struct ENGINE_STATE_PROTOCOL {
  ENGINE_STATE_GET_POST_KEY_STATE GetPostKeyState;
  ENGINE_STATE_STOP_POST_KEY_TIMER StopPostKeyTimer;
  ENGINE_STATE_RUN_HDD_SECURITY RunHddSecurityCommandOnce;
};
static_assert(sizeof(ENGINE_STATE_PROTOCOL) == 24);

inline EFI_GUID gEngineStateProtocolGuid = ENGINE_STATE_PROTOCOL_GUID;

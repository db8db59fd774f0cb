// Numbered hook points: how the engine's own defaults and the board's screen and boot code attach
// to engine events.
//
// gHookTable is a static, read-only table of 64-bit words. For each hook point in id order it
// holds the id (zero-extended), the word of that id's runner (documentation only: nothing calls
// through it), then the handlers in calling order. After the last id come the word 0xFFFF0000,
// the word of HookNoOp and a 0 word that ends the table. A run site names a default, which runs
// only when the id has no entry at all; an id whose list is empty runs nothing.
//
// Handlers of one id share one shape (the runner's), and the table is typed by shape when it is
// built, so a handler is always called through its own type.
#pragma once

#include "engine/Keys.h"
#include "platform/Uefi/UefiBaseType.h"

typedef UINT32 HOOK_ID;

enum : HOOK_ID {
  HOOK_DRAW_POST_LOGO = 0xFFFF0001,
  HOOK_CHECK_POST_PASSWORD = 0xFFFF0002,
  HOOK_ENTER_SETUP = 0xFFFF0003,
  HOOK_PROCEED_TO_BOOT = 0xFFFF0004,
  HOOK_ENGINE_INIT = 0xFFFF0005,
  HOOK_POST_MANAGER_START = 0xFFFF0006,
  HOOK_MAP_KEY = 0xFFFF0007,
  HOOK_CHECK_POST_KEYS = 0xFFFF0008,
  HOOK_BEFORE_LEGACY_BOOT = 0xFFFF0009,
  HOOK_AFTER_LEGACY_BOOT = 0xFFFF000A,
  HOOK_BEFORE_EFI_BOOT = 0xFFFF000B,
  HOOK_AFTER_EFI_BOOT = 0xFFFF000C,
  HOOK_BOOT_OPTIONS_SAVED = 0xFFFF000D,
  HOOK_AFTER_LOAD_DEFAULTS = 0xFFFF000E,
  HOOK_POST_WAIT_LOOP = 0xFFFF000F,
  HOOK_UNNAMED_10 = 0xFFFF0010,  // Context hooks that nothing in this system runs.
  HOOK_UNNAMED_11 = 0xFFFF0011,
  HOOK_UNNAMED_12 = 0xFFFF0012,
  HOOK_UNNAMED_13 = 0xFFFF0013,
  HOOK_ENCODE_PASSWORD = 0xFFFF0014,
  HOOK_GET_COLORS = 0xFFFF0015,
  HOOK_INVALID_KEY = 0xFFFF0016,
  HOOK_AFTER_RESTORE_USER_DEFAULTS = 0xFFFF0017,
  HOOK_AFTER_LOAD_DEFAULT_BOOT_ORDER = 0xFFFF0018,
  HOOK_AFTER_DISCARD_CHANGES = 0xFFFF0019,
  HOOK_SETUP_VALUE_CHANGED = 0xFFFF001A,
  HOOK_SHOW_BOOT_MENU = 0xFFFF001B,
  HOOK_BOOT_MENU_SELECTION = 0xFFFF001C,
  HOOK_LOAD_DEFAULTS = 0xFFFF001D,
  HOOK_BEFORE_RESET = 0xFFFF001E,
  HOOK_MAP_MOUSE_ACTION = 0xFFFF001F,
  HOOK_BOOT_OVERRIDE = 0xFFFF0020,
  HOOK_POST_SCREEN_READY = 0xFFFF0021,
  HOOK_SETUP_INIT = 0xFFFF0022,
  HOOK_POST_TEXT_SCREEN = 0xFFFF0023,
  HOOK_UNNAMED_24 = 0xFFFF0024,  // An argument hook that nothing in this system runs.
  HOOK_LOGO_DISMISSED = 0xFFFF0025,
  HOOK_AFTER_SETUP_INIT = 0xFFFF0026,
  HOOK_UNNAMED_27 = 0xFFFF0027,  // Present with an empty list.
};

#define HOOK_ID_FIRST 0xFFFF0001U
#define HOOK_ID_LAST 0xFFFF0027U
// The id word after the last hook point.
#define HOOK_TABLE_END_ID 0xFFFF0000U

// Handler shapes, one per runner.
typedef VOID(EFIAPI *HOOK_HANDLER)(VOID);                                        // RunHook
typedef VOID(EFIAPI *HOOK_ARGS_HANDLER)(VOID *Argument1, VOID *Argument2);       // RunHookWithArgs
typedef UINT64(EFIAPI *HOOK_CONTEXT_HANDLER)(VOID *Context);                     // RunHookWithContext
typedef UINT64(EFIAPI *HOOK_PASSWORD_HANDLER)(VOID);                             // low byte used
typedef KEY_ACTION(EFIAPI *HOOK_MAP_KEY_HANDLER)(KEY_RECORD *Key);
typedef KEY_ACTION(EFIAPI *HOOK_MAP_MOUSE_HANDLER)(POINTER_EVENT_RECORD *Event);
typedef EFI_STATUS(EFIAPI *HOOK_GET_COLORS_HANDLER)(UINT8 *Color1, UINT8 *Color2, UINT8 *Color3,
                                                    UINT8 *Color4, UINT8 *Color5, UINT8 *Color6,
                                                    UINT8 *Color7, UINT8 *Color8, UINT8 *Color9,
                                                    UINT8 *Color10, UINT8 *Color11, UINT8 *Color12,
                                                    UINT8 *Color13, UINT8 *Color14, UINT8 *Color15);

// The table. Its last word is 0.
extern const UINT64 gHookTable[];
extern const UINTN gHookTableWordCount;

// The empty handler, in the shapes it is listed in.
VOID EFIAPI HookNoOp(VOID);
VOID EFIAPI HookNoOp(VOID *Argument1, VOID *Argument2);
EFI_STATUS EFIAPI HookNoOp(VOID *Argument1, VOID *Argument2, VOID *Argument3);

// Returns EFI_SUCCESS; the handler and default of the context hooks nothing runs.
UINT64 EFIAPI ReturnSuccess(VOID *Context);

/**
  Finds the handler list of an id in a hook table.

  @param Table  A hook table in the layout of gHookTable.
  @param Id     The hook id.
  @param First  Receives the word index of the first handler, 0 when the id is absent.
  @param Last   Receives the word index of the last handler; First > Last is an empty list.

  @return First, or 0 when the id is absent.
**/
UINTN FindHookListInTable(const UINT64 *Table, HOOK_ID Id, UINTN *First, UINTN *Last);

/** FindHookListInTable over gHookTable. **/
UINTN FindHookList(HOOK_ID Id, UINTN *First, UINTN *Last);

// The general runners over a given table. The hook points of the system run the forms below,
// which use gHookTable.
VOID RunHookInTable(const UINT64 *Table, HOOK_ID Id, HOOK_HANDLER Default);
VOID RunHookWithArgsInTable(const UINT64 *Table, HOOK_ID Id, HOOK_ARGS_HANDLER Default, VOID *Argument1,
                            VOID *Argument2);
UINT64 RunHookWithContextInTable(const UINT64 *Table, HOOK_ID Id, HOOK_CONTEXT_HANDLER Default, VOID *Context);
UINT8 RunCheckPostPasswordHookInTable(const UINT64 *Table, HOOK_PASSWORD_HANDLER Default);
KEY_ACTION RunMapKeyHookInTable(const UINT64 *Table, const KEY_RECORD *Key, HOOK_MAP_KEY_HANDLER Default);
UINT64 RunGetColorsHookInTable(const UINT64 *Table, UINT8 *Colors[15], HOOK_GET_COLORS_HANDLER Default);
KEY_ACTION RunMapMouseActionHookInTable(const UINT64 *Table, POINTER_EVENT_RECORD *Event,
                                        HOOK_MAP_MOUSE_HANDLER Default);

/** Calls every handler of Id without arguments, in table order; Default when the id is absent. **/
VOID RunHook(HOOK_ID Id, HOOK_HANDLER Default);

/** Calls every handler of Id with (Argument1, Argument2); Default with them when the id is absent. **/
VOID RunHookWithArgs(HOOK_ID Id, HOOK_ARGS_HANDLER Default, VOID *Argument1, VOID *Argument2);

/**
  Calls every handler of Id with Context.

  @return The last handler's result, 0 for an empty list; Default's result when the id is absent.
**/
UINT64 RunHookWithContext(HOOK_ID Id, HOOK_CONTEXT_HANDLER Default, VOID *Context);

/**
  Runs HOOK_CHECK_POST_PASSWORD.

  @return The OR of the low bytes of every handler's result (0 for an empty list); the low byte of
          CheckPostPassword's result when the id is absent.
**/
UINT8 RunCheckPostPasswordHook(VOID);

/**
  Runs HOOK_MAP_KEY. Each handler gets a pointer to its own fresh copy of the caller's record, so
  no handler sees another's changes; the caller's record is never written.

  @return The last handler's action, KEY_ACTION_NONE for an empty list or a null Key;
          MapKeyToAction's action when the id is absent.
**/
KEY_ACTION RunMapKeyHook(const KEY_RECORD *Key);

/**
  Runs HOOK_GET_COLORS with 15 pointers to colour attributes (any may be null).

  @return The last handler's result; GetDefaultColors's when the id is absent.
**/
UINT64 RunGetColorsHook(UINT8 *Colors[15]);

/**
  Runs HOOK_MAP_MOUSE_ACTION: every handler gets the caller's pointer event itself (null allowed).

  @return The last handler's action, 0 for an empty list; MapMouseActionDefault's when absent.
**/
KEY_ACTION RunMapMouseActionHook(POINTER_EVENT_RECORD *Event);

/**
  The engine's handler of HOOK_ENCODE_PASSWORD. Works in place on SizeInBytes / 2 UTF-16 units,
  the zero units after the text included: 'a' to 'z' become capitals, then the unit at 1-based
  position i is XORed with the low 16 bits of i x PASSWORD_ENCODE_MULTIPLIER. Callers encode the
  whole field of the question's maximum size, so the stored form depends on that size.

  @param Buffer       The UTF-16 buffer; null does nothing.
  @param SizeInBytes  Its size in bytes, passed as a pointer-sized integer.
**/
VOID EFIAPI EncodePassword(VOID *Buffer, VOID *SizeInBytes);

#define PASSWORD_ENCODE_MULTIPLIER 0x3A59U

/** Runs HOOK_ENCODE_PASSWORD over a buffer of SizeInBytes bytes. **/
VOID RunEncodePasswordHook(CHAR16 *Buffer, UINTN SizeInBytes);

//
// One runner per hook point: the function named by the runner word of its id. Each calls the
// matching general runner with its id and default.
//
VOID EFIAPI RunDrawPostLogoHook(VOID);
VOID EFIAPI RunEnterSetupHook(VOID);
VOID EFIAPI RunProceedToBootHook(VOID);
VOID EFIAPI RunEngineInitHook(VOID);
VOID EFIAPI RunPostManagerStartHook(VOID);
VOID EFIAPI RunCheckPostKeysHook(VOID *Event, VOID *Context);
VOID EFIAPI RunBeforeLegacyBootHook(VOID);
VOID EFIAPI RunAfterLegacyBootHook(VOID);
VOID EFIAPI RunBeforeEfiBootHook(VOID);
VOID EFIAPI RunAfterEfiBootHook(VOID);
VOID EFIAPI RunBootOptionsSavedHook(VOID);
VOID EFIAPI RunAfterLoadDefaultsHook(VOID);
VOID EFIAPI RunPostWaitLoopHook(VOID);
UINT64 EFIAPI RunUnnamed10Hook(VOID *Context);
UINT64 EFIAPI RunUnnamed11Hook(VOID *Context);
UINT64 EFIAPI RunUnnamed12Hook(VOID *Context);
UINT64 EFIAPI RunUnnamed13Hook(VOID *Context);
VOID EFIAPI RunEncodePasswordHookWords(VOID *Buffer, VOID *SizeInBytes);
VOID EFIAPI RunInvalidKeyHook(VOID);
VOID EFIAPI RunAfterRestoreUserDefaultsHook(VOID);
VOID EFIAPI RunAfterLoadDefaultBootOrderHook(VOID);
VOID EFIAPI RunAfterDiscardChangesHook(VOID);
VOID EFIAPI RunSetupValueChangedHook(VOID);
VOID EFIAPI RunShowBootMenuHook(VOID);
VOID EFIAPI RunBootMenuSelectionHook(VOID);
VOID EFIAPI RunLoadDefaultsHook(VOID *DefaultsCache, VOID *Confirmation);
VOID EFIAPI RunBeforeResetHook(VOID);
VOID EFIAPI RunBootOverrideHook(VOID);
VOID EFIAPI RunPostScreenReadyHook(VOID);
VOID EFIAPI RunSetupInitHook(VOID);
VOID EFIAPI RunPostTextScreenHook(VOID);
VOID EFIAPI RunUnnamed24Hook(VOID *Argument1, VOID *Argument2);
VOID EFIAPI RunLogoDismissedHook(VOID);
VOID EFIAPI RunAfterSetupInitHook(VOID);
VOID EFIAPI RunUnnamed27Hook(VOID);

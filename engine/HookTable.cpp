// The hook table, its per-id runners, and the engine's own password-encoding handler.
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"

namespace {

// Table words. Each handler is converted from its hook's own shape, so a handler of the wrong
// shape does not compile.
#define HOOK_ID_WORD(Id) static_cast<UINT64>(Id)
// The runners differ in arguments and result, so no common shape is imposed here. With no cast to
// choose an overload, Runner must name a function that has just one form.
#define HOOK_RUNNER_WORD(Runner) reinterpret_cast<UINT64>(&Runner)
// The inner cast also picks the right HookNoOp among its overloads; without a target type its
// address would be ambiguous. Use this macro only under ids whose runner goes through RunHook,
// since the compiler checks the handler against the macro and not against the id.
#define HOOK_R(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_HANDLER>(&Handler))
#define HOOK_A(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_ARGS_HANDLER>(&Handler))
#define HOOK_C(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_CONTEXT_HANDLER>(&Handler))
#define HOOK_P(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_PASSWORD_HANDLER>(&Handler))
#define HOOK_K(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_MAP_KEY_HANDLER>(&Handler))
#define HOOK_M(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_MAP_MOUSE_HANDLER>(&Handler))
#define HOOK_G(Handler) reinterpret_cast<UINT64>(static_cast<HOOK_GET_COLORS_HANDLER>(&Handler))

}  // namespace

// An entry is an id word, a runner word and then any number of handlers, and it ends where the
// next id word begins. Handler order is call order, while the order of whole entries does not
// matter to the lookup, which compares ids from the start. Repeated handlers are not merged:
// HOOK_BEFORE_RESET calls HookNoOp three times between its first and last handler. Removing all
// handlers of an entry silences the hook; removing the entry with its id makes the runner's
// default run instead.
extern const UINT64 gHookTable[] = {
    HOOK_ID_WORD(HOOK_DRAW_POST_LOGO), HOOK_RUNNER_WORD(RunDrawPostLogoHook),
    HOOK_R(ShowPostLogo), HOOK_R(ClearWidePostMessageArea), HOOK_R(ResetOnPendingRequest),
    HOOK_R(ShowPostLogo4K), HOOK_R(SignalPostScreenGroup), HOOK_R(DrawHighResolutionPostPicture),

    HOOK_ID_WORD(HOOK_CHECK_POST_PASSWORD), HOOK_RUNNER_WORD(RunCheckPostPasswordHook),
    HOOK_P(CheckUserPasswordPolicy), HOOK_P(PromptHddPasswords),

    HOOK_ID_WORD(HOOK_ENTER_SETUP), HOOK_RUNNER_WORD(RunEnterSetupHook),
    HOOK_R(CheckSetupPassword), HOOK_R(DecorateBootOptionNames), HOOK_R(NotifySetupEntryProvider),

    HOOK_ID_WORD(HOOK_PROCEED_TO_BOOT), HOOK_RUNNER_WORD(RunProceedToBootHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_ENGINE_INIT), HOOK_RUNNER_WORD(RunEngineInitHook),
    HOOK_R(ApplyEngineInitDefaults), HOOK_R(InstallEngineStateProtocol),

    HOOK_ID_WORD(HOOK_POST_MANAGER_START), HOOK_RUNNER_WORD(RunPostManagerStartHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_MAP_KEY), HOOK_RUNNER_WORD(RunMapKeyHook),
    HOOK_K(MapKeyToAction),

    HOOK_ID_WORD(HOOK_CHECK_POST_KEYS), HOOK_RUNNER_WORD(RunCheckPostKeysHook),
    HOOK_A(CheckPostHotKeys), HOOK_A(CallPostKeyCheckProvider),

    HOOK_ID_WORD(HOOK_BEFORE_LEGACY_BOOT), HOOK_RUNNER_WORD(RunBeforeLegacyBootHook),
    HOOK_R(HookNoOp), HOOK_R(SelectBootDisplayMode), HOOK_R(ClearLegacyRegion),

    HOOK_ID_WORD(HOOK_AFTER_LEGACY_BOOT), HOOK_RUNNER_WORD(RunAfterLegacyBootHook),
    HOOK_R(HookNoOp), HOOK_R(HandleLegacyBootReturn),

    HOOK_ID_WORD(HOOK_BEFORE_EFI_BOOT), HOOK_RUNNER_WORD(RunBeforeEfiBootHook),
    HOOK_R(StopPostKeyPolling), HOOK_R(SelectBootDisplayMode), HOOK_R(CopyLegacyRegionTables),
    HOOK_R(NotifyBootStartProvider), HOOK_R(BootWindowsLoaderFallback),

    HOOK_ID_WORD(HOOK_AFTER_EFI_BOOT), HOOK_RUNNER_WORD(RunAfterEfiBootHook),
    HOOK_R(HookNoOp), HOOK_R(NotifyBootReturnProvider),

    HOOK_ID_WORD(HOOK_BOOT_OPTIONS_SAVED), HOOK_RUNNER_WORD(RunBootOptionsSavedHook),
    HOOK_R(HookNoOp), HOOK_R(IncrementSetUpdateCount),

    HOOK_ID_WORD(HOOK_AFTER_LOAD_DEFAULTS), HOOK_RUNNER_WORD(RunAfterLoadDefaultsHook),
    HOOK_R(HookNoOp), HOOK_R(CheckSecureBootKeyDefaults), HOOK_R(UpdateTpmPageState),

    HOOK_ID_WORD(HOOK_POST_WAIT_LOOP), HOOK_RUNNER_WORD(RunPostWaitLoopHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_UNNAMED_10), HOOK_RUNNER_WORD(RunUnnamed10Hook), HOOK_C(ReturnSuccess),
    HOOK_ID_WORD(HOOK_UNNAMED_11), HOOK_RUNNER_WORD(RunUnnamed11Hook), HOOK_C(ReturnSuccess),
    HOOK_ID_WORD(HOOK_UNNAMED_12), HOOK_RUNNER_WORD(RunUnnamed12Hook), HOOK_C(ReturnSuccess),
    HOOK_ID_WORD(HOOK_UNNAMED_13), HOOK_RUNNER_WORD(RunUnnamed13Hook), HOOK_C(ReturnSuccess),

    HOOK_ID_WORD(HOOK_ENCODE_PASSWORD), HOOK_RUNNER_WORD(RunEncodePasswordHookWords),
    HOOK_A(EncodePassword),

    HOOK_ID_WORD(HOOK_GET_COLORS), HOOK_RUNNER_WORD(RunGetColorsHook),
    HOOK_G(GetDefaultColors),

    HOOK_ID_WORD(HOOK_INVALID_KEY), HOOK_RUNNER_WORD(RunInvalidKeyHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_AFTER_RESTORE_USER_DEFAULTS), HOOK_RUNNER_WORD(RunAfterRestoreUserDefaultsHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_AFTER_LOAD_DEFAULT_BOOT_ORDER), HOOK_RUNNER_WORD(RunAfterLoadDefaultBootOrderHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_AFTER_DISCARD_CHANGES), HOOK_RUNNER_WORD(RunAfterDiscardChangesHook),
    HOOK_R(HookNoOp), HOOK_R(CheckSecureBootKeyDefaults),

    HOOK_ID_WORD(HOOK_SETUP_VALUE_CHANGED), HOOK_RUNNER_WORD(RunSetupValueChangedHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_SHOW_BOOT_MENU), HOOK_RUNNER_WORD(RunShowBootMenuHook),
    HOOK_R(ShowBootMenuPopup),

    HOOK_ID_WORD(HOOK_BOOT_MENU_SELECTION), HOOK_RUNNER_WORD(RunBootMenuSelectionHook),
    HOOK_R(MarkBbsPopupCalled),

    HOOK_ID_WORD(HOOK_LOAD_DEFAULTS), HOOK_RUNNER_WORD(RunLoadDefaultsHook),
    HOOK_A(RunLoadDefaultsAction),

    HOOK_ID_WORD(HOOK_BEFORE_RESET), HOOK_RUNNER_WORD(RunBeforeResetHook),
    HOOK_R(ClearCmosResetFlag), HOOK_R(HookNoOp), HOOK_R(HookNoOp), HOOK_R(HookNoOp),
    HOOK_R(SendAtaFeaturesBeforeReset),

    HOOK_ID_WORD(HOOK_MAP_MOUSE_ACTION), HOOK_RUNNER_WORD(RunMapMouseActionHook),
    HOOK_M(MapMouseActionDefault),

    HOOK_ID_WORD(HOOK_BOOT_OVERRIDE), HOOK_RUNNER_WORD(RunBootOverrideHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_POST_SCREEN_READY), HOOK_RUNNER_WORD(RunPostScreenReadyHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_SETUP_INIT), HOOK_RUNNER_WORD(RunSetupInitHook),
    HOOK_R(PrepareGuiSetupItems), HOOK_R(InstallGuiDateTimeHandlers), HOOK_R(CheckCpuFamilyItems),
    HOOK_R(CheckCpuPackageItems),

    HOOK_ID_WORD(HOOK_POST_TEXT_SCREEN), HOOK_RUNNER_WORD(RunPostTextScreenHook),
    HOOK_R(HookNoOp), HOOK_R(SignalPostScreenGroup),

    HOOK_ID_WORD(HOOK_UNNAMED_24), HOOK_RUNNER_WORD(RunUnnamed24Hook),
    HOOK_A(HookNoOp),

    HOOK_ID_WORD(HOOK_LOGO_DISMISSED), HOOK_RUNNER_WORD(RunLogoDismissedHook),
    HOOK_R(HookNoOp),

    HOOK_ID_WORD(HOOK_AFTER_SETUP_INIT), HOOK_RUNNER_WORD(RunAfterSetupInitHook),
    HOOK_R(HookNoOp), HOOK_R(HookNoOp), HOOK_R(ApplyCsmPolicy), HOOK_R(InstallSetupVariableAccessProtocol),

    HOOK_ID_WORD(HOOK_UNNAMED_27), HOOK_RUNNER_WORD(RunUnnamed27Hook),

    HOOK_ID_WORD(HOOK_TABLE_END_ID), HOOK_R(HookNoOp),
    0,
};

// Counts every word, the final 0 included, so the last valid index is one less. It has to be
// computed here, where the initializer fixes the array's size; the header's declaration leaves the
// bound open. The lookup relies on the closing 0 and not on this count.
extern const UINTN gHookTableWordCount = ARRAY_SIZE(gHookTable);

//
// The per-id runners.
//
#define DEFINE_PLAIN_RUNNER(Name, Id, Default) \
  VOID EFIAPI Name(VOID) { RunHook(Id, static_cast<HOOK_HANDLER>(&Default)); }
// First and Second become the parameter names in both the signature and the call, so they must
// differ. The cast selects the two-argument form when Default is HookNoOp, as for
// RunUnnamed24Hook.
#define DEFINE_ARGS_RUNNER(Name, Id, Default, First, Second) \
  VOID EFIAPI Name(VOID *First, VOID *Second) {              \
    RunHookWithArgs(Id, static_cast<HOOK_ARGS_HANDLER>(&Default), First, Second); \
  }
#define DEFINE_CONTEXT_RUNNER(Name, Id, Default) \
  UINT64 EFIAPI Name(VOID *Context) { return RunHookWithContext(Id, &Default, Context); }

// Each line binds a runner to its id and to the default for a missing entry. gHookTable has an
// entry for every id named here, so changing a default has no effect while that entry stays.
// RunDrawPostLogoHook calls the six listed handlers, of which ShowPostLogo is just the first, and
// RunShowBootMenuHook calls ShowBootMenuPopup, not ShowTextBootMenu.
DEFINE_PLAIN_RUNNER(RunDrawPostLogoHook, HOOK_DRAW_POST_LOGO, ShowPostLogo)
DEFINE_PLAIN_RUNNER(RunEnterSetupHook, HOOK_ENTER_SETUP, CheckSetupPassword)
DEFINE_PLAIN_RUNNER(RunProceedToBootHook, HOOK_PROCEED_TO_BOOT, HookNoOp)
DEFINE_PLAIN_RUNNER(RunEngineInitHook, HOOK_ENGINE_INIT, ApplyEngineInitDefaults)
DEFINE_PLAIN_RUNNER(RunPostManagerStartHook, HOOK_POST_MANAGER_START, HookNoOp)
DEFINE_ARGS_RUNNER(RunCheckPostKeysHook, HOOK_CHECK_POST_KEYS, CheckPostHotKeys, Event, Context)
DEFINE_PLAIN_RUNNER(RunBeforeLegacyBootHook, HOOK_BEFORE_LEGACY_BOOT, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterLegacyBootHook, HOOK_AFTER_LEGACY_BOOT, HookNoOp)
DEFINE_PLAIN_RUNNER(RunBeforeEfiBootHook, HOOK_BEFORE_EFI_BOOT, StopPostKeyPolling)
DEFINE_PLAIN_RUNNER(RunAfterEfiBootHook, HOOK_AFTER_EFI_BOOT, HookNoOp)
DEFINE_PLAIN_RUNNER(RunBootOptionsSavedHook, HOOK_BOOT_OPTIONS_SAVED, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterLoadDefaultsHook, HOOK_AFTER_LOAD_DEFAULTS, HookNoOp)
DEFINE_PLAIN_RUNNER(RunPostWaitLoopHook, HOOK_POST_WAIT_LOOP, HookNoOp)
DEFINE_CONTEXT_RUNNER(RunUnnamed10Hook, HOOK_UNNAMED_10, ReturnSuccess)
DEFINE_CONTEXT_RUNNER(RunUnnamed11Hook, HOOK_UNNAMED_11, ReturnSuccess)
DEFINE_CONTEXT_RUNNER(RunUnnamed12Hook, HOOK_UNNAMED_12, ReturnSuccess)
DEFINE_CONTEXT_RUNNER(RunUnnamed13Hook, HOOK_UNNAMED_13, ReturnSuccess)
DEFINE_ARGS_RUNNER(RunEncodePasswordHookWords, HOOK_ENCODE_PASSWORD, EncodePassword, Buffer, SizeInBytes)
DEFINE_PLAIN_RUNNER(RunInvalidKeyHook, HOOK_INVALID_KEY, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterRestoreUserDefaultsHook, HOOK_AFTER_RESTORE_USER_DEFAULTS, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterLoadDefaultBootOrderHook, HOOK_AFTER_LOAD_DEFAULT_BOOT_ORDER, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterDiscardChangesHook, HOOK_AFTER_DISCARD_CHANGES, HookNoOp)
DEFINE_PLAIN_RUNNER(RunSetupValueChangedHook, HOOK_SETUP_VALUE_CHANGED, HookNoOp)
DEFINE_PLAIN_RUNNER(RunShowBootMenuHook, HOOK_SHOW_BOOT_MENU, ShowTextBootMenu)
DEFINE_PLAIN_RUNNER(RunBootMenuSelectionHook, HOOK_BOOT_MENU_SELECTION, BootMenuSelection)
DEFINE_ARGS_RUNNER(RunLoadDefaultsHook, HOOK_LOAD_DEFAULTS, RunLoadDefaultsAction, DefaultsCache, Confirmation)
DEFINE_PLAIN_RUNNER(RunBeforeResetHook, HOOK_BEFORE_RESET, HookNoOp)
DEFINE_PLAIN_RUNNER(RunBootOverrideHook, HOOK_BOOT_OVERRIDE, HookNoOp)
DEFINE_PLAIN_RUNNER(RunPostScreenReadyHook, HOOK_POST_SCREEN_READY, HookNoOp)
DEFINE_PLAIN_RUNNER(RunSetupInitHook, HOOK_SETUP_INIT, PrepareGuiSetupItems)
DEFINE_PLAIN_RUNNER(RunPostTextScreenHook, HOOK_POST_TEXT_SCREEN, HookNoOp)
DEFINE_ARGS_RUNNER(RunUnnamed24Hook, HOOK_UNNAMED_24, HookNoOp, Argument1, Argument2)
DEFINE_PLAIN_RUNNER(RunLogoDismissedHook, HOOK_LOGO_DISMISSED, HookNoOp)
DEFINE_PLAIN_RUNNER(RunAfterSetupInitHook, HOOK_AFTER_SETUP_INIT, HookNoOp)
DEFINE_PLAIN_RUNNER(RunUnnamed27Hook, HOOK_UNNAMED_27, HookNoOp)

VOID RunEncodePasswordHook(CHAR16 *Buffer, UINTN SizeInBytes) {
  // The size travels as a number inside a pointer argument, because the two-argument shape carries
  // only pointers. EncodePassword casts it back and never dereferences it; any other handler
  // listed for this id must do the same.
  RunEncodePasswordHookWords(Buffer, reinterpret_cast<VOID *>(SizeInBytes));
}

// Folding comes before masking, so 'a' and 'A' in the same position encode alike. With the
// multiplier 0x3A59, the text ab becomes 0x3A18, 0x74F0. A zero unit in third place becomes
// 0xAF0B, so the result cannot be handled as a zero-terminated string. A second pass does not
// leave the encoded value in place: it turns 0x3A18 back into 'A'.
VOID EFIAPI EncodePassword(VOID *Buffer, VOID *SizeInBytes) {
  if (Buffer == nullptr) {
    return;
  }
  CHAR16 *Units = static_cast<CHAR16 *>(Buffer);
  // The division drops an odd last byte: 7 bytes give 3 units and the seventh byte stays as it is.
  // Sizes 0 and 1 give no units, so nothing is written.
  UINTN Count = reinterpret_cast<UINTN>(SizeInBytes) / sizeof(CHAR16);
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 Unit = Units[Index];
    // Only the basic Latin small letters are folded; other units, accented letters included, go to
    // the mask unchanged. The test must read the unit before the XOR, since the masked value falls
    // in other ranges.
    if (Unit >= u'a' && Unit <= u'z') {
      Unit = static_cast<CHAR16>(Unit - u'a' + u'A');
    }
    // Counting from 1 keeps the first unit from getting a mask of 0. The product is formed in
    // UINTN and cut to 16 bits: at position 5, 0x3A59 x 5 is 0x123BD and the mask is 0x23BD.
    UINT16 Mask = static_cast<UINT16>((Index + 1) * PASSWORD_ENCODE_MULTIPLIER);
    Units[Index] = static_cast<CHAR16>(Unit ^ Mask);
  }
}

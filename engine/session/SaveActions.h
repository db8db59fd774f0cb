// The user-level actions on the whole setup state: discard every change, load defaults into every
// control, save everything to NVRAM (the boot options and orders included) and leave setup with
// or without saving. Each may first ask in a Yes/No box whose texts are one of the static
// MESSAGE_BOX_TEXT records below; the graphical popups show the same records.
//
// A save that cannot write a variable goes on with the others, collects every failure, reports
// them in one message box and answers FALSE, so that setup stays open with the edits kept.
#pragma once

#include "engine/cache/VariableCache.h"
#include "engine/text/PopupClasses.h"
#include "platform/Uefi/Uefi.h"

// Signals for other drivers (a null interface installed and removed under the GUID).
#define BOOT_ORDER_CHANGED_GUID \
  {0x1B6BC809, 0xC986, 0x4937, {0x93, 0x4F, 0x1E, 0xA5, 0x86, 0x22, 0xFE, 0x50}}
#define SETUP_SAVED_GUID \
  {0xD84BEFF0, 0x159A, 0x4B60, {0x9A, 0xB9, 0xAC, 0x5C, 0x47, 0x4B, 0xD3, 0xB1}}
#define DEFAULTS_LOADED_GUID \
  {0x855FBEB3, 0x0535, 0x4A69, {0x9B, 0x6C, 0x2A, 0x90, 0xE5, 0x73, 0x97, 0x07}}
#define CHANGES_DISCARDED_GUID \
  {0xAD138458, 0xC1BF, 0x4D2A, {0xA8, 0x06, 0x6D, 0xFD, 0xA0, 0x04, 0x02, 0x4F}}
extern EFI_GUID gBootOrderChangedGuid;
extern EFI_GUID gSetupSavedGuid;
extern EFI_GUID gDefaultsLoadedGuid;
extern EFI_GUID gChangesDiscardedGuid;

// LegacyDevOrder and DisabledDevs, the stored forms the legacy order is saved to.
#define DISABLED_DEVICES_VARIABLE_GUID \
  {0xB4909CF3, 0x7B93, 0x4751, {0x9B, 0xD8, 0x5B, 0xA8, 0x22, 0x0B, 0x9B, 0xB2}}
extern EFI_GUID gLegacyDevOrderGuid;
extern EFI_GUID gDisabledDevicesGuid;
// The stored form marks a disabled device by this high byte of its index.
#define LEGACY_DEVICE_DISABLED_FLAG 0xFF00

// The confirmation and message records, over the engine's own string package.
extern const MESSAGE_BOX_TEXT gLoadPreviousValuesBox;
extern const MESSAGE_BOX_TEXT gLoadOptimizedDefaultsBox;
extern const MESSAGE_BOX_TEXT gSaveValuesBox;
extern const MESSAGE_BOX_TEXT gSaveAndExitBox;
extern const MESSAGE_BOX_TEXT gExitWithoutSavingBox;
extern const MESSAGE_BOX_TEXT gSaveAndResetBox;
extern const MESSAGE_BOX_TEXT gResetWithoutSavingBox;
extern const MESSAGE_BOX_TEXT gGeneralHelpBox;
extern const MESSAGE_BOX_TEXT gSaveUserDefaultsBox;
extern const MESSAGE_BOX_TEXT gRestoreUserDefaultsBox;
extern const MESSAGE_BOX_TEXT gInvalidPasswordBox;
extern const MESSAGE_BOX_TEXT gClearOldPasswordBox;
extern const MESSAGE_BOX_TEXT gSecureBootWarningBox;
extern const MESSAGE_BOX_TEXT gInvalidInputRangeBox;

// Set by SaveAndRequestReset, cleared by ExitWithoutSaving: something was saved in this session,
// so a later discard keeps the pending reset.
extern UINT8 gSetupSaved;

// The title of the box that lists the variables a save could not write.
#define SAVE_FAILED_TITLE u"Save Failed"
// Failures one save keeps for its report; further ones are counted.
#define SAVE_FAILURE_CAPACITY 16

struct SAVE_FAILURE {
  UINT32 VariableIndex;
  EFI_STATUS Status;
};

// The failures of the save that runs (or ran last).
extern SAVE_FAILURE gSaveFailures[SAVE_FAILURE_CAPACITY];
extern UINTN gSaveFailureCount;  // All failures, also those beyond the capacity.

/**
  Reloads every value from storage, after gLoadPreviousValuesBox when Confirm is set: the
  language written through is put back, HOOK_AFTER_DISCARD_CHANGES runs, the pending reset stays
  only when something was saved, the drivers' callback questions are retrieved again and
  CHANGES_DISCARDED_GUID is signalled.

  @retval EFI_SUCCESS   Discarded.
  @retval EFI_ABORTED   The confirmation was not answered Yes; nothing changed.
  @retval other         The cache could not be read again (LoadVariableCache's status).
**/
EFI_STATUS DiscardSetupChanges(UINT8 Confirm);

/**
  Saves every cached variable, after ConfirmBox when one is given, once the forms' no-submit
  conditions and the text-mode page's inconsistency conditions pass. A variable that cannot be
  written does not stop the others; the failures are shown in one box.

  @return TRUE when everything was written; FALSE when the user declined, a condition refused
          the save, or any variable could not be written.
**/
BOOLEAN SaveSetupChanges(const MESSAGE_BOX_TEXT *ConfirmBox);

/** SaveSetupChanges with gSaveAndResetBox; on success gSetupSaved and gResetRequired are set. **/
BOOLEAN SaveAndRequestReset(VOID);

/**
  Asks with gExitWithoutSavingBox; on Yes the changes are discarded (the pending reset stays only
  when something was saved) and gSetupSaved is cleared.

  @return 1 when the user confirmed, else 0.
**/
UINT8 ExitWithoutSaving(VOID);

/**
  Writes the cached legacy device order (variable 8) as LegacyDevOrder and the devices it lists
  as disabled as DisabledDevs. The groups are taken in the order of the stored BootOrder; each
  legacy option's group is copied once, and only when the record lies inside the cached value.
  The cache entry takes the new cached image and each option its new group offset.

  @retval EFI_SUCCESS  Written, or nothing to write (no cached value, no stored BootOrder).
  @retval EFI_OUT_OF_RESOURCES
  @retval other        The first SetVariable that failed (every failure is noted for the report).
**/
EFI_STATUS SaveLegacyDevOrder(VARIABLE_CACHE_ENTRY *Entry);

/** Notes a variable a running save could not write; nothing outside a save. **/
VOID NoteSaveFailure(UINT32 VariableIndex, EFI_STATUS Status);

// What the boot manager's option save asks of this save path.
/** Whether a no-submit condition refuses the save (it was checked already when the engine saves). **/
BOOLEAN IsBootSaveRefused(VOID);
/** Whether the setup session must end with a reset. **/
BOOLEAN IsResetRequired(VOID);
/** SaveLegacyDevOrder of the cached legacy device order (index 8). **/
[[nodiscard]] EFI_STATUS SaveLegacyDevOrderEntry(const VARIABLE_CACHE_ENTRY *Entry);

/** Clears the globals of the save path and of the setup-variable access service. **/
VOID ResetSaveActionsState(VOID);

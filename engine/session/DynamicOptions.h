// Option lists made at run time: the installed languages, the boot and driver options and the
// devices of a legacy boot group. The question's opcode is rewritten in a private copy: the
// question opcode, one ONE_OF_OPTION per run-time entry made from the option that follows the
// question in the formset (its template), a final "Disabled" entry where the list has one, and
// an END. Everything that reads options afterwards reads the generated ones.
#pragma once

#include "engine/SetupData.h"
#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Flags of generated options: every option, and the one the caller names as selected.
#define GENERATED_OPTION_FLAGS 0x01
#define GENERATED_OPTION_SELECTED_FLAGS 0x11

// The driver's own string that names the "Disabled" entry.
#define DISABLED_OPTION_STRING_ID 6

// A name-cache slot without a string.
#define OPTION_NAME_NONE 0xFFFF

// The formsets whose boot-order and driver-order questions were built last; the name caches
// hold string ids of these packages.
extern EFI_HII_HANDLE gBootOrderFormsetHandle;
extern EFI_HII_HANDLE gDriverOrderFormsetHandle;

/**
  One option per language of gLanguages (values 0 to n-1); each language's name is set in the
  driver's own package under the entry's string id, and the question's prompt and help are
  copied there too: the control then belongs to gHiiHandle. Nothing changes when the copy cannot
  be made or the question has no option to copy.
**/
VOID BuildLanguageOptions(CONTROL_INFO *Control);

/**
  One option per boot option that is not hidden (value: the option number), then "Disabled"
  (gFreeBootNumber). Selected is an index of gBootOptions: hidden options count.
**/
VOID BuildBootOptionList(CONTROL_INFO *Control, UINTN Selected);

/** The same over the driver options, with gFreeDriverNumber. **/
VOID BuildDriverOptionList(CONTROL_INFO *Control, UINTN Selected);

/**
  One option per device of gCurrentBootOption's legacy group (value: the device's 16-bit value),
  then "Disabled" (gFreeBootNumber). A ONE_OF question is moved to the group's entries in
  LegacyDevOrder (its VarStoreInfo grows by the group offset plus 6, from the original opcode).
**/
VOID BuildLegacyDeviceList(CONTROL_INFO *Control, UINTN Selected);

/**
  The string id of a boot option's display name in a package: cached per option for the formset
  the boot list was built for last, made again when the name changed.

  @return The string id; 0 when the index is outside gBootOptions or no string could be made.
**/
EFI_STRING_ID GetBootOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex);

/** The same over the driver options, named by their description. **/
EFI_STRING_ID GetDriverOptionNameId(EFI_HII_HANDLE HiiHandle, UINTN OptionIndex);

/**
  The special-control record of the setup data that matches the variable a control's condition
  tests.

  @param VariableIndex  Receives that variable's index when a record matches.

  @return The record, or null.
**/
const SPECIAL_CONTROL *FindSpecialControlRecord(const CONTROL_INFO *Control, UINT32 *VariableIndex);

/** Frees the name caches and the record of original opcodes and clears the handles. **/
VOID ResetDynamicOptionState(VOID);

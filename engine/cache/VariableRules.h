// The fixed variable indexes and what the engine does differently for each.
//
// The compiled setup data puts certain variable stores at fixed positions of the variable table,
// and the engine treats those positions specially: some are always plain NVRAM variables whatever
// their record says, some convert a question's value before it reaches the cache, one is written
// through to storage at every set, the engine-internal ones raise no change notification, some
// stay out of the user defaults, and one carries its first bytes into every new cache. All of
// these rules live in the one table of VariableRules.cpp; code asks GetVariableIndexRules.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// The fixed indexes.
#define VARIABLE_INDEX_SETUP 0
#define VARIABLE_INDEX_PLATFORM_LANG 1
#define VARIABLE_INDEX_BOOT_TIMEOUT 2
#define VARIABLE_INDEX_USER_DEFAULTS 3
#define VARIABLE_INDEX_FORM_LIST 4
#define VARIABLE_INDEX_SETUP_PASSWORDS 5     // JOXVYKSetup
#define VARIABLE_INDEX_HDD_SECURITY 6        // HDD_SECURITY_CONFIG of the selected drive
#define VARIABLE_INDEX_BOOT_ORDER 7
#define VARIABLE_INDEX_LEGACY_DEV_ORDER 8
#define VARIABLE_INDEX_BOOT_DELETIONS 9
#define VARIABLE_INDEX_BOOT_OPTION_COUNT 11
#define VARIABLE_INDEX_BOOT_MENU_COUNT 12
#define VARIABLE_INDEX_LEGACY_DEVICE_COUNT 15
#define VARIABLE_INDEX_DYNAMIC_PAGE_COUNT 18
#define VARIABLE_INDEX_DRIVER_OPTION_COUNT 22
#define VARIABLE_INDEX_DRIVER_ORDER 23
#define VARIABLE_INDEX_DRIVER_DELETIONS 25

// Rule bits of an index.
#define VARIABLE_RULE_PLAIN_NVRAM 0x0001          // GetVariable/SetVariable whatever the record's flags say.
#define VARIABLE_RULE_NO_CHANGE_NOTIFY 0x0002     // Engine-internal: no HOOK_SETUP_VALUE_CHANGED, no gSetupValuesChanged.
#define VARIABLE_RULE_WRITE_THROUGH 0x0004        // Written to storage at every set.
#define VARIABLE_RULE_NOT_IN_USER_DEFAULTS 0x0008 // Neither saved into nor restored from the user defaults.
#define VARIABLE_RULE_CARRY_FIRST_WORD 0x0010     // Its first two bytes carry from the current cache into a new one.
#define VARIABLE_RULE_PASSWORDS_KEPT 0x0020       // Its password fields survive loading defaults.
#define VARIABLE_RULE_ENCODED_PASSWORDS 0x0040    // Its password questions hold the encoded form.

// How a question's value is converted before it is stored.
enum VARIABLE_CONVERSION : UINT8 {
  VariableConversionNone,         // Stored as given.
  VariableConversionLanguage,     // A 16-bit language position becomes that language's ASCII code.
  VariableConversionBootOrder,    // One option number per position: swap, disable or enable.
  VariableConversionDriverOrder,  // As the boot order, over the driver options.
  VariableConversionLegacyOrder,  // Through the boot manager's legacy device order.
};

struct VARIABLE_INDEX_RULE {
  UINT32 First;  // First index of the row.
  UINT32 Last;   // Last index of the row.
  UINT32 Rules;  // VARIABLE_RULE_* bits.
  VARIABLE_CONVERSION Conversion;
};

// The table, in index order; indexes in no row have no rule and no conversion.
extern const VARIABLE_INDEX_RULE gVariableIndexRules[];
extern const UINTN gVariableIndexRuleCount;

/** The VARIABLE_RULE_* bits of an index; 0 for an index without rules. **/
UINT32 GetVariableIndexRules(UINT32 Index);

/** The conversion of an index; VariableConversionNone for most. **/
VARIABLE_CONVERSION GetVariableIndexConversion(UINT32 Index);

// The one table of the fixed variable indexes' rules.
#include "engine/cache/VariableRules.h"

namespace {

constexpr UINT32 kPlain = VARIABLE_RULE_PLAIN_NVRAM;
constexpr UINT32 kInternal = VARIABLE_RULE_NO_CHANGE_NOTIFY;
constexpr UINT32 kNoUser = VARIABLE_RULE_NOT_IN_USER_DEFAULTS;

}  // namespace

const VARIABLE_INDEX_RULE gVariableIndexRules[] = {
    // PlatformLang: the question holds a language position; every set goes to NVRAM at once.
    {1, 1, kPlain | VARIABLE_RULE_WRITE_THROUGH, VariableConversionLanguage},
    {2, 2, kPlain, VariableConversionNone},  // Boot timeout.
    // The user-defaults record is never saved into itself.
    {3, 3, kPlain | kNoUser, VariableConversionNone},
    {4, 4, kPlain | kInternal | kNoUser, VariableConversionNone},  // Form list.
    {5, 5, kPlain | VARIABLE_RULE_PASSWORDS_KEPT | VARIABLE_RULE_ENCODED_PASSWORDS, VariableConversionNone},
    {6, 6, kPlain | VARIABLE_RULE_ENCODED_PASSWORDS, VariableConversionNone},  // Drive security.
    {7, 7, kPlain, VariableConversionBootOrder},
    {8, 8, kPlain, VariableConversionLegacyOrder},
    {9, 10, kPlain | kInternal, VariableConversionNone},
    {11, 12, kPlain | kInternal | kNoUser, VariableConversionNone},  // Option and boot-menu counts.
    {13, 15, kPlain | kInternal, VariableConversionNone},            // 15: legacy device count.
    {17, 17, kInternal, VariableConversionNone},
    {18, 18, kInternal | VARIABLE_RULE_CARRY_FIRST_WORD, VariableConversionNone},  // Dynamic page count.
    {19, 20, kInternal, VariableConversionNone},
    {22, 22, kPlain | kInternal, VariableConversionNone},  // Driver-option count.
    {23, 23, kPlain, VariableConversionDriverOrder},
    {24, 25, kPlain | kInternal, VariableConversionNone},
    {26, 30, kInternal, VariableConversionNone},
    {47, 54, kPlain, VariableConversionNone},
};

const UINTN gVariableIndexRuleCount = sizeof(gVariableIndexRules) / sizeof(gVariableIndexRules[0]);

namespace {

const VARIABLE_INDEX_RULE *FindRule(UINT32 Index) {
  for (UINTN Row = 0; Row < gVariableIndexRuleCount; Row++) {
    if (Index >= gVariableIndexRules[Row].First && Index <= gVariableIndexRules[Row].Last) {
      return &gVariableIndexRules[Row];
    }
  }
  return nullptr;
}

}  // namespace

UINT32 GetVariableIndexRules(UINT32 Index) {
  const VARIABLE_INDEX_RULE *Rule = FindRule(Index);
  return Rule != nullptr ? Rule->Rules : 0;
}

VARIABLE_CONVERSION GetVariableIndexConversion(UINT32 Index) {
  const VARIABLE_INDEX_RULE *Rule = FindRule(Index);
  return Rule != nullptr ? Rule->Conversion : VariableConversionNone;
}

// The fixed prefix of the driver's variable table. The engine and the boot code address some
// variable stores by their position in the table (the VARIABLE_INDEX_* of
// engine/cache/VariableRules.h), so the compiled setup data starts its variable table with one
// record for each of those positions, and the forms' own stores follow. The prefix runs to
// index 54: the engine takes indexes 47 to 54 for plain NVRAM variables whatever their record
// says, so no store of the forms (nor of a formset another driver publishes at run time, which
// is appended after the compiled table) may land there.
//
// A form that declares a store with the name and GUID of a fixed record is bound to that record
// by the engine's parser, which is how a board's forms put questions on BootOrder, the legacy
// device count or the Setup variable itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/forms/Records.h"

namespace tools::formsdata {

// Index 55 is the first one the forms' stores may take.
constexpr uint32_t kFixedVariableCount = 55;

// {F8954A35-E5A4-42AD-831F-D93E4998CD94}: vendor GUID of the engine-internal records (kept in
// memory, never read from or written to NVRAM) and of the user-defaults variable.
#define SETUP_ENGINE_STORE_GUID \
  {0xF8954A35, 0xE5A4, 0x42AD, {0x83, 0x1F, 0xD9, 0x3E, 0x49, 0x98, 0xCD, 0x94}}

// One row of the prefix; an index without a row is a reserved engine-internal slot.
struct FixedVariable {
  uint32_t index;
  const char16_t *name;
  EFI_GUID guid;
  uint32_t attributes;  // 0: VARIABLE_DEFAULT_ATTRIBUTES when first read.
  uint32_t flags;       // VARIABLE_FLAG_*.
  uint16_t size;        // 0: the value's length varies (or, for Setup, comes from the forms).
};

// The named rows, in index order.
const std::vector<FixedVariable> &FixedVariableRows();

// The kFixedVariableCount records of the prefix: the rows above, and "Reserved<N>" records of
// SETUP_ENGINE_STORE_GUID (memory only, never written back) at every other index.
std::vector<VARIABLE_INFO> FixedVariableTable();

// Checks what the parser made of the prefix once the forms' stores were bound: each fixed
// record must keep its name and GUID (a name/value store of the same GUID would empty the name),
// and a store bound to a record of a fixed size must declare that size. On success the records
// get the prefix's attributes and flags back (the forms' declaration keeps only its varstore id,
// and its size where the prefix has none). False with a message otherwise.
bool SettleFixedVariables(std::vector<VARIABLE_INFO> *variables, std::string *error);

}  // namespace tools::formsdata

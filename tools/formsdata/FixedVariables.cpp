// The fixed prefix of the variable table, taken from the constants of the code that reads each
// record.
#include "tools/formsdata/FixedVariables.h"

#include <cstring>

#include "boot/options/BootOptions.h"
#include "boot/passwords/Passwords.h"
#include "boot/security/HddPassword.h"
#include "engine/cache/VariableRules.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/session/SaveActions.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/SetupVariableAccess.h"

namespace tools::formsdata {

namespace {

constexpr uint32_t kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kNvram = VARIABLE_FLAG_EFI_VARSTORE;
// A variable another part of the firmware owns and writes itself: read, never saved from setup.
constexpr uint32_t kOwnedElsewhere = VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NO_WRITE_BACK;
// A value the engine keeps for the forms while setup runs; it never reaches NVRAM.
constexpr uint32_t kInMemory = VARIABLE_FLAG_MEMORY_ONLY | VARIABLE_FLAG_NO_WRITE_BACK;
constexpr EFI_GUID kEngine = SETUP_ENGINE_STORE_GUID;

std::vector<FixedVariable> MakeRows() {
  return {
      // The board's Setup variable; its size and how it is reached come from the forms' store.
      {VARIABLE_INDEX_SETUP, u"Setup", gSetupVariableGuid, kNvBsRt, 0, 0},
      // An ASCII language code with its terminator.
      {VARIABLE_INDEX_PLATFORM_LANG, u"PlatformLang", gEfiGlobalVariableGuid, kNvBsRt, kNvram, 0},
      // Seconds the post handshake waits for a key.
      {VARIABLE_INDEX_BOOT_TIMEOUT, u"Timeout", gEfiGlobalVariableGuid, kNvBsRt, kNvram, sizeof(UINT16)},
      // The user-defaults record; its length follows what was saved.
      {VARIABLE_INDEX_USER_DEFAULTS, u"UserDefaults", kEngine, kNvBsRt, kNvram, 0},
      {VARIABLE_INDEX_FORM_LIST, u"FormList", kEngine, 0, kInMemory, 0},
      {VARIABLE_INDEX_SETUP_PASSWORDS, u"JOXVYKSetup", JOX_VYK_SETUP_VARIABLE_GUID, kNvBsRt, kNvram,
       sizeof(JOX_VYK_SETUP)},
      // The selected drive's security state. A save writes it back like every other store; with
      // boot-service access only it stays a volatile variable, and its password fields never
      // hold a typed drive password (the drive-security code takes those itself).
      {VARIABLE_INDEX_HDD_SECURITY, u"IDESecDev", gIdeSecDevGuid, kBs, kNvram, sizeof(HDD_SECURITY_CONFIG)},
      {VARIABLE_INDEX_BOOT_ORDER, u"BootOrder", gEfiGlobalVariableGuid, kNvBsRt, kNvram, 0},
      {VARIABLE_INDEX_LEGACY_DEV_ORDER, u"LegacyDevOrder", gLegacyDevOrderGuid, kNvBsRt, kNvram, 0},
      {VARIABLE_INDEX_BOOT_DELETIONS, u"BootDeletions", kEngine, 0, kInMemory, 0},
      // The option counts the boot layer publishes for the boot pages (2 bytes, boot-service access).
      {VARIABLE_INDEX_BOOT_OPTION_COUNT, u"BootManager", BOOT_MANAGER_VARIABLE_GUID, kBs, kNvram, sizeof(UINT16)},
      {VARIABLE_INDEX_BOOT_MENU_COUNT, u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID, kBs, kNvram, sizeof(UINT16)},
      // Devices of the legacy boot option selected on the boot pages.
      {VARIABLE_INDEX_LEGACY_DEVICE_COUNT, u"LegacyDeviceCount", kEngine, 0, kInMemory, sizeof(UINT16)},
      // Written by the formset loader after every change of the count.
      {VARIABLE_INDEX_DYNAMIC_PAGE_COUNT, DYNAMIC_PAGE_COUNT_NAME, DYNAMIC_PAGE_COUNT_GUID, kBs, kOwnedElsewhere,
       sizeof(UINT64)},
      {VARIABLE_INDEX_DRIVER_OPTION_COUNT, u"DriverManager", DRIVER_MANAGER_VARIABLE_GUID, kBs, kNvram,
       sizeof(UINT16)},
      {VARIABLE_INDEX_DRIVER_ORDER, u"DriverOrder", gEfiGlobalVariableGuid, kNvBsRt, kNvram, 0},
      {VARIABLE_INDEX_DRIVER_DELETIONS, u"DriverDeletions", kEngine, 0, kInMemory, 0},
  };
}

void CopyName(const char16_t *name, CHAR16 *out) {
  for (size_t i = 0; name[i] != 0 && i + 1 < VARIABLE_NAME_LENGTH; i++) {
    out[i] = static_cast<CHAR16>(name[i]);
  }
}

VARIABLE_INFO RecordOf(const FixedVariable &row) {
  VARIABLE_INFO record{};
  record.VendorGuid = row.guid;
  CopyName(row.name, record.Name);
  record.Attributes = row.attributes;
  record.VariableFlags = row.flags;
  record.Size = row.size;
  return record;
}

std::string Narrow(const CHAR16 *name) {
  std::string text;
  for (size_t i = 0; i < VARIABLE_NAME_LENGTH && name[i] != 0; i++) {
    text.push_back(name[i] < 0x80 ? static_cast<char>(name[i]) : '?');
  }
  return text;
}

}  // namespace

const std::vector<FixedVariable> &FixedVariableRows() {
  static const std::vector<FixedVariable> rows = MakeRows();
  return rows;
}

std::vector<VARIABLE_INFO> FixedVariableTable() {
  std::vector<VARIABLE_INFO> table(kFixedVariableCount);
  for (uint32_t index = 0; index < kFixedVariableCount; index++) {
    std::u16string name = u"Reserved";
    for (char digit : std::to_string(index)) {
      name.push_back(static_cast<char16_t>(digit));
    }
    table[index] = RecordOf({index, name.c_str(), kEngine, 0, kInMemory, 0});
  }
  for (const FixedVariable &row : FixedVariableRows()) {
    table[row.index] = RecordOf(row);
  }
  return table;
}

bool SettleFixedVariables(std::vector<VARIABLE_INFO> *variables, std::string *error) {
  std::vector<VARIABLE_INFO> fixed = FixedVariableTable();
  if (variables->size() < fixed.size()) {
    *error = "the variable table lost its fixed records";
    return false;
  }
  for (uint32_t index = 0; index < kFixedVariableCount; index++) {
    VARIABLE_INFO &record = (*variables)[index];
    const VARIABLE_INFO &want = fixed[index];
    std::string where = "fixed variable " + std::to_string(index) + " (" + Narrow(want.Name) + ")";
    if (std::memcmp(&record.VendorGuid, &want.VendorGuid, sizeof(EFI_GUID)) != 0 ||
        std::memcmp(record.Name, want.Name, sizeof(want.Name)) != 0) {
      *error = where + " was taken over by a store of the forms named '" + Narrow(record.Name) + "'";
      return false;
    }
    if (index == VARIABLE_INDEX_SETUP) {
      continue;  // The forms' Setup store says how Setup is reached and how big it is.
    }
    if (want.Size != 0 && record.Size != want.Size) {
      *error = where + ": the forms declare it with " + std::to_string(record.Size) + " bytes, the firmware keeps " +
               std::to_string(want.Size);
      return false;
    }
    record.Attributes = want.Attributes;
    record.VariableFlags = want.VariableFlags;
  }
  return true;
}

}  // namespace tools::formsdata

// Helpers of the setup data services' tests: an engine variable cache behind
// SETUP_VARIABLE_ACCESS_PROTOCOL, fixtures of named byte stores, and the services' state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/am4/Am4Board.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "screens/sysinfo/SystemInfo.h"

namespace services_test {

inline const bool kResetRegistered = [] {
  host::RegisterStateReset("screens-services", [] { ResetSystemInfoState(); });
  return true;
}();

// Byte stores by name: the cached variables the engine would hold.
using Stores = std::map<std::u16string, std::vector<uint8_t>>;

// Reads a fixture: lines "Name: hex bytes...", '#' starts a comment.
inline Stores ReadFixture(const std::string &file) {
  Stores stores;
  std::ifstream in(std::string(FW_SCREENS_FIXTURES_DIR) + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    std::u16string wide(name.begin(), name.end());
    std::istringstream bytes(line.substr(colon + 1));
    std::string byte;
    std::vector<uint8_t> &data = stores[wide];
    while (bytes >> byte) {
      data.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    }
  }
  return stores;
}

// The engine's cache as the services reach it. The stores named with the Setup GUID are found by
// name; the OCMR store by its own GUID.
struct VariableCache {
  Stores stores;
  static inline VariableCache *current = nullptr;
  SETUP_VARIABLE_ACCESS_PROTOCOL protocol{};
  EFI_HANDLE handle = nullptr;

  static EFI_STATUS EFIAPI Find(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size) {
    if (current == nullptr || Name == nullptr || Guid == nullptr || Data == nullptr || Size == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    std::u16string name(reinterpret_cast<const char16_t *>(Name));
    const bool ocmr = std::memcmp(Guid, &gOcmrSettingsGuid, sizeof(EFI_GUID)) == 0;
    const bool setup = std::memcmp(Guid, &gSetupVariableGuid, sizeof(EFI_GUID)) == 0;
    if (!(ocmr ? name == VARSTORE_OCMR_SETTINGS_NAME : setup)) {
      return EFI_NOT_FOUND;
    }
    auto it = current->stores.find(name);
    if (it == current->stores.end()) {
      return EFI_NOT_FOUND;
    }
    *Data = it->second.data();
    *Size = it->second.size();
    return EFI_SUCCESS;
  }

  explicit VariableCache(Stores initial) : stores(std::move(initial)) {
    current = this;
    protocol.FindVariableInCache = Find;
    EXPECT_EQ(gBS->InstallProtocolInterface(&handle, &gSetupVariableAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &protocol),
              EFI_SUCCESS);
  }
  ~VariableCache() {
    if (current == this) {
      current = nullptr;
    }
  }
  std::vector<uint8_t> &operator[](const std::u16string &name) { return stores[name]; }
};

// A UTF-16 text as UTF-8 for messages and comparisons; the escape shows as "<ESC>".
inline std::string Narrow(const CHAR16 *text) {
  std::string out;
  for (; text != nullptr && *text != 0; text++) {
    if (*text == 0x1B) {
      out += "<ESC>";
    } else if (*text == 0xB0) {
      out += "\xC2\xB0";
    } else {
      out += static_cast<char>(*text);
    }
  }
  return out;
}

inline void SetVariable(const char16_t *name, const EFI_GUID &guid, const std::vector<uint8_t> &data) {
  EFI_GUID copy = guid;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(name), &copy,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                             data.size(), const_cast<uint8_t *>(data.data())),
            EFI_SUCCESS);
}

}  // namespace services_test

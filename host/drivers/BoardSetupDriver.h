// The emulated board's setup driver: as a board's platform driver does, it publishes the board's
// setup forms (the FORMS package the build assembles from data/forms, with the driver's string
// packages of every language) on a handle of its own, owns the 451-byte `Setup` variable store
// (kept in NVRAM under its GUID and name) and answers config access for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/drivers/VarstoreDriver.h"

namespace host::drivers {

// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}
inline constexpr EFI_GUID kSetupVariableGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr UINT16 kSetupVariableSize = 451;

// The package list the driver publishes: the FORMS package, then every package of the string
// package list but its END. Empty when either input is damaged.
std::vector<UINT8> BoardSetupPackageList(const std::vector<UINT8> &formsPackage, const std::vector<UINT8> &stringList);

// Reads a whole file; empty when it cannot be read.
std::vector<UINT8> ReadBoardFile(const std::string &path);

class BoardSetupDriver {
 public:
  // The FORMS package and the string package list (as strpack writes it).
  BoardSetupDriver(const std::vector<UINT8> &formsPackage, const std::vector<UINT8> &stringList);

  // Publishes the forms and the store; EFI_INVALID_PARAMETER when the packages were damaged.
  EFI_STATUS Start();
  void Stop();

  EFI_HII_HANDLE HiiHandle() const { return mDriver ? mDriver->HiiHandle() : nullptr; }
  const std::vector<UINT8> &PackageList() const { return mPackageList; }
  // The store as the driver holds it.
  std::vector<UINT8> &Setup() { return mDriver->buffer; }
  VarstoreDriver &Store() { return *mDriver; }

 private:
  std::vector<UINT8> mPackageList;
  std::unique_ptr<VarstoreDriver> mDriver;
};

}  // namespace host::drivers

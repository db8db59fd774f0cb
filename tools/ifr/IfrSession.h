// Running the engine's IFR parser on the emulated board: install a package list into the HII
// database, parse its formsets into the build buffers, and merge them into the session tables as
// formset loading does, so that the accessors and the evaluator can run on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ifr/IfrSeams.h"

namespace tools::ifr {

// The FORMS packages of a package list (each a copy, its header first).
std::vector<std::vector<uint8_t>> FormsPackagesOf(const std::vector<uint8_t> &packageList);

// A package list around one FORMS package alone.
std::vector<uint8_t> PackageListAround(const std::vector<uint8_t> &formsPackage, const EFI_GUID &guid);

class IfrSession {
 public:
  IfrSession() = default;
  IfrSession(const IfrSession &) = delete;
  IfrSession &operator=(const IfrSession &) = delete;
  ~IfrSession();

  // Installs a package list; the HII handle or null.
  EFI_HII_HANDLE Install(const std::vector<uint8_t> &packageList);

  // Parses one FORMS package of an installed list. The package copy lives as long as the session.
  EFI_STATUS Parse(EFI_HII_HANDLE handle, const std::vector<uint8_t> &formsPackage);

  // Merges the build buffers into gPageTable, gControlData, gVariableTable and gPageIdTable.
  EFI_STATUS Merge();

  const std::vector<FORMSET_ENTRY> &Entries() const { return entries_; }

  // Frees the package copies (the destructor does it too): call it while the pool still runs.
  void Close();

 private:
  std::vector<FORMSET_ENTRY> entries_;
};

// Counts the opcodes of a FORMS package (0 when its stream is damaged).
size_t CountOpcodes(const std::vector<uint8_t> &formsPackage);

}  // namespace tools::ifr

// ifrdump [--save DIR] FILE...: lists the formsets of firmware images, package lists or FORMS
// packages; with --save also writes each FORMS package found to DIR/formset-N.bin.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "tools/ifr/IfrDump.h"
#include "tools/ifr/IfrSession.h"

// Boots the emulated core and the HII database once, then takes each file in turn: finds its
// package lists, saves their FORMS packages if asked, lists the formsets and prints the totals.
// The exit code is 2 for a usage error, and 1 when the database did not start, a file could not be
// read or a formset failed.
int main(int argc, char **argv) {
  std::string saveDir;
  int first = 1;
  // The option needs a directory behind it, hence argc > 2. For "ifrdump --save out a.bin" argc is
  // 4 and the files start at index 3.
  if (argc > 2 && std::string(argv[1]) == "--save") {
    saveDir = argv[2];
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: ifrdump [--save DIR] FILE...\n");
    return 2;
  }
  // Counts across all the files of the run, so packages of a later file do not overwrite those of
  // an earlier one.
  size_t saved = 0;
  host::BootCore();
  if (EFI_ERROR(host::StartHiiDatabase())) {
    std::fprintf(stderr, "ifrdump: the HII database did not start\n");
    return 1;
  }
  int result = 0;
  for (int index = first; index < argc; index++) {
    std::ifstream file(argv[index], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "ifrdump: cannot read %s\n", argv[index]);
      result = 1;
      continue;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::cout << "file " << argv[index] << "\n";
    std::vector<std::vector<uint8_t>> lists = tools::ifr::FindPackageLists(bytes);
    for (const auto &list : lists) {
      // Without --save the loop runs over an empty vector, so no package is extracted or written.
      for (const auto &forms : saveDir.empty() ? std::vector<std::vector<uint8_t>>{}
                                               : tools::ifr::FormsPackagesOf(list)) {
        std::ofstream out(saveDir + "/formset-" + std::to_string(++saved) + ".bin", std::ios::binary);
        out.write(reinterpret_cast<const char *>(forms.data()), static_cast<std::streamsize>(forms.size()));
      }
    }
    size_t failed = 0;
    size_t formsets = 0, opcodes = 0;
    for (const auto &summary : tools::ifr::DumpPackageLists(lists, std::cout)) {
      formsets++;
      opcodes += summary.opcodes;
      failed += summary.failed ? 1 : 0;
    }
    std::cout << "file totals: " << formsets << " formsets, " << opcodes << " opcodes";
    if (failed != 0) {
      std::cout << ", " << failed << " failed";
      result = 1;
    }
    std::cout << "\n";
  }
  host::ShutdownCore();
  return result;
}

// ifrdump FILE...: lists the formsets of firmware images, package lists or FORMS packages.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "tools/ifr/IfrDump.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ifrdump FILE...\n");
    return 2;
  }
  host::BootCore();
  if (EFI_ERROR(host::StartHiiDatabase())) {
    std::fprintf(stderr, "ifrdump: the HII database did not start\n");
    return 1;
  }
  int result = 0;
  for (int index = 1; index < argc; index++) {
    std::ifstream file(argv[index], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "ifrdump: cannot read %s\n", argv[index]);
      result = 1;
      continue;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::cout << "file " << argv[index] << "\n";
    size_t failed = 0;
    size_t formsets = 0, opcodes = 0;
    for (const auto &summary : tools::ifr::DumpPackageLists(tools::ifr::FindPackageLists(bytes), std::cout)) {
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

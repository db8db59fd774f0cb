// nvarstore: writes an NVAR variable store from its text description (see NvarText.h).
//
//   nvarstore DESCRIPTION -o OUTPUT
#include <cstdio>
#include <string>
#include <vector>

#include "host/support/FileIo.h"
#include "tools/nvar/NvarText.h"

int main(int argc, char **argv) {
  std::string input, output;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty()) {
      input = arg;
    } else {
      // A second positional word clears the input, so the check below prints the usage text and
      // exits with 2.
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "usage: nvarstore DESCRIPTION -o OUTPUT\n");
    return 2;
  }
  std::string text;
  std::string error;
  if (!host::ReadRegularFile(input, &text, &error)) {
    std::fprintf(stderr, "nvarstore: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> store;
  // The whole store is built in memory before the output is touched, so an error in the
  // description leaves an earlier output file as it was. The message carries the input name here
  // because BuildNvarStore only knows line numbers.
  if (!nvartext::BuildNvarStore(text, store, error)) {
    std::fprintf(stderr, "nvarstore: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (!host::WriteFileAtomically(output, store.data(), store.size(), &error)) {
    std::fprintf(stderr, "nvarstore: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

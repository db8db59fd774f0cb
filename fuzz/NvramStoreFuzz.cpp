// Fuzz target of the emulated board's variable store reader: any bytes are refused or parsed into
// variables that write back to exactly the same bytes.
// fuzz-deps:
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/VariableStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so that a read past the end is caught.
  std::vector<uint8_t> image(data, data + size);
  std::vector<host::StoredVariable> variables;
  std::string reason;
  if (host::ParseVariableStore(image.data(), image.size(), variables, reason)) {
    if (host::SerializeVariableStore(variables) != image) {
      std::fprintf(stderr, "a parsed store does not write back to the same bytes\n");
      std::abort();
    }
  } else if (!variables.empty() || reason.empty()) {
    std::fprintf(stderr, "a refused store left variables or no reason\n");
    std::abort();
  }
  return 0;
}

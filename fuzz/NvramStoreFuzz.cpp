// Fuzz target of the emulated board's variable store reader. Each input is read twice: as it is,
// and with its body size and CRCs made right, so that the record checks below the CRCs are
// reached. A store is refused or parsed into variables that write back to exactly its bytes;
// what the salvage takes from a refused one writes a store that the reader takes whole.
// fuzz-deps:
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/VariableStore.h"

namespace {

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Check(const std::vector<uint8_t> &image) {
  std::vector<host::StoredVariable> variables;
  std::string reason;
  size_t skipped = 0;
  if (host::ParseVariableStore(image.data(), image.size(), variables, reason)) {
    if (host::SerializeVariableStore(variables) != image) {
      Fail("a parsed store does not write back to the same bytes");
    }
    // A good store loses nothing to the salvage either.
    std::vector<host::StoredVariable> salvaged = host::SalvageVariableStore(image.data(), image.size(), &skipped);
    if (skipped != 0 || host::SerializeVariableStore(salvaged) != image) {
      Fail("the salvage of a good store differs from the store");
    }
    return;
  }
  if (!variables.empty() || reason.empty()) {
    Fail("a refused store left variables or no reason");
  }
  std::vector<host::StoredVariable> salvaged = host::SalvageVariableStore(image.data(), image.size(), &skipped);
  std::vector<uint8_t> rewritten = host::SerializeVariableStore(salvaged);
  std::vector<host::StoredVariable> again;
  if (!host::ParseVariableStore(rewritten.data(), rewritten.size(), again, reason) || again.size() != salvaged.size()) {
    Fail("what the salvage took does not make a store the reader takes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Copies of exactly the input's size, so that a read past the end is caught.
  std::vector<uint8_t> image(data, data + size);
  Check(image);
  if (size >= sizeof(host::NVRAM_STORE_HEADER)) {
    host::NVRAM_STORE_HEADER header;
    std::memcpy(&header, image.data(), sizeof(header));
    header.BodySize = static_cast<uint32_t>(size - sizeof(header));
    header.BodyCrc32 = host::core::Crc32(image.data() + sizeof(header), header.BodySize);
    header.HeaderCrc32 = 0;
    header.HeaderCrc32 = host::core::Crc32(&header, sizeof(header));
    std::memcpy(image.data(), &header, sizeof(header));
    Check(image);
  }
  return 0;
}

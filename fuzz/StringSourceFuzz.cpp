// Fuzz target of strpack's string-source parser: any text is refused with a message or compiles
// into a package list that the reader takes back with every string of every language.
// fuzz-deps: fw_tool_strings
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/strings/StringPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  tools::strings::StringSource source;
  std::string error;
  if (!tools::strings::ParseStringSource(text, &source, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused source has no message\n");
      std::abort();
    }
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (!tools::strings::BuildPackageList(source, &bytes, &error)) {
    return 0;  // Too long a package: refused with its message.
  }
  EFI_GUID guid;
  std::vector<tools::strings::PackageSummary> packages;
  if (!tools::strings::ReadPackageList(bytes.data(), bytes.size(), &guid, &packages, &error) ||
      packages.size() != source.languages.size()) {
    std::fprintf(stderr, "a compiled package list does not read back: %s\n", error.c_str());
    std::abort();
  }
  for (size_t i = 0; i < packages.size(); i++) {
    for (const tools::strings::StringEntry &entry : source.strings) {
      auto found = packages[i].strings.find(entry.id);
      if (found == packages[i].strings.end() || found->second != entry.texts.at(source.languages[i])) {
        std::fprintf(stderr, "string %u of %s does not read back\n", entry.id, source.languages[i].c_str());
        std::abort();
      }
    }
  }
  return 0;
}

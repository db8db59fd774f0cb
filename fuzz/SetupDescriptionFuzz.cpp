// Fuzz target of setupdata's description parser: any text is refused with a message, or gives
// tables whose indexes all point at records and which the writer serializes (or refuses with a
// message) and wraps in a section.
// fuzz-deps: fw_tool_setupdata
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/setupdata/SetupDataWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  tools::setupdata::SetupDataSpec spec;
  std::string error;
  if (!tools::setupdata::ParseSetupDescription(text, &spec, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused description has no message\n");
      std::abort();
    }
    return 0;
  }
  if (!tools::setupdata::CheckSetupIndexes(spec, &error)) {
    std::fprintf(stderr, "a parsed description has an index that points nowhere: %s\n", error.c_str());
    std::abort();
  }
  std::vector<uint8_t> setupData, section;
  if (!tools::setupdata::WriteSetupData(spec, &setupData, nullptr, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused table set has no message\n");
      std::abort();
    }
    return 0;
  }
  if (!tools::setupdata::BuildSetupDataSection(setupData, &section, &error) || section.size() <= setupData.size()) {
    std::fprintf(stderr, "setup data does not make a section: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}

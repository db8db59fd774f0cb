// formsdata DESCRIPTION FORMS -o OUTPUT: the setup-data description (tools/setupdata's language)
// with the forms of a FORMS package appended through the engine's parser, written as setup data.
// The variable table starts with the fixed records of FixedVariables.h; the description declares
// no variables of its own.
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "host/support/FileIo.h"
#include "tools/formsdata/FormsData.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string description, forms, output;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (description.empty()) {
      description = args[i];
    } else if (forms.empty()) {
      forms = args[i];
    } else {
      output.clear();
      break;
    }
  }
  if (description.empty() || forms.empty() || output.empty()) {
    std::fprintf(stderr, "usage: formsdata DESCRIPTION FORMS -o OUTPUT\n");
    return 2;
  }
  std::string text, package, error;
  if (!host::ReadRegularFile(description, &text, &error) || !host::ReadRegularFile(forms, &package, &error)) {
    std::fprintf(stderr, "formsdata: %s\n", error.c_str());
    return 1;
  }
  host::BootCore();
  if (EFI_ERROR(host::StartHiiDatabase())) {
    std::fprintf(stderr, "formsdata: the HII database did not start\n");
    return 1;
  }
  tools::setupdata::SetupDataSpec spec;
  std::vector<uint8_t> bytes(package.begin(), package.end());
  std::vector<uint8_t> data;
  if (!tools::setupdata::ParseSetupDescription(text, &spec, &error)) {
    std::fprintf(stderr, "formsdata: %s: %s\n", description.c_str(), error.c_str());
    return 1;
  }
  if (!tools::formsdata::AppendParsedForms(bytes, &spec, &error) ||
      !tools::setupdata::WriteSetupData(spec, &data, nullptr, &error)) {
    std::fprintf(stderr, "formsdata: %s: %s\n", forms.c_str(), error.c_str());
    return 1;
  }
  if (!host::WriteFileAtomically(output, data.data(), data.size(), &error)) {
    std::fprintf(stderr, "formsdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// setupdata: builds the compiled setup data from a description and writes it as the bare setup
// data, the section data as ReadSection returns it, or the whole freeform section.
//
//   setupdata DESCRIPTION -o OUTPUT [--data | --section-data | --section]   (default --data)
//
// The description has one statement a line, each a keyword and name=value fields ('#' starts a
// comment); records are numbered in the order they appear:
//
//   formset guid=GUID [title=N] [footer=N]
//   pageid guid=GUID [class=N] [subclass=N] [package-length=N]   (the length from the second on)
//   variable guid=GUID name=NAME size=N [attributes=N] [flags=N] [varstore=N]
//   control type=N [prompt=N] [help=N] [page=N] [destination=N] [variable=N] [question=N] [flags=N]
//   page [form=N] [title=N] [pageid=N] [parent=N] [flags=N] [controls=I,J,...]
//
// Control 0 is the empty control; the first page is the root page.
#include <cstdio>
#include <string>
#include <vector>

#include "host/support/FileIo.h"
#include "tools/setupdata/SetupDataWriter.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string input, output, form = "--data";
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--data" || args[i] == "--section-data" || args[i] == "--section") {
      form = args[i];
    } else if (input.empty()) {
      input = args[i];
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr,
                 "usage: setupdata DESCRIPTION -o OUTPUT [--data | --section-data | --section]\n");
    return 2;
  }
  std::string text;
  std::string error;
  if (!host::ReadRegularFile(input, &text, &error)) {
    std::fprintf(stderr, "setupdata: %s\n", error.c_str());
    return 1;
  }
  tools::setupdata::SetupDataSpec spec;
  std::vector<uint8_t> data, bytes;
  if (!tools::setupdata::ParseSetupDescription(text, &spec, &error) ||
      !tools::setupdata::WriteSetupData(spec, &data, nullptr, &error)) {
    std::fprintf(stderr, "setupdata: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (form == "--data") {
    bytes = data;
  } else if (form == "--section-data") {
    bytes = tools::setupdata::SetupDataSectionData(data);
  } else if (!tools::setupdata::BuildSetupDataSection(data, &bytes, &error)) {
    std::fprintf(stderr, "setupdata: %s\n", error.c_str());
    return 1;
  }
  if (!host::WriteFileAtomically(output, bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "setupdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// ifrasm SOURCE -o OUT [--list GUID]: assembles IFR text into a FORMS package, or with --list
// into a package list that also holds the declared strings (en-US).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "host/fv/FvImage.h"
#include "tools/ifr/IfrAssembler.h"

// Turns the IFR source named on the command line into a binary file. The whole source is read into
// memory and assembled, then wrapped in a package list if a GUID was given, and written last. The
// output is opened only after assembly and the GUID check have succeeded, so a mistake in either
// leaves an existing output file untouched.
int main(int argc, char **argv) {
  std::string input, output, listGuid;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--list" && i + 1 < argc) {
      listGuid = argv[++i];
    } else if (arg == "--opcodes") {
      // Answers at once and ignores the remaining arguments, so no source or output is needed.
      std::fputs(tools::ifr::DescribeOpcodes().c_str(), stdout);
      return 0;
    } else if (input.empty()) {
      input = arg;
    } else {
      // A second source name empties input, which makes the check after the loop print the usage.
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "usage: ifrasm SOURCE -o OUT [--list GUID] | ifrasm --opcodes\n");
    return 2;
  }
  std::ifstream file(input);
  if (!file) {
    std::fprintf(stderr, "ifrasm: cannot read %s\n", input.c_str());
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  tools::ifr::AssembledForms forms;
  std::string error;
  if (!tools::ifr::AssembleIfr(text.str(), input, &forms, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = forms.package;
  if (!listGuid.empty()) {
    EFI_GUID guid;
    if (!host::fv::ParseGuid(listGuid, &guid)) {
      std::fprintf(stderr, "ifrasm: not a GUID: %s\n", listGuid.c_str());
      return 2;
    }
    bytes = tools::ifr::BuildFormsPackageList(forms, guid);
  }
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "ifrasm: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

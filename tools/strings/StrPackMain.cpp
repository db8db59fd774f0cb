// strpack: compiles the driver's string source into an HII package list (.hpk), or lists the
// languages of a compiled package list with their string counts.
//
//   strpack SOURCE -o OUTPUT.hpk
//   strpack --list FILE.hpk
#include <cstdio>
#include <string>
#include <vector>

#include "host/support/FileIo.h"
#include "tools/strings/StringPackage.h"

namespace {

// Runs the string compiler from the command line: it parses a text source, builds the package list
// in memory and writes it out, or with --list reads a package list back and prints a summary. Each
// step runs only when the one before it succeeded, so a bad source never reaches the write of the
// output. Messages go to stderr, and the exit status is 2 for wrong usage, 1 for a failure and 0
// for success.
int Usage() {
  std::fprintf(stderr, "usage: strpack SOURCE -o OUTPUT.hpk\n       strpack --list FILE.hpk\n");
  return 2;
}

int List(const std::string &path) {
  std::string data;
  std::string error;
  if (!host::ReadRegularFile(path, &data, &error)) {
    std::fprintf(stderr, "strpack: %s\n", error.c_str());
    return 1;
  }
  EFI_GUID guid;
  std::vector<tools::strings::PackageSummary> packages;
  if (!tools::strings::ReadPackageList(reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                                       &guid, &packages, &error)) {
    std::fprintf(stderr, "strpack: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("package list %s\n", tools::strings::GuidText(guid).c_str());
  for (const auto &package : packages) {
    std::printf("%s %zu strings\n", package.language.c_str(), package.stringCount);
  }
  // Output is buffered, so a full disk may show up only at the flush; without this test a cut
  // listing would exit with 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "strpack: cannot write the listing\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--list") {
    return List(args[1]);
  }
  // The compile form has one fixed order, with -o in second place.
  if (args.size() != 3 || args[1] != "-o") {
    return Usage();
  }
  std::string text;
  std::string error;
  if (!host::ReadRegularFile(args[0], &text, &error)) {
    std::fprintf(stderr, "strpack: %s\n", error.c_str());
    return 1;
  }
  tools::strings::StringSource source;
  std::vector<uint8_t> bytes;
  if (!tools::strings::ParseStringSource(text, &source, &error) ||
      !tools::strings::BuildPackageList(source, &bytes, &error)) {
    std::fprintf(stderr, "strpack: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  if (!host::WriteFileAtomically(args[2], bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "strpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// strpack: compiles the driver's string source into an HII package list (.hpk), or lists the
// languages of a compiled package list with their string counts.
//
//   strpack SOURCE -o OUTPUT.hpk
//   strpack --list FILE.hpk
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/strings/StringPackage.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: strpack SOURCE -o OUTPUT.hpk\n       strpack --list FILE.hpk\n");
  return 2;
}

bool ReadFile(const std::string &path, std::string *data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

int List(const std::string &path) {
  std::string data;
  if (!ReadFile(path, &data)) {
    std::fprintf(stderr, "strpack: cannot read %s\n", path.c_str());
    return 1;
  }
  EFI_GUID guid;
  std::vector<tools::strings::PackageSummary> packages;
  std::string error;
  if (!tools::strings::ReadPackageList(reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                                       &guid, &packages, &error)) {
    std::fprintf(stderr, "strpack: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("package list %s\n", tools::strings::GuidText(guid).c_str());
  for (const auto &package : packages) {
    std::printf("%s %zu strings\n", package.language.c_str(), package.stringCount);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--list") {
    return List(args[1]);
  }
  if (args.size() != 3 || args[1] != "-o") {
    return Usage();
  }
  std::string text;
  if (!ReadFile(args[0], &text)) {
    std::fprintf(stderr, "strpack: cannot read %s\n", args[0].c_str());
    return 1;
  }
  tools::strings::StringSource source;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!tools::strings::ParseStringSource(text, &source, &error) ||
      !tools::strings::BuildPackageList(source, &bytes, &error)) {
    std::fprintf(stderr, "strpack: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  std::string temporary = args[2] + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "strpack: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), args[2].c_str()) != 0) {
    std::fprintf(stderr, "strpack: cannot write %s\n", args[2].c_str());
    return 1;
  }
  return 0;
}

// fvbuild: builds firmware volumes or FFS files from a manifest (see FvBuilder.cpp for the
// language).
//   fvbuild -o OUTPUT MANIFEST       reads the manifest from a file
//   fvbuild -o OUTPUT -e TEXT        takes the manifest from the command line
//   -D NAME=VALUE                    gives ${NAME} in the manifest its value
#include <iostream>
#include <map>
#include <string>

#include "host/support/FileIo.h"
#include "tools/fv/FvBuilder.h"

namespace {

int Usage() {
  std::cerr << "usage: fvbuild -o OUTPUT [-D NAME=VALUE]... (MANIFEST | -e MANIFEST-TEXT)\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output, manifestPath, inlineText;
  bool haveInline = false;
  std::map<std::string, std::string> variables;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "-e" && i + 1 < argc) {
      inlineText = argv[++i];
      haveInline = true;
    } else if (arg == "-D" && i + 1 < argc) {
      std::string definition = argv[++i];
      size_t equals = definition.find('=');
      if (equals == std::string::npos || equals == 0) {
        return Usage();
      }
      variables[definition.substr(0, equals)] = definition.substr(equals + 1);
    } else if (arg == "--help") {
      return Usage();
    } else if (manifestPath.empty() && !arg.empty() && arg[0] != '-') {
      manifestPath = arg;
    } else {
      return Usage();
    }
  }
  if (output.empty() || haveInline == !manifestPath.empty()) {
    return Usage();
  }
  std::string text = inlineText;
  std::string baseDir = ".";
  std::string error;
  if (!haveInline) {
    if (!host::ReadRegularFile(manifestPath, &text, &error)) {
      std::cerr << "fvbuild: " << error << "\n";
      return 1;
    }
    size_t slash = manifestPath.rfind('/');
    if (slash != std::string::npos) {
      baseDir = manifestPath.substr(0, slash);
    }
  }
  tools::fv::Manifest manifest;
  std::vector<uint8_t> image;
  if (!tools::fv::ParseManifest(text, baseDir, &manifest, &error, variables) ||
      !tools::fv::BuildManifest(manifest, &image, &error)) {
    std::cerr << "fvbuild: " << (haveInline ? "-e" : manifestPath) << ": " << error << "\n";
    return 1;
  }
  if (!host::WriteFileAtomically(output, image.data(), image.size(), &error)) {
    std::cerr << "fvbuild: " << error << "\n";
    return 1;
  }
  return 0;
}

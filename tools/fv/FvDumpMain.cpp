// fvdump IMAGE: lists the firmware volumes, files and sections of an image file.
#include <iostream>
#include <string>
#include <vector>

#include "host/support/FileIo.h"
#include "tools/fv/FvDump.h"

// Reads the image named on the command line and lists it on standard output through DumpImage. It
// returns 2 for wrong usage and 1 when reading or writing fails or no volume is found; damage
// inside a volume still returns 0.
int main(int argc, char **argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: fvdump IMAGE\n"
                 "Lists every firmware volume of IMAGE, its files and their sections.\n";
    return 2;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!host::ReadRegularFile(argv[1], &image, &error)) {
    std::cerr << "fvdump: " << error << "\n";
    return 1;
  }
  tools::fv::DumpTotals totals = tools::fv::DumpImage(image.data(), image.size(), std::cout);
  std::cout.flush();
  // The flush above forces buffered output out, so a full disk or closed pipe shows here.
  if (!std::cout) {
    std::cerr << "fvdump: cannot write the listing\n";
    return 1;
  }
  if (totals.volumes == 0) {
    std::cerr << "fvdump: no firmware volume in " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

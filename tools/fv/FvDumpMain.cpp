// fvdump IMAGE: lists the firmware volumes, files and sections of an image file.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "tools/fv/FvDump.h"

int main(int argc, char **argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: fvdump IMAGE\n"
                 "Lists every firmware volume of IMAGE, its files and their sections.\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "fvdump: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  tools::fv::DumpTotals totals = tools::fv::DumpImage(image.data(), image.size(), std::cout);
  if (totals.volumes == 0) {
    std::cerr << "fvdump: no firmware volume in " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

// Listing of the formsets of firmware images and form packages, parsed by the engine's parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tools::ifr {

struct FormsetSummary {
  std::string guid;
  size_t pages = 0;
  size_t controls = 0;
  size_t opcodes = 0;
  bool failed = false;
};

// The HII package lists of an image: the "HII" resources of its PE32 images (and the driver
// resource sections of our own firmware files), searched through every volume; a package list
// or a raw FORMS package given directly is returned as it is (a FORMS package wrapped in a list).
std::vector<std::vector<uint8_t>> FindPackageLists(const std::vector<uint8_t> &image);

// Parses and lists every formset of the package lists; returns one summary per formset.
// The emulated core must be running.
std::vector<FormsetSummary> DumpPackageLists(const std::vector<std::vector<uint8_t>> &lists, std::ostream &out);

}  // namespace tools::ifr

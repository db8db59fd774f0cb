// Listing of the firmware volumes of an image: every volume, file and section, one line each,
// nested volumes inside encapsulated sections included, and the totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace tools::fv {

struct DumpTotals {
  size_t volumes = 0;
  size_t files = 0;
  size_t sections = 0;
  size_t damaged = 0;  // Volumes, file lists and sections that could not be walked.
};

// Writes the listing of every volume found in (data, size) and returns the totals.
DumpTotals DumpImage(const uint8_t *data, size_t size, std::ostream &out);

}  // namespace tools::fv

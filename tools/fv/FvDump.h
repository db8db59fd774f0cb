// Listing of the firmware volumes of an image: every volume, file and section, one line each,
// nested volumes inside encapsulated sections included, and the totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "host/fv/FvImage.h"

namespace tools::fv {

struct DumpTotals {
  size_t volumes = 0;
  size_t files = 0;
  size_t sections = 0;
  size_t damaged = 0;  // Volumes, file lists and sections that could not be walked.
  bool budgetSpent = false;  // Sections were left closed: the image unpacks to too much.
};

// Writes the listing of every volume found in (data, size) and returns the totals. Everything
// the image's sections unpack to counts against one budget of decodeBudget bytes.
DumpTotals DumpImage(const uint8_t *data, size_t size, std::ostream &out,
                     size_t decodeBudget = host::fv::kImageDecodeBudget);

}  // namespace tools::fv

// The EDID block of the board's display: a 128-byte base block whose first detailed timing is the
// display's preferred mode.
#pragma once

#include <cstdint>
#include <vector>

namespace host::consoles {

// The block for a display whose preferred (native) mode is width x height (each 1 to 4095),
// with a valid header and checksum.
std::vector<uint8_t> BuildEdid(uint32_t width, uint32_t height);

}  // namespace host::consoles

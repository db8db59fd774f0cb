// The board display's EDID block.
#include "host/consoles/Edid.h"

#include <algorithm>

namespace host::consoles {

std::vector<uint8_t> BuildEdid(uint32_t width, uint32_t height) {
  width = std::clamp<uint32_t>(width, 1, 4095);
  height = std::clamp<uint32_t>(height, 1, 4095);
  std::vector<uint8_t> edid(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  // Manufacturer "EMU" (three 5-bit letters, big-endian), product 1, serial 1, week 1 of 2026.
  uint16_t maker = static_cast<uint16_t>(((('E' - '@') & 0x1F) << 10) | ((('M' - '@') & 0x1F) << 5) | (('U' - '@') & 0x1F));
  edid[8] = static_cast<uint8_t>(maker >> 8);
  edid[9] = static_cast<uint8_t>(maker);
  edid[10] = 0x01;
  edid[12] = 0x01;
  edid[16] = 1;
  edid[17] = 2026 - 1990;
  edid[18] = 1;     // Version 1.4.
  edid[19] = 4;
  edid[20] = 0xA5;  // Digital input, 8 bits per colour, DisplayPort.
  edid[21] = 53;    // Screen size in cm.
  edid[22] = 30;
  edid[23] = 120;   // Gamma 2.2.
  edid[24] = 0x06;  // sRGB default; the first detailed timing is the preferred mode.
  // Standard timings unused.
  for (int i = 38; i < 54; i++) {
    edid[i] = 0x01;
  }
  // First detailed timing: the preferred mode, with 10 % blanking and a 60 Hz refresh.
  uint32_t horizontalBlank = std::max<uint32_t>(width / 10, 16);
  uint32_t verticalBlank = std::max<uint32_t>(height / 25, 4);
  uint64_t clock = static_cast<uint64_t>(width + horizontalBlank) * (height + verticalBlank) * 60 / 10000;
  clock = std::min<uint64_t>(clock, 0xFFFF);
  edid[54] = static_cast<uint8_t>(clock);
  edid[55] = static_cast<uint8_t>(clock >> 8);
  edid[56] = static_cast<uint8_t>(width);
  edid[57] = static_cast<uint8_t>(horizontalBlank);
  edid[58] = static_cast<uint8_t>(((width >> 8) << 4) | ((horizontalBlank >> 8) & 0x0F));
  edid[59] = static_cast<uint8_t>(height);
  edid[60] = static_cast<uint8_t>(verticalBlank);
  edid[61] = static_cast<uint8_t>(((height >> 8) << 4) | ((verticalBlank >> 8) & 0x0F));
  edid[62] = static_cast<uint8_t>(horizontalBlank / 4);  // Sync offset and width.
  edid[63] = static_cast<uint8_t>(horizontalBlank / 4);
  edid[64] = 0x31;
  edid[71] = 0x1E;  // Digital separate sync.
  // Descriptor 2: the display name.
  const char name[] = "EMULATED";
  edid[75] = 0xFC;
  for (size_t i = 0; i < 13; i++) {
    edid[77 + i] = i < sizeof(name) - 1 ? static_cast<uint8_t>(name[i]) : (i == sizeof(name) - 1 ? 0x0A : 0x20);
  }
  // Descriptors 3 and 4: dummy.
  edid[93] = 0x10;
  edid[111] = 0x10;
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; i++) {
    sum = static_cast<uint8_t>(sum + edid[i]);
  }
  edid[127] = static_cast<uint8_t>(0x100 - sum);
  return edid;
}

}  // namespace host::consoles

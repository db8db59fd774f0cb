// Fuzz target of the system information's reading of a drive's IDENTIFY data: the model, the
// 48-bit and 28-bit sector counts and the logical sector size become a storage text, which must
// stay terminated inside its buffer whatever the drive reports.
// fuzz-deps: fw_screens
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screens/sysinfo/SystemInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  UINT16 identify[256] = {};
  std::memcpy(identify, data + 1, size - 1 < sizeof(identify) ? size - 1 : sizeof(identify));
  CHAR16 text[SYSINFO_STORAGE_TEXT_LENGTH + 1];
  for (CHAR16 &c : text) c = 0xFFFF;
  FormatDriveText(text, data[0] % 6, identify);
  // The text never runs into the guard character past the buffer, and is terminated when written.
  if (text[SYSINFO_STORAGE_TEXT_LENGTH] != 0xFFFF) {
    std::abort();
  }
  if (text[0] != 0xFFFF) {
    bool terminated = false;
    for (size_t i = 0; i < SYSINFO_STORAGE_TEXT_LENGTH; i++) terminated |= text[i] == 0;
    if (!terminated) {
      std::abort();
    }
  }
  return 0;
}

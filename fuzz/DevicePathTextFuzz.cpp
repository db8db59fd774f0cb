// Fuzz target of the short device-path text: the input is a device path of exactly its size.
// fuzz-deps: fw_boot
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/seams/BootSeam.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  std::vector<UINT8> Path(Input, Input + Size);
  if (Path.empty()) {
    return 0;
  }
  host::BootCore();
  CHAR16 *Text = DevicePathToShortText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Path.size());
  if (Text != nullptr) {
    size_t Length = 0;
    while (Text[Length] != 0) Length++;
    if (Length * sizeof(CHAR16) >= DEVICE_PATH_SHORT_TEXT_MAX_BYTES) {
      __builtin_trap();
    }
    FreePoolAndClear(&Text);
  }
  host::ShutdownCore();
  fuzz::CheckPoolAndReset();
  return 0;
}

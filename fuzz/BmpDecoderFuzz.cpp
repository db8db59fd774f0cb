// Fuzz target of the BMP decoder (our own parser of headers, palettes, bit fields and run
// lengths): through the decoder factory and directly, at full size and sampled, then the pool
// must be clean.
// fuzz-deps: fw_gui_gfx
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

// Pixels of the largest image decoded in full here. Larger ones (up to the decoder's own limit)
// are only sized: full decodes of them would make the run's memory grow without finding more.
constexpr int64_t kFuzzPixels = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  {
    SkBitmap bounds;
    if (SkDecodeBMP(data, size, &bounds, SkImageDecoder::kDecodeBounds_Mode, 1, nullptr) &&
        static_cast<int64_t>(bounds.width()) * bounds.height() > kFuzzPixels) {
      return 0;
    }
  }
  {
    SkBitmap bitmap;
    if (SkImageDecoder::DecodeMemory(data, size, &bitmap, SkBitmap::kARGB_8888_Config,
                                     SkImageDecoder::kDecodePixels_Mode)) {
      volatile uint32_t sum = 0;
      for (int y = 0; y < bitmap.height(); y++) sum = sum + *bitmap.getAddr32(bitmap.width() - 1, y);
    }
    if (SkDecodeBMP(data, size, &bitmap, SkImageDecoder::kDecodePixels_Mode, 2, nullptr)) {
      volatile uint32_t sum = 0;
      for (int y = 0; y < bitmap.height(); y++) sum = sum + *bitmap.getAddr32(bitmap.width() - 1, y);
    }
  }
  SkGraphics::Term();

  fuzz::CheckPoolAndReset();
  return 0;
}

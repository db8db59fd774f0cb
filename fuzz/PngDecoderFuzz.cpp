// Fuzz target of the PNG decoder (libpng under our stream, pool and limits): the decoder factory
// and a full decode, at full size and sampled, then the pool must be clean.
// fuzz-deps: fw_gui_gfx
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkStream.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

// Pixels of the largest image decoded in full here. Larger ones (up to the decoder's own limit)
// are only sized: full decodes of them would make the run's memory grow without finding more.
constexpr int64_t kFuzzPixels = 1 << 16;

namespace {

// Every input ends with the pool checked and emptied, the early ones included: an input that
// left blocks (or freed ones in the pool's quarantine) behind would make libFuzzer see more
// allocations than frees on every run and, after a thousand such runs, stop checking for leaks.
struct EndOfInput {
  ~EndOfInput() {
    SkGraphics::Term();
    fuzz::CheckPoolAndReset();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EndOfInput end;
  SkBitmap bounds;
  if (SkImageDecoder::DecodeMemory(data, size, &bounds, SkBitmap::kARGB_8888_Config,
                                   SkImageDecoder::kDecodeBounds_Mode) &&
      static_cast<int64_t>(bounds.width()) * bounds.height() > kFuzzPixels) {
    return 0;
  }
  for (int sample : {1, 3}) {
    SkMemoryStream *stream = SkMemoryStream::Create(data, size);
    if (stream == nullptr) break;
    SkImageDecoder *decoder = SkPNGImageDecoder::Factory(stream);
    if (decoder != nullptr && stream->rewind()) {
      decoder->setSampleSize(sample);
      SkBitmap bitmap;
      if (decoder->decode(stream, &bitmap, SkBitmap::kARGB_8888_Config,
                          SkImageDecoder::kDecodePixels_Mode)) {
        // Every pixel of a decoded image is readable.
        volatile uint32_t sum = 0;
        for (int y = 0; y < bitmap.height(); y++) sum = sum + *bitmap.getAddr32(bitmap.width() - 1, y);
      }
    }
    PoolDelete(&decoder);
    stream->unref();
  }
  return 0;
}

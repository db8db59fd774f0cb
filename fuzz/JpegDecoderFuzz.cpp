// Fuzz target of the GUI's JPEG decoder (marker walk, table segments, Huffman and entropy
// decoding): through the decoder factory at full size and through the decoder with a sample
// size; the plain Huffman search must decode exactly like the lookup tables; then the pool
// must be clean.
// fuzz-deps: fw_gui_resources fw_gui_gfx fw_boot
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzPool.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkStream.h"
#include "gui/resources/JpegDecoder.h"
#include "host/core/HostCore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

// Pixels of the largest picture decoded here; larger ones are only parsed, since decoding them
// would only make the run's memory grow.
constexpr uint64_t kFuzzPixels = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (ParseJpegMarkers(Data, Size)) {
    UINT32 Width = 0, Height = 0;
    GetJpegFrameSize(&Width, &Height);
    if (static_cast<uint64_t>(Width) * Height <= kFuzzPixels) {
      RegisterJpegImageDecoder();
      SkBitmap Bitmap;
      bool Decoded = SkImageDecoder::DecodeMemory(Data, Size, &Bitmap, SkBitmap::kARGB_8888_Config,
                                                  SkImageDecoder::kDecodePixels_Mode);
      // The plain Huffman search must give the same answer and the same pixels as the tables.
      SetJpegLookupTables(FALSE);
      SkBitmap Plain;
      bool PlainDecoded = SkImageDecoder::DecodeMemory(Data, Size, &Plain, SkBitmap::kARGB_8888_Config,
                                                       SkImageDecoder::kDecodePixels_Mode);
      SetJpegLookupTables(TRUE);
      if (Decoded != PlainDecoded ||
          (Decoded && (Bitmap.getSize() != Plain.getSize() ||
                       std::memcmp(Bitmap.getPixels(), Plain.getPixels(), Bitmap.getSize()) != 0))) {
        __builtin_trap();
      }
      SkMemoryStream *Stream = SkMemoryStream::Create(Data, Size);
      SkImageDecoder *Decoder = CJpegImageDecoder::Create();
      if (Stream != nullptr && Decoder != nullptr) {
        Decoder->setSampleSize(2);
        SkBitmap Sampled;
        if (Decoder->decode(Stream, &Sampled, SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode)) {
          volatile uint32_t Sum = 0;
          for (int Y = 0; Y < Sampled.height(); Y++) Sum = Sum + *Sampled.getAddr32(Sampled.width() - 1, Y);
        }
      }
      PoolDelete(&Decoder);
      SkSafeUnref(Stream);
    }
  }
  ResetJpegDecoderState();
  SkGraphics::Term();
  fuzz::CheckPoolAndReset();
  return 0;
}

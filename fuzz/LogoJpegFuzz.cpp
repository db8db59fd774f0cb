// Fuzz target of the post screen's JPEG decoder: marker walk, frame and scan headers, table
// segments, Huffman and entropy decoding with restart markers, the padded buffer and its
// compaction; then the pool must be clean.
// fuzz-deps: fw_boot
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boot/logo/LogoDecoders.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

// Padded pixels of the largest picture decoded here; a larger one is only measured (through a
// too-small buffer), since decoding it would only make the run slow.
constexpr UINTN kFuzzPixels = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> File(Data, Data + Size);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL One{};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = &One;
  UINTN Needed = 4, Height = 0, Width = 0, Stride = 0;
  EFI_STATUS Status = DecodeJpegImage(File.data(), File.size(), &Buffer, &Needed, &Height, &Width, &Stride);
  if (Status == EFI_BUFFER_TOO_SMALL && Needed / 4 <= kFuzzPixels) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
    UINTN BufferSize = 0;
    Status = DecodeJpegImage(File.data(), File.size(), &Pixels, &BufferSize, &Height, &Width, &Stride);
    if (Status == EFI_SUCCESS) {
      if (Stride != Width || BufferSize < Width * Height * 4 || BufferSize > Needed) __builtin_trap();
      volatile uint8_t Last = Pixels[Width * Height - 1].Red;
      (void)Last;
      FreePool(Pixels);
      // The same picture into a caller's buffer of the padded size.
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Given(Needed / 4);
      Buffer = Given.data();
      BufferSize = Needed;
      if (DecodeJpegImage(File.data(), File.size(), &Buffer, &BufferSize, &Height, &Width, &Stride) != EFI_SUCCESS) {
        __builtin_trap();
      }
    } else if (Pixels != nullptr) {
      __builtin_trap();
    }
  }
  fuzz::CheckPoolAndReset();
  return 0;
}

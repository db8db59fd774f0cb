// Fuzz target of the post screen's BMP decoder: header, palette and row checks against the
// bytes given, into an allocated buffer and into a caller's buffer that is a little too small
// or just large enough; then the pool must be clean.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // A copy of its own size, so that any read past the input is caught.
  std::vector<uint8_t> File(Data, Data + Size);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN BufferSize = 0, Height = 0, Width = 0;
  EFI_STATUS Status = DecodeBmpImage(File.data(), File.size(), &Pixels, &BufferSize, &Height, &Width);
  if (Status == EFI_SUCCESS) {
    if (BufferSize != Width * Height * 4) __builtin_trap();
    volatile uint8_t Sum = Pixels[Width * Height - 1].Blue;
    (void)Sum;
    FreePool(Pixels);
    // Into a caller's buffer of exactly the size needed, and one pixel short.
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Given(Width * Height);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = Given.data();
    UINTN GivenSize = Given.size() * 4;
    if (DecodeBmpImage(File.data(), File.size(), &Buffer, &GivenSize, &Height, &Width) != EFI_SUCCESS) __builtin_trap();
    GivenSize -= 4;
    if (DecodeBmpImage(File.data(), File.size(), &Buffer, &GivenSize, &Height, &Width) != EFI_BUFFER_TOO_SMALL) {
      __builtin_trap();
    }
  } else if (Pixels != nullptr) {
    __builtin_trap();
  }
  fuzz::CheckPoolAndReset();
  return 0;
}

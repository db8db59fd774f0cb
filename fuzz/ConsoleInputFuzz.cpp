// Fuzz target for the console devices' parsers and the graphics output's bounds: key scripts,
// pointer scripts and mode lists as text, then Blt calls with arbitrary rectangles on a small
// screen, each with a buffer that holds what the call may touch.
// fuzz-deps: fw_host_consoles
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/consoles/GraphicsDevice.h"
#include "host/consoles/KeyScript.h"
#include "host/consoles/PointerDevice.h"

namespace {

uint64_t Take(const uint8_t *&data, size_t &size, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes && size > 0; i++, data++, size--) {
    value |= static_cast<uint64_t>(*data) << (8 * i);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace host::consoles;
  std::string text(reinterpret_cast<const char *>(data), size);
  KeyScript keys = ParseKeyScript(text);
  // Every key a script names has a name that parses back to the same key.
  for (const KeyScriptStep &step : keys.steps) {
    if (step.kind == KeyScriptStep::Kind::Key) {
      const KeyStroke &stroke = step.stroke;
      std::string name = KeyStrokeName(stroke);
      KeyStroke again;
      if (!ParseKeyStroke(name, &again) || again.key.ScanCode != stroke.key.ScanCode ||
          again.key.UnicodeChar != stroke.key.UnicodeChar || again.shiftState != stroke.shiftState ||
          again.toggleKey != stroke.toggleKey || again.efiKey != stroke.efiKey || again.rawCode != stroke.rawCode) {
        std::fprintf(stderr, "the key named \"%s\" does not parse back to itself\n", name.c_str());
        std::abort();
      }
    }
  }
  (void)ParsePointerScript(text);
  std::vector<GraphicsMode> modes;
  std::string error;
  (void)GraphicsDevice::ParseModes(text, &modes, &error);

  static GraphicsDevice device({{37, 23}});
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = device.protocol();
  while (size >= 12) {
    auto operation = static_cast<EFI_GRAPHICS_OUTPUT_BLT_OPERATION>(Take(data, size, 1) % 5);
    UINTN sx = Take(data, size, 1) * (Take(data, size, 1) & 0x80 ? 0x1000000000000ULL : 1);
    UINTN sy = Take(data, size, 1);
    UINTN dx = Take(data, size, 1);
    UINTN dy = Take(data, size, 1);
    UINTN w = Take(data, size, 1) | (Take(data, size, 1) & 0x01 ? ~UINTN{0xFF} : 0);
    UINTN h = Take(data, size, 1);
    UINTN delta = Take(data, size, 2);
    // A buffer large enough for every pixel the call may touch when it is accepted.
    UINTN row = delta == 0 ? w * 4 : delta;
    UINTN x = operation == EfiBltBufferToVideo ? sx : dx;
    UINTN y = operation == EfiBltBufferToVideo ? sy : dy;
    if (w > 64 || h > 64 || x > 64 || y > 64) {
      (void)gop->Blt(gop, nullptr, EfiBltVideoToVideo, sx, sy, dx, dy, w, h, delta);
      continue;
    }
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer((row / 4 + 1) * (y + h + 1) + x + w + 1);
    (void)gop->Blt(gop, buffer.data(), operation, sx, sy, dx, dy, w, h, delta);
  }
  return 0;
}

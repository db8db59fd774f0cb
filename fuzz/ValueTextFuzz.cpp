// Fuzz target of the typed-text reading of the edit controls: the first byte picks the value
// kind, the second the display format, the rest is the UTF-16 text. A value read from a text
// must show as a text that reads back to the same value.
// fuzz-deps: fw_gui_controls
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzPool.h"
#include "gui/controls/ValueText.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

namespace {

const UINT32 kKinds[] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 0};
const UINT8 kFormats[] = {0x00, 0x10, 0x20, 0x30};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  UINT32 Kind = kKinds[Input[0] % (sizeof(kKinds) / sizeof(kKinds[0]))];
  UINT8 Format = kFormats[Input[1] % sizeof(kFormats)];
  std::vector<CHAR16> Text((Size - 2) / 2 + 1, 0);
  std::memcpy(Text.data(), Input + 2, (Size - 2) / 2 * 2);
  host::BootCore();
  VOID *Value = nullptr;
  TextToValue(nullptr, Text.data(), &Value, Kind, Format);
  if (Value != nullptr && IsNumericValueKind(Kind) && Format != 0x30) {
    CHAR16 *Shown = nullptr;
    ValueToText(nullptr, Value, &Shown, Kind, Format);
    if (Shown == nullptr) {
      __builtin_trap();
    }
    UINT16 Digits = CountDigits(nullptr, Value, Format, Kind);
    if (Digits > 20) {
      __builtin_trap();
    }
    VOID *Again = nullptr;
    TextToValue(nullptr, Shown, &Again, Kind, Format);
    UINTN Width = NumericValueWidth(Kind);
    if (Again == nullptr || std::memcmp(Again, Value, Width) != 0) {
      __builtin_trap();
    }
    FreePoolAndClear(&Again);
    FreePoolAndClear(&Shown);
  } else if (Value != nullptr && (Kind == 105 || Kind == 106 || Kind == 114)) {
    CHAR16 *Shown = nullptr;
    ValueToText(nullptr, Value, &Shown, Kind, Format);
    FreePoolAndClear(&Shown);
  }
  FreePoolAndClear(&Value);
  host::ShutdownCore();
  fuzz::CheckPoolAndReset();
  return 0;
}

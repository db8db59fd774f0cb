// Fuzz target of the JPEG Huffman-table expansion: the input is one table of a DHT segment, from
// its class/id byte to the segment's end; the first byte picks the destination's capacity.
// fuzz-deps: fw_boot
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/seams/BootSeam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  // Capacity from the first byte: small ones exercise the too-small path.
  size_t Capacity = Input[0] == 0xFF ? HUFFMAN_EXPANDED_MAX_VALUES : Input[0] * 3u + 1u;
  std::vector<UINT8> Table(Input + 1, Input + Size);
  std::vector<UINT16> Destination(Capacity);
  UINTN Count = 0;
  EFI_STATUS Status = ExpandHuffmanTable(Destination.data(), Destination.size(),
                                         Table.empty() ? Input : Table.data(), Table.size(), &Count);
  if (Status == EFI_SUCCESS && (Count == 0 || Count > Capacity || Destination[Count - 1] != HUFFMAN_TABLE_TERMINATOR)) {
    __builtin_trap();
  }
  return 0;
}

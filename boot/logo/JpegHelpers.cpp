// Huffman-table expansion and colour conversion shared by the boot-logo JPEG decoder and the
// GUI's JPEG image class.
#include "engine/seams/BootSeam.h"

namespace {

// Class/id byte and the 16 code-length counts.
constexpr UINTN kHuffmanHeaderSize = 1 + 16;
constexpr UINTN kMaxCodeLength = 16;

UINT32 ClampChannel(INT32 Value) {
  if (Value < 0) {
    return 0;
  }
  return Value > 255 ? 255U : static_cast<UINT32>(Value);
}

}  // namespace

EFI_STATUS ExpandHuffmanTable(UINT16 *Destination, UINTN DestinationCount, const UINT8 *Table, UINTN TableSize,
                              UINTN *ValueCount) {
  if (Destination == nullptr || Table == nullptr || ValueCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (TableSize < kHuffmanHeaderSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  const UINT8 *Counts = Table + 1;
  const UINT8 *Symbols = Table + kHuffmanHeaderSize;

  // Check the whole table before writing anything: the symbols must lie inside the segment and
  // every length must have room for its codes (the canonical code never reaches 2^length).
  UINTN SymbolCount = 0;
  UINT32 Code = 0;
  for (UINTN Length = 1; Length <= kMaxCodeLength; Length++) {
    Code += Counts[Length - 1];
    if (Code > (1U << Length)) {
      return EFI_VOLUME_CORRUPTED;
    }
    SymbolCount += Counts[Length - 1];
    Code <<= 1;
  }
  if (SymbolCount > TableSize - kHuffmanHeaderSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN Needed = 3 * SymbolCount + 1;
  if (Needed > DestinationCount) {
    *ValueCount = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }

  UINTN Written = 0;
  UINTN SymbolIndex = 0;
  Code = 0;
  for (UINTN Length = 1; Length <= kMaxCodeLength; Length++) {
    for (UINTN Index = 0; Index < Counts[Length - 1]; Index++) {
      Destination[Written++] = static_cast<UINT16>(Length);
      Destination[Written++] = static_cast<UINT16>(Code);
      Destination[Written++] = Symbols[SymbolIndex++];
      Code++;
    }
    Code <<= 1;
  }
  Destination[Written++] = HUFFMAN_TABLE_TERMINATOR;
  *ValueCount = Written;
  return EFI_SUCCESS;
}

UINT32 YCbCrToRgb(INT16 Y, INT16 Cb, INT16 Cr) {
  // 32-bit products cannot overflow for 16-bit inputs; shifts of negative values are arithmetic.
  // Channels are clamped from their full 32-bit value, so a large input saturates instead of
  // wrapping.
  INT32 Luma = static_cast<INT32>(Y) * 16384;
  INT32 Red = (Luma + static_cast<INT32>(Cr) * 23400) >> 14;
  INT32 Green = (Luma - static_cast<INT32>(Cb) * 5638 - static_cast<INT32>(Cr) * 11700) >> 14;
  INT32 Blue = (Luma + ((static_cast<INT32>(Cb) * 5638) >> 3) + static_cast<INT32>(Cb) * 28190) >> 14;
  return (ClampChannel(Red) << 16) | (ClampChannel(Green) << 8) | ClampChannel(Blue);
}

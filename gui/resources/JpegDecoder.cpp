// Baseline JFIF decoder of the GUI: marker walk, Huffman tables, entropy decoding of the
// interleaved scan, dequantization, inverse DCT and colour conversion into an RGB buffer, then
// the scaled bitmap sampler into an opaque ARGB_8888 bitmap.
#include "gui/resources/JpegDecoder.h"

#include "engine/seams/BootSeam.h"
#include "gui/gfx/SkScaledBitmapSampler.h"
#include "gui/gfx/SkStream.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Natural (row order) position of each zigzag position.
constexpr UINT8 kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Codes up to this many bits are found with one table lookup; longer ones by their length.
constexpr UINT32 kLookupBits = 9;
constexpr UINT32 kMaxCodeLength = 16;

// One Huffman table: the expanded triples (length, code, symbol) and the lookup made from them.
struct JPEG_HUFFMAN_TABLE {
  BOOLEAN Present;
  UINT16 Expanded[HUFFMAN_EXPANDED_MAX_VALUES];
  // (length << 8) | symbol for every kLookupBits-bit prefix that starts with a code of at most
  // kLookupBits bits; 0 when the code is longer (or there is none).
  UINT16 Lookup[1U << kLookupBits];
  // Largest code of each length (-1: none), and the index of its first symbol minus its first
  // code, so that symbol = Symbols[code + ValueOffset[length]].
  INT32 MaxCode[kMaxCodeLength + 1];
  INT32 ValueOffset[kMaxCodeLength + 1];
  UINT8 Symbols[256];
  // For AC tables: every kLookupBits-bit prefix that holds a whole coefficient (a code other
  // than end-of-block with a value, and that value's bits): the value, the zeros before it and
  // the bits the two take; Bits 0 when the prefix holds less.
  struct {
    INT16 Value;
    UINT8 Run;
    UINT8 Bits;
  } FastAc[1U << kLookupBits];
};

struct JPEG_COMPONENT {
  UINT8 Id;
  UINT8 Sampling;       // Horizontal factor << 4 | vertical factor.
  UINT8 QuantTable;     // 0..3.
  UINT8 DcTable;        // 0..1, from the scan header.
  UINT8 AcTable;        // 0..1, from the scan header.
};

// Bits are taken from the top of Accumulator. Past the end of the entropy-coded data zero bytes
// are fed, counted in PadBits; consuming any of them is an error.
struct JPEG_BIT_READER {
  const UINT8 *Position;
  const UINT8 *End;
  UINT64 Accumulator;
  INT32 Bits;
  INT32 PadBits;
  BOOLEAN AtEnd;
  BOOLEAN Failed;
};

// Table segments a file may hold; more are refused.
constexpr UINTN kMaxTableSegments = 16;

struct JPEG_SEGMENT {
  const UINT8 *Payload;
  UINTN Size;
};

struct JPEG_DECODER_STATE {
  // The table segments the marker walk found, loaded by SetupJpegTables.
  JPEG_SEGMENT QuantSegments[kMaxTableSegments];
  UINTN QuantSegmentCount;
  JPEG_SEGMENT HuffmanSegments[kMaxTableSegments];
  UINTN HuffmanSegmentCount;
  // Tables by id; quantization entries in zigzag order as stored.
  BOOLEAN QuantPresent[4];
  UINT16 Quant[4][64];
  UINTN QuantCount;
  // Huffman tables: [class][id], class 0 DC, class 1 AC.
  JPEG_HUFFMAN_TABLE Huffman[2][2];
  UINTN HuffmanCount;
  BOOLEAN Jfif;
  BOOLEAN Frame;
  UINT32 Width;
  UINT32 Height;
  JPEG_COMPONENT Components[3];
  JPEG_SAMPLING_MODE Mode;
  // Entropy-coded data.
  const UINT8 *ScanStart;
  const UINT8 *DataEnd;
  // Output: opaque ARGB pixels, Stride pixels apart row to row; pixels at or beyond the column
  // and row limits are left out.
  UINT32 *Output;
  UINTN Stride;
  UINT32 ColumnLimit;
  UINT32 RowLimit;
  JPEG_BIT_READER Reader;
  INT16 Predictor[3];
  // One MCU after the inverse DCT: four luma blocks (top-left, top-right, bottom-left,
  // bottom-right; only the first in 4:4:4), Cb, Cr.
  INT16 Blocks[6][64];
};

JPEG_DECODER_STATE *sJpeg = nullptr;
// FALSE: codes are found by the plain search over the expanded triples, bit by bit, instead of
// the lookup tables (the tests compare the two).
BOOLEAN sUseLookupTables = TRUE;
// Why the last file was refused; constant text.
const CHAR8 *sRefusal = nullptr;

BOOLEAN Refuse(const CHAR8 *Reason) {
  sRefusal = Reason;
  return FALSE;
}

UINT32 ReadBe16(const UINT8 *Bytes) { return (static_cast<UINT32>(Bytes[0]) << 8) | Bytes[1]; }

BOOLEAN EnsureState() {
  if (sJpeg == nullptr) {
    sJpeg = static_cast<JPEG_DECODER_STATE *>(AllocatePool(sizeof(JPEG_DECODER_STATE)));
  }
  return sJpeg != nullptr;
}

// Builds the lookup of a table that ExpandHuffmanTable has filled; the triples are sound.
VOID BuildHuffmanLookup(JPEG_HUFFMAN_TABLE *Table) {
  ZeroMem(Table->Lookup, sizeof(Table->Lookup));
  for (UINT32 Length = 0; Length <= kMaxCodeLength; Length++) {
    Table->MaxCode[Length] = -1;
    Table->ValueOffset[Length] = 0;
  }
  UINT32 Index = 0;
  for (const UINT16 *Triple = Table->Expanded; Triple[0] != HUFFMAN_TABLE_TERMINATOR && Index < 256;
       Triple += 3, Index++) {
    UINT32 Length = Triple[0];
    UINT32 Code = Triple[1];
    Table->Symbols[Index] = static_cast<UINT8>(Triple[2]);
    if (Table->MaxCode[Length] < 0) {
      Table->ValueOffset[Length] = static_cast<INT32>(Index) - static_cast<INT32>(Code);
    }
    Table->MaxCode[Length] = static_cast<INT32>(Code);
    if (Length <= kLookupBits) {
      UINT32 Shift = kLookupBits - Length;
      UINT16 Entry = static_cast<UINT16>((Length << 8) | Triple[2]);
      for (UINT32 Fill = Code << Shift; Fill < ((Code + 1) << Shift); Fill++) {
        Table->Lookup[Fill] = Entry;
      }
    }
  }
  for (UINT32 Prefix = 0; Prefix < (1U << kLookupBits); Prefix++) {
    UINT32 Entry = Table->Lookup[Prefix];
    UINT32 Length = Entry >> 8;
    UINT32 Symbol = Entry & 0xFF;
    UINT32 Extra = Symbol & 0x0F;
    Table->FastAc[Prefix].Bits = 0;
    if (Entry == 0 || Extra == 0 || Length + Extra > kLookupBits) {
      continue;
    }
    INT32 Value = static_cast<INT32>((Prefix >> (kLookupBits - Length - Extra)) & ((1U << Extra) - 1));
    if ((Value >> (Extra - 1)) == 0) {
      Value -= (1 << Extra) - 1;
    }
    Table->FastAc[Prefix].Value = static_cast<INT16>(Value);
    Table->FastAc[Prefix].Run = static_cast<UINT8>(Symbol >> 4);
    Table->FastAc[Prefix].Bits = static_cast<UINT8>(Length + Extra);
  }
}

// Loads the tables of one DHT segment (several tables may share it).
BOOLEAN LoadHuffmanSegment(const UINT8 *Payload, UINTN Size) {
  while (Size > 0) {
    if (Size < 17) {
      return Refuse("a Huffman table segment is cut short");
    }
    UINT8 ClassAndId = Payload[0];
    UINTN Symbols = 0;
    for (UINTN Index = 1; Index <= 16; Index++) {
      Symbols += Payload[Index];
    }
    if (Symbols > 256 || 17 + Symbols > Size) {
      return Refuse("a Huffman table runs past its segment");
    }
    UINT8 Class = ClassAndId >> 4;
    UINT8 Id = ClassAndId & 0x0F;
    if (Class > 1 || Id > 3) {
      return Refuse("a Huffman table has an invalid class or id");
    }
    sJpeg->HuffmanCount++;
    if (Id <= 1) {
      JPEG_HUFFMAN_TABLE *Table = &sJpeg->Huffman[Class][Id];
      UINTN Values = 0;
      if (EFI_ERROR(ExpandHuffmanTable(Table->Expanded, HUFFMAN_EXPANDED_MAX_VALUES, Payload,
                                       17 + Symbols, &Values))) {
        return Refuse("a Huffman table has more codes than its lengths can hold");
      }
      BuildHuffmanLookup(Table);
      Table->Present = TRUE;
    }
    Payload += 17 + Symbols;
    Size -= 17 + Symbols;
  }
  return TRUE;
}

// Loads the tables of one DQT segment; only 8-bit tables belong to 8-bit baseline files.
BOOLEAN LoadQuantSegment(const UINT8 *Payload, UINTN Size) {
  while (Size > 0) {
    if (Size < 65) {
      return Refuse("a quantization table segment is cut short");
    }
    UINT8 PrecisionAndId = Payload[0];
    if ((PrecisionAndId >> 4) != 0) {
      return Refuse("16-bit quantization tables are not supported");
    }
    if ((PrecisionAndId & 0x0F) > 3) {
      return Refuse("a quantization table has an invalid id");
    }
    UINT8 Id = PrecisionAndId & 0x0F;
    for (UINTN Index = 0; Index < 64; Index++) {
      sJpeg->Quant[Id][Index] = Payload[1 + Index];
    }
    sJpeg->QuantPresent[Id] = TRUE;
    sJpeg->QuantCount++;
    Payload += 65;
    Size -= 65;
  }
  return TRUE;
}

BOOLEAN LoadFrame(const UINT8 *Payload, UINTN Size) {
  if (sJpeg->Frame) {
    return Refuse("the file has two frame headers");
  }
  if (Size < 6) {
    return Refuse("the frame header is cut short");
  }
  UINT8 Precision = Payload[0];
  UINT32 Height = ReadBe16(Payload + 1);
  UINT32 Width = ReadBe16(Payload + 3);
  UINT8 Count = Payload[5];
  if (Precision != 8) {
    return Refuse("only 8-bit samples are supported");
  }
  if (Count != 3) {
    return Refuse("only three-component (YCbCr) images are supported");
  }
  if (Size != 6 + 3u * Count) {
    return Refuse("the frame header has the wrong length");
  }
  for (UINT8 Index = 0; Index < 3; Index++) {
    const UINT8 *Component = Payload + 6 + 3 * Index;
    sJpeg->Components[Index].Id = Component[0];
    sJpeg->Components[Index].Sampling = Component[1];
    sJpeg->Components[Index].QuantTable = Component[2];
    if (Component[2] > 3) {
      return Refuse("a component names an invalid quantization table");
    }
  }
  if (sJpeg->Components[1].Sampling != 0x11 || sJpeg->Components[2].Sampling != 0x11) {
    return Refuse("only 4:4:4 and 4:2:0 sampling are supported");
  }
  if (sJpeg->Components[0].Sampling == 0x11) {
    sJpeg->Mode = JpegSampling444;
  } else if (sJpeg->Components[0].Sampling == 0x22) {
    sJpeg->Mode = JpegSampling420;
  } else {
    return Refuse("only 4:4:4 and 4:2:0 sampling are supported");
  }
  // A height of 0 would come later in a DNL marker, which this decoder does not read.
  if (!SkImageDecoder::SizeAllowed(Width, Height)) {
    return Refuse("the picture is empty or larger than the decoder allows");
  }
  sJpeg->Width = Width;
  sJpeg->Height = Height;
  sJpeg->Frame = TRUE;
  return TRUE;
}

BOOLEAN LoadScanHeader(const UINT8 *Payload, UINTN Size) {
  if (!sJpeg->Frame) {
    return Refuse("the scan comes before a baseline frame header");
  }
  if (Size < 1) {
    return Refuse("the scan header is cut short");
  }
  UINT8 Count = Payload[0];
  if (Count != 3) {
    return Refuse("only interleaved scans of all three components are supported");
  }
  if (Size != 1 + 2u * Count + 3) {
    return Refuse("the scan header has the wrong length");
  }
  for (UINT8 Index = 0; Index < 3; Index++) {
    const UINT8 *Selector = Payload + 1 + 2 * Index;
    JPEG_COMPONENT *Component = &sJpeg->Components[Index];
    if (Selector[0] != Component->Id) {
      return Refuse("the scan's components differ from the frame's");
    }
    Component->DcTable = Selector[1] >> 4;
    Component->AcTable = Selector[1] & 0x0F;
    if (Component->DcTable > 1 || Component->AcTable > 1) {
      return Refuse("the scan names an invalid Huffman table");
    }
  }
  const UINT8 *Spectral = Payload + 1 + 2 * Count;
  // Sequential: the whole spectrum at once, no successive approximation.
  if (Spectral[0] != 0 || Spectral[1] != 63 || Spectral[2] != 0) {
    return Refuse("the scan is not a sequential scan of the whole spectrum");
  }
  return TRUE;
}

/**
  Loads every table of the recorded segments (a segment may hold several), each by its class
  and id; quantization tables stay in stream (zigzag) order, Huffman tables are expanded.

  @return FALSE when a segment is damaged (the reason is recorded).
**/
BOOLEAN SetupJpegTables() {
  for (UINTN Index = 0; Index < sJpeg->QuantSegmentCount; Index++) {
    if (!LoadQuantSegment(sJpeg->QuantSegments[Index].Payload, sJpeg->QuantSegments[Index].Size)) {
      return FALSE;
    }
  }
  for (UINTN Index = 0; Index < sJpeg->HuffmanSegmentCount; Index++) {
    if (!LoadHuffmanSegment(sJpeg->HuffmanSegments[Index].Payload, sJpeg->HuffmanSegments[Index].Size)) {
      return FALSE;
    }
  }
  return TRUE;
}

// True when every table the scan names is there.
BOOLEAN TablesComplete() {
  for (const JPEG_COMPONENT &Component : sJpeg->Components) {
    if (!sJpeg->QuantPresent[Component.QuantTable] || !sJpeg->Huffman[0][Component.DcTable].Present ||
        !sJpeg->Huffman[1][Component.AcTable].Present) {
      return FALSE;
    }
  }
  return TRUE;
}

//
// Bit reader.
//

VOID ResetBitReader() {
  ZeroMem(&sJpeg->Reader, sizeof(sJpeg->Reader));
  sJpeg->Reader.Position = sJpeg->ScanStart;
  sJpeg->Reader.End = sJpeg->DataEnd;
}

// Fills the accumulator to more than 56 bits. A stuffed FF 00 gives FF; any marker, or the end
// of the data, ends the entropy-coded data, and zero bytes follow from then on.
inline VOID FillBits(JPEG_BIT_READER *Reader) {
  while (Reader->Bits <= 56) {
    UINT32 Byte = 0;
    if (!Reader->AtEnd && Reader->Position < Reader->End) {
      Byte = *Reader->Position++;
      if (Byte == 0xFF) {
        if (Reader->Position < Reader->End && *Reader->Position == 0x00) {
          Reader->Position++;
        } else {
          Reader->AtEnd = TRUE;
          Byte = 0;
        }
      }
    } else {
      Reader->AtEnd = TRUE;
    }
    if (Reader->AtEnd) {
      Reader->PadBits += 8;
    }
    Reader->Accumulator |= static_cast<UINT64>(Byte) << (56 - Reader->Bits);
    Reader->Bits += 8;
  }
}

inline VOID ConsumeBits(JPEG_BIT_READER *Reader, UINT32 Count) {
  Reader->Accumulator <<= Count;
  Reader->Bits -= static_cast<INT32>(Count);
  if (Reader->Bits < Reader->PadBits) {
    Reader->Failed = TRUE;  // Read past the end of the entropy-coded data.
  }
}

// Count bits (at most 16) as an unsigned number; the caller has filled the accumulator.
inline UINT32 TakeBits(JPEG_BIT_READER *Reader, UINT32 Count) {
  if (Count == 0) {
    return 0;
  }
  UINT32 Value = static_cast<UINT32>(Reader->Accumulator >> (64 - Count));
  ConsumeBits(Reader, Count);
  return Value;
}

// 1-D inverse DCT of 8 values that are Stride apart.
inline INT32 Mul14(INT32 Value, INT32 Constant) {
  // 32-bit arithmetic as the transform is defined; the product wraps (never traps) on values
  // that no sound file produces.
  return static_cast<INT32>(static_cast<UINT32>(Value) * static_cast<UINT32>(Constant)) >> 14;
}

}  // namespace

UINT32 ReadJpegBit(VOID) {
  if (sJpeg == nullptr) {
    return 0;
  }
  if (sJpeg->Reader.Bits < 1) {
    FillBits(&sJpeg->Reader);
  }
  return TakeBits(&sJpeg->Reader, 1);
}

/**
  The plain search: a code of growing length, one bit at a time, looked up among the triples of
  lengths up to the current one. The caller has filled the accumulator.
**/
static BOOLEAN SearchHuffmanValue(JPEG_BIT_READER *Reader, const JPEG_HUFFMAN_TABLE *Table, INT32 *Value,
                                  UINT32 *Symbol) {
  UINT32 Code = 0;
  for (UINT32 Length = 1; Length <= kMaxCodeLength; Length++) {
    Code = (Code << 1) | TakeBits(Reader, 1);
    for (const UINT16 *Triple = Table->Expanded; Triple[0] <= Length; Triple += 3) {
      if (Triple[0] == Length && Triple[1] == Code) {
        UINT32 ExtraBits = Triple[2] & 0x0F;
        INT32 Extra = static_cast<INT32>(TakeBits(Reader, ExtraBits));
        if (ExtraBits > 0 && (Extra >> (ExtraBits - 1)) == 0) {
          Extra -= (1 << ExtraBits) - 1;
        }
        *Value = Extra;
        *Symbol = Triple[2];
        return !Reader->Failed;
      }
    }
  }
  Reader->Failed = TRUE;
  return FALSE;
}

/**
  Decodes one Huffman symbol and the value of the extra bits its low nibble names.

  @return FALSE when no code of at most 16 bits matches, or the data ran out.
**/
static inline __attribute__((always_inline)) BOOLEAN DecodeHuffmanValue(JPEG_BIT_READER *Reader,
                                                                        const JPEG_HUFFMAN_TABLE *Table, INT32 *Value,
                                                                        UINT32 *Symbol, BOOLEAN UseLookup) {
  if (Reader->Bits < 32) {
    FillBits(Reader);
  }
  if (!UseLookup) {
    return SearchHuffmanValue(Reader, Table, Value, Symbol);
  }
  UINT32 Peek = static_cast<UINT32>(Reader->Accumulator >> 48);
  UINT32 Entry = Table->Lookup[Peek >> (16 - kLookupBits)];
  UINT32 Length;
  UINT32 Found;
  if (Entry != 0) {
    Length = Entry >> 8;
    Found = Entry & 0xFF;
  } else {
    for (Length = kLookupBits + 1;; Length++) {
      if (Length > kMaxCodeLength) {
        Reader->Failed = TRUE;
        return FALSE;
      }
      INT32 Code = static_cast<INT32>(Peek >> (16 - Length));
      if (Code <= Table->MaxCode[Length]) {
        Found = Table->Symbols[Code + Table->ValueOffset[Length]];
        break;
      }
    }
  }
  ConsumeBits(Reader, Length);
  UINT32 ExtraBits = Found & 0x0F;
  INT32 Extra = static_cast<INT32>(TakeBits(Reader, ExtraBits));
  if (ExtraBits > 0 && (Extra >> (ExtraBits - 1)) == 0) {
    Extra -= (1 << ExtraBits) - 1;
  }
  *Value = Extra;
  *Symbol = Found;
  return !Reader->Failed;
}

namespace {

// The transform's butterflies over 8 values that are Stride apart (no shortcut): straight-line
// code, so that a caller looping over the columns of a block lets the compiler run them side by
// side.
template <UINTN Stride>
inline VOID InverseDctButterflies(INT16 *Values) {
  INT32 X0 = Values[0];
  INT32 X1 = Values[Stride];
  INT32 X2 = Values[2 * Stride];
  INT32 X3 = Values[3 * Stride];
  INT32 X4 = Values[4 * Stride];
  INT32 X5 = Values[5 * Stride];
  INT32 X6 = Values[6 * Stride];
  INT32 X7 = Values[7 * Stride];
  INT32 A0 = Mul14(X0, 11585);
  INT32 A4 = Mul14(X4, 11585);
  INT32 M26 = Mul14(X2 + X6, 11585);
  INT32 M35 = Mul14(X3 + X5, 11585);
  INT32 M1357 = Mul14(X1 + X3 + X5 + X7, 11585);
  INT32 P2 = Mul14(X2 + M26, 8867);
  INT32 S2 = Mul14(X2 - M26, 21407);
  INT32 E0 = A0 + A4 + P2;
  INT32 E3 = A0 + A4 - P2;
  INT32 E1 = A0 - A4 + S2;
  INT32 E2 = A0 - A4 - S2;
  INT32 P = Mul14(X1 + X3 + M1357, 8867);
  INT32 Q = Mul14(X1 + X3 - M1357, 21407);
  INT32 W = Mul14(X1 + M35 + P, 8352);
  INT32 T = Mul14(X1 + M35 - P, 41990);
  INT32 Y = Mul14(X1 - M35 + Q, 9852);
  INT32 Z = Mul14(X1 - M35 - Q, 14745);
  Values[0] = static_cast<INT16>((E0 + W) >> 1);
  Values[7 * Stride] = static_cast<INT16>((E0 - W) >> 1);
  Values[Stride] = static_cast<INT16>((E1 + Y) >> 1);
  Values[6 * Stride] = static_cast<INT16>((E1 - Y) >> 1);
  Values[2 * Stride] = static_cast<INT16>((E2 + Z) >> 1);
  Values[5 * Stride] = static_cast<INT16>((E2 - Z) >> 1);
  Values[3 * Stride] = static_cast<INT16>((E3 + T) >> 1);
  Values[4 * Stride] = static_cast<INT16>((E3 - T) >> 1);
}

template <UINTN Stride>
inline VOID InverseDct8(INT16 *Values) {
  if ((Values[Stride] | Values[2 * Stride] | Values[3 * Stride] | Values[4 * Stride] | Values[5 * Stride] |
       Values[6 * Stride] | Values[7 * Stride]) == 0) {
    // Only the DC term: every output is the same (what the full transform gives as well).
    INT16 Flat = static_cast<INT16>(Mul14(Values[0], 11585) >> 1);
    for (UINTN Index = 0; Index < 8; Index++) {
      Values[Index * Stride] = Flat;
    }
    return;
  }
  InverseDctButterflies<Stride>(Values);
}

// The column pass over all eight columns of a block at once.
inline VOID InverseDctColumns(INT16 *Block) {
  for (UINTN Column = 0; Column < 8; Column++) {
    InverseDctButterflies<8>(Block + Column);
  }
}

}  // namespace

VOID JpegInverseDct8x8(INT16 *Values, UINTN Stride) {
  if (Stride == 1) {
    InverseDct8<1>(Values);
  } else if (Stride == 8) {
    InverseDct8<8>(Values);
  } else {
    // Any other stride: gather, transform, scatter.
    INT16 Line[8];
    for (UINTN Index = 0; Index < 8; Index++) {
      Line[Index] = Values[Index * Stride];
    }
    InverseDct8<1>(Line);
    for (UINTN Index = 0; Index < 8; Index++) {
      Values[Index * Stride] = Line[Index];
    }
  }
}

/**
  Decodes one 8 x 8 block: DC difference and AC run/values, prediction, dequantization into
  natural order, the inverse DCT of rows then columns, and the level shift for luma.

  @return FALSE on damaged entropy data (no matching code, a run past the block, data ended).
**/
static BOOLEAN DecodeJpegBlock(const JPEG_HUFFMAN_TABLE *DcTable, const JPEG_HUFFMAN_TABLE *AcTable,
                               INT16 *Coefficients, INT16 *Predictor, const UINT16 *Quant,
                               BOOLEAN LevelShift) {
  for (UINTN Index = 0; Index < 64; Index++) {
    Coefficients[Index] = 0;
  }
  INT32 Value;
  UINT32 Symbol;
  // The reader works on a local copy, so that it stays in registers across the coefficient
  // stores.
  JPEG_BIT_READER Reader = sJpeg->Reader;
  BOOLEAN UseLookup = sUseLookupTables;
  UINT32 Rows = 0;
  if (!DecodeHuffmanValue(&Reader, DcTable, &Value, &Symbol, UseLookup)) {
    sJpeg->Reader = Reader;
    return FALSE;
  }
  // The predictor and the coefficients are 16-bit; a file that overflows them only gets odd
  // pixels.
  *Predictor = static_cast<INT16>(static_cast<UINT32>(*Predictor) + static_cast<UINT32>(Value));
  Coefficients[0] = static_cast<INT16>(static_cast<UINT32>(*Predictor) * Quant[0]);
  // Rows of the block that hold a non-zero coefficient; the others stay zero through the row
  // transform.
  for (UINT32 Position = 1; Position < 64; Position++) {
    if (Reader.Bits < 32) {
      FillBits(&Reader);
    }
    const auto &Fast = AcTable->FastAc[Reader.Accumulator >> (64 - kLookupBits)];
    if (Fast.Bits != 0 && UseLookup) {
      // The code and its value in one step.
      ConsumeBits(&Reader, Fast.Bits);
      Position += Fast.Run;
      if (Position > 63 || Reader.Failed) {
        Reader.Failed = TRUE;
        sJpeg->Reader = Reader;
        return FALSE;
      }
      UINT32 Natural = kZigzagToNatural[Position];
      Coefficients[Natural] = static_cast<INT16>(static_cast<UINT32>(static_cast<INT32>(Fast.Value)) * Quant[Position]);
      Rows |= 1U << (Natural >> 3);
      continue;
    }
    if (!DecodeHuffmanValue(&Reader, AcTable, &Value, &Symbol, UseLookup)) {
      sJpeg->Reader = Reader;
      return FALSE;
    }
    if (Symbol == 0) {
      break;
    }
    Position += Symbol >> 4;
    if (Position > 63) {
      Reader.Failed = TRUE;
      sJpeg->Reader = Reader;
      return FALSE;
    }
    UINT32 Natural = kZigzagToNatural[Position];
    Coefficients[Natural] = static_cast<INT16>(static_cast<UINT32>(Value) * Quant[Position]);
    Rows |= 1U << (Natural >> 3);
  }
  sJpeg->Reader = Reader;
  INT16 Shift = LevelShift ? 128 : 0;
  if (Rows == 0) {
    // Rows then columns of a DC-only block all give the same value.
    INT16 Row = static_cast<INT16>(Mul14(Coefficients[0], 11585) >> 1);
    INT16 Flat = static_cast<INT16>((Mul14(Row, 11585) >> 1) + Shift);
    for (UINTN Index = 0; Index < 64; Index++) {
      Coefficients[Index] = Flat;
    }
    return TRUE;
  }
  Rows |= 1;
  for (UINTN Row = 0; Row < 8; Row++) {
    if ((Rows & (1U << Row)) != 0) {
      InverseDct8<1>(Coefficients + 8 * Row);
    }
  }
  if (Rows == 1) {
    // Only the first row holds values: every column is flat.
    for (UINTN Column = 0; Column < 8; Column++) {
      InverseDct8<8>(Coefficients + Column);
    }
  } else {
    InverseDctColumns(Coefficients);
  }
  if (LevelShift) {
    for (UINTN Index = 0; Index < 64; Index++) {
      Coefficients[Index] = static_cast<INT16>(Coefficients[Index] + 128);
    }
  }
  return TRUE;
}

/**
  Decodes the blocks of one MCU: one or four luma blocks, then Cb and Cr.
**/
static BOOLEAN DecodeJpegMcu(JPEG_SAMPLING_MODE Mode) {
  JPEG_DECODER_STATE *State = sJpeg;
  const JPEG_COMPONENT *Luma = &State->Components[0];
  UINTN LumaBlocks = Mode == JpegSampling420 ? 4 : 1;
  for (UINTN Block = 0; Block < LumaBlocks; Block++) {
    if (!DecodeJpegBlock(&State->Huffman[0][Luma->DcTable], &State->Huffman[1][Luma->AcTable],
                         State->Blocks[Block], &State->Predictor[0], State->Quant[Luma->QuantTable],
                         TRUE)) {
      return FALSE;
    }
  }
  for (UINTN Chroma = 1; Chroma <= 2; Chroma++) {
    const JPEG_COMPONENT *Component = &State->Components[Chroma];
    if (!DecodeJpegBlock(&State->Huffman[0][Component->DcTable], &State->Huffman[1][Component->AcTable],
                         State->Blocks[3 + Chroma], &State->Predictor[Chroma],
                         State->Quant[Component->QuantTable], FALSE)) {
      return FALSE;
    }
  }
  return TRUE;
}

namespace {

inline UINT32 ClampChannel(INT32 Value) {
  return static_cast<UINT32>(Value < 0 ? 0 : (Value > 255 ? 255 : Value));
}

// The chroma part of YCbCrToRgb for one chroma sample. Because the luma term is a whole multiple
// of 2^14, (Y x 2^14 + k) >> 14 is exactly Y + (k >> 14), so a pixel is Y plus these offsets,
// clamped: the same answer as the shared helper for every input (the tests hold the two
// together), computed once for the 2 x 2 pixels that share a chroma sample.
struct CHROMA_OFFSETS {
  INT32 Red;
  INT32 Green;
  INT32 Blue;
};

inline CHROMA_OFFSETS ChromaOffsets(INT32 Cb, INT32 Cr) {
  return {(Cr * 23400) >> 14, (-Cb * 5638 - Cr * 11700) >> 14, (((Cb * 5638) >> 3) + Cb * 28190) >> 14};
}

inline UINT32 OpaquePixel(INT32 Y, const CHROMA_OFFSETS &Offsets) {
  return 0xFF000000U | (ClampChannel(Y + Offsets.Red) << 16) | (ClampChannel(Y + Offsets.Green) << 8) |
         ClampChannel(Y + Offsets.Blue);
}

#if defined(__SSE2__)
// The same conversion for eight pixels in SSE2 lanes. Every product is an exact 16 x 16 -> 32
// bit product (the constants fit 16 bits), the shifts are arithmetic, and the saturating packs
// to 16 and then to 8 bits clamp exactly as ClampChannel does; so each pixel equals the scalar
// form's.
struct ROW_OFFSETS {
  __m128i Red[2];    // 32-bit lanes: pixels 0-3 and 4-7.
  __m128i Green[2];
  __m128i Blue[2];
};

inline VOID Multiply16(__m128i Values, INT16 Constant, __m128i *Low, __m128i *High) {
  __m128i Factor = _mm_set1_epi16(Constant);
  __m128i ProductLow = _mm_mullo_epi16(Values, Factor);
  __m128i ProductHigh = _mm_mulhi_epi16(Values, Factor);
  *Low = _mm_unpacklo_epi16(ProductLow, ProductHigh);
  *High = _mm_unpackhi_epi16(ProductLow, ProductHigh);
}

inline ROW_OFFSETS RowOffsets(__m128i Cb, __m128i Cr) {
  ROW_OFFSETS Offsets;
  __m128i CrRed[2], CbGreen[2], CrGreen[2], CbBlueLow[2], CbBlueHigh[2];
  Multiply16(Cr, 23400, &CrRed[0], &CrRed[1]);
  Multiply16(Cb, 5638, &CbGreen[0], &CbGreen[1]);
  Multiply16(Cr, 11700, &CrGreen[0], &CrGreen[1]);
  Multiply16(Cb, 28190, &CbBlueHigh[0], &CbBlueHigh[1]);
  for (int Half = 0; Half < 2; Half++) {
    Offsets.Red[Half] = _mm_srai_epi32(CrRed[Half], 14);
    Offsets.Green[Half] =
        _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_setzero_si128(), CbGreen[Half]), CrGreen[Half]), 14);
    CbBlueLow[Half] = _mm_srai_epi32(CbGreen[Half], 3);
    Offsets.Blue[Half] = _mm_srai_epi32(_mm_add_epi32(CbBlueLow[Half], CbBlueHigh[Half]), 14);
  }
  return Offsets;
}

inline __m128i Channel8(__m128i Luma[2], const __m128i Offset[2]) {
  __m128i Wide = _mm_packs_epi32(_mm_add_epi32(Luma[0], Offset[0]), _mm_add_epi32(Luma[1], Offset[1]));
  return _mm_packus_epi16(Wide, Wide);
}

// Eight opaque pixels from eight luma values and their chroma offsets.
inline VOID StoreRow8(UINT32 *Out, const INT16 *LumaRow, const ROW_OFFSETS &Offsets) {
  __m128i Luma16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(LumaRow));
  __m128i Luma[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(Luma16, Luma16), 16),
                     _mm_srai_epi32(_mm_unpackhi_epi16(Luma16, Luma16), 16)};
  __m128i Red = Channel8(Luma, Offsets.Red);
  __m128i Green = Channel8(Luma, Offsets.Green);
  __m128i Blue = Channel8(Luma, Offsets.Blue);
  // Memory order of a 0xAARRGGBB word: B, G, R, A.
  __m128i BlueGreen = _mm_unpacklo_epi8(Blue, Green);
  __m128i RedAlpha = _mm_unpacklo_epi8(Red, _mm_set1_epi8(static_cast<char>(0xFF)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Out), _mm_unpacklo_epi16(BlueGreen, RedAlpha));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + 4), _mm_unpackhi_epi16(BlueGreen, RedAlpha));
}
#endif

}  // namespace

UINT32 JpegPixelFromYCbCr(INT16 Y, INT16 Cb, INT16 Cr) {
#if defined(__SSE2__)
  // Through the vector form the decoder stores whole quarters with.
  INT16 Lumas[8] = {Y, Y, Y, Y, Y, Y, Y, Y};
  UINT32 Pixels[8];
  StoreRow8(Pixels, Lumas, RowOffsets(_mm_set1_epi16(Cb), _mm_set1_epi16(Cr)));
  UINT32 Vector = Pixels[0] & 0x00FFFFFFU;
  UINT32 Scalar = OpaquePixel(Y, ChromaOffsets(Cb, Cr)) & 0x00FFFFFFU;
  // The two forms must agree; a difference shows as a value no conversion gives.
  return Vector == Scalar ? Vector : 0xFF000000U;
#else
  return OpaquePixel(Y, ChromaOffsets(Cb, Cr)) & 0x00FFFFFFU;
#endif
}

/**
  Converts one 8 x 8 luma quarter of the MCU with its chroma into opaque pixels at (X, Y) of the
  output; pixels at or beyond the column and row limits are left out.
**/
static VOID StoreJpegBlock(UINT32 X, UINT32 Y, UINTN Quarter) {
  static const UINT8 kChromaBase[4] = {0, 4, 32, 36};
  JPEG_DECODER_STATE *State = sJpeg;
  if (X >= State->ColumnLimit || Y >= State->RowLimit) {
    return;
  }
  const INT16 *Luma = State->Blocks[Quarter];
  const INT16 *Cb = State->Blocks[4];
  const INT16 *Cr = State->Blocks[5];
  UINT32 Columns = State->ColumnLimit - X < 8 ? State->ColumnLimit - X : 8;
  UINT32 Rows = State->RowLimit - Y < 8 ? State->RowLimit - Y : 8;
  UINT32 *Out = State->Output + static_cast<UINTN>(Y) * State->Stride + X;
  UINTN Stride = State->Stride;
  if (Columns == 8 && Rows == 8) {
#if defined(__SSE2__)
    // A whole quarter, eight pixels a step.
    if (State->Mode == JpegSampling444) {
      for (UINT32 Row = 0; Row < 8; Row++, Out += Stride) {
        ROW_OFFSETS Offsets = RowOffsets(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Cb + 8 * Row)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(Cr + 8 * Row)));
        StoreRow8(Out, Luma + 8 * Row, Offsets);
      }
      return;
    }
    for (UINT32 Pair = 0; Pair < 4; Pair++, Out += 2 * Stride, Luma += 16) {
      // Four chroma samples, each repeated over two columns and two rows.
      __m128i ChromaB = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(Cb + kChromaBase[Quarter] + 8 * Pair));
      __m128i ChromaR = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(Cr + kChromaBase[Quarter] + 8 * Pair));
      ROW_OFFSETS Offsets = RowOffsets(_mm_unpacklo_epi16(ChromaB, ChromaB), _mm_unpacklo_epi16(ChromaR, ChromaR));
      StoreRow8(Out, Luma, Offsets);
      StoreRow8(Out + Stride, Luma + 8, Offsets);
    }
    return;
#else
    // A whole quarter: fixed loops the compiler can unroll.
    if (State->Mode == JpegSampling444) {
      for (UINT32 Row = 0; Row < 8; Row++, Out += Stride) {
        for (UINT32 Column = 0; Column < 8; Column++) {
          UINTN Index = 8 * Row + Column;
          Out[Column] = OpaquePixel(Luma[Index], ChromaOffsets(Cb[Index], Cr[Index]));
        }
      }
      return;
    }
    const INT16 *ChromaCb = Cb + kChromaBase[Quarter];
    const INT16 *ChromaCr = Cr + kChromaBase[Quarter];
    for (UINT32 Pair = 0; Pair < 4; Pair++, Out += 2 * Stride, Luma += 16) {
      for (UINT32 Sample = 0; Sample < 4; Sample++) {
        CHROMA_OFFSETS Offsets = ChromaOffsets(ChromaCb[8 * Pair + Sample], ChromaCr[8 * Pair + Sample]);
        Out[2 * Sample] = OpaquePixel(Luma[2 * Sample], Offsets);
        Out[2 * Sample + 1] = OpaquePixel(Luma[2 * Sample + 1], Offsets);
        Out[Stride + 2 * Sample] = OpaquePixel(Luma[8 + 2 * Sample], Offsets);
        Out[Stride + 2 * Sample + 1] = OpaquePixel(Luma[8 + 2 * Sample + 1], Offsets);
      }
    }
    return;
#endif
  }
  if (State->Mode == JpegSampling444) {
    for (UINT32 Row = 0; Row < Rows; Row++, Out += State->Stride) {
      for (UINT32 Column = 0; Column < Columns; Column++) {
        UINTN Index = 8 * Row + Column;
        Out[Column] = OpaquePixel(Luma[Index], ChromaOffsets(Cb[Index], Cr[Index]));
      }
    }
    return;
  }
  // 4:2:0: each chroma sample covers 2 x 2 pixels.
  for (UINT32 Row = 0; Row < Rows; Row += 2) {
    const INT16 *ChromaCb = Cb + kChromaBase[Quarter] + (Row / 2) * 8;
    const INT16 *ChromaCr = Cr + kChromaBase[Quarter] + (Row / 2) * 8;
    const INT16 *Top = Luma + 8 * Row;
    UINT32 *OutTop = Out + static_cast<UINTN>(Row) * State->Stride;
    BOOLEAN HaveBottom = Row + 1 < Rows;
    for (UINT32 Column = 0; Column < Columns; Column++) {
      CHROMA_OFFSETS Offsets = ChromaOffsets(ChromaCb[Column / 2], ChromaCr[Column / 2]);
      OutTop[Column] = OpaquePixel(Top[Column], Offsets);
      if (HaveBottom) {
        OutTop[State->Stride + Column] = OpaquePixel(Top[8 + Column], Offsets);
      }
    }
  }
}

static BOOLEAN DecodeJpegScan(UINT32 Width, UINT32 Height, JPEG_SAMPLING_MODE Mode) {
  UINT32 McuSize = Mode == JpegSampling420 ? 16 : 8;
  UINT32 McuRows = (Height + McuSize - 1) / McuSize;
  UINT32 McuColumns = (Width + McuSize - 1) / McuSize;
  for (UINT32 McuRow = 0; McuRow < McuRows; McuRow++) {
    for (UINT32 McuColumn = 0; McuColumn < McuColumns; McuColumn++) {
      if (!DecodeJpegMcu(Mode)) {
        return FALSE;
      }
      UINT32 X = McuColumn * McuSize;
      UINT32 Y = McuRow * McuSize;
      StoreJpegBlock(X, Y, 0);
      if (Mode == JpegSampling420) {
        StoreJpegBlock(X + 8, Y, 1);
        StoreJpegBlock(X, Y + 8, 2);
        StoreJpegBlock(X + 8, Y + 8, 3);
      }
    }
  }
  return TRUE;
}

BOOLEAN ParseJpegMarkers(const UINT8 *Data, UINTN Size) {
  sRefusal = nullptr;
  if (Data == nullptr) {
    return Refuse("no data");
  }
  if (!EnsureState()) {
    return Refuse("out of memory");
  }
  ZeroMem(sJpeg, sizeof(*sJpeg));
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) {
    return Refuse("the file does not start with a JPEG start-of-image marker");
  }
  UINTN Position = 2;
  for (;;) {
    // Bytes between segments are not markers; fill bytes FF may precede a marker.
    while (Position < Size && Data[Position] != 0xFF) {
      Position++;
    }
    while (Position < Size && Data[Position] == 0xFF) {
      Position++;
    }
    if (Position >= Size) {
      return Refuse("the file ends before its scan");
    }
    UINT8 Marker = Data[Position++];
    if (Marker == 0xD9) {
      return Refuse("the image ends before its scan");
    }
    if (Marker == 0x00 || Marker == 0x01 || Marker == 0xD8 || (Marker >= 0xD0 && Marker <= 0xD7)) {
      continue;  // Markers without a segment.
    }
    if (Size - Position < 2) {
      return Refuse("a segment is cut short");
    }
    UINTN Length = ReadBe16(Data + Position);
    if (Length < 2 || Length > Size - Position) {
      return Refuse("a segment runs past the end of the file");
    }
    const UINT8 *Payload = Data + Position + 2;
    UINTN PayloadSize = Length - 2;
    Position += Length;
    switch (Marker) {
      case 0xE0:
        if (PayloadSize >= 5 && CompareMem(Payload, "JFIF", 5) == 0) {
          sJpeg->Jfif = TRUE;
        }
        break;
      case 0xC0:
        if (!LoadFrame(Payload, PayloadSize)) {
          return FALSE;
        }
        break;
      case 0xC2: case 0xC6: case 0xCA: case 0xCE:
        return Refuse("progressive JPEG is not supported");
      case 0xC1: case 0xC3: case 0xC5: case 0xC7:
      case 0xC9: case 0xCB: case 0xCD: case 0xCF:
        return Refuse("only baseline JPEG is supported (extended, lossless, hierarchical and arithmetic-coded files are not)");
      case 0xC4:
        if (sJpeg->HuffmanSegmentCount == kMaxTableSegments) {
          return Refuse("the file has too many Huffman table segments");
        }
        sJpeg->HuffmanSegments[sJpeg->HuffmanSegmentCount++] = {Payload, PayloadSize};
        break;
      case 0xDB:
        if (sJpeg->QuantSegmentCount == kMaxTableSegments) {
          return Refuse("the file has too many quantization table segments");
        }
        sJpeg->QuantSegments[sJpeg->QuantSegmentCount++] = {Payload, PayloadSize};
        break;
      case 0xDD:
        return Refuse("restart intervals are not supported");
      case 0xDA:
        if (!LoadScanHeader(Payload, PayloadSize)) {
          return FALSE;
        }
        sJpeg->ScanStart = Payload + PayloadSize;
        sJpeg->DataEnd = Data + Size;
        if (!SetupJpegTables()) {
          return FALSE;
        }
        if (!sJpeg->Jfif) {
          return Refuse("the file has no JFIF header");
        }
        if (sJpeg->QuantCount != 2) {
          return Refuse("the file does not have exactly two quantization tables");
        }
        if (sJpeg->HuffmanCount != 4) {
          return Refuse("the file does not have exactly four Huffman tables");
        }
        if (!TablesComplete()) {
          return Refuse("the scan names a table the file does not define");
        }
        return TRUE;
      default:
        break;
    }
  }
}

VOID GetJpegFrameSize(UINT32 *Width, UINT32 *Height) {
  *Width = sJpeg != nullptr ? sJpeg->Width : 0;
  *Height = sJpeg != nullptr ? sJpeg->Height : 0;
}

BOOLEAN DecodeJpeg(const UINT8 *Data, UINTN Size, UINT32 *Output, UINTN Stride, UINT32 Columns,
                   UINT32 Rows) {
  if (Output == nullptr || !ParseJpegMarkers(Data, Size)) {
    return FALSE;
  }
  if (Stride < Columns) {
    return Refuse("the output buffer does not fit the picture");
  }
  sJpeg->Output = Output;
  sJpeg->Stride = Stride;
  sJpeg->ColumnLimit = Columns;
  sJpeg->RowLimit = Rows;
  sJpeg->Predictor[0] = sJpeg->Predictor[1] = sJpeg->Predictor[2] = 0;
  ResetBitReader();
  if (!DecodeJpegScan(sJpeg->Width, sJpeg->Height, sJpeg->Mode) || sJpeg->Reader.Failed) {
    return Refuse("the entropy-coded data is damaged or cut short");
  }
  return TRUE;
}

const CHAR8 *JpegRefusalReason(VOID) { return sRefusal; }

VOID SetJpegLookupTables(BOOLEAN Use) { sUseLookupTables = Use; }

VOID ResetJpegDecoderState(VOID) {
  FreePoolAndClear(&sJpeg);
  sRefusal = nullptr;
  sUseLookupTables = TRUE;
}

SkImageDecoder *CJpegImageDecoder::Create() { return PoolNew<CJpegImageDecoder>(); }

VOID RegisterJpegImageDecoder(VOID) { SkImageDecoder::SetJpegFactory(CJpegImageDecoder::Create); }

bool CJpegImageDecoder::onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                                 Mode DecodeMode) {
  uint8_t *Data = nullptr;
  size_t Size = 0;
  UINT32 *Padded = nullptr;
  bool Decoded = false;
  UINT32 Width = 0;
  UINT32 Height = 0;
  UINT32 PaddedWidth;
  UINT32 PaddedHeight;
  if (!SkReadWholeStream(Stream, SkImageDecoder::kMaxEncodedBytes, &Data, &Size)) {
    return false;
  }
  if (!ParseJpegMarkers(Data, Size)) {
    goto Done;
  }
  GetJpegFrameSize(&Width, &Height);
  PaddedWidth = (Width + 15) & ~15U;
  PaddedHeight = (Height + 15) & ~15U;
  {
    SkScaledBitmapSampler Sampler(static_cast<int>(Width), static_cast<int>(Height), getSampleSize());
    if (!Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(), Sampler.scaledHeight())) {
      goto Done;
    }
    Bitmap->setIsOpaque(true);
    if (!allocPixels(Bitmap)) {
      (void)Refuse("out of memory");  // The answer is false either way.
      goto Done;
    }
    Bitmap->lockPixels();
    if (Sampler.scaledWidth() == static_cast<int>(Width) && Sampler.scaledHeight() == static_cast<int>(Height)) {
      // Full size: the MCUs are stored straight into the bitmap, cut at its edges.
      Decoded = DecodeJpeg(Data, Size, static_cast<UINT32 *>(Bitmap->getPixels()), Bitmap->rowBytes() / 4, Width,
                           Height);
    } else {
      // Scaled: the whole picture into a padded buffer of opaque pixels (native 0xAARRGGBB, bytes
      // B, G, R, A in memory), then every n-th pixel of every n-th row through the sampler.
      UINTN RowPixels = PaddedWidth;
      Padded = static_cast<UINT32 *>(AllocatePool(RowPixels * PaddedHeight * sizeof(UINT32)));
      if (Padded == nullptr) {
        (void)Refuse("out of memory");
      } else if (DecodeJpeg(Data, Size, Padded, RowPixels, PaddedWidth, PaddedHeight) &&
                 Sampler.begin(Bitmap, SkScaledBitmapSampler::kBGRA, getDitherImage())) {
        const UINT32 *Row = Padded + static_cast<UINTN>(Sampler.srcY0()) * RowPixels;
        for (int Line = 0; Line < Sampler.scaledHeight(); Line++) {
          (void)Sampler.next(reinterpret_cast<const uint8_t *>(Row));  // Opaque rows tell nothing.
          Row += static_cast<UINTN>(Sampler.srcDY()) * RowPixels;
        }
        Decoded = true;
      }
    }
    Bitmap->unlockPixels();
  }
Done:
  FreePoolAndClear(&Padded);
  FreePoolAndClear(&Data);
  return Decoded;
}

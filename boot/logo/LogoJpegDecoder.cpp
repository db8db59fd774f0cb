// The logo JPEG decoder: baseline sequential JPEG, three components, 4:4:4 or 4:2:0, with
// restart intervals, into BLT pixels. One decoder at a time: its state is module-level and set
// afresh by every decode. Codes are found bit by bit in the expanded Huffman tables.
//
// The file is outside data: the marker walk checks every segment against the file and every
// table against its segment, the frame and scan headers must name the tables the decoder uses,
// and the entropy-coded data is read only up to the end of the file.
#include "boot/logo/LogoDecoders.h"
#include "engine/seams/BootSeam.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace logojpeg {

enum JPEG_MODE : UINT8 { JpegMode444, JpegMode420 };

// Natural position i takes the coefficient at zigzag position kZigzag[i].
constexpr UINT8 kZigzag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                               3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                               10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                               21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// Longest Huffman code of a JPEG file.
constexpr UINT32 kMaxCodeBits = 16;

struct JPEG_TABLE_REF {
  const UINT8 *Data;  // The table's class/id byte.
  UINTN Size;         // Bytes from Data to the end of its segment.
};

struct LOGO_JPEG_STATE {
  const UINT8 *File;
  UINTN FileSize;
  const UINT8 *Frame;  // The SOF0 segment, at its length field.
  JPEG_TABLE_REF Quant[2];
  UINTN QuantCount;
  JPEG_TABLE_REF Huffman[4];
  UINTN HuffmanCount;
  const UINT8 *ScanData;  // The entropy-coded data.
  UINT16 RestartInterval;
  UINT8 LumaQuant[64];
  UINT8 ChromaQuant[64];
  // DC luma, DC chroma, AC luma, AC chroma.
  UINT16 Tables[4][HUFFMAN_EXPANDED_MAX_VALUES];
  INT16 Predictor[3];
  UINT32 McuCounter;
  // Bit reader.
  UINT8 CurrentByte;
  UINT32 BitsLeft;
  const UINT8 *Position;
  BOOLEAN Failed;
  // Output.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Output;
  UINTN RowLength;
  UINTN RowLimit;
};

LOGO_JPEG_STATE sJpeg;

UINT16 ReadBig16(const UINT8 *Data) { return static_cast<UINT16>((Data[0] << 8) | Data[1]); }

/** Reads the quantisation and Huffman tables that the marker walk found. FALSE when one is missing. **/
BOOLEAN LoadJpegTables(VOID) {
  BOOLEAN QuantFound[2] = {FALSE, FALSE};
  for (UINTN Index = 0; Index < sJpeg.QuantCount; Index++) {
    const UINT8 *Table = sJpeg.Quant[Index].Data;
    if (Table[0] == 0 || Table[0] == 1) {
      CopyMem(Table[0] == 0 ? sJpeg.LumaQuant : sJpeg.ChromaQuant, Table + 1, 64);
      QuantFound[Table[0]] = TRUE;
    }
  }
  if (!QuantFound[0] || !QuantFound[1]) {
    return FALSE;
  }
  BOOLEAN HuffmanFound[4] = {FALSE, FALSE, FALSE, FALSE};
  for (UINTN Index = 0; Index < sJpeg.HuffmanCount; Index++) {
    const JPEG_TABLE_REF &Table = sJpeg.Huffman[Index];
    UINTN Slot;
    switch (Table.Data[0]) {
      case 0x00: Slot = 0; break;
      case 0x01: Slot = 1; break;
      case 0x10: Slot = 2; break;
      case 0x11: Slot = 3; break;
      default: return FALSE;
    }
    UINTN Count = 0;
    if (EFI_ERROR(ExpandHuffmanTable(sJpeg.Tables[Slot], HUFFMAN_EXPANDED_MAX_VALUES, Table.Data, Table.Size,
                                     &Count))) {
      return FALSE;
    }
    HuffmanFound[Slot] = TRUE;
  }
  return HuffmanFound[0] && HuffmanFound[1] && HuffmanFound[2] && HuffmanFound[3];
}

/**
  Checks the frame header: 8-bit samples, a picture size, three components Y, Cb, Cr with Y
  at 1 x 1 or 2 x 2 and the chroma at 1 x 1, Y on quantisation table 0 and the chroma on 1.
**/
BOOLEAN CheckFrameHeader(const UINT8 *Frame, UINT16 Length) {
  if (Length != 8 + 3 * 3 || Frame[2] != 8 || Frame[7] != 3) {
    return FALSE;
  }
  if (ReadBig16(Frame + 3) == 0 || ReadBig16(Frame + 5) == 0) {
    return FALSE;
  }
  const UINT8 *Component = Frame + 8;
  if ((Component[1] != 0x11 && Component[1] != 0x22) || Component[2] != 0) {
    return FALSE;
  }
  for (UINTN Index = 1; Index < 3; Index++) {
    if (Component[Index * 3 + 1] != 0x11 || Component[Index * 3 + 2] != 1) {
      return FALSE;
    }
  }
  return TRUE;
}

/**
  Checks the scan header against the frame: the three components in frame order, Y on Huffman
  tables 0 and the chroma on tables 1, the whole spectrum, no successive approximation.
**/
BOOLEAN CheckScanHeader(const UINT8 *Scan, UINT16 Length, const UINT8 *Frame) {
  if (Length != 12 || Scan[2] != 3 || Frame == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < 3; Index++) {
    if (Scan[3 + Index * 2] != Frame[8 + Index * 3] || Scan[4 + Index * 2] != (Index == 0 ? 0x00 : 0x11)) {
      return FALSE;
    }
  }
  return Scan[9] == 0 && Scan[10] == 63 && Scan[11] == 0;
}

/**
  Walks the markers up to the start of scan and remembers the frame, tables, restart interval
  and entropy-coded data; then loads the tables.

  @return TRUE when the stream is one this decoder supports.
**/
BOOLEAN ParseJpegMarkers(const UINT8 *File, UINTN FileSize) {
  sJpeg.File = File;
  sJpeg.FileSize = FileSize;
  sJpeg.Frame = nullptr;
  sJpeg.QuantCount = 0;
  sJpeg.HuffmanCount = 0;
  sJpeg.ScanData = nullptr;
  sJpeg.RestartInterval = 0;
  if (FileSize < 4 || File[0] != 0xFF || File[1] != 0xD8) {
    return FALSE;
  }
  UINTN Offset = 2;
  while (sJpeg.ScanData == nullptr) {
    if (Offset + 2 > FileSize || File[Offset] != 0xFF) {
      return FALSE;
    }
    UINT8 Code = File[Offset + 1];
    if (Code == 0xFF) {
      // A fill byte before a marker.
      Offset++;
      continue;
    }
    if (Code == 0xD9 || Code == 0x00) {
      // The image ends (or the stream is broken) before any scan.
      return FALSE;
    }
    if ((Code >= 0xD0 && Code <= 0xD7) || Code == 0x01) {
      // Markers without a segment.
      Offset += 2;
      continue;
    }
    if (Offset + 4 > FileSize) {
      return FALSE;
    }
    UINT16 Length = ReadBig16(File + Offset + 2);
    if (Length < 2 || Length > FileSize - Offset - 2) {
      return FALSE;
    }
    const UINT8 *Segment = File + Offset + 2;
    const UINT8 *SegmentEnd = Segment + Length;
    switch (Code) {
      case 0xC0:
        if (sJpeg.Frame != nullptr || !CheckFrameHeader(Segment, Length)) {
          return FALSE;
        }
        sJpeg.Frame = Segment;
        break;
      case 0xC4:
        // One or more tables, each of 17 bytes and as many symbols as its counts name.
        for (const UINT8 *Table = Segment + 2; Table < SegmentEnd;) {
          if (SegmentEnd - Table < 17 || sJpeg.HuffmanCount == 4) {
            return FALSE;
          }
          UINTN Symbols = 0;
          for (UINTN Index = 1; Index <= 16; Index++) {
            Symbols += Table[Index];
          }
          if (Symbols > static_cast<UINTN>(SegmentEnd - Table) - 17) {
            return FALSE;
          }
          sJpeg.Huffman[sJpeg.HuffmanCount++] = {Table, static_cast<UINTN>(SegmentEnd - Table)};
          Table += 17 + Symbols;
        }
        break;
      case 0xDB:
        // One or more tables of 65 bytes: 8-bit precision only.
        for (const UINT8 *Table = Segment + 2; Table < SegmentEnd; Table += 65) {
          if (SegmentEnd - Table < 65 || (Table[0] >> 4) != 0 || sJpeg.QuantCount == 2) {
            return FALSE;
          }
          sJpeg.Quant[sJpeg.QuantCount++] = {Table, 65};
        }
        break;
      case 0xDD:
        if (Length != 4) {
          return FALSE;
        }
        sJpeg.RestartInterval = ReadBig16(Segment + 2);
        break;
      case 0xDA:
        if (!CheckScanHeader(Segment, Length, sJpeg.Frame)) {
          return FALSE;
        }
        sJpeg.ScanData = Segment + 12;
        break;
      default:
        // Application and comment segments, and the reserved codes, are skipped; every other
        // frame type (progressive, lossless, arithmetic coding) and DNL, DHP, EXP are refused.
        if (!((Code >= 0xE0 && Code <= 0xEF) || (Code >= 0xF0 && Code <= 0xFE))) {
          return FALSE;
        }
        break;
    }
    Offset += 2 + Length;
  }
  return sJpeg.Frame != nullptr && sJpeg.QuantCount == 2 && sJpeg.HuffmanCount == 4 && LoadJpegTables();
}

/** The next bit of the entropy-coded data, most significant first; past the file's end 0 and the decode fails. **/
UINT32 ReadJpegBit(VOID) {
  if (sJpeg.BitsLeft == 0) {
    const UINT8 *End = sJpeg.File + sJpeg.FileSize;
    if (sJpeg.Position >= End) {
      sJpeg.Failed = TRUE;
      return 0;
    }
    UINT8 Byte = *sJpeg.Position++;
    if (Byte == 0xFF) {
      if (sJpeg.Position >= End) {
        sJpeg.Failed = TRUE;
        return 0;
      }
      if (*sJpeg.Position == 0x00) {
        sJpeg.Position++;
      } else {
        // A marker inside the data: it is skipped and the byte after it is taken.
        sJpeg.Position++;
        if (sJpeg.Position >= End) {
          sJpeg.Failed = TRUE;
          return 0;
        }
        Byte = *sJpeg.Position++;
      }
    }
    sJpeg.CurrentByte = Byte;
    sJpeg.BitsLeft = 8;
  }
  sJpeg.BitsLeft--;
  return (sJpeg.CurrentByte >> sJpeg.BitsLeft) & 1;
}

/**
  Decodes one Huffman code and the extra bits its symbol's low nibble asks for.

  @return FALSE when no code of up to 16 bits matches or the data ended.
**/
BOOLEAN DecodeHuffmanValue(const UINT16 *Table, INT32 *Value, UINT32 *Symbol) {
  UINT32 Code = 0;
  const UINT16 *Entry = Table;
  for (UINT32 Length = 1; Length <= kMaxCodeBits; Length++) {
    Code = (Code << 1) | ReadJpegBit();
    if (sJpeg.Failed) {
      return FALSE;
    }
    // Entries are in order of increasing length.
    for (; Entry[0] == Length; Entry += 3) {
      if (Entry[1] == Code) {
        UINT32 Bits = Entry[2] & 0x0F;
        INT32 Extra = 0;
        for (UINT32 Index = 0; Index < Bits; Index++) {
          Extra = (Extra << 1) | static_cast<INT32>(ReadJpegBit());
        }
        if (sJpeg.Failed) {
          return FALSE;
        }
        if (Bits > 0 && (Extra >> (Bits - 1)) == 0) {
          Extra -= (1 << Bits) - 1;
        }
        *Value = Extra;
        *Symbol = Entry[2];
        return TRUE;
      }
    }
  }
  return FALSE;
}

inline INT32 Mul14(INT32 Value, INT32 Constant) {
  // 32-bit arithmetic that wraps (never traps) on values no sound file produces.
  return static_cast<INT32>(static_cast<UINT32>(Value) * static_cast<UINT32>(Constant)) >> 14;
}

/** The 8-point inverse DCT in 14-bit fixed point, in place, outputs halved. **/
VOID InverseDct8(INT16 *Values, UINTN Stride) {
  INT32 X0 = Values[0], X1 = Values[Stride], X2 = Values[2 * Stride], X3 = Values[3 * Stride];
  INT32 X4 = Values[4 * Stride], X5 = Values[5 * Stride], X6 = Values[6 * Stride], X7 = Values[7 * Stride];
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

/**
  Decodes one 8 x 8 block into sample values: DC difference and AC runs, prediction,
  dequantisation, natural order, the inverse DCT of rows then columns, and for luma the level
  shift. FALSE on damaged data (no code, a run past the block's 63rd coefficient, data ended).
**/
BOOLEAN DecodeJpegBlock(const UINT16 *DcTable, const UINT16 *AcTable, INT16 *Coefficients, INT16 *Predictor,
                        const UINT8 *Quant, BOOLEAN LevelShift) {
  INT32 Stream[64] = {};
  INT32 Value = 0;
  UINT32 Symbol = 0;
  if (!DecodeHuffmanValue(DcTable, &Value, &Symbol)) {
    return FALSE;
  }
  Stream[0] = Value;
  for (UINT32 Position = 1; Position < 64; Position++) {
    if (!DecodeHuffmanValue(AcTable, &Value, &Symbol)) {
      return FALSE;
    }
    if (Symbol == 0) {
      break;
    }
    Position += Symbol >> 4;
    if (Position > 63) {
      return FALSE;
    }
    Stream[Position] = Value;
  }
  // The predictor is 16-bit; a file that overflows it only gets odd pixels.
  *Predictor = static_cast<INT16>(static_cast<UINT32>(*Predictor) + static_cast<UINT32>(Stream[0]));
  Stream[0] = *Predictor;
  for (UINTN Index = 0; Index < 64; Index++) {
    Coefficients[Index] = static_cast<INT16>(static_cast<UINT32>(Stream[kZigzag[Index]]) * Quant[kZigzag[Index]]);
  }
  for (UINTN Row = 0; Row < 8; Row++) {
    InverseDct8(Coefficients + Row * 8, 1);
  }
  for (UINTN Column = 0; Column < 8; Column++) {
    InverseDct8(Coefficients + Column, 8);
  }
  if (LevelShift) {
    for (UINTN Index = 0; Index < 64; Index++) {
      Coefficients[Index] = static_cast<INT16>(Coefficients[Index] + 128);
    }
  }
  return TRUE;
}

/** Decodes one MCU into 0x00RRGGBB pixels: 64 (4:4:4) or four 8 x 8 blocks of 64 (4:2:0). **/
BOOLEAN DecodeJpegMcu(UINT32 *Pixels, JPEG_MODE Mode) {
  INT16 Luma[4][64];
  INT16 Cb[64];
  INT16 Cr[64];
  UINTN LumaBlocks = Mode == JpegMode444 ? 1 : 4;
  for (UINTN Block = 0; Block < LumaBlocks; Block++) {
    if (!DecodeJpegBlock(sJpeg.Tables[0], sJpeg.Tables[2], Luma[Block], &sJpeg.Predictor[0], sJpeg.LumaQuant,
                         TRUE)) {
      return FALSE;
    }
  }
  if (!DecodeJpegBlock(sJpeg.Tables[1], sJpeg.Tables[3], Cb, &sJpeg.Predictor[1], sJpeg.ChromaQuant, FALSE) ||
      !DecodeJpegBlock(sJpeg.Tables[1], sJpeg.Tables[3], Cr, &sJpeg.Predictor[2], sJpeg.ChromaQuant, FALSE)) {
    return FALSE;
  }
  constexpr UINTN kChromaStart[4] = {0, 4, 32, 36};
  for (UINTN Block = 0; Block < LumaBlocks; Block++) {
    for (UINTN Index = 0; Index < 64; Index++) {
      UINTN Chroma = Mode == JpegMode444 ? Index : (Index / 16) * 8 + (Index % 8) / 2 + kChromaStart[Block];
      Pixels[Block * 64 + Index] = YCbCrToRgb(Luma[Block][Index], Cb[Chroma], Cr[Chroma]);
    }
  }
  return TRUE;
}

/** Copies an 8 x 8 block to (X, Y) of the output, inside its row length and row limit; the fourth byte is kept. **/
VOID StoreJpegBlock(UINTN X, UINTN Y, const UINT32 *Pixels) {
  for (UINTN Row = 0; Row < 8 && Y + Row < sJpeg.RowLimit; Row++) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target = sJpeg.Output + (Y + Row) * sJpeg.RowLength;
    for (UINTN Column = 0; Column < 8 && X + Column < sJpeg.RowLength; Column++) {
      UINT32 Pixel = Pixels[Row * 8 + Column];
      Target[X + Column].Blue = static_cast<UINT8>(Pixel);
      Target[X + Column].Green = static_cast<UINT8>(Pixel >> 8);
      Target[X + Column].Red = static_cast<UINT8>(Pixel >> 16);
    }
  }
}

/** Decodes every MCU of the picture, row by row, with the restart markers between intervals. **/
BOOLEAN DecodeJpegMcuRows(UINTN Width, UINTN Height, JPEG_MODE Mode) {
  UINTN McuSize = Mode == JpegMode444 ? 8 : 16;
  UINTN McuRows = (Height + McuSize - 1) / McuSize;
  UINTN McuColumns = (Width + McuSize - 1) / McuSize;
  const UINT8 *End = sJpeg.File + sJpeg.FileSize;
  UINT32 Pixels[256];
  for (UINTN McuRow = 0; McuRow < McuRows; McuRow++) {
    for (UINTN McuColumn = 0; McuColumn < McuColumns; McuColumn++) {
      if (!DecodeJpegMcu(Pixels, Mode)) {
        return FALSE;
      }
      UINTN X = McuColumn * McuSize;
      UINTN Y = McuRow * McuSize;
      if (Mode == JpegMode444) {
        StoreJpegBlock(X, Y, Pixels);
      } else {
        StoreJpegBlock(X, Y, Pixels);
        StoreJpegBlock(X + 8, Y, Pixels + 64);
        StoreJpegBlock(X, Y + 8, Pixels + 128);
        StoreJpegBlock(X + 8, Y + 8, Pixels + 192);
      }
      sJpeg.McuCounter++;
      if (sJpeg.RestartInterval != 0 && sJpeg.McuCounter % sJpeg.RestartInterval == 0 && End - sJpeg.Position >= 2 &&
          sJpeg.Position[0] == 0xFF && sJpeg.Position[1] >= 0xD0 && sJpeg.Position[1] <= 0xD7) {
        sJpeg.Predictor[0] = sJpeg.Predictor[1] = sJpeg.Predictor[2] = 0;
        sJpeg.BitsLeft = 0;
        sJpeg.Position += 2;
      }
    }
  }
  return TRUE;
}

/** Decodes the scan of File into Output, RowLength pixels a row and RowLimit rows at most. **/
BOOLEAN DecodeJpegScan(const UINT8 *File, UINTN FileSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Output, UINTN RowLength,
                       UINTN RowLimit) {
  sJpeg.Output = Output;
  sJpeg.RowLength = RowLength;
  sJpeg.RowLimit = RowLimit;
  sJpeg.Predictor[0] = sJpeg.Predictor[1] = sJpeg.Predictor[2] = 0;
  sJpeg.McuCounter = 0;
  sJpeg.BitsLeft = 0;
  sJpeg.Failed = FALSE;
  if (!ParseJpegMarkers(File, FileSize)) {
    return FALSE;
  }
  sJpeg.Position = sJpeg.ScanData;
  JPEG_MODE Mode = sJpeg.Frame[9] == 0x22 ? JpegMode420 : JpegMode444;
  return DecodeJpegMcuRows(ReadBig16(sJpeg.Frame + 5), ReadBig16(sJpeg.Frame + 3), Mode);
}

}  // namespace logojpeg

EFI_STATUS DecodeJpegImage(const VOID *File, UINTN FileSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer,
                           UINTN *BufferSize, UINTN *Height, UINTN *PictureWidth, UINTN *BufferWidth) {
  using namespace logojpeg;
  if (File == nullptr || Buffer == nullptr || BufferSize == nullptr || Height == nullptr || PictureWidth == nullptr ||
      BufferWidth == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Data = static_cast<const UINT8 *>(File);
  if (!ParseJpegMarkers(Data, FileSize)) {
    return EFI_UNSUPPORTED;
  }
  UINTN PictureHeight = ReadBig16(sJpeg.Frame + 3);
  UINTN Width = ReadBig16(sJpeg.Frame + 5);
  UINTN PaddedWidth = (Width + 15) & ~static_cast<UINTN>(15);
  UINTN PaddedHeight = (PictureHeight + 15) & ~static_cast<UINTN>(15);
  UINT64 PixelCount = static_cast<UINT64>(PaddedWidth) * PaddedHeight;
  if (PixelCount >= LOGO_MAX_PIXEL_COUNT) {
    return EFI_UNSUPPORTED;
  }
  UINTN Needed = static_cast<UINTN>(PixelCount) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  BOOLEAN Allocated = FALSE;
  if (*Buffer == nullptr) {
    *Buffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocatePool(Needed));
    if (*Buffer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Allocated = TRUE;
    *BufferSize = Needed;
  } else if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  ZeroMem(*Buffer, Needed);
  if (!DecodeJpegScan(Data, FileSize, *Buffer, PaddedWidth, PaddedHeight)) {
    if (Allocated) {
      FreePool(*Buffer);
      *Buffer = nullptr;
    }
    return EFI_UNSUPPORTED;
  }
  *Height = PictureHeight;
  *PictureWidth = Width;
  *BufferWidth = Width;
  if (PaddedWidth == Width) {
    return EFI_SUCCESS;
  }
  if (!Allocated) {
    // The caller's buffer keeps its size: the rows move down into it, picture width each.
    for (UINTN Row = 1; Row < PictureHeight; Row++) {
      CopyMem(*Buffer + Row * Width, *Buffer + Row * PaddedWidth, Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    }
    return EFI_SUCCESS;
  }
  UINTN CompactSize = Width * PictureHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  auto *Compact = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocatePool(CompactSize));
  if (Compact == nullptr) {
    FreePool(*Buffer);
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Row = 0; Row < PictureHeight; Row++) {
    CopyMem(Compact + Row * Width, *Buffer + Row * PaddedWidth, Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  FreePool(*Buffer);
  *Buffer = Compact;
  *BufferSize = CompactSize;
  return EFI_SUCCESS;
}

// The BMP decoder, our own code over the whole file in memory. Every field is outside data:
// header sizes, offsets, palette sizes and indexes, run lengths and deltas are checked against
// the bytes that are there before use.
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkScaledBitmapSampler.h"
#include "gui/gfx/SkStream.h"
#include "platform/Library/MemoryLib.h"

namespace {

enum : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiAlphaBitfields = 6,
};

constexpr size_t kFileHeaderSize = 14;

uint16_t U16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t U32(const uint8_t *P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}

// One channel of a bit-field pixel: where it sits and how wide it is.
struct CHANNEL {
  uint32_t Mask;
  uint32_t Shift;
  uint32_t Bits;
};

// A mask must be one run of set bits (or zero: the channel is absent).
bool MakeChannel(uint32_t Mask, CHANNEL *Channel) {
  *Channel = {Mask, 0, 0};
  if (Mask == 0) return true;
  uint32_t Shift = static_cast<uint32_t>(__builtin_ctz(Mask));
  uint32_t Run = Mask >> Shift;
  if ((Run & (Run + 1)) != 0) return false;
  Channel->Shift = Shift;
  Channel->Bits = static_cast<uint32_t>(__builtin_popcount(Run));
  return true;
}

// The channel's value scaled to 8 bits.
uint8_t Extract(const CHANNEL &Channel, uint32_t Pixel) {
  if (Channel.Mask == 0) return 0;
  uint32_t Value = (Pixel & Channel.Mask) >> Channel.Shift;
  if (Channel.Bits >= 8) return static_cast<uint8_t>(Value >> (Channel.Bits - 8));
  uint32_t Max = (1u << Channel.Bits) - 1;
  return static_cast<uint8_t>((Value * 255 + Max / 2) / Max);
}

struct BMP_INFO {
  int32_t Width;
  int32_t Height;  // Rows, always positive.
  bool TopDown;
  uint32_t BitCount;
  uint32_t Compression;
  uint32_t PaletteCount;
  const uint8_t *Palette;
  uint32_t PaletteEntrySize;
  CHANNEL Red, Green, Blue, Alpha;
  const uint8_t *Bits;  // Pixel data.
  size_t BitsSize;      // Bytes from Bits to the end of the file.
};

bool ParseHeaders(const uint8_t *Data, size_t Size, BMP_INFO *Info) {
  *Info = {};
  if (Size < kFileHeaderSize + 12 || Data[0] != 'B' || Data[1] != 'M') return false;
  uint32_t BitsOffset = U32(Data + 10);
  uint32_t HeaderSize = U32(Data + kFileHeaderSize);
  if (HeaderSize < 12 || HeaderSize > Size - kFileHeaderSize) return false;
  const uint8_t *Header = Data + kFileHeaderSize;
  size_t AfterHeader = kFileHeaderSize + HeaderSize;
  uint32_t Masks[4] = {0, 0, 0, 0};
  bool HaveMasks = false;
  if (HeaderSize == 12) {
    // BITMAPCOREHEADER: 16-bit sizes, 3-byte palette entries.
    Info->Width = U16(Header + 4);
    Info->Height = U16(Header + 6);
    Info->BitCount = U16(Header + 10);
    Info->Compression = kBiRgb;
    Info->PaletteEntrySize = 3;
    if (U16(Header + 8) != 1) return false;
  } else if (HeaderSize >= 40) {
    int32_t Width = static_cast<int32_t>(U32(Header + 4));
    int32_t Height = static_cast<int32_t>(U32(Header + 8));
    if (U16(Header + 12) != 1) return false;
    Info->BitCount = U16(Header + 14);
    Info->Compression = U32(Header + 16);
    Info->PaletteCount = U32(Header + 32);
    Info->PaletteEntrySize = 4;
    if (Width <= 0 || Height == 0 || Height == INT32_MIN) return false;
    Info->Width = Width;
    Info->TopDown = Height < 0;
    Info->Height = Height < 0 ? -Height : Height;
    if (Info->Compression == kBiBitfields || Info->Compression == kBiAlphaBitfields) {
      // Masks sit in the header (V2: red, green, blue; V3 and later: alpha too) or right after
      // a 40-byte header.
      uint32_t MaskCount;
      const uint8_t *MaskData = Header + 40;
      if (HeaderSize == 40) {
        MaskCount = Info->Compression == kBiAlphaBitfields ? 4 : 3;
        if (Size - AfterHeader < MaskCount * 4) return false;
        AfterHeader += MaskCount * 4;
      } else if (HeaderSize >= 56) {
        MaskCount = 4;
      } else if (HeaderSize >= 52) {
        MaskCount = 3;
      } else {
        return false;
      }
      for (uint32_t Index = 0; Index < MaskCount; Index++) Masks[Index] = U32(MaskData + Index * 4);
      HaveMasks = true;
    }
  } else {
    return false;
  }
  if (!SkImageDecoder::SizeAllowed(Info->Width, Info->Height)) return false;

  switch (Info->BitCount) {
    case 1:
    case 4:
    case 8:
      if (Info->Compression != kBiRgb && !(Info->Compression == kBiRle8 && Info->BitCount == 8) &&
          !(Info->Compression == kBiRle4 && Info->BitCount == 4)) {
        return false;
      }
      break;
    case 16:
    case 24:
    case 32:
      if (Info->Compression != kBiRgb &&
          !(Info->BitCount != 24 &&
            (Info->Compression == kBiBitfields || Info->Compression == kBiAlphaBitfields))) {
        return false;
      }
      break;
    default:
      return false;
  }
  // Run-length rows run bottom-up only.
  if (Info->TopDown && (Info->Compression == kBiRle8 || Info->Compression == kBiRle4)) return false;

  if (Info->BitCount <= 8) {
    uint32_t Most = 1u << Info->BitCount;
    uint32_t Count = Info->PaletteCount == 0 ? Most : Info->PaletteCount;
    if (Count > Most) Count = Most;
    size_t Available = (Size - AfterHeader) / Info->PaletteEntrySize;
    // A palette cut short by the pixel data or the end of the file keeps the entries that are
    // there; pixels that name a missing entry make the image invalid.
    if (BitsOffset > AfterHeader) {
      Available = SkTMin(Available, (static_cast<size_t>(BitsOffset) - AfterHeader) /
                                        Info->PaletteEntrySize);
    }
    if (Count > Available) Count = static_cast<uint32_t>(Available);
    if (Count == 0) return false;
    Info->PaletteCount = Count;
    Info->Palette = Data + AfterHeader;
  } else {
    if (!HaveMasks) {
      if (Info->BitCount == 16) {
        Masks[0] = 0x7C00;
        Masks[1] = 0x03E0;
        Masks[2] = 0x001F;
      } else {
        Masks[0] = 0x00FF0000;
        Masks[1] = 0x0000FF00;
        Masks[2] = 0x000000FF;
        // A 32-bit pixel's top byte is alpha when the image uses it at all (checked after
        // decoding).
        if (Info->BitCount == 32) Masks[3] = 0xFF000000;
      }
    }
    if (Info->BitCount == 16) {
      for (uint32_t &Mask : Masks) Mask &= 0xFFFF;
    }
    if (!MakeChannel(Masks[0], &Info->Red) || !MakeChannel(Masks[1], &Info->Green) ||
        !MakeChannel(Masks[2], &Info->Blue) || !MakeChannel(Masks[3], &Info->Alpha)) {
      return false;
    }
  }
  if (BitsOffset < AfterHeader || BitsOffset >= Size) return false;
  Info->Bits = Data + BitsOffset;
  Info->BitsSize = Size - BitsOffset;
  return true;
}

// Writes palette entry Index as a B, G, R, A pixel; false when the palette has no such entry.
bool PalettePixel(const BMP_INFO &Info, uint32_t Index, uint8_t *Out) {
  if (Index >= Info.PaletteCount) return false;
  const uint8_t *Entry = Info.Palette + static_cast<size_t>(Index) * Info.PaletteEntrySize;
  Out[0] = Entry[0];
  Out[1] = Entry[1];
  Out[2] = Entry[2];
  Out[3] = 0xFF;
  return true;
}

// Uncompressed rows into the B, G, R, A image (top row first).
bool DecodeRows(const BMP_INFO &Info, uint8_t *Image, bool *AlphaUsed) {
  uint64_t Stride = ((static_cast<uint64_t>(Info.Width) * Info.BitCount + 31) / 32) * 4;
  uint64_t LastRow = (static_cast<uint64_t>(Info.Width) * Info.BitCount + 7) / 8;
  if (Stride * static_cast<uint64_t>(Info.Height - 1) + LastRow > Info.BitsSize) return false;
  *AlphaUsed = false;
  for (int32_t Row = 0; Row < Info.Height; Row++) {
    int32_t Y = Info.TopDown ? Row : Info.Height - 1 - Row;
    const uint8_t *In = Info.Bits + Stride * static_cast<uint64_t>(Row);
    uint8_t *Out = Image + static_cast<size_t>(Y) * Info.Width * 4;
    for (int32_t X = 0; X < Info.Width; X++, Out += 4) {
      switch (Info.BitCount) {
        case 1:
        case 4:
        case 8: {
          uint32_t Bit = static_cast<uint32_t>(X) * Info.BitCount;
          uint32_t Byte = In[Bit / 8];
          uint32_t Index = (Byte >> (8 - Info.BitCount - Bit % 8)) & ((1u << Info.BitCount) - 1);
          if (!PalettePixel(Info, Index, Out)) return false;
          break;
        }
        case 24:
          Out[0] = In[X * 3];
          Out[1] = In[X * 3 + 1];
          Out[2] = In[X * 3 + 2];
          Out[3] = 0xFF;
          break;
        default: {
          uint32_t Pixel = Info.BitCount == 16 ? U16(In + X * 2) : U32(In + X * 4);
          Out[0] = Extract(Info.Blue, Pixel);
          Out[1] = Extract(Info.Green, Pixel);
          Out[2] = Extract(Info.Red, Pixel);
          Out[3] = Info.Alpha.Mask != 0 ? Extract(Info.Alpha, Pixel) : 0xFF;
          if (Info.Alpha.Mask != 0 && Out[3] != 0) *AlphaUsed = true;
          break;
        }
      }
    }
  }
  return true;
}

// RLE8 and RLE4 data into the image; pixels that the runs skip stay transparent black.
bool DecodeRle(const BMP_INFO &Info, uint8_t *Image) {
  const uint8_t *P = Info.Bits;
  size_t Left = Info.BitsSize;
  int64_t X = 0, Row = 0;  // Row 0 is the bottom row of the picture.
  bool Rle4 = Info.Compression == kBiRle4;
  auto Put = [&](uint32_t Index) {
    if (X < Info.Width && Row < Info.Height) {
      uint8_t *Out = Image + (static_cast<size_t>(Info.Height - 1 - Row) * Info.Width + X) * 4;
      if (!PalettePixel(Info, Index, Out)) return false;
    }
    X++;
    return true;
  };
  while (Left >= 2) {
    uint32_t Count = P[0], Value = P[1];
    P += 2;
    Left -= 2;
    if (Count > 0) {
      for (uint32_t Index = 0; Index < Count; Index++) {
        uint32_t Pixel = Rle4 ? (Index % 2 == 0 ? Value >> 4 : Value & 0x0F) : Value;
        if (!Put(Pixel)) return false;
      }
      continue;
    }
    switch (Value) {
      case 0:  // End of line.
        X = 0;
        Row++;
        break;
      case 1:  // End of bitmap.
        return true;
      case 2:  // Move right and up.
        if (Left < 2) return false;
        X += P[0];
        Row += P[1];
        P += 2;
        Left -= 2;
        break;
      default: {  // A literal run of Value pixels, padded to a 16-bit boundary.
        size_t Bytes = Rle4 ? (Value + 1) / 2 : Value;
        size_t Padded = (Bytes + 1) & ~static_cast<size_t>(1);
        if (Left < Bytes) return false;
        for (uint32_t Index = 0; Index < Value; Index++) {
          uint32_t Pixel = Rle4 ? (Index % 2 == 0 ? P[Index / 2] >> 4 : P[Index / 2] & 0x0F) : P[Index];
          if (!Put(Pixel)) return false;
        }
        if (Padded > Left) Padded = Left;
        P += Padded;
        Left -= Padded;
        break;
      }
    }
    if (Row >= Info.Height) return true;  // Past the top row: nothing more can show.
  }
  // The data ended without an end-of-bitmap code: the file is cut short.
  return false;
}

}  // namespace

bool SkDecodeBMP(const uint8_t *Data, size_t Size, SkBitmap *Bitmap,
                 SkImageDecoder::Mode DecodeMode, int SampleSize, SkBitmap::Allocator *Allocator) {
  BMP_INFO Info;
  if (Data == nullptr || Bitmap == nullptr || !ParseHeaders(Data, Size, &Info)) return false;
  SkScaledBitmapSampler Sampler(Info.Width, Info.Height, SampleSize);
  if (!Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(), Sampler.scaledHeight())) {
    return false;
  }
  if (DecodeMode == SkImageDecoder::kDecodeBounds_Mode) return true;
  size_t RowBytes = static_cast<size_t>(Info.Width) * 4;
  uint8_t *Image = static_cast<uint8_t *>(AllocateZeroPool(RowBytes * Info.Height));
  if (Image == nullptr) return false;
  bool AlphaUsed = false;
  bool Decoded = false;
  if (Info.Compression == kBiRle8 || Info.Compression == kBiRle4) {
    Decoded = DecodeRle(Info, Image);
    AlphaUsed = true;  // Skipped pixels are transparent.
  } else {
    Decoded = DecodeRows(Info, Image, &AlphaUsed);
    if (Decoded && Info.Alpha.Mask != 0 && !AlphaUsed) {
      // An alpha channel that is zero everywhere is unused: the image is opaque.
      for (size_t Index = 3; Index < RowBytes * Info.Height; Index += 4) Image[Index] = 0xFF;
    }
  }
  bool Filled = Decoded && Bitmap->allocPixels(Allocator) &&
                Sampler.begin(Bitmap, SkScaledBitmapSampler::kBGRA, false);
  if (Filled) {
    bool HasAlpha = false;
    for (int Y = Sampler.srcY0(), Row = 0; Row < Sampler.scaledHeight(); Row++, Y += Sampler.srcDY()) {
      HasAlpha |= Sampler.next(Image + RowBytes * static_cast<size_t>(Y));
    }
    Bitmap->setIsOpaque(!HasAlpha);
  }
  FreePool(Image);
  return Filled;
}

bool SkBMPImageDecoder::onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config,
                                 Mode DecodeMode) {
  uint8_t *Data = nullptr;
  size_t Size = 0;
  if (!SkReadWholeStream(Stream, kMaxEncodedBytes, &Data, &Size)) return false;
  bool Decoded = SkDecodeBMP(Data, Size, Bitmap, DecodeMode, getSampleSize(), getAllocator());
  FreePool(Data);
  return Decoded;
}

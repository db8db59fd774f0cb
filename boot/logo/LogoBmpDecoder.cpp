// The logo BMP decoder: uncompressed BMP files of 1, 4, 8, 24 and 32 bits per pixel into BLT
// pixels, top row first.
#include "boot/logo/LogoDecoders.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

constexpr UINTN kFileHeaderSize = 14;
// The BITMAPINFOHEADER; later headers (V4, V5) extend it and keep its fields.
constexpr UINT32 kInfoHeaderSize = 40;

UINT16 Read16(const UINT8 *Data) { return static_cast<UINT16>(Data[0] | (Data[1] << 8)); }
UINT32 Read32(const UINT8 *Data) {
  return static_cast<UINT32>(Data[0]) | (static_cast<UINT32>(Data[1]) << 8) | (static_cast<UINT32>(Data[2]) << 16) |
         (static_cast<UINT32>(Data[3]) << 24);
}

}  // namespace

EFI_STATUS DecodeBmpImage(const VOID *File, UINTN FileSize, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Buffer,
                          UINTN *BufferSize, UINTN *Height, UINTN *Width) {
  if (File == nullptr || Buffer == nullptr || BufferSize == nullptr || Height == nullptr || Width == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Data = static_cast<const UINT8 *>(File);
  if (FileSize < kFileHeaderSize + kInfoHeaderSize || Data[0] != 'B' || Data[1] != 'M') {
    return EFI_UNSUPPORTED;
  }
  UINT32 PixelOffset = Read32(Data + 10);
  UINT32 HeaderSize = Read32(Data + 14);
  UINT32 PictureWidth = Read32(Data + 18);
  UINT32 PictureHeight = Read32(Data + 22);
  UINT16 BitsPerPixel = Read16(Data + 28);
  UINT32 Compression = Read32(Data + 30);
  UINT32 ColoursUsed = Read32(Data + 46);
  if (Compression != 0 || HeaderSize < kInfoHeaderSize) {
    return EFI_UNSUPPORTED;
  }
  // Width and height are unsigned: a top-down file (negative height) has a huge pixel count.
  UINT64 PixelCount = static_cast<UINT64>(PictureWidth) * PictureHeight;
  if (PixelCount == 0 || PixelCount >= LOGO_MAX_PIXEL_COUNT) {
    return EFI_UNSUPPORTED;
  }
  if (BitsPerPixel != 1 && BitsPerPixel != 4 && BitsPerPixel != 8 && BitsPerPixel != 24 && BitsPerPixel != 32) {
    return EFI_UNSUPPORTED;
  }

  // The palette follows the info header, up to the pixel data; an index must name an entry
  // that lies there (and no more than the depth can address, or the header's colour count).
  UINT64 PaletteOffset = kFileHeaderSize + static_cast<UINT64>(HeaderSize);
  UINT32 PaletteCount = 0;
  if (BitsPerPixel <= 8) {
    if (PixelOffset < PaletteOffset) {
      return EFI_UNSUPPORTED;
    }
    UINT64 Stored = (static_cast<UINT64>(PixelOffset) - PaletteOffset) / 4;
    UINT32 Addressable = 1U << BitsPerPixel;
    if (ColoursUsed != 0 && ColoursUsed < Addressable) {
      Addressable = ColoursUsed;
    }
    PaletteCount = Stored < Addressable ? static_cast<UINT32>(Stored) : Addressable;
  }

  // Every stored row lies in the file: the padding after the last row may be missing.
  UINT64 RowBytes = (static_cast<UINT64>(PictureWidth) * BitsPerPixel + 7) / 8;
  UINT64 RowStride = (RowBytes + 3) & ~static_cast<UINT64>(3);
  if (PixelOffset > FileSize ||
      RowStride * (PictureHeight - 1) + RowBytes > static_cast<UINT64>(FileSize) - PixelOffset) {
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

  const UINT8 *Palette = Data + PaletteOffset;
  for (UINT32 Row = 0; Row < PictureHeight; Row++) {
    const UINT8 *Source = Data + PixelOffset + RowStride * Row;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target = *Buffer + static_cast<UINTN>(PictureHeight - 1 - Row) * PictureWidth;
    for (UINT32 Column = 0; Column < PictureWidth; Column++) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel = Target + Column;
      UINT32 Index = 0;
      switch (BitsPerPixel) {
        case 1:
          Index = (Source[Column / 8] >> (7 - Column % 8)) & 1;
          break;
        case 4:
          Index = (Column % 2 == 0) ? (Source[Column / 2] >> 4) : (Source[Column / 2] & 0x0F);
          break;
        case 8:
          Index = Source[Column];
          break;
        case 24:
          Pixel->Blue = Source[Column * 3];
          Pixel->Green = Source[Column * 3 + 1];
          Pixel->Red = Source[Column * 3 + 2];
          continue;
        default:  // 32
          Pixel->Blue = Source[Column * 4];
          Pixel->Green = Source[Column * 4 + 1];
          Pixel->Red = Source[Column * 4 + 2];
          continue;
      }
      if (Index >= PaletteCount) {
        if (Allocated) {
          FreePool(*Buffer);
          *Buffer = nullptr;
        }
        return EFI_UNSUPPORTED;
      }
      Pixel->Blue = Palette[Index * 4];
      Pixel->Green = Palette[Index * 4 + 1];
      Pixel->Red = Palette[Index * 4 + 2];
    }
  }
  *Width = PictureWidth;
  *Height = PictureHeight;
  return EFI_SUCCESS;
}

// The image decoders: real PNG and BMP files made by ImageMagick in every supported variant
// decode to the pixels ImageMagick reads from them; files made broken on purpose are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkStream.h"
#include "host/core/HostPool.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ReadFile gives an empty vector for a file that cannot be opened, so a wrong Name is not an error
// here; it surfaces later as a failed size check or a refused decode.
Bytes Image(const std::string &Name) { return gfxtest::ReadFile(std::string(FW_GFX_IMAGE_DIR) + "/" + Name); }

// Reads a little-endian field at a byte offset, without a bounds check, so the caller must know
// that At + 3 is inside B. The top byte is widened to unsigned before its shift, since as an int a
// value of 0x80 or more would be pushed into the sign bit.
uint32_t Get32(const Bytes &B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}
void Put32(Bytes &B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; I++) B[At + I] = static_cast<uint8_t>(V >> (8 * I));
}
void Put16(Bytes &B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}

// ImageMagick widens a bit field of n < 8 bits by repeating it once (4-bit 0xF reads as 0xF0,
// a set 1-bit alpha as 0x80); we scale exactly (0xF is 0xFF). Back to the field and up again.
unsigned Requantize(unsigned Value, int Bits) {
  // 0, the default, means the channel is taken as it is, as does 8 or more.
  if (Bits <= 0 || Bits >= 8) return Value;
  // With 4 bits, 0xF0 gives Field 15 and Max 15, then (3825 + 7) / 15 = 255. With 1 bit, 0x80
  // gives Field 1 and Max 1, hence 255. Adding Max / 2 rounds to nearest: 5-bit 16 becomes (4080 +
  // 15) / 31 = 132.
  unsigned Field = Value >> (8 - Bits), Max = (1u << Bits) - 1;
  return (Field * 255 + Max / 2) / Max;
}

// ImageMagick's reading of a file (raw RGBA), premultiplied like our bitmaps.
std::vector<SkPMColor> Reference(const std::string &Name, int ColorBits = 0, int AlphaBits = 0) {
  // A missing reference file yields no pixels, which the size check at the start of ExpectPixels
  // turns into a failure.
  Bytes Raw = Image(Name + ".rgba");
  std::vector<SkPMColor> Pixels;
  for (size_t At = 0; At + 4 <= Raw.size(); At += 4) {
    // The raw bytes run R, G, B, A while the call takes alpha first, so the indices start with At
    // + 3. Requantizing has to come before the premultiplication, because afterwards the colour
    // bytes no longer hold the original field values.
    Pixels.push_back(SkPreMultiplyARGB(Requantize(Raw[At + 3], AlphaBits), Requantize(Raw[At], ColorBits),
                                       Requantize(Raw[At + 1], ColorBits), Requantize(Raw[At + 2], ColorBits)));
  }
  return Pixels;
}

bool Decode(const Bytes &Data, SkBitmap *Bitmap, SkImageDecoder::Format *Format = nullptr,
            SkImageDecoder::Mode Mode = SkImageDecoder::kDecodePixels_Mode) {
  return SkImageDecoder::DecodeMemory(Data.data(), Data.size(), Bitmap,
                                      SkBitmap::kARGB_8888_Config, Mode, Format);
}

// The ASSERT macros return from this helper alone, so a calling test carries on after a mismatch.
// Stopping at the first bad pixel keeps the output to one message.
void ExpectPixels(const SkBitmap &Bitmap, const std::vector<SkPMColor> &Want, int Width,
                  unsigned Tolerance) {
  // The two size checks together fix the height as well, and they must pass before the loop, which
  // indexes Want by Y * Width + X.
  ASSERT_EQ(static_cast<size_t>(Bitmap.width()) * Bitmap.height(), Want.size());
  ASSERT_EQ(Bitmap.width(), Width);
  for (int Y = 0; Y < Bitmap.height(); Y++) {
    for (int X = 0; X < Bitmap.width(); X++) {
      SkPMColor Got = *Bitmap.getAddr32(X, Y), Expected = Want[static_cast<size_t>(Y) * Width + X];
      // Compares the four channels separately, so the tolerance applies to each byte; comparing
      // whole words would make a one-level difference in a high channel look huge.
      for (int Shift = 0; Shift < 32; Shift += 8) {
        int G = (Got >> Shift) & 0xFF, E = (Expected >> Shift) & 0xFF;
        ASSERT_LE(static_cast<unsigned>(std::abs(G - E)), Tolerance)
            << "pixel " << X << "," << Y << std::hex << " got " << Got << " want " << Expected;
      }
    }
  }
}

struct Variant {
  const char *File;
  SkImageDecoder::Format Format;
  int Width;
  unsigned Tolerance;  // Channel levels; 16-bit and few-bit sources round differently.
  int ColorBits = 0;   // Bits of a colour field below 8 bits (see Requantize).
  int AlphaBits = 0;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by its file
// name instead of as raw bytes.
void PrintTo(const Variant &V, std::ostream *Out) { *Out << V.File; }

class ImageMagickFile : public testing::TestWithParam<Variant> {};

TEST_P(ImageMagickFile, DecodesToImageMagicksPixels) {
  const Variant &V = GetParam();
  Bytes Data = Image(V.File);
  ASSERT_FALSE(Data.empty()) << V.File;
  SkBitmap Bitmap;
  SkImageDecoder::Format Format;
  ASSERT_TRUE(Decode(Data, &Bitmap, &Format)) << V.File;
  EXPECT_EQ(Format, V.Format);
  EXPECT_EQ(Bitmap.config(), SkBitmap::kARGB_8888_Config);
  std::vector<SkPMColor> Want = Reference(V.File, V.ColorBits, V.AlphaBits);
  ExpectPixels(Bitmap, Want, V.Width, V.Tolerance);
  // Opacity is judged from the reference pixels and not from the file's format: a file with an
  // alpha channel whose pixels are all 255 must still give an opaque bitmap, and a single lower
  // alpha must make it non-opaque.
  bool Opaque = true;
  for (SkPMColor P : Want) Opaque &= (P >> 24) == 255;
  EXPECT_EQ(Bitmap.isOpaque(), Opaque);
}

constexpr auto kBMP = SkImageDecoder::kBMP_Format;
constexpr auto kPNG = SkImageDecoder::kPNG_Format;

// The fields are file, format, width and tolerance. The bit counts follow just for bmp4444 (4 for
// colour, 4 for alpha) and bmp1555 (5 and 1); elsewhere they stay 0 and the reference is used
// without requantizing. A new file also needs its .rgba companion beside it.
INSTANTIATE_TEST_SUITE_P(
    Variants, ImageMagickFile,
    testing::Values(Variant{"bmp1.bmp", kBMP, 7, 0}, Variant{"bmp4.bmp", kBMP, 7, 0},
                    Variant{"bmp8.bmp", kBMP, 27, 0}, Variant{"bmp8rle.bmp", kBMP, 27, 0},
                    Variant{"bmp24.bmp", kBMP, 9, 0}, Variant{"bmp24core.bmp", kBMP, 7, 0},
                    Variant{"bmp32.bmp", kBMP, 7, 1}, Variant{"bmp32v5.bmp", kBMP, 7, 1},
                    Variant{"bmp24v5.bmp", kBMP, 7, 0}, Variant{"bmp565.bmp", kBMP, 7, 1},
                    Variant{"bmp555.bmp", kBMP, 7, 1}, Variant{"bmp4444.bmp", kBMP, 7, 1, 4, 4},
                    Variant{"bmp1555.bmp", kBMP, 7, 1, 5, 1}, Variant{"gray1.png", kPNG, 7, 0},
                    Variant{"gray2.png", kPNG, 7, 0}, Variant{"gray4.png", kPNG, 7, 0},
                    Variant{"gray8.png", kPNG, 7, 0}, Variant{"gray16.png", kPNG, 7, 1},
                    Variant{"grayalpha.png", kPNG, 7, 1}, Variant{"palette.png", kPNG, 27, 0},
                    Variant{"palettetrns.png", kPNG, 7, 1}, Variant{"rgb.png", kPNG, 27, 0},
                    Variant{"rgba.png", kPNG, 7, 1}, Variant{"rgb16.png", kPNG, 9, 1},
                    Variant{"rgba16.png", kPNG, 7, 1}, Variant{"interlaced.png", kPNG, 27, 1}),
    [](const testing::TestParamInfo<Variant> &Info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so the dot is
      // replaced: bmp1.bmp becomes bmp1_bmp. The results must stay unique within the suite.
      std::string Name = Info.param.File;
      for (char &C : Name) {
        if (C == '.') C = '_';
      }
      return Name;
    });

// Variants ImageMagick does not write, made from its files: the pixels stay the same.
struct Crafted {
  const char *Name;
  const char *Source;
  int Width;
  // Takes the bytes by value, so a maker may edit its argument freely and return it.
  Bytes (*Make)(Bytes);
};

void PrintTo(const Crafted &C, std::ostream *Out) { *Out << C.Name; }

// Works for 24-bit files with a positive height, whose rows are stored bottom row first. Reversing
// the rows and negating the height describes the same picture in the other order.
Bytes TopDown(Bytes B) {
  int32_t Width = static_cast<int32_t>(Get32(B, 18)), Height = static_cast<int32_t>(Get32(B, 22));
  // Rows are padded to four bytes. For the 9-pixel source, 216 bits round up to 7 words, so Stride
  // is 28: 27 bytes of pixels and one of padding.
  size_t Offset = Get32(B, 10), Stride = ((Width * 24 + 31) / 32) * 4;
  // The rows are read from B and written to a second copy, because reversing them within one
  // buffer would overwrite rows still to be read.
  Bytes Out = B;
  for (int32_t Row = 0; Row < Height; Row++) {
    std::copy(B.begin() + Offset + Row * Stride, B.begin() + Offset + (Row + 1) * Stride,
              Out.begin() + Offset + (Height - 1 - Row) * Stride);
  }
  // A negative height, stored in two's complement, is how a BMP says that its top row comes first.
  Put32(Out, 22, static_cast<uint32_t>(-Height));
  return Out;
}

// A V5 header cut down to the 108-byte V4 header.
Bytes V4Header(Bytes B) {
  // EXPECT is used because ASSERT cannot return from a function that has a result.
  EXPECT_EQ(Get32(B, 14), 124u);
  // Removes the last 16 bytes of the header, file bytes 122 to 137. Everything behind them moves
  // down by 16, so the pixel offset at 10 and the file size at 2 have to be corrected along with
  // the header size at 14.
  B.erase(B.begin() + 14 + 108, B.begin() + 14 + 124);
  Put32(B, 14, 108);
  Put32(B, 10, Get32(B, 10) - 16);
  Put32(B, 2, static_cast<uint32_t>(B.size()));
  return B;
}

// A V5 bit-field file rewritten with a 40-byte header followed by the three masks.
Bytes InfoHeaderWithMasks(Bytes B) {
  // Copying the first 54 bytes brings over the width, height, bit count and compression, so the
  // result still declares bit fields; the size field alone is then rewritten to 40.
  Bytes Out(B.begin(), B.begin() + 14 + 40);
  Put32(Out, 14, 40);
  // The V5 header keeps its red, green and blue masks at file bytes 54 to 65, which is also where
  // a reader of the 40-byte header looks for them. The rest of the longer header is dropped.
  Out.insert(Out.end(), B.begin() + 14 + 40, B.begin() + 14 + 52);
  size_t Offset = Get32(B, 10);
  Out.insert(Out.end(), B.begin() + Offset, B.end());
  // The pixels now start at 66, directly behind the masks, wherever they were in the source.
  Put32(Out, 10, 14 + 40 + 12);
  Put32(Out, 2, static_cast<uint32_t>(Out.size()));
  return Out;
}

class CraftedFile : public testing::TestWithParam<Crafted> {};

TEST_P(CraftedFile, DecodesToTheSourcesPixels) {
  const Crafted &C = GetParam();
  Bytes Data = C.Make(Image(C.Source));
  SkBitmap Bitmap;
  ASSERT_TRUE(Decode(Data, &Bitmap));
  // The expected pixels are those of the unmodified source, so a difference beyond one level comes
  // from how the rewritten header or row order was read.
  ExpectPixels(Bitmap, Reference(C.Source), C.Width, 1);
}

INSTANTIATE_TEST_SUITE_P(Variants, CraftedFile,
                         testing::Values(Crafted{"topdown", "bmp24.bmp", 9, TopDown},
                                         Crafted{"v4header", "bmp32v5.bmp", 7, V4Header},
                                         Crafted{"masks", "bmp565.bmp", 7, InfoHeaderWithMasks}),
                         [](const testing::TestParamInfo<Crafted> &Info) { return std::string(Info.param.Name); });

// A small paletted BMP around hand-written pixel data.
Bytes PalettedBmp(int Width, int Height, int BitCount, uint32_t Compression,
                  const std::vector<uint32_t> &Palette, const Bytes &Pixels) {
  // Header fields not set below stay zero. The function writes Pixels as given, so for
  // uncompressed data the caller must pad the rows to four bytes itself, as the {1, 2, 0, 0} row
  // below does.
  Bytes B(14 + 40, 0);
  B[0] = 'B';
  B[1] = 'M';
  Put32(B, 14, 40);
  Put32(B, 18, static_cast<uint32_t>(Width));
  Put32(B, 22, static_cast<uint32_t>(Height));
  Put16(B, 26, 1);
  Put16(B, 28, static_cast<uint16_t>(BitCount));
  Put32(B, 30, Compression);
  // The number of palette entries is written explicitly, so a palette shorter than the bit depth
  // allows is a real limit: with {R, G} the index 2 is out of range.
  Put32(B, 46, static_cast<uint32_t>(Palette.size()));
  // Entries are stored blue, green, red, then a zero byte, so 0xFF0000 becomes 0, 0, 0xFF, 0.
  for (uint32_t Entry : Palette) {
    B.push_back(static_cast<uint8_t>(Entry));
    B.push_back(static_cast<uint8_t>(Entry >> 8));
    B.push_back(static_cast<uint8_t>(Entry >> 16));
    B.push_back(0);
  }
  // Must follow the palette, since the current size is the pixel offset: 54 plus 4 bytes an entry,
  // or 66 for three colours.
  Put32(B, 10, static_cast<uint32_t>(B.size()));
  B.insert(B.end(), Pixels.begin(), Pixels.end());
  Put32(B, 2, static_cast<uint32_t>(B.size()));
  return B;
}

// Palette colours carry no alpha; a pixel that is written decodes with alpha 255, so R is expected
// as 0xFFFF0000.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

TEST(SkBMPImageDecoder, RunLengthCodesWithRunsLiteralsDeltasAndGaps) {
  // RLE4, 4 x 2: bottom row a run alternating 0 and 1; top row a literal 2, 1, 0.
  Bytes Rle4 = PalettedBmp(4, 2, 4, 2, {R, G, B}, {4, 0x01, 0, 0, 0, 3, 0x21, 0x00, 0, 1});
  SkBitmap Bitmap;
  // The codes are: 4, 0x01, a run of four pixels taking the nibbles 0 and 1 in turn; 0, 0, end of
  // row; 0, 3, a literal of three pixels from the nibbles 2, 1, 0, with the last nibble unused; 0,
  // 1, end of picture.
  ASSERT_TRUE(Decode(Rle4, &Bitmap));
  // Expected pixels are listed top row first although the codes start at the bottom. The fourth
  // pixel of the top row gets no code and stays transparent, which is also why the bitmap may not
  // call itself opaque.
  ExpectPixels(Bitmap, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00}, 4, 0);
  EXPECT_FALSE(Bitmap.isOpaque());

  // RLE8, 4 x 3: two green pixels, a delta of (1, 1), one red pixel, end.
  Bytes Rle8 = PalettedBmp(4, 3, 8, 1, {R, G}, {2, 1, 0, 2, 1, 1, 1, 0, 0, 1});
  ASSERT_TRUE(Decode(Rle8, &Bitmap));
  // After two pixels the position is x = 2 on the bottom row; the delta moves it to x = 3 one row
  // up, so the red pixel lands at index 1 * 4 + 3 = 7. The skipped pixels remain 0. Decoding into
  // the bitmap of the previous case must replace its 4 x 2 size.
  ExpectPixels(Bitmap, {0, 0, 0, 0, 0, 0, 0, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0, 0}, 4, 0);
}

struct Malformed {
  const char *Name;
  Bytes (*Make)();
};

void PrintTo(const Malformed &M, std::ostream *Out) { *Out << M.Name; }

Bytes Bmp24() { return Image("bmp24.bmp"); }

// Makers are stored as functions, so files are read when a test runs and not when the table is
// built. Put32 and Put16 hit these BMP fields: 2 file size, 10 pixel offset, 14 header size, 18
// width, 22 height, 28 bit count, 30 compression. Most entries break one thing in good input, so
// that the refusal has one cause. rle_cut_short lowers the size field too, to make the header
// agree with the shortened data and leave the missing codes as the defect.
const Malformed kMalformed[] = {
    {"truncated_pixel_data", [] { Bytes D = Bmp24(); D.resize(D.size() - 10); return D; }},
    {"pixel_offset_past_end", [] { Bytes D = Bmp24(); Put32(D, 10, static_cast<uint32_t>(D.size() + 100)); return D; }},
    {"pixel_offset_inside_header", [] { Bytes D = Bmp24(); Put32(D, 10, 20); return D; }},
    {"huge_width", [] { Bytes D = Bmp24(); Put32(D, 18, 100000); return D; }},
    {"huge_area", [] { Bytes D = Bmp24(); Put32(D, 18, 5000); Put32(D, 22, 5000); return D; }},
    {"zero_width", [] { Bytes D = Bmp24(); Put32(D, 18, 0); return D; }},
    {"bad_bit_count", [] { Bytes D = Bmp24(); Put16(D, 28, 7); return D; }},
    {"header_size_past_end", [] { Bytes D = Bmp24(); Put32(D, 14, 0x10000); return D; }},
    {"unknown_header_size", [] { Bytes D = Bmp24(); Put32(D, 14, 20); return D; }},
    {"unknown_compression", [] { Bytes D = Bmp24(); Put32(D, 30, 4); return D; }},
    {"palette_index_out_of_range", [] { return PalettedBmp(2, 1, 8, 0, {R, G}, {1, 2, 0, 0}); }},
    {"rle_palette_index_out_of_range", [] { return PalettedBmp(2, 1, 8, 1, {R}, {2, 1, 0, 1}); }},
    {"rle_cut_short", [] { Bytes D = Image("bmp8rle.bmp"); D.resize(D.size() - 40); Put32(D, 2, static_cast<uint32_t>(D.size())); return D; }},
    {"rle_literal_past_end", [] { return PalettedBmp(8, 1, 8, 1, {R, G}, {0, 6, 1, 1}); }},
    {"rle_top_down", [] { Bytes D = PalettedBmp(2, 1, 8, 1, {R}, {2, 0, 0, 1}); Put32(D, 22, static_cast<uint32_t>(-1)); return D; }},
    {"non_contiguous_mask", [] { Bytes D = Image("bmp565.bmp"); Put32(D, 14 + 40, 0xF00F); return D; }},
    {"not_an_image", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }},
    {"empty", [] { return Bytes{}; }},
    {"png_truncated", [] { Bytes D = Image("rgb.png"); D.resize(D.size() / 2); return D; }},
    {"png_signature_only", [] { Bytes D = Image("rgb.png"); D.resize(8); return D; }},
    {"png_image_data_crc_wrong", [] {
       Bytes D = Image("rgb.png");
       const char *Tag = "IDAT";
       // Finds the first image data chunk by its type. The four bytes before the type are the
       // chunk's length, and its data and CRC follow.
       auto At = std::search(D.begin(), D.end(), Tag, Tag + 4) - D.begin();
       // PNG numbers are big-endian, so Get32 does not fit here.
       uint32_t Length = static_cast<uint32_t>(D[At - 4] << 24 | D[At - 3] << 16 | D[At - 2] << 8 | D[At - 1]);
       // XOR with a nonzero value is certain to change the byte, whatever it was. The image data
       // stays intact, leaving the checksum as the sole reason to refuse.
       D[At + 4 + Length] ^= 0x55;  // First byte of the chunk's CRC.
       return D;
     }},
    {"png_corrupt_image_data", [] { Bytes D = Image("rgb.png"); D[D.size() / 2] ^= 0x55; return D; }},
    {"png_without_end", [] { Bytes D = Image("rgb.png"); D.resize(D.size() - 12); return D; }},
    {"png_huge_dimensions", [] {
       Bytes D = Image("rgb.png");
       // The width is the first header field, behind 8 signature bytes, 4 of length and 4 of type.
       // Big-endian 0x000186A0 is 100000.
       D[16] = 0; D[17] = 1; D[18] = 0x86; D[19] = 0xA0;  // Width 100000.
       // Fix the header chunk's CRC so that the size itself is what is refused.
       uint32_t Crc = 0xFFFFFFFF;
       // A chunk's CRC covers its type and data but not its length: bytes 12 to 28, which are 4 of
       // type and 13 of header data. It is stored at 29.
       for (size_t At = 12; At < 29; At++) {
         Crc ^= D[At];
         // Bitwise CRC-32, low bit first. 0 - (Crc & 1) is all ones when the low bit is set and
         // zero otherwise, so the polynomial is applied without a branch.
         for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
       }
       Crc ^= 0xFFFFFFFF;
       for (int I = 0; I < 4; I++) D[29 + I] = static_cast<uint8_t>(Crc >> (24 - 8 * I));
       return D;
     }},
};

class MalformedFile : public testing::TestWithParam<Malformed> {};

// A refused decode must also leave the bitmap without pixels and without a size, so that a caller
// who ignores the result does not see a half-filled picture.
TEST_P(MalformedFile, IsRefused) {
  Bytes Data = GetParam().Make();
  SkBitmap Bitmap;
  EXPECT_FALSE(Decode(Data, &Bitmap));
  EXPECT_TRUE(Bitmap.isNull());
  EXPECT_EQ(Bitmap.width(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedFile, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed> &Info) { return std::string(Info.param.Name); });

// Decoding under memory failures: every allocation in turn fails, and nothing is left over.
TEST(SkImageDecoder, EveryAllocationFailureIsCleanedUp) {
  for (const char *File : {"rgba.png", "interlaced.png", "bmp8rle.bmp", "bmp24.bmp"}) {
    Bytes Data = Image(File);
    int Failures = 0;
    // Each round makes a later allocation fail and decodes from the start again, until a decode
    // gets through; the upper limit keeps the loop finite if none does.
    for (uint64_t Nth = 1; Nth < 200; Nth++) {
      host::HostPool::Instance().FailAllocation(Nth);
      SkBitmap Bitmap;
      bool Decoded = Decode(Data, &Bitmap);
      // Switched off straight after the decode, so the failure cannot hit code outside the call
      // under test.
      host::HostPool::Instance().FailAllocation(0);
      if (Decoded) break;  // The failure came after the last allocation: all were tried.
      Failures++;
      EXPECT_TRUE(Bitmap.isNull());
      // Bitmap is still alive here, so a count of zero covers its pixels as well as the decoder,
      // stream and scratch memory. The check relies on no other pool block being held at this
      // point.
      EXPECT_EQ(host::HostPool::Instance().LiveBlockCount(), 0u) << File << " allocation " << Nth;
    }
    // Shows that failures really were injected: without this, a decode that succeeded in the first
    // round would pass with nothing tested.
    EXPECT_GT(Failures, 1) << File;
  }
}

// Bounds mode sets the width and height but allocates no pixels, so isNull stays true beside a
// valid size. The second decode reuses the bitmap and must replace 27 by 9.
TEST(SkImageDecoder, BoundsModeGivesOnlyTheSize) {
  SkBitmap Bitmap;
  ASSERT_TRUE(Decode(Image("rgb.png"), &Bitmap, nullptr, SkImageDecoder::kDecodeBounds_Mode));
  EXPECT_EQ(Bitmap.width(), 27);
  EXPECT_EQ(Bitmap.height(), 27);
  EXPECT_TRUE(Bitmap.isNull());
  ASSERT_TRUE(Decode(Image("bmp24.bmp"), &Bitmap, nullptr, SkImageDecoder::kDecodeBounds_Mode));
  EXPECT_EQ(Bitmap.width(), 9);
  EXPECT_TRUE(Bitmap.isNull());
}

TEST(SkImageDecoder, SampleSizeKeepsEveryNthPixel) {
  for (const char *File : {"rgb.png", "bmp8.bmp"}) {
    Bytes Data = Image(File);
    // Builds the stream and decoder by hand, because the Decode helper has no way to pass a sample
    // size.
    SkMemoryStream *Stream = SkMemoryStream::Create(Data.data(), Data.size());
    SkImageDecoder *Decoder = SkImageDecoder::Factory(Stream);
    ASSERT_NE(Decoder, nullptr);
    // Has to be set before decode is called.
    Decoder->setSampleSize(2);
    SkBitmap Bitmap;
    ASSERT_TRUE(Decoder->decode(Stream, &Bitmap, SkBitmap::kARGB_8888_Config,
                                SkImageDecoder::kDecodePixels_Mode));
    std::vector<SkPMColor> Full = Reference(File);
    // 27 / 2 rounds down to 13; the odd last column and row are dropped.
    EXPECT_EQ(Bitmap.width(), 13);
    EXPECT_EQ(Bitmap.height(), 13);
    // A sample is taken from the middle of its block, at 2 * x + 1, not from its corner: (0, 0)
    // comes from (1, 1) and (12, 5) from (25, 11).
    EXPECT_EQ(*Bitmap.getAddr32(0, 0), Full[1 * 27 + 1]) << File;
    EXPECT_EQ(*Bitmap.getAddr32(12, 5), Full[11 * 27 + 25]) << File;
    PoolDelete(&Decoder);
    Stream->unref();
  }
}

// Stands for formats that have no real decoder here. It ignores the stream and yields a 1 x 1
// bitmap, so a few signature bytes are enough to decode successfully, and getFormat tells which
// factory made it.
class FakeDecoder : public SkImageDecoder {
 public:
  explicit FakeDecoder(Format Kind = kJPEG_Format) : fKind(Kind) {}
  Format getFormat() const override { return fKind; }

 protected:
  bool onDecode(SkStream *, SkBitmap *Bitmap, SkBitmap::Config, Mode) override {
    return Bitmap->setConfig(SkBitmap::kARGB_8888_Config, 1, 1) && Bitmap->allocPixels();
  }

 private:
  Format fKind;
};

SkImageDecoder *MakeJpeg() { return PoolNew<FakeDecoder>(); }
// Reads three bytes and does not rewind, whether it accepts the stream or not. The factory has to
// restore the position before the next candidate looks; the PNG decoded with this registered
// checks that. Fewer than three bytes count as no match.
SkImageDecoder *GifFactory(SkStream *Stream) {
  char Head[3] = {};
  return Stream->read(Head, 3) == 3 && Head[0] == 'G' && Head[1] == 'I' && Head[2] == 'F'
             ? PoolNew<FakeDecoder>(SkImageDecoder::kGIF_Format)
             : nullptr;
}

SkImageDecoder::Format FactoryFormat(const Bytes &Data) {
  SkMemoryStream *Stream = SkMemoryStream::Create(Data.data(), Data.size());
  SkImageDecoder *Decoder = SkImageDecoder::Factory(Stream);
  SkImageDecoder::Format Format = Decoder != nullptr ? Decoder->getFormat() : SkImageDecoder::kUnknown_Format;
  uint8_t First = 0;
  // Factory only has to choose, so the stream must still deliver its first byte afterwards; decode
  // is later given this same stream.
  EXPECT_EQ(Stream->read(&First, 1), Data.empty() ? 0u : 1u);  // Left at the start.
  if (!Data.empty()) {
    EXPECT_EQ(First, Data[0]);
  }
  PoolDelete(&Decoder);
  Stream->unref();
  return Format;
}

TEST(SkImageDecoder, FactoryChoosesRegisteredThenJpegThenPngElseBmp) {
  Bytes Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
  // Differs from a JPEG start in the third byte, so a check of the first two alone would accept it
  // wrongly.
  Bytes NotJpeg = {0xFF, 0xD8, 0xFE, 0xE0};
  Bytes Gif = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(FactoryFormat(Image("rgb.png")), SkImageDecoder::kPNG_Format);
  EXPECT_EQ(FactoryFormat(Image("bmp24.bmp")), SkImageDecoder::kBMP_Format);
  // Without a JPEG decoder a JPEG goes to BMP, whose decode then refuses it.
  EXPECT_EQ(FactoryFormat(Jpeg), SkImageDecoder::kBMP_Format);
  SkBitmap Bitmap;
  EXPECT_FALSE(Decode(Jpeg, &Bitmap));

  // The steps depend on their order: the JPEG and GIF bytes are first shown to fall through to
  // BMP, so that the later results can be credited to the registration.
  SkImageDecoder::SetJpegFactory(MakeJpeg);
  EXPECT_EQ(FactoryFormat(Jpeg), SkImageDecoder::kJPEG_Format);
  EXPECT_EQ(FactoryFormat(NotJpeg), SkImageDecoder::kBMP_Format);
  EXPECT_EQ(FactoryFormat(Gif), SkImageDecoder::kBMP_Format);
  // Static because the registry is handed the object's address, which must stay valid after this
  // call returns.
  static SkImageDecoder::Registration GifRegistration = {GifFactory, nullptr};
  SkImageDecoder::AddToRegistry(&GifRegistration);
  SkImageDecoder::AddToRegistry(&GifRegistration);  // Twice links it once.
  EXPECT_EQ(FactoryFormat(Gif), SkImageDecoder::kGIF_Format);
  EXPECT_EQ(FactoryFormat(Image("rgb.png")), SkImageDecoder::kPNG_Format);
  SkImageDecoder::Format Found;
  EXPECT_TRUE(Decode(Jpeg, &Bitmap, &Found));
  EXPECT_EQ(Found, SkImageDecoder::kJPEG_Format);
  // Must drop the JPEG factory as well as the registered GIF one, as the next two checks show. It
  // also keeps both out of the tests that follow.
  SkImageDecoder::ResetRegistry();
  EXPECT_EQ(FactoryFormat(Gif), SkImageDecoder::kBMP_Format);
  EXPECT_EQ(FactoryFormat(Jpeg), SkImageDecoder::kBMP_Format);
}

}  // namespace

// The logo decoders against real inputs: JPEGs by cjpeg and ImageMagick decode within a small
// tolerance of djpeg's pixels, BMPs by ImageMagick decode to exactly its pixels; the buffer
// contract; and the files the decoders must refuse (unsupported, damaged, truncated, zero-sized
// or too large) give EFI_UNSUPPORTED and leave nothing allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/logo/LogoDecoders.h"
#include "platform/Library/PoolLib.h"

namespace {

using Bytes = std::vector<UINT8>;

std::string ImagePath(const std::string &Name) { return std::string(FW_LOGO_IMAGE_DIR) + "/" + Name; }

Bytes ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

struct Picture {
  int Width = 0;
  int Height = 0;
  Bytes Rgb;
};

// A binary PPM (P6, maximum 255) as djpeg and ImageMagick write it.
bool ReadPpm(const std::string &Path, Picture *Out) {
  Bytes Data = ReadFile(Path);
  size_t At = 0;
  auto Token = [&]() {
    while (At < Data.size() && (isspace(Data[At]) || Data[At] == '#')) {
      if (Data[At] == '#') {
        while (At < Data.size() && Data[At] != '\n') At++;
      } else {
        At++;
      }
    }
    std::string Text;
    while (At < Data.size() && !isspace(Data[At])) Text += static_cast<char>(Data[At++]);
    return Text;
  };
  if (Token() != "P6") return false;
  Out->Width = std::atoi(Token().c_str());
  Out->Height = std::atoi(Token().c_str());
  if (Token() != "255") return false;
  At++;
  size_t Size = static_cast<size_t>(Out->Width) * Out->Height * 3;
  if (Data.size() < At + Size) return false;
  Out->Rgb.assign(Data.begin() + At, Data.begin() + At + Size);
  return true;
}

struct Decoded {
  EFI_STATUS Status = EFI_NOT_READY;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN Size = 0, Width = 0, Height = 0, Stride = 0;
  Decoded() = default;
  Decoded(const Decoded &) = delete;
  ~Decoded() {
    if (Pixels != nullptr) FreePool(Pixels);
  }
};

void DecodeJpeg(const Bytes &Data, Decoded *Out) {
  Out->Status = DecodeJpegImage(Data.data(), Data.size(), &Out->Pixels, &Out->Size, &Out->Height, &Out->Width,
                                &Out->Stride);
}

void DecodeBmp(const Bytes &Data, Decoded *Out) {
  Out->Status = DecodeBmpImage(Data.data(), Data.size(), &Out->Pixels, &Out->Size, &Out->Height, &Out->Width);
  Out->Stride = Out->Width;
}

struct Difference {
  double Mean;
  int P99;
  int Max;
};

Difference Compare(const Decoded &Image, const Picture &Reference) {
  std::vector<int> All;
  for (int Y = 0; Y < Reference.Height; Y++) {
    for (int X = 0; X < Reference.Width; X++) {
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Got = Image.Pixels[Y * Image.Stride + X];
      const UINT8 *Want = &Reference.Rgb[(static_cast<size_t>(Y) * Reference.Width + X) * 3];
      All.push_back(std::abs(Got.Red - Want[0]));
      All.push_back(std::abs(Got.Green - Want[1]));
      All.push_back(std::abs(Got.Blue - Want[2]));
    }
  }
  std::sort(All.begin(), All.end());
  double Sum = 0;
  for (int Value : All) Sum += Value;
  return {Sum / static_cast<double>(All.size()), All[All.size() * 99 / 100], All.back()};
}

// This decoder's transform truncates where libjpeg rounds: the bounds hold for every file below
// and catch any real decoding fault (a wrong table, block order or chroma index).
constexpr double kMaxMeanDifference = 2.5;
constexpr int kMaxP99Difference = 12;
constexpr int kMaxDifference = 24;

class RealJpegs : public ::testing::TestWithParam<const char *> {};

TEST_P(RealJpegs, MatchDjpegWithinTolerance) {
  std::string Name = GetParam();
  Bytes Data = ReadFile(ImagePath(Name + ".jpg"));
  ASSERT_FALSE(Data.empty()) << Name << ".jpg was not made";
  Picture Reference;
  ASSERT_TRUE(ReadPpm(ImagePath(Name + ".ppm"), &Reference));
  Decoded Image;
  DecodeJpeg(Data, &Image);
  ASSERT_EQ(Image.Status, EFI_SUCCESS);
  ASSERT_EQ(Image.Width, static_cast<UINTN>(Reference.Width));
  ASSERT_EQ(Image.Height, static_cast<UINTN>(Reference.Height));
  EXPECT_EQ(Image.Stride, Image.Width);
  // Padded to 16 x 16 blocks, then compacted when the width is not a multiple of 16.
  UINTN PaddedHeight = (Image.Height + 15) / 16 * 16;
  EXPECT_EQ(Image.Size, Image.Width % 16 == 0 ? Image.Width * PaddedHeight * 4 : Image.Width * Image.Height * 4);
  EXPECT_EQ(Image.Pixels[0].Reserved, 0);
  Difference Found = Compare(Image, Reference);
  EXPECT_LE(Found.Mean, kMaxMeanDifference);
  EXPECT_LE(Found.P99, kMaxP99Difference);
  EXPECT_LE(Found.Max, kMaxDifference);
}

INSTANTIATE_TEST_SUITE_P(CjpegAndImageMagick, RealJpegs,
                         ::testing::Values("cjpeg-q40-420", "cjpeg-q40-444", "cjpeg-q90-420", "cjpeg-q90-444",
                                           "cjpeg-logo-420", "cjpeg-logo-444", "cjpeg-odd-420",
                                           "cjpeg-optimized-420", "cjpeg-restart4-420", "cjpeg-restart1-444",
                                           "magick-q92-420", "magick-q70-444"),
                         [](const auto &Info) {
                           std::string Name = Info.param;
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });

class RealBmps : public ::testing::TestWithParam<const char *> {};

TEST_P(RealBmps, MatchImageMagickExactly) {
  std::string Name = GetParam();
  Bytes Data = ReadFile(ImagePath(Name + ".bmp"));
  ASSERT_FALSE(Data.empty()) << Name << ".bmp was not made";
  Picture Reference;
  ASSERT_TRUE(ReadPpm(ImagePath(Name + ".ppm"), &Reference));
  Decoded Image;
  DecodeBmp(Data, &Image);
  ASSERT_EQ(Image.Status, EFI_SUCCESS);
  ASSERT_EQ(Image.Width, static_cast<UINTN>(Reference.Width));
  ASSERT_EQ(Image.Height, static_cast<UINTN>(Reference.Height));
  EXPECT_EQ(Image.Size, Image.Width * Image.Height * 4);
  EXPECT_EQ(Compare(Image, Reference).Max, 0);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, RealBmps,
                         ::testing::Values("bmp24", "bmp24-v5", "bmp32", "bmp8", "bmp8-v5", "bmp4-odd",
                                           "bmp1-w10"),
                         [](const auto &Info) {
                           std::string Name = Info.param;
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });

TEST(LogoDecoders, RefuseWhatTheyCannotShow) {
  for (const char *Name : {"refused-progressive.jpg", "refused-grayscale.jpg", "refused-422.jpg", "refused-440.jpg",
                           "refused-arithmetic.jpg", "refused-three-quant-tables.jpg", "refused-cmyk.jpg",
                           "refused-rle8.bmp", "refused-bitfields32.bmp"}) {
    SCOPED_TRACE(Name);
    Bytes Data = ReadFile(ImagePath(Name));
    ASSERT_FALSE(Data.empty());
    Decoded Image;
    if (std::string(Name).find(".bmp") != std::string::npos) {
      DecodeBmp(Data, &Image);
    } else {
      DecodeJpeg(Data, &Image);
    }
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
    EXPECT_EQ(Image.Pixels, nullptr);
  }
}

// Every cut of a real file is refused cleanly (or, where only entropy padding is lost, still
// decodes), and never reads past the cut: the test runs under the tracking pool and ASan.
TEST(LogoDecoders, TruncatedFilesAreRefused) {
  for (const char *Name : {"cjpeg-logo-420.jpg", "cjpeg-restart4-420.jpg", "bmp8.bmp", "bmp24.bmp", "bmp1-w10.bmp"}) {
    SCOPED_TRACE(Name);
    Bytes Whole = ReadFile(ImagePath(Name));
    ASSERT_FALSE(Whole.empty());
    bool IsBmp = std::string(Name).find(".bmp") != std::string::npos;
    // The JPEGs need everything up to their last entropy bytes (EOI may go); a BMP its rows, but
    // not the padding of its last row (2 bytes at width 10).
    size_t MustFail = IsBmp ? Whole.size() - 3 : Whole.size() - 8;
    for (size_t Size = 1; Size < Whole.size(); Size += (Size < 700 ? 1 : 97)) {
      Bytes Cut(Whole.begin(), Whole.begin() + Size);
      Decoded Image;
      if (IsBmp) {
        DecodeBmp(Cut, &Image);
      } else {
        DecodeJpeg(Cut, &Image);
      }
      if (Size <= MustFail) {
        ASSERT_EQ(Image.Status, EFI_UNSUPPORTED) << "size " << Size;
        EXPECT_EQ(Image.Pixels, nullptr);
      }
    }
  }
}

// A small BMP built by hand: header fields at their offsets, a palette, rows bottom-up.
Bytes MakeBmp(UINT32 Width, UINT32 Height, UINT16 Bits, const Bytes &Palette, const Bytes &Rows,
              UINT32 Compression = 0) {
  Bytes File(54, 0);
  auto Put32 = [&](size_t At, UINT32 V) {
    for (int i = 0; i < 4; i++) File[At + i] = static_cast<UINT8>(V >> (8 * i));
  };
  File[0] = 'B';
  File[1] = 'M';
  Put32(2, static_cast<UINT32>(54 + Palette.size() + Rows.size()));
  Put32(10, static_cast<UINT32>(54 + Palette.size()));
  Put32(14, 40);
  Put32(18, Width);
  Put32(22, Height);
  File[26] = 1;
  File[28] = static_cast<UINT8>(Bits);
  Put32(30, Compression);
  File.insert(File.end(), Palette.begin(), Palette.end());
  File.insert(File.end(), Rows.begin(), Rows.end());
  return File;
}

TEST(LogoDecoders, BmpEdgeCases) {
  const Bytes TwoColours = {0, 0, 0, 0, 0xFF, 0xEE, 0xDD, 0};
  {
    // 1 bit, width 10: two data bytes per row padded to 4, the last 6 bits ignored; rows bottom-up.
    Bytes Rows = {0b10000000, 0b01111111, 0, 0, 0b00000000, 0b11000000, 0, 0};
    Decoded Image;
    DecodeBmp(MakeBmp(10, 2, 1, TwoColours, Rows), &Image);
    ASSERT_EQ(Image.Status, EFI_SUCCESS);
    // Output row 0 is the stored row 1.
    EXPECT_EQ(Image.Pixels[0].Blue, 0);
    EXPECT_EQ(Image.Pixels[8].Blue, 0xFF);
    EXPECT_EQ(Image.Pixels[9].Red, 0xDD);
    EXPECT_EQ(Image.Pixels[10].Green, 0xEE);
    EXPECT_EQ(Image.Pixels[11].Blue, 0);
    EXPECT_EQ(Image.Pixels[18].Blue, 0);
    EXPECT_EQ(Image.Pixels[19].Blue, 0xFF);  // bit 6 of the second byte; bits 5..0 are past the width
  }
  {
    // 4 bits, width 3: the low nibble of the second byte is not used (it names no entry).
    Bytes Rows = {0x01, 0x1F, 0, 0};
    Decoded Image;
    DecodeBmp(MakeBmp(3, 1, 4, TwoColours, Rows), &Image);
    ASSERT_EQ(Image.Status, EFI_SUCCESS);
    EXPECT_EQ(Image.Pixels[0].Blue, 0);
    EXPECT_EQ(Image.Pixels[1].Blue, 0xFF);
    EXPECT_EQ(Image.Pixels[2].Blue, 0xFF);
  }
  // A palette index past the palette is refused, and the decoder's buffer freed.
  {
    Decoded Image;
    DecodeBmp(MakeBmp(4, 1, 8, TwoColours, {0, 1, 2, 0}), &Image);
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
    EXPECT_EQ(Image.Pixels, nullptr);
  }
  // The header's colour count limits the palette too.
  {
    Bytes File = MakeBmp(2, 1, 8, TwoColours, {0, 1, 0, 0});
    File[46] = 1;
    Decoded Image;
    DecodeBmp(File, &Image);
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
  }
  struct Case {
    const char *What;
    Bytes File;
  } Refused[] = {
      {"zero width", MakeBmp(0, 1, 24, {}, {0, 0, 0, 0})},
      {"zero height", MakeBmp(1, 0, 24, {}, {0, 0, 0, 0})},
      {"top-down (negative height)", MakeBmp(1, 0xFFFFFFFF, 24, {}, {0, 0, 0, 0})},
      {"pixel count 0x40000000", MakeBmp(0x8000, 0x8000, 24, {}, {0, 0, 0, 0})},
      {"64-bit pixel count", MakeBmp(0x10000, 0x10000, 1, {}, {0, 0, 0, 0})},
      {"rows past the file", MakeBmp(2, 2, 24, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"16 bits", MakeBmp(1, 1, 16, {}, {0, 0, 0, 0})},
      {"compressed", MakeBmp(1, 1, 24, {}, {0, 0, 0, 0}, 1)},
      {"short header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}},
  };
  for (const Case &Each : Refused) {
    SCOPED_TRACE(Each.What);
    Decoded Image;
    DecodeBmp(Each.File, &Image);
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
    EXPECT_EQ(Image.Pixels, nullptr);
  }
  {
    // A core header (12 bytes) and a pixel offset before the palette.
    Bytes File = MakeBmp(1, 1, 24, {}, {1, 2, 3, 0});
    File[14] = 12;
    Decoded Image;
    DecodeBmp(File, &Image);
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
  }
}

TEST(LogoDecoders, BufferContract) {
  Bytes Bmp = ReadFile(ImagePath("bmp24.bmp"));
  Bytes Jpeg = ReadFile(ImagePath("cjpeg-logo-420.jpg"));
  ASSERT_FALSE(Bmp.empty());
  ASSERT_FALSE(Jpeg.empty());
  // Too small: the needed size, nothing written.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Small(10);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Given = Small.data();
  UINTN Size = Small.size() * 4, Width = 0, Height = 0, Stride = 0;
  EXPECT_EQ(DecodeBmpImage(Bmp.data(), Bmp.size(), &Given, &Size, &Height, &Width), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 100u * 75 * 4);
  Size = 40;
  EXPECT_EQ(DecodeJpegImage(Jpeg.data(), Jpeg.size(), &Given, &Size, &Height, &Width, &Stride), EFI_BUFFER_TOO_SMALL);
  // The padded size: 112 x 80 for a 100 x 75 picture.
  EXPECT_EQ(Size, 112u * 80 * 4);

  // Large enough: used as given, the JPEG rows compacted to the picture width in place.
  Decoded Own;
  DecodeJpeg(Jpeg, &Own);
  ASSERT_EQ(Own.Status, EFI_SUCCESS);
  EXPECT_EQ(Own.Width, 100u);
  EXPECT_EQ(Own.Height, 75u);
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Big(112 * 80 + 5, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 4});
  Given = Big.data();
  Size = Big.size() * 4;
  ASSERT_EQ(DecodeJpegImage(Jpeg.data(), Jpeg.size(), &Given, &Size, &Height, &Width, &Stride), EFI_SUCCESS);
  EXPECT_EQ(Given, Big.data());
  EXPECT_EQ(Size, Big.size() * 4);
  EXPECT_EQ(Stride, 100u);
  EXPECT_EQ(std::memcmp(Big.data(), Own.Pixels, 100 * 75 * 4), 0);
  EXPECT_EQ(Big[0].Reserved, 0);  // the JPEG decoder clears its buffer

  Given = Big.data();
  Size = Big.size() * 4;
  ASSERT_EQ(DecodeBmpImage(Bmp.data(), Bmp.size(), &Given, &Size, &Height, &Width), EFI_SUCCESS);
  EXPECT_EQ(Big[0].Reserved, 0);  // ImageMagick's BMP is cleared there... by the JPEG above
  EXPECT_EQ(Big[100 * 75].Reserved, 0);
  EXPECT_EQ(Big[112 * 80].Reserved, 4);  // past the picture: untouched
}

// Damaged JPEG tables and entropy data: counts that overrun their segment or their code
// lengths, a run of zeros past the 63rd coefficient, no code matching, a table missing.
TEST(LogoDecoders, DamagedJpegsAreRefused) {
  Bytes Whole = ReadFile(ImagePath("cjpeg-logo-444.jpg"));
  ASSERT_FALSE(Whole.empty());
  auto FindMarker = [&](UINT8 Code) {
    for (size_t At = 2; At + 1 < Whole.size(); At++) {
      if (Whole[At] == 0xFF && Whole[At + 1] == Code) return At;
    }
    return Whole.size();
  };
  size_t Dht = FindMarker(0xC4);
  size_t Sos = FindMarker(0xDA);
  size_t Dqt = FindMarker(0xDB);
  ASSERT_LT(Sos, Whole.size());
  struct Case {
    const char *What;
    size_t At;
    UINT8 Value;
  } Cases[] = {
      {"Huffman count past the segment", Dht + 5 + 15, 0xFF},
      {"three codes of length 1", Dht + 5, 3},
      {"Huffman class 2", Dht + 4, 0x20},
      {"quantisation id 2 (no luma or chroma table)", Dqt + 4, 0x02},
      {"16-bit quantisation table", Dqt + 4, 0x10},
      {"segment length past the file", Dht + 2, 0xFF},
      {"scan with two components", Sos + 4, 2},
      {"scan on the wrong Huffman tables", Sos + 8, 0x01},
      {"spectral selection", Sos + 12, 1},
      {"entropy data of ones (no code)", Sos + 14, 0xFF},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    Bytes File = Whole;
    File[Each.At] = Each.Value;
    if (std::string(Each.What).find("ones") != std::string::npos) {
      for (size_t At = Each.At; At < Each.At + 64; At += 2) {
        File[At] = 0xFF;
        File[At + 1] = 0x00;
      }
    }
    Decoded Image;
    DecodeJpeg(File, &Image);
    EXPECT_EQ(Image.Status, EFI_UNSUPPORTED);
    EXPECT_EQ(Image.Pixels, nullptr);
  }
}

}  // namespace

// The JPEG decoder against real inputs: files written by cjpeg and ImageMagick decode within a
// small tolerance of djpeg's pixels, the files it does not support are refused (never a black
// picture), damaged files fail cleanly, and the fixed-point transform keeps its stated values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/seams/BootSeam.h"
#include "gui/gfx/SkStream.h"
#include "tests/gui/resources/ResourcesTestSupport.h"

namespace {

using namespace restest;

// Differences to djpeg: this decoder's transform truncates where libjpeg rounds, so the pixels
// sit a little low; these bounds hold for every file below and catch any real decoding fault.
constexpr double kMaxMeanDifference = 2.5;
constexpr int kMaxP99Difference = 12;
constexpr int kMaxDifference = 24;

struct Difference {
  double mean;
  int p99;
  int max;
};

Difference Compare(const SkBitmap &Bitmap, const Picture &Reference) {
  std::vector<int> All;
  for (int Y = 0; Y < Reference.Height; Y++) {
    for (int X = 0; X < Reference.Width; X++) {
      SkColor Color = Bitmap.getColor(X, Y);
      const uint8_t *Want = &Reference.Rgb[(static_cast<size_t>(Y) * Reference.Width + X) * 3];
      All.push_back(std::abs(static_cast<int>((Color >> 16) & 0xFF) - Want[0]));
      All.push_back(std::abs(static_cast<int>((Color >> 8) & 0xFF) - Want[1]));
      All.push_back(std::abs(static_cast<int>(Color & 0xFF) - Want[2]));
    }
  }
  std::sort(All.begin(), All.end());
  double Sum = 0;
  for (int Value : All) Sum += Value;
  return {Sum / static_cast<double>(All.size()), All[All.size() * 99 / 100], All.back()};
}

class RealJpegs : public ::testing::TestWithParam<const char *> {};

TEST_P(RealJpegs, MatchDjpegWithinTolerance) {
  std::string Name = GetParam();
  std::vector<uint8_t> Data = ReadFile(JpegPath(Name + ".jpg"));
  ASSERT_FALSE(Data.empty()) << Name << ".jpg was not made";
  Picture Reference;
  ASSERT_TRUE(ReadPpm(JpegPath(Name + ".ppm"), &Reference));
  SkBitmap Bitmap;
  SkImageDecoder::Format Format;
  ASSERT_TRUE(Decode(Data, &Bitmap, &Format)) << JpegRefusalReason();
  EXPECT_EQ(Format, SkImageDecoder::kJPEG_Format);
  ASSERT_EQ(Bitmap.width(), Reference.Width);
  ASSERT_EQ(Bitmap.height(), Reference.Height);
  EXPECT_TRUE(Bitmap.isOpaque());
  EXPECT_EQ(Bitmap.getColor(Reference.Width - 1, Reference.Height - 1) >> 24, 0xFFu);
  Difference Found = Compare(Bitmap, Reference);
  EXPECT_LE(Found.mean, kMaxMeanDifference);
  EXPECT_LE(Found.p99, kMaxP99Difference);
  EXPECT_LE(Found.max, kMaxDifference);
}

INSTANTIATE_TEST_SUITE_P(
    CjpegAndImageMagick, RealJpegs,
    ::testing::Values("cjpeg-q30-420", "cjpeg-q30-444", "cjpeg-q75-420", "cjpeg-q75-444", "cjpeg-q95-420",
                      "cjpeg-q95-444", "cjpeg-q100-420", "cjpeg-q100-444", "cjpeg-optimized-420", "cjpeg-tiny-420",
                      "cjpeg-tiny-444", "cjpeg-one-420", "cjpeg-one-444", "cjpeg-tall-420", "cjpeg-tall-444",
                      "cjpeg-block-420", "cjpeg-block-444", "magick-q50-420", "magick-q50-444", "magick-q85-420",
                      "magick-q85-444", "magick-q97-420", "magick-q97-444", "magick-tall-420"),
    [](const ::testing::TestParamInfo<const char *> &Info) {
      std::string Name = Info.param;
      std::replace(Name.begin(), Name.end(), '-', '_');
      return Name;
    });

// The Huffman lookup tables change nothing: the plain search gives the same pixels.
TEST_P(RealJpegs, LookupTablesDecodeLikeThePlainSearch) {
  std::vector<uint8_t> Data = ReadFile(JpegPath(std::string(GetParam()) + ".jpg"));
  SkBitmap Fast, Plain;
  ASSERT_TRUE(Decode(Data, &Fast));
  SetJpegLookupTables(FALSE);
  ASSERT_TRUE(Decode(Data, &Plain));
  SetJpegLookupTables(TRUE);
  ASSERT_EQ(Fast.getSize(), Plain.getSize());
  EXPECT_EQ(std::memcmp(Fast.getPixels(), Plain.getPixels(), Fast.getSize()), 0);
}

// Segments of a JPEG file up to and including the start of scan, then the rest as one piece.
struct Segment {
  uint8_t Marker;
  std::vector<uint8_t> Payload;  // Without the length field.
};

bool SplitJpeg(const std::vector<uint8_t> &Data, std::vector<Segment> *Segments, std::vector<uint8_t> *Rest) {
  size_t Position = 2;
  while (Position + 4 <= Data.size() && Data[Position] == 0xFF) {
    uint8_t Marker = Data[Position + 1];
    size_t Length = (static_cast<size_t>(Data[Position + 2]) << 8) | Data[Position + 3];
    if (Length < 2 || Position + 2 + Length > Data.size()) return false;
    Segments->push_back({Marker, std::vector<uint8_t>(Data.begin() + static_cast<long>(Position + 4),
                                                      Data.begin() + static_cast<long>(Position + 2 + Length))});
    Position += 2 + Length;
    if (Marker == 0xDA) {
      Rest->assign(Data.begin() + static_cast<long>(Position), Data.end());
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> JoinJpeg(const std::vector<Segment> &Segments, const std::vector<uint8_t> &Rest) {
  std::vector<uint8_t> Out = {0xFF, 0xD8};
  for (const Segment &Each : Segments) {
    size_t Length = Each.Payload.size() + 2;
    Out.insert(Out.end(), {0xFF, Each.Marker, static_cast<uint8_t>(Length >> 8), static_cast<uint8_t>(Length)});
    Out.insert(Out.end(), Each.Payload.begin(), Each.Payload.end());
  }
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  return Out;
}

std::vector<uint8_t> Pixels(const SkBitmap &Bitmap) {
  std::vector<uint8_t> Out(Bitmap.getSize());
  std::memcpy(Out.data(), Bitmap.getPixels(), Out.size());
  return Out;
}

// Files whose quantization tables share one segment and whose four Huffman tables share
// another decode exactly like the same file with one segment a table.
TEST(JpegDecoder, SharedTableSegmentsDecodeLikeSeparateOnes) {
  std::vector<uint8_t> Data = ReadFile(JpegPath("cjpeg-q75-420.jpg"));
  std::vector<Segment> Segments;
  std::vector<uint8_t> Rest;
  ASSERT_TRUE(SplitJpeg(Data, &Segments, &Rest));
  Segment Quant = {0xDB, {}};
  Segment Huffman = {0xC4, {}};
  std::vector<Segment> Merged;
  size_t QuantSegments = 0, HuffmanSegments = 0;
  for (const Segment &Each : Segments) {
    if (Each.Marker == 0xDB) {
      Quant.Payload.insert(Quant.Payload.end(), Each.Payload.begin(), Each.Payload.end());
      QuantSegments++;
    } else if (Each.Marker == 0xC4) {
      Huffman.Payload.insert(Huffman.Payload.end(), Each.Payload.begin(), Each.Payload.end());
      HuffmanSegments++;
    } else {
      if (Each.Marker == 0xC0) Merged.push_back(Quant);
      if (Each.Marker == 0xDA) Merged.push_back(Huffman);
      Merged.push_back(Each);
    }
  }
  ASSERT_GE(QuantSegments + HuffmanSegments, 3u) << "the source file already shares its segments";
  SkBitmap Separate, Shared;
  ASSERT_TRUE(Decode(Data, &Separate));
  ASSERT_TRUE(Decode(JoinJpeg(Merged, Rest), &Shared)) << JpegRefusalReason();
  EXPECT_EQ(Pixels(Separate), Pixels(Shared));
}

// The refusal set: each gives false with its reason and no bitmap, never a black image.
struct Refusal {
  const char *name;
  const char *reason;  // A word the reason must contain.
};

class RefusedJpegs : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedJpegs, AreRefusedWithAReason) {
  std::vector<uint8_t> Data = ReadFile(JpegPath(std::string(GetParam().name) + ".jpg"));
  ASSERT_FALSE(Data.empty());
  SkBitmap Bitmap;
  EXPECT_FALSE(Decode(Data, &Bitmap));
  EXPECT_TRUE(Bitmap.isNull());
  ASSERT_NE(JpegRefusalReason(), nullptr);
  EXPECT_NE(std::string(JpegRefusalReason()).find(GetParam().reason), std::string::npos) << JpegRefusalReason();
}

INSTANTIATE_TEST_SUITE_P(
    Unsupported, RefusedJpegs,
    ::testing::Values(Refusal{"refused-progressive", "progressive"}, Refusal{"refused-restart", "restart"},
                      Refusal{"refused-grayscale", "three-component"}, Refusal{"refused-cmyk", "three-component"},
                      Refusal{"refused-422", "sampling"}, Refusal{"refused-440", "sampling"},
                      Refusal{"refused-411", "sampling"}, Refusal{"refused-arithmetic", "baseline"},
                      Refusal{"refused-three-quant-tables", "two quantization"}),
    [](const ::testing::TestParamInfo<Refusal> &Info) {
      std::string Name = Info.param.name + 8;
      std::replace(Name.begin(), Name.end(), '-', '_');
      return Name;
    });

// Damaged or edited copies of a good file, each with what the decoder must answer.
TEST(JpegDecoder, DamagedFilesFailCleanly) {
  std::vector<uint8_t> Good = ReadFile(JpegPath("cjpeg-q75-420.jpg"));
  std::vector<Segment> Segments;
  std::vector<uint8_t> Rest;
  ASSERT_TRUE(SplitJpeg(Good, &Segments, &Rest));

  struct Case {
    const char *name;
    std::vector<uint8_t> data;
    const char *reason;
  };
  std::vector<Case> Cases;
  {
    std::vector<Segment> Without;
    for (const Segment &Each : Segments) {
      if (Each.Marker != 0xE0) Without.push_back(Each);
    }
    Cases.push_back({"no JFIF header", JoinJpeg(Without, Rest), "JFIF"});
  }
  {
    std::vector<Segment> Twelve = Segments;
    for (Segment &Each : Twelve) {
      if (Each.Marker == 0xC0) Each.Payload[0] = 12;
    }
    Cases.push_back({"12-bit samples", JoinJpeg(Twelve, Rest), "8-bit"});
  }
  {
    std::vector<Segment> Large = Segments;
    for (Segment &Each : Large) {
      if (Each.Marker == 0xC0) Each.Payload[1] = Each.Payload[2] = Each.Payload[3] = Each.Payload[4] = 0xFF;
    }
    Cases.push_back({"65535 x 65535 pixels", JoinJpeg(Large, Rest), "larger"});
  }
  {
    std::vector<Segment> Empty = Segments;
    for (Segment &Each : Empty) {
      if (Each.Marker == 0xC0) Each.Payload[1] = Each.Payload[2] = 0;
    }
    Cases.push_back({"zero height", JoinJpeg(Empty, Rest), "empty"});
  }
  {
    std::vector<uint8_t> Cut(Good.begin(), Good.begin() + static_cast<long>(Good.size() / 2));
    Cases.push_back({"entropy data cut in half", Cut, "damaged or cut short"});
  }
  {
    std::vector<uint8_t> Cut(Good.begin(), Good.begin() + static_cast<long>(Good.size() - Rest.size() - 30));
    Cases.push_back({"cut inside the headers", Cut, ""});
  }
  {
    std::vector<uint8_t> Ones = JoinJpeg(Segments, std::vector<uint8_t>(200, 0xFF));
    Cases.push_back({"entropy data of FF fill bytes", Ones, "damaged or cut short"});
  }
  {
    std::vector<Segment> Long = Segments;
    for (Segment &Each : Long) {
      if (Each.Marker == 0xC4) Each.Payload[1] = 200;  // More length-1 codes than exist.
    }
    Cases.push_back({"Huffman counts past their segment", JoinJpeg(Long, Rest), "Huffman"});
  }
  {
    std::vector<uint8_t> Garbage = Good;
    for (size_t Index = Good.size() - Rest.size() + 40; Index < Good.size() - 2; Index += 7) Garbage[Index] ^= 0x5A;
    Cases.push_back({"scrambled entropy data", Garbage, nullptr});  // May decode to odd pixels or fail.
  }
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    SkBitmap Bitmap;
    bool Decoded = Decode(Each.data, &Bitmap);
    if (Each.reason == nullptr) {
      EXPECT_EQ(Decoded, !Bitmap.isNull());
      continue;
    }
    EXPECT_FALSE(Decoded);
    EXPECT_TRUE(Bitmap.isNull());
    ASSERT_NE(JpegRefusalReason(), nullptr);
    EXPECT_NE(std::string(JpegRefusalReason()).find(Each.reason), std::string::npos) << JpegRefusalReason();
  }
}

// A 17 x 9 picture with 2 x 2 luma sampling gives a 17 x 9 bitmap; its MCUs cover 32 x 16.
TEST(JpegDecoder, OddSizeFillsPaddedBufferAndCutsTheBitmap) {
  std::vector<uint8_t> Data = ReadFile(JpegPath("cjpeg-tiny-420.jpg"));
  ASSERT_TRUE(ParseJpegMarkers(Data.data(), Data.size()));
  UINT32 Width, Height;
  GetJpegFrameSize(&Width, &Height);
  EXPECT_EQ(Width, 17u);
  EXPECT_EQ(Height, 9u);
  std::vector<UINT32> Padded(32 * 16, 0x12345678);
  ASSERT_TRUE(DecodeJpeg(Data.data(), Data.size(), Padded.data(), 32, 32, 16));
  for (UINT32 Pixel : Padded) EXPECT_EQ(Pixel >> 24, 0xFFu);  // Every pixel written, opaque.
  SkBitmap Bitmap;
  ASSERT_TRUE(Decode(Data, &Bitmap));
  EXPECT_EQ(Bitmap.width(), 17);
  EXPECT_EQ(Bitmap.height(), 9);
  for (int Y = 0; Y < 9; Y++) {
    for (int X = 0; X < 17; X++) EXPECT_EQ(*Bitmap.getAddr32(X, Y), Padded[Y * 32 + X]);
  }
}

// A decoder with a sample size keeps every n-th pixel of the full decode.
TEST(JpegDecoder, SampleSizeKeepsEveryNthPixel) {
  std::vector<uint8_t> Data = ReadFile(JpegPath("cjpeg-q95-444.jpg"));
  SkBitmap Full;
  ASSERT_TRUE(Decode(Data, &Full));
  SkMemoryStream *Stream = SkMemoryStream::Create(Data.data(), Data.size());
  SkImageDecoder *Decoder = CJpegImageDecoder::Create();
  ASSERT_NE(Decoder, nullptr);
  Decoder->setSampleSize(3);
  SkBitmap Small;
  ASSERT_TRUE(Decoder->decode(Stream, &Small, SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode));
  EXPECT_EQ(Decoder->getFormat(), SkImageDecoder::kJPEG_Format);
  PoolDelete(&Decoder);
  Stream->unref();
  ASSERT_EQ(Small.width(), Full.width() / 3);
  ASSERT_EQ(Small.height(), Full.height() / 3);
  for (int Y = 0; Y < Small.height(); Y += 5) {
    for (int X = 0; X < Small.width(); X += 5) {
      EXPECT_EQ(*Small.getAddr32(X, Y), *Full.getAddr32(1 + 3 * X, 1 + 3 * Y)) << X << "," << Y;
    }
  }
}

// Only FF D8 FF makes the factory choose the JPEG decoder; FF D8 FE goes on to PNG, then BMP.
TEST(JpegDecoder, FactoryChoosesByTheFirstThreeBytes) {
  RegisterJpegImageDecoder();
  struct Case {
    std::vector<uint8_t> head;
    SkImageDecoder::Format format;
  } Cases[] = {{{0xFF, 0xD8, 0xFF, 0xE0}, SkImageDecoder::kJPEG_Format},
               {{0xFF, 0xD8, 0xFE, 0xE0}, SkImageDecoder::kBMP_Format},
               {{0xFF, 0xD8}, SkImageDecoder::kBMP_Format},
               {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, SkImageDecoder::kPNG_Format}};
  for (const Case &Each : Cases) {
    SkMemoryStream *Stream = SkMemoryStream::Create(Each.head.data(), Each.head.size());
    SkImageDecoder *Decoder = SkImageDecoder::Factory(Stream);
    ASSERT_NE(Decoder, nullptr);
    EXPECT_EQ(Decoder->getFormat(), Each.format);
    uint8_t First = 0;
    EXPECT_EQ(Stream->read(&First, 1), 1u);  // Left at its start.
    EXPECT_EQ(First, Each.head[0]);
    PoolDelete(&Decoder);
    Stream->unref();
  }
}

// The transform truncates towards minus infinity: a DC of 128 gives 15 everywhere (not 16), a
// DC of 1024 gives 127 and one of -1024 gives -129.
TEST(JpegDecoder, InverseDctKeepsItsFixedPointValues) {
  struct Case {
    INT16 dc;
    INT16 expected;
  } Cases[] = {{128, 15}, {1024, 127}, {0, 0}, {-1024, -129}};
  for (const Case &Each : Cases) {
    INT16 Block[64] = {};
    Block[0] = Each.dc;
    for (int Row = 0; Row < 8; Row++) JpegInverseDct8x8(Block + 8 * Row, 1);
    for (int Column = 0; Column < 8; Column++) JpegInverseDct8x8(Block + Column, 8);
    for (INT16 Value : Block) EXPECT_EQ(Value, Each.expected) << "DC " << Each.dc;
  }
  // One AC term: the first row's cosine shape, antisymmetric around the middle.
  INT16 Line[8] = {0, 1000, 0, 0, 0, 0, 0, 0};
  JpegInverseDct8x8(Line, 1);
  const INT16 Expected[8] = {490, 415, 278, 98, -99, -278, -416, -490};
  for (int Index = 0; Index < 8; Index++) EXPECT_EQ(Line[Index], Expected[Index]) << Index;
}

// The decoder's inline colour conversion gives the shared helper's answer for every input.
TEST(JpegDecoder, InlineColourConversionEqualsTheSharedHelper) {
  EXPECT_EQ(JpegPixelFromYCbCr(0, 0, 0), 0u);
  EXPECT_EQ(JpegPixelFromYCbCr(255, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(JpegPixelFromYCbCr(128, 0, 200) >> 16, 0xFFu);
  for (int Y = -400; Y <= 700; Y += 3) {
    for (int Cb = -300; Cb <= 300; Cb += 7) {
      for (int Cr = -300; Cr <= 300; Cr += 5) {
        ASSERT_EQ(JpegPixelFromYCbCr(static_cast<INT16>(Y), static_cast<INT16>(Cb), static_cast<INT16>(Cr)),
                  YCbCrToRgb(static_cast<INT16>(Y), static_cast<INT16>(Cb), static_cast<INT16>(Cr)))
            << Y << " " << Cb << " " << Cr;
      }
    }
  }
  const INT16 Extremes[] = {-32768, -32767, -1, 0, 1, 32767};
  for (INT16 Y : Extremes) {
    for (INT16 Cb : Extremes) {
      for (INT16 Cr : Extremes) EXPECT_EQ(JpegPixelFromYCbCr(Y, Cb, Cr), YCbCrToRgb(Y, Cb, Cr));
    }
  }
}

}  // namespace

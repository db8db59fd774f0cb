// The graphics output device: modes, the Blt operations and their bounds, PNG dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/consoles/GraphicsDevice.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {
namespace {

// Packs a colour the way the device stores a pixel: red in bits 16 to 23, green in 8 to 15, blue
// in 0 to 7 and a zero top byte. Bgrx(1, 2, 3) is 0x00010203. The channels are widened before the
// shift, so the arithmetic is unsigned.
constexpr uint32_t Bgrx(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

// Takes red, green, blue like Bgrx, but the structure's fields run blue, green, red, reserved,
// hence the reversed initialiser. The zero reserved byte matches Bgrx's zero top byte.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(uint8_t r, uint8_t g, uint8_t b) { return {b, g, r, 0}; }

// Each test gets a fresh device that starts in its first mode. That mode is only 16 x 8, so tests
// can check all 128 pixels and reach the edges with small numbers.
class GraphicsDeviceTest : public ::testing::Test {
 protected:
  GraphicsDevice device{{{16, 8}, {32, 16}, {1024, 768}}};
  // Initialised from the device, so it has to be declared after it: members are constructed in
  // declaration order.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = device.protocol();
};

TEST_F(GraphicsDeviceTest, DefaultModesAreListedInOrder) {
  // Uses a device of its own, built without a mode list, because the fixture's device has three
  // custom modes. Callers select a mode by number, so the order of the default list matters as
  // well as its contents.
  GraphicsDevice standard;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *p = standard.protocol();
  ASSERT_EQ(p->Mode->MaxMode, 5u);
  const uint32_t expected[][2] = {{800, 600}, {1024, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
  for (UINT32 mode = 0; mode < p->Mode->MaxMode; mode++) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    ASSERT_EQ(p->QueryMode(p, mode, &size, &info), EFI_SUCCESS);
    EXPECT_EQ(size, sizeof(*info));
    EXPECT_EQ(info->HorizontalResolution, expected[mode][0]);
    EXPECT_EQ(info->VerticalResolution, expected[mode][1]);
    EXPECT_EQ(info->PixelFormat, PixelBlueGreenRedReserved8BitPerColor);
    EXPECT_EQ(info->PixelsPerScanLine, expected[mode][0]);
    ASSERT_EQ(gBS->FreePool(info), EFI_SUCCESS);  // The caller owns the information.
  }
}

TEST_F(GraphicsDeviceTest, SetModeChangesTheFrameBufferAndRefusesMissingModes) {
  ASSERT_EQ(gop->SetMode(gop, 1), EFI_SUCCESS);
  EXPECT_EQ(gop->Mode->Mode, 1u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 32u);
  // Four bytes per pixel: 32 x 16 x 4 = 2048 bytes.
  EXPECT_EQ(gop->Mode->FrameBufferSize, 32u * 16 * 4);
  // The reported address is the storage behind pixels(), so direct writes to the frame buffer and
  // Blt work on the same memory. It has to be read again after a mode change.
  EXPECT_EQ(gop->Mode->FrameBufferBase, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(device.pixels().data()));
  // The fixture has modes 0 to 2, so 3 is the first missing number. SetMode answers
  // EFI_UNSUPPORTED and leaves mode 1 active, whereas QueryMode answers the same number with
  // EFI_INVALID_PARAMETER.
  EXPECT_EQ(gop->SetMode(gop, 3), EFI_UNSUPPORTED);
  EXPECT_EQ(gop->Mode->Mode, 1u);
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
  EXPECT_EQ(gop->QueryMode(gop, 3, &size, &info), EFI_INVALID_PARAMETER);
}

TEST_F(GraphicsDeviceTest, FillAndBufferTransfersWithDelta) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red = Pixel(255, 0, 0);
  // The arguments after the operation are source x and y, destination x and y, width, height and
  // delta. This fill covers columns 2 to 4 and rows 1 to 2, so (4, 2) is its last pixel, while (5,
  // 2) and (2, 3) lie just outside.
  ASSERT_EQ(gop->Blt(gop, &red, EfiBltVideoFill, 0, 0, 2, 1, 3, 2, 0), EFI_SUCCESS);
  EXPECT_EQ(device.PixelAt(2, 1), Bgrx(255, 0, 0));
  EXPECT_EQ(device.PixelAt(4, 2), Bgrx(255, 0, 0));
  EXPECT_EQ(device.PixelAt(5, 2), 0u);
  EXPECT_EQ(device.PixelAt(2, 3), 0u);

  // A 2 x 2 rectangle at (1, 1) of a 4-pixel-wide buffer goes to (10, 5).
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL buffer[4 * 3] = {};
  buffer[1 * 4 + 1] = Pixel(1, 2, 3);
  buffer[1 * 4 + 2] = Pixel(4, 5, 6);
  buffer[2 * 4 + 1] = Pixel(7, 8, 9);
  buffer[2 * 4 + 2] = Pixel(10, 11, 12);
  // Delta is the length of one buffer row in bytes, here 4 pixels x 4 bytes = 16. The source
  // corner (1, 1) is thus element 1 x 4 + 1 = 5, the first one set above.
  ASSERT_EQ(gop->Blt(gop, buffer, EfiBltBufferToVideo, 1, 1, 10, 5, 2, 2, 4 * sizeof(buffer[0])), EFI_SUCCESS);
  EXPECT_EQ(device.PixelAt(10, 5), Bgrx(1, 2, 3));
  EXPECT_EQ(device.PixelAt(11, 5), Bgrx(4, 5, 6));
  EXPECT_EQ(device.PixelAt(10, 6), Bgrx(7, 8, 9));
  EXPECT_EQ(device.PixelAt(11, 6), Bgrx(10, 11, 12));

  // And back into another place of a buffer.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL back[3 * 3] = {};
  // For this operation the source coordinates are on the screen and the destination ones in the
  // buffer. With rows of three pixels, (10, 5) lands in element 1 and (11, 6) in element 5;
  // element 0 stays untouched, which the last check confirms.
  ASSERT_EQ(gop->Blt(gop, back, EfiBltVideoToBltBuffer, 10, 5, 1, 0, 2, 2, 3 * sizeof(back[0])), EFI_SUCCESS);
  EXPECT_EQ(back[0 * 3 + 1].Red, 1);
  EXPECT_EQ(back[0 * 3 + 2].Blue, 6);
  EXPECT_EQ(back[1 * 3 + 1].Green, 8);
  EXPECT_EQ(back[1 * 3 + 2].Red, 10);
  EXPECT_EQ(back[0].Red, 0);
}

TEST_F(GraphicsDeviceTest, TransfersOutsideTheScreenAreRefused) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL buffer[16 * 8] = {};
  // The largest UINTN makes a sum of position and size wrap round. With x = 4 and width huge - 2
  // the sum is 1, and with y = 1 and height huge it is 0, so a bound check that simply adds the
  // two would accept both.
  const UINTN huge = ~UINTN{0};
  // Each row breaks one rule. For the two buffer rows: a delta of 8 holds only 2 pixels for a
  // width of 4, and a delta of 16 holds 4 pixels, while x = 3 plus width 2 needs 5.
  struct Case {
    const char *what;
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation;
    UINTN sx, sy, dx, dy, w, h, delta;
    bool withBuffer;
  } cases[] = {
      {"fill past the right edge", EfiBltVideoFill, 0, 0, 15, 0, 2, 1, 0, true},
      {"fill past the bottom edge", EfiBltVideoFill, 0, 0, 0, 7, 1, 2, 0, true},
      {"fill starting outside", EfiBltVideoFill, 0, 0, 16, 0, 1, 1, 0, true},
      {"fill with a wrapping width", EfiBltVideoFill, 0, 0, 4, 0, huge - 2, 1, 0, true},
      {"fill with zero width", EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0, true},
      {"fill with zero height", EfiBltVideoFill, 0, 0, 0, 0, 1, 0, 0, true},
      {"read past the screen", EfiBltVideoToBltBuffer, 10, 0, 0, 0, 7, 1, 0, true},
      {"read below the screen", EfiBltVideoToBltBuffer, 0, 8, 0, 0, 1, 1, 0, true},
      {"write past the screen", EfiBltBufferToVideo, 0, 0, 0, 4, 1, 5, 0, true},
      {"write with a wrapping height", EfiBltBufferToVideo, 0, 0, 0, 1, 1, huge, 0, true},
      {"buffer row shorter than the width", EfiBltBufferToVideo, 0, 0, 0, 0, 4, 1, 8, true},
      {"buffer x beyond the buffer row", EfiBltBufferToVideo, 3, 0, 0, 0, 2, 1, 16, true},
      {"copy from outside", EfiBltVideoToVideo, 15, 0, 0, 0, 2, 1, 0, false},
      {"copy to outside", EfiBltVideoToVideo, 0, 0, 0, 7, 1, 2, 0, false},
      {"no buffer", EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0, false},
      {"unknown operation", EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(gop->Blt(gop, c.withBuffer ? buffer : nullptr, c.operation, c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.delta),
              EFI_INVALID_PARAMETER)
        << c.what;
  }
  // A refusal must come before any drawing. The screen starts out all zero, so even a partly
  // executed transfer would show up here.
  for (uint32_t pixel : device.pixels()) {
    ASSERT_EQ(pixel, 0u) << "a refused transfer drew";
  }
  // The counterpart to the refusals: (15, 7) is the last pixel inside 16 x 8, so the bounds must
  // not be too strict either.
  EXPECT_EQ(gop->Blt(gop, buffer, EfiBltVideoFill, 0, 0, 15, 7, 1, 1, 0), EFI_SUCCESS);  // The last pixel.
}

// The four moves shift a 10 x 5 block onto itself down and right, up and left, right, and left.
// Copying in one fixed direction overwrites source pixels before they are read in some of them, so
// an implementation has to choose its direction or use a buffer.
TEST_F(GraphicsDeviceTest, OverlappingVideoToVideoCopiesAsIfThroughABuffer) {
  // Each pixel of rows 0-3 gets a value of its own.
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 16; x++) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = Pixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7);
      ASSERT_EQ(gop->Blt(gop, &p, EfiBltVideoFill, 0, 0, x, y, 1, 1, 0), EFI_SUCCESS);
    }
  }
  // A copy, not a reference: it has to keep the original pattern while the moves change the
  // screen.
  std::vector<uint32_t> before = device.pixels();
  auto Before = [&](uint32_t x, uint32_t y) { return before[y * 16 + x]; };
  struct Move {
    UINTN sx, sy, dx, dy;
  } moves[] = {{0, 0, 2, 1}, {2, 1, 0, 0}, {0, 0, 3, 0}, {3, 0, 0, 0}};
  for (const Move &m : moves) {
    // The expected values come from the screen as it was just before this move; comparing with the
    // live pixels would read ones already overwritten.
    std::vector<uint32_t> start = device.pixels();
    ASSERT_EQ(gop->Blt(gop, nullptr, EfiBltVideoToVideo, m.sx, m.sy, m.dx, m.dy, 10, 5, 0), EFI_SUCCESS);
    for (uint32_t y = 0; y < 5; y++) {
      for (uint32_t x = 0; x < 10; x++) {
        ASSERT_EQ(device.PixelAt(static_cast<uint32_t>(m.dx + x), static_cast<uint32_t>(m.dy + y)),
                  start[(m.sy + y) * 16 + m.sx + x])
            << "move " << m.sx << "," << m.sy << " -> " << m.dx << "," << m.dy << " at " << x << "," << y;
      }
    }
    // Restore the pattern for the next move.
    ASSERT_EQ(gop->Blt(gop, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(before.data()), EfiBltBufferToVideo, 0,
                       0, 0, 0, 16, 8, 0),
              EFI_SUCCESS);
  }
  EXPECT_EQ(device.PixelAt(5, 3), Before(5, 3));
}

TEST_F(GraphicsDeviceTest, PngDumpDecodesToTheSamePixels) {
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 16; x++) {
      // The factors spread the colours while staying within a byte: at most 15 x 16 = 240, 7 x 32
      // = 224 and 15 x 7 = 105.
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL p =
          Pixel(static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 32), static_cast<uint8_t>(x * y));
      ASSERT_EQ(gop->Blt(gop, &p, EfiBltVideoFill, 0, 0, x, y, 1, 1, 0), EFI_SUCCESS);
    }
  }
  std::string path = (std::filesystem::temp_directory_path() /
                      ("consoles-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".png"))
                         .string();
  std::string error;
  ASSERT_TRUE(device.WritePng(path, &error)) << error;
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(ReadPngFile(path, &pixels, &width, &height, &error)) << error;
  // The pixels are in memory by now, so the file is removed before the comparisons.
  std::remove(path.c_str());
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(height, 8u);
  // Whole 32-bit values are compared, so the reader must restore the channel order and the zero
  // top byte as well as the colours.
  EXPECT_EQ(pixels, device.pixels());
}

TEST_F(GraphicsDeviceTest, PngDumpToAMissingFolderFails) {
  std::string error;
  // WritePng creates no missing folders. It returns false and explains itself through the error
  // string.
  EXPECT_FALSE(device.WritePng("/nonexistent-folder/screen.png", &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}

TEST(GraphicsModeListTest, ParsesModeListsAndRefusesBadOnes) {
  std::vector<GraphicsMode> modes;
  std::string error;
  ASSERT_TRUE(GraphicsDevice::ParseModes("800x600,1024X768", &modes, &error));
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[1].width, 1024u);
  EXPECT_EQ(modes[1].height, 768u);
  // Covers the empty list, a missing half, a zero size, a width that is too large, a trailing
  // comma, stray characters in a number and a third dimension. One bad entry makes the whole list
  // fail, as "800x600," shows.
  for (const char *bad : {"", "800", "x600", "800x", "0x600", "9000x600", "800x600,", "80a0x600", "800x600x2"}) {
    EXPECT_FALSE(GraphicsDevice::ParseModes(bad, &modes, &error)) << bad;
  }
}

}  // namespace
}  // namespace host::consoles

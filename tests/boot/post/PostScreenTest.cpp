// The post screen on the emulated board: the board's logo from the driver volume drawn into the
// frame buffer (each run also writes it as a PNG) for each placement and fit and each graphics
// mode, the boot-logo table installed through the board's ACPI table protocol with its displayed
// bit set, read back and checked by iasl, the captured BMP, and the prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/logo/LogoDecoders.h"
#include "boot/post/ConsoleNotify.h"
#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "host/am4/Am4Board.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

using host::consoles::GraphicsMode;

// Draws logos, prompt and text into an emulated frame buffer and checks them from three sides: the
// pixels, the rectangle kept in gLogoBounds, and the BGRT table with the BMP captured for it. Boot
// has to run first, since it sets up the board, the consoles, the driver volume and the setup
// record and then finds the graphics output. Drawing and capture share globals such as
// gLogoFitToScreen and gLogoBoundsCount, which some tests set by hand. The reset registered here,
// during static initialisation, clears the post screen's globals.
const bool sReset = [] {
  host::RegisterStateReset("boot/post", [] {
    ResetPostScreenState();
    gPostStatus = 0;
    gGraphicsOutput = nullptr;
    gConsoleControl = nullptr;
    gGraphicsPostMode = FALSE;
  });
  return true;
}();

// The board's logo (data/images): 640 x 240.
constexpr UINT32 kLogoWidth = 640;
// At 8 : 3 the logo is wider in shape than each screen mode used here, so the width is what limits
// a fit.
constexpr UINT32 kLogoHeight = 240;

// There is no SetUp: each test calls Boot itself, with the screen and post mode it needs.
class PostScreen : public ::testing::Test {
 protected:
  // PostMode goes into the setup record and into gGraphicsPostActive; the tests use 2 for a fitted
  // logo and 1 for an unfitted one. Display is the monitor's own size and follows Screen when left
  // at 0. The fatal assertions return from Boot only, so after a failure the calling test still
  // runs on.
  void Boot(GraphicsMode Screen, UINT8 PostMode, GraphicsMode Display = {0, 0}) {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
    host::consoles::ConsoleOptions Options;
    Options.graphicsModes = {{800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
    if (std::find_if(Options.graphicsModes.begin(), Options.graphicsModes.end(), [&](const GraphicsMode &Mode) {
          return Mode.width == Screen.width && Mode.height == Screen.height;
        }) == Options.graphicsModes.end()) {
      // Adding an unlisted size here guarantees that the index search below finds a match.
      Options.graphicsModes.push_back(Screen);
    }
    for (size_t Index = 0; Index < Options.graphicsModes.size(); Index++) {
      if (Options.graphicsModes[Index].width == Screen.width && Options.graphicsModes[Index].height == Screen.height) {
        Options.initialGraphicsMode = static_cast<int32_t>(Index);
      }
    }
    Options.display = Display.width != 0 ? Display : Screen;
    ASSERT_EQ(host::consoles::InstallConsoles(Options), EFI_SUCCESS);
    EFI_HANDLE Volume = nullptr;
    ASSERT_EQ(host::fv::InstallFirmwareVolumeFromFile(FW_DRIVER_FV, &Volume), EFI_SUCCESS);
    std::vector<UINT8> Record(81, 0);
    // The post mode is the last byte of the 81-byte record.
    Record[80] = PostMode;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"JOXVYKSetup"), &gJoxVykSetupGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               Record.size(), Record.data()),
              EFI_SUCCESS);
    gGraphicsPostActive = PostMode;
    // Has to follow InstallConsoles, as there is no graphics output to find before it.
    LocateGraphicsOutput();
    ASSERT_NE(gGraphicsOutput, nullptr);
  }

  host::consoles::GraphicsDevice &Screen() { return *host::consoles::Consoles()->graphics; }

  void SavePng(const std::string &Name) {
    // The result is ignored because the directory may exist from an earlier picture; if it could
    // not be made, WritePng reports the failure.
    mkdir(FW_POST_SCREEN_DIR, 0755);
    std::string Error;
    EXPECT_TRUE(Screen().WritePng(std::string(FW_POST_SCREEN_DIR) + "/" + Name + ".png", &Error)) << Error;
  }

  // The bounding box of the pixels that are not black, outside the rows at and below Limit.
  struct Box {
    // Left at -1 means nothing was drawn. Right and Bottom lie one past the last pixel, so Right -
    // Left is the width.
    int64_t Left = -1, Top = -1, Right = -1, Bottom = -1;
  };
  // Rows are scanned from the top, so the first hit fixes Top and the last one leaves Bottom,
  // while Left and Right are compared at every hit. Black pixels inside a picture do not count, so
  // the box can be smaller than the rectangle drawn. Limit keeps the prompt near the bottom from
  // stretching the box.
  Box Drawn(uint32_t Limit = 0xFFFFFFFF) {
    Box Found;
    for (uint32_t Y = 0; Y < Screen().height() && Y < Limit; Y++) {
      for (uint32_t X = 0; X < Screen().width(); X++) {
        if ((Screen().PixelAt(X, Y) & 0xFFFFFF) != 0) {
          if (Found.Left < 0 || X < Found.Left) Found.Left = X;
          if (Found.Top < 0) Found.Top = Y;
          if (static_cast<int64_t>(X) + 1 > Found.Right) Found.Right = X + 1;
          Found.Bottom = Y + 1;
        }
      }
    }
    return Found;
  }

  // Gives the tables as they are at the time of the call, so tests call it again after a change.
  // It returns all matches, which lets a test notice a second BGRT as well as a missing one.
  std::vector<host::am4::AcpiTableCopy> Bgrts() {
    std::vector<host::am4::AcpiTableCopy> Found;
    for (const auto &Table : host::am4::AcpiTables()) {
      if (Table.signature == "BGRT") Found.push_back(Table);
    }
    return Found;
  }
};

// A BMP of one colour, 24 bits.
std::vector<UINT8> SolidBmp(UINT32 Width, UINT32 Height, UINT8 Red, UINT8 Green, UINT8 Blue) {
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and give 12, while 100
  // pixels take 300 and stay at 300.
  UINT32 Stride = (Width * 3 + 3) & ~3U;
  // The 54 bytes are the 14-byte file header and the 40-byte information header; the zero fill
  // also supplies the padding and the fields not set below.
  std::vector<UINT8> File(54 + Stride * Height, 0);
  // BMP fields are little-endian, and writing byte by byte avoids unaligned stores at offsets such
  // as 2 and 10.
  auto Put32 = [&](size_t At, UINT32 V) {
    for (int i = 0; i < 4; i++) File[At + i] = static_cast<UINT8>(V >> (8 * i));
  };
  File[0] = 'B';
  File[1] = 'M';
  Put32(2, static_cast<UINT32>(File.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, Width);
  // A positive height means that the bottom row is stored first. With one colour the order does
  // not show.
  Put32(22, Height);
  File[26] = 1;
  File[28] = 24;
  for (UINT32 Row = 0; Row < Height; Row++) {
    for (UINT32 Column = 0; Column < Width; Column++) {
      UINT8 *Pixel = &File[54 + Row * Stride + Column * 3];
      // BMP stores the colours as blue, green, red, the reverse of the parameter order.
      Pixel[0] = Blue;
      Pixel[1] = Green;
      Pixel[2] = Red;
    }
  }
  return File;
}

// iasl's reading of a table: disassembled to a text of its fields, "" when iasl failed.
std::string Disassemble(const std::vector<UINT8> &Table, const std::string &Name) {
  std::string Dir = std::string(FW_POST_SCREEN_DIR);
  mkdir(Dir.c_str(), 0755);
  std::string Binary = Dir + "/" + Name + ".dat";
  std::string Text = Dir + "/" + Name + ".dsl";
  // Removes the text of an earlier run, so that a stale file cannot pass for iasl's new output.
  std::remove(Text.c_str());
  // The temporary stream is closed at the end of this statement, so the table is completely on
  // disk before iasl opens it.
  std::ofstream(Binary, std::ios::binary).write(reinterpret_cast<const char *>(Table.data()), Table.size());
  std::string Command = std::string(FW_IASL) + " -d " + Binary + " > /dev/null 2>&1";
  if (std::system(Command.c_str()) != 0) return "";
  std::ifstream In(Text);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

TEST_F(PostScreen, FittedLogoPublishesTheBootLogoTable) {
  Boot({1920, 1080}, 2);
  ShowPostLogo();
  SavePng("fit-1920x1080");
  // 640 x 240 into 40 % of 1920 x 1080 (768 x 432): the width limits, 768 x 288, centred, its
  // centre at 38.2 % of the height.
  EXPECT_EQ(gLogoImageWidth, kLogoWidth);
  EXPECT_EQ(gLogoImageHeight, kLogoHeight);
  // Centred: (1920 - 768) / 2 = 576.
  EXPECT_EQ(gLogoBounds.Left, 576);
  // Integer division gives 1080 * 382 / 1000 = 412, and half the height of 288 taken off leaves
  // 268, the row used further down.
  EXPECT_EQ(gLogoBounds.Top, 1080 * 382 / 1000 - 144);
  EXPECT_EQ(gLogoBounds.Right - gLogoBounds.Left, 768);
  EXPECT_EQ(gLogoBounds.Bottom - gLogoBounds.Top, 288);
  // Only rows above 980 are searched, since the prompt starts at row 1001. The comparisons are
  // inequalities because black pixels at the logo's edge do not count as drawn.
  Box Logo = Drawn(1080 - 100);
  EXPECT_GE(Logo.Left, 576);
  EXPECT_LE(Logo.Right, 576 + 768);
  EXPECT_GE(Logo.Top, 268);
  EXPECT_LE(Logo.Bottom, 268 + 288);
  // The prompt: grey text 60 pixels above the bottom, centred.
  bool Grey = false;
  // Rows 1001 to 1019 are 19 rows, the height of a UEFI glyph. One pixel of the exact grey is
  // enough, as the shape of the text is not checked.
  for (uint32_t Y = 1080 - 79; Y < 1080 - 60; Y++) {
    for (uint32_t X = 0; X < 1920; X++) Grey |= (Screen().PixelAt(X, Y) & 0xFFFFFF) == 0x989898;
  }
  EXPECT_TRUE(Grey);

  auto Tables = Bgrts();
  ASSERT_EQ(Tables.size(), 1u);
  const std::vector<UINT8> &Bytes = Tables[0].bytes;
  // The 56 bytes are the 36-byte ACPI header and 20 bytes of BGRT fields.
  ASSERT_EQ(Bytes.size(), 56u);
  BOOT_LOGO_TABLE Table;
  std::memcpy(&Table, Bytes.data(), sizeof(Table));
  EXPECT_EQ(Table.Status, BOOT_LOGO_TABLE_STATUS_DISPLAYED);
  EXPECT_EQ(Table.ImageOffsetX, 576u);
  EXPECT_EQ(Table.ImageOffsetY, 268u);
  EXPECT_EQ(std::memcmp(Table.OemId, "KORVEN", 6), 0);
  EXPECT_EQ(std::memcmp(Table.OemTableId, "J O X \0\0", 8), 0);
  UINT8 Sum = 0;
  for (UINT8 Byte : Bytes) Sum = static_cast<UINT8>(Sum + Byte);
  // An ACPI table is valid when its bytes add up to 0 modulo 256, the checksum byte included.
  EXPECT_EQ(Sum, 0);
  // The captured picture: a BMP whose header declares its padded rows, holding the screen.
  const UINT8 *Bmp = reinterpret_cast<const UINT8 *>(static_cast<uintptr_t>(Table.ImageAddress));
  ASSERT_NE(Bmp, nullptr);
  UINT32 Width, Height, FileSize, ImageSize;
  std::memcpy(&FileSize, Bmp + 2, 4);
  std::memcpy(&Width, Bmp + 18, 4);
  std::memcpy(&Height, Bmp + 22, 4);
  std::memcpy(&ImageSize, Bmp + 34, 4);
  EXPECT_EQ(Width, 768u);
  EXPECT_EQ(Height, 288u);
  // A row of 768 * 3 = 2304 bytes is already a multiple of 4, so no padding enters the size here.
  EXPECT_EQ(ImageSize, 768u * 3 * 288);
  EXPECT_EQ(FileSize, 54 + ImageSize);
  // Its last stored row is the screen's top row of the logo.
  uint32_t Pixel = Screen().PixelAt(576 + 100, 268);
  // BMP rows run from the bottom up, so the screen's top row of the logo is stored row Height - 1.
  // The sample is 100 pixels in on both sides of the comparison.
  const UINT8 *Stored = Bmp + 54 + (Height - 1) * 768 * 3 + 100 * 3;
  // Putting blue lowest and red highest rebuilds the 0xRRGGBB form that PixelAt gives.
  EXPECT_EQ(Stored[0] | (Stored[1] << 8) | (Stored[2] << 16), static_cast<int>(Pixel & 0xFFFFFF));

  std::string Text = Disassemble(Bytes, "bgrt");
  ASSERT_FALSE(Text.empty()) << "iasl could not read the table";
  EXPECT_NE(Text.find("\"BGRT\""), std::string::npos) << Text;
  EXPECT_NE(Text.find("Displayed : 1"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Incorrect checksum"), std::string::npos) << Text;
  EXPECT_NE(Text.find("KORVEN"), std::string::npos) << Text;

  // Drawing over the logo clears the displayed bit, and the table still sums to 0.
  InvalidateBootLogoTable();
  // Read again, because the bytes fetched earlier still show the state before the change.
  Tables = Bgrts();
  ASSERT_EQ(Tables.size(), 1u);
  // Offset 38 is the status byte: the 36-byte header and the 2-byte version come before it.
  EXPECT_EQ(Tables[0].bytes[38], 0);
  Text = Disassemble(Tables[0].bytes, "bgrt-invalidated");
  EXPECT_NE(Text.find("Displayed : 0"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Incorrect checksum"), std::string::npos) << Text;
  RemoveBootLogoTable();
  EXPECT_TRUE(Bgrts().empty());
  EXPECT_EQ(gBootLogoTable, nullptr);
}

TEST_F(PostScreen, EachGraphicsModeWithAndWithoutFit) {
  for (GraphicsMode Mode : {GraphicsMode{800, 600}, GraphicsMode{1024, 768}, GraphicsMode{1280, 1024},
                            GraphicsMode{1920, 1080}, GraphicsMode{3840, 2160}}) {
    for (UINT8 PostMode : {1, 2}) {
      std::string Name = std::to_string(Mode.width) + "x" + std::to_string(Mode.height) + "-mode" +
                         std::to_string(PostMode);
      SCOPED_TRACE(Name);
      // Each of the ten combinations starts on a fresh core, so that the consoles and the BGRT of
      // the round before cannot affect the counts below.
      host::ShutdownCore();
      host::BootCore();
      Boot(Mode, PostMode);
      RunHook(HOOK_DRAW_POST_LOGO, ShowPostLogo);
      SavePng(Name);
      EXPECT_EQ(Screen().width(), Mode.width);
      bool Uhd = Mode.width >= 3840;
      INT64 Width = gLogoBounds.Right - gLogoBounds.Left;
      INT64 Height = gLogoBounds.Bottom - gLogoBounds.Top;
      // Tested before the post mode, because at this width the same placement is expected with and
      // without fit.
      if (Uhd) {
        // The 4K picture replaces the prompt; it sits at the bottom centre.
        EXPECT_EQ(gLogoBounds.Bottom, 2160);
        EXPECT_EQ(gLogoBounds.Left, (3840 - Width) / 2);
      } else if (PostMode == 2) {
        // For 800 x 600 this gives 320. The logo is then 120 high and its top is at 600 * 382 /
        // 1000 - 60 = 169.
        EXPECT_EQ(Width, Mode.width * 4 / 10);
        EXPECT_EQ(gLogoBounds.Left, (Mode.width - Width) / 2);
        EXPECT_EQ(gLogoBounds.Top, Mode.height * 382 / 1000 - Height / 2);
        EXPECT_EQ(Bgrts().size(), 1u);
      } else {
        // Unfitted: drawn at its own size, centred; within 40 % of the screen both ways its
        // centre is at 38.2 % of the height.
        EXPECT_EQ(Width, kLogoWidth);
        EXPECT_EQ(Height, kLogoHeight);
        EXPECT_EQ(gLogoBounds.Left, (Mode.width - kLogoWidth) / 2);
        // At 1920 x 1080 the logo takes 33 % by 22 %, so it counts as small and its top is 412 -
        // 120 = 292. At 1280 x 1024 it takes 50 % of the width, so it is centred with its top at
        // (1024 - 240) / 2 = 392.
        bool Small = kLogoWidth * 100 / Mode.width <= 40 && kLogoHeight * 100 / Mode.height <= 40;
        EXPECT_EQ(gLogoBounds.Top, Small ? static_cast<INT64>(Mode.height * 382 / 1000 - kLogoHeight / 2)
                                         : static_cast<INT64>((Mode.height - kLogoHeight) / 2));
        // An unfitted logo is drawn but publishes no table.
        EXPECT_TRUE(Bgrts().empty());
      }
      Box Logo = Drawn(Mode.height - 100);
      EXPECT_GE(Logo.Left, 0);
    }
  }
}

TEST_F(PostScreen, Placements) {
  Boot({1024, 768}, 1);
  gLogoFitToScreen = 0;
  std::vector<UINT8> Image = SolidBmp(100, 50, 0xC0, 0x40, 0x20);
  // Placements 0 to 7 go clockwise from the top left, and 8 is the centre. The offsets 10 and 20
  // count from the nearest edge: at 4 the corner is 1024 - 100 - 10 = 914 and 768 - 50 - 20 = 698.
  // An axis that is centred ignores its offset. Values past 8, such as 9 and 42, act like 0.
  struct Case {
    UINTN Placement;
    int64_t Left, Top;
  } Cases[] = {
      {0, 10, 20},  {1, 462, 20},  {2, 914, 20},          {3, 914, 359},         {4, 914, 698},
      {5, 462, 698}, {6, 10, 698}, {7, 10, 359},          {8, 462, 768 * 382 / 1000 - 25},
      {9, 10, 20},  {42, 10, 20},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Placement);
    // Without this the box found would also take in the picture of the placement before.
    ClearGraphicsScreen();
    UINTN Width = 0, Height = 0;
    ASSERT_EQ(DrawLogoImage(Image.data(), Image.size(), Each.Placement, 10, 20, FALSE, &Width, &Height), EFI_SUCCESS);
    SavePng("placement-" + std::to_string(Each.Placement));
    Box Found = Drawn();
    EXPECT_EQ(Found.Left, Each.Left);
    EXPECT_EQ(Found.Top, Each.Top);
    EXPECT_EQ(Found.Right - Found.Left, 100);
    EXPECT_EQ(Found.Bottom - Found.Top, 50);
    EXPECT_EQ(Screen().PixelAt(static_cast<uint32_t>(Found.Left), static_cast<uint32_t>(Found.Top)) & 0xFFFFFF,
              0xC04020u);
  }
  // Centre with an image taller than 40 %: centred both ways.
  ClearGraphicsScreen();
  std::vector<UINT8> Tall = SolidBmp(100, 400, 1, 2, 3);
  UINTN Width = 0, Height = 0;
  ASSERT_EQ(DrawLogoImage(Tall.data(), Tall.size(), 8, 0, 0, FALSE, &Width, &Height), EFI_SUCCESS);
  // 400 of 768 rows is about 52 %, over the limit, so the top is at 184 and not placed by the 38.2
  // % rule.
  EXPECT_EQ(Drawn().Top, (768 - 400) / 2);
  // Wider than the screen with a negative X: clipped on the left, not shifted.
  ClearGraphicsScreen();
  std::vector<UINT8> Wide = SolidBmp(1100, 10, 9, 9, 9);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(DecodeBmpImage(Wide.data(), Wide.size(), &Pixels, &Size, &Height, &Width), EFI_SUCCESS);
  // Gives each column of the top row its own blue value, so that a pixel on the screen tells which
  // image column it came from. The remainder by 251 keeps the value within a byte.
  for (UINTN X = 0; X < 1100; X++) Pixels[X] = {static_cast<UINT8>(X % 251), 7, 7, 0};
  BltImageAtPosition(Pixels, 9, 1100, 10, -30, 5, 1100);
  // With X at -30 the first 30 columns fall off the left edge and screen column 0 shows image
  // column 30. At the right edge it is column 1053, whose value is 1053 % 251 = 49.
  EXPECT_EQ(Screen().PixelAt(0, 5) & 0xFF, 30u);
  EXPECT_EQ(Screen().PixelAt(1023, 5) & 0xFF, (1023u + 30) % 251);
  FreePool(Pixels);
  // Unfitted and larger than the screen: not drawn, still success.
  ClearGraphicsScreen();
  std::vector<UINT8> Huge = SolidBmp(1100, 10, 9, 9, 9);
  EXPECT_EQ(DrawLogoImage(Huge.data(), Huge.size(), 0, 0, 0, FALSE, &Width, &Height), EFI_SUCCESS);
  // Left keeps its start value of -1 only when the whole screen is black.
  EXPECT_EQ(Drawn().Left, -1);
  // Not an image: refused.
  const UINT8 Junk[] = {'G', 'I', 'F', '8'};
  EXPECT_EQ(DrawLogoImage(Junk, sizeof(Junk), 0, 0, 0, FALSE, &Width, &Height), EFI_UNSUPPORTED);
}

TEST_F(PostScreen, FitLimitedByHeight) {
  Boot({1920, 1080}, 2);
  // 640 x 480 on 1920 x 1080: the box is 768 x 432; the height limits: 576 x 432 at (672, 196).
  std::vector<UINT8> Image = SolidBmp(640, 480, 200, 100, 50);
  gLogoFitToScreen = 1;
  // Set around the draw so that its rectangle is collected in gLogoBounds, and put back to 0
  // afterwards.
  gLogoBoundsCount = 1;
  UINTN Width = 0, Height = 0;
  ASSERT_EQ(DrawLogoImage(Image.data(), Image.size(), 1, 0, 0, FALSE, &Width, &Height), EFI_SUCCESS);
  gLogoBoundsCount = 0;
  SavePng("fit-height");
  // The sizes returned are those of the source picture; the scaled size shows only in gLogoBounds.
  EXPECT_EQ(Width, 640u);
  EXPECT_EQ(Height, 480u);
  // The scale is 432 / 480 = 0.9, so the width is 576 and the left edge (1920 - 576) / 2 = 672.
  // The top is 412 - 216 = 196.
  EXPECT_EQ(gLogoBounds.Left, 672);
  EXPECT_EQ(gLogoBounds.Top, 196);
  EXPECT_EQ(gLogoBounds.Right, 672 + 576);
  EXPECT_EQ(gLogoBounds.Bottom, 196 + 432);
  Box Found = Drawn();
  EXPECT_EQ(Found.Left, 672);
  EXPECT_EQ(Found.Top, 196);
  EXPECT_EQ(Screen().PixelAt(700, 300) & 0xFFFFFF, 0xC86432u);
}

TEST_F(PostScreen, CaptureDeclaresPaddedRows) {
  Boot({1024, 768}, 2);
  std::vector<UINT8> Image = SolidBmp(3, 2, 0x11, 0x22, 0x33);
  gLogoFitToScreen = 0;
  gLogoBoundsCount = 1;
  UINTN Width = 0, Height = 0;
  ASSERT_EQ(DrawLogoImage(Image.data(), Image.size(), 0, 5, 6, FALSE, &Width, &Height), EFI_SUCCESS);
  gLogoBoundsCount = 0;
  UINTN Size = 0;
  UINT8 *Bmp = CaptureLogoArea(&Size);
  ASSERT_NE(Bmp, nullptr);
  // This is the size of the buffer, which does not go below a minimum. The picture itself is only
  // 78 bytes long, so the decoding below uses the header's file size.
  EXPECT_EQ(Size, static_cast<UINTN>(BOOT_LOGO_CAPTURE_MIN_SIZE));
  UINT32 ImageSize, FileSize;
  std::memcpy(&ImageSize, Bmp + 34, 4);
  std::memcpy(&FileSize, Bmp + 2, 4);
  // Rows of 12 bytes: 9 of pixels and 3 of padding.
  EXPECT_EQ(ImageSize, 24u);
  EXPECT_EQ(FileSize, 54u + 24);
  // These offsets walk the first stored row: the blue of pixel 0, the red of pixel 2 at 8, the
  // padding at 9, and the second row starting at 12.
  EXPECT_EQ(Bmp[54], 0x33);
  EXPECT_EQ(Bmp[54 + 8], 0x11);
  EXPECT_EQ(Bmp[54 + 9], 0);
  EXPECT_EQ(Bmp[54 + 12], 0x33);
  // The capture reads back as the same picture.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN PixelsSize = 0;
  ASSERT_EQ(DecodeBmpImage(Bmp, FileSize, &Pixels, &PixelsSize, &Height, &Width), EFI_SUCCESS);
  EXPECT_EQ(Width, 3u);
  // Index 5 is the last of the 3 x 2 pixels, so a reader that mistook the padding for picture data
  // would get it wrong.
  EXPECT_EQ(Pixels[5].Red, 0x11);
  FreePool(Pixels);
  FreePool(Bmp);
  // Nothing collected: nothing to capture.
  gLogoBounds = {};
  // An empty rectangle gives a null pointer, so callers have to check the result before using it.
  EXPECT_EQ(CaptureLogoArea(&Size), nullptr);
}

TEST_F(PostScreen, EdidModeAndScaling) {
  // Mode 2 picks the display's preferred mode from its EDID.
  Boot({1024, 768}, 2, {1280, 1024});
  // The screen starts at 1024 x 768 while the display prefers 1280 x 1024, so the new size can
  // only come from this call.
  SelectEdidDisplayMode();
  EXPECT_EQ(Screen().width(), 1280u);
  EXPECT_EQ(Screen().height(), 1024u);
  // Bilinear: a 2 x 1 ramp doubled is 0, 128 / 2 ..., the edge repeats.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Source[2] = {{0, 0, 0, 0}, {200, 100, 50, 0}};
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Target[4] = {};
  // Target column X samples the source at X / 2. Column 1 falls halfway between 0 and 200 and
  // gives 100; column 3 would need a neighbour past the end, so it repeats 200.
  ScaleImageBilinear(Source, 2, 1, Target, 4, 1);
  EXPECT_EQ(Target[0].Blue, 0);
  EXPECT_EQ(Target[1].Blue, 100);
  EXPECT_EQ(Target[2].Blue, 200);
  EXPECT_EQ(Target[3].Blue, 200);
  EXPECT_EQ(Target[1].Green, 50);
}

TEST_F(PostScreen, TextPostScreenInvalidatesTheTable) {
  Boot({1024, 768}, 2);
  InitPostScreen();
  ASSERT_EQ(Bgrts().size(), 1u);
  EXPECT_EQ(Bgrts()[0].bytes[38], 1);
  EXPECT_EQ(gPostStatus, 2u);
  SwitchToTextPostScreen();
  EXPECT_EQ(gPostStatus, 1u);
  // The table stays installed when the text screen takes over; only its displayed bit is cleared.
  ASSERT_EQ(Bgrts().size(), 1u);
  EXPECT_EQ(Bgrts()[0].bytes[38], 0);
  SavePng("text-post");
}

TEST_F(PostScreen, AnotherDriverMarksTheLogoGoneThroughTheLogoStatusService) {
  Boot({1024, 768}, 2);
  InitPostScreen();
  ASSERT_EQ(Bgrts().size(), 1u);
  // Checked first, since the 0 expected below would prove nothing if the bit had not been set.
  ASSERT_EQ(Bgrts()[0].bytes[38], 1);
  EXPECT_EQ(MarkLogoNotDisplayed(), EFI_SUCCESS);
  auto Tables = Bgrts();
  ASSERT_EQ(Tables.size(), 1u);
  EXPECT_EQ(Tables[0].bytes[38], 0);
  UINT8 Sum = 0;
  for (UINT8 Byte : Tables[0].bytes) Sum = static_cast<UINT8>(Sum + Byte);
  // The status byte is part of the sum, so clearing it means the checksum has to be renewed as
  // well.
  EXPECT_EQ(Sum, 0);
}

TEST_F(PostScreen, TheTablesStringServiceDrawsOnTheGraphicsPostScreenOnly) {
  Boot({800, 600}, 1);
  POST_MANAGER_PROTOCOL &P = gPostManagerProtocol;
  EXPECT_EQ(P.DrawGraphicsString(const_cast<CHAR16 *>(u"Press DEL"), 40, 100, 0, 0xFFFFFF, 0), EFI_SUCCESS);
  Box Text = Drawn();
  ASSERT_GE(Text.Left, 0);
  // One line of text is at most 19 rows high, the UEFI glyph height.
  EXPECT_LE(Text.Bottom - Text.Top, 19);
  EXPECT_GT(Text.Right - Text.Left, 20);
  // With the graphics post screen off nothing is drawn.
  gGraphicsPostActive = 0;
  EXPECT_EQ(P.DrawGraphicsString(const_cast<CHAR16 *>(u"x"), 400, 400, 0, 0xFFFFFF, 0), EFI_UNSUPPORTED);
  // Text at row 400 would have moved the bottom of the box well below the first string, so an
  // unchanged value shows that nothing was added.
  EXPECT_EQ(Drawn().Bottom, Text.Bottom);
}

}  // namespace

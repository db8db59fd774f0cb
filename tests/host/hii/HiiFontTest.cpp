// The HII font protocol over the simple fonts: glyph widths, glyph bitmaps, unknown glyphs and
// strings drawn into images.
#include <cstring>

#include "host/core/HostPool.h"

#include "tests/host/hii/HiiTestSupport.h"

namespace hiitest {
namespace {

using namespace host::hii;

// These tests drive the font protocol, reached through the fixture's mFont, and compare the
// images, row data and statuses it returns. Glyph tests ask for one character and inspect its
// cell, while string tests lay out whole texts, either in an image the protocol allocates or in
// one the test supplies. OneGlyphFont builds small packages that a test registers with Add when
// the built-in font lacks the character it needs. The image pointer is both input and output: null
// requests a new image, so it must be null again before each such call. Bitmap, image and row
// array are separate pool blocks, and the test frees them.
struct WidthCase {
  CHAR16 character;
  UINT16 width;
};

class GlyphWidthTest : public HiiFixture, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(GlyphWidthTest, BuiltInFontGivesNarrowAndWideCells) {
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  UINTN Baseline = 0;
  ASSERT_EQ(mFont->GetGlyph(mFont, GetParam().character, nullptr, &Blt, &Baseline), EFI_SUCCESS);
  ASSERT_NE(Blt, nullptr);
  EXPECT_EQ(Blt->Width, GetParam().width);
  EXPECT_EQ(Blt->Height, EFI_GLYPH_HEIGHT);
  EXPECT_GT(Baseline, 0u);
  // The bitmap goes first because its address is held in the image block freed next.
  FreePool(Blt->Image.Bitmap);
  FreePool(Blt);
}

// Letters, box drawing and block elements take one 8-pixel cell. The ideographic space, kana, Han,
// Hangul and fullwidth forms take 16.
INSTANTIATE_TEST_SUITE_P(Characters, GlyphWidthTest,
                         ::testing::Values(WidthCase{u'A', 8}, WidthCase{u' ', 8}, WidthCase{u'~', 8},
                                           WidthCase{0x00E9, 8}, WidthCase{0x00FF, 8},
                                           WidthCase{0x0416, 8}, WidthCase{0x2192, 8},
                                           WidthCase{0x2500, 8}, WidthCase{0x2554, 8},
                                           WidthCase{0x25BA, 8},
                                           WidthCase{0x2588, 8}, WidthCase{0x2591, 8},
                                           WidthCase{0x3000, 16}, WidthCase{0x3042, 16},
                                           WidthCase{0x4E2D, 16}, WidthCase{0x9FA5, 16},
                                           WidthCase{0xAC00, 16}, WidthCase{0xFF21, 16}));

// A simple-font package with one narrow glyph whose rows are given.
std::vector<UINT8> OneGlyphFont(CHAR16 Character, UINT8 FirstRow) {
  // The glyph is zeroed first, so the rows after FirstRow are blank and tests can rely on them
  // being background.
  EFI_NARROW_GLYPH Glyph{};
  Glyph.UnicodeWeight = Character;
  Glyph.GlyphCol1[0] = FirstRow;
  // The four leading bytes are two 16-bit counts, narrow then wide. Setting Body[0] to 1 gives a
  // narrow count of 1 in little-endian order, and the glyph record follows at offset 4.
  std::vector<UINT8> Body(4 + sizeof(Glyph), 0);
  Body[0] = 1;  // One narrow glyph, no wide ones.
  std::memcpy(Body.data() + 4, &Glyph, sizeof(Glyph));
  return MakePackage(EFI_HII_PACKAGE_SIMPLE_FONTS, Body);
}

using HiiFontTest = HiiFixture;

// The same private-use character is asked for twice, before and after a replacement glyph is
// registered. The warning status is the same both times, so a caller has to look at the image
// pointer to learn whether there is something to draw or free.
TEST_F(HiiFontTest, UnknownGlyphWarnsAndGivesNoImageWithoutAReplacement) {
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  EXPECT_EQ(mFont->GetGlyph(mFont, 0xE000, nullptr, &Blt, nullptr), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Blt, nullptr);

  // Once a font has U+FFFD, an unknown character is drawn with it, still with the warning.
  Add(MakePackageList(kListA, {OneGlyphFont(0xFFFD, 0xFF)}));
  EXPECT_EQ(mFont->GetGlyph(mFont, 0xE000, nullptr, &Blt, nullptr), EFI_WARN_UNKNOWN_GLYPH);
  ASSERT_NE(Blt, nullptr);
  EXPECT_EQ(Blt->Width, 8);
  FreePool(Blt->Image.Bitmap);
  FreePool(Blt);

  // A non-null image is refused here, unlike in StringToImage, which draws into it. Existing lives
  // on the stack, so nothing needs freeing afterwards.
  EFI_IMAGE_OUTPUT Existing{};
  Blt = &Existing;
  EXPECT_EQ(mFont->GetGlyph(mFont, u'A', nullptr, &Blt, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mFont->GetGlyph(mFont, u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiFontTest, FailedAllocationsLeaveNothingBehind) {
  // A successful GetGlyph hands back two pool blocks, the image and its bitmap, so failing the
  // first and then the second request covers both. The failure is armed anew on each pass,
  // directly before the call it should hit.
  for (uint64_t Nth = 1; Nth <= 2; Nth++) {
    host::HostPool::Instance().FailAllocation(Nth);
    EFI_IMAGE_OUTPUT *Blt = nullptr;
    EXPECT_EQ(mFont->GetGlyph(mFont, u'A', nullptr, &Blt, nullptr), EFI_OUT_OF_RESOURCES) << Nth;
    EXPECT_EQ(Blt, nullptr);
  }
  // Asking for row data adds a third block to the image and bitmap, hence one more pass. The image
  // pointer must stay null even when the failure comes after earlier requests succeeded.
  for (uint64_t Nth = 1; Nth <= 3; Nth++) {
    host::HostPool::Instance().FailAllocation(Nth);
    EFI_IMAGE_OUTPUT *Blt = nullptr;
    EFI_HII_ROW_INFO *Rows = nullptr;
    UINTN Count = 0;
    EXPECT_EQ(mFont->StringToImage(mFont, 0, const_cast<CHAR16 *>(u"Ab"), nullptr, &Blt, 0, 0, &Rows, &Count, nullptr),
              EFI_OUT_OF_RESOURCES) << Nth;
    EXPECT_EQ(Blt, nullptr);
  }
  // The pool is a shared instance, so the setting is put back to zero before other tests use it.
  host::HostPool::Instance().FailAllocation(0);
}

TEST_F(HiiFontTest, GlyphBitsBecomeForegroundAndBackgroundPixels) {
  // 0x81 is 1000 0001 in binary: pixels 0 and 7 of the first row are foreground and pixels 1 to 6
  // are background.
  Add(MakePackageList(kListA, {OneGlyphFont(0xE000, 0x81)}));
  EFI_FONT_DISPLAY_INFO Info{};
  // Pixel members are ordered blue, green, red, reserved, so 0x10 is the blue value and 0x30 the
  // red one. Distinct values for each channel expose a swapped order.
  Info.ForegroundColor = {0x10, 0x20, 0x30, 0};
  Info.BackgroundColor = {0x01, 0x02, 0x03, 0};
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  ASSERT_EQ(mFont->GetGlyph(mFont, 0xE000, &Info, &Blt, nullptr), EFI_SUCCESS);
  ASSERT_NE(Blt, nullptr);
  EXPECT_EQ(Blt->Image.Bitmap[0].Blue, 0x10);  // Bit 7: the leftmost pixel.
  EXPECT_EQ(Blt->Image.Bitmap[7].Red, 0x30);   // Bit 0: the rightmost.
  EXPECT_EQ(Blt->Image.Bitmap[1].Blue, 0x01);
  // The cell is 8 pixels wide, so index 8 is the first pixel of the second row.
  EXPECT_EQ(Blt->Image.Bitmap[8].Green, 0x02);  // Second row: background.
  FreePool(Blt->Image.Bitmap);
  FreePool(Blt);
}

TEST_F(HiiFontTest, StringToImageSizesTheImageToTheText) {
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  // One entry for each character of the text, counting the line break but not the terminator.
  UINTN Columns[5] = {};
  ASSERT_EQ(mFont->StringToImage(mFont, 0, const_cast<CHAR16 *>(u"AB\u4E2D\nC"), nullptr, &Blt, 0, 0,
                                 &Rows, &RowCount, Columns),
            EFI_SUCCESS);
  ASSERT_NE(Blt, nullptr);
  // The widest row decides the width: 8 + 8 + 16 = 32 for the first, against 8 for the second.
  EXPECT_EQ(Blt->Width, 32);
  EXPECT_EQ(Blt->Height, 2 * EFI_GLYPH_HEIGHT);
  ASSERT_EQ(RowCount, 2u);
  EXPECT_EQ(Rows[0].StartIndex, 0u);
  // EndIndex is inclusive. Index 3 is the line break, which belongs to neither row, so the second
  // row starts at 4.
  EXPECT_EQ(Rows[0].EndIndex, 2u);
  EXPECT_EQ(Rows[0].LineWidth, 32u);
  EXPECT_EQ(Rows[0].LineHeight, static_cast<UINTN>(EFI_GLYPH_HEIGHT));
  EXPECT_EQ(Rows[1].StartIndex, 4u);
  EXPECT_EQ(Rows[1].LineWidth, 8u);
  EXPECT_EQ(Columns[0], 0u);
  EXPECT_EQ(Columns[1], 8u);
  EXPECT_EQ(Columns[2], 16u);
  EXPECT_EQ(Columns[3], static_cast<UINTN>(-1));  // The line break is not drawn.
  // Column offsets restart at 0 on each row.
  EXPECT_EQ(Columns[4], 0u);
  FreePool(Rows);
  FreePool(Blt->Image.Bitmap);
  FreePool(Blt);
}

TEST_F(HiiFontTest, StringToImageWrapsAndClipsInAGivenImage) {
  // The two blanks take 16 of the 20 pixels, and the 16-pixel ideograph would reach 32, so it
  // wraps to a second row. A height of 40 has room for both rows.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels(20 * 40, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{9, 9, 9, 0});
  EFI_IMAGE_OUTPUT Image{20, 40, {Pixels.data()}};
  EFI_IMAGE_OUTPUT *Blt = &Image;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  ASSERT_EQ(mFont->StringToImage(mFont, EFI_HII_OUT_FLAG_WRAP | EFI_HII_OUT_FLAG_TRANSPARENT,
                                 const_cast<CHAR16 *>(u"  \u4E2D"), nullptr, &Blt, 0, 0, &Rows, &RowCount,
                                 nullptr),
            EFI_SUCCESS);
  // A supplied image is drawn into and not replaced, so only the row array is freed below.
  EXPECT_EQ(Blt, &Image);
  ASSERT_EQ(RowCount, 2u);
  EXPECT_EQ(Rows[0].LineWidth, 16u);
  EXPECT_EQ(Rows[1].LineWidth, 16u);
  // Transparent: the blanks leave the picture as it was.
  EXPECT_EQ(Pixels[0].Blue, 9);
  FreePool(Rows);

  // A string drawn past the image's edge is cut at the edge, never written beyond it.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Small(10 * 10);
  // Drawing starts at (4, 5) in a 10 by 10 image. Four 8-pixel letters would reach column 36, and
  // one row is taller than the 5 lines left, so the text is cut on the right and at the bottom.
  EFI_IMAGE_OUTPUT Tiny{10, 10, {Small.data()}};
  Blt = &Tiny;
  EXPECT_EQ(mFont->StringToImage(mFont, 0, const_cast<CHAR16 *>(u"WWWW"), nullptr, &Blt, 4, 5, nullptr,
                                 nullptr, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(mFont->StringToImage(mFont, 0, nullptr, nullptr, &Blt, 0, 0, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiFontTest, StringIdToImageDrawsAStringOfAPackage) {
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {MakeStringPackage("en-US", {u"Hi!"})}));
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  ASSERT_EQ(mFont->StringIdToImage(mFont, 0, Handle, 1, "en-US", nullptr, &Blt, 0, 0, nullptr, nullptr,
                                   nullptr),
            EFI_SUCCESS);
  // Three narrow characters of 8 pixels each.
  EXPECT_EQ(Blt->Width, 24);
  FreePool(Blt->Image.Bitmap);
  FreePool(Blt);
  // Without this reset the pointer would still hold the freed address, and the next call would
  // take it for an image to draw into.
  Blt = nullptr;
  EXPECT_EQ(mFont->StringIdToImage(mFont, 0, Handle, 7, "en-US", nullptr, &Blt, 0, 0, nullptr, nullptr,
                                   nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(Blt, nullptr);
}

TEST_F(HiiFontTest, FontInfoDescribesTheSystemFont) {
  // The handle works as a cursor: null starts at the first font, and the value written back makes
  // the next call continue after it.
  EFI_FONT_HANDLE Font = nullptr;
  EFI_FONT_DISPLAY_INFO *Info = nullptr;
  ASSERT_EQ(mFont->GetFontInfo(mFont, &Font, nullptr, &Info, nullptr), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->FontInfo.FontSize, EFI_GLYPH_HEIGHT);
  EXPECT_EQ(std::u16string(Info->FontInfo.FontName), u"sysdefault");
  FreePoolAndClear(&Info);
  EXPECT_EQ(mFont->GetFontInfo(mFont, &Font, nullptr, nullptr, nullptr), EFI_NOT_FOUND);  // No second font.
  // Back to null, so that the search starts over instead of continuing past the only font.
  Font = nullptr;
  // With a string given, a font matches only if it has a glyph for every character. The built-in
  // font has both of these, but lacks U+E000 in the last call.
  EXPECT_EQ(mFont->GetFontInfo(mFont, &Font, nullptr, nullptr, const_cast<CHAR16 *>(u"A\u4E2D")), EFI_SUCCESS);
  Font = nullptr;
  EXPECT_EQ(mFont->GetFontInfo(mFont, &Font, nullptr, nullptr, const_cast<CHAR16 *>(u"A\uE000")), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace hiitest

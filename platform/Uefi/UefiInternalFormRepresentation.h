// The binary formats of the HII database: package lists and packages (strings, fonts, simple
// fonts, forms, images, device paths, keyboard layouts), the string and glyph block types, and the
// IFR opcodes with their records. Every record is packed little-endian, as it is stored in a
// package; its size is checked below.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

// An opaque pointer. Since it is a plain VOID pointer, the compiler accepts a pointer to any
// object here and does not catch a mixed-up handle.
typedef VOID *EFI_HII_HANDLE;
// A pointer to text, not to be confused with EFI_STRING_ID, which is a number. As the typedef
// hides the pointer, const EFI_STRING makes the pointer constant and leaves the characters
// writable.
typedef CHAR16 *EFI_STRING;
// The id types below are all the same 16-bit integer to the compiler, so passing a form id where a
// question id is expected compiles silently.
typedef UINT16 EFI_IMAGE_ID;
typedef UINT16 EFI_QUESTION_ID;
typedef UINT16 EFI_STRING_ID;
typedef UINT16 EFI_FORM_ID;
typedef UINT16 EFI_VARSTORE_ID;
typedef UINT16 EFI_ANIMATION_ID;
typedef UINT16 EFI_DEFAULT_ID;
typedef UINT32 EFI_HII_FONT_STYLE;

#pragma pack(push, 1)

//
// Package lists and packages.
//
struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // The smallest list is this header and an END package: 20 + 4 = 24 bytes.
  UINT32 PackageLength;  // Bytes of the whole list, this header and the END package included.
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);

// Length is the package's byte count, header included (24 bits); Type is one of the types below.
struct EFI_HII_PACKAGE_HEADER {
  // On x86-64 the first bit-field takes the low bits, so Type is the fourth byte. A string package
  // of 100 bytes starts 64 00 00 04, or 0x04000064 as one UINT32. The 24 bits limit a package to
  // 16,777,215 bytes.
  UINT32 Length : 24;
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

// A wildcard for selecting packages, not the type of a stored package.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
#define EFI_HII_PACKAGE_END 0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

struct EFI_HII_GUID_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Names the format of the data, which starts at byte 20 and is Header.Length - 20 bytes long.
  EFI_GUID Guid;
  // Guid-defined data follows.
};
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20);

struct EFI_HII_DEVICE_PATH_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // The device path follows, ending with an end node.
};
static_assert(sizeof(EFI_HII_DEVICE_PATH_PACKAGE_HDR) == 4);

struct EFI_HII_FORM_PACKAGE_HDR {
  // The opcodes run from byte 4 to Header.Length. A reader steps through them by the length in
  // each opcode's own header.
  EFI_HII_PACKAGE_HEADER Header;
  // IFR opcodes follow.
};
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4);

//
// Fonts.
//
#define EFI_HII_FONT_STYLE_NORMAL 0x00000000
// Styles are bits that combine: bold and underlined is 0x00000001 | 0x00080000 = 0x00080001. The
// normal style is 0, so it has to be tested by comparison, not with a mask.
#define EFI_HII_FONT_STYLE_BOLD 0x00000001
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000

// Width and Height give the size of the bitmap, the offsets place it relative to the drawing
// position, and AdvanceX moves that position on to the next character. The last three are signed
// because a glyph may reach left of or below its origin.
struct EFI_HII_GLYPH_INFO {
  UINT16 Width;
  UINT16 Height;
  INT16 OffsetX;
  INT16 OffsetY;
  INT16 AdvanceX;
};
static_assert(sizeof(EFI_HII_GLYPH_INFO) == 10);

struct EFI_HII_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // FontFamily starts at byte 26, so "Arial" with its terminator gives 26 + 6 x 2 = 38. sizeof is
  // 28 because it counts one character of the name.
  UINT32 HdrSize;           // Bytes of this header, the family name included.
  // The name before the glyph blocks varies in length, so the first block must be found through
  // this offset and not through sizeof.
  UINT32 GlyphBlockOffset;  // From the start of the package to the first glyph block.
  EFI_HII_GLYPH_INFO Cell;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontFamily[1];  // Zero-terminated.
};
static_assert(sizeof(EFI_HII_FONT_PACKAGE_HDR) == 28);
static_assert(offsetof(EFI_HII_FONT_PACKAGE_HDR, FontFamily) == 26);

// Glyph block types of a font package.
#define EFI_HII_GIBT_END 0x00
// Apart from DUPLICATE, which names another character to copy, the blocks carry no character code.
// A glyph's code follows from its position: the glyphs and skips before it have to be counted from
// the first block.
#define EFI_HII_GIBT_GLYPH 0x10
#define EFI_HII_GIBT_GLYPHS 0x11
#define EFI_HII_GIBT_GLYPH_DEFAULT 0x12
#define EFI_HII_GIBT_GLYPHS_DEFAULT 0x13
#define EFI_HII_GIBT_GLYPH_VARIABILITY 0x14
#define EFI_HII_GIBT_DUPLICATE 0x20
// SKIP2 has the lower number although its count is the wider one. The same order holds for the
// string and image blocks, so the count's width cannot be derived from the type value.
#define EFI_HII_GIBT_SKIP2 0x21
#define EFI_HII_GIBT_SKIP1 0x22
#define EFI_HII_GIBT_DEFAULTS 0x23
// The digit in EXT1, EXT2 and EXT4 is the width in bytes of the block's Length field.
#define EFI_HII_GIBT_EXT1 0x30
#define EFI_HII_GIBT_EXT2 0x31
#define EFI_HII_GIBT_EXT4 0x32

// The common first byte. A reader looks at it first and then views the same address as the record
// that belongs to the type.
struct EFI_HII_GLYPH_BLOCK {
  UINT8 BlockType;
};
static_assert(sizeof(EFI_HII_GLYPH_BLOCK) == 1);

struct EFI_HII_GIBT_DEFAULTS_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  // The cell for the later GLYPH_DEFAULT and GLYPHS_DEFAULT blocks, which store none themselves. A
  // reader has to remember it while walking.
  EFI_HII_GLYPH_INFO Cell;
};
static_assert(sizeof(EFI_HII_GIBT_DEFAULTS_BLOCK) == 11);

struct EFI_HII_GIBT_DUPLICATE_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  CHAR16 CharValue;
};
static_assert(sizeof(EFI_HII_GIBT_DUPLICATE_BLOCK) == 3);

struct EFI_HII_GIBT_GLYPH_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  EFI_HII_GLYPH_INFO Cell;
  // A 10 x 19 glyph needs (10 + 7) / 8 = 2 bytes a row, 38 in total, so the next block starts 11 +
  // 38 = 49 bytes after this one. The declared single byte is only a placeholder for the start of
  // the data.
  UINT8 BitmapData[1];  // Rows of ((Width + 7) / 8) bytes, Height rows.
};
static_assert(sizeof(EFI_HII_GIBT_GLYPH_BLOCK) == 12);

struct EFI_HII_GIBT_GLYPHS_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  EFI_HII_GLYPH_INFO Cell;
  // All glyphs of the block share Cell, and each bitmap starts on a whole byte. Three glyphs of 38
  // bytes make a block of 13 + 3 x 38 = 127 bytes.
  UINT16 Count;
  UINT8 BitmapData[1];
};
static_assert(sizeof(EFI_HII_GIBT_GLYPHS_BLOCK) == 14);

struct EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  // The size of this bitmap is not in the block: it comes from the default cell in force. Without
  // that cell a reader cannot find the next block.
  UINT8 BitmapData[1];
};
static_assert(sizeof(EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK) == 2);

struct EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  UINT16 Count;
  // Count bitmaps, each sized by the default cell, so the block is 3 + Count x bitmap size bytes
  // long.
  UINT8 BitmapData[1];
};
static_assert(sizeof(EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK) == 4);

struct EFI_HII_GIBT_SKIP1_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  // Moves the current character code on without defining glyphs. Gaps over 255 need SKIP2 or
  // several blocks.
  UINT8 SkipCount;
};
static_assert(sizeof(EFI_HII_GIBT_SKIP1_BLOCK) == 2);

struct EFI_HII_GIBT_SKIP2_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_GIBT_SKIP2_BLOCK) == 3);

struct EFI_HII_GIBT_EXT1_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  // The real kind of an extended block. Length lets a reader step over a kind it does not know.
  UINT8 BlockType2;
  UINT8 Length;
};
static_assert(sizeof(EFI_HII_GIBT_EXT1_BLOCK) == 3);

struct EFI_HII_GIBT_EXT2_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
static_assert(sizeof(EFI_HII_GIBT_EXT2_BLOCK) == 4);

struct EFI_HII_GIBT_EXT4_BLOCK {
  EFI_HII_GLYPH_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
static_assert(sizeof(EFI_HII_GIBT_EXT4_BLOCK) == 6);

//
// Simple fonts: fixed 8 x 19 (narrow) and 16 x 19 (wide) bitmaps, one bit per pixel, the top row
// first, bit 7 the leftmost pixel.
//
#define EFI_GLYPH_HEIGHT 19
// Eight pixels make one byte a row. That is why a narrow glyph is one column of 19 bytes and a
// wide glyph is two.
#define EFI_GLYPH_WIDTH 8

#define EFI_GLYPH_NON_SPACING 0x01
#define EFI_GLYPH_WIDE 0x02

struct EFI_NARROW_GLYPH {
  // The character code this glyph draws, despite the name. Simple fonts store it with each glyph,
  // so unlike in font packages no counting is needed.
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);

struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8 Attributes;
  // Row R of the glyph is GlyphCol1[R] for pixels 0-7 followed by GlyphCol2[R] for pixels 8-15.
  UINT8 GlyphCol1[EFI_GLYPH_HEIGHT];  // Left half.
  UINT8 GlyphCol2[EFI_GLYPH_HEIGHT];  // Right half.
  // Fills the record from 2 + 1 + 19 + 19 = 41 bytes up to 44. The array stride depends on it.
  UINT8 Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44);

struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Also locates the wide glyphs, which start at 8 + 22 x NumberOfNarrowGlyphs. With 95 narrow and
  // 2 wide glyphs they start at byte 2098 and the package is 2098 + 2 x 44 = 2186 bytes long.
  UINT16 NumberOfNarrowGlyphs;
  UINT16 NumberOfWideGlyphs;
  // EFI_NARROW_GLYPH NarrowGlyphs[NumberOfNarrowGlyphs], then
  // EFI_WIDE_GLYPH WideGlyphs[NumberOfWideGlyphs].
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);

//
// Strings.
//
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Language starts at byte 46, so "en-US" with its terminator gives 46 + 6 = 52.
  UINT32 HdrSize;           // Bytes of this header, the language text included.
  UINT32 StringInfoOffset;  // From the start of the package to the first string block.
  // The window positions an SCSU decoder starts from. They apply afresh to each string, so one
  // string's window changes must not carry over to the next.
  CHAR16 LanguageWindow[16];
  EFI_STRING_ID LanguageName;  // String id of the language's own name.
  CHAR8 Language[1];           // Zero-terminated ASCII RFC 4646 tags, ';'-separated.
};
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 47);
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44);
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46);

// String block types.
#define EFI_HII_SIBT_END 0x00
// The values 0x10-0x17 follow a pattern: bit 0 adds a font identifier, bit 1 means several strings
// with a count, and bit 2 means UCS-2 instead of SCSU. For example, 0x17 is several UCS-2 strings
// with a font.
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40  // BlockType2 of an extended block.

// String ids are not stored: they count up from 1 along the blocks. A single string takes one id,
// a STRINGS block takes StringCount ids, and a skip block passes over ids. Inserting a block
// therefore renumbers the strings after it.
struct EFI_HII_STRING_BLOCK {
  UINT8 BlockType;
};
static_assert(sizeof(EFI_HII_STRING_BLOCK) == 1);

struct EFI_HII_SIBT_STRING_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // No length is stored, so the terminator has to be found to reach the next block: "Yes" in plain
  // ASCII makes a block of 1 + 4 = 5 bytes.
  UINT8 StringText[1];  // Zero-terminated SCSU text.
};
static_assert(sizeof(EFI_HII_SIBT_STRING_SCSU_BLOCK) == 2);

struct EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // Refers to the FontId of a font block that comes earlier in the package.
  UINT8 FontIdentifier;
  UINT8 StringText[1];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK) == 3);

struct EFI_HII_SIBT_STRINGS_SCSU_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  // To reach the next block a reader must pass StringCount terminators. An empty string is a lone
  // terminator and still takes an id.
  UINT8 StringText[1];  // StringCount zero-terminated SCSU texts.
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_BLOCK) == 4);

struct EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  // The font identifier comes first, so the count is at byte 2 here, not at byte 1 as in the block
  // without a font.
  UINT16 StringCount;
  UINT8 StringText[1];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK) == 5);

struct EFI_HII_SIBT_STRING_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // "Yes" makes a block of 1 + 4 x 2 = 9 bytes. The text starts one byte into the block and blocks
  // follow each other without padding, so it may lie at an odd address. Copy it out before passing
  // it to code that expects aligned CHAR16.
  CHAR16 StringText[1];  // Zero-terminated UCS-2 text, not aligned.
};
static_assert(sizeof(EFI_HII_SIBT_STRING_UCS2_BLOCK) == 3);

struct EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  // The text is at byte 2, which still promises no alignment, because the block itself can start
  // at an odd address.
  CHAR16 StringText[1];
};
static_assert(sizeof(EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK) == 4);

struct EFI_HII_SIBT_STRINGS_UCS2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  // The first text starts at byte 3. The others follow it directly, each after the terminator of
  // the one before.
  CHAR16 StringText[1];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_BLOCK) == 5);

struct EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  CHAR16 StringText[1];
};
static_assert(sizeof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 6);

struct EFI_HII_SIBT_DUPLICATE_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // The block still uses up an id of its own. The target may be a duplicate too, so a lookup has
  // to go on until it reaches text.
  EFI_STRING_ID StringId;  // An earlier string whose text this one repeats.
};
static_assert(sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3);

struct EFI_HII_SIBT_SKIP1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // The number of ids left without a string. If the next id is 5 and SkipCount is 10, the string
  // after this block gets id 15.
  UINT8 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2);

struct EFI_HII_SIBT_SKIP2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  // The same for gaps of up to 65,535 ids. The count is at byte 1 and so may be unaligned.
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3);

// Extended blocks: Length counts the whole block, the header included.
struct EFI_HII_SIBT_EXT1_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  // One byte limits the whole block to 255 bytes. EXT2 reaches 65,535, and EXT4 has a 32-bit
  // length.
  UINT8 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3);

struct EFI_HII_SIBT_EXT2_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4);

struct EFI_HII_SIBT_EXT4_BLOCK {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6);

// Defines font FontId for the string blocks that follow it.
struct EFI_HII_SIBT_FONT_BLOCK {
  // The block is an EXT2 block: Header.Header.BlockType is EFI_HII_SIBT_EXT2 and Header.BlockType2
  // is EFI_HII_SIBT_FONT. The name starts at byte 11, so Length for "Arial" is 11 + 6 x 2 = 23.
  EFI_HII_SIBT_EXT2_BLOCK Header;
  // The number that FontIdentifier of the FONT string blocks refers to. It is local to the
  // package.
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
  CHAR16 FontName[1];  // Zero-terminated.
};
static_assert(sizeof(EFI_HII_SIBT_FONT_BLOCK) == 13);

struct EFI_HII_SIBT_END_BLOCK {
  EFI_HII_STRING_BLOCK Header;
};
static_assert(sizeof(EFI_HII_SIBT_END_BLOCK) == 1);

//
// Images.
//
struct EFI_HII_IMAGE_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT32 ImageInfoOffset;    // From the start of the package to the first image block; 0: none.
  UINT32 PaletteInfoOffset;  // From the start of the package to the palette info; 0: none.
};
static_assert(sizeof(EFI_HII_IMAGE_PACKAGE_HDR) == 12);

#define EFI_HII_IIBT_END 0x00
// From 0x10 to 0x17 the odd values are the variants with transparency of the even value before
// them, and both use the same record. The pattern ends there: 0x18 and 0x19 are the compressed
// formats.
#define EFI_HII_IIBT_IMAGE_1BIT 0x10
#define EFI_HII_IIBT_IMAGE_1BIT_TRANS 0x11
#define EFI_HII_IIBT_IMAGE_4BIT 0x12
#define EFI_HII_IIBT_IMAGE_4BIT_TRANS 0x13
#define EFI_HII_IIBT_IMAGE_8BIT 0x14
#define EFI_HII_IIBT_IMAGE_8BIT_TRANS 0x15
#define EFI_HII_IIBT_IMAGE_24BIT 0x16
#define EFI_HII_IIBT_IMAGE_24BIT_TRANS 0x17
#define EFI_HII_IIBT_IMAGE_JPEG 0x18
#define EFI_HII_IIBT_IMAGE_PNG 0x19
#define EFI_HII_IIBT_DUPLICATE 0x20
#define EFI_HII_IIBT_SKIP2 0x21
#define EFI_HII_IIBT_SKIP1 0x22
#define EFI_HII_IIBT_EXT1 0x30
#define EFI_HII_IIBT_EXT2 0x31
#define EFI_HII_IIBT_EXT4 0x32

// As with strings, an image's id is its position counted from 1, so duplicate and skip blocks take
// part in the count.
struct EFI_HII_IMAGE_BLOCK {
  UINT8 BlockType;
};
static_assert(sizeof(EFI_HII_IMAGE_BLOCK) == 1);

// Blue comes first, and there is no fourth byte. A graphics output pixel has a reserved byte after
// red, so rows cannot be copied to a blt buffer as they are.
struct EFI_HII_RGB_PIXEL {
  UINT8 b;
  UINT8 g;
  UINT8 r;
};
static_assert(sizeof(EFI_HII_RGB_PIXEL) == 3);

struct EFI_HII_IIBT_IMAGE_24BIT_BASE {
  UINT16 Width;
  UINT16 Height;
  // A 100 x 50 image has 100 x 50 x 3 = 15,000 bytes of pixels, so its block is 5 + 15,000 =
  // 15,005 bytes long. Width and Height promote to int, and large values overflow it, so widen
  // them before multiplying.
  EFI_HII_RGB_PIXEL Bitmap[1];  // Height rows of Width pixels, the top row first, no padding.
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_24BIT_BASE) == 7);

struct EFI_HII_IIBT_IMAGE_24BIT_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  EFI_HII_IIBT_IMAGE_24BIT_BASE Bitmap;
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_24BIT_BLOCK) == 8);

// Palette images: 1, 4 or 8 bits a pixel, each row padded to a whole byte.
struct EFI_HII_IIBT_IMAGE_1BIT_BASE {
  UINT16 Width;
  UINT16 Height;
  // Rows take (Width + 7) / 8 bytes. A 10 x 4 image has 2 x 4 = 8 data bytes, and its block is 6 +
  // 8 = 14 bytes long.
  UINT8 Data[1];
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_1BIT_BASE) == 5);

struct EFI_HII_IIBT_IMAGE_1BIT_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;  // 1-based index into the package's palettes.
  EFI_HII_IIBT_IMAGE_1BIT_BASE Bitmap;
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_1BIT_BLOCK) == 7);

struct EFI_HII_IIBT_IMAGE_4BIT_BASE {
  UINT16 Width;
  UINT16 Height;
  // Two pixels share a byte, so rows take (Width + 1) / 2 bytes: a width of 5 needs 3.
  UINT8 Data[1];
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_4BIT_BASE) == 5);

struct EFI_HII_IIBT_IMAGE_4BIT_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_4BIT_BASE Bitmap;
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_4BIT_BLOCK) == 7);

struct EFI_HII_IIBT_IMAGE_8BIT_BASE {
  UINT16 Width;
  UINT16 Height;
  // One byte a pixel, so rows need no padding and the data is Width x Height bytes long.
  UINT8 Data[1];
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_8BIT_BASE) == 5);

struct EFI_HII_IIBT_IMAGE_8BIT_PALETTE_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 PaletteIndex;
  EFI_HII_IIBT_IMAGE_8BIT_BASE Bitmap;
};
static_assert(sizeof(EFI_HII_IIBT_IMAGE_8BIT_PALETTE_BLOCK) == 7);

struct EFI_HII_IMAGE_PALETTE_INFO_HEADER {
  // The palettes differ in size, so palette N can only be reached by stepping over the N - 1
  // palettes before it.
  UINT16 PaletteCount;
  // EFI_HII_IMAGE_PALETTE_INFO entries follow.
};
static_assert(sizeof(EFI_HII_IMAGE_PALETTE_INFO_HEADER) == 2);

struct EFI_HII_IMAGE_PALETTE_INFO {
  // This counts bytes, not colours: 16 colours are 16 x 3 = 48, and the next palette starts 2 + 48
  // = 50 bytes after this one.
  UINT16 PaletteSize;  // Bytes of PaletteValue.
  EFI_HII_RGB_PIXEL PaletteValue[1];
};
static_assert(sizeof(EFI_HII_IMAGE_PALETTE_INFO) == 5);

struct EFI_HII_IIBT_EXT1_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT8 Length;
};
static_assert(sizeof(EFI_HII_IIBT_EXT1_BLOCK) == 3);

struct EFI_HII_IIBT_EXT2_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
};
static_assert(sizeof(EFI_HII_IIBT_EXT2_BLOCK) == 4);

struct EFI_HII_IIBT_EXT4_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
};
static_assert(sizeof(EFI_HII_IIBT_EXT4_BLOCK) == 6);

struct EFI_HII_IIBT_JPEG_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  // Bytes of Data alone, unlike Length of the extended blocks. The next block starts at 5 + Size.
  UINT32 Size;
  UINT8 Data[1];
};
static_assert(sizeof(EFI_HII_IIBT_JPEG_BLOCK) == 6);

struct EFI_HII_IIBT_PNG_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  // Counts the PNG data only, as in the JPEG block. The pixel dimensions are inside that data, not
  // in the block.
  UINT32 Size;
  UINT8 Data[1];
};
static_assert(sizeof(EFI_HII_IIBT_PNG_BLOCK) == 6);

struct EFI_HII_IIBT_DUPLICATE_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  // The image to repeat. The duplicate has its own id as well.
  EFI_IMAGE_ID ImageId;
};
static_assert(sizeof(EFI_HII_IIBT_DUPLICATE_BLOCK) == 3);

struct EFI_HII_IIBT_SKIP1_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT8 SkipCount;
};
static_assert(sizeof(EFI_HII_IIBT_SKIP1_BLOCK) == 2);

struct EFI_HII_IIBT_SKIP2_BLOCK {
  EFI_HII_IMAGE_BLOCK Header;
  UINT16 SkipCount;
};
static_assert(sizeof(EFI_HII_IIBT_SKIP2_BLOCK) == 3);

//
// Keyboard layouts.
//
typedef UINT32 EFI_KEY;  // Physical key position (EfiKeyLCtrl = 0, ...).

struct EFI_KEY_DESCRIPTOR {
  EFI_KEY Key;
  // The four characters cover the combinations of Shift and AltGr: neither, Shift, AltGr, and
  // both.
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  UINT16 Modifier;
  // Bits that tell which of Shift, Num Lock and Caps Lock change what the key produces.
  UINT16 AffectedAttribute;
};
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16);

struct EFI_HII_KEYBOARD_LAYOUT {
  // Also the step to the next layout, since descriptors and strings make each one a different
  // size. The first layout starts at byte 6 of the package.
  UINT16 LayoutLength;  // Bytes of this layout, descriptors and description strings included.
  EFI_GUID Guid;
  // The strings come after the descriptors, so with two descriptors the offset is at least 23 + 2
  // x 16 = 55.
  UINT32 LayoutDescriptorStringOffset;  // From the start of this layout.
  UINT8 DescriptorCount;
  // EFI_KEY_DESCRIPTOR Descriptors[DescriptorCount] follow, then the description strings.
};
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23);

struct EFI_HII_KEYBOARD_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  UINT16 LayoutCount;
  // EFI_HII_KEYBOARD_LAYOUT Layout[LayoutCount] follow.
};
static_assert(sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR) == 6);

//
// IFR: the opcodes of a FORMS package. Each opcode starts with a 2-byte header: the opcode, then
// the length (bits 0-6, header included) and the scope bit (bit 7, closed by END).
//
struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
static_assert(sizeof(EFI_HII_TIME) == 3);

struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
static_assert(sizeof(EFI_HII_DATE) == 4);

// The largest fixed member of the value union: 2 + 2 + 16 + 2 = 22 bytes. It sets the union's
// size.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22);

// The union does not know which member is valid: the Type byte stored before it in the opcode
// decides. Stored opcodes often hold fewer than 22 bytes here, so copying the whole union can read
// into the next opcode.
union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  UINT8 buffer[22];  // An EFI_IFR_TYPE_BUFFER value may be longer; the opcode length tells.
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

// Value types (ONE_OF_OPTION, DEFAULT, callbacks).
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// For the four numeric types the width is 1 << type bytes: type 0 is 1 byte, type 2 is 4 and type
// 3 is 8.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

// Opcodes.
#define EFI_IFR_FORM_OP 0x01
// An opcode alone does not always settle the record: REF, DEFAULT, ACTION and QUESTION_REF3 have
// several layouts that are told apart by the length in the header.
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
// Expressions are stored in postfix order, operands before their operator. "A equals 1 and B
// equals 2" is EQ_ID_VAL, EQ_ID_VAL, AND.
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Closes the innermost open scope, so each opcode with its scope bit set needs one. A missing or
// extra END shifts the nesting of what follows.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  // Seven bits limit an opcode to 127 bytes. With the scope bit above them, a form set of 39 bytes
  // has the second byte 0x27 | 0x80 = 0xA7. Use the bit-fields, since the raw byte is not the
  // length.
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);

struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4);

// Follows the 2-byte opcode header in the question opcodes, so their own fields start at byte 2 +
// 11 = 13. An odd offset leaves 16-bit fields there unaligned.
struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Names the store that holds the value, and its kind decides which member of VarStoreInfo
  // applies. Zero means that the question has no store.
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;  // Name/value stores: the string id of the value's name.
    UINT16 VarOffset;       // Buffer stores: the byte offset in the store.
  } VarStoreInfo;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11);

// Question flags (EFI_IFR_QUESTION_HEADER.Flags).
#define EFI_IFR_FLAG_READ_ONLY 0x01
// The flags are independent bits, and 0x02 and 0x08 have no name here.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// Default store ids.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002
// The three BEGIN values open ranges of ids, each running up to the next one, and are not single
// ids like the three above.
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000

struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  // Two bits allow 0 to 3 GUIDs, and the opcode is 23 + 16 x count bytes long: 23, 39, 55 or 71.
  // Without a class GUID the record is shorter than sizeof, and ClassGuid must not be read.
  UINT8 Flags;             // Bits 0-1: the number of class GUIDs that follow.
  EFI_GUID ClassGuid[1];
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 39);
static_assert(offsetof(EFI_IFR_FORM_SET, ClassGuid) == 23);

struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6);

struct EFI_IFR_FORM_MAP_METHOD {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
};
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18);

struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  // The number of methods follows from the length: (Header.Length - 4) / 18, so 40 bytes mean 2.
  // The 127-byte limit leaves room for 6.
  EFI_IFR_FORM_MAP_METHOD Methods[1];
};
static_assert(sizeof(EFI_IFR_FORM_MAP) == 22);

struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7);
#define EFI_IFR_FLAGS_HORIZONTAL 0x01

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8);

struct EFI_IFR_IMAGE {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID Id;
};
static_assert(sizeof(EFI_IFR_IMAGE) == 4);

struct EFI_IFR_ANIMATION {
  EFI_IFR_OP_HEADER Header;
  EFI_ANIMATION_ID Id;
};
static_assert(sizeof(EFI_IFR_ANIMATION) == 4);

// Range data of ONE_OF and NUMERIC: its width follows the size bits of the opcode's Flags.
union MINMAXSTEP_DATA {
  // The members have different strides, so MaxValue is at byte 1, 2, 4 or 8. Reading through the
  // wrong member gives mixed-up values and not just truncated ones.
  struct {
    UINT8 MinValue;
    UINT8 MaxValue;
    UINT8 Step;
  } u8;
  struct {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  struct {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
};
static_assert(sizeof(MINMAXSTEP_DATA) == 24);

// ONE_OF and NUMERIC: the opcode is 14 + 3 x (value width) bytes long.
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  // The stored opcode is 17, 20, 26 or 38 bytes long for widths of 1, 2, 4 and 8. sizeof matches
  // the widest form only, so the next opcode must be found through Header.Length.
  MINMAXSTEP_DATA data;
};
static_assert(sizeof(EFI_IFR_ONE_OF) == 38);
static_assert(offsetof(EFI_IFR_ONE_OF, Flags) == 13);

struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
};
static_assert(sizeof(EFI_IFR_NUMERIC) == 38);

// The mask for the width bits, where the width is 1 << (Flags & 0x03) bytes. Flags of 0x12 mean a
// 4-byte value shown as unsigned decimal: 0x12 & 0x03 = 2, and 0x12 & 0x30 = 0x10.
#define EFI_IFR_NUMERIC_SIZE 0x03
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14);
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The limits are counted in characters, not bytes.
  UINT16 MinSize;
  UINT16 MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17);

struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  // The opcode is 6 bytes plus the value: 7 for a boolean, 8 for a 16-bit number, 28 for a
  // reference.
  EFI_IFR_TYPE_VALUE Value;  // Only the bytes of Type are present; the opcode length tells.
};
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 28);
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6);
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// The record carries no condition. The expression follows as the first opcodes in its scope, then
// the statements it governs, up to the matching END. GRAY_OUT_IF and DISABLE_IF are built the same
// way.
struct EFI_IFR_SUPPRESS_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_SUPPRESS_IF) == 2);

struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_GRAY_OUT_IF) == 2);

struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_DISABLE_IF) == 2);

struct EFI_IFR_LOCKED {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_LOCKED) == 2);

struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15);
static_assert(offsetof(EFI_IFR_ACTION, QuestionConfig) == 13);

// An ACTION without the configuration string. Both forms use EFI_IFR_ACTION_OP: a length of 15 has
// QuestionConfig, and 13 ends before it.
struct EFI_IFR_ACTION_1 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_ACTION_1) == 13);

struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8);

// This record and the four after it share EFI_IFR_REF_OP. Only Header.Length tells them apart: 15,
// 17, 33, 35 and 13 bytes for REF to REF5. Check it before reading a field past byte 13.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
static_assert(sizeof(EFI_IFR_REF) == 15);
static_assert(offsetof(EFI_IFR_REF, FormId) == 13);

struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_REF2) == 17);

struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
static_assert(sizeof(EFI_IFR_REF3) == 33);

struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35);

// Names no target of its own: the target is the question's value, in the form of an EFI_HII_REF.
struct EFI_IFR_REF5 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_REF5) == 13);

struct EFI_IFR_NO_SUBMIT_IF {
  EFI_IFR_OP_HEADER Header;
  // The message shown when the expression in this opcode's scope is true.
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_NO_SUBMIT_IF) == 4);

struct EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4);

struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  UINT8 TimeOut;
};
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5);

struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Only 16 bits wide. A comparison with a larger number has to be written with QUESTION_REF1, a
  // UINT32 or UINT64 constant and EQUAL.
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6);

struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6);

struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // The number of values, not bytes. The opcode is 6 + 2 x ListLength bytes long: 12 for three
  // values, and at most 60 values fit in 127 bytes.
  UINT16 ListLength;
  UINT16 ValueList[1];
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 8);

struct EFI_IFR_RULE {
  EFI_IFR_OP_HEADER Header;
  // The key by which RULE_REF finds this rule. The rule's expression stands in its scope.
  UINT8 RuleId;
};
static_assert(sizeof(EFI_IFR_RULE) == 3);

struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14);
#define EFI_QF_DATE_YEAR_SUPPRESS 0x01
#define EFI_QF_DATE_MONTH_SUPPRESS 0x02
#define EFI_QF_DATE_DAY_SUPPRESS 0x04
// A two-bit field, not a flag: mask with 0x30 and compare with the storage values. They tell
// whether the date is kept in the question's own store or in the clock's time or wake-up time.
#define EFI_QF_DATE_STORAGE 0x30
#define QF_DATE_STORAGE_NORMAL 0x00
#define QF_DATE_STORAGE_TIME 0x10
#define QF_DATE_STORAGE_WAKEUP 0x20

struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_TIME) == 14);
#define QF_TIME_HOUR_SUPPRESS 0x01
#define QF_TIME_MINUTE_SUPPRESS 0x02
#define QF_TIME_SECOND_SUPPRESS 0x04
#define QF_TIME_STORAGE 0x30
#define QF_TIME_STORAGE_NORMAL 0x00
#define QF_TIME_STORAGE_TIME 0x10
#define QF_TIME_STORAGE_WAKEUP 0x20

struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Character counts of one byte, so a string question allows at most 255 characters, while the
  // limits of PASSWORD are 16 bits wide.
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16);
#define EFI_IFR_STRING_MULTI_LINE 0x01

struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  UINT8 RefreshInterval;  // Seconds.
};
static_assert(sizeof(EFI_IFR_REFRESH) == 3);

struct EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18);

struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The most entries the stored array can hold. The array takes this number times the width of one
  // option value in the question's store.
  UINT8 MaxContainers;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15);
static_assert(offsetof(EFI_IFR_ORDERED_LIST, MaxContainers) == 13);
#define EFI_IFR_UNIQUE_SET 0x01
#define EFI_IFR_NO_EMPTY_SET 0x02

struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  // Bytes of the buffer store. The VarOffset of a question plus the width of its value has to stay
  // within it.
  UINT16 Size;
  // The name takes the rest of the opcode: "Setup" gives a length of 22 + 6 = 28.
  UINT8 Name[1];  // Zero-terminated ASCII.
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 23);
static_assert(offsetof(EFI_IFR_VARSTORE, VarStoreId) == 18);
static_assert(offsetof(EFI_IFR_VARSTORE, Name) == 22);

struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  // Here the store id comes before the GUID, at byte 2, while in EFI_IFR_VARSTORE it comes after
  // it, at byte 18. The two records cannot be read through one another.
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  // The name is ASCII here, although UEFI variable names are CHAR16, so it has to be widened
  // before a variable call. "Setup" gives an opcode length of 26 + 6 = 32.
  UINT8 Name[1];  // Zero-terminated ASCII.
};
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 27);
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Attributes) == 20);
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Name) == 26);

struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20);

struct EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_VARSTORE_DEVICE) == 4);

struct EFI_IFR_VERSION {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_VERSION) == 2);

struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END) == 2);

struct EFI_IFR_MATCH {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_MATCH) == 2);

struct EFI_IFR_MATCH2 {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID SyntaxType;
};
static_assert(sizeof(EFI_IFR_MATCH2) == 18);

// GET and SET: VarStoreType is one of the EFI_VARSTORE_TYPE_* kinds below.
struct EFI_IFR_GET {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  // Works as in the question header: the kind of the store decides between the name's string id
  // and the byte offset.
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_GET) == 7);

struct EFI_IFR_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_SET) == 7);

struct EFI_IFR_READ {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_READ) == 2);

struct EFI_IFR_WRITE {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_WRITE) == 2);

struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  // The value starts at byte 5, so a 32-bit default makes an opcode of 5 + 4 = 9 bytes.
  EFI_IFR_TYPE_VALUE Value;  // Only the bytes of Type are present; the opcode length tells.
};
static_assert(sizeof(EFI_IFR_DEFAULT) == 27);
static_assert(offsetof(EFI_IFR_DEFAULT, Value) == 5);

// A DEFAULT whose value is given by an expression in its scope.
struct EFI_IFR_DEFAULT_2 {
  // Uses EFI_IFR_DEFAULT_OP like the record above. A length of 5 means that there is no Value
  // field to read, and the scope bit must be set for the expression to belong to it.
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
};
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5);

struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  // The id that the DefaultId of DEFAULT and RESET_BUTTON refers to.
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6);

struct EFI_IFR_VALUE {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_VALUE) == 2);

struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  // Decides what the remaining Header.Length - 18 bytes mean. A reader that does not know the GUID
  // can step over the opcode by its length.
  EFI_GUID Guid;
  // Guid-defined data follows.
};
static_assert(sizeof(EFI_IFR_GUID) == 18);

struct EFI_IFR_SECURITY {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Permissions;
};
static_assert(sizeof(EFI_IFR_SECURITY) == 18);

struct EFI_IFR_MODAL_TAG {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_MODAL_TAG) == 2);

//
// Expression opcodes.
//
struct EFI_IFR_RULE_REF {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
};
static_assert(sizeof(EFI_IFR_RULE_REF) == 3);

struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4);

// Has no id field: the question id is taken from the expression's stack, so an operand must come
// before it.
struct EFI_IFR_QUESTION_REF2 {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF2) == 2);

// The three QUESTION_REF3 records share one opcode. A length of 2 has no extra field, 4 adds the
// device path string, and 20 adds the form set GUID as well.
struct EFI_IFR_QUESTION_REF3 {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3) == 2);

struct EFI_IFR_QUESTION_REF3_2 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_2) == 4);

struct EFI_IFR_QUESTION_REF3_3 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20);

struct EFI_IFR_UINT8 {
  EFI_IFR_OP_HEADER Header;
  UINT8 Value;
};
static_assert(sizeof(EFI_IFR_UINT8) == 3);

struct EFI_IFR_UINT16 {
  EFI_IFR_OP_HEADER Header;
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_UINT16) == 4);

struct EFI_IFR_UINT32 {
  EFI_IFR_OP_HEADER Header;
  UINT32 Value;
};
static_assert(sizeof(EFI_IFR_UINT32) == 6);

struct EFI_IFR_UINT64 {
  EFI_IFR_OP_HEADER Header;
  // At byte 2 of an opcode that can start at any address, so the eight bytes are seldom aligned.
  // Access them through the packed record and not through a UINT64 pointer.
  UINT64 Value;
};
static_assert(sizeof(EFI_IFR_UINT64) == 10);

struct EFI_IFR_STRING_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID StringId;
};
static_assert(sizeof(EFI_IFR_STRING_REF1) == 4);

struct EFI_IFR_TO_STRING {
  EFI_IFR_OP_HEADER Header;
  UINT8 Format;
};
static_assert(sizeof(EFI_IFR_TO_STRING) == 3);
#define EFI_IFR_STRING_UNSIGNED_DEC 0
#define EFI_IFR_STRING_SIGNED_DEC 1
#define EFI_IFR_STRING_LOWERCASE_HEX 2
#define EFI_IFR_STRING_UPPERCASE_HEX 3
// The values overlap with the number formats above: 0 is both unsigned decimal and ASCII. The type
// of the value being converted decides which set applies.
#define EFI_IFR_STRING_ASCII 0
#define EFI_IFR_STRING_UNICODE 8

struct EFI_IFR_FIND {
  EFI_IFR_OP_HEADER Header;
  UINT8 Format;
};
static_assert(sizeof(EFI_IFR_FIND) == 3);
#define EFI_IFR_FF_CASE_SENSITIVE 0x00
#define EFI_IFR_FF_CASE_INSENSITIVE 0x01

struct EFI_IFR_SPAN {
  EFI_IFR_OP_HEADER Header;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SPAN) == 3);
// Tells whether the search stops at the first character inside the given character ranges or at
// the first one outside them.
#define EFI_IFR_FLAGS_FIRST_MATCHING 0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

// The expression opcodes that are a bare header: AND, OR, NOT, TRUE, FALSE, ZERO, ONE, ONES,
// UNDEFINED, LENGTH, DUP, THIS, TO_UINT, TO_BOOLEAN, TO_LOWER, TO_UPPER, MID, TOKEN, STRING_REF2,
// CONDITIONAL, CATENATE, MAP, the comparisons and the arithmetic and bitwise operators.
struct EFI_IFR_BARE_EXPRESSION {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_BARE_EXPRESSION) == 2);

//
// The GUID-extension opcodes of the EDK II form tools (label, banner, timeout, class, subclass).
//
#define EFI_IFR_TIANO_GUID \
  {0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}}

// These values are stored at byte 18 of a GUID opcode and have a meaning only if its GUID is
// EFI_IFR_TIANO_GUID. Compare the GUID before reading ExtendOpCode.
#define EFI_IFR_EXTEND_OP_LABEL 0x00
#define EFI_IFR_EXTEND_OP_BANNER 0x01
#define EFI_IFR_EXTEND_OP_TIMEOUT 0x02
#define EFI_IFR_EXTEND_OP_CLASS 0x03
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x04

struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  // Lies at byte 19, after the one-byte ExtendOpCode. The class and subclass records put their
  // 16-bit value at the same offset.
  UINT16 Number;
};
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21);

struct EFI_IFR_GUID_CLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Class;
};
static_assert(sizeof(EFI_IFR_GUID_CLASS) == 21);
static_assert(offsetof(EFI_IFR_GUID_CLASS, Class) == 19);

struct EFI_IFR_GUID_SUBCLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 SubClass;
};
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21);

#pragma pack(pop)

// Formset class GUIDs and the standard form method.
#define EFI_HII_PLATFORM_SETUP_FORMSET_GUID \
  {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}}
#define EFI_HII_STANDARD_FORM_GUID \
  {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}}

// As inline variables these have one definition and one address in the whole program, although
// many sources may include the header. They are not const, so a write through a pointer to one
// changes it for every user.
inline EFI_GUID gEfiHiiPlatformSetupFormsetGuid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
inline EFI_GUID gEfiHiiStandardFormGuid = EFI_HII_STANDARD_FORM_GUID;
inline EFI_GUID gEfiIfrTianoGuid = EFI_IFR_TIANO_GUID;

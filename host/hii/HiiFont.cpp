// Fonts of the emulated HII database: the built-in simple font package list, glyph look-up over
// every simple-font package, and the HII font protocol (glyphs, strings drawn into images, font
// info). Only the fixed 8 x 19 and 16 x 19 simple fonts are drawn.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host/hii/HiiInternal.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"

namespace host::hii {

namespace {

// Builds one font package list in memory and renders text by looking characters up in the
// simple-font packages of the database. FindGlyph walks the lists of State() and asks IndexOf for
// a table per package, whose glyphs point straight into the package bytes. GetGlyph and
// StringToImage turn those glyphs into pixels through DrawGlyph; StringIdToImage fetches a string
// and hands it to StringToImage. Text is laid out and memory obtained before pixels are touched,
// so a failed allocation leaves a caller's image as it was. The index cache outlives a call, until
// ResetGlyphIndexes empties it.
constexpr UINTN kGlyphHeight = EFI_GLYPH_HEIGHT;
constexpr UINTN kBaseline = 15;  // Rows above the base line of the 19-row cell.
// Tried when a character has no glyph. It lies outside the built-in ranges, the last of which ends
// at 0xFF60, so it is found just when another package supplies it.
constexpr CHAR16 kReplacement = 0xFFFD;
const char16_t kSystemFontName[] = u"sysdefault";

// A glyph found in a simple-font package: its bitmap columns and its width.
struct Glyph {
  // Both pointers lead into the bytes of the package the glyph came from, so a Glyph must not be
  // used after that package is gone.
  const UINT8 *left = nullptr;   // 19 rows, bit 7 leftmost.
  const UINT8 *right = nullptr;  // Wide glyphs only.
  UINTN width = 0;
};

//
// The built-in font. Narrow: ASCII, Latin, Greek, Cyrillic, punctuation, arrows, box drawing,
// blocks and shapes; wide: CJK, kana and Hangul.
// The shapes come from Unifont where the package is installed, else from simple deterministic
// patterns; the widths, which text layout depends on, are fixed by the ranges alone.
//
enum Arm : UINT8 { kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kDouble = 16 };

// A result of 0 means that C is not a listed line character, and NarrowBitmap then goes on to its
// framed pattern. kDouble is no arm: it is combined with arms to pick the line style.
UINT8 BoxArms(CHAR16 C) {
  switch (C) {
    case 0x2500: return kLeft | kRight;
    case 0x2502: return kUp | kDown;
    case 0x250C: return kRight | kDown;
    case 0x2510: return kLeft | kDown;
    case 0x2514: return kUp | kRight;
    case 0x2518: return kUp | kLeft;
    case 0x251C: return kUp | kDown | kRight;
    case 0x2524: return kUp | kDown | kLeft;
    case 0x252C: return kLeft | kRight | kDown;
    case 0x2534: return kLeft | kRight | kUp;
    case 0x253C: return kUp | kDown | kLeft | kRight;
    case 0x2550: return kDouble | kLeft | kRight;
    case 0x2551: return kDouble | kUp | kDown;
    case 0x2554: return kDouble | kRight | kDown;
    case 0x2557: return kDouble | kLeft | kDown;
    case 0x255A: return kDouble | kUp | kRight;
    case 0x255D: return kDouble | kUp | kLeft;
    case 0x2560: return kDouble | kUp | kDown | kRight;
    case 0x2563: return kDouble | kUp | kDown | kLeft;
    case 0x2566: return kDouble | kLeft | kRight | kDown;
    case 0x2569: return kDouble | kLeft | kRight | kUp;
    case 0x256C: return kDouble | kUp | kDown | kLeft | kRight;
    default: return 0;
  }
}

// Rows must have room for 19 bytes. The cases are tried in the order blank, block, line, frame.
void NarrowBitmap(CHAR16 C, UINT8 *Rows) {
  std::memset(Rows, 0, kGlyphHeight);
  if (C == 0x20 || C == 0xA0) {
    return;
  }
  if (C >= 0x2580 && C <= 0x259F) {
    for (UINTN Row = 0; Row < kGlyphHeight; Row++) {
      // Codes without a case below, such as the full block 0x2588, keep 0xFF and fill the cell.
      UINT8 Bits = 0xFF;
      // Nineteen rows do not halve evenly: the upper half takes rows 0 to 9 and the lower half
      // rows 10 to 18, so the two tile without gap or overlap.
      if (C == 0x2580) Bits = Row < 10 ? 0xFF : 0x00;
      else if (C == 0x2584) Bits = Row >= 10 ? 0xFF : 0x00;
      else if (C == 0x258C) Bits = 0xF0;
      else if (C == 0x2590) Bits = 0x0F;
      else if (C == 0x2591) Bits = (Row % 2) ? 0x88 : 0x22;
      else if (C == 0x2592) Bits = (Row % 2) ? 0xAA : 0x55;
      else if (C == 0x2593) Bits = (Row % 2) ? 0x77 : 0xDD;
      Rows[Row] = Bits;
    }
    return;
  }
  UINT8 Arms = BoxArms(C);
  if (Arms != 0) {
    bool Double = (Arms & kDouble) != 0;
    UINT8 Vertical = Double ? 0x28 : 0x10;   // Columns 2 and 4, or column 3.
    UINT8 LeftHalf = 0xF0, RightHalf = 0x0F;
    for (UINTN Row = 0; Row < kGlyphHeight; Row++) {
      // Row 9 belongs to both vertical arms, so a vertical line has no gap at the centre. For
      // 0x250C (right and down) rows 9 to 18 get 0x10, and the right arm makes row 9 0x1F.
      if ((Row <= 9 && (Arms & kUp)) || (Row >= 9 && (Arms & kDown))) {
        Rows[Row] |= Vertical;
      }
      bool Line = Double ? (Row == 8 || Row == 10) : Row == 9;
      if (Line) {
        if (Arms & kLeft) Rows[Row] |= LeftHalf;
        if (Arms & kRight) Rows[Row] |= RightHalf;
      }
    }
    return;
  }
  // Any other character: a frame with the code's low byte inside, so that glyphs differ.
  for (UINTN Row = 3; Row <= 15; Row++) {
    Rows[Row] = (Row == 3 || Row == 15) ? 0x7E : 0x42;
  }
  // For 0x41, bits 0 and 6 are set, both even, so rows 5 and 11 change from 0x42 to 0x4A.
  for (UINTN Bit = 0; Bit < 8; Bit++) {
    if (C & (1U << Bit)) {
      Rows[5 + Bit] |= (Bit % 2) ? 0x10 : 0x08;
    }
  }
}

// These ranges share no code with IsBuiltInWide. On an overlap MakeBuiltInFont would take the
// narrow form, because it asks here first.
bool IsBuiltInNarrow(UINT32 C) {
  return (C >= 0x20 && C <= 0x7E) ||      // ASCII.
         (C >= 0xA0 && C <= 0x24F) ||     // Latin-1 and Latin Extended-A and -B.
         (C >= 0x370 && C <= 0x4FF) ||    // Greek and Cyrillic.
         (C >= 0x2000 && C <= 0x206F) ||  // General punctuation.
         (C >= 0x20A0 && C <= 0x20CF) ||  // Currency signs.
         (C >= 0x2100 && C <= 0x22FF) ||  // Letter-like symbols, arrows, mathematical operators.
         (C >= 0x2500 && C <= 0x25FF);    // Box drawing, blocks and geometric shapes.
}

// The ranges hold 40004 codes. Ranges added later must keep the total below 65536, since the
// package stores its wide glyph count in 16 bits.
bool IsBuiltInWide(UINT32 C) {
  return (C >= 0x2E80 && C <= 0x303F) ||  // CJK radicals, symbols and punctuation.
         (C >= 0x3040 && C <= 0x30FF) ||  // Hiragana and katakana.
         (C >= 0x3400 && C <= 0x4DBF) ||  // CJK extension A.
         (C >= 0x4E00 && C <= 0x9FFF) ||  // CJK unified ideographs.
         (C >= 0xAC00 && C <= 0xD7A3) ||  // Hangul syllables.
         (C >= 0xF900 && C <= 0xFAFF) ||  // CJK compatibility ideographs.
         (C >= 0xFF01 && C <= 0xFF60);    // Full-width forms.
}

// Bitmaps of the Unifont package (16 rows, 8 or 16 pixels wide), by code point, when the file is
// there. They give the built-in glyphs their shapes; the widths stay those of the ranges above.
constexpr const char *kUnifontPath = "/usr/share/unifont/unifont.hex";
constexpr UINTN kUnifontTopRow = 2;  // The 16 rows sit in rows 2 to 17 of the 19-row cell.

// A missing file gives an empty map, not an error; the caller then finds no shapes and draws the
// patterns.
std::unordered_map<UINT32, std::vector<UINT8>> LoadUnifont() {
  std::unordered_map<UINT32, std::vector<UINT8>> Glyphs;
  std::FILE *File = std::fopen(kUnifontPath, "r");
  if (File == nullptr) {
    return Glyphs;
  }
  char Line[256];
  while (std::fgets(Line, sizeof(Line), File) != nullptr) {
    char *Colon = std::strchr(Line, ':');
    if (Colon == nullptr) {
      continue;
    }
    UINT32 Code = static_cast<UINT32>(std::strtoul(Line, nullptr, 16));
    std::vector<UINT8> Bytes;
    // Digits are taken in pairs, and the line break or terminator ends the loop. If At[0] is the
    // terminator, the && keeps At[1] from being read.
    for (const char *At = Colon + 1; std::isxdigit(static_cast<unsigned char>(At[0])) &&
                                     std::isxdigit(static_cast<unsigned char>(At[1]));
         At += 2) {
      char Pair[3] = {At[0], At[1], 0};
      Bytes.push_back(static_cast<UINT8>(std::strtoul(Pair, nullptr, 16)));
    }
    // 16 bytes are 16 rows of 8 pixels, 32 bytes 16 rows of 16. emplace keeps the first entry of a
    // repeated code.
    if (Code <= 0xFFFF && (Bytes.size() == 16 || Bytes.size() == 32)) {
      Glyphs.emplace(Code, std::move(Bytes));
    }
  }
  std::fclose(File);
  return Glyphs;
}

// Lays out a complete package list: list header, one simple-font package with narrow glyphs before
// wide ones, and an end package. Glyph structures are copied as raw bytes, in the order in which
// IndexOf walks them.
std::vector<UINT8> MakeBuiltInFont() {
  std::vector<EFI_NARROW_GLYPH> Narrow;
  std::vector<EFI_WIDE_GLYPH> Wide;
  std::unordered_map<UINT32, std::vector<UINT8>> Unifont = LoadUnifont();
  // C is 32 bits wide because a CHAR16 would wrap from 0xFFFF to 0 and the loop would not end.
  for (UINT32 C = 0; C <= 0xFFFF; C++) {
    auto Shape = Unifont.find(C);
    // Box drawing and blocks keep their own shapes: theirs fill the whole cell so frames join.
    bool Drawn = Shape != Unifont.end() && !(C >= 0x2500 && C <= 0x259F);
    if (IsBuiltInNarrow(C)) {
      EFI_NARROW_GLYPH G{};
      G.UnicodeWeight = static_cast<CHAR16>(C);
      // The bitmap is used if its width agrees with the range. A 32-byte shape for a narrow code
      // is passed over and NarrowBitmap draws instead.
      if (Drawn && Shape->second.size() == 16) {
        std::memcpy(G.GlyphCol1 + kUnifontTopRow, Shape->second.data(), 16);
      } else {
        NarrowBitmap(static_cast<CHAR16>(C), G.GlyphCol1);
      }
      Narrow.push_back(G);
    } else if (IsBuiltInWide(C)) {
      EFI_WIDE_GLYPH G{};
      G.UnicodeWeight = static_cast<CHAR16>(C);
      G.Attributes = EFI_GLYPH_WIDE;
      if (Drawn && Shape->second.size() == 32) {
        for (UINTN Row = 0; Row < 16; Row++) {
          G.GlyphCol1[kUnifontTopRow + Row] = Shape->second[2 * Row];
          G.GlyphCol2[kUnifontTopRow + Row] = Shape->second[2 * Row + 1];
        }
      } else if (C != 0x3000) {  // The ideographic space stays blank.
        // The frame spans columns 1 to 14, with dots taken from the low bits of the code. For
        // 0x4E01, row 8 tests bit 0 on the left and gives 0x48; row 10 tests bit 0 on the right
        // and gives 0x12.
        for (UINTN Row = 2; Row <= 16; Row++) {
          bool Edge = Row == 2 || Row == 16;
          G.GlyphCol1[Row] = Edge ? 0x7F : static_cast<UINT8>(0x40 | ((C >> (Row % 8)) & 1 ? 0x08 : 0));
          G.GlyphCol2[Row] = Edge ? 0xFE : static_cast<UINT8>(0x02 | ((C >> (Row % 5)) & 1 ? 0x10 : 0));
        }
      }
      Wide.push_back(G);
    }
  }
  UINTN PackageSize = sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + Narrow.size() * sizeof(EFI_NARROW_GLYPH) +
                      Wide.size() * sizeof(EFI_WIDE_GLYPH);
  std::vector<UINT8> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + PackageSize + sizeof(EFI_HII_PACKAGE_HEADER));
  EFI_HII_PACKAGE_LIST_HEADER ListHeader{host::kHiiBuiltInFontListGuid, static_cast<UINT32>(Out.size())};
  std::memcpy(Out.data(), &ListHeader, sizeof(ListHeader));
  UINT8 *Pkg = Out.data() + sizeof(ListHeader);
  // The length fills the low 24 bits and the type the top 8. The glyphs come to under 2 MB, so the
  // length does not run into the type.
  UINT32 Header = static_cast<UINT32>(PackageSize) | (static_cast<UINT32>(EFI_HII_PACKAGE_SIMPLE_FONTS) << 24);
  UINT16 Counts[2] = {static_cast<UINT16>(Narrow.size()), static_cast<UINT16>(Wide.size())};
  std::memcpy(Pkg, &Header, 4);
  std::memcpy(Pkg + 4, Counts, 4);
  std::memcpy(Pkg + 8, Narrow.data(), Narrow.size() * sizeof(EFI_NARROW_GLYPH));
  std::memcpy(Pkg + 8 + Narrow.size() * sizeof(EFI_NARROW_GLYPH), Wide.data(),
              Wide.size() * sizeof(EFI_WIDE_GLYPH));
  // The end package is a bare header, so its length is the header size.
  UINT32 End = sizeof(EFI_HII_PACKAGE_HEADER) | (static_cast<UINT32>(EFI_HII_PACKAGE_END) << 24);
  std::memcpy(Pkg + PackageSize, &End, 4);
  return Out;
}

// Glyph index of one simple-font package, made on first use (packages never change).
struct GlyphIndex {
  // Held weakly so that the cache does not keep a removed package alive, and so that IndexOf
  // notices when a new package has taken the address used as key.
  std::weak_ptr<Package> package;
  std::unordered_map<CHAR16, Glyph> glyphs;
};

std::unordered_map<const Package *, GlyphIndex> &Indexes() {
  static std::unordered_map<const Package *, GlyphIndex> sIndexes;
  return sIndexes;
}

const std::unordered_map<CHAR16, Glyph> &IndexOf(const std::shared_ptr<Package> &Pkg) {
  GlyphIndex &Index = Indexes()[Pkg.get()];
  // A fresh entry holds an empty weak pointer and an expired one locks to null; both differ from
  // Pkg and lead to a rebuild.
  if (Index.package.lock() != Pkg) {
    Index.package = Pkg;
    Index.glyphs.clear();
    const UINT8 *Data = Pkg->bytes.data();
    UINT16 Counts[2];
    std::memcpy(Counts, Data + 4, 4);
    const UINT8 *At = Data + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
    for (UINTN I = 0; I < Counts[0]; I++, At += sizeof(EFI_NARROW_GLYPH)) {
      CHAR16 C;
      std::memcpy(&C, At, 2);
      // emplace ignores a code already present, so within a package the first duplicate wins, and
      // a narrow glyph wins over a wide one.
      Index.glyphs.emplace(C, Glyph{At + offsetof(EFI_NARROW_GLYPH, GlyphCol1), nullptr, 8});
    }
    // At now stands behind the last narrow glyph, where the wide ones begin, so this loop has to
    // come second.
    for (UINTN I = 0; I < Counts[1]; I++, At += sizeof(EFI_WIDE_GLYPH)) {
      CHAR16 C;
      std::memcpy(&C, At, 2);
      Index.glyphs.emplace(C, Glyph{At + offsetof(EFI_WIDE_GLYPH, GlyphCol1),
                                    At + offsetof(EFI_WIDE_GLYPH, GlyphCol2), 16});
    }
  }
  return Index.glyphs;
}

// The first glyph for C in the simple-font packages, in database order.
bool FindGlyph(CHAR16 C, Glyph &Out) {
  // An earlier list hides the same character in later ones. Out is written on success alone.
  for (const auto &List : State().lists) {
    for (const auto &Pkg : List->packages) {
      if (Pkg->type != EFI_HII_PACKAGE_SIMPLE_FONTS) {
        continue;
      }
      const auto &Glyphs = IndexOf(Pkg);
      auto It = Glyphs.find(C);
      if (It != Glyphs.end()) {
        Out = It->second;
        return true;
      }
    }
  }
  return false;
}

// Without display info, text is white on black.
void Colours(const EFI_FONT_DISPLAY_INFO *Info, EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Fore,
             EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Back) {
  if (Info != nullptr) {
    Fore = Info->ForegroundColor;
    Back = Info->BackgroundColor;
  } else {
    Fore = {0xFF, 0xFF, 0xFF, 0};
    Back = {0, 0, 0, 0};
  }
}

// X must be below the glyph's width: from 8 on the right column is read, which narrow glyphs leave
// null. X = 10 tests bit 0x20 of the right byte.
bool GlyphBit(const Glyph &G, UINTN X, UINTN Y) {
  const UINT8 *Column = X < 8 ? G.left : G.right;
  return (Column[Y] & (0x80 >> (X % 8))) != 0;
}

// Draws a glyph at (X, Y) of a bitmap, clipped to it.
void DrawGlyph(const Glyph &G, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap, UINTN Width, UINTN Height,
               UINTN X, UINTN Y, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Fore,
               const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Back, bool Transparent) {
  for (UINTN Row = 0; Row < kGlyphHeight && Y + Row < Height; Row++) {
    for (UINTN Column = 0; Column < G.width && X + Column < Width; Column++) {
      // A glyph without a bitmap counts as all background: it paints Back, or nothing when
      // transparent.
      bool On = G.left != nullptr && GlyphBit(G, Column, Row);
      if (On || !Transparent) {
        Bitmap[(Y + Row) * Width + X + Column] = On ? Fore : Back;
      }
    }
  }
}

// Compares addresses, so a call through a copy of the protocol structure is refused.
bool IsOurs(const EFI_HII_FONT_PROTOCOL *This) { return This == &gHostHiiFont; }

EFI_STATUS EFIAPI GetGlyph(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                           const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt,
                           UINTN *Baseline) {
  // *Blt must be null on entry because the image is allocated here and its pointer stored there.
  if (!IsOurs(This) || Blt == nullptr || *Blt != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Glyph G;
  EFI_STATUS Status = EFI_SUCCESS;
  if (!FindGlyph(Char, G)) {
    // The warning is kept when the replacement is drawn, so the caller gets an image together with
    // EFI_WARN_UNKNOWN_GLYPH. Without a replacement *Blt stays null.
    Status = EFI_WARN_UNKNOWN_GLYPH;
    if (!FindGlyph(kReplacement, G)) {
      return Status;
    }
  }
  auto *Image = static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
  auto *Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocateZeroPool(G.width * kGlyphHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Image == nullptr || Bitmap == nullptr) {
    FreePoolAndClear(&Image);
    FreePoolAndClear(&Bitmap);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore, Back;
  Colours(StringInfo, Fore, Back);
  DrawGlyph(G, Bitmap, G.width, kGlyphHeight, 0, 0, Fore, Back, false);
  Image->Width = static_cast<UINT16>(G.width);
  Image->Height = kGlyphHeight;
  Image->Image.Bitmap = Bitmap;
  *Blt = Image;
  if (Baseline != nullptr) {
    *Baseline = kBaseline;
  }
  return Status;
}

// A glyph with the index of its character in the string, which is needed because skipped
// characters leave gaps.
struct Placed {
  UINTN index;
  Glyph glyph;
};

// One row of text. start and end are string indexes, end being that of the last placed character;
// width is the sum of the glyph widths before clipping.
struct Line {
  UINTN start = 0;
  UINTN end = 0;
  UINTN width = 0;
  std::vector<Placed> glyphs;
};

// Lays out the text, obtains memory, then draws. With *Blt null it allocates an image of the
// text's size, which passes to the caller; otherwise it draws into the caller's bitmap at (BltX,
// BltY).
EFI_STATUS EFIAPI StringToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                const CHAR16 *String, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                UINTN *ColumnInfoArray) {
  if (!IsOurs(This) || String == nullptr || Blt == nullptr ||
      (RowInfoArray != nullptr && RowInfoArraySize == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Flags & EFI_HII_DIRECT_TO_SCREEN) != 0) {
    return *Blt == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
  }
  if (*Blt != nullptr && (*Blt)->Image.Bitmap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Text = ToU16(String);
  // Wrapping needs a given image, whose width sets the limit; a new image grows to its longest
  // line instead. The comparison with BltX also keeps the unsigned subtraction from wrapping
  // around.
  UINTN Limit = (*Blt != nullptr && (Flags & EFI_HII_OUT_FLAG_WRAP) != 0 && (*Blt)->Width > BltX)
                    ? (*Blt)->Width - BltX
                    : SIZE_MAX;
  // Line breaks and characters skipped for want of a glyph keep this value. The array must hold an
  // entry for each character.
  if (ColumnInfoArray != nullptr) {
    std::fill(ColumnInfoArray, ColumnInfoArray + Text.size(), static_cast<UINTN>(-1));
  }
  // Lay the text out in lines.
  std::vector<Line> Lines(1);
  Glyph Blank;
  bool HaveBlank = FindGlyph(u' ', Blank);
  for (UINTN Index = 0; Index < Text.size(); Index++) {
    CHAR16 C = Text[Index];
    if ((Flags & EFI_HII_IGNORE_LINE_BREAK) == 0 && (C == u'\n' || C == u'\r')) {
      // A carriage return is dropped without starting a line, so a CR LF pair gives one break.
      if (C == u'\n') {
        Lines.emplace_back();
        Lines.back().start = Index + 1;
        Lines.back().end = Index + 1;
      }
      continue;
    }
    Glyph G;
    if (!FindGlyph(C, G) && !FindGlyph(kReplacement, G)) {
      if ((Flags & EFI_HII_IGNORE_IF_NO_GLYPH) != 0) {
        continue;
      }
      // The character still takes up room: that of a space, or EFI_GLYPH_WIDTH when there is no
      // space glyph either.
      G = HaveBlank ? Blank : Glyph{nullptr, nullptr, EFI_GLYPH_WIDTH};
    }
    // Lines break between characters, not words. With a limit of 20, two narrow glyphs make 16 and
    // a third would make 24, so it opens a new line. A glyph wider than the limit is still placed
    // on an empty line, which avoids a blank row before it.
    if (Lines.back().width + G.width > Limit && !Lines.back().glyphs.empty()) {
      Lines.emplace_back();
      Lines.back().start = Index;
    }
    Lines.back().glyphs.push_back({Index, G});
    Lines.back().width += G.width;
    Lines.back().end = Index;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Fore, Back;
  Colours(StringInfo, Fore, Back);
  EFI_IMAGE_OUTPUT *Image = *Blt;
  bool Created = false;
  if (Image == nullptr) {
    UINTN Width = 0;
    for (const Line &L : Lines) {
      Width = std::max(Width, L.width);
    }
    UINTN Height = Lines.size() * kGlyphHeight;
    // The image stores its size in 16 bits. At 19 rows each, 3449 lines fit (65531) and 3450 do
    // not.
    if (Width > 0xFFFF || Height > 0xFFFF) {
      return EFI_OUT_OF_RESOURCES;
    }
    Image = static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
    // An empty string gives one line of width 0, so at least one pixel is requested to avoid an
    // allocation of zero bytes.
    auto *Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
        AllocateZeroPool(std::max<UINTN>(Width * Height, 1) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
    if (Image == nullptr || Bitmap == nullptr) {
      FreePoolAndClear(&Image);
      FreePoolAndClear(&Bitmap);
      return EFI_OUT_OF_RESOURCES;
    }
    Image->Width = static_cast<UINT16>(Width);
    Image->Height = static_cast<UINT16>(Height);
    Image->Image.Bitmap = Bitmap;
    // The offsets apply to a caller's image; a new one has room for the text at its origin alone.
    BltX = 0;
    BltY = 0;
    Created = true;
  }
  EFI_HII_ROW_INFO *Rows = nullptr;
  if (RowInfoArray != nullptr) {
    Rows = static_cast<EFI_HII_ROW_INFO *>(AllocateZeroPool(Lines.size() * sizeof(EFI_HII_ROW_INFO)));
    if (Rows == nullptr) {
      // An image passed in belongs to the caller and is not freed here.
      if (Created) {
        FreePool(Image->Image.Bitmap);
        FreePool(Image);
      }
      return EFI_OUT_OF_RESOURCES;
    }
  }
  bool Transparent = (Flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0;
  for (UINTN LineIndex = 0; LineIndex < Lines.size(); LineIndex++) {
    const Line &L = Lines[LineIndex];
    UINTN Y = BltY + LineIndex * kGlyphHeight;
    // In an image 30 rows high, the second line starts at 19 and would end at 38, so it does not
    // fit. It is cut after 11 rows, or left out whole with EFI_HII_OUT_FLAG_CLIP_CLEAN_Y.
    bool RowFits = Y + kGlyphHeight <= Image->Height;
    UINTN X = BltX;
    for (const Placed &P : L.glyphs) {
      bool ColumnFits = X + P.glyph.width <= Image->Width;
      bool Skip = ((Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X) != 0 && !ColumnFits) ||
                  ((Flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_Y) != 0 && !RowFits);
      if (!Skip && X < Image->Width && Y < Image->Height) {
        DrawGlyph(P.glyph, Image->Image.Bitmap, Image->Width, Image->Height, X, Y, Fore, Back,
                  Transparent);
      }
      // Recorded for clipped and omitted glyphs too, so the columns describe the layout and not
      // what is visible.
      if (ColumnInfoArray != nullptr) {
        ColumnInfoArray[P.index] = X;
      }
      X += P.glyph.width;
    }
    if (Rows != nullptr) {
      Rows[LineIndex] = {L.start, L.end, kGlyphHeight, L.width, kBaseline};
    }
  }
  if (RowInfoArray != nullptr) {
    *RowInfoArray = Rows;
    *RowInfoArraySize = Lines.size();
  } else if (RowInfoArraySize != nullptr) {
    *RowInfoArraySize = Lines.size();
  }
  *Blt = Image;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StringIdToImage(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                  EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                  const CHAR8 *Language, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                  EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                  EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                  UINTN *ColumnInfoArray) {
  if (!IsOurs(This) || PackageList == nullptr || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  const CHAR8 *Wanted = Language != nullptr ? Language : "en-US";
  // A first call without a buffer asks for the size in bytes. EFI_BUFFER_TOO_SMALL is therefore
  // the expected answer, and the second call fetches the text.
  EFI_STATUS Status =
      gHostHiiString.GetString(&gHostHiiString, Wanted, PackageList, StringId, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  std::u16string Text(Size / sizeof(CHAR16), u'\0');
  Status = gHostHiiString.GetString(&gHostHiiString, Wanted, PackageList, StringId, Text.data(),
                                    &Size, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return StringToImage(This, Flags, Text.data(), StringInfo, Blt, BltX, BltY, RowInfoArray,
                       RowInfoArraySize, ColumnInfoArray);
}

// The database draws one font, the system font of the simple-font packages.
EFI_STATUS EFIAPI GetFontInfo(const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                              const EFI_FONT_DISPLAY_INFO *StringInfoIn,
                              EFI_FONT_DISPLAY_INFO **StringInfoOut, const CHAR16 *String) {
  // Just its address matters, as a handle that is not null.
  static UINT8 sSystemFont;
  if (!IsOurs(This)) {
    return EFI_INVALID_PARAMETER;
  }
  // A null handle starts the enumeration and yields the system font; passing that handle back ends
  // it here.
  if (FontHandle != nullptr && *FontHandle != nullptr) {
    return EFI_NOT_FOUND;  // There is no font after the system font.
  }
  if (StringInfoIn != nullptr) {
    EFI_FONT_INFO_MASK Mask = StringInfoIn->FontInfoMask;
    std::u16string Name = ToU16(StringInfoIn->FontInfo.FontName);
    // Each property passes if the mask leaves it open, else it must equal that of the system font.
    // Resize and restyle requests pass as well, yet the info returned still says 19 rows and
    // normal style.
    bool NameOk = (Mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) != 0 ||
                  Name == kSystemFontName;
    bool SizeOk = (Mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) != 0 ||
                  StringInfoIn->FontInfo.FontSize == kGlyphHeight;
    bool StyleOk = (Mask & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) != 0 ||
                   StringInfoIn->FontInfo.FontStyle == EFI_HII_FONT_STYLE_NORMAL;
    if (!NameOk || !SizeOk || !StyleOk) {
      return EFI_NOT_FOUND;
    }
  }
  if (String != nullptr) {
    Glyph G;
    for (const CHAR16 *C = String; *C != 0; C++) {
      // Unlike drawing, this check accepts no replacement: one character without a glyph is enough
      // to refuse.
      if (!FindGlyph(*C, G)) {
        return EFI_NOT_FOUND;
      }
    }
  }
  if (StringInfoOut != nullptr) {
    // The name is the tail of the structure, so the size counts up to FontName and adds the name
    // with its terminator: 11 characters, 22 bytes.
    UINTN Size = offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) + offsetof(EFI_FONT_INFO, FontName) +
                 sizeof(kSystemFontName);
    auto *Info = static_cast<EFI_FONT_DISPLAY_INFO *>(AllocateZeroPool(Size));
    if (Info == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Colours(StringInfoIn, Info->ForegroundColor, Info->BackgroundColor);
    Info->FontInfoMask = StringInfoIn != nullptr ? StringInfoIn->FontInfoMask : 0;
    Info->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    Info->FontInfo.FontSize = kGlyphHeight;
    std::memcpy(Info->FontInfo.FontName, kSystemFontName, sizeof(kSystemFontName));
    *StringInfoOut = Info;
  }
  if (FontHandle != nullptr) {
    *FontHandle = &sSystemFont;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Emptying the cache invalidates references returned by IndexOf; the next look-up builds the
// indexes again.
void ResetGlyphIndexes() { Indexes().clear(); }

// Built at the first call and kept for the life of the program, so the Unifont file is read once
// and the reference stays valid.
const std::vector<UINT8> &BuiltInFontPackageList() {
  static const std::vector<UINT8> sFont = MakeBuiltInFont();
  return sFont;
}

// The entries are matched by position, so they must follow the member order of the protocol
// structure.
EFI_HII_FONT_PROTOCOL gHostHiiFont = {StringToImage, StringIdToImage, GetGlyph, GetFontInfo};

}  // namespace host::hii

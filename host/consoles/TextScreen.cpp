// Drawing of the text console's cells into the frame buffer.
#include "host/consoles/TextScreen.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>

namespace host::consoles {

namespace {

// A glyph's baseline within its cell, and the face's pixel size.
constexpr int kBaseline = 14;
constexpr int kPixelSize = 13;

// Faces in the order they are asked for a glyph: a monospace face for Latin, Greek, Cyrillic and
// symbols, then a CJK face for the wide characters.
const char *const kFacePaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
};

// Line weights of a box-drawing character towards up, down, left and right: 0 none, 1 single,
// 2 double.
struct BoxLines {
  char16_t character;
  uint8_t up, down, left, right;
};

// These characters are drawn from their weights and not from a font, so that lines reach the cell
// edges and join those of the neighbouring cells. Entry 0x2552, for example, has a single line
// down and a double line to the right. GlyphOf searches by character, so the order is free.
const BoxLines kBoxLines[] = {
    {0x2500, 0, 0, 1, 1}, {0x2502, 1, 1, 0, 0}, {0x250C, 0, 1, 0, 1}, {0x2510, 0, 1, 1, 0}, {0x2514, 1, 0, 0, 1},
    {0x2518, 1, 0, 1, 0}, {0x251C, 1, 1, 0, 1}, {0x2524, 1, 1, 1, 0}, {0x252C, 0, 1, 1, 1}, {0x2534, 1, 0, 1, 1},
    {0x253C, 1, 1, 1, 1}, {0x2550, 0, 0, 2, 2}, {0x2551, 2, 2, 0, 0}, {0x2552, 0, 1, 0, 2}, {0x2553, 0, 2, 0, 1},
    {0x2554, 0, 2, 0, 2}, {0x2555, 0, 1, 2, 0}, {0x2556, 0, 2, 1, 0}, {0x2557, 0, 2, 2, 0}, {0x2558, 1, 0, 0, 2},
    {0x2559, 2, 0, 0, 1}, {0x255A, 2, 0, 0, 2}, {0x255B, 1, 0, 2, 0}, {0x255C, 2, 0, 1, 0}, {0x255D, 2, 0, 2, 0},
    {0x255E, 1, 1, 0, 2}, {0x255F, 2, 2, 0, 1}, {0x2560, 2, 2, 0, 2}, {0x2561, 1, 1, 2, 0}, {0x2562, 2, 2, 1, 0},
    {0x2563, 2, 2, 2, 0}, {0x2564, 0, 1, 2, 2}, {0x2565, 0, 2, 1, 1}, {0x2566, 0, 2, 2, 2}, {0x2567, 1, 0, 2, 2},
    {0x2568, 2, 0, 1, 1}, {0x2569, 2, 0, 2, 2}, {0x256A, 1, 1, 2, 2}, {0x256B, 2, 2, 1, 1}, {0x256C, 2, 2, 2, 2},
};

}  // namespace

// A glyph as coverage (0-255) of its cell, one or two cells wide.
struct TextScreen::Glyph {
  uint32_t width = 0;
  std::vector<uint8_t> coverage;  // kCellHeight rows of `width` values.
  // Does no bounds check; the code in GlyphOf clips its coordinates to the cell before using it.
  uint8_t &at(uint32_t x, uint32_t y) { return coverage[y * width + x]; }
};

// Owns the FreeType library and the faces opened from it. The faces are released first, because
// closing the library destroys them too and would leave their handles dangling.
struct TextScreen::Face {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  ~Face() {
    for (FT_Face face : faces) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

TextScreen::TextScreen() = default;

// The faces are opened when the first glyph is wanted: most boards never draw text on screen.
void TextScreen::LoadFaces() {
  // One attempt only: if no face could be opened, later glyphs do not search the disk again.
  if (mFacesTried) {
    return;
  }
  mFacesTried = true;
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) {
    return;
  }
  for (const char *path : kFacePaths) {
    FT_Face loaded = nullptr;
    // A font file that is missing or unreadable is passed over, and the others keep their order of
    // preference.
    if (FT_New_Face(face->library, path, 0, &loaded) == 0) {
      FT_Set_Pixel_Sizes(loaded, 0, kPixelSize);
      face->faces.push_back(loaded);
    }
  }
  // With no face at all mFace stays null, and the local object closes the library on return.
  // GlyphOf then falls back to the hollow box.
  if (!face->faces.empty()) {
    mFace = std::move(face);
  }
}

// Defaulted here and not in the class, because destroying the owned Face and Glyph objects needs
// their complete types.
TextScreen::~TextScreen() = default;

// Opens the faces if that has not been tried, so the answer does not depend on whether text was
// drawn before.
bool TextScreen::hasFace() {
  LoadFaces();
  return mFace != nullptr;
}

// Colours are 0xRRGGBB, the layout in which DrawCell takes them apart and writes them to the
// frame.
uint32_t TextScreen::Color(uint8_t index) {
  static const uint32_t kPalette[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  return kPalette[index & 0x0F];
}

// Builds a glyph on first use and keeps it. Box lines and block elements are drawn by hand, a
// space stays empty, and the rest comes from a face, or becomes a hollow box if none can supply
// it. The returned reference outlives later insertions, since the map holds pointers.
const TextScreen::Glyph &TextScreen::GlyphOf(char16_t character, bool wide) {
  // A character fills the low 16 bits, so bit 16 is free to separate the widths: 0x2500 is cached
  // as 0x02500 narrow and 0x12500 wide.
  uint32_t key = character | (wide ? 0x10000U : 0);
  auto found = mGlyphs.find(key);
  if (found != mGlyphs.end()) {
    return *found->second;
  }
  auto glyph = std::make_unique<Glyph>();
  glyph->width = kCellWidth * (wide ? 2 : 1);
  glyph->coverage.assign(glyph->width * kCellHeight, 0);
  const uint32_t w = glyph->width;
  const uint32_t h = kCellHeight;
  // Fills a rectangle whose right and lower edges are exclusive, clipped to the cell. Pattern 4 is
  // solid; 1, 2 and 3 cover a quarter, a half and three quarters of the pixels. Patterns 1 and 3
  // are exact complements, shifted by two pixels on alternate rows.
  auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, int pattern) {
    for (uint32_t y = y0; y < y1 && y < h; y++) {
      for (uint32_t x = x0; x < x1 && x < w; x++) {
        bool on = pattern == 4 || (pattern == 1 && (x + 2 * y) % 4 == 0) || (pattern == 2 && (x + y) % 2 == 0) ||
                  (pattern == 3 && (x + 2 * y) % 4 != 0);
        glyph->at(x, y) = on ? 255 : 0;
      }
    }
  };
  const BoxLines *box = nullptr;
  for (const BoxLines &entry : kBoxLines) {
    if (entry.character == character) {
      box = &entry;
    }
  }
  if (box != nullptr) {
    // The centre leaves room for a double line on both sides: in a cell 8 pixels wide cx would be
    // 3, with double strokes at 2 and 4.
    const uint32_t cx = w / 2 - 1;
    const uint32_t cy = h / 2;
    // Single lines run through the centre; double lines one pixel to either side of it.
    auto vertical = [&](uint8_t weight, uint32_t y0, uint32_t y1) {
      if (weight == 1) fill(cx, y0, cx + 1, y1, 4);
      if (weight == 2) {
        fill(cx - 1, y0, cx, y1, 4);
        fill(cx + 1, y0, cx + 2, y1, 4);
      }
    };
    auto horizontal = [&](uint8_t weight, uint32_t x0, uint32_t x1) {
      if (weight == 1) fill(x0, cy, x1, cy + 1, 4);
      if (weight == 2) {
        fill(x0, cy - 1, x1, cy, 4);
        fill(x0, cy + 1, x1, cy + 2, 4);
      }
    };
    // Each arm runs past the centre far enough to cover both strokes of a crossing double line, at
    // cy - 1 and cy + 1 or cx - 1 and cx + 1. Arms ending at the centre would leave gaps in the
    // corners.
    vertical(box->up, 0, cy + 2);
    vertical(box->down, cy - 1, h);
    horizontal(box->left, 0, cx + 2);
    horizontal(box->right, cx - 1, w);
  } else if (character >= 0x2580 && character <= 0x2593) {
    switch (character) {
      case 0x2580: fill(0, 0, w, h / 2, 4); break;        // Upper half.
      case 0x2584: fill(0, h / 2, w, h, 4); break;        // Lower half.
      case 0x2588: fill(0, 0, w, h, 4); break;            // Full block.
      case 0x258C: fill(0, 0, w / 2, h, 4); break;        // Left half.
      case 0x2590: fill(w / 2, 0, w, h, 4); break;        // Right half.
      case 0x2591: fill(0, 0, w, h, 1); break;            // Light shade.
      case 0x2592: fill(0, 0, w, h, 2); break;            // Medium shade.
      case 0x2593: fill(0, 0, w, h, 3); break;            // Dark shade.
      default: fill(1, 1, w - 1, h - 1, 2); break;
    }
  } else if (character != u' ') {
    LoadFaces();
    bool drawn = false;
    FT_Face source = nullptr;
    for (size_t i = 0; mFace && i < mFace->faces.size() && source == nullptr; i++) {
      // Glyph index 0 means the face lacks the character, so the next one is asked; the first face
      // that has it wins.
      if (FT_Get_Char_Index(mFace->faces[i], character) != 0) {
        source = mFace->faces[i];
      }
    }
    // FT_LOAD_RENDER produces a bitmap of 8-bit grey levels, which serve directly as coverage.
    if (source != nullptr && FT_Load_Char(source, character, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot slot = source->glyph;
      const FT_Bitmap &bitmap = slot->bitmap;
      // Centres the glyph by its advance, which FreeType gives in 1/64 pixel, hence the shift by
      // 6. With w at 16 and an advance of 13 pixels, the glyph moves right by 1.
      int left = slot->bitmap_left + (static_cast<int>(w) - static_cast<int>(slot->advance.x >> 6)) / 2;
      // bitmap_top counts upwards from the baseline: a glyph reaching 10 pixels above it starts at
      // row 4.
      int top = kBaseline - slot->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; row++) {
        for (unsigned column = 0; column < bitmap.width; column++) {
          int x = left + static_cast<int>(column);
          int y = top + static_cast<int>(row);
          // Parts of the bitmap outside the cell are cut off, since a face's glyph may be larger
          // than the cell or start left of it.
          if (x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h)) {
            glyph->at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) =
                bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
          }
        }
      }
      drawn = true;
    }
    // Also reached when a face has the character but fails to load or render it.
    if (!drawn) {
      // No glyph: a hollow box.
      fill(1, 3, w - 1, 4, 4);
      fill(1, h - 4, w - 1, h - 3, 4);
      fill(1, 3, 2, h - 3, 4);
      fill(w - 2, 3, w - 1, h - 3, 4);
    }
  }
  // Taken before the pointer moves into the map; the glyph itself stays where it is, so the
  // reference remains good.
  const Glyph &result = *glyph;
  mGlyphs.emplace(key, std::move(glyph));
  return result;
}

// Blends one glyph between the two colours of its attribute, with x0 and y0 as the top left pixel.
// Whatever lies beyond the right or lower edge of the frame is cut off.
void TextScreen::DrawCell(GraphicsDevice &graphics, uint32_t x0, uint32_t y0, char16_t character, uint8_t attribute,
                          bool cursor) {
  bool wide = (attribute & EFI_WIDE_ATTRIBUTE) != 0;
  const Glyph &glyph = GlyphOf(character == 0 ? u' ' : character, wide);
  uint32_t foreground = Color(attribute & 0x0F);
  // Only three bits, as bit 7 is the wide flag. Attribute 0x1F gives colour 15 on colour 1, white
  // on blue.
  uint32_t background = Color((attribute >> 4) & 0x07);
  uint32_t *frame = graphics.frame();
  uint32_t stride = graphics.width();
  for (uint32_t y = 0; y < kCellHeight && y0 + y < graphics.height(); y++) {
    for (uint32_t x = 0; x < glyph.width && x0 + x < graphics.width(); x++) {
      uint32_t a = glyph.coverage[y * glyph.width + x];
      // The cursor is a bar two pixels high in the foreground colour, one row above the bottom of
      // the cell. On a wide character it spans the first cell only.
      if (cursor && y >= kCellHeight - 3 && y < kCellHeight - 1 && x < kCellWidth) {
        a = 255;
      }
      uint32_t pixel = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t f = (foreground >> shift) & 0xFF;
        uint32_t b = (background >> shift) & 0xFF;
        // Mixes each channel by coverage, with 127 added to round to nearest. Coverage 255 gives
        // exactly the foreground and 0 the background; 0xAA over black at 128 gives 85.
        pixel |= ((f * a + b * (255 - a) + 127) / 255) << shift;
      }
      frame[(y0 + y) * stride + x0 + x] = pixel;
    }
  }
}

// Compares the console with mShown, the record of what was last painted, so that an ordinary
// update touches few cells.
void TextScreen::Render(const TextConsole &console, GraphicsDevice &graphics, bool full) {
  // Packs both dimensions into one value, so a change of either is found with a single comparison.
  uint64_t graphicsMode = (static_cast<uint64_t>(graphics.width()) << 32) | graphics.height();
  if (console.columns() != mColumns || console.rows() != mRows || graphicsMode != mGraphicsMode) {
    full = true;
  }
  if (full) {
    // Also blackens the border around the text area, which the cell loop does not reach. mShown
    // must be resized here, as the loop indexes it by the new grid.
    std::fill(graphics.frame(), graphics.frame() + static_cast<size_t>(graphics.width()) * graphics.height(), 0);
    mColumns = console.columns();
    mRows = console.rows();
    mGraphicsMode = graphicsMode;
    mShown.assign(static_cast<size_t>(mColumns) * mRows, TextCell{});
  }
  uint32_t areaWidth = mColumns * kCellWidth;
  uint32_t areaHeight = mRows * kCellHeight;
  // Centres the text area. If the frame is smaller, the offset is 0 rather than an unsigned
  // underflow, and the excess is cut off on the right and at the bottom.
  uint32_t left = graphics.width() > areaWidth ? (graphics.width() - areaWidth) / 2 : 0;
  uint32_t top = graphics.height() > areaHeight ? (graphics.height() - areaHeight) / 2 : 0;
  const SIMPLE_TEXT_OUTPUT_MODE &mode = console.mode();
  // A hidden cursor becomes -1, which matches no column or row.
  int32_t cursorColumn = mode.CursorVisible ? mode.CursorColumn : -1;
  int32_t cursorRow = mode.CursorVisible ? mode.CursorRow : -1;
  bool drew = false;
  for (uint32_t row = 0; row < mRows; row++) {
    for (uint32_t column = 0; column < mColumns; column++) {
      const TextCell &cell = console.CellAt(column, row);
      if (cell.character == 0 && (cell.attribute & EFI_WIDE_ATTRIBUTE) != 0) {
        continue;  // Drawn with the first half.
      }
      TextCell &shown = mShown[row * mColumns + column];
      bool isCursor = static_cast<int32_t>(column) == cursorColumn && static_cast<int32_t>(row) == cursorRow;
      bool wasCursor = static_cast<int32_t>(column) == mCursorColumn && static_cast<int32_t>(row) == mCursorRow;
      // The cursor test repaints a cell the cursor has left or entered even if its text is the
      // same. Moving from column 4 to 5 redraws both: one loses the bar, the other gains it.
      if (!full && shown.character == cell.character && shown.attribute == cell.attribute && isCursor == wasCursor) {
        continue;
      }
      uint32_t x = left + column * kCellWidth;
      uint32_t y = top + row * kCellHeight;
      if (x < graphics.width() && y < graphics.height()) {
        DrawCell(graphics, x, y, cell.character, cell.attribute, isCursor);
        drew = true;
      }
      shown = cell;
    }
  }
  // Stored only after the loop, which still needs the old position to find the cell the cursor
  // left.
  mCursorColumn = cursorColumn;
  mCursorRow = cursorRow;
  // When nothing was painted, the graphics device is not told of a change.
  if (drew || full) {
    graphics.MarkChanged();
  }
}

}  // namespace host::consoles

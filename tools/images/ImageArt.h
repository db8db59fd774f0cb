// The board's artwork: every image of the setup program drawn by a recipe over the graphics
// layer, in one dark theme (near-black surfaces, the 0xFF2B2C2D popup band, the accent
// 0xFF1CECFE, white and grey text colours).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkTypeface.h"

namespace tools::images {

// The theme's colours (ARGB).
constexpr uint32_t kAccent = 0xFF1CECFE;
constexpr uint32_t kBand = 0xFF2B2C2D;
constexpr uint32_t kSurface = 0xFF161718;
constexpr uint32_t kPanel = 0xFF202122;
constexpr uint32_t kRaised = 0xFF3A3B3C;
constexpr uint32_t kGrey = 0xFF727271;
constexpr uint32_t kDim = 0xFF9FA0A0;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// One image of the catalogue: the recipe and its arguments (key=value words) at a size.
struct ImageSpec {
  uint16_t id = 0;         // Image-provider id; 0 for images named by a firmware-file GUID.
  std::string guid;        // Firmware-file GUID text for GUID images, else empty.
  std::string file;        // Output file name for GUID images and loose files.
  int width = 0;
  int height = 0;
  std::string recipe;
  std::map<std::string, std::string> args;
  std::string name;        // Shown on the contact sheet.
  bool bmp = false;        // Stored as a 24-bit BMP instead of PNG.
  int line = 0;
};

// Fonts the recipes and the contact sheet draw text with.
struct ArtFonts {
  SkTypeface *regular = nullptr;
  SkTypeface *bold = nullptr;
};

// Reads the catalogue text; false with a message naming the line on a bad line.
bool ParseCatalogue(const std::string &text, std::vector<ImageSpec> *specs, std::string *error);

// Draws one image into Bitmap (allocated here at the entry's size). False for an unknown recipe
// or argument, with a message.
bool DrawImage(const ImageSpec &spec, const ArtFonts &fonts, SkBitmap *bitmap, std::string *error);

// The contact sheet: every image on a labelled tile, ordered as given.
bool DrawContactSheet(const std::vector<ImageSpec> &specs, const std::vector<SkBitmap *> &bitmaps,
                      const ArtFonts &fonts, SkBitmap *sheet);

// Encoders of the host side (PNG through libpng, BMP 24-bit bottom-up with the alpha
// composited over black).
bool EncodePng(const SkBitmap &bitmap, std::vector<uint8_t> *out);
bool EncodeBmp(const SkBitmap &bitmap, std::vector<uint8_t> *out);

}  // namespace tools::images

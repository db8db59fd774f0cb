// The text screen on the graphics output: while the console shows its text screen, the text
// console's cells are drawn into the frame buffer as 8 x 19 pixel character cells, centred, as a
// graphics console does. Glyphs come from a monospace TrueType face (and a CJK face for wide
// characters) through FreeType; box-drawing and block characters are drawn as lines and blocks so
// that frames join.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/consoles/GraphicsDevice.h"
#include "host/consoles/TextConsole.h"

namespace host::consoles {

class TextScreen {
 public:
  static constexpr uint32_t kCellWidth = 8;
  static constexpr uint32_t kCellHeight = 19;

  TextScreen();
  ~TextScreen();
  TextScreen(const TextScreen &) = delete;
  TextScreen &operator=(const TextScreen &) = delete;

  // Draws the cells that changed since the last call (every cell with `full`, after clearing the
  // screen to black).
  void Render(const TextConsole &console, GraphicsDevice &graphics, bool full);

  // The colour of an attribute's 4-bit colour index (0x00RRGGBB).
  static uint32_t Color(uint8_t index);
  // Whether a TrueType face was found; without one, characters are drawn as hollow boxes.
  bool hasFace();

 private:
  struct Glyph;
  struct Face;
  void LoadFaces();
  const Glyph &GlyphOf(char16_t character, bool wide);
  void DrawCell(GraphicsDevice &graphics, uint32_t x, uint32_t y, char16_t character, uint8_t attribute,
                bool cursor);

  std::unique_ptr<Face> mFace;
  bool mFacesTried = false;
  std::unordered_map<uint32_t, std::unique_ptr<Glyph>> mGlyphs;
  // What the frame buffer shows.
  std::vector<TextCell> mShown;
  uint32_t mColumns = 0;
  uint32_t mRows = 0;
  uint64_t mGraphicsMode = ~uint64_t{0};
  int32_t mCursorColumn = -1;
  int32_t mCursorRow = -1;
};

}  // namespace host::consoles

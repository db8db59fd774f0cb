// Shared helpers of the GUI resources tests: the state reset of the layer, host files, and
// PPM pictures (djpeg's reference pixels).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/resources/ImageManager.h"
#include "gui/resources/JpegDecoder.h"
#include "gui/resources/PathFile.h"
#include "host/core/HostCore.h"

namespace restest {

// The resources' globals and the graphics layer's are dropped after every test, before the pool
// check.
inline const bool kStateResetRegistered = [] {
  host::RegisterStateReset("gui/resources", [] {
    ResetImageManagerState();
    ResetPathFileState();
    ResetJpegDecoderState();
    SkGraphics::Term();
  });
  return true;
}();

#ifdef FW_JPEG_IMAGE_DIR
inline std::string JpegPath(const std::string &Name) { return std::string(FW_JPEG_IMAGE_DIR) + "/" + Name; }
#endif

inline std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &Path, const std::vector<uint8_t> &Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;  // 3 bytes a pixel.
};

// Reads a binary PPM (P6, maxval 255).
inline bool ReadPpm(const std::string &Path, Picture *Out) {
  std::vector<uint8_t> Data = ReadFile(Path);
  size_t Position = 0;
  auto Token = [&]() {
    std::string Text;
    while (Position < Data.size()) {
      char C = static_cast<char>(Data[Position]);
      if (C == '#') {
        while (Position < Data.size() && Data[Position] != '\n') Position++;
      } else if (C == ' ' || C == '\n' || C == '\r' || C == '\t') {
        Position++;
        if (!Text.empty()) break;
        continue;
      } else {
        Text += C;
        Position++;
        continue;
      }
    }
    return Text;
  };
  if (Token() != "P6") return false;
  Out->Width = std::stoi(Token());
  Out->Height = std::stoi(Token());
  if (Token() != "255") return false;
  size_t Bytes = static_cast<size_t>(Out->Width) * Out->Height * 3;
  if (Data.size() < Position + Bytes) return false;
  Out->Rgb.assign(Data.begin() + static_cast<long>(Position), Data.begin() + static_cast<long>(Position + Bytes));
  return true;
}

// Decodes encoded bytes through the decoder factory with the JPEG decoder registered.
inline bool Decode(const std::vector<uint8_t> &Data, SkBitmap *Bitmap,
                   SkImageDecoder::Format *Format = nullptr) {
  RegisterJpegImageDecoder();
  return SkImageDecoder::DecodeMemory(Data.data(), Data.size(), Bitmap, SkBitmap::kARGB_8888_Config,
                                      SkImageDecoder::kDecodePixels_Mode, Format);
}

}  // namespace restest

// Shared helpers of the graphics-layer tests: the layer's state reset, small bitmaps, fonts
// from the system's font packages, and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "host/core/HostCore.h"

namespace gfxtest {

// The graphics layer's globals are dropped after every test, before the pool check.
inline const bool kStateResetRegistered = [] {
  host::RegisterStateReset("gui/gfx", [] { SkGraphics::Term(); });
  return true;
}();

constexpr const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kWqyMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::vector<uint8_t> Data;
  if (std::FILE *File = std::fopen(Path.c_str(), "rb")) {
    uint8_t Buffer[65536];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0) {
      Data.insert(Data.end(), Buffer, Buffer + Got);
    }
    std::fclose(File);
  }
  return Data;
}

// A typeface over a pool copy of a font file; null when the file is missing.
inline SkTypeface *LoadTypeface(const char *Path, int FaceIndex = 0) {
  std::vector<uint8_t> Data = ReadFile(Path);
  if (Data.empty()) return nullptr;
  SkMemoryStream *Stream = SkMemoryStream::Create(Data.data(), Data.size(), true);
  if (Stream == nullptr) return nullptr;
  SkTypeface *Face = SkTypeface::CreateFromStream(Stream, FaceIndex);
  Stream->unref();
  return Face;
}

// A bitmap with its own pixels, erased to a colour.
inline SkBitmap MakeBitmap(int Width, int Height, SkColor Erase = SK_ColorTRANSPARENT) {
  SkBitmap Bitmap;
  EXPECT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height));
  EXPECT_TRUE(Bitmap.allocPixels());
  Bitmap.eraseColor(Erase);
  return Bitmap;
}

inline SkPMColor Pixel(const SkBitmap &Bitmap, int X, int Y) { return *Bitmap.getAddr32(X, Y); }

inline unsigned Alpha(const SkBitmap &Bitmap, int X, int Y) { return Pixel(Bitmap, X, Y) >> 24; }

// The rows of a bitmap as text, one character per pixel: '#' opaque, '+' partly covered, '.'
// transparent. Shows the picture when a test fails.
inline std::string Picture(const SkBitmap &Bitmap) {
  std::string Text;
  for (int Y = 0; Y < Bitmap.height(); Y++) {
    for (int X = 0; X < Bitmap.width(); X++) {
      unsigned A = Alpha(Bitmap, X, Y);
      Text += A == 255 ? '#' : A == 0 ? '.' : '+';
    }
    Text += '\n';
  }
  return Text;
}

}  // namespace gfxtest

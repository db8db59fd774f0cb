// The host build's frame of the compared scene: draws it at the given size with the font file
// and the image file and writes it as a binary PPM.
// Usage: gfx_scene_host WIDTH HEIGHT FONT.ttf IMAGE.png OUT.ppm
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/core/HostCore.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkGraphics.h"
#include "tests/qemu/GfxScene.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FONT IMAGE OUT.ppm\n", argv[0]);
    return 2;
  }
  int Width = std::atoi(argv[1]);
  int Height = std::atoi(argv[2]);
  std::ifstream FontFile(argv[3], std::ios::binary);
  std::vector<char> Font((std::istreambuf_iterator<char>(FontFile)), std::istreambuf_iterator<char>());
  std::ifstream PngFile(argv[4], std::ios::binary);
  std::vector<char> Png((std::istreambuf_iterator<char>(PngFile)), std::istreambuf_iterator<char>());
  std::vector<unsigned char> Out;
  host::BootCore();  // The graphics layer's memory comes from the board's pool.
  {
    SkBitmap Bitmap;
    if (Font.empty() || !Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !Bitmap.allocPixels() ||
        !DrawGfxScene(&Bitmap, Font.data(), Font.size(), Png.data(), Png.size())) {
      std::fprintf(stderr, "gfx_scene_host: cannot draw the scene\n");
      return 1;
    }
    for (int Y = 0; Y < Height; Y++) {
      for (int X = 0; X < Width; X++) {
        uint32_t Pixel = *Bitmap.getAddr32(X, Y);
        Out.push_back(static_cast<unsigned char>(Pixel >> 16));
        Out.push_back(static_cast<unsigned char>(Pixel >> 8));
        Out.push_back(static_cast<unsigned char>(Pixel));
      }
    }
  }
  SkGraphics::Term();
  host::ShutdownCore();
  std::ofstream File(argv[5], std::ios::binary);
  File << "P6\n" << Width << " " << Height << "\n255\n";
  File.write(reinterpret_cast<const char *>(Out.data()), static_cast<std::streamsize>(Out.size()));
  return File ? 0 : 1;
}

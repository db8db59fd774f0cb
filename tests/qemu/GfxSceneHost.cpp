// The host build's frames of the compared scenes: draws one at the given size with the font file
// and the image file and writes it as a binary PPM. "gfx" is the graphics layer's scene drawn
// into a bitmap; "gui" is the GUI toolkit's frame of windows over it, composed by the desktop
// onto the emulated graphics output.
// Usage: gfx_scene_host gfx|gui WIDTH HEIGHT FONT.ttf IMAGE.png OUT.ppm
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/consoles/GraphicsDevice.h"
#include "host/core/HostCore.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkGraphics.h"
#include "tests/qemu/GfxScene.h"
#include "tests/qemu/GuiScene.h"

int main(int argc, char **argv) {
  if (argc != 7 || (std::string(argv[1]) != "gfx" && std::string(argv[1]) != "gui")) {
    std::fprintf(stderr, "usage: %s gfx|gui WIDTH HEIGHT FONT IMAGE OUT.ppm\n", argv[0]);
    return 2;
  }
  const bool Gui = std::string(argv[1]) == "gui";
  int Width = std::atoi(argv[2]);
  int Height = std::atoi(argv[3]);
  std::ifstream FontFile(argv[4], std::ios::binary);
  std::vector<char> Font((std::istreambuf_iterator<char>(FontFile)), std::istreambuf_iterator<char>());
  std::ifstream PngFile(argv[5], std::ios::binary);
  std::vector<char> Png((std::istreambuf_iterator<char>(PngFile)), std::istreambuf_iterator<char>());
  if (Width <= 0 || Height <= 0 || Font.empty()) {
    std::fprintf(stderr, "gfx_scene_host: bad size or no font\n");
    return 2;
  }
  std::vector<unsigned char> Out;
  auto Put = [&Out](uint32_t Pixel) {
    Out.push_back(static_cast<unsigned char>(Pixel >> 16));
    Out.push_back(static_cast<unsigned char>(Pixel >> 8));
    Out.push_back(static_cast<unsigned char>(Pixel));
  };
  host::BootCore();  // The graphics layer's memory comes from the board's pool.
  bool Drawn = false;
  if (Gui) {
    host::consoles::GraphicsDevice Device({{static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)}});
    Drawn = !EFI_ERROR(ComposeGuiScene(Device.protocol(), Font.data(), Font.size(), Png.data(), Png.size()));
    for (uint32_t Pixel : Device.pixels()) {
      Put(Pixel);
    }
  } else {
    SkBitmap Bitmap;
    Drawn = Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height) && Bitmap.allocPixels() &&
            DrawGfxScene(&Bitmap, Font.data(), Font.size(), Png.data(), Png.size());
    for (int Y = 0; Drawn && Y < Height; Y++) {
      for (int X = 0; X < Width; X++) {
        Put(*Bitmap.getAddr32(X, Y));
      }
    }
  }
  SkGraphics::Term();
  host::ShutdownCore();
  if (!Drawn) {
    std::fprintf(stderr, "gfx_scene_host: cannot draw the %s scene\n", argv[1]);
    return 1;
  }
  std::ofstream File(argv[6], std::ios::binary);
  File << "P6\n" << Width << " " << Height << "\n255\n";
  File.write(reinterpret_cast<const char *>(Out.data()), static_cast<std::streamsize>(Out.size()));
  return File ? 0 : 1;
}

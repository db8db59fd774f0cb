// The simulator's SDL2 window: shows the frame buffer and feeds keys and the mouse to the board.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/consoles/Consoles.h"

namespace host::simulator {

class Window {
 public:
  // Opens a window of the screen's size; null with `error` set when SDL cannot open one.
  static std::unique_ptr<Window> Open(uint32_t width, uint32_t height, std::string *error);
  ~Window();
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  // Handles the window's pending events: keys go to the keyboard, mouse moves, buttons and the
  // wheel to the pointer. False once the window was closed.
  bool Pump(host::consoles::ConsoleSet &consoles);
  // Shows the screen when it changed since the last call.
  void Present(const host::consoles::GraphicsDevice &graphics);

  // Whether a display exists for a window: DISPLAY or WAYLAND_DISPLAY is set.
  static bool DisplayAvailable();

 private:
  Window() = default;

  struct Sdl;
  std::unique_ptr<Sdl> mSdl;
  uint64_t mShownGeneration = ~uint64_t{0};
  uint32_t mTextureWidth = 0;
  uint32_t mTextureHeight = 0;
};

}  // namespace host::simulator

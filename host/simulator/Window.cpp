// The SDL2 window of the simulator.
#include "host/simulator/Window.h"

#include <SDL.h>

#include <cstdlib>

#include "host/consoles/TextConsole.h"

namespace host::simulator {

using host::consoles::KeyStroke;
using host::consoles::PointerScriptStep;

// The raw SDL handles, released by ~Window. Open fills the window and the renderer; the texture
// stays null until the first Present, which knows the screen size.
struct Window::Sdl {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
};

namespace {

// Translates modifier bits one by one, keeping left and right apart. Lock keys are left out,
// because StrokeOfKey reports them as toggle strokes.
uint32_t ShiftStateOf(Uint16 mod) {
  uint32_t state = 0;
  if (mod & KMOD_LSHIFT) state |= EFI_LEFT_SHIFT_PRESSED;
  if (mod & KMOD_RSHIFT) state |= EFI_RIGHT_SHIFT_PRESSED;
  if (mod & KMOD_LCTRL) state |= EFI_LEFT_CONTROL_PRESSED;
  if (mod & KMOD_RCTRL) state |= EFI_RIGHT_CONTROL_PRESSED;
  if (mod & KMOD_LALT) state |= EFI_LEFT_ALT_PRESSED;
  if (mod & KMOD_RALT) state |= EFI_RIGHT_ALT_PRESSED;
  if (mod & KMOD_LGUI) state |= EFI_LEFT_LOGO_PRESSED;
  if (mod & KMOD_RGUI) state |= EFI_RIGHT_LOGO_PRESSED;
  return state;
}

// Keys that give no text: their scan code or control character. False for text keys, which
// arrive as text input.
bool StrokeOfKey(const SDL_Keysym &key, KeyStroke *stroke) {
  // Each row sets either the scan code or the character and leaves the other 0.
  struct Entry {
    SDL_Keycode code;
    uint16_t scan;
    char16_t character;
  };
  static const Entry kKeys[] = {
      {SDLK_UP, SCAN_UP, 0},          {SDLK_DOWN, SCAN_DOWN, 0},         {SDLK_RIGHT, SCAN_RIGHT, 0},
      {SDLK_LEFT, SCAN_LEFT, 0},      {SDLK_HOME, SCAN_HOME, 0},         {SDLK_END, SCAN_END, 0},
      {SDLK_INSERT, SCAN_INSERT, 0},  {SDLK_DELETE, SCAN_DELETE, 0},     {SDLK_PAGEUP, SCAN_PAGE_UP, 0},
      {SDLK_PAGEDOWN, SCAN_PAGE_DOWN, 0}, {SDLK_ESCAPE, SCAN_ESC, 0},    {SDLK_PAUSE, SCAN_PAUSE, 0},
      {SDLK_F1, SCAN_F1, 0},          {SDLK_F2, SCAN_F2, 0},             {SDLK_F3, SCAN_F3, 0},
      {SDLK_F4, SCAN_F4, 0},          {SDLK_F5, SCAN_F5, 0},             {SDLK_F6, SCAN_F6, 0},
      {SDLK_F7, SCAN_F7, 0},          {SDLK_F8, SCAN_F8, 0},             {SDLK_F9, SCAN_F9, 0},
      {SDLK_F10, SCAN_F10, 0},        {SDLK_F11, SCAN_F11, 0},           {SDLK_F12, SCAN_F12, 0},
      {SDLK_RETURN, 0, CHAR_CARRIAGE_RETURN}, {SDLK_KP_ENTER, 0, CHAR_CARRIAGE_RETURN},
      {SDLK_TAB, 0, CHAR_TAB},        {SDLK_BACKSPACE, 0, CHAR_BACKSPACE},
  };
  *stroke = KeyStroke{};
  // Filled in before the lookup, so the stroke is partly set even when the function returns false,
  // and the caller must then drop it.
  stroke->shiftState = ShiftStateOf(key.mod);
  stroke->rawCode = static_cast<uint32_t>(key.scancode);
  for (const Entry &entry : kKeys) {
    if (entry.code == key.sym) {
      stroke->key.ScanCode = entry.scan;
      stroke->key.UnicodeChar = entry.character;
      return true;
    }
  }
  // Lock keys have neither a scan code nor a character; they are told apart by the toggle bit and
  // the key identifier alone.
  switch (key.sym) {
    case SDLK_CAPSLOCK:
      stroke->toggleKey = EFI_CAPS_LOCK_ACTIVE;
      stroke->efiKey = EFI_KEY_CAPS_LOCK;
      return true;
    case SDLK_NUMLOCKCLEAR:
      stroke->toggleKey = EFI_NUM_LOCK_ACTIVE;
      stroke->efiKey = EFI_KEY_NUM_LOCK;
      return true;
    case SDLK_SCROLLLOCK:
      stroke->toggleKey = EFI_SCROLL_LOCK_ACTIVE;
      stroke->efiKey = EFI_KEY_SCROLL_LOCK;
      return true;
    default:
      break;
  }
  // With Ctrl or Alt held a printable key gives no text input: take its character here.
  if ((key.mod & (KMOD_CTRL | KMOD_ALT)) != 0 && key.sym >= 0x20 && key.sym < 0x7F) {
    // For these keys SDL's key code equals the ASCII character and ignores Shift: Ctrl+Shift+A
    // gives 'a', with Shift visible only in shiftState.
    stroke->key.UnicodeChar = static_cast<char16_t>(key.sym);
    return true;
  }
  return false;
}

}  // namespace

// Looks only at the environment and does not try to connect, so Open can still fail afterwards. A
// variable that is set but empty counts as absent.
bool Window::DisplayAvailable() {
  const char *x = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

// Returns null with the error set on failure. From the moment the Window object exists, its
// destructor cleans up whatever was created, so the early return below needs no release code of
// its own.
std::unique_ptr<Window> Window::Open(uint32_t width, uint32_t height, std::string *error) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = std::string("SDL: ") + SDL_GetError();
    return nullptr;
  }
  // Created only after SDL_Init has succeeded, so that the SDL_Quit in the destructor is paired
  // with it.
  std::unique_ptr<Window> window(new Window());
  window->mSdl = std::make_unique<Sdl>();
  Sdl &sdl = *window->mSdl;
  sdl.window = SDL_CreateWindow("Emulated board", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_RESIZABLE);
  if (sdl.window != nullptr) {
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
  }
  // Covers both failures: without a window the renderer was never created and is still null.
  if (sdl.renderer == nullptr) {
    *error = std::string("SDL: ") + SDL_GetError();
    return nullptr;
  }
  // Printable keys reach Pump as SDL_TEXTINPUT events, which SDL sends only while text input is
  // on.
  SDL_StartTextInput();
  return window;
}

Window::~Window() {
  // Released in reverse order of creation, since the texture belongs to the renderer and the
  // renderer to the window, and all of it before SDL_Quit.
  if (mSdl) {
    if (mSdl->texture != nullptr) SDL_DestroyTexture(mSdl->texture);
    if (mSdl->renderer != nullptr) SDL_DestroyRenderer(mSdl->renderer);
    if (mSdl->window != nullptr) SDL_DestroyWindow(mSdl->window);
  }
  SDL_Quit();
}

// Empties SDL's event queue into the board's keyboard and pointer. A quit event makes it return
// false, but the events queued behind it are still delivered. The pointer may be missing and is
// tested each time; the keyboard must exist.
bool Window::Pump(host::consoles::ConsoleSet &consoles) {
  SDL_Event event;
  bool open = true;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_KEYDOWN: {
        KeyStroke stroke;
        if (StrokeOfKey(event.key.keysym, &stroke)) {
          consoles.keyboard->Press(stroke);
        }
        break;
      }
      case SDL_TEXTINPUT: {
        // StrokeOfKey already gave this character from the key event, so passing it on here would
        // press the key twice.
        if ((SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) != 0) {
          break;  // Taken from the key event.
        }
        std::u16string text = host::consoles::Utf8ToUtf16(event.text.text);
        // One stroke per UTF-16 unit, as a stroke holds a single 16-bit character.
        for (char16_t c : text) {
          KeyStroke stroke;
          stroke.key.UnicodeChar = c;
          // Text events carry no modifiers, so the current state is asked from SDL.
          stroke.shiftState = ShiftStateOf(static_cast<Uint16>(SDL_GetModState()));
          consoles.keyboard->Press(stroke);
        }
        break;
      }
      case SDL_MOUSEMOTION:
        if (consoles.pointer) consoles.pointer->MoveTo(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (!consoles.pointer) break;
        // Any button other than right and middle counts as Primary, extra side buttons included.
        PointerScriptStep::Button button = event.button.button == SDL_BUTTON_RIGHT    ? PointerScriptStep::Button::Secondary
                                           : event.button.button == SDL_BUTTON_MIDDLE ? PointerScriptStep::Button::Third
                                                                                      : PointerScriptStep::Button::Primary;
        // The move comes first so that the press or release takes effect where it happened, even
        // if no motion event preceded it.
        consoles.pointer->MoveTo(event.button.x, event.button.y);
        consoles.pointer->SetButton(button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL:
        // A purely horizontal scroll has y equal to 0 and is dropped.
        if (consoles.pointer && event.wheel.y != 0) consoles.pointer->Wheel(event.wheel.y);
        break;
      case SDL_WINDOWEVENT:
        // All ones serves as a value that the screen's generation is not expected to hold, so the
        // next Present draws even though the picture is unchanged.
        mShownGeneration = ~uint64_t{0};  // Exposed or resized: show again.
        break;
      default:
        break;
    }
  }
  return open;
}

// Draws only when the generation differs from the last one shown, which makes calls on an
// unchanged screen cheap. Otherwise the whole picture is uploaded and scaled to the window.
void Window::Present(const host::consoles::GraphicsDevice &graphics) {
  if (graphics.generation() == mShownGeneration) {
    return;
  }
  Sdl &sdl = *mSdl;
  // The texture has a fixed size, so a mode change, say from 800x600 to 1024x768, needs a new one.
  if (sdl.texture == nullptr || mTextureWidth != graphics.width() || mTextureHeight != graphics.height()) {
    if (sdl.texture != nullptr) SDL_DestroyTexture(sdl.texture);
    // Pixels 0x00RRGGBB: SDL's RGB888 with the top byte ignored.
    sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    static_cast<int>(graphics.width()), static_cast<int>(graphics.height()));
    mTextureWidth = graphics.width();
    mTextureHeight = graphics.height();
    // Mouse coordinates arrive in screen pixels whatever the window's size.
    SDL_RenderSetLogicalSize(sdl.renderer, static_cast<int>(mTextureWidth), static_cast<int>(mTextureHeight));
    // The generation is not recorded on this path, so the next call tries again.
    if (sdl.texture == nullptr) return;
  }
  // The last argument is the length of a row in bytes at four bytes a pixel, 4096 for a width of
  // 1024; rows must follow each other without padding.
  SDL_UpdateTexture(sdl.texture, nullptr, graphics.pixels().data(), static_cast<int>(graphics.width() * 4));
  // The logical size keeps the screen's proportions, so a window of another shape has bars beside
  // the picture, and this clears them.
  SDL_RenderClear(sdl.renderer);
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr);
  SDL_RenderPresent(sdl.renderer);
  mShownGeneration = graphics.generation();
}

}  // namespace host::simulator

// The board's console set: text console, keyboard, console control, graphics output and pointer,
// installed together on the console handles and named in the system table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/consoles/ConsoleControl.h"
#include "host/consoles/GraphicsDevice.h"
#include "host/consoles/Keyboard.h"
#include "host/consoles/PointerDevice.h"
#include "host/consoles/TextConsole.h"
#include "host/consoles/TextScreen.h"
#include "platform/Protocol/EdidActive.h"
#include "platform/Protocol/EdidDiscovered.h"

namespace host::consoles {

struct ConsoleOptions {
  std::vector<TextMode> textModes = TextConsole::DefaultModes();
  std::vector<GraphicsMode> graphicsModes = GraphicsDevice::DefaultModes();
  int32_t initialGraphicsMode = -1;  // -1: the first 1024 x 768 mode, else mode 0.
  bool graphics = true;              // Without it the board has no graphics output.
  // The attached display's preferred mode, reported by its EDID on the video output's handle;
  // 0 x 0: a display without EDID.
  GraphicsMode display = {1920, 1080};
  bool pointer = true;               // Without it the board has no pointing device.
  bool textOnScreen = true;          // Draw the text console into the frame buffer in text mode.
  // Waits and empty polls move the virtual clock towards scripted input (see InputMovesClock).
  // Off for a board on real time, whose clock moves by itself.
  bool idleMovesClock = true;
};

struct ConsoleSet {
  std::unique_ptr<TextConsole> textOut;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<GraphicsDevice> graphics;  // Null without graphics.
  std::unique_ptr<PointerDevice> pointer;    // Null without a pointer.
  std::unique_ptr<ConsoleControl> control;
  std::unique_ptr<TextScreen> textScreen;    // Null when the text is not drawn on the screen.
  // Console input: simple text input, input ex, key code, simple pointer, pointer device.
  DeviceHandle inputHandle;
  // Console output (also standard error): simple text output, graphics output, console control.
  DeviceHandle outputHandle;
  // The video output: its device path, the graphics output again, and the display's EDID.
  DeviceHandle videoHandle;
  std::vector<uint8_t> videoPath;
  std::vector<uint8_t> edid;
  EFI_EDID_DISCOVERED_PROTOCOL edidDiscovered{};
  EFI_EDID_ACTIVE_PROTOCOL edidActive{};
};

/**
  Builds the console devices, installs their protocols on the console-input and console-output
  handles and fills ConsoleInHandle, ConIn, ConsoleOutHandle, ConOut, StandardErrorHandle and
  StdErr of the system table. With graphics, the graphics output is also installed on the video
  output's handle, PciRoot(0)/Pci(0x1,0x1)/Pci(0x0,0x0)/AcpiAdr(0x80010100), with the display's
  EDID (discovered and active). Any console set installed earlier is removed first. The set is
  removed again by the core's state reset.

  @retval EFI_SUCCESS      The consoles are installed.
  @retval EFI_NOT_READY    No core is booted.
  @retval other            A protocol could not be installed; nothing stays installed.
**/
[[nodiscard]] EFI_STATUS InstallConsoles(const ConsoleOptions &options = {});

// Uninstalls and frees the console set and clears the system table's console fields.
void RemoveConsoles();

// The installed console set, or null.
ConsoleSet *Consoles();

// Releases the script input that is due on the virtual clock.
void PumpConsoles();

// The consoles' part of the core's idle hook (installed by InstallConsoles): when a caller waits
// for an event and nothing is signalled, the clock moves towards the next scripted key or pointer
// step (at most 1 ms at a time, so that timers on the way fire first). True while a step is
// pending.
bool ConsolesIdle();

// Changes ConsoleOptions::idleMovesClock of the installed set (a board that falls back from real
// time to the virtual clock). RemoveConsoles sets it back to true.
void SetIdleMovesClock(bool moves);

}  // namespace host::consoles

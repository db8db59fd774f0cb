// The emulated board's screen for the window benchmarks: the core booted, a root window of the
// screen's size on the desktop, the frames going to a graphics device; Turn runs the paint pass
// and the composition as a loop turn does. MicrosecondsEach times a step.
#pragma once

#include <chrono>
#include <cstdint>

#include "gui/app/Application.h"
#include "gui/app/GuiState.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "host/consoles/GraphicsDevice.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

struct BenchScreen {
  BenchScreen(INT32 Width, INT32 Height) : device({{static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)}}) {
    host::BootCore();
    desktop = GetDesktop();
    root = PoolNew<CWindow>(nullptr);
    root->SetWidth(Width);
    root->SetHeight(Height);
    (void)AttachDesktopScreen(desktop, root);
    GUI_SCREEN *Record = GetScreen();
    Record->GraphicsOutput = device.protocol();
    Record->Width = static_cast<UINT32>(Width);
    Record->Height = static_cast<UINT32>(Height);
  }
  ~BenchScreen() {
    root->Release();
    ResetGuiState();
    host::ShutdownCore();
  }
  void Turn() {
    CApplication *Application = GetApplication();
    if (Application->PaintPending) {
      Application->PaintPending = 0;
      FireDeferredAction(Application, DEFERRED_ACTION_PAINT);
    }
    if (Application->ComposePending) {
      Application->ComposePending = 0;
      FireDeferredAction(Application, DEFERRED_ACTION_COMPOSE);
    }
  }
  host::consoles::GraphicsDevice device;
  CDesktop *desktop;
  CWindow *root;
};

template <typename Work>
double MicrosecondsEach(int Repeats, Work &&Step) {
  auto Start = std::chrono::steady_clock::now();
  for (int Index = 0; Index < Repeats; Index++) Step();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count() / Repeats;
}

// A screen for the window and compositor tests: the board's graphics output behind a protocol
// that counts every Blt, a root window of the screen's size attached to the desktop, and a
// widget that fills its window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/window/Desktop.h"
#include "gui/app/Timers.h"
#include "gui/window/Window.h"
#include "host/consoles/GraphicsDevice.h"
#include "platform/Library/PoolLib.h"

namespace guitest {

// A plain window of the given place and size under Parent.
inline CWindow *MakeWindow(CWindow *Parent, INT32 X, INT32 Y, INT32 W, INT32 H) {
  auto *Window = PoolNew<CWindow>(Parent);
  Window->SetWidth(W);
  Window->SetHeight(H);
  Window->SetX(X);
  Window->SetY(Y);
  return Window;
}

struct BltCall {
  EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation;
  UINTN x, y, width, height;
};

// The graphics output the GUI is given: the device's protocol with Blt counted.
class CountingScreen {
 public:
  CountingScreen(uint32_t Width, uint32_t Height) : device({{Width, Height}}) {
    sCurrent = this;
    protocol = *device.protocol();
    protocol.Blt = CountBlt;
  }
  ~CountingScreen() { sCurrent = nullptr; }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &protocol; }

  host::consoles::GraphicsDevice device;
  std::vector<BltCall> calls;

 private:
  static EFI_STATUS EFIAPI CountBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                    EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY,
                                    UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                    UINTN Delta) {
    bool ToVideo = Operation == EfiBltBufferToVideo;
    sCurrent->calls.push_back({Operation, ToVideo ? DestinationX : SourceX, ToVideo ? DestinationY : SourceY, Width,
                               Height});
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Real = sCurrent->device.protocol();
    return Real->Blt(Real, Buffer, Operation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
  }
  static inline CountingScreen *sCurrent = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
};

// A widget that fills its window with a colour, with an optional inner square of another.
class FillWidget : public CWidget {
 public:
  FillWidget(CWindow *Parent, SkColor Fill, SkColor Inner = 0) : CWidget(Parent), fill(Fill), inner(Inner) {}
  VOID Draw(SkCanvas *Canvas) override {
    draws++;
    SkPaint Paint;
    Paint.setColor(fill);
    Canvas->drawRect(SkRect::MakeWH(static_cast<SkScalar>(Window->Width), static_cast<SkScalar>(Window->Height)),
                     Paint);
    if (inner != 0) {
      Paint.setColor(inner);
      Canvas->drawRect(SkRect::MakeXYWH(2, 2, static_cast<SkScalar>(Window->Width / 2),
                                        static_cast<SkScalar>(Window->Height / 2)),
                       Paint);
    }
  }
  SkColor fill;
  SkColor inner;
  int draws = 0;
};

// Makes a window with a filling widget at a place; the window is owned by its parent.
inline CWindow *MakeFilled(CWindow *Parent, INT32 X, INT32 Y, INT32 W, INT32 H, SkColor Fill, SkColor Inner = 0) {
  auto *Widget = PoolNew<FillWidget>(Parent, Fill, Inner);
  CWindow *Window = Widget->GetWindow();
  Widget->Release();
  Window->SetHasContent(1);
  Window->SetWidth(W);
  Window->SetHeight(H);
  Window->SetX(X);
  Window->SetY(Y);
  return Window;
}

// A desktop of the given size over a counting screen.
struct TestDesktop {
  TestDesktop(INT32 Width, INT32 Height) : screen(static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)) {
    desktop = GetDesktop();
    root = PoolNew<CWindow>(nullptr);
    root->SetWidth(Width);
    root->SetHeight(Height);
    EXPECT_EQ(AttachDesktopScreen(desktop, root), EFI_SUCCESS);
    GUI_SCREEN *Record = GetScreen();
    Record->GraphicsOutput = screen.Protocol();
    Record->Width = static_cast<UINT32>(Width);
    Record->Height = static_cast<UINT32>(Height);
  }
  ~TestDesktop() {
    if (root != nullptr) root->Release();
  }
  // Runs the paint pass and the composition as a loop turn does.
  void Frame() {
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
  CountingScreen screen;
  CDesktop *desktop;
  CWindow *root;
};

// Compares the frame buffer with a golden PNG; FW_GUI_UPDATE_GOLDEN=1 writes the PNG instead.
inline void ExpectGoldenFrame(const host::consoles::GraphicsDevice &Device, const std::string &Name) {
  std::string Path = std::string(FW_GUI_GOLDEN_DIR) + "/" + Name + ".png";
  std::string Error;
  const char *Update = std::getenv("FW_GUI_UPDATE_GOLDEN");
  if (Update != nullptr && std::string(Update) == "1") {
    ASSERT_TRUE(Device.WritePng(Path, &Error)) << Error;
    return;
  }
  std::vector<uint32_t> Golden;
  uint32_t Width = 0, Height = 0;
  ASSERT_TRUE(host::consoles::ReadPngFile(Path, &Golden, &Width, &Height, &Error)) << Error;
  ASSERT_EQ(Width, Device.width());
  ASSERT_EQ(Height, Device.height());
  size_t Differences = 0;
  size_t First = 0;
  for (size_t Index = 0; Index < Golden.size(); Index++) {
    if ((Golden[Index] & 0xFFFFFF) != (Device.pixels()[Index] & 0xFFFFFF)) {
      if (Differences++ == 0) First = Index;
    }
  }
  EXPECT_EQ(Differences, 0u) << Name << ": first difference at (" << First % Width << ", " << First / Width
                             << "): golden " << std::hex << Golden[First] << " frame " << Device.pixels()[First];
}

}  // namespace guitest

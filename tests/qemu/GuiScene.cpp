// The compared GUI frame: the window tree and the desktop's composition of it.
#include "tests/qemu/GuiScene.h"

#include "gui/app/Application.h"
#include "gui/app/Widget.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"
#include "tests/qemu/GfxScene.h"

namespace {

// Shows a bitmap at its window's origin.
class CPictureWidget final : public CWidget {
 public:
  CPictureWidget(CWindow *Parent, const SkBitmap *Picture) : CWidget(Parent), Picture(Picture) {}
  VOID Draw(SkCanvas *Canvas) override { Canvas->drawBitmap(*Picture, 0, 0); }

 private:
  const SkBitmap *Picture;
};

// Fills its window with one colour, with a rounded inner panel of another.
class CPanelWidget final : public CWidget {
 public:
  CPanelWidget(CWindow *Parent, SkColor Fill, SkColor Inner) : CWidget(Parent), Fill(Fill), Inner(Inner) {}
  VOID Draw(SkCanvas *Canvas) override {
    const SkScalar Width = SkIntToScalar(GetWindow()->Width);
    const SkScalar Height = SkIntToScalar(GetWindow()->Height);
    SkPaint Paint;
    Paint.setColor(Fill);
    Canvas->drawRect(SkRect::MakeWH(Width, Height), Paint);
    Paint.setAntiAlias(true);
    Paint.setColor(Inner);
    Canvas->drawRoundRect(SkRect::MakeXYWH(Width / 8, Height / 8, Width * 3 / 4, Height * 3 / 4), 10, 10, Paint);
  }

 private:
  SkColor Fill;
  SkColor Inner;
};

// Puts a widget's window at a place; the window is held by its parent.
CWindow *Place(CWidget *Widget, INT32 X, INT32 Y, INT32 Width, INT32 Height) {
  if (Widget == nullptr) {
    return nullptr;
  }
  CWindow *Window = Widget->GetWindow();
  Widget->Release();
  if (Window == nullptr) {
    return nullptr;
  }
  Window->SetHasContent(1);
  Window->SetWidth(Width);
  Window->SetHeight(Height);
  Window->SetX(X);
  Window->SetY(Y);
  return Window;
}

// Builds the tree under Root; false when a window could not be made.
bool BuildTree(CWindow *Root, const SkBitmap *Backdrop, INT32 Width, INT32 Height) {
  bool Made = Place(PoolNew<CPictureWidget>(Root, Backdrop), 0, 0, Width, Height) != nullptr;
  CWindow *Panel = Place(PoolNew<CPanelWidget>(Root, SkColorSetRGB(0xFF, 0xFF, 0xFF), SkColorSetRGB(0xC0, 0x20, 0x20)),
                         Width / 16, Height / 16, Width / 4, Height / 5);
  if (Panel != nullptr) {
    Panel->SetAlpha(128);
  }
  CWindow *Turned = Place(PoolNew<CPanelWidget>(Root, SkColorSetRGB(0x00, 0xA0, 0x40), SkColorSetRGB(0xF0, 0xF0, 0x60)),
                          Width * 11 / 16, Height / 12, Width / 5, Height / 8);
  if (Turned != nullptr) {
    Turned->SetPivotX(Width / 10);
    Turned->SetPivotY(Height / 16);
    Turned->SetRotationAngle(30);
  }
  CWindow *Clip = Place(PoolNew<CPanelWidget>(Root, SkColorSetRGB(0x20, 0x40, 0xFF), SkColorSetRGB(0x10, 0x10, 0x30)),
                        Width / 16, Height * 3 / 4, Width / 3, Height / 6);
  CWindow *Inner = nullptr;
  if (Clip != nullptr) {
    Clip->SetClipToBounds(1);
    // Reaches past the container's right edge: only its part inside is composed.
    Inner = Place(PoolNew<CPanelWidget>(Clip, SkColorSetRGB(0xFF, 0xC0, 0x00), SkColorSetRGB(0x60, 0x30, 0x00)),
                  Width / 4, Height / 48, Width / 6, Height / 12);
    if (Inner != nullptr) {
      Inner->SetAlpha(200);
    }
  }
  return Made && Panel != nullptr && Turned != nullptr && Clip != nullptr && Inner != nullptr;
}

}  // namespace

EFI_STATUS ComposeGuiScene(EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen, const void *Font, size_t FontSize, const void *Png,
                           size_t PngSize) {
  if (Screen == nullptr || Screen->Mode == nullptr || Screen->Mode->Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const INT32 Width = static_cast<INT32>(Screen->Mode->Info->HorizontalResolution);
  const INT32 Height = static_cast<INT32>(Screen->Mode->Info->VerticalResolution);
  EFI_STATUS Status = EFI_SUCCESS;
  {
    SkBitmap Backdrop;
    CDesktop *Desktop = GetDesktop();
    CWindow *Root = Desktop != nullptr ? PoolNew<CWindow>(nullptr) : nullptr;
    if (Root == nullptr || !Backdrop.setConfig(SkBitmap::kARGB_8888_Config, Width, Height) ||
        !Backdrop.allocPixels()) {
      Status = EFI_OUT_OF_RESOURCES;
    } else if (!DrawGfxScene(&Backdrop, Font, FontSize, Png, PngSize)) {
      Status = EFI_DEVICE_ERROR;
    } else {
      Root->SetWidth(Width);
      Root->SetHeight(Height);
      Status = BuildTree(Root, &Backdrop, Width, Height) ? AttachDesktopScreen(Desktop, Root) : EFI_OUT_OF_RESOURCES;
    }
    if (!EFI_ERROR(Status)) {
      GUI_SCREEN *Record = GetScreen();
      Record->GraphicsOutput = Screen;
      Record->Width = static_cast<UINT32>(Width);
      Record->Height = static_cast<UINT32>(Height);
      // One turn of the loop: the paint pass, then the composition that copies the frame.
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
    if (Root != nullptr) {
      Root->Release();
    }
    // The desktop's deferred actions go with it: the application is reset too.
    ResetGuiDesktopState();
    ResetGuiApplicationState();
  }
  return Status;
}

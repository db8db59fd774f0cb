// Composition of a realistic setup screen into the frame buffer of the emulated board, against a
// memcpy of the frame, in one run: a full frame (backdrop, a popup band that blurs what lies
// below it, 30 text rows, 10 icons) at 1024x768 and 1920x1080, the same without the blur, and a
// caret-sized repaint inside the popup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchScreen.h"
#include "gui/app/Application.h"
#include "gui/app/Clock.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

const char *const kFont = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

SkTypeface *LoadFont() {
  std::vector<uint8_t> Data;
  if (std::FILE *File = std::fopen(kFont, "rb")) {
    uint8_t Buffer[65536];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0) Data.insert(Data.end(), Buffer, Buffer + Got);
    std::fclose(File);
  }
  if (Data.empty()) return nullptr;
  SkMemoryStream *Stream = SkMemoryStream::Create(Data.data(), Data.size(), true);
  SkTypeface *Face = Stream != nullptr ? SkTypeface::CreateFromStream(Stream) : nullptr;
  if (Stream != nullptr) Stream->unref();
  return Face;
}

CWindow *MakeWindow(CWindow *Parent, INT32 X, INT32 Y, INT32 W, INT32 H) {
  auto *Window = PoolNew<CWindow>(Parent);
  Window->SetWidth(W);
  Window->SetHeight(H);
  Window->SetX(X);
  Window->SetY(Y);
  return Window;
}

// A window whose surface shows the given pixels (premultiplied ARGB, the window's size).
void ShowPixels(CWindow *Window, const std::vector<UINT32> &Pixels) {
  Window->SetBackgroundImageFromPixels(Pixels.data());
  Window->SetDrawBackgroundImage(1);
}

struct Screen : BenchScreen {
  Screen(INT32 W, INT32 H, bool Blur) : BenchScreen(W, H), width(W), height(H) {
    // The backdrop: an opaque gradient over the whole screen.
    backdrop = MakeWindow(root, 0, 0, W, H);
    backdrop->SetOpaque(1);
    std::vector<UINT32> Gradient(static_cast<size_t>(W) * H);
    for (INT32 Y = 0; Y < H; Y++)
      for (INT32 X = 0; X < W; X++)
        Gradient[static_cast<size_t>(Y) * W + X] = 0xFF000000u | (X * 255 / W) << 16 | (Y * 255 / H) << 8 | 0x60;
    ShowPixels(backdrop, Gradient);

    // The page: 30 rows of text, 10 icons.
    SkTypeface *Face = LoadFont();
    INT32 RowHeight = H / 34;
    INT32 RowWidth = W / 2;
    for (INT32 Row = 0; Row < 30; Row++) {
      CWindow *Text = MakeWindow(root, W / 20, H / 30 + Row * RowHeight, RowWidth, RowHeight);
      SkBitmap Bitmap;
      (void)Bitmap.setConfig(SkBitmap::kARGB_8888_Config, RowWidth, RowHeight);
      (void)Bitmap.allocPixels();
      Bitmap.eraseColor(0);
      SkCanvas Canvas(Bitmap);
      SkPaint Paint;
      Paint.setColor(0xFFFFFFFF);
      Paint.setAntiAlias(true);
      Paint.setTextSize(static_cast<SkScalar>(RowHeight) * 0.7f);
      Paint.setTypeface(Face);
      char Label[64];
      int Length = std::snprintf(Label, sizeof(Label), "Row %d: Memory Frequency   [Auto]   3200 MHz", Row + 1);
      Canvas.drawText(Label, static_cast<size_t>(Length), 4, static_cast<SkScalar>(RowHeight) * 0.75f, Paint);
      std::vector<UINT32> Pixels(static_cast<size_t>(RowWidth) * RowHeight);
      std::memcpy(Pixels.data(), Bitmap.getPixels(), Pixels.size() * 4);
      ShowPixels(Text, Pixels);
    }
    SkSafeUnref(Face);
    INT32 Icon = W / 21;
    std::vector<UINT32> Disc(static_cast<size_t>(Icon) * Icon);
    for (INT32 Y = 0; Y < Icon; Y++)
      for (INT32 X = 0; X < Icon; X++) {
        double D = std::hypot(X - Icon / 2.0, Y - Icon / 2.0) / (Icon / 2.0);
        UINT32 A = D >= 1 ? 0 : static_cast<UINT32>(255 * (1 - D * D));
        Disc[static_cast<size_t>(Y) * Icon + X] = A << 24 | (A * 200 / 255) << 16 | (A * 120 / 255) << 8 | (A * 40 / 255);
      }
    for (INT32 Index = 0; Index < 10; Index++) {
      CWindow *Window = MakeWindow(root, W * 6 / 10 + (Index % 5) * (Icon + 8), H / 10 + (Index / 5) * (Icon + 8), Icon, Icon);
      ShowPixels(Window, Disc);
    }

    // The popup band, blurring what lies below it, with a caret in its edit field.
    band = MakeWindow(root, 0, H * 3 / 10, W, H * 4 / 10);
    band->SetBackgroundColor(0x60FFFFFF);
    band->SetBackdropBlur(Blur ? 1 : 0);
    caret = MakeWindow(band, W / 3, H / 10, 2, 18);
    caret->SetBackgroundColor(0xFF000000);
    Turn();  // Paints every surface and composes the first frame.
  }
  // A whole frame: everything below the popup changed, so the blur is made afresh.
  void FullFrame() {
    backdrop->InvalidateRect();
    AddDirtyRect(desktop, desktop->ScreenRect);
    Turn();
  }
  // A whole frame over a kept blur: the screen is composed again, nothing below the popup moved.
  void FullFrameKeptBlur() {
    AddDirtyRect(desktop, desktop->ScreenRect);
    Turn();
  }
  // The caret blinks: its window repaints and only its rectangle is composed and copied.
  void CaretFrame() {
    caret->SetBackgroundColor(caret->BackgroundColor == 0xFF000000 ? 0xFFFFFFFF : 0xFF000000);
    Turn();
  }
  INT32 width, height;
  CWindow *backdrop, *band, *caret;
};

void BM_Compose(benchmark::State &State) {
  INT32 W = static_cast<INT32>(State.range(0));
  INT32 H = static_cast<INT32>(State.range(1));
  std::vector<uint32_t> From(static_cast<size_t>(W) * H, 0x12345678), To(From.size());
  double Memcpy = 0, Full = 0, Kept = 0, NoBlur = 0, Caret = 0, Blur = 0, Blit = 0, Layer = 0;
  for (auto _ : State) {
    Memcpy = MicrosecondsEach(200, [&] {
      std::memcpy(To.data(), From.data(), From.size() * 4);
      benchmark::ClobberMemory();
    });
    {
      Screen Blurred(W, H, true);
      Full = MicrosecondsEach(20, [&] { Blurred.FullFrame(); });
      Kept = MicrosecondsEach(50, [&] { Blurred.FullFrameKeptBlur(); });
      Caret = MicrosecondsEach(2000, [&] { Blurred.CaretFrame(); });
      Blur = MicrosecondsEach(20, [&] {
        (void)BoxBlur(&Blurred.desktop->ScreenBitmap, BOX_BLUR_RADIUS, W, H);
      });
    }
    {
      Screen Plain(W, H, false);
      NoBlur = MicrosecondsEach(20, [&] { Plain.FullFrame(); });
      // One opaque full-screen surface drawn by the graphics layer, the first step of a frame.
      Layer = MicrosecondsEach(50, [&] {
        SkIRect Source = SkIRect::MakeWH(W, H);
        Plain.desktop->ScreenCanvas.drawBitmapRect(Plain.backdrop->GetSurface()->Bitmap, &Source,
                                                   Plain.desktop->ScreenRect);
      });
      // The copy to the frame buffer alone, part of every full frame.
      Blit = MicrosecondsEach(50, [&] {
        (void)BlitRectsToScreen(GetScreen(), 1, &Plain.desktop->ScreenRect, Plain.desktop->ScreenBitmap.getPixels());
      });
    }
  }
  State.counters["memcpy_us"] = Memcpy;
  State.counters["full_us"] = Full;
  State.counters["full_x_memcpy"] = Full / Memcpy;
  State.counters["keptblur_x_memcpy"] = Kept / Memcpy;
  State.counters["noblur_x_memcpy"] = NoBlur / Memcpy;
  State.counters["caret_us"] = Caret;
  State.counters["blur_x_memcpy"] = Blur / Memcpy;
  State.counters["blit_x_memcpy"] = Blit / Memcpy;
  State.counters["layer_x_memcpy"] = Layer / Memcpy;
  State.counters["caret_pct_of_full"] = 100.0 * Caret / Full;
  State.counters["caret_pct_of_noblur"] = 100.0 * Caret / NoBlur;
}
BENCHMARK(BM_Compose)->Args({1024, 768})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

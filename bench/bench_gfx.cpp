// Speed of the graphics layer: a full-frame fill and a full-frame bitmap draw at 1024 x 768 and
// 1920 x 1080, each as a ratio to a memcpy of the same frame measured in the same run, and
// glyphs drawn per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkStream.h"
#include "host/core/HostCore.h"

namespace {

using Clock = std::chrono::steady_clock;

// Aborts when the pixels cannot be had, so callers use the result unchecked. Erasing also writes
// the whole frame once before any timing starts.
SkBitmap Frame(int Width, int Height, SkColor Color) {
  SkBitmap Bitmap;
  if (!Bitmap.setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !Bitmap.allocPixels()) {
    std::abort();
  }
  Bitmap.eraseColor(Color);
  return Bitmap;
}

// Seconds per memcpy of one frame, over Count copies.
double MemcpySeconds(const SkBitmap &From, const SkBitmap &To, int64_t Count) {
  // Both bitmaps must have the same size, because the byte count comes from From alone. To is
  // const, yet its pixels are overwritten: the const covers the bitmap object, not the memory it
  // points to.
  Clock::time_point Start = Clock::now();
  for (int64_t Index = 0; Index < Count; Index++) {
    std::memcpy(To.getPixels(), From.getPixels(), From.getSize());
    benchmark::DoNotOptimize(To.getPixels());
    // Makes the compiler assume the copied bytes are read, otherwise it could drop repeated copies
    // as dead stores.
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - Start).count() / static_cast<double>(Count);
}

// Runs DrawFrame once per iteration on a canvas over Target, then times as many copies of Source
// into Target. Both are means per frame, so they divide directly: 500 us a draw against 250 us a
// copy gives a ratio of 2.0.
template <typename Draw>
void RunAgainstMemcpy(benchmark::State &State, Draw &&DrawFrame) {
  int Width = static_cast<int>(State.range(0)), Height = static_cast<int>(State.range(1));
  SkBitmap Target = Frame(Width, Height, SK_ColorBLACK);
  SkBitmap Source = Frame(Width, Height, 0xFF336699);
  SkCanvas Canvas(Target);
  // The loop is timed by hand as well, because the ratio needs the seconds inside this function,
  // before the library reports its own.
  Clock::time_point Start = Clock::now();
  for (auto _ : State) {
    DrawFrame(Canvas, Source);
    benchmark::DoNotOptimize(Target.getPixels());
    benchmark::ClobberMemory();
  }
  double Ours = std::chrono::duration<double>(Clock::now() - Start).count() /
                static_cast<double>(State.iterations());
  // Runs after the drawing is finished, since it overwrites the pixels of Target.
  double Reference = MemcpySeconds(Source, Target, State.iterations());
  State.counters["ratio_to_memcpy"] = Ours / Reference;
  State.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Target.getSize()));
}

void BM_FullFrameFill(benchmark::State &State) {
  SkPaint Paint;
  // The alpha is 0xFF, so the fill does not depend on what the previous iteration left in the
  // frame.
  Paint.setColor(0xFF2A4D7F);
  RunAgainstMemcpy(State, [&](SkCanvas &Canvas, const SkBitmap &) { Canvas.drawPaint(Paint); });
}

void BM_FullFrameBitmapDraw(benchmark::State &State) {
  RunAgainstMemcpy(State, [](SkCanvas &Canvas, const SkBitmap &Source) {
    // Source has the target's size and an opaque colour, so drawing it at 0, 0 replaces every
    // pixel.
    Canvas.drawBitmap(Source, 0, 0);
  });
}

void BM_GlyphsDrawn(benchmark::State &State) {
  std::vector<uint8_t> Font;
  if (std::FILE *File = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb")) {
    uint8_t Buffer[65536];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0) Font.insert(Font.end(), Buffer, Buffer + Got);
    std::fclose(File);
  }
  // A font file that could not be opened leaves Font empty, and the run then ends at the null
  // check on Face below.
  SkMemoryStream *Stream = SkMemoryStream::Create(Font.data(), Font.size());
  SkTypeface *Face = Stream != nullptr ? SkTypeface::CreateFromStream(Stream) : nullptr;
  SkSafeUnref(Stream);
  if (Face == nullptr) {
    State.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  SkBitmap Target = Frame(1024, 64, SK_ColorWHITE);
  SkCanvas Canvas(Target);
  SkPaint Paint;
  // The paint holds its own reference, so the one from CreateFromStream is dropped here and the
  // face lives as long as the paint.
  Paint.setTypeface(Face)->unref();
  Paint.setTextSize(static_cast<SkScalar>(State.range(0)));
  Paint.setAntiAlias(true);
  static const char kLine[] = "Boot Priority: SATA6G_1 Samsung SSD 970 EVO Plus, 3600 MHz DDR4";
  // Leaves out the terminating zero: 63 characters, spaces included, each counted as a glyph in
  // the rate below.
  const size_t Length = sizeof(kLine) - 1;
  for (auto _ : State) {
    Canvas.drawText(kLine, Length, 4, 40, Paint);
    benchmark::DoNotOptimize(Target.getPixels());
  }
  // The library divides this count by the run's time, so 1,000 iterations enter as 63,000 glyphs.
  State.counters["glyphs_per_second"] =
      benchmark::Counter(static_cast<double>(State.iterations() * Length), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FullFrameFill)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFrameBitmapDraw)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
// The argument is the text size that BM_GlyphsDrawn reads from range(0).
BENCHMARK(BM_GlyphsDrawn)->Arg(12)->Arg(18)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the core is up before the first benchmark
// and goes down after the last.
int main(int argc, char **argv) {
  host::BootCore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The graphics layer lets go of its global state while the core is still running, so this has to
  // stay ahead of ShutdownCore.
  SkGraphics::Term();
  host::ShutdownCore();
  return 0;
}

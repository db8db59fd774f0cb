// Speed of the GUI's JPEG decoder against libjpeg-turbo (linked into this benchmark only) on the
// same baseline JFIF files at 1024 x 768 and 1920 x 1080, 4:2:0 and 4:4:4. Both decode from
// memory into 32-bit pixels: ours through the decoder factory into an ARGB bitmap, libjpeg-turbo
// with its default settings into BGRX rows. The ratio (ours / libjpeg-turbo) is measured in the
// same run; the target is at most 2.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdio>

#include "platform/Uefi/UefiBaseType.h"

// libjpeg's own INT32 (long) would clash with the platform's; XMD_H keeps it out.
#define XMD_H
#include <jpeglib.h>
#undef XMD_H

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/gfx/SkImageDecoder.h"
#include "gui/resources/JpegDecoder.h"
#include "host/core/HostCore.h"

namespace {

using Clock = std::chrono::steady_clock;

// A photo-like picture: smooth shading, edges and a little noise, always the same.
std::vector<uint8_t> MakePicture(int Width, int Height) {
  std::vector<uint8_t> Rgb(static_cast<size_t>(Width) * Height * 3);
  uint32_t Seed = 12345;
  for (int Y = 0; Y < Height; Y++) {
    for (int X = 0; X < Width; X++) {
      // Unsigned arithmetic wraps at 32 bits, so the fixed seed yields the same noise on every run
      // and every machine.
      Seed = Seed * 1103515245u + 12345u;
      // Four bits of the seed less 8 give a value from -8 to 7.
      int Noise = static_cast<int>((Seed >> 16) & 15) - 8;
      // The product of sine and cosine lies between -1 and 1, so Shade stays between 0 and 1.
      double Shade = 0.5 + 0.5 * std::sin(X / 53.0) * std::cos(Y / 41.0);
      // A checkerboard of 96 by 64 pixel cells: X = 100, Y = 10 gives 1 + 0, which is odd, so no
      // stripe there.
      bool Stripe = ((X / 96) + (Y / 64)) % 2 == 0;
      int R = static_cast<int>(40 + 180 * Shade) + Noise + (Stripe ? 20 : 0);
      int G = static_cast<int>(200 - 120 * Shade * (Y % 200) / 200.0) + Noise;
      int B = static_cast<int>(60 + 150 * (X % 300) / 300.0) + Noise - (Stripe ? 30 : 0);
      uint8_t *Out = &Rgb[(static_cast<size_t>(Y) * Width + X) * 3];
      // With the present constants R stays within 32 to 247, G within 72 to 207 and B within 22 to
      // 216. The clamps keep the conversion to a byte from wrapping if the constants are changed.
      Out[0] = static_cast<uint8_t>(R < 0 ? 0 : R > 255 ? 255 : R);
      Out[1] = static_cast<uint8_t>(G < 0 ? 0 : G > 255 ? 255 : G);
      Out[2] = static_cast<uint8_t>(B < 0 ? 0 : B > 255 ? 255 : B);
    }
  }
  return Rgb;
}

// A baseline JFIF file of the picture made by libjpeg-turbo at quality 85.
std::vector<uint8_t> Encode(int Width, int Height, bool Subsample) {
  std::vector<uint8_t> Rgb = MakePicture(Width, Height);
  jpeg_compress_struct Info;
  jpeg_error_mgr Errors;
  // The standard error handler prints a message and exits the program on a fatal error, which is
  // why the calls below are not checked. It must be in place before the compressor is created.
  Info.err = jpeg_std_error(&Errors);
  jpeg_create_compress(&Info);
  unsigned char *Out = nullptr;
  unsigned long OutSize = 0;
  // With Out null the library allocates the buffer and enlarges it as needed. Out and OutSize are
  // final only after jpeg_finish_compress, and the caller has to free the buffer.
  jpeg_mem_dest(&Info, &Out, &OutSize);
  Info.image_width = static_cast<JDIMENSION>(Width);
  Info.image_height = static_cast<JDIMENSION>(Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  // Derives its defaults from the input colour space, so that is set before, and the quality and
  // sampling factors after, or they would be overwritten.
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, 85, TRUE);
  // Component 0 is luma, and the chroma components keep their default factor of 1. With 2, a 1024
  // x 768 picture has chroma planes of 512 x 384 (4:2:0); with 1, all planes are full size
  // (4:4:4).
  Info.comp_info[0].h_samp_factor = Info.comp_info[0].v_samp_factor = Subsample ? 2 : 1;
  jpeg_start_compress(&Info, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter.
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = &Rgb[static_cast<size_t>(Info.next_scanline) * Width * 3];
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  std::vector<uint8_t> File(Out, Out + OutSize);
  jpeg_destroy_compress(&Info);
  std::free(Out);
  return File;
}

void LibjpegDecode(const std::vector<uint8_t> &File, std::vector<uint8_t> *Pixels) {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Errors;
  Info.err = jpeg_std_error(&Errors);
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, File.data(), File.size());
  jpeg_read_header(&Info, TRUE);
  // Set between reading the header, which chooses a default output format, and starting the
  // decoder, which fixes it.
  Info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&Info);
  size_t Stride = static_cast<size_t>(Info.output_width) * 4;
  // Allocates on the first call only; later calls for the same picture find the vector already at
  // its size, 4,096 x 768 bytes for 1024 x 768.
  Pixels->resize(Stride * Info.output_height);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Pixels->data() + Stride * Info.output_scanline;
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
}

double LibjpegSeconds(const std::vector<uint8_t> &File, int64_t Count) {
  std::vector<uint8_t> Pixels;
  // This untimed decode also sizes Pixels, so the timed ones reuse its memory.
  LibjpegDecode(File, &Pixels);  // Warm up.
  Clock::time_point Start = Clock::now();
  for (int64_t Index = 0; Index < Count; Index++) {
    LibjpegDecode(File, &Pixels);
    benchmark::DoNotOptimize(Pixels.data());
  }
  return std::chrono::duration<double>(Clock::now() - Start).count() / static_cast<double>(Count);
}

void BM_JpegDecode(benchmark::State &State) {
  int Width = static_cast<int>(State.range(0));
  int Height = static_cast<int>(State.range(1));
  bool Subsample = State.range(2) != 0;
  std::vector<uint8_t> File = Encode(Width, Height, Subsample);
  // Has to come before the first DecodeMemory, which finds its decoder among the registered ones.
  RegisterJpegImageDecoder();
  {
    // One untimed decode proves that our decoder accepts the file, so the loop below does not time
    // a quick refusal. The braces release its pixels before timing starts.
    SkBitmap Check;
    if (!SkImageDecoder::DecodeMemory(File.data(), File.size(), &Check, SkBitmap::kARGB_8888_Config,
                                      SkImageDecoder::kDecodePixels_Mode)) {
      State.SkipWithError("our decoder refused the benchmark file");
      return;
    }
  }
  Clock::time_point Start = Clock::now();
  for (auto _ : State) {
    // A new bitmap in each iteration, so obtaining and releasing its pixels counts towards our
    // time.
    SkBitmap Bitmap;
    bool Decoded = SkImageDecoder::DecodeMemory(File.data(), File.size(), &Bitmap, SkBitmap::kARGB_8888_Config,
                                                SkImageDecoder::kDecodePixels_Mode);
    benchmark::DoNotOptimize(Decoded);
    benchmark::DoNotOptimize(Bitmap.getPixels());
  }
  double Ours = std::chrono::duration<double>(Clock::now() - Start).count() /
                static_cast<double>(State.iterations());
  double Reference = LibjpegSeconds(File, State.iterations());
  // Above 1 our decoder is the slower one: 12 ms against 8 ms gives 1.5, within the target.
  State.counters["ratio_to_libjpeg"] = Ours / Reference;
  State.counters["libjpeg_ms"] = Reference * 1000.0;
  // One 1024 x 768 picture is about 0.786 megapixels, so 100 iterations enter as 78.6 before the
  // library divides by the time.
  State.counters["megapixels_per_second"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * Width * Height / 1e6, benchmark::Counter::kIsRate);
  ResetJpegDecoderState();
}

// The third argument selects the sampling: 1 encodes the file as 4:2:0, 0 as 4:4:4.
BENCHMARK(BM_JpegDecode)
    ->ArgNames({"width", "height", "420"})
    ->Args({1024, 768, 1})
    ->Args({1920, 1080, 1})
    ->Args({1024, 768, 0})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  host::BootCore();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Clears the registrations made by the benchmarks while the core is still up.
  SkImageDecoder::ResetRegistry();
  host::ShutdownCore();
  return 0;
}

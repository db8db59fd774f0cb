// imgdecode FILE -o OUT.png: decodes an image with the driver's own decoders (the ones the setup
// screens and the image manager use) and writes the bitmap they produced as an RGBA PNG, so that
// a board maker can check a logo or an icon before it goes into the firmware. A file the
// decoders refuse is reported with the reason, and nothing is written.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gfx/SkImageDecoder.h"
#include "gui/resources/JpegDecoder.h"
#include "host/core/HostCore.h"

namespace {

// Returns the exit status for a bad command line. The help option prints the same text but ignores
// this value and exits with 0.
int Usage() {
  std::fprintf(stderr,
               "usage: imgdecode FILE -o OUT.png\n"
               "Decodes a PNG, BMP or baseline JPEG with the driver's decoders and writes the result.\n");
  return 2;
}

// Used both for the format guessed from the signature and for the one the decoder reports.
const char *FormatName(SkImageDecoder::Format Format) {
  switch (Format) {
    case SkImageDecoder::kBMP_Format:
      return "BMP";
    case SkImageDecoder::kJPEG_Format:
      return "JPEG";
    case SkImageDecoder::kPNG_Format:
      return "PNG";
    default:
      return "unknown";
  }
}

// What the decoder factory will take the bytes for, by the same signature tests.
SkImageDecoder::Format Sniff(const std::vector<uint8_t> &Data) {
  // The size test comes first so that a file of one or two bytes is not read past its end.
  if (Data.size() >= 3 && Data[0] == 0xFF && Data[1] == 0xD8 && Data[2] == 0xFF) {
    return SkImageDecoder::kJPEG_Format;
  }
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (Data.size() >= 8 && std::memcmp(Data.data(), kPng, 8) == 0) {
    return SkImageDecoder::kPNG_Format;
  }
  // BMP is the fallback and is not checked: text or a two-byte file ends up here as well. The
  // refusal message in main is worded to allow for that.
  return SkImageDecoder::kBMP_Format;
}

// Writes 8-bit RGBA rows from top to bottom. On failure it returns false with a message in Error,
// and whatever was already written stays at Path.
bool WriteRgbaPng(const std::string &Path, const SkBitmap &Bitmap, std::string *Error) {
  std::FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    *Error = "cannot create " + Path + ": " + std::strerror(errno);
    return false;
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any later png call lands
  // in this branch, as does a failed allocation. It releases the libpng structures and closes the
  // file.
  if (Png == nullptr || Info == nullptr || setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    std::fclose(File);
    *Error = "libpng failed to write " + Path;
    return false;
  }
  png_init_io(Png, File);
  png_set_IHDR(Png, Info, Bitmap.width(), Bitmap.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  // One row buffer serves the whole image, as each row is handed to libpng before the next one is
  // filled.
  std::vector<uint8_t> Row(static_cast<size_t>(Bitmap.width()) * 4);
  for (int Y = 0; Y < Bitmap.height(); Y++) {
    for (int X = 0; X < Bitmap.width(); X++) {
      SkColor Color = Bitmap.getColor(X, Y);  // Unpremultiplied.
      // The colour is packed as ARGB while PNG wants R, G, B, A, so alpha moves from the top byte
      // to the end. 0x80FF4020 is stored as FF 40 20 80.
      Row[X * 4 + 0] = static_cast<uint8_t>(Color >> 16);
      Row[X * 4 + 1] = static_cast<uint8_t>(Color >> 8);
      Row[X * 4 + 2] = static_cast<uint8_t>(Color);
      Row[X * 4 + 3] = static_cast<uint8_t>(Color >> 24);
    }
    png_write_row(Png, Row.data());
  }
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  // Buffered data may reach the disk only at this close, so a full disk can first show up here.
  if (std::fclose(File) != 0) {
    *Error = "cannot finish " + Path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string Input;
  std::string Output;
  for (int Index = 1; Index < argc; Index++) {
    std::string Argument = argv[Index];
    // A trailing -o without a path falls through to the usage text, because the input branch
    // refuses words that begin with a dash.
    if (Argument == "-o" && Index + 1 < argc) {
      Output = argv[++Index];
    } else if (Argument == "-h" || Argument == "--help") {
      Usage();
      return 0;
    } else if (Input.empty() && !Argument.empty() && Argument[0] != '-') {
      Input = Argument;
    } else {
      return Usage();
    }
  }
  if (Input.empty() || Output.empty()) {
    return Usage();
  }
  std::ifstream In(Input, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "imgdecode: cannot read %s\n", Input.c_str());
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (Data.empty()) {
    std::fprintf(stderr, "imgdecode: %s: refused: the file is empty\n", Input.c_str());
    return 1;
  }
  // A file of exactly the limit is still accepted. This check and the empty-file check need no
  // decoder, so they return before the core is booted.
  if (Data.size() > SkImageDecoder::kMaxEncodedBytes) {
    std::fprintf(stderr, "imgdecode: %s: refused: the file is larger than the decoders read (%zu bytes)\n",
                 Input.c_str(), SkImageDecoder::kMaxEncodedBytes);
    return 1;
  }

  host::BootCore();
  // The JPEG decoder has to be registered before DecodeMemory is called, or it would not be there
  // to be chosen.
  RegisterJpegImageDecoder();
  // The guess serves only the refusal message; on success the format printed is Found, which comes
  // from the decode call.
  SkImageDecoder::Format Expected = Sniff(Data);
  SkImageDecoder::Format Found = SkImageDecoder::kUnknown_Format;
  int Result = 0;
  {
    // The inner block ends the bitmap's life before the core is shut down below.
    SkBitmap Bitmap;
    if (!SkImageDecoder::DecodeMemory(Data.data(), Data.size(), &Bitmap, SkBitmap::kARGB_8888_Config,
                                      SkImageDecoder::kDecodePixels_Mode, &Found)) {
      std::string Reason;
      // A JPEG refusal without a recorded reason falls through to the general wording in the last
      // branch. The reason is read here, before ResetJpegDecoderState runs at the end of main.
      if (Expected == SkImageDecoder::kJPEG_Format && JpegRefusalReason() != nullptr) {
        Reason = JpegRefusalReason();
      } else if (Expected == SkImageDecoder::kBMP_Format) {
        Reason = "not a PNG or JPEG, and not a BMP file the decoder accepts (damaged, unsupported, or over " +
                 std::to_string(SkImageDecoder::kMaxDimension) + " pixels a side)";
      } else {
        Reason = std::string("the ") + FormatName(Expected) +
                 " decoder refused it (damaged, unsupported, or over the size limits)";
      }
      std::fprintf(stderr, "imgdecode: %s: refused as %s: %s\n", Input.c_str(), FormatName(Expected),
                   Reason.c_str());
      Result = 1;
    } else {
      std::string Error;
      // The output is opened only after a successful decode, so a refused image leaves an existing
      // file at that path untouched.
      if (!WriteRgbaPng(Output, Bitmap, &Error)) {
        std::fprintf(stderr, "imgdecode: %s\n", Error.c_str());
        Result = 1;
      } else {
        std::printf("%s: %s, %d x %d%s -> %s\n", Input.c_str(), FormatName(Found), Bitmap.width(),
                    Bitmap.height(), Bitmap.isOpaque() ? ", opaque" : "", Output.c_str());
      }
    }
  }
  // Runs on the success and failure paths alike, after the last use of the decoder and before the
  // core goes down.
  ResetJpegDecoderState();
  host::ShutdownCore();
  return Result;
}

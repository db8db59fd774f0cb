// PNG files of the frame buffer, through libpng.
#include <png.h>

#include <cstdio>
#include <vector>

#include "host/consoles/GraphicsDevice.h"
#include "host/support/FileIo.h"

namespace host::consoles {

namespace {

// Converts between frame-buffer pixels of the form 0x00RRGGBB and PNG files. Writing feeds 8-bit
// RGB rows to libpng, whose output callback collects the encoded bytes in a vector that goes to
// disk only once the picture is complete. Reading uses libpng's simplified image API and hands
// results to the caller only on success.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Memory needs no flush, but a null callback would make libpng fall back to its default, which
// treats the io pointer as a FILE.
void FlushNothing(png_structp) {}

}  // namespace

// The picture is encoded in memory and then replaces path in one step, so that a failed write
// (a folder at the path, a full disk) leaves neither a partial PNG nor a temporary file.
bool WritePngFile(const std::string &path, const uint32_t *pixels, uint32_t width, uint32_t height,
                  std::string *error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng could not start";
    return false;
  }
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  std::vector<uint8_t> encoded;
  // With no error handler installed, libpng reports a failure by jumping back here. Both vectors
  // are built before this point, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed encoding " + path;
    return false;
  }
  png_set_write_fn(png, &encoded, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      // Red sits in bits 16 to 23, so 0x00102030 is stored as the bytes 10 20 30.
      row[x * 3 + 0] = static_cast<unsigned char>(pixel >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return host::WriteFileAtomically(path, encoded.data(), encoded.size(), error);
}

bool ReadPngFile(const std::string &path, std::vector<uint32_t> *pixels, uint32_t *width, uint32_t *height,
                 std::string *error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> data(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // BGRA bytes read as a little-endian word give 0xAARRGGBB. Clearing the alpha turns 0xFF102030
  // into 0x00102030, the layout WritePngFile takes.
  for (uint32_t &pixel : data) {
    pixel &= 0x00FFFFFF;
  }
  *width = image.width;
  *height = image.height;
  *pixels = std::move(data);
  return true;
}

}  // namespace host::consoles

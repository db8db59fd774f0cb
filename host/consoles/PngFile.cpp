// PNG files of the frame buffer, through libpng.
#include <png.h>

#include <cstdio>
#include <memory>

#include "host/consoles/GraphicsDevice.h"

namespace host::consoles {

namespace {

struct FileCloser {
  void operator()(FILE *file) const { std::fclose(file); }
};

}  // namespace

bool WritePngFile(const std::string &path, const uint32_t *pixels, uint32_t width, uint32_t height,
                  std::string *error) {
  std::string temporary = path + ".part";
  std::unique_ptr<FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    *error = "cannot create " + temporary;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng could not start";
    return false;
  }
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      row[x * 3 + 0] = static_cast<unsigned char>(pixel >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) {
    *error = "cannot write " + temporary;
    return false;
  }
  file.reset();
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temporary + " to " + path;
    return false;
  }
  return true;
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
  for (uint32_t &pixel : data) {
    pixel &= 0x00FFFFFF;
  }
  *width = image.width;
  *height = image.height;
  *pixels = std::move(data);
  return true;
}

}  // namespace host::consoles

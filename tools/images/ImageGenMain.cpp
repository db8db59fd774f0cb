// imagegen: draws every image of the catalogue and writes them out for the build:
//   imagegen CATALOGUE --fonts REGULAR.ttf BOLD.ttf --out DIR
// DIR/png/<id>.png (or .bmp) for every provider image, DIR/<file> for GUID images and loose
// files, DIR/Images.pack (the provider's pack), DIR/ContactSheet.png and DIR/Images.list
// (id or GUID, file, size: one line per image, for tests and the firmware-volume manifest).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkStream.h"
#include "host/core/HostCore.h"
#include "host/images/ImagePack.h"
#include "tools/images/ImageArt.h"

namespace {

// An empty file succeeds and gives an empty string, so only a file that cannot be opened is
// reported as unreadable.
bool ReadAll(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// Replaces path only after every byte has been written and the file closed, which means readers
// see either the old contents or the complete new ones. Directories are not created here, so DIR
// and its png subdirectory must exist before the run.
bool WriteAll(const std::string &path, const std::vector<uint8_t> &data) {
  // Written beside and renamed, so a failed build leaves no half file behind.
  std::string temp = path + ".tmp";
  std::FILE *file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // The close comes first in the expression so that it also happens after a short write. Its
  // result counts too, since buffered bytes may fail only when they are flushed here.
  ok = std::fclose(file) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// Returns a face the caller owns and must unref, or null if the file cannot be read or made into a
// typeface. The stream reference taken here is dropped whether or not a face came out of it.
SkTypeface *LoadFace(const std::string &path) {
  std::string data;
  if (!ReadAll(path, &data)) return nullptr;
  SkMemoryStream *stream = SkMemoryStream::Create(data.data(), data.size(), true);
  if (stream == nullptr) return nullptr;
  SkTypeface *face = SkTypeface::CreateFromStream(stream);
  stream->unref();
  return face;
}

// Exit status 2 marks a bad command line, while failures during the work itself give 1.
int Usage() {
  std::fprintf(stderr, "usage: imagegen CATALOGUE --fonts REGULAR BOLD --out DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string catalogue, regular, bold, out;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Both font paths must follow the option. With fewer left, the word drops through to the last
    // branch, because the catalogue branch takes nothing that starts with "--", and the usage text
    // is shown.
    if (arg == "--fonts" && i + 2 < argc) {
      regular = argv[++i];
      bold = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (catalogue.empty() && arg.rfind("--", 0) != 0) {
      catalogue = arg;
    } else {
      return Usage();
    }
  }
  // Testing regular is enough to know that --fonts was given, since the two font paths are always
  // set together.
  if (catalogue.empty() || out.empty() || regular.empty()) return Usage();

  std::string text, error;
  if (!ReadAll(catalogue, &text)) {
    std::fprintf(stderr, "imagegen: cannot read %s\n", catalogue.c_str());
    return 1;
  }
  std::vector<tools::images::ImageSpec> specs;
  if (!tools::images::ParseCatalogue(text, &specs, &error)) {
    std::fprintf(stderr, "imagegen: %s: %s\n", catalogue.c_str(), error.c_str());
    return 1;
  }

  // The core has to be up before any typeface or bitmap is made, and it goes down only after they
  // are released at the end of main.
  host::BootCore();
  tools::images::ArtFonts fonts;
  fonts.regular = LoadFace(regular);
  fonts.bold = LoadFace(bold);
  if (fonts.regular == nullptr || fonts.bold == nullptr) {
    std::fprintf(stderr, "imagegen: cannot load the fonts %s, %s\n", regular.c_str(), bold.c_str());
    return 1;
  }

  // Kept until the end because the contact sheet is drawn from the same pixels. On a full run
  // bitmaps[i] belongs to specs[i].
  std::vector<SkBitmap *> bitmaps;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> packed;
  // Runs parallel to packed: the same index gives an image's bytes and its catalogue entry. The
  // pointers stay valid because specs is not changed after parsing.
  std::vector<const tools::images::ImageSpec *> packedSpecs;
  std::string list;
  int status = 0;
  for (const tools::images::ImageSpec &spec : specs) {
    SkBitmap *bitmap = new SkBitmap;
    // Stored before drawing so that the cleanup loop also frees the bitmap of an image that
    // failed.
    bitmaps.push_back(bitmap);
    if (!tools::images::DrawImage(spec, fonts, bitmap, &error)) {
      std::fprintf(stderr, "imagegen: %s:%d: %s\n", catalogue.c_str(), spec.line, error.c_str());
      status = 1;
      break;
    }
    std::vector<uint8_t> encoded;
    bool encodedOk = spec.bmp ? tools::images::EncodeBmp(*bitmap, &encoded) : tools::images::EncodePng(*bitmap, &encoded);
    // Provider images are named by id, so id 7 becomes png/7.png, or png/7.bmp when stored as BMP.
    // The rest use the file name from the catalogue.
    std::string name = spec.id != 0 ? "png/" + std::to_string(spec.id) + (spec.bmp ? ".bmp" : ".png") : spec.file;
    if (!encodedOk || !WriteAll(out + "/" + name, encoded)) {
      std::fprintf(stderr, "imagegen: cannot write %s/%s\n", out.c_str(), name.c_str());
      status = 1;
      break;
    }
    // The first word is the id, the GUID, or the literal "file" when an image has neither. A 32 by
    // 16 provider image with id 7 gives "7 png/7.png 32x16". Lines keep the catalogue's order,
    // unlike the pack.
    list += (spec.id != 0 ? std::to_string(spec.id) : spec.guid.empty() ? "file" : spec.guid) + " " + name + " " +
            std::to_string(spec.width) + "x" + std::to_string(spec.height) + "\n";
    if (spec.id != 0) {
      // The bytes are moved out, so this has to follow the write to disk that still reads them.
      packed.emplace_back(spec.id, std::move(encoded));
      packedSpecs.push_back(&spec);
    }
  }

  if (status == 0) {
    // The pack: header, entries sorted by id, then the encoded images.
    std::vector<size_t> order(packed.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // Indices are sorted instead of packed itself, which keeps packed and packedSpecs matched. Ids
    // 9, 3, 5 give the order 1, 2, 0.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return packed[a].first < packed[b].first; });
    host::images::IMAGE_PACK_HEADER header{host::images::kImagePackSignature, host::images::kImagePackVersion,
                                           (uint32_t)packed.size(), sizeof(host::images::IMAGE_PACK_ENTRY)};
    // Header and entry table are sized up front, so the first image starts right after the table
    // and each entry can be filled in while the images are appended.
    std::vector<uint8_t> pack(sizeof(header) + packed.size() * sizeof(host::images::IMAGE_PACK_ENTRY));
    std::memcpy(pack.data(), &header, sizeof(header));
    for (size_t slot = 0; slot < order.size(); slot++) {
      size_t i = order[slot];
      host::images::IMAGE_PACK_ENTRY entry{};
      entry.Id = packed[i].first;
      entry.Format = packedSpecs[i]->bmp ? host::images::kImageFormatBmp : host::images::kImageFormatPng;
      entry.Width = (uint16_t)packedSpecs[i]->width;
      entry.Height = (uint16_t)packedSpecs[i]->height;
      // Taken before the image is appended, so it is the image's start measured from the beginning
      // of the pack. If the table ends at T and the first image has 100 bytes, the second entry
      // gets T + 100.
      entry.Offset = (uint32_t)pack.size();
      entry.Size = (uint32_t)packed[i].second.size();
      // The address is computed anew for each slot because the insert below may move the vector's
      // storage.
      std::memcpy(pack.data() + sizeof(header) + slot * sizeof(entry), &entry, sizeof(entry));
      pack.insert(pack.end(), packed[i].second.begin(), packed[i].second.end());
    }
    SkBitmap sheet;
    std::vector<uint8_t> sheetPng;
    // The steps run in this order and stop at the first failure; files finished before it stay in
    // DIR.
    if (!WriteAll(out + "/Images.pack", pack) ||
        !WriteAll(out + "/Images.list", std::vector<uint8_t>(list.begin(), list.end())) ||
        !tools::images::DrawContactSheet(specs, bitmaps, fonts, &sheet) ||
        !tools::images::EncodePng(sheet, &sheetPng) || !WriteAll(out + "/ContactSheet.png", sheetPng)) {
      std::fprintf(stderr, "imagegen: cannot write the pack, the list or the contact sheet in %s\n", out.c_str());
      status = 1;
    }
  }
  // Bitmaps and typefaces go before the graphics layer and the core they were created under are
  // shut down.
  for (SkBitmap *bitmap : bitmaps) delete bitmap;
  fonts.regular->unref();
  fonts.bold->unref();
  SkGraphics::Term();
  host::ShutdownCore();
  return status;
}

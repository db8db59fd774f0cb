// Fuzz target of fvbuild's manifest parser: any text is refused with a message, or builds an
// image (or is refused with a message) whose volume headers the board's parser reads back. Paths after
// '@' are looked up in a folder that does not exist, so that the run reads no files.
// fuzz-deps: fw_tool_fvbuild
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/fv/FvImage.h"
#include "tools/fv/FvBuilder.h"

namespace {

// Bytes of block padding an input may ask for before the build is skipped: larger images take
// long to make without finding more.
constexpr uint64_t kFuzzBlockBytes = 1u << 20;

uint64_t BlockBytes(const tools::fv::VolumeSpec &volume);

uint64_t BlockBytes(const std::vector<tools::fv::SectionSpec> &sections) {
  uint64_t total = 0;
  for (const tools::fv::SectionSpec &section : sections) {
    total += BlockBytes(section.children);
    if (section.volume) {
      total += BlockBytes(*section.volume);
    }
  }
  return total;
}

uint64_t BlockBytes(const tools::fv::VolumeSpec &volume) {
  uint64_t total = volume.blockSize;
  for (const tools::fv::FileSpec &file : volume.files) {
    total += BlockBytes(file.sections);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  tools::fv::Manifest manifest;
  std::string error;
  if (!tools::fv::ParseManifest(text, "/nonexistent-fuzz-folder", &manifest, &error, {{"NAME", "value"}})) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused manifest has no message\n");
      std::abort();
    }
    return 0;
  }
  uint64_t blocks = 0;
  for (const tools::fv::VolumeSpec &volume : manifest.volumes) {
    blocks += BlockBytes(volume);
  }
  for (const tools::fv::FileSpec &file : manifest.files) {
    blocks += BlockBytes(file.sections);
  }
  if (blocks > kFuzzBlockBytes) {
    return 0;
  }
  std::vector<uint8_t> image;
  if (!tools::fv::BuildManifest(manifest, &image, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused build has no message\n");
      std::abort();
    }
    return 0;
  }
  if (image.empty()) {
    std::fprintf(stderr, "a manifest built an empty image\n");
    std::abort();
  }
  // The volumes lie one after another and fill the image.
  size_t offset = 0;
  for (size_t i = 0; i < manifest.volumes.size(); i++) {
    host::fv::Volume parsed;
    if (EFI_ERROR(host::fv::ParseVolume(image.data() + offset, image.size() - offset, &parsed)) ||
        parsed.length == 0) {
      std::fprintf(stderr, "built volume %zu does not read back\n", i);
      std::abort();
    }
    offset += parsed.length;
  }
  if (!manifest.volumes.empty() && offset != image.size()) {
    std::fprintf(stderr, "the built volumes do not fill the image\n");
    std::abort();
  }
  return 0;
}

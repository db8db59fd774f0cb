// Builder of firmware-volume images: sections, FFS files and volumes from a description, and
// the small manifest language that fvbuild reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Pi/PiFirmwareVolume.h"

namespace tools::fv {

struct VolumeSpec;

// Limits of what fvbuild makes: the largest block of a volume (no flash part erases more at once),
// and the largest image or input file (flash parts of boards hold far less).
constexpr uint32_t kMaxBlockSize = 16u << 20;
constexpr size_t kMaxImageSize = 256u << 20;

enum class SectionKind {
  kRaw,
  kPe32,
  kTe,
  kUserInterface,
  kVersion,
  kFreeform,         // FREEFORM_SUBTYPE_GUID: guid, data.
  kLzma,             // GUID-defined, LZMA-compressed: children.
  kUncompressed,     // COMPRESSION section of type "not compressed": children.
  kLzmaCompression,  // COMPRESSION section of type EFI_CUSTOMIZED_COMPRESSION (LZMA): children.
  kVolume,           // FIRMWARE_VOLUME_IMAGE: volume.
};

struct SectionSpec {
  SectionKind kind = SectionKind::kRaw;
  std::vector<uint8_t> data;
  std::string text;  // User interface name, version string.
  uint16_t buildNumber = 0;
  EFI_GUID guid{};
  std::vector<SectionSpec> children;
  std::shared_ptr<VolumeSpec> volume;
};

struct FileSpec {
  EFI_GUID name{};
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_FREEFORM;
  bool checksum = false;              // FFS_ATTRIB_CHECKSUM with the data's checksum.
  std::vector<SectionSpec> sections;  // Every type but RAW.
  std::vector<uint8_t> raw;           // RAW files: the bytes.
  std::vector<uint8_t> prebuilt;      // A whole FFS file built before; the fields above unused.
};

struct VolumeSpec {
  bool hasName = false;  // Writes an extended header with the name.
  EFI_GUID name{};
  uint32_t blockSize = 0x1000;
  bool erasePolarity = true;
  bool ffs3 = false;
  std::vector<FileSpec> files;
};

// An LZMA stream in the "alone" layout (properties, dictionary size, uncompressed size, stream),
// as GUID-defined LZMA sections carry it. False when liblzma fails.
bool LzmaCompressAlone(const std::vector<uint8_t> &input, std::vector<uint8_t> *output,
                       std::string *error);

// Each returns the encoded bytes, or false with a message.
bool BuildSection(const SectionSpec &spec, std::vector<uint8_t> *out, std::string *error);
bool BuildSectionStream(const std::vector<SectionSpec> &specs, std::vector<uint8_t> *out,
                        std::string *error);
bool BuildFile(const FileSpec &spec, bool erasePolarity, bool ffs3, std::vector<uint8_t> *out,
               std::string *error);
bool BuildVolume(const VolumeSpec &spec, std::vector<uint8_t> *out, std::string *error);

// A manifest: volumes (written one after another) or bare files (written as .ffs files one
// after another, each 8-byte aligned).
struct Manifest {
  std::vector<VolumeSpec> volumes;
  std::vector<FileSpec> files;
};

// Parses manifest text. Paths after '@' are relative to baseDir. ${NAME} is replaced by the
// value of NAME in variables before the text is read; an unknown name is an error.
bool ParseManifest(const std::string &text, const std::string &baseDir, Manifest *manifest,
                   std::string *error,
                   const std::map<std::string, std::string> &variables = {});

bool BuildManifest(const Manifest &manifest, std::vector<uint8_t> *out, std::string *error);

}  // namespace tools::fv

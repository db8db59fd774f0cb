// Parser of firmware-volume images held in memory: volume headers, FFS files and section
// trees, with LZMA and uncompressed encapsulations opened. Every header, size and offset is
// outside data and is checked against the bytes it came from; a damaged volume is refused and a
// damaged file or section ends the walk of its list, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Pi/PiFirmwareVolume.h"

namespace host::fv {

// Limits against hostile images: nesting of encapsulations and volumes, and bytes one LZMA
// section may unpack to.
constexpr unsigned kMaxNesting = 12;
constexpr size_t kMaxDecodedSize = 64u << 20;

// Bytes that the encapsulations of one image may unpack to together, however many walks of its
// files and nested volumes there are: handed to each walk, which draws on it.
constexpr size_t kImageDecodeBudget = 128u << 20;
struct DecodeBudget {
  size_t remaining = kImageDecodeBudget;
  bool spent = false;  // An encapsulation was left closed because the budget did not cover it.
};

enum class SectionState {
  kOk,
  kUnsupported,  // An encapsulation this board cannot open (standard compression, unknown GUID).
  kDamaged,      // An encapsulation whose contents could not be decoded or walked.
};

struct Section {
  EFI_SECTION_TYPE type = 0;
  const uint8_t *start = nullptr;  // Header.
  size_t totalSize = 0;            // Header included.
  size_t headerSize = 0;           // Common header: 4, or 8 for the long form.
  const uint8_t *data = nullptr;   // Behind the common header (what ReadSection returns).
  size_t dataSize = 0;
  // Encapsulations: the sections inside, and the decoded bytes they point into.
  SectionState state = SectionState::kOk;
  EFI_GUID guid{};  // GUID-defined: its definition GUID; freeform: its subtype GUID.
  std::shared_ptr<std::vector<uint8_t>> decoded;
  std::vector<Section> children;
};

struct File {
  EFI_GUID name{};
  EFI_FV_FILETYPE type = 0;
  EFI_FFS_FILE_ATTRIBUTES attributes = 0;
  size_t offset = 0;  // From the volume start.
  size_t totalSize = 0;
  size_t headerSize = 0;
  const uint8_t *data = nullptr;  // Behind the header.
  size_t dataSize = 0;
};

struct Volume {
  const uint8_t *start = nullptr;
  size_t length = 0;
  size_t headerLength = 0;
  EFI_GUID fileSystem{};
  EFI_FVB_ATTRIBUTES_2 attributes = 0;
  bool hasName = false;
  EFI_GUID name{};  // From the extended header.
  size_t firstFileOffset = 0;
  std::vector<EFI_FV_BLOCK_MAP_ENTRY> blockMap;
  std::vector<File> files;
  bool filesTruncated = false;  // The walk stopped at a damaged file header.
  bool ErasePolarity() const { return (attributes & EFI_FVB2_ERASE_POLARITY) != 0; }
};

// Checks a volume header at the start of (data, size) and walks its files. Only FFS2 and FFS3
// volumes have files; other file systems give a volume with none.
// EFI_SUCCESS, or EFI_VOLUME_CORRUPTED when the header is damaged or does not fit.
[[nodiscard]] EFI_STATUS ParseVolume(const uint8_t *data, size_t size, Volume *volume);

// Walks a section stream. Encapsulations are opened up to kMaxNesting levels below depth.
// EFI_SUCCESS, or EFI_VOLUME_CORRUPTED when a section header is damaged (the sections before it
// are kept in *sections).
[[nodiscard]] EFI_STATUS ParseSections(const uint8_t *data, size_t size, unsigned depth,
                                       std::vector<Section> *sections);
// The same walk, drawing on a budget shared with other walks of the same image.
[[nodiscard]] EFI_STATUS ParseSections(const uint8_t *data, size_t size, unsigned depth, DecodeBudget *budget,
                                       std::vector<Section> *sections);

// Unpacks an LZMA stream in the "alone" layout (13-byte header). EFI_SUCCESS,
// EFI_VOLUME_CORRUPTED for a damaged stream, EFI_OUT_OF_RESOURCES past kMaxDecodedSize.
[[nodiscard]] EFI_STATUS LzmaDecodeAlone(const uint8_t *data, size_t size,
                                         std::vector<uint8_t> *out);

// Offsets of the volumes of a flash image: the "_FVH" signature at offset 40 of a header at any
// 8-byte boundary whose header checks out; the search goes on behind each volume found.
std::vector<size_t> FindVolumes(const uint8_t *data, size_t size);

// Sums used by the integrity checks.
uint16_t Sum16(const uint8_t *data, size_t size);
uint8_t Sum8(const uint8_t *data, size_t size);

// Decoded state of a file: the highest state bit set after erase polarity is applied.
uint8_t FileState(uint8_t storedState, bool erasePolarity);

std::string GuidToString(const EFI_GUID &guid);
bool ParseGuid(const std::string &text, EFI_GUID *guid);
std::string FileTypeName(EFI_FV_FILETYPE type);
std::string SectionTypeName(EFI_SECTION_TYPE type);
// The UTF-16 text of a user-interface section's data, narrowed to 8 bits a character.
std::string UiName(const Section &section);
// The name of a file: its first user-interface section, searched through encapsulations.
std::string FindUiName(const std::vector<Section> &sections);

}  // namespace host::fv

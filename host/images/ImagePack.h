// The image pack: the board's images by 16-bit id in one blob, as the driver's firmware file
// carries it in a freeform section and the board's image provider serves it. Little-endian:
// a 16-byte header, then Count entries sorted by id, then the encoded images (PNG or BMP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Uefi/Uefi.h"

namespace host::images {

constexpr uint32_t kImagePackSignature = 0x50495653;  // "SVIP" read as little-endian bytes.
constexpr uint32_t kImagePackVersion = 1;

enum ImageFormat : uint16_t { kImageFormatPng = 1, kImageFormatBmp = 2 };

#pragma pack(push, 1)
struct IMAGE_PACK_HEADER {
  uint32_t Signature;
  uint32_t Version;
  uint32_t Count;
  uint32_t EntrySize;  // sizeof(IMAGE_PACK_ENTRY).
};
struct IMAGE_PACK_ENTRY {
  uint16_t Id;
  uint16_t Format;  // ImageFormat.
  uint16_t Width;
  uint16_t Height;
  uint32_t Offset;  // From the start of the pack.
  uint32_t Size;
};
#pragma pack(pop)
static_assert(sizeof(IMAGE_PACK_HEADER) == 16);
static_assert(sizeof(IMAGE_PACK_ENTRY) == 16);
static_assert(offsetof(IMAGE_PACK_ENTRY, Offset) == 8);

// Subtype of the freeform section of the driver's firmware file that holds the pack.
// {4E1B7A8C-93D2-4C6F-A05E-7B2D19C4E3A1}
constexpr EFI_GUID kImagePackSectionGuid = {
    0x4E1B7A8C, 0x93D2, 0x4C6F, {0xA0, 0x5E, 0x7B, 0x2D, 0x19, 0xC4, 0xE3, 0xA1}};

// The image set the setup program asks the provider to hold: {CC5840D2-D8EA-459E-BAF4-349AC710EBBE}.
constexpr EFI_GUID kSetupImageSetGuid = {
    0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};

/**
  Finds an image of a pack. Every field of the header and of the entries is checked against
  Size before it is used.

  @return true with *Entry filled when the pack is sound and holds Id; false otherwise.
**/
inline bool FindPackedImage(const uint8_t *Pack, size_t Size, uint16_t Id, IMAGE_PACK_ENTRY *Entry) {
  if (Pack == nullptr || Size < sizeof(IMAGE_PACK_HEADER)) return false;
  IMAGE_PACK_HEADER Header;
  std::memcpy(&Header, Pack, sizeof(Header));
  if (Header.Signature != kImagePackSignature || Header.Version != kImagePackVersion ||
      Header.EntrySize != sizeof(IMAGE_PACK_ENTRY)) {
    return false;
  }
  if (Header.Count > (Size - sizeof(Header)) / sizeof(IMAGE_PACK_ENTRY)) return false;
  for (uint32_t Index = 0; Index < Header.Count; Index++) {
    IMAGE_PACK_ENTRY Candidate;
    std::memcpy(&Candidate, Pack + sizeof(Header) + Index * sizeof(Candidate), sizeof(Candidate));
    if (Candidate.Id != Id) continue;
    if (Candidate.Offset > Size || Candidate.Size > Size - Candidate.Offset || Candidate.Size == 0) {
      return false;
    }
    *Entry = Candidate;
    return true;
  }
  return false;
}

}  // namespace host::images

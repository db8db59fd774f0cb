// Parser of firmware-volume images held in memory. Every length read from the image is checked
// against the bytes that remain before it is used.
#include "host/fv/FvImage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Guid/FirmwareFileSystem.h"
#include "platform/Guid/LzmaDecompress.h"

extern "C" {
#include <lzma/LzmaDec.h>
}

namespace host::fv {

namespace {

// Bytes all encapsulations of one walk may unpack to together.
constexpr size_t kDecodeBudget = 128u << 20;

// One context is passed by pointer through a whole walk, so nested and sibling streams draw on the
// same budget. The spent flag tells a stream refused for lack of budget from a broken one, as both
// leave their section kDamaged.
struct WalkContext {
  size_t budget = kDecodeBudget;
  bool spent = false;
};

uint32_t Read32(const uint8_t *p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

uint16_t Read16(const uint8_t *p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

uint64_t Read64(const uint8_t *p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// The mask works only if alignment is a power of two: 13 aligned to 4 is (13 + 3) & ~3 = 16.
size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

EFI_GUID ReadGuid(const uint8_t *p) {
  EFI_GUID guid;
  std::memcpy(&guid, p, sizeof(guid));
  return guid;
}

// Returns null rather than throwing, so the C decoder can report SZ_ERROR_MEM and no exception has
// to cross its frames.
void *LzmaAlloc(void *, size_t size) { return ::operator new(size, std::nothrow); }
void LzmaFree(void *, void *address) { ::operator delete(address); }

// Declared ahead because the walk is mutually recursive: WalkSections describes a section,
// DescribeSection opens its contents, and OpenChildren walks them one level deeper.
EFI_STATUS WalkSections(const uint8_t *data, size_t size, unsigned depth, WalkContext *context,
                        std::vector<Section> *sections);

// Opens an encapsulation: its inner stream is (inner, innerSize), or a decoded copy.
void OpenChildren(Section *section, const uint8_t *inner, size_t innerSize, unsigned depth,
                  WalkContext *context) {
  if (depth + 1 > kMaxNesting) {
    section->state = SectionState::kDamaged;
    return;
  }
  // Damage stays local: the section is marked, children found before the fault are kept, and the
  // walk goes on with the next sibling.
  if (EFI_ERROR(WalkSections(inner, innerSize, depth + 1, context, &section->children))) {
    section->state = SectionState::kDamaged;
  }
}

// Decodes an LZMA stream, charges its size to the shared budget and walks the result. Depth is
// tested here too, ahead of the decoding, since OpenChildren would refuse the result anyway.
void OpenDecoded(Section *section, const uint8_t *packed, size_t packedSize, unsigned depth,
                 WalkContext *context) {
  if (depth + 1 > kMaxNesting) {
    section->state = SectionState::kDamaged;
    return;
  }
  auto decoded = std::make_shared<std::vector<uint8_t>>();
  // The size field follows 5 property bytes, and reading it first avoids unpacking what the budget
  // cannot cover. A stream too short to hold it goes on to LzmaDecodeAlone, which refuses it.
  if (packedSize >= LZMA_ALONE_HEADER_SIZE && Read64(packed + 5) > context->budget) {
    section->state = SectionState::kDamaged;
    context->spent = true;
    return;
  }
  if (EFI_ERROR(LzmaDecodeAlone(packed, packedSize, decoded.get()))) {
    section->state = SectionState::kDamaged;
    return;
  }
  // A successful decode yields exactly the declared size, tested above, so this cannot wrap. It is
  // charged before the children are opened: once 100 MiB of 128 are used, a nested stream may take
  // 28.
  context->budget -= decoded->size();
  // The children point into this buffer, so the section has to hold it for as long as they are
  // used.
  section->decoded = decoded;
  OpenChildren(section, decoded->data(), decoded->size(), depth, context);
}

// Fills the type-specific parts of one section whose bounds the caller has checked.
void DescribeSection(Section *section, unsigned depth, WalkContext *context) {
  const uint8_t *start = section->start;
  size_t total = section->totalSize;
  size_t header = section->headerSize;
  switch (section->type) {
    case EFI_SECTION_COMPRESSION: {
      size_t fixed = header + 5;  // UncompressedLength and CompressionType.
      if (total < fixed) {
        section->state = SectionState::kDamaged;
        return;
      }
      uint8_t kind = start[header + 4];
      if (kind == EFI_NOT_COMPRESSED) {
        OpenChildren(section, start + fixed, total - fixed, depth, context);
      } else if (kind == EFI_STANDARD_COMPRESSION) {
        section->state = SectionState::kUnsupported;
      } else {
        OpenDecoded(section, start + fixed, total - fixed, depth, context);
      }
      return;
    }
    case EFI_SECTION_GUID_DEFINED: {
      size_t fixed = header + 20;  // Definition GUID, DataOffset, Attributes.
      if (total < fixed) {
        section->state = SectionState::kDamaged;
        return;
      }
      section->guid = ReadGuid(start + header);
      // DataOffset counts from the start of the section, header included. With a 4-byte header the
      // fixed part is 24 bytes, so 24 is the lowest value accepted, and one equal to total means
      // empty contents.
      size_t dataOffset = Read16(start + header + 16);
      uint16_t attributes = Read16(start + header + 18);
      if (dataOffset < fixed || dataOffset > total) {
        section->state = SectionState::kDamaged;
        return;
      }
      // The attribute bit decides only for GUIDs not named here. A CRC32 section holds its
      // contents in plain form, so it is opened even with the bit set.
      if (section->guid == gLzmaCustomDecompressGuid) {
        OpenDecoded(section, start + dataOffset, total - dataOffset, depth, context);
      } else if (section->guid == gEfiCrc32GuidedSectionExtractionGuid ||
                 (attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
        OpenChildren(section, start + dataOffset, total - dataOffset, depth, context);
      } else {
        section->state = SectionState::kUnsupported;
      }
      return;
    }
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
      if (section->dataSize < sizeof(EFI_GUID)) {
        section->state = SectionState::kDamaged;
        return;
      }
      section->guid = ReadGuid(section->data);
      return;
    default: return;
  }
}

// Offsets and the 4-byte alignment are relative to data. A bad section size ends the walk, as the
// next start is then unknown, but sections already found stay in the list.
EFI_STATUS WalkSections(const uint8_t *data, size_t size, unsigned depth, WalkContext *context,
                        std::vector<Section> *sections) {
  size_t offset = 0;
  while (offset < size) {
    size_t remaining = size - offset;
    if (remaining < sizeof(EFI_COMMON_SECTION_HEADER)) {
      break;  // Padding behind the last section.
    }
    const uint8_t *p = data + offset;
    Section section;
    section.start = p;
    section.type = p[3];
    size_t total = FfsReadSize24(p);
    section.headerSize = sizeof(EFI_COMMON_SECTION_HEADER);
    // This marker in the 24-bit field means that the real size is in the 32-bit field behind it,
    // which makes the header longer.
    if (total == EFI_SECTION_SIZE_IN_HEADER2) {
      if (remaining < sizeof(EFI_COMMON_SECTION_HEADER2)) {
        return EFI_VOLUME_CORRUPTED;
      }
      total = Read32(p + 4);
      section.headerSize = sizeof(EFI_COMMON_SECTION_HEADER2);
    }
    // Refusing a total below the header size also refuses zero, which would never advance the
    // offset.
    if (total < section.headerSize || total > remaining) {
      return EFI_VOLUME_CORRUPTED;
    }
    section.totalSize = total;
    section.data = p + section.headerSize;
    section.dataSize = total - section.headerSize;
    DescribeSection(&section, depth, context);
    sections->push_back(std::move(section));
    size_t next = AlignUp(total, 4);
    if (next >= remaining) {
      break;
    }
    offset += next;
  }
  return EFI_SUCCESS;
}

// Checks the header of the volume at the start of (data, size); on success *length is the
// volume length and *firstFile the offset of its first file.
EFI_STATUS CheckVolumeHeader(const uint8_t *data, size_t size, Volume *volume) {
  if (size < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (Read32(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint64_t length = Read64(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  size_t headerLength = Read16(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  size_t extOffset = Read16(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset));
  if (headerLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || (headerLength & 1) != 0 ||
      length < headerLength || length > size) {
    return EFI_VOLUME_CORRUPTED;
  }
  // By now headerLength is known to lie inside data and to be even, which Sum16 needs to cover
  // every byte. The stored checksum makes the words add up to zero.
  if (Sum16(data, headerLength) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The block map runs to its zero entry, inside the header.
  volume->blockMap.clear();
  size_t entry = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  uint64_t mapped = 0;
  for (;;) {
    if (entry + sizeof(EFI_FV_BLOCK_MAP_ENTRY) > headerLength) {
      return EFI_VOLUME_CORRUPTED;
    }
    EFI_FV_BLOCK_MAP_ENTRY run{Read32(data + entry), Read32(data + entry + 4)};
    if (run.NumBlocks == 0 && run.Length == 0) {
      break;
    }
    if (run.NumBlocks == 0 || run.Length == 0) {
      return EFI_VOLUME_CORRUPTED;
    }
    // The product is formed in 64 bits, as two 32-bit factors could wrap. 16 blocks of 0x10000
    // bytes map 0x100000, and after the last run the sum must equal the volume length exactly.
    mapped += (uint64_t)run.NumBlocks * run.Length;
    if (mapped > length) {
      return EFI_VOLUME_CORRUPTED;
    }
    volume->blockMap.push_back(run);
    entry += sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  }
  if (volume->blockMap.empty() || mapped != length) {
    return EFI_VOLUME_CORRUPTED;
  }
  volume->start = data;
  volume->length = (size_t)length;
  volume->headerLength = headerLength;
  volume->fileSystem = ReadGuid(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid));
  volume->attributes = Read32(data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  volume->hasName = false;
  volume->firstFileOffset = AlignUp(headerLength, 8);
  // Zero means there is no extended header. The tests subtract from the length instead of adding
  // to the offset, so a large value from the image cannot wrap past them.
  if (extOffset != 0) {
    if (extOffset < headerLength || extOffset > volume->length ||
        volume->length - extOffset < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)) {
      return EFI_VOLUME_CORRUPTED;
    }
    size_t extSize = Read32(data + extOffset + 16);
    if (extSize < sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) || extSize > volume->length - extOffset) {
      return EFI_VOLUME_CORRUPTED;
    }
    volume->hasName = true;
    volume->name = ReadGuid(data + extOffset);
    // Files start behind the extended header, at the next multiple of 8 from the volume start:
    // offset 72 and size 20 give 92, rounded to 96.
    volume->firstFileOffset = AlignUp(extOffset + extSize, 8);
  }
  return EFI_SUCCESS;
}

bool IsErased(const uint8_t *p, size_t size, uint8_t erased) {
  for (size_t i = 0; i < size; i++) {
    if (p[i] != erased) {
      return false;
    }
  }
  return true;
}

// Steps from file to file on 8-byte boundaries and lists those whose state and checksums hold.
// Files that fail are left out but still stepped over by their size; a size that does not fit ends
// the walk with filesTruncated set.
void WalkFiles(Volume *volume) {
  const uint8_t *base = volume->start;
  bool ffs3 = volume->fileSystem == gEfiFirmwareFileSystem3Guid;
  uint8_t erased = volume->ErasePolarity() ? 0xFF : 0x00;
  size_t offset = volume->firstFileOffset;
  while (offset < volume->length && volume->length - offset >= sizeof(EFI_FFS_FILE_HEADER)) {
    const uint8_t *p = base + offset;
    size_t remaining = volume->length - offset;
    if (IsErased(p, sizeof(EFI_FFS_FILE_HEADER), erased)) {
      return;  // Free space.
    }
    // Header fields are read by offset: GUID at 0, header checksum at 16, file checksum at 17,
    // type at 18, attributes at 19, 24-bit size at 20 and state at 23.
    uint8_t attributes = p[19];
    size_t headerSize = sizeof(EFI_FFS_FILE_HEADER);
    uint64_t total = FfsReadSize24(p + 20);
    if ((attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
      if (!ffs3 || remaining < sizeof(EFI_FFS_FILE_HEADER2)) {
        volume->filesTruncated = true;
        return;
      }
      headerSize = sizeof(EFI_FFS_FILE_HEADER2);
      total = Read64(p + 24);
    }
    if (total < headerSize || total > remaining) {
      volume->filesTruncated = true;
      return;
    }
    uint8_t state = FileState(p[23], volume->ErasePolarity());
    bool listed = state == EFI_FILE_DATA_VALID || state == EFI_FILE_MARKED_FOR_UPDATE;
    if (listed) {
      // The header sums to zero with State and the file checksum counted as zero.
      uint8_t sum = (uint8_t)(Sum8(p, headerSize) - p[23] - p[17]);
      if (sum != 0) {
        listed = false;
      }
    }
    File file;
    file.name = ReadGuid(p);
    file.type = p[18];
    file.attributes = attributes;
    file.offset = offset;
    file.totalSize = (size_t)total;
    file.headerSize = headerSize;
    file.data = p + headerSize;
    file.dataSize = (size_t)total - headerSize;
    // The file checksum covers the contents without the header, and is compared only if the file's
    // attribute says that it was computed.
    if (listed && (attributes & FFS_ATTRIB_CHECKSUM) != 0 &&
        (uint8_t)(Sum8(file.data, file.dataSize) + p[17]) != 0) {
      listed = false;
    }
    if (listed) {
      volume->files.push_back(file);
    }
    size_t next = AlignUp((size_t)total, 8);
    if (next >= remaining) {
      return;
    }
    offset += next;
  }
}

}  // namespace

// Adds modulo 65536 and ignores an odd last byte.
uint16_t Sum16(const uint8_t *data, size_t size) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    sum = (uint16_t)(sum + Read16(data + i));
  }
  return sum;
}

uint8_t Sum8(const uint8_t *data, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; i++) {
    sum = (uint8_t)(sum + data[i]);
  }
  return sum;
}

// State bits are set one after another during a file's life, so the highest one set is the current
// state. With erase polarity set they are stored inverted: 0xF8 becomes 0x07, whose highest bit is
// 0x04. No bit set gives 0.
uint8_t FileState(uint8_t storedState, bool erasePolarity) {
  uint8_t state = erasePolarity ? (uint8_t)~storedState : storedState;
  uint8_t highest = 0x80;
  while (highest != 0 && (state & highest) == 0) {
    highest >>= 1;
  }
  return highest;
}

// The volume is reset again after a failed check, because CheckVolumeHeader fills it as it goes.
// Other file systems succeed with an empty file list, and a broken file chain also returns
// EFI_SUCCESS and shows in filesTruncated.
EFI_STATUS ParseVolume(const uint8_t *data, size_t size, Volume *volume) {
  *volume = Volume();
  EFI_STATUS status = CheckVolumeHeader(data, size, volume);
  if (EFI_ERROR(status)) {
    *volume = Volume();
    return status;
  }
  if (volume->fileSystem == gEfiFirmwareFileSystem2Guid ||
      volume->fileSystem == gEfiFirmwareFileSystem3Guid) {
    WalkFiles(volume);
  }
  return EFI_SUCCESS;
}

// Each call starts with a fresh budget; the overload with a DecodeBudget bounds several calls
// together.
EFI_STATUS ParseSections(const uint8_t *data, size_t size, unsigned depth,
                         std::vector<Section> *sections) {
  WalkContext context;
  return WalkSections(data, size, depth, &context, sections);
}

EFI_STATUS ParseSections(const uint8_t *data, size_t size, unsigned depth, DecodeBudget *budget,
                         std::vector<Section> *sections) {
  WalkContext context;
  context.budget = budget->remaining;
  EFI_STATUS status = WalkSections(data, size, depth, &context, sections);
  // Written back even when the walk failed, as streams decoded before the failure have used their
  // share. Once set, spent stays set.
  budget->remaining = context.budget;
  budget->spent = budget->spent || context.spent;
  return status;
}

// The input is 5 property bytes, a 64-bit unpacked size and then the stream. A failure status
// leaves out empty.
EFI_STATUS LzmaDecodeAlone(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
  out->clear();
  if (size < LZMA_ALONE_HEADER_SIZE) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint64_t expected = Read64(data + 5);
  // Tested before the resize, so a damaged size field cannot ask for an enormous allocation.
  if (expected > kMaxDecodedSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  out->resize((size_t)expected);
  SizeT destLength = (SizeT)expected;
  SizeT sourceLength = size - LZMA_ALONE_HEADER_SIZE;
  ELzmaStatus lzmaStatus;
  ISzAlloc allocator = {LzmaAlloc, LzmaFree};
  // LzmaDecode replaces destLength with the number of bytes it produced, so comparing it with
  // expected below catches a stream that ends early.
  SRes result = LzmaDecode(out->data(), &destLength, data + LZMA_ALONE_HEADER_SIZE, &sourceLength,
                           data, LZMA_PROPS_SIZE, LZMA_FINISH_END, &lzmaStatus, &allocator);
  if (result == SZ_ERROR_MEM) {
    out->clear();
    return EFI_OUT_OF_RESOURCES;
  }
  if (result != SZ_OK || destLength != expected) {
    out->clear();
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// Tries offsets in steps of 8 and, after a hit, jumps over the whole volume, so volumes nested in
// it are not listed. A candidate whose header fails advances by 8 only.
std::vector<size_t> FindVolumes(const uint8_t *data, size_t size) {
  std::vector<size_t> found;
  size_t offset = 0;
  while (size >= sizeof(EFI_FIRMWARE_VOLUME_HEADER) &&
         offset <= size - sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    Volume volume;
    if (Read32(data + offset + 40) == EFI_FVH_SIGNATURE &&
        !EFI_ERROR(CheckVolumeHeader(data + offset, size - offset, &volume))) {
      found.push_back(offset);
      size_t step = AlignUp(volume.length, 8);
      if (step > size - offset) {
        break;
      }
      offset += step;
    } else {
      offset += 8;
    }
  }
  return found;
}

std::string GuidToString(const EFI_GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

bool ParseGuid(const std::string &text, EFI_GUID *guid) {
  unsigned int d1, d2, d3, b[8];
  char tail;
  // Eleven conversions are 3 numbers and 8 bytes; a twelfth, the tail, would mean extra text.
  if (text.size() != 36 ||
      std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                  &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11) {
    return false;
  }
  // %x also accepts fewer digits than its width, so the dash positions are checked to pin the
  // group lengths. guid is written only after all checks pass.
  for (size_t i : {8u, 13u, 18u, 23u}) {
    if (text[i] != '-') {
      return false;
    }
  }
  guid->Data1 = d1;
  guid->Data2 = (uint16_t)d2;
  guid->Data3 = (uint16_t)d3;
  for (int i = 0; i < 8; i++) {
    guid->Data4[i] = (uint8_t)b[i];
  }
  return true;
}

std::string FileTypeName(EFI_FV_FILETYPE type) {
  switch (type) {
    case EFI_FV_FILETYPE_RAW: return "RAW";
    case EFI_FV_FILETYPE_FREEFORM: return "FREEFORM";
    case EFI_FV_FILETYPE_SECURITY_CORE: return "SECURITY_CORE";
    case EFI_FV_FILETYPE_PEI_CORE: return "PEI_CORE";
    case EFI_FV_FILETYPE_DXE_CORE: return "DXE_CORE";
    case EFI_FV_FILETYPE_PEIM: return "PEIM";
    case EFI_FV_FILETYPE_DRIVER: return "DRIVER";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER: return "COMBINED_PEIM_DRIVER";
    case EFI_FV_FILETYPE_APPLICATION: return "APPLICATION";
    case EFI_FV_FILETYPE_MM: return "MM";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE: return "FIRMWARE_VOLUME_IMAGE";
    case EFI_FV_FILETYPE_COMBINED_MM_DXE: return "COMBINED_MM_DXE";
    case EFI_FV_FILETYPE_MM_CORE: return "MM_CORE";
    case EFI_FV_FILETYPE_MM_STANDALONE: return "MM_STANDALONE";
    case EFI_FV_FILETYPE_MM_CORE_STANDALONE: return "MM_CORE_STANDALONE";
    case EFI_FV_FILETYPE_FFS_PAD: return "PAD";
    default: {
      char text[8];
      std::snprintf(text, sizeof(text), "0x%02X", type);
      return text;
    }
  }
}

std::string SectionTypeName(EFI_SECTION_TYPE type) {
  switch (type) {
    case EFI_SECTION_COMPRESSION: return "COMPRESSION";
    case EFI_SECTION_GUID_DEFINED: return "GUID_DEFINED";
    case EFI_SECTION_DISPOSABLE: return "DISPOSABLE";
    case EFI_SECTION_PE32: return "PE32";
    case EFI_SECTION_PIC: return "PIC";
    case EFI_SECTION_TE: return "TE";
    case EFI_SECTION_DXE_DEPEX: return "DXE_DEPEX";
    case EFI_SECTION_VERSION: return "VERSION";
    case EFI_SECTION_USER_INTERFACE: return "USER_INTERFACE";
    case EFI_SECTION_COMPATIBILITY16: return "COMPATIBILITY16";
    case EFI_SECTION_FIRMWARE_VOLUME_IMAGE: return "FIRMWARE_VOLUME_IMAGE";
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID: return "FREEFORM_SUBTYPE_GUID";
    case EFI_SECTION_RAW: return "RAW";
    case EFI_SECTION_PEI_DEPEX: return "PEI_DEPEX";
    case EFI_SECTION_MM_DEPEX: return "MM_DEPEX";
    default: {
      char text[8];
      std::snprintf(text, sizeof(text), "0x%02X", type);
      return text;
    }
  }
}

// Reads UTF-16 units up to a zero unit or the end of the data, so the terminator may be missing.
// Units from 0x80 up become '?', and an odd last byte is ignored.
std::string UiName(const Section &section) {
  std::string name;
  for (size_t i = 0; i + 1 < section.dataSize; i += 2) {
    uint16_t c = Read16(section.data + i);
    if (c == 0) {
      break;
    }
    name.push_back((char)(c < 0x80 ? c : '?'));
  }
  return name;
}

// Searches depth first: a section's children come before its next sibling. An empty result from
// the children lets the search go on, while an empty name at the current level ends it.
std::string FindUiName(const std::vector<Section> &sections) {
  for (const Section &section : sections) {
    if (section.type == EFI_SECTION_USER_INTERFACE) {
      return UiName(section);
    }
    std::string inner = FindUiName(section.children);
    if (!inner.empty()) {
      return inner;
    }
  }
  return "";
}

}  // namespace host::fv

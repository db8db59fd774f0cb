// Builder of firmware-volume images and the parser of fvbuild's manifest language.
//
// Manifest language (comments run from '#' to the end of the line):
//
//   volume [name=GUID] [block-size=N] [erase-polarity=0|1] [ffs3] { FILE... }
//   file GUID TYPE [checksum] { SECTION... }     TYPE: RAW, FREEFORM, DRIVER, ..., or 0xNN
//   SECTION:
//     raw DATA | pe32 DATA | te DATA | ui "Name" | version N "Text" | freeform GUID DATA
//     lzma { SECTION... }           GUID-defined section, LZMA-compressed
//     uncompressed { SECTION... }   compression section of type "not compressed"
//     lzma-compression { SECTION... }   compression section of type 2, LZMA data
//     fv [volume options] { FILE... }   firmware-volume image section
//   DATA: @path (relative to the manifest) | hex:0011AA... | "text" (its bytes, no terminator)
//   ffs DATA                      in a volume: one FFS file built before (a bare-file manifest's
//                                 output), taken as it is
//   ${NAME}                       replaced by the value given for NAME (fvbuild -D NAME=VALUE)
//
// A RAW file holds only raw DATA lines, which are its bytes. Top-level volumes are written one
// after another; top-level files are written as FFS files one after another.
#include "tools/fv/FvBuilder.h"

#include <lzma.h>

#include <cstring>
#include <map>

#include "host/fv/FvImage.h"
#include "host/support/FileIo.h"
#include "platform/Guid/FirmwareFileSystem.h"
#include "platform/Guid/LzmaDecompress.h"

namespace tools::fv {

namespace {

// The data must not lie inside out itself, because the insert may move the vector's storage while
// it copies.
void Append(std::vector<uint8_t> *out, const void *data, size_t size) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Alignment counts from the start of the vector, so the caller's buffer must itself begin at an
// aligned place in the final image. A size of 29 with alignment 8 grows to 32; an aligned size
// stays as it is. The alignment must not be 0.
void PadTo(std::vector<uint8_t> *out, size_t alignment, uint8_t fill) {
  while (out->size() % alignment != 0) {
    out->push_back(fill);
  }
}

// A section header for a body of bodySize bytes, long form when the size needs it.
void AppendSectionHeader(std::vector<uint8_t> *out, EFI_SECTION_TYPE type, size_t fixedSize,
                         size_t bodySize, size_t *headerSize) {
  // The total covers the common header, the type's own fixed fields and the body. The caller
  // appends the last two after this call, so fixedSize and bodySize must match what it then
  // writes.
  size_t total = sizeof(EFI_COMMON_SECTION_HEADER) + fixedSize + bodySize;
  if (total < EFI_SECTION_SIZE_IN_HEADER2) {
    EFI_COMMON_SECTION_HEADER header{};
    FfsWriteSize24(header.Size, (UINT32)total);
    header.Type = type;
    Append(out, &header, sizeof(header));
    *headerSize = sizeof(header);
  } else {
    // A total equal to EFI_SECTION_SIZE_IN_HEADER2 also takes this form, because that value in the
    // 24-bit size field is the mark that tells readers to use ExtendedSize.
    EFI_COMMON_SECTION_HEADER2 header{};
    FfsWriteSize24(header.Size, EFI_SECTION_SIZE_IN_HEADER2);
    header.Type = type;
    // The long header is 4 bytes longer than the short one counted in total. A plain body of
    // 0x1000000 bytes gives a total of 0x1000004 and an ExtendedSize of 0x1000008.
    header.ExtendedSize = (UINT32)(total + 4);
    Append(out, &header, sizeof(header));
    *headerSize = sizeof(header);
  }
}

// Serves the section types without fixed header fields; a type that has some can also come here
// with those fields placed at the front of body, as the version and freeform sections do.
void AppendSimple(std::vector<uint8_t> *out, EFI_SECTION_TYPE type,
                  const std::vector<uint8_t> &body) {
  size_t headerSize;
  AppendSectionHeader(out, type, 0, body.size(), &headerSize);
  Append(out, body.data(), body.size());
}

// Widens each byte to one little-endian code unit and adds a zero terminator, so "AB" becomes 41
// 00 42 00 00 00. There is no UTF-8 decoding, so the text is expected to be plain ASCII.
std::vector<uint8_t> Utf16(const std::string &text) {
  std::vector<uint8_t> bytes;
  for (unsigned char c : text) {
    bytes.push_back(c);
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace

// Writes a 13-byte header (one properties byte, a 4-byte dictionary size, an 8-byte uncompressed
// size) followed by the raw LZMA stream. The header is built by hand because the raw encoder emits
// none.
bool LzmaCompressAlone(const std::vector<uint8_t> &input, std::vector<uint8_t> *output,
                       std::string *error) {
  lzma_options_lzma options;
  // This liblzma call returns true on failure, unlike the functions here.
  if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
    *error = "liblzma has no default preset";
    return false;
  }
  // A dictionary larger than the input buys nothing.
  while (options.dict_size > 4096 && options.dict_size / 2 >= input.size()) {
    // Halving stops at the last size that still covers the input, or at 4096. For 100000 input
    // bytes an 8 MiB dictionary shrinks to 131072, since the next half, 65536, would be too small.
    options.dict_size /= 2;
  }
  // The stream has no end marker: the header carries the uncompressed size.
  options.ext_flags = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    *error = "liblzma could not start the encoder";
    return false;
  }
  // Header: properties byte, dictionary size, uncompressed size; all little-endian.
  output->assign(LZMA_ALONE_HEADER_SIZE, 0);
  (*output)[0] = (uint8_t)((options.pb * 5 + options.lp) * 9 + options.lc);
  uint32_t dictionary = options.dict_size;
  uint64_t size = input.size();
  // Both values are copied in the host's byte order, so the header comes out right on a
  // little-endian build host.
  std::memcpy(output->data() + 1, &dictionary, sizeof(dictionary));
  std::memcpy(output->data() + 5, &size, sizeof(size));
  size_t used = output->size();
  // Data that does not compress can come out slightly larger than it went in. The slack lets the
  // encoder normally finish without the buffer growing; the loop below handles the rest.
  output->resize(used + input.size() + input.size() / 2 + 4096);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = output->data() + used;
  stream.avail_out = output->size() - used;
  lzma_ret ret;
  // The whole input is handed over at once, so the action is LZMA_FINISH from the first call, and
  // it is repeated until the encoder reports the end of the stream or an error.
  do {
    ret = lzma_code(&stream, LZMA_FINISH);
    if (ret == LZMA_OK && stream.avail_out == 0) {
      size_t filled = output->size();
      output->resize(filled * 2);
      // The resize may have moved the buffer, so the output pointer is computed anew from data()
      // and the number of bytes already filled.
      stream.next_out = output->data() + filled;
      stream.avail_out = output->size() - filled;
    }
  } while (ret == LZMA_OK);
  size_t produced = stream.total_out;
  // The encoder is released before its result is checked, so the failure path frees it too.
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) {
    *error = "liblzma failed to compress";
    return false;
  }
  // total_out counts the encoder's bytes alone, so the header's length is added before the unused
  // tail is cut off.
  output->resize(used + produced);
  return true;
}

bool BuildSectionStream(const std::vector<SectionSpec> &specs, std::vector<uint8_t> *out,
                        std::string *error) {
  out->clear();
  for (const SectionSpec &spec : specs) {
    // Padding goes before a section, not after it, so the stream ends with the last section's own
    // bytes. A 7-byte section is followed by one zero byte and the next section starts at offset
    // 8.
    PadTo(out, 4, 0);
    std::vector<uint8_t> section;
    if (!BuildSection(spec, &section, error)) {
      return false;
    }
    Append(out, section.data(), section.size());
  }
  return true;
}

// Turns one spec into a complete section, header included. Encapsulating kinds call
// BuildSectionStream or BuildVolume, which come back here for their children, so inner data is
// finished before the outer header that needs its size is written.
bool BuildSection(const SectionSpec &spec, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  switch (spec.kind) {
    case SectionKind::kRaw: AppendSimple(out, EFI_SECTION_RAW, spec.data); return true;
    case SectionKind::kPe32: AppendSimple(out, EFI_SECTION_PE32, spec.data); return true;
    case SectionKind::kTe: AppendSimple(out, EFI_SECTION_TE, spec.data); return true;
    case SectionKind::kUserInterface:
      AppendSimple(out, EFI_SECTION_USER_INTERFACE, Utf16(spec.text));
      return true;
    // The body is the 2-byte build number directly followed by the text in UTF-16.
    case SectionKind::kVersion: {
      std::vector<uint8_t> body(2);
      std::memcpy(body.data(), &spec.buildNumber, 2);
      std::vector<uint8_t> text = Utf16(spec.text);
      Append(&body, text.data(), text.size());
      AppendSimple(out, EFI_SECTION_VERSION, body);
      return true;
    }
    // The subtype GUID stands in front of the data and counts as part of the section's body.
    case SectionKind::kFreeform: {
      std::vector<uint8_t> body(sizeof(EFI_GUID));
      std::memcpy(body.data(), &spec.guid, sizeof(EFI_GUID));
      Append(&body, spec.data.data(), spec.data.size());
      AppendSimple(out, EFI_SECTION_FREEFORM_SUBTYPE_GUID, body);
      return true;
    }
    case SectionKind::kLzma: {
      std::vector<uint8_t> inner, packed;
      if (!BuildSectionStream(spec.children, &inner, error) ||
          !LzmaCompressAlone(inner, &packed, error)) {
        return false;
      }
      size_t headerSize;
      // The 20 fixed bytes are the 16-byte GUID, the 2-byte data offset and the 2-byte attributes
      // appended below.
      AppendSectionHeader(out, EFI_SECTION_GUID_DEFINED, 20, packed.size(), &headerSize);
      Append(out, &gLzmaCustomDecompressGuid, sizeof(EFI_GUID));
      // The offset counts from the start of the section, so it depends on the header form: 24
      // behind a 4-byte header, 28 behind an 8-byte one.
      uint16_t dataOffset = (uint16_t)(headerSize + 20);
      // This attribute tells readers that the contents are unusable until the decoder named by the
      // GUID has processed them.
      uint16_t attributes = EFI_GUIDED_SECTION_PROCESSING_REQUIRED;
      Append(out, &dataOffset, 2);
      Append(out, &attributes, 2);
      Append(out, packed.data(), packed.size());
      return true;
    }
    case SectionKind::kUncompressed:
    // Both kinds share one layout and differ only in the type byte and in whether the body is the
    // plain stream or its compressed form.
    case SectionKind::kLzmaCompression: {
      std::vector<uint8_t> inner, packed;
      if (!BuildSectionStream(spec.children, &inner, error)) {
        return false;
      }
      uint8_t kind = EFI_NOT_COMPRESSED;
      const std::vector<uint8_t> *body = &inner;
      if (spec.kind == SectionKind::kLzmaCompression) {
        if (!LzmaCompressAlone(inner, &packed, error)) {
          return false;
        }
        kind = EFI_CUSTOMIZED_COMPRESSION;
        body = &packed;
      }
      size_t headerSize;
      // The 5 fixed bytes are the 4-byte uncompressed length and the 1-byte compression type.
      AppendSectionHeader(out, EFI_SECTION_COMPRESSION, 5, body->size(), &headerSize);
      // This is the length before compression in both cases, so it comes from inner and not from
      // body.
      uint32_t length = (uint32_t)inner.size();
      Append(out, &length, 4);
      Append(out, &kind, 1);
      Append(out, body->data(), body->size());
      return true;
    }
    case SectionKind::kVolume: {
      // The parser gives each such section a volume; the test covers specs put together by other
      // callers.
      if (!spec.volume) {
        *error = "firmware-volume section without a volume";
        return false;
      }
      std::vector<uint8_t> volume;
      if (!BuildVolume(*spec.volume, &volume, error)) {
        return false;
      }
      AppendSimple(out, EFI_SECTION_FIRMWARE_VOLUME_IMAGE, volume);
      return true;
    }
  }
  *error = "unknown section kind";
  // Each case above returns, so this point is reached only for a kind that none of them handles.
  return false;
}

// Checks a prebuilt FFS file and sets its state bits for the volume's erase polarity.
bool TakePrebuiltFile(const std::vector<uint8_t> &bytes, bool erasePolarity, bool ffs3,
                      std::vector<uint8_t> *out, std::string *error) {
  size_t headerSize = sizeof(EFI_FFS_FILE_HEADER);
  // Bytes 20 to 22 hold the file's 24-bit size, header included. Input too short for a header gets
  // size 0 and is refused by the range check below.
  uint64_t size = bytes.size() >= headerSize ? FfsReadSize24(bytes.data() + 20) : 0;
  if (bytes.size() >= sizeof(EFI_FFS_FILE_HEADER2) && (bytes[19] & FFS_ATTRIB_LARGE_FILE) != 0) {
    if (!ffs3) {
      *error = "a large prebuilt file needs an FFS3 volume";
      return false;
    }
    // A large file keeps its size as a 64-bit value at offset 24, behind the ordinary header, and
    // its header checksum covers the longer header.
    headerSize = sizeof(EFI_FFS_FILE_HEADER2);
    std::memcpy(&size, bytes.data() + 24, sizeof(size));
  }
  // A bare file may carry erased padding up to the next 8-byte boundary.
  if (size < headerSize || size > bytes.size() || bytes.size() - size >= 8) {
    *error = "prebuilt file is not one FFS file";
    return false;
  }
  // The header checksum is defined with the file checksum (byte 17) and the state (byte 23) taken
  // as zero, so both are subtracted from the sum. The rest must add up to 0 modulo 256.
  uint8_t sum = (uint8_t)(host::fv::Sum8(bytes.data(), headerSize) - bytes[17] - bytes[23]);
  if (sum != 0) {
    *error = "prebuilt file has a bad header checksum";
    return false;
  }
  out->assign(bytes.begin(), bytes.begin() + (long)size);
  // The state is rewritten because the file may have been built for the other polarity. That
  // leaves the header checksum valid, as it does not cover this byte.
  uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  (*out)[23] = erasePolarity ? (uint8_t)~state : state;
  return true;
}

bool BuildFile(const FileSpec &spec, bool erasePolarity, bool ffs3, std::vector<uint8_t> *out,
               std::string *error) {
  // A prebuilt file wins over the other fields of the spec: its name, type and sections are not
  // looked at.
  if (!spec.prebuilt.empty()) {
    return TakePrebuiltFile(spec.prebuilt, erasePolarity, ffs3, out, error);
  }
  std::vector<uint8_t> body;
  // A RAW file's bytes become the body directly, without section headers or padding.
  if (spec.type == EFI_FV_FILETYPE_RAW) {
    body = spec.raw;
  } else if (!BuildSectionStream(spec.sections, &body, error)) {
    return false;
  }
  // The test uses the short header's size, because it decides whether that header can still
  // describe the file.
  bool large = body.size() + sizeof(EFI_FFS_FILE_HEADER) > FFS_MAX_FILE_SIZE;
  if (large && !ffs3) {
    *error = "file " + host::fv::GuidToString(spec.name) + " is too large for an FFS2 volume";
    return false;
  }
  // One structure serves both forms, since the long header begins with the fields of the short
  // one. Only the first headerSize bytes are written out, so ExtendedSize stays behind for an
  // ordinary file.
  EFI_FFS_FILE_HEADER2 header{};
  header.Name = spec.name;
  header.Type = spec.type;
  header.Attributes = spec.checksum ? FFS_ATTRIB_CHECKSUM : 0;
  size_t headerSize = sizeof(EFI_FFS_FILE_HEADER);
  if (large) {
    headerSize = sizeof(EFI_FFS_FILE_HEADER2);
    header.Attributes |= FFS_ATTRIB_LARGE_FILE;
    // The 24-bit size field stays zero for a large file; readers take the size from here once they
    // see the attribute.
    header.ExtendedSize = headerSize + body.size();
  } else {
    FfsWriteSize24(header.Size, (UINT32)(headerSize + body.size()));
  }
  // These three fields must be zero while the header is summed, and the other fields must already
  // be final. Setting the state or the file checksum earlier would spoil the header checksum.
  header.IntegrityCheck.Checksum.Header = 0;
  header.IntegrityCheck.Checksum.File = 0;
  header.State = 0;
  uint8_t sum = host::fv::Sum8(reinterpret_cast<const uint8_t *>(&header), headerSize);
  // The checksum brings the 8-bit sum to zero: a sum of 0xF0 gives 0x10, and a sum of 0 gives
  // 0x100, which the cast cuts to 0.
  header.IntegrityCheck.Checksum.Header = (uint8_t)(0x100 - sum);
  // With the checksum option the value covers the body only, not the header; without it the field
  // holds the fixed constant instead.
  header.IntegrityCheck.Checksum.File =
      spec.checksum ? (uint8_t)(0x100 - host::fv::Sum8(body.data(), body.size()))
                    : (uint8_t)FFS_FIXED_CHECKSUM;
  uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  // State bits count as set when they differ from the erased value. On flash that erases to ones
  // the three bits 0x07 are therefore stored inverted, as 0xF8.
  header.State = erasePolarity ? (uint8_t)~state : state;
  out->clear();
  Append(out, &header, headerSize);
  Append(out, body.data(), body.size());
  return true;
}

bool BuildVolume(const VolumeSpec &spec, std::vector<uint8_t> *out, std::string *error) {
  // Later steps depend on this test: PadTo and the block count divide by the block size, and the
  // size limit subtracts it from kMaxImageSize.
  if (spec.blockSize == 0 || (spec.blockSize & 7) != 0 || spec.blockSize > kMaxBlockSize) {
    *error = "the block size must be a non-zero multiple of 8 up to " + std::to_string(kMaxBlockSize >> 20) + " MiB";
    return false;
  }
  uint8_t erased = spec.erasePolarity ? 0xFF : 0x00;
  // The header structure already contains one block-map entry; the second one counted here is the
  // terminator. That makes 64 + 8 = 72 bytes.
  const size_t headerLength = sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY);
  // The header's place is only reserved here, because the volume length and block count are known
  // once the files are in.
  std::vector<uint8_t> image(headerLength, 0);
  if (spec.hasName) {
    // The extended header follows the block map directly, which is why ExtHeaderOffset below
    // equals the header length.
    EFI_FIRMWARE_VOLUME_EXT_HEADER ext{spec.name, sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER)};
    Append(&image, &ext, sizeof(ext));
  }
  for (const FileSpec &file : spec.files) {
    // Files start at multiples of 8 from the start of the volume, and the gaps hold erased bytes.
    // With a 72-byte header and a 20-byte extended header, the first file starts at 96.
    PadTo(&image, 8, erased);
    std::vector<uint8_t> bytes;
    if (!BuildFile(file, spec.erasePolarity, spec.ffs3, &bytes, error)) {
      return false;
    }
    Append(&image, bytes.data(), bytes.size());
  }
  // Rounding up adds less than one block, so leaving a whole block of room keeps the padded volume
  // within the limit.
  if (image.size() > kMaxImageSize - spec.blockSize) {
    *error = "the volume would be larger than " + std::to_string(kMaxImageSize >> 20) + " MiB";
    return false;
  }
  // The free space at the end is filled with the erased value, and the size becomes a whole number
  // of blocks, so the division for NumBlocks below is exact.
  PadTo(&image, spec.blockSize, erased);
  EFI_FIRMWARE_VOLUME_HEADER header{};
  header.FileSystemGuid = spec.ffs3 ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid;
  header.FvLength = image.size();
  header.Signature = EFI_FVH_SIGNATURE;
  header.Attributes = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP |
                      EFI_FVB2_READ_STATUS | EFI_FVB2_WRITE_DISABLED_CAP |
                      EFI_FVB2_WRITE_ENABLED_CAP | EFI_FVB2_LOCK_CAP | EFI_FVB2_STICKY_WRITE |
                      EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_READ_LOCK_CAP | EFI_FVB2_WRITE_LOCK_CAP |
                      (3u << 16);  // 8-byte alignment.
  if (spec.erasePolarity) {
    header.Attributes |= EFI_FVB2_ERASE_POLARITY;
  }
  header.HeaderLength = (UINT16)headerLength;
  header.ExtHeaderOffset = spec.hasName ? (UINT16)headerLength : 0;
  header.Revision = EFI_FVH_REVISION;
  header.BlockMap[0].NumBlocks = (UINT32)(image.size() / spec.blockSize);
  header.BlockMap[0].Length = spec.blockSize;
  // The header goes into the image first with a zero checksum, so that the sum also covers the
  // terminating entry, and is copied again once the checksum is known.
  std::memcpy(image.data(), &header, sizeof(header));
  // The terminating block-map entry is already zero.
  uint16_t sum = host::fv::Sum16(image.data(), headerLength);
  // All 16-bit words of the header must add up to zero: a sum of 0x1234 gives the checksum 0xEDCC.
  header.Checksum = (uint16_t)(0x10000 - sum);
  std::memcpy(image.data(), &header, sizeof(header));
  *out = std::move(image);
  return true;
}

bool BuildManifest(const Manifest &manifest, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  for (const VolumeSpec &volume : manifest.volumes) {
    std::vector<uint8_t> bytes;
    if (!BuildVolume(volume, &bytes, error)) {
      return false;
    }
    // Comparing with the room left, instead of adding the sizes, avoids an overflow; out never
    // exceeds the limit at this point.
    if (bytes.size() > kMaxImageSize - out->size()) {
      *error = "the image would be larger than " + std::to_string(kMaxImageSize >> 20) + " MiB";
      return false;
    }
    Append(out, bytes.data(), bytes.size());
  }
  for (const FileSpec &file : manifest.files) {
    // Bare files are built for erase polarity 1, so the gaps between them are 0xFF. No padding
    // follows the last one.
    PadTo(out, 8, 0xFF);
    std::vector<uint8_t> bytes;
    // Without a surrounding volume there are no options to follow, so the large-file form is
    // permitted. A later "ffs" line adjusts the state bits to its volume.
    if (!BuildFile(file, true, true, &bytes, error)) {
      return false;
    }
    if (bytes.size() > kMaxImageSize - out->size()) {
      *error = "the image would be larger than " + std::to_string(kMaxImageSize >> 20) + " MiB";
      return false;
    }
    Append(out, bytes.data(), bytes.size());
  }
  return true;
}

//
// Manifest parser.
//

namespace {

// The quoted flag keeps a string such as "file" or "}" apart from the keyword or brace with the
// same text. The line is the one on which the token begins.
struct Token {
  std::string text;
  bool quoted = false;
  int line = 0;
};

bool Tokenize(const std::string &text, std::vector<Token> *tokens, std::string *error) {
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      line++;
      i++;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      i++;
    } else if (c == '#') {
      // The newline itself is left for the main loop, which counts it.
      while (i < text.size() && text[i] != '\n') {
        i++;
      }
    } else if (c == '{' || c == '}') {
      // A brace is a token of its own even without blanks around it, so "lzma{" gives two tokens.
      tokens->push_back({std::string(1, c), false, line});
      i++;
    } else if (c == '"') {
      // The token takes its line number before the loop, as a string may run over several lines
      // and an unterminated one should be reported where it opens.
      Token token{"", true, line};
      i++;
      while (i < text.size() && text[i] != '"') {
        // A backslash only makes the next character literal, which is how a quote or a backslash
        // gets into a string. There are no control escapes: \n gives the letter n.
        if (text[i] == '\\' && i + 1 < text.size()) {
          i++;
        }
        if (text[i] == '\n') {
          line++;
        }
        token.text.push_back(text[i]);
        i++;
      }
      if (i == text.size()) {
        *error = "line " + std::to_string(token.line) + ": unterminated string";
        return false;
      }
      i++;
      tokens->push_back(token);
    } else {
      // A bare word ends at a blank, brace, quote or '#', so a path containing one of these cannot
      // be written after '@'.
      Token token{"", false, line};
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
             text[i] != '\n' && text[i] != '{' && text[i] != '}' && text[i] != '"' &&
             text[i] != '#') {
        token.text.push_back(text[i]);
        i++;
      }
      tokens->push_back(token);
    }
  }
  return true;
}

// The map is built on the first call and shared afterwards. Names match in upper case only;
// ParseFile takes a word not found here as a number.
const std::map<std::string, EFI_FV_FILETYPE> &FileTypes() {
  static const std::map<std::string, EFI_FV_FILETYPE> types = {
      {"RAW", EFI_FV_FILETYPE_RAW},
      {"FREEFORM", EFI_FV_FILETYPE_FREEFORM},
      {"SECURITY_CORE", EFI_FV_FILETYPE_SECURITY_CORE},
      {"PEI_CORE", EFI_FV_FILETYPE_PEI_CORE},
      {"DXE_CORE", EFI_FV_FILETYPE_DXE_CORE},
      {"PEIM", EFI_FV_FILETYPE_PEIM},
      {"DRIVER", EFI_FV_FILETYPE_DRIVER},
      {"COMBINED_PEIM_DRIVER", EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER},
      {"APPLICATION", EFI_FV_FILETYPE_APPLICATION},
      {"MM", EFI_FV_FILETYPE_MM},
      {"FIRMWARE_VOLUME_IMAGE", EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE},
      {"COMBINED_MM_DXE", EFI_FV_FILETYPE_COMBINED_MM_DXE},
      {"MM_CORE", EFI_FV_FILETYPE_MM_CORE},
      {"MM_STANDALONE", EFI_FV_FILETYPE_MM_STANDALONE},
      {"MM_CORE_STANDALONE", EFI_FV_FILETYPE_MM_CORE_STANDALONE},
      {"PAD", EFI_FV_FILETYPE_FFS_PAD},
  };
  return types;
}

// Recursive-descent parser over the token list. Each parse step consumes tokens through mPos and
// returns false once mError is set, and its callers pass that up at once, so the first error is
// the one reported. The token list does not change during parsing, so references returned by
// Next() stay valid while nested parts are read.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string baseDir)
      : mTokens(std::move(tokens)), mBaseDir(std::move(baseDir)) {}

  bool ParseTop(Manifest *manifest) {
    while (!AtEnd()) {
      const Token &token = Next();
      if (token.text == "volume" && !token.quoted) {
        VolumeSpec volume;
        if (!ParseVolume(&volume, 0)) {
          return false;
        }
        manifest->volumes.push_back(std::move(volume));
      } else if (token.text == "file" && !token.quoted) {
        FileSpec file;
        if (!ParseFile(&file, 0)) {
          return false;
        }
        manifest->files.push_back(std::move(file));
      } else {
        return Fail(token, "expected 'volume' or 'file', found '" + token.text + "'");
      }
    }
    // Mixing is detected only after the whole manifest has been read, so a syntax error is
    // reported before it.
    if (!manifest->volumes.empty() && !manifest->files.empty()) {
      mError = "a manifest holds volumes or bare files, not both";
      return false;
    }
    if (manifest->volumes.empty() && manifest->files.empty()) {
      mError = "the manifest holds no volume and no file";
      return false;
    }
    return true;
  }

  const std::string &Error() const { return mError; }

 private:
  bool AtEnd() const { return mPos >= mTokens.size(); }

  const Token &Next() {
    static const Token end{"<end of manifest>", false, 0};
    if (AtEnd()) {
      return end;
    }
    return mTokens[mPos++];
  }

  const Token *Peek() const { return AtEnd() ? nullptr : &mTokens[mPos]; }

  // Returns false so that callers can report and leave in one statement.
  bool Fail(const Token &token, const std::string &message) {
    mError = "line " + std::to_string(token.line) + ": " + message;
    return false;
  }

  // A quoted brace does not count as the brace itself.
  bool Expect(const char *text) {
    const Token &token = Next();
    if (token.quoted || token.text != text) {
      return Fail(token, std::string("expected '") + text + "', found '" + token.text + "'");
    }
    return true;
  }

  bool ParseGuidToken(EFI_GUID *guid) {
    const Token &token = Next();
    if (!host::fv::ParseGuid(token.text, guid)) {
      return Fail(token, "bad GUID '" + token.text + "'");
    }
    return true;
  }

  bool ParseNumber(const Token &token, const std::string &text, uint64_t *value) {
    // Base 0 takes the radix from the prefix: "16" and "0x10" give 16, and "010" gives 8. stoull
    // throws on text without digits and on overflow, while trailing characters, as in "12k", show
    // up in used. A minus sign is accepted and wraps to a huge value, so callers check the range.
    try {
      size_t used = 0;
      *value = std::stoull(text, &used, 0);
      if (used != text.size()) {
        return Fail(token, "bad number '" + text + "'");
      }
    } catch (...) {
      return Fail(token, "bad number '" + text + "'");
    }
    return true;
  }

  bool ParseData(std::vector<uint8_t> *data) {
    const Token &token = Next();
    // Quoted text is taken literally before the other forms are tried, so "hex:00" in quotes is
    // six characters and not one byte.
    if (token.quoted) {
      data->assign(token.text.begin(), token.text.end());
      return true;
    }
    if (!token.text.empty() && token.text[0] == '@') {
      std::string path = token.text.substr(1);
      // A relative path counts from the manifest's directory, not from the working directory; an
      // absolute path is left alone.
      if (!path.empty() && path[0] != '/') {
        path = mBaseDir + "/" + path;
      }
      std::string error;
      if (!host::ReadRegularFile(path, data, &error, kMaxImageSize)) {
        return Fail(token, error);
      }
      return true;
    }
    if (token.text.rfind("hex:", 0) == 0) {
      std::string hex = token.text.substr(4);
      if (hex.size() % 2 != 0) {
        return Fail(token, "odd number of hex digits");
      }
      data->clear();
      // Each pair of digits becomes one byte, so hex:0011AA gives 00 11 AA. Nothing after the
      // colon gives empty data.
      for (size_t i = 0; i < hex.size(); i += 2) {
        uint64_t value;
        // Both characters are tested first, so signs and prefixes that a number parser might
        // accept cannot pass as digits. The cast keeps isxdigit defined for bytes above 0x7F.
        if (!isxdigit((unsigned char)hex[i]) || !isxdigit((unsigned char)hex[i + 1]) ||
            !ParseNumber(token, "0x" + hex.substr(i, 2), &value)) {
          return Fail(token, "bad hex data");
        }
        data->push_back((uint8_t)value);
      }
      return true;
    }
    return Fail(token, "expected data (@path, hex:..., or \"text\"), found '" + token.text + "'");
  }

  bool ParseVolumeOptions(VolumeSpec *volume) {
    // The loop only peeks at the opening brace and leaves it for the caller's Expect. When an
    // option is repeated, the last value holds.
    while (Peek() != nullptr && !Peek()->quoted && Peek()->text != "{") {
      const Token &token = Next();
      std::string key = token.text, value;
      // Only the first '=' splits the word; an option without one gets an empty value.
      size_t equals = key.find('=');
      if (equals != std::string::npos) {
        value = key.substr(equals + 1);
        key = key.substr(0, equals);
      }
      uint64_t number = 0;
      if (key == "name") {
        if (!host::fv::ParseGuid(value, &volume->name)) {
          return Fail(token, "bad GUID '" + value + "'");
        }
        volume->hasName = true;
      } else if (key == "block-size") {
        // The same limits are checked again in BuildVolume, but here the message can name the
        // manifest's line.
        if (!ParseNumber(token, value, &number) || number == 0 || number % 8 != 0 || number > kMaxBlockSize) {
          return Fail(token, "the block size must be a non-zero multiple of 8 up to " +
                                 std::to_string(kMaxBlockSize >> 20) + " MiB");
        }
        volume->blockSize = (uint32_t)number;
      } else if (key == "erase-polarity") {
        if (!ParseNumber(token, value, &number) || number > 1) {
          return Fail(token, "erase polarity is 0 or 1");
        }
        volume->erasePolarity = number == 1;
      } else if (key == "ffs3" && value.empty()) {
        volume->ffs3 = true;
      } else {
        return Fail(token, "unknown volume option '" + token.text + "'");
      }
    }
    return true;
  }

  // Depth counts the volumes and encapsulations around the one being read.
  bool ParseVolume(VolumeSpec *volume, unsigned depth) {
    // The limit bounds the recursion through ParseFile and ParseSectionList, both here and in the
    // builders that later walk the same tree.
    if (depth > host::fv::kMaxNesting) {
      mError = "volumes and sections nested more than " + std::to_string(host::fv::kMaxNesting) + " deep";
      return false;
    }
    if (!ParseVolumeOptions(volume) || !Expect("{")) {
      return false;
    }
    for (;;) {
      const Token &token = Next();
      if (token.text == "}" && !token.quoted) {
        return true;
      }
      if (token.text == "ffs" && !token.quoted) {
        FileSpec file;
        if (!ParseData(&file.prebuilt)) {
          return false;
        }
        // Emptiness is how BuildFile recognizes a file that is not prebuilt, so an empty one would
        // be built from blank fields instead.
        if (file.prebuilt.empty()) {
          return Fail(token, "empty prebuilt file");
        }
        volume->files.push_back(std::move(file));
        continue;
      }
      if (token.text != "file" || token.quoted) {
        return Fail(token, "expected 'file', 'ffs' or '}', found '" + token.text + "'");
      }
      FileSpec file;
      // A file adds no level of its own, so its sections are read at the volume's depth.
      if (!ParseFile(&file, depth)) {
        return false;
      }
      volume->files.push_back(std::move(file));
    }
  }

  bool ParseFile(FileSpec *file, unsigned depth) {
    if (!ParseGuidToken(&file->name)) {
      return false;
    }
    const Token &typeToken = Next();
    auto known = FileTypes().find(typeToken.text);
    if (known != FileTypes().end()) {
      file->type = known->second;
    } else {
      // The number must fit the one-byte type field, and 0 is refused; "0x07" is an example of an
      // accepted value.
      uint64_t number;
      if (!ParseNumber(typeToken, typeToken.text, &number) || number == 0 || number > 0xFF) {
        return Fail(typeToken, "unknown file type '" + typeToken.text + "'");
      }
      file->type = (EFI_FV_FILETYPE)number;
    }
    // The option is only peeked at, so that without it the brace is still there for Expect.
    if (Peek() != nullptr && Peek()->text == "checksum" && !Peek()->quoted) {
      Next();
      file->checksum = true;
    }
    if (!Expect("{")) {
      return false;
    }
    // The test is on the value, so a type given as the matching number follows the same rules as
    // the name RAW.
    if (file->type == EFI_FV_FILETYPE_RAW) {
      for (;;) {
        const Token &token = Next();
        if (token.text == "}" && !token.quoted) {
          return true;
        }
        if (token.text != "raw" || token.quoted) {
          return Fail(token, "a RAW file holds only raw data");
        }
        std::vector<uint8_t> data;
        if (!ParseData(&data)) {
          return false;
        }
        // Several raw lines are joined without padding: hex:00 followed by hex:11 gives the two
        // bytes 00 11.
        file->raw.insert(file->raw.end(), data.begin(), data.end());
      }
    }
    return ParseSectionList(&file->sections, depth);
  }

  // Reads sections up to the closing brace (which it consumes).
  bool ParseSectionList(std::vector<SectionSpec> *sections, unsigned depth) {
    // Lists nest through the compression kinds as well as through volumes, so the depth is checked
    // here too.
    if (depth > host::fv::kMaxNesting) {
      mError = "volumes and sections nested more than " + std::to_string(host::fv::kMaxNesting) + " deep";
      return false;
    }
    for (;;) {
      const Token &token = Next();
      if (token.quoted) {
        return Fail(token, "expected a section, found a string");
      }
      if (token.text == "}") {
        return true;
      }
      // Each round starts from a fresh spec, so no field carries over from the section before.
      SectionSpec section;
      if (token.text == "raw" || token.text == "pe32" || token.text == "te") {
        section.kind = token.text == "raw"    ? SectionKind::kRaw
                       : token.text == "pe32" ? SectionKind::kPe32
                                              : SectionKind::kTe;
        if (!ParseData(&section.data)) {
          return false;
        }
      } else if (token.text == "ui") {
        section.kind = SectionKind::kUserInterface;
        const Token &name = Next();
        if (!name.quoted) {
          return Fail(name, "ui takes a quoted name");
        }
        section.text = name.text;
      } else if (token.text == "version") {
        section.kind = SectionKind::kVersion;
        const Token &build = Next();
        uint64_t number;
        // The build number is stored in 16 bits, so the range is checked before the cast below.
        if (!ParseNumber(build, build.text, &number) || number > 0xFFFF) {
          return Fail(build, "bad build number");
        }
        section.buildNumber = (uint16_t)number;
        const Token &text = Next();
        if (!text.quoted) {
          return Fail(text, "version takes a quoted text");
        }
        section.text = text.text;
      } else if (token.text == "freeform") {
        section.kind = SectionKind::kFreeform;
        if (!ParseGuidToken(&section.guid) || !ParseData(&section.data)) {
          return false;
        }
      } else if (token.text == "lzma" || token.text == "uncompressed" ||
                 token.text == "lzma-compression") {
        section.kind = token.text == "lzma"           ? SectionKind::kLzma
                       : token.text == "uncompressed" ? SectionKind::kUncompressed
                                                      : SectionKind::kLzmaCompression;
        if (!Expect("{") || !ParseSectionList(&section.children, depth + 1)) {
          return false;
        }
      } else if (token.text == "fv") {
        section.kind = SectionKind::kVolume;
        // The volume is held through a shared pointer, so copies of the section refer to the same
        // volume.
        section.volume = std::make_shared<VolumeSpec>();
        // ParseVolume reads the options and the opening brace itself, so no Expect comes before
        // it.
        if (!ParseVolume(section.volume.get(), depth + 1)) {
          return false;
        }
      } else {
        return Fail(token, "unknown section '" + token.text + "'");
      }
      sections->push_back(std::move(section));
    }
  }

  std::vector<Token> mTokens;
  std::string mBaseDir;
  size_t mPos = 0;
  std::string mError;
};

}  // namespace

bool ParseManifest(const std::string &text, const std::string &baseDir, Manifest *manifest,
                   std::string *error, const std::map<std::string, std::string> &variables) {
  // Variables are replaced in the raw text before it is split into tokens. They therefore work
  // inside strings and comments, and a value may hold several tokens. Line numbers in later errors
  // refer to the expanded text.
  std::string expanded;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 2, "${") != 0) {
      expanded.push_back(text[i]);
      continue;
    }
    size_t close = text.find('}', i + 2);
    if (close == std::string::npos) {
      *error = "unterminated ${";
      return false;
    }
    std::string name = text.substr(i + 2, close - i - 2);
    auto value = variables.find(name);
    // A name without a value is an error and does not become empty text, even when it stands in a
    // comment.
    if (value == variables.end()) {
      *error = "no value for ${" + name + "}";
      return false;
    }
    // The value goes straight to the output and is not scanned again, so a "${" inside it stays as
    // it is. With OUT=build, "@${OUT}/a" becomes "@build/a".
    expanded += value->second;
    // The loop's increment then steps past the closing brace.
    i = close;
  }
  std::vector<Token> tokens;
  if (!Tokenize(expanded, &tokens, error)) {
    return false;
  }
  Parser parser(std::move(tokens), baseDir);
  *manifest = Manifest();
  // The manifest was reset just before, so nothing from an earlier parse remains; after a failure
  // it may hold the entries read so far.
  if (!parser.ParseTop(manifest)) {
    *error = parser.Error();
    return false;
  }
  return true;
}

}  // namespace tools::fv

// The board's LZMA GUIDed section extraction.
#include <gtest/gtest.h>

#include <cstring>

#include "host/fv/FvImage.h"
#include "host/fv/HostSectionExtraction.h"
#include "platform/Library/PoolLib.h"
#include "tools/fv/FvBuilder.h"

namespace {

// Wraps a 1000-byte raw section in an LZMA GUIDed section and runs the extraction protocol over
// it. The intact section must decompress to a stream that parses back into that one raw section.
// Copies altered at one field or inside the coded stream must each give their own status and leave
// the output pointer null. Output of a successful call is pool memory that the caller frees.
std::vector<uint8_t> LzmaSection() {
  tools::fv::SectionSpec lzma;
  lzma.kind = tools::fv::SectionKind::kLzma;
  tools::fv::SectionSpec raw;
  raw.kind = tools::fv::SectionKind::kRaw;
  raw.data.assign(1000, 'q');
  lzma.children.push_back(raw);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::fv::BuildSection(lzma, &bytes, &error)) << error;
  return bytes;
}

TEST(LzmaSectionExtraction, ProducesTheEncapsulatedStream) {
  std::vector<uint8_t> section = LzmaSection();
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *extraction = host::fv::LzmaSectionExtraction();
  VOID *output = nullptr;
  UINTN size = 0;
  // Starts nonzero, so the later check for 0 shows that the call wrote it.
  UINT32 authentication = 0xFF;
  ASSERT_EQ(extraction->ExtractSection(extraction, section.data(), &output, &size, &authentication),
            EFI_SUCCESS);
  EXPECT_EQ(authentication, 0u);
  std::vector<host::fv::Section> inner;
  ASSERT_EQ(host::fv::ParseSections(static_cast<uint8_t *>(output), size, 0, &inner), EFI_SUCCESS);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].type, EFI_SECTION_RAW);
  EXPECT_EQ(inner[0].dataSize, 1000u);
  FreePool(output);
}

TEST(LzmaSectionExtraction, RefusesOtherSectionsAndDamagedStreams) {
  EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *extraction = host::fv::LzmaSectionExtraction();
  // Type is at byte 3, GUID at 4, data offset at 20 and LZMA header at 24, with its 8-byte size at
  // 24 + 5 and the coded stream at 24 + 13. Byte 21 as 0x7F puts the data offset at 0x7F00 or
  // more; size byte 5 as 0x10 claims at least 2^44 bytes.
  struct Case {
    const char *name;
    void (*damage)(std::vector<uint8_t> *);
    EFI_STATUS status;
  } cases[] = {
      {"other_guid", [](std::vector<uint8_t> *s) { (*s)[4] ^= 1; }, EFI_INVALID_PARAMETER},
      {"not_guid_defined", [](std::vector<uint8_t> *s) { (*s)[3] = EFI_SECTION_RAW; },
       EFI_INVALID_PARAMETER},
      {"data_offset_past_section", [](std::vector<uint8_t> *s) { (*s)[21] = 0x7F; },
       EFI_VOLUME_CORRUPTED},
      {"damaged_stream",
       [](std::vector<uint8_t> *s) {
         (*s)[24 + 13 + 2] ^= 0xFF;
         (*s)[24 + 13 + 3] ^= 0xFF;
       },
       EFI_VOLUME_CORRUPTED},
      {"size_beyond_limit", [](std::vector<uint8_t> *s) { (*s)[24 + 5 + 5] = 0x10; },
       EFI_OUT_OF_RESOURCES},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> section = LzmaSection();
    c.damage(&section);
    VOID *output = nullptr;
    UINTN size = 0;
    UINT32 authentication;
    EXPECT_EQ(
        extraction->ExtractSection(extraction, section.data(), &output, &size, &authentication),
        c.status)
        << c.name;
    EXPECT_EQ(output, nullptr) << c.name;
  }
}

}  // namespace

// Damaged volume images: a damaged volume header is refused, a damaged file is skipped or ends
// the file list, a damaged section ends its section list, and nothing is read out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/fv/FvImage.h"
#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/PoolLib.h"
#include "tests/host/fv/FvTestImages.h"

using namespace fvtest;

namespace {

// Two files; the first holds a raw section, an LZMA section with a raw section, and a UI name.
const char *kImage =
    "volume {\n"
    "  file 00000000-0000-0000-0000-00000000000A FREEFORM {\n"
    "    raw \"first\"\n"
    "    lzma { raw \"packed\" }\n"
    "    ui \"Alpha\"\n"
    "  }\n"
    "  file 00000000-0000-0000-0000-00000000000B FREEFORM { raw \"second\" }\n"
    "}\n";

// The header's fixed part takes 56 bytes and the two block-map entries 8 each. The damage cases
// below reach fields by fixed offsets from here, so a manifest that gave the volume a longer
// header would break them.
constexpr size_t kFirstFile = 72;  // Header with one block-map entry and the end entry.
constexpr size_t kFirstSection = kFirstFile + 24;

// Makes the 16-bit words of the volume header add up to zero again after a field was changed.
// Without it the checksum would reject the image and the changed field would never be judged.
void FixVolumeChecksum(std::vector<uint8_t> *image) {
  EFI_FIRMWARE_VOLUME_HEADER header;
  std::memcpy(&header, image->data(), sizeof(header));
  // The old checksum has to be zero in the image itself before the sum is taken, since Sum16 reads
  // the image and not this copy.
  header.Checksum = 0;
  std::memcpy(image->data(), &header, sizeof(header));
  // The sum covers HeaderLength bytes, which include the end entry of the block map that the
  // struct does not hold. A sum of 0x1234 gives 0xEDCC, and a sum of 0 wraps from 0x10000 to 0.
  header.Checksum = (uint16_t)(0x10000 - host::fv::Sum16(image->data(), header.HeaderLength));
  std::memcpy(image->data(), &header, sizeof(header));
}

// Renews the 8-bit checksum of a file header. It is defined with the state byte and the data
// checksum byte taken as zero, so both are saved, cleared for the sum and put back. A sum of 0x30,
// for example, gives 0xD0.
void FixFileChecksum(std::vector<uint8_t> *image, size_t file) {
  uint8_t *p = image->data() + file;
  p[16] = 0;
  uint8_t state = p[23], fileSum = p[17];
  p[23] = 0;
  p[17] = 0;
  p[16] = (uint8_t)(0x100 - host::fv::Sum8(p, 24));
  p[23] = state;
  p[17] = fileSum;
}

// Writes a three-byte size, used for files (at offset 20 of the header) and for sections (at
// offset 0). It touches no checksum: after changing a file size the caller has to run
// FixFileChecksum, while a section size lies in the file's body.
void Put24(std::vector<uint8_t> *image, size_t offset, uint32_t value) {
  FfsWriteSize24(image->data() + offset, value);
}

// Files start at multiples of 8 from the start of the volume. The first one starts at 72, which is
// such a multiple, so rounding up its size is enough: 61 bytes would put the second at 72 + 64 =
// 136. It reads the size from the image, so it must run before that size is damaged.
size_t SecondFile(const std::vector<uint8_t> &image) {
  size_t size = FfsReadSize24(image.data() + kFirstFile + 20);
  return kFirstFile + ((size + 7) & ~size_t{7});
}

// Sections are aligned to 4 bytes. The raw section takes 4 + 5 = 9 bytes for "first", rounded up
// to 12, so the LZMA section starts at 96 + 12 = 108.
size_t LzmaSection(const std::vector<uint8_t> &image) {
  size_t raw = FfsReadSize24(image.data() + kFirstSection);
  return kFirstSection + ((raw + 3) & ~size_t{3});
}

// The four flags count only when create is EFI_SUCCESS. They are checked by reading a section, so
// a listed file whose sections cannot be reached counts as false too.
struct Expectation {
  EFI_STATUS create;  // CreateVolume.
  bool first;         // The first file is listed.
  bool second;        // The second file is listed.
  bool packed;        // The raw section inside the LZMA section is found.
  bool name;          // The UI section behind the LZMA section is found.
};

struct DamageCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique.
  const char *name;
  // Changes a newly built image in place and may also shorten it.
  std::function<void(std::vector<uint8_t> *)> damage;
  Expectation expected;
};

class DamagedImage : public ::testing::TestWithParam<DamageCase> {};

// Tells whether a read by type and instance succeeds, and drops the data. The file is given by the
// last byte of its GUID, the rest being zero: 0x0A stands for the manifest's name ending in 00A.
bool Has(EFI_FIRMWARE_VOLUME2_PROTOCOL *fv, uint32_t file, EFI_SECTION_TYPE type, UINTN instance) {
  EFI_GUID name{};
  name.Data4[7] = (uint8_t)file;
  VOID *buffer = nullptr;
  UINTN size = 0;
  UINT32 authentication;
  EFI_STATUS status = fv->ReadSection(fv, &name, type, instance, &buffer, &size, &authentication);
  FreePool(buffer);
  return status == EFI_SUCCESS;
}

TEST_P(DamagedImage, IsRefusedOrSkipped) {
  const DamageCase &c = GetParam();
  std::vector<uint8_t> image = BuildImage(kImage);
  // The damage functions write at fixed offsets, so an image that failed to build must not reach
  // them.
  ASSERT_FALSE(image.empty());
  c.damage(&image);
  host::fv::HostVolume *volume = nullptr;
  ASSERT_EQ(host::fv::CreateVolume(image.data(), image.size(), nullptr, &volume),
            c.expected.create);
  // A refused image yields no volume, so there is nothing to look up or destroy.
  if (volume == nullptr) {
    return;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = host::fv::VolumeFv2(volume);
  EXPECT_EQ(Has(fv, 0x0A, EFI_SECTION_RAW, 0), c.expected.first);
  EXPECT_EQ(Has(fv, 0x0B, EFI_SECTION_RAW, 0), c.expected.second);
  // Raw instance 0 is "first" and lies in the open; instance 1 is "packed" and can be reached only
  // by decompressing.
  EXPECT_EQ(Has(fv, 0x0A, EFI_SECTION_RAW, 1), c.expected.packed);
  // The name comes after the LZMA section, so it shows whether the walk goes on behind a damaged
  // one.
  EXPECT_EQ(Has(fv, 0x0A, EFI_SECTION_USER_INTERFACE, 0), c.expected.name);
  host::fv::DestroyVolume(volume);
}

// The test returns before it looks at the flags of a refused image, so they are just placeholders.
const Expectation kRefused{EFI_VOLUME_CORRUPTED, false, false, false, false};
const Expectation kIntact{EFI_SUCCESS, true, true, true, true};

// Cases that change a field of a volume or file header renew its checksum, so that only this field
// is wrong; the two checksum cases leave it broken. With a bad header checksum only that file is
// lost, since its size still leads to the next one. A size that cannot be used ends the file list
// instead.
INSTANTIATE_TEST_SUITE_P(Fv, DamagedImage,
                         ::testing::Values(DamageCase{"intact", [](std::vector<uint8_t> *) {},
                                                      kIntact},
                                           DamageCase{"truncated_volume",
                                                      [](std::vector<uint8_t> *image) {
                                                        // The header is intact, but the length it states is
                                                        // now twice what the buffer holds.
                                                        image->resize(image->size() / 2);
                                                      },
                                                      kRefused},
                                           DamageCase{"truncated_header",
                                                      [](std::vector<uint8_t> *image) {
                                                        // Shorter than the 64-byte header struct, so the
                                                        // length must be checked before any field is read.
                                                        image->resize(60);
                                                      },
                                                      kRefused},
                                           DamageCase{"incorrect_volume_checksum",
                                                      [](std::vector<uint8_t> *image) {
                                                        (*image)[54] ^= 1;
                                                      },
                                                      kRefused},
                                           DamageCase{"bad_signature",
                                                      [](std::vector<uint8_t> *image) {
                                                        (*image)[41] = 'X';
                                                        FixVolumeChecksum(image);
                                                      },
                                                      kRefused},
                                           DamageCase{
                                               "block_map_shorter_than_volume",
                                               [](std::vector<uint8_t> *image) {
                                                 (*image)[61] =
                                                     0x08;  // Block length 0x800 instead of 0x1000.
                                                 // The block map now covers only half of the length
                                                 // that the header states.
                                                 FixVolumeChecksum(image);
                                               },
                                               kRefused},
                                           DamageCase{"volume_length_past_end",
                                                      [](std::vector<uint8_t> *image) {
                                                        (*image)[34] = 0x01;  // FvLength + 64 KiB.
                                                        // The length now reaches far beyond the buffer,
                                                        // although the header is consistent otherwise.
                                                        FixVolumeChecksum(image);
                                                      },
                                                      kRefused},
                                           DamageCase{"ext_header_past_end",
                                                      [](std::vector<uint8_t> *image) {
                                                        // Leaves 8 bytes for the extended header, which
                                                        // needs 20 for its GUID and size. The start is
                                                        // inside the volume, so checking only the offset
                                                        // would let it through.
                                                        uint16_t offset =
                                                            (uint16_t)(image->size() - 8);
                                                        std::memcpy(image->data() + 52, &offset, 2);
                                                        FixVolumeChecksum(image);
                                                      },
                                                      kRefused},
                                           DamageCase{"file_size_past_end",
                                                      [](std::vector<uint8_t> *image) {
                                                        // The file starts at 72 and claims the size of the
                                                        // whole image, so it would end 72 bytes behind it.
                                                        // The second file is lost as well, because its
                                                        // position follows from this size.
                                                        Put24(image, kFirstFile + 20,
                                                              (uint32_t)image->size());
                                                        FixFileChecksum(image, kFirstFile);
                                                      },
                                                      {EFI_SUCCESS, false, false, false, false}},
                                           DamageCase{"file_size_below_header",
                                                      [](std::vector<uint8_t> *image) {
                                                        // Less than the 24 bytes of the file header itself,
                                                        // so it cannot be a step to the next file and the
                                                        // list ends here.
                                                        Put24(image, kFirstFile + 20, 8);
                                                        FixFileChecksum(image, kFirstFile);
                                                      },
                                                      {EFI_SUCCESS, false, false, false, false}},
                                           DamageCase{"incorrect_file_header_checksum",
                                                      [](std::vector<uint8_t> *image) {
                                                        (*image)[kFirstFile + 16] ^= 0x55;
                                                      },
                                                      {EFI_SUCCESS, false, true, false, false}},
                                           DamageCase{"second_file_size_past_end",
                                                      [](std::vector<uint8_t> *image) {
                                                        size_t second = SecondFile(*image);
                                                        // The first file is already listed when the walk
                                                        // reaches this one, so only the second is lost.
                                                        Put24(image, second + 20, 0xFFFFF0);
                                                        FixFileChecksum(image, second);
                                                      },
                                                      {EFI_SUCCESS, true, false, true, true}},
                                           DamageCase{"zero_length_section",
                                                      [](std::vector<uint8_t> *image) {
                                                        // A step of zero would keep the walk in place
                                                        // forever. The section list ends before its first
                                                        // entry, while the second file is not affected.
                                                        Put24(image, kFirstSection, 0);
                                                      },
                                                      {EFI_SUCCESS, false, true, false, false}},
                                           DamageCase{"section_size_past_file",
                                                      [](std::vector<uint8_t> *image) {
                                                        // The size leads out of the file, so the walk cannot
                                                        // find what comes next: the name behind this section
                                                        // is lost too, but the raw section ahead of it is
                                                        // kept.
                                                        Put24(image, LzmaSection(*image), 0x7FFF);
                                                      },
                                                      {EFI_SUCCESS, true, true, false, false}},
                                           DamageCase{"damaged_lzma_stream",
                                                      [](std::vector<uint8_t> *image) {
                                                        // Skips the 24-byte GUID-defined section header and
                                                        // the 13-byte LZMA header, five property bytes and
                                                        // an 8-byte size, so the compressed data itself is
                                                        // hit. The section's size stays right, which is why
                                                        // the name behind it is still found.
                                                        size_t data = LzmaSection(*image) + 24 + 13;
                                                        for (size_t i = 0; i < 6; i++) {
                                                          (*image)[data + i] ^= 0xA5;
                                                        }
                                                      },
                                                      {EFI_SUCCESS, true, true, false, true}},
                                           DamageCase{"lzma_size_beyond_limit",
                                                      [](std::vector<uint8_t> *image) {
                                                        // Claims 1 TiB of decompressed data. This has to be
                                                        // refused from the header, before memory is
                                                        // requested for it.
                                                        uint64_t huge = 1ULL << 40;
                                                        // The size field follows the five property bytes, so
                                                        // it need not be aligned; memcpy avoids a misaligned
                                                        // 8-byte store.
                                                        std::memcpy(image->data() +
                                                                        LzmaSection(*image) + 24 +
                                                                        5,
                                                                    &huge, 8);
                                                      },
                                                      {EFI_SUCCESS, true, true, false, true}},
                                           DamageCase{"guided_data_offset_past_section",
                                                      [](std::vector<uint8_t> *image) {
                                                        // The data would start 65520 bytes into a much
                                                        // smaller section. Only this encapsulation cannot be
                                                        // opened; the walk goes on by the section size,
                                                        // which is unchanged.
                                                        uint16_t offset = 0xFFF0;
                                                        std::memcpy(image->data() +
                                                                        LzmaSection(*image) + 20,
                                                                    &offset, 2);
                                                      },
                                                      {EFI_SUCCESS, true, true, false, true}}),
                         [](const ::testing::TestParamInfo<DamageCase> &info) {
                           return info.param.name;
                         });

TEST(FvImage, FindVolumesSkipsDamagedHeadersAndFindsVolumesAtAnyEightByteBoundary) {
  std::vector<uint8_t> one =
      BuildImage("volume { file 00000000-0000-0000-0000-000000000001 RAW { raw \"x\" } }");
  // The filler looks like erased flash. 24 is a multiple of 8 but not of 16, so a search in larger
  // steps would miss the volume.
  std::vector<uint8_t> flash(24, 0xFF);  // A volume at offset 24.
  flash.insert(flash.end(), one.begin(), one.end());
  std::vector<uint8_t> damaged = one;
  damaged[54] ^= 1;  // A bad checksum: not a volume.
  flash.insert(flash.end(), damaged.begin(), damaged.end());
  flash.insert(flash.end(), one.begin(), one.end());
  // The tail is shorter than a volume header, so the search has to stop before it reads one there.
  flash.resize(flash.size() + 40, 0xFF);
  std::vector<size_t> found = host::fv::FindVolumes(flash.data(), flash.size());
  // The order is filler, good, damaged, good, so the second hit lies two image sizes behind the
  // first. With images of 0x1000 bytes that is 24 + 0x2000 = 8216.
  std::vector<size_t> expected = {24, 24 + 2 * one.size()};
  EXPECT_EQ(found, expected);
  // With 30 bytes only 6 are left from offset 24 on, too few for a header, so the volume there
  // must not be reported.
  EXPECT_TRUE(host::fv::FindVolumes(flash.data(), 30).empty());
}

// Bits are added to a file's state as it goes through its life, and the highest one set is its
// current state. With polarity true they are stored inverted: 0xF8 becomes 0x07, whose highest bit
// is 0x04, data valid; 0xE8 becomes 0x17, whose highest is 0x10, deleted. 0xFF is erased flash
// with no bit set, so the state is 0.
TEST(FvImage, FileStateFollowsErasePolarity) {
  struct Case {
    uint8_t stored;
    bool polarity;
    uint8_t state;
  } cases[] = {
      {0xF8, true, EFI_FILE_DATA_VALID},
      {0x07, false, EFI_FILE_DATA_VALID},
      {0xE8, true, EFI_FILE_DELETED},
      {0xFC, true, EFI_FILE_HEADER_VALID},
      {0xFF, true, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(host::fv::FileState(c.stored, c.polarity), c.state) << (int)c.stored;
  }
}

TEST(FvImage, DeletedFilesAreNotListed) {
  std::vector<uint8_t> image = BuildImage(kImage);
  // Stores 0xE8, the inverse of the four bits together, as a deleted file keeps its earlier state
  // bits. The cast is needed because ~ yields an int. The header checksum leaves the state byte
  // out, so it stays valid and the deletion alone hides the file.
  image[kFirstFile + 23] = (uint8_t) ~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID |
                                       EFI_FILE_DATA_VALID | EFI_FILE_DELETED);
  host::fv::Volume volume;
  ASSERT_EQ(host::fv::ParseVolume(image.data(), image.size(), &volume), EFI_SUCCESS);
  // The deleted file still has a usable size, so the walk steps over it and lists the one behind.
  ASSERT_EQ(volume.files.size(), 1u);
  EXPECT_EQ(volume.files[0].name.Data4[7], 0x0B);
}

}  // namespace

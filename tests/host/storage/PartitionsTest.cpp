// Partition tables are outside data: entries that do not fit the disk, malformed GPT headers
// and entry arrays are refused or skipped.
#include <gtest/gtest.h>

#include <cstring>

#include "host/storage/Disk.h"
#include "host/storage/Partitions.h"
#include "platform/Protocol/DevicePath.h"

namespace {

using host::storage::Disk;
using host::storage::PartitionEntry;

// The disk size in 512-byte sectors, 2 MiB in all. The limits in the cases below are chosen around
// this number.
constexpr uint64_t kBlocks = 4096;

// Byte i takes bits 8 * i and up, giving little-endian order on any host. There is no bounds
// check, so the caller must leave four bytes of room.
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t *p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// One MBR entry, with start and count in sectors. An empty initializer makes every field zero,
// which stands for an unused slot.
struct MbrSlot {
  uint8_t flag;
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

std::shared_ptr<Disk> MbrDisk(const MbrSlot (&slots)[4]) {
  std::shared_ptr<Disk> disk = host::storage::MakeMemoryDisk(kBlocks * 512);
  uint8_t mbr[512] = {};
  for (int i = 0; i < 4; i++) {
    // Entries are 16 bytes each from byte 446; the fourth covers 494 to 509 and ends just before
    // the signature at 510.
    uint8_t *entry = mbr + 446 + i * 16;
    entry[0] = slots[i].flag;
    entry[4] = slots[i].type;
    // Only the LBA fields are filled. The older cylinder, head and sector fields stay zero.
    Put32(entry + 8, slots[i].start);
    Put32(entry + 12, slots[i].count);
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  EXPECT_EQ(disk->Write(0, mbr, sizeof(mbr)), EFI_SUCCESS);
  return disk;
}

TEST(Partitions, MbrKeepsOnlyPrimaryPartitionsThatFitTheDisk) {
  const MbrSlot slots[4] = {
      {0x80, 0x0C, 2048, 1024},             // Fits.
      {0x00, 0x0C, 4000, 200},              // Runs past the end of the disk.
      {0x00, 0x05, 100, 100},               // Extended: its logical partitions are not exposed.
      {0x00, 0x07, 3072, 0},                // Empty.
  };
  std::vector<PartitionEntry> parts;
  // Unsuitable slots are skipped without an error. On 4096 sectors the first ends at 3072 and
  // fits, while the second would end at 4200.
  ASSERT_EQ(host::storage::ReadPartitionTable(*MbrDisk(slots), 512, parts), EFI_SUCCESS);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].number, 1u);
  EXPECT_EQ(parts[0].startLba, 2048u);
  EXPECT_EQ(parts[0].blockCount, 1024u);
  EXPECT_EQ(parts[0].mbrType, MBR_TYPE_PCAT);
}

TEST(Partitions, SectorWithoutValidBootFlagsIsNoTable) {
  // 0x12 is neither 0x00 nor 0x80, the two valid boot flags. The rest of the slot equals the one
  // accepted in the test above, so the flag alone decides. This matters because the boot sector of
  // an unpartitioned FAT volume ends in the same 0x55 0xAA.
  const MbrSlot slots[4] = {{0x12, 0x0C, 2048, 1024}, {}, {}, {}};
  std::vector<PartitionEntry> parts;
  ASSERT_EQ(host::storage::ReadPartitionTable(*MbrDisk(slots), 512, parts), EFI_SUCCESS);
  EXPECT_TRUE(parts.empty());
}

// A GPT disk with one partition; fix lets a case damage the header or entries before the
// CRCs are written (or after, to break them).
struct GptLayout {
  // The defaults describe a valid disk, so each case names only the field it damages.
  uint64_t entriesLba = 2;
  uint32_t entryCount = 128;
  uint32_t entrySize = 128;
  uint64_t first = 2048;
  // Inclusive, so 2048 to 3071 is a partition of 1024 blocks.
  uint64_t last = 3071;
  bool breakEntryCrc = false;
};

std::shared_ptr<Disk> GptDisk(const GptLayout &layout) {
  std::shared_ptr<Disk> disk = host::storage::MakeMemoryDisk(kBlocks * 512);
  const MbrSlot slots[4] = {{0, 0xEE, 1, kBlocks - 1}, {}, {}, {}};
  uint8_t mbr[512] = {};
  mbr[446 + 4] = slots[0].type;
  Put32(mbr + 446 + 8, 1);
  Put32(mbr + 446 + 12, kBlocks - 1);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  EXPECT_EQ(disk->Write(0, mbr, 512), EFI_SUCCESS);
  std::vector<uint8_t> entries(128 * 128, 0);
  entries[0] = 0xAF;  // A non-zero type GUID marks the entry used.
  entries[16] = 0x42;
  Put64(&entries[32], layout.first);
  Put64(&entries[40], layout.last);
  // The array goes to LBA 2 at full size whatever the layout says; the layout's location, count
  // and entry size change only what the header claims.
  EXPECT_EQ(disk->Write(2 * 512, entries.data(), entries.size()), EFI_SUCCESS);
  uint8_t header[512] = {};
  std::memcpy(header, "EFI PART", 8);
  Put32(header + 12, 92);
  Put64(header + 24, 1);
  Put64(header + 40, 34);
  Put64(header + 48, kBlocks - 34);
  Put64(header + 72, layout.entriesLba);
  Put32(header + 80, layout.entryCount);
  Put32(header + 84, layout.entrySize);
  uint32_t entryCrc = host::storage::Crc32(entries.data(), entries.size());
  Put32(header + 88, entryCrc ^ (layout.breakEntryCrc ? 1u : 0u));
  // Computed last, with its own field still zero, so the header checksum is right for every
  // layout. Each defect thus has to be found by a check other than the header CRC, even a wrong
  // entry CRC.
  Put32(header + 16, host::storage::Crc32(header, 92));
  EXPECT_EQ(disk->Write(512, header, 512), EFI_SUCCESS);
  return disk;
}

TEST(Partitions, GptHeaderAndEntryDefects) {
  // A fault in the header or the array as a whole gives an error, while a bad single entry is
  // dropped and the read succeeds. With the array moved to LBA 4094, its 32 sectors would end at
  // 4126, past the disk's 4096. The partition ending at 4106 lies beyond the last usable block,
  // 4062.
  struct Case {
    const char *defect;
    GptLayout layout;
    EFI_STATUS expected;
    size_t partitions;
  } cases[] = {
      {"good", {}, EFI_SUCCESS, 1},
      {"entry-array-past-the-disk", {.entriesLba = kBlocks - 2}, EFI_VOLUME_CORRUPTED, 0},
      {"entry-count-too-large", {.entryCount = 100000}, EFI_VOLUME_CORRUPTED, 0},
      {"entry-size-too-small", {.entrySize = 64}, EFI_VOLUME_CORRUPTED, 0},
      {"entry-array-crc-wrong", {.breakEntryCrc = true}, EFI_VOLUME_CORRUPTED, 0},
      {"partition-past-usable-area", {.last = kBlocks + 10}, EFI_SUCCESS, 0},
      {"partition-ends-before-it-starts", {.first = 3000, .last = 2000}, EFI_SUCCESS, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.defect);
    std::vector<PartitionEntry> parts;
    // Each case reads a newly built disk into an empty vector, so no case affects the next.
    EXPECT_EQ(host::storage::ReadPartitionTable(*GptDisk(c.layout), 512, parts), c.expected);
    EXPECT_EQ(parts.size(), c.partitions);
  }
}

}  // namespace

// MBR and GPT partition tables.
#include "host/storage/Partitions.h"

#include <cstring>

#include "platform/Protocol/DevicePath.h"

namespace host::storage {

namespace {

// Finds the partitions of a disk by trusting nothing until it has been checked. ReadPartitionTable
// looks at the MBR first; a protective entry in one of its four slots passes the whole job to
// ReadGpt, otherwise the primary MBR entries are listed. Both paths append to the caller's vector,
// which is cleared at the start. ReadGpt appends only after the header and the entry array have
// passed their CRCs, so a failed GPT leaves the vector empty.
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t *p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

bool AllZero(const uint8_t *p, size_t size) {
  for (size_t i = 0; i < size; i++) {
    if (p[i] != 0) {
      return false;
    }
  }
  return true;
}

constexpr uint8_t kProtectiveType = 0xEE;
// Together with the 4096-byte entry limit in ReadGpt this caps the entry array at 1024 * 4096
// bytes, 4 MiB, before memory is taken for it.
constexpr uint32_t kMaxGptEntries = 1024;

// Needs blockSize of at least 512 and a disk of at least two blocks, which ReadPartitionTable has
// established; the fixed header offsets and the read of block 1 rely on it.
EFI_STATUS ReadGpt(Disk &disk, uint32_t blockSize, uint64_t blocks, std::vector<PartitionEntry> &out) {
  std::vector<uint8_t> header(blockSize);
  if (EFI_ERROR(disk.Read(blockSize, header.data(), blockSize))) {
    return EFI_DEVICE_ERROR;
  }
  if (std::memcmp(header.data(), "EFI PART", 8) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint32_t headerSize = Get32(&header[12]);
  if (headerSize < 92 || headerSize > blockSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint32_t headerCrc = Get32(&header[16]);
  // The header CRC is defined over the header with its own CRC field as zero, so the stored value
  // is saved first and then blanked.
  std::memset(&header[16], 0, 4);
  if (Crc32(header.data(), headerSize) != headerCrc) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint64_t firstUsable = Get64(&header[40]);
  uint64_t lastUsable = Get64(&header[48]);
  uint64_t entriesLba = Get64(&header[72]);
  uint32_t entryCount = Get32(&header[80]);
  uint32_t entrySize = Get32(&header[84]);
  uint32_t entriesCrc = Get32(&header[88]);
  if (Get64(&header[24]) != 1 || lastUsable >= blocks || firstUsable > lastUsable ||
      entrySize < 128 || entrySize % 8 != 0 || entrySize > 4096 || entryCount > kMaxGptEntries ||
      entriesLba < 2 || entriesLba >= blocks) {
    return EFI_VOLUME_CORRUPTED;
  }
  uint64_t arrayBytes = static_cast<uint64_t>(entryCount) * entrySize;
  // Cannot wrap: entriesLba is already known to be below blocks, and the product stays within the
  // disk's size.
  if (arrayBytes > (blocks - entriesLba) * blockSize) {
    return EFI_VOLUME_CORRUPTED;  // The entry array runs past the disk.
  }
  std::vector<uint8_t> entries(static_cast<size_t>(arrayBytes));
  if (EFI_ERROR(disk.Read(entriesLba * blockSize, entries.data(), entries.size()))) {
    return EFI_DEVICE_ERROR;
  }
  if (Crc32(entries.data(), entries.size()) != entriesCrc) {
    return EFI_VOLUME_CORRUPTED;
  }
  for (uint32_t index = 0; index < entryCount; index++) {
    const uint8_t *entry = &entries[static_cast<size_t>(index) * entrySize];
    if (AllZero(entry, 16)) {
      continue;  // Unused slot.
    }
    uint64_t first = Get64(entry + 32);
    uint64_t last = Get64(entry + 40);
    if (first < firstUsable || last > lastUsable || last < first) {
      continue;  // A partition outside the usable area is not handed out.
    }
    PartitionEntry partition;
    partition.number = index + 1;
    partition.startLba = first;
    // Both LBAs are inclusive, so first 2048 and last 4095 give 2048 blocks.
    partition.blockCount = last - first + 1;
    partition.mbrType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    partition.signatureType = SIGNATURE_TYPE_GUID;
    std::memcpy(partition.signature, entry + 16, 16);
    out.push_back(partition);
  }
  return EFI_SUCCESS;
}

}  // namespace

// Byte-wise table CRC; the table is built on the first call. The text "123456789" gives
// 0xCBF43926, and zero bytes of input give 0.
uint32_t Crc32(const void *data, size_t size) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) {
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      table[n] = c;
    }
    ready = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; i++) {
    crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

EFI_STATUS ReadPartitionTable(Disk &disk, uint32_t blockSize, std::vector<PartitionEntry> &out) {
  out.clear();
  // A disk without room for an MBR and a GPT header counts as having no table, not as an error.
  if (blockSize < 512 || disk.Size() < 2ULL * blockSize) {
    return EFI_SUCCESS;
  }
  uint64_t blocks = disk.Size() / blockSize;
  uint8_t mbr[512];
  if (EFI_ERROR(disk.Read(0, mbr, sizeof(mbr)))) {
    return EFI_DEVICE_ERROR;
  }
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
    return EFI_SUCCESS;
  }
  // Every entry must look like one: a boot flag of 0 or 0x80.
  for (int index = 0; index < 4; index++) {
    uint8_t flag = mbr[446 + index * 16];
    if (flag != 0x00 && flag != 0x80) {
      return EFI_SUCCESS;
    }
  }
  // One protective entry in any slot makes the disk GPT; the other MBR entries are then ignored,
  // and a broken GPT is reported instead of falling back to them.
  for (int index = 0; index < 4; index++) {
    if (mbr[446 + index * 16 + 4] == kProtectiveType) {
      return ReadGpt(disk, blockSize, blocks, out);
    }
  }
  uint32_t diskSignature = Get32(mbr + 440);
  for (uint32_t index = 0; index < 4; index++) {
    const uint8_t *entry = mbr + 446 + index * 16;
    uint8_t type = entry[4];
    // Widened to 64 bits; the range test subtracts rather than adds. With 1000 blocks and start
    // 900, a count of 100 passes and 101 is skipped.
    uint64_t start = Get32(entry + 8);
    uint64_t count = Get32(entry + 12);
    // Extended partitions (0x05, 0x0F, 0x85) hold logical partitions, which are not exposed.
    if (type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || start == 0 || count == 0 ||
        start >= blocks || count > blocks - start) {
      continue;
    }
    PartitionEntry partition;
    // Numbered by slot, so skipped entries leave gaps: slots 0 and 2 in use give partitions 1 and
    // 3.
    partition.number = index + 1;
    partition.startLba = start;
    partition.blockCount = count;
    partition.mbrType = MBR_TYPE_PCAT;
    partition.signatureType = SIGNATURE_TYPE_MBR;
    std::memcpy(partition.signature, &diskSignature, 4);
    partition.osType = type;
    out.push_back(partition);
  }
  return EFI_SUCCESS;
}

}  // namespace host::storage

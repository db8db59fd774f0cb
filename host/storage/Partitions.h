// Partition tables of a disk image: GPT (with its protective MBR) and MBR primary partitions.
// The tables are outside data: headers, CRCs, entry sizes and every partition's range are
// checked against the disk before a partition is handed out.
#pragma once

#include <cstdint>
#include <vector>

#include "host/storage/Disk.h"

namespace host::storage {

struct PartitionEntry {
  uint32_t number = 0;       // 1-based, as the hard-drive device path node numbers it.
  uint64_t startLba = 0;
  uint64_t blockCount = 0;
  uint8_t mbrType = 0;       // MBR_TYPE_PCAT or MBR_TYPE_EFI_PARTITION_TABLE_HEADER.
  uint8_t signatureType = 0; // SIGNATURE_TYPE_MBR or SIGNATURE_TYPE_GUID.
  uint8_t signature[16] = {};  // MBR disk signature (4 bytes) or the partition's unique GUID.
  uint8_t osType = 0;        // MBR partition type byte (0 for GPT).
};

/**
  Reads the partition table of a disk.

  @param disk       The whole disk.
  @param blockSize  Bytes per logical block.
  @param out        The partitions found, in table order; empty when the disk has no table.

  @retval EFI_SUCCESS           The table was read (or there is none).
  @retval EFI_VOLUME_CORRUPTED  A GPT header or its entry array failed its checks.
  @retval EFI_DEVICE_ERROR      The disk could not be read.
**/
[[nodiscard]] EFI_STATUS ReadPartitionTable(Disk &disk, uint32_t blockSize,
                                            std::vector<PartitionEntry> &out);

// CRC-32 as GPT uses it (the IEEE polynomial, reflected, inverted).
uint32_t Crc32(const void *data, size_t size);

}  // namespace host::storage

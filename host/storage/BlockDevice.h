// EFI_BLOCK_IO_PROTOCOL and EFI_DISK_IO_PROTOCOL over a disk (an image file or a partition
// window on one), with the media id, block alignment, buffer alignment and LBA range checks of
// a real controller.
#pragma once

#include <memory>

#include "host/storage/Disk.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DiskIo.h"

namespace host::storage {

struct BlockDeviceOptions {
  uint32_t blockSize = 512;
  uint32_t ioAlign = 0;       // Buffer alignment the device wants; 0 or 1: none.
  bool removable = false;
  bool logicalPartition = false;
};

class BlockDevice {
 public:
  // The disk must hold at least one block; bytes past the last whole block are not reachable.
  BlockDevice(std::shared_ptr<Disk> disk, const BlockDeviceOptions &options);
  ~BlockDevice();
  BlockDevice(const BlockDevice &) = delete;
  BlockDevice &operator=(const BlockDevice &) = delete;

  EFI_BLOCK_IO_PROTOCOL *BlockIo() { return &mBlockRecord.protocol; }
  EFI_DISK_IO_PROTOCOL *DiskIo() { return &mDiskRecord.protocol; }
  EFI_BLOCK_IO_MEDIA &Media() { return mMedia; }
  std::shared_ptr<Disk> GetDisk() { return mDisk; }

  // Records behind the protocols; public only so that the slot functions can reach them.
  struct BlockRecord {
    EFI_BLOCK_IO_PROTOCOL protocol;
    uint32_t signature;
    BlockDevice *owner;
  };
  struct DiskRecord {
    EFI_DISK_IO_PROTOCOL protocol;
    uint32_t signature;
    BlockDevice *owner;
  };

 private:
  std::shared_ptr<Disk> mDisk;
  EFI_BLOCK_IO_MEDIA mMedia{};
  BlockRecord mBlockRecord{};
  DiskRecord mDiskRecord{};
};

}  // namespace host::storage

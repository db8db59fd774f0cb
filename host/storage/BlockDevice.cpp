// Block I/O and disk I/O slots.
#include "host/storage/BlockDevice.h"

#include <cstring>

namespace host::storage {

namespace {

// Serves block and byte transfers from one Disk through two tables of C function pointers. A slot
// receives only the protocol pointer, so it casts that back to the record around it, checks the
// signature and takes the owning device from there. It then checks the request against the media
// description the constructor filled in, and hands the disk a byte offset. A failure of the disk
// itself is reported as EFI_DEVICE_ERROR, whatever status the disk gave. The records lie inside
// the BlockDevice, so protocol pointers are usable only as long as the device exists.
#define BLOCK_IO_SIGNATURE SIGNATURE_32('h', 's', 'b', 'k')
#define DISK_IO_SIGNATURE SIGNATURE_32('h', 's', 'd', 'k')

// The cast holds because protocol is the first member of BlockRecord, so both share one address;
// another member in front of it would break every block slot. The null test comes first, so the
// signature is not read through a null pointer.
BlockDevice *BlockOwner(EFI_BLOCK_IO_PROTOCOL *This) {
  auto *record = reinterpret_cast<BlockDevice::BlockRecord *>(This);
  return (This != nullptr && record->signature == BLOCK_IO_SIGNATURE) ? record->owner : nullptr;
}

BlockDevice *DiskOwner(EFI_DISK_IO_PROTOCOL *This) {
  auto *record = reinterpret_cast<BlockDevice::DiskRecord *>(This);
  return (This != nullptr && record->signature == DISK_IO_SIGNATURE) ? record->owner : nullptr;
}

// The checks a block transfer passes before it reaches the disk.
EFI_STATUS CheckBlockTransfer(const EFI_BLOCK_IO_MEDIA &media, UINT32 MediaId, EFI_LBA Lba,
                              UINTN BufferSize, const VOID *Buffer) {
  // A null buffer is refused here even for an empty transfer; CheckDiskTransfer lets that case
  // pass.
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!media.MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  if (BufferSize % media.BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Must come before the subtraction below, which would wrap for an Lba past the end.
  if (Lba > media.LastBlock) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 blocks = BufferSize / media.BlockSize;
  // LastBlock - Lba + 1 is the number of blocks left. With LastBlock 99, Lba 98 and 512-byte
  // blocks, 1024 bytes pass and 1536 are refused. Comparing counts avoids an overflow in Lba +
  // blocks.
  if (blocks > media.LastBlock - Lba + 1) {
    return EFI_INVALID_PARAMETER;
  }
  // The first half also keeps an IoAlign of 0 out of the modulo.
  if (media.IoAlign > 1 && reinterpret_cast<UINTN>(Buffer) % media.IoAlign != 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  return BlockOwner(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                            UINTN BufferSize, VOID *Buffer) {
  BlockDevice *device = BlockOwner(This);
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = CheckBlockTransfer(device->Media(), MediaId, Lba, BufferSize, Buffer);
  // An empty read succeeds only after the checks, so a stale media id is still reported.
  if (EFI_ERROR(status) || BufferSize == 0) {
    return status;
  }
  status = device->GetDisk()->Read(Lba * device->Media().BlockSize, Buffer, BufferSize);
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                             UINTN BufferSize, VOID *Buffer) {
  BlockDevice *device = BlockOwner(This);
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = CheckBlockTransfer(device->Media(), MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Tested before the empty-transfer case: a zero-length write to a read-only disk gives
  // EFI_WRITE_PROTECTED.
  if (device->Media().ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  status = device->GetDisk()->Write(Lba * device->Media().BlockSize, Buffer, BufferSize);
  return EFI_ERROR(status) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *This) {
  BlockDevice *device = BlockOwner(This);
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!device->Media().MediaPresent) {
    return EFI_NO_MEDIA;
  }
  return EFI_ERROR(device->GetDisk()->Flush()) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// The checks a byte transfer passes before it reaches the disk.
EFI_STATUS CheckDiskTransfer(BlockDevice *device, UINT32 MediaId, UINT64 Offset, UINTN BufferSize,
                             const VOID *Buffer) {
  const EFI_BLOCK_IO_MEDIA &media = device->Media();
  if (Buffer == nullptr && BufferSize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!media.MediaPresent) {
    return EFI_NO_MEDIA;
  }
  if (MediaId != media.MediaId) {
    return EFI_MEDIA_CHANGED;
  }
  // Whole blocks only: a 1300-byte disk with 512-byte blocks has LastBlock 1, so size is 1024 and
  // the last 276 bytes stay out of reach.
  UINT64 size = (media.LastBlock + 1) * media.BlockSize;
  // Testing Offset first keeps size - Offset from wrapping. Offset equal to size passes only with
  // an empty transfer.
  if (Offset > size || BufferSize > size - Offset) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                           UINTN BufferSize, VOID *Buffer) {
  BlockDevice *device = DiskOwner(This);
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = CheckDiskTransfer(device, MediaId, Offset, BufferSize, Buffer);
  if (EFI_ERROR(status) || BufferSize == 0) {
    return status;
  }
  return EFI_ERROR(device->GetDisk()->Read(Offset, Buffer, BufferSize)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                            UINTN BufferSize, VOID *Buffer) {
  BlockDevice *device = DiskOwner(This);
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = CheckDiskTransfer(device, MediaId, Offset, BufferSize, Buffer);
  if (EFI_ERROR(status)) {
    return status;
  }
  if (device->Media().ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  return EFI_ERROR(device->GetDisk()->Write(Offset, Buffer, BufferSize)) ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // namespace

BlockDevice::BlockDevice(std::shared_ptr<Disk> disk, const BlockDeviceOptions &options)
    : mDisk(std::move(disk)) {
  // A block size of 0 becomes 512, which also protects the division below.
  uint32_t blockSize = options.blockSize == 0 ? 512 : options.blockSize;
  uint64_t blocks = mDisk->Size() / blockSize;
  mMedia.MediaId = 1;
  mMedia.RemovableMedia = options.removable ? TRUE : FALSE;
  mMedia.MediaPresent = blocks > 0 ? TRUE : FALSE;
  mMedia.LogicalPartition = options.logicalPartition ? TRUE : FALSE;
  mMedia.ReadOnly = mDisk->ReadOnly() ? TRUE : FALSE;
  mMedia.WriteCaching = FALSE;
  mMedia.BlockSize = blockSize;
  mMedia.IoAlign = options.ioAlign;
  // Without a whole block LastBlock stays 0 instead of wrapping, and MediaPresent is what marks
  // the device as empty.
  mMedia.LastBlock = blocks > 0 ? blocks - 1 : 0;
  mMedia.LowestAlignedLba = 0;
  mMedia.LogicalBlocksPerPhysicalBlock = 1;
  mMedia.OptimalTransferLengthGranularity = 0;

  mBlockRecord.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  // Callers see the same structure the checks read, so a change made through Media() takes effect
  // for both at once.
  mBlockRecord.protocol.Media = &mMedia;
  mBlockRecord.protocol.Reset = BlockReset;
  mBlockRecord.protocol.ReadBlocks = BlockRead;
  mBlockRecord.protocol.WriteBlocks = BlockWrite;
  mBlockRecord.protocol.FlushBlocks = BlockFlush;
  mBlockRecord.signature = BLOCK_IO_SIGNATURE;
  mBlockRecord.owner = this;

  mDiskRecord.protocol.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  mDiskRecord.protocol.ReadDisk = DiskRead;
  mDiskRecord.protocol.WriteDisk = DiskWrite;
  mDiskRecord.signature = DISK_IO_SIGNATURE;
  mDiskRecord.owner = this;
}

BlockDevice::~BlockDevice() {
  mBlockRecord.signature = 0;
  mDiskRecord.signature = 0;
}

}  // namespace host::storage

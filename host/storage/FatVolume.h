// A FAT12, FAT16 or FAT32 volume on a disk (an image file or a partition of one): our own
// reader and writer, with long file names, directory creation, growing, truncating and
// deleting files. The disk is outside data: the boot sector is checked before anything is
// read through it, every cluster chain is checked for loops, free and out-of-range clusters,
// and a damaged structure is reported as EFI_VOLUME_CORRUPTED, never read past.
#pragma once

#include <memory>

#include "host/storage/Disk.h"
#include "host/storage/StorageVolume.h"

namespace host::storage {

/**
  Mounts the FAT file system on a disk.

  @retval EFI_SUCCESS           out holds the volume.
  @retval EFI_UNSUPPORTED       The disk holds no FAT boot sector.
  @retval EFI_VOLUME_CORRUPTED  The boot sector's geometry does not fit the disk or itself.
  @retval EFI_DEVICE_ERROR      The disk could not be read.
**/
[[nodiscard]] EFI_STATUS OpenFatVolume(std::shared_ptr<Disk> disk, std::unique_ptr<Volume> &out);

}  // namespace host::storage

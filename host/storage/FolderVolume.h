// A volume backed by a host folder: the emulated board's USB drive made of a directory. Every
// name is looked up one component at a time below the folder's own descriptor (openat with
// O_NOFOLLOW), so "..", absolute host paths and symbolic links cannot lead out of it.
#pragma once

#include <memory>
#include <string>

#include "host/storage/StorageVolume.h"

namespace host::storage {

/**
  Opens a host folder as a volume.

  @param hostPath  The folder.
  @param label     The volume label that EFI_FILE_SYSTEM_INFO reports.
  @param readOnly  true: the volume refuses every change (EFI_WRITE_PROTECTED).

  @retval EFI_SUCCESS    out holds the volume.
  @retval EFI_NOT_FOUND  The folder does not exist or is not a directory.
**/
[[nodiscard]] EFI_STATUS OpenFolderVolume(const std::string &hostPath, const std::u16string &label,
                                          bool readOnly, std::unique_ptr<Volume> &out);

// Conversions between host time and EFI_TIME (UTC).
EFI_TIME EfiTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
int64_t UnixFromEfiTime(const EFI_TIME &time);

}  // namespace host::storage

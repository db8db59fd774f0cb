// Byte-addressed storage under the FAT driver and the block I/O devices: an image file on the
// host, and windows onto part of another disk (a partition). Every access is range-checked
// against the disk's size before it reaches the host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Uefi/UefiBaseType.h"

namespace host::storage {

class Disk {
 public:
  virtual ~Disk() = default;
  virtual uint64_t Size() const = 0;
  virtual bool ReadOnly() const = 0;
  // EFI_INVALID_PARAMETER when [offset, offset + size) is not inside the disk.
  [[nodiscard]] virtual EFI_STATUS Read(uint64_t offset, void *buffer, size_t size) = 0;
  [[nodiscard]] virtual EFI_STATUS Write(uint64_t offset, const void *buffer, size_t size) = 0;
  [[nodiscard]] virtual EFI_STATUS Flush() = 0;

 protected:
  bool InRange(uint64_t offset, size_t size) const {
    return offset <= Size() && size <= Size() - offset;
  }
};

/**
  Opens a host image file as a disk.

  @retval EFI_SUCCESS    out holds the disk.
  @retval EFI_NOT_FOUND  The file cannot be opened or is not a regular file.
**/
[[nodiscard]] EFI_STATUS OpenImageDisk(const std::string &path, bool readOnly,
                                       std::shared_ptr<Disk> &out);

// The bytes [offset, offset + size) of another disk, which the caller has checked lie on it.
std::shared_ptr<Disk> MakeDiskWindow(std::shared_ptr<Disk> disk, uint64_t offset, uint64_t size);

// A disk held in host memory (tests and generated media).
std::shared_ptr<Disk> MakeMemoryDisk(uint64_t size);

}  // namespace host::storage

// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL over a storage back end (a host folder
// or a FAT volume). File handles come from the tracking pool, so a handle the caller never
// closes is a leak the pool reports; the state behind a handle lives in host memory and is
// released when the volume goes away, after which the handle only answers EFI_NO_MEDIA and
// can still be closed.
#pragma once

#include <memory>
#include <set>

#include "host/storage/StorageVolume.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace host::storage {

struct FileState;

class FileSystem {
 public:
  explicit FileSystem(std::unique_ptr<Volume> volume);
  ~FileSystem();
  FileSystem(const FileSystem &) = delete;
  FileSystem &operator=(const FileSystem &) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Protocol() { return &mRecord.protocol; }
  Volume &GetVolume() { return *mVolume; }
  size_t OpenHandleCount() const { return mOpen.size(); }

  // The record behind the protocol; public only so that the slot functions can reach it.
  struct Record {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    uint32_t signature;
    FileSystem *owner;
  };
  std::set<FileState *> &OpenHandles() { return mOpen; }

 private:
  Record mRecord;
  std::unique_ptr<Volume> mVolume;
  std::set<FileState *> mOpen;
};

}  // namespace host::storage

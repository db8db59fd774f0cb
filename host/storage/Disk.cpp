// Image-file, window and memory disks.
#include "host/storage/Disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace host::storage {

namespace {

// Moves size bytes at offset of fd through call (pread or pwrite), going on after short counts
// and interrupted calls.
template <typename Call, typename Byte>
EFI_STATUS TransferAll(Call call, int fd, Byte *buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    // Each call goes on behind the bytes already moved: 10 bytes at offset 100 with a first count
    // of 4 continue with 6 bytes at offset 104.
    ssize_t count = call(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // A count of 0 is a failure too. For pread it means the end of the file, for example after the
    // image was shortened, and trying again would loop forever.
    if (count <= 0) {
      return EFI_DEVICE_ERROR;
    }
    done += static_cast<size_t>(count);
  }
  return EFI_SUCCESS;
}

// Owns the descriptor and closes it when destroyed. The size is the one taken at opening, so the
// disk never grows. pread and pwrite carry their own offset, so no file position is shared between
// calls.
class ImageDisk final : public Disk {
 public:
  ImageDisk(int fd, uint64_t size, bool readOnly) : mFd(fd), mSize(size), mReadOnly(readOnly) {}
  ~ImageDisk() override { close(mFd); }
  uint64_t Size() const override { return mSize; }
  bool ReadOnly() const override { return mReadOnly; }
  EFI_STATUS Read(uint64_t offset, void *buffer, size_t size) override {
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    return TransferAll(pread, mFd, static_cast<char *>(buffer), size, offset);
  }
  EFI_STATUS Write(uint64_t offset, const void *buffer, size_t size) override {
    if (mReadOnly) {
      return EFI_WRITE_PROTECTED;
    }
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    return TransferAll(pwrite, mFd, static_cast<const char *>(buffer), size, offset);
  }
  // A read-only image has nothing of its own to sync, so the flush succeeds without a host call.
  EFI_STATUS Flush() override {
    if (mReadOnly) {
      return EFI_SUCCESS;
    }
    return fdatasync(mFd) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }

 private:
  int mFd;
  uint64_t mSize;
  bool mReadOnly;
};

// Adds mOffset to each access and passes it on: with a window at 1048576, offset 512 becomes
// 1049088 on the parent. The range check uses the window's own size, which keeps an access from
// reaching the parent's bytes beside the window. The shared pointer keeps the parent alive.
class WindowDisk final : public Disk {
 public:
  WindowDisk(std::shared_ptr<Disk> disk, uint64_t offset, uint64_t size)
      : mDisk(std::move(disk)), mOffset(offset), mSize(size) {}
  uint64_t Size() const override { return mSize; }
  bool ReadOnly() const override { return mDisk->ReadOnly(); }
  EFI_STATUS Read(uint64_t offset, void *buffer, size_t size) override {
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    return mDisk->Read(mOffset + offset, buffer, size);
  }
  EFI_STATUS Write(uint64_t offset, const void *buffer, size_t size) override {
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    return mDisk->Write(mOffset + offset, buffer, size);
  }
  EFI_STATUS Flush() override { return mDisk->Flush(); }

 private:
  std::shared_ptr<Disk> mDisk;
  uint64_t mOffset;
  uint64_t mSize;
};

// The vector starts out zeroed, and its content is lost with the disk.
class MemoryDisk final : public Disk {
 public:
  explicit MemoryDisk(uint64_t size) : mBytes(size) {}
  uint64_t Size() const override { return mBytes.size(); }
  bool ReadOnly() const override { return false; }
  EFI_STATUS Read(uint64_t offset, void *buffer, size_t size) override {
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    std::memcpy(buffer, mBytes.data() + offset, size);
    return EFI_SUCCESS;
  }
  EFI_STATUS Write(uint64_t offset, const void *buffer, size_t size) override {
    if (!InRange(offset, size)) {
      return EFI_INVALID_PARAMETER;
    }
    std::memcpy(mBytes.data() + offset, buffer, size);
    return EFI_SUCCESS;
  }
  EFI_STATUS Flush() override { return EFI_SUCCESS; }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace

EFI_STATUS OpenImageDisk(const std::string &path, bool readOnly, std::shared_ptr<Disk> &out) {
  int fd = open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  // Only a refused write permission or a read-only host file system leads to a second try. Setting
  // readOnly matters as well: the ImageDisk must refuse writes that its descriptor cannot do.
  if (fd < 0 && !readOnly && (errno == EACCES || errno == EROFS)) {
    readOnly = true;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    return EFI_NOT_FOUND;
  }
  struct stat st {};
  // Checks the opened descriptor and not the path, so the answer is about the very file in use. No
  // ImageDisk owns fd yet, so it has to be closed here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EFI_NOT_FOUND;
  }
  out = std::make_shared<ImageDisk>(fd, static_cast<uint64_t>(st.st_size), readOnly);
  return EFI_SUCCESS;
}

std::shared_ptr<Disk> MakeDiskWindow(std::shared_ptr<Disk> disk, uint64_t offset, uint64_t size) {
  return std::make_shared<WindowDisk>(std::move(disk), offset, size);
}

std::shared_ptr<Disk> MakeMemoryDisk(uint64_t size) { return std::make_shared<MemoryDisk>(size); }

}  // namespace host::storage

// A volume backed by a host folder. Each node holds descriptors of its own object and of the
// directory that holds it; lookups go one component at a time with O_NOFOLLOW below them, and
// names are matched without case as a FAT drive would match them.
#include "host/storage/FolderVolume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/Protocol/SimpleFileSystem.h"

namespace host::storage {

// Serves a host directory tree through the Volume and Node interfaces, working on open descriptors
// instead of stored paths. OpenFolderVolume opens the folder, Root hands out the first node, and
// Lookup and Create build further nodes, both through OpenEntry. Read, Write and SetSize act on
// the object itself, while Remove and Move act on its name in the parent directory. Since a
// descriptor stays usable after its name is gone, Info, Remove and Move first ask StillLinked
// whether the two still belong together. Nodes point back to their volume without owning it, so
// the volume must outlive them.
EFI_TIME EfiTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  EFI_TIME out{};
  time_t value = static_cast<time_t>(seconds);
  struct tm parts {};
  // A time that gmtime_r cannot break down yields an all-zero EFI_TIME instead of an error.
  if (gmtime_r(&value, &parts) == nullptr) {
    return out;
  }
  // struct tm counts years from 1900 and months from 0, while EFI_TIME holds plain values: second
  // 0 gives tm_year 70 and tm_mon 0, stored as 1970 and 1.
  out.Year = static_cast<UINT16>(parts.tm_year + 1900);
  out.Month = static_cast<UINT8>(parts.tm_mon + 1);
  out.Day = static_cast<UINT8>(parts.tm_mday);
  out.Hour = static_cast<UINT8>(parts.tm_hour);
  out.Minute = static_cast<UINT8>(parts.tm_min);
  out.Second = static_cast<UINT8>(parts.tm_sec);
  out.Nanosecond = nanoseconds;
  out.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return out;
}

// Reverses the offsets of EfiTimeFromUnix: 1 March 2024 becomes tm_year 124 and tm_mon 2. timegm
// reads the fields as UTC, so the result does not depend on the host's time zone as mktime's
// would. It also normalises out-of-range fields instead of refusing them, so 30 February 2023
// counts as 2 March.
int64_t UnixFromEfiTime(const EFI_TIME &time) {
  struct tm parts {};
  parts.tm_year = time.Year - 1900;
  parts.tm_mon = time.Month - 1;
  parts.tm_mday = time.Day;
  parts.tm_hour = time.Hour;
  parts.tm_min = time.Minute;
  parts.tm_sec = time.Second;
  return static_cast<int64_t>(timegm(&parts));
}

namespace {

// Maps host errors to the statuses that the node methods return. Lookup relies on this table: only
// EFI_NOT_FOUND makes it go on to the search without case, so moving another error into that group
// would start a directory scan for it too. Errors not listed become EFI_DEVICE_ERROR.
EFI_STATUS StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return EFI_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EXDEV:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
      return EFI_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return EFI_VOLUME_FULL;
    case EROFS:
      return EFI_WRITE_PROTECTED;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return EFI_OUT_OF_RESOURCES;
    case ENAMETOOLONG:
    case EINVAL:
      return EFI_INVALID_PARAMETER;
    default:
      return EFI_DEVICE_ERROR;
  }
}

class FolderVolume;

// Owns both descriptors and closes them in the destructor, so whoever builds a node must pass
// descriptors that nobody else closes. That is why Root and OpenEntry duplicate the directory's
// descriptor instead of sharing it.
class FolderNode final : public Node {
 public:
  FolderNode(FolderVolume *volume, int fd, int parentFd, std::string name, bool directory,
             bool writable)
      : mVolume(volume), mFd(fd), mParentFd(parentFd), mName(std::move(name)),
        mDirectory(directory), mWritable(writable) {}
  ~FolderNode() override {
    close(mFd);
    if (mParentFd >= 0) {
      close(mParentFd);
    }
  }

  bool IsDirectory() const override { return mDirectory; }
  EFI_STATUS Info(NodeInfo &info) override;
  EFI_STATUS Read(uint64_t position, void *buffer, size_t &size) override;
  EFI_STATUS Write(uint64_t position, const void *buffer, size_t &size) override;
  EFI_STATUS SetSize(uint64_t size) override;
  EFI_STATUS Flush() override;
  EFI_STATUS ReadEntry(uint64_t &cursor, NodeInfo &info, bool &end) override;
  EFI_STATUS Lookup(const std::u16string &name, std::unique_ptr<Node> &out) override;
  EFI_STATUS Create(const std::u16string &name, bool directory, uint64_t attributes,
                    std::unique_ptr<Node> &out) override;
  EFI_STATUS Remove() override;
  EFI_STATUS Move(Node &newParent, const std::u16string &newName) override;
  EFI_STATUS Change(const NodeChange &change) override;

  int Fd() const { return mFd; }

 private:
  // The host names in this directory that a lookup may find: regular files and directories.
  std::vector<std::string> ListNames();
  // Opens the entry hostName of this directory without following links.
  EFI_STATUS OpenEntry(const std::string &hostName, std::unique_ptr<Node> &out);
  // True when mName in mParentFd is still the object behind mFd.
  bool StillLinked();

  FolderVolume *mVolume;
  int mFd;
  int mParentFd;  // -1 for the root.
  std::string mName;
  bool mDirectory;
  // Records how mFd was opened, not what the mode bits say now: Change can make the file read-only
  // while a node opened earlier keeps writing.
  bool mWritable;
};

class FolderVolume final : public Volume {
 public:
  FolderVolume(int rootFd, std::u16string label, bool readOnly)
      : mRootFd(rootFd), mLabel(std::move(label)), mReadOnly(readOnly) {}
  ~FolderVolume() override { close(mRootFd); }

  // The root node gets a duplicate of the folder's descriptor, so that closing the node leaves
  // mRootFd open for later calls. It has no parent descriptor and an empty name, which is how the
  // other methods recognise that it cannot be removed, moved or checked by name.
  EFI_STATUS Root(std::unique_ptr<Node> &out) override {
    int fd = fcntl(mRootFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      return StatusFromErrno(errno);
    }
    out = std::make_unique<FolderNode>(this, fd, -1, std::string(), true, false);
    return EFI_SUCCESS;
  }
  EFI_STATUS Info(VolumeInfo &info) override {
    struct statvfs vfs {};
    if (fstatvfs(mRootFd, &vfs) != 0) {
      return StatusFromErrno(errno);
    }
    info.readOnly = mReadOnly;
    // statvfs counts blocks in units of f_frsize, so both totals are multiplied by it: 1000 blocks
    // of 4096 bytes give 4096000. f_bavail leaves out the blocks that the host reserves for
    // privileged users.
    info.volumeSize = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    info.freeSpace = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    info.blockSize = static_cast<uint32_t>(vfs.f_frsize);
    info.label = mLabel;
    return EFI_SUCCESS;
  }
  EFI_STATUS SetLabel(const std::u16string &label) override {
    // The limit counts UTF-16 units, so 32 are accepted and 33 refused. The label is kept in this
    // object alone; nothing is written to the host folder.
    if (label.size() > 32) {
      return EFI_INVALID_PARAMETER;
    }
    mLabel = label;
    return EFI_SUCCESS;
  }
  bool ReadOnly() const override { return mReadOnly; }
  bool NamesEqual(const std::u16string &a, const std::u16string &b) const override {
    return EqualNoCase(a, b);
  }

 private:
  int mRootFd;
  std::u16string mLabel;
  bool mReadOnly;
};

// Shared by Info and ReadEntry, so an open handle and a directory listing describe an object
// alike. The name is passed in because a stat result does not carry one.
void FillInfoFromStat(const struct stat &st, const std::u16string &name, NodeInfo &info) {
  info.name = name;
  info.directory = S_ISDIR(st.st_mode);
  info.size = info.directory ? 0 : static_cast<uint64_t>(st.st_size);
  // st_blocks counts 512-byte units whatever the file system's block size: 8 blocks are 4096
  // bytes. For a sparse file this can be less than the size.
  info.physicalSize = static_cast<uint64_t>(st.st_blocks) * 512;
  info.createTime = EfiTimeFromUnix(st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec));
  info.accessTime = EfiTimeFromUnix(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  info.modifyTime = EfiTimeFromUnix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  info.attributes = info.directory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  // Only the owner's write bit decides the attribute, which matches Change, where clearing the
  // attribute sets that same bit.
  if ((st.st_mode & S_IWUSR) == 0) {
    info.attributes |= EFI_FILE_READ_ONLY;
  }
}

EFI_STATUS FolderNode::Info(NodeInfo &info) {
  struct stat st {};
  if (fstat(mFd, &st) != 0) {
    return StatusFromErrno(errno);
  }
  // fstat still succeeds on a deleted file while mFd is open, so the name has to be checked
  // separately. The root has no parent entry to compare and skips the check.
  if (mParentFd >= 0 && !StillLinked()) {
    return EFI_NOT_FOUND;  // Deleted or replaced through another handle.
  }
  FillInfoFromStat(st, FromUtf8(mName), info);
  return EFI_SUCCESS;
}

// Compares device and inode numbers of the open object and of whatever now bears its name. A name
// that was deleted and created again normally leads to a different inode, so the old node does not
// act on the new file. Any failing stat counts as no longer linked.
bool FolderNode::StillLinked() {
  struct stat own {};
  struct stat entry {};
  if (fstat(mFd, &own) != 0 || fstatat(mParentFd, mName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return own.st_dev == entry.st_dev && own.st_ino == entry.st_ino;
}

// pread may return less than asked, so the loop goes on until the buffer is full or the file ends.
// Reaching the end is a success with a smaller size: 100 bytes asked at position 950 of a
// 1000-byte file give size 50. A host error returns at once and leaves size as the caller set it.
EFI_STATUS FolderNode::Read(uint64_t position, void *buffer, size_t &size) {
  size_t done = 0;
  while (done < size) {
    ssize_t count = pread(mFd, static_cast<char *>(buffer) + done, size - done,
                          static_cast<off_t>(position + done));
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return StatusFromErrno(errno);
    }
    if (count == 0) {
      break;
    }
    done += static_cast<size_t>(count);
  }
  size = done;
  return EFI_SUCCESS;
}

// Unlike Read, this reports the bytes written through size even when it fails, so the caller can
// advance its position by what reached the file. An interrupted call is repeated from the same
// offset.
EFI_STATUS FolderNode::Write(uint64_t position, const void *buffer, size_t &size) {
  if (!mWritable) {
    size = 0;
    return EFI_ACCESS_DENIED;
  }
  size_t done = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (done < size) {
    ssize_t count = pwrite(mFd, static_cast<const char *>(buffer) + done, size - done,
                           static_cast<off_t>(position + done));
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      status = StatusFromErrno(errno);
      break;
    }
    // A write that makes no progress would repeat forever, so it ends the loop as a full volume.
    if (count == 0) {
      status = EFI_VOLUME_FULL;
      break;
    }
    done += static_cast<size_t>(count);
  }
  size = done;
  return status;
}

EFI_STATUS FolderNode::SetSize(uint64_t size) {
  if (!mWritable) {
    return EFI_ACCESS_DENIED;
  }
  if (ftruncate(mFd, static_cast<off_t>(size)) != 0) {
    return StatusFromErrno(errno);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FolderNode::Flush() {
  // There is no written data to push out through a directory or a node opened for reading, so this
  // succeeds without a host call.
  if (mDirectory || !mWritable) {
    return EFI_SUCCESS;
  }
  return fdatasync(mFd) == 0 ? EFI_SUCCESS : StatusFromErrno(errno);
}

// Returns the names in byte order, because readdir promises no order and ReadEntry uses positions
// in this list as its cursor. Links, devices, sockets and entries that vanish before the stat are
// left out. A directory that cannot be opened gives an empty list.
std::vector<std::string> FolderNode::ListNames() {
  std::vector<std::string> names;
  // Opening "." creates a separate read offset. A duplicate of mFd would share its offset, and a
  // second listing would then start where the first one stopped.
  int fd = openat(mFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return names;
  }
  DIR *dir = fdopendir(fd);
  // Once fdopendir succeeds the stream owns fd and closedir closes it; only on failure must it be
  // closed here.
  if (dir == nullptr) {
    close(fd);
    return names;
  }
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat st {};
    if (fstatat(mFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The cursor is a plain entry number kept by the caller. In a sub-directory 0 is ".", 1 is ".."
// and 2 is the first listed name; in the root 0 is already the first name. It advances only when
// an entry is returned, so after an error or at the end the next call asks for the same position.
EFI_STATUS FolderNode::ReadEntry(uint64_t &cursor, NodeInfo &info, bool &end) {
  if (!mDirectory) {
    return EFI_UNSUPPORTED;
  }
  end = false;
  uint64_t index = cursor;
  // A sub-directory lists "." and ".." first, as a FAT directory does.
  if (mParentFd >= 0) {
    if (index < 2) {
      struct stat st {};
      if (fstat(index == 0 ? mFd : mParentFd, &st) != 0) {
        return StatusFromErrno(errno);
      }
      FillInfoFromStat(st, index == 0 ? u"." : u"..", info);
      cursor++;
      return EFI_SUCCESS;
    }
    index -= 2;
  }
  std::vector<std::string> names = ListNames();
  // The end is a success with end set and info untouched, so callers must test end before using
  // info.
  if (index >= names.size()) {
    end = true;
    return EFI_SUCCESS;
  }
  struct stat st {};
  if (fstatat(mFd, names[index].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  FillInfoFromStat(st, FromUtf8(names[index]), info);
  cursor++;
  return EFI_SUCCESS;
}

EFI_STATUS FolderNode::OpenEntry(const std::string &hostName, std::unique_ptr<Node> &out) {
  struct stat st {};
  if (fstatat(mFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return StatusFromErrno(errno);
  }
  if (S_ISLNK(st.st_mode)) {
    return EFI_ACCESS_DENIED;  // A link may point anywhere on the host: never followed.
  }
  bool directory = S_ISDIR(st.st_mode);
  if (!directory && !S_ISREG(st.st_mode)) {
    return EFI_ACCESS_DENIED;
  }
  bool writable = false;
  int fd;
  if (directory) {
    fd = openat(mFd, hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    fd = -1;
    if (!mVolume->ReadOnly()) {
      // O_NONBLOCK keeps the open from waiting if the entry has been exchanged for a FIFO since
      // the stat; for regular files it has no effect. If opening for writing fails, the file is
      // opened read-only below and the node refuses writes.
      fd = openat(mFd, hostName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      writable = fd >= 0;
    }
    if (fd < 0) {
      fd = openat(mFd, hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
  }
  if (fd < 0) {
    return StatusFromErrno(errno);
  }
  // The entry may have changed between the check and the open: check what was opened.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || (directory ? !S_ISDIR(opened.st_mode) : !S_ISREG(opened.st_mode))) {
    close(fd);
    return EFI_ACCESS_DENIED;
  }
  int parent = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  if (parent < 0) {
    close(fd);
    return StatusFromErrno(errno);
  }
  out = std::make_unique<FolderNode>(mVolume, fd, parent, hostName, directory, writable);
  return EFI_SUCCESS;
}

// Tries the exact spelling first, so with both "Readme" and "README" present each can still be
// reached. Otherwise the first match in sorted order wins: "readme" finds "README", as capitals
// sort before small letters.
EFI_STATUS FolderNode::Lookup(const std::u16string &name, std::unique_ptr<Node> &out) {
  if (!mDirectory) {
    return EFI_NOT_FOUND;
  }
  for (char16_t c : name) {
    if (c == u'/' || c == 0) {
      return EFI_ACCESS_DENIED;  // A host separator would let openat walk further.
    }
  }
  if (name == u"." || name == u"..") {
    return EFI_ACCESS_DENIED;  // The file layer resolves these; a back end never follows them.
  }
  std::string hostName = ToUtf8(name);
  EFI_STATUS status = OpenEntry(hostName, out);
  // Success and every other error end here, so an entry refused as a link is not searched for
  // again under another spelling.
  if (status != EFI_NOT_FOUND) {
    return status;
  }
  for (const std::string &candidate : ListNames()) {
    if (EqualNoCase(FromUtf8(candidate), name)) {
      return OpenEntry(candidate, out);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FolderNode::Create(const std::u16string &name, bool directory, uint64_t attributes,
                              std::unique_ptr<Node> &out) {
  if (!mDirectory) {
    return EFI_NOT_FOUND;
  }
  if (mVolume->ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  if (!ValidFileName(name)) {
    return EFI_INVALID_PARAMETER;
  }
  std::string hostName = ToUtf8(name);
  mode_t mode = (attributes & EFI_FILE_READ_ONLY) != 0 ? 0444 : 0644;
  if (directory) {
    if (mkdirat(mFd, hostName.c_str(), 0755) != 0) {
      return StatusFromErrno(errno);
    }
  } else {
    // O_EXCL makes an existing name fail with EEXIST, which becomes EFI_ACCESS_DENIED, so creating
    // never opens or truncates a file that is already there.
    int fd = openat(mFd, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      return StatusFromErrno(errno);
    }
    close(fd);
  }
  // The new object is opened through the same path as a lookup, so it passes the same type checks
  // and gets its own parent descriptor.
  EFI_STATUS status = OpenEntry(hostName, out);
  if (EFI_ERROR(status) || directory || (attributes & EFI_FILE_READ_ONLY) == 0) {
    return status;
  }
  // A file created read-only is still written through the handle that created it.
  int fd = openat(mFd, hostName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return EFI_SUCCESS;  // Kept read-only: the owner cannot write its own 0444 file here.
  }
  int parent = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  if (parent < 0) {
    close(fd);
    return EFI_SUCCESS;
  }
  out = std::make_unique<FolderNode>(mVolume, fd, parent, hostName, false, true);
  return EFI_SUCCESS;
}

EFI_STATUS FolderNode::Remove() {
  if (mParentFd < 0) {
    return EFI_ACCESS_DENIED;
  }
  if (!StillLinked()) {
    return EFI_NOT_FOUND;
  }
  // unlinkat needs AT_REMOVEDIR for a directory and then removes only an empty one; ENOTEMPTY
  // reaches the caller as EFI_ACCESS_DENIED.
  if (unlinkat(mParentFd, mName.c_str(), mDirectory ? AT_REMOVEDIR : 0) != 0) {
    return StatusFromErrno(errno);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FolderNode::Move(Node &newParent, const std::u16string &newName) {
  if (mParentFd < 0) {
    return EFI_ACCESS_DENIED;
  }
  if (!ValidFileName(newName)) {
    return EFI_INVALID_PARAMETER;
  }
  // The cast is unchecked: newParent must be a node of this back end.
  FolderNode &target = static_cast<FolderNode &>(newParent);
  std::string hostName = ToUtf8(newName);
  if (!StillLinked()) {
    return EFI_NOT_FOUND;
  }
  // A case-only change of the same entry renames in place; otherwise the name must be free.
  unsigned flags = RENAME_NOREPLACE;
  struct stat entry {};
  struct stat own {};
  // On a host that ignores case, "a.txt" and "A.TXT" resolve to the same inode, and
  // RENAME_NOREPLACE would refuse the rename because the target exists. On a host that respects
  // case the new spelling is normally free and the flag stays.
  if (fstatat(target.Fd(), hostName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      fstat(mFd, &own) == 0 && entry.st_ino == own.st_ino && entry.st_dev == own.st_dev) {
    flags = 0;
  }
  if (renameat2(mParentFd, mName.c_str(), target.Fd(), hostName.c_str(), flags) != 0) {
    return StatusFromErrno(errno);
  }
  int parent = fcntl(target.Fd(), F_DUPFD_CLOEXEC, 0);
  if (parent >= 0) {
    close(mParentFd);
    mParentFd = parent;
  }
  // StillLinked, Info and Remove use mName, so it must follow the rename or this node would look
  // deleted.
  mName = hostName;
  return EFI_SUCCESS;
}

EFI_STATUS FolderNode::Change(const NodeChange &change) {
  struct stat st {};
  if (fstat(mFd, &st) != 0) {
    return StatusFromErrno(errno);
  }
  // Only the permission bits are compared and changed. Setting read-only turns 0644 into 0444, and
  // clearing it turns 0444 back into 0644; when nothing differs fchmod is not called.
  mode_t mode = st.st_mode & 07777;
  if ((change.attributes & EFI_FILE_READ_ONLY) != 0) {
    mode &= static_cast<mode_t>(~0222);
  } else {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && fchmod(mFd, mode) != 0) {
    return StatusFromErrno(errno);
  }
  if (change.accessTime != nullptr || change.modifyTime != nullptr) {
    struct timespec times[2];
    // UTIME_OMIT tells futimens to leave that time alone and ignore its tv_sec, so a caller can
    // change one time without touching the other.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (change.accessTime != nullptr) {
      times[0].tv_sec = UnixFromEfiTime(*change.accessTime);
      times[0].tv_nsec = 0;
    }
    if (change.modifyTime != nullptr) {
      times[1].tv_sec = UnixFromEfiTime(*change.modifyTime);
      times[1].tv_nsec = 0;
    }
    if (futimens(mFd, times) != 0) {
      return StatusFromErrno(errno);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS OpenFolderVolume(const std::string &hostPath, const std::u16string &label, bool readOnly,
                            std::unique_ptr<Volume> &out) {
  // Any failure to open is reported as EFI_NOT_FOUND, a lack of permission included. out is set
  // only on success, and from then on the volume owns fd.
  int fd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return EFI_NOT_FOUND;
  }
  out = std::make_unique<FolderVolume>(fd, label, readOnly);
  return EFI_SUCCESS;
}

}  // namespace host::storage

// Reading regular files within a limit, and replacing files atomically.
#include "host/support/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

std::string Reason(const std::string &path, const char *what) { return path + ": " + what; }
std::string Reason(const std::string &path) { return Reason(path, std::strerror(errno)); }

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

template <typename Buffer>
bool ReadInto(const std::string &path, Buffer *data, std::string *error, size_t limit) {
  data->clear();
  // The kind is checked before the open, so that a FIFO or a device is never opened; the open is
  // non-blocking and checked again, in case something else was put there in between.
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) {
    *error = Reason(path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = Reason(path, KindOf(info.st_mode).c_str());
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path);
    return false;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = Reason(path, "is not a regular file");
    return false;
  }
  auto tooLarge = [&] {
    *error = path + ": larger than " + std::to_string(limit) + " bytes";
    data->clear();
    ::close(fd);
    return false;
  };
  if (static_cast<uint64_t>(info.st_size) > limit) {
    return tooLarge();
  }
  data->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  for (;;) {
    if (done == data->size()) {
      // The file may have grown since the stat: read on, up to the limit and one byte more.
      if (data->size() > limit) {
        return tooLarge();
      }
      data->resize(std::min(limit + 1, data->size() + 65536));
    }
    ssize_t got = ::read(fd, &(*data)[done], data->size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      *error = Reason(path);
      data->clear();
      ::close(fd);
      return false;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  if (done > limit) {
    return tooLarge();
  }
  data->resize(done);
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool ReadRegularFile(const std::string &path, std::vector<uint8_t> *data, std::string *error, size_t limit) {
  return ReadInto(path, data, error, limit);
}

bool ReadRegularFile(const std::string &path, std::string *data, std::string *error, size_t limit) {
  return ReadInto(path, data, error, limit);
}

bool WriteFileAtomically(const std::string &path, const void *data, size_t size, std::string *error) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = Reason(path, KindOf(info.st_mode).c_str());
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot create a file beside " + Reason(path);
    return false;
  }
  // mkostemp makes the file private; the output gets the usual mode of a new file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, static_cast<const uint8_t *>(data), size) &&
                 ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    errno = saved;
    *error = "cannot write " + Reason(path);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    *error = "cannot write " + Reason(path);
    return false;
  }
  return true;
}

}  // namespace host

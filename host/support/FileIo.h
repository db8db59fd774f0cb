// Reading and writing the files the board and the tools are given: only regular files are read
// (never a folder, FIFO or device, whose reads fail, block or never end), at most a limit of
// bytes, and an output replaces its path only once it is completely on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The largest file ReadRegularFile takes unless told otherwise.
constexpr size_t kMaxReadBytes = 256u << 20;

// Reads the whole regular file at path. False with a one-line reason naming the path when it is
// missing, is a folder or anything else but a regular file, holds more than limit bytes, or
// cannot be read.
bool ReadRegularFile(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                     size_t limit = kMaxReadBytes);
bool ReadRegularFile(const std::string &path, std::string *data, std::string *error,
                     size_t limit = kMaxReadBytes);

// Replaces path with the bytes: they go to a new temporary file beside it (created exclusively,
// never through a link), which is written, flushed to the disk and closed with every step
// checked, and only then renamed over path. A path that exists as anything but a regular file
// (a folder, a device) is refused and left alone. False with a one-line reason naming the path;
// the temporary file is then gone and path untouched.
bool WriteFileAtomically(const std::string &path, const void *data, size_t size, std::string *error);

}  // namespace host

// The back-end interface of the emulated file systems. A volume (a host folder, a FAT image)
// hands out nodes; the file protocol layer (FileProtocol.cpp) does the UEFI argument checks,
// path walking ("\", ".", ".." inside the volume), handle bookkeeping and record marshalling
// on top, so a back end only answers plain questions about one node at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Uefi/UefiBaseType.h"

namespace host::storage {

struct NodeInfo {
  std::u16string name;
  bool directory = false;
  uint64_t size = 0;          // Bytes of a file's data; 0 for directories.
  uint64_t physicalSize = 0;  // Bytes taken on the volume.
  EFI_TIME createTime{};
  EFI_TIME accessTime{};
  EFI_TIME modifyTime{};
  uint64_t attributes = 0;    // EFI_FILE_* bits, EFI_FILE_DIRECTORY included for directories.
};

// What a SetInfo(EFI_FILE_INFO) may change besides the name and size.
struct NodeChange {
  uint64_t attributes = 0;      // EFI_FILE_* bits without EFI_FILE_DIRECTORY.
  const EFI_TIME *createTime = nullptr;  // Null: keep.
  const EFI_TIME *accessTime = nullptr;
  const EFI_TIME *modifyTime = nullptr;
};

class Node {
 public:
  virtual ~Node() = default;

  virtual bool IsDirectory() const = 0;
  [[nodiscard]] virtual EFI_STATUS Info(NodeInfo &info) = 0;
  // A file's size alone; cheaper than Info, which also finds the name.
  [[nodiscard]] virtual EFI_STATUS DataSize(uint64_t &size) {
    NodeInfo info;
    EFI_STATUS status = Info(info);
    size = info.size;
    return status;
  }

  // Files. Read answers fewer bytes only at the end of the file. Write sets size to the bytes
  // actually written and answers an error whenever that is fewer than asked.
  [[nodiscard]] virtual EFI_STATUS Read(uint64_t position, void *buffer, size_t &size) = 0;
  [[nodiscard]] virtual EFI_STATUS Write(uint64_t position, const void *buffer, size_t &size) = 0;
  [[nodiscard]] virtual EFI_STATUS SetSize(uint64_t size) = 0;
  [[nodiscard]] virtual EFI_STATUS Flush() = 0;

  // Directories. The cursor is the back end's own; 0 starts the listing. end is set after the
  // last entry. Entries "." and ".." of a sub-directory are listed, as FAT lists them.
  [[nodiscard]] virtual EFI_STATUS ReadEntry(uint64_t &cursor, NodeInfo &info, bool &end) = 0;
  // name is one component, never "." or ".." (the caller has resolved those). EFI_NOT_FOUND
  // when there is no such entry.
  [[nodiscard]] virtual EFI_STATUS Lookup(const std::u16string &name, std::unique_ptr<Node> &out) = 0;
  [[nodiscard]] virtual EFI_STATUS Create(const std::u16string &name, bool directory,
                                          uint64_t attributes, std::unique_ptr<Node> &out) = 0;

  // Both. Remove deletes the node (a directory only when it is empty). Move renames the node
  // into directory newParent under newName (the caller has checked the name is free).
  [[nodiscard]] virtual EFI_STATUS Remove() = 0;
  [[nodiscard]] virtual EFI_STATUS Move(Node &newParent, const std::u16string &newName) = 0;
  [[nodiscard]] virtual EFI_STATUS Change(const NodeChange &change) = 0;
};

struct VolumeInfo {
  bool readOnly = false;
  uint64_t volumeSize = 0;
  uint64_t freeSpace = 0;
  uint32_t blockSize = 512;
  std::u16string label;
};

class Volume {
 public:
  virtual ~Volume() = default;
  [[nodiscard]] virtual EFI_STATUS Root(std::unique_ptr<Node> &out) = 0;
  [[nodiscard]] virtual EFI_STATUS Info(VolumeInfo &info) = 0;
  [[nodiscard]] virtual EFI_STATUS SetLabel(const std::u16string &label) = 0;
  virtual bool ReadOnly() const = 0;
  // Names are compared without case on FAT and with case on host folders.
  virtual bool NamesEqual(const std::u16string &a, const std::u16string &b) const = 0;
};

// UTF-16 <-> UTF-8 for host names (unpaired surrogates are refused by the caller's checks).
std::string ToUtf8(const std::u16string &text);
std::u16string FromUtf8(const std::string &text);

// Case folding of file names as FAT does it: a-z to A-Z, every other unit unchanged.
char16_t FoldCase(char16_t c);
bool EqualNoCase(const std::u16string &a, const std::u16string &b);

// A name a FAT drive could hold: 1 to 255 units, no separators, no wildcard or device
// characters, no control characters, not only dots and blanks.
bool ValidFileName(const std::u16string &name);

}  // namespace host::storage

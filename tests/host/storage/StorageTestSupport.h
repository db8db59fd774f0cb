// Helpers of the storage tests: a scratch folder per test, host commands, and small wrappers
// that drive EFI_FILE_PROTOCOL the way firmware code does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Protocol/SimpleFileSystem.h"

namespace storage_test {

namespace fs = std::filesystem;

// Open modes as the file protocol's callers pass them.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// A fresh folder below the system's temporary folder, removed when the test ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "fwstorage-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    char *made = mkdtemp(buffer.data());
    EXPECT_NE(made, nullptr);
    mPath = made != nullptr ? made : "";
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(mPath, error);
  }
  const fs::path &Path() const { return mPath; }

 private:
  fs::path mPath;
};

inline void WriteHostFile(const fs::path &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline std::string ReadHostFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command; returns its exit status and fills output with its standard output.
inline int RunCommand(const std::string &command, std::string *output = nullptr) {
  // mkfs.fat and fsck.fat live in /usr/sbin, which a normal user's PATH may lack.
  std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " 2>/dev/null";
  FILE *pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) {
    return -1;
  }
  std::string text;
  char chunk[4096];
  size_t count;
  while ((count = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    text.append(chunk, count);
  }
  int status = pclose(pipe);
  if (output != nullptr) {
    *output = text;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::u16string U16(const std::string &text) { return std::u16string(text.begin(), text.end()); }

inline EFI_STATUS OpenPath(EFI_FILE_PROTOCOL *dir, const std::u16string &path, UINT64 mode,
                           EFI_FILE_PROTOCOL **out, UINT64 attributes = 0) {
  std::u16string copy = path;
  return dir->Open(dir, out, copy.data(), mode, attributes);
}

inline EFI_STATUS WriteAll(EFI_FILE_PROTOCOL *file, const std::string &data, UINTN *written = nullptr) {
  UINTN size = data.size();
  std::string copy = data;
  EFI_STATUS status = file->Write(file, &size, copy.data());
  if (written != nullptr) {
    *written = size;
  }
  return status;
}

inline std::string ReadAll(EFI_FILE_PROTOCOL *file, size_t limit = 1 << 24) {
  std::string out(limit, '\0');
  UINTN size = limit;
  EFI_STATUS status = file->Read(file, &size, out.data());
  EXPECT_EQ(status, EFI_SUCCESS);
  out.resize(EFI_ERROR(status) ? 0 : size);
  return out;
}

// The EFI_FILE_INFO of a handle, as raw bytes.
inline std::vector<UINT8> GetFileInfo(EFI_FILE_PROTOCOL *file) {
  UINTN size = 0;
  EXPECT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> buffer(size);
  EXPECT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  return buffer;
}

inline EFI_FILE_INFO *AsInfo(std::vector<UINT8> &buffer) {
  return reinterpret_cast<EFI_FILE_INFO *>(buffer.data());
}

// A copy of an EFI_FILE_INFO record with another name.
inline std::vector<UINT8> WithName(const std::vector<UINT8> &info, const std::u16string &name) {
  std::vector<UINT8> out(SIZE_OF_EFI_FILE_INFO + (name.size() + 1) * 2);
  std::copy(info.begin(), info.begin() + SIZE_OF_EFI_FILE_INFO, out.begin());
  EFI_FILE_INFO *record = reinterpret_cast<EFI_FILE_INFO *>(out.data());
  record->Size = out.size();
  for (size_t index = 0; index < name.size(); index++) {
    record->FileName[index] = name[index];
  }
  record->FileName[name.size()] = 0;
  return out;
}

struct Entry {
  std::u16string name;
  UINT64 attribute;
  UINT64 size;
};

// Every entry of a directory handle, read with a buffer that grows on EFI_BUFFER_TOO_SMALL.
inline std::vector<Entry> ListEntries(EFI_FILE_PROTOCOL *dir) {
  std::vector<Entry> entries;
  EXPECT_EQ(dir->SetPosition(dir, 0), EFI_SUCCESS);
  std::vector<UINT8> buffer(SIZE_OF_EFI_FILE_INFO + 4);
  for (int guard = 0; guard < 10000; guard++) {
    UINTN size = buffer.size();
    EFI_STATUS status = dir->Read(dir, &size, buffer.data());
    if (status == EFI_BUFFER_TOO_SMALL) {
      buffer.resize(size);
      continue;
    }
    EXPECT_EQ(status, EFI_SUCCESS);
    if (EFI_ERROR(status) || size == 0) {
      break;
    }
    EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(buffer.data());
    entries.push_back({info->FileName, info->Attribute, info->FileSize});
  }
  return entries;
}

}  // namespace storage_test

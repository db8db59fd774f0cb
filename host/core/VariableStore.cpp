// Reading, checking and atomically writing the store file of the non-volatile variables.
#include "host/core/VariableStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "host/core/CoreInternal.h"

namespace host {

namespace {

size_t sCrashAfter = 0;

// Highest sizes the reader accepts; the core never writes more.
constexpr size_t kMaxStoreBytes = 16u << 20;
constexpr UINT32 kMaxNameBytes = 2048;

template <typename T>
T ReadRecord(const UINT8 *Data) {
  T Value;
  std::memcpy(&Value, Data, sizeof(T));
  return Value;
}

std::string Errno(const char *What) { return std::string(What) + ": " + std::strerror(errno); }

bool WriteAll(int Fd, const UINT8 *Data, size_t Size) {
  while (Size > 0) {
    ssize_t Written = ::write(Fd, Data, Size);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    Data += Written;
    Size -= static_cast<size_t>(Written);
  }
  return true;
}

}  // namespace

bool ParseVariableStore(const UINT8 *Data, size_t Size, std::vector<StoredVariable> &Out, std::string &Reason) {
  Out.clear();
  if (Data == nullptr || Size < sizeof(NVRAM_STORE_HEADER)) {
    Reason = "truncated header";
    return false;
  }
  if (Size > kMaxStoreBytes) {
    Reason = "store too large";
    return false;
  }
  auto Header = ReadRecord<NVRAM_STORE_HEADER>(Data);
  if (Header.Magic != NVRAM_STORE_MAGIC) {
    Reason = "bad magic";
    return false;
  }
  if (Header.Version != NVRAM_STORE_VERSION || Header.HeaderSize != sizeof(NVRAM_STORE_HEADER)) {
    Reason = "unknown version";
    return false;
  }
  NVRAM_STORE_HEADER Check = Header;
  Check.HeaderCrc32 = 0;
  if (core::Crc32(&Check, sizeof(Check)) != Header.HeaderCrc32) {
    Reason = "header CRC mismatch";
    return false;
  }
  if (Header.BodySize != Size - sizeof(NVRAM_STORE_HEADER)) {
    Reason = "body size does not match the file";
    return false;
  }
  const UINT8 *Body = Data + sizeof(NVRAM_STORE_HEADER);
  if (core::Crc32(Body, Header.BodySize) != Header.BodyCrc32) {
    Reason = "body CRC mismatch";
    return false;
  }
  std::vector<StoredVariable> Variables;
  std::set<std::pair<std::u16string, std::string>> Seen;
  size_t Offset = 0;
  size_t Remaining = Header.BodySize;
  for (UINT32 Index = 0; Index < Header.VariableCount; Index++) {
    if (Remaining < sizeof(NVRAM_VARIABLE_RECORD)) {
      Reason = "truncated record header";
      return false;
    }
    auto Record = ReadRecord<NVRAM_VARIABLE_RECORD>(Body + Offset);
    Offset += sizeof(Record);
    Remaining -= sizeof(Record);
    if (Record.NameSize < 4 || Record.NameSize % 2 != 0 || Record.NameSize > kMaxNameBytes) {
      Reason = "bad name size";
      return false;
    }
    if (Record.DataSize == 0) {
      Reason = "empty variable";
      return false;
    }
    if (Record.NameSize > Remaining || Record.DataSize > Remaining - Record.NameSize) {
      Reason = "record runs past the end";
      return false;
    }
    constexpr UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    constexpr UINT32 Allowed = Needed | EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                               EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
    if ((Record.Attributes & Needed) != Needed || (Record.Attributes & ~Allowed) != 0) {
      Reason = "bad attributes";
      return false;
    }
    StoredVariable Variable;
    Variable.guid = Record.VendorGuid;
    Variable.attributes = Record.Attributes;
    size_t Characters = Record.NameSize / 2 - 1;
    for (size_t Char = 0; Char <= Characters; Char++) {
      char16_t Value = static_cast<char16_t>(Body[Offset + 2 * Char] | (Body[Offset + 2 * Char + 1] << 8));
      if ((Value == 0) != (Char == Characters)) {
        Reason = "bad name terminator";
        return false;
      }
      if (Char < Characters) {
        Variable.name.push_back(Value);
      }
    }
    Offset += Record.NameSize;
    Remaining -= Record.NameSize;
    Variable.data.assign(Body + Offset, Body + Offset + Record.DataSize);
    Offset += Record.DataSize;
    Remaining -= Record.DataSize;
    std::string GuidKey(reinterpret_cast<const char *>(&Variable.guid), sizeof(EFI_GUID));
    if (!Seen.insert({Variable.name, GuidKey}).second) {
      Reason = "duplicate variable";
      return false;
    }
    Variables.push_back(std::move(Variable));
  }
  if (Remaining != 0) {
    Reason = "bytes after the last record";
    return false;
  }
  Out = std::move(Variables);
  return true;
}

std::vector<UINT8> SerializeVariableStore(const std::vector<StoredVariable> &Variables) {
  std::vector<UINT8> Image(sizeof(NVRAM_STORE_HEADER));
  for (const StoredVariable &Variable : Variables) {
    NVRAM_VARIABLE_RECORD Record = {};
    Record.VendorGuid = Variable.guid;
    Record.Attributes = Variable.attributes;
    Record.NameSize = static_cast<UINT32>((Variable.name.size() + 1) * 2);
    Record.DataSize = static_cast<UINT32>(Variable.data.size());
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Record);
    Image.insert(Image.end(), Bytes, Bytes + sizeof(Record));
    for (char16_t Char : Variable.name) {
      Image.push_back(static_cast<UINT8>(Char & 0xFF));
      Image.push_back(static_cast<UINT8>(Char >> 8));
    }
    Image.push_back(0);
    Image.push_back(0);
    Image.insert(Image.end(), Variable.data.begin(), Variable.data.end());
  }
  NVRAM_STORE_HEADER Header = {};
  Header.Magic = NVRAM_STORE_MAGIC;
  Header.Version = NVRAM_STORE_VERSION;
  Header.HeaderSize = sizeof(NVRAM_STORE_HEADER);
  Header.VariableCount = static_cast<UINT32>(Variables.size());
  Header.BodySize = static_cast<UINT32>(Image.size() - sizeof(Header));
  Header.BodyCrc32 = core::Crc32(Image.data() + sizeof(Header), Header.BodySize);
  Header.HeaderCrc32 = 0;
  Header.HeaderCrc32 = core::Crc32(&Header, sizeof(Header));
  std::memcpy(Image.data(), &Header, sizeof(Header));
  return Image;
}

bool WriteVariableStoreFile(const std::string &Path, const std::vector<UINT8> &Image, std::string &Error) {
  std::string Temporary = Path + ".tmp";
  int Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Error = Errno("open temporary store");
    return false;
  }
  if (sCrashAfter != 0) {
    size_t Bytes = std::min(sCrashAfter, Image.size());
    sCrashAfter = 0;
    (void)WriteAll(Fd, Image.data(), Bytes);  // The board "loses power" here: whatever got out stays.
    ::close(Fd);
    Error = "simulated crash during the store write";
    return false;
  }
  if (!WriteAll(Fd, Image.data(), Image.size())) {
    Error = Errno("write temporary store");
    ::close(Fd);
    ::unlink(Temporary.c_str());
    return false;
  }
  if (::fsync(Fd) != 0) {
    Error = Errno("fsync temporary store");
    ::close(Fd);
    ::unlink(Temporary.c_str());
    return false;
  }
  if (::close(Fd) != 0) {
    Error = Errno("close temporary store");
    ::unlink(Temporary.c_str());
    return false;
  }
  if (::rename(Temporary.c_str(), Path.c_str()) != 0) {
    Error = Errno("rename store");
    ::unlink(Temporary.c_str());
    return false;
  }
  // The rename itself is made durable by flushing the folder that holds the store.
  std::string Folder = ".";
  size_t Slash = Path.rfind('/');
  if (Slash != std::string::npos) {
    Folder = Slash == 0 ? "/" : Path.substr(0, Slash);
  }
  int FolderFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FolderFd >= 0) {
    (void)::fsync(FolderFd);  // Some file systems refuse fsync on folders; the rename is done.
    ::close(FolderFd);
  }
  return true;
}

void SimulateStoreCrashAfter(size_t Bytes) { sCrashAfter = Bytes; }

}  // namespace host

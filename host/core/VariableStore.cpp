// Reading, checking and atomically writing the store file of the non-volatile variables.
#include "host/core/VariableStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "host/core/CoreInternal.h"

namespace host {

namespace {

// Zero means the hook is off. WriteVariableStoreFile resets a set value as soon as it acts on it,
// so one call to SimulateStoreCrashAfter cuts short one write at most.
size_t sCrashAfter = 0;

// Highest sizes the reader accepts; the core never writes more.
constexpr size_t kMaxStoreBytes = 16u << 20;
// The limit includes the terminator, so the longest accepted name is 1023 characters.
constexpr UINT32 kMaxNameBytes = 2048;

// Copies instead of casting the pointer: names and data have arbitrary lengths, so a record can
// start at an unaligned address. The caller must have checked that sizeof(T) bytes are there.
template <typename T>
T ReadRecord(const UINT8 *Data) {
  T Value;
  std::memcpy(&Value, Data, sizeof(T));
  return Value;
}

// Reads the current errno, so it has to run before a close or unlink that could overwrite the
// value.
std::string Errno(const char *What) { return std::string(What) + ": " + std::strerror(errno); }

// One write may take only part of the range. If 60 of 100 bytes go out, the next pass offers the
// remaining 40. On false, errno is still that of the failed write, and part of the data may
// already be in the file.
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

// Attributes a stored record must have, and the ones it may have.
constexpr UINT32 kNeededAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kAllowedAttributes = kNeededAttributes | EFI_VARIABLE_RUNTIME_ACCESS |
                                      EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// Reads a record's name of NameSize bytes (checked by the caller to fit): false when a character
// is zero before the last or the last is not.
bool ReadStoredName(const UINT8 *Bytes, UINT32 NameSize, std::u16string &Name) {
  Name.clear();
  // The index of the terminator. A NameSize of 6 gives 2, so characters 0 and 1 must be nonzero
  // and character 2 zero. A NameSize of 0 would wrap here, which is why both callers first require
  // at least 4 and an even number.
  size_t Characters = NameSize / 2 - 1;
  for (size_t Char = 0; Char <= Characters; Char++) {
    char16_t Value = static_cast<char16_t>(Bytes[2 * Char] | (Bytes[2 * Char + 1] << 8));
    if ((Value == 0) != (Char == Characters)) {
      return false;
    }
    if (Char < Characters) {
      Name.push_back(Value);
    }
  }
  return true;
}

// The raw bytes serve as a key because the GUID structure has no ordering that std::set could use.
// The explicit length keeps zero bytes inside the GUID from ending the string.
std::string GuidKey(const EFI_GUID &Guid) { return std::string(reinterpret_cast<const char *>(&Guid), sizeof(Guid)); }

}  // namespace

// Checks from the outside inwards: the header, its CRC, the body's size and CRC, and then each
// record. The records gather in a local vector that is moved to Out only after the last check.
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
  // The CRC was computed while its own field was zero, so it is recomputed over a copy in that
  // state.
  NVRAM_STORE_HEADER Check = Header;
  Check.HeaderCrc32 = 0;
  if (core::Crc32(&Check, sizeof(Check)) != Header.HeaderCrc32) {
    Reason = "header CRC mismatch";
    return false;
  }
  // The match is exact, so a cut file and one with extra bytes both fail: a 100-byte file needs a
  // BodySize of 76. It must come before the body CRC, which would otherwise read BodySize bytes
  // that may not be there.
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
  // Offset plus Remaining equals BodySize throughout. A count that is too high runs out of bytes
  // in the loop, and one that is too low leaves bytes over for the check after it.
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
    // The name is compared first so that the subtraction cannot wrap. Adding the two 32-bit sizes
    // instead could overflow: 4 plus 0xFFFFFFFC gives 0, which would seem to fit.
    if (Record.NameSize > Remaining || Record.DataSize > Remaining - Record.NameSize) {
      Reason = "record runs past the end";
      return false;
    }
    if ((Record.Attributes & kNeededAttributes) != kNeededAttributes || (Record.Attributes & ~kAllowedAttributes) != 0) {
      Reason = "bad attributes";
      return false;
    }
    StoredVariable Variable;
    Variable.guid = Record.VendorGuid;
    Variable.attributes = Record.Attributes;
    if (!ReadStoredName(Body + Offset, Record.NameSize, Variable.name)) {
      Reason = "bad name terminator";
      return false;
    }
    Offset += Record.NameSize;
    Remaining -= Record.NameSize;
    Variable.data.assign(Body + Offset, Body + Offset + Record.DataSize);
    Offset += Record.DataSize;
    Remaining -= Record.DataSize;
    // Name and vendor GUID together identify a variable, so the same name under two GUIDs is
    // accepted.
    if (!Seen.insert({Variable.name, GuidKey(Variable.guid)}).second) {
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

// Uses only the magic and version of the header and relies on each record's own sizes to reach the
// next one. Skipped must point to a valid counter, as it is written before anything is checked.
std::vector<StoredVariable> SalvageVariableStore(const UINT8 *Data, size_t Size, size_t *Skipped) {
  std::vector<StoredVariable> Variables;
  *Skipped = 0;
  if (Data == nullptr || Size < sizeof(NVRAM_STORE_HEADER)) {
    return Variables;
  }
  auto Header = ReadRecord<NVRAM_STORE_HEADER>(Data);
  if (Header.Magic != NVRAM_STORE_MAGIC || Header.Version != NVRAM_STORE_VERSION) {
    return Variables;  // Not this store, or a layout this reader does not know.
  }
  // An image above the limit is cut rather than refused, so the records in its first 16 MiB can
  // still be recovered.
  Size = std::min(Size, kMaxStoreBytes);
  std::set<std::pair<std::u16string, std::string>> Seen;
  size_t Offset = sizeof(NVRAM_STORE_HEADER);
  // Offset moves only past records that were found to fit, so it never exceeds Size and the
  // subtraction cannot wrap. A tail shorter than a record header ends the walk without counting as
  // skipped.
  while (Size - Offset >= sizeof(NVRAM_VARIABLE_RECORD)) {
    auto Record = ReadRecord<NVRAM_VARIABLE_RECORD>(Data + Offset);
    size_t Remaining = Size - Offset - sizeof(Record);
    // Sizes that do not fit leave no way to find the next record.
    if (Record.NameSize < 4 || Record.NameSize % 2 != 0 || Record.NameSize > kMaxNameBytes || Record.DataSize == 0 ||
        Record.NameSize > Remaining || Record.DataSize > Remaining - Record.NameSize) {
      (*Skipped)++;
      break;
    }
    const UINT8 *Name = Data + Offset + sizeof(Record);
    const UINT8 *Bytes = Name + Record.NameSize;
    // Moves on before the contents are judged, so that the continue below lands on the next
    // record. With a 6-byte name and 4 bytes of data, the record at 24 is followed by one at 62.
    Offset += sizeof(Record) + Record.NameSize + Record.DataSize;
    StoredVariable Variable;
    Variable.guid = Record.VendorGuid;
    // Adding the needed bits gives the variable attributes that ParseVariableStore accepts once it
    // is written again.
    Variable.attributes = Record.Attributes | kNeededAttributes;
    // The order matters: a key enters Seen only after the attributes and name have passed, so a
    // damaged record does not block a later good copy. Among good copies the first one wins.
    if ((Record.Attributes & ~kAllowedAttributes) != 0 || !ReadStoredName(Name, Record.NameSize, Variable.name) ||
        !Seen.insert({Variable.name, GuidKey(Variable.guid)}).second) {
      (*Skipped)++;
      continue;
    }
    Variable.data.assign(Bytes, Bytes + Record.DataSize);
    Variables.push_back(std::move(Variable));
  }
  return Variables;
}

// Reserves room for the header, appends the records and fills the header in last, since its sizes
// and CRCs depend on the finished body. The input is not checked here: an empty name or empty data
// would yield an image that ParseVariableStore refuses.
std::vector<UINT8> SerializeVariableStore(const std::vector<StoredVariable> &Variables) {
  std::vector<UINT8> Image(sizeof(NVRAM_STORE_HEADER));
  for (const StoredVariable &Variable : Variables) {
    NVRAM_VARIABLE_RECORD Record = {};
    Record.VendorGuid = Variable.guid;
    Record.Attributes = Variable.attributes;
    // Counts the terminator: a name of 4 characters takes (4 + 1) * 2 = 10 bytes.
    Record.NameSize = static_cast<UINT32>((Variable.name.size() + 1) * 2);
    Record.DataSize = static_cast<UINT32>(Variable.data.size());
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Record);
    Image.insert(Image.end(), Bytes, Bytes + sizeof(Record));
    for (char16_t Char : Variable.name) {
      // Low byte first, as ReadStoredName puts the characters together again.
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
  // Computed last because it covers all the other fields, the body CRC among them. An empty list
  // still gives a valid image of 24 bytes.
  Header.HeaderCrc32 = core::Crc32(&Header, sizeof(Header));
  std::memcpy(Image.data(), &Header, sizeof(Header));
  return Image;
}

// Exists can be true with a false result: something is at the path but could not be read. The
// contents are not judged here.
bool ReadVariableStoreFile(const std::string &Path, std::vector<UINT8> &Image, bool &Exists, std::string &Error) {
  Image.clear();
  Exists = false;
  struct stat Info = {};
  if (::stat(Path.c_str(), &Info) != 0) {
    if (errno == ENOENT) {
      return true;  // No store yet.
    }
    Error = Errno(Path.c_str());
    return false;
  }
  Exists = true;
  if (!S_ISREG(Info.st_mode)) {
    Error = Path + (S_ISDIR(Info.st_mode) ? " is a folder" : " is not a regular file");
    return false;
  }
  // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    Error = Errno(Path.c_str());
    return false;
  }
  // Checks the opened descriptor itself, since the path may have come to name something else
  // between the stat and the open.
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    ::close(Fd);
    Error = Path + " is not a regular file";
    return false;
  }
  size_t Limit = kMaxStoreBytes + 1;
  // The reported size is only a first guess; the loop below reads until the end of the file, even
  // if its length has changed.
  Image.resize(std::min<size_t>(static_cast<size_t>(Info.st_size), Limit));
  size_t Done = 0;
  for (;;) {
    if (Done == Image.size()) {
      if (Image.size() >= Limit) {
        break;
      }
      // A full buffer does not prove the end of the file, so it grows to let the next read return
      // 0 there. This also gives an empty file a buffer of nonzero size to read into.
      Image.resize(std::min(Limit, Image.size() + 4096));
    }
    ssize_t Got = ::read(Fd, Image.data() + Done, Image.size() - Done);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0) {
      Error = Errno(Path.c_str());
      ::close(Fd);
      Image.clear();
      return false;
    }
    if (Got == 0) {
      break;
    }
    Done += static_cast<size_t>(Got);
  }
  Image.resize(Done);
  ::close(Fd);
  return true;
}

// The lock lasts as long as the descriptor stays open, so the caller keeps Fd for as long as it
// uses the store. On failure Fd is left negative.
bool LockVariableStore(const std::string &Path, int &Fd, std::string &Error) {
  std::string LockPath = Path + ".lock";
  Fd = ::open(LockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Error = "cannot open the lock file " + Errno(LockPath.c_str());
    return false;
  }
  struct stat Info = {};
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    Error = "the lock file " + LockPath + " is not a regular file";
    UnlockVariableStore(Fd);
    return false;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting for the other board to finish.
  while (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    Error = errno == EWOULDBLOCK ? "another board is using this store (it holds " + LockPath + ")"
                                 : "cannot lock " + Errno(LockPath.c_str());
    UnlockVariableStore(Fd);
    return false;
  }
  return true;
}

// Setting Fd to -1 makes a second call harmless; otherwise it could close an unrelated file that
// had since been given the same number.
void UnlockVariableStore(int &Fd) {
  if (Fd >= 0) {
    ::close(Fd);  // Closing the last descriptor releases the lock.
    Fd = -1;
  }
}

bool KeepRefusedStore(const std::string &Path, std::string &KeptAs, std::string &Error) {
  for (unsigned Number = 0; Number < 1000; Number++) {
    std::string Name = Path + ".bad";
    if (Number != 0) {
      Name += '.';
      Name += std::to_string(Number);
    }
    // The rename never replaces what is there. Where the file system cannot rename that way, a
    // hard link (which never replaces either) and the removal of the old name do the same.
    if (::renameat2(AT_FDCWD, Path.c_str(), AT_FDCWD, Name.c_str(), RENAME_NOREPLACE) == 0) {
      KeptAs = Name;
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      if (::link(Path.c_str(), Name.c_str()) == 0) {
        if (::unlink(Path.c_str()) != 0) {
          Error = Errno(("remove " + Path).c_str());
          (void)::unlink(Name.c_str());  // The store stays where it was.
          return false;
        }
        KeptAs = Name;
        return true;
      }
    }
    // After the fallback above, errno is the one left by link. In both cases only a taken name
    // leads to the next number; any other error would not be cured by another name.
    if (errno != EEXIST) {
      Error = "cannot keep " + Path + " as " + Errno(Name.c_str());
      return false;
    }
  }
  Error = "every name from " + Path + ".bad to " + Path + ".bad.999 is taken";
  return false;
}

// Relies on rename replacing the target in one step, which needs both names on one file system;
// the temporary file therefore sits beside the store.
bool WriteVariableStoreFile(const std::string &Path, const std::vector<UINT8> &Image, std::string &Error) {
  std::string Temporary = Path + ".tmp";
  // Under the store's lock a temporary file is only ever left by a crash.
  if (::unlink(Temporary.c_str()) != 0 && errno != ENOENT) {
    Error = Errno("remove the old temporary store");
    return false;
  }
  int Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (Fd < 0) {
    Error = Errno("open temporary store");
    return false;
  }
  if (sCrashAfter != 0) {
    // A hook value beyond the image size writes the whole temporary file, yet the function still
    // stops before the rename.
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
  // The data must be on the disk before the rename. Otherwise a power loss could leave the store's
  // name pointing at a file whose contents never arrived.
  if (::fsync(Fd) != 0) {
    Error = Errno("fsync temporary store");
    ::close(Fd);
    ::unlink(Temporary.c_str());
    return false;
  }
  // Some file systems report a delayed write error only at close, so a failure here still prevents
  // the rename.
  if (::close(Fd) != 0) {
    Error = Errno("close temporary store");
    ::unlink(Temporary.c_str());
    return false;
  }
  // Only a regular file is ever replaced: a folder or device put at the path since boot stays.
  struct stat Info = {};
  if (::stat(Path.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    Error = Path + " is not a regular file";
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
  // The path "a/b/store" gives "a/b", "/store" gives "/", and a bare "store" keeps the current
  // folder.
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

// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL over a storage back end: argument
// checks, path walking inside the volume, open modes, positions, directory listing records and
// the information records of GetInfo and SetInfo.
#include "host/storage/FileProtocol.h"

#include <cstring>
#include <vector>

#include "host/core/HostPool.h"
#include "host/support/Utf8.h"

namespace host::storage {

// Tags stored in the two records handed out as protocol pointers. OpenVolume and RecordOf compare
// them before they use any other field of the record a caller passes in.
#define FILE_SYSTEM_SIGNATURE SIGNATURE_32('h', 's', 'f', 's')
#define FILE_HANDLE_SIGNATURE SIGNATURE_32('h', 's', 'f', 'h')

// Longest path a caller may hand to Open, in characters.
constexpr size_t kMaxPathLength = 4096;
// Longest single name, in characters (the FAT long-name limit).
constexpr size_t kMaxNameLength = 255;

// The pool record handed out as EFI_FILE_PROTOCOL. The protocol comes first, so the record's
// address is the protocol's.
struct FileRecord {
  EFI_FILE_PROTOCOL protocol;
  // AllocateHandle sets it and FreeRecord clears it; RecordOf accepts a handle only while it
  // matches.
  UINT32 signature;
  FileState *state;  // Null once the volume is gone.
};

// What an open handle knows, kept on the heap apart from its pool record because the record may
// outlive the volume. The two point at each other. CloseState deletes both together, while
// ~FileSystem deletes the state alone and leaves the record with a null pointer.
struct FileState {
  FileSystem *fs = nullptr;
  FileRecord *record = nullptr;
  // Open resolves relative names against this path, and SetFileInfo replaces it after a successful
  // move. An empty path is the test for the root in Delete, GetInfo and SetInfo.
  std::vector<std::u16string> path;  // Components from the root; empty for the root.
  std::unique_ptr<Node> node;
  // The EFI_FILE_MODE bits the handle was opened with. Write, Delete, Flush and SetInfo consult
  // the write bit; reading does not look at it.
  uint64_t mode = 0;
  uint64_t position = 0;  // Byte position of a file, listing cursor of a directory.
};

namespace {

// Turns a caller's protocol pointer back into its record, or null if the pointer is null or the
// signature differs. The cast holds because the protocol is the record's first member. Close and
// Delete call this directly rather than StateOf, since they must also accept a handle whose volume
// is gone.
FileRecord *RecordOf(EFI_FILE_PROTOCOL *This) {
  if (This == nullptr) {
    return nullptr;
  }
  FileRecord *record = reinterpret_cast<FileRecord *>(This);
  return record->signature == FILE_HANDLE_SIGNATURE ? record : nullptr;
}

// The live state behind a handle, or null with the status to answer.
FileState *StateOf(EFI_FILE_PROTOCOL *This, EFI_STATUS &status) {
  FileRecord *record = RecordOf(This);
  if (record == nullptr) {
    status = EFI_INVALID_PARAMETER;
    return nullptr;
  }
  // The record is genuine but ~FileSystem has detached it, so the caller learns that the medium is
  // gone rather than that the argument is bad.
  if (record->state == nullptr) {
    status = EFI_NO_MEDIA;
    return nullptr;
  }
  status = EFI_SUCCESS;
  return record->state;
}

// Clears the signature before giving the block back, so that the memory no longer carries a valid
// tag when it leaves our hands. The state must already be deleted or null, as nothing here
// releases it.
void FreeRecord(FileRecord *record) {
  record->signature = 0;
  (void)HostPool::Instance().Free(record);  // The record is a live block of the pool.
}

// Ends a handle completely: unregisters it, flushes the node if there still is one, then frees
// state and record. The record pointer is copied first because it is read from the state, which is
// deleted before the record is freed.
void CloseState(FileState *state) {
  FileRecord *record = state->record;
  // Must come before the delete: ~FileSystem walks this set and would otherwise reach a deleted
  // state.
  state->fs->OpenHandles().erase(state);
  if (state->node != nullptr) {
    (void)state->node->Flush();  // Close has no way to report a failed flush.
  }
  delete state;
  FreeRecord(record);
}

// Splits Name into components on top of base, resolving "." and "..". A ".." above the root
// leaves the volume and is refused.
EFI_STATUS ResolvePath(const std::vector<std::u16string> &base, const CHAR16 *name, size_t length,
                       std::vector<std::u16string> &out) {
  // The work is purely on text and does not touch the volume, so "X\.." cancels out whether or not
  // X exists. With base {A, B}, "..\C" gives {A, C}, "\C" gives {C}, and an empty name gives the
  // base itself.
  size_t index = 0;
  if (length > 0 && name[0] == u'\\') {
    out.clear();
  } else {
    out = base;
  }
  while (index < length) {
    // Runs of backslashes count as one separator, so "A\\B" and "A\B" give the same components.
    while (index < length && name[index] == u'\\') {
      index++;
    }
    size_t start = index;
    while (index < length && name[index] != u'\\') {
      index++;
    }
    // Only separators were left, as after the last name in "A\", so there is no further component
    // to add.
    if (index == start) {
      break;
    }
    std::u16string component(name + start, index - start);
    if (component == u".") {
      continue;
    }
    if (component == u"..") {
      if (out.empty()) {
        return EFI_NOT_FOUND;
      }
      out.pop_back();
      continue;
    }
    if (component.size() > kMaxNameLength) {
      return EFI_INVALID_PARAMETER;
    }
    out.push_back(std::move(component));
  }
  return EFI_SUCCESS;
}

// Walks components [0, count) from the root; each must be a directory but the last may be a
// file.
EFI_STATUS WalkPath(Volume &volume, const std::vector<std::u16string> &path, size_t count,
                    std::unique_ptr<Node> &out) {
  // A count of 0 yields the root itself. Callers pass the path's size minus one to reach the
  // parent directory, and then check that the result is a directory, because the loop tests a node
  // only before looking something up in it.
  std::unique_ptr<Node> node;
  EFI_STATUS status = volume.Root(node);
  if (EFI_ERROR(status)) {
    return status;
  }
  for (size_t index = 0; index < count; index++) {
    if (!node->IsDirectory()) {
      return EFI_NOT_FOUND;
    }
    std::unique_ptr<Node> next;
    status = node->Lookup(path[index], next);
    if (EFI_ERROR(status)) {
      return status;
    }
    node = std::move(next);
  }
  out = std::move(node);
  return EFI_SUCCESS;
}

// Counts characters up to the NUL but never reads past the limit. A result equal to the limit
// means no NUL was found within it, which the callers use to refuse unterminated or overlong text.
size_t BoundedLength(const CHAR16 *text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) {
    length++;
  }
  return length;
}

// Bytes needed for the fixed part, the name and its NUL. SIZE_OF_EFI_FILE_INFO stops where
// FileName begins, at 80 bytes, so "a.txt" needs 80 + 6 * 2 = 92.
size_t FileInfoSize(const NodeInfo &info) {
  return SIZE_OF_EFI_FILE_INFO + (info.name.size() + 1) * sizeof(CHAR16);
}

// Writes FileInfoSize(info) bytes without checking the room; FileRead and FileGetInfo compare the
// caller's buffer with that size first. A directory reports a FileSize of 0, which SetFileInfo
// accepts back unchanged.
void FillFileInfo(const NodeInfo &info, EFI_FILE_INFO *record) {
  record->Size = FileInfoSize(info);
  record->FileSize = info.directory ? 0 : info.size;
  record->PhysicalSize = info.physicalSize;
  record->CreateTime = info.createTime;
  record->LastAccessTime = info.accessTime;
  record->ModificationTime = info.modifyTime;
  record->Attribute = info.attributes | (info.directory ? EFI_FILE_DIRECTORY : 0);
  std::memcpy(record->FileName, info.name.data(), info.name.size() * sizeof(CHAR16));
  record->FileName[info.name.size()] = 0;
}

// Declared ahead of its definition because FileOpen needs it, while the definition needs the
// addresses of all the slot functions.
EFI_STATUS AllocateHandle(FileSystem *fs, std::vector<std::u16string> path,
                          std::unique_ptr<Node> node, uint64_t mode, EFI_FILE_PROTOCOL **out);

// --- EFI_FILE_PROTOCOL slots ---

EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The three combinations accepted are read, read with write, and read with write and create.
  // Create therefore implies write, and the write-protection check below covers it too.
  if (OpenMode != EFI_FILE_MODE_READ && OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
      OpenMode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The limit is one more than the longest path, so a path of exactly 4096 characters passes,
  // while 4097 or more stops the count at 4097 and is refused without reading further.
  size_t length = BoundedLength(FileName, kMaxPathLength + 1);
  if (length > kMaxPathLength) {
    return EFI_INVALID_PARAMETER;
  }
  Volume &volume = state->fs->GetVolume();
  if ((OpenMode & EFI_FILE_MODE_WRITE) != 0 && volume.ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  bool relative = length == 0 || FileName[0] != u'\\';
  if (relative && !state->node->IsDirectory()) {
    // A name relative to a file names nothing.
    return EFI_NOT_FOUND;
  }
  std::vector<std::u16string> path;
  status = ResolvePath(state->path, FileName, length, path);
  if (EFI_ERROR(status)) {
    return status;
  }

  std::unique_ptr<Node> node;
  // The root has no parent to look it up in and no name to create, so it is fetched directly.
  if (path.empty()) {
    status = volume.Root(node);
    if (EFI_ERROR(status)) {
      return status;
    }
  } else {
    std::unique_ptr<Node> parent;
    status = WalkPath(volume, path, path.size() - 1, parent);
    if (EFI_ERROR(status)) {
      return status;
    }
    if (!parent->IsDirectory()) {
      return EFI_NOT_FOUND;
    }
    status = parent->Lookup(path.back(), node);
    // Creation happens only when the lookup reports a missing name; any other lookup error is
    // returned as it is. The directory bit selects the kind of node and is stripped from the
    // attributes, which are applied only to a new entry.
    if (status == EFI_NOT_FOUND && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
      status = parent->Create(path.back(), (Attributes & EFI_FILE_DIRECTORY) != 0,
                              Attributes & ~EFI_FILE_DIRECTORY, node);
      if (EFI_ERROR(status)) {
        return status;
      }
    } else if (EFI_ERROR(status)) {
      // An existing entry marked read-only cannot be opened for writing. A file just created with
      // that attribute does not come through here, so its creator gets a writable handle and can
      // fill it.
      return status;
    } else if ((OpenMode & EFI_FILE_MODE_WRITE) != 0) {
      NodeInfo info;
      status = node->Info(info);
      if (EFI_ERROR(status)) {
        return status;
      }
      if ((info.attributes & EFI_FILE_READ_ONLY) != 0) {
        return EFI_ACCESS_DENIED;
      }
    }
  }
  return AllocateHandle(state->fs, std::move(path), std::move(node), OpenMode, NewHandle);
}

// Succeeds for a valid handle even if the volume is gone; then only the pool record is left to
// free.
EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL *This) {
  FileRecord *record = RecordOf(This);
  if (record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (record->state == nullptr) {
    FreeRecord(record);
  } else {
    CloseState(record->state);
  }
  return EFI_SUCCESS;
}

// The handle is closed on each path past the first check, whether or not the file was removed, so
// the caller must not use or close it again. Failure to remove is reported as the warning
// EFI_WARN_DELETE_FAILURE, not as an error.
EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL *This) {
  FileRecord *record = RecordOf(This);
  if (record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FileState *state = record->state;
  if (state == nullptr) {
    FreeRecord(record);
    return EFI_WARN_DELETE_FAILURE;
  }
  EFI_STATUS status = EFI_WARN_DELETE_FAILURE;
  // Removal needs a handle opened for writing, an entry other than the root and a writable volume.
  // If one is missing, the handle is still closed below.
  if ((state->mode & EFI_FILE_MODE_WRITE) != 0 && !state->path.empty() &&
      !state->fs->GetVolume().ReadOnly()) {
    if (!EFI_ERROR(state->node->Remove())) {
      status = EFI_SUCCESS;
    }
  }
  if (status == EFI_SUCCESS) {
    state->node.reset();  // Nothing is left to flush.
  }
  CloseState(state);
  return status;
}

// For a directory, each call returns one entry as an EFI_FILE_INFO record, and a size of 0 marks
// the end. For a file, it returns up to the requested bytes from the current position; near the
// end the count shrinks to what is left.
EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (state->node->IsDirectory()) {
    // ReadEntry works on a copy of the cursor, stored back only once the record has been
    // delivered. A caller told EFI_BUFFER_TOO_SMALL can thus retry with a larger buffer and get
    // the same entry, not the next one.
    uint64_t cursor = state->position;
    NodeInfo info;
    bool end = false;
    status = state->node->ReadEntry(cursor, info, end);
    if (EFI_ERROR(status)) {
      return status;
    }
    if (end) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    size_t needed = FileInfoSize(info);
    if (*BufferSize < needed) {
      *BufferSize = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    FillFileInfo(info, static_cast<EFI_FILE_INFO *>(Buffer));
    *BufferSize = needed;
    state->position = cursor;
    return EFI_SUCCESS;
  }
  uint64_t fileSize = 0;
  status = state->node->DataSize(fileSize);
  if (EFI_ERROR(status)) {
    return status;
  }
  // A position exactly at the end is fine and reads 0 bytes; beyond it the read fails. The check
  // also keeps the subtraction below from wrapping. With size 100 and position 90, a request for
  // 64 bytes gives 10.
  if (state->position > fileSize) {
    return EFI_DEVICE_ERROR;
  }
  size_t count = static_cast<size_t>(std::min<uint64_t>(*BufferSize, fileSize - state->position));
  if (count == 0) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  status = state->node->Read(state->position, Buffer, count);
  if (EFI_ERROR(status)) {
    return status;
  }
  state->position += count;
  *BufferSize = count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (state->node->IsDirectory()) {
    return EFI_UNSUPPORTED;
  }
  if (state->fs->GetVolume().ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  if ((state->mode & EFI_FILE_MODE_WRITE) == 0) {
    return EFI_ACCESS_DENIED;
  }
  // Keeps position plus length within 64 bits. At UINT64_MAX - 10, a write of 10 bytes passes and
  // one of 11 is refused.
  if (state->position > UINT64_MAX - *BufferSize) {
    return EFI_INVALID_PARAMETER;
  }
  size_t count = *BufferSize;
  // The status is not tested before the position moves: the position and the caller's size both
  // follow the count left after the call, and the status is returned along with them.
  status = state->node->Write(state->position, Buffer, count);
  if (count > *BufferSize) {
    count = *BufferSize;  // A back end never reports more than asked; keep the promise anyway.
  }
  state->position += count;
  *BufferSize = count;
  return status;
}

EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (state->node->IsDirectory()) {
    return EFI_UNSUPPORTED;
  }
  *Position = state->position;
  return EFI_SUCCESS;
}

// For a directory only 0 is accepted, which restarts the listing. For a file UINT64_MAX means the
// end of the file, and any other value is stored without comparing it with the size, so a position
// past the end shows up in a later Read.
EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (state->node->IsDirectory()) {
    if (Position != 0) {
      return EFI_UNSUPPORTED;
    }
    state->position = 0;
    return EFI_SUCCESS;
  }
  if (Position == UINT64_MAX) {
    status = state->node->DataSize(Position);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  state->position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN *BufferSize,
                              VOID *Buffer) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  // A null buffer is allowed with a size of 0, so a caller can ask for the needed size first and
  // get it with EFI_BUFFER_TOO_SMALL.
  if (InformationType == nullptr || BufferSize == nullptr ||
      (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (CompareGuid(InformationType, &gEfiFileInfoGuid)) {
    NodeInfo info;
    status = state->node->Info(info);
    if (EFI_ERROR(status)) {
      return status;
    }
    if (state->path.empty()) {
      info.name.clear();  // The root directory has no name.
    }
    size_t needed = FileInfoSize(info);
    if (*BufferSize < needed) {
      *BufferSize = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    FillFileInfo(info, static_cast<EFI_FILE_INFO *>(Buffer));
    *BufferSize = needed;
    return EFI_SUCCESS;
  }
  // Both volume queries end in the label, so they share one path: the needed size is the fixed
  // part of the chosen record plus the label and its NUL, and only the system record has fields to
  // fill before it.
  bool systemInfo = CompareGuid(InformationType, &gEfiFileSystemInfoGuid);
  bool labelInfo = CompareGuid(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid);
  if (!systemInfo && !labelInfo) {
    return EFI_UNSUPPORTED;
  }
  VolumeInfo info;
  status = state->fs->GetVolume().Info(info);
  if (EFI_ERROR(status)) {
    return status;
  }
  size_t labelBytes = (info.label.size() + 1) * sizeof(CHAR16);
  size_t needed = (systemInfo ? SIZE_OF_EFI_FILE_SYSTEM_INFO : SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL) +
                  labelBytes;
  if (*BufferSize < needed) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  CHAR16 *label;
  if (systemInfo) {
    EFI_FILE_SYSTEM_INFO *record = static_cast<EFI_FILE_SYSTEM_INFO *>(Buffer);
    std::memset(record, 0, SIZE_OF_EFI_FILE_SYSTEM_INFO);
    record->Size = needed;
    record->ReadOnly = info.readOnly ? TRUE : FALSE;
    record->VolumeSize = info.volumeSize;
    record->FreeSpace = info.freeSpace;
    record->BlockSize = info.blockSize;
    label = record->VolumeLabel;
  } else {
    label = static_cast<EFI_FILE_SYSTEM_VOLUME_LABEL *>(Buffer)->VolumeLabel;
  }
  std::memcpy(label, info.label.data(), info.label.size() * sizeof(CHAR16));
  label[info.label.size()] = 0;
  *BufferSize = needed;
  return EFI_SUCCESS;
}

bool SameTime(const EFI_TIME &a, const EFI_TIME &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
// An all-zero time in a SetInfo record means that the stored time is to be left alone.
bool ZeroTime(const EFI_TIME &a) {
  EFI_TIME zero{};
  return SameTime(a, zero);
}

// Tells whether path equals prefix or lies below it, comparing names by the volume's own rule.
// Equal paths count as a prefix, so callers that need to tell the cases apart also compare the
// sizes.
bool IsPrefix(const std::vector<std::u16string> &prefix, const std::vector<std::u16string> &path,
              const Volume &volume) {
  if (prefix.size() > path.size()) {
    return false;
  }
  for (size_t index = 0; index < prefix.size(); index++) {
    if (!volume.NamesEqual(prefix[index], path[index])) {
      return false;
    }
  }
  return true;
}

// Compares the record with the node's current information and applies only what differs: first the
// move, then the size, then attributes and times. The permission checks precede the first change.
// An error returns at once, and steps already done are not undone.
EFI_STATUS SetFileInfo(FileState *state, UINTN BufferSize, const EFI_FILE_INFO *record) {
  // The smallest record holds an empty name, that is, the fixed part and one NUL. Size must also
  // fit the caller's buffer, as the name's limit is derived from it.
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) || record->Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16) ||
      record->Size > BufferSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // With Size 92 the limit is (92 - 80) / 2 = 6 characters, so "a.txt" with its NUL fits, while
  // six characters without a NUL reach the limit and are refused.
  size_t nameLimit = (record->Size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16);
  size_t nameLength = BoundedLength(record->FileName, nameLimit);
  if (nameLength == nameLimit || (record->Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;  // No NUL inside the record, or unknown attribute bits.
  }
  Volume &volume = state->fs->GetVolume();
  NodeInfo current;
  EFI_STATUS status = state->node->Info(current);
  if (EFI_ERROR(status)) {
    return status;
  }
  bool isDirectory = state->node->IsDirectory();
  // The directory bit must match the node, since a file cannot be turned into a directory or back.
  if (((record->Attribute & EFI_FILE_DIRECTORY) != 0) != isDirectory) {
    return EFI_ACCESS_DENIED;
  }
  std::u16string newName(record->FileName, nameLength);
  if (state->path.empty()) {
    current.name.clear();  // The root directory has no name.
  }
  bool rename = newName != current.name;
  bool resize = !isDirectory && record->FileSize != current.size;
  uint64_t newAttributes = record->Attribute & ~EFI_FILE_DIRECTORY;
  bool attributes = newAttributes != (current.attributes & ~EFI_FILE_DIRECTORY);
  bool times = (!ZeroTime(record->CreateTime) && !SameTime(record->CreateTime, current.createTime)) ||
               (!ZeroTime(record->LastAccessTime) &&
                !SameTime(record->LastAccessTime, current.accessTime)) ||
               (!ZeroTime(record->ModificationTime) &&
                !SameTime(record->ModificationTime, current.modifyTime));
  // A directory cannot be resized, but its record may carry either 0, as FillFileInfo writes it,
  // or the size the node reports.
  if (isDirectory && record->FileSize != current.size && record->FileSize != 0) {
    return EFI_ACCESS_DENIED;
  }
  // A record that changes nothing succeeds before the checks for the root, a read-only volume and
  // the open mode, so information written back unchanged is accepted there too.
  if (!rename && !resize && !attributes && !times) {
    return EFI_SUCCESS;
  }
  if (state->path.empty()) {
    return EFI_ACCESS_DENIED;  // The root can be neither renamed nor changed.
  }
  if (volume.ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  if ((state->mode & EFI_FILE_MODE_WRITE) == 0 && (rename || resize || times)) {
    return EFI_ACCESS_DENIED;  // A read-only handle may change the attributes only.
  }

  if (rename) {
    // A name with a leading "\" is a path from the root; otherwise it is relative to the
    // directory that holds the file.
    std::vector<std::u16string> parentPath(state->path.begin(), state->path.end() - 1);
    std::vector<std::u16string> target;
    status = ResolvePath(parentPath, newName.data(), newName.size(), target);
    if (EFI_ERROR(status)) {
      // Here EFI_NOT_FOUND means that ".." climbed above the root, which for a rename is a refused
      // target rather than a missing file.
      return status == EFI_NOT_FOUND ? EFI_ACCESS_DENIED : status;
    }
    if (target.empty()) {
      return EFI_ACCESS_DENIED;
    }
    // Moving \A to \A\B would cut the directory off from the root. Equal sizes are let through
    // because the target is then the directory's own path, perhaps spelled differently.
    if (isDirectory && IsPrefix(state->path, target, volume) &&
        !(target.size() == state->path.size())) {
      return EFI_ACCESS_DENIED;  // A directory cannot move into itself.
    }
    std::unique_ptr<Node> newParent;
    status = WalkPath(volume, target, target.size() - 1, newParent);
    if (EFI_ERROR(status) || !newParent->IsDirectory()) {
      return EFI_ACCESS_DENIED;
    }
    std::unique_ptr<Node> existing;
    status = newParent->Lookup(target.back(), existing);
    // If the target names this very entry by the volume's comparison, finding it is no conflict.
    // This permits a rename that alters only the spelling, where the volume treats both spellings
    // as equal.
    bool sameEntry = target.size() == state->path.size() && IsPrefix(target, state->path, volume);
    if (!EFI_ERROR(status) && !sameEntry) {
      return EFI_ACCESS_DENIED;  // The new name is taken.
    }
    if (EFI_ERROR(status) && status != EFI_NOT_FOUND) {
      return status;
    }
    status = state->node->Move(*newParent, target.back());
    if (EFI_ERROR(status)) {
      return status;
    }
    // Updated only after the move succeeded, so that later relative opens and renames through this
    // handle start from the new place.
    state->path = std::move(target);
  }
  if (resize) {
    status = state->node->SetSize(record->FileSize);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  if (attributes || times) {
    // The attributes are passed even when only a time differs; they then equal the current ones. A
    // null time pointer stands for a zero time in the record.
    NodeChange change;
    change.attributes = newAttributes;
    change.createTime = ZeroTime(record->CreateTime) ? nullptr : &record->CreateTime;
    change.accessTime = ZeroTime(record->LastAccessTime) ? nullptr : &record->LastAccessTime;
    change.modifyTime = ZeroTime(record->ModificationTime) ? nullptr : &record->ModificationTime;
    status = state->node->Change(change);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

// The limit is the number of characters the caller's buffer or record has room for, including the
// NUL; a label without a NUL in that space is refused.
EFI_STATUS SetLabel(FileState *state, const CHAR16 *label, size_t limit) {
  size_t length = BoundedLength(label, limit);
  if (length == limit) {
    return EFI_INVALID_PARAMETER;
  }
  Volume &volume = state->fs->GetVolume();
  if (volume.ReadOnly()) {
    return EFI_WRITE_PROTECTED;
  }
  return volume.SetLabel(std::u16string(label, length));
}

EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType, UINTN BufferSize,
                              VOID *Buffer) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (InformationType == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (CompareGuid(InformationType, &gEfiFileInfoGuid)) {
    return SetFileInfo(state, BufferSize, static_cast<const EFI_FILE_INFO *>(Buffer));
  }
  // Of this record only the label is applied; the sizes and the ReadOnly field are ignored. Size
  // is checked against the buffer because the label's limit is computed from it.
  if (CompareGuid(InformationType, &gEfiFileSystemInfoGuid)) {
    const EFI_FILE_SYSTEM_INFO *record = static_cast<const EFI_FILE_SYSTEM_INFO *>(Buffer);
    if (BufferSize < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16) ||
        record->Size < SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(CHAR16) || record->Size > BufferSize) {
      return EFI_BAD_BUFFER_SIZE;
    }
    return SetLabel(state, record->VolumeLabel,
                    (record->Size - SIZE_OF_EFI_FILE_SYSTEM_INFO) / sizeof(CHAR16));
  }
  // This record has no size field, so the whole buffer bounds the label.
  if (CompareGuid(InformationType, &gEfiFileSystemVolumeLabelInfoIdGuid)) {
    if (BufferSize < sizeof(CHAR16)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    return SetLabel(state, static_cast<const EFI_FILE_SYSTEM_VOLUME_LABEL *>(Buffer)->VolumeLabel,
                    BufferSize / sizeof(CHAR16));
  }
  return EFI_UNSUPPORTED;
}

// Flushing a directory handle succeeds without doing anything, even when it was opened for
// reading; a file handle needs the write bit.
EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL *This) {
  EFI_STATUS status;
  FileState *state = StateOf(This, status);
  if (state == nullptr) {
    return status;
  }
  if (state->node->IsDirectory()) {
    return EFI_SUCCESS;
  }
  if ((state->mode & EFI_FILE_MODE_WRITE) == 0) {
    return EFI_ACCESS_DENIED;
  }
  return state->node->Flush();
}

// The asynchronous slots are filled although unsupported, because the protocol announces revision
// 2 and callers may then call them.
EFI_STATUS EFIAPI FileOpenEx(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **, CHAR16 *, UINT64, UINT64,
                             EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FileTokenUnsupported(EFI_FILE_PROTOCOL *, EFI_FILE_IO_TOKEN *) {
  return EFI_UNSUPPORTED;
}

// Builds the record and state pair and registers it with the file system, so that ~FileSystem can
// detach it later. It takes ownership of the node; if the pool has no room, the node is released
// on return and the output stays untouched.
EFI_STATUS AllocateHandle(FileSystem *fs, std::vector<std::u16string> path,
                          std::unique_ptr<Node> node, uint64_t mode, EFI_FILE_PROTOCOL **out) {
  FileRecord *record = static_cast<FileRecord *>(HostPool::Instance().Allocate(sizeof(FileRecord)));
  if (record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(record, 0, sizeof(*record));
  FileState *state = new FileState();
  state->fs = fs;
  state->record = record;
  state->path = std::move(path);
  state->node = std::move(node);
  state->mode = mode;
  EFI_FILE_PROTOCOL &protocol = record->protocol;
  protocol.Revision = EFI_FILE_PROTOCOL_REVISION2;
  protocol.Open = FileOpen;
  protocol.Close = FileClose;
  protocol.Delete = FileDelete;
  protocol.Read = FileRead;
  protocol.Write = FileWrite;
  protocol.GetPosition = FileGetPosition;
  protocol.SetPosition = FileSetPosition;
  protocol.GetInfo = FileGetInfo;
  protocol.SetInfo = FileSetInfo;
  protocol.Flush = FileFlush;
  protocol.OpenEx = FileOpenEx;
  protocol.ReadEx = FileTokenUnsupported;
  protocol.WriteEx = FileTokenUnsupported;
  protocol.FlushEx = FileTokenUnsupported;
  record->signature = FILE_HANDLE_SIGNATURE;
  record->state = state;
  fs->OpenHandles().insert(state);
  *out = &record->protocol;
  return EFI_SUCCESS;
}

// Hands out a root handle, with write mode if the volume is writable. Each call makes a new handle
// with its own listing cursor. The cast needs the protocol to sit at the start of
// FileSystem::Record.
EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FileSystem::Record *record = reinterpret_cast<FileSystem::Record *>(This);
  if (record->signature != FILE_SYSTEM_SIGNATURE) {
    return EFI_INVALID_PARAMETER;
  }
  FileSystem *fs = record->owner;
  std::unique_ptr<Node> root;
  EFI_STATUS status = fs->GetVolume().Root(root);
  if (EFI_ERROR(status)) {
    return status;
  }
  uint64_t mode = EFI_FILE_MODE_READ | (fs->GetVolume().ReadOnly() ? 0 : EFI_FILE_MODE_WRITE);
  return AllocateHandle(fs, {}, std::move(root), mode, Root);
}

}  // namespace

// The record points back to this object, and callers hold the address of the record inside it, so
// the object must stay where it was built.
FileSystem::FileSystem(std::unique_ptr<Volume> volume) : mVolume(std::move(volume)) {
  std::memset(&mRecord, 0, sizeof(mRecord));
  mRecord.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  mRecord.protocol.OpenVolume = host::storage::OpenVolume;
  mRecord.signature = FILE_SYSTEM_SIGNATURE;
  mRecord.owner = this;
}

// The body runs before mVolume is destroyed, so nodes are flushed and deleted while their volume
// still exists. The pool records are not freed here; their holders still have to call Close or
// Delete.
FileSystem::~FileSystem() {
  // Handles still open stay valid pool records that answer EFI_NO_MEDIA; their state goes now.
  for (FileState *state : mOpen) {
    state->record->state = nullptr;
    if (state->node != nullptr) {
      (void)state->node->Flush();  // The drive is going away; nobody is left to tell.
    }
    delete state;
  }
  mOpen.clear();
  mRecord.signature = 0;
}

// Folds the letters a to z only, as 'a' (97) becomes 'A' (65); other characters, accented letters
// included, compare by exact value.
char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool EqualNoCase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t index = 0; index < a.size(); index++) {
    if (FoldCase(a[index]) != FoldCase(b[index])) {
      return false;
    }
  }
  return true;
}

// Accepts 1 to 255 UTF-16 units without control characters below 0x20 or the listed punctuation.
// At least one character must be something other than a dot or space, which also rules out "." and
// "..".
bool ValidFileName(const std::u16string &name) {
  if (name.empty() || name.size() > 255) {
    return false;
  }
  bool meaningful = false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
        c == u'<' || c == u'>' || c == u'|') {
      return false;
    }
    if (c != u'.' && c != u' ') {
      meaningful = true;
    }
  }
  return meaningful;
}

std::string ToUtf8(const std::u16string &text) { return host::Utf16ToUtf8(text); }

// Decodes UTF-8 to UTF-16, putting U+FFFD in place of a bad lead byte or a broken sequence instead
// of failing. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
std::u16string FromUtf8(const std::string &text) {
  std::u16string out;
  size_t index = 0;
  while (index < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[index]);
    uint32_t code;
    size_t extra;
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
    } else {
      code = 0xFFFD;
      extra = 0;
    }
    index++;
    for (size_t count = 0; count < extra; count++) {
      // The byte that broke the sequence is not consumed, so the outer loop reads it again as a
      // lead. "C3 41" therefore gives U+FFFD followed by 'A'.
      if (index >= text.size() || (static_cast<uint8_t>(text[index]) & 0xC0) != 0x80) {
        code = 0xFFFD;
        break;
      }
      code = (code << 6) | (static_cast<uint8_t>(text[index]) & 0x3F);
      index++;
    }
    // Codes above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
    // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. Four-byte forms can also encode
    // values above 0x10FFFF, which become U+FFFD below.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code > 0x10FFFF ? 0xFFFD : code));
    }
  }
  return out;
}

}  // namespace host::storage

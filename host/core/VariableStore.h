// The file format of the emulated board's non-volatile variable store, and its atomic writer.
//
// The file is one header and then the variables, each a record header, the name (UTF-16 with its
// terminator) and the data. Everything is little-endian. The header carries the CRC-32 of the
// body and of itself, so that a torn or damaged file is recognised and refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi/UefiBaseType.h"

namespace host {

#define NVRAM_STORE_MAGIC SIGNATURE_32('N', 'V', 'S', 'T')
#define NVRAM_STORE_VERSION 1

#pragma pack(push, 1)
struct NVRAM_STORE_HEADER {
  UINT32 Magic;           // NVRAM_STORE_MAGIC.
  UINT16 Version;         // NVRAM_STORE_VERSION.
  UINT16 HeaderSize;      // sizeof(NVRAM_STORE_HEADER).
  UINT32 VariableCount;   // Records in the body.
  UINT32 BodySize;        // Bytes after the header; the file is exactly header plus body.
  UINT32 BodyCrc32;       // CRC-32 of the body.
  UINT32 HeaderCrc32;     // CRC-32 of the header with this field zero.
};

struct NVRAM_VARIABLE_RECORD {
  EFI_GUID VendorGuid;
  UINT32 Attributes;  // EFI_VARIABLE_* bits; always non-volatile with boot-service access.
  UINT32 NameSize;    // Bytes of the name, terminator included; even, at least 4.
  UINT32 DataSize;    // Bytes of data after the name; at least 1.
};
#pragma pack(pop)
static_assert(sizeof(NVRAM_STORE_HEADER) == 24);
static_assert(offsetof(NVRAM_STORE_HEADER, BodyCrc32) == 16);
static_assert(sizeof(NVRAM_VARIABLE_RECORD) == 28);
static_assert(offsetof(NVRAM_VARIABLE_RECORD, NameSize) == 20);

struct StoredVariable {
  EFI_GUID guid;
  std::u16string name;  // Without the terminator.
  UINT32 attributes;
  std::vector<UINT8> data;
};

// Parses a store image. A damaged image (bad magic, version, sizes, CRC, record lengths, names,
// attributes, duplicates) gives false with the reason, and Out is left empty.
bool ParseVariableStore(const UINT8 *data, size_t size, std::vector<StoredVariable> &out, std::string &reason);

// Takes what can still be read from an image that ParseVariableStore refused: the records are
// walked from behind the header to the end of the image, whatever the header's counts and CRCs
// say. A record whose name or attributes are damaged, or that repeats an earlier variable, is
// skipped; the walk ends at the first record whose sizes do not fit. Records are taken as
// non-volatile with boot-service access (the store holds nothing else). An image without the
// magic and version holds nothing. Returns the variables; *skipped counts the records left out.
std::vector<StoredVariable> SalvageVariableStore(const UINT8 *data, size_t size, size_t *skipped);

std::vector<UINT8> SerializeVariableStore(const std::vector<StoredVariable> &variables);

// Reads the store file. *exists is false (and the result true) when nothing is at path. False
// with the reason when path is something other than a regular file (a folder, FIFO or device:
// it is neither opened for long nor read), or cannot be read. At most the largest store the
// reader takes plus one byte is read, so that a larger file is refused by the parser.
bool ReadVariableStoreFile(const std::string &path, std::vector<UINT8> &image, bool &exists, std::string &error);

// Takes the lock of the store at path: an exclusive lock on path + ".lock", which is created when
// missing and never removed. False with the reason when another board holds it or the lock file
// cannot be opened; *fd is the lock's descriptor otherwise, for UnlockVariableStore.
bool LockVariableStore(const std::string &path, int &fd, std::string &error);
void UnlockVariableStore(int &fd);

// Moves a refused store aside to path + ".bad", or to path + ".bad.N" with the first N that is
// free: an earlier refused store is never replaced. The new name, or false with the reason.
bool KeepRefusedStore(const std::string &path, std::string &keptAs, std::string &error);

// Writes the image to path + ".tmp" (created afresh: a leftover from a crash is removed first, and
// neither an existing file nor a link there is followed), flushes it to the disk, renames it over
// path and flushes the folder, so that the old store stays whole until the new one is complete.
// The caller holds the store's lock. False with the reason when any step fails (the old store is
// then untouched and the temporary file is gone).
bool WriteVariableStoreFile(const std::string &path, const std::vector<UINT8> &image, std::string &error);

// Test hook: the next store write stops after this many bytes of the temporary file, as if the
// board lost power, and neither flushes nor renames. 0 switches the hook off.
void SimulateStoreCrashAfter(size_t bytes);

}  // namespace host

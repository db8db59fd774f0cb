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

std::vector<UINT8> SerializeVariableStore(const std::vector<StoredVariable> &variables);

// Writes the image to path + ".tmp", flushes it to the disk, renames it over path and flushes the
// folder, so that the old store stays whole until the new one is complete. False with the reason
// when any step fails (the old store is then untouched).
bool WriteVariableStoreFile(const std::string &path, const std::vector<UINT8> &image, std::string &error);

// Test hook: the next store write stops after this many bytes of the temporary file, as if the
// board lost power, and neither flushes nor renames. 0 switches the hook off.
void SimulateStoreCrashAfter(size_t bytes);

}  // namespace host

// Variable tables, NVRAM helpers and boot options shared by the cache tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/Records.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace cachetest {

// Builds the state the cache tests run on: records packed into a variable table that becomes the
// engine's global one, and variables set and read through the runtime services. Record and
// PlainRecords make the entries, and InstallVariableTable turns them into the live block. SetNv,
// GetNv and AllNv work on the store itself, while CacheBytes reads the engine's global cache, so a
// test can compare the two sides.
inline constexpr EFI_GUID kTestGuid = {0x6D3A1C55, 0x0B72, 0x4E9F, {0x8A, 0x13, 0x4C, 0xE0, 0x91, 0x27, 0x5B, 0x3D}};
// Differs from kTestGuid in the last byte alone, so a comparison that stops early takes the two
// for equal.
inline constexpr EFI_GUID kOtherGuid = {0x6D3A1C55, 0x0B72, 0x4E9F, {0x8A, 0x13, 0x4C, 0xE0, 0x91, 0x27, 0x5B, 0x3E}};

using Bytes = std::vector<uint8_t>;

inline VARIABLE_INFO Record(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Flags = VARIABLE_FLAG_EFI_VARSTORE,
                            UINT16 Size = 0, UINT32 Attributes = 0) {
  VARIABLE_INFO Info = {};
  Info.VendorGuid = Guid;
  // Info starts zeroed, so a shorter name is followed by zeros; a longer one is cut at
  // VARIABLE_NAME_LENGTH units.
  std::memcpy(Info.Name, Name.data(), std::min<size_t>(Name.size(), VARIABLE_NAME_LENGTH) * sizeof(CHAR16));
  Info.Attributes = Attributes;
  Info.VariableFlags = Flags;
  Info.Size = Size;
  return Info;
}

// Count plain records "Var0", "Var1", ... of kTestGuid; callers replace the ones they need.
inline std::vector<VARIABLE_INFO> PlainRecords(size_t Count) {
  std::vector<VARIABLE_INFO> Records;
  for (size_t Index = 0; Index < Count; Index++) {
    std::string Name = "Var" + std::to_string(Index);
    Records.push_back(Record(std::u16string(Name.begin(), Name.end()), kTestGuid));
  }
  return Records;
}

// Makes the records the live variable table (an owned pool block).
inline void InstallVariableTable(const std::vector<VARIABLE_INFO> &Records) {
  ReleaseEngineTables();
  UINTN Count = Records.size();
  // Layout: a 4-byte count, one 4-byte offset per record, then the records. Offsets count from the
  // start of the table, so with two records the first is 12.
  UINTN Size = 4 + 4 * Count + sizeof(VARIABLE_INFO) * Count;
  UINT8 *Table = static_cast<UINT8 *>(AllocateZeroPool(Size));
  // A failed ASSERT leaves only this function, so the caller runs on with no new table installed.
  ASSERT_NE(Table, nullptr);
  UINT32 Count32 = static_cast<UINT32>(Count);
  std::memcpy(Table, &Count32, 4);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Offset = static_cast<UINT32>(4 + 4 * Count + sizeof(VARIABLE_INFO) * Index);
    std::memcpy(Table + 4 + 4 * Index, &Offset, 4);
    std::memcpy(Table + Offset, &Records[Index], sizeof(VARIABLE_INFO));
  }
  gVariableTable = Table;
  gVariableTableSize = Size;
}

inline void SetNv(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data, UINT32 Attributes = 7) {
  std::u16string Copy = Name;
  EFI_GUID G = Guid;
  ASSERT_EQ(gRT->SetVariable(Copy.data(), &G, Attributes, Data.size(), const_cast<uint8_t *>(Data.data())), EFI_SUCCESS);
}

// A variable's bytes, or {0xEE} when it is missing.
inline Bytes GetNv(const std::u16string &Name, const EFI_GUID &Guid) {
  std::u16string Copy = Name;
  EFI_GUID G = Guid;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  // The null buffer with size 0 only asks for the size. A stored single byte 0xEE gives the same
  // result as a missing variable.
  if (gRT->GetVariable(Copy.data(), &G, &Attributes, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return {0xEE};
  }
  Bytes Data(Size);
  EXPECT_EQ(gRT->GetVariable(Copy.data(), &G, &Attributes, &Size, Data.data()), EFI_SUCCESS);
  return Data;
}

// Every variable of the store, by GUID bytes and name.
inline std::map<std::pair<std::string, std::u16string>, Bytes> AllNv() {
  std::map<std::pair<std::string, std::u16string>, Bytes> All;
  std::vector<CHAR16> Name(1, 0);
  EFI_GUID Guid = {};
  for (;;) {
    UINTN Size = Name.size() * sizeof(CHAR16);
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name.data(), &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // Resizing keeps the previous name, which the next call needs to find its place in the
      // enumeration.
      Name.resize(Size / sizeof(CHAR16) + 1, 0);
      continue;
    }
    if (Status != EFI_SUCCESS) {
      break;
    }
    std::u16string Text(Name.data());
    std::string Key(reinterpret_cast<const char *>(&Guid), sizeof(Guid));
    All[{Key, Text}] = GetNv(Text, Guid);
  }
  return All;
}

inline Bytes Words(std::initializer_list<UINT16> Values) {
  Bytes Out;
  for (UINT16 Value : Values) {
    // Low byte first: 0x1234 becomes 34 12.
    Out.push_back(static_cast<uint8_t>(Value & 0xFF));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
  }
  return Out;
}

inline Bytes CacheBytes(UINT32 Index) {
  // An absent cache, an index past its end and an entry without data all give an empty result.
  if (gVariableCache == nullptr || Index >= gVariableCacheCount || gVariableCache[Index].Data == nullptr) {
    return {};
  }
  const uint8_t *Data = static_cast<const uint8_t *>(gVariableCache[Index].Data);
  return Bytes(Data, Data + gVariableCache[Index].Size);
}

}  // namespace cachetest

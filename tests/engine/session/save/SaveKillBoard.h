// The board of the kill test: a variable table of many plain NVRAM stores with the boot layer's
// BootOrder at index 7, four boot options, and the value every variable holds in each generation
// of the save. The save program (SaveKillChild.cpp) writes generation G; the test kills it and
// checks that every variable holds its value of the generation before or of G.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/forms/Records.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"

namespace savekill {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kStoreGuid = {0x5A7E0001, 0x4B1D, 0x4C2E, {0x9F, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
inline constexpr uint32_t kVariableCount = 64;
inline constexpr uint32_t kBootOrderIndex = 7;
inline constexpr uint32_t kLegacyOrderIndex = 8;
inline constexpr uint32_t kDriverOrderIndex = 23;
inline constexpr uint16_t kOptionCount = 4;
// Option 4 is active in even generations only, so its Boot#### variable is rewritten by every save.
inline constexpr uint16_t kToggledOption = 4;

inline bool IsPlain(uint32_t Index) {
  return Index != kBootOrderIndex && Index != kLegacyOrderIndex && Index != kDriverOrderIndex;
}

inline std::u16string PlainName(uint32_t Index) {
  std::string Name = "KillVar" + std::to_string(Index);
  return std::u16string(Name.begin(), Name.end());
}

inline uint32_t Checksum(const uint8_t *Data, size_t Size) {
  uint32_t Sum = 0x811C9DC5u;
  for (size_t At = 0; At < Size; At++) {
    Sum = (Sum ^ Data[At]) * 0x01000193u;
  }
  return Sum;
}

// Variable Index in generation G: its index, G, a filler of a size that changes with G, and a
// checksum of all of it, so a torn value cannot pass for either generation.
inline Bytes PlainValue(uint32_t Index, uint32_t Generation) {
  size_t Filler = 8 + (Index * 7 + Generation * 13) % 57;
  Bytes Out(8 + Filler + 4);
  std::memcpy(Out.data(), &Index, 4);
  std::memcpy(Out.data() + 4, &Generation, 4);
  for (size_t At = 0; At < Filler; At++) {
    Out[8 + At] = static_cast<uint8_t>(Index * 31 + Generation * 17 + At);
  }
  uint32_t Sum = Checksum(Out.data(), Out.size() - 4);
  std::memcpy(Out.data() + Out.size() - 4, &Sum, 4);
  return Out;
}

inline Bytes Words(const std::vector<uint16_t> &Values) {
  Bytes Out;
  for (uint16_t Value : Values) {
    Out.push_back(static_cast<uint8_t>(Value & 0xFF));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
  }
  return Out;
}

inline bool ToggledActive(uint32_t Generation) { return Generation % 2 == 0; }

// BootOrder as generation G stores it: options 1 to 3 rotated by G, then option 4.
inline std::vector<uint16_t> StoredOrder(uint32_t Generation) {
  std::vector<uint16_t> Order;
  for (uint16_t At = 0; At < 3; At++) {
    Order.push_back(static_cast<uint16_t>(1 + (At + Generation) % 3));
  }
  Order.push_back(kToggledOption);
  return Order;
}

inline std::u16string OptionName(uint16_t Number) {
  std::string Name = "Boot000" + std::to_string(Number);
  return std::u16string(Name.begin(), Name.end());
}

// A Boot#### option with a short vendor device path.
inline Bytes BootOption(uint16_t Number, uint32_t Attributes) {
  Bytes Out(6, 0);
  std::memcpy(Out.data(), &Attributes, 4);
  Bytes Path = {0x01, 0x04, 20, 0,  0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, static_cast<uint8_t>(Number),
                0x7F, 0xFF, 4,    0};
  uint16_t Length = static_cast<uint16_t>(Path.size());
  std::memcpy(Out.data() + 4, &Length, 2);
  std::string Text = "Kill option " + std::to_string(Number);
  for (char C : Text) {
    Out.push_back(static_cast<uint8_t>(C));
    Out.push_back(0);
  }
  Out.push_back(0);
  Out.push_back(0);
  Out.insert(Out.end(), Path.begin(), Path.end());
  return Out;
}

inline uint32_t OptionAttributes(uint16_t Number, uint32_t Generation) {
  return (Number != kToggledOption || ToggledActive(Generation)) ? 1u : 0u;
}

inline VARIABLE_INFO Record(const std::u16string &Name, const EFI_GUID &Guid) {
  VARIABLE_INFO Info = {};
  Info.VendorGuid = Guid;
  std::memcpy(Info.Name, Name.data(), std::min<size_t>(Name.size(), VARIABLE_NAME_LENGTH) * sizeof(CHAR16));
  Info.VariableFlags = VARIABLE_FLAG_EFI_VARSTORE;
  return Info;
}

// Makes the kill board's records the live variable table.
inline bool InstallVariableTable() {
  std::vector<VARIABLE_INFO> Records;
  for (uint32_t Index = 0; Index < kVariableCount; Index++) {
    if (Index == kBootOrderIndex) {
      Records.push_back(Record(u"BootOrder", gEfiGlobalVariableGuid));
    } else if (Index == kLegacyOrderIndex) {
      Records.push_back(Record(u"LegacyDevOrder", kStoreGuid));
    } else if (Index == kDriverOrderIndex) {
      Records.push_back(Record(u"DriverOrder", gEfiGlobalVariableGuid));
    } else {
      Records.push_back(Record(PlainName(Index), kStoreGuid));
    }
  }
  ReleaseEngineTables();
  size_t Count = Records.size();
  size_t Size = 4 + 4 * Count + sizeof(VARIABLE_INFO) * Count;
  auto *Table = static_cast<uint8_t *>(AllocateZeroPool(Size));
  if (Table == nullptr) {
    return false;
  }
  uint32_t Count32 = static_cast<uint32_t>(Count);
  std::memcpy(Table, &Count32, 4);
  for (size_t Index = 0; Index < Count; Index++) {
    uint32_t Offset = static_cast<uint32_t>(4 + 4 * Count + sizeof(VARIABLE_INFO) * Index);
    std::memcpy(Table + 4 + 4 * Index, &Offset, 4);
    std::memcpy(Table + Offset, &Records[Index], sizeof(VARIABLE_INFO));
  }
  gVariableTable = Table;
  gVariableTableSize = Size;
  return true;
}

}  // namespace savekill

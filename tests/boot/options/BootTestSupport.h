// Load options, key options and the board pieces the boot-option tests share: the bytes of
// Boot####, Driver#### and Key#### variables as a platform's boot manager or an operating system
// writes them, the collation service, and a post-manager protocol that records its message boxes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/options/BootOptions.h"
#include "host/core/HostCore.h"
#include "host/storage/Partitions.h"
#include "host/text/HostText.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PrintLib.h"
#include "platform/Protocol/PostManager.h"
#include "tests/engine/cache/CacheTestSupport.h"

namespace boottest {

using cachetest::Bytes;
using cachetest::GetNv;
using cachetest::Words;

// The length field counts the 4 header bytes and is little-endian: an 8-byte payload gives 12,
// stored as 0x0C, 0x00. It is 16 bits wide, so a payload must stay below 65532 bytes.
inline Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Payload) {
  Bytes Out = {Type, SubType, static_cast<UINT8>((4 + Payload.size()) & 0xFF), static_cast<UINT8>((4 + Payload.size()) >> 8)};
  Out.insert(Out.end(), Payload.begin(), Payload.end());
  return Out;
}
// Node() never adds a terminator, so a path built with Cat() has to end with this one for a walker
// to know where to stop.
inline Bytes EndNode() { return {0x7F, 0xFF, 4, 0}; }
inline Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// PciRoot(0)/Pci(0x1F,0x2)/Sata(0,0xFFFF,0)/HD(1,GPT,...)/\EFI\BOOT\BOOTX64.EFI
inline Bytes DiskFilePath() {
  // Offsets here are 4 less than in the whole node, because Node() prepends the header. Byte 0 is
  // the partition number; bytes 36 and 37 mark a GPT disk with a GUID signature. Start, size and
  // signature stay zero.
  Bytes Hd(38, 0);
  Hd[0] = 1;
  Hd[36] = 2;
  Hd[37] = 2;
  std::u16string File = u"\\EFI\\BOOT\\BOOTX64.EFI";
  Bytes Name;
  for (char16_t C : File) {
    Name.push_back(static_cast<UINT8>(C & 0xFF));
    Name.push_back(static_cast<UINT8>(C >> 8));
  }
  // The UTF-16 terminator belongs to the node: 21 characters plus the terminator make 44 bytes, so
  // the node's length is 48.
  Name.push_back(0);
  Name.push_back(0);
  return Cat({Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), Node(1, 1, {2, 0x1F}),
              Node(3, 18, {0, 0, 0xFF, 0xFF, 0, 0}), Node(4, 1, Hd), Node(4, 4, Name), EndNode()});
}

// A BBS node of a device type with a description.
inline Bytes BbsPath(UINT16 DeviceType, const std::string &Description) {
  // The two zero bytes are the status flags. The description is 8-bit text with a one-byte
  // terminator, unlike the UTF-16 file path: "HDD" gives an 8-byte payload and a 12-byte node.
  Bytes Payload = {static_cast<UINT8>(DeviceType & 0xFF), static_cast<UINT8>(DeviceType >> 8), 0, 0};
  Payload.insert(Payload.end(), Description.begin(), Description.end());
  Payload.push_back(0);
  return Cat({Node(5, 1, Payload), EndNode()});
}

// Layout: attributes (4 bytes), path length (2), description with its UTF-16 terminator, path,
// optional data. No field holds the optional data's size; a reader gets it from what remains after
// the path, so the path length must cover the end node too.
inline Bytes LoadOption(UINT32 Attributes, const std::u16string &Description, const Bytes &Path,
                        const Bytes &Optional = {}) {
  Bytes Out(6, 0);
  std::memcpy(Out.data(), &Attributes, 4);
  UINT16 Length = static_cast<UINT16>(Path.size());
  std::memcpy(Out.data() + 4, &Length, 2);
  for (char16_t C : Description) {
    Out.push_back(static_cast<UINT8>(C & 0xFF));
    Out.push_back(static_cast<UINT8>(C >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  Out.insert(Out.end(), Path.begin(), Path.end());
  Out.insert(Out.end(), Optional.begin(), Optional.end());
  return Out;
}

inline Bytes KeyOption(UINT32 Modifiers, UINT32 Crc, UINT16 BootOption, std::vector<EFI_INPUT_KEY> Keys) {
  // The key count sits in bits 30-31, so two keys add 0x80000000. At most three keys fit, and
  // Modifiers must leave those bits clear.
  UINT32 KeyData = Modifiers | (static_cast<UINT32>(Keys.size()) << 30);
  // The fixed part is 10 bytes: key data at 0, CRC at 4, option number at 8. Each key then adds 4
  // bytes, scan code first.
  Bytes Out(10, 0);
  std::memcpy(Out.data(), &KeyData, 4);
  std::memcpy(Out.data() + 4, &Crc, 4);
  std::memcpy(Out.data() + 8, &BootOption, 2);
  for (const EFI_INPUT_KEY &Key : Keys) {
    Out.push_back(static_cast<UINT8>(Key.ScanCode & 0xFF));
    Out.push_back(static_cast<UINT8>(Key.ScanCode >> 8));
    Out.push_back(static_cast<UINT8>(Key.UnicodeChar & 0xFF));
    Out.push_back(static_cast<UINT8>(Key.UnicodeChar >> 8));
  }
  return Out;
}

inline UINT32 Crc(const Bytes &Data) { return host::storage::Crc32(Data.data(), Data.size()); }

inline std::u16string OptionName(const char16_t *Stem, UINT16 Number) {
  CHAR16 Name[16];
  // Four upper-case hex digits, so 10 with the stem Boot gives Boot000A. The buffer leaves room
  // for a stem of 11 characters.
  FormatString(Name, 16, u"%s%04X", Stem, Number);
  return std::u16string(Name);
}

// Writes a variable without the UEFI content rules, as a damaged store or another vendor would.
inline void SetRaw(const std::u16string &Name, const EFI_GUID &Guid, const Bytes &Data, UINT32 Attributes = 7) {
  // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
  ASSERT_EQ(host::SetVariableRaw(Name.c_str(), Guid, Attributes, Data.data(), Data.size()), EFI_SUCCESS);
}

inline void SetBoot(UINT16 Number, const Bytes &Data) { SetRaw(OptionName(u"Boot", Number), gEfiGlobalVariableGuid, Data); }
inline void SetDriver(UINT16 Number, const Bytes &Data) {
  SetRaw(OptionName(u"Driver", Number), gEfiGlobalVariableGuid, Data);
}
inline Bytes WordsOf(const std::vector<UINT16> &Numbers) {
  Bytes Out;
  for (UINT16 Number : Numbers) {
    Out.push_back(static_cast<UINT8>(Number & 0xFF));
    Out.push_back(static_cast<UINT8>(Number >> 8));
  }
  return Out;
}
inline void SetOrder(const std::u16string &Name, const std::vector<UINT16> &Numbers) {
  SetRaw(Name, gEfiGlobalVariableGuid, WordsOf(Numbers));
}
inline Bytes Global(const std::u16string &Name) { return GetNv(Name, gEfiGlobalVariableGuid); }
// GetNv answers a missing variable with the single byte 0xEE, so a variable holding just that byte
// would count as missing.
inline bool Exists(const std::u16string &Name) { return Global(Name) != Bytes{0xEE}; }

inline UINT32 AttributesOf(UINT16 Number) {
  Bytes Data = Global(OptionName(u"Boot", Number));
  // Stays 0xEEEEEEEE when the variable is missing or shorter than its attributes field.
  UINT32 Value = 0xEEEEEEEE;
  if (Data.size() >= 4) std::memcpy(&Value, Data.data(), 4);
  return Value;
}

// A post-manager protocol whose message box records its texts and answers Ok.
struct PostManagerRecorder {
  // MessageBox gets no context pointer, so the list is static and shared by all recorders.
  static std::vector<std::u16string> &Boxes() {
    static std::vector<std::u16string> boxes;
    return boxes;
  }
  static EFI_STATUS EFIAPI MessageBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection) {
    // One string per box, such as Title|Message|1; the type reads as a digit only from 0 to 9.
    Boxes().push_back(std::u16string(Title) + u"|" + Message + u"|" + static_cast<char16_t>(u'0' + Type));
    if (Selection != nullptr) *Selection = 0;
    return EFI_SUCCESS;
  }
  POST_MANAGER_PROTOCOL Protocol = {};
  EFI_HANDLE Handle = nullptr;
  void Install() {
    // Drops boxes left by an earlier test in the same process.
    Boxes().clear();
    Protocol.DisplayMessageBox = MessageBox;
    // The address of the member is registered, so the recorder must outlive every use of the
    // protocol.
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gPostManagerProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol),
              EFI_SUCCESS);
  }
};

// Replaces a cached order as setup's edits leave it.
inline void SetCachedOrder(UINT32 Index, std::initializer_list<UINT16> Numbers) {
  // These checks return before anything is freed, so a cache that is not loaded or a bad index
  // changes nothing.
  ASSERT_NE(gVariableCache, nullptr);
  ASSERT_LT(Index, gVariableCacheCount);
  Bytes Data = Words(Numbers);
  // The entry owns its pool buffer: the old one is freed first, and the new one is a pool copy
  // because Data dies with this call.
  FreePoolAndClear(&gVariableCache[Index].Data);
  gVariableCache[Index].Data = AllocateCopyPool(Data.size(), Data.data());
  gVariableCache[Index].Size = Data.size();
}

// The fixture of the boot-option tests: the collation service, and the tables freed after each test.
class BootFixture : public ::testing::Test {
 protected:
  // Tests that restart the host with BootCore() in mid-test call this again by hand to get the
  // collation service back.
  void SetUp() override {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(host::InstallUnicodeCollation(&Handle), EFI_SUCCESS);
  }
  void TearDown() override { ResetEngineState(); }

  // A variable table where the fixed indexes 7, 8, 11, 12, 22 and 23 are the boot layer's.
  void InstallBootVariableTable() {
    // 31 records make indexes 0 to 30 valid; those not replaced below stay plain.
    std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(31);
    Records[7] = cachetest::Record(u"BootOrder", gEfiGlobalVariableGuid);
    // This entry carries the test GUID. LegacyDevOrderTest builds its own table with
    // gLegacyDevOrderVariableGuid, the GUID its stored order is written under.
    Records[8] = cachetest::Record(u"LegacyDevOrder", cachetest::kTestGuid);
    Records[11] = cachetest::Record(u"BootManager", gBootManagerVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[12] = cachetest::Record(u"BootNowCount", gBootNowCountVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[22] = cachetest::Record(u"DriverManager", gDriverManagerVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[23] = cachetest::Record(u"DriverOrder", gEfiGlobalVariableGuid);
    cachetest::InstallVariableTable(Records);
  }
};

}  // namespace boottest

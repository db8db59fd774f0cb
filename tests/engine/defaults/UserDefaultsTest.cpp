// User defaults (variable 3) and the password fields against the defaults stores, over plain
// NVRAM variables.
#include <gtest/gtest.h>

#include "engine/defaults/DefaultsCache.h"
#include "engine/seams/ScreensSeam.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tools/nvar/NvarText.h"

namespace {

using cachetest::Bytes;
using cachetest::CacheBytes;
using cachetest::kTestGuid;

class UserDefaultsTest : public ::testing::Test {
 protected:
  std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(14);

  void SetUp() override { ResetEngineState(); }
  void TearDown() override {
    ResetEngineState();
    gResetRequired = 0;
  }
  static std::u16string NameOf(size_t Index) {
    std::string Name = "Var" + std::to_string(Index);
    return std::u16string(Name.begin(), Name.end());
  }
  void Start() {
    cachetest::InstallVariableTable(Records);
    for (size_t Index = 0; Index < Records.size(); Index++) {
      if (Index == 3) continue;
      Bytes Value(Index == 5 ? 100 : 4, static_cast<uint8_t>(0x10 + Index));
      cachetest::SetNv(std::u16string(Records[Index].Name), Records[Index].VendorGuid, Value);
    }
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
  void Put(UINT32 Index, UINT8 Byte) { ASSERT_EQ(StoreValueInVariableCache(Index, 0, 1, &Byte), EFI_SUCCESS); }
};

TEST_F(UserDefaultsTest, RoundTripWithoutPasswordsOrDriveSecurity) {
  Start();
  SaveUserDefaults();
  Bytes Record = cachetest::GetNv(NameOf(3), kTestGuid);
  ASSERT_GE(Record.size(), 4u);
  UINT32 Count = 0;
  std::memcpy(&Count, Record.data(), 4);
  // Every index but 3, 4, 5, 6, 7, 8, 11 and 12.
  EXPECT_EQ(Count, 6u);
  EXPECT_EQ(Record.size(), 4 + 6 * (102 + 4u));
  // The password bytes never reach the record.
  EXPECT_EQ(std::search(Record.begin(), Record.end(), Bytes(4, 0x15).begin(), Bytes(4, 0x15).end()), Record.end());

  for (UINT32 Index : {0u, 2u, 5u, 6u, 9u, 13u}) Put(Index, 0xEE);
  RestoreUserDefaults();
  EXPECT_EQ(gResetRequired, 1);
  for (UINT32 Index : {0u, 2u, 9u, 13u}) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(CacheBytes(Index)[0], 0x10 + Index);
  }
  EXPECT_EQ(CacheBytes(5)[0], 0xEE);  // The passwords keep the user's edit.
  EXPECT_EQ(CacheBytes(6)[0], 0xEE);
}

TEST_F(UserDefaultsTest, MovedVariablesAndDamagedRecords) {
  Start();
  SaveUserDefaults();
  Bytes Record = cachetest::GetNv(NameOf(3), kTestGuid);
  // The session now has Var9 at index 10 and Var10 at index 9 (sizes as the record says).
  std::swap(Records[9], Records[10]);
  Records[9].Size = 4;
  Records[10].Size = 4;
  ResetEngineState();
  cachetest::InstallVariableTable(Records);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  Put(9, 0xEE);
  Put(10, 0xEE);
  RestoreUserDefaults();
  EXPECT_EQ(CacheBytes(10)[0], 0x19);  // Var9, found by GUID, name and size.
  EXPECT_EQ(CacheBytes(9)[0], 0x1A);

  // A record whose count and sizes lie: the walk stays inside it, the good entries apply.
  Bytes Lying = Record;
  UINT32 Huge = 1000;
  std::memcpy(Lying.data(), &Huge, 4);
  UINT16 Long = 0xFFF0;
  std::memcpy(Lying.data() + 4 + 2 * 106 + 4, &Long, 2);  // The third entry's DataSize.
  Put(0, 0xEE);
  Put(9, 0xEE);
  ASSERT_EQ(StoreValueInVariableCache(3, 0, Lying.size(), Lying.data()), EFI_SUCCESS);
  RestoreUserDefaults();
  EXPECT_EQ(CacheBytes(0)[0], 0x10);
  EXPECT_EQ(CacheBytes(9)[0], 0xEE);  // After the damaged entry: not reached.
}

TEST_F(UserDefaultsTest, StdDefaultsNeverClearSetPasswords) {
  Start();
  Bytes Empty(100, 0);
  Empty[90] = 0x77;
  std::string Hex;
  for (UINT8 Byte : Empty) {
    char Two[4];
    std::snprintf(Two, sizeof(Two), "%02X ", Byte);
    Hex += Two;
  }
  std::vector<uint8_t> Store;
  std::string Error;
  ASSERT_TRUE(nvartext::BuildNvarStore("var Var5 guid=6D3A1C55-0B72-4E9F-8A13-4CE091275B3D checksum " + Hex + "\n",
                                       Store, Error))
      << Error;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"StdDefaults"), const_cast<EFI_GUID *>(&gDefaultsStoreGuid), 7,
                             Store.size(), Store.data()),
            EFI_SUCCESS);
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  ASSERT_EQ(gStdDefaultsCache[5].Size, 100u);
  const UINT8 *Std = static_cast<const UINT8 *>(gStdDefaultsCache[5].Data);
  EXPECT_EQ(Std[0], 0x15);   // The set passwords stay.
  EXPECT_EQ(Std[79], 0x15);
  EXPECT_EQ(Std[80], 0x00);  // The rest comes from the store.
  EXPECT_EQ(Std[90], 0x77);
  // The default orders: without DefaultBootOrder the entry stays empty.
  EXPECT_EQ(gStdDefaultsCache[7].Size, 0u);
  EXPECT_EQ(gMfgDefaultsCache[8].Size, 0u);
  EXPECT_NE(gStoredPlatformLang, nullptr);
}

}  // namespace

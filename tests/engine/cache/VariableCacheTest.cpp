// The variable cache over the emulated board's NVRAM: loading with defaults and normalised
// orders, reads and writes of cached values, the special variables' conversions, write-through
// and change notification, and saving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/seams/BootSeam.h"
#include "host/core/HostPool.h"
#include "platform/Guid/GlobalVariable.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

using namespace cachetest;

constexpr UINT16 kDisabled = 0xFFF0;

LANGUAGE_ENTRY kLanguages[] = {
    {"en-US", u"en-US", u"English", 0}, {"fr-FR", u"fr-FR", u"Français", 0}, {"de-DE", u"de-DE", u"Deutsch", 0}};

class VariableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRecords = PlainRecords(31);
    mRecords[1] = Record(u"PlatformLang", gEfiGlobalVariableGuid);
    mRecords[7] = Record(u"BootOrder", gEfiGlobalVariableGuid);
    mRecords[8] = Record(u"LegacyDevOrder", kTestGuid);
    mRecords[23] = Record(u"DriverOrder", gEfiGlobalVariableGuid);
    gLanguages = kLanguages;
    gLanguageCount = 3;
    gFreeBootNumber = kDisabled;
    gFreeDriverNumber = kDisabled - 1;
  }

  void Install() { InstallVariableTable(mRecords); }

  void Load() {
    Install();
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  std::vector<VARIABLE_INFO> mRecords;
};

// The per-index rules are one table; these are the lists the engine relies on.
TEST_F(VariableCacheTest, RulesTableHoldsTheFixedIndexes) {
  for (UINT32 Index = 0; Index < 64; Index++) {
    bool Plain = (Index >= 1 && Index <= 15) || (Index >= 22 && Index <= 25) || (Index >= 47 && Index <= 54);
    bool Internal = Index == 4 || (Index >= 9 && Index <= 15) || (Index >= 17 && Index <= 20) || Index == 22 ||
                    (Index >= 24 && Index <= 30);
    UINT32 Rules = GetVariableIndexRules(Index);
    EXPECT_EQ((Rules & VARIABLE_RULE_PLAIN_NVRAM) != 0, Plain) << Index;
    EXPECT_EQ((Rules & VARIABLE_RULE_NO_CHANGE_NOTIFY) != 0, Internal) << Index;
    EXPECT_EQ((Rules & VARIABLE_RULE_WRITE_THROUGH) != 0, Index == 1) << Index;
    EXPECT_EQ((Rules & VARIABLE_RULE_NOT_IN_USER_DEFAULTS) != 0, Index == 3 || Index == 4 || Index == 11 || Index == 12)
        << Index;
    EXPECT_EQ((Rules & VARIABLE_RULE_CARRY_FIRST_WORD) != 0, Index == 18) << Index;
  }
  EXPECT_EQ(GetVariableIndexConversion(1), VariableConversionLanguage);
  EXPECT_EQ(GetVariableIndexConversion(7), VariableConversionBootOrder);
  EXPECT_EQ(GetVariableIndexConversion(8), VariableConversionLegacyOrder);
  EXPECT_EQ(GetVariableIndexConversion(23), VariableConversionDriverOrder);
  EXPECT_EQ(GetVariableIndexConversion(2), VariableConversionNone);
}

TEST_F(VariableCacheTest, LanguagePositionIsWrittenThroughAsItsCode) {
  SetNv(u"PlatformLang", gEfiGlobalVariableGuid, {'e', 'n', '-', 'U', 'S', 0});
  Load();
  UINT16 Position = 0xFFFF;
  ASSERT_EQ(GetValueFromVariableCache(1, 0, 2, &Position, 0), EFI_SUCCESS);
  EXPECT_EQ(Position, 0);

  Position = 2;
  ASSERT_EQ(SetValueInVariableCache(1, 0, 2, &Position), EFI_SUCCESS);
  Bytes German = {'d', 'e', '-', 'D', 'E', 0};
  EXPECT_EQ(GetNv(u"PlatformLang", gEfiGlobalVariableGuid), German);
  EXPECT_EQ(CacheBytes(1), German);
  EXPECT_EQ(gSetupValuesChanged, 1);
  Position = 0;
  ASSERT_EQ(GetValueFromVariableCache(1, 0, 2, &Position, 0), EFI_SUCCESS);
  EXPECT_EQ(Position, 2);

  // A position equal to the language count is refused and nothing changes.
  Position = 3;
  EXPECT_EQ(SetValueInVariableCache(1, 0, 2, &Position), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetNv(u"PlatformLang", gEfiGlobalVariableGuid), German);
  EXPECT_EQ(CacheBytes(1), German);

  // Stored without the write-through, the cache changes and NVRAM does not.
  Position = 1;
  ASSERT_EQ(StoreValueInVariableCache(1, 0, 2, &Position), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(1), Bytes({'f', 'r', '-', 'F', 'R', 0}));
  EXPECT_EQ(GetNv(u"PlatformLang", gEfiGlobalVariableGuid), German);
}

TEST_F(VariableCacheTest, LanguageWriteThroughFailureKeepsTheCachedValue) {
  SetNv(u"PlatformLang", gEfiGlobalVariableGuid, {'e', 'n', '-', 'U', 'S', 0});
  Load();
  GetVariableRecord(1)->Attributes = EFI_VARIABLE_RUNTIME_ACCESS;  // Attributes SetVariable refuses.
  UINT16 Position = 1;
  EXPECT_TRUE(EFI_ERROR(SetValueInVariableCache(1, 0, 2, &Position)));
  EXPECT_EQ(CacheBytes(1), Bytes({'f', 'r', '-', 'F', 'R', 0}));
  EXPECT_EQ(GetNv(u"PlatformLang", gEfiGlobalVariableGuid), Bytes({'e', 'n', '-', 'U', 'S', 0}));
}

struct OrderCase {
  const char *name;
  std::vector<UINT16> order;
  UINTN position;
  UINT16 value;
  std::vector<UINT16> expected;
};

BOOLEAN IsNine(UINT16 Number) { return Number == 9 ? TRUE : FALSE; }

// The order conversions: swap, disable and enable, hidden options included.
TEST(ConvertOrderValue, SwapDisableEnable) {
  const UINT16 D = kDisabled;
  const OrderCase cases[] = {
      {"SameValue", {1, 2, 3}, 1, 2, {1, 2, 3}},
      {"SwapFirstWithThird", {1, 2, 3, 4}, 0, 3, {3, 2, 1, 4}},
      {"SwapWithAnOptionNotInTheOrder", {1, 2, 3}, 1, 7, {1, 7, 3}},
      {"DisableMovesTheRestUp", {1, 2, 3, 4}, 1, D, {1, 3, 4, D}},
      {"DisableTheLast", {1, 2, 3}, 2, D, {1, 2, D}},
      {"DisableKeepsHiddenInPlace", {1, 2, 9, 3}, 0, D, {2, 3, 9, D}},
      {"DisableMovesAHiddenLastEntry", {1, 2, 9}, 0, D, {2, 9, D}},
      {"EnableMovesToTheEndOfTheEnabledPart", {1, 2, 3, D}, 3, 1, {2, 3, 1, D}},
      {"EnableStopsAtTheFirstDisabled", {1, 2, D, 3, D}, 4, 1, {2, 1, D, 3, D}},
      {"EnableAbsentTakesTheFirstDisabled", {1, 2, D, D}, 3, 5, {1, 2, 5, D}},
  };
  for (const OrderCase &c : cases) {
    Bytes Order;
    for (UINT16 V : c.order) {
      Bytes W = Words({V});
      Order.insert(Order.end(), W.begin(), W.end());
    }
    ASSERT_EQ(ConvertOrderValue(Order.data(), Order.size(), c.position, c.value, D, IsNine), EFI_SUCCESS) << c.name;
    Bytes Expected;
    for (UINT16 V : c.expected) {
      Bytes W = Words({V});
      Expected.insert(Expected.end(), W.begin(), W.end());
    }
    EXPECT_EQ(Order, Expected) << c.name;
  }
  Bytes Order = Words({1, 2});
  EXPECT_EQ(ConvertOrderValue(Order.data(), Order.size(), 2, 1, D, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertOrderValue(nullptr, 4, 0, 1, D, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, BootOrderQuestionsConvertThroughTheCache) {
  BOOT_OPTION Options[3] = {};
  const UINT16 Numbers[] = {1, 2, 3};
  for (int i = 0; i < 3; i++) {
    Options[i].Number = Numbers[i];
    Options[i].Attributes = BOOT_OPTION_ACTIVE;
  }
  gBootOptions = Options;
  gBootOptionCount = 3;
  SetNv(u"BootOrder", gEfiGlobalVariableGuid, Words({1, 2, 3}));
  Load();
  // Boot Option #1 set to the option at #3: the two swap; nothing is written to NVRAM.
  UINT16 Value = 3;
  ASSERT_EQ(SetValueInVariableCache(7, 0, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(7), Words({3, 2, 1}));
  // Boot Option #2 disabled: the later ones move up.
  Value = kDisabled;
  ASSERT_EQ(SetValueInVariableCache(7, 2, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(7), Words({3, 1, kDisabled}));
  EXPECT_EQ(GetNv(u"BootOrder", gEfiGlobalVariableGuid), Words({1, 2, 3}));
  EXPECT_EQ(gSetupValuesChanged, 1);
}

// LegacyDevOrder questions go through the boot manager's conversion; when it does not apply the
// question's own value is stored.
TEST_F(VariableCacheTest, LegacyOrderQuestionsGoThroughTheBootManager) {
  SetNv(u"LegacyDevOrder", kTestGuid, {1, 0, 0, 0, 6, 0, 1, 0, 2, 0});
  Load();
  UINT16 Value = 0x0041;
  ASSERT_EQ(SetValueInVariableCache(8, 6, 2, &Value), EFI_SUCCESS);
  // The fake answers the value plus one at offset 2.
  EXPECT_EQ(CacheBytes(8), Bytes({1, 0, 0x42, 0, 6, 0, 1, 0, 2, 0}));
  ASSERT_EQ(fakes::Arguments()["UpdateLegacyDevOrderEntry"].size(), 4u);
  EXPECT_EQ(fakes::Arguments()["UpdateLegacyDevOrderEntry"][0], &Value);
  fakes::Results()["UpdateLegacyDevOrderEntry"] = EFI_UNSUPPORTED;
  ASSERT_EQ(SetValueInVariableCache(8, 6, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(8), Bytes({1, 0, 0x42, 0, 6, 0, 0x41, 0, 2, 0}));
  EXPECT_EQ(GetNv(u"LegacyDevOrder", kTestGuid), Bytes({1, 0, 0, 0, 6, 0, 1, 0, 2, 0}));
}

TEST_F(VariableCacheTest, LoadingMarksInactiveOptionsAndDisabledDevices) {
  BOOT_OPTION Boot[3] = {};
  Boot[0] = {1, BOOT_OPTION_ACTIVE};
  Boot[1] = {2, 0};                    // Inactive: disabled in the cache.
  Boot[2] = {3, BOOT_OPTION_HIDDEN};   // Inactive but hidden: kept.
  BOOT_OPTION Drivers[1] = {};
  Drivers[0] = {5, 0};
  gBootOptions = Boot;
  gBootOptionCount = 3;
  gDriverOptions = Drivers;
  gDriverOptionCount = 1;
  SetNv(u"BootOrder", gEfiGlobalVariableGuid, Words({1, 2, 3, 4}));
  SetNv(u"DriverOrder", gEfiGlobalVariableGuid, Words({5}));
  // Two groups: {1, 0xFF02} and {0x0103}; then an odd-length record the walk stops at.
  Bytes Legacy = {1, 0, 0, 0, 6, 0, 1, 0, 2, 0xFF, 2, 0, 0, 0, 4, 0, 3, 1, 7, 0, 0, 0, 5, 0, 0xAA, 0xBB, 0xCC};
  SetNv(u"LegacyDevOrder", kTestGuid, Legacy);
  Load();
  EXPECT_EQ(CacheBytes(7), Words({1, kDisabled, 3, 4}));
  EXPECT_EQ(CacheBytes(23), Words({static_cast<UINT16>(kDisabled - 1)}));
  Bytes Expected = Legacy;
  Expected[8] = kDisabled & 0xFF;
  Expected[9] = kDisabled >> 8;
  Expected[16] = kDisabled & 0xFF;
  Expected[17] = kDisabled >> 8;
  EXPECT_EQ(CacheBytes(8), Expected);
}

struct LegacyCase {
  const char *name;
  Bytes data;
  Bytes expected;
};

// A malformed LegacyDevOrder is walked only as far as its records fit; the buffers are exactly
// the data's size, so a read or write past them trips the sanitizer or the pool.
TEST(NormalizeLegacyDevOrder, RecordsThatDoNotFitEndTheWalk) {
  const LegacyCase cases[] = {
      {"LengthZero", {0, 0, 0, 0, 0, 0, 1, 0xFF}, {0, 0, 0, 0, 0, 0, 1, 0xFF}},
      {"LengthOdd", {0, 0, 0, 0, 5, 0, 1, 0xFF, 0}, {0, 0, 0, 0, 5, 0, 1, 0xFF, 0}},
      {"LengthPastTheEnd", {0, 0, 0, 0, 8, 0, 1, 0xFF, 2, 0xFF}, {0, 0, 0, 0, 8, 0, 1, 0xFF, 2, 0xFF}},
      {"LengthTwoHasNoDevices", {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 1, 0xFF}, {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0xF0, 0xFF}},
      {"HeaderCutOff", {0, 0, 0, 0, 4}, {0, 0, 0, 0, 4}},
      {"SecondRecordCutOff", {0, 0, 0, 0, 4, 0, 0, 0xFF, 0, 0, 0, 0, 6, 0, 0, 0xFF},
       {0, 0, 0, 0, 4, 0, 0xF0, 0xFF, 0, 0, 0, 0, 6, 0, 0, 0xFF}},
  };
  for (const LegacyCase &c : cases) {
    UINT8 *Data = static_cast<UINT8 *>(AllocateCopyPool(c.data.size(), c.data.data()));
    ASSERT_NE(Data, nullptr);
    NormalizeLegacyDevOrder(Data, c.data.size(), kDisabled);
    EXPECT_EQ(Bytes(Data, Data + c.data.size()), c.expected) << c.name;
    FreePoolAndClear(&Data);
  }
  NormalizeLegacyDevOrder(nullptr, 8, kDisabled);
  EXPECT_TRUE(host::HostPool::Instance().Faults().empty());
}

TEST_F(VariableCacheTest, ReadsAndWritesOutsideTheCachedValue) {
  SetNv(u"Var2", kTestGuid, {1, 2, 3, 4});
  Load();
  // A read beyond the cached size gives zeros and succeeds; a read across the end is padded.
  Bytes Out(4, 0x55);
  ASSERT_EQ(GetValueFromVariableCache(2, 6, 4, Out.data(), 0), EFI_SUCCESS);
  EXPECT_EQ(Out, Bytes(4, 0));
  ASSERT_EQ(GetValueFromVariableCache(2, 2, 4, Out.data(), 0), EFI_SUCCESS);
  EXPECT_EQ(Out, Bytes({3, 4, 0, 0}));
  // A write beyond the cached size grows the entry with zeros between.
  UINT16 Value = 0xBBAA;
  ASSERT_EQ(SetValueInVariableCache(2, 6, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(2), Bytes({1, 2, 3, 4, 0, 0, 0xAA, 0xBB}));
  // A variable missing from storage: reads fail and leave the buffer; a write creates it.
  Out.assign(4, 0x55);
  EXPECT_EQ(GetValueFromVariableCache(3, 0, 4, Out.data(), 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Out, Bytes(4, 0x55));
  ASSERT_EQ(StoreValueInVariableCache(3, 2, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(3), Bytes({0, 0, 0xAA, 0xBB}));
  // Bad arguments.
  EXPECT_EQ(CopyVariableCacheData(0, gVariableCache, 31, 0, 2, Out.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CopyVariableCacheData(0, gVariableCache, 2, 0, 0, Out.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CopyVariableCacheData(0, gVariableCache, 2, 0, 2, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CopyVariableCacheData(1, gVariableCache, 2, ~static_cast<UINTN>(0), 2, Out.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CopyVariableCacheData(0, nullptr, 2, 0, 2, Out.data()), EFI_INVALID_PARAMETER);
}

TEST_F(VariableCacheTest, EngineInternalIndexesRaiseNoChange) {
  Load();
  UINT8 Value = 1;
  for (UINT32 Index : {4u, 9u, 15u, 18u, 22u, 30u}) {
    ASSERT_EQ(SetValueInVariableCache(Index, 0, 1, &Value), EFI_SUCCESS) << Index;
    EXPECT_EQ(gSetupValuesChanged, 0) << Index;
  }
  ASSERT_EQ(StoreValueInVariableCache(2, 0, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(gSetupValuesChanged, 0);
  // A write that is refused is no change either.
  EXPECT_EQ(SetValueInVariableCache(2, 0, 0, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gSetupValuesChanged, 0);
  ASSERT_EQ(SetValueInVariableCache(2, 0, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(gSetupValuesChanged, 1);
}

TEST_F(VariableCacheTest, SaveWritesNvramAndReloadsTheEntry) {
  SetNv(u"Var2", kTestGuid, {1, 2});
  Load();
  Bytes New = {7, 8, 9};
  ASSERT_EQ(SaveVariableData(2, New.data(), New.size()), EFI_SUCCESS);
  EXPECT_EQ(GetNv(u"Var2", kTestGuid), New);
  EXPECT_EQ(CacheBytes(2), New);
  // Attributes 0 in the record stand for 7, and the record takes what GetVariable reported.
  EXPECT_EQ(GetVariableRecord(2)->Attributes, 7u);
  EXPECT_EQ(SaveVariableData(2, nullptr, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SaveVariableData(31, New.data(), 1), EFI_INVALID_PARAMETER);
}

// A record whose attributes were never filled in by a load still writes (never deletes) its
// variable.
TEST_F(VariableCacheTest, SaveBeforeAnyLoadWritesWithTheDefaultAttributes) {
  SetNv(u"Var3", kTestGuid, {1});
  Install();
  ASSERT_EQ(GetVariableRecord(3)->Attributes, 0u);
  Bytes New = {4, 5};
  ASSERT_EQ(SaveVariableData(3, New.data(), New.size()), EFI_SUCCESS);
  EXPECT_EQ(GetNv(u"Var3", kTestGuid), New);
  EXPECT_EQ(GetVariableRecord(3)->Attributes, 7u);
}

TEST_F(VariableCacheTest, NeverWrittenBackStoreSaysSoAndKeepsItsStoredValue) {
  mRecords[30] = Record(u"Locked", kTestGuid, VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NO_WRITE_BACK);
  SetNv(u"Locked", kTestGuid, {1, 1});
  Load();
  UINT16 Value = 0x0202;
  ASSERT_EQ(StoreValueInVariableCache(30, 0, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(30), Bytes({2, 2}));
  EXPECT_EQ(SaveVariableData(30, &Value, 2), EFI_WRITE_PROTECTED);
  EXPECT_EQ(GetNv(u"Locked", kTestGuid), Bytes({1, 1}));
  EXPECT_EQ(CacheBytes(30), Bytes({1, 1}));
}

TEST_F(VariableCacheTest, MemoryOnlyStoreIsReadFromTheCache) {
  mRecords[30] = Record(u"Scratch", kTestGuid, VARIABLE_FLAG_MEMORY_ONLY, 4);
  Load();
  UINTN Size = 9;
  EXPECT_EQ(LoadVariableData(30, &Size), nullptr);
  EXPECT_EQ(Size, 0u);
  UINT32 Value = 0x44332211;
  ASSERT_EQ(StoreValueInVariableCache(30, 0, 4, &Value), EFI_SUCCESS);
  UINT8 *Data = static_cast<UINT8 *>(LoadVariableData(30, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Bytes(Data, Data + Size), Bytes({0x11, 0x22, 0x33, 0x44}));
  FreePoolAndClear(&Data);
  EXPECT_EQ(GetNv(u"Scratch", kTestGuid), Bytes{0xEE});
  EXPECT_EQ(LoadVariableData(31, &Size), nullptr);
}

TEST_F(VariableCacheTest, DefaultsFillMissingVariablesAndTheDynamicPageCountCarries) {
  SetNv(u"Var18", kTestGuid, {0x11, 0x22, 0x33});
  Install();
  gStdDefaultsCacheCount = 31;
  gStdDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(31 * sizeof(VARIABLE_CACHE_ENTRY)));
  gStdDefaultsCache[5].Data = AllocateCopyPool(2, "\x05\x06");
  gStdDefaultsCache[5].Size = 2;
  gStdDefaultsCache[18].Data = AllocateCopyPool(2, "\x99\x88");
  gStdDefaultsCache[18].Size = 2;
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(5), Bytes({5, 6}));
  // Without a current cache the first word of variable 18 comes from the standard defaults.
  EXPECT_EQ(CacheBytes(18), Bytes({0x99, 0x88, 0x33}));
  // A stored variable is not replaced by its default.
  UINT8 Out[2] = {};
  ASSERT_EQ(GetValueFromVariableCache(5, 0, 2, Out, 1), EFI_SUCCESS);
  EXPECT_EQ(Out[1], 6);
}

TEST_F(VariableCacheTest, LoadingWithoutATableFails) {
  EXPECT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_NOT_READY);
  EXPECT_EQ(LoadVariableCache(nullptr, nullptr), EFI_INVALID_PARAMETER);
  InstallVariableTable({});
  EXPECT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_NOT_READY);
}

TEST_F(VariableCacheTest, SnapshotIsKeptOnceSetupWasEnteredAndDroppedOnReload) {
  SetNv(u"Var2", kTestGuid, {1});
  gPostStatus = 5;
  Load();
  SetNv(u"Var2", kTestGuid, {2});
  // A cache built again from the kept snapshot still shows the old value...
  FreeVariableCache(&gVariableCache, gVariableCacheCount);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(2), Bytes({1}));
  // ...while reloading over a cache reads storage afresh.
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(2), Bytes({2}));
  FreeVariableCacheBuffers();
  EXPECT_EQ(gVariableSnapshot, nullptr);
}

TEST_F(VariableCacheTest, CopiesAndLookUps) {
  SetNv(u"Var2", kTestGuid, {1, 2, 3});
  SetNv(u"Var6", kTestGuid, {6});
  mRecords[12].VarStoreId = 0xF017;
  mRecords[20].VarStoreId = 0xF017;
  Load();
  UINTN Size = 2;
  UINT8 *Data = static_cast<UINT8 *>(GetVariableFromCache(2, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Bytes(Data, Data + Size), Bytes({1, 2}));
  FreePoolAndClear(&Data);
  Size = 0;
  Data = static_cast<UINT8 *>(GetVariableFromCache(2, &Size));
  EXPECT_EQ(Size, 3u);
  FreePoolAndClear(&Data);
  Size = 0;
  EXPECT_EQ(GetVariableFromCache(3, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  // The cached value first, else the stored one.
  SetNv(u"Var3", kTestGuid, {3, 3});
  Size = 0;
  Data = static_cast<UINT8 *>(GetVariableByIndex(3, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Bytes(Data, Data + Size), Bytes({3, 3}));
  FreePoolAndClear(&Data);
  EXPECT_EQ(GetVariableByIndex(40, &Size), nullptr);

  ReloadVariableCacheEntry(3);
  EXPECT_EQ(CacheBytes(3), Bytes({3, 3}));
  ReloadVariableCacheEntry(4);  // Nothing stored: the entry stays empty.
  EXPECT_EQ(CacheBytes(4), Bytes{});

  UINT32 Index = 0;
  EXPECT_EQ(FindResetRequestVariable(&Index), GetVariableRecord(12));
  EXPECT_EQ(Index, 12u);
  mRecords[12].VarStoreId = 0;
  mRecords[20].Reserved1 = 1;  // The reserved word is part of the comparison.
  Install();
  EXPECT_EQ(FindResetRequestVariable(nullptr), nullptr);
}

}  // namespace

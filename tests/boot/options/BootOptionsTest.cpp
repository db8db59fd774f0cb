// Loading the boot and driver options from NVRAM: the load-option checks over valid, truncated and
// lying variables, the name patterns and vendors, the disabled markers, the normal form of the
// orders with the published counts, the single-option boot flow, and the boot-menu entries.
#include <gtest/gtest.h>

#include "engine/cache/VariableRules.h"
#include "host/core/HostPool.h"
#include "tests/boot/options/BootTestSupport.h"

namespace {

using namespace boottest;

// Load options are built as raw bytes, some with a wrong length or a missing end, and given either
// to ParseLoadOption directly or to LoadBootOptions through variables. A load fills the boot and
// driver tables, picks the disabled markers, rewrites the orders and publishes the counts, so
// those tests store variables first and compare globals and NVRAM afterwards. The boot-menu tests
// go one step further: they add legacy devices to a loaded option and build the cache, since the
// menu can follow either the table or the cached order.
const Bytes kPath = DiskFilePath();

// For a case with valid set to false, optionalSize is not looked at.
struct ParseCase {
  const char *name;
  Bytes data;
  bool valid;
  UINTN optionalSize;
};

// Overwrites the 16-bit path-list length that follows the 4 attribute bytes and leaves the content
// alone, so the two disagree. The option is taken by value, so the caller's bytes stay intact; it
// must hold at least 6 bytes.
Bytes WithLength(Bytes Option, UINT16 Length) {
  std::memcpy(Option.data() + 4, &Length, 2);
  return Option;
}

// A load option whose one path node claims NodeLength bytes (the list still says 8 + 4).
Bytes WithNodeLength(UINT16 NodeLength) {
  Bytes Path = Cat({Node(1, 1, {2, 0x1F}), EndNode()});
  // Bytes 2 and 3 of a path node are its length, low byte first. Only the claim changes; the bytes
  // of the path stay.
  Path[2] = static_cast<UINT8>(NodeLength & 0xFF);
  Path[3] = static_cast<UINT8>(NodeLength >> 8);
  return LoadOption(1, u"Odd", Path);
}

std::vector<ParseCase> ParseCases() {
  Bytes Valid = LoadOption(1, u"Disk", kPath);
  // The 12 bytes are a whole head and the three characters "Dis", so the search for the terminator
  // has to stop at the end of the variable.
  Bytes NoTerminator = {1, 0, 0, 0, 4, 0, 'D', 0, 'i', 0, 's', 0};
  Bytes OddTail = LoadOption(1, u"", {});
  OddTail.resize(7);  // Head and one byte: no whole character, no terminator.
  // The end node of the first path does not end the list: a second whole path may follow within
  // the list length.
  Bytes TwoPaths = LoadOption(1, u"Two", Cat({kPath, Node(4, 4, {'r', 0, 0, 0}), EndNode()}));
  // End type 0x7F with subtype 1 closes one instance only, so the walk has to go on to the next.
  // Subtype 0xFF closes the entire path.
  Bytes Instances = LoadOption(1, u"Inst", Cat({Node(1, 1, {2, 0x1F}), {0x7F, 0x01, 4, 0}, Node(1, 1, {3, 0}), EndNode()}));
  // The end node fits within the list and its length matches its bytes, but an end node must be
  // exactly 4 bytes long.
  Bytes LongEnd = LoadOption(1, u"End", Cat({Node(1, 1, {2, 0x1F}), {0x7F, 0xFF, 8, 0, 0, 0, 0, 0}}));
  Bytes NoEnd = LoadOption(1, u"NoEnd", Node(1, 1, {2, 0x1F}));
  Bytes InstanceLast = LoadOption(1, u"Inst", Cat({Node(1, 1, {2, 0x1F}), {0x7F, 0x01, 4, 0}}));
  // The length cases lie close to the limits. One byte more than the path runs past the variable,
  // two fewer cut the end node in half, and four fewer stop cleanly between nodes but leave no end
  // node. In the last two the cut bytes would otherwise pass as optional data.
  return {
      {"valid", Valid, true, 0},
      {"valid-with-optional-data", LoadOption(9, u"Opt", kPath, {1, 2, 3}), true, 3},
      {"two-paths-in-the-list", TwoPaths, true, 0},
      {"instance-ends-inside-a-path", Instances, true, 0},
      {"empty", {}, false, 0},
      {"truncated-head", Bytes(Valid.begin(), Valid.begin() + 5), false, 0},
      {"head-only", Bytes(Valid.begin(), Valid.begin() + 6), false, 0},
      {"description-without-terminator", NoTerminator, false, 0},
      {"description-cut-mid-character", OddTail, false, 0},
      {"truncated-path", Bytes(Valid.begin(), Valid.end() - 1), false, 0},
      {"length-past-the-variable", WithLength(Valid, static_cast<UINT16>(kPath.size() + 1)), false, 0},
      {"length-zero", WithLength(Valid, 0), false, 0},
      {"length-cuts-a-node", WithLength(Valid, static_cast<UINT16>(kPath.size() - 2)), false, 0},
      {"length-shorter-ends-before-the-end-node", WithLength(Valid, static_cast<UINT16>(kPath.size() - 4)), false, 0},
      {"node-length-zero", WithNodeLength(0), false, 0},
      {"node-length-below-header", WithNodeLength(3), false, 0},
      {"node-length-past-the-list", WithNodeLength(13), false, 0},
      {"node-length-hides-the-end", WithNodeLength(12), false, 0},
      {"end-node-longer-than-four", LongEnd, false, 0},
      {"no-end-node", NoEnd, false, 0},
      {"ends-with-an-instance-end", InstanceLast, false, 0},
  };
}

class LoadOptionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LoadOptionParseTest, ChecksEveryLength) {
  const ParseCase &Case = GetParam();
  // An exact-size copy, so that the sanitizer build catches any read past the option.
  std::vector<UINT8> Exact(Case.data);
  LOAD_OPTION_VIEW View;
  // The empty case hands over the address of View, as an empty vector may give a null pointer and
  // that would be refused for another reason.
  EFI_STATUS Status = ParseLoadOption(Exact.empty() ? reinterpret_cast<const VOID *>(&View) : Exact.data(),
                                      Exact.size(), &View);
  if (!Case.valid) {
    EXPECT_EQ(Status, EFI_VOLUME_CORRUPTED);
    // View starts uninitialised, so a null list here shows that a refused option clears the view
    // and leaves no pointer behind.
    EXPECT_EQ(View.FilePathList, nullptr);
    return;
  }
  ASSERT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(View.OptionalDataSize, Case.optionalSize);
  EXPECT_EQ(View.OptionalData == nullptr, Case.optionalSize == 0);
  // The 6-byte head and the three parts must add up to the whole variable, so no byte is lost or
  // counted twice.
  EXPECT_EQ(6 + View.DescriptionSize + View.FilePathListLength + View.OptionalDataSize, Exact.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadOptionParseTest, ::testing::ValuesIn(ParseCases()),
                         [](const auto &Info) {
                           std::string Name = Info.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the dashes are replaced.
                           for (char &C : Name) C = (C == '-') ? '_' : C;
                           return Name;
                         });

TEST(LoadOptionParse, NullPointersAreRefused) {
  LOAD_OPTION_VIEW View;
  Bytes Valid = LoadOption(1, u"Disk", kPath);
  // A null pointer is a caller's mistake and is reported differently from damaged data, even with
  // a nonzero size.
  EXPECT_EQ(ParseLoadOption(nullptr, 10, &View), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseLoadOption(Valid.data(), Valid.size(), nullptr), EFI_INVALID_PARAMETER);
}

class BootOptionsTest : public BootFixture {};

TEST_F(BootOptionsTest, FixtureVariablesLoadOnlyWhenWhole) {
  SetBoot(1, LoadOption(1, u"Windows Boot Manager", kPath, {'W', 'I', 'N'}));
  Bytes Valid = LoadOption(1, u"Truncated", kPath);
  // Three bytes fewer cut into the 4-byte end node of the path.
  SetBoot(2, Bytes(Valid.begin(), Valid.end() - 3));
  SetBoot(3, WithLength(LoadOption(1, u"Lying", kPath), 0x4000));
  SetBoot(4, WithNodeLength(0));
  SetBoot(5, LoadOption(1, u"UEFI: USB DRIVE", kPath));
  // A list of 2 bytes is shorter than a single node header. The driver table must apply the same
  // checks as the boot table.
  SetDriver(1, WithLength(LoadOption(1, u"Driver lies", kPath), 2));
  SetDriver(2, LoadOption(1, u"Network driver", kPath));

  // Damaged options are skipped one by one and do not make the load fail.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 2u);
  ASSERT_NE(FindBootOption(1), nullptr);
  EXPECT_EQ(std::u16string(FindBootOption(1)->Name), u"Windows Boot Manager");
  EXPECT_EQ(FindBootOption(1)->OptionalDataSize, 3u);
  EXPECT_EQ(std::memcmp(FindBootOption(1)->OptionalData, "WIN", 3), 0);
  EXPECT_EQ(std::memcmp(FindBootOption(1)->FilePathList, kPath.data(), kPath.size()), 0);
  EXPECT_NE(FindBootOption(5), nullptr);
  // Options 2, 3 and 4 are the cut one, the one with the too large list length and the one with a
  // zero node length.
  for (UINT16 Bad : {2, 3, 4}) EXPECT_EQ(FindBootOption(Bad), nullptr) << Bad;
  ASSERT_EQ(gDriverOptionCount, 1u);
  EXPECT_NE(FindDriverOption(2), nullptr);
  // The skipped options leave BootOrder: it names the loaded ones only.
  EXPECT_EQ(Global(u"BootOrder"), Words({1, 5}));
}

TEST_F(BootOptionsTest, NamesAreMatchedWithoutCaseAndOtherVendorsAreSkipped) {
  SetRaw(u"BOOT000a", gEfiGlobalVariableGuid, LoadOption(1, u"Mixed case", kPath));
  SetRaw(u"Boot00010", gEfiGlobalVariableGuid, LoadOption(1, u"Nine characters", kPath));
  SetRaw(u"Boot0007", cachetest::kTestGuid, LoadOption(1, u"Other vendor", kPath));
  SetRaw(u"driver0001", gEfiGlobalVariableGuid, LoadOption(1, u"Lower-case driver", kPath));
  SetRaw(u"Boot00G1", gEfiGlobalVariableGuid, LoadOption(1, u"Not hex", kPath));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 1u);
  // The digits are hexadecimal and may be lower case: "000a" is option 10. The name with five
  // digits, the one with a G and the one of the other vendor add nothing.
  EXPECT_EQ(gBootOptions[0].Number, 0x000A);
  EXPECT_EQ(FindBootOption(7), nullptr);
  ASSERT_EQ(gDriverOptionCount, 1u);
  EXPECT_EQ(gDriverOptions[0].Number, 1);
}

TEST_F(BootOptionsTest, OptionUnderAnotherVendorDoesNotShadowTheGlobalOne) {
  // Both variables have the same name, so the vendor has to be compared along with it. Reading by
  // name alone could bring in the wrong content.
  SetRaw(u"Boot0001", cachetest::kTestGuid, LoadOption(1, u"Other vendor", kPath));
  SetBoot(1, LoadOption(1, u"Global", kPath));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 1u);
  EXPECT_EQ(std::u16string(gBootOptions[0].Name), u"Global");
}

TEST_F(BootOptionsTest, MarkersSkipTheNumbersInUse) {
  SetBoot(0xFFFF, LoadOption(1, u"Top", kPath));
  SetBoot(0xFFFE, LoadOption(1, u"Next", kPath));
  SetDriver(0xFFFF, LoadOption(1, u"Driver", kPath));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  // The search goes down from 0xFFFF to the first free number: 0xFFFF and 0xFFFE are boot options,
  // which leaves 0xFFFD. The driver table is searched separately and has only 0xFFFF in use.
  EXPECT_EQ(gBootDisabledMarker, 0xFFFD);
  EXPECT_EQ(gDriverDisabledMarker, 0xFFFE);
}

TEST_F(BootOptionsTest, WithoutOptionsTheOrderIsDeletedAndTheCountsAreZero) {
  SetOrder(u"BootOrder", {1, 2});
  SetOrder(u"DriverOrder", {4});
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_FALSE(Exists(u"BootOrder"));
  EXPECT_FALSE(Exists(u"DriverOrder"));
  // The counts are written even when they are zero, so a reader finds a value and not a missing
  // variable.
  EXPECT_EQ(GetNv(u"BootManager", gBootManagerVariableGuid), Words({0}));
  EXPECT_EQ(GetNv(u"BootNowCount", gBootNowCountVariableGuid), Words({0}));
  EXPECT_EQ(GetNv(u"DriverManager", gDriverManagerVariableGuid), Words({0}));
}

// One row serves the boot and the driver order alike. An empty stored list means that no order
// variable exists before the load.
struct OrderCase {
  const char *name;
  std::vector<UINT32> attributes;  // Options 1, 2, 3 in table order.
  std::vector<UINT16> stored;
  Bytes expected;
};

TEST_F(BootOptionsTest, OrdersTakeTheirNormalForm) {
  const UINT32 A = BOOT_OPTION_ACTIVE, H = BOOT_OPTION_HIDDEN;
  // In the first row the stored order is {3, 1}. Option 1 is active and listed, so it leads; 2 is
  // active but unlisted and follows; 3 is inactive and drops behind them although it was listed
  // first. In the second row 1 is hidden and goes behind even the inactive 3, which gives {2, 3,
  // 1}. In the third, 9 does not exist and the second 2 is a repeat, so 2 and 3 remain and the
  // unlisted 1 is appended.
  const std::vector<OrderCase> Cases = {
      {"listed-active-then-unlisted-then-inactive", {A, A, 0}, {3, 1}, Words({1, 2, 3})},
      {"hidden-goes-last", {A | H, A, 0}, {3, 1}, Words({2, 3, 1})},
      {"unknown-and-repeated-entries-drop", {A, A, A}, {9, 2, 2, 3}, Words({2, 3, 1})},
      {"no-stored-order", {0, A, A}, {}, Words({2, 3, 1})},
  };
  for (const OrderCase &Case : Cases) {
    SCOPED_TRACE(Case.name);
    for (UINT16 Number = 1; Number <= 3; Number++) {
      SetBoot(Number, LoadOption(Case.attributes[Number - 1], u"Option", kPath));
      SetDriver(Number, LoadOption(Case.attributes[Number - 1], u"Driver", kPath));
    }
    if (Case.stored.size() != 0) {
      SetOrder(u"BootOrder", Case.stored);
      SetOrder(u"DriverOrder", Case.stored);
    } else {
      // The rows share one NVRAM. Writing no data deletes the order left by the row before, which
      // would otherwise count as the stored one.
      SetRaw(u"BootOrder", gEfiGlobalVariableGuid, {});
      SetRaw(u"DriverOrder", gEfiGlobalVariableGuid, {});
    }
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    EXPECT_EQ(Global(u"BootOrder"), Case.expected);
    EXPECT_EQ(Global(u"DriverOrder"), Case.expected);
    // The counts include inactive and hidden options, so they are 3 in each row.
    EXPECT_EQ(GetNv(u"BootManager", gBootManagerVariableGuid), Words({3}));
    EXPECT_EQ(GetNv(u"BootNowCount", gBootNowCountVariableGuid), Words({3}));
    EXPECT_EQ(GetNv(u"DriverManager", gDriverManagerVariableGuid), Words({3}));
  }
}

TEST_F(BootOptionsTest, NormalisedOrderReachesTheCache) {
  InstallBootVariableTable();
  SetBoot(1, LoadOption(1, u"One", kPath));
  SetBoot(2, LoadOption(1, u"Two", kPath));
  SetOrder(u"BootOrder", {2});
  // Here the cache is built before the load and holds {2}. The load appends option 1 and must
  // update the cached copy together with the variable, or a later save would work from the old
  // order.
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_ORDER), Words({2, 1}));
}

TEST_F(BootOptionsTest, SingleOptionBootFlowLoadsTheFirstOfBootOrderOnly) {
  SetBoot(1, LoadOption(1, u"One", kPath));
  SetBoot(2, LoadOption(1, u"Two", kPath));
  SetDriver(1, LoadOption(1, u"Driver", kPath));
  // Neither 7 nor driver 5 exists. A normal load would drop them, so finding them afterwards
  // proves that this flow leaves both orders untouched.
  SetOrder(u"BootOrder", {2, 1, 7});
  SetOrder(u"DriverOrder", {5});
  Bytes BootOne = Global(u"Boot0001");
  // The CRC comes from the stored Boot0001, so the hot key is valid in itself and is missing only
  // because this flow collects none.
  SetRaw(u"Key0001", gEfiGlobalVariableGuid, KeyOption(0, Crc(BootOne), 1, {{0x16, 0}}));
  UINT32 Flow = BOOT_FLOW_SINGLE_OPTION;
  SetRaw(u"BootFlow", gBootFlowVariableGuid, Bytes(reinterpret_cast<UINT8 *>(&Flow), reinterpret_cast<UINT8 *>(&Flow) + 4),
         EFI_VARIABLE_BOOTSERVICE_ACCESS);

  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 1u);
  EXPECT_EQ(gBootOptions[0].Number, 2);
  EXPECT_EQ(gDriverOptionCount, 0u);
  EXPECT_EQ(gBootHotKeyCount, 0u);
  EXPECT_EQ(Global(u"BootOrder"), Words({2, 1, 7}));
  EXPECT_EQ(Global(u"DriverOrder"), Words({5}));
}

TEST_F(BootOptionsTest, TablesGrowPastTheirStepAndShrinkToTheCount) {
  for (UINT16 Number = 0; Number < 23; Number++) {
    SetBoot(Number, LoadOption(1, u"Option", kPath));
  }
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 23u);
  // The table is cut to the 23 options found, with no spare entries kept.
  EXPECT_EQ(gBootOptionCapacity, 23u);
  // Two bytes for each of the 23 numbers make 46.
  EXPECT_EQ(Global(u"BootOrder").size(), 46u);
  // A second load replaces the tables.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 23u);
}

TEST_F(BootOptionsTest, FailedAllocationsLeakNothingAndATableThatCannotGrowKeepsTheOrders) {
  for (UINT16 Number = 0; Number < 11; Number++) {
    SetBoot(Number, LoadOption(1, u"Option", kPath));
  }
  // The order is reversed and ends with the unknown 0x55, so any normalising would change it
  // visibly.
  const std::vector<UINT16> Stored = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x55};
  bool SawUnsupported = false;
  // Each round makes a different allocation fail, counted from the start of the load, so that the
  // failure moves through the load's steps.
  for (uint64_t Nth = 1; Nth < 400; Nth++) {
    // A round that succeeds normalises the order, so it is stored afresh each time.
    SetOrder(u"BootOrder", Stored);
    host::HostPool::Instance().FailAllocation(Nth);
    EFI_STATUS Status = LoadBootOptions();
    // Failing is switched off before the checks, which allocate memory themselves.
    host::HostPool::Instance().FailAllocation(0);
    ASSERT_TRUE(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED) << Nth;
    if (Status == EFI_UNSUPPORTED) {
      SawUnsupported = true;
      // A load that could not grow its table holds at most 10 of the 11 options. Rewriting the
      // order from it would lose the rest for good.
      EXPECT_LE(gBootOptionCount, 10u) << Nth;
      EXPECT_EQ(Global(u"BootOrder"), WordsOf(Stored)) << Nth;  // Not normalised over a partial table.
    }
    // The next round has to start without a table, or it would not repeat the same allocations.
    ResetBootOptionsState();
  }
  // Guards against a loop in which no failure ever hit the growth of a table, which would leave
  // the checks above unused.
  EXPECT_TRUE(SawUnsupported);
}

// A legacy option of three devices, then a UEFI option: the boot-menu entries.
class BootMenuEntryTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    InstallBootVariableTable();
    SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(2, "HDD")));
    SetBoot(2, LoadOption(1, u"UEFI OS", kPath));
    SetBoot(3, LoadOption(BOOT_OPTION_HIDDEN | 1, u"Hidden", kPath));
    SetOrder(u"BootOrder", {2, 1, 3});
    // The legacy order of the option's group: device type 2, three devices (BBS 5, 6 disabled, 7).
    Bytes Legacy = {2, 0, 0, 0, 8, 0, 5, 0, 6, 0xFF, 7, 0};
    // The length 8 covers itself and three device words: 2 + 3 * 2. Behind the 4-byte type that
    // makes 12 bytes, and the 0xFF in the high byte of the second word marks BBS 6 as disabled.
    SetRaw(u"LegacyDevOrder", cachetest::kTestGuid, Legacy);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    BOOT_OPTION *LegacyOption = FindBootOption(1);
    ASSERT_NE(LegacyOption, nullptr);
    ASSERT_TRUE(IsLegacyBootOption(LegacyOption));
    // The legacy order's own code fills the group; here it is filled as it would.
    LegacyOption->LegacyDeviceCount = 3;
    LegacyOption->LegacyDevices = static_cast<LEGACY_DEVICE_ENTRY *>(AllocateZeroPool(3 * sizeof(LEGACY_DEVICE_ENTRY)));
    const char16_t *Names[] = {u"SATA0 SSD", u"SATA1 HDD", u"NVMe"};
    for (UINT16 Index = 0; Index < 3; Index++) {
      LegacyOption->LegacyDevices[Index].BbsIndex = static_cast<UINT16>(5 + Index);
      std::u16string Name = Names[Index];
      // One more character is copied for the terminator, at two bytes each.
      std::memcpy(LegacyOption->LegacyDevices[Index].Name, Name.c_str(), (Name.size() + 1) * 2);
    }
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
};

TEST_F(BootMenuEntryTest, LegacyDevicesAreEntriesOfTheirOwn) {
  // Three legacy devices, the UEFI option and the hidden option make 5. The hidden one is counted
  // but has no name, as entry 4 in the table shows.
  EXPECT_EQ(CountBootMenuEntries(), 5);
  const std::vector<std::pair<UINTN, const char16_t *>> Table = {
      {0, u"SATA0 SSD"}, {1, u"SATA1 HDD"}, {2, u"NVMe"}, {3, u"UEFI OS"}, {4, nullptr}, {5, nullptr}};
  for (const auto &[Entry, Name] : Table) {
    const CHAR16 *Got = GetBootMenuEntryName(Entry, 0, FALSE);
    // A null name is turned into text on both sides, so that it compares by value and prints
    // readably on failure.
    EXPECT_EQ(Got == nullptr ? std::u16string(u"(null)") : std::u16string(Got),
              Name == nullptr ? std::u16string(u"(null)") : std::u16string(Name))
        << Entry;
  }
  // In cached-order mode the UEFI option comes first.
  EXPECT_EQ(std::u16string(GetBootMenuEntryName(0, 0, TRUE)), u"UEFI OS");
  // The cached order is {2, 1, 3}: the UEFI option takes entry 0 and the legacy devices entries 1
  // to 3, so the third device is entry 3.
  EXPECT_EQ(std::u16string(GetBootMenuEntryName(3, 0, TRUE)), u"NVMe");
}

TEST_F(BootMenuEntryTest, DisabledStatesFollowTheOptionOrTheCachedOrders) {
  // Without the check flag: the active bit and the stored disabled marks of the legacy order.
  EXPECT_FALSE(IsBootMenuEntryDisabled(0, 0, FALSE, FALSE));
  EXPECT_TRUE(IsBootMenuEntryDisabled(1, 0, FALSE, FALSE));  // BBS 6 is marked disabled.
  EXPECT_FALSE(IsBootMenuEntryDisabled(2, 0, FALSE, FALSE));
  EXPECT_FALSE(IsBootMenuEntryDisabled(3, 0, FALSE, FALSE));
  EXPECT_FALSE(IsBootMenuEntryDisabled(9, 0, FALSE, FALSE));  // Beyond the last option.
  // With it: membership of the cached orders. Option 2 disabled in setup becomes the marker.
  SetCachedOrder(VARIABLE_INDEX_BOOT_ORDER, {gBootDisabledMarker, 1, 3});
  // Option 2 is still active in the table, and only the cached order lacks its number. The flag
  // decides which of the two is asked, hence the opposite answer on the next line.
  EXPECT_TRUE(IsBootOptionDisabled(FindBootOption(2), TRUE));
  EXPECT_FALSE(IsBootOptionDisabled(FindBootOption(2), FALSE));
  EXPECT_FALSE(IsBootOptionDisabled(FindBootOption(1), TRUE));
  EXPECT_FALSE(IsLegacyDeviceDisabled(FindBootOption(1), 0, TRUE, 0));
  EXPECT_TRUE(IsLegacyDeviceDisabled(FindBootOption(1), 1, TRUE, 0));  // The marker stands for BBS 6.
  // In order mode the marker's place is taken by the option the order lacks.
  EXPECT_EQ(std::u16string(GetBootMenuEntryName(0, 0, TRUE)), u"UEFI OS");
  // Entry 0 is the marker, which is resolved to option 2 before its state is taken from the cached
  // order.
  EXPECT_TRUE(IsBootMenuEntryDisabled(0, 0, TRUE, TRUE));
}

TEST_F(BootMenuEntryTest, LegacyGroupOutsideTheCachedOrderCountsAsDisabled) {
  BOOT_OPTION *LegacyOption = FindBootOption(1);
  // The legacy order has 12 bytes with its one group at 0. Offset 12 is just past the end, and at
  // 6 the length read would be 7, more than what is left. The last offset would become 0, the
  // valid group, if it were cut to 32 bits, so it has to be compared in full.
  for (UINT64 Offset : {UINT64(6), UINT64(12), UINT64(0xFFFFFFFF00000000ULL)}) {
    LegacyOption->LegacyGroupOffset = Offset;
    EXPECT_TRUE(IsLegacyDeviceDisabled(LegacyOption, 0, FALSE, 0)) << Offset;
    EXPECT_TRUE(IsLegacyDeviceDisabled(LegacyOption, 0, TRUE, 0)) << Offset;
  }
  // With the offset valid again, only the device index 7, beyond the three devices, can give the
  // result.
  LegacyOption->LegacyGroupOffset = 0;
  EXPECT_TRUE(IsLegacyDeviceDisabled(LegacyOption, 7, FALSE, 0));  // No such device.
}

TEST_F(BootMenuEntryTest, MissingCachedOrderDisablesEveryEntryInOrderMode) {
  FreePoolAndClear(&gVariableCache[VARIABLE_INDEX_BOOT_ORDER].Data);
  // Data and size belong together, so the size is cleared along with the freed buffer.
  gVariableCache[VARIABLE_INDEX_BOOT_ORDER].Size = 0;
  EXPECT_TRUE(IsBootMenuEntryDisabled(3, 0, TRUE, FALSE));
  EXPECT_EQ(GetBootMenuEntryName(3, 0, TRUE), nullptr);
  // Option 2 is active, but with no cached order to be a member of it counts as disabled.
  EXPECT_TRUE(IsBootOptionDisabled(FindBootOption(2), TRUE));
}

TEST(MoveHiddenOptions, HiddenOnesEndUpBehindTheOthers) {
  BOOT_OPTION Options[4] = {};
  UINT32 Attributes[4] = {BOOT_OPTION_HIDDEN, 0, BOOT_OPTION_HIDDEN, 1};
  for (UINT16 Index = 0; Index < 4; Index++) {
    Options[Index].Number = Index;
    Options[Index].Attributes = Attributes[Index];
  }
  // The table is swapped for a local array, so the old pointer and count are put back before the
  // checks. Otherwise the global would point to a dead array after the test.
  BOOT_OPTION *Saved = gBootOptions;
  UINTN SavedCount = gBootOptionCount;
  gBootOptions = Options;
  gBootOptionCount = 4;
  UINT16 Numbers[] = {0, 1, 2, 3};
  // Options 0 and 2 are hidden. Options 1 and 3 keep their order in front, and being inactive does
  // not move 1 back.
  MoveHiddenOptionsToEnd(FALSE, Numbers, 4);
  gBootOptions = Saved;
  gBootOptionCount = SavedCount;
  EXPECT_EQ(Numbers[0], 1);
  EXPECT_EQ(Numbers[1], 3);
  // The order among the hidden options is left open, so both arrangements pass.
  EXPECT_TRUE((Numbers[2] == 0 && Numbers[3] == 2) || (Numbers[2] == 2 && Numbers[3] == 0));
}

}  // namespace

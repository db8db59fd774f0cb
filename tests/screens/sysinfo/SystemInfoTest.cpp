// The system-information texts and readings for the board as shipped and for variants, the
// memory slots, the system-tuning profile and its memory-overclocking bytes.
#include "host/am4/Am4Board.h"
#include "platform/Library/PoolLib.h"
#include "screens/fan/FanProfile.h"
#include "screens/sysinfo/SystemInfo.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;
using host::am4::Am4Description;

// Prefixes as they appear in the narrowed texts: L goes before a label or a bare N/A, V before the
// value after a label, and Warn before a reading outside its limits.
const std::string L = "<ESC>[;37;m", V = "<ESC>[;45;m", Warn = "<ESC>[;42;m";

// The two zero-filled stores must be long enough for the bytes the tests touch: 448 and 449 of
// Setup, 8 and 13 of the overclocking settings. Each call builds a fresh set, so a test can change
// its copy freely.
Stores CachedStores() {
  Stores fixture = ReadFixture("fan-board.txt");
  Stores cached;
  cached[u"Ventora"] = fixture[u"Ventora"];
  cached[u"VentoraConfig"] = fixture[u"VentoraConfig"];
  cached[u"Setup"] = std::vector<uint8_t>(451);
  cached[VARSTORE_OCMR_SETTINGS_NAME] = std::vector<uint8_t>(16);
  return cached;
}

void Boot(const Am4Description &board) {
  host::ShutdownCore();
  host::BootCore();
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
}

// Gives GetSystemText a place for the number even when the caller wants only the text, and turns a
// null text into a marker that differs from an empty one.
std::string Text(UINT32 item, UINT64 *value = nullptr) {
  CHAR16 *text = nullptr;
  UINT64 ignored = 0;
  gSystemInfo.GetSystemText(item, &text, value != nullptr ? value : &ignored);
  std::string out = text == nullptr ? "<null>" : Narrow(text);
  FreePool(text);
  return out;
}

// No board is installed and InitSystemInfo is not called, so these counts and operations have to
// hold without either.
TEST(SystemInfo, TableOfCountsAndOperations) {
  EXPECT_EQ(gSystemInfo.FanCount, 2u);
  EXPECT_EQ(gSystemInfo.DimmCount, 2u);
  EXPECT_EQ(gSystemInfo.FanRowCount, 2u);
  EXPECT_EQ(gSystemInfo.StorageCount, 5u);
  EXPECT_EQ(gSystemInfo.OptionalCount, 0u);
  EXPECT_FALSE(gSystemInfo.OptionalCheck());
  EXPECT_EQ(gSystemInfo.OptionalAction(), EFI_SUCCESS);
}

TEST(SystemInfo, EveryTextOfTheBoardAsShipped) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  // The cache must exist before InitSystemInfo, which otherwise stops early and leaves
  // gSetupVariableAccess null.
  VariableCache cache(CachedStores());
  InitSystemInfo();
  ASSERT_NE(gSetupVariableAccess, nullptr);
  const std::pair<UINT32, std::string> texts[] = {
      {0, "KESTR Z910Q-L    BIOS Ver. 0601"},
      {1, "AMD Ryzen 7 2700X Eight-Core\nProcessor"},  // 38 characters: broken at the last space.
      {2, "3700 MHz"},
      {3, "100.0 MHz"},
      {4, "37x"},
      {5, "1.356 V"},
      {6, "45\xC2\xB0" "C"},
      {7, "33\xC2\xB0" "C"},
      {8, "16384 MB (DDR4 3200MHz)"},
      {9, "3200 MHz"},
      {10, "1.356 V"},
      {11, "0.000 V"},
      {12, "16384 MB"},
      {13, "3.344 V"},
      {14, "5.040 V"},
      {15, "12.168 V"},
      {16, "1208 RPM"},
      {17, "874 RPM"},
      {21, L + "N/A"},  // No third fan on this board.
      {18, "<null>"},
      {20, "<null>"},
      {22, "<null>"},
  };
  for (const auto &[item, text] : texts) {
    EXPECT_EQ(Text(item), text) << "item " << item;
  }
  UINT64 rpm = 0;
  Text(16, &rpm);
  EXPECT_EQ(rpm, 1208u);
  Text(17, &rpm);
  EXPECT_EQ(rpm, 874u);

  // GetSystemValue numbers its items differently from GetSystemText: 12 V is value 11 but text 15.
  // Values are unrounded integers in small units, so 1000 is a base clock of 100.0 MHz and 37000 a
  // ratio of 37. Unknown items such as 99 succeed with 0.
  const std::pair<UINT32, UINT64> values[] = {{0, 3700}, {1, 1000}, {2, 37000}, {3, 1356},  {4, 45},  {5, 33},
                                              {7, 3200}, {8, 1356}, {10, 16384}, {11, 12168}, {12, 5040},
                                              {13, 3344}, {14, 1208}, {15, 874},  {16, 0},    {6, 0},   {99, 0}};
  for (const auto &[item, value] : values) {
    // Seeded with 77 so that an expected 0 has to be written, not just left there.
    UINT64 got = 77;
    EXPECT_EQ(GetSystemValue(item, &got), EFI_SUCCESS);
    EXPECT_EQ(got, value) << "item " << item;
  }
  // A text handed back is replaced by a new one.
  CHAR16 *text = nullptr;
  UINT64 value = 0;
  GetSystemText(2, &text, &value);
  GetSystemText(9, &text, &value);
  EXPECT_EQ(Narrow(text), "3200 MHz");
  // An unknown item clears the pointer, so the caller is not left with the previous item's text.
  GetSystemText(30, &text, &value);
  EXPECT_EQ(text, nullptr);
}

// Each case changes one reading and checks one text, mostly on either side of a limit.
// Temperatures are in tenths of a degree and cut off, not rounded: 849 shows 84 without a warning,
// 850 shows 85 with one. A voltage equal to its limit is still fine (1630 mV passes, 1631 warns),
// but a fan equal to its limit already warns (400 warns, 401 does not). A chassis fan at 0 shows
// N/A instead of a warning.
TEST(SystemInfo, TextsOfVariantBoardsAndTheirWarnings) {
  struct Case {
    const char *what;
    void (*change)(Am4Description &);
    UINT32 item;
    std::string text;
  } cases[] = {
      {"a 37-character name stays on one line",
       [](Am4Description &b) { b.cpu.brand = "AMD Ryzen 5 2600X Six-Core Processor1"; }, 1,
       "AMD Ryzen 5 2600X Six-Core Processor1"},
      {"a long name whose last space in reach is early",
       [](Am4Description &b) { b.cpu.brand = "AMD Ryzen Threadripper-2990WX-32-Core-Processor"; }, 1,
       "AMD Ryzen\nThreadripper-2990WX-32-Core-Processor"},
      {"ratio 36.25", [](Am4Description &b) { b.cpu.ratioThousandths = 36250; }, 4, "36.25x"},
      {"ratio 36.5", [](Am4Description &b) { b.cpu.ratioThousandths = 36500; }, 4, "36.5x"},
      {"ratio 36", [](Am4Description &b) { b.cpu.ratioThousandths = 36000; }, 4, "36x"},
      {"ratio 36.125", [](Am4Description &b) { b.cpu.ratioThousandths = 36125; }, 4, "36.125x"},
      {"base clock 99.9", [](Am4Description &b) { b.cpu.baseClock100Khz = 999; }, 3, "99.9 MHz"},
      {"CPU at 84 degrees", [](Am4Description &b) { b.monitor.sensors.cpuTenths = 849; }, 6, "84\xC2\xB0" "C"},
      {"CPU at 85 degrees", [](Am4Description &b) { b.monitor.sensors.cpuTenths = 850; }, 6,
       Warn + "85\xC2\xB0" "C"},
      {"system at 59", [](Am4Description &b) { b.monitor.sensors.systemTenths = 599; }, 7, "59\xC2\xB0" "C"},
      {"system at 60", [](Am4Description &b) { b.monitor.sensors.systemTenths = 600; }, 7,
       Warn + "60\xC2\xB0" "C"},
      {"Vcore 1.630", [](Am4Description &b) { b.monitor.sensors.vcoreMv = 1630; }, 5, "1.630 V"},
      {"Vcore 1.631", [](Am4Description &b) { b.monitor.sensors.vcoreMv = 1631; }, 5, Warn + "1.631 V"},
      {"DRAM 2.001", [](Am4Description &b) { b.monitor.sensors.dramMv = 2001; }, 10, Warn + "2.001 V"},
      {"3.3 V low", [](Am4Description &b) { b.monitor.sensors.v3p3Mv = 2969; }, 13, Warn + "2.969 V"},
      {"3.3 V at the low limit", [](Am4Description &b) { b.monitor.sensors.v3p3Mv = 2970; }, 13, "2.970 V"},
      {"5 V high", [](Am4Description &b) { b.monitor.sensors.v5Mv = 5501; }, 14, Warn + "5.501 V"},
      {"12 V at the high limit", [](Am4Description &b) { b.monitor.sensors.v12Mv = 13200; }, 15, "13.200 V"},
      {"12 V low", [](Am4Description &b) { b.monitor.sensors.v12Mv = 10799; }, 15, Warn + "10.799 V"},
      {"CPU fan at its limit (400)", [](Am4Description &b) { b.monitor.fans[0].rpm = 400; }, 16, Warn + "400 RPM"},
      {"CPU fan above its limit", [](Am4Description &b) { b.monitor.fans[0].rpm = 401; }, 16, "401 RPM"},
      {"chassis fan at its limit (300)", [](Am4Description &b) { b.monitor.fans[1].rpm = 300; }, 17,
       Warn + "300 RPM"},
      {"chassis fan stopped", [](Am4Description &b) { b.monitor.fans[1].rpm = 0; }, 17, L + "N/A"},
      {"one DIMM", [](Am4Description &b) { b.dimms[1].present = false; }, 8, "8192 MB (DDR4 3200MHz)"},
      {"slower memory", [](Am4Description &b) { b.dimms[0].speedMhz = b.dimms[1].speedMhz = 2666; }, 9,
       "2666 MHz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Am4Description board = host::am4::DefaultAm4Board();
    c.change(board);
    Boot(board);
    // Made after Boot, which replaces the core, and destroyed at the end of each pass, before the
    // next Boot shuts that core down.
    VariableCache cache(CachedStores());
    InitSystemInfo();
    EXPECT_EQ(Text(c.item), c.text);
  }
}

TEST(SystemInfo, FanLimitZeroNeverWarns) {
  Am4Description board = host::am4::DefaultAm4Board();
  board.monitor.fans[0].rpm = 50;
  Boot(board);
  Stores stores = CachedStores();
  // Byte 4 of Ventora is a code for the CPU fan's limit, not a speed: 0 turns the warning off and
  // 1 stands for 200 RPM. The change further down takes effect without another InitSystemInfo, so
  // the limit is read for each text.
  stores[u"Ventora"][4] = 0;
  VariableCache cache(stores);
  InitSystemInfo();
  EXPECT_EQ(Text(16), "50 RPM");
  cache[u"Ventora"][4] = 1;  // Limit 200.
  EXPECT_EQ(Text(16), Warn + "50 RPM");
}

TEST(SystemInfo, NoTextWithoutTheSetupStores) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  // Without the variable service the start-up stops before the fan and storage data.
  InitSystemInfo();
  EXPECT_EQ(gSetupVariableAccess, nullptr);
  EXPECT_EQ(gStorageTexts[0], nullptr);
  Stores stores = CachedStores();
  // Item 2 is only the processor clock, yet it needs both stores: it stays null while either
  // Ventora or Setup is absent and comes back once both are there, with no new InitSystemInfo.
  stores.erase(u"Ventora");
  VariableCache cache(stores);
  InitSystemInfo();
  EXPECT_EQ(Text(2), "<null>");
  cache[u"Ventora"] = {2};
  cache.stores.erase(u"Setup");
  EXPECT_EQ(Text(2), "<null>");
  cache[u"Setup"] = std::vector<uint8_t>(451);
  EXPECT_EQ(Text(2), "3700 MHz");
  // A short Ventora reads as zeros past its end: no fan limit.
  EXPECT_EQ(Text(16), "1208 RPM");
}

TEST(SystemInfo, MemorySlots) {
  Am4Description board = host::am4::DefaultAm4Board();
  board.dimms[1].present = false;
  board.dimms[0].partNumber = "F4-3600C16-8GTZNC";
  board.dimms[0].speedMhz = 3600;
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
  CHAR16 *a = nullptr, *b = nullptr, *c = nullptr;
  GetDimmText(0, &a);
  GetDimmText(1, &b);
  GetDimmText(2, &c);
  EXPECT_EQ(Narrow(a), L + "DIMM_A1: " + V + "F4-3600C16-8GTZNC 8192MB 3600MHz");
  EXPECT_EQ(Narrow(b), L + "DIMM_B1: " + V + "N/A");
  EXPECT_EQ(c, nullptr);
  // Unlike GetSystemText, GetDimmText leaves a pointer that is already set alone, even when asked
  // for another slot. A caller has to pass null to get a new text.
  CHAR16 *kept = a;
  GetDimmText(1, &a);  // A slot's text is made only once.
  EXPECT_EQ(a, kept);
  FreePool(a);
  FreePool(b);
}

TEST(SystemInfo, TuningProfileAndTheOverclockingBytes) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  VariableCache cache(CachedStores());
  InitSystemInfo();
  // These references look into the cached stores themselves, so what the tuning functions write
  // shows up in the checks below.
  std::vector<uint8_t> &setup = cache[u"Setup"];
  std::vector<uint8_t> &ocmr = cache[VARSTORE_OCMR_SETTINGS_NAME];
  setup[448] = 1;
  UINT8 profile = 9, count = 0;
  ASSERT_EQ(GetTuningProfile(&profile, &count), EFI_SUCCESS);
  EXPECT_EQ(profile, 1);
  EXPECT_EQ(count, 4);

  // Profile 0 sets byte 13, profile 2 sets byte 8, and profile 1 clears both. Starting from
  // profile 1, each step is a real change and must ask for a reset; the last step returns to 1,
  // which the unchanged case below relies on.
  struct Step {
    UINT8 profile;
    uint8_t byte13, byte8;
  } steps[] = {{0, 1, 0}, {2, 0, 1}, {1, 0, 0}};
  for (const Step &s : steps) {
    gResetRequired = 0;
    SetTuningProfile(s.profile);
    EXPECT_EQ(setup[448], s.profile);
    EXPECT_EQ(ocmr[13], s.byte13);
    EXPECT_EQ(ocmr[8], s.byte8);
    EXPECT_EQ(gResetRequired, 1);
  }
  gResetRequired = 0;
  SetTuningProfile(1);  // Unchanged: no reset.
  EXPECT_EQ(gResetRequired, 0);
  // Customized (3) keeps the bytes.
  SetTuningProfile(3);
  EXPECT_EQ(ocmr[13], 0);
  EXPECT_EQ(ocmr[8], 0);

  // A changed overclocking byte makes the profile Customized; the remembered state follows Ok.
  setup[448] = 2;
  // Brings the bytes in line with profile 2, so byte 8 becomes 1 again. Only then is the 0 written
  // below a change that turns the profile into 3.
  SyncTuningProfileSettings();
  CheckTuningProfileOverride();
  EXPECT_EQ(setup[448], 2);
  ocmr[8] = 0;
  CheckTuningProfileOverride();
  EXPECT_EQ(setup[448], 3);
  // Accepts the current bytes as the new state, so profile 2 with byte 8 at 0 now passes the
  // check.
  RememberTuningProfileState();
  setup[448] = 2;
  CheckTuningProfileOverride();
  EXPECT_EQ(setup[448], 2);

  // The setting is inverted: 0 means enabled.
  setup[449] = 0;
  EXPECT_TRUE(IsPageSlideEnabled());
  setup[449] = 1;
  EXPECT_FALSE(IsPageSlideEnabled());
}

TEST(SystemInfo, FirstOverrideCheckRemembersTheBytes) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  VariableCache cache(CachedStores());
  InitSystemInfo();
  cache[u"Setup"][448] = 1;
  // Profile 1 would have this byte at 0, but the check compares with the remembered bytes, not
  // with what the profile sets. So the first call accepts the 1, and going back to 0 counts as a
  // change and gives profile 3.
  cache[VARSTORE_OCMR_SETTINGS_NAME][13] = 1;
  CheckTuningProfileOverride();  // Nothing remembered yet: the bytes become the state.
  EXPECT_EQ(cache[u"Setup"][448], 1);
  cache[VARSTORE_OCMR_SETTINGS_NAME][13] = 0;
  CheckTuningProfileOverride();
  EXPECT_EQ(cache[u"Setup"][448], 3);
}

}  // namespace

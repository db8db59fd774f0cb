// Fan profiles built from the board's settings, the Manual curve's normalisation, applying a
// profile (the Ventora bytes it records) and the protocol other drivers read.
#include <cmath>

#include "host/am4/Am4Board.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/PoolLib.h"
#include "screens/fan/FanController.h"
#include "screens/fan/FanProfile.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;

struct Curve {
  std::vector<uint32_t> t, d;
};

Curve Of(const FAN_CURVE &c) {
  return {{c.Temperature, c.Temperature + 5}, {c.Duty, c.Duty + 5}};
}

bool operator==(const Curve &a, const Curve &b) { return a.t == b.t && a.d == b.d; }

std::ostream &operator<<(std::ostream &out, const Curve &c) {
  for (uint32_t v : c.t) out << v << " ";
  out << "/";
  for (uint32_t v : c.d) out << " " << v;
  return out;
}

// Installs the board (with the temperature offset given) and the fixture's stores: the cached
// ones in the variable cache, the NVRAM ones as variables (or none of them, not even the board's).
Stores InstallFixture(uint8_t temperatureOffset, bool withNvram = true) {
  host::am4::Am4Description board = host::am4::DefaultAm4Board();
  board.monitor.temperatureOffset = temperatureOffset;
  if (!withNvram) {
    // The platform's own SetupHWMFeatures goes too.
    std::erase_if(board.variables, [](const host::am4::BoardVariable &v) { return v.name == u"SetupHWMFeatures"; });
  }
  EXPECT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
  Stores fixture = ReadFixture("fan-board.txt");
  if (withNvram) {
    SetVariable(u"FanCalibrateData", gFanCalibrateDataGuid, fixture[u"FanCalibrateData"]);
    SetVariable(u"FanCalibrateFlag", gSetupVariableGuid, fixture[u"FanCalibrateFlag"]);
    SetVariable(u"SetupHWMFeatures", gSetupVariableGuid, fixture[u"SetupHWMFeatures"]);
  }
  Stores cached;
  for (const char16_t *name : {u"Ventora", u"VentoraConfig", u"Setup"}) {
    cached[name] = fixture[name];
  }
  return cached;
}

EFI_STATUS LocateAccess() {
  return gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr,
                             reinterpret_cast<VOID **>(&gSetupVariableAccess));
}

TEST(FanConversions, MatchSinglePrecisionRounding) {
  for (uint32_t v = 0; v <= 255; v++) {
    SCOPED_TRACE(v);
    EXPECT_EQ(DutyFromPercent(v), static_cast<uint32_t>(static_cast<int>(v * 255.0f / 100.0f + 0.5f)));
    EXPECT_EQ(PercentFromDuty(v), static_cast<uint32_t>(static_cast<int>(v * 100.0f / 255.0f + 0.5f)));
  }
}

TEST(NormalizeFanCurve, LowerBoundsThenTheDownwardPass) {
  struct Case {
    uint32_t floor;
    std::vector<uint32_t> in, out;
  } cases[] = {
      {0, {0, 30, 28, 50, 90}, {0, 23, 28, 50, 75}},
      {0, {0, 3, 40, 50, 75}, {0, 3, 40, 50, 75}},
      {70, {0, 0, 0, 0, 0}, {70, 65, 70, 75, 75}},  // The downward pass wins over the lower bounds.
      {20, {99, 10, 10, 10, 10}, {20, 20, 25, 30, 35}},
      {0, {0, 80, 80, 80, 80}, {0, 65, 70, 75, 75}},
  };
  for (const Case &c : cases) {
    uint32_t t[5];
    std::copy(c.in.begin(), c.in.end(), t);
    NormalizeFanCurve(t, c.floor);
    EXPECT_EQ(std::vector<uint32_t>(t, t + 5), c.out) << "floor " << c.floor << " from " << c.in[1];
  }
}

TEST(LoadFanControlData, BuildsEveryTableFromTheFixture) {
  VariableCache cache(InstallFixture(2));
  ASSERT_EQ(LocateAccess(), EFI_SUCCESS);
  gSystemInfo.FanCount = 0;
  ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
  EXPECT_EQ(gSystemInfo.FanCount, 2u);

  const Curve full = {{0, 100, 100, 100, 100}, {255, 255, 255, 255, 255}};
  struct Expected {
    uint32_t fanId, profile, controlMode, fanOffAvailable, fanOff, minimumDuty;
    Curve standard, turbo, silent, manual;
  } expected[4] = {
      // Fan 14 mode 0: the offset 2 comes off t1 and t2; the minimum duty stays the default (the
      // calibration is valid for mode 1 only).
      {14, 0, 2, 0, 0, 51,
       {{25, 38, 53, 70, 80}, {51, 90, 140, 200, 255}},
       {{20, 33, 48, 65, 75}, {51, 90, 140, 200, 255}},
       {{30, 43, 58, 75, 80}, {51, 90, 140, 200, 255}},
       {{0, 35, 50, 70, 75}, {51, 77, 153, 255, 255}}},
      // Fan 14 mode 1 (chosen by SetupHWMFeatures): the offset comes off t1 only; calibrated
      // minimum duty 30 % = 77.
      {14, 0, 2, 0, 0, 77,
       {{30, 43, 60, 70, 75}, {60, 100, 150, 210, 255}},
       {{25, 33, 50, 65, 75}, {60, 100, 150, 210, 255}},
       {{30, 48, 65, 75, 75}, {60, 100, 150, 210, 255}},
       {{0, 40, 55, 70, 75}, {77, 102, 166, 255, 255}}},
      // Fan 15: no offset; selector 2 is mode 1, whose calibration flag does not match.
      {15, 2, 0, 0, 0, 51,
       {{25, 35, 50, 65, 80}, {51, 80, 130, 190, 255}},
       {{20, 30, 45, 60, 75}, {51, 80, 130, 190, 255}},
       {{30, 40, 55, 70, 80}, {51, 80, 130, 190, 255}},
       {{0, 30, 45, 72, 75}, {51, 64, 128, 230, 255}}},
      {15, 2, 1, 1, 1, 153,
       {{30, 40, 55, 70, 75}, {70, 110, 160, 220, 255}},
       {{25, 30, 45, 65, 75}, {70, 110, 160, 220, 255}},
       {{30, 45, 60, 75, 75}, {70, 110, 160, 220, 255}},
       {{0, 35, 50, 72, 75}, {153, 89, 140, 230, 255}}},
  };
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(testing::Message() << "table " << i);
    const FAN_PROFILE &t = gFanProfileTables[i];
    const Expected &e = expected[i];
    EXPECT_EQ(t.FanId, e.fanId);
    EXPECT_EQ(t.Profile, e.profile);
    EXPECT_EQ(t.ControlMode, e.controlMode);
    EXPECT_EQ(t.FanOffAvailable, e.fanOffAvailable);
    EXPECT_EQ(t.FanOff, e.fanOff);
    EXPECT_EQ(t.MinimumDuty, e.minimumDuty);
    EXPECT_EQ(t.ManualFloor, 0u);
    EXPECT_EQ(Of(t.Standard), e.standard);
    EXPECT_EQ(Of(t.Turbo), e.turbo);
    EXPECT_EQ(Of(t.Silent), e.silent);
    EXPECT_EQ(Of(t.FullSpeed), full);
    EXPECT_EQ(Of(t.Manual), e.manual);
  }
  EXPECT_EQ(std::memcmp(&gFanProfile, &gFanProfileTables[1], sizeof(FAN_PROFILE)), 0);
  EXPECT_EQ(std::memcmp(&gSecondFanProfile, &gFanProfileTables[3], sizeof(FAN_PROFILE)), 0);
  EXPECT_EQ(&gSecondFanProfile, &gFanProfiles[1]);

  // Other drivers read gFanProfile itself; a second load publishes the same record again.
  VOID *interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gNovuFanProfileProtocolGuid, nullptr, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface, &gFanProfile);
  ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gNovuFanProfileProtocolGuid, nullptr, &count, &handles), EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  FreePool(handles);
}

TEST(LoadFanControlData, ModeChoiceAndFallbacks) {
  struct Case {
    const char *what;
    uint8_t cpuSelector, chassisSelector;
    bool nvram;  // Calibration and monitor features present.
    uint32_t cpuTable, chassisTable, cpuProfile;
  } cases[] = {
      {"selector 0: full speed, mode from the features", 0, 0, true, 1, 2, 4},
      {"selector 1 without features: mode 0", 1, 1, false, 0, 2, 0},
      {"selector 2: mode 1", 2, 2, false, 1, 3, 0},
      {"selector 3: mode 0 whatever the features say", 3, 3, true, 0, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    host::ShutdownCore();
    host::BootCore();
    Stores stores = InstallFixture(0, c.nvram);
    stores[u"Ventora"][0] = c.cpuSelector;
    stores[u"Ventora"][18] = c.chassisSelector;
    VariableCache cache(stores);
    ASSERT_EQ(LocateAccess(), EFI_SUCCESS);
    ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(&gFanProfile, &gFanProfileTables[c.cpuTable], sizeof(FAN_PROFILE)), 0);
    EXPECT_EQ(std::memcmp(&gSecondFanProfile, &gFanProfileTables[c.chassisTable], sizeof(FAN_PROFILE)), 0);
    EXPECT_EQ(gFanProfile.Profile, c.cpuProfile);
  }
}

TEST(LoadFanControlData, EmptyStoresGiveTheDefaultMinimumDuties) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  VariableCache cache({{u"Ventora", std::vector<uint8_t>(34)}, {u"VentoraConfig", std::vector<uint8_t>(56)}});
  ASSERT_EQ(LocateAccess(), EFI_SUCCESS);
  ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
  // Mode 0 is chosen for both fans: the mode-0 tables take 51, the mode-1 ones keep 153.
  const uint32_t duties[4] = {51, 153, 51, 153};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const FAN_CURVE &m = gFanProfileTables[i].Manual;
    EXPECT_EQ(gFanProfileTables[i].MinimumDuty, duties[i]);
    EXPECT_EQ(m.Temperature[0], 0u);
    EXPECT_EQ(m.Duty[0], duties[i]);
    EXPECT_EQ(m.Temperature[4], 75u);
    EXPECT_EQ(m.Duty[4], 255u);
    EXPECT_EQ(gFanProfileTables[i].Profile, 4u);
  }
  // A short Ventora store is read as far as it goes and never past it.
  cache[u"Ventora"].resize(3);
  cache[u"Ventora"].shrink_to_fit();
  ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
}

TEST(LoadFanProfile, SwitchesTheLiveRecordAndTheSecondFansOutputs) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  for (int i = 0; i < 4; i++) gFanProfileTables[i].Profile = static_cast<UINT32>(10 + i);
  LoadFanProfile(14, 1);
  EXPECT_EQ(gFanProfile.Profile, 11u);
  LoadFanProfile(14, 0);
  EXPECT_EQ(gFanProfile.Profile, 10u);
  EXPECT_TRUE(host::am4::MmioWrites(0xFEC30000).empty());

  MmioWrite32(0xFEC30000, 0x00000001);
  MmioWrite32(0xFEC30008, 0x0000000F);
  LoadFanProfile(15, 1);
  EXPECT_EQ(gSecondFanProfile.Profile, 13u);
  EXPECT_EQ(MmioRead32(0xFEC30000), 0x00000009u);
  EXPECT_EQ(MmioRead32(0xFEC30008), 0x00000007u);
  LoadFanProfile(15, 0);
  EXPECT_EQ(gSecondFanProfile.Profile, 12u);
  EXPECT_EQ(MmioRead32(0xFEC30000), 0x00000001u);
  EXPECT_EQ(MmioRead32(0xFEC30008), 0x00000007u);

  FAN_PROFILE before[2] = {gFanProfiles[0], gFanProfiles[1]};
  LoadFanProfile(13, 1);  // Not a fan of this board.
  LoadFanProfile(16, 1);
  EXPECT_EQ(std::memcmp(before, gFanProfiles, sizeof(before)), 0);
}

TEST(ApplyFanProfile, RecordsTheChoiceInVentora) {
  VariableCache cache(InstallFixture(0));
  ASSERT_EQ(LocateAccess(), EFI_SUCCESS);
  ASSERT_EQ(LoadFanControlData(), EFI_SUCCESS);
  std::vector<uint8_t> &v = cache[u"Ventora"];

  // Full Speed on fan 14: selector 0, profile byte unchanged.
  v[1] = 2;
  ApplyFanProfile(14, FAN_PROFILE_FULL_SPEED, nullptr, 1, 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(gFanProfile.Profile, 4u);

  // Silent in mode 0: selector 3.
  ApplyFanProfile(14, FAN_PROFILE_SILENT, nullptr, 0, 0);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 1);

  // Manual in mode 0 with t3 above the top and d3 below the minimum duty; the live record is
  // still the mode-1 table, whose minimum duty (77) counts.
  const UINT32 manual[10] = {0, 30, 40, 90, 75, 40, 51, 153, 40, 255};
  ApplyFanProfile(14, FAN_PROFILE_MANUAL, manual, 0, 0);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[11], 30);
  EXPECT_EQ(v[7], 40);
  EXPECT_EQ(v[5], 75);
  EXPECT_EQ(v[13], 30);  // The larger of d1 and the minimum duty 77, in percent.
  EXPECT_EQ(v[9], 60);
  EXPECT_EQ(v[6], 100);
  EXPECT_EQ(Of(gFanProfileTables[0].Manual), (Curve{{0, 30, 40, 90, 75}, {40, 51, 153, 40, 255}}));
  EXPECT_EQ(Of(gFanProfile.Manual), (Curve{{0, 30, 40, 90, 75}, {40, 51, 153, 40, 255}}));
  EXPECT_EQ(v[12], 0x28);  // Mode-1 bytes untouched.

  // Manual on fan 15 in mode 1 with fan off: V[33] and the live record take it.
  v[33] = 0;
  gSecondFanProfile.FanOff = 0;
  const UINT32 second[10] = {0, 35, 50, 72, 75, 153, 89, 140, 230, 255};
  ApplyFanProfile(15, FAN_PROFILE_MANUAL, second, 1, 1);
  EXPECT_EQ(v[18], 2);
  EXPECT_EQ(v[19], 3);
  EXPECT_EQ(v[33], 1);
  EXPECT_EQ(gSecondFanProfile.FanOff, 1);
  EXPECT_EQ(v[30], 35);
  EXPECT_EQ(v[26], 50);
  EXPECT_EQ(v[23], 72);
  EXPECT_EQ(v[32], 60);  // 89 is below the minimum duty 153.
  EXPECT_EQ(v[28], 55);
  EXPECT_EQ(v[24], 90);

  // Turbo on fan 15 in mode 2 (no mode choice): table 2 goes to mode 0.
  ApplyFanProfile(15, FAN_PROFILE_TURBO, nullptr, 2, 0);
  EXPECT_EQ(v[18], 3);
  EXPECT_EQ(v[19], 2);
  EXPECT_EQ(gFanProfileTables[2].ControlMode, 0u);

  // Another fan id changes nothing.
  std::vector<uint8_t> saved = v;
  ApplyFanProfile(16, FAN_PROFILE_MANUAL, manual, 0, 0);
  EXPECT_EQ(v, saved);
}

TEST(ApplyFanProfile, WithoutTheVariableServiceOrVentoraNothingChanges) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  FAN_PROFILE before[2] = {gFanProfiles[0], gFanProfiles[1]};
  host::am4::ClearHardwareTrace();
  const size_t writes = host::am4::MonitorWrites().size();
  ApplyFanProfile(14, FAN_PROFILE_FULL_SPEED, nullptr, 0, 0);
  EXPECT_EQ(host::am4::MonitorWrites().size(), writes);
  VariableCache cache({{u"VentoraConfig", std::vector<uint8_t>(56)}});
  ApplyFanProfile(14, FAN_PROFILE_FULL_SPEED, nullptr, 0, 0);
  EXPECT_EQ(host::am4::MonitorWrites().size(), writes);
  EXPECT_EQ(std::memcmp(before, gFanProfiles, sizeof(before)), 0);
}

}  // namespace

// The fan controller's registers per preset, as the board's monitor chip received them.
#include "host/am4/Am4Board.h"
#include "screens/fan/FanController.h"
#include "screens/fan/FanProfile.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;

// Checks the order and bytes of the register writes that applying a fan profile causes. SetUp
// installs a simulated board, a test runs a profile or curve writer, and Log returns the writes
// added to the monitor's trace since a moving mark, so successive calls see separate stretches.
// Expected sequences are lists of W compared in order, with the closing latch pulse built by Latch
// and appended by Join. Latch derives its bytes from the current register contents, so it has to
// run before the writer under test. The slope calculation is tested alone, without a board.
struct W {
  uint16_t reg;  // Bank x 256 + register.
  uint8_t value;
  bool operator==(const W &o) const { return reg == o.reg && value == o.value; }
};

// Lets a failed comparison print readable registers: 0x0211 appears as bank 2 0x11. The value is
// cast to int because a uint8_t would be printed as a character.
std::ostream &operator<<(std::ostream &out, const W &w) {
  return out << "\n  bank " << (w.reg >> 8) << " 0x" << std::hex << (w.reg & 0xFF) << " := 0x" << int(w.value)
             << std::dec;
}

class FanRegisters : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
    // The stores start zeroed. Ventora has to exist even where a test looks at registers alone,
    // since ApplyFanProfile programs nothing without it.
    cache = std::make_unique<VariableCache>(
        Stores{{u"Ventora", std::vector<uint8_t>(34)}, {u"VentoraConfig", std::vector<uint8_t>(56)}});
    // Taken last, so that writes made while the board is installed stay out of the first Log.
    mark = host::am4::MonitorWrites().size();
  }
  // The writes since the last call.
  std::vector<W> Log() {
    const auto &all = host::am4::MonitorWrites();
    std::vector<W> out;
    for (size_t i = mark; i < all.size(); i++) out.push_back({all[i].reg, all[i].value});
    mark = all.size();
    return out;
  }
  // The latch pulse of controller fan n with the registers as they are now.
  static std::vector<W> Latch(int n) {
    // Fan 1 has its enable bit in bank 0 register 0x15, fan 2 in 0x16.
    const uint16_t enable = static_cast<uint16_t>(0x14 + n);
    const uint8_t latch = host::am4::MonitorRegister(0x000A);
    return {{enable, static_cast<uint8_t>(host::am4::MonitorRegister(enable) | 0x80)},
            {0x000A, static_cast<uint8_t>(latch | 0x80)},
            {0x000A, static_cast<uint8_t>(latch & 0x7F)}};
  }
  static std::vector<W> Join(std::vector<W> a, const std::vector<W> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::unique_ptr<VariableCache> cache;
  size_t mark = 0;
};

// The result is 8 x dy / dx with the fraction dropped: 153 over 25 degrees gives 48.96, so 48. The
// value has seven bits, hence the ceiling of 127, which also stands for widths and rises that give
// no usable slope.
TEST(FanCurveSlope, EighthsOfADutyStepPerDegree) {
  struct Case {
    int dy, dx;
    uint8_t slope;
  } cases[] = {
      {102, 30, 27}, {51, 15, 27}, {153, 25, 48}, {102, 15, 54}, {102, 25, 32}, {0, 10, 0}, {1, 8, 1},
      {119, 30, 31}, {127, 1, 127},  // 16 or more steps per degree do not fit: the steepest slope.
      {50, 0, 127},  {50, -5, 127},  // No positive width.
      {-10, 5, 127},                 // Falling.
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FanCurveSlope(c.dy, c.dx), c.slope) << c.dy << "/" << c.dx;
  }
}

TEST_F(FanRegisters, ThreePointStandardOfAModeZeroTable) {
  // Mode 2 applies table 0 in mode 0: the three-point writer.
  FAN_PROFILE &t = gFanProfileTables[0];
  t.Standard = {{30, 45, 70, 80, 90}, {51, 102, 200, 220, 255}};
  const std::vector<W> latch = Latch(1);
  ApplyFanProfile(14, FAN_PROFILE_STANDARD, nullptr, 2, 0);
  // The last segment runs to duty 255 at t3, not to the table's 200. The first slope is 51 x 8 /
  // 15 = 27 and the second 153 x 8 / 25 = 48, so 0x0211 gets the difference 21 with bit 7 set,
  // 0x95.
  EXPECT_EQ(Log(), Join({{0x0211, 0},    {0x0060, 0x80}, {0x0061, 30}, {0x0062, 70}, {0x0063, 51},
                         {0x0064, 27},   {0x0065, 0},    {0x0210, 45}, {0x0213, 0},  {0x0211, 0x95},
                         {0x0215, 0},    {0x0219, 0}},
                        latch));
  // A second slope below the first is written as it is (not straightened).
  t.Silent = {{30, 45, 70, 80, 90}, {51, 153, 200, 220, 255}};
  ApplyFanProfile(14, FAN_PROFILE_SILENT, nullptr, 0, 0);
  std::vector<W> log = Log();
  ASSERT_EQ(log.size(), 15u);
  EXPECT_EQ(log[5], (W{0x0064, 54}));
  // The difference is negative here: 32 - 54 = -22, which is 0x6A in seven bits and 0xEA with bit
  // 7 set.
  EXPECT_EQ(log[9], (W{0x0211, 0xEA}));
}

TEST_F(FanRegisters, TwoPointCurvesOfBothFans) {
  gFanProfileTables[1].ControlMode = 2;
  gFanProfileTables[1].Turbo = {{30, 43, 60, 70, 75}, {60, 100, 150, 210, 255}};
  std::vector<W> latch = Latch(1);
  ApplyFanProfile(14, FAN_PROFILE_TURBO, nullptr, 1, 0);
  // The line climbs from duty 60 at 30 degrees to 255 at 43, so the slope is 195 x 8 / 13 = 120.
  // Zeros in the bank 2 registers clear what a three-point curve may have left there.
  EXPECT_EQ(Log(), Join({{0x0060, 0x80}, {0x0061, 30}, {0x0062, 43}, {0x0063, 60}, {0x0064, 120}, {0x0065, 0},
                         {0x0211, 0}, {0x0215, 0}, {0x0219, 0}},
                        latch));
  gFanProfileTables[3].ControlMode = 1;
  gFanProfileTables[3].Standard = {{40, 70, 80, 90, 100}, {102, 150, 200, 230, 255}};
  // Read again for the second fan, because the first curve has already pulsed the shared register
  // 0x0A.
  latch = Latch(2);
  ApplyFanProfile(15, FAN_PROFILE_STANDARD, nullptr, 1, 0);
  EXPECT_EQ(Log(), Join({{0x0068, 0x80}, {0x0069, 40}, {0x006A, 70}, {0x006B, 102}, {0x006C, 40}, {0x006D, 0},
                         {0x0221, 0}, {0x0225, 0}, {0x0229, 0}},
                        latch));
}

// Duty 0xFF goes straight into the start-duty register, with no temperatures or slope.
TEST_F(FanRegisters, FullSpeedWritesNoLatch) {
  ApplyFanProfile(14, FAN_PROFILE_FULL_SPEED, nullptr, 0, 0);
  EXPECT_EQ(Log(), (std::vector<W>{{0x0060, 0x80}, {0x0063, 0xFF}, {0x0211, 0}, {0x0215, 0}, {0x0219, 0}}));
  ApplyFanProfile(15, FAN_PROFILE_FULL_SPEED, nullptr, 1, 0);
  EXPECT_EQ(Log(), (std::vector<W>{{0x0068, 0x80}, {0x006B, 0xFF}, {0x0221, 0}, {0x0225, 0}, {0x0229, 0}}));
  ApplyFanProfile(14, 7, nullptr, 0, 0);  // No such profile: nothing is written.
  EXPECT_TRUE(Log().empty());
}

TEST_F(FanRegisters, ManualCurves) {
  struct Case {
    const char *what;
    uint32_t fan, mode;
    uint8_t fanOff;
    UINT32 points[10];
    // m1 is the first slope and increase what the second adds to it. In the first case they are 51
    // x 8 / 15 = 27 and 90 x 8 / 22 = 32, so increase is 5. A falling last segment counts as 127,
    // giving 127 - 81 = 46.
    uint8_t m1, increase, start;  // Start: what bank 0 0x60 (+8) receives last.
  } cases[] = {
      {"second segment steeper", 15, 1, 0, {0, 35, 50, 72, 75, 153, 89, 140, 230, 255}, 27, 5, 0x80},
      {"fan off: the second fan starts at t1", 15, 1, 1, {0, 35, 50, 72, 75, 153, 89, 140, 230, 255}, 27, 5, 35},
      {"fan off applies to the mode-1 table only", 15, 0, 1, {0, 35, 50, 72, 75, 153, 89, 140, 230, 255}, 27, 5,
       0x80},
      {"middle point above the line: one straight segment", 14, 1, 0, {0, 30, 40, 60, 75, 51, 51, 153, 170, 255},
       31, 0, 0x80},
      {"falling last segment", 14, 0, 0, {0, 30, 40, 90, 75, 51, 51, 153, 40, 255}, 81, 46, 0x80},
      {"equal temperatures", 14, 0, 0, {0, 40, 40, 40, 75, 51, 60, 70, 80, 255}, 127, 0, 0x80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = c.fan == 14 ? 1 : 2;
    // The second fan's registers lie 8 higher in bank 0 and 16 higher in bank 2.
    const uint8_t b0 = static_cast<uint8_t>(8 * (n - 1));
    const uint16_t b2 = static_cast<uint16_t>(0x0200 + 16 * (n - 1));
    host::am4::MonitorRegister(0);  // The chip's register file is what the writer reads back.
    // The manual writer preserves this bit, so it is sampled before the call and merged into the
    // expected slope byte.
    const uint8_t slopeFlag = host::am4::MonitorRegister(static_cast<uint16_t>(0x64 + b0)) & 0x80;
    const std::vector<W> latch = Latch(n);
    ApplyFanProfile(c.fan, FAN_PROFILE_MANUAL, c.points, c.mode, c.fanOff);
    const auto &p = c.points;
    EXPECT_EQ(Log(), Join(Join({{static_cast<uint16_t>(b2 + 0x11), 0},
                                {static_cast<uint16_t>(0x61 + b0), static_cast<uint8_t>(p[1])},
                                {static_cast<uint16_t>(0x62 + b0), static_cast<uint8_t>(p[3])},
                                {static_cast<uint16_t>(0x63 + b0), static_cast<uint8_t>(p[6])},
                                {static_cast<uint16_t>(0x64 + b0), static_cast<uint8_t>(slopeFlag | c.m1)},
                                {static_cast<uint16_t>(b2 + 0x10), static_cast<uint8_t>(p[2])},
                                {static_cast<uint16_t>(b2 + 0x13), 0},
                                {static_cast<uint16_t>(b2 + 0x11), static_cast<uint8_t>(c.increase | 0x80)},
                                {static_cast<uint16_t>(b2 + 0x15), 0},
                                {static_cast<uint16_t>(b2 + 0x19), 0}},
                               latch),
                          {{static_cast<uint16_t>(0x60 + b0), c.start}}));
  }
}

TEST_F(FanRegisters, ManualKeepsBitSevenOfTheSlopeRegister) {
  // Cleared so that the non-null check below proves this call located the service, not an earlier
  // one.
  gFanRegisterIo = nullptr;
  ApplyFanProfile(14, FAN_PROFILE_FULL_SPEED, nullptr, 0, 0);  // Locates the register service.
  ASSERT_NE(gFanRegisterIo, nullptr);
  gFanRegisterIo->WriteRegister(0, 0x64, 0x80);
  Log();
  // Arguments run from the top point down, duty before temperature: 230 at 72, 140 at 50, 89 at
  // 35.
  WriteFanCurveManual(1, 230, 72, 140, 50, 89, 35);
  std::vector<W> log = Log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[4], (W{0x0064, 0x80 | 27}));
  // The two- and three-point writers clear it.
  WriteFanCurveTwoPoint(1, 30, 43, 60);
  log = Log();
  EXPECT_EQ(log[4], (W{0x0064, 120}));
}

TEST_F(FanRegisters, WithoutTheRegisterServiceNothingIsProgrammed) {
  // The board without a monitor has no register service; the choice is still recorded.
  host::ShutdownCore();
  host::BootCore();
  host::am4::Am4Description board = host::am4::DefaultAm4Board();
  board.monitor.present = false;
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
  VariableCache local({{u"Ventora", std::vector<uint8_t>(34)}});
  mark = host::am4::MonitorWrites().size();
  ApplyFanProfile(14, FAN_PROFILE_SILENT, nullptr, 1, 0);
  EXPECT_EQ(gFanRegisterIo, nullptr);
  EXPECT_TRUE(Log().empty());
  // Selector 2 records mode 1, and the next byte records the Silent profile as 1.
  EXPECT_EQ(local[u"Ventora"][0], 2);
  EXPECT_EQ(local[u"Ventora"][1], 1);
}

}  // namespace

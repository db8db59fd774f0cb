// Live DRAM timings by question key over the board's memory controller in its three platform
// types, and the voltage items.
#include "host/am4/Am4Board.h"
#include "platform/Library/PoolLib.h"
#include "screens/sysinfo/SystemInfo.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;
using host::am4::Am4Description;

// Rebuilds the core before installing the board, so a test can go through several boards without
// handles left over from the one before.
void Boot(const Am4Description &board) {
  host::ShutdownCore();
  host::BootCore();
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
}

// Keeps a missing text apart from an empty one: the pointer starts null and yields a marker, while
// "" means a text with nothing in it came back. The words are copied out before the buffer is
// freed.
std::string Dram(UINT16 key, UINT8 column) {
  CHAR16 *text = nullptr;
  GetDramInfoText(key, column, &text);
  std::string out = text == nullptr ? "<null>" : Narrow(text);
  FreePool(text);
  return out;
}

// The second module is the one in channel B, so leaving it out gives a board whose column 1 has no
// timings.
Am4Description BoardOfType(uint8_t type, bool secondDimm = true) {
  Am4Description board = host::am4::DefaultAm4Board();
  board.monitor.platformType = type;
  board.dimms[1].present = secondDimm;
  return board;
}

TEST(DramInfo, UnitRegistersOfTypesTwoAndThree) {
  // The board's timings, DDR4-3200 16-18-18-36 (see the board's UMC registers).
  const std::pair<UINT16, std::string> timings[] = {
      {2003, "   16"}, {2009, "   36"}, {2126, "   18"}, {2128, "   18"}, {2007, "   18"}, {2179, "   54"},
      {2090, "    4"}, {2096, "    8"}, {2181, "    4"}, {2183, "    8"}, {2207, "    6"}, {2185, "   34"},
      {2205, "   12"}, {2187, "    4"}, {2189, "   16"}, {2191, "   24"}, {2193, "  480"}, {2199, "  560"},
      {2201, "  416"}, {2203, "  256"}, {2223, "    1"}, {2221, "    1"}, {2219, "    5"}, {2195, "    1"},
      {2217, "    1"}, {2215, "    8"}, {2213, "    8"}, {2197, "    1"}, {2211, "    8"}, {2209, "    4"},
      {2225, "    1"},
  };
  // Both types must give the same texts, so one table serves two boots.
  for (uint8_t type : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "type " << int(type));
    Boot(BoardOfType(type, false));  // Only channel A has a module.
    for (const auto &[key, text] : timings) {
      UINT8 kind = 0;
      EXPECT_TRUE(IsDramInfoItem(key, &kind)) << key;
      EXPECT_EQ(kind, 1) << key;
      EXPECT_EQ(Dram(key, 0), text) << key;
      EXPECT_EQ(Dram(key, 1), "") << key;  // No module in channel B.
    }
    UINT8 kind = 0;
    EXPECT_FALSE(IsDramInfoItem(2011, &kind));  // A type-1 key only.
    EXPECT_FALSE(IsDramInfoItem(2051, &kind));
  }
}

TEST(DramInfo, DirectAndIndirectRegistersOfTypeOne) {
  Am4Description board = BoardOfType(1);
  // The reverse of the test above: channel A is the empty one, so the texts stand in column 1.
  board.dimms[0].present = false;
  Boot(board);
  // The same key can read differently here: 2003 gives 16 for types 2 and 3 but 0 for type 1,
  // where 16 stands under 2011.
  const std::pair<UINT16, std::string> timings[] = {
      {2003, "    0"}, {2011, "   16"}, {2094, "   18"}, {2088, "    2"}, {2090, "    4"}, {2161, "   54"},
      {2159, "    1"}, {2013, "    8"}, {2086, "    4"}, {2049, "    1"}, {2015, "    0"}, {2173, "    4"},
      {2108, "    0"}, {2151, "    0"}, {2155, "   12"}, {2171, "    1"}, {2167, "    1"}, {2169, "    8"},
      {2163, "    1"}, {2165, "    1"}, {2177, "    0"}, {2092, "    0"}, {2157, "   96"},
      // The indirect registers read 0 on this controller: their codes' text for 0.
      {2051, "    0"}, {2054, "    0"}, {2055, "    0"}, {2057, "    0"},
  };
  for (const auto &[key, text] : timings) {
    UINT8 kind = 0;
    EXPECT_TRUE(IsDramInfoItem(key, &kind)) << key;
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(Dram(key, 0), "") << key;  // Channel A has no module.
    EXPECT_EQ(Dram(key, 1), text) << key;
  }
  UINT8 kind = 0;
  EXPECT_FALSE(IsDramInfoItem(2126, &kind));  // A type-2/3 key only.
}

TEST(DramInfo, OtherColumnsAndTheVoltageItems) {
  Am4Description board = BoardOfType(2);
  // Readings are millivolts under a voltage service's GUID: 1005 here becomes "1.005V" for key
  // 1861, and 1050 after the second boot "1.050V".
  board.monitor.sensors.voltageServices["6AFC9097-9A43-4BDC-80BF-487167967DB8"] = 1005;
  board.monitor.sensors.voltageServices["B5C460EC-F065-4B46-A46C-57A579B0BDA3"] = 0;
  Boot(board);
  const std::pair<UINT16, std::string> voltages[] = {
      {1835, "1.356V"}, {1861, "1.005V"}, {1934, "1.356V"}, {1937, "1.800V"}, {1940, "0.950V"},
      {1943, "1.000V"}, {1947, "2.500V"}, {1955, "1.200V"}, {1957, "0.000V"},
  };
  for (const auto &[key, text] : voltages) {
    UINT8 kind = 0;
    EXPECT_TRUE(IsDramInfoItem(key, &kind)) << key;
    // The kind tells the two sorts of item apart: 1 for a timing, 0xFF for a voltage.
    EXPECT_EQ(kind, 0xFF);
    EXPECT_EQ(Dram(key, 255), text) << key;
  }
  board.monitor.sensors.voltageServices["6AFC9097-9A43-4BDC-80BF-487167967DB8"] = 1050;
  Boot(board);
  EXPECT_EQ(Dram(1861, 255), "1.050V");
  EXPECT_EQ(Dram(2003, 255), "0.000V");  // Not a voltage item.
  // For this timing key columns 2 and 3 are blank, and column 4 pads to three characters where
  // columns 0 and 1 pad to five.
  EXPECT_EQ(Dram(2003, 2), "");
  EXPECT_EQ(Dram(2003, 3), "");
  EXPECT_EQ(Dram(2003, 4), "  0");
  // Seeded with 7 to show that an unknown key leaves the caller's kind alone.
  UINT8 kind = 7;
  EXPECT_FALSE(IsDramInfoItem(1, &kind));
  EXPECT_EQ(kind, 7);
}

TEST(DramInfo, WithoutTheMonitorOnlyVoltagesAreItems) {
  Am4Description board = host::am4::DefaultAm4Board();
  // The platform type comes from the monitor, so without one the timing key is refused, while the
  // voltage key is still accepted.
  board.monitor.present = false;
  Boot(board);
  UINT8 kind = 0;
  EXPECT_FALSE(IsDramInfoItem(2003, &kind));
  EXPECT_TRUE(IsDramInfoItem(1835, &kind));
  EXPECT_EQ(Dram(2003, 0), "");
}

}  // namespace

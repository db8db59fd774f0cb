// The SATA and M.2 scan of the system information over the board's drives, checked against
// hdparm's decoding of the same IDENTIFY data.
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "host/am4/Am4Board.h"
#include "screens/sysinfo/SystemInfo.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;
using host::am4::Am4Description;
using host::am4::DriveBus;
using host::am4::DriveDescription;

const std::string L = "<ESC>[;37;m", V = "<ESC>[;45;m";

// What hdparm makes of a drive's IDENTIFY data.
struct Decoded {
  bool packet = false;
  std::string model;
  uint64_t sectors = 0;      // LBA48 user addressable sectors (or LBA 28 ones).
  uint64_t sectorSize = 512;  // Logical sector size.
};

Decoded Hdparm(const std::vector<uint16_t> &words) {
  const std::string path = "/tmp/svc40_identify_" + std::to_string(getpid());
  FILE *file = std::fopen(path.c_str(), "w");
  for (size_t i = 0; i < 256; i++) std::fprintf(file, "%04x%c", words[i], i % 8 == 7 ? '\n' : ' ');
  std::fclose(file);
  FILE *pipe = popen(("hdparm --Istdin < " + path + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  std::remove(path.c_str());
  Decoded d;
  std::smatch m;
  d.packet = out.find("ATAPI") != std::string::npos;
  if (std::regex_search(out, m, std::regex("Model Number:\\s*(.*?)\\s*\\n"))) d.model = m[1];
  if (std::regex_search(out, m, std::regex("LBA48\\s+user addressable sectors:\\s*(\\d+)"))) {
    d.sectors = std::stoull(m[1]);
  } else if (std::regex_search(out, m, std::regex("LBA\\s+user addressable sectors:\\s*(\\d+)"))) {
    d.sectors = std::stoull(m[1]);
  }
  if (std::regex_search(out, m, std::regex("Logical(?:/Physical)?\\s+Sector size:\\s*(\\d+) bytes"))) {
    d.sectorSize = std::stoull(m[1]);
  }
  EXPECT_FALSE(d.model.empty()) << out;
  return d;
}

// The text the scan must give a drive on a connector, from hdparm's decoding.
std::string Expected(size_t drive, int connector) {
  const Decoded d = Hdparm(host::am4::Drive(drive).identify);
  const std::string label = connector == 4 && !d.packet ? "M.2: " : "SATA6G_" + std::to_string(connector + 1) + ": ";
  if (d.packet) return L + label + V + d.model + " ATAPI";
  EXPECT_GT(d.sectors, 0u) << "hdparm found no sector count";
  const uint64_t bytes = d.sectors * d.sectorSize;
  return L + label + V + d.model + " (" + std::to_string(bytes / 1000000000ULL) + "." +
         std::to_string(bytes % 1000000000ULL / 100000000ULL) + "GB)";
}

std::string Default(int connector) {
  return L + (connector == 4 ? std::string("M.2: ") : "SATA6G_" + std::to_string(connector + 1) + ": ") + V + "N/A";
}

std::vector<std::string> Scan() {
  InitStorageInfo();
  std::vector<std::string> out;
  for (UINT32 n = 0; n < 5; n++) {
    CHAR16 *text = nullptr;
    EXPECT_EQ(gSystemInfo.GetStorageText(n, &text), EFI_SUCCESS);
    out.push_back(Narrow(text));
  }
  CHAR16 *text = nullptr;
  EXPECT_EQ(GetStorageText(5, &text), EFI_INVALID_PARAMETER);
  return out;
}

void Boot(const Am4Description &board) {
  host::ShutdownCore();
  host::BootCore();
  ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
}

DriveDescription Sata(DriveBus bus, uint32_t port, const std::string &model, uint64_t sectors) {
  DriveDescription d;
  d.bus = bus;
  d.port = port;
  d.model = model;
  d.serial = "SVC40" + std::to_string(port);
  d.firmware = "1.0";
  d.sectors = sectors;
  return d;
}

TEST(StorageInfo, TheBoardAsShipped) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  const std::vector<std::string> texts = Scan();
  // Chipset ports 0, 1 and 4 are connectors 1, 2 and 3; port 3 of the processor's SATA is the
  // M.2 slot; the NVMe drive is on neither and is not shown.
  EXPECT_EQ(texts[0], Expected(0, 0));
  EXPECT_EQ(texts[1], Expected(1, 1));
  EXPECT_EQ(texts[2], Expected(2, 2));
  EXPECT_EQ(texts[3], Default(3));
  EXPECT_EQ(texts[4], Expected(3, 4));
  // The same, written out.
  EXPECT_EQ(texts[0], L + "SATA6G_1: " + V + "Samsung SSD 860 EVO 500GB (500.1GB)");
  EXPECT_EQ(texts[2], L + "SATA6G_3: " + V + "HL-DT-ST DVDRAM GH24NSD1 ATAPI");
  EXPECT_EQ(texts[4], L + "M.2: " + V + "WDC WDS250G2B0B-00YS70 (250.0GB)");
}

TEST(StorageInfo, PortsCapacitiesAndSectorSizes) {
  std::vector<DriveDescription> drives = {
      Sata(DriveBus::ChipsetSata, 2, "ST4000DM004-2CV104", 7814037168ULL),   // Port 2: index 4, the M.2 text.
      Sata(DriveBus::ChipsetSata, 4, "CT1000MX500SSD1", 1953525168ULL),      // Port 4: connector 3.
      Sata(DriveBus::ChipsetSata, 5, "WDC WD80EFAX-68KNBN0", 1953506646ULL),  // 4 KiB sectors: connector 4.
      Sata(DriveBus::ProcessorSata, 1, "KINGSTON SA400S37120G", 234441648ULL),  // Connector 2.
      Sata(DriveBus::ChipsetSata, 9, "Far Port", 1000),                        // Beyond the map.
  };
  drives[2].logicalSectorSize = 4096;
  Boot(host::am4::Am4BoardWithDrives(drives));
  const std::vector<std::string> texts = Scan();
  EXPECT_EQ(texts[0], Default(0));
  EXPECT_EQ(texts[1], Expected(3, 1));
  EXPECT_EQ(texts[2], Expected(1, 2));
  EXPECT_EQ(texts[3], Expected(2, 3));
  EXPECT_EQ(texts[3], L + "SATA6G_4: " + V + "WDC WD80EFAX-68KNBN0 (8001.5GB)");
  EXPECT_EQ(texts[4], Expected(0, 4));
  EXPECT_EQ(texts[4], L + "M.2: " + V + "ST4000DM004-2CV104 (4000.7GB)");
}

TEST(StorageInfo, IdeModeCountsMasterAndSlave) {
  std::vector<DriveDescription> drives = {
      Sata(DriveBus::ChipsetSata, 0, "First", 1000000000),
      Sata(DriveBus::ChipsetSata, 1, "Second", 2000000000),
  };
  Boot(host::am4::Am4BoardWithDrives(drives));
  host::am4::PciConfig(3, 0, 1)[0x0A] = 0x01;  // The chipset SATA in IDE mode.
  const std::vector<std::string> texts = Scan();
  // Channel 1 (device 0) is port 2, which swaps with port 1.
  EXPECT_EQ(texts[0], L + "SATA6G_1: " + V + "First (512.0GB)");
  EXPECT_EQ(texts[1], L + "SATA6G_2: " + V + "Second (1024.0GB)");
}

TEST(StorageInfo, VariantBoardsThatShowNothing) {
  struct Case {
    const char *what;
    void (*change)(Am4Description &);
  } cases[] = {
      {"another processor family", [](Am4Description &b) { b.cpu.signature = 0x00A20F10; }},
      {"another package", [](Am4Description &b) { b.cpu.package = 0; }},
      // A Raven Ridge part expects its bridges at 0:8.2 and 0:1.2, which this board does not have
      // for its drives.
      {"a processor whose bridges are elsewhere", [](Am4Description &b) { b.cpu.signature = 0x00810F10; }},
      {"no chipset link", [](Am4Description &b) { b.chipsetRootPortIndex = 0xFF; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Am4Description board = host::am4::DefaultAm4Board();
    board.drives.erase(board.drives.begin() + 3);  // No processor SATA drive: the chipset alone.
    c.change(board);
    Boot(board);
    const std::vector<std::string> texts = Scan();
    for (int n = 0; n < 5; n++) EXPECT_EQ(texts[n], Default(n)) << n;
  }
}

TEST(StorageInfo, AForeignControllerBehindTheChipsetIsSkipped) {
  Boot(host::am4::DefaultAm4Board());
  host::am4::PciConfig(3, 0, 1)[2] = 0x01;  // Device id 7901: not the chipset's SATA.
  host::am4::PciConfig(3, 0, 1)[3] = 0x79;
  const std::vector<std::string> texts = Scan();
  for (int n = 0; n < 4; n++) EXPECT_EQ(texts[n], Default(n)) << n;
  EXPECT_EQ(texts[4], L + "M.2: " + V + "WDC WDS250G2B0B-00YS70 (250.0GB)");
}

}  // namespace

// Scripted runs of the simulator's text-mode setup over the board's forms: each run plays keys and
// checks the text console's grid (and the variable store) when it ends. Two pages are compared
// with golden grids under tests/fixtures/text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/core/VariableStore.h"
#include "host/drivers/BoardSetupDriver.h"
#include "host/simulator/Simulator.h"

namespace host::simulator {
namespace {

namespace fs = std::filesystem;

// The board's keys for a path of pages: a key every 100 ms of virtual time (keys queued together
// count as one held key, whose repeats the text mode drops), after the setup's first page is up.
std::string Keys(const std::vector<std::string> &keys) {
  std::string script = "wait:300";
  for (const std::string &key : keys) {
    script += "," + key + ",wait:100";
  }
  return script;
}

// Paths from the first page (the board's tab root, its tabs as submenus).
const std::vector<std::string> kToAdvanced = {"Down", "Down", "Down", "Enter"};
const std::vector<std::string> kToCpu = {"Down", "Down", "Down", "Enter", "Enter"};
const std::vector<std::string> kToBootDevices = {"Down", "Down", "Down", "Down", "Down", "Enter", "Up", "Enter"};
const std::vector<std::string> kToAssetTag = {"Down", "Down", "Down", "Down", "Down", "Down", "Enter", "Down"};

std::vector<std::string> Then(std::vector<std::string> path, const std::vector<std::string> &more) {
  path.insert(path.end(), more.begin(), more.end());
  return path;
}

class TextSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("text-setup-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // One headless text-mode run; the grid the console showed at its end. Shown, when given, gets
  // every grid the console showed on the way, in order.
  std::string Run(const std::vector<std::string> &keys, const std::string &nvram = "",
                  std::vector<std::string> *shown = nullptr) {
    fs::remove_all(folder / "grids");
    std::vector<std::string> arguments = {"--headless", "--text-setup", "--keys", Keys(keys), "--text-grid",
                                          (folder / "grid.txt").string(), "--log", (folder / "run.log").string(),
                                          "--text-frames", (folder / "grids").string()};
    if (!nvram.empty()) {
      arguments.push_back("--nvram");
      arguments.push_back(nvram);
    }
    SimulatorOptions options;
    std::string error;
    EXPECT_TRUE(ParseSimulatorArguments(arguments, &options, &error)) << error;
    std::FILE *out = std::tmpfile();
    EXPECT_EQ(RunSimulator(options, out), kExitSuccess);
    std::fclose(out);
    if (shown != nullptr) {
      shown->clear();
      std::vector<fs::path> names;
      for (const fs::directory_entry &entry : fs::directory_iterator(folder / "grids")) names.push_back(entry.path());
      std::sort(names.begin(), names.end());
      for (const fs::path &name : names) shown->push_back(Read(name));
    }
    return Read(folder / "grid.txt");
  }

  static std::string Read(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Row Row of the grid's text part.
  static std::string Row(const std::string &grid, size_t row) {
    std::istringstream lines(grid);
    std::string line;
    for (size_t index = 0; std::getline(lines, line); index++) {
      if (index == row) return line;
    }
    return "";
  }

  void ExpectGolden(const std::string &grid, const std::string &name) {
    std::string path = std::string(FW_TEXT_FIXTURES) + "/" + name + ".txt";
    const char *update = std::getenv("FW_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      std::ofstream(path, std::ios::binary) << grid;
      return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing golden grid " << path << "; the console showed:\n" << grid;
    EXPECT_EQ(grid, Read(path)) << "golden grid " << path;
  }

  fs::path folder;
};

// Each run plays its keys from the first page and checks rows of the grid it ends on (the text a
// row starts with, or a text that shows nowhere), and a text that some grid on the way showed (a
// popup the keys close again: a run ends outside the popups, which hold the board's memory).
struct RunCase {
  const char *name;
  std::vector<std::string> keys;
  std::vector<std::pair<size_t, std::string>> rows;  // Row, the text it starts with.
  std::vector<std::string> absent;
  std::string onTheWay;
};

TEST_F(TextSetupTest, ScriptedRunsOverTheBoardsForms) {
  const RunCase cases[] = {
      // The first page: the tab root's one tab on the tab line, its tabs as submenu links.
      {"first page", {}, {{1, "  Setup"}, {3, " ► Main"}, {10, " ► Exit"}}, {"◄", "►|"}},
      // A submenu link opens its page, whose own links are shown; the sub-page's tab line shows
      // only the tab of its top-level page.
      {"submenu links", kToAdvanced, {{1, "  Setup"}, {3, " ► CPU Configuration"}, {8, " ► Hardware Monitor"}}, {}},
      {"a link of a link", kToCpu, {{3, "   SVM Mode                             [Disabled]"}}, {}},
      // Back: Esc returns along the pages entered, then forth again along the same links.
      {"back one page", Then(kToCpu, {"Esc"}), {{3, " ► CPU Configuration"}}, {}},
      {"back to the first page", Then(kToCpu, {"Esc", "Esc"}), {{3, " ► Main"}}, {}},
      {"back and forth", Then(kToCpu, {"Esc", "Down", "Enter", "Esc", "Up", "Enter"}),
       {{3, "   SVM Mode"}}, {}},
      {"forth to another page", Then(kToCpu, {"Esc", "Down", "Enter"}),
       {{3, "   IOMMU                                [Disabled]"}}, {}},
      // Esc on the first page asks before leaving without saving; No stays.
      {"leaving asks", {"Esc", "Right", "Enter"}, {{3, " ► Main"}}, {"Quit without saving?"},
       "                                      │ Quit without saving? │"},
      // A one-of changed by '+'.
      {"a one-of changed", Then(kToCpu, {"Plus"}), {{3, "   SVM Mode                             [Enabled]"}}, {}},
      // The string control: a text shorter than its four characters is refused with the range
      // box, and the old (empty) value stays; a text of the right length is taken.
      {"a short text is refused", Then(kToAssetTag, {"Enter", "A", "B", "Enter", "Enter"}),
       {{4, "   Asset Tag                                                       characters."}}, {"Invalid", "AB"},
       "                                      │ Invalid Input Range │"},
      {"a text of the right length is kept",
       Then(kToAssetTag, {"Enter", "A", "B", "Enter", "Enter", "Enter", "N", "O", "V", "U", "0", "0", "4", "2", "Enter"}),
       {{4, "   Asset Tag                            NOVU0042"}}, {}},
      // The reset button of the boot device page loads the defaults of the page's controls.
      {"values changed", Then(kToBootDevices, {"Down", "Plus", "Down", "Down", "Plus"}),
       {{4, "   Network Boot                         1"}, {6, "   Video Option ROM                     1"}}, {}},
      {"the reset button loads the defaults",
       Then(kToBootDevices, {"Down", "Plus", "Down", "Down", "Plus", "Down", "Down", "Enter"}),
       {{4, "   Network Boot                         5"},
        {5, "   Storage Boot                         5"},
        {6, "   Video Option ROM                     2"},
        {7, "   Other PCI Devices                    5"}},
       {}},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    std::string grid = Run(c.keys, "", &shown);
    if (!c.onTheWay.empty()) {
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                              [&](const std::string &g) { return g.find("\n" + c.onTheWay) != std::string::npos; }))
          << c.onTheWay << " in none of " << shown.size() << " grids";
    }
    for (const auto &[row, text] : c.rows) {
      EXPECT_EQ(Row(grid, row).substr(0, text.size()), text) << "row " << row << "\n" << grid;
    }
    size_t attributes = grid.find("\n--\n");
    for (const std::string &text : c.absent) {
      EXPECT_EQ(grid.substr(0, attributes).find(text), std::string::npos) << text << "\n" << grid;
    }
  }
}

// The byte at Offset of the board's Setup store in a variable store file, found by name and GUID,
// or -1 when the store has no Setup variable that long.
int StoredSetupByte(const std::string &path, size_t offset) {
  std::vector<UINT8> image;
  bool exists = false;
  std::string error;
  std::vector<host::StoredVariable> variables;
  if (!host::ReadVariableStoreFile(path, image, exists, error) || !exists ||
      !host::ParseVariableStore(image.data(), image.size(), variables, error)) {
    return -1;
  }
  for (const host::StoredVariable &variable : variables) {
    if (variable.name == u"Setup" &&
        std::memcmp(&variable.guid, &host::drivers::kSetupVariableGuid, sizeof(EFI_GUID)) == 0 &&
        variable.data.size() > offset) {
      return variable.data[offset];
    }
  }
  return -1;
}

// The text mode's own keys do not save: F10 is the graphical setup's save key (its review of the
// changes), so a one-of changed in the text mode and followed by F10 and a reset is found
// unchanged in the store and on the page after the reset.
TEST_F(TextSetupTest, F10InTheTextModeSavesNothingAcrossTheReset) {
  constexpr size_t kSvmOffset = 60;
  std::string nvram = (folder / "nvram.bin").string();
  std::string grid = Run(kToCpu, nvram);
  const std::string disabled = "   SVM Mode                             [Disabled]";
  ASSERT_EQ(Row(grid, 3).substr(0, disabled.size()), disabled) << grid;
  int before = StoredSetupByte(nvram, kSvmOffset);
  ASSERT_EQ(before, 0);
  grid = Run(Then(Then(kToCpu, {"Plus", "F10", "Ctrl+Alt+Del", "wait:200"}), kToCpu), nvram);
  EXPECT_NE(Read(folder / "run.log").find("board: core booted again"), std::string::npos);
  EXPECT_EQ(Row(grid, 3).substr(0, disabled.size()), disabled) << grid;
  EXPECT_EQ(StoredSetupByte(nvram, kSvmOffset), before);
}

TEST_F(TextSetupTest, GoldenGridsOfTwoPages) {
  ExpectGolden(Run(kToAdvanced), "text_setup_advanced");
  ExpectGolden(Run(Then(kToAssetTag, {"Enter", "N", "O", "V", "U", "0", "0", "4", "2", "Enter"})),
               "text_setup_security");
}

}  // namespace
}  // namespace host::simulator

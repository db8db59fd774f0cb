// Runs of the simulator: command line, headless runs with screenshots, frames and logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "host/consoles/GraphicsDevice.h"
#include "host/core/VariableStore.h"
#include "host/net/Namespace.h"
#include "host/simulator/Simulator.h"

namespace host::simulator {
namespace {

namespace fs = std::filesystem;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("simulator-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  int Run(const std::vector<std::string> &arguments, std::string *output = nullptr) {
    SimulatorOptions options;
    std::string error;
    EXPECT_TRUE(ParseSimulatorArguments(arguments, &options, &error)) << error;
    std::FILE *out = std::tmpfile();
    int result = RunSimulator(options, out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0) {
      text.append(buffer, n);
    }
    std::fclose(out);
    if (output != nullptr) {
      *output = text;
    }
    return result;
  }

  std::string Read(const fs::path &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder;
};

// The grey of the text-mode session's control list (attribute 0x70), as 0x00RRGGBB.
constexpr uint32_t kSessionGrey = 0x00AAAAAA;

// ifrdump's count of the board's forms, as the engine's load reports it for that formset alone.
std::string IfrdumpBoardCounts() {
  std::string command = std::string(FW_IFRDUMP) + " " + FW_BOARD_FORMS;
  std::FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "no ifrdump";
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    text.append(buffer, n);
  }
  ::pclose(pipe);
  unsigned pages = 0;
  unsigned controls = 0;
  size_t at = text.find("  totals: ");
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at, "  totals: %u pages, %u controls", &pages, &controls) != 2) {
    return "no totals in ifrdump's output";
  }
  return "setup engine: formsets loaded: 1 formset(s), " + std::to_string(pages) + " page(s), " +
         std::to_string(controls) + " control(s); ";
}

// The default run: the real driver's entry and its protocols, a test driver's SendForm reaching
// a setup session (text mode: the board has no graphical session yet) with its caller's task
// priority restored, and the post handshake's own session, where the run ends.
TEST_F(SimulatorTest, TheDefaultRunReachesASetupSessionThroughSendFormAndTheHandshake) {
  fs::path png = folder / "screen.png";
  fs::path log = folder / "run.log";
  ASSERT_EQ(Run({"--headless", "--screenshot", png.string(), "--log", log.string()}), kExitSuccess);
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string error;
  ASSERT_TRUE(host::consoles::ReadPngFile(png.string(), &pixels, &width, &height, &error)) << error;
  ASSERT_EQ(width, 1024u);
  ASSERT_EQ(height, 768u);
  EXPECT_EQ(pixels[400 * 1024 + 400] & 0x00FFFFFF, kSessionGrey);  // Inside the control list.

  std::string text = Read(log);
  // The session over the board's forms loads its formset with the pages and controls ifrdump
  // counts in the same forms.
  const std::string loaded = IfrdumpBoardCounts();
  size_t at = 0;
  for (const char *line : {"board: core booted", "board: the board's setup forms are published",
                           "board: LoadImage of the setup driver: Success", "board: the driver's entry returned Success",
                           "board: protocols on the driver's handle: POST_MANAGER_PROTOCOL, EFI_FORM_BROWSER2_PROTOCOL, "
                           "LOGO_STATUS_PROTOCOL",
                           "test driver: SendForm over the board's forms at TPL_CALLBACK",
                           "setup engine: SendForm: a setup session over 1 formset handle(s)",
                           "setup engine: setup session: no graphical session (Not Found); text-mode session",
                           loaded.c_str(), "input: key Esc", "input: key Enter", "setup engine: text-mode session ended: Success",
                           "test driver: SendForm returned Success, action request 0, TPL_CALLBACK (the caller's, restored)",
                           "boot manager: calling the post manager's handshake",
                           "setup engine: setup session: no graphical session (Not Found); text-mode session",
                           "board: the run ends while the driver runs", "board: screenshot written"}) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << text;
    if (found != std::string::npos) at = found + 1;
  }
  // The entry's own report of what it installed.
  EXPECT_NE(text.find("setup engine: entry: installed on handle"), std::string::npos) << text;
}

// The board has no boot option: the handshake waits its 10 s for keys and then enters setup.
TEST_F(SimulatorTest, ScriptedKeysReachTheSessionAndTheLog) {
  fs::path log = folder / "run.log";
  ASSERT_EQ(Run({"--headless", "--keys", "wait:10500,Down,wait:200,Up", "--log", log.string()}), kExitSuccess);
  std::string text = Read(log);
  for (const char *line : {"[    10.500] input: key Down", "[    10.700] input: key Up", "powered off after 10.700 s"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// The virtual time of the first log line holding Text from At on, or -1.
double LineTime(const std::string &log, const std::string &text, size_t *at) {
  size_t found = log.find(text, *at);
  if (found == std::string::npos) return -1;
  *at = found + 1;
  size_t line = log.rfind('\n', found);
  line = line == std::string::npos ? 0 : line + 1;
  return std::stod(log.substr(line + 1, 10));
}

TEST_F(SimulatorTest, AResetBootsTheBoardAgainAndTheScriptsGoOn) {
  fs::path log = folder / "run.log";
  fs::path nvram = folder / "nvram.bin";
  ASSERT_EQ(Run({"--headless", "--keys", "a,wait:100,Ctrl+Alt+Del,wait:1000,b,wait:200", "--nvram", nvram.string(),
                 "--log", log.string()}),
            kExitSuccess);
  std::string text = Read(log);
  // The keys reach the post handshake's wait, which reads them every 10 ms; the second boot's
  // handshake waits the board's Timeout (5 s) and the run ends in its setup session.
  size_t at = 0;
  double reset = LineTime(text, "input: key Ctrl+Alt+Del", &at);
  EXPECT_GE(reset, 0.1) << text;
  EXPECT_LT(reset, 0.12) << text;
  for (const char *line : {"board: ResetSystem(warm, Success)", "board: resetting", "board: core booted again"}) {
    EXPECT_EQ(LineTime(text, line, &at), reset) << line << "\n" << text;
  }
  double b = LineTime(text, "input: key b", &at);
  EXPECT_GE(b, reset + 1.0) << text;
  EXPECT_LT(b, reset + 1.02) << text;
  double end = LineTime(text, "board: powered off after", &at);
  EXPECT_GE(end, reset + 5.0) << text;
  EXPECT_LT(end, reset + 5.1) << text;
  // The driver started at each boot; a scripted run has no test driver.
  size_t first = text.find("the driver's entry returned Success");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("the driver's entry returned Success", first + 1), std::string::npos);
  EXPECT_EQ(text.find("test driver:"), std::string::npos);
}

TEST_F(SimulatorTest, TheModeListAndTheVirtualTimeLimitAreKept) {
  fs::path png = folder / "small.png";
  fs::path log = folder / "run.log";
  ASSERT_EQ(Run({"--headless", "--mode", "640x480,800x600", "--until", "1.5", "--screenshot", png.string(), "--log",
                 log.string()}),
            kExitSuccess);
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string error;
  ASSERT_TRUE(host::consoles::ReadPngFile(png.string(), &pixels, &width, &height, &error)) << error;
  EXPECT_EQ(width, 640u);  // No 1024 x 768 mode: the board starts in mode 0.
  EXPECT_EQ(height, 480u);
  EXPECT_NE(Read(log).find("powered off after 1.500 s"), std::string::npos);
}

TEST_F(SimulatorTest, HeadlessFramesAreWrittenWhenTheScreenChanges) {
  // Two seconds at most one frame each 100 ms would give 20; the screen changes only when the
  // sessions draw their pages, the confirmation and its answer.
  ASSERT_EQ(Run({"--headless", "--frames", (folder / "frames").string(), "--until", "2"}), kExitSuccess);
  EXPECT_TRUE(fs::exists(folder / "frames" / "frame-00000.png"));
  size_t frames = std::distance(fs::directory_iterator(folder / "frames"), fs::directory_iterator());
  EXPECT_GE(frames, 2u);  // The confirmation changed the screen.
  EXPECT_LE(frames, 8u);
}

TEST_F(SimulatorTest, BadCommandLinesAndScriptsAreRefused) {
  SimulatorOptions options;
  std::string error;
  struct Case {
    std::vector<std::string> arguments;
    const char *errorPart;
  } cases[] = {
      {{"--bogus"}, "unknown option"},
      {{"--keys"}, "needs a value"},
      {{"--until", "-1"}, "--until"},
      {{"--until", "soon"}, "--until"},
      {{"--until", "nan"}, "--until"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(ParseSimulatorArguments(c.arguments, &options, &error)) << c.arguments[0];
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  std::string output;
  EXPECT_EQ(Run({"--headless", "--keys", "F2,Bogus"}, &output), kExitUsage);
  EXPECT_NE(output.find("--keys: item 2"), std::string::npos) << output;
  EXPECT_EQ(Run({"--headless", "--pointer", "move:1"}, &output), kExitUsage);
  EXPECT_NE(output.find("--pointer"), std::string::npos) << output;
  EXPECT_EQ(Run({"--headless", "--mode", "1024"}, &output), kExitUsage);
  EXPECT_NE(output.find("--mode"), std::string::npos) << output;
}

TEST_F(SimulatorTest, UsbFoldersAreAttachedAtEveryBoot) {
  fs::create_directories(folder / "usb");
  fs::path log = folder / "run.log";
  ASSERT_EQ(Run({"--headless", "--usb", (folder / "usb").string(), "--keys", "Ctrl+Alt+Del", "--log", log.string()}),
            kExitSuccess);
  std::string text = Read(log);
  size_t first = text.find("board: USB drive attached: " + (folder / "usb").string() + " (folder)");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("USB drive attached", first + 1), std::string::npos) << text;  // Again after the reset.

  std::string output;
  EXPECT_EQ(Run({"--headless", "--usb", (folder / "missing").string()}, &output), kExitUsage);
  EXPECT_NE(output.find("does not exist"), std::string::npos) << output;
}

TEST_F(SimulatorTest, NetworkInterfaceInAFreshNamespace) {
  for (const char *bad : {"../etc", ":eth0", ""}) {
    SimulatorOptions options;
    std::string error;
    EXPECT_FALSE(ParseSimulatorArguments({"--net", bad}, &options, &error)) << bad;
    EXPECT_NE(error.find("--net"), std::string::npos) << error;
  }
  std::string reason;
  if (!host::net::CanMakeNamespaces(&reason)) {
    GTEST_SKIP() << "network namespaces are not available: " << reason;
  }
  std::string name = "fwsim" + std::to_string(getpid());
  fs::path log = folder / "net.log";
  ASSERT_EQ(Run({"--headless", "--net", name, "--until", "1", "--log", log.string()}), kExitSuccess) << Read(log);
  // The namespaces the run made are gone with it.
  EXPECT_FALSE(fs::exists("/run/netns/" + name));
  EXPECT_FALSE(fs::exists("/run/netns/" + name + "-peer"));
}

// Only a regular file, or a path that does not exist yet, is a store or a screenshot: anything
// else is a command-line error found before the board boots, and nothing there is touched.
TEST_F(SimulatorTest, PathsThatAreNotFilesAreCommandLineErrors) {
  fs::create_directories(folder / "folder");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  // Links to the devices, so that a fault could at worst rename a link.
  fs::create_symlink("/dev/zero", folder / "zero");
  fs::create_symlink("/dev/null", folder / "null");
  struct Case {
    const char *option;
    const char *name;
    const char *errorPart;
  } cases[] = {
      {"--nvram", "folder", "is a folder"},     {"--nvram", "fifo", "not a regular file"},
      {"--nvram", "zero", "not a regular file"}, {"--nvram", "null", "not a regular file"},
      {"--screenshot", "folder", "is a folder"}, {"--screenshot", "null", "not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name);
    std::string output;
    EXPECT_EQ(Run({"--headless", c.option, (folder / c.name).string()}, &output), kExitUsage);
    EXPECT_NE(output.find(std::string(c.option) + ": "), std::string::npos) << output;
    EXPECT_NE(output.find(c.errorPart), std::string::npos) << output;
    EXPECT_EQ(output.find("core booted"), std::string::npos) << output;
  }
  // Nothing was renamed, created or left beside them.
  std::set<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"folder", "fifo", "zero", "null"}));
  EXPECT_TRUE(fs::is_empty(folder / "folder"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(SimulatorTest, AStoreHeldByAnotherBoardIsRefused) {
  fs::path nvram = folder / "nvram.bin";
  int lock = -1;
  std::string error;
  ASSERT_TRUE(host::LockVariableStore(nvram.string(), lock, error)) << error;
  std::string output;
  EXPECT_EQ(Run({"--headless", "--nvram", nvram.string()}, &output), kExitUsage);
  EXPECT_NE(output.find("--nvram: " + nvram.string() + ": another board is using this store"), std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(nvram));
  host::UnlockVariableStore(lock);
  EXPECT_EQ(Run({"--headless", "--nvram", nvram.string()}, &output), kExitSuccess) << output;
  // A store in a folder that does not exist has no place for its lock either.
  EXPECT_EQ(Run({"--headless", "--nvram", (folder / "missing" / "nvram.bin").string()}, &output), kExitUsage);
  EXPECT_NE(output.find("lock file"), std::string::npos) << output;
}

// A damaged store is kept aside under a name of its own and the terminal says so.
TEST_F(SimulatorTest, ADamagedStoreIsKeptAndReported) {
  fs::path nvram = folder / "nvram.bin";
  for (const char *kept : {".bad", ".bad.1"}) {
    std::ofstream(nvram) << "this file is not a variable store " << kept;
    std::string output;
    EXPECT_EQ(Run({"--headless", "--nvram", nvram.string()}, &output), kExitSuccess);
    std::string keptAs = nvram.string() + kept;
    EXPECT_NE(output.find("the variable store " + nvram.string() + " could not be read (bad magic); it is kept as " +
                          keptAs),
              std::string::npos)
        << output;
    EXPECT_EQ(Read(keptAs), std::string("this file is not a variable store ") + kept);
  }
}

TEST_F(SimulatorTest, AScreenshotThatCannotBeWrittenLeavesNoFile) {
  std::string output;
  fs::path png = folder / "missing" / "shot.png";
  EXPECT_EQ(Run({"--headless", "--screenshot", png.string()}, &output), kExitBoardFailed);
  EXPECT_NE(output.find("--screenshot: "), std::string::npos) << output;
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SimulatorTest, HelpDescribesEveryOption) {
  std::string output;
  ASSERT_EQ(Run({"--help"}, &output), kExitSuccess);
  for (const char *option : {"--headless", "--text-setup", "--keys", "--pointer", "--screenshot", "--text-grid",
                             "--frames", "--text-frames", "--nvram", "--usb",
                             "--net", "--mode", "--until", "--log", "--help"}) {
    EXPECT_NE(output.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace host::simulator

namespace host::simulator {
namespace {

TEST(SimulatorTextSetupTest, TheTextSetupRunsOverTheBoardsForms) {
  SimulatorOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimulatorArguments({"--headless", "--text-setup", "--keys", "wait:300,Down,wait:200,Enter,wait:300,Esc",
                                       "--until", "2"},
                                      &options, &error))
      << error;
  EXPECT_TRUE(options.textSetup);
  std::FILE *out = std::tmpfile();
  EXPECT_EQ(RunSimulator(options, out), kExitSuccess);
  std::rewind(out);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0) text.append(buffer, n);
  std::fclose(out);
  EXPECT_NE(text.find("text setup: started: Success"), std::string::npos) << text;
}

}  // namespace
}  // namespace host::simulator

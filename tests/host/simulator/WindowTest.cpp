// The simulator's window path, on a virtual X server when one is installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/consoles/GraphicsDevice.h"
#include "host/simulator/Simulator.h"

// Runs the simulator in a window on a private X server, then checks its result and the PNG it
// saved. VirtualDisplay starts the server and learns its display number through a pipe; the test
// points DISPLAY there, calls RunSimulator in this process and puts DISPLAY back before an
// assertion can return early. The display object must outlive the run, because its destructor ends
// the server.
extern char **environ;

namespace host::simulator {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A virtual X server for the length of a test; it picks a free display itself.
class VirtualDisplay {
 public:
  // The child inherits the pipe's write end, so the descriptor number given to -displayfd is valid
  // there too. An answer of "99" and a newline becomes ":99".
  bool Start() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      return false;
    }
    std::string fd = std::to_string(pipeFds[1]);
    const char *arguments[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               nullptr};
    int spawned = posix_spawnp(&mPid, "Xvfb", nullptr, nullptr, const_cast<char **>(arguments), environ);
    // With this copy closed, a server that exits early gives end-of-file at once instead of using
    // up the whole wait.
    close(pipeFds[1]);
    if (spawned != 0) {
      close(pipeFds[0]);
      mPid = -1;
      return false;
    }
    char buffer[16] = {};
    // The server writes the display number once it is ready; a server that never gets there is
    // given 10 seconds.
    pollfd ready = {pipeFds[0], POLLIN, 0};
    ssize_t n = poll(&ready, 1, 10'000) == 1 ? read(pipeFds[0], buffer, sizeof(buffer) - 1) : -1;
    close(pipeFds[0]);
    // mPid stays set on this path, so the destructor still stops and reaps a server that did not
    // answer.
    if (n <= 0) {
      return false;
    }
    mDisplay = ":" + std::string(buffer, static_cast<size_t>(n));
    while (!mDisplay.empty() && (mDisplay.back() == '\n' || mDisplay.back() == ' ')) {
      mDisplay.pop_back();
    }
    return true;
  }
  ~VirtualDisplay() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      int status = 0;
      waitpid(mPid, &status, 0);
    }
  }
  const std::string &display() const { return mDisplay; }

 private:
  pid_t mPid = -1;
  std::string mDisplay;
};

TEST(WindowTest, AWindowedRunShowsTheBoardAndEndsOnTime) {
  if (kSanitized) {
    GTEST_SKIP() << "the X libraries keep allocations past SDL_Quit that the leak checker reports";
  }
  VirtualDisplay display;
  if (!display.Start()) {
    GTEST_SKIP() << "no Xvfb";
  }
  fs::path png = fs::temp_directory_path() / ("simulator-window-" + std::to_string(getpid()) + ".png");
  const char *oldDisplay = std::getenv("DISPLAY");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = oldDisplay != nullptr ? oldDisplay : "";
  setenv("DISPLAY", display.display().c_str(), 1);
  SimulatorOptions options;
  options.untilSeconds = 0.3;
  options.keys = "F2";
  options.screenshot = png.string();
  std::FILE *out = std::tmpfile();
  int result = RunSimulator(options, out);
  std::fclose(out);
  if (oldDisplay != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_EQ(result, kExitSuccess);
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string error;
  ASSERT_TRUE(host::consoles::ReadPngFile(png.string(), &pixels, &width, &height, &error)) << error;
  fs::remove(png);
  EXPECT_EQ(width, 1024u);
  // The mask drops the top byte and leaves the three colour channels.
  EXPECT_EQ(pixels[0] & 0x00FFFFFF, 0u);  // The text-mode session's screen: black around its frames.
}

}  // namespace
}  // namespace host::simulator

// The tools as a user runs them: inputs that are folders, FIFOs or devices, outputs that cannot
// be written (a folder in the way, a full disk) and inputs that describe nothing. Each must end
// with a non-zero exit and one line naming the fault, and leave no output or temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode = -1;
  std::string errors;  // What the program wrote to stderr.
};

// Runs a program with its stderr captured. fileSizeLimit >= 0 limits the size of the files it
// writes, as a full disk would (writes beyond it fail). A program that hangs is stopped after
// 20 seconds and counts as a failure.
Result RunProgram(const std::vector<std::string> &arguments, long fileSizeLimit = -1) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // Writes past the limit then fail with EFBIG.
      struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::alarm(20);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
      argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Result result;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
    result.errors.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

const char kStrings[] =
    "guid 11111111-2222-3333-4455-66778899AABB\n"
    "languages en-US\n"
    "string STR_LANGUAGE_NAME 1\n"
    "  en-US \"English\"\n";
const char kSetup[] = "pageid\ncontrol type=0\npage form=0 pageid=0\n";
const char kManifest[] = "volume { file 00000000-0000-0000-0000-000000000001 FREEFORM { raw \"x\" } }\n";

class ToolCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tool-commands-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
    Write("strings.txt", kStrings);
    Write("setup.txt", kSetup);
    Write("volume.fvm", kManifest);
    Write("empty.txt", "");
    Write("fifo.fvm", "file 00000000-0000-0000-0000-000000000001 DRIVER { raw @fifo }\n");
    fs::create_directories(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  }
  void TearDown() override { fs::remove_all(folder); }

  void Write(const std::string &name, const std::string &text) { std::ofstream(folder / name) << text; }
  std::string At(const std::string &name) const { return (folder / name).string(); }

  // The folder holds exactly the files SetUp made, plus the ones named.
  void ExpectOnlyTheInputs(const std::set<std::string> &more = {}) {
    std::set<std::string> expected = {"strings.txt", "setup.txt", "volume.fvm", "empty.txt", "fifo.fvm", "folder", "fifo"};
    expected.insert(more.begin(), more.end());
    std::set<std::string> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      found.insert(entry.path().filename().string());
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(fs::is_empty(folder / "folder"));
  }

  fs::path folder;
};

struct Refusal {
  const char *name;
  std::vector<std::string> arguments;  // "@X" is the file X of the test's folder.
  const char *errorPart;
  long fileSizeLimit = -1;
};

class ToolRefusals : public ToolCommandsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ToolRefusals, FailWithOneLineAndLeaveNoFile) {
  std::vector<std::string> arguments;
  for (const std::string &argument : GetParam().arguments) {
    arguments.push_back(argument[0] == '@' ? At(argument.substr(1)) : argument);
  }
  Result result = RunProgram(arguments, GetParam().fileSizeLimit);
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  EXPECT_NE(result.errors.find(GetParam().errorPart), std::string::npos) << result.errors;
  ASSERT_FALSE(result.errors.empty());
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << "one line:\n" << result.errors;
  ExpectOnlyTheInputs();
}

const std::string kStrpack = STRPACK_PATH;
const std::string kSetupdata = SETUPDATA_PATH;
const std::string kFvbuild = FVBUILD_PATH;
const std::string kFvdump = FVDUMP_PATH;

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRefusals,
    ::testing::Values(
        // Inputs that are not regular files: a folder fails, a FIFO would block, a device
        // would never end.
        Refusal{"StrpackFolder", {kStrpack, "@folder", "-o", "@out.hpk"}, "is a folder"},
        Refusal{"StrpackListFolder", {kStrpack, "--list", "@folder"}, "is a folder"},
        Refusal{"StrpackFifo", {kStrpack, "@fifo", "-o", "@out.hpk"}, "is a FIFO"},
        Refusal{"StrpackZero", {kStrpack, "/dev/zero", "-o", "@out.hpk"}, "is a device"},
        Refusal{"SetupdataFolder", {kSetupdata, "@folder", "-o", "@out.bin"}, "is a folder"},
        Refusal{"SetupdataFifo", {kSetupdata, "@fifo", "-o", "@out.bin"}, "is a FIFO"},
        Refusal{"FvbuildFolder", {kFvbuild, "-o", "@out.fv", "@folder"}, "is a folder"},
        Refusal{"FvbuildZero", {kFvbuild, "-o", "@out.fv", "/dev/zero"}, "is a device"},
        Refusal{"FvbuildRawFolder", {kFvbuild, "-o", "@out.fv", "-e", "file 00000000-0000-0000-0000-000000000001 DRIVER { raw @/tmp }"}, "is a folder"},
        Refusal{"FvbuildFfsFolder", {kFvbuild, "-o", "@out.fv", "-e", "volume { ffs @/tmp }"}, "is a folder"},
        Refusal{"FvbuildRawFifo", {kFvbuild, "-o", "@out.fv", "@fifo.fvm"}, "is a FIFO"},
        Refusal{"FvdumpFolder", {kFvdump, "@folder"}, "is a folder"},
        Refusal{"FvdumpFifo", {kFvdump, "@fifo"}, "is a FIFO"},
        Refusal{"FvdumpZero", {kFvdump, "/dev/zero"}, "is a device"},
        // Inputs that describe nothing are not an empty success.
        Refusal{"FvbuildEmptyManifest", {kFvbuild, "-o", "@out.fv", "@empty.txt"}, "holds no volume and no file"},
        Refusal{"FvbuildEmptyInlineManifest", {kFvbuild, "-o", "@out.fv", "-e", ""}, "holds no volume and no file"},
        Refusal{"SetupdataEmptyDescription", {kSetupdata, "@empty.txt", "-o", "@out.bin"}, "has no page"},
        Refusal{"StrpackEmptySource", {kStrpack, "@empty.txt", "-o", "@out.hpk"}, "names no package-list guid"},
        Refusal{"FvbuildHugeBlocks", {kFvbuild, "-o", "@out.fv", "-e", "volume block-size=0xFFFFFFF8 { }"}, "block size"},
        // Outputs that cannot be written: a folder in the way, and a full disk (no byte fits).
        Refusal{"StrpackOutputFolder", {kStrpack, "@strings.txt", "-o", "@folder"}, "is a folder"},
        Refusal{"SetupdataOutputFolder", {kSetupdata, "@setup.txt", "-o", "@folder"}, "is a folder"},
        Refusal{"FvbuildOutputFolder", {kFvbuild, "-o", "@folder", "@volume.fvm"}, "is a folder"},
        Refusal{"StrpackFullDisk", {kStrpack, "@strings.txt", "-o", "@out.hpk"}, "cannot write", 0},
        Refusal{"SetupdataFullDisk", {kSetupdata, "@setup.txt", "-o", "@out.bin"}, "cannot write", 0},
        Refusal{"SetupdataSectionFullDisk", {kSetupdata, "@setup.txt", "-o", "@out.bin", "--section"}, "cannot write", 100},
        Refusal{"FvbuildFullDisk", {kFvbuild, "-o", "@out.fv", "@volume.fvm"}, "cannot write", 1000}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// The good inputs of the cases above are taken: the refusals are about what they name.
TEST_F(ToolCommandsTest, GoodInputsAreWritten) {
  EXPECT_EQ(RunProgram({kStrpack, At("strings.txt"), "-o", At("out.hpk")}).exitCode, 0);
  EXPECT_EQ(RunProgram({kStrpack, "--list", At("out.hpk")}).exitCode, 0);
  EXPECT_EQ(RunProgram({kSetupdata, At("setup.txt"), "-o", At("out.bin")}).exitCode, 0);
  EXPECT_EQ(RunProgram({kFvbuild, "-o", At("out.fv"), At("volume.fvm")}).exitCode, 0);
  EXPECT_EQ(RunProgram({kFvdump, At("out.fv")}).exitCode, 0);
  ExpectOnlyTheInputs({"out.hpk", "out.bin", "out.fv"});
  EXPECT_GT(fs::file_size(folder / "out.fv"), 0u);
  // A failed write leaves the earlier output as it was.
  uintmax_t size = fs::file_size(folder / "out.bin");
  EXPECT_EQ(RunProgram({kSetupdata, At("setup.txt"), "-o", At("out.bin"), "--section"}, 0).exitCode, 1);
  EXPECT_EQ(fs::file_size(folder / "out.bin"), size);
  ExpectOnlyTheInputs({"out.hpk", "out.bin", "out.fv"});
}

}  // namespace

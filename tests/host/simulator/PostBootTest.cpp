// Scripted boots of the simulator through the driver's real post handshake: the wait for the
// timeout the driver's setup data reads, the setup key, the post and setup passwords kept in the board's variable
// store, and three wrong tries, which halt the board until the run's time is up.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "boot/passwords/Passwords.h"
#include "host/core/VariableStore.h"
#include "platform/Guid/GlobalVariable.h"
#include "host/simulator/Simulator.h"

namespace host::simulator {
namespace {

namespace fs = std::filesystem;

constexpr EFI_GUID kJoxGuid = JOX_VYK_SETUP_VARIABLE_GUID;
constexpr EFI_GUID kCheckUserPswGuid = CHECK_USER_PSW_VARIABLE_GUID;
constexpr EFI_GUID kGlobalGuid = EFI_GLOBAL_VARIABLE;

class PostBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("post-boot-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // A variable store holding the passwords' record (the one-way form of each text given) and,
  // with AskAtPost, the platform's switch that has post ask for the user password.
  std::string Store(const char16_t *User, const char16_t *Admin, bool AskAtPost = false) {
    std::vector<UINT8> Record(81, 0);
    UINT8 Salt[PASSWORD_HASH_SALT_SIZE] = {9, 8, 7};
    if (User != nullptr) {
      EXPECT_EQ(MakePasswordHash(reinterpret_cast<const CHAR16 *>(User), Salt, Record.data()), EFI_SUCCESS);
    }
    if (Admin != nullptr) {
      EXPECT_EQ(MakePasswordHash(reinterpret_cast<const CHAR16 *>(Admin), Salt, Record.data() + 40), EFI_SUCCESS);
    }
    std::vector<host::StoredVariable> Variables = {{kJoxGuid, u"JOXVYKSetup", 7, Record}};
    if (AskAtPost) {
      Variables.push_back({kCheckUserPswGuid, u"CheckUserPSW", 7, {1}});
    }
    std::string Path = (folder / "nvram.bin").string();
    std::string Error;
    EXPECT_TRUE(host::WriteVariableStoreFile(Path, host::SerializeVariableStore(Variables), Error)) << Error;
    return Path;
  }

  std::string Run(std::vector<std::string> Arguments) {
    fs::path Log = folder / "run.log";
    Arguments.insert(Arguments.end(), {"--headless", "--log", Log.string()});
    SimulatorOptions Options;
    std::string Error;
    EXPECT_TRUE(ParseSimulatorArguments(Arguments, &Options, &Error)) << Error;
    std::FILE *Out = std::tmpfile();
    EXPECT_EQ(RunSimulator(Options, Out), kExitSuccess);
    std::fclose(Out);
    std::ifstream File(Log);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
  }

  // The virtual time (seconds) of the first line holding Text after the handshake's start, or -1.
  static double TimeAfterHandshake(const std::string &Log, const std::string &Text) {
    size_t Start = Log.find("boot manager: calling the post manager's handshake");
    if (Start == std::string::npos) return -1;
    size_t At = Log.find(Text, Start);
    if (At == std::string::npos) return -1;
    size_t Line = Log.rfind('\n', At);
    Line = Line == std::string::npos ? 0 : Line + 1;
    return std::stod(Log.substr(Line + 1, 10));
  }

  fs::path folder;
};

constexpr const char *kSession = "text-mode session";
constexpr const char *kHandshake = "boot manager: calling the post manager's handshake";
// The status codes the log shows: setup entered, the password asked for, every try failed.
constexpr const char *kSetupEntered = "status: type 0x00000001 value 0x03050007";
constexpr const char *kPasswordAsked = "status: type 0x00000001 value 0x03051006";
constexpr const char *kPasswordFailed = "status: type 0x80000002 value 0x03051001";

TEST_F(PostBootTest, WithoutKeysTheTimeoutPassesBeforeSetup) {
  // No boot option on the board: once the wait is over the handshake finds nothing to boot and
  // enters setup. The wait is the Timeout variable, which the driver's setup data keeps at its
  // variable index 2: the board publishes 5 s when its store has none, a stored one is kept.
  struct Case {
    const char *name;
    int stored;  // Seconds in the store; -1: none.
    double wait;
  };
  for (const Case &C : {Case{"the board's default", -1, 5.0}, Case{"stored 2 s", 2, 2.0},
                        Case{"stored 0: no wait", 0, 0.0}}) {
    SCOPED_TRACE(C.name);
    std::vector<std::string> Arguments = {"--until", "8"};
    if (C.stored >= 0) {
      std::vector<host::StoredVariable> Variables = {
          {kGlobalGuid, u"Timeout", 7, {static_cast<UINT8>(C.stored), 0}}};
      std::string Path = (folder / "nvram.bin").string();
      std::string Error;
      ASSERT_TRUE(host::WriteVariableStoreFile(Path, host::SerializeVariableStore(Variables), Error)) << Error;
      Arguments.insert(Arguments.end(), {"--nvram", Path});
    }
    std::string Log = Run(Arguments);
    double Start = TimeAfterHandshake(Log, kHandshake);
    double Session = TimeAfterHandshake(Log, kSession);
    ASSERT_GE(Start, 0) << Log;
    EXPECT_GE(Session - Start, C.wait) << Log;
    EXPECT_LT(Session - Start, C.wait + 0.5) << Log;
  }
}

TEST_F(PostBootTest, TheSetupKeyEndsTheWait) {
  std::string Log = Run({"--keys", "wait:300,F2,wait:1000"});
  double Session = TimeAfterHandshake(Log, kSession);
  EXPECT_GE(Session, 0.3) << Log;
  EXPECT_LT(Session, 1.0) << Log;
  EXPECT_GE(TimeAfterHandshake(Log, kSetupEntered), 0.3) << Log;
  EXPECT_EQ(TimeAfterHandshake(Log, kPasswordAsked), -1) << Log;
}

TEST_F(PostBootTest, WithoutThePlatformsSwitchPostDoesNotAsk) {
  // The board's platform record leaves the user password to setup unless CheckUserPSW is set.
  std::string Log = Run({"--nvram", Store(u"USER", nullptr), "--keys", "wait:300,F2,wait:1000"});
  EXPECT_EQ(TimeAfterHandshake(Log, kPasswordAsked), -1) << Log;
  EXPECT_GE(TimeAfterHandshake(Log, kSetupEntered), 0.3) << Log;
}

TEST_F(PostBootTest, AUserPasswordAtPostThenTheSetupKey) {
  std::string Log =
      Run({"--nvram", Store(u"USER", nullptr, true), "--keys", "wait:300,u,s,e,r,Enter,wait:300,F2,wait:1000"});
  // Asked at once, at post; the right password opens everything, and F2 enters setup.
  double Asked = TimeAfterHandshake(Log, kPasswordAsked);
  EXPECT_GE(Asked, 0) << Log;
  EXPECT_LT(Asked, 0.1) << Log;
  double Session = TimeAfterHandshake(Log, kSession);
  EXPECT_GE(Session, 0.6) << Log;
  EXPECT_LT(Session, 2.0) << Log;
  EXPECT_GE(TimeAfterHandshake(Log, kSetupEntered), 0.6) << Log;
  EXPECT_EQ(TimeAfterHandshake(Log, kPasswordFailed), -1) << Log;
}

TEST_F(PostBootTest, AnAdministratorPasswordAtSetup) {
  std::string Log = Run({"--nvram", Store(nullptr, u"ADMIN"), "--keys", "wait:300,F2,wait:300,a,d,m,i,n,Enter,wait:1000"});
  // Nothing asked at post; F2 starts the session, which asks first and opens after the password.
  double Asked = TimeAfterHandshake(Log, kPasswordAsked);
  EXPECT_GE(Asked, 0.3) << Log;
  EXPECT_LT(Asked, 0.6) << Log;
  EXPECT_GE(TimeAfterHandshake(Log, kSetupEntered), 0.6) << Log;
  EXPECT_EQ(TimeAfterHandshake(Log, kPasswordFailed), -1) << Log;
}

TEST_F(PostBootTest, ThreeWrongTriesHaltTheBoard) {
  std::string Log = Run({"--nvram", Store(u"USER", u"ADMIN", true), "--keys",
                         "wait:300,x,Enter,wait:100,Enter,wait:100,y,Enter,wait:100,Enter,wait:100,z,Enter,wait:300,F2",
                         "--until", "4"});
  // Asked at post; the third wrong try reports the major error, and the board stays halted (F2
  // changes nothing) until the run's time is up.
  double Failed = TimeAfterHandshake(Log, kPasswordFailed);
  EXPECT_GE(Failed, 0.7) << Log;
  EXPECT_LT(Failed, 0.8) << Log;
  EXPECT_EQ(TimeAfterHandshake(Log, kSetupEntered), -1) << "setup opened after three wrong tries\n" << Log;
  EXPECT_EQ(TimeAfterHandshake(Log, kSession), -1) << Log;
  EXPECT_NE(Log.find("board: the run ends while the driver runs"), std::string::npos) << Log;
  EXPECT_NE(Log.find("powered off after 4.0"), std::string::npos) << Log;
}

}  // namespace
}  // namespace host::simulator

// A save killed at random moments: a program that boots the board over a store file and runs the
// engine's save of many variables is killed with SIGKILL while it saves, over and over; after each
// kill the board boots again from the file and every variable holds either the value it had
// before that save or the one the save was writing, never a torn value and never none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "tests/engine/session/save/SaveKillBoard.h"

extern char **environ;

namespace {

using namespace savekill;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 60;

// One variable the save writes: its name and GUID, and its value for a generation.
struct WATCHED {
  std::u16string Name;
  EFI_GUID Guid;
  std::function<Bytes(uint32_t)> Value;
};

std::vector<WATCHED> Watched() {
  std::vector<WATCHED> Out;
  for (uint32_t Index = 0; Index < kVariableCount; Index++) {
    if (IsPlain(Index)) {
      Out.push_back({PlainName(Index), kStoreGuid, [Index](uint32_t G) { return PlainValue(Index, G); }});
    }
  }
  Out.push_back({u"BootOrder", gEfiGlobalVariableGuid, [](uint32_t G) { return Words(StoredOrder(G)); }});
  Out.push_back({OptionName(kToggledOption), gEfiGlobalVariableGuid,
                 [](uint32_t G) { return BootOption(kToggledOption, OptionAttributes(kToggledOption, G)); }});
  return Out;
}

// A running save program whose "ready" line has been read.
struct Child {
  pid_t Pid = -1;
  int Output = -1;

  bool Start(const std::string &Store, const std::vector<std::string> &Arguments) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return false;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<std::string> Words = {SAVE_KILL_CHILD, Store};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    std::vector<char *> Argv;
    for (std::string &Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    int Error = posix_spawn(&Pid, SAVE_KILL_CHILD, &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    Output = Pipe[0];
    return Error == 0;
  }

  // Waits for the program's "ready" line (the cache is edited; the save starts now).
  bool WaitReady() {
    std::string Line;
    char C = 0;
    while (::read(Output, &C, 1) == 1) {
      if (C == '\n') return Line == "ready";
      Line += C;
    }
    return false;
  }

  int Wait() {
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    ::close(Output);
    return Status;
  }
};

int RunToEnd(const std::string &Store, const std::vector<std::string> &Arguments) {
  Child Run;
  if (!Run.Start(Store, Arguments)) return -1;
  int Status = Run.Wait();
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Boots the board from the store file and reads every watched variable (empty: missing).
std::vector<Bytes> BootAndRead(const std::string &Store, const std::vector<WATCHED> &Variables) {
  host::CoreOptions Options;
  Options.nvramPath = Store.c_str();
  host::BootCore(Options);
  EXPECT_TRUE(host::VariableStore().loaded);
  EXPECT_FALSE(host::VariableStore().refused) << host::VariableStore().reason;
  std::vector<Bytes> Values;
  for (const WATCHED &Variable : Variables) {
    std::u16string Name = Variable.Name;
    EFI_GUID Guid = Variable.Guid;
    UINTN Size = 0;
    Bytes Data;
    if (gRT->GetVariable(Name.data(), &Guid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL) {
      Data.resize(Size);
      if (gRT->GetVariable(Name.data(), &Guid, nullptr, &Size, Data.data()) != EFI_SUCCESS) Data.clear();
    }
    Values.push_back(Data);
  }
  host::BootCore();  // The file is free for the next run.
  return Values;
}

TEST(SaveKillTest, EveryVariableIsOldOrNewAfterAKillDuringTheSave) {
  // A memory file system where there is one: a killed process leaves the page cache behind, so
  // what is tested is the store's replace, and the run does not wait on a busy disk.
  std::error_code Error;
  std::filesystem::path Base = std::filesystem::is_directory("/dev/shm", Error) ? std::filesystem::path("/dev/shm")
                                                                                 : std::filesystem::temp_directory_path();
  std::filesystem::path Folder = Base / ("save_kill_" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  std::string Store = (Folder / "nvram.bin").string();
  std::vector<WATCHED> Variables = Watched();

  ASSERT_EQ(RunToEnd(Store, {"seed"}), 0);
  std::vector<Bytes> Current = BootAndRead(Store, Variables);
  for (size_t At = 0; At < Variables.size(); At++) ASSERT_EQ(Current[At], Variables[At].Value(0));

  // How long a whole save takes here: the kills fall inside that window.
  auto Started = Clock::now();
  {
    Child Run;
    ASSERT_TRUE(Run.Start(Store, {"save", "1"}));
    ASSERT_TRUE(Run.WaitReady());
    Started = Clock::now();
    int Status = Run.Wait();
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  auto Window = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - Started);
  Current = BootAndRead(Store, Variables);
  for (size_t At = 0; At < Variables.size(); At++) ASSERT_EQ(Current[At], Variables[At].Value(1));

  std::mt19937 Random(20261227);
  std::uniform_int_distribution<int64_t> Delay(0, std::max<int64_t>(Window.count(), 1));
  int Mixed = 0;
  int Kills = 0;
  for (uint32_t Generation = 2; Kills < kKills; Generation++) {
    ASSERT_LT(Generation, 20u * kKills) << "the saves end before the kills land";
    Child Run;
    ASSERT_TRUE(Run.Start(Store, {"save", std::to_string(Generation)}));
    ASSERT_TRUE(Run.WaitReady());
    std::this_thread::sleep_for(std::chrono::microseconds(Delay(Random)));
    ::kill(Run.Pid, SIGKILL);
    int Status = Run.Wait();
    if (WIFSIGNALED(Status)) Kills++;

    std::vector<Bytes> After = BootAndRead(Store, Variables);
    int New = 0;
    for (size_t At = 0; At < Variables.size(); At++) {
      Bytes Wanted = Variables[At].Value(Generation);
      ASSERT_TRUE(After[At] == Current[At] || After[At] == Wanted)
          << "generation " << Generation << ": variable " << At << " is torn or missing (" << After[At].size()
          << " bytes)";
      New += After[At] == Wanted && Wanted != Current[At] ? 1 : 0;
    }
    Mixed += New != 0 && After != Current && New < static_cast<int>(Variables.size()) ? 1 : 0;
    Current = After;
  }
  RecordProperty("kills_mid_save", Mixed);
  // The kills did land in the middle of saves.
  EXPECT_GT(Mixed, 0);
  std::filesystem::remove_all(Folder);
}

}  // namespace

// Setup sessions and the engine's small services: the enter-setup signal once per boot, the
// session flag around the graphical session, the tear-down, the setup model prepared once, the
// protocol-notify signal and the timer helpers.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "boot/passwords/Passwords.h"
#include "boot/security/HddPassword.h"
#include "engine/EngineState.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/SetupVariableAccess.h"
#include "engine/session/SetupSession.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/driver/DriverImage.h"
#include "host/hii/HostHii.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/StatusCode.h"
#include "tests/support/engine/ScreensSeamFake.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

UINTN sSignals = 0;
VOID EFIAPI CountSignal(EFI_EVENT Event, VOID *Context) { sSignals++; }

UINTN CountCalls(const char *Name) {
  UINTN Count = 0;
  for (const std::string &Call : fakes::Calls()) Count += Call == Name ? 1 : 0;
  return Count;
}

class SetupSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    fakes::Calls().clear();
    fakes::Results().clear();
    sSignals = 0;
  }
  void TearDown() override {
    gFakeGuiSessionBody = nullptr;
    ResetEngineState();
  }

  // An event that counts the signals of a protocol-notify GUID; the first, made by the
  // registration itself, is not counted.
  EFI_EVENT Listen(EFI_GUID *Guid) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &Event), EFI_SUCCESS);
    VOID *Registration = nullptr;
    EXPECT_EQ(gBS->RegisterProtocolNotify(Guid, Event, &Registration), EFI_SUCCESS);
    return Event;
  }
};

TEST_F(SetupSessionTest, SignalEnterSetupRunsOncePerBoot) {
  EFI_EVENT Event = Listen(&gEnterSetupGuid);
  host::ClearStatusCodes();
  gPostStatus = 5;  // Entered from the post flow: the GUI's video mode is selected.
  SignalEnterSetup();
  EXPECT_EQ(sSignals, 2u);
  EXPECT_EQ(CountCalls("CheckSetupPassword"), 1u);
  EXPECT_EQ(CountCalls("SelectGuiVideoMode"), 1u);
  EXPECT_EQ(gEnterSetupSignalled, 1u);
  UINTN Progress = 0;
  for (const host::StatusCodeRecord &Record : host::StatusCodes()) {
    Progress += Record.type == EFI_PROGRESS_CODE && Record.value == 0x03050007 ? 1 : 0;
  }
  EXPECT_EQ(Progress, 1u);

  SignalEnterSetup();  // Later calls of the boot do nothing.
  EXPECT_EQ(sSignals, 2u);
  EXPECT_EQ(CountCalls("CheckSetupPassword"), 1u);
  (void)gBS->CloseEvent(Event);
}

TEST_F(SetupSessionTest, SignalEnterSetupSelectsNoVideoModeOutsideThePostFlow) {
  gPostStatus = 1;
  SignalEnterSetup();
  EXPECT_EQ(CountCalls("SelectGuiVideoMode"), 0u);
}

TEST_F(SetupSessionTest, RunSetupSessionBracketsTheGraphicalSessionWithTheSessionFlag) {
  UINT8 During = 0;
  gFakeGuiSessionBody = [&] { During = gInSetup; };
  fakes::Results()["RunGuiSession"] = EFI_ABORTED;
  EXPECT_EQ(RunSetupSession(), EFI_ABORTED);
  EXPECT_EQ(During, 1);
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(CountCalls("RunGuiSession"), 1u);
}

// Without a graphical session on the board, the session is the engine's text-mode one: without
// forms to show it ends at once, torn down.
TEST_F(SetupSessionTest, WithoutAGraphicalSessionTheTextModeSessionRuns) {
  fakes::Results()["RunGuiSession"] = EFI_NOT_FOUND;
  EFI_STATUS Status = RunSetupSession();
  EXPECT_TRUE(EFI_ERROR(Status));  // No HII database and no setup data here: nothing to show.
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(gVariableCache, nullptr);
  EXPECT_EQ(CountCalls("CheckSetupPassword"), 1u);  // The setup entry came first.
}

TEST_F(SetupSessionTest, TearDownWithNothingLoadedResetsTheConsoleAndReturnsItsArgument) {
  ASSERT_EQ(gST->ConOut->EnableCursor(gST->ConOut, TRUE), EFI_SUCCESS);
  ASSERT_EQ(gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"left over")), EFI_SUCCESS);
  EXPECT_EQ(TearDownSetupEngine(EFI_VOLUME_CORRUPTED), EFI_VOLUME_CORRUPTED);
  EXPECT_FALSE(gST->ConOut->Mode->CursorVisible);
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 0);
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 0);
  EXPECT_EQ(CountCalls("RunGuiSession"), 0u);
}

TEST_F(SetupSessionTest, SignalProtocolNotifyWakesTheRegistrationsAndLeavesNothingInstalled) {
  EFI_GUID Guid = {0x0BADF00D, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};
  EFI_EVENT Event = Listen(&Guid);
  EXPECT_EQ(SignalProtocolNotify(&Guid), EFI_SUCCESS);
  EXPECT_EQ(sSignals, 1u);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &Guid, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_EQ(SignalProtocolNotify(nullptr), EFI_SUCCESS);
  (void)gBS->CloseEvent(Event);
}

TEST_F(SetupSessionTest, TimerEventsAreMadeSetAndClosed) {
  EFI_EVENT Event = nullptr;
  EXPECT_EQ(CreateTimerEvent(nullptr, nullptr, nullptr, TimerRelative, 10, TPL_CALLBACK), EFI_INVALID_PARAMETER);
  ASSERT_EQ(CreateTimerEvent(&Event, CountSignal, nullptr, TimerRelative, 10000, TPL_CALLBACK), EFI_SUCCESS);
  ASSERT_NE(Event, nullptr);
  host::AdvanceClock(2'000'000);
  EXPECT_EQ(sSignals, 1u);
  EXPECT_EQ(CloseTimerEvent(&Event), EFI_SUCCESS);
  EXPECT_EQ(Event, nullptr);
  EXPECT_EQ(CloseTimerEvent(&Event), EFI_SUCCESS);  // A cleared handle and a null address do nothing.
  EXPECT_EQ(CloseTimerEvent(nullptr), EFI_SUCCESS);
  // A timer type SetTimer refuses: the event is closed again and the handle cleared.
  Event = reinterpret_cast<EFI_EVENT>(1);
  EXPECT_EQ(CreateTimerEvent(&Event, nullptr, nullptr, static_cast<EFI_TIMER_DELAY>(7), 10, TPL_CALLBACK),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Event, nullptr);
}

// The setup model prepared once in a boot without a session over the driver's own setup data:
// it loads, the storage snapshot is released, and the tear-down takes the session state away.
class PrepareSetupDataTest : public SetupSessionTest {
 protected:
  void SetUp() override {
    SetupSessionTest::SetUp();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, SetupEngineEntry, &mImage), EFI_SUCCESS);
    ASSERT_EQ(gBS->StartImage(mImage.imageHandle, nullptr, nullptr), EFI_SUCCESS);
  }
  void TearDown() override {
    SetupSessionTest::TearDown();
    host::driver::UnloadDriverImage(&mImage);
  }
  host::driver::DriverImage mImage;
};

TEST_F(PrepareSetupDataTest, TheModelIsPreparedAndTornDown) {
  EXPECT_EQ(PrepareSetupData(), EFI_SUCCESS);
  EXPECT_NE(gVariableCache, nullptr);
  EXPECT_NE(gStdDefaultsCache, nullptr);
  EXPECT_EQ(TearDownSetupEngine(EFI_SUCCESS), EFI_SUCCESS);
  EXPECT_EQ(gVariableCache, nullptr);
}

// JOXVYKSetup is variable 5 of the driver's setup data: missing or short, it is written at its
// full 81 bytes from what it held; whole, it is left as it is.
TEST_F(PrepareSetupDataTest, JoxVykSetupIsWrittenWholeAtIndexFive) {
  EFI_GUID Guid = JOX_VYK_SETUP_VARIABLE_GUID;
  auto Stored = [&]() {
    std::vector<UINT8> Value(128);
    UINTN Size = Value.size();
    UINT32 Attributes = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(u"JOXVYKSetup"), &Guid, &Attributes, &Size, Value.data()) !=
        EFI_SUCCESS) {
      return std::vector<UINT8>();
    }
    Value.resize(Size);
    EXPECT_EQ(Attributes, 7u);
    return Value;
  };
  std::vector<UINT8> Short(80, 0);
  Short[0] = 0x5A;  // Part of a user password's stored form.
  std::vector<UINT8> Whole(81, 0);
  Whole[40] = 0x33;
  Whole[80] = 2;  // The post-screen mode byte.
  std::vector<UINT8> ShortWritten = Short;
  ShortWritten.push_back(0);
  struct Case {
    const char *Name;
    std::vector<UINT8> Before;  // Empty: missing.
    std::vector<UINT8> After;
  };
  const Case Cases[] = {
      {"missing", {}, std::vector<UINT8>(81, 0)},
      {"80 bytes", Short, ShortWritten},
      {"whole", Whole, Whole},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    (void)gRT->SetVariable(const_cast<CHAR16 *>(u"JOXVYKSetup"), &Guid, 0, 0, nullptr);  // Deleted, when there.
    if (!C.Before.empty()) {
      ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"JOXVYKSetup"), &Guid, 7, C.Before.size(),
                                 const_cast<UINT8 *>(C.Before.data())),
                EFI_SUCCESS);
    }
    ASSERT_EQ(PrepareSetupData(), EFI_SUCCESS);
    EXPECT_EQ(Stored(), C.After);
    ASSERT_NE(gVariableCache, nullptr);
    ASSERT_GT(gVariableCacheCount, 5u);
    ASSERT_EQ(gVariableCache[5].Size, 81u);
    EXPECT_EQ(std::vector<UINT8>(static_cast<UINT8 *>(gVariableCache[5].Data),
                                 static_cast<UINT8 *>(gVariableCache[5].Data) + 81),
              C.After);
    EXPECT_EQ(TearDownSetupEngine(EFI_SUCCESS), EFI_SUCCESS);
  }
}

// The selected drive's security state is variable 6 of the driver's setup data, IDESecDev: a save
// writes it back, through the engine and through the access service another driver calls, and
// the variable stays boot-service only (volatile). The password fields are never taken from the
// caller's bytes.
TEST_F(PrepareSetupDataTest, TheDriveSecurityStateIsSavedBackToTheVolatileIdeSecDev) {
  auto Stored = [](UINT32 *Attributes) {
    HDD_SECURITY_CONFIG Config = {};
    UINTN Size = sizeof(Config);
    EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, Attributes, &Size, &Config),
              EFI_SUCCESS);
    EXPECT_EQ(Size, sizeof(Config));
    return Config;
  };
  HDD_SECURITY_CONFIG Published = {};
  Published.DriveCount = 2;
  Published.Supported = 1;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                             sizeof(Published), &Published),
            EFI_SUCCESS);
  ASSERT_EQ(PrepareSetupData(), EFI_SUCCESS);
  HDD_SECURITY_CONFIG Cached = {};
  ASSERT_EQ(GetValueFromVariableCache(VARIABLE_INDEX_HDD_SECURITY, 0, sizeof(Cached), &Cached, 0), EFI_SUCCESS);
  EXPECT_EQ(Cached.DriveCount, 2u);

  // The engine's save of the entry (as the save actions run it for every store).
  UINT16 One = 1;
  ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_HDD_SECURITY, offsetof(HDD_SECURITY_CONFIG, Enabled), sizeof(One),
                                    &One),
            EFI_SUCCESS);
  ASSERT_EQ(GetValueFromVariableCache(VARIABLE_INDEX_HDD_SECURITY, 0, sizeof(Cached), &Cached, 0), EFI_SUCCESS);
  EXPECT_EQ(SaveVariableData(VARIABLE_INDEX_HDD_SECURITY, &Cached, sizeof(Cached)), EFI_SUCCESS);
  UINT32 Attributes = 0;
  HDD_SECURITY_CONFIG After = Stored(&Attributes);
  EXPECT_EQ(Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(After.DriveCount, 2u);
  EXPECT_EQ(After.Enabled, 1u);

  // Another driver's save through the access service: taken, but not its password bytes.
  HDD_SECURITY_CONFIG Theirs = After;
  Theirs.Locked = 1;
  Theirs.UserPassword[0] = u'X';
  EXPECT_EQ(gSetupVariableAccessProtocol.SaveVariableData(VARIABLE_INDEX_HDD_SECURITY, &Theirs, sizeof(Theirs)),
            EFI_SUCCESS);
  After = Stored(&Attributes);
  EXPECT_EQ(Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(After.Locked, 1u);
  EXPECT_EQ(After.UserPassword[0], 0u);
  EXPECT_EQ(TearDownSetupEngine(EFI_SUCCESS), EFI_SUCCESS);
}

}  // namespace

// The setup-variable access service and the engine state protocol: what other drivers get are
// copies without the password fields, their writes reach the cache (the passwords never), the
// message box by string ids, the user-profile tool's two ways out, and the post-time key state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/session/SetupVariableAccess.h"
#include "engine/text/ControlSeams.h"
#include "platform/Protocol/SystemInfoServices.h"
#include "tests/engine/session/save/SessionFixture.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

using namespace sessiontest;
using cachetest::CacheBytes;

// Values go into NVRAM first, then the cache is loaded from them, then the service is installed
// and looked up by GUID, so the tests call it through Access as another driver would. The order
// matters: a value stored after the load would not be in the cache.
class SetupVariableAccessTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    InstallTable();
    // InstallTable places "Var<n>" at index n, so these two are cache entries 2 and 20.
    SetVar(2, {5, 0});
    SetVar(20, {1, 2, 3, 4});
    // JOXVYKSetup: two 40-byte password fields (a stored one-way form), then the flag byte.
    Passwords = Bytes(81, 0);
    // The pattern runs from 0xA0 to 0xAF and is never zero, so a blanked password byte always
    // differs from the stored one.
    for (size_t At = 0; At < 80; At++) Passwords[At] = static_cast<uint8_t>(0xA0 + At % 16);
    Passwords[80] = 1;
    cachetest::SetNv(u"JOXVYKSetup", cachetest::kTestGuid, Passwords);
    // The drive security state: nine state words, then the user and the master password.
    Drive = Bytes(146, 0);
    Drive[2] = 1;
    // Nine 16-bit words take bytes 0 to 17, which leaves 128 non-zero bytes for the two passwords.
    for (size_t At = 18; At < 146; At++) Drive[At] = static_cast<uint8_t>('p');
    cachetest::SetNv(u"Var6", cachetest::kTestGuid, Drive);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    InstallSetupVariableAccessProtocol();
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Access = static_cast<SETUP_VARIABLE_ACCESS_PROTOCOL *>(Interface);
  }

  // Returns a snapshot of what the service hands out. Data, when given, receives the service's own
  // pointer, so a test can write into the copy; such writes do not alter the returned snapshot. A
  // failed lookup is recorded as a test failure and gives empty bytes.
  Bytes Find(const std::u16string &Name, const EFI_GUID &Guid, UINT8 **Data = nullptr) {
    VOID *Found = nullptr;
    UINTN Size = 0;
    EXPECT_EQ(Access->FindVariableInCache(Name.c_str(), &Guid, &Found, &Size), EFI_SUCCESS);
    if (Data != nullptr) *Data = static_cast<UINT8 *>(Found);
    const UINT8 *Bytes8 = static_cast<const UINT8 *>(Found);
    return Found == nullptr ? Bytes{} : Bytes(Bytes8, Bytes8 + Size);
  }

  SETUP_VARIABLE_ACCESS_PROTOCOL *Access = nullptr;
  // The full values as stored, password bytes included; expected results are derived from them.
  Bytes Passwords;
  Bytes Drive;
};

// Zeroes the bytes from From up to but not including To, stopping at the end of the value. It
// works on its own copy, so the caller's bytes stay whole.
Bytes Masked(Bytes Value, size_t From, size_t To) {
  for (size_t At = From; At < To && At < Value.size(); At++) Value[At] = 0;
  return Value;
}

TEST_F(SetupVariableAccessTest, FindHandsOutCopiesWithoutThePasswords) {
  EXPECT_EQ(Find(u"Var20", cachetest::kTestGuid), Bytes({1, 2, 3, 4}));
  UINT8 *Copy = nullptr;
  Find(u"Var20", cachetest::kTestGuid, &Copy);
  EXPECT_NE(Copy, gVariableCache[20].Data);  // Never the cache's own buffer.
  EXPECT_EQ(Find(u"JOXVYKSetup", cachetest::kTestGuid), Masked(Passwords, 0, 80));
  // The 18 bytes of state words stay readable; only bytes 18 to 145 are blanked.
  EXPECT_EQ(Find(u"Var6", cachetest::kTestGuid), Masked(Drive, 18, 146));

  VOID *Data = nullptr;
  UINTN Size = 0;
  struct Miss {
    const char16_t *name;
    const EFI_GUID *guid;
  };
  // Name and GUID must both match in full: a known name under another GUID, a mere prefix ("Var"),
  // a name that only begins with a known one ("Var200" against "Var20"), and BootOrder under the
  // wrong GUID.
  for (const Miss &M : {Miss{u"Var20", &cachetest::kOtherGuid}, Miss{u"Var", &cachetest::kTestGuid},
                        Miss{u"Var200", &cachetest::kTestGuid}, Miss{u"BootOrder", &cachetest::kTestGuid}}) {
    EXPECT_EQ(Access->FindVariableInCache(M.name, M.guid, &Data, &Size), EFI_NOT_FOUND);
  }
  EXPECT_EQ(Access->FindVariableInCache(nullptr, &cachetest::kTestGuid, &Data, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(SetupVariableAccessTest, WritesIntoACopyReachTheCacheButNeverThePasswords) {
  UINT8 *Copy = nullptr;
  Find(u"Var20", cachetest::kTestGuid, &Copy);
  Copy[1] = 0x77;
  UINT8 *Setup = nullptr;
  Find(u"JOXVYKSetup", cachetest::kTestGuid, &Setup);
  Setup[3] = 0x11;   // A password byte: refused.
  Setup[80] = 0;     // The flag: taken.
  // The next call of the service takes the changes in.
  Find(u"Var2", cachetest::kTestGuid);
  EXPECT_EQ(CacheBytes(20), Bytes({1, 0x77, 3, 4}));
  Bytes Expected = Passwords;
  Expected[80] = 0;
  EXPECT_EQ(CacheBytes(5), Expected);

  // A save writes what the copies changed.
  Find(u"Var20", cachetest::kTestGuid, &Copy);
  // No call of the service follows this write, so the save itself has to take the change in.
  Copy[0] = 0x66;
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(GetVar(20), Bytes({0x66, 0x77, 3, 4}));

  // A discard drops them.
  Find(u"Var20", cachetest::kTestGuid, &Copy);
  Copy[3] = 0x55;
  EXPECT_EQ(DiscardSetupChanges(0), EFI_SUCCESS);
  // The discard also puts the old byte back into the copy already handed out. Otherwise the save
  // below would find 0x55 there and take it for a new edit.
  EXPECT_EQ(Copy[3], 4);
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(GetVar(20), Bytes({0x66, 0x77, 3, 4}));
}

TEST_F(SetupVariableAccessTest, TablesAreCopiesToo) {
  // Slot 0 receives the cache entries, slot 1 the variable table.
  VOID *Tables[2] = {nullptr, nullptr};
  ASSERT_EQ(Access->GetVariableCacheTables(Tables), EFI_SUCCESS);
  auto *Cache = static_cast<VARIABLE_CACHE_ENTRY *>(Tables[0]);
  ASSERT_NE(Cache, nullptr);
  EXPECT_NE(Cache, gVariableCache);
  ASSERT_EQ(Cache[5].Size, 81u);
  // Copying the array alone would not do: each entry's Data would still point at the live buffer,
  // passwords and all.
  EXPECT_NE(Cache[5].Data, gVariableCache[5].Data);
  const UINT8 *Setup = static_cast<const UINT8 *>(Cache[5].Data);
  EXPECT_EQ(Bytes(Setup, Setup + 81), Masked(Passwords, 0, 80));
  ASSERT_NE(Tables[1], nullptr);
  EXPECT_NE(Tables[1], gVariableTable);
  EXPECT_EQ(std::memcmp(Tables[1], gVariableTable, gVariableTableSize), 0);
  EXPECT_EQ(Access->GetVariableCacheTables(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SetupVariableAccessTest, LoadAndSaveThroughTheServiceKeepThePasswords) {
  UINTN Size = 0;
  auto *Loaded = static_cast<UINT8 *>(Access->LoadVariableData(5, &Size));
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Bytes(Loaded, Loaded + Size), Masked(Passwords, 0, 80));
  Loaded[80] = 7;
  // Written back as handed out (password fields zero): the stored passwords stay.
  EXPECT_EQ(Access->SaveVariableData(5, Loaded, Size), EFI_SUCCESS);
  FreePool(Loaded);
  // Read from NVRAM, not from the cache: bytes 0 to 79 are the stored ones although zeros were
  // passed in, and only the flag changed, from 1 to 7.
  Bytes Expected = Passwords;
  Expected[80] = 7;
  EXPECT_EQ(cachetest::GetNv(u"JOXVYKSetup", cachetest::kTestGuid), Expected);
  // Other variables are written as given.
  const UINT8 Value[2] = {9, 9};
  EXPECT_EQ(Access->SaveVariableData(2, Value, 2), EFI_SUCCESS);
  EXPECT_EQ(GetVar(2), Bytes({9, 9}));
}

// The box callback has no context argument, so a test sets its answer here beforehand.
UINT8 sBoxSelection = 0;
// Leaves Selection untouched, so the caller cannot rely on it after an error.
EFI_STATUS EFIAPI FailingBox(CHAR16 *, CHAR16 *, UINT8, UINT8 *) { return EFI_NOT_READY; }
EFI_STATUS EFIAPI AnsweringBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection) {
  boottest::PostManagerRecorder::Boxes().push_back(std::u16string(Title) + u"|" + Message);
  *Selection = sBoxSelection;
  return EFI_SUCCESS;
}

TEST_F(SetupVariableAccessTest, MessageBoxByStringIds) {
  Recorder.Protocol.DisplayMessageBox = AnsweringBox;
  sBoxSelection = 1;
  EXPECT_EQ(Access->ShowMessageBoxById(&gSaveValuesBox, MESSAGE_BOX_YES_NO), 1);
  ASSERT_EQ(Recorder.Boxes().size(), 1u);
  EXPECT_EQ(Recorder.Boxes()[0], u"Save Setup Values|Save configuration?");
  Recorder.Protocol.DisplayMessageBox = FailingBox;
  // 255 means no answer was obtained, for a failing box as well as for a null one; 1 above is the
  // user's selection passed through.
  EXPECT_EQ(Access->ShowMessageBoxById(&gSaveValuesBox, MESSAGE_BOX_YES_NO), 255);
  EXPECT_EQ(Access->ShowMessageBoxById(nullptr, MESSAGE_BOX_YES_NO), 255);
}

TEST_F(SetupVariableAccessTest, UserProfileToolNeedsAUsbDrive) {
  // Made-up addresses that serve only as marks to compare; nothing may dereference them.
  LAYOUT_NODE *Shown = reinterpret_cast<LAYOUT_NODE *>(0x1000);
  gCurrentPageNode = Shown;
  fakes::Calls().clear();
  VOID *Callback = reinterpret_cast<VOID *>(0x2000);
  EXPECT_EQ(Access->LaunchUserProfileTool(Callback), EFI_LOAD_ERROR);
  // Without a USB file system the list is freed again, a message is shown, and neither the current
  // page nor the callback changes.
  EXPECT_EQ(fakes::Calls(), (std::vector<std::string>{"RefreshFileSystemList", "GetUsbFileSystemCount",
                                                      "FreeFileSystemList", "ShowMessageText"}));
  EXPECT_EQ(std::u16string(static_cast<const char16_t *>(fakes::Arguments()["ShowMessageText"][0])),
            u"Unable to launch NOVU User Profile");
  EXPECT_EQ(gCurrentPageNode, Shown);
  EXPECT_EQ(gUserProfileCallback, nullptr);

  fakes::Calls().clear();
  fakes::Results()["GetUsbFileSystemCount"] = 1;
  EXPECT_EQ(Access->LaunchUserProfileTool(Callback), EFI_SUCCESS);
  // The second ShowLayoutPage comes after the modal loop and brings back the page that was shown
  // before.
  EXPECT_EQ(fakes::Calls(), (std::vector<std::string>{"RefreshFileSystemList", "GetUsbFileSystemCount",
                                                      "ShowUserProfilePage", "ShowLayoutPage", "RunGuiModalLoop",
                                                      "ShowLayoutPage"}));
  EXPECT_EQ(gUserProfileCallback, Callback);
  EXPECT_EQ(gCurrentPageNode, Shown);
  EXPECT_EQ(fakes::Arguments()["ShowLayoutPage"][0], Shown);
  // The made-up node must not outlive the test.
  gCurrentPageNode = nullptr;
}

TEST_F(SetupVariableAccessTest, InstallSignalsEveryTimeAndTheReservedSlotSucceeds) {
  SignalCounter Ready;
  // Watching starts after the install in SetUp, so only the install below is counted.
  Ready.Watch(&gSetupVariableAccessReadyGuid);
  InstallSetupVariableAccessProtocol();
  EXPECT_EQ(Ready.count, 1);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gSetupVariableAccessProtocolGuid, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);  // The second install changed nothing.
  FreePool(Handles);
  EXPECT_EQ(Access->ReturnSuccess(), EFI_SUCCESS);
  gGuiBusyFlags = 2;
  EXPECT_EQ(Access->GetGuiBusyFlags(), 2u);
  gGuiBusyFlags = 0;
}

TEST_F(SetupVariableAccessTest, EngineStateAnswersThePostKeysAndStopsTheTimer) {
  PLATFORM_RECORD Policy = {};
  EFI_HANDLE PolicyHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&PolicyHandle, &gPlatformRecordGuid, EFI_NATIVE_INTERFACE, &Policy),
            EFI_SUCCESS);
  // The policy has to be installed before this call, which looks it up and keeps the pointer.
  InstallEngineStateProtocol();
  EXPECT_EQ(gPostPasswordPolicy, &Policy);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEngineStateProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  auto *State = static_cast<ENGINE_STATE_PROTOCOL *>(Interface);

  // Starting at 9 shows that the call writes both outputs, even when it returns EFI_NOT_READY.
  UINT8 EnterSetup = 9;
  UINT32 BootFlow = 9;
  gEnterSetupRequested = 0;
  gBootFlowState = 0;
  EXPECT_EQ(State->GetPostKeyState(&EnterSetup, &BootFlow), EFI_NOT_READY);
  EXPECT_EQ(EnterSetup, 0);
  EXPECT_EQ(BootFlow, 0u);
  // A non-zero boot flow is enough for success, with no request to enter setup.
  gBootFlowState = 3;
  EXPECT_EQ(State->GetPostKeyState(&EnterSetup, &BootFlow), EFI_SUCCESS);
  EXPECT_EQ(BootFlow, 3u);
  gBootFlowState = 0;

  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &gPostKeyTimer), EFI_SUCCESS);
  // Kept because the stop clears the global, and the old handle is needed to show that the event
  // was really closed.
  EFI_EVENT Timer = gPostKeyTimer;
  EXPECT_EQ(State->StopPostKeyTimer(), EFI_SUCCESS);
  EXPECT_EQ(gPostKeyTimer, nullptr);
  EXPECT_NE(gBS->CloseEvent(Timer), EFI_SUCCESS);  // Closed already.
  // With no timer left, stopping again still succeeds.
  EXPECT_EQ(State->StopPostKeyTimer(), EFI_SUCCESS);

  // Taken back as a failing entry does: both services are gone, and installed again once.
  InstallEngineStateProtocol();
  // The engine state was installed twice, yet one uninstall removes it: repeated installs do not
  // stack.
  UninstallEngineStateProtocol();
  UninstallSetupVariableAccessProtocol();
  EXPECT_EQ(gBS->LocateProtocol(&gEngineStateProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(gPostPasswordPolicy, nullptr);
  InstallEngineStateProtocol();
  EXPECT_EQ(gBS->LocateProtocol(&gEngineStateProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
}

}  // namespace

// The engine linked with the real screens, boot and update libraries: every handler that the
// hook and hot-key tables name exists there and runs in its hook's shape.
#include <gtest/gtest.h>

#include "engine/Hooks.h"
#include "engine/Keys.h"
#include "engine/Services.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/seams/UpdateSeam.h"
#include "platform/Library/UefiLib.h"

namespace {

TEST(ProductLink, EveryHookPointRunsThroughTheRealHandlers) {
  HOOK_HANDLER Plain[] = {
      RunDrawPostLogoHook,         RunEnterSetupHook,           RunProceedToBootHook,
      RunEngineInitHook,           RunPostManagerStartHook,     RunBeforeLegacyBootHook,
      RunAfterLegacyBootHook,      RunBeforeEfiBootHook,        RunAfterEfiBootHook,
      RunBootOptionsSavedHook,     RunAfterLoadDefaultsHook,    RunPostWaitLoopHook,
      RunInvalidKeyHook,           RunAfterRestoreUserDefaultsHook, RunAfterLoadDefaultBootOrderHook,
      RunAfterDiscardChangesHook,  RunSetupValueChangedHook,    RunShowBootMenuHook,
      RunBootMenuSelectionHook,    RunBeforeResetHook,          RunBootOverrideHook,
      RunPostScreenReadyHook,      RunSetupInitHook,            RunPostTextScreenHook,
      RunLogoDismissedHook,        RunAfterSetupInitHook,       RunUnnamed27Hook,
  };
  for (HOOK_HANDLER Runner : Plain) Runner();
  RunCheckPostKeysHook(nullptr, nullptr);
  RunLoadDefaultsHook(nullptr, nullptr);
  RunUnnamed24Hook(nullptr, nullptr);
  EXPECT_EQ(RunUnnamed10Hook(nullptr), EFI_SUCCESS);
  EXPECT_EQ(RunUnnamed13Hook(nullptr), EFI_SUCCESS);
  // Until the password prompts are built, no prompt is passed.
  EXPECT_EQ(RunCheckPostPasswordHook(), 0);
  KEY_RECORD Enter = {};
  Enter.UnicodeChar = 0x0D;
  EXPECT_EQ(RunMapKeyHook(&Enter), KEY_ACTION_ENTER);
  POINTER_EVENT_RECORD Click = {0, 0, 4};
  EXPECT_EQ(RunMapMouseActionHook(&Click), KEY_ACTION_ENTER);
  UINT8 Attribute = 0;
  UINT8 *Colors[15] = {&Attribute};
  EXPECT_EQ(RunGetColorsHook(Colors), EFI_SUCCESS);
  EXPECT_EQ(Attribute, 0x70);
}

TEST(ProductLink, HotKeysAndSessionStandIns) {
  for (const HOT_KEY_ENTRY &Row : gHotKeyTable) {
    KEY_RECORD Key = {};
    Key.ScanCode = Row.ScanCode;
    DispatchHotKey(&Key);
  }
  // Without the graphical session, setup answers as a board without graphics output does.
  EXPECT_EQ(RunGuiSession(nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(RefreshFileSystemList(), EFI_SUCCESS);
  EXPECT_EQ(GetUsbFileSystemCount(), 0u);
}

// Every global and operation that the boot seam declares links against the real boot library and
// answers as "nothing loaded yet".
TEST(ProductLink, BootSeamStandIns) {
  EXPECT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  InitPostScreen();
  StartPostInputPhase();
  SwitchToTextPostScreen();
  InvalidateBootLogoTable();
  // The real loader: a bare board has no collation service, so nothing is loaded.
  EXPECT_EQ(LoadBootOptions(), EFI_NOT_FOUND);
  EXPECT_EQ(gBootOptions, nullptr);
  EXPECT_EQ(gBootOptionCount + gDriverOptionCount, 0u);
  EXPECT_EQ(FindBootOption(1), nullptr);
  EXPECT_EQ(FindDriverOption(1), nullptr);
  EXPECT_EQ(GetBootOptionName(nullptr), nullptr);
  EXPECT_EQ(gCurrentBootOption, nullptr);
  EXPECT_EQ(gFreeBootNumber, 0xFFFF);
  EXPECT_EQ(gFreeDriverNumber, 0xFFFF);
  EXPECT_EQ(gPostStatus + gPostManagerCallCount + gEnterSetupRequested + gBootFlowState, 0u);
  // The post screen is built: its input phase starts the post key timer.
  ASSERT_NE(gPostKeyTimer, nullptr);
  EXPECT_EQ(gBS->CloseEvent(gPostKeyTimer), EFI_SUCCESS);
  gPostKeyTimer = nullptr;
  UINT16 Value = 1;
  UINTN Offset = 0;
  UINTN Width = 2;
  VOID *Converted = nullptr;
  EXPECT_EQ(UpdateLegacyDevOrderEntry(&Value, &Offset, &Width, &Converted), EFI_UNSUPPORTED);
  EXPECT_EQ(Converted, nullptr);
  EXPECT_EQ(LocateLegacyBios(), EFI_NOT_FOUND);
  RefreshHddSecurityPage();
  RunHddSecurityCommandOnce();
  InstallEngineStateProtocol();
  InstallSetupVariableAccessProtocol();
}

}  // namespace

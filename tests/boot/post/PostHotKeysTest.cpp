// The post hot keys read from the emulated keyboard, and the boot-menu flow under the passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/options/BootOptions.h"
#include "boot/passwords/Passwords.h"
#include "boot/post/PostHotKeys.h"
#include "boot/post/PostManager.h"
#include "engine/EngineState.h"
#include "engine/seams/BootSeam.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/KeyScript.h"
#include "host/consoles/Keyboard.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

namespace {

// Queues key presses on the emulated keyboard, runs the hot-key check by hand and reads the
// outcome from engine globals. Some cases first set those globals, or the password bytes of the
// setup variable, to the state under test. The consoles have to be installed before a key can be
// pressed, so SetUp does that, and TearDown resets the engine state.
class PostHotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS); }
  void TearDown() override { ResetEngineState(); }

  // A script that fails to parse ends only this helper: the fatal assertion returns from Press,
  // and the calling test runs on with no keys queued.
  static void Press(const std::string &Keys) {
    host::consoles::KeyScript Script = host::consoles::ParseKeyScript(Keys);
    ASSERT_TRUE(Script.error.empty()) << Script.error;
    for (const auto &Step : Script.steps) host::consoles::Consoles()->keyboard->Press(Step.stroke);
  }
};

struct HotKeyCase {
  const char *keys;
  UINT8 setup;
  UINT32 flow;
};

class HotKeyTableTest : public PostHotKeysTest, public ::testing::WithParamInterface<HotKeyCase> {};

// A first key without a meaning still settles the matter: "a,Del" leaves setup at 0 although Del
// alone requests it. A modifier also takes the meaning away, as in Ctrl+Del.
TEST_P(HotKeyTableTest, TheFirstKeyDecides) {
  Press(GetParam().keys);
  CheckPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gEnterSetupRequested, GetParam().setup) << GetParam().keys;
  EXPECT_EQ(gBootFlowState, GetParam().flow) << GetParam().keys;
  EXPECT_EQ(host::consoles::Consoles()->keyboard->QueuedKeys(), 0u);  // The buffer is emptied.
}

INSTANTIATE_TEST_SUITE_P(Keys, HotKeyTableTest,
                         ::testing::Values(HotKeyCase{"Del", 1, 0}, HotKeyCase{"F2", 1, 0}, HotKeyCase{".", 1, 0},
                                           HotKeyCase{"Ctrl+Del", 0, 0}, HotKeyCase{"Alt+F2", 0, 0},
                                           HotKeyCase{"F8", 0, BOOT_FLOW_BOOT_MENU},
                                           HotKeyCase{"F8,Del", 0, BOOT_FLOW_BOOT_MENU},
                                           HotKeyCase{"a,Del", 0, 0}, HotKeyCase{"Tab", 0, 0}));

TEST_F(PostHotKeysTest, NothingIsReadOnceADecisionIsMade) {
  gEnterSetupRequested = 1;
  Press("F8");
  CheckPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gBootFlowState, 0u);
  // The F8 is still queued, so the check left before reading the keyboard instead of reading the
  // key and dropping it.
  EXPECT_EQ(host::consoles::Consoles()->keyboard->QueuedKeys(), 1u);
}

TEST_F(PostHotKeysTest, AKeyOptionBootsItsOwnOption) {
  gBootHotKeys = static_cast<BOOT_HOT_KEY *>(AllocateZeroPool(2 * sizeof(BOOT_HOT_KEY)));
  ASSERT_NE(gBootHotKeys, nullptr);
  gBootHotKeyCount = 2;
  gBootHotKeyCapacity = 2;
  // The first field is the UEFI scan code and the last the boot option. F3 matches the second
  // entry and has to give its option 7, not the index 1.
  gBootHotKeys[0] = {0x0B, 0, EFI_SHIFT_STATE_VALID, 0, 3};        // F1
  gBootHotKeys[1] = {0x0D, 0, EFI_SHIFT_STATE_VALID, 0, 7};        // F3
  Press("F3");
  CheckPostHotKeys(nullptr, nullptr);
  EXPECT_EQ(gBootFlowState, static_cast<UINT32>(BOOT_FLOW_KEY_OPTION));
  EXPECT_EQ(gHotKeyBootOption, 7);
}

TEST_F(PostHotKeysTest, TheBootMenuStaysClosedWhereThePasswordsSaySo) {
  // A user password alone keeps the menu closed even at access 2. With both passwords set, access
  // 2 opens it and access 1 does not.
  struct Case {
    bool user, admin;
    UINT32 access;
    bool opens;
  } Cases[] = {{false, false, 0, true}, {true, false, 2, false}, {true, true, 1, false},
               {true, true, 2, true},   {false, true, 0, true}};
  const EFI_GUID Guid = JOX_VYK_SETUP_VARIABLE_GUID;
  for (const Case &C : Cases) {
    std::vector<UINT8> Record(81, 0);
    if (C.user) Record[0] = 'U';
    if (C.admin) Record[40] = 'A';
    ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", Guid, 7, Record.data(), Record.size()), EFI_SUCCESS);
    gPasswordAccess = C.access;
    // An opened menu changes both globals, so each round puts them back; a leftover 1 would break
    // a later case that expects a closed menu.
    gPostStatus = POST_STATUS_WAITING_FOR_KEYS;
    gEnterSetupRequested = 0;
    // The status is EFI_SUCCESS for a refusal too, so only the two globals tell the outcomes
    // apart.
    EXPECT_EQ(OpenBootMenuFlow(), EFI_SUCCESS);
    EXPECT_EQ(gEnterSetupRequested, C.opens ? 1 : 0) << C.user << C.admin << C.access;
    EXPECT_EQ(gPostStatus, C.opens ? POST_STATUS_BOOT_MENU : POST_STATUS_WAITING_FOR_KEYS);
  }
  EXPECT_EQ(RequestFastBootFlow(), EFI_SUCCESS);
  EXPECT_EQ(gBootFlowState, static_cast<UINT32>(BOOT_FLOW_FAST_BOOT));
}

}  // namespace

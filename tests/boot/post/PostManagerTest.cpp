// The post-manager table: the screen slots' guards, the nested handshake, the early exit of a
// fast boot that setup interrupts, and the caller's task priority after the handshake.
#include <gtest/gtest.h>

#include "boot/post/PostManager.h"
#include "boot/passwords/Passwords.h"
#include "engine/EngineState.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace {

// Calls the slots of the post-manager table, and the handshake itself, with engine globals set by
// hand to the state under test. Those globals are the shared state: screen size, post status, open
// services, handshake depth and password access decide what a call answers, so they are set before
// it. Two helpers read back what the handshake leaves outside the globals, the BootFlow variable
// and the current task priority.
constexpr EFI_GUID kBootFlowGuid = BOOT_FLOW_VARIABLE_GUID;

class PostManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS); }
  void TearDown() override { ResetEngineState(); }

  // Returns 0xFFFFFFFF when the variable cannot be read, so a missing variable is not mistaken for
  // a stored 0. The start value 0xEEEEEEEE would show through if a successful read filled fewer
  // than four bytes.
  static UINT32 BootFlow() {
    UINT32 Flow = 0xEEEEEEEE;
    UINTN Size = sizeof(Flow);
    if (gRT->GetVariable(const_cast<CHAR16 *>(u"BootFlow"), const_cast<EFI_GUID *>(&kBootFlowGuid), nullptr, &Size,
                         &Flow) != EFI_SUCCESS) {
      return 0xFFFFFFFF;
    }
    return Flow;
  }
  // UEFI has no call that only reads the priority. Raising to the highest level is allowed from
  // every level and returns the old one, which is restored at once.
  static EFI_TPL CurrentTpl() {
    EFI_TPL Old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
    gBS->RestoreTPL(Old);
    return Old;
  }
};

TEST_F(PostManagerTest, TheTableIsPublishedWithEverySlot) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(InstallPostManagerProtocol(&Handle), EFI_SUCCESS);
  POST_MANAGER_PROTOCOL *Found = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Found)), EFI_SUCCESS);
  ASSERT_EQ(Found, &gPostManagerProtocol);
  // Reads the table as a plain array of pointers, which holds only while its first 18 members are
  // pointer-sized with nothing between them.
  VOID *const *Slots = reinterpret_cast<VOID *const *>(Found);
  for (int Slot = 0; Slot < 18; Slot++) EXPECT_NE(Slots[Slot], nullptr) << "slot " << Slot;
  // The mask leaves 0x34567805, a value that uses all four bytes, so a slot that returned only the
  // low byte would give 5 and fail.
  gPostStatus = 0x1234567805ULL & 0xFFFFFFFF;
  EXPECT_EQ(Found->GetPostStatus(), gPostStatus);
}

TEST_F(PostManagerTest, CursorSlotsKeepToTheScreen) {
  gMaxColumns = 80;
  gMaxRows = 25;
  POST_MANAGER_PROTOCOL &P = gPostManagerProtocol;
  EXPECT_EQ(P.SetPostCursorPosition(79, 24), EFI_SUCCESS);
  // Positions count from 0, so (79, 24) is the last cell of an 80 x 25 screen. The two refused
  // calls must also leave the stored position alone, which the read below shows.
  EXPECT_EQ(P.SetPostCursorPosition(79, 25), EFI_UNSUPPORTED);
  EXPECT_EQ(P.SetPostCursorPosition(80, 0), EFI_UNSUPPORTED);
  UINTN Column = 0, Row = 0;
  EXPECT_EQ(P.GetPostCursorPosition(&Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(Column, 79u);
  EXPECT_EQ(Row, 24u);
  gMaxRows = 10;  // A smaller screen since: never a row outside it.
  EXPECT_EQ(P.GetPostCursorPosition(&Column, &Row), EFI_SUCCESS);
  EXPECT_EQ(Row, 9u);
  EXPECT_EQ(P.GetPostCursorPosition(nullptr, &Row), EFI_INVALID_PARAMETER);
  UINT8 Attribute = 0;
  EXPECT_EQ(P.SetPostMessageAttribute(0x4E), EFI_SUCCESS);
  EXPECT_EQ(P.GetPostMessageAttribute(&Attribute), EFI_SUCCESS);
  EXPECT_EQ(Attribute, 0x4E);
}

TEST_F(PostManagerTest, ScreenSlotsRefuseWhatTheyCannotShow) {
  POST_MANAGER_PROTOCOL &P = gPostManagerProtocol;
  gPostServicesOpen = 0;
  EXPECT_EQ(P.DisplayPostMessage(const_cast<CHAR16 *>(u"x")), EFI_UNSUPPORTED);
  EXPECT_EQ(P.SwitchToPostScreen(), EFI_UNSUPPORTED);
  gPostServicesOpen = 1;
  EXPECT_EQ(P.DisplayPostMessageEx(const_cast<CHAR16 *>(u"x"), 2), EFI_UNSUPPORTED);
  // The post menu waits for the handshake.
  for (UINT32 Status = 0; Status < 3; Status++) {
    gPostStatus = Status;
    UINT16 Selection = 0;
    EXPECT_EQ(P.DisplayPostMenu(nullptr, 1, 2, nullptr, 0, &Selection), EFI_NOT_READY) << Status;
  }
  // Without console output every screen slot answers EFI_NOT_READY.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  // The console output is shared through the system table, so the pointer is saved first and put
  // back before the test goes on.
  gST->ConOut = nullptr;
  UINT8 Choice = 0;
  EXPECT_EQ(P.DisplayPostMessage(const_cast<CHAR16 *>(u"x")), EFI_NOT_READY);
  EXPECT_EQ(P.DisplayMessageBox(const_cast<CHAR16 *>(u"t"), const_cast<CHAR16 *>(u"m"), 1, &Choice), EFI_NOT_READY);
  EXPECT_EQ(P.DisplayInfoBox(const_cast<CHAR16 *>(u"t"), const_cast<CHAR16 *>(u"m"), 0, nullptr), EFI_NOT_READY);
  EXPECT_EQ(P.DrawGraphicsString(const_cast<CHAR16 *>(u"t"), 0, 0, 0, 0, 0), EFI_NOT_READY);
  gST->ConOut = ConOut;
  // The progress bar steps only once set up.
  EXPECT_EQ(P.StepProgressBar(), EFI_UNSUPPORTED);
  // The width 103 is cut to 100, a whole number of steps of 10, so that the last step ends exactly
  // at the bar's edge. The fields are filled in although the call answers EFI_NOT_FOUND.
  EXPECT_EQ(P.InitProgressBar(10, 20, 103, 8, 10), EFI_NOT_FOUND);
  EXPECT_EQ(gPostProgressBar.Width, 100u);
  EXPECT_EQ(gPostProgressBar.StepWidth, 10u);
  EXPECT_EQ(P.StepProgressBar(), EFI_NOT_FOUND);
  // The position moves by one step width even though the step itself answers EFI_NOT_FOUND.
  EXPECT_EQ(gPostProgressBar.Position, 10u);
}

TEST_F(PostManagerTest, ANestedHandshakeRunsOneSetupSessionOnly) {
  gHandshakeDepth = 1;  // The outer handshake is running a session.
  gPostStatus = POST_STATUS_IN_SETUP;
  EXPECT_EQ(gPostManagerProtocol.PostManagerHandshake(), EFI_SUCCESS);  // The session's status.
  // The nested call leaves the depth as it found it, so the outer handshake's count stays right.
  EXPECT_EQ(gHandshakeDepth, 1u);
  EXPECT_EQ(gPostServicesOpen, 1);
  EXPECT_EQ(gInSetup, 0);
  EXPECT_EQ(gPasswordAccess, PASSWORD_ACCESS_FULL);  // Setup entry with no administrator password.

  // At user level the nested call enters no setup at all.
  ResetEngineState();
  // The second half starts like a fresh test. The globals below are set after the reset so that it
  // cannot undo them.
  SetUp();
  gHandshakeDepth = 1;
  gPasswordAccess = PASSWORD_ACCESS_USER;
  EXPECT_EQ(gPostManagerProtocol.PostManagerHandshake(), EFI_UNSUPPORTED);
  EXPECT_EQ(gEnterSetupRequested, 0);
}

TEST_F(PostManagerTest, SetupDuringFastBootEndsTheHandshakeAtTheCallersPriority) {
  UINT32 Fast = BOOT_FLOW_FAST_BOOT;
  ASSERT_EQ(host::SetVariableRaw(u"BootFlow", kBootFlowGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, &Fast, sizeof(Fast)),
            EFI_SUCCESS);
  gEnterSetupRequested = 1;
  // The value 1 is only a non-null marker and must not be called through; it goes back to null
  // before the teardown.
  gConsoleControl = reinterpret_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(1);  // The post screen is up.
  // The call is made above the lowest level on purpose: from the lowest, a handshake that wrongly
  // dropped the priority on its early exit would go unnoticed.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS Status = PostManagerHandshake();
  // Read before RestoreTPL, which would hide the level the handshake returned at.
  EFI_TPL After = CurrentTpl();
  gBS->RestoreTPL(Old);
  gConsoleControl = nullptr;
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_EQ(After, static_cast<EFI_TPL>(TPL_CALLBACK));
  // A result of 0, not 0xFFFFFFFF, shows that the variable still exists and now holds 0. The
  // request is cleared there and in the global.
  EXPECT_EQ(BootFlow(), 0u);
  EXPECT_EQ(gBootFlowState, 0u);
  EXPECT_EQ(gHandshakeDepth, 0u);
  EXPECT_EQ(gPostStatus, POST_STATUS_WAITING_FOR_KEYS);
}

}  // namespace

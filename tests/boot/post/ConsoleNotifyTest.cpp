// The console-arrival notifications: which arrivals count, when the post screen and the input
// phase start, what is ignored once setup or boot has begun; the logo-status service; and the
// message box of slot 4 over the text post screen, which puts the screen's pixels back.
#include <gtest/gtest.h>

#include <vector>

#include "boot/post/ConsoleNotify.h"
#include "boot/post/PostManager.h"
#include "engine/EngineState.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/Keyboard.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"

namespace {

// A device path of one end node: enough for "the handle carries a device path".
const UINT8 kEndPath[4] = {0x7F, 0xFF, 4, 0};

EFI_CONSOLE_CONTROL_SCREEN_MODE sConsoleMode = EfiConsoleControlScreenText;
EFI_STATUS EFIAPI GetMode(EFI_CONSOLE_CONTROL_PROTOCOL *, EFI_CONSOLE_CONTROL_SCREEN_MODE *Mode, BOOLEAN *,
                          BOOLEAN *) {
  if (Mode != nullptr) *Mode = sConsoleMode;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetMode(EFI_CONSOLE_CONTROL_PROTOCOL *, EFI_CONSOLE_CONTROL_SCREEN_MODE Mode) {
  sConsoleMode = Mode;
  return EFI_SUCCESS;
}

class ConsoleNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, &mGop), EFI_SUCCESS);
    mControl = {};
    mControl.GetMode = GetMode;
    mControl.SetMode = SetMode;
  }
  void TearDown() override { ResetEngineState(); }

  // A new handle with Guid (and a device path when asked): the registrations see it arrive.
  static EFI_HANDLE Arrive(EFI_GUID *Guid, VOID *Interface, bool WithPath = false) {
    EFI_HANDLE Handle = nullptr;
    if (WithPath) {
      EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                              const_cast<UINT8 *>(kEndPath)),
                EFI_SUCCESS);
    }
    EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  VOID *mGop = nullptr;
  EFI_CONSOLE_CONTROL_PROTOCOL mControl{};
};

TEST_F(ConsoleNotifyTest, TheTableWatchesTheFiveConsolesInOrder) {
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  const CONSOLE_NOTIFY_ENTRY *Table = ConsoleNotifyTable();
  const EFI_GUID *Guids[] = {&gEfiGraphicsOutputProtocolGuid, &gEfiConsoleControlProtocolGuid,
                             &gEfiSimpleTextInProtocolGuid, &gEfiSimpleTextOutProtocolGuid,
                             &gPointerDeviceProtocolGuid};
  const UINT32 Bits[] = {1, 2, 4, 8, 16};
  for (int Index = 0; Index < 5; Index++) {
    EXPECT_TRUE(CompareGuid(Table[Index].Protocol, Guids[Index])) << Index;
    EXPECT_EQ(Table[Index].MaskBit, Bits[Index]);
    EXPECT_EQ(Table[Index].NeedsDevicePath, Index == 0 ? 1u : 0u);
    EXPECT_NE(Table[Index].Event, nullptr);
    EXPECT_NE(Table[Index].Registration, nullptr);
  }
  EXPECT_EQ(Table[5].Protocol, nullptr);
  // The consoles installed before the registrations are not counted as arrivals: the handshake
  // starts the post screen itself then.
  EXPECT_EQ(gConsoleArrivalMask, 0u);
  EXPECT_EQ(gConsoleControl, nullptr);
}

TEST_F(ConsoleNotifyTest, ThePostScreenStartsOnceGraphicsControlAndTextOutputHaveArrived) {
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  // A graphics output without a device path does not count.
  (void)Arrive(&gEfiGraphicsOutputProtocolGuid, mGop);
  EXPECT_EQ(gConsoleArrivalMask, 0u);
  (void)Arrive(&gEfiGraphicsOutputProtocolGuid, mGop, true);
  EXPECT_EQ(gConsoleArrivalMask, CONSOLE_ARRIVED_GRAPHICS_OUTPUT);
  EXPECT_EQ(ConsoleNotifyTable()[0].Interface, mGop);
  EXPECT_EQ(static_cast<VOID *>(gGraphicsOutput), mGop);  // The post screen's interface.
  (void)Arrive(&gEfiConsoleControlProtocolGuid, &mControl);
  EXPECT_EQ(gConsoleControl, nullptr) << "the post screen started before the text output arrived";
  // A text input while the system table has no console input leaves its bit clear.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST->ConIn;
  gST->ConIn = nullptr;
  (void)Arrive(&gEfiSimpleTextInProtocolGuid, ConIn);
  EXPECT_EQ(gConsoleArrivalMask & CONSOLE_ARRIVED_TEXT_INPUT, 0u);
  // The text output completes the post screen's consoles, but without console input the input
  // phase waits.
  (void)Arrive(&gEfiSimpleTextOutProtocolGuid, gST->ConOut);
  EXPECT_EQ(gConsoleArrivalMask, CONSOLE_ARRIVED_GRAPHICS_OUTPUT | CONSOLE_ARRIVED_CONSOLE_CONTROL |
                                     CONSOLE_ARRIVED_TEXT_OUTPUT);
  EXPECT_NE(gConsoleControl, nullptr);
  EXPECT_EQ(gPostStatus, POST_STATUS_TEXT_SCREEN);  // No graphics post screen in this record.
  EXPECT_EQ(gPostInputStarted, 0);
  EXPECT_EQ(gPostKeyTimer, nullptr);
  // A later text input, with console input in the system table, starts it; the real input
  // handle is kept.
  gST->ConIn = ConIn;
  EFI_HANDLE InputHandle = gST->ConsoleInHandle;
  (void)Arrive(&gEfiSimpleTextInProtocolGuid, ConIn);
  EXPECT_NE(gConsoleArrivalMask & CONSOLE_ARRIVED_TEXT_INPUT, 0u);
  EXPECT_EQ(gPostInputStarted, 1);
  EXPECT_NE(gPostKeyTimer, nullptr);
  EXPECT_EQ(gST->ConsoleInHandle, InputHandle);
  // Started once: a further arrival neither starts the post screen again nor the input phase.
  EFI_EVENT Timer = gPostKeyTimer;
  gConsoleControl = nullptr;
  (void)Arrive(&gEfiSimpleTextOutProtocolGuid, gST->ConOut);
  EXPECT_EQ(gConsoleControl, nullptr);
  EXPECT_EQ(gPostKeyTimer, Timer);
}

TEST_F(ConsoleNotifyTest, ArrivalsDuringSetupOrBootAreIgnored) {
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  for (UINT32 Status : {POST_STATUS_IN_SETUP, POST_STATUS_BOOTING}) {
    gPostStatus = Status;
    (void)Arrive(&gEfiGraphicsOutputProtocolGuid, mGop, true);
    (void)Arrive(&gEfiConsoleControlProtocolGuid, &mControl);
    (void)Arrive(&gEfiSimpleTextOutProtocolGuid, gST->ConOut);
    EXPECT_EQ(gConsoleArrivalMask, 0u) << Status;
    EXPECT_EQ(gConsoleControl, nullptr) << Status;
  }
}

TEST_F(ConsoleNotifyTest, TheSecondGraphicsNotificationRefreshesThePostScreensOutput) {
  ASSERT_EQ(RegisterConsoleNotifications(), EFI_SUCCESS);
  gGraphicsOutput = nullptr;
  gPostStatus = POST_STATUS_IN_SETUP;  // Even when the first notification ignores arrivals.
  (void)Arrive(&gEfiGraphicsOutputProtocolGuid, mGop, true);
  EXPECT_NE(gGraphicsOutput, nullptr);
}

TEST_F(ConsoleNotifyTest, TheLogoStatusServiceAnswersSuccess) {
  EXPECT_EQ(MarkLogoNotDisplayed(), EFI_SUCCESS);  // No table: nothing to mark.
}

// Scribbles over the whole screen while the message box waits for its key.
bool sScribbled = false;
bool Scribble() {
  if (sScribbled || gGraphicsOutput == nullptr) return false;
  sScribbled = true;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = {0, 0, 0xFF, 0};
  (void)gGraphicsOutput->Blt(gGraphicsOutput, &Red, EfiBltVideoFill, 0, 0, 0, 0,
                             gGraphicsOutput->Mode->Info->HorizontalResolution,
                             gGraphicsOutput->Mode->Info->VerticalResolution, 0);
  host::consoles::KeyStroke Enter;
  Enter.key.UnicodeChar = u'\r';
  host::consoles::Consoles()->keyboard->Press(Enter);
  return true;
}

TEST_F(ConsoleNotifyTest, TheMessageBoxPutsTheTextPostScreensPixelsBack) {
  LocateGraphicsOutput();
  ASSERT_NE(gGraphicsOutput, nullptr);
  host::consoles::GraphicsDevice &Screen = *host::consoles::Consoles()->graphics;
  for (UINT32 Status : {POST_STATUS_TEXT_SCREEN, POST_STATUS_WAITING_FOR_KEYS}) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Blue = {0xFF, 0, 0, 0};
    ASSERT_EQ(gGraphicsOutput->Blt(gGraphicsOutput, &Blue, EfiBltVideoFill, 0, 0, 0, 0, 16, 16, 0), EFI_SUCCESS);
    gPostStatus = Status;
    sScribbled = false;
    host::AddIdleHook("scribble", Scribble);
    UINT8 Choice = 0;
    EXPECT_EQ(gPostManagerProtocol.DisplayMessageBox(const_cast<CHAR16 *>(u"Title"), const_cast<CHAR16 *>(u"Text"),
                                                     POST_MESSAGE_BOX_OK, &Choice),
              EFI_SUCCESS);
    host::RemoveIdleHook("scribble");
    EXPECT_TRUE(sScribbled);
    uint32_t Pixel = Screen.PixelAt(4, 4) & 0xFFFFFF;
    if (Status == POST_STATUS_TEXT_SCREEN) {
      EXPECT_EQ(Pixel, 0x0000FFu) << "the text post screen was not put back";
    } else {
      EXPECT_EQ(Pixel, 0xFF0000u) << "only the text post screen is saved";
    }
  }
}

}  // namespace

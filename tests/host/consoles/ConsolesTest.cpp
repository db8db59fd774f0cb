// The board's console set as the system table shows it.
#include <gtest/gtest.h>

#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"

namespace host::consoles {
namespace {

TEST(ConsolesTest, InstallFillsTheSystemTableAndShutdownRemovesTheSet) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  ConsoleSet *set = Consoles();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(gST->ConIn, set->keyboard->simpleTextIn());
  EXPECT_EQ(gST->ConOut, set->textOut->protocol());
  EXPECT_EQ(gST->StdErr, set->textOut->protocol());
  EXPECT_NE(gST->ConsoleInHandle, nullptr);
  EXPECT_NE(gST->ConsoleOutHandle, nullptr);
  EXPECT_EQ(gST->StandardErrorHandle, gST->ConsoleOutHandle);
  ASSERT_NE(set->graphics, nullptr);
  EXPECT_EQ(set->graphics->width(), 1024u);  // The board starts in its 1024 x 768 mode.
  EXPECT_EQ(set->graphics->height(), 768u);
  ASSERT_NE(set->pointer, nullptr);

  ASSERT_EQ(gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"hello")), EFI_SUCCESS);
  EXPECT_EQ(set->textOut->RowText(0).substr(0, 5), "hello");

  // The per-turn service of the pointer device reaches the board's pointer.
  int calls = 0;
  set->pointer->SetPeriodicHook([&] { calls++; });
  set->pointer->pointerDevice()->Periodic(nullptr);
  EXPECT_EQ(calls, 1);

  host::ShutdownCore();  // The state reset removes the set.
  EXPECT_EQ(Consoles(), nullptr);
  host::BootCore();
}

TEST(ConsolesTest, ABoardWithoutGraphicsOrPointer) {
  ConsoleOptions options;
  options.graphics = false;
  options.pointer = false;
  ASSERT_EQ(InstallConsoles(options), EFI_SUCCESS);
  EXPECT_EQ(Consoles()->graphics, nullptr);
  EXPECT_EQ(Consoles()->pointer, nullptr);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = Consoles()->control->protocol();
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenGraphics;
  BOOLEAN gop = TRUE;
  ASSERT_EQ(control->GetMode(control, &mode, &gop, nullptr), EFI_SUCCESS);
  EXPECT_EQ(mode, EfiConsoleControlScreenText);
  EXPECT_EQ(gop, FALSE);
  EXPECT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_UNSUPPORTED);
  RemoveConsoles();
  EXPECT_EQ(gST->ConIn, nullptr);
  EXPECT_EQ(gST->ConOut, nullptr);
}

TEST(ConsolesTest, ConsoleControlSwitchesScreensAndLocksInput) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_PROTOCOL *control = Consoles()->control->protocol();
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  EXPECT_EQ(Consoles()->control->screenMode(), EfiConsoleControlScreenGraphics);
  EXPECT_EQ(control->SetMode(control, EfiConsoleControlScreenMaxValue), EFI_UNSUPPORTED);

  KeyStroke stroke;
  ASSERT_TRUE(ParseKeyStroke("a", &stroke));
  Consoles()->keyboard->Press(stroke);
  ASSERT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"secret")), EFI_SUCCESS);
  EFI_CONSOLE_CONTROL_SCREEN_MODE mode;
  BOOLEAN locked = FALSE;
  ASSERT_EQ(control->GetMode(control, &mode, nullptr, &locked), EFI_SUCCESS);
  EXPECT_EQ(locked, TRUE);
  EFI_INPUT_KEY key{};
  EXPECT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_NOT_READY);
  EXPECT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"wrong")), EFI_ACCESS_DENIED);
  ASSERT_EQ(control->LockStdIn(control, const_cast<CHAR16 *>(u"secret")), EFI_SUCCESS);
  ASSERT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'a');
  EXPECT_EQ(control->LockStdIn(control, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host::consoles

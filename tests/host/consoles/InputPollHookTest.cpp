// The input-poll hook: every read of the keyboard and every pointer sample runs it once, never
// inside itself, so that a window can feed input while the driver polls in its own loop.
#include <gtest/gtest.h>

#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"

namespace host::consoles {
namespace {

TEST(InputPollHookTest, KeyReadsAndPointerSamplesRunTheHookWhichMayFeedInput) {
  ASSERT_EQ(InstallConsoles(), EFI_SUCCESS);
  ConsoleSet *set = Consoles();
  int calls = 0;
  // The hook plays the window: it types a key and reads the keyboard itself (not run again).
  SetInputPollHook([&] {
    calls++;
    KeyStroke stroke;
    stroke.key.UnicodeChar = u'k';
    set->keyboard->Press(stroke);
    EFI_INPUT_KEY key;
    (void)set->keyboard->simpleTextIn()->ReadKeyStroke(set->keyboard->simpleTextIn(), &key);
  });
  KEY_CODE_DATA data{};
  KEY_CODE_PROTOCOL *keyCode = set->keyboard->keyCode();
  EXPECT_EQ(keyCode->ReadEfiKey(keyCode, &data), EFI_NOT_READY);  // The hook's own read took it.
  EXPECT_EQ(calls, 1);
  POINTER_DEVICE_PROTOCOL *pointer = set->pointer->pointerDevice();
  ASSERT_EQ(pointer->Start(pointer, POINTER_START_POSITION | POINTER_START_BUTTONS), EFI_SUCCESS);
  SetInputPollHook([&] {
    calls++;
    set->pointer->MoveTo(7, 9);
  });
  ASSERT_EQ(pointer->Update(pointer), EFI_SUCCESS);
  INT32 x = 0, y = 0, z = 0;
  ASSERT_EQ(pointer->GetPosition(pointer, &x, &y, &z), EFI_SUCCESS);
  EXPECT_EQ(x, 7);  // The move fed by the hook is in this very sample.
  EXPECT_EQ(y, 9);
  EXPECT_EQ(calls, 2);
  SetInputPollHook(nullptr);
  EXPECT_EQ(keyCode->ReadEfiKey(keyCode, &data), EFI_NOT_READY);
  EXPECT_EQ(calls, 2);
  RemoveConsoles();
}

}  // namespace
}  // namespace host::consoles

// The path from the board's input devices to the windows, as the simulator's window drives it:
// keys pressed on the board's keyboard reach the focused window through the key-code protocol,
// and moves and buttons of the board's pointer reach the windows through its pointer-device
// protocol and the pointer tracker.
#include "tests/gui/input/InputTestSupport.h"

#include "host/consoles/Consoles.h"
#include "platform/Protocol/PointerDevice.h"

namespace {

using host::consoles::KeyStroke;
using host::consoles::PointerScriptStep;
using inputtest::MakeTraced;
using inputtest::Page;
using inputtest::Trace;

// The session's pointer-device record over the platform protocol: a fresh sample, the position
// and the button state; unchanged samples are no report.
struct BoardPointer {
  GUI_POINTER_DEVICE Device;
  INT32 LastX = -1;
  INT32 LastY = -1;
  UINT32 LastState = 0xFFFFFFFF;
  static EFI_STATUS EFIAPI Poll(GUI_POINTER_DEVICE *Record, GUI_POINTER_REPORT *Report) {
    auto *Self = reinterpret_cast<BoardPointer *>(Record);
    POINTER_DEVICE_PROTOCOL *Protocol = Record->Protocol;
    INT32 X = 0, Y = 0, Z = 0;
    UINT32 State = 0;
    if (EFI_ERROR(Protocol->Update(Protocol)) || EFI_ERROR(Protocol->GetPosition(Protocol, &X, &Y, &Z)) ||
        EFI_ERROR(Protocol->GetButtonState(Protocol, &State))) {
      return EFI_NOT_READY;
    }
    if (X == Self->LastX && Y == Self->LastY && State == Self->LastState) return EFI_NOT_READY;
    Self->LastX = X;
    Self->LastY = Y;
    Self->LastState = State;
    *Report = GUI_POINTER_REPORT{X,
                                 Y,
                                 State == POINTER_BUTTON_PRIMARY_HELD,
                                 State == POINTER_BUTTON_SECONDARY_HELD,
                                 State == POINTER_BUTTON_THIRD_HELD,
                                 State == POINTER_BUTTON_WHEEL_UP,
                                 State == POINTER_BUTTON_WHEEL_DOWN};
    return EFI_SUCCESS;
  }
};
static_assert(offsetof(BoardPointer, Device) == 0);

class BoardInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    consoles = host::consoles::Consoles();
    app = GetApplication();  // Finds the console's key-code protocol and the simple pointer.
    POINTER_DEVICE_PROTOCOL *Protocol = consoles->pointer->pointerDevice();
    ASSERT_EQ(Protocol->SetRange(Protocol, 0, 0, 1024, 768), EFI_SUCCESS);
    ASSERT_EQ(Protocol->Start(Protocol, POINTER_START_POSITION | POINTER_START_BUTTONS), EFI_SUCCESS);
    pointer.Device = {BoardPointer::Poll, Protocol};
    app->PointerDevice = &pointer.Device;
  }
  void TearDown() override {
    app->PointerDevice = nullptr;
    host::consoles::RemoveConsoles();
  }
  // One loop turn's input polls.
  void Turn() {
    PollKeyboard(app);
    PollPointer(app);
  }
  host::consoles::ConsoleSet *consoles = nullptr;
  CApplication *app = nullptr;
  BoardPointer pointer;
};

TEST_F(BoardInputTest, TheApplicationFindsTheBoardsKeyboardAndPointer) {
  EXPECT_EQ(app->KeyCode, consoles->keyboard->keyCode());
  EXPECT_EQ(app->SimplePointer, consoles->pointer->simplePointer());
  EXPECT_EQ(app->ResolutionX, consoles->pointer->simplePointer()->Mode->ResolutionX);
}

TEST_F(BoardInputTest, KeysTypedOnTheBoardReachTheFocusedWindow) {
  Page Screen;
  auto *Field = MakeTraced(Screen.root, &Screen.log, "field", 10, 10, 50, 20);
  Field->handlesKeys = TRUE;
  RegisterFocusable(app, Field, TRUE);
  FocusFirst(app);
  Screen.log.clear();
  KeyStroke Down;
  Down.key.ScanCode = SCAN_DOWN;
  KeyStroke Letter;
  Letter.key.UnicodeChar = u'x';
  KeyStroke Caps;
  Caps.toggleKey = EFI_CAPS_LOCK_ACTIVE;
  Caps.efiKey = EFI_KEY_CAPS_LOCK;
  consoles->keyboard->Press(Down);
  consoles->keyboard->Press(Caps);  // A lock key alone is no key for the GUI.
  consoles->keyboard->Press(Letter);
  Turn();
  EXPECT_EQ(Screen.log, (Trace{"field:key4", "field:key14"}));
  EXPECT_EQ(consoles->keyboard->QueuedKeys(), 0u);
}

TEST_F(BoardInputTest, AClickAndADragWithTheBoardsPointerReachTheWindows) {
  Page Screen;
  MakeTraced(Screen.root, &Screen.log, "button", 100, 100, 40, 20);
  Turn();  // The first sample: the pointer rests at the screen centre, outside the page.
  Screen.log.clear();
  host::consoles::PointerDevice &Mouse = *consoles->pointer;
  Mouse.MoveTo(110, 105);
  Turn();
  Mouse.SetButton(PointerScriptStep::Button::Primary, true);
  Turn();
  Mouse.SetButton(PointerScriptStep::Button::Primary, false);
  Turn();
  Turn();  // Nothing changed: no report, no event.
  EXPECT_EQ(Screen.log, (Trace{"button:hover@10,5", "button:press@10,5",
                               "button:release@10,5", "button:click@10,5", "button:hover@10,5"}));
  Screen.log.clear();
  Mouse.SetButton(PointerScriptStep::Button::Primary, true);
  Turn();
  Mouse.MoveTo(130, 110);
  Turn();
  Mouse.SetButton(PointerScriptStep::Button::Primary, false);
  Turn();
  EXPECT_EQ(Screen.log, (Trace{"button:press@10,5", "button:drag@30,10", "button:release@30,10",
                               "button:hover@30,10"}));
  Mouse.Wheel(1);
  Turn();
  EXPECT_EQ(app->KeyRecord.ScanCode, SCAN_UP);
  EXPECT_EQ(app->PointerX, 130);
}

}  // namespace

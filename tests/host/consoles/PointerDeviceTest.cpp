// The pointing device: pointer scripts and the two pointer protocols.
#include <gtest/gtest.h>

#include "host/consoles/PointerDevice.h"

namespace host::consoles {
namespace {

// Tests get a device that is already ranged, started and enabled, since a stopped device refuses
// updates and a disabled one keeps its old sample.
class PointerDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The range equals the size given to the constructor, so a move to 100,200 is read back as
    // 100,200. The upper bounds are exclusive: the largest position is 1023,767.
    ASSERT_EQ(p->SetRange(p, 0, 0, 1024, 768), EFI_SUCCESS);
    ASSERT_EQ(p->Start(p, POINTER_START_POSITION | POINTER_START_BUTTONS), EFI_SUCCESS);
    ASSERT_EQ(p->Enable(p), EFI_SUCCESS);
  }

  // One sample as the GUI takes it: update, position, button state.
  struct Sample {
    INT32 x, y, z;
    UINT32 button;
  };
  // Update comes first because the two getters report the sample it took, not the live device. The
  // checks are EXPECT because gtest's ASSERT macros return from the function and cannot be used in
  // one that returns a value.
  Sample Take() {
    Sample s{};
    EXPECT_EQ(p->Update(p), EFI_SUCCESS);
    EXPECT_EQ(p->GetPosition(p, &s.x, &s.y, &s.z), EFI_SUCCESS);
    EXPECT_EQ(p->GetButtonState(p, &s.button), EFI_SUCCESS);
    return s;
  }

  // Declared before the two protocol pointers, which are initialised from it in declaration order.
  PointerDevice device{1024, 768};
  POINTER_DEVICE_PROTOCOL *p = device.pointerDevice();
  EFI_SIMPLE_POINTER_PROTOCOL *simple = device.simplePointer();
};

TEST(PointerScriptTest, ParsesStepsAndRefusesBadOnes) {
  // A comma separates steps as well as the two coordinates of a move, so this text holds seven
  // steps. The wheel takes a direction, where down is -1, or a signed notch count.
  PointerScript script = ParsePointerScript("move:512,384,click:left,wait:100,press:right,release:right,wheel:down,wheel:-2");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.steps.size(), 7u);
  EXPECT_EQ(script.steps[0].kind, PointerScriptStep::Kind::Move);
  EXPECT_EQ(script.steps[0].x, 512);
  EXPECT_EQ(script.steps[0].y, 384);
  EXPECT_EQ(script.steps[1].kind, PointerScriptStep::Kind::Click);
  EXPECT_EQ(script.steps[1].button, PointerScriptStep::Button::Primary);
  EXPECT_EQ(script.steps[2].milliseconds, 100u);
  EXPECT_EQ(script.steps[3].button, PointerScriptStep::Button::Secondary);
  EXPECT_EQ(script.steps[5].wheel, -1);
  EXPECT_EQ(script.steps[6].wheel, -2);
  // In turn: a missing y, a non-number, a negative coordinate, an unknown button, zero notches, an
  // unknown direction, a non-numeric wait, an unknown step and an empty step between two commas.
  for (const char *bad : {"move:512", "move:a,3", "move:1,-3", "click:thumb", "wheel:0", "wheel:sideways", "wait:x",
                          "jump:1", "move:1,2,,click:left"}) {
    EXPECT_NE(ParsePointerScript(bad).error, "") << bad;
  }
}

TEST_F(PointerDeviceTest, AScriptedClickIsSeenAsPressThenRelease) {
  device.PlayScript(ParsePointerScript("move:100,200,click:left,move:300,400"));
  // The move takes no time and the press follows at once, so the first sample shows both.
  Sample s = Take();
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, 200);
  EXPECT_EQ(s.button, static_cast<UINT32>(POINTER_BUTTON_PRIMARY_HELD));
  EXPECT_TRUE(p->IsHeld(p));
  s = Take();  // The release is 50 ms later.
  EXPECT_EQ(s.button, static_cast<UINT32>(POINTER_BUTTON_PRIMARY_HELD));
  // The clock is advanced in microseconds, hence the factor of 1000.
  AdvanceClock(PointerDevice::kClickMilliseconds * 1000);
  s = Take();
  EXPECT_EQ(s.button, static_cast<UINT32>(POINTER_BUTTON_NONE));
  EXPECT_FALSE(p->IsHeld(p));
  // The step behind the click has to wait for the release, and ends the script.
  s = Take();
  EXPECT_EQ(s.x, 300);
  EXPECT_EQ(s.y, 400);
  EXPECT_TRUE(device.ScriptDone());
}

TEST_F(PointerDeviceTest, APollingLoopReachesALaterScriptedStep) {
  device.PlayScript(ParsePointerScript("wait:30,press:left"));
  int emptySamples = 0;
  // A sample that finds nothing new costs 1 ms of virtual time, so the 30 ms wait takes 30 empty
  // samples and the 31st sees the press. The cap of 1000 ends the loop if the press never comes.
  while (Take().button != static_cast<UINT32>(POINTER_BUTTON_PRIMARY_HELD) && emptySamples < 1000) {
    emptySamples++;
  }
  EXPECT_EQ(emptySamples, 30);
  EXPECT_EQ(NowMicroseconds(), 30'000u);
}

TEST_F(PointerDeviceTest, ButtonStatesAndTheWheelAreReportedByKind) {
  device.SetButton(PointerScriptStep::Button::Secondary, true);
  EXPECT_EQ(Take().button, static_cast<UINT32>(POINTER_BUTTON_SECONDARY_HELD));
  // Released before the next button goes down, so that one button at a time decides the reported
  // state.
  device.SetButton(PointerScriptStep::Button::Secondary, false);
  device.SetButton(PointerScriptStep::Button::Third, true);
  EXPECT_EQ(Take().button, static_cast<UINT32>(POINTER_BUTTON_THIRD_HELD));
  device.SetButton(PointerScriptStep::Button::Third, false);
  // Two notches are handed out over two samples, while z adds up to 2.
  device.Wheel(2);
  EXPECT_EQ(Take().button, static_cast<UINT32>(POINTER_BUTTON_WHEEL_UP));
  Sample s = Take();
  EXPECT_EQ(s.button, static_cast<UINT32>(POINTER_BUTTON_WHEEL_UP));  // Each notch once.
  EXPECT_EQ(s.z, 2);
  EXPECT_EQ(Take().button, static_cast<UINT32>(POINTER_BUTTON_NONE));
  device.Wheel(-1);
  EXPECT_EQ(Take().button, static_cast<UINT32>(POINTER_BUTTON_WHEEL_DOWN));
}

TEST_F(PointerDeviceTest, PositionIsClampedIntoTheRangeAndStoppedDevicesRefuseUpdates) {
  device.MoveTo(5000, -20);
  Sample s = Take();
  EXPECT_EQ(s.x, 1023);
  EXPECT_EQ(s.y, 0);
  // Narrowing the range also affects a pointer that has not moved: x was 1023 and is now at the
  // last column, 799.
  ASSERT_EQ(p->SetRange(p, 0, 0, 800, 600), EFI_SUCCESS);
  EXPECT_EQ(Take().x, 799);
  // A range whose minimum equals its maximum is empty and is refused.
  EXPECT_EQ(p->SetRange(p, 10, 0, 10, 600), EFI_INVALID_PARAMETER);

  ASSERT_EQ(p->Disable(p), EFI_SUCCESS);
  // The move is not lost while the device is disabled: it shows up as x = 10 once the device is
  // started and enabled again.
  device.MoveTo(10, 10);
  EXPECT_EQ(Take().x, 799);  // A disabled device keeps its sample.
  ASSERT_EQ(p->Stop(p), EFI_SUCCESS);
  EXPECT_EQ(p->Update(p), EFI_NOT_STARTED);
  ASSERT_EQ(p->Start(p, POINTER_START_POSITION | POINTER_START_BUTTONS), EFI_SUCCESS);
  ASSERT_EQ(p->Enable(p), EFI_SUCCESS);
  EXPECT_EQ(Take().x, 10);
  // A start that asks for neither position nor buttons is refused.
  EXPECT_EQ(p->Start(p, 0), EFI_INVALID_PARAMETER);
}

TEST_F(PointerDeviceTest, CursorStateAndUnusedSlots) {
  ASSERT_EQ(p->SetCursorState(p, POINTER_CURSOR_HIDDEN), EFI_SUCCESS);
  EXPECT_EQ(device.cursorState(), static_cast<uint32_t>(POINTER_CURSOR_HIDDEN));
  EXPECT_EQ(p->SetCursorState(p, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->Unused5(p), EFI_UNSUPPORTED);
  EXPECT_EQ(p->Revision, POINTER_DEVICE_REVISION);
  int calls = 0;
  device.SetPeriodicHook([&] { calls++; });
  int callerRecord = 0;
  // The argument is the address of a plain local, so the hook set above must stay untouched.
  p->Periodic(&callerRecord);  // Not this device's board: nothing is found, nothing runs.
  EXPECT_EQ(calls, 0);
}

TEST_F(PointerDeviceTest, SimplePointerReportsMovementSinceTheLastRead) {
  EFI_SIMPLE_POINTER_STATE state{};
  // With no movement and no button change there is nothing to report yet.
  EXPECT_EQ(simple->GetState(simple, &state), EFI_NOT_READY);
  EXPECT_EQ(simple->Mode->ResolutionX, simple->Mode->ResolutionY);
  EXPECT_NE(simple->Mode->ResolutionX, 0u);
  // The pointer begins at the centre, 512,384. The two moves add up to 10 + 5 = 15 across and -4
  // down, reported in one read.
  device.MoveTo(512 + 10, 384 - 4);
  device.MoveTo(512 + 15, 384 - 4);
  device.SetButton(PointerScriptStep::Button::Primary, true);
  ASSERT_EQ(simple->GetState(simple, &state), EFI_SUCCESS);
  EXPECT_EQ(state.RelativeMovementX, 15);
  EXPECT_EQ(state.RelativeMovementY, -4);
  EXPECT_EQ(state.LeftButton, TRUE);
  EXPECT_EQ(state.RightButton, FALSE);
  // The read used up the movement, and a button that is merely still held does not count as news.
  EXPECT_EQ(simple->GetState(simple, &state), EFI_NOT_READY);
  ASSERT_EQ(simple->Reset(simple, FALSE), EFI_SUCCESS);
  EXPECT_EQ(simple->GetState(simple, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host::consoles

// The pointer poll and the pointer tracker: button state machine, hover and leave, press,
// release, click and drag, the wheel as keys, the capture release when a page is shown, and
// the listener slots.
#include "tests/gui/input/InputTestSupport.h"

#include "gui/app/GuiState.h"
#include "gui/window/Desktop.h"

namespace {

using inputtest::At;
using inputtest::MakeTraced;
using inputtest::Page;
using inputtest::Trace;

TEST(PointerTracker, TrackerAndFocusGroupAreRegisteredOnFirstUse) {
  CPointerTracker *Tracker = GetPointerTracker();
  ASSERT_NE(Tracker, nullptr);
  EXPECT_EQ(GetPointerTracker(), Tracker);
  CApplication *App = GetApplication();
  // The slot check depends on nothing having registered a pointer listener before the tracker.
  // Later tests count on this too, as an extra listener then lands in slot 1.
  EXPECT_EQ(Tracker->PointerListenerSlot, 0);
  EXPECT_EQ(App->PointerListeners[0], Tracker);
  ASSERT_NE(Tracker->FocusGroup, nullptr);
  EXPECT_EQ(App->KeyListeners[Tracker->FocusGroup->KeyListenerSlot], Tracker->FocusGroup);
  // Before the first press the press point is -1, while after a press it holds real coordinates.
  EXPECT_EQ(Tracker->PressX, -1);
  // The first root replaces null, which is pushed; popping gives it back.
  CWindow *Root = PoolNew<CWindow>(nullptr);
  // The push is an ASSERT because the checks after it mean nothing if the root never got in.
  ASSERT_EQ(Tracker->PushHitTestRoot(Root), EFI_SUCCESS);
  EXPECT_EQ(Tracker->HitTestRoot, Root);
  Tracker->PopHitTestRoot();
  EXPECT_EQ(Tracker->HitTestRoot, nullptr);
  Tracker->PopHitTestRoot();  // Empty: nothing happens.
  EXPECT_EQ(Tracker->HitTestRoot, nullptr);
  Root->Release();
}

// Twelve nested roots are pushed and popped in reverse. Each pop must bring back the root pushed
// just before, and the last one the null that was there at the start.
TEST(PointerTracker, RootListGrowsAndForgetsADestroyedRoot) {
  CPointerTracker *Tracker = GetPointerTracker();
  std::vector<CWindow *> Roots;
  for (int Index = 0; Index < 12; Index++) {
    Roots.push_back(PoolNew<CWindow>(nullptr));
    ASSERT_EQ(Tracker->PushHitTestRoot(Roots.back()), EFI_SUCCESS);
  }
  // Only the name is dropped, not the entry. The roots above and below keep their depth, so the
  // loop meets null exactly at index 4 and Roots[3] one pop later.
  Roots[4]->Release();  // A pushed root goes away: the list no longer names it.
  for (int Index = 11; Index >= 0; Index--) {
    EXPECT_EQ(Tracker->HitTestRoot, Index == 4 ? nullptr : Roots[Index]);
    Tracker->PopHitTestRoot();
  }
  EXPECT_EQ(Tracker->HitTestRoot, nullptr);
  for (int Index = 0; Index < 12; Index++) {
    // Root 4 gave up its reference above, so releasing it again here would touch a freed window.
    if (Index != 4) Roots[Index]->Release();
  }
}

// Scripted sessions: the reports a user's hand makes, and the window events they give.
struct Session {
  const char *name;
  // One report is played per poll, and a button left out of a report counts as up in it.
  std::vector<GUI_POINTER_REPORT> reports;
  // Entries read "name:event@x,y", with the point measured from a window's corner and not from the
  // screen. The order of entries is compared too.
  Trace expected;
};

TEST(PointerTracker, ScriptedSessionsGiveTheWindowEvents) {
  // Window a starts at 20,20 and b at 100,100, so screen point 30,30 is 10,10 in a, and 110,110 is
  // 90,90 in a but 10,10 in b. The click limit counts per axis: from 30,30 to 50,50 is 20 each way
  // and still a click, while x 51 is 21 away and is not. A drag in between also rules out the
  // click, even though 40,34 lies within the limit.
  const Session Sessions[] = {
      {"press and release in place",
       {At(30, 30, 1), At(30, 30)},
       {"a:press@10,10", "a:release@10,10", "a:click@10,10", "a:hover@10,10"}},
      {"press, move, release: drags and no click",
       {At(30, 30, 1), At(35, 32, 1), At(40, 34, 1), At(40, 34)},
       {"a:press@10,10", "a:drag@15,12", "a:drag@20,14", "a:release@20,14", "a:hover@20,14"}},
      {"a release moved within 20 pixels is still a click",
       {At(30, 30, 1), At(50, 50)},
       {"a:press@10,10", "a:release@30,30", "a:click@30,30", "a:hover@30,30"}},
      {"a release moved further is none",
       {At(30, 30, 1), At(51, 30)},
       {"a:press@10,10", "a:release@31,10", "a:hover@31,10"}},
      {"hover, then leave for another window",
       {At(30, 30), At(110, 110)},
       {"a:hover@10,10", "a:leave@90,90", "b:hover@10,10"}},
      {"press on one window, release on another",
       {At(30, 30, 1), At(110, 110)},
       {"a:press@10,10", "a:release@90,90", "b:hover@10,10"}},
      {"secondary click",
       {At(110, 110, 0, 1), At(110, 110)},
       {"b:press2@10,10", "b:release2@10,10", "b:drag@10,10"}},
      {"third button on every report while held",
       {At(110, 110, 0, 0, 1), At(111, 110, 0, 0, 1)},
       {"b:third@10,10", "b:third@11,10"}},
  };
  for (const Session &Case : Sessions) {
    SCOPED_TRACE(Case.name);
    {
      // The inner block ends the page, and with it the windows, before the GUI state is reset. The
      // page's destructor releases the root while the log still exists, since the windows hold a
      // bare pointer to it.
      Page Screen;
      MakeTraced(Screen.root, &Screen.log, "a", 20, 20, 60, 60);
      MakeTraced(Screen.root, &Screen.log, "b", 100, 100, 60, 60);
      Screen.Play(Case.reports);
      EXPECT_EQ(Screen.log, Case.expected);
    }
    ResetGuiState();  // Each session starts with no button held.
  }
}

TEST(PointerTracker, PollTurnsButtonChangesIntoListenerCallsAndMovesTheCursor) {
  GetPointerTracker();
  Page Screen;
  CWindow *Cursor = PoolNew<CWindow>(nullptr);
  GetDesktop()->CursorWindow = Cursor;
  // The buttons change hands without a report in which all are up, so one poll has to produce both
  // the press of one button and the release of another. The press comes first: press2 precedes the
  // primary release.
  Screen.Play({At(10, 20), At(11, 21, 1), At(12, 22, 0, 1), At(13, 23, 1), At(14, 24, 0, 0, 1), At(15, 25)});
  CApplication *App = GetApplication();
  EXPECT_EQ(App->PointerX, 15);
  EXPECT_EQ(App->PointerY, 25);
  EXPECT_EQ(App->PrimaryHeld + App->SecondaryHeld + App->ThirdHeld, 0);
  // The cursor has no parent, so its absolute position is simply the point of the last report.
  EXPECT_EQ(Cursor->GetAbsoluteX(), 15);
  EXPECT_EQ(Cursor->GetAbsoluteY(), 25);
  // Primary press, a secondary press that releases the primary, a primary press that releases
  // the secondary, then the third button: each on the root, at the report's point.
  EXPECT_EQ(Screen.log, (Trace{"root:hover@10,20", "root:press@11,21", "root:press2@12,22", "root:release@12,22",
                               "root:click@12,22", "root:press@13,23", "root:release2@13,23", "root:third@14,24", "root:drag@15,25"}));
  // Cleared before the release so that the desktop does not go on pointing to a freed window.
  GetDesktop()->CursorWindow = nullptr;
  Cursor->Release();
}

TEST(PointerTracker, FocusMovesToTheClickedWindowAndTheFocusedOneHearsOfIt) {
  Page Screen;
  CWindow *A = MakeTraced(Screen.root, &Screen.log, "a", 20, 20, 60, 60);
  CWindow *B = MakeTraced(Screen.root, &Screen.log, "b", 100, 100, 60, 60);
  CApplication *App = GetApplication();
  RegisterFocusable(App, A, TRUE);
  RegisterFocusable(App, B, TRUE);
  SetFocus(App, A);
  // Drops the focusin that a has just traced, so the log holds only what the pointer causes.
  Screen.log.clear();
  Screen.Play({At(110, 110, 1), At(110, 110)});
  // Focus changes between the release and the click, so b already has the focus when its click
  // handler runs. The point a hears of is 10,10, measured from b's corner; from a's own corner it
  // would be 90,90.
  EXPECT_EQ(Screen.log, (Trace{"b:press@10,10", "a:outside@10,10", "b:release@10,10", "a:focusout", "b:focusin",
                               "b:click@10,10", "b:hover@10,10"}));
  EXPECT_EQ(Screen.tracker->FocusGroup->FocusedWindow(), B);
}

TEST(PointerTracker, NothingHappensWithoutAHitTestRootOrADevice) {
  CPointerTracker *Tracker = GetPointerTracker();
  // With no root there is no window to hit, so a full press, move and release must leave no
  // pressed window behind.
  Tracker->OnPrimaryPress(5, 5, 0);
  Tracker->OnPointerMove(6, 6, 0);
  Tracker->OnPrimaryRelease(5, 5, 0);
  EXPECT_EQ(Tracker->PressedWindow, nullptr);
  CApplication *App = GetApplication();
  App->PointerDevice = nullptr;
  PollPointer(App);
  // This zero also needs a fresh application state, since other tests in this file leave a real
  // position there.
  EXPECT_EQ(App->PointerX, 0);
  inputtest::ScriptedPointer Failing;  // No reports: every poll fails, nothing changes.
  App->PointerDevice = &Failing.Device;
  PollPointer(App);
  EXPECT_EQ(App->PrimaryHeld, 0);
  App->PointerDevice = nullptr;
}

// The unnamed namespace keeps this class apart from the one of the same name in KeyboardTest.cpp.
class KeyTrace : public CKeyListener {
 public:
  VOID OnKeyAction(KEY_ACTION Action) override { actions.push_back(Action); }
  std::vector<KEY_ACTION> actions;
};

TEST(PointerTracker, WheelIsTheUpOrDownKeyAndItsPositionIsIgnored) {
  Page Screen;
  MakeTraced(Screen.root, &Screen.log, "a", 20, 20, 60, 60);
  CApplication *App = GetApplication();
  KeyTrace Keys;
  ASSERT_GE(RegisterKeyListener(App, &Keys), 0);
  // An arbitrary mark, set to see whether the wheel overwrites more of the record than the scan
  // code.
  App->KeyRecord.EfiKey = 77;
  // This report also has the primary button down over window a. If the wheel did not take the
  // whole report, a would trace a press and the button would count as held.
  GUI_POINTER_REPORT Up = At(30, 30, 1);
  Up.WheelUp = 1;
  GUI_POINTER_REPORT Down = At(40, 40);
  Down.WheelDown = 1;
  Screen.Play({Up, Down});
  EXPECT_EQ(Keys.actions, (std::vector<KEY_ACTION>{KEY_ACTION_UP, KEY_ACTION_DOWN}));
  EXPECT_TRUE(Screen.log.empty());  // Neither the press nor the position was used.
  EXPECT_EQ(App->PointerX, 0);
  EXPECT_EQ(App->PrimaryHeld, 0);
  // The wheel puts its scan code into the same record that the keyboard fills, and the later of
  // the two reports wins.
  EXPECT_EQ(App->KeyRecord.ScanCode, SCAN_DOWN);
  EXPECT_EQ(App->KeyRecord.EfiKey, 77u);  // The rest of the record is kept.
}

class ReleaseTrace : public CPointerListener {
 public:
  explicit ReleaseTrace(Trace *Log) : log(Log) {}
  VOID OnPrimaryRelease(INT32 X, INT32 Y, UINT32 Buttons) override { log->push_back("extra:release"); }
  // Traced so that a reset during the capture release would show up as an extra entry; the test
  // expects none.
  VOID ResetPointer() override { log->push_back("extra:reset"); }
  Trace *log;
};

TEST(PointerTracker, ReleasingTheCaptureEndsAPressWithoutAClickAndDropsExtraListeners) {
  Page Screen;
  MakeTraced(Screen.root, &Screen.log, "a", 0, 0, 60, 60);
  CApplication *App = GetApplication();
  ReleaseTrace Extra(&Screen.log);
  INT32 Slot = RegisterPointerListener(App, &Extra);
  // Slot 0 is taken by the tracker, which the page has already created.
  ASSERT_EQ(Slot, 1);
  Screen.Play({At(10, 10, 1)});
  Screen.log.clear();
  ReleasePointerCapture(App);
  // The release arrives at 0,0, only 10 pixels per axis from the press at 10,10. By the distance
  // rule that would be a click, so the missing a:click shows that this path holds it back. The
  // extra listener still hears the release before its slot is emptied.
  EXPECT_EQ(Screen.log, (Trace{"a:release@0,0", "extra:release"}));
  EXPECT_EQ(App->PointerListeners[0], Screen.tracker);
  EXPECT_EQ(App->PointerListeners[Slot], nullptr);
  EXPECT_EQ(Screen.tracker->PressedWindow, nullptr);
  EXPECT_EQ(Screen.tracker->PressX, 10);  // The press point is given back.
  EXPECT_EQ(Screen.tracker->PressY, 10);
}

TEST(PointerTracker, ResetForgetsTheHoveredWindowSoItHearsNoLeave) {
  Page Screen;
  MakeTraced(Screen.root, &Screen.log, "a", 0, 0, 60, 60);
  Screen.Play({At(10, 10)});
  ResetPointerListeners(GetApplication());
  EXPECT_EQ(Screen.tracker->HoveredWindow, nullptr);
  // The point lies outside a, which ends at 60,60. Without the reset, a would get a leave before
  // the root's hover.
  Screen.Play({At(150, 150)});
  EXPECT_EQ(Screen.log, (Trace{"a:hover@10,10", "root:hover@150,150"}));
}

TEST(PointerTracker, ADestroyedWindowIsForgottenWhilePressedAndHovered) {
  Page Screen;
  CWindow *A = MakeTraced(Screen.root, &Screen.log, "a", 0, 0, 60, 60);
  // The first report sets the hovered window and the second the pressed one, so both pointers name
  // a at once.
  Screen.Play({At(10, 10), At(10, 10, 1)});
  EXPECT_EQ(Screen.tracker->PressedWindow, A);
  EXPECT_EQ(Screen.tracker->HoveredWindow, A);
  // From here on A is only a stale address, so the tracker has to drop both pointers during the
  // removal and not at the next report.
  Screen.root->RemoveChild(A);  // The parent's reference was the last.
  EXPECT_EQ(Screen.tracker->PressedWindow, nullptr);
  EXPECT_EQ(Screen.tracker->HoveredWindow, nullptr);
  Screen.Play({At(10, 10)});  // The release finds no pressed window.
  EXPECT_EQ(Screen.log.back(), "root:hover@10,10");
}

// The empty body compiles because the base class gives every listener method a default.
class NullListener : public CPointerListener {};

// The tracker is deliberately not fetched here: it would take pointer slot 0 and its focus group a
// key slot, and the loops expect numbering from 0.
TEST(PointerTracker, ListenerSlotsAreLimitedAndClearedOnlyByTheirHolder) {
  CApplication *App = GetApplication();
  NullListener Listeners[GUI_POINTER_LISTENER_COUNT + 1];
  for (int Index = 0; Index < GUI_POINTER_LISTENER_COUNT; Index++) {
    EXPECT_EQ(RegisterPointerListener(App, &Listeners[Index]), Index);
  }
  EXPECT_EQ(RegisterPointerListener(App, &Listeners[GUI_POINTER_LISTENER_COUNT]), -1);
  UnregisterPointerListener(App, 2, &Listeners[0]);  // Not its slot: left alone.
  EXPECT_EQ(App->PointerListeners[2], &Listeners[2]);
  UnregisterPointerListener(App, 2, &Listeners[2]);
  EXPECT_EQ(App->PointerListeners[2], nullptr);
  // Slots just below and just above the valid range must be ignored. The null listener would match
  // an empty slot, so the range itself has to be checked.
  UnregisterPointerListener(App, -1, nullptr);
  UnregisterPointerListener(App, GUI_POINTER_LISTENER_COUNT, nullptr);
  KeyTrace Keys[GUI_KEY_LISTENER_COUNT + 1];
  for (int Index = 0; Index < GUI_KEY_LISTENER_COUNT; Index++) {
    EXPECT_EQ(RegisterKeyListener(App, &Keys[Index]), Index);
  }
  EXPECT_EQ(RegisterKeyListener(App, &Keys[GUI_KEY_LISTENER_COUNT]), -1);
  UnregisterKeyListener(App, 1, &Keys[3]);
  EXPECT_EQ(App->KeyListeners[1], &Keys[1]);
  // The listeners are local arrays, so the tables must be emptied before they go out of scope.
  for (int Index = 0; Index < GUI_POINTER_LISTENER_COUNT; Index++) App->PointerListeners[Index] = nullptr;
  for (int Index = 0; Index < GUI_KEY_LISTENER_COUNT; Index++) App->KeyListeners[Index] = nullptr;
}

}  // namespace

// The application's deferred actions and timer owners, and the main and modal loops, traced
// turn by turn on the board's virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/forms/PageChanges.h"
#include "engine/seams/ScreensSeam.h"
#include "gui/app/Application.h"
#include "gui/app/Delegate.h"
#include "tests/gui/app/GuiAppTestSupport.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

using guitest::AdvanceMs;
using guitest::RecordingHandler;

// A timer owner that counts its ticks and runs a step on each.
class CountingOwner : public CTimerOwner {
 public:
  // The count rises before the step runs, so a step that reads ticks sees the number of the tick
  // it belongs to. The modal loop test below relies on this when it compares ticks with 1.
  VOID TickTimers() override {
    ticks++;
    if (onTick) onTick();
  }
  int ticks = 0;
  std::function<void()> onTick;
};

// A delegate that runs a step when invoked.
class StepDelegate : public CDelegate {
 public:
  explicit StepDelegate(std::function<void()> Step) : step(std::move(Step)) {}
  // The step is called without a check, so a StepDelegate must be given a callable one; an empty
  // std::function throws when called.
  VOID Invoke() override { step(); }
  std::function<void()> step;
};

// Runs a step at the start of every turn: a handler of the animation action that re-arms it.
class TurnHook : public CDeferredActionHandler {
 public:
  // Registers with argument 0 and raises AnimationPending at once, because an action runs only in
  // a turn that finds its flag raised. Without this first raise the hook would not run, and a loop
  // whose only exit is the step would not end.
  explicit TurnHook(std::function<void()> Step) : step(std::move(Step)) {
    RegisterDeferredAction(GetApplication(), this, DEFERRED_ACTION_ANIMATE, 0);
    GetApplication()->AnimationPending = 1;
  }
  VOID OnAction(INT32 Code, INT32 Argument) override {
    // The flag is raised again before the step, not after it. A step that starts a modal loop
    // thereby leaves the flag up for that loop, whose first turn calls this hook again.
    GetApplication()->AnimationPending = 1;
    step();
  }
  std::function<void()> step;
};

// Registration returns the slot, counted up from 0, so the expected numbers hold only if the table
// is empty when the test starts. Firing code 2 reaches slots 0 and 2, each with its own argument,
// and passes over slot 1, which has code 1.
TEST(DeferredActions, FireInSlotOrderForTheirCodeOnly) {
  CApplication *App = GetApplication();
  ASSERT_NE(App, nullptr);
  std::vector<std::string> Trace;
  RecordingHandler A(&Trace, "a"), B(&Trace, "b"), C(&Trace, "c");
  EXPECT_EQ(RegisterDeferredAction(App, &A, 2, 1), 0);
  EXPECT_EQ(RegisterDeferredAction(App, &B, 1, 0), 1);
  EXPECT_EQ(RegisterDeferredAction(App, &C, 2, 7), 2);
  FireDeferredAction(App, 2);
  // No slot is registered for code 5, so this adds nothing to the trace.
  FireDeferredAction(App, 5);
  EXPECT_EQ(Trace, (std::vector<std::string>{"a:2:1", "c:2:7"}));
}

// One handler may hold several slots, even with the same code. The table takes ten, numbered 0 to
// 9, and the next registration gets -1.
TEST(DeferredActions, EleventhRegistrationIsRefused) {
  CApplication *App = GetApplication();
  std::vector<std::string> Trace;
  RecordingHandler H(&Trace, "h");
  // The argument equals the slot number, so the trace shows which slot fired last.
  for (int Slot = 0; Slot < 10; Slot++) {
    EXPECT_EQ(RegisterDeferredAction(App, &H, 4, Slot), Slot);
  }
  RecordingHandler Late(&Trace, "late");
  EXPECT_EQ(RegisterDeferredAction(App, &Late, 4, 99), -1);
  FireDeferredAction(App, 4);
  // Ten entries ending in argument 9 show that the refused handler neither took a slot nor
  // replaced one.
  EXPECT_EQ(Trace.size(), 10u);
  EXPECT_EQ(Trace.back(), "h:4:9");
}

TEST(MainLoop, TurnRunsDueActionsInOrderThenTheSessionSteps) {
  CApplication *App = GetApplication();
  std::vector<std::string> Trace;
  RecordingHandler Paint(&Trace, "paint"), Compose(&Trace, "compose"), Animate(&Trace, "animate");
  // The actions are registered in the order animate, compose, paint, the reverse of the order
  // expected below. The turn's own order therefore decides what runs first, not the slot order.
  RegisterDeferredAction(App, &Animate, DEFERRED_ACTION_ANIMATE, 0);
  RegisterDeferredAction(App, &Compose, DEFERRED_ACTION_COMPOSE, 1);
  RegisterDeferredAction(App, &Paint, DEFERRED_ACTION_PAINT, 0);
  App->PaintPending = App->ComposePending = App->AnimationPending = 1;
  // The two addresses are made-up marks. The ShowLayoutPage fake records its arguments, and the
  // test compares them with these values without following them.
  gPendingPageShow = {1, reinterpret_cast<LAYOUT_NODE *>(0x1234), reinterpret_cast<VOID *>(0x55)};
  int Turns = 0;
  StepDelegate Exit([&] {
    Trace.push_back("deferred call");
    Turns++;
    // Ends the loop after the turn that runs this call, so Turns stays at 1.
    App->MainExitFlag = 1;
  });
  // Posted before the loop starts, so the first turn already finds it. It comes last in the trace,
  // after the three actions.
  Exit.Post();
  // The exit flag set before the loop starts is cleared: every loop runs at least one turn.
  App->MainExitFlag = 1;
  // Drops calls recorded so far, because the comparison below expects ShowLayoutPage to be the
  // whole log.
  fakes::Calls().clear();
  RunMainLoop(App);
  EXPECT_EQ(Trace, (std::vector<std::string>{"paint:1:0", "compose:2:1", "animate:3:0", "deferred call"}));
  EXPECT_EQ(Turns, 1);
  EXPECT_EQ(App->PaintPending + App->ComposePending + App->AnimationPending, 0);
  EXPECT_EQ(gPendingPageShow.Pending, 0);
  ASSERT_EQ(fakes::Calls(), std::vector<std::string>{"ShowLayoutPage"});
  EXPECT_EQ(fakes::Arguments()["ShowLayoutPage"][0], reinterpret_cast<const void *>(0x1234));
  EXPECT_EQ(fakes::Arguments()["ShowLayoutPage"][1], reinterpret_cast<const void *>(0x55));
  // The record is global and outlives the test, so the made-up addresses are cleared from it.
  gPendingPageShow = {};
}

// The second notification repeats the first one's handle and kind and is merged with it. The third
// has the same handle but another kind, so it gets an entry of its own: three notifications leave
// two entries, in order of arrival.
TEST(MainLoop, DrainsQueuedPackageChangesOncePerHandleAndKind) {
  CApplication *App = GetApplication();
  auto Handle = reinterpret_cast<EFI_HII_HANDLE>(0x10);
  ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Handle, PAGE_CHANGE_FORMSET_CHANGED), EFI_SUCCESS);
  ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Handle, PAGE_CHANGE_FORMSET_CHANGED), EFI_SUCCESS);
  ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, Handle, PAGE_CHANGE_FORMSET_REMOVED), EFI_SUCCESS);
  ASSERT_NE(gPageChangeQueue, nullptr);
  EXPECT_EQ(gPageChangeQueue->Count, 2u);
  EXPECT_EQ(gPageChangeQueue->First->Kind, static_cast<UINT64>(PAGE_CHANGE_FORMSET_CHANGED));
  EXPECT_EQ(gPageChangeQueue->Last->Kind, static_cast<UINT64>(PAGE_CHANGE_FORMSET_REMOVED));

  // The hook sets the exit flag in each turn it runs in and re-arms itself, so both RunMainLoop
  // calls below last one turn.
  TurnHook OneTurn([&] { App->MainExitFlag = 1; });
  // While a driver call runs inside the text page's drain, the main loop leaves the queue alone.
  gDriverCallActive = gPageChangeDrainActive = 1;
  RunMainLoop(App);
  EXPECT_EQ(gPageChangeQueue->Count, 2u);
  // With both flags down again, the same one-turn loop empties the queue and clears the pending
  // mark.
  gDriverCallActive = gPageChangeDrainActive = 0;
  RunMainLoop(App);
  EXPECT_EQ(gPageChangeQueue->Count, 0u);
  EXPECT_EQ(gPageChangeQueue->First, nullptr);
  EXPECT_EQ(gPageChangesPending, 0);
}

// Device must stay the first member. PollNothing casts the device pointer back to the whole
// record, which is valid only while both have the same address.
struct PointerDeviceRecord {
  GUI_POINTER_DEVICE Device;
  int Polls;
  int Periodic;
};

// Context is taken to be the device record. The count below can only rise in Record if the loop
// passes the registered device's address, and not, say, the protocol's.
VOID EFIAPI CountPeriodic(VOID *Context) { static_cast<PointerDeviceRecord *>(Context)->Periodic++; }

// Counts the poll and answers EFI_NOT_READY without writing to Report, so a turn gets no pointer
// input from it.
EFI_STATUS EFIAPI PollNothing(GUI_POINTER_DEVICE *Device, GUI_POINTER_REPORT *Report) {
  reinterpret_cast<PointerDeviceRecord *>(Device)->Polls++;
  return EFI_NOT_READY;
}

TEST(MainLoop, CallsThePointerDevicesPerTurnServiceWithItsRecord) {
  CApplication *App = GetApplication();
  static PointerDeviceRecord Record;
  static POINTER_DEVICE_PROTOCOL Protocol;
  // Both objects are static and would keep their counts and pointers if the test ran again in the
  // same process, so they are reset first.
  Record = {};
  Protocol = {};
  Protocol.Periodic = CountPeriodic;
  Record.Device.Poll = PollNothing;
  Record.Device.Protocol = &Protocol;
  App->PointerDevice = &Record.Device;
  // Sets both exit flags so that one hook can end the main loop and, later, the modal loop after a
  // single turn each.
  TurnHook OneTurn([&] { App->MainExitFlag = App->ModalExitFlag = 1; });
  RunMainLoop(App);
  EXPECT_EQ(Record.Polls, 1);
  EXPECT_EQ(Record.Periodic, 1);
  // A modal turn polls the pointer but has no per-turn device call.
  RunModalLoop(App);
  EXPECT_EQ(Record.Polls, 2);
  EXPECT_EQ(Record.Periodic, 1);
  // Detaches the record so that no later turn polls it.
  App->PointerDevice = nullptr;
}

// The hook never sets ModalExitFlag, so gModalSingleTurn alone ends these loops. The second call
// shows that the mode stays on until it is cleared and is not used up by the first loop.
TEST(ModalLoop, SingleTurnModeEndsEveryModalLoopAfterOneTurn) {
  CApplication *App = GetApplication();
  int Turns = 0;
  TurnHook Hook([&] { Turns++; });
  gModalSingleTurn = 1;
  RunModalLoop(App);
  EXPECT_EQ(Turns, 1);
  RunModalLoop(App);
  EXPECT_EQ(Turns, 2);
  EXPECT_EQ(App->ModalExitFlag, 0);  // Given back to the loop (none) that it interrupted.
  gModalSingleTurn = 0;
}

// The clock stands still in turn 1, so nothing is due. Turn 2 moves it by 100 ms, one whole
// interval, and the owner ticks, closes the loop and posts the delegate. Both trace entries carry
// the number 2 and no third turn follows.
TEST(ModalLoop, ClosingFromAHandlerEndsAfterTheRestOfThatTurn) {
  CApplication *App = GetApplication();
  guitest::StartClock();
  std::vector<std::string> Trace;
  int Turn = 0;
  TurnHook Hook([&] {
    Turn++;
    if (Turn == 2) AdvanceMs(100);
  });
  CountingOwner Owner;
  RegisterTimerOwner(App, &Owner, 100);
  // Turn is read when the delegate runs, not when it is posted, so "deferred 2" shows that the
  // call ran before another turn began.
  StepDelegate Deferred([&] { Trace.push_back("deferred " + std::to_string(Turn)); });
  Owner.onTick = [&] {
    Trace.push_back("tick " + std::to_string(Turn));
    App->ModalExitFlag = 1;  // The dialog closes inside a timer handler ...
    Deferred.Post();         // ... and the deferred calls of that turn still run.
  };
  RunModalLoop(App);
  EXPECT_EQ(Trace, (std::vector<std::string>{"tick 2", "deferred 2"}));
  EXPECT_EQ(Turn, 2);
}

// One hook serves both loops, and Nested tells it whose turn it is in. The inner loop ends through
// the same ModalExitFlag that the outer one watches, so the outer loop reaching turns 2 and 3
// shows that the inner exit was not left standing.
TEST(ModalLoop, ClosingANestedDialogLeavesTheOuterOneOpen) {
  CApplication *App = GetApplication();
  std::vector<std::string> Trace;
  int OuterTurns = 0;
  bool Nested = false;
  TurnHook Hook([&] {
    if (Nested) {
      Trace.push_back("inner closes");
      App->ModalExitFlag = 1;
      return;
    }
    OuterTurns++;
    Trace.push_back("outer turn " + std::to_string(OuterTurns));
    if (OuterTurns == 1) {
      // Must be set before the inner loop starts, since that loop's first turn calls this hook
      // again and would otherwise be counted as a turn of the outer dialog.
      Nested = true;
      RunModalLoop(App);  // A nested dialog opened from the outer dialog's handler.
      Nested = false;
      Trace.push_back("inner returned");
    }
    if (OuterTurns == 3) App->ModalExitFlag = 1;
  });
  RunModalLoop(App);
  EXPECT_EQ(Trace, (std::vector<std::string>{"outer turn 1", "inner closes", "inner returned", "outer turn 2",
                                             "outer turn 3"}));
}

TEST(Timers, OwnerIsTickedOncePerWholeIntervalWithTheRemainderCarried) {
  CApplication *App = GetApplication();
  guitest::StartClock();
  AdvanceMs(5000);  // Uptime before the owner registers is never caught up.
  CountingOwner Owner;
  ASSERT_GE(RegisterTimerOwner(App, &Owner, 100), 0);
  // The 5000 ms before registration would be 50 intervals, yet none is ticked: counting starts at
  // registration.
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 0);
  AdvanceMs(99);
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 0);
  // Completes the first interval, 99 + 1 = 100 ms, so the earlier run did not throw its 99 ms
  // away.
  AdvanceMs(1);
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 1);
  AdvanceMs(350);  // Three whole intervals and 50 ms over.
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 4);
  // Adds to the 50 ms carried over from the step before: 50 + 50 = 100, one more tick.
  AdvanceMs(50);
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 5);
  AdvanceMs(10000);  // A long stall: every interval is caught up in one turn.
  RunTimers(App);
  // 10000 / 100 = 100 further ticks on top of the 5 before.
  EXPECT_EQ(Owner.ticks, 105);
}

// Three intervals are due when the timers run. The first tick starts a one-turn modal loop, which
// runs the timers again while the outer run is still busy. The total must be 3, however the two
// runs share the ticks.
TEST(Timers, ATickThatRunsAModalLoopCountsNoIntervalTwice) {
  CApplication *App = GetApplication();
  guitest::StartClock();
  CountingOwner Owner;
  RegisterTimerOwner(App, &Owner, 100);
  bool InDialog = false;
  Owner.onTick = [&] {
    // Ticks that come while the dialog runs reach this step too. The two conditions keep them from
    // opening another dialog.
    if (Owner.ticks == 1 && !InDialog) {
      InDialog = true;
      gModalSingleTurn = 1;
      RunModalLoop(App);  // Runs the timers of its own turn.
      gModalSingleTurn = 0;
    }
  };
  AdvanceMs(300);
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 3);
  // One further interval gives exactly one tick, so the nested run left no interval over and lost
  // none.
  AdvanceMs(100);
  RunTimers(App);
  EXPECT_EQ(Owner.ticks, 4);
}

TEST(Timers, RegistrationIsRefusedWhenFullOrWithoutAnInterval) {
  CApplication *App = GetApplication();
  CountingOwner Owner;
  // An interval of 0 is refused without using up a slot: the loop below still starts at slot 0.
  EXPECT_EQ(RegisterTimerOwner(App, &Owner, 0), -1);
  for (int Slot = 0; Slot < GUI_TIMER_OWNER_COUNT; Slot++) {
    EXPECT_EQ(RegisterTimerOwner(App, &Owner, 100), Slot);
  }
  EXPECT_EQ(RegisterTimerOwner(App, &Owner, 100), -1);
}

}  // namespace

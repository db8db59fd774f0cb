// The clock, the timer manager and the animations on the board's virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gui/app/Animation.h"
#include "gui/app/Clock.h"
#include "gui/app/Timers.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/TimeStampLib.h"
#include "tests/gui/app/GuiAppTestSupport.h"

namespace {

using guitest::AdvanceMs;

// The first call measures the counter against one stall and later calls return the stored result,
// so the board's clock, which counts nanoseconds, moves by 1,000,000 once and not a second time.
TEST(Clock, CalibratesOnceAgainstStall) {
  uint64_t Before = host::Now();
  EXPECT_EQ(TscFrequency(), host::kTscTicksPerSecond);
  EXPECT_EQ(host::Now() - Before, 1000000u);  // One Stall of 1 ms.
  EXPECT_EQ(TscFrequency(), host::kTscTicksPerSecond);
  EXPECT_EQ(host::Now() - Before, 1000000u);
  AdvanceMs(2500);
  // The 2500 ms moved here plus the 1 ms of the calibration stall.
  EXPECT_EQ(GetClockMilliseconds(), 2501);
}

// Compares the conversion with exact 128-bit arithmetic for frequencies from 1000 up to the
// largest 64-bit value, where a plain 64-bit product of counter and 1000 would overflow.
TEST(Clock, MillisecondsMatchWideArithmeticOverRandomCounters) {
  // A fixed seed gives the same counters in each run, so a failure can be repeated.
  std::mt19937_64 Random(22);
  const uint64_t Frequencies[] = {host::kTscTicksPerSecond, 1000, 999999937, 0xFFFFFFFFFFFull, 1ull << 62,
                                  0xFFFFFFFFFFFFFFFFull};
  for (uint64_t Frequency : Frequencies) {
    // Writes the stored frequency directly, so the conversion works with this value and not with a
    // measured one.
    gTscFrequency = Frequency;
    for (int Round = 0; Round < 2000; Round++) {
      // The shift by 0 to 63 bits spreads the counters over all magnitudes. Unshifted, half of
      // them would have the top bit set and small ones would hardly occur.
      uint64_t Counter = Random() >> (Random() % 64);
      // The product can need about 74 bits, hence the 128-bit type. The lowest frequency is 1000,
      // so the quotient is never larger than the counter and fits in 64 bits again.
      uint64_t Exact = static_cast<uint64_t>(static_cast<unsigned __int128>(Counter) * 1000 / Frequency);
      uint64_t Got = TscToMilliseconds(Counter);
      // The shifted remainder may lose a fraction of a millisecond, never more.
      ASSERT_LE(Exact - Got, 1u) << "counter " << Counter << " at " << Frequency;
      // A result above the exact one already fails the line before, since the unsigned difference
      // wraps to a huge number. This line states that bound outright.
      ASSERT_LE(Got, Exact) << "counter " << Counter << " at " << Frequency;
    }
  }
  // The frequency is a global, and the checks below count on the board's own value.
  gTscFrequency = host::kTscTicksPerSecond;
  // Three and a half seconds of ticks.
  EXPECT_EQ(TscToMilliseconds(host::kTscTicksPerSecond * 3 + host::kTscTicksPerSecond / 2), 3500u);
  EXPECT_EQ(TscToMilliseconds(0), 0u);
}

class CountingCallback : public CTimerCallback {
 public:
  VOID OnTimerCallback() override { fired++; }
  int fired = 0;
};

class TimerWidget : public CWidget {
 public:
  explicit TimerWidget(CWindow *Parent) : CWidget(Parent) {}
  // Receives what the widget's window is sent. The recorded id shows which window timer fired.
  VOID OnTimer(INT32 TimerId) override { ids.push_back(TimerId); }
  std::vector<INT32> ids;
};

// The timer manager is itself a timer owner with an interval of 100 ms, so its timers count ticks
// of that length. A callback timer's id is its slot number with the top bit set, while a window
// timer is named by its plain slot number.
TEST(TimerManager, CallbackAndWindowTimersCountHundredMillisecondTicks) {
  CApplication *App = GetApplication();
  guitest::StartClock();
  CTimerManager *Manager = GetTimerManager();
  ASSERT_NE(Manager, nullptr);
  EXPECT_EQ(App->TimerOwners[Manager->OwnerSlot].Object, Manager);
  EXPECT_EQ(App->TimerOwners[Manager->OwnerSlot].Interval, 100);
  CountingCallback Callback;
  // Ten ticks of 100 ms make one second. The id is negative as an INT32 because of its top bit,
  // hence the cast in the check.
  INT32 Id = AddCallbackTimer(Manager, &Callback, 10);
  EXPECT_EQ(static_cast<UINT32>(Id), 0x80000000u);

  auto *Widget = PoolNew<TimerWidget>(nullptr);
  CWindow *Window = Widget->GetWindow();
  // Fills window slot 5 directly. The checks below expect this timer to fire at each tick and to
  // report the id 5.
  Manager->WindowTimers[5] = {1, Window, 1, 1, 5};

  // 25 ticks: the callback fires at the 10th and 20th, the window timer all 25 times.
  for (int Step = 0; Step < 25; Step++) {
    AdvanceMs(100);
    RunTimers(App);
  }
  EXPECT_EQ(Callback.fired, 2);  // Once a second.
  EXPECT_EQ(Widget->ids.size(), 25u);  // Every tick.
  EXPECT_EQ(Widget->ids.front(), 5);

  // One function removes both sorts: this id has the top bit and names a callback slot, the 5
  // after it names a window slot.
  RemoveTimer(Manager, Id);
  RemoveTimer(Manager, 5);
  RemoveTimer(Manager, 0x7FFFFFFF);  // Names no slot.
  // Another 20 ticks, enough for two more callbacks and twenty more window events if either timer
  // were still there.
  AdvanceMs(2000);
  RunTimers(App);
  EXPECT_EQ(Callback.fired, 2);
  EXPECT_EQ(Widget->ids.size(), 25u);
  // Gives up the creator's reference. The window still holds one, which goes when the window is
  // released.
  Widget->Release();
  Window->Release();
}

// The ids run from 0x80000000 upwards, one for each slot. A full table answers -1.
TEST(TimerManager, SixtyFifthCallbackTimerIsRefused) {
  CTimerManager *Manager = GetTimerManager();
  CountingCallback Callback;
  for (int Slot = 0; Slot < GUI_CALLBACK_TIMER_COUNT; Slot++) {
    ASSERT_EQ(static_cast<UINT32>(AddCallbackTimer(Manager, &Callback, 1)), 0x80000000u + Slot);
  }
  EXPECT_EQ(AddCallbackTimer(Manager, &Callback, 1), -1);
  // Slot 17 is now the only free one, so the next registration must take it and gets the same id
  // again.
  RemoveTimer(Manager, static_cast<INT32>(0x80000000u + 17));
  EXPECT_EQ(static_cast<UINT32>(AddCallbackTimer(Manager, &Callback, 1)), 0x80000000u + 17);
}

// Records what an animation reports to its client.
class TraceClient : public CAnimationClient {
 public:
  VOID AnimationStarted(INT32 Id) override { events.push_back("start"); }
  VOID AnimationFinished(INT32 Id) override { events.push_back("end"); }
  VOID AnimationProgress(INT32 Id, double Value) override {
    char Text[32];
    // Four significant digits without trailing zeros: 0.25 gives "0.25" and 1.0 gives "1". The
    // expected traces below depend on this form.
    std::snprintf(Text, sizeof(Text), "%.4g", Value);
    events.push_back(Text);
  }
  std::vector<std::string> events;
};

// Runs the animation action the way a loop turn does, after moving the clock.
void TickAfter(uint64_t Ms) {
  AdvanceMs(Ms);
  CApplication *App = GetApplication();
  if (App->AnimationPending) {
    // The flag goes down before the action fires, because the handler raises it again while an
    // animation is still running. Clearing it afterwards would wipe out that request, and the next
    // TickAfter would do nothing.
    App->AnimationPending = 0;
    FireDeferredAction(App, DEFERRED_ACTION_ANIMATE);
  }
}

// Calibrates the clock before each test, so the 1 ms stall does not count towards a pass.
struct AnimationFixture : ::testing::Test {
  void SetUp() override { guitest::StartClock(); }
  CAnimation Animation;
  TraceClient Client;
  // Duration and client are set before the start, since starting already reports to the client.
  void Start(UINT32 Duration) {
    Animation.Duration = Duration;
    Animation.Client = &Client;
    StartAnimation(&Animation);
  }
};

// 100 of 400 ms is a quarter. The second start in reverse begins at the far end and not at the
// 0.25 reached before: 1 - 0.25 = 0.75. It also reports a second "start".
TEST_F(AnimationFixture, QuarterOfAPassAfterAHundredMilliseconds) {
  Start(400);
  EXPECT_EQ(GetApplication()->AnimationPending, 1);
  TickAfter(100);
  EXPECT_DOUBLE_EQ(Animation.Progress, 0.25);
  Animation.Reverse = 1;
  StartAnimation(&Animation);
  TickAfter(100);
  EXPECT_DOUBLE_EQ(Animation.Progress, 0.75);
  EXPECT_EQ(Client.events, (std::vector<std::string>{"start", "0.25", "start", "0.75"}));
}

// The second step brings the time to 450 of 400 ms. The progress is held at 1, then the end is
// reported, and both pending flags stay down, so nothing asks for another animation tick.
TEST_F(AnimationFixture, RunsToItsEndAndStopsTicking) {
  Start(400);
  TickAfter(200);
  TickAfter(250);
  EXPECT_EQ(Animation.Running, 0);
  EXPECT_EQ(GetApplication()->AnimationPending, 0);
  EXPECT_EQ(GetAnimationManager()->TickPending, 0);
  EXPECT_EQ(Client.events, (std::vector<std::string>{"start", "0.5", "1", "end"}));
}

// At the end of a pass the direction flips and the animation runs on. "end" is reported for each
// pass, but "start" only once. Going back, 100 of 400 ms gives 1 - 0.25 = 0.75, and 300 ms more
// gives 0, where the direction flips again.
TEST_F(AnimationFixture, AutoReverseCountsBackDownAndRepeatStartsAgain) {
  Animation.AutoReverse = 1;
  Start(400);
  TickAfter(400);
  EXPECT_EQ(Animation.Reverse, 1u);
  TickAfter(100);
  TickAfter(300);
  EXPECT_EQ(Animation.Reverse, 0u);
  EXPECT_EQ(Animation.Running, 1);
  EXPECT_EQ(Client.events, (std::vector<std::string>{"start", "1", "end", "0.75", "0", "end"}));

  CAnimation Looping;
  TraceClient LoopClient;
  // Repeat runs the pass again in the same direction: 100 and 200 of 200 ms give 0.5 and 1, and
  // the third step is already half of the next pass.
  Looping.Repeat = 1;
  Looping.Duration = 200;
  Looping.Client = &LoopClient;
  StartAnimation(&Looping);
  TickAfter(100);
  TickAfter(100);
  TickAfter(100);
  EXPECT_EQ(LoopClient.events, (std::vector<std::string>{"start", "0.5", "1", "end", "0.5"}));
  EXPECT_EQ(Looping.Running, 1);
  // Neither of the two ends by itself, so both are stopped before they go out of scope.
  StopAnimation(&Animation);
  StopAnimation(&Looping);
}

// Only time spent running counts: 100 ms before the pause and 100 ms after it make 200 of 400, or
// 0.5. With the 300 ms of the pause included, the pass would already be over.
TEST_F(AnimationFixture, AStoppedSpellDoesNotCount) {
  Start(400);
  TickAfter(100);
  Animation.Running = 0;  // The owner pauses it ...
  TickAfter(100);
  TickAfter(200);
  Animation.Running = 1;  // ... and lets it go on 300 ms later.
  // Raised by hand, as TickAfter fires the action only when it finds the flag up, and the ticks
  // during the pause may have left it down.
  GetApplication()->AnimationPending = 1;
  TickAfter(100);
  EXPECT_DOUBLE_EQ(Animation.Progress, 0.5);
  GetApplication()->AnimationPending = 1;
  TickAfter(200);
  EXPECT_EQ(Animation.Running, 0);
}

// The delay is taken off the time since the start. At 100 ms the progress stays 0, at 400 ms it is
// (400 - 300) / 400 = 0.25, and at 700 ms the full 400 ms have passed and the animation stops.
TEST_F(AnimationFixture, ADelayedPassStandsAtItsStartUntilTheDelayHasPassed) {
  Animation.Delay = 300;
  Start(400);
  TickAfter(100);
  EXPECT_DOUBLE_EQ(Animation.Progress, 0.0);
  TickAfter(300);
  EXPECT_DOUBLE_EQ(Animation.Progress, 0.25);
  TickAfter(300);
  EXPECT_DOUBLE_EQ(Animation.Progress, 1.0);
  EXPECT_EQ(Animation.Running, 0);
}

// The milestone hook is a method of the animation itself, so the listener derives from CAnimation.
// It records the index in Milestones, not the time.
class MilestoneListener : public CAnimation {
 public:
  VOID OnAnimationMilestone(CAnimation *Animation, INT32 Milestone) override { fired.push_back(Milestone); }
  std::vector<INT32> fired;
};

// A milestone need not be hit exactly. The ticks fall at 100, 300, 400, 700 and 800 ms: index 0
// (250 ms) fires at 300, index 3 (600 ms) at 700. A fired entry is set to the unset value, which
// is why the ticks at 400 and 800 report nothing again.
TEST(Animation, MilestonesFireOnceWhenReached) {
  guitest::StartClock();
  MilestoneListener Animation;
  Animation.Duration = 1000;
  Animation.Milestones[0] = 250;
  Animation.Milestones[3] = 600;
  StartAnimation(&Animation);
  TickAfter(100);
  EXPECT_TRUE(Animation.fired.empty());
  TickAfter(200);
  TickAfter(100);
  EXPECT_EQ(Animation.fired, std::vector<INT32>{0});
  TickAfter(300);
  TickAfter(100);
  EXPECT_EQ(Animation.fired, (std::vector<INT32>{0, 3}));
  EXPECT_EQ(Animation.Milestones[0], GUI_ANIMATION_MILESTONE_UNSET);
}

TEST(Animation, FullManagerStillReportsTheStartButNeverTicks) {
  guitest::StartClock();
  // Created at full size, because the manager keeps pointers to the elements. Growing the vector
  // later would move them and leave those pointers dangling.
  std::vector<CAnimation> Animations(GUI_ANIMATION_SLOTS);
  for (CAnimation &Animation : Animations) {
    Animation.Duration = 100;
    StartAnimation(&Animation);
  }
  EXPECT_EQ(Animations.back().ManagerSlot, GUI_ANIMATION_SLOTS - 1);
  CAnimation Extra;
  TraceClient Client;
  Extra.Client = &Client;
  Extra.Duration = 100;
  StartAnimation(&Extra);
  // Without a slot the animation gets -1. Its client hears the start but no progress, while those
  // with a slot go on: 50 of 100 ms gives 0.5.
  EXPECT_EQ(Extra.ManagerSlot, -1);
  TickAfter(50);
  EXPECT_EQ(Client.events, std::vector<std::string>{"start"});
  EXPECT_DOUBLE_EQ(Animations[7].Progress, 0.5);
}

// The destructor takes the animation out of the manager, so its slot is null at once and the next
// start reuses it.
TEST(Animation, DestroyingAnAnimationFreesItsSlot) {
  guitest::StartClock();
  auto *First = new CAnimation();
  First->Duration = 100;
  StartAnimation(First);
  EXPECT_EQ(First->ManagerSlot, 0);
  delete First;
  EXPECT_EQ(GetAnimationManager()->Slots[0], nullptr);
  TickAfter(50);  // Ticks nothing that is gone.
  CAnimation Second;
  StartAnimation(&Second);
  EXPECT_EQ(Second.ManagerSlot, 0);
  StopAnimation(&Second);
}

// A widget-like holder that closes (is destroyed) when its animation tells it the pass ended.
class ClosingHolder final : public CAnimationClient {
 public:
  // The holder is the client of its own animation, so the callback that reports the end arrives at
  // the object that owns the animation being ticked.
  explicit ClosingHolder(int *Closed) : closed(Closed) {
    animation.Client = this;
    animation.Duration = 100;
  }
  VOID AnimationFinished(INT32 Id) override {
    (*closed)++;
    // Destroys the animation member while its tick is still running, so the ticking code must not
    // touch it after this call returns. The holder must therefore come from new, and closed must
    // point to something that outlives it.
    delete this;
  }
  CAnimation animation;
  int *closed;
};

// The holder's animation has slot 0 and After the next one. The same tick ends and destroys the
// first, and must then still reach the second: 100 of 400 ms gives 0.25.
TEST(Animation, AnAnimationDestroyedByItsListenerIsLeftAloneAndTheOthersGoOn) {
  guitest::StartClock();
  int Closed = 0;
  auto *Holder = new ClosingHolder(&Closed);
  Holder->animation.AutoReverse = 1;  // After the end the tick would flip and restart it.
  StartAnimation(&Holder->animation);
  CAnimation After;
  TraceClient Client;
  After.Client = &Client;
  After.Duration = 400;
  StartAnimation(&After);
  TickAfter(100);
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(GetAnimationManager()->Slots[0], nullptr);
  EXPECT_EQ(Client.events, (std::vector<std::string>{"start", "0.25"}));
  EXPECT_EQ(GetApplication()->AnimationPending, 1);  // The other one still runs.
  StopAnimation(&After);
}

// The formula is a plain function pointer, so the lambdas in the table must capture nothing.
struct EasingCase {
  const char *name;
  ANIMATION_EASING easing;
  double (*formula)(double);
};

const EasingCase kEasings[] = {
    {"Linear", EaseLinear, [](double P) { return P; }},
    {"OutQuad", EaseOutQuad, [](double P) { return P * (2 - P); }},
    {"InCubic", EaseInCubic, [](double P) { return P * P * P; }},
};

// An easing reads only the animation's Progress here, so neither clock nor manager is needed.
TEST(Animation, EveryEasingFollowsItsFormula) {
  for (const EasingCase &Case : kEasings) {
    CAnimation Animation;
    for (double P : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) {
      Animation.Progress = P;
      EXPECT_DOUBLE_EQ(Case.easing(&Animation), Case.formula(P)) << Case.name << " at " << P;
    }
  }
  CAnimation Animation;
  Animation.Progress = 0.5;
  // Fixed numbers that do not rest on the table's formulas: 0.5 * (2 - 0.5) = 0.75 and 0.5 cubed =
  // 0.125.
  EXPECT_DOUBLE_EQ(EaseOutQuad(&Animation), 0.75);
  EXPECT_DOUBLE_EQ(EaseInCubic(&Animation), 0.125);
}

}  // namespace

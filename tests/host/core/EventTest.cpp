// The core's events, TPL and virtual clock: notify order, timers on the clock, waiting, groups,
// and refusals of bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "tests/host/core/CoreTestSupport.h"

namespace {

// Every notify function of these tests appends its event's name and the TPL it ran at.
struct Tag {
  // Shown in gRan before the level, as in "timer@8".
  const char *Name;
};
// A global because notify functions are plain function pointers and cannot reach the fixture.
// SetUp empties it for each test.
std::vector<std::string> gRan;

// There is no boot service that reads the TPL, so it is taken from what RaiseTPL returns. Raising
// to the highest level is allowed from anywhere, and the restore puts the old level back before
// anything is recorded.
VOID EFIAPI Record(EFI_EVENT, VOID *Context) {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  gRan.push_back(std::string(static_cast<Tag *>(Context)->Name) + "@" + std::to_string(Tpl));
}

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { gRan.clear(); }
  void TearDown() override {
    // Closing must succeed for each entry, so an event that a test closes itself must not be in
    // this list.
    for (EFI_EVENT Event : mEvents) {
      EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
    }
  }
  // A null Context gives an event without a notify function. The tests keep their Tags static
  // because the event holds the pointer until TearDown, after the test body has returned.
  EFI_EVENT Make(UINT32 Type, EFI_TPL Tpl, Tag *Context) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(gBS->CreateEvent(Type, Tpl, Context != nullptr ? Record : nullptr, Context, &Event), EFI_SUCCESS);
    mEvents.push_back(Event);
    return Event;
  }
  std::vector<EFI_EVENT> mEvents;
};

// Each case raises to RaiseTo, signals the events, then restores; Before is what ran before the
// restore, After what ran in all.
struct TplCase {
  const char *Name;
  EFI_TPL RaiseTo;
  std::vector<std::string> Before;
  // Includes the entries of Before, since gRan is not cleared in between.
  std::vector<std::string> After;
};

class TplOrder : public EventTest, public ::testing::WithParamInterface<TplCase> {};

TEST_P(TplOrder, NotifyFunctionsRunHighestFirstWhenTheLevelDrops) {
  const TplCase &Case = GetParam();
  static Tag Callback{"callback"}, Notify{"notify"}, Callback2{"callback2"};
  // A and C share a level to show first-in, first-out order; B has a higher one to show that level
  // beats signal order.
  EFI_EVENT A = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Callback);
  EFI_EVENT B = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Notify);
  EFI_EVENT C = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Callback2);
  // Raising to the level already held is legal, which is what the AtApplication case does.
  EFI_TPL Old = gBS->RaiseTPL(Case.RaiseTo);
  EXPECT_EQ(Old, static_cast<EFI_TPL>(TPL_APPLICATION));
  EXPECT_EQ(gBS->SignalEvent(A), EFI_SUCCESS);
  EXPECT_EQ(gBS->SignalEvent(B), EFI_SUCCESS);
  EXPECT_EQ(gBS->SignalEvent(C), EFI_SUCCESS);
  EXPECT_EQ(gBS->SignalEvent(A), EFI_SUCCESS);  // Signalled twice before it ran: runs once.
  // Only events above the current level have run. At TPL_CALLBACK that is B (16 is above 8), while
  // A and C (8 is not above 8) stay queued.
  EXPECT_EQ(gRan, Case.Before);
  // The queue empties from the highest level down: B first if it is still pending, then A and C in
  // the order they were signalled.
  gBS->RestoreTPL(Old);
  EXPECT_EQ(gRan, Case.After);
  EXPECT_EQ(host::CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

// The lambda at the end names each case after its Name field, so gtest shows AtNotify instead of
// an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, TplOrder,
    ::testing::Values(
        // At application level each signal runs at once, so the second signal of A runs it again.
        TplCase{"AtApplication", TPL_APPLICATION, {"callback@8", "notify@16", "callback2@8", "callback@8"},
                {"callback@8", "notify@16", "callback2@8", "callback@8"}},
        TplCase{"AtCallback", TPL_CALLBACK, {"notify@16"}, {"notify@16", "callback@8", "callback2@8"}},
        TplCase{"AtNotify", TPL_NOTIFY, {}, {"notify@16", "callback@8", "callback2@8"}},
        TplCase{"AtHighLevel", TPL_HIGH_LEVEL, {}, {"notify@16", "callback@8", "callback2@8"}}),
    [](const ::testing::TestParamInfo<TplCase> &Info) { return std::string(Info.param.Name); });

TEST_F(EventTest, RaisingBelowTheCurrentLevelIsRefusedAndLogged) {
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  // A refused raise returns the current level and leaves it unchanged.
  EXPECT_EQ(gBS->RaiseTPL(TPL_CALLBACK), static_cast<EFI_TPL>(TPL_NOTIFY));
  EXPECT_EQ(host::CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
  gBS->RestoreTPL(Old);
  EXPECT_EQ(host::CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
  // RaiseTPL has no status to return, so the refusal can be noticed only in the log.
  EXPECT_FALSE(host::Log().empty());
}

TEST_F(EventTest, PeriodicAndRelativeTimersFireOnTheVirtualClock) {
  static Tag Periodic{"periodic"}, Relative{"relative"};
  EFI_EVENT Tick = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Periodic);
  EFI_EVENT Once = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Relative);
  // Timers count in units of 100 ns, so 100000 is 10 ms, while AdvanceClock counts in nanoseconds.
  ASSERT_EQ(gBS->SetTimer(Tick, TimerPeriodic, 100000), EFI_SUCCESS);  // 10 ms.
  ASSERT_EQ(gBS->SetTimer(Once, TimerRelative, 250000), EFI_SUCCESS);  // 25 ms.
  // 9 ms, just short of the first tick.
  host::AdvanceClock(9000000);
  EXPECT_TRUE(gRan.empty());
  host::AdvanceClock(26000000);  // To 35 ms: ticks at 10, 20, 30 and the relative one at 25.
  // Ordered by due time, not by level: each timer fires as the clock passes it, so the higher
  // level of the relative timer does not move it ahead of the tick at 20 ms.
  EXPECT_EQ(gRan, (std::vector<std::string>{"periodic@8", "periodic@8", "relative@16", "periodic@8"}));
  EXPECT_EQ(host::Now(), 35000000u);

  gRan.clear();
  // Stall counts in microseconds. The clock goes from 35 to 55 ms, and the relative timer does not
  // fire a second time.
  ASSERT_EQ(gBS->Stall(20000), EFI_SUCCESS);  // 20 ms more: ticks at 40 and 50.
  EXPECT_EQ(gRan, (std::vector<std::string>{"periodic@8", "periodic@8"}));
  ASSERT_EQ(gBS->SetTimer(Tick, TimerCancel, 0), EFI_SUCCESS);
  gRan.clear();
  // A full second would hold 100 ticks if the cancel had failed.
  host::AdvanceClock(1000000000);
  EXPECT_TRUE(gRan.empty());
}

TEST_F(EventTest, TimerThatFallsDueAtRaisedTplWaitsForTheRestore) {
  static Tag Timer{"timer"};
  EFI_EVENT Event = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Timer);
  // 10 units are 1 us, so the 10 us stall below goes well past the due time.
  ASSERT_EQ(gBS->SetTimer(Event, TimerRelative, 10), EFI_SUCCESS);
  // The same level as the notify function, which is enough to hold it back: it runs only when the
  // level is lower than its own.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  ASSERT_EQ(gBS->Stall(10), EFI_SUCCESS);
  EXPECT_TRUE(gRan.empty());
  gBS->RestoreTPL(Old);
  EXPECT_EQ(gRan, std::vector<std::string>{"timer@8"});
}

TEST_F(EventTest, WaitForEventMovesTheClockToTheFirstTimer) {
  // No notify function: such an event just becomes signalled, and that is what a wait looks for.
  EFI_EVENT Slow = Make(EVT_TIMER, 0, nullptr);
  EFI_EVENT Fast = Make(EVT_TIMER, 0, nullptr);
  ASSERT_EQ(gBS->SetTimer(Slow, TimerRelative, 50000000), EFI_SUCCESS);  // 5 s.
  ASSERT_EQ(gBS->SetTimer(Fast, TimerRelative, 20000000), EFI_SUCCESS);  // 2 s.
  // The slower timer comes first, so an index of 1 shows that the due time decided and not the
  // position.
  EFI_EVENT Both[] = {Slow, Fast};
  UINTN Index = 99;
  ASSERT_EQ(gBS->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(host::Now(), 2000000000u);
  EXPECT_EQ(gBS->CheckEvent(Fast), EFI_NOT_READY);  // The wait consumed the signal.
  // The fast timer was relative and is spent, so this wait runs on to the slow one at 5 s.
  ASSERT_EQ(gBS->WaitForEvent(2, Both, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  EXPECT_EQ(host::Now(), 5000000000u);
}

TEST_F(EventTest, WaitForEventRefusals) {
  static Tag Signal{"signal"};
  EFI_EVENT Plain = Make(0, 0, nullptr);
  EFI_EVENT NotifySignal = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Signal);
  UINTN Index = 99;
  EFI_EVENT Mixed[] = {Plain, NotifySignal};
  // An event with a signal notify function cannot be waited for. Index receives the position of
  // the refused event, here 1.
  EXPECT_EQ(gBS->WaitForEvent(2, Mixed, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(gBS->WaitForEvent(0, Mixed, &Index), EFI_INVALID_PARAMETER);
  // From here on the count is 1, so only Plain is looked at.
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, nullptr), EFI_INVALID_PARAMETER);
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed only at application level.
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, &Index), EFI_UNSUPPORTED);
  gBS->RestoreTPL(Old);
  // Nothing can ever signal a plain event without a timer: the board answers instead of hanging.
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, &Index), EFI_NOT_READY);
  // An idle hook (a device, the simulator) can signal it.
  host::SetIdleHook([&] { return gBS->SignalEvent(Plain) == EFI_SUCCESS; });
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  host::SetIdleHook(nullptr);
  // Named hooks of several devices all run; one that makes progress ends the round.
  int QuietRuns = 0;
  // Reports no progress, so it must neither end the wait nor keep the next hook from running.
  host::AddIdleHook("quiet", [&] {
    QuietRuns++;
    return false;
  });
  host::AddIdleHook("feeder", [&] { return gBS->SignalEvent(Plain) == EFI_SUCCESS; });
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, &Index), EFI_SUCCESS);
  EXPECT_EQ(QuietRuns, 1);
  host::RemoveIdleHook("feeder");
  // Without the feeder one round of hooks brings nothing and the wait gives up. The quiet hook ran
  // once in that round, which makes 2.
  EXPECT_EQ(gBS->WaitForEvent(1, Mixed, &Index), EFI_NOT_READY);
  EXPECT_EQ(QuietRuns, 2);
  host::RemoveIdleHook("quiet");
}

int gWaitPolls = 0;
// Notify function of a wait event: it runs when the event is checked and not yet signalled, and
// signals it on the third run only.
VOID EFIAPI SignalOnThirdPoll(EFI_EVENT Event, VOID *) {
  if (++gWaitPolls == 3) {
    EXPECT_EQ(gBS->SignalEvent(Event), EFI_SUCCESS);
  }
}

TEST_F(EventTest, WaitThatOnlyOtherTimersKeepGoingEndsAtTheLimit) {
  static Tag Blink{"blink"};
  EFI_EVENT Cursor = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Blink);
  // 5000000 units of 100 ns.
  ASSERT_EQ(gBS->SetTimer(Cursor, TimerPeriodic, 5000000), EFI_SUCCESS);  // Every 0.5 s.
  // No timer and no hook signals this one, yet the periodic timer always leaves something due, so
  // the wait cannot end for lack of work. Only the limit stops it.
  EFI_EVENT Never = Make(0, 0, nullptr);
  UINTN Index = 0;
  EXPECT_EQ(gBS->WaitForEvent(1, &Never, &Index), EFI_NOT_READY);
  // The default limit is one hour of virtual time: the cursor blinked all through it.
  EXPECT_EQ(host::Now(), 3600ULL * 1000000000ULL);
  // 3600 s at two blinks a second, with the one that falls on the limit itself included.
  EXPECT_EQ(gRan.size(), 7200u);
}

TEST_F(EventTest, PollingWithCheckEventReachesATimeout) {
  // By default polling takes no time.
  EFI_EVENT Plain = Make(0, 0, nullptr);
  EXPECT_EQ(gBS->CheckEvent(Plain), EFI_NOT_READY);
  EXPECT_EQ(host::Now(), 0u);
  // In nanoseconds: each check that finds nothing now moves the clock by 10 us.
  host::SetPollAdvance(10000);
  EFI_EVENT Timeout = Make(EVT_TIMER, 0, nullptr);
  ASSERT_EQ(gBS->SetTimer(Timeout, TimerRelative, 10000), EFI_SUCCESS);  // 1 ms.
  int Polls = 0;
  while (gBS->CheckEvent(Timeout) == EFI_NOT_READY) {
    // Counts the empty polls and also ends the loop if the clock should stand still.
    ASSERT_LT(++Polls, 1000);
  }
  EXPECT_EQ(Polls, 100);  // 10 us a poll.
  // 100 polls of 10 us make exactly 1 ms, so the last check, which found the signal, added no
  // time.
  EXPECT_EQ(host::Now(), 1000000u);
}

TEST_F(EventTest, CheckEventRunsTheNotifyFunctionOfAWaitEvent) {
  // The counter is global, so it has to start from zero here for the third poll to be the third.
  gWaitPolls = 0;
  EFI_EVENT Event = nullptr;
  // Created directly because Make would install Record.
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalOnThirdPoll, nullptr, &Event), EFI_SUCCESS);
  mEvents.push_back(Event);
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_SUCCESS);
  // The successful check cleared the signal. This one runs the notify function a fourth time, and
  // a count of 4 does not signal.
  EXPECT_EQ(gBS->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(gWaitPolls, 4);
}

TEST_F(EventTest, SignallingOneMemberSignalsTheGroup) {
  static Tag One{"one"}, Two{"two"}, Outside{"outside"};
  EFI_GUID Group = coretest::TestGuid(40);
  // A second group, to show that a signal does not reach beyond its own.
  EFI_GUID OtherGroup = coretest::TestGuid(41);
  EFI_EVENT First = nullptr;
  EFI_EVENT Second = nullptr;
  EFI_EVENT Third = nullptr;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &One, &Group, &First), EFI_SUCCESS);
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, &Two, &Group, &Second), EFI_SUCCESS);
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Outside, &OtherGroup, &Third),
            EFI_SUCCESS);
  mEvents.insert(mEvents.end(), {First, Second, Third});
  // Only First is signalled, yet both members run, the one at the higher level first. Outside
  // stays silent.
  EXPECT_EQ(gBS->SignalEvent(First), EFI_SUCCESS);
  EXPECT_EQ(gRan, (std::vector<std::string>{"two@16", "one@8"}));
  // A group cannot be given with the exit-boot-services type, which names its own group.
  EFI_EVENT Refused = nullptr;
  EXPECT_EQ(gBS->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &One, &Group, &Refused),
            EFI_INVALID_PARAMETER);
}

// Frees the event while its notify function is still running, so the core must not rely on the
// event after the call returns.
VOID EFIAPI CloseSelf(EFI_EVENT Event, VOID *) {
  gRan.push_back("closed");
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

TEST_F(EventTest, NotifyFunctionMayCloseItsOwnEvent) {
  EFI_EVENT Event = nullptr;
  // Not made with Make: TearDown would try to close the event a second time and fail.
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CloseSelf, nullptr, &Event), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(Event, TimerPeriodic, 10), EFI_SUCCESS);
  // 100 us would hold 100 periods of 1 us. A single entry shows that closing also stopped the
  // timer.
  host::AdvanceClock(100000);
  EXPECT_EQ(gRan, std::vector<std::string>{"closed"});
  // A closed handle is refused like any other bad event.
  EXPECT_EQ(gBS->SignalEvent(Event), EFI_INVALID_PARAMETER);
}

TEST_F(EventTest, RealTimeModeContinuesFromTheVirtualClockAndStillFiresTimers) {
  host::AdvanceClock(5000000000ULL);
  // The real clock takes over at the 5 s reached so far. From here on checks use at least, since
  // time also passes between two calls.
  host::SetClockMode(host::ClockMode::RealTime);
  EXPECT_GE(host::Now(), 5000000000ULL);
  EFI_EVENT Timer = Make(EVT_TIMER, 0, nullptr);
  ASSERT_EQ(gBS->SetTimer(Timer, TimerRelative, 10000), EFI_SUCCESS);  // 1 ms of real time.
  UINTN Index = 9;
  ASSERT_EQ(gBS->WaitForEvent(1, &Timer, &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0u);
  UINT64 Reached = host::Now();
  // 5 s plus the 1 ms of the timer.
  EXPECT_GE(Reached, 5001000000ULL);
  // Jumps still work in real time, and going back to virtual time never moves the clock back.
  host::AdvanceClock(60000000000ULL);
  EXPECT_GE(host::Now(), Reached + 60000000000ULL);
  host::SetClockMode(host::ClockMode::Virtual);
  UINT64 Virtual = host::Now();
  EXPECT_GE(Virtual, Reached + 60000000000ULL);
  // Two readings agree only on a virtual clock, which stands still between calls.
  EXPECT_EQ(host::Now(), Virtual);
}

TEST_F(EventTest, MonotonicCountAndWatchdog) {
  UINT64 First = 0;
  UINT64 Second = 0;
  ASSERT_EQ(gBS->GetNextMonotonicCount(&First), EFI_SUCCESS);
  ASSERT_EQ(gBS->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_EQ(Second, First + 1);
  UINT32 High = 0;
  // Returns the new upper 32 bits of the count, which the next full count must carry. That count
  // is therefore larger than those handed out before.
  ASSERT_EQ(gRT->GetNextHighMonotonicCount(&High), EFI_SUCCESS);
  ASSERT_EQ(gBS->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_EQ(Second >> 32, High);
  EXPECT_GT(Second, First);
  EXPECT_EQ(gBS->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);

  // A timeout of zero turns the watchdog off and is still recorded as a call.
  EXPECT_EQ(gBS->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(host::Watchdog().timeoutSeconds, 0u);
  EXPECT_EQ(gBS->SetWatchdogTimer(60, 0x10000, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(host::Watchdog().timeoutSeconds, 60u);
  EXPECT_EQ(host::Watchdog().code, 0x10000u);
  EXPECT_EQ(gBS->SetWatchdogTimer(300, 0, 0, nullptr), EFI_SUCCESS);  // The firmware's own code.
  // Read before the refused call below, so it covers the three accepted ones.
  EXPECT_EQ(host::Watchdog().calls, 3u);
  // A data size of 4 with no data is refused.
  EXPECT_EQ(gBS->SetWatchdogTimer(60, 0x10000, 4, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(EventTest, BadArgumentsAreRefused) {
  static Tag Some{"some"};
  int NotAnEvent = 0;
  // A valid address that no CreateEvent returned, so the core has to recognise its own events and
  // not just test for null.
  EFI_EVENT Bad = &NotAnEvent;
  EFI_EVENT Out = nullptr;
  EFI_EVENT Plain = Make(0, 0, nullptr);
  EFI_EVENT Signal = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Some);
  // The calls run while the table is built, in the order written; the loop below only compares.
  // Call names the entry in a failure message.
  struct Case {
    const char *Call;
    EFI_STATUS Got;
    EFI_STATUS Want;
  } Cases[] = {
      {"CreateEvent null out", gBS->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"CreateEvent unknown type bit", gBS->CreateEvent(0x00000001, 0, nullptr, nullptr, &Out), EFI_INVALID_PARAMETER},
      {"CreateEvent wait and signal", gBS->CreateEvent(EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record,
                                                       &Some, &Out),
       EFI_INVALID_PARAMETER},
      {"CreateEvent notify without function", gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr,
                                                               &Out),
       EFI_INVALID_PARAMETER},
      {"CreateEvent notify at application", gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, &Some, &Out),
       EFI_INVALID_PARAMETER},
      {"CreateEvent notify at high level", gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Record, &Some, &Out),
       EFI_INVALID_PARAMETER},
      {"SetTimer bad event", gBS->SetTimer(Bad, TimerRelative, 1), EFI_INVALID_PARAMETER},
      {"SetTimer on a non-timer event", gBS->SetTimer(Plain, TimerRelative, 1), EFI_INVALID_PARAMETER},
      {"SignalEvent bad event", gBS->SignalEvent(Bad), EFI_INVALID_PARAMETER},
      {"SignalEvent null", gBS->SignalEvent(nullptr), EFI_INVALID_PARAMETER},
      {"CheckEvent bad event", gBS->CheckEvent(Bad), EFI_INVALID_PARAMETER},
      {"CheckEvent notify-signal event", gBS->CheckEvent(Signal), EFI_INVALID_PARAMETER},
      {"CloseEvent bad event", gBS->CloseEvent(Bad), EFI_INVALID_PARAMETER},
  };
  for (const Case &Entry : Cases) {
    EXPECT_EQ(Entry.Got, Entry.Want) << Entry.Call;
  }
  // None of the refused creations may have stored a handle.
  EXPECT_EQ(Out, nullptr);
  // The delay types run from 0 to 2, so 3 is unknown. The event is a real timer event, which
  // leaves the type as the only reason to refuse.
  EXPECT_EQ(gBS->SetTimer(Make(EVT_TIMER, 0, nullptr), static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);
}

}  // namespace

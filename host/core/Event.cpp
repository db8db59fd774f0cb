// Events, timers and task priority levels of the emulated core, on a virtual clock. Notify
// functions wait in one queue per TPL and run, highest TPL first, when the level drops below
// theirs. Timers fire when the clock moves: Stall, WaitForEvent, CheckEvent and the host's
// AdvanceClock/PollClock move it.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/core/CoreInternal.h"
#include "platform/Guid/EventGroup.h"

namespace host::core {

namespace {

constexpr UINT32 kEventSignature = SIGNATURE_32('e', 'v', 'n', 't');
// The period of a periodic timer armed with 0: one tick of the board's timer.
constexpr UINT64 kTimerTickNs = 1000000;
// A periodic timer that misses more periods than this in one clock step fires once for the rest.
constexpr UINT64 kMaxCatchUpPeriods = 10000;
constexpr UINT32 EVT_RUNTIME_CONTEXT = 0x20000000U;

struct EVENT_RECORD {
  UINT32 Signature;
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY NotifyFunction;
  VOID *NotifyContext;
  bool HasGroup;
  EFI_GUID Group;
  bool Signalled;
  bool Queued;
  // Timer state, in nanoseconds of the virtual clock.
  bool Armed;
  UINT64 Deadline;
  UINT64 Period;  // 0 for a relative timer.
  UINT64 ArmSerial;
};

struct EVENT_STATE {
  std::unordered_set<const VOID *> Live;
  std::vector<EVENT_RECORD *> Events;  // Creation order, for groups and timers.
  std::map<EFI_TPL, std::deque<EVENT_RECORD *>> Queues;
  EFI_TPL Tpl = TPL_APPLICATION;
  // Clock.
  UINT64 NowNs = 0;
  ClockMode Mode = ClockMode::Virtual;
  std::chrono::steady_clock::time_point RealBase;
  INT64 RealOffsetNs = 0;  // Added to real elapsed time in real-time mode.
  UINT64 NextArmSerial = 1;
  std::function<bool()> IdleHook;
  UINT64 WaitLimitNs = 0;
  UINT64 PollAdvanceNs = 0;
  std::vector<std::pair<std::string, std::function<bool()>>> NamedIdleHooks;
};

EVENT_STATE sEvents;

EVENT_RECORD *ToEvent(EFI_EVENT Event) {
  if (Event == nullptr || sEvents.Live.count(Event) == 0) {
    return nullptr;
  }
  auto *Record = static_cast<EVENT_RECORD *>(Event);
  return Record->Signature == kEventSignature ? Record : nullptr;
}

void QueueNotify(EVENT_RECORD *Event) {
  if (Event->Queued) {
    return;
  }
  Event->Queued = true;
  sEvents.Queues[Event->NotifyTpl].push_back(Event);
}

void Dequeue(EVENT_RECORD *Event) {
  if (!Event->Queued) {
    return;
  }
  auto &Queue = sEvents.Queues[Event->NotifyTpl];
  Queue.erase(std::remove(Queue.begin(), Queue.end(), Event), Queue.end());
  Event->Queued = false;
}

void SignalOne(EVENT_RECORD *Event) {
  if (Event->Signalled) {
    return;
  }
  Event->Signalled = true;
  if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(Event);
  }
}

// Runs what is runnable at the current TPL.
void DispatchNow() { CoreRestoreTpl(CoreRaiseTpl(TPL_HIGH_LEVEL)); }

EVENT_RECORD *EarliestTimer(UINT64 Limit) {
  EVENT_RECORD *Best = nullptr;
  for (EVENT_RECORD *Event : sEvents.Events) {
    if (!Event->Armed || Event->Deadline > Limit) {
      continue;
    }
    if (Best == nullptr || Event->Deadline < Best->Deadline ||
        (Event->Deadline == Best->Deadline && Event->ArmSerial < Best->ArmSerial)) {
      Best = Event;
    }
  }
  return Best;
}

// Moves the clock to Target, firing every timer on the way in deadline order, with the notify
// functions that may run at the current TPL run at each deadline.
void AdvanceTo(UINT64 Target) {
  for (;;) {
    EVENT_RECORD *Timer = EarliestTimer(Target);
    if (Timer == nullptr) {
      break;
    }
    sEvents.NowNs = std::max(sEvents.NowNs, Timer->Deadline);
    if (Timer->Period != 0) {
      UINT64 Missed = (Target - Timer->Deadline) / Timer->Period;
      if (Missed > kMaxCatchUpPeriods) {
        Timer->Deadline += Missed * Timer->Period;
      }
      Timer->Deadline += Timer->Period;
    } else {
      Timer->Armed = false;
    }
    SignalOne(Timer);
    DispatchNow();
  }
  sEvents.NowNs = std::max(sEvents.NowNs, Target);
}

UINT64 RealNow() {
  auto Elapsed = std::chrono::steady_clock::now() - sEvents.RealBase;
  INT64 Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count() + sEvents.RealOffsetNs;
  return Ns < 0 ? 0 : static_cast<UINT64>(Ns);
}

void Poll() {
  if (sEvents.Mode == ClockMode::RealTime) {
    AdvanceTo(std::max(sEvents.NowNs, RealNow()));
  } else {
    AdvanceTo(sEvents.NowNs);
  }
}

bool ValidEventType(UINT32 Type) {
  constexpr UINT32 Known = EVT_TIMER | EVT_RUNTIME | EVT_RUNTIME_CONTEXT | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL |
                           EVT_SIGNAL_EXIT_BOOT_SERVICES | EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if ((Type & ~Known) != 0) {
    return false;
  }
  if ((Type & EVT_NOTIFY_WAIT) != 0 && (Type & EVT_NOTIFY_SIGNAL) != 0) {
    return false;
  }
  // The two group types are notify-signal types and no timers.
  if ((Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return true;
  }
  UINT32 Low = Type & 0xFFFF;
  return Low == 0 || Low == EVT_NOTIFY_WAIT || Low == EVT_NOTIFY_SIGNAL;
}

EFI_STATUS EFIAPI CoreCreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  VOID *NotifyContext, EFI_EVENT *Event) {
  return CoreCreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

/**
  Arms, re-arms or cancels an event's timer on the core's clock; TriggerTime in units of 100 ns.
  A periodic timer of 0 fires every millisecond tick; a relative one of 0 at the next clock check.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  A bad event, an event without EVT_TIMER, or an unknown type.
**/
EFI_STATUS EFIAPI CoreSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EVENT_RECORD *Record = ToEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Poll();
  Record->Armed = false;
  if (Type == TimerCancel) {
    return EFI_SUCCESS;
  }
  // Trigger times are in units of 100 ns; keep a huge one from wrapping the clock.
  UINT64 DelayNs = TriggerTime > UINT64_MAX / 200 ? UINT64_MAX / 2 : TriggerTime * 100;
  if (Type == TimerPeriodic) {
    Record->Period = DelayNs == 0 ? kTimerTickNs : DelayNs;
    Record->Deadline = sEvents.NowNs + Record->Period;
  } else {
    Record->Period = 0;
    Record->Deadline = sEvents.NowNs + DelayNs;
  }
  Record->Armed = true;
  Record->ArmSerial = sEvents.NextArmSerial++;
  return EFI_SUCCESS;
}

// Checks one event for WaitForEvent and CheckEvent: a signalled event is cleared and reported;
// an unsignalled wait event has its notify function queued so that it can signal itself.
EFI_STATUS CheckOne(EVENT_RECORD *Record) {
  if (Record->Signalled) {
    Record->Signalled = false;
    return EFI_SUCCESS;
  }
  if ((Record->Type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotify(Record);
    DispatchNow();
    if (IsEvent(Record) && Record->Signalled) {
      Record->Signalled = false;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_READY;
}

/**
  Reports and clears an event's signal; an unsignalled wait event gets its notify function run.

  @retval EFI_SUCCESS            It was signalled.
  @retval EFI_NOT_READY          It is not signalled.
  @retval EFI_INVALID_PARAMETER  A bad event or a notify-signal event.
**/
EFI_STATUS EFIAPI CoreCheckEvent(EFI_EVENT Event) {
  EVENT_RECORD *Record = ToEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Poll();
  if (!IsEvent(Record)) {
    return EFI_INVALID_PARAMETER;  // A timer's notify function closed it.
  }
  EFI_STATUS Status = CheckOne(Record);
  // Polling takes time: a loop that polls for a timeout without a Stall still gets there on the
  // virtual clock.
  if (Status == EFI_NOT_READY && sEvents.Mode == ClockMode::Virtual && sEvents.PollAdvanceNs != 0) {
    AdvanceClock(sEvents.PollAdvanceNs);
  }
  return Status;
}

// Every idle hook runs once; true when any of them made progress.
bool RunIdleHooks() {
  bool Progress = false;
  if (sEvents.IdleHook) {
    auto Hook = sEvents.IdleHook;  // A hook may replace itself.
    Progress = Hook() || Progress;
  }
  auto Named = sEvents.NamedIdleHooks;
  for (auto &Entry : Named) {
    Progress = Entry.second() || Progress;
  }
  return Progress;
}

/**
  Waits at TPL_APPLICATION until one of the events is signalled, running the idle hooks and
  moving the clock to the next timer while none is.

  @retval EFI_SUCCESS            Event[*Index] was signalled (and is cleared).
  @retval EFI_INVALID_PARAMETER  No events, a null pointer, or Event[*Index] is bad or notify-signal.
  @retval EFI_UNSUPPORTED        The TPL is above TPL_APPLICATION.
  @retval EFI_NOT_READY          Nothing can ever signal them, or the wait limit passed (host only).
**/
EFI_STATUS EFIAPI CoreWaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (sEvents.Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  const UINT64 Start = sEvents.NowNs;
  for (;;) {
    for (UINTN Number = 0; Number < NumberOfEvents; Number++) {
      EVENT_RECORD *Record = ToEvent(Event[Number]);
      if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
        *Index = Number;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckOne(Record) == EFI_SUCCESS) {
        *Index = Number;
        return EFI_SUCCESS;
      }
    }
    if (RunIdleHooks()) {
      Poll();
      continue;
    }
    EVENT_RECORD *Timer = EarliestTimer(UINT64_MAX);
    if (sEvents.Mode == ClockMode::RealTime) {
      UINT64 Now = RealNow();
      if (Timer != nullptr && Timer->Deadline > Now) {
        UINT64 Wait = std::min<UINT64>(Timer->Deadline - Now, 10000000);
        std::this_thread::sleep_for(std::chrono::nanoseconds(Wait));
      } else if (Timer == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Poll();
      continue;
    }
    if (Timer == nullptr) {
      // Nothing on the virtual clock can ever signal these events: waiting would hang the board.
      LogLine("core: WaitForEvent on events that nothing can signal; answering EFI_NOT_READY");
      return EFI_NOT_READY;
    }
    // Other timers (a blinking cursor, say) keep the clock moving; a wait that no event ends
    // within the limit would otherwise turn over the clock for ever.
    if (sEvents.WaitLimitNs != 0 && Timer->Deadline - Start > sEvents.WaitLimitNs) {
      LogLine("core: WaitForEvent waited past its limit of virtual time; answering EFI_NOT_READY");
      return EFI_NOT_READY;
    }
    AdvanceTo(Timer->Deadline);
  }
}

void FreeEvent(EVENT_RECORD *Record) {
  Dequeue(Record);
  sEvents.Live.erase(Record);
  auto &List = sEvents.Events;
  List.erase(std::remove(List.begin(), List.end(), Record), List.end());
  Record->Signature = 0;
  delete Record;
}

EFI_STATUS EFIAPI CoreStall(UINTN Microseconds) {
  UINT64 Ns = Microseconds > UINT64_MAX / 2000 ? UINT64_MAX / 2 : Microseconds * 1000;
  if (sEvents.Mode == ClockMode::RealTime) {
    // Real time passes by itself: sleep, then fire what fell due.
    std::this_thread::sleep_for(std::chrono::nanoseconds(Ns));
    Poll();
  } else {
    AdvanceClock(Ns);
  }
  return EFI_SUCCESS;
}

}  // namespace

bool IsEvent(EFI_EVENT Event) { return ToEvent(Event) != nullptr; }

/**
  Creates an event, in the event group EventGroup when given (the two exit-boot-services and
  address-change types name their own group).

  @retval EFI_SUCCESS            *Event is the new event.
  @retval EFI_INVALID_PARAMETER  A null Event, an unknown type, a notify type without a function or
                                 with a TPL outside (TPL_APPLICATION, TPL_HIGH_LEVEL), or a group
                                 given with a type that names its own.
**/
EFI_STATUS EFIAPI CoreCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (Event == nullptr || !ValidEventType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    if (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const EFI_GUID *Group = EventGroup;
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (EventGroup != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &gEfiEventExitBootServicesGuid
                                                  : &gEfiEventVirtualAddressChangeGuid;
  }
  auto *Record = new EVENT_RECORD();
  Record->Signature = kEventSignature;
  Record->Type = Type;
  Record->NotifyTpl = NotifyTpl;
  Record->NotifyFunction = NotifyFunction;
  Record->NotifyContext = const_cast<VOID *>(NotifyContext);
  Record->HasGroup = Group != nullptr;
  if (Group != nullptr) {
    Record->Group = *Group;
  }
  sEvents.Live.insert(Record);
  sEvents.Events.push_back(Record);
  *Event = Record;
  return EFI_SUCCESS;
}

/**
  Signals an event, or every member of its group; notify functions above the current TPL run.

  @retval EFI_SUCCESS            Signalled.
  @retval EFI_INVALID_PARAMETER  A bad event.
**/
EFI_STATUS EFIAPI CoreSignalEvent(EFI_EVENT Event) {
  EVENT_RECORD *Record = ToEvent(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->HasGroup) {
    EFI_GUID Group = Record->Group;
    SignalEventGroup(Group);
  } else {
    TplGuard Guard(TPL_HIGH_LEVEL);
    SignalOne(Record);
  }
  return EFI_SUCCESS;
}

void SignalEventGroup(const EFI_GUID &Group) {
  TplGuard Guard(TPL_HIGH_LEVEL);
  for (EVENT_RECORD *Member : sEvents.Events) {
    if (Member->HasGroup && Member->Group == Group) {
      SignalOne(Member);
    }
  }
}

/**
  Closes an event: its timer, queued notification and protocol-notify registrations go with it.

  @retval EFI_SUCCESS            Closed.
  @retval EFI_INVALID_PARAMETER  A bad event.
**/
EFI_STATUS EFIAPI CoreCloseEvent(EFI_EVENT Event) {
  EVENT_RECORD *Record = ToEvent(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DropNotifyRegistrations(Record);
  FreeEvent(Record);
  return EFI_SUCCESS;
}

EFI_TPL EFIAPI CoreRaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = sEvents.Tpl;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    LogFormat("core: RaiseTPL(%llu) at TPL %llu refused", static_cast<unsigned long long>(NewTpl),
              static_cast<unsigned long long>(Old));
    return Old;
  }
  sEvents.Tpl = NewTpl;
  return Old;
}

VOID EFIAPI CoreRestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > sEvents.Tpl) {
    LogFormat("core: RestoreTPL(%llu) at TPL %llu refused", static_cast<unsigned long long>(OldTpl),
              static_cast<unsigned long long>(sEvents.Tpl));
    return;
  }
  for (;;) {
    EVENT_RECORD *Next = nullptr;
    for (auto It = sEvents.Queues.rbegin(); It != sEvents.Queues.rend(); ++It) {
      if (It->first <= OldTpl) {
        break;
      }
      if (!It->second.empty()) {
        Next = It->second.front();
        break;
      }
    }
    if (Next == nullptr) {
      break;
    }
    Dequeue(Next);
    sEvents.Tpl = Next->NotifyTpl;
    if ((Next->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Next->Signalled = false;
    }
    // The notify function may close its own event: nothing of Next is read after the call.
    Next->NotifyFunction(Next, Next->NotifyContext);
  }
  sEvents.Tpl = OldTpl;
}

void FillEventServices(EFI_BOOT_SERVICES &Bs) {
  Bs.RaiseTPL = CoreRaiseTpl;
  Bs.RestoreTPL = CoreRestoreTpl;
  Bs.CreateEvent = CoreCreateEvent;
  Bs.CreateEventEx = CoreCreateEventEx;
  Bs.SetTimer = CoreSetTimer;
  Bs.WaitForEvent = CoreWaitForEvent;
  Bs.SignalEvent = CoreSignalEvent;
  Bs.CloseEvent = CoreCloseEvent;
  Bs.CheckEvent = CoreCheckEvent;
  Bs.Stall = CoreStall;
}

void StartEvents(const CoreOptions &Options) {
  sEvents.Tpl = TPL_APPLICATION;
  sEvents.NowNs = 0;
  sEvents.Mode = Options.clock;
  sEvents.WaitLimitNs = Options.waitLimitNs;
  sEvents.PollAdvanceNs = Options.pollAdvanceNs;
  sEvents.RealBase = std::chrono::steady_clock::now();
  sEvents.RealOffsetNs = 0;
  sEvents.NextArmSerial = 1;
}

void ShutdownEvents() {
  for (EVENT_RECORD *Record : sEvents.Events) {
    Record->Signature = 0;
    delete Record;
  }
  sEvents.Events.clear();
  sEvents.Live.clear();
  sEvents.Queues.clear();
  sEvents.Tpl = TPL_APPLICATION;
  sEvents.IdleHook = nullptr;
  sEvents.NamedIdleHooks.clear();
}

}  // namespace host::core

namespace host {

UINT64 Now() {
  if (core::sEvents.Mode == ClockMode::RealTime) {
    return std::max(core::sEvents.NowNs, core::RealNow());
  }
  return core::sEvents.NowNs;
}

void AdvanceClock(UINT64 Nanoseconds) {
  UINT64 Now = core::sEvents.NowNs;
  UINT64 Target = Nanoseconds > UINT64_MAX - Now ? UINT64_MAX : Now + Nanoseconds;
  if (core::sEvents.Mode == ClockMode::RealTime) {
    core::sEvents.RealOffsetNs += static_cast<INT64>(std::min<UINT64>(Nanoseconds, INT64_MAX / 2));
  }
  core::AdvanceTo(Target);
}

void PollClock() { core::Poll(); }

void SetClockMode(ClockMode Mode) {
  if (Mode == core::sEvents.Mode) {
    return;
  }
  if (Mode == ClockMode::RealTime) {
    // Real time continues from the virtual time reached so far.
    core::sEvents.RealBase = std::chrono::steady_clock::now();
    core::sEvents.RealOffsetNs = static_cast<INT64>(core::sEvents.NowNs);
  } else {
    core::sEvents.NowNs = std::max(core::sEvents.NowNs, core::RealNow());
  }
  core::sEvents.Mode = Mode;
}

void SetPollAdvance(UINT64 Nanoseconds) { core::sEvents.PollAdvanceNs = Nanoseconds; }

void SetIdleHook(std::function<bool()> Hook) { core::sEvents.IdleHook = std::move(Hook); }

void AddIdleHook(const char *Name, std::function<bool()> Hook) {
  RemoveIdleHook(Name);
  if (Hook) {
    core::sEvents.NamedIdleHooks.emplace_back(Name, std::move(Hook));
  }
}

void RemoveIdleHook(const char *Name) {
  auto &Hooks = core::sEvents.NamedIdleHooks;
  Hooks.erase(std::remove_if(Hooks.begin(), Hooks.end(), [&](const auto &Entry) { return Entry.first == Name; }),
              Hooks.end());
}

EFI_TPL CurrentTpl() { return core::sEvents.Tpl; }

}  // namespace host

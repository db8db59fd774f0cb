// Cost of the GUI main loop's turns on the emulated board: an idle turn, and a turn with 100 live
// timers, against a turn of reading the clock alone (the floor of every turn), in one run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gui/app/Application.h"
#include "gui/app/Clock.h"
#include "gui/app/GuiState.h"
#include "gui/app/Timers.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

namespace {

// Ends the loop after each turn, so that one RunMainLoop call is one turn.
class OneTurn : public CDeferredActionHandler {
 public:
  VOID OnAction(INT32 Code, INT32 Argument) override {
    CApplication *Application = GetApplication();
    Application->AnimationPending = 1;
    Application->MainExitFlag = 1;
  }
};

class NoWork : public CTimerCallback {
 public:
  VOID OnTimerCallback() override { benchmark::DoNotOptimize(this); }
};

struct Board {
  Board() {
    host::BootCore();
    (void)TscFrequency();
    application = GetApplication();
    RegisterDeferredAction(application, &turn, DEFERRED_ACTION_ANIMATE, 0);
    application->AnimationPending = 1;
  }
  ~Board() {
    ResetGuiState();
    host::ShutdownCore();
  }
  CApplication *application;
  OneTurn turn;
};

// Nanoseconds of one clock read, measured first, that the turns are compared with.
double gClockNs = 0;

double NanosecondsPerIteration(std::chrono::steady_clock::time_point Start, benchmark::State &State) {
  double Ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count();
  return State.iterations() > 0 ? Ns / static_cast<double>(State.iterations()) : 0;
}

void BM_ClockRead(benchmark::State &State) {
  Board B;
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    benchmark::DoNotOptimize(GetClockMilliseconds());
  }
  gClockNs = NanosecondsPerIteration(Start, State);
  State.counters["ns_per_read"] = gClockNs;
}
BENCHMARK(BM_ClockRead);

void RunTurns(benchmark::State &State, int Timers) {
  Board B;
  NoWork Work;
  CTimerManager *Manager = GetTimerManager();
  for (int Index = 0; Index < Timers; Index++) {
    // Half of them callback timers, half window-timer slots without a window; every one live.
    if (Index % 2 == 0) {
      AddCallbackTimer(Manager, &Work, 1 + Index % 10);
    } else {
      Manager->WindowTimers[Index / 2] = {1, nullptr, 1 + Index % 10, 1 + Index % 10, Index / 2};
    }
  }
  auto Start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    // The board's clock stands still; a 100 ms step now and then makes the timers count down.
    if ((State.iterations() & 1023) == 0) host::AdvanceClock(100000000ULL);
    RunMainLoop(B.application);
  }
  double Ns = NanosecondsPerIteration(Start, State);
  State.counters["ns_per_turn"] = Ns;
  if (gClockNs > 0) State.counters["x_clock_read"] = Ns / gClockNs;
}

void BM_IdleTurn(benchmark::State &State) { RunTurns(State, 0); }
BENCHMARK(BM_IdleTurn);

void BM_TurnWith100Timers(benchmark::State &State) { RunTurns(State, 100); }
BENCHMARK(BM_TurnWith100Timers);

}  // namespace

BENCHMARK_MAIN();

// The emulated UEFI core: one system table with boot and runtime services, built fresh for every
// run of the board and every test, and the host-side controls that tests and the simulator use to
// drive it (clock, log, records of resets and the like).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host {

// How the core's clock moves. Virtual: only Stall, WaitForEvent and AdvanceClock move it, so
// runs are deterministic. RealTime: it also follows the host's monotonic clock (the windowed
// simulator); Stall then really sleeps.
enum class ClockMode { Virtual, RealTime };

struct CoreOptions {
  // The file that holds the non-volatile variables; null keeps them in memory only.
  const char *nvramPath = nullptr;
  ClockMode clock = ClockMode::Virtual;
  // What the real-time clock reads at boot; it then runs with the core's clock. An impossible
  // time is replaced by this default.
  EFI_TIME rtcStart = {2026, 1, 1, 12, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
};

// Builds the system table and points gST, gBS and gRT at it. Any earlier core is shut down first.
EFI_SYSTEM_TABLE *BootCore(const CoreOptions &options = {});

// Tears the core down: runs the registered state resets, closes every event, frees every handle
// and table, clears the globals. Blocks the core handed to callers stay theirs to free.
void ShutdownCore();

EFI_SYSTEM_TABLE *SystemTable();

// Product subsystems register the function that frees and zeroes their globals, so that a test
// or a board reset starts clean. Resets run in reverse order of registration.
void RegisterStateReset(const char *name, std::function<void()> reset);
void RunStateResets();

//
// Clock and events.
//
// Nanoseconds since the core booted.
uint64_t Now();
// Moves the clock forward, firing the timers that fall due on the way, in order; notify
// functions run at each deadline when the current TPL allows.
void AdvanceClock(uint64_t nanoseconds);
// Brings the clock up to real time in RealTime mode and fires the timers that are due.
void PollClock();
void SetClockMode(ClockMode mode);
// Called by WaitForEvent when none of its events is signalled, before it moves the clock to the
// next timer. A hook that returns true has made progress (fed input, signalled something) and
// the events are checked again at once. Without a hook and without an armed timer WaitForEvent
// cannot ever return: it then logs and answers EFI_NOT_READY instead of hanging the run.
void SetIdleHook(std::function<bool()> hook);
EFI_TPL CurrentTpl();

// The last SetWatchdogTimer call (the watchdog is recorded, never fired).
struct WatchdogRecord {
  uint64_t calls = 0;
  uint64_t timeoutSeconds = 0;  // 0: disabled.
  uint64_t code = 0;
};
const WatchdogRecord &Watchdog();

//
// Variables.
//
// What became of the store file at boot and since.
struct VariableStoreInfo {
  bool loaded = false;     // The file was read and taken.
  bool refused = false;    // The file was damaged; it was renamed to <path>.bad and not used.
  std::string reason;      // Why it was refused.
  uint64_t writes = 0;     // Store files written since boot.
  std::string lastError;   // The last failed write, empty when none failed.
};
const VariableStoreInfo &VariableStore();
// Sets or (size 0) deletes a variable without the attribute rules: board fixtures use it for
// variables that need an authenticated write, which the core does not take. Non-volatile ones
// are persisted like any other.
EFI_STATUS SetVariableRaw(const char16_t *name, const EFI_GUID &guid, uint32_t attributes, const void *data,
                          size_t size);

//
// Reset and status codes.
//
struct ResetRecord {
  EFI_RESET_TYPE type;
  EFI_STATUS status;
  std::vector<uint8_t> data;  // ResetData, cut at 4 KiB.
};
// Every ResetSystem call since boot, oldest first.
const std::vector<ResetRecord> &ResetRecords();
// Called by ResetSystem after it recorded the call (the simulator reboots the board from here).
// On the emulated board ResetSystem returns to its caller when the hook returns. The hook is
// cleared at every boot.
void SetResetHook(std::function<void(const ResetRecord &)> hook);

// One ReportStatusCode call on the status-code protocol the core installs at boot.
struct StatusCodeRecord {
  uint32_t type;
  uint32_t value;
  uint32_t instance;
  bool hasCaller;
  EFI_GUID callerId;
  std::string text;  // The string data of a debug report (ASCII; other characters as '?').
};
const std::vector<StatusCodeRecord> &StatusCodes();
void ClearStatusCodes();

//
// Log: the core's own messages (refused TPL changes and the like), and the text of every status
// code report, one line each.
//
const std::vector<std::string> &Log();
void ClearLog();

}  // namespace host

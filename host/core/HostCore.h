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

// How the core's clock moves. Virtual: only Stall, WaitForEvent, AdvanceClock and (when asked
// for) polling with CheckEvent move it, so runs are deterministic. RealTime: it also follows the host's monotonic clock (the windowed
// simulator); Stall then really sleeps.
enum class ClockMode { Virtual, RealTime };

struct CoreOptions {
  // The file that holds the non-volatile variables; null keeps them in memory only.
  const char *nvramPath = nullptr;
  ClockMode clock = ClockMode::Virtual;
  // What the real-time clock reads at boot; it then runs with the core's clock. An impossible
  // time is replaced by this default.
  EFI_TIME rtcStart = {2026, 1, 1, 12, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  // In Virtual mode, a WaitForEvent that would move the clock further than this without any of
  // its events signalled logs and answers EFI_NOT_READY instead of running on for ever (other
  // periodic timers keep the clock moving). 0: no limit. Real firmware would wait for ever.
  uint64_t waitLimitNs = 3600ULL * 1000000000ULL;
  // In Virtual mode, every CheckEvent that finds its event unsignalled moves the clock on by this
  // much, so that a loop polling for a timeout without a Stall ends. 0 (the default): polling
  // takes no time, so clock readings stay exactly where Stall and the waits put them.
  uint64_t pollAdvanceNs = 0;
};

// Builds the system table and points gST, gBS and gRT at it. Any earlier core is shut down first.
EFI_SYSTEM_TABLE *BootCore(const CoreOptions &options = {});

// Tears the core down: runs the registered state resets, closes every event, frees every handle
// and table, clears the globals. Blocks the core handed to callers stay theirs to free.
void ShutdownCore();

EFI_SYSTEM_TABLE *SystemTable();

// Recomputes the CRC-32 in the headers of the system table and of the boot and runtime service
// tables. Whoever changes a field of one of them (console handles, a patched service) calls it,
// so that an image that checks a header finds it intact.
void UpdateTableCrcs();

// Product subsystems register the function that frees and zeroes their globals, so that a test
// or a board reset starts clean. Resets run in reverse order of registration.
void RegisterStateReset(const char *name, std::function<void()> reset);
void RunStateResets();

//
// Clock and events.
//
// Nanoseconds since the core booted.
uint64_t Now();
// The rate of the board's time-stamp counter (AsmReadTsc), which counts on the core's clock.
inline constexpr uint64_t kTscTicksPerSecond = 3400000000ULL;
// Moves the clock forward, firing the timers that fall due on the way, in order; notify
// functions run at each deadline when the current TPL allows.
void AdvanceClock(uint64_t nanoseconds);
// Brings the clock up to real time in RealTime mode and fires the timers that are due.
void PollClock();
void SetClockMode(ClockMode mode);
// Changes CoreOptions::pollAdvanceNs of the running core (until the next boot).
void SetPollAdvance(uint64_t nanoseconds);
// Called by WaitForEvent when none of its events is signalled, before it moves the clock to the
// next timer. A hook that returns true has made progress (fed input, signalled something) and
// the events are checked again at once. Without a hook and without an armed timer WaitForEvent
// cannot ever return: it then logs and answers EFI_NOT_READY instead of hanging the run.
// The hooks are cleared at every shutdown of the core.
void SetIdleHook(std::function<bool()> hook);
// Further idle hooks, one per name (a device family each), so that several devices can feed the
// board; adding a name again replaces its hook. All hooks run in each idle round.
void AddIdleHook(const char *name, std::function<bool()> hook);
void RemoveIdleHook(const char *name);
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
// The store file's format and the hook that simulates a crash in the middle of its write are in
// host/core/VariableStore.h.
//
// What became of the store file at boot and since.
struct VariableStoreInfo {
  bool loaded = false;     // The file was read and taken.
  // The file was damaged. It was moved aside to keptAs (<path>.bad, or <path>.bad.N when earlier
  // refused stores are there: none is ever replaced), the variables that could still be read
  // from it were taken, and a new store holding them was written at the path.
  bool refused = false;
  std::string reason;      // Why it was refused.
  std::string keptAs;      // Where the refused file is now.
  size_t salvaged = 0;     // Variables taken from the refused file.
  size_t skipped = 0;      // Records of it that could not be read.
  // Why the path cannot be the store at all: it is something other than a regular file, another
  // board holds its lock, or a refused store could not be moved aside. Nothing at the path is
  // read, renamed or written; the variables live in memory only. Empty when the store is usable.
  std::string unusable;
  uint64_t writes = 0;     // Store files written since boot.
  std::string lastError;   // The last failed write, empty when none failed.
};
const VariableStoreInfo &VariableStore();
// Sets or (size 0) deletes a variable without the attribute rules: board fixtures use it for
// variables that need an authenticated write, which the core does not take. Non-volatile ones
// are persisted like any other. What the store cannot hold is still refused with
// EFI_INVALID_PARAMETER (a name longer than SetVariable takes, attribute bits the store does not
// keep, a variable larger than the largest), and EFI_OUT_OF_RESOURCES when the store is full.
EFI_STATUS SetVariableRaw(const char16_t *name, const EFI_GUID &guid, uint32_t attributes, const void *data,
                          size_t size);

// The UEFI global variables a board's firmware publishes at boot: the language lists (volatile,
// read-only), BootOptionSupport and OsIndicationsSupported (volatile, read-only), and the
// non-volatile PlatformLang, Lang and Timeout, written only when the store lacks them (or holds
// them with other attributes). LangCodes holds one three-letter code for each code of
// PlatformLangCodes, in the same order, so that writing either of PlatformLang and Lang sets the
// other.
struct GlobalVariableDefaults {
  std::string platformLangCodes = "en-US;fr-FR;de-DE;es-ES;ru-RU;ja-JP;ko-KR;zh-Hans;zh-Hant";
  std::string langCodes = "engfradeusparusjpnkorzhozho";
  std::string platformLang = "en-US";
  std::string lang = "eng";
  uint16_t timeout = 5;
  // Boot-option hot keys and application options, with up to three keys a hot key.
  uint32_t bootOptionSupport = 0x00000303;
  // The OS may ask to boot into the firmware's setup.
  uint64_t osIndicationsSupported = 0x1;
};
// Publishes the global variables (SetVariable's rules for them hold from boot on; the read-only
// ones can only be published this way).
EFI_STATUS PublishGlobalVariables(const GlobalVariableDefaults &defaults);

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
// Images.
//
enum class ImageKind { Application, BootServiceDriver };
// How an image is signed, for the secure-boot verdict (see SetImageVerdictHook).
enum class ImageSigning { Unsigned, Trusted, Untrusted };

// An image the board can load: LoadImage finds it by its full device path (the device's path and
// then filePath) or, from a buffer, by its exact content.
struct HostImage {
  std::string name;
  EFI_IMAGE_ENTRY_POINT entry = nullptr;
  ImageKind kind = ImageKind::BootServiceDriver;
  EFI_HANDLE device = nullptr;     // The handle it is loaded from; may be null.
  std::vector<uint8_t> filePath;   // Device path below the device, end node included; may be empty.
  std::vector<uint8_t> content;    // The bytes a SourceBuffer must hold to load it; may be empty.
  ImageSigning signing = ImageSigning::Unsigned;
};
// Makes an image loadable for the rest of this boot.
// @retval EFI_INVALID_PARAMETER  No entry point, a malformed file path, or nothing to find it by.
EFI_STATUS RegisterImage(const HostImage &image);
// The platform's verdict on an image LoadImage found: EFI_SUCCESS loads it; EFI_ACCESS_DENIED
// refuses it (no handle); EFI_SECURITY_VIOLATION loads it, hands out its handle and answers that
// status, and StartImage then refuses it. Without a hook every image loads. Cleared at every boot.
void SetImageVerdictHook(std::function<EFI_STATUS(const HostImage &)> hook);
// The core's own image handle: the parent for images that tests and the simulator load.
EFI_HANDLE CoreImageHandle();

struct ExitBootServicesRecord {
  uint64_t calls = 0;
  EFI_HANDLE imageHandle = nullptr;
};
// ExitBootServices is recorded and signals its event group; boot-service-only variables are then
// out of reach. The boot services themselves stay usable, so that tests can tear down.
const ExitBootServicesRecord &ExitBootServicesCalls();

//
// Log: the core's own messages (refused TPL changes and the like), and the text of every status
// code report, one line each.
//
const std::vector<std::string> &Log();
void ClearLog();

}  // namespace host

// Helpers of the GUI core's tests: the board's clock in milliseconds, and recording handlers.
#pragma once

#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "gui/app/Clock.h"
#include "host/core/HostCore.h"

namespace guitest {

// Moves the board's clock on by whole milliseconds.
inline void AdvanceMs(uint64_t ms) { host::AdvanceClock(ms * 1000000ULL); }

// Calibrates the clock first, so that the 1 ms the calibration stalls lies before the test.
inline void StartClock() { (void)TscFrequency(); }

// A deferred-action handler that appends "name:code:argument" to a trace.
class RecordingHandler : public CDeferredActionHandler {
 public:
  RecordingHandler(std::vector<std::string> *Trace, const char *Name) : trace(Trace), name(Name) {}
  VOID OnAction(INT32 Code, INT32 Argument) override {
    trace->push_back(std::string(name) + ":" + std::to_string(Code) + ":" + std::to_string(Argument));
  }

 private:
  std::vector<std::string> *trace;
  const char *name;
};

}  // namespace guitest

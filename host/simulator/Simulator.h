// One run of the simulator: boot the board, load the driver, play the boot manager, feed the
// scripted or windowed input until the run ends, then write the screenshot and the log.
#pragma once

#include <cstdio>

#include "host/simulator/SimulatorOptions.h"

namespace host::simulator {

// Exit codes of a run.
constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 2;        // A bad command line or script.
constexpr int kExitNotBuilt = 3;     // An option whose feature the board does not have yet.
constexpr int kExitBoardFailed = 4;  // The board could not be booted or written out.

// Runs the board as the options say; messages go to `out`. Returns one of the exit codes.
int RunSimulator(const SimulatorOptions &options, std::FILE *out);

}  // namespace host::simulator

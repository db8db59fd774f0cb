// The probe on the emulated board: boots the board, runs the probe as an image of its own and
// prints each line on standard output.
#include <cstdio>

#include "host/core/HostCore.h"
#include "tests/probe/Probe.h"

namespace {

void EmitToStdout(const CHAR8 *Line) { std::printf("PROBE: %s\n", Line); }

}  // namespace

int main() {
  EFI_SYSTEM_TABLE *SystemTable = host::BootCore();
  RunProbe(nullptr, SystemTable, EmitToStdout);
  host::ShutdownCore();
  return 0;
}

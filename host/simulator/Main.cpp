// The simulator program: boots the emulated board and runs the setup driver on it.
#include <cstdio>
#include <string>
#include <vector>

#include "host/simulator/Simulator.h"

int main(int argc, char **argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  host::simulator::SimulatorOptions options;
  std::string error;
  if (!host::simulator::ParseSimulatorArguments(arguments, &options, &error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return host::simulator::kExitUsage;
  }
  return host::simulator::RunSimulator(options, stdout);
}

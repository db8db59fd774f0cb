// The simulator: boots the emulated board and runs the setup driver on it.
#include <cstdio>
#include <cstring>

#include "host/core/HostCore.h"
#include "host/core/HostPool.h"

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: simulator [--headless]\n");
      return 0;
    }
  }
  host::BootCore();
  std::printf("board: core booted\n");
  host::ShutdownCore();
  std::printf("board: powered off\n");
  return 0;
}

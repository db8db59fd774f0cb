// The emulated board as a whole: boots the core and installs every device family the firmware of
// the board offers (HII database and its protocols, text services, section extraction, consoles
// and graphics). Programs and tests that want "a booted board" call this one function.
#pragma once

#include <string>
#include <vector>

#include "host/am4/Am4Board.h"
#include "host/consoles/Consoles.h"
#include "host/core/HostCore.h"
#include "host/net/Nic.h"

namespace host {

struct BoardOptions {
  CoreOptions core;
  consoles::ConsoleOptions consoles;
  GlobalVariableDefaults globals;
  // The network interfaces, each in the namespace a test or the simulator made; none by default.
  std::vector<net::NicOptions> nics;
  am4::Am4Description am4 = am4::DefaultAm4Board();  // The board's hardware; install = false leaves it out.
};

/**
  Boots the core and installs the board's devices. Any board booted earlier is shut down first.

  @param options  The core's and the consoles' options.
  @param failure  Set to the device that could not be installed, when one could not.

  @return The system table, or null when a device could not be installed (the core is then shut
          down again).
**/
EFI_SYSTEM_TABLE *BootBoard(const BoardOptions &options, std::string *failure = nullptr);

// Powers the board off: every device and the core are torn down.
void ShutdownBoard();

}  // namespace host

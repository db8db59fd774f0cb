// The simulator's text-mode setup run (--text-setup): the board's setup forms are published and
// loaded into a session, and the engine's text-mode application runs over it one turn at a time
// inside the simulator's loop.
#pragma once

#include <string>

#include "platform/Uefi/Uefi.h"

namespace host::simulator {

// Publishes the board's forms, loads the session and starts the application.
EFI_STATUS StartTextSetup(std::string *failure);
// One turn of the application; false once it has quit (or was never started).
bool TextSetupTurn();
// Ends the application and withdraws the board's forms.
void StopTextSetup();

}  // namespace host::simulator

// Registers the GUI's state reset with the emulated core, so that every test program that links
// the GUI starts each test with no GUI singletons.
#include "gui/app/GuiState.h"
#include "host/core/HostCore.h"

namespace {

const bool sRegistered = [] {
  host::RegisterStateReset("gui", [] { ResetGuiState(); });
  return true;
}();

}  // namespace

// Registers the engine's state reset with the emulated core, so that every test program that
// links the engine starts each test with clean engine globals.
#include "engine/EngineState.h"
#include "host/core/HostCore.h"

namespace {

const bool sRegistered = [] {
  host::RegisterStateReset("engine", [] { ResetEngineState(); });
  return true;
}();

}  // namespace

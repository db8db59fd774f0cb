// The stand-in driver entry lives with the engine's seams (engine/seams/StandInDriver.h), so that
// the PE32+ driver image starts it too; the simulator and its tests name it here.
#pragma once

#include "engine/seams/StandInDriver.h"

namespace host::simulator {

using ::kStandInBackground;
using ::kStandInBars;
using ::kStandInFrame;
using ::kStandInPanel;
using ::StandInDriverEntry;

}  // namespace host::simulator

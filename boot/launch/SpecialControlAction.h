// The special setup controls' actions (boot an entry, run a screen action, call the driver, select
// a legacy group, refresh a drive's security or a driver's health, start a file).
#pragma once

#include "engine/forms/Records.h"
#include "engine/SetupData.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/TextScreen.h"

/**
  Runs a special control's action for the value its condition compares with; Saved (taken before,
  or null) is put back when a start failed, and freed in every case. The answer is
  HandleSpecialControlAction's.
**/
BOOLEAN RunSpecialControl(CONTROL_INFO *Control, const SPECIAL_CONTROL *Special, UINT16 Value,
                          SCREEN_BUFFER *Saved);

// What the actions use of the engine's save path.
/** Saves every change and, on success, requests the reset; TRUE when it saved. **/
BOOLEAN SaveAndRequestReset(VOID);

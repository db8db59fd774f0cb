// Programming of the board's fan controller through FAN_REGISTER_PROTOCOL: a curve becomes a
// start point and at most two straight segments with fixed-point slopes (eighths of a duty step
// per degree). Controller fan 1 is fan id 14, controller fan 2 fan id 15.
#pragma once

#include "platform/Protocol/FanRegister.h"
#include "screens/fan/FanProfile.h"

// Located by ApplyFanProfile before every programming; null: programming is skipped.
extern FAN_REGISTER_PROTOCOL *gFanRegisterIo;

/** The controller's slope for a rise of Dy over Dx degrees (no positive width: 127). **/
UINT8 FanCurveSlope(INT32 Dy, INT32 Dx);

// Writes the table's curve of the profile into controller fan 1 (fan 14) or 2 (fan 15).
VOID ProgramFanController1(const FAN_PROFILE *Table, UINT32 Profile);
VOID ProgramFanController2(const FAN_PROFILE *Table, UINT32 Profile, UINT8 FanOff);

VOID SetFanFullSpeed(UINT8 Fan);
VOID WriteFanCurveThreePoint(UINT8 Fan, UINT8 T0, UINT8 T1, UINT8 T2, UINT8 D0, UINT8 D1);
VOID WriteFanCurveTwoPoint(UINT8 Fan, UINT8 T0, UINT8 T1, UINT8 D0);
VOID WriteFanCurveManual(UINT8 Fan, UINT8 D3, UINT8 T3, UINT8 D2, UINT8 T2, UINT8 D1, UINT8 T1);

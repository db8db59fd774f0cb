// The fan profiles of the two fan headers (fan 14 "CPU FAN", fan 15 "CHA1 FAN"): four built-in
// tables (fan 14 mode 0 and 1, fan 15 mode 0 and 1) rebuilt from the Ventora settings and the
// calibration variables, the two live records in use, and the service that applies a profile
// and hands its curve to the fan controller.
#pragma once

#include <cstddef>

#include "platform/Protocol/SetupVariableAccess.h"
#include "platform/Uefi/Uefi.h"

#define NOVU_FAN_PROFILE_PROTOCOL_GUID \
  {0x668A01C6, 0x3A88, 0x4C0A, {0x91, 0x52, 0xA1, 0xB8, 0x3F, 0xB8, 0x41, 0x96}}
#define FAN_CALIBRATE_DATA_GUID \
  {0x948343AC, 0xA700, 0x4FAB, {0x91, 0xC1, 0xAC, 0x27, 0xC1, 0x6A, 0x0C, 0xC3}}

// Fan ids.
#define FAN_ID_CPU 14
#define FAN_ID_CHASSIS 15

// Profiles.
#define FAN_PROFILE_STANDARD 0
#define FAN_PROFILE_SILENT 1
#define FAN_PROFILE_TURBO 2
#define FAN_PROFILE_MANUAL 3
#define FAN_PROFILE_FULL_SPEED 4

#define FAN_MANUAL_TOP_TEMPERATURE 75

#pragma pack(push, 1)
// Five points (t_i degrees, d_i duty 0-255); the last duty is 255.
struct FAN_CURVE {
  UINT32 Temperature[5];
  UINT32 Duty[5];
};
static_assert(sizeof(FAN_CURVE) == 40);

// The interface record of NOVU_FAN_PROFILE_PROTOCOL: its layout is fixed.
struct FAN_PROFILE {
  UINT32 FanId;
  UINT32 Profile;
  UINT32 ControlMode;  // 0 mode 0, 1 mode 1, 2 no mode choice (programmed in mode 0).
  UINT8 FanOffAvailable;
  UINT8 FanOff;
  UINT16 Reserved;
  FAN_CURVE Standard;
  FAN_CURVE Turbo;
  FAN_CURVE Silent;
  FAN_CURVE FullSpeed;
  FAN_CURVE Manual;
  UINT32 ManualFloor;
  UINT32 MinimumDuty;
};
#pragma pack(pop)
static_assert(sizeof(FAN_PROFILE) == 224);
static_assert(offsetof(FAN_PROFILE, FanOffAvailable) == 12);
static_assert(offsetof(FAN_PROFILE, FanOff) == 13);
static_assert(offsetof(FAN_PROFILE, Standard) == 16);
static_assert(offsetof(FAN_PROFILE, Turbo) == 56);
static_assert(offsetof(FAN_PROFILE, Silent) == 96);
static_assert(offsetof(FAN_PROFILE, FullSpeed) == 136);
static_assert(offsetof(FAN_PROFILE, Manual) == 176);
static_assert(offsetof(FAN_PROFILE, ManualFloor) == 216);
static_assert(offsetof(FAN_PROFILE, MinimumDuty) == 220);

// The four tables: fan 14 mode 0, fan 14 mode 1, fan 15 mode 0, fan 15 mode 1.
extern FAN_PROFILE gFanProfileTables[4];
// The live records, indexed by fan id - 14; gFanProfile is the protocol's interface.
extern FAN_PROFILE gFanProfiles[2];
extern FAN_PROFILE &gFanProfile;
extern FAN_PROFILE &gSecondFanProfile;
// The setup-variable service that the system-information start-up located (null before).
extern SETUP_VARIABLE_ACCESS_PROTOCOL *gSetupVariableAccess;

extern EFI_GUID gNovuFanProfileProtocolGuid;
extern EFI_GUID gFanCalibrateDataGuid;

// Conversions between percent and duty, rounded to nearest.
UINT32 DutyFromPercent(UINT32 Percent);
UINT32 PercentFromDuty(UINT32 Duty);

/**
  Rebuilds the four tables and both live records from Ventora, VentoraConfig, FanCalibrateData,
  FanCalibrateFlag, SetupHWMFeatures and the monitor's temperature offset, sets the system
  information's fan count to 2 and publishes gFanProfile as NOVU_FAN_PROFILE_PROTOCOL.

  @return The status of publishing the protocol.
**/
EFI_STATUS LoadFanControlData(VOID);

/** Makes a table of the fan and mode the fan's live record; fan 15 also switches its outputs. **/
VOID LoadFanProfile(UINT32 FanId, UINT32 Mode);

/**
  Applies a profile: records it in the cached Ventora settings, updates the Manual curve when the
  profile is Manual, and programs the fan controller.

  @param Points  t0..t4 then d0..d4.
  @param Mode    0, 1, or 2 (no mode choice: table 0 is switched to mode 0).
**/
VOID ApplyFanProfile(UINT32 FanId, UINT32 Profile, const UINT32 Points[10], UINT32 Mode, UINT8 FanOff);

/** Makes the five temperatures of a curve consistent in place; the top limit is 75. **/
VOID NormalizeFanCurve(UINT32 Temperatures[5], UINT32 FirstTemperature);

/** Frees and zeroes the fan state (tables back to built-in, protocol handle forgotten). **/
VOID ResetFanProfileState(VOID);

// Fan profiles: the tables are built from VentoraConfig (the board's Standard curves and the
// Turbo and Silent offsets) and Ventora (the user's choices and Manual points), both read and
// written in the engine's variable cache.
#include "screens/fan/FanProfile.h"

#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/HardwareMonitor.h"
#include "screens/fan/FanController.h"
#include "screens/sysinfo/SystemInfo.h"

// Listeners find the live CPU fan record under this GUID: LoadFanControlData publishes the address
// of gFanProfile with it.
EFI_GUID gNovuFanProfileProtocolGuid = NOVU_FAN_PROFILE_PROTOCOL_GUID;
// Namespace of FanCalibrateData only; the matching FanCalibrateFlag is read under
// gSetupVariableGuid.
EFI_GUID gFanCalibrateDataGuid = FAN_CALIBRATE_DATA_GUID;

namespace {

// Full duty at each point. For the full-speed profile ProgramFanController calls SetFanFullSpeed
// and does not read this curve.
constexpr FAN_CURVE kFullSpeedCurve = {{0, 100, 100, 100, 100}, {255, 255, 255, 255, 255}};

// Sets only what does not depend on the stores; BuildFanTables fills the Standard, Turbo, Silent
// and Manual curves later.
constexpr FAN_PROFILE BuiltInTable(UINT32 FanId, UINT32 Mode, UINT8 FanOffAvailable, UINT32 MinimumDuty) {
  FAN_PROFILE Table = {};
  Table.FanId = FanId;
  Table.ControlMode = Mode;
  Table.FanOffAvailable = FanOffAvailable;
  Table.FullSpeed = kFullSpeedCurve;
  Table.MinimumDuty = MinimumDuty;
  return Table;
}

// Two tables per fan, mode 0 before mode 1, so a fan's table is its FAN_LAYOUT::Table plus the
// mode. Keep this order: LoadFanControlData and LoadFanProfile also index it with literal 0 to 3.
constexpr FAN_PROFILE kBuiltInTables[4] = {
    BuiltInTable(FAN_ID_CPU, 0, 0, 51),
    BuiltInTable(FAN_ID_CPU, 1, 0, 153),
    BuiltInTable(FAN_ID_CHASSIS, 0, 0, 51),
    BuiltInTable(FAN_ID_CHASSIS, 1, 1, 153),
};

// Duties out of 255: 51 is 20 percent and 153 is 60 percent.
constexpr UINT32 kDefaultMinimumDuty[2] = {51, 153};  // Mode 0, mode 1.

// Ventora and VentoraConfig as far as these services read them; bytes beyond a stored value read
// as 0, so that a short or missing store cannot be read past its end.
constexpr UINTN kVentoraSize = 34;
// Ends with the last Silent increment: the mode-1 row starts at byte 51 and has five bytes, 51 to
// 55.
constexpr UINTN kVentoraConfigSize = 56;

// Null until the first publication; afterwards LoadFanControlData reinstalls on this handle.
EFI_HANDLE sFanProfileHandle = nullptr;

// A view into the variable cache, not a copy: writes through Data change the cached variable, and
// nothing here frees it.
struct CACHED_STORE {
  UINT8 *Data;
  UINTN Size;
};

// Each failure gives a null store, which CopyStore turns into zeros and SetStoreByte ignores, so
// callers may pass the result on unchecked.
CACHED_STORE FindStore(const CHAR16 *Name) {
  CACHED_STORE Store = {nullptr, 0};
  if (gSetupVariableAccess == nullptr || gSetupVariableAccess->FindVariableInCache == nullptr) {
    return Store;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(gSetupVariableAccess->FindVariableInCache(Name, &gSetupVariableGuid, &Data, &Size)) ||
      Data == nullptr) {
    return Store;
  }
  Store.Data = static_cast<UINT8 *>(Data);
  Store.Size = Size;
  return Store;
}

// A bounded copy of a store (zeros past its end).
template <UINTN N>
VOID CopyStore(const CACHED_STORE &Store, UINT8 (&Out)[N]) {
  // Zeroing first gives the bytes beyond a short store their defined value.
  SetMem(Out, N, 0);
  if (Store.Data != nullptr) {
    CopyMem(Out, Store.Data, Store.Size < N ? Store.Size : N);
  }
}

// Keeps the low byte of Value. An index past the stored size is dropped, so a short variable is
// never extended.
VOID SetStoreByte(const CACHED_STORE &Store, UINTN Index, UINT32 Value) {
  if (Store.Data != nullptr && Index < Store.Size) {
    Store.Data[Index] = static_cast<UINT8>(Value);
  }
}


// The temperature offset the board applies to the CPU sensor.
UINT32 TemperatureOffset() {
  // Each failure below returns 0, which leaves the curves unshifted.
  HARDWARE_MONITOR_PROTOCOL *Monitor = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gHardwareMonitorProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Monitor))) ||
      Monitor == nullptr) {
    return 0;
  }
  // GetStatus only has to succeed before the register is read; the contents of Status are not
  // used.
  HARDWARE_MONITOR_STATUS Status = {};
  if (Monitor->GetStatus == nullptr || EFI_ERROR(Monitor->GetStatus(Monitor, &Status))) {
    return 0;
  }
  UINT8 Value = 0;
  if (Monitor->ReadRegister == nullptr ||
      EFI_ERROR(Monitor->ReadRegister(Monitor, HWM_REGISTER_TEMPERATURE_OFFSET, &Value))) {
    return 0;
  }
  return Value;
}

// Where one fan's values sit in the two stores.
struct FAN_LAYOUT {
  // Index into gFanProfileTables, whereas the fields below are byte offsets: Standard into
  // VentoraConfig, the others into Ventora.
  UINTN Table;  // Its mode-0 table; mode 1 is the next.
  UINTN Selector, ProfileByte;
  UINTN ManualT3, ManualD3;
  UINTN ManualT2[2], ManualD2[2], ManualT1[2], ManualD1[2];  // By mode.
  UINTN Standard[2];                                        // First temperature byte by mode.
  BOOLEAN UsesOffset;
};

// Row 0 is the CPU fan and row 1 the chassis fan; ApplyFanProfile picks the row with FanId -
// FAN_ID_CPU. The chassis store offsets are the CPU ones plus 18. Point 3 has a single byte pair,
// so both modes share it, while points 1 and 2 are kept per mode.
constexpr FAN_LAYOUT kFans[2] = {
    {0, 0, 1, 5, 6, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {0, 9}, TRUE},
    {2, 18, 19, 23, 24, {25, 26}, {27, 28}, {29, 30}, {31, 32}, {18, 27}, FALSE},
};
// Five bytes per mode, one for each temperature point: mode 0 uses bytes 36 to 40, mode 1 bytes 41
// to 45.
constexpr UINTN kTurboDecrements[2] = {36, 41};
constexpr UINTN kSilentIncrements[2] = {46, 51};

// Mode 1 when the selector says so, or when it leaves the choice to SetupHWMFeatures.
UINT32 ChooseMode(UINT8 Selector, BOOLEAN HaveFeatures, UINT8 Feature) {
  // ApplyFanProfile stores 2 for mode 1 and 3 for mode 0, so an explicit choice survives a reload.
  // After full speed it stores 0, and the feature byte then decides the mode.
  if (Selector == 2) {
    return 1;
  }
  return (Selector <= 1 && HaveFeatures && Feature == 1) ? 1 : 0;
}

// Rebuilds both mode tables of one fan from the store copies V and C, so that a later mode change
// only has to copy a table. Mode affects only which table may receive the calibrated minimum duty.
VOID BuildFanTables(const FAN_LAYOUT &Fan, const UINT8 *V, const UINT8 *C, UINT32 Offset, UINT32 Mode,
                    const UINT8 *Calibration, UINTN CalibrationIndex, UINT32 Flag) {
  FAN_PROFILE *Tables = &gFanProfileTables[Fan.Table];
  // Selector 0 means full speed whatever the profile byte holds, so a missing Ventora store, read
  // as zeros, also gives full speed.
  const UINT32 Profile = V[Fan.Selector] != 0 ? V[Fan.ProfileByte] : FAN_PROFILE_FULL_SPEED;
  for (UINT32 M = 0; M < 2; M++) {
    Tables[M].Profile = Profile;
  }
  // The calibrated minimum duty replaces the default of the chosen mode only.
  const UINT32 ValidFlag = Mode == 1 ? 1 : 2;
  // Flag 1 validates the calibration for mode 1 and flag 2 for mode 0. With mode 1, flag 1 and a
  // calibration byte of 40, the minimum becomes duty 102 instead of 153. This must precede the
  // Manual curve below, whose first duty is MinimumDuty.
  Tables[Mode].MinimumDuty = (Flag == ValidFlag && Calibration != nullptr)
                                 ? DutyFromPercent(Calibration[CalibrationIndex])
                                 : kDefaultMinimumDuty[Mode];
  for (UINT32 M = 0; M < 2; M++) {
    FAN_PROFILE &T = Tables[M];
    const UINTN S = Fan.Standard[M];
    for (UINTN I = 0; I < 5; I++) {
      // A Standard block has nine bytes: five temperatures, then four duties. The fifth duty is
      // not stored and is fixed at 255.
      UINT32 Standard = C[S + I];
      // The CPU fan's sensor offset applies to the middle points (t1 in mode 1, t1 and t2 in
      // mode 0).
      UINT32 Shift = (Fan.UsesOffset && (I == 1 || (M == 0 && I == 2))) ? Offset : 0;
      T.Standard.Temperature[I] = Standard - Shift;
      // With a Standard t1 of 60, a Turbo decrement of 10, a Silent increment of 4 and a shift of
      // 5, the results are 55, 45 and 59.
      T.Turbo.Temperature[I] = Standard - C[kTurboDecrements[M] + I] - Shift;
      T.Silent.Temperature[I] = Standard + C[kSilentIncrements[M] + I] - Shift;
    }
    for (UINTN I = 0; I < 4; I++) {
      T.Standard.Duty[I] = C[S + 5 + I];
    }
    T.Standard.Duty[4] = 255;
    for (UINTN I = 0; I < 5; I++) {
      T.Turbo.Duty[I] = T.Standard.Duty[I];
      T.Silent.Duty[I] = T.Standard.Duty[I];
    }
    FAN_CURVE &Manual = T.Manual;
    Manual.Temperature[0] = T.ManualFloor;
    Manual.Temperature[1] = V[Fan.ManualT1[M]];
    Manual.Temperature[2] = V[Fan.ManualT2[M]];
    Manual.Temperature[3] = V[Fan.ManualT3];
    Manual.Temperature[4] = FAN_MANUAL_TOP_TEMPERATURE;
    Manual.Duty[0] = T.MinimumDuty;
    Manual.Duty[1] = DutyFromPercent(V[Fan.ManualD1[M]]);
    Manual.Duty[2] = DutyFromPercent(V[Fan.ManualD2[M]]);
    Manual.Duty[3] = DutyFromPercent(V[Fan.ManualD3]);
    Manual.Duty[4] = 255;
    // Runs once all five temperatures are in place, because each limit depends on the neighbouring
    // points.
    NormalizeFanCurve(Manual.Temperature, T.ManualFloor);
  }
}

}  // namespace

FAN_PROFILE gFanProfileTables[4] = {kBuiltInTables[0], kBuiltInTables[1], kBuiltInTables[2], kBuiltInTables[3]};
// The live records, CPU then chassis: copies of the chosen tables. The CPU record is the published
// interface, so it is refreshed in place and its address must not change.
FAN_PROFILE gFanProfiles[2] = {};
FAN_PROFILE &gFanProfile = gFanProfiles[0];
FAN_PROFILE &gSecondFanProfile = gFanProfiles[1];
// FindStore depends on this pointer; ApplyFanProfile locates it anew on each call.
SETUP_VARIABLE_ACCESS_PROTOCOL *gSetupVariableAccess = nullptr;

// Adding 50 before the division rounds to nearest: 40 percent gives 10250 / 100 = 102.
UINT32 DutyFromPercent(UINT32 Percent) {
  // (int)(percent * 255 / 100 + 0.5), exactly, in integers.
  return static_cast<UINT32>((static_cast<UINT64>(Percent) * 255 + 50) / 100);
}

// Duty 102 gives (20400 + 255) / 510 = 40, the percent it came from.
UINT32 PercentFromDuty(UINT32 Duty) {
  // (int)(duty * 100 / 255 + 0.5); a duty never lies half-way between two percents.
  return static_cast<UINT32>((static_cast<UINT64>(Duty) * 200 + 255) / 510);
}

// First raises points that are too low, then lowers them from the top down. With a first
// temperature of 20, the minimums for points 1 to 4 are 20, 25, 30 and 35.
VOID NormalizeFanCurve(UINT32 Temperatures[5], UINT32 FirstTemperature) {
  UINT32 *T = Temperatures;
  const UINT32 F = FirstTemperature;
  T[0] = F;
  for (UINT32 I = 1; I < 5; I++) {
    if (T[I] < F + 5 * (I - 1)) {
      T[I] = F + 5 * (I - 1);
    }
  }
  if (T[4] > FAN_MANUAL_TOP_TEMPERATURE) {
    T[4] = FAN_MANUAL_TOP_TEMPERATURE;
  }
  if (T[3] > T[4]) {
    T[3] = T[4];
  }
  // Point 2 is limited before point 1, since point 1 is measured against the lowered value. If
  // points 1 to 3 are 70, 60 and 65 and the top is not below 65, point 2 stays 60 and point 1
  // drops to 55.
  if (T[2] > T[3] - 5) {
    T[2] = T[3] - 5;
  }
  if (T[1] > T[2] - 5) {
    T[1] = T[2] - 5;
  }
}

// Rebuilds all four tables, copies the chosen one of each fan into its live record and publishes
// the CPU record. It does not locate gSetupVariableAccess: while that is null, both stores read as
// zeros. The returned status is that of the publication only.
EFI_STATUS LoadFanControlData(VOID) {
  UINT8 *Calibration = static_cast<UINT8 *>(AllocatePool(2));
  if (Calibration != nullptr) {
    UINTN Size = 2;
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FanCalibrateData"), &gFanCalibrateDataGuid, nullptr,
                                   &Size, Calibration)) ||
        Size < 2) {
      // A null buffer tells BuildFanTables to use the default minimum duty.
      FreePoolAndClear(&Calibration);
    }
  }
  UINT32 Flags[2] = {0, 0};
  UINTN FlagSize = sizeof(Flags);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FanCalibrateFlag"), &gSetupVariableGuid, nullptr, &FlagSize,
                                 Flags)) ||
      FlagSize < sizeof(Flags)) {
    Flags[0] = Flags[1] = 0;
  }

  UINT8 V[kVentoraSize];
  UINT8 C[kVentoraConfigSize];
  CopyStore(FindStore(u"Ventora"), V);
  CopyStore(FindStore(u"VentoraConfig"), C);
  const UINT32 Offset = TemperatureOffset();

  UINT8 Features[7] = {};
  UINTN FeatureSize = sizeof(Features);
  // At least three bytes are required because the chassis choice reads Features[2]; otherwise the
  // features are ignored.
  BOOLEAN HaveFeatures = !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SetupHWMFeatures"), &gSetupVariableGuid,
                                                     nullptr, &FeatureSize, Features)) &&
                         FeatureSize >= 3;

  const UINT32 CpuMode = ChooseMode(V[0], HaveFeatures, Features[0]);
  const UINT32 ChassisMode = ChooseMode(V[18], HaveFeatures, Features[2]);

  SetMem(&gFanProfile, sizeof(FAN_PROFILE), 0);
  gSystemInfo.FanCount = 2;

  for (UINTN M = 0; M < 2; M++) {
    // ProgramFanController takes the three-point form only for ControlMode 0; ApplyFanProfile
    // replaces this 2 in table 0 when it is called with mode 2.
    gFanProfileTables[M].ControlMode = 2;
    gFanProfileTables[M].FanOff = 0;
  }
  gFanProfileTables[2].FanOff = 0;
  gFanProfileTables[3].FanOff = V[33];
  BuildFanTables(kFans[0], V, C, Offset, CpuMode, Calibration, 0, Flags[0]);
  BuildFanTables(kFans[1], V, C, 0, ChassisMode, Calibration, 1, Flags[1]);
  // Copied only after BuildFanTables has run, so that the live records receive the finished
  // curves.
  gFanProfile = gFanProfileTables[CpuMode == 1 ? 1 : 0];
  gSecondFanProfile = gFanProfileTables[ChassisMode == 1 ? 3 : 2];
  FreePoolAndClear(&Calibration);

  // The interface is gFanProfile itself; a later load publishes it again on the same handle, so
  // that listeners hear of the rebuilt record without a new handle each time.
  if (sFanProfileHandle != nullptr) {
    return gBS->ReinstallProtocolInterface(sFanProfileHandle, &gNovuFanProfileProtocolGuid, &gFanProfile,
                                           &gFanProfile);
  }
  return gBS->InstallProtocolInterface(&sFanProfileHandle, &gNovuFanProfileProtocolGuid, EFI_NATIVE_INTERFACE,
                                       &gFanProfile);
}

// Replaces the whole live record, including its Profile and Manual points, with the table's. Only
// the chassis fan also switches register bits; a mode other than 0 or 1 leaves them alone but
// still loads the mode-0 table.
VOID LoadFanProfile(UINT32 FanId, UINT32 Mode) {
  if (FanId == FAN_ID_CPU) {
    gFanProfile = gFanProfileTables[Mode == 1 ? 1 : 0];
  } else if (FanId == FAN_ID_CHASSIS) {
    if (Mode == 1) {
      MmioOr32(0xFEC30000, 1U << 3);
      MmioAnd32(0xFEC30008, ~(1U << 3));
    } else if (Mode == 0) {
      MmioAnd32(0xFEC30000, ~(1U << 3));
    }
    gSecondFanProfile = gFanProfileTables[Mode == 1 ? 3 : 2];
  }
}

// Points holds five temperatures followed by their five duties. The choice goes to the cached
// Ventora bytes, the live record and the controller; without the access protocol or a Ventora
// store nothing is programmed.
VOID ApplyFanProfile(UINT32 FanId, UINT32 Profile, const UINT32 Points[10], UINT32 Mode, UINT8 FanOff) {
  gFanRegisterIo = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFanRegisterProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gFanRegisterIo)))) {
    // Not a reason to stop: the cached settings are still updated, and ProgramFanController
    // returns on the null pointer.
    gFanRegisterIo = nullptr;
  }
  SETUP_VARIABLE_ACCESS_PROTOCOL *Access = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Access))) ||
      Access == nullptr) {
    return;
  }
  gSetupVariableAccess = Access;
  const CACHED_STORE V = FindStore(u"Ventora");
  if (V.Data == nullptr || (FanId != FAN_ID_CPU && FanId != FAN_ID_CHASSIS)) {
    return;
  }
  const UINTN Index = FanId - FAN_ID_CPU;
  const FAN_LAYOUT &Fan = kFans[Index];
  FAN_PROFILE *Tables = &gFanProfileTables[Fan.Table];
  FAN_PROFILE &Live = gFanProfiles[Index];
  if (Mode == 2) {
    Tables[0].ControlMode = 0;
    Mode = 0;
  }
  const UINT32 M = Mode == 1 ? 1 : 0;
  if (Profile != FAN_PROFILE_FULL_SPEED) {
    // Records the mode in the form ChooseMode reads back.
    SetStoreByte(V, Fan.Selector, Mode == 1 ? 2 : 3);
  }
  Live.Profile = Profile;
  if (Profile == FAN_PROFILE_MANUAL && Points != nullptr) {
    if (FanId == FAN_ID_CHASSIS && Mode == 1) {
      SetStoreByte(V, 33, FanOff);
      Live.FanOff = FanOff;
    }
    // Table and live record take the points as given; the limits below apply only to the stored
    // bytes.
    for (UINTN I = 0; I < 5; I++) {
      Tables[M].Manual.Temperature[I] = Points[I];
      Tables[M].Manual.Duty[I] = Points[5 + I];
      Live.Manual.Temperature[I] = Points[I];
      Live.Manual.Duty[I] = Points[5 + I];
    }
    SetStoreByte(V, Fan.ProfileByte, FAN_PROFILE_MANUAL);
    SetStoreByte(V, Fan.ManualT1[M], Points[1]);
    SetStoreByte(V, Fan.ManualT2[M], Points[2]);
    SetStoreByte(V, Fan.ManualT3, Points[3] > FAN_MANUAL_TOP_TEMPERATURE ? FAN_MANUAL_TOP_TEMPERATURE : Points[3]);
    const UINT32 MinimumDuty = Live.MinimumDuty;
    // A first duty under the minimum is stored as the minimum: 100 with a minimum of 153 is saved
    // as 60 percent.
    SetStoreByte(V, Fan.ManualD1[M], PercentFromDuty(Points[6] > MinimumDuty ? Points[6] : MinimumDuty));
    SetStoreByte(V, Fan.ManualD2[M], PercentFromDuty(Points[7]));
    const UINT32 TopPercent = PercentFromDuty(Points[8]);
    // A third duty below the minimum, or above 100 percent, is stored as 100 percent.
    SetStoreByte(V, Fan.ManualD3, (Points[8] >= MinimumDuty && TopPercent <= 100) ? TopPercent : 100);
  } else if (Profile <= FAN_PROFILE_TURBO) {
    SetStoreByte(V, Fan.ProfileByte, Profile);
  } else if (Profile == FAN_PROFILE_FULL_SPEED) {
    // The profile byte keeps the earlier profile; selector 0 alone makes the next load report full
    // speed.
    SetStoreByte(V, Fan.Selector, 0);
  }
  if (FanId == FAN_ID_CPU) {
    ProgramFanController1(&Tables[M], Profile);
  } else {
    // FanOff counts only in mode 1, where the value 1 makes a Manual curve start at t1.
    ProgramFanController2(&Tables[M], Profile, M == 1 ? FanOff : 0);
  }
}

// Returns to the state before any load; with the handle null, the next LoadFanControlData installs
// the interface on a new handle instead of reinstalling it.
VOID ResetFanProfileState(VOID) {
  for (UINTN I = 0; I < 4; I++) {
    gFanProfileTables[I] = kBuiltInTables[I];
  }
  SetMem(gFanProfiles, sizeof(gFanProfiles), 0);
  sFanProfileHandle = nullptr;
  gSetupVariableAccess = nullptr;
  gFanRegisterIo = nullptr;
}

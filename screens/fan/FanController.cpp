// The fan controller's registers, per controller fan n (1 or 2): bank 0 0x60-0x65 + 8(n-1) hold
// the start point and the first slope, bank 2 0x10-0x19 + 16(n-1) the middle point and the
// second slope's increase; bank 0 0x14+n and 0x0A latch a new curve.
#include "screens/fan/FanController.h"

FAN_REGISTER_PROTOCOL *gFanRegisterIo = nullptr;

namespace {

constexpr UINT8 kMaxSlope = 127;

VOID Write(UINT8 Bank, UINT8 Register, UINT8 Value) {
  if (gFanRegisterIo != nullptr) {
    (void)gFanRegisterIo->WriteRegister(Bank, Register, Value);
  }
}

UINT8 Read(UINT8 Bank, UINT8 Register) {
  UINT8 Value = 0;
  if (gFanRegisterIo != nullptr) {
    (void)gFanRegisterIo->ReadRegister(Bank, Register, &Value);
  }
  return Value;
}

UINT8 Bank0(UINT8 Fan, UINT8 Register) { return static_cast<UINT8>(Register + 8 * (Fan - 1)); }
UINT8 Bank2(UINT8 Fan, UINT8 Register) { return static_cast<UINT8>(Register + 16 * (Fan - 1)); }

// Sets a bit-7 flag by read-modify-write.
VOID SetBit7(UINT8 Register) { Write(0, Register, static_cast<UINT8>(Read(0, Register) | 0x80)); }
VOID ClearBit7(UINT8 Register) { Write(0, Register, static_cast<UINT8>(Read(0, Register) & 0x7F)); }

// The controller takes the new curve on the latch pulse.
VOID LatchCurve(UINT8 Fan) {
  SetBit7(static_cast<UINT8>(0x14 + Fan));
  SetBit7(0x0A);
  ClearBit7(0x0A);
}

// A byte of a curve word.
UINT8 B(UINT32 Word) { return static_cast<UINT8>(Word); }

VOID ProgramFanController(UINT8 Fan, const FAN_PROFILE *Table, UINT32 Profile, UINT8 FanOff) {
  if (gFanRegisterIo == nullptr || Table == nullptr) {
    return;
  }
  const FAN_CURVE *Curve = nullptr;
  switch (Profile) {
    case FAN_PROFILE_STANDARD:
      Curve = &Table->Standard;
      break;
    case FAN_PROFILE_SILENT:
      Curve = &Table->Silent;
      break;
    case FAN_PROFILE_TURBO:
      Curve = &Table->Turbo;
      break;
    case FAN_PROFILE_MANUAL: {
      const FAN_CURVE &M = Table->Manual;
      WriteFanCurveManual(Fan, B(M.Duty[3]), B(M.Temperature[3]), B(M.Duty[2]), B(M.Temperature[2]), B(M.Duty[1]),
                          B(M.Temperature[1]));
      // With "Fan off" the second fan stops below t1.
      UINT8 Start = (Fan == 2 && FanOff == 1) ? B(M.Temperature[1]) : static_cast<UINT8>(0x80);
      Write(0, Bank0(Fan, 0x60), Start);
      return;
    }
    case FAN_PROFILE_FULL_SPEED:
      SetFanFullSpeed(Fan);
      return;
    default:
      return;
  }
  if (Table->ControlMode == 0) {
    WriteFanCurveThreePoint(Fan, B(Curve->Temperature[0]), B(Curve->Temperature[1]), B(Curve->Temperature[2]),
                            B(Curve->Duty[0]), B(Curve->Duty[1]));
  } else {
    WriteFanCurveTwoPoint(Fan, B(Curve->Temperature[0]), B(Curve->Temperature[1]), B(Curve->Duty[0]));
  }
}

}  // namespace

UINT8 FanCurveSlope(INT32 Dy, INT32 Dx) {
  // A segment without positive width, a falling one, or one of 16 or more steps per degree does
  // not fit the register's seven bits: it is the steepest slope.
  if (Dx <= 0 || Dy < 0) {
    return kMaxSlope;
  }
  INT64 Whole = static_cast<INT64>(Dy) / Dx;
  INT64 Eighths = ((static_cast<INT64>(Dy) * 1000 / Dx) % 1000) / 125;
  if (Whole >= 16) {
    return kMaxSlope;
  }
  return static_cast<UINT8>((Whole << 3) | Eighths);
}

VOID ProgramFanController1(const FAN_PROFILE *Table, UINT32 Profile) { ProgramFanController(1, Table, Profile, 0); }

VOID ProgramFanController2(const FAN_PROFILE *Table, UINT32 Profile, UINT8 FanOff) {
  ProgramFanController(2, Table, Profile, FanOff);
}

VOID SetFanFullSpeed(UINT8 Fan) {
  Write(0, Bank0(Fan, 0x60), 0x80);
  Write(0, Bank0(Fan, 0x63), 0xFF);
  Write(2, Bank2(Fan, 0x11), 0);
  Write(2, Bank2(Fan, 0x15), 0);
  Write(2, Bank2(Fan, 0x19), 0);
}

VOID WriteFanCurveThreePoint(UINT8 Fan, UINT8 T0, UINT8 T1, UINT8 T2, UINT8 D0, UINT8 D1) {
  Write(2, Bank2(Fan, 0x11), 0);
  Write(0, Bank0(Fan, 0x60), 0x80);
  Write(0, Bank0(Fan, 0x61), T0);
  Write(0, Bank0(Fan, 0x62), T2);
  Write(0, Bank0(Fan, 0x63), D0);
  UINT8 S1 = FanCurveSlope(static_cast<INT32>(D1) - D0, static_cast<INT32>(T1) - T0);
  Write(0, Bank0(Fan, 0x64), static_cast<UINT8>(S1 & 0x7F));
  Write(0, Bank0(Fan, 0x65), 0);
  Write(2, Bank2(Fan, 0x10), T1);
  Write(2, Bank2(Fan, 0x13), 0);
  UINT8 S2 = FanCurveSlope(255 - static_cast<INT32>(D1), static_cast<INT32>(T2) - T1);
  Write(2, Bank2(Fan, 0x11), static_cast<UINT8>(static_cast<UINT8>(S2 - S1) | 0x80));
  Write(2, Bank2(Fan, 0x15), 0);
  Write(2, Bank2(Fan, 0x19), 0);
  LatchCurve(Fan);
}

VOID WriteFanCurveTwoPoint(UINT8 Fan, UINT8 T0, UINT8 T1, UINT8 D0) {
  Write(0, Bank0(Fan, 0x60), 0x80);
  Write(0, Bank0(Fan, 0x61), T0);
  Write(0, Bank0(Fan, 0x62), T1);
  Write(0, Bank0(Fan, 0x63), D0);
  UINT8 S = FanCurveSlope(255 - static_cast<INT32>(D0), static_cast<INT32>(T1) - T0);
  Write(0, Bank0(Fan, 0x64), static_cast<UINT8>(S & 0x7F));
  Write(0, Bank0(Fan, 0x65), 0);
  Write(2, Bank2(Fan, 0x11), 0);
  Write(2, Bank2(Fan, 0x15), 0);
  Write(2, Bank2(Fan, 0x19), 0);
  LatchCurve(Fan);
}

VOID WriteFanCurveManual(UINT8 Fan, UINT8 D3, UINT8 T3, UINT8 D2, UINT8 T2, UINT8 D1, UINT8 T1) {
  UINT8 M1 = T2 > T1 ? FanCurveSlope(static_cast<INT32>(D2) - D1, static_cast<INT32>(T2) - T1) : kMaxSlope;
  UINT8 M2 = T3 > T2 ? FanCurveSlope(static_cast<INT32>(D3) - D2, static_cast<INT32>(T3) - T2) : kMaxSlope;
  M1 = M1 > kMaxSlope ? kMaxSlope : M1;
  M2 = M2 > kMaxSlope ? kMaxSlope : M2;
  UINT8 Increase;
  if (M1 > M2 && T3 > T1) {
    // The second segment is flatter than the first: one straight segment from point 1 to 3.
    M1 = FanCurveSlope(static_cast<INT32>(D3) - D1, static_cast<INT32>(T3) - T1);
    M1 = M1 > kMaxSlope ? kMaxSlope : M1;
    Increase = 0;
  } else {
    Increase = static_cast<UINT8>(M2 - M1);
  }
  Write(2, Bank2(Fan, 0x11), 0);
  Write(0, Bank0(Fan, 0x61), T1);
  Write(0, Bank0(Fan, 0x62), T3);
  Write(0, Bank0(Fan, 0x63), D1);
  Write(0, Bank0(Fan, 0x64), static_cast<UINT8>((Read(0, Bank0(Fan, 0x64)) & 0x80) | M1));
  Write(2, Bank2(Fan, 0x10), T2);
  Write(2, Bank2(Fan, 0x13), 0);
  Write(2, Bank2(Fan, 0x11), static_cast<UINT8>(Increase | 0x80));
  Write(2, Bank2(Fan, 0x15), 0);
  Write(2, Bank2(Fan, 0x19), 0);
  LatchCurve(Fan);
}

// The real-time clock of the emulated core: GetTime and SetTime on top of the virtual clock, and
// the wake-up alarm.
#include "host/core/CoreInternal.h"

namespace host::core {

namespace {

struct TIME_STATE {
  INT64 BaseSeconds;  // Seconds since 1970-01-01 00:00 (local time of the RTC) at BaseNs.
  UINT32 BaseNanoseconds;
  UINT64 BaseNs;  // Virtual clock reading when the RTC was last set.
  INT16 TimeZone;
  UINT8 Daylight;
  bool WakeupEnabled;
  EFI_TIME Wakeup;
};

TIME_STATE sTime;

bool IsLeap(UINT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

UINT8 DaysInMonth(UINT32 Year, UINT32 Month) {
  static const UINT8 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeap(Year) ? 29 : Days[Month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
INT64 DaysFromCivil(INT64 Year, UINT32 Month, UINT32 Day) {
  Year -= Month <= 2 ? 1 : 0;
  INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  INT64 YearOfEra = Year - Era * 400;
  INT64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  INT64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(INT64 Days, UINT32 &Year, UINT32 &Month, UINT32 &Day) {
  Days += 719468;
  INT64 Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  INT64 DayOfEra = Days - Era * 146097;
  INT64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  INT64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  INT64 MonthPart = (5 * DayOfYear + 2) / 153;
  Day = static_cast<UINT32>(DayOfYear - (153 * MonthPart + 2) / 5 + 1);
  Month = static_cast<UINT32>(MonthPart < 10 ? MonthPart + 3 : MonthPart - 9);
  Year = static_cast<UINT32>(YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0));
}

INT64 ToSeconds(const EFI_TIME &Time) {
  return DaysFromCivil(Time.Year, Time.Month, Time.Day) * 86400 + Time.Hour * 3600 + Time.Minute * 60 + Time.Second;
}

void Rebase(const EFI_TIME &Time) {
  sTime.BaseSeconds = ToSeconds(Time);
  sTime.BaseNanoseconds = Time.Nanosecond;
  sTime.BaseNs = host::Now();
  sTime.TimeZone = Time.TimeZone;
  sTime.Daylight = Time.Daylight;
}

EFI_TIME Current() {
  UINT64 Elapsed = host::Now() - sTime.BaseNs + sTime.BaseNanoseconds;
  INT64 Seconds = sTime.BaseSeconds + static_cast<INT64>(Elapsed / 1000000000ULL);
  EFI_TIME Time = {};
  UINT32 Year = 0, Month = 0, Day = 0;
  CivilFromDays(Seconds >= 0 ? Seconds / 86400 : (Seconds - 86399) / 86400, Year, Month, Day);
  INT64 OfDay = Seconds - (Seconds >= 0 ? Seconds / 86400 : (Seconds - 86399) / 86400) * 86400;
  // The RTC holds four digits of year; past 9999 it stays there.
  if (Year > 9999) {
    Year = 9999;
  }
  Time.Year = static_cast<UINT16>(Year);
  Time.Month = static_cast<UINT8>(Month);
  Time.Day = static_cast<UINT8>(Day);
  Time.Hour = static_cast<UINT8>(OfDay / 3600);
  Time.Minute = static_cast<UINT8>(OfDay / 60 % 60);
  Time.Second = static_cast<UINT8>(OfDay % 60);
  Time.Nanosecond = static_cast<UINT32>(Elapsed % 1000000000ULL);
  Time.TimeZone = sTime.TimeZone;
  Time.Daylight = sTime.Daylight;
  return Time;
}

/**
  Reads the real-time clock, which runs with the core's clock.

  @retval EFI_SUCCESS            *Time (and *Capabilities when asked for) are set.
  @retval EFI_INVALID_PARAMETER  A null Time.
**/
EFI_STATUS EFIAPI CoreGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Time = Current();
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;        // Counts per second.
    Capabilities->Accuracy = 50000000;   // 50 parts per million, in units of 1E-6 ppm.
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

/**
  Sets the real-time clock.

  @retval EFI_SUCCESS            Set.
  @retval EFI_INVALID_PARAMETER  A null Time or an impossible time (see IsValidTime).
**/
EFI_STATUS EFIAPI CoreSetTime(EFI_TIME *Time) {
  if (!IsValidTime(Time)) {
    return EFI_INVALID_PARAMETER;
  }
  Rebase(*Time);
  return EFI_SUCCESS;
}

/**
  Reads the wake-up alarm; it is pending once the clock has reached it.

  @retval EFI_SUCCESS            Set.
  @retval EFI_INVALID_PARAMETER  A null argument.
**/
EFI_STATUS EFIAPI CoreGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (Enabled == nullptr || Pending == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Enabled = sTime.WakeupEnabled ? TRUE : FALSE;
  *Time = sTime.Wakeup;
  *Pending = sTime.WakeupEnabled && ToSeconds(Current()) >= ToSeconds(sTime.Wakeup) ? TRUE : FALSE;
  return EFI_SUCCESS;
}

/**
  Arms or disarms the wake-up alarm.

  @retval EFI_SUCCESS            Done.
  @retval EFI_INVALID_PARAMETER  Arming without a time, or an impossible time.
**/
EFI_STATUS EFIAPI CoreSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  if (Enable) {
    if (!IsValidTime(Time)) {
      return EFI_INVALID_PARAMETER;
    }
    sTime.Wakeup = *Time;
    sTime.WakeupEnabled = true;
    return EFI_SUCCESS;
  }
  // Disabling may come without a time; one given must still be a time.
  if (Time != nullptr && !IsValidTime(Time)) {
    return EFI_INVALID_PARAMETER;
  }
  sTime.WakeupEnabled = false;
  return EFI_SUCCESS;
}

}  // namespace

bool IsValidTime(const EFI_TIME *Time) {
  if (Time == nullptr) {
    return false;
  }
  if (Time->Year < 1900 || Time->Year > 9999 || Time->Month < 1 || Time->Month > 12 || Time->Day < 1 ||
      Time->Day > DaysInMonth(Time->Year, Time->Month) || Time->Hour > 23 || Time->Minute > 59 ||
      Time->Second > 59 || Time->Nanosecond > 999999999) {
    return false;
  }
  if (Time->TimeZone != EFI_UNSPECIFIED_TIMEZONE && (Time->TimeZone < -1440 || Time->TimeZone > 1440)) {
    return false;
  }
  return (Time->Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

void FillTimeServices(EFI_RUNTIME_SERVICES &Rt) {
  Rt.GetTime = CoreGetTime;
  Rt.SetTime = CoreSetTime;
  Rt.GetWakeupTime = CoreGetWakeupTime;
  Rt.SetWakeupTime = CoreSetWakeupTime;
}

void StartTime(const CoreOptions &Options) {
  sTime = TIME_STATE();
  EFI_TIME Start = Options.rtcStart;
  if (!IsValidTime(&Start)) {
    Start = CoreOptions().rtcStart;
  }
  Rebase(Start);
  sTime.Wakeup = Start;
}

}  // namespace host::core

// Readings and display texts of the system information, the memory slots and the system tuning.
#include "screens/sysinfo/SystemInfo.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/MemoryProfile.h"
#include "platform/Protocol/SystemInfoServices.h"
#include "screens/fan/FanProfile.h"

// Collects numeric readings from firmware protocols, turns them into coloured display texts, and
// keeps the tuning profile in step with the OCMR settings. GetSystemText fetches its numbers
// through GetSystemValue, but the two use different item codes: text 2 shows value 0, for
// instance. Profile functions work on bytes of the cached setup stores, and sRememberedOcmr lets
// them notice changes made elsewhere. InitSystemInfo has to run first, because FindCachedStore
// finds nothing until gSetupVariableAccess is set. Other screens reach most of this through the
// gSystemInfo table.
UINT8 gResetRequired = 0;
VOID *gMemoryProfileService = nullptr;
EFI_GUID gOcmrSettingsGuid = VARSTORE_OCMR_SETTINGS_GUID;

namespace {

// The firmware's name and version as the board's own page shows them.
constexpr const CHAR8 *kBoardName = "KESTR Z910Q-L";
constexpr const CHAR8 *kVersionMajor = "06";
constexpr const CHAR8 *kVersionMinor = "01";

// A name longer than this is broken at its last space within it.
constexpr UINTN kProcessorNameLineLength = 37;

// The memory-profile state: OCMR bytes 13 and 8 as last seen (0xFF: not seen yet).
constexpr UINTN kOcmrProfileByte = 13;
constexpr UINTN kOcmrOverclockByte = 8;
// Entry 0 mirrors byte 13 and entry 1 mirrors byte 8; only both at 0xFF together count as not seen
// yet.
UINT8 sRememberedOcmr[2] = {0xFF, 0xFF};

// These two fill the optional slots of gSystemInfo, whose OptionalCount is 0, so the pointers
// there are never null.
BOOLEAN OptionalCheck(VOID) { return FALSE; }
EFI_STATUS OptionalAction(VOID) { return EFI_SUCCESS; }

template <typename T>
T *LocateService(EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<T *>(Interface);
}

// Returns 0 when the service or its read function is absent, so a caller cannot tell a missing
// sensor from a true zero.
UINT64 SensorReading(BOOLEAN Voltage, UINT32 Register) {
  SENSOR_READINGS_PROTOCOL *Sensors = LocateService<SENSOR_READINGS_PROTOCOL>(gSensorReadingsGuid);
  if (Sensors == nullptr) {
    return 0;
  }
  SENSOR_READ Read = Voltage ? Sensors->ReadVoltage : Sensors->ReadSensor;
  return Read != nullptr ? Read(Register) : 0;
}

// The status can be ignored: GetSystemValue fails only on a null result pointer, and unknown items
// read as 0.
UINT64 Value(UINT32 Item) {
  UINT64 Result = 0;
  (void)GetSystemValue(Item, &Result);
  return Result;
}

// Replaces *Text with a new buffer of the display length.
CHAR16 *NewText(CHAR16 **Text) {
  // The old buffer is released here, so *Text must be null or a pool buffer, and copies of the old
  // pointer become invalid.
  if (*Text != nullptr) {
    FreePoolAndClear(Text);
  }
  *Text = static_cast<CHAR16 *>(AllocateZeroPool(SYSINFO_TEXT_LENGTH * sizeof(CHAR16)));
  return *Text;
}

// Formats after what the buffer holds already.
VOID Append(CHAR16 *Text, const CHAR16 *Format, ...) {
  UINTN Used = StrnLenS(Text, SYSINFO_TEXT_LENGTH);
  if (Used + 1 >= SYSINFO_TEXT_LENGTH) {
    return;
  }
  va_list Marker;
  va_start(Marker, Format);
  FormatStringV(Text + Used, SYSINFO_TEXT_LENGTH - Used, Format, Marker);
  va_end(Marker);
}

// The colour escape has to go in before the digits it colours. Three padded decimals keep leading
// zeros: 1050 mV prints as 1.050 V.
VOID Voltage(CHAR16 *Text, UINT64 Millivolts, BOOLEAN Warn) {
  if (Warn) {
    Append(Text, SYSINFO_WARNING_COLOR);
  }
  Append(Text, u"%d.%03d V", static_cast<UINT32>(Millivolts / 1000), static_cast<UINT32>(Millivolts % 1000));
}

VOID Ratio(CHAR16 *Text, UINT64 Thousandths) {
  const UINT32 Whole = static_cast<UINT32>(Thousandths / 1000);
  const UINT32 Fraction = static_cast<UINT32>(Thousandths % 1000);
  // Trailing zeros are left out: 36000 prints as 36x and 36500 as 36.5x.
  if (Fraction == 0) {
    Append(Text, u"%dx", Whole);
  } else if (Fraction % 100 == 0) {
    Append(Text, u"%d.%dx", Whole, Fraction / 100);
  } else if (Thousandths % 10 == 0) {
    Append(Text, u"%d.%dx", Whole, Fraction / 10);
  } else {
    Append(Text, u"%d.%dx", Whole, Fraction);
  }
}

VOID ProcessorName(CHAR16 *Text) {
  PROCESSOR_NAME_PROTOCOL *Service = LocateService<PROCESSOR_NAME_PROTOCOL>(gProcessorNameGuid);
  PROCESSOR_NAME_RECORD *Record = nullptr;
  if (Service == nullptr || Service->GetRecord == nullptr || EFI_ERROR(Service->GetRecord(Service, 0, &Record)) ||
      Record == nullptr || Record->Name == nullptr) {
    Append(Text, u" ");
    return;
  }
  Append(Text, u"%a", Record->Name);
  const UINTN Length = StrLen(Text);
  if (Length > kProcessorNameLineLength) {
    // The search runs backwards from index 37, so a space there still leaves a first line of 37
    // characters. A name without a space in that range stays on one line.
    for (UINTN I = kProcessorNameLineLength + 1; I-- > 0;) {
      if (Text[I] == u' ') {
        Text[I] = u'\n';
        break;
      }
    }
  }
}

// Out, when given, receives the raw speed even if the text says N/A.
VOID FanSpeed(CHAR16 *Text, UINT64 Rpm, UINT8 LimitByte, UINT64 *Out) {
  if (Out != nullptr) {
    *Out = Rpm;
  }
  if (Rpm == 0) {
    Append(Text, SYSINFO_LABEL_COLOR u"N/A");
    return;
  }
  // The limit byte counts hundreds above 100 RPM: 5 gives 600, so 600 RPM warns and 601 does not.
  // A zero byte switches the warning off.
  const UINT64 Limit = static_cast<UINT64>(LimitByte) * 100 + 100;
  if (LimitByte != 0 && Rpm <= Limit) {
    Append(Text, SYSINFO_WARNING_COLOR);
  }
  Append(Text, u"%d RPM", static_cast<UINT32>(Rpm));
}

BOOLEAN ReadOcmr(UINT8 Out[2]) {
  UINTN Size = 0;
  UINT8 *Ocmr = FindCachedStore(VARSTORE_OCMR_SETTINGS_NAME, &Size, &gOcmrSettingsGuid);
  // A size above 13 also covers byte 8, so one check serves both reads.
  if (Ocmr == nullptr || Size <= kOcmrProfileByte) {
    return FALSE;
  }
  Out[0] = Ocmr[kOcmrProfileByte];
  Out[1] = Ocmr[kOcmrOverclockByte];
  return TRUE;
}

// Returns a pointer and not a value because the tuning functions write through it; the offset is
// checked against the store's size first.
UINT8 *SetupByte(UINTN Offset) {
  UINTN Size = 0;
  UINT8 *Setup = FindCachedStore(u"Setup", &Size);
  return (Setup != nullptr && Offset < Size) ? Setup + Offset : nullptr;
}

}  // namespace

// The initializers are positional and must follow the field order of SYSTEM_INFO_TABLE.
SYSTEM_INFO_TABLE gSystemInfo = {
    GetSystemValue,   2, 2, GetDimmText,   GetSystemText,  2,          GetTuningProfile, SetTuningProfile,
    SYSINFO_STORAGE_COUNT, GetStorageText, 0, OptionalCheck, OptionalAction, IsDramInfoItem, GetDramInfoText,
};

UINT8 *FindCachedStore(const CHAR16 *Name, UINTN *Size, EFI_GUID *Guid) {
  *Size = 0;
  if (gSetupVariableAccess == nullptr || gSetupVariableAccess->FindVariableInCache == nullptr) {
    return nullptr;
  }
  VOID *Data = nullptr;
  // The length goes to a local first, so *Size stays 0 on every failure.
  UINTN Found = 0;
  if (EFI_ERROR(gSetupVariableAccess->FindVariableInCache(Name, Guid != nullptr ? Guid : &gSetupVariableGuid, &Data,
                                                          &Found)) ||
      Data == nullptr) {
    return nullptr;
  }
  *Size = Found;
  return static_cast<UINT8 *>(Data);
}

VOID InitSystemInfo(VOID) {
  // A service pointer that is already set is kept, and the global is assigned only after a
  // successful lookup. Fan and storage loading come after it.
  if (gSetupVariableAccess == nullptr) {
    SETUP_VARIABLE_ACCESS_PROTOCOL *Access = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Access))) ||
        Access == nullptr) {
      return;
    }
    gSetupVariableAccess = Access;
  }
  gMemoryProfileService = LocateService<VOID>(gMemoryProfileProtocolGuid);
  (void)LoadFanControlData();
  InitStorageInfo();
}

// Units depend on the item: clocks in MHz, the base clock in steps of 100 kHz, the ratio in
// thousandths, voltages in millivolts. An unknown item or a missing service gives 0 with
// EFI_SUCCESS, so the status tells nothing about availability.
EFI_STATUS GetSystemValue(UINT32 Item, UINT64 *Result) {
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Result = 0;
  switch (Item) {
    case 0:
    case 1:
    case 2:
    case 7:
    case 10: {
      PROCESSOR_MEMORY_SUMMARY *Summary = LocateService<PROCESSOR_MEMORY_SUMMARY>(gProcessorMemorySummaryGuid);
      if (Summary != nullptr) {
        *Result = Item == 0   ? Summary->ProcessorClockMhz
                  : Item == 1 ? Summary->BaseClock100Khz
                  : Item == 2 ? Summary->CoreRatioThousandths
                  : Item == 7 ? Summary->MemoryClockMhz
                              : Summary->MemorySizeMb;
      }
      break;
    }
    case 3:
      *Result = SensorReading(TRUE, SENSOR_VCORE);
      break;
    case 11:
      *Result = SensorReading(TRUE, SENSOR_12V);
      break;
    case 12:
      *Result = SensorReading(TRUE, SENSOR_5V);
      break;
    case 13:
      *Result = SensorReading(TRUE, SENSOR_3V3);
      break;
    case 4:
      *Result = SensorReading(FALSE, SENSOR_CPU_TEMPERATURE) / 10;
      break;
    case 5:
      *Result = SensorReading(FALSE, SENSOR_SYSTEM_TEMPERATURE) / 10;
      break;
    case 8: {
      VOLTAGE_SERVICE_PROTOCOL *Dram = LocateService<VOLTAGE_SERVICE_PROTOCOL>(gDramVoltageReadingGuid);
      if (Dram != nullptr && Dram->ReadMillivolts != nullptr) {
        // Starting from 0 gives a defined result even if the ignored call fails without writing.
        UINT64 Millivolts = 0;
        (void)Dram->ReadMillivolts(&Millivolts);
        *Result = Millivolts;
      }
      break;
    }
    case 14:
      *Result = SensorReading(FALSE, SENSOR_CPU_FAN);
      break;
    case 15:
      *Result = SensorReading(FALSE, SENSOR_CHASSIS_FAN);
      break;
    case 16:
    case 17:
    case 18:
    case 19:
      *Result = SensorReading(FALSE, 0);
      break;
    default:
      break;
  }
  return EFI_SUCCESS;
}

// When either store is missing, *Text is left as it was. Otherwise a valid item gets a new buffer
// on each call, and the caller's old one is freed.
VOID GetSystemText(UINT32 Item, CHAR16 **Text, UINT64 *Out) {
  if (Text == nullptr) {
    return;
  }
  UINTN SetupSize = 0;
  UINTN VentoraSize = 0;
  UINT8 *Ventora = FindCachedStore(u"Ventora", &VentoraSize);
  if (FindCachedStore(u"Setup", &SetupSize) == nullptr || Ventora == nullptr) {
    return;
  }
  // An index past the end of the store reads as 0, which FanSpeed takes as no warning limit.
  auto VentoraByte = [&](UINTN Index) -> UINT8 { return Index < VentoraSize ? Ventora[Index] : 0; };
  // Items 18 to 20 and those above 21 have no text, so the caller's buffer is released and
  // cleared.
  if (Item > 21 || (Item > 17 && Item != 21)) {
    FreePoolAndClear(Text);
    return;
  }
  CHAR16 *T = NewText(Text);
  if (T == nullptr) {
    return;
  }
  switch (Item) {
    case 0:
      Append(T, u"%a    BIOS Ver. %a%a", kBoardName, kVersionMajor, kVersionMinor);
      break;
    case 1:
      ProcessorName(T);
      break;
    case 2:
      Append(T, u"%d MHz", static_cast<UINT32>(Value(0)));
      break;
    case 3: {
      // The value is in tenths of a MHz: 1000 prints as 100.0 MHz.
      UINT64 Base = Value(1);
      Append(T, u"%d.%d MHz", static_cast<UINT32>(Base / 10), static_cast<UINT32>(Base % 10));
      break;
    }
    case 4:
      Ratio(T, Value(2));
      break;
    case 5: {
      // Read once, so that the warning and the printed digits come from the same sample.
      UINT64 Vcore = Value(3);
      Voltage(T, Vcore, Vcore > 1630);
      break;
    }
    case 6:
    case 7: {
      UINT64 Celsius = Value(Item == 6 ? 4 : 5);
      // The warning starts at 85 degrees for item 6 and at 60 for item 7, the limits included.
      if (Celsius >= (Item == 6 ? 85u : 60u)) {
        Append(T, SYSINFO_WARNING_COLOR);
      }
      Append(T, u"%d\u00B0C", static_cast<UINT32>(Celsius));
      break;
    }
    case 8:
      Append(T, u"%d MB (DDR4 %dMHz)", static_cast<UINT32>(Value(10)), static_cast<UINT32>(Value(7)));
      break;
    case 9:
      Append(T, u"%d MHz", static_cast<UINT32>(Value(7)));
      break;
    case 10: {
      UINT64 Dram = Value(8);
      Voltage(T, Dram, Dram > 2000);
      break;
    }
    case 11:
      Voltage(T, 0, FALSE);
      break;
    case 12:
      Append(T, u"%d MB", static_cast<UINT32>(Value(10)));
      break;
    case 13: {
      UINT64 V = Value(13);
      // This rail and the two below warn outside ten percent of nominal, here 2970 to 3630 mV
      // around 3300. The bounds themselves do not warn, but an absent sensor reads 0 and does.
      Voltage(T, V, V < 2970 || V > 3630);
      break;
    }
    case 14: {
      UINT64 V = Value(12);
      Voltage(T, V, V < 4500 || V > 5500);
      break;
    }
    case 15: {
      UINT64 V = Value(11);
      Voltage(T, V, V < 10800 || V > 13200);
      break;
    }
    case 16:
      FanSpeed(T, Value(14), VentoraByte(4), Out);
      break;
    case 17:
      FanSpeed(T, Value(15), VentoraByte(22), Out);
      break;
    case 21:
      FanSpeed(T, Value(19), VentoraByte(4), Out);
      break;
    default:
      break;
  }
}

VOID GetDimmText(UINT32 Slot, CHAR16 **Text) {
  // A text that already exists is kept, so the caller has to free and clear it to get a fresh one.
  if (Text == nullptr || *Text != nullptr || Slot > 1) {
    return;
  }
  CHAR16 *T = NewText(Text);
  if (T == nullptr) {
    return;
  }
  Append(T, SYSINFO_LABEL_COLOR u"%s: " SYSINFO_VALUE_COLOR, Slot == 0 ? u"DIMM_A1" : u"DIMM_B1");
  MEMORY_MODULES_PROTOCOL *Modules = LocateService<MEMORY_MODULES_PROTOCOL>(gMemoryModulesGuid);
  // Without the service the label stands alone; "N/A" appears only when the service reports an
  // error for the slot.
  if (Modules == nullptr || Modules->GetModule == nullptr) {
    return;
  }
  MEMORY_MODULE_RECORD Record = {};
  if (EFI_ERROR(Modules->GetModule(Slot, &Record))) {
    Append(T, u"N/A");
    return;
  }
  Record.Name[sizeof(Record.Name) / sizeof(Record.Name[0]) - 1] = 0;  // The name stays inside its field.
  Append(T, u"%s %dMB %dMHz", Record.Name, static_cast<UINT32>(Record.SizeMb), static_cast<UINT32>(Record.SpeedMhz));
}

EFI_STATUS GetTuningProfile(UINT8 *Profile, UINT8 *Count) {
  if (Profile == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *Byte = SetupByte(SETUP_TUNING_PROFILE_OFFSET);
  if (Byte == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Profile = *Byte;
  *Count = TUNING_PROFILE_COUNT;
  return EFI_SUCCESS;
}

VOID SetTuningProfile(UINT8 Profile) {
  UINT8 *Byte = SetupByte(SETUP_TUNING_PROFILE_OFFSET);
  // Choosing the current profile again changes nothing and so requests no reset.
  if (Byte == nullptr || *Byte == Profile) {
    return;
  }
  *Byte = Profile;
  // Runs after the byte is stored, because it reads the profile back from the store.
  SyncTuningProfileSettings();
  gResetRequired = 1;
}

VOID SyncTuningProfileSettings(VOID) {
  UINT8 *Byte = SetupByte(SETUP_TUNING_PROFILE_OFFSET);
  // Profile 3, Customized, has no fixed OCMR values, so the user's own settings stay untouched.
  if (Byte == nullptr || *Byte > 2) {
    return;
  }
  static constexpr UINT8 kOcmr[3][2] = {{1, 0}, {0, 0}, {0, 1}};  // Bytes 13 and 8 by profile.
  UINTN Size = 0;
  UINT8 *Ocmr = FindCachedStore(VARSTORE_OCMR_SETTINGS_NAME, &Size, &gOcmrSettingsGuid);
  if (Ocmr != nullptr && Size > kOcmrProfileByte) {
    Ocmr[kOcmrProfileByte] = kOcmr[*Byte][0];
    Ocmr[kOcmrOverclockByte] = kOcmr[*Byte][1];
  }
  // Remembering the values just written keeps CheckTuningProfileOverride from taking them for a
  // change made elsewhere.
  sRememberedOcmr[0] = kOcmr[*Byte][0];
  sRememberedOcmr[1] = kOcmr[*Byte][1];
}

// Detects OCMR edits made outside the profile selection. If profile 2 left {0, 1} remembered and
// byte 8 is then set to 0, the pair reads {0, 0} and the profile becomes Customized.
VOID CheckTuningProfileOverride(VOID) {
  UINT8 Now[2];
  if (!ReadOcmr(Now)) {
    return;
  }
  // The first successful read only sets the baseline, so it cannot report a difference.
  if (sRememberedOcmr[0] == 0xFF && sRememberedOcmr[1] == 0xFF) {
    sRememberedOcmr[0] = Now[0];
    sRememberedOcmr[1] = Now[1];
  }
  if (Now[0] != sRememberedOcmr[0] || Now[1] != sRememberedOcmr[1]) {
    UINT8 *Byte = SetupByte(SETUP_TUNING_PROFILE_OFFSET);
    if (Byte != nullptr) {
      *Byte = TUNING_PROFILE_CUSTOMIZED;
    }
  }
}

// Accepts the current OCMR bytes as the new baseline without touching the profile byte; if they
// cannot be read, the old baseline stays.
VOID RememberTuningProfileState(VOID) {
  UINT8 Now[2];
  if (ReadOcmr(Now)) {
    sRememberedOcmr[0] = Now[0];
    sRememberedOcmr[1] = Now[1];
  }
}

BOOLEAN IsPageSlideEnabled(VOID) {
  UINT8 *Byte = SetupByte(SETUP_PAGE_SLIDE_OFFSET);
  // The stored byte is inverted: 0 means enabled. A missing store counts as disabled.
  return (Byte != nullptr && *Byte == 0) ? TRUE : FALSE;
}

VOID ResetSystemInfoState(VOID) {
  // Iterating by reference is needed so that the array entries themselves become null.
  // GetStorageText then yields null until InitStorageInfo runs again.
  for (CHAR16 *&Text : gStorageTexts) {
    FreePoolAndClear(&Text);
  }
  gSystemInfo.FanCount = 2;
  gResetRequired = 0;
  gMemoryProfileService = nullptr;
  // Back to the not-seen state, so the next CheckTuningProfileOverride takes a new baseline.
  sRememberedOcmr[0] = sRememberedOcmr[1] = 0xFF;
  ResetDramInfoState();
  ResetFanProfileState();
}

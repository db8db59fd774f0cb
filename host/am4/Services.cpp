// The platform services of the board that the setup screens and the boot path call: the hardware
// monitor and fan-register protocols (both drive the monitor chip through its index/data ports),
// the system-information services, memory profiles, the TPM state record, the hash service
// (SHA-256 from nettle), the reset request, the platform records, the hand-off blocks with the
// boot mode, and the secure-boot verdict on LoadImage.
#include <nettle/sha2.h>

#include <cstdio>
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "host/core/HostCore.h"
#include "platform/Library/IoLib.h"
#include "platform/Protocol/FanRegister.h"
#include "platform/Protocol/HardwareMonitor.h"
#include "platform/Protocol/MemoryProfile.h"
#include "platform/Protocol/PlatformHash.h"
#include "platform/Protocol/PlatformInfo.h"
#include "platform/Protocol/PlatformTpm.h"
#include "platform/Protocol/ResetRequest.h"
#include "platform/Protocol/SystemInfoServices.h"

namespace host::am4 {

namespace {

// The addresses of these members are what InstallServices hands to InstallInterface, and some
// members point at others, so the object must stay at one address for as long as the interfaces
// are in use.
struct ServiceState {
  HARDWARE_MONITOR_PROTOCOL monitor{};
  FAN_REGISTER_PROTOCOL fans{};
  PROCESSOR_MEMORY_SUMMARY summary{};
  SENSOR_READINGS_PROTOCOL sensors{};
  VOLTAGE_SERVICE_PROTOCOL dramVoltage{};
  std::vector<std::pair<EFI_GUID, std::unique_ptr<VOLTAGE_SERVICE_PROTOCOL>>> voltages;
  // Keyed by the address of the service object, which stays the same when the vector above grows
  // because each object sits behind a unique_ptr.
  std::map<const void *, uint32_t> voltageValues;
  MEMORY_MODULES_PROTOCOL modules{};
  PROCESSOR_NAME_PROTOCOL processorName{};
  PROCESSOR_NAME_RECORD processorRecord{};
  // Owns the characters that processorRecord points at; changing it after InstallServices could
  // leave that pointer dangling.
  std::string brand;
  CHIPSET_LINK_PROTOCOL chipsetLink{};
  CHIPSET_LINK_RECORD chipsetRecord{};
  PLATFORM_RECORD platformRecord{};
  PLATFORM_INFO_PROTOCOL platformInfo{};
  MEMORY_PROFILE_PROTOCOL memoryProfile{};
  // An index into the list from ProfileChoices, not a profile number; it holds the "none" value
  // until ProfileSelect succeeds.
  uint8_t profileSelection = MEMORY_PROFILE_SELECTION_NONE;
  PLATFORM_TPM_INFO tpm{};
  PLATFORM_HASH_PROTOCOL hash{};
  RESET_REQUEST_RECORD resetRequest{};
  // Must not be resized once filled, since the table inside it stores an absolute address into
  // this same buffer.
  std::vector<uint8_t> hobs;
};
// Null until InstallServices runs and again after ResetDevices, so functions that use it test it
// first.
std::unique_ptr<ServiceState> sServices;

//
// The monitor chip through its ports: bank select, then index and data.
//
uint8_t ChipRead(uint16_t reg) {
  // The high byte of reg is the bank and the low byte the index: 0x04C1 selects bank 0x04, then
  // index 0xC1. The bank is written on every access, so no call depends on the bank a previous one
  // left selected.
  IoWrite8(kMonitorIndexPort, kMonitorBankSelect);
  IoWrite8(kMonitorDataPort, static_cast<UINT8>(reg >> 8));
  IoWrite8(kMonitorIndexPort, static_cast<UINT8>(reg));
  return IoRead8(kMonitorDataPort);
}

// Uses the same bank and index sequence as ChipRead; the last data-port write is the one that
// reaches the selected register.
void ChipWrite(uint16_t reg, uint8_t value) {
  IoWrite8(kMonitorIndexPort, kMonitorBankSelect);
  IoWrite8(kMonitorDataPort, static_cast<UINT8>(reg >> 8));
  IoWrite8(kMonitorIndexPort, static_cast<UINT8>(reg));
  IoWrite8(kMonitorDataPort, value);
}

// HaveBoard is tested first so that TheBoard is not called when there is no board.
bool MonitorPresent() { return HaveBoard() && TheBoard().description.monitor.present; }

EFI_STATUS EFIAPI MonWrite(HARDWARE_MONITOR_PROTOCOL *, UINT16 Register, UINT8 Value) {
  if (!MonitorPresent()) {
    return EFI_DEVICE_ERROR;
  }
  ChipWrite(Register, Value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MonRead(HARDWARE_MONITOR_PROTOCOL *, UINT16 Register, UINT8 *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!MonitorPresent()) {
    return EFI_DEVICE_ERROR;
  }
  *Value = ChipRead(Register);
  return EFI_SUCCESS;
}

// Sensor 0 reads register 0x0073 and sensor 1 reads 0x0027. The byte is taken as signed, so 0x2D
// gives 45 and 0xF6 gives -10.
EFI_STATUS EFIAPI MonTemperature(HARDWARE_MONITOR_PROTOCOL *, UINT32 Sensor, INT32 *Celsius) {
  if (Celsius == nullptr || Sensor > 1) {
    return EFI_INVALID_PARAMETER;
  }
  *Celsius = static_cast<INT8>(ChipRead(Sensor == 0 ? 0x0073 : 0x0027));
  return EFI_SUCCESS;
}

// Each fan has two consecutive registers, high byte first. Fan 2 uses 0x04C4 and 0x04C5; bytes
// 0x05 and 0xDC give 0x05DC, which is 1500.
EFI_STATUS EFIAPI MonFanSpeed(HARDWARE_MONITOR_PROTOCOL *, UINT32 Fan, UINT32 *Rpm) {
  // The cap of 6 holds the reads within 0x04C0 to 0x04CB even if the board describes more fans.
  if (Rpm == nullptr || !HaveBoard() || Fan >= TheBoard().description.monitor.fans.size() || Fan >= 6) {
    return EFI_INVALID_PARAMETER;
  }
  *Rpm = (static_cast<UINT32>(ChipRead(static_cast<UINT16>(0x04C0 + 2 * Fan))) << 8) |
         ChipRead(static_cast<UINT16>(0x04C1 + 2 * Fan));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MonStatus(HARDWARE_MONITOR_PROTOCOL *, HARDWARE_MONITOR_STATUS *Status) {
  if (Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a monitor this reports "not ready", where MonRead and MonWrite report a device error.
  if (!MonitorPresent()) {
    return EFI_NOT_READY;
  }
  Status->Ready = 1;
  Status->SensorCount = 6;
  Status->FanCount = static_cast<UINT32>(TheBoard().description.monitor.fans.size());
  Status->ChipId = ChipRead(0x0058);
  return EFI_SUCCESS;
}

// Fills the four leading slots of the fan protocol, so that a call through them gets an error
// status instead of jumping through a null pointer.
EFI_STATUS EFIAPI FanReserved() { return EFI_UNSUPPORTED; }

// Joins bank and register into the 16-bit number ChipRead splits again: bank 0x04 and register
// 0xC0 become 0x04C0. The protocol is installed only when the board has a monitor, so presence is
// not tested here.
EFI_STATUS EFIAPI FanRead(UINT8 Bank, UINT8 Register, UINT8 *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = ChipRead(static_cast<UINT16>((Bank << 8) | Register));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FanWrite(UINT8 Bank, UINT8 Register, UINT8 Value) {
  ChipWrite(static_cast<UINT16>((Bank << 8) | Register), Value);
  return EFI_SUCCESS;
}

//
// System information.
//
UINT64 EFIAPI ReadSensor(UINT32 Register) {
  if (!HaveBoard()) {
    return 0;
  }
  // The values come straight from the board description, without going through the chip's ports,
  // so they are in the description's units and not those of MonTemperature.
  const HwMonitorDescription &m = TheBoard().description.monitor;
  switch (Register) {
    case SENSOR_CPU_TEMPERATURE: return static_cast<UINT64>(m.sensors.cpuTenths);
    case SENSOR_SYSTEM_TEMPERATURE: return static_cast<UINT64>(m.sensors.systemTenths);
    // A board that describes fewer fans reads as 0 here instead of indexing past the end of the
    // list.
    case SENSOR_CPU_FAN: return m.fans.size() > 0 ? m.fans[0].rpm : 0;
    case SENSOR_CHASSIS_FAN: return m.fans.size() > 1 ? m.fans[1].rpm : 0;
    default: return 0;
  }
}

UINT64 EFIAPI ReadVoltage(UINT32 Register) {
  if (!HaveBoard()) {
    return 0;
  }
  const SensorDescription &s = TheBoard().description.monitor.sensors;
  switch (Register) {
    case SENSOR_VCORE: return s.vcoreMv;
    case SENSOR_3V3: return s.v3p3Mv;
    case SENSOR_5V: return s.v5Mv;
    case SENSOR_12V: return s.v12Mv;
    default: return 0;
  }
}

// The reading is both returned and stored; a caller that wants only the return value may pass
// null.
UINT64 EFIAPI ReadDramVoltage(UINT64 *Value) {
  const UINT64 mv = HaveBoard() ? TheBoard().description.monitor.sensors.dramMv : 0;
  if (Value != nullptr) {
    *Value = mv;
  }
  return mv;
}

// The voltage services share one function: each is told apart by the slot it was called through,
// which is not passed; so each service gets a function of its own from this table.
template <size_t N>
UINT64 EFIAPI ReadVoltageService(UINT64 *Value) {
  UINT64 mv = 0;
  // N is the position of the service in the vector. A slot with no service behind it, or a call
  // after ResetDevices, yields 0.
  if (sServices && N < sServices->voltages.size()) {
    mv = sServices->voltageValues[sServices->voltages[N].second.get()];
  }
  if (Value != nullptr) {
    *Value = mv;
  }
  return mv;
}
// Entry N must stay ReadVoltageService<N>, because InstallServices picks the function by the
// position the service will take. The length of this table also limits how many voltage services
// can be installed.
constexpr VOLTAGE_READ_MILLIVOLTS kVoltageFunctions[] = {
    ReadVoltageService<0>, ReadVoltageService<1>, ReadVoltageService<2>, ReadVoltageService<3>,
    ReadVoltageService<4>, ReadVoltageService<5>, ReadVoltageService<6>, ReadVoltageService<7>,
    ReadVoltageService<8>, ReadVoltageService<9>, ReadVoltageService<10>, ReadVoltageService<11>,
};

EFI_STATUS EFIAPI GetModule(UINT32 Slot, MEMORY_MODULE_RECORD *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty slot is "not found", but it keeps its number, so modules in later slots are not
  // renumbered.
  if (!HaveBoard() || Slot >= TheBoard().description.dimms.size() || !TheBoard().description.dimms[Slot].present) {
    return EFI_NOT_FOUND;
  }
  const DimmDescription &dimm = TheBoard().description.dimms[Slot];
  // Clearing first also terminates the name: the loop below copies at most 51 characters and
  // writes no zero itself.
  std::memset(Record, 0, sizeof(*Record));
  for (size_t i = 0; i < dimm.partNumber.size() && i + 1 < 52; i++) {
    // The step through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    Record->Name[i] = static_cast<CHAR16>(static_cast<uint8_t>(dimm.partNumber[i]));
  }
  Record->SizeMb = dimm.sizeMb;
  Record->SpeedMhz = dimm.speedMhz;
  return EFI_SUCCESS;
}

// The index argument is ignored, so every processor gets the same record. The caller receives a
// pointer into the service state, which it must not free or use after ResetDevices.
EFI_STATUS EFIAPI GetProcessorRecord(PROCESSOR_NAME_PROTOCOL *, UINTN, PROCESSOR_NAME_RECORD **Record) {
  if (Record == nullptr || !sServices) {
    return EFI_INVALID_PARAMETER;
  }
  *Record = &sServices->processorRecord;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformReserved() { return EFI_UNSUPPORTED; }

// Only one record number is known; others give null. The text belongs to the board's description
// and is valid only while that string is unchanged.
const CHAR8 *EFIAPI GetRecordText(UINT32 RecordNumber) {
  if (!HaveBoard() || RecordNumber != PLATFORM_INFO_VERSION_RECORD) {
    return nullptr;
  }
  return TheBoard().description.identity.platformVersionRecord.c_str();
}

//
// Memory profiles: the choices are the profiles available, then "disabled".
//
std::vector<int> ProfileChoices() {
  const uint8_t a = HaveBoard() ? TheBoard().description.memoryProfile.availability : 0;
  // The position in this list is what callers select by. With both profiles it is {0, 1, -1}; with
  // only the second it is {1, -1}, so index 0 then means profile 1 and index 1 means disabled.
  std::vector<int> choices;
  if (a == MEMORY_PROFILE_FIRST_ONLY || a == MEMORY_PROFILE_BOTH) {
    choices.push_back(0);
  }
  if (a == MEMORY_PROFILE_SECOND_ONLY || a == MEMORY_PROFILE_BOTH) {
    choices.push_back(1);
  }
  // Added unconditionally, so the list is never empty and index 0 is valid even without profiles.
  choices.push_back(-1);
  return choices;
}

UINT8 EFIAPI ProfileAvailability() { return HaveBoard() ? TheBoard().description.memoryProfile.availability : 0; }

EFI_STATUS EFIAPI ProfileSelect(UINT8 Index) {
  const std::vector<int> choices = ProfileChoices();
  if (!sServices || Index >= choices.size()) {
    return EFI_INVALID_PARAMETER;
  }
  sServices->profileSelection = Index;
  // Cleared before copying so that a shorter name keeps no tail of the previous one, and choosing
  // "disabled" leaves the name empty.
  std::memset(sServices->memoryProfile.ActiveName, 0, sizeof(sServices->memoryProfile.ActiveName));
  if (choices[Index] >= 0) {
    const std::string &name = TheBoard().description.memoryProfile.names[static_cast<size_t>(choices[Index])];
    for (size_t i = 0; i < name.size() && i + 1 < MEMORY_PROFILE_NAME_LENGTH; i++) {
      sServices->memoryProfile.ActiveName[i] = static_cast<CHAR16>(static_cast<uint8_t>(name[i]));
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProfileCurrent(UINT8 *Index) {
  if (Index == nullptr || !sServices) {
    return EFI_INVALID_PARAMETER;
  }
  *Index = sServices->profileSelection;
  return EFI_SUCCESS;
}

//
// Hash.
//
EFI_STATUS EFIAPI HashData(const EFI_GUID *Algorithm, UINTN Count, const UINT8 *const *Data, const UINTN *Length,
                           UINT8 *Digest) {
  // A Count of 0 is accepted with null arrays and yields the digest of the empty message.
  if (Algorithm == nullptr || Digest == nullptr || (Count > 0 && (Data == nullptr || Length == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }
  if (std::memcmp(Algorithm, &gEfiHashAlgorithmSha256Guid, sizeof(EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  // All pieces are checked before hashing starts, so a bad one leaves Digest untouched. A null
  // piece is allowed if its length is 0.
  for (UINTN i = 0; i < Count; i++) {
    if (Data[i] == nullptr && Length[i] != 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  sha256_ctx context;
  sha256_init(&context);
  // The pieces are hashed as one continuous message: "ab" followed by "c" gives the same digest as
  // "abc".
  for (UINTN i = 0; i < Count; i++) {
    if (Length[i] != 0) {
      sha256_update(&context, Length[i], Data[i]);
    }
  }
  // Writes 32 bytes, so the caller's buffer must have room for them.
  sha256_digest(&context, SHA256_DIGEST_SIZE, Digest);
  return EFI_SUCCESS;
}

EFI_GUID ParseGuid(const std::string &text) {
  EFI_GUID guid{};
  // The %x conversions need full unsigned variables, so the fields are narrowed afterwards. All
  // start at zero, and fields after the point where the text stops matching stay zero.
  unsigned a = 0, b = 0, c = 0, d[8] = {};
  std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
              &d[5], &d[6], &d[7]);
  guid.Data1 = a;
  guid.Data2 = static_cast<UINT16>(b);
  guid.Data3 = static_cast<UINT16>(c);
  for (int i = 0; i < 8; i++) {
    guid.Data4[i] = static_cast<UINT8>(d[i]);
  }
  return guid;
}

}  // namespace

// Fills the whole state before publishing any of it, so that a caller finding an interface sees
// complete data. On a failure it returns at once, and interfaces installed before that stay
// installed.
EFI_STATUS InstallServices(Board &board) {
  sServices = std::make_unique<ServiceState>();
  ServiceState &s = *sServices;
  const Am4Description &d = board.description;
  struct Install {
    EFI_GUID *guid;
    void *interface;
    bool wanted;
  };
  s.monitor = {MonWrite, MonRead, MonTemperature, MonFanSpeed, MonStatus};
  s.fans = {{FanReserved, FanReserved, FanReserved, FanReserved}, FanRead, FanWrite};
  s.summary = {d.cpu.clockMhz, d.cpu.baseClock100Khz, d.cpu.ratioThousandths, 0, 0};
  for (const DimmDescription &dimm : d.dimms) {
    if (dimm.present) {
      // Sizes add up, but the clock is that of the last present module: 8192 MB at 3200 and 8192
      // MB at 2933 give 16384 MB at 2933.
      s.summary.MemoryClockMhz = dimm.speedMhz;
      s.summary.MemorySizeMb += dimm.sizeMb;
    }
  }
  s.sensors = {ReadSensor, ReadVoltage};
  s.dramVoltage = {ReadDramVoltage};
  s.modules = {GetModule};
  // The brand is copied before the record is built, because the record keeps only a pointer to the
  // copy's characters.
  s.brand = d.cpu.brand;
  s.processorRecord = {d.cpu.signature, d.cpu.cores, s.brand.c_str()};
  s.processorName = {GetProcessorRecord};
  s.chipsetRecord.RootPortIndex = d.chipsetRootPortIndex;
  s.chipsetLink.Revision = 1;
  s.chipsetLink.Link = &s.chipsetRecord;
  // Copies as many bytes as the record holds, so the description must supply at least that many.
  std::memcpy(s.platformRecord.Bytes, d.platformRecord.data(), sizeof(s.platformRecord.Bytes));
  s.platformInfo = {PlatformReserved, PlatformReserved, PlatformReserved, GetRecordText};
  s.memoryProfile.Availability = ProfileAvailability;
  s.memoryProfile.Select = ProfileSelect;
  s.memoryProfile.CurrentSelection = ProfileCurrent;
  s.hash = {HashData};
  s.resetRequest = {d.resetRequest[0], d.resetRequest[1]};
  // TPM: a firmware TPM 2.0 with SHA-1 and SHA-256 banks.
  PLATFORM_TPM_INFO &t = s.tpm;
  // Copies the three letters without a terminating zero.
  std::memcpy(t.Signature, "TPM", 3);
  t.DevicePresent = 1;
  t.SupportEnabled = 1;
  t.Tpm20 = 1;
  t.Enabled = 1;
  t.Activated = 1;
  t.Owned = d.tpm.owned ? 1 : 0;
  t.PlatformHierarchy = t.StorageHierarchy = t.EndorsementHierarchy = 1;
  t.PendingOperation = d.tpm.pendingOperation;
  t.InterfaceType = 1;
  t.Flags = PLATFORM_TPM_FLAG_SHA1 | PLATFORM_TPM_FLAG_SHA256 | PLATFORM_TPM_FLAG_FIRMWARE_TPM;

  // An unwanted entry is still filled in above but not published, so a lookup of its GUID finds
  // nothing from here.
  const Install installs[] = {
      {&gHardwareMonitorProtocolGuid, &s.monitor, d.monitor.present},
      {&gFanRegisterProtocolGuid, &s.fans, d.monitor.present},
      {&gProcessorMemorySummaryGuid, &s.summary, true},
      {&gSensorReadingsGuid, &s.sensors, true},
      {&gDramVoltageReadingGuid, &s.dramVoltage, true},
      {&gMemoryModulesGuid, &s.modules, true},
      {&gProcessorNameGuid, &s.processorName, true},
      {&gChipsetLinkGuid, &s.chipsetLink, true},
      {&gPlatformRecordGuid, &s.platformRecord, true},
      {&gPlatformInfoProtocolGuid, &s.platformInfo, true},
      {&gMemoryProfileProtocolGuid, &s.memoryProfile, true},
      {&gPlatformTpmProtocolGuid, &s.tpm, d.tpm.present},
      {&gPlatformHashProtocolGuid, &s.hash, true},
      {&gResetRequestProtocolGuid, &s.resetRequest, true},
  };
  for (const Install &install : installs) {
    if (!install.wanted) {
      continue;
    }
    // Starts from null for each entry, so that an interface is not added to the handle of the one
    // before it.
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status = InstallInterface(&handle, install.guid, install.interface);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  for (const auto &[text, mv] : d.monitor.sensors.voltageServices) {
    // Services beyond the function table are left out without an error.
    if (s.voltages.size() >= std::size(kVoltageFunctions)) {
      break;
    }
    auto service = std::make_unique<VOLTAGE_SERVICE_PROTOCOL>();
    // The size before the push is the index this service is about to get, which matches the N of
    // the function chosen.
    service->ReadMillivolts = kVoltageFunctions[s.voltages.size()];
    s.voltageValues[service.get()] = mv;
    s.voltages.push_back({ParseGuid(text), std::move(service)});
  }
  // Installing waits until the vector is complete: the GUID passed here lives inside a vector
  // element, and a later push_back could move it.
  for (auto &[guid, service] : s.voltages) {
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status = InstallInterface(&handle, &guid, service.get());
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  // The hand-off blocks: the hand-off information table with the boot mode, and the end.
  s.hobs.assign(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER), 0);
  auto *phit = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(s.hobs.data());
  phit->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  // The length lets a reader of the list step from this block to the end block placed directly
  // behind it.
  phit->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  phit->Version = 0x0009;
  phit->BootMode = d.bootMode;
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(s.hobs.data() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  end->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  end->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  // An absolute address within the buffer, pointing at the end block itself.
  phit->EfiEndOfHobList = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(end);
  EFI_STATUS status = gBS->InstallConfigurationTable(&gEfiHobListGuid, s.hobs.data());
  if (EFI_ERROR(status)) {
    return status;
  }
  // Secure boot: with it on, only images signed by a trusted key load.
  SetImageVerdictHook([](const HostImage &image) -> EFI_STATUS {
    // An image passes when there is no board, when secure boot is off, or when its signing is
    // Trusted; any other signing state is refused.
    if (!HaveBoard() || !TheBoard().description.secureBoot.enabled || image.signing == ImageSigning::Trusted) {
      return EFI_SUCCESS;
    }
    // Each refusal is counted on the board, and the status returned is the one the description
    // sets.
    TheBoard().refusedImages++;
    return TheBoard().description.secureBoot.refusal;
  });
  return EFI_SUCCESS;
}

void ResetDevices() {
  ResetBootServices();
  ResetDrives();
  ResetLegacy();
  ResetTables();
  // The table entry is withdrawn, by installing null for its GUID, while the buffer it points to
  // still exists.
  if (sServices && gBS != nullptr) {
    (void)gBS->InstallConfigurationTable(&gEfiHobListGuid, nullptr);  // Absent when the core is gone.
  }
  // Comes last because it frees the hand-off buffer and every protocol object; pointers handed out
  // earlier are invalid from here on.
  sServices.reset();
}

}  // namespace host::am4

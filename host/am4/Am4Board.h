// The AM4 desktop board's hardware and platform services: PCI configuration space (ECAM at
// 0xF8000000, buses 0-63) with the board's devices, the root-bridge and PCI I/O protocols over it, the
// hardware monitor and fan controller, CMOS, the keyboard controller's status, the reset control
// port, MMIO banks that record their writes, a family 17h processor's CPUID and MSRs, two DDR4
// modules' SPD behind the SMBus, SATA and NVMe drives with IDENTIFY data, disk information, ATA
// pass-through and ATA security, a CSM with its BBS table, ACPI and SMBIOS tables, the TPM and
// hash services, the reset request, memory profiles, the boot mode of the hand-off blocks and the
// secure-boot verdict of LoadImage.
//
// Everything comes from one description (Am4Description): DefaultAm4Board() is the board as
// shipped; a test copies it, changes what it needs (no NVMe, a locked drive, another processor)
// and installs the variant.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Pi/PiHob.h"
#include "platform/Uefi/Uefi.h"

namespace host::am4 {

struct CpuDescription {
  std::string brand = "AMD Ryzen 7 2700X Eight-Core Processor";
  std::string vendor = "AuthenticAMD";
  uint32_t signature = 0x00800F82;  // CPUID 1 and 0x80000001 EAX: family 17h, model 08h, stepping 2.
  uint32_t package = 2;             // CPUID 0x80000001 EBX bits 28-31: 2 is AM4.
  uint32_t cores = 8;
  uint32_t threads = 16;
  uint32_t clockMhz = 3700;
  uint32_t baseClock100Khz = 1000;  // 100.0 MHz.
  uint32_t ratioThousandths = 37000;
  // MSRs that read other than 0 at power-on; any other MSR reads 0 and takes what is written.
  std::map<uint32_t, uint64_t> msrs = {
      {0x0000001B, 0x00000000FEE00900ULL},  // APIC base: enabled, boot processor.
      {0x00000250, 0x1E1E1E1E1E1E1E1EULL},  // Fixed MTRR 00000-7FFFF: write-back DRAM.
      {0x00000258, 0x1E1E1E1E1E1E1E1EULL},  // 80000-9FFFF.
      {0x00000259, 0x0000000000000000ULL},  // A0000-BFFFF: uncacheable MMIO.
      {0x00000268, 0x0505050505050505ULL},  // C0000-DFFFF: write-protected ROM.
      {0x00000269, 0x0505050505050505ULL},
      {0x0000026A, 0x0505050505050505ULL},
      {0x0000026B, 0x0505050505050505ULL},
      {0x0000026C, 0x0505050505050505ULL},  // E0000-FFFFF.
      {0x0000026D, 0x0505050505050505ULL},
      {0x0000026E, 0x0505050505050505ULL},
      {0x0000026F, 0x0505050505050505ULL},
      {0x000002FF, 0x0000000000000C00ULL},  // MTRR default type: enabled, fixed enabled, uncacheable.
      {0xC0010010, 0x0000000000740000ULL},  // SYSCFG: MtrrVarDramEn, MtrrTom2En, Tom2ForceMemTypeWB.
      {0xC0010015, 0x0000000009000011ULL},  // HWCR.
      {0xC001001A, 0x0000000080000000ULL},  // TOP_MEM: 2 GiB.
      {0xC001001D, 0x0000000400000000ULL},  // TOP_MEM2: 16 GiB.
      {0xC0010064, 0x80000000442C3C94ULL},  // P-state 0.
  };
};

struct DimmDescription {
  bool present = true;
  std::string partNumber = "CMK16GX4M2B3200C16";
  std::string serial = "00000000";
  uint16_t manufacturerId = 0x9E02;  // JEDEC bank 3 id 0x9E (Corsair), with its continuation.
  uint32_t sizeMb = 8192;
  uint32_t speedMhz = 3200;          // Data rate in MT/s as the setup pages show it.
  uint32_t spdSpeedMhz = 2133;       // JEDEC base speed of the SPD timings.
  bool xmp = true;                   // An XMP profile is present in the SPD.
};

// ATA security state of a drive at power-on.
struct AtaSecurityDescription {
  bool supported = true;
  std::string userPassword;    // Empty: security not enabled. A drive with one powers on locked.
  std::string masterPassword = "MASTERPASSWORD";  // Set at the factory.
  bool masterIsFactory = true;                     // Master identifier 0xFFFE (factory default).
  uint16_t masterRevision = 0xFFFE;
  bool maximumLevel = false;                       // Security level: false high, true maximum.
  bool frozenAtPowerOn = false;                    // The platform froze it before setup ran.
  bool enhancedErase = true;
};

enum class DriveBus { ChipsetSata, ProcessorSata, Nvme };

struct DriveDescription {
  DriveBus bus = DriveBus::ChipsetSata;
  uint32_t port = 0;            // AHCI port (SATA) or 0 (NVMe).
  std::string model;            // Up to 40 characters.
  std::string serial;           // Up to 20 characters.
  std::string firmware;         // Up to 8 characters.
  uint64_t sectors = 0;         // Logical sectors (0 with an image: the image's size).
  // A disk image behind the drive: its blocks, partitions and file systems are then on the
  // drive's handle (host/storage); without one the drive offers no media access.
  std::string image;
  uint32_t logicalSectorSize = 512;
  bool atapi = false;           // An optical drive.
  bool softwareSettingsPreservation = true;
  uint16_t rotationRate = 1;    // IDENTIFY word 217: 1 a solid-state drive, else RPM.
  AtaSecurityDescription security;
  bool legacyBoot = true;       // Listed in the BBS table.
};

struct FanDescription {
  std::string name;
  uint32_t rpm = 0;
};

struct SensorDescription {
  int32_t cpuTenths = 452;      // 45.2 degrees.
  int32_t systemTenths = 338;
  uint32_t vcoreMv = 1356;
  uint32_t v3p3Mv = 3344;
  uint32_t v5Mv = 5040;
  uint32_t v12Mv = 12168;
  uint32_t dramMv = 1356;
  // Voltage items of the setup pages by service GUID text: millivolts.
  std::map<std::string, uint32_t> voltageServices = {
      {"2AE82C66-56F0-47CC-AC88-6413DF3D2B13", 1356}, {"6AFC9097-9A43-4BDC-80BF-487167967DB8", 1050},
      {"D9E31335-3EAE-43A0-927D-353E730E9C02", 1800}, {"7A820971-026C-4413-8509-D128274A2B7B", 950},
      {"100B7135-7E0D-4F78-A011-5CBD6839E92A", 1000}, {"9655D846-8F47-4C1C-BC18-97C1837393AE", 2500},
      {"BA096440-09FB-4703-A9FB-10EF9CA40778", 1200}, {"B5C460EC-F065-4B46-A46C-57A579B0BDA3", 680},
  };
};

struct HwMonitorDescription {
  bool present = true;
  uint8_t chipId = 0xD4;           // The chip-id register (bank 0, 0x58).
  uint8_t platformType = 0x02;     // Register 0x83B0: memory controller reached by SMN index/data.
  uint8_t temperatureOffset = 0;   // Register 0x8290.
  std::vector<FanDescription> fans = {{"CPU FAN", 1208}, {"CHA1 FAN", 874}};
  SensorDescription sensors;
};

// A BBS table entry besides those the drives give.
struct BbsDeviceDescription {
  uint16_t deviceType = 0;   // BBS_ type.
  std::string name;          // What the device is (kept in the board's record).
  uint32_t bus = 0, device = 0, function = 0;
  uint8_t pciClass = 0, pciSubClass = 0;
};

struct LegacyDescription {
  bool csm = true;            // The CSM is loaded: EFI_LEGACY_BIOS_PROTOCOL is installed.
  bool forceCsmEnable = false;  // The platform's ForceCsmEnable variable exists.
  std::vector<BbsDeviceDescription> extraDevices = {
      {0x05, "USB mass storage", 0x03, 0x00, 0x00, 0x0C, 0x03},
      {0x06, "Realtek PXE B03 D00", 0x05, 0x00, 0x00, 0x02, 0x00},
  };
  // What LegacyBoot answers (it returns only when booting failed).
  EFI_STATUS legacyBootStatus = EFI_DEVICE_ERROR;
};

struct TpmDescription {
  bool present = true;        // A firmware TPM 2.0: the TIS page answers and the TPM protocol is installed.
  bool owned = false;
  uint8_t pendingOperation = 0;
};

struct SecureBootDescription {
  bool enabled = false;       // LoadImage checks images.
  // What a refused image gives: EFI_ACCESS_DENIED (no handle) or EFI_SECURITY_VIOLATION (a handle
  // that may not be started, as UEFI allows).
  EFI_STATUS refusal = EFI_ACCESS_DENIED;
};

struct MemoryProfileDescription {
  uint8_t availability = 1;     // MEMORY_PROFILE_ code.
  std::array<std::string, 2> names = {"DDR4-3200 16-18-18-36 1.35V", ""};
};

// The platform's services around post and boot (each installed when present; every call is
// recorded, see OutsideCalls).
struct BootServicesDescription {
  bool postErrorCheck = true;
  bool postErrorPending = false;    // Byte 1 of the check's record.
  bool postErrorForceShow = false;  // Byte 2.
  EFI_STATUS postErrorCheckStatus = EFI_SUCCESS;  // POST_ERROR_ENTER_SETUP: the user chose setup.
  bool postErrorReporter = true;
  EFI_STATUS reporterStatus = EFI_NOT_FOUND;  // EFI_SUCCESS: there are errors to show.
  bool postKeyService = true;
  bool legacyTableCopy = true;      // With the CSM only.
  bool bootEvent = true;
  bool osLoaderHint = true;
  bool osLoaderHintValid = false;
  std::u16string osLoaderFolder = u"Microsoft";
  bool osLoaderFallback = false;
  bool bootFlowLaunch = false;
  EFI_STATUS bootFlowLaunchStatus = EFI_NOT_FOUND;
};

// A variable the platform firmware keeps (written at power-on when it does not exist yet).
struct BoardVariable {
  std::u16string name;
  EFI_GUID guid;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

struct BoardIdentity {
  std::string manufacturer = "KESTR";
  std::string product = "Z910Q-L";
  std::string version = "Rev 1.xx";
  std::string serial = "190912345600123";
  std::string biosVendor = "KESTR Inc.";
  std::string biosVersion = "0601";
  std::string biosDate = "10/29/2018";
  // Platform information record 18: the firmware core's version and year, "M.mm.bbbb.yyyy".
  std::string platformVersionRecord = "2.20.0601.2018";
};

struct Am4Description {
  bool install = true;  // False: the board's firmware has none of these devices.
  BoardIdentity identity;
  CpuDescription cpu;
  std::array<DimmDescription, 2> dimms;
  std::vector<DriveDescription> drives;
  bool gpu = true;
  bool nvmeSlotBridge = true;       // The M.2 slot's bridge 0:1.2 (its drive, when described).
  HwMonitorDescription monitor;
  LegacyDescription legacy;
  TpmDescription tpm;
  SecureBootDescription secureBoot;
  MemoryProfileDescription memoryProfile;
  EFI_BOOT_MODE bootMode = 0;       // BOOT_WITH_FULL_CONFIGURATION.
  // The reset request another driver left: pending byte and EFI reset type.
  std::array<uint8_t, 2> resetRequest{};
  uint8_t keyboardStatus = 0x1C;    // Port 0x64 at rest: output buffer empty.
  uint8_t resetControl = 0x00;      // Port 0xCF9 reads.
  // Channel timings of the memory controller (UMC registers by offset within a channel's unit).
  std::map<uint32_t, uint32_t> umcRegisters;
  uint8_t chipsetRootPortIndex = 7;  // 0:1.3 in the chipset-link service's order; 0xFF none.
  std::array<uint8_t, 128> platformRecord{};  // The {0302CB4F-...} record.
  BootServicesDescription bootServices;
  std::vector<BoardVariable> variables;  // DefaultAm4Board() lists the platform's own.
};

// The board as shipped: Ryzen 7 2700X, two 8 GiB DDR4-3200 modules, a SATA SSD and a SATA hard
// disk on the chipset, an optical drive, an M.2 SATA SSD on the processor's SATA and an NVMe SSD.
Am4Description DefaultAm4Board();

// The same board with the drive list given (a test's variant).
Am4Description Am4BoardWithDrives(std::vector<DriveDescription> drives);

//
// Installing and inspecting.
//
/**
  Installs the board's hardware handlers, PCI handles, drives and platform services on the
  booted core. The board is removed again by the core's state reset.

  @retval EFI_SUCCESS  Installed (or nothing to install).
  @retval other        A protocol could not be installed.
**/
EFI_STATUS InstallAm4Board(const Am4Description &description);
void RemoveAm4Board();
bool Am4BoardInstalled();

// One hardware access as the board saw it.
enum class AccessKind { PortRead, PortWrite, MmioRead, MmioWrite, Cpuid, MsrRead, MsrWrite };
struct HardwareAccess {
  AccessKind kind;
  uint64_t address;  // Port, physical address, CPUID leaf or MSR.
  uint8_t width;     // Bytes (0 for CPUID and MSRs).
  uint64_t value;    // Value read or written (CPUID: EAX).
};
// Every access since the board was installed (or the last clear), oldest first; kept up to a
// million entries.
const std::vector<HardwareAccess> &HardwareTrace();
void ClearHardwareTrace();
// The port accesses of the trace alone, as text lines "out 0x80 b 0x12" / "in 0x64 b 0x1c".
std::vector<std::string> PortTraceText();

// The writes an MMIO bank (0xFEC30000 or 0xFED40000) received, oldest first.
struct MmioWrite {
  uint64_t address;
  uint8_t width;
  uint64_t value;
};
std::vector<MmioWrite> MmioWrites(uint64_t bankBase);

// CMOS: 0 standard bank (ports 0x70/0x71), 1 extended bank (0x72/0x73).
uint8_t CmosByte(int bank, uint8_t index);
void SetCmosByte(int bank, uint8_t index, uint8_t value);
uint8_t PostCode();  // The last byte written to port 0x80.

// The hardware monitor's register (bank x 256 + index) and every write it took.
uint8_t MonitorRegister(uint16_t reg);
struct RegisterWrite {
  uint16_t reg;
  uint8_t value;
};
const std::vector<RegisterWrite> &MonitorWrites();

// Configuration space of a PCI function, null when there is none (4096 bytes).
uint8_t *PciConfig(uint8_t bus, uint8_t device, uint8_t function);
// The handle of a PCI function's PCI I/O instance.
EFI_HANDLE PciHandle(uint8_t bus, uint8_t device, uint8_t function);
// The SMN space behind the 0xB8/0xBC pair of 0:0.0.
uint32_t SmnRegister(uint32_t address);

// The drives, in description order.
struct DriveState {
  EFI_HANDLE handle;
  std::vector<uint16_t> identify;  // 256 words (ATA) or 2048 (NVMe Identify Controller).
  bool locked, frozen, enabled, expired;
  uint32_t unlockAttemptsLeft;
  std::vector<uint8_t> commands;  // ATA commands the drive took, in order (security and pass-through).
  bool erased;
};
size_t DriveCount();
const DriveState &Drive(size_t index);
// Power-cycles the drives: frozen states clear, drives with a user password lock again.
void PowerCycleDrives();

// Legacy BIOS: every LegacyBoot call, with the BBS priorities at the time.
struct LegacyBootRecord {
  std::vector<uint8_t> devicePath;
  std::vector<uint16_t> priorities;
};
const std::vector<LegacyBootRecord> &LegacyBoots();

// ACPI: every table the board publishes (its own and those installed through the protocol), by
// signature order of installation; the root pointer is in the configuration table.
struct AcpiTableCopy {
  std::string signature;
  std::vector<uint8_t> bytes;
};
std::vector<AcpiTableCopy> AcpiTables();
std::vector<uint8_t> SmbiosTable();  // The structure table.

// Every call of the post and boot services, oldest first ("PostKeyService.Poll",
// "BootEvent.BeforeStartImage", ...).
const std::vector<std::string> &OutsideCalls();
// The legacy BIOS region E0000-FFFFF (128 KiB) that LEGACY_TABLE_COPY_PROTOCOL copies into.
uint8_t *LegacyRegion();

// Images LoadImage refused for secure boot since the board was installed.
uint64_t RefusedImages();
// Turns secure boot on or off on the running board.
void SetSecureBoot(bool enabled);

}  // namespace host::am4

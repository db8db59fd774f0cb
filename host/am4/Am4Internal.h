// State of the installed AM4 board, shared by its device files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/am4/Am4Board.h"
#include "platform/Protocol/AtaPassThroughService.h"
#include "platform/Protocol/DiskInfo.h"
#include "platform/Protocol/IdeSecurity.h"
#include "platform/Protocol/PciIo.h"

namespace host::am4 {

constexpr uint64_t kEcamBase = 0xF8000000ULL;
constexpr uint64_t kEcamSize = 64ULL << 20;  // Buses 0-63: 0xF8000000-0xFBFFFFFF.
constexpr uint64_t kFchMiscBase = 0xFEC30000ULL;
constexpr uint64_t kTpmBase = 0xFED40000ULL;
constexpr uint64_t kMmioBankSize = 0x1000;
constexpr uint16_t kMonitorIndexPort = 0x295;
constexpr uint16_t kMonitorDataPort = 0x296;
constexpr uint8_t kMonitorBankSelect = 0x4E;
constexpr uint16_t kSmbusBase = 0xB00;

struct PciFunction {
  uint8_t bus, device, function;
  std::array<uint8_t, 4096> config{};
  std::vector<uint8_t> path;  // Device path, end node included.
  EFI_HANDLE handle = nullptr;
  EFI_PCI_IO_PROTOCOL io{};
};

struct AtaDrive {
  DriveDescription description;
  std::vector<uint16_t> identify;  // ATA: 256 words; NVMe: Identify Controller (2048 words).
  bool nvme = false;
  // ATA security.
  bool enabled = false, locked = false, frozen = false, expired = false, erasePrepared = false;
  std::string userPassword;    // 32 bytes when set.
  std::string masterPassword;  // 32 bytes.
  bool masterFromFactory = false;  // The master password is still the one the drive shipped with.
  uint32_t attemptsLeft = 5;
  bool erased = false;
  std::vector<uint8_t> commands;
  // Protocols.
  std::vector<uint8_t> path;
  EFI_HANDLE handle = nullptr;
  bool storageBacked = false;  // The handle and its blocks are host/storage's.
  EFI_DISK_INFO_PROTOCOL diskInfo{};
  IDE_SECURITY_PROTOCOL security{};
  IDE_SECURITY_DEVICE securityDevice{};
  alignas(8) ATA_DEVICE_RECORD passThroughRecord{};
  DriveState view{};
};

// The board's registers and logs, and everything it installed.
struct Board {
  Am4Description description;
  std::vector<HardwareAccess> trace;
  // Ports.
  std::array<uint8_t, 128> cmos{};
  std::array<uint8_t, 256> extendedCmos{};
  uint8_t cmosIndex = 0, extendedCmosIndex = 0;
  uint8_t postCode = 0;
  uint8_t monitorIndex = 0, monitorBank = 0;
  std::map<uint16_t, uint8_t> monitor;
  std::vector<RegisterWrite> monitorWrites;
  // SMBus host controller and the SPD of the modules (512 bytes each, two pages).
  std::array<uint8_t, 8> smbus{};
  uint32_t pciAddress = 0;  // Port 0xCF8.
  uint8_t spdPage = 0;
  std::array<std::array<uint8_t, 512>, 2> spd{};
  // MMIO banks.
  std::map<uint64_t, std::array<uint8_t, kMmioBankSize>> banks;
  std::map<uint64_t, std::vector<MmioWrite>> bankWrites;
  // Processor.
  std::map<uint32_t, uint64_t> msrs;
  // PCI.
  std::vector<std::unique_ptr<PciFunction>> pci;
  uint32_t smnIndex = 0;
  std::map<uint32_t, uint32_t> smn;
  uint32_t dfIndirectIndex = 0;
  // Drives and the rest.
  std::vector<std::unique_ptr<AtaDrive>> drives;
  std::vector<LegacyBootRecord> legacyBoots;
  uint64_t refusedImages = 0;
  std::vector<std::pair<EFI_HANDLE, EFI_GUID>> installed;  // Every interface the board installed.
  std::vector<std::pair<EFI_HANDLE, void *>> interfaces;
};

Board &TheBoard();
bool HaveBoard();

// Installs one interface on a handle (a new one when *handle is null) and remembers it for removal.
EFI_STATUS InstallInterface(EFI_HANDLE *handle, EFI_GUID *guid, void *interface);

// Device parts, each called once by InstallAm4Board in this order.
void BuildHardware(Board &board);        // Registers, CMOS, SPD, MSRs, hardware handlers.
void BuildPci(Board &board);             // Configuration space and SMN.
EFI_STATUS InstallPci(Board &board);     // Root bridge and PCI I/O handles.
EFI_STATUS InstallDrives(Board &board);
EFI_STATUS InstallLegacy(Board &board);
EFI_STATUS InstallTables(Board &board);
EFI_STATUS InstallServices(Board &board);
EFI_STATUS InstallVariables(Board &board);
EFI_STATUS InstallBootServices(Board &board);
void ResetDevices();                     // Frees what the device files keep beside the board.
void ResetDrives();
void ResetLegacy();
void ResetTables();
void ResetBootServices();

// Configuration-space helpers.
PciFunction *FindPci(Board &board, uint8_t bus, uint8_t device, uint8_t function);
uint64_t PciConfigRead(Board &board, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset, uint8_t width);
void PciConfigWrite(Board &board, uint8_t bus, uint8_t device, uint8_t function, uint32_t offset, uint8_t width,
                    uint64_t value);

// Device-path building.
void AppendNode(std::vector<uint8_t> &path, uint8_t type, uint8_t subType, const std::vector<uint8_t> &data);
void AppendPciNode(std::vector<uint8_t> &path, uint8_t device, uint8_t function);
std::vector<uint8_t> RootPath();  // PciRoot(0) without an end node.
void AppendEnd(std::vector<uint8_t> &path);

// Where a drive's controller sits: (device, function) of the root port or bridge on bus 0 and
// (bus, device, function) of the controller.
struct ControllerLocation {
  uint8_t rootDevice, rootFunction, bus, device, function;
};
ControllerLocation LocationOf(DriveBus bus);

// ATA text fields: IDENTIFY strings with the two bytes of each word swapped, space padded.
void PutAtaString(std::vector<uint16_t> &words, size_t first, size_t count, const std::string &text);

}  // namespace host::am4

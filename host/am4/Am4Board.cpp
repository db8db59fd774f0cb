// The AM4 board as a whole: its description as shipped, installing and removing it, and the
// inspection functions of its logs.
#include <cstdio>
#include <memory>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "host/core/HostCore.h"
#include "platform/Library/IoLib.h"

namespace host::am4 {

namespace {

// Null means no board is installed. The inspection functions below test it and answer with a
// fallback value, while TheBoard() and InstallInterface() use it unchecked and need an installed
// board.
std::unique_ptr<Board> sBoard;

// Also used for the NVMe entry. Fields not passed keep the defaults of DriveDescription: 512-byte
// sectors, not optical, solid state, ATA security supported. An entry that differs has to be
// adjusted afterwards.
DriveDescription Sata(DriveBus bus, uint32_t port, const char *model, const char *serial, const char *firmware,
                      uint64_t sectors) {
  DriveDescription drive;
  drive.bus = bus;
  drive.port = port;
  drive.model = model;
  drive.serial = serial;
  drive.firmware = firmware;
  drive.sectors = sectors;
  return drive;
}

}  // namespace

Am4Description DefaultAm4Board() {
  Am4Description board;
  board.drives = {
      // 500107862016 bytes: 976773168 sectors.
      Sata(DriveBus::ChipsetSata, 0, "Samsung SSD 860 EVO 500GB", "S3Z2NB0K512345A", "RVT03B6Q", 976773168ULL),
      Sata(DriveBus::ChipsetSata, 1, "ST2000DM008-2FR102", "ZFL0ABCD", "0001", 3907029168ULL),
      Sata(DriveBus::ChipsetSata, 4, "HL-DT-ST DVDRAM GH24NSD1", "K8XG3DA1234", "LG00", 0),
      Sata(DriveBus::ProcessorSata, 3, "WDC WDS250G2B0B-00YS70", "184202801234", "X61190WD", 488397168ULL),
      Sata(DriveBus::Nvme, 0, "Samsung SSD 970 EVO Plus 1TB", "S4EWNX0N123456K", "2B2QEXM7", 1953525168ULL),
  };
  // The indexes here are positions in the list above, so inserting or reordering drives means
  // changing them too. Drive 3 needs no adjustment because the defaults already fit it.
  board.drives[1].rotationRate = 7200;
  board.drives[2].atapi = true;
  board.drives[2].security.supported = false;
  board.drives[2].softwareSettingsPreservation = false;
  board.drives[4].security.supported = false;
  // Both modules default to serial "00000000"; this lets the two be told apart.
  board.dimms[1].serial = "00000001";
  // Channel timings, DDR4-3200 16-18-18-36 (UMC registers of one channel's unit).
  board.umcRegisters = {
      {0x200, 0x00000060},                                  // Configuration: memory clock ratio.
      {0x204, 16U | (36U << 8) | (18U << 16) | (18U << 24)},  // tCL, tRAS, tRCDRD, tRCDWR.
      {0x208, 54U | (18U << 16)},                             // tRC, tRP.
      {0x20C, 4U | (8U << 8) | (6U << 24)},                   // tRRDS, tRRDL, tRTP.
      {0x210, 34U},                                          // tFAW.
      {0x214, 12U | (4U << 8) | (16U << 16)},                 // tCWL, tWTRS, tWTRL.
      {0x218, 24U},                                          // tWR.
      {0x21C, 0x1E0U << 20},
      {0x220, 1U | (1U << 8) | (5U << 16) | (1U << 24)},
      {0x224, 1U | (8U << 8) | (8U << 16) | (1U << 24)},
      {0x228, 8U | (4U << 8)},
      {0x254, 1U << 24},
      {0x260, 560U | (416U << 11) | (256U << 22)},            // tRFC1, tRFC2, tRFC4.
  };
  board.platformRecord[0] = 1;
  // Variables of the platform firmware that the setup and post code read.
  constexpr uint32_t kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  const EFI_GUID setup = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  std::vector<uint8_t> boardItems(29, 0);
  boardItems[21] = 1;  // The master hard-disk password is reported.
  boardItems[24] = 2;  // The Internet update button is kept.
  board.variables = {
      {u"SIBoardItemControl", {0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}}, kNvBsRt,
       boardItems},
      {u"SetupHWMFeatures", setup, kNvBsRt, {1, 0, 1, 0, 0, 0, 0}},  // Both fans may run in mode 1.
      {u"PCRBitmap", {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}}, kNvBsRt,
       {0x03}},  // SHA-1 and SHA-256 banks.
      {u"CMOSfailflag", {0xC89DC9C7, 0x5105, 0x472C, {0xA7, 0x43, 0xB1, 0x62, 0x1E, 0x14, 0x2B, 0x41}}, kNvBsRt, {0, 0}},
  };
  return board;
}

// Replacing the list also drops the per-drive adjustments made in DefaultAm4Board(), so the caller
// sets rotation rate, optical and security fields on its own entries.
Am4Description Am4BoardWithDrives(std::vector<DriveDescription> drives) {
  Am4Description board = DefaultAm4Board();
  board.drives = std::move(drives);
  return board;
}

Board &TheBoard() { return *sBoard; }
bool HaveBoard() { return sBoard != nullptr; }

// On success the handle is read back after the call, since a null *handle is filled in by it. The
// two lists grow together, so entry i of both describes the same interface; RemoveAm4Board()
// depends on that. A failed install leaves no record.
EFI_STATUS InstallInterface(EFI_HANDLE *handle, EFI_GUID *guid, void *interface) {
  EFI_STATUS status = gBS->InstallProtocolInterface(handle, guid, EFI_NATIVE_INTERFACE, interface);
  if (!EFI_ERROR(status)) {
    sBoard->installed.push_back({*handle, *guid});
    sBoard->interfaces.push_back({*handle, interface});
  }
  return status;
}

// Does nothing without a board, so it may be called repeatedly: before an install, after a failed
// one and from the state reset.
void RemoveAm4Board() {
  if (sBoard == nullptr) {
    return;
  }
  // The handlers and the image hook are detached while the board still exists, so they can't be
  // called once its state is gone.
  SetHardwareAccessHandlers(nullptr);
  SetImageVerdictHook(nullptr);
  if (gBS != nullptr) {
    // Counts down without letting the unsigned index pass below zero: three entries give 2, 1, 0,
    // and an empty list skips the body. The newest interface is removed first.
    for (size_t i = sBoard->installed.size(); i-- > 0;) {
      (void)gBS->UninstallProtocolInterface(sBoard->installed[i].first, &sBoard->installed[i].second,
                                            sBoard->interfaces[i].second);  // Gone already when the core went down.
    }
  }
  ResetDevices();
  sBoard.reset();
}

bool Am4BoardInstalled() { return sBoard != nullptr; }

// Replaces any board already installed. That board is destroyed before the description is read, so
// the argument must not refer to the installed board's own description. With install false the
// result is success and no board.
EFI_STATUS InstallAm4Board(const Am4Description &description) {
  RemoveAm4Board();
  if (!description.install) {
    return EFI_SUCCESS;
  }
  // Must exist before the steps run, because InstallInterface() records into it.
  sBoard = std::make_unique<Board>();
  sBoard->description = description;
  // The lambda captures nothing and looks at sBoard only when it runs, so it does no harm if the
  // board was removed earlier.
  RegisterStateReset("am4 board", [] { RemoveAm4Board(); });
  BuildHardware(*sBoard);
  BuildPci(*sBoard);
  // Only the parts that can fail are in this table; the two Build calls return nothing and come
  // first. The array order is the order of execution.
  EFI_STATUS (*const steps[])(Board &) = {InstallVariables, InstallPci,      InstallDrives,      InstallLegacy,
                                          InstallTables,    InstallServices, InstallBootServices};
  for (auto step : steps) {
    EFI_STATUS status = step(*sBoard);
    if (EFI_ERROR(status)) {
      // Takes back the interfaces that earlier steps recorded, so a failed install leaves no
      // partial board.
      RemoveAm4Board();
      return status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallVariables(Board &board) {
  for (const BoardVariable &variable : board.description.variables) {
    // GetVariable and SetVariable take non-const pointers, while the description is const here,
    // hence the local copies.
    EFI_GUID guid = variable.guid;
    std::u16string name = variable.name;
    UINTN size = 0;
    // Probes with a zero size and no buffer: an existing variable answers EFI_BUFFER_TOO_SMALL and
    // keeps its contents. Any other answer leads to writing the default.
    if (gRT->GetVariable(name.data(), &guid, nullptr, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
      continue;  // Kept from an earlier boot.
    }
    std::vector<uint8_t> data = variable.data;
    EFI_STATUS status = gRT->SetVariable(name.data(), &guid, variable.attributes, data.size(), data.data());
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

// A reference needs an object that outlives the call, hence the static empty list. The reference
// to a real trace is valid only until the board is removed.
const std::vector<HardwareAccess> &HardwareTrace() {
  static const std::vector<HardwareAccess> kEmpty;
  return sBoard ? sBoard->trace : kEmpty;
}

void ClearHardwareTrace() {
  if (sBoard) {
    sBoard->trace.clear();
  }
}

std::vector<std::string> PortTraceText() {
  std::vector<std::string> lines;
  for (const HardwareAccess &access : HardwareTrace()) {
    if (access.kind != AccessKind::PortRead && access.kind != AccessKind::PortWrite) {
      continue;
    }
    // The longest line is 43 characters, "out" with two 16-digit values, plus the terminator.
    char line[64];
    const char width = access.width == 1 ? 'b' : access.width == 2 ? 'w' : 'l';
    std::snprintf(line, sizeof(line), "%s 0x%llx %c 0x%llx", access.kind == AccessKind::PortRead ? "in" : "out",
                  static_cast<unsigned long long>(access.address), width,
                  static_cast<unsigned long long>(access.value));
    lines.push_back(line);
  }
  return lines;
}

// Matches the exact base only; an address inside a bank finds nothing. The result is a copy,
// unaffected by later writes.
std::vector<MmioWrite> MmioWrites(uint64_t bankBase) {
  if (!sBoard) {
    return {};
  }
  auto it = sBoard->bankWrites.find(bankBase);
  return it == sBoard->bankWrites.end() ? std::vector<MmioWrite>{} : it->second;
}

// The standard bank has 128 bytes, so the top index bit is dropped: 0x8E reads byte 0x0E. Any
// nonzero bank selects the extended one, where all 256 indexes are valid.
uint8_t CmosByte(int bank, uint8_t index) {
  if (!sBoard) {
    return 0xFF;
  }
  return bank == 0 ? sBoard->cmos[index & 0x7F] : sBoard->extendedCmos[index];
}

// Stores straight into the array, with the same index masking as CmosByte(), and adds nothing to
// the trace.
void SetCmosByte(int bank, uint8_t index, uint8_t value) {
  if (!sBoard) {
    return;
  }
  (bank == 0 ? sBoard->cmos[index & 0x7F] : sBoard->extendedCmos[index]) = value;
}

uint8_t PostCode() { return sBoard ? sBoard->postCode : 0; }

// 0xFF means no board; a register without an entry reads 0.
uint8_t MonitorRegister(uint16_t reg) {
  if (!sBoard) {
    return 0xFF;
  }
  auto it = sBoard->monitor.find(reg);
  return it == sBoard->monitor.end() ? 0 : it->second;
}

const std::vector<RegisterWrite> &MonitorWrites() {
  static const std::vector<RegisterWrite> kEmpty;
  return sBoard ? sBoard->monitorWrites : kEmpty;
}

// Points into the live configuration space, so writing through it bypasses PciConfigWrite(). The
// pointer dies with the board.
uint8_t *PciConfig(uint8_t bus, uint8_t device, uint8_t function) {
  if (!sBoard) {
    return nullptr;
  }
  PciFunction *found = FindPci(*sBoard, bus, device, function);
  return found ? found->config.data() : nullptr;
}

EFI_HANDLE PciHandle(uint8_t bus, uint8_t device, uint8_t function) {
  if (!sBoard) {
    return nullptr;
  }
  PciFunction *found = FindPci(*sBoard, bus, device, function);
  return found ? found->handle : nullptr;
}

// Uses find rather than operator[], so inspecting an unset address doesn't create an entry.
uint32_t SmnRegister(uint32_t address) {
  if (!sBoard) {
    return 0;
  }
  auto it = sBoard->smn.find(address);
  return it == sBoard->smn.end() ? 0 : it->second;
}

const std::vector<LegacyBootRecord> &LegacyBoots() {
  static const std::vector<LegacyBootRecord> kEmpty;
  return sBoard ? sBoard->legacyBoots : kEmpty;
}

uint64_t RefusedImages() { return sBoard ? sBoard->refusedImages : 0; }

// Changes the board's own copy of the description; the one passed to InstallAm4Board() stays as it
// was.
void SetSecureBoot(bool enabled) {
  if (sBoard) {
    sBoard->description.secureBoot.enabled = enabled;
  }
}

}  // namespace host::am4

// The compatibility support module: EFI_LEGACY_BIOS_PROTOCOL with the BBS table and the legacy
// view of the disks, and the platform's CSM switches. BBS entry 0 is the floppy slot, entries
// 1-16 the IDE view of the SATA ports (entry 1 + 2 x channel record + 0 master / 1 slave, the
// legacy hard-disk record of the same number holding the IDENTIFY data), then the other boot
// devices (NVMe, USB, network). Entries without a device are ignored (priority 0xFFFF).
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"

namespace host::am4 {

namespace {

constexpr size_t kHddRecords = 8;
constexpr size_t kIdeSlots = 2 * kHddRecords;

struct LegacyState {
  std::array<HDD_INFO, kHddRecords> hdd{};
  std::vector<BBS_TABLE> bbs;
  std::vector<std::vector<uint8_t>> extraPaths;
  std::vector<EFI_HANDLE> extraHandles;
};
std::unique_ptr<LegacyState> sLegacy;

EFI_STATUS EFIAPI LegacyUnused() { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **HddInfo, UINT16 *BbsCount,
                             BBS_TABLE **BbsTable) {
  if (HddCount == nullptr || HddInfo == nullptr || BbsCount == nullptr || BbsTable == nullptr || !sLegacy) {
    return EFI_INVALID_PARAMETER;
  }
  *HddCount = static_cast<UINT16>(sLegacy->hdd.size());
  *HddInfo = sLegacy->hdd.data();
  *BbsCount = static_cast<UINT16>(sLegacy->bbs.size());
  *BbsTable = sLegacy->bbs.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *, BBS_BBS_DEVICE_PATH *BootOption, UINT32, VOID *) {
  if (BootOption == nullptr || !sLegacy || !HaveBoard()) {
    return EFI_INVALID_PARAMETER;
  }
  LegacyBootRecord record;
  // The device path up to and including its end node, read node by node within a bound.
  const auto *bytes = reinterpret_cast<const uint8_t *>(BootOption);
  for (size_t offset = 0; offset < 4096;) {
    const uint16_t length = static_cast<uint16_t>(bytes[offset + 2] | (bytes[offset + 3] << 8));
    if (length < 4) {
      break;
    }
    record.devicePath.insert(record.devicePath.end(), bytes + offset, bytes + offset + length);
    if ((bytes[offset] & 0x7F) == END_DEVICE_PATH_TYPE && bytes[offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    offset += length;
  }
  for (const BBS_TABLE &entry : sLegacy->bbs) {
    record.priorities.push_back(entry.BootPriority);
  }
  TheBoard().legacyBoots.push_back(std::move(record));
  return TheBoard().description.legacy.legacyBootStatus;
}

EFI_LEGACY_BIOS_PROTOCOL sLegacyBios = {
    LegacyUnused, LegacyUnused, LegacyUnused, LegacyUnused, LegacyBoot,
    LegacyUnused, GetBbsInfo, LegacyUnused, LegacyUnused, LegacyUnused, LegacyUnused, LegacyUnused,
};

void SetHandle(BBS_TABLE &entry, EFI_HANDLE handle) {
  const uint64_t value = reinterpret_cast<uint64_t>(handle);
  entry.IBV1 = static_cast<UINT32>(value);
  entry.IBV2 = static_cast<UINT32>(value >> 32);
}

BBS_TABLE EmptyEntry() {
  BBS_TABLE entry{};
  entry.BootPriority = BBS_IGNORE_ENTRY;
  return entry;
}

}  // namespace

EFI_STATUS InstallLegacy(Board &board) {
  const LegacyDescription &legacy = board.description.legacy;
  if (legacy.forceCsmEnable) {
    static EFI_GUID setupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
    UINT8 one = 1;
    EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"ForceCsmEnable"), &setupGuid,
                                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, &one);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  if (!legacy.csm) {
    return EFI_SUCCESS;
  }
  sLegacy = std::make_unique<LegacyState>();
  LegacyState &state = *sLegacy;
  state.bbs.assign(1 + kIdeSlots, EmptyEntry());
  state.bbs[0].DeviceType = BBS_FLOPPY;
  // The IDE view of the SATA ports: chipset ports 0-7 in records 0-3, processor ports in 4-7.
  for (size_t r = 0; r < kHddRecords; r++) {
    const ControllerLocation at = LocationOf(r < 4 ? DriveBus::ChipsetSata : DriveBus::ProcessorSata);
    HDD_INFO &info = state.hdd[r];
    info.Status = (r % 2 == 0) ? HDD_PRIMARY : HDD_SECONDARY;
    info.Bus = at.bus;
    info.Device = at.device;
    info.Function = at.function;
    info.HddIrq = 14;
  }
  uint8_t driveNumber = 0x80;
  for (auto &drive : board.drives) {
    const DriveDescription &d = drive->description;
    const ControllerLocation at = LocationOf(d.bus);
    BBS_TABLE entry = EmptyEntry();
    entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    entry.Bus = at.bus;
    entry.Device = at.device;
    entry.Function = at.function;
    entry.Class = 0x01;
    entry.SubClass = drive->nvme ? 0x08 : 0x06;
    entry.DeviceType = d.atapi ? BBS_CDROM : BBS_HARDDISK;
    entry.AssignedDriveNumber = d.atapi ? 0 : driveNumber;
    SetHandle(entry, drive->handle);
    if (!d.legacyBoot) {
      continue;
    }
    if (!d.atapi) {
      driveNumber++;
    }
    if (drive->nvme || d.port >= 8) {
      state.bbs.push_back(entry);
      continue;
    }
    const size_t record = (d.bus == DriveBus::ChipsetSata ? 0 : 4) + d.port / 2;
    const size_t block = d.port % 2;
    HDD_INFO &info = state.hdd[record];
    std::memcpy(info.IdentifyDrive[block], drive->identify.data(), 512);
    info.Status |= d.atapi ? (block == 0 ? HDD_MASTER_ATAPI_CDROM : HDD_SLAVE_ATAPI_CDROM)
                           : (block == 0 ? HDD_MASTER_IDE : HDD_SLAVE_IDE);
    state.bbs[1 + 2 * record + block] = entry;
  }
  // The other boot devices, each with a handle of its own unless it is a PCI function.
  for (const BbsDeviceDescription &extra : legacy.extraDevices) {
    BBS_TABLE entry = EmptyEntry();
    entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    entry.Bus = extra.bus;
    entry.Device = extra.device;
    entry.Function = extra.function;
    entry.Class = extra.pciClass;
    entry.SubClass = extra.pciSubClass;
    entry.DeviceType = extra.deviceType;
    EFI_HANDLE handle = nullptr;
    if (extra.deviceType == BBS_USB) {
      // A USB drive on the processor's USB controller, port 1.
      std::vector<uint8_t> path = RootPath();
      AppendPciNode(path, 0x08, 1);
      AppendPciNode(path, 0x00, 3);
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_USB_DP, {1, 0});
      AppendEnd(path);
      state.extraPaths.push_back(std::move(path));
      EFI_STATUS status = InstallInterface(&handle, &gEfiDevicePathProtocolGuid, state.extraPaths.back().data());
      if (EFI_ERROR(status)) {
        return status;
      }
      state.extraHandles.push_back(handle);
    } else {
      PciFunction *fn = FindPci(board, static_cast<uint8_t>(extra.bus), static_cast<uint8_t>(extra.device),
                                static_cast<uint8_t>(extra.function));
      handle = fn != nullptr ? fn->handle : nullptr;
    }
    SetHandle(entry, handle);
    state.bbs.push_back(entry);
  }
  EFI_HANDLE legacyHandle = nullptr;
  return InstallInterface(&legacyHandle, &gEfiLegacyBiosProtocolGuid, &sLegacyBios);
}

void ResetLegacy() { sLegacy.reset(); }

}  // namespace host::am4

// The board's drives: SATA disks and an optical drive on the chipset's and the processor's AHCI
// controllers and an NVMe SSD in the M.2 slot. Each has its identify data, EFI_DISK_INFO, and (ATA
// disks) the ATA security feature set behind IDE_SECURITY_PROTOCOL; each SATA controller offers
// the pass-through service that runs non-data commands on its devices.
//
// The security feature set follows the ATA command set's state machine: SEC1 (disabled), SEC2
// (disabled, frozen), SEC4 (enabled, locked), SEC5 (enabled, unlocked), SEC6 (enabled, unlocked,
// frozen). Commands and what the drive does with them:
//   SET PASSWORD      SEC1, SEC5; a user password enables security (-> SEC5); aborted otherwise.
//   UNLOCK            SEC4, SEC5 (aborted in SEC1, where there is no password); a wrong password counts
//                     down the attempt counter from 5, and at 0 the drive refuses every unlock and
//                     erase until it is power-cycled; the master password does not unlock at the
//                     maximum security level. Aborted when frozen.
//   DISABLE PASSWORD  SEC5 only: the user password, or the master password at the high level.
//   ERASE UNIT        after ERASE PREPARE, with the user or the master password, not when frozen:
//                     erases the drive and disables security (-> SEC1).
//   FREEZE LOCK       SEC1 -> SEC2, SEC5 -> SEC6; aborted when locked.
//   power cycle       frozen and the counter clear; a drive with a user password locks (SEC4).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host/am4/Am4Internal.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::am4 {

namespace {

constexpr uint32_t kDeviceRecordSignature = 0x56454441;  // 'ADEV'
constexpr uint32_t kServiceSignature = 0x53545041;    // 'APTS'
constexpr uint32_t kMaxAttempts = 5;

struct PassThroughController {
  ATA_PASS_THROUGH_SERVICE service{};
  DriveBus bus;
};
std::vector<std::unique_ptr<PassThroughController>> sControllers;

std::string PasswordOf(const UINT8 *bytes) {
  std::string password(IDE_SECURITY_PASSWORD_LENGTH, '\0');
  if (bytes != nullptr) {
    std::memcpy(password.data(), bytes, IDE_SECURITY_PASSWORD_LENGTH);
  }
  return password;
}

std::string PaddedPassword(const std::string &text) {
  std::string password(IDE_SECURITY_PASSWORD_LENGTH, '\0');
  std::memcpy(password.data(), text.data(), std::min(text.size(), password.size()));
  return password;
}

// Compares in constant time, as a drive's firmware would.
bool SamePassword(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) {
    return false;
  }
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); i++) {
    difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Word 255: the signature 0xA5 and a checksum that makes the 512 bytes sum to 0.
void Checksum(std::vector<uint16_t> &words) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 255; i++) {
    sum = static_cast<uint8_t>(sum + (words[i] & 0xFF) + (words[i] >> 8));
  }
  sum = static_cast<uint8_t>(sum + 0xA5);
  words[255] = static_cast<uint16_t>(0x00A5 | (static_cast<uint16_t>(static_cast<uint8_t>(-sum)) << 8));
}

// Brings the security words of the identify data in line with the state.
void UpdateSecurityWords(AtaDrive &drive) {
  if (drive.nvme || drive.description.atapi) {
    return;
  }
  auto &w = drive.identify;
  const AtaSecurityDescription &s = drive.description.security;
  uint16_t status = 0;
  if (s.supported) {
    status = 0x0001;
    status |= drive.enabled ? 0x0002 : 0;
    status |= drive.locked ? 0x0004 : 0;
    status |= drive.frozen ? 0x0008 : 0;
    status |= drive.expired ? 0x0010 : 0;
    status |= s.enhancedErase ? 0x0020 : 0;
    status |= s.maximumLevel ? 0x0100 : 0;
  }
  w[128] = status;
  w[82] = static_cast<uint16_t>((w[82] & ~0x0002) | (s.supported ? 0x0002 : 0));
  w[85] = static_cast<uint16_t>((w[85] & ~0x0002) | (drive.enabled ? 0x0002 : 0));
  drive.view.locked = drive.locked;
  drive.view.frozen = drive.frozen;
  drive.view.enabled = drive.enabled;
  drive.view.expired = drive.expired;
  drive.view.unlockAttemptsLeft = drive.attemptsLeft;
  drive.view.erased = drive.erased;
  drive.view.identify = drive.identify;
  drive.view.commands = drive.commands;
  Checksum(w);
  std::memcpy(drive.passThroughRecord.Identify, w.data(), 512);
}

std::vector<uint16_t> AtaIdentify(const DriveDescription &d) {
  std::vector<uint16_t> w(256, 0);
  if (d.atapi) {
    w[0] = 0x85C0;  // ATAPI, CD-ROM, removable, DRQ within 50 us.
    w[49] = 0x0F00;
    w[53] = 0x0006;
    w[63] = 0x0007;
    w[64] = 0x0003;
    w[76] = 0x0006;  // SATA Gen1 and Gen2.
    w[80] = 0x01F0;
    w[82] = 0x4210;  // PACKET feature set, DEVICE RESET, NOP.
    w[83] = 0x4000;
    w[84] = 0x4000;
    w[85] = 0x4210;
    w[86] = 0x0000;
    w[87] = 0x4000;
    w[88] = 0x043F;
  } else {
    w[0] = 0x0040;
    w[1] = 16383;
    w[3] = 16;
    w[6] = 63;
    w[47] = 0x8010;
    w[49] = 0x2F00;
    w[50] = 0x4000;
    w[53] = 0x0007;
    w[59] = 0x0110;
    const uint64_t lba28 = std::min<uint64_t>(d.sectors, 0x0FFFFFFF);
    w[60] = static_cast<uint16_t>(lba28);
    w[61] = static_cast<uint16_t>(lba28 >> 16);
    w[63] = 0x0007;
    w[64] = 0x0003;
    w[65] = w[66] = w[67] = w[68] = 120;
    w[75] = 31;
    w[76] = 0x870E;  // SATA Gen1-3, NCQ, host-initiated power management, Phy event counters.
    w[77] = 0x0006;
    w[78] = static_cast<uint16_t>(0x0008 | (d.softwareSettingsPreservation ? 0x0040 : 0));
    w[79] = static_cast<uint16_t>(d.softwareSettingsPreservation ? 0x0040 : 0);
    w[80] = 0x0FF0;  // ATA/ATAPI-4 to ACS-4.
    w[81] = 0x0110;
    w[82] = 0x7469;  // SMART, power management, write cache, look-ahead, buffers, NOP (security below).
    w[83] = 0x7401;  // 48-bit addresses, flush cache (ext), download microcode.
    w[84] = 0x4163;
    w[85] = 0x7469;
    w[86] = 0xB401;
    w[87] = 0x4163;
    w[88] = 0x407F;  // UDMA 0-6, 6 selected.
    w[89] = 0x0002;
    w[90] = d.security.enhancedErase ? 0x0002 : 0;
    w[92] = d.security.masterRevision;
    w[93] = 0;
    for (int i = 0; i < 4; i++) {
      w[100 + i] = static_cast<uint16_t>(d.sectors >> (16 * i));
    }
    uint16_t w106 = 0x4000;
    if (d.logicalSectorSize != 512 && d.logicalSectorSize != 0) {
      w106 |= 0x1000;
      const uint32_t wordsPerSector = d.logicalSectorSize / 2;
      w[117] = static_cast<uint16_t>(wordsPerSector);
      w[118] = static_cast<uint16_t>(wordsPerSector >> 16);
    }
    w[106] = w106;
    w[108] = 0x5002;
    w[109] = 0x538E;
    w[110] = static_cast<uint16_t>(d.serial.size() * 131 + d.port);
    w[111] = static_cast<uint16_t>(d.sectors);
    w[217] = d.rotationRate;
  }
  PutAtaString(w, 10, 10, d.serial);
  PutAtaString(w, 23, 4, d.firmware);
  PutAtaString(w, 27, 20, d.model);
  return w;
}

// NVMe Identify Controller: text fields are plain ASCII, space padded.
std::vector<uint16_t> NvmeIdentify(const DriveDescription &d) {
  std::vector<uint8_t> bytes(4096, 0);
  auto text = [&](size_t offset, size_t size, const std::string &value) {
    for (size_t i = 0; i < size; i++) {
      bytes[offset + i] = static_cast<uint8_t>(i < value.size() ? value[i] : ' ');
    }
  };
  auto put = [&](size_t offset, uint64_t value, size_t size) { std::memcpy(&bytes[offset], &value, size); };
  put(0, 0x144D, 2);
  put(2, 0x144D, 2);
  text(4, 20, d.serial);
  text(24, 40, d.model);
  text(64, 8, d.firmware);
  bytes[72] = 2;
  bytes[73] = 0x38;
  bytes[74] = 0x25;
  bytes[75] = 0x00;
  bytes[77] = 9;
  put(80, 0x00010300, 4);  // NVMe 1.3.
  const uint64_t capacity = d.sectors * (d.logicalSectorSize == 0 ? 512 : d.logicalSectorSize);
  put(280, capacity, 8);  // Total NVM capacity (low 64 bits of 128).
  put(516, 1, 4);         // One namespace.
  std::vector<uint16_t> words(2048);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// The drive whose protocol an interface pointer is; null for any other pointer, which is never
// read through.
template <typename Member>
AtaDrive *DriveWith(const void *This, Member member) {
  if (This == nullptr || !HaveBoard()) {
    return nullptr;
  }
  for (auto &drive : TheBoard().drives) {
    if (static_cast<const void *>(&((*drive).*member)) == This) {
      return drive.get();
    }
  }
  return nullptr;
}

AtaDrive *DriveOfDiskInfo(EFI_DISK_INFO_PROTOCOL *This) { return DriveWith(This, &AtaDrive::diskInfo); }
AtaDrive *DriveOfSecurity(IDE_SECURITY_PROTOCOL *This) { return DriveWith(This, &AtaDrive::security); }

EFI_STATUS EFIAPI DiskInquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *, UINT32 *) {
  return DriveOfDiskInfo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
  AtaDrive *drive = DriveOfDiskInfo(This);
  if (drive == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 need = static_cast<UINT32>(drive->identify.size() * 2);
  if (*Size < need || Data == nullptr) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, drive->identify.data(), need);
  *Size = need;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DiskSense(EFI_DISK_INFO_PROTOCOL *This, VOID *, UINT32 *, UINT8 *) {
  return DriveOfDiskInfo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI DiskWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *Channel, UINT32 *Device) {
  AtaDrive *drive = DriveOfDiskInfo(This);
  if (drive == nullptr || Channel == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (drive->nvme) {
    return EFI_UNSUPPORTED;
  }
  *Channel = drive->description.port;
  *Device = 0;
  return EFI_SUCCESS;
}

//
// The security feature set.
//
bool Refuse(AtaDrive &drive) {
  UpdateSecurityWords(drive);
  return false;
}

bool FailedCompare(AtaDrive &drive) {
  if (drive.attemptsLeft > 0) {
    drive.attemptsLeft--;
  }
  if (drive.attemptsLeft == 0) {
    drive.expired = true;
  }
  return Refuse(drive);
}

bool SecuritySetPassword(AtaDrive &drive, uint16_t control, const std::string &password, uint16_t revision) {
  drive.commands.push_back(0xF1);
  if (!drive.description.security.supported || drive.frozen || drive.locked) {
    return Refuse(drive);
  }
  if ((control & IDE_SECURITY_CONTROL_MASTER) != 0) {
    drive.masterPassword = password;
    drive.masterFromFactory = false;
    if (revision != 0 && revision != 0xFFFF) {
      drive.identify[92] = revision;
    }
  } else {
    drive.userPassword = password;
    drive.enabled = true;
    drive.description.security.maximumLevel = (control & IDE_SECURITY_CONTROL_MAXIMUM) != 0;
  }
  UpdateSecurityWords(drive);
  return true;
}

bool SecurityUnlock(AtaDrive &drive, uint16_t control, const std::string &password) {
  drive.commands.push_back(0xF2);
  if (!drive.description.security.supported || drive.frozen || drive.expired) {
    return Refuse(drive);
  }
  if (!drive.enabled) {
    return Refuse(drive);  // SEC1: there is no password to unlock; the counter stays.
  }
  const bool master = (control & IDE_SECURITY_CONTROL_MASTER) != 0;
  const bool match = master ? (!drive.description.security.maximumLevel && SamePassword(password, drive.masterPassword))
                            : SamePassword(password, drive.userPassword);
  if (!match) {
    return FailedCompare(drive);
  }
  drive.locked = false;
  UpdateSecurityWords(drive);
  return true;
}

bool SecurityDisable(AtaDrive &drive, uint16_t control, const std::string &password) {
  drive.commands.push_back(0xF6);
  if (!drive.description.security.supported || drive.frozen || drive.locked || !drive.enabled) {
    return Refuse(drive);
  }
  const bool master = (control & IDE_SECURITY_CONTROL_MASTER) != 0;
  const bool match = master ? (!drive.description.security.maximumLevel && SamePassword(password, drive.masterPassword))
                            : SamePassword(password, drive.userPassword);
  if (!match) {
    return Refuse(drive);
  }
  drive.enabled = false;
  drive.userPassword.clear();
  drive.description.security.maximumLevel = false;
  UpdateSecurityWords(drive);
  return true;
}

bool SecurityFreeze(AtaDrive &drive) {
  drive.commands.push_back(0xF5);
  if (!drive.description.security.supported || drive.locked) {
    return Refuse(drive);
  }
  drive.frozen = true;
  UpdateSecurityWords(drive);
  return true;
}

bool SecurityErasePrepare(AtaDrive &drive) {
  drive.commands.push_back(0xF3);
  if (!drive.description.security.supported || drive.frozen) {
    return Refuse(drive);
  }
  drive.erasePrepared = true;
  return true;
}

bool SecurityEraseUnit(AtaDrive &drive, uint16_t control, const std::string &password) {
  drive.commands.push_back(0xF4);
  const bool prepared = drive.erasePrepared;
  drive.erasePrepared = false;
  if (!drive.description.security.supported || drive.frozen || drive.expired || !prepared) {
    return Refuse(drive);
  }
  const bool master = (control & IDE_SECURITY_CONTROL_MASTER) != 0;
  const bool match = master ? SamePassword(password, drive.masterPassword)
                            : (drive.enabled && SamePassword(password, drive.userPassword));
  if (!match) {
    return FailedCompare(drive);
  }
  drive.erased = true;
  drive.enabled = false;
  drive.locked = false;
  drive.userPassword.clear();
  drive.description.security.maximumLevel = false;
  UpdateSecurityWords(drive);
  return true;
}

EFI_STATUS Result(bool done) { return done ? EFI_SUCCESS : EFI_DEVICE_ERROR; }

EFI_STATUS EFIAPI SecReturnStatus(IDE_SECURITY_PROTOCOL *This, UINT16 *Status) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Status = static_cast<UINT16>(drive->identify[128] & 0x013F);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SecSetPassword(IDE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Password, UINT16 Revision) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Result(SecuritySetPassword(*drive, Control, PasswordOf(Password), Revision));
}

EFI_STATUS EFIAPI SecUnlock(IDE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Password) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Result(SecurityUnlock(*drive, Control, PasswordOf(Password)));
}

EFI_STATUS EFIAPI SecDisable(IDE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Password) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Result(SecurityDisable(*drive, Control, PasswordOf(Password)));
}

EFI_STATUS EFIAPI SecFreeze(IDE_SECURITY_PROTOCOL *This) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Result(SecurityFreeze(*drive));
}

EFI_STATUS EFIAPI SecErase(IDE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Password) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!SecurityErasePrepare(*drive)) {
    return EFI_DEVICE_ERROR;
  }
  return Result(SecurityEraseUnit(*drive, Control, PasswordOf(Password)));
}

EFI_STATUS EFIAPI SecPasswordFlags(IDE_SECURITY_PROTOCOL *This, UINT32 *Flags) {
  AtaDrive *drive = DriveOfSecurity(This);
  if (drive == nullptr || Flags == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The master password counts as set once someone set it: the factory's does not count.
  const bool masterSet = !drive->masterPassword.empty() && !drive->masterFromFactory;
  *Flags = (masterSet ? IDE_SECURITY_MASTER_PASSWORD_SET : 0) | (drive->enabled ? IDE_SECURITY_USER_PASSWORD_SET : 0);
  return EFI_SUCCESS;
}

//
// Pass-through of non-data commands.
//
AtaDrive *DriveOfRecord(ATA_DEVICE_RECORD *record) {
  if (record == nullptr || !HaveBoard()) {
    return nullptr;
  }
  for (auto &drive : TheBoard().drives) {
    if (&drive->passThroughRecord == record) {
      return drive.get();
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI ExecuteNonData(ATA_DEVICE_RECORD *Device, ATA_COMMAND_BLOCK *Command) {
  AtaDrive *drive = DriveOfRecord(Device);
  if (drive == nullptr || Command == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool done = false;
  switch (Command->Command) {
    case 0xEF: {  // SET FEATURES.
      drive->commands.push_back(0xEF);
      const bool ssp = Command->SectorCount == 0x06 && drive->description.softwareSettingsPreservation;
      if (Command->Features == 0x90 && ssp) {  // Disable a SATA feature: software settings preservation.
        drive->identify[79] &= static_cast<uint16_t>(~0x0040);
        Device->SataFeatures |= ATA_SATA_FEATURE_SSP_DISABLED;
        done = true;
      } else if (Command->Features == 0x10 && ssp) {
        drive->identify[79] |= 0x0040;
        Device->SataFeatures &= static_cast<UINT16>(~ATA_SATA_FEATURE_SSP_DISABLED);
        done = true;
      } else if (Command->Features == 0x02 || Command->Features == 0x82) {  // Write cache on, off.
        drive->identify[85] = static_cast<uint16_t>((drive->identify[85] & ~0x0020) |
                                                    (Command->Features == 0x02 ? 0x0020 : 0));
        done = true;
      }
      break;
    }
    case 0xE0:  // STANDBY IMMEDIATE.
    case 0xE1:  // IDLE IMMEDIATE.
    case 0xE7:  // FLUSH CACHE.
    case 0xEA:  // FLUSH CACHE EXT.
      drive->commands.push_back(Command->Command);
      done = true;
      break;
    case 0xF3: done = SecurityErasePrepare(*drive); break;
    case 0xF5: done = SecurityFreeze(*drive); break;
    default: return EFI_UNSUPPORTED;  // Data commands, and commands this service does not run.
  }
  Device->Status = done ? 0x50 : 0x51;
  Device->Error = done ? 0x00 : 0x04;
  UpdateSecurityWords(*drive);
  return done ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

void PowerOn(AtaDrive &drive) {
  drive.frozen = drive.description.security.frozenAtPowerOn;
  drive.expired = false;
  drive.erasePrepared = false;
  drive.attemptsLeft = kMaxAttempts;
  drive.locked = drive.enabled;
  UpdateSecurityWords(drive);
}

}  // namespace

void PutAtaString(std::vector<uint16_t> &words, size_t first, size_t count, const std::string &text) {
  for (size_t i = 0; i < count; i++) {
    const uint8_t high = static_cast<uint8_t>(2 * i < text.size() ? text[2 * i] : ' ');
    const uint8_t low = static_cast<uint8_t>(2 * i + 1 < text.size() ? text[2 * i + 1] : ' ');
    words[first + i] = static_cast<uint16_t>((high << 8) | low);
  }
}

EFI_STATUS InstallDrives(Board &board) {
  sControllers.clear();
  board.drives.clear();
  for (DriveDescription description : board.description.drives) {
    struct stat image {};
    if (!description.image.empty() && description.sectors == 0 && stat(description.image.c_str(), &image) == 0) {
      description.sectors = static_cast<uint64_t>(image.st_size) / 512;
    }
    auto drive = std::make_unique<AtaDrive>();
    drive->description = description;
    drive->nvme = description.bus == DriveBus::Nvme;
    drive->identify = drive->nvme ? NvmeIdentify(description) : AtaIdentify(description);
    const AtaSecurityDescription &s = description.security;
    if (!drive->nvme && !description.atapi && s.supported) {
      drive->masterPassword = PaddedPassword(s.masterPassword);
      drive->masterFromFactory = s.masterIsFactory;
      drive->identify[92] = s.masterIsFactory ? 0xFFFE : s.masterRevision;
      if (!s.userPassword.empty()) {
        drive->userPassword = PaddedPassword(s.userPassword);
        drive->enabled = true;
      }
    }
    // Device path: the controller's, then Sata(port, no multiplier, LUN 0) or NVMe(1, EUI-64).
    const ControllerLocation at = LocationOf(description.bus);
    if (FindPci(board, at.bus, at.device, at.function) == nullptr) {
      continue;  // The controller is not fitted (no M.2 bridge): neither is the drive.
    }
    drive->path = RootPath();
    AppendPciNode(drive->path, at.rootDevice, at.rootFunction);
    AppendPciNode(drive->path, at.device, at.function);
    if (!description.image.empty()) {
      // The image's blocks come with their own handle and path below the controller.
      host::StorageOptions options;
      options.port = static_cast<int>(description.port);
      options.controllerPath = drive->path;
      drive->handle = drive->nvme ? host::AttachNvmeImage(description.image, options)
                                  : host::AttachSataImage(description.image, options);
      if (drive->handle == nullptr) {
        return EFI_NOT_FOUND;
      }
      drive->storageBacked = true;
    }
    if (drive->nvme) {
      std::vector<uint8_t> data = {1, 0, 0, 0, 0x00, 0x25, 0x38, 0x5B, 0x91, 0xB0, 0x12, 0x34};
      AppendNode(drive->path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, data);
    } else {
      const uint16_t port = static_cast<uint16_t>(description.port);
      AppendNode(drive->path, MESSAGING_DEVICE_PATH, MSG_SATA_DP,
                 {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), 0xFF, 0xFF, 0, 0});
    }
    AppendEnd(drive->path);
    // Pass-through record.
    ATA_DEVICE_RECORD &record = drive->passThroughRecord;
    record.Signature = kDeviceRecordSignature;
    record.Port = static_cast<UINT16>(description.port);
    record.PortMultiplierPort = 0xFFFF;
    record.Status = 0x50;
    record.SataFeatures = description.softwareSettingsPreservation ? ATA_SATA_FEATURE_SSP_SUPPORTED : 0;
    // Disk info.
    drive->diskInfo = {drive->nvme ? gEfiDiskInfoNvmeInterfaceGuid : gEfiDiskInfoAhciInterfaceGuid,
                                DiskInquiry, DiskIdentify, DiskSense, DiskWhichIde};
    drive->view.handle = nullptr;
    PowerOn(*drive);
    board.drives.push_back(std::move(drive));
  }
  for (auto &drive : board.drives) {
    EFI_STATUS status = drive->storageBacked
                            ? EFI_SUCCESS
                            : InstallInterface(&drive->handle, &gEfiDevicePathProtocolGuid, drive->path.data());
    if (!EFI_ERROR(status)) {
      status = InstallInterface(&drive->handle, &gEfiDiskInfoProtocolGuid, &drive->diskInfo);
    }
    const bool ata = !drive->nvme && !drive->description.atapi;
    if (!EFI_ERROR(status) && ata && drive->description.security.supported) {
      // The model as UTF-16, as the security driver's device record holds it.
      for (size_t i = 0; i < 20; i++) {
        drive->securityDevice.ModelName[2 * i] = static_cast<CHAR16>(drive->identify[27 + i] >> 8);
        drive->securityDevice.ModelName[2 * i + 1] = static_cast<CHAR16>(drive->identify[27 + i] & 0xFF);
      }
      drive->securityDevice.Channel = drive->description.port;
      drive->security = {SecReturnStatus, SecSetPassword,   SecUnlock, SecDisable,
                                  SecFreeze,       SecErase,         SecPasswordFlags,
                                  &drive->securityDevice, IDE_SECURITY_BUS_AHCI, 0, nullptr, nullptr};
      status = InstallInterface(&drive->handle, &gIdeSecurityProtocolGuid, &drive->security);
      if (!EFI_ERROR(status)) {
        status = InstallInterface(&drive->handle, &gIdeSecurityReadyGuid, nullptr);
      }
    }
    if (EFI_ERROR(status)) {
      return status;
    }
    drive->view.handle = drive->handle;
  }
  // One pass-through service per SATA controller, on the controller's handle.
  for (DriveBus bus : {DriveBus::ChipsetSata, DriveBus::ProcessorSata}) {
    const ControllerLocation at = LocationOf(bus);
    PciFunction *controller = FindPci(board, at.bus, at.device, at.function);
    if (controller == nullptr) {
      continue;
    }
    auto service = std::make_unique<PassThroughController>();
    service->bus = bus;
    service->service.Signature = kServiceSignature;
    service->service.PortCount = 8;
    service->service.ExecuteNonData = ExecuteNonData;
    ATA_DEVICE_LINK **tail = &service->service.DeviceList;
    for (auto &drive : board.drives) {
      if (drive->description.bus == bus) {
        // The record is 8-byte aligned, so its link (at byte 920) is too.
        auto *link = reinterpret_cast<ATA_DEVICE_LINK *>(reinterpret_cast<uint8_t *>(&drive->passThroughRecord) +
                                                         ATA_DEVICE_LINK_OFFSET);
        link->Next = nullptr;
        *tail = link;
        tail = &link->Next;
      }
    }
    EFI_STATUS status = InstallInterface(&controller->handle, &gAtaPassThroughServiceGuid, &service->service);
    if (EFI_ERROR(status)) {
      return status;
    }
    sControllers.push_back(std::move(service));
  }
  return EFI_SUCCESS;
}

void ResetDrives() {
  sControllers.clear();
  if (HaveBoard()) {
    for (auto &drive : TheBoard().drives) {
      if (drive->storageBacked) {
        (void)host::DetachStorage(drive->handle);  // Gone already when the storage went first.
      }
    }
  }
}

size_t DriveCount() { return HaveBoard() ? TheBoard().drives.size() : 0; }

const DriveState &Drive(size_t index) {
  AtaDrive &drive = *TheBoard().drives.at(index);
  drive.view.identify = drive.identify;
  drive.view.commands = drive.commands;
  return drive.view;
}

void PowerCycleDrives() {
  if (!HaveBoard()) {
    return;
  }
  for (auto &drive : TheBoard().drives) {
    PowerOn(*drive);
  }
}

}  // namespace host::am4

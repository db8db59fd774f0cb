// Boot devices of the emulated board and the boot options a platform's boot manager makes for
// them. The ESP image is laid out here (GPT headers and entries with their CRCs); its FAT volume
// is made by mkfs.fat and filled by mtools, as a disk-image build on a workstation does.
#include "host/bootdev/BootDevices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>

#include "host/core/HostCore.h"
#include "host/storage/Partitions.h"
#include "platform/Guid/FileSystemInfo.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/SimpleFileSystem.h"

namespace host::bootdev {

namespace {

constexpr uint64_t kBlock = 512;
constexpr uint64_t kEntries = 128;
constexpr uint64_t kEntrySize = 128;
constexpr uint64_t kEntryBlocks = kEntries * kEntrySize / kBlock;  // 32
// 2048 blocks of 512 bytes put the partition at 1 MiB, well behind the primary GPT, which ends at
// block 33.
constexpr uint64_t kPartitionStart = 2048;

const EFI_GUID kEspType = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

struct BootAppState {
  std::map<EFI_HANDLE, std::string> names;  // By the device the application is loaded from.
  std::vector<std::string> runs;
};
// The state and its reset hook are created on the first call, and the hook is registered just
// once. A reset clears the containers but keeps the object, so the reference from
// BootApplicationRuns stays valid.
BootAppState &State() {
  static BootAppState state;
  static const bool registered = [] {
    host::RegisterStateReset("boot devices", [] {
      State().names.clear();
      State().runs.clear();
    });
    return true;
  }();
  (void)registered;
  return state;
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put64(std::vector<uint8_t> &b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// A GUID that depends only on the image path and a salt, so images are reproducible.
EFI_GUID GuidFor(const std::string &path, uint32_t salt) {
  // The salt separates GUIDs made from the same path: 1 is used for the partition and 2 for the
  // disk.
  uint32_t h = host::storage::Crc32(path.data(), path.size()) ^ salt;
  // Fixes the version digit to 4 and the variant byte to 0x80, so the result has the form of a
  // random GUID. A hash of 0x12345678 gives 0x4678 in the third field and 0x56 in the last byte.
  EFI_GUID g = {h, static_cast<uint16_t>(salt), static_cast<uint16_t>(0x4000 | (h & 0x0FFF)),
                {0x80, static_cast<uint8_t>(salt), 1, 2, 3, 4, 5, static_cast<uint8_t>(h >> 8)}};
  return g;
}

// Serves both copies of the header. The backup has its own and the alternate block swapped and
// points at its own copy of the entries; the other arguments are the same.
std::vector<uint8_t> GptHeader(uint64_t myLba, uint64_t alternateLba, uint64_t firstUsable, uint64_t lastUsable,
                               const EFI_GUID &diskGuid, uint64_t entryLba, uint32_t entriesCrc) {
  std::vector<uint8_t> h(kBlock, 0);
  std::memcpy(h.data(), "EFI PART", 8);
  Put32(h, 8, 0x00010000);
  Put32(h, 12, 92);
  Put64(h, 24, myLba);
  Put64(h, 32, alternateLba);
  Put64(h, 40, firstUsable);
  Put64(h, 48, lastUsable);
  std::memcpy(h.data() + 56, &diskGuid, 16);
  Put64(h, 72, entryLba);
  Put32(h, 80, kEntries);
  Put32(h, 84, kEntrySize);
  Put32(h, 88, entriesCrc);
  // Computed last, over the 92 header bytes, while the CRC field itself is still zero as the
  // format requires.
  Put32(h, 16, host::storage::Crc32(h.data(), 92));
  return h;
}

// Returns the result of the shell, 0 for success. The command's output is thrown away, so callers
// can report only that it failed.
int Run(const std::string &command) {
  // mkfs.fat lives in /usr/sbin, which a normal user's PATH may lack.
  std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1";
  return std::system(line.c_str());
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Copies the nodes of the handle's device path so that the caller can add more and close it with
// AppendEnd. A null handle or one without a path gives an empty vector.
std::vector<uint8_t> PathBytes(EFI_HANDLE handle) {
  VOID *interface = nullptr;
  if (handle == nullptr || EFI_ERROR(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, &interface))) {
    return {};
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(interface);
  std::vector<uint8_t> out;
  // The bound keeps a path without an end node from being walked forever.
  for (size_t offset = 0; offset < 4096;) {
    size_t length = bytes[offset + 2] | (bytes[offset + 3] << 8);
    // A node is at least its 4-byte header, and a length of 0 would never advance. Any end node
    // stops the walk, so of a path with several instances only the first is taken.
    if (length < 4 || bytes[offset] == END_DEVICE_PATH_TYPE) {
      break;
    }
    out.insert(out.end(), bytes + offset, bytes + offset + length);
    offset += length;
  }
  return out;  // Without its end node.
}

// The stored length includes the 4-byte node header, low byte first: a payload of 8 bytes gives a
// length of 12.
void AppendNode(std::vector<uint8_t> &path, uint8_t type, uint8_t subType, const std::vector<uint8_t> &payload) {
  size_t length = 4 + payload.size();
  path.insert(path.end(), {type, subType, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
  path.insert(path.end(), payload.begin(), payload.end());
}

// The name is stored as UTF-16 with its low byte first and a terminating zero. Five characters
// make a payload of 12 bytes and a node of 16.
void AppendFileNode(std::vector<uint8_t> &path, const std::u16string &file) {
  std::vector<uint8_t> payload;
  for (char16_t c : file) {
    payload.push_back(static_cast<uint8_t>(c & 0xFF));
    payload.push_back(static_cast<uint8_t>(c >> 8));
  }
  payload.insert(payload.end(), {0, 0});
  AppendNode(path, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, payload);
}

void AppendEnd(std::vector<uint8_t> &path) { AppendNode(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {}); }

// Falls back to "USB DRIVE" if the handle has no file system, the volume does not open, the
// information cannot be read or the label is empty. The label is copied into a string, as the
// buffer ends with the block.
std::u16string VolumeLabel(EFI_HANDLE drive) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(drive, &gEfiSimpleFileSystemProtocolGuid, &interface))) {
    return u"USB DRIVE";
  }
  auto *fs = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(interface);
  EFI_FILE_PROTOCOL *root = nullptr;
  std::u16string label = u"USB DRIVE";
  if (!EFI_ERROR(fs->OpenVolume(fs, &root))) {
    std::vector<uint8_t> info(512);
    UINTN size = info.size();
    if (!EFI_ERROR(root->GetInfo(root, &gEfiFileSystemInfoGuid, &size, info.data()))) {
      auto *record = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(info.data());
      std::u16string read(record->VolumeLabel);
      if (!read.empty()) {
        label = read;
      }
    }
    (void)root->Close(root);
  }
  return label;
}

// The name is used twice by PlatformBootOptions, inside the BBS device path node and as the
// option's description.
const char *BbsTypeName(uint16_t type) {
  switch (type) {
    case BBS_FLOPPY: return "Floppy";
    case BBS_HARDDISK: return "Hard Drive";
    case BBS_CDROM: return "CD/DVD";
    case BBS_USB: return "USB";
    case BBS_EMBED_NETWORK: return "Network";
    case BBS_BEV_DEVICE: return "BEV";
    default: return "Legacy Device";
  }
}

// One entry point shared by all registered applications. It tells them apart by the device they
// were loaded from, appends the name to the run log and returns success at once.
EFI_STATUS EFIAPI BootApplicationEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(imageHandle, &gEfiLoadedImageProtocolGuid, &interface))) {
    return EFI_LOAD_ERROR;
  }
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  auto found = State().names.find(loaded->DeviceHandle);
  State().runs.push_back(found != State().names.end() ? found->second : "unknown");
  return EFI_SUCCESS;
}

}  // namespace

// Makes the FAT volume in a temporary file beside the image, reads it back and places it in a disk
// built in memory. For 64 MiB there are 131072 blocks: the partition takes 2048 to 131037, the
// backup entries start at 131039 and the backup header is block 131071.
bool MakeEspDiskImage(const std::string &path, uint32_t sizeMiB, const std::vector<uint8_t> &loader,
                      std::string *error) {
  auto fail = [error](const std::string &what) {
    if (error != nullptr) *error = what;
    return false;
  };
  // At 8 MiB there are 16384 blocks and lastUsable is 16350, so the unsigned subtraction for the
  // partition size cannot wrap.
  if (sizeMiB < 8) {
    return fail("a disk of less than 8 MiB");
  }
  const uint64_t total = static_cast<uint64_t>(sizeMiB) * 1024 * 1024 / kBlock;
  const uint64_t lastUsable = total - 1 - kEntryBlocks - 1;
  // Rounded down to an even number because mkfs.fat takes its size in units of 1 KiB, two blocks
  // each. For 64 MiB, 128991 becomes 128990 blocks, passed as 64495.
  const uint64_t partBlocks = (lastUsable - kPartitionStart + 1) & ~static_cast<uint64_t>(1);
  const std::string part = path + ".esp";
  const std::string file = path + ".loader";
  // A leftover of an earlier run has to go, since mkfs.fat -C does not overwrite an existing file.
  std::filesystem::remove(part);
  {
    // mcopy needs the loader as a file. The enclosing block closes the stream, and so flushes it,
    // before mcopy reads it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(loader.data()), static_cast<std::streamsize>(loader.size()));
    if (!out) return fail("cannot write " + file);
  }
  // The order matters: the volume must exist before the directories, and those before the file.
  // The first command that fails skips the rest.
  bool made = Run("mkfs.fat -C -n ESP " + Quoted(part) + " " + std::to_string(partBlocks / 2)) == 0 &&
              Run("mmd -i " + Quoted(part) + " ::/EFI ::/EFI/BOOT") == 0 &&
              Run("mcopy -i " + Quoted(part) + " " + Quoted(file) + " ::/EFI/BOOT/BOOTX64.EFI") == 0;
  std::filesystem::remove(file);
  if (!made) {
    std::filesystem::remove(part);
    return fail("mkfs.fat or mtools failed");
  }
  std::ifstream in(part, std::ios::binary);
  std::vector<uint8_t> fat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(part);
  // Checked before the volume is copied into the disk buffer, where a larger one would run over
  // the backup GPT.
  if (fat.size() != partBlocks * kBlock) {
    return fail("the FAT volume has another size than its partition");
  }

  std::vector<uint8_t> disk(total * kBlock, 0);
  // Protective MBR: one partition of type 0xEE over the whole disk.
  uint8_t *mbr = disk.data() + 446;
  // These bytes are the start in cylinder, head and sector form, 0/0/2, which is block 1. The end
  // is set to the largest value, as the old form cannot describe a big disk.
  mbr[1] = 0x00;
  mbr[2] = 0x02;
  mbr[4] = 0xEE;
  mbr[5] = mbr[6] = mbr[7] = 0xFF;
  // The protective partition begins at block 1, so it covers total - 1 blocks, capped at what 32
  // bits can hold.
  uint32_t one = 1, size32 = static_cast<uint32_t>(std::min<uint64_t>(total - 1, 0xFFFFFFFF));
  std::memcpy(mbr + 8, &one, 4);
  std::memcpy(mbr + 12, &size32, 4);
  disk[510] = 0x55;
  disk[511] = 0xAA;

  std::vector<uint8_t> entries(kEntries * kEntrySize, 0);
  const EFI_GUID unique = GuidFor(path, 1);
  std::memcpy(entries.data(), &kEspType, 16);
  std::memcpy(entries.data() + 16, &unique, 16);
  Put64(entries, 32, kPartitionStart);
  // The last block is inclusive, hence the - 1.
  Put64(entries, 40, kPartitionStart + partBlocks - 1);
  const std::u16string name = u"EFI system partition";
  // The 20 characters take 40 of the 72 bytes of the name field, and the zeros left behind them
  // end the name.
  std::memcpy(entries.data() + 56, name.data(), name.size() * 2);
  // Covers all 128 entries, the unused ones included, 16384 bytes in total. It must follow the
  // last change to the entries, and both headers carry it.
  const uint32_t entriesCrc = host::storage::Crc32(entries.data(), entries.size());
  const EFI_GUID diskGuid = GuidFor(path, 2);

  std::vector<uint8_t> primary = GptHeader(1, total - 1, 2 + kEntryBlocks, lastUsable, diskGuid, 2, entriesCrc);
  std::vector<uint8_t> backup =
      GptHeader(total - 1, 1, 2 + kEntryBlocks, lastUsable, diskGuid, total - 1 - kEntryBlocks, entriesCrc);
  std::memcpy(disk.data() + kBlock, primary.data(), kBlock);
  std::memcpy(disk.data() + 2 * kBlock, entries.data(), entries.size());
  // The backup runs in reverse order: the entries come first and the header is the last block of
  // the disk.
  std::memcpy(disk.data() + (total - 1 - kEntryBlocks) * kBlock, entries.data(), entries.size());
  std::memcpy(disk.data() + (total - 1) * kBlock, backup.data(), kBlock);
  std::memcpy(disk.data() + kPartitionStart * kBlock, fat.data(), fat.size());

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(disk.data()), static_cast<std::streamsize>(disk.size()));
  return out ? true : fail("cannot write " + path);
}

// Registers an image that BootApplicationEntry will run for this device. Names are kept by device,
// so a second registration for the same device replaces the name that is logged.
EFI_STATUS RegisterBootApplication(EFI_HANDLE device, const std::string &name, const std::vector<uint8_t> &content) {
  if (device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostImage image;
  image.name = name;
  image.entry = BootApplicationEntry;
  image.kind = ImageKind::Application;
  image.device = device;
  // The image's own path holds just the file, since the device is given separately.
  AppendFileNode(image.filePath, kDefaultLoaderPath);
  AppendEnd(image.filePath);
  image.content = content;
  EFI_STATUS status = RegisterImage(image);
  // The name is recorded only if the image was accepted.
  if (!EFI_ERROR(status)) {
    State().names[device] = name;
  }
  return status;
}

// Refers to the live log: later runs appear in it and a state reset empties it.
const std::vector<std::string> &BootApplicationRuns() { return State().runs; }

// Lists ESP partitions first, then USB drives, network cards and legacy device types. This order
// also decides the boot order, because WritePlatformBootOptions follows the list.
std::vector<PlatformBootOption> PlatformBootOptions(const std::vector<EFI_HANDLE> &espPartitions,
                                                    const std::vector<EFI_HANDLE> &usbDrives,
                                                    const std::vector<std::vector<uint8_t>> &networkMacs) {
  std::vector<PlatformBootOption> options;
  auto add = [&options](std::u16string description, std::vector<uint8_t> path) {
    PlatformBootOption option;
    // The size before the insertion, so the numbers run from 0 without gaps.
    option.number = static_cast<uint16_t>(options.size());
    option.description = std::move(description);
    option.filePath = std::move(path);
    options.push_back(std::move(option));
  };
  for (EFI_HANDLE partition : espPartitions) {
    std::vector<uint8_t> path = PathBytes(partition);
    AppendFileNode(path, kDefaultLoaderPath);
    AppendEnd(path);
    add(u"UEFI OS", std::move(path));
  }
  for (EFI_HANDLE drive : usbDrives) {
    std::vector<uint8_t> path = PathBytes(drive);
    AppendEnd(path);
    add(u"UEFI: " + VolumeLabel(drive), std::move(path));
  }
  for (const std::vector<uint8_t> &mac : networkMacs) {
    // The board's NIC behind the processor's GPP bridge 0:1.3, then MAC() and IPv4() for DHCP.
    std::vector<uint8_t> path;
    AppendNode(path, ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
    // A PCI node stores the function before the device, so {3, 1} is device 1, function 3.
    AppendNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, {3, 1});
    AppendNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 0});
    // The address field is always 32 bytes, padded with zeros, and is followed by the interface
    // type, where 1 means Ethernet.
    std::vector<uint8_t> macNode(33, 0);
    std::memcpy(macNode.data(), mac.data(), std::min<size_t>(mac.size(), 32));
    macNode[32] = 1;
    AppendNode(path, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, macNode);
    AppendNode(path, MESSAGING_DEVICE_PATH, MSG_IPv4_DP, std::vector<uint8_t>(23, 0));
    AppendEnd(path);
    char text[32] = {};
    // Each call writes two digits and a zero that the next call overwrites: 02 1A becomes "021A".
    // Six bytes need 13 characters of the buffer.
    for (size_t i = 0; i < mac.size() && i < 6; i++) std::snprintf(text + i * 2, 3, "%02X", mac[i]);
    std::string hex(text);
    add(u"UEFI: PXE IPv4 " + std::u16string(hex.begin(), hex.end()), std::move(path));
  }
  EFI_LEGACY_BIOS_PROTOCOL *legacy = nullptr;
  // Without the legacy BIOS protocol there are simply no legacy options.
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&legacy)))) {
    UINT16 hddCount = 0, bbsCount = 0;
    HDD_INFO *hdd = nullptr;
    BBS_TABLE *bbs = nullptr;
    std::vector<uint16_t> types;
    if (!EFI_ERROR(legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &bbs))) {
      for (UINT16 i = 0; i < bbsCount; i++) {
        if (bbs[i].BootPriority == BBS_IGNORE_ENTRY) continue;
        // One option per device type, in the order in which the types first appear, however many
        // devices share a type.
        if (std::find(types.begin(), types.end(), bbs[i].DeviceType) == types.end()) types.push_back(bbs[i].DeviceType);
      }
    }
    for (uint16_t type : types) {
      std::string name = BbsTypeName(type);
      // The type is followed by two bytes of status flags, left 0, and then the name as a
      // zero-terminated 8-bit string.
      std::vector<uint8_t> payload = {static_cast<uint8_t>(type & 0xFF), static_cast<uint8_t>(type >> 8), 0, 0};
      payload.insert(payload.end(), name.begin(), name.end());
      payload.push_back(0);
      std::vector<uint8_t> path;
      AppendNode(path, BBS_DEVICE_PATH, BBS_BBS_DP, payload);
      AppendEnd(path);
      add(std::u16string(name.begin(), name.end()), std::move(path));
    }
  }
  return options;
}

// Builds the value of a Boot#### variable: attributes, path length, description, path and optional
// data. The description "UEFI OS" takes 16 bytes with its terminator, so the path begins at offset
// 22. The optional data is whatever follows the path.
std::vector<uint8_t> LoadOptionBytes(const PlatformBootOption &option) {
  std::vector<uint8_t> out(6, 0);
  std::memcpy(out.data(), &option.attributes, 4);
  uint16_t length = static_cast<uint16_t>(option.filePath.size());
  std::memcpy(out.data() + 4, &length, 2);
  for (char16_t c : option.description) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.insert(out.end(), {0, 0});
  out.insert(out.end(), option.filePath.begin(), option.filePath.end());
  out.insert(out.end(), option.optionalData.begin(), option.optionalData.end());
  return out;
}

// Writes the options before BootOrder, so the order names only variables that were stored. The
// first error ends the work: options already written remain and BootOrder is left as it was.
EFI_STATUS WritePlatformBootOptions(const std::vector<PlatformBootOption> &options) {
  const UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  std::vector<uint8_t> order;
  for (const PlatformBootOption &option : options) {
    char name[16];
    // Four upper-case hexadecimal digits, so option 10 becomes Boot000A.
    std::snprintf(name, sizeof(name), "Boot%04X", option.number);
    std::u16string name16(name, name + std::strlen(name));
    std::vector<uint8_t> data = LoadOptionBytes(option);
    EFI_STATUS status = gRT->SetVariable(name16.data(), &gEfiGlobalVariableGuid, attributes, data.size(), data.data());
    if (EFI_ERROR(status)) {
      return status;
    }
    order.push_back(static_cast<uint8_t>(option.number & 0xFF));
    order.push_back(static_cast<uint8_t>(option.number >> 8));
  }
  // Setting a variable with no data would delete it, so an empty list leaves an existing BootOrder
  // alone.
  if (order.empty()) {
    return EFI_SUCCESS;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, attributes, order.size(),
                          order.data());
}

// Groups the BBS table by device type and stores the table indexes of each group. The indexes
// refer to the table as it is now, so the variable fits only this set of devices.
EFI_STATUS WritePlatformLegacyDevOrder() {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &interface)) || interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *legacy = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(interface);
  UINT16 hddCount = 0, bbsCount = 0;
  HDD_INFO *hdd = nullptr;
  BBS_TABLE *table = nullptr;
  EFI_STATUS status = legacy->GetBbsInfo(legacy, &hddCount, &hdd, &bbsCount, &table);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The map sorts the groups by type, and within a group the entries keep their table order.
  std::map<uint32_t, std::vector<uint16_t>> groups;
  for (uint16_t index = 0; index < bbsCount; index++) {
    if (table[index].BootPriority != BBS_IGNORE_ENTRY) {
      groups[table[index].DeviceType].push_back(index);
    }
  }
  std::vector<uint8_t> order;
  for (const auto &[type, entries] : groups) {
    // The length counts its own two bytes but not the type before it. Type 2 with entries 1 and 4
    // has length 6 and is stored as 02 00 00 00 06 00 01 00 04 00.
    const uint16_t length = static_cast<uint16_t>(2 + 2 * entries.size());
    order.insert(order.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                               static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    for (uint16_t entry : entries) {
      order.insert(order.end(), {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8)});
    }
  }
  static EFI_GUID legacyDevOrderGuid = {0xA56074DB, 0x65FE, 0x45F7, {0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52}};
  return gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &legacyDevOrderGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          order.size(), order.data());
}

}  // namespace host::bootdev

// Attaching and detaching the emulated board's drives: device paths, protocol installs,
// partition children and the file systems on them.
#include "host/storage/HostStorage.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/core/HostCore.h"
#include "host/storage/BlockDevice.h"
#include "host/storage/FatVolume.h"
#include "host/storage/FileProtocol.h"
#include "host/storage/FolderVolume.h"
#include "host/storage/Partitions.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host {

using namespace host::storage;

namespace {

// Builds the emulated drives, publishes their protocols and keeps them in one process-wide list.
// An image goes through AttachImage, which installs the whole disk first and then a child handle
// for each partition; a folder becomes a single handle with a file system and no block device.
// Both paths end in Register, which adds the drive to the list and hooks DetachAllStorage into the
// state reset. The firmware holds raw pointers into these objects, so protocols are uninstalled
// before a drive is destroyed.
enum class Bus { Usb, Sata, Nvme };

// One handle of a drive and what is installed on it.
struct InstalledHandle {
  EFI_HANDLE handle = nullptr;
  // The installed device path protocol points straight at these bytes, so the vector must not grow
  // or be replaced while the handle is installed.
  std::vector<uint8_t> path;
  std::unique_ptr<BlockDevice> block;
  std::unique_ptr<FileSystem> fs;
  // What was actually installed, in order; UninstallAll walks it backwards. The pointers belong to
  // path, block and fs above.
  std::vector<std::pair<EFI_GUID *, void *>> installed;
};

struct Drive {
  Bus bus;
  int port;
  InstalledHandle self;
  // Held by pointer so that a child stays at its address when the vector grows.
  std::vector<std::unique_ptr<InstalledHandle>> partitions;
};

std::vector<std::unique_ptr<Drive>> &Drives() {
  static std::vector<std::unique_ptr<Drive>> drives;
  return drives;
}

// Appends the node's raw bytes after filling in its header, so callers set only the fields behind
// it. The length is stored low byte first and covers the header: a 6-byte PCI node gets 6 and 0.
// The node is taken by value, which leaves the caller's copy unchanged.
template <typename Node>
void AppendNode(std::vector<uint8_t> &path, UINT8 type, UINT8 subType, Node node) {
  node.Header.Type = type;
  node.Header.SubType = subType;
  node.Header.Length[0] = static_cast<UINT8>(sizeof(Node));
  node.Header.Length[1] = static_cast<UINT8>(sizeof(Node) >> 8);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&node);
  path.insert(path.end(), bytes, bytes + sizeof(Node));
}

// Closes a path with the 4-byte end node. Nodes added after it would be ignored by readers, so
// this must be the last append.
void AppendEnd(std::vector<uint8_t> &path) {
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
}

void AppendPci(std::vector<uint8_t> &path, UINT8 device, UINT8 function) {
  PCI_DEVICE_PATH pci{};
  pci.Device = device;
  pci.Function = function;
  AppendNode(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
}

// The device path of a drive, without its end node; a controller path, when given, replaces the
// default controller's nodes.
std::vector<uint8_t> DrivePath(Bus bus, int port, const std::vector<uint8_t> &controller = {}) {
  std::vector<uint8_t> path;
  // USB drives ignore a given controller path and keep the default nodes built below.
  if (!controller.empty() && bus != Bus::Usb) {
    path = controller;
    if (bus == Bus::Sata) {
      SATA_DEVICE_PATH sata{};
      sata.HBAPortNumber = static_cast<UINT16>(port);
      sata.PortMultiplierPortNumber = 0xFFFF;
      sata.Lun = 0;
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata);
    } else {
      NVME_NAMESPACE_DEVICE_PATH nvme{};
      nvme.NamespaceId = 1;
      nvme.NamespaceUuid = 0x0025385B71B0A000ULL + static_cast<UINT64>(port);
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, nvme);
    }
    return path;
  }
  ACPI_HID_DEVICE_PATH root{};
  root.HID = EISA_PNP_ID(0x0A03);
  root.UID = 0;
  AppendNode(path, ACPI_DEVICE_PATH, ACPI_DP, root);
  switch (bus) {
    case Bus::Usb: {
      AppendPci(path, 0x14, 0x0);
      USB_DEVICE_PATH usb{};
      usb.ParentPortNumber = static_cast<UINT8>(port);
      usb.InterfaceNumber = 0;
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_USB_DP, usb);
      break;
    }
    case Bus::Sata: {
      AppendPci(path, 0x11, 0x0);
      SATA_DEVICE_PATH sata{};
      sata.HBAPortNumber = static_cast<UINT16>(port);
      sata.PortMultiplierPortNumber = 0xFFFF;
      sata.Lun = 0;
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata);
      break;
    }
    case Bus::Nvme: {
      // The M.2 slot sits behind a root-port bridge; each drive has one namespace.
      AppendPci(path, 0x1, static_cast<UINT8>(0x1 + port));
      AppendPci(path, 0x0, 0x0);
      NVME_NAMESPACE_DEVICE_PATH nvme{};
      nvme.NamespaceId = 1;
      nvme.NamespaceUuid = 0x0025385B71B0A000ULL + static_cast<UINT64>(port);
      AppendNode(path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, nvme);
      break;
    }
  }
  return path;
}

// Finds the lowest port number that no registered drive on the same bus uses: with USB ports 0 and
// 2 taken it returns 1. Other buses do not count, and a drive is seen only after Register. The
// search ends because the list is finite.
int FreePort(Bus bus) {
  for (int port = 0;; port++) {
    bool used = false;
    for (const auto &drive : Drives()) {
      used = used || (drive->bus == bus && drive->port == port);
    }
    if (!used) {
      return port;
    }
  }
}

void UninstallAll(InstalledHandle &entry) {
  if (gBS == nullptr) {
    entry.installed.clear();
    return;
  }
  // Undoes the installs in reverse, so the device path, which Install puts on first, is the last
  // to go.
  for (auto it = entry.installed.rbegin(); it != entry.installed.rend(); ++it) {
    // A protocol still opened by a driver may refuse to go; the drive is removed regardless
    // and its interfaces answer EFI_NO_MEDIA through the file handles already out.
    (void)gBS->UninstallProtocolInterface(entry.handle, it->first, it->second);
  }
  entry.installed.clear();
  entry.handle = nullptr;
}

// Puts the device path and whichever of block and fs exist on one handle. Either all of them end
// up in entry.installed, or an error is returned after the ones already made have been handed to
// UninstallAll.
EFI_STATUS Install(InstalledHandle &entry) {
  std::vector<std::pair<EFI_GUID *, void *>> wanted;
  wanted.push_back({&gEfiDevicePathProtocolGuid, entry.path.data()});
  if (entry.block != nullptr) {
    wanted.push_back({&gEfiBlockIoProtocolGuid, entry.block->BlockIo()});
    wanted.push_back({&gEfiDiskIoProtocolGuid, entry.block->DiskIo()});
  }
  if (entry.fs != nullptr) {
    wanted.push_back({&gEfiSimpleFileSystemProtocolGuid, entry.fs->Protocol()});
  }
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  for (auto &[guid, interface] : wanted) {
    // The first call gets a null handle and creates one; later calls receive that handle and add
    // to it.
    EFI_STATUS status = gBS->InstallProtocolInterface(&entry.handle, guid, EFI_NATIVE_INTERFACE, interface);
    if (EFI_ERROR(status)) {
      UninstallAll(entry);
      return status;
    }
    // Recorded only after success, so a rollback does not try to remove an interface that was
    // never installed.
    entry.installed.push_back({guid, interface});
  }
  return EFI_SUCCESS;
}

// The FAT file system of a disk, or null when it holds none.
std::unique_ptr<FileSystem> MountFat(std::shared_ptr<Disk> disk) {
  std::unique_ptr<Volume> volume;
  if (EFI_ERROR(OpenFatVolume(std::move(disk), volume))) {
    return nullptr;
  }
  return std::make_unique<FileSystem>(std::move(volume));
}

// Registers the reset callback once per process, on the first attached drive; a second
// registration would only run the same cleanup again.
void EnsureReset() {
  static bool registered = false;
  if (!registered) {
    RegisterStateReset("host-storage", DetachAllStorage);
    registered = true;
  }
}

EFI_HANDLE Register(std::unique_ptr<Drive> drive) {
  // The handle is read before the move, since drive is null afterwards.
  EFI_HANDLE handle = drive->self.handle;
  Drives().push_back(std::move(drive));
  EnsureReset();
  return handle;
}

EFI_HANDLE AttachImage(Bus bus, const std::string &file, const StorageOptions &options) {
  std::shared_ptr<Disk> disk;
  if (EFI_ERROR(OpenImageDisk(file, options.readOnly, disk)) || disk->Size() < 512) {
    return nullptr;
  }
  auto drive = std::make_unique<Drive>();
  drive->bus = bus;
  drive->port = options.port >= 0 ? options.port : FreePort(bus);
  drive->self.path = DrivePath(bus, drive->port, options.controllerPath);
  // The copy is taken before the end node is added, because each partition's path continues from
  // it with a hard-drive node.
  std::vector<uint8_t> basePath = drive->self.path;
  AppendEnd(drive->self.path);
  BlockDeviceOptions blockOptions;
  blockOptions.ioAlign = options.ioAlign;
  blockOptions.removable = bus == Bus::Usb;
  drive->self.block = std::make_unique<BlockDevice>(disk, blockOptions);
  uint32_t blockSize = drive->self.block->Media().BlockSize;

  // A disk formatted as one FAT volume without a table (as USB sticks often are) carries the
  // file system itself; otherwise each partition gets a handle of its own.
  drive->self.fs = MountFat(disk);
  std::vector<PartitionEntry> partitions;
  // The table is read only when the whole disk did not mount as FAT; otherwise partitions stays
  // empty and the loop below does nothing.
  if (drive->self.fs == nullptr && EFI_ERROR(ReadPartitionTable(*disk, blockSize, partitions))) {
    partitions.clear();  // A damaged table: the whole disk stays reachable as blocks.
  }
  if (EFI_ERROR(Install(drive->self))) {
    return nullptr;
  }
  for (const PartitionEntry &entry : partitions) {
    auto child = std::make_unique<InstalledHandle>();
    // Table entries count blocks while the window takes bytes: with 512-byte blocks, a start of
    // 2048 becomes offset 1048576. The child's block device then sees the partition's first block
    // as its block 0.
    std::shared_ptr<Disk> window =
        MakeDiskWindow(disk, entry.startLba * blockSize, entry.blockCount * blockSize);
    BlockDeviceOptions partitionOptions = blockOptions;
    partitionOptions.logicalPartition = true;
    child->block = std::make_unique<BlockDevice>(window, partitionOptions);
    child->fs = MountFat(window);
    child->path = basePath;
    HARDDRIVE_DEVICE_PATH hd{};
    hd.PartitionNumber = entry.number;
    hd.PartitionStart = entry.startLba;
    hd.PartitionSize = entry.blockCount;
    std::memcpy(hd.Signature, entry.signature, sizeof(hd.Signature));
    hd.MBRType = entry.mbrType;
    hd.SignatureType = entry.signatureType;
    AppendNode(child->path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, hd);
    AppendEnd(child->path);
    if (EFI_ERROR(Install(*child))) {
      continue;  // The drive stays; this partition is not reachable.
    }
    // Only children that were installed are kept, so StoragePartitionHandles returns usable
    // handles in the table's order.
    drive->partitions.push_back(std::move(child));
  }
  return Register(std::move(drive));
}

// Removes the partitions before the disk they sit on. This only uninstalls; the objects stay in
// memory until the caller drops the Drive, which must happen afterwards.
void RemoveDrive(Drive &drive) {
  for (auto it = drive.partitions.rbegin(); it != drive.partitions.rend(); ++it) {
    UninstallAll(**it);
  }
  UninstallAll(drive.self);
}

}  // namespace

EFI_HANDLE AttachUsbFolder(const std::string &path, const std::u16string &label,
                           const StorageOptions &options) {
  std::unique_ptr<Volume> volume;
  if (EFI_ERROR(OpenFolderVolume(path, label, options.readOnly, volume))) {
    return nullptr;
  }
  auto drive = std::make_unique<Drive>();
  drive->bus = Bus::Usb;
  drive->port = options.port >= 0 ? options.port : FreePort(Bus::Usb);
  drive->self.path = DrivePath(Bus::Usb, drive->port);
  AppendEnd(drive->self.path);
  // Without a block device, Install publishes just the device path and the file system, so
  // programs cannot read this drive as raw blocks.
  drive->self.fs = std::make_unique<FileSystem>(std::move(volume));
  if (EFI_ERROR(Install(drive->self))) {
    return nullptr;
  }
  return Register(std::move(drive));
}

EFI_HANDLE AttachUsbImage(const std::string &file, const StorageOptions &options) {
  return AttachImage(Bus::Usb, file, options);
}
EFI_HANDLE AttachSataImage(const std::string &file, const StorageOptions &options) {
  return AttachImage(Bus::Sata, file, options);
}
EFI_HANDLE AttachNvmeImage(const std::string &file, const StorageOptions &options) {
  return AttachImage(Bus::Nvme, file, options);
}

// A handle that is not a drive, and a drive without partitions, both give an empty list.
std::vector<EFI_HANDLE> StoragePartitionHandles(EFI_HANDLE handle) {
  std::vector<EFI_HANDLE> out;
  for (const auto &drive : Drives()) {
    if (drive->self.handle == handle) {
      for (const auto &child : drive->partitions) {
        out.push_back(child->handle);
      }
    }
  }
  return out;
}

EFI_STATUS DetachStorage(EFI_HANDLE handle) {
  auto &drives = Drives();
  for (auto it = drives.begin(); it != drives.end(); ++it) {
    if ((*it)->self.handle == handle && handle != nullptr) {
      RemoveDrive(**it);
      // Erasing invalidates the iterator, so the function returns straight away instead of going
      // on with the loop.
      drives.erase(it);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

void DetachAllStorage() {
  auto &drives = Drives();
  // Takes the newest drive first and leaves the list empty, so running it again, or with nothing
  // attached, does nothing.
  while (!drives.empty()) {
    RemoveDrive(*drives.back());
    drives.pop_back();
  }
}

}  // namespace host

// Storage devices of the emulated board: USB drives backed by host folders or image files,
// SATA and NVMe drives backed by image files. Each device gets a handle with its device path
// (USB: PciRoot(0)/Pci(0x14,0x0)/USB(port,0); SATA: PciRoot(0)/Pci(0x11,0x0)/Sata(port,0xFFFF,0);
// NVMe: PciRoot(0)/Pci(0x1,0x1)/Pci(0x0,0x0)/NVMe(1,...)); image drives carry block I/O and disk
// I/O, their GPT or MBR partitions become child handles with a hard-drive node, and every FAT
// volume (a partition, or a disk formatted without a table) carries the simple file system.
#pragma once

#include <string>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host {

struct StorageOptions {
  bool readOnly = false;
  uint32_t ioAlign = 0;   // Buffer alignment the block device asks for (0: none).
  int port = -1;          // Port of the drive; -1 takes the lowest one free on its controller.
  // The device path of the drive's controller (PciRoot(0) and its PCI nodes, no end node); the
  // drive's SATA or NVMe node follows it. Empty: the controller named above.
  std::vector<uint8_t> controllerPath;
};

/**
  Attaches a USB drive whose file system is a host folder. The folder's contents are served as
  they are on the host; nothing outside the folder can be reached through it.

  @return The drive's handle, or null when the folder does not exist or the install failed.
**/
EFI_HANDLE AttachUsbFolder(const std::string &path, const std::u16string &label = u"USB DRIVE",
                           const StorageOptions &options = {});

// Attaches a USB drive, a SATA drive or an NVMe drive backed by an image file. Null when the
// file cannot be opened or holds less than one block.
EFI_HANDLE AttachUsbImage(const std::string &file, const StorageOptions &options = {});
EFI_HANDLE AttachSataImage(const std::string &file, const StorageOptions &options = {});
EFI_HANDLE AttachNvmeImage(const std::string &file, const StorageOptions &options = {});

// The partition handles of an attached image drive, in table order.
std::vector<EFI_HANDLE> StoragePartitionHandles(EFI_HANDLE drive);

/**
  Removes a drive: its partitions' and its own protocols are uninstalled. File handles still
  open on it answer EFI_NO_MEDIA from then on and can still be closed.

  @retval EFI_SUCCESS    The drive is gone.
  @retval EFI_NOT_FOUND  The handle is not an attached drive.
**/
EFI_STATUS DetachStorage(EFI_HANDLE drive);

// Removes every drive (also run as the board's state reset).
void DetachAllStorage();

}  // namespace host

// The emulated board's boot devices: GPT disk images with an EFI system partition that holds
// \EFI\BOOT\BOOTX64.EFI, USB drives with the same file, a network boot path, and the legacy
// devices of the BBS table; a small boot application the board can load from any of them, which
// records that it ran; and the Boot#### variables and BootOrder that a platform's boot manager
// creates for these devices at its first boot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host::bootdev {

// The default loader path of removable media and of a disk without boot options.
inline constexpr const char16_t *kDefaultLoaderPath = u"\\EFI\\BOOT\\BOOTX64.EFI";

/**
  Writes a GPT disk image: a protective MBR, the primary and backup headers and entry arrays,
  and one EFI system partition from LBA 2048 to the last usable block, formatted FAT by mkfs.fat
  and holding \EFI\BOOT\BOOTX64.EFI (its bytes are Loader) put there by mtools.

  @param path      The image file to write (replaced).
  @param sizeMiB   Size of the whole disk; at least 8.
  @param loader    The bytes of BOOTX64.EFI.
  @param error     Receives what failed; may be null.

  @return true when the image was written.
**/
bool MakeEspDiskImage(const std::string &path, uint32_t sizeMiB, const std::vector<uint8_t> &loader,
                      std::string *error = nullptr);

/**
  Registers the boot application on a device: LoadImage of the device's path followed by
  \EFI\BOOT\BOOTX64.EFI (or of its bytes, from a buffer) loads it, and StartImage runs it, which
  records Name in BootApplicationRuns and returns EFI_SUCCESS.

  @param device   The handle of the partition or volume that holds the file.
  @param name     What the run records (for example "sata-esp" or "usb").
  @param content  The file's bytes; may be empty.
**/
EFI_STATUS RegisterBootApplication(EFI_HANDLE device, const std::string &name,
                                   const std::vector<uint8_t> &content = {});

// The names of the boot applications that ran since the board booted, oldest first.
const std::vector<std::string> &BootApplicationRuns();

// A platform's own boot option, as its boot manager creates it.
struct PlatformBootOption {
  uint16_t number = 0;
  std::u16string description;
  std::vector<uint8_t> filePath;  // The whole file-path list, end node included.
  uint32_t attributes = 1;        // LOAD_OPTION_ACTIVE.
  std::vector<uint8_t> optionalData;
};

/**
  The options a platform's boot manager makes for the board's boot devices, numbered from 0 in
  this order: one "UEFI OS" per partition handle of an EFI system partition (its hard-drive node
  and the default loader path), one "UEFI: <volume label>" per USB drive with a file system, one
  "UEFI: PXE IPv4 <MAC>" per network interface given, and one per BBS device type present in the
  legacy BIOS's BBS table ("Floppy", "Hard Drive", "CD/DVD", "USB", "Network").

  @param espPartitions  Partition handles of the EFI system partitions.
  @param usbDrives      Handles of USB drives that carry the simple file system.
  @param networkMacs    MAC addresses of the network interfaces (6 bytes each).
**/
std::vector<PlatformBootOption> PlatformBootOptions(const std::vector<EFI_HANDLE> &espPartitions,
                                                    const std::vector<EFI_HANDLE> &usbDrives,
                                                    const std::vector<std::vector<uint8_t>> &networkMacs);

/** The EFI_LOAD_OPTION bytes of an option. **/
std::vector<uint8_t> LoadOptionBytes(const PlatformBootOption &option);

/**
  Writes each option as Boot#### (through SetVariable, with the UEFI rules for them) and
  BootOrder in the same order.

  @retval EFI_SUCCESS  All written.
  @retval other        The first SetVariable that failed.
**/
EFI_STATUS WritePlatformBootOptions(const std::vector<PlatformBootOption> &options);

/**
  Writes LegacyDevOrder as the platform's boot manager makes it for the legacy BIOS's BBS table:
  one group per BBS device type with devices (in type order), the devices in table order.

  @retval EFI_NOT_FOUND  There is no legacy BIOS.
  @retval other          The status of GetBbsInfo or of the SetVariable.
**/
EFI_STATUS WritePlatformLegacyDevOrder();

}  // namespace host::bootdev

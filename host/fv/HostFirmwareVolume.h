// Firmware volumes of the emulated board: an image in memory published through the firmware
// volume 2 and firmware volume block 2 protocols and a device path of its own, with every volume
// nested in its firmware-volume image files published on a child handle.
#pragma once

#include <string>
#include <vector>

#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FirmwareVolumeBlock.h"
#include "platform/Uefi/Uefi.h"

namespace host::fv {

struct HostVolume;

/**
  Makes a volume over a private copy of an image, without installing it anywhere.

  @param Name  Name for the volume's device path; null: the name of its extended header.

  @retval EFI_SUCCESS            *Volume is the new volume.
  @retval EFI_INVALID_PARAMETER  Data or Volume is null.
  @retval EFI_VOLUME_CORRUPTED   The image does not start with a sound volume header.
**/
[[nodiscard]] EFI_STATUS CreateVolume(const void *Data, size_t Size, const EFI_GUID *Name,
                                      HostVolume **Volume);

/** Frees a volume made by CreateVolume that is not installed. Null is ignored. **/
void DestroyVolume(HostVolume *Volume);

EFI_FIRMWARE_VOLUME2_PROTOCOL *VolumeFv2(HostVolume *Volume);
EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *VolumeFvb(HostVolume *Volume);
EFI_DEVICE_PATH_PROTOCOL *VolumeDevicePath(HostVolume *Volume);

/**
  Installs a volume image on *Handle, or on a new handle when *Handle is null: firmware volume 2,
  firmware volume block 2 and a device path of one firmware-volume node. Then every volume found in
a FIRMWARE_VOLUME_IMAGE section of one of its firmware-volume image files (compressed ones included)
is installed on a handle of its own, whose ParentHandle is this volume's handle; a damaged nested
volume is skipped.

  @param Name  Name for the device path; null: the extended header's name, else zero.

  @retval EFI_SUCCESS           *Handle carries the volume.
  @retval EFI_VOLUME_CORRUPTED  The image's volume header is damaged.
  @retval other                 The status of a failed protocol install; nothing stays installed.
**/
[[nodiscard]] EFI_STATUS InstallFirmwareVolume(const void *Data, size_t Size, EFI_HANDLE *Handle,
                                               const EFI_GUID *Name = nullptr);

/** As InstallFirmwareVolume, reading the image from a host file (EFI_NOT_FOUND when unreadable).
 * **/
[[nodiscard]] EFI_STATUS InstallFirmwareVolumeFromFile(const std::string &Path, EFI_HANDLE *Handle,
                                                       const EFI_GUID *Name = nullptr);

/** Removes an installed volume and the volumes nested in it. EFI_NOT_FOUND for other handles. **/
[[nodiscard]] EFI_STATUS UninstallFirmwareVolume(EFI_HANDLE Handle);

/** Handles of the volumes installed directly inside the volume on Handle, in image order. **/
std::vector<EFI_HANDLE> ChildVolumeHandles(EFI_HANDLE Handle);

/** Removes every installed volume; run by the board's state reset. **/
void UninstallAllFirmwareVolumes();

}  // namespace host::fv

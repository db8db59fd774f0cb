// Loading the setup driver's image on the emulated board: the driver's firmware volume is
// installed, the image is loaded from the driver's firmware file in it (so that its loaded-image
// protocol names the volume and the file), and the HII package list that a PE32+ image carries
// in its resources is installed on the image handle, as the platform's image loader does. The
// board's image provider serves the image pack of the driver's file while the image is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host::driver {

// The name of the driver's own firmware file in its volume.
extern const EFI_GUID kDriverFileGuid;
// Subtype of the freeform section of that file that holds the image's HII package list (what a
// PE32+ image carries in its resource section).
extern const EFI_GUID kDriverResourceSectionGuid;

struct DriverImage {
  EFI_HANDLE volumeHandle = nullptr;
  EFI_HANDLE imageHandle = nullptr;
  void *packageList = nullptr;  // Pool copy installed as the package-list protocol.
  EFI_HANDLE imageProvider = nullptr;  // The board's image provider over the file's image pack.
};

/**
  Installs Volume, loads the image of Entry from its kDriverFileGuid file and installs the image's
  package list on the image handle: PackageList when it is not empty, else the resource section
  of the driver's file (none when the file has none). Nothing stays installed on failure.

  @retval EFI_SUCCESS       *Image is loaded; StartImage runs Entry.
  @retval EFI_NOT_FOUND     The volume has no driver file.
  @retval other             The status of the failing install or load.
**/
EFI_STATUS LoadDriverImage(const std::vector<uint8_t> &Volume, const std::vector<uint8_t> &PackageList,
                           EFI_IMAGE_ENTRY_POINT Entry, DriverImage *Image);

/** As LoadDriverImage, reading the volume from a host file; the package list is the file's own. **/
EFI_STATUS LoadDriverImageFromFile(const std::string &VolumePath, EFI_IMAGE_ENTRY_POINT Entry, DriverImage *Image);

/** Removes the package list, unloads the image and removes the volume. **/
void UnloadDriverImage(DriverImage *Image);

}  // namespace host::driver

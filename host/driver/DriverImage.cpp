// Loading the setup driver's image from its firmware volume, with its package list.
#include "host/driver/DriverImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "host/core/HostCore.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/images/BoardImageProvider.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/HiiPackageList.h"

namespace host::driver {

// Names the driver's file both in the device path and in the section lookup, so the two refer to
// the same file in the volume.
const EFI_GUID kDriverFileGuid = {0x0DD024AD, 0xA4DA, 0x439C, {0xB1, 0xA4, 0x29, 0x2F, 0x33, 0xB1, 0x21, 0x09}};
// Marks the package list among the file's freeform sections; it is compared with the GUID at the
// start of each section.
const EFI_GUID kDriverResourceSectionGuid = {0x9C3A5B7E, 0x2D41, 0x4F8A, {0xB6, 0xE0, 0x5A, 0x1D, 0x7C, 0x93, 0xE2, 0xF4}};

namespace {

// False means that the file could not be opened; an empty file gives true with no bytes.
bool ReadHostFile(const std::string &path, std::vector<uint8_t> *data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The firmware-file node of the driver's file and the end node.
std::vector<uint8_t> FilePathOfDriver() {
  // A node starts with its type, subtype and 16-bit length, low byte first. The length covers
  // these 4 bytes and the 16-byte GUID, so it is 20, and the whole path with its end node takes 24
  // bytes.
  std::vector<uint8_t> path = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 4 + sizeof(EFI_GUID), 0};
  const uint8_t *name = reinterpret_cast<const uint8_t *>(&kDriverFileGuid);
  path.insert(path.end(), name, name + sizeof(EFI_GUID));
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}

// The package list of the driver file's resource section, or nothing when the file has none.
std::vector<uint8_t> ResourcePackageList(EFI_HANDLE VolumeHandle) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(VolumeHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                    reinterpret_cast<VOID **>(&Volume)))) {
    return {};
  }
  EFI_GUID File = kDriverFileGuid;
  // Instance numbers the file's freeform sections in turn. The first failed read ends the search,
  // and the bound of 64 ends it in any case.
  for (UINTN Instance = 0; Instance < 64; Instance++) {
    // A null buffer asks ReadSection to allocate one from pool, which is why the section is freed
    // once it has been copied.
    VOID *Section = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    if (EFI_ERROR(Volume->ReadSection(Volume, &File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Section, &Size,
                                      &Authentication))) {
      return {};
    }
    std::vector<uint8_t> Bytes(static_cast<uint8_t *>(Section), static_cast<uint8_t *>(Section) + Size);
    FreePool(Section);
    // The size test comes first so that memcmp has 16 bytes to compare. It also passes over a
    // section that holds the GUID and nothing after it.
    if (Bytes.size() > sizeof(EFI_GUID) && std::memcmp(Bytes.data(), &kDriverResourceSectionGuid, sizeof(EFI_GUID)) == 0) {
      return std::vector<uint8_t>(Bytes.begin() + sizeof(EFI_GUID), Bytes.end());
    }
  }
  return {};
}

}  // namespace

// Status carries the first failure through the later steps, each of which runs only while all
// before it succeeded. One block at the end then undoes whatever was set up. The image is loaded
// but not started.
EFI_STATUS LoadDriverImage(const std::vector<uint8_t> &Volume, const std::vector<uint8_t> &PackageList,
                           EFI_IMAGE_ENTRY_POINT Entry, DriverImage *Image) {
  *Image = DriverImage{};
  EFI_STATUS Status = host::fv::InstallFirmwareVolume(Volume.data(), Volume.size(), &Image->volumeHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // Registered under the same volume handle and file node that make up the path given to LoadImage
  // below.
  HostImage Registered;
  Registered.name = "NovuSetup";
  Registered.entry = Entry;
  Registered.kind = ImageKind::BootServiceDriver;
  Registered.device = Image->volumeHandle;
  Registered.filePath = FilePathOfDriver();
  Status = RegisterImage(Registered);

  // The full path: the volume's path, then the file node.
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  std::vector<uint8_t> FullPath;
  if (!EFI_ERROR(Status)) {
    Status = gBS->HandleProtocol(Image->volumeHandle, &gEfiDevicePathProtocolGuid,
                                 reinterpret_cast<VOID **>(&VolumePath));
  }
  if (!EFI_ERROR(Status)) {
    UINTN Size = GetDevicePathSize(VolumePath);
    const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(VolumePath);
    // The end node takes 4 bytes. Left in place, it would end the path before the file node: a
    // volume path of 24 bytes gives 20 + 24 = 44 here.
    FullPath.assign(Bytes, Bytes + Size - 4);  // Without its end node.
    std::vector<uint8_t> File = FilePathOfDriver();
    FullPath.insert(FullPath.end(), File.begin(), File.end());
    // No source buffer is passed, so the image has to be found through the device path.
    Status = gBS->LoadImage(FALSE, CoreImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FullPath.data()),
                            nullptr, 0, &Image->imageHandle);
  }
  // A list given by the caller takes precedence; the volume's resource section is searched only
  // when that list is empty.
  std::vector<uint8_t> Resources = PackageList.empty() && !EFI_ERROR(Status)
                                       ? ResourcePackageList(Image->volumeHandle)
                                       : PackageList;
  if (!EFI_ERROR(Status) && !Resources.empty()) {
    // The protocol database keeps the pointer rather than a copy, so the list needs pool memory
    // that outlives the local vector.
    Image->packageList = AllocateCopyPool(Resources.size(), Resources.data());
    Status = Image->packageList == nullptr
                 ? EFI_OUT_OF_RESOURCES
                 : gBS->InstallProtocolInterface(&Image->imageHandle, &gEfiHiiPackageListProtocolGuid,
                                                 EFI_NATIVE_INTERFACE, Image->packageList);
  }
  if (!EFI_ERROR(Status)) {
    // A driver file without images (older volumes, test volumes) loads without a provider.
    (void)host::images::InstallBoardImageProviderFromVolumes(&Image->imageProvider);
  }
  // The image provider needs no undoing here, as it is installed only once every other step has
  // succeeded. The package list may be allocated without being installed, so it is only freed.
  if (EFI_ERROR(Status)) {
    if (Image->imageHandle != nullptr) {
      (void)gBS->UnloadImage(Image->imageHandle);  // Undoing the load above.
    }
    FreePoolAndClear(&Image->packageList);
    (void)host::fv::UninstallFirmwareVolume(Image->volumeHandle);  // Installed above.
    *Image = DriverImage{};
  }
  return Status;
}

// The empty package list makes LoadDriverImage look for one in the volume itself.
EFI_STATUS LoadDriverImageFromFile(const std::string &VolumePath, EFI_IMAGE_ENTRY_POINT Entry, DriverImage *Image) {
  std::vector<uint8_t> Volume;
  if (!ReadHostFile(VolumePath, &Volume)) {
    *Image = DriverImage{};
    return EFI_NOT_FOUND;
  }
  return LoadDriverImage(Volume, {}, Entry, Image);
}

// Takes things down in the reverse order of the load, so the package list is uninstalled while the
// image handle still exists and the volume goes last.
void UnloadDriverImage(DriverImage *Image) {
  host::images::UninstallBoardImageProvider(Image->imageProvider);
  // A pointer that is set also means an installed protocol, because a failed load clears the whole
  // structure.
  if (Image->packageList != nullptr) {
    (void)gBS->UninstallProtocolInterface(Image->imageHandle, &gEfiHiiPackageListProtocolGuid,
                                          Image->packageList);  // Installed by the load.
    FreePoolAndClear(&Image->packageList);
  }
  if (Image->imageHandle != nullptr) {
    (void)gBS->UnloadImage(Image->imageHandle);  // A driver that refuses to unload stays; the board goes away.
  }
  if (Image->volumeHandle != nullptr) {
    (void)host::fv::UninstallFirmwareVolume(Image->volumeHandle);
  }
  *Image = DriverImage{};
}

}  // namespace host::driver

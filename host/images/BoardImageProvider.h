// The board's image provider: IMAGE_PROVIDER_PROTOCOL {DE97C321-8C29-4AA7-8543-18F4C3949A18}, a
// table of functions without an interface pointer that serves the board's images by 16-bit id
// from the image pack that the setup driver's firmware file carries. Entries used (counting
// from 0): 16 holds an image set, 17 gets an image (GUID, id, &data, &size), 18 releases the set,
// 19 gets an image of an indexed series (GUID, id, kind, index, &data, &size). The data stay the
// provider's. Every other entry answers EFI_UNSUPPORTED.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host::images {

// {DE97C321-8C29-4AA7-8543-18F4C3949A18}
constexpr EFI_GUID kImageProviderProtocolGuid = {
    0xDE97C321, 0x8C29, 0x4AA7, {0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18}};

constexpr unsigned kImageProviderEntries = 24;

typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_SET)(EFI_GUID *ImageSet);
typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET)(EFI_GUID *ImageSet, UINT16 Id, VOID **Data, UINTN *Size);
typedef EFI_STATUS(EFIAPI *IMAGE_PROVIDER_GET_INDEXED)(EFI_GUID *ImageSet, UINT16 Id, UINTN Kind, INT64 Index,
                                                       VOID **Data, UINTN *Size);

// The interface: kImageProviderEntries function pointers (entries 16 to 19 of the types above).
struct IMAGE_PROVIDER_PROTOCOL {
  VOID *Entry[kImageProviderEntries];
};

/**
  Installs the provider on a new handle with a copy of Pack. The pack is checked whole first
  (header, every entry inside the pack).

  @retval EFI_SUCCESS            Installed; *Handle is its handle.
  @retval EFI_INVALID_PARAMETER  The pack is damaged.
  @retval EFI_ALREADY_STARTED    A provider of this board is installed already.
**/
EFI_STATUS InstallBoardImageProvider(const std::vector<uint8_t> &Pack, EFI_HANDLE *Handle);

/**
  Finds the pack in the setup driver's firmware file of any firmware volume installed, and
  installs the provider with it.

  @retval EFI_NOT_FOUND  No volume holds the driver file with an image pack.
  @retval other          As InstallBoardImageProvider.
**/
EFI_STATUS InstallBoardImageProviderFromVolumes(EFI_HANDLE *Handle);

/** Removes the provider installed on Handle and drops its pack. **/
void UninstallBoardImageProvider(EFI_HANDLE Handle);

// The image sets held now (entry 16 adds, entry 18 removes): for tests.
size_t HeldImageSetCount();

// Checks a whole pack: its header and that every entry lies inside it.
bool ImagePackIsSound(const uint8_t *Pack, size_t Size);

}  // namespace host::images

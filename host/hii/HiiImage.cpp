// The HII image protocol of the emulated board. No code of the system reads images through it, so
// every slot answers EFI_UNSUPPORTED after checking that it was called on this instance.
#include "host/hii/HiiInternal.h"

namespace host::hii {

namespace {

EFI_STATUS EFIAPI NewImage(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                           EFI_IMAGE_ID *ImageId, const EFI_IMAGE_INPUT *Image) {
  return This == &gHostHiiImage ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GetImage(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                           EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image) {
  return This == &gHostHiiImage ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI SetImage(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                           EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT *Image) {
  return This == &gHostHiiImage ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DrawImage(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                            const EFI_IMAGE_INPUT *Image, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                            UINTN BltY) {
  return This == &gHostHiiImage ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI DrawImageId(const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                              EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY) {
  return This == &gHostHiiImage ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

}  // namespace

EFI_HII_IMAGE_PROTOCOL gHostHiiImage = {NewImage, GetImage, SetImage, DrawImage, DrawImageId};

}  // namespace host::hii

// The HII image protocol: images of the image packages of a package list.
#pragma once

#include "platform/Protocol/HiiFont.h"

#define EFI_HII_IMAGE_PROTOCOL_GUID \
  {0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}}

struct EFI_HII_IMAGE_PROTOCOL;

typedef UINT32 EFI_HII_DRAW_FLAGS;
#define EFI_HII_DRAW_FLAG_CLIP 0x00000001
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

#define EFI_IMAGE_TRANSPARENT 0x00000001

// An image handed to or taken from the protocol: Width x Height pixels, row by row.
struct EFI_IMAGE_INPUT {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
};

/**
  Adds an image to the image package of a package list (a new package when it has none).

  @retval EFI_SUCCESS, EFI_NOT_FOUND (no such list), EFI_INVALID_PARAMETER (null ImageId or Image),
          EFI_OUT_OF_RESOURCES.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID *ImageId,
                                              const EFI_IMAGE_INPUT *Image);

/**
  Copies an image; Image->Bitmap is a new buffer the caller frees.

  @retval EFI_SUCCESS, EFI_NOT_FOUND, EFI_UNSUPPORTED (an encoding this database does not decode),
          EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              EFI_IMAGE_INPUT *Image);

/** Replaces an image. @retval EFI_SUCCESS, EFI_NOT_FOUND, EFI_INVALID_PARAMETER. **/
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              const EFI_IMAGE_INPUT *Image);

/** Draws an image into *Blt (a new image when *Blt is null). **/
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(const EFI_HII_IMAGE_PROTOCOL *This,
                                               EFI_HII_DRAW_FLAGS Flags,
                                               const EFI_IMAGE_INPUT *Image,
                                               EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);

/** Draws an image of a package list into *Blt (a new image when *Blt is null). **/
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(const EFI_HII_IMAGE_PROTOCOL *This,
                                                  EFI_HII_DRAW_FLAGS Flags,
                                                  EFI_HII_HANDLE PackageList,
                                                  EFI_IMAGE_ID ImageId, EFI_IMAGE_OUTPUT **Blt,
                                                  UINTN BltX, UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};

inline EFI_GUID gEfiHiiImageProtocolGuid = EFI_HII_IMAGE_PROTOCOL_GUID;

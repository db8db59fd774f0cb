// The graphics output protocol: a list of video modes over a linear frame buffer and the block
// transfer (Blt) operations that draw into it and read from it.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID \
  {0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}}

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

struct EFI_PIXEL_BITMASK {
  UINT32 RedMask;
  UINT32 GreenMask;
  UINT32 BlueMask;
  UINT32 ReservedMask;
};

enum EFI_GRAPHICS_PIXEL_FORMAT : UINT32 {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  PixelBltOnly,
  PixelFormatMax
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  UINT32 Version;
  UINT32 HorizontalResolution;
  UINT32 VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK PixelInformation;  // Only for PixelBitMask.
  UINT32 PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  UINT32 MaxMode;  // Number of modes; modes are 0 to MaxMode - 1.
  UINT32 Mode;     // The current mode.
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40);

// One pixel of a Blt buffer.
struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);

enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION : UINT32 {
  EfiBltVideoFill,         // The first buffer pixel fills a screen rectangle.
  EfiBltVideoToBltBuffer,  // A screen rectangle is copied into the buffer.
  EfiBltBufferToVideo,     // A buffer rectangle is copied onto the screen.
  EfiBltVideoToVideo,      // A screen rectangle is copied to another place on the screen.
  EfiGraphicsOutputBltOperationMax
};

/**
  Describes a video mode. The information is allocated from pool; the caller frees it.

  @retval EFI_SUCCESS            Info and SizeOfInfo describe the mode.
  @retval EFI_INVALID_PARAMETER  The mode does not exist, or a pointer is null.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE)(EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                    UINT32 ModeNumber, UINTN *SizeOfInfo,
                                                                    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);

/**
  Selects a video mode and clears the screen to black.

  @retval EFI_SUCCESS       The mode was set.
  @retval EFI_UNSUPPORTED   The mode does not exist.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE)(EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                                  UINT32 ModeNumber);

/**
  Moves a rectangle of pixels between the screen and a buffer, or within the screen. Delta is the
  length of a buffer row in bytes (0: Width pixels).

  @retval EFI_SUCCESS            The transfer was made.
  @retval EFI_INVALID_PARAMETER  The operation is unknown, a rectangle leaves the screen, or the
                                 buffer is null where the operation needs one.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                                             EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                                             UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                                             UINTN DestinationY, UINTN Width, UINTN Height,
                                                             UINTN Delta);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE *Mode;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL) == 32);

inline EFI_GUID gEfiGraphicsOutputProtocolGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;

// The post screen: the boot logo and badges drawn at the standard badging placements, fitted
// into the screen, the display mode chosen from the monitor's EDID, what was drawn captured as a
// BMP and published as the ACPI boot graphics resource table (BGRT), the setup prompt, the text
// post screen with its picture, and the post key timer.
#pragma once

#include "platform/Guid/SiBoardItemControl.h"

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi/Uefi.h"

// Placements: the EFI badging display attributes. X and Y are margins for right and bottom
// alignment; any other value places the image at (X, Y).
enum LOGO_PLACEMENT : UINTN {
  LogoPlacementLeftTop = 0,
  LogoPlacementCentreTop = 1,
  LogoPlacementRightTop = 2,
  LogoPlacementCentreRight = 3,
  LogoPlacementRightBottom = 4,
  LogoPlacementCentreBottom = 5,
  LogoPlacementLeftBottom = 6,
  LogoPlacementCentreLeft = 7,
  LogoPlacementCentre = 8,
  LogoPlacementAbsolute = 9,
};

// The boot graphics resource table.
#pragma pack(push, 1)
struct BOOT_LOGO_TABLE {
  UINT32 Signature;  // "BGRT"
  UINT32 Length;     // 56
  UINT8 Revision;    // 1
  UINT8 Checksum;    // the byte sum of the table is 0
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
  UINT16 Version;    // 1
  UINT8 Status;      // bit 0: the image is displayed
  UINT8 ImageType;   // 0: bitmap
  UINT64 ImageAddress;
  UINT32 ImageOffsetX;
  UINT32 ImageOffsetY;
};
#pragma pack(pop)
static_assert(sizeof(BOOT_LOGO_TABLE) == 56);
static_assert(__builtin_offsetof(BOOT_LOGO_TABLE, OemId) == 10);
static_assert(__builtin_offsetof(BOOT_LOGO_TABLE, OemTableId) == 16);
static_assert(__builtin_offsetof(BOOT_LOGO_TABLE, Version) == 36);
static_assert(__builtin_offsetof(BOOT_LOGO_TABLE, ImageAddress) == 40);
static_assert(__builtin_offsetof(BOOT_LOGO_TABLE, ImageOffsetY) == 52);

#define BOOT_LOGO_TABLE_STATUS_DISPLAYED 0x01
// The captured BMP's buffer is at least this large.
#define BOOT_LOGO_CAPTURE_MIN_SIZE 0x400000

// Firmware files of the post pictures (each read as its first RAW section).
inline EFI_GUID gBootLogoFileGuid = {0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline EFI_GUID gUhdPostPictureFileGuid = {0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};
inline EFI_GUID gTextPostPictureFileGuid = {0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};
inline EFI_GUID gJoxVykSetupGuid = {0xC811FA38, 0x42C8, 0x4579, {0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34}};

// EFI_OEM_BADGING_PROTOCOL: the platform's badges, one image per instance number.
#define EFI_OEM_BADGING_PROTOCOL_GUID \
  {0x170E13C0, 0xBF1B, 0x4218, {0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC}}
enum EFI_BADGING_FORMAT : UINT32 {
  EfiBadgingFormatBMP,
  EfiBadgingFormatJPEG,
  EfiBadgingFormatTIFF,
  EfiBadgingFormatGIF,
  EfiBadgingFormatUnknown
};
struct EFI_OEM_BADGING_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_BADGING_GET_IMAGE)(EFI_OEM_BADGING_PROTOCOL *This, UINT32 *Instance,
                                                  EFI_BADGING_FORMAT *Format, UINT8 **ImageData, UINTN *ImageSize,
                                                  UINT32 *Attribute, UINTN *CoordinateX, UINTN *CoordinateY);
struct EFI_OEM_BADGING_PROTOCOL {
  EFI_BADGING_GET_IMAGE GetImage;
};
inline EFI_GUID gEfiOemBadgingProtocolGuid = EFI_OEM_BADGING_PROTOCOL_GUID;

// PICTURE_PROVIDER_PROTOCOL: a platform picture drawn by a boot-flow step; Done is called after.
struct PICTURE_PROVIDER_PROTOCOL;
typedef EFI_STATUS(EFIAPI *PICTURE_PROVIDER_DONE)(PICTURE_PROVIDER_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *PICTURE_PROVIDER_GET_PICTURE)(PICTURE_PROVIDER_PROTOCOL *This, UINTN *X, UINTN *Y,
                                                         VOID **Image);
struct PICTURE_PROVIDER_PROTOCOL {
  PICTURE_PROVIDER_DONE Done;
  PICTURE_PROVIDER_GET_PICTURE GetPicture;
};
inline EFI_GUID gPictureProviderProtocolGuid = {0x8FE545E5, 0xDCA9, 0x4D52, {0xBF, 0xCD, 0x8F, 0x13, 0xE7, 0x17, 0x01, 0x5F}};

// State of the post screen (ResetPostScreenState clears it).
extern UINT8 gLogoFitToScreen;
extern UINT8 gLogoCustomPlacement;  // Never set by this driver.
extern UINT16 gLogoCustomOffsetX;
extern UINT16 gLogoCustomOffsetY;
extern UINT16 gLogoCustomWidth;
extern UINT16 gLogoCustomHeight;
extern UINT8 gLogoBoundsCount;
struct LOGO_BOUNDS {
  INT64 Left;
  INT64 Top;
  INT64 Right;
  INT64 Bottom;
};
extern LOGO_BOUNDS gLogoBounds;
extern UINT64 gLogoScreenWidth;
extern UINT64 gLogoScreenHeight;
extern UINT64 gLogoImageWidth;
extern UINT64 gLogoImageHeight;
extern BOOT_LOGO_TABLE *gBootLogoTable;
extern UINTN gBootLogoTableKey;
// The sign-on line built by InitPostScreen (text, never a format), or null.
extern CHAR16 *gSignOnLine;

VOID ResetPostScreenState(VOID);

/** The post-screen mode, byte 80 of JOXVYKSetup; 0 when the record cannot be read or is shorter. **/
UINT8 ReadPostScreenMode(VOID);

[[nodiscard]] EFI_STATUS DrawLogoImage(const VOID *Image, UINTN ImageSize, UINTN Placement, INTN X, INTN Y,
                                       BOOLEAN MayChangeMode, UINTN *Width, UINTN *Height);
VOID BltImageAtPosition(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Placement, UINTN Width, UINTN Height, INTN X,
                        INTN Y, UINTN RowLength);
[[nodiscard]] EFI_STATUS DrawStringToBitmap(const CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width,
                                            UINTN *Height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *RowLength);
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINTN SourceWidth, UINTN SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINTN DestinationWidth,
                        UINTN DestinationHeight);
VOID EFIAPI BlankPostPrompt(VOID);
VOID EFIAPI DrawUhdPostPicture(VOID);
VOID EFIAPI BlankUhdPostPicture(VOID);
EFI_STATUS DrawPlatformBadge(VOID);
VOID EFIAPI SelectEdidDisplayMode(VOID);
/** A new BMP of the logo bounds (boot-services data), or null. *Size receives its buffer size. **/
UINT8 *CaptureLogoArea(UINTN *Size);
VOID LogoBounds(INT64 *X, INT64 *Y, UINT64 *Width, UINT64 *Height, BOOLEAN Add);
VOID BuildBootLogoTable(BOOT_LOGO_TABLE *Table, UINTN *Size, UINT64 ImageAddress, UINT32 OffsetX, UINT32 OffsetY);
[[nodiscard]] EFI_STATUS InstallBootLogoTable(UINT64 ImageAddress, UINT32 OffsetX, UINT32 OffsetY);
VOID RemoveBootLogoTable(VOID);

// What the post screen shares with the post-manager table.
// Slot 3's drawing: a text with its pixel colours at a placement, 19 pixels high.
[[nodiscard]] EFI_STATUS DrawGraphicsString(const CHAR16 *Text, INTN X, INTN Y, UINTN Placement, UINT32 Foreground,
                                            UINT32 Background);
// Whether the graphics post screen is on (0 off, else the post-screen mode).
extern UINT8 gGraphicsPostActive;

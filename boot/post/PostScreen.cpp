// The post screen's drawing: logos and badges at their placements, fitting, the EDID display
// mode, the captured logo and the boot graphics resource table.
#include "boot/post/PostScreen.h"

#include "boot/logo/LogoDecoders.h"
#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/AcpiTable.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/EdidDiscovered.h"
#include "platform/Protocol/FirmwareVolume2.h"

// Draws the power-on logo, badges and prompt on the graphics output and publishes the logo as an
// ACPI boot graphics table. ShowPostLogo leads: it reads a picture from firmware, has
// DrawLogoImage decode, fit and place it, and BltImageAtPosition clips it and adds the visible box
// to the shared bounds. CaptureLogoArea then turns that screen area into a BMP for
// InstallBootLogoTable. The flags, bounds and sizes below are shared by these steps, so recording
// has to be switched on before drawing and the capture has to precede the prompt. Separate
// routines blank the prompt and draw or blank the picture for very large screens.
UINT8 gLogoFitToScreen = 1;
// When nonzero, BltImageAtPosition applies the four custom values below: the offsets act on the
// left-top and centre placements, the width and height crop whatever is drawn.
UINT8 gLogoCustomPlacement = 0;
UINT16 gLogoCustomOffsetX = 0;
UINT16 gLogoCustomOffsetY = 0;
UINT16 gLogoCustomWidth = 0;
UINT16 gLogoCustomHeight = 0;
// Recording switch and counter in one. 0 means drawn boxes are not recorded, 1 means the next box
// replaces gLogoBounds, and a higher count means the next box is merged into it.
UINT8 gLogoBoundsCount = 0;
// Screen pixels, with Right and Bottom just past the last column and row, so that Right - Left is
// the width.
LOGO_BOUNDS gLogoBounds = {};
UINT64 gLogoScreenWidth = 0;
UINT64 gLogoScreenHeight = 0;
// Decoded size of the last picture ShowPostLogo drew successfully, before any fitting or clipping.
UINT64 gLogoImageWidth = 0;
UINT64 gLogoImageHeight = 0;
// Owns both the table and, through ImageAddress, the captured BMP. Null means no table is
// installed by this code.
BOOT_LOGO_TABLE *gBootLogoTable = nullptr;
// The key from the last successful InstallAcpiTable call, needed to uninstall the table. It has
// meaning only while gBootLogoTable is set.
UINTN gBootLogoTableKey = 0;
CHAR16 *gSignOnLine = nullptr;

namespace {

// The prompt's colour: blue, green and red 0x98.
constexpr UINT32 kPromptColour = 0x00989898;
constexpr UINTN kUhdWidth = 3840;
constexpr UINTN kUhdHeight = 2160;
// A 14-byte BMP file header followed by a 40-byte information header, with no palette.
constexpr UINTN kBmpHeaderSize = 54;
constexpr UINTN kSiBoardItemControlSize = 29;

// 49 characters. BlankPostPrompt overwrites it with a fixed run of 50 spaces, so a longer prompt
// needs a longer run there.
const CHAR16 kPostPrompt[] = u"Please press DEL or F2 to enter UEFI BIOS setting";

// Adds the bytes modulo 256. An ACPI table is valid when this sum over its whole length is 0.
UINT8 ChecksumOf(const VOID *Data, UINTN Size) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Sum = static_cast<UINT8>(Sum + static_cast<const UINT8 *>(Data)[Index]);
  }
  return Sum;
}

// Writes byte by byte, low byte first, because BMP fields are little-endian and start at offsets
// that need not be aligned.
VOID Put16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value);
  At[1] = static_cast<UINT8>(Value >> 8);
}
VOID Put32(UINT8 *At, UINT32 Value) {
  for (UINTN Index = 0; Index < 4; Index++) {
    At[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

EFI_ACPI_TABLE_PROTOCOL *LocateAcpiTable(VOID) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiTableProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Interface);
}

// Whether SIBoardItemControl can be read and its byte 7 is 0 (the post prompt and the 4K
// picture may be blanked).
BOOLEAN BoardAllowsBlanking(VOID) {
  UINT8 Control[kSiBoardItemControlSize] = {};
  UINTN Size = sizeof(Control);
  UINT32 Attributes = 0;
  // A variable larger than the 29-byte buffer makes the read fail, and a shorter one may not reach
  // byte 7. Both count as no permission to blank.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &gSiBoardItemControlGuid, &Attributes,
                                 &Size, Control)) ||
      Size <= 7) {
    return FALSE;
  }
  return Control[7] == 0;
}

// One dimension at the limit is enough: 3840 x 1600 counts. An unreadable resolution gives FALSE,
// so the large-picture routines then do nothing.
BOOLEAN ScreenIsUhd(VOID) {
  UINTN Width = 0, Height = 0;
  if (EFI_ERROR(GetScreenResolution(&Width, &Height))) {
    return FALSE;
  }
  return Width >= kUhdWidth || Height >= kUhdHeight;
}

}  // namespace

/** Reads the first RAW section of a firmware file from any volume; a new buffer, or null. **/
VOID *ReadPostPicture(const EFI_GUID *File, UINTN *Size) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  *Size = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  VOID *Data = nullptr;
  // The handle buffer is freed by the call in every case.
  if (EFI_ERROR(ReadFvRawSection(File, &Data, Size, Count, Handles)) || Data == nullptr || *Size == 0) {
    // Also reached when the read succeeds but yields no data, so callers need to test only for
    // null. A buffer that is returned belongs to the caller.
    FreePoolAndClear(&Data);
    *Size = 0;
    return nullptr;
  }
  return Data;
}

// Puts the drawing state back to its start values and releases the buffers it owns.
VOID ResetPostScreenState(VOID) {
  gLogoFitToScreen = 1;
  gLogoCustomPlacement = 0;
  gLogoCustomOffsetX = gLogoCustomOffsetY = gLogoCustomWidth = gLogoCustomHeight = 0;
  gLogoBoundsCount = 0;
  gLogoBounds = {};
  gLogoScreenWidth = gLogoScreenHeight = gLogoImageWidth = gLogoImageHeight = 0;
  // The image goes first, since its address is held in the table that is freed next.
  if (gBootLogoTable != nullptr) {
    FreePool(reinterpret_cast<VOID *>(static_cast<UINTN>(gBootLogoTable->ImageAddress)));
    FreePoolAndClear(&gBootLogoTable);
  }
  gBootLogoTableKey = 0;
  FreePoolAndClear(&gSignOnLine);
  gGraphicsPostActive = 0;
  // The timer itself goes with the core's events.
  gPostKeyTimer = nullptr;
}

// Returns byte 80 of the setup record, or 0 when the variable is missing or has 80 bytes or fewer.
// The value 2 selects the fitted logo and the display's preferred mode; other values are treated
// alike here.
UINT8 ReadPostScreenMode(VOID) {
  UINTN Size = 0;
  UINT8 *Record = static_cast<UINT8 *>(GetVariableAlloc(u"JOXVYKSetup", &gJoxVykSetupGuid, nullptr, &Size));
  UINT8 Mode = (Record != nullptr && Size > 80) ? Record[80] : 0;
  FreePoolAndClear(&Record);
  return Mode;
}

// With Add FALSE it returns the stored box through the pointers; with Add TRUE it takes a box from
// them and merges it. For example, a 200 x 100 box at (100, 50) and a 40 x 40 box at (280, 20)
// give edges 100, 20, 320 and 150, read back as 220 x 130 at (100, 20).
VOID LogoBounds(INT64 *X, INT64 *Y, UINT64 *Width, UINT64 *Height, BOOLEAN Add) {
  if (!Add) {
    *X = gLogoBounds.Left;
    *Y = gLogoBounds.Top;
    *Width = static_cast<UINT64>(gLogoBounds.Right - gLogoBounds.Left);
    *Height = static_cast<UINT64>(gLogoBounds.Bottom - gLogoBounds.Top);
    return;
  }
  if (gLogoBoundsCount == 0) {
    return;
  }
  // Turns position and size into edges, so that merging is a plain minimum and maximum.
  LOGO_BOUNDS Box = {*X, *Y, *X + static_cast<INT64>(*Width), *Y + static_cast<INT64>(*Height)};
  // The first box of a run replaces what an earlier run left behind; merging with it would stretch
  // the capture over stale screen content.
  if (gLogoBoundsCount == 1) {
    gLogoBounds = Box;
  } else {
    gLogoBounds.Left = Box.Left < gLogoBounds.Left ? Box.Left : gLogoBounds.Left;
    gLogoBounds.Top = Box.Top < gLogoBounds.Top ? Box.Top : gLogoBounds.Top;
    gLogoBounds.Right = Box.Right > gLogoBounds.Right ? Box.Right : gLogoBounds.Right;
    gLogoBounds.Bottom = Box.Bottom > gLogoBounds.Bottom ? Box.Bottom : gLogoBounds.Bottom;
  }
  // Stops at 255, because wrapping to 0 would switch recording off in the middle of a run.
  if (gLogoBoundsCount < 0xFF) {
    gLogoBoundsCount++;
  }
}

// Works out the top left corner from the placement, clips to the screen and copies the pixels.
// RowLength is the source row's length in pixels and may exceed Width. Missing pixels, graphics
// output or resolution make it return without drawing.
VOID BltImageAtPosition(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Placement, UINTN Width, UINTN Height, INTN X,
                        INTN Y, UINTN RowLength) {
  UINTN ScreenWidth = 0, ScreenHeight = 0;
  if (Blt == nullptr || gGraphicsOutput == nullptr || EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight))) {
    return;
  }
  INT64 Sw = static_cast<INT64>(ScreenWidth), Sh = static_cast<INT64>(ScreenHeight);
  INT64 W = static_cast<INT64>(Width), H = static_cast<INT64>(Height);
  INT64 Left = X, Top = Y;
  // For right and bottom placements X and Y are distances inward from that edge. On a 1920-wide
  // screen a 200-wide image with X = 10 starts at 1920 - 200 - 10 = 1710.
  INT64 Right = Sw - W - X, Bottom = Sh - H - Y;
  INT64 CentreX = (Sw - W) / 2, CentreY = (Sh - H) / 2;
  switch (Placement) {
    case LogoPlacementLeftTop: break;
    case LogoPlacementCentreTop: Left = CentreX; break;
    case LogoPlacementRightTop: Left = Right; break;
    case LogoPlacementCentreRight: Left = Right; Top = CentreY; break;
    case LogoPlacementRightBottom: Left = Right; Top = Bottom; break;
    case LogoPlacementCentreBottom: Left = CentreX; Top = Bottom; break;
    case LogoPlacementLeftBottom: Top = Bottom; break;
    case LogoPlacementCentreLeft: Top = CentreY; break;
    // X and Y are ignored here. A 400 x 300 image on 1920 x 1080 takes 20 % and 27 %, so it counts
    // as small and its top is 412 - 150 = 262, where exact centring would give 390.
    case LogoPlacementCentre:
      Left = CentreX;
      // A small image sits with its centre at 38.2 % of the height.
      if (W * 100 / Sw <= 40 && H * 100 / Sh <= 40) {
        Top = Sh * 382 / 1000 - H / 2;
      } else {
        Top = CentreY;
      }
      break;
    // Other values, such as the absolute placement of DrawPlatformBadge, use X and Y unchanged as
    // the corner.
    default: break;
  }
  // The offsets replace a left-top position but are added to a centred one. The custom size can
  // only crop, not enlarge, and a width or height of 0 leaves nothing to draw. The position was
  // computed from the full size, so cropping does not recentre the image.
  if (gLogoCustomPlacement != 0) {
    if (Placement == LogoPlacementLeftTop) {
      Left = gLogoCustomOffsetX;
      Top = gLogoCustomOffsetY;
    } else if (Placement == LogoPlacementCentre) {
      Left += gLogoCustomOffsetX;
      Top += gLogoCustomOffsetY;
    }
    W = gLogoCustomWidth < W ? gLogoCustomWidth : W;
    H = gLogoCustomHeight < H ? gLogoCustomHeight : H;
  }
  // Clip to the screen: what lies left of or above it is cut, not shifted.
  INT64 SourceX = 0, SourceY = 0;
  // With Left = -30 the copy starts at source column 30 and screen column 0, and the width shrinks
  // by 30 below.
  if (Left < 0) {
    SourceX = -Left;
    Left = 0;
  }
  if (Top < 0) {
    SourceY = -Top;
    Top = 0;
  }
  W -= SourceX;
  H -= SourceY;
  // This test needs the corner and size already corrected for the left and top cuts; otherwise the
  // right edge would be computed from the wrong start.
  if (W + Left > Sw) {
    W = Sw - Left;
  }
  if (H + Top > Sh) {
    H = Sh - Top;
  }
  // The image lies wholly outside the screen or was cropped to nothing. Returning here also keeps
  // an empty box out of the bounds.
  if (W <= 0 || H <= 0) {
    return;
  }
  (VOID) gGraphicsOutput->Blt(gGraphicsOutput, Blt, EfiBltBufferToVideo, static_cast<UINTN>(SourceX),
                              static_cast<UINTN>(SourceY), static_cast<UINTN>(Left), static_cast<UINTN>(Top),
                              static_cast<UINTN>(W), static_cast<UINTN>(H),
                              RowLength * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  // Records the clipped rectangle, so the later capture does not ask for pixels beyond the screen.
  if (gLogoBoundsCount != 0) {
    UINT64 Bw = static_cast<UINT64>(W), Bh = static_cast<UINT64>(H);
    LogoBounds(&Left, &Top, &Bw, &Bh, TRUE);
  }
}

// Blends the four nearest source pixels for each target pixel, using integers with 8 fraction
// bits. Both buffers must have tightly packed rows, and the target must hold DestinationWidth *
// DestinationHeight pixels. The fourth byte of a target pixel is left unwritten.
VOID ScaleImageBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source, UINTN SourceWidth, UINTN SourceHeight,
                        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINTN DestinationWidth,
                        UINTN DestinationHeight) {
  if (Source == nullptr || Destination == nullptr || SourceWidth == 0 || SourceHeight == 0 || DestinationWidth == 0 ||
      DestinationHeight == 0) {
    return;
  }
  // Source pixels per target pixel, times 256. Going from 100 to 40 columns gives 640, so target
  // column 1 lies at 640 / 256: source column 2 with fraction 128, halfway to column 3. Rounding
  // the step down keeps the last position inside the source.
  UINT64 StepX = static_cast<UINT64>(SourceWidth) * 256 / DestinationWidth;
  UINT64 StepY = static_cast<UINT64>(SourceHeight) * 256 / DestinationHeight;
  for (UINTN Row = 0; Row < DestinationHeight; Row++) {
    UINT64 Fy = Row * StepY;
    UINTN Y0 = static_cast<UINTN>(Fy / 256);
    INT32 Wy = static_cast<INT32>(Fy % 256);
    // On the last source row or column there is no further neighbour, so the edge pixel is reused
    // and no read goes past the buffer.
    BOOLEAN Down = Y0 + 1 < SourceHeight;
    for (UINTN Column = 0; Column < DestinationWidth; Column++) {
      UINT64 Fx = Column * StepX;
      UINTN X0 = static_cast<UINTN>(Fx / 256);
      INT32 Wx = static_cast<INT32>(Fx % 256);
      BOOLEAN Across = X0 + 1 < SourceWidth;
      const UINT8 *P00 = &Source[Y0 * SourceWidth + X0].Blue;
      const UINT8 *P10 = Across ? &Source[Y0 * SourceWidth + X0 + 1].Blue : P00;
      const UINT8 *P01 = Down ? &Source[(Y0 + 1) * SourceWidth + X0].Blue : P00;
      const UINT8 *P11 = (Across && Down) ? &Source[(Y0 + 1) * SourceWidth + X0 + 1].Blue : (Across ? P10 : P01);
      UINT8 *Target = &Destination[Row * DestinationWidth + Column].Blue;
      // Blue, green and red are consecutive bytes of the pixel, so indexing from Blue reaches the
      // three colours.
      for (UINTN Channel = 0; Channel < 3; Channel++) {
        // The horizontal blend carries a factor of 256 and the vertical one adds another, hence
        // the division by 65536. Values 10 and 20 at fraction 128 give 2560 + 1280 = 3840, which
        // is 15 * 256.
        INT32 Top = P00[Channel] * 256 + Wx * (P10[Channel] - P00[Channel]);
        INT32 Bottom = P01[Channel] * 256 + Wx * (P11[Channel] - P01[Channel]);
        Target[Channel] = static_cast<UINT8>((Top * 256 + (Bottom - Top) * Wy) / 65536);
      }
    }
  }
}

// Decodes a BMP or JPEG, fits it if asked and hands it to BltImageAtPosition. Width and Height
// receive the decoded size, even when the picture is drawn scaled or not drawn at all. The caller
// keeps ownership of Image.
EFI_STATUS DrawLogoImage(const VOID *Image, UINTN ImageSize, UINTN Placement, INTN X, INTN Y, BOOLEAN MayChangeMode,
                         UINTN *Width, UINTN *Height) {
  LocateGraphicsOutput();
  if (gGraphicsOutput == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Image == nullptr || Width == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN ScreenWidth = 0, ScreenHeight = 0;
  if (EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight))) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 *Data = static_cast<const UINT8 *>(Image);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN PixelsSize = 0, ImageWidth = 0, ImageHeight = 0, RowLength = 0;
  EFI_STATUS Status;
  // The format is chosen by the first two bytes, which are read only when the size covers them.
  // BMP rows are taken as tightly packed, while the JPEG decoder reports its own row length.
  if (ImageSize >= 2 && Data[0] == 'B' && Data[1] == 'M') {
    Status = DecodeBmpImage(Image, ImageSize, &Pixels, &PixelsSize, &ImageHeight, &ImageWidth);
    RowLength = ImageWidth;
  } else if (ImageSize >= 2 && Data[0] == 0xFF && Data[1] == 0xD8) {
    Status = DecodeJpegImage(Image, ImageSize, &Pixels, &PixelsSize, &ImageHeight, &ImageWidth, &RowLength);
  } else {
    return EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Width = ImageWidth;
  *Height = ImageHeight;
  // Only an oversized picture with fitting off may change the mode. The resolution is read again
  // afterwards, because the size check and the stored screen size below must describe the new
  // mode.
  if (MayChangeMode && (ImageWidth > ScreenWidth || ImageHeight > ScreenHeight) && gLogoFitToScreen == 0) {
    (VOID) SetNearestGraphicsMode(ImageWidth, ImageHeight);
    (VOID) GetScreenResolution(&ScreenWidth, &ScreenHeight);
  }
  gLogoScreenWidth = ScreenWidth;
  gLogoScreenHeight = ScreenHeight;

  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Scaled = nullptr;
  UINTN DrawWidth = ImageWidth, DrawHeight = ImageHeight;
  // Fitting needs bounds recording to be on as well as the flag. It scales small pictures up as
  // well as large ones down, to the largest size within 40 % of the screen each way.
  if (gLogoBoundsCount != 0 && gLogoFitToScreen != 0) {
    UINT64 BoxWidth = static_cast<UINT64>(ScreenWidth) * 4 / 10;
    UINT64 BoxHeight = static_cast<UINT64>(ScreenHeight) * 4 / 10;
    UINT64 NewWidth, NewHeight;
    // Compares the aspect ratios by cross-multiplying, which avoids fractions. On 1920 x 1080 the
    // box is 768 x 432: an 800 x 400 picture is limited by width and becomes 768 x 384, while a
    // 600 x 600 one is limited by height and becomes 432 x 432.
    if (BoxHeight * ImageWidth < BoxWidth * ImageHeight) {
      NewHeight = BoxHeight;
      NewWidth = (static_cast<UINT64>(ImageWidth) * ScreenHeight * 4 / 10) / ImageHeight;
    } else {
      NewWidth = BoxWidth;
      NewHeight = (static_cast<UINT64>(ImageHeight) * ScreenWidth * 4 / 10) / ImageWidth;
    }
    // A very thin picture keeps at least one pixel across.
    NewWidth = NewWidth == 0 ? 1 : NewWidth;
    NewHeight = NewHeight == 0 ? 1 : NewHeight;
    Scaled = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
        AllocatePool(static_cast<UINTN>(NewWidth * NewHeight) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
    // If the allocation failed, the decoded picture is drawn at its own size and clipped to the
    // screen.
    if (Scaled != nullptr) {
      ScaleImageBilinear(Pixels, ImageWidth, ImageHeight, Scaled, static_cast<UINTN>(NewWidth),
                         static_cast<UINTN>(NewHeight));
      DrawWidth = static_cast<UINTN>(NewWidth);
      DrawHeight = static_cast<UINTN>(NewHeight);
      // The centre-top placement keeps the given Y, so the caller's value is replaced to put the
      // centre at 38.2 % of the height. With a height of 384 on 1080 lines, Y is 412 - 192 = 220.
      if (Placement == LogoPlacementCentreTop) {
        Y = static_cast<INTN>(ScreenHeight * 382 / 1000) - static_cast<INTN>(DrawHeight / 2);
      }
    }
  } else if (ImageWidth > ScreenWidth || ImageHeight > ScreenHeight) {
    // Too large to show without fitting: not drawn.
    FreePool(Pixels);
    // Success, so ShowPostLogo does not count an oversized picture as a failure; no box is
    // recorded for it.
    return EFI_SUCCESS;
  }
  if (Scaled != nullptr) {
    BltImageAtPosition(Scaled, Placement, DrawWidth, DrawHeight, X, Y, DrawWidth);
    FreePool(Scaled);
  } else {
    // The decoded buffer keeps the decoder's row length, unlike the scaled one, whose rows are
    // exactly DrawWidth long.
    BltImageAtPosition(Pixels, Placement, DrawWidth, DrawHeight, X, Y, RowLength);
  }
  FreePool(Pixels);
  return EFI_SUCCESS;
}

// Renders text in two passes: the first finds the size of the first row, the second draws into a
// buffer of that size. On success the caller owns the bitmap; on failure the output parameters are
// left untouched.
EFI_STATUS DrawStringToBitmap(const CHAR16 *Text, UINT32 Foreground, UINT32 Background, UINTN *Width, UINTN *Height,
                              EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Bitmap, UINTN *RowLength) {
  if (Text == nullptr || Width == nullptr || Height == nullptr || Bitmap == nullptr || RowLength == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gHiiFont == nullptr && EFI_ERROR(LocateHiiProtocols())) {
    return EFI_UNSUPPORTED;
  }
  EFI_FONT_DISPLAY_INFO Info = {};
  // Splits a 0x00RRGGBB value into the pixel's byte order of blue, green, red and reserved.
  Info.ForegroundColor = {static_cast<UINT8>(Foreground), static_cast<UINT8>(Foreground >> 8),
                          static_cast<UINT8>(Foreground >> 16), 0};
  Info.BackgroundColor = {static_cast<UINT8>(Background), static_cast<UINT8>(Background >> 8),
                          static_cast<UINT8>(Background >> 16), 0};
  EFI_IMAGE_OUTPUT *Measured = nullptr;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  // With a null image pointer the HII font protocol allocates an image itself. Only the row
  // information from this pass is kept.
  EFI_STATUS Status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, Text, &Info, &Measured, 0, 0, &Rows,
                                              &RowCount, nullptr);
  // Released before the status is examined, so the error return below does not lose it.
  if (Measured != nullptr) {
    FreePoolAndClear(&Measured->Image.Bitmap);
    FreePoolAndClear(&Measured);
  }
  if (EFI_ERROR(Status) || Rows == nullptr || RowCount == 0 || Rows[0].LineWidth == 0 || Rows[0].LineHeight == 0) {
    FreePoolAndClear(&Rows);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINTN LineWidth = Rows[0].LineWidth, LineHeight = Rows[0].LineHeight;
  FreePoolAndClear(&Rows);
  auto *Output = static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
  auto *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
      AllocateZeroPool(LineWidth * LineHeight * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  // The image descriptor holds 16-bit dimensions, so a larger row could not be described without
  // truncation.
  if (Output == nullptr || Pixels == nullptr || LineWidth > 0xFFFF || LineHeight > 0xFFFF) {
    FreePoolAndClear(&Output);
    FreePoolAndClear(&Pixels);
    return EFI_OUT_OF_RESOURCES;
  }
  Output->Width = static_cast<UINT16>(LineWidth);
  Output->Height = static_cast<UINT16>(LineHeight);
  Output->Image.Bitmap = Pixels;
  // Output is now set, so the text is drawn into Pixels.
  Status = gHiiFont->StringToImage(gHiiFont, EFI_HII_OUT_FLAG_WRAP, Text, &Info, &Output, 0, 0, nullptr, nullptr,
                                   nullptr);
  // Frees the descriptor alone; the pixel buffer it pointed to goes on to the caller.
  FreePool(Output);
  if (EFI_ERROR(Status)) {
    FreePool(Pixels);
    return Status;
  }
  *Bitmap = Pixels;
  *Width = LineWidth;
  *Height = LineHeight;
  *RowLength = LineWidth;
  return EFI_SUCCESS;
}

// Reads the recorded box back from the screen and builds a 24-bit BMP from it. The caller owns the
// result. It has to run while the logo is still visible, since it copies what the screen shows at
// that moment.
UINT8 *CaptureLogoArea(UINTN *Size) {
  INT64 X = 0, Y = 0;
  UINT64 Width = 0, Height = 0;
  LogoBounds(&X, &Y, &Width, &Height, FALSE);
  if (Size != nullptr) {
    *Size = 0;
  }
  // Nothing drawn (or bounds off the screen): no picture to capture.
  if (gGraphicsOutput == nullptr || X < 0 || Y < 0 || Width == 0 || Height == 0 || Width * Height >= LOGO_MAX_PIXEL_COUNT) {
    return nullptr;
  }
  UINTN PixelCount = static_cast<UINTN>(Width * Height);
  auto *Pixels =
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocatePool(PixelCount * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Pixels == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(gGraphicsOutput->Blt(gGraphicsOutput, Pixels, EfiBltVideoToBltBuffer, static_cast<UINTN>(X),
                                     static_cast<UINTN>(Y), 0, 0, static_cast<UINTN>(Width),
                                     static_cast<UINTN>(Height), 0))) {
    FreePool(Pixels);
    return nullptr;
  }
  // Rows of 3 bytes a pixel, each padded to 4 bytes; the header declares that padded size.
  UINTN RowBytes = (static_cast<UINTN>(Width) * 3 + 3) & ~static_cast<UINTN>(3);
  // A width of 101 needs 303 bytes, padded to 304, so 50 rows give an image size of 15200.
  UINTN ImageSize = RowBytes * static_cast<UINTN>(Height);
  UINTN FileSize = kBmpHeaderSize + ImageSize;
  // A small picture still gets the minimum buffer, with a zero-filled tail. Size reports the
  // buffer's length, while the BMP header states the true file length.
  UINTN BufferSize = FileSize > BOOT_LOGO_CAPTURE_MIN_SIZE ? FileSize : BOOT_LOGO_CAPTURE_MIN_SIZE;
  auto *Bmp = static_cast<UINT8 *>(AllocateZeroPool(BufferSize));
  if (Bmp == nullptr || FileSize > 0xFFFFFFFFULL) {
    FreePoolAndClear(&Bmp);
    FreePool(Pixels);
    return nullptr;
  }
  Bmp[0] = 'B';
  Bmp[1] = 'M';
  Put32(Bmp + 2, static_cast<UINT32>(FileSize));
  // Pixel data starts straight after the two headers. Fields not written here, among them the
  // compression type, stay 0 from the allocation.
  Put32(Bmp + 10, kBmpHeaderSize);
  Put32(Bmp + 14, 40);
  Put32(Bmp + 18, static_cast<UINT32>(Width));
  // A positive height tells BMP readers that the rows are stored bottom-up, which the copy loop
  // below must match.
  Put32(Bmp + 22, static_cast<UINT32>(Height));
  Put16(Bmp + 26, 1);
  Put16(Bmp + 28, 24);
  Put32(Bmp + 34, static_cast<UINT32>(ImageSize));
  for (UINTN Row = 0; Row < Height; Row++) {
    // File row 0 takes the bottom screen row, Height - 1, and the last file row takes screen row
    // 0.
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Source = Pixels + (static_cast<UINTN>(Height) - 1 - Row) * Width;
    UINT8 *Target = Bmp + kBmpHeaderSize + Row * RowBytes;
    for (UINTN Column = 0; Column < Width; Column++) {
      Target[Column * 3] = Source[Column].Blue;
      Target[Column * 3 + 1] = Source[Column].Green;
      Target[Column * 3 + 2] = Source[Column].Red;
    }
  }
  FreePool(Pixels);
  if (Size != nullptr) {
    *Size = BufferSize;
  }
  return Bmp;
}

// Fills in a complete boot graphics resource table without installing it. Table must have room for
// a whole BOOT_LOGO_TABLE; Size is optional.
VOID BuildBootLogoTable(BOOT_LOGO_TABLE *Table, UINTN *Size, UINT64 ImageAddress, UINT32 OffsetX, UINT32 OffsetY) {
  // Clears the checksum field too, which has to be 0 while the sum is taken, and leaves unused
  // identifier bytes at 0.
  ZeroMem(Table, sizeof(*Table));
  CopyMem(&Table->Signature, "BGRT", 4);
  Table->Length = sizeof(BOOT_LOGO_TABLE);
  Table->Revision = 1;
  // The identifiers are copied up to their first zero byte.
  const CHAR8 OemId[] = "KORVEN";
  const CHAR8 OemTableId[8] = {'J', ' ', 'O', ' ', 'X', ' ', 0, 0};
  for (UINTN Index = 0; Index < 6 && OemId[Index] != 0; Index++) {
    Table->OemId[Index] = static_cast<UINT8>(OemId[Index]);
  }
  for (UINTN Index = 0; Index < 8 && OemTableId[Index] != 0; Index++) {
    Table->OemTableId[Index] = static_cast<UINT8>(OemTableId[Index]);
  }
  Table->OemRevision = 0x01072009;
  CopyMem(&Table->CreatorId, "JOX ", 4);
  Table->CreatorRevision = 0x00010013;
  Table->Version = 1;
  // The logo is on the screen as the table is published.
  Table->Status = BOOT_LOGO_TABLE_STATUS_DISPLAYED;
  // Type 0 is a bitmap, the format CaptureLogoArea produces.
  Table->ImageType = 0;
  Table->ImageAddress = ImageAddress;
  Table->ImageOffsetX = OffsetX;
  Table->ImageOffsetY = OffsetY;
  // Has to come last, since a later change to a field would spoil the sum. If the bytes add up to
  // 0x3A, the checksum is 0xC6 and the total wraps to 0.
  Table->Checksum = static_cast<UINT8>(0 - ChecksumOf(Table, sizeof(*Table)));
  if (Size != nullptr) {
    *Size = sizeof(*Table);
  }
}

// Builds and installs the table, one at a time. On success the image belongs to the installed
// table's state and is freed with it; on failure the caller still owns the image.
EFI_STATUS InstallBootLogoTable(UINT64 ImageAddress, UINT32 OffsetX, UINT32 OffsetY) {
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (gBootLogoTable != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  auto *Table = static_cast<BOOT_LOGO_TABLE *>(AllocateZeroPool(sizeof(BOOT_LOGO_TABLE)));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = 0;
  BuildBootLogoTable(Table, &Size, ImageAddress, OffsetX, OffsetY);
  UINTN Key = 0;
  EFI_STATUS Status = Acpi->InstallAcpiTable(Acpi, Table, Size, &Key);
  if (EFI_ERROR(Status)) {
    FreePool(Table);
    return Status;
  }
  // Set only after the install succeeded, so a non-null pointer goes together with a usable key.
  gBootLogoTable = Table;
  gBootLogoTableKey = Key;
  return EFI_SUCCESS;
}

// Marks the logo as no longer displayed while keeping the table and its image. The old table is
// uninstalled and the changed one installed under a new key, so that the published table carries
// the new status.
VOID InvalidateBootLogoTable(VOID) {
  if (gBootLogoTable == nullptr) {
    return;
  }
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == nullptr) {
    return;
  }
  gBootLogoTable->Status = 0;
  // The old checksum must not be part of the new sum.
  gBootLogoTable->Checksum = 0;
  gBootLogoTable->Checksum = static_cast<UINT8>(0 - ChecksumOf(gBootLogoTable, sizeof(BOOT_LOGO_TABLE)));
  (VOID) Acpi->UninstallAcpiTable(Acpi, gBootLogoTableKey);
  UINTN Key = 0;
  if (!EFI_ERROR(Acpi->InstallAcpiTable(Acpi, gBootLogoTable, sizeof(BOOT_LOGO_TABLE), &Key))) {
    gBootLogoTableKey = Key;
  }
}

// Uninstalls first and frees afterwards, because the published table points at the image. If the
// table cannot be uninstalled, image, table and key stay as they are.
VOID RemoveBootLogoTable(VOID) {
  if (gBootLogoTable == nullptr) {
    return;
  }
  EFI_ACPI_TABLE_PROTOCOL *Acpi = LocateAcpiTable();
  if (Acpi == nullptr || EFI_ERROR(Acpi->UninstallAcpiTable(Acpi, gBootLogoTableKey))) {
    return;
  }
  VOID *Image = reinterpret_cast<VOID *>(static_cast<UINTN>(gBootLogoTable->ImageAddress));
  FreePoolAndClear(&Image);
  gBootLogoTable->ImageAddress = 0;
  FreePoolAndClear(&gBootLogoTable);
  gBootLogoTableKey = 0;
}

// Sets a display mode on the first graphics output whose handle also has a device path. It prefers
// the display's own resolution, then the same aspect ratio, then 1024 x 768.
VOID EFIAPI SelectEdidDisplayMode(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiGraphicsOutputProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Output = nullptr;
  EFI_HANDLE Handle = nullptr;
  for (UINTN Index = 0; Index < Count && Output == nullptr; Index++) {
    VOID *Path = nullptr;
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiDevicePathProtocolGuid, &Path)) &&
        !EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiGraphicsOutputProtocolGuid, &Interface))) {
      Output = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
      Handle = Handles[Index];
    }
  }
  // This releases just the list of handles; the chosen handle and its protocol remain in use
  // below.
  FreePool(Handles);
  if (Output == nullptr) {
    return;
  }
  UINT64 PreferredWidth = 0, PreferredHeight = 0;
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiEdidDiscoveredProtocolGuid, &Interface))) {
    // For a display with EDID data, a setup mode other than 2 keeps the current resolution and
    // merely clears the screen. Without EDID data this test is skipped and the 1024 x 768 search
    // can still apply.
    if (ReadPostScreenMode() != 2) {
      ClearGraphicsScreen();
      return;
    }
    auto *Discovered = static_cast<EFI_EDID_DISCOVERED_PROTOCOL *>(Interface);
    // Only a whole base block is read.
    if (Discovered->Edid != nullptr && Discovered->SizeOfEdid >= 128) {
      UINT8 Edid[128];
      CopyMem(Edid, Discovered->Edid, sizeof(Edid));
      // Bit 1 of the feature byte says that the first detailed timing is the preferred one.
      // Otherwise the preferred size stays 0, which rules out the exact and aspect matches.
      if ((Edid[24] & 0x02) != 0) {
        // The low 8 bits and the upper 4 bits are stored apart. Bytes 0x80 and 0x70 give 128 + 7 *
        // 256 = 1920; 0x38 and 0x40 give 56 + 4 * 256 = 1080.
        PreferredWidth = Edid[56] + static_cast<UINT64>(Edid[58] >> 4) * 256;
        PreferredHeight = Edid[59] + static_cast<UINT64>(Edid[61] >> 4) * 256;
      }
    }
  }
  // -1 means not found, since 0 is a valid mode number. When several modes match, the last one
  // wins.
  INT64 Exact = -1, SameAspect = -1, Standard = -1;
  for (UINT32 Mode = 0; Output->Mode != nullptr && Mode < Output->Mode->MaxMode; Mode++) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (EFI_ERROR(Output->QueryMode(Output, Mode, &InfoSize, &Info)) || Info == nullptr) {
      continue;
    }
    UINT64 W = Info->HorizontalResolution, H = Info->VerticalResolution;
    // QueryMode allocates the information for the caller, so the two sizes are copied out before
    // it is freed.
    FreePool(Info);
    if (PreferredWidth != 0 && W == PreferredWidth && H == PreferredHeight) {
      Exact = Mode;
    }
    // Cross-multiplied to compare without rounding: for 1280 x 720 against 1920 x 1080 both
    // products are 1382400.
    if (PreferredWidth != 0 && PreferredHeight != 0 && W * PreferredHeight == H * PreferredWidth) {
      SameAspect = Mode;
    }
    if (W == 1024 && H == 768) {
      Standard = Mode;
    }
  }
  INT64 Chosen = Exact >= 0 ? Exact : (SameAspect >= 0 ? SameAspect : Standard);
  // With no match, neither the mode nor the screen content is touched.
  if (Chosen >= 0) {
    (VOID) Output->SetMode(Output, static_cast<UINT32>(Chosen));
    ClearGraphicsScreen();
  }
}

// Draws the firmware logo and then the producers' badges, captures the result for the boot
// graphics table and finally shows the key prompt. Without a logo or badges AllDrawn stays TRUE,
// so the prompt can still appear.
VOID EFIAPI ShowPostLogo(VOID) {
  UINT8 Mode = ReadPostScreenMode();
  BOOLEAN AllDrawn = TRUE;
  BOOLEAN MayChangeMode = TRUE;
  UINTN Width = 0, Height = 0;
  UINTN LogoSize = 0;
  VOID *Logo = ReadPostPicture(&gBootLogoFileGuid, &LogoSize);
  if (Logo != nullptr) {
    UINTN Placement;
    if (Mode == 2) {
      gLogoFitToScreen = 1;
      // The mode has to be settled before drawing, because a mode switch clears the screen and
      // changes the size the logo is fitted to.
      SelectEdidDisplayMode();
      Placement = LogoPlacementCentreTop;
    } else {
      gLogoFitToScreen = 0;
      Placement = LogoPlacementCentre;
    }
    // Starts a new recording run, so the logo's box replaces older bounds.
    gLogoBoundsCount = 1;
    if (EFI_ERROR(DrawLogoImage(Logo, LogoSize, Placement, 0, 0, TRUE, &Width, &Height))) {
      AllDrawn = FALSE;
    } else {
      gLogoImageWidth = Width;
      gLogoImageHeight = Height;
    }
    // From here on a mode change would disturb what is already on the screen, so badges have to
    // fit the current mode.
    MayChangeMode = FALSE;
    if (gLogoCustomPlacement == 0) {
      FreePool(Logo);
    }
  }

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiOemBadgingProtocolGuid, nullptr, &Count, &Handles))) {
    // Starts a run when there was no logo to do so. After a drawn logo the count is already
    // higher, and the badges extend its box.
    if (gLogoBoundsCount == 0) {
      gLogoBoundsCount = 1;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      VOID *Interface = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiOemBadgingProtocolGuid, &Interface))) {
        continue;
      }
      auto *Badging = static_cast<EFI_OEM_BADGING_PROTOCOL *>(Interface);
      UINT32 Instance = 0;
      // At most 256 badges of one producer, so that a producer that never fails ends too.
      for (UINTN Guard = 0; Guard < 256; Guard++) {
        EFI_BADGING_FORMAT Format = EfiBadgingFormatUnknown;
        UINT8 *ImageData = nullptr;
        UINTN ImageSize = 0, BadgeX = 0, BadgeY = 0;
        UINT32 Attribute = 0;
        if (EFI_ERROR(Badging->GetImage(Badging, &Instance, &Format, &ImageData, &ImageSize, &Attribute, &BadgeX,
                                        &BadgeY))) {
          break;
        }
        // The badge's attribute serves directly as the placement. One failed badge clears
        // AllDrawn, which suppresses both the capture and the prompt, but the remaining badges are
        // still tried.
        if (ImageData == nullptr ||
            EFI_ERROR(DrawLogoImage(ImageData, ImageSize, Attribute, static_cast<INTN>(BadgeX),
                                    static_cast<INTN>(BadgeY), MayChangeMode, &Width, &Height))) {
          AllDrawn = FALSE;
        } else {
          gLogoImageWidth = Width;
          gLogoImageHeight = Height;
        }
        MayChangeMode = FALSE;
        FreePoolAndClear(&ImageData);
      }
    }
    FreePool(Handles);
  }

  // Ends the recording; the box itself stays in gLogoBounds for the reads below.
  gLogoBoundsCount = 0;
  UINTN ScreenWidth = 0, ScreenHeight = 0;
  // Read again because drawing the first picture may have changed the mode.
  BOOLEAN HaveScreen = !EFI_ERROR(GetScreenResolution(&ScreenWidth, &ScreenHeight));
  if (AllDrawn) {
    INT64 X = 0, Y = 0;
    UINT64 BoundsWidth = 0, BoundsHeight = 0;
    LogoBounds(&X, &Y, &BoundsWidth, &BoundsHeight, FALSE);
    // Captured before the prompt is drawn, so the prompt's text cannot end up in the published
    // picture.
    UINT8 *Bmp = CaptureLogoArea(nullptr);
    if (Bmp != nullptr) {
      // The table is published only for a fitted logo. A successful install takes over the buffer,
      // and in the other cases it is freed here. X and Y are not negative at this point, since the
      // capture rejects such bounds.
      if (gLogoFitToScreen == 0 ||
          EFI_ERROR(InstallBootLogoTable(static_cast<UINT64>(reinterpret_cast<UINTN>(Bmp)), static_cast<UINT32>(X),
                                         static_cast<UINT32>(Y)))) {
        // No table refers to it.
        FreePool(Bmp);
      }
    }
    // Both dimensions have to be below the limits, the exact opposite of ScreenIsUhd.
    if (HaveScreen && ScreenWidth < kUhdWidth && ScreenHeight < kUhdHeight) {
      (VOID) DrawGraphicsString(kPostPrompt, 0, 60, LogoPlacementCentreBottom, kPromptColour, 0);
    }
  }
  if (HaveScreen) {
    gLogoScreenWidth = ScreenWidth;
    gLogoScreenHeight = ScreenHeight;
  }
}

// Overwrites the prompt with spaces, at the position and in the colours ShowPostLogo used. These
// arguments must stay the same in both places, or part of the text would remain visible.
VOID EFIAPI BlankPostPrompt(VOID) {
  if (!BoardAllowsBlanking() || ScreenIsUhd()) {
    return;
  }
  // 50 spaces, one more than the prompt has characters, plus the terminating zero.
  CHAR16 Blanks[51];
  for (UINTN Index = 0; Index < 50; Index++) {
    Blanks[Index] = u' ';
  }
  Blanks[50] = 0;
  (VOID) DrawGraphicsString(Blanks, 0, 60, LogoPlacementCentreBottom, kPromptColour, 0);
}

// Shows the separate picture for very large screens at the bottom centre, where ShowPostLogo
// leaves out its prompt.
VOID EFIAPI DrawUhdPostPicture(VOID) {
  if (!ScreenIsUhd()) {
    return;
  }
  UINTN Size = 0;
  VOID *Picture = ReadPostPicture(&gUhdPostPictureFileGuid, &Size);
  if (Picture == nullptr) {
    return;
  }
  // Drawn at its own size. The flag stays 0 afterwards, and a successful draw leaves this
  // picture's box in gLogoBounds in place of the logo's.
  gLogoFitToScreen = 0;
  gLogoBoundsCount = 1;
  UINTN Width = 0, Height = 0;
  (VOID) DrawLogoImage(Picture, Size, LogoPlacementCentreBottom, 0, 0, TRUE, &Width, &Height);
  if (gLogoCustomPlacement == 0) {
    FreePool(Picture);
  }
  gLogoBoundsCount = 0;
}

VOID EFIAPI BlankUhdPostPicture(VOID) {
  if (!ScreenIsUhd() || !BoardAllowsBlanking()) {
    return;
  }
  UINTN Size = 0;
  auto *Picture = static_cast<UINT8 *>(ReadPostPicture(&gUhdPostPictureFileGuid, &Size));
  if (Picture == nullptr) {
    return;
  }
  // The same picture with its pixel data black: a box of its size over it.
  if (Size > kBmpHeaderSize) {
    // This relies on a BMP whose pixels begin right after the 54 header bytes: the headers
    // survive, so the picture decodes to the same size and lands on the same place.
    ZeroMem(Picture + kBmpHeaderSize, Size - kBmpHeaderSize);
  }
  UINTN Width = 0, Height = 0;
  (VOID) DrawLogoImage(Picture, Size, LogoPlacementCentreBottom, 0, 0, FALSE, &Width, &Height);
  FreePool(Picture);
}

// Draws a badge supplied by the picture provider at the provider's own coordinates. An error means
// that there is no provider or no picture; a picture that is not a decodable BMP is skipped and
// still gives success.
EFI_STATUS DrawPlatformBadge(VOID) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gPictureProviderProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Provider = static_cast<PICTURE_PROVIDER_PROTOCOL *>(Interface);
  UINTN X = 0, Y = 0;
  VOID *Image = nullptr;
  Status = Provider->GetPicture(Provider, &X, &Y, &Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 *Data = static_cast<const UINT8 *>(Image);
  if (Data != nullptr && Data[0] == 'B' && Data[1] == 'M') {
    // The provider gives no size: the file's own size field bounds the decoder.
    UINTN FileSize = static_cast<UINTN>(Data[2]) | (static_cast<UINTN>(Data[3]) << 8) |
                     (static_cast<UINTN>(Data[4]) << 16) | (static_cast<UINTN>(Data[5]) << 24);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
    UINTN PixelsSize = 0, Width = 0, Height = 0;
    if (!EFI_ERROR(DecodeBmpImage(Image, FileSize, &Pixels, &PixelsSize, &Height, &Width))) {
      // BltImageAtPosition returns silently while gGraphicsOutput is null, so the output is looked
      // up first.
      LocateGraphicsOutput();
      BltImageAtPosition(Pixels, LogoPlacementAbsolute, Width, Height, static_cast<INTN>(X), static_cast<INTN>(Y),
                         Width);
      FreePool(Pixels);
    }
  }
  // Called after each successful GetPicture, whether or not the picture could be drawn, and after
  // the last use of Image.
  Provider->Done(Provider);
  return EFI_SUCCESS;
}

// The engine's hook tables name these handlers by their roles.
VOID EFIAPI ClearWidePostMessageArea(VOID) { BlankPostPrompt(); }
VOID EFIAPI ShowPostLogo4K(VOID) { DrawUhdPostPicture(); }
// Despite its name this handler blanks the large-screen picture; the one above draws it.
VOID EFIAPI DrawHighResolutionPostPicture(VOID) { BlankUhdPostPicture(); }
VOID EFIAPI SelectBootDisplayMode(VOID) { SelectEdidDisplayMode(); }

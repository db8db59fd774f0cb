// The HII font protocol: glyphs of the fonts in the HII database and strings drawn with them.
#pragma once

#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_HII_FONT_PROTOCOL_GUID \
  {0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}}

struct EFI_HII_FONT_PROTOCOL;

typedef VOID *EFI_FONT_HANDLE;

// Flags of StringToImage and StringIdToImage.
typedef UINT32 EFI_HII_OUT_FLAGS;
#define EFI_HII_OUT_FLAG_CLIP 0x00000001
#define EFI_HII_OUT_FLAG_WRAP 0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT 0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH 0x00000020
#define EFI_HII_IGNORE_LINE_BREAK 0x00000040
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080

// An image: Width x Height pixels in a bitmap, or a graphics output device to draw on.
struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
};

// One line of drawn text: the characters StartIndex .. EndIndex and its size in pixels.
struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};

typedef UINT32 EFI_FONT_INFO_MASK;
#define EFI_FONT_INFO_SYS_FONT 0x00000001
#define EFI_FONT_INFO_SYS_SIZE 0x00000002
#define EFI_FONT_INFO_SYS_STYLE 0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE 0x00001000
#define EFI_FONT_INFO_RESTYLE 0x00002000
#define EFI_FONT_INFO_ANY_FONT 0x00010000
#define EFI_FONT_INFO_ANY_SIZE 0x00020000
#define EFI_FONT_INFO_ANY_STYLE 0x00040000

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  EFI_FONT_INFO FontInfo;  // Variable length: FontInfo.FontName is zero-terminated.
};

/**
  Draws a string into an image: a new image sized to the text when *Blt is null, else into the
  given image at (BltX, BltY).

  @param RowInfoArray      When not null: a new array of one EFI_HII_ROW_INFO per drawn line.
  @param RowInfoArraySize  The number of lines drawn.
  @param ColumnInfoArray   When not null: one x position per character (~0 for characters not
                           drawn).

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (null String or Blt; a
          RowInfoArray without RowInfoArraySize).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_TO_IMAGE)(const EFI_HII_FONT_PROTOCOL *This,
                                                    EFI_HII_OUT_FLAGS Flags,
                                                    const CHAR16 *String,
                                                    const EFI_FONT_DISPLAY_INFO *StringInfo,
                                                    EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                                    UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
                                                    UINTN *RowInfoArraySize,
                                                    UINTN *ColumnInfoArray);

/**
  As StringToImage, for a string of a package list in a language.

  @retval As StringToImage, and the statuses of EFI_HII_STRING_PROTOCOL.GetString.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_ID_TO_IMAGE)(
    const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList,
    EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_FONT_DISPLAY_INFO *StringInfo,
    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
    UINTN *RowInfoArraySize, UINTN *ColumnInfoArray);

/**
  Gives the glyph of one character as a new image (the caller frees Image.Bitmap, then the image).

  @retval EFI_SUCCESS             Blt holds the glyph.
  @retval EFI_WARN_UNKNOWN_GLYPH  No font has the character: Blt holds the glyph of U+FFFD when a
                                  font has that one, else it stays null.
  @retval EFI_INVALID_PARAMETER   Blt is null or *Blt is not null.
  @retval EFI_OUT_OF_RESOURCES    Not enough memory.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_GLYPH)(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                                              const EFI_FONT_DISPLAY_INFO *StringInfo,
                                              EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline);

/**
  Finds a font that matches StringInfoIn (the system font for a null one) and, when String is
  given, has a glyph for each of its characters.

  @param FontHandle     In: null to start, or the font of the previous call. Out: the font found.
  @param StringInfoOut  When not null: a new copy of the font's display info.

  @retval EFI_SUCCESS, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_FONT_INFO)(const EFI_HII_FONT_PROTOCOL *This,
                                                  EFI_FONT_HANDLE *FontHandle,
                                                  const EFI_FONT_DISPLAY_INFO *StringInfoIn,
                                                  EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                                  const CHAR16 *String);

struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};

inline EFI_GUID gEfiHiiFontProtocolGuid = EFI_HII_FONT_PROTOCOL_GUID;

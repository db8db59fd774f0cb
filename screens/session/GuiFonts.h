// The GUI session's fonts: read from the firmware volumes by file GUID into gFontTable.
#pragma once

#include "engine/seams/ScreensSeam.h"

// The font files, in load order: the default face (every language the driver speaks), then the
// Latin regular and semibold faces.
#define GUI_FONT_DEFAULT_GUID \
  {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}}
#define GUI_FONT_REGULAR_GUID \
  {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}}
#define GUI_FONT_SEMIBOLD_GUID \
  {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}}

extern const EFI_GUID gGuiFontGuids[GUI_FONT_MAX];

/**
  Allocates gFontTable for GUI_FONT_MAX entries and appends, in load order, every font file found
  in a firmware volume: its data, a memory stream over the data (not copied) and the typeface made
  from the stream. A font that is not found, or whose typeface cannot be made, is skipped.

  @retval EFI_SUCCESS           gFontTable holds gFontCount entries (possibly 0).
  @retval EFI_OUT_OF_RESOURCES  No room for the table.
**/
EFI_STATUS LoadGuiFonts(VOID);

/** Frees every font entry (data, typeface and stream by their references) and the table. **/
VOID ReleaseGuiFonts(VOID);

// The post-message area of the text screen, where the post screen and other drivers write their
// progress messages during boot, and the small services over the graphics output that the post
// screen and the popups use: locating it, clearing the screen, saving and restoring it around a
// text popup, and choosing the mode nearest to a size.
#pragma once

#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Uefi/Uefi.h"

// The post-message area, in cells: Left and Top its first column and row, Right and Bottom one
// past its last. The next message goes to (gPostMessageColumn, gPostMessageRow); the row may equal
// gMaxRows, meaning that the area is full and the next line scrolls it first.
extern UINTN gPostAreaLeft;
extern UINTN gPostAreaTop;
extern UINTN gPostAreaRight;
extern UINTN gPostAreaBottom;
extern UINTN gPostMessageRow;
extern UINTN gPostMessageColumn;
// The attribute of post messages (set by the post-manager services).
extern UINT8 gPostMessageAttribute;
// False until ReserveLogoRows has laid out the text post screen: until then messages are only
// written into the screen image.
extern BOOLEAN gTextPostScreenShown;

// The graphics output in use, or null; the console control (set by the post screen), or null;
// set while the post screen is shown in graphics (by the post screen).
extern EFI_GRAPHICS_OUTPUT_PROTOCOL *gGraphicsOutput;
extern EFI_CONSOLE_CONTROL_PROTOCOL *gConsoleControl;
extern BOOLEAN gGraphicsPostMode;

/**
  Writes one message into the area. With NewLine the message ends its line; without it the next
  message continues after it. Line breaks of Text are overwritten for a moment and restored.

  @retval EFI_SUCCESS  Always (a null Text writes nothing).
**/
EFI_STATUS WritePostMessage(CHAR16 *Text, BOOLEAN NewLine);

/** Moves the area up by one row within its columns; the last row becomes blank. Not flushed. **/
VOID ScrollPostMessageArea(VOID);

/**
  Moves the messages written so far below a picture that covers the first Rows text rows (the
  first call only; the oldest rows that no longer fit stay under the picture) and shows them.
**/
VOID ReserveLogoRows(UINTN Rows);

/** Re-lays the message rows from the stride gMaxColumns to NewColumns; the caller then sets
    gMaxColumns. **/
VOID RepackScreenBufferColumns(UINTN NewColumns);

/** Sets gGraphicsOutput to the graphics output of a handle that also has a device path, or null. **/
VOID LocateGraphicsOutput(VOID);

/** Fills the whole graphics screen with black. **/
VOID ClearGraphicsScreen(VOID);

/**
  A copy of the graphics screen while the post screen is in graphics.

  @param Width, Height  Receive the copy's size in pixels.

  @return A pool block of Width x Height pixels the caller frees (RestoreGraphicsScreen does), or
          null without graphics post screen, without graphics output or when memory is short.
**/
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *SaveGraphicsScreen(UINTN *Width, UINTN *Height);

/**
  Puts a copy made by SaveGraphicsScreen back (in the mode nearest to its size; a mode smaller
  than the copy shows its top-left part) and frees it. When the post screen is not in graphics,
  the text post screen is shown again instead.
**/
VOID RestoreGraphicsScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Block, UINTN Width, UINTN Height);

/**
  Sets the graphics mode nearest to Width x Height (the sum of the differences; of equally near
  modes the last).

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS SetNearestGraphicsMode(UINTN Width, UINTN Height);

/**
  The current mode's resolution.

  @retval EFI_SUCCESS      Width and Height hold it.
  @retval EFI_NOT_READY    There is no graphics output in use.
  @retval EFI_INVALID_PARAMETER  A null output.
**/
[[nodiscard]] EFI_STATUS GetScreenResolution(UINTN *Width, UINTN *Height);

// The driver's entry while the engine's own entry does not exist: it runs the first steps of the
// engine's entry on the driver's image, writes to the console and draws on the graphics output,
// so that a run shows the board (emulated or real) works. The simulator and the PE32+ driver
// image both start it.
#pragma once

#include "platform/Uefi/Uefi.h"

/**
  The stand-in's image entry: a framed greeting on ConOut, the name of the firmware file its
  loaded image names, what the driver's string package and setup data gave, and a test picture
  on the graphics output (a background, a framed panel and eight colour bars); the console is
  switched to its graphics screen when console control exists.

  @retval EFI_SUCCESS            The greeting was written (the picture needs a graphics output).
  @retval EFI_INVALID_PARAMETER  The system table is unusable.
  @retval EFI_NOT_READY          The system table has no console output.
**/
EFI_STATUS EFIAPI StandInDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The stand-in picture's colours, for tests of the screen it leaves (0x00RRGGBB).
constexpr UINT32 kStandInBackground = 0x00102040;
constexpr UINT32 kStandInPanel = 0x00E0E0E0;
constexpr UINT32 kStandInFrame = 0x003060C0;
extern const UINT32 kStandInBars[8];

// A small driver that the simulator loads while the setup driver's own entry does not exist: it
// writes to the console and draws on the graphics output, so that a run shows the board works.
#pragma once

#include "platform/Uefi/Uefi.h"

namespace host::simulator {

/**
  The stand-in's image entry: a framed greeting on ConOut, the name of the firmware file its
  loaded image names, and a test picture on the graphics output (a background, a framed panel and
  eight colour bars); the console is switched to its graphics screen when console control exists.

  @retval EFI_SUCCESS            The greeting was written (the picture needs a graphics output).
  @retval EFI_INVALID_PARAMETER  The system table is unusable.
  @retval EFI_NOT_READY          The system table has no console output.
**/
EFI_STATUS EFIAPI StandInDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The name of the firmware file the simulator loads the stand-in from, and of the volume that
// holds it.
constexpr EFI_GUID kStandInFileGuid = {0x5D3C1D2E, 0x7F4A, 0x4B8E, {0x9C, 0x51, 0x3A, 0x0E, 0x6B, 0x21, 0xD4, 0x07}};
constexpr EFI_GUID kBoardVolumeGuid = {0x8C0E4A51, 0x2B6D, 0x4F19, {0xA7, 0x3E, 0x55, 0x90, 0x1C, 0xD2, 0x6F, 0x84}};

// The stand-in picture's colours, for tests of the screen it leaves (0x00RRGGBB).
constexpr UINT32 kStandInBackground = 0x00102040;
constexpr UINT32 kStandInPanel = 0x00E0E0E0;
constexpr UINT32 kStandInFrame = 0x003060C0;
extern const UINT32 kStandInBars[8];

}  // namespace host::simulator

// The board's item-control variable `SIBoardItemControl` (29 bytes, written by the platform and
// only read by the driver): which optional screens, keys and pictures the board turns on.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define SI_BOARD_ITEM_CONTROL_GUID \
  {0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}}

inline EFI_GUID gSiBoardItemControlGuid = SI_BOARD_ITEM_CONTROL_GUID;

// The simple pointer protocol: relative movement and two buttons of a mouse-like device.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_SIMPLE_POINTER_PROTOCOL_GUID \
  {0x31878C87, 0x0B75, 0x11D5, {0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

struct EFI_SIMPLE_POINTER_PROTOCOL;

// Movement since the last GetState, in counts (see the mode's resolution), and the buttons.
struct EFI_SIMPLE_POINTER_STATE {
  INT32 RelativeMovementX;
  INT32 RelativeMovementY;
  INT32 RelativeMovementZ;
  BOOLEAN LeftButton;
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_STATE) == 16);

struct EFI_SIMPLE_POINTER_MODE {
  UINT64 ResolutionX;  // Counts per millimetre; 0 when the device does not move on that axis.
  UINT64 ResolutionY;
  UINT64 ResolutionZ;
  BOOLEAN LeftButton;   // TRUE when the device has this button.
  BOOLEAN RightButton;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_MODE) == 32);

/**
  Resets the pointer device and forgets movement not yet read.

  @retval EFI_SUCCESS       The device was reset.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_RESET)(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                     BOOLEAN ExtendedVerification);

/**
  Reads the movement since the last read and the buttons.

  @retval EFI_SUCCESS            State holds the movement and buttons.
  @retval EFI_NOT_READY          Nothing changed since the last read.
  @retval EFI_INVALID_PARAMETER  State is null.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_SIMPLE_POINTER_GET_STATE)(EFI_SIMPLE_POINTER_PROTOCOL *This,
                                                         EFI_SIMPLE_POINTER_STATE *State);

struct EFI_SIMPLE_POINTER_PROTOCOL {
  EFI_SIMPLE_POINTER_RESET Reset;
  EFI_SIMPLE_POINTER_GET_STATE GetState;
  EFI_EVENT WaitForInput;  // Signalled while a change waits.
  EFI_SIMPLE_POINTER_MODE *Mode;
};
static_assert(sizeof(EFI_SIMPLE_POINTER_PROTOCOL) == 32);

inline EFI_GUID gEfiSimplePointerProtocolGuid = EFI_SIMPLE_POINTER_PROTOCOL_GUID;

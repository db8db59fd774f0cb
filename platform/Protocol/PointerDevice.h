// The platform's pointer-device protocol: an absolute pointer on the screen with a button state,
// started and stopped by the GUI. A table of 8-byte entries: a revision byte at offset 0, then one
// function per slot; slot n lies at byte offset 8 x n. Slots the GUI does not call answer
// EFI_UNSUPPORTED.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define POINTER_DEVICE_PROTOCOL_GUID \
  {0xC7A7030C, 0xC3D8, 0x45EE, {0xBE, 0xD9, 0x5D, 0x9E, 0x76, 0x76, 0x29, 0x53}}

struct POINTER_DEVICE_PROTOCOL;

#define POINTER_DEVICE_REVISION 1

// Button states answered by GetButtonState (slot 9).
#define POINTER_BUTTON_NONE 0
#define POINTER_BUTTON_SECONDARY_HELD 1
#define POINTER_BUTTON_THIRD_HELD 4
#define POINTER_BUTTON_PRIMARY_HELD 6
#define POINTER_BUTTON_WHEEL_UP 7
#define POINTER_BUTTON_WHEEL_DOWN 10

// Cursor states taken by SetCursorState (slot 16).
#define POINTER_CURSOR_HIDDEN 0
#define POINTER_CURSOR_SHOWN 2

// Start modes taken by Start (slot 8): bit 0 tracks the position, bit 1 the buttons.
#define POINTER_START_POSITION 0x01
#define POINTER_START_BUTTONS 0x02

/**
  A slot that the GUI does not call.

  @retval EFI_UNSUPPORTED  Always.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_UNUSED)(POINTER_DEVICE_PROTOCOL *This);

/**
  Slot 1: takes a fresh sample of the device; the queries below answer from the last sample.

  @retval EFI_SUCCESS      A sample was taken.
  @retval EFI_NOT_STARTED  The device is stopped.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_UPDATE)(POINTER_DEVICE_PROTOCOL *This);

/**
  Slot 2: sets the range the pointer moves in (screen pixels; the maxima are exclusive).

  @retval EFI_SUCCESS            The range was set and the position clamped into it.
  @retval EFI_INVALID_PARAMETER  The range is empty.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_SET_RANGE)(POINTER_DEVICE_PROTOCOL *This, INT32 MinX, INT32 MinY,
                                                     INT32 MaxX, INT32 MaxY);

/**
  Slot 3: enables sampling after Start; slot 4: disables it.

  @retval EFI_SUCCESS  Sampling is enabled or disabled.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_ENABLE)(POINTER_DEVICE_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_DISABLE)(POINTER_DEVICE_PROTOCOL *This);

/**
  Slot 6: the position of the last sample; Z is the wheel position.

  @retval EFI_SUCCESS            X, Y and Z hold the position.
  @retval EFI_INVALID_PARAMETER  A pointer is null.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_GET_POSITION)(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y,
                                                        INT32 *Z);

/**
  Slot 7: moves the pointer (clamped into the range).

  @retval EFI_SUCCESS  The pointer was moved.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_SET_POSITION)(POINTER_DEVICE_PROTOCOL *This, INT32 X, INT32 Y, INT32 Z);

/**
  Slot 8: starts the device in a mode (POINTER_START_* bits).

  @retval EFI_SUCCESS            The device is started.
  @retval EFI_INVALID_PARAMETER  Mode has no known bit.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_START)(POINTER_DEVICE_PROTOCOL *This, UINT32 Mode);

/**
  Slot 9: the button state of the last sample (POINTER_BUTTON_*). A wheel turn is reported once.

  @retval EFI_SUCCESS            State holds the button state.
  @retval EFI_INVALID_PARAMETER  State is null.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_GET_BUTTON_STATE)(POINTER_DEVICE_PROTOCOL *This, UINT32 *State);

/**
  Slot 12: stops the device; a later Start starts it again.

  @retval EFI_SUCCESS  The device is stopped.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_STOP)(POINTER_DEVICE_PROTOCOL *This);

/**
  Slot 16: hides or shows the platform's own cursor (POINTER_CURSOR_*).

  @retval EFI_SUCCESS            The cursor state was set.
  @retval EFI_INVALID_PARAMETER  The state is unknown.
**/
typedef EFI_STATUS(EFIAPI *POINTER_DEVICE_SET_CURSOR_STATE)(POINTER_DEVICE_PROTOCOL *This, UINT32 State);

/**
  Slot 19: TRUE while the primary button is held down on the device, so that a caller can hold
  back work that would disturb a drag.
**/
typedef BOOLEAN(EFIAPI *POINTER_DEVICE_IS_HELD)(POINTER_DEVICE_PROTOCOL *This);

/**
  Slot 20: the per-turn service of the device, called once per GUI loop turn with the caller's
  own pointer record (not the protocol); the device reads nothing through it.
**/
typedef VOID(EFIAPI *POINTER_DEVICE_PERIODIC)(VOID *Context);

struct POINTER_DEVICE_PROTOCOL {
  UINT8 Revision;  // Offset 0: POINTER_DEVICE_REVISION.
  UINT8 Reserved[7];
  POINTER_DEVICE_UPDATE Update;                    // Slot 1, offset 8.
  POINTER_DEVICE_SET_RANGE SetRange;               // Slot 2, offset 16.
  POINTER_DEVICE_ENABLE Enable;                    // Slot 3, offset 24.
  POINTER_DEVICE_DISABLE Disable;                  // Slot 4, offset 32.
  POINTER_DEVICE_UNUSED Unused5;                   // Slot 5, offset 40.
  POINTER_DEVICE_GET_POSITION GetPosition;         // Slot 6, offset 48.
  POINTER_DEVICE_SET_POSITION SetPosition;         // Slot 7, offset 56.
  POINTER_DEVICE_START Start;                      // Slot 8, offset 64.
  POINTER_DEVICE_GET_BUTTON_STATE GetButtonState;  // Slot 9, offset 72.
  POINTER_DEVICE_UNUSED Unused10;                  // Slot 10, offset 80.
  POINTER_DEVICE_UNUSED Unused11;                  // Slot 11, offset 88.
  POINTER_DEVICE_STOP Stop;                        // Slot 12, offset 96.
  POINTER_DEVICE_UNUSED Unused13;                  // Slot 13, offset 104.
  POINTER_DEVICE_UNUSED Unused14;                  // Slot 14, offset 112.
  POINTER_DEVICE_UNUSED Unused15;                  // Slot 15, offset 120.
  POINTER_DEVICE_SET_CURSOR_STATE SetCursorState;  // Slot 16, offset 128.
  POINTER_DEVICE_UNUSED Unused17;                  // Slot 17, offset 136.
  POINTER_DEVICE_UNUSED Unused18;                  // Slot 18, offset 144.
  POINTER_DEVICE_IS_HELD IsHeld;                   // Slot 19, offset 152.
  POINTER_DEVICE_PERIODIC Periodic;                // Slot 20, offset 160.
};
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, Update) == 8);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, GetPosition) == 48);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, Start) == 64);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, GetButtonState) == 72);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, Stop) == 96);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, SetCursorState) == 128);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, IsHeld) == 152);
static_assert(offsetof(POINTER_DEVICE_PROTOCOL, Periodic) == 0xA0);
static_assert(sizeof(POINTER_DEVICE_PROTOCOL) == 168);

inline EFI_GUID gPointerDeviceProtocolGuid = POINTER_DEVICE_PROTOCOL_GUID;

// The extended simple text input protocol: keys with their shift and toggle state, settable lock
// keys and notifications for chosen keys.
#pragma once

#include "platform/Protocol/SimpleTextIn.h"

#define EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID \
  {0xDD9E7534, 0x7762, 0x4698, {0x8C, 0x14, 0xF5, 0x85, 0x17, 0xA6, 0x25, 0xAA}}

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

typedef UINT8 EFI_KEY_TOGGLE_STATE;

// The state of the modifier and lock keys when a key was pressed.
struct EFI_KEY_STATE {
  UINT32 KeyShiftState;                // EFI_SHIFT_STATE_VALID and the EFI_*_PRESSED bits.
  EFI_KEY_TOGGLE_STATE KeyToggleState;  // EFI_TOGGLE_STATE_VALID and the EFI_*_ACTIVE bits.
};
static_assert(sizeof(EFI_KEY_STATE) == 8);

struct EFI_KEY_DATA {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
};
static_assert(sizeof(EFI_KEY_DATA) == 12);
static_assert(offsetof(EFI_KEY_DATA, KeyState) == 4);

// KeyShiftState bits.
#define EFI_SHIFT_STATE_VALID 0x80000000U
#define EFI_RIGHT_SHIFT_PRESSED 0x00000001U
#define EFI_LEFT_SHIFT_PRESSED 0x00000002U
#define EFI_RIGHT_CONTROL_PRESSED 0x00000004U
#define EFI_LEFT_CONTROL_PRESSED 0x00000008U
#define EFI_RIGHT_ALT_PRESSED 0x00000010U
#define EFI_LEFT_ALT_PRESSED 0x00000020U
#define EFI_RIGHT_LOGO_PRESSED 0x00000040U
#define EFI_LEFT_LOGO_PRESSED 0x00000080U
#define EFI_MENU_KEY_PRESSED 0x00000100U
#define EFI_SYS_REQ_PRESSED 0x00000200U

// KeyToggleState bits.
#define EFI_TOGGLE_STATE_VALID 0x80
#define EFI_KEY_STATE_EXPOSED 0x40
#define EFI_SCROLL_LOCK_ACTIVE 0x01
#define EFI_NUM_LOCK_ACTIVE 0x02
#define EFI_CAPS_LOCK_ACTIVE 0x04

/**
  A function called when a registered key is pressed.

  @param KeyData  The key that was pressed.

  @retval EFI_SUCCESS  The notification was handled.
**/
typedef EFI_STATUS(EFIAPI *EFI_KEY_NOTIFY_FUNCTION)(EFI_KEY_DATA *KeyData);

/**
  Resets the input device and empties its key queue.

  @retval EFI_SUCCESS       The device was reset.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET_EX)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                               BOOLEAN ExtendedVerification);

/**
  Takes the next key with its key state.

  @retval EFI_SUCCESS            A key was taken into KeyData.
  @retval EFI_NOT_READY          No key waits.
  @retval EFI_INVALID_PARAMETER  KeyData is null.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY_EX)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData);

/**
  Sets the lock keys (Caps, Num and Scroll Lock).

  @retval EFI_SUCCESS            The state was set.
  @retval EFI_INVALID_PARAMETER  KeyToggleState is null.
  @retval EFI_UNSUPPORTED        The state lacks EFI_TOGGLE_STATE_VALID.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_SET_STATE)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                          EFI_KEY_TOGGLE_STATE *KeyToggleState);

/**
  Registers a function that is called whenever the given key is pressed.

  @param KeyData             The key, with the shift and toggle state it must come with.
  @param KeyNotificationFunction  The function to call.
  @param NotifyHandle        Receives the handle of the registration.

  @retval EFI_SUCCESS            The function was registered (or already was for this key).
  @retval EFI_INVALID_PARAMETER  A pointer is null.
  @retval EFI_OUT_OF_RESOURCES   No memory for the registration.
**/
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_KEYSTROKE_NOTIFY)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                          EFI_KEY_DATA *KeyData,
                                                          EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                          VOID **NotifyHandle);

/**
  Removes a registration made by RegisterKeyNotify.

  @retval EFI_SUCCESS            The registration was removed.
  @retval EFI_INVALID_PARAMETER  NotifyHandle names no registration of this device.
**/
typedef EFI_STATUS(EFIAPI *EFI_UNREGISTER_KEYSTROKE_NOTIFY)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                            VOID *NotificationHandle);

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_INPUT_RESET_EX Reset;
  EFI_INPUT_READ_KEY_EX ReadKeyStrokeEx;
  EFI_EVENT WaitForKeyEx;  // Signalled while a key waits.
  EFI_SET_STATE SetState;
  EFI_REGISTER_KEYSTROKE_NOTIFY RegisterKeyNotify;
  EFI_UNREGISTER_KEYSTROKE_NOTIFY UnregisterKeyNotify;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL) == 48);

inline EFI_GUID gEfiSimpleTextInputExProtocolGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;

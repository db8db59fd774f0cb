// The platform's key-code protocol on the console-input handle: keys with their shift and toggle
// state and the physical key, in a 20-byte key record. It has the shape of the extended simple
// text input protocol; its read operation (the second member) fills the larger record.
#pragma once

#include "platform/Protocol/SimpleTextInEx.h"

#define KEY_CODE_PROTOCOL_GUID \
  {0x0ADFB62D, 0xFF74, 0x484C, {0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8}}

struct KEY_CODE_PROTOCOL;

// The physical key, numbered as the UEFI EFI_KEY enumeration (the type of the HII keyboard
// layout's key field too). Only the lock keys are named here: they are the ones readers tell apart.
typedef UINT32 EFI_KEY;
#define EFI_KEY_CAPS_LOCK 31
#define EFI_KEY_NUM_LOCK 85
#define EFI_KEY_SCROLL_LOCK 103
// The device reports no physical key for this record.
#define EFI_KEY_UNKNOWN 0xFFFFFFFFU

// The key record: bytes 0-11 are laid out as EFI_KEY_DATA.
struct KEY_CODE_DATA {
  EFI_INPUT_KEY Key;        // Bytes 0-3: scan code, character.
  EFI_KEY_STATE KeyState;   // Bytes 4-7 shift state, byte 8 toggle state, 9-11 unused.
  EFI_KEY EfiKey;           // Bytes 12-15: the physical key.
  UINT32 RawCode;           // Bytes 16-19: the device's own code of the key (0 when none).
};
static_assert(sizeof(KEY_CODE_DATA) == 20);
static_assert(offsetof(KEY_CODE_DATA, KeyState.KeyShiftState) == 4);
static_assert(offsetof(KEY_CODE_DATA, KeyState.KeyToggleState) == 8);
static_assert(offsetof(KEY_CODE_DATA, EfiKey) == 12);

/**
  Resets the device and empties its key queue.

  @retval EFI_SUCCESS       The device was reset.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *KEY_CODE_RESET)(KEY_CODE_PROTOCOL *This, BOOLEAN ExtendedVerification);

/**
  Takes the next key record. A record whose toggle state carries EFI_KEY_STATE_EXPOSED and whose
  scan code and character are both 0 reports a change of the key state alone.

  @retval EFI_SUCCESS            A record was taken into KeyData.
  @retval EFI_NOT_READY          No key waits.
  @retval EFI_INVALID_PARAMETER  KeyData is null.
  @retval EFI_DEVICE_ERROR       The device is not working.
**/
typedef EFI_STATUS(EFIAPI *KEY_CODE_READ_EFI_KEY)(KEY_CODE_PROTOCOL *This, KEY_CODE_DATA *KeyData);

/**
  Sets the lock keys.

  @retval EFI_SUCCESS            The state was set.
  @retval EFI_INVALID_PARAMETER  KeyToggleState is null.
  @retval EFI_UNSUPPORTED        The state lacks EFI_TOGGLE_STATE_VALID.
**/
typedef EFI_STATUS(EFIAPI *KEY_CODE_SET_STATE)(KEY_CODE_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState);

/**
  Registers a function called whenever the given key is pressed.

  @retval EFI_SUCCESS            The function was registered.
  @retval EFI_INVALID_PARAMETER  A pointer is null.
  @retval EFI_OUT_OF_RESOURCES   No memory for the registration.
**/
typedef EFI_STATUS(EFIAPI *KEY_CODE_REGISTER_KEY_NOTIFY)(KEY_CODE_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                         EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction,
                                                         VOID **NotifyHandle);

/**
  Removes a registration.

  @retval EFI_SUCCESS            The registration was removed.
  @retval EFI_INVALID_PARAMETER  NotificationHandle names no registration of this device.
**/
typedef EFI_STATUS(EFIAPI *KEY_CODE_UNREGISTER_KEY_NOTIFY)(KEY_CODE_PROTOCOL *This, VOID *NotificationHandle);

struct KEY_CODE_PROTOCOL {
  KEY_CODE_RESET Reset;
  KEY_CODE_READ_EFI_KEY ReadEfiKey;
  EFI_EVENT WaitForKeyEx;  // Signalled while a key waits.
  KEY_CODE_SET_STATE SetState;
  KEY_CODE_REGISTER_KEY_NOTIFY RegisterKeyNotify;
  KEY_CODE_UNREGISTER_KEY_NOTIFY UnregisterKeyNotify;
};
static_assert(offsetof(KEY_CODE_PROTOCOL, ReadEfiKey) == 8);
static_assert(sizeof(KEY_CODE_PROTOCOL) == 48);

inline EFI_GUID gKeyCodeProtocolGuid = KEY_CODE_PROTOCOL_GUID;

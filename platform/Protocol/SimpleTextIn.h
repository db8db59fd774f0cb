// The simple text input protocol: one key at a time (scan code and character) from a console
// input device, with an event that is signalled while a key waits.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID \
  {0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

// One key press: a scan code for keys without a character, else the character.
struct EFI_INPUT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4);

// Scan codes.
#define SCAN_NULL 0x00
#define SCAN_UP 0x01
#define SCAN_DOWN 0x02
#define SCAN_RIGHT 0x03
#define SCAN_LEFT 0x04
#define SCAN_HOME 0x05
#define SCAN_END 0x06
#define SCAN_INSERT 0x07
#define SCAN_DELETE 0x08
#define SCAN_PAGE_UP 0x09
#define SCAN_PAGE_DOWN 0x0A
#define SCAN_F1 0x0B
#define SCAN_F2 0x0C
#define SCAN_F3 0x0D
#define SCAN_F4 0x0E
#define SCAN_F5 0x0F
#define SCAN_F6 0x10
#define SCAN_F7 0x11
#define SCAN_F8 0x12
#define SCAN_F9 0x13
#define SCAN_F10 0x14
#define SCAN_F11 0x15
#define SCAN_F12 0x16
#define SCAN_ESC 0x17
#define SCAN_PAUSE 0x48
#define SCAN_F13 0x68
#define SCAN_F14 0x69
#define SCAN_F15 0x6A
#define SCAN_F16 0x6B
#define SCAN_F17 0x6C
#define SCAN_F18 0x6D
#define SCAN_F19 0x6E
#define SCAN_F20 0x6F
#define SCAN_F21 0x70
#define SCAN_F22 0x71
#define SCAN_F23 0x72
#define SCAN_F24 0x73
#define SCAN_MUTE 0x7F
#define SCAN_VOLUME_UP 0x80
#define SCAN_VOLUME_DOWN 0x81
#define SCAN_BRIGHTNESS_UP 0x0100
#define SCAN_BRIGHTNESS_DOWN 0x0101
#define SCAN_SUSPEND 0x0102
#define SCAN_HIBERNATE 0x0103
#define SCAN_TOGGLE_DISPLAY 0x0104
#define SCAN_RECOVERY 0x0105
#define SCAN_EJECT 0x0106

// Characters with a meaning of their own.
#define CHAR_NULL 0x0000
#define CHAR_BACKSPACE 0x0008
#define CHAR_TAB 0x0009
#define CHAR_LINEFEED 0x000A
#define CHAR_CARRIAGE_RETURN 0x000D

/**
  Resets the input device and empties its key queue.

  @param This                  The protocol instance.
  @param ExtendedVerification  TRUE asks for a more thorough check of the device.

  @retval EFI_SUCCESS       The device was reset.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This,
                                            BOOLEAN ExtendedVerification);

/**
  Takes the next key from the device.

  @param This  The protocol instance.
  @param Key   Receives the key.

  @retval EFI_SUCCESS       A key was taken.
  @retval EFI_NOT_READY     No key waits.
  @retval EFI_DEVICE_ERROR  The device is not working.
**/
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_INPUT_RESET Reset;
  EFI_INPUT_READ_KEY ReadKeyStroke;
  EFI_EVENT WaitForKey;  // Signalled while a key waits; used with WaitForEvent.
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == 24);

inline EFI_GUID gEfiSimpleTextInProtocolGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;

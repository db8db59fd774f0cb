// The device-path-to-text protocol: the text forms of device path nodes and whole paths.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID \
  {0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}}

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL;

/**
  Converts one device path node to its text form.

  @param DeviceNode      The node.
  @param DisplayOnly     TRUE for the shorter display form, FALSE for the full form.
  @param AllowShortcuts  TRUE to allow shortcut forms; FALSE gives the full form.

  @return A new pool string that the caller frees, or null when the node is null or pool is
          short.
**/
typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_NODE)(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode,
                                                       BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

/**
  Converts a whole device path to text: nodes joined by '/', instances by ','.

  @return A new pool string that the caller frees, or null when the path is null or malformed,
          or pool is short.
**/
typedef CHAR16 *(EFIAPI *EFI_DEVICE_PATH_TO_TEXT_PATH)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                       BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_TO_TEXT_NODE ConvertDeviceNodeToText;
  EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
};

inline EFI_GUID gEfiDevicePathToTextProtocolGuid = EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID;

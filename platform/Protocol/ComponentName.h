// EFI_COMPONENT_NAME2_PROTOCOL (RFC 4646 language codes) and the older EFI_COMPONENT_NAME_PROTOCOL
// (ISO 639-2 codes): a driver's names for itself and for the controllers it manages.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_COMPONENT_NAME2_PROTOCOL_GUID \
  {0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}}
#define EFI_COMPONENT_NAME_PROTOCOL_GUID \
  {0x107A772C, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

// Both protocols share one layout.
struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language,
                                                                CHAR16 **DriverName);
/**
  @retval EFI_SUCCESS      *ControllerName points to the driver's string.
  @retval EFI_UNSUPPORTED  The driver does not manage the controller (or child), or has no name
                           in the language.
**/
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    EFI_HANDLE ControllerHandle,
                                                                    EFI_HANDLE ChildHandle, CHAR8 *Language,
                                                                    CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  CHAR8 *SupportedLanguages;
};
typedef EFI_COMPONENT_NAME2_PROTOCOL EFI_COMPONENT_NAME_PROTOCOL;

inline EFI_GUID gEfiComponentName2ProtocolGuid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
inline EFI_GUID gEfiComponentNameProtocolGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;

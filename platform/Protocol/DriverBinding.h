// The driver binding protocol: how a driver tells ConnectController whether it can manage a
// controller, and starts and stops managing it.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiSpec.h"

#define EFI_DRIVER_BINDING_PROTOCOL_GUID \
  {0x18A031AB, 0xB443, 0x4D1A, {0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71}}

struct EFI_DRIVER_BINDING_PROTOCOL;

/**
  Tests whether the driver can manage ControllerHandle.

  @retval EFI_SUCCESS          The driver supports the controller.
  @retval EFI_ALREADY_STARTED  The driver already manages the controller.
  @retval EFI_ACCESS_DENIED    Another driver manages the controller.
  @retval EFI_UNSUPPORTED      The driver does not support the controller.
**/
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_SUPPORTED)(EFI_DRIVER_BINDING_PROTOCOL *This,
                                                         EFI_HANDLE ControllerHandle,
                                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);

/**
  Starts managing ControllerHandle.

  @retval EFI_SUCCESS           The driver now manages the controller.
  @retval EFI_DEVICE_ERROR      The controller could not be started.
  @retval EFI_OUT_OF_RESOURCES  No memory for the driver's state.
**/
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_START)(EFI_DRIVER_BINDING_PROTOCOL *This,
                                                     EFI_HANDLE ControllerHandle,
                                                     EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);

/**
  Stops managing ControllerHandle; with NumberOfChildren > 0 only the listed children are stopped.

  @retval EFI_SUCCESS       The controller or the children were stopped.
  @retval EFI_DEVICE_ERROR  They could not be stopped.
**/
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_BINDING_STOP)(EFI_DRIVER_BINDING_PROTOCOL *This,
                                                    EFI_HANDLE ControllerHandle, UINTN NumberOfChildren,
                                                    EFI_HANDLE *ChildHandleBuffer);

struct EFI_DRIVER_BINDING_PROTOCOL {
  EFI_DRIVER_BINDING_SUPPORTED Supported;
  EFI_DRIVER_BINDING_START Start;
  EFI_DRIVER_BINDING_STOP Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 48);

inline EFI_GUID gEfiDriverBindingProtocolGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;

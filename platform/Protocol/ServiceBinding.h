// The service binding protocol: the parent of a network service makes and removes child handles,
// each of which carries one instance of the service's protocol.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

struct EFI_SERVICE_BINDING_PROTOCOL;

/**
  Makes a child handle with the service's protocol installed on it.

  @param ChildHandle  In: null for a new handle, or an existing handle to add the protocol to.
                      Out: the child.

  @retval EFI_SUCCESS            The child was made.
  @retval EFI_INVALID_PARAMETER  ChildHandle is null.
  @retval EFI_OUT_OF_RESOURCES   There is no room for the child.
**/
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);

/**
  Removes the service's protocol from a child made by CreateChild and cancels what it has pending.

  @retval EFI_SUCCESS            The child was removed.
  @retval EFI_UNSUPPORTED        ChildHandle does not carry this service's protocol.
  @retval EFI_INVALID_PARAMETER  ChildHandle is null.
  @retval EFI_ACCESS_DENIED      The protocol could not be removed (it is still opened BY_DRIVER
                                 by an agent that refuses to close it).
**/
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16);

// EFI_DRIVER_HEALTH_PROTOCOL: a driver's report of the health of the controllers it manages
// (and of their children), the repair it can carry out, and the messages and configuration form
// that go with a state.
#pragma once

#include "platform/Uefi/UefiBaseType.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_DRIVER_HEALTH_PROTOCOL_GUID \
  {0x2A534210, 0x9280, 0x41D8, {0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27}}

typedef UINT32 EFI_DRIVER_HEALTH_STATUS;
#define EfiDriverHealthStatusHealthy 0
#define EfiDriverHealthStatusRepairRequired 1
#define EfiDriverHealthStatusConfigurationRequired 2
#define EfiDriverHealthStatusFailed 3
#define EfiDriverHealthStatusReconnectRequired 4
#define EfiDriverHealthStatusRebootRequired 5

// One message of a state; a list ends at an entry whose HiiHandle is null. The list is pool the
// caller frees.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};

struct EFI_DRIVER_HEALTH_PROTOCOL;

// Progress of a repair: Value of Limit steps done.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(UINTN Value, UINTN Limit);

/**
  @param ControllerHandle  Null: the health of the driver itself (of every controller).
  @param ChildHandle       Null: the controller itself.
  @param MessageList       Optional; receives a new list or null.
  @param FormHiiHandle     Optional; receives the configuration form of a state that needs one.

  @retval EFI_SUCCESS      *HealthStatus is set.
  @retval EFI_UNSUPPORTED  The driver does not manage the controller (or child).
**/
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                                EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                                EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList,
                                                                EFI_HII_HANDLE *FormHiiHandle);
/** Repairs a controller (or child); RepairNotify may be null. **/
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE ChildHandle,
                                                     EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};

inline EFI_GUID gEfiDriverHealthProtocolGuid = EFI_DRIVER_HEALTH_PROTOCOL_GUID;

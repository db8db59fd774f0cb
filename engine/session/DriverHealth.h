// Driver health: the lines of the driver-health page (one per producer of
// EFI_DRIVER_HEALTH_PROTOCOL, and once a producer is chosen one per controller or child it
// reports on), the list behind the controller lines, what choosing a line does (show messages,
// repair, open the configuration form, reconnect, reboot), and the health check the boot path
// runs on a boot device before it starts it.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DriverHealth.h"
#include "platform/Protocol/PostManager.h"
#include "platform/Uefi/Uefi.h"

// One controller (or child) of the chosen producer.
struct CONTROLLER_HEALTH_NODE {
  EFI_HANDLE ControllerHandle;
  EFI_HANDLE ChildHandle;  // Null for the controller itself.
  UINT32 HealthStatus;     // The EFI_DRIVER_HEALTH_STATUS last reported.
  CONTROLLER_HEALTH_NODE *Next;
};

// The engine's strings of this page: the box title, and the questions before a reconnect and a
// reboot.
#define DRIVER_HEALTH_TITLE_STRING_ID 123
#define DRIVER_HEALTH_RECONNECT_STRING_ID 124
#define DRIVER_HEALTH_REBOOT_STRING_ID 125

// Message boxes: Ok, and Ok/Cancel (choice 0 is Ok).
#define DRIVER_HEALTH_BOX_OK 1
#define DRIVER_HEALTH_BOX_OK_CANCEL 2

// Messages of one state shown at most.
#define DRIVER_HEALTH_MESSAGE_LIMIT 15

// DrvHealthCtrlCnt: the number of nodes of gControllerHealthList (8 bytes, boot-service access).
#define DRIVER_HEALTH_COUNT_VARIABLE u"DrvHealthCtrlCnt"
#define DRIVER_HEALTH_COUNT_GUID \
  {0x58279C2D, 0xFB19, 0x466E, {0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25}}
extern EFI_GUID gDriverHealthCountGuid;

// The controllers of the producer chosen last, in list order.
extern CONTROLLER_HEALTH_NODE *gControllerHealthList;
// That producer's handle and protocol.
extern EFI_HANDLE gHealthProducerHandle;
extern EFI_DRIVER_HEALTH_PROTOCOL *gHealthProducer;
// The engine's own post-manager interface, located once; the boxes of this page go through it.
extern POST_MANAGER_PROTOCOL *gPostManager;

/**
  The line of the ProducerIndex-th handle with EFI_DRIVER_HEALTH_PROTOCOL (LocateHandleBuffer
  order): the driver's name (component name 2 in its first language, else the short text of the
  handle's device path, else "Driver At Handle %x"), then five blanks and its status text when
  the driver reports one.

  @return A new string, or null (no such producer, no pool).
**/
CHAR16 *GetDriverHealthItemText(UINTN ProducerIndex);

/**
  Rebuilds gControllerHealthList for the ProducerIndex-th producer: every handle the producer
  reports on, each followed by the children it reports on; the node count goes to
  DrvHealthCtrlCnt.

  @return SetVariable's status.
**/
EFI_STATUS RefreshDriverHealthList(UINTN ProducerIndex);

/**
  The line of one node: the controller's name (component name 2, else "Controller %x Child %x"),
  five blanks and its status text; the node's status is read again first.

  @return A new string, or null (the status could not be read, no pool).
**/
CHAR16 *GetControllerHealthText(CONTROLLER_HEALTH_NODE *Node);

/**
  Acts on the NodeIndex-th node by its stored status: shows the messages (healthy, failed),
  repairs (repair required), makes the configuration form the line's destination (configuration
  required), reconnects or reboots after an Ok.
**/
VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN NodeIndex);

/**
  Whether a boot device may be started: the controller of its path must be managed by a driver
  health producer, repaired when it needs a repair, and healthy.

  @retval EFI_SUCCESS      The controller reports healthy.
  @retval EFI_UNSUPPORTED  Not managed by a producer, the repair failed, or not healthy after.
  @retval other            LocateDevicePath's, HandleProtocol's or GetHealthStatus' failure, or
                           the form browser's absence.
**/
EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

/** Frees gControllerHealthList and clears the globals of this file. **/
VOID ResetDriverHealthState(VOID);

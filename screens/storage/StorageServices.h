// Small services around the board's storage and hardware monitor: whether a drive sits on a
// separate AHCI or NVMe controller, the English name of the controller behind a handle, and the
// platform type that the hardware monitor reports.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/Uefi.h"

// The memory-mapped PCI configuration window.
#define PCI_ECAM_BASE 0xF8000000ULL
#define PCI_ECAM_ADDRESS(Bus, Device, Function, Register) \
  (PCI_ECAM_BASE + ((((UINT64)(Bus) * 32 + (Device)) * 8 + (Function)) * 4096) + (Register))

/**
  True when the PCI controller the path leads to is a SATA AHCI (class 0x0106) or NVM Express
  (0x0108) controller other than the chipset's own SATA controller; false otherwise and when
  the path reaches no PCI I/O protocol.
**/
BOOLEAN IsOtherStorageController(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

/**
  The name some driver gives a controller (or a child of it) in English.

  @param FoundAsChild  Set when the name came from a driver that opened the protocol for Child;
                       may be null.

  @retval TRUE   *Name points to the driver's string.
  @retval FALSE  No driver gave a name; *Name is unchanged.
**/
BOOLEAN GetControllerName(EFI_HANDLE Controller, EFI_HANDLE Child, CHAR16 **Name, UINT8 *FoundAsChild);

/**
  Reads hardware-monitor register 0x83B0: its low four bits (the memory-controller type) and
  its bit 7. Either output may be null; both are 0 without the monitor.

  @return The status of locating HARDWARE_MONITOR_PROTOCOL.
**/
EFI_STATUS ReadPlatformType(UINT8 *Type, UINT8 *Flag);

// Private header of the emulated core: how its service areas reach each other. Each area owns its
// state in its own file; BootCore fills the tables from every area and ShutdownCore tears each
// area down in reverse order.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/Uefi.h"

namespace host::core {

// Memory handed to callers comes from the tracking pool, so that leaks show up in tests.
VOID *PoolAllocate(UINTN Size);
VOID PoolFree(VOID *Buffer);

// Appends a line to the core log (host::Log()).
void LogLine(const std::string &Line);
void LogFormat(const char *Format, ...) __attribute__((format(printf, 1, 2)));

//
// Handle and protocol database (Handle.cpp).
//
void FillHandleServices(EFI_BOOT_SERVICES &Bs);
// The locate services and notify registrations (Locate.cpp).
void FillLocateServices(EFI_BOOT_SERVICES &Bs);
void ShutdownHandles();
bool IsHandle(EFI_HANDLE Handle);
// Agents holding any protocol of Controller BY_DRIVER, in the order they opened it.
std::vector<EFI_HANDLE> DriversManaging(EFI_HANDLE Controller);
// Handles that Driver (any driver when null) opened Controller's protocols for BY_CHILD_CONTROLLER.
std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Driver);
// Drops every open entry that names Agent (an image that goes away).
void CloseOpensByAgent(EFI_HANDLE Agent);
// Handles carrying Protocol, in creation order.
std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol);
// Called by CloseEvent: every protocol-notify registration that signals Event is dropped.
void DropNotifyRegistrations(EFI_EVENT Event);
// Size in bytes of a device path up to its end node (the end node excluded), or -1 when a node
// is shorter than a node header or the path runs beyond Limit bytes.
INTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit = 0x10000);
// The internal forms the other areas call (same contract as the boot services).
EFI_STATUS EFIAPI CoreInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
EFI_STATUS EFIAPI CoreUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
EFI_STATUS EFIAPI CoreHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
EFI_STATUS EFIAPI CoreOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
EFI_STATUS EFIAPI CoreLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device);
EFI_STATUS EFIAPI CoreCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle);

//
// Driver connection (Driver.cpp).
//
void FillDriverServices(EFI_BOOT_SERVICES &Bs);
EFI_STATUS EFIAPI CoreConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
EFI_STATUS EFIAPI CoreDisconnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                           EFI_HANDLE ChildHandle);

//
// Events, TPL and the virtual clock (Event.cpp).
//
void FillEventServices(EFI_BOOT_SERVICES &Bs);
void StartEvents(const CoreOptions &Options);
void ShutdownEvents();
EFI_TPL EFIAPI CoreRaiseTpl(EFI_TPL NewTpl);
VOID EFIAPI CoreRestoreTpl(EFI_TPL OldTpl);
EFI_STATUS EFIAPI CoreSignalEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CoreCloseEvent(EFI_EVENT Event);
EFI_STATUS EFIAPI CoreCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
bool IsEvent(EFI_EVENT Event);
// Signals every event of a group (used for exit-boot-services and the like).
void SignalEventGroup(const EFI_GUID &Group);

// Raises the TPL for a scope; the restore dispatches what became runnable.
class TplGuard {
 public:
  explicit TplGuard(EFI_TPL Tpl) : mOld(CoreRaiseTpl(Tpl)) {}
  ~TplGuard() { CoreRestoreTpl(mOld); }
  TplGuard(const TplGuard &) = delete;
  TplGuard &operator=(const TplGuard &) = delete;

 private:
  EFI_TPL mOld;
};

//
// Miscellaneous services (Misc.cpp).
//
void FillMiscServices(EFI_BOOT_SERVICES &Bs, EFI_RUNTIME_SERVICES &Rt);
void StartMisc();
// The CRC-32 of IEEE 802.3 (the one UEFI tables and zlib use); Crc continues an earlier value.
UINT32 Crc32(const VOID *Data, UINTN Size, UINT32 Crc = 0);
// Set once ExitBootServices has succeeded: boot-service-only variables are then out of reach.
bool BootServicesExited();
void MarkBootServicesExited();

//
// Variables (Variable.cpp, VariableStore.cpp).
//
void FillVariableServices(EFI_RUNTIME_SERVICES &Rt);
void StartVariables(const CoreOptions &Options);
void ShutdownVariables();

// SetVariable's rules for the variables of the global variable GUID (GlobalVariable.cpp): the
// names, attributes, sizes and contents the standard defines, EFI_WRITE_PROTECTED for the
// read-only ones; a supported PlatformLang or Lang written updates the other of the pair.
EFI_STATUS CheckGlobalVariable(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                               const VOID *Data);
void ResetGlobalVariables();

//
// Real-time clock (Time.cpp).
//
void FillTimeServices(EFI_RUNTIME_SERVICES &Rt);
void StartTime(const CoreOptions &Options);
// A time the RTC services accept: a real date, 24-hour time, a time zone within a day or
// unspecified, and only the two daylight bits.
bool IsValidTime(const EFI_TIME *Time);

//
// Reset and status codes (Report.cpp).
//
void FillReportServices(EFI_RUNTIME_SERVICES &Rt);
void StartReports();
void ShutdownReports();

//
// Pages and the memory map (Memory.cpp).
//
void FillMemoryServices(EFI_BOOT_SERVICES &Bs);
void ShutdownMemory();
// A memory type that pool and pages may be allocated as: the UEFI types a caller may own, and the
// OEM (0x70000000 and up) and OS loader (0x80000000 and up) ranges.
bool ValidAllocationType(EFI_MEMORY_TYPE Type);
// Every allocation or free changes the memory map key, as ExitBootServices checks it.
void MemoryMapChanged();
UINTN CurrentMapKey();

//
// Images and ExitBootServices (Image.cpp).
//
void FillImageServices(EFI_BOOT_SERVICES &Bs);
void StartImages();
void ShutdownImages();

//
// Configuration tables (Misc.cpp).
//
void ShutdownConfigurationTables();

}  // namespace host::core

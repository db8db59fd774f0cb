// The engine's entry: what the driver's image entry calls once the library constructors have
// run. It installs the driver's strings, finds and indexes the compiled setup data, builds the
// variable cache, runs the engine-initialisation hook and publishes the post-manager, form
// browser and logo-status protocols on one handle; then the console notifications start the post
// screen. Also the small services every engine part uses: the protocol-notify signal, status-code
// reports and timer events.
#pragma once

#include "platform/Protocol/StatusCode.h"
#include "platform/Uefi/Uefi.h"

// The one handle the entry's first protocol install made; it carries POST_MANAGER_PROTOCOL,
// EFI_FORM_BROWSER2_PROTOCOL and LOGO_STATUS_PROTOCOL. Null before, and after a failed entry.
extern EFI_HANDLE gDriverHandle;

// {71202EEE-5F53-40D9-AB3D-9E0C26D96657}: signalled (twice) when setup is entered.
#define ENTER_SETUP_GUID {0x71202EEE, 0x5F53, 0x40D9, {0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57}}
extern EFI_GUID gEnterSetupGuid;

/**
  The engine's entry. Steps, in order: the driver's string package (a failure is ignored), the
  HII protocols, the screen buffers, the setup data (found and indexed), the driver's own title
  and version lines, the variable cache, HOOK_ENGINE_INIT, the post status 0, the post manager on
  a new handle, any other form browser removed, the form browser and logo-status protocols, and
  the console notifications.

  An entry that fails leaves nothing installed: every protocol it installed is uninstalled and
  the string package is removed from the HII database again.

  @retval EFI_SUCCESS  The driver stays loaded. (When the post manager could not be installed,
                       the form browser and logo status are not installed either, and the entry
                       still succeeds once the console notifications are registered.)
  @retval EFI_INVALID_PARAMETER  The system table is unusable.
  @retval other        The status of LocateHiiProtocols, FindSetupData, IndexSetupData,
                       LoadVariableCache or RegisterConsoleNotifications.
**/
EFI_STATUS EFIAPI SetupEngineEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

/**
  Wakes every RegisterProtocolNotify registration for Guid: a null interface is installed under
  it on a new handle and uninstalled at once. Nothing stays installed.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS SignalProtocolNotify(EFI_GUID *Guid);

/** Reports a status code (no data) through the platform's status-code service, when there is one. **/
VOID ReportStatusCodeValue(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value);

/**
  Creates a timer event (notify-signal when NotifyFunction is given) and sets it.

  @param Event        Receives the event; cleared when SetTimer fails.
  @param TimerType    TimerPeriodic or TimerRelative.
  @param TriggerTime  In 100 ns units.

  @retval EFI_SUCCESS
  @retval other        The status of CreateEvent or SetTimer (the event is then closed).
**/
[[nodiscard]] EFI_STATUS CreateTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY NotifyFunction, VOID *Context,
                                          EFI_TIMER_DELAY TimerType, UINT64 TriggerTime, EFI_TPL NotifyTpl);

/**
  Closes an event and clears its handle (closing ends a timer). A null address or handle does
  nothing.

  @retval EFI_SUCCESS  Always.
**/
EFI_STATUS CloseTimerEvent(EFI_EVENT *Event);

/** Uninstalls what the entry installed and clears the entry's globals (ResetEngineState calls it). **/
VOID ResetEngineEntryState(VOID);

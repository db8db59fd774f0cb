// The engine's entry and its undo, the protocol-notify signal and the timer-event helpers.
#include "engine/session/EngineEntry.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/FormBrowser.h"
#include "engine/session/SetupSession.h"
#include "engine/session/SetupVariableAccess.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/LogoStatus.h"
#include "platform/Protocol/PostManager.h"

EFI_HANDLE gDriverHandle = nullptr;
EFI_GUID gEnterSetupGuid = ENTER_SETUP_GUID;

namespace {

// The logo-status interface the entry publishes (a writable table, as every published one).
LOGO_STATUS_PROTOCOL sLogoStatusProtocol = {MarkLogoNotDisplayed};

// What this entry installed, so that a failing entry (and the engine's reset) takes exactly that
// away again.
struct ENTRY_INSTALLS {
  BOOLEAN Strings;      // gHiiHandle is the package list the entry added.
  BOOLEAN PostManager;  // On gDriverHandle.
  BOOLEAN FormBrowser;
  BOOLEAN LogoStatus;
};
ENTRY_INSTALLS sInstalled = {};

VOID UninstallOne(BOOLEAN *Installed, EFI_GUID *Guid, VOID *Interface) {
  if (*Installed && gDriverHandle != nullptr && gBS != nullptr) {
    // Only a protocol another agent holds open by driver can refuse; ours are not opened so.
    (void)gBS->UninstallProtocolInterface(gDriverHandle, Guid, Interface);
  }
  *Installed = FALSE;
}

// Takes away what the entry installed, in reverse order: the logo status, the form browser, the
// post manager (the handle goes with its last protocol), then the driver's string package.
VOID UndoEntryInstalls() {
  UninstallOne(&sInstalled.LogoStatus, &gLogoStatusProtocolGuid, &sLogoStatusProtocol);
  UninstallOne(&sInstalled.FormBrowser, &gEfiFormBrowser2ProtocolGuid, &gFormBrowser2Protocol);
  UninstallOne(&sInstalled.PostManager, &gPostManagerProtocolGuid, &gPostManagerProtocol);
  gDriverHandle = nullptr;
  if (sInstalled.Strings && gHiiHandle != nullptr) {
    EFI_HII_DATABASE_PROTOCOL *Database = gHiiDatabase;
    if (Database == nullptr && gBS != nullptr) {
      (void)gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database));
    }
    if (Database != nullptr) {
      (void)Database->RemovePackageList(Database, gHiiHandle);  // The handle is the one NewPackageList gave.
    }
    gHiiHandle = nullptr;
  }
  sInstalled.Strings = FALSE;
}

// The end of a failing entry: nothing it installed stays, and the session state is released.
// The engine state protocol that the initialisation hook installed goes too: its table is in
// this image, which unloads.
EFI_STATUS FailEntry(const CHAR8 *Step, EFI_STATUS Status) {
  DebugTrace("setup engine: entry failed at %a: %r; nothing stays installed", Step, Status);
  UndoEntryInstalls();
  UninstallEngineStateProtocol();
  return TearDownSetupEngine(Status);
}

}  // namespace

EFI_STATUS EFIAPI SetupEngineEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // 1. The handle and the tables. The UEFI library's globals are the engine's own: one copy.
  EFI_STATUS Status = InitializeUefiGlobals(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  sInstalled = {};
  gDriverHandle = nullptr;

  // 2. The driver's own strings; without them the driver runs with no strings of its own.
  Status = InstallDriverStrings(ImageHandle);
  sInstalled.Strings = !EFI_ERROR(Status) && gHiiHandle != nullptr;
  DebugTrace("setup engine: entry: driver strings: %r", Status);

  // 3. The HII protocols.
  Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return FailEntry("the HII protocols", Status);
  }
  // 4. The text screen's buffers: without them the text screen draws nothing, which is no
  // reason to refuse the driver.
  (void)CreateScreenBuffers();

  // 5, 6. The compiled setup data, found in the driver's firmware file and indexed.
  Status = FindSetupData(ImageHandle);
  if (EFI_ERROR(Status)) {
    return FailEntry("the setup data", Status);
  }
  Status = IndexSetupData();
  if (EFI_ERROR(Status)) {
    // Tables that do not index cannot be used: the engine would read outside them.
    return FailEntry("the setup data's index", Status);
  }
  // 7. The title and footer lines are the driver's own strings 3 and 4.
  UseEngineScreenStrings();

  // 8. The variable cache.
  Status = LoadVariableCache(&gVariableCache, nullptr);
  if (EFI_ERROR(Status)) {
    return FailEntry("the variable cache", Status);
  }
  // 9, 10.
  RunHook(HOOK_ENGINE_INIT, &ApplyEngineInitDefaults);
  gPostStatus = 0;

  // 11. The post manager on a new handle; without it nothing else is published.
  Status = gBS->InstallMultipleProtocolInterfaces(&gDriverHandle, &gPostManagerProtocolGuid, &gPostManagerProtocol,
                                                  nullptr);
  if (EFI_ERROR(Status)) {
    DebugTrace("setup engine: entry: POST_MANAGER_PROTOCOL not installed: %r", Status);
    gDriverHandle = nullptr;
  } else {
    sInstalled.PostManager = TRUE;
    // 12. No other driver's form browser stays.
    RemoveExistingFormBrowser();
    // 13. Their failures leave the driver working without them.
    sInstalled.FormBrowser = !EFI_ERROR(gBS->InstallProtocolInterface(&gDriverHandle, &gEfiFormBrowser2ProtocolGuid,
                                                                      EFI_NATIVE_INTERFACE, &gFormBrowser2Protocol));
    sInstalled.LogoStatus = !EFI_ERROR(gBS->InstallProtocolInterface(&gDriverHandle, &gLogoStatusProtocolGuid,
                                                                     EFI_NATIVE_INTERFACE, &sLogoStatusProtocol));
    DebugTrace("setup engine: entry: installed on handle %p: POST_MANAGER_PROTOCOL%a%a", gDriverHandle,
               sInstalled.FormBrowser ? ", EFI_FORM_BROWSER2_PROTOCOL" : "",
               sInstalled.LogoStatus ? ", LOGO_STATUS_PROTOCOL" : "");
  }

  // 14. The post screen starts from the console notifications.
  Status = RegisterConsoleNotifications();
  if (EFI_ERROR(Status)) {
    return FailEntry("the console notifications", Status);
  }
  DebugTrace("setup engine: entry done: console notifications registered");
  return EFI_SUCCESS;
}

EFI_STATUS SignalProtocolNotify(EFI_GUID *Guid) {
  EFI_HANDLE Handle = nullptr;
  if (Guid != nullptr && gBS != nullptr &&
      !EFI_ERROR(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, nullptr))) {
    // The install alone signals the registrations; what is left to do cannot fail for a null
    // interface that nobody opened.
    (void)gBS->UninstallProtocolInterface(Handle, Guid, nullptr);
  }
  return EFI_SUCCESS;
}

VOID ReportStatusCodeValue(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Interface)) && Interface != nullptr) {
    (void)static_cast<EFI_STATUS_CODE_PROTOCOL *>(Interface)->ReportStatusCode(Type, Value, 0, nullptr, nullptr);
  }
}

EFI_STATUS CreateTimerEvent(EFI_EVENT *Event, EFI_EVENT_NOTIFY NotifyFunction, VOID *Context,
                            EFI_TIMER_DELAY TimerType, UINT64 TriggerTime, EFI_TPL NotifyTpl) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Type = EVT_TIMER | (NotifyFunction != nullptr ? EVT_NOTIFY_SIGNAL : 0);
  EFI_STATUS Status = gBS->CreateEvent(Type, NotifyTpl, NotifyFunction, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  Status = gBS->SetTimer(*Event, TimerType, TriggerTime);
  if (EFI_ERROR(Status)) {
    (void)gBS->CloseEvent(*Event);  // The event was just made: closing it cannot fail.
    *Event = nullptr;
  }
  return Status;
}

EFI_STATUS CloseTimerEvent(EFI_EVENT *Event) {
  if (Event != nullptr && *Event != nullptr) {
    (void)gBS->CloseEvent(*Event);  // A valid event always closes.
    *Event = nullptr;
  }
  return EFI_SUCCESS;
}

VOID ResetEngineEntryState(VOID) {
  // What the entry installed goes, as when the driver unloads.
  if (gBS != nullptr) {
    UndoEntryInstalls();
  }
  sInstalled = {};
  gDriverHandle = nullptr;
  ResetFormBrowserState();
  ResetSetupSessionState();
}

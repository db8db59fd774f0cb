// The boot-flow table and its two dispatchers, and OsIndications turned into a boot flow.
#include "boot/launch/BootFlow.h"
#include "boot/post/PostHotKeys.h"

#include "engine/EngineState.h"
#include "engine/SetupData.h"
#include "engine/forms/RecordAccess.h"
#include "engine/text/PostMessages.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"

EFI_GUID gTpmBootFlowVariableGuid = TPM_BOOT_FLOW_VARIABLE_GUID;
EFI_GUID gShellFallbackGuid = SHELL_FALLBACK_GUID;
EFI_GUID gBuiltinShellFileGuid = BUILTIN_SHELL_FILE_GUID;
UINT32 gBootFlowStartPage = 0;

namespace {

EFI_STATUS BootHotKeyRow(const BOOT_FLOW_ENTRY *Row) { return BootHotKeyOption(); }

}  // namespace

// Rows: flow, page ids A and B, form id, message id and timeout, then the flags open page, use
// callback result, fallback not started, fallback launch, cancel setup, and the callback.
BOOT_FLOW_ENTRY gBootFlowTable[] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr},
    {0xA001, 1, 0, 10004, 0, 0, 1, 1, 0, 0, 0, nullptr},
    {0xA002, 1, 0, 10004, 0, 0, 1, 1, 0, 0, 0, nullptr},
    {1, 0xF00C, 0, 1, 0, 0, 1, 0, 0, 1, 0, nullptr},
    {2, 0x40, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {9, 0x79, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {4, 1, 0, 10004, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {0x0B, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, DrawPlatformBadge},
    {0x0A, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, BootHotKeyRow},
    {6, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, OpenBootMenuFlow},
    {0x1005, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr},  // Its callback is set when a hot key registers.
    {5, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, nullptr},
    {7, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, RequestFastBootFlow},
    {BOOT_FLOW_TABLE_END, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

namespace {

UINT32 ReadFlowVariable(const CHAR16 *Name, EFI_GUID *Guid) {
  UINTN Size = 0;
  VOID *Data = GetVariableAlloc(Name, Guid, nullptr, &Size);
  UINT32 Value = 0;
  if (Data != nullptr && Size >= sizeof(Value)) {
    CopyMem(&Value, Data, sizeof(Value));
  }
  FreePoolAndClear(&Data);
  return Value;
}

// The row of the requested flow: BootFlow (0 when missing), replaced by a non-zero TPMBootFlow.
const BOOT_FLOW_ENTRY *RequestedRow(VOID) {
  UINT32 Flow = ReadFlowVariable(u"BootFlow", &gBootFlowVariableGuid);
  UINT32 Tpm = ReadFlowVariable(u"TPMBootFlow", &gTpmBootFlowVariableGuid);
  if (Tpm != 0) {
    Flow = Tpm;
  }
  for (const BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
    if (Row->Flow == Flow) {
      return Row;
    }
  }
  return nullptr;
}

}  // namespace

VOID SelectBootFlowStartPage(const BOOT_FLOW_ENTRY *Row) {
  const VOID *IdTable = gPageIdTable != nullptr ? gPageIdTable : gCompiledPageIdTable;
  UINTN IdTableSize = gPageIdTable != nullptr ? gPageIdTableSize : gCompiledPageIdTableSize;
  const PAGE_INFO *Page = nullptr;
  for (UINT32 Index = 0; Row != nullptr && !EFI_ERROR(GetPageInfo(Index, &Page)); Index++) {
    UINT16 IdIndex = 0;
    UINT16 FormId = 0;
    CopyMem(&IdIndex, &Page->PageIdIndex, sizeof(IdIndex));
    CopyMem(&FormId, &Page->FormId, sizeof(FormId));
    const PAGE_ID_INFO *PageId = nullptr;
    if (EFI_ERROR(GetPageIdInfo(IdTable, IdTableSize, IdIndex, &PageId))) {
      continue;
    }
    UINT16 Class = 0;
    UINT16 SubClass = 0;
    CopyMem(&Class, &PageId->Class, sizeof(Class));
    CopyMem(&SubClass, &PageId->SubClass, sizeof(SubClass));
    if (Class == Row->PageIdA && SubClass == Row->PageIdB && FormId == Row->FormId) {
      gBootFlowStartPage = Index;
      gEnterSetupRequested = 1;
      return;
    }
  }
}

EFI_STATUS OpenBootMenuFlow(const BOOT_FLOW_ENTRY *Row) { return OpenBootMenuFlow(); }
EFI_STATUS RequestFastBootFlow(const BOOT_FLOW_ENTRY *Row) { return RequestFastBootFlow(); }

EFI_STATUS DispatchBootFlow(VOID) {
  const BOOT_FLOW_ENTRY *Row = RequestedRow();
  if (Row == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Row->Callback != nullptr ? Row->Callback(Row) : EFI_SUCCESS;
  EFI_STATUS Answer = Row->UseCallbackResult ? Status : EFI_UNSUPPORTED;
  // FIXME: no row of the table shows a message yet; a row's message box needs the engine's
  // text message box, which is not reached from here yet.
  if (Row->OpenPage && Row->PageIdA != 0) {
    SelectBootFlowStartPage(Row);
  }
  if (Row->CancelSetup) {
    gEnterSetupRequested = 0;
    Answer = EFI_NOT_STARTED;
  }
  return Answer;
}

EFI_STATUS RunBootFlowFallback(VOID) {
  const BOOT_FLOW_ENTRY *Row = RequestedRow();
  if (Row == nullptr) {
    return EFI_SUCCESS;
  }
  if (Row->PageIdA != 0) {
    SelectBootFlowStartPage(Row);
    return EFI_NOT_STARTED;
  }
  EFI_STATUS Answer = Row->FallbackNotStarted ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  if (Row->FallbackLaunch) {
    (void)LaunchFileOnAnyFileSystem(u"\\EFI\\BOOT\\BOOTX64.EFI");
    EFI_HANDLE Handle = nullptr;
    if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gShellFallbackGuid, EFI_NATIVE_INTERFACE, nullptr))) {
      (void)gBS->UninstallProtocolInterface(Handle, &gShellFallbackGuid, nullptr);
    }
    (void)LaunchFvFileByGuid(&gBuiltinShellFileGuid);
  }
  return Answer;
}

EFI_STATUS ApplyOsIndications(VOID) {
  UINT64 Supported = OS_INDICATIONS_BOOT_TO_FW_UI;
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndicationsSupported"), &gEfiGlobalVariableGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                       sizeof(Supported), &Supported);
  if (Status == EFI_WRITE_PROTECTED) {
    // The platform publishes the variable itself (read-only): go on when it announces the
    // boot-to-firmware request, which is then ours to serve.
    UINT64 Published = 0;
    UINTN PublishedSize = sizeof(Published);
    Status = gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndicationsSupported"), &gEfiGlobalVariableGuid, nullptr,
                              &PublishedSize, &Published);
    if (!EFI_ERROR(Status) && (Published & OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
      Status = EFI_UNSUPPORTED;
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT64 Indications = 0;
  UINTN Size = sizeof(Indications);
  UINT32 Attributes = 0;
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, &Attributes, &Size,
                            &Indications);
  if (Status == EFI_NOT_FOUND) {
    Indications = 0;
    return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                            BOOT_VARIABLE_ATTRIBUTES, sizeof(Indications), &Indications);
  }
  if (EFI_ERROR(Status) || Size != sizeof(Indications)) {
    return EFI_ERROR(Status) ? Status : EFI_VOLUME_CORRUPTED;  // Not an 8-byte request: left alone.
  }
  if ((Indications & OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Flow = BOOT_FLOW_ENTER_SETUP;
  Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            sizeof(Flow), &Flow);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Indications &= ~OS_INDICATIONS_BOOT_TO_FW_UI;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, Attributes,
                          sizeof(Indications), &Indications);
}

VOID EFIAPI ApplyEngineInitDefaults(VOID) {
  gPostAreaLeft = 0;
  gPostAreaTop = 0;
  gPostAreaRight = 80;
  gPostAreaBottom = 24;
  gPostMessageColumn = 0;
  gPostMessageRow = 0;
  (void)ApplyOsIndications();
}

VOID ResetBootFlowState(VOID) { gBootFlowStartPage = 0; }

// The boot-flow table and its two dispatchers, and OsIndications turned into a boot flow.
#include "boot/launch/BootFlow.h"
#include "boot/post/PostHotKeys.h"

#include "engine/EngineState.h"
#include "engine/SetupData.h"
#include "engine/forms/RecordAccess.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextObjects.h"
#include "engine/text/TextScreen.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/SimpleTextOut.h"

// Turns a requested boot flow into actions before and after the boot attempts. ApplyOsIndications,
// run at engine start, writes the operating system's request into BootFlow; RequestedRow later
// reads that variable and TPMBootFlow and picks a row of gBootFlowTable. DispatchBootFlow and
// RunBootFlowFallback each look the row up anew and carry out its fields. Their decisions go out
// through the returned status, gBootFlowStartPage and gEnterSetupRequested. A message box can
// outlive the dispatch, so globals hold it until its timer, the next message or ResetBootFlowState
// destroys it.
EFI_GUID gTpmBootFlowVariableGuid = TPM_BOOT_FLOW_VARIABLE_GUID;
EFI_GUID gShellFallbackGuid = SHELL_FALLBACK_GUID;
EFI_GUID gBuiltinShellFileGuid = BUILTIN_SHELL_FILE_GUID;
UINT32 gBootFlowStartPage = 0;
VOID *gBootFlowMessageBox = nullptr;

namespace {

// Fits the argument-free BootHotKeyOption to the callback type. Flow 0x0A's row sets
// UseCallbackResult, so the launch's status becomes the answer of DispatchBootFlow.
EFI_STATUS BootHotKeyRow(const BOOT_FLOW_ENTRY *Row) { return BootHotKeyOption(); }

// The text record of the row's message box (the box reads its ids while it is shown), and the
// timer that closes it.
MESSAGE_BOX_TEXT gBootFlowMessageText = {};
EFI_EVENT gBootFlowMessageTimer = nullptr;
constexpr UINT64 kHundredNanosecondsPerSecond = 10000000ULL;

// Box and timer are tested apart because a row without a timeout leaves a box with no timer.
// Closing the timer also keeps an old one from firing later and destroying a newer row's box.
VOID DestroyBootFlowMessage(VOID) {
  if (gBootFlowMessageBox != nullptr) {
    (VOID) ControlMethodsOf(gBootFlowMessageBox)->Base.Destroy(gBootFlowMessageBox, TRUE);
    gBootFlowMessageBox = nullptr;
  }
  if (gBootFlowMessageTimer != nullptr) {
    (void)gBS->CloseEvent(gBootFlowMessageTimer);
    gBootFlowMessageTimer = nullptr;
  }
}

// Shows the row's message in a text message box on a cleared text screen; a box of an earlier
// row goes first.
VOID ShowBootFlowMessage(const BOOT_FLOW_ENTRY *Row) {
  DestroyBootFlowMessage();
  if (gConsoleControl != nullptr) {
    (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
  }
  (void)gST->ConOut->Reset(gST->ConOut, FALSE);
  UINTN Columns = 0;
  UINTN Rows = 0;
  if (gST->ConOut->Mode == nullptr ||
      EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), &Columns, &Rows))) {
    Columns = 80;
    Rows = 24;
  }
  gMaxColumns = Columns;
  gMaxRows = Rows;
  ClearTextScreen();
  // The earlier box has to be gone by now: it reads its ids from this same record, which is wiped
  // and refilled for the new row.
  ZeroMem(&gBootFlowMessageText, sizeof(gBootFlowMessageText));
  gBootFlowMessageText.HiiHandle = ~0ULL;  // The driver's own strings.
  gBootFlowMessageText.TextStringId = Row->MessageId;
  VOID *Box = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Control.Base.Create(&Box)) || Box == nullptr) {
    return;
  }
  CONTROL_INFO Record = {};
  Record.HiiHandle = gBootFlowMessageText.HiiHandle;
  Record.ControlFlags = CONTROL_FLAG_USABLE;
  // Points at the file-level record, not a local one, because the box lives on after this function
  // returns and still reads its ids there.
  Record.Opcode = reinterpret_cast<const UINT8 *>(&gBootFlowMessageText);
  // gBootFlowMessageBox is not set yet, so a box that fails to initialize has to be destroyed
  // here.
  if (EFI_ERROR(ControlMethodsOf(Box)->Base.Initialize(Box, &Record))) {
    (VOID) ControlMethodsOf(Box)->Base.Destroy(Box, TRUE);
    return;
  }
  (VOID) gMessageBoxMethods.SetButtons(Box, MESSAGE_BOX_NO_BUTTONS);
  (VOID) ControlMethodsOf(Box)->Base.Draw(Box);
  FlushScreenBuffer();
  gBootFlowMessageBox = Box;
  // The box is already in gBootFlowMessageBox when the timer is armed, so the notification finds
  // it. SetTimer counts in units of 100 ns: a timeout of 5 seconds becomes 50,000,000. If the
  // event cannot be created or armed, the box stays until the next message or ResetBootFlowState.
  if (Row->MessageTimeout != 0) {
    if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CloseBootFlowMessage, nullptr,
                                   &gBootFlowMessageTimer)) ||
        EFI_ERROR(gBS->SetTimer(gBootFlowMessageTimer, TimerRelative,
                                static_cast<UINT64>(Row->MessageTimeout) * kHundredNanosecondsPerSecond))) {
      if (gBootFlowMessageTimer != nullptr) {
        (void)gBS->CloseEvent(gBootFlowMessageTimer);
      }
      gBootFlowMessageTimer = nullptr;
    }
  }
}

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

// Answers 0 when the variable is absent or shorter than four bytes, and uses just the first four
// bytes of a longer one. Flow 0 has a row of its own, which then handles the unreadable request.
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
  // The end marker is tested before the comparison, so a variable holding 0xFFFFFFFF matches
  // nothing. A value without a row, such as 3, gives null, which both dispatchers answer with
  // EFI_SUCCESS.
  for (const BOOT_FLOW_ENTRY *Row = gBootFlowTable; Row->Flow != BOOT_FLOW_TABLE_END; Row++) {
    if (Row->Flow == Flow) {
      return Row;
    }
  }
  return nullptr;
}

}  // namespace

// Walks the pages by index until GetPageInfo fails, comparing class, subclass and form id with the
// row; for flow 4 these are 1, 0 and 10004. Without a match, or with a null row, neither the start
// page nor the setup request changes.
VOID SelectBootFlowStartPage(const BOOT_FLOW_ENTRY *Row) {
  // Table and size hang on the same test so that they always belong together.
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

// The call without an argument picks the other overload, so this is no recursion; the same holds
// for the next wrapper.
EFI_STATUS OpenBootMenuFlow(const BOOT_FLOW_ENTRY *Row) { return OpenBootMenuFlow(); }
EFI_STATUS RequestFastBootFlow(const BOOT_FLOW_ENTRY *Row) { return RequestFastBootFlow(); }

EFI_STATUS DispatchBootFlow(VOID) {
  const BOOT_FLOW_ENTRY *Row = RequestedRow();
  if (Row == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = Row->Callback != nullptr ? Row->Callback(Row) : EFI_SUCCESS;
  // A row without a callback counts as EFI_SUCCESS, so flow 0 answers that. Flow 1 does not set
  // UseCallbackResult and answers EFI_UNSUPPORTED, whether or not its page is found.
  EFI_STATUS Answer = Row->UseCallbackResult ? Status : EFI_UNSUPPORTED;
  // ShowBootFlowMessage uses gST->ConOut without a test of its own and relies on this one.
  if (Row->MessageId != 0 && gST != nullptr && gST->ConOut != nullptr) {
    ShowBootFlowMessage(Row);
  }
  if (Row->OpenPage && Row->PageIdA != 0) {
    SelectBootFlowStartPage(Row);
  }
  // Comes last so that it overrides both the answer and any setup request made above. Flow 7 thus
  // answers EFI_NOT_STARTED whatever RequestFastBootFlow returned.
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
  // A row with a page id ends here, before its fallback flags are looked at. Of the rows in the
  // table, only flow 7 gets as far as the launches below.
  if (Row->PageIdA != 0) {
    SelectBootFlowStartPage(Row);
    return EFI_NOT_STARTED;
  }
  EFI_STATUS Answer = Row->FallbackNotStarted ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  if (Row->FallbackLaunch) {
    (void)LaunchFileOnAnyFileSystem(u"\\EFI\\BOOT\\BOOTX64.EFI");
    SignalProtocolNotify(&gShellFallbackGuid);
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
  // The attributes are kept for the write at the end, because UEFI refuses to rewrite an existing
  // variable with different ones.
  Status = gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, &Attributes, &Size,
                            &Indications);
  if (Status == EFI_NOT_FOUND) {
    Indications = 0;
    return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                            BOOT_VARIABLE_ATTRIBUTES, sizeof(Indications), &Indications);
  }
  // A 4-byte variable reads without error but with the wrong size, giving EFI_VOLUME_CORRUPTED. A
  // 16-byte one already fails the read with EFI_BUFFER_TOO_SMALL, which is passed on.
  if (EFI_ERROR(Status) || Size != sizeof(Indications)) {
    return EFI_ERROR(Status) ? Status : EFI_VOLUME_CORRUPTED;  // Not an 8-byte request: left alone.
  }
  if ((Indications & OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    return EFI_SUCCESS;
  }
  // BootFlow is written before the request bit is cleared: if this write fails, the bit stays set
  // and the request is not lost. The variable is volatile, so the flow does not survive a reset.
  UINT32 Flow = BOOT_FLOW_ENTER_SETUP;
  Status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            sizeof(Flow), &Flow);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Clears bit 0 alone: 0x5 becomes 0x4, and other requests stay pending. Left set, the bit would
  // ask for setup again at the next boot.
  Indications &= ~OS_INDICATIONS_BOOT_TO_FW_UI;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, Attributes,
                          sizeof(Indications), &Indications);
}

VOID EFIAPI CloseBootFlowMessage(EFI_EVENT Event, VOID *Context) {
  if (gBootFlowMessageBox != nullptr) {
    (VOID) ControlMethodsOf(gBootFlowMessageBox)->Base.Destroy(gBootFlowMessageBox, TRUE);
    gBootFlowMessageBox = nullptr;
  }
  // UEFI lets an event be closed from its own notification. The comparison keeps the handle of a
  // different timer from being forgotten while still open.
  if (Event != nullptr) {
    (void)gBS->CloseEvent(Event);
    if (Event == gBootFlowMessageTimer) {
      gBootFlowMessageTimer = nullptr;
    }
  }
}

EFI_STATUS OnEngineInit(VOID) {
  gPostAreaLeft = 0;
  gPostAreaTop = 0;
  gPostAreaRight = 80;
  gPostAreaBottom = 24;
  gPostMessageColumn = 0;
  gPostMessageRow = 0;
  return ApplyOsIndications();
}

VOID EFIAPI ApplyEngineInitDefaults(VOID) { (void)OnEngineInit(); }

// gEnterSetupRequested is left alone, so a setup request made by SelectBootFlowStartPage outlives
// this reset.
VOID ResetBootFlowState(VOID) {
  DestroyBootFlowMessage();
  gBootFlowStartPage = 0;
}

// The board's handlers around booting and setup entry: the CSM policy at the boot order's save,
// the legacy-region copy of the ACPI and SMBIOS entry points, the Windows boot manager fallback,
// the console-ready group, the count of boot-option saves, and the platform services' calls.
#include "boot/hooks/BoardHooks.h"

#include "boot/launch/BootLaunch.h"
#include "platform/Guid/Acpi.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/BootPlatformServices.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/SimpleTextIn.h"

// Looks up platform services, variables and system tables at fixed moments of a boot, and skips
// its work when what it needs is absent. The CSM policy runs in two stages: a registration samples
// the starting state into globals, and a notification at the boot order's save compares the edited
// Setup with it. The legacy region works as a pair too: copying the tables records where the root
// pointer went, and clearing uses that record. The console-ready signal either goes out at once or
// waits on an event. Forwarders near the end give the engine its own names for these handlers, and
// the reset returns the globals to their start values.
EFI_GUID gConsoleReadyGroupGuid = CONSOLE_READY_GROUP_GUID;
EFI_GUID gSecureBootSetupVariableGuid = SECURE_BOOT_SETUP_VARIABLE_GUID;
EFI_GUID gDefaultBootOrderVariableGuid = DEFAULT_BOOT_ORDER_VARIABLE_GUID;
EFI_GUID gDefaultLegacyDevOrderVariableGuid = DEFAULT_LEGACY_DEV_ORDER_VARIABLE_GUID;
EFI_GUID gSetUpdateCountVariableGuid = SET_UPDATE_COUNT_VARIABLE_GUID;

LEGACY_REGION_COPY gLegacyRsdpCopy = {nullptr, 0};
UINT8 gCsmModeAtStart = 0;
UINT8 gForceCsmEnable = 0;

namespace {

// SYSCFG and the fixed-range MTRRs of E0000-FFFFF, in the order they are opened and restored.
constexpr UINT32 kSyscfgMsr = 0xC0010010;
// Bit 19 makes the read-DRAM and write-DRAM bits of the fixed MTRRs visible to software, and bit
// 18 puts them into effect. Each MTRR holds eight ranges of 4 KB, so the four below span 4 x 32
// KB, the whole of E0000-FFFFF.
constexpr UINT64 kSyscfgFixedMtrrBits = (1ULL << 18) | (1ULL << 19);  // MtrrFixDramEn, MtrrFixDramModEn.
constexpr UINT32 kLegacyRegionMtrrs[] = {0x26E, 0x26F, 0x26C, 0x26D};
// Every 4 KB range reads and writes DRAM.
constexpr UINT64 kMtrrDramReadWrite = 0x1818181818181818ULL;
// ACPI root pointers: 20 bytes in revision 0 (ACPI 1.0), 36 bytes from revision 2 on.
constexpr UINTN kRsdpSize = 36;
constexpr UINTN kRsdpRevision0Size = 20;
// The revision byte follows the 8-byte signature, the checksum byte and the 6-byte OEM id: 8 + 1 +
// 6 = 15.
constexpr UINTN kRsdpRevisionOffset = 15;
constexpr UINTN kSmbiosEntryPointSize = 31;
// Legacy software looks for the ACPI and SMBIOS anchors on 16-byte boundaries only, so a copy
// placed elsewhere would not be found.
constexpr UINTN kLegacyCopyAlignment = 16;
constexpr UINTN kLoaderPathLength = 100;  // At most 99 characters and a terminator.

// One slot per entry of kLegacyRegionMtrrs, meaningful only between an open and its close. Opens
// and closes must pair: a second open would save the already opened values, and a close without an
// open would write zeros to the MTRRs.
UINT64 gSavedLegacyMtrrs[sizeof(kLegacyRegionMtrrs) / sizeof(kLegacyRegionMtrrs[0])] = {};
EFI_EVENT gCsmPolicyEvent = nullptr;
EFI_EVENT gConsoleInputEvent = nullptr;
UINT8 gConsoleReadySignalled = 0;

// Turns a located but null interface into EFI_NOT_FOUND, so a successful status guarantees that
// *Service is not null. The callers rely on this and check only the status before they look at a
// service's function pointers.
template <typename T>
EFI_STATUS LocateService(EFI_GUID *Guid, T **Service) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(Guid, nullptr, &Interface);
  if (!EFI_ERROR(Status) && Interface == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  *Service = EFI_ERROR(Status) ? nullptr : static_cast<T *>(Interface);
  return Status;
}

// Probes with a one-byte buffer: a longer variable answers EFI_BUFFER_TOO_SMALL, which proves that
// it exists just as success does. Other errors count as absent.
BOOLEAN VariableExists(const CHAR16 *Name, EFI_GUID *Guid) {
  UINT8 Byte = 0;
  UINTN Size = sizeof(Byte);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Size, &Byte);
  return (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) ? TRUE : FALSE;
}

// Size 0 with attributes 0 is the UEFI way to delete a variable. The status is dropped, so a
// variable that does not exist is no failure.
VOID DeleteVariable(const CHAR16 *Name, EFI_GUID *Guid) {
  (void)gRT->SetVariable(const_cast<CHAR16 *>(Name), Guid, 0, 0, nullptr);
}

// Byte Offset of the stored Setup variable; FALSE when it cannot be read that far.
BOOLEAN ReadSetupByte(UINTN Offset, UINT8 *Value) {
  UINTN Size = 0;
  UINT8 *Setup = static_cast<UINT8 *>(GetVariableAlloc(u"Setup", &gSetupVariableGuid, nullptr, &Size));
  // Offset 434 needs a variable of at least 435 bytes. On FALSE *Value is left as it was, so
  // callers must test the result before they use it.
  BOOLEAN Read = (Setup != nullptr && Offset < Size) ? TRUE : FALSE;
  if (Read) {
    *Value = Setup[Offset];
  }
  FreePoolAndClear(&Setup);
  return Read;
}

VOID *FindConfigurationTable(const EFI_GUID *Guid) {
  for (UINTN Index = 0; gST != nullptr && Index < gST->NumberOfTableEntries; Index++) {
    if (CompareMem(&gST->ConfigurationTable[Index].VendorGuid, Guid, sizeof(EFI_GUID)) == 0) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

// A folder name the loader hint gives: terminated in its field, one path component.
BOOLEAN IsPlainFolderName(const CHAR16 *Folder, UINTN Capacity) {
  UINTN Length = 0;
  while (Length < Capacity && Folder[Length] != 0) {
    if (Folder[Length] == u'\\' || Folder[Length] == u'/' || Folder[Length] == u':') {
      return FALSE;
    }
    Length++;
  }
  if (Length == 0 || Length == Capacity) {
    return FALSE;
  }
  return (Length <= 2 && Folder[0] == u'.' && (Length == 1 || Folder[1] == u'.')) ? FALSE : TRUE;
}

// Whether a file opens read-only on a volume.
BOOLEAN FileOpensOn(EFI_HANDLE Handle, const CHAR16 *Path) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface)) || Interface == nullptr) {
    return FALSE;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root)) || Root == nullptr) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  BOOLEAN Opened = (!EFI_ERROR(Root->Open(Root, &File, const_cast<CHAR16 *>(Path), EFI_FILE_MODE_READ, 0)) &&
                    File != nullptr)
                       ? TRUE
                       : FALSE;
  if (Opened) {
    (void)File->Close(File);
  }
  (void)Root->Close(Root);
  return Opened;
}

}  // namespace

// Succeeds without a call when the service is there but has no Poll; otherwise the result is the
// locate error or what Poll returned. The boot-event and loader-hint calls below follow the same
// pattern.
EFI_STATUS NotifyPostKeyService(VOID) {
  POST_KEY_SERVICE_PROTOCOL *Service = nullptr;
  EFI_STATUS Status = LocateService(&gPostKeyServiceProtocolGuid, &Service);
  return EFI_ERROR(Status) || Service->Poll == nullptr ? Status : Service->Poll(Service, 0);
}

EFI_STATUS BeforeEfiBootService(VOID) {
  BOOT_EVENT_PROTOCOL *Service = nullptr;
  EFI_STATUS Status = LocateService(&gBootEventProtocolGuid, &Service);
  return EFI_ERROR(Status) || Service->BeforeStartImage == nullptr ? Status : Service->BeforeStartImage();
}

EFI_STATUS AfterEfiBootService(VOID) {
  BOOT_EVENT_PROTOCOL *Service = nullptr;
  EFI_STATUS Status = LocateService(&gBootEventProtocolGuid, &Service);
  return EFI_ERROR(Status) || Service->AfterStartImage == nullptr ? Status : Service->AfterStartImage();
}

EFI_STATUS EnterSetupLoaderService(VOID) {
  OS_LOADER_HINT_PROTOCOL *Service = nullptr;
  EFI_STATUS Status = LocateService(&gOsLoaderHintProtocolGuid, &Service);
  return EFI_ERROR(Status) || Service->EnterSetup == nullptr ? Status : Service->EnterSetup();
}

//
// The CSM policy.
//

EFI_STATUS RegisterCsmDefaultPolicy(VOID) {
  DeleteVariable(u"VgaNotFoundFlag", &gSetupVariableGuid);
  UINT8 Mode = 0;
  // An unreadable Setup counts as mode 1, so the later policy sees no change from 2 to 1 and
  // leaves the default orders in place.
  gCsmModeAtStart = ReadSetupByte(SETUP_CSM_MODE_OFFSET, &Mode) ? Mode : 1;
  gForceCsmEnable = VariableExists(u"ForceCsmEnable", &gSetupVariableGuid);
  // A session started again before a save keeps one registration, not two.
  if (gCsmPolicyEvent != nullptr) {
    (void)gBS->CloseEvent(gCsmPolicyEvent);
    gCsmPolicyEvent = nullptr;
  }
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ApplyCsmDefaultPolicy, nullptr, &gCsmPolicyEvent);
  if (EFI_ERROR(Status)) {
    gCsmPolicyEvent = nullptr;
    return Status;
  }
  VOID *Registration = nullptr;
  Status = gBS->RegisterProtocolNotify(&gBootOrderSaveNotifyGuid, gCsmPolicyEvent, &Registration);
  // Without the registration nothing would ever signal the event, so it is closed, and the null
  // global tells later calls that none is pending.
  if (EFI_ERROR(Status)) {
    (void)gBS->CloseEvent(gCsmPolicyEvent);
    gCsmPolicyEvent = nullptr;
  }
  return Status;
}

VOID EFIAPI ApplyCsmDefaultPolicy(EFI_EVENT Event, VOID *Context) {
  // Closing the event before anything else makes the policy run once, even when one of the returns
  // below ends it early. Clearing the global keeps the reset and a new registration from closing
  // the same event again.
  if (Event != nullptr) {
    (void)gBS->CloseEvent(Event);
    if (Event == gCsmPolicyEvent) {
      gCsmPolicyEvent = nullptr;
    }
  }
  SETUP_VARIABLE_ACCESS_PROTOCOL *Access = nullptr;
  if (EFI_ERROR(LocateService(&gSetupVariableAccessProtocolGuid, &Access)) || Access->FindVariableInCache == nullptr) {
    return;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  // The policy writes bytes 439 to 443, so the cached Setup must hold at least 439 + 5 = 444
  // bytes; that also covers bytes 433 and 434.
  if (EFI_ERROR(Access->FindVariableInCache(u"Setup", &gSetupVariableGuid, &Data, &Size)) || Data == nullptr ||
      Size < SETUP_CSM_DEPENDENT_OFFSET + SETUP_CSM_DEPENDENT_COUNT) {
    return;  // No cached Setup that holds the policy's bytes: nothing to adjust.
  }
  UINT8 *Setup = static_cast<UINT8 *>(Data);
  VOID *SecureData = nullptr;
  UINTN SecureSize = 0;
  BOOLEAN SecureBootWanted =
      (!EFI_ERROR(Access->FindVariableInCache(u"SecureBootSetup", &gSecureBootSetupVariableGuid, &SecureData,
                                               &SecureSize)) &&
       SecureData != nullptr && SecureSize >= 1 && static_cast<UINT8 *>(SecureData)[0] == 1)
          ? TRUE
          : FALSE;
  // A nonzero request wins outright and leaves the dependent bytes alone. With request 0 and
  // secure boot set to 1, the mode becomes 2 and bytes 439-443 become 0, 5, 5, 2, 5. If
  // ForceCsmEnable exists, the mode then goes back to 1, but the dependent bytes keep those
  // values.
  if (Setup[SETUP_CSM_REQUEST_OFFSET] != 0) {
    Setup[SETUP_CSM_MODE_OFFSET] = Setup[SETUP_CSM_REQUEST_OFFSET];
  } else {
    Setup[SETUP_CSM_MODE_OFFSET] = SecureBootWanted ? 2 : 1;
    static constexpr UINT8 kDependent[SETUP_CSM_DEPENDENT_COUNT] = {0, 5, 5, 2, 5};
    CopyMem(Setup + SETUP_CSM_DEPENDENT_OFFSET, kDependent, sizeof(kDependent));
    if (gForceCsmEnable) {
      Setup[SETUP_CSM_MODE_OFFSET] = 1;
    }
  }
  // gCsmModeAtStart was sampled when the policy was registered, because the cached mode has just
  // been overwritten and can no longer show the change.
  if (gCsmModeAtStart == 2 && Setup[SETUP_CSM_MODE_OFFSET] == 1) {
    DeleteVariable(u"DefaultBootOrder", &gDefaultBootOrderVariableGuid);
    DeleteVariable(u"DefaultLegacyDevOrder", &gDefaultLegacyDevOrderVariableGuid);
  }
}

//
// The legacy BIOS region.
//

VOID EFIAPI CopyLegacyRegionTables(VOID) {
  // The ACPI 2.0 table is preferred, and the 1.0 table serves only when there is none.
  const UINT8 *Rsdp = static_cast<const UINT8 *>(FindConfigurationTable(&gEfiAcpi20TableGuid));
  if (Rsdp == nullptr) {
    Rsdp = static_cast<const UINT8 *>(FindConfigurationTable(&gEfiAcpi10TableGuid));
  }
  if (Rsdp == nullptr) {
    return;  // EFI_NOT_FOUND: no ACPI tables.
  }
  LEGACY_TABLE_COPY_PROTOCOL *Copier = nullptr;
  if (EFI_ERROR(LocateService(&gLegacyTableCopyProtocolGuid, &Copier)) || Copier->Copy == nullptr) {
    return;
  }
  if (VariableExists(u"Exitflag", &gLegacyTableCopyProtocolGuid)) {
    return;
  }
  // An ACPI 1.0 root pointer ends after 20 bytes: the copy reads no further than it goes.
  UINTN RsdpSize = Rsdp[kRsdpRevisionOffset] == 0 ? kRsdpRevision0Size : kRsdpSize;
  LEGACY_TABLE_COPY_RESULT Result = {nullptr, 0};
  // Only the root pointer's place is recorded, as it is the one copy that ClearLegacyRsdpCopy
  // zeroes. A failed copy leaves the earlier record unchanged and does not stop the marker and
  // SMBIOS copies.
  if (!EFI_ERROR(Copier->Copy(Rsdp, kLegacyCopyAlignment, RsdpSize, &Result)) && Result.Address != nullptr) {
    gLegacyRsdpCopy.Address = Result.Address;
    gLegacyRsdpCopy.Size = Result.Size;
  }
  static const UINT8 kMarker[] = {'I', 'F', 'E', '$', 0};
  (void)Copier->Copy(kMarker, kLegacyCopyAlignment, sizeof(kMarker), nullptr);
  const VOID *Smbios = FindConfigurationTable(&gEfiSmbiosTableGuid);
  if (Smbios != nullptr) {
    (void)Copier->Copy(Smbios, kLegacyCopyAlignment, kSmbiosEntryPointSize, nullptr);
  }
}

VOID SetLegacyRegionDramAccess(BOOLEAN Open) {
  // SYSCFG is read afresh on each call and written back at the end, so both the open and the close
  // leave it as they found it. The bits must be set before the loop, or the DRAM bits in the MTRRs
  // could not be read or changed.
  UINT64 Syscfg = AsmReadMsr64(kSyscfgMsr);
  (void)AsmWriteMsr64(kSyscfgMsr, Syscfg | kSyscfgFixedMtrrBits);
  for (UINTN Index = 0; Index < sizeof(kLegacyRegionMtrrs) / sizeof(kLegacyRegionMtrrs[0]); Index++) {
    if (Open) {
      gSavedLegacyMtrrs[Index] = AsmReadMsr64(kLegacyRegionMtrrs[Index]);
      (void)AsmWriteMsr64(kLegacyRegionMtrrs[Index], kMtrrDramReadWrite);
    } else {
      (void)AsmWriteMsr64(kLegacyRegionMtrrs[Index], gSavedLegacyMtrrs[Index]);
    }
  }
  (void)AsmWriteMsr64(kSyscfgMsr, Syscfg);
}

VOID ClearLegacyRsdpCopy(VOID) {
  UINT8 Mode = 0;
  // The mode comes from the stored Setup, not from the cached copy being edited. The MTRRs are not
  // touched unless there is a copy to clear and the mode reads as 1.
  if (gLegacyRsdpCopy.Address == nullptr || !ReadSetupByte(SETUP_CSM_MODE_OFFSET, &Mode) || Mode != 1) {
    return;
  }
  // The region must accept writes to DRAM before ZeroMem, or the zeroes might not reach the copy;
  // the saved MTRR values come back straight afterwards.
  SetLegacyRegionDramAccess(TRUE);
  ZeroMem(gLegacyRsdpCopy.Address, gLegacyRsdpCopy.Size);
  SetLegacyRegionDramAccess(FALSE);
}

//
// The Windows boot manager fallback.
//

VOID EFIAPI BootWindowsLoaderFallback(VOID) {
  OS_LOADER_HINT_PROTOCOL *Hint = nullptr;
  if (EFI_ERROR(LocateService(&gOsLoaderHintProtocolGuid, &Hint)) || Hint->GetRecord == nullptr ||
      Hint->WantsFallback == nullptr) {
    return;
  }
  OS_LOADER_HINT_RECORD Record;
  ZeroMem(&Record, sizeof(Record));
  if (EFI_ERROR(Hint->GetRecord(&Record)) || Record.Valid != 1 || !Hint->WantsFallback()) {
    return;
  }
  // The folder names one directory under \EFI: a name that would lead elsewhere is not followed.
  if (!IsPlainFolderName(Record.Folder, OS_LOADER_HINT_FOLDER_LENGTH)) {
    return;
  }
  CHAR16 Path[kLoaderPathLength];
  UINTN Length = FormatString(Path, kLoaderPathLength, u"EFI\\%s\\Boot\\bootmgfw.efi", Record.Folder);
  // The fixed part of the path is 22 characters, so a folder of up to 77 fits in the 99 available.
  // One of 78 would need 100 and ends the fallback here.
  if (Length != StrLen(Record.Folder) + StrLen(u"EFI\\\\Boot\\bootmgfw.efi")) {
    return;  // Cut at 99 characters, it would name another file.
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, &Interface)) || Interface == nullptr) {
      continue;
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = static_cast<EFI_BLOCK_IO_PROTOCOL *>(Interface);
    // Removable media are passed over first, so the file is looked for only on fixed volumes.
    if (BlockIo->Media == nullptr || BlockIo->Media->RemovableMedia || !FileOpensOn(Handles[Index], Path)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *FilePath = FileDevicePath(Handles[Index], Path);
    if (FilePath == nullptr) {
      continue;
    }
    EFI_HANDLE Image = nullptr;
    EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, FilePath, nullptr, 0, &Image);
    FreePoolAndClear(&FilePath);
    // If a started image returns, the loop goes on to the next volume that has the file, so
    // several loaders may be tried in one call. The notification comes before each start, for
    // those who must act ahead of StartImage.
    if (!EFI_ERROR(Status)) {
      SignalProtocolNotify(&gBeforeStartImageGuid);
      (void)gBS->StartImage(Image, nullptr, nullptr);
    }
  }
  FreePoolAndClear(&Handles);
}

//
// The console-ready group.
//

VOID SignalConsoleReadyGroup(VOID) {
  // This and WaitForConsoleInput call each other, but not endlessly: the wait calls back only once
  // ConIn is set, and then this branch is not taken.
  if (gST == nullptr || gST->ConIn == nullptr) {
    WaitForConsoleInput(nullptr, nullptr);
    return;
  }
  (void)SignalEventGroup(&gConsoleReadyGroupGuid);
}

VOID EFIAPI WaitForConsoleInput(EFI_EVENT Event, VOID *Context) {
  if (gConsoleReadySignalled != 0) {
    return;
  }
  if (gST != nullptr && gST->ConIn != nullptr) {
    // Set before the group is signalled, so that a handler of the group that leads back here
    // returns at once.
    gConsoleReadySignalled = 1;
    if (gConsoleInputEvent != nullptr) {
      (void)gBS->CloseEvent(gConsoleInputEvent);
      gConsoleInputEvent = nullptr;
    }
    SignalConsoleReadyGroup();
    return;
  }
  // Wait for the console input protocol; one registration serves every later arrival.
  if (gConsoleInputEvent != nullptr) {
    return;
  }
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, WaitForConsoleInput, nullptr, &gConsoleInputEvent))) {
    gConsoleInputEvent = nullptr;
    return;
  }
  VOID *Registration = nullptr;
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&gEfiSimpleTextInProtocolGuid, gConsoleInputEvent, &Registration))) {
    (void)gBS->CloseEvent(gConsoleInputEvent);
    gConsoleInputEvent = nullptr;
  }
}

//
// The count of boot-option saves.
//

VOID EFIAPI IncrementSetUpdateCount(VOID) {
  UINT32 Count = 0;
  UINTN Size = sizeof(Count);
  // A missing variable, or one that is not exactly four bytes, starts the count over, so 1 is
  // written. The count wraps from 0xFFFFFFFF to 0.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SetUpdateCountVar"), &gSetUpdateCountVariableGuid, nullptr,
                                 &Size, &Count)) ||
      Size != sizeof(Count)) {
    Count = 0;
  }
  Count++;
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"SetUpdateCountVar"), &gSetUpdateCountVariableGuid,
                         BOOT_VARIABLE_ATTRIBUTES, sizeof(Count), &Count);
}

//
// The engine's names of these handlers.
//

VOID EFIAPI CallPostKeyCheckProvider(VOID *Event, VOID *Context) { (void)NotifyPostKeyService(); }
VOID EFIAPI NotifyBootStartProvider(VOID) { (void)BeforeEfiBootService(); }
VOID EFIAPI NotifyBootReturnProvider(VOID) { (void)AfterEfiBootService(); }
VOID EFIAPI NotifySetupEntryProvider(VOID) { (void)EnterSetupLoaderService(); }
// Only registers the policy; the Setup bytes change later, when ApplyCsmDefaultPolicy is signalled
// at the boot order's save.
VOID EFIAPI ApplyCsmPolicy(VOID) { (void)RegisterCsmDefaultPolicy(); }
VOID EFIAPI ClearLegacyRegion(VOID) { ClearLegacyRsdpCopy(); }
VOID EFIAPI SignalPostScreenGroup(VOID) { SignalConsoleReadyGroup(); }

// Closes the pending events before the values their handlers use are cleared. With the record of
// the copy gone, ClearLegacyRsdpCopy does nothing until tables are copied again.
VOID ResetBootTimeHooksState(VOID) {
  if (gCsmPolicyEvent != nullptr) {
    (void)gBS->CloseEvent(gCsmPolicyEvent);
    gCsmPolicyEvent = nullptr;
  }
  if (gConsoleInputEvent != nullptr) {
    (void)gBS->CloseEvent(gConsoleInputEvent);
    gConsoleInputEvent = nullptr;
  }
  gConsoleReadySignalled = 0;
  gLegacyRsdpCopy = {nullptr, 0};
  gCsmModeAtStart = 0;
  gForceCsmEnable = 0;
  ZeroMem(gSavedLegacyMtrrs, sizeof(gSavedLegacyMtrrs));
}

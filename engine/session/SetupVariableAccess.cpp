// The setup-variable access service with its lent copies, and the engine state protocol.
#include "engine/session/SetupVariableAccess.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/Services.h"
#include "engine/cache/VariableRules.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/seams/UpdateSeam.h"
#include "engine/text/PopupClasses.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PostManager.h"
#include "platform/Protocol/SystemInfoServices.h"

namespace {

// Lends other drivers copies of the cached setup variables, takes their edits back, and publishes
// this and the post-key state as two protocols. Lend fills a copy and a snapshot from the cache
// with the password bytes zeroed. CommitLent later compares the two and moves just the changed
// bytes into the cache. An edit therefore reaches the cache only when a commit runs, and the calls
// that lend commit first, because lending again overwrites the copy. Direct loads and saves by
// index bypass the copies but protect the same password bytes.
VOID EFIAPI RunHddSecurityOnce(VOID) { RunHddSecurityCommandOnce(); }

// Fills the seventh slot of the access table, so that a driver calling it gets a success instead
// of jumping through a null pointer.
EFI_STATUS EFIAPI ReservedSuccess(VOID) { return EFI_SUCCESS; }

}  // namespace

// Filled by position, so the order must match the protocol's declaration. Loading and saving go
// through the Access wrappers, which mask or keep the password bytes; the plain cache functions
// would not.
SETUP_VARIABLE_ACCESS_PROTOCOL gSetupVariableAccessProtocol = {
    GetVariableCacheTables, AccessSaveVariableData, AccessLoadVariableData, ShowMessageBoxById,
    FindVariableInCache,    GetGuiBusyFlags,        ReservedSuccess,        ShowTextInput,
    LaunchUserProfileTool,  LoadStandardDefaults,
};

ENGINE_STATE_PROTOCOL gEngineStateProtocol = {GetPostKeyState, StopPostKeyTimer, RunHddSecurityOnce};

// Located anew by each InstallEngineStateProtocol call; null when the platform publishes no
// policy.
VOID *gPostPasswordPolicy = nullptr;
// Owned here: the page of one launch stays allocated until the next launch or the state reset
// frees it.
LAYOUT_NODE *gUserProfilePage = nullptr;
VOID *gUserProfileCallback = nullptr;

// HDD_SECURITY_CONFIG: nine 16-bit state words, then the user and the master password (32
// characters each).
const SECRET_FIELDS gSecretFields[] = {
    {VARIABLE_INDEX_SETUP_PASSWORDS, 0, PASSWORD_FIELDS_BYTES},
    {VARIABLE_INDEX_HDD_SECURITY, 18, 2 * 32 * sizeof(CHAR16)},
};
const UINTN gSecretFieldCount = sizeof(gSecretFields) / sizeof(gSecretFields[0]);

namespace {

// One variable as lent out: the copy the caller sees and what it held when it was handed out.
struct LENT_COPY {
  // The caller writes into this buffer directly; no call announces an edit.
  UINT8 *Data;
  // A byte of Data that differs from this one is an edit not yet committed.
  UINT8 *Snapshot;
  UINTN Size;
};

// Indexed by variable index. Slots never lent hold null buffers.
LENT_COPY *sLent = nullptr;
UINTN sLentCount = 0;
// Its Data pointers refer to buffers owned by sLent, so only the array itself is freed through
// this pointer.
VARIABLE_CACHE_ENTRY *sLentCache = nullptr;  // GetVariableCacheTables' copy of the cache array.
UINTN sLentCacheCount = 0;
VOID *sLentTable = nullptr;                  // Its copy of the variable table.
UINTN sLentTableSize = 0;
EFI_HANDLE sAccessHandle = nullptr;
EFI_HANDLE sEngineStateHandle = nullptr;
POST_MANAGER_PROTOCOL *sPostManager = nullptr;

// The lower bound is tested before the subtraction, which would otherwise wrap. For the HDD record
// the field starts at 18 and is 128 bytes long, so offsets 18 to 145 are secret while 17 and 146
// are not.
BOOLEAN IsSecretByte(UINT32 Index, UINTN Offset) {
  for (UINTN Field = 0; Field < gSecretFieldCount; Field++) {
    const SECRET_FIELDS &Secret = gSecretFields[Field];
    if (Secret.VariableIndex == Index && Offset >= Secret.Offset && Offset - Secret.Offset < Secret.Size) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN HasSecrets(UINT32 Index) {
  for (UINTN Field = 0; Field < gSecretFieldCount; Field++) {
    if (gSecretFields[Field].VariableIndex == Index) {
      return TRUE;
    }
  }
  return FALSE;
}

// Checks the index against both the cache and the variable table, whose counts can differ. Null
// means there is no such entry; an entry with null Data is known but not loaded.
const VARIABLE_CACHE_ENTRY *CacheEntry(UINT32 Index) {
  if (gVariableCache == nullptr || Index >= gVariableCacheCount || Index >= GetVariableCount()) {
    return nullptr;
  }
  return &gVariableCache[Index];
}

// The lent-copy slot of an index, the slot array grown to the variable count first.
LENT_COPY *LentSlot(UINT32 Index) {
  UINTN Count = GetVariableCount();
  if (Index >= Count) {
    return nullptr;
  }
  if (sLentCount < Count) {
    // The result goes to sLent only on success, so a failed growth leaves pointer and count
    // matching. Growth can move the array, so a slot pointer must not be kept across a later
    // LentSlot call.
    auto *Grown = static_cast<LENT_COPY *>(
        ReallocateZeroPool(sLent, sLentCount * sizeof(LENT_COPY), Count * sizeof(LENT_COPY)));
    if (Grown == nullptr) {
      return nullptr;
    }
    sLent = Grown;
    sLentCount = Count;
  }
  return &sLent[Index];
}

VOID FreeLent(LENT_COPY *Lent) {
  FreePoolAndClear(&Lent->Data);
  FreePoolAndClear(&Lent->Snapshot);
  Lent->Size = 0;
}

// Takes one lent copy's changes into its cache entry.
VOID CommitLent(UINT32 Index) {
  // Does nothing for an index that was never lent or whose cache entry holds no data, so the
  // commit loop can call it for every slot.
  const VARIABLE_CACHE_ENTRY *Entry = CacheEntry(Index);
  if (Index >= sLentCount || Entry == nullptr || Entry->Data == nullptr || sLent[Index].Data == nullptr) {
    return;
  }
  LENT_COPY *Lent = &sLent[Index];
  UINT8 *Cached = static_cast<UINT8 *>(Entry->Data);
  // The cached value may have changed size since it was lent. With 8 bytes lent and 6 cached, only
  // the first 6 are compared.
  UINTN Size = Lent->Size < Entry->Size ? Lent->Size : static_cast<UINTN>(Entry->Size);
  for (UINTN Offset = 0; Offset < Size; Offset++) {
    // The comparison is with the snapshot, not the cache, so that newer engine values survive. If
    // 5 was lent and the cache now holds 7, an untouched 5 leaves the 7 alone, while a caller's 9
    // replaces it. Secret bytes are skipped, so the masking zeros cannot overwrite a password.
    if (Lent->Data[Offset] != Lent->Snapshot[Offset] && !IsSecretByte(Index, Offset)) {
      Cached[Offset] = Lent->Data[Offset];
      // Marks the edit as taken; otherwise the next commit would apply it again over a later
      // change in the cache.
      Lent->Snapshot[Offset] = Lent->Data[Offset];
    }
  }
}

// Makes the lent copy of Index show the cache; a buffer of the right size is kept, so that a
// caller's earlier pointer stays good while the size does not change.
EFI_STATUS Lend(UINT32 Index, VOID **Data, UINTN *Size) {
  *Data = nullptr;
  *Size = 0;
  const VARIABLE_CACHE_ENTRY *Entry = CacheEntry(Index);
  LENT_COPY *Lent = LentSlot(Index);
  if (Entry == nullptr || Lent == nullptr) {
    // Tells an unknown index apart from a slot array that could not grow.
    return Entry == nullptr ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  if (Entry->Data == nullptr || Entry->Size == 0) {
    return EFI_SUCCESS;  // Known but not loaded: nothing to lend.
  }
  UINTN EntrySize = static_cast<UINTN>(Entry->Size);
  // A changed size replaces both buffers, and pointers handed out earlier for this variable become
  // invalid.
  if (Lent->Data == nullptr || Lent->Size != EntrySize) {
    FreeLent(Lent);
    Lent->Data = static_cast<UINT8 *>(AllocatePool(EntrySize));
    Lent->Snapshot = static_cast<UINT8 *>(AllocatePool(EntrySize));
    // Both buffers or neither: a copy without a snapshot could not be compared at commit time.
    if (Lent->Data == nullptr || Lent->Snapshot == nullptr) {
      FreeLent(Lent);
      return EFI_OUT_OF_RESOURCES;
    }
    Lent->Size = EntrySize;
  }
  // Discards edits not yet committed, which is why callers of Lend run CommitLentVariableCopies
  // first.
  CopyMem(Lent->Data, Entry->Data, EntrySize);
  MaskSecretFields(Index, Lent->Data, EntrySize);
  // Taken after masking, so the zeroed password bytes match on both sides and do not look like
  // edits.
  CopyMem(Lent->Snapshot, Lent->Data, EntrySize);
  *Data = Lent->Data;
  *Size = EntrySize;
  return EFI_SUCCESS;
}

// Copies the password fields of From into Data (both of variable Index).
VOID KeepSecretFields(UINT32 Index, UINT8 *Data, UINTN Size, const UINT8 *From, UINTN FromSize) {
  // Secret bytes that From does not cover become 0 instead of keeping what Data held. Bytes
  // outside the password fields are left alone.
  for (UINTN Offset = 0; Offset < Size; Offset++) {
    if (IsSecretByte(Index, Offset)) {
      Data[Offset] = (From != nullptr && Offset < FromSize) ? From[Offset] : 0;
    }
  }
}

}  // namespace

// Null Data is accepted, because AccessLoadVariableData passes on the result of a failed load.
VOID MaskSecretFields(UINT32 Index, UINT8 *Data, UINTN Size) {
  if (Data == nullptr) {
    return;
  }
  for (UINTN Offset = 0; Offset < Size; Offset++) {
    if (IsSecretByte(Index, Offset)) {
      Data[Offset] = 0;
    }
  }
}

VOID CommitLentVariableCopies(VOID) {
  for (UINTN Index = 0; Index < sLentCount; Index++) {
    CommitLent(static_cast<UINT32>(Index));
  }
}

// The opposite direction to CommitLentVariableCopies: the cache overwrites the copies in place, so
// callers' pointers stay good but uncommitted edits are lost. Commit first where those edits must
// count.
VOID ResyncLentVariableCopies(VOID) {
  for (UINTN Index = 0; Index < sLentCount; Index++) {
    LENT_COPY *Lent = &sLent[Index];
    if (Lent->Data == nullptr) {
      continue;
    }
    const VARIABLE_CACHE_ENTRY *Entry = CacheEntry(static_cast<UINT32>(Index));
    // An entry that is gone or has another size cannot be copied into the existing buffer. The old
    // bytes stay until Lend replaces the buffer.
    if (Entry != nullptr && Entry->Data != nullptr && Entry->Size == Lent->Size) {
      CopyMem(Lent->Data, Entry->Data, Lent->Size);
      MaskSecretFields(static_cast<UINT32>(Index), Lent->Data, Lent->Size);
    }
    // Runs even when nothing was copied, so that stale bytes are not later committed as edits.
    CopyMem(Lent->Snapshot, Lent->Data, Lent->Size);
  }
}

// Tables must have room for two pointers: the cache array, then the variable table. Either stays
// null when the engine has nothing to show for it.
EFI_STATUS EFIAPI GetVariableCacheTables(VOID **Tables) {
  if (Tables == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tables[0] = nullptr;
  Tables[1] = nullptr;
  // The Lend calls below refresh every copy from the cache, so pending edits have to be taken over
  // before that.
  CommitLentVariableCopies();
  UINTN Count = GetVariableCount();
  if (gVariableCache != nullptr && Count != 0) {
    // Limits the walk to the smaller count, so that each index exists in both the table and the
    // cache.
    if (Count > gVariableCacheCount) {
      Count = gVariableCacheCount;
    }
    // The array is reused while the count is unchanged, which keeps a pointer from an earlier call
    // usable.
    if (sLentCacheCount != Count) {
      FreePoolAndClear(&sLentCache);
      sLentCacheCount = 0;
      sLentCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(Count * sizeof(VARIABLE_CACHE_ENTRY)));
      if (sLentCache == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      sLentCacheCount = Count;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      VOID *Data = nullptr;
      UINTN Size = 0;
      // One variable that cannot be lent appears as an empty entry and does not fail the whole
      // call.
      if (EFI_ERROR(Lend(static_cast<UINT32>(Index), &Data, &Size))) {
        Data = nullptr;
        Size = 0;
      }
      sLentCache[Index].Data = Data;
      sLentCache[Index].Size = Size;
    }
    Tables[0] = sLentCache;
  }
  if (gVariableTable != nullptr && gVariableTableSize != 0) {
    if (sLentTableSize != gVariableTableSize) {
      FreePoolAndClear(&sLentTable);
      sLentTableSize = 0;
      sLentTable = AllocatePool(gVariableTableSize);
      if (sLentTable == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      sLentTableSize = gVariableTableSize;
    }
    // A plain copy refreshed on each call; commits do not look at it, so a caller's changes to it
    // have no effect on the engine's table.
    CopyMem(sLentTable, gVariableTable, gVariableTableSize);
    Tables[1] = sLentTable;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AccessSaveVariableData(UINT32 Index, const VOID *Data, UINTN Size) {
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Variables without password fields need no merging and are saved straight from the caller's
  // buffer.
  if (!HasSecrets(Index)) {
    return SaveVariableData(Index, Data, Size);
  }
  // The passwords stay what the engine holds, whatever the caller's bytes say.
  UINT8 *Copy = static_cast<UINT8 *>(AllocateCopyPool(Size, Data));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN HeldSize = 0;
  UINT8 *Held = static_cast<UINT8 *>(GetVariableByIndex(Index, &HeldSize));
  // For a 146-byte HDD record, bytes 0 to 17 come from the caller and 18 to 145 from the held
  // value. With nothing held, the password bytes are saved as zeros.
  KeepSecretFields(Index, Copy, Size, Held, Held != nullptr ? HeldSize : 0);
  EFI_STATUS Status = SaveVariableData(Index, Copy, Size);
  // Both temporary buffers contain real passwords, so each is overwritten before it returns to the
  // pool.
  if (Held != nullptr) {
    SetMem(Held, HeldSize, 0);
  }
  FreePoolAndClear(&Held);
  SetMem(Copy, Size, 0);
  FreePoolAndClear(&Copy);
  return Status;
}

// The loaded buffer passes to the caller with its password bytes zeroed. Size is optional, and is
// set to 0 when nothing could be loaded.
VOID *EFIAPI AccessLoadVariableData(UINT32 Index, UINTN *Size) {
  UINTN Loaded = 0;
  UINT8 *Data = static_cast<UINT8 *>(LoadVariableData(Index, &Loaded));
  MaskSecretFields(Index, Data, Data != nullptr ? Loaded : 0);
  if (Size != nullptr) {
    *Size = Data != nullptr ? Loaded : 0;
  }
  return Data;
}

// Returns the user's selection, or 255 when no box could be shown or the display call failed.
UINT8 EFIAPI ShowMessageBoxById(const VOID *Box, UINT8 Type) {
  const auto *Text = static_cast<const MESSAGE_BOX_TEXT *>(Box);
  if (Text == nullptr) {
    return 255;
  }
  // The protocol is looked up until it is found once, then kept; a failed lookup is tried again on
  // the next call.
  if (sPostManager == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&sPostManager)))) {
    sPostManager = nullptr;
  }
  if (sPostManager == nullptr || sPostManager->DisplayMessageBox == nullptr) {
    return 255;
  }
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Text->HiiHandle));
  CHAR16 *Title = GetHiiString(Handle, Text->TitleStringId, nullptr);
  CHAR16 *Message = GetHiiString(Handle, Text->TextStringId, nullptr);
  UINT8 Selection = 255;
  // A string missing from the package is shown as empty text, so the box still appears.
  EFI_STATUS Status =
      sPostManager->DisplayMessageBox(Title != nullptr ? Title : const_cast<CHAR16 *>(u""),
                                      Message != nullptr ? Message : const_cast<CHAR16 *>(u""), Type, &Selection);
  FreePoolAndClear(&Title);
  FreePoolAndClear(&Message);
  return EFI_ERROR(Status) ? 255 : Selection;
}

EFI_STATUS EFIAPI FindVariableInCache(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size) {
  if (Name == nullptr || Guid == nullptr || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The match is lent again below, which would overwrite edits the caller made in an earlier copy.
  CommitLentVariableCopies();
  UINT32 Count = GetVariableCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    const VARIABLE_INFO *Info = GetVariableRecord(Index);
    if (Info == nullptr || CompareMem(&Info->VendorGuid, Guid, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    UINTN Length = 0;
    // Stops at the first difference or at the end of the stored name, so Name is not read past its
    // terminator.
    while (Length < VARIABLE_NAME_LENGTH && Info->Name[Length] != 0 && Info->Name[Length] == Name[Length]) {
      Length++;
    }
    // A stored name that fills the whole array has no terminator, so only the caller's end is
    // tested then. Otherwise both must end together: stored "Boot" against "BootX" stops at 4,
    // where the caller still has a character, and does not match.
    BOOLEAN Ended = Length == VARIABLE_NAME_LENGTH ? Name[Length] == 0 : (Info->Name[Length] == 0 && Name[Length] == 0);
    if (Ended) {
      // A variable that is known but not loaded also answers EFI_SUCCESS, with null Data and a
      // Size of 0, so callers must check the pointer.
      return Lend(Index, Data, Size);
    }
  }
  return EFI_NOT_FOUND;
}

UINT64 EFIAPI GetGuiBusyFlags(VOID) { return gGuiBusyFlags; }

EFI_STATUS EFIAPI ShowTextInput(VOID *Argument1, VOID *Argument2, VOID *Argument3, VOID *Argument4,
                                VOID *Argument5) {
  return ShowTextInputDialog(Argument1, Argument2, Argument3, Argument4, Argument5);
}

// Needs at least one USB file system; otherwise a message is shown and the current page stays
// untouched. When the page does open, the call returns only after its modal loop has ended.
EFI_STATUS EFIAPI LaunchUserProfileTool(VOID *ProfileCallback) {
  if (EFI_ERROR(RefreshFileSystemList()) || GetUsbFileSystemCount() == 0) {
    FreeFileSystemList();
    ShowMessageText(u"Unable to launch NOVU User Profile",
                    u"Please ensure that USB flash drive with corresponding \nfiles is plugged in, and try again.", 1,
                    nullptr);
    return EFI_LOAD_ERROR;
  }
  // Releases the page of an earlier launch before a new one is built. The widgets are detached
  // first, while the nodes they are attached to still exist.
  if (gUserProfilePage != nullptr) {
    DetachLayoutWidgets(gUserProfilePage);
    FreeLayoutTree(gUserProfilePage);
    FreePoolAndClear(&gUserProfilePage);
  }
  ShowUserProfilePage();
  LAYOUT_NODE *SavedPage = gCurrentPageNode;
  VOID *SavedFocus = gCurrentPageFocus;
  gUserProfileCallback = ProfileCallback;
  gCurrentPageNode = gUserProfilePage;
  ShowLayoutPage(gUserProfilePage, nullptr);
  RunGuiModalLoop();
  // Puts back the page and focus that were current before the loop, then draws that page again
  // with its focus.
  gCurrentPageNode = SavedPage;
  gCurrentPageFocus = SavedFocus;
  ShowLayoutPage(SavedPage, SavedFocus);
  return EFI_SUCCESS;
}

// The protocol slot returns nothing, so a failed load is visible only in the trace.
VOID EFIAPI LoadStandardDefaults(VOID) {
  if (EFI_ERROR(LoadSetupDefaults(gStdDefaultsCache, nullptr))) {
    DebugTrace("access: the standard defaults were not loaded\n");
  }
}

// Runs the post-key hook on each call before reading the flags, so that the answer is current.
EFI_STATUS EFIAPI GetPostKeyState(UINT8 *EnterSetup, UINT32 *BootFlow) {
  if (EnterSetup == nullptr || BootFlow == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RunCheckPostKeysHook(nullptr, nullptr);
  *EnterSetup = gEnterSetupRequested;
  *BootFlow = gBootFlowState;
  // Either flag is enough: a boot flow of 1 with no setup request gives EFI_SUCCESS, and two zeros
  // give EFI_NOT_READY. Both outputs are filled in either case.
  return (*EnterSetup != 0 || *BootFlow != 0) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI StopPostKeyTimer(VOID) {
  if (gPostKeyTimer != nullptr) {
    (VOID) gBS->CloseEvent(gPostKeyTimer);  // Closing ends the timer; an event already gone is gone.
    // Makes a second call do nothing instead of closing the same event twice.
    gPostKeyTimer = nullptr;
  }
  return EFI_SUCCESS;
}

VOID EFIAPI InstallSetupVariableAccessProtocol(VOID) {
  // The driver's image handle carries it; without one (a test of the engine alone) a handle of
  // its own.
  if (sAccessHandle == nullptr) {
    sAccessHandle = gImageHandle;
  }
  // A local handle, because the install call writes a new handle into it when it is null.
  // sAccessHandle takes that value only after success.
  EFI_HANDLE Handle = sAccessHandle;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gSetupVariableAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    &gSetupVariableAccessProtocol);
  if (!EFI_ERROR(Status) && sAccessHandle == nullptr) {
    sAccessHandle = Handle;
  }
  // A second install fails harmlessly (the service is there); the waiting drivers hear again.
  EFI_HANDLE SignalHandle = nullptr;
  // Installing the null interface triggers the notifications registered for this GUID. It is
  // removed at once, so each later call can signal again.
  if (!EFI_ERROR(
          gBS->InstallProtocolInterface(&SignalHandle, &gSetupVariableAccessReadyGuid, EFI_NATIVE_INTERFACE, nullptr))) {
    (VOID) gBS->UninstallProtocolInterface(SignalHandle, &gSetupVariableAccessReadyGuid, nullptr);  // Held by no one.
  }
}

VOID EFIAPI InstallEngineStateProtocol(VOID) {
  // One instance: an entry that runs again finds it there.
  EFI_HANDLE Handle = nullptr;
  if (sEngineStateHandle == nullptr) {
    if (EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &gEngineStateProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &gEngineStateProtocol))) {
      DebugTrace("engine: the engine state protocol was not installed\n");
    } else {
      sEngineStateHandle = Handle;
    }
  }
  // Looked up on every call, even when the protocol is installed already, so a policy published
  // later is picked up.
  if (EFI_ERROR(gBS->LocateProtocol(&gPlatformRecordGuid, nullptr, &gPostPasswordPolicy))) {
    gPostPasswordPolicy = nullptr;  // The platform has no policy: every boot asks as the passwords say.
  }
}

// Every pointer lent to other drivers becomes invalid here, and edits not committed before are
// dropped.
VOID ResetSetupVariableAccessState(VOID) {
  for (UINTN Index = 0; Index < sLentCount; Index++) {
    if (sLent[Index].Data != nullptr) {
      // Clears the setup values before the memory goes back to the pool.
      SetMem(sLent[Index].Data, sLent[Index].Size, 0);
    }
    FreeLent(&sLent[Index]);
  }
  FreePoolAndClear(&sLent);
  sLentCount = 0;
  FreePoolAndClear(&sLentCache);
  sLentCacheCount = 0;
  FreePoolAndClear(&sLentTable);
  sLentTableSize = 0;
  if (gUserProfilePage != nullptr) {
    DetachLayoutWidgets(gUserProfilePage);
    FreeLayoutTree(gUserProfilePage);
    FreePoolAndClear(&gUserProfilePage);
  }
  gUserProfileCallback = nullptr;
  // Only forgotten, since the protocol belongs to its producer; the next message box looks it up
  // again.
  sPostManager = nullptr;
  UninstallSetupVariableAccessProtocol();
  UninstallEngineStateProtocol();
}

VOID UninstallEngineStateProtocol(VOID) {
  if (gBS != nullptr && sEngineStateHandle != nullptr) {
    // Gone already when the board was torn down first.
    (VOID) gBS->UninstallProtocolInterface(sEngineStateHandle, &gEngineStateProtocolGuid, &gEngineStateProtocol);
  }
  // Cleared whether or not the uninstall succeeded, so a later install publishes the protocol on a
  // new handle.
  sEngineStateHandle = nullptr;
  gPostPasswordPolicy = nullptr;
}

// Removes just this interface; an image handle that carries other protocols stays. With the handle
// cleared, the next install starts from gImageHandle again.
VOID UninstallSetupVariableAccessProtocol(VOID) {
  if (gBS != nullptr && sAccessHandle != nullptr) {
    (VOID) gBS->UninstallProtocolInterface(sAccessHandle, &gSetupVariableAccessProtocolGuid,
                                           &gSetupVariableAccessProtocol);
  }
  sAccessHandle = nullptr;
}

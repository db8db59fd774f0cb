// The defaults caches and user defaults.
#include "engine/defaults/DefaultsCache.h"

#include "engine/EngineState.h"
#include "engine/Hooks.h"
#include "engine/SetupData.h"
#include "engine/defaults/PageValues.h"
#include "engine/forms/RecordAccess.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/seams/BootSeam.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/seams/ScreensSeam.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/VariableLib.h"

// Builds and maintains the standard and manufacturing defaults caches, and saves and restores the
// user's own defaults. A full build layers three sources over each variable, later ones overriding
// earlier ones: the stored value, the default slots of the form controls, then the StdDefaults or
// MfgDefaults store. The three order variables are emptied after that and can be refilled from
// variables of their own. When a formset appears, the same seeding and form pass extend the
// caches. User defaults travel as one packed record in variable 3, whose writer and reader must
// agree on layout and on which indexes take part.
const EFI_GUID gDefaultsStoreGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
const EFI_GUID gDefaultBootOrderGuid = {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}};
const EFI_GUID gDefaultDriverOrderGuid = {0xDE788BED, 0xB6E2, 0x4290, {0xBD, 0x8C, 0x2A, 0xBB, 0x65, 0xD6, 0x21, 0x78}};
const EFI_GUID gDefaultLegacyDevOrderGuid = {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}};

// Owned pool copy with its size; LoadDefaultsCaches replaces it on each build and
// ResetDefaultsCacheState frees it. A null pointer goes with size 0.
VOID *gStoredPlatformLang = nullptr;
UINTN gStoredPlatformLangSize = 0;

namespace {

// These repeat the fixed positions that VariableRules.h defines as VARIABLE_INDEX_*, so a moved
// position has to be changed in both places.
constexpr UINT32 kBootOrderIndex = 7;
constexpr UINT32 kLegacyDevOrderIndex = 8;
constexpr UINT32 kDriverOrderIndex = 23;
constexpr UINT32 kPasswordIndex = 5;
constexpr UINT32 kDriveSecurityIndex = 6;

// Pointer and size are reset together because other code takes Size as the length of Data. The
// entry stays in its array, ready to be filled again.
VOID ClearEntry(VARIABLE_CACHE_ENTRY *Entry) {
  FreePoolAndClear(&Entry->Data);
  Entry->Size = 0;
}

// Fills the two defaults entries of Index from its stored value: copies of it, zero-filled
// buffers of its size when it could not be read, nothing without a size.
VOID SeedDefaultsEntries(UINT32 Index, VARIABLE_CACHE_ENTRY *Std, VARIABLE_CACHE_ENTRY *Mfg) {
  UINTN Size = 0;
  VOID *Stored = LoadVariableData(Index, &Size);
  if (Size != 0) {
    // The standard entry takes over the loaded buffer itself, while the manufacturing entry gets
    // its own copy, so that each can later be freed or replaced alone.
    Std->Data = Stored != nullptr ? Stored : AllocateZeroPool(Size);
    Mfg->Data = Stored != nullptr ? AllocateCopyPool(Size, Stored) : AllocateZeroPool(Size);
    // A failed allocation leaves an empty entry with size 0, not a size without a buffer.
    Std->Size = Std->Data != nullptr ? Size : 0;
    Mfg->Size = Mfg->Data != nullptr ? Size : 0;
  } else {
    FreePool(Stored);
  }
}

// Whether a control carries defaults for its variable's cache.
BOOLEAN TakesFormDefaults(const CONTROL_INFO *Control) {
  UINT32 Index = Control->VariableIndex;
  // Index 1 stores a language code while its question holds a position, and the two orders are
  // also converted from their questions' values, so a raw default slot would not fit these
  // variables. A control without a slot width or an opcode has nothing to copy, or no offset to
  // copy it to.
  return Index != 1 && Index != kBootOrderIndex && Index != kLegacyDevOrderIndex && Control->SlotWidth != 0 &&
         Control->Opcode != nullptr;
}

// Writes one control's default slots into the defaults caches (and, for a new variable, its
// standard default into the current cache).
VOID StoreOneControlDefaults(const CONTROL_INFO *Control, UINT32 OldCount, BOOLEAN IntoCurrent) {
  if (!TakesFormDefaults(Control)) {
    return;
  }
  UINTN Offset = GetQuestionVarOffset(Control->Opcode);
  const UINT8 *Mfg = nullptr;
  const UINT8 *Std = nullptr;
  // Both slots are fetched before anything is written, so a control that lacks either one changes
  // neither cache.
  if (EFI_ERROR(GetControlDefaultSlot(Control, ControlManufacturingDefault, &Mfg)) ||
      EFI_ERROR(GetControlDefaultSlot(Control, ControlStandardDefault, &Std))) {
    return;
  }
  (VOID) CopyVariableCacheData(1, gMfgDefaultsCache, Control->VariableIndex, Offset, Control->SlotWidth,
                               const_cast<UINT8 *>(Mfg));
  (VOID) CopyVariableCacheData(1, gStdDefaultsCache, Control->VariableIndex, Offset, Control->SlotWidth,
                               const_cast<UINT8 *>(Std));
  // Only variables at or above OldCount take the default into the current cache; older ones may
  // hold values the user has already edited. With OldCount 40, a control of variable 39 updates
  // the two defaults caches alone, one of variable 40 all three.
  if (IntoCurrent && Control->VariableIndex >= OldCount && gVariableCache != nullptr) {
    (VOID) CopyVariableCacheData(1, gVariableCache, Control->VariableIndex, Offset, Control->SlotWidth,
                                 const_cast<UINT8 *>(Std));
  }
}

VOID StorePageDefaults(UINT32 PageIndex, UINT32 OldCount, BOOLEAN IntoCurrent) {
  UINT32 Count = 0;
  if (EFI_ERROR(GetPageControlCount(PageIndex, &Count))) {
    return;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    CONTROL_INFO *Control = nullptr;
    // A control that cannot be read is skipped and the rest of the page is still processed.
    if (!EFI_ERROR(GetControlInfo(PageIndex, Index, &Control))) {
      StoreOneControlDefaults(Control, OldCount, IntoCurrent);
    }
  }
}

UINT32 LivePageCount(VOID) {
  UINT32 Count = 0;
  // Without readable setup data the count is 0, so the page loops of the callers do nothing.
  if (gSetupData == nullptr || EFI_ERROR(GetOffsetTableCount(gSetupData, gSetupDataSize, &Count))) {
    return 0;
  }
  return Count;
}

// Applies one defaults store variable (StdDefaults or MfgDefaults) to every index of Cache.
VOID ApplyDefaultsStore(const CHAR16 *Name, VARIABLE_CACHE_ENTRY *Cache, UINT32 Count) {
  UINTN Size = 0;
  VOID *Value = GetVariableAlloc(Name, &gDefaultsStoreGuid, nullptr, &Size);
  // A missing store variable just drops this layer: the stored values and form defaults stay as
  // they are.
  if (Value == nullptr) {
    return;
  }
  // Store points into Value without copying it, so Value may be freed only after the last entry
  // has been applied. Data and Size must be set before InitNvarStore, which derives the end and
  // the GUID table from them.
  NVAR_STORE Store = {};
  Store.Data = static_cast<const UINT8 *>(Value);
  Store.Size = Size;
  InitNvarStore(&Store, 0);
  for (UINT32 Index = 0; Index < Count; Index++) {
    ApplyDefaultsStoreEntry(Index, &Store, &Cache[Index]);
  }
  FreePool(Value);
}

}  // namespace

VOID ApplyDefaultsStoreEntry(UINT32 Index, const NVAR_STORE *Store, VARIABLE_CACHE_ENTRY *Entry) {
  const VARIABLE_INFO *Info = GetVariableRecord(Index);
  if (Info == nullptr || Store == nullptr || Entry == nullptr) {
    return;
  }
  // One unit longer than the record's name and zero-filled, so the name is terminated even when it
  // fills its whole field.
  CHAR16 Name[VARIABLE_NAME_LENGTH + 1] = {};
  CopyMem(Name, Info->Name, sizeof(Info->Name));
  UINTN Size = 0;
  // The call with no buffer and size 0 only asks for the size: EFI_BUFFER_TOO_SMALL is the answer
  // for a value that has data. A variable that is absent or empty in the store leaves the entry
  // untouched.
  if (NvarGetVariable(Name, &Info->VendorGuid, nullptr, &Size, nullptr, Store) != EFI_BUFFER_TOO_SMALL ||
      Size == 0) {
    return;
  }
  auto *Found = static_cast<UINT8 *>(AllocatePool(Size));
  if (Found == nullptr || EFI_ERROR(NvarGetVariable(Name, &Info->VendorGuid, nullptr, &Size, Found, Store))) {
    FreePool(Found);
    return;
  }
  // The kept bytes are copied into the new value before it is applied, so both branches below
  // preserve them. Both values must be longer than the 80 bytes for the copy to stay within them.
  if (Index == kPasswordIndex && Size > PASSWORD_FIELDS_BYTES && Entry->Size > PASSWORD_FIELDS_BYTES &&
      Entry->Data != nullptr) {
    // Defaults never change the passwords.
    CopyMem(Found, Entry->Data, PASSWORD_FIELDS_BYTES);
  }
  // A longer value replaces the buffer, and the entry then owns Found. Otherwise the tail
  // survives: a 60-byte value over a 100-byte entry changes bytes 0 to 59 and keeps the last 40
  // and the size.
  if (Entry->Size < Size) {
    FreePool(Entry->Data);
    Entry->Data = Found;
    Entry->Size = Size;
  } else {
    CopyMem(Entry->Data, Found, Size);
    FreePool(Found);
  }
}

EFI_STATUS LoadDefaultsFromStores(VOID) {
  UINT32 Count = GetVariableCount();
  FreeVariableCache(&gStdDefaultsCache, gStdDefaultsCacheCount);
  FreeVariableCache(&gMfgDefaultsCache, gMfgDefaultsCacheCount);
  // The counts drop to 0 before the new arrays exist, so an early return never leaves a count that
  // promises entries.
  gStdDefaultsCacheCount = 0;
  gMfgDefaultsCacheCount = 0;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  gStdDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(sizeof(VARIABLE_CACHE_ENTRY) * Count));
  gMfgDefaultsCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(sizeof(VARIABLE_CACHE_ENTRY) * Count));
  // Either both caches exist or neither does; one successful allocation is given back when the
  // other fails.
  if (gStdDefaultsCache == nullptr || gMfgDefaultsCache == nullptr) {
    FreePoolAndClear(&gStdDefaultsCache);
    FreePoolAndClear(&gMfgDefaultsCache);
    return EFI_OUT_OF_RESOURCES;
  }
  gStdDefaultsCacheCount = Count;
  gMfgDefaultsCacheCount = Count;
  for (UINT32 Index = 0; Index < Count; Index++) {
    SeedDefaultsEntries(Index, &gStdDefaultsCache[Index], &gMfgDefaultsCache[Index]);
  }
  // The forms' defaults, page by page, with each page current while its controls are read.
  UINT16 SavedPage = gCurrentPageIndex;
  UINT32 Pages = LivePageCount();
  for (UINT32 PageIndex = 0; PageIndex < Pages; PageIndex++) {
    const PAGE_INFO *Page = nullptr;
    // Pages without a HII handle are left out of the form pass.
    if (EFI_ERROR(GetPageInfo(PageIndex, &Page)) || Page->HiiHandle == 0) {
      continue;
    }
    gCurrentPageIndex = static_cast<UINT16>(PageIndex);
    StorePageDefaults(PageIndex, Count, FALSE);
  }
  gCurrentPageIndex = SavedPage;
  // Applied last, so a vendor store overrides both the form defaults and the seeded values.
  ApplyDefaultsStore(u"StdDefaults", gStdDefaultsCache, Count);
  ApplyDefaultsStore(u"MfgDefaults", gMfgDefaultsCache, Count);
  return EFI_SUCCESS;
}

EFI_STATUS LoadDefaultsCaches(VOID) {
  EFI_STATUS Status = LoadDefaultsFromStores();
  // The build above seeded these from the current orders. Emptying them means an order has a
  // default only if one of the variables below supplies it, and it lets the loop below set Data
  // without leaking a buffer. After a failed build the counts are 0 and nothing is touched.
  for (UINT32 Index : {kBootOrderIndex, kLegacyDevOrderIndex, kDriverOrderIndex}) {
    if (Index < gStdDefaultsCacheCount) ClearEntry(&gStdDefaultsCache[Index]);
    if (Index < gMfgDefaultsCacheCount) ClearEntry(&gMfgDefaultsCache[Index]);
  }
  FreePoolAndClear(&gStoredPlatformLang);
  gStoredPlatformLangSize = 0;
  gStoredPlatformLang = LoadVariableData(1, &gStoredPlatformLangSize);
  if (gStoredPlatformLang == nullptr) {
    gStoredPlatformLangSize = 0;
  }
  struct DEFAULT_ORDER {
    UINT32 Index;
    const CHAR16 *Name;
    const EFI_GUID *Guid;
  } Orders[] = {{kBootOrderIndex, u"DefaultBootOrder", &gDefaultBootOrderGuid},
                {kDriverOrderIndex, u"DefaultDriverOrder", &gDefaultDriverOrderGuid},
                {kLegacyDevOrderIndex, u"DefaultLegacyDevOrder", &gDefaultLegacyDevOrderGuid}};
  for (const DEFAULT_ORDER &Order : Orders) {
    // Only the standard cache receives default orders; the manufacturing entries stay empty.
    if (Order.Index >= gStdDefaultsCacheCount) {
      continue;
    }
    UINTN Size = 0;
    VOID *Value = GetVariableAlloc(Order.Name, Order.Guid, nullptr, &Size);
    if (Value == nullptr) {
      continue;
    }
    if (Order.Index == kLegacyDevOrderIndex) {
      // The stored default is brought into the current group order first; one that does not fit
      // the current order leaves the entry empty, so that loading defaults keeps the order.
      VOID *Rebuilt = RebuildLegacyDevOrder(Value, Size);
      FreePool(Value);
      if (Rebuilt == nullptr) {
        continue;
      }
      Value = Rebuilt;
      // Device indexes that name no device become the free boot number, as in the current cache.
      NormalizeLegacyDevOrder(static_cast<UINT8 *>(Value), Size, gFreeBootNumber);
    }
    // The entry takes ownership of Value. For the legacy order this is the rebuilt buffer,
    // recorded with the size of the stored one.
    gStdDefaultsCache[Order.Index].Data = Value;
    gStdDefaultsCache[Order.Index].Size = Size;
  }
  RunAfterLoadDefaultBootOrderHook();
  // The language copy and the hook are handled even when the build failed; the caller still gets
  // the build's status.
  return Status;
}

VOID StoreControlDefaults(UINT32 PageIndex, UINT32 OldCount) { StorePageDefaults(PageIndex, OldCount, TRUE); }

VOID GrowVariableCache(UINT64 HiiHandle, UINT32 OldCount) {
  UINT32 Count = GetVariableCount();
  if (Count > OldCount) {
    // Read before the arrays grow, as growing changes the count.
    UINTN Old = gVariableCacheCount;
    if (EFI_ERROR(GrowVariableCacheArrays(Count))) {
      DebugTrace("defaults: no pool to grow the variable caches to %u entries\n", Count);
    } else {
      // Starts at the lower of the two counts, so entries the cache never had are filled too. With
      // 40 cached entries, OldCount 42 and Count 45, indexes 40 to 44 are loaded.
      for (UINT32 Index = static_cast<UINT32>(Old < OldCount ? Old : OldCount); Index < Count; Index++) {
        if (gVariableCache != nullptr && Index < gVariableCacheCount) {
          ClearEntry(&gVariableCache[Index]);
          UINTN Size = 0;
          VOID *Stored = LoadVariableData(Index, &Size);
          gVariableCache[Index].Data = Stored;
          // Unlike the defaults entries, which become zero-filled buffers, a value that cannot be
          // read leaves the current entry empty.
          gVariableCache[Index].Size = Stored != nullptr ? Size : 0;
        }
        // SeedDefaultsEntries fills both caches at once, so both must exist and reach this index.
        if (gStdDefaultsCache != nullptr && gMfgDefaultsCache != nullptr && Index < gStdDefaultsCacheCount &&
            Index < gMfgDefaultsCacheCount) {
          ClearEntry(&gStdDefaultsCache[Index]);
          ClearEntry(&gMfgDefaultsCache[Index]);
          SeedDefaultsEntries(Index, &gStdDefaultsCache[Index], &gMfgDefaultsCache[Index]);
        }
      }
    }
  }
  UINT32 Pages = LivePageCount();
  for (UINT32 PageIndex = 1; PageIndex < Pages; PageIndex++) {
    const PAGE_INFO *Page = nullptr;
    // Page 0 is never visited, and of the others only live pages of the given formset. This pass
    // runs even when no variable was added.
    if (EFI_ERROR(GetPageInfo(PageIndex, &Page)) || Page->HiiHandle != HiiHandle ||
        Page->HiiHandle == PAGE_HII_HANDLE_FREED) {
      continue;
    }
    // A top page with no parent of its own is hung under the formset host page.
    if ((Page->PageFlags & PAGE_FLAG_FOREIGN_TOP) != 0 && Page->ParentPageIndex == 0) {
      const_cast<PAGE_INFO *>(Page)->ParentPageIndex = gFormsetHostPageIndex;
    }
    StoreControlDefaults(PageIndex, OldCount);
  }
  if (gReshowRemovedPage) {
    // The screens show the page (the removed one back, else the formset host page) at their next turn.
    UINT16 Show = gFormsetHostPageIndex;
    for (UINT32 PageIndex = 1; PageIndex < Pages; PageIndex++) {
      const PAGE_INFO *Page = nullptr;
      if (!EFI_ERROR(GetPageInfo(PageIndex, &Page)) && Page->HiiHandle == gRemovedPageHandle &&
          Page->FormId == gRemovedPageFormId) {
        Show = static_cast<UINT16>(PageIndex);
        break;
      }
    }
    // Clearing gReshowRemovedPage below makes this a one-time request.
    gReturnedPageIndex = Show;
    gRemovedPageReturned = 1;
    gReshowRemovedPage = 0;
  }
}

namespace {

// Asked by both passes of the save and again on restore, so an excluded index is neither written
// nor accepted from a record.
BOOLEAN InUserDefaults(UINT32 Index) {
  switch (Index) {
    case USER_DEFAULTS_VARIABLE_INDEX:
    case 4:
    case kPasswordIndex:       // The passwords never leave their variable.
    case kDriveSecurityIndex:  // Nor the drive security state.
    case kBootOrderIndex:
    case kLegacyDevOrderIndex:
    case 11:
    case 12:
      return FALSE;
    default:
      return TRUE;
  }
}

// The size a variable's value takes in the record; values above 65535 bytes are not saved.
UINT16 SavedSize(UINT32 Index) {
  // Size 0 also stands for a missing or empty cache entry. The limit is that of the 16-bit
  // DataSize field: 65535 bytes are saved, 65536 are not.
  if (gVariableCache == nullptr || Index >= gVariableCacheCount || gVariableCache[Index].Data == nullptr ||
      gVariableCache[Index].Size > 0xFFFF) {
    return 0;
  }
  return static_cast<UINT16>(gVariableCache[Index].Size);
}

// Compares the whole fixed-length name field, including what follows the terminator; this works
// because saving copies the field unchanged.
BOOLEAN SameVariable(const VARIABLE_INFO *Info, const USER_DEFAULTS_ENTRY *Entry) {
  return CompareGuid(&Info->VendorGuid, &Entry->VendorGuid) &&
         CompareMem(Info->Name, Entry->Name, sizeof(Entry->Name)) == 0;
}

}  // namespace

VOID SaveUserDefaults(VOID) {
  UINT32 Count = GetVariableCount();
  if (gVariableCache == nullptr || USER_DEFAULTS_VARIABLE_INDEX >= gVariableCacheCount) {
    return;
  }
  ClearEntry(&gVariableCache[USER_DEFAULTS_VARIABLE_INDEX]);
  // The record is a 4-byte entry count, then per variable a 102-byte header and its data. Two
  // variables of 10 and 0 bytes give 4 + 112 + 102 = 218.
  UINTN Size = 4;
  UINT32 Records = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (InUserDefaults(Index)) {
      Size += USER_DEFAULTS_ENTRY_HEADER + SavedSize(Index);
      Records++;
    }
  }
  auto *Record = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Record == nullptr) {
    return;
  }
  CopyMem(Record, &Records, 4);
  UINTN At = 4;
  // Must select the same indexes and sizes as the counting pass above, or the writes would not
  // match the allocated size.
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (!InUserDefaults(Index)) {
      continue;
    }
    const VARIABLE_INFO *Info = GetVariableRecord(Index);
    USER_DEFAULTS_ENTRY Entry = {};
    Entry.VariableIndex = Index;
    Entry.DataSize = SavedSize(Index);
    // An index without a variable record is still written, with zero name and GUID, because the
    // count already includes it.
    if (Info != nullptr) {
      CopyGuid(&Entry.VendorGuid, &Info->VendorGuid);
      CopyMem(Entry.Name, Info->Name, sizeof(Entry.Name));
    }
    CopyMem(Record + At, &Entry, sizeof(Entry));
    if (Entry.DataSize != 0) {
      CopyMem(Record + At + sizeof(Entry), gVariableCache[Index].Data, Entry.DataSize);
    }
    At += sizeof(Entry) + Entry.DataSize;
  }
  // The cache entry owns Record from here on, and keeps it even if the write to storage fails.
  gVariableCache[USER_DEFAULTS_VARIABLE_INDEX].Data = Record;
  gVariableCache[USER_DEFAULTS_VARIABLE_INDEX].Size = Size;
  if (EFI_ERROR(SaveVariableData(USER_DEFAULTS_VARIABLE_INDEX, Record, Size))) {
    DebugTrace("defaults: the user defaults were not saved\n");
  }
}

VOID RestoreUserDefaults(VOID) {
  if (gVariableCache == nullptr || USER_DEFAULTS_VARIABLE_INDEX >= gVariableCacheCount ||
      gVariableCache[USER_DEFAULTS_VARIABLE_INDEX].Data == nullptr) {
    return;
  }
  // A private copy: applying an entry may reallocate cache buffers.
  UINTN Size = gVariableCache[USER_DEFAULTS_VARIABLE_INDEX].Size;
  auto *Record = static_cast<UINT8 *>(AllocateCopyPool(Size, gVariableCache[USER_DEFAULTS_VARIABLE_INDEX].Data));
  if (Record == nullptr || Size < 4) {
    FreePool(Record);
    return;
  }
  UINT32 Records = 0;
  CopyMem(&Records, Record, 4);
  UINT32 Count = GetVariableCount();
  UINTN At = 4;
  // The walk is bounded by the record's size: a count or size that passes it ends the walk.
  for (UINT32 Number = 0; Number < Records && Size - At >= USER_DEFAULTS_ENTRY_HEADER; Number++) {
    USER_DEFAULTS_ENTRY Entry;
    CopyMem(&Entry, Record + At, sizeof(Entry));
    if (Entry.DataSize > Size - At - USER_DEFAULTS_ENTRY_HEADER) {
      break;
    }
    const UINT8 *Data = Record + At + USER_DEFAULTS_ENTRY_HEADER;
    At += USER_DEFAULTS_ENTRY_HEADER + Entry.DataSize;
    // Count is no valid index and so means that no target has been found.
    UINT32 Target = Count;
    if (Entry.VariableIndex < Count && Entry.VariableIndex < gVariableCacheCount) {
      const VARIABLE_INFO *Info = GetVariableRecord(Entry.VariableIndex);
      // The saved index is tried first, but counts only if GUID, name and cached size still agree,
      // since variable positions can differ from those at the time of saving.
      if (Info != nullptr && SameVariable(Info, &Entry) && gVariableCache[Entry.VariableIndex].Size == Entry.DataSize) {
        Target = Entry.VariableIndex;
      }
    }
    if (Target == Count) {
      // Otherwise the variable is looked up by identity, this time against the size in its record,
      // and the first match wins.
      for (UINT32 Index = 0; Index < Count && Index < gVariableCacheCount; Index++) {
        const VARIABLE_INFO *Info = GetVariableRecord(Index);
        if (Info != nullptr && Info->Size == Entry.DataSize && SameVariable(Info, &Entry)) {
          Target = Index;
          break;
        }
      }
    }
    // Never the passwords nor the drive security state, whatever the record says.
    if (Target == Count || !InUserDefaults(Target) || Entry.DataSize == 0) {
      continue;
    }
    // The copy stays within the cached buffer: it grows to the entry's size first.
    (VOID) CopyVariableCacheData(1, gVariableCache, Target, 0, Entry.DataSize, const_cast<UINT8 *>(Data));
  }
  FreePool(Record);
  RunAfterRestoreUserDefaultsHook();
  // Set once a record could be read, even if none of its entries found a target.
  gResetRequired = 1;
}

VOID ResetDefaultsCacheState(VOID) {
  FreePoolAndClear(&gStoredPlatformLang);
  gStoredPlatformLangSize = 0;
  ResetPageValuesState();
}

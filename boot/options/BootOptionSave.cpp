// Saving the edited boot options from setup, and deleting options on the user's request: the
// cached BootOrder and DriverOrder hold a marker number in the places of disabled options, and
// the save turns them back into load-option attributes and full orders; a deletion changes the
// tables and the cached orders, and the save removes the deleted options' variables.
#include "boot/options/BootOptions.h"

#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/SaveActions.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/PostManager.h"

EFI_GUID gBootOrderSaveNotifyGuid = BOOT_ORDER_SAVE_NOTIFY_GUID;
EFI_GUID gLegacyDevOrderChangedGuid = LEGACY_DEV_ORDER_CHANGED_GUID;
EFI_GUID gBootOptionsSavedGuid = BOOT_OPTIONS_SAVED_GUID;

namespace {

constexpr UINTN kOptionNameCharacters = 11;  // "Driver####" and its terminator.

UINT16 ReadWord(const VOID *At) {
  UINT16 Value = 0;
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}

VOID WriteWord(VOID *At, UINT16 Value) { CopyMem(At, &Value, sizeof(Value)); }

VOID OptionVariableName(CHAR16 *Name, BOOLEAN Driver, UINT16 Number) {
  FormatString(Name, kOptionNameCharacters, Driver ? u"Driver%04X" : u"Boot%04X", Number);
}

VOID KeepFirstError(EFI_STATUS *Result, EFI_STATUS Status) {
  if (EFI_ERROR(Status) && !EFI_ERROR(*Result)) {
    *Result = Status;
  }
}

/**
  Writes one option's attributes into its stored variable, when they differ from the stored
  ones. A variable that cannot be read (or is shorter than its attributes) is skipped.
**/
EFI_STATUS SaveOptionAttributes(BOOLEAN Driver, const BOOT_OPTION *Option) {
  CHAR16 Name[kOptionNameCharacters];
  OptionVariableName(Name, Driver, Option->Number);
  UINTN Size = 0;
  UINT32 Attributes = 0;
  UINT8 *Data = static_cast<UINT8 *>(GetVariableAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size));
  EFI_STATUS Status = EFI_SUCCESS;
  if (Data == nullptr || Size < sizeof(UINT32)) {
    goto Done;
  }
  CopyMem(&Attributes, Data, sizeof(Attributes));
  if (Attributes == Option->Attributes) {
    goto Done;
  }
  CopyMem(Data, &Option->Attributes, sizeof(UINT32));
  Status = gRT->SetVariable(Name, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, Size, Data);

Done:
  FreePoolAndClear(&Data);
  return Status;
}

/**
  Saves the boot order (cache index 7) or the driver order (23): the active bits follow the
  cached order, every changed option is rewritten, the markers become the disabled options, and
  the order is written with one entry per option.
**/
EFI_STATUS SaveOrder(BOOLEAN Driver, const VARIABLE_CACHE_ENTRY *Entry) {
  BOOT_OPTION *Table = Driver ? gDriverOptions : gBootOptions;
  UINTN Count = Driver ? gDriverOptionCount : gBootOptionCount;
  UINT16 Marker = Driver ? gDriverDisabledMarker : gBootDisabledMarker;
  CHAR16 *OrderName = const_cast<CHAR16 *>(Driver ? u"DriverOrder" : u"BootOrder");
  EFI_STATUS Result = EFI_SUCCESS;
  UINT8 *Order = nullptr;
  UINT8 *Stored = nullptr;
  UINTN Words = 0;
  UINTN Pointer = 0;

  if (Entry == nullptr || Entry->Data == nullptr || Entry->Size < sizeof(UINT16)) {
    // Without a cached order nothing says which options are enabled: only an order of no options
    // at all is written (deleted), so that a deletion of the last option is saved.
    if (Count == 0) {
      EFI_STATUS Status = gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, 0, nullptr);
      return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
    }
    return EFI_SUCCESS;
  }
  Words = static_cast<UINTN>(Entry->Size / sizeof(UINT16));
  Order = static_cast<UINT8 *>(AllocateCopyPool(Words * sizeof(UINT16), Entry->Data));
  if (Order == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // The active bits: set exactly for the non-hidden options the cached order lists.
  for (UINTN Index = 0; Index < Count; Index++) {
    if ((Table[Index].Attributes & BOOT_OPTION_HIDDEN) == 0) {
      Table[Index].Attributes &= ~BOOT_OPTION_ACTIVE;
    }
  }
  for (UINTN At = 0; At < Words; At++) {
    UINT16 Number = ReadWord(Order + At * 2);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Table[Index].Number == Number && (Table[Index].Attributes & BOOT_OPTION_HIDDEN) == 0) {
        Table[Index].Attributes |= BOOT_OPTION_ACTIVE;
      }
    }
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    KeepFirstError(&Result, SaveOptionAttributes(Driver, &Table[Index]));
  }

  // Each marker takes the next option that is neither active nor hidden.
  for (UINTN At = 0; At < Words; At++) {
    if (ReadWord(Order + At * 2) != Marker) {
      continue;
    }
    while (Pointer < Count && (Table[Pointer].Attributes & (BOOT_OPTION_ACTIVE | BOOT_OPTION_HIDDEN)) != 0) {
      Pointer++;
    }
    if (Pointer < Count) {
      WriteWord(Order + At * 2, Table[Pointer].Number);
      Pointer++;
    }
  }

  {
    UINTN Written = Words < Count ? Words : Count;
    if (!Driver) {
      UINTN StoredSize = 0;
      Stored = static_cast<UINT8 *>(GetVariableAlloc(OrderName, &gEfiGlobalVariableGuid, nullptr, &StoredSize));
      if (StoredSize != Written * sizeof(UINT16) ||
          (Written != 0 && (Stored == nullptr || CompareMem(Stored, Order, Written * sizeof(UINT16)) != 0))) {
        SignalProtocolNotify(&gLegacyDevOrderChangedGuid);
      }
    }
    EFI_STATUS Status =
        gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, Written * sizeof(UINT16), Order);
    if (!(Written == 0 && Status == EFI_NOT_FOUND)) {
      KeepFirstError(&Result, Status);
    }
  }

  FreePoolAndClear(&Order);
  FreePoolAndClear(&Stored);
  return Result;
}

struct KEY_DELETE_CONTEXT {
  CHAR16 (*Names)[8];  // Key#### names whose option was deleted.
  UINTN Count;
  UINTN Capacity;
};

BOOLEAN IsDeletedBootNumber(UINT16 Number) {
  for (UINTN Index = 0; Index < gDeletedBootOptionCount; Index++) {
    if (gDeletedBootOptionNumbers[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsKeyName(const CHAR16 *Name, UINTN Length) {
  if (Length != 7 || (Name[0] | 0x20) != u'k' || (Name[1] | 0x20) != u'e' || (Name[2] | 0x20) != u'y') {
    return FALSE;
  }
  for (UINTN Index = 3; Index < 7; Index++) {
    CHAR16 C = Name[Index];
    if (!((C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F'))) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN CollectKeyOfDeleted(CHAR16 *Name, UINTN Length, const EFI_GUID *Guid, VOID *Context) {
  KEY_DELETE_CONTEXT *Keys = static_cast<KEY_DELETE_CONTEXT *>(Context);
  if (!IsKeyName(Name, Length) || CompareMem(Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) {
    return TRUE;
  }
  UINTN Size = 0;
  VOID *Data = GetVariableAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size);
  EFI_KEY_OPTION_HEADER Header;
  BOOLEAN Deleted = (Data != nullptr && !EFI_ERROR(ParseKeyOption(Data, Size, &Header, nullptr)) &&
                     IsDeletedBootNumber(Header.BootOption))
                        ? TRUE
                        : FALSE;
  FreePoolAndClear(&Data);
  if (!Deleted) {
    return TRUE;
  }
  if (Keys->Count == Keys->Capacity) {
    UINTN NewCapacity = Keys->Capacity + BOOT_TABLE_GROWTH;
    VOID *Grown = ReallocateZeroPool(Keys->Names, Keys->Capacity * sizeof(*Keys->Names), NewCapacity * sizeof(*Keys->Names));
    if (Grown == nullptr) {
      return FALSE;
    }
    Keys->Names = static_cast<CHAR16(*)[8]>(Grown);
    Keys->Capacity = NewCapacity;
  }
  CopyMem(Keys->Names[Keys->Count++], Name, 8 * sizeof(CHAR16));
  return TRUE;
}

// Deletes the variables of the options deleted since loading, and the Key#### entries that boot
// a deleted boot option. The lists are emptied when everything was removed.
EFI_STATUS RemoveDeletedOptionVariables(VOID) {
  EFI_STATUS Result = EFI_SUCCESS;
  CHAR16 Name[kOptionNameCharacters];
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    BOOLEAN Driver = Pass == 1 ? TRUE : FALSE;
    UINT16 *Numbers = Driver ? gDeletedDriverOptionNumbers : gDeletedBootOptionNumbers;
    UINTN Count = Driver ? gDeletedDriverOptionCount : gDeletedBootOptionCount;
    for (UINTN Index = 0; Index < Count; Index++) {
      // A deleted number that a later load brought back is an option again: it stays.
      if ((Driver ? FindDriverOption(Numbers[Index]) : FindBootOption(Numbers[Index])) != nullptr) {
        continue;
      }
      OptionVariableName(Name, Driver, Numbers[Index]);
      EFI_STATUS Status = gRT->SetVariable(Name, &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, 0, nullptr);
      if (Status != EFI_NOT_FOUND) {
        KeepFirstError(&Result, Status);
      }
    }
  }

  if (gDeletedBootOptionCount != 0) {
    // The names are collected first: the variable enumeration must not see writes on its way.
    KEY_DELETE_CONTEXT Keys = {nullptr, 0, 0};
    ForEachVariableName(CollectKeyOfDeleted, &Keys);
    for (UINTN Index = 0; Index < Keys.Count; Index++) {
      EFI_STATUS Status =
          gRT->SetVariable(Keys.Names[Index], &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES, 0, nullptr);
      if (Status != EFI_NOT_FOUND) {
        KeepFirstError(&Result, Status);
      }
    }
    FreePoolAndClear(&Keys.Names);
  }

  if (!EFI_ERROR(Result)) {
    FreePoolAndClear(&gDeletedBootOptionNumbers);
    gDeletedBootOptionCount = 0;
    FreePoolAndClear(&gDeletedDriverOptionNumbers);
    gDeletedDriverOptionCount = 0;
  }
  return Result;
}

BOOLEAN RecordDeletion(UINT16 **Numbers, UINTN *Count, UINT16 Number) {
  UINT16 *Grown = static_cast<UINT16 *>(ReallocateZeroPool(*Numbers, *Count * sizeof(UINT16), (*Count + 1) * sizeof(UINT16)));
  if (Grown == nullptr) {
    return FALSE;
  }
  Grown[*Count] = Number;
  *Numbers = Grown;
  (*Count)++;
  return TRUE;
}

/**
  Deletes an option from its table and its cached order.

  @retval EFI_SUCCESS            Deleted; the message box was shown when the counts were stored.
  @retval EFI_NOT_FOUND          No option has the number (or the table is empty).
  @retval EFI_UNSUPPORTED        A legacy boot option: legacy options are not deleted.
  @retval EFI_NOT_READY          The variable table has no order index, or the cache no order.
  @retval EFI_OUT_OF_RESOURCES   Pool is short; nothing changed.
  @retval other                  POST_MANAGER_PROTOCOL is not there.
**/
EFI_STATUS DeleteOption(BOOLEAN Driver, UINT16 Number) {
  POST_MANAGER_PROTOCOL *PostManager = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&PostManager));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOT_OPTION **Table = Driver ? &gDriverOptions : &gBootOptions;
  UINTN *Count = Driver ? &gDriverOptionCount : &gBootOptionCount;
  UINTN *Capacity = Driver ? &gDriverOptionCapacity : &gBootOptionCapacity;
  UINT32 OrderIndex = Driver ? VARIABLE_INDEX_DRIVER_ORDER : VARIABLE_INDEX_BOOT_ORDER;
  BOOT_OPTION *Option = Driver ? FindDriverOption(Number) : FindBootOption(Number);
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (!Driver && IsLegacyBootOption(Option)) {
    return EFI_UNSUPPORTED;
  }
  if (OrderIndex >= GetVariableCount() || gVariableCache == nullptr || OrderIndex >= gVariableCacheCount ||
      gVariableCache[OrderIndex].Data == nullptr) {
    return EFI_NOT_READY;
  }

  VARIABLE_CACHE_ENTRY *Entry = &gVariableCache[OrderIndex];
  UINTN Remaining = *Count - 1;
  UINTN Words = static_cast<UINTN>(Entry->Size / sizeof(UINT16));
  UINTN Listed = Words < *Count ? Words : *Count;
  UINT16 *NewOrder = static_cast<UINT16 *>(AllocateZeroPool((Remaining != 0 ? Remaining : 1) * sizeof(UINT16)));
  BOOT_OPTION *NewTable =
      Remaining != 0 ? static_cast<BOOT_OPTION *>(AllocateZeroPool(Remaining * sizeof(BOOT_OPTION))) : nullptr;
  if (NewOrder == nullptr || (Remaining != 0 && NewTable == nullptr) ||
      !RecordDeletion(Driver ? &gDeletedDriverOptionNumbers : &gDeletedBootOptionNumbers,
                      Driver ? &gDeletedDriverOptionCount : &gDeletedBootOptionCount, Number)) {
    FreePoolAndClear(&NewOrder);
    FreePoolAndClear(&NewTable);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Filled = 0;
  for (UINTN At = 0; At < Listed && Filled < Remaining; At++) {
    UINT16 Entry16 = ReadWord(static_cast<UINT8 *>(Entry->Data) + At * 2);
    if (Entry16 != Number) {
      NewOrder[Filled++] = Entry16;
    }
  }

  // The new table keeps every other record as it is; the deleted record's memory goes.
  UINT16 CurrentNumber = gCurrentBootOption != nullptr ? gCurrentBootOption->Number : 0;
  BOOLEAN HadCurrent = (!Driver && gCurrentBootOption != nullptr) ? TRUE : FALSE;
  UINTN Put = 0;
  BOOLEAN Removed = FALSE;
  for (UINTN Index = 0; Index < *Count; Index++) {
    if (!Removed && &(*Table)[Index] == Option) {
      Removed = TRUE;
      BOOT_OPTION Gone = (*Table)[Index];
      FreePoolAndClear(&Gone.Name);
      FreePoolAndClear(&Gone.FilePathList);
      FreePoolAndClear(&Gone.OptionalData);
      FreePoolAndClear(&Gone.LegacyDevices);
      continue;
    }
    NewTable[Put++] = (*Table)[Index];
  }
  FreePoolAndClear(Table);
  *Table = NewTable;
  *Count = Remaining;
  *Capacity = Remaining;
  if (HadCurrent) {
    gCurrentBootOption = FindBootOption(CurrentNumber);
  }
  if (!Driver) {
    RemoveBootHotKeysOf(Number);
  }

  MoveHiddenOptionsToEnd(Driver, NewOrder, Filled);
  FreePoolAndClear(&Entry->Data);
  if (Filled != 0) {
    Entry->Data = NewOrder;
    Entry->Size = Filled * sizeof(UINT16);
  } else {
    FreePoolAndClear(&NewOrder);
    Entry->Size = 0;
  }

  UINT16 OptionCount = static_cast<UINT16>(*Count);
  Status = SetValueInVariableCache(Driver ? VARIABLE_INDEX_DRIVER_OPTION_COUNT : VARIABLE_INDEX_BOOT_OPTION_COUNT, 0,
                                   sizeof(OptionCount), &OptionCount);
  if (!Driver) {
    UINT16 MenuCount = CountBootMenuEntries();
    Status = SetValueInVariableCache(VARIABLE_INDEX_BOOT_MENU_COUNT, 0, sizeof(MenuCount), &MenuCount);
  }
  if (!EFI_ERROR(Status) && PostManager->DisplayMessageBox != nullptr) {
    UINT8 Selection = 0;
    (void)PostManager->DisplayMessageBox(const_cast<CHAR16 *>(u"SUCCESS"),
                                         const_cast<CHAR16 *>(Driver ? u"Driver Deleted Successfully"
                                                                     : u"Boot Option Deleted Successfully"),
                                         POST_MESSAGE_BOX_OK, &Selection);  // An Ok box: the answer says nothing.
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SaveBootOptionChanges(VOID) {
  if (IsBootSaveRefused()) {
    return EFI_ABORTED;
  }
  SignalProtocolNotify(&gBootOrderSaveNotifyGuid);

  UINT32 ResetIndex = 0;
  if (IsResetRequired() && FindResetRequestVariable(&ResetIndex) != nullptr) {
    UINT16 One = 1;
    // The request rides on the save below; a cache without the entry has nothing to save.
    (void)StoreValueInVariableCache(ResetIndex, 0, sizeof(One), &One);
  }

  EFI_STATUS Result = EFI_SUCCESS;
  UINT32 VariableCount = GetVariableCount();
  for (UINT32 Index = 0; Index < VariableCount; Index++) {
    VARIABLE_CACHE_ENTRY *Entry =
        (gVariableCache != nullptr && Index < gVariableCacheCount) ? &gVariableCache[Index] : nullptr;
    if (Index == VARIABLE_INDEX_BOOT_ORDER) {
      KeepFirstError(&Result, SaveOrder(FALSE, Entry));
    } else if (Index == VARIABLE_INDEX_DRIVER_ORDER) {
      KeepFirstError(&Result, SaveOrder(TRUE, Entry));
    } else if (Index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
      KeepFirstError(&Result, SaveLegacyDevOrderEntry(Entry));
    } else if (Entry != nullptr && Entry->Data != nullptr) {
      EFI_STATUS Status = SaveVariableData(Index, Entry->Data, static_cast<UINTN>(Entry->Size));
      // A store that is never written back is no failure of the save.
      if (Status != EFI_WRITE_PROTECTED) {
        KeepFirstError(&Result, Status);
      }
    }
  }
  KeepFirstError(&Result, RemoveDeletedOptionVariables());

  RunBootOptionsSavedHook();
  SignalProtocolNotify(&gBootOptionsSavedGuid);
  return Result;
}

EFI_STATUS DeleteBootOption(UINT16 OptionNumber) { return DeleteOption(FALSE, OptionNumber); }

EFI_STATUS DeleteDriverOption(UINT16 OptionNumber) { return DeleteOption(TRUE, OptionNumber); }

// The boot and driver option tables: loading every Boot#### and Driver#### variable, the disabled
// markers, the normal form of BootOrder and DriverOrder with the counts the setup pages read, and
// the boot-menu entries with their disabled states against the table or the cached orders.
#include "boot/options/BootOptions.h"

#include "boot/hooks/BoardHooks.h"
#include "boot/launch/BootFlow.h"

#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/UnicodeCollation.h"

BOOT_OPTION *gBootOptions = nullptr;
UINTN gBootOptionCount = 0;
UINTN gBootOptionCapacity = 0;
BOOT_OPTION *gDriverOptions = nullptr;
UINTN gDriverOptionCount = 0;
UINTN gDriverOptionCapacity = 0;
BOOT_OPTION *gCurrentBootOption = nullptr;
UINT16 gBootDisabledMarker = 0xFFFF;
UINT16 gDriverDisabledMarker = 0xFFFF;
UINT16 *gDeletedBootOptionNumbers = nullptr;
UINTN gDeletedBootOptionCount = 0;
UINT16 *gDeletedDriverOptionNumbers = nullptr;
UINTN gDeletedDriverOptionCount = 0;

EFI_GUID gBootManagerVariableGuid = BOOT_MANAGER_VARIABLE_GUID;
EFI_GUID gBootNowCountVariableGuid = BOOT_NOW_COUNT_VARIABLE_GUID;
EFI_GUID gDriverManagerVariableGuid = DRIVER_MANAGER_VARIABLE_GUID;
EFI_GUID gBootFlowVariableGuid = BOOT_FLOW_VARIABLE_GUID;

namespace {

// Name lengths of the option variables, in characters.
constexpr UINTN kBootNameLength = 8;
constexpr UINTN kDriverNameLength = 10;
constexpr UINTN kKeyNameLength = 7;
// The name buffer of the enumeration starts at 80 bytes and grows to what the service reports.
constexpr UINTN kInitialNameBufferSize = 80;

UINT16 ReadWord(const VOID *At) {
  UINT16 Value = 0;
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}

VOID FreeOptionRecord(BOOT_OPTION *Option) {
  FreePoolAndClear(&Option->Name);
  FreePoolAndClear(&Option->FilePathList);
  FreePoolAndClear(&Option->OptionalData);
  FreePoolAndClear(&Option->LegacyDevices);
  SetMem(Option, sizeof(*Option), 0);
}

VOID FreeOptionTable(BOOT_OPTION **Table, UINTN *Count, UINTN *Capacity) {
  for (UINTN Index = 0; *Table != nullptr && Index < *Count; Index++) {
    FreeOptionRecord(&(*Table)[Index]);
  }
  FreePoolAndClear(Table);
  *Count = 0;
  *Capacity = 0;
}

// The option number of a name: its last four characters read as hexadecimal (the name pattern
// has checked that they are hex digits).
UINT16 OptionNumberOfName(const CHAR16 *Name, UINTN Length) {
  UINT16 Number = 0;
  for (UINTN Index = Length - 4; Index < Length; Index++) {
    CHAR16 Character = Name[Index];
    UINT16 Digit = 0;
    if (Character >= u'0' && Character <= u'9') {
      Digit = static_cast<UINT16>(Character - u'0');
    } else if (Character >= u'a' && Character <= u'f') {
      Digit = static_cast<UINT16>(Character - u'a' + 10);
    } else if (Character >= u'A' && Character <= u'F') {
      Digit = static_cast<UINT16>(Character - u'A' + 10);
    }
    Number = static_cast<UINT16>((Number << 4) | Digit);
  }
  return Number;
}

// Appends a record to a table, growing it by BOOT_TABLE_GROWTH records when it is full.
BOOT_OPTION *AppendOptionRecord(BOOT_OPTION **Table, UINTN *Count, UINTN *Capacity) {
  if (*Count == *Capacity) {
    UINTN NewCapacity = *Capacity + BOOT_TABLE_GROWTH;
    BOOT_OPTION *Grown = static_cast<BOOT_OPTION *>(
        ReallocateZeroPool(*Table, *Capacity * sizeof(BOOT_OPTION), NewCapacity * sizeof(BOOT_OPTION)));
    if (Grown == nullptr) {
      return nullptr;
    }
    *Table = Grown;
    *Capacity = NewCapacity;
  }
  BOOT_OPTION *Record = &(*Table)[*Count];
  SetMem(Record, sizeof(*Record), 0);
  (*Count)++;
  return Record;
}

// Shrinks a table's memory to its count (nothing changes when pool is short).
VOID ShrinkOptionTable(BOOT_OPTION **Table, UINTN Count, UINTN *Capacity) {
  if (*Table == nullptr || Count == *Capacity) {
    return;
  }
  if (Count == 0) {
    FreePoolAndClear(Table);
    *Capacity = 0;
    return;
  }
  BOOT_OPTION *Exact = static_cast<BOOT_OPTION *>(
      ReallocateZeroPool(*Table, *Capacity * sizeof(BOOT_OPTION), Count * sizeof(BOOT_OPTION)));
  if (Exact != nullptr) {
    *Table = Exact;
    *Capacity = Count;
  }
}

// Removes trailing blanks from a name and appends a suffix; the old name is replaced.
VOID AppendNameSuffix(BOOT_OPTION *Option, const CHAR16 *Suffix) {
  UINTN Length = StrLen(Option->Name);
  while (Length > 0 && Option->Name[Length - 1] == u' ') {
    Length--;
  }
  UINTN SuffixLength = StrLen(Suffix);
  CHAR16 *Joined = static_cast<CHAR16 *>(AllocateZeroPool((Length + SuffixLength + 1) * sizeof(CHAR16)));
  if (Joined == nullptr) {
    return;
  }
  CopyMem(Joined, Option->Name, Length * sizeof(CHAR16));
  CopyMem(Joined + Length, Suffix, SuffixLength * sizeof(CHAR16));
  FreePoolAndClear(&Option->Name);
  Option->Name = Joined;
}

// Fills a record from a checked load option; FALSE when pool is short (the record is then empty).
BOOLEAN FillOptionRecord(BOOT_OPTION *Record, UINT16 Number, const LOAD_OPTION_VIEW &View) {
  Record->Number = Number;
  Record->Attributes = View.Attributes;
  Record->Name = static_cast<CHAR16 *>(AllocateCopyPool(View.DescriptionSize, View.Description));
  Record->FilePathList =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(View.FilePathListLength, View.FilePathList));
  if (View.OptionalDataSize != 0) {
    Record->OptionalData = AllocateCopyPool(View.OptionalDataSize, View.OptionalData);
    Record->OptionalDataSize = View.OptionalDataSize;
  }
  if (Record->Name == nullptr || Record->FilePathList == nullptr ||
      (View.OptionalDataSize != 0 && Record->OptionalData == nullptr)) {
    FreeOptionRecord(Record);
    return FALSE;
  }
  return TRUE;
}

/**
  Reads one option variable under the UEFI global GUID and appends it to its table. A variable
  that cannot be read, or whose bytes fail the load-option checks, is skipped.

  @retval EFI_SUCCESS      Appended or skipped.
  @retval EFI_UNSUPPORTED  The table cannot grow.
**/
EFI_STATUS LoadOptionVariable(const CHAR16 *Name, UINTN NameLength, BOOLEAN Driver) {
  UINTN Size = 0;
  VOID *Data = GetVariableAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &Size);
  if (Data == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  LOAD_OPTION_VIEW View;
  BOOT_OPTION *Record = nullptr;
  if (EFI_ERROR(ParseLoadOption(Data, Size, &View))) {
    goto Done;
  }
  Record = Driver ? AppendOptionRecord(&gDriverOptions, &gDriverOptionCount, &gDriverOptionCapacity)
                  : AppendOptionRecord(&gBootOptions, &gBootOptionCount, &gBootOptionCapacity);
  if (Record == nullptr) {
    Status = EFI_UNSUPPORTED;
    goto Done;
  }
  if (!FillOptionRecord(Record, OptionNumberOfName(Name, NameLength), View)) {
    // Short of pool for this one option: it is left out, as an unreadable one would be.
    if (Driver) {
      gDriverOptionCount--;
    } else {
      gBootOptionCount--;
    }
    goto Done;
  }
  if (!Driver) {
    CHAR16 *Suffix = GetDeviceSizeSuffix(Record->FilePathList, View.FilePathListLength);
    if (Suffix != nullptr) {
      AppendNameSuffix(Record, Suffix);
      FreePoolAndClear(&Suffix);
    }
  }

Done:
  FreePoolAndClear(&Data);
  return Status;
}

UINT16 ComputeMarker(const BOOT_OPTION *Table, UINTN Count) {
  UINT16 Marker = 0xFFFF;
  // Each pass either finds the marker free or lowers it; Count + 1 passes always end it.
  for (UINTN Pass = 0; Pass <= Count; Pass++) {
    BOOLEAN Used = FALSE;
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Table[Index].Number == Marker) {
        Used = TRUE;
        break;
      }
    }
    if (!Used) {
      break;
    }
    Marker--;
  }
  return Marker;
}

struct LOAD_CONTEXT {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;
  EFI_STATUS Status;
};

CHAR16 sBootPattern[] = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
CHAR16 sKeyPattern[] = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
CHAR16 sDriverPattern[] = u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";

BOOLEAN VisitLoadName(CHAR16 *Name, UINTN Length, const EFI_GUID *Guid, VOID *Context) {
  LOAD_CONTEXT *Load = static_cast<LOAD_CONTEXT *>(Context);
  // Options of other vendors are no options of this boot manager, even under the same name.
  if (CompareMem(Guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) {
    return TRUE;
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = Load->Collation;
  if (Length == kBootNameLength && Collation->MetaiMatch(Collation, Name, sBootPattern)) {
    Load->Status = LoadOptionVariable(Name, Length, FALSE);
  } else if (Length == kDriverNameLength && Collation->MetaiMatch(Collation, Name, sDriverPattern)) {
    Load->Status = LoadOptionVariable(Name, Length, TRUE);
  } else if (Length == kKeyNameLength && Collation->MetaiMatch(Collation, Name, sKeyPattern)) {
    AddBootHotKey(Name);
  }
  return EFI_ERROR(Load->Status) ? FALSE : TRUE;
}

// The first option of BootOrder: through the variable cache, else from NVRAM.
BOOLEAN FirstBootOrderEntry(UINT16 *Number) {
  UINTN Size = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableByIndex(VARIABLE_INDEX_BOOT_ORDER, &Size));
  if (Order == nullptr) {
    Order = static_cast<UINT8 *>(GetVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &Size));
  }
  BOOLEAN Found = (Order != nullptr && Size >= sizeof(UINT16)) ? TRUE : FALSE;
  if (Found) {
    *Number = ReadWord(Order);
  }
  FreePoolAndClear(&Order);
  return Found;
}

BOOLEAN IsSingleOptionBootFlow(VOID) {
  UINTN Size = 0;
  UINT8 *Flow = static_cast<UINT8 *>(GetVariableAlloc(u"BootFlow", &gBootFlowVariableGuid, nullptr, &Size));
  UINT32 Value = 0;
  if (Flow != nullptr && Size >= sizeof(UINT32)) {
    CopyMem(&Value, Flow, sizeof(Value));
  }
  FreePoolAndClear(&Flow);
  return Value == BOOT_FLOW_SINGLE_OPTION ? TRUE : FALSE;
}

// Index of the first option of a table with a number; Count when there is none.
UINTN IndexOfNumber(const BOOT_OPTION *Table, UINTN Count, UINT16 Number) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Table[Index].Number == Number) {
      return Index;
    }
  }
  return Count;
}

VOID WriteCountVariable(const CHAR16 *Name, EFI_GUID *Guid, UINT16 Value) {
  // The counts only inform the setup pages, which read them again at the next load.
  (void)gRT->SetVariable(const_cast<CHAR16 *>(Name), Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
}

// Drops a cached order that storage no longer holds (a reload keeps the old value otherwise).
VOID DropCachedEntry(UINT32 Index) {
  if (gVariableCache != nullptr && Index < gVariableCacheCount && Index < GetVariableCount()) {
    FreePoolAndClear(&gVariableCache[Index].Data);
    gVariableCache[Index].Size = 0;
  }
}

/**
  Writes BootOrder or DriverOrder in the normal form: the listed active options in their order,
  then the unlisted active ones, then the inactive ones (table order), hidden ones last.

  @return The number of entries written; 0 also when pool was short (nothing is written then).
**/
UINTN NormalizeOrderVariable(BOOLEAN Driver, BOOLEAN *Written) {
  const CHAR16 *Name = Driver ? u"DriverOrder" : u"BootOrder";
  const BOOT_OPTION *Table = Driver ? gDriverOptions : gBootOptions;
  UINTN Count = Driver ? gDriverOptionCount : gBootOptionCount;
  *Written = FALSE;

  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableAlloc(Name, &gEfiGlobalVariableGuid, nullptr, &OrderSize));
  UINT16 *New = static_cast<UINT16 *>(AllocateZeroPool((Count != 0 ? Count : 1) * sizeof(UINT16)));
  UINT8 *Placed = static_cast<UINT8 *>(AllocateZeroPool(Count != 0 ? Count : 1));
  UINTN Filled = 0;
  if (New == nullptr || Placed == nullptr) {
    goto Done;
  }
  for (UINTN At = 0; Order != nullptr && At + sizeof(UINT16) <= OrderSize; At += sizeof(UINT16)) {
    UINTN Index = IndexOfNumber(Table, Count, ReadWord(Order + At));
    if (Index < Count && Placed[Index] == 0 && (Table[Index].Attributes & BOOT_OPTION_ACTIVE) != 0) {
      Placed[Index] = 1;
      New[Filled++] = Table[Index].Number;
    }
  }
  for (UINTN Pass = 0; Pass < 2; Pass++) {
    for (UINTN Index = 0; Index < Count; Index++) {
      BOOLEAN Active = (Table[Index].Attributes & BOOT_OPTION_ACTIVE) != 0 ? TRUE : FALSE;
      if (Placed[Index] == 0 && (Pass == 0) == Active) {
        Placed[Index] = 1;
        New[Filled++] = Table[Index].Number;
      }
    }
  }
  MoveHiddenOptionsToEnd(Driver, New, Filled);
  // With no options this deletes the order; a missing one answers EFI_NOT_FOUND, which is fine.
  (void)gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES,
                         Filled * sizeof(UINT16), New);
  *Written = TRUE;

Done:
  FreePoolAndClear(&Order);
  FreePoolAndClear(&New);
  FreePoolAndClear(&Placed);
  return Filled;
}

}  // namespace

VOID ForEachVariableName(BOOLEAN (*Visit)(CHAR16 *Name, UINTN Length, const EFI_GUID *Guid, VOID *Context),
                         VOID *Context) {
  UINTN Capacity = kInitialNameBufferSize;
  CHAR16 *Name = static_cast<CHAR16 *>(AllocateZeroPool(Capacity));
  EFI_GUID Guid = {};
  while (Name != nullptr) {
    UINTN Size = Capacity;
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL && Size > Capacity) {
      CHAR16 *Grown = static_cast<CHAR16 *>(ReallocateZeroPool(Name, Capacity, Size));
      if (Grown == nullptr) {
        break;
      }
      Name = Grown;
      Capacity = Size;
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    // The name the service hands back must be terminated inside the buffer.
    UINTN Length = StrnLenS(Name, Capacity / sizeof(CHAR16));
    if (Length >= Capacity / sizeof(CHAR16)) {
      break;
    }
    if (!Visit(Name, Length, &Guid, Context)) {
      break;
    }
  }
  FreePoolAndClear(&Name);
}

EFI_STATUS LoadBootOptions(VOID) {
  gBootDisabledMarker = 0xFFFF;
  gDriverDisabledMarker = 0xFFFF;
  gCurrentBootOption = nullptr;
  FreeOptionTable(&gBootOptions, &gBootOptionCount, &gBootOptionCapacity);
  FreeOptionTable(&gDriverOptions, &gDriverOptionCount, &gDriverOptionCapacity);
  FreePoolAndClear(&gDeletedBootOptionNumbers);
  gDeletedBootOptionCount = 0;
  FreePoolAndClear(&gDeletedDriverOptionNumbers);
  gDeletedDriverOptionCount = 0;

  LOAD_CONTEXT Load = {nullptr, EFI_SUCCESS};
  EFI_STATUS Status = LocateUnicodeCollation(&Load.Collation);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EmptyBootHotKeys();

  BOOLEAN Single = IsSingleOptionBootFlow();
  if (Single) {
    UINT16 First = 0;
    if (FirstBootOrderEntry(&First)) {
      CHAR16 Name[kBootNameLength + 1];
      FormatString(Name, kBootNameLength + 1, u"Boot%04X", First);
      Load.Status = LoadOptionVariable(Name, kBootNameLength, FALSE);
    }
  } else {
    ForEachVariableName(VisitLoadName, &Load);
  }

  gBootDisabledMarker = ComputeMarker(gBootOptions, gBootOptionCount);
  gDriverDisabledMarker = ComputeMarker(gDriverOptions, gDriverOptionCount);
  ShrinkOptionTable(&gBootOptions, gBootOptionCount, &gBootOptionCapacity);
  ShrinkOptionTable(&gDriverOptions, gDriverOptionCount, &gDriverOptionCapacity);
  ShrinkBootHotKeys();

  // After a table failed to grow the tables are partial: normalising would drop the orders'
  // entries of every option that was not loaded, so the orders stay as stored.
  if (!Single && !EFI_ERROR(Load.Status)) {
    NormalizeBootOrder();
    NormalizeDriverOrder();
  }
  return Load.Status;
}

BOOT_OPTION *FindBootOption(UINT16 OptionNumber) {
  UINTN Index = IndexOfNumber(gBootOptions, gBootOptions != nullptr ? gBootOptionCount : 0, OptionNumber);
  return (gBootOptions != nullptr && Index < gBootOptionCount) ? &gBootOptions[Index] : nullptr;
}

BOOT_OPTION *FindDriverOption(UINT16 OptionNumber) {
  UINTN Index = IndexOfNumber(gDriverOptions, gDriverOptions != nullptr ? gDriverOptionCount : 0, OptionNumber);
  return (gDriverOptions != nullptr && Index < gDriverOptionCount) ? &gDriverOptions[Index] : nullptr;
}

BOOLEAN IsLegacyBootOption(const BOOT_OPTION *Option) {
  if (Option == nullptr || Option->FilePathList == nullptr) {
    return FALSE;
  }
  return ((Option->FilePathList->Type & 0x7F) == BBS_DEVICE_PATH && Option->FilePathList->SubType == BBS_BBS_DP)
             ? TRUE
             : FALSE;
}

const CHAR16 *GetBootOptionName(const BOOT_OPTION *Option) {
  if (Option == nullptr) {
    return nullptr;
  }
  return IsLegacyBootOption(Option) ? GetLegacyGroupName(Option) : Option->Name;
}

VOID MoveHiddenOptionsToEnd(BOOLEAN DriverTable, UINT16 *Numbers, UINTN Count) {
  if (Numbers == nullptr || Count < 2) {
    return;
  }
  BOOT_OPTION *(*Find)(UINT16) = DriverTable ? FindDriverOption : FindBootOption;
  auto IsHidden = [Find](UINT16 Number) {
    const BOOT_OPTION *Option = Find(Number);
    return Option != nullptr && (Option->Attributes & BOOT_OPTION_HIDDEN) != 0;
  };
  for (UINTN Position = 0; Position + 1 < Count; Position++) {
    if (!IsHidden(Numbers[Position])) {
      continue;
    }
    for (UINTN Later = Position + 1; Later < Count; Later++) {
      if (!IsHidden(Numbers[Later])) {
        UINT16 Swap = Numbers[Position];
        Numbers[Position] = Numbers[Later];
        Numbers[Later] = Swap;
        break;
      }
    }
  }
}

UINT16 CountBootMenuEntries(VOID) {
  UINTN Count = 0;
  for (UINTN Index = 0; gBootOptions != nullptr && Index < gBootOptionCount; Index++) {
    Count += IsLegacyBootOption(&gBootOptions[Index]) ? gBootOptions[Index].LegacyDeviceCount : 1;
  }
  return static_cast<UINT16>(Count);
}

VOID NormalizeBootOrder(VOID) {
  BOOLEAN Written = FALSE;
  UINTN Filled = NormalizeOrderVariable(FALSE, &Written);
  if (Written) {
    SyncLegacyDevOrder();
    if (Filled == 0) {
      DropCachedEntry(VARIABLE_INDEX_BOOT_ORDER);
    }
    ReloadVariableCacheEntry(VARIABLE_INDEX_BOOT_ORDER);
    ReloadVariableCacheEntry(VARIABLE_INDEX_LEGACY_DEV_ORDER);
  }
  WriteCountVariable(u"BootManager", &gBootManagerVariableGuid, static_cast<UINT16>(gBootOptionCount));
  WriteCountVariable(u"BootNowCount", &gBootNowCountVariableGuid, CountBootMenuEntries());
}

VOID NormalizeDriverOrder(VOID) {
  BOOLEAN Written = FALSE;
  UINTN Filled = NormalizeOrderVariable(TRUE, &Written);
  if (Written) {
    if (Filled == 0) {
      DropCachedEntry(VARIABLE_INDEX_DRIVER_ORDER);
    }
    ReloadVariableCacheEntry(VARIABLE_INDEX_DRIVER_ORDER);
  }
  WriteCountVariable(u"DriverManager", &gDriverManagerVariableGuid, static_cast<UINT16>(gDriverOptionCount));
}

//
// Boot-menu entries.
//

namespace {

// The option that covers a boot-menu entry, and the first entry number it covers.
struct ENTRY_OWNER {
  const BOOT_OPTION *Option;
  UINTN FirstEntry;
  BOOLEAN OrderMissing;  // Order mode without a cached BootOrder.
};

UINTN EntriesOf(const BOOT_OPTION *Option) {
  return IsLegacyBootOption(Option) ? Option->LegacyDeviceCount : 1;
}

ENTRY_OWNER FindEntryOwner(UINTN EntryNumber, BOOLEAN UseOrder) {
  ENTRY_OWNER Owner = {nullptr, 0, FALSE};
  UINTN Running = 0;
  if (!UseOrder) {
    for (UINTN Index = 0; gBootOptions != nullptr && Index < gBootOptionCount; Index++) {
      UINTN Covered = EntriesOf(&gBootOptions[Index]);
      if (EntryNumber >= Running && EntryNumber - Running < Covered) {
        Owner.Option = &gBootOptions[Index];
        Owner.FirstEntry = Running;
        return Owner;
      }
      Running += Covered;
    }
    return Owner;
  }

  UINTN Size = 0;
  UINT8 *Copy = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_BOOT_ORDER, &Size));
  if (Copy == nullptr) {
    Owner.OrderMissing = TRUE;
    return Owner;
  }
  UINTN Words = Size / sizeof(UINT16);
  UINTN Listed = Words < gBootOptionCount ? Words : gBootOptionCount;
  UINTN FirstMarker = Words;
  for (UINTN At = 0; At < Words; At++) {
    if (ReadWord(Copy + At * 2) == gBootDisabledMarker) {
      FirstMarker = At;
      break;
    }
  }
  if (FirstMarker < Words) {
    // The options the cached order does not list take the places from the first marker on.
    UINTN Put = FirstMarker;
    for (UINTN Index = 0; Index < gBootOptionCount && Put < Words; Index++) {
      UINT16 Number = gBootOptions[Index].Number;
      BOOLEAN Present = FALSE;
      for (UINTN At = 0; At < Listed; At++) {
        if (ReadWord(Copy + At * 2) == Number) {
          Present = TRUE;
          break;
        }
      }
      if (!Present) {
        CopyMem(Copy + Put * 2, &Number, sizeof(Number));
        Put++;
      }
    }
  }
  for (UINTN At = 0; At < Words; At++) {
    const BOOT_OPTION *Option = FindBootOption(ReadWord(Copy + At * 2));
    if (Option == nullptr) {
      break;
    }
    UINTN Covered = EntriesOf(Option);
    if (EntryNumber >= Running && EntryNumber - Running < Covered) {
      Owner.Option = Option;
      Owner.FirstEntry = Running;
      break;
    }
    Running += Covered;
  }
  FreePoolAndClear(&Copy);
  return Owner;
}

}  // namespace

const CHAR16 *GetBootMenuEntryName(UINTN EntryNumber, UINTN Unused, BOOLEAN UseOrder) {
  ENTRY_OWNER Owner = FindEntryOwner(EntryNumber, UseOrder);
  const BOOT_OPTION *Option = Owner.Option;
  if (Option == nullptr || (Option->Attributes & BOOT_OPTION_HIDDEN) != 0) {
    return nullptr;
  }
  if (IsLegacyBootOption(Option)) {
    UINTN Device = EntryNumber - Owner.FirstEntry;
    return (Option->LegacyDevices != nullptr && Device < Option->LegacyDeviceCount) ? Option->LegacyDevices[Device].Name
                                                                                     : nullptr;
  }
  return Option->Name;
}

BOOLEAN IsBootMenuEntryDisabled(UINTN EntryNumber, UINTN Unused, BOOLEAN UseOrder, BOOLEAN Check) {
  ENTRY_OWNER Owner = FindEntryOwner(EntryNumber, UseOrder);
  if (Owner.OrderMissing) {
    return TRUE;
  }
  if (Owner.Option == nullptr) {
    return FALSE;
  }
  if (IsLegacyBootOption(Owner.Option)) {
    return IsLegacyDeviceDisabled(Owner.Option, EntryNumber - Owner.FirstEntry, Check, 0);
  }
  return IsBootOptionDisabled(Owner.Option, Check);
}

BOOLEAN IsBootOptionDisabled(const BOOT_OPTION *Option, BOOLEAN Check) {
  if (Option == nullptr) {
    return TRUE;
  }
  if (!Check) {
    return (Option->Attributes & BOOT_OPTION_ACTIVE) == 0 ? TRUE : FALSE;
  }
  UINTN Size = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_BOOT_ORDER, &Size));
  BOOLEAN Disabled = TRUE;
  UINTN Words = Size / sizeof(UINT16);
  for (UINTN At = 0; Order != nullptr && At < Words && At < gBootOptionCount; At++) {
    if (ReadWord(Order + At * 2) == Option->Number) {
      Disabled = FALSE;
      break;
    }
  }
  FreePoolAndClear(&Order);
  return Disabled;
}

BOOLEAN IsLegacyDeviceDisabled(const BOOT_OPTION *Option, UINTN DeviceNumber, BOOLEAN Check, UINTN Unused) {
  if (IsBootOptionDisabled(Option, Check)) {
    return TRUE;
  }
  UINTN Size = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_LEGACY_DEV_ORDER, &Size));
  BOOLEAN Disabled = TRUE;
  UINT64 Offset = Option->LegacyGroupOffset;
  // A group record: 32-bit device type, 16-bit length L, then L / 2 - 1 device indexes; the
  // record and every index read must lie inside the cached value.
  if (Order != nullptr && Offset < Size && Size - Offset >= 6) {
    UINTN Length = ReadWord(Order + Offset + 4);
    if (Length != 0 && Length < Size) {
      UINTN InRecord = Length >= 2 ? (Length - 2) / 2 : 0;
      UINTN Available = static_cast<UINTN>((Size - Offset - 6) / 2);
      UINTN Entries = InRecord < Available ? InRecord : Available;
      const UINT8 *List = Order + Offset + 6;
      if (Check) {
        if (Option->LegacyDevices != nullptr && DeviceNumber < Option->LegacyDeviceCount) {
          UINT16 BbsIndex = Option->LegacyDevices[DeviceNumber].BbsIndex;
          UINTN Counted = Option->LegacyDeviceCount < Entries ? Option->LegacyDeviceCount : Entries;
          for (UINTN At = 0; At < Counted; At++) {
            if (ReadWord(List + At * 2) == BbsIndex) {
              Disabled = FALSE;
              break;
            }
          }
        }
      } else if (DeviceNumber < Entries) {
        Disabled = ReadWord(List + DeviceNumber * 2) == gBootDisabledMarker ? TRUE : FALSE;
      }
    }
  }
  FreePoolAndClear(&Order);
  return Disabled;
}

VOID ResetBootOptionsState(VOID) {
  FreeOptionTable(&gBootOptions, &gBootOptionCount, &gBootOptionCapacity);
  FreeOptionTable(&gDriverOptions, &gDriverOptionCount, &gDriverOptionCapacity);
  FreePoolAndClear(&gDeletedBootOptionNumbers);
  gDeletedBootOptionCount = 0;
  FreePoolAndClear(&gDeletedDriverOptionNumbers);
  gDeletedDriverOptionCount = 0;
  gCurrentBootOption = nullptr;
  ResetLegacyDevOrderState();
  ResetBootLaunchState();
  ResetBootFlowState();
  ResetBoardHooksState();
  gBootDisabledMarker = 0xFFFF;
  gDriverDisabledMarker = 0xFFFF;
  ResetBootHotKeysState();
}

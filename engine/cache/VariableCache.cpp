// The variable cache, the storage snapshot and the conversion of the special variables.
#include "engine/cache/VariableCache.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/ConfigAccess.h"
#include "engine/cache/VariableRules.h"
#include "engine/forms/RecordAccess.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/SaveActions.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"

// Keeps the stores of the variable table as byte buffers in memory, so that questions read and
// edit copies rather than storage. LoadVariableCache fills an array by way of a snapshot of
// storage, then from defaults, then normalizes the order variables. Reads and writes of single
// fields pass through CopyVariableCacheData, and StoreValue first lets ConvertSpecialVariableValue
// turn a question's value into the stored form. A successful save reloads the entry, so the cache
// follows storage. Each array is paired with a count, and the two must change together.
VARIABLE_CACHE_ENTRY *gVariableCache = nullptr;
// EntryOf takes this as the upper bound of gVariableCache; a count larger than the array would let
// lookups run past its end.
UINTN gVariableCacheCount = 0;
// Read in place of gVariableCache when the caller asks for defaults or no current cache exists.
VARIABLE_CACHE_ENTRY *gStdDefaultsCache = nullptr;
UINTN gStdDefaultsCacheCount = 0;
VARIABLE_CACHE_ENTRY *gMfgDefaultsCache = nullptr;
UINTN gMfgDefaultsCacheCount = 0;
// Cache arrays receive their own copies of these values, so freeing or growing a cache buffer
// leaves the snapshot intact.
VARIABLE_CACHE_ENTRY *gVariableSnapshot = nullptr;
UINTN gVariableSnapshotCount = 0;
// Raised by a notifying store that reached the cache; ResetVariableCacheState puts it back to 0.
UINT8 gSetupValuesChanged = 0;

namespace {

// Words are put together from bytes, so they may lie at any address: 34 12 reads as 0x1234.
UINT16 ReadWord(const UINT8 *At) { return static_cast<UINT16>(At[0] | (At[1] << 8)); }

VOID WriteWord(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value & 0xFF);
  At[1] = static_cast<UINT8>(Value >> 8);
}

UINT32 RecordFlags(const VARIABLE_INFO *Record) {
  UINT32 Flags = 0;
  // Copied out so that the read does not depend on the record's alignment inside the table.
  CopyMem(&Flags, &Record->VariableFlags, sizeof(Flags));
  return Flags;
}

// The entry of Index in Cache, or null when either the table or the array lacks it.
VARIABLE_CACHE_ENTRY *EntryOf(VARIABLE_CACHE_ENTRY *Cache, UINT32 Index) {
  // Both bounds are needed, since the array may have been built for a table of another size. An
  // array that is none of the tracked globals counts as 0 entries, so nothing is found in it.
  if (Cache == nullptr || Index >= GetVariableCount() || Index >= GetVariableCacheCount(Cache)) {
    return nullptr;
  }
  return &Cache[Index];
}

VOID FreeEntry(VARIABLE_CACHE_ENTRY *Entry) {
  // Data and Size are cleared together; a size left behind would describe bytes that are gone.
  FreePoolAndClear(&Entry->Data);
  Entry->Size = 0;
}

BOOLEAN IsHiddenBootOption(UINT16 Number) {
  // A number with no loaded option counts as not hidden, so ConvertOrderValue may move its entry.
  const BOOT_OPTION *Option = FindBootOption(Number);
  return (Option != nullptr && (Option->Attributes & BOOT_OPTION_HIDDEN) != 0) ? TRUE : FALSE;
}

BOOLEAN IsHiddenDriverOption(UINT16 Number) {
  const BOOT_OPTION *Option = FindDriverOption(Number);
  return (Option != nullptr && (Option->Attributes & BOOT_OPTION_HIDDEN) != 0) ? TRUE : FALSE;
}

// In a cached order, an option that is loaded but neither active nor hidden shows as Disabled.
VOID NormalizeOrder(VARIABLE_CACHE_ENTRY *Entry, BOOT_OPTION *(*Find)(UINT16), UINT16 Disabled) {
  UINT8 *Bytes = static_cast<UINT8 *>(Entry->Data);
  // An odd last byte is left alone, and so is a number for which Find returns nothing.
  for (UINTN At = 0; At + 2 <= Entry->Size; At += 2) {
    const BOOT_OPTION *Option = Find(ReadWord(Bytes + At));
    if (Option != nullptr && (Option->Attributes & (BOOT_OPTION_ACTIVE | BOOT_OPTION_HIDDEN)) == 0) {
      WriteWord(Bytes + At, Disabled);
    }
  }
}

// A zero-filled copy of Size bytes.
VOID *CopyValue(const VOID *Data, UINTN Size) {
  // Size 0 still allocates one byte, so null means a failed allocation and not an empty value.
  VOID *Copy = AllocateZeroPool(Size != 0 ? Size : 1);
  if (Copy != nullptr && Data != nullptr) {
    CopyMem(Copy, Data, Size);
  }
  return Copy;
}

// Builds a new cache array from the storage snapshot (which is built first when it is missing,
// of another size, or the post flow has not entered setup yet).
EFI_STATUS BuildCacheFromSnapshot(VARIABLE_CACHE_ENTRY **NewCache, UINTN *NewCount) {
  UINT32 Count = GetVariableCount();
  if (gVariableSnapshot == nullptr || gVariableSnapshotCount != Count || gPostStatus <= 4) {
    // The old snapshot goes first, so a failure below leaves none rather than one that no longer
    // fits the table.
    FreeVariableCacheBuffers();
    VARIABLE_CACHE_ENTRY *Snapshot =
        static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(Count * sizeof(VARIABLE_CACHE_ENTRY)));
    if (Snapshot == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINT32 Index = 0; Index < Count; Index++) {
      UINTN Size = 0;
      VOID *Data = LoadVariableData(Index, &Size);
      // A size came back without data; zeros of that size keep the entry present at its length.
      if (Data == nullptr && Size != 0) {
        Data = AllocateZeroPool(Size);
        if (Data == nullptr) {
          // Only the entries before Index are filled, so only those are released along with the
          // array.
          FreeVariableCache(&Snapshot, Index);
          return EFI_OUT_OF_RESOURCES;
        }
      }
      Snapshot[Index].Data = Data;
      Snapshot[Index].Size = Data != nullptr ? Size : 0;
    }
    // Published once complete, so a failed load does not leave a half-filled snapshot in the
    // global.
    gVariableSnapshot = Snapshot;
    gVariableSnapshotCount = Count;
  }

  VARIABLE_CACHE_ENTRY *Cache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocateZeroPool(Count * sizeof(VARIABLE_CACHE_ENTRY)));
  if (Cache == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    VARIABLE_CACHE_ENTRY *Stored = &gVariableSnapshot[Index];
    // Such an entry stays null with size 0, which LoadVariableCache takes as a gap to fill from
    // the defaults.
    if (Stored->Size == 0 || Stored->Data == nullptr) {
      continue;
    }
    VOID *Data = AllocateZeroPool(static_cast<UINTN>(Stored->Size));
    if (Data == nullptr) {
      FreeVariableCache(&Cache, Count);
      return EFI_OUT_OF_RESOURCES;
    }
    // The dynamic page count keeps its first word from the cache in use.
    if ((GetVariableIndexRules(Index) & VARIABLE_RULE_CARRY_FIRST_WORD) != 0 && Stored->Size >= 2 &&
        (gVariableCache != nullptr || gStdDefaultsCache != nullptr)) {
      (void)GetValueFromVariableCache(Index, 0, 2, Stored->Data, 0);  // A failed read keeps the stored word.
    }
    // This copy has to follow the carried word, which is written into the snapshot's buffer and
    // reaches the new cache from there.
    CopyMem(Data, Stored->Data, static_cast<UINTN>(Stored->Size));
    Cache[Index].Data = Data;
    Cache[Index].Size = Stored->Size;
  }
  *NewCache = Cache;
  *NewCount = Count;
  return EFI_SUCCESS;
}

// The cache array behind a cache pointer's address, for its count.
UINTN *CountOf(VARIABLE_CACHE_ENTRY **Cache) {
  // Compared by address, because the pointer stored there may be null. A pointer of the caller's
  // own gives null and has no tracked count.
  if (Cache == &gVariableCache) {
    return &gVariableCacheCount;
  }
  if (Cache == &gStdDefaultsCache) {
    return &gStdDefaultsCacheCount;
  }
  if (Cache == &gMfgDefaultsCache) {
    return &gMfgDefaultsCacheCount;
  }
  return nullptr;
}

// The position of a language code among gLanguages: the code up to its first zero byte within
// Size bytes, compared with each entry's ASCII code.
BOOLEAN FindLanguagePosition(const UINT8 *Code, UINTN Size, UINT16 *Position) {
  UINTN Length = 0;
  while (Length < Size && Code[Length] != 0) {
    Length++;
  }
  // Positions travel as 16-bit values, so entries past 0xFFFF are not considered.
  for (UINTN Entry = 0; gLanguages != nullptr && Entry < gLanguageCount && Entry <= 0xFFFF; Entry++) {
    const CHAR8 *Ascii = gLanguages[Entry].AsciiCode;
    // Measuring up to Length + 1 turns away a longer code that merely starts the same: against
    // "en", the entry "en-US" measures 3, not 2.
    if (Ascii != nullptr && AsciiStrnLenS(Ascii, Length + 1) == Length && CompareMem(Ascii, Code, Length) == 0) {
      *Position = static_cast<UINT16>(Entry);
      return TRUE;
    }
  }
  return FALSE;
}

// The common path of both public store functions; Notify adds the write-through, the change hook
// and the changed flag. The conversion works on copies of Offset and Width, so the caller's values
// remain at hand when it is refused.
EFI_STATUS StoreValue(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value, BOOLEAN Notify) {
  VOID *Converted = nullptr;
  UINTN StoreOffset = Offset;
  UINTN StoreWidth = Width;
  const VOID *StoreValue = Value;
  EFI_STATUS Status = ConvertSpecialVariableValue(Index, &StoreOffset, &StoreWidth, Value, &Converted);
  if (!EFI_ERROR(Status)) {
    StoreValue = Converted;
  } else {
    // A refused language position and a conversion without pool store nothing; any other
    // conversion that does not apply leaves the caller's value as it is.
    if (Status == EFI_OUT_OF_RESOURCES ||
        (Status == EFI_INVALID_PARAMETER && GetVariableIndexConversion(Index) == VariableConversionLanguage)) {
      return Status;
    }
    // Put back in case the conversion changed them before it failed.
    StoreOffset = Offset;
    StoreWidth = Width;
  }
  // With Write set the buffer is only read, so the const_cast does no harm to the caller's value.
  // Stores go to gVariableCache, not to a defaults array.
  Status = CopyVariableCacheData(1, gVariableCache, Index, StoreOffset, StoreWidth, const_cast<VOID *>(StoreValue));
  // Noted now because a write-through replaces Status: a value that reached the cache but could
  // not be saved still counts as a change.
  BOOLEAN Written = !EFI_ERROR(Status);
  UINT32 Rules = GetVariableIndexRules(Index);
  if (Notify && Written && (Rules & VARIABLE_RULE_WRITE_THROUGH) != 0) {
    // The text-mode application's language-changed flag is set here once that application exists.
    Status = SaveVariableData(Index, StoreValue, StoreWidth);
  }
  // StoreValue may point into this buffer, so it is freed only after the cache copy and the save.
  FreePoolAndClear(&Converted);
  // Only a value that reached the cache is a change.
  if (Notify && Written && (Rules & VARIABLE_RULE_NO_CHANGE_NOTIFY) == 0) {
    // The hook runs before the flag is raised, so it still sees the flag's earlier value.
    RunHook(HOOK_SETUP_VALUE_CHANGED, HookNoOp);
    gSetupValuesChanged = 1;
  }
  return Status;
}

}  // namespace

UINTN GetVariableCacheCount(const VARIABLE_CACHE_ENTRY *Cache) {
  if (Cache == nullptr) {
    return 0;
  }
  if (Cache == gVariableCache) {
    return gVariableCacheCount;
  }
  if (Cache == gStdDefaultsCache) {
    return gStdDefaultsCacheCount;
  }
  if (Cache == gMfgDefaultsCache) {
    return gMfgDefaultsCacheCount;
  }
  if (Cache == gVariableSnapshot) {
    return gVariableSnapshotCount;
  }
  // An array not yet published in a global has no known length and counts as empty.
  return 0;
}

UINT32 GetVariableCount(VOID) {
  UINT32 Count = 0;
  // A missing or unreadable table counts as empty, which makes EntryOf refuse each index.
  if (gVariableTable == nullptr || EFI_ERROR(GetOffsetTableCount(gVariableTable, gVariableTableSize, &Count))) {
    return 0;
  }
  return Count;
}

VARIABLE_INFO *GetVariableRecord(UINT32 Index) {
  const VARIABLE_INFO *Record = nullptr;
  if (gVariableTable == nullptr || EFI_ERROR(GetVariableInfo(gVariableTable, gVariableTableSize, Index, &Record))) {
    return nullptr;
  }
  // LoadVariableData and SaveVariableData write attributes into the table through this pointer,
  // hence the cast.
  return const_cast<VARIABLE_INFO *>(Record);
}

// The caller owns the returned buffer, whether it comes from the cache, an NVRAM variable or the
// owning driver.
VOID *LoadVariableData(UINT32 Index, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  *Size = 0;
  VARIABLE_INFO *Record = GetVariableRecord(Index);
  if (Record == nullptr) {
    return nullptr;
  }
  if ((RecordFlags(Record) & VARIABLE_FLAG_MEMORY_ONLY) != 0) {
    // The value is not looked up in storage: the current cache is its source, and the caller gets
    // a duplicate it can free.
    VARIABLE_CACHE_ENTRY *Entry = EntryOf(gVariableCache, Index);
    if (Entry == nullptr || Entry->Data == nullptr || Entry->Size == 0) {
      return nullptr;
    }
    VOID *Copy = CopyValue(Entry->Data, static_cast<UINTN>(Entry->Size));
    if (Copy != nullptr) {
      *Size = static_cast<UINTN>(Entry->Size);
    }
    return Copy;
  }
  if (IsPlainNvramVariable(Index, Record)) {
    UINT32 Attributes = 0;
    CopyMem(&Attributes, &Record->Attributes, sizeof(Attributes));
    if (Attributes == 0) {
      // The substitute is also kept in the record, where SaveVariableData picks it up.
      Attributes = VARIABLE_DEFAULT_ATTRIBUTES;
      CopyMem(&Record->Attributes, &Attributes, sizeof(Attributes));
    }
    CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
    CopyMem(Name, Record->Name, sizeof(Record->Name));
    Name[VARIABLE_NAME_LENGTH] = 0;
    EFI_GUID Guid;
    CopyMem(&Guid, &Record->VendorGuid, sizeof(Guid));
    VOID *Data = GetVariableAlloc(Name, &Guid, &Attributes, Size);
    if (Data != nullptr) {
      // SetVariable refuses to rewrite an existing variable with different attributes, so those
      // that came back are kept for the next save.
      CopyMem(&Record->Attributes, &Attributes, sizeof(Attributes));
    }
    return Data;
  }
  UINT16 StoreSize = 0;
  CopyMem(&StoreSize, &Record->Size, sizeof(StoreSize));
  VOID *Data = nullptr;
  // Asks for the whole store. A short reply is padded with zeros to StoreSize, which is why the
  // record's size can be reported below.
  if (EFI_ERROR(ReadVarstoreThroughConfigRouting(Record, &Data, 0, StoreSize))) {
    FreePoolAndClear(&Data);
    return nullptr;
  }
  *Size = StoreSize;
  return Data;
}

EFI_STATUS SaveVariableData(UINT32 Index, const VOID *Data, UINTN Size) {
  VARIABLE_INFO *Record = GetVariableRecord(Index);
  if (Data == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if ((RecordFlags(Record) & VARIABLE_FLAG_NO_WRITE_BACK) != 0) {
    // Never written back: the caller hears so, and the cache shows the stored value again.
    Status = EFI_WRITE_PROTECTED;
  } else if (IsPlainNvramVariable(Index, Record)) {
    CHAR16 Name[VARIABLE_NAME_LENGTH + 1];
    CopyMem(Name, Record->Name, sizeof(Record->Name));
    Name[VARIABLE_NAME_LENGTH] = 0;
    EFI_GUID Guid;
    UINT32 Attributes = 0;
    CopyMem(&Guid, &Record->VendorGuid, sizeof(Guid));
    CopyMem(&Attributes, &Record->Attributes, sizeof(Attributes));
    if (Attributes == 0) {
      // A record that was never loaded: SetVariable with attributes 0 would delete the variable.
      Attributes = VARIABLE_DEFAULT_ATTRIBUTES;
      CopyMem(&Record->Attributes, &Attributes, sizeof(Attributes));
    }
    Status = gRT->SetVariable(Name, &Guid, Attributes, Size, const_cast<VOID *>(Data));
  } else {
    Status = WriteVarstoreThroughConfigRouting(Record, Data, Size);
  }
  if (EFI_ERROR(Status) && Status != EFI_WRITE_PROTECTED) {
    NoteSaveFailure(Index, Status);  // A save that runs reports it.
    // The reload is skipped here, so the cache keeps the value that could not be saved.
    return Status;
  }
  // Reached after a successful write and after a write-protected one: the first picks up what
  // storage now holds, the second drops the edit.
  ReloadVariableCacheEntry(Index);
  return Status;
}

EFI_STATUS LoadVariableCache(VARIABLE_CACHE_ENTRY **Cache, const VARIABLE_CACHE_ENTRY *Defaults) {
  if (Cache == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN *Count = CountOf(Cache);
  if (*Cache != nullptr) {
    // Replacing an existing array also drops the snapshot, which forces fresh reads from storage;
    // filling a null pointer may reuse it.
    FreeVariableCacheBuffers();
    // Without a tracked count the table's count stands in, so a caller's own array must have been
    // built for the current table.
    FreeVariableCache(Cache, Count != nullptr ? *Count : GetVariableCount());
    if (Count != nullptr) {
      *Count = 0;
    }
  }
  // The old array is already gone, so *Cache stays null on this failure and the next.
  if (GetVariableCount() == 0) {
    return EFI_NOT_READY;
  }
  VARIABLE_CACHE_ENTRY *NewCache = nullptr;
  UINTN NewCount = 0;
  EFI_STATUS Status = BuildCacheFromSnapshot(&NewCache, &NewCount);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Cache = NewCache;
  if (Count != nullptr) {
    *Count = NewCount;
  }

  EFI_STATUS Result = EFI_SUCCESS;
  // Defaults that are not one of the tracked arrays count as 0 entries and supply nothing.
  UINTN DefaultsCount = GetVariableCacheCount(Defaults);
  for (UINTN Index = 0; Index < NewCount; Index++) {
    VARIABLE_CACHE_ENTRY *Entry = &NewCache[Index];
    // Only gaps are filled: an entry that storage supplied is not replaced by a default.
    if (Entry->Data != nullptr || Index >= DefaultsCount || Defaults[Index].Size == 0 ||
        Defaults[Index].Data == nullptr) {
      continue;
    }
    VOID *Copy = CopyValue(Defaults[Index].Data, static_cast<UINTN>(Defaults[Index].Size));
    if (Copy == nullptr) {
      // One failed copy does not stop the others. The array stays in use, and the caller learns of
      // the gap from the return value.
      Result = EFI_OUT_OF_RESOURCES;
      continue;
    }
    Entry->Data = Copy;
    Entry->Size = Defaults[Index].Size;
  }

  // EntryOf knows NewCache only by its published pointer and count, so this has to come after both
  // are set.
  VARIABLE_CACHE_ENTRY *Entry = EntryOf(NewCache, VARIABLE_INDEX_BOOT_ORDER);
  if (Entry != nullptr && Entry->Data != nullptr && gBootOptions != nullptr) {
    NormalizeOrder(Entry, FindBootOption, gFreeBootNumber);
  }
  Entry = EntryOf(NewCache, VARIABLE_INDEX_DRIVER_ORDER);
  if (Entry != nullptr && Entry->Data != nullptr && gDriverOptions != nullptr) {
    NormalizeOrder(Entry, FindDriverOption, gFreeDriverNumber);
  }
  Entry = EntryOf(NewCache, VARIABLE_INDEX_LEGACY_DEV_ORDER);
  if (Entry != nullptr && Entry->Data != nullptr) {
    NormalizeLegacyDevOrder(static_cast<UINT8 *>(Entry->Data), static_cast<UINTN>(Entry->Size), gFreeBootNumber);
  }
  return Result;
}

VOID NormalizeLegacyDevOrder(UINT8 *Data, UINTN Size, UINT16 Disabled) {
  if (Data == nullptr) {
    return;
  }
  // Each record: 32-bit device type, 16-bit length L, then L / 2 - 1 device indexes; the next
  // record starts L + 4 bytes further.
  UINTN Offset = 0;
  // The type and the length take 6 bytes; a shorter tail cannot hold a record.
  while (Offset < Size && Size - Offset >= 6) {
    UINTN Length = ReadWord(Data + Offset + 4);
    // Length includes its own two bytes, so Length - 2 bytes of devices must fit after the first
    // 6. The test for 0 comes first because the subtraction would wrap. A malformed record ends
    // the walk, as the start of the next one is then unknown.
    if (Length == 0 || Length >= Size || (Length & 1) != 0 || Length - 2 > Size - Offset - 6) {
      return;
    }
    UINT8 *Devices = Data + Offset + 6;
    // A Length of 8 means 8 / 2 - 1 = 3 devices in a record of 12 bytes.
    for (UINTN Device = 0; Device < Length / 2 - 1; Device++) {
      // A word with anything in its high byte becomes the one Disabled value: 0x0003 stays, 0xFF03
      // is replaced.
      if ((ReadWord(Devices + 2 * Device) & 0xFF00) != 0) {
        WriteWord(Devices + 2 * Device, Disabled);
      }
    }
    Offset += Length + 4;
  }
}

EFI_STATUS CopyVariableCacheData(UINT8 Write, VARIABLE_CACHE_ENTRY *Cache, UINT32 Index, UINTN Offset, UINTN Width,
                                 VOID *Buffer) {
  VARIABLE_CACHE_ENTRY *Entry = EntryOf(Cache, Index);
  // The offset test keeps Offset + Width from wrapping; the size comparisons below rely on that.
  if (Entry == nullptr || Buffer == nullptr || Width == 0 || Offset > static_cast<UINTN>(-1) - Width) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN End = Offset + Width;
  if (Write != 0 && Entry->Data == nullptr) {
    // A write to an absent entry starts from zeros: offset 4 and width 2 create 6 bytes, the first
    // 4 of them zero.
    VOID *Created = AllocateZeroPool(End);
    if (Created == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Entry->Data = Created;
    Entry->Size = End;
  }
  // An entry that is still empty is loaded now and kept, so even a read can change the cache.
  if (Entry->Size == 0) {
    UINTN Size = 0;
    VOID *Data = LoadVariableData(Index, &Size);
    if (Data == nullptr || Size == 0) {
      FreePoolAndClear(&Data);
      return EFI_INVALID_PARAMETER;
    }
    FreePoolAndClear(&Entry->Data);
    Entry->Data = Data;
    Entry->Size = Size;
  }
  if (Write != 0 && End > Entry->Size) {
    // A write past the end grows the entry to exactly End, and a gap before Offset holds zeros.
    // The old buffer is freed only after its bytes are copied, so a failed allocation leaves the
    // entry as it was.
    VOID *Grown = AllocateZeroPool(End);
    if (Grown == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(Grown, Entry->Data, static_cast<UINTN>(Entry->Size));
    FreePoolAndClear(&Entry->Data);
    Entry->Data = Grown;
    Entry->Size = End;
  }
  UINT8 *Data = static_cast<UINT8 *>(Entry->Data);
  if (Write != 0) {
    CopyMem(Data + Offset, Buffer, Width);
    return EFI_SUCCESS;
  }
  // Clearing first gives a read past the end defined bytes: 8 bytes from offset 4 of a 6-byte
  // entry are 2 stored bytes and 6 zeros, and the call succeeds.
  ZeroMem(Buffer, Width);
  if (Offset < Entry->Size) {
    UINTN Available = static_cast<UINTN>(Entry->Size) - Offset;
    CopyMem(Buffer, Data + Offset, Available < Width ? Available : Width);
  }
  return EFI_SUCCESS;
}

EFI_STATUS GetValueFromVariableCache(UINT32 Index, UINTN Offset, UINTN Width, VOID *Out, UINT8 UseDefaults) {
  VARIABLE_CACHE_ENTRY *Cache = (UseDefaults != 0 || gVariableCache == nullptr) ? gStdDefaultsCache : gVariableCache;
  // This read also loads an entry that is still empty, so the language search below has bytes to
  // compare.
  EFI_STATUS Status = CopyVariableCacheData(0, Cache, Index, Offset, Width, Out);
  if (EFI_ERROR(Status) || GetVariableIndexConversion(Index) != VariableConversionLanguage) {
    return Status;
  }
  // The question shows the language's position; the code is compared in the cache it was read from.
  VARIABLE_CACHE_ENTRY *Entry = EntryOf(Cache, Index);
  UINT16 Position = 0;
  // When no language matches, Out keeps the raw bytes just read.
  if (Entry != nullptr && Entry->Data != nullptr &&
      FindLanguagePosition(static_cast<const UINT8 *>(Entry->Data), static_cast<UINTN>(Entry->Size), &Position)) {
    UINT8 Bytes[2];
    WriteWord(Bytes, Position);
    // Removes the raw code before the position goes in. A width of 1 receives the low byte only; a
    // wider one has zeros after the position.
    ZeroMem(Out, Width);
    CopyMem(Out, Bytes, Width < 2 ? Width : 2);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConvertSpecialVariableValue(UINT32 Index, UINTN *Offset, UINTN *Width, const VOID *Value, VOID **NewBuffer) {
  // Decided before the arguments are looked at. StoreValue answers this status by storing the
  // caller's value unchanged.
  if (Index == VARIABLE_INDEX_SETUP) {
    return EFI_UNSUPPORTED;
  }
  if (Offset == nullptr || Width == nullptr || Value == nullptr || NewBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NewBuffer = nullptr;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  switch (GetVariableIndexConversion(Index)) {
    case VariableConversionLanguage: {
      // A zero width becomes gLanguageCount, which the next test refuses as out of range.
      UINTN Position = *Width >= 2 ? ReadWord(Bytes) : (*Width == 1 ? Bytes[0] : gLanguageCount);
      if (gLanguages == nullptr || Position >= gLanguageCount || gLanguages[Position].AsciiCode == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      // The size includes the terminator, so a short code written over a longer one still ends
      // properly: FindLanguagePosition stops at the first zero.
      UINTN Size = AsciiStrSize(gLanguages[Position].AsciiCode);
      VOID *Code = CopyValue(gLanguages[Position].AsciiCode, Size);
      if (Code == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      *NewBuffer = Code;
      *Width = Size;
      return EFI_SUCCESS;
    }
    case VariableConversionBootOrder:
    case VariableConversionDriverOrder: {
      BOOLEAN Boot = GetVariableIndexConversion(Index) == VariableConversionBootOrder;
      // One word for each counted option, whatever the length of the cached order, so that places
      // beyond a short order can be filled.
      UINTN OrderWidth = 2 * (Boot ? gBootOptionCount : gDriverOptionCount);
      if (OrderWidth == 0 || *Width == 0) {
        return EFI_INVALID_PARAMETER;
      }
      UINT8 *Order = static_cast<UINT8 *>(AllocateZeroPool(OrderWidth));
      if (Order == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      // The cached order; a shorter one reads as zeros after its end.
      (void)CopyVariableCacheData(0, gVariableCache, Index, 0, OrderWidth, Order);
      UINT16 Option = *Width >= 2 ? ReadWord(Bytes) : Bytes[0];
      // The offset is in bytes and selects a place: offset 4 is place 2. The result is the whole
      // order, hence the new offset of 0 and the full width.
      EFI_STATUS Status = ConvertOrderValue(Order, OrderWidth, *Offset / 2, Option,
                                            Boot ? gFreeBootNumber : gFreeDriverNumber,
                                            Boot ? IsHiddenBootOption : IsHiddenDriverOption);
      if (EFI_ERROR(Status)) {
        FreePoolAndClear(&Order);
        return Status;
      }
      *NewBuffer = Order;
      *Offset = 0;
      *Width = OrderWidth;
      return EFI_SUCCESS;
    }
    case VariableConversionLegacyOrder:
      return UpdateLegacyDevOrderEntry(Value, Offset, Width, NewBuffer);
    case VariableConversionNone:
      break;
  }
  // Also the answer for an index without a conversion, upon which StoreValue keeps the caller's
  // bytes.
  return EFI_INVALID_PARAMETER;
}

// Edits the order in place. Which rule applies depends on whether the old or the new value is
// Disabled, written D in the examples below.
EFI_STATUS ConvertOrderValue(UINT8 *Order, UINTN Width, UINTN Position, UINT16 Value, UINT16 Disabled,
                             BOOLEAN (*IsHidden)(UINT16 OptionNumber)) {
  UINTN Count = Width / 2;
  if (Order == nullptr || Position >= Count) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Old = ReadWord(Order + 2 * Position);
  // This also covers disabling a place that is already disabled, so from here on at most one of
  // Old and Value is Disabled.
  if (Value == Old) {
    return EFI_SUCCESS;
  }
  UINTN Other = Count;  // Where Value is now, Count when nowhere.
  for (UINTN At = 0; At < Count; At++) {
    if (At != Position && ReadWord(Order + 2 * At) == Value) {
      Other = At;
      break;
    }
  }
  if (Value == Disabled) {
    // The option at Position leaves: the later entries move up one place, entries naming hidden
    // options stay where they are (the last place always moves, so that Disabled ends the order).
    UINTN Slot = Position;
    // {1, 2, 3} with place 0 disabled becomes {2, 3, D}. If 2 is hidden it keeps its place and the
    // result is {3, 2, D}.
    for (UINTN At = Position + 1; At < Count; At++) {
      UINT16 Entry = ReadWord(Order + 2 * At);
      if (At != Count - 1 && IsHidden != nullptr && IsHidden(Entry)) {
        continue;
      }
      WriteWord(Order + 2 * Slot, Entry);
      Slot = At;
    }
    WriteWord(Order + 2 * Slot, Disabled);
    return EFI_SUCCESS;
  }
  if (Old == Disabled) {
    if (Other == Count) {
      // Not in the order: it takes the first disabled place.
      for (UINTN At = 0; At < Count; At++) {
        // {1, D, D} with 7 chosen at place 2 becomes {1, 7, D}: the first free place is used, not
        // the one chosen, so no gap opens.
        if (ReadWord(Order + 2 * At) == Disabled) {
          WriteWord(Order + 2 * At, Value);
          break;
        }
      }
      return EFI_SUCCESS;
    }
    // Already enabled elsewhere: it moves to the end of the enabled part after it.
    UINTN At = Other;
    // {1, 2, 3, D} with 1 chosen at place 3 becomes {2, 3, 1, D}.
    while (At + 1 < Count && ReadWord(Order + 2 * (At + 1)) != Disabled) {
      WriteWord(Order + 2 * At, ReadWord(Order + 2 * (At + 1)));
      At++;
    }
    WriteWord(Order + 2 * At, Value);
    return EFI_SUCCESS;
  }
  // The two positions swap.
  WriteWord(Order + 2 * Position, Value);
  // {1, 2, 3} with 3 chosen at place 0 becomes {3, 2, 1}. A value found nowhere else just replaces
  // Old, which then leaves the order.
  if (Other != Count) {
    WriteWord(Order + 2 * Other, Old);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetValueInVariableCache(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value) {
  return StoreValue(Index, Offset, Width, Value, TRUE);
}

// Changes the cache silently: nothing is saved, the change hook does not run and
// gSetupValuesChanged stays as it is.
EFI_STATUS StoreValueInVariableCache(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value) {
  return StoreValue(Index, Offset, Width, Value, FALSE);
}

VOID ReloadVariableCacheEntry(UINT32 Index) {
  // Without a cache the whole array is loaded first, and the entry is then read once more below.
  if (gVariableCache == nullptr && EFI_ERROR(LoadVariableCache(&gVariableCache, nullptr))) {
    return;
  }
  VARIABLE_CACHE_ENTRY *Entry = EntryOf(gVariableCache, Index);
  if (Entry == nullptr) {
    return;
  }
  UINTN Size = 0;
  VOID *Data = LoadVariableData(Index, &Size);
  // A load that yields nothing keeps the cached bytes.
  if (Data == nullptr) {
    return;
  }
  // Freed only now, because LoadVariableData copies a memory-only value out of this very buffer.
  FreePoolAndClear(&Entry->Data);
  Entry->Data = Data;
  Entry->Size = Size;
}

VOID *GetVariableFromCache(UINT32 Index, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  VARIABLE_CACHE_ENTRY *Entry = EntryOf(gVariableCache, Index);
  if (Entry == nullptr || Entry->Data == nullptr) {
    *Size = 0;
    return nullptr;
  }
  // On entry *Size is a request: 0, or more than is stored, means the whole value, and a smaller
  // number a prefix of it.
  if (*Size == 0 || *Size > Entry->Size) {
    *Size = static_cast<UINTN>(Entry->Size);
  }
  if (*Size == 0) {
    return nullptr;
  }
  VOID *Copy = CopyValue(Entry->Data, *Size);
  if (Copy == nullptr) {
    *Size = 0;
  }
  return Copy;
}

VOID *GetVariableByIndex(UINT32 Index, UINTN *Size) {
  if (Size == nullptr || Index >= GetVariableCount()) {
    return nullptr;
  }
  UINTN Wanted = *Size;
  VOID *Data = GetVariableFromCache(Index, Size);
  if (Data == nullptr) {
    *Size = Wanted;
    // Reads the value from its source without adding it to the cache. The size reported is the
    // size loaded, not the size asked for.
    Data = LoadVariableData(Index, Size);
  }
  return Data;
}

VARIABLE_INFO *FindResetRequestVariable(UINT32 *Index) {
  UINT32 Count = GetVariableCount();
  for (UINT32 At = 0; At < Count; At++) {
    VARIABLE_INFO *Record = GetVariableRecord(At);
    if (Record == nullptr) {
      continue;
    }
    UINT32 Word = 0;
    // The comparison covers 32 bits, starting at VarStoreId.
    CopyMem(&Word, &Record->VarStoreId, sizeof(Word));
    if (Word == RESET_REQUEST_VARSTORE_ID) {
      if (Index != nullptr) {
        *Index = At;
      }
      return Record;
    }
  }
  return nullptr;
}

VOID FreeVariableCacheBuffers(VOID) {
  // The count is reset only afterwards, as the loop needs it to release each entry's data.
  FreeVariableCache(&gVariableSnapshot, gVariableSnapshotCount);
  gVariableSnapshotCount = 0;
}

VOID FreeVariableCache(VARIABLE_CACHE_ENTRY **Cache, UINTN Count) {
  if (Cache == nullptr || *Cache == nullptr) {
    return;
  }
  // The data buffers go before the array that holds their pointers. Count must not exceed the
  // array's length.
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeEntry(&(*Cache)[Index]);
  }
  FreePoolAndClear(Cache);
}

// Each array is freed with its own count before that count is zeroed. Afterwards lookups find
// nothing until a cache is loaded again.
VOID ResetVariableCacheState(VOID) {
  FreeVariableCache(&gVariableCache, gVariableCacheCount);
  gVariableCacheCount = 0;
  FreeVariableCache(&gStdDefaultsCache, gStdDefaultsCacheCount);
  gStdDefaultsCacheCount = 0;
  FreeVariableCache(&gMfgDefaultsCache, gMfgDefaultsCacheCount);
  gMfgDefaultsCacheCount = 0;
  FreeVariableCacheBuffers();
  gSetupValuesChanged = 0;
}

// The variable cache: while setup runs, every question reads and writes an in-memory copy of its
// variable store. Storage (NVRAM, or a driver's configuration through config routing) is read
// when a cache is built and written only on save and for the variables written through at once.
//
// A cache is an array of VARIABLE_CACHE_ENTRY indexed like the live variable table. The engine
// knows the length of each of its arrays (gVariableCache, gStdDefaultsCache, gMfgDefaultsCache
// and the storage snapshot), and an index outside either the table or the array is refused.
//
// Which fixed index converts, writes through or raises no change notification is the table of
// VariableRules.h.
#pragma once

#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

struct VARIABLE_CACHE_ENTRY {
  VOID *Data;   // Pool buffer with the value; null when not loaded.
  UINT64 Size;  // Bytes of the value; 0 when not loaded.
};

// The current (edited) values, and the standard and manufacturing defaults.
extern VARIABLE_CACHE_ENTRY *gVariableCache;
extern UINTN gVariableCacheCount;
extern VARIABLE_CACHE_ENTRY *gStdDefaultsCache;
extern UINTN gStdDefaultsCacheCount;
extern VARIABLE_CACHE_ENTRY *gMfgDefaultsCache;
extern UINTN gMfgDefaultsCacheCount;

// Every variable as read from storage at one moment; each new cache is copied from it.
extern VARIABLE_CACHE_ENTRY *gVariableSnapshot;
extern UINTN gVariableSnapshotCount;

// Set by SetValueInVariableCache for every index that is not engine-internal.
extern UINT8 gSetupValuesChanged;

// The varstore id of the 2-byte store that the save sets to 1 when a reset is pending.
#define RESET_REQUEST_VARSTORE_ID 0xF017

/** The number of entries of one of the engine's cache arrays; 0 for any other pointer. **/
UINTN GetVariableCacheCount(const VARIABLE_CACHE_ENTRY *Cache);

/** The number of records of the live variable table; 0 without one. **/
UINT32 GetVariableCount(VOID);

/** Record Index of the live variable table, or null. **/
VARIABLE_INFO *GetVariableRecord(UINT32 Index);

/**
  Reads one variable from its storage: a copy of the cached value for a memory-only store (flag
  0x4), GetVariable for a plain NVRAM variable (attributes 0 in the record become 7 first, and the
  record takes the attributes that GetVariable reports), else config routing of the record's
  whole size.

  @param Size  Receives the value's size; 0 when nothing was read.

  @return A new buffer the caller frees, or null.
**/
VOID *LoadVariableData(UINT32 Index, UINTN *Size);

/**
  Writes one variable to its storage, then reloads its cache entry from storage.

  @retval EFI_SUCCESS            Written (SetVariable or RouteConfig).
  @retval EFI_INVALID_PARAMETER  Null Data or no such index.
  @retval EFI_WRITE_PROTECTED    The store is never written back (flag 0x2, or the network
                                 driver's UndiNVData): nothing was written, and the cache entry
                                 holds the stored value again.
  @retval other                  SetVariable's or RouteConfig's failure; the cache is unchanged.
**/
[[nodiscard]] EFI_STATUS SaveVariableData(UINT32 Index, const VOID *Data, UINTN Size);

/**
  Builds *Cache (always gVariableCache) from storage: a cache already there is released with the
  snapshot, so that the new one is read fresh. Variables missing from storage take the value of
  Defaults when that has one. Then the special values are normalised: in BootOrder (7) and
  DriverOrder (23) an option that is neither active nor hidden becomes the disabled number, and
  in LegacyDevOrder (8) a device index with a non-zero high byte becomes gFreeBootNumber.

  @retval EFI_SUCCESS
  @retval EFI_NOT_READY         No variable table, or an empty one.
  @retval EFI_OUT_OF_RESOURCES  Building failed, or a defaults value could not be copied (the
                                other entries are loaded).
**/
[[nodiscard]] EFI_STATUS LoadVariableCache(VARIABLE_CACHE_ENTRY **Cache, const VARIABLE_CACHE_ENTRY *Defaults);

/**
  Copies bytes between a cache entry and a buffer. A write into an entry without data creates it
  zero-filled up to the written end; a write past the entry's end grows it with zeros. A read
  fills Width bytes: what the entry holds from Offset on, zeros after (an Offset at or beyond the
  entry's size reads only zeros and succeeds). An entry with size 0 is loaded from storage first.

  @param Write  0 read, 1 write.

  @retval EFI_SUCCESS
  @retval EFI_INVALID_PARAMETER  Index outside the table or the cache, a null Cache or Buffer,
                                 Width 0, an overflowing range, no pool, or (read) a variable
                                 that storage does not hold: Buffer is then unchanged.
**/
[[nodiscard]] EFI_STATUS CopyVariableCacheData(UINT8 Write, VARIABLE_CACHE_ENTRY *Cache, UINT32 Index,
                                               UINTN Offset, UINTN Width, VOID *Buffer);

/**
  Reads a question's value from gVariableCache, or from gStdDefaultsCache when UseDefaults is
  non-zero or no current cache exists. For PlatformLang (1) the value read is the position of the
  cached language code in gLanguages (16-bit), when the code is one of them.
**/
[[nodiscard]] EFI_STATUS GetValueFromVariableCache(UINT32 Index, UINTN Offset, UINTN Width, VOID *Out,
                                                   UINT8 UseDefaults);

/**
  Writes a question's value into gVariableCache: the special values are converted first
  (a language position to its code, an order position by ConvertOrderValue, the legacy device
  order by the boot manager); PlatformLang is then written through to NVRAM, and, unless the index
  is engine-internal, HOOK_SETUP_VALUE_CHANGED runs and gSetupValuesChanged is set.

  @retval EFI_SUCCESS
  @retval EFI_INVALID_PARAMETER  As CopyVariableCacheData, or a language position that is not
                                 below gLanguageCount (nothing is written).
  @retval EFI_OUT_OF_RESOURCES   The conversion had no pool (nothing is written).
  @retval other                  PlatformLang's write-through failed; the cache keeps the value.
**/
[[nodiscard]] EFI_STATUS SetValueInVariableCache(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value);

/** As SetValueInVariableCache, without the write-through and without the change notification. **/
[[nodiscard]] EFI_STATUS StoreValueInVariableCache(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value);

/**
  Converts a question's value of a special variable into what the variable holds.

  @param NewBuffer  Receives a new buffer with *Width bytes to store at *Offset.

  @retval EFI_SUCCESS            Converted.
  @retval EFI_UNSUPPORTED        Index 0.
  @retval EFI_INVALID_PARAMETER  No conversion for the index, a language position out of range,
                                 or an order position outside the order.
  @retval EFI_OUT_OF_RESOURCES   No pool.
  @retval other                  The legacy device order's conversion status.
**/
[[nodiscard]] EFI_STATUS ConvertSpecialVariableValue(UINT32 Index, UINTN *Offset, UINTN *Width, const VOID *Value,
                                                     VOID **NewBuffer);

/**
  Applies a boot- or driver-order question (position Position = Offset / 2 set to option V) to a
  copy of the order of Width bytes: no change when V is already there; V = Disabled removes the
  option at the position (the later ones move up, Disabled goes last; entries naming hidden
  options keep their places); a disabled position given an option that is elsewhere moves that
  option to the end of the enabled part, or takes the first disabled place when it is nowhere;
  otherwise the two positions swap.

  @param Order     The order, Width / 2 16-bit option numbers; changed in place.
  @param IsHidden  Whether an option number names a hidden option; may be null.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (a null Order, or Position outside the order)
**/
[[nodiscard]] EFI_STATUS ConvertOrderValue(UINT8 *Order, UINTN Width, UINTN Position, UINT16 Value,
                                           UINT16 Disabled, BOOLEAN (*IsHidden)(UINT16 OptionNumber));

/**
  The LegacyDevOrder walk: records of a 32-bit device type, a 16-bit length L and L / 2 - 1
  16-bit device indexes; every index with a non-zero high byte becomes Disabled. A record is
  used only when L is even, at least 2, below Size, and the record fits the bytes left; the walk
  stops at the first record that is not. Nothing outside Data[0, Size) is read or written.
**/
VOID NormalizeLegacyDevOrder(UINT8 *Data, UINTN Size, UINT16 Disabled);

/** Re-reads one variable from storage into gVariableCache (building the cache when it is missing);
    the entry keeps its value when storage gives nothing. **/
VOID ReloadVariableCacheEntry(UINT32 Index);

/**
  A copy of a variable's cached value.

  @param Size  In: the most bytes wanted (0 = all); out: the bytes copied.

  @return A new buffer, or null (no cache, no such entry, nothing cached).
**/
VOID *GetVariableFromCache(UINT32 Index, UINTN *Size);

/** The cached value, else the stored one; a new buffer or null. **/
VOID *GetVariableByIndex(UINT32 Index, UINTN *Size);

/**
  The first variable record whose 32-bit word at the VarStoreId position (the id and the 16
  reserved bits after it) is RESET_REQUEST_VARSTORE_ID.

  @param Index  Receives its index when not null.
**/
VARIABLE_INFO *FindResetRequestVariable(UINT32 *Index);

/** Drops the storage snapshot. **/
VOID FreeVariableCacheBuffers(VOID);

/** Frees every entry of a cache array of Count entries, then the array, and clears the pointer. **/
VOID FreeVariableCache(VARIABLE_CACHE_ENTRY **Cache, UINTN Count);

/** Frees every cache and the snapshot and clears the globals of this file. **/
VOID ResetVariableCacheState(VOID);

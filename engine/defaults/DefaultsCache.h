// The standard and manufacturing defaults caches (built from the stored values, the default slots
// of every control and the vendor's StdDefaults and MfgDefaults stores), their growth with the
// current cache when formsets appear, and the user's own defaults kept in variable 3.
#pragma once

#include "engine/cache/VariableCache.h"
#include "engine/defaults/NvarStore.h"
#include "platform/Uefi/Uefi.h"

// {4599D26F-1A11-49B8-B91F-858745CFF824}: the GUID of StdDefaults and MfgDefaults.
extern const EFI_GUID gDefaultsStoreGuid;
extern const EFI_GUID gDefaultBootOrderGuid;
extern const EFI_GUID gDefaultDriverOrderGuid;
extern const EFI_GUID gDefaultLegacyDevOrderGuid;

// The stored PlatformLang when the defaults caches were built (the discard action restores it).
extern VOID *gStoredPlatformLang;
extern UINTN gStoredPlatformLangSize;

#define USER_DEFAULTS_VARIABLE_INDEX 3
#define USER_DEFAULTS_ENTRY_HEADER 102
#define PASSWORD_FIELDS_BYTES 80

#pragma pack(push, 1)
struct USER_DEFAULTS_ENTRY {
  UINT32 VariableIndex;
  UINT16 DataSize;
  EFI_GUID VendorGuid;
  CHAR16 Name[40];
  // DataSize bytes of the cached value follow.
};
#pragma pack(pop)
static_assert(sizeof(USER_DEFAULTS_ENTRY) == USER_DEFAULTS_ENTRY_HEADER);
static_assert(offsetof(USER_DEFAULTS_ENTRY, DataSize) == 4);
static_assert(offsetof(USER_DEFAULTS_ENTRY, VendorGuid) == 6);
static_assert(offsetof(USER_DEFAULTS_ENTRY, Name) == 22);

/** Builds both defaults caches and the default orders; EFI_OUT_OF_RESOURCES without pool. **/
[[nodiscard]] EFI_STATUS LoadDefaultsCaches(VOID);

/** Builds the two defaults caches from storage, the forms and the defaults stores. **/
[[nodiscard]] EFI_STATUS LoadDefaultsFromStores(VOID);

/**
  Takes variable Index's value from an NVAR store into a cache entry: a longer value replaces
  the entry, a shorter one is copied over its start. For index 5 the entry's password fields
  (its first 80 bytes) are kept.
**/
VOID ApplyDefaultsStoreEntry(UINT32 Index, const NVAR_STORE *Store, VARIABLE_CACHE_ENTRY *Entry);

/** Writes the default slots of a page's controls into the defaults caches (and the current cache
    for variables at OldCount or above). **/
VOID StoreControlDefaults(UINT32 PageIndex, UINT32 OldCount);

/** Extends the three caches to the live variable count and sets up the pages of a new formset. **/
VOID GrowVariableCache(UINT64 HiiHandle, UINT32 OldCount);

/** Saves the user defaults (every cached variable but 3, 4, 5, 6, 7, 8, 11 and 12) as variable 3. **/
VOID SaveUserDefaults(VOID);

/** Applies the user defaults of variable 3 to the current cache and asks for a reset. **/
VOID RestoreUserDefaults(VOID);

/** Clears the globals of this file and of the page values (the visited pages). **/
VOID ResetDefaultsCacheState(VOID);

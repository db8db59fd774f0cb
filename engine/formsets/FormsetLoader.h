// Formset discovery and loading: the installed formsets are found in the HII database, each
// compiled page of the setup data is bound to the installed formset it describes (or that
// formset is parsed when its installed package no longer matches the compiled description), the
// root page of links is built, and the page, variable and page-id tables are merged into the
// session's live tables. REF destinations across formsets are resolved after the merge.
#pragma once

#include "engine/ifr/IfrSeams.h"
#include "platform/Protocol/HiiDatabase.h"

// The installed formsets; the last entry stands for the compiled setup data.
extern FORMSET_ENTRY *gFormsetEntries;
extern UINTN gFormsetEntryCount;
// The HII handles that carry a formset, in database order (gFormsetEntryCount - 1 of them).
extern EFI_HII_HANDLE *gFormsetHandles;
// Formsets parsed successfully (also kept in the DynamicPageCount variable).
extern UINT64 gDynamicPageCount;

// The DynamicPageCount variable and the cache index it is read through.
#define DYNAMIC_PAGE_COUNT_GUID \
  {0xB63BF800, 0xF267, 0x4F55, {0x92, 0x17, 0xE9, 0x7F, 0xB3, 0xB6, 0x98, 0x46}}
#define DYNAMIC_PAGE_COUNT_NAME u"DynamicPageCount"
#define DYNAMIC_PAGE_COUNT_VARIABLE_INDEX 18

// The secure-boot formset whose pages get links on the root page.
#define SECURE_BOOT_FORMSET_GUID \
  {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}
#define ROOT_LINK_OPCODE_SIZE 15
#define ROOT_LINK_BUFFER_SIZE 135
// Bytes of the compiled entry's synthetic package before its REF opcodes.
#define COMPILED_PACKAGE_HEADER_SIZE 27

/**
  Builds the session's tables from the compiled setup data and the installed formsets, and
  registers the package notifications (NEW_PACK, REMOVE_PACK, ADD_PACK of FORMS packages).

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, or the status of a failed notification registration
          or handle listing.
**/
[[nodiscard]] EFI_STATUS LoadDynamicFormsets(VOID);

/** Frees what LoadDynamicFormsets made and points the live tables at the compiled ones again. **/
VOID FreeDynamicFormsets(VOID);

[[nodiscard]] EFI_STATUS CollectFormsetHandles(VOID);
/** Every package list handle (a new array), or null; Count receives their number. **/
EFI_HII_HANDLE *ListAllPackageLists(UINTN *Count);
/**
  A copy of the first FORMS package of a package list when its first opcode is FORM_SET, or
  null. ListSize is the export size hint in and the exported size out (0 when the list's FORMS
  package is no formset). The walk stops at an END package, at a package length of zero or one
  that passes the list.
**/
UINT8 *FindFormsetPackage(EFI_HII_HANDLE HiiHandle, UINT64 *ListSize);
EFI_STATUS GetFormsetClassGuids(FORMSET_ENTRY *Entry);
UINTN FindFormsetEntry(const PAGE_ID_INFO *PageId, UINT16 Class, UINT16 SubClass, UINT16 FormId);
[[nodiscard]] EFI_STATUS GetFormsetTitleAndHelp(UINT64 HiiHandle, UINT16 *TitleId, UINT16 *HelpId);
[[nodiscard]] EFI_STATUS FindPageByFormset(const EFI_GUID *FormsetGuid, UINT16 FormId, UINT16 *PageIndex);
[[nodiscard]] EFI_STATUS ResolveRefDestination(PAGE_INFO *Page, CONTROL_INFO *Control);
[[nodiscard]] EFI_STATUS MergePageIdTable(VOID);
[[nodiscard]] EFI_STATUS MergeVariableTable(VOID);
[[nodiscard]] EFI_STATUS MergePageTable(VOID);

/** Writes gDynamicPageCount to its variable and reloads its cache entry. **/
VOID WriteDynamicPageCount(VOID);

/** Grows the variable caches that exist to the live variable count (new entries zero). **/
[[nodiscard]] EFI_STATUS GrowVariableCacheArrays(UINT32 Count);

/** A page-id record of the table being built, or null. **/
const PAGE_ID_INFO *SessionPageIdBuilt(UINT32 Index);

/** The group GUID of the first REFRESH_ID opcode in a question's scope (End bounds the walk). **/
BOOLEAN FindRefreshIdGroup(const UINT8 *Opcode, const UINT8 *End, EFI_GUID *Group);

/** Frees every loaded table and clears the globals of formset loading and dynamic formsets. **/
VOID ResetFormsetState(VOID);

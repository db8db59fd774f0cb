// The compiled setup data: the section of the driver's own firmware file that holds the board's
// page, control and variable tables, how the engine finds it and points its tables at it, and the
// page-table accessors.
//
// Setup data is outside input. IndexSetupData checks every offset and count of the header, and
// every record the tables name, against the size of the section before any table is used; a
// section that does not fit is refused.
#pragma once

#include <cstddef>

#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

// Subtype GUID of the freeform section that carries the setup data.
#define SETUP_DATA_SECTION_GUID \
  {0xFE612B72, 0x203C, 0x47B1, {0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71}}

inline EFI_GUID gSetupDataSectionGuid = SETUP_DATA_SECTION_GUID;

#pragma pack(push, 1)

//
// SETUP_DATA_HEADER: the start of the setup data. Every table offset is a byte offset from the
// start of the setup data.
//
struct SETUP_DATA_HEADER {
  UINT8 Unused1[20];                  // Not read by the engine.
  EFI_GUID FormSetGuid;               // The compiled formset's GUID.
  UINT32 Unused2;                     // Not read by the engine.
  UINT32 ScreenStringsOffset;         // SCREEN_STRINGS.
  UINT32 PageTableOffset;             // OFFSET_TABLE of PAGE_INFO; offsets from the setup data.
  UINT32 ControlDataOffset;           // CONTROL_INFO records; pages hold offsets from here.
  UINT32 VariableTableOffset;         // OFFSET_TABLE of VARIABLE_INFO.
  UINT32 PackageLengthTableOffset;    // PACKAGE_LENGTH_ENTRY records.
  UINT32 SpecialControlTableOffset;   // OFFSET_TABLE of SPECIAL_CONTROL; ends the lengths.
  UINT32 PageIdTableOffset;           // OFFSET_TABLE of PAGE_ID_INFO, records back to back.
};
static_assert(sizeof(SETUP_DATA_HEADER) == 0x44);
static_assert(offsetof(SETUP_DATA_HEADER, FormSetGuid) == 0x14);
static_assert(offsetof(SETUP_DATA_HEADER, ScreenStringsOffset) == 0x28);
static_assert(offsetof(SETUP_DATA_HEADER, PageTableOffset) == 0x2C);
static_assert(offsetof(SETUP_DATA_HEADER, ControlDataOffset) == 0x30);
static_assert(offsetof(SETUP_DATA_HEADER, VariableTableOffset) == 0x34);
static_assert(offsetof(SETUP_DATA_HEADER, PackageLengthTableOffset) == 0x38);
static_assert(offsetof(SETUP_DATA_HEADER, SpecialControlTableOffset) == 0x3C);
static_assert(offsetof(SETUP_DATA_HEADER, PageIdTableOffset) == 0x40);

//
// SCREEN_STRINGS: the string ids of the text-mode page's title and footer lines. The engine
// entry replaces both with the driver's own title and version lines in memory.
//
struct SCREEN_STRINGS {
  UINT8 Unused[8];        // Not read by the engine.
  UINT16 TitleStringId;
  UINT16 FooterStringId;
  UINT16 ThirdStringId;   // Not read by the engine.
};
static_assert(sizeof(SCREEN_STRINGS) == 14);
static_assert(offsetof(SCREEN_STRINGS, TitleStringId) == 0x08);
static_assert(offsetof(SCREEN_STRINGS, FooterStringId) == 0x0A);

//
// PACKAGE_LENGTH_ENTRY: entry k - 1 belongs to compiled PAGE_ID_INFO record k (record 0 has
// none): the length of the FORMS package the compiled pages of that formset were made from.
//
struct PACKAGE_LENGTH_ENTRY {
  UINT32 PackageLength;  // Compared with the low 24 bits of the installed package's length.
  UINT32 Unused;
};
static_assert(sizeof(PACKAGE_LENGTH_ENTRY) == 8);

//
// SPECIAL_CONTROL: what a control whose condition tests a question of VarStoreGuid's store does.
//
#define SPECIAL_CONTROL_PATH_LENGTH 40

struct SPECIAL_CONTROL {
  EFI_GUID VarStoreGuid;                         // With flag bit 1: the firmware file to start.
  CHAR16 PathList[SPECIAL_CONTROL_PATH_LENGTH];  // '|'-separated file paths (flag bit 2).
  UINT8 ActionFlags;                             // SPECIAL_ACTION_*.
  UINT8 Unused[3];
  UINT32 ActionKind;                             // SPECIAL_KIND_* (flag bit 0).
};
static_assert(sizeof(SPECIAL_CONTROL) == 104);
static_assert(offsetof(SPECIAL_CONTROL, PathList) == 0x10);
static_assert(offsetof(SPECIAL_CONTROL, ActionFlags) == 0x60);
static_assert(offsetof(SPECIAL_CONTROL, ActionKind) == 0x64);

#pragma pack(pop)

// ActionFlags of SPECIAL_CONTROL.
#define SPECIAL_ACTION_BY_KIND 0x01
#define SPECIAL_ACTION_START_FV_FILE 0x02
#define SPECIAL_ACTION_START_PATH 0x04

// ActionKind of SPECIAL_CONTROL.
#define SPECIAL_KIND_BOOT_ENTRY 1
#define SPECIAL_KIND_POST_HOT_KEY 2
#define SPECIAL_KIND_DRIVER_CALLBACK 3
#define SPECIAL_KIND_LEGACY_GROUP 7
#define SPECIAL_KIND_DRIVE_SECURITY 8
#define SPECIAL_KIND_HEALTH_REFRESH 16
#define SPECIAL_KIND_HEALTH_ACTION 17

// PageFlags bit of a modal form.
#define PAGE_FLAG_MODAL_FORM PAGE_FLAG_MODAL

// The driver's own title and version lines, shown instead of the compiled data's ids.
#define ENGINE_SCREEN_TITLE_STRING_ID 3
#define ENGINE_SCREEN_FOOTER_STRING_ID 4

// Bytes of the post-manager progress record that IndexSetupData allocates.
#define PROGRESS_RECORD_SIZE 80

//
// The compiled setup data as indexed. The compiled copies are never changed; IndexSetupData
// points the live tables of the engine state (gPageTable, gControlData, gVariableTable,
// gPageIdTable) at them, and the formset loader later points those at merged tables. Each size is the bytes from the table's start to the end of the setup data (the most
// a table may span), except the package-length table's, which is exact.
//
extern VOID *gSetupDataBase;
extern UINTN gSetupDataBaseSize;
extern SCREEN_STRINGS *gScreenStrings;
extern VOID *gCompiledPageTable;
extern UINTN gCompiledPageTableSize;
extern VOID *gCompiledControlData;
extern UINTN gCompiledControlDataSize;
extern VOID *gCompiledVariableTable;
extern UINTN gCompiledVariableTableSize;
extern PACKAGE_LENGTH_ENTRY *gPackageLengthTable;
extern UINTN gPackageLengthCount;
extern VOID *gSpecialControlTable;
extern UINTN gSpecialControlTableSize;
extern VOID *gCompiledPageIdTable;
extern UINTN gCompiledPageIdTableSize;
extern PAGE_ID_INFO *gCompiledFirstPageIdInfo;
extern PAGE_ID_INFO *gFirstPageIdInfo;
extern VOID *gProgressRecord;

/**
  Finds the compiled setup data in the driver's own firmware file: the image's loaded-image
  protocol names the device (a firmware volume) and the file (the firmware-file node that starts
  its FilePath); the file's freeform sections are read in order until one carries
  SETUP_DATA_SECTION_GUID. That section is kept for the life of the driver (gSetupDataBuffer)
  and gSetupData points behind its GUID.

  @param ImageHandle  The driver's image handle.

  @retval EFI_SUCCESS            gSetupData is set.
  @retval EFI_NOT_FOUND          The FilePath does not start with a firmware-file node, or no
                                 freeform section of the file carries the GUID.
  @retval other                  HandleProtocol's status for the loaded image or the volume, or
                                 the status of the ReadSection call that ended the search.
**/
[[nodiscard]] EFI_STATUS FindSetupData(EFI_HANDLE ImageHandle);

/**
  Checks the setup data that FindSetupData found and sets the compiled-table globals from its
  header, and the live tables to the compiled ones (owned live tables held before are freed);
  allocates the zero-filled progress record. Nothing is copied. Every header offset must
  lie inside the data, every table's count and offsets must fit, and every page, control,
  variable, page-id and special-control record the tables name must lie whole inside the data
  (page-id records back to back, 20 bytes each).

  @retval EFI_SUCCESS           The globals are set.
  @retval EFI_NOT_READY         No setup data was found.
  @retval EFI_VOLUME_CORRUPTED  The header or a table does not fit the data; no global is set.
  @retval EFI_OUT_OF_RESOURCES  No pool for the progress record; no global is set.
**/
[[nodiscard]] EFI_STATUS IndexSetupData(VOID);

/**
  Checks setup data of Size bytes at Data as IndexSetupData does, without setting anything.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (null Data), EFI_VOLUME_CORRUPTED
**/
[[nodiscard]] EFI_STATUS ValidateSetupData(const VOID *Data, UINTN Size);

/**
  The PAGE_INFO of a page of the live page table (the compiled one until the formset loader
  points the live table at a merged one).

  @retval EFI_SUCCESS            *PageInfo is the page.
  @retval EFI_NOT_READY          No page table.
  @retval EFI_INVALID_PARAMETER  PageIndex is the page count or above, or PageInfo is null.
  @retval EFI_VOLUME_CORRUPTED   The page record does not fit its buffer.
**/
[[nodiscard]] EFI_STATUS GetPageInfo(UINT32 PageIndex, const PAGE_INFO **PageInfo);

/** True when the setup data is present and the page is a modal form (PageFlags 0x10). **/
BOOLEAN IsModalPage(UINT32 PageIndex);

/** The special-control record Index, or null when there is no such record. **/
const SPECIAL_CONTROL *GetSpecialControl(UINT32 Index);

/** Frees the progress record and clears every global of this file (gSetupDataBuffer is the
    engine state's). **/
VOID ResetSetupDataState(VOID);

/**
  Points the screen-strings record at the driver's own title (3) and version (4) lines, each
  only when it differs; the ids of the compiled data belong to another package. Nothing happens
  before the setup data is indexed.
**/
VOID UseEngineScreenStrings(VOID);

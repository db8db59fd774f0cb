// The system information that the simplified page, the advanced pages and the fan page show:
// numeric readings and display texts by item code, the memory slots, the drives on the SATA
// connectors and the M.2 slot, the system-tuning profile and the live DRAM timings. Texts carry
// the text drawer's colour escapes.
#pragma once

#include "platform/Uefi/Uefi.h"

// Colour escapes.
#define SYSINFO_LABEL_COLOR u"\x1b[;37;m"
#define SYSINFO_VALUE_COLOR u"\x1b[;45;m"
#define SYSINFO_WARNING_COLOR u"\x1b[;42;m"

// Characters of a display text buffer (the terminating NUL included).
#define SYSINFO_TEXT_LENGTH 81
#define SYSINFO_STORAGE_TEXT_LENGTH 128
#define SYSINFO_STORAGE_COUNT 5

#define VARSTORE_OCMR_SETTINGS_NAME u"OcmrSettings"
#define VARSTORE_OCMR_SETTINGS_GUID \
  {0xC05FBA7D, 0x7A92, 0x49E0, {0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03}}

// Setup bytes of the system tuning.
#define SETUP_TUNING_PROFILE_OFFSET 448  // 0 Power Saving, 1 Normal, 2 NOVU Optimal, 3 Customized.
#define SETUP_PAGE_SLIDE_OFFSET 449
#define TUNING_PROFILE_CUSTOMIZED 3
#define TUNING_PROFILE_COUNT 4

struct SYSTEM_INFO_TABLE {
  EFI_STATUS (*GetSystemValue)(UINT32 Item, UINT64 *Result);
  UINT32 FanCount;
  UINT32 DimmCount;
  VOID (*GetDimmText)(UINT32 Slot, CHAR16 **Text);
  VOID (*GetSystemText)(UINT32 Item, CHAR16 **Text, UINT64 *Value);
  UINT32 FanRowCount;
  EFI_STATUS (*GetTuningProfile)(UINT8 *Profile, UINT8 *Count);
  VOID (*SetTuningProfile)(UINT8 Profile);
  UINT32 StorageCount;
  EFI_STATUS (*GetStorageText)(UINT32 Connector, CHAR16 **Text);
  UINT32 OptionalCount;
  BOOLEAN (*OptionalCheck)(VOID);
  EFI_STATUS (*OptionalAction)(VOID);
  BOOLEAN (*IsDramInfoItem)(UINT16 Key, UINT8 *Kind);
  VOID (*GetDramInfoText)(UINT16 Key, UINT8 Column, CHAR16 **Text);
};

extern SYSTEM_INFO_TABLE gSystemInfo;
// The five storage texts (null before InitStorageInfo).
extern CHAR16 *gStorageTexts[SYSINFO_STORAGE_COUNT];
// The memory-profile service, kept for the simplified page (null when absent).
extern VOID *gMemoryProfileService;
// Set when the session must end with a system reset.
extern UINT8 gResetRequired;
extern EFI_GUID gOcmrSettingsGuid;

/** Locates the setup-variable service (stops when absent), then loads the fan and storage data. **/
VOID InitSystemInfo(VOID);

EFI_STATUS GetSystemValue(UINT32 Item, UINT64 *Result);
VOID GetSystemText(UINT32 Item, CHAR16 **Text, UINT64 *Value);
VOID GetDimmText(UINT32 Slot, CHAR16 **Text);
EFI_STATUS GetStorageText(UINT32 Connector, CHAR16 **Text);
VOID InitStorageInfo(VOID);
/**
  Writes the text of a drive on connector Index (0-4) from its 256 words of IDENTIFY data into
  Text (SYSINFO_STORAGE_TEXT_LENGTH characters): model and capacity, or the model and "ATAPI".
**/
VOID FormatDriveText(CHAR16 *Text, UINT32 Index, const UINT16 *Identify);

EFI_STATUS GetTuningProfile(UINT8 *Profile, UINT8 *Count);
VOID SetTuningProfile(UINT8 Profile);
VOID SyncTuningProfileSettings(VOID);
VOID CheckTuningProfileOverride(VOID);
VOID RememberTuningProfileState(VOID);
BOOLEAN IsPageSlideEnabled(VOID);

BOOLEAN IsDramInfoItem(UINT16 Key, UINT8 *Kind);
VOID GetDramInfoText(UINT16 Key, UINT8 Column, CHAR16 **Text);

// The cached value of a setup store by name (Setup GUID unless given), or null.
UINT8 *FindCachedStore(const CHAR16 *Name, UINTN *Size, EFI_GUID *Guid = nullptr);

/** Forgets the DRAM channel flags. **/
VOID ResetDramInfoState(VOID);

/** Frees the storage texts and returns every system-information and fan global to its start. **/
VOID ResetSystemInfoState(VOID);

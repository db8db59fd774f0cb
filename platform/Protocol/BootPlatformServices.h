// Platform services that the post and boot path calls, known only by their GUIDs: the post-error
// check and its reporter, the post-key service, the copy of tables into the legacy BIOS region,
// the boot-event service, the OS-loader hint and the boot-flow launcher. Their operations take no
// interface argument unless shown.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

// The post-error check ("A"): bytes 1 and 2 are flags, the function at byte 8 checks the errors,
// the one at byte 32 refreshes the record.
#define POST_ERROR_PROTOCOL_GUID \
  {0x3EBBF3E6, 0x455B, 0x4526, {0x86, 0x45, 0xAE, 0x5D, 0xF3, 0x27, 0xFB, 0xCD}}
// CheckErrors's answer when the user chose to enter setup.
#define POST_ERROR_ENTER_SETUP ((EFI_STATUS)0x88000001ULL)
typedef EFI_STATUS(EFIAPI *POST_ERROR_CHECK)(UINT8 *EnterSetup);
typedef EFI_STATUS(EFIAPI *POST_ERROR_REFRESH)(VOID);
typedef EFI_STATUS(EFIAPI *POST_ERROR_RESERVED)(VOID);
struct POST_ERROR_PROTOCOL {
  UINT8 Revision;
  UINT8 ErrorPending;  // Byte 1: an error was logged this boot.
  UINT8 ForceShow;     // Byte 2: the errors are shown whatever the setup says.
  UINT8 Reserved[5];
  POST_ERROR_CHECK CheckErrors;      // Byte 8.
  POST_ERROR_RESERVED Reserved2[2];
  POST_ERROR_REFRESH Refresh;        // Byte 32.
};
static_assert(offsetof(POST_ERROR_PROTOCOL, CheckErrors) == 8);
static_assert(offsetof(POST_ERROR_PROTOCOL, Refresh) == 32);

// The post-error reporter ("B"): success when the check has errors to show.
#define POST_ERROR_REPORTER_GUID \
  {0xE9B69347, 0x0A01, 0x43BE, {0x99, 0xC1, 0x85, 0xC0, 0xE1, 0x46, 0xD4, 0xE0}}
typedef EFI_STATUS(EFIAPI *POST_ERROR_HAS_ERRORS)(POST_ERROR_PROTOCOL *Check);
struct POST_ERROR_REPORTER_PROTOCOL {
  POST_ERROR_HAS_ERRORS HasErrors;
};

#define POST_KEY_SERVICE_PROTOCOL_GUID \
  {0xC7D5F90C, 0x142D, 0x4378, {0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13}}
struct POST_KEY_SERVICE_PROTOCOL;
typedef EFI_STATUS(EFIAPI *POST_KEY_SERVICE_POLL)(POST_KEY_SERVICE_PROTOCOL *This, UINTN Flags);
struct POST_KEY_SERVICE_PROTOCOL {
  POST_ERROR_RESERVED Reserved;
  POST_KEY_SERVICE_POLL Poll;  // Operation 1: at every post key poll, with 0.
};

// Copies of blocks (the ACPI root pointer, the SMBIOS entry point) in the legacy BIOS region
// E0000-FFFFF; the same GUID names the platform's Exitflag variable.
#define LEGACY_TABLE_COPY_PROTOCOL_GUID \
  {0x01FA319E, 0xC36C, 0x4F19, {0x9D, 0x9D, 0xD0, 0x29, 0x0D, 0xBE, 0xE9, 0x28}}
struct LEGACY_TABLE_COPY_RESULT {
  VOID *Address;
  UINTN Size;
};
/**
  @retval EFI_SUCCESS            The copy is in the region; *Result (when given) says where.
  @retval EFI_OUT_OF_RESOURCES   The region is full.
  @retval EFI_INVALID_PARAMETER  Source is null, Length is 0 or Alignment is not a power of two.
**/
typedef EFI_STATUS(EFIAPI *LEGACY_TABLE_COPY)(const VOID *Source, UINTN Alignment, UINTN Length,
                                              LEGACY_TABLE_COPY_RESULT *Result);
struct LEGACY_TABLE_COPY_PROTOCOL {
  POST_ERROR_RESERVED Reserved;
  LEGACY_TABLE_COPY Copy;  // Operation 1.
};

#define BOOT_EVENT_PROTOCOL_GUID \
  {0xA33319B5, 0x8EE1, 0x45E0, {0x8C, 0x9F, 0x80, 0x9F, 0x5B, 0x09, 0x02, 0xCC}}
typedef EFI_STATUS(EFIAPI *BOOT_EVENT_NOTIFY)(VOID);
struct BOOT_EVENT_PROTOCOL {
  BOOT_EVENT_NOTIFY BeforeStartImage;  // Operation 0.
  BOOT_EVENT_NOTIFY AfterStartImage;   // Operation 1.
};

#define OS_LOADER_HINT_PROTOCOL_GUID \
  {0x473A2909, 0xED0E, 0x4A61, {0x87, 0x92, 0xDC, 0x33, 0x83, 0xC8, 0xC0, 0x1A}}
#define OS_LOADER_HINT_FOLDER_LENGTH 100
struct OS_LOADER_HINT_RECORD {
  UINT8 Valid;  // 1: the folder below is the loader's.
  CHAR16 Folder[OS_LOADER_HINT_FOLDER_LENGTH];  // At most 99 characters and a terminator.
};
typedef EFI_STATUS(EFIAPI *OS_LOADER_HINT_ENTER_SETUP)(VOID);
typedef BOOLEAN(EFIAPI *OS_LOADER_HINT_WANTS_FALLBACK)(VOID);
typedef EFI_STATUS(EFIAPI *OS_LOADER_HINT_GET_RECORD)(OS_LOADER_HINT_RECORD *Record);
struct OS_LOADER_HINT_PROTOCOL {
  POST_ERROR_RESERVED Reserved;
  OS_LOADER_HINT_ENTER_SETUP EnterSetup;        // Operation 1.
  OS_LOADER_HINT_WANTS_FALLBACK WantsFallback;  // Operation 2.
  OS_LOADER_HINT_GET_RECORD GetRecord;          // Operation 3.
};

#define BOOT_FLOW_LAUNCH_PROTOCOL_GUID \
  {0x30CB7768, 0xECDE, 0x445A, {0xBA, 0xAC, 0x66, 0x54, 0x45, 0x09, 0x55, 0x22}}
typedef EFI_STATUS(EFIAPI *BOOT_FLOW_LAUNCH)(VOID);
struct BOOT_FLOW_LAUNCH_PROTOCOL {
  BOOT_FLOW_LAUNCH Launch;
};

inline EFI_GUID gPostErrorProtocolGuid = POST_ERROR_PROTOCOL_GUID;
inline EFI_GUID gPostErrorReporterGuid = POST_ERROR_REPORTER_GUID;
inline EFI_GUID gPostKeyServiceProtocolGuid = POST_KEY_SERVICE_PROTOCOL_GUID;
inline EFI_GUID gLegacyTableCopyProtocolGuid = LEGACY_TABLE_COPY_PROTOCOL_GUID;
inline EFI_GUID gBootEventProtocolGuid = BOOT_EVENT_PROTOCOL_GUID;
inline EFI_GUID gOsLoaderHintProtocolGuid = OS_LOADER_HINT_PROTOCOL_GUID;
inline EFI_GUID gBootFlowLaunchProtocolGuid = BOOT_FLOW_LAUNCH_PROTOCOL_GUID;

// The board's handlers at the engine's hook points around post, booting, setup entry and reset:
// the CSM policy applied when the boot order is saved, the copy of the ACPI and SMBIOS entry
// points into the legacy BIOS region before a UEFI boot and the clearing of that copy before a
// legacy boot, the Windows boot manager fallback, the console-ready event group, the count of
// boot-option saves, the calls of the platform's post, boot and loader services, the CMOS flag
// and the drives' SATA feature before a reset, a reset another driver asked for, the retry of a
// legacy boot group, and the processor checks at setup start.
//
// The engine's hook table names some of these handlers by the names in engine/seams/BootSeam.h;
// those forward to the handlers here.
#pragma once

#include "boot/options/BootOptions.h"

#define CONSOLE_READY_GROUP_GUID \
  {0x1BB13967, 0x8B24, 0x411B, {0x98, 0x28, 0x18, 0xD2, 0x85, 0xA9, 0xCC, 0x4D}}
#define SECURE_BOOT_SETUP_VARIABLE_GUID \
  {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}
#define DEFAULT_BOOT_ORDER_VARIABLE_GUID \
  {0x45CF35F6, 0x0D6E, 0x4D04, {0x85, 0x6A, 0x03, 0x70, 0xA5, 0xB1, 0x6F, 0x53}}
#define DEFAULT_LEGACY_DEV_ORDER_VARIABLE_GUID \
  {0x3C4EAD08, 0x45AE, 0x4315, {0x8D, 0x15, 0xA6, 0x0E, 0xAA, 0x8C, 0xAF, 0x69}}
#define SET_UPDATE_COUNT_VARIABLE_GUID \
  {0x81C76078, 0xBFDE, 0x4368, {0x97, 0x90, 0x57, 0x09, 0x14, 0xC0, 0x1A, 0x65}}
// The vendor GUID of the variables the processor checks keep a copy of.
#define CPU_SETUP_VARIABLE_GUID \
  {0x3A997502, 0x647A, 0x4C82, {0x99, 0x8E, 0x52, 0xEF, 0x94, 0x86, 0xA2, 0x47}}
extern EFI_GUID gConsoleReadyGroupGuid;
extern EFI_GUID gSecureBootSetupVariableGuid;
extern EFI_GUID gDefaultBootOrderVariableGuid;
extern EFI_GUID gDefaultLegacyDevOrderVariableGuid;
extern EFI_GUID gSetUpdateCountVariableGuid;
extern EFI_GUID gCpuSetupVariableGuid;

// Setup bytes of the legacy-boot (CSM) policy: the requested mode, the mode in use (1 and 2 are
// the values the policy sets), and the five bytes it resets with it.
#define SETUP_CSM_REQUEST_OFFSET 433
#define SETUP_CSM_MODE_OFFSET 434
#define SETUP_CSM_DEPENDENT_OFFSET 439
#define SETUP_CSM_DEPENDENT_COUNT 5

// Extended CMOS byte whose bit 1 is cleared before a reset.
#define CMOS_RESET_FLAG_INDEX 0x84
#define CMOS_RESET_FLAG_BIT 0x02

// What the processor checks look for: CPUID 0x80000001 EAX under the mask, and package type 2 in
// EBX bits 28-31.
#define CPU_SIGNATURE_MASK 0x0FFF0F00U
#define CPU_SIGNATURE_A 0x00800F00U  // Family 17h, models 00h-0Fh.
#define CPU_SIGNATURE_B 0x00810F00U  // Family 17h, models 10h-1Fh.
#define CPU_PACKAGE_MASK 0xF0000000U
#define CPU_PACKAGE_AM4 0x20000000U

// The copy of the ACPI root pointer in the legacy region (0 until one was made this boot).
struct LEGACY_REGION_COPY {
  VOID *Address;
  UINTN Size;
};
extern LEGACY_REGION_COPY gLegacyRsdpCopy;
// Setup byte 434 when the graphical setup started (1 when Setup could not be read), and whether
// the platform's ForceCsmEnable variable exists.
extern UINT8 gCsmModeAtStart;
extern UINT8 gForceCsmEnable;

// A copy of a variable's cached value that a processor check kept, and its flag.
struct CPU_VARIABLE_COPY {
  VOID *Data;
  UINTN Size;
  UINT8 Flag;  // 1 once a copy was kept.
};
extern CPU_VARIABLE_COPY gCpuVariableA;
extern CPU_VARIABLE_COPY gCpuVariableB;

//
// Around booting and setup entry.
//

/** Operation 1 of the post-key service with 0; the locate status when it is absent. **/
EFI_STATUS NotifyPostKeyService(VOID);
/** Operations 0 and 1 of the boot-event service, around StartImage of a UEFI option. **/
EFI_STATUS BeforeEfiBootService(VOID);
EFI_STATUS AfterEfiBootService(VOID);
/** Operation 1 of the OS-loader hint at setup entry. **/
EFI_STATUS EnterSetupLoaderService(VOID);

/**
  At graphical setup start-up: deletes VgaNotFoundFlag, takes gCsmModeAtStart and gForceCsmEnable,
  and registers ApplyCsmDefaultPolicy for the boot order's save notification.
**/
EFI_STATUS RegisterCsmDefaultPolicy(VOID);
/**
  Once, at the first boot-order save: adjusts the cached (edited) Setup so that the save writes
  the legacy-boot mode the request, secure boot and ForceCsmEnable call for, and deletes the
  default orders when the mode leaves 2 for 1.
**/
VOID EFIAPI ApplyCsmDefaultPolicy(EFI_EVENT Event, VOID *Context);

/**
  Opens (Open TRUE) the fixed MTRRs of E0000-FFFFF for DRAM reads and writes, saving their values,
  or puts the saved values back; SYSCFG's fixed-MTRR bits are made visible only meanwhile.
**/
VOID SetLegacyRegionDramAccess(BOOLEAN Open);
/** Before a legacy boot: zeroes the RSDP copy when one was made and Setup byte 434 is 1. **/
VOID ClearLegacyRsdpCopy(VOID);
// CopyLegacyRegionTables, BootWindowsLoaderFallback and IncrementSetUpdateCount are declared in
// engine/seams/BootSeam.h.

/** Signals CONSOLE_READY_GROUP_GUID when there is a console input; otherwise waits for one. **/
VOID SignalConsoleReadyGroup(VOID);
/** Once per boot: signals the console-ready group as soon as a console input exists. **/
VOID EFIAPI WaitForConsoleInput(EFI_EVENT Event, VOID *Context);

//
// Post, reset and legacy boot.
//

/** Before a reset: clears bit 1 of extended CMOS byte 0x84. **/
VOID ClearCmosFlagBeforeReset(VOID);
/** Before a reset: SET FEATURES (disable software settings preservation) on every capable drive. **/
VOID DisableSataSoftwareSettingsPreservation(VOID);
/** While the post screen is drawn: performs the reset another driver left pending. **/
VOID HandlePendingResetRequest(VOID);
/** After a failed legacy boot: boots BootCurrent's group again for each of its other devices. **/
VOID RetryLegacyBootGroup(VOID);
/** At setup start: on the processor of each check, keeps the cached variables of CPU_SETUP_VARIABLE_GUID. **/
VOID RecordCpuVariableA(VOID);
VOID RecordCpuVariableB(VOID);

/** Closes the handlers' events and frees their copies (ResetEngineState calls it). **/
VOID ResetBoardHooksState(VOID);

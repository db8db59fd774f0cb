// Hard-disk passwords: the table of drives with ATA security, the post prompt for every locked
// drive, the drives' security state for the setup forms (IDESecDev and variable-cache entry 6),
// checking, setting and clearing drive passwords from setup, and the freeze lock before an
// operating system starts. The ATA security itself is the platform's IDE_SECURITY_PROTOCOL.
#pragma once

#include "platform/Guid/SiBoardItemControl.h"

#include <cstddef>

#include "engine/forms/Records.h"
#include "platform/Protocol/IdeSecurity.h"
#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// A password as the drive takes it: up to 32 characters, upper-cased (a-z), each character's
// low byte, NUL padded; one byte more for the terminator.
#define HDD_PASSWORD_BYTES 33
#define HDD_PASSWORD_MAX_CHARS 32

// One drive of the table (64 bytes a drive).
#pragma pack(push, 1)
struct HDD_DRIVE_RECORD {
  IDE_SECURITY_PROTOCOL *Security;
  EFI_HII_HANDLE HiiHandle;
  UINT16 ModelStringId;
  UINT16 NameStringId;
  UINT8 Locked;            // Status bit 2 when the table was built; cleared by a successful unlock.
  UINT8 UnlockedByMaster;  // Unlocked with the master password in this boot.
  UINT8 Prompted;          // The post prompt was shown for this drive.
  // The last password that unlocked the drive. The table is handed to the platform's driver, so
  // this field is always zero there: the password itself is kept apart (HddRememberedPassword)
  // and wiped once the post pass has unlocked the drives or a clear has used it.
  UINT8 Password[HDD_PASSWORD_BYTES];
  EFI_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(HDD_DRIVE_RECORD) == 64);
static_assert(offsetof(HDD_DRIVE_RECORD, ModelStringId) == 16);
static_assert(offsetof(HDD_DRIVE_RECORD, Locked) == 20);
static_assert(offsetof(HDD_DRIVE_RECORD, Password) == 23);
static_assert(offsetof(HDD_DRIVE_RECORD, Handle) == 56);

// The layout of IDESecDev and of variable-cache entry 6.
#pragma pack(push, 1)
struct HDD_SECURITY_CONFIG {
  UINT16 DriveCount;  // IDESecDev only.
  UINT16 Supported;
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 UserPasswordStatus;
  UINT16 MasterPasswordStatus;
  UINT16 UserPasswordSettable;
  UINT16 MasterPasswordReported;
  CHAR16 UserPassword[32];
  CHAR16 MasterPassword[32];
};
#pragma pack(pop)
static_assert(sizeof(HDD_SECURITY_CONFIG) == 146);
static_assert(offsetof(HDD_SECURITY_CONFIG, MasterPasswordReported) == 16);
static_assert(offsetof(HDD_SECURITY_CONFIG, UserPassword) == 18);
static_assert(offsetof(HDD_SECURITY_CONFIG, MasterPassword) == 82);

#define HDD_USER_PASSWORD_OFFSET 18

#define IDE_SEC_DEV_GUID {0x3DD0DE67, 0x02D7, 0x4129, {0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D}}
// Installed (null interface) on each drive handle after the post pass.
#define HDD_SECURITY_DONE_GUID {0x1FD29BE6, 0x70D0, 0x42A4, {0xA6, 0xE7, 0xE5, 0xD1, 0x0E, 0x6A, 0xC3, 0x76}}
// Installed once, then reinstalled after each pass so that its watchers wake.
#define HDD_UNLOCK_PASS_GUID {0x6DE538E4, 0xE391, 0x4881, {0x80, 0x6C, 0xC8, 0xF9, 0x66, 0xFB, 0xEE, 0x35}}
// Signalled when the post prompt starts and when it ends.
#define HDD_PROMPT_START_GUID {0x8E8D584A, 0x6E32, 0x44BF, {0xB9, 0x6E, 0x1D, 0x27, 0x07, 0xC4, 0xEB, 0x5C}}
#define HDD_PROMPT_END_GUID {0xE22AF903, 0xFD6F, 0x4D22, {0x94, 0xCE, 0xF8, 0x49, 0xC6, 0x14, 0xC3, 0x45}}

inline EFI_GUID gIdeSecDevGuid = IDE_SEC_DEV_GUID;
inline EFI_GUID gHddSecurityDoneGuid = HDD_SECURITY_DONE_GUID;
inline EFI_GUID gHddUnlockPassGuid = HDD_UNLOCK_PASS_GUID;
inline EFI_GUID gHddPromptStartGuid = HDD_PROMPT_START_GUID;
inline EFI_GUID gHddPromptEndGuid = HDD_PROMPT_END_GUID;

// Strings of the driver's package.
#define STR_HDD_INVALID_PASSWORD 20
#define STR_HDD_SET_PASSWORD_UNSUPPORTED 155
#define STR_HDD_LOCKED 157
#define STR_HDD_NAME 158
#define STR_HDD_ENTER_USER_PASSWORD 159
#define STR_HDD_ENTER_MASTER_PASSWORD 160
#define STR_HDD_POWER_OFF 161
#define STR_HDD_ESC_FOR_MASTER 162

// The status code of a drive left locked after the prompt.
#define HDD_LOCKED_STATUS_CODE_VALUE 0x03051004U
#define HDD_LOCKED_STATUS_CODE_TYPE 0x80000002U

extern HDD_DRIVE_RECORD *gHddDrives;
extern UINT16 gHddDriveCount;
extern UINT16 gHddSecurityIndex;
extern UINT8 gHddFrozen;

/** Handler of HOOK_CHECK_POST_PASSWORD: registers OnHddSecurityArrival and signals it; 0. **/
UINT64 EFIAPI RegisterHddUnlockNotify(VOID);
VOID EFIAPI OnHddSecurityArrival(EFI_EVENT Event, VOID *Context);

/** Builds (or keeps) the drive table; the number of drives. **/
UINT16 BuildHddDriveList(VOID);
HDD_DRIVE_RECORD *GetHddDrive(UINTN Index);

/** Fills fields 2-16 of Config from drive Index and makes it the current drive. **/
VOID ReadHddSecurityStatus(HDD_SECURITY_CONFIG *Config, UINT16 Index);
/** Reads drive DriveIndex's security state into a copy of the cached entry and stores it back. **/
VOID RefreshHddSecurityEntry(UINT16 DriveIndex);
/** Refreshes IDESecDev from drive Index; the drive's NameStringId, 0 when there is none. **/
UINT16 UpdateIdeSecDev(UINT16 Index);

/**
  Checks the typed current password before a password change (phase 1 sends it to the drive).

  @retval EFI_SUCCESS      The drive took the password, or a phase other than 1.
  @retval EFI_NOT_FOUND    No cache entry 6.
  @retval EFI_UNSUPPORTED  No password to check (security not enabled, or the master password
                           is not set), or the drive refused it.
**/
// CheckHddPasswordControl (engine/seams/BootSeam.h) takes the question's opcode, the typed text
// and the phase.
/** Commits a new password typed into a control of cache entry 6; EFI_UNSUPPORTED for any other. **/
EFI_STATUS SetHddPasswordFromControl(const CONTROL_INFO *Control, const CHAR16 *Text);
/** Sets (non-empty text) or clears (empty) the user or master password; 1 in the low byte on success. **/
UINT64 SetHddPassword(UINT16 Index, const CHAR16 *Text, BOOLEAN IsUser);
/** Unlocks with the text; EFI_SUCCESS or EFI_ACCESS_DENIED. **/
EFI_STATUS UnlockHddDrive(const CHAR16 *Text, HDD_DRIVE_RECORD *Drive, BOOLEAN IsUser);

/** The post pass: prompts every locked drive not prompted yet, then rewrites IDESecDev. **/
VOID UnlockLockedDrives(VOID);
VOID PromptHddPassword(EFI_STRING_ID TitleId, HDD_DRIVE_RECORD *Drive);

/** Freeze-locks every drive, once per boot. **/
VOID EFIAPI FreezeLockDrives(VOID);

/** The model name of a security instance's drive (trailing blanks removed), a new copy. **/
BOOLEAN GetHddModelName(EFI_HANDLE Handle, CHAR16 **Name);
/** Adds a string in every language of the package list; its id, 0 when it could not be added. **/
EFI_STRING_ID AddHddString(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text);
EFI_STRING_ID NewStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text);

/** Builds the 33 bytes the drive takes from a typed text (the caller wipes them). **/
VOID BuildHddPassword(const CHAR16 *Text, UINT8 Password[HDD_PASSWORD_BYTES]);
/** The password that last unlocked drive Index in this boot, or null (wiped after the post pass). **/
const UINT8 *HddRememberedPassword(UINTN Index);

/** Wipes the passwords, frees the table and clears the globals. **/
VOID ResetHddPasswordState(VOID);

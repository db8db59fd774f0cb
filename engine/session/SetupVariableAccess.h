// The engine's two small published services: the setup-variable access service (the cached
// variables and the variable table, single variables, message boxes and text input, the
// user-profile tool, the standard defaults) and the engine state protocol that a platform driver
// asks during post.
//
// The access service never hands out the engine's own buffers. Each variable it is asked for is
// lent as a copy the engine owns (valid until the service is asked for that variable again, never
// freed by the caller), with the password fields zeroed. Bytes a caller changes in a lent copy,
// except the password fields, are taken into the cache before the next save, the next load of
// defaults and the next call of the service; a discard drops them.
#pragma once

#include "engine/cache/VariableCache.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "platform/Uefi/Uefi.h"

struct LAYOUT_NODE;

extern SETUP_VARIABLE_ACCESS_PROTOCOL gSetupVariableAccessProtocol;
extern ENGINE_STATE_PROTOCOL gEngineStateProtocol;

// The platform's post password-policy record, located when the engine state protocol is
// installed; the post password handler reads it. Null when the platform has none.
extern VOID *gPostPasswordPolicy;

// The user-profile page the update subsystem builds, and the load/save callback it calls.
extern LAYOUT_NODE *gUserProfilePage;
extern VOID *gUserProfileCallback;

// The fields of a variable the service never hands out: the two setup passwords of JOXVYKSetup
// (index 5) and the user and master passwords of the drive security state (index 6).
struct SECRET_FIELDS {
  UINT32 VariableIndex;
  UINT32 Offset;
  UINT32 Size;
};
extern const SECRET_FIELDS gSecretFields[];
extern const UINTN gSecretFieldCount;

// The operations of the two tables.
EFI_STATUS EFIAPI GetVariableCacheTables(VOID **Tables);
EFI_STATUS EFIAPI AccessSaveVariableData(UINT32 Index, const VOID *Data, UINTN Size);
VOID *EFIAPI AccessLoadVariableData(UINT32 Index, UINTN *Size);
UINT8 EFIAPI ShowMessageBoxById(const VOID *Box, UINT8 Type);
EFI_STATUS EFIAPI FindVariableInCache(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size);
UINT64 EFIAPI GetGuiBusyFlags(VOID);
EFI_STATUS EFIAPI ShowTextInput(VOID *Argument1, VOID *Argument2, VOID *Argument3, VOID *Argument4,
                                VOID *Argument5);
EFI_STATUS EFIAPI LaunchUserProfileTool(VOID *ProfileCallback);
VOID EFIAPI LoadStandardDefaults(VOID);
EFI_STATUS EFIAPI GetPostKeyState(UINT8 *EnterSetup, UINT32 *BootFlow);
EFI_STATUS EFIAPI StopPostKeyTimer(VOID);

/** Zeroes the password fields of a variable's value (Size bytes of variable Index). **/
VOID MaskSecretFields(UINT32 Index, UINT8 *Data, UINTN Size);

/** Takes the changes callers made in the lent copies into the cache (the password fields never). **/
VOID CommitLentVariableCopies(VOID);

/** Makes every lent copy show the cache again and drops what callers changed in them. **/
VOID ResyncLentVariableCopies(VOID);

/**
  Uninstalls the engine state protocol (and forgets the policy record) or the access service, as
  an entry that fails takes back what it installed; nothing when it is not installed.
**/
VOID UninstallEngineStateProtocol(VOID);
VOID UninstallSetupVariableAccessProtocol(VOID);

/** Frees the lent copies and the profile page, uninstalls both services. **/
VOID ResetSetupVariableAccessState(VOID);

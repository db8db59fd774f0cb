// Secure-boot key state, the mode variables handed to the engine, and the TPM page values.
#include "boot/security/SecureBootState.h"

#include "engine/cache/VariableCache.h"
#include "engine/seams/BootSeam.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PlatformTpm.h"
#include "platform/Protocol/SetupVariableAccess.h"

namespace {

// Classifies each secure-boot key variable against its factory default and publishes the results,
// then copies the firmware's mode variables and the TPM details into the engine's cached
// variables. The key pass reads a variable whole, has its signature lists checked before they are
// compared, and writes the array of states only after all six keys have passed. The mode refresh
// runs after that write because it reads the same variable back. The TPM refresh is a separate
// path that does not depend on the key pass.
struct KEY_VARIABLE {
  const CHAR16 *Name;
  EFI_GUID *Guid;
  const CHAR16 *DefaultName;
};

// The position here is the byte position in SecureVarPresent, so reordering rows changes what its
// readers see. Guid applies to the key itself; the defaults are read under the global variable
// GUID, also for the db family.
const KEY_VARIABLE kKeyVariables[SECURE_KEY_VARIABLE_COUNT] = {
    {u"dbx", &gEfiImageSecurityDatabaseGuid, u"dbxDefault"},
    {u"dbt", &gEfiImageSecurityDatabaseGuid, u"dbtDefault"},
    {u"dbr", &gEfiImageSecurityDatabaseGuid, u"dbrDefault"},
    {u"db", &gEfiImageSecurityDatabaseGuid, u"dbDefault"},
    {u"KEK", &gEfiGlobalVariableGuid, u"KEKDefault"},
    {u"PK", &gEfiGlobalVariableGuid, u"PKDefault"},
};

// Reads a variable whole into a new buffer. Returns the status of the size query
// (EFI_BUFFER_TOO_SMALL when it exists with data) and the buffer or null.
EFI_STATUS ReadVariable(const CHAR16 *Name, EFI_GUID *Guid, UINT8 **Data, UINTN *Size) {
  *Data = nullptr;
  *Size = 0;
  UINTN Needed = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Needed, nullptr);
  // A null buffer of size zero makes an existing variable answer EFI_BUFFER_TOO_SMALL, so that
  // status is the sign of presence, and every other one goes back to the caller unchanged.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(Needed));
  if (Buffer == nullptr) {
    return Status;
  }
  UINTN Got = Needed;
  // The variable may have changed since the size query. If it grew, this read fails, and the
  // caller gets the "exists" status with a null buffer, which the key check treats as a violation.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Got, Buffer)) || Got > Needed) {
    FreePool(Buffer);
    return Status;
  }
  *Data = Buffer;
  *Size = Got;
  return Status;
}

// The engine's record of a variable, by name and vendor GUID; its index, or -1.
INT64 FindEngineVariable(const CHAR16 *Name, const EFI_GUID *Guid) {
  // The index found here also selects the entry of gVariableCache, so both tables must keep the
  // same order. The signed 64-bit result keeps -1 apart from every UINT32 index.
  UINT32 Count = GetVariableCount();
  for (UINT32 I = 0; I < Count; I++) {
    VARIABLE_INFO *Record = GetVariableRecord(I);
    if (Record != nullptr && SecurityGuidEqual(&Record->VendorGuid, Guid) &&
        StrnCmp(Record->Name, Name, VARIABLE_NAME_LENGTH) == 0) {
      return I;
    }
  }
  return -1;
}

// Hands one variable's bytes to the engine's cached copy (the form browser's view of it).
VOID StoreInEngineCopy(const CHAR16 *Name, const EFI_GUID *Guid, const UINT8 *Data, UINTN Size) {
  INT64 Index = FindEngineVariable(Name, Guid);
  if (Index < 0 || gVariableCache == nullptr || static_cast<UINTN>(Index) >= gVariableCacheCount) {
    return;
  }
  UINTN Width = Size;
  // Clamps the write to the cached entry: 6 bytes for an entry of size 1 store only the first
  // byte.
  if (gVariableCache[Index].Data != nullptr && gVariableCache[Index].Size < Width) {
    Width = static_cast<UINTN>(gVariableCache[Index].Size);
  }
  if (Width != 0) {
    (void)StoreValueInVariableCache(static_cast<UINT32>(Index), 0, Width, Data);
  }
}

}  // namespace

EFI_STATUS RunSecureBootKeyCheck(VOID) {
  SECURE_KEY_STATE States[SECURE_KEY_VARIABLE_COUNT] = {};
  for (UINTN I = 0; I < SECURE_KEY_VARIABLE_COUNT; I++) {
    const KEY_VARIABLE &Variable = kKeyVariables[I];
    UINT8 *Key = nullptr;
    UINTN KeySize = 0;
    EFI_STATUS Query = ReadVariable(Variable.Name, Variable.Guid, &Key, &KeySize);
    if (Query != EFI_BUFFER_TOO_SMALL) {
      continue;  // Absent.
    }
    // Provisional: the comparison below replaces it. A violation returns before SetVariable, so
    // the states gathered so far are dropped and SecureVarPresent keeps its earlier value.
    States[I] = SECURE_KEY_PRESENT;
    if (Key == nullptr || EFI_ERROR(CheckSignatureListBuffer(Key, KeySize, nullptr))) {
      FreePool(Key);
      return EFI_SECURITY_VIOLATION;
    }
    // The default, when it is not larger than the key.
    UINT8 *Default = static_cast<UINT8 *>(AllocateZeroPool(KeySize));
    // The buffer is only as large as the key, so a default of 1200 bytes against a key of 1000
    // fails to read and its size becomes 0, which means no comparison. If the allocation failed,
    // SecureKeyState ignores the null default whatever the size says.
    UINTN DefaultSize = KeySize;
    if (Default != nullptr &&
        EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Variable.DefaultName), &gEfiGlobalVariableGuid, nullptr,
                                   &DefaultSize, Default))) {
      DefaultSize = 0;
    }
    States[I] = SecureKeyState(Key, KeySize, Default, DefaultSize);
    FreePool(Default);
    FreePool(Key);
  }
  // Without the non-volatile and runtime attributes the states last only for this boot and cannot
  // be read after boot services end.
  EFI_STATUS Status = gRT->SetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"), &gSecureVarPresentGuid,
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(States), States);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return RefreshSecureBootModeVariables();
}

VOID EFIAPI CheckSecureBootKeyDefaults(VOID) { (void)RunSecureBootKeyCheck(); }

EFI_STATUS RefreshSecureBootModeVariables(VOID) {
  struct MODE_VARIABLE {
    const CHAR16 *Name;
    EFI_GUID *Guid;
    UINTN Size;
  };
  const MODE_VARIABLE Variables[] = {
      {u"SecureVarPresent", &gSecureVarPresentGuid, SECURE_KEY_VARIABLE_COUNT},
      {u"SetupMode", &gEfiGlobalVariableGuid, 1},
      {u"SecureBoot", &gEfiGlobalVariableGuid, 1},
      {u"VendorKeys", &gEfiGlobalVariableGuid, 1},
      {u"AuditMode", &gEfiGlobalVariableGuid, 1},
      {u"DeployedMode", &gEfiGlobalVariableGuid, 1},
  };
  EFI_STATUS Status = EFI_SUCCESS;
  for (const MODE_VARIABLE &Variable : Variables) {
    // Cleared for each variable and sized for the largest, the six key states. A variable longer
    // than its table size fails to read, and its cached copy stays as it was; the loop still goes
    // on to the next.
    UINT8 Data[SECURE_KEY_VARIABLE_COUNT] = {};
    UINTN Size = Variable.Size;
    Status = gRT->GetVariable(const_cast<CHAR16 *>(Variable.Name), Variable.Guid, nullptr, &Size, Data);
    if (!EFI_ERROR(Status)) {
      StoreInEngineCopy(Variable.Name, Variable.Guid, Data, Size);
    }
  }
  return Status;
}

EFI_STATUS RefreshTpmSetupValues(VOID) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupVariableAccessProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Access = static_cast<SETUP_VARIABLE_ACCESS_PROTOCOL *>(Interface);
  UINT8 TpmWanted = 0;
  VOID *Setup = nullptr;
  UINTN SetupSize = 0;
  // The wanted flag is byte 40 of Setup, hence the size test. If Setup is not found or is too
  // short the flag stays 0, and the TPM register is then not read at all.
  if (Access != nullptr && Access->FindVariableInCache != nullptr &&
      !EFI_ERROR(Access->FindVariableInCache(u"Setup", &gSetupVariableGuid, &Setup, &SetupSize)) && Setup != nullptr &&
      SetupSize > 40) {
    TpmWanted = static_cast<UINT8 *>(Setup)[40];
  }
  // Wanted, and the TIS page reads all ones: no TPM answers.
  UINT8 NotAnswering = TpmWanted != 0 && MmioRead8(static_cast<UINTN>(PLATFORM_TPM_TIS_BASE)) == 0xFF ? 1 : 0;

  Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPlatformTpmProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
    return EFI_SUCCESS;
  }
  const UINT8 *Info = static_cast<const UINT8 *>(Interface);
  UINT8 Pcr = 0;
  UINT8 PcrBitmap[20] = {};
  UINTN PcrSize = sizeof(PcrBitmap);
  // A missing or unreadable bitmap, or one longer than 20 bytes, leaves Pcr at 0, so all five bank
  // bytes are written as 0.
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"PCRBitmap"), &gPcrBitmapGuid, nullptr, &PcrSize, PcrBitmap)) &&
      PcrSize >= 1) {
    Pcr = PcrBitmap[0];
  }
  UINT32 Flags = SecurityReadUint32(Info + offsetof(PLATFORM_TPM_INFO, Flags));
  struct TPM_VALUE {
    UINT8 Offset;
    UINT8 Value;
  };
  // The masked values keep their bit weight and are not reduced to 0 or 1. Pcr 0x13 gives 1, 2, 0,
  // 0 and 16 in bytes 28 to 32, while byte 37 is shifted down and holds 0 or 1.
  const TPM_VALUE Values[] = {
      {20, Info[19]},
      {17, Info[3]},
      {9, Info[4]},
      {16, Info[8]},
      {10, Info[9]},
      {11, Info[10]},
      {12, Info[11]},
      {14, Info[12]},
      {15, Info[13]},
      {19, Info[14]},
      {18, NotAnswering},
      {28, static_cast<UINT8>(Pcr & 0x01)},
      {29, static_cast<UINT8>(Pcr & 0x02)},
      {30, static_cast<UINT8>(Pcr & 0x04)},
      {31, static_cast<UINT8>(Pcr & 0x08)},
      {32, static_cast<UINT8>(Pcr & 0x10)},
      {25, Info[23]},
      {33, static_cast<UINT8>(Flags & 1)},
      {34, static_cast<UINT8>(Flags & 2)},
      {35, static_cast<UINT8>(Flags & 4)},
      {36, static_cast<UINT8>(Flags & 8)},
      {37, static_cast<UINT8>((Flags >> 4) & 1)},
  };
  for (const TPM_VALUE &Value : Values) {
    // Stops at the first failure, and the bytes already written stay in the cache.
    Status = SetValueInVariableCache(0, Value.Offset, 1, &Value.Value);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID EFIAPI UpdateTpmPageState(VOID) { (void)RefreshTpmSetupValues(); }


// The variable services of the emulated core: GetVariable, SetVariable, GetNextVariableName and
// QueryVariableInfo with the UEFI attribute rules. Non-volatile variables are written to the store
// file after every change; a change that cannot be written is undone and reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/VariableStore.h"

namespace host::core {

namespace {

// Sizes of the emulated flash part and of the volatile store, in bytes of records.
constexpr UINT64 kNonVolatileCapacity = 256 * 1024;
constexpr UINT64 kVolatileCapacity = 256 * 1024;
// Largest variable, name and record header included.
constexpr UINT64 kMaxVariableSize = 64 * 1024;
// Longest name the services read, terminator included; a longer one is refused unread.
constexpr UINTN kMaxNameCharacters = 1024;

constexpr UINT32 kAuthenticatedBits = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 kKnownBits = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                              EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD | kAuthenticatedBits |
                              EFI_VARIABLE_APPEND_WRITE;

EFI_GUID gHardwareErrorVariableGuid = {0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};

struct VARIABLE_STATE {
  std::vector<StoredVariable> Variables;  // Creation order; GetNextVariableName walks it.
  std::string Path;                       // Empty: memory only.
  int LockFd = -1;                        // The store's lock while Path is set.
  VariableStoreInfo Info;
};

VARIABLE_STATE sVariables;

UINT64 RecordSize(const StoredVariable &Variable) {
  return sizeof(NVRAM_VARIABLE_RECORD) + (Variable.name.size() + 1) * 2 + Variable.data.size();
}

UINT64 UsedBytes(bool NonVolatile) {
  UINT64 Used = 0;
  for (const StoredVariable &Variable : sVariables.Variables) {
    if (((Variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) {
      Used += RecordSize(Variable);
    }
  }
  return Used;
}

// Reads a caller's name up to its terminator. False when it is empty or has no terminator within
// the longest name.
bool ReadName(const CHAR16 *Name, std::u16string &Out) {
  Out.clear();
  for (UINTN Index = 0; Index < kMaxNameCharacters; Index++) {
    if (Name[Index] == 0) {
      return !Out.empty();
    }
    Out.push_back(Name[Index]);
  }
  return false;
}

std::vector<StoredVariable>::iterator Find(const std::u16string &Name, const EFI_GUID &Guid) {
  return std::find_if(sVariables.Variables.begin(), sVariables.Variables.end(),
                      [&](const StoredVariable &Variable) { return Variable.guid == Guid && Variable.name == Name; });
}

bool Visible(const StoredVariable &Variable) {
  return !BootServicesExited() || (Variable.attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

// Writes the non-volatile variables to the store file. True when there is no file.
bool Persist() {
  if (sVariables.Path.empty()) {
    return true;
  }
  std::vector<StoredVariable> NonVolatile;
  for (const StoredVariable &Variable : sVariables.Variables) {
    if ((Variable.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
      NonVolatile.push_back(Variable);
    }
  }
  std::string Error;
  if (!WriteVariableStoreFile(sVariables.Path, SerializeVariableStore(NonVolatile), Error)) {
    sVariables.Info.lastError = Error;
    LogLine("core: variable store not written: " + Error);
    return false;
  }
  sVariables.Info.writes++;
  return true;
}

// Applies a change and persists it; when it cannot be persisted the change is undone.
EFI_STATUS Commit(std::vector<StoredVariable> Before, bool TouchesNonVolatile) {
  if (TouchesNonVolatile && !Persist()) {
    sVariables.Variables = std::move(Before);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

/**
  Reads a variable.

  @retval EFI_SUCCESS            Data and *DataSize are set (and *Attributes when asked for).
  @retval EFI_BUFFER_TOO_SMALL   *DataSize is set to the size needed (and *Attributes).
  @retval EFI_NOT_FOUND          No such variable, or a boot-service one after ExitBootServices.
  @retval EFI_INVALID_PARAMETER  A null name, GUID or size, a name without a terminator, or a null
                                 Data for a large enough size.
**/
EFI_STATUS EFIAPI CoreGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                                  VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName(VariableName, Name)) {
    return VariableName[0] == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  auto It = Find(Name, *VendorGuid);
  if (It == sVariables.Variables.end() || !Visible(*It)) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = It->attributes;
  }
  if (*DataSize < It->data.size()) {
    *DataSize = It->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, It->data.data(), It->data.size());
  *DataSize = It->data.size();
  return EFI_SUCCESS;
}

/**
  Steps through every variable: an empty name gives the first.

  @retval EFI_SUCCESS            The next name and GUID are set.
  @retval EFI_BUFFER_TOO_SMALL   *VariableNameSize is set to the size needed.
  @retval EFI_NOT_FOUND          The name given was the last.
  @retval EFI_INVALID_PARAMETER  A null argument, a name without a terminator within the buffer, or
                                 a name and GUID that are not a variable.
**/
EFI_STATUS EFIAPI CoreGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name handed in must end within the buffer the caller says it has.
  UINTN Characters = std::min<UINTN>(*VariableNameSize / 2, kMaxNameCharacters);
  UINTN Length = 0;
  while (Length < Characters && VariableName[Length] != 0) {
    Length++;
  }
  if (Length == Characters) {
    return EFI_INVALID_PARAMETER;
  }
  auto &List = sVariables.Variables;
  auto Next = List.begin();
  if (Length != 0) {
    auto Current = Find(std::u16string(VariableName, Length), *VendorGuid);
    if (Current == List.end() || !Visible(*Current)) {
      return EFI_INVALID_PARAMETER;
    }
    Next = Current + 1;
  }
  while (Next != List.end() && !Visible(*Next)) {
    ++Next;
  }
  if (Next == List.end()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = (Next->name.size() + 1) * sizeof(CHAR16);
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(VariableName, Next->name.data(), Next->name.size() * sizeof(CHAR16));
  VariableName[Next->name.size()] = 0;
  *VendorGuid = Next->guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

// Checks the attributes of a SetVariable call on their own.
EFI_STATUS CheckAttributes(UINT32 Attributes, const std::u16string &Name, const EFI_GUID &Guid) {
  if ((Attributes & ~kKnownBits) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0 &&
      (Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The board verifies no signatures, so it takes no authenticated writes.
  if ((Attributes & kAuthenticatedBits) != 0) {
    return EFI_UNSUPPORTED;
  }
  // Anything but a deletion by attributes 0 needs boot-service access: runtime access without
  // it, non-volatile alone or append alone name no variable that could be read back.
  if (Attributes != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    constexpr UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if ((Attributes & Needed) != Needed || !(Guid == gHardwareErrorVariableGuid) || Name.rfind(u"HwErrRec", 0) != 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (BootServicesExited() && Attributes != 0 &&
      ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

/**
  Creates, replaces, appends to or deletes a variable under the UEFI attribute rules;
  non-volatile changes are written to the store file.

  @retval EFI_SUCCESS            Done.
  @retval EFI_NOT_FOUND          Deletion of a variable that is not there.
  @retval EFI_OUT_OF_RESOURCES   The store is full.
  @retval EFI_DEVICE_ERROR       The store file could not be written; the change is undone.
  @retval EFI_UNSUPPORTED        An authenticated write (the board verifies no signatures).
  @retval EFI_WRITE_PROTECTED    A boot-service variable after ExitBootServices.
  @retval EFI_SECURITY_VIOLATION A plain write or delete of an authenticated variable.
  @retval EFI_INVALID_PARAMETER  A null or empty name, a null GUID, null Data with a size, unknown
                                 or inconsistent attributes, attributes other than the stored
                                 ones, or a variable larger than the largest.
**/
EFI_STATUS EFIAPI CoreSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                  VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName(VariableName, Name)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckAttributes(Attributes, Name, *VendorGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  auto &List = sVariables.Variables;
  auto It = Find(Name, *VendorGuid);
  bool Exists = It != List.end() && Visible(*It);
  if (It != List.end() && !Visible(*It)) {
    // A boot-service variable cannot be touched after ExitBootServices.
    return EFI_WRITE_PROTECTED;
  }
  bool Delete = Stored == 0 || (DataSize == 0 && !Append);
  // An authenticated variable (a secure-boot key, set by the board's fixtures) changes only
  // through an authenticated write, which the board does not take: a plain write or delete is a
  // security violation, as it is on a real board.
  if (Exists && (It->attributes & kAuthenticatedBits) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  if (Exists && Stored != 0 && It->attributes != Stored) {
    return EFI_INVALID_PARAMETER;
  }
  if (Delete) {
    if (!Exists) {
      return EFI_NOT_FOUND;
    }
    bool NonVolatile = (It->attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
    std::vector<StoredVariable> Before = List;
    List.erase(It);
    return Commit(std::move(Before), NonVolatile);
  }
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;  // An empty append changes nothing and deletes nothing.
  }
  // The size is checked before a byte of Data is read: DataSize is the caller's word only.
  UINT64 Kept = Exists && Append ? It->data.size() : 0;
  UINT64 Fixed = sizeof(NVRAM_VARIABLE_RECORD) + (Name.size() + 1) * sizeof(CHAR16) + Kept;
  if (DataSize > kMaxVariableSize || Fixed + DataSize > kMaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  StoredVariable Updated;
  Updated.guid = *VendorGuid;
  Updated.name = Name;
  Updated.attributes = Stored;
  if (Exists && Append) {
    Updated.data = It->data;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Updated.data.insert(Updated.data.end(), Bytes, Bytes + DataSize);
  bool NonVolatile = (Stored & EFI_VARIABLE_NON_VOLATILE) != 0;
  UINT64 Used = UsedBytes(NonVolatile) - (Exists ? RecordSize(*It) : 0);
  if (Used + RecordSize(Updated) > (NonVolatile ? kNonVolatileCapacity : kVolatileCapacity)) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::vector<StoredVariable> Before = List;
  if (Exists) {
    *It = std::move(Updated);
  } else {
    List.push_back(std::move(Updated));
  }
  return Commit(std::move(Before), NonVolatile);
}

/**
  Answers the size of the store for the attributes, what is left of it and the largest variable.

  @retval EFI_SUCCESS            The three sizes are set.
  @retval EFI_UNSUPPORTED        Authenticated-write attributes.
  @retval EFI_INVALID_PARAMETER  A null pointer, or attributes 0, unknown or without boot-service
                                 access.
**/
EFI_STATUS EFIAPI CoreQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Attributes == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kKnownBits) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & kAuthenticatedBits) != 0) {
    return EFI_UNSUPPORTED;
  }
  if (BootServicesExited() && (Attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  UINT64 Capacity = NonVolatile ? kNonVolatileCapacity : kVolatileCapacity;
  *MaximumVariableStorageSize = Capacity;
  *RemainingVariableStorageSize = Capacity - UsedBytes(NonVolatile);
  *MaximumVariableSize = kMaxVariableSize;
  return EFI_SUCCESS;
}

// The path cannot be the store: nothing there is touched and the variables stay in memory.
void GiveUpStore(const std::string &Why) {
  sVariables.Info.unusable = Why;
  LogLine("core: " + sVariables.Path + " cannot be the variable store: " + Why +
          "; the variables are kept in memory only");
  UnlockVariableStore(sVariables.LockFd);
  sVariables.Path.clear();
}

// Takes the store's lock and reads it. A damaged store is moved aside, never over an earlier
// one, and what can still be read from it is taken and written as the new store.
void LoadStore() {
  VariableStoreInfo &Info = sVariables.Info;
  const std::string Path = sVariables.Path;
  std::string Error;
  if (!LockVariableStore(Path, sVariables.LockFd, Error)) {
    GiveUpStore(Error);
    return;
  }
  // A temporary file left by a write that never finished is not the store.
  (void)::unlink((Path + ".tmp").c_str());  // Usually there is none.
  std::vector<UINT8> Image;
  bool Exists = false;
  if (!ReadVariableStoreFile(Path, Image, Exists, Error)) {
    GiveUpStore(Error);
    return;
  }
  if (!Exists) {
    return;  // No store yet: the board starts with no variables.
  }
  std::vector<StoredVariable> Loaded;
  std::string Reason;
  if (ParseVariableStore(Image.data(), Image.size(), Loaded, Reason)) {
    Info.loaded = true;
    sVariables.Variables = std::move(Loaded);
    return;
  }
  Info.refused = true;
  Info.reason = Reason;
  sVariables.Variables = SalvageVariableStore(Image.data(), Image.size(), &Info.skipped);
  Info.salvaged = sVariables.Variables.size();
  if (!KeepRefusedStore(Path, Info.keptAs, Error)) {
    GiveUpStore("the damaged store (" + Reason + ") could not be moved aside: " + Error);
    return;
  }
  LogLine("core: variable store refused (" + Reason + "), kept as " + Info.keptAs + "; " +
          std::to_string(Info.salvaged) + " variable(s) could still be read, " + std::to_string(Info.skipped) +
          " record(s) could not");
  (void)Persist();  // A failed write is logged and kept in Info.lastError; the variables stay.
}

}  // namespace

void FillVariableServices(EFI_RUNTIME_SERVICES &Rt) {
  Rt.GetVariable = CoreGetVariable;
  Rt.GetNextVariableName = CoreGetNextVariableName;
  Rt.SetVariable = CoreSetVariable;
  Rt.QueryVariableInfo = CoreQueryVariableInfo;
}

void StartVariables(const CoreOptions &Options) {
  sVariables = VARIABLE_STATE();
  if (Options.nvramPath != nullptr && Options.nvramPath[0] != 0) {
    sVariables.Path = Options.nvramPath;
    LoadStore();
  }
}

void ShutdownVariables() {
  UnlockVariableStore(sVariables.LockFd);
  sVariables = VARIABLE_STATE();
}

}  // namespace host::core

namespace host {

const VariableStoreInfo &VariableStore() { return core::sVariables.Info; }

EFI_STATUS SetVariableRaw(const char16_t *name, const EFI_GUID &guid, uint32_t attributes, const void *data,
                          size_t size) {
  std::u16string Name;
  if (name == nullptr || !core::ReadName(name, Name) || (size != 0 && data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only what the store file keeps: the next boot would refuse anything else.
  constexpr UINT32 kStorable = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
                               EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  UINT64 Record = sizeof(NVRAM_VARIABLE_RECORD) + (Name.size() + 1) * sizeof(CHAR16) + static_cast<UINT64>(size);
  if (size != 0 && ((attributes & ~kStorable) != 0 || size > core::kMaxVariableSize || Record > core::kMaxVariableSize)) {
    return EFI_INVALID_PARAMETER;
  }
  auto &List = core::sVariables.Variables;
  auto It = core::Find(Name, guid);
  if (size != 0) {
    bool Volatile = (attributes & EFI_VARIABLE_NON_VOLATILE) == 0;
    bool SameStore = It != List.end() && ((It->attributes & EFI_VARIABLE_NON_VOLATILE) == 0) == Volatile;
    UINT64 Used = core::UsedBytes(!Volatile) - (SameStore ? core::RecordSize(*It) : 0);
    if (Used + Record > (Volatile ? core::kVolatileCapacity : core::kNonVolatileCapacity)) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  std::vector<StoredVariable> Before = List;
  bool NonVolatile = (attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ||
                     (It != List.end() && (It->attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  if (It != List.end()) {
    List.erase(It);
  }
  if (size != 0) {
    StoredVariable Variable;
    Variable.guid = guid;
    Variable.name = Name;
    Variable.attributes = attributes | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    const UINT8 *Bytes = static_cast<const UINT8 *>(data);
    Variable.data.assign(Bytes, Bytes + size);
    List.push_back(std::move(Variable));
  }
  return core::Commit(std::move(Before), NonVolatile);
}

}  // namespace host

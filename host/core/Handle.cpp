// The handle and protocol database of the emulated core: protocol install, reinstall and
// uninstall, open and close with the agent rules, the locate services, device-path lookup and
// protocol-notify registrations.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/core/CoreInternal.h"
#include "platform/Protocol/DevicePath.h"

namespace host::core {

namespace {

struct OPEN_ENTRY {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 OpenCount;
};

struct PROTOCOL_ENTRY {
  EFI_GUID Guid;
  VOID *Interface;
  std::vector<OPEN_ENTRY> Opens;
};

struct HANDLE_RECORD {
  UINT64 Serial;  // Order of creation; LocateHandle answers in this order.
  std::vector<std::unique_ptr<PROTOCOL_ENTRY>> Protocols;
};

// One RegisterProtocolNotify call. The handles that received the protocol since the
// registration wait in Pending until LocateHandle(ByRegisterNotify) or LocateProtocol hands
// them out, each once.
struct NOTIFY_REGISTRATION {
  EFI_GUID Guid;
  EFI_EVENT Event;
  std::deque<EFI_HANDLE> Pending;
};

struct HANDLE_DATABASE {
  std::vector<HANDLE_RECORD *> Handles;  // Creation order.
  std::unordered_set<const VOID *> Live;
  std::vector<std::unique_ptr<NOTIFY_REGISTRATION>> Registrations;
  UINT64 NextSerial = 1;
};

HANDLE_DATABASE sDb;

HANDLE_RECORD *ToRecord(EFI_HANDLE Handle) {
  if (Handle == nullptr || sDb.Live.count(Handle) == 0) {
    return nullptr;
  }
  return static_cast<HANDLE_RECORD *>(Handle);
}

PROTOCOL_ENTRY *FindProtocol(HANDLE_RECORD *Record, const EFI_GUID &Guid) {
  for (auto &Entry : Record->Protocols) {
    if (Entry->Guid == Guid) {
      return Entry.get();
    }
  }
  return nullptr;
}

NOTIFY_REGISTRATION *ToRegistration(const VOID *Key) {
  for (auto &Registration : sDb.Registrations) {
    if (Registration.get() == Key) {
      return Registration.get();
    }
  }
  return nullptr;
}

HANDLE_RECORD *NewHandle() {
  auto *Record = new HANDLE_RECORD();
  Record->Serial = sDb.NextSerial++;
  sDb.Handles.push_back(Record);
  sDb.Live.insert(Record);
  return Record;
}

// Frees a handle that carries no protocol any more and forgets it everywhere.
void FreeHandleIfEmpty(HANDLE_RECORD *Record) {
  if (!Record->Protocols.empty()) {
    return;
  }
  sDb.Live.erase(Record);
  sDb.Handles.erase(std::remove(sDb.Handles.begin(), sDb.Handles.end(), Record), sDb.Handles.end());
  for (auto &Registration : sDb.Registrations) {
    auto &Pending = Registration->Pending;
    Pending.erase(std::remove(Pending.begin(), Pending.end(), static_cast<EFI_HANDLE>(Record)), Pending.end());
  }
  // Open entries of other handles that name this one as agent or controller stay: the UEFI
  // core keeps them too until their owner closes them, and they are only compared, never
  // dereferenced.
  delete Record;
}

// Queues the handle on every registration for Guid and signals the registration's event.
void NotifyInstalled(HANDLE_RECORD *Record, const EFI_GUID &Guid) {
  std::vector<EFI_EVENT> Events;
  for (auto &Registration : sDb.Registrations) {
    if (Registration->Guid == Guid) {
      Registration->Pending.push_back(Record);
      Events.push_back(Registration->Event);
    }
  }
  for (EFI_EVENT Event : Events) {
    (void)CoreSignalEvent(Event);  // The registration's event is live: CloseEvent drops it.
  }
}

// Takes the next handle of a registration that still carries the protocol.
HANDLE_RECORD *NextPending(NOTIFY_REGISTRATION *Registration, bool Take) {
  auto &Pending = Registration->Pending;
  while (!Pending.empty()) {
    HANDLE_RECORD *Record = ToRecord(Pending.front());
    if (Record != nullptr && FindProtocol(Record, Registration->Guid) != nullptr) {
      if (Take) {
        Pending.pop_front();
      }
      return Record;
    }
    Pending.pop_front();
  }
  return nullptr;
}

bool ValidOpenAttributes(UINT32 Attributes) {
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return true;
    default:
      return false;
  }
}

// Asks every driver that holds the interface BY_DRIVER to let go of it. Returns true when no
// BY_DRIVER or EXCLUSIVE user is left afterwards.
bool ReleaseDriverOpens(HANDLE_RECORD *Record, const EFI_GUID &Guid) {
  for (int Round = 0; Round < 8; Round++) {
    PROTOCOL_ENTRY *Entry = FindProtocol(Record, Guid);
    if (Entry == nullptr) {
      return true;
    }
    EFI_HANDLE Agent = nullptr;
    for (const OPEN_ENTRY &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
        Agent = Open.Agent;
        break;
      }
    }
    if (Agent == nullptr) {
      break;
    }
    if (EFI_ERROR(CoreDisconnectController(Record, Agent, nullptr))) {
      break;
    }
  }
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, Guid);
  if (Entry == nullptr) {
    return true;
  }
  for (const OPEN_ENTRY &Open : Entry->Opens) {
    if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
      return false;
    }
  }
  return true;
}

// Lists the handles a locate request names. Registrations hand out one handle per call.
EFI_STATUS CollectHandles(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, bool Take,
                          std::vector<EFI_HANDLE> &Out) {
  switch (SearchType) {
    case AllHandles:
      for (HANDLE_RECORD *Record : sDb.Handles) {
        Out.push_back(Record);
      }
      break;
    case ByProtocol:
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      for (HANDLE_RECORD *Record : sDb.Handles) {
        if (FindProtocol(Record, *Protocol) != nullptr) {
          Out.push_back(Record);
        }
      }
      break;
    case ByRegisterNotify: {
      NOTIFY_REGISTRATION *Registration = ToRegistration(SearchKey);
      if (Registration == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      HANDLE_RECORD *Record = NextPending(Registration, Take);
      if (Record != nullptr) {
        Out.push_back(Record);
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  return Out.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Byte offsets of every node boundary of a device path, the end node's start included.
bool NodeBoundaries(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<UINTN> &Out) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  for (;;) {
    Out.push_back(Offset);
    const UINT8 *Node = Bytes + Offset;
    UINTN Length = Node[2] | (Node[3] << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE) {
      return true;
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > 0x10000) {
      return false;
    }
    Offset += Length;
  }
}

EFI_STATUS EFIAPI CoreReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                 VOID *NewInterface) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr || Entry->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  if (!ReleaseDriverOpens(Record, *Protocol)) {
    (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // Best effort: give the drivers back.
    return EFI_ACCESS_DENIED;
  }
  Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  Entry->Interface = NewInterface;
  NotifyInstalled(Record, *Protocol);
  // Drivers that let go of the old interface get a chance at the new one.
  (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // No driver may want it: not an error.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr || !IsEvent(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<NOTIFY_REGISTRATION>();
  Record->Guid = *Protocol;
  Record->Event = Event;
  *Registration = Record.get();
  sDb.Registrations.push_back(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                   UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Handles;
  // Peek first: a registration's handle is only taken when it fits into the buffer.
  EFI_STATUS Status = CollectHandles(SearchType, Protocol, SearchKey, false, Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Handles.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (SearchType == ByRegisterNotify) {
    Handles.clear();
    (void)CollectHandles(SearchType, Protocol, SearchKey, true, Handles);  // Same handle as peeked.
  }
  std::copy(Handles.begin(), Handles.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                         UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  std::vector<EFI_HANDLE> Handles;
  EFI_STATUS Status = CollectHandles(SearchType, Protocol, SearchKey, false, Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Out = static_cast<EFI_HANDLE *>(PoolAllocate(Handles.size() * sizeof(EFI_HANDLE)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (SearchType == ByRegisterNotify) {
    Handles.clear();
    (void)CollectHandles(SearchType, Protocol, SearchKey, true, Handles);  // Same handle as peeked.
  }
  std::copy(Handles.begin(), Handles.end(), Out);
  *NoHandles = Handles.size();
  *Buffer = Out;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<UINTN> Boundaries;
  if (!NodeBoundaries(*DevicePath, Boundaries)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Wanted = reinterpret_cast<const UINT8 *>(*DevicePath);
  HANDLE_RECORD *Best = nullptr;
  INTN BestSize = -1;
  for (HANDLE_RECORD *Record : sDb.Handles) {
    if (FindProtocol(Record, *Protocol) == nullptr) {
      continue;
    }
    PROTOCOL_ENTRY *PathEntry = FindProtocol(Record, gEfiDevicePathProtocolGuid);
    if (PathEntry == nullptr || PathEntry->Interface == nullptr) {
      continue;
    }
    INTN Size = DevicePathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathEntry->Interface));
    if (Size < 0 || Size <= BestSize ||
        !std::binary_search(Boundaries.begin(), Boundaries.end(), static_cast<UINTN>(Size))) {
      continue;
    }
    if (std::memcmp(PathEntry->Interface, Wanted, Size) == 0) {
      Best = Record;
      BestSize = Size;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Wanted) + BestSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Out = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      PoolAllocate(Entry->Opens.size() * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t Index = 0; Index < Entry->Opens.size(); Index++) {
    const OPEN_ENTRY &Open = Entry->Opens[Index];
    Out[Index] = {Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount};
  }
  *EntryBuffer = Out;
  *EntryCount = Entry->Opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = static_cast<EFI_GUID **>(PoolAllocate(Record->Protocols.size() * sizeof(EFI_GUID *)));
  if (Out == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t Index = 0; Index < Record->Protocols.size(); Index++) {
    Out[Index] = &Record->Protocols[Index]->Guid;
  }
  *ProtocolBuffer = Out;
  *ProtocolBufferCount = Record->Protocols.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Registration != nullptr) {
    NOTIFY_REGISTRATION *Record = ToRegistration(Registration);
    if (Record == nullptr || !(Record->Guid == *Protocol)) {
      return EFI_INVALID_PARAMETER;
    }
    HANDLE_RECORD *Handle = NextPending(Record, true);
    if (Handle == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Interface = FindProtocol(Handle, *Protocol)->Interface;
    return EFI_SUCCESS;
  }
  for (HANDLE_RECORD *Handle : sDb.Handles) {
    if (PROTOCOL_ENTRY *Entry = FindProtocol(Handle, *Protocol)) {
      *Interface = Entry->Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The pairs of a multiple install or uninstall, read from the ms_abi argument list.
struct INTERFACE_PAIR {
  EFI_GUID *Guid;
  VOID *Interface;
};

// Reads pairs up to the null GUID. More than a sane number of pairs means a missing terminator.
bool ReadPairs(EFI_VA_LIST &Args, std::vector<INTERFACE_PAIR> &Pairs) {
  for (;;) {
    auto *Guid = EFI_VA_ARG(Args, EFI_GUID *);
    if (Guid == nullptr) {
      return true;
    }
    auto *Interface = EFI_VA_ARG(Args, VOID *);
    Pairs.push_back({Guid, Interface});
    if (Pairs.size() > 64) {
      return false;
    }
  }
}

EFI_STATUS EFIAPI CoreInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<INTERFACE_PAIR> Pairs;
  EFI_VA_LIST Args;
  EFI_VA_START(Args, Handle);
  bool Terminated = ReadPairs(Args, Pairs);
  EFI_VA_END(Args);
  if (!Terminated || Pairs.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Handle != nullptr && ToRecord(*Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Notifications run once every interface is in place.
  TplGuard Guard(TPL_NOTIFY);
  for (size_t Index = 0; Index < Pairs.size(); Index++) {
    for (size_t Other = 0; Other < Index; Other++) {
      if (*Pairs[Other].Guid == *Pairs[Index].Guid) {
        return EFI_INVALID_PARAMETER;
      }
    }
    if (*Pairs[Index].Guid == gEfiDevicePathProtocolGuid && Pairs[Index].Interface != nullptr) {
      auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Pairs[Index].Interface);
      EFI_HANDLE Owner = nullptr;
      if (!EFI_ERROR(CoreLocateDevicePath(&gEfiDevicePathProtocolGuid, &Path, &Owner)) &&
          Path->Type == END_DEVICE_PATH_TYPE) {
        return EFI_ALREADY_STARTED;
      }
    }
  }
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Installed = 0;
  for (; Installed < Pairs.size(); Installed++) {
    Status = CoreInstallProtocolInterface(Handle, Pairs[Installed].Guid, EFI_NATIVE_INTERFACE,
                                          Pairs[Installed].Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    while (Installed-- > 0) {
      (void)CoreUninstallProtocolInterface(*Handle, Pairs[Installed].Guid, Pairs[Installed].Interface);
    }
    *Handle = Original;
  }
  return Status;
}

EFI_STATUS EFIAPI CoreUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  std::vector<INTERFACE_PAIR> Pairs;
  EFI_VA_LIST Args;
  EFI_VA_START(Args, Handle);
  bool Terminated = ReadPairs(Args, Pairs);
  EFI_VA_END(Args);
  if (!Terminated || ToRecord(Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Removed = 0;
  for (; Removed < Pairs.size(); Removed++) {
    Status = CoreUninstallProtocolInterface(Handle, Pairs[Removed].Guid, Pairs[Removed].Interface);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // Put back what was removed. When every interface was removed, the handle is gone and the
    // interfaces come back on a new handle: the UEFI core behaves the same way.
    EFI_HANDLE Target = ToRecord(Handle) != nullptr ? Handle : nullptr;
    while (Removed-- > 0) {
      (void)CoreInstallProtocolInterface(&Target, Pairs[Removed].Guid, EFI_NATIVE_INTERFACE,
                                         Pairs[Removed].Interface);
    }
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

INTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  if (Path == nullptr) {
    return -1;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  for (;;) {
    if (Offset + sizeof(EFI_DEVICE_PATH_PROTOCOL) > Limit) {
      return -1;
    }
    const UINT8 *Node = Bytes + Offset;
    if (Node[0] == END_DEVICE_PATH_TYPE) {
      return static_cast<INTN>(Offset);
    }
    UINTN Length = Node[2] | (Node[3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Offset + Length > Limit) {
      return -1;
    }
    Offset += Length;
  }
}

bool IsHandle(EFI_HANDLE Handle) { return ToRecord(Handle) != nullptr; }

EFI_STATUS EFIAPI CoreInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HANDLE_RECORD *Record = nullptr;
  if (*Handle != nullptr) {
    Record = ToRecord(*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (FindProtocol(Record, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  TplGuard Guard(TPL_NOTIFY);
  if (Record == nullptr) {
    Record = NewHandle();
  }
  auto Entry = std::make_unique<PROTOCOL_ENTRY>();
  Entry->Guid = *Protocol;
  Entry->Interface = Interface;
  Record->Protocols.push_back(std::move(Entry));
  *Handle = Record;
  NotifyInstalled(Record, *Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr || Entry->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  if (!ReleaseDriverOpens(Record, *Protocol)) {
    (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // Best effort: give the drivers back.
    return EFI_ACCESS_DENIED;
  }
  Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Users that opened it BY_CHILD_CONTROLLER keep the interface in use: refuse like a driver.
  for (const OPEN_ENTRY &Open : Entry->Opens) {
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0) {
      return EFI_ACCESS_DENIED;
    }
  }
  auto &Protocols = Record->Protocols;
  for (auto It = Protocols.begin(); It != Protocols.end(); ++It) {
    if (It->get() == Entry) {
      Protocols.erase(It);
      break;
    }
  }
  FreeHandleIfEmpty(Record);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return CoreOpenProtocol(Handle, Protocol, Interface, nullptr, nullptr,
                          EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

EFI_STATUS EFIAPI CoreOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (Interface == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *Interface = nullptr;
  }
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || !ValidOpenAttributes(Attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (!IsHandle(AgentHandle) || !IsHandle(ControllerHandle) || ControllerHandle == Handle) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(AgentHandle) || !IsHandle(ControllerHandle)) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(AgentHandle)) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    default:
      break;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  bool HeldByDriver = false;
  bool HeldExclusive = false;
  for (OPEN_ENTRY &Open : Entry->Opens) {
    bool Same = Open.Agent == AgentHandle && Open.Controller == ControllerHandle && Open.Attributes == Attributes;
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      HeldByDriver = true;
      if (Open.Agent == AgentHandle && (Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          Open.Attributes == Attributes) {
        if (Interface != nullptr) {
          *Interface = Entry->Interface;
        }
        return EFI_ALREADY_STARTED;
      }
    }
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      HeldExclusive = true;
    } else if (Same) {
      Open.OpenCount++;
      if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
        *Interface = Entry->Interface;
      }
      return EFI_SUCCESS;
    }
  }
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      if (HeldExclusive || HeldByDriver) {
        return EFI_ACCESS_DENIED;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (HeldExclusive) {
        return EFI_ACCESS_DENIED;
      }
      if (HeldByDriver && !ReleaseDriverOpens(Record, *Protocol)) {
        return EFI_ACCESS_DENIED;
      }
      break;
    default:
      break;
  }
  // A driver's Stop may have removed the protocol itself.
  Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (AgentHandle != nullptr) {
    Entry->Opens.push_back({AgentHandle, ControllerHandle, Attributes, 1});
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = Entry->Interface;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr || !IsHandle(AgentHandle) ||
      (ControllerHandle != nullptr && !IsHandle(ControllerHandle))) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto &Opens = Entry->Opens;
  size_t Before = Opens.size();
  Opens.erase(std::remove_if(Opens.begin(), Opens.end(),
                             [&](const OPEN_ENTRY &Open) {
                               return Open.Agent == AgentHandle && Open.Controller == ControllerHandle;
                             }),
              Opens.end());
  return Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

void DropNotifyRegistrations(EFI_EVENT Event) {
  auto &List = sDb.Registrations;
  List.erase(std::remove_if(List.begin(), List.end(), [&](const auto &R) { return R->Event == Event; }),
             List.end());
}

std::vector<EFI_HANDLE> DriversManaging(EFI_HANDLE Controller) {
  std::vector<EFI_HANDLE> Drivers;
  HANDLE_RECORD *Record = ToRecord(Controller);
  if (Record == nullptr) {
    return Drivers;
  }
  for (auto &Entry : Record->Protocols) {
    for (const OPEN_ENTRY &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          std::find(Drivers.begin(), Drivers.end(), Open.Agent) == Drivers.end()) {
        Drivers.push_back(Open.Agent);
      }
    }
  }
  return Drivers;
}

std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Controller, EFI_HANDLE Driver) {
  std::vector<EFI_HANDLE> Children;
  HANDLE_RECORD *Record = ToRecord(Controller);
  if (Record == nullptr) {
    return Children;
  }
  for (auto &Entry : Record->Protocols) {
    for (const OPEN_ENTRY &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 &&
          (Driver == nullptr || Open.Agent == Driver) && IsHandle(Open.Controller) &&
          std::find(Children.begin(), Children.end(), Open.Controller) == Children.end()) {
        Children.push_back(Open.Controller);
      }
    }
  }
  return Children;
}

std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol) {
  std::vector<EFI_HANDLE> Handles;
  for (HANDLE_RECORD *Record : sDb.Handles) {
    if (FindProtocol(Record, Protocol) != nullptr) {
      Handles.push_back(Record);
    }
  }
  return Handles;
}

void FillHandleServices(EFI_BOOT_SERVICES &Bs) {
  Bs.InstallProtocolInterface = CoreInstallProtocolInterface;
  Bs.ReinstallProtocolInterface = CoreReinstallProtocolInterface;
  Bs.UninstallProtocolInterface = CoreUninstallProtocolInterface;
  Bs.HandleProtocol = CoreHandleProtocol;
  Bs.RegisterProtocolNotify = CoreRegisterProtocolNotify;
  Bs.LocateHandle = CoreLocateHandle;
  Bs.LocateDevicePath = CoreLocateDevicePath;
  Bs.OpenProtocol = CoreOpenProtocol;
  Bs.CloseProtocol = CoreCloseProtocol;
  Bs.OpenProtocolInformation = CoreOpenProtocolInformation;
  Bs.ProtocolsPerHandle = CoreProtocolsPerHandle;
  Bs.LocateHandleBuffer = CoreLocateHandleBuffer;
  Bs.LocateProtocol = CoreLocateProtocol;
  Bs.InstallMultipleProtocolInterfaces = CoreInstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces = CoreUninstallMultipleProtocolInterfaces;
}

void ShutdownHandles() {
  for (HANDLE_RECORD *Record : sDb.Handles) {
    delete Record;
  }
  sDb.Handles.clear();
  sDb.Live.clear();
  sDb.Registrations.clear();
  sDb.NextSerial = 1;
}

}  // namespace host::core

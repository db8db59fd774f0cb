// The handle and protocol database of the emulated core: protocol install, reinstall and
// uninstall, open and close with the agent rules, and what the driver services ask of it.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/HandleDatabase.h"
#include "platform/Protocol/DevicePath.h"

namespace host::core {

HANDLE_DATABASE &Database() {
  static HANDLE_DATABASE Db;
  return Db;
}

namespace {

HANDLE_DATABASE &sDb = Database();

}  // namespace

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

namespace {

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
  // Each driver is asked once: one that stops but keeps the interface open is not asked again.
  std::vector<EFI_HANDLE> Asked;
  for (;;) {
    // A driver's Stop may have removed the protocol, or the whole handle.
    if (!IsHandle(Record)) {
      return true;
    }
    PROTOCOL_ENTRY *Entry = FindProtocol(Record, Guid);
    if (Entry == nullptr) {
      return true;
    }
    EFI_HANDLE Agent = nullptr;
    for (const OPEN_ENTRY &Open : Entry->Opens) {
      if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 &&
          std::find(Asked.begin(), Asked.end(), Open.Agent) == Asked.end()) {
        Agent = Open.Agent;
        break;
      }
    }
    if (Agent == nullptr) {
      break;
    }
    Asked.push_back(Agent);
    (void)CoreDisconnectController(Record, Agent, nullptr);  // What it left open is checked below.
  }
  PROTOCOL_ENTRY *Entry = FindProtocol(Record, Guid);
  for (const OPEN_ENTRY &Open : Entry->Opens) {
    if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
      return false;
    }
  }
  return true;
}

/**
  Finds Interface under Guid on Record and asks the drivers that hold it BY_DRIVER to let go of
  it. The caller has checked Record and holds TPL_NOTIFY.

  @param Entry  Receives the interface's entry on success.

  @retval EFI_SUCCESS        No driver holds the interface any more.
  @retval EFI_NOT_FOUND      Record does not carry Interface under Guid, or a driver's Stop
                             removed it.
  @retval EFI_ACCESS_DENIED  A driver would not let go; the drivers are connected again.
**/
EFI_STATUS DetachFromDrivers(HANDLE_RECORD *Record, const EFI_GUID &Guid, VOID *Interface,
                             PROTOCOL_ENTRY **Entry) {
  PROTOCOL_ENTRY *Found = FindProtocol(Record, Guid);
  if (Found == nullptr || Found->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  if (!ReleaseDriverOpens(Record, Guid)) {
    (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // Best effort: give the drivers back.
    return EFI_ACCESS_DENIED;
  }
  Found = IsHandle(Record) ? FindProtocol(Record, Guid) : nullptr;
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Entry = Found;
  return EFI_SUCCESS;
}

/**
  Replaces an interface: drivers holding the old one BY_DRIVER are disconnected, notifications
  hand the handle out again, and drivers are connected to the new one.

  @retval EFI_SUCCESS            Replaced.
  @retval EFI_NOT_FOUND          The handle does not carry OldInterface under Protocol.
  @retval EFI_ACCESS_DENIED      A driver would not let go of the old interface.
  @retval EFI_INVALID_PARAMETER  A bad handle or a null Protocol.
**/
EFI_STATUS EFIAPI CoreReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                                 VOID *NewInterface) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = nullptr;
  EFI_STATUS Status = DetachFromDrivers(Record, *Protocol, OldInterface, &Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Entry->Interface = NewInterface;
  NotifyInstalled(Record, *Protocol);
  // Drivers that let go of the old interface get a chance at the new one.
  (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // No driver may want it: not an error.
  return EFI_SUCCESS;
}

}  // namespace

namespace {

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

/**
  Installs GUID and interface pairs up to a null GUID on *Handle (a new handle when null); on any
  failure the ones installed are removed again. Notifications run once all are in.

  @retval EFI_SUCCESS            All installed.
  @retval EFI_ALREADY_STARTED    A device path in the list is already on a handle.
  @retval EFI_INVALID_PARAMETER  A null Handle, a bad *Handle, no pairs or no terminator, a GUID
                                 twice, or a GUID already on the handle.
**/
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

/**
  Removes GUID and interface pairs up to a null GUID; on any failure the removed ones are put
  back.

  @retval EFI_SUCCESS            All removed.
  @retval EFI_INVALID_PARAMETER  A bad handle, no terminator, or one of the pairs could not be removed.
**/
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

bool IsHandle(EFI_HANDLE Handle) { return ToRecord(Handle) != nullptr; }

/**
  Installs one interface on *Handle, or on a new handle when *Handle is null, and signals the
  protocol's notify registrations.

  @retval EFI_SUCCESS            Installed; *Handle is the handle.
  @retval EFI_INVALID_PARAMETER  A null Handle or Protocol, a bad *Handle, a non-native interface
                                 type, or Protocol already on the handle.
**/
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

/**
  Removes one interface; drivers holding it BY_DRIVER are disconnected first. A handle left
  without protocols is freed.

  @retval EFI_SUCCESS            Removed.
  @retval EFI_NOT_FOUND          The handle does not carry Interface under Protocol.
  @retval EFI_ACCESS_DENIED      A driver or a child still holds it (drivers are reconnected).
  @retval EFI_INVALID_PARAMETER  A bad handle or a null Protocol.
**/
EFI_STATUS EFIAPI CoreUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  HANDLE_RECORD *Record = ToRecord(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TplGuard Guard(TPL_NOTIFY);
  PROTOCOL_ENTRY *Entry = nullptr;
  EFI_STATUS Status = DetachFromDrivers(Record, *Protocol, Interface, &Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Users that opened it BY_CHILD_CONTROLLER keep the interface in use: refuse like a driver.
  for (const OPEN_ENTRY &Open : Entry->Opens) {
    if ((Open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0) {
      (void)CoreConnectController(Record, nullptr, nullptr, TRUE);  // Best effort: give the drivers back.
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

/**
  OpenProtocol BY_HANDLE_PROTOCOL without an agent.

  @retval EFI_SUCCESS            *Interface is set.
  @retval EFI_UNSUPPORTED        The handle does not carry Protocol.
  @retval EFI_INVALID_PARAMETER  A bad handle or a null argument.
**/
EFI_STATUS EFIAPI CoreHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return CoreOpenProtocol(Handle, Protocol, Interface, nullptr, nullptr,
                          EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

/**
  Opens an interface for an agent under the UEFI attribute rules; EXCLUSIVE opens disconnect the
  drivers that hold it BY_DRIVER.

  @retval EFI_SUCCESS            Opened (*Interface set unless TEST_PROTOCOL).
  @retval EFI_UNSUPPORTED        The handle does not carry Protocol.
  @retval EFI_ALREADY_STARTED    The same agent already has it open BY_DRIVER (*Interface set).
  @retval EFI_ACCESS_DENIED      Another agent holds it BY_DRIVER or EXCLUSIVE and will not let go.
  @retval EFI_INVALID_PARAMETER  A bad handle, agent or controller for the attributes, a null
                                 Protocol or Interface, or unknown attributes.
**/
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
  // A driver's Stop may have removed the protocol itself, or the handle.
  Entry = IsHandle(Record) ? FindProtocol(Record, *Protocol) : nullptr;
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

/**
  Removes every open entry of the agent and controller on the interface.

  @retval EFI_SUCCESS            Closed.
  @retval EFI_NOT_FOUND          The handle does not carry Protocol, or the agent has it not open.
  @retval EFI_INVALID_PARAMETER  A bad handle, agent or controller, or a null Protocol.
**/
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

void CloseOpensByAgent(EFI_HANDLE Agent) {
  for (HANDLE_RECORD *Record : sDb.Handles) {
    for (auto &Entry : Record->Protocols) {
      auto &Opens = Entry->Opens;
      Opens.erase(std::remove_if(Opens.begin(), Opens.end(), [&](const OPEN_ENTRY &Open) { return Open.Agent == Agent; }),
                  Opens.end());
    }
  }
}

void FillHandleServices(EFI_BOOT_SERVICES &Bs) {
  Bs.InstallProtocolInterface = CoreInstallProtocolInterface;
  Bs.ReinstallProtocolInterface = CoreReinstallProtocolInterface;
  Bs.UninstallProtocolInterface = CoreUninstallProtocolInterface;
  Bs.HandleProtocol = CoreHandleProtocol;
  Bs.OpenProtocol = CoreOpenProtocol;
  Bs.CloseProtocol = CoreCloseProtocol;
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

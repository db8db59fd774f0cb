// The locate services of the emulated core's protocol database: LocateHandle, LocateHandleBuffer,
// LocateProtocol, LocateDevicePath, the per-handle listings, and protocol-notify registrations.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/HandleDatabase.h"
#include "platform/Protocol/DevicePath.h"

namespace host::core {

namespace {

HANDLE_DATABASE &sDb = Database();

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

}  // namespace

/**
  Finds the handle with Protocol whose device path is the longest node-wise prefix of
  *DevicePath, and moves *DevicePath past that prefix.

  @retval EFI_SUCCESS            *Device and *DevicePath are set.
  @retval EFI_NOT_FOUND          No handle with Protocol has a matching path.
  @retval EFI_INVALID_PARAMETER  A null argument or a malformed path (a node shorter than its header).
**/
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

void DropNotifyRegistrations(EFI_EVENT Event) {
  auto &List = sDb.Registrations;
  List.erase(std::remove_if(List.begin(), List.end(), [&](const auto &R) { return R->Event == Event; }),
             List.end());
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

namespace {

/**
  Registers Event to be signalled whenever Protocol is installed or reinstalled; *Registration
  is the key that LocateHandle(ByRegisterNotify) and LocateProtocol hand each new handle out by.

  @retval EFI_SUCCESS            Registered.
  @retval EFI_INVALID_PARAMETER  A null Protocol or Registration, or a bad event.
**/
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

/**
  Lists handles: all, those with Protocol, or the next one of a registration.

  @retval EFI_SUCCESS            Buffer holds them; *BufferSize their size.
  @retval EFI_BUFFER_TOO_SMALL   *BufferSize is set to the size needed; a registration's handle stays.
  @retval EFI_NOT_FOUND          None.
  @retval EFI_INVALID_PARAMETER  A null size, a null buffer with a size, a null protocol for
                                 ByProtocol, a bad registration key or an unknown search type.
**/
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

/**
  As LocateHandle, into a pool buffer that the caller frees.

  @retval EFI_SUCCESS            *Buffer holds *NoHandles handles.
  @retval EFI_NOT_FOUND          None (*Buffer is null).
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted.
  @retval EFI_INVALID_PARAMETER  As LocateHandle, or a null NoHandles or Buffer.
**/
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

/**
  Lists the agents that have the interface open, in a pool buffer that the caller frees.

  @retval EFI_SUCCESS            *EntryBuffer holds *EntryCount entries.
  @retval EFI_NOT_FOUND          The handle does not carry Protocol.
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted.
  @retval EFI_INVALID_PARAMETER  A bad handle or a null argument.
**/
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

/**
  Lists the protocol GUIDs of a handle, in a pool buffer that the caller frees.

  @retval EFI_SUCCESS            *ProtocolBuffer holds *ProtocolBufferCount GUID pointers.
  @retval EFI_OUT_OF_RESOURCES   The pool is exhausted.
  @retval EFI_INVALID_PARAMETER  A bad handle or a null argument.
**/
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

/**
  Finds the first interface of Protocol, or with Registration the next newly installed one.

  @retval EFI_SUCCESS            *Interface is set.
  @retval EFI_NOT_FOUND          None (*Interface is null).
  @retval EFI_INVALID_PARAMETER  A null Interface or Protocol, or a registration that is not one
                                 for Protocol.
**/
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

}  // namespace

void FillLocateServices(EFI_BOOT_SERVICES &Bs) {
  Bs.RegisterProtocolNotify = CoreRegisterProtocolNotify;
  Bs.LocateHandle = CoreLocateHandle;
  Bs.LocateDevicePath = CoreLocateDevicePath;
  Bs.OpenProtocolInformation = CoreOpenProtocolInformation;
  Bs.ProtocolsPerHandle = CoreProtocolsPerHandle;
  Bs.LocateHandleBuffer = CoreLocateHandleBuffer;
  Bs.LocateProtocol = CoreLocateProtocol;
}

}  // namespace host::core

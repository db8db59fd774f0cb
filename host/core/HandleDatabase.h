// Private header of the core's handle and protocol database, shared by the install and open
// services (Handle.cpp) and the locate and notify services (Locate.cpp).
#pragma once

#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/core/CoreInternal.h"

namespace host::core {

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

// The one database of the running core.
HANDLE_DATABASE &Database();

// The record of a live handle, or null for anything else (never dereferenced before the check).
HANDLE_RECORD *ToRecord(EFI_HANDLE Handle);
// The caller has checked that Record is live.
PROTOCOL_ENTRY *FindProtocol(HANDLE_RECORD *Record, const EFI_GUID &Guid);
NOTIFY_REGISTRATION *ToRegistration(const VOID *Key);
// The next handle of a registration that still carries its protocol; Take removes it from the
// registration. Handles that lost the protocol on the way are dropped.
HANDLE_RECORD *NextPending(NOTIFY_REGISTRATION *Registration, bool Take);

}  // namespace host::core

// The IPv4 configuration protocols of the board's NICs: the older IP4 config (start, stop, read
// the address in use) and IP4 config 2 (policy, manual address, gateway, DNS servers). Both work
// on the interface's address as the kernel holds it.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "host/net/NetInternal.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// Serves two UEFI address protocols from one Nic: each entry point first recovers the Nic from the
// protocol pointer and rejects the call when there is none. Setters check state and size, change
// the interface, the routes or the Nic's policy and DNS list, and then signal the events
// registered for that data type. Getters read address and routes afresh through the Nic, so no
// copy of them is kept here. A manual address also fires the done event stored by the older
// protocol's start call, which links the two. The event lists share one map keyed by Nic pointer,
// which ForgetConfigNotifies empties for a given Nic.
Nic *NicOf(EFI_IP4_CONFIG_PROTOCOL *This) { return consoles::OwnerOf<Nic>(This, kServiceSignature); }
Nic *NicOf(EFI_IP4_CONFIG2_PROTOCOL *This) { return consoles::OwnerOf<Nic>(This, kServiceSignature); }

// Keyed by NIC and data type. The Nic pointer is a plain key without ownership, so entries that
// outlived their NIC would be matched by a later Nic allocated at the same address.
std::map<std::pair<Nic *, int>, std::vector<EFI_EVENT>> sNotifies;

// Fires the events in the order they were registered. It uses find rather than operator[], so
// signalling a type nobody registered for adds no entry to the map.
void SignalNotifies(Nic *nic, EFI_IP4_CONFIG2_DATA_TYPE type) {
  auto found = sNotifies.find({nic, static_cast<int>(type)});
  if (found != sNotifies.end()) {
    for (EFI_EVENT event : found->second) {
      (void)gBS->SignalEvent(event);
    }
  }
}

// Tells the user of the older protocol that an address is now set. Without a preceding ConfigStart
// there is no event to signal and the call does nothing.
void AddressChanged(Nic *nic) {
  if (nic->configStarted && nic->configDoneEvent != nullptr) {
    (void)gBS->SignalEvent(nic->configDoneEvent);
  }
}

// Leaves the interface as it is: starting means remembering the done event and waiting for an
// address. The event fires here when an address already exists, otherwise later from
// AddressChanged when a manual address is set.
EFI_STATUS EFIAPI ConfigStart(EFI_IP4_CONFIG_PROTOCOL *This, EFI_EVENT DoneEvent, EFI_EVENT ReconfigEvent) {
  Nic *nic = NicOf(This);
  if (nic == nullptr || DoneEvent == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (nic->configStarted) {
    return EFI_ALREADY_STARTED;
  }
  nic->configStarted = true;
  nic->configDoneEvent = DoneEvent;
  in_addr address, mask;
  // An address set before the start would cause no further AddressChanged call, so a caller
  // waiting on the event has to be told now.
  if (nic->InterfaceAddress(&address, &mask)) {
    (void)gBS->SignalEvent(DoneEvent);
  }
  return EFI_SUCCESS;
}

// Drops the stored event, so later address changes no longer signal it. The interface keeps its
// address, and ConfigStart may be called again.
EFI_STATUS EFIAPI ConfigStop(EFI_IP4_CONFIG_PROTOCOL *This) {
  Nic *nic = NicOf(This);
  if (nic == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!nic->configStarted) {
    return EFI_NOT_STARTED;
  }
  nic->configStarted = false;
  nic->configDoneEvent = nullptr;
  return EFI_SUCCESS;
}

// Writes one block: the fixed structure followed directly by the route entries, with RouteTable
// pointing into the caller's own buffer. Callers can ask for the size first with a size of 0, then
// call again with a buffer that large.
EFI_STATUS EFIAPI ConfigGetData(EFI_IP4_CONFIG_PROTOCOL *This, UINTN *IpConfigDataSize,
                                EFI_IP4_IPCONFIG_DATA *IpConfigData) {
  Nic *nic = NicOf(This);
  if (nic == nullptr || IpConfigDataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!nic->configStarted) {
    return EFI_NOT_STARTED;
  }
  in_addr address, mask;
  if (!nic->InterfaceAddress(&address, &mask)) {
    return EFI_NOT_READY;
  }
  std::vector<EFI_IP4_ROUTE_TABLE> routes = nic->Routes();
  // With two routes this is the structure plus two table entries. The routes are fetched anew on
  // each call, so the size can grow between the size query and the real call.
  UINTN needed = sizeof(EFI_IP4_IPCONFIG_DATA) + routes.size() * sizeof(EFI_IP4_ROUTE_TABLE);
  if (*IpConfigDataSize < needed || IpConfigData == nullptr) {
    *IpConfigDataSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *IpConfigDataSize = needed;
  IpConfigData->StationAddress = ToEfi(address);
  IpConfigData->SubnetMask = ToEfi(mask);
  IpConfigData->RouteTableSize = static_cast<UINT32>(routes.size());
  // The table starts one whole structure past IpConfigData, which is the space that needed
  // reserved for it.
  auto *table = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(IpConfigData + 1);
  IpConfigData->RouteTable = routes.empty() ? nullptr : table;
  std::memcpy(table, routes.data(), routes.size() * sizeof(EFI_IP4_ROUTE_TABLE));
  return EFI_SUCCESS;
}

// Accepts masks whose one bits are contiguous from the top. Shifting the inverted mask right puts
// each zero bit over its lower neighbour, so the AND is nonzero where a one follows a zero.
// 0xFFFFFF00 gives 0xFFFFFF00 & 0x7F = 0 and passes; 0xFF00FF00 gives 0x8000 and fails. A mask of
// 0 passes too.
bool ValidMask(in_addr mask) {
  // The test relies on bit order, so the mask must be in host order first.
  uint32_t bits = ntohl(mask.s_addr);
  return (bits & (~bits >> 1)) == 0 || bits == 0xFFFFFFFF;
}

// Each case validates fully before it changes state, and notifies after the change has been made.
// Address, gateways and DNS servers can be written under the static policy alone; under another
// policy they are refused before their size is looked at.
EFI_STATUS EFIAPI Config2SetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                 VOID *Data) {
  Nic *nic = NicOf(This);
  // Data and DataSize must agree: both empty or both given. The empty pair gets through to the
  // cases, where it clears the DNS list but is a bad size for a policy or a manual address.
  if (nic == nullptr || (Data == nullptr && DataSize != 0) || (Data != nullptr && DataSize == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (DataType) {
    case Ip4Config2DataTypePolicy: {
      if (DataSize != sizeof(EFI_IP4_CONFIG2_POLICY)) {
        return EFI_BAD_BUFFER_SIZE;
      }
      EFI_IP4_CONFIG2_POLICY policy;
      // Copied out because the caller's buffer comes as an untyped pointer with no promise of
      // alignment.
      std::memcpy(&policy, Data, sizeof(policy));
      if (policy >= Ip4Config2PolicyMax) {
        return EFI_INVALID_PARAMETER;
      }
      // Setting the policy already in force keeps the address and DNS list, though the events are
      // still signalled.
      if (policy != nic->policy) {
        nic->policy = policy;
        // A change of policy forgets the manual address, gateways and DNS servers.
        (void)nic->SetInterfaceAddress(in_addr{0}, in_addr{0});
        nic->dnsServers.clear();
      }
      SignalNotifies(nic, DataType);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypeManualAddress: {
      if (nic->policy != Ip4Config2PolicyStatic) {
        return EFI_WRITE_PROTECTED;
      }
      if (DataSize != sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS)) {
        return EFI_BAD_BUFFER_SIZE;
      }
      EFI_IP4_CONFIG2_MANUAL_ADDRESS manual;
      std::memcpy(&manual, Data, sizeof(manual));
      in_addr address = ToInAddr(manual.Address), mask = ToInAddr(manual.SubnetMask);
      // The top byte in host order is the first octet, so 127 there rejects the whole loopback
      // block. An address of 0 is let through to SetInterfaceAddress.
      if (!ValidMask(mask) || (address.s_addr != 0 && (ntohl(address.s_addr) >> 24) == 127)) {
        return EFI_INVALID_PARAMETER;
      }
      // A failed change returns before either kind of event is signalled, so listeners never hear
      // of an address that was refused.
      if (!nic->SetInterfaceAddress(address, mask)) {
        return EFI_DEVICE_ERROR;
      }
      SignalNotifies(nic, DataType);
      AddressChanged(nic);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypeGateway: {
      if (nic->policy != Ip4Config2PolicyStatic) {
        return EFI_WRITE_PROTECTED;
      }
      if (DataSize % sizeof(EFI_IPv4_ADDRESS) != 0) {
        return EFI_BAD_BUFFER_SIZE;
      }
      const auto *gateways = static_cast<const EFI_IPv4_ADDRESS *>(Data);
      for (UINTN i = 0; i < DataSize / sizeof(EFI_IPv4_ADDRESS); i++) {
        // Subnet 0 with mask 0 matches every destination, which makes each gateway a default
        // route. Config2GetData recognises gateways by this same pattern.
        EFI_STATUS status = nic->ChangeRoute(false, in_addr{0}, in_addr{0}, ToInAddr(gateways[i]));
        // EFI_ACCESS_DENIED for one gateway does not stop the rest. Another error ends the loop,
        // leaving the earlier gateways in place and the events unsignalled.
        if (EFI_ERROR(status) && status != EFI_ACCESS_DENIED) {
          return status;
        }
      }
      SignalNotifies(nic, DataType);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypeDnsServer: {
      if (nic->policy != Ip4Config2PolicyStatic) {
        return EFI_WRITE_PROTECTED;
      }
      if (DataSize % sizeof(EFI_IPv4_ADDRESS) != 0) {
        return EFI_BAD_BUFFER_SIZE;
      }
      const auto *servers = static_cast<const EFI_IPv4_ADDRESS *>(Data);
      // Replaces the whole list rather than adding to it. A DataSize of 8 gives two servers, since
      // an IPv4 address takes 4 bytes.
      nic->dnsServers.assign(servers, servers + DataSize / sizeof(EFI_IPv4_ADDRESS));
      SignalNotifies(nic, DataType);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypeInterfaceInfo:
      return EFI_WRITE_PROTECTED;
    default:
      return EFI_UNSUPPORTED;
  }
}

// Collects the answer in bytes first, so that one size check and one copy at the end serve every
// data type. Types with nothing to report return EFI_NOT_FOUND before the size is compared.
EFI_STATUS EFIAPI Config2GetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize,
                                 VOID *Data) {
  Nic *nic = NicOf(This);
  if (nic == nullptr || DataSize == nullptr || (*DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const void *data, size_t size) {
    const auto *from = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), from, from + size);
  };
  in_addr address = {}, mask = {};
  bool hasAddress = nic->InterfaceAddress(&address, &mask);
  std::vector<EFI_IP4_ROUTE_TABLE> routes = nic->Routes();
  switch (DataType) {
    case Ip4Config2DataTypeInterfaceInfo: {
      EFI_IP4_CONFIG2_INTERFACE_INFO info = {};
      std::string name = nic->ifname();
      // Stops one short of the array size; as info starts zeroed, a name that is cut off still
      // ends in a zero character.
      for (size_t i = 0; i < name.size() && i + 1 < EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE; i++) {
        info.Name[i] = static_cast<CHAR16>(name[i]);
      }
      info.IfType = NET_IFTYPE_ETHERNET;
      info.HwAddressSize = 6;
      std::memcpy(info.HwAddress.Addr, nic->mac(), 6);
      // Without an address both fields stay zero and the call still succeeds, unlike
      // ConfigGetData, which answers EFI_NOT_READY.
      if (hasAddress) {
        info.StationAddress = ToEfi(address);
        info.SubnetMask = ToEfi(mask);
      }
      info.RouteTableSize = static_cast<UINT32>(routes.size());
      put(&info, sizeof(info));
      put(routes.data(), routes.size() * sizeof(EFI_IP4_ROUTE_TABLE));
      break;
    }
    case Ip4Config2DataTypePolicy:
      put(&nic->policy, sizeof(nic->policy));
      break;
    case Ip4Config2DataTypeManualAddress: {
      if (nic->policy != Ip4Config2PolicyStatic || !hasAddress) {
        return EFI_NOT_FOUND;
      }
      EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {ToEfi(address), ToEfi(mask)};
      put(&manual, sizeof(manual));
      break;
    }
    case Ip4Config2DataTypeGateway:
      for (const EFI_IP4_ROUTE_TABLE &route : routes) {
        // A default route without a gateway, such as one straight onto the link, is left out.
        if (IsZero(route.SubnetAddress) && IsZero(route.SubnetMask) && !IsZero(route.GatewayAddress)) {
          put(&route.GatewayAddress, sizeof(EFI_IPv4_ADDRESS));
        }
      }
      if (bytes.empty()) {
        return EFI_NOT_FOUND;
      }
      break;
    case Ip4Config2DataTypeDnsServer:
      if (nic->dnsServers.empty()) {
        return EFI_NOT_FOUND;
      }
      put(nic->dnsServers.data(), nic->dnsServers.size() * sizeof(EFI_IPv4_ADDRESS));
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  // The caller's size is replaced by the needed one, so a first call with size 0 and null Data
  // serves as a size query.
  if (*DataSize < bytes.size()) {
    *DataSize = bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = bytes.size();
  std::memcpy(Data, bytes.data(), bytes.size());
  // RouteTable can be filled in only now: it must point at the routes inside the caller's buffer,
  // not at the temporary bytes, which are freed on return.
  if (DataType == Ip4Config2DataTypeInterfaceInfo) {
    auto *info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(Data);
    info->RouteTable = routes.empty() ? nullptr : reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(info + 1);
  }
  return EFI_SUCCESS;
}

// An event may be registered once per data type; the same event for another type goes into a
// separate list and is accepted.
EFI_STATUS EFIAPI Config2RegisterNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                        EFI_EVENT Event) {
  Nic *nic = NicOf(This);
  if (nic == nullptr || Event == nullptr || DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  auto &events = sNotifies[{nic, static_cast<int>(DataType)}];
  if (std::find(events.begin(), events.end(), Event) != events.end()) {
    return EFI_ACCESS_DENIED;
  }
  events.push_back(Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Config2UnregisterNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                          EFI_EVENT Event) {
  Nic *nic = NicOf(This);
  if (nic == nullptr || Event == nullptr || DataType >= Ip4Config2DataTypeMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  // operator[] creates an empty list when none exists; the search then fails and the answer is
  // EFI_NOT_FOUND.
  auto &events = sNotifies[{nic, static_cast<int>(DataType)}];
  auto found = std::find(events.begin(), events.end(), Event);
  if (found == events.end()) {
    return EFI_NOT_FOUND;
  }
  events.erase(found);
  return EFI_SUCCESS;
}

}  // namespace

const EFI_IP4_CONFIG_PROTOCOL kIp4ConfigProtocol = {ConfigStart, ConfigStop, ConfigGetData};
const EFI_IP4_CONFIG2_PROTOCOL kIp4Config2Protocol = {Config2SetData, Config2GetData, Config2RegisterNotify,
                                                       Config2UnregisterNotify};

// Walks the whole map because a NIC can have one entry per data type. erase returns the following
// iterator, which keeps the loop valid after a removal.
void ForgetConfigNotifies(Nic *nic) {
  for (auto it = sNotifies.begin(); it != sNotifies.end();) {
    it = it->first.first == nic ? sNotifies.erase(it) : std::next(it);
  }
}

}  // namespace host::net

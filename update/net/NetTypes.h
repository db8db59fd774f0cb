// Records the online update's network clients share: the address configuration of a link (from
// DHCP, or typed in), which is also the route table the DNS and HTTP clients install.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#pragma pack(push, 1)
// One route: packets for SubnetAddress/SubnetMask go through GatewayAddress (network order).
struct IP4_ROUTE_ENTRY {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};
#pragma pack(pop)
static_assert(sizeof(IP4_ROUTE_ENTRY) == 12);

struct IP4_ADDRESS_CONFIG {
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;       // Entries in RouteTable.
  IP4_ROUTE_ENTRY *RouteTable;  // Entries with gateway 0.0.0.0 are not installed by their users.
};
static_assert(offsetof(IP4_ADDRESS_CONFIG, RouteTableSize) == 8);
static_assert(offsetof(IP4_ADDRESS_CONFIG, RouteTable) == 16);
static_assert(sizeof(IP4_ADDRESS_CONFIG) == 24);

// The parts of the simple network protocol that the network services report: the mode record of
// a network interface.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define MAX_MCAST_FILTER_CNT 16

// EFI_SIMPLE_NETWORK_MODE.State
#define EfiSimpleNetworkStopped 0
#define EfiSimpleNetworkStarted 1
#define EfiSimpleNetworkInitialized 2

// IfType: the ARP hardware type of the medium (1 Ethernet).
#define NET_IFTYPE_ETHERNET 0x01

struct EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656);
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, CurrentAddress) == 552);
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, IfType) == 648);

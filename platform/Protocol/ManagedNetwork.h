// The managed network protocol (MNP): raw frames of one EtherType on a network interface, shared
// between several children of its service binding.
#pragma once

#include "platform/Protocol/SimpleNetwork.h"
#include "platform/Uefi/UefiSpec.h"

#define EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID \
  {0xF36FF770, 0xA7E1, 0x42CF, {0x9E, 0xD2, 0x56, 0xF0, 0xF2, 0x71, 0xF4, 0x4C}}
#define EFI_MANAGED_NETWORK_PROTOCOL_GUID \
  {0x7AB33A91, 0xACE5, 0x4326, {0xB5, 0x72, 0xE7, 0xEE, 0x33, 0xD3, 0x9F, 0x16}}

struct EFI_MANAGED_NETWORK_PROTOCOL;

struct EFI_MANAGED_NETWORK_CONFIG_DATA {
  UINT32 ReceivedQueueTimeoutValue;  // Microseconds a received frame waits for a Receive; 0: for ever.
  UINT32 TransmitQueueTimeoutValue;
  UINT16 ProtocolTypeFilter;         // The EtherType received; 0: every type.
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_CONFIG_DATA) == 20);

struct EFI_MANAGED_NETWORK_RECEIVE_DATA {
  EFI_TIME Timestamp;
  EFI_EVENT RecycleSignal;  // Signalled by the receiver when it is done with the frame.
  UINT32 PacketLength;      // Media header plus data.
  UINT32 HeaderLength;
  UINT32 AddressLength;
  UINT32 DataLength;
  BOOLEAN BroadcastFlag;
  BOOLEAN MulticastFlag;
  BOOLEAN PromiscuousFlag;
  UINT16 ProtocolType;
  VOID *DestinationAddress;
  VOID *SourceAddress;
  VOID *MediaHeader;
  VOID *PacketData;
};
static_assert(offsetof(EFI_MANAGED_NETWORK_RECEIVE_DATA, RecycleSignal) == 16);
static_assert(offsetof(EFI_MANAGED_NETWORK_RECEIVE_DATA, ProtocolType) == 44);
static_assert(sizeof(EFI_MANAGED_NETWORK_RECEIVE_DATA) == 80);

struct EFI_MANAGED_NETWORK_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_FRAGMENT_DATA) == 16);

// With a null DestinationAddress the fragments already begin with the media header (HeaderLength
// bytes), and DataLength counts what follows it.
struct EFI_MANAGED_NETWORK_TRANSMIT_DATA {
  EFI_MAC_ADDRESS *DestinationAddress;
  EFI_MAC_ADDRESS *SourceAddress;
  UINT16 ProtocolType;
  UINT32 DataLength;
  UINT16 HeaderLength;
  UINT16 FragmentCount;
  EFI_MANAGED_NETWORK_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_MANAGED_NETWORK_TRANSMIT_DATA, DataLength) == 20);
static_assert(offsetof(EFI_MANAGED_NETWORK_TRANSMIT_DATA, FragmentTable) == 32);

struct EFI_MANAGED_NETWORK_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData;
  } Packet;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_COMPLETION_TOKEN) == 24);

typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GET_MODE_DATA)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                              EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                              EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// A null MnpConfigData resets the child: pending tokens are cancelled and it is unconfigured.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_CONFIGURE)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                          EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                                BOOLEAN Ipv6Flag, EFI_IP_ADDRESS *IpAddress,
                                                                EFI_MAC_ADDRESS *MacAddress);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GROUPS)(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN JoinFlag,
                                                       EFI_MAC_ADDRESS *MacAddress);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_TRANSMIT)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                         EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_RECEIVE)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                        EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
// A null Token cancels every pending token of the child.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_CANCEL)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                       EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_POLL)(EFI_MANAGED_NETWORK_PROTOCOL *This);

struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA GetModeData;
  EFI_MANAGED_NETWORK_CONFIGURE Configure;
  EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC McastIpToMac;
  EFI_MANAGED_NETWORK_GROUPS Groups;
  EFI_MANAGED_NETWORK_TRANSMIT Transmit;
  EFI_MANAGED_NETWORK_RECEIVE Receive;
  EFI_MANAGED_NETWORK_CANCEL Cancel;
  EFI_MANAGED_NETWORK_POLL Poll;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_PROTOCOL) == 64);

inline EFI_GUID gEfiManagedNetworkServiceBindingProtocolGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gEfiManagedNetworkProtocolGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;

// The UDPv4 protocol: datagrams to and from one local port, on a child of the UDPv4 service
// binding.
#pragma once

#include "platform/Protocol/Ip4.h"

// Declares the binary interface for sending and receiving UDP datagrams over IPv4. A child made
// through the service binding must be set up with Configure before Transmit or Receive can be
// used. Both queue a completion token whose Event reports the end of the work. A received datagram
// comes in the driver's own buffers, which the receiver hands back through RecycleSignal; for a
// transmit the caller supplies the data.
#define EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID \
  {0x83F01464, 0x99BD, 0x45E5, {0xB3, 0x83, 0xAF, 0x63, 0x05, 0xD8, 0xE9, 0xE6}}
#define EFI_UDP4_PROTOCOL_GUID \
  {0x3AD9DF29, 0x4501, 0x478D, {0xB1, 0xF8, 0x7F, 0x7F, 0xE7, 0x0E, 0x50, 0xF3}}

struct EFI_UDP4_PROTOCOL;

struct EFI_UDP4_CONFIG_DATA {
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  // Microseconds that a received datagram may wait in the queue before it is dropped; 0 keeps it
  // without a limit.
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;              // 0: the driver picks a free port.
  EFI_IPv4_ADDRESS RemoteAddress;  // 0.0.0.0: any remote.
  UINT16 RemotePort;               // 0: any remote port.
};
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, ReceiveTimeout) == 8);
// UseDefaultAddress is at byte 16 and the address follows without padding, so StationAddress is
// not 4-byte aligned and must not be read through a UINT32 pointer on hardware that needs
// alignment.
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, StationAddress) == 17);
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, StationPort) == 26);
static_assert(offsetof(EFI_UDP4_CONFIG_DATA, RemotePort) == 32);
static_assert(sizeof(EFI_UDP4_CONFIG_DATA) == 36);

// Source and destination follow the datagram's direction: in a received one the source is the
// remote peer. A reply therefore swaps the two pairs.
struct EFI_UDP4_SESSION_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  UINT16 SourcePort;
  EFI_IPv4_ADDRESS DestinationAddress;
  UINT16 DestinationPort;
};
static_assert(offsetof(EFI_UDP4_SESSION_DATA, DestinationAddress) == 6);
static_assert(sizeof(EFI_UDP4_SESSION_DATA) == 12);

struct EFI_UDP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};
static_assert(sizeof(EFI_UDP4_FRAGMENT_DATA) == 16);

// Belongs to the driver. The data must be copied or used up before RecycleSignal is signalled, and
// a receiver that does not signal it keeps the driver's buffers tied up.
struct EFI_UDP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;  // Signalled by the receiver to hand the buffers back.
  EFI_UDP4_SESSION_DATA UdpSession;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_UDP4_RECEIVE_DATA, UdpSession) == 24);
// FragmentCount ends at byte 44, and the pointer inside each table entry forces alignment to 48.
// Further entries follow at 16-byte steps, so the second is at 64.
static_assert(offsetof(EFI_UDP4_RECEIVE_DATA, FragmentTable) == 48);

struct EFI_UDP4_TRANSMIT_DATA {
  EFI_UDP4_SESSION_DATA *UdpSessionData;  // Null: the configured addresses and ports.
  // Null leaves the choice of the next hop to the routing table.
  EFI_IPv4_ADDRESS *GatewayAddress;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_UDP4_TRANSMIT_DATA, FragmentTable) == 24);

struct EFI_UDP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    // An output, unlike in the TCP token: the driver stores the pointer when a receive succeeds.
    // TxData is set by the caller before Transmit.
    EFI_UDP4_RECEIVE_DATA *RxData;
    EFI_UDP4_TRANSMIT_DATA *TxData;
  } Packet;
};
static_assert(sizeof(EFI_UDP4_COMPLETION_TOKEN) == 24);

typedef EFI_STATUS(EFIAPI *EFI_UDP4_GET_MODE_DATA)(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Udp4ConfigData,
                                                   EFI_IP4_MODE_DATA *Ip4ModeData,
                                                   EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                   EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// A null UdpConfigData resets the child: pending tokens are cancelled and it is unconfigured.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_CONFIGURE)(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *UdpConfigData);
// JoinFlag TRUE joins the group and FALSE leaves it; leaving with a null address leaves all joined
// groups.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_GROUPS)(EFI_UDP4_PROTOCOL *This, BOOLEAN JoinFlag,
                                            EFI_IPv4_ADDRESS *MulticastAddress);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_ROUTES)(EFI_UDP4_PROTOCOL *This, BOOLEAN DeleteRoute,
                                            EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
                                            EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_TRANSMIT)(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_RECEIVE)(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_UDP4_CANCEL)(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token);
// Lets the driver process packets at once instead of at its next timer tick, which helps a caller
// that waits in a loop for a token.
typedef EFI_STATUS(EFIAPI *EFI_UDP4_POLL)(EFI_UDP4_PROTOCOL *This);

struct EFI_UDP4_PROTOCOL {
  EFI_UDP4_GET_MODE_DATA GetModeData;
  EFI_UDP4_CONFIGURE Configure;
  EFI_UDP4_GROUPS Groups;
  EFI_UDP4_ROUTES Routes;
  EFI_UDP4_TRANSMIT Transmit;
  EFI_UDP4_RECEIVE Receive;
  EFI_UDP4_CANCEL Cancel;
  EFI_UDP4_POLL Poll;
};
static_assert(sizeof(EFI_UDP4_PROTOCOL) == 64);

inline EFI_GUID gEfiUdp4ServiceBindingProtocolGuid = EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gEfiUdp4ProtocolGuid = EFI_UDP4_PROTOCOL_GUID;

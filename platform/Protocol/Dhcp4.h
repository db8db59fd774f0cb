// The DHCPv4 protocol: a DHCP client on a child of the DHCPv4 service binding, with its lease and
// the packets of the exchange.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID \
  {0x9E23D768, 0xD2F3, 0x4366, {0x9F, 0xC3, 0x3A, 0x7A, 0xBA, 0x86, 0x43, 0x74}}
#define EFI_DHCP4_PROTOCOL_GUID \
  {0x8A219718, 0x4EF5, 0x4761, {0x91, 0xC8, 0xC0, 0xF0, 0x4B, 0xDA, 0x9E, 0x56}}

struct EFI_DHCP4_PROTOCOL;

#pragma pack(push, 1)
struct EFI_DHCP4_PACKET_OPTION {
  UINT8 OpCode;
  UINT8 Length;
  UINT8 Data[1];
};

struct EFI_DHCP4_HEADER {
  UINT8 OpCode;
  UINT8 HwType;
  UINT8 HwAddrLen;
  UINT8 Hops;
  UINT32 Xid;
  UINT16 Seconds;
  UINT16 Reserved;
  EFI_IPv4_ADDRESS ClientAddr;
  EFI_IPv4_ADDRESS YourAddr;
  EFI_IPv4_ADDRESS ServerAddr;
  EFI_IPv4_ADDRESS GatewayAddr;
  UINT8 ClientHwAddr[16];
  CHAR8 ServerName[64];
  CHAR8 BootFileName[128];
};

// Size: bytes of the whole buffer; Length: bytes of the DHCP message in it (header, magic
// cookie, options).
struct EFI_DHCP4_PACKET {
  UINT32 Size;
  UINT32 Length;
  struct {
    EFI_DHCP4_HEADER Header;
    UINT32 Magik;
    UINT8 Option[1];
  } Dhcp4;
};
#pragma pack(pop)
static_assert(sizeof(EFI_DHCP4_HEADER) == 236);
static_assert(offsetof(EFI_DHCP4_PACKET, Dhcp4) == 8);
static_assert(offsetof(EFI_DHCP4_PACKET, Dhcp4.Option) == 248);

enum EFI_DHCP4_STATE : UINT32 {
  Dhcp4Stopped = 0,
  Dhcp4Init = 1,
  Dhcp4Selecting = 2,
  Dhcp4Requesting = 3,
  Dhcp4Bound = 4,
  Dhcp4Renewing = 5,
  Dhcp4Rebinding = 6,
  Dhcp4InitReboot = 7,
  Dhcp4Rebooting = 8,
};

enum EFI_DHCP4_EVENT : UINT32 {
  Dhcp4SendDiscover = 1,
  Dhcp4RcvdOffer,
  Dhcp4SelectOffer,
  Dhcp4SendRequest,
  Dhcp4RcvdAck,
  Dhcp4RcvdNak,
  Dhcp4SendDecline,
  Dhcp4BoundCompleted,
  Dhcp4EnterRenewing,
  Dhcp4EnterRebinding,
  Dhcp4AddressLost,
  Dhcp4Fail,
};

/**
  Called by the client at each step of the exchange. A caller may hand back a changed packet in
  NewPacket (allocated from pool) for the send events.

  @retval EFI_SUCCESS     Go on.
  @retval EFI_NOT_READY   (Dhcp4RcvdOffer) Wait for more offers.
  @retval EFI_ABORTED     Stop the exchange.
**/
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CALLBACK)(EFI_DHCP4_PROTOCOL *This, VOID *Context,
                                               EFI_DHCP4_STATE CurrentState, EFI_DHCP4_EVENT Dhcp4Event,
                                               EFI_DHCP4_PACKET *Packet, EFI_DHCP4_PACKET **NewPacket);

struct EFI_DHCP4_CONFIG_DATA {
  UINT32 DiscoverTryCount;
  UINT32 *DiscoverTimeout;  // Seconds per try; null: the defaults.
  UINT32 RequestTryCount;
  UINT32 *RequestTimeout;
  EFI_IPv4_ADDRESS ClientAddress;  // Non-zero: start in InitReboot with this address.
  EFI_DHCP4_CALLBACK Dhcp4Callback;
  VOID *CallbackContext;
  UINT32 OptionCount;
  EFI_DHCP4_PACKET_OPTION **OptionList;  // Options added to every packet the client sends.
};
static_assert(offsetof(EFI_DHCP4_CONFIG_DATA, ClientAddress) == 32);
static_assert(offsetof(EFI_DHCP4_CONFIG_DATA, OptionList) == 64);
static_assert(sizeof(EFI_DHCP4_CONFIG_DATA) == 72);

struct EFI_DHCP4_MODE_DATA {
  EFI_DHCP4_STATE State;
  EFI_DHCP4_CONFIG_DATA ConfigData;
  EFI_IPv4_ADDRESS ClientAddress;
  EFI_MAC_ADDRESS ClientMacAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS RouterAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 LeaseTime;
  EFI_DHCP4_PACKET *ReplyPacket;
};
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ConfigData) == 8);
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ClientAddress) == 80);
static_assert(offsetof(EFI_DHCP4_MODE_DATA, LeaseTime) == 128);
static_assert(sizeof(EFI_DHCP4_MODE_DATA) == 144);

struct EFI_DHCP4_LISTEN_POINT {
  EFI_IPv4_ADDRESS ListenAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 ListenPort;
};

struct EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN {
  EFI_STATUS Status;
  EFI_EVENT CompletionEvent;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT32 ListenPointCount;
  EFI_DHCP4_LISTEN_POINT *ListenPoints;
  UINT32 TimeoutValue;
  EFI_DHCP4_PACKET *Packet;
  UINT32 ResponseCount;
  EFI_DHCP4_PACKET *ResponseList;
};

typedef EFI_STATUS(EFIAPI *EFI_DHCP4_GET_MODE_DATA)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *Dhcp4ModeData);
// A null Dhcp4CfgData stops the client and returns it to Dhcp4Stopped.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_CONFIGURE)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *Dhcp4CfgData);
// With a CompletionEvent the call returns at once and the event is signalled when the exchange
// ends; without one it returns when it ends.
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_START)(EFI_DHCP4_PROTOCOL *This, EFI_EVENT CompletionEvent);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RENEW_REBIND)(EFI_DHCP4_PROTOCOL *This, BOOLEAN RebindRequest,
                                                   EFI_EVENT CompletionEvent);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_RELEASE)(EFI_DHCP4_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_STOP)(EFI_DHCP4_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_BUILD)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *SeedPacket,
                                            UINT32 DeleteCount, UINT8 *DeleteList, UINT32 AppendCount,
                                            EFI_DHCP4_PACKET_OPTION *AppendList[],
                                            EFI_DHCP4_PACKET **NewPacket);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_TRANSMIT_RECEIVE)(EFI_DHCP4_PROTOCOL *This,
                                                       EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_DHCP4_PARSE)(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *Packet,
                                            UINT32 *OptionCount, EFI_DHCP4_PACKET_OPTION *PacketOptionList[]);

struct EFI_DHCP4_PROTOCOL {
  EFI_DHCP4_GET_MODE_DATA GetModeData;
  EFI_DHCP4_CONFIGURE Configure;
  EFI_DHCP4_START Start;
  EFI_DHCP4_RENEW_REBIND RenewRebind;
  EFI_DHCP4_RELEASE Release;
  EFI_DHCP4_STOP Stop;
  EFI_DHCP4_BUILD Build;
  EFI_DHCP4_TRANSMIT_RECEIVE TransmitReceive;
  EFI_DHCP4_PARSE Parse;
};
static_assert(sizeof(EFI_DHCP4_PROTOCOL) == 72);

inline EFI_GUID gEfiDhcp4ServiceBindingProtocolGuid = EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gEfiDhcp4ProtocolGuid = EFI_DHCP4_PROTOCOL_GUID;

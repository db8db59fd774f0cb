// The TCPv4 protocol: one TCP connection (active or listening) on a child of the TCPv4 service
// binding.
#pragma once

#include "platform/Protocol/Ip4.h"

// Declares the binary interface through which firmware code drives one TCP connection over IPv4. A
// caller creates a child through the service binding, sets it up with Configure, then uses Connect
// on an active child or Accept on a listening one before data can flow through Transmit and
// Receive. These four calls and Close take a token and can return before the work is done; the
// outcome arrives in the token's Status once its Event is signalled. The static_asserts pin the
// layouts for 64-bit pointers, because caller and driver may be built separately.
#define EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID \
  {0x00720665, 0x67EB, 0x4A99, {0xBA, 0xF7, 0xD3, 0xC3, 0x3A, 0x1C, 0x7C, 0xC9}}
#define EFI_TCP4_PROTOCOL_GUID \
  {0x65530BC7, 0xA359, 0x410F, {0xB0, 0x10, 0x5A, 0xAD, 0xC7, 0xEC, 0x2B, 0x62}}

struct EFI_TCP4_PROTOCOL;

// Statuses of the TCP (and ICMP) outcomes that UEFI numbers from 100 on.
#define EFI_NETWORK_UNREACHABLE ENCODE_ERROR(100)
#define EFI_HOST_UNREACHABLE ENCODE_ERROR(101)
#define EFI_PROTOCOL_UNREACHABLE ENCODE_ERROR(102)
#define EFI_PORT_UNREACHABLE ENCODE_ERROR(103)
// The peer has closed its sending side in an orderly way. A receive that ends with this status has
// reached the end of the stream, whereas EFI_CONNECTION_RESET means the connection was broken off.
#define EFI_CONNECTION_FIN ENCODE_ERROR(104)
#define EFI_CONNECTION_RESET ENCODE_ERROR(105)
#define EFI_CONNECTION_REFUSED ENCODE_ERROR(106)

struct EFI_TCP4_ACCESS_POINT {
  // TRUE takes the address and mask from the default IPv4 configuration, so the next two fields
  // are ignored.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT16 StationPort;
  EFI_IPv4_ADDRESS RemoteAddress;
  UINT16 RemotePort;
  BOOLEAN ActiveFlag;  // TRUE: connect to the remote; FALSE: listen.
};
// The flag and two addresses end at byte 9 (1 + 4 + 4), and the UINT16 port is aligned up to 10.
// This holds only while EFI_IPv4_ADDRESS has byte alignment.
static_assert(offsetof(EFI_TCP4_ACCESS_POINT, StationPort) == 10);
static_assert(offsetof(EFI_TCP4_ACCESS_POINT, RemotePort) == 16);
static_assert(sizeof(EFI_TCP4_ACCESS_POINT) == 20);

struct EFI_TCP4_OPTION {
  UINT32 ReceiveBufferSize;
  UINT32 SendBufferSize;
  UINT32 MaxSynBackLog;
  UINT32 ConnectionTimeout;  // Seconds.
  UINT32 DataRetries;
  UINT32 FinTimeout;
  UINT32 TimeWaitTimeout;
  UINT32 KeepAliveProbes;
  UINT32 KeepAliveTime;
  UINT32 KeepAliveInterval;
  BOOLEAN EnableNagle;
  BOOLEAN EnableTimeStamp;
  BOOLEAN EnableWindowScaling;
  BOOLEAN EnableSelectiveAck;
  BOOLEAN EnablePathMtuDiscovery;
};
static_assert(sizeof(EFI_TCP4_OPTION) == 48);

struct EFI_TCP4_CONFIG_DATA {
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  EFI_TCP4_ACCESS_POINT AccessPoint;
  EFI_TCP4_OPTION *ControlOption;  // Null: the defaults.
};
static_assert(offsetof(EFI_TCP4_CONFIG_DATA, AccessPoint) == 2);
// AccessPoint ends at byte 22 (2 + 20), so two padding bytes precede the 8-byte pointer.
static_assert(offsetof(EFI_TCP4_CONFIG_DATA, ControlOption) == 24);
static_assert(sizeof(EFI_TCP4_CONFIG_DATA) == 32);

enum EFI_TCP4_CONNECTION_STATE : UINT32 {
  Tcp4StateClosed = 0,
  Tcp4StateListen = 1,
  Tcp4StateSynSent = 2,
  Tcp4StateSynReceived = 3,
  Tcp4StateEstablished = 4,
  Tcp4StateFinWait1 = 5,
  Tcp4StateFinWait2 = 6,
  Tcp4StateClosing = 7,
  Tcp4StateTimeWait = 8,
  Tcp4StateCloseWait = 9,
  Tcp4StateLastAck = 10,
};

struct EFI_TCP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
};
static_assert(sizeof(EFI_TCP4_COMPLETION_TOKEN) == 16);

struct EFI_TCP4_CONNECTION_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
};

struct EFI_TCP4_LISTEN_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Filled in when an accept succeeds: a new child that already carries the connection. The caller
  // must destroy it through the service binding when done.
  EFI_HANDLE NewChildHandle;
};

struct EFI_TCP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};
static_assert(sizeof(EFI_TCP4_FRAGMENT_DATA) == 16);

// The caller's buffers; the driver sets DataLength and each FragmentLength to what it filled.
struct EFI_TCP4_RECEIVE_DATA {
  BOOLEAN UrgentFlag;
  UINT32 DataLength;
  UINT32 FragmentCount;
  // Variable-length tail: FragmentCount entries follow the 16-byte head, so three fragments need
  // 16 + 3 * 16 = 64 bytes, while sizeof covers just one (32).
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_TCP4_RECEIVE_DATA, FragmentTable) == 16);

struct EFI_TCP4_TRANSMIT_DATA {
  BOOLEAN Push;
  BOOLEAN Urgent;
  // Must equal the sum of the fragment lengths; fragments of 100 and 20 bytes need 120.
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_TCP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(offsetof(EFI_TCP4_TRANSMIT_DATA, FragmentTable) == 16);

struct EFI_TCP4_IO_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // Both members occupy the same pointer, so the call that takes the token decides which one is
  // read. The token, the data structure and its buffers must stay valid until Event is signalled.
  union {
    EFI_TCP4_RECEIVE_DATA *RxData;
    EFI_TCP4_TRANSMIT_DATA *TxData;
  } Packet;
};
static_assert(sizeof(EFI_TCP4_IO_TOKEN) == 24);

struct EFI_TCP4_CLOSE_TOKEN {
  EFI_TCP4_COMPLETION_TOKEN CompletionToken;
  // TRUE breaks the connection off with a reset; FALSE closes it in an orderly way.
  BOOLEAN AbortOnClose;
};

typedef EFI_STATUS(EFIAPI *EFI_TCP4_GET_MODE_DATA)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *Tcp4State,
                                                   EFI_TCP4_CONFIG_DATA *Tcp4ConfigData,
                                                   EFI_IP4_MODE_DATA *Ip4ModeData,
                                                   EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                   EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// A null TcpConfigData resets the child: the connection is aborted and it is unconfigured.
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CONFIGURE)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *TcpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_ROUTES)(EFI_TCP4_PROTOCOL *This, BOOLEAN DeleteRoute,
                                            EFI_IPv4_ADDRESS *SubnetAddress, EFI_IPv4_ADDRESS *SubnetMask,
                                            EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CONNECT)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *ConnectionToken);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_ACCEPT)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_LISTEN_TOKEN *ListenToken);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_TRANSMIT)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_RECEIVE)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CLOSE)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *CloseToken);
// A null Token cancels every pending token of the child. Cancelled tokens complete with
// EFI_ABORTED and their events are signalled.
typedef EFI_STATUS(EFIAPI *EFI_TCP4_CANCEL)(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_TCP4_POLL)(EFI_TCP4_PROTOCOL *This);

// Callers reach each function by its slot offset, so the order of the members is part of the
// interface.
struct EFI_TCP4_PROTOCOL {
  EFI_TCP4_GET_MODE_DATA GetModeData;
  EFI_TCP4_CONFIGURE Configure;
  EFI_TCP4_ROUTES Routes;
  EFI_TCP4_CONNECT Connect;
  EFI_TCP4_ACCEPT Accept;
  EFI_TCP4_TRANSMIT Transmit;
  EFI_TCP4_RECEIVE Receive;
  EFI_TCP4_CLOSE Close;
  EFI_TCP4_CANCEL Cancel;
  EFI_TCP4_POLL Poll;
};
static_assert(sizeof(EFI_TCP4_PROTOCOL) == 80);

inline EFI_GUID gEfiTcp4ServiceBindingProtocolGuid = EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gEfiTcp4ProtocolGuid = EFI_TCP4_PROTOCOL_GUID;

// The online update's DNS client: one A/IN query over a UDPv4 child of the platform's network
// stack, published as NOVU_DNS_PROTOCOL. The resolved address is left in gResolvedServerAddress,
// where the HTTP client takes its remote address from.
#pragma once

#include "platform/Protocol/ServiceBinding.h"
#include "platform/Protocol/Udp4.h"
#include "update/net/NetTypes.h"

#define NOVU_DNS_PROTOCOL_GUID \
  {0x523E5D4F, 0x0EEA, 0x44E3, {0x95, 0x13, 0xD1, 0x5B, 0x92, 0xD2, 0x0F, 0x96}}

// Limits of a query: a 128-byte query buffer and 32-byte label buffers.
#define DNS_QUERY_BUFFER_SIZE 128
#define DNS_LABEL_BUFFER_SIZE 32
#define DNS_MAX_LABEL_LENGTH (DNS_LABEL_BUFFER_SIZE - 1)
#define DNS_MAX_ENCODED_NAME 111
#define DNS_RECEIVE_BUFFER_SIZE 512
#define DNS_SERVER_PORT 53
// Each transmit and each receive waits at most this long (units of 100 ns): 10 seconds.
#define DNS_WAIT_PERIOD 100000000ULL

// The network settings the front end writes before DNSInit, and the result of a query.
extern EFI_IPv4_ADDRESS gStationAddress;
extern EFI_IPv4_ADDRESS gDnsServerAddress;
extern EFI_HANDLE gNetDeviceHandle;
extern EFI_IPv4_ADDRESS gResolvedServerAddress;

// The update-index host that DNS_GetIdxIPbyName asks for, as three labels (a setting).
extern const CHAR8 *gUpdateIndexHostLabels[3];

struct NOVU_DNS_PROTOCOL;

// The UDPv4 context of a session.
struct UDP4_PACK {
  EFI_UDP4_PROTOCOL *Udp4;
  EFI_EVENT_NOTIFY TransmitNotify;
  EFI_EVENT_NOTIFY ReceiveNotify;
  EFI_HANDLE UdpInstanceHandle;
  EFI_SERVICE_BINDING_PROTOCOL *Udp4ServiceBinding;
  EFI_UDP4_COMPLETION_TOKEN TransmitToken;
  EFI_UDP4_COMPLETION_TOKEN ReceiveToken;
  EFI_UDP4_TRANSMIT_DATA TxData;
  EFI_UDP4_RECEIVE_DATA RxData;  // The pack's own receive description (512 bytes, one fragment).
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS DnsServerAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TxFlag;
  UINT8 RxFlag;
  UINT16 RemotePort;
  EFI_UDP4_SESSION_DATA *Udp4SessionData;
};

// A session, as DNSInit hands it out.
struct DNS_SESSION {
  IP4_ADDRESS_CONFIG *RouteTable;
  UDP4_PACK *Udp4Pack;
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  EFI_UDP4_CONFIG_DATA *Udp4CfgData;
  UINT16 TransactionId;
};

typedef EFI_STATUS(EFIAPI *DNS_LOCATE_UDP4_SERVICE_HANDLES)(NOVU_DNS_PROTOCOL *This, UINTN *HandleCount,
                                                            EFI_HANDLE **HandleBuffer);
typedef EFI_STATUS(EFIAPI *DNS_INIT)(NOVU_DNS_PROTOCOL *This, DNS_SESSION **Session, EFI_IPv4_ADDRESS *SubnetMask);
typedef EFI_STATUS(EFIAPI *DNS_CONNECT)(NOVU_DNS_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                                        IP4_ADDRESS_CONFIG *RouteTable, DNS_SESSION *Session);
typedef EFI_STATUS(EFIAPI *DNS_GET_IP_BY_NAME)(NOVU_DNS_PROTOCOL *This, DNS_SESSION *Session, const CHAR8 *HostName);
typedef EFI_STATUS(EFIAPI *DNS_GET_INDEX_IP_BY_NAME)(NOVU_DNS_PROTOCOL *This, DNS_SESSION *Session);

struct NOVU_DNS_PROTOCOL {
  EFI_HANDLE ImageHandle;       // Filled by the front end: the driver's image handle.
  EFI_HANDLE InterfaceHandle;   // Filled by the front end: the handle the interface is on.
  DNS_LOCATE_UDP4_SERVICE_HANDLES LocateUdp4ServiceHandles;
  DNS_INIT DNSInit;
  DNS_CONNECT DNSConnect;
  DNS_GET_IP_BY_NAME GetIPbyName;
  DNS_GET_INDEX_IP_BY_NAME DNS_GetIdxIPbyName;
};

inline EFI_GUID gNovuDnsProtocolGuid = NOVU_DNS_PROTOCOL_GUID;

/** The interface's function slots; the front end copies it and fills the two handles. **/
extern const NOVU_DNS_PROTOCOL gDnsProtocolTemplate;

/**
  A time-mixed pseudo-random value from the RTC: ((NOT Hour) AND 0xFF) << 24 | Day << 16 |
  Minute << 8 | Second, XOR (Year << 7), XOR Nanosecond.
**/
UINT32 GetRtcRandom32(VOID);

/**
  Builds the A/IN query for HostName into Query (DNS_QUERY_BUFFER_SIZE bytes).

  @param NameLength  Out: the encoded name's length without its final 0 (labels plus length bytes).
  @param Length      Out: the query's length.

  @retval EFI_SUCCESS            The query is built.
  @retval EFI_INVALID_PARAMETER  The name is empty, a label is longer than DNS_MAX_LABEL_LENGTH, or
                                 the encoded name is longer than DNS_MAX_ENCODED_NAME.
**/
EFI_STATUS BuildDnsQuery(const CHAR8 *const *Labels, UINTN LabelCount, UINT16 TransactionId, UINT8 *Query,
                         UINTN *NameLength, UINTN *Length);

/**
  Checks a reply against its query; on acceptance the first A/IN address goes to
  gResolvedServerAddress. Every read is bounded by ReplyLength.

  @retval EFI_SUCCESS         Accepted.
  @retval EFI_NOT_FOUND       A well-formed refusal: an error code, or no A/IN answer.
  @retval EFI_PROTOCOL_ERROR  Not a reply to this query (id, flags, question) or malformed.
**/
EFI_STATUS DNSCheckReply(const UINT8 *Query, UINTN NameLength, const UINT8 *Reply, UINTN ReplyLength);

/**
  Zeroes the client's program-wide state (settings, current pack, flags) and gives back what every
  session made holds (its UDPv4 child, events and buffers).
**/
VOID ResetDnsState(VOID);

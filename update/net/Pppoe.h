// The online update's PPPoE connection method: PPPoE discovery and session transport (RFC 2516)
// on a managed-network child, and a PPP client (RFC 1661) over the session: LCP, PAP (RFC 1334)
// or CHAP-MD5 (RFC 1994), then IPCP (RFC 1332, DNS options of RFC 1877). Published as
// NOVU_PPPOE_PROTOCOL; once IPCP is open the session parameters are published for the platform's
// PPP IPv4 data path as the NovuPppoeData record.
//
// The login name and password are never written to the debug trace.
#pragma once

#include "platform/Protocol/Ip4.h"
#include "platform/Protocol/ManagedNetwork.h"
#include "platform/Protocol/ServiceBinding.h"

#define NOVU_PPPOE_PROTOCOL_GUID \
  {0x22F737C9, 0xF55B, 0x4DAF, {0xAC, 0x4E, 0xD7, 0x5E, 0xB6, 0x0F, 0xE6, 0x5A}}
#define NOVU_PPPOE_DATA_GUID \
  {0xA9ED37BF, 0x4A20, 0x469B, {0x86, 0x2C, 0xB9, 0x0F, 0xB6, 0xF3, 0xF7, 0xF4}}

// Wire values.
#define PPPOE_ETHER_DISCOVERY 0x8863
#define PPPOE_ETHER_SESSION 0x8864
#define PPPOE_VERSION_TYPE 0x11
#define PPPOE_CODE_SESSION 0x00
#define PPPOE_CODE_PADO 0x07
#define PPPOE_CODE_PADI 0x09
#define PPPOE_CODE_PADR 0x19
#define PPPOE_CODE_PADS 0x65
#define PPPOE_CODE_PADT 0xA7
#define PPPOE_TAG_END_OF_LIST 0x0000
#define PPPOE_TAG_SERVICE_NAME 0x0101
#define PPPOE_TAG_AC_NAME 0x0102
#define PPPOE_TAG_HOST_UNIQ 0x0103
#define PPPOE_TAG_AC_COOKIE 0x0104
#define PPPOE_TAG_SERVICE_NAME_ERROR 0x0201
#define PPPOE_TAG_AC_SYSTEM_ERROR 0x0202
#define PPPOE_TAG_GENERIC_ERROR 0x0203

// A frame: 14 bytes of Ethernet header, 6 of PPPoE header, then the payload.
#define PPPOE_HEADER_SIZE 20
#define PPPOE_MAX_PAYLOAD 1484
#define PPPOE_DISCOVERY_FRAME_SIZE 82
#define PPPOE_MAX_RETRIES 5
#define PPPOE_TIMER_PERIOD 5000000ULL  // 100 ns units: 0.5 s.
// A session phase that has not reached its goal after this many timer ticks (30 s) fails with the
// phase's own failure: a lost packet or a silent peer does not hold the caller for ever.
#define PPPOE_PHASE_TIMEOUT_TICKS 60

#define PPP_PROTOCOL_IP 0x0021
#define PPP_PROTOCOL_IPCP 0x8021
#define PPP_PROTOCOL_LCP 0xC021
#define PPP_PROTOCOL_PAP 0xC023
#define PPP_PROTOCOL_CHAP 0xC223
#define PPP_CHAP_MD5 5

// The longest login name and password: the PAP record's fields.
#define PPP_MAX_CREDENTIAL 32
#define PPPOE_CREDENTIAL_FIELD 41

// PPPoE states.
#define PPPOE_STATE_IDLE 0
#define PPPOE_STATE_PADI_SENT 1
#define PPPOE_STATE_PADR_SENT 2
#define PPPOE_STATE_SESSION 3
#define PPPOE_STATE_TERMINATED 4
// Error codes.
#define PPPOE_ERROR_NONE 0
#define PPPOE_ERROR_DISCOVERY 1
#define PPPOE_ERROR_LCP 2
#define PPPOE_ERROR_PAP 3
#define PPPOE_ERROR_CHAP 4
#define PPPOE_ERROR_IPCP 5

// RFC 1661 automaton states.
#define PPP_STATE_INITIAL 0
#define PPP_STATE_STARTING 1
#define PPP_STATE_CLOSED 2
#define PPP_STATE_STOPPED 3
#define PPP_STATE_CLOSING 4
#define PPP_STATE_STOPPING 5
#define PPP_STATE_REQ_SENT 6
#define PPP_STATE_ACK_RCVD 7
#define PPP_STATE_ACK_SENT 8
#define PPP_STATE_OPENED 9

// PPP phases and module ids.
#define PPP_PHASE_LCP 1
#define PPP_PHASE_PAP 2
#define PPP_PHASE_CHAP 3
#define PPP_PHASE_IPCP 4
#define PPP_ROLE_CLIENT 1
// RFC 1661's Max-Configure: Configure-Requests without a Configure-Ack before the automaton stops.
#define PPP_MAX_CONFIGURE 10

// gPppAuthProtocol values.
#define PPP_AUTH_NONE 0
#define PPP_AUTH_CHAP 1
#define PPP_AUTH_PAP 2

// Pending flags of the LCP and IPCP records.
#define PPP_PENDING_REJECT 0x01
#define PPP_PENDING_NAK 0x02

struct PPPOE_SERVICE;
struct PPP_CONTEXT;

// The session parameters: filled by the caller (login name and password), by PPPOEInit and by the
// discovery.
struct PPPOE_CONFIG {
  UINT8 *ServiceName;
  UINT32 ServiceNameLength;
  UINT8 *AcName;
  UINT32 AcNameLength;
  UINT8 *AcCookie;
  UINT32 AcCookieLength;
  UINT32 RetryCount;
  UINT16 ProtocolInUse;
  UINT16 LcpRequestLength;
  UINT16 Mru;
  UINT8 AccmFlag;
  UINT8 MruFlag;
  UINT8 LoginNameLength;
  UINT8 PasswordLength;
  CHAR8 Login_Name[PPPOE_CREDENTIAL_FIELD];
  CHAR8 Login_Password[PPPOE_CREDENTIAL_FIELD];
  EFI_IPv4_ADDRESS PeerAddress;
  EFI_IPv4_ADDRESS PrimaryDns;
  EFI_IPv4_ADDRESS SecondaryDns;
};

struct PPPOE_SESSION_INFO {
  EFI_MAC_ADDRESS AcAddress;
  EFI_MAC_ADDRESS OwnAddress;
  UINT16 SessionId;  // Network order, as received.
};

typedef VOID (*PPPOE_FRAME_HANDLER)(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size);

struct PPPOE_RECEIVE_RECORD {
  PPPOE_FRAME_HANDLER Handler;
  PPPOE_SERVICE *Service;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
};

struct PPPOE_SERVICE {
  EFI_SERVICE_BINDING_PROTOCOL *MnpServiceBinding;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_SERVICE_BINDING_PROTOCOL *Ip4ServiceBinding;
  EFI_IP4_PROTOCOL *Ip4;
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  EFI_HANDLE Ip4ChildHandle;
  EFI_HANDLE MnpChildHandle;
  EFI_HANDLE AgentHandle;
  EFI_MANAGED_NETWORK_CONFIG_DATA MnpConfig;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *LastReceiveToken;
  PPPOE_RECEIVE_RECORD *ReceiveRecord;
  EFI_EVENT TimerEvent;
  volatile UINT16 PPPOEState;
  volatile UINT16 ErrorCode;
  UINT32 PPPOEHostUniq;
  UINT32 SessionFrameCount;
  PPPOE_SESSION_INFO *SessionInfo;
  UINT8 *DiscoveryFrame;
  PPP_CONTEXT *PppContext;
  PPPOE_CONFIG *Config;
  EFI_EVENT_NOTIFY TimerNotify;
  volatile UINT32 TimerTicks;  // Timer ticks so far: the session phases' bound counts them.
  EFI_HANDLE ControllerHandle;
};

// The PPP engine.
struct PPP_CONTEXT;

struct PPP_MODULE {
  UINT32 Signature;
  PPP_MODULE *Forward;
  PPP_MODULE *Back;
  UINT16 ModuleId;
  VOID *ModuleData;
  struct LCP_SERVICE *LcpService;  // PAP, CHAP and IPCP modules.
};

struct PPP_CONTEXT {
  volatile UINT16 Phase;
  UINT16 LinkUp;
  UINT16 Role;
  UINT16 Protocol;
  PPP_MODULE *ModuleList;  // Head of the list; new modules go in front.
  PPPOE_SESSION_INFO *SessionInfo;
  PPPOE_SERVICE *Service;
};

struct PPP_OPTION_BLOCK {
  UINT32 MagicNumber;
  UINT32 Accm;
  UINT16 AuthProtocol;
  UINT8 ProtocolFieldCompression;
  UINT8 AddressControlCompression;
  UINT8 AccmFlag;
  UINT8 MruFlag;
  UINT8 MagicFlag;  // Cleared when the peer rejects the Magic-Number option.
};

struct LCP_SERVICE {
  UINT8 PendingFlags;
  volatile UINT16 LCPCurrentState;
  UINT16 Mru;
  UINT16 NakLength;
  UINT16 RejectLength;
  UINT16 EchoCounter;
  UINT16 DiscardedCounter;
  UINT16 RequestProtocol;
  UINT16 RequestLength;
  UINT16 PeerMru;
  UINT16 ReceiveProtocol;
  UINT16 ReceiveLength;
  UINT8 ReceiveIdentifier;
  PPP_OPTION_BLOCK Own;
  PPP_OPTION_BLOCK Peer;
  UINT8 *NakBuffer;
  UINT8 *RejectBuffer;
  UINT16 BufferSize;  // Bytes of each of the two buffers (the MRU).
  // Configure-Requests sent since the last Configure-Ack: a peer that never acknowledges (a
  // reject loop) stops LCP after PPP_MAX_CONFIGURE of them.
  UINT16 RequestCount;
};

struct IPCP_DATA {
  UINT8 PendingFlags;
  UINT8 RequestPrimaryDns;
  UINT8 RequestSecondaryDns;
  volatile UINT8 IPCPCurrentState;
  EFI_IPv4_ADDRESS OwnAddress;
  EFI_IPv4_ADDRESS PeerAddress;
  EFI_IPv4_ADDRESS PrimaryDns;
  EFI_IPv4_ADDRESS SecondaryDns;
  UINT16 RequestCount;  // As the LCP record's.
};

struct PAP_SERVICE {
  volatile UINT8 State;
  UINT8 PeerIdLength;
  UINT8 PasswordLength;
  UINT16 RequestLength;
  UINT16 Protocol;
  UINT8 PeerId[PPP_MAX_CREDENTIAL];
  UINT8 Password[PPP_MAX_CREDENTIAL];
};

struct CHAP_SERVICE {
  volatile UINT16 State;
  UINT16 NameLength;
  UINT16 PasswordLength;
  UINT8 Name[PPPOE_CREDENTIAL_FIELD];
  UINT8 Password[PPPOE_CREDENTIAL_FIELD];
};

#define PPP_SIGNATURE(a, b, c, d) \
  (static_cast<UINT32>(a) | static_cast<UINT32>(b) << 8 | static_cast<UINT32>(c) << 16 | static_cast<UINT32>(d) << 24)

// The record another driver of the platform reads.
#pragma pack(push, 1)
struct NOVU_PPPOE_DATA {
  UINT8 Active;
  UINT8 ClientAddress[6];
  UINT8 ServerAddress[6];
  UINT8 Reserved;
  UINT16 EtherType;  // 0x8864, little-endian.
  UINT8 VersionType;
  UINT8 Code;
  UINT8 SessionId[2];  // Network order.
  UINT16 PppProtocol;  // 0x0021, little-endian.
};
#pragma pack(pop)
static_assert(sizeof(NOVU_PPPOE_DATA) == 22);
static_assert(offsetof(NOVU_PPPOE_DATA, ClientAddress) == 1);
static_assert(offsetof(NOVU_PPPOE_DATA, ServerAddress) == 7);
static_assert(offsetof(NOVU_PPPOE_DATA, EtherType) == 14);
static_assert(offsetof(NOVU_PPPOE_DATA, VersionType) == 16);
static_assert(offsetof(NOVU_PPPOE_DATA, SessionId) == 18);
static_assert(offsetof(NOVU_PPPOE_DATA, PppProtocol) == 20);

struct NOVU_PPPOE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *PPPOE_LOCATE_MNP_SERVICE_HANDLES)(NOVU_PPPOE_PROTOCOL *This, UINTN *HandleCount,
                                                             EFI_HANDLE **HandleBuffer);
typedef EFI_STATUS(EFIAPI *PPPOE_INIT)(NOVU_PPPOE_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                       PPPOE_SERVICE **Context, PPPOE_CONFIG *Config);
typedef EFI_STATUS(EFIAPI *PPPOE_DISCOVERY)(NOVU_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Context);
typedef EFI_STATUS(EFIAPI *PPPOE_SESSION)(NOVU_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Context,
                                          EFI_IPv4_ADDRESS *IpAddress, EFI_IPv4_ADDRESS *DnsAddress);
typedef EFI_STATUS(EFIAPI *PPPOE_STOP)(NOVU_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Context);

struct NOVU_PPPOE_PROTOCOL {
  EFI_HANDLE ImageHandle;      // Filled by the front end: the agent handle.
  EFI_HANDLE InterfaceHandle;  // Filled by the front end: the handle the interface is on.
  PPPOE_LOCATE_MNP_SERVICE_HANDLES LocateMnpServiceHandles;
  PPPOE_INIT PPPOEInit;
  PPPOE_DISCOVERY PPPOEDiscovery;
  PPPOE_SESSION PPPOESession;
  PPPOE_STOP PPPOE_Stop;
};

inline EFI_GUID gNovuPppoeProtocolGuid = NOVU_PPPOE_PROTOCOL_GUID;
inline EFI_GUID gNovuPppoeDataGuid = NOVU_PPPOE_DATA_GUID;

/** The interface's function slots; the front end copies it and fills the two handles. **/
extern const NOVU_PPPOE_PROTOCOL gPppoeProtocolTemplate;

// Program-wide PPP state.
extern PPP_CONTEXT *gPppContext;
extern LCP_SERVICE *gLcpService;
extern PAP_SERVICE *gPapService;
extern CHAP_SERVICE *gChapService;
extern IPCP_DATA *gIpcpData;
extern UINT8 gPppAuthProtocol;
extern UINT8 gPppIdentifier;

// Transport offered to the PPP engine.
UINT8 *AllocatePppFrame(PPP_CONTEXT *Ppp, PPP_OPTION_BLOCK *Options, UINT16 Length, UINT16 Protocol);
/** Sends a frame (its size from the PPPoE length field) and takes ownership of it. **/
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *Service, VOID *Unused, UINT8 *Frame);
EFI_STATUS PublishNovuPppoeData(PPPOE_SERVICE *Service);
VOID PPPOETerminate(PPPOE_SERVICE *Service);

/**
  Appends a tag to a discovery frame of Capacity bytes.
  @retval EFI_ABORTED  The tag would bring the tags above 1484 bytes or past the buffer.
**/
EFI_STATUS AddTag(UINT8 *Frame, UINTN Capacity, UINT16 Type, const VOID *Value, UINT16 Length);

/**
  Handles one received frame (Ethernet header included) of Size bytes: the receive path after
  the MNP token. The frame stays the caller's.
**/
VOID PPPOEHandleReceivedFrame(PPPOE_SERVICE *Service, const UINT8 *Frame, UINTN Size);

// The PPP engine.
EFI_STATUS PPPEnvironmentInit(PPPOE_SERVICE *Service, PPPOE_CONFIG *Config);
VOID PPPEnvironmentFree(PPP_CONTEXT *Ppp);
PPP_MODULE *FindPppModule(PPP_CONTEXT *Ppp, UINT16 ModuleId);
VOID PPPReceivePacket(PPP_CONTEXT *Ppp, UINT8 *Frame, UINTN Size);
EFI_STATUS CheckPPPOutput(PPP_CONTEXT *Ppp, UINT8 Request);
EFI_STATUS LCPOutput(PPP_CONTEXT *Ppp, UINT8 Request);
EFI_STATUS EFIAPI PPPOESession(NOVU_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Context, EFI_IPv4_ADDRESS *IpAddress,
                               EFI_IPv4_ADDRESS *DnsAddress);

// LCP packet builders, shared with IPCP, PAP and CHAP. Packet is the received PPP packet (from
// its code byte) of PacketSize bytes where a builder answers one.
EFI_STATUS LCPSendConfigReq(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp);
EFI_STATUS LCPSendAck(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCPSendNak(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp);
EFI_STATUS LCPSendReject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp);
EFI_STATUS LCPSendTerminateReq(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp);
EFI_STATUS LCP_Send_Terminate_Ack(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCP_Send_Code_Reject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCPSendProtocolReject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, UINT16 Protocol, const UINT8 *Packet,
                                 UINTN PacketSize);
EFI_STATUS LCPSendEchoReply(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCP_Configure_Req_Check(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCP_Configure_Nak_Check(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS LCP_Configure_Reject_Check(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN PacketSize);
VOID PPP_LCP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN PacketSize);
/** The length of an own LCP Configure-Request with the options still on. **/
UINT16 LcpRequestLength(const LCP_SERVICE *Lcp);

// IPCP.
VOID NCPIPInterpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS NCP_IP_Send_Config_Req(PPP_CONTEXT *Ppp, PPP_MODULE *Ipcp);
EFI_STATUS NCP_Configure_Req_Check(PPP_CONTEXT *Ppp, PPP_MODULE *Ipcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS NCP_Configure_Nak_Check(PPP_CONTEXT *Ppp, PPP_MODULE *Ipcp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS NCP_IP_Configure_Reject_Check(PPP_CONTEXT *Ppp, PPP_MODULE *Ipcp, const UINT8 *Packet, UINTN PacketSize);
/** The length of an own IPCP Configure-Request: 10, plus 6 per DNS server still requested. **/
UINT16 IpcpRequestLength(const IPCP_DATA *Ipcp);

// PAP and CHAP.
EFI_STATUS PAPSendAuthentication(PPP_CONTEXT *Ppp, PPP_MODULE *Pap);
VOID PPP_PAP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN PacketSize);
VOID PPP_CHAP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN PacketSize);
EFI_STATUS CHAPSendResponse(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN PacketSize);
/**
  The CHAP-MD5 response value (RFC 1994): MD5 of the identifier, the secret and the challenge.
**/
VOID ChapMd5Response(UINT8 Identifier, const UINT8 *Secret, UINTN SecretLength, const UINT8 *Challenge,
                     UINTN ChallengeLength, UINT8 Digest[16]);

/** Stops every context made and frees it; clears the program-wide PPP state (tests). **/
VOID ResetPppoeState(VOID);

// The online update's HTTP/1.1 client over TCPv4 (GET to port 80 of the update server), published
// as NOVU_HTTP_PROTOCOL and NOVU_DOWNLOAD_PROTOCOL. Each GET runs on a connection of its own,
// which the server closes after its response; every wait has a deadline.
#pragma once

#include "platform/Protocol/ServiceBinding.h"
#include "platform/Protocol/Tcp4.h"
#include "update/net/NetTypes.h"

#define NOVU_HTTP_PROTOCOL_GUID \
  {0x91B026B9, 0x6411, 0x4E82, {0x84, 0x26, 0x3A, 0xB1, 0x7C, 0x27, 0xFC, 0x56}}
#define NOVU_DOWNLOAD_PROTOCOL_GUID \
  {0xF43B7AC1, 0xF230, 0x4037, {0xB2, 0x08, 0x09, 0x5D, 0x64, 0x85, 0x8C, 0xB6}}

#define HTTP_SERVER_PORT 80
#define HTTP_REQUEST_BUFFER_SIZE 1024
#define HTTP_RECEIVE_BUFFER_SIZE 4096
// The largest body taken: an announced Content-Length above it is refused before anything is
// stored, and a body without one may not grow past it.
#define HTTP_MAX_BODY_SIZE (64U * 1024U * 1024U)
// Deadlines (seconds of the board's clock) of the connect, of a transmit, of each receive and of
// the close.
#define HTTP_CONNECT_SECONDS 15
#define HTTP_TRANSMIT_SECONDS 30
#define HTTP_RECEIVE_SECONDS 30
#define HTTP_CLOSE_SECONDS 5
// What the GET and receive operations answer for a protocol-level failure (not an EFI_STATUS).
#define HTTP_FAILURE ((EFI_STATUS)-1)

#define UPDATE_INDEX_MAX_RECORDS 20
#define UPDATE_NAME_CHARS 128

// One record of the update index.
struct UPDATE_INDEX_RECORD {
  CHAR16 Name[UPDATE_NAME_CHARS];
  UINT64 Version;
  UINT16 Year;  // Year - 2000.
  UINT8 Month;
  UINT8 Day;
  CHAR16 ROMPath[UPDATE_NAME_CHARS];
};

// The TCP context of a session.
struct TCP4_PACK {
  EFI_SERVICE_BINDING_PROTOCOL *Tcp4ServiceBinding;
  EFI_TCP4_PROTOCOL *Tcp4;
  EFI_HANDLE ChildHandle;
  EFI_TCP4_CONNECTION_TOKEN ConnectToken;
  EFI_TCP4_IO_TOKEN TransmitToken;
  EFI_TCP4_IO_TOKEN ReceiveToken;
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  EFI_TCP4_TRANSMIT_DATA TxData;
  EFI_TCP4_RECEIVE_DATA RxData;
  UINT8 *ReceiveBuffer;  // HTTP_RECEIVE_BUFFER_SIZE + 1 bytes: room for a terminator.
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  volatile UINT8 ConnectFlag;
  volatile UINT8 TransmitFlag;
  volatile UINT8 ReceiveFlag;
  volatile UINT8 CloseFlag;
  UINT16 RemotePort;
  BOOLEAN Connected;
};

// A session (HTTPptr): one per server.
struct HTTP_SESSION {
  IP4_ADDRESS_CONFIG *RouteTable;
  UINT8 *Rom;
  UINTN RomSize;
  UINT8 *ZipData;
  UINTN zipRomSize;
  CHAR16 outFileName[UPDATE_NAME_CHARS];
  TCP4_PACK *CommandContext;
  TCP4_PACK *SecondContext;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ControllerHandle;
  UINT8 IndexCount;
  UPDATE_INDEX_RECORD *IdexDataptr;
  EFI_TCP4_CONFIG_DATA TcpConfig;
  EFI_TCP4_OPTION TcpOption;
  EFI_HANDLE DeviceHandle;  // The TCPv4 service handle the connections are made on.
};

struct NOVU_HTTP_PROTOCOL;
struct NOVU_DOWNLOAD_PROTOCOL;

typedef EFI_STATUS(EFIAPI *HTTP_LOCATE_TCP4_SERVICE_HANDLES)(NOVU_HTTP_PROTOCOL *This, UINTN *HandleCount,
                                                             EFI_HANDLE **HandleBuffer);
typedef EFI_STATUS(EFIAPI *HTTP_STR_TO_IP)(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);
typedef EFI_STATUS(EFIAPI *HTTP_INIT)(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION **Session,
                                      EFI_IPv4_ADDRESS StationAddress, EFI_IPv4_ADDRESS SubnetMask);
typedef EFI_STATUS(EFIAPI *HTTP_CONNECT)(NOVU_HTTP_PROTOCOL *This, EFI_HANDLE Tcp4ServiceHandle,
                                         IP4_ADDRESS_CONFIG *RouteTable, HTTP_SESSION *Session);
typedef EFI_STATUS(EFIAPI *HTTP_GET_INDEX)(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION *Session, const CHAR8 *Host,
                                           const CHAR8 *Path);
typedef EFI_STATUS(EFIAPI *HTTP_DISCONNECT)(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION *Session);

struct NOVU_HTTP_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  HTTP_SESSION *Session;
  HTTP_LOCATE_TCP4_SERVICE_HANDLES LocateTcp4ServiceHandles;
  HTTP_STR_TO_IP StrToIp;
  HTTP_INIT HTTPInit;
  HTTP_CONNECT HTTPConnect;
  HTTP_GET_INDEX GET_Idx;
  VOID *Reserved;
  HTTP_DISCONNECT HTTPDisconnect;
};

typedef EFI_STATUS(EFIAPI *DOWNLOAD_FILE)(NOVU_DOWNLOAD_PROTOCOL *This, const CHAR8 *Host, const CHAR8 *Path,
                                          UINT8 Unpack, UINT8 Copy, UINT8 **Image, UINTN *ImageSize);
typedef EFI_STATUS(EFIAPI *DOWNLOAD_GET_PROGRESS)(NOVU_DOWNLOAD_PROTOCOL *This, UINTN *Total, UINTN *Received);

struct NOVU_DOWNLOAD_PROTOCOL {
  HTTP_SESSION *Session;
  DOWNLOAD_FILE Download_File;
  DOWNLOAD_GET_PROGRESS GetDownloadProgress;
};

inline EFI_GUID gNovuHttpProtocolGuid = NOVU_HTTP_PROTOCOL_GUID;
inline EFI_GUID gNovuDownloadProtocolGuid = NOVU_DOWNLOAD_PROTOCOL_GUID;

extern const NOVU_HTTP_PROTOCOL gHttpProtocolTemplate;
extern const NOVU_DOWNLOAD_PROTOCOL gDownloadProtocolTemplate;

// The name CopyFileToUSB writes under: "\Download.zip" until an archive was unpacked, then the
// member's name.
extern CHAR16 gStg2BackupFileNames1[UPDATE_NAME_CHARS];

/** UTF-16 dotted quad to 4 bytes; writes only a valid address and answers EFI_SUCCESS always. **/
EFI_STATUS EFIAPI StrToIp(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);

/**
  Builds and sends a GET on a fresh connection.

  @return EFI_SUCCESS, HTTP_FAILURE (request too long, transmit failed), or the connect's status.
**/
EFI_STATUS HTTP_GET(HTTP_SESSION *Session, const CHAR8 *Host, const CHAR8 *Path);

/**
  Receives the response to the last GET: the status line must say 200; the body goes to a new
  pool buffer. A body shorter than its Content-Length, an oversized one, or garbage headers are
  refused.

  @return EFI_SUCCESS with Body and Length set (Body may be null for an empty body), HTTP_FAILURE,
          EFI_TIMEOUT, or the connection's error.
**/
EFI_STATUS HTTP_RecieveFile(HTTP_SESSION *Session, TCP4_PACK *Context, UINT8 **Body, UINTN *Length);

// What the response head says, from bytes received so far.
struct HTTP_RESPONSE_HEAD {
  UINTN StatusCode;
  BOOLEAN HasContentLength;
  UINT64 ContentLength;
  UINTN BodyOffset;  // Where the body starts in the bytes.
};

/**
  Reads a response head: "HTTP/1.x NNN" on the first line, header lines up to the empty line,
  Content-Length if present (digits only, no repeats that disagree).

  @retval EFI_SUCCESS         Head holds what the head says.
  @retval EFI_NOT_READY       The head is not complete yet in these bytes.
  @retval EFI_PROTOCOL_ERROR  The head is not a valid HTTP response head.
**/
EFI_STATUS ParseHttpResponseHead(const UINT8 *Bytes, UINTN Length, HTTP_RESPONSE_HEAD *Head);

/** The three digits 9 to 11 places after "HTTP/", or 0 when there are none. **/
UINTN GetResponseCode(const CHAR8 *Text, UINTN Length);

/** Frees what a session holds (connection, buffers, index) and the session. **/
VOID FreeHttpSession(HTTP_SESSION *Session);

/** Clears the running download's progress (tests). **/
VOID ResetHttpState(VOID);

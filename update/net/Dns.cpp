// The online update's DNS client over UDPv4.
#include "update/net/Dns.h"

#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/Rng.h"
#include "update/net/ServiceChild.h"

// Resolves a host name to an IPv4 address by sending one DNS question over a UDPv4 child and
// checking the reply that comes back. The protocol functions must run in order: DNSInit allocates
// a session from the address globals, DNSConnect opens and configures its child, and only then can
// a query run. Both query entry points meet in QueryLabels, which builds the packet, sends it,
// waits by polling, and hands the reply to DNSCheckReply. The answer leaves through a global, not
// through the session. Each session is also linked into a private list, which ResetDnsState uses
// to release everything.
EFI_IPv4_ADDRESS gStationAddress;
EFI_IPv4_ADDRESS gDnsServerAddress;
EFI_HANDLE gNetDeviceHandle;
EFI_IPv4_ADDRESS gResolvedServerAddress;

const CHAR8 *gUpdateIndexHostLabels[3] = {"fwupdate", "novu-tech", "com"};

namespace {

UDP4_PACK *sCurrentPack = nullptr;

// Every session made, so that a reset can give back what the sessions hold (the client itself
// keeps them to the end of the program).
struct SESSION_RECORD {
  DNS_SESSION Session;  // First: the record is handed out as its session.
  SESSION_RECORD *Next;
};
// Head of a singly linked list, newest session first. DNSInit adds to it and ResetDnsState empties
// it.
SESSION_RECORD *sSessions = nullptr;

// Releases one record from any stage of setup: each resource is tested for null first, which
// relies on the zeroed allocations in DNSInit. The route table is not freed here, because the
// session only borrows the caller's pointer. The record must already be off the list, or about to
// be taken off, since nothing here unlinks it.
VOID FreeSession(SESSION_RECORD *Record) {
  DNS_SESSION *Session = &Record->Session;
  UDP4_PACK *Pack = Session->Udp4Pack;
  if (Pack != nullptr) {
    // Configuring with null resets the instance, which ends its pending tokens while the events
    // and buffers they refer to still exist. Closing events or freeing the pack earlier would
    // leave the driver holding dead pointers.
    if (Pack->Udp4 != nullptr) {
      (void)Pack->Udp4->Configure(Pack->Udp4, nullptr);
    }
    if (Pack->UdpInstanceHandle != nullptr && gBS != nullptr) {
      (void)gBS->CloseProtocol(Pack->UdpInstanceHandle, &gEfiUdp4ProtocolGuid, Session->AgentHandle,
                               Pack->UdpInstanceHandle);
      (void)Pack->Udp4ServiceBinding->DestroyChild(Pack->Udp4ServiceBinding, Pack->UdpInstanceHandle);
    }
    if (Pack->TransmitToken.Event != nullptr) {
      (void)gBS->CloseEvent(Pack->TransmitToken.Event);
    }
    if (Pack->ReceiveToken.Event != nullptr) {
      (void)gBS->CloseEvent(Pack->ReceiveToken.Event);
    }
    if (Pack->RxData.FragmentTable[0].FragmentBuffer != nullptr) {
      FreePool(Pack->RxData.FragmentTable[0].FragmentBuffer);
    }
    if (Pack->Udp4SessionData != nullptr) {
      FreePool(Pack->Udp4SessionData);
    }
    FreePool(Pack);
  }
  if (Session->Udp4CfgData != nullptr) {
    FreePool(Session->Udp4CfgData);
  }
  FreePool(Record);
}
// Set by the timer notification and read by the polling loop, hence volatile. All sessions share
// this one flag, so only one wait may run at a time.
volatile UINT8 sTimeoutFlag = 0;

// DNS header and record fields.
constexpr UINT8 kFlagQr = 0x80;
constexpr UINT8 kFlagRd = 0x01;
// Same bit value as kFlagQr but in a different header byte: QR is tested in byte 2, RA in byte 3.
constexpr UINT8 kFlagRa = 0x80;
constexpr UINT8 kRcodeMask = 0x0F;
constexpr UINTN kHeaderSize = 12;
constexpr UINTN kAnswerFixedSize = 10;  // TYPE, CLASS, TTL, RDLENGTH.

// The context is the pack given to CreateEvent in InitializeInstanceData, so the pack must outlive
// the event. The callback only raises a flag; the work is done later by the code that polls.
VOID EFIAPI TransmitCallback(EFI_EVENT, VOID *Context) {
  if (Context != nullptr) {
    static_cast<UDP4_PACK *>(Context)->TxFlag = 1;
  }
}

VOID EFIAPI ReceiveCallback(EFI_EVENT, VOID *Context) {
  if (Context != nullptr) {
    static_cast<UDP4_PACK *>(Context)->RxFlag = 1;
  }
}

VOID EFIAPI UdpTimeoutNotify(EFI_EVENT, VOID *) { sTimeoutFlag = 1; }

// Reads a big-endian field, so bytes 0x01 0x2C give 300. It does no bounds check: the caller must
// know that both bytes lie inside the message.
UINT16 ReadBe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] << 8 | Bytes[1]); }

// A transaction id that an off-path sender cannot guess: the platform's RNG when it has one,
// else the RTC value mixed with the monotonic count.
UINT16 NewTransactionId(VOID) {
  EFI_RNG_PROTOCOL *Rng = nullptr;
  UINT16 Id = 0;
  // A missing RNG protocol and a failing GetRNG call both fall through to the clock-based mix
  // below.
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Rng))) &&
      Rng != nullptr && !EFI_ERROR(Rng->GetRNG(Rng, nullptr, sizeof(Id), reinterpret_cast<UINT8 *>(&Id)))) {
    return Id;
  }
  UINT64 Count = 0;
  (void)gBS->GetNextMonotonicCount(&Count);
  // The RTC value fills the upper half, while the count and a stack address vary the lower bits.
  // The shifts and multiplications that follow are needed because only the low 16 bits are
  // returned.
  UINT64 Mixed = (static_cast<UINT64>(GetRtcRandom32()) << 32) ^ Count ^ reinterpret_cast<UINTN>(&Count);
  // SplitMix64's finaliser spreads every input bit over the result.
  Mixed ^= Mixed >> 30;
  Mixed *= 0xBF58476D1CE4E5B9ULL;
  Mixed ^= Mixed >> 27;
  Mixed *= 0x94D049BB133111EBULL;
  Mixed ^= Mixed >> 31;
  return static_cast<UINT16>(Mixed);
}

// Fills the pack's service binding, child handle and UDPv4 interface in one call. It reads the
// device from gNetDeviceHandle, so DNSConnect must store that global first.
EFI_STATUS OpenUdp4Instance(DNS_SESSION *Session) {
  UDP4_PACK *Pack = Session->Udp4Pack;
  return OpenServiceChild(gNetDeviceHandle, &gEfiUdp4ServiceBindingProtocolGuid, &gEfiUdp4ProtocolGuid,
                          Session->AgentHandle, "Udp", &Pack->Udp4ServiceBinding, &Pack->UdpInstanceHandle,
                          reinterpret_cast<VOID **>(&Pack->Udp4));
}

// Undoes OpenUdp4Instance. The agent handle must be the one used for the open, and the protocol is
// closed before its child is destroyed.
VOID CloseUdp4Instance(DNS_SESSION *Session) {
  UDP4_PACK *Pack = Session->Udp4Pack;
  if (Pack->UdpInstanceHandle == nullptr) {
    return;
  }
  (void)gBS->CloseProtocol(Pack->UdpInstanceHandle, &gEfiUdp4ProtocolGuid, Session->AgentHandle,
                           Pack->UdpInstanceHandle);
  (void)Pack->Udp4ServiceBinding->DestroyChild(Pack->Udp4ServiceBinding, Pack->UdpInstanceHandle);
  // Clearing both pointers keeps FreeSession from closing the child a second time, and makes
  // QueryLabels answer EFI_NOT_STARTED.
  Pack->UdpInstanceHandle = nullptr;
  Pack->Udp4 = nullptr;
}

// Creates the two completion events and the receive buffer, or nothing at all: each failure path
// closes what was made before it and nulls the event fields, so that FreeSession does not close
// them again.
EFI_STATUS InitializeInstanceData(UDP4_PACK *Pack) {
  // The pack is passed as the notification context, which is how the callbacks find the flags to
  // raise. The Notify fields must therefore be set beforehand, as DNSInit does.
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Pack->TransmitNotify, Pack,
                                       &Pack->TransmitToken.Event);
  if (EFI_ERROR(Status)) {
    Pack->TransmitToken.Event = nullptr;
    DebugTrace("InitializeInstanceData() error, close events\n");
    return Status;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Pack->ReceiveNotify, Pack, &Pack->ReceiveToken.Event);
  if (EFI_ERROR(Status)) {
    (void)gBS->CloseEvent(Pack->TransmitToken.Event);
    Pack->TransmitToken.Event = nullptr;
    Pack->ReceiveToken.Event = nullptr;
    DebugTrace("InitializeInstanceData() error, close events\n");
    return Status;
  }
  VOID *Buffer = AllocateZeroPool(DNS_RECEIVE_BUFFER_SIZE);
  if (Buffer == nullptr) {
    (void)gBS->CloseEvent(Pack->ReceiveToken.Event);
    (void)gBS->CloseEvent(Pack->TransmitToken.Event);
    Pack->TransmitToken.Event = nullptr;
    Pack->ReceiveToken.Event = nullptr;
    DebugTrace("InitializeInstanceData() error, close events\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Pack->RxData.DataLength = DNS_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = DNS_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentTable[0].FragmentBuffer = Buffer;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.Status = EFI_NOT_READY;
  return EFI_SUCCESS;
}

EFI_STATUS ConfigureUdp4Instance(DNS_SESSION *Session) {
  UDP4_PACK *Pack = Session->Udp4Pack;
  // The configuration block is allocated on first use and then kept by the session, because
  // DNSConnect later reads the driver's actual settings back into it.
  if (Session->Udp4CfgData == nullptr) {
    Session->Udp4CfgData = static_cast<EFI_UDP4_CONFIG_DATA *>(AllocateZeroPool(sizeof(EFI_UDP4_CONFIG_DATA)));
    if (Session->Udp4CfgData == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  EFI_UDP4_CONFIG_DATA *Config = Session->Udp4CfgData;
  ZeroMem(Config, sizeof(*Config));
  Config->AcceptBroadcast = TRUE;
  Config->AcceptPromiscuous = FALSE;
  Config->AcceptAnyPort = FALSE;
  Config->AllowDuplicatePort = TRUE;
  Config->TypeOfService = 0;
  Config->TimeToLive = 64;
  Config->DoNotFragment = FALSE;
  // Zero leaves the driver without timeouts of its own; the limit on each operation comes from
  // WaitWithTimeout.
  Config->ReceiveTimeout = 0;
  Config->TransmitTimeout = 0;
  // The address and mask copied into the pack by DNSInit are used instead of the platform's
  // default IPv4 configuration.
  Config->UseDefaultAddress = FALSE;
  Config->StationAddress = Pack->StationAddress;
  Config->SubnetMask = Pack->SubnetMask;
  // Port 0 lets the driver choose a local port. DNSConnect reads the chosen number back and puts
  // it into the session data.
  Config->StationPort = 0;
  Config->RemoteAddress = Pack->DnsServerAddress;
  Config->RemotePort = DNS_SERVER_PORT;
  // This session data accompanies each transmit. Its SourcePort stays unset here because the port
  // is not known until Configure has succeeded.
  Pack->Udp4SessionData->SourceAddress = Pack->StationAddress;
  Pack->Udp4SessionData->DestinationAddress = Pack->DnsServerAddress;
  Pack->Udp4SessionData->DestinationPort = DNS_SERVER_PORT;
  EFI_STATUS Status = Pack->Udp4->Configure(Pack->Udp4, Config);
  if (EFI_ERROR(Status)) {
    DebugTrace("UDP Configure Fail\n");
  }
  return Status;
}

EFI_STATUS DNSAddRouteTable(DNS_SESSION *Session) {
  IP4_ADDRESS_CONFIG *Table = Session->RouteTable;
  UDP4_PACK *Pack = Session->Udp4Pack;
  DebugTrace("RouteTableSize=%x\n", Table->RouteTableSize);
  // A count without a table is rejected before the loop would dereference it; a count of 0 is fine
  // and adds nothing.
  if (Table->RouteTableSize != 0 && Table->RouteTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Table->RouteTableSize; Index++) {
    IP4_ROUTE_ENTRY *Entry = &Table->RouteTable[Index];
    const UINT8 *Gateway = Entry->GatewayAddress.Addr;
    if ((Gateway[0] | Gateway[1] | Gateway[2] | Gateway[3]) == 0) {
      continue;
    }
    // FALSE asks Routes to add the entry rather than delete it. The first failure stops the loop,
    // and routes added before it stay in the instance.
    EFI_STATUS Status = Pack->Udp4->Routes(Pack->Udp4, FALSE, &Entry->SubnetAddress, &Entry->SubnetMask,
                                           &Entry->GatewayAddress);
    if (EFI_ERROR(Status)) {
      DebugTrace("Udp Add Route Fail, Status = %r\n", Status);
      DebugTrace("DNS add route table fail\n");
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Runs one 10-second wait: Poll until Done() says the token is no longer pending, or the timer
// fires. The timer's flag is cleared when the wait starts, so that an expiry left over from an
// earlier wait cannot end this one at once.
template <typename Done>
EFI_STATUS WaitWithTimeout(UDP4_PACK *Pack, Done IsDone) {
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UdpTimeoutNotify, nullptr, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  sTimeoutFlag = 0;
  // The period is 100,000,000 units of 100 ns, that is 10 seconds. The timer is periodic, so it
  // has to be cancelled and closed on the way out whether or not the wait succeeded.
  Status = gBS->SetTimer(Timer, TimerPeriodic, DNS_WAIT_PERIOD);
  if (!EFI_ERROR(Status)) {
    // Completion is tested before the timeout flag, so a token that finishes just as the timer
    // fires still counts as done.
    while (!IsDone()) {
      if (sTimeoutFlag != 0) {
        sTimeoutFlag = 0;
        Status = EFI_TIMEOUT;
        break;
      }
      (void)Pack->Udp4->Poll(Pack->Udp4);
    }
  }
  (void)gBS->SetTimer(Timer, TimerCancel, 0);
  (void)gBS->CloseEvent(Timer);
  return Status;
}

// Sends Data as a single fragment and waits until the driver has finished with it. Data is not
// copied here, so it must stay valid until this returns.
EFI_STATUS UDPTransmit(UINT8 *Data, UDP4_PACK *Pack, UINTN Length) {
  Pack->TxData.UdpSessionData = Pack->Udp4SessionData;
  Pack->TxData.GatewayAddress = nullptr;
  Pack->TxData.DataLength = static_cast<UINT32>(Length);
  Pack->TxData.FragmentCount = 1;
  Pack->TxData.FragmentTable[0].FragmentLength = static_cast<UINT32>(Length);
  Pack->TxData.FragmentTable[0].FragmentBuffer = Data;
  Pack->TransmitToken.Packet.TxData = &Pack->TxData;
  // EFI_NOT_READY serves as the "still pending" mark that the wait below watches. It must be set
  // before Transmit, or a quick completion would be overwritten.
  Pack->TransmitToken.Status = EFI_NOT_READY;
  Pack->TxFlag = 0;
  EFI_STATUS Status = Pack->Udp4->Transmit(Pack->Udp4, &Pack->TransmitToken);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = WaitWithTimeout(Pack, [Pack] { return Pack->TransmitToken.Status != EFI_NOT_READY; });
  if (EFI_ERROR(Status)) {
    // On a timeout the token is still queued and points at the caller's query, which is a stack
    // array in QueryLabels. Cancelling takes it back before that array goes out of scope.
    if (Status == EFI_TIMEOUT) {
      (void)Pack->Udp4->Cancel(Pack->Udp4, &Pack->TransmitToken);
    }
    return Status;
  }
  if (Pack->TxFlag != 0) {
    Pack->TxFlag = 0;
    return Pack->TransmitToken.Status;
  }
  return Pack->TransmitToken.Status;
}

// Queues one receive and waits for it. The result tells how the wait ended, not whether the
// datagram arrived intact; RunQuery reads the token's own status for that.
EFI_STATUS UDPReceive(UDP4_PACK *Pack) {
  Pack->ReceiveToken.Status = EFI_NOT_READY;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->RxFlag = 0;
  EFI_STATUS Status = Pack->Udp4->Receive(Pack->Udp4, &Pack->ReceiveToken);
  if (EFI_ERROR(Status)) {
    DebugTrace("DNSReceive failed: %r\n", Status);
    return Status;
  }
  Status = WaitWithTimeout(
      Pack, [Pack] { return Pack->RxFlag != 0 || Pack->ReceiveToken.Status != EFI_NOT_READY; });
  if (Status == EFI_TIMEOUT) {
    // A receive that never completes must not complete later into a freed query.
    (void)Pack->Udp4->Cancel(Pack->Udp4, &Pack->ReceiveToken);
    Pack->RxFlag = 0;
  }
  return Status;
}

// Skips a name in a message (labels, or a compression pointer that ends it); false when it runs
// past the end. Pointers are not followed, so a pointer loop cannot hold the walk.
BOOLEAN SkipName(const UINT8 *Message, UINTN Length, UINTN *Offset) {
  // The walk uses a local position, and *Offset is moved only on success, to the first byte after
  // the name.
  UINTN At = *Offset;
  while (At < Length) {
    UINT8 Label = Message[At];
    if (Label == 0) {
      *Offset = At + 1;
      return TRUE;
    }
    // Both top bits set mark a two-byte compression pointer, such as C0 0C, which ends the name.
    // The check that follows makes sure its second byte is inside the message.
    if ((Label & 0xC0) == 0xC0) {
      if (At + 2 > Length) {
        return FALSE;
      }
      *Offset = At + 2;
      return TRUE;
    }
    // Top bits 01 and 10 are neither a plain label nor a pointer, so the length of the element is
    // unknown and the walk must stop.
    if ((Label & 0xC0) != 0) {
      return FALSE;
    }
    // Steps over the length byte and the label: a length of 3 moves 4 bytes on. A label that runs
    // past the end stops the loop and gives FALSE.
    At += 1 + static_cast<UINTN>(Label);
  }
  return FALSE;
}

// Sends Query and examines the first reply.
EFI_STATUS RunQuery(DNS_SESSION *Session, UINT8 *Query, UINTN NameLength, UINTN Length) {
  UDP4_PACK *Pack = Session->Udp4Pack;
  EFI_STATUS Status = UDPTransmit(Query, Pack, Length);
  if (EFI_ERROR(Status)) {
    DebugTrace("DNSTransmit Fail\n");
    return Status;
  }
  Status = UDPReceive(Pack);
  if (EFI_ERROR(Status)) {
    DebugTrace("DNS Receive Fail: %r\n", Status);
    return Status;
  }
  if (Pack->RxFlag == 0) {
    return Pack->ReceiveToken.Status;
  }
  Pack->RxFlag = 0;
  Status = Pack->ReceiveToken.Status;
  if (EFI_ERROR(Status)) {
    DebugTrace("Fail x\n");
    return Status;
  }
  // On completion the UDPv4 driver has put its own receive description into the token, so the
  // pointer is taken from there and not from the pack's RxData.
  EFI_UDP4_RECEIVE_DATA *RxData = Pack->ReceiveToken.Packet.RxData;
  if (RxData == nullptr || RxData->FragmentCount == 0 || RxData->FragmentTable[0].FragmentBuffer == nullptr) {
    return EFI_PROTOCOL_ERROR;
  }
  const UINT8 *Reply = static_cast<const UINT8 *>(RxData->FragmentTable[0].FragmentBuffer);
  UINTN ReplyLength = RxData->FragmentTable[0].FragmentLength;
  // Only the first fragment is examined, and its length is capped by the datagram's total, so
  // later bounds checks rest on the smaller of the two.
  if (ReplyLength > RxData->DataLength) {
    ReplyLength = RxData->DataLength;
  }
  // A quick look at the high byte of the id; DNSCheckReply then compares both bytes.
  if (ReplyLength < 1 || Reply[0] != Query[0]) {
    DebugTrace("Transaction ID wrong!\n");
    Status = EFI_PROTOCOL_ERROR;
  } else {
    Status = DNSCheckReply(Query, NameLength, Reply, ReplyLength);
  }
  // The stack's buffer goes back once the reply has been read.
  if (RxData != &Pack->RxData && RxData->RecycleSignal != nullptr) {
    (void)gBS->SignalEvent(RxData->RecycleSignal);
  }
  // Points the token back at the pack's own description, since the driver's one may be reused once
  // it has been recycled.
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  return Status;
}

// On success the handle array comes from boot services pool, and the caller has to free it.
EFI_STATUS EFIAPI LocateUdp4ServiceHandles(NOVU_DNS_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **HandleBuffer) {
  if (This == nullptr || HandleCount == nullptr || HandleBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiUdp4ServiceBindingProtocolGuid, nullptr, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    DebugTrace("DNS : Locate Handle Buffer = %r\n", Status);
  }
  return Status;
}

EFI_STATUS EFIAPI DNSInit(NOVU_DNS_PROTOCOL *This, DNS_SESSION **Session, EFI_IPv4_ADDRESS *SubnetMask) {
  if (This == nullptr || Session == nullptr || SubnetMask == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Zeroed memory matters here: FreeSession decides what to release by testing these fields for
  // null.
  auto *Record = static_cast<SESSION_RECORD *>(AllocateZeroPool(sizeof(SESSION_RECORD)));
  if (Record == nullptr) {
    DebugTrace("Allocate memory fail\n");
    return EFI_OUT_OF_RESOURCES;
  }
  DNS_SESSION *NewSession = &Record->Session;
  auto *Pack = static_cast<UDP4_PACK *>(AllocateZeroPool(sizeof(UDP4_PACK)));
  if (Pack == nullptr) {
    FreePool(Record);
    return EFI_OUT_OF_RESOURCES;
  }
  Pack->Udp4SessionData = static_cast<EFI_UDP4_SESSION_DATA *>(AllocateZeroPool(sizeof(EFI_UDP4_SESSION_DATA)));
  if (Pack->Udp4SessionData == nullptr) {
    FreePool(Pack);
    FreePool(Record);
    return EFI_OUT_OF_RESOURCES;
  }
  // The record joins the list only after all three allocations have succeeded, so the failure
  // paths above can free directly and the list never holds a session without a pack.
  Record->Next = sSessions;
  sSessions = Record;
  sCurrentPack = Pack;
  Pack->UdpInstanceHandle = nullptr;
  Pack->TransmitNotify = TransmitCallback;
  Pack->ReceiveNotify = ReceiveCallback;
  Pack->TxFlag = 0;
  Pack->RxFlag = 0;
  Pack->RemotePort = DNS_SERVER_PORT;
  // The two addresses are copied at this point. Changing the globals later does not affect a
  // session that already exists.
  Pack->StationAddress = gStationAddress;
  Pack->DnsServerAddress = gDnsServerAddress;
  Pack->SubnetMask = *SubnetMask;
  NewSession->Udp4Pack = Pack;
  NewSession->AgentHandle = This->ImageHandle;
  NewSession->ControllerHandle = This->InterfaceHandle;
  *Session = NewSession;
  return EFI_SUCCESS;
}

// Takes a session from DNSInit to the point where it can send. Each step depends on the one
// before: the child must exist before it gets events, and routes and mode data need a configured
// instance. A null device gives EFI_ABORTED, which tells it apart from the other bad arguments.
EFI_STATUS EFIAPI DNSConnect(NOVU_DNS_PROTOCOL *This, EFI_HANDLE DeviceHandle, IP4_ADDRESS_CONFIG *RouteTable,
                             DNS_SESSION *Session) {
  if (DeviceHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Session == nullptr || Session->Udp4Pack == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DebugTrace("DNS Connect start\n");
  // Only the pointer is kept, so the table remains the caller's to free.
  Session->RouteTable = RouteTable;
  gNetDeviceHandle = DeviceHandle;
  EFI_STATUS Status = OpenUdp4Instance(Session);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InitializeInstanceData(Session->Udp4Pack);
  if (EFI_ERROR(Status)) {
    CloseUdp4Instance(Session);
    return Status;
  }
  // If this or a later step fails, the child and its events stay with the session until
  // ResetDnsState releases them.
  Status = ConfigureUdp4Instance(Session);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (RouteTable != nullptr) {
    Status = DNSAddRouteTable(Session);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UDP4_PACK *Pack = Session->Udp4Pack;
  // Fetches the configuration as the driver now holds it, including the local port it picked for
  // the requested port 0. The other outputs are not wanted.
  Status = Pack->Udp4->GetModeData(Pack->Udp4, Session->Udp4CfgData, nullptr, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Pack->Udp4SessionData->SourcePort = Session->Udp4CfgData->StationPort;
  DebugTrace("DNSptr->Udp4CfgData->StationPort=%d\n", Session->Udp4CfgData->StationPort);
  return EFI_SUCCESS;
}

// Common path of both lookups. It draws a fresh transaction id for each query, so a late reply to
// an earlier query is unlikely to match. EFI_NOT_STARTED means that DNSConnect has not opened the
// child.
EFI_STATUS QueryLabels(DNS_SESSION *Session, const CHAR8 *const *Labels, UINTN LabelCount) {
  if (Session == nullptr || Session->Udp4Pack == nullptr || Session->Udp4Pack->Udp4 == nullptr) {
    return EFI_NOT_STARTED;
  }
  UINT8 Query[DNS_QUERY_BUFFER_SIZE];
  UINTN NameLength = 0;
  UINTN Length = 0;
  Session->TransactionId = NewTransactionId();
  EFI_STATUS Status = BuildDnsQuery(Labels, LabelCount, Session->TransactionId, Query, &NameLength, &Length);
  if (EFI_ERROR(Status)) {
    DebugTrace("DNS host name too long\n");
    return Status;
  }
  return RunQuery(Session, Query, NameLength, Length);
}

EFI_STATUS EFIAPI GetIPbyName(NOVU_DNS_PROTOCOL *This, DNS_SESSION *Session, const CHAR8 *HostName) {
  if (This == nullptr || HostName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name is cut at each ".": at most as many labels as fit the query buffer.
  CHAR8 Labels[DNS_MAX_ENCODED_NAME / 2 + 1][DNS_LABEL_BUFFER_SIZE];
  // The shortest non-empty label takes 2 encoded bytes, so 111 bytes hold at most 55 of them; 111
  // / 2 + 1 gives 56 slots. BuildDnsQuery applies the exact limit on the encoded length.
  const CHAR8 *Pointers[DNS_MAX_ENCODED_NAME / 2 + 1];
  UINTN Count = 0;
  UINTN LabelLength = 0;
  for (const CHAR8 *Char = HostName;; Char++) {
    // A dot and the final 0 both close the current label, so the last label is stored before the
    // loop ends.
    if (*Char == '.' || *Char == 0) {
      if (Count == sizeof(Pointers) / sizeof(Pointers[0])) {
        return EFI_INVALID_PARAMETER;
      }
      Labels[Count][LabelLength] = 0;
      Pointers[Count] = Labels[Count];
      Count++;
      LabelLength = 0;
      if (*Char == 0) {
        break;
      }
      continue;
    }
    // Checked before the character is stored: a label may have 31 characters, which leaves the
    // last of its 32 bytes for the terminator.
    if (LabelLength == DNS_MAX_LABEL_LENGTH || Count == sizeof(Pointers) / sizeof(Pointers[0])) {
      return EFI_INVALID_PARAMETER;
    }
    Labels[Count][LabelLength++] = *Char;
  }
  return QueryLabels(Session, Pointers, Count);
}

EFI_STATUS EFIAPI DNS_GetIdxIPbyName(NOVU_DNS_PROTOCOL *This, DNS_SESSION *Session) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return QueryLabels(Session, gUpdateIndexHostLabels, 3);
}

}  // namespace

const NOVU_DNS_PROTOCOL gDnsProtocolTemplate = {
    nullptr, nullptr, LocateUdp4ServiceHandles, DNSInit, DNSConnect, GetIPbyName, DNS_GetIdxIPbyName,
};

UINT32 GetRtcRandom32(VOID) {
  // Zeroed so that a failed GetTime still gives a defined value: with all fields 0 the result is
  // 0xFF000000.
  EFI_TIME Time = {};
  (void)gRT->GetTime(&Time, nullptr);
  // Day, minute and second each fit in their own byte, so the OR loses nothing. The mask is needed
  // because ~ works on the hour widened to int. Day 5 at 13:30:15 gives 0xF2051E0F, and XOR with
  // 2024 << 7 (0x3F400) makes it 0xF206EA0F.
  UINT32 Value = ((static_cast<UINT32>(~Time.Hour) & 0xFF) << 24) | (static_cast<UINT32>(Time.Day) << 16) |
                 (static_cast<UINT32>(Time.Minute) << 8) | Time.Second;
  Value ^= static_cast<UINT32>(Time.Year) << 7;
  Value ^= Time.Nanosecond;
  return Value;
}

// Writes the header, the length-prefixed labels and the question's type and class in one pass.
// Labels of 8, 9 and 3 characters encode to 9 + 10 + 4 = 23 bytes, so NameLength is 23 and Length
// is 12 + 23 + 1 + 4 = 40.
EFI_STATUS BuildDnsQuery(const CHAR8 *const *Labels, UINTN LabelCount, UINT16 TransactionId, UINT8 *Query,
                         UINTN *NameLength, UINTN *Length) {
  if (Labels == nullptr || LabelCount == 0 || Query == nullptr || NameLength == nullptr || Length == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Clearing the whole buffer sets the header counts that are not written below to 0.
  ZeroMem(Query, DNS_QUERY_BUFFER_SIZE);
  Query[0] = static_cast<UINT8>(TransactionId >> 8);
  Query[1] = static_cast<UINT8>(TransactionId);
  Query[2] = kFlagRd;
  Query[3] = 0;
  Query[5] = 1;  // QDCOUNT 1; ANCOUNT, NSCOUNT and ARCOUNT stay 0.
  UINTN At = kHeaderSize;
  for (UINTN Index = 0; Index < LabelCount; Index++) {
    const CHAR8 *Label = Labels[Index];
    UINTN Size = 0;
    while (Label != nullptr && Label[Size] != 0) {
      if (Size == DNS_MAX_LABEL_LENGTH) {
        return EFI_INVALID_PARAMETER;
      }
      Size++;
    }
    // Tested before anything is written for this label. The limit of 111 fills the buffer exactly:
    // 12 header bytes, 111 for the name, 1 for its final 0 and 4 for type and class make 128.
    if (At - kHeaderSize + 1 + Size > DNS_MAX_ENCODED_NAME) {
      return EFI_INVALID_PARAMETER;
    }
    Query[At++] = static_cast<UINT8>(Size);
    CopyMem(Query + At, Label, Size);
    At += Size;
  }
  *NameLength = At - kHeaderSize;
  Query[At++] = 0;
  Query[At++] = 0;
  Query[At++] = 1;  // QTYPE A.
  Query[At++] = 0;
  Query[At++] = 1;  // QCLASS IN.
  *Length = At;
  return EFI_SUCCESS;
}

// Works from the front of the message to the back, and each check establishes the length that the
// next reads depend on. Query and NameLength must come from BuildDnsQuery, because the question is
// compared byte for byte with what was sent.
EFI_STATUS DNSCheckReply(const UINT8 *Query, UINTN NameLength, const UINT8 *Reply, UINTN ReplyLength) {
  if (Query == nullptr || Reply == nullptr || ReplyLength < kHeaderSize) {
    DebugTrace("DNS reply too short\n");
    return EFI_PROTOCOL_ERROR;
  }
  if (Reply[0] != Query[0] || Reply[1] != Query[1]) {
    DebugTrace("Transaction ID wrong!\n");
    return EFI_PROTOCOL_ERROR;
  }
  // A reply (QR) to a standard query, with recursion available.
  if ((Reply[2] & kFlagQr) == 0 || (Reply[2] & 0x78) != 0 || (Reply[3] & kFlagRa) == 0) {
    DebugTrace("Query error: not standard query!\n");
    return EFI_PROTOCOL_ERROR;
  }
  // A nonzero response code is the server's own answer, such as 3 for a name that does not exist,
  // so it gives EFI_NOT_FOUND and not a protocol error.
  if ((Reply[3] & kRcodeMask) != 0) {
    DebugTrace("DNS server refused the name, RCODE=%d\n", Reply[3] & kRcodeMask);
    return EFI_NOT_FOUND;
  }
  if (Reply[4] != Query[4] || Reply[5] != Query[5]) {
    DebugTrace("question count wrong!\n");
    return EFI_PROTOCOL_ERROR;
  }
  // The answer count is the low byte of ANCOUNT: a reply that fits the receive buffer cannot hold
  // 256 answers, so a count of 256 or more names answers that are not there.
  UINTN AnswerCount = Reply[7];
  // The question: the same name, then QTYPE A and QCLASS IN.
  if (kHeaderSize + NameLength + 1 + 4 > ReplyLength ||
      CompareMem(Reply + kHeaderSize, Query + kHeaderSize, NameLength + 1) != 0) {
    DebugTrace("question query wrong!\n");
    return EFI_PROTOCOL_ERROR;
  }
  // Skips the header, the name and its final 0. For a 23-byte name the type is at 36 and the class
  // at 38, and the first answer record starts at 40.
  UINTN At = kHeaderSize + NameLength + 1;
  if (ReadBe16(Reply + At) != 1 || ReadBe16(Reply + At + 2) != 1) {
    DebugTrace("Not Type A,Class IN!\n");
    return EFI_PROTOCOL_ERROR;
  }
  At += 4;
  for (UINTN Index = 0; Index < AnswerCount; Index++) {
    // SkipName moves At past the record's owner name, and the second test then makes sure that the
    // 10 fixed bytes can be read.
    if (!SkipName(Reply, ReplyLength, &At) || At + kAnswerFixedSize > ReplyLength) {
      DebugTrace("DNS answer truncated\n");
      return EFI_PROTOCOL_ERROR;
    }
    UINT16 Type = ReadBe16(Reply + At);
    UINT16 Class = ReadBe16(Reply + At + 2);
    // RDLENGTH follows 2 bytes of type, 2 of class and 4 of TTL, hence offset 8.
    UINTN DataLength = ReadBe16(Reply + At + 8);
    At += kAnswerFixedSize;
    // Guards both the address copy and the step to the next record against a length that points
    // beyond the reply.
    if (At + DataLength > ReplyLength) {
      DebugTrace("DNS answer truncated\n");
      return EFI_PROTOCOL_ERROR;
    }
    // Other records are stepped over by their data length. When a CNAME (type 5) comes before the
    // address, the loop passes it and takes the A record after it.
    if (Type == 1 && Class == 1 && DataLength == 4) {
      // The only place where a lookup writes the result. After a failed query the global still
      // holds its previous value, so callers must go by the returned status.
      CopyMem(gResolvedServerAddress.Addr, Reply + At, 4);
      DebugTrace("RemoteIP = %d.%d.%d.%d\n", Reply[At], Reply[At + 1], Reply[At + 2], Reply[At + 3]);
      return EFI_SUCCESS;
    }
    At += DataLength;
  }
  DebugTrace("no IP answer!\n");
  return EFI_NOT_FOUND;
}

// Each session pointer handed out by DNSInit is invalid after this call. It needs boot services to
// be available for closing events and children.
VOID ResetDnsState(VOID) {
  ZeroMem(&gStationAddress, sizeof(gStationAddress));
  ZeroMem(&gDnsServerAddress, sizeof(gDnsServerAddress));
  gNetDeviceHandle = nullptr;
  ZeroMem(&gResolvedServerAddress, sizeof(gResolvedServerAddress));
  while (sSessions != nullptr) {
    // The link is read first, because FreeSession frees the record that contains it.
    SESSION_RECORD *Next = sSessions->Next;
    FreeSession(sSessions);
    sSessions = Next;
  }
  sCurrentPack = nullptr;
  sTimeoutFlag = 0;
}

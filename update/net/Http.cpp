// The online update's HTTP client over TCPv4.
#include "update/net/Http.h"

#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "update/net/Dns.h"
#include "update/net/ServiceChild.h"

namespace {

// The progress of the running receive, for GetDownloadProgress.
volatile UINTN sDownloadTotal = 0;
// Both counters are zero while no body is being received. During one, a total of 0 means the
// server announced no length, so a reader must not divide by it.
volatile UINTN sDownloadReceived = 0;

// The longest response head taken; a longer one is garbage.
constexpr UINTN kMaxHeadSize = 16 * 1024;

// Notification of the four token events; Context is the matching flag byte in the pack. It runs at
// TPL_CALLBACK, so code that waits on a flag has to run below that level or the flag never
// changes.
VOID EFIAPI SetFlagNotify(EFI_EVENT, VOID *Context) { *static_cast<volatile UINT8 *>(Context) = 1; }

// Compares Text with the bytes at At. The bound is tested before each byte is read, so a Text that
// would run past Length is a mismatch, not an overread. It is a prefix test: callers that need a
// whole word compare the length themselves.
BOOLEAN MatchesAt(const UINT8 *Bytes, UINTN Length, UINTN At, const CHAR8 *Text, BOOLEAN IgnoreCase) {
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    if (At + Index >= Length) {
      return FALSE;
    }
    CHAR8 A = static_cast<CHAR8>(Bytes[At + Index]);
    CHAR8 B = Text[Index];
    if (IgnoreCase) {
      // Folds ASCII letters only: 'C' (67) becomes 'c' (99). Other bytes stay as they are.
      A = (A >= 'A' && A <= 'Z') ? static_cast<CHAR8>(A + 32) : A;
      B = (B >= 'A' && B <= 'Z') ? static_cast<CHAR8>(B + 32) : B;
    }
    if (A != B) {
      return FALSE;
    }
  }
  return TRUE;
}

// Case-sensitive search. Length itself is the "not found" answer, also when From is already at or
// past the end, so callers compare the result with Length before they use it as an index.
UINTN Find(const UINT8 *Bytes, UINTN Length, UINTN From, const CHAR8 *Text) {
  for (UINTN At = From; At < Length; At++) {
    if (MatchesAt(Bytes, Length, At, Text, FALSE)) {
      return At;
    }
  }
  return Length;
}

UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// Runs one wait: Poll until the flag is set, or the deadline (seconds) passes.
EFI_STATUS WaitForFlag(TCP4_PACK *Pack, volatile UINT8 *Flag, UINTN Seconds) {
  // The timer event has no notify function, so it can be tested with CheckEvent. EFI_SUCCESS from
  // here says only that the flag was raised; whether the operation worked is in the token's
  // Status, which the caller reads afterwards.
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // SetTimer counts in units of 100 ns: 15 seconds become 150,000,000.
  Status = gBS->SetTimer(Timer, TimerRelative, static_cast<UINT64>(Seconds) * 10000000ULL);
  if (!EFI_ERROR(Status)) {
    // The flag is tested before the timer, so a completion raised by the last Poll still wins over
    // a deadline that passed meanwhile. Poll drives the TCP driver along while this loop keeps the
    // processor busy.
    while (*Flag == 0) {
      if (gBS->CheckEvent(Timer) == EFI_SUCCESS) {
        Status = EFI_TIMEOUT;
        break;
      }
      (void)Pack->Tcp4->Poll(Pack->Tcp4);
    }
  }
  (void)gBS->CloseEvent(Timer);
  // The flag is consumed on success. After a timeout it is left alone, which is one reason the
  // operations clear it again before they start.
  if (Status == EFI_SUCCESS) {
    *Flag = 0;
  }
  return Status;
}

EFI_STATUS OpenTcp4Instance(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  EFI_STATUS Status = OpenServiceChild(Session->DeviceHandle, &gEfiTcp4ServiceBindingProtocolGuid, &gEfiTcp4ProtocolGuid,
                                       Session->ImageHandle, "Tcp", &Pack->Tcp4ServiceBinding, &Pack->ChildHandle,
                                       reinterpret_cast<VOID **>(&Pack->Tcp4));
  if (EFI_ERROR(Status)) {
    Pack->Tcp4 = nullptr;  // No protocol is held after a failure.
  }
  return Status;
}

EFI_STATUS CloseTcp4Instance(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  // ChildHandle tells whether there is a child, so a second call, or one on a pack that never
  // opened, does nothing.
  if (Pack->ChildHandle == nullptr) {
    return EFI_SUCCESS;
  }
  (void)gBS->CloseProtocol(Pack->ChildHandle, &gEfiTcp4ProtocolGuid, Session->ImageHandle, Pack->ChildHandle);
  // The protocol is closed before the child that carries it is destroyed. The fields are cleared
  // whatever DestroyChild answers, so the pack counts as unopened from here on. Events and receive
  // buffer stay for a later reopen.
  EFI_STATUS Status = Pack->Tcp4ServiceBinding->DestroyChild(Pack->Tcp4ServiceBinding, Pack->ChildHandle);
  Pack->ChildHandle = nullptr;
  Pack->Tcp4 = nullptr;
  Pack->Connected = FALSE;
  return Status;
}

// Closes whichever of the four events exist and nulls them, so it copes with a half-built set and
// can be called twice.
VOID CloseEvents(TCP4_PACK *Pack) {
  EFI_EVENT *Events[] = {&Pack->ConnectToken.CompletionToken.Event, &Pack->TransmitToken.CompletionToken.Event,
                         &Pack->ReceiveToken.CompletionToken.Event, &Pack->CloseToken.CompletionToken.Event};
  for (EFI_EVENT *Event : Events) {
    if (*Event != nullptr) {
      (void)gBS->CloseEvent(*Event);
      *Event = nullptr;
    }
  }
}

// Prepares events, buffer and descriptors after the child was opened. Each event keeps a pointer
// to a flag inside the pack, so the pack must stay at its address until CloseEvents has run.
EFI_STATUS InitializeInstanceData(TCP4_PACK *Pack) {
  struct {
    EFI_EVENT *Event;
    volatile UINT8 *Flag;
  } Events[] = {{&Pack->ConnectToken.CompletionToken.Event, &Pack->ConnectFlag},
                {&Pack->TransmitToken.CompletionToken.Event, &Pack->TransmitFlag},
                {&Pack->ReceiveToken.CompletionToken.Event, &Pack->ReceiveFlag},
                {&Pack->CloseToken.CompletionToken.Event, &Pack->CloseFlag}};
  for (auto &Entry : Events) {
    // A pack reopened after HTTPDisconnect still has its events; creating new ones would leak the
    // old.
    if (*Entry.Event != nullptr) {
      continue;
    }
    EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlagNotify,
                                         const_cast<UINT8 *>(Entry.Flag), Entry.Event);
    if (EFI_ERROR(Status)) {
      *Entry.Event = nullptr;
      // Drops the whole set, including events from an earlier open, so that the next attempt
      // starts from nulls.
      CloseEvents(Pack);
      return Status;
    }
  }
  if (Pack->ReceiveBuffer == nullptr) {
    // One more byte than a receive takes, so that the received text can be terminated.
    Pack->ReceiveBuffer = static_cast<UINT8 *>(AllocateZeroPool(HTTP_RECEIVE_BUFFER_SIZE + 1));
    if (Pack->ReceiveBuffer == nullptr) {
      // ReceiveBuffer is null here, so the events are all there is to undo; the caller closes the
      // child.
      CloseEvents(Pack);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  Pack->TxData.Push = TRUE;
  Pack->TxData.Urgent = FALSE;
  Pack->TxData.FragmentCount = 1;
  Pack->TransmitToken.Packet.TxData = &Pack->TxData;
  Pack->RxData.UrgentFlag = FALSE;
  Pack->RxData.DataLength = HTTP_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentTable[0].FragmentBuffer = Pack->ReceiveBuffer;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  Pack->CloseToken.AbortOnClose = FALSE;
  return EFI_SUCCESS;
}

// Fills the option and configuration blocks inside the session. The configuration points at the
// option block, so both have to live as long as the Configure call uses them. It runs before each
// connect and reads gResolvedServerAddress then, so the server's address must be resolved by that
// time.
VOID PrepareConfiguration(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  EFI_TCP4_OPTION *Option = &Session->TcpOption;
  ZeroMem(Option, sizeof(*Option));
  Option->ReceiveBufferSize = 65535;
  Option->SendBufferSize = 65535;
  Option->MaxSynBackLog = 5;
  Option->ConnectionTimeout = 15;
  Option->DataRetries = 12;
  Option->FinTimeout = 2;
  Option->TimeWaitTimeout = 1;
  Option->KeepAliveProbes = 6;
  Option->KeepAliveTime = 7200;
  Option->KeepAliveInterval = 30;
  Option->EnableNagle = TRUE;
  EFI_TCP4_CONFIG_DATA *Config = &Session->TcpConfig;
  ZeroMem(Config, sizeof(*Config));
  Config->TypeOfService = 0;
  Config->TimeToLive = 128;
  // The station address and mask given to HTTPInit are used instead of the interface's default
  // address.
  Config->AccessPoint.UseDefaultAddress = FALSE;
  Config->AccessPoint.StationAddress = Pack->StationAddress;
  Config->AccessPoint.SubnetMask = Pack->SubnetMask;
  // Port 0 lets the TCP driver choose a free local port for each connection.
  Config->AccessPoint.StationPort = 0;
  Config->AccessPoint.RemoteAddress = gResolvedServerAddress;
  Config->AccessPoint.RemotePort = Pack->RemotePort;
  // An active open: this side calls the server and does not listen.
  Config->AccessPoint.ActiveFlag = TRUE;
  Config->ControlOption = Option;
}

// Adds the table's routes to the configured child. The caller has checked that the session has a
// table; an empty one is fine and adds nothing.
EFI_STATUS HTTPAddRouteTable(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  IP4_ADDRESS_CONFIG *Table = Session->RouteTable;
  if (Table->RouteTableSize != 0 && Table->RouteTable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Table->RouteTableSize; Index++) {
    IP4_ROUTE_ENTRY *Entry = &Table->RouteTable[Index];
    const UINT8 *Gateway = Entry->GatewayAddress.Addr;
    if ((Gateway[0] | Gateway[1] | Gateway[2] | Gateway[3]) == 0) {
      continue;
    }
    // FALSE means add; TRUE would delete the route.
    EFI_STATUS Status = Pack->Tcp4->Routes(Pack->Tcp4, FALSE, &Entry->SubnetAddress, &Entry->SubnetMask,
                                           &Entry->GatewayAddress);
    if (EFI_ERROR(Status)) {
      DebugTrace("Tcp Add Route Fail, Status = %r\n", Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Configures the child, installs the routes and connects.
EFI_STATUS ConnectPack(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  // The order matters: routes can be added only to a configured instance, and they must be in
  // place before the connect sends its first packet. The caller resets the child with
  // EndConnection beforehand, as a configured instance refuses a second configuration.
  PrepareConfiguration(Session, Pack);
  EFI_STATUS Status = Pack->Tcp4->Configure(Pack->Tcp4, &Session->TcpConfig);
  if (EFI_ERROR(Status)) {
    DebugTrace("TCP Configure Fail = %r\n", Status);
    return Status;
  }
  if (Session->RouteTable != nullptr) {
    Status = HTTPAddRouteTable(Session, Pack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Cancelling an earlier token signals its event too and so raises the flag. Without this reset
  // such a leftover would end the new wait at once.
  Pack->ConnectFlag = 0;
  Pack->ConnectToken.CompletionToken.Status = EFI_NOT_READY;
  Status = Pack->Tcp4->Connect(Pack->Tcp4, &Pack->ConnectToken);
  if (EFI_ERROR(Status)) {
    DebugTrace("TCP Connect Fail = %r\n", Status);
    return Status;
  }
  Status = WaitForFlag(Pack, &Pack->ConnectFlag, HTTP_CONNECT_SECONDS);
  // The token is still queued in the driver after a failed wait. Cancel takes it back, so that the
  // pack can use it again.
  if (EFI_ERROR(Status)) {
    (void)Pack->Tcp4->Cancel(Pack->Tcp4, &Pack->ConnectToken.CompletionToken);
    DebugTrace("TCP Connect timeout\n");
    return Status;
  }
  // The wait has shown that the attempt is over; the token tells whether it was accepted or, for
  // example, refused by the server.
  Status = Pack->ConnectToken.CompletionToken.Status;
  DebugTrace("TCP Connect = %r\n", Status);
  Pack->Connected = !EFI_ERROR(Status);
  return Status;
}

// Ends the connection of a pack (the server may have closed its side already) and unconfigures
// the child, so that the next GET connects afresh.
VOID EndConnection(TCP4_PACK *Pack) {
  if (Pack->Tcp4 == nullptr) {
    return;
  }
  // Close is asked for only on an established connection. Its outcome is ignored, because the
  // Configure call with null below resets the instance in either case.
  if (Pack->Connected) {
    Pack->CloseFlag = 0;
    Pack->CloseToken.AbortOnClose = FALSE;
    if (!EFI_ERROR(Pack->Tcp4->Close(Pack->Tcp4, &Pack->CloseToken))) {
      (void)WaitForFlag(Pack, &Pack->CloseFlag, HTTP_CLOSE_SECONDS);
    }
    Pack->Connected = FALSE;
  }
  (void)Pack->Tcp4->Configure(Pack->Tcp4, nullptr);
}

// Accepts the characters 0x21 to 0x7E and refuses an empty text. "/a b" fails at the blank, which
// would otherwise end the request target early.
BOOLEAN IsRequestText(const CHAR8 *Text) {
  // Host and path go into the request as they stand: no blanks, controls or line breaks that
  // would end the request line or add headers.
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    UINT8 Char = static_cast<UINT8>(Text[Index]);
    if (Char <= ' ' || Char >= 0x7F) {
      return FALSE;
    }
  }
  return Text[0] != 0;
}

EFI_STATUS HttpTransmit(TCP4_PACK *Pack, const CHAR8 *Request, UINTN Length) {
  // One fragment carries the whole request, so DataLength and FragmentLength must be the same
  // number.
  Pack->TxData.DataLength = static_cast<UINT32>(Length);
  Pack->TxData.FragmentCount = 1;
  Pack->TxData.FragmentTable[0].FragmentLength = static_cast<UINT32>(Length);
  Pack->TxData.FragmentTable[0].FragmentBuffer = const_cast<CHAR8 *>(Request);
  Pack->TransmitToken.Packet.TxData = &Pack->TxData;
  Pack->TransmitToken.CompletionToken.Status = EFI_NOT_READY;
  Pack->TransmitFlag = 0;
  EFI_STATUS Status = Pack->Tcp4->Transmit(Pack->Tcp4, &Pack->TransmitToken);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The request buffer lives on the caller's stack: the transmit must be over before it returns.
  Status = WaitForFlag(Pack, &Pack->TransmitFlag, HTTP_TRANSMIT_SECONDS);
  // A transmit that timed out is cancelled, or the driver could go on reading a buffer whose stack
  // frame is gone.
  if (EFI_ERROR(Status)) {
    (void)Pack->Tcp4->Cancel(Pack->Tcp4, &Pack->TransmitToken.CompletionToken);
    return Status;
  }
  return Pack->TransmitToken.CompletionToken.Status;
}

// Arms a receive and waits for it; the bytes are in the pack's buffer.
EFI_STATUS ReceiveSegment(TCP4_PACK *Pack, UINTN *Got) {
  // The driver writes the received sizes into this descriptor. It is set up afresh each time, or a
  // segment of 1460 bytes would limit the next receive to 1460.
  Pack->RxData.DataLength = HTTP_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentCount = 1;
  Pack->RxData.FragmentTable[0].FragmentLength = HTTP_RECEIVE_BUFFER_SIZE;
  Pack->RxData.FragmentTable[0].FragmentBuffer = Pack->ReceiveBuffer;
  Pack->ReceiveToken.Packet.RxData = &Pack->RxData;
  Pack->ReceiveToken.CompletionToken.Status = EFI_NOT_READY;
  Pack->ReceiveFlag = 0;
  *Got = 0;
  EFI_STATUS Status = Pack->Tcp4->Receive(Pack->Tcp4, &Pack->ReceiveToken);
  // A close by the server can show up here as EFI_CONNECTION_FIN or later in the token's Status.
  // Both are passed on unchanged, so the caller needs a single test for the end of the stream.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The deadline applies to one segment, not to the whole response: a slow download goes on as
  // long as something arrives within each period.
  Status = WaitForFlag(Pack, &Pack->ReceiveFlag, HTTP_RECEIVE_SECONDS);
  if (EFI_ERROR(Status)) {
    (void)Pack->Tcp4->Cancel(Pack->Tcp4, &Pack->ReceiveToken.CompletionToken);
    DebugTrace("HTTP receive timeout\n");
    return Status;
  }
  Status = Pack->ReceiveToken.CompletionToken.Status;
  if (!EFI_ERROR(Status)) {
    *Got = Pack->RxData.DataLength > HTTP_RECEIVE_BUFFER_SIZE ? HTTP_RECEIVE_BUFFER_SIZE : Pack->RxData.DataLength;
    // Got is at most 4096, so the terminator lands at index 4096 at the latest, the extra byte of
    // the buffer. The bytes stay valid until the next receive.
    Pack->ReceiveBuffer[*Got] = 0;
  }
  return Status;
}

// The handle array is allocated by the boot service; on success the caller has to free it with
// FreePool.
EFI_STATUS EFIAPI LocateTcp4ServiceHandles(NOVU_HTTP_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **HandleBuffer) {
  if (This == nullptr || HandleCount == nullptr || HandleBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiTcp4ServiceBindingProtocolGuid, nullptr, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    DebugTrace("HTTP : Locate Handle Buffer = %r\n", Status);
  }
  return Status;
}

// Relies on zeroed memory: null Tcp4, ChildHandle and event fields are how the other functions see
// that nothing has been opened yet. Answers null when the pool is exhausted.
TCP4_PACK *NewPack(EFI_IPv4_ADDRESS Station, EFI_IPv4_ADDRESS Mask) {
  auto *Pack = static_cast<TCP4_PACK *>(AllocateZeroPool(sizeof(TCP4_PACK)));
  if (Pack != nullptr) {
    Pack->StationAddress = Station;
    Pack->SubnetMask = Mask;
    Pack->RemotePort = HTTP_SERVER_PORT;
  }
  return Pack;
}

VOID FreePack(HTTP_SESSION *Session, TCP4_PACK *Pack) {
  if (Pack == nullptr) {
    return;
  }
  // Taken apart from the top down: the connection needs the child, the child's tokens need the
  // events, and the events point at flags in the pack, which therefore goes last.
  EndConnection(Pack);
  (void)CloseTcp4Instance(Session, Pack);
  CloseEvents(Pack);
  if (Pack->ReceiveBuffer != nullptr) {
    FreePool(Pack->ReceiveBuffer);
  }
  FreePool(Pack);
}

// Only allocates and stores addresses; no child is opened before HTTPConnect. The caller owns the
// session and its Session pointer is written on success alone.
EFI_STATUS EFIAPI HTTPInit(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION **Session, EFI_IPv4_ADDRESS StationAddress,
                           EFI_IPv4_ADDRESS SubnetMask) {
  if (This == nullptr || Session == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *NewSession = static_cast<HTTP_SESSION *>(AllocateZeroPool(sizeof(HTTP_SESSION)));
  if (NewSession == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NewSession->CommandContext = NewPack(StationAddress, SubnetMask);
  NewSession->SecondContext = NewPack(StationAddress, SubnetMask);
  if (NewSession->CommandContext == nullptr || NewSession->SecondContext == nullptr) {
    // Works on the half-built session, since a null pack is skipped and the zeroed buffer pointers
    // are not freed.
    FreeHttpSession(NewSession);
    return EFI_OUT_OF_RESOURCES;
  }
  NewSession->ImageHandle = This->ImageHandle;
  NewSession->ControllerHandle = This->Handle;
  *Session = NewSession;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HTTPConnect(NOVU_HTTP_PROTOCOL *This, EFI_HANDLE Tcp4ServiceHandle, IP4_ADDRESS_CONFIG *RouteTable,
                              HTTP_SESSION *Session) {
  // Tested ahead of the other arguments, so a missing service handle answers EFI_ABORTED even if
  // more is wrong.
  if (Tcp4ServiceHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Session == nullptr || Session->CommandContext == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the pointer is kept. HTTP_GET reconnects with it later, so the table must outlive the
  // session's last connect.
  Session->RouteTable = RouteTable;
  Session->DeviceHandle = Tcp4ServiceHandle;
  gNetDeviceHandle = Tcp4ServiceHandle;
  TCP4_PACK *Pack = Session->CommandContext;
  // The child is opened once and serves later connects; HTTPDisconnect nulls Tcp4, after which
  // this branch runs again.
  if (Pack->Tcp4 == nullptr) {
    EFI_STATUS Status = OpenTcp4Instance(Session, Pack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = InitializeInstanceData(Pack);
    // Closing the child nulls Tcp4, so a later call repeats the whole setup and does not find a
    // child without events.
    if (EFI_ERROR(Status)) {
      (void)CloseTcp4Instance(Session, Pack);
      return Status;
    }
  }
  // Ends a connection left from an earlier call and unconfigures the child, which ConnectPack
  // depends on.
  EndConnection(Pack);
  return ConnectPack(Session, Pack);
}

// Unlike EndConnection it reports how the close went and then destroys the child. A call after a
// successful one answers EFI_NOT_STARTED.
EFI_STATUS EFIAPI HTTPDisconnect(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION *Session) {
  if (This == nullptr || Session == nullptr || Session->CommandContext == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TCP4_PACK *Pack = Session->CommandContext;
  if (Pack->Tcp4 == nullptr) {
    return EFI_NOT_STARTED;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Pack->Connected) {
    Pack->CloseFlag = 0;
    Pack->CloseToken.AbortOnClose = FALSE;
    Status = Pack->Tcp4->Close(Pack->Tcp4, &Pack->CloseToken);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = WaitForFlag(Pack, &Pack->CloseFlag, HTTP_CLOSE_SECONDS);
    if (!EFI_ERROR(Status)) {
      Status = Pack->CloseToken.CompletionToken.Status;
    }
    // Cleared even when the close timed out. The child is then kept and the error returned; a
    // second call skips the close and goes straight on to destroying the child.
    Pack->Connected = FALSE;
  }
  if (!EFI_ERROR(Status)) {
    Status = CloseTcp4Instance(Session, Pack);
  }
  return Status;
}

// Copies the two counters one after the other without touching a session, so it can be called from
// a timer callback while a download is running.
EFI_STATUS EFIAPI GetDownloadProgress(NOVU_DOWNLOAD_PROTOCOL *This, UINTN *Total, UINTN *Received) {
  if (Total == nullptr || Received == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Total = sDownloadTotal;
  *Received = sDownloadReceived;
  return EFI_SUCCESS;
}

}  // namespace

// Defined with the index and download steps.
EFI_STATUS EFIAPI GET_Idx(NOVU_HTTP_PROTOCOL *This, HTTP_SESSION *Session, const CHAR8 *Host, const CHAR8 *Path);
EFI_STATUS EFIAPI Download_File(NOVU_DOWNLOAD_PROTOCOL *This, const CHAR8 *Host, const CHAR8 *Path, UINT8 Unpack,
                                UINT8 Copy, UINT8 **Image, UINTN *ImageSize);

// Initialised by position, so the order must follow the struct. The first three nulls are
// ImageHandle, Handle and Session: HTTPInit copies the two handles out of This, so they have to be
// filled in a writable copy before it is called. The later null is Reserved.
const NOVU_HTTP_PROTOCOL gHttpProtocolTemplate = {
    nullptr, nullptr, nullptr, LocateTcp4ServiceHandles, StrToIp, HTTPInit, HTTPConnect, GET_Idx, nullptr,
    HTTPDisconnect,
};

// The leading null is the Session pointer, which a writable copy can hold.
const NOVU_DOWNLOAD_PROTOCOL gDownloadProtocolTemplate = {nullptr, Download_File, GetDownloadProgress};

EFI_STATUS EFIAPI StrToIp(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address) {
  if (Text == nullptr || Address == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR8 Narrow[128];
  UINTN Length = 0;
  // At most 127 characters are looked at, which leaves room for the terminator that ends all later
  // scans.
  while (Length < sizeof(Narrow) - 1 && Text[Length] != 0) {
    Narrow[Length] = static_cast<CHAR8>(Text[Length]);
    Length++;
  }
  Narrow[Length] = 0;
  auto IsBlank = [](CHAR8 Char) { return Char == ' ' || Char == '\t' || Char == '\n' || Char == '\r'; };
  UINTN At = 0;
  while (IsBlank(Narrow[At])) {
    At++;
  }
  // The bytes are gathered here first, so a fault in the last part does not leave a half-written
  // address.
  UINT8 Parts[4];
  for (UINTN Part = 0; Part < 4; Part++) {
    if (Part != 0) {
      if (Narrow[At] != '.') {
        return EFI_SUCCESS;
      }
      At++;
    }
    if (Narrow[At] < '0' || Narrow[At] > '9') {
      return EFI_SUCCESS;
    }
    UINTN Value = 0;
    UINTN Digits = 0;
    while (Narrow[At] >= '0' && Narrow[At] <= '9') {
      Value = Value * 10 + static_cast<UINTN>(Narrow[At] - '0');
      // "256" fails on the value and "0001" on its fourth digit. Leading zeros do not mean octal:
      // "010" is 10. Testing at each digit also keeps Value from overflowing.
      if (Value > 255 || ++Digits > 3) {
        return EFI_SUCCESS;
      }
      At++;
    }
    Parts[Part] = static_cast<UINT8>(Value);
  }
  if (Narrow[At] != 0 && !IsBlank(Narrow[At])) {
    return EFI_SUCCESS;
  }
  CopyMem(Address->Addr, Parts, 4);
  return EFI_SUCCESS;
}

UINTN GetResponseCode(const CHAR8 *Text, UINTN Length) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Text);
  UINTN At = Find(Bytes, Length, 0, "HTTP/");
  // Covers both a cut-off line and no match at all: Find then answers Length, and Length + 12 is
  // past the end.
  if (At + 12 > Length) {
    return 0;
  }
  UINTN Code = 0;
  // In "HTTP/1.1 200" the version fills places 5 to 7 and the blank is 8, so the code sits at 9,
  // 10 and 11.
  for (UINTN Index = 9; Index < 12; Index++) {
    UINT8 Digit = Bytes[At + Index];
    if (Digit < '0' || Digit > '9') {
      return 0;
    }
    Code = Code * 10 + (Digit - '0');
  }
  return Code;
}

// Holds no state between calls: the receiver hands over the whole head again after each segment.
// Head is zeroed first and filled along the way, so it is meaningful only after EFI_SUCCESS. A
// body coding other than identity answers EFI_UNSUPPORTED.
EFI_STATUS ParseHttpResponseHead(const UINT8 *Bytes, UINTN Length, HTTP_RESPONSE_HEAD *Head) {
  if (Bytes == nullptr || Head == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Head, sizeof(*Head));
  UINTN End = Find(Bytes, Length, 0, "\r\n\r\n");
  // Asks for more bytes until 16384 are exceeded; beyond that a head without an empty line is
  // given up.
  if (End == Length) {
    return Length > kMaxHeadSize ? EFI_PROTOCOL_ERROR : EFI_NOT_READY;
  }
  if (End > kMaxHeadSize) {
    return EFI_PROTOCOL_ERROR;
  }
  // Steps over the CR LF CR LF. For "HTTP/1.1 200 OK" and no header lines, End is 15 and the body
  // starts at 19.
  Head->BodyOffset = End + 4;
  // Status line: "HTTP/1.x NNN" then a blank or the end of the line.
  if (!MatchesAt(Bytes, End, 0, "HTTP/1.", FALSE) || End < 12 || Bytes[7] < '0' || Bytes[7] > '9' ||
      Bytes[8] != ' ') {
    return EFI_PROTOCOL_ERROR;
  }
  UINTN Code = GetResponseCode(reinterpret_cast<const CHAR8 *>(Bytes), End);
  // GetResponseCode's 0 for missing digits falls under the first test. The second refuses a fourth
  // digit, as in "HTTP/1.1 2000"; when End is 12 the line stops right after the code.
  if (Code < 100 || (End > 12 && Bytes[12] != ' ' && Bytes[12] != '\r')) {
    return EFI_PROTOCOL_ERROR;
  }
  Head->StatusCode = Code;
  // Header lines: "Name: value", each ended by CR LF.
  UINTN Line = Find(Bytes, End + 2, 0, "\r\n") + 2;
  // End + 2 takes in the first CR LF of the terminator, so the last header line finds its own line
  // end. Without header lines Line already equals End + 2 and the loop does not run.
  while (Line < End + 2) {
    UINTN LineEnd = Find(Bytes, End + 2, Line, "\r\n");
    UINTN Colon = Line;
    while (Colon < LineEnd && Bytes[Colon] != ':') {
      UINT8 Char = Bytes[Colon];
      // A blank in the name is refused, which also rules out continuation lines, as they begin
      // with a blank or tab.
      if (Char <= ' ' || Char >= 0x7F) {
        return EFI_PROTOCOL_ERROR;
      }
      Colon++;
    }
    // A line without a colon, or with nothing before it, is not a header.
    if (Colon == LineEnd || Colon == Line) {
      return EFI_PROTOCOL_ERROR;
    }
    // Since LineEnd is the first CR LF pair, a CR or LF met here stands alone and is refused with
    // the other controls. Bytes from 0x80 up are let through.
    for (UINTN At = Colon + 1; At < LineEnd; At++) {
      if (Bytes[At] < ' ' && Bytes[At] != '\t') {
        return EFI_PROTOCOL_ERROR;
      }
    }
    UINTN Value = Colon + 1;
    while (Value < LineEnd && (Bytes[Value] == ' ' || Bytes[Value] == '\t')) {
      Value++;
    }
    // MatchesAt would accept a longer name with the same beginning, so the length of 14 makes it
    // an exact match.
    if (Colon - Line == 14 && MatchesAt(Bytes, Colon, Line, "Content-Length", TRUE)) {
      UINT64 Number = 0;
      UINTN At = Value;
      if (At == LineEnd) {
        return EFI_PROTOCOL_ERROR;
      }
      for (; At < LineEnd && Bytes[At] >= '0' && Bytes[At] <= '9'; At++) {
        // Checked before multiplying: up to 1844674407370955160 the step gives at most
        // 18446744073709551609, which fits 64 bits whatever the digit. Anything larger is refused.
        if (Number > (0xFFFFFFFFFFFFFFFFULL - 9) / 10) {
          return EFI_PROTOCOL_ERROR;
        }
        Number = Number * 10 + (Bytes[At] - '0');
      }
      while (At < LineEnd && (Bytes[At] == ' ' || Bytes[At] == '\t')) {
        At++;
      }
      // Only blanks may follow the digits, so "12, 12" fails. A repeated header passes if it
      // states the same number.
      if (At != LineEnd || (Head->HasContentLength && Head->ContentLength != Number)) {
        return EFI_PROTOCOL_ERROR;
      }
      Head->HasContentLength = TRUE;
      Head->ContentLength = Number;
    } else if (Colon - Line == 17 && MatchesAt(Bytes, Colon, Line, "Transfer-Encoding", TRUE)) {
      // A coded body (chunked) is not decoded here: refused rather than stored wrong.
      if (!(LineEnd - Value == 8 && MatchesAt(Bytes, LineEnd, Value, "identity", TRUE))) {
        return EFI_UNSUPPORTED;
      }
    }
    Line = LineEnd + 2;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HTTP_GET(HTTP_SESSION *Session, const CHAR8 *Host, const CHAR8 *Path) {
  if (Session == nullptr || Session->CommandContext == nullptr || Host == nullptr || Path == nullptr ||
      !IsRequestText(Host) || !IsRequestText(Path) || Path[0] != '/') {
    return HTTP_FAILURE;
  }
  TCP4_PACK *Pack = Session->CommandContext;
  // HTTP_GET can reconnect but does not open the child; HTTPConnect must have done that.
  if (Pack->Tcp4 == nullptr) {
    return EFI_NOT_STARTED;
  }
  // One connection per request: the server closes it after its response.
  if (!Pack->Connected) {
    // The first GET uses the connection HTTPConnect made. Later ones arrive here, because
    // HTTP_RecieveFile ends the connection after each response; the reset must come before the new
    // configuration.
    EndConnection(Pack);
    EFI_STATUS Status = ConnectPack(Session, Pack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  const CHAR8 *Parts[] = {"GET ", Path, " HTTP/1.1\r\n", "Accept: */*\r\n", "Host: ", Host, "\r\n",
                          "Connection: close\r\n", "\r\n"};
  CHAR8 Request[HTTP_REQUEST_BUFFER_SIZE];
  UINTN Length = 0;
  for (const CHAR8 *Part : Parts) {
    UINTN PartLength = AsciiLength(Part);
    // The >= keeps one byte for the terminator, so the request has at most 1023 characters. The
    // fixed parts take 57, which leaves 966 for host and path together.
    if (Length + PartLength >= sizeof(Request)) {
      DebugTrace("HTTP request too long\n");
      return HTTP_FAILURE;
    }
    CopyMem(Request + Length, Part, PartLength);
    Length += PartLength;
  }
  Request[Length] = 0;
  DebugTrace("HTTP GET %a\n", Path);
  EFI_STATUS Status = HttpTransmit(Pack, Request, Length);
  if (EFI_ERROR(Status)) {
    DebugTrace("HTTP transmit fail = %r\n", Status);
    return HTTP_FAILURE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HTTP_RecieveFile(HTTP_SESSION *Session, TCP4_PACK *Context, UINT8 **Body, UINTN *Length) {
  if (Session == nullptr || Context == nullptr || Context->Tcp4 == nullptr || Body == nullptr || Length == nullptr) {
    return HTTP_FAILURE;
  }
  *Body = nullptr;
  *Length = 0;
  // The head loop goes on only while at most 16384 bytes are stored, so one more segment of up to
  // 4096 still fits.
  UINT8 *Head = static_cast<UINT8 *>(AllocatePool(kMaxHeadSize + HTTP_RECEIVE_BUFFER_SIZE));
  if (Head == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // These are declared ahead of the first goto because C++ does not allow a jump to Done past an
  // initialisation.
  UINTN HeadLength = 0;
  HTTP_RESPONSE_HEAD Parsed = {};
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 *Buffer = nullptr;
  UINTN Capacity = 0;
  UINTN Received = 0;
  BOOLEAN Finished = FALSE;
  // The head: segments until the empty line.
  while (TRUE) {
    UINTN Got = 0;
    Status = ReceiveSegment(Context, &Got);
    if (EFI_ERROR(Status)) {
      DebugTrace("HTTP receive head fail = %r\n", Status);
      // An early close and a timeout stay distinguishable for the caller; other errors become
      // HTTP_FAILURE.
      Status = Status == EFI_CONNECTION_FIN || Status == EFI_TIMEOUT ? Status : HTTP_FAILURE;
      goto Done;
    }
    CopyMem(Head + HeadLength, Context->ReceiveBuffer, Got);
    HeadLength += Got;
    Status = ParseHttpResponseHead(Head, HeadLength, &Parsed);
    if (Status == EFI_SUCCESS) {
      break;
    }
    if (Status != EFI_NOT_READY || HeadLength > kMaxHeadSize) {
      DebugTrace("HTTP response head refused\n");
      Status = HTTP_FAILURE;
      goto Done;
    }
  }
  if (Parsed.StatusCode != 200) {
    DebugTrace("HTTP status %d\n", Parsed.StatusCode);
    Status = HTTP_FAILURE;
    goto Done;
  }
  // Compared while still 64 bits wide, before the length is cast to UINTN and used for the
  // allocation.
  if (Parsed.HasContentLength && Parsed.ContentLength > HTTP_MAX_BODY_SIZE) {
    DebugTrace("HTTP Content-Length too large\n");
    Status = HTTP_FAILURE;
    goto Done;
  }
  // A known length is allocated once; an unknown one grows up to the cap. One byte more keeps
  // the body terminated for the text readers.
  Capacity = Parsed.HasContentLength ? static_cast<UINTN>(Parsed.ContentLength) : HTTP_RECEIVE_BUFFER_SIZE;
  Buffer = static_cast<UINT8 *>(AllocateZeroPool(Capacity + 1));
  if (Buffer == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Done;
  }
  sDownloadTotal = Parsed.HasContentLength ? Capacity : 0;
  sDownloadReceived = 0;
  {
    // The last head segment often brings the start of the body. With 4096 bytes received and
    // BodyOffset 300, the first pass stores 3796 bytes before anything more is received.
    UINTN First = HeadLength - Parsed.BodyOffset;
    const UINT8 *Bytes = Head + Parsed.BodyOffset;
    while (TRUE) {
      if (!Parsed.HasContentLength && Received + First > Capacity) {
        UINTN NewCapacity = Capacity;
        // Doubles from 4096: with 4096 bytes stored and 1460 new ones, 5556 are needed and 8192
        // are taken. The cap is itself 4096 times a power of two, so a body of exactly that size
        // is still accepted.
        while (NewCapacity < Received + First) {
          NewCapacity *= 2;
        }
        if (NewCapacity > HTTP_MAX_BODY_SIZE) {
          DebugTrace("HTTP body too large\n");
          Status = HTTP_FAILURE;
          goto Done;
        }
        UINT8 *Grown = static_cast<UINT8 *>(ReallocateZeroPool(Buffer, Capacity + 1, NewCapacity + 1));
        if (Grown == nullptr) {
          Status = EFI_OUT_OF_RESOURCES;
          goto Done;
        }
        // Buffer changes only after the growth succeeded; until then it names the old block, which
        // Done frees.
        Buffer = Grown;
        Capacity = NewCapacity;
      }
      UINTN Take = First;
      if (Received + Take > Capacity) {
        Take = Capacity - Received;  // Bytes past the announced length are not the body.
      }
      CopyMem(Buffer + Received, Bytes, Take);
      Received += Take;
      sDownloadReceived = Received;
      // With a known length the loop ends here without waiting for the server's close. A
      // Content-Length of 0 ends on the first pass with an empty, terminated buffer.
      if (Parsed.HasContentLength && Received == Capacity) {
        Finished = TRUE;
        break;
      }
      UINTN Got = 0;
      Status = ReceiveSegment(Context, &Got);
      if (Status == EFI_CONNECTION_FIN) {
        // Without a length the close ends the body; with one it is cut short.
        Finished = !Parsed.HasContentLength;
        if (!Finished) {
          DebugTrace("HTTP body truncated at %d bytes\n", Received);
        }
        break;
      }
      if (EFI_ERROR(Status)) {
        // EFI_CONNECTION_FIN was dealt with above, so a timeout is the one status here that is
        // kept.
        Status = Status == EFI_TIMEOUT ? Status : HTTP_FAILURE;
        goto Done;
      }
      // The next pass copies these bytes out of the shared receive buffer before it arms another
      // receive.
      First = Got;
      Bytes = Context->ReceiveBuffer;
    }
  }
  if (!Finished) {
    Status = EFI_CONNECTION_FIN;
    goto Done;
  }
  // Received is at most Capacity and the buffer has Capacity + 1 bytes, so the terminator fits
  // even in a full one.
  Buffer[Received] = 0;
  *Body = Buffer;
  *Length = Received;
  // The caller owns the body now and frees it with FreePool; the null keeps the cleanup below from
  // freeing it.
  Buffer = nullptr;
  Status = EFI_SUCCESS;

Done:
  // The connection served its one response.
  EndConnection(Context);
  if (Buffer != nullptr) {
    FreePool(Buffer);
  }
  FreePool(Head);
  // A finished and a failed download both show 0 of 0 afterwards, so the result must be taken from
  // the status, not from the progress.
  sDownloadTotal = 0;
  sDownloadReceived = 0;
  return Status;
}

VOID FreeHttpSession(HTTP_SESSION *Session) {
  if (Session == nullptr) {
    return;
  }
  // The packs go first, because closing their children still uses the session's ImageHandle.
  // RouteTable is not freed: it belongs to the caller of HTTPConnect.
  FreePack(Session, Session->CommandContext);
  FreePack(Session, Session->SecondContext);
  if (Session->Rom != nullptr) {
    FreePool(Session->Rom);
  }
  if (Session->ZipData != nullptr) {
    FreePool(Session->ZipData);
  }
  if (Session->IdexDataptr != nullptr) {
    FreePool(Session->IdexDataptr);
  }
  FreePool(Session);
}

VOID ResetHttpState(VOID) {
  sDownloadTotal = 0;
  sDownloadReceived = 0;
}

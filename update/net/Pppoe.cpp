// PPPoE discovery and session transport (RFC 2516) on a managed-network child.
#include "update/net/Pppoe.h"

#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

namespace {

// The destination of a PADI, and the address ReceiveDiscoveryPacket compares with to refuse
// replies that were broadcast.
const UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// PPPOEInit copies four bytes of this, without the terminator, because tag values are counted and
// not NUL-terminated.
const CHAR8 kServiceName[] = "BIOS";

// Every context made, so that a reset can give back what they hold.
struct SERVICE_RECORD {
  PPPOE_SERVICE Service;  // First: the record is handed out as its service.
  SERVICE_RECORD *Next;
};
// Newest first. PPPOEInit links a record before its first step that can fail, so ResetPppoeState
// also finds contexts that were only partly set up.
SERVICE_RECORD *sServices = nullptr;
// Set only when PublishNovuPppoeData installed the block itself. It stays null when an existing
// block was found and reused, so a reset does not free memory that belongs to someone else.
NOVU_PPPOE_DATA *sPublished = nullptr;
EFI_HANDLE sPublishedHandle = nullptr;

// One per frame in flight. The network stack uses the token, the transmit data and the frame after
// Transmit has returned, so they live here on the heap until PPPOESendFrameDone frees them.
struct SEND_RECORD {
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA TxData;
  UINT8 *Frame;
};

// The bytes 05 DC read as 0x05DC, which is 1500.
UINT16 ReadBe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] << 8 | Bytes[1]); }
VOID WriteBe16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value >> 8);
  Bytes[1] = static_cast<UINT8>(Value);
}
// Total size as the frame's own length field (bytes 18 and 19) claims it: a length of 16 gives the
// header plus 16. For a received frame this is the peer's claim and must be compared with the
// received size before it is used as a bound.
UINTN FrameSize(const UINT8 *Frame) { return ReadBe16(Frame + 18) + static_cast<UINTN>(PPPOE_HEADER_SIZE); }

// One line for a frame and one with its first 30 payload bytes. The payload of authentication
// packets carries the login name and password (PAP) or the login name (CHAP): it is never shown.
VOID LogFrame(const CHAR8 *Prefix, const UINT8 *Frame, UINTN Size) {
  if (Size < PPPOE_HEADER_SIZE) {
    return;
  }
  DebugTrace("%a: Protocol Type=%x, VersionType=%x, code=%02x, Session ID=%04x, Length=%04x\n", Prefix,
             ReadBe16(Frame + 12), Frame[14], Frame[15], ReadBe16(Frame + 16), ReadBe16(Frame + 18));
  UINTN Payload = Size - PPPOE_HEADER_SIZE;
  // A session payload begins with the two-byte PPP protocol, and it is tested before any payload
  // byte is printed. Moving the hex dump above this test would put credentials in the trace.
  if (ReadBe16(Frame + 12) == PPPOE_ETHER_SESSION && Payload >= 2) {
    UINT16 Protocol = ReadBe16(Frame + PPPOE_HEADER_SIZE);
    if (Protocol == PPP_PROTOCOL_PAP || Protocol == PPP_PROTOCOL_CHAP) {
      DebugTrace("  (authentication payload not shown)\n");
      return;
    }
  }
  // Thirty bytes take three characters each, so Used reaches at most 90 and the terminator still
  // fits in the 92.
  CHAR8 Line[30 * 3 + 2];
  UINTN Used = 0;
  static const CHAR8 kHex[] = "0123456789abcdef";
  for (UINTN Index = 0; Index < Payload && Index < 30; Index++) {
    UINT8 Byte = Frame[PPPOE_HEADER_SIZE + Index];
    Line[Used++] = kHex[Byte >> 4];
    Line[Used++] = kHex[Byte & 0xF];
    Line[Used++] = ' ';
  }
  Line[Used] = 0;
  DebugTrace("  %a\n", Line);
}

// A zeroed discovery frame of Capacity bytes with its header.
UINT8 *NewDiscoveryFrame(PPPOE_SERVICE *Service, UINTN Capacity, const UINT8 *Destination, UINT8 Code) {
  // Zeroing matters: the payload length starts at 0, which AddTag reads to find where the first
  // tag goes, and the session ID stays 0, as PADI and PADR need.
  UINT8 *Frame = static_cast<UINT8 *>(AllocateZeroPool(Capacity));
  if (Frame == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return nullptr;
  }
  CopyMem(Frame, Destination, 6);
  CopyMem(Frame + 6, Service->SessionInfo->OwnAddress.Addr, 6);
  WriteBe16(Frame + 12, PPPOE_ETHER_DISCOVERY);
  Frame[14] = PPPOE_VERSION_TYPE;
  Frame[15] = Code;
  return Frame;
}

// Starts or repeats discovery. Called by PPPOEDiscovery for the first try and by PPPOETimer for
// the repeats.
EFI_STATUS SendPadi(PPPOE_SERVICE *Service) {
  UINT8 *Frame = NewDiscoveryFrame(Service, PPPOE_DISCOVERY_FRAME_SIZE, kBroadcast, PPPOE_CODE_PADI);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Counts up for each try, so a late PADO that answers an earlier PADI no longer passes
  // HostUniqMatches.
  Service->PPPOEHostUniq++;
  PPPOE_CONFIG *Config = Service->Config;
  UINT32 Uniq = Service->PPPOEHostUniq;  // Little-endian on the wire, as the counter is held.
  if (EFI_ERROR(AddTag(Frame, PPPOE_DISCOVERY_FRAME_SIZE, PPPOE_TAG_SERVICE_NAME, Config->ServiceName,
                       static_cast<UINT16>(Config->ServiceNameLength))) ||
      EFI_ERROR(AddTag(Frame, PPPOE_DISCOVERY_FRAME_SIZE, PPPOE_TAG_HOST_UNIQ, &Uniq, 4))) {
    // The frame has not yet been handed to PPPOE_Send_Frame, so it is still freed here.
    FreePool(Frame);
    return EFI_ABORTED;
  }
  return PPPOE_Send_Frame(Service, nullptr, Frame);
}

// Asks the chosen AC for a session, repeating the cookie kept from its PADO. PPPOEReceivePADO must
// have stored the AC address first, as it becomes the destination.
EFI_STATUS SendPadr(PPPOE_SERVICE *Service) {
  PPPOE_CONFIG *Config = Service->Config;
  // Sized for its tags: an AC-Cookie of any length the PADO could carry fits.
  UINTN Capacity = PPPOE_HEADER_SIZE + 4 + Config->ServiceNameLength + 8 + 4 + Config->AcCookieLength;
  // A 4-byte name and a 16-byte cookie need 36 bytes of tags: 8 for the name, 8 for the Host-Uniq
  // and 20 for the cookie. Small requests are raised to the usual discovery frame size.
  if (Capacity < PPPOE_DISCOVERY_FRAME_SIZE) {
    Capacity = PPPOE_DISCOVERY_FRAME_SIZE;
  }
  UINT8 *Frame = NewDiscoveryFrame(Service, Capacity, Service->SessionInfo->AcAddress.Addr, PPPOE_CODE_PADR);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The PADR gets a value of its own, so the PADS must echo this one and not the one sent in the
  // PADI.
  Service->PPPOEHostUniq++;
  UINT32 Uniq = Service->PPPOEHostUniq;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Config->ServiceNameLength != 0) {
    Status = AddTag(Frame, Capacity, PPPOE_TAG_SERVICE_NAME, Config->ServiceName,
                    static_cast<UINT16>(Config->ServiceNameLength));
  }
  if (!EFI_ERROR(Status)) {
    Status = AddTag(Frame, Capacity, PPPOE_TAG_HOST_UNIQ, &Uniq, 4);
  }
  if (!EFI_ERROR(Status) && Config->AcCookieLength != 0) {
    Status = AddTag(Frame, Capacity, PPPOE_TAG_AC_COOKIE, Config->AcCookie, static_cast<UINT16>(Config->AcCookieLength));
  }
  // Each step above is skipped once one has failed, so the first error arrives here and the unsent
  // frame is freed once.
  if (EFI_ERROR(Status)) {
    DebugTrace("PADR tags do not fit\n");
    FreePool(Frame);
    return Status;
  }
  return PPPOE_Send_Frame(Service, nullptr, Frame);
}

// Ends the session at the AC. No tags are added, so the length field stays 0 and just the header
// is sent.
EFI_STATUS SendPadt(PPPOE_SERVICE *Service) {
  UINT8 *Frame =
      NewDiscoveryFrame(Service, PPPOE_DISCOVERY_FRAME_SIZE, Service->SessionInfo->AcAddress.Addr, PPPOE_CODE_PADT);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The session ID is kept as the two bytes came off the wire and is copied back unswapped.
  // Passing it through WriteBe16 would reverse it on a little-endian machine.
  CopyMem(Frame + 16, &Service->SessionInfo->SessionId, 2);
  return PPPOE_Send_Frame(Service, nullptr, Frame);
}

// Sets which frames the child receives. PPPOEInit and PPPOE_Stop pass the discovery EtherType;
// PPPOEReceivePADS passes 0, which turns the type filter off. The receive paths therefore check
// the EtherType themselves.
EFI_STATUS PPPOEConfigureMnp(PPPOE_SERVICE *Service, UINT16 EtherType) {
  EFI_MANAGED_NETWORK_CONFIG_DATA *Config = &Service->MnpConfig;
  ZeroMem(Config, sizeof(*Config));
  Config->ReceivedQueueTimeoutValue = 0;
  Config->TransmitQueueTimeoutValue = 0;
  Config->ProtocolTypeFilter = EtherType;
  Config->EnableUnicastReceive = TRUE;
  Config->EnableMulticastReceive = FALSE;
  Config->EnableBroadcastReceive = TRUE;
  Config->EnablePromiscuousReceive = FALSE;
  Config->FlushQueuesOnReset = TRUE;
  Config->EnableReceiveTimestamps = FALSE;
  Config->DisableBackgroundPolling = FALSE;
  return Service->Mnp->Configure(Service->Mnp, Config);
}

// Periodic tick that drives the retries in the two discovery states and watches LCP and IPCP
// during a session. PPPOEDiscovery learns of a failure through ErrorCode, which is set here.
VOID EFIAPI PPPOETimer(EFI_EVENT, VOID *Context) {
  auto *Service = static_cast<PPPOE_SERVICE *>(Context);
  Service->TimerTicks = Service->TimerTicks + 1;
  PPPOE_CONFIG *Config = Service->Config;
  switch (Service->PPPOEState) {
    case PPPOE_STATE_PADI_SENT:
    case PPPOE_STATE_PADR_SENT: {
      BOOLEAN Padi = Service->PPPOEState == PPPOE_STATE_PADI_SENT;
      // The first PADI or PADR is sent elsewhere and not counted. PPPOE_MAX_RETRIES ticks
      // therefore send repeats, and the tick after them gives up.
      if (Config->RetryCount < PPPOE_MAX_RETRIES) {
        Config->RetryCount++;
        DebugTrace(Padi ? "PPPOE Debug Message:sending PADI\n" : "PPPOE Debug Message:sending PADR\n");
        (void)(Padi ? SendPadi(Service) : SendPadr(Service));
      } else {
        DebugTrace(Padi ? "PPPOE Debug Message:PADI retries exceeded\n" : "PPPOE Debug Message:PADR retries exceeded\n");
        // The error code is what ends the waiting loop in PPPOEDiscovery; the IDLE state that
        // PPPOETerminate sets would not.
        Service->ErrorCode = PPPOE_ERROR_DISCOVERY;
        PPPOETerminate(Service);
      }
      break;
    }
    case PPPOE_STATE_SESSION: {
      // Without an LCP service the state counts as INITIAL. The range test relies on the numeric
      // order of the PPP state values, so renumbering them changes what counts as an error.
      UINT16 Lcp = gLcpService != nullptr ? gLcpService->LCPCurrentState : PPP_STATE_INITIAL;
      if (Lcp >= PPP_STATE_STARTING && Lcp <= PPP_STATE_STOPPED) {
        Service->ErrorCode = PPPOE_ERROR_LCP;
      }
      // Checked after LCP, so when both are in the failing range the IPCP error replaces the LCP
      // one.
      UINT8 Ipcp = gIpcpData != nullptr ? gIpcpData->IPCPCurrentState : PPP_STATE_INITIAL;
      if (Ipcp >= PPP_STATE_STARTING && Ipcp <= PPP_STATE_STOPPED) {
        Service->ErrorCode = PPPOE_ERROR_IPCP;
      }
      break;
    }
    default:
      DebugTrace("PPPOE Debug Message:strange state %d\n", Service->PPPOEState);
      break;
  }
}

// The error tag names, as the trace shows them.
const CHAR8 *ErrorTagName(UINT16 Type) {
  // Serves both as the text for the trace and as the test for an error tag: a null result means
  // the type is not one of the three.
  switch (Type) {
    case PPPOE_TAG_SERVICE_NAME_ERROR:
      return "Service-Name-Error";
    case PPPOE_TAG_AC_SYSTEM_ERROR:
      return "AC-System-Error";
    case PPPOE_TAG_GENERIC_ERROR:
      return "Generic-Error";
    default:
      return nullptr;
  }
}

// Tag walk over a checked discovery frame: a tag at Offset, null at the end of the payload or at
// an End-Of-List tag.
const UINT8 *GetFirstTag(const UINT8 *Frame, UINTN Size) {
  UINTN End = FrameSize(Frame);
  // The claimed end must lie within Size and leave room for one four-byte tag header, or the reads
  // below would pass the payload.
  if (End > Size || End < PPPOE_HEADER_SIZE + 4) {
    return nullptr;
  }
  const UINT8 *Tag = Frame + PPPOE_HEADER_SIZE;
  // A tag whose value would run past the end is treated like the end of the list, so callers can
  // read Length bytes at Tag + 4 without a further check.
  if (ReadBe16(Tag) == PPPOE_TAG_END_OF_LIST || PPPOE_HEADER_SIZE + 4 + static_cast<UINTN>(ReadBe16(Tag + 2)) > End) {
    return nullptr;
  }
  return Tag;
}
// Tag must be a pointer that GetFirstTag or this method returned for the same frame, because its
// length field is used unchecked to step forward.
const UINT8 *GetNextTag(const UINT8 *Frame, UINTN Size, const UINT8 *Tag) {
  UINTN End = FrameSize(Frame);
  if (End > Size) {
    return nullptr;
  }
  // A tag at offset 20 with a 4-byte value puts the next one at 28: 20 + 4 for the header + 4 for
  // the value.
  UINTN Next = static_cast<UINTN>(Tag - Frame) + 4 + ReadBe16(Tag + 2);
  if (Next + 4 > End) {
    return nullptr;
  }
  const UINT8 *Candidate = Frame + Next;
  if (ReadBe16(Candidate) == PPPOE_TAG_END_OF_LIST || Next + 4 + ReadBe16(Candidate + 2) > End) {
    return nullptr;
  }
  return Candidate;
}

// Lengths are compared first, and two empty values are equal without a memory comparison, so null
// pointers are accepted when both lengths are 0.
BOOLEAN SameBytes(const UINT8 *A, UINTN ALength, const UINT8 *B, UINTN BLength) {
  return ALength == BLength && (ALength == 0 || CompareMem(A, B, ALength) == 0);
}

// Keeps a copy of Value in *Field (replacing what it held).
BOOLEAN Record(UINT8 **Field, UINT32 *FieldLength, const UINT8 *Value, UINT16 Length) {
  // The copy is made before the old value is freed, so when memory runs out the field keeps its
  // former content and length.
  UINT8 *Copy = static_cast<UINT8 *>(AllocateCopyPool(Length, Value));
  if (Copy == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return FALSE;
  }
  FreePoolAndClear(Field);
  *Field = Copy;
  *FieldLength = Length;
  return TRUE;
}

// Reads four bytes, so callers check the tag length first. The bytes 02 01 00 00 give 0x0102, the
// little-endian order in which SendPadi and SendPadr put the counter on the wire.
BOOLEAN HostUniqMatches(const PPPOE_SERVICE *Service, const UINT8 *Value) {
  UINT32 Uniq = static_cast<UINT32>(Value[0]) | static_cast<UINT32>(Value[1]) << 8 |
                static_cast<UINT32>(Value[2]) << 16 | static_cast<UINT32>(Value[3]) << 24;
  return Uniq == Service->PPPOEHostUniq;
}

// Gathers the tags first and decides afterwards, since they may come in any order. A refused offer
// leaves the state at PADI_SENT, so the timer keeps sending PADIs and another offer can still be
// taken. The tag pointers refer to Frame and must not be kept; what is needed later is copied with
// Record.
VOID PPPOEReceivePADO(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  PPPOE_CONFIG *Config = Service->Config;
  const UINT8 *HostUniq = nullptr;
  const UINT8 *AcName = nullptr;
  UINT16 AcNameLength = 0;
  const UINT8 *AcCookie = nullptr;
  UINT16 AcCookieLength = 0;
  const CHAR8 *Error = nullptr;
  BOOLEAN ServiceMatched = FALSE;
  const UINT8 *Tag = GetFirstTag(Frame, Size);
  if (Tag == nullptr) {
    DebugTrace("HaveHostUniq = 0\n");
    return;
  }
  for (; Tag != nullptr; Tag = GetNextTag(Frame, Size, Tag)) {
    UINT16 Type = ReadBe16(Tag);
    UINT16 Length = ReadBe16(Tag + 2);
    const UINT8 *Value = Tag + 4;
    switch (Type) {
      case PPPOE_TAG_SERVICE_NAME:
        // An offer may list several services, so one match is enough and a later different name
        // does not undo it.
        if (!ServiceMatched && SameBytes(Value, Length, Config->ServiceName, Config->ServiceNameLength)) {
          ServiceMatched = TRUE;
        }
        break;
      case PPPOE_TAG_AC_NAME:
        AcName = Value;
        AcNameLength = Length;
        break;
      case PPPOE_TAG_AC_COOKIE:
        // When the tag is repeated, the last one counts.
        AcCookie = Value;
        AcCookieLength = Length;
        break;
      case PPPOE_TAG_HOST_UNIQ:
        // HostUniqMatches reads exactly four bytes, so another length drops the whole offer here.
        if (Length != 4) {
          DebugTrace("Host-Uniq tag has wrong length: %x\n", Length);
          return;
        }
        HostUniq = Value;
        break;
      default:
        if (ErrorTagName(Type) != nullptr) {
          Error = ErrorTagName(Type);
        }
        break;
    }
  }
  if (HostUniq == nullptr) {
    DebugTrace("HaveHostUniq = 0\n");
    return;
  }
  if (AcName == nullptr) {
    DebugTrace("ACName == NULL\n");
    return;
  }
  if (Error != nullptr) {
    DebugTrace("ERROR Type\n");
    return;
  }
  if (!HostUniqMatches(Service, HostUniq)) {
    DebugTrace("HostUniq = %x PPPOEService->PPPOEHostUniq = %x\n", HostUniq[0], Service->PPPOEHostUniq);
    return;
  }
  if (!ServiceMatched) {
    DebugTrace("CheckPassFlag = %x\n", ServiceMatched);
    return;
  }
  // The first accepted AC name is kept, and later offers must carry the same one until
  // PPPOETerminate clears it. With nothing recorded yet, a non-empty name is copied into the
  // configuration.
  if (Config->AcName != nullptr) {
    if (!SameBytes(AcName, AcNameLength, Config->AcName, Config->AcNameLength)) {
      DebugTrace("AC Name different with earlier record\n");
      return;
    }
  } else if (AcNameLength != 0 && !Record(&Config->AcName, &Config->AcNameLength, AcName, AcNameLength)) {
    return;
  }
  // With a cookie on record, an offer without one is also refused: its length 0 differs from the
  // recorded length.
  if (Config->AcCookie != nullptr) {
    if (!SameBytes(AcCookie, AcCookieLength, Config->AcCookie, Config->AcCookieLength)) {
      DebugTrace("AC Cookie different with earlier record\n");
      return;
    }
  } else if (AcCookie != nullptr && AcCookieLength != 0 &&
             !Record(&Config->AcCookie, &Config->AcCookieLength, AcCookie, AcCookieLength)) {
    return;
  }
  // The offer's source address becomes the peer for the PADR, the PADT and the session frames. It
  // must be stored before SendPadr, which uses it as the destination.
  CopyMem(Service->SessionInfo->AcAddress.Addr, Frame + 6, 6);
  // The state changes before the PADR goes out, so the PADS is accepted when it arrives. If the
  // send fails, the timer repeats the PADR from this state.
  Service->PPPOEState = PPPOE_STATE_PADR_SENT;
  Config->RetryCount = 0;
  (void)SendPadr(Service);
}

// Completes discovery. It needs a matching Host-Uniq, a Service-Name and no error tag; otherwise
// it returns with the state still PADR_SENT, and the timer repeats the request.
VOID PPPOEReceivePADS(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  PPPOE_CONFIG *Config = Service->Config;
  const UINT8 *ServiceName = nullptr;
  UINT16 ServiceNameLength = 0;
  const UINT8 *HostUniq = nullptr;
  const CHAR8 *Error = nullptr;
  for (const UINT8 *Tag = GetFirstTag(Frame, Size); Tag != nullptr; Tag = GetNextTag(Frame, Size, Tag)) {
    UINT16 Type = ReadBe16(Tag);
    UINT16 Length = ReadBe16(Tag + 2);
    if (Type == PPPOE_TAG_SERVICE_NAME) {
      if (ServiceName != nullptr) {
        DebugTrace("more than one service name received\n");
      }
      ServiceName = Tag + 4;
      ServiceNameLength = Length;
      // The name is not NUL-terminated on the wire: only a bounded copy is shown.
      CHAR8 Shown[33];
      // At most 32 bytes are copied, which leaves the last of the 33 for the terminator even when
      // the tag is longer.
      UINTN Take = Length < 32 ? Length : 32;
      CopyMem(Shown, ServiceName, Take);
      Shown[Take] = 0;
      DebugTrace("ServiceName = %a\n", Shown);
    } else if (Type == PPPOE_TAG_HOST_UNIQ) {
      if (Length != 4) {
        DebugTrace("Host-Uniq tag has wrong length: %d\n", Length);
        return;
      }
      HostUniq = Tag + 4;
    } else if (ErrorTagName(Type) != nullptr) {
      Error = ErrorTagName(Type);
    }
  }
  UINT16 SessionId;
  // Copied without swapping. The test against 0 works in either byte order, and the stored bytes
  // go back to the wire as they are.
  CopyMem(&SessionId, Frame + 16, 2);
  // An error tag together with a nonzero session ID is dropped without a trace; with ID 0 the
  // error name is traced further down.
  if (HostUniq == nullptr || ServiceName == nullptr || (Error != nullptr && SessionId != 0)) {
    return;
  }
  if (!HostUniqMatches(Service, HostUniq)) {
    DebugTrace("wrong Host-Uniq: 0x%x\n", HostUniq[0]);
    return;
  }
  if (Error != nullptr) {
    DebugTrace("ErrorType: %a\n", Error);
    return;
  }
  // Stored before the service name is compared, because the SendPadt for an unwanted service takes
  // the ID from here.
  Service->SessionInfo->SessionId = SessionId;
  if (Config->ServiceNameLength != 0 &&
      !SameBytes(ServiceName, ServiceNameLength, Config->ServiceName, Config->ServiceNameLength)) {
    // The AC opened a session for another service: it is ended at once.
    (void)SendPadt(Service);
    Service->ErrorCode = PPPOE_ERROR_DISCOVERY;
    // The state is still PADR_SENT, so PPPOETerminate sends no PADT of its own; that is why one is
    // sent explicitly above. It also frees the configured service name, so nothing may compare
    // with it afterwards.
    PPPOETerminate(Service);
    return;
  }
  // This ends the wait in PPPOEDiscovery and lets ReceiveSessionPacket accept frames.
  Service->PPPOEState = PPPOE_STATE_SESSION;
  PPP_CONTEXT *Ppp = Service->PppContext;
  Ppp->Phase = PPP_PHASE_LCP;
  Ppp->LinkUp = 1;
  // Both EtherTypes from now on: session frames, and the AC's PADT.
  EFI_STATUS Status = PPPOEConfigureMnp(Service, 0);
  if (EFI_ERROR(Status)) {
    DebugTrace("Mnp Configuration Data Fail = %r\n", Status);
  }
  // LCP starts in REQ_SENT once the PPP context is in the LCP phase with its link up. The service
  // pointer is null after a reset, hence the test.
  if (gLcpService != nullptr) {
    gLcpService->LCPCurrentState = PPP_STATE_REQ_SENT;
  }
}

// The header check of a frame of Size bytes (what was received).
BOOLEAN CheckPPPOEHeader(const UINT8 *Frame, UINTN Size) {
  // Version and type share one byte and are compared together. The caller must have made sure that
  // the full header was received.
  if (Frame[14] != PPPOE_VERSION_TYPE) {
    DebugTrace("Wrong Type: 0x%x\n", Frame[14]);
    return FALSE;
  }
  if (FrameSize(Frame) > Size) {
    DebugTrace("Wrong Length: %d\n", ReadBe16(Frame + 18));
    return FALSE;
  }
  return TRUE;
}

// Checks the whole list before any tag is used, so one malformed tag rejects the frame. Needs
// CheckPPPOEHeader first, because it trusts the frame's length field as the end.
BOOLEAN TagsValid(const UINT8 *Frame) {
  UINTN End = FrameSize(Frame);
  UINTN Offset = PPPOE_HEADER_SIZE;
  while (Offset < End) {
    // One to three bytes left over cannot hold a tag header.
    if (End - Offset < 4) {
      return FALSE;
    }
    UINT16 Type = ReadBe16(Frame + Offset);
    UINT16 Length = ReadBe16(Frame + Offset + 2);
    // An End-Of-List tag must be empty, and whatever follows it is not looked at.
    if (Type == PPPOE_TAG_END_OF_LIST) {
      return Length == 0;
    }
    // With 12 payload bytes, a first tag of length 8 fills the frame exactly, while length 9 is
    // refused because 12 - 0 - 4 leaves 8.
    if (static_cast<UINTN>(Length) > End - Offset - 4) {
      return FALSE;
    }
    Offset += 4 + static_cast<UINTN>(Length);
  }
  return TRUE;
}

// Checks size, header and tags in that order, since each check relies on the one before, then
// passes the frame on by its code. A packet is acted on only in the state that waits for it: PADO
// after a PADI, PADS after a PADR, PADT during a session.
VOID ReceiveDiscoveryPacket(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  if (Size < PPPOE_HEADER_SIZE) {
    DebugTrace("Receive Discovery Packet Size Error\n");
    return;
  }
  if (!CheckPPPOEHeader(Frame, Size)) {
    DebugTrace("Packet is Invalid\n");
    return;
  }
  if (!TagsValid(Frame)) {
    DebugTrace("Tags is Invalid\n");
    return;
  }
  UINT16 SessionId;
  CopyMem(&SessionId, Frame + 16, 2);
  BOOLEAN Broadcast = CompareMem(Frame, kBroadcast, 6) == 0;
  switch (Frame[15]) {
    case PPPOE_CODE_PADO:
      if (SessionId != 0) {
        DebugTrace("PADO with nonzero session id\n");
      } else if (Broadcast) {
        DebugTrace("PADO Destion is broadcast address\n");
      } else if (Service->PPPOEState != PPPOE_STATE_PADI_SENT) {
        DebugTrace("State Error: %d\n", Service->PPPOEState);
      } else {
        Service->Config->RetryCount = 0;
        PPPOEReceivePADO(Service, Frame, Size);
      }
      break;
    case PPPOE_CODE_PADS:
      if (Broadcast) {
        DebugTrace("PADO Destion is broadcast address\n");
      } else if (Service->PPPOEState != PPPOE_STATE_PADR_SENT) {
        DebugTrace("State Error: %d\n", Service->PPPOEState);
      } else {
        Service->Config->RetryCount = 0;
        PPPOEReceivePADS(Service, Frame, Size);
      }
      break;
    case PPPOE_CODE_PADT:
      if (Broadcast) {
        DebugTrace("PADT Destion is broadcast address\n");
      } else if (SessionId == 0) {
        DebugTrace("PADT with 0 session id\n");
      } else if (Service->PPPOEState != PPPOE_STATE_SESSION) {
        DebugTrace("State Error: %d\n", Service->PPPOEState);
      } else {
        Service->Config->RetryCount = 0;
        DebugTrace("PPPOEReceivePADT\n");
        // Both the session ID and the sender must be those of the current session, so a PADT for
        // another session has no effect on this one.
        if (SessionId == Service->SessionInfo->SessionId &&
            CompareMem(Frame + 6, Service->SessionInfo->AcAddress.Addr, 6) == 0) {
          // The AC has already closed the session. Marking it TERMINATED, not SESSION, means that
          // a later PPPOETerminate clears the records without sending a PADT back.
          Service->PPPOEState = PPPOE_STATE_TERMINATED;
          Service->ErrorCode = PPPOE_ERROR_DISCOVERY;
          // The session information is no longer valid for the data path.
          if (sPublished != nullptr) {
            sPublished->Active = 0;
          }
        }
      }
      break;
    default:
      DebugTrace("PPPOE Debug Message: unkown packet code 0x%x\n", Frame[15]);
      break;
  }
}

// Lets a frame through to PPP only if its EtherType, header, code, session ID, source and
// destination all fit the current session. Anything else is dropped without an answer.
VOID ReceiveSessionPacket(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  PPP_CONTEXT *Ppp = Service->PppContext;
  Ppp->Service = Service;
  Ppp->SessionInfo = Service->SessionInfo;
  if (Size < PPPOE_HEADER_SIZE) {
    DebugTrace("Receive Discovery Packet Size Error\n");
    return;
  }
  if (ReadBe16(Frame + 12) != PPPOE_ETHER_SESSION) {
    return;  // Another EtherType on the shared filter.
  }
  if (!CheckPPPOEHeader(Frame, Size)) {
    DebugTrace("Packet is Invalid\n");
    return;
  }
  if (Frame[15] != PPPOE_CODE_SESSION) {
    DebugTrace("Session stage packet with non-0 code\n");
    return;
  }
  // Two raw bytes are compared, as SessionInfo holds the ID in wire order. The state test also
  // stops frames that arrive after a PADT.
  if (Service->PPPOEState != PPPOE_STATE_SESSION || CompareMem(Frame + 16, &Service->SessionInfo->SessionId, 2) != 0) {
    DebugTrace("Session id is no match\n");
    return;
  }
  if (CompareMem(Frame + 6, Service->SessionInfo->AcAddress.Addr, 6) != 0) {
    DebugTrace("Packet not from expected server\n");
    return;
  }
  // Requires our own unicast address, which also rules out broadcast frames that the receive
  // filter lets in.
  if (CompareMem(Frame, Service->SessionInfo->OwnAddress.Addr, 6) != 0) {
    DebugTrace("Packet is not directly for us\n");
    return;
  }
  // Counts accepted session frames, not everything received.
  Service->SessionFrameCount++;
  PPPReceivePacket(Ppp, Frame, Size);
}

// Runs when the network stack has finished with a transmit, whether it worked or not, and gives
// back the frame, the event and the record. The record goes last because it holds the frame
// pointer.
VOID EFIAPI PPPOESendFrameDone(EFI_EVENT Event, VOID *Context) {
  auto *Send = static_cast<SEND_RECORD *>(Context);
  FreePool(Send->Frame);
  (void)gBS->CloseEvent(Event);
  FreePool(Send);
}

VOID Receive_PPPOE_Frame(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Size) {
  PPPOEHandleReceivedFrame(Service, Frame, Size);
}

// Turns a completed receive into one flat frame, hands it to the handler, recycles the network
// stack's buffer and queues the same token again. A single token serves all reception.
VOID EFIAPI PPPOEReceiveNotify(EFI_EVENT, VOID *Context) {
  auto *Receive = static_cast<PPPOE_RECEIVE_RECORD *>(Context);
  PPPOE_SERVICE *Service = Receive->Service;
  Service->LastReceiveToken = &Receive->Token;
  EFI_MANAGED_NETWORK_RECEIVE_DATA *Rx = Receive->Token.Packet.RxData;
  // The Cancel in PPPOE_Stop completes the token with an error status; returning here keeps it
  // from being queued again.
  if (EFI_ERROR(Receive->Token.Status) || Rx == nullptr) {
    DebugTrace("Mnp error, Status=%r.\n", Receive->Token.Status);
    return;
  }
  // The frame as one block: addresses, EtherType, then what followed the media header.
  UINTN Size = 14 + static_cast<UINTN>(Rx->DataLength);
  UINT8 *Flat = static_cast<UINT8 *>(AllocatePool(Size));
  // The addresses and the data are checked before copying; an empty payload is allowed to have no
  // data pointer.
  if (Flat != nullptr && Rx->DestinationAddress != nullptr && Rx->SourceAddress != nullptr &&
      (Rx->DataLength == 0 || Rx->PacketData != nullptr)) {
    CopyMem(Flat, Rx->DestinationAddress, 6);
    CopyMem(Flat + 6, Rx->SourceAddress, 6);
    WriteBe16(Flat + 12, Rx->ProtocolType);
    CopyMem(Flat + 14, Rx->PacketData, Rx->DataLength);
    // The flat frame is freed right after this call, so a handler must copy what it wants to keep.
    Receive->Handler(Service, Flat, Size);
  } else if (Flat == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
  }
  if (Flat != nullptr) {
    FreePool(Flat);
  }
  // Signalling returns the receive buffer to the network stack, so it must come after the copy
  // above; Rx may not be read from here on.
  if (Rx->RecycleSignal != nullptr) {
    (void)gBS->SignalEvent(Rx->RecycleSignal);
  }
  // The handler may have stopped reception (PPPOE_Stop from a callback is not made, but a
  // terminated context keeps receiving for its PADT).
  if (Service->ReceiveRecord == Receive) {
    // The token still holds the last result, so its status and data pointer are reset before it is
    // used again.
    Receive->Token.Status = EFI_NOT_READY;
    Receive->Token.Packet.RxData = nullptr;
    EFI_STATUS Status = Service->Mnp->Receive(Service->Mnp, &Receive->Token);
    if (EFI_ERROR(Status)) {
      DebugTrace("Mnp Receive = %r\n", Status);
    }
  }
}

// Releases whatever a context got, including one whose PPPOEInit stopped halfway: the record
// starts zeroed, so null marks what was not obtained. The timer goes first, since its tick uses
// the configuration and the PPP context freed below.
VOID FreeService(SERVICE_RECORD *Record) {
  PPPOE_SERVICE *Service = &Record->Service;
  if (Service->TimerEvent != nullptr) {
    (void)gBS->SetTimer(Service->TimerEvent, TimerCancel, 0);
    (void)gBS->CloseEvent(Service->TimerEvent);
  }
  // Configuring with null resets the child and ends outstanding requests. It has to precede
  // freeing the receive record, which holds a token that may still be queued.
  if (Service->Mnp != nullptr) {
    (void)Service->Mnp->Configure(Service->Mnp, nullptr);
  }
  if (Service->ReceiveRecord != nullptr) {
    (void)gBS->CloseEvent(Service->ReceiveRecord->Token.Event);
    FreePool(Service->ReceiveRecord);
  }
  if (Service->MnpChildHandle != nullptr) {
    (void)gBS->CloseProtocol(Service->MnpChildHandle, &gEfiManagedNetworkProtocolGuid, Service->AgentHandle,
                             Service->MnpChildHandle);
    (void)Service->MnpServiceBinding->DestroyChild(Service->MnpServiceBinding, Service->MnpChildHandle);
  }
  if (Service->Ip4ChildHandle != nullptr) {
    (void)gBS->CloseProtocol(Service->Ip4ChildHandle, &gEfiIp4ProtocolGuid, Service->AgentHandle,
                             Service->Ip4ChildHandle);
    (void)Service->Ip4ServiceBinding->DestroyChild(Service->Ip4ServiceBinding, Service->Ip4ChildHandle);
  }
  // The configuration itself belongs to the caller of PPPOEInit; just the buffers hanging from it
  // are freed. It is null when init failed before attaching it.
  if (Service->Config != nullptr) {
    FreePoolAndClear(&Service->Config->ServiceName);
    FreePoolAndClear(&Service->Config->AcName);
    FreePoolAndClear(&Service->Config->AcCookie);
  }
  if (Service->PppContext != nullptr) {
    // Frees what the PPP layer holds in the context, so it must run before the context's own
    // memory goes.
    PPPEnvironmentFree(Service->PppContext);
    FreePool(Service->PppContext);
  }
  if (Service->SessionInfo != nullptr) {
    FreePool(Service->SessionInfo);
  }
  // The service is part of the record, so Service is invalid after this.
  FreePool(Record);
}

// On success the firmware allocates the handle array, and the caller has to free it.
EFI_STATUS EFIAPI LocateMnpServiceHandles(NOVU_PPPOE_PROTOCOL *, UINTN *HandleCount, EFI_HANDLE **HandleBuffer) {
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiManagedNetworkServiceBindingProtocolGuid, nullptr, HandleCount, HandleBuffer);
  if (EFI_ERROR(Status)) {
    DebugTrace("Error: Locate Handle Buffer = %r\n", Status);
  }
  return Status;
}

// Creates a context: opens the MNP and IP4 children, fills in the configuration, sets up PPP and
// starts the timer. A failing step returns without undoing the earlier ones; the record stays in
// sServices and ResetPppoeState releases it. Config is kept by pointer and must outlive the
// context.
EFI_STATUS EFIAPI PPPOEInit(NOVU_PPPOE_PROTOCOL *This, EFI_HANDLE ControllerHandle, PPPOE_SERVICE **Context,
                            PPPOE_CONFIG *Config) {
  if (ControllerHandle == nullptr) {
    return EFI_ABORTED;
  }
  if (This == nullptr || Context == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The credentials must end within their fields and fit the authentication records.
  UINTN NameLength = AsciiStrnLenS(Config->Login_Name, PPPOE_CREDENTIAL_FIELD);
  // The bounded length stops at the field's end, so a field without a terminator is not read
  // beyond its own bytes.
  UINTN PasswordLength = AsciiStrnLenS(Config->Login_Password, PPPOE_CREDENTIAL_FIELD);
  if (NameLength > PPP_MAX_CREDENTIAL || PasswordLength > PPP_MAX_CREDENTIAL) {
    DebugTrace("Login name or password too long\n");
    return EFI_INVALID_PARAMETER;
  }
  auto *Record = static_cast<SERVICE_RECORD *>(AllocateZeroPool(sizeof(SERVICE_RECORD)));
  if (Record == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // Linked before the first firmware call, so a failure below does not lose the record.
  Record->Next = sServices;
  sServices = Record;
  PPPOE_SERVICE *Service = &Record->Service;
  *Context = Service;
  Service->AgentHandle = This->ImageHandle;
  Service->ControllerHandle = ControllerHandle;

  EFI_STATUS Status = gBS->HandleProtocol(ControllerHandle, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                          reinterpret_cast<VOID **>(&Service->MnpServiceBinding));
  if (EFI_ERROR(Status)) {
    DebugTrace("Locate Mnp Service Binding Fail = %r\n", Status);
    return Status;
  }
  Status = Service->MnpServiceBinding->CreateChild(Service->MnpServiceBinding, &Service->MnpChildHandle);
  if (EFI_ERROR(Status)) {
    // Null tells FreeService that there is no child to destroy.
    Service->MnpChildHandle = nullptr;
    DebugTrace("Create Mnp Child Fail= %r\n", Status);
    return Status;
  }
  Status = gBS->OpenProtocol(Service->MnpChildHandle, &gEfiManagedNetworkProtocolGuid,
                             reinterpret_cast<VOID **>(&Service->Mnp), Service->AgentHandle, Service->MnpChildHandle,
                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    Service->Mnp = nullptr;
    DebugTrace("Open Mnp Protocol Fail= %r\n", Status);
    return Status;
  }
  Status = gBS->HandleProtocol(ControllerHandle, &gEfiIp4ServiceBindingProtocolGuid,
                               reinterpret_cast<VOID **>(&Service->Ip4ServiceBinding));
  if (EFI_ERROR(Status)) {
    DebugTrace("Locate Ip Service Binding Protocol Fail= %r\n", Status);
    return Status;
  }
  Status = Service->Ip4ServiceBinding->CreateChild(Service->Ip4ServiceBinding, &Service->Ip4ChildHandle);
  if (EFI_ERROR(Status)) {
    Service->Ip4ChildHandle = nullptr;
    DebugTrace("Create Ip Child Handle Fail = %r\n", Status);
    return Status;
  }
  Status = gBS->OpenProtocol(Service->Ip4ChildHandle, &gEfiIp4ProtocolGuid, reinterpret_cast<VOID **>(&Service->Ip4),
                             Service->AgentHandle, Service->Ip4ChildHandle, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    DebugTrace("Open Ip Protocol Fail= %r\n", Status);
    return Status;
  }
  // Must come before GetModeData, which reports an unconfigured child as not started.
  Status = PPPOEConfigureMnp(Service, PPPOE_ETHER_DISCOVERY);
  if (EFI_ERROR(Status)) {
    DebugTrace("Include Mnp Configuration Table Fail = %r\n", Status);
    return Status;
  }
  // SnpMode supplies our MAC address below and the media header size in PPPOE_Send_Frame.
  Status = Service->Mnp->GetModeData(Service->Mnp, nullptr, &Service->SnpMode);
  if (EFI_ERROR(Status)) {
    DebugTrace("Get Underlayer Mode(SnpMode) Fail = %r\n", Status);
    return Status;
  }

  // Attached only now, so cleaning up after an earlier failure does not touch the caller's
  // buffers.
  Service->Config = Config;
  // A name from an earlier init is freed, so on first use this pointer must be null and not
  // uninitialised.
  FreePoolAndClear(&Config->ServiceName);
  Config->ServiceName = static_cast<UINT8 *>(AllocateCopyPool(4, kServiceName));
  if (Config->ServiceName == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  Config->ServiceNameLength = 4;
  Config->LcpRequestLength = 14;
  Config->MruFlag = 1;
  // An Ethernet payload of 1500 less 6 bytes of PPPoE header and 2 of PPP protocol.
  Config->Mru = 1492;
  Config->AccmFlag = 0;
  Config->LoginNameLength = static_cast<UINT8>(NameLength);
  Config->PasswordLength = static_cast<UINT8>(PasswordLength);

  Service->SessionInfo = static_cast<PPPOE_SESSION_INFO *>(AllocateZeroPool(sizeof(PPPOE_SESSION_INFO)));
  Service->PppContext = static_cast<PPP_CONTEXT *>(AllocateZeroPool(sizeof(PPP_CONTEXT)));
  // Both allocations are tested together; if one succeeded, it is already held by the service and
  // is freed with it.
  if (Service->SessionInfo == nullptr || Service->PppContext == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Service->SessionInfo->OwnAddress.Addr, Service->SnpMode.CurrentAddress.Addr, 6);
  Service->PPPOEState = PPPOE_STATE_IDLE;
  // SendPadi counts up before use, so the first PADI carries 1.
  Service->PPPOEHostUniq = 0;
  Service->TimerNotify = PPPOETimer;
  PPP_CONTEXT *Ppp = Service->PppContext;
  Ppp->Role = PPP_ROLE_CLIENT;
  Ppp->LinkUp = 0;
  Ppp->SessionInfo = Service->SessionInfo;
  Ppp->Service = Service;

  Status = PPPEnvironmentInit(Service, Config);
  if (EFI_ERROR(Status)) {
    DebugTrace("PPP Environment Init Fail = %r\n", Status);
    return Status;
  }
  // Created last because its tick reads the configuration and the state. Until PPPOEDiscovery
  // runs, the state is IDLE and a tick just writes a trace line.
  Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Service->TimerNotify, Service,
                            &Service->TimerEvent);
  if (EFI_ERROR(Status)) {
    Service->TimerEvent = nullptr;
    DebugTrace("CreateEvent() = %r\n", Status);
  } else {
    Status = gBS->SetTimer(Service->TimerEvent, TimerPeriodic, PPPOE_TIMER_PERIOD);
    if (EFI_ERROR(Status)) {
      DebugTrace("Set Timer Error, %r\n", Status);
    }
  }
  if (EFI_ERROR(Status)) {
    DebugTrace("Init create Callback event = %r\n", Status);
  }
  return Status;
}

// Blocks until a session is open or discovery has failed. It polls the network while PPPOETimer
// does the retries and the receive notification handles the replies. Both run at TPL_CALLBACK, so
// the caller must be below that level or the loop cannot end.
EFI_STATUS EFIAPI PPPOEDiscovery(NOVU_PPPOE_PROTOCOL *, PPPOE_SERVICE *Service) {
  if (Service == nullptr || Service->Mnp == nullptr || Service->Config == nullptr || Service->PppContext == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Set before the PADI is sent, since a PADO is accepted only in this state. If that send fails,
  // the timer tries again.
  Service->PPPOEState = PPPOE_STATE_PADI_SENT;
  Service->Config->RetryCount = 0;
  (void)SendPadi(Service);
  EFI_STATUS Result = EFI_SUCCESS;
  // A receive record means reception is already running, and a second token is not queued.
  if (Service->ReceiveRecord != nullptr) {
    DebugTrace("EFI ALREADY STARTED\n");
    Result = EFI_ALREADY_STARTED;
  } else {
    auto *Receive = static_cast<PPPOE_RECEIVE_RECORD *>(AllocateZeroPool(sizeof(PPPOE_RECEIVE_RECORD)));
    if (Receive == nullptr) {
      DebugTrace("EFI OUT OF RESOURCES\n");
      Result = EFI_OUT_OF_RESOURCES;
    } else {
      Receive->Handler = Receive_PPPOE_Frame;
      Receive->Service = Service;
      Receive->Token.Status = EFI_NOT_READY;
      Result = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOEReceiveNotify, Receive, &Receive->Token.Event);
      if (EFI_ERROR(Result)) {
        FreePool(Receive);
      } else {
        // Stored before Receive is called, because the notification queues the token again only if
        // it finds its own record here. A failure below takes it back.
        Service->ReceiveRecord = Receive;
        Result = Service->Mnp->Receive(Service->Mnp, &Receive->Token);
        if (EFI_ERROR(Result)) {
          Service->ReceiveRecord = nullptr;
          (void)gBS->CloseEvent(Receive->Token.Event);
          FreePool(Receive);
        }
      }
    }
  }
  // The result of setting up reception does not end the loop: it is returned once the session
  // state is reached. The discovery error comes from the timer or from a PADS for another service.
  for (;;) {
    if (Service->PPPOEState == PPPOE_STATE_SESSION) {
      return Result;
    }
    if (Service->ErrorCode == PPPOE_ERROR_DISCOVERY) {
      DebugTrace("Discovery fail\n");
      return EFI_UNSUPPORTED;
    }
    (void)Service->Mnp->Poll(Service->Mnp);
  }
}

// Ends the session and stops reception and the timer. The child handles, the PPP context and the
// record itself remain until ResetPppoeState.
EFI_STATUS EFIAPI PPPOE_Stop(NOVU_PPPOE_PROTOCOL *, PPPOE_SERVICE *Service) {
  if (Service == nullptr || Service->Mnp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NOVU_PPPOE_DATA *Data = nullptr;
  // Looked up by GUID, so a block installed by someone else is marked inactive too. This happens
  // before the session is closed.
  if (!EFI_ERROR(gBS->LocateProtocol(&gNovuPppoeDataGuid, nullptr, reinterpret_cast<VOID **>(&Data))) &&
      Data != nullptr) {
    Data->Active = 0;
  }
  EFI_STATUS Status = PPPOEConfigureMnp(Service, PPPOE_ETHER_DISCOVERY);
  // On failure nothing has been torn down yet: the session, the receive record and the timer are
  // still in place.
  if (EFI_ERROR(Status)) {
    DebugTrace("Change Discovery Mode = %r\n", Status);
    return Status;
  }
  DebugTrace("PPPOE Stop\n");
  PPPOETerminate(Service);
  PPPOE_RECEIVE_RECORD *Receive = Service->ReceiveRecord;
  // Cleared before Cancel, so a notification running during the cancel does not queue the token
  // again.
  Service->ReceiveRecord = nullptr;
  if (Receive != nullptr) {
    (void)Service->Mnp->Cancel(Service->Mnp, &Receive->Token);
  }
  if (Service->TimerEvent != nullptr) {
    (void)gBS->SetTimer(Service->TimerEvent, TimerCancel, 0);
    (void)gBS->CloseEvent(Service->TimerEvent);
    // Null keeps FreeService from closing the event a second time.
    Service->TimerEvent = nullptr;
  }
  if (Receive != nullptr) {
    (void)gBS->CloseEvent(Receive->Token.Event);
    // Freed after Cancel and CloseEvent, when neither the network stack nor a notification uses
    // the record any more.
    FreePool(Receive);
  }
  return Status;
}

}  // namespace

// Appends a tag and grows the payload length by its size. In a fresh frame a 4-byte name goes
// directly after the header and makes the length 8; a 4-byte Host-Uniq then starts 8 bytes further
// on and makes it 16.
EFI_STATUS AddTag(UINT8 *Frame, UINTN Capacity, UINT16 Type, const VOID *Value, UINT16 Length) {
  UINTN Payload = ReadBe16(Frame + 18);
  // Two limits apply: the largest PPPoE payload and the buffer actually allocated. On refusal the
  // frame is unchanged and still belongs to the caller.
  if (static_cast<UINTN>(Length) + Payload + 4 > PPPOE_MAX_PAYLOAD ||
      PPPOE_HEADER_SIZE + Payload + 4 + Length > Capacity) {
    return EFI_ABORTED;
  }
  UINT8 *Tag = Frame + PPPOE_HEADER_SIZE + Payload;
  WriteBe16(Tag, Type);
  WriteBe16(Tag + 2, Length);
  // An empty tag may come with a null Value.
  if (Length != 0) {
    CopyMem(Tag + 4, Value, Length);
  }
  WriteBe16(Frame + 18, static_cast<UINT16>(Payload + 4 + Length));
  return EFI_SUCCESS;
}

// Makes a session frame for a PPP packet of Length bytes, counted from its code byte. The option
// block is not used. The caller fills in the packet after the protocol field and passes the frame
// to PPPOE_Send_Frame.
UINT8 *AllocatePppFrame(PPP_CONTEXT *Ppp, PPP_OPTION_BLOCK *, UINT16 Length, UINT16 Protocol) {
  if (static_cast<UINTN>(Length) + 2 > PPPOE_MAX_PAYLOAD) {
    return nullptr;
  }
  // 22 is the 20 header bytes plus the protocol: a Length of 26 allocates 48.
  UINT8 *Frame = static_cast<UINT8 *>(AllocateZeroPool(static_cast<UINTN>(Length) + 22));
  if (Frame == nullptr) {
    DebugTrace("EFI_OUT_OF_RESOURCES\n");
    return nullptr;
  }
  PPPOE_SESSION_INFO *Info = Ppp->SessionInfo;
  CopyMem(Frame, Info->AcAddress.Addr, 6);
  CopyMem(Frame + 6, Info->OwnAddress.Addr, 6);
  WriteBe16(Frame + 12, PPPOE_ETHER_SESSION);
  Frame[14] = PPPOE_VERSION_TYPE;
  Frame[15] = PPPOE_CODE_SESSION;
  CopyMem(Frame + 16, &Info->SessionId, 2);
  // The PPPoE length includes the two protocol bytes, so a Length of 26 is written as 28.
  WriteBe16(Frame + 18, static_cast<UINT16>(Length + 2));
  WriteBe16(Frame + 20, Protocol);
  return Frame;
}

// Sends a frame and takes ownership of it: every return after the null check either has freed it
// or leaves that to PPPOESendFrameDone. Callers must not touch the frame afterwards.
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *Service, VOID *, UINT8 *Frame) {
  if (Frame == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Taken from the length field, not from the allocation, so the unused rest of a discovery buffer
  // is not sent.
  UINTN Size = FrameSize(Frame);
  LogFrame("PPPOE_Send_Frame", Frame, Size);
  if (Service == nullptr || Service->Mnp == nullptr) {
    FreePool(Frame);
    return EFI_NOT_STARTED;
  }
  auto *Send = static_cast<SEND_RECORD *>(AllocateZeroPool(sizeof(SEND_RECORD)));
  if (Send == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES1\n");
    FreePool(Frame);
    return EFI_OUT_OF_RESOURCES;
  }
  Send->Frame = Frame;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOESendFrameDone, Send, &Send->Token.Event);
  if (EFI_ERROR(Status)) {
    DebugTrace("Create Event Fail\n");
    FreePool(Frame);
    FreePool(Send);
    return Status;
  }
  // Falls back to the 14-byte Ethernet header when the mode data gives no size.
  UINT32 Header = Service->SnpMode.MediaHeaderSize != 0 ? Service->SnpMode.MediaHeaderSize : 14;
  Send->TxData.DestinationAddress = nullptr;
  Send->TxData.SourceAddress = nullptr;
  Send->TxData.ProtocolType = 0;
  // The frame already has its media header, so HeaderLength is nonzero and the addresses stay
  // null. For a 36-byte frame with a 14-byte header, DataLength is 22 while the fragment covers
  // all 36.
  Send->TxData.DataLength = static_cast<UINT32>(Size - Header);
  Send->TxData.HeaderLength = static_cast<UINT16>(Header);
  Send->TxData.FragmentCount = 1;
  Send->TxData.FragmentTable[0].FragmentLength = static_cast<UINT32>(Size);
  Send->TxData.FragmentTable[0].FragmentBuffer = Frame;
  Send->Token.Status = EFI_NOT_READY;
  Send->Token.Packet.TxData = &Send->TxData;
  Status = Service->Mnp->Transmit(Service->Mnp, &Send->Token);
  // A refused transmit does not signal the event, so everything is released here. After a
  // successful one, the notification may already have freed Send and Frame, and only Status may be
  // used.
  if (EFI_ERROR(Status)) {
    DebugTrace("Mnp Transmit Fail\n");
    (void)gBS->CloseEvent(Send->Token.Event);
    FreePool(Frame);
    FreePool(Send);
  }
  return Status;
}

// Entry for received frames: trims each to its stated length, copies it and sends it down the
// discovery or the session path.
VOID PPPOEHandleReceivedFrame(PPPOE_SERVICE *Service, const UINT8 *Frame, UINTN Size) {
  // The PPPoE length must lie within what was received.
  if (Size < PPPOE_HEADER_SIZE) {
    DebugTrace("Receive Discovery Packet Size Error\n");
    return;
  }
  // Drops Ethernet padding: a 60-byte frame with a PPPoE length of 16 is cut to 36 bytes.
  UINTN Rebuilt = FrameSize(Frame);
  if (Rebuilt > Size) {
    DebugTrace("Wrong Length: %d\n", ReadBe16(Frame + 18));
    return;
  }
  UINT8 *Copy = static_cast<UINT8 *>(AllocateCopyPool(Rebuilt, Frame));
  if (Copy == nullptr) {
    DebugTrace("EFI OUT OF RESOURCES\n");
    return;
  }
  LogFrame("PPPOE_Receive_Frame", Copy, Rebuilt);
  if (ReadBe16(Copy + 12) == PPPOE_ETHER_DISCOVERY) {
    // Points at the copy just while the handler runs, and is cleared before the copy is freed.
    Service->DiscoveryFrame = Copy;
    ReceiveDiscoveryPacket(Service, Copy, Rebuilt);
    Service->DiscoveryFrame = nullptr;
  } else {
    // With the type filter off, other protocols arrive here as well, and ReceiveSessionPacket
    // drops them by EtherType.
    ReceiveSessionPacket(Service, Copy, Rebuilt);
  }
  FreePool(Copy);
}

// Returns the context to IDLE and forgets the AC. A second call does nothing, because the state is
// IDLE by then.
VOID PPPOETerminate(PPPOE_SERVICE *Service) {
  DebugTrace("PPPOETerminate\n");
  if (Service->PPPOEState == PPPOE_STATE_IDLE) {
    DebugTrace("PPPOE Current State is IDLE\n");
    return;
  }
  // Just an open session gets a PADT, and it is sent while the session information still describes
  // that session.
  if (Service->PPPOEState == PPPOE_STATE_SESSION) {
    (void)SendPadt(Service);
  }
  Service->PPPOEState = PPPOE_STATE_IDLE;
  DebugTrace("PPPOEState set to IDLE\n");
  PPPOE_CONFIG *Config = Service->Config;
  // Each pointer and its length are cleared together, because SameBytes would read through a null
  // pointer if a nonzero length were left behind.
  FreePoolAndClear(&Config->AcName);
  Config->AcNameLength = 0;
  FreePoolAndClear(&Config->ServiceName);
  Config->ServiceNameLength = 0;
  FreePoolAndClear(&Config->AcCookie);
  Config->AcCookieLength = 0;
}

// Makes the session's addresses and header values available under a GUID. An installed block is
// filled in again, so a new session reuses the old block.
EFI_STATUS PublishNovuPppoeData(PPPOE_SERVICE *Service) {
  NOVU_PPPOE_DATA *Data = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gNovuPppoeDataGuid, nullptr, reinterpret_cast<VOID **>(&Data));
  if (Status == EFI_NOT_FOUND) {
    Data = static_cast<NOVU_PPPOE_DATA *>(AllocateZeroPool(sizeof(NOVU_PPPOE_DATA)));
    if (Data == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    // A local copy is passed because the call takes the handle by address; AgentHandle itself
    // stays as it is.
    EFI_HANDLE Handle = Service->AgentHandle;
    Status = gBS->InstallProtocolInterface(&Handle, &gNovuPppoeDataGuid, EFI_NATIVE_INTERFACE, Data);
    if (EFI_ERROR(Status)) {
      FreePool(Data);
      return Status;
    }
    // Recorded only after a successful install, so ResetPppoeState uninstalls exactly what was
    // installed here.
    sPublished = Data;
    sPublishedHandle = Handle;
  } else if (EFI_ERROR(Status)) {
    return Status;
  }
  // Inactive while the fields change and active again as the last step, so a reader that tests
  // Active first does not take a half-written header.
  Data->Active = 0;
  CopyMem(Data->ClientAddress, Service->SessionInfo->OwnAddress.Addr, 6);
  CopyMem(Data->ServerAddress, Service->SessionInfo->AcAddress.Addr, 6);
  Data->Reserved = 0;
  Data->EtherType = PPPOE_ETHER_SESSION;
  Data->VersionType = PPPOE_VERSION_TYPE;
  Data->Code = PPPOE_CODE_SESSION;
  CopyMem(Data->SessionId, &Service->SessionInfo->SessionId, 2);
  Data->PppProtocol = PPP_PROTOCOL_IP;
  Data->Active = 1;
  return EFI_SUCCESS;
}

// The entries must follow the member order of the structure. The first two are null here, and
// PPPOEInit reads ImageHandle from the instance it is called with.
const NOVU_PPPOE_PROTOCOL gPppoeProtocolTemplate = {
    nullptr, nullptr, LocateMnpServiceHandles, PPPOEInit, PPPOEDiscovery, PPPOESession, PPPOE_Stop,
};

// Releases all contexts and the published block, and puts the shared PPP globals back to their
// starting values. Context pointers handed out by PPPOEInit are invalid afterwards.
VOID ResetPppoeState(VOID) {
  while (sServices != nullptr) {
    SERVICE_RECORD *Record = sServices;
    // The next pointer is read before FreeService frees the record that holds it.
    sServices = Record->Next;
    FreeService(Record);
  }
  if (sPublished != nullptr && gBS != nullptr) {
    (void)gBS->UninstallProtocolInterface(sPublishedHandle, &gNovuPppoeDataGuid, sPublished);
    // Freed after the uninstall, so the GUID no longer leads to this memory.
    FreePool(sPublished);
  }
  sPublished = nullptr;
  sPublishedHandle = nullptr;
  gPppContext = nullptr;
  // Null is what PPPOETimer and the receive paths test for, so they do not follow pointers left
  // from the contexts just released.
  gLcpService = nullptr;
  gPapService = nullptr;
  gChapService = nullptr;
  gIpcpData = nullptr;
  gPppAuthProtocol = PPP_AUTH_NONE;
  // PAPSendAuthentication counts up first, so the next request after a reset carries identifier 1.
  gPppIdentifier = 0;
}

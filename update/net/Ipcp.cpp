// IPCP (RFC 1332, DNS server options of RFC 1877): the client's IPv4 address and DNS servers.
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "update/net/Pppoe.h"

namespace {

// Negotiates the IPv4 settings of a PPP link. NCPIPInterpret checks a received packet and hands it
// to the handler for the current state; the handler calls the option checks, which store addresses
// or drop options, and sends an answer or the next request. State and addresses live in IPCP_DATA,
// while answers go through the LCP builders and so depend on the receive fields of LCP_SERVICE
// being filled in first. OwnAddress goes out in a request, is overwritten by the peer's Nak and
// goes out again until the peer acknowledges it.
constexpr UINTN kPacketHeader = 4;
constexpr UINT8 kIpAddress = 3;
constexpr UINT8 kPrimaryDns = 129;
constexpr UINT8 kSecondaryDns = 131;

VOID WriteBe16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value >> 8);
  Bytes[1] = static_cast<UINT8>(Value);
}

BOOLEAN IsZero(const UINT8 *Address) { return (Address[0] | Address[1] | Address[2] | Address[3]) == 0; }

// Adds a whole option, header included, to the list that LCPSendReject sends. An option that does
// not fit leaves the buffer and RejectLength as they were.
BOOLEAN AppendReject(LCP_SERVICE *Lcp, const UINT8 *Option, UINTN Length) {
  if (static_cast<UINTN>(Lcp->RejectLength) + Length > Lcp->BufferSize) {
    return FALSE;
  }
  CopyMem(Lcp->RejectBuffer + Lcp->RejectLength, Option, Length);
  Lcp->RejectLength = static_cast<UINT16>(Lcp->RejectLength + Length);
  return TRUE;
}

// Ends both automata together. kIpcpTable has no handler for the stopped state, so later IPCP
// packets are ignored until something else moves the state.
VOID Stop(IPCP_DATA *Ipcp, LCP_SERVICE *Lcp) {
  Ipcp->IPCPCurrentState = PPP_STATE_STOPPED;
  Lcp->LCPCurrentState = PPP_STATE_STOPPED;
}

IPCP_DATA *DataOf(PPP_MODULE *Module) { return static_cast<IPCP_DATA *>(Module->ModuleData); }

typedef VOID (*IPCP_HANDLER)(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size);

VOID NCP_IP_Stopping_State(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  switch (Packet[0]) {
    case 1:
    case 2:
    case 3:
    case 10:
      Lcp->DiscardedCounter++;
      break;
    case 4:
      if (!EFI_ERROR(NCP_IP_Configure_Reject_Check(Ppp, Module, Packet, Size))) {
        Stop(Ipcp, Lcp);
      }
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      Ipcp->IPCPCurrentState = PPP_STATE_STARTING;
      Lcp->LCPCurrentState = PPP_STATE_STARTING;
      break;
    case 6:
      Stop(Ipcp, Lcp);
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

// Our request is out and neither side has acknowledged. The peer's Ack leads to ACK_RCVD, our Ack
// of the peer's request to ACK_SENT, and the handler of that state waits for the missing half.
VOID NCP_IP_Req_Sent_State(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  switch (Packet[0]) {
    case 1:
      // EFI_SUCCESS means an Ack was sent. A sent Reject comes back as EFI_UNSUPPORTED and a
      // failed send as its own error; both leave the state alone to wait for another request.
      if (NCP_Configure_Req_Check(Ppp, Module, Packet, Size) == EFI_SUCCESS) {
        Ipcp->IPCPCurrentState = PPP_STATE_ACK_SENT;
      }
      break;
    case 2:
      // An Ack ends this run of requests, so a later negotiation gets the full PPP_MAX_CONFIGURE
      // attempts again.
      Ipcp->RequestCount = 0;
      Ipcp->IPCPCurrentState = PPP_STATE_ACK_RCVD;
      break;
    case 3:
      // The check has already stored the suggested addresses, so the new request asks for those
      // values.
      if (!EFI_ERROR(NCP_Configure_Nak_Check(Ppp, Module, Packet, Size))) {
        (void)NCP_IP_Send_Config_Req(Ppp, Module);
      }
      break;
    case 4:
      // The check fails only when the address option itself was rejected. IPCP cannot go on
      // without it, so both automata stop; a rejected DNS option merely shortens the next request.
      if (EFI_ERROR(NCP_IP_Configure_Reject_Check(Ppp, Module, Packet, Size))) {
        Stop(Ipcp, Lcp);
      } else {
        (void)NCP_IP_Send_Config_Req(Ppp, Module);  // The request without the rejected options.
      }
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      break;
    case 6:
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

VOID NCP_IP_Ack_Rcvd_State(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  switch (Packet[0]) {
    case 1:
      if (NCP_Configure_Req_Check(Ppp, Module, Packet, Size) == EFI_SUCCESS) {
        Ipcp->IPCPCurrentState = PPP_STATE_OPENED;
      }
      break;
    case 2:
      // Moves back only after the request went out. At the request limit NCP_IP_Send_Config_Req
      // has set STOPPED, and an unconditional REQ_SENT would undo that.
      if (!EFI_ERROR(NCP_IP_Send_Config_Req(Ppp, Module))) {
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 3:
      if (!EFI_ERROR(NCP_Configure_Nak_Check(Ppp, Module, Packet, Size)) &&
          !EFI_ERROR(NCP_IP_Send_Config_Req(Ppp, Module))) {
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 4:
      if (EFI_ERROR(NCP_IP_Configure_Reject_Check(Ppp, Module, Packet, Size))) {
        Stop(Ipcp, Lcp);
      } else {
        // Set before sending, so that a STOPPED state set by the send at the request limit is the
        // one that stays.
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
        (void)NCP_IP_Send_Config_Req(Ppp, Module);
      }
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      break;
    case 6:
      Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

// We have acknowledged the peer and wait for its Ack. A new request from the peer is judged
// afresh: a Reject takes our earlier Ack back and returns to REQ_SENT.
VOID NCP_IP_Ack_Sent_State(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  switch (Packet[0]) {
    case 1:
      if (NCP_Configure_Req_Check(Ppp, Module, Packet, Size) == EFI_UNSUPPORTED) {
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 2:
      Ipcp->RequestCount = 0;
      Ipcp->IPCPCurrentState = PPP_STATE_OPENED;
      DebugTrace("IPCP Current State = OPENED\n");
      break;
    case 3:
      if (!EFI_ERROR(NCP_Configure_Nak_Check(Ppp, Module, Packet, Size))) {
        (void)NCP_IP_Send_Config_Req(Ppp, Module);
      }
      break;
    case 4:
      if (EFI_ERROR(NCP_IP_Configure_Reject_Check(Ppp, Module, Packet, Size))) {
        Stop(Ipcp, Lcp);
      } else {
        (void)NCP_IP_Send_Config_Req(Ppp, Module);
      }
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      break;
    case 6:
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

VOID NCP_IP_Opened_State(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  switch (Packet[0]) {
    case 1:
      // Reopens the negotiation: our own request goes first, then the answer to the peer's. If the
      // send fails, the peer's packet goes unanswered and the state stays OPENED, or STOPPED once
      // the request limit is reached.
      if (EFI_ERROR(NCP_IP_Send_Config_Req(Ppp, Module))) {
        break;
      }
      Ipcp->IPCPCurrentState = NCP_Configure_Req_Check(Ppp, Module, Packet, Size) == EFI_UNSUPPORTED
                                   ? PPP_STATE_REQ_SENT
                                   : PPP_STATE_ACK_SENT;
      break;
    case 2:
    case 6:
      if (!EFI_ERROR(NCP_IP_Send_Config_Req(Ppp, Module))) {
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 3:
      (void)NCP_Configure_Nak_Check(Ppp, Module, Packet, Size);
      if (!EFI_ERROR(NCP_IP_Send_Config_Req(Ppp, Module))) {
        Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 4:
      // A rejected DNS option only clears its request flag and the link stays open. A rejected
      // address starts termination, and the state changes only if the Terminate-Request was sent.
      if (EFI_ERROR(NCP_IP_Configure_Reject_Check(Ppp, Module, Packet, Size)) &&
          !EFI_ERROR(LCPSendTerminateReq(Ppp, Lcp))) {
        Ipcp->IPCPCurrentState = PPP_STATE_STOPPING;
      }
      break;
    case 5:
      Ipcp->IPCPCurrentState = PPP_STATE_STOPPING;
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

struct IPCP_ROW {
  UINT8 State;
  IPCP_HANDLER Handler;
};
// Searched from the top until the 0xFF end row. A null handler means that well-formed packets in
// that state are dropped without an answer or a count.
const IPCP_ROW kIpcpTable[] = {
    {PPP_STATE_INITIAL, nullptr},
    {PPP_STATE_STARTING, nullptr},
    {PPP_STATE_CLOSED, nullptr},
    {PPP_STATE_STOPPED, nullptr},
    {PPP_STATE_CLOSING, nullptr},
    {PPP_STATE_STOPPING, NCP_IP_Stopping_State},
    {PPP_STATE_REQ_SENT, NCP_IP_Req_Sent_State},
    {PPP_STATE_ACK_RCVD, NCP_IP_Ack_Rcvd_State},
    {PPP_STATE_ACK_SENT, NCP_IP_Ack_Sent_State},
    {PPP_STATE_OPENED, NCP_IP_Opened_State},
    {0xFF, nullptr},
};

// Whether the options of a Configure packet are well formed: each at least 2 bytes, within the
// packet, the three address options exactly 6 bytes.
BOOLEAN IpcpOptionsWellFormed(const UINT8 *Options, UINTN Length) {
  for (UINTN Offset = 0; Offset < Length;) {
    // A single byte left over cannot hold a type and a length. A 7-byte list with one 6-byte
    // address option reaches offset 6 with 1 byte left and fails, while an empty list passes.
    if (Length - Offset < 2) {
      return FALSE;
    }
    UINT8 Type = Options[Offset];
    UINT8 OptionLength = Options[Offset + 1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      return FALSE;
    }
    if ((Type == kIpAddress || Type == kPrimaryDns || Type == kSecondaryDns) && OptionLength != 6) {
      return FALSE;
    }
    Offset += OptionLength;
  }
  return TRUE;
}

}  // namespace

// The 4 header bytes and the 6-byte address option give 10, and each DNS option still requested
// adds 6: 22 with both, 16 after one was rejected. The result also sizes the frame, so it has to
// change along with the options NCP_IP_Send_Config_Req writes.
UINT16 IpcpRequestLength(const IPCP_DATA *Ipcp) {
  UINT16 Length = 10;
  if (Ipcp->RequestPrimaryDns) {
    Length += 6;
  }
  if (Ipcp->RequestSecondaryDns) {
    Length += 6;
  }
  return Length;
}

// Packet starts at the code byte, and Size is the packet's own length, which PPPReceivePacket has
// checked to be at least 4. A smaller Size would wrap in Size - kPacketHeader.
VOID NCPIPInterpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN Size) {
  DebugTrace("PPP NCP IP Interpret\n");
  PPP_MODULE *Module = FindPppModule(Ppp, PPP_PHASE_IPCP);
  if (Module == nullptr || Module->LcpService == nullptr) {
    return;
  }
  LCP_SERVICE *Lcp = Module->LcpService;
  Lcp->Own.ProtocolFieldCompression = 0;
  // The shared LCP builders take the protocol and identifier of their answers from these fields,
  // so they are set before a handler runs. With a stale ReceiveProtocol an IPCP answer could leave
  // as an LCP packet.
  Lcp->ReceiveProtocol = PPP_PROTOCOL_IPCP;
  Lcp->ReceiveIdentifier = Packet[1];
  Lcp->ReceiveLength = static_cast<UINT16>(Size);
  // Codes 1 to 4 are the ones that carry options. The test comes before the handlers because the
  // option checks read 4 address bytes without testing for a length of 6 again.
  if (Packet[0] >= 1 && Packet[0] <= 4 && !IpcpOptionsWellFormed(Packet + kPacketHeader, Size - kPacketHeader)) {
    DebugTrace("IPCP options malformed, packet discarded\n");
    Lcp->DiscardedCounter++;
    return;
  }
  for (const IPCP_ROW *Row = kIpcpTable; Row->State != 0xFF; Row++) {
    if (Row->State == DataOf(Module)->IPCPCurrentState) {
      if (Row->Handler != nullptr) {
        Row->Handler(Ppp, Module, Packet, Size);
      }
      return;
    }
  }
}

EFI_STATUS NCP_IP_Send_Config_Req(PPP_CONTEXT *Ppp, PPP_MODULE *Module) {
  DebugTrace("NCP_IP_Send_Config_Req\n");
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  // The count rises before the comparison, so PPP_MAX_CONFIGURE requests can go out and the next
  // call stops the automaton instead. Callers have to leave that STOPPED state in place.
  if (++Ipcp->RequestCount > PPP_MAX_CONFIGURE) {
    DebugTrace("IPCP Configure-Request limit reached\n");
    Ipcp->IPCPCurrentState = PPP_STATE_STOPPED;
    return EFI_ABORTED;
  }
  UINT16 Length = IpcpRequestLength(Ipcp);
  Lcp->RequestLength = Length;
  UINT8 *Frame = AllocatePppFrame(Ppp, &Lcp->Own, Length, PPP_PROTOCOL_IPCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = Frame + PPPOE_HEADER_SIZE + 2;
  Packet[0] = 1;
  // The counter is shared with the LCP requests and wraps from 255 to 0.
  Packet[1] = ++gPppIdentifier;
  WriteBe16(Packet + 2, Length);
  UINT8 *Option = Packet + kPacketHeader;
  Option[0] = kIpAddress;
  Option[1] = 6;
  // OwnAddress starts as zero, which asks the peer to assign one; after a Nak it holds the
  // suggested address.
  CopyMem(Option + 2, &Ipcp->OwnAddress, 4);
  Option += 6;
  if (Ppp->Role == PPP_ROLE_CLIENT) {
    if (Ipcp->RequestPrimaryDns) {
      Option[0] = kPrimaryDns;
      Option[1] = 6;
      CopyMem(Option + 2, &Ipcp->PrimaryDns, 4);
      Option += 6;
    }
    if (Ipcp->RequestSecondaryDns) {
      Option[0] = kSecondaryDns;
      Option[1] = 6;
      CopyMem(Option + 2, &Ipcp->SecondaryDns, 4);
    }
  }
  return PPPOE_Send_Frame(Ppp->Service, nullptr, Frame);
}

// Returns EFI_SUCCESS once the Ack is sent, EFI_UNSUPPORTED once a Reject is sent, and otherwise
// the send error. The state handlers tell these apart, so they must stay distinct.
EFI_STATUS NCP_Configure_Req_Check(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  DebugTrace("NCP_Configure_Req_Check\n");
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  Lcp->NakLength = 0;
  Lcp->RejectLength = 0;
  Ipcp->PendingFlags = 0;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    const UINT8 *Value = Option + 2;
    switch (Option[0]) {
      case kIpAddress:
        // The peer's own address; the client's comes from the Nak to its own request.
        DebugTrace("PPPoE NCP_IP_ADDRESS IP = %d.%d.%d.%d\n", Value[0], Value[1], Value[2], Value[3]);
        if (!IsZero(Value)) {
          CopyMem(&Ipcp->PeerAddress, Value, 4);
        } else {
          Lcp->DiscardedCounter++;
        }
        break;
      case kPrimaryDns:
      case kSecondaryDns:
        DebugTrace(Option[0] == kPrimaryDns ? "PPPoE NCP_PRIMARY_DNS_ADDRESS IP = %d.%d.%d.%d\n"
                                            : "PPPoE NCP_SECONDARY_DNS_ADDRESS IP = %d.%d.%d.%d\n",
                   Value[0], Value[1], Value[2], Value[3]);
        // A nonzero DNS server in the peer's request is stored as one for the client to use. A
        // zero one asks us for a server, which we do not supply, so it goes on the reject list.
        if (!IsZero(Value)) {
          CopyMem(Option[0] == kPrimaryDns ? &Ipcp->PrimaryDns : &Ipcp->SecondaryDns, Value, 4);
        } else if (AppendReject(Lcp, Option, 6)) {
          Ipcp->PendingFlags |= PPP_PENDING_REJECT;
        }
        break;
      default:
        if (AppendReject(Lcp, Option, OptionLength)) {
          Ipcp->PendingFlags |= PPP_PENDING_REJECT;
        }
        break;
    }
    Offset += OptionLength;
  }
  // One listed option turns the whole answer into a Reject that names just the refused ones. An
  // Ack repeats the full option list and so cannot be mixed with a refusal.
  if (Ipcp->PendingFlags & PPP_PENDING_REJECT) {
    EFI_STATUS Status = LCPSendReject(Ppp, Lcp);
    Lcp->RejectLength = 0;
    return EFI_ERROR(Status) ? Status : EFI_UNSUPPORTED;
  }
  return LCPSendAck(Ppp, Lcp, Packet, Size);
}

// Takes over the addresses the peer suggests. An unknown option is rejected and makes the result
// EFI_UNSUPPORTED, on which a caller can hold back its next request; addresses from the same
// packet are stored all the same.
EFI_STATUS NCP_Configure_Nak_Check(PPP_CONTEXT *Ppp, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  IPCP_DATA *Ipcp = DataOf(Module);
  LCP_SERVICE *Lcp = Module->LcpService;
  Lcp->RejectLength = 0;
  Ipcp->PendingFlags = 0;
  EFI_STATUS Result = EFI_SUCCESS;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    switch (Option[0]) {
      case kIpAddress:
        CopyMem(&Ipcp->OwnAddress, Option + 2, 4);
        break;
      case kPrimaryDns:
        CopyMem(&Ipcp->PrimaryDns, Option + 2, 4);
        break;
      case kSecondaryDns:
        CopyMem(&Ipcp->SecondaryDns, Option + 2, 4);
        break;
      default:
        if (AppendReject(Lcp, Option, OptionLength)) {
          Ipcp->PendingFlags |= PPP_PENDING_REJECT;
        }
        Result = EFI_UNSUPPORTED;
        break;
    }
    Offset += OptionLength;
  }
  if (Ipcp->PendingFlags & PPP_PENDING_REJECT) {
    (void)LCPSendReject(Ppp, Lcp);
    Lcp->RejectLength = 0;
  }
  return Result;
}

// Clears the request flag of each rejected DNS option, so later requests leave it out. A rejected
// address gives EFI_UNSUPPORTED, but the walk goes on and DNS options after it are still handled.
EFI_STATUS NCP_IP_Configure_Reject_Check(PPP_CONTEXT *, PPP_MODULE *Module, const UINT8 *Packet, UINTN Size) {
  DebugTrace("NCP_IP_Configure_Reject_Check\n");
  IPCP_DATA *Ipcp = DataOf(Module);
  EFI_STATUS Status = EFI_SUCCESS;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    if (Option[0] == kIpAddress) {
      Status = EFI_UNSUPPORTED;
    } else if (Option[0] == kPrimaryDns) {
      Ipcp->RequestPrimaryDns = 0;
    } else if (Option[0] == kSecondaryDns) {
      Ipcp->RequestSecondaryDns = 0;
    }
    Offset += OptionLength;
  }
  // Keeps the recorded length in step with the flags, since LCPSendTerminateReq sizes its frame by
  // it.
  Module->LcpService->RequestLength = IpcpRequestLength(Ipcp);
  DebugTrace("[NCP_IP_Configure_Reject_Check] Status = %x\n", Status);
  return Status;
}

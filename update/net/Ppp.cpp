// The PPP engine (RFC 1661) over the PPPoE session: the module list, the phases that
// PPPOESession drives, the dispatcher and LCP with its packet builders.
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "update/net/Dns.h"
#include "update/net/Pppoe.h"

// Brings up a PPP link over an open PPPoE session and answers its control packets.
// PPPEnvironmentInit builds the module list and its records; PPPOESession then takes LCP, the
// authentication the peer chose and IPCP in turn, sending through CheckPPPOutput and polling until
// the wanted state is reached. Received frames enter at PPPReceivePacket, which passes them to the
// interpreter of their protocol, and the state handlers move the states PPPOESession waits for.
// The global pointers refer to records the module list owns, and PPPEnvironmentFree clears them as
// it frees the records.
PPP_CONTEXT *gPppContext = nullptr;
LCP_SERVICE *gLcpService = nullptr;
PAP_SERVICE *gPapService = nullptr;
CHAP_SERVICE *gChapService = nullptr;
IPCP_DATA *gIpcpData = nullptr;
// Set from the peer's Authentication-Protocol option in LCP_Configure_Req_Check and read by
// PPPOESession to choose the authentication phase.
UINT8 gPppAuthProtocol = PPP_AUTH_NONE;
UINT8 gPppIdentifier = 0;

namespace {

// PPP packet fields, from the code byte.
constexpr UINTN kPacketHeader = 4;
// The 1500 bytes of an Ethernet payload less 6 for the PPPoE header and 2 for the PPP protocol
// field.
constexpr UINT16 kDefaultMru = 1492;

// The high byte comes first: 05 D4 reads as 1492.
UINT16 ReadBe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] << 8 | Bytes[1]); }
VOID WriteBe16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value >> 8);
  Bytes[1] = static_cast<UINT8>(Value);
}
UINT32 ReadBe32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) << 24 | static_cast<UINT32>(Bytes[1]) << 16 |
         static_cast<UINT32>(Bytes[2]) << 8 | Bytes[3];
}
VOID WriteBe32(UINT8 *Bytes, UINT32 Value) {
  WriteBe16(Bytes, static_cast<UINT16>(Value >> 16));
  WriteBe16(Bytes + 2, static_cast<UINT16>(Value));
}

// A magic number is never 0 (0 means "no Magic-Number option").
UINT32 NewMagic(VOID) {
  // A 0 kept here would drop the option in LcpRequestLength and LCPSendConfigReq, so a drawn 0 is
  // replaced by a fixed nonzero number.
  UINT32 Value = GetRtcRandom32();
  return Value != 0 ? Value : 0x4E4F5655;
}

// The PPP packet inside a session frame (from its code byte).
UINT8 *PacketOf(UINT8 *Frame) { return Frame + PPPOE_HEADER_SIZE + 2; }

// Whether an option list (type, length, value) is well formed: each option at least 2 bytes and
// within the list. IPCP's address options must be exactly 6 bytes.
BOOLEAN OptionsWellFormed(const UINT8 *Options, UINTN Length, BOOLEAN Ipcp) {
  // A 4-byte MRU option and a 6-byte magic number take Offset from 0 to 4 to 10, the end of a
  // 10-byte list. An empty list is well formed.
  UINTN Offset = 0;
  while (Offset < Length) {
    if (Length - Offset < 2) {
      return FALSE;
    }
    UINT8 Type = Options[Offset];
    UINT8 OptionLength = Options[Offset + 1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      return FALSE;  // A zero length would never advance; a long one runs past the packet.
    }
    if (Ipcp && (Type == 3 || Type == 129 || Type == 131) && OptionLength != 6) {
      return FALSE;
    }
    Offset += OptionLength;
  }
  return TRUE;
}

VOID Count(LCP_SERVICE *Lcp) { Lcp->DiscardedCounter++; }

// Appends the option whole or not at all. Used changes only on success, so callers set their
// pending flag by the result.
BOOLEAN AppendOption(UINT8 *Buffer, UINT16 *Used, UINT16 Capacity, const UINT8 *Option, UINTN Length) {
  if (static_cast<UINTN>(*Used) + Length > Capacity) {
    return FALSE;
  }
  CopyMem(Buffer + *Used, Option, Length);
  *Used = static_cast<UINT16>(*Used + Length);
  return TRUE;
}

// One builder for answers with a data block: code, identifier, length, data, in Protocol.
EFI_STATUS SendPacket(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, UINT16 Protocol, UINT8 Code, UINT8 Identifier,
                      const UINT8 *Data, UINTN DataLength, UINT16 FrameLength = 0) {
  UINTN Length = kPacketHeader + DataLength;
  // The protocol field takes 2 bytes of the PPPoE payload, so the packet may fill no more than the
  // rest.
  if (Length > PPPOE_MAX_PAYLOAD - 2) {
    return EFI_INVALID_PARAMETER;
  }
  // FrameLength can ask for a frame larger than the packet, while the length field still gives the
  // packet alone. A Terminate-Request with a RequestLength of 14 gets a frame for 14 bytes and a
  // length field of 4; the receiver takes the rest as padding.
  UINT16 Sized = FrameLength > Length ? FrameLength : static_cast<UINT16>(Length);
  UINT8 *Frame = AllocatePppFrame(Ppp, &Lcp->Peer, Sized, Protocol);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Frame);
  Packet[0] = Code;
  Packet[1] = Identifier;
  WriteBe16(Packet + 2, static_cast<UINT16>(Length));
  if (DataLength != 0) {
    CopyMem(Packet + kPacketHeader, Data, DataLength);
  }
  return PPPOE_Send_Frame(Ppp->Service, nullptr, Frame);
}

// Points Phase back at the protocol just answered, which decides what CheckPPPOutput sends next.
// Other protocols leave it alone.
VOID PhaseFor(PPP_CONTEXT *Ppp, UINT16 Protocol) {
  if (Protocol == PPP_PROTOCOL_LCP) {
    Ppp->Phase = PPP_PHASE_LCP;
  } else if (Protocol == PPP_PROTOCOL_IPCP) {
    Ppp->Phase = PPP_PHASE_IPCP;
  }
}

typedef VOID (*LCP_HANDLER)(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size);

// Both handlers that open the link do so through here, so EchoCounter starts from zero each time.
VOID Opened(LCP_SERVICE *Lcp) {
  Lcp->LCPCurrentState = PPP_STATE_OPENED;
  Lcp->EchoCounter = 0;
}

// The answers every state of the table gives alike for codes 9 to 11 and the unknown codes.
VOID CommonCodes(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size, BOOLEAN EchoAnswered) {
  switch (Packet[0]) {
    // EchoAnswered is false while the link is closing or stopping, and the request is then only
    // counted.
    case 9:
      if (EchoAnswered) {
        (void)LCPSendEchoReply(Ppp, Lcp, Packet, Size);
      } else {
        Count(Lcp);
      }
      break;
    case 10:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
    case 11:
      Count(Lcp);
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

// Configure packets no longer matter while closing and are counted. A Terminate-Ack ends the wait
// in CLOSED, and so does a Code-Reject, as a peer that refused our Terminate-Request will not
// acknowledge it.
VOID LCP_Closing_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1:
    case 2:
    case 3:
    case 4:
      Count(Lcp);
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      break;
    case 6:
    case 7:
      Lcp->LCPCurrentState = PPP_STATE_CLOSED;
      break;
    default:
      CommonCodes(Ppp, Lcp, Packet, Size, FALSE);
      break;
  }
}

VOID LCP_Stopping_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1:
    case 2:
    case 3:
    case 4:
      Count(Lcp);
      break;
    case 5:
      // A failed send leaves the state at STOPPING, where a repeated Terminate-Request can still
      // be answered.
      if (!EFI_ERROR(LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size))) {
        Lcp->LCPCurrentState = PPP_STATE_STARTING;
      }
      break;
    case 6:
    case 7:
      Lcp->LCPCurrentState = PPP_STATE_STOPPED;
      break;
    default:
      CommonCodes(Ppp, Lcp, Packet, Size, FALSE);
      break;
  }
}

VOID LCP_Req_Sent_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1:
      // The check also sends the answer, and EFI_SUCCESS means that answer was an Ack. After a Nak
      // or Reject we stay here until the peer sends a better request.
      if (LCP_Configure_Req_Check(Ppp, Lcp, Packet, Size) == EFI_SUCCESS) {
        Lcp->LCPCurrentState = PPP_STATE_ACK_SENT;
      }
      break;
    case 2:
      // The acknowledged request ends this run, so the count toward PPP_MAX_CONFIGURE starts over.
      Lcp->RequestCount = 0;
      Lcp->LCPCurrentState = PPP_STATE_ACK_RCVD;
      break;
    case 3:
      if (EFI_ERROR(LCP_Configure_Nak_Check(Ppp, Lcp, Packet, Size))) {
        (void)LCPSendConfigReq(Ppp, Lcp);
      }
      break;
    case 4:
      // The rejected options are dropped; the request without them follows.
      (void)LCP_Configure_Reject_Check(Ppp, Lcp, Packet, Size);
      (void)LCPSendConfigReq(Ppp, Lcp);
      break;
    case 5:
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      break;
    case 6:
      break;
    case 7:
      Lcp->LCPCurrentState = PPP_STATE_STOPPED;
      break;
    default:
      CommonCodes(Ppp, Lcp, Packet, Size, TRUE);
      break;
  }
}

// The peer has acknowledged our request, so acknowledging its request opens the link. Events that
// put our acknowledged request in doubt, such as a second Ack or a Reject, lead to a new request.
VOID LCP_Ack_Rcvd_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1:
      if (LCP_Configure_Req_Check(Ppp, Lcp, Packet, Size) == EFI_SUCCESS) {
        Opened(Lcp);
      }
      break;
    case 2:
      (void)LCPSendConfigReq(Ppp, Lcp);
      Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      break;
    case 3:
      if (!EFI_ERROR(LCP_Configure_Nak_Check(Ppp, Lcp, Packet, Size))) {
        (void)LCPSendConfigReq(Ppp, Lcp);
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 4:
      (void)LCP_Configure_Reject_Check(Ppp, Lcp, Packet, Size);
      (void)LCPSendConfigReq(Ppp, Lcp);
      // LCPSendConfigReq may have set STOPPED at the request limit; the test keeps that from being
      // overwritten with REQ_SENT.
      if (Lcp->LCPCurrentState == PPP_STATE_ACK_RCVD) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 5:
      if (!EFI_ERROR(LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size))) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 6:
      Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      break;
    case 7:
      Lcp->LCPCurrentState = PPP_STATE_STOPPED;
      break;
    default:
      CommonCodes(Ppp, Lcp, Packet, Size, TRUE);
      break;
  }
}

VOID LCP_Ack_Sent_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1: {
      EFI_STATUS Status = LCP_Configure_Req_Check(Ppp, Lcp, Packet, Size);
      // A Nak or Reject sent now withdraws our earlier Ack, so the handshake falls back. Running
      // out of memory is treated alike, while other send errors keep ACK_SENT.
      if (Status == EFI_UNSUPPORTED || Status == EFI_OUT_OF_RESOURCES) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    }
    case 2:
      Lcp->RequestCount = 0;
      Opened(Lcp);
      DebugTrace("Set LCPCurrentState to OPEND\n");
      break;
    case 3:
      if (!EFI_ERROR(LCP_Configure_Nak_Check(Ppp, Lcp, Packet, Size))) {
        (void)LCPSendConfigReq(Ppp, Lcp);
      }
      break;
    case 4:
      (void)LCP_Configure_Reject_Check(Ppp, Lcp, Packet, Size);
      (void)LCPSendConfigReq(Ppp, Lcp);
      break;
    case 5:
      if (!EFI_ERROR(LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size))) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 6:
      break;
    case 7:
      Lcp->LCPCurrentState = PPP_STATE_STOPPED;
      break;
    default:
      CommonCodes(Ppp, Lcp, Packet, Size, TRUE);
      break;
  }
}

VOID LCP_Opened_State(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  switch (Packet[0]) {
    case 1:
      // A request on an open link restarts the negotiation. Ours goes out first; if that fails,
      // the peer's is not answered and the state LCPSendConfigReq left, STOPPED at the limit,
      // stands.
      if (!EFI_ERROR(LCPSendConfigReq(Ppp, Lcp))) {
        EFI_STATUS Status = LCP_Configure_Req_Check(Ppp, Lcp, Packet, Size);
        if (Status == EFI_SUCCESS) {
          Lcp->LCPCurrentState = PPP_STATE_ACK_SENT;
        } else if (Status == EFI_UNSUPPORTED) {
          Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
        }
      }
      break;
    case 2:
    case 6:
      if (!EFI_ERROR(LCPSendConfigReq(Ppp, Lcp))) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 3:
      // The order matters: a Nak that carries our own magic number is answered with a Nak inside
      // the check, and the error it returns then keeps a new request from being sent.
      if (!EFI_ERROR(LCP_Configure_Nak_Check(Ppp, Lcp, Packet, Size)) && !EFI_ERROR(LCPSendConfigReq(Ppp, Lcp))) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 4:
      (void)LCP_Configure_Reject_Check(Ppp, Lcp, Packet, Size);
      if (!EFI_ERROR(LCPSendConfigReq(Ppp, Lcp))) {
        Lcp->LCPCurrentState = PPP_STATE_REQ_SENT;
      }
      break;
    case 5:
      // Set before the Ack goes out, so the link leaves OPENED even if sending fails. From then on
      // CheckPPPOutput refuses to send for PAP and IPCP.
      Lcp->LCPCurrentState = PPP_STATE_STOPPING;
      (void)LCP_Send_Terminate_Ack(Ppp, Lcp, Packet, Size);
      break;
    case 7:
      // A peer that refuses one of our codes ends the link. STOPPING is entered only once the
      // Terminate-Request is out, as that state waits for its answer.
      if (!EFI_ERROR(LCPSendTerminateReq(Ppp, Lcp))) {
        Lcp->LCPCurrentState = PPP_STATE_STOPPING;
      }
      break;
    case 9:
      (void)LCPSendEchoReply(Ppp, Lcp, Packet, Size);
      break;
    case 10:
      // The peer has answered, so the count starts again from zero, as when the link opened.
      Lcp->EchoCounter = 0;
      break;
    case 11:
      Count(Lcp);
      break;
    default:
      (void)LCP_Send_Code_Reject(Ppp, Lcp, Packet, Size);
      break;
  }
}

struct LCP_ROW {
  UINT16 State;
  LCP_HANDLER Handler;
};
// PPP_LCP_Interpret walks this to the 0xFF row. Packets are ignored in states with a null handler
// and in INITIAL, which has no row, so no received LCP packet can move the automaton out of them.
const LCP_ROW kLcpTable[] = {
    {PPP_STATE_STARTING, nullptr},
    {PPP_STATE_STOPPED, nullptr},
    {PPP_STATE_CLOSED, nullptr},
    {PPP_STATE_CLOSING, LCP_Closing_State},
    {PPP_STATE_STOPPING, LCP_Stopping_State},
    {PPP_STATE_REQ_SENT, LCP_Req_Sent_State},
    {PPP_STATE_ACK_RCVD, LCP_Ack_Rcvd_State},
    {PPP_STATE_ACK_SENT, LCP_Ack_Sent_State},
    {PPP_STATE_OPENED, LCP_Opened_State},
    {0xFF, nullptr},
};

// Adds a module at the head of the list.
BOOLEAN AddModule(PPP_CONTEXT *Ppp, UINT32 Signature, UINT16 Id, VOID *Data, LCP_SERVICE *Lcp) {
  // On failure nothing is linked and Data still belongs to the caller. Once linked, the record
  // belongs to the list and PPPEnvironmentFree releases it.
  auto *Module = static_cast<PPP_MODULE *>(AllocateZeroPool(sizeof(PPP_MODULE)));
  if (Module == nullptr) {
    return FALSE;
  }
  Module->Signature = Signature;
  Module->ModuleId = Id;
  Module->ModuleData = Data;
  Module->LcpService = Lcp;
  // New modules go in front, so the list PPPEnvironmentInit builds reads IPCP, CHAP, PAP, LCP.
  // PPPEnvironmentFree takes it in that order and so frees the LCP record last, after the modules
  // whose LcpService points to it.
  Module->Forward = Ppp->ModuleList;
  if (Ppp->ModuleList != nullptr) {
    Ppp->ModuleList->Back = Module;
  }
  Ppp->ModuleList = Module;
  return TRUE;
}

// The session phases' wait: true once Done holds; false (the phase failed) when the PPPoE
// session ended, the failure condition holds, or the phase ran out of time.
template <typename DoneFn, typename FailFn>
BOOLEAN WaitFor(PPPOE_SERVICE *Service, DoneFn Done, FailFn Failed) {
  UINT32 Start = Service->TimerTicks;
  // Polling gives the network driver the chance to deliver frames, whose handlers change the
  // states that Done looks at. Without it the loop could only end by failure.
  for (;;) {
    // Tested first, so a phase that has just succeeded is not reported as failed because of an
    // error or timeout seen at the same moment.
    if (Done()) {
      return TRUE;
    }
    if (Failed() || Service->PPPOEState != PPPOE_STATE_SESSION ||
        Service->TimerTicks - Start > PPPOE_PHASE_TIMEOUT_TICKS) {
      return FALSE;
    }
    (void)Service->Mnp->Poll(Service->Mnp);
  }
}

}  // namespace

// The 4 header bytes, 4 for the MRU option and 6 for the magic number: 14 with both, 4 with
// neither. The conditions must match those in LCPSendConfigReq, which refuses to send on a
// mismatch.
UINT16 LcpRequestLength(const LCP_SERVICE *Lcp) {
  UINT16 Length = kPacketHeader;
  if (Lcp->Own.MruFlag) {
    Length += 4;
  }
  if (Lcp->Own.MagicFlag && Lcp->Own.MagicNumber != 0) {
    Length += 6;
  }
  return Length;
}

PPP_MODULE *FindPppModule(PPP_CONTEXT *Ppp, UINT16 ModuleId) {
  // A null context acts as an empty list.
  for (PPP_MODULE *Module = Ppp != nullptr ? Ppp->ModuleList : nullptr; Module != nullptr; Module = Module->Forward) {
    if (Module->ModuleId == ModuleId) {
      return Module;
    }
  }
  return nullptr;
}

// Builds a fresh environment on the service's context. An earlier one is freed first, so the call
// can be repeated for a new session. It ends with all four modules in the list, or with none and
// EFI_OUT_OF_RESOURCES.
EFI_STATUS PPPEnvironmentInit(PPPOE_SERVICE *Service, PPPOE_CONFIG *Config) {
  PPP_CONTEXT *Ppp = Service->PppContext;
  PPPEnvironmentFree(Ppp);
  auto *Lcp = static_cast<LCP_SERVICE *>(AllocateZeroPool(sizeof(LCP_SERVICE)));
  auto *Pap = static_cast<PAP_SERVICE *>(AllocateZeroPool(sizeof(PAP_SERVICE)));
  auto *Chap = static_cast<CHAP_SERVICE *>(AllocateZeroPool(sizeof(CHAP_SERVICE)));
  auto *Ipcp = static_cast<IPCP_DATA *>(AllocateZeroPool(sizeof(IPCP_DATA)));
  // A configured MRU of 0 means the default. The value also sets the size of the Nak and Reject
  // buffers, and through BufferSize the limit AppendOption keeps.
  UINT16 Mru = Config->Mru != 0 ? Config->Mru : kDefaultMru;
  if (Lcp != nullptr) {
    Lcp->BufferSize = Mru;
    Lcp->NakBuffer = static_cast<UINT8 *>(AllocateZeroPool(Mru));
    Lcp->RejectBuffer = static_cast<UINT8 *>(AllocateZeroPool(Mru));
  }
  BOOLEAN Made = Lcp != nullptr && Pap != nullptr && Chap != nullptr && Ipcp != nullptr && Lcp->NakBuffer != nullptr &&
                 Lcp->RejectBuffer != nullptr;
  if (Made) {
    Made = AddModule(Ppp, PPP_SIGNATURE('P', 'L', 'C', 'P'), PPP_PHASE_LCP, Lcp, nullptr);
    if (!Made) {
      FreePool(Lcp->NakBuffer);
      FreePool(Lcp->RejectBuffer);
      FreePool(Lcp);
      Lcp = nullptr;
    }
  }
  if (Made) {
    Made = AddModule(Ppp, PPP_SIGNATURE('P', 'P', 'A', 'P'), PPP_PHASE_PAP, Pap, Lcp);
    // The pointer is cleared once the list owns the record, so the cleanup below frees just what
    // is still loose. If adding CHAP fails, Pap is null and its record goes with the list, while
    // Chap and Ipcp are freed directly. Lcp is kept, because the later modules need it.
    Pap = Made ? nullptr : Pap;
  }
  if (Made) {
    Made = AddModule(Ppp, PPP_SIGNATURE('C', 'H', 'A', 'P'), PPP_PHASE_CHAP, Chap, Lcp);
    Chap = Made ? nullptr : Chap;
  }
  if (Made) {
    Made = AddModule(Ppp, PPP_SIGNATURE('I', 'P', 'C', 'P'), PPP_PHASE_IPCP, Ipcp, Lcp);
    Ipcp = Made ? nullptr : Ipcp;
  }
  if (!Made) {
    // What is not in the list yet is freed here, the rest with the list.
    if (Lcp != nullptr && FindPppModule(Ppp, PPP_PHASE_LCP) == nullptr) {
      FreePoolAndClear(&Lcp->NakBuffer);
      FreePoolAndClear(&Lcp->RejectBuffer);
      FreePool(Lcp);
    }
    FreePoolAndClear(&Pap);
    FreePoolAndClear(&Chap);
    FreePoolAndClear(&Ipcp);
    PPPEnvironmentFree(Ppp);
    DebugTrace("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // Fetched again from the list, since the local PAP, CHAP and IPCP pointers were cleared when the
  // list took the records.
  Lcp = static_cast<LCP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_LCP)->ModuleData);
  Pap = static_cast<PAP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_PAP)->ModuleData);
  Chap = static_cast<CHAP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_CHAP)->ModuleData);
  Ipcp = static_cast<IPCP_DATA *>(FindPppModule(Ppp, PPP_PHASE_IPCP)->ModuleData);

  Lcp->LCPCurrentState = PPP_STATE_INITIAL;
  Lcp->Mru = Mru;
  Lcp->PeerMru = kDefaultMru;
  Lcp->Own.MruFlag = Config->MruFlag;
  Lcp->Own.AccmFlag = 0;
  Lcp->Own.ProtocolFieldCompression = 0;
  Lcp->Own.AddressControlCompression = 0;
  Lcp->Own.MagicNumber = NewMagic();
  Lcp->Own.MagicFlag = 1;
  Lcp->Own.AuthProtocol = PPP_PROTOCOL_PAP;
  Lcp->RequestProtocol = PPP_PROTOCOL_LCP;
  // The 4 header bytes plus 4 for the MRU and 6 for the magic number. PPPOESession works it out
  // again before its first request, as MruFlag may be off.
  Lcp->RequestLength = 14;

  // A name or password that is too long becomes empty instead of being cut, which holds the copies
  // below to PPP_MAX_CREDENTIAL bytes.
  UINT8 NameLength = Config->LoginNameLength <= PPP_MAX_CREDENTIAL ? Config->LoginNameLength : 0;
  UINT8 PasswordLength = Config->PasswordLength <= PPP_MAX_CREDENTIAL ? Config->PasswordLength : 0;
  Pap->PeerIdLength = NameLength;
  Pap->PasswordLength = PasswordLength;
  CopyMem(Pap->PeerId, Config->Login_Name, NameLength);
  CopyMem(Pap->Password, Config->Login_Password, PasswordLength);
  // Both records get the credentials, because the peer names its authentication protocol only
  // later, during LCP.
  Chap->NameLength = NameLength;
  Chap->PasswordLength = PasswordLength;
  CopyMem(Chap->Name, Config->Login_Name, NameLength);
  CopyMem(Chap->Password, Config->Login_Password, PasswordLength);

  Ipcp->RequestPrimaryDns = 1;
  Ipcp->RequestSecondaryDns = 1;
  // NCPIPInterpret gives packets in this state to no handler, so IPCP stays quiet until the state
  // is moved on after LCP.
  Ipcp->IPCPCurrentState = PPP_STATE_INITIAL;
  ZeroMem(&Ipcp->OwnAddress, 4);
  Ipcp->PeerAddress = Config->PeerAddress;
  Ipcp->PrimaryDns = Config->PrimaryDns;
  Ipcp->SecondaryDns = Config->SecondaryDns;

  gPppContext = Ppp;
  gLcpService = Lcp;
  gPapService = Pap;
  gChapService = Chap;
  gIpcpData = Ipcp;
  // Forgets the choice of an earlier session. Otherwise a peer that asks for no authentication
  // would be taken through the old phase.
  gPppAuthProtocol = PPP_AUTH_NONE;
  return EFI_SUCCESS;
}

VOID PPPEnvironmentFree(PPP_CONTEXT *Ppp) {
  if (Ppp == nullptr) {
    return;
  }
  while (Ppp->ModuleList != nullptr) {
    PPP_MODULE *Module = Ppp->ModuleList;
    // The head moves on before the module is freed, so the list does not point to freed memory.
    Ppp->ModuleList = Module->Forward;
    // A global is cleared only if it points to this very record, so one that refers to another
    // context's record is kept.
    if (Module->ModuleData == gLcpService) {
      gLcpService = nullptr;
    } else if (Module->ModuleData == gPapService) {
      gPapService = nullptr;
    } else if (Module->ModuleData == gChapService) {
      gChapService = nullptr;
    } else if (Module->ModuleData == gIpcpData) {
      gIpcpData = nullptr;
    }
    if (Module->ModuleId == PPP_PHASE_LCP) {
      auto *Lcp = static_cast<LCP_SERVICE *>(Module->ModuleData);
      FreePoolAndClear(&Lcp->NakBuffer);
      FreePoolAndClear(&Lcp->RejectBuffer);
    } else if (Module->ModuleData != nullptr) {
      // The authentication records hold the credentials: wiped before they go back.
      UINTN Size = Module->ModuleId == PPP_PHASE_PAP    ? sizeof(PAP_SERVICE)
                   : Module->ModuleId == PPP_PHASE_CHAP ? sizeof(CHAP_SERVICE)
                                                        : 0;
      // The size is 0 for IPCP, so that record is freed without being wiped.
      ZeroMem(Module->ModuleData, Size);
    }
    FreePool(Module->ModuleData);
    FreePool(Module);
  }
  if (gPppContext == Ppp) {
    gPppContext = nullptr;
  }
}

// Relies on the LCP module being in the list, which CheckPPPOutput makes sure of before it calls.
// Requests other than 1 and 5 send nothing and still return EFI_SUCCESS.
EFI_STATUS LCPOutput(PPP_CONTEXT *Ppp, UINT8 Request) {
  LCP_SERVICE *Lcp = static_cast<LCP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_LCP)->ModuleData);
  if (Request == 1) {
    DebugTrace("PPP LCP Configure Request\n");
    return LCPSendConfigReq(Ppp, Lcp);
  }
  if (Request == 5) {
    DebugTrace("PPP LCP Send Terminate Req\n");
    return LCPSendTerminateReq(Ppp, Lcp);
  }
  return EFI_SUCCESS;
}

// Sends what the current phase calls for. Only the LCP phase looks at Request. The later phases
// need LCP open, and CHAP sends nothing here, as its exchange begins with the peer's challenge.
EFI_STATUS CheckPPPOutput(PPP_CONTEXT *Ppp, UINT8 Request) {
  PPP_MODULE *LcpModule = FindPppModule(Ppp, PPP_PHASE_LCP);
  if (LcpModule == nullptr) {
    return EFI_NOT_READY;
  }
  auto *Lcp = static_cast<LCP_SERVICE *>(LcpModule->ModuleData);
  BOOLEAN Open = Lcp->LCPCurrentState == PPP_STATE_OPENED;
  switch (Ppp->Phase) {
    case PPP_PHASE_LCP: {
      EFI_STATUS Status = EFI_SUCCESS;
      if (Lcp->LCPCurrentState == PPP_STATE_CLOSED || Open) {
        Status = LCPOutput(Ppp, Request);
      }
      if (Ppp->LinkUp == 1) {
        Status = LCPOutput(Ppp, Request);
      }
      return Status;
    }
    case PPP_PHASE_PAP:
      if (!Open) {
        return EFI_INVALID_PARAMETER;
      }
      {
        PPP_MODULE *Pap = FindPppModule(Ppp, PPP_PHASE_PAP);
        EFI_STATUS Status = PAPSendAuthentication(Ppp, Pap);
        static_cast<PAP_SERVICE *>(Pap->ModuleData)->State = 1;
        return Status;
      }
    case PPP_PHASE_CHAP:
      return Open ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case PPP_PHASE_IPCP:
      return Open ? NCP_IP_Send_Config_Req(Ppp, FindPppModule(Ppp, PPP_PHASE_IPCP)) : EFI_INVALID_PARAMETER;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

// Sorts a received frame by protocol. Size counts the whole frame, its PPPOE_HEADER_SIZE bytes
// included, and is tested before each field is read.
VOID PPPReceivePacket(PPP_CONTEXT *Ppp, UINT8 *Frame, UINTN Size) {
  if (Size < PPPOE_HEADER_SIZE + 1) {
    return;
  }
  if (Frame[PPPOE_HEADER_SIZE] == 0x21) {
    Ppp->Protocol = PPP_PROTOCOL_IP;  // A compressed protocol field: IPv4, carried by the data path.
    return;
  }
  if (Size < PPPOE_HEADER_SIZE + 2) {
    return;
  }
  UINT16 Protocol = ReadBe16(Frame + PPPOE_HEADER_SIZE);
  Ppp->Protocol = Protocol;
  if (Protocol == PPP_PROTOCOL_IP) {
    return;
  }
  const UINT8 *Packet = PacketOf(Frame);
  UINTN Available = Size - PPPOE_HEADER_SIZE - 2;
  LCP_SERVICE *Lcp = gLcpService;
  if (Lcp == nullptr) {
    return;
  }
  // An unknown protocol need not have a length field, so the Protocol-Reject is given all the
  // available bytes and this test comes before the header checks.
  if (Protocol != PPP_PROTOCOL_LCP && Protocol != PPP_PROTOCOL_IPCP && Protocol != PPP_PROTOCOL_PAP &&
      Protocol != PPP_PROTOCOL_CHAP) {
    (void)LCPSendProtocolReject(Ppp, Lcp, Protocol, Packet, Available);
    return;
  }
  // A control packet: its length must lie within the frame; what follows it is padding.
  if (Available < kPacketHeader) {
    Count(Lcp);
    return;
  }
  // The interpreters get this length and not the frame's: with 40 bytes available and a length
  // field of 10 they see 10. The lower bound of 4 keeps their Size - kPacketHeader from wrapping,
  // and the upper bound keeps their reads inside the frame.
  UINTN Length = ReadBe16(Packet + 2);
  if (Length < kPacketHeader || Length > Available) {
    Count(Lcp);
    return;
  }
  switch (Protocol) {
    case PPP_PROTOCOL_IPCP:
      NCPIPInterpret(Ppp, Packet, Length);
      break;
    case PPP_PROTOCOL_LCP:
      PPP_LCP_Interpret(Ppp, Packet, Length);
      break;
    case PPP_PROTOCOL_PAP:
      PPP_PAP_Interpret(Ppp, Packet, Length);
      break;
    default:
      PPP_CHAP_Interpret(Ppp, Packet, Length);
      break;
  }
}

// Runs one LCP packet through the handler for the current state. It uses gLcpService without a
// test, which PPPReceivePacket has made before the call.
VOID PPP_LCP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN Size) {
  LCP_SERVICE *Lcp = gLcpService;
  // LCPSendNak and LCPSendReject are not given the packet and rely on these fields to match their
  // answer to the request, so they are set before a handler runs.
  Lcp->ReceiveIdentifier = Packet[1];
  Lcp->ReceiveProtocol = PPP_PROTOCOL_LCP;
  Lcp->ReceiveLength = static_cast<UINT16>(Size);
  DebugTrace("LCPCurrentState = %x\n", Lcp->LCPCurrentState);
  DebugTrace("PPP_LCP_Interpret\n");
  UINT8 Code = Packet[0];
  if (Code >= 1 && Code <= 4 && !OptionsWellFormed(Packet + kPacketHeader, Size - kPacketHeader, FALSE)) {
    DebugTrace("LCP options malformed, packet discarded\n");
    Count(Lcp);
    return;
  }
  for (const LCP_ROW *Row = kLcpTable; Row->State != 0xFF; Row++) {
    if (Row->State == Lcp->LCPCurrentState) {
      if (Row->Handler != nullptr) {
        Row->Handler(Ppp, Lcp, Packet, Size);
      }
      return;
    }
  }
}

// Sorts the peer's options into those to accept, those to answer with another value and those to
// refuse, then sends one answer. EFI_SUCCESS means an Ack was sent and EFI_UNSUPPORTED a Nak or
// Reject; a failed send returns its own error.
EFI_STATUS LCP_Configure_Req_Check(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  Lcp->NakLength = 0;
  Lcp->RejectLength = 0;
  Lcp->PendingFlags = 0;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    BOOLEAN Reject = FALSE;
    switch (Option[0]) {
      case 1:  // MRU.
        if (OptionLength == 4) {
          Lcp->PeerMru = ReadBe16(Option + 2);
        } else {
          Reject = TRUE;
        }
        break;
      // Accepted without storing the value, as are types 7 to 9; the Ack simply repeats them.
      case 2:  // ACCM.
        break;
      case 3: {  // Authentication-Protocol.
        UINT16 Protocol = OptionLength >= 4 ? ReadBe16(Option + 2) : 0;
        // The choice is recorded as the option is read and stays even if another option causes a
        // Nak or Reject. The peer's next request passes through here again and can replace it.
        if (Protocol == PPP_PROTOCOL_CHAP && OptionLength == 5 && Option[4] == PPP_CHAP_MD5) {
          DebugTrace("PPP_CHAP_PROTOCOL\n");
          gPppAuthProtocol = PPP_AUTH_CHAP;
        } else if (Protocol == PPP_PROTOCOL_CHAP) {
          // Another CHAP algorithm: MD5 is what this client can answer.
          const UINT8 Md5[] = {3, 5, 0xC2, 0x23, PPP_CHAP_MD5};
          if (AppendOption(Lcp->NakBuffer, &Lcp->NakLength, Lcp->BufferSize, Md5, sizeof(Md5))) {
            Lcp->PendingFlags |= PPP_PENDING_NAK;
          }
        } else if (Protocol == PPP_PROTOCOL_PAP && OptionLength == 4) {
          DebugTrace("PPP_PAP_PROTOCOL\n");
          gPppAuthProtocol = PPP_AUTH_PAP;
        } else {
          // Any other authentication option, a PAP one of the wrong length included, is answered
          // with a Nak that suggests PAP.
          const UINT8 Pap[] = {3, 4, 0xC0, 0x23};
          if (AppendOption(Lcp->NakBuffer, &Lcp->NakLength, Lcp->BufferSize, Pap, sizeof(Pap))) {
            Lcp->PendingFlags |= PPP_PENDING_NAK;
          }
        }
        break;
      }
      // A number equal to ours suggests that our own request is coming back over a looped line.
      // The Nak then offers a new random number, which a real peer can take up to differ from us.
      case 5:  // Magic-Number.
        if (OptionLength != 6) {
          Reject = TRUE;
        } else if (ReadBe32(Option + 2) == Lcp->Own.MagicNumber) {
          UINT8 Nak[6] = {5, 6};
          WriteBe32(Nak + 2, NewMagic());
          if (AppendOption(Lcp->NakBuffer, &Lcp->NakLength, Lcp->BufferSize, Nak, sizeof(Nak))) {
            Lcp->PendingFlags |= PPP_PENDING_NAK;
          }
        }
        break;
      case 7:
      case 8:
      case 9:
        break;
      default:  // 4 Quality-Protocol, 6 and the unknown types.
        Reject = TRUE;
        break;
    }
    if (Reject && AppendOption(Lcp->RejectBuffer, &Lcp->RejectLength, Lcp->BufferSize, Option, OptionLength)) {
      Lcp->PendingFlags |= PPP_PENDING_REJECT;
    }
    Offset += OptionLength;
  }
  EFI_STATUS Status;
  // A Nak goes before a Reject when both lists have entries. The refused options are not sent this
  // time, and the peer's next request brings them up again.
  if (Lcp->PendingFlags & PPP_PENDING_NAK) {
    Status = LCPSendNak(Ppp, Lcp);
    Lcp->NakLength = 0;
  } else if (Lcp->PendingFlags & PPP_PENDING_REJECT) {
    Status = LCPSendReject(Ppp, Lcp);
    Lcp->RejectLength = 0;
  } else {
    return LCPSendAck(Ppp, Lcp, Packet, Size);
  }
  return EFI_ERROR(Status) ? Status : EFI_UNSUPPORTED;
}

// Looks only for our own magic number, again the sign of a looped line, and answers it with a Nak.
// EFI_UNSUPPORTED tells the handler so. Other suggested values are not taken over.
EFI_STATUS LCP_Configure_Nak_Check(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  Lcp->NakLength = 0;
  Lcp->RejectLength = 0;
  Lcp->PendingFlags = 0;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    if (Option[0] == 5 && OptionLength == 6 && ReadBe32(Option + 2) == Lcp->Own.MagicNumber) {
      UINT8 Nak[6] = {5, 6};
      WriteBe32(Nak + 2, NewMagic());
      if (AppendOption(Lcp->NakBuffer, &Lcp->NakLength, Lcp->BufferSize, Nak, sizeof(Nak))) {
        Lcp->PendingFlags |= PPP_PENDING_NAK;
      }
    }
    Offset += OptionLength;
  }
  if (Lcp->PendingFlags & PPP_PENDING_NAK) {
    (void)LCPSendNak(Ppp, Lcp);
    Lcp->NakLength = 0;
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS LCP_Configure_Reject_Check(PPP_CONTEXT *, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  Lcp->PendingFlags = 0;
  const UINT8 *Options = Packet + kPacketHeader;
  UINTN Length = Size - kPacketHeader;
  for (UINTN Offset = 0; Offset + 2 <= Length;) {
    const UINT8 *Option = Options + Offset;
    UINT8 OptionLength = Option[1];
    if (OptionLength < 2 || OptionLength > Length - Offset) {
      break;
    }
    // A rejected option is not requested again.
    if (Option[0] == 1) {
      Lcp->Own.MruFlag = 0;
    } else if (Option[0] == 5) {
      Lcp->Own.MagicFlag = 0;
    }
    Offset += OptionLength;
  }
  // The field is shared with IPCP. Once PPPOESession has moved on, it holds the length of the IPCP
  // request and is left alone.
  if (Lcp->RequestProtocol == PPP_PROTOCOL_LCP) {
    Lcp->RequestLength = LcpRequestLength(Lcp);
  }
  return EFI_SUCCESS;
}

EFI_STATUS LCPSendConfigReq(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp) {
  if (++Lcp->RequestCount > PPP_MAX_CONFIGURE) {
    // The peer never acknowledged: the automaton stops, which the PPPoE timer reports.
    DebugTrace("LCP Configure-Request limit reached\n");
    Lcp->LCPCurrentState = PPP_STATE_STOPPED;
    return EFI_ABORTED;
  }
  // Taken before the magic number is renewed below. The length still holds then, because NewMagic
  // never returns 0 and so cannot change which options are written.
  UINT16 Length = LcpRequestLength(Lcp);
  UINT8 *Frame = AllocatePppFrame(Ppp, &Lcp->Own, Length, PPP_PROTOCOL_LCP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Packet = PacketOf(Frame);
  Packet[0] = 1;
  Packet[1] = ++gPppIdentifier;
  WriteBe16(Packet + 2, Length);
  UINTN Written = 0;
  UINT8 *Option = Packet + kPacketHeader;
  if (Lcp->Own.MruFlag) {
    Option[0] = 1;
    Option[1] = 4;
    WriteBe16(Option + 2, Lcp->Mru);
    Option += 4;
    Written += 4;
  }
  if (Lcp->Own.MagicFlag && Lcp->Own.MagicNumber != 0) {
    // Each request carries a fresh number; it is the one a looped-back request is known by.
    Lcp->Own.MagicNumber = NewMagic();
    Option[0] = 5;
    Option[1] = 6;
    WriteBe32(Option + 2, Lcp->Own.MagicNumber);
    Written += 6;
  }
  // Catches LcpRequestLength and the writing above drifting apart, which would send a length field
  // that does not match the options. With both options, 4 + 6 + 4 gives 14. The frame has not been
  // handed to PPPOE_Send_Frame yet, so it is freed here.
  if (Written + kPacketHeader != Length) {
    FreePool(Frame);
    return EFI_INVALID_PARAMETER;
  }
  return PPPOE_Send_Frame(Ppp->Service, nullptr, Frame);
}

// An Ack has to repeat the peer's options unchanged and in order, so the packet's own bytes go
// back. IPCP uses it too, which is why the protocol comes from ReceiveProtocol.
EFI_STATUS LCPSendAck(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  return SendPacket(Ppp, Lcp, Lcp->ReceiveProtocol, 2, Packet[1], Packet + kPacketHeader, Size - kPacketHeader);
}

EFI_STATUS LCPSendNak(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp) {
  return SendPacket(Ppp, Lcp, Lcp->ReceiveProtocol, 3, Lcp->ReceiveIdentifier, Lcp->NakBuffer, Lcp->NakLength);
}

EFI_STATUS LCPSendReject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp) {
  return SendPacket(Ppp, Lcp, Lcp->ReceiveProtocol, 4, Lcp->ReceiveIdentifier, Lcp->RejectBuffer, Lcp->RejectLength);
}

// RequestProtocol decides which layer is asked to end: LCP until PPPOESession starts IPCP, and
// IPCP after that.
EFI_STATUS LCPSendTerminateReq(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp) {
  UINT16 Protocol = Lcp->RequestProtocol == PPP_PROTOCOL_IPCP ? PPP_PROTOCOL_IPCP : PPP_PROTOCOL_LCP;
  return SendPacket(Ppp, Lcp, Protocol, 5, ++gPppIdentifier, nullptr, 0, Lcp->RequestLength);
}

EFI_STATUS LCP_Send_Terminate_Ack(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  UINT16 Protocol = Lcp->ReceiveProtocol;
  // The peer matches the answer by identifier, so its own is returned, together with the data of
  // its request.
  EFI_STATUS Status = SendPacket(Ppp, Lcp, Protocol, 6, Packet[1], Packet + kPacketHeader, Size - kPacketHeader);
  PhaseFor(Ppp, Protocol);
  return Status;
}

EFI_STATUS LCP_Send_Code_Reject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  UINT16 Protocol = Lcp->ReceiveProtocol;
  // The rejected packet is cut to what fits the peer's MRU.
  UINTN Limit = (Lcp->PeerMru != 0 && Lcp->PeerMru < PPPOE_MAX_PAYLOAD - 2 ? Lcp->PeerMru : PPPOE_MAX_PAYLOAD - 2) -
                kPacketHeader;
  // The data is the refused packet from its code byte on, header included, unlike an Ack, which
  // repeats only what follows the header.
  EFI_STATUS Status = SendPacket(Ppp, Lcp, Protocol, 7, Packet[1], Packet, Size < Limit ? Size : Limit);
  PhaseFor(Ppp, Protocol);
  return Status;
}

EFI_STATUS LCPSendProtocolReject(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, UINT16 Protocol, const UINT8 *Packet,
                                 UINTN Size) {
  // The length field is read where the rejected packet has one; never more than it holds.
  UINTN Take = Size >= kPacketHeader ? ReadBe16(Packet + 2) : Size;
  if (Take > Size) {
    Take = Size;
  }
  // Leaves room for the frame's protocol field, the 4-byte header and the 2-byte number of the
  // refused protocol. With Take at this limit, SendPacket gets exactly the largest length it
  // accepts.
  UINTN Limit = PPPOE_MAX_PAYLOAD - 2 - kPacketHeader - 2;
  if (Take > Limit) {
    Take = Limit;
  }
  UINT8 *Data = static_cast<UINT8 *>(AllocatePool(Take + 2));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  WriteBe16(Data, Protocol);
  CopyMem(Data + 2, Packet, Take);
  // The identifier comes from the refused bytes when there are at least 2, and is 0 otherwise.
  // SendPacket copies Data into the frame, so the buffer can be freed right after.
  EFI_STATUS Status = SendPacket(Ppp, Lcp, PPP_PROTOCOL_LCP, 8, Size >= 2 ? Packet[1] : 0, Data, Take + 2);
  FreePool(Data);
  return Status;
}

EFI_STATUS LCPSendEchoReply(PPP_CONTEXT *Ppp, LCP_SERVICE *Lcp, const UINT8 *Packet, UINTN Size) {
  UINTN DataLength = Size - kPacketHeader;
  UINT8 *Data = static_cast<UINT8 *>(AllocateCopyPool(DataLength != 0 ? DataLength : 1, Packet + kPacketHeader));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The first 4 bytes hold the sender's magic number and are replaced by ours, or by 0 once the
  // option was rejected. What follows goes back unchanged, as does data too short to hold a
  // number.
  if (DataLength >= 4) {
    WriteBe32(Data, Lcp->Own.MagicFlag ? Lcp->Own.MagicNumber : 0);
  }
  EFI_STATUS Status = SendPacket(Ppp, Lcp, PPP_PROTOCOL_LCP, 10, Packet[1], Data, DataLength);
  FreePool(Data);
  return Status;
}

// Runs the phases in order and returns the client's address and primary DNS server. A failed
// phase, a timeout included, leaves its error in Service->ErrorCode and returns with both outputs
// untouched. The module lookups need a context on which PPPEnvironmentInit has succeeded.
EFI_STATUS EFIAPI PPPOESession(NOVU_PPPOE_PROTOCOL *, PPPOE_SERVICE *Service, EFI_IPv4_ADDRESS *IpAddress,
                               EFI_IPv4_ADDRESS *DnsAddress) {
  DebugTrace("PPPOE Session Phase start\n");
  if (Service == nullptr || Service->PppContext == nullptr || IpAddress == nullptr || DnsAddress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Service->PPPOEState != PPPOE_STATE_SESSION) {
    return EFI_NOT_READY;
  }
  PPP_CONTEXT *Ppp = Service->PppContext;
  PPPOE_CONFIG *Config = Service->Config;
  PPP_MODULE *LcpModule = FindPppModule(Ppp, PPP_PHASE_LCP);
  PPP_MODULE *IpcpModule = FindPppModule(Ppp, PPP_PHASE_IPCP);
  auto *Lcp = static_cast<LCP_SERVICE *>(LcpModule->ModuleData);
  auto *Ipcp = static_cast<IPCP_DATA *>(IpcpModule->ModuleData);
  auto *Pap = static_cast<PAP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_PAP)->ModuleData);
  auto *Chap = static_cast<CHAP_SERVICE *>(FindPppModule(Ppp, PPP_PHASE_CHAP)->ModuleData);

  DebugTrace("!!PPP LCP Configure Request!!\n");
  Config->ProtocolInUse = PPP_PROTOCOL_LCP;
  Lcp->RequestProtocol = PPP_PROTOCOL_LCP;
  Lcp->RequestLength = LcpRequestLength(Lcp);
  (void)CheckPPPOutput(Ppp, 1);
  // The result of the request is dropped, because what counts is whether LCP opens in time. The
  // handlers change the state while WaitFor polls.
  if (!WaitFor(
          Service, [&] { return Lcp->LCPCurrentState == PPP_STATE_OPENED; },
          [&] { return Service->ErrorCode == PPPOE_ERROR_LCP; })) {
    Service->ErrorCode = PPPOE_ERROR_LCP;
    DebugTrace("LCP_FAIL\n");
    return EFI_UNSUPPORTED;
  }

  if (gPppAuthProtocol == PPP_AUTH_CHAP) {
    DebugTrace("!!PPP CHAP Configure Request!!\n");
    Config->ProtocolInUse = PPP_PROTOCOL_CHAP;
    Ppp->Phase = PPP_PHASE_CHAP;
    // Nothing is sent first, since the peer's challenge starts CHAP. An IPCP state of ACK_RCVD or
    // OPENED is taken as the sign that authentication is past, and a CHAP state of 4 as its
    // failure.
    BOOLEAN Done = WaitFor(
        Service, [&] { return Ipcp->IPCPCurrentState == PPP_STATE_ACK_RCVD || Ipcp->IPCPCurrentState == PPP_STATE_OPENED; },
        [&] { return Chap->State == 4; });
    if (Done) {
      Ppp->Phase = PPP_PHASE_IPCP;
      Done = WaitFor(
          Service, [&] { return Ipcp->IPCPCurrentState == PPP_STATE_OPENED; }, [&] { return Chap->State == 4; });
    }
    if (!Done) {
      Service->ErrorCode = PPPOE_ERROR_CHAP;
      DebugTrace("CHAP_FAIL\n");
      return EFI_INVALID_PARAMETER;
    }
    // IPCP is OPENED here. Left so, the last wait below would return at once; from ACK_SENT, the
    // peer has to acknowledge the request sent below before IPCP opens again.
    Ipcp->IPCPCurrentState = PPP_STATE_ACK_SENT;
  } else if (gPppAuthProtocol == PPP_AUTH_PAP) {
    DebugTrace("!!PPP PAP Configure Request!!\n");
    Config->ProtocolInUse = PPP_PROTOCOL_PAP;
    Pap->Protocol = PPP_PROTOCOL_PAP;
    // The 6 bytes are the 4-byte header and one length byte each for the name and the password. A
    // name of 8 and a password of 10 give 24.
    Pap->RequestLength = static_cast<UINT16>(Pap->PeerIdLength + Pap->PasswordLength + 6);
    Ppp->Phase = PPP_PHASE_PAP;
    (void)CheckPPPOutput(Ppp, 0);
    // Success shows in the IPCP state here too: ACK_SENT ends the wait, while a PAP state of 3
    // fails it.
    if (!WaitFor(
            Service, [&] { return Ipcp->IPCPCurrentState == PPP_STATE_ACK_SENT; }, [&] { return Pap->State == 3; })) {
      Service->ErrorCode = PPPOE_ERROR_PAP;
      DebugTrace("PAP_FAIL\n");
      return EFI_INVALID_PARAMETER;
    }
  } else if (Ipcp->IPCPCurrentState == PPP_STATE_INITIAL) {
    // The peer asked for no authentication: IPCP starts as after a successful one.
    Ipcp->IPCPCurrentState = PPP_STATE_REQ_SENT;
  }

  DebugTrace("!!PPP IPCP Configure Request!!\n");
  Config->ProtocolInUse = PPP_PROTOCOL_IPCP;
  // From here a Terminate-Request goes out as IPCP, and LCP_Configure_Reject_Check no longer
  // touches RequestLength.
  Lcp->RequestProtocol = PPP_PROTOCOL_IPCP;
  Lcp->RequestLength = IpcpRequestLength(Ipcp);
  Ppp->Phase = PPP_PHASE_IPCP;
  (void)CheckPPPOutput(Ppp, 0);
  if (!WaitFor(
          Service, [&] { return Ipcp->IPCPCurrentState == PPP_STATE_OPENED; },
          [&] { return Service->ErrorCode == PPPOE_ERROR_IPCP; })) {
    Service->ErrorCode = PPPOE_ERROR_IPCP;
    DebugTrace("IPCP_FAIL\n");
    return EFI_UNSUPPORTED;
  }
  // OPENED means the address is agreed with the peer. Only the primary DNS server is returned; the
  // secondary stays in the IPCP record.
  CopyMem(IpAddress, &Ipcp->OwnAddress, 4);
  CopyMem(DnsAddress, &Ipcp->PrimaryDns, 4);
  DebugTrace("!!PPP Connect IpConfig!!\n");
  // The outputs are already filled in, so a publishing error is returned alongside them.
  EFI_STATUS Status = PublishNovuPppoeData(Service);
  if (EFI_ERROR(Status)) {
    DebugTrace("Init_MnpConfig = %r\n", Status);
  }
  return Status;
}

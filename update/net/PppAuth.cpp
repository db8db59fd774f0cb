// PAP (RFC 1334) and CHAP-MD5 (RFC 1994) in the client role. The login name and password are
// never written to the debug trace.
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "update/net/Md5.h"
#include "update/net/Pppoe.h"

namespace {

// Code, Identifier and the two length bytes take four bytes, so PAP data and the CHAP Value-Size
// both start at packet offset 4.
constexpr UINTN kPacketHeader = 4;

// Network order: 0x0123 is stored as 01, then 23.
VOID WriteBe16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value >> 8);
  Bytes[1] = static_cast<UINT8>(Value);
}

// Null when no LCP module is found, so callers must test the result before using its option blocks
// or state.
LCP_SERVICE *LcpOf(PPP_CONTEXT *Ppp) {
  PPP_MODULE *Module = FindPppModule(Ppp, PPP_PHASE_LCP);
  return Module != nullptr ? static_cast<LCP_SERVICE *>(Module->ModuleData) : nullptr;
}

}  // namespace

// Hashes the identifier byte, the secret and the challenge in that order, with nothing between
// them. The peer computes the same digest, so changing the order or the lengths makes
// authentication fail.
VOID ChapMd5Response(UINT8 Identifier, const UINT8 *Secret, UINTN SecretLength, const UINT8 *Challenge,
                     UINTN ChallengeLength, UINT8 Digest[16]) {
  MD5_CONTEXT Context;
  Md5Init(&Context);
  Md5Update(&Context, &Identifier, 1);
  Md5Update(&Context, Secret, SecretLength);
  Md5Update(&Context, Challenge, ChallengeLength);
  Md5Final(&Context, Digest);
}

// Builds one Authenticate-Request: a length byte and the name, then a length byte and the
// password. Both lengths are checked before the frame is sized from them.
EFI_STATUS PAPSendAuthentication(PPP_CONTEXT *Ppp, PPP_MODULE *Module) {
  DebugTrace("PAP Send Authentication\n");
  auto *Pap = static_cast<PAP_SERVICE *>(Module->ModuleData);
  LCP_SERVICE *Lcp = LcpOf(Ppp);
  if (Lcp == nullptr || Pap->PeerIdLength > PPP_MAX_CREDENTIAL || Pap->PasswordLength > PPP_MAX_CREDENTIAL) {
    return EFI_INVALID_PARAMETER;
  }
  // The 6 covers the packet header and the two length bytes: a 5-byte name and an 8-byte password
  // give 19.
  UINT16 Length = static_cast<UINT16>(Pap->PeerIdLength + Pap->PasswordLength + 6);
  UINT8 *Frame = AllocatePppFrame(Ppp, &Lcp->Own, Length, PPP_PROTOCOL_PAP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The PPP packet starts after the PPPoE header and the two-byte protocol that AllocatePppFrame
  // has filled in.
  UINT8 *Packet = Frame + PPPOE_HEADER_SIZE + 2;
  Packet[0] = 1;
  Packet[1] = ++gPppIdentifier;
  WriteBe16(Packet + 2, Length);
  UINT8 *Data = Packet + kPacketHeader;
  *Data++ = Pap->PeerIdLength;
  CopyMem(Data, Pap->PeerId, Pap->PeerIdLength);
  Data += Pap->PeerIdLength;
  *Data++ = Pap->PasswordLength;
  CopyMem(Data, Pap->Password, Pap->PasswordLength);
  // PPPOE_Send_Frame takes over the frame on success and on failure, so it must not be freed here.
  return PPPOE_Send_Frame(Ppp->Service, nullptr, Frame);
}

// Reads the code byte without a length check, so the caller must pass at least one byte.
VOID PPP_PAP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN) {
  DebugTrace("PPP_PAP_Interpret\n");
  PPP_MODULE *Module = FindPppModule(Ppp, PPP_PHASE_PAP);
  if (Module == nullptr || gIpcpData == nullptr) {
    return;
  }
  auto *Pap = static_cast<PAP_SERVICE *>(Module->ModuleData);
  switch (Packet[0]) {
    case 2:
      // An Ack counts only as the answer to a request sent.
      if (Pap->State == 1) {
        gIpcpData->IPCPCurrentState = PPP_STATE_REQ_SENT;
        DebugTrace("IPCP CurrentState set to REQ_SENT\n");
      }
      break;
    case 3:
      Pap->State = 3;
      break;
    default:
      break;  // The authenticator role is never taken: a received Authenticate-Request is ignored.
  }
}

// Nothing is handled until LCP is OPENED and the CHAP module and the IPCP data exist.
VOID PPP_CHAP_Interpret(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN Size) {
  DebugTrace("PPP_CHAP_Interpret\n");
  LCP_SERVICE *Lcp = LcpOf(Ppp);
  PPP_MODULE *Module = FindPppModule(Ppp, PPP_PHASE_CHAP);
  if (Lcp == nullptr || Module == nullptr || gIpcpData == nullptr || Lcp->LCPCurrentState != PPP_STATE_OPENED) {
    return;
  }
  auto *Chap = static_cast<CHAP_SERVICE *>(Module->ModuleData);
  switch (Packet[0]) {
    case 1:
      if (Ppp->Role == PPP_ROLE_CLIENT) {
        (void)CHAPSendResponse(Ppp, Packet, Size);
      }
      break;
    case 3:
      gIpcpData->IPCPCurrentState = PPP_STATE_ACK_RCVD;
      break;
    case 4:
      Chap->State = 4;
      break;
    default:
      break;
  }
}

// Answers a Challenge: checks the value against Size, hashes it with the password and sends the
// digest followed by the name.
EFI_STATUS CHAPSendResponse(PPP_CONTEXT *Ppp, const UINT8 *Packet, UINTN Size) {
  PPP_MODULE *Module = FindPppModule(Ppp, PPP_PHASE_CHAP);
  LCP_SERVICE *Lcp = LcpOf(Ppp);
  if (Module == nullptr || Lcp == nullptr) {
    return EFI_NOT_READY;
  }
  auto *Chap = static_cast<CHAP_SERVICE *>(Module->ModuleData);
  // The challenge value must lie within the packet.
  if (Size < kPacketHeader + 1) {
    DebugTrace("CHAP Challenge too short\n");
    return EFI_INVALID_PARAMETER;
  }
  UINT8 ValueSize = Packet[kPacketHeader];
  // With Size 21, a Value-Size of 16 ends exactly at the packet's end (4 + 1 + 16), while 17 would
  // need 22 bytes and is refused.
  if (ValueSize == 0 || kPacketHeader + 1 + static_cast<UINTN>(ValueSize) > Size) {
    DebugTrace("CHAP Challenge Value-Size %d does not fit\n", ValueSize);
    return EFI_INVALID_PARAMETER;
  }
  if (Chap->NameLength > PPP_MAX_CREDENTIAL || Chap->PasswordLength > PPP_MAX_CREDENTIAL) {
    return EFI_INVALID_PARAMETER;
  }
  // 21 is the header (4), the Value-Size byte (1) and the MD5 digest (16), so a 5-byte name gives
  // 26.
  UINT16 Length = static_cast<UINT16>(Chap->NameLength + 21);
  UINT8 *Frame = AllocatePppFrame(Ppp, &Lcp->Peer, Length, PPP_PROTOCOL_CHAP);
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Response = Frame + PPPOE_HEADER_SIZE + 2;
  Response[0] = 2;
  // The response repeats the challenge's identifier, and the same byte goes into the hash below,
  // so the two must stay equal.
  Response[1] = Packet[1];
  WriteBe16(Response + 2, Length);
  Response[4] = MD5_DIGEST_SIZE;
  ChapMd5Response(Packet[1], Chap->Password, Chap->PasswordLength, Packet + kPacketHeader + 1, ValueSize,
                  Response + 5);
  // The name has no length byte of its own: it runs to the end given by the packet's length field.
  CopyMem(Response + 5 + MD5_DIGEST_SIZE, Chap->Name, Chap->NameLength);
  return PPPOE_Send_Frame(Ppp->Service, nullptr, Frame);
}

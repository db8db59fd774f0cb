// The PPPoE connection method: MD5 and CHAP vectors, the frame and packet builders and checks over
// a recording MNP child, and whole sessions over the board's NIC against pppoe-server (discovery)
// and the scapy peer (LCP, PAP, CHAP-MD5, IPCP, DNS over the link, and a peer that misbehaves).
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "host/net/PppLink.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "tests/support/net/NetFixture.h"
#include "update/net/Dns.h"
#include "update/net/Md5.h"
#include "update/net/Pppoe.h"

namespace {

std::string Hex(const uint8_t *bytes, size_t length) {
  std::string out;
  // Holds two hex digits and the terminating zero that snprintf writes.
  char two[3];
  for (size_t i = 0; i < length; i++) {
    snprintf(two, sizeof(two), "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The lengths matter as much as the text. Empty input is hashed from padding alone. The 62-byte
// row leaves no room in its 64-byte block for the padding byte and the 8-byte length (62 + 1 + 8 =
// 71), so a second block is needed. The 80-byte row crosses a block boundary with the data itself.
TEST(PppMd5, Rfc1321Vectors) {
  struct Case {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &test : cases) {
    uint8_t digest[16];
    MD5_CONTEXT context;
    Md5Init(&context);
    Md5Update(&context, test.input.data(), test.input.size());
    Md5Final(&context, digest);
    EXPECT_EQ(Hex(digest, 16), test.digest) << test.input;
    // Fed a byte at a time, across the block boundaries.
    Md5Init(&context);
    for (char c : test.input) {
      Md5Update(&context, &c, 1);
    }
    Md5Final(&context, digest);
    EXPECT_EQ(Hex(digest, 16), test.digest) << test.input << " bytewise";
  }
}

TEST(PppMd5, ChapResponseValue) {
  // RFC 1994: MD5 over the identifier, the secret and the challenge.
  uint8_t challenge[16];
  for (int i = 0; i < 16; i++) {
    challenge[i] = static_cast<uint8_t>(i);
  }
  uint8_t digest[16];
  // The hash covers 1 + 4 + 16 = 21 bytes: identifier 7, "pass" without its terminating zero, and
  // the challenge 00 to 0F. The expected digest is a constant, so the later packet test may use
  // this function for its own expected values.
  ChapMd5Response(7, reinterpret_cast<const UINT8 *>("pass"), 4, challenge, 16, digest);
  EXPECT_EQ(Hex(digest, 16), "194f450404c52c8eab0b82b2729f9d66");
}

// A PPPoE context over a recording MNP child: what the engine sends is kept, not transmitted.
class PppEngineTest : public ::testing::Test {
 protected:
  // Transmit is a plain function pointer without access to the test object, so it reaches the list
  // of the running test through this pointer, which SetUp sets.
  static std::vector<std::vector<uint8_t>> *sSent;

  // Completes the token at once. The bytes are copied before the event is signalled, because the
  // engine may reuse or free its buffer after that, and the status is set first so that it is
  // valid when the event fires. The first fragment is taken as the whole frame.
  static EFI_STATUS EFIAPI Transmit(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
    auto *fragment = &Token->Packet.TxData->FragmentTable[0];
    auto *bytes = static_cast<uint8_t *>(fragment->FragmentBuffer);
    sSent->emplace_back(bytes, bytes + fragment->FragmentLength);
    Token->Status = EFI_SUCCESS;
    gBS->SignalEvent(Token->Event);
    return EFI_SUCCESS;
  }
  // Delivers nothing: received frames enter through Receive alone, so the tests decide what
  // arrives and when.
  static EFI_STATUS EFIAPI Poll(EFI_MANAGED_NETWORK_PROTOCOL *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Configure(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_CONFIG_DATA *) {
    return EFI_SUCCESS;
  }

  // Builds the state that discovery would have left: addresses, session id and credentials.
  // PPPEnvironmentInit needs the service, the configuration and the context linked to each other,
  // so it comes after them. The session and LCP states are then set by hand, which lets a test
  // begin in the middle of the negotiation.
  void SetUp() override {
    host::BootCore();
    ResetPppoeState();
    sSent = &mSent;
    mMnp.Transmit = Transmit;
    mMnp.Poll = Poll;
    mMnp.Configure = Configure;
    mService.Mnp = &mMnp;
    mService.SnpMode.MediaHeaderSize = 14;
    mService.Config = &mConfig;
    mService.SessionInfo = &mInfo;
    mService.PppContext = &mPpp;
    const uint8_t ac[6] = {0x02, 0, 0, 0, 0, 0xAC};
    const uint8_t own[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(mInfo.AcAddress.Addr, ac, 6);
    std::memcpy(mInfo.OwnAddress.Addr, own, 6);
    // The session id is kept in network byte order, matching the bytes 12 34 that Frame writes.
    mInfo.SessionId = htons(0x1234);
    mPpp.Role = PPP_ROLE_CLIENT;
    mPpp.Service = &mService;
    mPpp.SessionInfo = &mInfo;
    std::strcpy(mConfig.Login_Name, "user");
    std::strcpy(mConfig.Login_Password, "pass");
    mConfig.LoginNameLength = 4;
    mConfig.PasswordLength = 4;
    // 1492 is the 1500-byte Ethernet payload less 6 bytes of PPPoE header and 2 of PPP protocol.
    // It appears in the LCP options below as 05 D4.
    mConfig.Mru = 1492;
    mConfig.MruFlag = 1;
    ASSERT_EQ(PPPEnvironmentInit(&mService, &mConfig), EFI_SUCCESS);
    mService.PPPOEState = PPPOE_STATE_SESSION;
    gLcpService->LCPCurrentState = PPP_STATE_REQ_SENT;
    mPpp.Phase = PPP_PHASE_LCP;
    mPpp.LinkUp = 1;
  }
  // The PPP environment is freed while the service, configuration and session members it points to
  // still exist.
  void TearDown() override {
    PPPEnvironmentFree(&mPpp);
    ResetPppoeState();
  }

  // A session frame from the AC with a PPP packet.
  std::vector<uint8_t> Frame(uint16_t protocol, uint8_t code, uint8_t id, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> frame(mInfo.OwnAddress.Addr, mInfo.OwnAddress.Addr + 6);
    frame.insert(frame.end(), mInfo.AcAddress.Addr, mInfo.AcAddress.Addr + 6);
    // The PPPoE length covers the 2-byte protocol, the 4-byte PPP header and the data, while the
    // PPP length leaves the protocol out. With 4 bytes of data they are 10 and 8.
    uint16_t length = static_cast<uint16_t>(data.size() + 6);
    uint16_t pppLength = static_cast<uint16_t>(data.size() + 4);
    // After the two addresses come the type at offset 12, the session id at 16, the PPPoE length
    // at 18, the protocol at 20, the code at 22, the identifier at 23, the PPP length at 24 and
    // the data from 26. The tests that damage single bytes rely on these offsets.
    const uint8_t header[] = {0x88, 0x64, 0x11, 0x00, 0x12, 0x34, static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length), static_cast<uint8_t>(protocol >> 8),
                              static_cast<uint8_t>(protocol), code, id, static_cast<uint8_t>(pppLength >> 8),
                              static_cast<uint8_t>(pppLength)};
    frame.insert(frame.end(), header, header + sizeof(header));
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
  }
  // The frame is handled before the call returns, so mSent can be checked straight afterwards.
  void Receive(const std::vector<uint8_t> &frame) { PPPOEHandleReceivedFrame(&mService, frame.data(), frame.size()); }
  // The PPP packet (from its code byte) of a sent frame.
  static std::vector<uint8_t> Packet(const std::vector<uint8_t> &frame) {
    // Skips 14 bytes of Ethernet header, 6 of PPPoE header and 2 of protocol. The frame must have
    // at least 22 bytes.
    return std::vector<uint8_t>(frame.begin() + 22, frame.end());
  }
  static uint16_t ProtocolOf(const std::vector<uint8_t> &frame) {
    return static_cast<uint16_t>(frame[20] << 8 | frame[21]);
  }

  std::vector<std::vector<uint8_t>> mSent;
  EFI_MANAGED_NETWORK_PROTOCOL mMnp = {};
  PPPOE_SERVICE mService = {};
  PPPOE_CONFIG mConfig = {};
  PPPOE_SESSION_INFO mInfo = {};
  PPP_CONTEXT mPpp = {};
};
std::vector<std::vector<uint8_t>> *PppEngineTest::sSent = nullptr;

// Feeds Configure-Requests to LCP and checks the single answer. An Ack (2) repeats the options, a
// Nak (3) proposes a value we accept, and a Reject (4) lists the options we don't take. An option
// is a type, a length that counts its own two header bytes, and a value, so a length of 0 would
// stop the walk from advancing; such a packet gets no answer.
TEST_F(PppEngineTest, LcpConfigureRequestChecks) {
  // The magic number is read at run time because a peer that sends our own number back looks like
  // a looped line, and that row has to hit the present value.
  uint32_t own = gLcpService->Own.MagicNumber;
  const uint8_t ownMagic[4] = {static_cast<uint8_t>(own >> 24), static_cast<uint8_t>(own >> 16),
                               static_cast<uint8_t>(own >> 8), static_cast<uint8_t>(own)};
  struct Case {
    const char *name;
    std::vector<uint8_t> options;
    uint8_t answer;                 // Code sent back; 0: nothing.
    std::vector<uint8_t> answered;  // Its options.
    uint8_t auth;
  } cases[] = {
      {"PAP", {1, 4, 0x05, 0xD4, 3, 4, 0xC0, 0x23, 5, 6, 1, 2, 3, 4}, 2,
       {1, 4, 0x05, 0xD4, 3, 4, 0xC0, 0x23, 5, 6, 1, 2, 3, 4}, PPP_AUTH_PAP},
      {"CHAP MD5", {3, 5, 0xC2, 0x23, 5}, 2, {3, 5, 0xC2, 0x23, 5}, PPP_AUTH_CHAP},
      {"CHAP of another algorithm", {3, 5, 0xC2, 0x23, 0x81}, 3, {3, 5, 0xC2, 0x23, 5}, PPP_AUTH_NONE},
      {"EAP", {3, 4, 0xC2, 0x27}, 3, {3, 4, 0xC0, 0x23}, PPP_AUTH_NONE},
      {"Quality and type 6", {4, 4, 0xC0, 0x25, 6, 2}, 4, {4, 4, 0xC0, 0x25, 6, 2}, PPP_AUTH_NONE},
      {"type 6 and our own magic: only the Nak",
       {6, 2, 5, 6, ownMagic[0], ownMagic[1], ownMagic[2], ownMagic[3]}, 3, {}, PPP_AUTH_NONE},
      {"no options", {}, 2, {}, PPP_AUTH_NONE},
      {"zero-length option", {1, 4, 0x05, 0xD4, 0x10, 0}, 0, {}, PPP_AUTH_NONE},
      {"option past the packet", {1, 9, 0x05, 0xD4}, 0, {}, PPP_AUTH_NONE},
  };
  for (const Case &test : cases) {
    mSent.clear();
    // The authentication choice and the LCP state are put back for each row, since an Ack changes
    // both and would otherwise decide the outcome of the next row.
    gPppAuthProtocol = PPP_AUTH_NONE;
    gLcpService->LCPCurrentState = PPP_STATE_REQ_SENT;
    Receive(Frame(PPP_PROTOCOL_LCP, 1, 0x42, test.options));
    EXPECT_EQ(gPppAuthProtocol, test.auth) << test.name;
    if (test.answer == 0) {
      EXPECT_TRUE(mSent.empty()) << test.name;
      EXPECT_EQ(gLcpService->LCPCurrentState, PPP_STATE_REQ_SENT) << test.name;
      continue;
    }
    ASSERT_EQ(mSent.size(), 1u) << test.name;
    std::vector<uint8_t> packet = Packet(mSent[0]);
    EXPECT_EQ(ProtocolOf(mSent[0]), PPP_PROTOCOL_LCP) << test.name;
    EXPECT_EQ(packet[0], test.answer) << test.name;
    EXPECT_EQ(packet[1], 0x42) << test.name;
    // Acknowledging the peer moves LCP to Ack-Sent. After a Nak or a Reject it stays in Req-Sent,
    // because the peer has to ask again.
    EXPECT_EQ(gLcpService->LCPCurrentState, test.answer == 2 ? PPP_STATE_ACK_SENT : PPP_STATE_REQ_SENT) << test.name;
    // The proposed magic number can't be known beforehand, so this row checks its form: a 4-byte
    // header and one 6-byte option of type 5. Type 6 would be rejected by itself, but the Nak goes
    // out first and alone.
    if (test.answer == 3 && test.answered.empty()) {
      // A new magic number is proposed.
      ASSERT_EQ(packet.size(), 10u) << test.name;
      EXPECT_EQ(packet[4], 5);
      EXPECT_EQ(packet[5], 6);
      continue;
    }
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 4, packet.end()), test.answered) << test.name;
  }
}

TEST_F(PppEngineTest, OwnRequestsAndRejectedOptions) {
  ASSERT_EQ(CheckPPPOutput(&mPpp, 1), EFI_SUCCESS);
  ASSERT_EQ(mSent.size(), 1u);
  std::vector<uint8_t> request = Packet(mSent[0]);
  // A 4-byte header, 4 bytes of MRU option and 6 bytes of magic number option make 14.
  ASSERT_EQ(request.size(), 14u);  // MRU 1492 and a magic number.
  EXPECT_EQ(request[0], 1);
  const uint8_t mru[] = {1, 4, 0x05, 0xD4};
  EXPECT_EQ(std::memcmp(request.data() + 4, mru, 4), 0);
  EXPECT_EQ(request[8], 5);

  // A Configure-Reject of the MRU in Ack-Rcvd: the next request goes without it, state 6.
  gLcpService->LCPCurrentState = PPP_STATE_ACK_RCVD;
  mSent.clear();
  // The reject has to carry the identifier of the request it answers. The next request drops the
  // MRU and keeps the magic number, 4 + 6 = 10 bytes.
  Receive(Frame(PPP_PROTOCOL_LCP, 4, request[1], {1, 4, 0x05, 0xD4}));
  ASSERT_EQ(mSent.size(), 1u);
  std::vector<uint8_t> again = Packet(mSent[0]);
  EXPECT_EQ(again.size(), 10u);
  EXPECT_EQ(again[4], 5);
  EXPECT_EQ(gLcpService->LCPCurrentState, PPP_STATE_REQ_SENT);

  // A peer that rejects every request: LCP stops after the Max-Configure limit.
  for (int i = 0; i < 20 && gLcpService->LCPCurrentState == PPP_STATE_REQ_SENT; i++) {
    // The identifier is read again in each round because every reject brings out a new request.
    // The bound of 20 in the loop ends the test if the client never gives up; it is not the limit
    // being tested.
    Receive(Frame(PPP_PROTOCOL_LCP, 4, gPppIdentifier, {0x11, 2}));
  }
  EXPECT_EQ(gLcpService->LCPCurrentState, PPP_STATE_STOPPED);
}

// In an open link unexpected input is answered and not dropped: a code LCP can't use gets a
// Code-Reject (7), an unknown protocol gets a Protocol-Reject (8).
TEST_F(PppEngineTest, OpenedAnswers) {
  gLcpService->LCPCurrentState = PPP_STATE_OPENED;
  struct Case {
    uint16_t protocol;
    uint8_t code;
    uint16_t sentProtocol;
    uint8_t sentCode;
  } cases[] = {
      {PPP_PROTOCOL_LCP, 8, PPP_PROTOCOL_LCP, 7},   // Protocol-Reject: Code-Reject.
      {PPP_PROTOCOL_LCP, 12, PPP_PROTOCOL_LCP, 7},  // Unknown code.
      {PPP_PROTOCOL_LCP, 9, PPP_PROTOCOL_LCP, 10},  // Echo-Request.
      {0x0057, 1, PPP_PROTOCOL_LCP, 8},             // IPv6: Protocol-Reject.
  };
  for (const Case &test : cases) {
    mSent.clear();
    // The four zero bytes fill the place of the magic number in an echo, and the "x" is payload
    // behind it.
    Receive(Frame(test.protocol, test.code, 9, {0, 0, 0, 0, 'x'}));
    ASSERT_EQ(mSent.size(), 1u) << test.code;
    EXPECT_EQ(ProtocolOf(mSent[0]), test.sentProtocol);
    EXPECT_EQ(Packet(mSent[0])[0], test.sentCode);
  }
  // The Protocol-Reject carries the rejected protocol and never more than the frame held.
  std::vector<uint8_t> reject = Packet(mSent.back());
  // mSent still holds the answer to the last row, the IPv6 one, so that row has to stay last.
  // Bytes 4 and 5 are its protocol, 0x0057.
  EXPECT_EQ(reject[4], 0x00);
  EXPECT_EQ(reject[5], 0x57);
  // At most a 4-byte header, the 2-byte protocol, and the 4 + 5 bytes of the rejected packet: 15
  // in all.
  EXPECT_LE(reject.size(), 6u + 4 + 5);
}

TEST_F(PppEngineTest, PapAndChapPackets) {
  gLcpService->LCPCurrentState = PPP_STATE_OPENED;
  // PAP: a 4-character login and password make a 14-byte Authenticate-Request.
  gPapService->RequestLength = 14;
  mPpp.Phase = PPP_PHASE_PAP;
  // What is sent depends on the phase set above. The request length was set by hand because this
  // test skips the step that starts PAP: 4 bytes of header, then a length byte and 4 characters
  // for each of the two strings, 4 + 5 + 5 = 14.
  ASSERT_EQ(CheckPPPOutput(&mPpp, 0), EFI_SUCCESS);
  ASSERT_EQ(mSent.size(), 1u);
  std::vector<uint8_t> pap = Packet(mSent[0]);
  // The identifier is taken from the packet itself, since the test doesn't fix its value.
  const uint8_t expected[] = {1, pap[1], 0, 14, 4, 'u', 's', 'e', 'r', 4, 'p', 'a', 's', 's'};
  ASSERT_EQ(pap.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(pap.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(gPapService->State, 1);
  // A PAP Ack with the matching identifier ends authentication and starts IPCP.
  Receive(Frame(PPP_PROTOCOL_PAP, 2, pap[1], {0}));
  EXPECT_EQ(gIpcpData->IPCPCurrentState, PPP_STATE_REQ_SENT);

  // CHAP: challenges of 16 and 32 bytes; the response is 25 bytes with a 16-byte value.
  for (size_t valueSize : {16u, 32u}) {
    mSent.clear();
    // A challenge is a size byte, the value and then the peer's name, here "ac". The name must not
    // be hashed, so the size byte alone says where the value ends.
    std::vector<uint8_t> challenge = {static_cast<uint8_t>(valueSize)};
    for (size_t i = 0; i < valueSize; i++) {
      challenge.push_back(static_cast<uint8_t>(i));
    }
    challenge.insert(challenge.end(), {'a', 'c'});
    Receive(Frame(PPP_PROTOCOL_CHAP, 1, 7, challenge));
    ASSERT_EQ(mSent.size(), 1u);
    std::vector<uint8_t> response = Packet(mSent[0]);
    // The header takes 4 bytes, the value size 1, the digest 16 and the name "user" 4, which makes
    // 25. The name therefore starts at offset 21. The length of the challenge doesn't change this,
    // as an MD5 digest has 16 bytes.
    ASSERT_EQ(response.size(), 25u);
    EXPECT_EQ(response[0], 2);
    EXPECT_EQ(response[1], 7);
    EXPECT_EQ(response[3], 25);
    EXPECT_EQ(response[4], 16);
    uint8_t digest[16];
    ChapMd5Response(7, reinterpret_cast<const UINT8 *>("pass"), 4, challenge.data() + 1, valueSize, digest);
    EXPECT_EQ(std::memcmp(response.data() + 5, digest, 16), 0);
    EXPECT_EQ(std::memcmp(response.data() + 21, "user", 4), 0);
  }
  // A Value-Size past the packet is not answered.
  mSent.clear();
  // The packet claims 200 bytes of value and holds 3.
  Receive(Frame(PPP_PROTOCOL_CHAP, 1, 8, {200, 1, 2, 3}));
  EXPECT_TRUE(mSent.empty());
  Receive(Frame(PPP_PROTOCOL_CHAP, 3, 8, {}));
  // CHAP Success leaves IPCP in Ack-Rcvd, while the PAP Ack above left it in Req-Sent.
  EXPECT_EQ(gIpcpData->IPCPCurrentState, PPP_STATE_ACK_RCVD);
  // No payload of an authentication packet reaches the trace.
  for (const std::string &line : host::Log()) {
    EXPECT_EQ(line.find("pass"), std::string::npos) << line;
    EXPECT_EQ(line.find("75 73 65 72"), std::string::npos) << line;  // "user" as dumped bytes.
  }
}

// Follows IPCP from the peer's request to the opened state. The two directions are separate: the
// peer's address comes from its own request, and ours comes from the Nak to our request.
TEST_F(PppEngineTest, IpcpAddressesFromTheNak) {
  gLcpService->LCPCurrentState = PPP_STATE_OPENED;
  gIpcpData->IPCPCurrentState = PPP_STATE_REQ_SENT;
  // The peer's request names its own address: acknowledged, kept as the peer's.
  Receive(Frame(PPP_PROTOCOL_IPCP, 1, 3, {3, 6, 10, 0, 0, 1}));
  ASSERT_EQ(mSent.size(), 1u);
  EXPECT_EQ(Packet(mSent[0])[0], 2);
  EXPECT_EQ(gIpcpData->PeerAddress.Addr[3], 1);
  // The peer's request must not fill in our own address, which is still 0.0.0.0.
  EXPECT_EQ(gIpcpData->OwnAddress.Addr[0], 0);
  EXPECT_EQ(gIpcpData->IPCPCurrentState, PPP_STATE_ACK_SENT);

  // The own request asks for 0.0.0.0 and both DNS servers.
  mSent.clear();
  mPpp.Phase = PPP_PHASE_IPCP;
  ASSERT_EQ(CheckPPPOutput(&mPpp, 0), EFI_SUCCESS);
  std::vector<uint8_t> request = Packet(mSent[0]);
  // A 4-byte header and three 6-byte options: the address and two DNS servers.
  ASSERT_EQ(request.size(), 22u);
  EXPECT_EQ(request[4], 3);
  // The OR of the four bytes is zero only if each of them is zero.
  EXPECT_EQ(request[6] | request[7] | request[8] | request[9], 0);

  // A Nak with 192.168.1.20 and a primary DNS: both taken and asked for next.
  mSent.clear();
  // The Nak names the address and the primary DNS but not the secondary one, so the next request
  // still has all three options and stays at 22 bytes.
  Receive(Frame(PPP_PROTOCOL_IPCP, 3, request[1], {3, 6, 192, 168, 1, 20, 129, 6, 192, 168, 1, 1}));
  ASSERT_EQ(mSent.size(), 1u);
  std::vector<uint8_t> next = Packet(mSent[0]);
  ASSERT_EQ(next.size(), 22u);
  const uint8_t address[] = {3, 6, 192, 168, 1, 20, 129, 6, 192, 168, 1, 1};
  EXPECT_EQ(std::memcmp(next.data() + 4, address, sizeof(address)), 0);
  // The Ack repeats the options exactly as requested. IPCP opens here because our Ack of the
  // peer's request was already sent.
  Receive(Frame(PPP_PROTOCOL_IPCP, 2, next[1], std::vector<uint8_t>(next.begin() + 4, next.end())));
  EXPECT_EQ(gIpcpData->IPCPCurrentState, PPP_STATE_OPENED);

  // A request asking for DNS 0.0.0.0: that option is rejected, nothing acknowledged.
  gIpcpData->IPCPCurrentState = PPP_STATE_REQ_SENT;
  mSent.clear();
  Receive(Frame(PPP_PROTOCOL_IPCP, 1, 4, {3, 6, 10, 0, 0, 1, 129, 6, 0, 0, 0, 0}));
  ASSERT_EQ(mSent.size(), 1u);
  std::vector<uint8_t> reject = Packet(mSent[0]);
  EXPECT_EQ(reject[0], 4);
  // One 6-byte option after the header: the reject lists the DNS option alone and not the address
  // beside it, which was acceptable.
  EXPECT_EQ(reject.size(), 10u);
  EXPECT_EQ(reject[4], 129);
}

// Starts from a valid Echo-Request of 30 bytes and changes one thing per row. Since the untouched
// frame is answered at the end, silence in a row comes from that one change.
TEST_F(PppEngineTest, ReceivedFramesAreBounded) {
  gLcpService->LCPCurrentState = PPP_STATE_OPENED;
  std::vector<uint8_t> frame = Frame(PPP_PROTOCOL_LCP, 9, 1, {0, 0, 0, 0});
  // The PPPoE length goes from 10 to 11 while 10 bytes follow its header. The PPP length goes from
  // 8 to 40. Offsets 11, 5 and 17 are the last bytes of the source, the destination and the
  // session id. The short frame has 19 bytes, one fewer than the Ethernet and PPPoE headers need.
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"PPPoE length past the received data", [&] {
         auto f = frame;
         f[19] = static_cast<uint8_t>(f[19] + 1);
         return f;
       }()},
      {"PPP length past the frame", [&] {
         auto f = frame;
         f[25] = 40;
         return f;
       }()},
      {"another source", [&] {
         auto f = frame;
         f[11] ^= 1;
         return f;
       }()},
      {"another destination", [&] {
         auto f = frame;
         f[5] ^= 1;
         return f;
       }()},
      {"another session", [&] {
         auto f = frame;
         f[17] ^= 1;
         return f;
       }()},
      {"short", std::vector<uint8_t>(frame.begin(), frame.begin() + 19)},
  };
  for (const Case &test : cases) {
    mSent.clear();
    uint32_t counted = mService.SessionFrameCount;
    Receive(test.frame);
    EXPECT_TRUE(mSent.empty()) << test.name;
    // A frame refused for its addresses, session or PPPoE length must not count as a session
    // frame. The row with the bad PPP length passes those checks and fails further in, so its
    // count is left open.
    if (std::string(test.name).find("PPP length") == std::string::npos) {
      EXPECT_EQ(mService.SessionFrameCount, counted) << test.name;
    }
  }
  mSent.clear();
  Receive(frame);
  EXPECT_EQ(mSent.size(), 1u);  // The well-formed Echo-Request is answered.
}

// Discovery frames from the AC: the PADO and PADS checks and the PADT in session.
TEST_F(PppEngineTest, DiscoveryChecks) {
  // A tag is a 2-byte type, a 2-byte length in network order and the value. The length counts the
  // value alone.
  auto tag = [](uint16_t type, const std::string &value) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                                static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
    for (char c : value) {
      out.push_back(static_cast<uint8_t>(c));
    }
    return out;
  };
  // Builds a discovery frame from the AC. It differs from a session frame in its type 0x8863, its
  // code byte and a payload of tags with no PPP header.
  auto disc = [&](uint8_t code, uint16_t session, const std::vector<std::vector<uint8_t>> &tags) {
    std::vector<uint8_t> payload;
    for (const auto &t : tags) {
      payload.insert(payload.end(), t.begin(), t.end());
    }
    std::vector<uint8_t> frame(mInfo.OwnAddress.Addr, mInfo.OwnAddress.Addr + 6);
    frame.insert(frame.end(), mInfo.AcAddress.Addr, mInfo.AcAddress.Addr + 6);
    const uint8_t header[] = {0x88, 0x63, 0x11, code, static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session),
                              static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), header, header + sizeof(header));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  };
  // Copies the counter as it lies in memory and reads it at the time of the call, so a frame built
  // after the PADR carries the new value.
  auto uniq = [&] { return std::string(reinterpret_cast<const char *>(&mService.PPPOEHostUniq), 4); };
  // The service name is allocated from the pool because PPPOETerminate releases it; a literal here
  // would be freed.
  mConfig.ServiceName = static_cast<UINT8 *>(AllocateCopyPool(4, "BIOS"));
  mConfig.ServiceNameLength = 4;
  mService.PPPOEHostUniq = 3;
  mService.PPPOEState = PPPOE_STATE_PADI_SENT;
  // No session exists during discovery, so the id that SetUp filled in is cleared again.
  mInfo.SessionId = 0;
  const auto service = tag(PPPOE_TAG_SERVICE_NAME, "BIOS");
  const auto acName = tag(PPPOE_TAG_AC_NAME, "ac-1");
  // Each PADO would be acceptable but for the fault in its name. The expected trace text ties the
  // drop to that reason, because state and silence look the same in all rows. The foreign
  // Host-Uniq is given with an explicit length as its value contains zero bytes.
  struct Case {
    const char *name;
    std::vector<uint8_t> frame;
    const char *trace;
  } dropped[] = {
      {"no BIOS service", disc(PPPOE_CODE_PADO, 0, {tag(PPPOE_TAG_SERVICE_NAME, "ISP"), acName, tag(PPPOE_TAG_HOST_UNIQ, uniq())}),
       "CheckPassFlag"},
      {"no AC-Name", disc(PPPOE_CODE_PADO, 0, {service, tag(PPPOE_TAG_HOST_UNIQ, uniq())}), "ACName == NULL"},
      {"another Host-Uniq", disc(PPPOE_CODE_PADO, 0, {service, acName, tag(PPPOE_TAG_HOST_UNIQ, std::string("\x04\0\0\0", 4))}),
       "HostUniq = "},
      {"error tag", disc(PPPOE_CODE_PADO, 0, {service, acName, tag(PPPOE_TAG_HOST_UNIQ, uniq()), tag(0x0203, "no")}),
       "ERROR Type"},
      {"End-Of-List with a length", disc(PPPOE_CODE_PADO, 0, {service, tag(0, "x")}), "Tags is Invalid"},
      {"session id", disc(PPPOE_CODE_PADO, 5, {service, acName, tag(PPPOE_TAG_HOST_UNIQ, uniq())}),
       "PADO with nonzero session id"},
  };
  for (const Case &test : dropped) {
    host::ClearLog();
    mSent.clear();
    Receive(test.frame);
    // The state must stay at PADI sent, or the following rows would be dropped for the wrong state
    // and not for their own fault.
    EXPECT_EQ(mService.PPPOEState, PPPOE_STATE_PADI_SENT) << test.name;
    EXPECT_TRUE(mSent.empty()) << test.name;
    bool traced = false;
    for (const std::string &line : host::Log()) {
      traced = traced || line.find(test.trace) != std::string::npos;
    }
    EXPECT_TRUE(traced) << test.name;
  }
  // An acceptable PADO: the PADR follows at once with the cookie; a second PADO is dropped.
  Receive(disc(PPPOE_CODE_PADO, 0, {service, acName, tag(PPPOE_TAG_HOST_UNIQ, uniq()), tag(PPPOE_TAG_AC_COOKIE, "cookie")}));
  EXPECT_EQ(mService.PPPOEState, PPPOE_STATE_PADR_SENT);
  ASSERT_EQ(mSent.size(), 1u);
  EXPECT_EQ(mSent[0][15], PPPOE_CODE_PADR);
  // The tags start at offset 20, after 14 bytes of Ethernet and 6 of PPPoE header.
  std::string padr(mSent[0].begin() + 20, mSent[0].end());
  EXPECT_NE(padr.find("cookie"), std::string::npos);
  // The PADR uses a new Host-Uniq, 4 after 3. The frames below call uniq() again and so carry the
  // value that is now expected.
  EXPECT_EQ(mService.PPPOEHostUniq, 4u);
  ASSERT_EQ(mConfig.AcNameLength, 4u);
  mSent.clear();
  // This PADO has the right service and Host-Uniq, so it is dropped because one offer has already
  // been taken.
  Receive(disc(PPPOE_CODE_PADO, 0, {service, tag(PPPOE_TAG_AC_NAME, "ac-2"), tag(PPPOE_TAG_HOST_UNIQ, uniq())}));
  EXPECT_TRUE(mSent.empty());

  // A PADS with an error tag and session 0 is dropped (the timer sends the PADR again).
  Receive(disc(PPPOE_CODE_PADS, 0, {service, tag(PPPOE_TAG_HOST_UNIQ, uniq()), tag(0x0203, "busy")}));
  EXPECT_EQ(mService.PPPOEState, PPPOE_STATE_PADR_SENT);
  // A session id other than zero and no error tag: this PADS opens the session and starts LCP at
  // once.
  Receive(disc(PPPOE_CODE_PADS, 0x0101, {service, tag(PPPOE_TAG_HOST_UNIQ, uniq())}));
  EXPECT_EQ(mService.PPPOEState, PPPOE_STATE_SESSION);
  EXPECT_EQ(gLcpService->LCPCurrentState, PPP_STATE_REQ_SENT);
  EXPECT_EQ(mService.MnpConfig.ProtocolTypeFilter, 0);  // Session frames and the PADT both arrive.

  // A PADT for the session ends it.
  Receive(disc(PPPOE_CODE_PADT, 0x0101, {}));
  EXPECT_EQ(mService.PPPOEState, PPPOE_STATE_TERMINATED);
  EXPECT_EQ(mService.ErrorCode, PPPOE_ERROR_DISCOVERY);
  // Terminating also frees the service name and the AC name and clears both pointers, so the
  // configuration holds no stale memory.
  PPPOETerminate(&mService);
  EXPECT_EQ(mConfig.ServiceName, nullptr);
  EXPECT_EQ(mConfig.AcName, nullptr);
}

// AddTag appends behind the tags already counted in the length field at offset 18, so the buffer
// must start out zeroed.
TEST(PppoeTags, AddTagIsBoundedByItsBuffer) {
  std::vector<uint8_t> frame(PPPOE_DISCOVERY_FRAME_SIZE);
  uint8_t value[64] = {};
  EXPECT_EQ(AddTag(frame.data(), frame.size(), PPPOE_TAG_SERVICE_NAME, value, 4), EFI_SUCCESS);
  // The payload length now counts 4 bytes of tag header and 4 of value.
  EXPECT_EQ(frame[19], 8);
  EXPECT_EQ(AddTag(frame.data(), frame.size(), PPPOE_TAG_AC_COOKIE, value, 51), EFI_ABORTED);  // 20+8+4+51 > 82.
  // 20 + 8 + 4 + 50 = 82 fills the buffer exactly. It can fit only if the refused tag before it
  // left the length field unchanged.
  EXPECT_EQ(AddTag(frame.data(), frame.size(), PPPOE_TAG_AC_COOKIE, value, 50), EFI_SUCCESS);
  std::vector<uint8_t> large(20 + 1600);
  std::vector<uint8_t> big(1481);
  // This tag would need 20 + 4 + 1481 = 1505 of the 1620 bytes, so it is refused by a limit on the
  // payload and not by the buffer.
  EXPECT_EQ(AddTag(large.data(), large.size(), PPPOE_TAG_AC_COOKIE, big.data(), 1481), EFI_ABORTED);
  EXPECT_EQ(AddTag(large.data(), large.size(), PPPOE_TAG_AC_COOKIE, big.data(), 1480), EFI_SUCCESS);
}

// Whole sessions over the board's NIC.
std::string SupportFile(const char *name) {
  std::string file = __FILE__;
  // Finds the source root by cutting the path of this source file, so the compiler must have been
  // given a path that contains tests/update/net/. The last match is used, in case a parent
  // directory has the same name.
  return file.substr(0, file.rfind("tests/update/net/")) + "tests/support/net/" + name;
}
std::string PeerScript() { return SupportFile("ppp_peer.py"); }

// A file that doesn't exist yet reads as empty text, which lets WaitForPeer poll a log before the
// peer has created it.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PppoeNetTest : public nettest::NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    ResetPppoeState();
    ResetDnsState();
    mPppoe = gPppoeProtocolTemplate;
    mPppoe.ImageHandle = host::CoreImageHandle();
    if (ready()) {
      mPeerLog = "/tmp/" + mNetwork.peer.name() + "-ppp.log";
      // An old log would still contain "ready" and make StartPeer return before the new peer
      // listens.
      std::remove(mPeerLog.c_str());
    }
  }
  // The PPP link is stopped first, since it runs over the session and the NIC that the later steps
  // take away. The base class removes the network last.
  void TearDown() override {
    host::net::StopPppLink();
    ResetDnsState();
    ResetPppoeState();
    mPeer.Stop();
    NetFixture::TearDown();
  }

  // Starts the scripted peer and waits up to 20 seconds for it to report "ready". Without that
  // wait, the first discovery frames could be sent before anyone listens.
  bool StartPeer(const std::vector<std::string> &extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", PeerScript(), "--ifname", mNetwork.peerIfname, "--log",
                                     mPeerLog};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!mPeer.Start(mNetwork.peer, argv, mPeerLog + ".out")) {
      return false;
    }
    return WaitForPeer("ready", 20);
  }
  // Looks for the text anywhere in the log, so a line from an earlier run counts as well. Tests
  // that start several peers delete the log in between for this reason.
  bool WaitForPeer(const std::string &text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (peerLog().find(text) != std::string::npos) {
        return true;
      }
      usleep(20000);
    }
    return false;
  }
  // Adds the output of the process to its own log, so a script that fails at the start shows its
  // error in the test message.
  std::string peerLog() const { return ReadFile(mPeerLog) + ReadFile(mPeerLog + ".out"); }

  void Init(const char *name, const char *password) {
    std::strcpy(mConfig.Login_Name, name);
    std::strcpy(mConfig.Login_Password, password);
    // A failing ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(mPppoe.PPPOEInit(&mPppoe, mNic, &mService, &mConfig), EFI_SUCCESS);
  }
  static bool TraceHas(const std::string &text) {
    for (const std::string &line : host::Log()) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  NOVU_PPPOE_PROTOCOL mPppoe;
  PPPOE_CONFIG mConfig = {};
  PPPOE_SERVICE *mService = nullptr;
  host::net::BackgroundProcess mPeer;
  std::string mPeerLog;
};

// The option -q puts a script in the place of pppd, so discovery alone is tested here and no PPP
// is negotiated. With -F the server stays in the foreground, where the background process object
// can stop it.
TEST_F(PppoeNetTest, DiscoveryAgainstPppoeServer) {
  if (!ready()) {
    return;
  }
  ASSERT_TRUE(mPeer.Start(mNetwork.peer,
                          {"pppoe-server", "-F", "-I", mNetwork.peerIfname, "-S", "BIOS", "-C", "debian-ac", "-q",
                           SupportFile("idle_pppd.sh"), "-L", "10.77.0.1", "-R", "10.77.0.2"},
                          "/tmp/" + mNetwork.peer.name() + "-pppoe-server.log"));
  // The server is not asked for a ready message, so the test gives it a fixed 300 ms to start.
  usleep(300000);
  Init("user", "pass");
  ASSERT_EQ(mPppoe.PPPOEDiscovery(&mPppoe, mService), EFI_SUCCESS)
      << ReadFile("/tmp/" + mNetwork.peer.name() + "-pppoe-server.log");
  EXPECT_NE(mService->SessionInfo->SessionId, 0);
  ASSERT_EQ(mConfig.AcNameLength, 9u);
  EXPECT_EQ(std::memcmp(mConfig.AcName, "debian-ac", 9), 0);
  EXPECT_GT(mConfig.AcCookieLength, 0u);  // pppoe-server sends a cookie, echoed in the PADR.
  EXPECT_EQ(mPppoe.PPPOE_Stop(&mPppoe, mService), EFI_SUCCESS);
}

TEST_F(PppoeNetTest, DiscoveryWithoutAnAcFails) {
  if (!ready()) {
    return;
  }
  ASSERT_TRUE(StartPeer({"--mode", "silent-discovery"})) << peerLog();
  Init("user", "pass");
  // Cleared after the initialisation so that the count below covers discovery alone.
  host::ClearLog();
  EXPECT_EQ(mPppoe.PPPOEDiscovery(&mPppoe, mService), EFI_UNSUPPORTED);
  int padis = 0;
  for (const std::string &line : host::Log()) {
    // 0x09 is the PADI code. Six frames in all go out before discovery gives up.
    padis += line.find("code=09") != std::string::npos;
  }
  EXPECT_EQ(padis, 6);
  EXPECT_TRUE(TraceHas("PADI retries exceeded"));
  EXPECT_TRUE(TraceHas("Discovery fail"));
}

TEST_F(PppoeNetTest, FullSessionsThenDnsOverTheLink) {
  if (!ready()) {
    return;
  }
  // The lengths are those of the packet tests above: 14 bytes for the PAP request and 25 for the
  // CHAP response with "user" and "pass".
  struct Case {
    const char *auth;
    const char *seen;
  } cases[] = {{"pap", "PAP ok len=14"}, {"chap", "CHAP ok len=25"}};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.auth);
    // The second round starts from nothing: link, client state, peer, log and configuration are
    // all renewed. With the old log in place, "ready" and "IPCP opened" would be found from the
    // first round.
    host::net::StopPppLink();
    ResetPppoeState();
    ResetDnsState();
    mPeer.Stop();
    std::remove(mPeerLog.c_str());
    mConfig = {};
    ASSERT_TRUE(StartPeer({"--auth", test.auth, "--user", "user", "--password", "pass", "--host",
                           "fw.update.test=10.77.0.80"}))
        << peerLog();
    Init("user", "pass");
    host::ClearLog();
    ASSERT_EQ(mPppoe.PPPOEDiscovery(&mPppoe, mService), EFI_SUCCESS) << peerLog();
    EFI_IPv4_ADDRESS ip = {}, dns = {};
    ASSERT_EQ(mPppoe.PPPOESession(&mPppoe, mService, &ip, &dns), EFI_SUCCESS) << peerLog();
    EXPECT_NE(peerLog().find(test.seen), std::string::npos) << peerLog();
    // The client may finish before the peer has written its line, so this waits instead of reading
    // the log once.
    EXPECT_TRUE(WaitForPeer("IPCP opened", 5)) << peerLog();
    EXPECT_EQ(ip.Addr[0], 10);
    EXPECT_EQ(ip.Addr[3], 2);
    EXPECT_EQ(dns.Addr[3], 1);
    // The record for the data path.
    NOVU_PPPOE_DATA *data = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gNovuPppoeDataGuid, nullptr, reinterpret_cast<VOID **>(&data)), EFI_SUCCESS);
    EXPECT_EQ(data->Active, 1);
    // The record holds the session id in wire order, so it is compared as bytes.
    EXPECT_EQ(std::memcmp(data->SessionId, "\x2A\x5F", 2), 0);
    // The bytes expected at offset 14 are the session type 0x8864 with its low byte first, then
    // version and type 0x11 and code 0. The type is thus stored in the opposite order to the wire.
    const uint8_t tail[] = {0x64, 0x88, 0x11, 0x00};
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(data) + 14, tail, 4), 0);
    // Neither the login name nor the password reaches the trace.
    for (const std::string &line : host::Log()) {
      ASSERT_EQ(line.find("pass"), std::string::npos) << line;
    }

    // DNS over the PPPoE link.
    std::string error;
    // The link has to run before the DNS client connects, since the client's packets reach the
    // peer through it.
    ASSERT_EQ(host::net::StartPppLink(mNic, ip.Addr, &error), EFI_SUCCESS) << error;
    NOVU_DNS_PROTOCOL dnsClient = gDnsProtocolTemplate;
    dnsClient.ImageHandle = host::CoreImageHandle();
    gStationAddress = ip;
    gDnsServerAddress = dns;
    gNetDeviceHandle = mNic;
    // All 32 bits are set because the far end of a PPP link shares no subnet with this address.
    EFI_IPv4_ADDRESS mask = {{255, 255, 255, 255}};
    IP4_ADDRESS_CONFIG route = {ip, mask, 0, nullptr};
    DNS_SESSION *session = nullptr;
    ASSERT_EQ(dnsClient.DNSInit(&dnsClient, &session, &mask), EFI_SUCCESS);
    ASSERT_EQ(dnsClient.DNSConnect(&dnsClient, mNic, &route, session), EFI_SUCCESS);
    ASSERT_EQ(dnsClient.GetIPbyName(&dnsClient, session, "fw.update.test"), EFI_SUCCESS) << peerLog();
    // 80 is the last byte of the address given to the peer for this name with --host.
    EXPECT_EQ(gResolvedServerAddress.Addr[3], 80);
    // An answer alone doesn't show which way it came; the counter proves that packets arrived over
    // the PPP link.
    EXPECT_GT(host::net::PppLinkCounters().fromPeer, 0u);

    // Stop sends a PADT and clears the record.
    EXPECT_EQ(mPppoe.PPPOE_Stop(&mPppoe, mService), EFI_SUCCESS);
    // The record is read after the stop, so stopping has to mark it inactive and leave its memory
    // in place.
    EXPECT_EQ(data->Active, 0);
    EXPECT_TRUE(WaitForPeer("PADT from client", 5)) << peerLog();
  }
}

// Discovery knows no password and succeeds, so the failure belongs to the session. Both methods
// return the same status, and the error code in the service, still readable afterwards, tells PAP
// from CHAP.
TEST_F(PppoeNetTest, WrongPasswordFails) {
  if (!ready()) {
    return;
  }
  struct Case {
    const char *auth;
    uint16_t error;
  } cases[] = {{"pap", PPPOE_ERROR_PAP}, {"chap", PPPOE_ERROR_CHAP}};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.auth);
    ResetPppoeState();
    mPeer.Stop();
    std::remove(mPeerLog.c_str());
    mConfig = {};
    ASSERT_TRUE(StartPeer({"--auth", test.auth, "--password", "right"})) << peerLog();
    Init("user", "wrong");
    ASSERT_EQ(mPppoe.PPPOEDiscovery(&mPppoe, mService), EFI_SUCCESS) << peerLog();
    EFI_IPv4_ADDRESS ip = {}, dns = {};
    EXPECT_EQ(mPppoe.PPPOESession(&mPppoe, mService, &ip, &dns), EFI_INVALID_PARAMETER) << peerLog();
    EXPECT_EQ(mService->ErrorCode, test.error);
  }
}

TEST_F(PppoeNetTest, HostilePeersEndCleanly) {
  if (!ready()) {
    return;
  }
  // The first three peers misbehave in ways the client can get past: it ignores the broken packet,
  // returns the full 1000-byte cookie, or asks for MD5 with a Nak. The reject loop ends at the
  // client's limit of requests. EFI_ABORTED is a marker for the branch below and is not compared
  // with the returned status.
  struct Case {
    const char *mode;
    const char *auth;
    EFI_STATUS session;  // What PPPOESession returns; EFI_ABORTED: a failure of the phase then waiting.
    const char *peerSaw;
  } cases[] = {
      {"zero-option", "pap", EFI_SUCCESS, "sent zero-length option"},
      {"oversize-cookie", "pap", EFI_SUCCESS, "PADR cookie ok len=1000"},
      {"chap-other", "chap", EFI_SUCCESS, "LCP Nak CHAP MD5"},
      {"reject-loop", "pap", EFI_UNSUPPORTED, "LCP reject 10"},
      {"padt-lcp", "pap", EFI_ABORTED, "sent PADT"},
      {"padt-ipcp", "pap", EFI_UNSUPPORTED, "sent PADT"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.mode);
    ResetPppoeState();
    mPeer.Stop();
    std::remove(mPeerLog.c_str());
    mConfig = {};
    ASSERT_TRUE(StartPeer({"--mode", test.mode, "--auth", test.auth})) << peerLog();
    Init("user", "pass");
    ASSERT_EQ(mPppoe.PPPOEDiscovery(&mPppoe, mService), EFI_SUCCESS) << peerLog();
    EFI_IPv4_ADDRESS ip = {}, dns = {};
    EFI_STATUS status = mPppoe.PPPOESession(&mPppoe, mService, &ip, &dns);
    // The PADT races with the end of IPCP, so both outcomes are accepted. If the session had
    // opened first, polling lets the PADT arrive, with at most 200 polls so that a lost frame
    // fails the test and doesn't hang it.
    if (std::string(test.mode) == "padt-ipcp" && status == EFI_SUCCESS) {
      // IPCP opened before the PADT arrived: the PADT then ends the session.
      for (int i = 0; i < 200 && mService->PPPOEState == PPPOE_STATE_SESSION; i++) {
        (void)mService->Mnp->Poll(mService->Mnp);
      }
      EXPECT_EQ(mService->PPPOEState, PPPOE_STATE_TERMINATED);
    } else if (test.session == EFI_ABORTED) {
      // The PADT ends whichever phase waits (LCP or PAP), with that phase's failure.
      EXPECT_TRUE(status == EFI_UNSUPPORTED || status == EFI_INVALID_PARAMETER) << status;
      EXPECT_EQ(mService->PPPOEState, PPPOE_STATE_TERMINATED);
    } else {
      EXPECT_EQ(status, test.session) << peerLog();
    }
    EXPECT_TRUE(WaitForPeer(test.peerSaw, 5)) << peerLog();
    // Stopping has to succeed even when the peer has already ended the session or the negotiation
    // failed.
    EXPECT_EQ(mPppoe.PPPOE_Stop(&mPppoe, mService), EFI_SUCCESS);
  }
}

// 32 characters are the longest name and password accepted. The rows with 33 put the long value on
// one side at a time, so each of the two checks is needed to pass.
TEST_F(PppoeNetTest, CredentialsLongerThanTheirFieldsAreRefused) {
  if (!ready()) {
    return;
  }
  struct Case {
    size_t name;
    size_t password;
    EFI_STATUS expected;
  } cases[] = {{32, 32, EFI_SUCCESS}, {33, 4, EFI_INVALID_PARAMETER}, {4, 33, EFI_INVALID_PARAMETER},
               {40, 40, EFI_INVALID_PARAMETER}};
  PPPOE_CONFIG configs[4] = {};  // A context keeps its configuration to the end.
  for (size_t i = 0; i < 4; i++) {
    const Case &test = cases[i];
    // The configuration is zeroed, so the bytes behind the filled part are zero and end the text.
    std::memset(configs[i].Login_Name, 'n', test.name);
    std::memset(configs[i].Login_Password, 'p', test.password);
    PPPOE_SERVICE *service = nullptr;
    EXPECT_EQ(mPppoe.PPPOEInit(&mPppoe, mNic, &service, &configs[i]), test.expected)
        << test.name << "/" << test.password;
  }
  // The accepted context still refers to a configuration on this stack frame, so the state is
  // reset before the function returns. The reset in TearDown would come after that array is gone.
  ResetPppoeState();
  PPPOE_SERVICE *service = nullptr;
  EXPECT_EQ(mPppoe.PPPOEInit(&mPppoe, nullptr, &service, &mConfig), EFI_ABORTED);
}

}  // namespace

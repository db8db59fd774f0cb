// Managed-network (MNP) children of the board's NICs: raw Ethernet frames of one EtherType through
// an AF_PACKET socket on the NIC's interface.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/net/NetInternal.h"
#include "host/net/TokenQueue.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// Sends and receives whole Ethernet frames for one child object per user. The EFI entry points
// find the child behind the protocol pointer and forward to its methods; Configure must succeed
// first, since it opens the packet socket that the others need. Transmit sends at once but leaves
// the token's completion to Service, while Receive just queues a token. Service then reads frames
// while tokens wait, drops those that Accepts refuses and completes one token per accepted frame.
// Tokens, socket and configured flag are torn down together, by a null configuration or by
// Shutdown.
constexpr UINT32 kEthernetHeader = 14;
// The 14 header bytes plus the usual Ethernet payload limit of 1500.
constexpr size_t kMaxFrame = 1514;

class MnpChild : public Child {
 public:
  explicit MnpChild(Nic *nic);
  // Cleans up here because the base destructor runs when this class's members are already gone and
  // could no longer reach this override.
  ~MnpChild() override { Shutdown(); }

  void *Interface() override { return &mRecord.protocol; }
  // The socket is watched only while a receive token waits. A readable socket that nobody reads
  // would otherwise make poll return at once, over and over.
  void CollectFds(std::vector<struct pollfd> *fds) override {
    if (mFd >= 0 && mTokens.HasReceives()) {
      fds->push_back({mFd, POLLIN, 0});
    }
  }
  void Service() override;
  bool HasPending() const override { return mTokens.HasPending(); }
  void Shutdown() override;

  EFI_STATUS GetModeData(EFI_MANAGED_NETWORK_CONFIG_DATA *config, EFI_SIMPLE_NETWORK_MODE *snp);
  EFI_STATUS Configure(EFI_MANAGED_NETWORK_CONFIG_DATA *config);
  EFI_STATUS Groups(BOOLEAN join, EFI_MAC_ADDRESS *mac);
  EFI_STATUS Transmit(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token);
  EFI_STATUS Receive(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token);
  EFI_STATUS Cancel(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token);

 private:
  bool Accepts(const uint8_t *frame, size_t length, const sockaddr_ll &from) const;

  consoles::ProtocolRecord<EFI_MANAGED_NETWORK_PROTOCOL, MnpChild> mRecord;
  bool mConfigured = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA mConfig = {};
  // -1 while no socket is open. Configure reuses an open one, so a second configuration does not
  // need a new socket.
  int mFd = -1;
  // Joined multicast addresses without duplicates. This is a filter applied in Accepts; joining or
  // leaving does not touch the socket.
  std::vector<std::array<uint8_t, 6>> mGroups;
  TokenQueue<EFI_MANAGED_NETWORK_COMPLETION_TOKEN> mTokens;
  // Frames handed to the user point into these buffers. Resetting with a null configuration keeps
  // them, whereas Shutdown releases them.
  ReceivedBuffers<EFI_MANAGED_NETWORK_RECEIVE_DATA> mReceived;
};

MnpChild *Self(EFI_MANAGED_NETWORK_PROTOCOL *This) { return ChildOf<MnpChild>(This); }

// Declares self and returns from the enclosing function, so it has to be the body's last
// statement, used once, in a function whose parameter is named This.
#define MNP_SLOT(call)            \
  MnpChild *self = Self(This);    \
  if (self == nullptr) {          \
    return EFI_INVALID_PARAMETER; \
  }                               \
  return self->call

EFI_STATUS EFIAPI MnpGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  MNP_SLOT(GetModeData(Config, Snp));
}
EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config) {
  MNP_SLOT(Configure(Config));
}
// A pure calculation that works on an unconfigured child too. Addresses that are not multicast are
// refused, and by then Mac has already been zeroed.
EFI_STATUS EFIAPI MnpMcastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN Ipv6, EFI_IP_ADDRESS *Ip,
                                  EFI_MAC_ADDRESS *Mac) {
  if (Self(This) == nullptr || Ip == nullptr || Mac == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mac = {};
  if (!Ipv6) {
    // RFC 1112: 01-00-5E and the low 23 bits of the group.
    if ((Ip->v4.Addr[0] & 0xF0) != 0xE0) {
      return EFI_INVALID_PARAMETER;
    }
    // Masking with 0x7F drops the top bit of the second octet, so octets 129 and 1 both give 0x01:
    // different groups can share one MAC address.
    const uint8_t mac[6] = {0x01, 0x00, 0x5E, static_cast<uint8_t>(Ip->v4.Addr[1] & 0x7F), Ip->v4.Addr[2],
                            Ip->v4.Addr[3]};
    std::memcpy(Mac->Addr, mac, 6);
    return EFI_SUCCESS;
  }
  // RFC 2464: 33-33 and the low 32 bits of the group.
  if (Ip->v6.Addr[0] != 0xFF) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t mac[6] = {0x33, 0x33, Ip->v6.Addr[12], Ip->v6.Addr[13], Ip->v6.Addr[14], Ip->v6.Addr[15]};
  std::memcpy(Mac->Addr, mac, 6);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI MnpGroups(EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN Join, EFI_MAC_ADDRESS *Mac) {
  MNP_SLOT(Groups(Join, Mac));
}
EFI_STATUS EFIAPI MnpTransmit(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MNP_SLOT(Transmit(Token));
}
EFI_STATUS EFIAPI MnpReceive(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MNP_SLOT(Receive(Token));
}
EFI_STATUS EFIAPI MnpCancel(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token) {
  MNP_SLOT(Cancel(Token));
}
// Passes the NIC rather than this child, so the work is not tied to the child whose Poll was
// called.
EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  MnpChild *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PumpFromPoll(self->nic());
  return EFI_SUCCESS;
}

// The initialisers must follow the slot order of the protocol structure. The owner field ties the
// record that Interface hands out back to this object.
MnpChild::MnpChild(Nic *nic) : Child(nic, ChildKind::Mnp) {
  mRecord.signature = kChildSignature;
  mRecord.protocol = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups,
                      MnpTransmit,    MnpReceive,   MnpCancel,       MnpPoll};
  mRecord.owner = this;
}

// Both outputs are optional and are filled even when the child is not configured; the status alone
// tells the caller that. Before the first Configure, the configuration reads as zeros.
EFI_STATUS MnpChild::GetModeData(EFI_MANAGED_NETWORK_CONFIG_DATA *config, EFI_SIMPLE_NETWORK_MODE *snp) {
  if (config != nullptr) {
    *config = mConfig;
  }
  if (snp != nullptr) {
    nic()->FillSnpMode(snp);
  }
  return mConfigured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

// Null resets the child and succeeds even if it was never configured. Otherwise the socket is
// opened on first use, and the new settings are stored once it is ready, so a failure leaves the
// old ones untouched.
EFI_STATUS MnpChild::Configure(EFI_MANAGED_NETWORK_CONFIG_DATA *config) {
  if (config == nullptr) {
    AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
    mConfig = {};
    mGroups.clear();
    return EFI_SUCCESS;
  }
  if (mFd < 0) {
    // Takes every EtherType, because the type filter is applied in Accepts and can then change
    // without a new socket. Packet sockets expect the protocol in network byte order.
    mFd = nic()->MakeSocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (mFd < 0) {
      return EFI_DEVICE_ERROR;
    }
    sockaddr_ll local = {};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    // Binding to the interface index keeps frames of other interfaces in the namespace out of this
    // socket.
    local.sll_ifindex = nic()->ifindex();
    if (bind(mFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
      close(mFd);
      mFd = -1;
      return EFI_DEVICE_ERROR;
    }
  }
  // A new configuration of a configured child takes effect at once; frames that no longer pass
  // its filter are not delivered.
  mConfig = *config;
  // The membership belongs to the socket, and the kernel drops it when the socket is closed. A
  // refusal of the option does not fail Configure.
  if (mConfig.EnablePromiscuousReceive) {
    packet_mreq request = {};
    request.mr_ifindex = nic()->ifindex();
    request.mr_type = PACKET_MR_PROMISC;
    (void)setsockopt(mFd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &request, sizeof(request));
  }
  mConfigured = true;
  return EFI_SUCCESS;
}

// Joins or leaves one group, or leaves all of them when join is false and mac is null. Multicast
// reception must be enabled in the configuration, or even leaving is refused.
EFI_STATUS MnpChild::Groups(BOOLEAN join, EFI_MAC_ADDRESS *mac) {
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (!mConfig.EnableMulticastReceive) {
    return EFI_INVALID_PARAMETER;
  }
  if (mac == nullptr) {
    if (join) {
      return EFI_INVALID_PARAMETER;
    }
    mGroups.clear();
    return EFI_SUCCESS;
  }
  // The lowest bit of the first byte marks a group address; a unicast address is no group to join.
  if ((mac->Addr[0] & 1) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::array<uint8_t, 6> group;
  std::memcpy(group.data(), mac->Addr, 6);
  auto found = std::find(mGroups.begin(), mGroups.end(), group);
  if (join) {
    if (found != mGroups.end()) {
      return EFI_ALREADY_STARTED;
    }
    mGroups.push_back(group);
  } else {
    if (found == mGroups.end()) {
      return EFI_NOT_FOUND;
    }
    mGroups.erase(found);
  }
  return EFI_SUCCESS;
}

// Takes two forms of packet: with a destination given, the Ethernet header is built here; without
// one, the fragments must begin with it. Malformed requests fail directly, whereas a failed send
// is reported through the token.
EFI_STATUS MnpChild::Transmit(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) {
  EFI_STATUS checked = mTokens.CheckTransmit(token, mConfigured);
  if (checked != EFI_SUCCESS) {
    return checked;
  }
  EFI_MANAGED_NETWORK_TRANSMIT_DATA *tx = token->Packet.TxData;
  if (tx->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> payload;
  if (!GatherFragments(tx->FragmentTable, tx->FragmentCount, &payload)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> frame;
  if (tx->DestinationAddress == nullptr) {
    // The fragments carry the media header themselves.
    if (tx->HeaderLength != kEthernetHeader || payload.size() != size_t{tx->HeaderLength} + tx->DataLength) {
      return EFI_INVALID_PARAMETER;
    }
    frame = std::move(payload);
  } else {
    if (payload.size() != tx->DataLength || tx->HeaderLength != 0) {
      return EFI_INVALID_PARAMETER;
    }
    frame.resize(kEthernetHeader);
    std::memcpy(frame.data(), tx->DestinationAddress->Addr, 6);
    // The sender may give its own source address; otherwise the NIC's address is used.
    std::memcpy(frame.data() + 6, tx->SourceAddress != nullptr ? tx->SourceAddress->Addr : nic()->mac(), 6);
    // The EtherType travels high byte first: 0x0800 becomes 0x08, 0x00.
    frame[12] = static_cast<uint8_t>(tx->ProtocolType >> 8);
    frame[13] = static_cast<uint8_t>(tx->ProtocolType);
    frame.insert(frame.end(), payload.begin(), payload.end());
  }
  if (frame.size() > kMaxFrame) {
    return EFI_INVALID_PARAMETER;
  }
  sockaddr_ll to = {};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = nic()->ifindex();
  to.sll_halen = 6;
  // The frame's first six bytes are the destination in both forms, so the address is taken from
  // there.
  std::memcpy(to.sll_addr, frame.data(), 6);
  EFI_STATUS status = EFI_SUCCESS;
  if (sendto(mFd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0) {
    status = EFI_DEVICE_ERROR;
  }
  // The token is queued with the send's result, and Service completes it later. Hence success here
  // means accepted, not sent.
  mTokens.AddTransmit(token, status);
  return EFI_SUCCESS;
}

EFI_STATUS MnpChild::Receive(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) { return mTokens.Receive(token, mConfigured); }

EFI_STATUS MnpChild::Cancel(EFI_MANAGED_NETWORK_COMPLETION_TOKEN *token) { return mTokens.Cancel(token, mConfigured); }

// Decides in order of precedence: length and direction, EtherType, promiscuous mode, then the kind
// of destination address. The type filter therefore holds in promiscuous mode as well.
bool MnpChild::Accepts(const uint8_t *frame, size_t length, const sockaddr_ll &from) const {
  // The length check comes first since the later tests read up to byte 13. Packet sockets for all
  // protocols also see the host's own outgoing frames, which must not come back as received.
  if (length < kEthernetHeader || from.sll_pkttype == PACKET_OUTGOING) {
    return false;
  }
  UINT16 type = static_cast<UINT16>((frame[12] << 8) | frame[13]);
  // A filter of 0 lets every type pass.
  if (mConfig.ProtocolTypeFilter != 0 && type != mConfig.ProtocolTypeFilter) {
    return false;
  }
  if (mConfig.EnablePromiscuousReceive) {
    return true;
  }
  static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Must precede the multicast test: the broadcast address has the group bit set too and would
  // otherwise be looked up in mGroups.
  if (std::memcmp(frame, kBroadcast, 6) == 0) {
    return mConfig.EnableBroadcastReceive;
  }
  if (frame[0] & 1) {
    if (!mConfig.EnableMulticastReceive) {
      return false;
    }
    std::array<uint8_t, 6> group;
    std::memcpy(group.data(), frame, 6);
    return std::find(mGroups.begin(), mGroups.end(), group) != mGroups.end();
  }
  return mConfig.EnableUnicastReceive && std::memcmp(frame, nic()->mac(), 6) == 0;
}

// Finishes sent tokens first, then reads. The loop condition is checked anew after each frame, so
// it ends when the tokens run out or the socket has been closed meanwhile.
void MnpChild::Service() {
  mTokens.CompleteTransmits();
  while (mFd >= 0 && mTokens.HasReceives()) {
    // A fresh buffer for each read, because a delivered one is moved away and stays in use by the
    // receiver.
    auto received = std::make_unique<Received<EFI_MANAGED_NETWORK_RECEIVE_DATA>>();
    received->bytes.resize(65536);
    sockaddr_ll from = {};
    socklen_t fromLength = sizeof(from);
    ssize_t got = recvfrom(mFd, received->bytes.data(), received->bytes.size(), 0,
                           reinterpret_cast<sockaddr *>(&from), &fromLength);
    // Nothing to read and a real error are treated alike: the waiting tokens stay queued for a
    // later call.
    if (got < 0) {
      return;
    }
    if (!Accepts(received->bytes.data(), static_cast<size_t>(got), from)) {
      // A refused frame is dropped and uses up no token.
      continue;
    }
    received->bytes.resize(static_cast<size_t>(got));
    // Taken after the resize. The pointers below stay valid when received is moved, as that moves
    // the owner and not the bytes.
    uint8_t *frame = received->bytes.data();
    EFI_MANAGED_NETWORK_RECEIVE_DATA &data = received->data;
    data = {};
    data.Timestamp = NowAsEfiTime();
    data.PacketLength = static_cast<UINT32>(got);
    data.HeaderLength = kEthernetHeader;
    data.AddressLength = 6;
    // Accepts has ensured at least 14 bytes, so this cannot wrap: 60 received bytes leave 46 of
    // data.
    data.DataLength = static_cast<UINT32>(got) - kEthernetHeader;
    data.BroadcastFlag = from.sll_pkttype == PACKET_BROADCAST;
    data.MulticastFlag = from.sll_pkttype == PACKET_MULTICAST;
    // Set for frames addressed to another host, which pass Accepts in promiscuous mode.
    data.PromiscuousFlag = from.sll_pkttype == PACKET_OTHERHOST;
    data.ProtocolType = static_cast<UINT16>((frame[12] << 8) | frame[13]);
    data.DestinationAddress = frame;
    data.SourceAddress = frame + 6;
    data.MediaHeader = frame;
    data.PacketData = frame + kEthernetHeader;
    CompleteReceive(&mTokens, &mReceived, std::move(received));
  }
}

// Aborts the tokens and closes the socket before releasing the received buffers, so nothing new
// can be delivered into the list while it is cleared.
void MnpChild::Shutdown() {
  AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
  mReceived.Clear();
}

}  // namespace

std::unique_ptr<Child> MakeMnpChild(Nic *nic) { return std::make_unique<MnpChild>(nic); }

}  // namespace host::net

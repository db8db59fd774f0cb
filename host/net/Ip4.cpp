// IPv4 children of the board's NICs: datagrams of one IP protocol through a raw kernel socket in
// the NIC's namespace.
#include <arpa/inet.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/net/NetInternal.h"
#include "host/net/TokenQueue.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// One raw IPv4 socket behind an EFI_IP4_PROTOCOL table. Configure opens the socket, Transmit sends
// at once but leaves completion to Service, and Receive only queues a token that Service later
// fills from the socket. The state lives in mFd, mConfigured and mTokens, which Configure and
// Shutdown change together.
class Ip4Child : public Child {
 public:
  explicit Ip4Child(Nic *nic);
  // Shutdown has to run here, while the members still exist; a base destructor could no longer
  // reach this override.
  ~Ip4Child() override { Shutdown(); }

  void *Interface() override { return &mRecord.protocol; }
  // The socket is offered for polling only while a receive token waits. Otherwise an unread
  // datagram would keep it readable and wake the poller again and again with nothing to deliver.
  void CollectFds(std::vector<struct pollfd> *fds) override {
    if (mFd >= 0 && mTokens.HasReceives()) {
      fds->push_back({mFd, POLLIN, 0});
    }
  }
  void Service() override;
  bool HasPending() const override { return mTokens.HasPending(); }
  void Shutdown() override;

  EFI_STATUS GetModeData(EFI_IP4_MODE_DATA *mode, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp, EFI_SIMPLE_NETWORK_MODE *snp);
  EFI_STATUS Configure(EFI_IP4_CONFIG_DATA *config);
  EFI_STATUS Groups(BOOLEAN join, EFI_IPv4_ADDRESS *group);
  EFI_STATUS Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask, EFI_IPv4_ADDRESS *gateway);
  EFI_STATUS Transmit(EFI_IP4_COMPLETION_TOKEN *token);
  EFI_STATUS Receive(EFI_IP4_COMPLETION_TOKEN *token);
  EFI_STATUS Cancel(EFI_IP4_COMPLETION_TOKEN *token);

 private:

  consoles::ProtocolRecord<EFI_IP4_PROTOCOL, Ip4Child> mRecord;
  bool mConfigured = false;
  EFI_IP4_CONFIG_DATA mConfig = {};
  // -1 means no socket; CollectFds and Service test for it before touching the descriptor.
  int mFd = -1;
  TokenQueue<EFI_IP4_COMPLETION_TOKEN> mTokens;
  // Shutdown clears these buffers, whereas Configure with a null config does not clear them
  // itself.
  ReceivedBuffers<EFI_IP4_RECEIVE_DATA> mReceived;
};

Ip4Child *Self(EFI_IP4_PROTOCOL *This) { return ChildOf<Ip4Child>(This); }

// Declares self and ends in a return without its semicolon, so it must be the last statement of a
// function and can appear there only once.
#define IP4_SLOT(call)            \
  Ip4Child *self = Self(This);    \
  if (self == nullptr) {          \
    return EFI_INVALID_PARAMETER; \
  }                               \
  return self->call

EFI_STATUS EFIAPI Ip4GetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  IP4_SLOT(GetModeData(Mode, Mnp, Snp));
}
EFI_STATUS EFIAPI Ip4Configure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config) { IP4_SLOT(Configure(Config)); }
EFI_STATUS EFIAPI Ip4Groups(EFI_IP4_PROTOCOL *This, BOOLEAN Join, EFI_IPv4_ADDRESS *Group) {
  IP4_SLOT(Groups(Join, Group));
}
EFI_STATUS EFIAPI Ip4Routes(EFI_IP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet, EFI_IPv4_ADDRESS *Mask,
                            EFI_IPv4_ADDRESS *Gateway) {
  IP4_SLOT(Routes(Delete, Subnet, Mask, Gateway));
}
EFI_STATUS EFIAPI Ip4Transmit(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) { IP4_SLOT(Transmit(Token)); }
EFI_STATUS EFIAPI Ip4Receive(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) { IP4_SLOT(Receive(Token)); }
EFI_STATUS EFIAPI Ip4Cancel(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) { IP4_SLOT(Cancel(Token)); }
// Pumps through the NIC and reports success whether or not anything completed.
EFI_STATUS EFIAPI Ip4Poll(EFI_IP4_PROTOCOL *This) {
  Ip4Child *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PumpFromPoll(self->nic());
  return EFI_SUCCESS;
}

Ip4Child::Ip4Child(Nic *nic) : Child(nic, ChildKind::Ip4) {
  mRecord.signature = kChildSignature;
  // The initialiser is positional, so the order must match the members of EFI_IP4_PROTOCOL.
  mRecord.protocol = {Ip4GetModeData, Ip4Configure, Ip4Groups, Ip4Routes, Ip4Transmit, Ip4Receive, Ip4Cancel, Ip4Poll};
  mRecord.owner = this;
}

EFI_STATUS Ip4Child::GetModeData(EFI_IP4_MODE_DATA *mode, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp,
                                 EFI_SIMPLE_NETWORK_MODE *snp) {
  // Each output is optional, and the call also works before Configure, when mConfig is all zeros.
  if (mode != nullptr) {
    nic()->FillIp4Mode(mode, &mConfig, mConfigured);
  }
  if (mnp != nullptr) {
    *mnp = {};
    mnp->ProtocolTypeFilter = 0x0800;
    mnp->EnableUnicastReceive = TRUE;
    mnp->EnableBroadcastReceive = mConfig.AcceptBroadcast;
  }
  if (snp != nullptr) {
    nic()->FillSnpMode(snp);
  }
  return EFI_SUCCESS;
}

// A null config resets the child: tokens are aborted, the socket is closed and the settings return
// to zero.
EFI_STATUS Ip4Child::Configure(EFI_IP4_CONFIG_DATA *config) {
  if (config == nullptr) {
    AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
    mConfig = {};
    return EFI_SUCCESS;
  }
  // Work on a copy, so the caller's structure stays as it was and mConfig changes only once a new
  // socket exists.
  EFI_IP4_CONFIG_DATA wanted = *config;
  if (wanted.UseDefaultAddress) {
    in_addr address, mask;
    // Without an interface address this returns before the old socket is closed, so an earlier
    // configuration stays in use.
    if (!nic()->InterfaceAddress(&address, &mask)) {
      return EFI_NO_MAPPING;
    }
    wanted.StationAddress = ToEfi(address);
    wanted.SubnetMask = ToEfi(mask);
  }
  // A raw socket's protocol is fixed at creation, so reconfiguring needs a new one. Queued tokens
  // are not touched.
  if (mFd >= 0) {
    close(mFd);
    mFd = -1;
  }
  int protocol = wanted.AcceptAnyProtocol ? static_cast<int>(IPPROTO_RAW) : static_cast<int>(wanted.DefaultProtocol);
  int fd = nic()->MakeSocket(AF_INET, SOCK_RAW, protocol == 0 ? IPPROTO_RAW : protocol);
  if (fd < 0) {
    return EFI_DEVICE_ERROR;
  }
  (void)setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, nic()->ipIfname().c_str(), nic()->ipIfname().size());
  // A TimeToLive of zero keeps the kernel's default.
  if (wanted.TimeToLive != 0) {
    int ttl = wanted.TimeToLive;
    (void)setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  }
  mFd = fd;
  // Holds the resolved station address and mask, not the zeros a caller may pass with
  // UseDefaultAddress.
  mConfig = wanted;
  mConfigured = true;
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Child::Groups(BOOLEAN join, EFI_IPv4_ADDRESS *group) {
  return nic()->ChildGroups(mConfigured, mFd, join, group);
}

EFI_STATUS Ip4Child::Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask,
                             EFI_IPv4_ADDRESS *gateway) {
  return nic()->ChildRoutes(mConfigured, remove, subnet, mask, gateway);
}

EFI_STATUS Ip4Child::Transmit(EFI_IP4_COMPLETION_TOKEN *token) {
  EFI_STATUS checked = mTokens.CheckTransmit(token, mConfigured);
  if (checked != EFI_SUCCESS) {
    return checked;
  }
  EFI_IP4_TRANSMIT_DATA *tx = token->Packet.TxData;
  // With AcceptAnyProtocol the socket is IPPROTO_RAW, where Linux expects the sender to supply the
  // IP header, but only payload is gathered here.
  if (tx->FragmentCount == 0 || mConfig.AcceptAnyProtocol) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> payload;
  if (!GatherFragments(tx->FragmentTable, tx->FragmentCount, &payload)) {
    return EFI_INVALID_PARAMETER;
  }
  // The fragments must add up exactly: pieces of 8 and 100 bytes need a TotalDataLength of 108.
  if (payload.size() != tx->TotalDataLength) {
    return EFI_INVALID_PARAMETER;
  }
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr = ToInAddr(tx->DestinationAddress);
  EFI_STATUS status = EFI_SUCCESS;
  if (sendto(mFd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0) {
    // An unreachable destination is reported by the return value and the token is never queued.
    // Other send errors travel in the token's status while the call itself succeeds.
    if (errno == ENETUNREACH || errno == EHOSTUNREACH) {
      return EFI_NO_MAPPING;
    }
    status = EFI_DEVICE_ERROR;
  }
  mTokens.AddTransmit(token, status);
  return EFI_SUCCESS;
}

EFI_STATUS Ip4Child::Receive(EFI_IP4_COMPLETION_TOKEN *token) { return mTokens.Receive(token, mConfigured); }

EFI_STATUS Ip4Child::Cancel(EFI_IP4_COMPLETION_TOKEN *token) { return mTokens.Cancel(token, mConfigured); }

void Ip4Child::Service() {
  mTokens.CompleteTransmits();
  while (mFd >= 0 && mTokens.HasReceives()) {
    auto received = std::make_unique<Received<EFI_IP4_RECEIVE_DATA>>();
    // An IPv4 datagram is at most 65535 bytes, so this size never truncates one.
    received->bytes.resize(65536);
    ssize_t got = recv(mFd, received->bytes.data(), received->bytes.size(), 0);
    if (got < 0) {
      return;
    }
    // A raw IPv4 socket hands over the whole datagram, header included.
    if (got < 20) {
      // The token stays queued and the loop tries the next datagram.
      continue;
    }
    // The low four bits count 32-bit words: a first byte of 0x46 gives 6 * 4 = 24 header bytes,
    // hence 4 bytes of options. If 60 bytes arrived, 36 are data.
    size_t headerLength = static_cast<size_t>(received->bytes[0] & 0x0F) * 4;
    if (headerLength < 20 || headerLength > static_cast<size_t>(got)) {
      continue;
    }
    received->bytes.resize(static_cast<size_t>(got));
    // Taken after the resize, because the pointers stored below must refer to the final buffer.
    // Moving the unique_ptr later leaves that buffer where it is.
    uint8_t *bytes = received->bytes.data();
    EFI_IP4_RECEIVE_DATA &data = received->data;
    data = {};
    data.TimeStamp = NowAsEfiTime();
    data.HeaderLength = static_cast<UINT32>(headerLength);
    data.Header = reinterpret_cast<EFI_IP4_HEADER *>(bytes);
    data.OptionsLength = static_cast<UINT32>(headerLength - 20);
    data.Options = headerLength > 20 ? bytes + 20 : nullptr;
    data.DataLength = static_cast<UINT32>(static_cast<size_t>(got) - headerLength);
    data.FragmentCount = 1;
    data.FragmentTable[0].FragmentLength = data.DataLength;
    data.FragmentTable[0].FragmentBuffer = bytes + headerLength;
    CompleteReceive(&mTokens, &mReceived, std::move(received));
  }
}

void Ip4Child::Shutdown() {
  AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
  mReceived.Clear();
}

}  // namespace

std::unique_ptr<Child> MakeIp4Child(Nic *nic) { return std::make_unique<Ip4Child>(nic); }

}  // namespace host::net

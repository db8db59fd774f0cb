// UDPv4 children of the board's NICs: one kernel UDP socket each, inside the NIC's namespace.
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/net/NetInternal.h"
#include "host/net/TokenQueue.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// Gives each UDPv4 child its own kernel socket and maps the protocol's asynchronous tokens onto
// it. The C entry points recover the object from the protocol pointer and forward to the matching
// method. Configure opens and binds the socket and stores the settings that sending, receiving and
// mode queries then share. Transmit sends at once but only queues its token, and Receive only
// queues. Service later finishes the sends and pairs arriving datagrams with waiting receives. A
// null Configure or Shutdown aborts what is pending and closes the socket.
class Udp4Child : public Child {
 public:
  explicit Udp4Child(Nic *nic);
  // Inside a destructor the virtual call resolves to this class's own Shutdown, while the token
  // queue and buffers still exist.
  ~Udp4Child() override { Shutdown(); }

  void *Interface() override { return &mRecord.protocol; }
  void CollectFds(std::vector<struct pollfd> *fds) override {
    // The socket is polled only while a receive waits. Otherwise an unread datagram would keep it
    // readable and wake the poll again and again.
    if (mFd >= 0 && mTokens.HasReceives()) {
      fds->push_back({mFd, POLLIN, 0});
    }
  }
  void Service() override;
  bool HasPending() const override { return mTokens.HasPending(); }
  void Shutdown() override;

  EFI_STATUS GetModeData(EFI_UDP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ip4, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp,
                         EFI_SIMPLE_NETWORK_MODE *snp);
  EFI_STATUS Configure(EFI_UDP4_CONFIG_DATA *config);
  EFI_STATUS Groups(BOOLEAN join, EFI_IPv4_ADDRESS *group);
  EFI_STATUS Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask, EFI_IPv4_ADDRESS *gateway);
  EFI_STATUS Transmit(EFI_UDP4_COMPLETION_TOKEN *token);
  EFI_STATUS Receive(EFI_UDP4_COMPLETION_TOKEN *token);
  EFI_STATUS Cancel(EFI_UDP4_COMPLETION_TOKEN *token);

 private:

  // Callers hold a pointer to the protocol inside this record, so the record must live as long as
  // the child.
  consoles::ProtocolRecord<EFI_UDP4_PROTOCOL, Udp4Child> mRecord;
  bool mConfigured = false;
  // Holds the settings in force, not the raw request: the default address and a kernel-chosen port
  // are already filled in.
  EFI_UDP4_CONFIG_DATA mConfig = {};
  // Is -1 while no socket is open.
  int mFd = -1;
  TokenQueue<EFI_UDP4_COMPLETION_TOKEN> mTokens;
  // Datagrams handed to callers. Resetting with Configure(nullptr) does not clear them; Shutdown
  // does.
  ReceivedBuffers<EFI_UDP4_RECEIVE_DATA> mReceived;
};

// A null result makes every entry point answer EFI_INVALID_PARAMETER.
Udp4Child *Self(EFI_UDP4_PROTOCOL *This) { return ChildOf<Udp4Child>(This); }

EFI_STATUS EFIAPI UdpGetModeData(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *Ip4,
                                 EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp, EFI_SIMPLE_NETWORK_MODE *Snp) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->GetModeData(Config, Ip4, Mnp, Snp);
}
EFI_STATUS EFIAPI UdpConfigure(EFI_UDP4_PROTOCOL *This, EFI_UDP4_CONFIG_DATA *Config) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Configure(Config);
}
EFI_STATUS EFIAPI UdpGroups(EFI_UDP4_PROTOCOL *This, BOOLEAN Join, EFI_IPv4_ADDRESS *Group) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Groups(Join, Group);
}
EFI_STATUS EFIAPI UdpRoutes(EFI_UDP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet, EFI_IPv4_ADDRESS *Mask,
                            EFI_IPv4_ADDRESS *Gateway) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Routes(Delete, Subnet, Mask, Gateway);
}
EFI_STATUS EFIAPI UdpTransmit(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Transmit(Token);
}
EFI_STATUS EFIAPI UdpReceive(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Receive(Token);
}
EFI_STATUS EFIAPI UdpCancel(EFI_UDP4_PROTOCOL *This, EFI_UDP4_COMPLETION_TOKEN *Token) {
  Udp4Child *self = Self(This);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->Cancel(Token);
}
EFI_STATUS EFIAPI UdpPoll(EFI_UDP4_PROTOCOL *This) {
  Udp4Child *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Pumping goes through the NIC, and the call succeeds whether or not anything arrived.
  PumpFromPoll(self->nic());
  return EFI_SUCCESS;
}

Udp4Child::Udp4Child(Nic *nic) : Child(nic, ChildKind::Udp4) {
  mRecord.signature = kChildSignature;
  // The initializer is positional, so the functions must stay in the order of the protocol's
  // members.
  mRecord.protocol = {UdpGetModeData, UdpConfigure, UdpGroups, UdpRoutes, UdpTransmit, UdpReceive, UdpCancel, UdpPoll};
  mRecord.owner = this;
}

EFI_STATUS Udp4Child::GetModeData(EFI_UDP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ip4,
                                  EFI_MANAGED_NETWORK_CONFIG_DATA *mnp, EFI_SIMPLE_NETWORK_MODE *snp) {
  if (config != nullptr) {
    // Asking for the configuration of an unconfigured child fails before any other output is
    // filled. Without that request, the other outputs are still available.
    if (!mConfigured) {
      return EFI_NOT_STARTED;
    }
    *config = mConfig;
  }
  if (ip4 != nullptr) {
    EFI_IP4_CONFIG_DATA ipConfig = {};
    ipConfig.DefaultProtocol = IPPROTO_UDP;
    ipConfig.AcceptBroadcast = mConfig.AcceptBroadcast;
    ipConfig.UseDefaultAddress = mConfig.UseDefaultAddress;
    ipConfig.StationAddress = mConfig.StationAddress;
    ipConfig.SubnetMask = mConfig.SubnetMask;
    ipConfig.TypeOfService = mConfig.TypeOfService;
    ipConfig.TimeToLive = mConfig.TimeToLive;
    nic()->FillIp4Mode(ip4, &ipConfig, mConfigured);
  }
  if (mnp != nullptr) {
    *mnp = {};
    mnp->ProtocolTypeFilter = 0x0800;
    mnp->EnableUnicastReceive = TRUE;
    mnp->EnableBroadcastReceive = TRUE;
  }
  if (snp != nullptr) {
    nic()->FillSnpMode(snp);
  }
  return EFI_SUCCESS;
}

// Works on a copy and a local descriptor and sets the members only after every failing step has
// passed, so a failed call leaves the child unconfigured.
EFI_STATUS Udp4Child::Configure(EFI_UDP4_CONFIG_DATA *config) {
  if (config == nullptr) {
    // Reset: pending tokens end with EFI_ABORTED and the socket goes.
    AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
    // GetModeData copies these fields into the IP4 data even when unconfigured, so old values must
    // not linger.
    mConfig = {};
    return EFI_SUCCESS;
  }
  // Changing the settings takes a reset with a null configuration first.
  if (mConfigured) {
    return EFI_ALREADY_STARTED;
  }
  EFI_UDP4_CONFIG_DATA wanted = *config;
  in_addr station, mask;
  bool hasAddress = nic()->InterfaceAddress(&station, &mask);
  // The interface's current address and mask replace whatever the caller put in those fields, so
  // mode queries report the real ones.
  if (wanted.UseDefaultAddress) {
    if (!hasAddress) {
      return EFI_NO_MAPPING;
    }
    wanted.StationAddress = ToEfi(station);
    wanted.SubnetMask = ToEfi(mask);
  }
  if (!wanted.UseDefaultAddress) {
    if (IsZero(wanted.StationAddress)) {
      return EFI_INVALID_PARAMETER;
    }
    if (!nic()->EnsureAddress(ToInAddr(wanted.StationAddress), ToInAddr(wanted.SubnetMask))) {
      return EFI_NO_MAPPING;
    }
  }
  int fd = nic()->MakeSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) {
    return EFI_DEVICE_ERROR;
  }
  int on = 1;
  // This has to precede bind(), which is where the kernel checks for a port conflict.
  if (wanted.AllowDuplicatePort) {
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  }
  if (wanted.AcceptBroadcast) {
    (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  }
  (void)setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, nic()->ipIfname().c_str(), nic()->ipIfname().size());
  // Zero leaves the kernel's default in place, here and for the type of service; the stored
  // configuration still shows zero.
  if (wanted.TimeToLive != 0) {
    int ttl = wanted.TimeToLive;
    (void)setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  }
  if (wanted.TypeOfService != 0) {
    int tos = wanted.TypeOfService;
    (void)setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(wanted.StationPort);
  // Broadcasts and the promiscuous mode need the wildcard address; the device binding keeps the
  // socket on this NIC.
  local.sin_addr = (wanted.AcceptBroadcast || wanted.AcceptPromiscuous) ? in_addr{INADDR_ANY} : ToInAddr(wanted.StationAddress);
  if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
    // The status is worked out before close(), which may overwrite errno.
    EFI_STATUS status = errno == EADDRINUSE ? EFI_ACCESS_DENIED : (errno == EADDRNOTAVAIL ? EFI_NO_MAPPING : EFI_DEVICE_ERROR);
    close(fd);
    return status;
  }
  // With StationPort 0 the kernel picks a port at bind(). Reading it back lets mode queries and
  // received session data show the actual number.
  socklen_t length = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
    wanted.StationPort = ntohs(local.sin_port);
  }
  mFd = fd;
  mConfig = wanted;
  mConfigured = true;
  return EFI_SUCCESS;
}

// Group membership belongs to a socket, so the descriptor goes along; Routes passes none.
EFI_STATUS Udp4Child::Groups(BOOLEAN join, EFI_IPv4_ADDRESS *group) {
  return nic()->ChildGroups(mConfigured, mFd, join, group);
}

EFI_STATUS Udp4Child::Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask,
                             EFI_IPv4_ADDRESS *gateway) {
  return nic()->ChildRoutes(mConfigured, remove, subnet, mask, gateway);
}

EFI_STATUS Udp4Child::Transmit(EFI_UDP4_COMPLETION_TOKEN *token) {
  EFI_STATUS checked = mTokens.CheckTransmit(token, mConfigured);
  if (checked != EFI_SUCCESS) {
    return checked;
  }
  EFI_UDP4_TRANSMIT_DATA *tx = token->Packet.TxData;
  if (tx->FragmentCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<uint8_t> payload;
  if (!GatherFragments(tx->FragmentTable, tx->FragmentCount, &payload)) {
    return EFI_INVALID_PARAMETER;
  }
  // The fragments must add up to the declared length: two of 100 bytes need a DataLength of 200.
  if (payload.size() != tx->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  // The largest IPv4 packet is 65535 bytes; less 20 for the IP header and 8 for the UDP header,
  // 65507 remain.
  if (payload.size() > 65507) {
    return EFI_BAD_BUFFER_SIZE;
  }
  sockaddr_in remote = {};
  remote.sin_family = AF_INET;
  remote.sin_addr = ToInAddr(mConfig.RemoteAddress);
  remote.sin_port = htons(mConfig.RemotePort);
  // Session data overrides address and port separately, and a zero field keeps the configured
  // value. With RemotePort 5000, a session port of 6000 sends to 6000, while 0 sends to 5000.
  if (tx->UdpSessionData != nullptr) {
    if (!IsZero(tx->UdpSessionData->DestinationAddress)) {
      remote.sin_addr = ToInAddr(tx->UdpSessionData->DestinationAddress);
    }
    if (tx->UdpSessionData->DestinationPort != 0) {
      remote.sin_port = htons(tx->UdpSessionData->DestinationPort);
    }
  }
  // Reached with a zero when neither the configuration nor the session data supplies that half of
  // the destination.
  if (remote.sin_addr.s_addr == 0 || remote.sin_port == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (sendto(mFd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) < 0) {
    status = (errno == ENETUNREACH || errno == EHOSTUNREACH) ? EFI_NO_MAPPING : EFI_DEVICE_ERROR;
    // A missing route is returned directly and the token is not queued. Other send errors travel
    // in the queued token while this call returns success, so the caller must check the token's
    // status.
    if (status == EFI_NO_MAPPING) {
      return status;
    }
  }
  mTokens.AddTransmit(token, status);
  return EFI_SUCCESS;
}

EFI_STATUS Udp4Child::Receive(EFI_UDP4_COMPLETION_TOKEN *token) { return mTokens.Receive(token, mConfigured); }

EFI_STATUS Udp4Child::Cancel(EFI_UDP4_COMPLETION_TOKEN *token) { return mTokens.Cancel(token, mConfigured); }

void Udp4Child::Service() {
  mTokens.CompleteTransmits();
  // Reads only while a token waits; further datagrams stay in the kernel's socket buffer.
  while (mFd >= 0 && mTokens.HasReceives()) {
    auto received = std::make_unique<Received<EFI_UDP4_RECEIVE_DATA>>();
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    received->bytes.resize(65536);
    sockaddr_in from = {};
    socklen_t fromLength = sizeof(from);
    ssize_t got = recvfrom(mFd, received->bytes.data(), received->bytes.size(), 0, reinterpret_cast<sockaddr *>(&from),
                           &fromLength);
    if (got < 0) {
      // An ICMP error reported on the socket uses up one receive token, which completes without
      // data; the loop then goes on.
      if (errno == ECONNREFUSED) {
        EFI_UDP4_COMPLETION_TOKEN *token = mTokens.PopReceive();
        token->Packet.RxData = nullptr;
        CompleteToken(token->Event, &token->Status, EFI_ICMP_ERROR);
        continue;
      }
      // Any other error ends the round with the receive tokens still queued.
      return;
    }
    // A configured remote filters what is received, unless the child is promiscuous.
    if (!mConfig.AcceptPromiscuous) {
      // A filtered datagram is gone from the socket, but its token keeps waiting. With RemotePort
      // 5000, one from port 5001 is dropped here.
      if (!IsZero(mConfig.RemoteAddress) && from.sin_addr.s_addr != ToInAddr(mConfig.RemoteAddress).s_addr) {
        continue;
      }
      if (mConfig.RemotePort != 0 && ntohs(from.sin_port) != mConfig.RemotePort) {
        continue;
      }
    }
    // Shrinking comes before the fragment pointer is taken below. Moving the unique_ptr afterwards
    // leaves the bytes where they are, so that pointer stays valid.
    received->bytes.resize(static_cast<size_t>(got));
    EFI_UDP4_RECEIVE_DATA &data = received->data;
    data = {};
    data.TimeStamp = NowAsEfiTime();
    data.UdpSession.SourceAddress = ToEfi(from.sin_addr);
    data.UdpSession.SourcePort = ntohs(from.sin_port);
    data.UdpSession.DestinationAddress = mConfig.StationAddress;
    data.UdpSession.DestinationPort = mConfig.StationPort;
    data.DataLength = static_cast<UINT32>(got);
    data.FragmentCount = 1;
    data.FragmentTable[0].FragmentLength = static_cast<UINT32>(got);
    data.FragmentTable[0].FragmentBuffer = received->bytes.data();
    CompleteReceive(&mTokens, &mReceived, std::move(received));
  }
}

void Udp4Child::Shutdown() {
  AbortAndCloseSocket(&mTokens, &mFd, &mConfigured);
  mReceived.Clear();
}

}  // namespace

std::unique_ptr<Child> MakeUdp4Child(Nic *nic) { return std::make_unique<Udp4Child>(nic); }

}  // namespace host::net

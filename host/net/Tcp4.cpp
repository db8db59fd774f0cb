// TCPv4 children of the board's NICs: one kernel TCP socket each (a connection, or a listener
// whose accepted connections become new children), inside the NIC's namespace.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/HostCore.h"
#include "host/net/NetInternal.h"
#include "host/net/TokenQueue.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// UEFI's default connection timeout when the caller gives no control option.
constexpr UINT32 kDefaultConnectSeconds = 75;

// One UEFI TCPv4 child over one kernel socket. The protocol calls check their arguments and queue
// the caller's token; Service later does the socket work and completes it, apart from connects
// that fail at once and tokens ended by Cancel or Shutdown. An active child goes from Configure
// through Connect to Established. A passive one listens, and each connection it accepts becomes a
// new child through Adopt. The child stores bare pointers to tokens, so a token must stay valid
// until it is completed.
class Tcp4Child : public Child {
 public:
  explicit Tcp4Child(Nic *nic);
  // Has to run in this destructor, because the queues and the socket descriptor it works on no
  // longer exist once the base destructor starts.
  ~Tcp4Child() override { Shutdown(); }

  void *Interface() override { return &mRecord.protocol; }
  void CollectFds(std::vector<struct pollfd> *fds) override;
  void Service() override;
  // Counts a pending close as well, although CollectFds requests no poll events for one.
  bool HasPending() const override {
    return mConnect != nullptr || !mAccepts.empty() || !mReceives.empty() || !mTransmits.empty() || mClose != nullptr;
  }
  void Shutdown() override;

  // A connection that a listener accepted.
  void Adopt(int fd, const EFI_TCP4_CONFIG_DATA &config, const sockaddr_in &remote);

  EFI_STATUS GetModeData(EFI_TCP4_CONNECTION_STATE *state, EFI_TCP4_CONFIG_DATA *config, EFI_IP4_MODE_DATA *ip4,
                         EFI_MANAGED_NETWORK_CONFIG_DATA *mnp, EFI_SIMPLE_NETWORK_MODE *snp);
  EFI_STATUS Configure(EFI_TCP4_CONFIG_DATA *config);
  EFI_STATUS Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask, EFI_IPv4_ADDRESS *gateway);
  EFI_STATUS Connect(EFI_TCP4_CONNECTION_TOKEN *token);
  EFI_STATUS Accept(EFI_TCP4_LISTEN_TOKEN *token);
  EFI_STATUS Transmit(EFI_TCP4_IO_TOKEN *token);
  EFI_STATUS Receive(EFI_TCP4_IO_TOKEN *token);
  EFI_STATUS Close(EFI_TCP4_CLOSE_TOKEN *token);
  EFI_STATUS Cancel(EFI_TCP4_COMPLETION_TOKEN *token);

 private:
  // A transmit owns a copy of its payload, so the caller's fragments are not read again after
  // Transmit returns. `sent` is the offset of the first byte the kernel has not taken yet.
  struct PendingTransmit {
    EFI_TCP4_IO_TOKEN *token;
    std::vector<uint8_t> bytes;
    size_t sent = 0;
  };

  void Fail(EFI_STATUS status);
  void AbortIo(EFI_STATUS status);
  bool IsPending(const EFI_TCP4_COMPLETION_TOKEN *token) const;
  static EFI_STATUS FromErrno(int error);

  // Interface() hands out the protocol member of this record, and Self() finds the child again
  // from that pointer.
  consoles::ProtocolRecord<EFI_TCP4_PROTOCOL, Tcp4Child> mRecord;
  bool mConfigured = false;
  EFI_TCP4_CONFIG_DATA mConfig = {};
  // The caller's options by value, with a zero ConnectionTimeout already replaced by the default.
  EFI_TCP4_OPTION mOption = {};
  bool mHasOption = false;
  EFI_TCP4_CONNECTION_STATE mState = Tcp4StateClosed;
  // Owned by the child; -1 means no socket. A completed Close sets it to -1 but leaves mConfigured
  // true, so the two do not always change together.
  int mFd = -1;
  // Set once recv reports the end of the peer's data. It makes later Receive calls return
  // EFI_CONNECTION_FIN at once.
  bool mPeerClosed = false;
  EFI_TCP4_CONNECTION_TOKEN *mConnect = nullptr;
  // On the host::Now() clock; meaningful only while mConnect is set.
  uint64_t mConnectDeadline = 0;
  std::deque<EFI_TCP4_LISTEN_TOKEN *> mAccepts;
  std::deque<EFI_TCP4_IO_TOKEN *> mReceives;
  std::deque<PendingTransmit> mTransmits;
  // Kept apart from the tokens that AbortIo ends; Service or Shutdown completes it.
  EFI_TCP4_CLOSE_TOKEN *mClose = nullptr;
};

Tcp4Child *Self(EFI_TCP4_PROTOCOL *This) { return ChildOf<Tcp4Child>(This); }

// Body of a protocol slot: turns This into the child and forwards the call, or returns
// EFI_INVALID_PARAMETER when no child is found. It relies on a parameter named This and ends
// without a semicolon, which the use supplies.
#define TCP_SLOT(call)                                  \
  Tcp4Child *self = Self(This);                         \
  if (self == nullptr) {                                \
    return EFI_INVALID_PARAMETER;                       \
  }                                                     \
  return self->call

EFI_STATUS EFIAPI TcpGetModeData(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_STATE *State,
                                 EFI_TCP4_CONFIG_DATA *Config, EFI_IP4_MODE_DATA *Ip4,
                                 EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp, EFI_SIMPLE_NETWORK_MODE *Snp) {
  TCP_SLOT(GetModeData(State, Config, Ip4, Mnp, Snp));
}
EFI_STATUS EFIAPI TcpConfigure(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONFIG_DATA *Config) { TCP_SLOT(Configure(Config)); }
EFI_STATUS EFIAPI TcpRoutes(EFI_TCP4_PROTOCOL *This, BOOLEAN Delete, EFI_IPv4_ADDRESS *Subnet, EFI_IPv4_ADDRESS *Mask,
                            EFI_IPv4_ADDRESS *Gateway) {
  TCP_SLOT(Routes(Delete, Subnet, Mask, Gateway));
}
EFI_STATUS EFIAPI TcpConnect(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *Token) { TCP_SLOT(Connect(Token)); }
EFI_STATUS EFIAPI TcpAccept(EFI_TCP4_PROTOCOL *This, EFI_TCP4_LISTEN_TOKEN *Token) { TCP_SLOT(Accept(Token)); }
EFI_STATUS EFIAPI TcpTransmit(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) { TCP_SLOT(Transmit(Token)); }
EFI_STATUS EFIAPI TcpReceive(EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token) { TCP_SLOT(Receive(Token)); }
EFI_STATUS EFIAPI TcpClose(EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *Token) { TCP_SLOT(Close(Token)); }
EFI_STATUS EFIAPI TcpCancel(EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token) { TCP_SLOT(Cancel(Token)); }
EFI_STATUS EFIAPI TcpPoll(EFI_TCP4_PROTOCOL *This) {
  Tcp4Child *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Poll drives the whole NIC through the pump, not just this child.
  PumpFromPoll(self->nic());
  return EFI_SUCCESS;
}

Tcp4Child::Tcp4Child(Nic *nic) : Child(nic, ChildKind::Tcp4) {
  mRecord.signature = kChildSignature;
  mRecord.protocol = {TcpGetModeData, TcpConfigure, TcpRoutes, TcpConnect, TcpAccept,
                      TcpTransmit,    TcpReceive,   TcpClose,  TcpCancel,  TcpPoll};
  mRecord.owner = this;
}

// Translates a socket error for a token's status. EPIPE counts as a reset, since it means sending
// on a connection that is already gone; errors not listed become EFI_DEVICE_ERROR.
EFI_STATUS Tcp4Child::FromErrno(int error) {
  switch (error) {
    case ECONNREFUSED:
      return EFI_CONNECTION_REFUSED;
    case ECONNRESET:
    case EPIPE:
      return EFI_CONNECTION_RESET;
    case ETIMEDOUT:
      return EFI_TIMEOUT;
    case ENETUNREACH:
      return EFI_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
      return EFI_HOST_UNREACHABLE;
    default:
      return EFI_DEVICE_ERROR;
  }
}

EFI_STATUS Tcp4Child::GetModeData(EFI_TCP4_CONNECTION_STATE *state, EFI_TCP4_CONFIG_DATA *config,
                                  EFI_IP4_MODE_DATA *ip4, EFI_MANAGED_NETWORK_CONFIG_DATA *mnp,
                                  EFI_SIMPLE_NETWORK_MODE *snp) {
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (state != nullptr) {
    *state = mState;
  }
  if (config != nullptr) {
    // The structure copy would overwrite the caller's ControlOption pointer with the stored null,
    // so it is saved first and put back. The options are then copied into the caller's buffer, if
    // there is one.
    EFI_TCP4_OPTION *callerOption = config->ControlOption;
    *config = mConfig;
    config->ControlOption = callerOption;
    if (callerOption != nullptr) {
      *callerOption = mOption;
    }
  }
  if (ip4 != nullptr) {
    EFI_IP4_CONFIG_DATA ipConfig = {};
    ipConfig.DefaultProtocol = IPPROTO_TCP;
    ipConfig.UseDefaultAddress = mConfig.AccessPoint.UseDefaultAddress;
    ipConfig.StationAddress = mConfig.AccessPoint.StationAddress;
    ipConfig.SubnetMask = mConfig.AccessPoint.SubnetMask;
    ipConfig.TypeOfService = mConfig.TypeOfService;
    ipConfig.TimeToLive = mConfig.TimeToLive;
    nic()->FillIp4Mode(ip4, &ipConfig, true);
  }
  if (mnp != nullptr) {
    *mnp = {};
    mnp->ProtocolTypeFilter = 0x0800;
    mnp->EnableUnicastReceive = TRUE;
  }
  if (snp != nullptr) {
    nic()->FillSnpMode(snp);
  }
  return EFI_SUCCESS;
}

// Null resets the child; a configured child must be reset before it takes a new configuration.
// mFd, mConfig and mConfigured are assigned only after every step that can fail, so a failed call
// leaves the child unconfigured.
EFI_STATUS Tcp4Child::Configure(EFI_TCP4_CONFIG_DATA *config) {
  if (config == nullptr) {
    Shutdown();
    return EFI_SUCCESS;
  }
  if (mConfigured) {
    return EFI_ACCESS_DENIED;
  }
  EFI_TCP4_CONFIG_DATA wanted = *config;
  // A reference into the local copy: the address, mask and port resolved below end up in mConfig
  // while the caller's structure stays untouched.
  EFI_TCP4_ACCESS_POINT &point = wanted.AccessPoint;
  if (point.ActiveFlag && (IsZero(point.RemoteAddress) || point.RemotePort == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (point.UseDefaultAddress) {
    in_addr address, mask;
    if (!nic()->InterfaceAddress(&address, &mask)) {
      return EFI_NO_MAPPING;
    }
    point.StationAddress = ToEfi(address);
    point.SubnetMask = ToEfi(mask);
  }
  if (!point.UseDefaultAddress) {
    if (IsZero(point.StationAddress)) {
      return EFI_INVALID_PARAMETER;
    }
    // The station address has to be present on the interface before bind can use it.
    if (!nic()->EnsureAddress(ToInAddr(point.StationAddress), ToInAddr(point.SubnetMask))) {
      return EFI_NO_MAPPING;
    }
  }
  mHasOption = config->ControlOption != nullptr;
  mOption = mHasOption ? *config->ControlOption : EFI_TCP4_OPTION{};
  if (mOption.ConnectionTimeout == 0) {
    mOption.ConnectionTimeout = kDefaultConnectSeconds;
  }
  // Until it is stored in mFd, the descriptor belongs to this function, so every error return
  // below must close it.
  int fd = nic()->MakeSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    return EFI_DEVICE_ERROR;
  }
  // These options go on before bind: SO_REUSEADDR influences whether bind succeeds, and
  // SO_BINDTODEVICE ties the socket to the interface the NIC currently uses for IP.
  int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  (void)setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, nic()->ipIfname().c_str(), nic()->ipIfname().size());
  // Without a control option mOption is all zero apart from the timeout, so EnableNagle alone
  // would read as "off". The mHasOption test keeps the kernel's default in that case.
  if (mHasOption && !mOption.EnableNagle) {
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }
  if (wanted.TimeToLive != 0) {
    int ttl = wanted.TimeToLive;
    (void)setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr = ToInAddr(point.StationAddress);
  local.sin_port = htons(point.StationPort);
  if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
    // The status is worked out before close(), which may change errno.
    EFI_STATUS status = errno == EADDRINUSE ? EFI_ACCESS_DENIED : (errno == EADDRNOTAVAIL ? EFI_NO_MAPPING : EFI_DEVICE_ERROR);
    close(fd);
    return status;
  }
  if (!point.ActiveFlag) {
    // A passive child listens straight away, so the kernel can queue connections before the first
    // Accept call. A zero MaxSynBackLog gives a queue of 8.
    int backlog = mOption.MaxSynBackLog != 0 ? static_cast<int>(mOption.MaxSynBackLog) : 8;
    if (listen(fd, backlog) != 0) {
      close(fd);
      return EFI_DEVICE_ERROR;
    }
    mState = Tcp4StateListen;
  } else {
    mState = Tcp4StateClosed;
  }
  socklen_t length = sizeof(local);
  // With StationPort 0 the kernel picks a port during bind. Reading it back lets GetModeData
  // report the real one: if bind chose 49152, StationPort becomes 49152.
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
    point.StationPort = ntohs(local.sin_port);
  }
  // The options were copied into mOption, so the caller's pointer is dropped rather than kept past
  // this call.
  wanted.ControlOption = nullptr;
  mFd = fd;
  mConfig = wanted;
  mConfigured = true;
  mPeerClosed = false;
  return EFI_SUCCESS;
}

// Takes ownership of the accepted descriptor and skips Configure, as the socket is already bound
// and connected. The station address and port come from the listener's configuration and the
// remote ones from the peer. Clearing ActiveFlag makes Connect refuse this child.
void Tcp4Child::Adopt(int fd, const EFI_TCP4_CONFIG_DATA &config, const sockaddr_in &remote) {
  mFd = fd;
  mConfig = config;
  mConfig.AccessPoint.ActiveFlag = FALSE;
  mConfig.AccessPoint.RemoteAddress = ToEfi(remote.sin_addr);
  mConfig.AccessPoint.RemotePort = ntohs(remote.sin_port);
  mConfigured = true;
  mState = Tcp4StateEstablished;
}

EFI_STATUS Tcp4Child::Routes(BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask,
                             EFI_IPv4_ADDRESS *gateway) {
  return nic()->ChildRoutes(mConfigured, remove, subnet, mask, gateway);
}

// Compares the address of the embedded completion token, so one check covers connect, close,
// listen and I/O tokens alike. Accept, Transmit and Receive use it to refuse a token that is still
// queued.
bool Tcp4Child::IsPending(const EFI_TCP4_COMPLETION_TOKEN *token) const {
  if (mConnect != nullptr && &mConnect->CompletionToken == token) {
    return true;
  }
  if (mClose != nullptr && &mClose->CompletionToken == token) {
    return true;
  }
  for (auto *accept : mAccepts) {
    if (&accept->CompletionToken == token) {
      return true;
    }
  }
  for (auto *receive : mReceives) {
    if (&receive->CompletionToken == token) {
      return true;
    }
  }
  for (auto &transmit : mTransmits) {
    if (&transmit.token->CompletionToken == token) {
      return true;
    }
  }
  return false;
}

// Starts the connection and leaves the outcome to Service. An unreachable network is returned
// directly as EFI_NO_MAPPING with the event not signalled; other immediate failures return
// EFI_SUCCESS and arrive through the token.
EFI_STATUS Tcp4Child::Connect(EFI_TCP4_CONNECTION_TOKEN *token) {
  if (token == nullptr || token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (!mConfig.AccessPoint.ActiveFlag || mState != Tcp4StateClosed || mConnect != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  sockaddr_in remote = {};
  remote.sin_family = AF_INET;
  remote.sin_addr = ToInAddr(mConfig.AccessPoint.RemoteAddress);
  remote.sin_port = htons(mConfig.AccessPoint.RemotePort);
  token->CompletionToken.Status = EFI_NOT_READY;
  // EINPROGRESS is the usual answer of a non-blocking connect. An immediate success takes the same
  // path, and Service completes it when it finds the socket writable.
  if (connect(mFd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS) {
    EFI_STATUS status = FromErrno(errno);
    if (status == EFI_NETWORK_UNREACHABLE) {
      return EFI_NO_MAPPING;
    }
    mState = Tcp4StateClosed;
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, status);
    return EFI_SUCCESS;
  }
  mState = Tcp4StateSynSent;
  mConnect = token;
  // The timeout is in seconds and the clock in nanoseconds: the default 75 becomes 75,000,000,000
  // added to the current time.
  mConnectDeadline = host::Now() + static_cast<uint64_t>(mOption.ConnectionTimeout) * 1000000000ULL;
  return EFI_SUCCESS;
}

EFI_STATUS Tcp4Child::Accept(EFI_TCP4_LISTEN_TOKEN *token) {
  if (token == nullptr || token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (mState != Tcp4StateListen) {
    return EFI_ACCESS_DENIED;
  }
  if (IsPending(&token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  token->CompletionToken.Status = EFI_NOT_READY;
  mAccepts.push_back(token);
  return EFI_SUCCESS;
}

// Copies the payload and queues it. The token completes once the kernel has taken all the bytes,
// which does not mean that the peer has received them.
EFI_STATUS Tcp4Child::Transmit(EFI_TCP4_IO_TOKEN *token) {
  if (token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.TxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCP4_TRANSMIT_DATA *tx = token->Packet.TxData;
  if (tx->FragmentCount == 0 || tx->DataLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  // CloseWait is allowed because a peer that has finished sending can still receive.
  if (mState != Tcp4StateEstablished && mState != Tcp4StateCloseWait) {
    return EFI_NOT_STARTED;
  }
  // A pending close waits for the transmit queue to empty, so new data is refused from then on.
  if (mClose != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  if (IsPending(&token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  PendingTransmit pending{token, {}, 0};
  if (!GatherFragments(tx->FragmentTable, tx->FragmentCount, &pending.bytes)) {
    return EFI_INVALID_PARAMETER;
  }
  // The fragments must add up to DataLength: 20 and 480 bytes need a DataLength of 500, otherwise
  // the token is rejected before it is queued.
  if (pending.bytes.size() != tx->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  token->CompletionToken.Status = EFI_NOT_READY;
  mTransmits.push_back(std::move(pending));
  return EFI_SUCCESS;
}

// Only queues the token. Service reads the descriptor and writes into its fragment buffers later,
// so both must stay valid until completion.
EFI_STATUS Tcp4Child::Receive(EFI_TCP4_IO_TOKEN *token) {
  if (token == nullptr || token->CompletionToken.Event == nullptr || token->Packet.RxData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TCP4_RECEIVE_DATA *rx = token->Packet.RxData;
  if (rx->FragmentCount == 0 || rx->DataLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (IsPending(&token->CompletionToken)) {
    return EFI_ACCESS_DENIED;
  }
  // Must come before the state check: after the peer's close the state is CloseWait, which would
  // otherwise give EFI_NOT_STARTED instead of EFI_CONNECTION_FIN.
  if (mPeerClosed) {
    return EFI_CONNECTION_FIN;
  }
  if (mState != Tcp4StateEstablished && mState != Tcp4StateFinWait1 && mState != Tcp4StateFinWait2) {
    return EFI_NOT_STARTED;
  }
  token->CompletionToken.Status = EFI_NOT_READY;
  mReceives.push_back(token);
  return EFI_SUCCESS;
}

// Only records the request; Service closes the socket once the queued transmits are out, or on its
// next pass when AbortOnClose is set.
EFI_STATUS Tcp4Child::Close(EFI_TCP4_CLOSE_TOKEN *token) {
  if (token == nullptr || token->CompletionToken.Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (mClose != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  token->CompletionToken.Status = EFI_NOT_READY;
  mClose = token;
  return EFI_SUCCESS;
}

void Tcp4Child::AbortIo(EFI_STATUS status) {
  // Tokens are collected and the queues emptied before the first completion. Signalling an event
  // can run a notify function that queues new tokens; those must neither disturb the loops nor be
  // ended along with the old ones.
  std::vector<EFI_TCP4_COMPLETION_TOKEN *> ended;
  if (mConnect != nullptr) {
    ended.push_back(&mConnect->CompletionToken);
    mConnect = nullptr;
  }
  for (auto *accept : mAccepts) {
    ended.push_back(&accept->CompletionToken);
  }
  mAccepts.clear();
  for (auto *receive : mReceives) {
    ended.push_back(&receive->CompletionToken);
  }
  mReceives.clear();
  for (auto &transmit : mTransmits) {
    ended.push_back(&transmit.token->CompletionToken);
  }
  mTransmits.clear();
  for (auto *token : ended) {
    CompleteToken(token->Event, &token->Status, status);
  }
}

// A null token ends everything except a pending close. A given token is searched for in the
// connect slot and the three queues; a close token is not, and yields EFI_NOT_FOUND.
EFI_STATUS Tcp4Child::Cancel(EFI_TCP4_COMPLETION_TOKEN *token) {
  if (!mConfigured) {
    return EFI_NOT_STARTED;
  }
  if (token == nullptr) {
    AbortIo(EFI_ABORTED);
    return EFI_SUCCESS;
  }
  if (mConnect != nullptr && &mConnect->CompletionToken == token) {
    mConnect = nullptr;
    CompleteToken(token->Event, &token->Status, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  for (auto it = mAccepts.begin(); it != mAccepts.end(); ++it) {
    if (&(*it)->CompletionToken == token) {
      mAccepts.erase(it);
      CompleteToken(token->Event, &token->Status, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  for (auto it = mReceives.begin(); it != mReceives.end(); ++it) {
    if (&(*it)->CompletionToken == token) {
      mReceives.erase(it);
      CompleteToken(token->Event, &token->Status, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  for (auto it = mTransmits.begin(); it != mTransmits.end(); ++it) {
    // A partly sent transmit cannot be cancelled singly, since part of it is already in the byte
    // stream. It falls through to EFI_NOT_FOUND and stays queued.
    if (&it->token->CompletionToken == token && it->sent == 0) {
      mTransmits.erase(it);
      CompleteToken(token->Event, &token->Status, EFI_ABORTED);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Leaves the socket open and mClose pending. As the transmit queue is now empty, the next Service
// pass can carry out that close.
void Tcp4Child::Fail(EFI_STATUS status) {
  mState = Tcp4StateClosed;
  AbortIo(status);
}

// Asks only for events that a queued token waits for. An idle socket is left out, so unread data
// or a waiting connection does not keep waking the poll.
void Tcp4Child::CollectFds(std::vector<struct pollfd> *fds) {
  if (mFd < 0) {
    return;
  }
  short events = 0;
  if (mConnect != nullptr || !mTransmits.empty()) {
    events |= POLLOUT;
  }
  if (!mAccepts.empty() || !mReceives.empty()) {
    events |= POLLIN;
  }
  if (events != 0) {
    fds->push_back({mFd, events, 0});
  }
}

// Moves every queued operation as far as the socket allows. Transmits run before the close step,
// so a graceful close can follow in the pass that sends the last byte. Tokens leave their slot or
// queue before they are completed, so that a notify function finds them no longer pending.
void Tcp4Child::Service() {
  if (mFd < 0) {
    return;
  }
  if (mConnect != nullptr) {
    struct pollfd probe = {mFd, POLLOUT, 0};
    // A zero timeout makes this a pure test. poll also reports a failed connect, so SO_ERROR
    // decides between success and failure. The deadline is looked at only when there is no result,
    // so a connection that is ready when a late pass runs still succeeds.
    if (poll(&probe, 1, 0) > 0) {
      int error = 0;
      socklen_t length = sizeof(error);
      (void)getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &length);
      EFI_TCP4_CONNECTION_TOKEN *token = mConnect;
      mConnect = nullptr;
      if (error == 0) {
        mState = Tcp4StateEstablished;
        CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
      } else {
        mState = Tcp4StateClosed;
        CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, FromErrno(error));
      }
    } else if (host::Now() >= mConnectDeadline) {
      EFI_TCP4_CONNECTION_TOKEN *token = mConnect;
      mConnect = nullptr;
      mState = Tcp4StateClosed;
      CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_TIMEOUT);
    }
  }
  while (!mAccepts.empty()) {
    sockaddr_in remote = {};
    socklen_t length = sizeof(remote);
    int fd = accept4(mFd, reinterpret_cast<sockaddr *>(&remote), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // With no connection waiting, the listen token stays at the front for a later pass.
    if (fd < 0) {
      break;
    }
    EFI_TCP4_LISTEN_TOKEN *token = mAccepts.front();
    mAccepts.pop_front();
    EFI_HANDLE child = nullptr;
    EFI_STATUS status = nic()->CreateChild(ChildKind::Tcp4, &child);
    // Without a child to own it the connection is dropped, and this token alone carries the error;
    // the loop goes on with the next one.
    if (EFI_ERROR(status)) {
      close(fd);
      CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, status);
      continue;
    }
    // The cast depends on CreateChild having built a Tcp4Child for this kind.
    static_cast<Tcp4Child *>(nic()->FindChild(child))->Adopt(fd, mConfig, remote);
    // Set before completion, because the event's handler may use the new child at once.
    token->NewChildHandle = child;
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
  }
  while (!mTransmits.empty()) {
    PendingTransmit &pending = mTransmits.front();
    // Resumes at the stored offset. If the kernel takes 3000 of 5000 bytes, sent becomes 3000 and
    // the loop stops; a later pass sends the other 2000. MSG_NOSIGNAL turns a broken connection
    // into EPIPE instead of a process-wide SIGPIPE.
    ssize_t sent = send(mFd, pending.bytes.data() + pending.sent, pending.bytes.size() - pending.sent, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      }
      Fail(FromErrno(errno));
      return;
    }
    pending.sent += static_cast<size_t>(sent);
    if (pending.sent < pending.bytes.size()) {
      break;
    }
    // Fetched before the pop, which destroys the entry `pending` refers to.
    EFI_TCP4_IO_TOKEN *token = pending.token;
    mTransmits.pop_front();
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
  }
  while (!mReceives.empty()) {
    EFI_TCP4_IO_TOKEN *token = mReceives.front();
    EFI_TCP4_RECEIVE_DATA *rx = token->Packet.RxData;
    std::vector<uint8_t> bytes(rx->DataLength);
    // One recv per token: it completes with whatever has arrived, even if that is less than
    // DataLength.
    ssize_t got = recv(mFd, bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      }
      Fail(FromErrno(errno));
      return;
    }
    mReceives.pop_front();
    if (got == 0) {
      // The peer closed its side: this and every later receive end with EFI_CONNECTION_FIN.
      mPeerClosed = true;
      mState = Tcp4StateCloseWait;
      CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_CONNECTION_FIN);
      while (!mReceives.empty()) {
        EFI_TCP4_IO_TOKEN *next = mReceives.front();
        mReceives.pop_front();
        CompleteToken(next->CompletionToken.Event, &next->CompletionToken.Status, EFI_CONNECTION_FIN);
      }
      break;
    }
    size_t left = static_cast<size_t>(got);
    size_t offset = 0;
    // Spreads the bytes over the fragments in order and overwrites each length with the amount
    // stored. With 700 bytes and two fragments of 512, the lengths become 512 and 188 and
    // DataLength 700. A caller that reuses the descriptor must set the lengths again.
    for (UINT32 i = 0; i < rx->FragmentCount; i++) {
      UINT32 take = static_cast<UINT32>(std::min<size_t>(left, rx->FragmentTable[i].FragmentLength));
      if (take != 0) {
        std::memcpy(rx->FragmentTable[i].FragmentBuffer, bytes.data() + offset, take);
      }
      rx->FragmentTable[i].FragmentLength = take;
      offset += take;
      left -= take;
    }
    rx->DataLength = static_cast<UINT32>(got);
    rx->UrgentFlag = FALSE;
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
  }
  if (mClose != nullptr && (mTransmits.empty() || mClose->AbortOnClose)) {
    EFI_TCP4_CLOSE_TOKEN *token = mClose;
    mClose = nullptr;
    if (token->AbortOnClose) {
      // Lingering with a zero timeout makes close() reset the connection and discard unsent data,
      // instead of ending it with a FIN.
      struct linger hard = {1, 0};
      (void)setsockopt(mFd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    } else {
      (void)shutdown(mFd, SHUT_WR);
    }
    close(mFd);
    mFd = -1;
    mState = Tcp4StateClosed;
    // Receives and other tokens still queued can no longer finish without a socket. They end
    // first, and the close token is signalled last.
    AbortIo(EFI_ABORTED);
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_SUCCESS);
  }
}

// Serves both Configure(nullptr) and the destructor. It may run repeatedly: empty queues, a null
// mClose and an mFd of -1 are simply passed over. Unlike Service, it aborts a pending close token
// and does not wait for queued transmits.
void Tcp4Child::Shutdown() {
  AbortIo(EFI_ABORTED);
  if (mClose != nullptr) {
    EFI_TCP4_CLOSE_TOKEN *token = mClose;
    mClose = nullptr;
    CompleteToken(token->CompletionToken.Event, &token->CompletionToken.Status, EFI_ABORTED);
  }
  if (mFd >= 0) {
    close(mFd);
    mFd = -1;
  }
  mConfigured = false;
  mState = Tcp4StateClosed;
  mPeerClosed = false;
}

}  // namespace

// Tcp4Child sits in an unnamed namespace, so other source files create one through this function
// and see it only as a Child.
std::unique_ptr<Child> MakeTcp4Child(Nic *nic) { return std::make_unique<Tcp4Child>(nic); }

}  // namespace host::net

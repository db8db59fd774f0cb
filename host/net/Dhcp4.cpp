// DHCPv4 on the board's NICs: a real DHCP client (RFC 2131) over an AF_PACKET socket on the NIC's
// interface. As in a platform's DHCPv4 driver, the lease belongs to the NIC's DHCP service, not
// to a child: a child made later sees the lease a former child obtained, and one child at a time
// may configure and run the service. A lease is assigned to the interface (address, mask and a
// default route through the router), so the kernel sockets of the other services use it.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "host/core/HostCore.h"
#include "host/net/NetInternal.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

namespace {

// Kept in host byte order, so code that reads or writes the field in a packet converts it with
// htonl or ntohl.
constexpr uint32_t kMagicCookie = 0x63825363;
constexpr uint8_t kMessageDiscover = 1, kMessageOffer = 2, kMessageRequest = 3, kMessageDecline = 4,
                  kMessageAck = 5, kMessageNak = 6, kMessageRelease = 7;
constexpr uint8_t kOptionPad = 0, kOptionSubnetMask = 1, kOptionRouter = 3, kOptionRequestedAddress = 50,
                  kOptionLeaseTime = 51, kOptionMessageType = 53, kOptionServerId = 54, kOptionParameterList = 55,
                  kOptionClientId = 61, kOptionEnd = 255;
// UEFI's defaults when the caller gives no tries or timeouts (seconds).
const std::vector<uint32_t> kDefaultDiscoverTimeouts = {4, 8, 16, 32};
// There is one entry per try: the four values mean four sends and 60 seconds of waiting in all.
const std::vector<uint32_t> kDefaultRequestTimeouts = {4, 8, 16, 32};

class Dhcp4Child;

// The NIC's DHCP service: its state and lease, shared by its children.
struct DhcpService {
  EFI_DHCP4_STATE state = Dhcp4Stopped;
  Dhcp4Child *active = nullptr;  // The child whose configuration is in force.
  EFI_DHCP4_CONFIG_DATA config = {};
  std::vector<std::vector<uint8_t>> options;  // Deep copies of the caller's option list.
  std::vector<EFI_DHCP4_PACKET_OPTION *> optionPointers;
  std::vector<uint32_t> discoverTimeouts, requestTimeouts;
  int fd = -1;
  uint32_t xid = 0;
  uint32_t tries = 0;
  uint64_t deadline = 0;
  EFI_EVENT completion = nullptr;
  // The lease.
  in_addr client = {}, server = {}, router = {}, mask = {};
  uint32_t leaseSeconds = 0;
  std::vector<uint8_t> reply;  // The ACK as an EFI_DHCP4_PACKET.
  std::vector<uint8_t> offer;  // The OFFER being requested.
};

// A service comes into being at its first lookup through Service_() and outlives the children;
// ForgetDhcpService removes it.
std::map<Nic *, DhcpService> sServices;

// The fields start at zero, and zero means that the message lacked the option. Receive rejects a
// message whose type is still 0, while Bind has fallbacks for a missing server or mask.
struct ParsedReply {
  uint8_t type = 0;
  in_addr yiaddr = {};
  in_addr server = {}, router = {}, mask = {};
  uint32_t lease = 0;
  std::vector<uint8_t> message;  // BOOTP header, cookie and options.
};

// Appends code, length and data. The length must fit in one byte, so at most 255. Code 53 with the
// single byte 1 becomes 53, 1, 1.
void PutOption(std::vector<uint8_t> &packet, uint8_t code, const void *data, size_t length) {
  packet.push_back(code);
  packet.push_back(static_cast<uint8_t>(length));
  const auto *bytes = static_cast<const uint8_t *>(data);
  packet.insert(packet.end(), bytes, bytes + length);
}

// The Internet checksum: the ones' complement of the ones' complement sum of big-endian 16-bit
// words. The bytes 45 00 00 1C add up to 0x451C and give 0xBAE3. An odd last byte counts as the
// high half of a word. The result is in host order, so Send converts it before storing it.
uint16_t Checksum(const uint8_t *data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  }
  if (length & 1) {
    sum += static_cast<uint32_t>(data[length - 1] << 8);
  }
  // Adds the carries back into the low 16 bits until none is left: 0x1FFFE becomes 0xFFFF.
  while (sum >> 16) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

// Walks the options of a DHCP message (after the cookie); false when one runs past the end.
template <typename Visit>
bool WalkOptions(const uint8_t *options, size_t length, Visit visit) {
  // For 53, 1, 2, 255 the visitor gets code 53 with one data byte, then the end code stops the
  // walk. For 51, 4, 0 the data would end at byte 6 of 3, so the result is false. Options ahead of
  // a bad one have been visited by then, so callers must discard what they collected on false. A
  // list that simply runs out without an end code is accepted.
  size_t at = 0;
  while (at < length) {
    uint8_t code = options[at];
    if (code == kOptionPad) {
      at++;
      continue;
    }
    if (code == kOptionEnd) {
      return true;
    }
    // The first half of the test makes sure that the length byte exists before the second half
    // reads it.
    if (at + 2 > length || at + 2 + options[at + 1] > length) {
      return false;
    }
    visit(code, options + at + 2, options[at + 1]);
    at += 2 + options[at + 1];
  }
  return true;
}

class Dhcp4Child : public Child {
 public:
  explicit Dhcp4Child(Nic *nic);
  ~Dhcp4Child() override { Shutdown(); }

  void *Interface() override { return &mRecord.protocol; }
  void CollectFds(std::vector<struct pollfd> *fds) override {
    DhcpService &service = Service_();
    // The socket is polled only on behalf of the active child and only during an exchange, so an
    // idle service does not wake the poller.
    if (service.active == this && service.fd >= 0 && Running(service)) {
      fds->push_back({service.fd, POLLIN, 0});
    }
  }
  void Service() override;
  bool HasPending() const override {
    // Uses find because this method is const and a query should not create a service, which
    // operator[] would do.
    auto found = sServices.find(mNic);
    return found != sServices.end() && found->second.active == this && Running(found->second);
  }
  void Shutdown() override;

  EFI_STATUS GetModeData(EFI_DHCP4_MODE_DATA *mode);
  EFI_STATUS Configure(EFI_DHCP4_CONFIG_DATA *config);
  EFI_STATUS Start(EFI_EVENT completion);
  EFI_STATUS RenewRebind(BOOLEAN rebind, EFI_EVENT completion);
  EFI_STATUS Release();
  EFI_STATUS Stop();

 private:
  // The states in which an exchange is under way, with replies expected and a deadline counting.
  // Service, the waiting loops and Shutdown all decide by this test, so a new waiting state has to
  // be added here.
  static bool Running(const DhcpService &service) {
    return service.state == Dhcp4Selecting || service.state == Dhcp4Requesting ||
           service.state == Dhcp4Renewing || service.state == Dhcp4Rebinding || service.state == Dhcp4Rebooting;
  }
  // Creates a stopped service with no lease when the NIC has none yet.
  DhcpService &Service_() { return sServices[mNic]; }
  bool OpenSocket(DhcpService &service);
  void Send(DhcpService &service, uint8_t type);
  bool Receive(DhcpService &service, ParsedReply *reply);
  EFI_STATUS Callback(DhcpService &service, EFI_DHCP4_EVENT event, std::vector<uint8_t> *message);
  void Finish(DhcpService &service, EFI_DHCP4_STATE state);
  void Bind(DhcpService &service, const ParsedReply &reply);
  uint64_t TimeoutFor(const DhcpService &service) const;

  consoles::ProtocolRecord<EFI_DHCP4_PROTOCOL, Dhcp4Child> mRecord;
};

Dhcp4Child *Self(EFI_DHCP4_PROTOCOL *This) { return ChildOf<Dhcp4Child>(This); }

// Expands to the whole body of a protocol function, so the function must name its first parameter
// This and return EFI_STATUS. It turns the protocol pointer into the child and refuses one that
// yields no child.
#define DHCP_SLOT(call)           \
  Dhcp4Child *self = Self(This);  \
  if (self == nullptr) {          \
    return EFI_INVALID_PARAMETER; \
  }                               \
  return self->call

EFI_STATUS EFIAPI DhcpGetModeData(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_MODE_DATA *Mode) { DHCP_SLOT(GetModeData(Mode)); }
EFI_STATUS EFIAPI DhcpConfigure(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_CONFIG_DATA *Config) {
  DHCP_SLOT(Configure(Config));
}
EFI_STATUS EFIAPI DhcpStart(EFI_DHCP4_PROTOCOL *This, EFI_EVENT Completion) { DHCP_SLOT(Start(Completion)); }
EFI_STATUS EFIAPI DhcpRenewRebind(EFI_DHCP4_PROTOCOL *This, BOOLEAN Rebind, EFI_EVENT Completion) {
  DHCP_SLOT(RenewRebind(Rebind, Completion));
}
EFI_STATUS EFIAPI DhcpRelease(EFI_DHCP4_PROTOCOL *This) { DHCP_SLOT(Release()); }
EFI_STATUS EFIAPI DhcpStop(EFI_DHCP4_PROTOCOL *This) { DHCP_SLOT(Stop()); }

// Builds a new packet from the seed's header and options, leaving the seed unchanged. Deleted
// options are dropped, and an appended option replaces every seed option with the same code. The
// result comes from pool and is the caller's to free.
EFI_STATUS EFIAPI DhcpBuild(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *Seed, UINT32 DeleteCount, UINT8 *DeleteList,
                            UINT32 AppendCount, EFI_DHCP4_PACKET_OPTION *AppendList[], EFI_DHCP4_PACKET **NewPacket) {
  // Length counts the BOOTP header, the 4-byte cookie and the options, but not the Size and Length
  // fields ahead of them. Requiring header plus 4 keeps the subtraction for optionBytes from going
  // below zero.
  if (Self(This) == nullptr || Seed == nullptr || NewPacket == nullptr || (DeleteCount != 0 && DeleteList == nullptr) ||
      (AppendCount != 0 && AppendList == nullptr) || Seed->Length < sizeof(EFI_DHCP4_HEADER) + 4 ||
      Seed->Length > Seed->Size || Seed->Dhcp4.Magik != htonl(kMagicCookie)) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *options = Seed->Dhcp4.Option;
  size_t optionBytes = Seed->Length - sizeof(EFI_DHCP4_HEADER) - 4;
  std::vector<uint8_t> kept;
  auto deleted = [&](uint8_t code) {
    for (UINT32 i = 0; i < DeleteCount; i++) {
      if (DeleteList[i] == code) {
        return true;
      }
    }
    for (UINT32 i = 0; i < AppendCount; i++) {
      if (AppendList[i] != nullptr && AppendList[i]->OpCode == code) {
        return true;  // Replaced by the appended option.
      }
    }
    return false;
  };
  if (!WalkOptions(options, optionBytes, [&](uint8_t code, const uint8_t *data, uint8_t length) {
        if (!deleted(code)) {
          PutOption(kept, code, data, length);
        }
      })) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 i = 0; i < AppendCount; i++) {
    if (AppendList[i] == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    PutOption(kept, AppendList[i]->OpCode, AppendList[i]->Data, AppendList[i]->Length);
  }
  // The walk does not visit the seed's end code, so the new list needs one of its own, after the
  // appended options.
  kept.push_back(kOptionEnd);
  // With a 236-byte header and 4 option bytes, length is 236 + 4 + 4 = 244. Size also covers the
  // two leading 32-bit fields and is 252.
  UINT32 length = static_cast<UINT32>(sizeof(EFI_DHCP4_HEADER) + 4 + kept.size());
  UINT32 size = static_cast<UINT32>(offsetof(EFI_DHCP4_PACKET, Dhcp4)) + length;
  EFI_DHCP4_PACKET *packet = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, size, reinterpret_cast<VOID **>(&packet)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  packet->Size = size;
  packet->Length = length;
  packet->Dhcp4.Header = Seed->Dhcp4.Header;
  packet->Dhcp4.Magik = Seed->Dhcp4.Magik;
  std::memcpy(packet->Dhcp4.Option, kept.data(), kept.size());
  *NewPacket = packet;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DhcpTransmitReceive(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_TRANSMIT_RECEIVE_TOKEN *Token) {
  // Relay-style exchanges on other ports are not offered by the board.
  return Self(This) == nullptr || Token == nullptr ? EFI_INVALID_PARAMETER : EFI_UNSUPPORTED;
}

// Lists the options without copying them: each returned pointer leads into Packet and is good only
// as long as the packet. Pad and end codes are not listed.
EFI_STATUS EFIAPI DhcpParse(EFI_DHCP4_PROTOCOL *This, EFI_DHCP4_PACKET *Packet, UINT32 *OptionCount,
                            EFI_DHCP4_PACKET_OPTION *PacketOptionList[]) {
  if (Self(This) == nullptr || Packet == nullptr || OptionCount == nullptr ||
      (*OptionCount != 0 && PacketOptionList == nullptr) || Packet->Length < sizeof(EFI_DHCP4_HEADER) + 4 ||
      Packet->Length > Packet->Size || Packet->Dhcp4.Magik != htonl(kMagicCookie)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_DHCP4_PACKET_OPTION *> found;
  uint8_t *options = Packet->Dhcp4.Option;
  if (!WalkOptions(options, Packet->Length - sizeof(EFI_DHCP4_HEADER) - 4,
                   [&](uint8_t, const uint8_t *data, uint8_t) {
                     // The visitor gets the data, while the option structure starts two bytes
                     // earlier, at the code and length.
                     found.push_back(reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(const_cast<uint8_t *>(data) - 2));
                   })) {
    return EFI_INVALID_PARAMETER;
  }
  // The capacity has to be saved before OptionCount is overwritten with the number found. A caller
  // can therefore pass 0 and a null list to learn the size: for three options it gets 3 and
  // EFI_BUFFER_TOO_SMALL, then calls again with room for three.
  UINT32 room = *OptionCount;
  *OptionCount = static_cast<UINT32>(found.size());
  if (room < found.size()) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < found.size(); i++) {
    PacketOptionList[i] = found[i];
  }
  return EFI_SUCCESS;
}

Dhcp4Child::Dhcp4Child(Nic *nic) : Child(nic, ChildKind::Dhcp4) {
  mRecord.signature = kChildSignature;
  // The functions are matched to the protocol's members by position. Several share a signature,
  // such as DhcpRelease and DhcpStop, so the compiler would not notice a swap.
  mRecord.protocol = {DhcpGetModeData, DhcpConfigure, DhcpStart, DhcpRenewRebind, DhcpRelease,
                      DhcpStop,        DhcpBuild,     DhcpTransmitReceive, DhcpParse};
  mRecord.owner = this;
}

// Any child may ask, and it sees the lease of the NIC even if another child obtained it. The
// configuration is shown only to the child that owns it.
EFI_STATUS Dhcp4Child::GetModeData(EFI_DHCP4_MODE_DATA *mode) {
  if (mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DhcpService &service = Service_();
  *mode = {};
  mode->State = service.state;
  if (service.active == this) {
    mode->ConfigData = service.config;
  }
  std::memcpy(mode->ClientMacAddress.Addr, nic()->mac(), 6);
  // The lease is reported only while it is in force; in the other states these fields stay zero
  // and ReplyPacket null.
  if (service.state == Dhcp4Bound || service.state == Dhcp4Renewing || service.state == Dhcp4Rebinding) {
    mode->ClientAddress = ToEfi(service.client);
    mode->ServerAddress = ToEfi(service.server);
    mode->RouterAddress = ToEfi(service.router);
    mode->SubnetMask = ToEfi(service.mask);
    mode->LeaseTime = service.leaseSeconds;
    // Points into the service's own buffer, which a later Bind or Release changes, so the caller
    // must not free it.
    mode->ReplyPacket = service.reply.empty() ? nullptr : reinterpret_cast<EFI_DHCP4_PACKET *>(service.reply.data());
  }
  return EFI_SUCCESS;
}

// Takes the service for this child, or gives it up when config is null. Configuration is refused
// during an exchange and while another child is active. A null config from a child that is not
// active succeeds without any effect.
EFI_STATUS Dhcp4Child::Configure(EFI_DHCP4_CONFIG_DATA *config) {
  DhcpService &service = Service_();
  if (service.state != Dhcp4Stopped && service.state != Dhcp4Init && service.state != Dhcp4InitReboot &&
      service.state != Dhcp4Bound) {
    return EFI_ACCESS_DENIED;
  }
  if (service.active != nullptr && service.active != this) {
    return EFI_ACCESS_DENIED;
  }
  if (config == nullptr) {
    if (service.active == this) {
      service.active = nullptr;
      service.config = {};
      service.options.clear();
      service.optionPointers.clear();
      service.state = Dhcp4Stopped;
    }
    return EFI_SUCCESS;
  }
  if ((config->DiscoverTryCount != 0 && config->DiscoverTimeout == nullptr) ||
      (config->RequestTryCount != 0 && config->RequestTimeout == nullptr) ||
      (config->OptionCount != 0 && config->OptionList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // The options are copied into a local list first, so a null entry halfway through leaves the
  // former configuration untouched.
  std::vector<std::vector<uint8_t>> options;
  for (UINT32 i = 0; i < config->OptionCount; i++) {
    const EFI_DHCP4_PACKET_OPTION *option = config->OptionList[i];
    if (option == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Stored in wire form, code, length, data, so Send can append it as it is and the same bytes
    // can be viewed as an EFI_DHCP4_PACKET_OPTION.
    std::vector<uint8_t> copy = {option->OpCode, option->Length};
    copy.insert(copy.end(), option->Data, option->Data + option->Length);
    options.push_back(std::move(copy));
  }
  service.active = this;
  service.config = *config;
  service.options = std::move(options);
  service.optionPointers.clear();
  // The pointers lead into the copies, so they have to be rebuilt whenever the options change, and
  // OptionList may be taken only after the last push_back, which can move the array.
  for (auto &option : service.options) {
    service.optionPointers.push_back(reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(option.data()));
  }
  service.config.OptionList = service.optionPointers.empty() ? nullptr : service.optionPointers.data();
  service.discoverTimeouts = config->DiscoverTryCount == 0
                                 ? kDefaultDiscoverTimeouts
                                 : std::vector<uint32_t>(config->DiscoverTimeout,
                                                         config->DiscoverTimeout + config->DiscoverTryCount);
  service.requestTimeouts = config->RequestTryCount == 0
                                ? kDefaultRequestTimeouts
                                : std::vector<uint32_t>(config->RequestTimeout,
                                                        config->RequestTimeout + config->RequestTryCount);
  // The stored configuration must point at the service's arrays and not at the caller's, which may
  // be gone after this call. With a try count of 0 it reports the four defaults.
  service.config.DiscoverTimeout = service.discoverTimeouts.data();
  service.config.DiscoverTryCount = static_cast<UINT32>(service.discoverTimeouts.size());
  service.config.RequestTimeout = service.requestTimeouts.data();
  service.config.RequestTryCount = static_cast<UINT32>(service.requestTimeouts.size());
  // A lease that is already bound survives a new configuration, so Start then answers
  // EFI_ALREADY_STARTED. Otherwise a nonzero client address selects the reboot path, which asks
  // for that address again without a discover.
  if (service.state != Dhcp4Bound) {
    service.state = IsZero(config->ClientAddress) ? Dhcp4Init : Dhcp4InitReboot;
  }
  return EFI_SUCCESS;
}

// Opens the service's packet socket, or keeps the one already open. On failure fd is negative
// again, so a later call tries afresh.
bool Dhcp4Child::OpenSocket(DhcpService &service) {
  if (service.fd >= 0) {
    return true;
  }
  // A packet socket works before the interface has an address. With SOCK_DGRAM the kernel handles
  // the link-layer header, so Send and Receive deal with data that starts at the IP header.
  service.fd = nic()->MakeSocket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
  if (service.fd < 0) {
    return false;
  }
  sockaddr_ll local = {};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_IP);
  local.sll_ifindex = nic()->ifindex();
  if (bind(service.fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
    close(service.fd);
    service.fd = -1;
    return false;
  }
  return true;
}

// Reports an event to the configured callback and returns its status, or EFI_SUCCESS when there is
// none. The callback sees a copy of the message; to change the message it has to return a
// replacement packet, which is written back into *message.
EFI_STATUS Dhcp4Child::Callback(DhcpService &service, EFI_DHCP4_EVENT event, std::vector<uint8_t> *message) {
  if (service.config.Dhcp4Callback == nullptr) {
    return EFI_SUCCESS;
  }
  std::vector<uint8_t> packet;
  EFI_DHCP4_PACKET *view = nullptr;
  if (message != nullptr) {
    packet.resize(offsetof(EFI_DHCP4_PACKET, Dhcp4) + message->size());
    view = reinterpret_cast<EFI_DHCP4_PACKET *>(packet.data());
    view->Size = static_cast<UINT32>(packet.size());
    view->Length = static_cast<UINT32>(message->size());
    std::memcpy(&view->Dhcp4, message->data(), message->size());
  }
  EFI_DHCP4_PACKET *replacement = nullptr;
  // Only events that carry a message offer a place for a replacement.
  EFI_STATUS status = service.config.Dhcp4Callback(&mRecord.protocol, service.config.CallbackContext, service.state,
                                                   event, view, message != nullptr ? &replacement : nullptr);
  if (replacement != nullptr) {
    // A replacement too short for the header and cookie, or longer than its own Size, is ignored,
    // but it is still freed below.
    if (message != nullptr && replacement->Length >= sizeof(EFI_DHCP4_HEADER) + 4 &&
        replacement->Length <= replacement->Size) {
      const auto *bytes = reinterpret_cast<const uint8_t *>(&replacement->Dhcp4);
      message->assign(bytes, bytes + replacement->Length);
    }
    (void)gBS->FreePool(replacement);
  }
  return status;
}

// Builds one client message and broadcasts it on the link as a complete IP and UDP datagram. The
// options depend on both the type and service.state, so callers set the state first. If the
// callback aborts, nothing is sent and the exchange ends in Dhcp4Init, so callers must be ready
// for a changed state on return.
void Dhcp4Child::Send(DhcpService &service, uint8_t type) {
  std::vector<uint8_t> message(sizeof(EFI_DHCP4_HEADER), 0);
  // This pointer is good only until the message grows, because an insertion can move the buffer.
  // All header fields are therefore set before the cookie is appended.
  auto *header = reinterpret_cast<EFI_DHCP4_HEADER *>(message.data());
  header->OpCode = 1;
  header->HwType = 1;
  header->HwAddrLen = 6;
  header->Xid = htonl(service.xid);
  header->Reserved = htons(0x8000);  // Broadcast the replies: the interface has no address yet.
  std::memcpy(header->ClientHwAddr, nic()->mac(), 6);
  if (type == kMessageRelease) {
    header->ClientAddr = ToEfi(service.client);
    header->Reserved = 0;
  }
  uint32_t cookie = htonl(kMagicCookie);
  const auto *cookieBytes = reinterpret_cast<const uint8_t *>(&cookie);
  message.insert(message.end(), cookieBytes, cookieBytes + 4);
  PutOption(message, kOptionMessageType, &type, 1);
  // The identifier is the hardware type, 1 for Ethernet, followed by the six bytes of the MAC
  // address.
  uint8_t clientId[7] = {1};
  std::memcpy(clientId + 1, nic()->mac(), 6);
  PutOption(message, kOptionClientId, clientId, sizeof(clientId));
  // After an offer the request names both the address and the chosen server. On the reboot path
  // only the remembered address is sent, since no server has been chosen.
  if (type == kMessageRequest && service.state == Dhcp4Requesting) {
    PutOption(message, kOptionRequestedAddress, &service.client, 4);
    PutOption(message, kOptionServerId, &service.server, 4);
  } else if (type == kMessageRequest && service.state == Dhcp4Rebooting) {
    PutOption(message, kOptionRequestedAddress, &service.client, 4);
  } else if (type == kMessageRelease) {
    PutOption(message, kOptionServerId, &service.server, 4);
  }
  bool callerAskedParameters = false;
  if (type == kMessageDiscover || type == kMessageRequest) {
    for (auto &option : service.options) {
      // This function writes the message type and the end code itself, and a caller's end code in
      // the middle would hide the options behind it.
      if (option[0] == kOptionMessageType || option[0] == kOptionEnd || option[0] == kOptionPad) {
        continue;
      }
      callerAskedParameters = callerAskedParameters || option[0] == kOptionParameterList;
      message.insert(message.end(), option.begin(), option.end());
    }
    // The default parameter list is added only when the caller supplied none, so the message does
    // not carry two.
    if (!callerAskedParameters) {
      const uint8_t parameters[] = {kOptionSubnetMask, kOptionRouter, 6, kOptionLeaseTime, kOptionServerId};
      PutOption(message, kOptionParameterList, parameters, sizeof(parameters));
    }
  }
  message.push_back(kOptionEnd);
  while (message.size() < 300) {
    message.push_back(0);  // BOOTP's minimum size, which some servers want.
  }
  EFI_DHCP4_EVENT event = type == kMessageDiscover ? Dhcp4SendDiscover : Dhcp4SendRequest;
  // A release goes out without asking the callback. For a discover or request the callback may
  // replace the message, so the datagram is sized only afterwards.
  if (type != kMessageRelease && type != kMessageDecline && Callback(service, event, &message) == EFI_ABORTED) {
    Finish(service, Dhcp4Init);
    return;
  }

  // 20 bytes of IP header and 8 of UDP come before the message; a 300-byte message gives a
  // datagram of 328. The buffer starts zeroed, which the checksum below relies on.
  std::vector<uint8_t> datagram(28 + message.size());
  uint8_t *ip = datagram.data();
  ip[0] = 0x45;
  uint16_t total = htons(static_cast<uint16_t>(datagram.size()));
  std::memcpy(ip + 2, &total, 2);
  ip[8] = 64;
  ip[9] = IPPROTO_UDP;
  in_addr source = type == kMessageRelease ? service.client : in_addr{INADDR_ANY};
  in_addr destination = type == kMessageRelease ? service.server : in_addr{INADDR_BROADCAST};
  std::memcpy(ip + 12, &source, 4);
  std::memcpy(ip + 16, &destination, 4);
  // Computed after the other header fields are filled in and while the checksum field itself is
  // still zero. The UDP checksum stays zero, which in IPv4 means that none was computed.
  uint16_t checksum = htons(Checksum(ip, 20));
  std::memcpy(ip + 10, &checksum, 2);
  uint8_t *udp = ip + 20;
  uint16_t ports[2] = {htons(68), htons(67)};
  std::memcpy(udp, ports, 4);
  uint16_t udpLength = htons(static_cast<uint16_t>(8 + message.size()));
  std::memcpy(udp + 4, &udpLength, 2);
  std::memcpy(udp + 8, message.data(), message.size());

  sockaddr_ll to = {};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_IP);
  to.sll_ifindex = nic()->ifindex();
  to.sll_halen = 6;
  // The link-layer destination is broadcast even for a release, because the service keeps no
  // hardware address for the server.
  std::memset(to.sll_addr, 0xFF, 6);
  (void)sendto(service.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
}

// Reads datagrams until one is a reply to this client's exchange. Others are skipped, and false is
// returned only when recv fails. Each length is checked before the bytes it covers are read,
// because the socket delivers all IPv4 traffic of the interface.
bool Dhcp4Child::Receive(DhcpService &service, ParsedReply *reply) {
  uint8_t buffer[2048];
  while (true) {
    ssize_t got = recv(service.fd, buffer, sizeof(buffer), 0);
    if (got < 0) {
      return false;
    }
    size_t length = static_cast<size_t>(got);
    if (length < 28 || (buffer[0] >> 4) != 4) {
      continue;
    }
    // The low four bits count 32-bit words: a first byte of 0x45 gives 20 bytes. The UDP header is
    // located from this, since IP options can make the header longer.
    size_t ipHeader = static_cast<size_t>(buffer[0] & 0x0F) * 4;
    size_t ipTotal = static_cast<size_t>(buffer[2] << 8 | buffer[3]);
    // The datagram may be shorter than what was received, as with link padding, but not longer.
    // From here on ipTotal is the limit, not length.
    if (ipHeader < 20 || ipTotal > length || ipHeader + 8 > ipTotal || buffer[9] != IPPROTO_UDP) {
      continue;
    }
    const uint8_t *udp = buffer + ipHeader;
    size_t udpLength = static_cast<size_t>(udp[4] << 8 | udp[5]);
    if ((udp[2] << 8 | udp[3]) != 68 || udpLength < 8 || ipHeader + udpLength > ipTotal) {
      continue;
    }
    const uint8_t *message = udp + 8;
    size_t messageLength = udpLength - 8;
    if (messageLength < sizeof(EFI_DHCP4_HEADER) + 4) {
      continue;
    }
    EFI_DHCP4_HEADER header;
    std::memcpy(&header, message, sizeof(header));
    uint32_t cookie;
    std::memcpy(&cookie, message + sizeof(header), 4);
    // A reply has operation code 2 and must carry our transaction id and MAC address; otherwise it
    // belongs to another client or to an earlier exchange.
    if (header.OpCode != 2 || ntohl(header.Xid) != service.xid || std::memcmp(header.ClientHwAddr, nic()->mac(), 6) != 0 ||
        ntohl(cookie) != kMagicCookie) {
      continue;
    }
    ParsedReply parsed;
    parsed.yiaddr = ToInAddr(header.YourAddr);
    bool ok = WalkOptions(message + sizeof(header) + 4, messageLength - sizeof(header) - 4,
                          [&](uint8_t code, const uint8_t *data, uint8_t size) {
                            if (code == kOptionMessageType && size >= 1) {
                              parsed.type = data[0];
                            } else if (code == kOptionServerId && size >= 4) {
                              std::memcpy(&parsed.server, data, 4);
                            } else if (code == kOptionRouter && size >= 4) {
                              std::memcpy(&parsed.router, data, 4);
                            } else if (code == kOptionSubnetMask && size >= 4) {
                              std::memcpy(&parsed.mask, data, 4);
                            } else if (code == kOptionLeaseTime && size >= 4) {
                              uint32_t lease;
                              std::memcpy(&lease, data, 4);
                              parsed.lease = ntohl(lease);
                            }
                          });
    if (!ok || parsed.type == 0) {
      continue;
    }
    parsed.message.assign(message, message + messageLength);
    *reply = std::move(parsed);
    return true;
  }
}

// Picks the wait for the current try, in nanoseconds on the host clock. With the defaults, tries 0
// gives 4 seconds and tries 2 gives 16; a count past the end reuses the last value. The state
// selects the list, so it must be set before this call.
uint64_t Dhcp4Child::TimeoutFor(const DhcpService &service) const {
  const std::vector<uint32_t> &timeouts =
      service.state == Dhcp4Selecting ? service.discoverTimeouts : service.requestTimeouts;
  uint32_t seconds = timeouts.empty() ? 4 : timeouts[std::min<size_t>(service.tries, timeouts.size() - 1)];
  return host::Now() + static_cast<uint64_t>(seconds) * 1000000000ULL;
}

// Ends an exchange in the given state and signals the waiting event, if there is one. The event is
// cleared before it is signalled, so it is signalled once and a notification that starts a new
// exchange does not lose its own event.
void Dhcp4Child::Finish(DhcpService &service, EFI_DHCP4_STATE state) {
  service.state = state;
  EFI_EVENT completion = service.completion;
  service.completion = nullptr;
  if (completion != nullptr) {
    (void)gBS->SignalEvent(completion);
  }
}

// Stores the lease from an ACK and puts it on the interface. It leaves the state alone; the caller
// moves it to Dhcp4Bound.
void Dhcp4Child::Bind(DhcpService &service, const ParsedReply &reply) {
  service.client = reply.yiaddr;
  // An ACK without a server identifier keeps the server known from the offer.
  if (reply.server.s_addr != 0) {
    service.server = reply.server;
  }
  service.router = reply.router;
  service.mask = reply.mask.s_addr != 0 ? reply.mask : in_addr{htonl(0xFFFFFF00)};
  service.leaseSeconds = reply.lease;
  service.reply.resize(offsetof(EFI_DHCP4_PACKET, Dhcp4) + reply.message.size());
  auto *packet = reinterpret_cast<EFI_DHCP4_PACKET *>(service.reply.data());
  packet->Size = static_cast<UINT32>(service.reply.size());
  packet->Length = static_cast<UINT32>(reply.message.size());
  std::memcpy(&packet->Dhcp4, reply.message.data(), reply.message.size());
  // The lease goes to the interface, so the kernel sockets of UDP and TCP use it.
  if (nic()->SetInterfaceAddress(service.client, service.mask) && service.router.s_addr != 0) {
    (void)nic()->ChangeRoute(false, in_addr{0}, in_addr{0}, service.router);
  }
}

// Begins an exchange from Dhcp4Init or Dhcp4InitReboot. With an event it returns at once and later
// Service() calls carry the exchange on; without one it runs the exchange to its end here.
EFI_STATUS Dhcp4Child::Start(EFI_EVENT completion) {
  DhcpService &service = Service_();
  if (service.active != this || service.state == Dhcp4Stopped) {
    return EFI_NOT_STARTED;
  }
  if (service.state == Dhcp4Bound) {
    return EFI_ALREADY_STARTED;
  }
  if (service.state != Dhcp4Init && service.state != Dhcp4InitReboot) {
    return EFI_ALREADY_STARTED;
  }
  if (!OpenSocket(service)) {
    return EFI_DEVICE_ERROR;
  }
  static std::mt19937 random(std::random_device{}());
  // A fresh transaction id lets Receive drop late replies to an earlier exchange. Retries and the
  // restart after a NAK keep the same id.
  service.xid = random();
  service.tries = 0;
  // Has to be stored before the first Send, because an abort by the callback there already
  // finishes the exchange and signals it.
  service.completion = completion;
  if (service.state == Dhcp4InitReboot) {
    service.client = ToInAddr(service.config.ClientAddress);
    service.state = Dhcp4Rebooting;
    service.deadline = TimeoutFor(service);
    Send(service, kMessageRequest);
  } else {
    service.state = Dhcp4Selecting;
    service.deadline = TimeoutFor(service);
    Send(service, kMessageDiscover);
  }
  if (completion != nullptr) {
    return EFI_SUCCESS;
  }
  // Without an event the call waits for the end of the exchange, moving the board's clock.
  while (Running(service) && service.active == this) {
    (void)gBS->Stall(10000);
    Service();
  }
  // Any end other than a lease, including an abort by the callback, is reported as EFI_TIMEOUT.
  return service.state == Dhcp4Bound ? EFI_SUCCESS : EFI_TIMEOUT;
}

// Asks for the present lease again and needs the active child and a bound service. As in Start, an
// event makes the call return at once, and without one it waits.
EFI_STATUS Dhcp4Child::RenewRebind(BOOLEAN rebind, EFI_EVENT completion) {
  DhcpService &service = Service_();
  if (service.active != this) {
    return EFI_NOT_STARTED;
  }
  if (service.state != Dhcp4Bound) {
    return EFI_ACCESS_DENIED;
  }
  // The lease may come from a former child whose Shutdown closed the socket, so it may have to be
  // opened again.
  if (!OpenSocket(service)) {
    return EFI_DEVICE_ERROR;
  }
  service.tries = 0;
  service.completion = completion;
  service.state = Dhcp4Requesting;
  service.deadline = TimeoutFor(service);
  Send(service, kMessageRequest);
  service.state = rebind ? Dhcp4Rebinding : Dhcp4Renewing;
  if (completion != nullptr) {
    return EFI_SUCCESS;
  }
  while (Running(service) && service.active == this) {
    (void)gBS->Stall(10000);
    Service();
  }
  return service.state == Dhcp4Bound ? EFI_SUCCESS : EFI_TIMEOUT;
}

// Gives the lease back: a bound service tells the server and clears the interface address, while
// one in Dhcp4InitReboot has nothing to return and just goes to Dhcp4Init. The child stays active
// and can call Start again.
EFI_STATUS Dhcp4Child::Release() {
  DhcpService &service = Service_();
  if (service.active != this) {
    return EFI_NOT_STARTED;
  }
  if (service.state != Dhcp4Bound && service.state != Dhcp4InitReboot) {
    return EFI_ACCESS_DENIED;
  }
  if (service.state == Dhcp4Bound && OpenSocket(service)) {
    Send(service, kMessageRelease);
    (void)nic()->SetInterfaceAddress(in_addr{0}, in_addr{0});
  }
  service.reply.clear();
  service.state = Dhcp4Init;
  return EFI_SUCCESS;
}

// Ends a running exchange and signals its event. The child remains active, so other children are
// still refused, and it must call Configure again before Start works.
EFI_STATUS Dhcp4Child::Stop() {
  DhcpService &service = Service_();
  if (service.active != this) {
    return EFI_NOT_STARTED;
  }
  if (Running(service)) {
    Finish(service, Dhcp4Stopped);
  }
  service.state = Dhcp4Stopped;
  return EFI_SUCCESS;
}

// Moves the exchange on without waiting for anything itself: it handles the replies at hand, then
// checks the deadline. The usual path is offer, request, ACK, bound. Calls from a child that is
// not active do nothing.
void Dhcp4Child::Service() {
  DhcpService &service = Service_();
  if (service.active != this || !Running(service) || service.fd < 0) {
    return;
  }
  ParsedReply reply;
  // Running is tested again for each reply, because a Send in the loop can end the exchange when
  // the callback aborts.
  while (Running(service) && Receive(service, &reply)) {
    if (service.state == Dhcp4Selecting && reply.type == kMessageOffer && reply.yiaddr.s_addr != 0) {
      // Only EFI_ABORTED ends the exchange here; any other status accepts the offer, so the first
      // one not aborted is taken.
      if (Callback(service, Dhcp4RcvdOffer, &reply.message) == EFI_ABORTED) {
        Finish(service, Dhcp4Init);
        return;
      }
      service.client = reply.yiaddr;
      service.server = reply.server;
      service.offer = reply.message;
      service.state = Dhcp4Requesting;
      // The request gets its own count of tries, and the deadline is computed after the state
      // change so that it comes from the request timeouts.
      service.tries = 0;
      service.deadline = TimeoutFor(service);
      Send(service, kMessageRequest);
    } else if (service.state != Dhcp4Selecting && reply.type == kMessageAck) {
      if (Callback(service, Dhcp4RcvdAck, &reply.message) == EFI_ABORTED) {
        Finish(service, Dhcp4Init);
        return;
      }
      Bind(service, reply);
      // The lease is stored first, then the state changes, then the callback runs, and the event
      // comes last, so whoever is notified finds the lease complete.
      service.state = Dhcp4Bound;
      (void)Callback(service, Dhcp4BoundCompleted, nullptr);
      Finish(service, Dhcp4Bound);
      return;
    } else if (service.state != Dhcp4Selecting && reply.type == kMessageNak) {
      (void)Callback(service, Dhcp4RcvdNak, &reply.message);
      // Back to the start, as RFC 2131 asks after a NAK.
      service.state = Dhcp4Selecting;
      service.tries = 0;
      service.deadline = TimeoutFor(service);
      Send(service, kMessageDiscover);
    }
  }
  // Checked after the replies, so an answer that has already arrived wins over an expired
  // deadline.
  if (Running(service) && host::Now() >= service.deadline) {
    service.tries++;
    bool selecting = service.state == Dhcp4Selecting;
    size_t allowed = selecting ? service.discoverTimeouts.size() : service.requestTimeouts.size();
    // With the defaults and frequent calls, sends fall at about 0, 4, 12 and 28 seconds, and the
    // fourth expiry, at 60, ends the exchange.
    if (service.tries >= allowed) {
      (void)Callback(service, Dhcp4Fail, nullptr);
      Finish(service, Dhcp4Init);
      return;
    }
    service.deadline = TimeoutFor(service);
    Send(service, selecting ? kMessageDiscover : kMessageRequest);
  }
}

// Also run by the destructor. A second call does nothing, since the child is no longer active
// then.
void Dhcp4Child::Shutdown() {
  auto found = sServices.find(mNic);
  if (found == sServices.end()) {
    return;
  }
  DhcpService &service = found->second;
  if (service.active == this) {
    // The child yields the service; a lease it obtained stays with the NIC.
    if (Running(service)) {
      // The event is dropped without being signalled, because the child that was to receive the
      // result is going away.
      service.completion = nullptr;
      service.state = Dhcp4Init;
    }
    service.active = nullptr;
    service.options.clear();
    service.optionPointers.clear();
    service.config = {};
    // A bound service keeps its state, so the next child finds the lease; anything else goes back
    // to stopped and needs a new Configure.
    if (service.state != Dhcp4Bound) {
      service.state = Dhcp4Stopped;
    }
    if (service.fd >= 0) {
      close(service.fd);
      service.fd = -1;
    }
  }
}

}  // namespace

std::unique_ptr<Child> MakeDhcp4Child(Nic *nic) { return std::make_unique<Dhcp4Child>(nic); }

// Closes the socket and forgets the lease and state of a NIC. References to the service are
// invalid afterwards, and a later lookup through Service_() starts with a fresh, stopped one.
void ForgetDhcpService(Nic *nic) {
  auto found = sServices.find(nic);
  if (found != sServices.end()) {
    if (found->second.fd >= 0) {
      close(found->second.fd);
    }
    sServices.erase(found);
  }
}

}  // namespace host::net

// The board's NICs over the Linux network stack: protocols on the handle, the DHCP client against
// dnsmasq, UDP and TCP through kernel sockets, raw frames through MNP, and the UEFI token rules.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/Dhcp4.h"
#include "platform/Protocol/Ip4Config.h"
#include "platform/Protocol/ServiceBinding.h"
#include "platform/Protocol/Tcp4.h"
#include "platform/Protocol/Udp4.h"
#include "tests/support/net/NetFixture.h"

namespace {

using nettest::NetFixture;

// Drives the protocols on one NIC handle as a UEFI caller would, while a peer in another network
// namespace answers through kernel sockets or dnsmasq. Most tests create a child with MakeChild,
// configure it, hand over a token that carries a Flag's event, and let PollUntil poll until the
// notify has run. SetFlag is that notify; it adds one rather than storing a fixed value, so a
// second signal would show in the count. A test returns early when the fixture is not ready.
VOID EFIAPI SetFlag(EFI_EVENT, VOID *Context) { *static_cast<int *>(Context) += 1; }

// An event whose notify counts its signals.
struct Flag {
  int count = 0;
  EFI_EVENT event = nullptr;
  // The event keeps the address of count as its context, so a Flag must stay where it was built
  // and must outlive any token that can still signal it.
  Flag() { EXPECT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetFlag, &count, &event), EFI_SUCCESS); }
  ~Flag() { gBS->CloseEvent(event); }
};

// Protocol must be the interface type that belongs to the protocol GUID, since the cast hides a
// mismatch from the compiler. The child is left to the caller; nothing here destroys it.
template <typename Protocol>
Protocol *MakeChild(EFI_HANDLE nic, EFI_GUID *binding, EFI_GUID *protocol, EFI_HANDLE *child) {
  EFI_SERVICE_BINDING_PROTOCOL *service = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(nic, binding, reinterpret_cast<VOID **>(&service)), EFI_SUCCESS);
  *child = nullptr;
  // The handle is cleared first because CreateChild makes a new handle only for a null value;
  // otherwise it adds the protocol to the handle given. The DHCP test passes a variable that still
  // holds a destroyed child.
  EXPECT_EQ(service->CreateChild(service, child), EFI_SUCCESS);
  Protocol *instance = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(*child, protocol, reinterpret_cast<VOID **>(&instance)), EFI_SUCCESS);
  return instance;
}

// Polls (each Poll moves the board's clock) until done() or the board's clock passed seconds.
template <typename Poll, typename Done>
bool PollUntil(Poll poll, Done done, int seconds = 5) {
  // Board time is in nanoseconds, so the default of 5 seconds gives 5,000,000,000. The limit works
  // only if poll moves that clock.
  uint64_t end = host::Now() + static_cast<uint64_t>(seconds) * 1000000000ULL;
  // The condition is tested before the time, so a completion brought by the last poll still counts
  // even if that poll passed the limit.
  while (!done()) {
    if (host::Now() > end) {
      return false;
    }
    poll();
  }
  return true;
}

void SetManualAddress(EFI_HANDLE nic, const EFI_IPv4_ADDRESS &address) {
  EFI_IP4_CONFIG2_PROTOCOL *config = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(nic, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&config)), EFI_SUCCESS);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {address, {{255, 255, 255, 0}}};
  ASSERT_EQ(config->SetData(config, Ip4Config2DataTypeManualAddress, sizeof(manual), &manual), EFI_SUCCESS);
}

class NicTest : public NetFixture {};

TEST_F(NicTest, HandleCarriesTheServicesInOrder) {
  if (!ready()) {
    return;
  }
  EFI_GUID **guids = nullptr;
  UINTN count = 0;
  ASSERT_EQ(gBS->ProtocolsPerHandle(mNic, &guids, &count), EFI_SUCCESS);
  EFI_GUID expected[] = {gEfiDevicePathProtocolGuid,
                         gEfiDhcp4ServiceBindingProtocolGuid,
                         gEfiManagedNetworkServiceBindingProtocolGuid,
                         gEfiIp4ServiceBindingProtocolGuid,
                         gEfiUdp4ServiceBindingProtocolGuid,
                         gEfiTcp4ServiceBindingProtocolGuid,
                         gEfiIp4ConfigProtocolGuid,
                         gEfiIp4Config2ProtocolGuid};
  // This must be fatal: the loop below uses count to index expected. The comparison is by
  // position, so a protocol added to the NIC needs its place in the list.
  ASSERT_EQ(count, sizeof(expected) / sizeof(expected[0]));
  for (UINTN i = 0; i < count; i++) {
    EXPECT_TRUE(*guids[i] == expected[i]) << "protocol " << i;
  }
  // Only the array is the caller's to free; the GUIDs it points to are not.
  gBS->FreePool(guids);

  // The device path ends in the interface's MAC address.
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(mNic, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&path)), EFI_SUCCESS);
  auto *bytes = reinterpret_cast<uint8_t *>(path);
  while (!(bytes[0] == MESSAGING_DEVICE_PATH && bytes[1] == MSG_MAC_ADDR_DP)) {
    // Reaching the end node means there is no MAC node; without this check the walk would run past
    // the path.
    ASSERT_NE(bytes[0], END_DEVICE_PATH_TYPE);
    // Bytes 2 and 3 hold the node length, low byte first and header included. The shift binds
    // tighter than the OR, so 0x25 and 0x00 give a step of 37.
    bytes += bytes[2] | bytes[3] << 8;
  }
  host::net::NicAddress address;
  ASSERT_TRUE(host::net::ReadNicAddress(mNic, &address));
  // The address follows the 4-byte node header. The node's address field is wider than an Ethernet
  // address, so just six bytes are compared.
  EXPECT_EQ(std::memcmp(bytes + 4, address.mac, 6), 0);
}

TEST_F(NicTest, DhcpLeaseFromDnsmasqIsAssignedToTheInterface) {
  if (!ready()) {
    return;
  }
  nettest::Dnsmasq dnsmasq;
  ASSERT_TRUE(dnsmasq.Start(mNetwork, {})) << dnsmasq.log();
  EFI_HANDLE child = nullptr;
  auto *dhcp = MakeChild<EFI_DHCP4_PROTOCOL>(mNic, &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid, &child);
  ASSERT_NE(dhcp, nullptr);
  // A raw DHCP option: code 55, a length of 3, then the codes 1, 3 and 6, which the log line
  // checked below names as netmask, router and dns-server.
  uint8_t request[] = {55, 3, 1, 3, 6};
  EFI_DHCP4_PACKET_OPTION *options[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(request)};
  EFI_DHCP4_CONFIG_DATA config = {};
  config.OptionCount = 1;
  config.OptionList = options;
  ASSERT_EQ(dhcp->Configure(dhcp, &config), EFI_SUCCESS);
  Flag done;
  // With an event Start returns without waiting for the lease, so the loop below has to let time
  // pass until the event fires.
  ASSERT_EQ(dhcp->Start(dhcp, done.event), EFI_SUCCESS);
  // DHCP4 has no Poll function, so Stall moves things on: at most 200 steps of 100,000
  // microseconds, or 20 seconds.
  for (int i = 0; i < 200 && done.count == 0; i++) {
    gBS->Stall(100000);
  }
  ASSERT_EQ(done.count, 1) << dnsmasq.log();
  EFI_DHCP4_MODE_DATA mode = {};
  ASSERT_EQ(dhcp->GetModeData(dhcp, &mode), EFI_SUCCESS);
  EXPECT_EQ(mode.State, Dhcp4Bound);
  // The last octet has to lie from 100 to 150, both included. The router expected below is address
  // 1 of the test network.
  EXPECT_EQ(mode.ClientAddress.Addr[3] >= 100 && mode.ClientAddress.Addr[3] <= 150, true);
  EXPECT_EQ(std::memcmp(mode.RouterAddress.Addr, nettest::EfiAddress(mNetwork, 1).Addr, 4), 0);
  EXPECT_EQ(mode.SubnetMask.Addr[0], 255);
  EXPECT_EQ(mode.SubnetMask.Addr[3], 0);
  ASSERT_NE(mode.ReplyPacket, nullptr);
  // The caller's parameter list went out: dnsmasq logs the options it was asked for.
  EXPECT_NE(dnsmasq.log().find("requested options: 1:netmask, 3:router, 6:dns-server"), std::string::npos)
      << dnsmasq.log();

  host::net::NicAddress address;
  // Reads the address from the NIC rather than from the DHCP child, to show that the lease was
  // applied and not just reported.
  ASSERT_TRUE(host::net::ReadNicAddress(mNic, &address));
  EXPECT_EQ(std::memcmp(address.address, mode.ClientAddress.Addr, 4), 0);

  // The lease belongs to the NIC: a new child sees it bound.
  EFI_SERVICE_BINDING_PROTOCOL *service = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(mNic, &gEfiDhcp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&service)),
            EFI_SUCCESS);
  // The first child goes before the second is made, so the bound state seen next cannot depend on
  // it. The new child is not configured either.
  ASSERT_EQ(service->DestroyChild(service, child), EFI_SUCCESS);
  auto *again = MakeChild<EFI_DHCP4_PROTOCOL>(mNic, &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid, &child);
  EFI_DHCP4_MODE_DATA later = {};
  ASSERT_EQ(again->GetModeData(again, &later), EFI_SUCCESS);
  EXPECT_EQ(later.State, Dhcp4Bound);
  EXPECT_EQ(std::memcmp(later.ClientAddress.Addr, mode.ClientAddress.Addr, 4), 0);
}

TEST_F(NicTest, DhcpWithoutServerFailsAfterItsTries) {
  if (!ready()) {
    return;
  }
  EFI_HANDLE child = nullptr;
  auto *dhcp = MakeChild<EFI_DHCP4_PROTOCOL>(mNic, &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDhcp4ProtocolGuid, &child);
  // One timeout in seconds for each try; the array must have as many entries as DiscoverTryCount.
  UINT32 timeouts[] = {1, 1};
  EFI_DHCP4_CONFIG_DATA config = {};
  config.DiscoverTryCount = 2;
  config.DiscoverTimeout = timeouts;
  ASSERT_EQ(dhcp->Configure(dhcp, &config), EFI_SUCCESS);
  // Without an event Start blocks until it has a result, so the timeout arrives as its return
  // value and no polling is needed.
  EXPECT_EQ(dhcp->Start(dhcp, nullptr), EFI_TIMEOUT);
  EFI_DHCP4_MODE_DATA mode = {};
  ASSERT_EQ(dhcp->GetModeData(dhcp, &mode), EFI_SUCCESS);
  EXPECT_EQ(mode.State, Dhcp4Init);
}

TEST_F(NicTest, UdpRoundTripAndTokenRules) {
  if (!ready()) {
    return;
  }
  // This has to come before Configure: with UseDefaultAddress and no address on the NIC, Configure
  // answers EFI_NO_MAPPING, as the next test shows.
  SetManualAddress(mNic, nettest::EfiAddress(mNetwork, 20));
  nettest::UdpPeer echo;
  // The added '!' tells the reply from the datagram sent: "ping" goes out with 4 bytes and "ping!"
  // comes back with 5.
  ASSERT_TRUE(echo.Start(mNetwork.peer, mNetwork.peerAddress, 7000, [](const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out = in;
    out.push_back('!');
    return out;
  }));
  EFI_HANDLE child = nullptr;
  auto *udp = MakeChild<EFI_UDP4_PROTOCOL>(mNic, &gEfiUdp4ServiceBindingProtocolGuid, &gEfiUdp4ProtocolGuid, &child);
  EFI_UDP4_COMPLETION_TOKEN early = {};
  Flag earlyFlag;
  early.Event = earlyFlag.event;
  // The child is not configured yet, so the token is refused rather than queued.
  EXPECT_EQ(udp->Receive(udp, &early), EFI_NOT_STARTED);

  EFI_UDP4_CONFIG_DATA config = {};
  config.UseDefaultAddress = TRUE;
  config.RemoteAddress = nettest::EfiAddress(mNetwork, 1);
  config.RemotePort = 7000;
  config.TimeToLive = 64;
  ASSERT_EQ(udp->Configure(udp, &config), EFI_SUCCESS);
  // A configured child does not take a second configuration, even an identical one; it would first
  // need a reset through Configure with null data.
  EXPECT_EQ(udp->Configure(udp, &config), EFI_ALREADY_STARTED);
  EFI_UDP4_CONFIG_DATA chosen = {};
  ASSERT_EQ(udp->GetModeData(udp, &chosen, nullptr, nullptr, nullptr), EFI_SUCCESS);
  // The configuration left StationPort at zero, which lets the driver choose a port. The reply
  // must later be addressed to that same port.
  EXPECT_NE(chosen.StationPort, 0);
  EXPECT_EQ(chosen.StationAddress.Addr[3], 20);

  char text[] = "ping";
  EFI_UDP4_TRANSMIT_DATA tx = {};
  tx.DataLength = 4;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {4, text};
  Flag sent, got;
  EFI_UDP4_COMPLETION_TOKEN transmit = {sent.event, EFI_SUCCESS, {}};
  transmit.Packet.TxData = &tx;
  EFI_UDP4_COMPLETION_TOKEN receive = {got.event, EFI_SUCCESS, {}};
  // Queued before the transmit, so that a token is already waiting when the echo arrives.
  ASSERT_EQ(udp->Receive(udp, &receive), EFI_SUCCESS);
  EXPECT_EQ(udp->Receive(udp, &receive), EFI_ACCESS_DENIED);  // The same token twice.
  ASSERT_EQ(udp->Transmit(udp, &transmit), EFI_SUCCESS);
  // The token was built with EFI_SUCCESS, so this value must have been written by Transmit. The
  // send completes only in a later poll.
  EXPECT_EQ(transmit.Status, EFI_NOT_READY);
  ASSERT_TRUE(PollUntil([&] { udp->Poll(udp); }, [&] { return got.count == 1; }));
  // The echo cannot arrive before the datagram has left, so once got has fired the transmit token
  // must be complete as well, and signalled exactly once.
  EXPECT_EQ(sent.count, 1);
  EXPECT_EQ(transmit.Status, EFI_SUCCESS);
  ASSERT_EQ(receive.Status, EFI_SUCCESS);
  EFI_UDP4_RECEIVE_DATA *rx = receive.Packet.RxData;
  ASSERT_NE(rx, nullptr);
  ASSERT_EQ(rx->DataLength, 5u);
  EXPECT_EQ(std::memcmp(rx->FragmentTable[0].FragmentBuffer, "ping!", 5), 0);
  EXPECT_EQ(rx->UdpSession.SourcePort, 7000);
  EXPECT_EQ(rx->UdpSession.SourceAddress.Addr[3], 1);
  EXPECT_EQ(rx->UdpSession.DestinationPort, chosen.StationPort);
  // The receive data belongs to the driver, and this signal hands it back. Nothing may read rx
  // after this line.
  ASSERT_EQ(gBS->SignalEvent(rx->RecycleSignal), EFI_SUCCESS);

  // A pending receive: Cancel ends it with EFI_ABORTED; a token that is not pending is not found.
  Flag second;
  EFI_UDP4_COMPLETION_TOKEN pending = {second.event, EFI_SUCCESS, {}};
  ASSERT_EQ(udp->Receive(udp, &pending), EFI_SUCCESS);
  EXPECT_EQ(udp->Cancel(udp, &pending), EFI_SUCCESS);
  EXPECT_EQ(pending.Status, EFI_ABORTED);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(udp->Cancel(udp, &pending), EFI_NOT_FOUND);

  // DestroyChild with a pending token aborts it first.
  Flag third;
  EFI_UDP4_COMPLETION_TOKEN last = {third.event, EFI_SUCCESS, {}};
  ASSERT_EQ(udp->Receive(udp, &last), EFI_SUCCESS);
  EFI_SERVICE_BINDING_PROTOCOL *service = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(mNic, &gEfiUdp4ServiceBindingProtocolGuid, reinterpret_cast<VOID **>(&service)),
            EFI_SUCCESS);
  // From here on udp points to a destroyed instance and must not be used; the checks below look
  // only at the token and the handle.
  ASSERT_EQ(service->DestroyChild(service, child), EFI_SUCCESS);
  EXPECT_EQ(last.Status, EFI_ABORTED);
  EXPECT_EQ(third.count, 1);
  VOID *gone = nullptr;
  // With its last protocol removed the handle itself is no longer valid, hence an invalid
  // parameter and not EFI_UNSUPPORTED.
  EXPECT_EQ(gBS->HandleProtocol(child, &gEfiUdp4ProtocolGuid, &gone), EFI_INVALID_PARAMETER);
}

TEST_F(NicTest, UdpWithoutAddressHasNoMapping) {
  if (!ready()) {
    return;
  }
  EFI_HANDLE child = nullptr;
  auto *udp = MakeChild<EFI_UDP4_PROTOCOL>(mNic, &gEfiUdp4ServiceBindingProtocolGuid, &gEfiUdp4ProtocolGuid, &child);
  EFI_UDP4_CONFIG_DATA config = {};
  config.UseDefaultAddress = TRUE;
  // No address was set and no DHCP was run, so the default address asked for does not exist.
  EXPECT_EQ(udp->Configure(udp, &config), EFI_NO_MAPPING);
}

TEST_F(NicTest, TcpConnectSendReceiveAndClose) {
  if (!ready()) {
    return;
  }
  SetManualAddress(mNic, nettest::EfiAddress(mNetwork, 21));
  // A socket stays in the namespace it was created in, so bind, listen and accept can be called on
  // it from this process's own threads.
  int listener = host::net::SocketInNamespace(mNetwork.peer.path(), AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(8080);
  inet_pton(AF_INET, mNetwork.peerAddress.c_str(), &local.sin_addr);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
  // Listening starts before the client connects; otherwise the connection could be refused.
  ASSERT_EQ(listen(listener, 1), 0);
  // Accept and recv block, so the server needs its own thread while the test thread polls. It
  // serves one connection, and its close sends the FIN that ends the client's read loop.
  std::thread server([listener] {
    int peer = accept(listener, nullptr, nullptr);
    char buffer[16] = {};
    ssize_t got = recv(peer, buffer, sizeof(buffer), 0);
    std::string reply = "got:" + std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    send(peer, reply.data(), reply.size(), 0);
    close(peer);
  });

  EFI_HANDLE child = nullptr;
  auto *tcp = MakeChild<EFI_TCP4_PROTOCOL>(mNic, &gEfiTcp4ServiceBindingProtocolGuid, &gEfiTcp4ProtocolGuid, &child);
  EFI_TCP4_CONFIG_DATA config = {};
  config.TimeToLive = 64;
  config.AccessPoint.UseDefaultAddress = TRUE;
  config.AccessPoint.RemoteAddress = nettest::EfiAddress(mNetwork, 1);
  config.AccessPoint.RemotePort = 8080;
  config.AccessPoint.ActiveFlag = TRUE;
  ASSERT_EQ(tcp->Configure(tcp, &config), EFI_SUCCESS);
  Flag connected;
  EFI_TCP4_CONNECTION_TOKEN connect = {{connected.event, EFI_SUCCESS}};
  // Success here only means that the token was accepted. The outcome of the connection is in the
  // token's own status after the event.
  ASSERT_EQ(tcp->Connect(tcp, &connect), EFI_SUCCESS);
  ASSERT_TRUE(PollUntil([&] { tcp->Poll(tcp); }, [&] { return connected.count == 1; }));
  ASSERT_EQ(connect.CompletionToken.Status, EFI_SUCCESS);
  EFI_TCP4_CONNECTION_STATE state;
  ASSERT_EQ(tcp->GetModeData(tcp, &state, nullptr, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(state, Tcp4StateEstablished);

  char hello[] = "hello";
  // Push is on and urgent is off; the 5 bytes of "hello" go as one fragment, without the
  // terminator.
  EFI_TCP4_TRANSMIT_DATA tx = {TRUE, FALSE, 5, 1, {{5, hello}}};
  Flag sent;
  EFI_TCP4_IO_TOKEN transmit = {{sent.event, EFI_SUCCESS}, {}};
  transmit.Packet.TxData = &tx;
  ASSERT_EQ(tcp->Transmit(tcp, &transmit), EFI_SUCCESS);
  std::string answer;
  bool fin = false;
  // TCP is a byte stream, so "got:hello" may come in several pieces. The loop appends them until
  // the FIN, which either Receive itself or the completed token may report.
  while (!fin) {
    char buffer[32];
    // DataLength goes in as the room in the buffer and comes back as the number of bytes received,
    // so it is set afresh for each receive.
    EFI_TCP4_RECEIVE_DATA rx = {FALSE, sizeof(buffer), 1, {{sizeof(buffer), buffer}}};
    Flag got;
    EFI_TCP4_IO_TOKEN receive = {{got.event, EFI_SUCCESS}, {}};
    receive.Packet.RxData = &rx;
    EFI_STATUS status = tcp->Receive(tcp, &receive);
    if (status == EFI_CONNECTION_FIN) {
      break;
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    ASSERT_TRUE(PollUntil([&] { tcp->Poll(tcp); }, [&] { return got.count == 1; }));
    if (receive.CompletionToken.Status == EFI_CONNECTION_FIN) {
      fin = true;
    } else {
      ASSERT_EQ(receive.CompletionToken.Status, EFI_SUCCESS);
      answer.append(buffer, rx.DataLength);
    }
  }
  // Joined before the listener is closed, because the thread uses that descriptor.
  server.join();
  close(listener);
  EXPECT_EQ(sent.count, 1);
  EXPECT_EQ(answer, "got:hello");
  Flag closed;
  // The FALSE is AbortOnClose: the connection is closed in the normal TCP way and not reset.
  EFI_TCP4_CLOSE_TOKEN close = {{closed.event, EFI_SUCCESS}, FALSE};
  ASSERT_EQ(tcp->Close(tcp, &close), EFI_SUCCESS);
  ASSERT_TRUE(PollUntil([&] { tcp->Poll(tcp); }, [&] { return closed.count == 1; }));
  EXPECT_EQ(close.CompletionToken.Status, EFI_SUCCESS);
}

TEST_F(NicTest, TcpConnectToClosedPortIsRefused) {
  if (!ready()) {
    return;
  }
  SetManualAddress(mNic, nettest::EfiAddress(mNetwork, 22));
  EFI_HANDLE child = nullptr;
  auto *tcp = MakeChild<EFI_TCP4_PROTOCOL>(mNic, &gEfiTcp4ServiceBindingProtocolGuid, &gEfiTcp4ProtocolGuid, &child);
  EFI_TCP4_CONFIG_DATA config = {};
  config.AccessPoint.UseDefaultAddress = TRUE;
  config.AccessPoint.RemoteAddress = nettest::EfiAddress(mNetwork, 1);
  // This test opens no listener on the peer, so its kernel refuses the connection. Connect still
  // returns EFI_SUCCESS, and the refusal shows only in the token.
  config.AccessPoint.RemotePort = 9;
  config.AccessPoint.ActiveFlag = TRUE;
  ASSERT_EQ(tcp->Configure(tcp, &config), EFI_SUCCESS);
  Flag done;
  EFI_TCP4_CONNECTION_TOKEN connect = {{done.event, EFI_SUCCESS}};
  ASSERT_EQ(tcp->Connect(tcp, &connect), EFI_SUCCESS);
  ASSERT_TRUE(PollUntil([&] { tcp->Poll(tcp); }, [&] { return done.count == 1; }));
  EXPECT_EQ(connect.CompletionToken.Status, EFI_CONNECTION_REFUSED);
}

TEST_F(NicTest, MnpFramesOfOneEtherType) {
  if (!ready()) {
    return;
  }
  constexpr uint16_t kType = 0x88B5;  // IEEE local experimental EtherType.
  // The protocol argument makes the kernel deliver only frames of this EtherType to the socket, so
  // other traffic on the link cannot be taken for the board's frame.
  int peer = host::net::SocketInNamespace(mNetwork.peer.path(), AF_PACKET, SOCK_RAW, htons(kType));
  ASSERT_GE(peer, 0);
  int index = 0;
  // Interface names are looked up in the caller's namespace, so the lookup has to run inside the
  // peer's.
  ASSERT_TRUE(host::net::RunInNamespace(mNetwork.peer.path(), [&] { index = static_cast<int>(if_nametoindex("peer0")); }));
  sockaddr_ll bound = {};
  bound.sll_family = AF_PACKET;
  bound.sll_protocol = htons(kType);
  bound.sll_ifindex = index;
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)), 0);

  EFI_HANDLE child = nullptr;
  auto *mnp = MakeChild<EFI_MANAGED_NETWORK_PROTOCOL>(mNic, &gEfiManagedNetworkServiceBindingProtocolGuid,
                                                      &gEfiManagedNetworkProtocolGuid, &child);
  EFI_MANAGED_NETWORK_CONFIG_DATA config = {};
  config.ProtocolTypeFilter = kType;
  config.EnableUnicastReceive = TRUE;
  config.EnableBroadcastReceive = TRUE;
  ASSERT_EQ(mnp->Configure(mnp, &config), EFI_SUCCESS);
  EFI_SIMPLE_NETWORK_MODE snp = {};
  mnp->GetModeData(mnp, nullptr, &snp);

  // Board to peer: the driver builds the header.
  EFI_MAC_ADDRESS broadcast = {};
  std::memset(broadcast.Addr, 0xFF, 6);
  char payload[] = "frame-out";
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx = {};
  // HeaderLength stays zero, which asks the driver to build the Ethernet header from this address
  // and the protocol type. No source address is given, so the NIC's own is expected in the frame.
  tx.DestinationAddress = &broadcast;
  tx.ProtocolType = kType;
  // Includes the terminator: 10 bytes, or 24 with the header. The length check on the peer is a
  // minimum because short frames may be padded.
  tx.DataLength = sizeof(payload);
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {sizeof(payload), payload};
  Flag sent;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN transmit = {sent.event, EFI_SUCCESS, {}};
  transmit.Packet.TxData = &tx;
  ASSERT_EQ(mnp->Transmit(mnp, &transmit), EFI_SUCCESS);
  ASSERT_TRUE(PollUntil([&] { mnp->Poll(mnp); }, [&] { return sent.count == 1; }));
  uint8_t frame[1514];
  struct pollfd wait = {peer, POLLIN, 0};
  // Waits up to 2000 milliseconds of real time, not board time, so that a lost frame fails the
  // test instead of blocking recv.
  ASSERT_EQ(poll(&wait, 1, 2000), 1);
  ssize_t got = recv(peer, frame, sizeof(frame), 0);
  ASSERT_GE(got, static_cast<ssize_t>(14 + sizeof(payload)));
  // The header is 6 bytes of destination, 6 of source and 2 of EtherType, so the source starts at
  // 6 and the payload at 14.
  EXPECT_EQ(std::memcmp(frame + 6, snp.CurrentAddress.Addr, 6), 0);
  EXPECT_EQ(std::memcmp(frame + 14, payload, sizeof(payload)), 0);

  // Peer to board: another EtherType is filtered out, the configured one arrives.
  Flag arrived;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN receive = {arrived.event, EFI_SUCCESS, {}};
  ASSERT_EQ(mnp->Receive(mnp, &receive), EFI_SUCCESS);
  auto sendFrame = [&](uint16_t type, const char *text) {
    uint8_t out[64] = {};
    std::memcpy(out, snp.CurrentAddress.Addr, 6);
    std::memcpy(out + 6, frame, 6);
    // The EtherType goes high byte first: 0x88B5 becomes 0x88, 0xB5.
    out[12] = static_cast<uint8_t>(type >> 8);
    out[13] = static_cast<uint8_t>(type);
    // The terminator is copied too, because the received data is later compared as a C string.
    // Text and terminator must fit in the 50 bytes after the header.
    std::memcpy(out + 14, text, std::strlen(text) + 1);
    sockaddr_ll to = bound;
    to.sll_halen = 6;
    std::memcpy(to.sll_addr, snp.CurrentAddress.Addr, 6);
    int sender = host::net::SocketInNamespace(mNetwork.peer.path(), AF_PACKET, SOCK_RAW, htons(type));
    ASSERT_GE(sender, 0);
    ASSERT_EQ(sendto(sender, out, sizeof(out), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 64);
    close(sender);
  };
  // The unwanted type goes first on purpose: if the filter let it through, it would complete the
  // only pending token, and the checks on type and text would fail.
  sendFrame(0x88B6, "other");
  sendFrame(kType, "frame-in");
  ASSERT_TRUE(PollUntil([&] { mnp->Poll(mnp); }, [&] { return arrived.count == 1; }));
  ASSERT_EQ(receive.Status, EFI_SUCCESS);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = receive.Packet.RxData;
  EXPECT_EQ(rx->ProtocolType, kType);
  EXPECT_EQ(rx->HeaderLength, 14u);
  EXPECT_STREQ(static_cast<const char *>(rx->PacketData), "frame-in");
  gBS->SignalEvent(rx->RecycleSignal);
  close(peer);
}

}  // namespace

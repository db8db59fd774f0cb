// A booted board with one NIC in a test network, and the servers a network test runs in the
// peer namespace (dnsmasq, small UDP and TCP peers). Tests skip with a message where network
// namespaces cannot be made.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/board/Board.h"
#include "host/net/Namespace.h"
#include "host/net/Nic.h"

namespace nettest {

// Whether network namespaces can be made; why not, when they cannot (tests skip with it).
bool NamespacesAvailable(std::string *why);

// The address a.b.c.d of the test network's subnet, with the last byte given.
std::string Address(const host::net::TestNetwork &network, int last);
EFI_IPv4_ADDRESS EfiAddress(const host::net::TestNetwork &network, int last);

// dnsmasq in the peer namespace on the peer's address: DHCP (range .100-.150, router and DNS
// the peer) and DNS for the names given as "name=last byte" (under .test), CNAME pairs as
// "alias>target". Waits until it serves.
class Dnsmasq {
 public:
  bool Start(host::net::TestNetwork &network, const std::vector<std::string> &hosts,
             const std::vector<std::string> &cnames = {}, bool dhcp = true);
  std::string log() const;

 private:
  host::net::BackgroundProcess mProcess;
  std::string mLogPath;
  std::string mLeasePath;
};

// nginx in the peer namespace serving root on address:80. Waits until it accepts connections.
class Nginx {
 public:
  bool Start(host::net::TestNetwork &network, const std::string &root, const std::string &address);
  std::string log() const;

 private:
  host::net::BackgroundProcess mProcess;
  std::string mDirectory;
};

// A TCP server on a thread inside a namespace: each connection gets what respond() returns for the
// bytes it sent (read until an empty line), then stays open for hangMs before it is closed.
class TcpPeer {
 public:
  ~TcpPeer();
  bool Start(const host::net::Namespace &ns, const std::string &address, uint16_t port,
             std::function<std::string(const std::string &request)> respond, int hangMs = 0);
  int connections() const { return mConnections; }

 private:
  int mFd = -1;
  std::atomic<bool> mStop{false};
  std::atomic<int> mConnections{0};
  std::thread mThread;
};

// A UDP server on a thread inside a namespace: answers each datagram with what reply() returns
// (nothing when it returns an empty vector). Stops when destroyed.
class UdpPeer {
 public:
  ~UdpPeer();
  bool Start(const host::net::Namespace &ns, const std::string &address, uint16_t port,
             std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> reply);
  int received() const { return mReceived; }

 private:
  int mFd = -1;
  std::atomic<bool> mStop{false};
  std::atomic<int> mReceived{0};
  std::thread mThread;
};

// The board with its NIC in a fresh test network.
class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  bool ready() const { return mReady; }

  host::net::TestNetwork mNetwork;
  EFI_HANDLE mNic = nullptr;
  bool mReady = false;
};

}  // namespace nettest

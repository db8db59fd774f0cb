// Test networks, dnsmasq and small peers for the network tests.
#include "tests/support/net/NetFixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nettest {

namespace {
// Builds real network surroundings for a test: an emulated board with its NIC in one Linux network
// namespace, and servers in a peer namespace. SetUp creates the network and then boots the board
// on it; the test starts the servers it needs. dnsmasq and nginx run as child processes and are
// polled until they are ready, while UdpPeer and TcpPeer each run one thread that checks a stop
// flag about every 20 ms.
std::atomic<int> sNetworkIndex{0};
}  // namespace

bool NamespacesAvailable(std::string *why) {
  std::string reason;
  // The text behind why is written only on failure, and the pointer must not be null then.
  if (!host::net::CanMakeNamespaces(&reason)) {
    *why = "network namespaces are not available: " + reason;
    return false;
  }
  return true;
}

std::string Address(const host::net::TestNetwork &network, int last) {
  return network.subnet + "." + std::to_string(last);
}

EFI_IPv4_ADDRESS EfiAddress(const host::net::TestNetwork &network, int last) {
  EFI_IPv4_ADDRESS address;
  // inet_pton writes four bytes in network order, first octet first, which is the layout of
  // EFI_IPv4_ADDRESS.
  inet_pton(AF_INET, Address(network, last).c_str(), address.Addr);
  return address;
}

bool Dnsmasq::Start(host::net::TestNetwork &network, const std::vector<std::string> &hosts,
                    const std::vector<std::string> &cnames, bool dhcp) {
  // The namespace name goes into the file names, so networks with different names do not share a
  // log or lease file.
  std::string tag = network.peer.name();
  mLogPath = "/tmp/" + tag + "-dnsmasq.log";
  mLeasePath = "/tmp/" + tag + "-dnsmasq.leases";
  // Leases left from an earlier run would be loaded by dnsmasq and could change the addresses it
  // offers.
  std::remove(mLeasePath.c_str());
  // The machine's own configuration, resolver and hosts file are shut out, so answers depend on
  // these arguments alone. The log goes to standard error for the wait below, and staying in the
  // foreground keeps the child process the server itself.
  std::vector<std::string> argv = {"dnsmasq",          "--keep-in-foreground", "--log-facility=-",
                                   "--conf-file=/dev/null", "--no-resolv",     "--no-hosts",
                                   "--bind-interfaces",
                                   "--listen-address=" + network.peerAddress, "--user=root",
                                   "--local=/test/",    "--log-queries",      "--pid-file=",
                                   "--dhcp-leasefile=" + mLeasePath};
  if (dhcp) {
    // Clients get addresses .100 to .150 for one hour; options 3 and 6 name the peer as router and
    // DNS server.
    argv.push_back("--dhcp-range=" + Address(network, 100) + "," + Address(network, 150) + ",255.255.255.0,1h");
    argv.push_back("--dhcp-option=3," + network.peerAddress);
    argv.push_back("--dhcp-option=6," + network.peerAddress);
    argv.push_back("--dhcp-authoritative");
    argv.push_back("--no-ping");
    argv.push_back("--log-dhcp");
  }
  for (const std::string &host : hosts) {
    size_t equals = host.find('=');
    argv.push_back("--host-record=" + host.substr(0, equals) + "," + Address(network, std::stoi(host.substr(equals + 1))));
  }
  for (const std::string &cname : cnames) {
    // "b.test>a.test" makes b.test an alias of a.test.
    size_t arrow = cname.find('>');
    argv.push_back("--cname=" + cname.substr(0, arrow) + "," + cname.substr(arrow + 1));
  }
  if (!mProcess.Start(network.peer, argv, mLogPath)) {
    return false;
  }
  // A started process is not yet a listening one, so the log is read again every 20 ms until
  // dnsmasq reports its start, for ten seconds at most.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find("started") != std::string::npos) {
      return true;
    }
    usleep(20000);
  }
  return false;
}

std::string Dnsmasq::log() const {
  // A file that does not exist yet gives an empty string, so polling may begin at once.
  std::ifstream in(mLogPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

UdpPeer::~UdpPeer() {
  // Stop, join, then close: closing first could leave the thread polling a descriptor number that
  // has been reused.
  mStop = true;
  if (mThread.joinable()) {
    mThread.join();
  }
  if (mFd >= 0) {
    close(mFd);
  }
}

bool UdpPeer::Start(const host::net::Namespace &ns, const std::string &address, uint16_t port,
                    std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> reply) {
  // A socket stays in the namespace where it was created, so the thread can use it without
  // entering that namespace.
  mFd = host::net::SocketInNamespace(ns.path(), AF_INET, SOCK_DGRAM, 0);
  if (mFd < 0) {
    return false;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (bind(mFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
    std::fprintf(stderr, "UdpPeer: cannot bind %s:%u: %s\n", address.c_str(), port, std::strerror(errno));
    return false;
  }
  // The callback is copied because the thread outlives this call. It runs on that thread, so data
  // it shares with the test needs synchronisation.
  mThread = std::thread([this, reply] {
    // Larger than the biggest UDP datagram, so none is cut short.
    std::vector<uint8_t> buffer(65536);
    while (!mStop) {
      struct pollfd wait = {mFd, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) {
        continue;
      }
      sockaddr_in from = {};
      socklen_t length = sizeof(from);
      ssize_t got = recvfrom(mFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
      if (got < 0) {
        continue;
      }
      // Counted before the callback runs, so datagrams left unanswered count too.
      mReceived++;
      std::vector<uint8_t> answer = reply(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
      // An empty answer sends nothing, which lets a test play a silent server.
      if (!answer.empty()) {
        sendto(mFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
      }
    }
  });
  return true;
}

bool Nginx::Start(host::net::TestNetwork &network, const std::string &root, const std::string &address) {
  mDirectory = "/tmp/" + network.peer.name() + "-nginx";
  std::filesystem::create_directories(mDirectory);
  std::ofstream conf(mDirectory + "/nginx.conf");
  conf << "daemon off;\nworker_processes 1;\nuser root;\npid " << mDirectory << "/nginx.pid;\n"
       << "error_log " << mDirectory << "/error.log;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n  access_log " << mDirectory << "/access.log;\n"
       << "  client_body_temp_path " << mDirectory << "/body;\n  proxy_temp_path " << mDirectory << "/proxy;\n"
       << "  fastcgi_temp_path " << mDirectory << "/fastcgi;\n  uwsgi_temp_path " << mDirectory << "/uwsgi;\n"
       << "  scgi_temp_path " << mDirectory << "/scgi;\n  default_type application/octet-stream;\n"
       << "  server {\n    listen " << address << ":80;\n    root " << root << ";\n  }\n}\n";
  // Flushes the configuration to disk before nginx opens it.
  conf.close();
  if (!mProcess.Start(network.peer, {"nginx", "-c", mDirectory + "/nginx.conf", "-p", mDirectory}, mDirectory + "/out.log")) {
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    bool up = false;
    // The probe connects from inside the peer namespace, where the address lives, and closes
    // without sending a request.
    host::net::RunInNamespace(network.peer.path(), [&] {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to = {};
      to.sin_family = AF_INET;
      to.sin_port = htons(80);
      inet_pton(AF_INET, address.c_str(), &to.sin_addr);
      up = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == 0;
      close(fd);
    });
    if (up) {
      return true;
    }
    usleep(20000);
  }
  return false;
}

std::string Nginx::log() const {
  std::ifstream in(mDirectory + "/error.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TcpPeer::~TcpPeer() {
  // The flag also ends the request and hang loops, so an idle client or a long hang does not hold
  // up the join for its full time.
  mStop = true;
  if (mThread.joinable()) {
    mThread.join();
  }
  if (mFd >= 0) {
    close(mFd);
  }
}

bool TcpPeer::Start(const host::net::Namespace &ns, const std::string &address, uint16_t port,
                    std::function<std::string(const std::string &)> respond, int hangMs) {
  mFd = host::net::SocketInNamespace(ns.path(), AF_INET, SOCK_STREAM, 0);
  if (mFd < 0) {
    return false;
  }
  int on = 1;
  // Allows a new bind while old connections on the port are still in TIME_WAIT.
  setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (bind(mFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0 || listen(mFd, 4) != 0) {
    std::fprintf(stderr, "TcpPeer: cannot listen on %s:%u: %s\n", address.c_str(), port, std::strerror(errno));
    return false;
  }
  mThread = std::thread([this, respond, hangMs] {
    while (!mStop) {
      struct pollfd wait = {mFd, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) {
        continue;
      }
      int peer = accept(mFd, nullptr, nullptr);
      if (peer < 0) {
        continue;
      }
      mConnections++;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends an HTTP header and does not wait for a body. The
      // search covers all the text so far, so an ending split over two reads is found. If the
      // client closes early, respond gets what has arrived.
      while (request.find("\r\n\r\n") == std::string::npos && !mStop) {
        struct pollfd readable = {peer, POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0) {
          continue;
        }
        ssize_t got = recv(peer, buffer, sizeof(buffer), 0);
        if (got <= 0) {
          break;
        }
        request.append(buffer, static_cast<size_t>(got));
      }
      std::string answer = respond(request);
      size_t sent = 0;
      // send may accept only part of the data, so the rest is offered again from the new offset.
      while (sent < answer.size()) {
        // Without MSG_NOSIGNAL, a client that has gone away would raise SIGPIPE and end the test
        // program.
        ssize_t put = send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
          break;
        }
        sent += static_cast<size_t>(put);
      }
      // Holds the connection open after the answer in steps of 20 ms: 50 sleeps three times, about
      // 60 ms, and 0 closes at once.
      for (int waited = 0; waited < hangMs && !mStop; waited += 20) {
        usleep(20000);
      }
      close(peer);
    }
  });
  return true;
}

void NetFixture::SetUp() {
  std::string why;
  if (!NamespacesAvailable(&why)) {
    GTEST_SKIP() << why;
  }
  std::string error;
  // Indices run from 0 to 199 and then start again, so the 201st network takes index 0.
  ASSERT_TRUE(mNetwork.Create(sNetworkIndex++ % 200, &error)) << error;
  host::BoardOptions options;
  options.consoles.graphics = false;
  options.nics.push_back({mNetwork.board.path(), mNetwork.ifname});
  std::string failure;
  ASSERT_NE(host::BootBoard(options, &failure), nullptr) << failure;
  std::vector<EFI_HANDLE> nics = host::net::NicHandles();
  ASSERT_EQ(nics.size(), 1u);
  mNic = nics[0];
  mReady = true;
}

void NetFixture::TearDown() {
  // The board goes down before the network its NIC is attached to. A skipped SetUp leaves no board
  // to shut down.
  if (mReady) {
    host::ShutdownBoard();
  }
  mNetwork.Destroy();
}

}  // namespace nettest

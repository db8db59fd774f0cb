// Network namespaces for the board's network interfaces: each NIC of the board is one end of a
// veth pair inside a namespace that a test or the simulator made, and its sockets live there.
// Nothing here touches the host's own network: traffic stays inside the namespaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host::net {

// Whether this process may make network namespaces (root, and `ip netns` works). Tests that need
// them skip with Reason() when it is false.
bool CanMakeNamespaces(std::string *reason = nullptr);

// A named namespace (`ip netns add`), removed again with everything in it when destroyed.
class Namespace {
 public:
  Namespace() = default;
  ~Namespace();
  Namespace(const Namespace &) = delete;
  Namespace &operator=(const Namespace &) = delete;

  // Makes the namespace with its loopback up. False (with a reason) when it cannot be made.
  bool Create(const std::string &name, std::string *error = nullptr);
  void Destroy();

  const std::string &name() const { return mName; }
  // /run/netns/NAME, which the board's NICs are given.
  std::string path() const;
  // Runs `ip netns exec NAME sh -c COMMAND`; its exit code (-1 when it could not run).
  int Run(const std::string &command) const;

 private:
  std::string mName;
};

// Runs fn on a thread that has entered the namespace at nsPath (a socket made there stays in that
// namespace). False when the namespace cannot be entered.
bool RunInNamespace(const std::string &nsPath, const std::function<void()> &fn);

// Makes a socket inside the namespace; -1 with errno set on failure.
int SocketInNamespace(const std::string &nsPath, int domain, int type, int protocol);

// A test network: the board's namespace with the NIC end `ifname` of a veth pair, and a peer
// namespace with the other end `peer0` at peerAddress/24, where servers (dnsmasq, nginx, test
// peers) run. Addresses are from the benchmarking range 198.18.0.0/15, which is never routed.
struct TestNetwork {
  Namespace board;
  Namespace peer;
  std::string ifname = "eth0";
  std::string peerIfname = "peer0";
  std::string subnet;       // "198.18.N"
  std::string peerAddress;  // "198.18.N.1"

  // index picks the subnet (0..250) so that several networks can live side by side.
  bool Create(int index, std::string *error = nullptr);
  // The same with the two namespaces' names given.
  bool CreateNamed(const std::string &boardName, const std::string &peerName, int index,
                   std::string *error = nullptr);
  void Destroy();
};

// A process started in the background in a namespace (a server of a test); killed when destroyed.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  // Starts argv[0] with its arguments inside the namespace; output goes to logPath (or nowhere).
  bool Start(const Namespace &ns, const std::vector<std::string> &argv, const std::string &logPath = "");
  void Stop();
  bool running() const { return mPid > 0; }

 private:
  int mPid = -1;
};

}  // namespace host::net

// Inside the board's NICs: the NIC, its service bindings and the children they make.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/consoles/DeviceSupport.h"
#include "host/net/Nic.h"
#include "platform/Protocol/Dhcp4.h"
#include "platform/Protocol/Ip4Config.h"
#include "platform/Protocol/ServiceBinding.h"
#include "platform/Protocol/Tcp4.h"
#include "platform/Protocol/Udp4.h"

namespace host::net {

class Nic;

// The kinds of child, in the order their service bindings are installed on the NIC's handle.
enum class ChildKind { Dhcp4, Mnp, Ip4, Udp4, Tcp4 };
constexpr int kChildKinds = 5;

constexpr uint32_t kServiceSignature = 0x5342534E;  // 'NSBS'
constexpr uint32_t kChildSignature = 0x4843494E;    // 'NICH'

// One child of a service binding: a handle with one protocol instance.
class Child {
 public:
  Child(Nic *nic, ChildKind kind) : mNic(nic), mKind(kind) {}
  virtual ~Child() = default;

  // The protocol interface installed on the child's handle.
  virtual void *Interface() = 0;
  // The file descriptors the pump should wait on (readable), with POLLOUT for a pending connect.
  virtual void CollectFds(std::vector<struct pollfd> *fds) {}
  // Moves packets and completes tokens that can be completed now.
  virtual void Service() {}
  // Whether a token is pending (the pump then waits for the kernel in real time).
  virtual bool HasPending() const { return false; }
  // Aborts every pending token (EFI_ABORTED) and closes what the child holds.
  virtual void Shutdown() {}

  Nic *nic() const { return mNic; }
  ChildKind kind() const { return mKind; }
  EFI_HANDLE handle = nullptr;

 protected:
  Nic *mNic;
  ChildKind mKind;
};

// A token waiting for completion, with what its completion needs.
void CompleteToken(EFI_EVENT event, EFI_STATUS *statusField, EFI_STATUS status);

// A buffer the board hands to a receiver, freed when the receiver signals its recycle event or
// the child goes away.
struct RecycledBuffer {
  std::vector<uint8_t> bytes;
  EFI_EVENT recycle = nullptr;
  bool recycled = false;
};

class Nic {
 public:
  Nic(const NicOptions &options) : mOptions(options) {}
  ~Nic();

  EFI_STATUS Start();
  void Stop();

  EFI_HANDLE handle() const { return mDevice.handle(); }
  const std::string &nsPath() const { return mOptions.netnsPath; }
  const std::string &ifname() const { return mOptions.ifname; }
  int ifindex() const { return mIfindex; }
  const uint8_t *mac() const { return mMac; }
  bool pollMovesClock() const { return mOptions.pollMovesClock; }
  // The interface the IP children's sockets are bound to: the NIC's own, or the PPP link's
  // device while a PPP IPv4 data path carries the NIC's IP traffic.
  const std::string &ipIfname() const { return ipLink.empty() ? mOptions.ifname : ipLink; }
  std::string ipLink;

  // A socket in the NIC's namespace (close-on-exec, non-blocking); -1 on failure.
  int MakeSocket(int domain, int type, int protocol);

  // The interface's IPv4 address and mask as the kernel has them (network order); false when it
  // has none.
  bool InterfaceAddress(in_addr *address, in_addr *mask);
  // Sets the interface's address and mask, replacing what it had (0.0.0.0 removes it).
  bool SetInterfaceAddress(in_addr address, in_addr mask);
  // Makes sure the interface answers at address: a child configured with a station address of
  // its own gets it on the interface, as a network stack gives such a child an interface of its
  // own. False when the address cannot be added.
  bool EnsureAddress(in_addr address, in_addr mask);
  // Adds (or deletes) a route through the interface. An existing route counts as added.
  EFI_STATUS ChangeRoute(bool remove, in_addr subnet, in_addr mask, in_addr gateway);
  // Routes and Groups of a child (UDPv4, TCPv4, IPv4) as UEFI defines them; fd is the child's
  // socket.
  EFI_STATUS ChildRoutes(bool configured, BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask,
                         EFI_IPv4_ADDRESS *gateway);
  EFI_STATUS ChildGroups(bool configured, int fd, BOOLEAN join, EFI_IPv4_ADDRESS *group);
  // The routes this board added, for the configuration protocols' reports.
  std::vector<EFI_IP4_ROUTE_TABLE> Routes();

  void FillSnpMode(EFI_SIMPLE_NETWORK_MODE *mode);
  void FillIp4Mode(EFI_IP4_MODE_DATA *mode, const EFI_IP4_CONFIG_DATA *config, bool configured);

  EFI_STATUS CreateChild(ChildKind kind, EFI_HANDLE *childHandle);
  EFI_STATUS DestroyChild(ChildKind kind, EFI_HANDLE childHandle);
  Child *FindChild(EFI_HANDLE handle);

  void CollectFds(std::vector<struct pollfd> *fds);
  void Service();
  bool HasPending() const;

  // The DHCP lease the board's own configuration (IP4 config, policy DHCP) ran; used by the
  // configuration protocols.
  std::vector<EFI_IPv4_ADDRESS> dnsServers;
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  EFI_EVENT configDoneEvent = nullptr;
  bool configStarted = false;

 private:
  struct ServiceRecord {
    ChildKind kind;
    consoles::ProtocolRecord<EFI_SERVICE_BINDING_PROTOCOL, Nic> record;
  };

  NicOptions mOptions;
  int mIfindex = 0;
  uint8_t mMac[6] = {};
  int mControlFd = -1;
  std::vector<uint8_t> mDevicePath;
  ServiceRecord mServices[kChildKinds] = {};
  consoles::ProtocolRecord<EFI_IP4_CONFIG_PROTOCOL, Nic> mIp4Config = {};
  consoles::ProtocolRecord<EFI_IP4_CONFIG2_PROTOCOL, Nic> mIp4Config2 = {};
  consoles::DeviceHandle mDevice;
  std::vector<std::unique_ptr<Child>> mChildren;
  std::vector<EFI_IP4_ROUTE_TABLE> mRoutes;
  int mAliases = 0;

  friend struct NicAccess;
};

// Child factories, one per protocol file.
std::unique_ptr<Child> MakeDhcp4Child(Nic *nic);
std::unique_ptr<Child> MakeMnpChild(Nic *nic);
std::unique_ptr<Child> MakeIp4Child(Nic *nic);
std::unique_ptr<Child> MakeUdp4Child(Nic *nic);
std::unique_ptr<Child> MakeTcp4Child(Nic *nic);

// What the NIC's DHCP service and configuration protocols keep outside the NIC; dropped with it.
void ForgetDhcpService(Nic *nic);
void ForgetConfigNotifies(Nic *nic);

// The configuration protocols' slot tables (Ip4Config.cpp).
extern const EFI_IP4_CONFIG_PROTOCOL kIp4ConfigProtocol;
extern const EFI_IP4_CONFIG2_PROTOCOL kIp4Config2Protocol;

// The child behind a protocol pointer of the given kind, or null for a foreign pointer.
template <typename ChildType, typename Protocol>
ChildType *ChildOf(Protocol *protocol) {
  return consoles::OwnerOf<ChildType>(protocol, kChildSignature);
}

// The NIC on a handle, or null.
Nic *FindNic(EFI_HANDLE handle);

// The pump of every NIC: called by Poll and by the pump timer. Polls move a virtual clock.
void PumpFromPoll(Nic *nic);

// Address helpers.
inline in_addr ToInAddr(const EFI_IPv4_ADDRESS &address) {
  in_addr out;
  static_assert(sizeof(out) == 4);
  __builtin_memcpy(&out, address.Addr, 4);
  return out;
}
inline EFI_IPv4_ADDRESS ToEfi(in_addr address) {
  EFI_IPv4_ADDRESS out;
  __builtin_memcpy(out.Addr, &address, 4);
  return out;
}
inline bool IsZero(const EFI_IPv4_ADDRESS &address) {
  return (address.Addr[0] | address.Addr[1] | address.Addr[2] | address.Addr[3]) == 0;
}

// The current time as an EFI_TIME (for receive time stamps).
EFI_TIME NowAsEfiTime();

}  // namespace host::net

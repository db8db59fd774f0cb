// The board's NICs: installation, service bindings, interface addresses and routes, and the event
// pump that moves packets and completes tokens.
#include "host/net/NetInternal.h"
#include "host/net/PppLink.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/core/HostCore.h"
#include "host/net/Namespace.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::net {

namespace {

// Installs the board's NICs, answers their service bindings, drives the Linux interface beneath
// them and turns packets into completed tokens. InstallNic starts a NIC, keeps it in sNics and
// makes the shared pump timer. A service binding call finds its NIC by the address of the protocol
// record, then makes or destroys a child that the NIC owns. Pump, run by the timer, by polls and
// by PumpAll, gathers the descriptors of the children, waits for the kernel at most once and then
// services each child. RemoveAllNics undoes it all, stopping the PPP link before the NICs it runs
// over.
std::vector<std::unique_ptr<Nic>> sNics;
// One timer serves all NICs: made with the first one, closed by RemoveAllNics, null while there is
// none.
EFI_EVENT sPumpTimer = nullptr;
bool sInPump = false;
// While a Poll moves the clock by the span it just waited for, the pump timer's turns on the way
// do not wait again.
bool sClockCatchingUp = false;
bool sResetRegistered = false;

// The GUIDs of the bindings on the NIC's own handle; ChildGuid gives those installed on the
// children's handles.
EFI_GUID *ServiceGuid(ChildKind kind) {
  switch (kind) {
    case ChildKind::Dhcp4:
      return &gEfiDhcp4ServiceBindingProtocolGuid;
    case ChildKind::Mnp:
      return &gEfiManagedNetworkServiceBindingProtocolGuid;
    case ChildKind::Ip4:
      return &gEfiIp4ServiceBindingProtocolGuid;
    case ChildKind::Udp4:
      return &gEfiUdp4ServiceBindingProtocolGuid;
    case ChildKind::Tcp4:
      return &gEfiTcp4ServiceBindingProtocolGuid;
  }
  return nullptr;
}

EFI_GUID *ChildGuid(ChildKind kind) {
  switch (kind) {
    case ChildKind::Dhcp4:
      return &gEfiDhcp4ProtocolGuid;
    case ChildKind::Mnp:
      return &gEfiManagedNetworkProtocolGuid;
    case ChildKind::Ip4:
      return &gEfiIp4ProtocolGuid;
    case ChildKind::Udp4:
      return &gEfiUdp4ProtocolGuid;
    case ChildKind::Tcp4:
      return &gEfiTcp4ProtocolGuid;
  }
  return nullptr;
}

}  // namespace

// Callers also use this to test whether a NIC is still installed, as a removed one is no longer in
// sNics.
Nic *FindNic(EFI_HANDLE handle) {
  for (auto &candidate : sNics) {
    if (candidate->handle() == handle) {
      return candidate.get();
    }
  }
  return nullptr;
}

// The friend of Nic that reads its private service records. The pointer is compared by address
// with the records of the installed NICs, so a foreign pointer is never followed. On a miss the
// two outputs stay as they were.
struct NicAccess {
  static bool Find(EFI_SERVICE_BINDING_PROTOCOL *This, Nic **nic, ChildKind *kind) {
    for (auto &candidate : sNics) {
      for (auto &service : candidate->mServices) {
        if (&service.record.protocol == This && service.record.signature == kServiceSignature) {
          *nic = candidate.get();
          *kind = service.kind;
          return true;
        }
      }
    }
    return false;
  }
};

namespace {

EFI_STATUS EFIAPI ServiceCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  Nic *nic = nullptr;
  ChildKind kind;
  if (ChildHandle == nullptr || !NicAccess::Find(This, &nic, &kind)) {
    return EFI_INVALID_PARAMETER;
  }
  return nic->CreateChild(kind, ChildHandle);
}

EFI_STATUS EFIAPI ServiceDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  Nic *nic = nullptr;
  ChildKind kind;
  if (ChildHandle == nullptr || !NicAccess::Find(This, &nic, &kind)) {
    return EFI_INVALID_PARAMETER;
  }
  return nic->DestroyChild(kind, ChildHandle);
}

// One turn: collect descriptors, wait, service. The real wait happens only when some child has a
// token pending and the clock is not catching up; otherwise poll just looks and returns. With no
// descriptors at all there is no wait, even if a token is pending.
void Pump(int realWaitMs) {
  // A notify function run by Service may poll again or let the timer fire. The nested call returns
  // at once, so a child is not serviced while it is already in its own Service.
  if (sInPump) {
    return;
  }
  sInPump = true;
  std::vector<struct pollfd> fds;
  bool pending = false;
  for (auto &nic : sNics) {
    nic->CollectFds(&fds);
    pending = pending || nic->HasPending();
  }
  if (!fds.empty()) {
    (void)poll(fds.data(), fds.size(), pending && !sClockCatchingUp ? realWaitMs : 0);
  }
  // Servicing may complete tokens whose notify functions make or destroy children: walk a copy.
  std::vector<Nic *> nics;
  // These pointers stay valid only while no notify removes a NIC during the turn; children may
  // come and go, as Nic::Service checks them one by one.
  for (auto &nic : sNics) {
    nics.push_back(nic.get());
  }
  for (Nic *nic : nics) {
    nic->Service();
  }
  sInPump = false;
}

VOID EFIAPI PumpTimerNotify(EFI_EVENT, VOID *) { Pump(kPumpRealWaitMs); }

// Called after each installation, and does nothing once the timer exists. If the event cannot be
// made, the pointer stays null, the NICs are moved by polls alone, and the next InstallNic tries
// again.
void EnsurePumpTimer() {
  if (sPumpTimer != nullptr) {
    return;
  }
  // SetTimer counts in units of 100 ns, hence the division below: 10,000,000 ns / 100 = 100,000
  // units, a period of 10 ms.
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PumpTimerNotify, nullptr,
                                 &sPumpTimer))) {
    sPumpTimer = nullptr;
    return;
  }
  (void)gBS->SetTimer(sPumpTimer, TimerPeriodic, kPumpPeriodNs / 100);
}

}  // namespace

// The status is stored before the event is signalled, because the notify function may run inside
// SignalEvent and read it. That function may also reuse or free the token, so nothing here touches
// it afterwards. statusField must not be null, while a null event just means that nobody is told.
void CompleteToken(EFI_EVENT event, EFI_STATUS *statusField, EFI_STATUS status) {
  *statusField = status;
  if (event != nullptr) {
    (void)gBS->SignalEvent(event);
  }
}

// Gives an all-zero time when there are no runtime services; a failure of GetTime is not reported.
EFI_TIME NowAsEfiTime() {
  EFI_TIME time = {};
  if (gRT != nullptr) {
    (void)gRT->GetTime(&time, nullptr);
  }
  return time;
}

// Pumps first and moves the clock second, so packets that are already there are seen before a
// timeout can fire. The timer turns that the moved clock sets off find sClockCatchingUp set and do
// not wait: 10 ms of board time then costs about 10 ms of real time, not twice that.
void PumpFromPoll(Nic *nic) {
  Pump(kPumpRealWaitMs);
  // sInPump is still set here when the poll came from a notify function inside a turn. The clock
  // then stands still, so timers do not fire in the middle of servicing.
  if (nic != nullptr && nic->pollMovesClock() && !sInPump) {
    sClockCatchingUp = true;
    host::AdvanceClock(kPollAdvanceNs);
    sClockCatchingUp = false;
  }
}

Nic::~Nic() { Stop(); }

// Non-blocking is forced on every socket, so a child that reads until nothing is left does not
// hang the pump.
int Nic::MakeSocket(int domain, int type, int protocol) {
  return SocketInNamespace(mOptions.netnsPath, domain, type | SOCK_NONBLOCK, protocol);
}

// Opens the control socket, reads what the kernel knows of the interface, builds the device path
// and installs all protocols on one handle. A failure returns at once and leaves what was opened
// to Stop, which InstallNic calls.
EFI_STATUS Nic::Start() {
  // Interface ioctls act in the namespace of the socket they are made on, so this socket serves
  // all later address and route calls of the NIC.
  mControlFd = MakeSocket(AF_INET, SOCK_DGRAM, 0);
  if (mControlFd < 0) {
    return EFI_NOT_FOUND;
  }
  struct ifreq request = {};
  // The request was zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
  // terminated. The ioctls below leave the name alone and reuse the request.
  std::strncpy(request.ifr_name, mOptions.ifname.c_str(), IFNAMSIZ - 1);
  if (ioctl(mControlFd, SIOCGIFINDEX, &request) != 0) {
    return EFI_NOT_FOUND;
  }
  mIfindex = request.ifr_ifindex;
  if (ioctl(mControlFd, SIOCGIFHWADDR, &request) != 0) {
    return EFI_DEVICE_ERROR;
  }
  // Copied before the next ioctl, because the flags share a union with the hardware address and
  // would overwrite it.
  std::memcpy(mMac, request.ifr_hwaddr.sa_data, 6);
  // The link is up whatever the test did with it.
  if (ioctl(mControlFd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags |= IFF_UP;
    (void)ioctl(mControlFd, SIOCSIFFLAGS, &request);
  }

  // The nodes follow each other from the PCI root to the end node. Each length is two bytes, low
  // byte first; every node is shorter than 256 bytes, so the high byte is 0.
  ACPI_HID_DEVICE_PATH root = {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID(0x0A03), 0};
  PCI_DEVICE_PATH pci = {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, mOptions.pciFunction,
                         mOptions.pciDevice};
  MAC_ADDR_DEVICE_PATH macNode = {};
  macNode.Header = {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, {sizeof(MAC_ADDR_DEVICE_PATH), 0}};
  std::memcpy(macNode.MacAddress.Addr, mMac, 6);
  macNode.IfType = NET_IFTYPE_ETHERNET;
  EFI_DEVICE_PATH_PROTOCOL end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  auto append = [this](const void *node, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(node);
    mDevicePath.insert(mDevicePath.end(), bytes, bytes + size);
  };
  append(&root, sizeof(root));
  append(&pci, sizeof(pci));
  append(&macNode, sizeof(macNode));
  append(&end, sizeof(end));

  // The path must be complete by now: growing mDevicePath after its address is handed out would
  // leave the installed pointer dangling. The other entries point into this object, so a NIC must
  // not move; sNics holds it by unique_ptr for that reason.
  std::vector<consoles::ProtocolEntry> protocols = {{&gEfiDevicePathProtocolGuid, mDevicePath.data()}};
  const ChildKind kinds[kChildKinds] = {ChildKind::Dhcp4, ChildKind::Mnp, ChildKind::Ip4, ChildKind::Udp4,
                                        ChildKind::Tcp4};
  for (int i = 0; i < kChildKinds; i++) {
    mServices[i].kind = kinds[i];
    mServices[i].record.signature = kServiceSignature;
    mServices[i].record.protocol = {ServiceCreateChild, ServiceDestroyChild};
    mServices[i].record.owner = this;
    protocols.push_back({ServiceGuid(kinds[i]), &mServices[i].record.protocol});
  }
  mIp4Config = {kServiceSignature, kIp4ConfigProtocol, this};
  mIp4Config2 = {kServiceSignature, kIp4Config2Protocol, this};
  protocols.push_back({&gEfiIp4ConfigProtocolGuid, &mIp4Config.protocol});
  protocols.push_back({&gEfiIp4Config2ProtocolGuid, &mIp4Config2.protocol});
  return mDevice.Install(protocols);
}

// Ends the children first, while the NIC's handle and control socket still exist, then the handle,
// then the state kept elsewhere and the socket. The destructor calls it again after an explicit
// Stop; the child list is then empty and the descriptor -1, so those steps do nothing.
void Nic::Stop() {
  // Each child leaves the list before its Shutdown, so a notify function cannot find it through
  // the NIC any more. Looping until the list is empty also takes children that such a function
  // makes meanwhile.
  while (!mChildren.empty()) {
    std::unique_ptr<Child> child = std::move(mChildren.back());
    mChildren.pop_back();
    child->Shutdown();
    if (gBS != nullptr && child->handle != nullptr) {
      (void)gBS->UninstallProtocolInterface(child->handle, ChildGuid(child->kind()), child->Interface());
    }
  }
  // Without boot services there is no handle database to clean up, but the children and the socket
  // are still released.
  if (gBS != nullptr) {
    mDevice.Uninstall();
    if (configDoneEvent != nullptr) {
      configDoneEvent = nullptr;
    }
  }
  ForgetDhcpService(this);
  ForgetConfigNotifies(this);
  mAliases = 0;
  if (mControlFd >= 0) {
    close(mControlFd);
    mControlFd = -1;
  }
}

// True only when address and mask were both read and the address is not 0.0.0.0. The outputs may
// have been written even when it returns false.
bool Nic::InterfaceAddress(in_addr *address, in_addr *mask) {
  struct ifreq request = {};
  std::strncpy(request.ifr_name, mOptions.ifname.c_str(), IFNAMSIZ - 1);
  if (ioctl(mControlFd, SIOCGIFADDR, &request) != 0) {
    return false;
  }
  *address = reinterpret_cast<sockaddr_in *>(&request.ifr_addr)->sin_addr;
  if (ioctl(mControlFd, SIOCGIFNETMASK, &request) != 0) {
    return false;
  }
  *mask = reinterpret_cast<sockaddr_in *>(&request.ifr_netmask)->sin_addr;
  return address->s_addr != 0;
}

// Also empties mRoutes, so that the reported routes do not outlive the address they depended on.
bool Nic::SetInterfaceAddress(in_addr address, in_addr mask) {
  struct ifreq request = {};
  if (address.s_addr == 0) {
    // Removing the address: the kernel takes 0.0.0.0 as "none".
    std::strncpy(request.ifr_name, mOptions.ifname.c_str(), IFNAMSIZ - 1);
    auto *none = reinterpret_cast<sockaddr_in *>(&request.ifr_addr);
    none->sin_family = AF_INET;
    mRoutes.clear();
    return ioctl(mControlFd, SIOCSIFADDR, &request) == 0;
  }
  std::strncpy(request.ifr_name, mOptions.ifname.c_str(), IFNAMSIZ - 1);
  auto *in = reinterpret_cast<sockaddr_in *>(&request.ifr_addr);
  in->sin_family = AF_INET;
  in->sin_addr = address;
  if (ioctl(mControlFd, SIOCSIFADDR, &request) != 0) {
    return false;
  }
  in->sin_addr = mask;
  if (ioctl(mControlFd, SIOCSIFNETMASK, &request) != 0) {
    return false;
  }
  // A new address takes the routes through the old one with it.
  mRoutes.clear();
  return true;
}

// Tries the cheapest answer first: the interface's own address when it has none, then a match with
// it, then a match with an alias, and only then a new alias. A match looks at the address alone
// and leaves the existing mask as it is.
bool Nic::EnsureAddress(in_addr address, in_addr mask) {
  if (address.s_addr == 0) {
    return false;
  }
  in_addr current, currentMask;
  if (!InterfaceAddress(&current, &currentMask)) {
    return SetInterfaceAddress(address, mask);
  }
  if (current.s_addr == address.s_addr) {
    return true;
  }
  // Another address already: an alias (eth0:N) carries this one beside it.
  struct ifreq request = {};
  for (int i = 0; i < mAliases; i++) {
    std::string alias = mOptions.ifname + ":" + std::to_string(i + 1);
    std::strncpy(request.ifr_name, alias.c_str(), IFNAMSIZ - 1);
    if (ioctl(mControlFd, SIOCGIFADDR, &request) == 0 &&
        reinterpret_cast<sockaddr_in *>(&request.ifr_addr)->sin_addr.s_addr == address.s_addr) {
      return true;
    }
  }
  // Aliases are numbered from 1. With mAliases at 2 the loop has looked at eth0:1 and eth0:2, and
  // this one becomes eth0:3. The number is used up even if the kernel refuses the address.
  std::string alias = mOptions.ifname + ":" + std::to_string(++mAliases);
  request = {};
  std::strncpy(request.ifr_name, alias.c_str(), IFNAMSIZ - 1);
  auto *in = reinterpret_cast<sockaddr_in *>(&request.ifr_addr);
  in->sin_family = AF_INET;
  in->sin_addr = address;
  if (ioctl(mControlFd, SIOCSIFADDR, &request) != 0) {
    return false;
  }
  // A refused mask does not fail the call: the address answers anyway, with the mask the kernel
  // chose.
  in->sin_addr = mask;
  (void)ioctl(mControlFd, SIOCSIFNETMASK, &request);
  return true;
}

// Keeps the kernel's table and mRoutes in step. The kernel is asked first and the list changes
// only after it agrees, or says that the route was already there or already gone.
EFI_STATUS Nic::ChangeRoute(bool remove, in_addr subnet, in_addr mask, in_addr gateway) {
  struct rtentry route = {};
  auto setAddress = [](sockaddr *target, in_addr value) {
    auto *in = reinterpret_cast<sockaddr_in *>(target);
    in->sin_family = AF_INET;
    in->sin_addr = value;
  };
  setAddress(&route.rt_dst, in_addr{subnet.s_addr & mask.s_addr});
  setAddress(&route.rt_genmask, mask);
  setAddress(&route.rt_gateway, gateway);
  // A zero gateway means that the subnet is reached directly on the interface. The all-ones mask
  // marks a route to a single host and reads the same in either byte order.
  route.rt_flags = RTF_UP | (gateway.s_addr != 0 ? RTF_GATEWAY : 0) | (mask.s_addr == 0xFFFFFFFF ? RTF_HOST : 0);
  // rt_dev takes a writable pointer, so it gets a copy of the name, which has to live until the
  // ioctls are done.
  std::string name = mOptions.ifname;
  route.rt_dev = name.data();
  EFI_IP4_ROUTE_TABLE entry = {ToEfi(in_addr{subnet.s_addr & mask.s_addr}), ToEfi(mask), ToEfi(gateway)};
  // An entry is three four-byte addresses without padding, so comparing the bytes compares the
  // routes.
  auto same = [&entry](const EFI_IP4_ROUTE_TABLE &r) { return std::memcmp(&r, &entry, sizeof(entry)) == 0; };
  if (remove) {
    // ESRCH means that the kernel no longer has the route. The list then decides: a route recorded
    // there is dropped and counts as removed.
    if (ioctl(mControlFd, SIOCDELRT, &route) != 0 && errno != ESRCH) {
      return EFI_NOT_FOUND;
    }
    auto found = std::find_if(mRoutes.begin(), mRoutes.end(), same);
    if (found == mRoutes.end()) {
      return EFI_NOT_FOUND;
    }
    mRoutes.erase(found);
    return EFI_SUCCESS;
  }
  if (ioctl(mControlFd, SIOCADDRT, &route) != 0 && errno != EEXIST) {
    // The kernel refuses a gateway that no connected subnet reaches.
    return errno == ENETUNREACH ? EFI_NO_MAPPING : EFI_DEVICE_ERROR;
  }
  // The interface's routes are shared by its children: a route that a lease or another child
  // already put there is there for this one too.
  if (std::find_if(mRoutes.begin(), mRoutes.end(), same) == mRoutes.end()) {
    mRoutes.push_back(entry);
  }
  return EFI_SUCCESS;
}

// The configured check comes before the null checks, so an unconfigured child gets EFI_NOT_STARTED
// whatever it passes.
EFI_STATUS Nic::ChildRoutes(bool configured, BOOLEAN remove, EFI_IPv4_ADDRESS *subnet, EFI_IPv4_ADDRESS *mask,
                            EFI_IPv4_ADDRESS *gateway) {
  if (!configured) {
    return EFI_NOT_STARTED;
  }
  if (subnet == nullptr || mask == nullptr || gateway == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ChangeRoute(remove, ToInAddr(*subnet), ToInAddr(*mask), ToInAddr(*gateway));
}

EFI_STATUS Nic::ChildGroups(bool configured, int fd, BOOLEAN join, EFI_IPv4_ADDRESS *group) {
  if (!configured) {
    return EFI_NOT_STARTED;
  }
  if (group == nullptr) {
    // Leaving every group: a child joins none by itself.
    return join ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  }
  // Multicast addresses run from 224 to 239 in the first byte: 239 is 0xEF, which masks to 0xE0
  // and passes, while 192 is 0xC0 and does not.
  if ((group->Addr[0] & 0xF0) != 0xE0) {
    return EFI_INVALID_PARAMETER;
  }
  ip_mreqn request = {};
  request.imr_multiaddr = ToInAddr(*group);
  // Naming the interface ties the membership to this NIC; otherwise the kernel would pick an
  // interface by its routes.
  request.imr_ifindex = mIfindex;
  if (setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof(request)) != 0) {
    return join ? (errno == EADDRINUSE ? EFI_ALREADY_STARTED : EFI_INVALID_PARAMETER) : EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// The first entry is computed from the interface on each call and is not kept in mRoutes. Without
// an address only the added routes are returned.
std::vector<EFI_IP4_ROUTE_TABLE> Nic::Routes() {
  std::vector<EFI_IP4_ROUTE_TABLE> routes;
  in_addr address, mask;
  if (InterfaceAddress(&address, &mask)) {
    // The connected subnet comes first, as the IPv4 driver reports it.
    routes.push_back({ToEfi(in_addr{address.s_addr & mask.s_addr}), ToEfi(mask), {}});
  }
  routes.insert(routes.end(), mRoutes.begin(), mRoutes.end());
  return routes;
}

// Apart from the MAC address, which Start read once, these are fixed values; the kernel is not
// asked. The header size and packet size are those of Ethernet: 14 bytes ahead of at most 1500.
void Nic::FillSnpMode(EFI_SIMPLE_NETWORK_MODE *mode) {
  *mode = {};
  mode->State = EfiSimpleNetworkInitialized;
  mode->HwAddressSize = 6;
  mode->MediaHeaderSize = 14;
  mode->MaxPacketSize = 1500;
  mode->ReceiveFilterMask = 0x1F;
  mode->ReceiveFilterSetting = 0x0D;
  mode->MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  std::memcpy(mode->CurrentAddress.Addr, mMac, 6);
  std::memcpy(mode->PermanentAddress.Addr, mMac, 6);
  std::memset(mode->BroadcastAddress.Addr, 0xFF, 6);
  mode->IfType = NET_IFTYPE_ETHERNET;
  mode->MacAddressChangeable = TRUE;
  mode->MultipleTxSupported = TRUE;
  mode->MediaPresentSupported = TRUE;
  mode->MediaPresent = TRUE;
}

// A null config leaves ConfigData zeroed. IsStarted and IsConfigured both follow the one flag.
void Nic::FillIp4Mode(EFI_IP4_MODE_DATA *mode, const EFI_IP4_CONFIG_DATA *config, bool configured) {
  *mode = {};
  mode->IsStarted = configured;
  mode->MaxPacketSize = 1480;
  if (config != nullptr) {
    mode->ConfigData = *config;
  }
  mode->IsConfigured = configured;
  // The route table is not handed out: its memory would belong to the caller, who has no way to
  // free it on the board.
}

// Looks at the handle alone. When children of several kinds share a handle, the one made first is
// returned; DestroyChild therefore compares the kind as well.
Child *Nic::FindChild(EFI_HANDLE handle) {
  for (auto &child : mChildren) {
    if (child->handle == handle) {
      return child.get();
    }
  }
  return nullptr;
}

// The new child joins the list only after its protocol is installed. On failure the unique_ptr
// frees it and the caller's handle is unchanged.
EFI_STATUS Nic::CreateChild(ChildKind kind, EFI_HANDLE *childHandle) {
  std::unique_ptr<Child> child;
  switch (kind) {
    case ChildKind::Dhcp4:
      child = MakeDhcp4Child(this);
      break;
    case ChildKind::Mnp:
      child = MakeMnpChild(this);
      break;
    case ChildKind::Ip4:
      child = MakeIp4Child(this);
      break;
    case ChildKind::Udp4:
      child = MakeUdp4Child(this);
      break;
    case ChildKind::Tcp4:
      child = MakeTcp4Child(this);
      break;
  }
  if (child == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A null handle asks for a new one; any other gets the protocol added to it. Installing fails if
  // that handle already carries the same protocol. The local copy keeps a failed call from
  // altering the caller's value.
  EFI_HANDLE handle = *childHandle;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, ChildGuid(kind), EFI_NATIVE_INTERFACE, child->Interface());
  if (EFI_ERROR(status)) {
    return status;
  }
  child->handle = handle;
  *childHandle = handle;
  mChildren.push_back(std::move(child));
  return EFI_SUCCESS;
}

EFI_STATUS Nic::DestroyChild(ChildKind kind, EFI_HANDLE childHandle) {
  auto found = std::find_if(mChildren.begin(), mChildren.end(), [&](const std::unique_ptr<Child> &child) {
    return child->handle == childHandle && child->kind() == kind;
  });
  if (found == mChildren.end()) {
    return EFI_UNSUPPORTED;
  }
  Child *child = found->get();
  // Pending tokens end with EFI_ABORTED before the protocol goes away, as UEFI asks.
  child->Shutdown();
  // If the protocol cannot be removed, the child stays in the list and keeps its memory, since the
  // interface is still reachable. Its tokens have been aborted by then.
  EFI_STATUS status = gBS->UninstallProtocolInterface(childHandle, ChildGuid(kind), child->Interface());
  if (EFI_ERROR(status)) {
    return status;
  }
  // Find it again: an aborted token's notify may have changed the list.
  found = std::find_if(mChildren.begin(), mChildren.end(),
                       [&](const std::unique_ptr<Child> &entry) { return entry.get() == child; });
  if (found != mChildren.end()) {
    mChildren.erase(found);
  }
  return EFI_SUCCESS;
}

void Nic::CollectFds(std::vector<struct pollfd> *fds) {
  for (auto &child : mChildren) {
    child->CollectFds(fds);
  }
}

void Nic::Service() {
  // A completed token's notify may make or destroy children: service by handle, re-found each
  // time.
  std::vector<Child *> children;
  for (auto &child : mChildren) {
    children.push_back(child.get());
  }
  // Only addresses are compared here, so the pointer of a destroyed child is not followed.
  // Children made during this pass wait for the next turn.
  for (Child *child : children) {
    bool alive = std::any_of(mChildren.begin(), mChildren.end(),
                             [child](const std::unique_ptr<Child> &entry) { return entry.get() == child; });
    if (alive) {
      child->Service();
    }
  }
}

bool Nic::HasPending() const {
  return std::any_of(mChildren.begin(), mChildren.end(),
                     [](const std::unique_ptr<Child> &child) { return child->HasPending(); });
}

// The NIC enters sNics only after a successful Start, and the caller's handle is written only
// then. A failed Start is undone by Stop before the object goes.
EFI_STATUS InstallNic(const NicOptions &options, EFI_HANDLE *handle) {
  if (handle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!sResetRegistered) {
    // Once per process: the reset list of the core survives its reboots.
    RegisterStateReset("board network", [] { RemoveAllNics(); });
    sResetRegistered = true;
  }
  auto nic = std::make_unique<Nic>(options);
  EFI_STATUS status = nic->Start();
  if (EFI_ERROR(status)) {
    nic->Stop();
    return status;
  }
  *handle = nic->handle();
  sNics.push_back(std::move(nic));
  EnsurePumpTimer();
  return EFI_SUCCESS;
}

// The PPP link must stop first, because its worker uses the interface and StopPppLink reads the
// NIC. NICs then go in reverse order of installation, each still in sNics while its children shut
// down.
void RemoveAllNics() {
  StopPppLink();  // A PPP data path runs over one of them.
  while (!sNics.empty()) {
    sNics.back()->Stop();
    sNics.pop_back();
  }
  if (sPumpTimer != nullptr && gBS != nullptr) {
    (void)gBS->CloseEvent(sPumpTimer);
  }
  sPumpTimer = nullptr;
  // A flag left set by an unfinished turn would make each later Pump return at once.
  sInPump = false;
}

std::vector<EFI_HANDLE> NicHandles() {
  std::vector<EFI_HANDLE> handles;
  for (auto &nic : sNics) {
    handles.push_back(nic->handle());
  }
  return handles;
}

// False only for an unknown handle, with the output untouched. A NIC without an IPv4 address still
// gives true, with its MAC and zeros for address and mask.
bool ReadNicAddress(EFI_HANDLE handle, NicAddress *out) {
  for (auto &nic : sNics) {
    if (nic->handle() == handle) {
      *out = {};
      std::memcpy(out->mac, nic->mac(), 6);
      in_addr address, mask;
      if (nic->InterfaceAddress(&address, &mask)) {
        std::memcpy(out->address, &address, 4);
        std::memcpy(out->mask, &mask, 4);
      }
      return true;
    }
  }
  return false;
}

// Unlike PumpFromPoll this never moves the clock.
void PumpAll(int realWaitMs) { Pump(realWaitMs); }

}  // namespace host::net

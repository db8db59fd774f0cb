// The board's network interfaces. Each NIC is one end of a veth pair inside a network namespace;
// its handle carries the service bindings of DHCPv4, MNP, IPv4, UDPv4 and TCPv4 and both IPv4
// configuration protocols, in that order for every NIC. The services are backed by the Linux
// network stack inside the namespace (kernel UDP and TCP sockets, AF_PACKET for raw frames and the
// DHCP client), never by an own TCP/IP stack. One event pump on the board's clock moves packets
// and completes tokens: the NICs' periodic timer (so Stall and timers drive it), and every Poll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi/Uefi.h"

namespace host::net {

struct NicOptions {
  std::string netnsPath;      // /run/netns/NAME of the namespace holding the interface.
  std::string ifname = "eth0";
  // Each Poll on a virtual clock moves it on by kPollAdvanceNs, so that a caller polling for a
  // timeout in a busy loop sees its timer fire. Off on a board that runs on real time.
  bool pollMovesClock = true;
  // The PCI function of the NIC in its device path (PciRoot(0)/Pci(device, function)/MAC(...)).
  uint8_t pciDevice = 0x1C;
  uint8_t pciFunction = 0;
};

// How far one Poll moves a virtual clock, and how long a pump turn with work pending may wait for
// the kernel in real time: the same span, so that while the board waits for the network its clock
// keeps pace with the peers' (a DHCP server that checks an address by ping before it offers it
// answers within the client's timeout), and a 10-second timeout takes about 10 seconds.
constexpr uint64_t kPollAdvanceNs = 10'000'000;
constexpr int kPumpRealWaitMs = 10;
// The pump timer's period on the board's clock.
constexpr uint64_t kPumpPeriodNs = 10'000'000;

/**
  Installs a NIC on a new handle. The NIC and every child it made are removed again by the core's
  state reset (board shutdown).

  @retval EFI_SUCCESS       Handle holds the NIC's handle.
  @retval EFI_NOT_FOUND     The namespace or the interface does not exist.
  @retval EFI_DEVICE_ERROR  Its sockets could not be made.
**/
EFI_STATUS InstallNic(const NicOptions &options, EFI_HANDLE *handle);

// Removes every NIC (their children's pending tokens are aborted).
void RemoveAllNics();

// The NICs installed, in order.
std::vector<EFI_HANDLE> NicHandles();

// What a NIC's interface holds now (from the kernel): its IPv4 address and mask, 0 when none.
struct NicAddress {
  uint8_t address[4] = {};
  uint8_t mask[4] = {};
  uint8_t mac[6] = {};
};
bool ReadNicAddress(EFI_HANDLE nic, NicAddress *out);

// Runs one pump turn of every NIC (tests that drive the board without Poll).
void PumpAll(int realWaitMs = 0);

}  // namespace host::net

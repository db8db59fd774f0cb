// The board's PPP IPv4 data path: what another platform driver does on a real board once the
// online update's PPPoE session is up. It reads the session record the PPPoE client publishes
// (NovuPppoeData), puts a TUN device with the IPCP address and a default route into the NIC's
// namespace, and carries IPv4 packets between it and PPPoE session frames on the NIC (protocol
// 0x0021) while the record is active. The NIC's IP children (UDPv4, TCPv4, IPv4) bind their
// sockets to the link's device meanwhile, so that DNS and HTTP run over the PPPoE link.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Uefi/Uefi.h"

namespace host::net {

constexpr const char *kPppLinkIfname = "ppp0";

/**
  Starts the data path on a NIC for the published session record.

  @retval EFI_SUCCESS          The link is up.
  @retval EFI_NOT_FOUND        No NIC on the handle, or no NovuPppoeData record published.
  @retval EFI_NOT_READY        The record is not active.
  @retval EFI_ALREADY_STARTED  A link runs already.
  @retval EFI_DEVICE_ERROR     The TUN device, its address or route, or the frame socket failed.
**/
EFI_STATUS StartPppLink(EFI_HANDLE nic, const uint8_t address[4], std::string *error = nullptr);

// Stops the data path: the TUN device goes away and the NIC's children bind to its own interface.
void StopPppLink();

// IPv4 packets carried so far in each direction (tests).
struct PppLinkCounts {
  uint64_t toPeer = 0;
  uint64_t fromPeer = 0;
};
PppLinkCounts PppLinkCounters();

}  // namespace host::net

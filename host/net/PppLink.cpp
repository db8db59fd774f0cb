// The board's PPP IPv4 data path over a TUN device (see PppLink.h).
#include "host/net/PppLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>
#include <thread>

#include "host/net/Namespace.h"
#include "host/net/NetInternal.h"
#include "platform/Library/UefiLib.h"
#include "update/net/Pppoe.h"

namespace host::net {

namespace {

// Carries IPv4 packets between a TUN device and the PPPoE session frames on a NIC's interface.
// StartPppLink needs an installed NIC and an active session record; it builds the device, its
// address and default route and a packet socket inside the NIC's namespace, then starts a worker
// thread. Setting the NIC's ipLink points its IP children at the TUN device. The worker runs
// Bridge, which copies the session record on each turn that has traffic and wraps or unwraps
// packets with it. One link at most exists, held in sLink until StopPppLink has joined the worker
// and freed it.
struct Link {
  Nic *nic = nullptr;
  int tun = -1;
  int frames = -1;
  int ifindex = 0;
  // Not owned by the link. It may change while the worker runs, which is why it is volatile and
  // copied again rather than read once at the start.
  volatile const NOVU_PPPOE_DATA *record = nullptr;
  std::thread worker;
  std::atomic<bool> stop{false};
  // Both counters are written by the worker and read by PppLinkCounters on another thread, hence
  // atomic.
  std::atomic<uint64_t> toPeer{0};
  std::atomic<uint64_t> fromPeer{0};
};

Link *sLink = nullptr;

// Reads errno, so it has to run before another call, such as close, can change it. A null error
// pointer is accepted.
void Fail(std::string *error, const std::string &what) {
  if (error != nullptr) {
    *error = what + ": " + std::strerror(errno);
  }
}

// Carries packets until stopped; frames move only while the record is active.
void Bridge(Link *link) {
  std::vector<uint8_t> buffer(2048);
  while (!link->stop.load()) {
    pollfd fds[2] = {{link->tun, POLLIN, 0}, {link->frames, POLLIN, 0}};
    // The 20 ms limit makes an idle worker look at the stop flag regularly, so StopPppLink does
    // not wait for traffic. Timeouts and errors both just start the next turn.
    if (poll(fds, 2, 20) <= 0) {
      continue;
    }
    // One copy serves both directions of this turn, so the addresses and session number used below
    // come from the same read.
    NOVU_PPPOE_DATA record;
    std::memcpy(&record, const_cast<const NOVU_PPPOE_DATA *>(link->record), sizeof(record));
    bool active = record.Active == 1;
    if (fds[0].revents & POLLIN) {
      // The packet is read behind 22 free bytes: 14 of Ethernet header, 6 of PPPoE header and 2 of
      // PPP protocol field, so the frame is built in place. It is read even while the session is
      // inactive; left queued, it would wake poll again at once.
      ssize_t got = read(link->tun, buffer.data() + 22, buffer.size() - 22);
      // The PPPoE payload includes the two protocol bytes, so they count towards the limit. Longer
      // packets are dropped.
      if (got > 0 && active && got + 2 <= PPPOE_MAX_PAYLOAD) {
        uint8_t *frame = buffer.data();
        std::memcpy(frame, record.ServerAddress, 6);
        std::memcpy(frame + 6, record.ClientAddress, 6);
        frame[12] = 0x88;
        frame[13] = 0x64;
        frame[14] = record.VersionType;
        frame[15] = record.Code;
        std::memcpy(frame + 16, record.SessionId, 2);
        // The length goes out high byte first and covers the protocol field: a packet of 1400
        // bytes gives 1402, or 0x05 0x7A.
        frame[18] = static_cast<uint8_t>((got + 2) >> 8);
        frame[19] = static_cast<uint8_t>(got + 2);
        frame[20] = 0x00;
        frame[21] = 0x21;
        sockaddr_ll to = {};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = link->ifindex;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame, 6);
        // Counts packets handed to sendto, whose result is not looked at.
        link->toPeer++;
        (void)sendto(link->frames, frame, static_cast<size_t>(got) + 22, 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof(to));
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_ll from = {};
      socklen_t fromLength = sizeof(from);
      ssize_t got = recvfrom(link->frames, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from),
                             &fromLength);
      // 22 bytes are the three headers with a full protocol field. Frames this host sent itself
      // are skipped.
      if (got < 22 || !active || from.sll_pkttype == PACKET_OUTGOING) {
        continue;
      }
      const uint8_t *frame = buffer.data();
      size_t length = static_cast<size_t>(frame[18] << 8 | frame[19]);
      // Accepts only data of this very session: the addresses are the reverse of those on outgoing
      // frames, and the session number must match. The announced length has to fit in what was
      // received, but may be shorter: with a length of 30 in a 60-byte frame, 30 + 20 = 50 fits
      // and the last 10 bytes are padding, which the write below leaves out.
      if (frame[12] != 0x88 || frame[13] != 0x64 || frame[14] != 0x11 || frame[15] != 0 ||
          std::memcmp(frame, record.ClientAddress, 6) != 0 || std::memcmp(frame + 6, record.ServerAddress, 6) != 0 ||
          std::memcmp(frame + 16, record.SessionId, 2) != 0 || length < 2 || length + 20 > static_cast<size_t>(got)) {
        continue;
      }
      // The protocol field, full or compressed.
      size_t header = frame[20] == 0x21 ? 1 : 2;
      if (header == 2 && !(frame[20] == 0x00 && frame[21] == 0x21)) {
        continue;
      }
      if (length <= header) {
        continue;
      }
      // Counted first: the reader may have the packet before this thread goes on.
      link->fromPeer++;
      (void)write(link->tun, frame + 20 + header, length - header);
    }
  }
}

}  // namespace

// Link does not close its descriptors itself, so each failure inside the namespace function leaves
// them to the cleanup after it. made turns true only as the last step.
EFI_STATUS StartPppLink(EFI_HANDLE nicHandle, const uint8_t address[4], std::string *error) {
  if (sLink != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  Nic *nic = FindNic(nicHandle);
  NOVU_PPPOE_DATA *record = nullptr;
  if (nic == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gNovuPppoeDataGuid, nullptr, reinterpret_cast<VOID **>(&record))) ||
      record == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (record->Active != 1) {
    return EFI_NOT_READY;
  }
  auto link = std::make_unique<Link>();
  link->nic = nic;
  link->record = record;
  link->ifindex = nic->ifindex();
  bool made = false;
  // A TUN device and a socket belong to the namespace they are created in, so all of this has to
  // happen inside the NIC's.
  RunInNamespace(nic->nsPath(), [&] {
    link->tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (link->tun < 0) {
      Fail(error, "open /dev/net/tun");
      return;
    }
    ifreq request = {};
    // IFF_NO_PI leaves out the 4-byte prefix that TUN would otherwise put before each packet;
    // Bridge counts on the IP header coming first.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, kPppLinkIfname, IFNAMSIZ - 1);
    if (ioctl(link->tun, TUNSETIFF, &request) != 0) {
      Fail(error, "TUNSETIFF");
      return;
    }
    int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
      Fail(error, "socket");
      return;
    }
    // The address shares a union with the flags set above, which TUNSETIFF has already used. The
    // interface name in the request stays for the calls below.
    auto *in = reinterpret_cast<sockaddr_in *>(&request.ifr_addr);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address, 4);
    bool ok = ioctl(control, SIOCSIFADDR, &request) == 0;
    // An all-ones mask gives the link no subnet of its own, so traffic reaches it through the
    // default route below.
    in->sin_addr.s_addr = 0xFFFFFFFF;
    ok = ok && ioctl(control, SIOCSIFNETMASK, &request) == 0;
    ok = ok && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    // The flags were just read into the request, so the others are kept. The device must be up
    // before the route, as the kernel refuses routes over a device that is down.
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (!ok) {
      Fail(error, "address of " + std::string(kPppLinkIfname));
      close(control);
      return;
    }
    // The default route through the link.
    rtentry route = {};
    auto set = [](sockaddr *target, uint32_t value) {
      auto *address4 = reinterpret_cast<sockaddr_in *>(target);
      address4->sin_family = AF_INET;
      address4->sin_addr.s_addr = value;
    };
    set(&route.rt_dst, 0);
    set(&route.rt_genmask, 0);
    set(&route.rt_gateway, 0);
    route.rt_flags = RTF_UP;
    char device[IFNAMSIZ] = {};
    std::strncpy(device, kPppLinkIfname, IFNAMSIZ - 1);
    route.rt_dev = device;
    if (ioctl(control, SIOCADDRT, &route) != 0 && errno != EEXIST) {
      Fail(error, "default route");
      close(control);
      return;
    }
    close(control);
    link->frames = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_PPP_SES));
    if (link->frames < 0) {
      Fail(error, "frame socket");
      return;
    }
    sockaddr_ll local = {};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_PPP_SES);
    local.sll_ifindex = link->ifindex;
    // Binding limits the socket to session frames arriving on the NIC's own interface.
    if (bind(link->frames, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
      Fail(error, "bind frame socket");
      return;
    }
    made = true;
  });
  if (!made) {
    if (link->tun >= 0) {
      close(link->tun);
    }
    if (link->frames >= 0) {
      close(link->frames);
    }
    return EFI_DEVICE_ERROR;
  }
  nic->ipLink = kPppLinkIfname;
  // Ownership passes from the unique_ptr to sLink; StopPppLink deletes it. The thread starts last,
  // when every field it reads is set.
  Link *started = link.release();
  started->worker = std::thread(Bridge, started);
  sLink = started;
  return EFI_SUCCESS;
}

// Has to run while the NIC still exists, since it reads the NIC through the link; RemoveAllNics
// calls it first. Without a link it does nothing.
void StopPppLink() {
  if (sLink == nullptr) {
    return;
  }
  sLink->stop = true;
  // The worker uses both descriptors and the link itself, so it must have ended before they are
  // closed and freed.
  sLink->worker.join();
  close(sLink->tun);  // The TUN device and its route go with its last descriptor.
  close(sLink->frames);
  if (FindNic(sLink->nic->handle()) == sLink->nic) {
    // With the name cleared, ipIfname gives the NIC's own interface again.
    sLink->nic->ipLink.clear();
  }
  delete sLink;
  sLink = nullptr;
}

// The totals live in the link, so they start afresh with each StartPppLink and are gone after
// StopPppLink.
PppLinkCounts PppLinkCounters() {
  PppLinkCounts counts;
  if (sLink != nullptr) {
    counts.toPeer = sLink->toPeer.load();
    counts.fromPeer = sLink->fromPeer.load();
  }
  return counts;
}

}  // namespace host::net

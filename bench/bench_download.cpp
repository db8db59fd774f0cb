// Download speed of the online update's HTTP client through the board's TCPv4: a 16 MiB file from
// nginx in a test network, as a ratio to a plain kernel socket reading the same file from the same
// server in the same run. Needs network namespaces (root); otherwise it says so and skips.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/board/Board.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/net/Namespace.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/Ip4Config.h"
#include "tests/support/net/NetFixture.h"
#include "update/net/Dns.h"
#include "update/net/Http.h"

namespace {

using Clock = std::chrono::steady_clock;
// Must stay a multiple of 1 MiB, since Start fills the file with whole 1 MiB blocks (16 of them
// here) and BoardSeconds accepts only a body of exactly this length.
constexpr size_t kFileSize = 16u << 20;
// Has to name the same file that Start writes under the directory nginx serves, because both
// clients request this path.
const char *kPath = "/pub/NOVU/mb/rom/big.bin";

// Members are destroyed in reverse order after the destructor's body, so nginx goes before the
// network it was started on. Keep network declared ahead of nginx.
struct Setup {
  host::net::TestNetwork network;
  nettest::Nginx nginx;
  std::filesystem::path root;
  HTTP_SESSION *session = nullptr;
  NOVU_HTTP_PROTOCOL http;
  std::string error;

  // Builds the chain from the bottom up: network, served file, nginx, board with its network card,
  // address, HTTP session. Each failure puts its text in error and returns false, and the
  // destructor then clears up whatever had been made.
  bool Start() {
    std::string reason;
    if (!host::net::CanMakeNamespaces(&reason)) {
      error = "network namespaces are not available: " + reason;
      return false;
    }
    if (!network.Create(250, &error)) {
      return false;
    }
    // The directory takes the peer namespace's name, so the network has to exist by this point.
    root = std::filesystem::path("/tmp") / (network.peer.name() + "-www");
    std::filesystem::create_directories(root / "pub/NOVU/mb/rom");
    {
      std::ofstream out(root / "pub/NOVU/mb/rom/big.bin", std::ios::binary);
      std::vector<char> block(1 << 20);
      for (size_t i = 0; i < block.size(); i++) {
        // 131 is odd, so the low byte runs through all 256 values before it repeats: 0, 131, 6 and
        // so on.
        block[i] = static_cast<char>(i * 131);
      }
      for (size_t i = 0; i < kFileSize / block.size(); i++) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    if (!nginx.Start(network, root.string(), network.peerAddress)) {
      error = "nginx did not start";
      return false;
    }
    host::BoardOptions options;
    options.consoles.graphics = false;
    options.nics.push_back({network.board.path(), network.ifname});
    if (host::BootBoard(options, &error) == nullptr) {
      return false;
    }
    EFI_HANDLE nic = host::net::NicHandles()[0];
    EFI_IP4_CONFIG2_PROTOCOL *config = nullptr;
    gBS->HandleProtocol(nic, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&config));
    // The same address and mask are given to the card here and to HTTPInit below, so the two must
    // not drift apart.
    EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {nettest::EfiAddress(network, 40), {{255, 255, 255, 0}}};
    config->SetData(config, Ip4Config2DataTypeManualAddress, sizeof(manual), &manual);
    // The server's address is written straight into the global before the session is opened, and
    // no name is looked up in this setup.
    gResolvedServerAddress = nettest::EfiAddress(network, 1);
    // Works on a copy, so setting the image handle leaves the shared template as it was.
    http = gHttpProtocolTemplate;
    http.ImageHandle = host::CoreImageHandle();
    // HTTPConnect needs the session that HTTPInit stores, and the short circuit keeps it from
    // running when HTTPInit failed.
    if (http.HTTPInit(&http, &session, manual.Address, manual.SubnetMask) != EFI_SUCCESS ||
        http.HTTPConnect(&http, nic, nullptr, session) != EFI_SUCCESS) {
      error = "the board could not connect to nginx";
      return false;
    }
    return true;
  }

  ~Setup() {
    // Still null when Start stopped before HTTPInit made a session. The session is freed first,
    // while the board is still up.
    if (session != nullptr) {
      FreeHttpSession(session);
    }
    host::ShutdownBoard();
    std::error_code code;
    // The overload with an error code reports failure through it instead of throwing, which would
    // end the program inside a destructor.
    std::filesystem::remove_all(root, code);
  }
};

// Seconds for one GET of the file through a kernel socket in the board's namespace.
double PlainSeconds(Setup &setup) {
  // Started before the socket exists, so connecting counts towards the plain time.
  Clock::time_point start = Clock::now();
  int fd = host::net::SocketInNamespace(setup.network.board.path(), AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  inet_pton(AF_INET, setup.network.peerAddress.c_str(), &to.sin_addr);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
    std::abort();
  }
  // "Connection: close" makes the server end the stream after the file, which is what stops the
  // receive loop below. On a connection kept alive, recv would go on waiting after the last byte.
  std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: update.test\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  std::vector<char> buffer(4096);
  size_t total = 0;
  while (true) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
      break;
    }
    total += static_cast<size_t>(got);
  }
  close(fd);
  benchmark::DoNotOptimize(total);
  // The total includes the response headers, so a complete transfer exceeds kFileSize and only a
  // smaller total proves a short one.
  if (total < kFileSize) {
    std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times one GET over the session Start opened, from the request to the release of the body. The
// received buffer belongs to the caller and goes back to the pool here. Unlike the plain read, the
// length must match exactly, as it covers the body alone.
double BoardSeconds(Setup &setup) {
  Clock::time_point start = Clock::now();
  UINT8 *body = nullptr;
  UINTN length = 0;
  if (HTTP_GET(setup.session, "update.test", kPath) != EFI_SUCCESS ||
      HTTP_RecieveFile(setup.session, setup.session->CommandContext, &body, &length) != EFI_SUCCESS ||
      length != kFileSize) {
    std::abort();
  }
  gBS->FreePool(body);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Download16MiB(benchmark::State &state) {
  host::HostPool::Instance().Reset();
  Setup setup;
  if (!setup.Start()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  double plain = 0, board = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    // The two transfers alternate within each round, so a slow spell of the machine tends to touch
    // both sums.
    plain += PlainSeconds(setup);
    board += BoardSeconds(setup);
    rounds++;
  }
  double megabytes = static_cast<double>(kFileSize) / (1 << 20);
  state.counters["plain_MiB_per_s"] = megabytes * static_cast<double>(rounds) / plain;
  state.counters["board_MiB_per_s"] = megabytes * static_cast<double>(rounds) / board;
  // A ratio of times, not of speeds: 2.0 means the board needed twice as long as the kernel
  // socket.
  state.counters["ratio_board_to_plain"] = board / plain;
}
// Real time is used because a transfer spends much of its time waiting, which CPU time would not
// show.
BENCHMARK(BM_Download16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The DNS client: query building and the reply check as tables of crafted messages, and whole
// lookups against dnsmasq and crafted servers in a test network.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "tests/support/net/NetFixture.h"
#include "update/net/Cable.h"
#include "update/net/Dns.h"

namespace {

// Builds into a buffer of the full permitted size and then trims it to the length reported, so
// that size() is the true message length. nameLength receives the encoded labels without their
// closing zero byte, which is the form DNSCheckReply takes later. The fixed default id keeps the
// expected bytes constant.
std::vector<uint8_t> Query(const std::vector<const char *> &labels, UINTN *nameLength, uint16_t id = 0x1234) {
  std::vector<uint8_t> query(DNS_QUERY_BUFFER_SIZE);
  UINTN length = 0;
  EXPECT_EQ(BuildDnsQuery(labels.data(), labels.size(), id, query.data(), nameLength, &length), EFI_SUCCESS);
  query.resize(length);
  return query;
}

TEST(DnsQuery, LayoutAndNameLimits) {
  UINTN nameLength = 0;
  std::vector<uint8_t> three = Query({"a", "b", "c"}, &nameLength);
  EXPECT_EQ(three.size(), 23u);  // 12 + 6 + 1 + 4.
  EXPECT_EQ(nameLength, 6u);
  // The id is stored high byte first. The flags 0x01 0x00 ask for recursion, and the next pair
  // counts one question; the other three counts are zero.
  const uint8_t header[] = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(three.data(), header, 12), 0);
  // Each label follows its length byte and a zero ends the name. The last four bytes are type A
  // and class IN, both 1.
  const uint8_t tail[] = {1, 'a', 1, 'b', 1, 'c', 0, 0, 1, 0, 1};
  EXPECT_EQ(std::memcmp(three.data() + 12, tail, sizeof(tail)), 0);
  // Nine letters and their length byte make the 10, so the whole query has 27 bytes.
  EXPECT_EQ(Query({"localhost"}, &nameLength).size(), 12u + 10 + 1 + 4);

  // Each label costs its length plus one byte. Three labels of 31 and one of 14 encode to 3 x 32 +
  // 15 = 111 bytes, the longest name accepted here; its query takes 12 + 111 + 1 + 4 = 128 bytes.
  // One more letter gives 112 and is refused.
  struct Case {
    std::vector<std::string> labels;
    EFI_STATUS expected;
  } cases[] = {
      {{std::string(31, 'x')}, EFI_SUCCESS},
      {{std::string(32, 'x')}, EFI_INVALID_PARAMETER},            // A label over 31 characters.
      {{std::string(31, 'a'), std::string(31, 'b'), std::string(31, 'c'), std::string(14, 'd')}, EFI_SUCCESS},
      {{std::string(31, 'a'), std::string(31, 'b'), std::string(31, 'c'), std::string(15, 'd')},
       EFI_INVALID_PARAMETER},                                     // 112 bytes of encoded name.
      {{"a", "", "b"}, EFI_SUCCESS},                               // An empty label is a 0 length byte.
  };
  for (const Case &test : cases) {
    // The pointers borrow from the strings in the test case, which outlive the call.
    std::vector<const char *> labels;
    for (const std::string &label : test.labels) {
      labels.push_back(label.c_str());
    }
    uint8_t buffer[DNS_QUERY_BUFFER_SIZE];
    UINTN length = 0;
    EXPECT_EQ(BuildDnsQuery(labels.data(), labels.size(), 1, buffer, &nameLength, &length), test.expected)
        << test.labels.size() << " labels";
    if (test.expected == EFI_SUCCESS) {
      EXPECT_LE(length, sizeof(buffer));
    }
  }
}

// A reply to the query for "up.test" built field by field.
struct ReplyBuilder {
  // Starts as a copy of the query, so the id and the question match unless a case alters them
  // afterwards.
  std::vector<uint8_t> bytes;
  // The default flags mark a reply (0x80) with recursion desired (0x01), then recursion available
  // (0x80) with response code 0. The answer count is written as given and never adjusted to the
  // answers appended, which lets a case claim more or fewer than it holds.
  explicit ReplyBuilder(const std::vector<uint8_t> &query, uint8_t flags2 = 0x81, uint8_t flags3 = 0x80,
                        uint16_t answers = 1) {
    bytes = query;
    bytes[2] = flags2;
    bytes[3] = flags3;
    bytes[6] = static_cast<uint8_t>(answers >> 8);
    bytes[7] = static_cast<uint8_t>(answers);
  }
  // Appends one record and returns the builder so that calls can be chained. The default name 0xC0
  // 0x0C is a compression pointer to offset 12, where the question's name begins right after the
  // header.
  ReplyBuilder &Answer(uint16_t type, uint16_t cls, const std::vector<uint8_t> &data,
                       std::vector<uint8_t> name = {0xC0, 0x0C}) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    // Type, class, a lifetime of 0x0E10 = 3600 seconds and the data length, each high byte first.
    // The length always matches the data, so a case that needs a false one cuts the finished
    // message instead.
    const uint8_t fixed[] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(cls >> 8),
                             static_cast<uint8_t>(cls),       0, 0, 0x0E, 0x10,
                             static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    bytes.insert(bytes.end(), fixed, fixed + sizeof(fixed));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
};

TEST(DnsReply, CheckTable) {
  UINTN nameLength = 0;
  std::vector<uint8_t> query = Query({"up", "test"}, &nameLength);
  const std::vector<uint8_t> address = {198, 18, 7, 9};
  std::vector<uint8_t> cnameData = {3, 'w', 'w', 'w', 0xC0, 0x0C};
  // Much longer than an address, this record has to be stepped over by its stated length to reach
  // the A record behind it.
  std::vector<uint8_t> longCname(200, 1);
  longCname.back() = 0;

  struct Case {
    const char *name;
    std::vector<uint8_t> reply;
    EFI_STATUS expected;
  };
  // Two kinds of failure are kept apart. A well-formed reply whose counted answers hold no usable
  // address gives EFI_NOT_FOUND, while one that breaks off before the count is used up gives
  // EFI_PROTOCOL_ERROR. A single CNAME with count 1 is therefore not found, but a single foreign
  // record with count 2 is a protocol error.
  std::vector<Case> cases = {
      {"plain A", ReplyBuilder(query).Answer(1, 1, address).bytes, EFI_SUCCESS},
      {"CNAME then A", ReplyBuilder(query, 0x81, 0x80, 2).Answer(5, 1, cnameData).Answer(1, 1, address).bytes,
       EFI_SUCCESS},
      {"CNAME of 200 bytes skipped", ReplyBuilder(query, 0x81, 0x80, 2).Answer(5, 1, longCname).Answer(1, 1, address).bytes,
       EFI_SUCCESS},
      {"uncompressed answer name", ReplyBuilder(query).Answer(1, 1, address, {2, 'u', 'p', 4, 't', 'e', 's', 't', 0}).bytes,
       EFI_SUCCESS},
      {"no answers", ReplyBuilder(query, 0x81, 0x80, 0).bytes, EFI_NOT_FOUND},
      {"NXDOMAIN", ReplyBuilder(query, 0x81, 0x83, 0).bytes, EFI_NOT_FOUND},
      {"REFUSED with an answer", ReplyBuilder(query, 0x81, 0x85).Answer(1, 1, address).bytes, EFI_NOT_FOUND},
      {"only a CNAME", ReplyBuilder(query).Answer(5, 1, cnameData).bytes, EFI_NOT_FOUND},
      {"A of class CH", ReplyBuilder(query).Answer(1, 3, address).bytes, EFI_NOT_FOUND},
      {"A with RDLENGTH 2", ReplyBuilder(query).Answer(1, 1, {1, 2}).bytes, EFI_NOT_FOUND},
      {"QR clear (a query, not a reply)", ReplyBuilder(query, 0x01, 0x80).Answer(1, 1, address).bytes,
       EFI_PROTOCOL_ERROR},
      {"no recursion available", ReplyBuilder(query, 0x81, 0x00).Answer(1, 1, address).bytes, EFI_PROTOCOL_ERROR},
      {"ANCOUNT 256, one answer (the low byte counts: none)",
       ReplyBuilder(query, 0x81, 0x80, 256).Answer(1, 1, address).bytes, EFI_NOT_FOUND},
      {"ANCOUNT 257, one answer", ReplyBuilder(query, 0x81, 0x80, 257).Answer(1, 1, address).bytes, EFI_SUCCESS},
      {"ANCOUNT 2, one answer of another type", ReplyBuilder(query, 0x81, 0x80, 2).Answer(16, 1, {1, 'x'}).bytes,
       EFI_PROTOCOL_ERROR},
      {"RDLENGTH past the end", [&] {
         auto bytes = ReplyBuilder(query).Answer(1, 1, address).bytes;
         // The record still states 4 data bytes, but only 2 remain.
         bytes.resize(bytes.size() - 2);
         return bytes;
       }(), EFI_PROTOCOL_ERROR},
      {"header only", std::vector<uint8_t>(query.begin(), query.begin() + 12), EFI_PROTOCOL_ERROR},
      {"shorter than a header", std::vector<uint8_t>(query.begin(), query.begin() + 5), EFI_PROTOCOL_ERROR},
      {"other question", [&] {
         auto bytes = ReplyBuilder(query).Answer(1, 1, address).bytes;
         // Offset 12 holds the length of the first label, so offset 13 is its first letter: the
         // question becomes "xp.test".
         bytes[13] = 'x';
         return bytes;
       }(), EFI_PROTOCOL_ERROR},
      {"question type AAAA", [&] {
         auto bytes = ReplyBuilder(query).Answer(1, 1, address).bytes;
         // For "up.test" nameLength is 3 + 5 = 8. The name's closing zero is at 20 and the type at
         // 21 and 22, so this sets the low byte of the type to 28, which is AAAA.
         bytes[12 + nameLength + 2] = 28;
         return bytes;
       }(), EFI_PROTOCOL_ERROR},
      {"wrong second id byte", [&] {
         auto bytes = ReplyBuilder(query).Answer(1, 1, address).bytes;
         bytes[1] ^= 0xFF;
         return bytes;
       }(), EFI_PROTOCOL_ERROR},
      {"name pointer loop", ReplyBuilder(query).Answer(1, 1, address, {0xC0, 0x1D}).bytes, EFI_SUCCESS},
      {"label running off the end", [&] {
         auto bytes = ReplyBuilder(query, 0x81, 0x80, 1).bytes;
         // The label claims 60 characters and one follows, so walking over the name would leave
         // the message.
         bytes.push_back(60);
         bytes.push_back('a');
         return bytes;
       }(), EFI_PROTOCOL_ERROR},
  };
  for (const Case &test : cases) {
    // The check delivers its address through this global. Clearing it for each case keeps the
    // result of an earlier success from passing for this one.
    std::memset(&gResolvedServerAddress, 0, sizeof(gResolvedServerAddress));
    EXPECT_EQ(DNSCheckReply(query.data(), nameLength, test.reply.data(), test.reply.size()), test.expected)
        << test.name;
    if (test.expected == EFI_SUCCESS) {
      EXPECT_EQ(std::memcmp(gResolvedServerAddress.Addr, address.data(), 4), 0) << test.name;
    } else {
      EXPECT_EQ(gResolvedServerAddress.Addr[0], 0) << test.name << ": a refused reply leaves the address alone";
    }
  }
}

TEST(DnsRandom, RtcMixFollowsItsFormula) {
  EFI_TIME time = {2026, 12, 27, 21, 7, 33, 0, 123456789, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  ASSERT_EQ(gRT->SetTime(&time), EFI_SUCCESS);
  // The clock runs on after being set, so the expected value is built from a fresh reading and not
  // from the values written.
  EFI_TIME now = {};
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  // The hour is complemented and cut to 8 bits before it is shifted: 21 becomes 0xEA. With day 27,
  // minute 7 and second 33 the word is 0xEA1B0721. The month takes no part.
  uint32_t expected = ((static_cast<uint32_t>(~now.Hour) & 0xFF) << 24) | (now.Day << 16) | (now.Minute << 8) |
                      now.Second;
  // The year is XORed in because its bits overlap the seconds, minutes and day. 2026 << 7 is
  // 0x3F500, which turns the word into 0xEA18F221 before the nanoseconds are mixed in.
  expected ^= static_cast<uint32_t>(now.Year) << 7;
  expected ^= now.Nanosecond;
  uint32_t value = GetRtcRandom32();
  // The clock may tick between the two reads; the fields above the nanoseconds agree.
  EXPECT_EQ(value >> 16, expected >> 16);
}

// The online update's order of calls over the board's NIC: the cable link, then DNS.
class DnsNetTest : public nettest::NetFixture {
 protected:
  // Each test works on its own copies of the protocol templates. The DNS state is global, so it is
  // reset here and again in TearDown to keep one test's session out of the next.
  void SetUp() override {
    NetFixture::SetUp();
    ResetDnsState();
    mDns = gDnsProtocolTemplate;
    mDns.ImageHandle = host::CoreImageHandle();
    mCable = gCableProtocolTemplate;
    mCable.ImageHandle = host::CoreImageHandle();
  }
  void TearDown() override {
    // Cable_Init hands the route table over to the caller. It stays null when no lease was
    // obtained, as in the test without a DHCP server.
    if (mConfig.RouteTable != nullptr) {
      gBS->FreePool(mConfig.RouteTable);
    }
    ResetDnsState();
    NetFixture::TearDown();
  }

  // A DHCP lease, then a DNS session towards server (last byte of the subnet).
  void Connect(int server) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    // A DHCP server must already be running when this helper is called, because Cable_Init waits
    // for a lease. The handle array belongs to the caller and is freed before the variable is
    // reused for the UDP handles.
    ASSERT_EQ(mCable.LocateDhcp4ServiceHandles(&mCable, &count, &handles), EFI_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(mCable.Cable_Init(&mCable, handles[0], &mConfig), EFI_SUCCESS);
    gBS->FreePool(handles);
    ASSERT_EQ(mDns.LocateUdp4ServiceHandles(&mDns, &count, &handles), EFI_SUCCESS);
    gStationAddress = mConfig.StationAddress;
    // No argument of DNSInit or DNSConnect names the server, so it has to be in this global before
    // the session is set up.
    gDnsServerAddress = nettest::EfiAddress(mNetwork, server);
    ASSERT_EQ(mDns.DNSInit(&mDns, &mSession, &mConfig.SubnetMask), EFI_SUCCESS);
    ASSERT_EQ(mDns.DNSConnect(&mDns, handles[0], &mConfig, mSession), EFI_SUCCESS);
    gBS->FreePool(handles);
  }

  NOVU_DNS_PROTOCOL mDns;
  NOVU_CABLE_PROTOCOL mCable;
  // Zeroed so that TearDown can tell from the null route table that there is nothing to free.
  IP4_ADDRESS_CONFIG mConfig = {};
  DNS_SESSION *mSession = nullptr;
  nettest::Dnsmasq mDnsmasq;
};

TEST_F(DnsNetTest, LeaseThenLookupsAgainstDnsmasq) {
  // Without a usable test network the test ends here and counts as passed.
  if (!ready()) {
    return;
  }
  // This one process serves both the lease and the names, so it has to be up before Connect.
  ASSERT_TRUE(mDnsmasq.Start(mNetwork, {"fw.update.test=80", "up.test=81"}, {"www.update.test>fw.update.test"}))
      << mDnsmasq.log();
  Connect(1);
  // The lease must come from the range .100 to .150.
  EXPECT_EQ(mConfig.StationAddress.Addr[3] >= 100 && mConfig.StationAddress.Addr[3] <= 150, true);
  ASSERT_EQ(mConfig.RouteTableSize, 1u);
  EXPECT_EQ(mConfig.RouteTable[0].GatewayAddress.Addr[3], 1);
  // A mask starting with 0 marks the default route, whose gateway is the host at .1.
  EXPECT_EQ(mConfig.RouteTable[0].SubnetMask.Addr[0], 0);

  struct Case {
    const char *name;
    EFI_STATUS expected;
    // Last byte of the expected address. It is 0 for a failed lookup, which must leave the cleared
    // global untouched.
    int last;
  } cases[] = {
      {"fw.update.test", EFI_SUCCESS, 80},
      {"up.test", EFI_SUCCESS, 81},
      {"www.update.test", EFI_SUCCESS, 80},  // A CNAME answer, then its A record.
      {"nothere.test", EFI_NOT_FOUND, 0},
  };
  // All lookups share one session, so a failed or finished lookup must leave it usable for the
  // next.
  for (const Case &test : cases) {
    std::memset(&gResolvedServerAddress, 0, sizeof(gResolvedServerAddress));
    EXPECT_EQ(mDns.GetIPbyName(&mDns, mSession, test.name), test.expected) << test.name << "\n" << mDnsmasq.log();
    EXPECT_EQ(gResolvedServerAddress.Addr[3], test.last) << test.name;
  }
  // A second lease request finds the lease already there.
  IP4_ADDRESS_CONFIG again = {};
  // Clearing the log first makes sure the message found below comes from the second call.
  host::ClearLog();
  ASSERT_EQ(mCable.Cable_Init(&mCable, mNic, &again), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&again.StationAddress, &mConfig.StationAddress, 4), 0);
  bool already = false;
  for (const std::string &line : host::Log()) {
    already = already || line.find("Cable_Init DHCP already complete!") != std::string::npos;
  }
  EXPECT_TRUE(already);
  // The second call allocated its own route table, which TearDown does not know about.
  gBS->FreePool(again.RouteTable);
}

TEST_F(DnsNetTest, SilentServerTimesOut) {
  if (!ready()) {
    return;
  }
  ASSERT_TRUE(mDnsmasq.Start(mNetwork, {})) << mDnsmasq.log();
  // The silent server gets its own address on the peer, so dnsmasq can go on handing out the lease
  // from .1.
  ASSERT_EQ(mNetwork.peer.Run("ip addr add " + nettest::Address(mNetwork, 2) + "/24 dev " + mNetwork.peerIfname), 0);
  nettest::UdpPeer silent;
  // An empty vector means that no reply is sent.
  ASSERT_TRUE(silent.Start(mNetwork.peer, nettest::Address(mNetwork, 2), 53,
                           [](const std::vector<uint8_t> &) { return std::vector<uint8_t>(); }));
  Connect(2);
  uint64_t start = host::Now();
  EXPECT_EQ(mDns.GetIPbyName(&mDns, mSession, "fw.update.test"), EFI_TIMEOUT);
  // Times are in nanoseconds, so the lookup has to wait at least 10 seconds. The count below shows
  // that the query is sent once and not repeated.
  EXPECT_GE(host::Now() - start, 10ULL * 1000000000ULL);
  EXPECT_EQ(silent.received(), 1);
}

TEST_F(DnsNetTest, CraftedServerRepliesAreRefused) {
  if (!ready()) {
    return;
  }
  ASSERT_TRUE(mDnsmasq.Start(mNetwork, {})) << mDnsmasq.log();
  ASSERT_EQ(mNetwork.peer.Run("ip addr add " + nettest::Address(mNetwork, 3) + "/24 dev " + mNetwork.peerIfname), 0);
  // Each query gets the next crafted answer of the list.
  std::vector<std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)>> answers = {
      [](std::vector<uint8_t> q) { q[0] ^= 0x55; q[2] = 0x81; q[3] = 0x80; return q; },   // Wrong id.
      [](std::vector<uint8_t> q) { q.resize(7); q[2] = 0x81; return q; },                  // Short.
      [](std::vector<uint8_t> q) {                                                         // Class CH.
        // The record is complete and of type A, but its class is 3. The lookup has to pass over it
        // and must not store 9.9.9.9.
        q[2] = 0x81; q[3] = 0x80; q[7] = 1;
        const uint8_t answer[] = {0xC0, 0x0C, 0, 1, 0, 3, 0, 0, 0, 60, 0, 4, 9, 9, 9, 9};
        q.insert(q.end(), answer, answer + sizeof(answer));
        return q;
      },
      [](std::vector<uint8_t> q) {                                                         // Pointer loop.
        q[2] = 0x81; q[3] = 0x80; q[7] = 2;
        // The answer's name points at its own offset: the query for "fw.update.test" has 12 + 15 +
        // 1 + 4 = 32 bytes, so the pointer is 0xC0 0x20. Following it would never end. The count
        // of 2 with one record present then leads to the protocol error.
        const uint8_t answer[] = {0xC0, static_cast<uint8_t>(q.size()), 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C};
        q.insert(q.end(), answer, answer + sizeof(answer));
        return q;
      },
  };
  // Atomic so that the server's callback may run on another thread than the test.
  std::atomic<size_t> next{0};
  nettest::UdpPeer crafted;
  ASSERT_TRUE(crafted.Start(mNetwork.peer, nettest::Address(mNetwork, 3), 53,
                            [&](const std::vector<uint8_t> &query) { return answers[next++ % answers.size()](query); }));
  Connect(3);
  // In the order of the crafted answers. This works because each lookup sends one query and ends
  // with the first reply, even a bad one; a repeated query would shift the pairing.
  const EFI_STATUS expected[] = {EFI_PROTOCOL_ERROR, EFI_PROTOCOL_ERROR, EFI_NOT_FOUND, EFI_PROTOCOL_ERROR};
  for (EFI_STATUS status : expected) {
    std::memset(&gResolvedServerAddress, 0, sizeof(gResolvedServerAddress));
    EXPECT_EQ(mDns.GetIPbyName(&mDns, mSession, "fw.update.test"), status);
    EXPECT_EQ(gResolvedServerAddress.Addr[0], 0);
  }
}

TEST_F(DnsNetTest, CableWithoutDhcpServerTimesOut) {
  if (!ready()) {
    return;
  }
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(mCable.LocateDhcp4ServiceHandles(&mCable, &count, &handles), EFI_SUCCESS);
  uint64_t start = host::Now();
  // No DHCP server was started, so the wait must run out, between 10 and 16 seconds after the
  // call.
  EXPECT_EQ(mCable.Cable_Init(&mCable, handles[0], &mConfig), EFI_TIMEOUT);
  uint64_t waited = host::Now() - start;
  EXPECT_GE(waited, 10ULL * 1000000000ULL);
  EXPECT_LE(waited, 16ULL * 1000000000ULL);
  EXPECT_EQ(mConfig.RouteTable, nullptr);
  gBS->FreePool(handles);
  // A null argument is refused before anything is made.
  EXPECT_EQ(mCable.Cable_Init(&mCable, nullptr, &mConfig), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mCable.Cable_Init(&mCable, mNic, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace

// The HTTP client and the update steps over it: response heads, the index reader and the archive
// reader as tables, then whole fetches from nginx and crafted servers in a test network.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/Ip4Config.h"
#include "tests/support/net/NetFixture.h"
#include "tools/update/UpdateTree.h"
#include "update/net/Dns.h"
#include "update/net/Http.h"
#include "update/net/UpdateIndex.h"

namespace {

// Keeps the low byte of each character up to the terminating zero, so the result is exact only for
// characters below 256. The paths and names compared in these tests are plain ASCII.
std::string Narrow(const CHAR16 *text) {
  std::string out;
  for (; *text != 0; text++) {
    out.push_back(static_cast<char>(*text));
  }
  return out;
}

// StrToIp returns EFI_SUCCESS for the bad rows too, so the status can't tell a valid address from
// an invalid one. A caller has to look at whether the address was written. The rows fix the
// accepted form: leading spaces are skipped and a space ends the address, but a letter straight
// after the last number, a missing or empty part, a value above 255 or the four-digit part 0001 is
// refused.
TEST(HttpText, StrToIpTable) {
  struct Case {
    const char16_t *text;
    bool written;
    uint8_t address[4];
  } cases[] = {
      {u"198.18.0.1", true, {198, 18, 0, 1}},
      {u"  10.0.0.255 tail", true, {10, 0, 0, 255}},
      {u"255.255.255.255", true, {255, 255, 255, 255}},
      {u"1.2.3.256", false, {}},
      {u"1.2.3", false, {}},
      {u"1.2.3.", false, {}},
      {u"1..2.3", false, {}},
      {u"1.2.3.4x", false, {}},
      {u"", false, {}},
      {u"   ", false, {}},
      {u"0001.2.3.4", false, {}},
  };
  for (const Case &test : cases) {
    EFI_IPv4_ADDRESS address = {{9, 9, 9, 9}};
    EXPECT_EQ(StrToIp(reinterpret_cast<const CHAR16 *>(test.text), &address), EFI_SUCCESS);
    if (test.written) {
      EXPECT_EQ(std::memcmp(address.Addr, test.address, 4), 0);
    } else {
      EXPECT_EQ(address.Addr[0], 9) << "nothing written for an invalid quad";
    }
  }
}

// The code and length columns are compared on success only, so their zeros in the refused rows
// carry no meaning. Two Content-Length lines pass when they agree (5 and 5) and fail when they
// differ (5 and 6). EFI_NOT_READY stands apart from the errors: the blank line that ends the head
// has not come yet, so more input could still complete it.
TEST(HttpText, ResponseHeadTable) {
  struct Case {
    const char *text;
    EFI_STATUS expected;
    UINTN code;
    bool hasLength;
    UINT64 length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nbody", EFI_SUCCESS, 200, true, 12},
      {"HTTP/1.0 404 Not Found\r\n\r\n", EFI_SUCCESS, 404, false, 0},
      {"HTTP/1.1 200 OK\r\ncontent-length:7\r\nServer: x\r\n\r\n", EFI_SUCCESS, 200, true, 7},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", EFI_SUCCESS, 200, true, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", EFI_UNSUPPORTED, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 2x0 OK\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"SMTP ready\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n", EFI_NOT_READY, 0, false, 0},
      {"HTTP/1.1 200 OK\r\nX: a\x01z\r\n\r\n", EFI_PROTOCOL_ERROR, 0, false, 0},
  };
  for (const Case &test : cases) {
    HTTP_RESPONSE_HEAD head;
    // The length is passed apart from the text and leaves out the terminating zero, so the parser
    // has to stop by count. Since strlen measures it, a row can't contain a zero byte.
    EFI_STATUS status =
        ParseHttpResponseHead(reinterpret_cast<const UINT8 *>(test.text), std::strlen(test.text), &head);
    EXPECT_EQ(status, test.expected) << test.text;
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(head.StatusCode, test.code) << test.text;
      EXPECT_EQ(head.HasContentLength, test.hasLength) << test.text;
      EXPECT_EQ(head.ContentLength, test.length) << test.text;
      // An offset at or before the blank line would leave CR LF CR LF in the rest of the text. In
      // the first row the head takes 17 + 20 + 2 = 39 bytes, so offset 39 leaves just "body".
      EXPECT_EQ(std::string(test.text + head.BodyOffset).find("\r\n\r\n"), std::string::npos);
    }
  }
  // The status line is found even behind other bytes. In the second call the 11 bytes end inside
  // the code ("40"), and an incomplete code reads as 0 and not as 40.
  EXPECT_EQ(GetResponseCode("xx HTTP/1.1 404 No", 18), 404u);
  EXPECT_EQ(GetResponseCode("HTTP/1.1 40", 11), 0u);
}

// AnalyzeIdx leaves its record array in the session, and the test that owns the session has to
// give it back to the pool. A test may analyse several texts with the same session, and later
// results then take the place of earlier ones.
class IndexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The zeroed session starts with a null pointer, and a test whose index produced no array must
    // not pass that to FreePool.
    if (session.IdexDataptr != nullptr) {
      gBS->FreePool(session.IdexDataptr);
    }
  }
  EFI_STATUS Analyze(const std::string &text, UINTN *count) {
    // The size travels with the pointer, so an empty string reaches the parser as zero bytes of
    // input.
    return AnalyzeIdx(&session, text.data(), text.size(), count);
  }
  HTTP_SESSION session = {};
};

// A tab separates the version from its tag here and spaces separate the other values. "0603" is
// read as decimal 603 in spite of its leading zero; read as octal it would be 387. The path is
// split at its last separator, which ends up in neither ROMPath nor Name.
TEST_F(IndexTest, OneRecord) {
  UINTN count = 0;
  ASSERT_EQ(Analyze("<version>\t0603\r\n<release-date> 29/10/2018\r\n<path> \\pub\\rom\\KESTR0603.zip\r\n", &count),
            EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(session.IndexCount, 1);
  const UPDATE_INDEX_RECORD &summary = session.IdexDataptr[0];
  EXPECT_EQ(summary.Version, 603u);
  EXPECT_EQ(summary.Day, 29);
  EXPECT_EQ(summary.Month, 10);
  // The record keeps the last two digits of the year: 2018 becomes 18.
  EXPECT_EQ(summary.Year, 18);
  EXPECT_EQ(Narrow(summary.ROMPath), "\\pub\\rom");
  EXPECT_EQ(Narrow(summary.Name), "KESTR0603.zip");
}

// Record 0 has to be the highest version wherever it stands in the index, because the download
// takes its path from there. The names and paths are compared as well, since swapping version
// numbers without their strings would point 603 at the archive of 602.
TEST_F(IndexTest, HighestVersionKeepsItsOwnPathAndName) {
  UINTN count = 0;
  ASSERT_EQ(Analyze("<version> 0603\r\n<release-date> 1/2/2019\r\n<path> /pub/new/A0603.zip\r\n"
                    "<version> 0602\r\n<release-date> 1/1/2019\r\n<path> /pub/old/A0602.zip\r\n",
                    &count),
            EFI_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(session.IdexDataptr[0].Version, 603u);
  EXPECT_EQ(Narrow(session.IdexDataptr[0].ROMPath), "/pub/new");
  EXPECT_EQ(Narrow(session.IdexDataptr[0].Name), "A0603.zip");
  EXPECT_EQ(session.IdexDataptr[1].Version, 602u);
  EXPECT_EQ(Narrow(session.IdexDataptr[1].Name), "A0602.zip");

  // Now the highest version comes last, so 604 has to move to the front together with its own
  // name. The same session is used again, which also shows that the records of the first index are
  // replaced.
  ASSERT_EQ(Analyze("<version> 0601\r\n<release-date> 1/1/2019\r\n<path> /a/old.zip\r\n"
                    "<version> 0604\r\n<release-date> 2/2/2020\r\n<path> /b/new.zip\r\n",
                    &count),
            EFI_SUCCESS);
  EXPECT_EQ(session.IdexDataptr[0].Version, 604u);
  EXPECT_EQ(Narrow(session.IdexDataptr[0].Name), "new.zip");
}

// A path without a backslash starts at its first "/", so "x/y/z.zip" loses the "x" and splits into
// "/y" and "z.zip". In "a/b\c/d.zip" the single backslash is both the start and the last
// separator, which leaves an empty path and the name "c/d.zip". The last row shows that a value
// without a separator, or a date with just a day, is still a success with empty strings and zeros.
TEST_F(IndexTest, PathAndDateForms) {
  struct Case {
    const char *text;
    const char *path;
    const char *name;
    int day, month, year;
  } cases[] = {
      {"<version>1\r\n<release-date>5/6/2021\r\n<path>x/y/z.zip\r\n", "/y", "z.zip", 5, 6, 21},
      // With a "\" on the line the path starts there and splits at its last "\".
      {"<version>1\r\n<release-date>5/6/2021\r\n<path> a/b\\c\\d.zip\r\n", "\\c", "d.zip", 5, 6, 21},
      {"<version>1\r\n<release-date>5/6/2021\r\n<path> a/b\\c/d.zip\r\n", "", "c/d.zip", 5, 6, 21},
      {"<version>1\n<release-date>5/6/2021\n<path> /p/lf.zip\n", "/p", "lf.zip", 5, 6, 21},  // LF-only lines.
      {"<version>1\r\n<release-date>7\r\n<path> none\r\n", "", "", 7, 0, 0},
  };
  // The rows share one session, and the last one follows a record with month 6 and year 21. Its
  // expected zeros and empty strings therefore also prove that nothing of an earlier record is
  // left over.
  for (const Case &test : cases) {
    UINTN count = 0;
    ASSERT_EQ(Analyze(test.text, &count), EFI_SUCCESS) << test.text;
    const UPDATE_INDEX_RECORD &record = session.IdexDataptr[0];
    EXPECT_EQ(Narrow(record.ROMPath), test.path) << test.text;
    EXPECT_EQ(Narrow(record.Name), test.name) << test.text;
    EXPECT_EQ(record.Day, test.day);
    EXPECT_EQ(record.Month, test.month);
    EXPECT_EQ(record.Year, test.year);
  }
}

TEST_F(IndexTest, MissingTagsAndEmptyIndex) {
  // Starts at 9 so that the 0 expected below must have been written by the failing call.
  UINTN count = 9;
  EXPECT_EQ(Analyze("", &count), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Analyze("<version> 1\r\n<path> /a/b\r\n", &count), EFI_NOT_FOUND);  // No release date.
  // 25 records: only 20 are read.
  std::string many;
  // Versions rise from 600 to 624, so the five records past the limit are the highest ones. With
  // 20 records read, the best version is 619 and not 624.
  for (int i = 0; i < 25; i++) {
    many += "<version> " + std::to_string(600 + i) + "\r\n<release-date> 1/1/2020\r\n<path> /r/f" +
            std::to_string(i) + ".zip\r\n";
  }
  EXPECT_EQ(Analyze(many, &count), EFI_SUCCESS);
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(session.IdexDataptr[0].Version, 619u);
}

// UnzipRom reads the archive from ZipData and zipRomSize and leaves the image in Rom and RomSize.
// Both buffers come from the pool and belong to the session, so the fixture frees whichever are
// set.
class ZipTest : public ::testing::Test {
 protected:
  // Unpacking also writes the global gStg2BackupFileNames1, which outlives the session of a single
  // test, so the module state is reset as well.
  void SetUp() override { ResetUpdateIndexState(); }
  void TearDown() override {
    if (session.Rom != nullptr) {
      gBS->FreePool(session.Rom);
    }
    if (session.ZipData != nullptr) {
      gBS->FreePool(session.ZipData);
    }
  }
  // Puts an archive in the session as a finished download would and unpacks it. The former archive
  // is freed first because the pointer is about to be overwritten. The new buffer has exactly the
  // size of the archive, so the reader has no spare bytes behind a truncated one.
  EFI_STATUS Unzip(const std::vector<uint8_t> &zip) {
    if (session.ZipData != nullptr) {
      gBS->FreePool(session.ZipData);
    }
    gBS->AllocatePool(EfiBootServicesData, zip.size(), reinterpret_cast<VOID **>(&session.ZipData));
    std::memcpy(session.ZipData, zip.data(), zip.size());
    session.zipRomSize = zip.size();
    return UnzipRom(&session);
  }
  HTTP_SESSION session = {};
};

TEST_F(ZipTest, ArchiveTable) {
  std::vector<uint8_t> image(200000);
  // The first term repeats every 256 bytes and the second changes every 512, so neighbouring
  // blocks differ: byte 0 is 0 and byte 512 is 1. A block unpacked to the wrong place then fails
  // the comparison.
  for (size_t i = 0; i < image.size(); i++) {
    image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  }
  std::vector<uint8_t> good = tools::update::MakeZip("KESTR0603.ROM", image);
  ASSERT_EQ(Unzip(good), EFI_SUCCESS);
  ASSERT_EQ(session.RomSize, image.size());
  EXPECT_EQ(std::memcmp(session.Rom, image.data(), image.size()), 0);
  EXPECT_EQ(Narrow(session.outFileName), "KESTR0603.ROM");
  EXPECT_EQ(Narrow(gStg2BackupFileNames1), "\\KESTR0603.ROM");

  // Returns a copy of the good archive with one little-endian field overwritten, so each bad row
  // differs from a working archive in a single value. For example 1000 at offset 22 is stored as
  // E8 03 00 00.
  auto patched = [&](size_t offset, uint32_t value, int bytes) {
    std::vector<uint8_t> zip = good;
    for (int i = 0; i < bytes; i++) {
      zip[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return zip;
  };
  // The offsets are those of the ZIP local file header: 0 signature, 6 flags, 8 method, 18
  // compressed size, 22 uncompressed size, 26 name length. The value 8 in the flags sets bit 3,
  // which moves the sizes and the CRC behind the data. The fixed part of the header is 30 bytes
  // long, so the 29-byte row ends one byte short of it.
  struct Case {
    const char *name;
    std::vector<uint8_t> zip;
    EFI_STATUS expected;
  } cases[] = {
      {"wrong CRC", tools::update::MakeZip("a.rom", image, true), EFI_CRC_ERROR},
      {"truncated data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), EFI_VOLUME_CORRUPTED},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 29), EFI_VOLUME_CORRUPTED},
      {"no name", patched(26, 0, 2), EFI_VOLUME_CORRUPTED},
      {"stored method", patched(8, 0, 2), EFI_UNSUPPORTED},
      {"data descriptor", patched(6, 8, 2), EFI_UNSUPPORTED},
      {"lying compressed size", patched(18, 0xFFFFFFF0, 4), EFI_VOLUME_CORRUPTED},
      {"lying uncompressed size", patched(22, 1000, 4), EFI_VOLUME_CORRUPTED},
      {"huge uncompressed size", patched(22, 0xF0000000, 4), EFI_VOLUME_CORRUPTED},
      {"not a ZIP", patched(0, 0x12345678, 4), EFI_VOLUME_CORRUPTED},
  };
  // The rows run on the session that unpacked the good archive. Rom and RomSize are not cleared
  // between them, and the check after the loop depends on that.
  for (const Case &test : cases) {
    EXPECT_EQ(Unzip(test.zip), test.expected) << test.name;
  }
  // A refused archive leaves the last good image in place.
  EXPECT_EQ(session.RomSize, image.size());
}

// What follows the last "/", "\" or ":" is kept and characters such as "*" and "?" become "_", so
// "a b:c*?.rom" gives "\c__.rom". If nothing usable remains, as with ".." or a name ending in "/",
// the fixed name Download.bin is used. The result therefore can't name another directory.
TEST(UpdateNames, BackupFileNameIsSanitised) {
  struct Case {
    const char *member;
    const char *expected;
  } cases[] = {
      {"KESTR0603.ROM", "\\KESTR0603.ROM"},
      {"dir/sub/FW.bin", "\\FW.bin"},
      {"..\\..\\EFI\\BOOT\\BOOTX64.EFI", "\\BOOTX64.EFI"},
      {"a b:c*?.rom", "\\c__.rom"},
      {"..", "\\Download.bin"},
      {"dir/", "\\Download.bin"},
  };
  for (const Case &test : cases) {
    CHAR16 out[UPDATE_NAME_CHARS];
    // The capacity is counted in CHAR16 units, not bytes. The member name comes with its length
    // because names inside a ZIP have no terminating zero.
    MakeBackupFileName(test.member, std::strlen(test.member), out, UPDATE_NAME_CHARS);
    EXPECT_EQ(Narrow(out), test.expected) << test.member;
  }
}

// The board with an address, an HTTP session towards the peer, and a USB drive.
class HttpNetTest : public nettest::NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    // Returning here does not skip the test body, so each test asks ready() again before it uses
    // the network.
    if (!ready()) {
      return;
    }
    ResetDnsState();
    ResetHttpState();
    ResetUpdateIndexState();
    mRoot = std::filesystem::path("/tmp") / (mNetwork.peer.name() + "-www");
    mUsb = std::filesystem::path("/tmp") / (mNetwork.peer.name() + "-usb");
    // The folder for the drive has to exist before it is attached below. Both folders carry the
    // name of the peer, which keeps them apart from those of another test network.
    std::filesystem::create_directories(mRoot);
    std::filesystem::create_directories(mUsb);
    ASSERT_NE(host::AttachUsbFolder(mUsb.string()), nullptr);
    EFI_IP4_CONFIG2_PROTOCOL *config = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(mNic, &gEfiIp4Config2ProtocolGuid, reinterpret_cast<VOID **>(&config)), EFI_SUCCESS);
    mStation = nettest::EfiAddress(mNetwork, 30);
    mMask = {{255, 255, 255, 0}};
    EFI_IP4_CONFIG2_MANUAL_ADDRESS manual = {mStation, mMask};
    ASSERT_EQ(config->SetData(config, Ip4Config2DataTypeManualAddress, sizeof(manual), &manual), EFI_SUCCESS);
    // These are copies of the templates, so the image handle set here and the sessions set in
    // Connect do not change the templates themselves.
    mHttp = gHttpProtocolTemplate;
    mHttp.ImageHandle = host::CoreImageHandle();
    mDownload = gDownloadProtocolTemplate;
  }
  // The session is freed while the network is still up, because it may hold a connection over the
  // board's NIC. The folders are removed with an error code so that a failure can't throw out of
  // the teardown; after an early return from SetUp both paths are simply empty.
  void TearDown() override {
    if (mSession != nullptr) {
      FreeHttpSession(mSession);
    }
    ResetDnsState();
    NetFixture::TearDown();
    std::error_code code;
    std::filesystem::remove_all(mRoot, code);
    std::filesystem::remove_all(mUsb, code);
  }

  // A session connected to the server at last byte `server`.
  EFI_STATUS Connect(int server) {
    // Setting the resolved address directly takes the place of a DNS lookup.
    gResolvedServerAddress = nettest::EfiAddress(mNetwork, server);
    // HTTPInit stores the new session in mSession, so a caller that connects twice must free the
    // old session first. Both protocol copies then have to point at the same session. The check is
    // an EXPECT because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(mHttp.HTTPInit(&mHttp, &mSession, mStation, mMask), EFI_SUCCESS);
    mHttp.Session = mSession;
    mDownload.Session = mSession;
    return mHttp.HTTPConnect(&mHttp, mNic, nullptr, mSession);
  }

  // The bytes depend on the seed and shift by one every 2048 bytes: with seed 1, byte 0 is 1 and
  // byte 2048 is 2. Images with different seeds differ, and so do neighbouring blocks of one
  // image.
  std::vector<uint8_t> Image(size_t size, uint8_t seed) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; i++) {
      image[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 11));
    }
    return image;
  }

  // A file that is missing reads as an empty vector, so comparing it with a non-empty image fails
  // as it should.
  std::vector<uint8_t> ReadUsb(const std::string &name) {
    std::ifstream in(mUsb / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path mRoot, mUsb;
  EFI_IPv4_ADDRESS mStation, mMask;
  NOVU_HTTP_PROTOCOL mHttp;
  NOVU_DOWNLOAD_PROTOCOL mDownload;
  // Set by Connect and freed in TearDown. It stays null until a test connects.
  HTTP_SESSION *mSession = nullptr;
  nettest::Nginx mNginx;
};

TEST_F(HttpNetTest, IndexAndArchiveFromNginx) {
  if (!ready()) {
    return;
  }
  // The extra 17 bytes keep the size off round buffer sizes, so the last piece of the image is a
  // short one.
  std::vector<uint8_t> newer = Image(3 * 1024 * 1024 + 17, 1);
  std::vector<uint8_t> older = Image(100000, 2);
  std::vector<tools::update::UpdateRecord> records(2);
  records[0].version = "0602";
  records[0].path = "/pub/NOVU/mb/rom/KESTR0602.zip";
  records[0].member = "KESTR0602.ROM";
  records[0].image = older;
  records[1].version = "0603";
  records[1].date = "1/12/2026";
  records[1].path = "/pub/NOVU/mb/rom/KESTR0603.zip";
  records[1].member = "KESTR0603.ROM";
  records[1].image = newer;
  std::string error;
  ASSERT_TRUE(tools::update::WriteUpdateTree(mRoot.string(), tools::update::kDefaultIndexPath, records, &error)) << error;
  ASSERT_TRUE(mNginx.Start(mNetwork, mRoot.string(), mNetwork.peerAddress)) << mNginx.log();
  ASSERT_EQ(Connect(1), EFI_SUCCESS);

  ASSERT_EQ(mHttp.GET_Idx(&mHttp, mSession, "update.test", tools::update::kDefaultIndexPath), EFI_SUCCESS);
  ASSERT_EQ(mSession->IndexCount, 2);
  const UPDATE_INDEX_RECORD &summary = mSession->IdexDataptr[0];
  EXPECT_EQ(summary.Version, 603u);
  EXPECT_EQ(summary.Year, 26);
  // ROMPath ends without a separator, so one has to be put back to form the request path.
  std::string path = Narrow(summary.ROMPath) + "/" + Narrow(summary.Name);
  EXPECT_EQ(path, "/pub/NOVU/mb/rom/KESTR0603.zip");

  // The archive on a new connection: unpacked, checked and copied to the USB drive.
  UINT8 *image = nullptr;
  UINTN size = 0;
  ASSERT_EQ(mDownload.Download_File(&mDownload, "update.test", path.c_str(), 1, 1, &image, &size), EFI_SUCCESS)
      << mNginx.log();
  ASSERT_EQ(size, newer.size());
  EXPECT_EQ(std::memcmp(image, newer.data(), size), 0);
  EXPECT_EQ(ReadUsb("KESTR0603.ROM"), newer);
  // Both start at 1 so that the zeros expected after the download must have been written by the
  // call.
  UINTN total = 1, received = 1;
  mDownload.GetDownloadProgress(&mDownload, &total, &received);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(received, 0u);

  // A shorter copy replaces the file whole; the archive alone is copied under the last name.
  records[1].image = Image(5000, 3);
  ASSERT_TRUE(tools::update::WriteUpdateTree(mRoot.string(), tools::update::kDefaultIndexPath, records, &error));
  ASSERT_EQ(mDownload.Download_File(&mDownload, "update.test", path.c_str(), 1, 1, &image, &size), EFI_SUCCESS);
  // The whole file is compared. If the 5000 bytes had been written over the old 3 MB file without
  // truncating it, the old tail would make this fail.
  EXPECT_EQ(ReadUsb("KESTR0603.ROM"), records[1].image);

  // A file the server does not have: 404, nothing stored.
  EXPECT_EQ(mDownload.Download_File(&mDownload, "update.test", "/pub/missing.zip", 1, 1, &image, &size), HTTP_FAILURE);
  // Header injection through the path is refused before anything is sent.
  EXPECT_EQ(mDownload.Download_File(&mDownload, "update.test", "/a HTTP/1.1\r\nX: y", 1, 0, &image, &size),
            HTTP_FAILURE);
}

// What a timer read of the download progress saw, as the front end's progress bar reads it.
struct ProgressSample {
  UINTN total;
  UINTN received;
};
// The timer event is created with a null context, so the notify function finds its protocol and
// its sample list through these two pointers. Both must be set before the timer starts, and what
// they point to must live until the event is closed.
NOVU_DOWNLOAD_PROTOCOL *sSampled = nullptr;
std::vector<ProgressSample> *sSamples = nullptr;

// Runs from the timer while Download_File is still busy in the test body. A read that fails adds
// no sample.
VOID EFIAPI SampleProgress(EFI_EVENT, VOID *) {
  ProgressSample sample = {};
  if (sSampled->GetDownloadProgress(sSampled, &sample.total, &sample.received) == EFI_SUCCESS) {
    sSamples->push_back(sample);
  }
}

TEST_F(HttpNetTest, ProgressGrowsDuringTheDownload) {
  if (!ready()) {
    return;
  }
  std::vector<tools::update::UpdateRecord> records(1);
  records[0].path = "/rom/BIG.zip";
  records[0].member = "BIG.ROM";
  // The image is large so that the transfer spans many timer periods; a short body could arrive
  // between two samples.
  records[0].image = Image(4 * 1024 * 1024, 5);
  std::string error;
  ASSERT_TRUE(tools::update::WriteUpdateTree(mRoot.string(), tools::update::kDefaultIndexPath, records, &error)) << error;
  // Progress counts the bytes of the archive as it is sent, so the expected total is the size of
  // the ZIP and not the 4 MB of the image.
  UINTN archiveSize = std::filesystem::file_size(mRoot / "rom/BIG.zip");
  ASSERT_TRUE(mNginx.Start(mNetwork, mRoot.string(), mNetwork.peerAddress)) << mNginx.log();
  ASSERT_EQ(Connect(1), EFI_SUCCESS);

  std::vector<ProgressSample> samples;
  sSampled = &mDownload;
  sSamples = &samples;
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SampleProgress, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 10000), EFI_SUCCESS);  // Every millisecond.
  UINT8 *image = nullptr;
  UINTN size = 0;
  EFI_STATUS status = mDownload.Download_File(&mDownload, "update.test", "/rom/BIG.zip", 1, 0, &image, &size);
  // The event is closed before the status is asserted. A failing ASSERT returns from the test, and
  // a running timer would then add samples to a vector that no longer exists.
  gBS->CloseEvent(timer);
  ASSERT_EQ(status, EFI_SUCCESS);
  ASSERT_EQ(size, records[0].image.size());

  // While the body came in, the total was the archive's Content-Length and the count grew
  // towards it; before and after, both are 0.
  size_t during = 0;
  // Kept across samples whose total is 0, so the count may not fall back even if such a sample
  // lies between two others.
  UINTN last = 0;
  for (const ProgressSample &sample : samples) {
    if (sample.total == 0) {
      EXPECT_EQ(sample.received, 0u);
      continue;
    }
    EXPECT_EQ(sample.total, archiveSize);
    EXPECT_LE(sample.received, sample.total);
    EXPECT_GE(sample.received, last);
    last = sample.received;
    // Adds 1 for a sample strictly between nothing and everything. At least two are required
    // below, since a count that jumped from 0 to the full size would pass the other checks.
    during += sample.received > 0 && sample.received < sample.total;
  }
  EXPECT_GT(during, 1u) << samples.size() << " samples";
  UINTN total = 1, received = 1;
  mDownload.GetDownloadProgress(&mDownload, &total, &received);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(received, 0u);
}

TEST_F(HttpNetTest, CrcMismatchLeavesTheDrivesAlone) {
  if (!ready()) {
    return;
  }
  std::vector<tools::update::UpdateRecord> records(1);
  records[0].path = "/rom/BAD.zip";
  records[0].member = "BAD.ROM";
  records[0].image = Image(50000, 4);
  // The archive is complete and well formed apart from this checksum, so the download itself
  // succeeds and the refusal comes from the unpacking.
  records[0].corruptCrc = true;
  std::string error;
  ASSERT_TRUE(tools::update::WriteUpdateTree(mRoot.string(), tools::update::kDefaultIndexPath, records, &error));
  ASSERT_TRUE(mNginx.Start(mNetwork, mRoot.string(), mNetwork.peerAddress)) << mNginx.log();
  ASSERT_EQ(Connect(1), EFI_SUCCESS);
  UINT8 *image = nullptr;
  UINTN size = 0;
  EXPECT_EQ(mDownload.Download_File(&mDownload, "update.test", "/rom/BAD.zip", 1, 1, &image, &size), EFI_CRC_ERROR);
  // The copy flag is set, as in the successful download, so an empty drive shows that the CRC is
  // checked before anything is copied.
  EXPECT_TRUE(std::filesystem::is_empty(mUsb));
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(HttpNetTest, HostileServersAreRefused) {
  if (!ready()) {
    return;
  }
  // Gives the peer a second address, where the crafted servers can take port 80.
  ASSERT_EQ(mNetwork.peer.Run("ip addr add " + nettest::Address(mNetwork, 4) + "/24 dev " + mNetwork.peerIfname), 0);
  // Faults in the head end as HTTP_FAILURE. The huge length fits in 64 bits, so it is refused for
  // its size and not for overflow. The truncated body delivers 9 of 1000 bytes before the
  // connection closes, hence EFI_CONNECTION_FIN. The silent server holds the connection for 40
  // seconds, so the client's own timeout has to end the wait sooner.
  struct Case {
    const char *name;
    std::string response;
    int hangMs;
    EFI_STATUS expected;
  } cases[] = {
      {"huge Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc", 0, HTTP_FAILURE},
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this", 0, EFI_CONNECTION_FIN},
      {"garbage headers", "HTTP/1.1 200 OK\r\n\x01\x02\x03\r\n\r\nzz", 0, HTTP_FAILURE},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", 0, HTTP_FAILURE},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0, HTTP_FAILURE},
      {"silent", "", 40000, EFI_TIMEOUT},
  };
  for (const Case &test : cases) {
    nettest::TcpPeer server;
    ASSERT_TRUE(server.Start(mNetwork.peer, nettest::Address(mNetwork, 4), 80,
                             [&](const std::string &) { return test.response; }, test.hangMs));
    // Connect overwrites mSession, so the session of the previous row is freed here. Clearing the
    // pointer keeps TearDown from freeing it again if the row fails before a new one is made.
    if (mSession != nullptr) {
      FreeHttpSession(mSession);
      mSession = nullptr;
    }
    // The server must already be listening, because connecting the session opens the TCP
    // connection.
    ASSERT_EQ(Connect(4), EFI_SUCCESS) << test.name;
    UINT8 *image = nullptr;
    UINTN size = 0;
    EXPECT_EQ(mDownload.Download_File(&mDownload, "update.test", "/rom/x.zip", 1, 1, &image, &size), test.expected)
        << test.name;
    // A failed download must not leave a partial archive in the session.
    EXPECT_EQ(mSession->ZipData, nullptr) << test.name;
    EXPECT_TRUE(std::filesystem::is_empty(mUsb)) << test.name;
  }
}

// No server is started, so the refusal comes from the TCP connection. HTTPInit has already made
// the session by then, which is why the second call can use it to test a null NIC handle.
TEST_F(HttpNetTest, NoServerListening) {
  if (!ready()) {
    return;
  }
  EXPECT_EQ(Connect(1), EFI_CONNECTION_REFUSED);
  EXPECT_EQ(mHttp.HTTPConnect(&mHttp, nullptr, nullptr, mSession), EFI_ABORTED);
}

}  // namespace

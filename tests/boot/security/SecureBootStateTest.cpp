// Signature-list checks, the secure-boot key state in SecureVarPresent from lists made by
// efitools and openssl, the mode variables handed to the engine's cache, and the TPM page bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/security/SecureBootState.h"
#include "engine/EngineState.h"
#include "engine/cache/VariableCache.h"
#include "host/am4/Am4Board.h"
#include "host/core/HostCore.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/PlatformTpm.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plants signature lists and mode flags as UEFI variables, runs the boot code over them and
// compares the bytes it derives. Lists come either from List, which lays out the header by hand,
// or from MadeKeys, which has openssl and efitools build real ones. SetRaw stores them,
// RunSecureBootKeyCheck reduces them to six state bytes, and SecureVarPresent reads these back.
// The cache tests must plant variables before LoadVariableCache, since they then look for
// differences between the loaded copy and the refreshed one. Within a test, variables keep their
// contents from one run to the next, so the order of steps matters.
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Attributes used for the key variables. SetRaw still stores the bare list, with no authentication
// header in front of it.
constexpr UINT32 kAuth = kNvBsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

// Writes V little-endian, so 200 becomes C8 00 00 00. There is no bounds check: at + 4 must not
// exceed the buffer's size.
void Put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// One list of Count signatures of SignatureSize bytes (owner GUID filled with 0x11, data with Fill).
Bytes List(const EFI_GUID &Type, uint32_t SignatureSize, uint32_t Count, uint8_t Fill = 0x5A, uint32_t HeaderSize = 0) {
  // The fixed header takes 28 bytes: type GUID 16, then three 32-bit sizes. Three signatures of 48
  // bytes give 28 + 144 = 172 bytes. Fill also covers the optional signature header.
  Bytes b(28 + HeaderSize + static_cast<size_t>(SignatureSize) * Count, Fill);
  std::memcpy(b.data(), &Type, 16);
  // The list size counts its own header, which is what lets lists joined by Cat be walked from one
  // start to the next.
  Put32(b, 16, static_cast<uint32_t>(b.size()));
  Put32(b, 20, HeaderSize);
  Put32(b, 24, SignatureSize);
  for (uint32_t i = 0; i < Count; i++) {
    // The min keeps the owner GUID inside its signature when a caller asks for signatures shorter
    // than 16 bytes.
    std::memset(b.data() + 28 + HeaderSize + i * SignatureSize, 0x11, std::min<uint32_t>(16, SignatureSize));
  }
  return b;
}

// Joins the parts in order without padding, so each list starts exactly where the one before it
// ends.
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes &p : Parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A file that can't be opened yields an empty vector rather than an error, so callers have to look
// at the size. The stream-buffer iterators keep whitespace bytes, which binary data needs.
Bytes ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keys made once per program by openssl, turned into signature lists by efitools.
struct Keys {
  // pkDer is the certificate inside pkEsl without list header and owner GUID, kept so that the two
  // can be compared.
  Bytes pkEsl, kekEsl, dbEsl, db2Esl, pkDer;
  std::string pkDigestHex;
  // Stays false when a step fails; tests assert it before they use the other fields.
  bool made = false;
};

// Runs the tools on the first call and hands out the same object afterwards, since making four RSA
// keys is slow.
const Keys &MadeKeys() {
  static Keys keys;
  static bool tried = false;
  if (tried) {
    return keys;
  }
  // Set before the work starts, so a failure is reported once and later callers get the empty keys
  // with made still false.
  tried = true;
  const std::string dir = am4_test::TempPath("sbkeys");
  int status = 0;
  // set -e ends the script at the first failing command, which is how a missing tool shows up as a
  // nonzero status.
  std::string script = "set -e; mkdir -p " + dir + "; cd " + dir + ";";
  for (const char *name : {"PK", "KEK", "db", "db2"}) {
    // Each name gets its own key pair, so the four certificates differ in more than their subject.
    // -nodes leaves the private key unencrypted and so avoids a passphrase prompt.
    script += std::string(" openssl req -new -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj '/CN=Test ") + name +
              "/' -keyout " + name + ".key -out " + name + ".crt >/dev/null 2>&1;" +
              " cert-to-efi-sig-list -g 11111111-2222-3333-4444-555555555555 " + name + ".crt " + name + ".esl;";
  }
  // With -r the digest comes first on the line and the file name after it, so the first 64
  // characters are the SHA-256 in hex.
  script += " openssl x509 -in PK.crt -outform DER -out PK.der; openssl dgst -sha256 -r PK.der > PK.sha";
  std::string output = am4_test::Run(script, &status);
  if (status != 0) {
    ADD_FAILURE() << "making keys: " << output;
    return keys;
  }
  keys.pkEsl = ReadFile(dir + "/PK.esl");
  keys.kekEsl = ReadFile(dir + "/KEK.esl");
  keys.dbEsl = ReadFile(dir + "/db.esl");
  keys.db2Esl = ReadFile(dir + "/db2.esl");
  keys.pkDer = ReadFile(dir + "/PK.der");
  Bytes sha = ReadFile(dir + "/PK.sha");
  // The min avoids reading past a short or missing digest file; the string then stays under 64
  // characters and made ends up false.
  keys.pkDigestHex = std::string(sha.begin(), sha.begin() + std::min<size_t>(64, sha.size()));
  // The files are already in memory, so the status of this removal is not looked at.
  am4_test::Run("rm -rf " + dir, &status);
  keys.made = !keys.pkEsl.empty() && keys.pkDigestHex.size() == 64;
  return keys;
}

// ASSERT_EQ in a helper returns only from the helper: a failed write marks the test as failed, but
// the caller goes on with its next line.
void SetRaw(const char16_t *Name, const EFI_GUID &Guid, uint32_t Attributes, const Bytes &Data) {
  ASSERT_EQ(host::SetVariableRaw(Name, Guid, Attributes, Data.data(), Data.size()), EFI_SUCCESS);
}

// The bytes stand for dbx, dbt, two for dbr and db, then KEK and PK last. Values: 0 absent, 1
// present, 2 equal to the default, 3 default contained among more lists, 4 known test certificate.
Bytes SecureVarPresent() { return cachetest::GetNv(u"SecureVarPresent", gSecureVarPresentGuid); }

struct ListCase {
  const char *name;
  Bytes buffer;
  EFI_STATUS status;
  // Expected number of signatures over the accepted lists together; compared only when the status
  // is success.
  UINTN count;
};

TEST(CheckSignatureListBuffer, AcceptsSoundListsAndRefusesBrokenOnes) {
  const Bytes sha3 = List(gEfiCertSha256Guid, 48, 3);
  Bytes tooBigSize = List(gEfiCertSha256Guid, 48, 1);
  Put32(tooBigSize, 16, 200);  // Claims more than the buffer holds.
  // Cut to 172 + 20 bytes: 20 is less than the 28 of a header, so the walk ends there and the
  // first list's three signatures still count.
  Bytes tail = Cat({sha3, List(gEfiCertSha256Guid, 48, 1)});
  tail.resize(sha3.size() + 20);  // A partial header after the first list.
  // The second list claims 28 + 96 = 124 bytes but only 60 remain. This too ends the walk with
  // success, unlike a first list that is too long.
  Bytes longTail = Cat({sha3, List(gEfiCertSha256Guid, 48, 2)});
  longTail.resize(sha3.size() + 60);  // A whole header whose list runs past the end.
  const EFI_GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  Bytes big = List(gEfiCertSha256Guid, 16 + 32, 1);
  Bytes oversized(SIGNATURE_LIST_MAX_SIZE + 1, 0);
  // Counts add up over lists: 3 + 1 for two lists, seven times 1 for the accepted types. A
  // signature size of 40 is refused because the 48 bytes after the header leave a remainder of 8.
  // The list at the limit is 28 + (0x20000 - 28), exactly 0x20000 bytes. A broken list after a
  // sound one refuses the whole buffer, whereas a cut-off tail does not.
  const ListCase cases[] = {
      {"three sha256 of 48 bytes", sha3, EFI_SUCCESS, 3},
      {"two lists", Cat({sha3, List(gEfiCertX509Guid, 300, 1)}), EFI_SUCCESS, 4},
      {"every accepted type",
       Cat({List(gEfiCertX509Sha256Guid, 64, 1), List(gEfiCertX509Sha384Guid, 64, 1),
            List(gEfiCertX509Sha512Guid, 80, 1), List(gEfiCertRsa2048Guid, 272, 1),
            List(gEfiCertRsa2048Sha256Guid, 48, 1), List(gEfiCertRsa2048Sha1Guid, 36, 1),
            List(gEfiCertExternalManagementGuid, 17, 1)}),
       EFI_SUCCESS, 7},
      {"signature header of 4 bytes", List(gEfiCertSha256Guid, 48, 1, 0x5A, 4), EFI_SECURITY_VIOLATION, 0},
      {"unknown type", List(unknown, 48, 1), EFI_SECURITY_VIOLATION, 0},
      {"list of 44 bytes", List(gEfiCertSha256Guid, 16, 1), EFI_SECURITY_VIOLATION, 0},
      {"signature size 0", [] { Bytes b = List(gEfiCertSha256Guid, 48, 1); Put32(b, 24, 0); return b; }(),
       EFI_SECURITY_VIOLATION, 0},
      {"signature shorter than its owner", [] { Bytes b = List(gEfiCertSha256Guid, 48, 1); Put32(b, 24, 12); return b; }(),
       EFI_SECURITY_VIOLATION, 0},
      {"signatures not filling the list", [] { Bytes b = List(gEfiCertSha256Guid, 48, 1); Put32(b, 24, 40); return b; }(),
       EFI_SECURITY_VIOLATION, 0},
      {"first list larger than the buffer", tooBigSize, EFI_SECURITY_VIOLATION, 0},
      {"buffer shorter than a header", Bytes(20, 0), EFI_SECURITY_VIOLATION, 0},
      {"empty buffer", Bytes(), EFI_SECURITY_VIOLATION, 0},
      {"partial header after a list", tail, EFI_SUCCESS, 3},
      {"short next list", longTail, EFI_SUCCESS, 3},
      {"a bad second list", Cat({sha3, List(unknown, 48, 1)}), EFI_SECURITY_VIOLATION, 0},
      {"buffer over 0x20000 bytes", oversized, EFI_SECURITY_VIOLATION, 0},
      {"one list at the size limit", List(gEfiCertSha256Guid, 0x20000 - 28, 1), EFI_SUCCESS, 1},
  };
  for (const ListCase &c : cases) {
    // An odd starting value shows whether the count was written; 0 could not be told from a count
    // of zero.
    UINTN count = 77;
    const uint8_t dummy = 0;
    // An empty vector may return a null data pointer. The dummy byte keeps the pointer valid, so
    // this case tests size 0 alone; the null pointer has its own check after the loop.
    EFI_STATUS status = CheckSignatureListBuffer(c.buffer.empty() ? &dummy : c.buffer.data(), c.buffer.size(), &count);
    EXPECT_EQ(status, c.status) << c.name;
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(count, c.count) << c.name;
    } else {
      EXPECT_EQ(count, 77u) << c.name;  // Not written on failure.
    }
  }
  EXPECT_EQ(CheckSignatureListBuffer(nullptr, 0, nullptr), EFI_SECURITY_VIOLATION);
  // The count pointer is optional: a sound list is accepted without one.
  EXPECT_EQ(CheckSignatureListBuffer(sha3.data(), sha3.size(), nullptr), EFI_SUCCESS);
}

TEST(CheckSignatureListBuffer, TakesEfitoolsLists) {
  const Keys &keys = MadeKeys();
  ASSERT_TRUE(keys.made);
  UINTN count = 0;
  Bytes both = Cat({keys.dbEsl, keys.db2Esl});
  ASSERT_EQ(CheckSignatureListBuffer(both.data(), both.size(), &count), EFI_SUCCESS);
  // cert-to-efi-sig-list puts one certificate in each list, so two joined files give 2.
  EXPECT_EQ(count, 2u);
  // The certificate is the list's only signature, after its owner GUID.
  ASSERT_GE(keys.pkEsl.size(), 44 + keys.pkDer.size());
  // 44 is the 28-byte list header plus the 16-byte owner GUID.
  EXPECT_EQ(Bytes(keys.pkEsl.begin() + 44, keys.pkEsl.end()), keys.pkDer);
}

// Installs the board before each test. The test-certificate check needs the hash protocol that
// comes with it; tests written with plain TEST run without a board.
class SecureKeyStateTest : public ::testing::Test {
 protected:
  void SetUp() override { am4_test::Install(); }
};

// Runs the check three times over variables that are changed in between, so each round shows which
// state bytes move and which stay.
TEST_F(SecureKeyStateTest, StatesFromEfitoolsKeys) {
  const Keys &keys = MadeKeys();
  ASSERT_TRUE(keys.made);
  // dbx absent; dbt present without a default; db is dbDefault and one more list; KEK is its
  // default; PK is its default.
  SetRaw(u"dbt", gEfiImageSecurityDatabaseGuid, kAuth, keys.db2Esl);
  SetRaw(u"db", gEfiImageSecurityDatabaseGuid, kAuth, Cat({keys.dbEsl, keys.db2Esl}));
  // Defaults live under the global variable GUID, even for databases that themselves use the image
  // security GUID.
  SetRaw(u"dbDefault", gEfiGlobalVariableGuid, kBs, keys.dbEsl);
  SetRaw(u"KEK", gEfiGlobalVariableGuid, kAuth, keys.kekEsl);
  SetRaw(u"KEKDefault", gEfiGlobalVariableGuid, kBs, keys.kekEsl);
  SetRaw(u"PK", gEfiGlobalVariableGuid, kAuth, keys.pkEsl);
  SetRaw(u"PKDefault", gEfiGlobalVariableGuid, kBs, keys.pkEsl);
  // dbr holds the default at its second list: the default is found at any list start.
  SetRaw(u"dbr", gEfiImageSecurityDatabaseGuid, kAuth, Cat({keys.db2Esl, keys.kekEsl}));
  SetRaw(u"dbrDefault", gEfiGlobalVariableGuid, kBs, keys.kekEsl);
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);  // DeployedMode is not there.
  // Six bytes are there despite EFI_NOT_FOUND, so the key states are written before the mode
  // variables are read. db and dbr both give 3, with the default at the first list in one and at
  // the second in the other.
  EXPECT_EQ(SecureVarPresent(), (Bytes{0, 1, 3, 3, 2, 2}));
  UINT32 attributes = 0;
  UINTN size = 6;
  UINT8 data[6];
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"SecureVarPresent"), &gSecureVarPresentGuid, &attributes, &size, data),
            EFI_SUCCESS);
  // Boot-service access only: the variable is volatile and not visible at runtime.
  EXPECT_EQ(attributes, kBs);

  // A default larger than its key, or one that differs, is no match.
  SetRaw(u"KEKDefault", gEfiGlobalVariableGuid, kBs, Cat({keys.kekEsl, keys.dbEsl}));
  SetRaw(u"PKDefault", gEfiGlobalVariableGuid, kBs, keys.kekEsl);
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);
  // KEK and PK drop from 2 to 1, while the four database bytes stay as they were.
  EXPECT_EQ(SecureVarPresent(), (Bytes{0, 1, 3, 3, 1, 1}));

  // The PK's certificate as a known test certificate: PK is 4 although it equals its default,
  // and so is dbt's first list (a different certificate) not.
  SetRaw(u"PKDefault", gEfiGlobalVariableGuid, kBs, keys.pkEsl);
  // The PK's certificate is now KEK's second list, so a 4 for KEK shows that lists after the first
  // are hashed too.
  SetRaw(u"KEK", gEfiGlobalVariableGuid, kAuth, Cat({keys.kekEsl, keys.pkEsl}));
  for (size_t i = 0; i < 32; i++) {
    // Turns two hex characters into one byte, "a1" into 0xA1, and puts the PK's digest into the
    // table the check compares against.
    gKnownTestCertificateDigests[1].Bytes[i] = static_cast<uint8_t>(std::stoi(keys.pkDigestHex.substr(2 * i, 2), nullptr, 16));
  }
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);
  // The db lists keep 3 and dbt keeps 1, since their certificates have other digests.
  EXPECT_EQ(SecureVarPresent(), (Bytes{0, 1, 3, 3, 4, 4}));
}

TEST(SecureKeyState, WithoutHashProtocolNoTestCertificateCheck) {
  const Keys &keys = MadeKeys();
  ASSERT_TRUE(keys.made);  // No board: no hash protocol.
  SetRaw(u"PK", gEfiGlobalVariableGuid, kAuth, keys.pkEsl);
  SetRaw(u"PKDefault", gEfiGlobalVariableGuid, kBs, keys.pkEsl);
  // The digest is entered so that PK would come out as 4 if it could be hashed. The expected 2
  // therefore shows that the check is skipped and the default comparison still runs.
  for (size_t i = 0; i < 32; i++) {
    gKnownTestCertificateDigests[0].Bytes[i] = static_cast<uint8_t>(std::stoi(keys.pkDigestHex.substr(2 * i, 2), nullptr, 16));
  }
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);
  EXPECT_EQ(SecureVarPresent(), (Bytes{0, 0, 0, 0, 0, 2}));
}

TEST_F(SecureKeyStateTest, AllAbsentAndBrokenKeys) {
  // With no keys at all the pass still writes its variable, as six zeros.
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);
  EXPECT_EQ(SecureVarPresent(), Bytes(6, 0));
  // A key that is no sound list stops the pass: SecureVarPresent keeps its old value.
  SetRaw(u"PK", gEfiGlobalVariableGuid, kAuth, List(gEfiCertX509Guid, 300, 1));
  // A signature header of 4 bytes makes db unsound while PK is sound. Had the pass stored partial
  // results, PK's byte would have become 1.
  SetRaw(u"db", gEfiImageSecurityDatabaseGuid, kAuth, List(gEfiCertSha256Guid, 48, 1, 0x5A, 4));
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(SecureVarPresent(), Bytes(6, 0));
  // An authenticated-variable file (signed by sign-efi-sig-list) is no list either.
  SetRaw(u"db", gEfiImageSecurityDatabaseGuid, kAuth, Bytes(40, 0x30));
  // The list size field reads 0x30303030 here, far more than the 40 bytes held.
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_SECURITY_VIOLATION);
  // No attributes and no data delete the variable. With db gone the pass reaches its end and PK,
  // which has no default, gives 1.
  SetRaw(u"db", gEfiImageSecurityDatabaseGuid, 0, {});
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_NOT_FOUND);
  EXPECT_EQ(SecureVarPresent(), (Bytes{0, 0, 0, 0, 0, 1}));
}

TEST(SecureKeyState, DefaultComparedOnlyWithinTheKey) {
  // The default would match at the second list start but runs past the key's end there.
  Bytes first = List(gEfiCertSha256Guid, 48, 1, 0x01);
  // Both lists are 76 bytes and differ only in their data bytes, so the key is 152 bytes with list
  // starts at 0 and 76.
  Bytes second = List(gEfiCertSha256Guid, 48, 1, 0x02);
  Bytes key = Cat({first, second});
  Bytes def = Cat({second, second});
  // The default is also 152 bytes. At offset 76 its first half matches, but only 76 bytes of the
  // key remain, so the comparison must not go on.
  EXPECT_EQ(SecureKeyState(key.data(), key.size(), def.data(), key.size()), SECURE_KEY_PRESENT);
  // The second list alone fits exactly at offset 76, which gives the extended state; equality over
  // the whole key gives the plain default state.
  EXPECT_EQ(SecureKeyState(key.data(), key.size(), second.data(), second.size()), SECURE_KEY_DEFAULT_EXTENDED);
  EXPECT_EQ(SecureKeyState(key.data(), key.size(), key.data(), key.size()), SECURE_KEY_DEFAULT);
  EXPECT_EQ(SecureKeyState(key.data(), key.size(), nullptr, 0), SECURE_KEY_PRESENT);
  EXPECT_EQ(SecureKeyState(nullptr, 0, nullptr, 0), SECURE_KEY_ABSENT);
}

TEST(SecureKeyState, ModeVariablesReachTheEngineCache) {
  using cachetest::Record;
  // The stores sit past the engine's fixed indices, as a formset's own stores do.
  std::vector<VARIABLE_INFO> records = cachetest::PlainRecords(30);
  // The sizes must match the variables: six state bytes here, one byte for each mode variable.
  records[26] = Record(u"SecureVarPresent", gSecureVarPresentGuid, VARIABLE_FLAG_EFI_VARSTORE, 6);
  records[27] = Record(u"SetupMode", gEfiGlobalVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 1);
  records[28] = Record(u"SecureBoot", gEfiGlobalVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 1);
  records[29] = Record(u"DeployedMode", gEfiGlobalVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 1);
  cachetest::InstallVariableTable(records);
  SetRaw(u"SetupMode", gEfiGlobalVariableGuid, kBs | EFI_VARIABLE_RUNTIME_ACCESS, {1});
  SetRaw(u"SecureBoot", gEfiGlobalVariableGuid, kBs | EFI_VARIABLE_RUNTIME_ACCESS, {0});
  SetRaw(u"DeployedMode", gEfiGlobalVariableGuid, kBs | EFI_VARIABLE_RUNTIME_ACCESS, {0});
  // Nines are no key state, so finding them in the cache later would mean that it was not
  // refreshed.
  SetRaw(u"SecureVarPresent", gSecureVarPresentGuid, kBs, {9, 9, 9, 9, 9, 9});
  // Loads the old values. The writes after it change only the stored variables, leaving the cache
  // stale until the check runs.
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  SetRaw(u"SetupMode", gEfiGlobalVariableGuid, kBs | EFI_VARIABLE_RUNTIME_ACCESS, {0});
  SetRaw(u"SecureBoot", gEfiGlobalVariableGuid, kBs | EFI_VARIABLE_RUNTIME_ACCESS, {1});
  SetRaw(u"PK", gEfiGlobalVariableGuid, kAuth, List(gEfiCertX509Guid, 300, 1));
  gSetupValuesChanged = 0;
  // The three mode variables exist here, so the result is success instead of the EFI_NOT_FOUND
  // seen without them.
  EXPECT_EQ(RunSecureBootKeyCheck(), EFI_SUCCESS);  // DeployedMode read last.
  EXPECT_EQ(cachetest::CacheBytes(26), (Bytes{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(cachetest::CacheBytes(27), Bytes{0});
  EXPECT_EQ(cachetest::CacheBytes(28), Bytes{1});
  EXPECT_EQ(cachetest::CacheBytes(29), Bytes{0});
  EXPECT_EQ(gSetupValuesChanged, 0);  // The browser's copy is refreshed, not edited.
}

//
// TPM page values.
//

EFI_STATUS EFIAPI FindInCache(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size) {
  if (Name == nullptr || Guid == nullptr || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Serves only Setup, from cache index 0, so Setup has to be the first record. The caller gets a
  // pointer into the cache itself, not a copy. The GUID is checked for null but not compared.
  if (std::u16string(Name) != u"Setup" || gVariableCache == nullptr || gVariableCache[0].Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Data = gVariableCache[0].Data;
  *Size = gVariableCache[0].Size;
  return EFI_SUCCESS;
}

class TpmValuesTest : public ::testing::Test {
 protected:
  // A member because the protocol database keeps its address while the test runs. Only
  // FindVariableInCache is filled in; the other entries stay null.
  SETUP_VARIABLE_ACCESS_PROTOCOL access{};
  EFI_HANDLE handle = nullptr;

  // The order counts: the board first, then the protocol, then the record table and the variable,
  // and the cache load last so that it picks up the prepared bytes. byte40 says whether a TPM is
  // wanted.
  void Start(const host::am4::Am4Description &board, uint8_t byte40) {
    am4_test::Install(board);
    access.FindVariableInCache = FindInCache;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gSetupVariableAccessProtocolGuid, EFI_NATIVE_INTERFACE, &access),
              EFI_SUCCESS);
    cachetest::InstallVariableTable({cachetest::Record(u"Setup", gSetupVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 64)});
    // 0xCC marks bytes the refresh has not written.
    Bytes setup(64, 0xCC);
    setup[40] = byte40;
    SetRaw(u"Setup", gSetupVariableGuid, kNvBsRt, setup);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
};

TEST_F(TpmValuesTest, BoardTpmRecordAndPcrBanks) {
  host::am4::Am4Description board = host::am4::DefaultAm4Board();
  board.tpm.owned = true;
  // Comes back unchanged as byte 20.
  board.tpm.pendingOperation = 0x17;
  Start(board, 1);
  gSetupValuesChanged = 0;
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  Bytes setup = cachetest::CacheBytes(0);
  ASSERT_EQ(setup.size(), 64u);
  // The board: present, enabled, TPM 2.0, enabled, activated, owned, hierarchies on, CRB,
  // SHA-1 and SHA-256 banks, a firmware TPM; PCRBitmap 0x03.
  const std::pair<size_t, uint8_t> expected[] = {
      {9, 1},  {10, 1}, {11, 1}, {12, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 0}, {19, 1}, {20, 0x17},
      {25, 1}, {28, 1}, {29, 2}, {30, 0}, {31, 0}, {32, 0}, {33, 1}, {34, 2}, {35, 0}, {36, 0}, {37, 1},
  };
  // Bytes 28 to 32 each keep one bit of PCRBitmap in place: 0x03 gives 1, 2, 0, 0, 0.
  for (auto [offset, value] : expected) {
    EXPECT_EQ(setup[offset], value) << offset;
  }
  // These offsets lie between or around the written ones and must keep their fill.
  for (size_t untouched : {0, 8, 13, 21, 24, 26, 27, 38, 39}) {
    EXPECT_EQ(setup[untouched], 0xCC) << untouched;
  }
  EXPECT_EQ(setup[40], 1);
  // Many bytes were stored, yet the value is 1 after one refresh.
  EXPECT_EQ(gSetupValuesChanged, 1);

  // Other banks chosen; an unreadable PCRBitmap gives zeros.
  SetRaw(u"PCRBitmap", gPcrBitmapGuid, kNvBsRt, {0x1C});
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  setup = cachetest::CacheBytes(0);
  // 0x1C is 4 + 8 + 0x10, so the two lowest banks turn to 0 and the other three appear with their
  // bit values.
  EXPECT_EQ(Bytes(setup.begin() + 28, setup.begin() + 33), (Bytes{0, 0, 4, 8, 0x10}));
  SetRaw(u"PCRBitmap", gPcrBitmapGuid, kNvBsRt, Bytes(30, 0x1F));  // Longer than 20 bytes.
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  setup = cachetest::CacheBytes(0);
  // 0x1F would have set all five bytes, so the zeros show that the contents were not used.
  EXPECT_EQ(Bytes(setup.begin() + 28, setup.begin() + 33), Bytes(5, 0));
}

TEST_F(TpmValuesTest, NoTpmAnswersAndNoTpmProtocol) {
  host::am4::Am4Description board = host::am4::DefaultAm4Board();
  board.tpm.present = false;
  Start(board, 1);
  // No TPM protocol: nothing written.
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  EXPECT_EQ(cachetest::CacheBytes(0), [] { Bytes b(64, 0xCC); b[40] = 1; return b; }());
  // A TPM record while the TIS page reads all ones: byte 18 says no TPM answers.
  PLATFORM_TPM_INFO info = {};
  // These two flags come out as 4 and 8 in bytes 35 and 36; the other bank bytes stay 0.
  info.Flags = PLATFORM_TPM_FLAG_SM3 | PLATFORM_TPM_FLAG_SHA384;
  info.InterfaceType = 0;
  EFI_HANDLE tpm = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&tpm, &gPlatformTpmProtocolGuid, EFI_NATIVE_INTERFACE, &info), EFI_SUCCESS);
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  Bytes setup = cachetest::CacheBytes(0);
  EXPECT_EQ(setup[18], 1);
  EXPECT_EQ(Bytes(setup.begin() + 33, setup.begin() + 38), (Bytes{0, 0, 4, 8, 0}));
  // TPM not wanted (byte 40 zero): byte 18 is 0.
  uint8_t zero = 0;
  // Changes the cached byte only, which is enough because the refresh finds Setup through the
  // cache.
  ASSERT_EQ(StoreValueInVariableCache(0, 40, 1, &zero), EFI_SUCCESS);
  ASSERT_EQ(RefreshTpmSetupValues(), EFI_SUCCESS);
  EXPECT_EQ(cachetest::CacheBytes(0)[18], 0);
  // The record is a local variable, so it has to leave the protocol database before the function
  // returns.
  ASSERT_EQ(gBS->UninstallProtocolInterface(tpm, &gPlatformTpmProtocolGuid, &info), EFI_SUCCESS);
}

TEST(TpmValues, WithoutSetupVariableService) {
  // A missing access protocol is an error, whereas a missing TPM protocol gives success with
  // nothing written.
  EXPECT_EQ(RefreshTpmSetupValues(), EFI_NOT_FOUND);
}

}  // namespace

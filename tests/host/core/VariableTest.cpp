// The core's variable services: the attribute rules, sizes, the walk of every variable, and the
// store file surviving restarts, a crash in the middle of a write and damage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/HostCore.h"
#include "host/core/VariableStore.h"
#include "host/support/Utf8.h"
#include "platform/Library/UefiLib.h"
#include "tests/host/core/CoreTestSupport.h"

namespace {

EFI_GUID gVendor = coretest::TestGuid(60);
EFI_GUID gOtherVendor = coretest::TestGuid(61);

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;

CHAR16 *Name(const char16_t *Text) { return const_cast<CHAR16 *>(Text); }

EFI_STATUS Set(const char16_t *VariableName, UINT32 Attributes, const std::string &Data,
               EFI_GUID *Guid = &gVendor) {
  return gRT->SetVariable(Name(VariableName), Guid, Attributes, Data.size(),
                          Data.empty() ? nullptr : const_cast<char *>(Data.data()));
}

// The value of a variable, or "<status>" when it cannot be read.
std::string Get(const char16_t *VariableName, UINT32 *Attributes = nullptr, EFI_GUID *Guid = &gVendor) {
  char Buffer[256];
  UINTN Size = sizeof(Buffer);
  EFI_STATUS Status = gRT->GetVariable(Name(VariableName), Guid, Attributes, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    return std::string("<") + EfiStatusName(Status) + ">";
  }
  return std::string(Buffer, Size);
}

// One step of a SetVariable sequence on variable "V" and what must be stored after it.
struct Step {
  UINT32 Attributes;
  std::string Data;
  EFI_STATUS Status;
  std::string Stored;  // Value read back afterwards ("<Not Found>" when absent).
};

struct RuleCase {
  const char *Name;
  std::vector<Step> Steps;
};

class VariableRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VariableRules, SetVariableAnswersAndStores) {
  int Number = 0;
  for (const Step &Entry : GetParam().Steps) {
    SCOPED_TRACE("step " + std::to_string(++Number));
    EXPECT_EQ(Set(u"V", Entry.Attributes, Entry.Data), Entry.Status);
    EXPECT_EQ(Get(u"V"), Entry.Stored);
  }
}

const std::string kMissing = "<Not Found>";

INSTANTIATE_TEST_SUITE_P(
    Cases, VariableRules,
    ::testing::Values(
        RuleCase{"CreateAndReplace", {{BS, "one", EFI_SUCCESS, "one"}, {BS, "two", EFI_SUCCESS, "two"}}},
        RuleCase{"RuntimeWithoutBootServiceAccess", {{RT, "x", EFI_INVALID_PARAMETER, kMissing},
                                                     {NV | RT, "x", EFI_INVALID_PARAMETER, kMissing}}},
        // The store reader needs boot-service access on every record: a non-volatile variable
        // without it would make the next boot refuse the whole store.
        RuleCase{"NonVolatileWithoutBootServiceAccess", {{NV, "x", EFI_INVALID_PARAMETER, kMissing},
                                                         {NV | BS, "kept", EFI_SUCCESS, "kept"},
                                                         {NV, "new", EFI_INVALID_PARAMETER, "kept"},
                                                         {NV, "", EFI_INVALID_PARAMETER, "kept"}}},
        RuleCase{"AppendWithoutAccess", {{BS, "kept", EFI_SUCCESS, "kept"},
                                         {EFI_VARIABLE_APPEND_WRITE, "more", EFI_INVALID_PARAMETER, "kept"},
                                         {NV | EFI_VARIABLE_APPEND_WRITE, "more", EFI_INVALID_PARAMETER, "kept"}}},
        RuleCase{"ChangingAttributesIsRefused", {{NV | BS, "kept", EFI_SUCCESS, "kept"},
                                                 {BS, "new", EFI_INVALID_PARAMETER, "kept"},
                                                 {NV | BS | RT, "new", EFI_INVALID_PARAMETER, "kept"},
                                                 {BS, "", EFI_INVALID_PARAMETER, "kept"}}},
        RuleCase{"SizeZeroDeletes", {{BS | RT, "x", EFI_SUCCESS, "x"}, {BS | RT, "", EFI_SUCCESS, kMissing},
                                     {BS | RT, "", EFI_NOT_FOUND, kMissing}}},
        RuleCase{"AttributesZeroDeletes", {{NV | BS, "x", EFI_SUCCESS, "x"}, {0, "ignored", EFI_SUCCESS, kMissing},
                                           {0, "", EFI_NOT_FOUND, kMissing}}},
        RuleCase{"AppendWriteAppends", {{BS | EFI_VARIABLE_APPEND_WRITE, "ab", EFI_SUCCESS, "ab"},
                                        {BS | EFI_VARIABLE_APPEND_WRITE, "cd", EFI_SUCCESS, "abcd"},
                                        {BS | EFI_VARIABLE_APPEND_WRITE, "", EFI_SUCCESS, "abcd"},
                                        {BS, "e", EFI_SUCCESS, "e"}}},
        RuleCase{"AuthenticatedWritesAreNotTaken",
                 {{NV | BS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "x", EFI_UNSUPPORTED, kMissing},
                  {NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "x", EFI_UNSUPPORTED, kMissing},
                  {NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                       EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS,
                   "x", EFI_INVALID_PARAMETER, kMissing}}},
        RuleCase{"UnknownAttributeBit", {{BS | 0x1000, "x", EFI_INVALID_PARAMETER, kMissing}}},
        RuleCase{"HardwareErrorRecordOutsideItsGuid",
                 {{NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD, "x", EFI_INVALID_PARAMETER, kMissing}}},
        RuleCase{"TooLarge", {{BS, std::string(70000, 'x'), EFI_INVALID_PARAMETER, kMissing}}}),
    [](const ::testing::TestParamInfo<RuleCase> &Info) { return std::string(Info.param.Name); });

TEST(VariableTest, GetVariableReportsSizesAndRefusesBadArguments) {
  ASSERT_EQ(Set(u"Size", BS | RT, "12345"), EFI_SUCCESS);
  char Buffer[8];
  UINTN Size = 2;
  UINT32 Attributes = 0;
  EXPECT_EQ(gRT->GetVariable(Name(u"Size"), &gVendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  Size = 0;
  EXPECT_EQ(gRT->GetVariable(Name(u"Size"), &gVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(gRT->GetVariable(Name(u"Size"), &gVendor, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"Size", &Attributes), "12345");
  EXPECT_EQ(Attributes, BS | RT);
  EXPECT_EQ(Get(u"Size", nullptr, &gOtherVendor), kMissing);
  EXPECT_EQ(gRT->GetVariable(nullptr, &gVendor, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetVariable(Name(u"Size"), nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetVariable(Name(u"Size"), &gVendor, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->SetVariable(Name(u""), &gVendor, BS, 1, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->SetVariable(Name(u"Size"), nullptr, BS, 1, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->SetVariable(Name(u"Size"), &gVendor, BS | RT, 1, nullptr), EFI_INVALID_PARAMETER);
  // A name without a terminator within the longest name is refused, not read on for ever.
  std::vector<CHAR16> Endless(2000, u'a');
  EXPECT_EQ(gRT->SetVariable(Endless.data(), &gVendor, BS, 1, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"Size"), "12345");
}

// DataSize is checked before Data is read: a size far beyond the buffer is refused unread (ASan
// sees any read past the 16 bytes), appends count what is there already.
TEST(VariableTest, SizeIsCheckedBeforeTheDataIsRead) {
  std::vector<char> Small(16, 's');
  for (UINTN DataSize : {UINTN{1} << 20, UINTN{64} * 1024, SIZE_MAX, SIZE_MAX - 39}) {
    SCOPED_TRACE(DataSize);
    EXPECT_EQ(gRT->SetVariable(Name(u"Big"), &gVendor, BS, DataSize, Small.data()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(gRT->SetVariable(Name(u"Big"), &gVendor, NV | BS | EFI_VARIABLE_APPEND_WRITE, DataSize, Small.data()),
              EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(Get(u"Big"), kMissing);
  // Attributes 0 delete whatever the size says, and read nothing.
  ASSERT_EQ(Set(u"Big", BS, "x"), EFI_SUCCESS);
  EXPECT_EQ(gRT->SetVariable(Name(u"Big"), &gVendor, 0, SIZE_MAX, Small.data()), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Big"), kMissing);
  // An append that would grow the variable past the largest is refused; the variable stays.
  std::string Half(40000, 'h');
  ASSERT_EQ(Set(u"Grow", BS, Half), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Grow", BS | EFI_VARIABLE_APPEND_WRITE, Half), EFI_INVALID_PARAMETER);
  UINTN Size = 0;
  EXPECT_EQ(gRT->GetVariable(Name(u"Grow"), &gVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Half.size());
}

TEST(VariableTest, GetNextVariableNameWalksEveryVariable) {
  std::set<std::pair<std::u16string, UINT32>> Expected = {
      {u"Alpha", gVendor.Data1}, {u"Beta", gVendor.Data1}, {u"Alpha", gOtherVendor.Data1}, {u"Longer-Name", gVendor.Data1}};
  for (const auto &Entry : Expected) {
    EFI_GUID *Guid = Entry.second == gVendor.Data1 ? &gVendor : &gOtherVendor;
    ASSERT_EQ(Set(Entry.first.c_str(), NV | BS, "x", Guid), EFI_SUCCESS);
  }
  std::set<std::pair<std::u16string, UINT32>> Seen;
  CHAR16 Buffer[64] = {0};
  EFI_GUID Guid = {};
  for (;;) {
    UINTN Size = sizeof(Buffer);
    EFI_STATUS Status = gRT->GetNextVariableName(&Size, Buffer, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Size, (std::u16string(Buffer).size() + 1) * 2);
    EXPECT_TRUE(Seen.insert({Buffer, Guid.Data1}).second) << "a variable came twice";
    ASSERT_LE(Seen.size(), Expected.size());
  }
  EXPECT_EQ(Seen, Expected);

  // Too small a buffer reports the size of the next name.
  Buffer[0] = 0;
  UINTN Size = 4;
  EXPECT_EQ(gRT->GetNextVariableName(&Size, Buffer, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(u"Alpha"));
  // A name and GUID that are not a variable, and a name without a terminator in its buffer.
  std::memcpy(Buffer, u"Gamma", sizeof(u"Gamma"));
  Size = sizeof(Buffer);
  EXPECT_EQ(gRT->GetNextVariableName(&Size, Buffer, &gVendor), EFI_INVALID_PARAMETER);
  std::memcpy(Buffer, u"Alpha", sizeof(u"Alpha"));
  Size = sizeof(Buffer);
  EXPECT_EQ(gRT->GetNextVariableName(&Size, Buffer, &gVendor), EFI_SUCCESS);
  std::memcpy(Buffer, u"Alpha", sizeof(u"Alpha"));
  Size = 6;
  EXPECT_EQ(gRT->GetNextVariableName(&Size, Buffer, &gVendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetNextVariableName(nullptr, Buffer, &gVendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetNextVariableName(&Size, nullptr, &gVendor), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetNextVariableName(&Size, Buffer, nullptr), EFI_INVALID_PARAMETER);
}

TEST(VariableTest, QueryVariableInfoCountsWhatIsStored) {
  UINT64 Maximum = 0;
  UINT64 Remaining = 0;
  UINT64 Largest = 0;
  ASSERT_EQ(gRT->QueryVariableInfo(NV | BS, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  EXPECT_EQ(Remaining, Maximum);
  ASSERT_EQ(Set(u"Q", NV | BS, std::string(100, 'q')), EFI_SUCCESS);
  UINT64 After = 0;
  ASSERT_EQ(gRT->QueryVariableInfo(NV | BS, &Maximum, &After, &Largest), EFI_SUCCESS);
  EXPECT_LT(After + 100, Remaining + 1);
  EXPECT_EQ(gRT->QueryVariableInfo(0, &Maximum, &After, &Largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->QueryVariableInfo(NV | RT, &Maximum, &After, &Largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->QueryVariableInfo(NV | BS, nullptr, &After, &Largest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->QueryVariableInfo(NV | BS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, &Maximum, &After,
                                   &Largest),
            EFI_UNSUPPORTED);
}

TEST(VariableTest, StoreIsFullReportsOutOfResources) {
  std::string Chunk(60000, 'f');
  EFI_STATUS Status = EFI_SUCCESS;
  int Stored = 0;
  for (; Stored < 10; Stored++) {
    std::u16string VariableName = u"Fill" + std::u16string(1, u'0' + Stored);
    Status = Set(VariableName.c_str(), NV | BS, Chunk);
    if (Status != EFI_SUCCESS) {
      break;
    }
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Stored, 4);
}

// Makes the CRCs of a store image right again, so that the structural checks are reached. An
// image shorter than the header is left as it is.
void FixCrcs(std::vector<UINT8> &Image) {
  if (Image.size() < sizeof(host::NVRAM_STORE_HEADER)) {
    return;
  }
  host::NVRAM_STORE_HEADER Header;
  std::memcpy(&Header, Image.data(), sizeof(Header));
  Header.BodySize = static_cast<UINT32>(Image.size() - sizeof(Header));
  Header.BodyCrc32 = host::core::Crc32(Image.data() + sizeof(Header), Header.BodySize);
  Header.HeaderCrc32 = 0;
  Header.HeaderCrc32 = host::core::Crc32(&Header, sizeof(Header));
  std::memcpy(Image.data(), &Header, sizeof(Header));
}

// Every truncation and every flipped bit of a good store image, with the CRCs made right again so
// that the structural checks are reached: the reader refuses it, or takes exactly what the image
// holds (a flip inside data or a GUID is a different valid store). It never reads out of bounds.
TEST(VariableStoreFormat, EveryTruncationAndBitFlipIsRefusedOrRoundTrips) {
  std::vector<host::StoredVariable> Variables = {
      {gVendor, u"A", NV | BS, {1, 2, 3}},
      {gOtherVendor, u"Bee", NV | BS | RT, {4}},
  };
  const std::vector<UINT8> Good = host::SerializeVariableStore(Variables);
  std::vector<host::StoredVariable> Parsed;
  std::string Reason;
  ASSERT_TRUE(host::ParseVariableStore(Good.data(), Good.size(), Parsed, Reason)) << Reason;
  ASSERT_EQ(Parsed.size(), 2u);
  EXPECT_EQ(Parsed[1].name, u"Bee");
  EXPECT_EQ(Parsed[0].data, (std::vector<UINT8>{1, 2, 3}));

  for (size_t Length = 0; Length < Good.size(); Length++) {
    // A copy of exactly Length bytes, so that ASan sees any read past the end.
    std::vector<UINT8> Cut(Good.begin(), Good.begin() + Length);
    FixCrcs(Cut);
    EXPECT_FALSE(host::ParseVariableStore(Cut.data(), Cut.size(), Parsed, Reason)) << Length;
    EXPECT_TRUE(Parsed.empty());
  }
  for (size_t Bit = 0; Bit < Good.size() * 8; Bit++) {
    std::vector<UINT8> Flipped = Good;
    Flipped[Bit / 8] ^= static_cast<UINT8>(1u << (Bit % 8));
    if (host::ParseVariableStore(Flipped.data(), Flipped.size(), Parsed, Reason)) {
      ADD_FAILURE() << "a flip without a CRC fix was taken at bit " << Bit;
    }
    FixCrcs(Flipped);
    if (host::ParseVariableStore(Flipped.data(), Flipped.size(), Parsed, Reason)) {
      EXPECT_EQ(host::SerializeVariableStore(Parsed), Flipped) << Bit;
    }
  }
}

// The fuzz seed was written by a separate writer (Python with zlib's CRC-32): the reader takes it.
TEST(VariableStoreFormat, StoreWrittenByAnotherWriterIsRead) {
  std::ifstream File("tests/fixtures/fuzz/NvramStoreFuzz/two-variables.nvram", std::ios::binary);
  ASSERT_TRUE(File.good());
  std::vector<UINT8> Image((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  std::vector<host::StoredVariable> Parsed;
  std::string Reason;
  ASSERT_TRUE(host::ParseVariableStore(Image.data(), Image.size(), Parsed, Reason)) << Reason;
  ASSERT_EQ(Parsed.size(), 2u);
  EXPECT_EQ(Parsed[0].name, u"BootOrder");
  EXPECT_EQ(Parsed[0].attributes, NV | BS | RT);
  EXPECT_EQ(Parsed[0].data, (std::vector<UINT8>{0, 0, 1, 0}));
  EXPECT_EQ(Parsed[1].name, u"Setup");
  EXPECT_EQ(Parsed[1].data.size(), 40u);
  EXPECT_EQ(host::SerializeVariableStore(Parsed), Image);
}

// A fixture that boots the core on a store file in a folder of its own.
class VariableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/core-nvram-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    mFolder = Template;
    mPath = mFolder + "/nvram.bin";
    Reboot();
  }
  void TearDown() override {
    host::SimulateStoreCrashAfter(0);
    std::filesystem::remove_all(mFolder);
  }
  void Reboot() {
    host::ShutdownCore();
    host::CoreOptions Options;
    Options.nvramPath = mPath.c_str();
    host::BootCore(Options);
  }
  std::vector<UINT8> ReadFile(const std::string &Path) {
    std::ifstream File(Path, std::ios::binary);
    return std::vector<UINT8>((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string &Path, const std::vector<UINT8> &Bytes) {
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  std::string mFolder;
  std::string mPath;
};

TEST_F(VariableStoreTest, NonVolatileVariablesSurviveARestart) {
  ASSERT_EQ(Set(u"Kept", NV | BS | RT, "persisted"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", BS, "volatile"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Deleted", NV | BS, "gone"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Deleted", NV | BS, ""), EFI_SUCCESS);
  Reboot();
  EXPECT_TRUE(host::VariableStore().loaded);
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"Kept", &Attributes), "persisted");
  EXPECT_EQ(Attributes, NV | BS | RT);
  EXPECT_EQ(Get(u"Lost"), kMissing);
  EXPECT_EQ(Get(u"Deleted"), kMissing);
}

TEST_F(VariableStoreTest, FixturesCanSetAuthenticatedVariablesThatProductWritesCannotChange) {
  constexpr UINT32 Auth = NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
  const char Key[] = "pk-data";
  ASSERT_EQ(host::SetVariableRaw(u"PK", gVendor, Auth, Key, sizeof(Key) - 1), EFI_SUCCESS);
  Reboot();
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"PK", &Attributes), "pk-data");
  EXPECT_EQ(Attributes, Auth);
  // Plain writes and deletes cannot touch it, and an authenticated one is not taken.
  EXPECT_EQ(Set(u"PK", NV | BS | RT, "forged"), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"PK", NV | BS | RT, ""), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"PK", 0, ""), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"PK", Auth, "forged"), EFI_UNSUPPORTED);
  EXPECT_EQ(Get(u"PK"), "pk-data");
  ASSERT_EQ(host::SetVariableRaw(u"PK", gVendor, 0, nullptr, 0), EFI_SUCCESS);
  Reboot();
  EXPECT_EQ(Get(u"PK"), kMissing);
}

class StoreCrash : public VariableStoreTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StoreCrash, CrashInTheMiddleOfAWriteKeepsTheEarlierStore) {
  ASSERT_EQ(Set(u"Before", NV | BS, "safe"), EFI_SUCCESS);
  host::SimulateStoreCrashAfter(GetParam());
  // The write does not complete: the change is reported as failed and not kept.
  EXPECT_EQ(Set(u"During", NV | BS, "torn"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Get(u"During"), kMissing);
  EXPECT_TRUE(std::filesystem::exists(mPath + ".tmp"));
  Reboot();
  EXPECT_TRUE(host::VariableStore().loaded);
  EXPECT_FALSE(host::VariableStore().refused);
  EXPECT_EQ(Get(u"Before"), "safe");
  EXPECT_EQ(Get(u"During"), kMissing);
  EXPECT_FALSE(std::filesystem::exists(mPath + ".tmp"));
  // The store keeps working after the crash.
  EXPECT_EQ(Set(u"After", NV | BS, "fine"), EFI_SUCCESS);
  Reboot();
  EXPECT_EQ(Get(u"After"), "fine");
}

// Crash points: inside the header, right after it, inside a record, near the end.
INSTANTIATE_TEST_SUITE_P(Points, StoreCrash, ::testing::Values(1, 24, 40, 100));

// Every variable of the running board as "name=value" (values of the test vendor's variables).
std::set<std::string> Everything() {
  std::set<std::string> Seen;
  CHAR16 Buffer[1100] = {0};
  EFI_GUID Guid = {};
  for (;;) {
    UINTN Size = sizeof(Buffer);
    if (gRT->GetNextVariableName(&Size, Buffer, &Guid) != EFI_SUCCESS) {
      return Seen;
    }
    Seen.insert(host::Utf16ToUtf8(Buffer) + "=" + Get(Buffer, nullptr, &Guid));
  }
}

// Damage done to a good store file, each named after its defect, and what can still be read.
struct Damage {
  const char *Name;
  std::function<void(std::vector<UINT8> &)> Apply;
  bool FixCrc;  // Recompute the CRCs after the damage, so that the structural checks are reached.
  std::set<std::string> Kept;  // The variables the board still has afterwards.
};

class DamagedStore : public VariableStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsKeptAsideAndWhatCanBeReadIsTaken) {
  ASSERT_EQ(Set(u"First", NV | BS, "abc"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Second", NV | BS, "defg"), EFI_SUCCESS);
  host::ShutdownCore();
  std::vector<UINT8> Image = ReadFile(mPath);
  ASSERT_GT(Image.size(), sizeof(host::NVRAM_STORE_HEADER));
  GetParam().Apply(Image);
  if (GetParam().FixCrc) {
    FixCrcs(Image);
  }
  WriteFile(mPath, Image);
  Reboot();
  const host::VariableStoreInfo &Info = host::VariableStore();
  EXPECT_TRUE(Info.refused);
  EXPECT_FALSE(Info.reason.empty());
  EXPECT_TRUE(Info.unusable.empty()) << Info.unusable;
  EXPECT_EQ(Info.keptAs, mPath + ".bad");
  EXPECT_EQ(ReadFile(mPath + ".bad"), Image);  // Kept byte for byte.
  EXPECT_EQ(Everything(), GetParam().Kept);
  EXPECT_EQ(Info.salvaged, GetParam().Kept.size());
  // What was taken was written as the new store at once: the next boot reads it as it is.
  Reboot();
  EXPECT_TRUE(host::VariableStore().loaded);
  EXPECT_FALSE(host::VariableStore().refused);
  EXPECT_EQ(Everything(), GetParam().Kept);
  EXPECT_EQ(Set(u"Fresh", NV | BS, "new"), EFI_SUCCESS);
  Reboot();
  EXPECT_EQ(Get(u"Fresh"), "new");
}

constexpr size_t kHeader = sizeof(host::NVRAM_STORE_HEADER);
constexpr size_t kNameSizeAt = kHeader + offsetof(host::NVRAM_VARIABLE_RECORD, NameSize);
constexpr size_t kDataSizeAt = kHeader + offsetof(host::NVRAM_VARIABLE_RECORD, DataSize);
constexpr size_t kAttributesAt = kHeader + offsetof(host::NVRAM_VARIABLE_RECORD, Attributes);
const std::set<std::string> kBoth = {"First=abc", "Second=defg"};
const std::set<std::string> kSecond = {"Second=defg"};
const std::set<std::string> kFirst = {"First=abc"};
const std::set<std::string> kNone = {};

INSTANTIATE_TEST_SUITE_P(
    Defects, DamagedStore,
    ::testing::Values(
        Damage{"TruncatedHeader", [](std::vector<UINT8> &I) { I.resize(10); }, false, kNone},
        Damage{"Empty", [](std::vector<UINT8> &I) { I.clear(); }, false, kNone},
        Damage{"BadMagic", [](std::vector<UINT8> &I) { I[0] ^= 0xFF; }, true, kNone},
        Damage{"UnknownVersion", [](std::vector<UINT8> &I) { I[4] = 9; }, true, kNone},
        // "First" becomes "Fhrst": the CRC cannot say which byte is wrong, so both are kept.
        Damage{"FlippedBodyByte", [](std::vector<UINT8> &I) { I[kHeader + 30] ^= 0x01; }, false,
               {"Fhrst=abc", "Second=defg"}},
        Damage{"FlippedHeaderByte", [](std::vector<UINT8> &I) { I[8] ^= 0x01; }, false, kBoth},
        Damage{"TruncatedBody", [](std::vector<UINT8> &I) { I.resize(I.size() - 3); }, false, kFirst},
        Damage{"TruncatedBodyWithFixedCrc", [](std::vector<UINT8> &I) { I.resize(I.size() - 3); }, true, kFirst},
        Damage{"NameSizeBeyondTheFile", [](std::vector<UINT8> &I) { I[kNameSizeAt + 1] = 0x7F; }, true, kNone},
        Damage{"OddNameSize", [](std::vector<UINT8> &I) { I[kNameSizeAt] |= 1; }, true, kNone},
        Damage{"DataSizeZero", [](std::vector<UINT8> &I) { std::memset(&I[kDataSizeAt], 0, 4); }, true, kNone},
        Damage{"DataSizeBeyondTheFile", [](std::vector<UINT8> &I) { I[kDataSizeAt + 3] = 0x10; }, true, kNone},
        Damage{"NameWithoutTerminator",
               [](std::vector<UINT8> &I) {
                 // "First" is 5 characters; its terminator sits 10 bytes into the name.
                 I[kHeader + sizeof(host::NVRAM_VARIABLE_RECORD) + 10] = 'x';
               },
               true, kSecond},
        Damage{"CountTooHigh", [](std::vector<UINT8> &I) { I[8] = 3; }, true, kBoth},
        Damage{"BytesAfterTheLastRecord", [](std::vector<UINT8> &I) { I.push_back(0); }, true, kBoth},
        Damage{"VolatileRecord", [](std::vector<UINT8> &I) { I[kAttributesAt] &= ~NV; }, true, kBoth},
        // What an earlier SetVariable let through: non-volatile without boot-service access.
        Damage{"NonVolatileOnlyRecord", [](std::vector<UINT8> &I) { I[kAttributesAt] = NV; }, true, kBoth},
        Damage{"UnknownAttributeBit", [](std::vector<UINT8> &I) { I[kAttributesAt + 1] = 0x10; }, true, kSecond},
        Damage{"DuplicateVariable",
               [](std::vector<UINT8> &I) {
                 size_t Record = sizeof(host::NVRAM_VARIABLE_RECORD) + sizeof(u"First") + 3;
                 std::vector<UINT8> Copy(I.begin() + kHeader, I.begin() + kHeader + Record);
                 Copy.back() = 'z';  // The later copy is the one left out.
                 I.insert(I.end(), Copy.begin(), Copy.end());
                 I[8] = 3;
               },
               true, kBoth}),
    [](const ::testing::TestParamInfo<Damage> &Info) { return std::string(Info.param.Name); });


// Every refusal keeps its own copy: the second damaged store does not replace the first.
TEST_F(VariableStoreTest, RefusedStoresAreNeverReplaced) {
  std::vector<std::vector<UINT8>> Damaged = {{'N', 'V', 1}, {'N', 'V', 2}, {'N', 'V', 3}};
  std::vector<std::string> Names = {mPath + ".bad", mPath + ".bad.1", mPath + ".bad.2"};
  for (size_t Index = 0; Index < Damaged.size(); Index++) {
    host::ShutdownCore();
    WriteFile(mPath, Damaged[Index]);
    Reboot();
    EXPECT_TRUE(host::VariableStore().refused);
    EXPECT_EQ(host::VariableStore().keptAs, Names[Index]);
  }
  for (size_t Index = 0; Index < Damaged.size(); Index++) {
    EXPECT_EQ(ReadFile(Names[Index]), Damaged[Index]);
  }
}

// A store larger than the reader takes is refused after reading a little more than the limit,
// and kept; a sparse file keeps the test small on the disk.
TEST_F(VariableStoreTest, OversizedStoreIsRefusedAndKept) {
  ASSERT_EQ(Set(u"First", NV | BS, "abc"), EFI_SUCCESS);
  host::ShutdownCore();
  ASSERT_EQ(::truncate(mPath.c_str(), 64 << 20), 0);
  Reboot();
  EXPECT_TRUE(host::VariableStore().refused);
  EXPECT_EQ(host::VariableStore().reason, "store too large");
  EXPECT_EQ(std::filesystem::file_size(mPath + ".bad"), uintmax_t{64} << 20);
  EXPECT_EQ(Get(u"First"), "abc");  // Its records are still read.
}

// A path that is not a regular file is no store: nothing there is opened for long, read, renamed
// or written, and the board keeps its variables in memory.
struct NotAStore {
  const char *Name;
  std::function<void(const std::string &)> Make;
};

class NotAStoreTest : public VariableStoreTest, public ::testing::WithParamInterface<NotAStore> {};

TEST_P(NotAStoreTest, IsRefusedAndLeftAlone) {
  host::ShutdownCore();
  GetParam().Make(mPath);
  struct stat Before = {};
  ASSERT_EQ(::lstat(mPath.c_str(), &Before), 0);
  Reboot();
  const host::VariableStoreInfo &Info = host::VariableStore();
  EXPECT_FALSE(Info.unusable.empty());
  EXPECT_FALSE(Info.refused);
  EXPECT_EQ(Set(u"Memory", NV | BS, "only"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Memory"), "only");
  EXPECT_EQ(host::VariableStore().writes, 0u);
  host::ShutdownCore();
  struct stat After = {};
  ASSERT_EQ(::lstat(mPath.c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mode, Before.st_mode);
  EXPECT_FALSE(std::filesystem::exists(mPath + ".bad"));
  EXPECT_FALSE(std::filesystem::exists(mPath + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotAStoreTest,
    ::testing::Values(NotAStore{"Folder", [](const std::string &P) { ASSERT_EQ(::mkdir(P.c_str(), 0755), 0); }},
                      NotAStore{"Fifo", [](const std::string &P) { ASSERT_EQ(::mkfifo(P.c_str(), 0644), 0); }},
                      // Links, so that a fault could at worst rename the link, never the device.
                      NotAStore{"ZeroDevice", [](const std::string &P) { ASSERT_EQ(::symlink("/dev/zero", P.c_str()), 0); }},
                      NotAStore{"NullDevice", [](const std::string &P) { ASSERT_EQ(::symlink("/dev/null", P.c_str()), 0); }}),
    [](const ::testing::TestParamInfo<NotAStore> &Info) { return std::string(Info.param.Name); });

TEST_F(VariableStoreTest, SecondBoardOnTheStoreIsRefused) {
  ASSERT_EQ(Set(u"Mine", NV | BS, "first board"), EFI_SUCCESS);
  // The lock is what a second board process would meet.
  int Fd = -1;
  std::string Error;
  EXPECT_FALSE(host::LockVariableStore(mPath, Fd, Error));
  EXPECT_NE(Error.find("another board"), std::string::npos) << Error;
  EXPECT_EQ(Fd, -1);
  host::ShutdownCore();
  ASSERT_TRUE(host::LockVariableStore(mPath, Fd, Error)) << Error;
  // While another holds it, a board does not touch the store.
  Reboot();
  EXPECT_NE(host::VariableStore().unusable.find("another board"), std::string::npos);
  EXPECT_EQ(Get(u"Mine"), kMissing);
  EXPECT_EQ(Set(u"Mine", NV | BS, "second board"), EFI_SUCCESS);
  host::UnlockVariableStore(Fd);
  Reboot();
  EXPECT_EQ(Get(u"Mine"), "first board");
}

// The temporary file is made afresh: a link planted at its name is removed, never followed.
TEST_F(VariableStoreTest, TemporaryFileDoesNotFollowALink) {
  std::string Target = mFolder + "/target";
  WriteFile(Target, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(::symlink(Target.c_str(), (mPath + ".tmp").c_str()), 0);
  ASSERT_EQ(Set(u"Safe", NV | BS, "x"), EFI_SUCCESS);
  EXPECT_EQ(ReadFile(Target), (std::vector<UINT8>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(mPath + ".tmp"));
  Reboot();
  EXPECT_EQ(Get(u"Safe"), "x");
}

// The fixture hook takes what no SetVariable may, but never what the store file cannot hold.
struct RawCase {
  const char *Name;
  std::u16string VariableName;
  UINT32 Attributes;
  size_t Size;
  EFI_STATUS Status;
};

class SetVariableRawTest : public VariableStoreTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(SetVariableRawTest, StoresOnlyWhatTheStoreCanHold) {
  const RawCase &Case = GetParam();
  std::vector<UINT8> Data(Case.Size, 0x5A);
  EXPECT_EQ(host::SetVariableRaw(Case.VariableName.c_str(), gVendor, Case.Attributes, Data.data(), Data.size()),
            Case.Status);
  Reboot();
  EXPECT_FALSE(host::VariableStore().refused) << host::VariableStore().reason;
  UINTN Size = 0;
  EFI_STATUS Read = gRT->GetVariable(Name(Case.VariableName.c_str()), &gVendor, nullptr, &Size, nullptr);
  bool Persistent = (Case.Attributes & NV) != 0;
  if (Case.Status == EFI_SUCCESS && Persistent) {
    EXPECT_EQ(Read, EFI_BUFFER_TOO_SMALL);
  } else {
    EXPECT_NE(Read, EFI_BUFFER_TOO_SMALL);  // Not there (or not a name the services read).
  }
}

constexpr UINT32 kTimeAuth = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

INSTANTIATE_TEST_SUITE_P(
    Cases, SetVariableRawTest,
    ::testing::Values(
        RawCase{"AuthenticatedKey", u"PK", NV | BS | RT | kTimeAuth, 16, EFI_SUCCESS},
        RawCase{"LongestName", std::u16string(1023, u'n'), NV | BS, 4, EFI_SUCCESS},
        RawCase{"NameTooLong", std::u16string(1100, u'n'), NV | BS, 4, EFI_INVALID_PARAMETER},
        RawCase{"EmptyName", u"", NV | BS, 4, EFI_INVALID_PARAMETER},
        RawCase{"AppendBit", u"A", NV | BS | EFI_VARIABLE_APPEND_WRITE, 4, EFI_INVALID_PARAMETER},
        RawCase{"OldAuthenticatedBit", u"A", NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 4,
                EFI_INVALID_PARAMETER},
        RawCase{"EnhancedAuthenticatedBit", u"A", NV | BS | EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS, 4,
                EFI_INVALID_PARAMETER},
        RawCase{"UnknownBit", u"A", NV | BS | 0x1000, 4, EFI_INVALID_PARAMETER},
        RawCase{"TooLarge", u"A", NV | BS, 70000, EFI_INVALID_PARAMETER},
        RawCase{"NonVolatileAloneGetsBootServiceAccess", u"A", NV, 4, EFI_SUCCESS}),
    [](const ::testing::TestParamInfo<RawCase> &Info) { return std::string(Info.param.Name); });

TEST_F(VariableStoreTest, SetVariableRawStopsAtAFullStore) {
  std::vector<UINT8> Chunk(60000, 1);
  EFI_STATUS Status = EFI_SUCCESS;
  int Stored = 0;
  for (; Stored < 10 && Status == EFI_SUCCESS; Stored++) {
    std::u16string VariableName = u"Raw" + std::u16string(1, u'0' + Stored);
    Status = host::SetVariableRaw(VariableName.c_str(), gVendor, NV | BS, Chunk.data(), Chunk.size());
  }
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  Reboot();
  EXPECT_TRUE(host::VariableStore().loaded);
}

// Whatever the board takes and writes, it reads back: random SetVariable and SetVariableRaw calls
// (names up to the longest, every attribute bit, sizes around the limits), a model of what must be
// stored, and reboots in between. A fixed seed keeps the run the same every time.
TEST_F(VariableStoreTest, WhatIsWrittenIsReadBack) {
  std::mt19937 Random(20261227);
  struct Model {
    UINT32 Attributes;
    std::string Data;
  };
  std::map<std::u16string, Model> Stored;  // Non-volatile variables of gVendor.
  const UINT32 Bits[] = {NV, BS, RT, EFI_VARIABLE_APPEND_WRITE, EFI_VARIABLE_HARDWARE_ERROR_RECORD, kTimeAuth,
                         EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 0x1000};
  const size_t NameLengths[] = {1, 2, 8, 100, 1022, 1023, 1024};
  const size_t Sizes[] = {0, 1, 2, 100, 1000, 30000, 65000};
  for (int Call = 0; Call < 400; Call++) {
    std::u16string VariableName(NameLengths[Random() % 7], u'a' + static_cast<char16_t>(Random() % 3));
    UINT32 Attributes = 0;
    for (UINT32 Bit : Bits) {
      if (Random() % 3 == 0) {
        Attributes |= Bit;
      }
    }
    if (Random() % 2 == 0) {
      Attributes |= NV | BS;
    }
    std::string Data(Sizes[Random() % 7], static_cast<char>('A' + Random() % 26));
    bool Raw = Random() % 8 == 0;
    EFI_STATUS Status = Raw ? host::SetVariableRaw(VariableName.c_str(), gVendor, Attributes, Data.data(), Data.size())
                            : Set(VariableName.c_str(), Attributes, Data);
    if (Status == EFI_SUCCESS) {
      UINTN Size = 0;
      UINT32 Now = 0;
      EFI_STATUS Read = gRT->GetVariable(Name(VariableName.c_str()), &gVendor, &Now, &Size, nullptr);
      if (Read == EFI_NOT_FOUND) {
        Stored.erase(VariableName);
      } else {
        ASSERT_EQ(Read, EFI_BUFFER_TOO_SMALL);
        std::string Value(Size, 0);
        ASSERT_EQ(gRT->GetVariable(Name(VariableName.c_str()), &gVendor, &Now, &Size, Value.data()), EFI_SUCCESS);
        if ((Now & NV) != 0) {
          Stored[VariableName] = {Now, Value};
        } else {
          Stored.erase(VariableName);
        }
      }
    }
    if (Call % 50 == 49) {
      Reboot();
      ASSERT_FALSE(host::VariableStore().refused) << "call " << Call << ": " << host::VariableStore().reason;
      for (const auto &[Key, Expected] : Stored) {
        UINTN Size = 70000;
        std::string Value(Size, 0);
        UINT32 Now = 0;
        ASSERT_EQ(gRT->GetVariable(Name(Key.c_str()), &gVendor, &Now, &Size, Value.data()), EFI_SUCCESS);
        Value.resize(Size);
        EXPECT_EQ(Now, Expected.Attributes);
        EXPECT_EQ(Value, Expected.Data);
      }
    }
  }
  EXPECT_FALSE(Stored.empty());  // The calls did store something.
}

}  // namespace

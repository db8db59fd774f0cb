// The core's variable services: the attribute rules, sizes, the walk of every variable, and the
// store file surviving restarts, a crash in the middle of a write and damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/core/CoreInternal.h"
#include "host/core/HostCore.h"
#include "host/core/VariableStore.h"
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

// Damage done to a good store file, each named after its defect.
struct Damage {
  const char *Name;
  std::function<void(std::vector<UINT8> &)> Apply;
  bool FixCrc;  // Recompute the CRCs after the damage, so that the structural checks are reached.
};

class DamagedStore : public VariableStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsRefusedAndTheBoardStartsEmpty) {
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
  EXPECT_TRUE(host::VariableStore().refused);
  EXPECT_FALSE(host::VariableStore().reason.empty());
  EXPECT_EQ(Get(u"First"), kMissing);
  EXPECT_TRUE(std::filesystem::exists(mPath + ".bad"));
  EXPECT_EQ(Set(u"Fresh", NV | BS, "new"), EFI_SUCCESS);
  Reboot();
  EXPECT_TRUE(host::VariableStore().loaded);
  EXPECT_EQ(Get(u"Fresh"), "new");
}

constexpr size_t kHeader = sizeof(host::NVRAM_STORE_HEADER);
constexpr size_t kNameSizeAt = kHeader + offsetof(host::NVRAM_VARIABLE_RECORD, NameSize);
constexpr size_t kDataSizeAt = kHeader + offsetof(host::NVRAM_VARIABLE_RECORD, DataSize);

INSTANTIATE_TEST_SUITE_P(
    Defects, DamagedStore,
    ::testing::Values(
        Damage{"TruncatedHeader", [](std::vector<UINT8> &I) { I.resize(10); }, false},
        Damage{"Empty", [](std::vector<UINT8> &I) { I.clear(); }, false},
        Damage{"BadMagic", [](std::vector<UINT8> &I) { I[0] ^= 0xFF; }, true},
        Damage{"UnknownVersion", [](std::vector<UINT8> &I) { I[4] = 9; }, true},
        Damage{"FlippedBodyByte", [](std::vector<UINT8> &I) { I[kHeader + 30] ^= 0x01; }, false},
        Damage{"FlippedHeaderByte", [](std::vector<UINT8> &I) { I[8] ^= 0x01; }, false},
        Damage{"TruncatedBody", [](std::vector<UINT8> &I) { I.resize(I.size() - 3); }, false},
        Damage{"TruncatedBodyWithFixedCrc", [](std::vector<UINT8> &I) { I.resize(I.size() - 3); }, true},
        Damage{"NameSizeBeyondTheFile", [](std::vector<UINT8> &I) { I[kNameSizeAt + 1] = 0x7F; }, true},
        Damage{"OddNameSize", [](std::vector<UINT8> &I) { I[kNameSizeAt] |= 1; }, true},
        Damage{"DataSizeZero", [](std::vector<UINT8> &I) { std::memset(&I[kDataSizeAt], 0, 4); }, true},
        Damage{"DataSizeBeyondTheFile", [](std::vector<UINT8> &I) { I[kDataSizeAt + 3] = 0x10; }, true},
        Damage{"NameWithoutTerminator",
               [](std::vector<UINT8> &I) {
                 // "First" is 5 characters; its terminator sits 10 bytes into the name.
                 I[kHeader + sizeof(host::NVRAM_VARIABLE_RECORD) + 10] = 'x';
               },
               true},
        Damage{"CountTooHigh", [](std::vector<UINT8> &I) { I[8] = 3; }, true},
        Damage{"BytesAfterTheLastRecord", [](std::vector<UINT8> &I) { I.push_back(0); }, true},
        Damage{"VolatileRecord", [](std::vector<UINT8> &I) { I[kHeader + 16] &= ~NV; }, true},
        Damage{"DuplicateVariable",
               [](std::vector<UINT8> &I) {
                 size_t Record = sizeof(host::NVRAM_VARIABLE_RECORD) + sizeof(u"First") + 3;
                 std::vector<UINT8> Copy(I.begin() + kHeader, I.begin() + kHeader + Record);
                 I.insert(I.end(), Copy.begin(), Copy.end());
                 I[8] = 3;
               },
               true}),
    [](const ::testing::TestParamInfo<Damage> &Info) { return std::string(Info.param.Name); });

}  // namespace

// The NVAR store reader over stores written from text: lookups, update chains, checksums, and
// stores whose lengths lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/defaults/NvarStore.h"
#include "tools/nvar/NvarText.h"

namespace {

constexpr EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
constexpr EFI_GUID kOtherGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};
#define SETUP_GUID "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
#define OTHER_GUID "4599D26F-1A11-49B8-B91F-858745CFF824"

std::vector<uint8_t> Build(const std::string &Text) {
  std::vector<uint8_t> Store;
  std::string Error;
  EXPECT_TRUE(nvartext::BuildNvarStore(Text, Store, Error)) << Error;
  return Store;
}

struct Reader {
  std::vector<uint8_t> Bytes;
  NVAR_STORE Store = {};
  explicit Reader(const std::string &Text, UINTN First = 0) : Bytes(Build(Text)) {
    Store.Data = Bytes.data();
    Store.Size = Bytes.size();
    InitNvarStore(&Store, First);
  }
  // The value of Name, or "missing" / "too small:N" for the failures.
  std::vector<uint8_t> Get(const CHAR16 *Name, const EFI_GUID &Guid = kSetupGuid, EFI_STATUS *Status = nullptr) {
    UINTN Size = 0;
    EFI_STATUS S = NvarGetVariable(Name, &Guid, nullptr, &Size, nullptr, &Store);
    if (Status) *Status = S;
    if (S != EFI_BUFFER_TOO_SMALL && !(S == EFI_SUCCESS && Size == 0)) return {};
    std::vector<uint8_t> Out(Size + 1, 0xEE);
    S = NvarGetVariable(Name, &Guid, nullptr, &Size, Out.data(), &Store);
    if (Status) *Status = S;
    Out.resize(Size);
    return S == EFI_SUCCESS ? Out : std::vector<uint8_t>{};
  }
};

using Bytes = std::vector<uint8_t>;

TEST(NvarStore, FindsVariablesByNameAndGuid) {
  Reader R("guid 0 " SETUP_GUID "\n"
           "guid 1 " OTHER_GUID "\n"
           "var Setup 01 02 03\n"
           "var Lang ascii index=1 65 6E\n"
           "var Setup guid=" OTHER_GUID " 09\n"
           "store 256\n");
  EXPECT_EQ(R.Get(u"Setup"), (Bytes{1, 2, 3}));
  EXPECT_EQ(R.Get(u"Lang", kOtherGuid), (Bytes{'e', 'n'}));  // ASCII name, UTF-16 lookup.
  EXPECT_EQ(R.Get(u"Setup", kOtherGuid), (Bytes{9}));        // Same name, GUID in the record.
  EFI_STATUS Status;
  EXPECT_TRUE(R.Get(u"Lang", kSetupGuid, &Status).empty());  // Same name, other GUID.
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_TRUE(R.Get(u"Setu", kSetupGuid, &Status).empty());  // A prefix is no match.
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_TRUE(R.Get(u"SetupX", kSetupGuid, &Status).empty());
  EXPECT_EQ(Status, EFI_NOT_FOUND);
}

TEST(NvarStore, GetVariableParametersAndSizes) {
  Reader R("guid 0 " SETUP_GUID "\nvar Setup 01 02 03 04\n");
  UINTN Size = 2;
  UINT8 Buffer[8] = {};
  EXPECT_EQ(NvarGetVariable(nullptr, &kSetupGuid, nullptr, &Size, Buffer, &R.Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Setup", nullptr, nullptr, &Size, Buffer, &R.Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Setup", &kSetupGuid, nullptr, nullptr, Buffer, &R.Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Setup", &kSetupGuid, nullptr, &Size, nullptr, &R.Store), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NvarGetVariable(u"Setup", &kSetupGuid, nullptr, &Size, Buffer, &R.Store), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Buffer[0], 0);  // Nothing copied into a small buffer.
  Size = sizeof(Buffer);
  EXPECT_EQ(NvarGetVariable(u"Setup", &kSetupGuid, nullptr, &Size, Buffer, &R.Store), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Buffer[3], 4);
}

TEST(NvarStore, FollowsUpdateChains) {
  // Updated twice: the third record holds the value; the chain of another variable is between.
  Reader R("guid 0 " SETUP_GUID "\n"
           "var Setup checksum 01 01\n"
           "var Other checksum 07\n"
           "update checksum 08\n"
           "var Third 00\n"
           "store 300\n");
  // The builder links an update to the newest record of the variable just before it.
  EXPECT_EQ(R.Get(u"Other"), (Bytes{8}));
  Reader Twice("guid 0 " SETUP_GUID "\n"
               "var Setup checksum 01 01\n"
               "update checksum 02 02\n"
               "update checksum 03 03\n"
               "var After 05\n");
  EXPECT_EQ(Twice.Get(u"Setup"), (Bytes{3, 3}));
  EXPECT_EQ(Twice.Get(u"After"), (Bytes{5}));  // Data-only records never start a variable.
  // A newest update with a bad checksum: the update before it holds the value.
  Reader Bad("guid 0 " SETUP_GUID "\n"
             "var Setup checksum 01\n"
             "update checksum 02\n"
             "update badsum 03\n");
  EXPECT_EQ(Bad.Get(u"Setup"), (Bytes{2}));
}

TEST(NvarStore, DamagedRecordsAreSkipped) {
  Reader R("guid 0 " SETUP_GUID "\nvar First 00\nvar Setup badsum 01\nvar Next checksum 02\n");
  EXPECT_TRUE(R.Get(u"Setup").empty());
  EXPECT_EQ(R.Get(u"Next"), (Bytes{2}));  // The walk steps over the damaged record.
  // A damaged record at the start: the store reads as empty.
  Reader Head("guid 0 " SETUP_GUID "\nvar Setup badsum 01\nvar Next checksum 02\n");
  EXPECT_TRUE(Head.Get(u"Next").empty());
  EXPECT_EQ(Head.Store.End, Head.Store.Data);
}

TEST(NvarStore, EmptyAndErasedStores) {
  for (const char *Text : {"erased 64\n", "store 0\n", "raw 4E 56 41\n"}) {
    SCOPED_TRACE(Text);
    Reader R(Text);
    EFI_STATUS Status;
    EXPECT_TRUE(R.Get(u"Setup", kSetupGuid, &Status).empty());
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    EXPECT_EQ(FirstNvarRecord(&R.Store), nullptr);
  }
  Reader Erased("erased 64\n");
  EXPECT_EQ(Erased.Store.End, Erased.Store.Data);  // An empty store ends at its first record.
}

TEST(NvarStore, FirstRecordOffsetAndLeadingUpdates) {
  Reader R("guid 0 " SETUP_GUID "\nraw 00 00 00 00\nvar Setup 04\n", 4);
  EXPECT_EQ(R.Get(u"Setup"), (Bytes{4}));
  EXPECT_EQ(R.Store.FirstRecord, R.Bytes.data() + 4);
}

// Stores whose lengths lie: each must read without touching a byte outside the store, and
// give the listed result for Setup.
TEST(NvarStore, LyingLengthsAndTruncatedStores) {
  struct Case {
    const char *Text;
    Bytes Expected;  // Empty: not found.
    size_t Cut = 0;  // Bytes cut off the store's end.
  } Cases[] = {
      // RecordSize beyond the store, at most 10, 0xFFFF.
      {"guid 0 " SETUP_GUID "\nvar Setup size=200 01\n", {}},
      {"guid 0 " SETUP_GUID "\nvar Setup size=10 01\n", {}},
      {"guid 0 " SETUP_GUID "\nvar Setup size=0xFFFF 01\n", {}},
      // A RecordSize too small for the name (the name would run into the next record).
      {"guid 0 " SETUP_GUID "\nvar Setup size=14 01\nvar Other 02\n", {}},
      // Next before the record's end or past the store.
      {"guid 0 " SETUP_GUID "\nvar Setup next=3 01\n", {}},
      {"guid 0 " SETUP_GUID "\nvar Setup next=0x1000 01\n", {}},
      // Next pointing at garbage inside the store: the first record is the newest.
      {"guid 0 " SETUP_GUID "\nvar Setup next=29 01\nerased 20\n", {1}},
      // A GUID index whose slot lies before the store.
      {"guid 0 " SETUP_GUID "\nvar Setup index=200 01\n", {}},
      // A record cut off by the store's end.
      {"guid 0 " SETUP_GUID "\nvar Setup 01 02 03\n", {}, 18},
      {"guid 0 " SETUP_GUID "\nvar Setup 01 02 03\n", {}, 40},
      // The second record cut: the first still reads.
      {"var Setup guid=" SETUP_GUID " 01\nvar Other guid=" SETUP_GUID " 01 02 03\n", {1}, 3},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    std::vector<uint8_t> Built = Build(C.Text);
    // Exact-size copy, so that the sanitizer catches a read past the store.
    std::vector<uint8_t> Exact(Built.begin(), Built.end() - std::min(C.Cut, Built.size()));
    NVAR_STORE Store = {Exact.data(), Exact.size(), nullptr, nullptr, nullptr};
    InitNvarStore(&Store, 0);
    UINTN Size = 16;
    UINT8 Buffer[16];
    EFI_STATUS Status = NvarGetVariable(u"Setup", &kSetupGuid, nullptr, &Size, Buffer, &Store);
    if (C.Expected.empty()) {
      EXPECT_EQ(Status, EFI_NOT_FOUND);
    } else {
      ASSERT_EQ(Status, EFI_SUCCESS);
      EXPECT_EQ(Bytes(Buffer, Buffer + Size), C.Expected);
    }
  }
}

TEST(NvarStore, TrailerSizeMustFitTheRecord) {
  Reader R("guid 0 " SETUP_GUID "\nvar Setup checksum 01\n");
  ASSERT_NE(FirstNvarRecord(&R.Store), nullptr);
  // ExtSize (last two bytes of the record) claims more than the record.
  UINT16 RecordSize = static_cast<UINT16>(R.Bytes[4] | (R.Bytes[5] << 8));
  R.Bytes[RecordSize - 2] = 0xF0;
  InitNvarStore(&R.Store, 0);
  EXPECT_EQ(FirstNvarRecord(&R.Store), nullptr);
}

TEST(NvarTextTool, PositionedDataAndLength) {
  Reader R("guid 0 " SETUP_GUID "\nvar Setup length=6 @2=AA BB @1=01\n");
  EXPECT_EQ(R.Get(u"Setup"), (Bytes{0, 1, 0xAA, 0xBB, 0, 0}));
}

TEST(NvarTextTool, RefusesBadDescriptions) {
  std::vector<uint8_t> Store;
  std::string Error;
  for (const char *Text : {"update 01\n", "var\n", "guid 0 nonsense\n", "var A zz\n", "frob\n",
                           "var A 01\nstore 4\n", "var A @x=01\n",
                           "var A length=70000\n"}) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(nvartext::BuildNvarStore(Text, Store, Error));
    EXPECT_FALSE(Error.empty());
  }
}

}  // namespace

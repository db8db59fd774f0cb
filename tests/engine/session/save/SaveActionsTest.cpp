// Saving, discarding and loading defaults over the emulated board: the boot, driver and legacy
// orders with their signals and the reset request, confirmations answered with keys, a save that
// cannot write a variable, a discard of every cache, and the standard and manufacturing defaults
// of an assembled formset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Services.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/SetupVariableAccess.h"
#include "engine/text/ControlSeams.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/LegacyBios.h"
#include "tests/engine/session/save/SessionFixture.h"
#include "tools/ifr/IfrAssembler.h"

namespace {

using namespace sessiontest;
using boottest::AttributesOf;
using boottest::BbsPath;
using boottest::DiskFilePath;
using boottest::Global;
using boottest::LoadOption;
using boottest::SetBoot;
using boottest::SetDriver;
using boottest::SetOrder;
using cachetest::CacheBytes;
using cachetest::Words;

// Runs the engine's save, discard and defaults actions over emulated variables and compares three
// places: the stored variables, the variable cache and the session flags gSetupSaved and
// gResetRequired. Each test stores its variables first, then loads options and caches from them,
// edits the cache and runs one action, since a value stored after the load would not be in the
// cache. Confirmations take their answer from a key queued beforehand. The fixtures build on one
// another: the legacy order tests reuse the boot option setup, while the defaults tests load a
// formset assembled from text.
const UINT32 kActive = BOOT_OPTION_ACTIVE;
const UINT32 kHidden = BOOT_OPTION_HIDDEN;

class SaveActionsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    InstallTable();
  }

  // Boot options 1 to 3 in table order with the given attributes and BootOrder [1, 2, 3], loaded
  // and cached as setup starts, with plain variables 2 and 20 stored.
  void Load(UINT32 One, UINT32 Two, UINT32 Three) {
    // Storage is filled before the two loads because both the option list and the cache are built
    // from it. A test that wants another starting value has to store it before this point or edit
    // the cache afterwards.
    SetBoot(1, LoadOption(One, u"One", DiskFilePath()));
    SetBoot(2, LoadOption(Two, u"Two", DiskFilePath()));
    SetBoot(3, LoadOption(Three, u"Three", DiskFilePath()));
    SetOrder(u"BootOrder", {1, 2, 3});
    SetVar(2, {5, 0});
    SetVar(20, {1, 2, 3, 4});
    SetVar(30, {0, 0});
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
};

// Each case edits the cached BootOrder and compares what the save stores, the options' attributes
// and the signals. The start and saved signals come once even when nothing was edited; the changed
// signal comes only when the order differs.
TEST_F(SaveActionsTest, BootOrderSavesAndSignals) {
  struct Case {
    const char *name;
    UINT32 attributes[3];
    std::function<void()> edit;
    Bytes stored;
    UINT32 savedAttributes[3];
    int changed;
  };
  // In the first case option 2 is inactive from the start and keeps its place, so a cleared active
  // bit alone does not move an option to the end. Only a marker in the cached order does that.
  const std::vector<Case> Cases = {
      {"unchanged order", {kActive, 0, kActive | kHidden}, [] {}, Words({1, 2, 3}), {kActive, 0, kActive | kHidden}, 0},
      // Disabling option #2 of three: it goes last with its active bit cleared.
      {"second of three disabled",
       {kActive, kActive, kActive},
       [] {
         // Offset 2 is the second 16-bit entry, so the cached order becomes [1, marker, 3]. The
         // save has to find out that the number no longer present is 2, append it to give [1, 3,
         // 2], and clear the active bit of that option only.
         UINT16 Marker = gBootDisabledMarker;
         ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_BOOT_ORDER, 2, 2, &Marker), EFI_SUCCESS);
       },
       Words({1, 3, 2}),
       {kActive, 0, kActive},
       1},
      {"moved first",
       {kActive, kActive, kActive},
       [] {
         // Only entry 0 is written, with 3 over the 1. The stored order is nevertheless [3, 2, 1]:
         // option 1 takes the place that 3 had, and no number is lost or stored twice.
         UINT16 Three = 3;
         ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_BOOT_ORDER, 0, 2, &Three), EFI_SUCCESS);
       },
       Words({3, 2, 1}),
       {kActive, kActive, kActive},
       1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    // The cases share one test body, so engine state and variable table are rebuilt for each;
    // otherwise edits and attributes of one case would leak into the next.
    ResetEngineState();
    InstallTable();
    Load(C.attributes[0], C.attributes[1], C.attributes[2]);
    C.edit();
    // The counters start watching after the load and the edit, so that what they count comes from
    // the save.
    SignalCounter Start, Changed, Saved;
    Start.Watch(&gBootOrderSaveNotifyGuid);
    Changed.Watch(&gBootOrderChangedGuid);
    Saved.Watch(&gSetupSavedGuid);
    EXPECT_TRUE(SaveSetupChanges(nullptr));
    EXPECT_EQ(Global(u"BootOrder"), C.stored);
    // Options are numbered from 1 and the array from 0, hence the subtraction.
    for (UINT16 Number = 1; Number <= 3; Number++) EXPECT_EQ(AttributesOf(Number), C.savedAttributes[Number - 1]);
    EXPECT_EQ(Start.count, 1);
    EXPECT_EQ(Changed.count, C.changed);
    EXPECT_EQ(Saved.count, 1);
    EXPECT_TRUE(Recorder.Boxes().empty());
  }
}

TEST_F(SaveActionsTest, DriverOrderAndItsOptionsAreSaved) {
  SetDriver(1, LoadOption(kActive, u"Net", DiskFilePath()));
  SetDriver(2, LoadOption(kActive, u"Raid", DiskFilePath()));
  SetOrder(u"DriverOrder", {2, 1});
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  // Raid disabled: the marker takes its place at the end.
  UINT16 Marker = gDriverDisabledMarker;
  // The cached order goes from [2, 1] to [marker, 1], and the save turns that into [1, 2], with
  // the disabled driver last.
  ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_DRIVER_ORDER, 0, 2, &Marker), EFI_SUCCESS);
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(Global(u"DriverOrder"), Words({1, 2}));
  Bytes Raid = Global(u"Driver0002");
  // A load option starts with its 32-bit attributes, lowest byte first, so byte 0 holds the active
  // bit. The size is asserted first because a missing variable would leave nothing to index.
  ASSERT_GE(Raid.size(), 4u);
  EXPECT_EQ(Raid[0], 0);
  EXPECT_EQ(Global(u"Driver0001")[0], kActive);
}

TEST_F(SaveActionsTest, PendingResetRidesOnTheSaveAndSaveAndResetAsksFirst) {
  Load(kActive, kActive, kActive);
  Edit(20, {9, 9, 9, 9});
  // A reset that is already pending is stored along with the save: variable 30 goes from 0 to 1,
  // as a 16-bit value.
  gResetRequired = 1;
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(GetVar(30), Words({1}));
  EXPECT_EQ(GetVar(20), Bytes({9, 9, 9, 9}));

  // Cleared so that the 1 checked below can only come from SaveAndRequestReset itself.
  gResetRequired = 0;
  Edit(2, {7, 0});
  AnswerYes();
  EXPECT_TRUE(SaveAndRequestReset());
  EXPECT_EQ(gSetupSaved, 1);
  EXPECT_EQ(gResetRequired, 1);
  EXPECT_EQ(GetVar(2), Bytes({7, 0}));
  // An empty key queue proves that the question was really asked and used up the queued answer.
  EXPECT_EQ(Keys().QueuedKeys(), 0u);
}

// Every action behind a confirmation: answered No, neither the cache nor NVRAM changes.
TEST_F(SaveActionsTest, NoToAConfirmationTouchesNothing) {
  struct Case {
    const char *name;
    std::function<void()> run;
  };
  // The lambdas read gStdDefaultsCache when they run, not when this table is built. That matters
  // for the last case, because the caches are loaded inside the loop.
  const std::vector<Case> Cases = {
      {"save", [] { EXPECT_FALSE(SaveSetupChanges(&gSaveValuesBox)); }},
      {"save and exit", [] { EXPECT_FALSE(SaveSetupChanges(&gSaveAndExitBox)); }},
      {"save and reset", [] { EXPECT_FALSE(SaveAndRequestReset()); }},
      {"discard", [] { EXPECT_EQ(DiscardSetupChanges(1), EFI_ABORTED); }},
      {"exit without saving", [] { EXPECT_EQ(ExitWithoutSaving(), 0); }},
      {"defaults", [] { EXPECT_EQ(LoadSetupDefaults(gStdDefaultsCache, const_cast<MESSAGE_BOX_TEXT *>(&gLoadOptimizedDefaultsBox)), EFI_ABORTED); }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    ResetEngineState();
    InstallTable();
    Load(kActive, kActive, kActive);
    ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
    Edit(20, {8, 8, 8, 8});
    UINT16 Marker = gBootDisabledMarker;
    ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_BOOT_ORDER, 2, 2, &Marker), EFI_SUCCESS);
    gResetRequired = 1;
    // Both snapshots are taken after the edits. A refused action must keep the pending edits as
    // they are, not go back to the loaded values.
    auto Stored = cachetest::AllNv();
    std::vector<Bytes> Cached;
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) Cached.push_back(CacheBytes(Index));
    AnswerNo();
    C.run();
    EXPECT_EQ(cachetest::AllNv(), Stored);
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) EXPECT_EQ(CacheBytes(Index), Cached[Index]) << Index;
    // The pending reset must survive a No as well, and nothing may be marked as saved.
    EXPECT_EQ(gResetRequired, 1);
    EXPECT_EQ(gSetupSaved, 0);
    EXPECT_EQ(Keys().QueuedKeys(), 0u);
  }
}

// Kept at file scope because the replacement below is a plain function pointer in the runtime
// services table and has no context argument to carry it. It must be set before the table entry is
// replaced.
EFI_SET_VARIABLE sRealSetVariable = nullptr;

// Fails writes by variable name and passes the rest on to the real service, so the other variables
// of the same save still reach storage.
EFI_STATUS EFIAPI RefuseVar20(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (std::u16string(Name) == u"Var20") return EFI_DEVICE_ERROR;
  return sRealSetVariable(Name, Guid, Attributes, Size, Data);
}

// SetVariable refuses one variable: the others are written, the failure is shown, the save says
// so, and the edits stay in the cache for another try.
TEST_F(SaveActionsTest, AFailingWriteIsReportedAndSetupStaysOpen) {
  Load(kActive, kActive, kActive);
  Edit(2, {6, 0});
  Edit(20, {4, 3, 2, 1});
  sRealSetVariable = gRT->SetVariable;
  gRT->SetVariable = RefuseVar20;
  AnswerYes();
  BOOLEAN Saved = SaveAndRequestReset();
  // Put back before the first check, because a failing ASSERT leaves the test at once and would
  // otherwise keep the refusing function in the table for later tests.
  gRT->SetVariable = sRealSetVariable;
  EXPECT_FALSE(Saved);
  EXPECT_EQ(gSetupSaved, 0);
  EXPECT_EQ(GetVar(2), Bytes({6, 0}));           // Written all the same.
  EXPECT_EQ(GetVar(20), Bytes({1, 2, 3, 4}));     // Refused: storage keeps its value...
  EXPECT_EQ(CacheBytes(20), Bytes({4, 3, 2, 1}));  // ...and the cache the edit.
  // Asserted, not merely expected, because the lines below index the first failure.
  ASSERT_EQ(gSaveFailureCount, 1u);
  EXPECT_EQ(gSaveFailures[0].VariableIndex, 20u);
  EXPECT_EQ(gSaveFailures[0].Status, EFI_DEVICE_ERROR);
  ASSERT_EQ(Recorder.Boxes().size(), 1u);
  const std::u16string &Box = Recorder.Boxes()[0];
  // Searching backwards from position 0 can match only at the start, so this checks that the box
  // begins with the title.
  EXPECT_EQ(Box.rfind(u"Save Failed|", 0), 0u);
  EXPECT_NE(Box.find(u"Var20"), std::u16string::npos);
  // The space after the name is needed: "Var2" alone would also be found inside "Var20", which the
  // box does contain.
  EXPECT_EQ(Box.find(u"Var2 "), std::u16string::npos);

  // The next save, with the store working again, writes it.
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(GetVar(20), Bytes({4, 3, 2, 1}));
}

TEST_F(SaveActionsTest, DiscardRestoresEveryCacheAndTheLanguage) {
  Load(kActive, kActive, kActive);
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);  // Keeps the stored language.
  // Taken before the edits, unlike in the refusal test, since here the loaded values are what must
  // come back.
  std::vector<Bytes> Before;
  for (UINT32 Index = 0; Index < GetVariableCount(); Index++) Before.push_back(CacheBytes(Index));
  Edit(2, {1, 1});
  Edit(20, {0, 0, 0, 0});
  // Covers all 81 bytes of variable 5, so the discard is checked on the password bytes too.
  Edit(5, Bytes(81, 0x41));
  UINT16 Marker = gBootDisabledMarker;
  ASSERT_EQ(SetValueInVariableCache(VARIABLE_INDEX_BOOT_ORDER, 0, 2, &Marker), EFI_SUCCESS);
  // A language change is written through at once; the discard writes the stored one back.
  cachetest::SetNv(u"PlatformLang", gEfiGlobalVariableGuid, {'f', 'r', '-', 'F', 'R', 0});
  SignalCounter Discarded;
  Discarded.Watch(&gChangesDiscardedGuid);

  // The first pass undoes the edits. The second finds the caches already restored and is there for
  // the session flag: with gSetupSaved at 0 the pending reset is dropped, with 1 it is kept. Both
  // passes raise the discarded signal, which gives the count of 2.
  for (UINT8 Saved : {0, 1}) {
    SCOPED_TRACE(Saved);
    gSetupSaved = Saved;
    gResetRequired = 1;
    AnswerYes();
    EXPECT_EQ(DiscardSetupChanges(1), EFI_SUCCESS);
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
      // The language is judged by its stored value below, because it was changed in storage and
      // not through the cache.
      if (Index != VARIABLE_INDEX_PLATFORM_LANG) {
        EXPECT_EQ(CacheBytes(Index), Before[Index]) << Index;
      }
    }
    EXPECT_EQ(Global(u"PlatformLang"), Bytes({'e', 'n', '-', 'U', 'S', 0}));
    // A pending reset survives only when something was saved in this session.
    EXPECT_EQ(gResetRequired, Saved);
  }
  EXPECT_EQ(Discarded.count, 2);
}

TEST_F(SaveActionsTest, ExitWithoutSavingDiscardsAndForgetsTheSave) {
  Load(kActive, kActive, kActive);
  Edit(20, {0, 0, 0, 0});
  gSetupSaved = 1;
  gResetRequired = 1;
  AnswerYes();
  // The result is 1 when the user agrees and 0 when the answer is No. Order matters inside: the
  // pending reset is kept because something was saved, so gSetupSaved may be cleared only after
  // that has been decided.
  EXPECT_EQ(ExitWithoutSaving(), 1);
  EXPECT_EQ(CacheBytes(20), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(gSetupSaved, 0);
  EXPECT_EQ(gResetRequired, 1);  // Something was saved before: the reset stays.
}

//
// The legacy device order.
//

struct FakeLegacyBios {
  // Returns a reference to a static pointer, so that Install can assign through it. The protocol
  // function is static and ignores its first argument, so this pointer is how it finds the fake;
  // one instance can serve at a time.
  static FakeLegacyBios *&Current() {
    static FakeLegacyBios *current = nullptr;
    return current;
  }
  // Lends the fake's own table to the caller without a copy. The vector keeps its 8 entries, so
  // the pointer stays valid as long as the fake lives.
  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **Hdd, UINT16 *BbsCount,
                                      BBS_TABLE **Table) {
    *HddCount = 0;
    *Hdd = nullptr;
    *BbsCount = static_cast<UINT16>(Current()->Bbs.size());
    *Table = Current()->Bbs.data();
    return EFI_SUCCESS;
  }
  std::vector<BBS_TABLE> Bbs = std::vector<BBS_TABLE>(8);
  std::vector<Bytes> Paths;
  EFI_LEGACY_BIOS_PROTOCOL Protocol = {};
  EFI_HANDLE Handle = nullptr;
  FakeLegacyBios() {
    std::memset(Bbs.data(), 0, Bbs.size() * sizeof(BBS_TABLE));
    Paths.reserve(8);
  }
  void Install() {
    Current() = this;
    Protocol.GetBbsInfo = GetBbsInfo;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiLegacyBiosProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol),
              EFI_SUCCESS);
  }
  // Gives the BBS entry at Index a device handle that carries Path. The bytes are first copied
  // into Paths because the handle database keeps the pointer it is given, so they must outlive
  // this call. Index must be below 8.
  void Device(size_t Index, const Bytes &Path) {
    Paths.push_back(Path);
    EFI_HANDLE Device = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Paths.back().data()),
              EFI_SUCCESS);
    // The 64-bit handle is split over two 32-bit fields, low half first: 0x00007F1234567890
    // becomes 0x34567890 in IBV1 and 0x00007F12 in IBV2. A reader must join them in the same order
    // to get back to the device path.
    UINT64 Value = reinterpret_cast<UINT64>(Device);
    Bbs[Index].IBV1 = static_cast<UINT32>(Value);
    Bbs[Index].IBV2 = static_cast<UINT32>(Value >> 32);
  }
};

// Builds one record of the legacy order: a 4-byte type, a 16-bit length, then the 16-bit entries.
// The length counts itself and the entries but not the type. Two devices give length 6 and 10
// bytes in all; one device gives length 4 and 8 bytes. The offsets 8 and 10 used in the tests come
// from these sizes.
Bytes Group(UINT32 Type, std::initializer_list<UINT16> Entries) {
  Bytes Out(4, 0);
  std::memcpy(Out.data(), &Type, 4);
  Bytes Rest = Words({static_cast<UINT16>(2 + 2 * Entries.size())});
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  Bytes List = Words(Entries);
  Out.insert(Out.end(), List.begin(), List.end());
  return Out;
}

Bytes Cat(std::initializer_list<Bytes> Parts) { return boottest::Cat(Parts); }

// Only the port byte varies, so the paths of two devices differ just there.
Bytes DevicePath(UINT8 Port) {
  return Cat({boottest::Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), boottest::Node(3, 18, {Port, 0, 0xFF, 0xFF, 0, 0}),
              boottest::EndNode()});
}

class LegacyOrderSaveTest : public SaveActionsTest {
 protected:
  // Legacy options 1 (hard disks: BBS devices 3 and 5) and 2 (CD: device 6), in BootOrder
  // [BootOrderNumbers], their groups in the cached LegacyDevOrder at the offsets given.
  void LoadLegacy(const std::vector<UINT16> &BootOrderNumbers, const Bytes &Cached, UINT64 DiskOffset,
                  UINT64 CdOffset) {
    // Options and cache must be loaded before the lines below, which look up the loaded options
    // and overwrite their device lists and the cached order. This lets a test pair any cached
    // bytes with any offsets, including pairs that do not fit together.
    SetBoot(1, LoadOption(kActive, u"Disks", BbsPath(BBS_HARDDISK, "HDD")));
    SetBoot(2, LoadOption(kActive, u"CD", BbsPath(BBS_CDROM, "CD")));
    SetOrder(u"BootOrder", BootOrderNumbers);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    Options(1, DiskOffset, {3, 5});
    Options(2, CdOffset, {6});
    VARIABLE_CACHE_ENTRY *Entry = &gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER];
    // The old value is freed before it is replaced, and data and size change together; a stale
    // size would make the save read a wrong length.
    FreePoolAndClear(&Entry->Data);
    Entry->Data = AllocateCopyPool(Cached.size(), Cached.data());
    Entry->Size = Cached.size();
    // Tests that loop call this repeatedly with one fake. A second install of the same protocol on
    // the same handle would be refused, so it is done only once. Only device 5 gets a path, as it
    // is the only one that a test disables.
    if (Bios.Handle == nullptr) {
      Bios.Device(5, DevicePath(5));
      Bios.Install();
    }
  }
  void Options(UINT16 Number, UINT64 Offset, std::initializer_list<UINT16> Devices) {
    BOOT_OPTION *Option = FindBootOption(Number);
    ASSERT_NE(Option, nullptr);
    FreePoolAndClear(&Option->LegacyDevices);
    // Allocated from pool because the option's list is released with FreePoolAndClear, as above.
    Option->LegacyDevices = static_cast<LEGACY_DEVICE_ENTRY *>(AllocateZeroPool(sizeof(LEGACY_DEVICE_ENTRY) * Devices.size()));
    UINTN At = 0;
    for (UINT16 Device : Devices) Option->LegacyDevices[At++].BbsIndex = Device;
    Option->LegacyDeviceCount = static_cast<UINT16>(Devices.size());
    Option->LegacyGroupOffset = Offset;
  }
  static Bytes StoredLegacy() { return cachetest::GetNv(u"LegacyDevOrder", gLegacyDevOrderGuid); }
  static Bytes DisabledDevs() { return cachetest::GetNv(u"DisabledDevs", gDisabledDevicesGuid); }
  FakeLegacyBios Bios;
};

TEST_F(LegacyOrderSaveTest, DisabledDeviceIsStoredFlaggedAndListed) {
  UINT16 Marker = 0;
  // The CD group first in the cached value; BootOrder puts the disks first.
  Bytes Cached = Cat({Group(BBS_CDROM, {6}), Group(BBS_HARDDISK, {3, 0xFFFF})});
  cachetest::SetNv(u"LegacyDevOrder", gLegacyDevOrderGuid, Cat({Group(BBS_HARDDISK, {3, 5}), Group(BBS_CDROM, {6})}));
  LoadLegacy({1, 2}, Cached, 8, 0);
  Marker = gBootDisabledMarker;
  // Ties the literal 0xFFFF in the cached bytes to the engine's marker; if the two differed, the
  // entry would not count as disabled.
  ASSERT_EQ(Marker, 0xFFFF);
  SignalCounter Changed;
  Changed.Watch(&gBootOrderChangedGuid);
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  // Storage and cache differ on purpose. The stored entry keeps the device number in the low byte
  // under a high byte of 0xFF, so 5 becomes 0xFF05, while the cache keeps the plain marker.
  EXPECT_EQ(StoredLegacy(), Cat({Group(BBS_HARDDISK, {3, 0xFF05}), Group(BBS_CDROM, {6})}));
  EXPECT_EQ(CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER), Cat({Group(BBS_HARDDISK, {3, Marker}), Group(BBS_CDROM, {6})}));
  // The groups now follow BootOrder, so the offsets in the options must move with them: disks at
  // 0, CD at 10 behind the 10-byte disk group. A later save reads the cache through these offsets.
  EXPECT_EQ(FindBootOption(1)->LegacyGroupOffset, 0u);
  EXPECT_EQ(FindBootOption(2)->LegacyGroupOffset, 10u);
  EXPECT_EQ(DisabledDevs(), DevicePath(5));
  EXPECT_GE(Changed.count, 1);

  // Saved again unchanged: the same bytes, and no change signal from the legacy order.
  Changed.count = 0;
  ASSERT_EQ(SaveLegacyDevOrder(&gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  EXPECT_EQ(StoredLegacy(), Cat({Group(BBS_HARDDISK, {3, 0xFF05}), Group(BBS_CDROM, {6})}));
  EXPECT_EQ(Changed.count, 0);
}

// Outside data that would make the copy run past the buffers: a repeated BootOrder entry, a group
// offset past the cached value, a record longer than the value. Each such group is skipped.
TEST_F(LegacyOrderSaveTest, EveryCopyIsBoundedAndRepeatedEntriesAreSkipped) {
  struct Case {
    const char *name;
    std::vector<UINT16> order;
    Bytes cached;
    UINT64 diskOffset;
    UINT64 cdOffset;
    Bytes stored;
  };
  Bytes Disks = Group(BBS_HARDDISK, {3, 5});
  Bytes Cd = Group(BBS_CDROM, {6});
  Bytes Long = Disks;
  // Byte 4 is the low byte of the length, right after the type. With 0x40 the record would claim 4
  // + 64 = 68 bytes, while the whole value has 18.
  Long[4] = 0x40;  // A length far past the value.
  // The value is 18 bytes in each case, 10 for the disks and 8 for the CD, and the stored size
  // never changes: what is not filled stays zero. Copying the repeated option twice would need 10
  // + 10 + 8 = 28 bytes. A skipped disk group lets the CD move to the front, followed by 10 zeros.
  // The unknown option 9 stops the walk, so the CD after it is not copied and 8 zeros remain.
  const std::vector<Case> Cases = {
      {"repeated option", {1, 1, 2}, Cat({Disks, Cd}), 0, 10, Cat({Disks, Cd})},
      {"offset past the end", {1, 2}, Cat({Disks, Cd}), 0xFFFFFFFFFFFFFFF0ULL, 10, Cat({Cd, Bytes(10, 0)})},
      {"record too long", {1, 2}, Cat({Long, Cd}), 0, 10, Cat({Cd, Bytes(10, 0)})},
      {"option missing ends it", {1, 9, 2}, Cat({Disks, Cd}), 0, 10, Cat({Disks, Bytes(8, 0)})},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    ResetEngineState();
    InstallTable();
    // The order is loaded as the plain [1, 2] so that both options exist; the order under test is
    // stored afterwards and read by the save.
    LoadLegacy({1, 2}, C.cached, C.diskOffset, C.cdOffset);
    SetOrder(u"BootOrder", C.order);  // As stored, whatever the load made of it.
    EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
    EXPECT_EQ(StoredLegacy(), C.stored);
    EXPECT_EQ(CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER).size(), C.cached.size());
  }
}

TEST_F(LegacyOrderSaveTest, WithoutAStoredBootOrderNothingIsSaved) {
  LoadLegacy({1, 2}, Cat({Group(BBS_HARDDISK, {3, 5}), Group(BBS_CDROM, {6})}), 0, 10);
  // A size of 0 deletes the variable.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(SaveLegacyDevOrder(&gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER]), EFI_SUCCESS);
  // The call returns success, so the stored value has to show that nothing was written: it is
  // still the single byte 0xEE and not the 18 cached bytes.
  EXPECT_EQ(StoredLegacy(), Bytes({0xEE}));
}

//
// Defaults of an assembled formset.
//

#define STORE_GUID "5A1E4000-0000-0000-0000-0000000000D2"
// The binary form of STORE_GUID. The two must match, or the tests would seed and read a different
// variable from the one the formset declares.
const EFI_GUID kStoreGuid = {0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xD2}};

// Three questions at offsets 0 to 2 of an 8-byte store. The standard defaults give 1, 0, 7 and the
// manufacturing ones 0, 1, 9, so every byte tells the two sets apart. Bytes 3 to 7 belong to no
// question and must keep their values. The numeric question has the callback flag, so its driver
// can have a say in the default.
const char *kSource = "guid G = " STORE_GUID R"(
string S_T = "T"
formset guid=G title=S_T help=S_T class=platform_setup {
  defaultstore name=S_T id=0
  varstore_efi id=1 guid=G attributes=7 size=8 name="DefStore"
  form id=1 title=S_T {
    checkbox prompt=S_T help=S_T question=0x11 varstore=1 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x12 varstore=1 offset=1 flags=mfg
    numeric prompt=S_T help=S_T question=0x13 varstore=1 offset=2 qflags=callback flags=size8 min=0 max=100 step=1 {
      default default_id=0 type=u8 value=7
      default default_id=1 type=u8 value=9
    }
  }
}
)";

// Declines every action, so the defaults written in the formset apply.
EFI_STATUS EFIAPI UnsupportedCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID,
                                      UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// A driver that sets the default of its callback question itself.
EFI_STATUS EFIAPI OwnDefaultCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID,
                                     UINT8, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
  // Answers the standard default only. 42 lies within the question's range of 0 to 100 and differs
  // from the 7 in the formset, so the result shows which of the two was used.
  if (Action != EFI_BROWSER_ACTION_DEFAULT_STANDARD) return EFI_UNSUPPORTED;
  Value->u8 = 42;
  return EFI_SUCCESS;
}

class DefaultsLoadTest : public SessionFixture {
 protected:
  // Publishes the assembled forms as a driver would, then loads formsets and caches. A test must
  // store its variables and set Access.Callback before calling this: the caches are filled here,
  // and only a callback that is still null is replaced by the declining one.
  void Load(const char *Source = kSource) {
    tools::ifr::AssembledForms Assembled;
    std::string Error;
    ASSERT_TRUE(tools::ifr::AssembleIfr(Source, "formset", &Assembled, &Error)) << Error;
    std::vector<uint8_t> List = tools::ifr::BuildFormsPackageList(Assembled, EFI_GUID{0x5A1E5000, 10, 0, {}});
    if (Access.Callback == nullptr) Access.Callback = UnsupportedCallback;
    // Creates the driver handle with the config access protocol on it, before the package list is
    // registered for that same handle.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Access, nullptr),
              EFI_SUCCESS);
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                           DriverHandle, &Handle),
              EFI_SUCCESS);
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    // Starts at the table size, which is no valid index, so it stays recognisable when the formset
    // has no DefStore.
    StoreIndex = GetVariableCount();
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
      if (std::u16string(GetVariableRecord(Index)->Name) == u"DefStore") StoreIndex = Index;
    }
    // Must follow the formset load, which adds the formset's stores to the variable table; caches
    // made earlier would have no entry for them.
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  }
  void TearDown() override {
    FreeDynamicFormsets();
    SessionFixture::TearDown();
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {};
  EFI_HANDLE DriverHandle = nullptr;
  UINT32 StoreIndex = 0;
};

TEST_F(DefaultsLoadTest, StandardAndManufacturingDefaultsLoad) {
  cachetest::SetNv(u"DefStore", kStoreGuid, {0, 1, 50, 0x55, 0x55, 0x55, 0x55, 0x55});
  Load();
  SignalCounter Loaded;
  Loaded.Watch(&gDefaultsLoadedGuid);
  EXPECT_EQ(LoadSetupDefaults(gStdDefaultsCache, nullptr), EFI_SUCCESS);
  // The second checkbox has no standard default and goes from 1 to 0: a checkbox without a default
  // of the requested kind is cleared, not left alone. The 0x55 bytes show that only bytes owned by
  // questions are written.
  EXPECT_EQ(CacheBytes(StoreIndex), Bytes({1, 0, 7, 0x55, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(gResetRequired, 1);
  EXPECT_EQ(Loaded.count, 1);
  EXPECT_EQ(gBrowserActive, 0);

  // Cleared so that the second load has to request the reset by itself.
  gResetRequired = 0;
  AnswerYes();
  EXPECT_EQ(LoadSetupDefaults(gMfgDefaultsCache, const_cast<MESSAGE_BOX_TEXT *>(&gLoadOptimizedDefaultsBox)),
            EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(StoreIndex), Bytes({0, 1, 9, 0x55, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(gResetRequired, 1);
  EXPECT_EQ(Loaded.count, 2);
  // Storage is written only by a save.
  EXPECT_EQ(cachetest::GetNv(u"DefStore", kStoreGuid), Bytes({0, 1, 50, 0x55, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(cachetest::GetNv(u"DefStore", kStoreGuid), Bytes({0, 1, 9, 0x55, 0x55, 0x55, 0x55, 0x55}));
}

// Five stores at the variable indexes 2 to 6 (0 is the table's "no store" and 1 the board's
// Setup store the loader puts first), a default at offset 0 of each, and one at offset 80 of the
// store at index 5 (JOXVYKSetup's place, whose first 80 bytes are the passwords).
const char *kFixedIndexSource = "guid G = " STORE_GUID R"(
string S_T = "T"
formset guid=G title=S_T help=S_T class=platform_setup {
  defaultstore name=S_T id=0
  varstore_efi id=1 guid=G attributes=7 size=2 name="Store2"
  varstore_efi id=2 guid=G attributes=7 size=2 name="Store3"
  varstore_efi id=3 guid=G attributes=7 size=2 name="Store4"
  varstore_efi id=4 guid=G attributes=7 size=81 name="Store5"
  varstore_efi id=5 guid=G attributes=7 size=2 name="Store6"
  form id=1 title=S_T {
    checkbox prompt=S_T help=S_T question=0x22 varstore=1 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x23 varstore=2 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x24 varstore=3 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x25 varstore=4 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x26 varstore=4 offset=80 flags=default
    checkbox prompt=S_T help=S_T question=0x27 varstore=5 offset=0 flags=default
  }
}
)";

TEST_F(DefaultsLoadTest, FixedVariablesAndPasswordsKeepTheirValues) {
  // All stores begin as zeros and every default is 1, so a 1 in the cache can only come from a
  // default being applied. Store5 gets 81 bytes, the others 2, as the formset declares.
  for (UINT32 Index = 2; Index <= 6; Index++) {
    std::string Name = "Store" + std::to_string(Index);
    cachetest::SetNv(std::u16string(Name.begin(), Name.end()), kStoreGuid, Bytes(Index == 5 ? 81 : 2, 0));
  }
  Load(kFixedIndexSource);
  for (UINT32 Index = 2; Index <= 6; Index++) {
    std::string Name = "Store" + std::to_string(Index);
    // The protection goes by variable index, so the test first makes sure that each store landed
    // on the index its name says. Otherwise the values below would be checked on the wrong
    // variables.
    ASSERT_EQ(std::u16string(GetVariableRecord(Index)->Name), std::u16string(Name.begin(), Name.end()));
  }
  EXPECT_EQ(LoadSetupDefaults(gStdDefaultsCache, nullptr), EFI_SUCCESS);
  // Indexes 3 and 6 keep their values; index 5 takes defaults only past its passwords.
  const UINT8 Expected[7] = {0, 0, 1, 0, 1, 0, 0};
  for (UINT32 Index = 2; Index <= 6; Index++) {
    Bytes Value = CacheBytes(Index);
    ASSERT_EQ(Value.size(), Index == 5 ? 81u : 2u);
    EXPECT_EQ(Value[0], Expected[Index]) << Index;
  }
  // Offset 80 is the last of the 81 bytes and the first one past the passwords, so its default is
  // applied although byte 0 of the same variable was kept.
  EXPECT_EQ(CacheBytes(5)[80], 1);
}

TEST_F(DefaultsLoadTest, TheAccessServiceLoadsTheStandardDefaults) {
  cachetest::SetNv(u"DefStore", kStoreGuid, {0, 1, 50, 0, 0, 0, 0, 0});
  Load();
  // The service call returns nothing, so the cache is the evidence: 1, 0, 7 is the standard set
  // and not the manufacturing 0, 1, 9.
  gSetupVariableAccessProtocol.LoadStandardDefaults();
  EXPECT_EQ(CacheBytes(StoreIndex), Bytes({1, 0, 7, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Recorder.Boxes().empty());  // No confirmation.
}

TEST_F(DefaultsLoadTest, ADriverThatSetsItsOwnDefaultIsNotOverwritten) {
  cachetest::SetNv(u"DefStore", kStoreGuid, {0, 1, 50, 0, 0, 0, 0, 0});
  // Has to be set before Load, which installs the declining callback only when none is there.
  Access.Callback = OwnDefaultCallback;
  Load();
  EXPECT_EQ(LoadSetupDefaults(gStdDefaultsCache, nullptr), EFI_SUCCESS);
  EXPECT_EQ(CacheBytes(StoreIndex), Bytes({1, 0, 42, 0, 0, 0, 0, 0}));
}

// Load is not called here, so no caches have been made. An explicit null and the global that has
// not been filled yet must both be answered with EFI_NOT_READY.
TEST_F(DefaultsLoadTest, WithoutCachesNothingLoads) {
  EXPECT_EQ(LoadSetupDefaults(nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(LoadSetupDefaults(gStdDefaultsCache, nullptr), EFI_NOT_READY);
}

}  // namespace

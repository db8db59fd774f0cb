// Saving the edited boot and driver orders and deleting options from setup: the markers become
// the disabled options, only changed options are rewritten, the three signals, and a deleted
// option's variable and hot key are gone after the save and a reboot.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cache/VariableRules.h"
#include "tests/boot/options/BootTestSupport.h"

namespace {

using namespace boottest;

// The tests follow an edit in setup from NVRAM to the option table and the variable cache, and
// back to NVRAM through SaveBootOptionChanges. LoadBootOptions has to run before LoadVariableCache
// here, since the cached order shows disabled options as the marker that the load picked. A test
// then edits the cached order or deletes an option, saves, and compares the stored variables.
// Deletion also needs an installed post manager, which the recorder stands in for.
const UINT32 kActive = BOOT_OPTION_ACTIVE;
const UINT32 kHidden = BOOT_OPTION_HIDDEN;

// Each test starts with the boot variable table installed, which the indexed access to the cached
// orders and counts relies on.
class BootOptionSaveTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    InstallBootVariableTable();
  }

  // Options 1 (active), 2 (inactive), 3 (active, hidden), loaded and cached as setup starts.
  void LoadThree() {
    SetBoot(1, LoadOption(kActive, u"One", DiskFilePath()));
    SetBoot(2, LoadOption(0, u"Two", DiskFilePath()));
    SetBoot(3, LoadOption(kActive | kHidden, u"Three", DiskFilePath()));
    SetOrder(u"BootOrder", {1, 2, 3});
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    // The cache is built last because its builder replaces the inactive options in BootOrder by
    // the marker, which needs the loaded attributes.
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  // Read anew on each call, because the load chooses a marker that no loaded option uses. It is
  // meaningful only after LoadBootOptions.
  UINT16 Marker() const { return gBootDisabledMarker; }
};

TEST_F(BootOptionSaveTest, MarkersBecomeTheDisabledOptions) {
  LoadThree();
  // The cache builder marked option 2, which is neither active nor hidden.
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_ORDER), Words({1, Marker(), 3}));
  // The marker says only that some option is disabled. The save finds out which by looking for the
  // option that the cached order lacks, here 2, and stores its real number.
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_EQ(AttributesOf(1), kActive);
  EXPECT_EQ(AttributesOf(2), 0u);
  EXPECT_EQ(AttributesOf(3), kActive | kHidden);
  EXPECT_EQ(Global(u"BootOrder"), Words({1, 2, 3}));
}

TEST_F(BootOptionSaveTest, DisablingInSetupClearsTheActiveBit) {
  LoadThree();
  // Both markers have the same value, so the save must hand out two missing options, 1 and 2.
  // Option 2 was inactive before; only option 1 loses its active bit.
  SetCachedOrder(VARIABLE_INDEX_BOOT_ORDER, {Marker(), Marker(), 3});
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_EQ(AttributesOf(1), 0u);
  EXPECT_EQ(AttributesOf(2), 0u);
  EXPECT_EQ(AttributesOf(3), kActive | kHidden);
  EXPECT_EQ(Global(u"BootOrder"), Words({1, 2, 3}));
  // The rest of each option is written back as it was.
  EXPECT_EQ(Global(u"Boot0001"), LoadOption(0, u"One", DiskFilePath()));
}

TEST_F(BootOptionSaveTest, OnlyChangedOptionsAreRewritten) {
  // Option 4 is stored with attributes the save's own write would refuse to change: were the save
  // to rewrite it, the save would fail.
  SetRaw(u"Boot0004", gEfiGlobalVariableGuid, LoadOption(kActive, u"Volatile", DiskFilePath()),
         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  LoadThree();
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  UINT32 Attributes = 0;
  UINTN Size = 0;
  // A size of zero with no buffer asks for the attributes only, hence the expected
  // EFI_BUFFER_TOO_SMALL. Unchanged attributes show that the variable was not replaced.
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Boot0004"), &gEfiGlobalVariableGuid, &Attributes, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  // Disabled in setup it must be rewritten, and the failure is reported.
  SetCachedOrder(VARIABLE_INDEX_BOOT_ORDER, {1, Marker(), 3, Marker()});
  // One option that cannot be written makes the whole save return an error, but does not stop it
  // from storing the order.
  EXPECT_TRUE(EFI_ERROR(SaveBootOptionChanges()));
  // The other writes still happened: the markers took the inactive options 2 and 4.
  Bytes Order = Global(u"BootOrder");
  // Four 16-bit numbers make 8 bytes, and the low bytes are at the even offsets.
  ASSERT_EQ(Order.size(), 8u);
  EXPECT_EQ(Order[0], 1);
  EXPECT_EQ(Order[4], 3);
  // The sum accepts 2 and 4 in either order, as which marker takes which option is not part of the
  // check.
  EXPECT_EQ(Order[2] + Order[6], 2 + 4);
}

TEST_F(BootOptionSaveTest, DriverOrderIsSavedTheSameWay) {
  SetDriver(1, LoadOption(kActive, u"Net", DiskFilePath()));
  SetDriver(2, LoadOption(kActive, u"Raid", DiskFilePath()));
  SetOrder(u"DriverOrder", {2, 1});
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  // This swaps the stored order {2, 1} and disables driver 2 in one edit, so the save must write
  // both the order and the attributes of Driver0002.
  SetCachedOrder(VARIABLE_INDEX_DRIVER_ORDER, {1, gDriverDisabledMarker});
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_EQ(Global(u"DriverOrder"), Words({1, 2}));
  Bytes Raid = Global(u"Driver0002");
  ASSERT_GE(Raid.size(), 4u);
  // The active bit is in the lowest byte of the little-endian attributes, which come first in the
  // option.
  EXPECT_EQ(Raid[0], 0);
}

// Counts the installations of one protocol GUID. The event keeps the address of count, so the
// object must stay in place while it watches and closes the event before it goes.
struct SignalCounter {
  static void EFIAPI Notify(EFI_EVENT, VOID *Context) { (*static_cast<int *>(Context))++; }
  int count = 0;
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  void Watch(EFI_GUID *Guid) {
    // Notification runs at TPL_CALLBACK, above the level of the test body, so the count is up to
    // date once the save returns.
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, &count, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(Guid, event, &registration), EFI_SUCCESS);
  }
  ~SignalCounter() {
    if (event != nullptr) (void)gBS->CloseEvent(event);
  }
};

TEST_F(BootOptionSaveTest, SignalsTellTheStartTheEndAndAChangedOrder) {
  LoadThree();
  SignalCounter Start, Changed, Saved;
  Start.Watch(&gBootOrderSaveNotifyGuid);
  Changed.Watch(&gLegacyDevOrderChangedGuid);
  Saved.Watch(&gBootOptionsSavedGuid);
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_EQ(Start.count, 1);
  EXPECT_EQ(Changed.count, 0);  // [1, 2, 3] was stored already.
  EXPECT_EQ(Saved.count, 1);
  // The marker becomes option 2, giving {3, 1, 2}. This differs from the stored {1, 2, 3}, so the
  // order signal must now fire.
  SetCachedOrder(VARIABLE_INDEX_BOOT_ORDER, {3, 1, Marker()});
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_EQ(Changed.count, 1);
  EXPECT_EQ(Global(u"BootOrder"), Words({3, 1, 2}));
}

TEST_F(BootOptionSaveTest, DeletionChangesTheTableAndTheCachedOrder) {
  PostManagerRecorder PostManager;
  PostManager.Install();
  LoadThree();
  ASSERT_EQ(DeleteBootOption(1), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 2u);
  EXPECT_EQ(FindBootOption(1), nullptr);
  // Only the entry of option 1 leaves the cached order {marker, 2's place, 3}; option 2 stays
  // disabled and keeps its position.
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_ORDER), Words({Marker(), 3}));
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_OPTION_COUNT), Words({2}));
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_MENU_COUNT), Words({2}));
  ASSERT_EQ(PostManagerRecorder::Boxes().size(), 1u);
  EXPECT_EQ(PostManagerRecorder::Boxes()[0], u"SUCCESS|Boot Option Deleted Successfully|1");
  // The first deletion already removed the option from the table, so a repeat finds nothing even
  // before a save.
  EXPECT_EQ(DeleteBootOption(1), EFI_NOT_FOUND);
}

TEST_F(BootOptionSaveTest, DeletingTheOnlyOptionLeavesNothing) {
  PostManagerRecorder PostManager;
  PostManager.Install();
  SetBoot(7, LoadOption(kActive, u"Only", DiskFilePath()));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(DeleteBootOption(7), EFI_SUCCESS);
  EXPECT_EQ(gBootOptionCount, 0u);
  // With no options left the table pointer is cleared too, not just the count.
  EXPECT_EQ(gBootOptions, nullptr);
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_BOOT_ORDER), Bytes{});
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  // An empty cached order makes the save remove BootOrder instead of keeping a stale one.
  EXPECT_FALSE(Exists(u"BootOrder"));
  EXPECT_FALSE(Exists(u"Boot0007"));
}

TEST_F(BootOptionSaveTest, LegacyOptionsAreNotDeleted) {
  PostManagerRecorder PostManager;
  PostManager.Install();
  SetBoot(1, LoadOption(kActive, u"Hard Drive", BbsPath(2, "HDD")));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  // The post manager and the cache are both ready here, so the refusal comes from the BBS path of
  // the option.
  EXPECT_EQ(DeleteBootOption(1), EFI_UNSUPPORTED);
  EXPECT_EQ(gBootOptionCount, 1u);
  EXPECT_TRUE(PostManagerRecorder::Boxes().empty());
}

TEST_F(BootOptionSaveTest, DeletionNeedsThePostManagerAndACachedOrder) {
  LoadThree();
  // A refused deletion must leave the table whole, so the count is checked after each of the two
  // failures.
  EXPECT_EQ(DeleteBootOption(2), EFI_NOT_FOUND);  // No post manager.
  EXPECT_EQ(gBootOptionCount, 3u);
  PostManagerRecorder PostManager;
  PostManager.Install();
  FreeVariableCache(&gVariableCache, gVariableCacheCount);
  // FreeVariableCache receives the count by value and cannot clear it, so it is zeroed here to
  // mark the cache as absent.
  gVariableCacheCount = 0;
  EXPECT_EQ(DeleteBootOption(2), EFI_NOT_READY);
  EXPECT_EQ(gBootOptionCount, 3u);
}

TEST_F(BootOptionSaveTest, DriverDeletionShowsItsOwnMessage) {
  PostManagerRecorder PostManager;
  PostManager.Install();
  SetDriver(1, LoadOption(kActive, u"Net", DiskFilePath()));
  SetDriver(2, LoadOption(kActive, u"Raid", DiskFilePath()));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(DeleteDriverOption(2), EFI_SUCCESS);
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_DRIVER_OPTION_COUNT), Words({1}));
  ASSERT_EQ(PostManagerRecorder::Boxes().size(), 1u);
  EXPECT_EQ(PostManagerRecorder::Boxes()[0], u"SUCCESS|Driver Deleted Successfully|1");
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);
  EXPECT_FALSE(Exists(u"Driver0002"));
  EXPECT_EQ(Global(u"DriverOrder"), Words({1}));
}

TEST_F(BootOptionSaveTest, DeleteSaveAndRebootTheOptionIsGone) {
  // The process number keeps parallel runs apart. Path must live as long as Options, which only
  // borrows its characters.
  std::string Path = (std::filesystem::temp_directory_path() / ("boot35-delete-" + std::to_string(getpid()))).string();
  std::filesystem::remove(Path);
  host::CoreOptions Options;
  Options.nvramPath = Path.c_str();
  host::BootCore(Options);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(host::InstallUnicodeCollation(&Handle), EFI_SUCCESS);
  // BootCore starts a new core, so what the fixture installed in the old one has to be installed
  // again.
  InstallBootVariableTable();
  PostManagerRecorder PostManager;
  PostManager.Install();

  Bytes Two = LoadOption(kActive, u"Two", DiskFilePath());
  SetBoot(1, LoadOption(kActive, u"One", DiskFilePath()));
  SetBoot(2, Two);
  // Both hot keys carry the CRC of the same bytes that are stored as Boot0002, so both load and
  // both must go with that option.
  SetRaw(u"Key0001", gEfiGlobalVariableGuid, KeyOption(0, Crc(Two), 2, {{0x16, 0}}));
  SetRaw(u"Key0002", gEfiGlobalVariableGuid, KeyOption(0, Crc(Two), 2, {{0x15, 0}}));
  SetOrder(u"BootOrder", {2, 1});
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(gBootHotKeyCount, 2u);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  ASSERT_EQ(DeleteBootOption(2), EFI_SUCCESS);
  // The hot keys leave the table at the deletion itself, before anything is saved.
  EXPECT_EQ(gBootHotKeyCount, 0u);
  ASSERT_EQ(SaveBootOptionChanges(), EFI_SUCCESS);

  host::BootCore(Options);  // The reset: the board starts again from the stored variables.
  // The old handle belonged to the core before the reset. Null asks for a new one.
  Handle = nullptr;
  ASSERT_EQ(host::InstallUnicodeCollation(&Handle), EFI_SUCCESS);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(FindBootOption(2), nullptr);
  EXPECT_NE(FindBootOption(1), nullptr);
  EXPECT_EQ(gBootHotKeyCount, 0u);
  EXPECT_FALSE(Exists(u"Boot0002"));
  EXPECT_FALSE(Exists(u"Key0001"));
  EXPECT_FALSE(Exists(u"Key0002"));
  EXPECT_EQ(Global(u"BootOrder"), Words({1}));
  // The core restarts without the file path first, so that it no longer runs on the file about to
  // be removed.
  host::BootCore();
  std::filesystem::remove(Path);
}

}  // namespace

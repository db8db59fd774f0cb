// The legacy device order over a legacy BIOS whose BBS table the test lays out: the rebuild at
// load against BootOrder and DisabledDevs, the edits of the device-order page on the cached order,
// the rebuild of a stored default order, and the BBS priorities before a legacy boot.
#include "tests/boot/options/BootTestSupport.h"

#include "engine/cache/VariableRules.h"
#include "platform/Protocol/LegacyBios.h"

namespace {

using namespace boottest;

// A legacy BIOS whose BBS table and hard-disk information the test owns.
struct FakeLegacyBios {
  static FakeLegacyBios *&Current() {
    static FakeLegacyBios *current = nullptr;
    return current;
  }
  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *HddCount, HDD_INFO **Hdd, UINT16 *BbsCount,
                                      BBS_TABLE **Table) {
    FakeLegacyBios *Self = Current();
    *HddCount = static_cast<UINT16>(Self->Hdd.size());
    *Hdd = Self->Hdd.data();
    *BbsCount = static_cast<UINT16>(Self->Bbs.size());
    *Table = Self->Bbs.data();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unused() { return EFI_UNSUPPORTED; }

  std::vector<BBS_TABLE> Bbs;
  std::vector<HDD_INFO> Hdd;
  std::vector<Bytes> Paths;  // Kept alive for the handles.
  EFI_LEGACY_BIOS_PROTOCOL Protocol = {};
  EFI_HANDLE Handle = nullptr;

  explicit FakeLegacyBios(size_t Count) : Bbs(Count) {
    for (BBS_TABLE &Entry : Bbs) {
      std::memset(&Entry, 0, sizeof(Entry));
      Entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
    Paths.reserve(64);
  }
  void Install() {
    Current() = this;
    Protocol.GetBbsInfo = GetBbsInfo;
    Protocol.LegacyBoot = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiLegacyBiosProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol),
              EFI_SUCCESS);
  }
  // Gives BBS entry Index a device of a type with a handle that carries Path.
  void Device(size_t Index, UINT16 Type, const Bytes &Path) {
    Bbs[Index].DeviceType = Type;
    Paths.push_back(Path);
    EFI_HANDLE Device = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Paths.back().data()),
              EFI_SUCCESS);
    UINT64 Value = reinterpret_cast<UINT64>(Device);
    Bbs[Index].IBV1 = static_cast<UINT32>(Value);
    Bbs[Index].IBV2 = static_cast<UINT32>(Value >> 32);
  }
};

Bytes SataPath(UINT8 Port) {
  return Cat({Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), Node(1, 1, {2, 0x11}),
              Node(3, 18, {Port, 0, 0xFF, 0xFF, 0, 0}), EndNode()});
}
Bytes UsbPath(UINT8 Port) {
  return Cat({Node(2, 1, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}), Node(1, 1, {0, 0x14}), Node(3, 5, {Port, 0}),
              EndNode()});
}

// A LegacyDevOrder group record.
Bytes Group(UINT32 Type, std::initializer_list<UINT16> Entries) {
  Bytes Out(4, 0);
  std::memcpy(Out.data(), &Type, 4);
  Bytes Rest = Words({static_cast<UINT16>(2 + 2 * Entries.size())});
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  Bytes List = Words(Entries);
  Out.insert(Out.end(), List.begin(), List.end());
  return Out;
}

void SetLegacyOrder(const Bytes &Data) { SetRaw(u"LegacyDevOrder", gLegacyDevOrderVariableGuid, Data); }
Bytes StoredLegacyOrder() { return GetNv(u"LegacyDevOrder", gLegacyDevOrderVariableGuid); }

class LegacyDevOrderTest : public BootFixture {
 protected:
  void InstallTable() {
    std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(31);
    Records[7] = cachetest::Record(u"BootOrder", gEfiGlobalVariableGuid);
    Records[8] = cachetest::Record(u"LegacyDevOrder", gLegacyDevOrderVariableGuid);
    cachetest::InstallVariableTable(Records);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
};

struct SyncCase {
  const char *name;
  std::vector<UINT16> entries;  // Of a type-2 group over BBS devices 3 and 5.
  bool fiveDisabledByUser;
  UINT32 type;
  std::vector<UINT16> stored;
};

TEST_F(LegacyDevOrderTest, LoadReenablesWhatTheUserDidNotDisableAndKeepsDisabledEntriesLast) {
  const std::vector<SyncCase> Cases = {
      {"not listed comes back", {0x0003, 0xFF05}, false, BBS_HARDDISK, {0x0003, 0x0005}},
      {"listed stays disabled", {0x0003, 0xFF05}, true, BBS_HARDDISK, {0x0003, 0xFF05}},
      {"disabled moves last", {0xFF05, 0x0003}, true, BBS_HARDDISK, {0x0003, 0xFF05}},
      {"network always comes back", {0xFF05, 0x0003}, true, BBS_EMBED_NETWORK, {0x0005, 0x0003}},
  };
  for (const SyncCase &Case : Cases) {
    SCOPED_TRACE(Case.name);
    host::BootCore();
    SetUp();
    FakeLegacyBios Bios(8);
    Bios.Device(3, static_cast<UINT16>(Case.type), SataPath(0));
    Bios.Device(5, static_cast<UINT16>(Case.type), SataPath(1));
    Bios.Install();
    if (Case.fiveDisabledByUser) {
      SetRaw(u"DisabledDevs", gBootManagerVariableGuid, Cat({SataPath(2), SataPath(1)}));
    }
    SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(static_cast<UINT16>(Case.type), "HDD")));
    SetBoot(2, LoadOption(1, u"UEFI OS", DiskFilePath()));
    SetOrder(u"BootOrder", {2, 1});
    std::vector<UINT16> Entries = Case.entries;
    Bytes Record(4, 0);
    std::memcpy(Record.data(), &Case.type, 4);
    Bytes Length = Words({static_cast<UINT16>(2 + 2 * Entries.size())});
    Record.insert(Record.end(), Length.begin(), Length.end());
    for (UINT16 E : Entries) {
      Bytes W = Words({E});
      Record.insert(Record.end(), W.begin(), W.end());
    }
    SetLegacyOrder(Record);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);

    Bytes Expected(Record.begin(), Record.begin() + 6);
    for (UINT16 E : Case.stored) {
      Bytes W = Words({E});
      Expected.insert(Expected.end(), W.begin(), W.end());
    }
    EXPECT_EQ(StoredLegacyOrder(), Expected);
    EXPECT_EQ(Global(u"BootOrder"), Words({2, 1}));
    EXPECT_EQ(GetNv(u"LegacyDev", gLegacyDevOrderVariableGuid), Words({1}));
    EXPECT_EQ(GetNv(u"LegacyGroup", gLegacyDevOrderVariableGuid), Words({0}));
    BOOT_OPTION *Legacy = FindBootOption(1);
    ASSERT_NE(Legacy, nullptr);
    ASSERT_EQ(Legacy->LegacyDeviceCount, 2);
    EXPECT_EQ(Legacy->LegacyDevices[0].BbsIndex, Case.stored[0] & 0xFF);
    ResetEngineState();
  }
}

TEST_F(LegacyDevOrderTest, GroupsFollowBootOrderAndOptionsWithoutAGroupLeave) {
  FakeLegacyBios Bios(8);
  Bios.Device(1, BBS_HARDDISK, SataPath(0));
  Bios.Device(2, BBS_USB, UsbPath(3));
  Bios.Install();
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetBoot(2, LoadOption(1, u"USB", BbsPath(BBS_USB, "USB")));
  SetBoot(3, LoadOption(1, u"CD/DVD", BbsPath(BBS_CDROM, "CD")));  // No group of its type.
  SetOrder(u"BootOrder", {2, 3, 1, 9});
  SetLegacyOrder(Cat({Group(BBS_HARDDISK, {1}), Group(BBS_USB, {2})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);

  EXPECT_EQ(Global(u"BootOrder"), Words({2, 1}));
  EXPECT_EQ(StoredLegacyOrder(), Cat({Group(BBS_USB, {2}), Group(BBS_HARDDISK, {1})}));
  EXPECT_EQ(FindBootOption(2)->LegacyGroupOffset, 0u);
  EXPECT_EQ(FindBootOption(1)->LegacyGroupOffset, 8u);
  // Named from the device paths: the last messaging node and the type name.
  EXPECT_EQ(std::u16string(FindBootOption(2)->LegacyDevices[0].Name), u"USB 3 USB");
  EXPECT_EQ(std::u16string(FindBootOption(1)->LegacyDevices[0].Name), u"SATA Device 0 HDD");
  EXPECT_EQ(GetNv(u"LegacyDev", gLegacyDevOrderVariableGuid), Words({2}));
}

TEST_F(LegacyDevOrderTest, DamagedRecordsWriteNothingAndDeviceIndexesStayInTheTable) {
  FakeLegacyBios Bios(4);
  Bios.Device(1, BBS_HARDDISK, SataPath(0));
  Bios.Install();
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetOrder(u"BootOrder", {1});
  // A length running past the variable's end.
  Bytes Damaged = Group(BBS_HARDDISK, {1, 2});
  Damaged[4] = 0x08;
  SetLegacyOrder(Damaged);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(StoredLegacyOrder(), Damaged);
  EXPECT_EQ(Global(u"BootOrder"), Words({1}));
  ResetEngineState();

  // An index past the BBS table is named but never read from it.
  host::BootCore();
  SetUp();
  FakeLegacyBios Small(2);
  Small.Device(1, BBS_HARDDISK, SataPath(0));
  Small.Install();
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetOrder(u"BootOrder", {1});
  SetLegacyOrder(Group(BBS_HARDDISK, {1, 0x40}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(FindBootOption(1)->LegacyDeviceCount, 2);
  EXPECT_EQ(std::u16string(FindBootOption(1)->LegacyDevices[1].Name), u"Unknown");
}

TEST_F(LegacyDevOrderTest, WithoutALegacyBiosNothingChanges) {
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetOrder(u"BootOrder", {1});
  SetLegacyOrder(Group(BBS_HARDDISK, {1}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  EXPECT_EQ(Global(u"BootOrder"), Words({1}));
  EXPECT_EQ(GetNv(u"LegacyDev", gLegacyDevOrderVariableGuid), Bytes{0xEE});
  EXPECT_NE(SetLegacyDeviceFirst(FindBootOption(1), 0), EFI_SUCCESS);
}

TEST_F(LegacyDevOrderTest, DevicePageEditsDisableEnableAndSwap) {
  InstallTable();
  FakeLegacyBios Bios(8);
  for (size_t Index = 1; Index <= 3; Index++) Bios.Device(Index, BBS_HARDDISK, SataPath(static_cast<UINT8>(Index)));
  Bios.Install();
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetOrder(u"BootOrder", {1});
  SetLegacyOrder(Group(BBS_HARDDISK, {1, 2, 3}));  // A, B, C.
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  SelectLegacyGroupOption(0);
  ASSERT_EQ(gCurrentBootOption, FindBootOption(1));

  auto Edit = [](UINTN Position, UINT16 Value) {
    UINTN Offset = 6 + 2 * Position;
    UINTN Width = 2;
    VOID *Buffer = nullptr;
    ASSERT_EQ(UpdateLegacyDevOrderEntry(&Value, &Offset, &Width, &Buffer), EFI_SUCCESS);
    EXPECT_EQ(Offset, 0u);
    FreePoolAndClear(&gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER].Data);
    gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER].Data = Buffer;
    gVariableCache[VARIABLE_INDEX_LEGACY_DEV_ORDER].Size = Width;
  };
  const UINT16 M = gBootDisabledMarker;
  Edit(1, M);  // Disable B.
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {1, 3, M}));
  Edit(2, 2);  // Enable B at the marker.
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {1, 3, 2}));
  Edit(0, 2);  // B first: A takes B's place.
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {2, 3, 1}));
  Edit(1, M);
  Edit(1, M);
  // Enabling a device still listed moves it just before the first marker.
  Edit(2, 2);
  EXPECT_EQ(cachetest::CacheBytes(VARIABLE_INDEX_LEGACY_DEV_ORDER), Group(BBS_HARDDISK, {2, M, M}));

  // The one-of control of a device place: its question's offset says which entry it shows.
  struct OneOf {
    UINT8 opcode[16] = {0x05, 16, 1, 0, 2, 0, 3, 0, 9, 0, 0, 0, 0, 0x11, 0, 0};
    alignas(8) UINT8 record[sizeof(CONTROL_INFO)] = {};
    CONTROL_INFO *control = reinterpret_cast<CONTROL_INFO *>(record);
    explicit OneOf(UINT16 Offset) {
      opcode[10] = static_cast<UINT8>(Offset);
      opcode[11] = static_cast<UINT8>(Offset >> 8);
      control->VariableIndex = VARIABLE_INDEX_LEGACY_DEV_ORDER;
      control->Opcode = opcode;
    }
  };
  UINT16 Value = 0;
  ASSERT_EQ(GetAdjacentLegacyDevice(OneOf(6).control, FALSE, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 2);  // The next one is the marker: the entry itself.
  ASSERT_EQ(GetAdjacentLegacyDevice(OneOf(7).control, TRUE, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 2);  // An odd offset is the entry it falls in; the first entry stays.
  ASSERT_EQ(GetAdjacentLegacyDevice(OneOf(8).control, TRUE, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, M);
  EXPECT_EQ(GetAdjacentLegacyDevice(OneOf(2).control, TRUE, &Value), EFI_NOT_FOUND);
  EXPECT_EQ(GetAdjacentLegacyDevice(OneOf(12).control, TRUE, &Value), EFI_NOT_FOUND);  // Past the group.
  EXPECT_EQ(GetAdjacentLegacyDevice(nullptr, TRUE, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(std::u16string(GetLegacyGroupName(gCurrentBootOption)), FindBootOption(1)->LegacyDevices[1].Name);
  Edit(0, M);
  EXPECT_EQ(std::u16string(GetLegacyGroupName(gCurrentBootOption)), u"Disabled in BBS Order");
}

TEST_F(LegacyDevOrderTest, MenuBootPutsTheChosenDeviceFirstAndTheRestInOrder) {
  FakeLegacyBios Bios(8);
  for (size_t Index = 1; Index <= 5; Index++) {
    Bios.Device(Index, Index <= 3 ? BBS_HARDDISK : BBS_USB, Index <= 3 ? SataPath(static_cast<UINT8>(Index)) : UsbPath(static_cast<UINT8>(Index)));
  }
  Bios.Bbs[7].BootPriority = BBS_IGNORE_ENTRY;
  Bios.Install();
  SetBoot(1, LoadOption(1, u"Hard Drive", BbsPath(BBS_HARDDISK, "HDD")));
  SetBoot(2, LoadOption(1, u"USB", BbsPath(BBS_USB, "USB")));
  SetOrder(u"BootOrder", {2, 1});
  SetLegacyOrder(Cat({Group(BBS_HARDDISK, {1, 2, 3}), Group(BBS_USB, {4, 5})}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  // Device 3 leaves its group after the load.
  SetLegacyOrder(Cat({Group(BBS_USB, {4, 5}), Group(BBS_HARDDISK, {1, 2, 0xFF03})}));

  ASSERT_EQ(SetLegacyDeviceFirst(FindBootOption(1), 1), EFI_SUCCESS);
  EXPECT_EQ(Bios.Bbs[2].BootPriority, 0);
  EXPECT_EQ(Bios.Bbs[4].BootPriority, 1);
  EXPECT_EQ(Bios.Bbs[5].BootPriority, 2);
  EXPECT_EQ(Bios.Bbs[1].BootPriority, 3);
  EXPECT_EQ(Bios.Bbs[3].BootPriority, BBS_DO_NOT_BOOT_FROM);
  EXPECT_EQ(Bios.Bbs[7].BootPriority, BBS_IGNORE_ENTRY);

  // By number through BootOrder: each legacy option's group in turn.
  Bios.Bbs[3].BootPriority = 7;
  UINT16 Order[] = {1, 2};
  ASSERT_EQ(SetLegacyBootPriorities(FindBootOption(1), Order, 2), EFI_SUCCESS);
  EXPECT_EQ(Bios.Bbs[1].BootPriority, 0);
  EXPECT_EQ(Bios.Bbs[2].BootPriority, 1);
  EXPECT_EQ(Bios.Bbs[3].BootPriority, BBS_DO_NOT_BOOT_FROM);
  EXPECT_EQ(Bios.Bbs[4].BootPriority, 2);
  EXPECT_EQ(Bios.Bbs[5].BootPriority, 3);

  // The rest of the order from the USB option on (one entry; the stored order has two): only the
  // entries given are read, and the hard disks stay unprioritized.
  std::vector<UINT16> Rest = {2};
  ASSERT_EQ(SetLegacyBootPriorities(FindBootOption(2), Rest.data(), Rest.size()), EFI_SUCCESS);
  EXPECT_EQ(Bios.Bbs[4].BootPriority, 0);
  EXPECT_EQ(Bios.Bbs[5].BootPriority, 1);
  EXPECT_EQ(Bios.Bbs[1].BootPriority, BBS_UNPRIORITIZED_ENTRY);
  EXPECT_EQ(Bios.Bbs[2].BootPriority, BBS_UNPRIORITIZED_ENTRY);
  // A longer order than the stored BootOrder is read only as far as the stored one goes.
  UINT16 Longer[] = {1, 2, 1};
  ASSERT_EQ(SetLegacyBootPriorities(FindBootOption(1), Longer, 3), EFI_SUCCESS);
  EXPECT_EQ(Bios.Bbs[1].BootPriority, 0);
  EXPECT_EQ(Bios.Bbs[5].BootPriority, 3);
}

TEST_F(LegacyDevOrderTest, DefaultsRebuildTellsUsbAndOtherHardDiskGroupsApart) {
  FakeLegacyBios Bios(8);
  Bios.Device(1, BBS_HARDDISK, SataPath(0));
  Bios.Device(2, BBS_HARDDISK, UsbPath(1));
  Bios.Install();
  SetLegacyOrder(Cat({Group(BBS_HARDDISK, {2}), Group(BBS_HARDDISK, {1})}));  // USB first.
  Bytes Given = Cat({Group(BBS_HARDDISK, {1}), Group(BBS_HARDDISK, {2})});
  UINT8 *Rebuilt = static_cast<UINT8 *>(RebuildLegacyDevOrder(Given.data(), Given.size()));
  ASSERT_NE(Rebuilt, nullptr);
  EXPECT_EQ(Bytes(Rebuilt, Rebuilt + Given.size()), Cat({Group(BBS_HARDDISK, {2}), Group(BBS_HARDDISK, {1})}));
  FreePoolAndClear(&Rebuilt);

  // Another size: nothing; a given record that is damaged: nothing.
  EXPECT_EQ(RebuildLegacyDevOrder(Given.data(), Given.size() - 2), nullptr);
  Bytes Damaged = Given;
  Damaged[4] = 0;
  EXPECT_EQ(RebuildLegacyDevOrder(Damaged.data(), Damaged.size()), nullptr);
  // Groups that do not fill the size: the stored order.
  Bytes Other = Cat({Group(BBS_CDROM, {1}), Group(BBS_HARDDISK, {1})});
  Rebuilt = static_cast<UINT8 *>(RebuildLegacyDevOrder(Other.data(), Other.size()));
  ASSERT_NE(Rebuilt, nullptr);
  EXPECT_EQ(Bytes(Rebuilt, Rebuilt + Other.size()), StoredLegacyOrder());
  FreePoolAndClear(&Rebuilt);
}

}  // namespace

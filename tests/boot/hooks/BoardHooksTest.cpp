// The board's hook handlers on the emulated AM4 board: the CMOS flag and the drives' SATA feature
// before a reset, a reset another driver left pending, the retry of a legacy boot group, the
// processor checks, the CSM policy at the boot order's save, the legacy-region copy and its
// clearing behind the opened MTRRs, the Windows boot manager fallback, the console-ready group,
// the save count and the platform services' calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "boot/hooks/BoardHooks.h"
#include "boot/launch/BootLaunch.h"
#include "host/am4/Am4Board.h"
#include "host/bootdev/BootDevices.h"
#include "host/core/HostCore.h"
#include "host/storage/HostStorage.h"
#include "host/text/HostText.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/IoLib.h"
#include "platform/Protocol/BootPlatformServices.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "tests/engine/cache/CacheTestSupport.h"

namespace {

namespace fs = std::filesystem;
using cachetest::Bytes;
using cachetest::GetNv;
using cachetest::SetNv;

// Runs the board's hook handlers on an emulated AM4 board and judges them by what the emulation
// records: CMOS bytes, drive commands, resets, legacy boots, MSR writes and calls to outside
// services. A test first calls Install, with a changed board description where needed, then sets
// variables and runs a handler directly or through RunHook. Tests that try several boards reset
// the engine and restart the core before each Install. TearDown undoes engine state, storage and
// files.
class BoardHooksTest : public ::testing::Test {
 protected:
  // An ASSERT in here ends only this helper; the calling test goes on with its next line.
  void Install(const host::am4::Am4Description &Board = host::am4::DefaultAm4Board()) {
    ASSERT_EQ(host::am4::InstallAm4Board(Board), EFI_SUCCESS);
    EFI_HANDLE Collation = nullptr;
    ASSERT_EQ(host::InstallUnicodeCollation(&Collation), EFI_SUCCESS);
    gImageHandle = host::CoreImageHandle();
  }
  // The storage is detached before the folder goes, because disk images and the USB stick's files
  // live in it.
  void TearDown() override {
    ResetEngineState();
    host::DetachAllStorage();
    if (!mFolder.empty()) fs::remove_all(mFolder);
  }
  // Created on first use. Process ID and test name keep parallel runs apart, and an old folder of
  // the same name is emptied first.
  fs::path Folder() {
    if (mFolder.empty()) {
      mFolder = fs::temp_directory_path() / ("boardhooks-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
      fs::remove_all(mFolder);
      fs::create_directories(mFolder);
    }
    return mFolder;
  }
  // Counts exact names over the whole record of calls, so a test that expects one call must start
  // from a fresh board.
  static size_t CallsOf(const std::string &Name) {
    const std::vector<std::string> &Calls = host::am4::OutsideCalls();
    return static_cast<size_t>(std::count(Calls.begin(), Calls.end(), Name));
  }
  fs::path mFolder;
};

// Builds a zeroed Setup variable of 451 bytes with a few bytes set; at() throws for an offset
// above 450.
Bytes SetupWith(std::map<size_t, UINT8> Values) {
  Bytes Setup(451, 0);
  for (const auto &[Offset, Value] : Values) Setup.at(Offset) = Value;
  return Setup;
}

//
// Post, reset and legacy boot.
//

TEST_F(BoardHooksTest, BeforeAResetTheCmosFlagClearsAndCapableDrivesStopPreservingSettings) {
  Install();
  // Starting from all ones shows that exactly one bit is cleared, as 0xFF becomes 0xFD. The byte
  // next to it must keep its value.
  host::am4::SetCmosByte(1, 0x84, 0xFF);
  host::am4::SetCmosByte(1, 0x85, 0xA5);
  RunHook(HOOK_BEFORE_RESET, HookNoOp);
  EXPECT_EQ(host::am4::CmosByte(1, 0x84), 0xFD);
  EXPECT_EQ(host::am4::CmosByte(1, 0x85), 0xA5);
  // SSD and hard disk on the chipset, the M.2 SSD on the processor's SATA: SET FEATURES once; the
  // optical drive does not preserve settings and the NVMe SSD is on no ATA list.
  const bool Expected[] = {true, true, false, true, false};
  ASSERT_EQ(host::am4::DriveCount(), 5u);
  for (size_t Index = 0; Index < 5; Index++) {
    const std::vector<uint8_t> &Commands = host::am4::Drive(Index).commands;
    EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 0xEF), Expected[Index] ? 1 : 0) << Index;
  }
  // Once disabled, a drive is left alone.
  RunHook(HOOK_BEFORE_RESET, HookNoOp);
  // The command record is cumulative, so a count that is still 1 means the second run sent
  // nothing.
  for (size_t Index = 0; Index < 5; Index++) {
    const std::vector<uint8_t> &Commands = host::am4::Drive(Index).commands;
    EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 0xEF), Expected[Index] ? 1 : 0) << Index;
  }
}

TEST_F(BoardHooksTest, APendingResetRequestIsPerformedOnce) {
  host::am4::Am4Description Board = host::am4::DefaultAm4Board();
  Board.resetRequest = {1, static_cast<uint8_t>(EfiResetWarm)};
  Install(Board);
  // Resets are counted from here, so records made before the handler ran do not matter.
  size_t Before = host::ResetRecords().size();
  // The emulated reset returns to its caller, unlike a real one, which is what lets the test call
  // the handler a second time.
  HandlePendingResetRequest();
  ASSERT_EQ(host::ResetRecords().size(), Before + 1);
  EXPECT_EQ(host::ResetRecords().back().type, EfiResetWarm);
  EXPECT_EQ(host::ResetRecords().back().status, EFI_SUCCESS);
  // The request is cleared before the reset: a second post picture does not reset again.
  HandlePendingResetRequest();
  EXPECT_EQ(host::ResetRecords().size(), Before + 1);
}

TEST_F(BoardHooksTest, NoResetRequestLetsThePostGoOn) {
  Install();
  size_t Before = host::ResetRecords().size();
  HandlePendingResetRequest();
  EXPECT_EQ(host::ResetRecords().size(), Before);
}

TEST_F(BoardHooksTest, AFailedLegacyBootTriesTheGroupsOtherDevices) {
  Install();
  // The boot options and the legacy device order must both be written before LoadBootOptions,
  // which fills gBootOptions for the search below.
  ASSERT_EQ(host::bootdev::WritePlatformBootOptions(host::bootdev::PlatformBootOptions({}, {}, {})), EFI_SUCCESS);
  ASSERT_EQ(host::bootdev::WritePlatformLegacyDevOrder(), EFI_SUCCESS);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  const BOOT_OPTION *Group = nullptr;
  const BOOT_OPTION *Single = nullptr;
  // Takes the first legacy group with at least three devices and the first with exactly one.
  for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
    const BOOT_OPTION *Option = &gBootOptions[Index];
    if (!IsLegacyBootOption(Option)) continue;
    if (Option->LegacyDeviceCount >= 3 && Group == nullptr) Group = Option;
    if (Option->LegacyDeviceCount == 1 && Single == nullptr) Single = Option;
  }
  ASSERT_NE(Group, nullptr);
  ASSERT_NE(Single, nullptr);
  // The board's LegacyBoot always fails: a group of n devices is booted n times in all.
  size_t Before = host::am4::LegacyBoots().size();
  EXPECT_EQ(BootOptionByNumber(Group->Number, nullptr, 0), EFI_DEVICE_ERROR);
  // One attempt comes from the boot itself and the rest from the retries: a group of three gives 1
  // + 2.
  EXPECT_EQ(host::am4::LegacyBoots().size(), Before + Group->LegacyDeviceCount);
  // A group of one device is not retried.
  Before = host::am4::LegacyBoots().size();
  EXPECT_EQ(BootOptionByNumber(Single->Number, nullptr, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(host::am4::LegacyBoots().size(), Before + 1);
  // Without BootCurrent nothing is retried.
  RetryLegacyBootGroup();
  EXPECT_EQ(host::am4::LegacyBoots().size(), Before + 1);
}

TEST_F(BoardHooksTest, ProcessorChecksKeepTheCpuVariablesOnTheirProcessors) {
  // Both flags depend on vendor, signature and package. 0x00800F82 is family 17h model 08h and
  // sets flag A, while 0x00810F11 is model 11h and sets flag B. The third case has the first one's
  // signature with another package, and gets neither.
  struct Case {
    const char *name;
    std::string vendor;
    uint32_t signature, package;
    UINT8 flagA, flagB;
  } Cases[] = {
      {"Ryzen 7 2700X", "AuthenticAMD", 0x00800F82, 2, 1, 0},
      {"Ryzen 5 3600 (model 10h range)", "AuthenticAMD", 0x00810F11, 2, 0, 1},
      {"family 17h outside AM4", "AuthenticAMD", 0x00800F82, 4, 0, 0},
      {"Intel", "GenuineIntel", 0x000906EA, 0, 0, 0},
  };
  for (const Case &Entry : Cases) {
    SCOPED_TRACE(Entry.name);
    // The engine lets go of its state while the core it was built on still exists; only then is
    // the core restarted for the next processor.
    ResetEngineState();
    host::ShutdownCore();
    host::BootCore();
    host::am4::Am4Description Board = host::am4::DefaultAm4Board();
    Board.cpu.vendor = Entry.vendor;
    Board.cpu.signature = Entry.signature;
    Board.cpu.package = Entry.package;
    Install(Board);
    // The two names sit at places 2 and 4 among plain records, so they have to be found by name
    // and GUID and not by position.
    std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(6);
    Records[2] = cachetest::Record(u"AmdSetup", gCpuSetupVariableGuid);
    Records[4] = cachetest::Record(u"AmdPbsSetup", gCpuSetupVariableGuid);
    SetNv(u"AmdSetup", gCpuSetupVariableGuid, {1, 2, 3});
    SetNv(u"AmdPbsSetup", gCpuSetupVariableGuid, {4, 5});
    cachetest::InstallVariableTable(Records);
    // The copies are taken from this cache, so it has to be loaded before either Record call.
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    RecordCpuVariableA();
    RecordCpuVariableB();
    EXPECT_EQ(gCpuVariableA.Flag, Entry.flagA);
    EXPECT_EQ(gCpuVariableB.Flag, Entry.flagB);
    // When neither flag is set this picks B, whose flag is 0, and the else branch checks that no
    // data was kept at all.
    const CPU_VARIABLE_COPY &Kept = Entry.flagA ? gCpuVariableA : gCpuVariableB;
    if (Kept.Flag) {
      // The last matching variable wins.
      const UINT8 *Data = static_cast<const UINT8 *>(Kept.Data);
      EXPECT_EQ(Bytes(Data, Data + Kept.Size), (Bytes{4, 5}));
    } else {
      EXPECT_EQ(gCpuVariableA.Data, nullptr);
      EXPECT_EQ(gCpuVariableB.Data, nullptr);
    }
  }
}

//
// The CSM policy.
//

// The engine's setup-variable service over the test's cached values.
struct CachedVariables {
  // Static because Find is a plain function pointer and gets no object to look in. The values
  // therefore outlast one instance, and each case writes its entries anew.
  static std::map<std::u16string, Bytes> &Values() {
    static std::map<std::u16string, Bytes> values;
    return values;
  }
  // Hands out a pointer into the stored vector, not a copy, so what the policy writes is visible
  // in Values() at once. The pointer holds until that value is replaced.
  static EFI_STATUS EFIAPI Find(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data, UINTN *Size) {
    auto Found = Values().find(Name);
    if (Found == Values().end()) return EFI_NOT_FOUND;
    *Data = Found->second.data();
    *Size = Found->second.size();
    return EFI_SUCCESS;
  }
  SETUP_VARIABLE_ACCESS_PROTOCOL Protocol{};
  EFI_HANDLE Handle = nullptr;
  void Install() {
    Protocol.FindVariableInCache = Find;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gSetupVariableAccessProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol),
              EFI_SUCCESS);
  }
};

// Installing the protocol is the signal, since it fires the notifications registered for its GUID.
// The interface is removed again so that the next save can announce itself the same way.
void SignalBootOrderSave() {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gBootOrderSaveNotifyGuid, EFI_NATIVE_INTERFACE, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &gBootOrderSaveNotifyGuid, nullptr), EFI_SUCCESS);
}

TEST_F(BoardHooksTest, CsmPolicyAtTheFirstBootOrderSave) {
  struct Case {
    const char *name;
    UINT8 request, modeAtStart, secureBoot;
    bool forceCsm;
    UINT8 mode;
    Bytes dependent;  // Bytes 439-443 after the save.
    // Request 0 leaves the choice to the policy: mode 2 with secure boot, mode 1 without it or
    // with ForceCsmEnable, and the dependent bytes are rewritten. A request of 1 or 2 becomes the
    // mode and leaves those bytes at 9. In these cases the default orders go exactly when the mode
    // changes from 2 to 1.
    bool defaultsDeleted;
  } Cases[] = {
      {"secure boot wanted", 0, 2, 1, false, 2, {0, 5, 5, 2, 5}, false},
      {"no secure boot", 0, 2, 0, false, 1, {0, 5, 5, 2, 5}, true},
      {"ForceCsmEnable over secure boot", 0, 2, 1, true, 1, {0, 5, 5, 2, 5}, true},
      {"an explicit request", 1, 2, 1, false, 1, {9, 9, 9, 9, 9}, true},
      {"an explicit request from mode 1", 2, 1, 0, false, 2, {9, 9, 9, 9, 9}, false},
  };
  for (const Case &Entry : Cases) {
    SCOPED_TRACE(Entry.name);
    ResetEngineState();
    host::ShutdownCore();
    host::BootCore();
    host::am4::Am4Description Board = host::am4::DefaultAm4Board();
    Board.legacy.forceCsmEnable = Entry.forceCsm;
    Install(Board);
    // The stored variable holds the start mode while the cached copy below holds 7, so
    // gCsmModeAtStart can only be right if it was read from the stored one.
    SetNv(u"Setup", gSetupVariableGuid, SetupWith({{SETUP_CSM_MODE_OFFSET, Entry.modeAtStart}}));
    SetNv(u"VgaNotFoundFlag", gSetupVariableGuid, {1});
    SetNv(u"DefaultBootOrder", gDefaultBootOrderVariableGuid, {0, 0});
    SetNv(u"DefaultLegacyDevOrder", gDefaultLegacyDevOrderVariableGuid, {2, 0, 0, 0, 2, 0});
    CachedVariables Cache;
    Cache.Values()[u"Setup"] = SetupWith({{SETUP_CSM_REQUEST_OFFSET, Entry.request},
                                          {SETUP_CSM_MODE_OFFSET, 7},
                                          {439, 9}, {440, 9}, {441, 9}, {442, 9}, {443, 9}});
    Cache.Values()[u"SecureBootSetup"] = Bytes{Entry.secureBoot};
    Cache.Install();

    ASSERT_EQ(RegisterCsmDefaultPolicy(), EFI_SUCCESS);
    EXPECT_EQ(gCsmModeAtStart, Entry.modeAtStart);
    // GetNv's single byte 0xEE stands for an absent variable in these checks, so registration must
    // have deleted the flag.
    EXPECT_EQ(GetNv(u"VgaNotFoundFlag", gSetupVariableGuid), Bytes{0xEE});
    SignalBootOrderSave();
    // A reference, so the checks see the policy's writes and the 7 set further down lands in the
    // cache itself.
    Bytes &Setup = Cache.Values()[u"Setup"];
    EXPECT_EQ(Setup[SETUP_CSM_MODE_OFFSET], Entry.mode);
    EXPECT_EQ(Bytes(Setup.begin() + 439, Setup.begin() + 444), Entry.dependent);
    EXPECT_EQ(GetNv(u"DefaultBootOrder", gDefaultBootOrderVariableGuid) == Bytes{0xEE}, Entry.defaultsDeleted);
    EXPECT_EQ(GetNv(u"DefaultLegacyDevOrder", gDefaultLegacyDevOrderVariableGuid) == Bytes{0xEE}, Entry.defaultsDeleted);
    // Once per registration: a second save leaves the cache alone.
    Setup[SETUP_CSM_MODE_OFFSET] = 7;
    SignalBootOrderSave();
    EXPECT_EQ(Setup[SETUP_CSM_MODE_OFFSET], 7);
  }
  // Without a Setup variable the start mode counts as 1.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Setup"), &gSetupVariableGuid, 0, 0, nullptr), EFI_SUCCESS);
  ASSERT_EQ(RegisterCsmDefaultPolicy(), EFI_SUCCESS);
  EXPECT_EQ(gCsmModeAtStart, 1);
}

//
// The legacy BIOS region.
//

std::vector<host::am4::HardwareAccess> MsrWrites() {
  // Keeps the writes in the order they happened, which the comparison with the expected sequence
  // depends on.
  std::vector<host::am4::HardwareAccess> Out;
  for (const host::am4::HardwareAccess &Access : host::am4::HardwareTrace()) {
    if (Access.kind == host::am4::AccessKind::MsrWrite) Out.push_back(Access);
  }
  return Out;
}

TEST_F(BoardHooksTest, TheAcpiAndSmbiosEntryPointsAreCopiedAndTheRootPointerClearedBehindOpenedMtrrs) {
  Install();
  // Mode 1 is the one in which the root pointer is cleared later on; the end of the test switches
  // to mode 2.
  SetNv(u"Setup", gSetupVariableGuid, SetupWith({{SETUP_CSM_MODE_OFFSET, 1}}));
  CopyLegacyRegionTables();
  // One copy each for the ACPI root pointer, the marker and the SMBIOS entry point.
  EXPECT_EQ(CallsOf("LegacyTableCopy.Copy"), 3u);
  UINT8 *Region = host::am4::LegacyRegion();
  ASSERT_NE(Region, nullptr);
  UINT8 *Rsdp = static_cast<UINT8 *>(gLegacyRsdpCopy.Address);
  ASSERT_GE(Rsdp, Region);
  // 0x20000 is the 128 KB from E0000 to FFFFF.
  ASSERT_LT(Rsdp, Region + 0x20000);
  EXPECT_EQ(gLegacyRsdpCopy.Size, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Rsdp), 8), "RSD PTR ");
  // The marker and the SMBIOS entry point follow, each on 16 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Rsdp + 48), 5), std::string("IFE$\0", 5));
  // The 36-byte root pointer is rounded up to 48, where the marker starts, and the marker's five
  // bytes are rounded up to 64.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Rsdp + 64), 4), "_SM_");

  // Drops the accesses made while copying, so that the list below holds only those of the
  // clearing.
  host::am4::ClearHardwareTrace();
  ClearLegacyRsdpCopy();
  EXPECT_TRUE(std::all_of(Rsdp, Rsdp + 36, [](UINT8 Byte) { return Byte == 0; }));
  // Only the root pointer's 36 bytes are zeroed; the SMBIOS entry point behind it must survive.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Rsdp + 64), 4), "_SM_");
  // SYSCFG shows the fixed-MTRR DRAM bits only while the four MTRRs of E0000-FFFFF are opened
  // and restored, in that order.
  const UINT64 Syscfg = 0x740000;
  // Each byte describes 4 KB. 0x18 sends reads and writes to DRAM, without which the zeroes would
  // not reach the copy; 0x05 is the write-protected type with both DRAM bits off.
  const UINT64 Open = 0x1818181818181818ULL, Rom = 0x0505050505050505ULL;
  // SYSCFG is put back after the opening and unlocked again for the restore, so the clearing
  // itself runs with the value it had before.
  std::vector<std::pair<uint64_t, uint64_t>> Expected = {
      {0xC0010010, Syscfg | 0xC0000}, {0x26E, Open}, {0x26F, Open}, {0x26C, Open}, {0x26D, Open},
      {0xC0010010, Syscfg},           {0xC0010010, Syscfg | 0xC0000}, {0x26E, Rom}, {0x26F, Rom},
      {0x26C, Rom},                   {0x26D, Rom},  {0xC0010010, Syscfg}};
  std::vector<std::pair<uint64_t, uint64_t>> Written;
  for (const host::am4::HardwareAccess &Access : MsrWrites()) Written.push_back({Access.address, Access.value});
  EXPECT_EQ(Written, Expected);

  // In mode 2 the copy stays.
  CopyLegacyRegionTables();
  // The address is read again because the second copy need not lie where the first one did.
  Rsdp = static_cast<UINT8 *>(gLegacyRsdpCopy.Address);
  SetNv(u"Setup", gSetupVariableGuid, SetupWith({{SETUP_CSM_MODE_OFFSET, 2}}));
  ClearLegacyRsdpCopy();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Rsdp), 8), "RSD PTR ");
}

TEST_F(BoardHooksTest, WithExitflagNothingIsCopiedAndALegacyBootClearsNothing) {
  Install();
  SetNv(u"Exitflag", gLegacyTableCopyProtocolGuid, {1});
  // Mode 1 would allow the clearing, so the missing MSR writes come from there being no copy and
  // not from the mode.
  SetNv(u"Setup", gSetupVariableGuid, SetupWith({{SETUP_CSM_MODE_OFFSET, 1}}));
  CopyLegacyRegionTables();
  EXPECT_EQ(CallsOf("LegacyTableCopy.Copy"), 0u);
  EXPECT_EQ(gLegacyRsdpCopy.Address, nullptr);
  host::am4::ClearHardwareTrace();
  ClearLegacyRsdpCopy();
  EXPECT_TRUE(MsrWrites().empty());
}

TEST_F(BoardHooksTest, WithoutTheCsmThereIsNoCopyService) {
  host::am4::Am4Description Board = host::am4::DefaultAm4Board();
  // Without the CSM the handler has to return with the recorded address still null.
  Board.legacy.csm = false;
  Install(Board);
  CopyLegacyRegionTables();
  EXPECT_EQ(CallsOf("LegacyTableCopy.Copy"), 0u);
  EXPECT_EQ(gLegacyRsdpCopy.Address, nullptr);
}

//
// The Windows boot manager fallback.
//

const std::vector<uint8_t> kLoader = {'M', 'Z', 0x90, 0, 'b', 'o', 'o', 't', 'x', '6', '4'};
const std::u16string kWindowsLoader = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";

// Static so that the loader's entry, a plain function, can record a run without being given an
// object.
std::vector<std::string> &WindowsRuns() {
  static std::vector<std::string> runs;
  return runs;
}
// Returns success, so to the fallback this is a loader that started and came back.
EFI_STATUS EFIAPI WindowsLoaderEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  WindowsRuns().push_back("bootmgfw");
  return EFI_SUCCESS;
}

// Writes a file-path node with little-endian characters and a terminating null. The length is
// filled in before the end node is added, since it must not count that node. For the Windows
// loader's 31 characters it is 4 + 62 + 2 = 68, or 0x44.
std::vector<uint8_t> FilePathOf(const std::u16string &File) {
  std::vector<uint8_t> Path = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 0, 0};
  for (char16_t C : File) {
    Path.push_back(static_cast<uint8_t>(C & 0xFF));
    Path.push_back(static_cast<uint8_t>(C >> 8));
  }
  Path.insert(Path.end(), {0, 0});
  Path[2] = static_cast<uint8_t>(Path.size() & 0xFF);
  Path[3] = static_cast<uint8_t>(Path.size() >> 8);
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

TEST_F(BoardHooksTest, TheWindowsBootManagerStartsFromFixedDisksOnly) {
  // Each refused case changes one thing from the first: the wish, the record's validity or the
  // folder name.
  struct Case {
    const char *name;
    bool valid, fallback;
    std::u16string folder;
    size_t runs;
  } Cases[] = {
      {"the hint asks for it", true, true, u"Microsoft", 1},
      {"no fallback wanted", true, false, u"Microsoft", 0},
      {"no valid record", false, true, u"Microsoft", 0},
      {"another folder", true, true, u"Other", 0},
      {"a folder that leaves EFI", true, true, u"..\\Microsoft", 0},
  };
  for (const Case &Entry : Cases) {
    SCOPED_TRACE(Entry.name);
    ResetEngineState();
    // The images of the last round are detached before the core restarts and the files are written
    // again.
    host::DetachAllStorage();
    host::ShutdownCore();
    host::BootCore();
    host::am4::Am4Description Board = host::am4::DefaultAm4Board();
    Board.bootServices.osLoaderHintValid = Entry.valid;
    Board.bootServices.osLoaderFallback = Entry.fallback;
    Board.bootServices.osLoaderFolder = Entry.folder;
    Install(Board);
    // A SATA disk with the loader on its system partition, and a USB stick with one too.
    std::string Image = (Folder() / "disk.img").string();
    std::string Error;
    // Without the means to build the image on this machine the test is skipped, not failed.
    if (!host::bootdev::MakeEspDiskImage(Image, 8, kLoader, &Error)) GTEST_SKIP() << "no ESP image: " << Error;
    std::string Small = (Folder() / "loader.bin").string();
    { std::ofstream(Small, std::ios::binary).write("MZ", 2); }
    // @@1M points the tools at the partition 1 MiB into the image. mmd creates Microsoft before
    // Boot and expects /EFI to exist already; mcopy runs only if that worked.
    std::string Add = "PATH=\"$PATH:/usr/sbin\" mmd -i '" + Image + "@@1M' ::/EFI/Microsoft ::/EFI/Microsoft/Boot >/dev/null 2>&1 && "
          "mcopy -i '" + Image + "@@1M' '" + Small + "' ::/EFI/Microsoft/Boot/bootmgfw.efi >/dev/null 2>&1";
    ASSERT_EQ(std::system(Add.c_str()), 0);
    EFI_HANDLE Disk = host::AttachSataImage(Image);
    ASSERT_NE(Disk, nullptr);
    // The first partition is the one the loader was copied to; at() throws if none was found.
    EFI_HANDLE Esp = host::StoragePartitionHandles(Disk).at(0);
    fs::create_directories(Folder() / "usb" / "EFI" / "Microsoft" / "Boot");
    { std::ofstream(Folder() / "usb" / "EFI" / "Microsoft" / "Boot" / "bootmgfw.efi", std::ios::binary).write("MZ", 2); }
    EFI_HANDLE Usb = host::AttachUsbFolder((Folder() / "usb").string());
    ASSERT_NE(Usb, nullptr);
    // Both devices get a loader that records its run, so a start from the USB stick would raise
    // the count to 2 in the first case.
    for (EFI_HANDLE Device : {Esp, Usb}) {
      host::HostImage Loader;
      Loader.name = "bootmgfw";
      Loader.entry = WindowsLoaderEntry;
      Loader.kind = host::ImageKind::Application;
      Loader.device = Device;
      Loader.filePath = FilePathOf(kWindowsLoader);
      ASSERT_EQ(host::RegisterImage(Loader), EFI_SUCCESS);
    }
    WindowsRuns().clear();
    BootWindowsLoaderFallback();
    EXPECT_EQ(WindowsRuns().size(), Entry.runs);
    // The record is asked for once in each case, also when it then rules out the start.
    EXPECT_EQ(CallsOf("OsLoaderHint.GetRecord"), 1u);
  }
}

//
// The console-ready group, the save count and the platform services.
//

int &ConsoleReadySignals() {
  static int signals = 0;
  return signals;
}
// Counts each signal, so a group signalled twice is noticed.
VOID EFIAPI CountConsoleReady(EFI_EVENT, VOID *) { ConsoleReadySignals()++; }

TEST_F(BoardHooksTest, TheConsoleReadyGroupIsSignalledWhenAConsoleInputExists) {
  Install();
  EFI_EVENT Group = nullptr;
  // The callback runs as soon as the group is signalled, because the test runs below TPL_CALLBACK;
  // the counter can be read right after each step.
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountConsoleReady, nullptr, &gConsoleReadyGroupGuid,
                               &Group),
            EFI_SUCCESS);
  ConsoleReadySignals() = 0;
  // Kept for the end of the test, since ConIn will point at a local variable.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Saved = gST->ConIn;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Input{};
  // No console input yet: the group waits for one.
  gST->ConIn = nullptr;
  // Both ways of signalling are tried without an input, and neither may signal yet.
  RunHook(HOOK_POST_TEXT_SCREEN, HookNoOp);
  SignalConsoleReadyGroup();
  EXPECT_EQ(ConsoleReadySignals(), 0);
  gST->ConIn = &Input;
  EFI_HANDLE Handle = nullptr;
  // Installing the protocol wakes the waiting handler, which now finds ConIn set.
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gEfiSimpleTextInProtocolGuid, EFI_NATIVE_INTERFACE, &Input),
            EFI_SUCCESS);
  EXPECT_EQ(ConsoleReadySignals(), 1);
  // Another arrival does not signal again; a console screen with an input signals at once.
  EFI_HANDLE Second = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Other{};
  // The wait is over after its first success, so this second input must leave the count at 1.
  ASSERT_EQ(gBS->InstallProtocolInterface(&Second, &gEfiSimpleTextInProtocolGuid, EFI_NATIVE_INTERFACE, &Other),
            EFI_SUCCESS);
  EXPECT_EQ(ConsoleReadySignals(), 1);
  RunHook(HOOK_POST_TEXT_SCREEN, HookNoOp);
  EXPECT_EQ(ConsoleReadySignals(), 2);
  gST->ConIn = Saved;
  ASSERT_EQ(gBS->CloseEvent(Group), EFI_SUCCESS);
}

TEST_F(BoardHooksTest, EachBootOptionSaveCountsOnce) {
  Install();
  for (int Save = 0; Save < 3; Save++) RunHook(HOOK_BOOT_OPTIONS_SAVED, HookNoOp);
  // Three saves as a little-endian 32-bit count.
  EXPECT_EQ(GetNv(u"SetUpdateCountVar", gSetUpdateCountVariableGuid), (Bytes{3, 0, 0, 0}));
  UINT32 Attributes = 0;
  UINT32 Count = 0;
  UINTN Size = sizeof(Count);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"SetUpdateCountVar"), &gSetUpdateCountVariableGuid, &Attributes,
                             &Size, &Count),
            EFI_SUCCESS);
  // 7 is non-volatile, boot-service and runtime access together (1 + 2 + 4), so the count outlasts
  // a restart.
  EXPECT_EQ(Attributes, 7u);
}

TEST_F(BoardHooksTest, PlatformServicesAreCalledWhereTheyExist) {
  Install();
  EXPECT_EQ(NotifyPostKeyService(), EFI_SUCCESS);
  // The hook polls the same service as the direct call above, which makes two calls in all.
  RunHookWithArgs(HOOK_CHECK_POST_KEYS, HookNoOp, nullptr, nullptr);
  EXPECT_EQ(CallsOf("PostKeyService.Poll"), 2u);
  EXPECT_EQ(BeforeEfiBootService(), EFI_SUCCESS);
  EXPECT_EQ(AfterEfiBootService(), EFI_SUCCESS);
  EXPECT_EQ(EnterSetupLoaderService(), EFI_SUCCESS);
  EXPECT_EQ(CallsOf("BootEvent.BeforeStartImage"), 1u);
  EXPECT_EQ(CallsOf("BootEvent.AfterStartImage"), 1u);
  EXPECT_EQ(CallsOf("OsLoaderHint.EnterSetup"), 1u);

  // A board without the services needs a restarted core, as the protocols of the first one are
  // still installed.
  ResetEngineState();
  host::ShutdownCore();
  host::BootCore();
  host::am4::Am4Description Board = host::am4::DefaultAm4Board();
  Board.bootServices.postKeyService = false;
  Board.bootServices.bootEvent = false;
  Board.bootServices.osLoaderHint = false;
  Install(Board);
  // An absent service is reported as not found, which a caller can tell from a service that ran
  // and failed.
  EXPECT_EQ(NotifyPostKeyService(), EFI_NOT_FOUND);
  EXPECT_EQ(BeforeEfiBootService(), EFI_NOT_FOUND);
  EXPECT_EQ(AfterEfiBootService(), EFI_NOT_FOUND);
  EXPECT_EQ(EnterSetupLoaderService(), EFI_NOT_FOUND);
  BootWindowsLoaderFallback();  // Nothing to ask: nothing happens.
  // The record is checked as a whole, so a call to some other outside service would fail here too.
  EXPECT_TRUE(host::am4::OutsideCalls().empty());
}

}  // namespace

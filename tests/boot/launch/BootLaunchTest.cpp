// Launching boot options on the emulated board: by number and from BootOrder on an ESP disk
// (the started application records that it ran), the removable-media fallback, a secure-boot
// refusal, the outside launcher of boot flow 7, boot-menu entries over legacy devices, and the
// expansion of short-form hard-drive paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>

#include "boot/launch/BootFlow.h"
#include "boot/launch/BootLaunch.h"
#include "boot/launch/SpecialControlAction.h"
#include "boot/post/PostManager.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "host/am4/Am4Board.h"
#include "host/bootdev/BootDevices.h"
#include "host/core/HostCore.h"
#include "host/storage/HostStorage.h"
#include "host/text/HostText.h"
#include "host/consoles/Consoles.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Protocol/UsbIo.h"
#include "tests/engine/cache/CacheTestSupport.h"

namespace {

namespace fs = std::filesystem;
using host::bootdev::BootApplicationRuns;
using Runs = std::vector<std::string>;

const std::vector<uint8_t> kLoader = {'M', 'Z', 0x90, 0, 'b', 'o', 'o', 't', 'x', '6', '4'};

class BootLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = fs::temp_directory_path() / ("bootlaunch-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
    std::string error;
    mImage = (mFolder / "disk.img").string();
    if (!host::bootdev::MakeEspDiskImage(mImage, 8, kLoader, &error)) {
      GTEST_SKIP() << "no ESP image: " << error;
    }
    ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
    EFI_HANDLE collation = nullptr;
    ASSERT_EQ(host::InstallUnicodeCollation(&collation), EFI_SUCCESS);
    mDisk = host::AttachSataImage(mImage);
    ASSERT_NE(mDisk, nullptr);
    mEsp = host::StoragePartitionHandles(mDisk).at(0);
    ASSERT_EQ(host::bootdev::RegisterBootApplication(mEsp, "sata-esp", kLoader), EFI_SUCCESS);
    mOptions = host::bootdev::PlatformBootOptions({mEsp}, {}, {});
    ASSERT_EQ(host::bootdev::WritePlatformBootOptions(mOptions), EFI_SUCCESS);
    ASSERT_EQ(host::bootdev::WritePlatformLegacyDevOrder(), EFI_SUCCESS);
    ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
    gImageHandle = host::CoreImageHandle();
  }
  void TearDown() override {
    ResetBootLaunchState();
    ResetEngineState();
    host::DetachAllStorage();
    fs::remove_all(mFolder);
  }

  // The short form of the disk option's path: from its hard-drive node on.
  std::vector<uint8_t> ShortFormPath() {
    const std::vector<uint8_t> &Full = mOptions.at(0).filePath;
    size_t At = 0;
    while (At + 4 <= Full.size() && !(Full[At] == MEDIA_DEVICE_PATH && Full[At + 1] == MEDIA_HARDDRIVE_DP)) {
      size_t Length = Full[At + 2] | (Full[At + 3] << 8);
      if (Length < 4) break;
      At += Length;
    }
    EXPECT_LT(At, Full.size());
    return std::vector<uint8_t>(Full.begin() + static_cast<std::ptrdiff_t>(At), Full.end());
  }
  // The short form with its partition's signature changed: a partition that is gone.
  std::vector<uint8_t> PathOfMissingPartition() {
    std::vector<uint8_t> Path = ShortFormPath();
    Path.at(24) ^= 0xFF;  // A byte of the GPT signature.
    return Path;
  }

  fs::path mFolder;
  std::string mImage;
  EFI_HANDLE mDisk = nullptr;
  EFI_HANDLE mEsp = nullptr;
  std::vector<host::bootdev::PlatformBootOption> mOptions;
};

TEST_F(BootLaunchTest, ByNumberAndFromBootOrderTheDiskApplicationRuns) {
  // The name carries the size of the disk behind the option's SATA node.
  ASSERT_EQ(std::u16string(FindBootOption(0)->Name), u"UEFI OS (8MB) ");
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
  // BootCurrent is gone after the launch, and the post state is back.
  EXPECT_EQ(cachetest::GetNv(u"BootCurrent", gEfiGlobalVariableGuid), cachetest::Bytes{0xEE});
  EXPECT_EQ(gPostStatus, 0u);

  // From BootOrder as the post handshake walks it: the first entry that starts ends the walk.
  cachetest::Bytes Order = cachetest::GetNv(u"BootOrder", gEfiGlobalVariableGuid);
  ASSERT_GE(Order.size(), 2u);
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (size_t At = 0; At + 1 < Order.size() && EFI_ERROR(Status); At += 2) {
    UINT16 Number = static_cast<UINT16>(Order[At] | (Order[At + 1] << 8));
    Status = BootOptionByNumber(Number, reinterpret_cast<const UINT16 *>(Order.data() + At), (Order.size() - At) / 2);
  }
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), (Runs{"sata-esp", "sata-esp"}));
  EXPECT_EQ(BootOptionByNumber(0x4444, nullptr, 0), EFI_NOT_FOUND);
}

TEST_F(BootLaunchTest, ShortFormPathsExpandAndAMissingPartitionFindsNoVolume) {
  std::vector<uint8_t> Short = ShortFormPath();
  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandHardDriveDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Short.data()));
  ASSERT_NE(Full, nullptr);
  const std::vector<uint8_t> &Option = mOptions.at(0).filePath;
  ASSERT_EQ(GetDevicePathSize(Full), Option.size());
  EXPECT_EQ(std::memcmp(Full, Option.data(), Option.size()), 0);
  FreePool(Full);
  // The short form boots through its expansion.
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Short.data()), nullptr, 0, TRUE),
            EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});

  std::vector<uint8_t> Missing = PathOfMissingPartition();
  EXPECT_EQ(ExpandHardDriveDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Missing.data())), nullptr);
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Missing.data()), nullptr, 0, TRUE),
            EFI_NOT_FOUND);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
}

TEST_F(BootLaunchTest, AVolumesOwnPathFallsBackToTheRemovableMediaLoader) {
  EFI_DEVICE_PATH_PROTOCOL *Wrong = FileDevicePath(mEsp, u"\\EFI\\VENDOR\\MISSING.EFI");
  ASSERT_NE(Wrong, nullptr);
  // A path that names a file the volume lacks is not a volume's path: no fallback.
  EXPECT_EQ(LaunchBootOption(Wrong, nullptr, 0, TRUE), EFI_NOT_FOUND);
  EXPECT_TRUE(BootApplicationRuns().empty());
  FreePool(Wrong);
  // The volume alone (a removable drive's option) starts the removable-media loader.
  EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathFromHandle(mEsp);
  EXPECT_EQ(LaunchBootOption(Volume, nullptr, 0, TRUE), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
  // A file path on any volume.
  EXPECT_EQ(LaunchFileOnAnyFileSystem(u"\\EFI\\BOOT\\BOOTX64.EFI"), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns().size(), 2u);
  INTN Index = 0;
  EFI_DEVICE_PATH_PROTOCOL *Next = NextFileSystemFilePath(&Index, u"\\X.EFI");
  ASSERT_NE(Next, nullptr);
  FreePool(Next);
  while (Index != -1) {
    Next = NextFileSystemFilePath(&Index, u"\\X.EFI");
    if (Next != nullptr) FreePool(Next);
  }
  EXPECT_EQ(NextFileSystemFilePath(&Index, u"\\X.EFI"), nullptr);
}

TEST_F(BootLaunchTest, SecureBootRefusalStartsNothing) {
  host::am4::SetSecureBoot(true);
  uint64_t Refused = host::am4::RefusedImages();
  EFI_STATUS Status = BootOptionByNumber(0, nullptr, 0);
  // The refused load has no removable-media fallback on a file path: the launch fails.
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_GT(host::am4::RefusedImages(), Refused);
  EXPECT_TRUE(BootApplicationRuns().empty());
  EXPECT_EQ(gPostStatus, 0u);
}

// The current resolution of the graphics output in use.
std::pair<UINT32, UINT32> ScreenMode() {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = gGraphicsOutput->Mode->Info;
  return {Info->HorizontalResolution, Info->VerticalResolution};
}

TEST_F(BootLaunchTest, AUefiLaunchPutsTheScreenBackInTheLogosResolution) {
  LocateGraphicsOutput();
  if (gGraphicsOutput == nullptr) {
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    LocateGraphicsOutput();
  }
  ASSERT_NE(gGraphicsOutput, nullptr);
  // Setup left the screen at 1920 x 1080; the logo was drawn at 1024 x 768.
  ASSERT_EQ(SetNearestGraphicsMode(1920, 1080), EFI_SUCCESS);
  gLogoScreenWidth = 1024;
  gLogoScreenHeight = 768;
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
  EXPECT_EQ(ScreenMode(), (std::pair<UINT32, UINT32>{1024, 768}));

  // Without a remembered logo resolution the mode stays.
  ASSERT_EQ(SetNearestGraphicsMode(1920, 1080), EFI_SUCCESS);
  gLogoScreenWidth = 0;
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(ScreenMode(), (std::pair<UINT32, UINT32>{1920, 1080}));

  // The outside launcher of boot flow 7 finds the logo's mode too.
  gLogoScreenWidth = 800;
  gLogoScreenHeight = 600;
  gBootFlowState = BOOT_FLOW_STATE_OUTSIDE_LAUNCH;
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_UNSUPPORTED);
  gBootFlowState = 0;
  EXPECT_EQ(ScreenMode(), (std::pair<UINT32, UINT32>{800, 600}));
  gLogoScreenWidth = gLogoScreenHeight = 0;
  gGraphicsOutput = nullptr;
}

// An application on the ESP that returns an error to its caller.
EFI_STATUS EFIAPI FailingApplication(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_ABORTED; }

// The status codes reported since the last clear: {type, value}.
std::vector<std::pair<uint32_t, uint32_t>> ReportedCodes() {
  std::vector<std::pair<uint32_t, uint32_t>> Codes;
  for (const host::StatusCodeRecord &Record : host::StatusCodes()) {
    if (Record.value == BOOT_STATUS_READY_TO_BOOT || Record.value == BOOT_STATUS_LOAD_FAILED ||
        Record.value == BOOT_STATUS_START_FAILED) {
      Codes.emplace_back(Record.type, Record.value);
    }
  }
  host::ClearStatusCodes();
  return Codes;
}

TEST_F(BootLaunchTest, StatusCodesAndTheTextScreenAfterTheStartedImageReturns) {
  using Codes = std::vector<std::pair<uint32_t, uint32_t>>;
  const std::pair<uint32_t, uint32_t> Ready{0x00000001, 0x03051001};
  ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
  host::ClearStatusCodes();

  // An image that returns success leaves the text screen as it was.
  gFlushScreenBuffer->Character[0] = u'X';
  gDirtyFirstRow = gDirtyLastRow = 0xFFFF;
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(ReportedCodes(), Codes{Ready});
  EXPECT_EQ(gFlushScreenBuffer->Character[0], u'X');
  EXPECT_EQ(gDirtyFirstRow, 0xFFFF);
  EXPECT_EQ(gDirtyLastRow, 0xFFFF);

  // One that returns an error is reported and forces a repaint of every row.
  host::HostImage Failing;
  Failing.name = "failing";
  Failing.entry = FailingApplication;
  Failing.kind = host::ImageKind::Application;
  Failing.device = mEsp;
  EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, u"\\EFI\\FAIL.EFI");
  ASSERT_NE(Path, nullptr);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  Failing.filePath.assign(Bytes, Bytes + GetDevicePathSize(Path));
  FreePool(Path);
  ASSERT_EQ(host::RegisterImage(Failing), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *FailPath = FileDevicePath(mEsp, u"\\EFI\\FAIL.EFI");
  ASSERT_NE(FailPath, nullptr);
  EXPECT_EQ(LaunchBootOption(FailPath, nullptr, 0, TRUE), EFI_ABORTED);
  EXPECT_EQ(ReportedCodes(), (Codes{Ready, {0x80000002, 0x03051003}}));
  EXPECT_EQ(gFlushScreenBuffer->Character[0], 0);
  EXPECT_EQ(gDirtyFirstRow, 0);
  EXPECT_EQ(gDirtyLastRow, 30);
  // Without reporting only the progress code goes out.
  EXPECT_EQ(LaunchBootOption(FailPath, nullptr, 0, FALSE), EFI_ABORTED);
  EXPECT_EQ(ReportedCodes(), Codes{Ready});
  FreePool(FailPath);

  // A path that loads nothing reports the failed load.
  EFI_DEVICE_PATH_PROTOCOL *Missing = FileDevicePath(mEsp, u"\\EFI\\NONE.EFI");
  ASSERT_NE(Missing, nullptr);
  EXPECT_EQ(LaunchBootOption(Missing, nullptr, 0, TRUE), EFI_NOT_FOUND);
  EXPECT_EQ(ReportedCodes(), (Codes{Ready, {0x80000002, 0x03051002}}));
  EXPECT_EQ(LaunchBootOption(Missing, nullptr, 0, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(ReportedCodes(), Codes{Ready});
  FreePool(Missing);
}

VOID EFIAPI CountNotify(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

void SetBootFlow(UINT32 Flow) {
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gBootFlowVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                             sizeof(Flow), &Flow),
            EFI_SUCCESS);
}

// After every option failed: a flow with a setup page opens it and starts nothing; flow 7 starts
// the removable-media loader on the disks and calls for the shell.
TEST_F(BootLaunchTest, BootFlowFallbackStartsTheRemovableMediaLoaderAndCallsForTheShell) {
  int ShellCalls = 0;
  EFI_EVENT Watch = nullptr;
  VOID *Registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &ShellCalls, &Watch), EFI_SUCCESS);
  ASSERT_EQ(gBS->RegisterProtocolNotify(&gShellFallbackGuid, Watch, &Registration), EFI_SUCCESS);

  SetBootFlow(1);
  EXPECT_EQ(RunBootFlowFallback(), EFI_NOT_STARTED);
  EXPECT_TRUE(BootApplicationRuns().empty());
  EXPECT_EQ(ShellCalls, 0);

  SetBootFlow(7);
  EXPECT_EQ(RunBootFlowFallback(), EFI_UNSUPPORTED);  // The launches do not change the answer.
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
  EXPECT_EQ(ShellCalls, 1);
  (void)gBS->CloseEvent(Watch);
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &gBootFlowVariableGuid, 0, 0, nullptr);
}

struct FlowLauncher {
  static int &Calls() {
    static int calls = 0;
    return calls;
  }
  static EFI_STATUS EFIAPI Launch() {
    Calls()++;
    return EFI_ABORTED;
  }
};

TEST_F(BootLaunchTest, BootFlowSevenHandsTheLaunchToTheOutsideLauncher) {
  gBootFlowState = BOOT_FLOW_STATE_OUTSIDE_LAUNCH;
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_UNSUPPORTED);
  FlowLauncher::Calls() = 0;
  BOOT_FLOW_LAUNCH_PROTOCOL Launcher = {FlowLauncher::Launch};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gBootFlowLaunchProtocolGuid, EFI_NATIVE_INTERFACE, &Launcher),
            EFI_SUCCESS);
  EXPECT_EQ(BootOptionByNumber(0, nullptr, 0), EFI_ABORTED);
  EXPECT_EQ(FlowLauncher::Calls(), 1);
  EXPECT_TRUE(BootApplicationRuns().empty());
  gBootFlowState = 0;
}

TEST_F(BootLaunchTest, MenuEntriesOverLegacyDevicesAndTheLegacyBoot) {
  // Entries of the table order: each legacy option covers its devices.
  UINTN Entries = 0;
  for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
    Entries += IsLegacyBootOption(&gBootOptions[Index]) ? gBootOptions[Index].LegacyDeviceCount : 1;
  }
  EXPECT_EQ(BootFromMenuIndex(Entries, TRUE), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(BootFromMenuIndex(0, TRUE), EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});

  // The first legacy option with two devices or more: its last device is booted through the
  // legacy BIOS, first in the priorities; the board's failed boot is retried for the others.
  UINTN First = 0;
  bool Booted = false;
  for (UINTN Index = 0; Index < gBootOptionCount && !Booted; Index++) {
    BOOT_OPTION *Option = &gBootOptions[Index];
    UINTN Covers = IsLegacyBootOption(Option) ? Option->LegacyDeviceCount : 1;
    if (IsLegacyBootOption(Option) && Covers > 1) {
      size_t Before = host::am4::LegacyBoots().size();
      EXPECT_EQ(BootFromMenuIndex(First + Covers - 1, TRUE), EFI_DEVICE_ERROR);
      ASSERT_EQ(host::am4::LegacyBoots().size(), Before + Covers);
      const std::vector<uint16_t> &Priorities = host::am4::LegacyBoots()[Before].priorities;
      UINT16 Chosen = Option->LegacyDevices[Covers - 1].BbsIndex;
      ASSERT_LT(Chosen, Priorities.size());
      EXPECT_EQ(Priorities[Chosen], 0);
      for (UINTN Device = 0; Device + 1 < Covers; Device++) {
        EXPECT_EQ(Priorities.at(Option->LegacyDevices[Device].BbsIndex), Device + 1);
      }
      Booted = true;
    }
    First += Covers;
  }
  EXPECT_TRUE(Booted);
}



namespace special {

SPECIAL_CONTROL PathControl(const std::u16string &paths) {
  SPECIAL_CONTROL Special = {};
  Special.ActionFlags = SPECIAL_ACTION_START_PATH;
  std::copy_n(paths.begin(), std::min<size_t>(paths.size(), SPECIAL_CONTROL_PATH_LENGTH), Special.PathList);
  return Special;
}

struct PathCase {
  const char *name;
  std::u16string paths;
  UINT8 resetPending;
  UINT8 forcesSetup;
  BOOLEAN result;
  size_t runs;
};

// A file list starts the first path that loads; a pending reset saves instead and a boot flow
// that forces setup starts nothing.
TEST_F(BootLaunchTest, SpecialControlFileListsStartTheFirstPathThatLoads) {
  const PathCase cases[] = {
      {"second path loads", u"\\NO.EFI|\\EFI\\BOOT\\BOOTX64.EFI", 0, 0, TRUE, 1},
      {"empty pieces are skipped", u"||\\EFI\\BOOT\\BOOTX64.EFI|", 0, 0, TRUE, 1},
      {"nothing loads", u"\\NO.EFI|\\NONE.EFI", 0, 0, FALSE, 0},
      {"a pending reset saves instead", u"\\EFI\\BOOT\\BOOTX64.EFI", 1, 0, TRUE, 0},
      {"the flow forces setup", u"\\EFI\\BOOT\\BOOTX64.EFI", 0, 1, FALSE, 0},
      // 40 characters without a terminator: the path is cut to 39 and loads nothing.
      {"a full field is bounded", std::u16string(u"\\EFI\\BOOT\\") + std::u16string(30, u'A'), 0, 0, FALSE, 0},
  };
  CONTROL_INFO Control = {};
  for (const PathCase &c : cases) {
    size_t before = BootApplicationRuns().size();
    gResetRequired = c.resetPending;
    gBootFlowForcesSetup = c.forcesSetup;
    SPECIAL_CONTROL Special = PathControl(c.paths);
    EXPECT_EQ(RunSpecialControl(&Control, &Special, 0, nullptr), c.result) << c.name;
    EXPECT_EQ(BootApplicationRuns().size() - before, c.runs) << c.name;
  }
  gResetRequired = 0;
  gBootFlowForcesSetup = 0;
}

TEST_F(BootLaunchTest, SpecialControlKindsThatDoNotEndThePage) {
  CONTROL_INFO Control = {};
  SPECIAL_CONTROL Special = {};
  Special.ActionFlags = SPECIAL_ACTION_BY_KIND;
  // A screen action code the table lacks still ends the page; a driver callback does not.
  Special.ActionKind = SPECIAL_KIND_POST_HOT_KEY;
  EXPECT_TRUE(RunSpecialControl(&Control, &Special, 4, nullptr));
  for (UINT32 Kind : {UINT32{SPECIAL_KIND_DRIVER_CALLBACK}, UINT32{SPECIAL_KIND_DRIVE_SECURITY}, UINT32{SPECIAL_KIND_HEALTH_REFRESH}, UINT32{99}}) {
    Special.ActionKind = Kind;
    EXPECT_FALSE(RunSpecialControl(&Control, &Special, 0, nullptr)) << Kind;
  }
  // Booting entry 0 from a special control: the disk's application runs.
  Special.ActionKind = SPECIAL_KIND_BOOT_ENTRY;
  EXPECT_TRUE(RunSpecialControl(&Control, &Special, 0, SaveScreenBuffer()));
  EXPECT_EQ(BootApplicationRuns(), Runs{"sata-esp"});
  // Not special at all.
  EXPECT_FALSE(HandleSpecialControlAction(&Control));
  EXPECT_FALSE(HandleSpecialControlAction(nullptr));
}

}  // namespace special
}  // namespace

EFI_GUID gEfiCallerIdGuidForTests = {0x5A1D0036, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

// A USB device as its bus driver publishes it: a device descriptor, a serial-number string, and
// the disk I/O that the file-system driver above it opened for its volume.
struct FakeUsbDevice {
  static FakeUsbDevice *Of(EFI_USB_IO_PROTOCOL *This) {
    return reinterpret_cast<FakeUsbDevice *>(reinterpret_cast<UINT8 *>(This) - offsetof(FakeUsbDevice, usbIo));
  }
  static EFI_STATUS EFIAPI Descriptor(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Out) {
    *Out = Of(This)->descriptor;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Languages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *Size) {
    static UINT16 English[] = {0x0409};
    *Table = English;
    *Size = sizeof(English);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI String(EFI_USB_IO_PROTOCOL *This, UINT16 LangId, UINT8 Id, CHAR16 **Out) {
    const std::u16string &Serial = Of(This)->serial;
    if (LangId != 0x0409 || Id != 3) return EFI_NOT_FOUND;
    *Out = static_cast<CHAR16 *>(AllocateCopyPool((Serial.size() + 1) * sizeof(CHAR16), Serial.c_str()));
    return EFI_SUCCESS;
  }

  EFI_USB_IO_PROTOCOL usbIo{};
  EFI_USB_DEVICE_DESCRIPTOR descriptor{};
  std::u16string serial = u"4C530001";
  int diskIo = 0;
  EFI_HANDLE handle = nullptr;
  EFI_HANDLE fileSystemDriver = nullptr;

  // Installs the device and opens its disk I/O for the volume, as a file-system driver does.
  void Install(EFI_HANDLE Volume) {
    descriptor.Length = 18;
    descriptor.DescriptorType = 1;
    descriptor.IdVendor = 0x0781;
    descriptor.IdProduct = 0x5581;
    descriptor.StrSerialNumber = 3;
    usbIo.UsbGetDeviceDescriptor = Descriptor;
    usbIo.UsbGetSupportedLanguages = Languages;
    usbIo.UsbGetStringDescriptor = String;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiUsbIoProtocolGuid, EFI_NATIVE_INTERFACE, &usbIo), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiDiskIoProtocolGuid, EFI_NATIVE_INTERFACE, &diskIo), EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&fileSystemDriver, &gEfiCallerIdGuidForTests, EFI_NATIVE_INTERFACE, &diskIo),
              EFI_SUCCESS);
    VOID *Opened = nullptr;
    ASSERT_EQ(gBS->OpenProtocol(handle, &gEfiDiskIoProtocolGuid, &Opened, fileSystemDriver, Volume,
                                EFI_OPEN_PROTOCOL_BY_DRIVER),
              EFI_SUCCESS);
  }
};

std::vector<uint8_t> UsbClassPath(UINT16 Vendor, UINT16 Product) {
  return {MESSAGING_DEVICE_PATH, 15, 11, 0, static_cast<UINT8>(Vendor), static_cast<UINT8>(Vendor >> 8),
          static_cast<UINT8>(Product), static_cast<UINT8>(Product >> 8), 0xFF, 0xFF, 0xFF,
          END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
}
std::vector<uint8_t> UsbWwidPath(UINT16 Vendor, UINT16 Product, const std::u16string &Serial) {
  std::vector<uint8_t> Path = {MESSAGING_DEVICE_PATH, 16, 0, 0, 0, 0, static_cast<UINT8>(Vendor),
                               static_cast<UINT8>(Vendor >> 8), static_cast<UINT8>(Product),
                               static_cast<UINT8>(Product >> 8)};
  for (char16_t C : Serial) Path.insert(Path.end(), {static_cast<UINT8>(C & 0xFF), static_cast<UINT8>(C >> 8)});
  Path[2] = static_cast<UINT8>(Path.size());
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

UINTN LoadedImages() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles))) return 0;
  FreePool(Handles);
  return Count;
}

TEST_F(BootLaunchTest, AUsbClassOrWwidPathBootsTheStickThatHoldsTheLoader) {
  fs::create_directories(mFolder / "stick" / "EFI" / "BOOT");
  { std::ofstream(mFolder / "stick" / "EFI" / "BOOT" / "BOOTX64.EFI", std::ios::binary).write("MZ", 2); }
  EFI_HANDLE Stick = host::AttachUsbFolder((mFolder / "stick").string());
  ASSERT_NE(Stick, nullptr);
  ASSERT_EQ(host::bootdev::RegisterBootApplication(Stick, "usb", {}), EFI_SUCCESS);
  FakeUsbDevice Device;
  Device.Install(Stick);

  struct Case {
    const char *name;
    std::vector<uint8_t> path;
    bool found;
  } Cases[] = {
      {"class node of the stick", UsbClassPath(0x0781, 0x5581), true},
      {"class node with any vendor and product", UsbClassPath(0xFFFF, 0xFFFF), true},
      {"class node of another product", UsbClassPath(0x0781, 0x5582), false},
      {"WWID with the serial number", UsbWwidPath(0x0781, 0x5581, u"4C530001"), true},
      {"WWID with another serial number", UsbWwidPath(0x0781, 0x5581, u"4C530002"), false},
      {"WWID without a serial number", UsbWwidPath(0x0781, 0x5581, u""), false},
  };
  for (const Case &Entry : Cases) {
    SCOPED_TRACE(Entry.name);
    UINTN Before = LoadedImages();
    EFI_HANDLE Found = FindUsbBootFileSystem(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Entry.path.data()));
    EXPECT_EQ(Found, Entry.found ? Stick : nullptr);
    EXPECT_EQ(LoadedImages(), Before);  // The probe's load was undone.
  }
  // A path of another kind is no USB path.
  EXPECT_EQ(FindUsbBootFileSystem(DevicePathFromHandle(mEsp)), nullptr);

  // The option's own path names no device: the stick's removable-media loader starts.
  std::vector<uint8_t> Path = UsbClassPath(0x0781, 0x5581);
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, TRUE),
            EFI_SUCCESS);
  EXPECT_EQ(BootApplicationRuns(), Runs{"usb"});
  Path = UsbClassPath(0x0781, 0x5582);
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, TRUE),
            EFI_NOT_FOUND);
}

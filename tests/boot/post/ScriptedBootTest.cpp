// Scripted boots through the real handshake, as the platform's boot manager calls it: the
// post-manager table installed, keys typed on the emulated keyboard at set times, and the
// handshake left for good (as the power going off would) once it has walked the boot order the
// number of times a case asks, or when the machine halts.
#include <gtest/gtest.h>

#include <csetjmp>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "boot/options/BootOptions.h"
#include "boot/passwords/Passwords.h"
#include "boot/post/PostManager.h"
#include "engine/EngineState.h"
#include "engine/seams/BootSeam.h"
#include "host/consoles/Consoles.h"
#include "host/am4/Am4Board.h"
#include "host/bootdev/BootDevices.h"
#include "host/consoles/Keyboard.h"
#include "host/core/HostCore.h"
#include "host/storage/HostStorage.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PostUiProvider.h"
#include "tests/boot/options/BootTestSupport.h"

namespace {

using boottest::Bytes;

constexpr EFI_GUID kJoxGuid = JOX_VYK_SETUP_VARIABLE_GUID;
constexpr EFI_GUID kBootFlowGuid = BOOT_FLOW_VARIABLE_GUID;
constexpr EFI_GUID kAccessGuid = SYSTEM_ACCESS_VARIABLE_GUID;

// What the boot showed of itself.
struct BootRecord {
  std::vector<std::string> events;  // "BootNext read", "BootNext deleted", "BootOrder read", ...
  std::vector<UINT32> bootFlowWrites;
  std::vector<UINT32> statusAtSystemAccess;  // The post status when SystemAccess was written (a level set).
  uint64_t firstBootOrderNs = UINT64_MAX;
  int bootOrderReads = 0;
  int passesAllowed = 1;
  bool halted = false;
};
BootRecord sRecord;
std::jmp_buf sLeave;
EFI_GET_VARIABLE sGetVariable = nullptr;
EFI_SET_VARIABLE sSetVariable = nullptr;

// The watchers hold nothing on the heap in their own frames: the boot may be left from them.
bool Named(const CHAR16 *Text, const char16_t *Name) {
  return Text != nullptr && std::u16string_view(reinterpret_cast<const char16_t *>(Text)) == Name;
}

EFI_STATUS EFIAPI WatchGetVariable(CHAR16 *VariableName, EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size,
                                   VOID *Data) {
  if (Named(VariableName, u"BootNext")) sRecord.events.push_back("BootNext read");
  // A walk reads the order's size first (no buffer yet): that read counts the walk.
  if (Named(VariableName, u"BootOrder") && CompareGuid(Guid, &gEfiGlobalVariableGuid) &&
      gPostStatus == POST_STATUS_BOOTING && Data == nullptr) {
    sRecord.events.push_back("BootOrder read");
    if (sRecord.bootOrderReads++ == 0) sRecord.firstBootOrderNs = host::Now();
    if (sRecord.bootOrderReads > sRecord.passesAllowed) {
      std::longjmp(sLeave, 1);  // Enough of the boot order: the power goes off.
    }
  }
  return sGetVariable(VariableName, Guid, Attributes, Size, Data);
}

EFI_STATUS EFIAPI WatchSetVariable(CHAR16 *VariableName, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (Named(VariableName, u"BootNext") && Size == 0) sRecord.events.push_back("BootNext deleted");
  if (Named(VariableName, u"BootFlow") && Size == sizeof(UINT32)) {
    sRecord.bootFlowWrites.push_back(*static_cast<UINT32 *>(Data));
  }
  if (Named(VariableName, u"SystemAccess")) sRecord.statusAtSystemAccess.push_back(gPostStatus);
  return sSetVariable(VariableName, Guid, Attributes, Size, Data);
}

void Halt() {
  sRecord.halted = true;
  std::longjmp(sLeave, 1);
}

std::vector<UINT8> Hashed(const char16_t *Text) {
  UINT8 Salt[PASSWORD_HASH_SALT_SIZE] = {7, 7, 7};
  std::vector<UINT8> Out(PASSWORD_FIELD_SIZE, 0);
  EXPECT_EQ(MakePasswordHash(reinterpret_cast<const CHAR16 *>(Text), Salt, Out.data()), EFI_SUCCESS);
  return Out;
}

// A provider that draws the prompt and reads its line from the keyboard, and whose own verdict
// would open everything.
struct ProviderCalls {
  int boxes = 0, lines = 0, prompts = 0;
} sProvider;
EFI_STATUS EFIAPI ProviderBox(UINT16, UINTN, UINTN *Column, UINTN *Row) {
  sProvider.boxes++;
  *Column = 10;
  *Row = 10;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ProviderBoxLine(UINTN, UINT16, UINTN, UINTN, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI ProviderReadLine(CHAR16 *Buffer, UINTN Maximum, UINTN, UINTN, UINTN) {
  sProvider.lines++;
  UINTN Count = 0;
  while (TRUE) {
    EFI_INPUT_KEY Key;
    if (EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      UINTN Index = 0;
      if (EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index))) return EFI_DEVICE_ERROR;
      continue;
    }
    if (Key.UnicodeChar == u'\r') return EFI_SUCCESS;
    if (Count < Maximum) Buffer[Count++] = Key.UnicodeChar;
  }
}
EFI_STATUS EFIAPI ProviderInitialise(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI ProviderShared(UINTN, UINTN, VOID *, VOID *) { return EFI_SUCCESS; }
UINT32 EFIAPI ProviderPrompt(UINTN, UINT32 *, UINTN) {
  sProvider.prompts++;
  return PASSWORD_ACCESS_FULL;
}

struct BootCase {
  const char *name;
  UINT16 timeoutSeconds;
  std::string keys;           // A key script (host key-script syntax), played from the start.
  const char16_t *user;       // Installed user password, or null.
  const char16_t *admin;      // Installed administrator password, or null.
  bool provider;              // A post UI provider draws the prompt.
  bool bootNext;              // BootNext names Boot0003.
  bool keyOption;             // Key0000: F5 boots Boot0002.
  // Expected.
  UINT32 access;
  int systemAccess;           // -1: not written.
  std::vector<UINT32> statusAtSystemAccess;
  bool halted;
  bool bootMenuFlow;          // BootFlow written 6 (the boot menu asked for).
  bool keyOptionFlow;         // BootFlow written 10 (a Key#### option).
  uint64_t minWaitMs, maxWaitMs;  // The first walk of the boot order starts within these.
};

class ScriptedBootTest : public ::testing::TestWithParam<BootCase> {
 protected:
  void SetUp() override {
    sRecord = BootRecord();
    sProvider = ProviderCalls();
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    EFI_HANDLE Collation = nullptr;
    ASSERT_EQ(host::InstallUnicodeCollation(&Collation), EFI_SUCCESS);
    std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(31);
    Records[2] = cachetest::Record(u"Timeout", gEfiGlobalVariableGuid);
    Records[5] = cachetest::Record(u"JOXVYKSetup", kJoxGuid);
    Records[7] = cachetest::Record(u"BootOrder", gEfiGlobalVariableGuid);
    cachetest::InstallVariableTable(Records);
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(InstallPostManagerProtocol(&Handle), EFI_SUCCESS);
    gPasswordHaltHandler = Halt;
    sGetVariable = gRT->GetVariable;
    sSetVariable = gRT->SetVariable;
    gRT->GetVariable = WatchGetVariable;
    gRT->SetVariable = WatchSetVariable;
  }
  void TearDown() override {
    gRT->GetVariable = sGetVariable;
    gRT->SetVariable = sSetVariable;
    ResetEngineState();
  }

  static void SetOptions(const BootCase &Case) {
    for (UINT16 Number : {1, 2, 3}) {
      boottest::SetBoot(Number, boottest::LoadOption(1, u"Disk " + std::u16string(1, u'0' + Number),
                                                     boottest::DiskFilePath()));
    }
    boottest::SetOrder(u"BootOrder", {1, 2});
    if (Case.bootNext) {
      UINT16 Next = 3;
      boottest::SetRaw(u"BootNext", gEfiGlobalVariableGuid, Bytes{static_cast<UINT8>(Next), 0});
    }
    if (Case.keyOption) {
      Bytes Option = boottest::Global(u"Boot0002");
      EFI_INPUT_KEY F5 = {0x0F, 0};
      boottest::SetRaw(u"Key0000", gEfiGlobalVariableGuid,
                       boottest::KeyOption(1u << 30, boottest::Crc(Option), 2, {F5}));
    }
    UINT16 Timeout = Case.timeoutSeconds;
    boottest::SetRaw(u"Timeout", gEfiGlobalVariableGuid,
                     Bytes{static_cast<UINT8>(Timeout), static_cast<UINT8>(Timeout >> 8)});
    std::vector<UINT8> Record(81, 0);
    if (Case.user != nullptr) {
      std::vector<UINT8> User = Hashed(Case.user);
      std::copy(User.begin(), User.end(), Record.begin());
    }
    if (Case.admin != nullptr) {
      std::vector<UINT8> Admin = Hashed(Case.admin);
      std::copy(Admin.begin(), Admin.end(), Record.begin() + 40);
    }
    ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, Record.data(), Record.size()), EFI_SUCCESS);
  }

  // Calls slot 0 as the boot manager does; returns false when the boot was cut off.
  [[gnu::noinline]] static bool Boot() {
    if (setjmp(sLeave) != 0) {
      return false;
    }
    (void)gPostManagerProtocol.PostManagerHandshake();
    return true;
  }

  static int SystemAccess() {
    UINT8 Value = 0;
    UINTN Size = 1;
    if (sGetVariable(const_cast<CHAR16 *>(u"SystemAccess"), const_cast<EFI_GUID *>(&kAccessGuid), nullptr, &Size,
                     &Value) != EFI_SUCCESS) {
      return -1;
    }
    return Value;
  }
};

TEST_P(ScriptedBootTest, TheHandshakeFollowsTheKeysAndThePasswords) {
  const BootCase &Case = GetParam();
  SetOptions(Case);
  POST_UI_PROVIDER_PROTOCOL Provider{};
  if (Case.provider) {
    Provider.PasswordBox = ProviderBox;
    Provider.PasswordBoxLine = ProviderBoxLine;
    Provider.ReadPasswordLine = ProviderReadLine;
    Provider.Initialise = ProviderInitialise;
    Provider.SetSharedValue = ProviderShared;
    Provider.PromptPassword = ProviderPrompt;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gPostUiProviderProtocolGuid, EFI_NATIVE_INTERFACE, &Provider),
              EFI_SUCCESS);
  }
  host::consoles::KeyScript Script = host::consoles::ParseKeyScript(Case.keys);
  ASSERT_TRUE(Script.error.empty()) << Script.error;
  (void)host::consoles::Consoles()->keyboard->PlayScript(Script);

  EXPECT_FALSE(Boot()) << "the handshake returned";

  EXPECT_EQ(sRecord.halted, Case.halted);
  EXPECT_EQ(gPasswordAccess, Case.access);
  EXPECT_EQ(SystemAccess(), Case.systemAccess);
  EXPECT_EQ(sRecord.statusAtSystemAccess, Case.statusAtSystemAccess);
  auto Wrote = [](UINT32 Flow) {
    return std::find(sRecord.bootFlowWrites.begin(), sRecord.bootFlowWrites.end(), Flow) != sRecord.bootFlowWrites.end();
  };
  EXPECT_EQ(Wrote(BOOT_FLOW_BOOT_MENU), Case.bootMenuFlow);
  EXPECT_EQ(Wrote(BOOT_FLOW_KEY_OPTION), Case.keyOptionFlow);
  if (Case.provider) {
    EXPECT_GE(sProvider.boxes, 1);
    EXPECT_GE(sProvider.lines, 1);
    EXPECT_EQ(sProvider.prompts, 0) << "the provider's own verdict was asked";
  }
  if (Case.halted) {
    // Three wrong tries: the major error is reported and the boot order is never walked.
    bool Reported = false;
    for (const host::StatusCodeRecord &Code : host::StatusCodes()) {
      Reported = Reported || (Code.value == 0x03051001 && Code.type == 0x80000002);
    }
    EXPECT_TRUE(Reported);
    EXPECT_EQ(sRecord.bootOrderReads, 0);
    return;
  }
  // The boot: BootNext is read and deleted before the first walk of the boot order, which
  // starts once the wait is over. No option boots here, so setup follows (unless the level is
  // the user's), and the power goes off at the second walk.
  ASSERT_EQ(sRecord.bootOrderReads, 2);
  std::vector<std::string> Expected;
  if (Case.bootNext) Expected = {"BootNext read", "BootNext deleted", "BootOrder read"};
  else Expected = {"BootNext read", "BootOrder read"};
  std::vector<std::string> First(sRecord.events.begin(),
                                 std::find(sRecord.events.begin(), sRecord.events.end(), "BootOrder read") + 1);
  std::vector<std::string> Tail(First.end() - std::min(First.size(), Expected.size()), First.end());
  EXPECT_EQ(Tail, Expected);
  uint64_t WaitedMs = sRecord.firstBootOrderNs / 1000000;
  EXPECT_GE(WaitedMs, Case.minWaitMs);
  EXPECT_LE(WaitedMs, Case.maxWaitMs);
}

// Keys: F2 enters setup, F8 the boot menu, F5 the Key#### option; passwords are typed after the
// prompt opens (it empties the input first).
const BootCase kBootCases[] = {
    {"TimeoutBootsBootNextThenBootOrder", 2, "", nullptr, nullptr, false, true, false,  //
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_IN_SETUP}, false, false, false, 2000, 2200},
    {"TimeoutZeroBootsAtOnce", 0, "", nullptr, nullptr, false, false, false,  //
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_IN_SETUP}, false, false, false, 0, 100},
    {"SetupKeyEntersSetup", 5, "wait:300,F2", nullptr, nullptr, false, false, false,  //
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_IN_SETUP}, false, false, false, 300, 1000},
    {"BootMenuKeyOpensTheMenu", 5, "wait:300,F8", nullptr, nullptr, false, false, false,  //
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_BOOT_MENU}, false, true, false, 300, 1000},
    {"KeyOptionStartsItsOption", 5, "wait:300,F5", nullptr, nullptr, false, false, true,  //
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_IN_SETUP}, false, false, true, 300, 1000},
    {"UserPasswordAtPostGivesUserLevelAndNoSetup", 3, "wait:50,u,s,e,r,Enter,wait:100,F2", u"USER", u"ADMIN", false,
     false, false, PASSWORD_ACCESS_USER, 1, {POST_STATUS_TEXT_SCREEN}, false, false, false, 100, 1000},
    {"OnlyAUserPasswordOpensEverything", 3, "wait:50,u,s,e,r,Enter,wait:100,F2", u"USER", nullptr, false, false, false,
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_TEXT_SCREEN}, false, false, false, 100, 1000},
    {"AdministratorPasswordAtSetup", 5, "wait:300,F2,wait:100,a,d,m,i,n,Enter", nullptr, u"ADMIN", false, false, false,
     PASSWORD_ACCESS_FULL, 0, {POST_STATUS_IN_SETUP}, false, false, false, 300, 1500},
    {"ThreeWrongTriesHalt", 5, "wait:50,x,Enter,wait:50,Enter,wait:50,y,Enter", u"USER", nullptr, false, false, false,
     PASSWORD_ACCESS_NONE, -1, {}, true, false, false, 0, 0},
    {"TheProviderDrawsTheDriverDecides", 3, "wait:50,u,s,e,r,Enter", u"USER", u"ADMIN", true, false, false,
     PASSWORD_ACCESS_USER, 1, {POST_STATUS_TEXT_SCREEN}, false, false, false, 3000, 3300},
    {"AProviderThatWouldOpenAllHaltsOnWrongText", 3, "wait:50,a,Enter,wait:50,b,Enter,wait:50,c,Enter", u"USER",
     nullptr, true, false, false, PASSWORD_ACCESS_NONE, -1, {}, true, false, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Boots, ScriptedBootTest, ::testing::ValuesIn(kBootCases),
                         [](const ::testing::TestParamInfo<BootCase> &Info) { return Info.param.name; });

TEST_F(ScriptedBootTest, ATimeoutOfAnotherSizeIsNotReadAndStaysAsItIs) {
  BootCase Case = kBootCases[1];
  SetOptions(Case);
  boottest::SetRaw(u"Timeout", gEfiGlobalVariableGuid, Bytes{3, 0, 0, 0});
  EXPECT_FALSE(Boot());
  // The default of 10 s, and the variable keeps its four bytes.
  EXPECT_GE(sRecord.firstBootOrderNs / 1000000, 10000u);
  EXPECT_LT(sRecord.firstBootOrderNs / 1000000, 10200u);
  EXPECT_EQ(boottest::Global(u"Timeout"), (Bytes{3, 0, 0, 0}));
  // A missing timeout is the default too, and is stored.
  TearDown();
  SetUp();
  SetOptions(Case);
  ASSERT_EQ(host::SetVariableRaw(u"Timeout", gEfiGlobalVariableGuid, 0, nullptr, 0), EFI_SUCCESS);
  EXPECT_FALSE(Boot());
  EXPECT_GE(sRecord.firstBootOrderNs / 1000000, 10000u);
  EXPECT_EQ(boottest::Global(u"Timeout"), (Bytes{10, 0}));
}

// The same boot with real boot applications on two ESP disks: BootNext names the first disk's
// option, BootOrder starts with the second's, and each application records that it ran.
class ScriptedLaunchTest : public ScriptedBootTest {
 protected:
  void SetUp() override {
    ScriptedBootTest::SetUp();
    mFolder = std::filesystem::temp_directory_path() / ("scripted-boot-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
    std::vector<EFI_HANDLE> Esps;
    for (const char *Name : {"next", "order"}) {
      std::string Image = (mFolder / (std::string(Name) + ".img")).string();
      std::string Error;
      std::vector<uint8_t> Loader = {'M', 'Z', 0x90, 0, static_cast<uint8_t>(Name[0])};
      if (!host::bootdev::MakeEspDiskImage(Image, 8, Loader, &Error)) {
        GTEST_SKIP() << "no ESP image: " << Error;
      }
      EFI_HANDLE Disk = host::AttachSataImage(Image);
      ASSERT_NE(Disk, nullptr);
      EFI_HANDLE Esp = host::StoragePartitionHandles(Disk).at(0);
      ASSERT_EQ(host::bootdev::RegisterBootApplication(Esp, Name, Loader), EFI_SUCCESS);
      Esps.push_back(Esp);
    }
    // Boot0000 on the "next" disk, Boot0001 on the "order" disk.
    ASSERT_EQ(host::bootdev::WritePlatformBootOptions(host::bootdev::PlatformBootOptions(Esps, {}, {})), EFI_SUCCESS);
    gImageHandle = host::CoreImageHandle();
  }
  void TearDown() override {
    ScriptedBootTest::TearDown();
    host::DetachAllStorage();
    std::filesystem::remove_all(mFolder);
  }
  std::filesystem::path mFolder;
};

TEST_F(ScriptedLaunchTest, TheTimeoutBootsBootNextThenTheBootOrder) {
  boottest::SetOrder(u"BootOrder", {1, 0});
  boottest::SetRaw(u"BootNext", gEfiGlobalVariableGuid, Bytes{0, 0});
  boottest::SetRaw(u"Timeout", gEfiGlobalVariableGuid, Bytes{1, 0});
  std::vector<UINT8> Record(81, 0);
  ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, Record.data(), Record.size()), EFI_SUCCESS);

  EXPECT_FALSE(Boot());
  // The wait of one second, BootNext once (deleted before it ran), then the boot order from its
  // first entry: the applications return, as a loader that gives up does, so the walk goes on.
  EXPECT_GE(sRecord.firstBootOrderNs / 1000000, 1000u);
  // The walk tries every entry of the order (Boot0001, then Boot0000) before the power goes off
  // at the second walk; BootNext is not tried again.
  EXPECT_EQ(host::bootdev::BootApplicationRuns(), (std::vector<std::string>{"next", "order", "next"}));
  auto Deleted = std::find(sRecord.events.begin(), sRecord.events.end(), "BootNext deleted");
  auto Walk = std::find(sRecord.events.begin(), sRecord.events.end(), "BootOrder read");
  EXPECT_LT(Deleted, Walk);
  EXPECT_EQ(boottest::Global(u"BootNext"), Bytes{0xEE});
}

TEST_F(ScriptedLaunchTest, AKeyOptionStartsItsOptionBeforeTheWaitEnds) {
  boottest::SetOrder(u"BootOrder", {0, 1});
  boottest::SetRaw(u"Timeout", gEfiGlobalVariableGuid, Bytes{5, 0});
  Bytes Option = boottest::Global(u"Boot0001");
  EFI_INPUT_KEY F5 = {0x0F, 0};
  boottest::SetRaw(u"Key0000", gEfiGlobalVariableGuid, boottest::KeyOption(1u << 30, boottest::Crc(Option), 1, {F5}));
  std::vector<UINT8> Record(81, 0);
  ASSERT_EQ(host::SetVariableRaw(u"JOXVYKSetup", kJoxGuid, 7, Record.data(), Record.size()), EFI_SUCCESS);
  host::consoles::KeyScript Script = host::consoles::ParseKeyScript("wait:300,F5");
  ASSERT_TRUE(Script.error.empty()) << Script.error;
  (void)host::consoles::Consoles()->keyboard->PlayScript(Script);

  EXPECT_FALSE(Boot());
  // F5 ends the wait at once and starts Boot0001; then the boot order is walked from its start.
  EXPECT_LT(sRecord.firstBootOrderNs / 1000000, 1000u);
  EXPECT_EQ(host::bootdev::BootApplicationRuns(), (std::vector<std::string>{"order", "next", "order"}));
}

}  // namespace

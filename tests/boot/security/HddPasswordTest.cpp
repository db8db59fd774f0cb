// Hard-disk passwords against the board's emulated drives and their ATA security state machine:
// the drive table, the post unlock pass (right, wrong, Esc to the master password, the attempt
// count exhausted), set and clear from setup, the security state for the setup forms, and the
// freeze lock before boot.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/security/HddPassword.h"
#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/seams/BootSeam.h"
#include "host/am4/Am4Board.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/KeyScript.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using host::am4::DriveBus;
using host::am4::DriveDescription;

DriveDescription Disk(uint32_t port, const std::string &model, const std::string &user = "",
                      const std::string &master = "MASTERPASSWORD", bool factoryMaster = true) {
  DriveDescription d;
  d.bus = DriveBus::ChipsetSata;
  d.port = port;
  d.model = model;
  d.serial = "S" + std::to_string(port);
  d.firmware = "1.0";
  d.sectors = 1000000;
  d.security.userPassword = user;
  d.security.masterPassword = master;
  d.security.masterIsFactory = factoryMaster;
  return d;
}

std::vector<std::u16string> sShown;
EFI_TEXT_STRING sOriginalOutput = nullptr;

EFI_STATUS EFIAPI RecordOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  if (String != nullptr) {
    sShown.emplace_back(String);
  }
  return sOriginalOutput(This, String);
}

bool WasShown(const std::u16string &text) {
  for (const std::u16string &s : sShown) {
    if (s == text) {
      return true;
    }
  }
  return false;
}

size_t TimesShown(const std::u16string &text) {
  size_t n = 0;
  for (const std::u16string &s : sShown) {
    n += s == text ? 1 : 0;
  }
  return n;
}

class HddPasswordTest : public ::testing::Test {
 protected:
  void Start(const std::vector<DriveDescription> &drives) {
    am4_test::Install(host::am4::Am4BoardWithDrives(drives));
    ASSERT_EQ(host::consoles::InstallConsoles(), EFI_SUCCESS);
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::ifstream in(FW_DRIVER_STRINGS_HPK, std::ios::binary);
    std::vector<uint8_t> list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(list.size(), 20u);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                           &gHiiHandle),
              EFI_SUCCESS);
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7, 6,
                               const_cast<char *>("en-US")),
              EFI_SUCCESS);
    sShown.clear();
    sOriginalOutput = gST->ConOut->OutputString;
    gST->ConOut->OutputString = RecordOutput;
    host::ClearStatusCodes();
  }

  void TearDown() override { sShown.clear(); }

  // Types the items (comma-separated key names) on the keyboard, after a pause: the prompt resets
  // the console input first, which drops keys typed ahead.
  static void Keys(const std::string &script) {
    host::consoles::KeyScript parsed = host::consoles::ParseKeyScript("wait:20," + script);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    host::consoles::Consoles()->keyboard->PlayScript(parsed);
  }
  // A typed password followed by Enter.
  static std::string Typed(const std::string &text) {
    std::string out;
    for (char c : text) {
      out += std::string(1, c) + ",";
    }
    return out + "Enter";
  }

  static bool LockedReported() {
    for (const host::StatusCodeRecord &r : host::StatusCodes()) {
      if (r.type == HDD_LOCKED_STATUS_CODE_TYPE && r.value == HDD_LOCKED_STATUS_CODE_VALUE) {
        return true;
      }
    }
    return false;
  }

  static void RunPostPass() { EXPECT_EQ(RegisterHddUnlockNotify(), 0u); }
};

TEST_F(HddPasswordTest, DriveTableNamesAndHandOver) {
  std::vector<DriveDescription> drives = {Disk(0, "Samsung SSD 860 EVO 500GB"), Disk(2, "WDC WD10EZEX-08WN4A0")};
  DriveDescription optical = Disk(1, "HL-DT-ST DVDRAM GH24NSD1");
  optical.atapi = true;  // No security instance.
  drives.insert(drives.begin() + 1, optical);
  DriveDescription nvme = Disk(0, "Samsung SSD 970 EVO Plus 1TB");
  nvme.bus = DriveBus::Nvme;
  drives.push_back(nvme);
  Start(drives);
  ASSERT_EQ(BuildHddDriveList(), 2);
  ASSERT_EQ(gHddDriveCount, 2);
  const std::u16string names[] = {u"P0:Samsung SSD 860 EVO 500GB", u"P2:WDC WD10EZEX-08WN4A0"};
  const std::u16string models[] = {u"Samsung SSD 860 EVO 500GB", u"WDC WD10EZEX-08WN4A0"};
  for (UINT16 i = 0; i < 2; i++) {
    HDD_DRIVE_RECORD *drive = GetHddDrive(i);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->Locked, 0);
    EXPECT_EQ(drive->Handle, host::am4::Drive(i == 0 ? 0 : 2).handle);
    // The model and the name in every language of the package.
    for (const CHAR16 *language : {u"en-US", u"ja-JP", u"zh-Hant"}) {
      CHAR16 *name = GetHiiString(gHiiHandle, drive->NameStringId, language);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(std::u16string(name), names[i]);
      FreePool(name);
    }
    CHAR16 *model = GetHiiString(gHiiHandle, drive->ModelStringId, u"fr-FR");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::u16string(model), models[i]);
    FreePool(model);
    // The platform's driver gets the table's addresses, never a password in it.
    EXPECT_EQ(drive->Security->DriveCount, &gHddDriveCount);
    EXPECT_EQ(drive->Security->Drives, &gHddDrives);
  }
  EXPECT_EQ(GetHddDrive(2), nullptr);
  // The same handles: the same table.
  HDD_DRIVE_RECORD *before = gHddDrives;
  EXPECT_EQ(BuildHddDriveList(), 2);
  EXPECT_EQ(gHddDrives, before);
  // A drive whose path has no PCI node is left out.
  EXPECT_EQ(UpdateIdeSecDev(5), 0);
}

TEST_F(HddPasswordTest, RebuildKeepsRecordsOfKnownDrives) {
  Start({Disk(0, "Disk A", "alpha"), Disk(1, "Disk B")});
  ASSERT_EQ(BuildHddDriveList(), 2);
  gHddDrives[0].Prompted = 1;
  EFI_STRING_ID name = gHddDrives[0].NameStringId;
  // A new security instance appears on a new handle.
  VOID *path = nullptr;
  IDE_SECURITY_PROTOCOL *b = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(host::am4::Drive(1).handle, &gIdeSecurityProtocolGuid, reinterpret_cast<VOID **>(&b)),
            EFI_SUCCESS);
  IDE_SECURITY_PROTOCOL copy = *b;
  copy.BusKind = IDE_SECURITY_BUS_RAID;
  // Its own path: a PCI node and the end.
  uint8_t raidPath[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x1F, END_DEVICE_PATH_TYPE,
                        END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  path = raidPath;
  EFI_HANDLE extra = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&extra, &gEfiDevicePathProtocolGuid, path, &gIdeSecurityProtocolGuid,
                                                   &copy, nullptr),
            EFI_SUCCESS);
  // The new handle's status call fails (the board does not know that instance): it is left out,
  // and the rebuilt table keeps the known drives' records.
  EXPECT_EQ(BuildHddDriveList(), 2);
  EXPECT_EQ(gHddDrives[0].Prompted, 1);
  EXPECT_EQ(gHddDrives[0].NameStringId, name);
  EXPECT_EQ(gHddDrives[0].Locked, 1);
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(extra, &gEfiDevicePathProtocolGuid, path,
                                                     &gIdeSecurityProtocolGuid, &copy, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(BuildHddDriveList(), 2);
  EXPECT_EQ(gHddDrives[0].Prompted, 1);
}

TEST_F(HddPasswordTest, PostPassRightPassword) {
  Start({Disk(0, "Disk A", "SECRETPW"), Disk(1, "Disk B")});
  Keys(Typed("secretpw"));  // Typed in lower case: the drive takes it upper-cased.
  RunPostPass();
  EXPECT_FALSE(host::am4::Drive(0).locked);
  ASSERT_EQ(gHddDriveCount, 2);
  EXPECT_EQ(gHddDrives[0].Locked, 0);
  EXPECT_EQ(gHddDrives[0].Prompted, 1);
  EXPECT_EQ(gHddDrives[1].Prompted, 0);
  EXPECT_TRUE(WasShown(u"Enter User password:"));
  EXPECT_TRUE(WasShown(u"Press ESC To Enter Master Password"));
  EXPECT_FALSE(WasShown(u"Invalid Password"));
  EXPECT_FALSE(LockedReported());
  // The password is wiped once the drives are unlocked, and was never in the handed-over table.
  EXPECT_EQ(HddRememberedPassword(0), nullptr);
  for (UINT16 i = 0; i < gHddDriveCount; i++) {
    EXPECT_EQ(std::vector<uint8_t>(gHddDrives[i].Password, gHddDrives[i].Password + HDD_PASSWORD_BYTES),
              std::vector<uint8_t>(HDD_PASSWORD_BYTES, 0));
  }
  // IDESecDev: 146 bytes, the drive count first, boot-services access.
  HDD_SECURITY_CONFIG config = {};
  UINTN size = sizeof(config);
  UINT32 attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &gIdeSecDevGuid, &attributes, &size, &config),
            EFI_SUCCESS);
  EXPECT_EQ(size, 146u);
  EXPECT_EQ(attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(config.DriveCount, 2);
  // Each drive handle is marked, and the pass handle is there.
  for (size_t i = 0; i < 2; i++) {
    VOID *mark = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(host::am4::Drive(i).handle, &gHddSecurityDoneGuid, &mark), EFI_SUCCESS);
  }
  EXPECT_EQ(am4_test::HandlesWith(gHddUnlockPassGuid).size(), 1u);
  // A second pass prompts nobody and keeps one pass handle.
  sShown.clear();
  RunPostPass();
  EXPECT_FALSE(WasShown(u"Enter User password:"));
  EXPECT_EQ(am4_test::HandlesWith(gHddUnlockPassGuid).size(), 1u);
}

TEST_F(HddPasswordTest, ThreeWrongPasswordsWithoutMasterLeaveTheDriveLocked) {
  Start({Disk(0, "Disk A", "RIGHT")});
  Keys(Typed("wrong1") + "," + Typed("wrong2") + ",Enter," + Typed("wrong3") + ",Enter,Enter,Enter,Enter");
  RunPostPass();
  EXPECT_TRUE(host::am4::Drive(0).locked);
  EXPECT_EQ(gHddDrives[0].Locked, 1);
  EXPECT_EQ(host::am4::Drive(0).unlockAttemptsLeft, 2u);
  EXPECT_EQ(TimesShown(u"Invalid Password"), 3u);
  EXPECT_TRUE(WasShown(u"Invalid Password. HDD is Locked"));
  EXPECT_FALSE(WasShown(u"Enter Master password:"));  // The factory master password does not count.
  EXPECT_TRUE(LockedReported());
}

TEST_F(HddPasswordTest, EscGoesToTheMasterPassword) {
  Start({Disk(0, "Disk A", "USERPW", "BOSS", false)});
  Keys("Esc," + Typed("nope") + ",Enter," + Typed("boss"));
  RunPostPass();
  EXPECT_FALSE(host::am4::Drive(0).locked);
  EXPECT_EQ(gHddDrives[0].UnlockedByMaster, 1);
  EXPECT_TRUE(WasShown(u"Enter Master password:"));
  EXPECT_EQ(TimesShown(u"Invalid Password"), 1u);
  EXPECT_FALSE(LockedReported());
  // Unlocked by the master: a new user password may be set.
  HDD_SECURITY_CONFIG config = {};
  ReadHddSecurityStatus(&config, 0);
  EXPECT_EQ(config.UserPasswordSettable, 1);
  EXPECT_EQ(config.MasterPasswordStatus, 1);
}

TEST_F(HddPasswordTest, AttemptCountExhaustedShowsOnlyPowerOff) {
  Start({Disk(0, "Disk A", "USERPW", "BOSS", false)});
  // Three user and two master attempts, all wrong: the drive's counter of five runs out.
  Keys(Typed("a") + "," + "Enter," + Typed("b") + ",Enter," + Typed("c") + ",Enter," + Typed("d") + ",Enter," +
       Typed("e") + ",Enter");
  RunPostPass();
  EXPECT_TRUE(host::am4::Drive(0).locked);
  EXPECT_TRUE(host::am4::Drive(0).expired);
  EXPECT_TRUE(WasShown(u"Invalid Password. HDD is Locked"));
  EXPECT_TRUE(LockedReported());
  // Prompted again (the drive is not power-cycled): only the power-off message.
  sShown.clear();
  host::ClearStatusCodes();
  Keys("Enter");
  PromptHddPassword(gHddDrives[0].NameStringId, &gHddDrives[0]);
  EXPECT_TRUE(WasShown(u"Power-off the system and then power it on to unlock the drive"));
  EXPECT_FALSE(WasShown(u"Enter User password:"));
  EXPECT_FALSE(LockedReported());
}

TEST_F(HddPasswordTest, SetAndClearFromSetup) {
  Start({Disk(0, "Disk A")});
  ASSERT_EQ(BuildHddDriveList(), 1);
  HDD_SECURITY_CONFIG config = {};
  ReadHddSecurityStatus(&config, 0);
  EXPECT_EQ(config.Supported, 1);
  EXPECT_EQ(config.Enabled, 0);
  EXPECT_EQ(config.UserPasswordStatus, 0);
  EXPECT_EQ(config.UserPasswordSettable, 1);
  // Set a user password of 32 characters: sent whole.
  const CHAR16 *longest = u"abcdefghijklmnopqrstuvwxyz012345";
  EXPECT_EQ(SetHddPassword(0, longest, TRUE) & 0xFF, 1u);
  EXPECT_TRUE(host::am4::Drive(0).enabled);
  ReadHddSecurityStatus(&config, 0);
  EXPECT_EQ(config.Enabled, 1);
  EXPECT_EQ(config.UserPasswordStatus, 1);
  EXPECT_EQ(config.UserPasswordSettable, 0);
  // Clearing needs the current password: without it the drive refuses.
  EXPECT_EQ(SetHddPassword(0, u"", TRUE) & 0xFF, 0u);
  EXPECT_TRUE(host::am4::Drive(0).enabled);
  // The setup check sends the current password; the clear then uses it and wipes it.
  EXPECT_EQ(UnlockHddDrive(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", &gHddDrives[0], TRUE), EFI_SUCCESS);
  EXPECT_NE(HddRememberedPassword(0), nullptr);
  EXPECT_EQ(SetHddPassword(0, u"", TRUE) & 0xFF, 1u);
  EXPECT_FALSE(host::am4::Drive(0).enabled);
  EXPECT_EQ(HddRememberedPassword(0), nullptr);
  // A wrong current password is refused.
  EXPECT_EQ(SetHddPassword(0, u"pw", TRUE) & 0xFF, 1u);
  EXPECT_EQ(UnlockHddDrive(u"other", &gHddDrives[0], TRUE), EFI_ACCESS_DENIED);
  // A locked drive takes no new password.
  host::am4::PowerCycleDrives();
  EXPECT_EQ(SetHddPassword(0, u"new", TRUE) & 0xFF, 0u);
  // No such drive: the message box, and failure.
  Keys("Enter");
  EXPECT_EQ(SetHddPassword(3, u"x", TRUE) & 0xFF, 0u);
}

TEST_F(HddPasswordTest, PasswordBytes) {
  UINT8 bytes[HDD_PASSWORD_BYTES];
  BuildHddPassword(u"aZ9\u00e9\u0142", bytes);  // a-z upper-cased; the low byte of each character.
  EXPECT_EQ(bytes[0], 'A');
  EXPECT_EQ(bytes[1], 'Z');
  EXPECT_EQ(bytes[2], '9');
  EXPECT_EQ(bytes[3], 0xE9);
  EXPECT_EQ(bytes[4], 0x42);
  EXPECT_EQ(bytes[5], 0);
  BuildHddPassword(u"0123456789012345678901234567890123", bytes);  // 34 characters: 32 taken.
  EXPECT_EQ(bytes[31], '1');
  EXPECT_EQ(bytes[32], 0);
}

TEST_F(HddPasswordTest, MasterReportedFollowsBoardItem) {
  Start({Disk(0, "Disk A", "", "BOSS", false)});
  std::vector<uint8_t> items(29, 0);
  ASSERT_EQ(host::SetVariableRaw(u"SIBoardItemControl", gSiBoardItemControlGuid, 7, items.data(), items.size()),
            EFI_SUCCESS);
  HDD_SECURITY_CONFIG config = {};
  config.MasterPasswordReported = 7;
  ReadHddSecurityStatus(&config, 0);
  EXPECT_EQ(config.MasterPasswordReported, 7);  // Byte 21 of SIBoardItemControl is not 1.
  items[21] = 1;
  ASSERT_EQ(host::SetVariableRaw(u"SIBoardItemControl", gSiBoardItemControlGuid, 7, items.data(), items.size()),
            EFI_SUCCESS);
  ReadHddSecurityStatus(&config, 0);
  EXPECT_EQ(config.MasterPasswordReported, 1);
  EXPECT_EQ(gHddSecurityIndex, 0);
}

TEST_F(HddPasswordTest, FreezeBeforeBoot) {
  Start({Disk(0, "Disk A"), Disk(1, "Disk B", "LOCKEDPW")});
  FreezeLockDrives();
  EXPECT_EQ(gHddFrozen, 1);
  EXPECT_TRUE(host::am4::Drive(0).frozen);
  EXPECT_FALSE(host::am4::Drive(1).frozen);  // A locked drive refuses the freeze.
  // Once frozen, nothing more is sent, and the post pass prompts no drive.
  const size_t commands = host::am4::Drive(0).commands.size();
  FreezeLockDrives();
  EXPECT_EQ(host::am4::Drive(0).commands.size(), commands);
  RunPostPass();
  EXPECT_FALSE(WasShown(u"Enter User password:"));
  EXPECT_TRUE(host::am4::Drive(1).locked);
  // A frozen drive takes no password.
  EXPECT_EQ(SetHddPassword(0, u"late", TRUE) & 0xFF, 0u);
}

// The engine state protocol's security command: the first drive that takes the freeze lock ends
// it, and later calls send nothing.
TEST_F(HddPasswordTest, SecurityCommandRunsOnceUntilADriveTakesIt) {
  Start({Disk(0, "Disk A"), Disk(1, "Disk B")});
  RunHddSecurityCommandOnce();
  EXPECT_EQ(host::am4::Drive(0).frozen || host::am4::Drive(1).frozen, true);
  EXPECT_FALSE(host::am4::Drive(0).frozen && host::am4::Drive(1).frozen);
  const size_t commands = host::am4::Drive(0).commands.size() + host::am4::Drive(1).commands.size();
  RunHddSecurityCommandOnce();
  EXPECT_EQ(host::am4::Drive(0).commands.size() + host::am4::Drive(1).commands.size(), commands);
}

// A password question of cache entry 6 storing at Offset.
struct PasswordQuestion {
  uint8_t opcode[17] = {0x08, 17, 1, 0, 2, 0, 0x10, 0, 6, 0, 0, 0, 0, 0, 0, 32, 0};
  alignas(8) uint8_t record[sizeof(CONTROL_INFO)] = {};
  CONTROL_INFO &control = *reinterpret_cast<CONTROL_INFO *>(record);

  explicit PasswordQuestion(uint16_t offset) {
    opcode[10] = static_cast<uint8_t>(offset);
    opcode[11] = static_cast<uint8_t>(offset >> 8);
    control.VariableIndex = 6;
    control.Opcode = opcode;
  }
};

TEST_F(HddPasswordTest, SetupPasswordControls) {
  Start({Disk(0, "Disk A")});
  PasswordQuestion user(HDD_USER_PASSWORD_OFFSET);
  PasswordQuestion master(82);
  // No variable table: no entry 6.
  EXPECT_EQ(CheckHddPasswordControl(user.control.Opcode, u"x", 1), EFI_NOT_FOUND);
  cachetest::InstallVariableTable(cachetest::PlainRecords(8));
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  RefreshHddSecurityPage();
  // Security not enabled: there is no current password to check.
  EXPECT_EQ(CheckHddPasswordControl(user.control.Opcode, u"", 1), EFI_UNSUPPORTED);
  // A new user password from the control.
  EXPECT_EQ(SetHddPasswordFromControl(&user.control, u"first"), EFI_SUCCESS);
  EXPECT_TRUE(host::am4::Drive(0).enabled);
  RefreshHddSecurityPage();
  std::vector<uint8_t> entry = cachetest::CacheBytes(6);
  ASSERT_EQ(entry.size(), sizeof(HDD_SECURITY_CONFIG));
  HDD_SECURITY_CONFIG config;
  std::memcpy(&config, entry.data(), sizeof(config));
  EXPECT_EQ(config.Enabled, 1);
  EXPECT_EQ(config.UserPasswordStatus, 1);
  // The current password is checked at phase 1 only.
  EXPECT_EQ(CheckHddPasswordControl(user.control.Opcode, u"wrong", 1), EFI_UNSUPPORTED);
  EXPECT_EQ(CheckHddPasswordControl(user.control.Opcode, u"wrong", 2), EFI_SUCCESS);
  EXPECT_EQ(CheckHddPasswordControl(master.control.Opcode, u"MASTERPASSWORD", 1), EFI_UNSUPPORTED);  // No master set.
  EXPECT_EQ(CheckHddPasswordControl(user.control.Opcode, u"FIRST", 1), EFI_SUCCESS);
  // The empty new password clears it with the checked one.
  EXPECT_EQ(SetHddPasswordFromControl(&user.control, u""), EFI_SUCCESS);
  EXPECT_FALSE(host::am4::Drive(0).enabled);
  // A control of another variable is not a drive password.
  PasswordQuestion other(HDD_USER_PASSWORD_OFFSET);
  other.control.VariableIndex = 5;
  EXPECT_EQ(SetHddPasswordFromControl(&other.control, u"x"), EFI_UNSUPPORTED);
  EXPECT_FALSE(host::am4::Drive(0).enabled);
}

}  // namespace

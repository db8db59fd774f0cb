// ATA security of the board's drives through IDE_SECURITY_PROTOCOL, checked against the ATA
// command set's state machine: which command each state takes or aborts, where it leads, the
// attempt counter, the master password's levels, and the power cycle.
#include <cstring>

#include "platform/Protocol/IdeSecurity.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;
using host::am4::Am4Description;
using host::am4::DefaultAm4Board;

struct Password {
  UINT8 bytes[33] = {};
  explicit Password(const char *text) { std::memcpy(bytes, text, std::min<size_t>(std::strlen(text), 32)); }
};

IDE_SECURITY_PROTOCOL *Security(size_t drive) {
  return On<IDE_SECURITY_PROTOCOL>(host::am4::Drive(drive).handle, gIdeSecurityProtocolGuid);
}

UINT16 Status(IDE_SECURITY_PROTOCOL *s) {
  UINT16 status = 0xFFFF;
  EXPECT_EQ(s->ReturnSecurityStatus(s, &status), EFI_SUCCESS);
  return status;
}

UINT32 Flags(IDE_SECURITY_PROTOCOL *s) {
  UINT32 flags = 0xFFFFFFFF;
  EXPECT_EQ(s->ReturnPasswordFlags(s, &flags), EFI_SUCCESS);
  return flags;
}

constexpr UINT16 kSupported = IDE_SECURITY_SUPPORTED | IDE_SECURITY_ENHANCED_ERASE;
constexpr UINT16 kEnabled = kSupported | IDE_SECURITY_ENABLED;

Am4Description LockedBoard() {
  Am4Description board = DefaultAm4Board();
  board.drives[0].security.userPassword = "USER1";
  return board;
}

TEST(Am4AtaSecurity, OnlyAtaDisksWithTheFeatureSetOfferIt) {
  Install();
  EXPECT_NE(Security(0), nullptr);
  EXPECT_NE(Security(1), nullptr);
  EXPECT_EQ(Security(2), nullptr);  // Optical drive.
  EXPECT_NE(Security(3), nullptr);
  EXPECT_EQ(Security(4), nullptr);  // NVMe.
  EXPECT_EQ(HandlesWith(gIdeSecurityProtocolGuid).size(), 3u);
  EXPECT_EQ(HandlesWith(gIdeSecurityReadyGuid).size(), 3u);
  IDE_SECURITY_PROTOCOL *s = Security(0);
  EXPECT_EQ(s->BusKind, IDE_SECURITY_BUS_AHCI);
  ASSERT_NE(s->Device, nullptr);
  EXPECT_EQ(std::u16string(s->Device->ModelName, 25), u"Samsung SSD 860 EVO 500GB");
  EXPECT_EQ(s->Device->ModelName[25], u' ');
  EXPECT_EQ(Status(s), kSupported);
  EXPECT_EQ(Flags(s), 0u);  // The factory master password does not count as set.
}

TEST(Am4AtaSecurity, SetUnlockDisableThroughTheStates) {
  Install();
  IDE_SECURITY_PROTOCOL *s = Security(0);
  Password user("USER1"), wrong("USER2"), empty("");
  // SEC1: disabled. Unlock and disable have no password to match.
  EXPECT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->DisablePassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(host::am4::Drive(0).unlockAttemptsLeft, 5u);
  // SEC1 -> SEC5 by setting the user password.
  ASSERT_EQ(s->SetPassword(s, 0, user.bytes, 0), EFI_SUCCESS);
  EXPECT_EQ(Status(s), kEnabled);
  EXPECT_EQ(Flags(s), IDE_SECURITY_USER_PASSWORD_SET);
  // SEC5: unlock with the right password succeeds and changes nothing; disable needs the right one.
  EXPECT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_SUCCESS);
  EXPECT_EQ(s->DisablePassword(s, 0, wrong.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(Status(s), kEnabled);
  // SEC5 -> SEC1.
  EXPECT_EQ(s->DisablePassword(s, 0, user.bytes), EFI_SUCCESS);
  EXPECT_EQ(Status(s), kSupported);
  EXPECT_EQ(Flags(s), 0u);
  // The password is all 32 bytes: a 33rd byte is not part of it.
  Password longer("0123456789ABCDEF0123456789ABCDEF");
  longer.bytes[32] = 'X';
  ASSERT_EQ(s->SetPassword(s, 0, longer.bytes, 0), EFI_SUCCESS);
  Password same("0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(s->DisablePassword(s, 0, same.bytes), EFI_SUCCESS);
}

TEST(Am4AtaSecurity, PowerOnLockedDriveAndTheAttemptCounter) {
  Install(LockedBoard());
  IDE_SECURITY_PROTOCOL *s = Security(0);
  Password user("USER1"), wrong("WRONG");
  // SEC4: locked. Set, disable and freeze are aborted.
  EXPECT_EQ(Status(s), kEnabled | IDE_SECURITY_LOCKED);
  EXPECT_EQ(s->SetPassword(s, 0, user.bytes, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->DisablePassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->FreezeLock(s), EFI_DEVICE_ERROR);
  // Four wrong passwords leave one attempt; the fifth expires the counter.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s->UnlockPassword(s, 0, wrong.bytes), EFI_DEVICE_ERROR);
  }
  EXPECT_EQ(host::am4::Drive(0).unlockAttemptsLeft, 1u);
  EXPECT_EQ(Status(s) & IDE_SECURITY_COUNT_EXPIRED, 0);
  EXPECT_EQ(s->UnlockPassword(s, 0, wrong.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(Status(s), kEnabled | IDE_SECURITY_LOCKED | IDE_SECURITY_COUNT_EXPIRED);
  // Expired: even the right password is refused until the drive is power-cycled.
  EXPECT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  host::am4::PowerCycleDrives();
  EXPECT_EQ(Status(s), kEnabled | IDE_SECURITY_LOCKED);
  EXPECT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_SUCCESS);
  EXPECT_EQ(Status(s), kEnabled);
  // SEC5 -> SEC6 by freeze lock; frozen, every password command is aborted.
  EXPECT_EQ(s->FreezeLock(s), EFI_SUCCESS);
  EXPECT_EQ(Status(s), kEnabled | IDE_SECURITY_FROZEN);
  EXPECT_EQ(s->DisablePassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->SetPassword(s, 0, user.bytes, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->EraseUnit(s, 0, user.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(s->FreezeLock(s), EFI_SUCCESS);  // Frozen takes another freeze.
  // A power cycle: the freeze clears and the drive locks again (SEC4).
  host::am4::PowerCycleDrives();
  EXPECT_EQ(Status(s), kEnabled | IDE_SECURITY_LOCKED);
  // The commands went to the drive in order.
  const std::vector<UINT8> &commands = host::am4::Drive(0).commands;
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], 0xF1);
  EXPECT_EQ(commands[1], 0xF6);
  EXPECT_EQ(commands[2], 0xF5);
}

TEST(Am4AtaSecurity, FreezeOfADisabledDrive) {
  Install();
  IDE_SECURITY_PROTOCOL *s = Security(1);
  Password user("USER1");
  ASSERT_EQ(s->FreezeLock(s), EFI_SUCCESS);  // SEC1 -> SEC2.
  EXPECT_EQ(Status(s), kSupported | IDE_SECURITY_FROZEN);
  EXPECT_EQ(s->SetPassword(s, 0, user.bytes, 0), EFI_DEVICE_ERROR);
  host::am4::PowerCycleDrives();
  EXPECT_EQ(Status(s), kSupported);
  // A drive that the platform froze before setup ran powers on frozen.
  Am4Description board = DefaultAm4Board();
  board.drives[1].security.frozenAtPowerOn = true;
  Install(board);
  EXPECT_EQ(Status(Security(1)), kSupported | IDE_SECURITY_FROZEN);
}

TEST(Am4AtaSecurity, MasterPasswordAtHighAndMaximumLevel) {
  struct Case {
    UINT16 userControl;  // Level chosen with the user password.
    EFI_STATUS masterUnlock;
    EFI_STATUS masterDisable;
  } cases[] = {
      {0, EFI_SUCCESS, EFI_SUCCESS},                                     // High.
      {IDE_SECURITY_CONTROL_MAXIMUM, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},  // Maximum.
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.userControl);
    Install();
    IDE_SECURITY_PROTOCOL *s = Security(0);
    Password master("BOSS"), user("USER1");
    ASSERT_EQ(s->SetPassword(s, IDE_SECURITY_CONTROL_MASTER, master.bytes, 0x0002), EFI_SUCCESS);
    EXPECT_EQ(Flags(s), IDE_SECURITY_MASTER_PASSWORD_SET);
    EXPECT_EQ(host::am4::Drive(0).identify[92], 0x0002);  // The master password's revision code.
    EXPECT_EQ(Status(s), kSupported);  // A master password alone does not enable security.
    ASSERT_EQ(s->SetPassword(s, c.userControl, user.bytes, 0), EFI_SUCCESS);
    EXPECT_EQ((Status(s) & IDE_SECURITY_LEVEL_MAXIMUM) != 0, c.userControl != 0);
    host::am4::PowerCycleDrives();
    EXPECT_EQ(s->UnlockPassword(s, IDE_SECURITY_CONTROL_MASTER, master.bytes), c.masterUnlock);
    if (c.masterUnlock != EFI_SUCCESS) {
      ASSERT_EQ(s->UnlockPassword(s, 0, user.bytes), EFI_SUCCESS);
    }
    EXPECT_EQ(s->DisablePassword(s, IDE_SECURITY_CONTROL_MASTER, master.bytes), c.masterDisable);
  }
}

TEST(Am4AtaSecurity, EraseUnitNeedsPrepareAndAPassword) {
  Install(LockedBoard());
  IDE_SECURITY_PROTOCOL *s = Security(0);
  Password wrong("WRONG"), master("MASTERPASSWORD");
  EXPECT_EQ(s->EraseUnit(s, 0, wrong.bytes), EFI_DEVICE_ERROR);
  EXPECT_EQ(host::am4::Drive(0).unlockAttemptsLeft, 4u);
  // The factory master password erases a locked drive, which ends up disabled (SEC1).
  EXPECT_EQ(s->EraseUnit(s, IDE_SECURITY_CONTROL_MASTER, master.bytes), EFI_SUCCESS);
  EXPECT_TRUE(host::am4::Drive(0).erased);
  EXPECT_EQ(Status(s), kSupported);
  const std::vector<UINT8> &commands = host::am4::Drive(0).commands;
  EXPECT_EQ(std::vector<UINT8>(commands.end() - 2, commands.end()), (std::vector<UINT8>{0xF3, 0xF4}));
}

TEST(Am4AtaSecurity, IdentifyWordsFollowTheState) {
  Install(LockedBoard());
  const std::vector<uint16_t> &w = host::am4::Drive(0).identify;
  EXPECT_EQ(w[82] & 0x0002, 0x0002);
  EXPECT_EQ(w[85] & 0x0002, 0x0002);
  EXPECT_EQ(w[128] & 0x00FF, 0x0027);
  EXPECT_EQ(w[92], 0xFFFE);
  uint8_t sum = 0;
  for (uint16_t word : w) {
    sum = static_cast<uint8_t>(sum + (word & 0xFF) + (word >> 8));
  }
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(w[255] & 0xFF, 0xA5);
  // Bad arguments.
  IDE_SECURITY_PROTOCOL *s = Security(0);
  EXPECT_EQ(s->ReturnSecurityStatus(s, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(s->UnlockPassword(s, 0, nullptr), EFI_INVALID_PARAMETER);
  IDE_SECURITY_PROTOCOL stranger = *s;
  UINT16 status;
  EXPECT_EQ(stranger.ReturnSecurityStatus(&stranger, &status), EFI_INVALID_PARAMETER);
}

}  // namespace

// Boot hot keys from Key#### variables: the key-option checks, the CRC that ties an entry to its
// Boot#### variable, the vendor rule, and the match of a pressed combination.
#include <gtest/gtest.h>

#include "tests/boot/options/BootTestSupport.h"

namespace {

using namespace boottest;

// The tests store Key#### and Boot#### variables, let the loader build gBootHotKeys from them, and
// then read that table or query it with FindBootHotKey. LoadBootHotKeys collects the hot keys
// alone, while LoadBootOptions does so as part of the option load, so the tests use either. The
// fixture stores Boot0003 first because a hot key is accepted only when its CRC equals that of the
// option it names. The parser cases need no variables and call ParseKeyOption directly.
constexpr UINT16 kScanF12 = 0x16;
constexpr UINT32 kControl = KEY_OPTION_CONTROL_PRESSED;

EFI_KEY_DATA Pressed(UINT16 Scan, CHAR16 Character, UINT32 Shift) {
  EFI_KEY_DATA Key = {};
  Key.Key.ScanCode = Scan;
  Key.Key.UnicodeChar = Character;
  Key.KeyState.KeyShiftState = Shift;
  return Key;
}

struct KeyParseCase {
  const char *name;
  Bytes data;
  bool valid;
};

TEST(KeyOptionParse, SizeMustHoldExactlyTheCountedKeys) {
  Bytes One = KeyOption(0, 0x1234, 3, {{kScanF12, 0}});
  Bytes Three = KeyOption(kControl, 1, 3, {{0, 'a'}, {0, 'b'}, {0, 'c'}});
  Bytes Lying = One;
  // The count sits in the top two bits of the little-endian first word, so byte 3 goes from 0x40
  // (one key) to 0xC0 (three) while the size stays that of one key.
  Lying[3] |= 0xC0;  // Claims three keys, holds one.
  // The head takes 10 bytes and each key 4, so one key needs exactly 14. A count of zero is valid
  // with the head alone; 9, 13 and 16 bytes are refused.
  const std::vector<KeyParseCase> Cases = {
      {"one-key", One, true},
      {"three-keys", Three, true},
      {"no-keys", KeyOption(kControl, 1, 3, {}), true},
      {"empty", {}, false},
      {"truncated-head", Bytes(One.begin(), One.begin() + 9), false},
      {"truncated-key", Bytes(One.begin(), One.end() - 1), false},
      {"count-larger-than-the-keys", Lying, false},
      {"trailing-bytes", Cat({One, {0, 0}}), false},
  };
  for (const KeyParseCase &Case : Cases) {
    std::vector<UINT8> Exact(Case.data);
    EFI_KEY_OPTION_HEADER Header;
    EFI_INPUT_KEY Keys[KEY_OPTION_MAX_KEYS] = {};
    // An empty vector may return a null data pointer, so the empty case passes another valid
    // address and tests the zero size alone.
    EFI_STATUS Status = ParseKeyOption(Exact.empty() ? static_cast<const VOID *>(&Header) : Exact.data(), Exact.size(),
                                       &Header, Keys);
    EXPECT_EQ(Status, Case.valid ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED) << Case.name;
  }
}

class BootHotKeysTest : public BootFixture {
 protected:
  Bytes mBoot3 = LoadOption(1, u"UEFI: USB DRIVE", DiskFilePath());
  void SetUp() override {
    BootFixture::SetUp();
    SetBoot(3, mBoot3);
  }
};

TEST_F(BootHotKeysTest, EntryOfAChangedBootOptionIsNotAdded) {
  SetRaw(u"Key0000", gEfiGlobalVariableGuid, KeyOption(0, Crc(mBoot3), 3, {{kScanF12, 0}}));
  LoadBootHotKeys();
  ASSERT_EQ(gBootHotKeyCount, 1u);
  EXPECT_EQ(gBootHotKeys[0].ScanCode, kScanF12);
  EXPECT_EQ(gBootHotKeys[0].BootOption, 3);
  EXPECT_EQ(gBootHotKeys[0].ShiftState, EFI_SHIFT_STATE_VALID);

  // The new description changes the CRC of Boot0003 while Key0000 keeps the old one. The second
  // load must also drop the entry collected by the first.
  SetBoot(3, LoadOption(1, u"UEFI: USB DRIVE (renamed)", DiskFilePath()));
  LoadBootHotKeys();
  EXPECT_EQ(gBootHotKeyCount, 0u);
}

TEST_F(BootHotKeysTest, EntriesNamingNoOptionOrDamagedAreSkipped) {
  // The CRC is right for Boot0003, so only the option number can cause the skip.
  SetRaw(u"Key0001", gEfiGlobalVariableGuid, KeyOption(0, Crc(mBoot3), 9, {{kScanF12, 0}}));  // No Boot0009.
  Bytes Truncated = KeyOption(0, Crc(mBoot3), 3, {{kScanF12, 0}});
  Truncated.pop_back();
  SetRaw(u"Key0002", gEfiGlobalVariableGuid, Truncated);
  SetRaw(u"Key0003", cachetest::kTestGuid, KeyOption(0, Crc(mBoot3), 3, {{kScanF12, 0}}));  // Another vendor's.
  // Five digits after the prefix do not form a Key#### name, though the content is valid.
  SetRaw(u"Key00031", gEfiGlobalVariableGuid, KeyOption(0, Crc(mBoot3), 3, {{kScanF12, 0}}));
  LoadBootHotKeys();
  EXPECT_EQ(gBootHotKeyCount, 0u);
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);  // The option load collects the same table.
  EXPECT_EQ(gBootHotKeyCount, 0u);
}

TEST_F(BootHotKeysTest, TwoKeyEntryMatchesOnlyItsCombination) {
  SetRaw(u"Key0004", gEfiGlobalVariableGuid, KeyOption(kControl, Crc(mBoot3), 3, {{0, 'a'}, {0, 'b'}}));
  ASSERT_EQ(LoadBootOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootHotKeyCount, 1u);
  const BOOT_HOT_KEY &Entry = gBootHotKeys[0];
  // The characters of the keys are combined by OR: 0x61 | 0x62 = 0x63, which is 'c'. The Ctrl+C
  // case below shows that this value alone must not count as a match.
  EXPECT_EQ(Entry.UnicodeChar, static_cast<CHAR16>('a' | 'b'));
  // The valid bit 0x80000000 plus right control (4) and left control (8): the entry holds both
  // sides, and either one pressed satisfies it.
  EXPECT_EQ(Entry.ShiftState, 0x8000000Cu);
  EXPECT_EQ(Entry.KeyCount, 2);

  const UINT32 Left = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  const UINT32 Right = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;
  struct Combination {
    const char *name;
    std::vector<EFI_KEY_DATA> keys;
    bool matches;
  };
  // The last KeyCount keys are compared in order, so earlier keys do no harm but a swapped or
  // missing key does. The modifiers must fit exactly: an added Alt fails, and so does a state
  // without the valid bit.
  const std::vector<Combination> Cases = {
      {"ctrl-a-b", {Pressed(0, 'a', Left), Pressed(0, 'b', Left)}, true},
      {"right-ctrl-a-b", {Pressed(0, 'a', Right), Pressed(0, 'b', Right)}, true},
      {"earlier-keys-before-it", {Pressed(0, 'x', 0), Pressed(0, 'a', Left), Pressed(0, 'b', Left)}, true},
      {"ctrl-c-the-or-of-both", {Pressed(0, 'c', Left)}, false},
      {"ctrl-b-a", {Pressed(0, 'b', Left), Pressed(0, 'a', Left)}, false},
      {"ctrl-b-alone", {Pressed(0, 'b', Left)}, false},
      {"a-b-without-ctrl", {Pressed(0, 'a', EFI_SHIFT_STATE_VALID), Pressed(0, 'b', EFI_SHIFT_STATE_VALID)}, false},
      {"ctrl-alt-a-b",
       {Pressed(0, 'a', Left | EFI_LEFT_ALT_PRESSED), Pressed(0, 'b', Left | EFI_LEFT_ALT_PRESSED)},
       false},
      {"no-shift-state", {Pressed(0, 'a', EFI_LEFT_CONTROL_PRESSED), Pressed(0, 'b', EFI_LEFT_CONTROL_PRESSED)}, false},
  };
  for (const Combination &Case : Cases) {
    const BOOT_HOT_KEY *Found = FindBootHotKey(Case.keys.data(), Case.keys.size());
    EXPECT_EQ(Found != nullptr, Case.matches) << Case.name;
    if (Found != nullptr) {
      EXPECT_EQ(Found->BootOption, 3) << Case.name;
    }
  }
  EXPECT_EQ(FindBootHotKey(nullptr, 2), nullptr);
}

TEST_F(BootHotKeysTest, ModifierBitsBecomeBothKeysOfEachPair) {
  // Shift, control, alt and logo give two bits each and menu and SysReq one each, which makes
  // 0x3FF with the valid bit on top. Alt alone gives 0x10 | 0x20 = 0x30.
  const UINT32 All = KEY_OPTION_SHIFT_PRESSED | KEY_OPTION_CONTROL_PRESSED | KEY_OPTION_ALT_PRESSED |
                     KEY_OPTION_LOGO_PRESSED | KEY_OPTION_MENU_PRESSED | KEY_OPTION_SYS_REQ_PRESSED;
  SetRaw(u"Key0005", gEfiGlobalVariableGuid, KeyOption(All, Crc(mBoot3), 3, {{kScanF12, 0}}));
  SetRaw(u"Key0006", gEfiGlobalVariableGuid, KeyOption(KEY_OPTION_ALT_PRESSED, Crc(mBoot3), 3, {{0x0B, 0}}));
  LoadBootHotKeys();
  ASSERT_EQ(gBootHotKeyCount, 2u);
  UINT32 States[2] = {gBootHotKeys[0].ShiftState, gBootHotKeys[1].ShiftState};
  // Sorting keeps the check independent of the order in which the variables were enumerated.
  std::sort(States, States + 2);
  EXPECT_EQ(States[0], 0x80000030u);
  EXPECT_EQ(States[1], 0x800003FFu);
}

TEST_F(BootHotKeysTest, TableGrowsPastItsStep) {
  for (UINT16 Number = 0; Number < 12; Number++) {
    SetRaw(OptionName(u"Key", Number), gEfiGlobalVariableGuid,
           KeyOption(0, Crc(mBoot3), 3, {{static_cast<UINT16>(0x0B + Number), 0}}));
  }
  LoadBootHotKeys();
  EXPECT_EQ(gBootHotKeyCount, 12u);
  // The capacity equals the count, so the spare room left by growing is given back after the load.
  EXPECT_EQ(gBootHotKeyCapacity, 12u);
  // Scan code 0x15 is the entry stored for Number 10, near the end of the grown table. The valid
  // bit is needed because the entries carry it even without modifiers.
  EFI_KEY_DATA F11 = Pressed(0x15, 0, EFI_SHIFT_STATE_VALID);
  ASSERT_NE(FindBootHotKey(&F11, 1), nullptr);
}

}  // namespace

// The keyboard's queue as its three input protocols read it.
#include <gtest/gtest.h>

#include <cstring>

#include "host/consoles/DeviceSupport.h"
#include "host/consoles/Keyboard.h"

namespace host::consoles {
namespace {

// Every test has its own keyboard, and the three protocol pointers are views of its single queue:
// a key read through one of them is gone for the others.
class KeyboardTest : public ::testing::Test {
 protected:
  // The setting lives outside the keyboard and would carry over into later tests. Restoring it
  // here also covers a test that an assertion ended early.
  void TearDown() override { SetInputMovesClock(true); }

  // A failed ASSERT leaves only this helper, not the calling test; the message names the key that
  // could not be parsed and nothing is pressed.
  void Press(const char *name) {
    KeyStroke stroke;
    ASSERT_TRUE(ParseKeyStroke(name, &stroke)) << name;
    keyboard.Press(stroke);
  }

  // Declared before the protocol pointers, which are initialised from it.
  Keyboard keyboard;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = keyboard.simpleTextIn();
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ex = keyboard.simpleTextInEx();
  KEY_CODE_PROTOCOL *code = keyboard.keyCode();
};

TEST_F(KeyboardTest, ReadKeyStrokeExCarriesTheShiftState) {
  struct Case {
    const char *name;
    uint16_t scan;
    char16_t character;
    uint32_t shift;
  } cases[] = {
      {"Shift+Tab", 0, u'\t', EFI_LEFT_SHIFT_PRESSED},
      {"Ctrl+Alt+Del", SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED},
      {"RShift+F10", SCAN_F10, 0, EFI_RIGHT_SHIFT_PRESSED},
      {"Ctrl+c", 0, u'c', EFI_LEFT_CONTROL_PRESSED},
      {"x", 0, u'x', 0},
  };
  // All keys are queued before the first is read, so the second loop also proves that they come
  // out in the order pressed, each with its own shift state and not that of the last key.
  for (const Case &c : cases) {
    Press(c.name);
  }
  for (const Case &c : cases) {
    EFI_KEY_DATA data{};
    ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &data), EFI_SUCCESS) << c.name;
    EXPECT_EQ(data.Key.ScanCode, c.scan) << c.name;
    EXPECT_EQ(data.Key.UnicodeChar, c.character) << c.name;
    EXPECT_EQ(data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | c.shift) << c.name;
    EXPECT_EQ(data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID) << c.name;
  }
  EFI_KEY_DATA data{};
  EXPECT_EQ(ex->ReadKeyStrokeEx(ex, &data), EFI_NOT_READY);
  // A null buffer is reported as such even though the queue is empty and EFI_NOT_READY would also
  // fit.
  EXPECT_EQ(ex->ReadKeyStrokeEx(ex, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, ReadKeyStrokeTurnsCtrlLettersIntoControlCharacters) {
  Press("Ctrl+c");
  Press("Shift+a");
  Press("F2");
  EFI_INPUT_KEY key{};
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  // The simple protocol's key has no field for modifiers, so Ctrl has to be folded into the
  // character: c is the third letter and becomes 3. ReadKeyStrokeEx returns the same key as a
  // plain c with the Ctrl flag.
  EXPECT_EQ(key.UnicodeChar, 3);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'A');
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EXPECT_EQ(key.UnicodeChar, 0);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
}

// A lock key queues a record that carries a changed toggle state but no key. The key code reader
// gets it as a record of its own; the two simple text readers pass over it unless SetState has
// asked for such records.
TEST_F(KeyboardTest, LockKeysAreStateOnlyRecordsForTheKeyCodeReaderOnly) {
  Press("CapsLock");
  Press("a");
  KEY_CODE_DATA record{};
  ASSERT_EQ(code->ReadEfiKey(code, &record), EFI_SUCCESS);
  EXPECT_EQ(record.Key.ScanCode, 0);
  EXPECT_EQ(record.Key.UnicodeChar, 0);
  // EFI_KEY_STATE_EXPOSED marks the state-only record. The ordinary key read next has the same
  // toggle state without that flag.
  EXPECT_EQ(record.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE);
  EXPECT_EQ(record.EfiKey, static_cast<EFI_KEY>(EFI_KEY_CAPS_LOCK));
  ASSERT_EQ(code->ReadEfiKey(code, &record), EFI_SUCCESS);
  EXPECT_EQ(record.Key.UnicodeChar, u'A');  // Caps Lock inverts the case.
  EXPECT_EQ(record.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE);

  // The other readers skip the state-only record.
  Press("CapsLock");
  Press("b");
  EFI_KEY_DATA data{};
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.UnicodeChar, u'b');
  // The second CapsLock switched the lock off again, so b stays lower case and only the valid bit
  // is left.
  EXPECT_EQ(data.KeyState.KeyToggleState, EFI_TOGGLE_STATE_VALID);
  // The skipped record is taken out of the queue along with the key, not left for a later reader.
  EXPECT_EQ(keyboard.QueuedKeys(), 0u);
}

TEST_F(KeyboardTest, SetStateExposesStateRecordsToReadKeyStrokeEx) {
  EFI_KEY_TOGGLE_STATE state = EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_NUM_LOCK_ACTIVE;
  ASSERT_EQ(ex->SetState(ex, &state), EFI_SUCCESS);
  // Only the lock flag is kept as toggle state; the valid and exposed bits are instructions to
  // SetState.
  EXPECT_EQ(keyboard.toggleState(), EFI_NUM_LOCK_ACTIVE);
  Press("ScrollLock");
  EFI_KEY_DATA data{};
  ASSERT_EQ(ex->ReadKeyStrokeEx(ex, &data), EFI_SUCCESS);
  EXPECT_EQ(data.Key.UnicodeChar, 0);
  EXPECT_EQ(data.KeyState.KeyToggleState,
            EFI_TOGGLE_STATE_VALID | EFI_KEY_STATE_EXPOSED | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE);
  // Without EFI_TOGGLE_STATE_VALID the request is refused, although it names a real lock.
  EFI_KEY_TOGGLE_STATE invalid = EFI_NUM_LOCK_ACTIVE;
  EXPECT_EQ(ex->SetState(ex, &invalid), EFI_UNSUPPORTED);
  EXPECT_EQ(ex->SetState(ex, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(KeyboardTest, KeyCodeRecordsHaveTheTwentyByteLayout) {
  Press("Shift+Tab");
  KEY_CODE_DATA record{};
  // A fill pattern other than zero exposes bytes the reader leaves unwritten, which would
  // otherwise pass as the zero scan code.
  std::memset(&record, 0xAA, sizeof(record));
  ASSERT_EQ(code->ReadEfiKey(code, &record), EFI_SUCCESS);
  // Read byte by byte, so the check covers the offsets and not just the field names. The shift
  // state occupies bytes 4 to 7; its valid bit is the topmost of 32, which in little-endian order
  // is 0x80 in byte 7.
  const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0);      // Scan code.
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 9);      // Tab.
  EXPECT_EQ(bytes[4], EFI_LEFT_SHIFT_PRESSED);   // Shift state, little-endian.
  EXPECT_EQ(bytes[7], 0x80);                     // EFI_SHIFT_STATE_VALID.
  EXPECT_EQ(bytes[8], EFI_TOGGLE_STATE_VALID);   // Toggle state.
}

// The callback receives nothing but the key data, so its results have to go into variables outside
// the test. They outlive a single test, which is why the counter is set to zero before use.
EFI_KEY_DATA sNotified;
int sNotifyCount = 0;
EFI_STATUS EFIAPI CountNotify(EFI_KEY_DATA *KeyData) {
  sNotified = *KeyData;
  sNotifyCount++;
  return EFI_SUCCESS;
}

TEST_F(KeyboardTest, RegisteredKeysNotifyAndStayQueued) {
  sNotifyCount = 0;
  EFI_KEY_DATA f2{};
  f2.Key.ScanCode = SCAN_F2;
  EFI_KEY_DATA ctrlS{};
  // The registration uses the letter with the Ctrl flag, not the control character that
  // ReadKeyStroke would return; matching works on the key as pressed.
  ctrlS.Key.UnicodeChar = u's';
  ctrlS.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  VOID *anyF2 = nullptr;
  VOID *onlyCtrlS = nullptr;
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &f2, CountNotify, &anyF2), EFI_SUCCESS);
  // Registered through the other protocol, yet served by the same key presses as the one above.
  ASSERT_EQ(code->RegisterKeyNotify(code, &ctrlS, CountNotify, &onlyCtrlS), EFI_SUCCESS);

  Press("Shift+F2");  // No shift state in the registration: any shift state matches.
  EXPECT_EQ(sNotifyCount, 1);
  EXPECT_EQ(sNotified.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED);
  Press("s");  // The shift state is part of this registration.
  EXPECT_EQ(sNotifyCount, 1);
  Press("Ctrl+s");
  EXPECT_EQ(sNotifyCount, 2);
  // Three presses and two notifications: notifying does not consume a key, so all three are still
  // waiting to be read.
  EXPECT_EQ(keyboard.QueuedKeys(), 3u);

  ASSERT_EQ(ex->UnregisterKeyNotify(ex, anyF2), EFI_SUCCESS);
  // A notify handle is good for one removal, and using it again is an error.
  EXPECT_EQ(ex->UnregisterKeyNotify(ex, anyF2), EFI_INVALID_PARAMETER);
  Press("F2");
  EXPECT_EQ(sNotifyCount, 2);
  EXPECT_EQ(ex->RegisterKeyNotify(ex, &f2, nullptr, &anyF2), EFI_INVALID_PARAMETER);
  ASSERT_EQ(code->UnregisterKeyNotify(code, onlyCtrlS), EFI_SUCCESS);
}

TEST_F(KeyboardTest, ScriptKeysArriveOnTheVirtualClock) {
  keyboard.PlayScript(ParseKeyScript("F2,wait:500,Down,wait:100,Enter"));
  EFI_INPUT_KEY key{};
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  // Empty reads normally advance the clock by a millisecond each, which would disturb the exact
  // times below.
  SetInputMovesClock(false);  // Only this test moves the clock.
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  // One microsecond short of the 500 ms wait, so the next step shows that the key arrives exactly
  // when due and not before.
  AdvanceClock(499'999);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  AdvanceClock(1);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_DOWN);
  // Enter is still to come after another 100 ms, so the script is not finished although the queue
  // is empty.
  EXPECT_FALSE(keyboard.ScriptDone());
  AdvanceClock(100'000);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'\r');
  EXPECT_TRUE(keyboard.ScriptDone());
}

TEST_F(KeyboardTest, APollingLoopReachesALaterScriptedKey) {
  keyboard.PlayScript(ParseKeyScript("wait:500,Down"));
  EFI_INPUT_KEY key{};
  int emptyPolls = 0;
  // The limit only stops the loop if the key never comes. It is far above the 500 polls expected,
  // so it cannot hide a wrong count.
  while (in->ReadKeyStroke(in, &key) == EFI_NOT_READY && emptyPolls < 10'000) {
    emptyPolls++;
  }
  EXPECT_EQ(key.ScanCode, SCAN_DOWN);
  // The 500 polls at 1'000 microseconds each bring the clock to 500'000, and the poll after them
  // finds the key.
  EXPECT_EQ(emptyPolls, 500);  // Each empty poll takes a millisecond while the key is pending.
  EXPECT_EQ(NowMicroseconds(), 500'000u);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  EXPECT_EQ(NowMicroseconds(), 500'000u);  // Nothing pending: polls take no time.
}

// Contrasts two ways a key becomes unreadable: Reset discards the queue for good, while a lock
// keeps it, so c can be read after unlocking.
TEST_F(KeyboardTest, ResetEmptiesTheQueueAndALockHidesKeys) {
  Press("a");
  Press("b");
  ASSERT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);
  EFI_INPUT_KEY key{};
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  Press("c");
  keyboard.SetLocked(true);
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  keyboard.SetLocked(false);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'c');
}

TEST_F(KeyboardTest, AFullQueueDropsFurtherKeys) {
  // Presses beyond the limit are dropped quietly and the queue does not grow, so a long burst of
  // input cannot be read back in full.
  for (size_t i = 0; i < Keyboard::kQueueLimit + 5; i++) {
    Press("a");
  }
  EXPECT_EQ(keyboard.QueuedKeys(), Keyboard::kQueueLimit);
}

}  // namespace
}  // namespace host::consoles

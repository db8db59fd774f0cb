// The keyboard poll: key-code records and the extended text input, state-only records, the
// keys queued between two turns, and the key map on the way to every key listener.
#include "tests/gui/input/InputTestSupport.h"

#include <deque>
#include <functional>

#include "platform/Library/MemoryLib.h"

namespace {

// A key source with a scripted queue, in the shape of both key protocols.
struct ScriptedKeys {
  KEY_CODE_PROTOCOL keyCode{};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL textInEx{};
  std::deque<KEY_CODE_DATA> queue;
  EFI_STATUS failWith = EFI_SUCCESS;  // A device error answers every read.
  int reads = 0;
};
ScriptedKeys *gKeys = nullptr;

EFI_STATUS EFIAPI ReadKeyCode(KEY_CODE_PROTOCOL *This, KEY_CODE_DATA *Data) {
  gKeys->reads++;
  if (gKeys->failWith != EFI_SUCCESS) return gKeys->failWith;
  if (gKeys->queue.empty()) return EFI_NOT_READY;
  *Data = gKeys->queue.front();
  gKeys->queue.pop_front();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Data) {
  gKeys->reads++;
  if (gKeys->failWith != EFI_SUCCESS) return gKeys->failWith;
  if (gKeys->queue.empty()) return EFI_NOT_READY;
  CopyMem(Data, &gKeys->queue.front(), sizeof(*Data));
  gKeys->queue.pop_front();
  return EFI_SUCCESS;
}

KEY_CODE_DATA Scan(UINT16 Code) {
  KEY_CODE_DATA Data = {};
  Data.Key.ScanCode = Code;
  return Data;
}

KEY_CODE_DATA Char(CHAR16 Character) {
  KEY_CODE_DATA Data = {};
  Data.Key.UnicodeChar = Character;
  return Data;
}

KEY_CODE_DATA LockOnly() {
  KEY_CODE_DATA Data = {};
  Data.KeyState.KeyToggleState = EFI_KEY_STATE_EXPOSED | EFI_CAPS_LOCK_ACTIVE;
  return Data;
}

class KeyTrace : public CKeyListener {
 public:
  VOID OnKeyAction(KEY_ACTION Action) override {
    actions.push_back(Action);
    if (onKey) onKey();
  }
  std::vector<KEY_ACTION> actions;
  std::function<void()> onKey;
};

using Actions = std::vector<KEY_ACTION>;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gKeys = &keys;
    keys.keyCode.ReadEfiKey = ReadKeyCode;
    keys.textInEx.ReadKeyStrokeEx = ReadKeyStrokeEx;
    app = GetApplication();
    app->KeyListeners[0] = &first;
    app->KeyListeners[3] = &second;
  }
  void TearDown() override {
    app->KeyCode = nullptr;
    app->TextInputEx = nullptr;
    app->KeyListeners[0] = app->KeyListeners[3] = nullptr;
    gKeys = nullptr;
  }
  ScriptedKeys keys;
  CApplication *app = nullptr;
  KeyTrace first, second;
};

TEST_F(KeyboardTest, EveryQueuedKeyReachesEveryListenerInOrderAndStateOnlyRecordsAreNoKeys) {
  for (bool KeyCode : {true, false}) {
    SCOPED_TRACE(KeyCode ? "key-code protocol" : "extended text input");
    first.actions.clear();
    second.actions.clear();
    app->KeyCode = KeyCode ? &keys.keyCode : nullptr;
    app->TextInputEx = KeyCode ? nullptr : &keys.textInEx;
    keys.queue = {LockOnly()};
    PollKeyboard(app);
    EXPECT_TRUE(first.actions.empty());
    // Three keys typed between two turns, one lock change among them: all three are handled.
    keys.queue = {Scan(SCAN_DOWN), LockOnly(), Char(u'a'), Scan(SCAN_ESC)};
    PollKeyboard(app);
    EXPECT_EQ(first.actions, (Actions{KEY_ACTION_DOWN, KEY_ACTION_LETTER, KEY_ACTION_ESC}));
    EXPECT_EQ(second.actions, first.actions);
    EXPECT_TRUE(keys.queue.empty());
  }
}

TEST_F(KeyboardTest, ABacklogIsHandledABoundedNumberATurnAndNothingIsLost) {
  app->KeyCode = &keys.keyCode;
  for (int Index = 0; Index < GUI_KEYS_PER_TURN + 4; Index++) keys.queue.push_back(Scan(SCAN_UP));
  PollKeyboard(app);
  EXPECT_EQ(first.actions.size(), static_cast<size_t>(GUI_KEYS_PER_TURN));
  EXPECT_EQ(keys.queue.size(), 4u);  // Still in the device for the next turn.
  PollKeyboard(app);
  EXPECT_EQ(first.actions.size(), static_cast<size_t>(GUI_KEYS_PER_TURN + 4));
  // A device that hands out state changes without end cannot hold the turn.
  for (int Index = 0; Index < 100; Index++) keys.queue.push_back(LockOnly());
  keys.reads = 0;
  PollKeyboard(app);
  EXPECT_EQ(keys.reads, GUI_KEY_READS_PER_TURN);
}

TEST_F(KeyboardTest, AKeyThatEndsTheSessionOrClosesTheDialogLeavesTheRestQueued) {
  app->KeyCode = &keys.keyCode;
  keys.queue = {Scan(SCAN_ESC), Scan(SCAN_DOWN)};
  first.onKey = [&] { app->ModalExitFlag = 1; };
  PollKeyboard(app);
  EXPECT_EQ(first.actions, Actions{KEY_ACTION_ESC});
  EXPECT_EQ(keys.queue.size(), 1u);
  app->ModalExitFlag = 0;
  first.onKey = [&] { app->MainExitFlag = 1; };
  PollKeyboard(app);
  EXPECT_EQ(first.actions, (Actions{KEY_ACTION_ESC, KEY_ACTION_DOWN}));
  app->MainExitFlag = 0;
}

TEST_F(KeyboardTest, AReadErrorIsNoKeyAndTheKeyCodeProtocolIsPreferred) {
  app->KeyCode = &keys.keyCode;
  app->TextInputEx = &keys.textInEx;
  keys.failWith = EFI_DEVICE_ERROR;
  keys.queue = {Scan(SCAN_UP)};
  PollKeyboard(app);
  EXPECT_TRUE(first.actions.empty());
  EXPECT_EQ(keys.reads, 1);
  keys.failWith = EFI_SUCCESS;
  PollKeyboard(app);
  EXPECT_EQ(first.actions, Actions{KEY_ACTION_UP});
  // The whole 20-byte record is what the key map gets.
  EXPECT_EQ(app->KeyRecord.ScanCode, SCAN_UP);
  app->KeyCode = nullptr;
  app->TextInputEx = nullptr;
  PollKeyboard(app);  // No key source at all.
  EXPECT_EQ(first.actions.size(), 1u);
}

TEST_F(KeyboardTest, DispatchGivesEvenActionNoneToEveryListener) {
  app->KeyRecord = {};
  DispatchKey(app);
  EXPECT_EQ(first.actions, Actions{KEY_ACTION_NONE});
  EXPECT_EQ(second.actions, Actions{KEY_ACTION_NONE});
  DispatchKey(nullptr);
}

}  // namespace

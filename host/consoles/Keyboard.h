// The board's keyboard: one key queue behind the simple text input, the extended simple text
// input and the platform's key-code protocol, fed by a key script on the virtual clock or by
// the simulator's window.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/consoles/DeviceSupport.h"
#include "host/consoles/KeyScript.h"
#include "platform/Protocol/KeyCode.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextInEx.h"

namespace host::consoles {

class Keyboard {
 public:
  static constexpr uint32_t kSignature = 0x4B455953;  // "KEYS"
  static constexpr size_t kQueueLimit = 64;          // Further keys are dropped, as a buffer would.

  Keyboard();
  Keyboard(const Keyboard &) = delete;
  Keyboard &operator=(const Keyboard &) = delete;
  ~Keyboard();

  // Creates the wait events (when the core has event services). Called once the core is up.
  void CreateEvents();
  void CloseEvents();

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *simpleTextIn() { return &mTextIn.protocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *simpleTextInEx() { return &mTextInEx.protocol; }
  KEY_CODE_PROTOCOL *keyCode() { return &mKeyCode.protocol; }

  // Queues one key now; a lock key flips its toggle bit and queues a state-only record.
  void Press(const KeyStroke &stroke);
  // Plays a script from now on: waits delay the keys after them on the virtual clock.
  // Returns when the script ends on the virtual clock (its last key or trailing wait).
  uint64_t PlayScript(const KeyScript &script);
  // Releases the script keys that are due on the virtual clock.
  void Pump();
  bool ScriptDone() const { return mScript.empty(); }
  // The script keys not yet released, as a script that starts at `now`.
  KeyScript RemainingScript(uint64_t now) const;
  // When the next script key is due (microseconds); false when none is pending.
  bool NextDue(uint64_t *due) const {
    if (mScript.empty()) {
      return false;
    }
    *due = mScript.front().due;
    return true;
  }
  size_t QueuedKeys() const { return mQueue.size(); }
  uint8_t toggleState() const { return mToggle; }

  // Console control's input lock: while set, readers see no key.
  void SetLocked(bool locked) { mLocked = locked; }
  bool locked() const { return mLocked; }

  // Every key as it enters the queue, for the simulator's log.
  void SetKeyLog(std::vector<std::string> *log) { mKeyLog = log; }

 private:
  struct Notify {
    EFI_KEY_DATA key;
    EFI_KEY_NOTIFY_FUNCTION function;
  };
  struct TimedStroke {
    uint64_t due;
    KeyStroke stroke;
  };

  static EFI_STATUS EFIAPI TextInReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  static EFI_STATUS EFIAPI TextInExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData);
  static EFI_STATUS EFIAPI SetStateEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State);
  static EFI_STATUS EFIAPI RegisterKeyNotifyEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                               EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle);
  static EFI_STATUS EFIAPI UnregisterKeyNotifyEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotifyHandle);
  static EFI_STATUS EFIAPI KeyCodeReset(KEY_CODE_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI ReadEfiKey(KEY_CODE_PROTOCOL *This, KEY_CODE_DATA *KeyData);
  static EFI_STATUS EFIAPI SetStateKeyCode(KEY_CODE_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State);
  static EFI_STATUS EFIAPI RegisterKeyNotifyKeyCode(KEY_CODE_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                    EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle);
  static EFI_STATUS EFIAPI UnregisterKeyNotifyKeyCode(KEY_CODE_PROTOCOL *This, VOID *NotifyHandle);
  static VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context);

  EFI_STATUS ResetQueue();
  EFI_STATUS SetState(EFI_KEY_TOGGLE_STATE *state);
  EFI_STATUS RegisterNotify(EFI_KEY_DATA *keyData, EFI_KEY_NOTIFY_FUNCTION function, VOID **handle);
  EFI_STATUS UnregisterNotify(VOID *handle);
  // Takes the next record; `stateOnly` says whether records without a key are wanted.
  bool Take(KEY_CODE_DATA *record, bool stateOnly);

  ProtocolRecord<EFI_SIMPLE_TEXT_INPUT_PROTOCOL, Keyboard> mTextIn{};
  ProtocolRecord<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL, Keyboard> mTextInEx{};
  ProtocolRecord<KEY_CODE_PROTOCOL, Keyboard> mKeyCode{};
  std::deque<KEY_CODE_DATA> mQueue;
  std::deque<TimedStroke> mScript;
  std::vector<Notify *> mNotifies;
  uint8_t mToggle = 0;         // EFI_*_LOCK_ACTIVE bits.
  bool mExposeState = false;   // EFI_KEY_STATE_EXPOSED was set through SetState.
  bool mLocked = false;
  std::vector<std::string> *mKeyLog = nullptr;
};

}  // namespace host::consoles

// The keyboard's queue and its three input protocols.
#include "host/consoles/Keyboard.h"

#include <algorithm>

namespace host::consoles {

namespace {

// The key-state match of RegisterKeyNotify: the key must be equal; a shift or toggle state is
// compared only when the registration gave one (its valid bit set).
bool NotifyMatches(const EFI_KEY_DATA &registered, const KEY_CODE_DATA &pressed) {
  // The key must match exactly, with no case folding, so a registration for "a" does not fire for
  // "A".
  if (registered.Key.ScanCode != pressed.Key.ScanCode || registered.Key.UnicodeChar != pressed.Key.UnicodeChar) {
    return false;
  }
  // Press sets the valid bit on each record, so the whole shift words can be compared. Left and
  // right modifiers count as different.
  if ((registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
      registered.KeyState.KeyShiftState != pressed.KeyState.KeyShiftState) {
    return false;
  }
  // The exposed bit is masked out on both sides, because it only says whether state-only keys are
  // wanted and is not part of the lock state.
  if ((registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) != 0 &&
      (registered.KeyState.KeyToggleState & ~EFI_KEY_STATE_EXPOSED) !=
          (pressed.KeyState.KeyToggleState & ~EFI_KEY_STATE_EXPOSED)) {
    return false;
  }
  return true;
}

}  // namespace

// Fills three protocol records that carry the same signature and owner, so each static entry point
// can find this object from its protocol pointer. All three share one queue, one lock state and
// one notification list: a key read through one protocol is gone for the others. The wait events
// are not made here but in CreateEvents.
Keyboard::Keyboard() {
  mTextIn.signature = kSignature;
  mTextIn.owner = this;
  mTextIn.protocol.Reset = TextInReset;
  mTextIn.protocol.ReadKeyStroke = ReadKeyStroke;
  mTextInEx.signature = kSignature;
  mTextInEx.owner = this;
  mTextInEx.protocol.Reset = TextInExReset;
  mTextInEx.protocol.ReadKeyStrokeEx = ReadKeyStrokeEx;
  mTextInEx.protocol.SetState = SetStateEx;
  mTextInEx.protocol.RegisterKeyNotify = RegisterKeyNotifyEx;
  mTextInEx.protocol.UnregisterKeyNotify = UnregisterKeyNotifyEx;
  mKeyCode.signature = kSignature;
  mKeyCode.owner = this;
  mKeyCode.protocol.Reset = KeyCodeReset;
  mKeyCode.protocol.ReadEfiKey = ReadEfiKey;
  mKeyCode.protocol.SetState = SetStateKeyCode;
  mKeyCode.protocol.RegisterKeyNotify = RegisterKeyNotifyKeyCode;
  mKeyCode.protocol.UnregisterKeyNotify = UnregisterKeyNotifyKeyCode;
}

// The events go first because their notification uses this object as its context. The notification
// entries are owned by the keyboard and freed here, so handles given out earlier are dead
// afterwards.
Keyboard::~Keyboard() {
  CloseEvents();
  for (Notify *notify : mNotifies) {
    delete notify;
  }
  mTextIn.signature = 0;
  mTextInEx.signature = 0;
  mKeyCode.signature = 0;
}

void Keyboard::CreateEvents() {
  // Each protocol gets its own event, but all run the same notification with this keyboard as
  // context.
  mTextIn.protocol.WaitForKey = CreateWaitEvent(WaitNotify, this);
  mTextInEx.protocol.WaitForKeyEx = CreateWaitEvent(WaitNotify, this);
  mKeyCode.protocol.WaitForKeyEx = CreateWaitEvent(WaitNotify, this);
}

void Keyboard::CloseEvents() {
  CloseIfPresent(mTextIn.protocol.WaitForKey);
  CloseIfPresent(mTextInEx.protocol.WaitForKeyEx);
  CloseIfPresent(mKeyCode.protocol.WaitForKeyEx);
}

// Builds one record from the stroke, logs it, queues it and runs matching notifications, in that
// order. A lock key flips its bit first, so its own record already shows the new state, and it
// carries no scan code or character.
void Keyboard::Press(const KeyStroke &stroke) {
  KEY_CODE_DATA record{};
  if (stroke.toggleKey != 0) {
    mToggle ^= stroke.toggleKey;
  } else {
    record.Key = stroke.key;
    // Caps Lock inverts the case of letters.
    char16_t &c = record.Key.UnicodeChar;
    // With Caps Lock on, "a" is queued as "A". Shift+a arrives from the script parser as "A" and
    // is turned back to "a", as on a real keyboard.
    if ((mToggle & EFI_CAPS_LOCK_ACTIVE) != 0) {
      if (c >= u'a' && c <= u'z') {
        c = static_cast<char16_t>(c - u'a' + u'A');
      } else if (c >= u'A' && c <= u'Z') {
        c = static_cast<char16_t>(c - u'A' + u'a');
      }
    }
  }
  record.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | stroke.shiftState;
  record.KeyState.KeyToggleState = static_cast<EFI_KEY_TOGGLE_STATE>(EFI_TOGGLE_STATE_VALID | mToggle);
  if (stroke.toggleKey != 0) {
    // Marks the record as a state-only key, which has nothing in its key fields.
    record.KeyState.KeyToggleState |= EFI_KEY_STATE_EXPOSED;
  }
  record.EfiKey = stroke.efiKey;
  record.RawCode = stroke.rawCode;
  // The log takes the stroke as given, before Caps Lock is applied, and also records keys that the
  // full queue then drops.
  if (mKeyLog != nullptr) {
    mKeyLog->push_back(KeyStrokeName(stroke));
  }
  // A key dropped here runs no notifications either, though a lock key has already changed the
  // lock state.
  if (mQueue.size() >= kQueueLimit) {
    return;
  }
  mQueue.push_back(record);
  // Registered notifications run as the key arrives; the key stays queued for readers. A
  // notification may unregister itself, so the list is walked over a copy.
  std::vector<Notify *> notifies = mNotifies;
  for (Notify *notify : notifies) {
    // An earlier callback may have unregistered and freed a later entry of the copy, so each
    // pointer is looked up in the live list before it is used.
    if (std::find(mNotifies.begin(), mNotifies.end(), notify) == mNotifies.end()) {
      continue;
    }
    if (NotifyMatches(notify->key, record)) {
      // The callback gets its own copy, so changing it does not alter the queued key.
      EFI_KEY_DATA data{record.Key, record.KeyState};
      (void)notify->function(&data);  // The notification's status has no reader.
    }
  }
}

// Gives each key an absolute due time, starting at now or after the last key still pending. At
// time 1,000,000, "F2,wait:500,Down" puts F2 at 1,000,000 and Down at 1,500,000, and returns the
// latter. A trailing wait counts in the returned time but is not stored, so a later script does
// not wait for it.
uint64_t Keyboard::PlayScript(const KeyScript &script) {
  uint64_t due = NowMicroseconds();
  if (!mScript.empty()) {
    due = std::max(due, mScript.back().due);
  }
  for (const KeyScriptStep &step : script.steps) {
    if (step.kind == KeyScriptStep::Kind::Wait) {
      due += static_cast<uint64_t>(step.waitMilliseconds) * 1000;
    } else {
      mScript.push_back(TimedStroke{due, step.stroke});
    }
  }
  // Keys that are already due are pressed before this returns, including their notifications.
  Pump();
  return due;
}

// Rebuilds a script from the pending keys, turning the gaps between due times back into waits.
// Overdue keys get no wait before them.
KeyScript Keyboard::RemainingScript(uint64_t now) const {
  KeyScript script;
  uint64_t at = now;
  for (const TimedStroke &timed : mScript) {
    if (timed.due > at) {
      KeyScriptStep wait;
      wait.kind = KeyScriptStep::Kind::Wait;
      wait.waitMilliseconds = static_cast<uint32_t>((timed.due - at) / 1000);
      script.steps.push_back(wait);
      // Advances by the rounded wait and not to the due time, so lost fractions carry over. Keys
      // due 1500 and 3000 microseconds from now give waits of 1 and 2 milliseconds, which add up
      // to the full 3.
      at += static_cast<uint64_t>(wait.waitMilliseconds) * 1000;
    }
    KeyScriptStep key;
    key.stroke = timed.stroke;
    script.steps.push_back(key);
  }
  return script;
}

void Keyboard::Pump() {
  uint64_t now = NowMicroseconds();
  // Due times never decrease along the queue, so checking the front is enough.
  while (!mScript.empty() && mScript.front().due <= now) {
    KeyStroke stroke = mScript.front().stroke;
    // Removed before it is pressed, because a notification run by Press may read keys and so enter
    // Pump again; otherwise the same key could be pressed twice.
    mScript.pop_front();
    Press(stroke);
  }
}

// The wait events are signalled by their notification while a key waits, never by the arrival
// of a key: a key taken through one protocol must not leave the other protocols' events set.
VOID EFIAPI Keyboard::WaitNotify(EFI_EVENT Event, VOID *Context) {
  auto *self = static_cast<Keyboard *>(Context);
  // Moves due script keys into the queue first, so waiting on an event also makes a script
  // progress.
  self->Pump();
  if (!self->mQueue.empty() && !self->mLocked) {
    SignalIfPresent(Event);
  }
}

// Shared by all three readers. The poll hook and the script get their chance before the queue is
// looked at. Returns false with the record untouched when there is nothing to deliver.
bool Keyboard::Take(KEY_CODE_DATA *record, bool stateOnly) {
  RunInputPollHook();
  Pump();
  // While locked, keys stay in the queue and can be read after unlocking.
  if (mLocked) {
    return false;
  }
  // A reader that does not want state-only records discards them on its way to the next real key,
  // and they are then gone for the other protocols as well.
  while (!mQueue.empty()) {
    KEY_CODE_DATA front = mQueue.front();
    mQueue.pop_front();
    bool hasKey = front.Key.ScanCode != SCAN_NULL || front.Key.UnicodeChar != CHAR_NULL;
    if (hasKey || stateOnly) {
      *record = front;
      return true;
    }
  }
  // An empty poll while a scripted key is pending takes time, so that a polling loop gets there.
  if (!mScript.empty() && InputMovesClock()) {
    AdvanceClock(kPollMicroseconds);
  }
  return false;
}

EFI_STATUS Keyboard::ResetQueue() {
  // Drops only keys that have already arrived. Pending script keys, lock states and notifications
  // survive a reset.
  mQueue.clear();
  return EFI_SUCCESS;
}

EFI_STATUS Keyboard::SetState(EFI_KEY_TOGGLE_STATE *state) {
  if (state == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*state & EFI_TOGGLE_STATE_VALID) == 0) {
    return EFI_UNSUPPORTED;
  }
  // Replaces all three lock states at once and keeps the valid and exposed bits out, since Press
  // adds those itself. No key record is queued for the change.
  mToggle = *state & (EFI_CAPS_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_SCROLL_LOCK_ACTIVE);
  mExposeState = (*state & EFI_KEY_STATE_EXPOSED) != 0;
  return EFI_SUCCESS;
}

// The handle is the address of the entry. The key data is copied, so the caller's structure need
// not outlive the call.
EFI_STATUS Keyboard::RegisterNotify(EFI_KEY_DATA *keyData, EFI_KEY_NOTIFY_FUNCTION function, VOID **handle) {
  if (keyData == nullptr || function == nullptr || handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (Notify *notify : mNotifies) {
    // The same function registered for the same key and states returns the existing handle, so the
    // callback runs once per key and a single unregister removes it.
    if (notify->function == function && notify->key.Key.ScanCode == keyData->Key.ScanCode &&
        notify->key.Key.UnicodeChar == keyData->Key.UnicodeChar &&
        notify->key.KeyState.KeyShiftState == keyData->KeyState.KeyShiftState &&
        notify->key.KeyState.KeyToggleState == keyData->KeyState.KeyToggleState) {
      *handle = notify;
      return EFI_SUCCESS;
    }
  }
  auto *notify = new Notify{*keyData, function};
  mNotifies.push_back(notify);
  *handle = notify;
  return EFI_SUCCESS;
}

EFI_STATUS Keyboard::UnregisterNotify(VOID *handle) {
  // The handle is only compared with known entries before use, so a null, foreign or already
  // removed one is refused without being dereferenced.
  auto it = std::find(mNotifies.begin(), mNotifies.end(), static_cast<Notify *>(handle));
  if (handle == nullptr || it == mNotifies.end()) {
    return EFI_INVALID_PARAMETER;
  }
  delete *it;
  mNotifies.erase(it);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Keyboard::TextInReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->ResetQueue();
}

EFI_STATUS EFIAPI Keyboard::ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  if (self == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_CODE_DATA record{};
  // This protocol has no way to report lock states, so it asks Take to skip state-only records.
  if (!self->Take(&record, false)) {
    return EFI_NOT_READY;
  }
  *Key = record.Key;
  // Without a key state, Ctrl with a letter is reported as the control character.
  uint32_t control = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
  char16_t c = Key->UnicodeChar;
  // Ctrl+c and Ctrl+C both become 3, the third control character. Other characters pass unchanged.
  if ((record.KeyState.KeyShiftState & control) != 0) {
    if (c >= u'a' && c <= u'z') {
      Key->UnicodeChar = static_cast<char16_t>(c - u'a' + 1);
    } else if (c >= u'A' && c <= u'Z') {
      Key->UnicodeChar = static_cast<char16_t>(c - u'A' + 1);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Keyboard::TextInExReset(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->ResetQueue();
}

EFI_STATUS EFIAPI Keyboard::ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  if (self == nullptr || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_CODE_DATA record{};
  // Whether lock keys are delivered here depends on the exposed bit last given to SetState.
  if (!self->Take(&record, self->mExposeState)) {
    return EFI_NOT_READY;
  }
  KeyData->Key = record.Key;
  KeyData->KeyState = record.KeyState;
  if (!self->mExposeState) {
    KeyData->KeyState.KeyToggleState &= static_cast<EFI_KEY_TOGGLE_STATE>(~EFI_KEY_STATE_EXPOSED);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Keyboard::SetStateEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  // The state is shared, so setting it here also affects keys read through the other protocols.
  return self == nullptr ? EFI_INVALID_PARAMETER : self->SetState(State);
}

EFI_STATUS EFIAPI Keyboard::RegisterKeyNotifyEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->RegisterNotify(KeyData, Function, NotifyHandle);
}

EFI_STATUS EFIAPI Keyboard::UnregisterKeyNotifyEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotifyHandle) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  // Handles come from the one shared list, so a registration made through the key-code protocol
  // can be removed here too.
  return self == nullptr ? EFI_INVALID_PARAMETER : self->UnregisterNotify(NotifyHandle);
}

EFI_STATUS EFIAPI Keyboard::KeyCodeReset(KEY_CODE_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->ResetQueue();
}

// Hands out the whole record, including the EFI key and raw code that the other two readers leave
// out.
EFI_STATUS EFIAPI Keyboard::ReadEfiKey(KEY_CODE_PROTOCOL *This, KEY_CODE_DATA *KeyData) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  if (self == nullptr || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The key-code reader always sees state-only records (lock keys); they carry the exposed bit.
  KEY_CODE_DATA record{};
  if (!self->Take(&record, true)) {
    return EFI_NOT_READY;
  }
  *KeyData = record;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Keyboard::SetStateKeyCode(KEY_CODE_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *State) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  // Also decides whether ReadKeyStrokeEx delivers lock keys, although this protocol's own reader
  // is not affected by the exposed bit.
  return self == nullptr ? EFI_INVALID_PARAMETER : self->SetState(State);
}

EFI_STATUS EFIAPI Keyboard::RegisterKeyNotifyKeyCode(KEY_CODE_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                                     EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->RegisterNotify(KeyData, Function, NotifyHandle);
}

EFI_STATUS EFIAPI Keyboard::UnregisterKeyNotifyKeyCode(KEY_CODE_PROTOCOL *This, VOID *NotifyHandle) {
  Keyboard *self = OwnerOf<Keyboard>(This, kSignature);
  return self == nullptr ? EFI_INVALID_PARAMETER : self->UnregisterNotify(NotifyHandle);
}

}  // namespace host::consoles

// The pointing device and its two protocols.
#include "host/consoles/PointerDevice.h"

#include <algorithm>
#include <cctype>

namespace host::consoles {

// Simulates one pointing device behind the simple pointer protocol and the platform's pointer
// protocol. A text script is parsed into steps, PlayScript stamps them with due times on the
// virtual clock, and reads through either protocol apply the due ones to one shared live state.
// The simple pointer reports movement summed since its last read, while the platform side copies
// the live state into a sample on Update and answers position and button queries from that sample.
// Update works only after Start, and Disable freezes the sample.
PointerDevice *CurrentPointerDevice();  // The board's pointer device (Consoles.cpp).

namespace {

// Counts per millimetre reported by the simple pointer; one count is one screen pixel.
constexpr uint64_t kResolution = 8;

std::string Lower(std::string text) {
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char &c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Reads a whole string as a decimal number and leaves value untouched on failure. A sign is
// accepted only when allowSign is set and does not count as a digit.
bool ParseInt(const std::string &text, int32_t *value, bool allowSign) {
  size_t i = 0;
  bool negative = false;
  if (allowSign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  // At most six digits pass, so the result stays within 999999 and the int32_t arithmetic below
  // cannot overflow.
  if (i >= text.size() || text.size() - i > 6) {
    return false;
  }
  int32_t result = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    result = result * 10 + (text[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}

bool ParseButton(const std::string &name, PointerScriptStep::Button *button) {
  std::string lower = Lower(name);
  if (lower == "left" || lower == "primary") {
    *button = PointerScriptStep::Button::Primary;
  } else if (lower == "right" || lower == "secondary") {
    *button = PointerScriptStep::Button::Secondary;
  } else if (lower == "middle" || lower == "third") {
    *button = PointerScriptStep::Button::Third;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Splits the text at commas, trims each item and turns it into steps. Blank text gives an empty
// script without an error. Parsing stops at the first bad item, and the steps read before it stay
// in the returned script, so error has to be checked before the steps are used.
PointerScript ParsePointerScript(const std::string &text) {
  PointerScript script;
  std::vector<std::string> items;
  size_t position = 0;
  if (text.find_first_not_of(" \t") == std::string::npos) {
    return script;
  }
  while (true) {
    size_t comma = text.find(',', position);
    std::string item = text.substr(position, comma == std::string::npos ? std::string::npos : comma - position);
    size_t first = item.find_first_not_of(" \t");
    size_t last = item.find_last_not_of(" \t");
    // Empty items are kept, so a doubled or trailing comma is reported below as an unknown step
    // instead of being ignored.
    items.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
    if (comma == std::string::npos) {
      break;
    }
    position = comma + 1;
  }
  for (size_t i = 0; i < items.size(); i++) {
    const std::string &item = items[i];
    std::string where = "item " + std::to_string(i + 1) + " \"" + item + "\"";
    size_t colon = item.find(':');
    // Without a colon, substr takes the whole item as the verb and the argument is empty. Only
    // item edges were trimmed, so "move: 10,20" fails on the space before 10.
    std::string verb = Lower(item.substr(0, colon));
    std::string argument = colon == std::string::npos ? "" : item.substr(colon + 1);
    PointerScriptStep step;
    if (verb == "move") {
      step.kind = PointerScriptStep::Kind::Move;
      // The y coordinate is the next item.
      if (i + 1 >= items.size() || !ParseInt(argument, &step.x, false) || !ParseInt(items[i + 1], &step.y, false)) {
        script.error = where + ": a move is move:X,Y";
        return script;
      }
      // Skips the y item just consumed: "move:10,20,click:left" splits into three items but gives
      // two steps.
      i++;
    } else if (verb == "press" || verb == "release" || verb == "click") {
      step.kind = verb == "press"     ? PointerScriptStep::Kind::Press
                  : verb == "release" ? PointerScriptStep::Kind::Release
                                      : PointerScriptStep::Kind::Click;
      if (!ParseButton(argument, &step.button)) {
        script.error = where + ": the button is left, right or middle";
        return script;
      }
    } else if (verb == "wheel") {
      step.kind = PointerScriptStep::Kind::Wheel;
      std::string lower = Lower(argument);
      if (lower == "up") {
        step.wheel = 1;
      } else if (lower == "down") {
        step.wheel = -1;
      } else if (!ParseInt(argument, &step.wheel, true) || step.wheel == 0) {
        script.error = where + ": the wheel is up, down or a number of notches";
        return script;
      }
    } else if (verb == "wait") {
      step.kind = PointerScriptStep::Kind::Wait;
      int32_t milliseconds = 0;
      if (!ParseInt(argument, &milliseconds, false)) {
        script.error = where + ": the wait is a number of milliseconds";
        return script;
      }
      step.milliseconds = static_cast<uint32_t>(milliseconds);
    } else {
      script.error = where + ": not a pointer step (move, press, release, click, wheel, wait)";
      return script;
    }
    script.steps.push_back(step);
  }
  return script;
}

// Sizes are raised to at least 1 so that the highest coordinate, size minus one, is never
// negative. The protocol records point back into this object, so it has to stay at one address
// while they are in use.
PointerDevice::PointerDevice(uint32_t screenWidth, uint32_t screenHeight)
    : mMaxX(static_cast<int32_t>(std::max<uint32_t>(screenWidth, 1))),
      mMaxY(static_cast<int32_t>(std::max<uint32_t>(screenHeight, 1))) {
  mSimple.signature = kSignature;
  mSimple.owner = this;
  mSimple.protocol.Reset = SimpleReset;
  mSimple.protocol.GetState = SimpleGetState;
  mSimple.protocol.Mode = &mSimpleMode;
  mSimpleMode.ResolutionX = kResolution;
  mSimpleMode.ResolutionY = kResolution;
  mSimpleMode.ResolutionZ = 1;
  mSimpleMode.LeftButton = TRUE;
  mSimpleMode.RightButton = TRUE;

  mPlatform.signature = kSignature;
  mPlatform.owner = this;
  POINTER_DEVICE_PROTOCOL &p = mPlatform.protocol;
  p.Revision = POINTER_DEVICE_REVISION;
  p.Update = Update;
  p.SetRange = SetRange;
  p.Enable = Enable;
  p.Disable = Disable;
  p.Unused5 = Unused;
  p.GetPosition = GetPosition;
  p.SetPosition = SetPosition;
  p.Start = Start;
  p.GetButtonState = GetButtonState;
  p.Unused10 = Unused;
  p.Unused11 = Unused;
  p.Stop = Stop;
  p.Unused13 = Unused;
  p.Unused14 = Unused;
  p.Unused15 = Unused;
  p.SetCursorState = SetCursorState;
  p.Unused17 = Unused;
  p.Unused18 = Unused;
  p.IsHeld = IsHeld;
  p.Periodic = Periodic;

  // Starts at the centre, for example 512,384 on a 1024 by 768 screen. The sample gets the same
  // values, so GetPosition has an answer before the first Update.
  mState.x = mMaxX / 2;
  mState.y = mMaxY / 2;
  mSample = mState;
}

PointerDevice::~PointerDevice() {
  CloseEvents();
  mSimple.signature = 0;
  mPlatform.signature = 0;
}

// The event carries this object as the context that WaitNotify casts back, so the destructor
// closes it first.
void PointerDevice::CreateEvents() { mSimple.protocol.WaitForInput = CreateWaitEvent(WaitNotify, this); }

void PointerDevice::CloseEvents() { CloseIfPresent(mSimple.protocol.WaitForInput); }

// The upper bounds are exclusive: with a range of 0 to 1024, x = 1024 becomes 1023. std::clamp
// needs a lower bound no greater than the upper one, which SetRange ensures by refusing empty
// ranges.
void PointerDevice::Clamp() {
  mState.x = std::clamp(mState.x, mMinX, mMaxX - 1);
  mState.y = std::clamp(mState.y, mMinY, mMaxY - 1);
}

// WaitForInput is signalled by its notification while a change waits (see Keyboard::WaitNotify).
void PointerDevice::Changed() { mSimpleChanged = true; }

void PointerDevice::MoveTo(int32_t x, int32_t y) {
  int32_t oldX = mState.x;
  int32_t oldY = mState.y;
  mState.x = x;
  mState.y = y;
  Clamp();
  if (mState.x != oldX || mState.y != oldY) {
    // Movement is measured after clamping, so pushing against a screen edge adds nothing. Moves
    // add up until the simple pointer is read: 512 to 600 to 580 is reported as 88 - 20 = 68.
    mRelativeX += mState.x - oldX;
    mRelativeY += mState.y - oldY;
    Changed();
  }
}

void PointerDevice::SetButton(PointerScriptStep::Button button, bool held) {
  bool &flag = button == PointerScriptStep::Button::Primary     ? mState.primary
               : button == PointerScriptStep::Button::Secondary ? mState.secondary
                                                                : mState.third;
  // Only a real flip counts as a change; pressing a button that is already held does nothing.
  if (flag != held) {
    flag = held;
    Changed();
  }
}

// Feeds three counters with different lifetimes: the pending notches are used up one per Update,
// the position is the running total behind GetPosition's Z, and the relative count is cleared when
// the simple pointer is read or reset.
void PointerDevice::Wheel(int32_t notches) {
  mWheelPending += notches;
  mWheelPosition += notches;
  mRelativeZ += notches;
  Changed();
}

void PointerDevice::Apply(const PointerScriptStep &step) {
  switch (step.kind) {
    case PointerScriptStep::Kind::Move:
      MoveTo(step.x, step.y);
      break;
    case PointerScriptStep::Kind::Press:
      SetButton(step.button, true);
      break;
    case PointerScriptStep::Kind::Release:
      SetButton(step.button, false);
      break;
    case PointerScriptStep::Kind::Wheel:
      Wheel(step.wheel);
      break;
    case PointerScriptStep::Kind::Click:
    case PointerScriptStep::Kind::Wait:
      break;  // Expanded by PlayScript.
  }
}

// Turns relative waits into absolute due times and returns the time at which the script ends.
// Called at 5000 microseconds, "wait:20,move:1,2" queues the move for 25000. Due times never
// decrease along the queue, which is why the readers need to look only at its front.
uint64_t PointerDevice::PlayScript(const PointerScript &script) {
  uint64_t due = NowMicroseconds();
  if (!mScript.empty()) {
    // A new script follows the steps still queued rather than mixing with them.
    due = std::max(due, mScript.back().due);
  }
  for (const PointerScriptStep &step : script.steps) {
    if (step.kind == PointerScriptStep::Kind::Wait) {
      due += static_cast<uint64_t>(step.milliseconds) * 1000;
    } else if (step.kind == PointerScriptStep::Kind::Click) {
      PointerScriptStep press = step;
      press.kind = PointerScriptStep::Kind::Press;
      mScript.push_back(TimedStep{due, press});
      // A click becomes a press and a later release, so the held state lasts for a span of virtual
      // time.
      due += kClickMilliseconds * 1000;
      PointerScriptStep release = step;
      release.kind = PointerScriptStep::Kind::Release;
      mScript.push_back(TimedStep{due, release});
    } else {
      mScript.push_back(TimedStep{due, step});
    }
  }
  return due;
}

// Does the reverse of PlayScript, turning due times back into waits counted from now. Overdue
// steps get no wait, and a click comes back as its separate press and release.
PointerScript PointerDevice::RemainingScript(uint64_t now) const {
  PointerScript script;
  uint64_t at = now;
  for (const TimedStep &timed : mScript) {
    if (timed.due > at) {
      PointerScriptStep wait;
      wait.kind = PointerScriptStep::Kind::Wait;
      wait.milliseconds = static_cast<uint32_t>((timed.due - at) / 1000);
      script.steps.push_back(wait);
      // Advances by the whole milliseconds emitted, so the lost fraction carries into the next
      // wait. From 0, steps due at 1500 and 3000 microseconds give waits of 1 and 2 milliseconds,
      // and rounding does not add up.
      at += static_cast<uint64_t>(wait.milliseconds) * 1000;
    }
    script.steps.push_back(timed.step);
  }
  return script;
}

// Applies due steps in order up to and including the first that is not a move. A press and release
// that are both overdue therefore take two reads to play out, and the reader sees the button held
// in between.
void PointerDevice::ApplyDueSteps() {
  uint64_t now = NowMicroseconds();
  while (!mScript.empty() && mScript.front().due <= now) {
    PointerScriptStep step = mScript.front().step;
    mScript.pop_front();
    Apply(step);
    if (step.kind != PointerScriptStep::Kind::Move) {
      break;
    }
  }
}

void PointerDevice::Pump() {
  // Moves that are due are applied; a button change waits for the next sample so that a press
  // and its release are never seen as one state.
  uint64_t now = NowMicroseconds();
  while (!mScript.empty() && mScript.front().due <= now && mScript.front().step.kind == PointerScriptStep::Kind::Move) {
    Apply(mScript.front().step);
    mScript.pop_front();
  }
  if (!mScript.empty() && mScript.front().due <= now) {
    Changed();  // A sample will take the pending step.
  }
}

// Pumps first so that script steps that have come due can wake a waiter. The change flag is left
// set here; only reading or resetting the simple pointer clears it.
VOID EFIAPI PointerDevice::WaitNotify(EFI_EVENT Event, VOID *Context) {
  auto *self = static_cast<PointerDevice *>(Context);
  self->Pump();
  if (self->mSimpleChanged) {
    SignalIfPresent(Event);
  }
}

// Discards unread movement and the change flag. The position, held buttons and queued script steps
// stay as they are.
EFI_STATUS EFIAPI PointerDevice::SimpleReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->mRelativeX = self->mRelativeY = self->mRelativeZ = 0;
  self->mSimpleChanged = false;
  return EFI_SUCCESS;
}

// Returns the movement since the last successful read together with the live buttons, then clears
// the sums. With no change it returns EFI_NOT_READY and leaves State unwritten. Steps applied
// through Update also reach this reader, since both protocols share the live state and the change
// flag.
EFI_STATUS EFIAPI PointerDevice::SimpleGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RunInputPollHook();
  self->ApplyDueSteps();
  if (!self->mSimpleChanged) {
    return EFI_NOT_READY;
  }
  State->RelativeMovementX = self->mRelativeX;
  State->RelativeMovementY = self->mRelativeY;
  State->RelativeMovementZ = self->mRelativeZ;
  State->LeftButton = self->mState.primary ? TRUE : FALSE;
  State->RightButton = self->mState.secondary ? TRUE : FALSE;
  self->mRelativeX = self->mRelativeY = self->mRelativeZ = 0;
  self->mSimpleChanged = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDevice::Unused(POINTER_DEVICE_PROTOCOL *This) { return EFI_UNSUPPORTED; }

// Takes the sample that GetPosition and GetButtonState report. The started check comes before the
// enabled one, so a stopped device gives EFI_NOT_STARTED, while a merely disabled one succeeds
// without applying any script steps.
EFI_STATUS EFIAPI PointerDevice::Update(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!self->mStarted) {
    return EFI_NOT_STARTED;
  }
  if (!self->mEnabled) {
    return EFI_SUCCESS;  // A disabled device keeps its last sample.
  }
  RunInputPollHook();
  bool pendingBefore = !self->mScript.empty();
  self->ApplyDueSteps();
  // A sample that finds nothing new while scripted steps are pending takes time (see Keyboard).
  if (pendingBefore && !self->mScript.empty() && self->mSample.x == self->mState.x &&
      self->mSample.y == self->mState.y && self->mSample.primary == self->mState.primary &&
      self->mSample.secondary == self->mState.secondary && self->mSample.third == self->mState.third &&
      self->mWheelPending == 0 && InputMovesClock()) {
    // Moves the clock towards the next due time, so that a loop that does little but call Update
    // still reaches the step.
    AdvanceClock(kPollMicroseconds);
  }
  self->mSample = self->mState;
  self->mSampleWheel = self->mWheelPosition;
  // The button state: a wheel turn is reported once, then the held buttons.
  if (self->mWheelPending > 0) {
    self->mSampleButton = POINTER_BUTTON_WHEEL_UP;
    self->mWheelPending--;
  } else if (self->mWheelPending < 0) {
    self->mSampleButton = POINTER_BUTTON_WHEEL_DOWN;
    self->mWheelPending++;
  } else if (self->mState.primary) {
    self->mSampleButton = POINTER_BUTTON_PRIMARY_HELD;
  } else if (self->mState.secondary) {
    self->mSampleButton = POINTER_BUTTON_SECONDARY_HELD;
  } else if (self->mState.third) {
    self->mSampleButton = POINTER_BUTTON_THIRD_HELD;
  } else {
    self->mSampleButton = POINTER_BUTTON_NONE;
  }
  return EFI_SUCCESS;
}

// The maximums are exclusive, and an empty or reversed range is refused before anything changes.
// The live position is clamped at once, but the sample keeps its old position until the next
// Update or SetPosition.
EFI_STATUS EFIAPI PointerDevice::SetRange(POINTER_DEVICE_PROTOCOL *This, INT32 MinX, INT32 MinY, INT32 MaxX,
                                          INT32 MaxY) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || MaxX <= MinX || MaxY <= MinY) {
    return EFI_INVALID_PARAMETER;
  }
  self->mMinX = MinX;
  self->mMinY = MinY;
  self->mMaxX = MaxX;
  self->mMaxY = MaxY;
  self->Clamp();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDevice::Enable(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->mEnabled = true;
  return EFI_SUCCESS;
}

// Stops Update from refreshing the sample, while GetPosition still returns the last one. The
// simple pointer does not look at this flag and goes on applying due steps.
EFI_STATUS EFIAPI PointerDevice::Disable(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->mEnabled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDevice::GetPosition(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || X == nullptr || Y == nullptr || Z == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *X = self->mSample.x;
  *Y = self->mSample.y;
  *Z = self->mSampleWheel;
  return EFI_SUCCESS;
}

// Writes the live state and the sample together, so GetPosition shows the clamped position without
// an Update. It bypasses MoveTo, so the simple pointer sees no movement from it. Z is ignored.
EFI_STATUS EFIAPI PointerDevice::SetPosition(POINTER_DEVICE_PROTOCOL *This, INT32 X, INT32 Y, INT32 Z) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->mState.x = X;
  self->mState.y = Y;
  self->Clamp();
  self->mSample.x = self->mState.x;
  self->mSample.y = self->mState.y;
  return EFI_SUCCESS;
}

// Needs at least one of the two mode flags and also enables the device. The mode is kept for
// GetButtonState; GetPosition does not consult it.
EFI_STATUS EFIAPI PointerDevice::Start(POINTER_DEVICE_PROTOCOL *This, UINT32 Mode) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || (Mode & (POINTER_START_POSITION | POINTER_START_BUTTONS)) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  self->mStarted = true;
  self->mEnabled = true;
  self->mStartMode = Mode;
  return EFI_SUCCESS;
}

// If Start was not given the buttons flag, this still succeeds but reports no button.
EFI_STATUS EFIAPI PointerDevice::GetButtonState(POINTER_DEVICE_PROTOCOL *This, UINT32 *State) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *State = (self->mStartMode & POINTER_START_BUTTONS) != 0 ? self->mSampleButton : POINTER_BUTTON_NONE;
  return EFI_SUCCESS;
}

// Leaves the sample, the start mode and the queued script in place. Enable alone does not undo
// this, because Update checks for Start first.
EFI_STATUS EFIAPI PointerDevice::Stop(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  self->mStarted = false;
  self->mEnabled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PointerDevice::SetCursorState(POINTER_DEVICE_PROTOCOL *This, UINT32 State) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  if (self == nullptr || (State != POINTER_CURSOR_HIDDEN && State != POINTER_CURSOR_SHOWN)) {
    return EFI_INVALID_PARAMETER;
  }
  self->mCursorState = State;
  return EFI_SUCCESS;
}

// Reads the live state instead of the sample, so a press applied through the simple pointer shows
// here before the next Update. It applies no script steps itself.
BOOLEAN EFIAPI PointerDevice::IsHeld(POINTER_DEVICE_PROTOCOL *This) {
  PointerDevice *self = OwnerOf<PointerDevice>(This, kSignature);
  return self != nullptr && self->mStarted && self->mState.primary ? TRUE : FALSE;
}

// Does nothing when the board has no current device or no periodic callback is set.
VOID EFIAPI PointerDevice::Periodic(VOID *Context) {
  // The caller hands its own record, not the protocol: the device is found through the board.
  PointerDevice *self = CurrentPointerDevice();
  if (self != nullptr && self->mPeriodic) {
    self->mPeriodic();
  }
}

}  // namespace host::consoles

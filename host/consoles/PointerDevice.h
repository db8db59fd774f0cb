// The board's pointing device: the simple pointer protocol (relative movement, two buttons) and
// the platform's pointer-device protocol (absolute position on the screen and a button state),
// fed by a pointer script on the virtual clock or by the simulator's window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/consoles/DeviceSupport.h"
#include "platform/Protocol/PointerDevice.h"
#include "platform/Protocol/SimplePointer.h"

namespace host::consoles {

// What the device senses at one moment.
struct PointerState {
  int32_t x = 0;
  int32_t y = 0;
  bool primary = false;    // Left button.
  bool secondary = false;  // Right button.
  bool third = false;      // Middle button.
};

struct PointerScriptStep {
  enum class Kind { Move, Press, Release, Click, Wheel, Wait };
  enum class Button { Primary, Secondary, Third };
  Kind kind = Kind::Move;
  int32_t x = 0;  // Move: the position.
  int32_t y = 0;
  Button button = Button::Primary;
  int32_t wheel = 0;  // Wheel: notches, positive away from the user (up).
  uint32_t milliseconds = 0;  // Wait.
};

struct PointerScript {
  std::vector<PointerScriptStep> steps;
  std::string error;
};

// Items separated by commas: `move:X,Y` (absolute screen pixels), `press:BUTTON`,
// `release:BUTTON`, `click:BUTTON` (press, 50 ms, release), `wheel:up`, `wheel:down` (or a signed
// number of notches), `wait:MS`. Buttons: left, right, middle.
PointerScript ParsePointerScript(const std::string &text);

class PointerDevice {
 public:
  static constexpr uint32_t kSignature = 0x504E5452;  // "PNTR"
  static constexpr uint32_t kClickMilliseconds = 50;

  PointerDevice(uint32_t screenWidth, uint32_t screenHeight);
  PointerDevice(const PointerDevice &) = delete;
  PointerDevice &operator=(const PointerDevice &) = delete;
  ~PointerDevice();

  void CreateEvents();
  void CloseEvents();

  EFI_SIMPLE_POINTER_PROTOCOL *simplePointer() { return &mSimple.protocol; }
  POINTER_DEVICE_PROTOCOL *pointerDevice() { return &mPlatform.protocol; }

  // Input from the window or a test: takes effect at once.
  void MoveTo(int32_t x, int32_t y);
  void SetButton(PointerScriptStep::Button button, bool held);
  void Wheel(int32_t notches);

  // Returns when the script ends on the virtual clock (its last step or trailing wait).
  uint64_t PlayScript(const PointerScript &script);
  void Pump();
  bool ScriptDone() const { return mScript.empty(); }
  // The script steps not yet applied, as a script that starts at `now` (clicks already split into
  // their press and release).
  PointerScript RemainingScript(uint64_t now) const;
  // When the next script step after `now` is due; steps already due wait for a sample.
  bool NextDueAfter(uint64_t now, uint64_t *due) const {
    for (const TimedStep &step : mScript) {
      if (step.due > now) {
        *due = step.due;
        return true;
      }
    }
    return false;
  }
  // Whether a change waits that no reader has taken yet.
  bool pending() const { return mSimpleChanged; }

  const PointerState &state() const { return mState; }
  bool started() const { return mStarted; }
  uint32_t cursorState() const { return mCursorState; }

  // Called by the device's per-turn service (the GUI calls it once per loop turn).
  void SetPeriodicHook(std::function<void()> hook) { mPeriodic = std::move(hook); }

 private:
  struct TimedStep {
    uint64_t due;
    PointerScriptStep step;
  };

  static EFI_STATUS EFIAPI SimpleReset(EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI SimpleGetState(EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State);
  static VOID EFIAPI WaitNotify(EFI_EVENT Event, VOID *Context);

  static EFI_STATUS EFIAPI Unused(POINTER_DEVICE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Update(POINTER_DEVICE_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetRange(POINTER_DEVICE_PROTOCOL *This, INT32 MinX, INT32 MinY, INT32 MaxX, INT32 MaxY);
  static EFI_STATUS EFIAPI Enable(POINTER_DEVICE_PROTOCOL *This);
  static EFI_STATUS EFIAPI Disable(POINTER_DEVICE_PROTOCOL *This);
  static EFI_STATUS EFIAPI GetPosition(POINTER_DEVICE_PROTOCOL *This, INT32 *X, INT32 *Y, INT32 *Z);
  static EFI_STATUS EFIAPI SetPosition(POINTER_DEVICE_PROTOCOL *This, INT32 X, INT32 Y, INT32 Z);
  static EFI_STATUS EFIAPI Start(POINTER_DEVICE_PROTOCOL *This, UINT32 Mode);
  static EFI_STATUS EFIAPI GetButtonState(POINTER_DEVICE_PROTOCOL *This, UINT32 *State);
  static EFI_STATUS EFIAPI Stop(POINTER_DEVICE_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetCursorState(POINTER_DEVICE_PROTOCOL *This, UINT32 State);
  static BOOLEAN EFIAPI IsHeld(POINTER_DEVICE_PROTOCOL *This);
  static VOID EFIAPI Periodic(VOID *Context);

  // Applies due script steps, stopping after the first one that changes a button, so that every
  // press and release is seen by one sample.
  void ApplyDueSteps();
  void Apply(const PointerScriptStep &step);
  void Clamp();
  void Changed();

  ProtocolRecord<EFI_SIMPLE_POINTER_PROTOCOL, PointerDevice> mSimple{};
  ProtocolRecord<POINTER_DEVICE_PROTOCOL, PointerDevice> mPlatform{};
  EFI_SIMPLE_POINTER_MODE mSimpleMode{};
  PointerState mState;
  int32_t mWheelPending = 0;  // Notches not yet reported by the pointer-device sample.
  int32_t mWheelPosition = 0;
  // The simple pointer's view: movement and wheel since its last GetState.
  int32_t mRelativeX = 0;
  int32_t mRelativeY = 0;
  int32_t mRelativeZ = 0;
  bool mSimpleChanged = false;
  // The pointer-device protocol's last sample.
  PointerState mSample;
  int32_t mSampleWheel = 0;
  uint32_t mSampleButton = POINTER_BUTTON_NONE;
  int32_t mMinX = 0;
  int32_t mMinY = 0;
  int32_t mMaxX;  // Exclusive.
  int32_t mMaxY;
  bool mStarted = false;
  bool mEnabled = false;
  uint32_t mStartMode = 0;
  uint32_t mCursorState = POINTER_CURSOR_SHOWN;
  std::deque<TimedStep> mScript;
  std::function<void()> mPeriodic;
};

}  // namespace host::consoles

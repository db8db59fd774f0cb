// The timer manager: window timers and callback timers counted in 100 ms ticks of the GUI clock.
#pragma once

#include "gui/app/Application.h"

#define GUI_TIMER_INTERVAL_MS 100
#define GUI_WINDOW_TIMER_COUNT 64
#define GUI_CALLBACK_TIMER_COUNT 64
// A callback timer's id is this bit plus its slot; a window timer's id is its slot.
#define GUI_CALLBACK_TIMER_ID 0x80000000U

// A callback timer's target: its first virtual operation runs when the timer fires.
class CTimerCallback {
 public:
  virtual VOID OnTimerCallback() = 0;

 protected:
  ~CTimerCallback() = default;
};

struct WINDOW_TIMER {
  UINT8 Active;
  CWindow *Window;
  INT32 Reload;     // Ticks between firings.
  INT32 Countdown;  // Ticks left.
  INT32 TimerId;    // Passed to the window's OnTimer.
};

struct CALLBACK_TIMER {
  UINT8 Active;
  CTimerCallback *Target;
  INT32 Reload;
  INT32 Countdown;
};

// One instance; the application ticks it every 100 ms.
class CTimerManager final : public CTimerOwner {
 public:
  VOID TickTimers() override;

  WINDOW_TIMER WindowTimers[GUI_WINDOW_TIMER_COUNT];
  CALLBACK_TIMER CallbackTimers[GUI_CALLBACK_TIMER_COUNT];
  INT32 OwnerSlot;  // Its timer-owner slot in the application.
};

/** The timer manager, created and registered as a 100 ms timer owner on first use. **/
CTimerManager *GetTimerManager(VOID);

/**
  Starts a callback timer that calls Target every Ticks ticks.

  @return 0x80000000 + the slot, or -1 when all 64 callback timers are active.
**/
INT32 AddCallbackTimer(CTimerManager *Manager, CTimerCallback *Target, INT32 Ticks);

/** Stops the timer a window-timer or callback-timer id names; an id out of range does nothing. **/
VOID RemoveTimer(CTimerManager *Manager, INT32 TimerId);

/** Stops every window timer of a window that is going away. **/
VOID ForgetWindowTimers(CWindow *Window);

/** Frees the timer manager (tests and board resets). **/
VOID ResetGuiTimerState(VOID);

// The timer manager: every 100 ms tick counts down the active window and callback timers.
#include "gui/app/Timers.h"

#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

// GetTimerManager fills this on first use and ResetGuiTimerState clears it. ForgetWindowTimers
// tests it directly, so removing a window never creates a manager.
CTimerManager *mTimerManager = nullptr;

}  // namespace

CTimerManager *GetTimerManager(VOID) {
  if (mTimerManager == nullptr) {
    mTimerManager = PoolNew<CTimerManager>();
    if (mTimerManager == nullptr) {
      return nullptr;
    }
    mTimerManager->OwnerSlot = RegisterTimerOwner(GetApplication(), mTimerManager, GUI_TIMER_INTERVAL_MS);
  }
  return mTimerManager;
}

VOID CTimerManager::TickTimers() {
  for (INT32 Slot = 0; Slot < GUI_WINDOW_TIMER_COUNT; Slot++) {
    WINDOW_TIMER &Timer = WindowTimers[Slot];
    // Only active slots count down. A Reload of 5 fires on the fifth tick, about 500 ms, and on
    // each fifth tick after it; a Reload of 0 or 1 fires on every tick.
    if (Timer.Active && --Timer.Countdown <= 0) {
      // The countdown is reloaded before the call, so a callback that removes its timer or reuses
      // the slot has the last word.
      Timer.Countdown = Timer.Reload;
      if (Timer.Window != nullptr) {
        Timer.Window->OnTimer(Timer.TimerId);
      }
    }
  }
  for (INT32 Slot = 0; Slot < GUI_CALLBACK_TIMER_COUNT; Slot++) {
    CALLBACK_TIMER &Timer = CallbackTimers[Slot];
    if (Timer.Active && --Timer.Countdown <= 0) {
      Timer.Countdown = Timer.Reload;
      if (Timer.Target != nullptr) {
        Timer.Target->OnTimerCallback();
      }
    }
  }
}

INT32 AddCallbackTimer(CTimerManager *Manager, CTimerCallback *Target, INT32 Ticks) {
  if (Manager == nullptr) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < GUI_CALLBACK_TIMER_COUNT; Slot++) {
    CALLBACK_TIMER &Timer = Manager->CallbackTimers[Slot];
    if (!Timer.Active) {
      Timer.Active = 1;
      Timer.Target = Target;
      Timer.Reload = Ticks;
      Timer.Countdown = Ticks;
      // Slot 3 gives 0x80000003, which is negative as an INT32, so callers must test for -1 itself
      // and not for a negative id.
      return static_cast<INT32>(GUI_CALLBACK_TIMER_ID + static_cast<UINT32>(Slot));
    }
  }
  return -1;
}

VOID RemoveTimer(CTimerManager *Manager, INT32 TimerId) {
  if (Manager == nullptr) {
    return;
  }
  UINT32 Id = static_cast<UINT32>(TimerId);
  // The failure value -1 becomes slot 0x7FFFFFFF here, which the range check below rejects.
  UINT32 Slot = Id & ~GUI_CALLBACK_TIMER_ID;
  if ((Id & GUI_CALLBACK_TIMER_ID) != 0) {
    if (Slot < GUI_CALLBACK_TIMER_COUNT) {
      Manager->CallbackTimers[Slot].Active = 0;
    }
  } else if (Slot < GUI_WINDOW_TIMER_COUNT) {
    Manager->WindowTimers[Slot].Active = 0;
  }
}

VOID ForgetWindowTimers(CWindow *Window) {
  if (mTimerManager == nullptr) {
    return;
  }
  for (WINDOW_TIMER &Timer : mTimerManager->WindowTimers) {
    if (Timer.Window == Window) {
      Timer.Active = 0;
      Timer.Window = nullptr;
    }
  }
}

VOID ResetGuiTimerState(VOID) {
  CApplication *Application = PeekApplication();
  if (mTimerManager != nullptr && Application != nullptr) {
    for (GUI_TIMER_OWNER &Owner : Application->TimerOwners) {
      // The owner entry must go before the manager is freed, or the application's next tick would
      // call into freed memory.
      if (Owner.Object == mTimerManager) {
        Owner = {};
      }
    }
  }
  PoolDelete(&mTimerManager);
}

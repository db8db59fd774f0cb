// The animation manager and the animations it ticks.
#include "gui/app/Animation.h"

#include "gui/app/Clock.h"
#include "platform/Library/PoolLib.h"

namespace {

// GetAnimationManager creates the manager on first use and ResetGuiAnimationState deletes it. The
// pointer can be null while animations exist, so their destructor tests it first.
CAnimationManager *mAnimationManager = nullptr;

}  // namespace

double EaseLinear(CAnimation *Animation) { return Animation->Progress; }

// Starts fast and slows towards the end: a progress of 0.5 gives 0.75.
double EaseOutQuad(CAnimation *Animation) {
  double P = Animation->Progress;
  return P * (2.0 - P);
}

// Starts slowly and speeds up: a progress of 0.5 gives 0.125.
double EaseInCubic(CAnimation *Animation) {
  double P = Animation->Progress;
  return P * P * P;
}

// An animation is its own listener at first, so its handlers pass events on to Client with
// ClientId. A ManagerSlot of -1 means it holds no slot.
CAnimation::CAnimation()
    : Start(0), Now(0), PausedAt(0), Duration(0), Repeat(0), Delay(0), Reverse(0), AutoReverse(0),
      Running(0), Progress(0.0), Listener(this), ManagerSlot(-1), Easing(EaseLinear), Client(nullptr),
      ClientId(0) {
  for (UINT32 &Milestone : Milestones) {
    Milestone = GUI_ANIMATION_MILESTONE_UNSET;
  }
}

CAnimation::~CAnimation() {
  // The slot is cleared only if it still holds this animation, so an outdated index cannot remove
  // another one. The cleared slot also tells a running TickAnimations that the animation is gone.
  if (ManagerSlot >= 0 && mAnimationManager != nullptr && ManagerSlot < GUI_ANIMATION_SLOTS &&
      mAnimationManager->Slots[ManagerSlot] == this) {
    mAnimationManager->Slots[ManagerSlot] = nullptr;
  }
  ManagerSlot = -1;
}

VOID CAnimation::OnAnimationStart(CAnimation *Animation) {
  if (Client != nullptr) {
    Client->AnimationStarted(ClientId);
  }
}

VOID CAnimation::OnAnimationEnd(CAnimation *Animation) {
  if (Client != nullptr) {
    Client->AnimationFinished(ClientId);
  }
}

VOID CAnimation::OnAnimationProgress(CAnimation *Animation) {
  if (Client != nullptr) {
    // The client gets the eased value, while Progress itself stays linear.
    Client->AnimationProgress(ClientId, Easing != nullptr ? Easing(Animation) : Animation->Progress);
  }
}

CAnimationManager *GetAnimationManager(VOID) {
  if (mAnimationManager == nullptr) {
    mAnimationManager = PoolNew<CAnimationManager>();
    if (mAnimationManager == nullptr) {
      return nullptr;
    }
    mAnimationManager->ActionSlot =
        RegisterDeferredAction(GetApplication(), mAnimationManager, DEFERRED_ACTION_ANIMATE, 0);
  }
  return mAnimationManager;
}

VOID StartAnimation(CAnimation *Animation) {
  CAnimationManager *Manager = GetAnimationManager();
  Animation->Start = GetClockMilliseconds();
  Animation->Now = Animation->Start;
  Animation->PausedAt = 0;
  Animation->Running = 1;
  if (Animation->Listener != nullptr) {
    Animation->Listener->OnAnimationStart(Animation);
  }
  if (Manager == nullptr) {
    return;
  }
  INT32 Slot = Animation->ManagerSlot;
  // A restarted animation keeps the slot it already holds, so it is never ticked twice per pass.
  // Otherwise it takes the first free slot, and ManagerSlot stays -1 if there is none.
  if (Slot < 0 || Slot >= GUI_ANIMATION_SLOTS || Manager->Slots[Slot] != Animation) {
    Slot = -1;
    for (INT32 Index = 0; Index < GUI_ANIMATION_SLOTS; Index++) {
      if (Manager->Slots[Index] == nullptr) {
        Manager->Slots[Index] = Animation;
        Slot = Index;
        break;
      }
    }
  }
  Animation->ManagerSlot = Slot;
  if (!Manager->TickPending) {
    Manager->TickPending = 1;
    CApplication *Application = GetApplication();
    if (Application != nullptr) {
      Application->AnimationPending = 1;
    }
  }
}

// The slot is kept, and the next tick notes the time of the pause.
VOID StopAnimation(CAnimation *Animation) {
  Animation->Running = 0;
  if (Animation->Listener != nullptr) {
    Animation->Listener->OnAnimationStop(Animation);
  }
}

VOID CAnimationManager::TickAnimations() {
  INT64 NowMs = GetClockMilliseconds();
  BOOLEAN AnyRunning = FALSE;
  for (INT32 Slot = 0; Slot < GUI_ANIMATION_SLOTS; Slot++) {
    CAnimation *Animation = Slots[Slot];
    if (Animation == nullptr) {
      continue;
    }
    // A listener may destroy the animation (a widget that closes when its animation ends):
    // destruction clears the slot, and the animation is not touched after that.
    auto Gone = [&]() { return Slots[Slot] != Animation; };
    Animation->Now = NowMs;
    if (!Animation->Running) {
      // Zero means no pause is noted yet, so only the first tick after the stop sets the time.
      if (Animation->PausedAt == 0) {
        Animation->PausedAt = NowMs;
      }
      continue;
    }
    // If the pause was noted at 1000 and this tick is at 1500, Start moves on by 500 and Elapsed
    // continues from where it stood.
    if (Animation->PausedAt != 0) {
      // The time it stood still does not count.
      Animation->Start += NowMs - Animation->PausedAt;
      Animation->PausedAt = 0;
    }
    UINT32 Elapsed = static_cast<UINT32>(NowMs - Animation->Start);
    CAnimationListener *Listener = Animation->Listener;
    for (INT32 Index = 0; Index < GUI_ANIMATION_MILESTONES; Index++) {
      UINT32 Milestone = Animation->Milestones[Index];
      if (Milestone != GUI_ANIMATION_MILESTONE_UNSET && Elapsed >= Milestone) {
        // Cleared before the call, so a milestone fires once and the listener may set the same
        // index anew.
        Animation->Milestones[Index] = GUI_ANIMATION_MILESTONE_UNSET;
        if (Listener != nullptr) {
          Listener->OnAnimationMilestone(Animation, Index);
          if (Gone()) {
            // This leaves only the milestone loop; the test after it moves on to the next slot.
            break;
          }
        }
      }
    }
    if (Gone()) {
      continue;
    }
    UINT64 Delay = Animation->Delay > 0 ? static_cast<UINT64>(Animation->Delay) : 0;
    // A zero Duration always ends here once the delay has passed, so the division below never has
    // a zero divisor.
    if (Elapsed >= Delay + Animation->Duration) {
      // A late tick can overshoot the end, so the final value is set exactly.
      Animation->Progress = Animation->Reverse ? 0.0 : 1.0;
      if (Listener != nullptr) {
        Listener->OnAnimationProgress(Animation);
        if (Gone()) {
          continue;
        }
        Listener->OnAnimationEnd(Animation);
        if (Gone()) {
          continue;
        }
      }
      // Each pass turns the direction round and starts again from this tick, with or without
      // Repeat, until the animation is stopped. The delay applies to every pass.
      if (Animation->AutoReverse) {
        Animation->Reverse = Animation->Reverse ? 0 : 1;
        Animation->Start = NowMs;
        if (Listener != nullptr) {
          Listener->OnAnimationRepeat(Animation);
          if (Gone()) {
            continue;
          }
        }
      } else if (Animation->Repeat) {
        Animation->Start = NowMs;
      } else {
        Animation->Running = 0;
      }
    } else {
      // Before its delay has passed a pass stands at its beginning.
      double Forward = Elapsed < Delay ? 0.0
                                       : static_cast<double>(Elapsed - Delay) / static_cast<double>(Animation->Duration);
      // With a delay of 200 and a duration of 1000, an elapsed time of 450 gives 0.25, or 0.75 in
      // reverse.
      Animation->Progress = Animation->Reverse ? 1.0 - Forward : Forward;
      if (Listener != nullptr) {
        Listener->OnAnimationProgress(Animation);
        if (Gone()) {
          continue;
        }
      }
    }
    // Read after the callbacks, so an animation that a listener has just stopped does not keep the
    // ticks going.
    if (Animation->Running) {
      AnyRunning = TRUE;
    }
  }
  CApplication *Application = GetApplication();
  if (AnyRunning) {
    TickPending = 1;
    if (Application != nullptr) {
      Application->AnimationPending = 1;
    }
  } else {
    // With the flag cleared, the next StartAnimation asks the application for ticks again.
    TickPending = 0;
  }
}

VOID ResetGuiAnimationState(VOID) {
  if (mAnimationManager != nullptr) {
    // Animations live in their widgets; those still holding a slot forget it.
    for (CAnimation *Animation : mAnimationManager->Slots) {
      if (Animation != nullptr) {
        Animation->ManagerSlot = -1;
      }
    }
  }
  if (mAnimationManager != nullptr) {
    // The registered action points at the manager, so it must be removed before the manager is
    // deleted.
    UnregisterDeferredActions(PeekApplication(), mAnimationManager);
  }
  PoolDelete(&mAnimationManager);
}

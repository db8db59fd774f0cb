// Time-based animations: the animation manager advances every running CAnimation once per loop
// turn (deferred action 3), from the clock, with delay, reverse, repeat and auto-reverse.
#pragma once

#include "gui/app/Application.h"

#define GUI_ANIMATION_SLOTS 400
#define GUI_ANIMATION_MILESTONES 5
#define GUI_ANIMATION_MILESTONE_UNSET 0xFFFFFFFFU

class CAnimation;

// What an animation reports to: the animation itself by default.
class CAnimationListener {
 public:
  virtual VOID OnAnimationStart(CAnimation *Animation) {}
  virtual VOID OnAnimationUnused1(CAnimation *Animation) {}
  virtual VOID OnAnimationUnused2(CAnimation *Animation) {}
  virtual VOID OnAnimationUnused3(CAnimation *Animation) {}
  virtual VOID OnAnimationStop(CAnimation *Animation) {}
  virtual VOID OnAnimationEnd(CAnimation *Animation) {}
  virtual VOID OnAnimationRepeat(CAnimation *Animation) {}
  virtual VOID OnAnimationProgress(CAnimation *Animation) {}
  virtual VOID OnAnimationMilestone(CAnimation *Animation, INT32 Milestone) {}

 protected:
  ~CAnimationListener() = default;
};

// The widget that an animation drives.
class CAnimationClient {
 public:
  virtual VOID AnimationStarted(INT32 Id) {}
  virtual VOID AnimationFinished(INT32 Id) {}
  virtual VOID AnimationProgress(INT32 Id, double Value) {}

 protected:
  ~CAnimationClient() = default;
};

// Maps an animation's progress to the value its client is given.
typedef double (*ANIMATION_EASING)(CAnimation *Animation);

double EaseLinear(CAnimation *Animation);    // p
double EaseOutQuad(CAnimation *Animation);   // p x (2 - p)
double EaseInCubic(CAnimation *Animation);   // p x p x p

// Embedded in the widgets that animate.
class CAnimation : public CAnimationListener {
 public:
  CAnimation();
  CAnimation(const CAnimation &) = delete;
  CAnimation &operator=(const CAnimation &) = delete;
  virtual ~CAnimation();

  // Tells the client; the other listener operations do nothing.
  VOID OnAnimationStart(CAnimation *Animation) override;
  VOID OnAnimationEnd(CAnimation *Animation) override;
  VOID OnAnimationProgress(CAnimation *Animation) override;

  INT64 Start;      // Clock time (ms) of the start of the current pass.
  INT64 Now;        // Clock time of the last tick.
  INT64 PausedAt;   // Clock time when it was seen stopped; 0 when not paused.
  UINT32 Duration;  // Ms per pass.
  UINT8 Repeat;
  INT32 Delay;      // Ms before progress starts.
  UINT32 Reverse;   // 1 while the pass runs backwards.
  UINT8 AutoReverse;
  UINT8 Running;
  double Progress;  // 0.0 to 1.0.
  CAnimationListener *Listener;
  UINT32 Milestones[GUI_ANIMATION_MILESTONES];  // Ms; GUI_ANIMATION_MILESTONE_UNSET when unset or fired.
  INT32 ManagerSlot;                            // -1 when not in the manager.
  ANIMATION_EASING Easing;
  CAnimationClient *Client;
  INT32 ClientId;
};

// One instance; registered for deferred action 3.
class CAnimationManager final : public CDeferredActionHandler {
 public:
  VOID OnAction(INT32 Code, INT32 Argument) override { TickAnimations(); }
  VOID TickAnimations();

  UINT8 TickPending;
  INT32 ActionSlot;  // Its deferred-action slot.
  CAnimation *Slots[GUI_ANIMATION_SLOTS];
};

/** The animation manager, created and registered for deferred action 3 on first use. **/
CAnimationManager *GetAnimationManager(VOID);

/**
  Starts (or restarts) an animation from now: it reports its start and is ticked from the next
  loop turn on. With all 400 slots taken it reports its start but is never ticked.
**/
VOID StartAnimation(CAnimation *Animation);

/** Stops an animation: clears Running and reports the stop to its listener. **/
VOID StopAnimation(CAnimation *Animation);

/** Frees the animation manager (tests and board resets). **/
VOID ResetGuiAnimationState(VOID);

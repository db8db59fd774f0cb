// The drag tracker with its speed samples, the kinetic scroller's fling and the resize tracker.
#include "gui/input/DragTracker.h"

#include "gui/app/Clock.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Window.h"
#include "platform/Library/TimeStampLib.h"

namespace {

// A bound of -1 is skipped, so -1 itself cannot serve as a limit. Max is applied last and wins if
// the bounds cross.
INT32 ClampToBounds(INT32 Value, INT32 Min, INT32 Max) {
  if (Min != -1 && Value < Min) {
    Value = Min;
  }
  if (Max != -1 && Value > Max) {
    Value = Max;
  }
  return Value;
}

BOOLEAN MovesX(INT32 Mode) { return Mode == DRAG_MODE_HORIZONTAL || Mode == DRAG_MODE_BOTH; }
BOOLEAN MovesY(INT32 Mode) { return Mode == DRAG_MODE_VERTICAL || Mode == DRAG_MODE_BOTH; }

// Milliseconds between two counter values, as a double; 1.0 when no time passed (or the clock
// has no rate), so that a speed is always finite.
double SampleMilliseconds(UINT64 Previous, UINT64 Last) {
  UINT64 Frequency = TscFrequency();
  UINT64 Ticks = Last - Previous;
  if (Frequency == 0 || Ticks == 0) {
    return 1.0;
  }
  double Milliseconds = static_cast<double>(Ticks) * 1000.0 / static_cast<double>(Frequency);
  return Milliseconds > 0.0 ? Milliseconds : 1.0;
}

// Saturates, because converting an out-of-range double to an integer is undefined. Fractions are
// cut towards zero: -2.7 gives -2.
INT32 TruncateToInt(double Value) {
  if (!(Value == Value)) {
    return 0;  // NaN.
  }
  if (Value >= 2147483647.0) {
    return 2147483647;
  }
  if (Value <= -2147483648.0) {
    return -2147483647 - 1;
  }
  return static_cast<INT32>(Value);
}

// The grid point nearest Value on the far side in the direction of the speed (steps of |Step|).
INT32 SnapToStep(INT32 Value, INT32 Step, INT32 Speed) {
  // The divisor takes the sign of the speed. Value 130 with Step 50 gives 155 / 50 = 3, so 150,
  // when moving up, and 105 / -50 = -2, so 100, when moving down. Step must not be 0; EndDrag
  // checks that.
  INT64 Signed = Speed < 0 ? -static_cast<INT64>(Step < 0 ? -Step : Step) : (Step < 0 ? -Step : Step);
  return static_cast<INT32>(((static_cast<INT64>(Value) + Signed / 2) / Signed) * Signed);
}

}  // namespace

VOID CDragPointerListener::OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) { mOwner->OnPointerMove(X, Y); }

CDragTracker::CDragTracker()
    : Dragging(0), Target(nullptr), Mode(DRAG_MODE_BOTH), MinX(-1), MinY(-1), MaxX(-1), MaxY(-1), GrabX(0),
      GrabY(0), OffsetX(0), OffsetY(0), ListenerSlot(-1), PreviousSampleTime(0), LastSampleTime(0), PreviousX(0),
      PreviousY(0), LastX(0), LastY(0), SpeedsX(), SpeedsY(), RingIndex(0), SampleCount(0), SpeedX(0.0),
      SpeedY(0.0), Proportional(0), mListener(this) {}

CDragTracker::~CDragTracker() {
  // Never leave a slot that names a freed tracker.
  UnregisterPointerListener(PeekApplication(), ListenerSlot, &mListener);
  ListenerSlot = -1;
}

VOID CDragTracker::BeginDrag() {
  // Reset before the early returns, so that EndDrag after a drag that could not start finds too
  // few samples and reports no speed.
  RingIndex = 0;
  SampleCount = 0;
  if (Target == nullptr) {
    return;
  }
  CApplication *Application = GetApplication();
  if (Application == nullptr) {
    return;
  }
  GrabX = Application->PointerX;
  GrabY = Application->PointerY;
  // Keeps the grabbed spot under the pointer: a window at 100 grabbed at 130 has offset -30, so a
  // pointer at 150 puts it at 120.
  OffsetX = Target->GetAbsoluteX() - GrabX;
  OffsetY = Target->GetAbsoluteY() - GrabY;
  // A drag begun again while registered keeps its slot.
  if (ListenerSlot < 0 || Application->PointerListeners[ListenerSlot] != &mListener) {
    ListenerSlot = RegisterPointerListener(Application, &mListener);
  }
  Dragging = 1;
}

VOID CDragTracker::OnPointerMove(INT32 X, INT32 Y) {
  if (Dragging && Target != nullptr) {
    CWindow *Parent = Target->GetParent();
    INT32 ParentX = Parent != nullptr ? Parent->GetAbsoluteX() : 0;
    INT32 ParentY = Parent != nullptr ? Parent->GetAbsoluteY() : 0;
    // The sum is an absolute position. The parent's origin is taken off because the bounds and
    // SetX work relative to the parent.
    INT32 NewX = X + OffsetX - ParentX;
    INT32 NewY;
    if (Proportional) {
      // GrabY + OffsetY is the target's absolute start. With height 912, a pointer 10 below the
      // grab point adds 912 * -10 / 456 = -20, so the target moves up 20.
      NewY = GrabY + (Target->GetHeight() * (GrabY - Y)) / DRAG_PROPORTIONAL_BASE + OffsetY - ParentY;
    } else {
      NewY = Y + OffsetY - ParentY;
    }
    NewX = ClampToBounds(NewX, MinX, MaxX);
    NewY = ClampToBounds(NewY, MinY, MaxY);
    if (MovesX(Mode)) {
      Target->SetX(NewX);
    }
    if (MovesY(Mode)) {
      Target->SetY(NewY);
    }
  }
  PreviousX = LastX;
  PreviousY = LastY;
  PreviousSampleTime = LastSampleTime;
  LastX = X;
  LastY = Y;
  LastSampleTime = AsmReadTsc();
  double Elapsed = SampleMilliseconds(PreviousSampleTime, LastSampleTime);
  // Pixels per millisecond times 1000: 12 pixels in 8 ms are 1500 pixels per second.
  SpeedsX[RingIndex] = static_cast<double>(LastX - PreviousX) * 1000.0 / Elapsed;
  SpeedsY[RingIndex] = static_cast<double>(LastY - PreviousY) * 1000.0 / Elapsed;
  // Wraps from 4 to 0, so the ring holds the latest five samples and the oldest is overwritten.
  RingIndex = (RingIndex + 1) % DRAG_SPEED_SAMPLES;
  SampleCount++;
}

VOID CDragTracker::EndDrag() {
  CApplication *Application = PeekApplication();
  if (ListenerSlot >= 0) {
    // The slot may have been taken from it (a page shown meanwhile): then it is left alone.
    UnregisterPointerListener(Application, ListenerSlot, &mListener);
    ListenerSlot = -1;
    Dragging = 0;
  }
  SpeedX = 0.0;
  SpeedY = 0.0;
  // With fewer moves than ring entries, some entries would still come from an earlier drag and
  // spoil the average.
  if (SampleCount < DRAG_SPEED_SAMPLES || Application == nullptr) {
    return;
  }
  INT32 MovedX = Application->PointerX - GrabX;
  INT32 MovedY = Application->PointerY - GrabY;
  if (MovedX < 0) MovedX = -MovedX;
  if (MovedY < 0) MovedY = -MovedY;
  // This is the net distance, so dragging far out and back gives no speed. Moving 3 across and 40
  // down keeps the speeds of both axes.
  if (MovedX <= DRAG_FLING_MIN_DISTANCE && MovedY <= DRAG_FLING_MIN_DISTANCE) {
    return;
  }
  double SumX = 0.0;
  double SumY = 0.0;
  for (INT32 Index = 0; Index < DRAG_SPEED_SAMPLES; Index++) {
    SumX += SpeedsX[Index];
    SumY += SpeedsY[Index];
  }
  SpeedX = SumX / DRAG_SPEED_SAMPLES;
  SpeedY = SumY / DRAG_SPEED_SAMPLES;
}

VOID CKineticAnimationClient::AnimationProgress(INT32 Id, double Value) { mOwner->AnimationProgress(Id, Value); }

CKineticScroller::CKineticScroller(INT32 ScrollMode)
    : ScrollTarget(nullptr), ScrollMode(ScrollMode), Deceleration(KINETIC_DECELERATION), XMin(-1), XMax(-1),
      YMin(-1), YMax(-1), StartX(0), StartY(0), EndX(0), EndY(0), Snap(1), SnapStepX(0), SnapStepY(0),
      FlingEasing(EaseOutQuad), mClient(this) {
  // The base class drags by Mode and the fling moves by ScrollMode, so a later change must set
  // both. Likewise the drag moves Target and the fling ScrollTarget.
  Mode = ScrollMode;
  Animation.Client = &mClient;
  Animation.Easing = EaseLinear;
}

// mClient is declared after Animation and so is destroyed first; clearing the pointer keeps
// Animation from naming a dead client.
CKineticScroller::~CKineticScroller() { Animation.Client = nullptr; }

VOID CKineticScroller::BeginDrag() {
  // Stops the fling before the base class reads the target's position; otherwise the fling and the
  // pointer would both move the window.
  StopAnimation(&Animation);
  CDragTracker::BeginDrag();
}

VOID CKineticScroller::EndDrag() {
  CDragTracker::EndDrag();
  INT32 VelocityX = TruncateToInt(SpeedX);
  INT32 VelocityY = TruncateToInt(SpeedY);
  if ((ScrollMode == DRAG_MODE_HORIZONTAL && VelocityX == 0) || (ScrollMode == DRAG_MODE_VERTICAL && VelocityY == 0) ||
      (ScrollMode == DRAG_MODE_BOTH && VelocityX == 0 && VelocityY == 0)) {
    return;
  }
  if (ScrollTarget == nullptr || !(Deceleration > 0.0f)) {
    // Written as a negation so that NaN is refused as well as zero and negative values, before the
    // division below.
    return;
  }
  double Rate = Deceleration;
  // Time to come to rest is speed over deceleration: 2800 pixels per second at 1400 take 2
  // seconds.
  double SecondsX = (VelocityX < 0 ? -static_cast<double>(VelocityX) : VelocityX) / Rate;
  double SecondsY = (VelocityY < 0 ? -static_cast<double>(VelocityY) : VelocityY) / Rate;
  double Seconds = SecondsX > SecondsY ? SecondsX : SecondsY;
  // Stretches the time only, not the distance: at 280 pixels per second the window travels 28
  // pixels, computed from 0.2 seconds, but takes 0.5 seconds.
  if (Seconds < KINETIC_MIN_SECONDS) {
    Seconds = KINETIC_MIN_SECONDS;
  }
  StartX = ScrollTarget->GetX();
  StartY = ScrollTarget->GetY();
  double SignedRateX = VelocityX < 0 ? -Rate : Rate;
  double SignedRateY = VelocityY < 0 ? -Rate : Rate;
  // Distance is v * t - a * t * t / 2: 2800 * 2 - 1400 * 4 / 2 = 2800 pixels. The rate carries the
  // speed's sign, so a negative speed gives -2800.
  EndX = TruncateToInt(StartX + VelocityX * SecondsX - SignedRateX * SecondsX * SecondsX / 2.0);
  EndY = TruncateToInt(StartY + VelocityY * SecondsY - SignedRateY * SecondsY * SecondsY / 2.0);
  if (Snap) {
    if (SnapStepX != 0) {
      EndX = SnapToStep(EndX, SnapStepX, VelocityX);
    }
    if (SnapStepY != 0) {
      EndY = SnapToStep(EndY, SnapStepY, VelocityY);
    }
  }
  StopAnimation(&Animation);
  Animation.Duration = static_cast<UINT32>(Seconds * 1000.0);
  Animation.Easing = FlingEasing;
  StartAnimation(&Animation);
}

VOID CKineticScroller::AnimationProgress(INT32 Id, double Value) {
  if (ScrollTarget == nullptr) {
    return;
  }
  // Interpolates from start to end: from 100 to 300, a Value of 0.25 gives 150.
  INT32 X = TruncateToInt((EndX - StartX) * Value + StartX);
  INT32 Y = TruncateToInt((EndY - StartY) * Value + StartY);
  // Bounds apply to each step, not to the end position, so a fling aimed past a bound holds there
  // until its time is up, even off the snap grid.
  X = ClampToBounds(X, XMin, XMax);
  Y = ClampToBounds(Y, YMin, YMax);
  if (MovesX(ScrollMode)) {
    ScrollTarget->SetX(X);
  }
  if (MovesY(ScrollMode)) {
    ScrollTarget->SetY(Y);
  }
}

VOID CResizePointerListener::OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) { mOwner->OnPointerMove(X, Y); }

CResizeTracker::CResizeTracker()
    : Target(nullptr), Mode(DRAG_MODE_BOTH), MinWidth(-1), MinHeight(-1), MaxWidth(-1), MaxHeight(-1), Active(0),
      PressX(0), PressY(0), StartWidth(0), StartHeight(0), ListenerSlot(-1), mListener(this) {}

CResizeTracker::~CResizeTracker() {
  UnregisterPointerListener(PeekApplication(), ListenerSlot, &mListener);
  ListenerSlot = -1;
}

VOID CResizeTracker::BeginResize() {
  if (Target == nullptr) {
    return;
  }
  CApplication *Application = GetApplication();
  if (Application == nullptr) {
    return;
  }
  PressX = Application->PointerX;
  PressY = Application->PointerY;
  // Every move computes from these starting sizes, not from the last size, so clamping does not
  // add up: pressed at 50 with width 200, a pointer at 80 gives 230.
  StartWidth = Target->GetWidth();
  StartHeight = Target->GetHeight();
  if (ListenerSlot < 0 || Application->PointerListeners[ListenerSlot] != &mListener) {
    ListenerSlot = RegisterPointerListener(Application, &mListener);
  }
  Active = 1;
}

VOID CResizeTracker::OnPointerMove(INT32 X, INT32 Y) {
  if (!Active || Target == nullptr) {
    return;
  }
  INT32 Width = ClampToBounds(StartWidth + X - PressX, MinWidth, MaxWidth);
  INT32 Height = ClampToBounds(StartHeight + Y - PressY, MinHeight, MaxHeight);
  if (MovesX(Mode)) {
    Target->SetWidth(Width);
  }
  if (MovesY(Mode)) {
    Target->SetHeight(Height);
  }
}

VOID CResizeTracker::EndResize() {
  if (ListenerSlot >= 0) {
    UnregisterPointerListener(PeekApplication(), ListenerSlot, &mListener);
    ListenerSlot = -1;
  }
  // Cleared even when no slot is held, so that a later OnPointerMove leaves the target's size
  // alone.
  Active = 0;
}

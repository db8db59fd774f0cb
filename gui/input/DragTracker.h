// Trackers that move or resize a window with the pointer: the drag tracker (moves its target
// while the primary button is held and samples the pointer's speed), the kinetic scroller (a
// drag tracker whose window glides on after the drag and slows down, optionally snapping to a
// grid) and the resize tracker. Each is a pointer listener only between its begin and end.
#pragma once

#include "gui/app/Animation.h"
#include "gui/app/Application.h"

// Modes of the trackers.
#define DRAG_MODE_HORIZONTAL 0  // Resize tracker: width.
#define DRAG_MODE_VERTICAL 1    // Resize tracker: height.
#define DRAG_MODE_BOTH 2

#define DRAG_SPEED_SAMPLES 5
// A drag that ends within this many pixels of its grab point on both axes has no speed.
#define DRAG_FLING_MIN_DISTANCE 10
// Proportional vertical drags move the target by its height over this many pixels per pixel.
#define DRAG_PROPORTIONAL_BASE 456
// Pixels per second squared at which a fling slows down.
#define KINETIC_DECELERATION 1400.0f
// Seconds that a fling lasts at least.
#define KINETIC_MIN_SECONDS 0.5

class CDragTracker;
class CKineticScroller;
class CResizeTracker;

// The drag tracker's pointer-listener interface: moves only.
class CDragPointerListener final : public CPointerListener {
 public:
  explicit CDragPointerListener(CDragTracker *Owner) : mOwner(Owner) {}
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) override;

 private:
  CDragTracker *mOwner;
};

class CDragTracker {
 public:
  CDragTracker();
  CDragTracker(const CDragTracker &) = delete;
  CDragTracker &operator=(const CDragTracker &) = delete;
  virtual ~CDragTracker();

  virtual VOID BeginDrag();
  virtual VOID EndDrag();
  /** The listener's move: moves the target (while dragging) and samples the speed. **/
  VOID OnPointerMove(INT32 X, INT32 Y);
  CPointerListener *PointerListener() { return &mListener; }

  UINT8 Dragging;  // Registered as pointer listener.
  CWindow *Target;
  INT32 Mode;  // DRAG_MODE_*.
  INT32 MinX;  // Bounds of the target's X and Y; -1 means none.
  INT32 MinY;
  INT32 MaxX;
  INT32 MaxY;
  INT32 GrabX;  // Pointer position when the drag began.
  INT32 GrabY;
  INT32 OffsetX;  // Target's absolute position minus the grab position.
  INT32 OffsetY;
  INT32 ListenerSlot;  // -1 when not registered.
  UINT64 PreviousSampleTime;  // Time-stamp-counter values.
  UINT64 LastSampleTime;
  INT32 PreviousX;  // Pointer positions of the last two moves.
  INT32 PreviousY;
  INT32 LastX;
  INT32 LastY;
  double SpeedsX[DRAG_SPEED_SAMPLES];  // Pixels per second.
  double SpeedsY[DRAG_SPEED_SAMPLES];
  INT32 RingIndex;
  INT32 SampleCount;
  double SpeedX;  // Result of EndDrag, pixels per second.
  double SpeedY;
  UINT8 Proportional;  // Vertical moves go against the pointer, scaled by the target's height.

 private:
  CDragPointerListener mListener;
};

// The scroller's animation client: the fling's progress.
class CKineticAnimationClient final : public CAnimationClient {
 public:
  explicit CKineticAnimationClient(CKineticScroller *Owner) : mOwner(Owner) {}
  VOID AnimationProgress(INT32 Id, double Value) override;

 private:
  CKineticScroller *mOwner;
};

class CKineticScroller final : public CDragTracker {
 public:
  explicit CKineticScroller(INT32 ScrollMode);
  ~CKineticScroller() override;

  VOID BeginDrag() override;
  VOID EndDrag() override;
  /** The fling at Value (0.0 to 1.0, eased) of its way from the start to the end position. **/
  VOID AnimationProgress(INT32 Id, double Value);

  CAnimation Animation;  // The fling.
  CWindow *ScrollTarget;
  INT32 ScrollMode;  // DRAG_MODE_*.
  float Deceleration;  // Pixels per second squared.
  INT32 XMin;  // -1 none.
  INT32 XMax;
  INT32 YMin;
  INT32 YMax;
  INT32 StartX;
  INT32 StartY;
  INT32 EndX;
  INT32 EndY;
  UINT8 Snap;
  INT32 SnapStepX;  // 0: no snapping.
  INT32 SnapStepY;
  ANIMATION_EASING FlingEasing;

 private:
  CKineticAnimationClient mClient;
};

// The resize tracker's pointer-listener interface: moves only.
class CResizePointerListener final : public CPointerListener {
 public:
  explicit CResizePointerListener(CResizeTracker *Owner) : mOwner(Owner) {}
  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) override;

 private:
  CResizeTracker *mOwner;
};

class CResizeTracker {
 public:
  CResizeTracker();
  CResizeTracker(const CResizeTracker &) = delete;
  CResizeTracker &operator=(const CResizeTracker &) = delete;
  virtual ~CResizeTracker();

  virtual VOID BeginResize();
  virtual VOID EndResize();
  /** The listener's move: resizes the target while active. **/
  VOID OnPointerMove(INT32 X, INT32 Y);
  CPointerListener *PointerListener() { return &mListener; }

  CWindow *Target;
  INT32 Mode;  // 0 width, 1 height, 2 both.
  INT32 MinWidth;  // -1 none.
  INT32 MinHeight;
  INT32 MaxWidth;
  INT32 MaxHeight;
  UINT8 Active;
  INT32 PressX;
  INT32 PressY;
  INT32 StartWidth;
  INT32 StartHeight;
  INT32 ListenerSlot;  // -1 when not registered.

 private:
  CResizePointerListener mListener;
};

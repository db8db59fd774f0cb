// The drag tracker, the kinetic scroller's fling and snapping, and the resize tracker, driven
// through the application's pointer poll on the board's clock.
#include "tests/gui/input/InputTestSupport.h"

#include "gui/app/Animation.h"
#include "gui/app/Clock.h"
#include "gui/input/DragTracker.h"

namespace {

using inputtest::At;

void AdvanceMs(uint64_t Ms) { host::AdvanceClock(Ms * 1000000ULL); }

// A parent at (50, 40) with a 100 x 80 child at (10, 10): the child is what is moved.
struct DragScene {
  DragScene() {
    (void)TscFrequency();  // The calibration's stall lies before the test.
    parent = PoolNew<CWindow>(nullptr);
    parent->SetX(50);
    parent->SetY(40);
    parent->SetWidth(400);
    parent->SetHeight(400);
    child = PoolNew<CWindow>(parent);
    child->SetX(10);
    child->SetY(10);
    child->SetWidth(100);
    child->SetHeight(80);
  }
  ~DragScene() { parent->Release(); }
  // Moves the application's pointer as a poll does, then feeds the move to the listeners.
  void PointerAt(INT32 X, INT32 Y) {
    CApplication *App = GetApplication();
    App->PointerX = X;
    App->PointerY = Y;
    for (CPointerListener *Listener : App->PointerListeners) {
      if (Listener != nullptr) Listener->OnPointerMove(X, Y, 0);
    }
  }
  CWindow *parent;
  CWindow *child;
};

TEST(DragTracker, MovesTheTargetWithinItsBoundsAndOnlyOnItsAxes) {
  const struct {
    const char *name;
    INT32 mode, minX, minY, maxX, maxY;
    INT32 toX, toY;
    INT32 expectedX, expectedY;
  } Cases[] = {
      {"both axes", DRAG_MODE_BOTH, -1, -1, -1, -1, 230, 180, 40, 50},
      {"horizontal only", DRAG_MODE_HORIZONTAL, -1, -1, -1, -1, 230, 180, 40, 10},
      {"vertical only", DRAG_MODE_VERTICAL, -1, -1, -1, -1, 230, 180, 10, 50},
      {"clamped to the maxima", DRAG_MODE_BOTH, -1, -1, 30, 20, 230, 180, 30, 20},
      {"clamped to the minima", DRAG_MODE_BOTH, 0, 5, -1, -1, 100, 60, 0, 5},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.name);
    DragScene Scene;
    CDragTracker Tracker;
    Tracker.Target = Scene.child;
    Tracker.Mode = Case.mode;
    Tracker.MinX = Case.minX;
    Tracker.MinY = Case.minY;
    Tracker.MaxX = Case.maxX;
    Tracker.MaxY = Case.maxY;
    Scene.PointerAt(200, 140);  // Grabbed 140, 90 to the right of and below the child's corner.
    Tracker.BeginDrag();
    EXPECT_EQ(Tracker.Dragging, 1);
    EXPECT_EQ(Tracker.OffsetX, 60 - 200);
    Scene.PointerAt(Case.toX, Case.toY);
    EXPECT_EQ(Scene.child->GetX(), Case.expectedX);
    EXPECT_EQ(Scene.child->GetY(), Case.expectedY);
    INT32 Slot = Tracker.ListenerSlot;
    ASSERT_GE(Slot, 0);
    Tracker.EndDrag();
    EXPECT_EQ(Tracker.Dragging, 0);
    EXPECT_EQ(Tracker.ListenerSlot, -1);
    EXPECT_EQ(GetApplication()->PointerListeners[Slot], nullptr);
  }
}

TEST(DragTracker, ProportionalDragsMoveAgainstThePointerScaledByTheHeight) {
  DragScene Scene;
  CDragTracker Tracker;
  Tracker.Target = Scene.child;
  Tracker.Mode = DRAG_MODE_VERTICAL;
  Tracker.Proportional = 1;
  Scene.child->SetHeight(912);  // Twice the base: two pixels a pixel.
  Scene.PointerAt(100, 200);
  Tracker.BeginDrag();
  Scene.PointerAt(100, 190);
  // new y = 200 + 912 x 10 / 456 + (50 - 200) - 40 = 30.
  EXPECT_EQ(Scene.child->GetY(), 30);
  Tracker.EndDrag();
}

class NullListener : public CPointerListener {};

TEST(DragTracker, WithoutATargetOrAFreeSlotNothingIsRegistered) {
  DragScene Scene;
  CDragTracker Tracker;
  Tracker.SampleCount = 3;
  Tracker.BeginDrag();
  EXPECT_EQ(Tracker.Dragging, 0);
  EXPECT_EQ(Tracker.SampleCount, 0);
  CApplication *App = GetApplication();
  NullListener Others[GUI_POINTER_LISTENER_COUNT];
  for (CPointerListener &Other : Others) ASSERT_GE(RegisterPointerListener(App, &Other), 0);
  Tracker.Target = Scene.child;
  Tracker.BeginDrag();
  EXPECT_EQ(Tracker.ListenerSlot, -1);
  Tracker.EndDrag();  // Touches no slot.
  for (int Slot = 0; Slot < GUI_POINTER_LISTENER_COUNT; Slot++) EXPECT_EQ(App->PointerListeners[Slot], &Others[Slot]);
  for (CPointerListener *&Slot : App->PointerListeners) Slot = nullptr;
}

TEST(DragTracker, ASlotTakenOverAfterTheCaptureWasReleasedIsNotCleared) {
  DragScene Scene;
  CApplication *App = GetApplication();
  GetPointerTracker();  // The first listener, which a capture release keeps.
  CDragTracker Tracker;
  Tracker.Target = Scene.child;
  Tracker.BeginDrag();
  INT32 Slot = Tracker.ListenerSlot;
  ASSERT_EQ(Slot, 1);
  ReleasePointerCapture(App);  // A page is shown: the tracker loses its slot...
  EXPECT_EQ(App->PointerListeners[Slot], nullptr);
  NullListener Newcomer;
  ASSERT_EQ(RegisterPointerListener(App, &Newcomer), Slot);  // ...and another listener takes it.
  Tracker.EndDrag();
  EXPECT_EQ(App->PointerListeners[Slot], &Newcomer);
  App->PointerListeners[Slot] = nullptr;
}

// Drags a scroller's target with a steady speed: Moves moves of Step pixels every 10 ms.
void Flick(DragScene &Scene, CKineticScroller &Scroller, INT32 Moves, INT32 Step) {
  Scene.PointerAt(200, 200);
  Scroller.BeginDrag();
  for (INT32 Move = 1; Move <= Moves; Move++) {
    AdvanceMs(10);
    Scene.PointerAt(200 + Move * Step, 200);
  }
  Scroller.EndDrag();
}

TEST(KineticScroller, AFlingGlidesOnAndSlowsDown) {
  const struct {
    const char *name;
    INT32 moves, step;
    INT32 snap;
    UINT32 duration;  // 0: no fling.
    INT32 endX;
  } Cases[] = {
      // 7 px every 10 ms is 700 px/s: 0.5 s (the minimum) and 700 x 0.5 - 1400 x 0.25 / 2 px.
      {"700 px/s", 6, 7, 0, 500, 10 + 42 + 175},
      // 2800 px/s stops after 2 s: 2800 x 2 - 1400 x 4 / 2 = 2800 px.
      {"2800 px/s", 6, 28, 0, 2000, 10 + 168 + 2800},
      {"leftwards", 6, -7, 0, 500, 10 - 42 - 175},
      {"fewer than five moves", 4, 7, 0, 0, 0},
      {"ended within 10 pixels", 6, 1, 0, 0, 0},
      {"snapped down to the grid", 6, 7, 100, 500, 200},
      {"snapped up to the grid", 6, 8, 100, 571, 300},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.name);
    DragScene Scene;
    CKineticScroller Scroller(DRAG_MODE_HORIZONTAL);
    Scroller.Target = Scene.child;
    Scroller.ScrollTarget = Scene.child;
    Scroller.SnapStepX = Case.snap;
    Flick(Scene, Scroller, Case.moves, Case.step);
    if (Case.duration == 0) {
      EXPECT_EQ(Scroller.Animation.Running, 0);
      continue;
    }
    ASSERT_EQ(Scroller.Animation.Running, 1);
    EXPECT_EQ(Scroller.Animation.Duration, Case.duration);
    EXPECT_EQ(Scroller.StartX, 10 + Case.moves * Case.step);
    EXPECT_EQ(Scroller.EndX, Case.endX);
    EXPECT_EQ(Scroller.EndY, Scroller.StartY);
    // The fling runs on the animation ticks, eased out, to its end.
    AdvanceMs(Case.duration / 2);
    GetAnimationManager()->TickAnimations();
    INT32 Halfway = Scene.child->GetX();
    EXPECT_GT((Halfway - Scroller.StartX) * (Case.endX - Scroller.StartX),
              (Case.endX - Scroller.StartX) * (Case.endX - Scroller.StartX) / 2);
    AdvanceMs(Case.duration);
    GetAnimationManager()->TickAnimations();
    EXPECT_EQ(Scene.child->GetX(), Case.endX);
    EXPECT_EQ(Scroller.Animation.Running, 0);
  }
}

TEST(KineticScroller, SnappingRoundsHalfwayAwayInTheDirectionOfTheSpeed) {
  // With a step of 100, an end of 249 snaps to 200 and one of 250 to 300 (positive speed).
  const struct {
    INT32 start;  // The start chosen so the unsnapped end is start + 175.
    INT32 step;
    INT32 expected;
  } Cases[] = {{74, 7, 200}, {75, 7, 300}, {-74, -7, -200}, {-75, -7, -300}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.start);
    DragScene Scene;
    CKineticScroller Scroller(DRAG_MODE_HORIZONTAL);
    Scroller.Target = Scene.child;
    Scroller.ScrollTarget = Scene.child;
    Scroller.SnapStepX = 100;
    Flick(Scene, Scroller, 6, Case.step);
    Scene.child->SetX(Case.start);
    Scroller.EndDrag();  // The samples are still there: the same fling again, from the start.
    EXPECT_EQ(Scroller.EndX, Case.expected);
  }
}

TEST(KineticScroller, BoundsClampTheGlideAndANewDragStopsIt) {
  DragScene Scene;
  CKineticScroller Scroller(DRAG_MODE_BOTH);
  Scroller.Target = Scene.child;
  Scroller.ScrollTarget = Scene.child;
  Scroller.XMax = 100;
  Flick(Scene, Scroller, 6, 7);
  ASSERT_EQ(Scroller.Animation.Running, 1);
  AdvanceMs(600);
  GetAnimationManager()->TickAnimations();
  EXPECT_EQ(Scene.child->GetX(), 100);
  EXPECT_EQ(Scene.child->GetY(), 10);  // No vertical speed: y stays.
  Flick(Scene, Scroller, 6, 7);
  Scroller.BeginDrag();
  EXPECT_EQ(Scroller.Animation.Running, 0);
  Scroller.EndDrag();
}

TEST(ResizeTracker, ResizesWithThePointerWithinItsLimits) {
  DragScene Scene;
  CResizeTracker Tracker;
  Tracker.Target = Scene.child;
  Tracker.MinWidth = 60;
  Tracker.MaxHeight = 100;
  Scene.PointerAt(200, 200);
  Tracker.BeginResize();
  EXPECT_EQ(Tracker.Active, 1);
  Scene.PointerAt(230, 250);
  EXPECT_EQ(Scene.child->GetWidth(), 130);
  EXPECT_EQ(Scene.child->GetHeight(), 100);
  Scene.PointerAt(100, 150);  // Never narrower than the minimum.
  EXPECT_EQ(Scene.child->GetWidth(), 60);
  EXPECT_EQ(Scene.child->GetHeight(), 30);
  Tracker.Mode = 0;
  Scene.PointerAt(250, 180);
  EXPECT_EQ(Scene.child->GetWidth(), 150);
  EXPECT_EQ(Scene.child->GetHeight(), 30);  // Width only.
  INT32 Slot = Tracker.ListenerSlot;
  Tracker.EndResize();
  EXPECT_EQ(Tracker.Active, 0);
  EXPECT_EQ(GetApplication()->PointerListeners[Slot], nullptr);
  Scene.PointerAt(400, 400);
  EXPECT_EQ(Scene.child->GetWidth(), 150);
  CResizeTracker Untargeted;
  Untargeted.BeginResize();
  EXPECT_EQ(Untargeted.Active, 0);
}

}  // namespace

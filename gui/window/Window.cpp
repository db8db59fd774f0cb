// The window tree: geometry and properties, listeners, hit testing, and the paint pass and
// composition of each window's surface.
#include "gui/window/Window.h"

#include "gui/resources/ImageManager.h"

#include "gui/app/Timers.h"
#include "gui/gfx/SkColorFilter.h"
#include "gui/gfx/SkMatrix.h"
#include "gui/gfx/SkPaint.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Desktop.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Linked-window chains and focus searches stop after this many steps, so a chain that loops
// back on itself cannot hang the loop.
constexpr INT32 kChainLimit = 4096;

SkIRect RoundRect(const SkRect &Rect) {
  SkIRect Result;
  Rect.round(&Result);
  return Result;
}

// Counts every change of a window's place in the tree (a move, a new parent or reference), so
// that a cached screen position knows whether it is still current. It only ever grows and is
// never reset: a window that outlived a reset could otherwise take a stale position for a
// current one.
UINT64 mMoveCount = 1;

VOID NoteWindowMoved() { mMoveCount++; }

}  // namespace

CWindow::CWindow(CWindow *ParentWindow)
    : Parent(nullptr), FirstChild(nullptr), LastChild(nullptr), NextSibling(nullptr), PreviousSibling(nullptr),
      Dirty(0), Widget(nullptr), Surface(nullptr), SubtreeCacheValid(0), SubtreeBitmap(nullptr), Observer(nullptr),
      LinkedWindow(nullptr), Id(0), X(0), Y(0), Width(0), Height(0), RotationAngle(0), PivotX(0), PivotY(0),
      Alpha(255), BackgroundColor(0), Color(0), CacheSubtree(0), Focusable(0), KeyPassThrough(0), ClipToBounds(0),
      UserFlag1(0), TabStop(0), Shadow(0), FrameStroke(1), FrameFill(1), HorizontalAlign(WINDOW_ALIGN_NONE),
      VerticalAlign(WINDOW_ALIGN_NONE), Visible(1), KeepPositionReference(0), ChildOrigin(nullptr),
      PositionReference(nullptr), Bordered(0), TextBlurStyle(0), BorderWidth(0), HorizontalMargin(0),
      VerticalMargin(0), UserValue(0), PointerTarget(0), DrawBackgroundImage(0), HasContent(0), Opaque(0),
      QuietRefit(0), UserFlag2(0), FitInsetLeft(0), FitInsetRight(0), FitToContent(0), FitWidth(0), FitHeight(0),
      ScrollIntoViewOnResize(0), ColorFilter(0), Scale(1.0f), KeepSurface(0), MarkedWindow(nullptr), MarkLinked(0),
      Marked(0), ListenerCapacity(0), ListenerCount(0), Listeners(nullptr), BackgroundImage(nullptr),
      BackgroundImageWidth(0), BackgroundImageHeight(0), Style{}, ReferenceCount(1), BackgroundImagePath(nullptr) {
  if (ParentWindow != nullptr) {
    ParentWindow->AppendChild(this);
    Release();
    BackgroundColor = 0;
    Color = ParentWindow->Color;
  }
}

CWindow::~CWindow() {
  if (Observer != nullptr) {
    CWindowObserver *Told = Observer;
    Observer = nullptr;
    Told->OnWindowDestroyed(this);
  }
  while (FirstChild != nullptr) {
    RemoveChild(FirstChild);
  }
  FreeSurfaces();
  if (Parent != nullptr) {
    // Destroyed while still linked: the parent's reference is already gone, so only the links
    // (and what the ancestors count of this window) are undone.
    LeaveParent();
    if (PreviousSibling != nullptr) {
      PreviousSibling->NextSibling = NextSibling;
    } else {
      Parent->FirstChild = NextSibling;
    }
    if (NextSibling != nullptr) {
      NextSibling->PreviousSibling = PreviousSibling;
    } else {
      Parent->LastChild = PreviousSibling;
    }
    Parent = nullptr;
  }
  if (Widget != nullptr) {
    CWidget *Attached = Widget;
    Widget = nullptr;
    Attached->AttachWindowOrRelease(nullptr);
  }
  if (Listeners != nullptr) {
    for (INT32 Index = 0; Index < ListenerCapacity; Index++) {
      if (Listeners[Index].Listener != nullptr) {
        Listeners[Index].Listener->Release();
      }
    }
    FreePoolAndClear(&Listeners);
  }
  SetBackgroundBitmap(nullptr);
  // Nothing that outlives the window may still name it.
  ForgetWindowTimers(this);
  ForgetDesktopWindow(this);
  ForgetInputWindow(this);
}

VOID CWindow::Release() {
  if (--ReferenceCount == 0) {
    CWindow *Self = this;
    Self->~CWindow();
    FreePool(Self);
  }
}

//
// Geometry.
//
VOID CWindow::RefreshPosition() {
  if (PositionStamp == mMoveCount) return;
  // Stamped first: a chain of references that loops back ends here, on the cached position.
  PositionStamp = mMoveCount;
  if (PositionReference != nullptr) {
    PositionReference->RefreshPosition();
    AbsoluteX = PositionReference->AbsoluteX + X;
    AbsoluteY = PositionReference->AbsoluteY + Y;
  } else {
    AbsoluteX = X;
    AbsoluteY = Y;
  }
}

INT32 CWindow::GetAbsoluteX() { return AbsX(); }
INT32 CWindow::GetAbsoluteY() { return AbsY(); }
INT32 CWindow::CompareX(CWindow *Other) { return Other->AbsX() - AbsX(); }
INT32 CWindow::CompareY(CWindow *Other) { return Other->AbsY() - AbsY(); }

UINT32 CWindow::GetEffectiveAlpha() {
  UINT32 Result = Alpha;
  for (CWindow *Ancestor = Parent; Ancestor != nullptr; Ancestor = Ancestor->Parent) {
    Result = Result * Ancestor->Alpha / 255;
  }
  return Result;
}

SkRect CWindow::GetBounds() {
  RefreshPosition();
  return SkRect::MakeLTRB(static_cast<SkScalar>(AbsoluteX), static_cast<SkScalar>(AbsoluteY),
                          static_cast<SkScalar>(AbsoluteX + Width), static_cast<SkScalar>(AbsoluteY + Height));
}

BOOLEAN CWindow::HitTest(INT32 PointX, INT32 PointY) {
  RefreshPosition();
  return AbsoluteX <= PointX && PointX < AbsoluteX + Width && AbsoluteY <= PointY && PointY < AbsoluteY + Height;
}

BOOLEAN CWindow::IsOnScreen() {
  CDesktop *Desktop = GetDesktop();
  if (Desktop == nullptr || Desktop->RootWindow == nullptr) {
    return FALSE;
  }
  return SkRect::Intersects(GetBounds(), Desktop->RootWindow->GetBounds());
}

// The descendants' screen positions follow a move by themselves (RefreshPosition); what is left
// of the walk over them is the repaint of the dirty ones that are on the screen. Children that
// lie along an axis are visited only where they meet the screen, and beyond it only those that
// still hold pixels (the rows that have just left it): the others would be skipped whole by
// SkipIfOffscreen, with nothing to release.
VOID CWindow::UpdateDescendantPositions() { VisitScreenChildren(&CWindow::RepaintIfDirty); }

// Every child, or for children along an axis those that meet the screen and then those outside
// it that still hold pixels.
VOID CWindow::VisitScreenChildren(CHILD_VISIT Visit) {
  CHILD_SPAN_TEST Test;
  CWindow *First = FirstChild;
  CWindow *Stop = nullptr;
  BOOLEAN Span = ScreenSpanTest(&Test) && FindChildSpan(Test, &First, &Stop);
  for (CWindow *Child = First; Child != Stop; Child = Child->NextSibling) {
    (Child->*Visit)();
  }
  if (Span) VisitHoldersOutsideSpan(First, Stop, Visit);
}

VOID CWindow::RepaintIfDirty() {
  if (Dirty && !SkipIfOffscreen()) {
    ScheduleRepaint(GetDesktop(), this);
  }
  UpdateDescendantPositions();
}

//
// Children along an axis.
//
VOID CWindow::SetChildAxis(UINT8 Axis) {
  ChildAxis = Axis;
  FirstShownChild = nullptr;
  ChildrenChanged();
}

BOOLEAN CWindow::ChildOrderIsKept() {
  if (ChildAxis == WINDOW_AXIS_NONE) return FALSE;
  if (ChildOrderChecked) return ChildOrderHolds;
  BOOLEAN Vertical = ChildAxis == WINDOW_AXIS_VERTICAL;
  BOOLEAN Holds = TRUE;
  BOOLEAN HintSeen = FirstShownChild == nullptr;
  BOOLEAN Any = FALSE;
  CWindow *Reference = nullptr;
  INT64 LastStart = 0;
  INT64 LastEnd = 0;
  for (CWindow *Child = FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (Child == FirstShownChild) HintSeen = TRUE;
    if (Child->Parent != this) Holds = FALSE;  // Links made by hand.
    if (!Child->Visible) continue;
    INT64 Start = Vertical ? Child->Y : Child->X;
    INT64 End = Start + (Vertical ? Child->Height : Child->Width);
    if (!Any) {
      Reference = Child->PositionReference;
      Any = TRUE;
    } else if (Child->PositionReference != Reference || Start < LastStart || End < LastEnd) {
      Holds = FALSE;
    }
    LastStart = Start;
    LastEnd = End;
  }
  if (!HintSeen) FirstShownChild = nullptr;
  ChildOrderChecked = 1;
  ChildOrderHolds = Holds ? 1 : 0;
  return Holds;
}

BOOLEAN CWindow::ScreenSpanTest(CHILD_SPAN_TEST *Test) {
  if (ChildAxis == WINDOW_AXIS_NONE || FirstChild == nullptr) return FALSE;
  CDesktop *Desktop = GetDesktop();
  CWindow *Root = Desktop != nullptr ? Desktop->RootWindow : nullptr;
  if (Root == nullptr) return FALSE;  // Nothing is skipped without a root window.
  Test->Screen = TRUE;
  Test->Extent = ChildAxis == WINDOW_AXIS_VERTICAL ? Root->Height : Root->Width;
  Test->Low = 0;
  Test->High = 0;
  return TRUE;
}

// Along the axis: wholly before the range (SkipIfOffscreen's "wholly above / left of the
// screen", or not meeting the clip).
BOOLEAN CWindow::LiesBefore(CWindow *Child, const CHILD_SPAN_TEST &Test) {
  BOOLEAN Vertical = ChildAxis == WINDOW_AXIS_VERTICAL;
  INT32 Start = Vertical ? Child->AbsY() : Child->AbsX();
  INT32 End = Start + (Vertical ? Child->Height : Child->Width);
  if (Test.Screen) return Start < 0 && End < 0;
  return static_cast<SkScalar>(End) <= Test.Low;
}

// Along the axis: wholly after the range (starts below or right of the screen, or at or past
// the clip's end).
BOOLEAN CWindow::LiesAfter(CWindow *Child, const CHILD_SPAN_TEST &Test) {
  INT32 Start = ChildAxis == WINDOW_AXIS_VERTICAL ? Child->AbsY() : Child->AbsX();
  if (Test.Screen) return Start > Test.Extent;
  return static_cast<SkScalar>(Start) >= Test.High;
}

// The children from First up to (not including) Stop are those that may meet the range; every
// visible child before First lies wholly before it, every visible child from Stop on wholly
// after it (the order check makes both sets runs at the ends). False: no axis, or the children
// are not in order, and every child is to be visited.
BOOLEAN CWindow::FindChildSpan(const CHILD_SPAN_TEST &Test, CWindow **First, CWindow **Stop) {
  if (FirstChild == nullptr || !ChildOrderIsKept()) return FALSE;
  CWindow *Start = FirstShownChild != nullptr ? FirstShownChild : FirstChild;
  while (Start->PreviousSibling != nullptr &&
         !(Start->PreviousSibling->Visible && LiesBefore(Start->PreviousSibling, Test))) {
    Start = Start->PreviousSibling;
  }
  while (Start != nullptr && Start->Visible && LiesBefore(Start, Test)) Start = Start->NextSibling;
  CWindow *End = Start;
  while (End != nullptr && !(End->Visible && LiesAfter(End, Test))) End = End->NextSibling;
  FirstShownChild = Start != nullptr ? Start : LastChild;
  *First = Start;
  *Stop = End;
  return TRUE;
}

// Visits the children outside [First, Stop) that hold pixels, nearest first on both sides, until
// all that the counts know of are seen: while a list scrolls they are the rows that have just
// left the span.
VOID CWindow::VisitHoldersOutsideSpan(CWindow *First, CWindow *Stop, CHILD_VISIT Visit) {
  UINT64 Inside = PixelsCounted;
  for (CWindow *Child = First; Child != Stop; Child = Child->NextSibling) Inside += Child->SubtreeSurfaces;
  if (SubtreeSurfaces <= Inside) return;
  UINT64 Left = SubtreeSurfaces - Inside;
  auto VisitHolder = [&Left, Visit](CWindow *Child) {
    if (Child->SubtreeSurfaces == 0) return;
    Left -= Child->SubtreeSurfaces < Left ? Child->SubtreeSurfaces : Left;
    (Child->*Visit)();
  };
  CWindow *Back = First != nullptr ? First->PreviousSibling : LastChild;
  CWindow *Ahead = Stop;
  while (Left > 0 && (Back != nullptr || Ahead != nullptr)) {
    if (Back != nullptr) {
      CWindow *Child = Back;
      Back = Back->PreviousSibling;
      VisitHolder(Child);
    }
    if (Ahead != nullptr) {
      CWindow *Child = Ahead;
      Ahead = Ahead->NextSibling;
      VisitHolder(Child);
    }
  }
}

//
// Surface and blur counts.
//
VOID CWindow::AddToSubtreeCounts(INT64 Surfaces, INT64 Blurs) {
  if (Surfaces == 0 && Blurs == 0) return;
  for (CWindow *Walk = this; Walk != nullptr; Walk = Walk->Parent) {
    Walk->SubtreeSurfaces = static_cast<UINT32>(static_cast<INT64>(Walk->SubtreeSurfaces) + Surfaces);
    Walk->SubtreeBlurs = static_cast<UINT32>(static_cast<INT64>(Walk->SubtreeBlurs) + Blurs);
  }
}

VOID CWindow::CountOwnPixels() {
  UINT8 Holds = Surface != nullptr || SubtreeBitmap != nullptr;
  if (Holds == PixelsCounted) return;
  PixelsCounted = Holds;
  AddToSubtreeCounts(Holds ? 1 : -1, 0);
}

VOID CWindow::SetBackdropBlur(UINT8 Value) {
  INT64 Change = static_cast<INT64>(Value != 0) - static_cast<INT64>(BackdropBlur != 0);
  BackdropBlur = Value;
  AddToSubtreeCounts(0, Change);
}

VOID CWindow::InvalidateCachesUpwards() {
  for (CWindow *Ancestor = Parent; Ancestor != nullptr; Ancestor = Ancestor->Parent) {
    if (Ancestor->CacheSubtree) {
      Ancestor->InvalidateSubtreeCache();
    }
  }
}

VOID CWindow::SetX(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  INT32 Old = X;
  X = Value;
  NoteWindowMoved();
  PlaceChanged();
  InvalidateWindowRect(GetDesktop(), this);
  UpdateDescendantPositions();
  InvalidateCachesUpwards();
  NotifyListeners(WINDOW_EVENT_X_CHANGED);
  if (Widget != nullptr) Widget->OnXChanged();
  if (Old != Value && Parent != nullptr) Parent->FitToChildrenAndNotify(!QuietRefit);
}

VOID CWindow::SetY(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  INT32 Old = Y;
  Y = Value;
  NoteWindowMoved();
  PlaceChanged();
  InvalidateWindowRect(GetDesktop(), this);
  UpdateDescendantPositions();
  InvalidateCachesUpwards();
  NotifyListeners(WINDOW_EVENT_Y_CHANGED);
  if (Widget != nullptr) Widget->OnYChanged();
  if (Old != Value && Parent != nullptr) Parent->FitToChildrenAndNotify(!QuietRefit);
}

VOID CWindow::SetWidth(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  INT32 Old = Width;
  Width = Value;
  PlaceChanged();
  // The new area too: a window without content of its own is not repainted, and what it now
  // uncovers of its children must still reach the screen.
  InvalidateWindowRect(GetDesktop(), this);
  if (Observer != nullptr) Observer->OnWindowResized(this);
  if (Parent != nullptr) Parent->NotifyResized();
  PoolDelete(&Surface);  // Made again at the new size by the next paint.
  CountOwnPixels();
  SubtreeCacheValid = 0;  // So is the subtree bitmap, at the next composition.
  ApplyAlignment();
  ScheduleRepaint(GetDesktop(), this);
  NotifyListeners(WINDOW_EVENT_WIDTH_CHANGED);
  if (Widget != nullptr) Widget->OnWidthChanged();
  if (Old != Value && Parent != nullptr) Parent->FitToChildrenAndNotify(!QuietRefit);
  if (ScrollIntoViewOnResize) ScrollIntoView();
}

VOID CWindow::SetHeight(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  INT32 Old = Height;
  Height = Value;
  PlaceChanged();
  // The new area too: a window without content of its own is not repainted, and what it now
  // uncovers of its children must still reach the screen.
  InvalidateWindowRect(GetDesktop(), this);
  if (Observer != nullptr) Observer->OnWindowResized(this);
  if (Parent != nullptr) Parent->NotifyResized();
  PoolDelete(&Surface);
  CountOwnPixels();
  SubtreeCacheValid = 0;
  ApplyAlignment();
  ScheduleRepaint(GetDesktop(), this);
  NotifyListeners(WINDOW_EVENT_HEIGHT_CHANGED);
  if (Widget != nullptr) Widget->OnHeightChanged();
  if (Old != Value && Parent != nullptr) Parent->FitToChildrenAndNotify(!QuietRefit);
  if (ScrollIntoViewOnResize) ScrollIntoView();
}

VOID CWindow::ApplyAlignment() {
  if (Parent != nullptr) {
    INT32 NewX = X;
    switch (HorizontalAlign) {
      case WINDOW_ALIGN_START: NewX = HorizontalMargin; break;
      case WINDOW_ALIGN_CENTRE: NewX = (Parent->Width - Width) / 2; break;
      case WINDOW_ALIGN_END: NewX = Parent->Width - HorizontalMargin - Width; break;
      default: break;
    }
    if (HorizontalAlign >= WINDOW_ALIGN_START && HorizontalAlign < WINDOW_ALIGN_NONE) SetX(NewX);
    INT32 NewY = Y;
    switch (VerticalAlign) {
      case WINDOW_ALIGN_START: NewY = VerticalMargin; break;
      case WINDOW_ALIGN_CENTRE: NewY = (Parent->Height - Height) / 2; break;
      case WINDOW_ALIGN_END: NewY = Parent->Height - VerticalMargin - Height; break;
      default: break;
    }
    if (VerticalAlign >= WINDOW_ALIGN_START && VerticalAlign < WINDOW_ALIGN_NONE) SetY(NewY);
  }
  for (CWindow *Child = FirstChild; Child != nullptr; Child = Child->NextSibling) {
    Child->ApplyAlignment();
  }
}

VOID CWindow::FitToChildren() {
  if (!FitToContent && !FitWidth && !FitHeight) {
    return;
  }
  INT32 Right = 0;
  INT32 Bottom = 0;
  for (CWindow *Child = FirstChild; Child != nullptr; Child = Child->NextSibling) {
    if (!Child->Visible) continue;
    if (Child->X + Child->Width > Right) Right = Child->X + Child->Width;
    if (Child->Y + Child->Height > Bottom) Bottom = Child->Y + Child->Height;
  }
  if (Right != Width && (FitToContent || FitWidth)) {
    SetWidth(Right + FitInsetLeft + FitInsetRight);
  }
  if (Bottom != Height && (FitToContent || FitHeight)) {
    SetHeight(Bottom);
  }
}

VOID CWindow::FitToChildrenAndNotify(BOOLEAN Notify) {
  FitToChildren();
  if (Notify) NotifyResized();
}

VOID CWindow::NotifyResized() {
  if (Observer != nullptr) Observer->OnWindowResized(this);
  NotifyListeners(WINDOW_EVENT_RESIZED);
}

VOID CWindow::ScrollIntoView() {
  CWindow *Container = GetScrollContainer();
  if (Container == nullptr) return;
  SkRect C = Container->GetBounds();
  SkRect W = GetBounds();
  if (!C.isEmpty() && !W.isEmpty() && C.contains(W)) return;
  INT32 Dx = 0;
  if (W.fLeft < C.fLeft) {
    Dx = static_cast<INT32>(C.fLeft - W.fLeft);
  } else if (W.fRight > C.fRight) {
    Dx = static_cast<INT32>(C.fRight - W.fRight);
  }
  INT32 Dy = 0;
  if (W.fTop < C.fTop) {
    Dy = static_cast<INT32>(C.fTop - W.fTop);
  } else if (W.fBottom > C.fBottom) {
    Dy = static_cast<INT32>(C.fBottom - W.fBottom);
  }
  SetX(X + Dx);
  SetY(Y + Dy);
}

CWindow *CWindow::GetScrollContainer() {
  for (CWindow *Ancestor = Parent; Ancestor != nullptr; Ancestor = Ancestor->Parent) {
    if (Ancestor->ClipToBounds) return Ancestor;
  }
  CDesktop *Desktop = GetDesktop();
  return Desktop != nullptr ? Desktop->RootWindow : nullptr;
}

//
// The tree.
//
CWindow *CWindow::GetParent() { return Parent; }

VOID CWindow::SetParent(CWindow *NewParent) {
  // The ancestors' counts follow the subtree.
  if (Parent != nullptr) LeaveParent();
  Parent = NewParent;
  if (NewParent != nullptr) {
    NewParent->AddToSubtreeCounts(SubtreeSurfaces, SubtreeBlurs);
    NewParent->ChildrenChanged();
  }
  if (NewParent != nullptr && NewParent->ChildOrigin != nullptr && PositionReference == nullptr &&
      !KeepPositionReference) {
    PositionReference = NewParent->ChildOrigin;
  } else {
    PositionReference = NewParent;
  }
  // The subtree's screen positions follow the new reference at once (nothing is repainted: a
  // window joining a tree is painted with it).
  NoteWindowMoved();
}

CWidget *CWindow::GetWidget() { return Widget; }

VOID CWindow::SetWidget(CWidget *NewWidget) {
  Widget = NewWidget;
  if (NewWidget != nullptr) NewWidget->AttachWindowOrRelease(this);
}

CWindow *CWindow::AppendChild(CWindow *Child) {
  Child->PreviousSibling = LastChild;
  Child->NextSibling = nullptr;
  if (LastChild != nullptr) {
    LastChild->NextSibling = Child;
  } else {
    FirstChild = Child;
  }
  LastChild = Child;
  Child->SetParent(this);
  Child->AddRef();
  return Child;
}

VOID CWindow::NotifyChildAdded(CWindow *Child) {
  if (Observer != nullptr) Observer->OnChildAdded(this, Child);
}

// Containers remember the descendant the focus came in through (LinkedWindow) and the end of that
// chain they marked (MarkedWindow). When a subtree leaves, the links of this window and its
// ancestors into it are dropped: the window may be destroyed with the subtree, and a focus walk
// must not follow a link out of the tree.
VOID CWindow::ForgetLinksInto(CWindow *Subtree) {
  auto Inside = [Subtree](CWindow *Window) {
    for (INT32 Depth = 0; Window != nullptr && Depth < kChainLimit; Depth++, Window = Window->Parent) {
      if (Window == Subtree) return TRUE;
    }
    return FALSE;
  };
  for (CWindow *Ancestor = this; Ancestor != nullptr; Ancestor = Ancestor->Parent) {
    if (Ancestor->LinkedWindow != nullptr && Inside(Ancestor->LinkedWindow)) Ancestor->LinkedWindow = nullptr;
    if (Ancestor->MarkedWindow != nullptr && Inside(Ancestor->MarkedWindow)) Ancestor->MarkedWindow = nullptr;
  }
}

// This window leaves its parent (still linked as Parent): the ancestors stop counting its
// subtree and drop their links into it, and the parent's children are checked again.
VOID CWindow::LeaveParent() {
  Parent->AddToSubtreeCounts(-static_cast<INT64>(SubtreeSurfaces), -static_cast<INT64>(SubtreeBlurs));
  Parent->ForgetLinksInto(this);
  Parent->ChildrenChanged();
  if (Parent->FirstShownChild == this) Parent->FirstShownChild = nullptr;
}

VOID CWindow::RemoveChild(CWindow *Child) {
  if (Child == nullptr || Child->Parent != this) return;
  // What the parent holds of the child beside the sibling links (its counts, the links into it,
  // the start of the walks along the axis) is undone by SetParent below.
  if (Child->PreviousSibling != nullptr) {
    Child->PreviousSibling->NextSibling = Child->NextSibling;
  } else {
    FirstChild = Child->NextSibling;
  }
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PreviousSibling = Child->PreviousSibling;
  } else {
    LastChild = Child->PreviousSibling;
  }
  Child->NextSibling = nullptr;
  Child->PreviousSibling = nullptr;
  Child->SetParent(nullptr);
  // The observer hears of the child while it still lives: dropping the parent's reference may
  // destroy it.
  if (Observer != nullptr) Observer->OnChildRemoved(this, Child);
  Child->Release();
}

VOID CWindow::MoveChildToEnd(CWindow *Child) {
  if (Child == nullptr || Child->Parent != this || LastChild == Child) return;
  ChildrenChanged();
  if (Child->PreviousSibling != nullptr) {
    Child->PreviousSibling->NextSibling = Child->NextSibling;
  } else {
    FirstChild = Child->NextSibling;
  }
  Child->NextSibling->PreviousSibling = Child->PreviousSibling;
  Child->PreviousSibling = LastChild;
  Child->NextSibling = nullptr;
  LastChild->NextSibling = Child;
  LastChild = Child;
}

VOID CWindow::BringToFront() {
  if (Parent != nullptr) Parent->MoveChildToEnd(this);
  NotifyListeners(WINDOW_EVENT_BROUGHT_TO_FRONT);
}

VOID CWindow::MoveChildToStart(CWindow *Child) {
  if (Child == nullptr || Child->Parent != this || FirstChild == Child) return;
  ChildrenChanged();
  if (Child->NextSibling != nullptr) {
    Child->NextSibling->PreviousSibling = Child->PreviousSibling;
  } else {
    LastChild = Child->PreviousSibling;
  }
  Child->PreviousSibling->NextSibling = Child->NextSibling;
  Child->NextSibling = FirstChild;
  Child->PreviousSibling = nullptr;
  FirstChild->PreviousSibling = Child;
  FirstChild = Child;
}

VOID CWindow::SendToBack() {
  if (Parent != nullptr) Parent->MoveChildToStart(this);
}

CWindow *CWindow::GetNextSibling() { return NextSibling; }
VOID CWindow::SetNextSibling(CWindow *Window) {
  NextSibling = Window;
  PlaceChanged();
}
CWindow *CWindow::GetPrevSibling() { return PreviousSibling; }
VOID CWindow::SetPrevSibling(CWindow *Window) {
  PreviousSibling = Window;
  PlaceChanged();
}
CWindow *CWindow::GetFirstChild() { return FirstChild; }
VOID CWindow::SetFirstChild(CWindow *Window) {
  FirstChild = Window;
  ChildrenChanged();
}
CWindow *CWindow::GetLastChild() { return LastChild; }
VOID CWindow::SetLastChild(CWindow *Window) {
  LastChild = Window;
  ChildrenChanged();
}

CWindow *CWindow::FindById(INT32 WantedId) {
  if (Id == WantedId) return this;
  for (CWindow *Child = FirstChild; Child != nullptr; Child = Child->NextSibling) {
    CWindow *Found = Child->FindById(WantedId);
    if (Found != nullptr) return Found;
  }
  return nullptr;
}

CWindow *CWindow::FindWindowAt(INT32 PointX, INT32 PointY, BOOLEAN PointerTargetsOnly) {
  if (!Visible) return nullptr;
  if (!(ClipToBounds && !HitTest(PointX, PointY))) {
    for (CWindow *Child = LastChild; Child != nullptr; Child = Child->PreviousSibling) {
      CWindow *Found = Child->FindWindowAt(PointX, PointY, PointerTargetsOnly);
      if (Found != nullptr && (!PointerTargetsOnly || Found->PointerTarget)) return Found;
    }
  }
  return HitTest(PointX, PointY) ? this : nullptr;
}

namespace {

BOOLEAN IsTabStop(CWindow *Window) {
  return Window->Visible && Window->Widget != nullptr && Window->Focusable && Window->TabStop;
}

// Links may loop back: a branch deeper than kSearchDepth gives up, and the whole search stops
// after kChainLimit windows.
constexpr INT32 kSearchDepth = 64;

CWindow *FindFocusable(CWindow *Start, BOOLEAN Forward, INT32 Depth, INT32 *Budget) {
  if (Depth > kSearchDepth) return nullptr;
  for (CWindow *Window = Start; Window != nullptr; Window = Forward ? Window->NextSibling : Window->PreviousSibling) {
    if (--*Budget < 0) return nullptr;
    if (IsTabStop(Window)) return Window;
    if (Window->LinkedWindow != nullptr) {
      CWindow *Found = FindFocusable(Window->LinkedWindow, Forward, Depth + 1, Budget);
      if (Found != nullptr) return Found;
    }
    CWindow *Inner = Forward ? Window->FirstChild : Window->LastChild;
    if (Inner != nullptr) {
      CWindow *Found = FindFocusable(Inner, Forward, Depth + 1, Budget);
      if (Found != nullptr) return Found;
    }
  }
  return nullptr;
}

}  // namespace

CWindow *CWindow::FindFocusableForward(CWindow *Start) {
  INT32 Budget = kChainLimit;
  return FindFocusable(Start, TRUE, 0, &Budget);
}

CWindow *CWindow::FindFocusableBackward(CWindow *Start) {
  INT32 Budget = kChainLimit;
  return FindFocusable(Start, FALSE, 0, &Budget);
}

CWindow *CWindow::GetLinkedWindow() { return LinkedWindow; }
VOID CWindow::SetLinkedWindow(CWindow *Window) { LinkedWindow = Window; }

VOID CWindow::MarkLinkedWindow() {
  if (!MarkLinked) return;
  if (MarkedWindow != nullptr) {
    MarkedWindow->Marked = 0;
    if (MarkedWindow->Widget != nullptr) MarkedWindow->Widget->OnMarkChanged();
  }
  CWindow *Last = LinkedWindow;
  for (INT32 Step = 0; Last != nullptr && Last->LinkedWindow != nullptr && Step < kChainLimit; Step++) {
    Last = Last->LinkedWindow;
  }
  MarkedWindow = Last;
  if (Last != nullptr) {
    Last->Marked = 1;
    if (Last->Widget != nullptr) Last->Widget->OnMarkChanged();
  }
}

//
// Listeners and observer.
//
VOID CWindow::AddListener(CWindowListener *Listener, UINT64 Mask) {
  if (Listener == nullptr) return;
  if (Listeners == nullptr) {
    Listeners = static_cast<WINDOW_LISTENER_ENTRY *>(
        AllocateZeroPool(sizeof(WINDOW_LISTENER_ENTRY) * WINDOW_LISTENER_BLOCK));
    if (Listeners == nullptr) return;
    ListenerCapacity = WINDOW_LISTENER_BLOCK;
  }
  INT32 Slot = -1;
  for (INT32 Index = 0; Index < ListenerCapacity; Index++) {
    if (Listeners[Index].Listener == nullptr) {
      Slot = Index;
      break;
    }
  }
  if (Slot < 0) {
    INT32 NewCapacity = ListenerCapacity + WINDOW_LISTENER_BLOCK;
    auto *Grown = static_cast<WINDOW_LISTENER_ENTRY *>(
        AllocateZeroPool(sizeof(WINDOW_LISTENER_ENTRY) * static_cast<UINTN>(NewCapacity)));
    if (Grown == nullptr) return;
    CopyMem(Grown, Listeners, sizeof(WINDOW_LISTENER_ENTRY) * static_cast<UINTN>(ListenerCapacity));
    FreePool(Listeners);
    Listeners = Grown;
    Slot = ListenerCapacity;
    ListenerCapacity = NewCapacity;
  }
  Listeners[Slot].Listener = Listener;
  Listeners[Slot].Mask = Mask;
  ListenerCount++;
  Listener->Acquire();
}

VOID CWindow::RemoveListener(CWindowListener *Listener) {
  for (INT32 Index = 0; Listener != nullptr && Index < ListenerCapacity; Index++) {
    if (Listeners[Index].Listener == Listener) {
      Listeners[Index].Listener = nullptr;
      Listeners[Index].Mask = 0;
      ListenerCount--;
      Listener->Release();
      return;
    }
  }
}

VOID CWindow::NotifyListeners(UINT64 Mask) {
  // The count is taken before the first call: a listener that removes itself when notified
  // (a one-shot one) must not end the walk before the listeners after it have heard.
  INT32 Registered = ListenerCount;
  INT32 Seen = 0;
  for (INT32 Index = 0; Index < ListenerCapacity && Seen < Registered; Index++) {
    CWindowListener *Listener = Listeners[Index].Listener;
    if (Listener == nullptr) continue;
    Seen++;
    if ((Listeners[Index].Mask & Mask) != 0) Listener->Notify();
  }
}

CWindowObserver *CWindow::GetObserver() { return Observer; }

VOID CWindow::SetObserver(CWindowObserver *NewObserver) {
  if (NewObserver == nullptr) return;
  Observer = NewObserver;
  NewObserver->OnObserverAttached();
  NewObserver->OnWindowResized(this);
}

//
// Events.
//
UINTN CWindow::ForwardExtension1() { return Widget != nullptr ? Widget->Extension1() : 0; }
UINTN CWindow::ForwardExtension2() {
  if (Widget != nullptr) Widget->Extension2();
  return 0;
}
UINTN CWindow::ForwardExtension3() { return Widget != nullptr ? Widget->Extension3() : 0; }
UINTN CWindow::ForwardExtension4() {
  if (Widget != nullptr) Widget->Extension4();
  return 0;
}

VOID CWindow::OnFocusIn() {
  if (Widget != nullptr) Widget->OnFocusIn();
}

VOID CWindow::OnFocusOut() {
  if (Widget != nullptr) Widget->OnFocusOut();
}

VOID CWindow::BroadcastEvent(GUI_EVENT Event) {
  SendEvent(Event);
  for (CWindow *Child = FirstChild; Child != nullptr; Child = Child->NextSibling) {
    Child->BroadcastEvent(Event);
  }
}

VOID CWindow::SendEvent(GUI_EVENT Event) {
  if (Widget != nullptr) Widget->OnEvent(Event);
}

VOID CWindow::PostEventToAncestors(GUI_EVENT Event) {
  for (CWindow *Ancestor = Parent; Ancestor != nullptr; Ancestor = Ancestor->Parent) {
    if (Ancestor->Widget != nullptr) {
      Ancestor->SendEvent(Event);
      return;
    }
  }
}

BOOLEAN CWindow::OnKey(KEY_ACTION Action) { return Widget != nullptr ? Widget->OnKey(Action) : FALSE; }

VOID CWindow::ForwardReserved() {
  if (Widget != nullptr) Widget->Reserved1();
}

#define FORWARD_OR_BUBBLE(Operation)                                           \
  BOOLEAN CWindow::Operation(INT32 PointX, INT32 PointY, UINT32 Buttons, CWindow *Hit) { \
    if (Widget != nullptr) return Widget->Operation(PointX, PointY, Buttons, Hit);       \
    return Parent != nullptr ? Parent->Operation(PointX, PointY, Buttons, Hit) : FALSE;  \
  }
#define FORWARD_ONLY(Operation)                                                \
  BOOLEAN CWindow::Operation(INT32 PointX, INT32 PointY, UINT32 Buttons, CWindow *Hit) { \
    return Widget != nullptr ? Widget->Operation(PointX, PointY, Buttons, Hit) : FALSE;  \
  }

FORWARD_OR_BUBBLE(OnPointerPress)
FORWARD_OR_BUBBLE(OnPointerRelease)
FORWARD_OR_BUBBLE(OnReleaseOutside)
FORWARD_OR_BUBBLE(OnHover)
FORWARD_OR_BUBBLE(OnLeave)
FORWARD_ONLY(OnClick)
FORWARD_ONLY(OnThirdButton)
FORWARD_ONLY(OnDrag)

VOID CWindow::OnTimer(INT32 TimerId) {
  if (Widget != nullptr) Widget->OnTimer(TimerId);
}

//
// Properties with work of their own.
//
VOID CWindow::SetRotationAngle(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  RotationAngle = Value;
  InvalidateWindowRect(GetDesktop(), this);
  InvalidateSubtreeCache();
  InvalidateCachesUpwards();
}

VOID CWindow::SetPivotX(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  PivotX = Value;
  InvalidateWindowRect(GetDesktop(), this);
}

VOID CWindow::SetPivotY(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  PivotY = Value;
  InvalidateWindowRect(GetDesktop(), this);
}

VOID CWindow::SetAlpha(UINT8 Value) {
  Alpha = Value;
  InvalidateWindowRect(GetDesktop(), this);
}

VOID CWindow::SetBackgroundColor(UINT32 Value) {
  BackgroundColor = Value;
  HasContent = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetColor(UINT32 Value) {
  Color = Value;
  HasContent = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetCacheSubtree(UINT8 Value) {
  CacheSubtree = Value;
  SubtreeCacheValid = 0;
  InvalidateWindowRect(GetDesktop(), this);
}

VOID CWindow::SetClipToBounds(UINT8 Value) {
  ClipToBounds = Value;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetShadow(UINT8 Value) {
  Shadow = Value;
  if (Value) HasContent = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetFrameStroke(UINT8 Value) {
  FrameStroke = Value;
  if (Value) HasContent = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetFrameFill(UINT8 Value) {
  FrameFill = Value;
  if (Value) HasContent = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetHorizontalAlign(INT32 Value) {
  HorizontalAlign = Value;
  ApplyAlignment();
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetVerticalAlign(INT32 Value) {
  VerticalAlign = Value;
  ApplyAlignment();
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetVisible(UINT8 Value) {
  Visible = Value;
  PlaceChanged();
  ScheduleRepaint(GetDesktop(), this);
  // A window that disappears leaves its area to be composed again.
  if (!Value) InvalidateWindowRect(GetDesktop(), this);
  if (Observer != nullptr) Observer->OnWindowResized(this);
  if (Parent != nullptr) Parent->NotifyResized();
}

VOID CWindow::SetPositionReference(CWindow *Value) {
  PositionReference = Value;
  NoteWindowMoved();
  PlaceChanged();
  ScheduleRepaint(GetDesktop(), this);
  SetX(X);
  SetY(Y);
}

VOID CWindow::SetBordered(UINT8 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  Bordered = Value;
  InvalidateWindowRect(GetDesktop(), this);
  InvalidateCachesUpwards();
}

VOID CWindow::SetBorderWidth(INT32 Value) {
  InvalidateWindowRect(GetDesktop(), this);
  BorderWidth = Value;
  InvalidateWindowRect(GetDesktop(), this);
  InvalidateCachesUpwards();
}

VOID CWindow::SetUserValue(float Value) {
  UserValue = Value;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetDrawBackgroundImage(UINT8 Value) {
  DrawBackgroundImage = Value;
  if (Value) HasContent = 1;
  Invalidate();
}

VOID CWindow::SetScale(float Value) {
  Scale = Value;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::SetStyle(const float *Matrix) {
  if (Matrix != nullptr) CopyMem(Style, Matrix, sizeof(Style));
}

VOID CWindow::SetBackgroundBitmap(SkBitmap *Bitmap) {
  if (BackgroundImage != nullptr) {
    BackgroundImage->~SkBitmap();
    FreePool(BackgroundImage);
  }
  BackgroundImage = Bitmap;
  BackgroundImageWidth = Bitmap != nullptr ? Bitmap->width() : 0;
  BackgroundImageHeight = Bitmap != nullptr ? Bitmap->height() : 0;
}

namespace {

// The window keeps its own copy of a cached bitmap (copies share the pixels), so that the cache
// and the window each free only what they own.
SkBitmap *CopyOfCachedImage(const SkBitmap *Cached) {
  return Cached != nullptr ? PoolNew<SkBitmap>(*Cached) : nullptr;
}

}  // namespace

VOID CWindow::SetBackgroundImageById(const EFI_GUID *Guid, UINT16 ImageId) {
  SkBitmap *Copy = CopyOfCachedImage(LoadImageByGuidAndId(GetPlaceholderImage(), Guid, ImageId));
  if (Copy != nullptr) {
    SetBackgroundBitmap(Copy);
  }
  Invalidate();
}

VOID CWindow::SetBackgroundImageByPath(const CHAR16 *Path) {
  // The image manager takes paths as 8-bit text: the path is narrowed, characters above 0x7F
  // becoming '?', and cut at 255 characters.
  CHAR8 Narrow[256] = {};
  for (UINTN Index = 0; Path != nullptr && Path[Index] != 0 && Index + 1 < sizeof(Narrow); Index++) {
    Narrow[Index] = Path[Index] < 0x80 ? static_cast<CHAR8>(Path[Index]) : '?';
  }
  SkBitmap *Copy = CopyOfCachedImage(LoadImageByPath(GetPlaceholderImage(), Narrow));
  if (Copy != nullptr) {
    SetBackgroundBitmap(Copy);
  }
  Invalidate();
}

VOID CWindow::SetBackgroundImageFromPixels(const UINT32 *Pixels) {
  if (Pixels == nullptr || Width <= 0 || Height <= 0) return;
  SkBitmap *Bitmap = PoolNew<SkBitmap>();
  if (Bitmap == nullptr) return;
  if (!Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !Bitmap->allocPixels()) {
    Bitmap->~SkBitmap();
    FreePool(Bitmap);
    return;
  }
  for (INT32 Row = 0; Row < Height; Row++) {
    CopyMem(Bitmap->getAddr32(0, Row), Pixels + static_cast<UINTN>(Row) * static_cast<UINTN>(Width),
            static_cast<UINTN>(Width) * 4);
  }
  SetBackgroundBitmap(Bitmap);
  Invalidate();
}

SkBitmap *CWindow::GetBackgroundImage() { return BackgroundImage; }

//
// Painting and composition.
//
VOID CWindow::InvalidateRect() { InvalidateWindowRect(GetDesktop(), this); }

VOID CWindow::Invalidate() {
  Dirty = 1;
  ScheduleRepaint(GetDesktop(), this);
}

VOID CWindow::MarkDirty() {
  NotifyListeners(WINDOW_EVENT_MARKED_DIRTY);
  Dirty = 1;
}

VOID CWindow::InvalidateSubtreeCache() { SubtreeCacheValid = 0; }

BOOLEAN CWindow::IsDirty() { return Dirty; }

VOID CWindow::FreeSurfaces() {
  PoolDelete(&Surface);
  if (SubtreeBitmap != nullptr) {
    SubtreeBitmap->~SkBitmap();
    FreePoolAndClear(&SubtreeBitmap);
  }
  SubtreeCacheValid = 0;
  CountOwnPixels();
}

VOID CWindow::ReleaseSurface() {
  if (Surface != nullptr) Dirty = 1;
  FreeSurfaces();
  // A subtree that holds no pixels has nothing to release (a hidden page's long list is passed
  // over at every paint pass).
  for (CWindow *Child = FirstChild; Child != nullptr && SubtreeSurfaces > 0; Child = Child->NextSibling) {
    if (Child->SubtreeSurfaces > 0) Child->ReleaseSurface();
  }
}

BOOLEAN CWindow::SkipIfOffscreen() {
  if (!Visible) {
    ReleaseSurface();
    return TRUE;
  }
  CDesktop *Desktop = GetDesktop();
  CWindow *Root = Desktop != nullptr ? Desktop->RootWindow : nullptr;
  if (Root == nullptr) return FALSE;
  RefreshPosition();
  BOOLEAN Outside = (AbsoluteX < 0 && AbsoluteX + Width < 0) || AbsoluteX > Root->Width ||
                    (AbsoluteY < 0 && AbsoluteY + Height < 0) || AbsoluteY > Root->Height;
  if (Outside) ReleaseSurface();
  return Outside;
}

COffscreenCanvas *CWindow::GetSurface() { return Surface; }

VOID *CWindow::LockSurfacePixels() {
  HasContent = 1;
  if (Surface == nullptr) {
    Surface = PoolNew<COffscreenCanvas>(Width, Height);
    if (Surface != nullptr && !Surface->IsReady()) PoolDelete(&Surface);
    CountOwnPixels();
  }
  return Surface != nullptr ? Surface->Pixels : nullptr;
}

VOID CWindow::PaintWindow() {
  if (SkipIfOffscreen()) return;
  if (Dirty && HasContent) {
    if (Surface == nullptr) {
      Surface = PoolNew<COffscreenCanvas>(Width, Height);
      // A surface without pixels draws nothing; the window stays dirty and tries again at the
      // next paint pass.
      if (Surface != nullptr && !Surface->IsReady()) PoolDelete(&Surface);
      CountOwnPixels();
    }
    if (Surface != nullptr) {
      Surface->Bitmap.setIsOpaque(Opaque != 0);
      if (!KeepSurface) Surface->Bitmap.eraseColor(0);
      Surface->save();
      if (Scale != 1.0f) Surface->scale(Scale, Scale);
      if (BackgroundColor != 0) {
        SkPaint Paint;
        Paint.setColor(BackgroundColor);
        Surface->drawPaint(Paint);
      }
      if (DrawBackgroundImage && BackgroundImage != nullptr) {
        Surface->drawBitmapRect(*BackgroundImage, nullptr,
                                SkRect::MakeWH(static_cast<SkScalar>(Width), static_cast<SkScalar>(Height)));
      }
      if (Widget != nullptr) Widget->Draw(Surface);
      Surface->restore();
      InvalidateWindowRect(GetDesktop(), this);
      Dirty = 0;
      if (CacheSubtree) InvalidateSubtreeCache();
      InvalidateCachesUpwards();
    }
  }
  PaintChildren();
}

// Children along an axis are painted only where they meet the screen; of the others (which
// SkipIfOffscreen skips whole) only those that still hold pixels are visited, to release them.
VOID CWindow::PaintChildren() { VisitScreenChildren(&CWindow::PaintWindow); }

VOID CWindow::ComposeSurfaceParts(SkCanvas *Canvas, const SkBitmap &Bitmap, INT32 Count, const SkRect *Rects,
                                  const SkRect &Bounds, INT32 OriginX, INT32 OriginY) {
  UINT32 EffectiveAlpha = GetEffectiveAlpha();
  SkPaint Paint;
  const SkPaint *UsePaint = nullptr;
  if (EffectiveAlpha != 255 || ColorFilter) {
    Paint.setColor(EffectiveAlpha << 24);
    if (ColorFilter) {
      SkColorMatrixFilter *Filter = SkColorMatrixFilter::Create(Style);
      Paint.setColorFilter(Filter);
      SkSafeUnref(Filter);
    }
    UsePaint = &Paint;
  }
  for (INT32 Index = 0; Index < Count; Index++) {
    SkRect Part = Rects[Index];
    if (!(Part.width() > 0) || !Part.intersect(Bounds)) continue;
    SkIRect Source = RoundRect(Part);
    Source.offset(-AbsX(), -AbsY());
    SkRect Destination = Part;
    Destination.offset(static_cast<SkScalar>(-OriginX), static_cast<SkScalar>(-OriginY));
    Canvas->drawBitmapRect(Bitmap, &Source, Destination, UsePaint);
  }
}

VOID CWindow::RebuildSubtreeCache() {
  if (SubtreeBitmap != nullptr) {
    SubtreeBitmap->~SkBitmap();
    FreePoolAndClear(&SubtreeBitmap);
  }
  SubtreeBitmap = PoolNew<SkBitmap>();
  if (SubtreeBitmap != nullptr &&
      (!SubtreeBitmap->setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !SubtreeBitmap->allocPixels())) {
    SubtreeBitmap->~SkBitmap();
    FreePoolAndClear(&SubtreeBitmap);
  }
  CountOwnPixels();
  if (SubtreeBitmap == nullptr) return;
  SubtreeBitmap->eraseColor(0);
  SkCanvas Canvas(*SubtreeBitmap);
  if (Surface != nullptr) Canvas.drawBitmap(Surface->Bitmap, 0, 0);
  SkRect Bounds = GetBounds();
  ComposeChildren(&Canvas, 1, &Bounds, Bounds, AbsX(), AbsY());
  SubtreeCacheValid = 1;
}

VOID CWindow::ComposeWindow(SkCanvas *Canvas, INT32 Count, const SkRect *Rects, const SkRect &Clip, INT32 OriginX,
                            INT32 OriginY) {
  if (!Visible) return;
  BOOLEAN SkipOwnSurface = FALSE;
  CDesktop *Screen = GetDesktop();
  if (Screen != nullptr && Screen->ComposingBelowBackdrop && Canvas == &Screen->ScreenCanvas &&
      this != Screen->BackdropWindow) {
    // Below a kept backdrop: only the way to the backdrop window is walked.
    CWindow *Ancestor = Screen->BackdropWindow->Parent;
    while (Ancestor != nullptr && Ancestor != this) Ancestor = Ancestor->Parent;
    if (Ancestor == nullptr) return;
    SkipOwnSurface = TRUE;
  }
  SkRect WholeScreen;
  if (BackdropBlur) {
    // The backdrop is the blur of a fresh composition of everything below this window: kept
    // from an earlier pass while nothing below changed (then only the dirty rectangles are
    // composed), or made now in a full-screen pass, over all of which this window is drawn.
    CDesktop *Desktop = GetDesktop();
    if (Desktop != nullptr && Desktop->RootWindow != nullptr && Canvas == &Desktop->ScreenCanvas) {
      BOOLEAN Kept = Desktop->BackdropValid && Desktop->BackdropWindow == this;
      ComposeBackdrop(Desktop, this, Count, Rects);
      if (!Kept) {
        WholeScreen = Desktop->RootWindow->GetBounds();
        Rects = &WholeScreen;
        Count = 1;
      }
    }
  }
  SkRect Bounds = GetBounds();
  if (!Bounds.intersect(Clip)) return;
  Canvas->save();
  if (ClipToBounds) {
    SkRect Local = Bounds;
    Local.offset(static_cast<SkScalar>(-OriginX), static_cast<SkScalar>(-OriginY));
    Canvas->clipRect(Local, SkRegion::kIntersect_Op);
  }
  if (RotationAngle != 0) {
    Canvas->rotate(static_cast<SkScalar>(RotationAngle), static_cast<SkScalar>(AbsX() + PivotX - OriginX),
                   static_cast<SkScalar>(AbsY() + PivotY - OriginY));
  }
  if (CacheSubtree && !SkipOwnSurface) {
    if (!SubtreeCacheValid) RebuildSubtreeCache();
    if (SubtreeBitmap != nullptr) {
      ComposeSurfaceParts(Canvas, *SubtreeBitmap, Count, Rects, Bounds, OriginX, OriginY);
    }
  } else {
    if (Surface != nullptr && !SkipOwnSurface) {
      ComposeSurfaceParts(Canvas, Surface->Bitmap, Count, Rects, Bounds, OriginX, OriginY);
    }
    ComposeChildren(Canvas, Count, Rects, Bounds, OriginX, OriginY);
  }
  Canvas->restore();
}

// A child subtree with nothing to draw or blur is passed over. Children along an axis are
// visited only where they meet the clip (they compose nothing elsewhere), unless a window below
// blurs its backdrop, which it does wherever it lies.
VOID CWindow::ComposeChildren(SkCanvas *Canvas, INT32 Count, const SkRect *Rects, const SkRect &Clip, INT32 OriginX,
                              INT32 OriginY) {
  CWindow *First = FirstChild;
  CWindow *Stop = nullptr;
  if (ChildAxis != WINDOW_AXIS_NONE && FirstChild != nullptr && SubtreeBlurs == (BackdropBlur != 0 ? 1U : 0U)) {
    CHILD_SPAN_TEST Test;
    BOOLEAN Vertical = ChildAxis == WINDOW_AXIS_VERTICAL;
    Test.Screen = FALSE;
    Test.Extent = 0;
    Test.Low = Vertical ? Clip.fTop : Clip.fLeft;
    Test.High = Vertical ? Clip.fBottom : Clip.fRight;
    if (!FindChildSpan(Test, &First, &Stop)) {
      First = FirstChild;
      Stop = nullptr;
    }
  }
  for (CWindow *Child = First; Child != Stop; Child = Child->NextSibling) {
    if (Child->SubtreeSurfaces == 0 && Child->SubtreeBlurs == 0 && !Child->CacheSubtree) continue;
    Child->ComposeWindow(Canvas, Count, Rects, Clip, OriginX, OriginY);
  }
}

// The scroll view.
#include "gui/layout/ScrollView.h"

#include "gui/controls/Control.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkPaint.h"
#include "gui/window/Window.h"

namespace {

// Keeps a content window scrollable inside a clipping view. The sizes of both windows give the
// scroller its limits, which are recomputed when either window is resized. Presses and releases
// start and end a drag in the scroller, and the thumb is derived from the content's current
// position each time it is drawn or hit-tested. A change reported by the repaint delegate
// invalidates the window it names, while key and focus events go up to the ancestors.
VOID RepaintView(VOID *Owner, CWindow *Window) {
  if (Window != nullptr) Window->Invalidate();
}

VOID ContentResized(VOID *Owner, CWindow *Window) {
  auto *View = static_cast<CScrollView *>(Owner);
  View->UpdateHorizontalLimits();
  View->UpdateVerticalLimits();
}

}  // namespace

CScrollView::CScrollView(CWindow *Parent, INT32 Mode)
    : CWidget(Parent), Mode(Mode), Scroller(Mode), Content(nullptr), mRepaintDelegate(nullptr),
      mContentDelegate(nullptr) {
  if (Window == nullptr) return;
  Window->SetClipToBounds(1);
  Window->SetPointerTarget(1);
  Window->SetHasContent(1);
  // This delegate stays for the life of the view, whereas the one on the content is replaced with
  // each new content window.
  mRepaintDelegate = RegisterWindowDelegate(Window, WINDOW_EVENT_Y_CHANGED, this, RepaintView);
}

CScrollView::~CScrollView() {
  // The animation is part of the scroller inside this object, so it is stopped before that memory
  // goes away. Both delegates carry this view as their owner and are dropped for the same reason.
  StopAnimation(&Scroller.Animation);
  DropWindowDelegate(&mRepaintDelegate, FALSE);
  DropWindowDelegate(&mContentDelegate, FALSE);
}

VOID CScrollView::SetContent(CWindow *NewContent) {
  if (NewContent == nullptr) return;
  // The old content must stop reporting before Content changes, or its resizes would still trigger
  // updates for a window that is no longer scrolled. A null argument returns earlier and keeps the
  // present content.
  DropWindowDelegate(&mContentDelegate, TRUE);
  Content = NewContent;
  Scroller.Target = NewContent;
  Scroller.ScrollTarget = NewContent;
  UpdateHorizontalLimits();
  UpdateVerticalLimits();
  mContentDelegate = RegisterWindowDelegate(NewContent, WINDOW_EVENT_WIDTH_CHANGED | WINDOW_EVENT_HEIGHT_CHANGED,
                                            this, ContentResized);
}

VOID CScrollView::UpdateHorizontalLimits() {
  if (Content == nullptr || Window == nullptr) return;
  // Content scrolls by taking negative positions: a view 300 wide over content 500 wide gives
  // limits from -200 to 0, and at -200 the content's right edge meets the view's.
  Scroller.XMin = Window->GetWidth() - Content->GetWidth();
  Scroller.XMax = 0;
  Scroller.MinX = Scroller.XMin;
  Scroller.MaxX = 0;
}

VOID CScrollView::UpdateVerticalLimits() {
  if (Content == nullptr || Window == nullptr) return;
  Scroller.YMin = Window->GetHeight() - Content->GetHeight();
  Scroller.YMax = 0;
  Scroller.MinY = Scroller.YMin;
  Scroller.MaxY = 0;
}

VOID CScrollView::OnWidthChanged() { UpdateHorizontalLimits(); }
VOID CScrollView::OnHeightChanged() { UpdateVerticalLimits(); }

BOOLEAN CScrollView::GetThumb(SCROLL_THUMB *Thumb) {
  if (Mode != SCROLL_VIEW_VERTICAL || Content == nullptr || Window == nullptr) return FALSE;
  INT32 ViewHeight = Window->GetHeight();
  INT32 ContentHeight = Content->GetHeight();
  if (ContentHeight <= ViewHeight || ContentHeight <= 0) return FALSE;
  // This is roughly the view height squared over the content height. A view of 100 over content of
  // 400 gives 100 - 300 * 100 / 400 = 25. Multiplying before dividing keeps the integer division
  // from losing the fraction.
  INT32 Length = ViewHeight - (ContentHeight - ViewHeight) * ViewHeight / ContentHeight;
  if (Length == 0) Length = 10;
  // The content's Y is negative once scrolled, so the sign is turned: with the same sizes, Y =
  // -200 gives a top of 50, and the lowest position, -300, gives 75, where the thumb ends exactly
  // at 100.
  INT32 Top = -(Content->GetY() * ViewHeight / ContentHeight);
  if (Top + Length > ViewHeight) Top = ViewHeight - Length;
  Thumb->Top = Top;
  Thumb->Length = Length;
  return TRUE;
}

VOID CScrollView::Draw(SkCanvas *Canvas) {
  SCROLL_THUMB Thumb;
  if (Canvas == nullptr || !GetThumb(&Thumb)) return;
  // Window needs no test of its own, because GetThumb succeeds only when it is set.
  INT32 Right = Window->GetWidth();
  SkPaint Paint;
  Paint.setAntiAlias(true);
  Paint.setColor(0xFFFFFFFF);
  Canvas->drawRect(SkRect::MakeLTRB(static_cast<SkScalar>(Right - 10), static_cast<SkScalar>(Thumb.Top),
                                    static_cast<SkScalar>(Right - 7), static_cast<SkScalar>(Thumb.Top + Thumb.Length)),
                   Paint);
}

BOOLEAN CScrollView::OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  SCROLL_THUMB Thumb;
  BOOLEAN OnThumb = FALSE;
  if (GetThumb(&Thumb)) {
    INT32 Right = Window->GetWidth();
    // Matches the strip that Draw paints: in a view 300 wide, X from 291 to 293 hits the thumb.
    OnThumb = X > Right - 10 && X <= Right - 7 && Y > Thumb.Top && Y <= Thumb.Top + Thumb.Length;
  }
  // A drag of the thumb moves the content against the pointer, scaled to the content's height.
  Scroller.Proportional = OnThumb ? 1 : 0;
  // The drag kind is set before the drag begins, and on every press, so a thumb drag does not
  // carry over into a later drag of the content.
  Scroller.BeginDrag();
  return TRUE;
}

BOOLEAN CScrollView::OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  Scroller.EndDrag();
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  // The parent gets the release as well, after the drag has ended, but its answer is ignored and
  // the release counts as handled.
  if (Parent != nullptr) Parent->OnPointerRelease(X, Y, Buttons, Hit);
  return TRUE;
}

VOID CScrollView::OnEvent(GUI_EVENT Event) {
  switch (Event) {
    case GUI_EVENT_RELAYOUT:
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
    case GUI_EVENT_UP:
    case GUI_EVENT_DOWN:
    case GUI_EVENT_REVEAL_FOCUS:
    case GUI_EVENT_TAB:
    case GUI_EVENT_PAGE_UP:
    case GUI_EVENT_PAGE_DOWN:
    case GUI_EVENT_HOME:
    case GUI_EVENT_END:
    case GUI_EVENT_FOCUS_IN:
    case GUI_EVENT_FOCUS_OUT:
      // The view does not act on these events itself; an enclosing window has to. Events that are
      // not listed stop here.
      if (Window != nullptr) Window->PostEventToAncestors(Event);
      break;
    default:
      break;
  }
}

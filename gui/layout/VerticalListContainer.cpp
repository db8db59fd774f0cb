// The vertical list container.
#include "gui/layout/VerticalListContainer.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

// Builds a scrolling list out of nested windows and moves the focus through it by keys and events.
// The list window lies in the scroll view's window, which lies in the inner window; the page keys
// scroll by changing the list window's Y, which is 0 at the top and negative further down. OnEvent
// turns navigation events into keys for OnKey, which finds the target control, scrolls when it
// lies outside the view and then focuses it. Page moves and the focus reveal shift the list at
// once, so they stop a running scroll animation first.
CVerticalListContainer::CVerticalListContainer(CWindow *Parent)
    : CItemControl(Parent), ScrollView(nullptr), ListWindow(nullptr), Layout(nullptr) {
  SetClassTag(kClassVerticalListContainer);
  // A failed step ends the construction and leaves the later members null, so the methods that can
  // run on a half-built container test the pointers they use.
  if (InnerWindow == nullptr) return;
  ScrollView = PoolNew<CScrollView>(InnerWindow, SCROLL_VIEW_VERTICAL);
  if (ScrollView == nullptr) return;
  ScrollView->Release();  // Its window holds the other reference.
  if (ScrollView->GetWindow() == nullptr) return;
  ListWindow = PoolNew<CWindow>(ScrollView->GetWindow());
  if (ListWindow == nullptr) return;
  ListWindow->SetFitToContent(0);
  ListWindow->SetFitHeight(1);
  // The rows lie one below the other: walks of the window tree visit only those on the screen.
  ListWindow->SetChildAxis(WINDOW_AXIS_VERTICAL);
  ScrollView->SetContent(ListWindow);
  Layout = PoolNew<CListLayout>();
  if (Layout == nullptr) return;
  Layout->SetOrientation(1);
  AttachLayoutManager(ListWindow, Layout, nullptr);
}

CVerticalListContainer::~CVerticalListContainer() = default;

INT32 CVerticalListContainer::VerticalMargin() { return Scaled(LayoutValues[7], gLayoutScaleY); }
INT32 CVerticalListContainer::HorizontalMargin() { return Scaled(LayoutValues[7], gLayoutScaleX); }

VOID CVerticalListContainer::StopScrolling() {
  // MoveAnimation may be moving another window, so it is stopped only when its target is this
  // list.
  if (MoveAnimation.Running && MoveTarget == ListWindow) StopAnimation(&MoveAnimation);
}

VOID CVerticalListContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Layout == nullptr || ListWindow == nullptr) return;
  ApplyLayoutValues(Layout, LayoutValues);
  Layout->OnWindowResized(ListWindow);
}

VOID CVerticalListContainer::OnWidthChanged() {
  FitInnerWindow(TRUE, ListWindow, ScrollView != nullptr ? ScrollView->GetWindow() : nullptr);
}

VOID CVerticalListContainer::OnHeightChanged() {
  FitInnerWindow(FALSE, ListWindow, ScrollView != nullptr ? ScrollView->GetWindow() : nullptr);
}

//
// Keys.
//
BOOLEAN CVerticalListContainer::OnKey(KEY_ACTION Action) {
  if (Window == nullptr || ListWindow == nullptr || InnerWindow == nullptr) return FALSE;
  switch (static_cast<INT32>(Action)) {
    case KEY_ACTION_UP: {
      if (Window->GetLinkedWindow() == nullptr) return TRUE;
      CWindow *Found = FromLinked(Window, FALSE, nullptr);
      if (Found == nullptr) return GoHome();
      // The control found may lie outside the list window; it then gets the focus, but the list
      // does not scroll for it.
      if (IsInside(Found, ListWindow) && Top(Found) < Top(InnerWindow)) {
        ScrollChildIntoView(ListWindow, Found, InnerWindow, VerticalMargin(), LIST_AXIS_VERTICAL, LIST_EDGE_START);
      }
      Focus(Found);
      // Up reports what Down reports when it moves the focus: handled.
      return TRUE;
    }
    case KEY_ACTION_DOWN: {
      CWindow *Found = FromLinked(Window, TRUE, ListWindow);
      // With nothing further down to focus, End still scrolls a long list to its last visible row,
      // so closing rows that cannot take the focus come into view.
      if (Found == nullptr) return GoEnd(TRUE);
      if (IsInside(Found, ListWindow) && Bottom(Found) > Bottom(InnerWindow)) {
        ScrollChildIntoView(ListWindow, Found, InnerWindow, VerticalMargin(), LIST_AXIS_VERTICAL, LIST_EDGE_END);
      }
      Focus(Found);
      return TRUE;
    }
    case KEY_ACTION_PAGE_UP:
      return PageUp();
    case KEY_ACTION_PAGE_DOWN:
      return PageDown();
    case KEY_ACTION_HOME:
      return GoHome();
    case KEY_ACTION_END:
      return GoEnd(TRUE);
    case LIST_KEY_END_PREVIEW:
      return GoEnd(FALSE);
    default:
      return FALSE;
  }
}

// FindFocusableForward may answer with a control beyond Child, so the position test is made on the
// control found. When none qualifies, the focus stays where it was.
VOID CVerticalListContainer::FocusFirstInPage() {
  INT32 WindowTop = Top(Window);
  INT32 WindowBottom = Bottom(Window);
  for (CWindow *Child = ListWindow->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    CWindow *Found = Window->FindFocusableForward(Child);
    if (Found != nullptr && Top(Found) > WindowTop && Top(Found) < WindowBottom) {
      Focus(Found);
      return;
    }
  }
}

// The page is shortened so that the row cut by the window's top edge ends up whole at the bottom
// edge. With a height of 400 and 30 pixels of that row showing, Page is 370, and the row's bottom
// moves from 30 to 400.
BOOLEAN CVerticalListContainer::PageUp() {
  INT32 Height = Window->GetHeight();
  if (ListWindow->GetHeight() < Height) return TRUE;
  INT32 WindowTop = Top(Window);
  INT32 Page = Height;
  for (CWindow *Child = ListWindow->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (Top(Child) >= WindowTop) break;
    if (Bottom(Child) > WindowTop) {
      Page -= Bottom(Child) - WindowTop;
      break;
    }
  }
  // A control taller than the window leaves no page: the list then moves by the window's height
  // instead of standing still or moving the wrong way.
  if (Page <= 0) Page = Height;
  INT32 Offset = -ListWindow->GetY();
  // Offset is how far the list is scrolled, so this cap stops the list at Y 0: at Y -150 a page of
  // 370 moves it only 150.
  INT32 Move = Page < Offset ? Page : Offset;
  if (Move <= 0) return TRUE;
  StopScrolling();
  ListWindow->SetY(ListWindow->GetY() + Move);
  FocusFirstInPage();
  return TRUE;
}

BOOLEAN CVerticalListContainer::PageDown() {
  INT32 Height = Window->GetHeight();
  INT32 ListHeight = ListWindow->GetHeight();
  if (ListHeight < Height) return TRUE;
  INT32 WindowTop = Top(Window);
  INT32 WindowBottom = Bottom(Window);
  INT32 Page = Height;
  for (CWindow *Child = ListWindow->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (Top(Child) > WindowBottom) break;
    if (Top(Child) < WindowBottom && Bottom(Child) > WindowBottom) {
      // The row cut by the bottom edge starts the next page: if it begins 380 below the window's
      // top, Page is 380 and the row moves to the top.
      Page = Top(Child) - WindowTop;
      break;
    }
  }
  if (Page <= 0) Page = Height;  // As in PageUp: a control taller than the window.
  INT32 Rest = ListHeight - Page + ListWindow->GetY();
  if (Rest <= 0) return TRUE;
  // When at most one more page would remain, the list's bottom is brought to the window's bottom
  // instead. With a list of 1000, a window of 400, Y -380 and Page 400, Rest is 220, Move is 1000
  // - 380 - 400 = 220 and Y becomes -600.
  INT32 Move = Rest > Page ? Page : ListHeight + ListWindow->GetY() - Height;
  if (Move <= 0) return TRUE;
  StopScrolling();
  ListWindow->SetY(ListWindow->GetY() - Move);
  FocusFirstInPage();
  return TRUE;
}

BOOLEAN CVerticalListContainer::GoHome() {
  CWindow *First = FirstVisible(ListWindow);
  if (First == nullptr) return TRUE;
  if (ListWindow->GetHeight() > InnerWindow->GetHeight()) {
    // The scroll goes to the first visible row even when the focus goes to a later one, so a
    // heading above the first focusable control is shown.
    ScrollChildIntoView(ListWindow, First, InnerWindow, HorizontalMargin(), LIST_AXIS_VERTICAL, LIST_EDGE_START);
  }
  Focus(Window->FindFocusableForward(First));
  return TRUE;
}

BOOLEAN CVerticalListContainer::GoEnd(BOOLEAN MoveFocus) {
  CWindow *Last = LastVisible(ListWindow);
  if (Last == nullptr) return TRUE;
  if (ListWindow->GetHeight() > InnerWindow->GetHeight()) {
    ScrollChildIntoView(ListWindow, Last, InnerWindow, HorizontalMargin(), LIST_AXIS_VERTICAL, LIST_EDGE_END);
  }
  CWindow *Found = Window->FindFocusableBackward(Last);
  if (Found == nullptr) return TRUE;
  if (MoveFocus) {
    Focus(Found);
  } else {
    // The preview runs the control's focus handlers directly, in this order, without calling
    // Focus.
    Found->OnFocusIn();
    Found->OnFocusOut();
  }
  return TRUE;
}

//
// Events.
//
VOID CVerticalListContainer::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  switch (Event) {
    case GUI_EVENT_RELAYOUT:
      RelayoutParent(Window);
      Window->Invalidate();
      return;
    // The result of OnKey is dropped, so a navigation event is not posted to the ancestors even
    // when the key was not handled.
    case GUI_EVENT_UP:
    case GUI_EVENT_DOWN:
    case GUI_EVENT_PAGE_UP:
    case GUI_EVENT_PAGE_DOWN:
    case GUI_EVENT_HOME:
    case GUI_EVENT_END:
      (VOID) OnKey(NavigationKey(Event));
      return;
    case GUI_EVENT_REVEAL_FOCUS: {
      CWindow *Focused = gFocusedWindow;
      if (Focused == nullptr || ListWindow == nullptr || InnerWindow == nullptr || !IsInside(Focused, ListWindow)) {
        return;
      }
      // A scroll still on its way to an earlier focus would carry this one out of view.
      StopScrolling();
      // The bottom is tested first, so a control that sticks out at both edges is aligned by its
      // end.
      if (Bottom(Focused) > Bottom(InnerWindow)) {
        ScrollChildIntoViewNow(ListWindow, Focused, InnerWindow, VerticalMargin(), LIST_EDGE_END);
      } else if (Top(Focused) < Top(InnerWindow)) {
        ScrollChildIntoViewNow(ListWindow, Focused, InnerWindow, VerticalMargin(), LIST_EDGE_START);
      }
      return;
    }
    case GUI_EVENT_FOCUS_IN:
      RememberFocus(Window, TRUE);
      return;
    // Without this case the event would fall to the default branch and be posted to the ancestors.
    case GUI_EVENT_FOCUS_OUT:
      return;
    default:
      Window->PostEventToAncestors(Event);
      return;
  }
}

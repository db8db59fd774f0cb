// The horizontal list container.
#include "gui/layout/HorizontalListContainer.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

// Moves the focus along a row of controls and keeps the focused one in view. The inner window
// holds a scroll view, whose window holds the list window, and Layout places the controls there.
// OnEvent turns left and right events into keys for OnKey, which hands them to Step or
// GoToLineEnd. ApplyItemAttributes sets the flags that Step reads and passes the spacings to
// Layout. When an allocation in the constructor fails, the pointers not yet set stay null, and
// without a list window OnKey refuses every key.
CHorizontalListContainer::CHorizontalListContainer(CWindow *Parent)
    : CItemControl(Parent), ScrollView(nullptr), ListWindow(nullptr), Layout(nullptr), ActivateOnFocus(0),
      NoWrap(0) {
  SetClassTag(kClassHorizontalListContainer);
  if (InnerWindow == nullptr) return;
  ScrollView = PoolNew<CScrollView>(InnerWindow, SCROLL_VIEW_BOTH);
  if (ScrollView == nullptr) return;
  ScrollView->Release();
  if (ScrollView->GetWindow() == nullptr) return;
  ListWindow = PoolNew<CWindow>(ScrollView->GetWindow());
  if (ListWindow == nullptr) return;
  ListWindow->SetFitToContent(1);
  ListWindow->SetFitWidth(1);
  // The controls lie one after the other: walks of the window tree visit only those on the
  // screen.
  ListWindow->SetChildAxis(WINDOW_AXIS_HORIZONTAL);
  ScrollView->SetContent(ListWindow);
  Layout = PoolNew<CListLayout>();
  if (Layout == nullptr) return;
  Layout->SetOrientation(0);
  AttachLayoutManager(ListWindow, Layout, nullptr);
}

CHorizontalListContainer::~CHorizontalListContainer() = default;

INT32 CHorizontalListContainer::Margin() { return Scaled(LayoutValues[7], gLayoutScaleX); }

VOID CHorizontalListContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr) return;
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    // An entry without value bytes counts as 0 and so clears its flag. When a code occurs twice,
    // the later entry wins.
    UINT8 Flag = Entry->Length > 0 ? Entry->Value[0] : 0;
    if (Entry->Code == HLIST_ATTRIBUTE_ACTIVATE_ON_FOCUS) ActivateOnFocus = Flag != 0;
    if (Entry->Code == HLIST_ATTRIBUTE_NO_WRAP) NoWrap = Flag != 0;
  }
  if (Layout == nullptr || ListWindow == nullptr) return;
  ApplyLayoutValues(Layout, LayoutValues);
  Layout->OnWindowResized(ListWindow);
}

VOID CHorizontalListContainer::OnWidthChanged() {
  FitInnerWindow(TRUE, ListWindow, ScrollView != nullptr ? ScrollView->GetWindow() : nullptr);
}

VOID CHorizontalListContainer::OnHeightChanged() {
  FitInnerWindow(FALSE, ListWindow, ScrollView != nullptr ? ScrollView->GetWindow() : nullptr);
}

BOOLEAN CHorizontalListContainer::Step(BOOLEAN Forward) {
  // The search starts from the linked controls and wraps only when that finds nothing. The result
  // tells whether a control was focused.
  CWindow *Found = FromLinked(Window, Forward, ListWindow);
  BOOLEAN DidWrap = FALSE;
  if (Found == nullptr) {
    if (NoWrap) {
      // Only the backward step tells the ancestors that the strip has run out.
      if (!Forward) Window->PostEventToAncestors(GUI_EVENT_LEFT);
      return FALSE;
    }
    // One pass from the far end: a strip with nothing to focus ends here.
    Found = Wrapped(ListWindow, Forward);
    if (Found == nullptr) return FALSE;
    DidWrap = TRUE;
  }
  // A control found outside the list window is focused without scrolling the strip.
  if (IsInside(Found, ListWindow)) {
    // A wrap lands at the far end of the strip, which is scrolled to show it; a plain step shows
    // the control at the edge it enters by.
    BOOLEAN PastEnd = Right(Found) > Right(InnerWindow);
    BOOLEAN BeforeStart = Left(Found) < Left(InnerWindow);
    INT32 Edge = 0;
    if (Forward) {
      // With an inner window from 100 to 400, a step to a control at 380 to 460 is past the end
      // and scrolls it in at the end edge. A wrap to a control at -200 to -120 scrolls it in at
      // the start edge. A control already in full view gives 0 and nothing scrolls.
      Edge = DidWrap && BeforeStart ? LIST_EDGE_START : (PastEnd ? LIST_EDGE_END : 0);
    } else {
      Edge = DidWrap && PastEnd ? LIST_EDGE_END : (BeforeStart ? LIST_EDGE_START : 0);
    }
    if (Edge != 0) ScrollChildIntoView(ListWindow, Found, InnerWindow, Margin(), LIST_AXIS_HORIZONTAL, Edge);
  }
  Focus(Found);
  // Enter is sent after the focus has moved, and its result does not change what Step returns.
  if (ActivateOnFocus && Found->GetWidget() != nullptr) (VOID) Found->GetWidget()->OnKey(KEY_ACTION_ENTER);
  return TRUE;
}

BOOLEAN CHorizontalListContainer::OnKey(KEY_ACTION Action) {
  if (Window == nullptr || ListWindow == nullptr || InnerWindow == nullptr) return FALSE;
  switch (Action) {
    case KEY_ACTION_LEFT:
    // Up and Down work like Left and Right as keys only; as events they go to the ancestors in
    // OnEvent.
    case KEY_ACTION_UP:
      return Step(FALSE);
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
      return Step(TRUE);
    case KEY_ACTION_HOME:
    case KEY_ACTION_END:
      return GoToLineEnd(this, ListWindow, Action == KEY_ACTION_END, LIST_AXIS_HORIZONTAL, Margin());
    default:
      return FALSE;
  }
}

VOID CHorizontalListContainer::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  switch (Event) {
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
      (VOID) OnKey(NavigationKey(Event));
      return;
    case GUI_EVENT_FOCUS_IN:
      RememberFocus(Window, TRUE);
      return;
    default:
      Window->PostEventToAncestors(Event);
      return;
  }
}

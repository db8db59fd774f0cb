// The reorderable list containers.
#include "gui/layout/ListContainer.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/ValueText.h"
#include "gui/input/InputDispatch.h"
#include "gui/layout/ListWalks.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

using namespace listwalk;

namespace {

// Bridge from the resize delegate on ListWindow back to the control. Owner is the this pointer
// handed to RegisterWindowDelegate in CScrollListContainer::ApplyItemAttributes, so the cast holds
// only for delegates registered with that class as owner.
VOID ScrollListHeightChanged(VOID *Owner, CWindow *Window) {
  static_cast<CScrollListContainer *>(Owner)->OnHeightChanged();
}

VOID ScrollListWidthChanged(VOID *Owner, CWindow *Window) {
  static_cast<CScrollListContainer *>(Owner)->OnWidthChanged();
}

}  // namespace

//
// CListContainer.
//
CListContainer::CListContainer(CWindow *Parent) : CItemControl(Parent), ContentWindow(nullptr), Layout(nullptr) {
  // Each step needs the one before it, so a failed allocation ends construction early and leaves
  // the later pointers null. The methods below test those pointers instead of relying on a
  // complete container.
  if (InnerWindow == nullptr) return;
  ContentWindow = PoolNew<CWindow>(InnerWindow);
  if (ContentWindow == nullptr) return;
  Layout = PoolNew<CFlowReorderLayout>();
  if (Layout != nullptr) AttachLayoutManager(ContentWindow, Layout, nullptr);
}

// Nothing is released by hand: the content window owns Layout, and the pointer kept here is just
// for direct calls.
CListContainer::~CListContainer() = default;

VOID CListContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Layout == nullptr || ContentWindow == nullptr) return;
  // LayoutValues are read after the base class has gone through the list. The explicit
  // OnWindowResized then lays the rows out with the new values even though the window's size has
  // not changed.
  ApplyLayoutValues(Layout, LayoutValues);
  Layout->OnWindowResized(ContentWindow);
}

VOID CListContainer::OnWidthChanged() { FitInnerWindow(TRUE, ContentWindow); }

VOID CListContainer::OnHeightChanged() { FitInnerWindow(FALSE, ContentWindow); }

// Ends a drag by letting the layout drop what it holds. The release counts as handled even when
// there is no layout.
BOOLEAN CListContainer::OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (Layout != nullptr) Layout->Drop(this);
  return TRUE;
}

// Both arrow pairs walk the same focus list, so Up equals Left and Down equals Right. There is no
// wrapping: at either end Found stays null and FALSE tells the caller the key was not used. Home
// reports TRUE without checking whether a control took the focus.
BOOLEAN CListContainer::OnKey(KEY_ACTION Action) {
  CWindow *Found = nullptr;
  switch (Action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_UP:
      QueryFocusList(ITEM_FOCUS_PREVIOUS, &Found);
      break;
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
      QueryFocusList(ITEM_FOCUS_NEXT, &Found);
      break;
    case KEY_ACTION_HOME:
      FocusFirst(GetApplication());
      return TRUE;
    case KEY_ACTION_END:
      QueryFocusList(ITEM_FOCUS_LAST_ENABLED, &Found);
      break;
    default:
      return FALSE;
  }
  if (Found == nullptr) return FALSE;
  Focus(Found);
  return TRUE;
}

//
// CScrollListContainer.
//
CScrollListContainer::CScrollListContainer(CWindow *Parent)
    : CItemControl(Parent), ScrollView(nullptr), ListWindow(nullptr), Layout(nullptr), LastContentHeight(-1),
      LastContentWidth(-1), mResizeDelegate(nullptr) {
  if (InnerWindow == nullptr) return;
  ScrollView = PoolNew<CScrollView>(InnerWindow, SCROLL_VIEW_BOTH);
  if (ScrollView == nullptr) return;
  ScrollView->Release();
  if (ScrollView->GetWindow() == nullptr) return;
  // The windows nest as InnerWindow, the scroll view's window, then ListWindow. The list can
  // therefore be longer than the inner window and be moved beneath it.
  ListWindow = PoolNew<CWindow>(ScrollView->GetWindow());
  if (ListWindow == nullptr) return;
  ScrollView->SetContent(ListWindow);
  Layout = PoolNew<CLineReorderLayout>();
  if (Layout != nullptr) AttachLayoutManager(ListWindow, Layout, nullptr);
}

// The delegate keeps this object as its owner, so it must go too; a later resize of ListWindow
// would otherwise call into a destroyed control.
CScrollListContainer::~CScrollListContainer() { DropWindowDelegate(&mResizeDelegate, FALSE); }

VOID CScrollListContainer::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window == nullptr || InnerWindow == nullptr || ListWindow == nullptr || Layout == nullptr) return;
  CWindow *View = ScrollView != nullptr ? ScrollView->GetWindow() : nullptr;
  CWindow *Sized[3] = {InnerWindow, View, ListWindow};
  // Extra enlarges the size across the line: the width of a vertical list, the height of a
  // horizontal one. With a control 300 wide and Extra 20, all three windows of a vertical list
  // become 320 wide.
  INT32 Extra = LayoutValues[1];
  // The line's controls lie along its orientation: walks of the window tree visit only those on
  // the screen.
  ListWindow->SetChildAxis(Orientation() == 0 ? WINDOW_AXIS_VERTICAL
                                              : (Orientation() == 1 ? WINDOW_AXIS_HORIZONTAL : WINDOW_AXIS_NONE));
  if (Orientation() == 0) {
    // The layout numbers its orientations the other way round: a vertical list is 0 in
    // LayoutValues but 1 here, and a horizontal one is 1 there and 0 here.
    Layout->SetOrientation(1);
    Layout->SetStartOffset(Scaled(LayoutValues[6], gLayoutScaleY));
    Layout->SetSpacing(Scaled(LayoutValues[7], gLayoutScaleY));
    for (CWindow *Each : Sized) {
      if (Each == nullptr) continue;
      Each->SetHeight(Window->GetHeight());
      Each->SetWidth(Window->GetWidth() + Extra);
    }
    // Attributes may be applied more than once; the test keeps a single delegate on the list
    // window.
    if (mResizeDelegate == nullptr) {
      mResizeDelegate = RegisterWindowDelegate(ListWindow, LIST_RESIZE_MASK, this, ScrollListHeightChanged);
    }
    // Called directly so that the sizes just set are corrected at once: the inner window loses its
    // insets and the list takes the layout's extent.
    OnHeightChanged();
  } else if (Orientation() == 1) {
    Layout->SetOrientation(0);
    Layout->SetStartOffset(Scaled(LayoutValues[6], gLayoutScaleX));
    Layout->SetSpacing(Scaled(LayoutValues[7], gLayoutScaleX));
    for (CWindow *Each : Sized) {
      if (Each == nullptr) continue;
      Each->SetWidth(Window->GetWidth());
      Each->SetHeight(Window->GetHeight() + Extra);
    }
    if (mResizeDelegate == nullptr) {
      mResizeDelegate = RegisterWindowDelegate(ListWindow, LIST_RESIZE_MASK, this, ScrollListWidthChanged);
    }
    OnWidthChanged();
  }
  // Runs last because the layout works on the list window's size, which the branches above have
  // just set. With neither orientation this is the only layout step.
  Layout->OnWindowResized(ListWindow);
}

VOID CScrollListContainer::OnWidthChanged() {
  // InSizeHook stops recursion: a width set on ListWindow below can fire the resize delegate,
  // which calls this method again.
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  // The inset counts on both sides: a control 300 wide with InnerInsetX 4 gives an inner width of
  // 292.
  InnerWindow->SetWidth(Window->GetWidth() - 2 * InnerInsetX);
  if (Orientation() == 1 && Layout != nullptr && ListWindow != nullptr) {
    INT32 Extent = Layout->ExtentX;
    // The list is resized only when the extent differs from the last one seen. Both start at -1,
    // so the collapse to 0 below happens only when a real extent has been seen and the layout
    // falls back to -1.
    if (Extent != LastContentWidth) {
      LastContentWidth = Extent;
      if (Extent == -1) {
        InnerWindow->SetWidth(0);
        ListWindow->SetWidth(0);
      } else {
        ListWindow->SetWidth(Extent);
      }
      if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) {
        ScrollView->GetWindow()->SetWidth(InnerWindow->GetWidth());
      }
    }
  }
  InSizeHook = 0;
}

VOID CScrollListContainer::OnHeightChanged() {
  if (Window == nullptr || InnerWindow == nullptr || InSizeHook) return;
  InSizeHook = 1;
  InnerWindow->SetHeight(Window->GetHeight() - 2 * InnerInsetY);
  if (Orientation() == 0 && Layout != nullptr && ListWindow != nullptr) {
    INT32 Extent = Layout->ExtentY;
    if (Extent != LastContentHeight) {
      LastContentHeight = Extent;
      if (Extent == -1) {
        InnerWindow->SetHeight(0);
        ListWindow->SetHeight(0);
      } else {
        ListWindow->SetHeight(Extent);
      }
    }
    // Outside the extent test on purpose of order: the inner height may have changed with the
    // control while the content stayed the same, and the scroll view has to follow it.
    if (ScrollView != nullptr && ScrollView->GetWindow() != nullptr) {
      ScrollView->GetWindow()->SetHeight(InnerWindow->GetHeight());
    }
  }
  InSizeHook = 0;
}

// Hands the ids of a bound option list to the line's controls, in child order. Other storage kinds
// stop after the base class has bound the value.
VOID CScrollListContainer::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  if (Value == nullptr || StorageKind != ItemStorageOptionList || ListWindow == nullptr) return;
  // The value is a count byte followed by that many 16-bit ids.
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  UINT8 Count = Bytes[0];
  INT32 Index = 0;
  // The shorter side ends the walk: with a count of 3 and five children, the first three get ids
  // and the other two keep theirs.
  for (CWindow *Child = ListWindow->GetFirstChild(); Child != nullptr && Index < Count;
       Child = Child->GetNextSibling(), Index++) {
    UINT16 Id = 0;
    // Ids start after the count byte, so they lie at odd offsets from the value's start; index 2
    // is read from bytes 5 and 6. CopyMem avoids a 16-bit read from a possibly unaligned address.
    CopyMem(&Id, Bytes + 1 + 2 * Index, sizeof(Id));
    Child->SetId(Id);
  }
}

VOID CScrollListContainer::ResetListScroll() {
  if (Layout == nullptr || ListWindow == nullptr) return;
  Layout->OnWindowResized(ListWindow);
  ListWindow->SetX(0);
  ListWindow->SetY(0);
}

BOOLEAN CScrollListContainer::OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (Layout != nullptr) Layout->Drop(this);
  return TRUE;
}

// Moves the focus one control along the line and scrolls it into view if needed. It uses the
// windows without testing them, so OnKey must do so first.
BOOLEAN CScrollListContainer::Step(BOOLEAN Forward) {
  CWindow *Found = FromLinked(Window, Forward, nullptr);
  if (Found == nullptr) {
    // Past either end, or with no linked window, the focus leaves through the ancestors. The event
    // is Up or Down even for a horizontal list, and the step still counts as handled.
    Window->PostEventToAncestors(Forward ? GUI_EVENT_DOWN : GUI_EVENT_UP);
    return TRUE;
  }
  // The search covers the whole control, so the window found may lie outside the line. Such a
  // window is focused without scrolling.
  if (IsInside(Found, ListWindow)) {
    INT32 Axis = -1;
    BOOLEAN Outside = FALSE;
    INT32 Margin = 0;
    if (Orientation() == 0) {
      Axis = LIST_AXIS_VERTICAL;
      // Only the edge in the direction of travel matters: going forward, a control from 180 to 220
      // is outside an inner window that ends at 200.
      Outside = Forward ? Bottom(Found) > Bottom(InnerWindow) : Top(Found) < Top(InnerWindow);
      Margin = Scaled(LayoutValues[7], gLayoutScaleY);
    } else if (Orientation() == 1) {
      Axis = LIST_AXIS_HORIZONTAL;
      Outside = Forward ? Right(Found) > Right(InnerWindow) : Left(Found) < Left(InnerWindow);
      Margin = Scaled(LayoutValues[7], gLayoutScaleX);
    }
    if (Axis >= 0 && Outside) {
      ScrollChildIntoView(ListWindow, Found, InnerWindow, Margin, Axis, Forward ? LIST_EDGE_END : LIST_EDGE_START);
    }
  }
  Focus(Found);
  return TRUE;
}

BOOLEAN CScrollListContainer::OnKey(KEY_ACTION Action) {
  if (Window == nullptr || ListWindow == nullptr || InnerWindow == nullptr) return FALSE;
  INT32 Margin = Scaled(LayoutValues[7], gLayoutScaleX);
  // An axis of -1 lets Home and End move the focus without scrolling.
  INT32 Axis = Orientation() == 0 ? LIST_AXIS_VERTICAL : (Orientation() == 1 ? LIST_AXIS_HORIZONTAL : -1);
  switch (Action) {
    case KEY_ACTION_LEFT:
    case KEY_ACTION_UP:
      return Step(FALSE);
    case KEY_ACTION_RIGHT:
    case KEY_ACTION_DOWN:
      return Step(TRUE);
    case KEY_ACTION_HOME:
    case KEY_ACTION_END:
      return GoToLineEnd(this, ListWindow, Action == KEY_ACTION_END, Axis, Margin);
    default:
      return FALSE;
  }
}

VOID CScrollListContainer::OnEvent(GUI_EVENT Event) {
  if (Window == nullptr) return;
  BOOLEAN Vertical = Orientation() == 0;
  BOOLEAN Horizontal = Orientation() == 1;
  switch (Event) {
    case GUI_EVENT_UP:
    case GUI_EVENT_DOWN:
    case GUI_EVENT_PAGE_UP:
    case GUI_EVENT_PAGE_DOWN:
    case GUI_EVENT_HOME:
    case GUI_EVENT_END: {
      // Only a vertical list uses these events itself; otherwise an ancestor may use them. Page Up
      // and Page Down reach OnKey's default branch, so they move nothing here.
      if (!Vertical) {
        Window->PostEventToAncestors(Event);
        return;
      }
      (VOID) OnKey(NavigationKey(Event));
      return;
    }
    case GUI_EVENT_LEFT:
    case GUI_EVENT_RIGHT:
      if (!Horizontal) {
        Window->PostEventToAncestors(Event);
        return;
      }
      (VOID) OnKey(NavigationKey(Event));
      return;
    case GUI_EVENT_FOCUS_IN:
      // RememberFocus posts the focus-in to the ancestors itself, so it is not posted again here.
      RememberFocus(Window, TRUE);
      return;
    case GUI_EVENT_FOCUS_OUT:
      return;
    default:
      Window->PostEventToAncestors(Event);
      return;
  }
}

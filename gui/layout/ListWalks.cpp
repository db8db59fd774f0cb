// Walks shared by the list containers and the tree node.
#include "gui/layout/ListWalks.h"

#include "gui/input/InputDispatch.h"
#include "gui/layout/LayoutManager.h"

namespace listwalk {

// The cast cuts towards zero: 7 times 1.5 is 10.5 and gives 10, and -7 gives -10.
INT32 Scaled(INT32 Value, float Factor) { return static_cast<INT32>(static_cast<float>(Value) * Factor); }

// A linked window takes precedence over Fallback. When it is the last sibling in the search
// direction the result is null, even with a Fallback given, and the caller decides whether to wrap
// or pass the event on.
CWindow *FromLinked(CWindow *Container, BOOLEAN Forward, CWindow *Fallback) {
  CWindow *Linked = Container->GetLinkedWindow();
  CWindow *Start = nullptr;
  if (Linked != nullptr) {
    Start = Forward ? Linked->GetNextSibling() : Linked->GetPrevSibling();
  } else if (Fallback != nullptr) {
    Start = Forward ? Fallback->GetFirstChild() : Fallback->GetLastChild();
  }
  if (Start == nullptr) return nullptr;
  return Forward ? Container->FindFocusableForward(Start) : Container->FindFocusableBackward(Start);
}

CWindow *Wrapped(CWindow *Parent, BOOLEAN Forward) {
  if (Parent == nullptr) return nullptr;
  CWindow *Start = Forward ? Parent->GetFirstChild() : Parent->GetLastChild();
  if (Start == nullptr) return nullptr;
  return Forward ? Parent->FindFocusableForward(Start) : Parent->FindFocusableBackward(Start);
}

BOOLEAN IsInside(CWindow *Window, CWindow *List) {
  if (List == nullptr) return FALSE;
  // The walk starts at the parent, so a list does not lie inside itself, and a null Window gives
  // FALSE.
  for (CWindow *Ancestor = Window != nullptr ? Window->GetParent() : nullptr; Ancestor != nullptr;
       Ancestor = Ancestor->GetParent()) {
    if (Ancestor == List) return TRUE;
  }
  return FALSE;
}

VOID RememberFocus(CWindow *Container, BOOLEAN Mark) {
  // The order matters: the old gFocusedWindow must be stored before it is overwritten, and the
  // container must be in its place before the ancestors hear the event. An ancestor that does the
  // same then links to this container, which leaves a chain from the outermost container down to
  // the focused control.
  Container->SetLinkedWindow(gFocusedWindow);
  gFocusedWindow = Container;
  Container->PostEventToAncestors(GUI_EVENT_FOCUS_IN);
  if (Mark) Container->MarkLinkedWindow();
}

VOID RelayoutParent(CWindow *Container) {
  CWindow *Parent = Container->GetParent();
  if (Parent == nullptr) return;
  // Only layout managers are ever set as a window's observer.
  auto *Manager = static_cast<CLayoutManager *>(Parent->GetObserver());
  // Without a layout manager there is no order to apply, and no relayout event is sent either.
  if (Manager == nullptr) return;
  Manager->ApplyItemOrder(Parent);
  for (CWindow *Ancestor = Parent; Ancestor != nullptr; Ancestor = Ancestor->GetParent()) {
    // The walk ends at the first window with a widget, so windows further up do not get the event
    // from here.
    if (Ancestor->GetWidget() != nullptr) {
      Ancestor->SendEvent(GUI_EVENT_RELAYOUT);
      return;
    }
  }
}

CWindow *FirstVisible(CWindow *Window) {
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (Child->GetVisible()) return Child;
  }
  return nullptr;
}

CWindow *LastVisible(CWindow *Window) {
  for (CWindow *Child = Window->GetLastChild(); Child != nullptr; Child = Child->GetPrevSibling()) {
    if (Child->GetVisible()) return Child;
  }
  return nullptr;
}

VOID FitContentHeight(CControl *Control, CWindow *Content, INT32 Extent, INT32 *Seen) {
  CWindow *Inner = Control->InnerWindow;
  if (Content->GetFitHeight()) {
    if (Extent != *Seen) {
      *Seen = Extent;
      // An extent of -1 after a real one, say 120, collapses both windows to height 0.
      INT32 Height = Extent == -1 ? 0 : Extent;
      Inner->SetHeight(Height);
      Content->SetHeight(Height);
    }
  } else {
    // A control 200 high with InnerInsetY 5 gives both windows a height of 190, whatever the
    // content's extent.
    Inner->SetHeight(Control->Window->GetHeight() - 2 * Control->InnerInsetY);
    Content->SetHeight(Inner->GetHeight());
  }
}

KEY_ACTION NavigationKey(GUI_EVENT Event) {
  switch (Event) {
    case GUI_EVENT_LEFT: return KEY_ACTION_LEFT;
    case GUI_EVENT_RIGHT: return KEY_ACTION_RIGHT;
    case GUI_EVENT_UP: return KEY_ACTION_UP;
    case GUI_EVENT_DOWN: return KEY_ACTION_DOWN;
    case GUI_EVENT_PAGE_UP: return KEY_ACTION_PAGE_UP;
    case GUI_EVENT_PAGE_DOWN: return KEY_ACTION_PAGE_DOWN;
    case GUI_EVENT_HOME: return KEY_ACTION_HOME;
    case GUI_EVENT_END: return KEY_ACTION_END;
    default: return KEY_ACTION_NONE;
  }
}

BOOLEAN GoToLineEnd(CItemControl *Control, CWindow *ListWindow, BOOLEAN End, INT32 Axis, INT32 Margin) {
  CWindow *Found = nullptr;
  Control->QueryFocusList(End ? ITEM_FOCUS_LAST_ENABLED : ITEM_FOCUS_FIRST_ENABLED, &Found);
  if (Found == nullptr) return FALSE;
  // The focus moves even when no axis is given; scrolling is an addition that does not affect the
  // result.
  Focus(Found);
  if (Axis < 0) return TRUE;
  CWindow *Inner = Control->InnerWindow;
  BOOLEAN Vertical = Axis == LIST_AXIS_VERTICAL;
  if (!End) {
    // Home looks at the first child rather than the focused control, so that anything ahead of it
    // in the line, such as a window that takes no focus, comes into view too.
    CWindow *First = ListWindow->GetFirstChild();
    if (First != nullptr && (Vertical ? Top(First) < Top(Inner) : Left(First) < Left(Inner))) {
      Control->ScrollChildIntoView(ListWindow, First, Inner, Margin, Axis, LIST_EDGE_START);
    }
  } else if (IsInside(Found, ListWindow) && (Vertical ? Bottom(Found) > Bottom(Inner) : Right(Found) > Right(Inner))) {
    Control->ScrollChildIntoView(ListWindow, Found, Inner, Margin, Axis, LIST_EDGE_END);
  }
  return TRUE;
}

VOID Focus(CWindow *Window) {
  // A null window leaves the focus where it is, so callers may pass a search result on directly.
  if (Window != nullptr) SetFocus(GetApplication(), Window);
}

}  // namespace listwalk

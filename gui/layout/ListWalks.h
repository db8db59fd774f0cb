// Walks shared by the list containers and the tree node: the focus search from the window the
// focus came through, the test whether a window lies in a container's list, remembering the
// focus on its way up, the relayout of a container's parent and the edges of windows on screen.
#pragma once

#include "gui/controls/Control.h"

// The two axes of ScrollChildIntoView and its two edges.
#define LIST_AXIS_VERTICAL 0
#define LIST_AXIS_HORIZONTAL 1
#define LIST_EDGE_START 1
#define LIST_EDGE_END 2

// Key action 25: End without moving the focus (the found window only hears a focus-in and a
// focus-out).
#define LIST_KEY_END_PREVIEW 25

// Listener mask of the resize delegates the containers register on their content windows.
#define LIST_RESIZE_MASK WINDOW_EVENT_RESIZED

namespace listwalk {

inline INT32 Top(CWindow *Window) { return Window->GetAbsoluteY(); }
inline INT32 Bottom(CWindow *Window) { return Window->GetAbsoluteY() + Window->GetHeight(); }
inline INT32 Left(CWindow *Window) { return Window->GetAbsoluteX(); }
inline INT32 Right(CWindow *Window) { return Window->GetAbsoluteX() + Window->GetWidth(); }

/** A layout value times a layout factor, truncated. **/
INT32 Scaled(INT32 Value, float Factor);

/**
  The next (or previous) focusable window, searched from the sibling after (or before) the
  container window's LinkedWindow. Without a linked window the search starts at the near end of
  Fallback's children when Fallback is given, else there is none.
**/
CWindow *FromLinked(CWindow *Container, BOOLEAN Forward, CWindow *Fallback);

/** One pass over Parent's children from the far end; null when nothing there takes the focus. **/
CWindow *Wrapped(CWindow *Parent, BOOLEAN Forward);

/** Whether the parent chain of Window reaches List. **/
BOOLEAN IsInside(CWindow *Window, CWindow *List);

/**
  The focus came into Container: the window it came through becomes its LinkedWindow, the
  container becomes gFocusedWindow, the event goes on up, and with Mark the linked window is
  marked.
**/
VOID RememberFocus(CWindow *Container, BOOLEAN Mark);

/**
  Event 3: the layout manager of Container's parent re-applies its item order, and the event goes
  to the nearest window with a widget from the parent upwards (the parent included).
**/
VOID RelayoutParent(CWindow *Container);

/** The first visible child of Window, or null; LastVisible the last. **/
CWindow *FirstVisible(CWindow *Window);
CWindow *LastVisible(CWindow *Window);

/**
  The height step of a container whose content window may fit its height to the layout's content
  (Extent, -1 before the first layout). While it fits, the inner and content windows take the
  extent (0 for -1) when it differs from *Seen, which then remembers it; otherwise they take the
  control's height less its insets. The caller holds the control's size hook.
**/
VOID FitContentHeight(CControl *Control, CWindow *Content, INT32 Extent, INT32 *Seen);

/**
  The key action of a navigation event (Left, Right, Up, Down, PageUp, PageDown, Home, End), which
  the containers pass to their OnKey; KEY_ACTION_NONE for any other event.
**/
KEY_ACTION NavigationKey(GUI_EVENT Event);

/**
  Home (End FALSE) or End of Control's line of controls in ListWindow, seen through the control's
  inner window: the focus list's first (last) enabled control gets the focus, and FALSE (not
  handled) when there is none. Along Axis (LIST_AXIS_*, or -1 for none) Home then scrolls the
  line's first window into view when it starts before the inner window, and End the focused
  control when it lies in the line and ends beyond the inner window.
**/
BOOLEAN GoToLineEnd(CItemControl *Control, CWindow *ListWindow, BOOLEAN End, INT32 Axis, INT32 Margin);

/** SetFocus of the focus group (every key listener). **/
VOID Focus(CWindow *Window);

}  // namespace listwalk

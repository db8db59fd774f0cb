// Layout managers: the observers that place a container's children whenever a child is added or
// removed or the container's window is resized. The linear list, the tree indent and the
// first-fit placement are here; the window-change delegate that containers register on windows
// is shared by every layout and container of this folder.
#pragma once

#include "gui/app/Delegate.h"
#include "gui/window/Window.h"
#include "platform/Uefi/UefiBaseType.h"

// The item array starts with room for this many windows and grows by as many.
#define LAYOUT_ITEM_BLOCK 200

// The operations every layout manager answers; a manager leaves the settings it has no use for
// empty. Created with a reference count of 1.
class CLayoutManager : public CWindowObserver {
 public:
  virtual VOID SetMarginLeft(INT32 Value) {}
  virtual VOID SetMarginTop(INT32 Value) {}
  virtual VOID SetSpacingX(INT32 Value) {}
  virtual VOID SetSpacingY(INT32 Value) {}
  virtual VOID SetOrientation(INT32 Value) {}
  virtual VOID SetStartOffset(INT32 Value) {}
  virtual VOID SetSpacing(INT32 Value) {}
  virtual VOID AppendItem(CWindow *Item) {}
  virtual VOID ApplyItemOrder(CWindow *Window) {}
  virtual ~CLayoutManager() = default;
};

// The growable, null-terminated array of windows that the managers keep in child order.
struct LAYOUT_ITEM_ARRAY {
  CWindow **Items;  // Capacity + 1 slots; the slot after the last item is null.
  UINT16 Count;
  UINT64 Capacity;
};

/** Allocates the first block; false when the pool is exhausted. **/
BOOLEAN InitItemArray(LAYOUT_ITEM_ARRAY *Array);
/** Appends at the count, growing by a block when full; false when out of room or memory. **/
BOOLEAN AppendToItemArray(LAYOUT_ITEM_ARRAY *Array, CWindow *Item);
/** Takes every entry of Item out, closing the gap; the terminator stays null. **/
VOID RemoveFromItemArray(LAYOUT_ITEM_ARRAY *Array, CWindow *Item);
VOID FreeItemArray(LAYOUT_ITEM_ARRAY *Array);

// Content extent of children: (largest bottom) - (smallest top) + 2 x Margin, or 0 when the two
// are equal. With UpToFirstHidden the walk stops at the first hidden child and counts every child
// before it; otherwise only the visible children count.
INT32 MeasureContentExtent(CWindow *Window, INT32 Margin, BOOLEAN UpToFirstHidden);

// The linear list: children one after the other along the orientation.
class CListLayout final : public CLayoutManager {
 public:
  CListLayout();
  ~CListLayout() override;
  VOID OnWindowResized(CWindow *Window) override;
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override;
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override;
  VOID SetOrientation(INT32 Value) override { Orientation = Value; }
  VOID SetStartOffset(INT32 Value) override { StartOffset = Value; }
  VOID SetSpacing(INT32 Value) override { Spacing = Value; }
  VOID OnObserverAttached() override { ReferenceCount++; }
  VOID OnWindowDestroyed(CWindow *Window) override;
  VOID AppendItem(CWindow *Item) override { AppendToItemArray(&Array, Item); }
  VOID ApplyItemOrder(CWindow *Window) override;

  INT32 Orientation;  // 0 horizontal, otherwise vertical.
  INT32 StartOffset;
  INT32 Spacing;
  LAYOUT_ITEM_ARRAY Array;
  INT32 ReferenceCount;
};

// The tree indent: children below each other, indented by 20 past the left margin.
class CTreeLayout final : public CLayoutManager {
 public:
  CTreeLayout();
  ~CTreeLayout() override;
  VOID OnWindowResized(CWindow *Window) override;
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override;
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override;
  VOID SetMarginLeft(INT32 Value) override { MarginLeft = Value; }
  VOID SetMarginTop(INT32 Value) override { MarginTop = Value; }
  VOID SetSpacingX(INT32 Value) override { SpacingX = Value; }
  VOID SetSpacingY(INT32 Value) override { SpacingY = Value; }
  VOID OnObserverAttached() override { ReferenceCount++; }
  VOID OnWindowDestroyed(CWindow *Window) override;
  VOID AppendItem(CWindow *Item) override { AppendToItemArray(&Array, Item); }

  INT32 MarginLeft;
  INT32 MarginTop;
  INT32 SpacingX;  // Kept; the tree does not use it.
  INT32 SpacingY;
  INT32 ContentExtent;  // -1 until the first layout.
  LAYOUT_ITEM_ARRAY Array;
  INT32 AddedCount;
  INT32 CurrentIndex;  // The focused child's position in the item array (set by the tree node).
  INT32 ReferenceCount;
};

#define FIRST_FIT_MODE_BOTTOM_RIGHT 3

// First-fit placement: each child at the first place from a corner where it hits no window
// placed before it (hand-placed children, QuietRefit set, are obstacles from the start).
class CFirstFitLayout final : public CLayoutManager {
 public:
  CFirstFitLayout();
  ~CFirstFitLayout() override;
  VOID OnWindowResized(CWindow *Window) override;
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override;
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override;
  VOID SetMarginLeft(INT32 Value) override { MarginLeft = Value; }
  VOID SetMarginTop(INT32 Value) override { MarginTop = Value; }
  VOID SetSpacingX(INT32 Value) override { GapX = Value; }
  VOID SetSpacingY(INT32 Value) override { RowGap = Value; }
  VOID OnObserverAttached() override { ReferenceCount++; }
  VOID OnWindowDestroyed(CWindow *Window) override;
  VOID AppendItem(CWindow *Item) override { AppendToItemArray(&Array, Item); }

  INT32 MarginLeft;
  INT32 MarginTop;
  INT32 GapX;
  INT32 RowGap;
  INT32 ContentExtent;
  LAYOUT_ITEM_ARRAY Array;
  INT32 Mode;  // FIRST_FIT_MODE_BOTTOM_RIGHT, or anything else for top-left.
  INT32 ReferenceCount;
};

/**
  Gives a container's window its manager: applies the margins and spacings of layout values
  342-347 (scaled by the layout factors; -1 values of an unset attribute included as given),
  attaches it as observer (which lays out), and drops the creation reference so that the
  window's destruction frees the manager.
**/
VOID AttachLayoutManager(CWindow *Window, CLayoutManager *Manager, const INT32 *LayoutValues);

/**
  Applies the margins and spacings of layout values 342-347 to Manager, scaled by the layout
  factors (the start offset and spacing along a line horizontally); each manager takes those it
  has. It does not lay out.
**/
VOID ApplyLayoutValues(CLayoutManager *Manager, const INT32 *LayoutValues);

class CWindowDelegate;

// What a window-change delegate runs.
typedef VOID (*WINDOW_DELEGATE_ACTION)(VOID *Owner, CWindow *Window);

// The listener half of a window-change delegate: a change of the window posts the delegate.
class CWindowDelegateListener final : public CWindowListener {
 public:
  explicit CWindowDelegateListener(CWindowDelegate *Owner) : mOwner(Owner) {}
  VOID Acquire() override;
  VOID Release() override;
  VOID Notify() override;

 private:
  CWindowDelegate *mOwner;
};

// A deferred call registered on a window for some of its changes: the change posts it, and at
// the next update flush it runs one operation of its owner. The owner clears Owner when it goes
// away first, so a late call does nothing.
class CWindowDelegate final : public CDelegate {
 public:
  CWindowDelegate(VOID *Owner, CWindow *Window, WINDOW_DELEGATE_ACTION Action)
      : Owner(Owner), Window(Window), Action(Action), mListener(this) {}
  VOID Invoke() override {
    if (Owner != nullptr && Action != nullptr) Action(Owner, Window);
  }
  CWindowListener *Listener() { return &mListener; }

  VOID *Owner;
  CWindow *Window;
  WINDOW_DELEGATE_ACTION Action;

 private:
  CWindowDelegateListener mListener;
};

/**
  Registers a new delegate on Window for the changes of Mask. The window holds one reference;
  the caller gets another (release it after clearing Owner).
  @return The delegate, or null when the pool is exhausted.
**/
CWindowDelegate *RegisterWindowDelegate(CWindow *Window, UINT64 Mask, VOID *Owner, WINDOW_DELEGATE_ACTION Action);

/** Clears the delegate's owner, takes it off its window when asked, and drops the caller's reference. **/
VOID DropWindowDelegate(CWindowDelegate **Delegate, BOOLEAN Unregister);

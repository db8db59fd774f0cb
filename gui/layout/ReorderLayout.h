// Drag-and-drop layouts: layout managers whose children the user drags to new places. The flow
// layout arranges them in rows and lets them be dragged sideways; the line layout arranges them
// in one line and lets them be dragged along it. Both keep the dragged child inside the
// container, swap it with a neighbour whose middle it passes, and on the drop put it into its
// slot and give the focus group the new order. Every child of such a container is a control.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"

// The order arrays start with room for this many children and grow by as many.
#define REORDER_ORDER_BLOCK 10

// The state of a drag, common to both layouts.
struct REORDER_DRAG_STATE {
  CWindow *Dragged;    // The child being dragged (the topmost visible child).
  CWindow *Container;  // The window that holds the children.
  INT32 HomeX;         // The slot the dragged child returns to.
  INT32 HomeY;
  INT32 SwapX;  // The slot of the neighbour most recently swapped.
  INT32 SwapY;
  UINT8 Refresh;  // Home must be taken again.
  UINT8 Swapped;  // The last swap attempt swapped.
};

// The shared machinery: the drag state, the delegates on the children and the steps.
class CReorderLayout : public CLayoutManager {
 public:
  CReorderLayout();
  ~CReorderLayout() override;

  VOID OnObserverAttached() override { ReferenceCount++; }
  VOID OnWindowDestroyed(CWindow *Window) override;

  /** The drag-start step: the topmost visible child becomes the dragged one; home is taken. **/
  VOID DragStart();
  /**
    The steps run when a child's x or y changed, and act only while the dragged child is being
    dragged: the layout's own placing, the container taking its size and the drop move the
    children too, and a step then would clamp or swap children that nobody drags.
  **/
  VOID StepX();
  VOID StepY();
  /** Whether the dragged child's move-drag tracker is running. **/
  BOOLEAN DragRunning();
  /** Puts the dragged child into its slot (the container's pointer release). **/
  VOID PlaceDropped();
  /** Reports the order after a drop to the container (the focus list, and the line's callback). **/
  virtual VOID Drop(CItemControl *Owner) = 0;

  REORDER_DRAG_STATE Drag;
  INT32 ReferenceCount;

 protected:
  /** The drag axis: 0 x, 1 y. **/
  virtual INT32 DragAxis() = 0;
  /** The margin the dragged child keeps from the container's ends along the drag axis. **/
  virtual INT32 AxisMargin() = 0;
  /** The step across the drag axis. **/
  virtual VOID CrossStep() = 0;
  VOID AxisStep();
  /**
    Gives a child's control move by drag in both axes. A child is announced while its control is
    still being built (which would reset the flag), so every layout pass gives it again.
  **/
  VOID MakeDraggable(CWindow *Child);
  /** Makes a new child draggable and follows its moves. **/
  VOID AdoptChild(CWindow *Window, CWindow *Child);
  /** Takes a removed child out of the drag, its delegates and the order arrays. **/
  VOID ReleaseChild(CWindow *Child);
  virtual VOID ForgetChild(CWindow *Child) {}

 private:
  VOID SwapWith(CWindow *Child);
  CWindowDelegate **mDelegates;  // Three a child, for as long as the child is in the layout.
  UINTN mDelegateCount;
  UINTN mDelegateCapacity;
};

class CFlowReorderLayout final : public CReorderLayout {
 public:
  CFlowReorderLayout();
  ~CFlowReorderLayout() override;
  VOID OnWindowResized(CWindow *Window) override;
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override;
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override;
  VOID SetMarginLeft(INT32 Value) override { MarginLeft = Value; }
  VOID SetMarginTop(INT32 Value) override { MarginTop = Value; }
  VOID SetSpacingX(INT32 Value) override { SpacingX = Value; }
  VOID SetSpacingY(INT32 Value) override { RowSpacing = Value; }
  /** Orders the visible children by x and gives the order to the container's focus list. **/
  VOID Drop(CItemControl *Owner) override;
  /** The order by x of the visible children: stored in Order; the number of entries. **/
  INT32 SortByX();

  INT32 MarginLeft;
  INT32 MarginTop;
  INT32 SpacingX;
  INT32 RowSpacing;
  INT32 AddedCount;
  CWindow **Order;  // Room for OrderCapacity entries, grown with the children.
  INT32 OrderCapacity;

 protected:
  INT32 DragAxis() override { return 0; }
  INT32 AxisMargin() override { return MarginLeft; }
  VOID CrossStep() override;
};

class CLineReorderLayout final : public CReorderLayout {
 public:
  CLineReorderLayout();
  ~CLineReorderLayout() override;
  VOID OnWindowResized(CWindow *Window) override;
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override;
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override;
  VOID SetOrientation(INT32 Value) override { Orientation = Value; }
  VOID SetStartOffset(INT32 Value) override { Margin = Value; }
  VOID SetSpacing(INT32 Value) override { Spacing = Value; }
  /**
    Sorts the children by their place along the line, relinks them in that order, gives the
    order to the focus list and reports item event 9 with the sorted ids.
  **/
  VOID Drop(CItemControl *Owner) override;
  /** Sorts the children by place into SortedIds and SortedWindows; the number of entries. **/
  INT32 Sort();

  INT32 Orientation;  // 1 vertical, 0 horizontal.
  INT32 Margin;
  INT32 Spacing;
  INT32 AddedCount;
  INT32 ExtentY;  // -1 until laid out vertically.
  INT32 ExtentX;
  UINT16 *SortedIds;
  CWindow **SortedWindows;
  INT32 SortedCount;
  INT32 OrderCapacity;

 protected:
  INT32 DragAxis() override { return Orientation == 1 ? 1 : 0; }
  INT32 AxisMargin() override { return Margin; }
  VOID CrossStep() override;
  VOID ForgetChild(CWindow *Child) override;

 private:
  BOOLEAN GrowOrder(INT32 Needed);
};

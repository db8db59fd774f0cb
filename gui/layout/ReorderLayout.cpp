// The drag-and-drop layouts.
#include "gui/layout/ReorderLayout.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Listener masks of the three delegates on every child.
constexpr UINT64 kMaskStepX = 1;
constexpr UINT64 kMaskStepY = 2;
constexpr UINT64 kMaskDragStart = 17;

// The delegates carry the layout as an untyped Owner. AdoptChild registers them with its own this,
// a CReorderLayout pointer, so these casts must go back to exactly that type.
VOID RunStepX(VOID *Owner, CWindow *Window) { static_cast<CReorderLayout *>(Owner)->StepX(); }
VOID RunStepY(VOID *Owner, CWindow *Window) { static_cast<CReorderLayout *>(Owner)->StepY(); }
VOID RunDragStart(VOID *Owner, CWindow *Window) { static_cast<CReorderLayout *>(Owner)->DragStart(); }

// Axis 0 is x and other values are y, which lets one AxisStep serve the sideways drag and the
// vertical one.
INT32 Near(CWindow *Window, INT32 Axis) { return Axis == 0 ? Window->GetX() : Window->GetY(); }
INT32 Size(CWindow *Window, INT32 Axis) { return Axis == 0 ? Window->GetWidth() : Window->GetHeight(); }
VOID SetNear(CWindow *Window, INT32 Axis, INT32 Value) {
  if (Axis == 0) {
    Window->SetX(Value);
  } else {
    Window->SetY(Value);
  }
}

// Compares pointers without reading through Child, so Drop can test an entry of its sorted array
// against the live child list.
BOOLEAN IsChildOf(CWindow *Parent, CWindow *Child) {
  for (CWindow *Each = Parent->GetFirstChild(); Each != nullptr; Each = Each->GetNextSibling()) {
    if (Each == Child) return TRUE;
  }
  return FALSE;
}

// Grows an array of Count entries of Width bytes to room for at least Needed entries, by blocks.
BOOLEAN GrowBlockArray(VOID **Array, INT32 *Capacity, INT32 Needed, UINTN Width) {
  // Room enough is not sufficient alone: an array whose first allocation failed is still null and
  // must be allocated now.
  if (Needed <= *Capacity && *Array != nullptr) return TRUE;
  // Capacity goes up in whole blocks of 10 until Needed fits: 0 entries with 1 needed gives 10,
  // and 10 with 11 needed gives 20.
  INT32 Grown = *Capacity;
  while (Grown < Needed || Grown == 0) Grown += REORDER_ORDER_BLOCK;
  VOID *Bigger = AllocateZeroPool(Width * static_cast<UINTN>(Grown));
  // Array and Capacity are written only after the allocation succeeds, so on failure the caller
  // keeps its old entries and a matching capacity.
  if (Bigger == nullptr) return FALSE;
  if (*Array != nullptr) {
    // Copies the whole old capacity, since the number of entries in use is not known here. The
    // rest of the new array stays zero.
    CopyMem(Bigger, *Array, Width * static_cast<UINTN>(*Capacity));
    FreePool(*Array);
  }
  *Array = Bigger;
  *Capacity = Grown;
  return TRUE;
}

}  // namespace

//
// The shared machinery.
//
CReorderLayout::CReorderLayout()
    : Drag{nullptr, nullptr, 0, 0, 0, 0, 1, 0}, ReferenceCount(1), mDelegates(nullptr), mDelegateCount(0),
      mDelegateCapacity(0) {}

CReorderLayout::~CReorderLayout() {
  // The children may outlive the layout: their delegates stay on them but do nothing.
  for (UINTN Index = 0; Index < mDelegateCount; Index++) DropWindowDelegate(&mDelegates[Index], FALSE);
  FreePoolAndClear(&mDelegates);
}

VOID CReorderLayout::OnWindowDestroyed(CWindow *Window) {
  // The count starts at 1 and each attached observer adds one. The call that brings it to 0
  // deletes the layout, so nothing may use the layout after that call.
  if (--ReferenceCount > 0) return;
  CReorderLayout *Self = this;
  PoolDelete(&Self);
}

VOID CReorderLayout::MakeDraggable(CWindow *Child) {
  auto *Control = static_cast<CControl *>(Child->GetWidget());
  // A child without a widget is passed over here; a later layout pass calls this again and sets
  // the drag mode then.
  if (Control != nullptr) {
    Control->MoveByDrag = 1;
    Control->MoveTracker.Mode = DRAG_MODE_BOTH;
  }
}

VOID CReorderLayout::AdoptChild(CWindow *Window, CWindow *Child) {
  Child->SetPointerTarget(1);
  Child->SetQuietRefit(1);
  MakeDraggable(Child);
  // The newest child stands as the dragged one until DragStart looks for the topmost visible
  // child. Container is what the steps and the sorts walk later, so it must be set before they
  // run.
  Drag.Dragged = Child;
  Drag.Container = Window;
  // Three pointers a child are needed, so the array grows by 30, enough for ten children. With 30
  // stored, the eleventh child needs 33 and the capacity becomes 60.
  if (mDelegateCount + 3 > mDelegateCapacity) {
    UINTN Grown = mDelegateCapacity + 3 * REORDER_ORDER_BLOCK;
    auto *Bigger = static_cast<CWindowDelegate **>(AllocateZeroPool(sizeof(CWindowDelegate *) * Grown));
    if (Bigger == nullptr) return;
    if (mDelegates != nullptr) {
      CopyMem(Bigger, mDelegates, sizeof(CWindowDelegate *) * mDelegateCount);
      FreePool(mDelegates);
    }
    mDelegates = Bigger;
    mDelegateCapacity = Grown;
  }
  const UINT64 Masks[3] = {kMaskStepX, kMaskStepY, kMaskDragStart};
  const WINDOW_DELEGATE_ACTION Actions[3] = {RunStepX, RunStepY, RunDragStart};
  for (INT32 Index = 0; Index < 3; Index++) {
    CWindowDelegate *Delegate = RegisterWindowDelegate(Child, Masks[Index], this, Actions[Index]);
    // A delegate that could not be registered leaves no entry, so a child may own fewer than
    // three. ReleaseChild therefore matches entries by window and does not count on groups of
    // three.
    if (Delegate != nullptr) mDelegates[mDelegateCount++] = Delegate;
  }
}

VOID CReorderLayout::ReleaseChild(CWindow *Child) {
  Child->SetPointerTarget(0);
  Child->SetQuietRefit(0);
  auto *Control = static_cast<CControl *>(Child->GetWidget());
  if (Control != nullptr) {
    Control->MoveByDrag = 0;
    // The pointer target was cleared above, but a control that resizes by drag or scrolls
    // kinetically still needs pointer input after it leaves the layout.
    if (Control->ResizeByDrag || Control->KineticScrolling) Child->SetPointerTarget(1);
    Control->MoveTracker.Mode = DRAG_MODE_BOTH;
  }
  // Closes the gaps in place. Kept never runs ahead of Index, so no entry is overwritten before it
  // has been looked at.
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < mDelegateCount; Index++) {
    if (mDelegates[Index]->Window == Child) {
      DropWindowDelegate(&mDelegates[Index], TRUE);
    } else {
      mDelegates[Kept++] = mDelegates[Index];
    }
  }
  mDelegateCount = Kept;
  if (Drag.Dragged == Child) {
    // With no dragged child the steps do nothing. Refresh makes the next DragStart take a new home
    // instead of using the removed child's slot.
    Drag.Dragged = nullptr;
    Drag.Refresh = 1;
  }
  ForgetChild(Child);
}

VOID CReorderLayout::DragStart() {
  if (Drag.Container == nullptr) return;
  CWindow *Top = nullptr;
  // The search runs backwards because the last visible sibling counts as the topmost. AxisStep
  // relies on this choice when its scans stop at the dragged child.
  for (CWindow *Child = Drag.Container->GetLastChild(); Child != nullptr; Child = Child->GetPrevSibling()) {
    if (Child->GetVisible()) {
      Top = Child;
      break;
    }
  }
  if (Top == nullptr) return;
  // Home is taken again when another child is dragged, or when the same child was swapped and now
  // rests in a different slot. Otherwise the earlier home stays valid and is kept.
  if (Top != Drag.Dragged) {
    Drag.Dragged = Top;
    Drag.Refresh = 1;
  } else if (Drag.Swapped) {
    Drag.Swapped = 0;
    Drag.Refresh = 1;
  }
  if (Drag.Refresh) {
    Drag.HomeX = Top->GetX();
    Drag.HomeY = Top->GetY();
    Drag.Refresh = 0;
  }
}

BOOLEAN CReorderLayout::DragRunning() {
  if (Drag.Dragged == nullptr) return FALSE;
  auto *Control = static_cast<CControl *>(Drag.Dragged->GetWidget());
  return Control != nullptr && Control->MoveTracker.Dragging;
}

VOID CReorderLayout::StepX() {
  if (!DragRunning()) return;
  // A change of x is movement along the drag axis or across it, depending on the layout. AxisStep
  // may clamp and swap, while CrossStep only corrects the other coordinate.
  if (DragAxis() == 0) {
    AxisStep();
  } else {
    CrossStep();
  }
}

VOID CReorderLayout::StepY() {
  if (!DragRunning()) return;
  if (DragAxis() == 1) {
    AxisStep();
  } else {
    CrossStep();
  }
}

VOID CReorderLayout::SwapWith(CWindow *Child) {
  // The neighbour's slot is saved before either window moves, because the neighbour then goes to
  // home. With home at 10 and the neighbour at 110, the dragged child gets 110 and the neighbour
  // 10. PlaceDropped reads the saved slot later.
  Drag.SwapX = Child->GetX();
  Drag.SwapY = Child->GetY();
  CWindow *Dragged = Drag.Dragged;
  Dragged->SetX(Drag.SwapX);
  Dragged->SetY(Drag.SwapY);
  Child->SetX(Drag.HomeX);
  Child->SetY(Drag.HomeY);
  Drag.Swapped = 1;
}

VOID CReorderLayout::AxisStep() {
  CWindow *Dragged = Drag.Dragged;
  CWindow *Container = Drag.Container;
  // The dragged child may have left the container since the drag state was set; its coordinates
  // would then not compare with those of the children here.
  if (Dragged == nullptr || Container == nullptr || Dragged->GetParent() != Container) return;
  const INT32 Axis = DragAxis();
  const INT32 MarginValue = AxisMargin();
  const INT32 NearEdge = Near(Dragged, Axis);
  const INT32 Length = Size(Dragged, Axis);
  const INT32 Half = Length / 2;
  const INT32 Home = Axis == 0 ? Drag.HomeX : Drag.HomeY;
  const INT32 Limit = Size(Container, Axis) - MarginValue;
  // The margins come first: a step that has to push the child back inside does not look for a
  // neighbour to swap.
  if (NearEdge < MarginValue) {
    SetNear(Dragged, Axis, MarginValue);
  } else if (NearEdge + Length > Limit && NearEdge > MarginValue) {
    // A child longer than the room stays at the margin: pushed back past it, the clamp above
    // would move it again, and the two would take turns for ever.
    SetNear(Dragged, Axis, Limit - Length < MarginValue ? MarginValue : Limit - Length);
  } else if (NearEdge >= Home + Half) {
    // Forward move, by at least half the child's length. With home 10 and length 100, a near edge
    // of 60 qualifies and the far edge A is 160. A neighbour at 120 of length 80 has its middle at
    // 160, so it is swapped.
    Drag.Swapped = 0;
    const INT32 A = NearEdge + Length;
    // The scan ends at the dragged child. DragStart chose the last visible child, so what follows
    // it in the list was hidden. The first match in sibling order is swapped, and the break limits
    // a scan to one swap.
    for (CWindow *Child = Container->GetFirstChild(); Child != nullptr && Child != Dragged;
         Child = Child->GetNextSibling()) {
      if (!Child->GetVisible()) continue;
      INT32 ChildNear = Near(Child, Axis);
      if (ChildNear > Home && ChildNear + Size(Child, Axis) / 2 <= A) {
        SwapWith(Child);
        break;
      }
    }
  } else if (NearEdge + Half <= Home) {
    // Backward move, measured with the near edge. With home 210 and length 100, a near edge of 150
    // qualifies since 150 + 50 is at most 210. A neighbour at 110 of length 100 has its middle at
    // 160, not below 150, so it is swapped.
    Drag.Swapped = 0;
    const INT32 A = NearEdge;
    for (CWindow *Child = Container->GetFirstChild(); Child != nullptr && Child != Dragged;
         Child = Child->GetNextSibling()) {
      if (!Child->GetVisible()) continue;
      INT32 ChildNear = Near(Child, Axis);
      if (ChildNear < Home && ChildNear + Size(Child, Axis) / 2 >= A) {
        SwapWith(Child);
        break;
      }
    }
  }
}

VOID CReorderLayout::PlaceDropped() {
  CWindow *Dragged = Drag.Dragged;
  if (Dragged == nullptr) return;
  // Swapped is left set here, which tells the next DragStart that the child's home has changed.
  if (Drag.Swapped) {
    Dragged->SetX(Drag.SwapX);
    Dragged->SetY(Drag.SwapY);
  } else {
    Dragged->SetX(Drag.HomeX);
    Dragged->SetY(Drag.HomeY);
  }
}

//
// The flow layout.
//
CFlowReorderLayout::CFlowReorderLayout()
    : MarginLeft(0), MarginTop(0), SpacingX(0), RowSpacing(0), AddedCount(0), Order(nullptr), OrderCapacity(0) {
  // If this first allocation fails, Order stays null and OnChildAdded tries again through the same
  // helper.
  GrowBlockArray(reinterpret_cast<VOID **>(&Order), &OrderCapacity, REORDER_ORDER_BLOCK, sizeof(CWindow *));
}

CFlowReorderLayout::~CFlowReorderLayout() { FreePoolAndClear(&Order); }

VOID CFlowReorderLayout::OnWindowResized(CWindow *Window) {
  INT32 X = MarginLeft;
  INT32 Y = MarginTop;
  INT32 RowHeight = 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    // Hidden children are made draggable too, so they are ready when they are shown, although they
    // take no place in the rows.
    MakeDraggable(Child);
    if (!Child->GetVisible()) continue;
    // The spacing after a child counts as part of the room it needs. With width 300, margin and
    // spacing 10 and children 90 wide, the first two start at 10 and 110; the third would need 210
    // + 100 = 310 and starts a new row.
    if (Window->GetWidth() < X + Child->GetWidth() + SpacingX) {
      X = MarginLeft;
      // The next row starts below the tallest visible child of the finished row.
      Y += RowHeight + RowSpacing;
      RowHeight = 0;
    }
    Child->SetX(X);
    Child->SetY(Y);
    if (Child->GetHeight() > RowHeight) RowHeight = Child->GetHeight();
    X += Child->GetWidth() + SpacingX;
  }
}

VOID CFlowReorderLayout::OnChildAdded(CWindow *Window, CWindow *Child) {
  // The order array grows with the children, so every child takes part in the sort.
  if (!GrowBlockArray(reinterpret_cast<VOID **>(&Order), &OrderCapacity, AddedCount + 1, sizeof(CWindow *))) return;
  AdoptChild(Window, Child);
  // SortByX uses the id as its "already taken" mark and skips children whose id is not 0, so a new
  // child must start at 0.
  Child->SetId(0);
  OnWindowResized(Window);
  AddedCount++;
}

VOID CFlowReorderLayout::OnChildRemoved(CWindow *Window, CWindow *Child) {
  ReleaseChild(Child);
  // A child turned away by OnChildAdded for lack of memory was not counted, so the count is held
  // at 0.
  if (AddedCount > 0) AddedCount--;
  OnWindowResized(Window);
}

VOID CFlowReorderLayout::CrossStep() {
  CWindow *Dragged = Drag.Dragged;
  CWindow *Container = Drag.Container;
  if (Dragged == nullptr || Container == nullptr || Dragged->GetParent() != Container) return;
  // MarginTop also serves as the bottom margin. With a container 200 high, a margin of 10 and a
  // child 50 high, y is kept between 10 and 140.
  if (Dragged->GetY() < MarginTop) {
    Dragged->SetY(MarginTop);
  } else if (Dragged->GetY() + Dragged->GetHeight() > Container->GetHeight() - MarginTop) {
    Dragged->SetY(Container->GetHeight() - MarginTop - Dragged->GetHeight());
  }
}

INT32 CFlowReorderLayout::SortByX() {
  if (Drag.Container == nullptr || Order == nullptr) return 0;
  INT32 Count = 0;
  for (INT32 Index = 0; Index < AddedCount && Index < OrderCapacity; Index++) {
    CWindow *Best = nullptr;
    for (CWindow *Child = Drag.Container->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
      if (!Child->GetVisible() || Child->GetId() != 0) continue;
      // Selection by smallest x. The strict comparison leaves children at equal x in sibling
      // order.
      if (Best == nullptr || Child->GetX() < Best->GetX()) Best = Child;
    }
    // Fewer visible children than were added (one hidden since): the order is that much shorter.
    if (Best == nullptr) break;
    Best->SetId(1);
    Order[Count++] = Best;
  }
  // Clears the marks again; a child left at 1 would be missing from the next sort.
  for (INT32 Index = 0; Index < Count; Index++) Order[Index]->SetId(0);
  return Count;
}

VOID CFlowReorderLayout::Drop(CItemControl *Owner) {
  // The child must be in its slot before the sort, which would otherwise order it by where the
  // pointer let go.
  PlaceDropped();
  INT32 Count = SortByX();
  if (Owner != nullptr && Count > 0) Owner->ReorderFocusList(Order, Count);
}

//
// The line layout.
//
CLineReorderLayout::CLineReorderLayout()
    : Orientation(0), Margin(0), Spacing(0), AddedCount(0), ExtentY(-1), ExtentX(-1), SortedIds(nullptr),
      SortedWindows(nullptr), SortedCount(0), OrderCapacity(0) {
  GrowOrder(REORDER_ORDER_BLOCK);
}

CLineReorderLayout::~CLineReorderLayout() {
  FreePoolAndClear(&SortedIds);
  FreePoolAndClear(&SortedWindows);
}

BOOLEAN CLineReorderLayout::GrowOrder(INT32 Needed) {
  if (Needed <= OrderCapacity && SortedIds != nullptr && SortedWindows != nullptr) return TRUE;
  // Each array grows from its own copy of the capacity, so OrderCapacity changes only when both
  // have grown. After a half-done growth the next call starts again from the smaller value, which
  // both arrays still cover.
  INT32 IdCapacity = OrderCapacity;
  INT32 WindowCapacity = OrderCapacity;
  if (!GrowBlockArray(reinterpret_cast<VOID **>(&SortedIds), &IdCapacity, Needed, sizeof(UINT16))) return FALSE;
  if (!GrowBlockArray(reinterpret_cast<VOID **>(&SortedWindows), &WindowCapacity, Needed, sizeof(CWindow *))) {
    // The id array grew alone: its old entries are kept, and the capacity stays the smaller one.
    return FALSE;
  }
  OrderCapacity = WindowCapacity;
  return TRUE;
}

VOID CLineReorderLayout::OnWindowResized(CWindow *Window) {
  const INT32 Axis = Orientation == 1 ? 1 : 0;
  INT32 Position = Margin;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    MakeDraggable(Child);
    if (!Child->GetVisible()) continue;
    SetNear(Child, Axis, Position);
    Position += Size(Child, Axis) + Spacing;
  }
  CWindow *First = Window->GetFirstChild();
  CWindow *Last = Window->GetLastChild();
  INT32 NearEdge = First != nullptr && First->GetVisible() ? Near(First, Axis) : 0;
  INT32 FarEdge = Last != nullptr && Last->GetVisible() ? Near(Last, Axis) + Size(Last, Axis) : 0;
  // The extent covers the line with a margin at both ends. With margin 10, spacing 5 and children
  // of 50 and 30, the edges are 10 and 95, and 95 + 20 - 10 gives 105. Without children both edges
  // are 0, and so is the extent.
  INT32 Extent = FarEdge == NearEdge ? 0 : FarEdge + 2 * Margin - NearEdge;
  if (Axis == 1) {
    ExtentY = Extent;
  } else {
    ExtentX = Extent;
  }
}

VOID CLineReorderLayout::OnChildAdded(CWindow *Window, CWindow *Child) {
  if (!GrowOrder(AddedCount + 1)) return;
  AdoptChild(Window, Child);
  OnWindowResized(Window);
  AddedCount++;
  // Home is read after the layout pass, so it holds the slot the child was just given. CrossStep
  // holds the dragged child to this home across the line.
  Drag.HomeX = Child->GetX();
  Drag.HomeY = Child->GetY();
}

VOID CLineReorderLayout::OnChildRemoved(CWindow *Window, CWindow *Child) {
  ReleaseChild(Child);
  if (AddedCount > 0) AddedCount--;
  OnWindowResized(Window);
}

VOID CLineReorderLayout::ForgetChild(CWindow *Child) {
  INT32 Kept = 0;
  for (INT32 Index = 0; Index < SortedCount; Index++) {
    // Both arrays are compacted together, so an id and its window keep the same index and no
    // pointer to the removed child remains.
    if (SortedWindows[Index] == Child) continue;
    SortedIds[Kept] = SortedIds[Index];
    SortedWindows[Kept++] = SortedWindows[Index];
  }
  SortedCount = Kept;
}

VOID CLineReorderLayout::CrossStep() {
  CWindow *Dragged = Drag.Dragged;
  if (Dragged == nullptr || Drag.Container == nullptr || Dragged->GetParent() != Drag.Container) return;
  if (Orientation == 1) {
    // Pins the coordinate across the line to home, and writes it only when it differs.
    if (Dragged->GetX() != Drag.HomeX) Dragged->SetX(Drag.HomeX);
  } else {
    if (Dragged->GetY() != Drag.HomeY) Dragged->SetY(Drag.HomeY);
  }
}

INT32 CLineReorderLayout::Sort() {
  SortedCount = 0;
  if (Drag.Container == nullptr || SortedIds == nullptr || SortedWindows == nullptr) return 0;
  const INT32 Axis = Orientation == 1 ? 1 : 0;
  for (INT32 Index = 0; Index < AddedCount && Index < OrderCapacity; Index++) {
    CWindow *Best = nullptr;
    for (CWindow *Child = Drag.Container->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
      BOOLEAN Taken = FALSE;
      for (INT32 Seen = 0; Seen < SortedCount && !Taken; Seen++) {
        // Here the ids are reported to the callback and cannot serve as marks, so a child is taken
        // when its id is already in the list. Ids are compared in 16 bits: 5 and 65541 count as
        // equal, and only one of those children is entered. Hidden children take part as well.
        Taken = SortedIds[Seen] == static_cast<UINT16>(Child->GetId());
      }
      if (Taken) continue;
      if (Best == nullptr || Near(Child, Axis) < Near(Best, Axis)) Best = Child;
    }
    if (Best == nullptr) break;
    SortedIds[SortedCount] = static_cast<UINT16>(Best->GetId());
    SortedWindows[SortedCount++] = Best;
  }
  return SortedCount;
}

VOID CLineReorderLayout::Drop(CItemControl *Owner) {
  CWindow *Container = Drag.Container;
  if (Container == nullptr) return;
  PlaceDropped();
  INT32 Count = Sort();
  // Relink only an order that names every child once (equal ids leave some out).
  INT32 Children = 0;
  for (CWindow *Child = Container->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) Children++;
  BOOLEAN Complete = Count == Children && Count > 0;
  // Relinking from a list with a missing, foreign or repeated window would lose children or tie
  // the sibling chain into a loop, so each entry must be a present child and differ from those
  // before it.
  for (INT32 Index = 0; Complete && Index < Count; Index++) {
    Complete = IsChildOf(Container, SortedWindows[Index]);
    for (INT32 Other = 0; Complete && Other < Index; Other++) Complete = SortedWindows[Other] != SortedWindows[Index];
  }
  if (Complete) {
    Container->SetFirstChild(SortedWindows[0]);
    for (INT32 Index = 0; Index < Count; Index++) {
      // Both directions of the chain are rewritten, with null at the two ends, and the container's
      // first and last child are set to match. Later layout passes follow this chain, so the new
      // order lasts.
      SortedWindows[Index]->SetPrevSibling(Index > 0 ? SortedWindows[Index - 1] : nullptr);
      SortedWindows[Index]->SetNextSibling(Index + 1 < Count ? SortedWindows[Index + 1] : nullptr);
    }
    Container->SetLastChild(SortedWindows[Count - 1]);
  }
  Count = Sort();
  if (Owner == nullptr) return;
  if (Count > 0) Owner->ReorderFocusList(SortedWindows, Count);
  // A UserData with all bits set suppresses the report. The callback gets the sorted ids without
  // their count, and runs after the focus list has the new order. The id array still belongs to
  // the layout.
  if (Owner->EventCallback != nullptr && Owner->UserData != reinterpret_cast<VOID *>(~static_cast<UINTN>(0))) {
    ITEM_EVENT Event[1] = {ITEM_EVENT_ACTIVATE};
    Owner->EventCallback(Owner->UserData, Event, SortedIds, 0);
  }
}

// The item array, the three general layout managers and the window-change delegate.
#include "gui/layout/LayoutManager.h"

#include "engine/seams/ScreensSeam.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

//
// Item array.
//
BOOLEAN InitItemArray(LAYOUT_ITEM_ARRAY *Array) {
  Array->Count = 0;
  Array->Capacity = LAYOUT_ITEM_BLOCK;
  // The pool is zeroed and has one slot beyond the capacity, 201 for 200 windows, so the
  // terminator is there without being written.
  Array->Items = static_cast<CWindow **>(AllocateZeroPool(sizeof(CWindow *) * (LAYOUT_ITEM_BLOCK + 1)));
  if (Array->Items == nullptr) {
    // With Items null and a capacity of 0, the next append tries the allocation again.
    Array->Capacity = 0;
    return FALSE;
  }
  return TRUE;
}

BOOLEAN AppendToItemArray(LAYOUT_ITEM_ARRAY *Array, CWindow *Item) {
  if (Array->Items == nullptr && !InitItemArray(Array)) return FALSE;
  if (Array->Count >= Array->Capacity) {
    // The count is 16-bit: an array that cannot count one more entry refuses it.
    if (Array->Count == 0xFFFF) return FALSE;
    UINT64 Grown = Array->Capacity + LAYOUT_ITEM_BLOCK;
    // The new block is obtained before the old one is freed, so a failure here leaves the array
    // and its items intact. Growing from 200 gives 401 zeroed slots, of which the first 200 are
    // copied.
    auto *Items = static_cast<CWindow **>(AllocateZeroPool(sizeof(CWindow *) * (Grown + 1)));
    if (Items == nullptr) return FALSE;
    CopyMem(Items, Array->Items, sizeof(CWindow *) * Array->Capacity);
    FreePool(Array->Items);
    Array->Items = Items;
    Array->Capacity = Grown;
  }
  Array->Items[Array->Count++] = Item;
  return TRUE;
}

VOID RemoveFromItemArray(LAYOUT_ITEM_ARRAY *Array, CWindow *Item) {
  if (Array->Items == nullptr) return;
  // Entries are packed in place and keep their order, which ApplyItemOrder depends on. Removing A
  // from A, B, A, C leaves B, C and Kept at 2; the two slots behind them are then cleared so that
  // no stale window remains.
  UINT16 Kept = 0;
  for (UINT16 Index = 0; Index < Array->Count; Index++) {
    if (Array->Items[Index] != Item) Array->Items[Kept++] = Array->Items[Index];
  }
  for (UINT16 Index = Kept; Index < Array->Count; Index++) Array->Items[Index] = nullptr;
  Array->Count = Kept;
}

VOID FreeItemArray(LAYOUT_ITEM_ARRAY *Array) {
  FreePoolAndClear(&Array->Items);
  Array->Count = 0;
  Array->Capacity = 0;
}

INT32 MeasureContentExtent(CWindow *Window, INT32 Margin, BOOLEAN UpToFirstHidden) {
  BOOLEAN Any = FALSE;
  INT32 Top = 0;
  INT32 Bottom = 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (!Child->GetVisible()) {
      if (UpToFirstHidden) break;
      continue;
    }
    INT32 ChildTop = Child->GetY();
    INT32 ChildBottom = ChildTop + Child->GetHeight();
    // Any makes the first counted child set both limits. Without it, Top would stay at its initial
    // 0 when the first child starts at 10.
    if (!Any || ChildTop < Top) Top = ChildTop;
    if (!Any || ChildBottom > Bottom) Bottom = ChildBottom;
    Any = TRUE;
  }
  // This also covers a window with no counted child, which gets 0 without the margins. Children at
  // 10 to 30 and 40 to 70 with a margin of 5 give 70 - 10 + 10 = 70.
  if (Bottom == Top) return 0;
  return Bottom - Top + 2 * Margin;
}

//
// Linear list.
//
CListLayout::CListLayout() : Orientation(0), StartOffset(0), Spacing(0), Array{}, ReferenceCount(1) {
  InitItemArray(&Array);
}

CListLayout::~CListLayout() { FreeItemArray(&Array); }

// Places children by walking the sibling links, not the item array. Only the coordinate along the
// orientation is set; the other one keeps its value. With an offset of 10, a spacing of 5 and
// widths of 100 and 50, the children get X 10 and 115.
VOID CListLayout::OnWindowResized(CWindow *Window) {
  INT32 Position = StartOffset;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    // Hidden and hand-placed children are not moved and take up no room in the line.
    if (!Child->GetVisible() || Child->GetQuietRefit()) continue;
    if (Orientation != 0) {
      Child->SetY(Position);
      Position += Child->GetHeight() + Spacing;
    } else {
      Child->SetX(Position);
      Position += Child->GetWidth() + Spacing;
    }
  }
}

VOID CListLayout::OnChildAdded(CWindow *Window, CWindow *Child) {
  AppendToItemArray(&Array, Child);
  OnWindowResized(Window);
}

VOID CListLayout::OnChildRemoved(CWindow *Window, CWindow *Child) {
  // The removed child leaves the array at once, so that a later relink never names it.
  RemoveFromItemArray(&Array, Child);
  OnWindowResized(Window);
}

VOID CListLayout::OnWindowDestroyed(CWindow *Window) {
  // The manager deletes itself when the last reference goes, so callers must not touch it after a
  // call that may be the last. PoolDelete takes the address of a pointer, hence the local copy of
  // this.
  if (--ReferenceCount > 0) return;
  CListLayout *Self = this;
  PoolDelete(&Self);
}

// Rebuilds the window's child chain from the item array and then lays out in the new order. The
// array has to hold each child once: one that is not in it drops out of the chain.
VOID CListLayout::ApplyItemOrder(CWindow *Window) {
  if (Array.Items == nullptr || Array.Count == 0 || Array.Items[0] == nullptr) return;
  Window->SetFirstChild(Array.Items[0]);
  CWindow *Previous = nullptr;
  UINT16 Index = 0;
  for (; Index < Array.Count && Array.Items[Index] != nullptr; Index++) {
    CWindow *Item = Array.Items[Index];
    Item->SetPrevSibling(Previous);
    Item->SetNextSibling(Index + 1 < Array.Count ? Array.Items[Index + 1] : nullptr);
    Previous = Item;
  }
  Window->SetLastChild(Previous);
  OnWindowResized(Window);
}

//
// Tree indent.
//
CTreeLayout::CTreeLayout()
    : MarginLeft(0), MarginTop(0), SpacingX(0), SpacingY(0), ContentExtent(-1), Array{}, AddedCount(0),
      CurrentIndex(0), ReferenceCount(1) {
  InitItemArray(&Array);
}

CTreeLayout::~CTreeLayout() { FreeItemArray(&Array); }

// Unlike the linear list, this also places children with QuietRefit set. With a top margin of 5, a
// spacing of 2 and heights of 20 and 30, the children get Y 5 and 27, and the extent is 57 - 5 +
// 10 = 62.
VOID CTreeLayout::OnWindowResized(CWindow *Window) {
  INT32 Y = MarginTop;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    if (!Child->GetVisible()) continue;
    Child->SetX(MarginLeft + 20);
    Child->SetY(Y);
    Y += Child->GetHeight() + SpacingY;
  }
  ContentExtent = MeasureContentExtent(Window, MarginTop, FALSE);
}

VOID CTreeLayout::OnChildAdded(CWindow *Window, CWindow *Child) {
  AppendToItemArray(&Array, Child);
  OnWindowResized(Window);
  AddedCount++;
}

VOID CTreeLayout::OnChildRemoved(CWindow *Window, CWindow *Child) {
  RemoveFromItemArray(&Array, Child);
  OnWindowResized(Window);
  AddedCount--;
}

VOID CTreeLayout::OnWindowDestroyed(CWindow *Window) {
  if (--ReferenceCount > 0) return;
  CTreeLayout *Self = this;
  PoolDelete(&Self);
}

//
// First-fit placement.
//
namespace {

struct FIT_RECT {
  // Right and Bottom lie just outside the rectangle: X 5 and a width of 10 give Left 5 and Right
  // 15.
  INT32 Left, Top, Right, Bottom;
};

FIT_RECT RectOf(CWindow *Window) {
  return {Window->GetX(), Window->GetY(), Window->GetX() + Window->GetWidth(), Window->GetY() + Window->GetHeight()};
}

// Overlap with positive area only: touching edges and empty rectangles do not count.
BOOLEAN Intersects(const FIT_RECT &A, const FIT_RECT &B) {
  if (A.Left >= A.Right || A.Top >= A.Bottom || B.Left >= B.Right || B.Top >= B.Bottom) return FALSE;
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// Returns the first overlap in array order, not the nearest one. The pointer leads into the
// caller's array.
const FIT_RECT *FirstHit(const FIT_RECT *Obstacles, UINTN Count, const FIT_RECT &Rect) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Intersects(Obstacles[Index], Rect)) return &Obstacles[Index];
  }
  return nullptr;
}

}  // namespace

CFirstFitLayout::CFirstFitLayout()
    : MarginLeft(0), MarginTop(0), GapX(0), RowGap(0), ContentExtent(-1), Array{}, Mode(0), ReferenceCount(1) {
  InitItemArray(&Array);
}

CFirstFitLayout::~CFirstFitLayout() { FreeItemArray(&Array); }

// Puts each child at a starting corner and moves it past whatever it hits until it hits nothing.
// Visibility is not tested, so hidden children are placed and take up room too.
VOID CFirstFitLayout::OnWindowResized(CWindow *Window) {
  UINTN Children = 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) Children++;
  if (Children == 0) {
    ContentExtent = 0;
    return;
  }
  // Room for every child: each one is an obstacle for the ones placed after it.
  auto *Obstacles = static_cast<FIT_RECT *>(AllocateZeroPool(sizeof(FIT_RECT) * Children));
  // Without memory for the obstacles, the children and ContentExtent keep their last values.
  if (Obstacles == nullptr) return;
  UINTN Count = 0;
  for (CWindow *Child = Window->GetFirstChild(); Child != nullptr; Child = Child->GetNextSibling()) {
    // Hand-placed children go in before any placing starts, so they are avoided wherever they
    // stand in the child order.
    if (Child->GetQuietRefit()) Obstacles[Count++] = RectOf(Child);
  }
  const BOOLEAN BottomRight = Mode == FIRST_FIT_MODE_BOTTOM_RIGHT;
  // From the bottom right the children are taken last to first, so the last child gets the corner.
  CWindow *Child = BottomRight ? Window->GetLastChild() : Window->GetFirstChild();
  for (; Child != nullptr; Child = BottomRight ? Child->GetPrevSibling() : Child->GetNextSibling()) {
    if (Child->GetQuietRefit()) continue;
    INT32 W = Child->GetWidth();
    INT32 H = Child->GetHeight();
    // A child of 100 by 50 in a window of 400 by 300 starts at X 290, Y 250 from the bottom right.
    INT32 X = BottomRight ? Window->GetWidth() - W - 10 : MarginLeft;
    INT32 Y = BottomRight ? Window->GetHeight() - H : MarginTop;
    // Every move goes right (or left) of an obstacle or below it, so the walk ends; the bound
    // only guards against windows of absurd sizes.
    for (UINTN Step = 0; Step <= 4 * Count + 4; Step++) {
      const FIT_RECT *Hit = FirstHit(Obstacles, Count, {X, Y, X + W, Y + H});
      if (Hit == nullptr) break;
      if (BottomRight) {
        // An obstacle whose left edge is at 290 sends a child 100 wide to X 175.
        X = Hit->Left - W - 15;
        if (X < 0) {
          X = MarginLeft;
          Y = Hit->Bottom + RowGap;
        }
      } else {
        X = Hit->Right + GapX;
        // In a window 300 wide with a margin of 10 and a gap of 5, three children 100 wide go as
        // follows: the first to X 10, the second to 115, and the third would reach from 220 to
        // 320, so it returns to X 10 below the second.
        if (X + W > Window->GetWidth()) {
          X = MarginLeft;
          Y = Hit->Bottom + RowGap;
        }
      }
    }
    Child->SetX(X);
    Child->SetY(Y);
    if (Count < Children) Obstacles[Count++] = {X, Y, X + W, Y + H};
  }
  // The extent stops at the first hidden child in child order, although the children after it were
  // placed as well.
  ContentExtent = MeasureContentExtent(Window, MarginTop, TRUE);
  FreePool(Obstacles);
}

VOID CFirstFitLayout::OnChildAdded(CWindow *Window, CWindow *Child) {
  AppendToItemArray(&Array, Child);
  OnWindowResized(Window);
}

VOID CFirstFitLayout::OnChildRemoved(CWindow *Window, CWindow *Child) {
  RemoveFromItemArray(&Array, Child);
  OnWindowResized(Window);
}

VOID CFirstFitLayout::OnWindowDestroyed(CWindow *Window) {
  if (--ReferenceCount > 0) return;
  CFirstFitLayout *Self = this;
  PoolDelete(&Self);
}

//
// Attaching.
//
VOID ApplyLayoutValues(CLayoutManager *Manager, const INT32 *LayoutValues) {
  // Entries 2 to 7 are read, so the array needs at least eight values. The cast cuts off the
  // fraction: 5 at a factor of 1.5 becomes 7.
  Manager->SetMarginLeft(static_cast<INT32>(static_cast<float>(LayoutValues[2]) * gLayoutScaleX));
  Manager->SetMarginTop(static_cast<INT32>(static_cast<float>(LayoutValues[3]) * gLayoutScaleY));
  Manager->SetSpacingX(static_cast<INT32>(static_cast<float>(LayoutValues[4]) * gLayoutScaleX));
  Manager->SetSpacingY(static_cast<INT32>(static_cast<float>(LayoutValues[5]) * gLayoutScaleY));
  Manager->SetStartOffset(static_cast<INT32>(static_cast<float>(LayoutValues[6]) * gLayoutScaleX));
  Manager->SetSpacing(static_cast<INT32>(static_cast<float>(LayoutValues[7]) * gLayoutScaleX));
}

VOID AttachLayoutManager(CWindow *Window, CLayoutManager *Manager, const INT32 *LayoutValues) {
  if (Window == nullptr || Manager == nullptr) return;
  if (LayoutValues != nullptr) ApplyLayoutValues(Manager, LayoutValues);
  Window->SetObserver(Manager);
  Manager->OnWindowResized(Window);
  // This must come after the attachment, which raises the count from 1 to 2. The call brings it
  // back to 1, leaving the window's reference; made earlier, it would reach 0 and delete the
  // manager.
  Manager->OnWindowDestroyed(Window);  // The creation reference.
}

//
// Window-change delegates.
//
VOID CWindowDelegateListener::Acquire() { mOwner->AddRef(); }
// The listener is a member of the delegate and has no count of its own, so a reference to it keeps
// the whole delegate alive.
VOID CWindowDelegateListener::Release() { mOwner->Release(); }
VOID CWindowDelegateListener::Notify() { mOwner->Post(); }

CWindowDelegate *RegisterWindowDelegate(CWindow *Window, UINT64 Mask, VOID *Owner, WINDOW_DELEGATE_ACTION Action) {
  if (Window == nullptr) return nullptr;
  CWindowDelegate *Delegate = PoolNew<CWindowDelegate>(Owner, Window, Action);
  if (Delegate == nullptr) return nullptr;
  Window->AddListener(Delegate->Listener(), Mask);  // The window's reference.
  return Delegate;
}

VOID DropWindowDelegate(CWindowDelegate **Delegate, BOOLEAN Unregister) {
  if (Delegate == nullptr || *Delegate == nullptr) return;
  CWindowDelegate *Dropped = *Delegate;
  *Delegate = nullptr;
  // A call that is already posted may still run later; with Owner null, Invoke does nothing.
  Dropped->Owner = nullptr;
  if (Unregister && Dropped->Window != nullptr) Dropped->Window->RemoveListener(Dropped->Listener());
  // Release comes last because it may free the delegate, whose Window and listener are still used
  // above.
  Dropped->Release();
}

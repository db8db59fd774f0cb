// Drag-and-drop layouts: the flow rows, the line with its extent, real drags through the
// controls' move trackers that swap neighbours and report the new order, the clamps at the
// container's ends, and order arrays that grow past ten children.
#include "gui/layout/ReorderLayout.h"

#include "gui/app/Application.h"
#include "tests/gui/layout/LayoutTestSupport.h"

using layouttest::Children;
using layouttest::Flush;
using layouttest::Root;

namespace {

// A focus list that records the orders it is given.
class OrderRecorder final : public CKeyListener {
 public:
  VOID MoveFocusBlock(CWindow **Windows, INT32 Count) override { orders.emplace_back(Windows, Windows + Count); }
  std::vector<std::vector<CWindow *>> orders;
};

std::vector<std::vector<UINT16>> *gReports = nullptr;
INT32 gReportCount = 3;

UINTN RecordOrder(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  if (Event[0] == ITEM_EVENT_ACTIVATE && gReports != nullptr) {
    auto *Ids = static_cast<UINT16 *>(Pointer);
    gReports->emplace_back(Ids, Ids + gReportCount);
  }
  return 0;
}

// The container of a reorderable list: its pointer release drops the dragged child.
class ListContainer : public CItemControl {
 public:
  ListContainer(CWindow *Parent, CReorderLayout *Manager) : CItemControl(Parent), layout(Manager) {
    Window->SetWidth(100);
    Window->SetHeight(200);
    InnerWindow->SetWidth(100);
    InnerWindow->SetHeight(200);
    AttachLayoutManager(InnerWindow, Manager, nullptr);
  }
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override {
    layout->Drop(this);
    return TRUE;
  }
  CReorderLayout *layout;
};

struct List {
  List(CReorderLayout *Manager, INT32 Count, INT32 Width, INT32 Height, bool Ids = true) {
    slot = RegisterKeyListener(GetApplication(), &focus);
    container = PoolNew<ListContainer>(root.window, Manager);
    container->Release();
    static int UserData = 0;
    container->SetUserData(&UserData);
    container->SetEventCallback(RecordOrder);
    for (INT32 Index = 0; Index < Count; Index++) {
      auto *Item = PoolNew<CItemControl>(container->InnerWindow);
      Item->Release();
      if (Ids) Item->Window->SetId(Index + 1);  // The bound values' ids (line lists only).
      Item->Window->SetWidth(Width);
      Item->Window->SetHeight(Height);
      items.push_back(Item);
    }
    Flush();
  }
  ~List() { UnregisterKeyListener(GetApplication(), slot, &focus); }

  // Presses an item at an absolute point, moves the pointer by (Dx, Dy) in steps, releases.
  void DragBy(CItemControl *Item, INT32 Dx, INT32 Dy, INT32 Steps, bool Release = true) {
    CApplication *Application = GetApplication();
    INT32 X = Item->Window->GetAbsoluteX() + 2;
    INT32 Y = Item->Window->GetAbsoluteY() + 2;
    Application->PointerX = X;
    Application->PointerY = Y;
    Item->OnPointerPress(2, 2, 1, Item->Window);
    Flush();
    for (INT32 Step = 1; Step <= Steps; Step++) {
      Item->MoveTracker.OnPointerMove(X + Dx * Step / Steps, Y + Dy * Step / Steps);
      Flush();
    }
    if (Release) {
      Item->OnPointerRelease(2, 2, 1, Item->Window);
      Flush();
    }
  }

  std::vector<INT32> Ys() {
    std::vector<INT32> Result;
    for (CItemControl *Item : items) Result.push_back(Item->Window->Y);
    return Result;
  }

  Root root;
  OrderRecorder focus;
  INT32 slot;
  ListContainer *container;
  std::vector<CItemControl *> items;
};

CLineReorderLayout *VerticalLine(INT32 Margin, INT32 Spacing) {
  auto *Layout = PoolNew<CLineReorderLayout>();
  Layout->SetOrientation(1);
  Layout->SetStartOffset(Margin);
  Layout->SetSpacing(Spacing);
  return Layout;
}

}  // namespace

TEST(LineReorderLayout, AddedChildrenAreDraggableAndLaidOutInALine) {
  auto *Layout = VerticalLine(5, 2);
  List L(Layout, 3, 80, 20);
  EXPECT_EQ(L.Ys(), (std::vector<INT32>{5, 27, 49}));
  EXPECT_EQ(Layout->AddedCount, 3);
  EXPECT_EQ(Layout->ExtentY, 69 + 10 - 5);
  for (CItemControl *Item : L.items) {
    EXPECT_EQ(Item->Window->PointerTarget, 1);
    EXPECT_EQ(Item->Window->QuietRefit, 1);
    EXPECT_EQ(Item->MoveByDrag, 1);
    EXPECT_EQ(Item->MoveTracker.Mode, DRAG_MODE_BOTH);
  }
}

TEST(LineReorderLayout, ADragDownPastTheNextMiddleSwapsAndReportsTheNewOrder) {
  std::vector<std::vector<UINT16>> Reports;
  gReports = &Reports;
  auto *Layout = VerticalLine(5, 2);
  List L(Layout, 3, 80, 20);
  CItemControl *A = L.items[0];
  CItemControl *B = L.items[1];
  CItemControl *C = L.items[2];
  // Down by 15: A's top (20) passes home + half (15), its bottom (40) the middle of B (37).
  L.DragBy(A, 0, 15, 3);
  EXPECT_EQ(A->Window->Y, 27);  // Into B's slot.
  EXPECT_EQ(B->Window->Y, 5);   // B took A's home.
  EXPECT_EQ(C->Window->Y, 49);
  EXPECT_EQ(Children(L.container->InnerWindow), (std::vector<CWindow *>{B->Window, A->Window, C->Window}));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (std::vector<UINT16>{2, 1, 3}));
  ASSERT_EQ(L.focus.orders.size(), 1u);
  EXPECT_EQ(L.focus.orders[0], (std::vector<CWindow *>{B->Window, A->Window, C->Window}));

  // Then C up past both: the order becomes C, B, A.
  L.DragBy(C, 0, -44, 4);
  EXPECT_EQ(C->Window->Y, 5);
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[1], (std::vector<UINT16>{3, 2, 1}));
  EXPECT_EQ(L.Ys(), (std::vector<INT32>{49, 27, 5}));
  gReports = nullptr;
}

TEST(LineReorderLayout, ADragWithoutASwapReturnsHomeAndStillReports) {
  std::vector<std::vector<UINT16>> Reports;
  gReports = &Reports;
  auto *Layout = VerticalLine(5, 2);
  List L(Layout, 3, 80, 20);
  L.DragBy(L.items[1], 30, 6, 2);  // Less than half its height; sideways moves are undone.
  EXPECT_EQ(L.Ys(), (std::vector<INT32>{5, 27, 49}));
  EXPECT_EQ(L.items[1]->Window->X, 0);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (std::vector<UINT16>{1, 2, 3}));
  gReports = nullptr;
}

TEST(LineReorderLayout, TheDraggedChildStaysInsideTheMargins) {
  auto *Layout = VerticalLine(5, 2);
  List L(Layout, 3, 80, 20);
  CItemControl *A = L.items[0];
  L.DragBy(A, 0, -30, 1, false);
  EXPECT_EQ(A->Window->Y, 5);  // Above the margin: back at it.
  A->OnPointerRelease(0, 0, 1, A->Window);
  Flush();
  CItemControl *C = L.items[2];
  L.DragBy(C, 0, 400, 1, false);
  EXPECT_EQ(C->Window->Y + C->Window->Height, 200 - 5);  // Far edge at the container's end less the margin.
  C->OnPointerRelease(0, 0, 1, C->Window);
}

TEST(LineReorderLayout, AHorizontalLineNeverMovesADraggedChildVertically) {
  std::vector<std::vector<UINT16>> Reports;
  gReports = &Reports;
  auto *Layout = PoolNew<CLineReorderLayout>();
  Layout->SetOrientation(0);
  Layout->SetStartOffset(0);
  Layout->SetSpacing(0);
  List L(Layout, 3, 30, 20);
  EXPECT_EQ(L.items[2]->Window->X, 60);
  EXPECT_EQ(Layout->ExtentX, 90);
  L.DragBy(L.items[0], 20, 50, 2);
  EXPECT_EQ(L.items[0]->Window->Y, 0);
  EXPECT_EQ(L.items[0]->Window->X, 30);
  EXPECT_EQ(L.items[1]->Window->X, 0);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (std::vector<UINT16>{2, 1, 3}));
  gReports = nullptr;
}

TEST(LineReorderLayout, OrderArraysGrowPastTenChildren) {
  std::vector<std::vector<UINT16>> Reports;
  gReports = &Reports;
  gReportCount = 12;
  auto *Layout = VerticalLine(0, 0);
  List L(Layout, 12, 80, 10);
  EXPECT_EQ(Layout->AddedCount, 12);
  EXPECT_GE(Layout->OrderCapacity, 12);
  L.DragBy(L.items[0], 0, 6, 1);  // Past B's middle.
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (std::vector<UINT16>{2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(L.focus.orders[0].size(), 12u);
  gReportCount = 3;
  gReports = nullptr;
}

TEST(LineReorderLayout, ARemovedChildIsNoLongerDraggableNorSorted) {
  std::vector<std::vector<UINT16>> Reports;
  gReports = &Reports;
  gReportCount = 2;
  auto *Layout = VerticalLine(5, 2);
  List L(Layout, 3, 80, 20);
  CItemControl *B = L.items[1];
  B->AddRef();
  B->Window->AddRef();
  L.container->InnerWindow->RemoveChild(B->Window);
  EXPECT_EQ(B->Window->PointerTarget, 0);
  EXPECT_EQ(B->Window->QuietRefit, 0);
  EXPECT_EQ(B->MoveByDrag, 0);
  EXPECT_EQ(Layout->AddedCount, 2);
  EXPECT_EQ(L.items[2]->Window->Y, 27);
  B->Window->SetY(3);  // Its delegates are gone: nothing runs.
  Flush();
  L.DragBy(L.items[0], 0, 2, 1);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (std::vector<UINT16>{1, 3}));
  CWindow *Window = B->Window;
  B->Release();
  Window->Release();
  gReportCount = 3;
  gReports = nullptr;
}

TEST(FlowReorderLayout, RowsAndASidewaysDragReordersByX) {
  auto *Layout = PoolNew<CFlowReorderLayout>();
  Layout->SetMarginLeft(4);
  Layout->SetMarginTop(3);
  Layout->SetSpacingX(2);
  Layout->SetSpacingY(5);
  List L(Layout, 4, 30, 20, false);
  // 100 wide: three fit in a row (4 + 3 x 32 = 100), the fourth wraps.
  EXPECT_EQ(L.items[0]->Window->X, 4);
  EXPECT_EQ(L.items[1]->Window->X, 36);
  EXPECT_EQ(L.items[2]->Window->X, 68);
  EXPECT_EQ(L.items[3]->Window->X, 4);
  EXPECT_EQ(L.items[3]->Window->Y, 28);
  for (CItemControl *Item : L.items) EXPECT_EQ(Item->Window->Id, 0);
  // The first dragged right past the second's middle: they swap; vertical moves stay inside.
  L.DragBy(L.items[0], 20, -40, 2);
  EXPECT_EQ(L.items[0]->Window->X, 36);
  EXPECT_EQ(L.items[1]->Window->X, 4);
  EXPECT_EQ(L.items[0]->Window->Y, 3);
  ASSERT_EQ(L.focus.orders.size(), 1u);
  // By x, first in child order on a tie.
  EXPECT_EQ(L.focus.orders[0], (std::vector<CWindow *>{L.items[1]->Window, L.items[3]->Window, L.items[0]->Window,
                                                       L.items[2]->Window}));
  for (CItemControl *Item : L.items) EXPECT_EQ(Item->Window->Id, 0);
}

TEST(FlowReorderLayout, AHiddenChildShortensTheOrder) {
  auto *Layout = PoolNew<CFlowReorderLayout>();
  List L(Layout, 3, 20, 20, false);
  L.items[1]->Window->SetVisible(0);
  Flush();
  L.DragBy(L.items[0], 1, 0, 1);
  ASSERT_EQ(L.focus.orders.size(), 1u);
  EXPECT_EQ(L.focus.orders[0].size(), 2u);
}

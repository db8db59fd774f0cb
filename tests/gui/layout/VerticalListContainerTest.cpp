// The vertical list container: Up and Down with their scrolling and the Home and End fallbacks,
// PageUp and PageDown by the page rules, Home, End and the preview End, revealing the focus,
// the relayout event and what is passed up.
#include "gui/layout/VerticalListContainer.h"

#include "tests/gui/layout/ListTestSupport.h"

using listtest::Make;
using listtest::Row;
using listtest::Screen;
using listtest::Settle;

namespace {

// A list 200 x 100 at the screen's top-left with Count rows of RowHeight.
struct List {
  explicit List(int Count, INT32 RowHeight = 30) {
    list = Make<CVerticalListContainer>(screen.outer->Window);
    list->Window->SetWidth(200);
    list->Window->SetHeight(100);
    for (int Index = 0; Index < Count; Index++) rows.push_back(screen.AddRow(list->GetContentWindow(), 200, RowHeight));
    Settle();
  }
  void FocusRow(int Index) {
    SetFocus(GetApplication(), rows[Index]->Window);
    Settle();
  }
  INT32 ListY() { return list->ListWindow->GetY(); }
  void ScrollTo(INT32 Y) { list->ListWindow->SetY(Y); }
  CWindow *Focused() { return screen.Focused(); }

  Screen screen;
  CVerticalListContainer *list;
  std::vector<Row *> rows;
};

}  // namespace

TEST(VerticalListContainer, BuildsAClippedScrollingListThatFitsItsRows) {
  List L(10);
  EXPECT_TRUE(L.list->IsKindOf(kClassVerticalListContainer));
  EXPECT_EQ(L.list->GetContentWindow(), L.list->ListWindow);
  EXPECT_EQ(L.list->ScrollView->Mode, SCROLL_VIEW_VERTICAL);
  EXPECT_EQ(L.list->ScrollView->GetWindow()->GetHeight(), 100);
  EXPECT_EQ(L.list->ScrollView->GetWindow()->GetWidth(), 200);
  EXPECT_EQ(L.list->ListWindow->GetWidth(), 200);
  EXPECT_EQ(L.list->ListWindow->GetHeight(), 300);
  EXPECT_EQ(L.rows[9]->Window->GetY(), 270);
  // Start offset and spacing (attributes 346 and 347).
  ctltest::AttributeList Attributes;
  Attributes.Add32(346, 5).Add32(347, 2);
  L.list->ApplyItemAttributes(Attributes.Build());
  EXPECT_EQ(L.rows[0]->Window->GetY(), 5);
  EXPECT_EQ(L.rows[1]->Window->GetY(), 37);
}

TEST(VerticalListContainer, DownAndUpMoveTheFocusAndScrollItIntoView) {
  List L(10);
  L.FocusRow(2);
  EXPECT_EQ(L.list->Window->GetLinkedWindow(), L.rows[2]->Window);
  // Row 3 (90-120) reaches below the view: the list scrolls it to the bottom edge.
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_DOWN));
  EXPECT_EQ(L.Focused(), L.rows[3]->Window);
  Settle();
  EXPECT_EQ(L.ListY(), -20);
  // Up to row 2, fully shown: no scroll; and Up reports what Down reports.
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_UP));
  Settle();
  EXPECT_EQ(L.Focused(), L.rows[2]->Window);
  EXPECT_EQ(L.ListY(), -20);
  // Up to row 0 (above the view) scrolls it to the top edge.
  L.FocusRow(1);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_UP));
  Settle();
  EXPECT_EQ(L.Focused(), L.rows[0]->Window);
  EXPECT_EQ(L.ListY(), 0);
}

TEST(VerticalListContainer, ARowKeyReachesTheListThroughTheScrollView) {
  List L(10);
  L.FocusRow(4);
  // The focus group hands Down to the focused row, whose base posts it up.
  L.screen.focus.OnKeyAction(KEY_ACTION_DOWN);
  Settle();
  EXPECT_EQ(L.Focused(), L.rows[5]->Window);
  EXPECT_EQ(L.ListY(), -80);
}

TEST(VerticalListContainer, UpOnTheFirstRowRunsHome) {
  List L(10);
  L.FocusRow(0);
  L.ScrollTo(-50);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_UP));
  Settle();
  EXPECT_EQ(L.ListY(), 0);
  EXPECT_EQ(L.Focused(), L.rows[0]->Window);
}

TEST(VerticalListContainer, UpWithoutALinkedWindowIsHandledAndDoesNothing) {
  List L(10);
  L.ScrollTo(-50);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_UP));
  Settle();
  EXPECT_EQ(L.ListY(), -50);
  EXPECT_EQ(L.Focused(), nullptr);
}

TEST(VerticalListContainer, DownOnTheLastRowRunsEnd) {
  List L(10);
  L.FocusRow(9);
  L.ScrollTo(0);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_DOWN));
  Settle();
  EXPECT_EQ(L.ListY(), -200);
  EXPECT_EQ(L.Focused(), L.rows[9]->Window);
}

TEST(VerticalListContainer, PageKeysTable) {
  struct Case {
    const char *name;
    KEY_ACTION key;
    INT32 startY;
    INT32 endY;
    int focused;  // -1: the focus stays on row 0.
  };
  const Case Cases[] = {
      // The page stops at the top of row 3, which straddles the bottom edge.
      {"down from the top", KEY_ACTION_PAGE_DOWN, 0, -90, 4},
      // Less than a page left: exactly to the end.
      {"down near the end", KEY_ACTION_PAGE_DOWN, -180, -200, 7},
      {"down at the end", KEY_ACTION_PAGE_DOWN, -200, -200, -1},
      // Row 6 straddles the top edge by 10: the page is 90.
      {"up from the end", KEY_ACTION_PAGE_UP, -200, -110, 4},
      {"up near the top", KEY_ACTION_PAGE_UP, -40, 0, 1},
      {"up at the top", KEY_ACTION_PAGE_UP, 0, 0, -1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    List L(10);
    L.FocusRow(0);
    L.ScrollTo(C.startY);
    EXPECT_TRUE(L.list->OnKey(C.key));
    EXPECT_EQ(L.ListY(), C.endY);  // At once, without an animation.
    EXPECT_EQ(L.Focused(), L.rows[C.focused < 0 ? 0 : C.focused]->Window);
  }
}

// A move made at once while the list still scrolls towards the row that Up or Down focused: the
// list stays where the move put it, with the focused row in view.
TEST(VerticalListContainer, AMoveAtOnceEndsAScrollStillRunning) {
  struct Case {
    const char *name;
    INT32 startY;
    int startRow;
    KEY_ACTION step;  // Starts the scroll animation.
    KEY_ACTION key;   // Key action 0: the screens reveal row `revealed` instead.
    int revealed;
    INT32 endY;
    int focused;
  };
  const Case Cases[] = {
      {"page down after down", 0, 2, KEY_ACTION_DOWN, KEY_ACTION_PAGE_DOWN, 0, -90, 4},
      {"page up after up", -200, 7, KEY_ACTION_UP, KEY_ACTION_PAGE_UP, 0, -110, 4},
      {"reveal after down", 0, 2, KEY_ACTION_DOWN, KEY_ACTION_NONE, 8, -170, 3},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    List L(10);
    L.ScrollTo(C.startY);
    L.FocusRow(C.startRow);
    EXPECT_TRUE(L.list->OnKey(C.step));
    if (C.key != KEY_ACTION_NONE) {
      EXPECT_TRUE(L.list->OnKey(C.key));
    } else {
      gFocusedWindow = L.rows[C.revealed]->Window;
      L.list->OnEvent(GUI_EVENT_REVEAL_FOCUS);
    }
    // Halfway through the scroll's time and at its end.
    guitest::AdvanceMs(50);
    GetAnimationManager()->TickAnimations();
    EXPECT_EQ(L.ListY(), C.endY);
    Settle();
    EXPECT_EQ(L.ListY(), C.endY);
    EXPECT_EQ(L.Focused(), L.rows[C.focused]->Window);
  }
}

TEST(VerticalListContainer, AListNoTallerThanItsViewIgnoresThePageKeys) {
  List L(3);
  L.FocusRow(1);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_PAGE_DOWN));
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_PAGE_UP));
  EXPECT_EQ(L.ListY(), 0);
  EXPECT_EQ(L.Focused(), L.rows[1]->Window);
}

TEST(VerticalListContainer, ARowTallerThanTheViewStillPagesByTheView) {
  List L(3, 250);
  L.FocusRow(0);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_PAGE_DOWN));
  EXPECT_EQ(L.ListY(), -100);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_PAGE_UP));
  EXPECT_EQ(L.ListY(), 0);
}

TEST(VerticalListContainer, HomeEndAndThePreviewEnd) {
  List L(10);
  L.FocusRow(5);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_END));
  Settle();
  EXPECT_EQ(L.ListY(), -200);
  EXPECT_EQ(L.Focused(), L.rows[9]->Window);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_HOME));
  Settle();
  EXPECT_EQ(L.ListY(), 0);
  EXPECT_EQ(L.Focused(), L.rows[0]->Window);
  // Code 25 scrolls to the end but only notifies the last row.
  int Ins = L.rows[9]->focusIns;
  EXPECT_TRUE(L.list->OnKey(static_cast<KEY_ACTION>(25)));
  Settle();
  EXPECT_EQ(L.ListY(), -200);
  EXPECT_EQ(L.Focused(), L.rows[0]->Window);
  EXPECT_EQ(L.rows[9]->focusIns, Ins + 1);
  // The last focusable row when the last rows take no focus.
  L.rows[9]->Window->SetFocusable(0);
  EXPECT_TRUE(L.list->OnKey(KEY_ACTION_END));
  Settle();
  EXPECT_EQ(L.Focused(), L.rows[8]->Window);
  EXPECT_FALSE(L.list->OnKey(KEY_ACTION_ENTER));
}

TEST(VerticalListContainer, EventsRunTheKeysRevealTheFocusAndPassTheRestUp) {
  List L(10);
  L.FocusRow(1);
  L.screen.outer->events.clear();
  L.list->OnEvent(GUI_EVENT_END);
  Settle();
  EXPECT_EQ(L.Focused(), L.rows[9]->Window);
  L.list->OnEvent(GUI_EVENT_PAGE_UP);
  EXPECT_EQ(L.ListY(), -110);
  // Reveal: the focused row lies below the view; it is aligned to the bottom at once.
  L.ScrollTo(0);
  gFocusedWindow = L.rows[5]->Window;
  L.list->OnEvent(GUI_EVENT_REVEAL_FOCUS);
  EXPECT_EQ(L.ListY(), -80);
  // Fully shown: nothing moves.
  gFocusedWindow = L.rows[4]->Window;
  L.list->OnEvent(GUI_EVENT_REVEAL_FOCUS);
  EXPECT_EQ(L.ListY(), -80);
  gFocusedWindow = L.rows[0]->Window;
  L.list->OnEvent(GUI_EVENT_REVEAL_FOCUS);
  EXPECT_EQ(L.ListY(), 0);
  L.screen.outer->events.clear();
  L.list->OnEvent(GUI_EVENT_FOCUS_OUT);
  L.list->OnEvent(GUI_EVENT_LEFT);
  L.list->OnEvent(GUI_EVENT_TAB);
  EXPECT_EQ(L.screen.outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_LEFT, GUI_EVENT_TAB}));
}

TEST(VerticalListContainer, RelayoutReappliesTheParentsOrderAndPassesItUp) {
  Screen S;
  CWindow *Holder = PoolNew<CWindow>(S.outer->Window);
  auto *Layout = PoolNew<CListLayout>();
  Layout->SetOrientation(1);
  AttachLayoutManager(Holder, Layout, nullptr);
  auto *First = Make<CVerticalListContainer>(Holder);
  First->Window->SetHeight(40);
  auto *Second = Make<CVerticalListContainer>(Holder);
  Second->Window->SetHeight(40);
  EXPECT_EQ(Second->Window->GetY(), 40);
  // The item order puts the second list first again after the window's children were swapped.
  Holder->MoveChildToEnd(First->Window);
  S.outer->events.clear();
  Second->OnEvent(GUI_EVENT_RELAYOUT);
  EXPECT_EQ(Holder->GetFirstChild(), First->Window);
  EXPECT_EQ(First->Window->GetY(), 0);
  EXPECT_EQ(S.outer->events, std::vector<GUI_EVENT>{GUI_EVENT_RELAYOUT});
}

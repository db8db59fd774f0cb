// The scroll panel (navigation by layout mode, the highlight and the screens' focus events, its
// heights), the drawer (the corner that opens it, the slide in and out, the focus list) and the
// two reorderable lists (keys over the focus list, scrolling, ids from the bound value, drops).
#include "gui/layout/AnimatedListContainer.h"
#include "gui/layout/ListContainer.h"
#include "gui/layout/ScrollPanel.h"

#include "gui/controls/ValueText.h"
#include "platform/Library/MemoryLib.h"
#include "tests/gui/layout/ListTestSupport.h"

using listtest::Make;
using listtest::Row;
using listtest::Screen;
using listtest::Settle;

namespace {

struct EventLog {
  std::vector<std::vector<ITEM_EVENT>> records;  // First three elements of each record.
  std::vector<VOID *> pointers;
};
EventLog *gEvents = nullptr;

UINTN RecordEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  gEvents->records.push_back({Event[0], Event[0] == ITEM_EVENT_PANEL_FOCUS && Pointer != nullptr ? Event[2] : 0});
  gEvents->pointers.push_back(Pointer);
  return 0;
}

struct Panel {
  explicit Panel(INT32 Mode) {
    panel = Make<CScrollPanel>(screen.outer->Window);
    ctltest::AttributeList Attributes;
    Attributes.Add32(303, 300).Add32(304, 100).Add32(PANEL_ATTRIBUTE_LAYOUT_MODE, Mode).Add32(336, 0xFF112233).Add32(
        337, 0xFF445566);
    panel->ApplyItemAttributes(Attributes.Build());
    for (int Index = 0; Index < 3; Index++) controls.push_back(screen.AddRow(panel->GetContentWindow(), 50, 20));
    Settle();
  }
  Screen screen;
  CScrollPanel *panel;
  std::vector<Row *> controls;
};

}  // namespace

TEST(ScrollPanel, NavigationByLayoutMode) {
  struct Case {
    INT32 mode;
    int from;
    GUI_EVENT event;
    int focused;  // -1: unchanged.
    bool postedUp;
  };
  const Case Cases[] = {
      {0, 1, GUI_EVENT_LEFT, -1, true},    // Mode 0 passes Left and Right to its ancestors.
      {0, 1, GUI_EVENT_RIGHT, -1, true},
      {0, 1, GUI_EVENT_TAB, -1, true},
      {1, 1, GUI_EVENT_RIGHT, 2, false},
      {1, 0, GUI_EVENT_LEFT, 2, false},    // Wraps to the last control.
      {1, 2, GUI_EVENT_TAB, 0, false},     // Tab wraps forwards in mode 1.
      {3, 2, GUI_EVENT_RIGHT, 0, false},
      {3, 1, GUI_EVENT_TAB, -1, true},
      {1, 1, GUI_EVENT_PANEL_IGNORED, -1, false},
      {1, 1, GUI_EVENT_PAGE_DOWN, -1, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.mode << " from " << C.from << " event 0x" << std::hex << C.event);
    Panel P(C.mode);
    SetFocus(GetApplication(), P.controls[C.from]->Window);
    P.screen.outer->events.clear();
    P.panel->OnEvent(C.event);
    EXPECT_EQ(P.screen.Focused(), P.controls[C.focused < 0 ? C.from : C.focused]->Window);
    bool Posted = false;
    for (GUI_EVENT Event : P.screen.outer->events) Posted = Posted || Event == C.event;
    EXPECT_EQ(Posted, C.postedUp);
  }
}

TEST(ScrollPanel, AWrapOverNothingFocusableEndsAtOnce) {
  Panel P(1);
  for (Row *Control : P.controls) Control->Window->SetFocusable(0);
  P.panel->OnEvent(GUI_EVENT_RIGHT);
  P.panel->OnEvent(GUI_EVENT_LEFT);
  P.panel->OnEvent(GUI_EVENT_TAB);
  EXPECT_EQ(P.screen.Focused(), nullptr);
}

TEST(ScrollPanel, HighlightFollowsFocusAndHover) {
  Panel P(0);
  EventLog Log;
  gEvents = &Log;
  P.panel->SetEventCallback(RecordEvent);
  CWindow *Highlight = P.panel->HighlightWindow;
  // Hovered while not focused: the hover colour.
  P.panel->OnEvent(GUI_EVENT_HOVER);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0xFF445566u);
  P.panel->OnEvent(GUI_EVENT_LEAVE);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0u);
  // The focus coming in through a control: the focused colour and event 3 without a pointer.
  SetFocus(GetApplication(), P.controls[0]->Window);
  EXPECT_EQ(P.panel->Window->GetLinkedWindow(), P.controls[0]->Window);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0xFF112233u);
  EXPECT_EQ(P.panel->Focused, 1);
  // Hovered while focused keeps the focused colour; leaving keeps it too.
  P.panel->OnEvent(GUI_EVENT_HOVER);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0xFF112233u);
  P.panel->OnEvent(GUI_EVENT_LEAVE);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0xFF112233u);
  // The focus leaving: no highlight, and event 3 whose pointer names the record's third element.
  P.panel->OnEvent(GUI_EVENT_FOCUS_OUT);
  EXPECT_EQ(Highlight->GetBackgroundColor(), 0u);
  EXPECT_EQ(P.panel->Focused, 0);
  ASSERT_GE(Log.records.size(), 2u);
  EXPECT_EQ(Log.records.front(), (std::vector<ITEM_EVENT>{ITEM_EVENT_PANEL_FOCUS, 0}));
  EXPECT_EQ(Log.pointers.front(), nullptr);
  EXPECT_EQ(Log.records.back(), (std::vector<ITEM_EVENT>{ITEM_EVENT_PANEL_FOCUS, ITEM_EVENT_PANEL_FOCUS}));
  gEvents = nullptr;
}

TEST(ScrollPanel, AFocusedStateImageIsDrawnInsteadOfTheHighlight) {
  Panel P(0);
  ctltest::AttributeList Attributes;
  Attributes.Add32(303, 300).Add32(304, 100).Add16(373, 7).Add32(336, 0xFF112233);
  P.panel->ApplyItemAttributes(Attributes.Build());
  P.panel->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(P.panel->Window->GetDrawBackgroundImage(), 1);
  EXPECT_EQ(P.panel->HighlightWindow->GetBackgroundColor(), 0u);
  P.panel->OnEvent(GUI_EVENT_FOCUS_OUT);
  EXPECT_EQ(P.panel->Window->GetDrawBackgroundImage(), 0);
}

TEST(ScrollPanel, SizesOfTheInnerContentAndHighlightWindows) {
  Panel P(0);
  EXPECT_EQ(P.panel->ContentWindow->GetWidth(), 300);
  EXPECT_EQ(P.panel->HighlightWindow->GetWidth(), 300);
  EXPECT_EQ(P.panel->InnerWindow->GetHeight(), 100);
  EXPECT_EQ(P.panel->HighlightWindow->GetHeight(), 94);
  EXPECT_EQ(P.panel->HighlightWindow->GetY(), 3);
  // The highlight lies under the content window.
  EXPECT_EQ(P.panel->InnerWindow->GetFirstChild(), P.panel->HighlightWindow);
  P.panel->Window->SetHeight(5);
  EXPECT_EQ(P.panel->HighlightWindow->GetHeight(), 0);
  // A panel that fits its height takes the layout's content extent: three 50-wide controls in a
  // row with a top margin of 4.
  Screen S;
  auto *Fit = Make<CScrollPanel>(S.outer->Window);
  ctltest::AttributeList Attributes;
  Attributes.Add32(303, 300).Add8(330, 1).Add32(343, 4);
  Fit->ApplyItemAttributes(Attributes.Build());
  for (int Index = 0; Index < 3; Index++) S.AddRow(Fit->GetContentWindow(), 50, 20);
  Settle();
  EXPECT_EQ(Fit->InnerWindow->GetHeight(), 28);
  EXPECT_EQ(Fit->ContentWindow->GetHeight(), 28);
  EXPECT_EQ(Fit->HighlightWindow->GetHeight(), 22);
  EXPECT_EQ(Fit->Window->GetHeight(), 28);
}

//
// The drawer.
//
namespace {

struct Drawer {
  Drawer() {
    drawer = Make<CAnimatedListContainer>(screen.outer->Window);
    ctltest::AttributeList Attributes;
    Attributes.Add32(301, 600).Add32(302, 50).Add32(303, 200).Add32(304, 300).Add32(340, 0).Add32(347, 5);
    drawer->ApplyItemAttributes(Attributes.Build());
    for (int Index = 0; Index < 3; Index++) items.push_back(screen.AddRow(drawer->GetContentWindow(), 200, 40));
    Settle();
  }
  FOCUS_NODE *Node(int Index) { return screen.focus.FindNode(items[Index]->Window); }
  Screen screen;
  CAnimatedListContainer *drawer;
  std::vector<Row *> items;
};

}  // namespace

TEST(AnimatedListContainer, LaysOutItsItemsAndStartsClosed) {
  Drawer D;
  EXPECT_EQ(D.drawer->ContentWindow->GetVisible(), 0);
  EXPECT_EQ(D.items[1]->Window->GetY(), 45);
  EXPECT_EQ(D.drawer->ContentWindow->GetHeight(), 300);
  EXPECT_EQ(D.drawer->Open, 0);
}

TEST(AnimatedListContainer, OnlyTheTopRightCornerOpensIt) {
  Drawer D;
  for (auto Point : {std::pair<INT32, INT32>{100, 10}, {179, 10}, {190, 21}}) {
    EXPECT_TRUE(D.drawer->OnHover(Point.first, Point.second, 0, D.drawer->Window));
    EXPECT_EQ(D.drawer->Open, 0);
    EXPECT_EQ(D.drawer->Animating, 0);
  }
  D.drawer->OnHover(180, 20, 0, D.drawer->Window);
  EXPECT_EQ(D.drawer->Open, 1);
}

TEST(AnimatedListContainer, SlidesInAndOutAndEnablesItsItemsWhileOpen) {
  Drawer D;
  listtest::ReservedCounter Counter;
  INT32 Slot = RegisterKeyListener(GetApplication(), &Counter);
  D.drawer->OnHover(195, 5, 0, D.drawer->Window);
  EXPECT_EQ(D.drawer->Animating, 1);
  EXPECT_EQ(D.drawer->ContentWindow->GetVisible(), 1);
  ASSERT_NE(D.Node(0), nullptr);
  EXPECT_EQ(D.Node(0)->Enabled, 1);
  GetAnimationManager()->TickAnimations();
  EXPECT_EQ(D.drawer->Window->GetX(), 800);  // Starts one width to the right of home.
  guitest::AdvanceMs(350);
  GetAnimationManager()->TickAnimations();
  INT32 Midway = D.drawer->Window->GetX();
  EXPECT_GT(Midway, 600);
  EXPECT_LT(Midway, 800);
  // Hovering again while it slides does nothing.
  D.drawer->OnHover(195, 5, 0, D.drawer->Window);
  Settle();
  EXPECT_EQ(D.drawer->Window->GetX(), 600);
  EXPECT_EQ(D.drawer->Animating, 0);
  // Leaving to the right of home keeps it open; to the left closes it.
  D.drawer->OnLeave(10, 10, 0, D.drawer->Window);
  EXPECT_EQ(D.drawer->Open, 1);
  D.drawer->OnLeave(-1, 10, 0, D.drawer->Window);
  EXPECT_EQ(D.drawer->Open, 0);
  EXPECT_EQ(D.Node(0)->Enabled, 0);
  EXPECT_EQ(Counter.calls, 0);
  Settle();
  EXPECT_EQ(D.drawer->Window->GetX(), 600);
  EXPECT_EQ(D.drawer->Window->GetVisible(), 0);
  EXPECT_EQ(D.drawer->ContentWindow->GetVisible(), 0);
  EXPECT_EQ(Counter.calls, 1);
  UnregisterKeyListener(GetApplication(), Slot, &Counter);
}

TEST(AnimatedListContainer, UpAndDownAreHandledOnlyWhenTheyMoveTheFocus) {
  Drawer D;
  D.drawer->OnHover(195, 5, 0, D.drawer->Window);
  Settle();
  SetFocus(GetApplication(), D.items[0]->Window);
  EXPECT_FALSE(D.drawer->OnKey(KEY_ACTION_UP));
  EXPECT_TRUE(D.drawer->OnKey(KEY_ACTION_DOWN));
  EXPECT_EQ(D.screen.Focused(), D.items[1]->Window);
  D.drawer->OnEvent(GUI_EVENT_DOWN);
  EXPECT_EQ(D.screen.Focused(), D.items[2]->Window);
  EXPECT_FALSE(D.drawer->OnKey(KEY_ACTION_DOWN));
  EXPECT_FALSE(D.drawer->OnKey(KEY_ACTION_LEFT));
  D.screen.outer->events.clear();
  D.drawer->OnEvent(GUI_EVENT_LEFT);
  EXPECT_EQ(D.screen.outer->events, std::vector<GUI_EVENT>{GUI_EVENT_LEFT});
}

//
// The reorderable lists.
//
TEST(ListContainer, KeysWalkTheFocusListWithoutWrapping) {
  Screen S;
  auto *List = Make<CListContainer>(S.outer->Window);
  List->Window->SetWidth(300);
  List->Window->SetHeight(100);
  std::vector<Row *> Items;
  for (int Index = 0; Index < 3; Index++) Items.push_back(S.AddRow(List->GetContentWindow(), 80, 30));
  EXPECT_EQ(List->GetContentWindow()->GetWidth(), 300);
  SetFocus(GetApplication(), Items[0]->Window);
  EXPECT_FALSE(List->OnKey(KEY_ACTION_LEFT));
  EXPECT_TRUE(List->OnKey(KEY_ACTION_RIGHT));
  EXPECT_TRUE(List->OnKey(KEY_ACTION_DOWN));
  EXPECT_EQ(S.Focused(), Items[2]->Window);
  EXPECT_FALSE(List->OnKey(KEY_ACTION_RIGHT));
  EXPECT_TRUE(List->OnKey(KEY_ACTION_HOME));
  EXPECT_EQ(S.Focused(), Items[0]->Window);
  EXPECT_TRUE(List->OnKey(KEY_ACTION_END));
  EXPECT_EQ(S.Focused(), Items[2]->Window);
  EXPECT_FALSE(List->OnKey(KEY_ACTION_ENTER));
}

namespace {

struct PriorityList {
  explicit PriorityList(INT32 Orientation) {
    list = Make<CScrollListContainer>(screen.outer->Window);
    ctltest::AttributeList Attributes;
    Attributes.Add32(303, 200).Add32(304, 100).Add32(340, static_cast<UINT32>(Orientation)).Add32(341, 0);
    list->ApplyItemAttributes(Attributes.Build());
    for (int Index = 0; Index < 5; Index++) items.push_back(screen.AddRow(list->GetContentWindow(), 200, 40));
    Settle();
  }
  Screen screen;
  CScrollListContainer *list;
  std::vector<Row *> items;
};

}  // namespace

// Where the list must stand after Window got the focus: moved so that the window's far edge
// (Forward) or near edge meets the view's when it lies outside, else where it stands.
INT32 Expected(CScrollListContainer *List, CWindow *Window, BOOLEAN Vertical, BOOLEAN Forward) {
  CWindow *View = List->InnerWindow;
  INT32 Position = Vertical ? List->ListWindow->GetY() : List->ListWindow->GetX();
  INT32 Near = Vertical ? Window->GetAbsoluteY() - View->GetAbsoluteY() : Window->GetAbsoluteX() - View->GetAbsoluteX();
  INT32 Size = Vertical ? Window->GetHeight() : Window->GetWidth();
  INT32 ViewSize = Vertical ? View->GetHeight() : View->GetWidth();
  if (Forward && Near + Size > ViewSize) return Position + ViewSize - (Near + Size);
  if (!Forward && Near < 0) return Position - Near;
  return Position;
}

TEST(ScrollListContainer, AVerticalListScrollsItsItemsAndPassesTheEndsUp) {
  PriorityList P(0);
  EXPECT_EQ(P.list->ScrollView->GetWindow()->GetHeight(), 100);
  CWindow *First = P.list->ListWindow->GetFirstChild();
  SetFocus(GetApplication(), First);
  for (CWindow *Next = First->GetNextSibling(); Next != nullptr; Next = Next->GetNextSibling()) {
    INT32 Want = Expected(P.list, Next, TRUE, TRUE);
    EXPECT_TRUE(P.list->OnKey(KEY_ACTION_DOWN));
    Settle();
    EXPECT_EQ(P.screen.Focused(), Next);
    EXPECT_EQ(P.list->ListWindow->GetY(), Want);
  }
  for (CWindow *Previous = P.list->ListWindow->GetLastChild()->GetPrevSibling(); Previous != nullptr;
       Previous = Previous->GetPrevSibling()) {
    INT32 Want = Expected(P.list, Previous, TRUE, FALSE);
    EXPECT_TRUE(P.list->OnKey(KEY_ACTION_UP));
    Settle();
    EXPECT_EQ(P.screen.Focused(), Previous);
    EXPECT_EQ(P.list->ListWindow->GetY(), Want);
  }
  // Up and Left at the first item post Up.
  P.screen.outer->events.clear();
  EXPECT_TRUE(P.list->OnKey(KEY_ACTION_UP));
  EXPECT_TRUE(P.list->OnKey(KEY_ACTION_LEFT));
  EXPECT_EQ(P.screen.outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_UP, GUI_EVENT_UP}));
  // In the vertical orientation Left and Right events go up; End runs the key.
  P.screen.outer->events.clear();
  P.list->OnEvent(GUI_EVENT_RIGHT);
  INT32 Want = Expected(P.list, P.items[4]->Window, TRUE, TRUE);
  P.list->OnEvent(GUI_EVENT_END);
  Settle();
  EXPECT_EQ(P.screen.Focused(), P.items[4]->Window);
  EXPECT_EQ(P.list->ListWindow->GetY(), Want);
  P.list->ListWindow->SetY(-30);
  P.list->ResetListScroll();
  EXPECT_EQ(P.list->ListWindow->GetY(), 0);
  P.list->OnEvent(GUI_EVENT_FOCUS_OUT);
  EXPECT_EQ(P.screen.outer->events.front(), static_cast<GUI_EVENT>(GUI_EVENT_RIGHT));
  EXPECT_EQ(P.screen.outer->events.back(), static_cast<GUI_EVENT>(GUI_EVENT_FOCUS_IN));
}

TEST(ScrollListContainer, AHorizontalListTakesLeftAndRightAndPassesUpAndDownUp) {
  PriorityList P(1);
  CWindow *First = P.list->ListWindow->GetFirstChild();
  SetFocus(GetApplication(), First);
  P.screen.outer->events.clear();
  P.list->OnEvent(GUI_EVENT_DOWN);
  EXPECT_EQ(P.screen.outer->events, std::vector<GUI_EVENT>{GUI_EVENT_DOWN});
  EXPECT_EQ(P.screen.Focused(), First);
  CWindow *Next = First->GetNextSibling();
  INT32 Want = Expected(P.list, Next, FALSE, TRUE);
  P.list->OnEvent(GUI_EVENT_RIGHT);
  Settle();
  EXPECT_EQ(P.screen.Focused(), Next);
  EXPECT_EQ(P.list->ListWindow->GetX(), Want);
}

std::vector<UINT16> *gReportedIds = nullptr;

UINTN RecordIds(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  if (Event[0] == ITEM_EVENT_ACTIVATE && Pointer != nullptr) {
    gReportedIds->assign(static_cast<UINT16 *>(Pointer), static_cast<UINT16 *>(Pointer) + 5);
  }
  return 0;
}

// The screens build a priority list in one go: the items are made and sized, and the list takes
// its length, before any deferred step runs. The items then lie one after the other in their
// order, and a release without a drag reports that order.
TEST(ScrollListContainer, AListBuiltInOneGoKeepsItsItemsInOrder) {
  for (INT32 Orientation : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "orientation " << Orientation);
    BOOLEAN Vertical = Orientation == 0;
    PriorityList P(Orientation);
    for (size_t Index = 0; Index < P.items.size(); Index++) {
      CWindow *Item = P.items[Index]->Window;
      EXPECT_EQ(Vertical ? Item->GetY() : Item->GetX(), static_cast<INT32>(Index) * (Vertical ? 40 : 200));
      Item->SetId(static_cast<INT32>(Index) + 1);
    }
    EXPECT_EQ(Vertical ? P.list->ListWindow->GetHeight() : P.list->ListWindow->GetWidth(), Vertical ? 200 : 1000);
    std::vector<UINT16> Ids;
    gReportedIds = &Ids;
    P.list->SetEventCallback(RecordIds);
    P.list->SetUserData(reinterpret_cast<VOID *>(0x1234));
    P.list->OnPointerRelease(2, 2, 1, P.items[2]->Window);
    Settle();
    EXPECT_EQ(Ids, (std::vector<UINT16>{1, 2, 3, 4, 5}));
    gReportedIds = nullptr;
  }
}

// Home and End in either orientation: the ends of the focus list get the focus, and the list
// scrolls to show the last item or to bring its first child back to the start; with no enabled
// entry neither key is handled.
TEST(ScrollListContainer, HomeAndEndGoToTheEndsOfTheFocusList) {
  for (INT32 Orientation : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "orientation " << Orientation);
    BOOLEAN Vertical = Orientation == 0;
    PriorityList P(Orientation);
    auto Position = [&] { return Vertical ? P.list->ListWindow->GetY() : P.list->ListWindow->GetX(); };
    SetFocus(GetApplication(), P.items[1]->Window);
    INT32 Want = Expected(P.list, P.items[4]->Window, Vertical, TRUE);
    EXPECT_NE(Want, 0);
    EXPECT_TRUE(P.list->OnKey(KEY_ACTION_END));
    Settle();
    EXPECT_EQ(P.screen.Focused(), P.items[4]->Window);
    EXPECT_EQ(Position(), Want);
    EXPECT_TRUE(P.list->OnKey(KEY_ACTION_HOME));
    Settle();
    EXPECT_EQ(P.screen.Focused(), P.items[0]->Window);
    EXPECT_EQ(Position(), 0);
    for (Row *Item : P.items) RegisterFocusable(GetApplication(), Item->Window, FALSE);
    EXPECT_FALSE(P.list->OnKey(KEY_ACTION_HOME));
    EXPECT_FALSE(P.list->OnKey(KEY_ACTION_END));
    EXPECT_FALSE(P.list->OnKey(KEY_ACTION_PAGE_DOWN));
  }
}

TEST(ScrollListContainer, AnOrientationOtherThanZeroOrOneSetsUpNeitherAxis) {
  PriorityList P(-1);
  EXPECT_EQ(P.list->ListWindow->GetHeight(), 0);
  SetFocus(GetApplication(), P.items[0]->Window);
  EXPECT_TRUE(P.list->OnKey(KEY_ACTION_DOWN));  // Focus only.
  EXPECT_EQ(P.screen.Focused(), P.items[1]->Window);
  P.screen.outer->events.clear();
  P.list->OnEvent(GUI_EVENT_DOWN);
  P.list->OnEvent(GUI_EVENT_LEFT);
  EXPECT_EQ(P.screen.outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_DOWN, GUI_EVENT_LEFT}));
}

TEST(ScrollListContainer, TheBoundOptionListNamesTheItemsAndADropReportsTheOrder) {
  PriorityList P(0);
  P.list->SetStorageKind(ItemStorageOptionList);
  // Three ids for five items: the first three are named.
  auto *Value = static_cast<UINT8 *>(AllocateZeroPool(7));
  UINT8 Bytes[7] = {3, 0x11, 0, 0x22, 0, 0x33, 0};
  CopyMem(Value, Bytes, sizeof(Bytes));
  P.list->BindItemValue(Value);
  EXPECT_EQ(P.items[0]->Window->GetId(), 0x11);
  EXPECT_EQ(P.items[2]->Window->GetId(), 0x33);
  EXPECT_EQ(P.items[3]->Window->GetId(), 0);
  // Another storage kind leaves the ids alone.
  P.list->SetStorageKind(ItemStorageBuffer);
  auto *Other = static_cast<UINT8 *>(AllocateZeroPool(7));
  Other[0] = 1;
  Other[1] = 0x44;
  P.list->BindItemValue(Other);
  EXPECT_EQ(P.items[0]->Window->GetId(), 0x11);
}

// The horizontal list container (a tab strip): steps with and without wrapping and their
// scrolling, activation on focus, Home and End over the focus list, a strip with nothing to
// focus, and the tabbed page that switches tabs through it.
#include "gui/layout/HorizontalListContainer.h"

#include "gui/layout/PageContainer.h"
#include "tests/gui/layout/ListTestSupport.h"

using listtest::Make;
using listtest::Row;
using listtest::Screen;
using listtest::Settle;

namespace {

// A strip 100 wide with Count tabs 40 wide.
struct Strip {
  // Sets the strip's size before the tabs go in, then settles so the first layout is done when a
  // test starts. Five tabs make a list 200 wide in a view of 100, so the list's X runs from 0 down
  // to -100.
  explicit Strip(int Count, BOOLEAN NoWrap, BOOLEAN Activate = FALSE) {
    strip = Make<CHorizontalListContainer>(screen.outer->Window);
    ctltest::AttributeList Attributes;
    Attributes.Add32(303, 100).Add32(304, 30).Add8(HLIST_ATTRIBUTE_NO_WRAP, NoWrap).Add8(
        HLIST_ATTRIBUTE_ACTIVATE_ON_FOCUS, Activate);
    strip->ApplyItemAttributes(Attributes.Build());
    // AddRow also registers the tab with the focus group, so focus order equals tab order, which
    // the Home and End test relies on.
    for (int Index = 0; Index < Count; Index++) tabs.push_back(screen.AddRow(strip->GetContentWindow(), 40, 30));
    Settle();
  }
  // Focuses a tab through the application's key listener, then runs the clock 1000 ms ahead so
  // that a scroll in progress has ended before the next step.
  void FocusTab(int Index) {
    SetFocus(GetApplication(), tabs[Index]->Window);
    Settle();
  }
  // Negative once scrolled: -20 means that the first 20 pixels of the list lie left of the view.
  INT32 ListX() { return strip->ListWindow->GetX(); }

  Screen screen;
  // Not owned here: Make drops the creation reference, and the window tree under the screen keeps
  // the strip alive.
  CHorizontalListContainer *strip;
  std::vector<Row *> tabs;
};

}  // namespace

// Tab 4 starts at 4 * 40 = 160 and the list grows to 5 * 40 = 200, while the scroll view stays at
// the strip's 100.
TEST(HorizontalListContainer, LaysTheTabsOutSideBySideInAStripThatFitsThem) {
  Strip S(5, FALSE);
  EXPECT_TRUE(S.strip->IsKindOf(kClassHorizontalListContainer));
  EXPECT_EQ(S.strip->ScrollView->Mode, SCROLL_VIEW_BOTH);
  EXPECT_EQ(S.tabs[4]->Window->GetX(), 160);
  EXPECT_EQ(S.strip->ListWindow->GetWidth(), 200);
  EXPECT_EQ(S.strip->ScrollView->GetWindow()->GetWidth(), 100);
}

TEST(HorizontalListContainer, StepsScrollTheNewTabIntoView) {
  Strip S(5, FALSE);
  S.FocusTab(1);
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_RIGHT));
  Settle();
  EXPECT_EQ(S.screen.Focused(), S.tabs[2]->Window);
  EXPECT_EQ(S.ListX(), -20);  // Tab 2 (80-120) aligned to the right edge.
  // The down key steps forward like right: tab 3 ends at 160, and 160 - 100 gives a list X of -60.
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_DOWN));
  Settle();
  EXPECT_EQ(S.screen.Focused(), S.tabs[3]->Window);
  EXPECT_EQ(S.ListX(), -60);
  S.FocusTab(1);  // Left of the view now.
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_LEFT));
  Settle();
  EXPECT_EQ(S.screen.Focused(), S.tabs[0]->Window);
  EXPECT_EQ(S.ListX(), 0);
}

TEST(HorizontalListContainer, WrapTable) {
  struct Case {
    const char *name;
    BOOLEAN noWrap;
    int from;
    INT32 startX;  // Where the strip stands before the key.
    KEY_ACTION key;
    BOOLEAN result;
    int focused;  // -1: unchanged.
    INT32 listX;
    bool postedLeft;
  };
  const Case Cases[] = {
      {"no wrap, left at the first", TRUE, 0, 0, KEY_ACTION_LEFT, FALSE, -1, 0, true},
      {"no wrap, up at the first", TRUE, 0, 0, KEY_ACTION_UP, FALSE, -1, 0, true},
      {"no wrap, right at the last", TRUE, 4, -100, KEY_ACTION_RIGHT, FALSE, -1, -100, false},
      {"wrap, left at the first", FALSE, 0, 0, KEY_ACTION_LEFT, TRUE, 4, -100, false},
      {"wrap, right at the last", FALSE, 4, 0, KEY_ACTION_RIGHT, TRUE, 0, 0, false},
      // The strip scrolled to its end: the wrap brings the first tab back into view.
      {"wrap, right at the last of a scrolled strip", FALSE, 4, -100, KEY_ACTION_RIGHT, TRUE, 0, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.name);
    Strip S(5, C.noWrap);
    S.FocusTab(C.from);
    // Set after focusing, so the case starts from its own offset whatever the focus change did to
    // the list.
    S.strip->ListWindow->SetX(C.startX);
    // Focusing the start tab sent focus events up; only what the key causes may count below.
    S.screen.outer->events.clear();
    EXPECT_EQ(S.strip->OnKey(C.key), C.result);
    Settle();
    EXPECT_EQ(S.screen.Focused(), S.tabs[C.focused < 0 ? C.from : C.focused]->Window);
    EXPECT_EQ(S.ListX(), C.listX);
    // A lone LEFT marks a step refused at the first tab, for the up key as well. A wrap moves the
    // focus and so sends focus-out and focus-in instead.
    EXPECT_EQ(S.screen.outer->events.size() == 1 && S.screen.outer->events[0] == GUI_EVENT_LEFT, C.postedLeft);
  }
}

// The tabs stay registered but refuse the focus. The search must stop once it has come round, or
// OnKey would not return.
TEST(HorizontalListContainer, AWrapOverNothingFocusableEndsAtOnce) {
  Strip S(3, FALSE);
  for (Row *Tab : S.tabs) Tab->Window->SetFocusable(0);
  EXPECT_FALSE(S.strip->OnKey(KEY_ACTION_RIGHT));
  EXPECT_FALSE(S.strip->OnKey(KEY_ACTION_LEFT));
  EXPECT_EQ(S.screen.Focused(), nullptr);
}

TEST(HorizontalListContainer, ActivateOnFocusGivesTheNewTabEnter) {
  Strip S(3, FALSE, TRUE);
  S.FocusTab(0);
  S.tabs[1]->keys.clear();
  // Enter has to reach the tab within OnKey itself, as no Settle runs before the check.
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_RIGHT));
  EXPECT_EQ(S.tabs[1]->keys, std::vector<KEY_ACTION>{KEY_ACTION_ENTER});
}

TEST(HorizontalListContainer, HomeAndEndUseTheFocusList) {
  Strip S(5, FALSE);
  S.FocusTab(2);
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_END));
  Settle();
  EXPECT_EQ(S.screen.Focused(), S.tabs[4]->Window);
  EXPECT_EQ(S.ListX(), -100);
  EXPECT_TRUE(S.strip->OnKey(KEY_ACTION_HOME));
  Settle();
  EXPECT_EQ(S.screen.Focused(), S.tabs[0]->Window);
  EXPECT_EQ(S.ListX(), 0);
  EXPECT_FALSE(S.strip->OnKey(KEY_ACTION_PAGE_DOWN));
}

TEST(HorizontalListContainer, HomeAndEndWithAnEmptyFocusListAreNotHandled) {
  Strip Empty(0, FALSE);
  EXPECT_FALSE(Empty.strip->OnKey(KEY_ACTION_HOME));
  EXPECT_FALSE(Empty.strip->OnKey(KEY_ACTION_END));
}

TEST(HorizontalListContainer, EventsStepOrPassUp) {
  Strip S(3, FALSE);
  S.FocusTab(0);
  EXPECT_EQ(S.strip->Window->GetLinkedWindow(), S.tabs[0]->Window);
  S.screen.outer->events.clear();
  S.strip->OnEvent(GUI_EVENT_RIGHT);
  EXPECT_EQ(S.screen.Focused(), S.tabs[1]->Window);
  // As an event, down is no step, unlike the down key given to OnKey: it goes to the widget above
  // and the focus stays on tab 1.
  S.strip->OnEvent(GUI_EVENT_DOWN);
  S.strip->OnEvent(GUI_EVENT_FOCUS_OUT);
  // The focus moving from tab 0 to tab 1 passed its focus-out and focus-in up too.
  EXPECT_EQ(S.screen.outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_FOCUS_OUT, GUI_EVENT_FOCUS_IN, GUI_EVENT_DOWN,
                                                            GUI_EVENT_FOCUS_OUT}));
}

TEST(HorizontalListContainer, TheTabbedPageSwitchesTabsThroughItsStrip) {
  Screen Scr;
  auto *Page = Make<CNovuSetupPageContainer>(Scr.outer->Window);
  // The strip has to sit under the page's window, where the page finds it and hands it left and
  // right as keys.
  auto *Strip = Make<CHorizontalListContainer>(Page->Window);
  Strip->Window->SetWidth(300);
  Strip->Window->SetHeight(30);
  std::vector<Row *> Tabs;
  for (int Index = 0; Index < 3; Index++) Tabs.push_back(Scr.AddRow(Strip->GetContentWindow(), 40, 30));
  SetFocus(GetApplication(), Tabs[0]->Window);
  Page->OnEvent(GUI_EVENT_RIGHT);
  EXPECT_EQ(Scr.Focused(), Tabs[1]->Window);
  Page->OnEvent(GUI_EVENT_LEFT);
  EXPECT_EQ(Scr.Focused(), Tabs[0]->Window);
}

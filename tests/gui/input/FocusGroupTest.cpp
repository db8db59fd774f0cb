// The focus group: registration, focus moves, the queries, the block operations with their list
// bookkeeping, and the routing of key actions.
#include "tests/gui/input/InputTestSupport.h"

#include "gui/window/Desktop.h"

namespace {

using inputtest::MakeTraced;
using inputtest::Trace;
using inputtest::TracedWindow;

// A focus group of its own over ten detached windows w0..w9.
class FocusGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    group = PoolNew<CFocusGroup>();
    for (int Index = 0; Index < 10; Index++) {
      names.push_back("w" + std::to_string(Index));
      windows.push_back(PoolNew<TracedWindow>(nullptr, &log, names.back().c_str()));
    }
  }
  void TearDown() override {
    PoolDelete(&group);
    for (CWindow *Window : windows) Window->Release();
  }
  // Registers w0..w(Count-1) enabled.
  void Register(int Count) {
    for (int Index = 0; Index < Count; Index++) group->AddFocusable(windows[Index], TRUE);
  }
  std::string NameOf(CWindow *Window) {
    for (size_t Index = 0; Index < windows.size(); Index++) {
      if (windows[Index] == Window) return names[Index];
    }
    return Window == nullptr ? "none" : "?";
  }
  // The order, after checking every link, the first, last and focused nodes and the count.
  std::vector<std::string> Order() {
    std::vector<std::string> Result;
    FOCUS_NODE *Previous = nullptr;
    bool FocusedSeen = group->FocusedNode == nullptr;
    for (FOCUS_NODE *Node = group->FirstNode; Node != nullptr; Node = Node->Next) {
      EXPECT_EQ(Node->Previous, Previous);
      FocusedSeen = FocusedSeen || Node == group->FocusedNode;
      Result.push_back(NameOf(Node->Window));
      Previous = Node;
      if (Result.size() > 100) break;
    }
    EXPECT_EQ(group->LastNode, Previous);
    EXPECT_EQ(group->NodeCount, static_cast<INT32>(Result.size()));
    EXPECT_TRUE(FocusedSeen) << "the focused node is not in the list";
    return Result;
  }
  std::string Query(INT32 Kind) {
    CWindow *Found = nullptr;
    return group->QueryFocus(Kind, &Found) ? NameOf(Found) : "none";
  }

  CFocusGroup *group = nullptr;
  Trace log;
  std::vector<std::string> names;
  std::vector<TracedWindow *> windows;
};

using Names = std::vector<std::string>;

TEST_F(FocusGroupTest, AddingKeepsOrderAndAnExistingNodeOnlyChangesItsEnabledFlag) {
  Register(3);
  group->AddFocusable(windows[1], FALSE);
  group->AddFocusable(nullptr, TRUE);
  EXPECT_EQ(Order(), (Names{"w0", "w1", "w2"}));
  EXPECT_EQ(group->FindNode(windows[1])->Enabled, 0);
}

TEST_F(FocusGroupTest, FocusGoesOnlyToEnabledNodesAndIsRenewedWhenSetAgain) {
  Register(3);
  group->AddFocusable(windows[0], FALSE);
  group->FocusFirst();
  EXPECT_EQ(group->FocusedWindow(), windows[1]);
  group->SetFocus(windows[0]);  // Disabled: nothing.
  group->SetFocus(windows[5]);  // No node: nothing.
  group->SetFocus(windows[1]);  // Already focused: out and in again.
  group->SetFocus(windows[2]);
  EXPECT_EQ(log, (Trace{"w1:focusin", "w1:focusout", "w1:focusin", "w1:focusout", "w2:focusin"}));
  log.clear();
  group->Blur(windows[1]);  // Not the focused window.
  group->Blur(windows[2]);
  EXPECT_EQ(group->FocusedWindow(), nullptr);
  group->EnsureFocus();
  EXPECT_EQ(group->FocusedWindow(), windows[1]);
  group->EnsureFocus();  // Focused and enabled: nothing.
  EXPECT_EQ(log, (Trace{"w2:focusout", "w1:focusin"}));
}

TEST_F(FocusGroupTest, QueriesWalkTheOrderSkippingDisabledNodes) {
  Register(6);
  group->AddFocusable(windows[0], FALSE);
  group->AddFocusable(windows[2], FALSE);
  group->AddFocusable(windows[5], FALSE);
  EXPECT_EQ(Query(FOCUS_QUERY_PREVIOUS), "none");  // Nothing focused.
  EXPECT_EQ(Query(FOCUS_QUERY_FOCUSED), "none");
  group->SetFocus(windows[3]);
  const struct {
    INT32 kind;
    const char *expected;
  } Cases[] = {
      {0, "none"},
      {FOCUS_QUERY_PREVIOUS, "w1"},
      {FOCUS_QUERY_NEXT, "w4"},
      {FOCUS_QUERY_FIRST, "w0"},
      {FOCUS_QUERY_LAST, "w5"},
      {FOCUS_QUERY_LAST_ENABLED, "w4"},
      {FOCUS_QUERY_FIRST_ENABLED, "w1"},
      {FOCUS_QUERY_FOCUSED, "w3"},
      {8, "none"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Query(Case.kind), Case.expected) << "kind " << Case.kind;
  }
  group->SetFocus(windows[1]);
  EXPECT_EQ(Query(FOCUS_QUERY_PREVIOUS), "none");  // w0 is disabled and first.
  group->SetFocus(windows[4]);
  EXPECT_EQ(Query(FOCUS_QUERY_NEXT), "none");
  EXPECT_FALSE(group->QueryFocus(FOCUS_QUERY_FIRST, nullptr));
}

TEST_F(FocusGroupTest, InsertingKeepsFirstLastAndCount) {
  Register(3);
  CWindow *AtEnd[] = {windows[5], windows[6]};
  group->InsertFocusables(windows[2], AtEnd, 2);  // After the last node.
  EXPECT_EQ(Order(), (Names{"w0", "w1", "w2", "w5", "w6"}));
  CWindow *InMiddle[] = {windows[7]};
  group->InsertFocusables(windows[0], InMiddle, 1);
  EXPECT_EQ(Order(), (Names{"w0", "w7", "w1", "w2", "w5", "w6"}));
  EXPECT_EQ(group->FindNode(windows[7])->Enabled, 1);
  // Refused: an anchor without a node, a count out of range, a window that has a node already,
  // one given twice.
  CWindow *Twice[] = {windows[8], windows[8]};
  CWindow *Known[] = {windows[8], windows[1]};
  group->InsertFocusables(windows[9], InMiddle, 1);
  group->InsertFocusables(windows[0], AtEnd, 0);
  group->InsertFocusables(windows[0], AtEnd, FOCUS_BLOCK_LIMIT + 1);
  group->InsertFocusables(windows[0], Known, 2);
  group->InsertFocusables(windows[0], Twice, 2);
  EXPECT_EQ(Order(), (Names{"w0", "w7", "w1", "w2", "w5", "w6"}));
}

TEST_F(FocusGroupTest, RemovingAtTheEndAndAroundTheFocusedNodeKeepsTheListRight) {
  Register(6);
  group->SetFocus(windows[4]);
  CWindow *Tail[] = {windows[4], windows[5]};  // Holds the focused node and the last one.
  group->RemoveFocusables(windows[3], Tail, 2);
  EXPECT_EQ(Order(), (Names{"w0", "w1", "w2", "w3"}));
  EXPECT_EQ(group->FocusedWindow(), nullptr);
  EXPECT_EQ(log.back(), "w4:focusout");
  EXPECT_EQ(Query(FOCUS_QUERY_LAST), "w3");
  group->SetFocus(windows[2]);
  CWindow *Before[] = {windows[1]};  // Right before the focused node.
  group->RemoveFocusables(windows[0], Before, 1);
  EXPECT_EQ(Order(), (Names{"w0", "w2", "w3"}));
  EXPECT_EQ(group->FocusedWindow(), windows[2]);
  EXPECT_EQ(Query(FOCUS_QUERY_PREVIOUS), "w0");
  // Refused: windows that do not directly follow the anchor, or not in that order; more
  // windows than follow it.
  CWindow *Gap[] = {windows[3]};
  CWindow *Swapped[] = {windows[3], windows[2]};
  CWindow *TooMany[] = {windows[2], windows[3], windows[4]};
  group->RemoveFocusables(windows[0], Gap, 1);
  group->RemoveFocusables(windows[0], Swapped, 2);
  group->RemoveFocusables(windows[0], TooMany, 3);
  EXPECT_EQ(Order(), (Names{"w0", "w2", "w3"}));
  group->FocusFirst();
  EXPECT_EQ(group->FocusedWindow(), windows[0]);
}

TEST_F(FocusGroupTest, MovingABlockRelinksItInOrderWhereItStood) {
  Register(6);
  CWindow *Reversed[] = {windows[3], windows[2], windows[1]};
  group->MoveFocusBlock(Reversed, 3);
  EXPECT_EQ(Order(), (Names{"w0", "w3", "w2", "w1", "w4", "w5"}));
  CWindow *WithEnds[] = {windows[5], windows[0]};  // Includes the first and the last node.
  group->MoveFocusBlock(WithEnds, 2);
  EXPECT_EQ(Order(), (Names{"w5", "w0", "w3", "w2", "w1", "w4"}));
  CWindow *Apart[] = {windows[4], windows[0]};  // Not adjacent: the windows between stay.
  group->MoveFocusBlock(Apart, 2);
  EXPECT_EQ(Order(), (Names{"w5", "w4", "w0", "w3", "w2", "w1"}));
  CWindow *Unknown[] = {windows[1], windows[9]};
  CWindow *Twice[] = {windows[1], windows[1]};
  group->MoveFocusBlock(Unknown, 2);
  group->MoveFocusBlock(Twice, 2);
  group->MoveFocusBlock(Twice, 0);
  EXPECT_EQ(Order(), (Names{"w5", "w4", "w0", "w3", "w2", "w1"}));
}

TEST_F(FocusGroupTest, ClearingFreesEveryNodeAndTellsTheFocusedWindowUnlessTheSessionEnds) {
  Register(4);
  group->SetFocus(windows[2]);
  log.clear();
  group->ClearFocus();
  EXPECT_EQ(Order(), Names{});
  EXPECT_EQ(log, Trace{"w2:focusout"});
  Register(2);
  group->SetFocus(windows[1]);
  log.clear();
  GetApplication()->MainExitFlag = 1;
  group->ClearFocus();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Order(), Names{});
}

TEST_F(FocusGroupTest, ADestroyedWindowLeavesTheList) {
  Register(3);
  group->SetFocus(windows[2]);
  group->ForgetWindow(windows[2]);
  group->ForgetWindow(windows[0]);
  EXPECT_EQ(Order(), Names{"w1"});
  EXPECT_EQ(group->FocusedWindow(), nullptr);
}

// Key routing needs windows in a tree: a page with a panel that holds two items.
TEST(FocusGroupKeys, KeysGoToTheFocusedWindowThenItsAncestorsElseTheActivePage) {
  Trace Log;
  CPointerTracker *Tracker = GetPointerTracker();
  CFocusGroup *Group = Tracker->FocusGroup;
  TracedWindow *Page = MakeTraced(nullptr, &Log, "page", 0, 0, 100, 100);
  TracedWindow *Panel = MakeTraced(Page, &Log, "panel", 0, 0, 50, 50);
  TracedWindow *First = MakeTraced(Panel, &Log, "first", 0, 0, 10, 10);
  TracedWindow *Second = MakeTraced(Panel, &Log, "second", 0, 20, 10, 10);
  CApplication *App = GetApplication();
  CDesktop *Desktop = GetDesktop();
  Desktop->ActivePageWindow = Page;

  Group->OnKeyAction(KEY_ACTION_ENTER);  // Nothing focused: the active page.
  EXPECT_EQ(Log, Trace{"page:key9"});
  RegisterFocusable(App, First, TRUE);
  RegisterFocusable(App, Second, TRUE);
  FocusFirst(App);
  Log.clear();
  Group->OnKeyAction(KEY_ACTION_DOWN);  // Nobody handles it: lost, not given to the page twice.
  EXPECT_EQ(Log, (Trace{"first:key4", "panel:key4", "page:key4"}));
  Log.clear();
  Panel->handlesKeys = TRUE;
  Group->OnKeyAction(KEY_ACTION_UP);
  EXPECT_EQ(Log, (Trace{"first:key3", "panel:key3"}));
  Log.clear();
  First->handlesKeys = TRUE;
  First->SetKeyPassThrough(1);  // Its keys go to the window of the next node.
  Second->handlesKeys = TRUE;
  Group->OnKeyAction(KEY_ACTION_TAB);
  EXPECT_EQ(Log, (Trace{"second:key7"}));
  Log.clear();
  SetFocus(App, Second);
  Second->SetKeyPassThrough(1);  // No next node: the focused window itself.
  Group->OnKeyAction(KEY_ACTION_TAB);
  EXPECT_EQ(Log, (Trace{"first:focusout", "second:focusin", "second:key7"}));
  Log.clear();
  ClearFocus(App);
  Group->OnKeyAction(KEY_ACTION_ESC);
  EXPECT_EQ(Log, (Trace{"second:focusout", "page:key13"}));
  Desktop->ActivePageWindow = nullptr;
  Page->Release();
}

}  // namespace

// The tree node container in a vertical list: expanding and collapsing (children hidden by their
// state stay hidden), the display-order walks of Up and Down, the page keys, the header kept in
// view on focus, pointer toggles and the button, the screens' collapse and expand events, the
// focus index of the tree layout, the header text and the highlight.
#include "gui/layout/TreeNodeContainer.h"

#include <cstring>

#include "gui/controls/ValueText.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/layout/VerticalListContainer.h"
#include "platform/Library/MemoryLib.h"
#include "tests/gui/layout/ListTestSupport.h"

using listtest::Make;
using listtest::Screen;
using listtest::Settle;

namespace {

struct ButtonLog {
  int count = 0;
  ITEM_EVENT event = 0;
  UINT64 value = 1;
};
ButtonLog *gButtons = nullptr;

UINTN RecordButton(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  gButtons->count++;
  gButtons->event = Event[0];
  if (Pointer != nullptr) gButtons->value = *static_cast<UINT64 *>(Pointer);
  return 0;
}

struct Tree {
  Tree() {
    list = Make<CVerticalListContainer>(screen.outer->Window);
    list->Window->SetWidth(300);
    list->Window->SetHeight(100);
  }
  CTreeNodeContainer *Node(CWindow *Parent, BOOLEAN Expandable, ITEM_STATE State = ITEM_STATE_NORMAL) {
    auto *Made = Make<CTreeNodeContainer>(Parent);
    ctltest::AttributeList Attributes;
    Attributes.Add32(303, 280).Add8(330, 1).Add8(335, 1).Add8(TREE_ATTRIBUTE_EXPANDABLE, Expandable);
    Made->ApplyItemAttributes(Attributes.Build());
    Made->SetItemState(State);
    Made->RegisterFocus();
    return Made;
  }
  CTreeNodeContainer *Top(BOOLEAN Expandable) { return Node(list->GetContentWindow(), Expandable); }
  CTreeNodeContainer *Child(CTreeNodeContainer *Parent, BOOLEAN Expandable, ITEM_STATE State = ITEM_STATE_NORMAL) {
    return Node(Parent->GetContentWindow(), Expandable, State);
  }
  void Focus(CTreeNodeContainer *Node) {
    SetFocus(GetApplication(), Node->Window);
    Settle();
  }
  CWindow *Focused() { return screen.Focused(); }
  INT32 ListY() { return list->ListWindow->GetY(); }

  Screen screen;
  CVerticalListContainer *list;
};

// A: A1, A2 (hidden by its state), A3: A3a; then B.
struct SmallTree : Tree {
  SmallTree() {
    a = Top(TRUE);
    a1 = Child(a, FALSE);
    a2 = Child(a, FALSE, ITEM_STATE_HIDDEN);
    a3 = Child(a, TRUE);
    a3a = Child(a3, FALSE);
    b = Top(FALSE);
    Settle();
  }
  CTreeNodeContainer *a, *a1, *a2, *a3, *a3a, *b;
};

}  // namespace

TEST(TreeNodeContainer, ChildNodesStartCollapsedAndExpandingShowsThemExceptThoseHiddenByState) {
  SmallTree T;
  EXPECT_TRUE(T.a->IsKindOf(kClassTreeNodeContainer));
  EXPECT_EQ(T.a->Window->GetHeight(), TREE_HEADER_HEIGHT);
  EXPECT_EQ(T.b->Window->GetY(), TREE_HEADER_HEIGHT);
  EXPECT_EQ(T.a1->Window->GetVisible(), 0);
  EXPECT_EQ(T.a1->HiddenByState, 0);
  EXPECT_EQ(T.a2->HiddenByState, 1);
  EXPECT_EQ(T.a->InnerWindow->GetWidth(), 280);  // The list window's width less the indent.
  T.a->Expand();
  Settle();
  EXPECT_EQ(T.a->Expanded, 1);
  EXPECT_EQ(T.a1->Window->GetVisible(), 1);
  EXPECT_EQ(T.a1->Window->GetPointerTarget(), 1);
  EXPECT_EQ(T.a1->Window->GetQuietRefit(), 0);
  EXPECT_EQ(T.a2->Window->GetVisible(), 0);
  EXPECT_EQ(T.a3->Window->GetVisible(), 1);
  EXPECT_EQ(T.a3a->Window->GetVisible(), 0);  // Its own parent is still collapsed.
  EXPECT_EQ(T.a1->Window->GetX(), TREE_INDENT);
  EXPECT_EQ(T.a->Window->GetHeight(), 3 * TREE_HEADER_HEIGHT);
  EXPECT_EQ(T.b->Window->GetY(), 3 * TREE_HEADER_HEIGHT);
  EXPECT_EQ(T.list->ListWindow->GetHeight(), 4 * TREE_HEADER_HEIGHT);
  T.a->Collapse();
  Settle();
  EXPECT_EQ(T.a1->Window->GetVisible(), 0);
  EXPECT_EQ(T.a1->Window->GetQuietRefit(), 1);
  EXPECT_EQ(T.a3->Window->GetVisible(), 0);
  EXPECT_EQ(T.a2->Window->GetVisible(), 0);
  EXPECT_EQ(T.a->Window->GetHeight(), TREE_HEADER_HEIGHT);
  EXPECT_EQ(T.b->Window->GetY(), TREE_HEADER_HEIGHT);
}

TEST(TreeNodeContainer, UpAndDownWalkTheShownNodesInDisplayOrder) {
  SmallTree T;
  T.a->Expand();
  Settle();
  struct Step {
    CTreeNodeContainer *from;
    KEY_ACTION key;
    CTreeNodeContainer *to;
  };
  const Step Steps[] = {
      {T.a, KEY_ACTION_DOWN, T.a1},  {T.a1, KEY_ACTION_DOWN, T.a3}, {T.a3, KEY_ACTION_DOWN, T.b},
      {T.b, KEY_ACTION_DOWN, T.b},   {T.b, KEY_ACTION_UP, T.a3},    {T.a3, KEY_ACTION_UP, T.a1},
      {T.a1, KEY_ACTION_UP, T.a},    {T.a, KEY_ACTION_UP, T.a},  // The top keeps the focus.
  };
  for (const Step &S : Steps) {
    T.Focus(S.from);
    EXPECT_TRUE(S.from->OnKey(S.key));
    EXPECT_EQ(T.Focused(), S.to->Window);
  }
  // With A3 open too: Up from B goes to the last shown node inside it, and Down from inside
  // climbs out to B.
  T.a3->Expand();
  Settle();
  T.Focus(T.b);
  EXPECT_TRUE(T.b->OnKey(KEY_ACTION_UP));
  EXPECT_EQ(T.Focused(), T.a3a->Window);
  EXPECT_TRUE(T.a3a->OnKey(KEY_ACTION_DOWN));
  EXPECT_EQ(T.Focused(), T.b->Window);
  // The events do the same.
  T.b->OnEvent(GUI_EVENT_UP);
  EXPECT_EQ(T.Focused(), T.a3a->Window);
}

TEST(TreeNodeContainer, LeftAndRightCollapseAndExpandOrPassOn) {
  SmallTree T;
  T.Focus(T.a);
  EXPECT_TRUE(T.a->OnKey(KEY_ACTION_RIGHT));
  EXPECT_EQ(T.a->Expanded, 1);
  EXPECT_TRUE(T.a->OnKey(KEY_ACTION_LEFT));
  EXPECT_EQ(T.a->Expanded, 0);
  // A node without attribute 348 passes them on as navigation events (the list posts them up).
  T.screen.outer->events.clear();
  EXPECT_TRUE(T.b->OnKey(KEY_ACTION_LEFT));
  EXPECT_TRUE(T.b->OnKey(KEY_ACTION_RIGHT));
  EXPECT_EQ(T.screen.outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_LEFT, GUI_EVENT_RIGHT}));
  // Tab goes up, other keys are not handled.
  T.screen.outer->events.clear();
  EXPECT_TRUE(T.b->OnKey(KEY_ACTION_TAB));
  EXPECT_EQ(T.screen.outer->events, std::vector<GUI_EVENT>{GUI_EVENT_TAB});
  EXPECT_FALSE(T.b->OnKey(KEY_ACTION_ESC));
}

TEST(TreeNodeContainer, ClicksToggleAtTheIconAndFireTheButton) {
  SmallTree T;
  ButtonLog Log;
  gButtons = &Log;
  EXPECT_TRUE(T.a->OnClick(20, 10, 1, T.a->Window));
  EXPECT_EQ(T.a->Expanded, 1);
  EXPECT_TRUE(T.a->OnClick(20, 10, 1, T.a->Window));
  EXPECT_EQ(T.a->Expanded, 0);
  T.a->OnClick(21, 10, 1, T.a->Window);
  EXPECT_EQ(T.a->Expanded, 0);
  // The button: the last 23 pixels of the header.
  T.b->SetEventCallback(RecordButton);
  T.b->SetUserData(reinterpret_cast<VOID *>(0x1234));
  T.b->OnClick(270, 10, 1, T.b->Window);
  EXPECT_EQ(Log.count, 1);
  EXPECT_EQ(Log.event, ITEM_EVENT_ACTIVATE);
  EXPECT_EQ(Log.value, 0u);
  T.b->OnClick(257, 10, 1, T.b->Window);  // Left of the button.
  T.b->OnClick(270, 24, 1, T.b->Window);  // Below the header.
  EXPECT_EQ(Log.count, 1);
  EXPECT_TRUE(T.b->OnKey(KEY_ACTION_ENTER));
  EXPECT_EQ(Log.count, 2);
  // No user data (or all ones), or a window that takes no focus: nothing.
  T.b->SetUserData(reinterpret_cast<VOID *>(~static_cast<UINTN>(0)));
  T.b->OnKey(KEY_ACTION_ENTER);
  T.b->SetUserData(reinterpret_cast<VOID *>(0x1234));
  T.b->Window->SetFocusable(0);
  T.b->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(Log.count, 2);
  gButtons = nullptr;
}

TEST(TreeNodeContainer, HoverFollowsTheButtonAreaAndIgnoresDisabledNodes) {
  SmallTree T;
  EXPECT_TRUE(T.b->OnHover(100, 10, 0, T.b->Window));
  EXPECT_EQ(T.b->Hovered, 1);
  EXPECT_EQ(T.b->PointerOnButton, 0);
  T.b->OnHover(270, 10, 0, T.b->Window);
  EXPECT_EQ(T.b->PointerOnButton, 1);
  T.b->OnHover(276, 10, 0, T.b->Window);  // Past inner width - 5.
  EXPECT_EQ(T.b->PointerOnButton, 0);
  T.b->OnLeave(0, 0, 0, T.b->Window);
  EXPECT_EQ(T.b->Hovered, 0);
  T.b->SetItemState(ITEM_STATE_DISABLED);
  T.b->OnHover(270, 10, 0, T.b->Window);
  EXPECT_EQ(T.b->Hovered, 0);
  EXPECT_EQ(T.b->HiddenByState, 1);
  EXPECT_EQ(T.b->Window->GetVisible(), 0);
}

TEST(TreeNodeContainer, TheHeaderStaysInViewWhenANodeTakesTheFocus) {
  Tree T;
  std::vector<CTreeNodeContainer *> Nodes;
  for (int Index = 0; Index < 10; Index++) Nodes.push_back(T.Top(FALSE));
  Settle();
  EXPECT_EQ(T.list->ListWindow->GetHeight(), 230);
  T.Focus(Nodes[6]);  // 138-161: its header's bottom meets the view's bottom.
  EXPECT_EQ(T.ListY(), -61);
  T.Focus(Nodes[0]);
  EXPECT_EQ(T.ListY(), 0);
}

TEST(TreeNodeContainer, PageKeysMoveTheFocusNodeByNodeByAPage) {
  Tree T;
  std::vector<CTreeNodeContainer *> Nodes;
  for (int Index = 0; Index < 10; Index++) Nodes.push_back(T.Top(FALSE));
  Settle();
  T.Focus(Nodes[0]);
  EXPECT_TRUE(Nodes[0]->OnKey(KEY_ACTION_PAGE_DOWN));
  EXPECT_EQ(T.Focused(), Nodes[8]->Window);
  EXPECT_EQ(T.ListY(), -107);
  EXPECT_TRUE(Nodes[8]->OnKey(KEY_ACTION_PAGE_UP));
  EXPECT_EQ(T.Focused(), Nodes[0]->Window);
  EXPECT_EQ(T.ListY(), 0);
  // At the top PageUp does nothing; a short tree ignores PageDown.
  EXPECT_TRUE(Nodes[0]->OnKey(KEY_ACTION_PAGE_UP));
  EXPECT_EQ(T.Focused(), Nodes[0]->Window);
  Tree Short;
  CTreeNodeContainer *Only = Short.Top(FALSE);
  Short.Top(FALSE);
  Settle();
  Short.Focus(Only);
  EXPECT_TRUE(Only->OnKey(KEY_ACTION_PAGE_DOWN));
  EXPECT_EQ(Short.Focused(), Only->Window);
}

TEST(TreeNodeContainer, TheScreensCollapseAndExpandEvents) {
  SmallTree T;
  // The first shown node of the list hears a focus-in first.
  T.a->OnEvent(GUI_EVENT_EXPAND);
  EXPECT_EQ(T.a->Expanded, 1);
  EXPECT_EQ(T.a->Focused, 1);
  T.a->OnEvent(GUI_EVENT_COLLAPSE);
  EXPECT_EQ(T.a->Expanded, 0);
  // Any other node only expands.
  T.a->Expand();
  T.a3->OnEvent(GUI_EVENT_EXPAND);
  EXPECT_EQ(T.a3->Expanded, 1);
  EXPECT_EQ(T.a3->Focused, 0);
}

TEST(TreeNodeContainer, FocusInRecordsTheFocusedChildsIndexAndPassesUp) {
  SmallTree T;
  T.a->Expand();
  Settle();
  T.Focus(T.a3);
  EXPECT_EQ(T.a->Layout->CurrentIndex, 3);  // Header, A1, A2, A3.
  EXPECT_EQ(T.a->Window->GetLinkedWindow(), T.a3->Window);
  EXPECT_EQ(T.list->Window->GetLinkedWindow(), T.a->Window);
  // Reveal and Tab go up; other events stop at the node.
  T.screen.outer->events.clear();
  T.a->OnEvent(GUI_EVENT_REVEAL_FOCUS);
  T.a->OnEvent(GUI_EVENT_PAGE_DOWN);
  EXPECT_TRUE(T.screen.outer->events.empty());  // The list took the reveal itself.
}

TEST(TreeNodeContainer, TheBoundValueIsTheHeaderText) {
  SmallTree T;
  T.b->SetValueKind(ItemValueString);
  static const CHAR16 kName[] = u"Advanced";
  auto *Value = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(kName)));
  CopyMem(Value, kName, sizeof(kName));
  T.b->BindItemValue(Value);
  ASSERT_NE(T.b->HeaderText->Text, nullptr);
  EXPECT_EQ(std::u16string(T.b->HeaderText->Text), std::u16string(u"Advanced"));
  EXPECT_EQ(T.b->HeaderText->GetWindow()->GetColor(), 0xFFFFFFFFu);
}

TEST(TreeNodeContainer, TheHeaderRowIsHighlightedWhenFocusedOrHovered) {
  SmallTree T;
  auto AlphaAt = [&](INT32 X, INT32 Y) {
    SkBitmap Bitmap;
    EXPECT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, 300, 40));
    EXPECT_TRUE(Bitmap.allocPixels());
    Bitmap.eraseColor(0);
    SkCanvas Canvas(Bitmap);
    T.b->Draw(&Canvas);
    return *Bitmap.getAddr32(X, Y) >> 24;
  };
  EXPECT_EQ(AlphaAt(100, 10), 0u);
  T.b->OnHover(100, 10, 0, T.b->Window);
  EXPECT_EQ(AlphaAt(100, 10), 0x33u);
  EXPECT_EQ(AlphaAt(100, 30), 0u);  // Below the header row.
  T.Focus(T.b);
  EXPECT_EQ(AlphaAt(100, 10), 0x55u);
  // A node whose button ids are 0 loads no button icon even when hovered.
  EXPECT_EQ(T.b->LastIcon, nullptr);
}

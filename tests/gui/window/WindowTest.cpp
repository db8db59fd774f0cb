// The window class: the tree and its ownership, positions, alignment and fitting, listeners and
// observer, hit testing, focus search, linked windows and off-screen skipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gui/window/WindowTestSupport.h"

namespace {

using guitest::MakeFilled;
using guitest::MakeWindow;
using guitest::TestDesktop;

// Writes into a vector that belongs to the test and has to outlive the observer. One trace keeps
// the order across the different callbacks.
class TraceObserver : public CWindowObserver {
 public:
  explicit TraceObserver(std::vector<std::string> *Trace) : trace(Trace) {}
  VOID OnWindowResized(CWindow *Window) override { trace->push_back("resized"); }
  VOID OnChildAdded(CWindow *Window, CWindow *Child) override { trace->push_back("child added"); }
  VOID OnChildRemoved(CWindow *Window, CWindow *Child) override {
    // The child is still alive and already detached when the observer hears of it.
    trace->push_back(Child->GetParent() == nullptr ? "child removed" : "child removed while linked");
  }
  VOID OnObserverAttached() override { trace->push_back("attached"); }
  VOID OnWindowDestroyed(CWindow *Window) override { trace->push_back("destroyed"); }
  std::vector<std::string> *trace;
};

// The count goes up when a window takes the listener and down when it lets go. A final value of 0
// shows that every Acquire was matched by a Release.
class CountingListener : public CWindowListener {
 public:
  VOID Acquire() override { references++; }
  VOID Release() override { references--; }
  VOID Notify() override { notified++; }
  int references = 0;
  int notified = 0;
};

TEST(Window, ChildrenFollowTheirReferenceAndDieWithTheTree) {
  TestDesktop Screen(200, 100);
  CWindow *Outer = MakeWindow(Screen.root, 10, 20, 100, 60);
  CWindow *Inner = MakeWindow(Outer, 5, 6, 20, 10);
  CWindow *Leaf = MakeWindow(Inner, 1, 2, 5, 5);
  // The offsets add up along the chain: 10 + 5 + 1 = 16, and 20 + 6 + 2 = 28 for y.
  EXPECT_EQ(Leaf->GetAbsoluteX(), 16);
  EXPECT_EQ(Leaf->GetAbsoluteY(), 28);
  // Moving the outer window alone must carry the others along: 50 + 5 = 55 for Inner and 56 for
  // Leaf, without a call on either.
  Outer->SetX(50);
  EXPECT_EQ(Inner->GetAbsoluteX(), 55);
  EXPECT_EQ(Leaf->GetAbsoluteX(), 56);
  EXPECT_EQ(Outer->CompareX(Leaf), 6);
  // A child origin becomes the reference of children appended later.
  CWindow *Content = MakeWindow(Outer, 7, 0, 50, 50);
  // Late becomes a child of Outer in the tree but is placed from Content, so its x is 50 + 7 + 1 =
  // 58. Inner was added before and keeps its old reference.
  Outer->SetChildOrigin(Content);
  CWindow *Late = MakeWindow(Outer, 1, 1, 5, 5);
  EXPECT_EQ(Late->GetPositionReference(), Content);
  EXPECT_EQ(Late->GetAbsoluteX(), 58);
  Late->SetKeepPositionReference(1);
  // Ownership: built under a parent, a window is the parent's alone.
  EXPECT_EQ(Inner->ReferenceCount, 1);
  // RemoveChild gives up the parent's reference, which is the last one here. Without this extra
  // one, Inner would be destroyed and the checks below would read freed memory.
  Inner->AddRef();
  Outer->RemoveChild(Inner);
  EXPECT_EQ(Inner->GetParent(), nullptr);
  EXPECT_EQ(Inner->ReferenceCount, 1);
  Inner->Release();  // The detached subtree goes; the leaf with it (the pool check sees leaks).
  // Inner was the first child, so taking it out must move the head of the list on to Content.
  EXPECT_EQ(Outer->GetFirstChild(), Content);
}

TEST(Window, ChildOrderMovesAndTheObserverHearsOfIt) {
  TestDesktop Screen(100, 100);
  std::vector<std::string> Trace;
  TraceObserver Observer(&Trace);
  CWindow *Parent = MakeWindow(Screen.root, 0, 0, 100, 100);
  CWindow *A = MakeWindow(Parent, 0, 0, 1, 1);
  CWindow *B = MakeWindow(Parent, 0, 0, 1, 1);
  CWindow *C = MakeWindow(Parent, 0, 0, 1, 1);
  // Attached after the three children were made, so their arrival is not in the trace.
  Parent->SetObserver(&Observer);
  // The order A, B, C becomes B, C, A, since the last child is the frontmost. Sending C to the
  // back then gives C, B, A.
  A->BringToFront();
  EXPECT_EQ(Parent->GetFirstChild(), B);
  EXPECT_EQ(Parent->GetLastChild(), A);
  EXPECT_EQ(C->GetNextSibling(), A);
  C->SendToBack();
  EXPECT_EQ(Parent->GetFirstChild(), C);
  EXPECT_EQ(B->GetPrevSibling(), C);
  C->SendToBack();  // Already first: no change.
  EXPECT_EQ(Parent->GetFirstChild(), C);
  Parent->NotifyChildAdded(C);
  Parent->RemoveChild(B);
  // The observer has no separate call for visibility; hiding and showing reach it as a resize.
  Parent->SetVisible(0);
  EXPECT_EQ(Trace, (std::vector<std::string>{"attached", "resized", "child added", "child removed", "resized"}));
  Trace.clear();
  Parent->SetVisible(1);
  // The tree holds the last reference to Parent, so removing it destroys it, and the observer
  // hears of that as its final event.
  Screen.root->RemoveChild(Parent);
  EXPECT_EQ(Trace, (std::vector<std::string>{"resized", "destroyed"}));
}

// The first three values are applied to the child; x and y are the position it should end up at.
struct AlignCase {
  INT32 horizontal, vertical, margin;
  INT32 x, y;
};

TEST(Window, AlignmentsPlaceWithinTheParent) {
  // The parent is 100 x 60 and the child 20 x 10. Centred, x is (100 - 20) / 2 = 40 and the margin
  // plays no part; at the end it is 100 - 20 - 4 = 76. Without an alignment the margin is ignored
  // too and the child stays at 13, 17.
  const AlignCase Cases[] = {
      {WINDOW_ALIGN_START, WINDOW_ALIGN_START, 4, 4, 4},
      {WINDOW_ALIGN_CENTRE, WINDOW_ALIGN_CENTRE, 4, 40, 25},
      {WINDOW_ALIGN_END, WINDOW_ALIGN_END, 4, 76, 46},
      {WINDOW_ALIGN_NONE, WINDOW_ALIGN_NONE, 4, 13, 17},
  };
  TestDesktop Screen(200, 200);
  CWindow *Parent = MakeWindow(Screen.root, 0, 0, 100, 60);
  for (const AlignCase &Case : Cases) {
    CWindow *Child = MakeWindow(Parent, 13, 17, 20, 10);
    Child->SetHorizontalMargin(Case.margin);
    Child->SetVerticalMargin(Case.margin);
    Child->SetHorizontalAlign(Case.horizontal);
    Child->SetVerticalAlign(Case.vertical);
    EXPECT_EQ(Child->GetX(), Case.x) << Case.horizontal;
    EXPECT_EQ(Child->GetY(), Case.y) << Case.vertical;
    // Each case starts with a parent that has no other children.
    Parent->RemoveChild(Child);
  }
  // A resize of the parent places an aligned child again.
  CWindow *Centred = MakeWindow(Parent, 0, 0, 20, 10);
  Centred->SetHorizontalAlign(WINDOW_ALIGN_CENTRE);
  // (60 - 20) / 2 = 20. Had the child not been placed again, it would still be at 40.
  Parent->SetWidth(60);
  EXPECT_EQ(Centred->GetX(), 20);
}

TEST(Window, FittingToChildren) {
  TestDesktop Screen(300, 300);
  CWindow *Box = MakeWindow(Screen.root, 0, 0, 10, 10);
  Box->SetFitHeight(1);
  Box->SetFitInsetLeft(3);
  Box->SetFitInsetRight(4);
  // Appending the child already triggers the fit: its bottom edge is 5 + 30 = 35. The insets of 3
  // and 4 belong to the width and come into play further down.
  CWindow *Child = MakeWindow(Box, 5, 5, 40, 30);
  EXPECT_EQ(Box->GetWidth(), 10);  // Height alone: the width stays.
  EXPECT_EQ(Box->GetHeight(), 35);  // No inset on the height.
  Box->SetFitHeight(0);
  Box->SetFitWidth(1);
  // The new x makes the box refit: the child's right edge 6 + 40, plus the insets 3 + 4, gives 53.
  Child->SetX(6);
  EXPECT_EQ(Box->GetWidth(), 46 + 7);
  // If it counted, this child would force a width of 200 + 7. The move of Child after it is hidden
  // makes the box measure its children again.
  CWindow *Hidden = MakeWindow(Box, 0, 0, 200, 200);
  Hidden->SetVisible(0);
  Child->SetX(7);
  EXPECT_EQ(Box->GetWidth(), 47 + 7);  // Hidden children do not count.
  // Setting X to its value repaints but makes no refit.
  Box->SetWidth(5);
  Screen.desktop->DirtyRects.Count = 0;
  Child->SetX(7);
  EXPECT_EQ(Box->GetWidth(), 5);
  EXPECT_GT(Screen.desktop->DirtyRects.Count, 0);
}

TEST(Window, ListenersGrowAndHearTheirMasks) {
  CWindow *Window = PoolNew<CWindow>(nullptr);
  // The window keeps the addresses of these elements, so the vector gets its full size at once and
  // must not grow while they are registered.
  std::vector<CountingListener> Many(150);
  for (size_t Index = 0; Index < Many.size(); Index++) {
    // Listener 120 alone asks for another event, so it shows in both directions that the masks are
    // honoured.
    Window->AddListener(&Many[Index], Index == 120 ? WINDOW_EVENT_RESIZED : WINDOW_EVENT_X_CHANGED);
  }
  EXPECT_EQ(Window->ListenerCapacity, 200);
  EXPECT_EQ(Window->ListenerCount, 150);
  EXPECT_EQ(Many[149].references, 1);
  Window->SetX(3);
  EXPECT_EQ(Many[0].notified, 1);
  EXPECT_EQ(Many[149].notified, 1);
  EXPECT_EQ(Many[120].notified, 0);
  Window->NotifyResized();  // Mask 18 shares no bit with 1.
  EXPECT_EQ(Many[120].notified, 1);
  EXPECT_EQ(Many[0].notified, 1);
  // Takes one out of the middle of the list. Those behind it must stay registered, as listener 6
  // shows at the next notification.
  Window->RemoveListener(&Many[5]);
  EXPECT_EQ(Many[5].references, 0);
  EXPECT_EQ(Window->ListenerCount, 149);
  Window->BringToFront();  // Mask 17 shares bit 1 with X listeners.
  // Once from SetX and once from BringToFront; the resize in between passed it by.
  EXPECT_EQ(Many[6].notified, 2);
  EXPECT_EQ(Many[5].notified, 1);
  // Destroying the window has to release the listeners still registered, or their counts would
  // stay at 1.
  Window->Release();
  EXPECT_EQ(Many[0].references, 0);
  EXPECT_EQ(Many[149].references, 0);
}

// A listener that leaves the window the first time it hears of a change.
class OneShotListener : public CWindowListener {
 public:
  // Runs while the window is going through its listener list, so the list changes in the middle of
  // the walk.
  VOID Notify() override {
    notified++;
    window->RemoveListener(this);
  }
  CWindow *window = nullptr;
  int notified = 0;
};

TEST(Window, AListenerThatLeavesWhenNotifiedLetsTheOthersHear) {
  CWindow *Window = PoolNew<CWindow>(nullptr);
  OneShotListener Once;
  Once.window = Window;
  CountingListener After;
  // The order matters: Once comes first, so its removal moves After up into the slot just handled.
  // A walk that simply stepped to the next index would miss After.
  Window->AddListener(&Once, WINDOW_EVENT_X_CHANGED);
  Window->AddListener(&After, WINDOW_EVENT_X_CHANGED);
  Window->SetX(4);
  EXPECT_EQ(Once.notified, 1);
  EXPECT_EQ(After.notified, 1);
  EXPECT_EQ(Window->ListenerCount, 1);
  // Once has left by now, so its count stays at 1 while After hears the second change too.
  Window->SetX(5);
  EXPECT_EQ(Once.notified, 1);
  EXPECT_EQ(After.notified, 2);
  Window->Release();
}

TEST(Window, HitTestingFindsTheTopmostWindowAndPointerTargets) {
  TestDesktop Screen(200, 200);
  CWindow *Panel = MakeWindow(Screen.root, 10, 10, 100, 100);
  CWindow *Under = MakeWindow(Panel, 0, 0, 50, 50);
  // On the screen Under covers 10 to 60 and Over 30 to 80 in both directions. The point (40, 40)
  // lies in both and goes to the later child, while (15, 15) is in Under alone.
  CWindow *Over = MakeWindow(Panel, 20, 20, 50, 50);
  EXPECT_EQ(Screen.root->FindWindowAt(40, 40, FALSE), Over);
  EXPECT_EQ(Screen.root->FindWindowAt(15, 15, FALSE), Under);
  EXPECT_EQ(Screen.root->FindWindowAt(40, 40, TRUE), Screen.root);  // No target at all.
  // Over still lies on top at (40, 40) but is no pointer target, so a search for targets looks
  // through it.
  Under->SetPointerTarget(1);
  EXPECT_EQ(Screen.root->FindWindowAt(40, 40, TRUE), Under);
  // A clipping window hides children reaching outside it.
  CWindow *Outside = MakeWindow(Panel, 95, 95, 30, 30);
  // The panel ends at 110 while this child covers 105 to 135. The point (115, 115) is thus outside
  // the parent, and the search must still go into the children.
  EXPECT_EQ(Screen.root->FindWindowAt(115, 115, FALSE), Outside);
  Panel->SetClipToBounds(1);
  EXPECT_EQ(Screen.root->FindWindowAt(115, 115, FALSE), Screen.root);
  Over->SetVisible(0);
  EXPECT_EQ(Screen.root->FindWindowAt(40, 40, FALSE), Under);
  // HitTest takes screen coordinates, and the right edge is exclusive: 10 + 50 = 60 is already
  // outside.
  EXPECT_EQ(Under->HitTest(59, 59), TRUE);
  EXPECT_EQ(Under->HitTest(60, 59), FALSE);
}

TEST(Window, OffscreenWindowsAreSkippedAndLoseTheirSurface) {
  TestDesktop Screen(100, 50);
  CWindow *Edge = MakeFilled(Screen.root, 100, 0, 10, 10, 0xFFFFFFFF);
  EXPECT_FALSE(Edge->SkipIfOffscreen());  // Starting on the right edge is still painted.
  CWindow *Past = MakeFilled(Screen.root, 101, 0, 10, 10, 0xFFFFFFFF);
  EXPECT_TRUE(Past->SkipIfOffscreen());
  // Its right edge is at -20 + 10 = -10, so nothing of it reaches the screen.
  CWindow *Left = MakeFilled(Screen.root, -20, 0, 10, 10, 0xFFFFFFFF);
  EXPECT_TRUE(Left->SkipIfOffscreen());
  CWindow *Partly = MakeFilled(Screen.root, -5, -5, 10, 10, 0xFFFFFFFF);
  Screen.Frame();
  EXPECT_NE(Partly->GetSurface(), nullptr);
  EXPECT_EQ(Past->GetSurface(), nullptr);
  // Moves a window that already has a surface below the 50 pixel high screen, to show that the
  // surface is given back.
  Partly->SetY(60);
  Screen.Frame();
  Partly->SkipIfOffscreen();
  EXPECT_EQ(Partly->GetSurface(), nullptr);
  // With the surface its pixels are gone, so the window has to count as dirty to be painted again
  // when it returns.
  EXPECT_TRUE(Partly->IsDirty());
}

class FocusWidget : public CWidget {
 public:
  explicit FocusWidget(CWindow *Parent) : CWidget(Parent) {}
};

CWindow *MakeFocusable(CWindow *Parent, bool TabStop) {
  auto *Widget = PoolNew<FocusWidget>(Parent);
  // Gives up the creator's reference. The window holds its own, which keeps the widget alive for
  // the call on the next line and ties its life to the tree.
  Widget->Release();
  CWindow *Window = Widget->GetWindow();
  Window->SetFocusable(1);
  Window->SetTabStop(TabStop ? 1 : 0);
  return Window;
}

TEST(Window, FocusSearchWalksSiblingsLinksAndChildren) {
  CWindow *Root = PoolNew<CWindow>(nullptr);
  CWindow *Plain = PoolNew<CWindow>(Root);
  CWindow *Group = PoolNew<CWindow>(Root);
  CWindow *Skipped = MakeFocusable(Group, false);
  CWindow *First = MakeFocusable(Group, true);
  CWindow *Second = MakeFocusable(Group, true);
  CWindow *Linked = MakeFocusable(Root, true);
  // Plain's next sibling is Group, which can't take the focus itself, so the search goes down into
  // it. Skipped is focusable but no tab stop, which leaves First.
  EXPECT_EQ(Root->FindFocusableForward(Plain), First);
  // Backwards, the search enters Group from its end and meets Second before First.
  EXPECT_EQ(Root->FindFocusableBackward(Group), Second);
  EXPECT_EQ(Root->FindFocusableForward(Skipped), First);
  // A link takes precedence over the next sibling: the search now jumps to Linked without entering
  // Group.
  Plain->SetLinkedWindow(Linked);
  EXPECT_EQ(Root->FindFocusableForward(Plain), Linked);
  Linked->SetLinkedWindow(Plain);  // A loop of links ends.
  // With Linked no longer a tab stop and First hidden below, following the links finds nothing.
  // The search must leave the loop and go on to the siblings, where Second is left.
  Linked->SetTabStop(0);
  First->SetVisible(0);
  EXPECT_EQ(Root->FindFocusableForward(Plain), Second);
  Root->Release();
}

// The widgets made below share one counter through the pointer, so it sums the mark changes over
// the whole chain.
class MarkWidget : public CWidget {
 public:
  MarkWidget(CWindow *Parent, int *Changes) : CWidget(Parent), changes(Changes) {}
  VOID OnMarkChanged() override { (*changes)++; }
  int *changes;
};

TEST(Window, MarkingFollowsTheLinkedChainToItsEnd) {
  CWindow *Root = PoolNew<CWindow>(nullptr);
  int Changes = 0;
  auto Make = [&] {
    auto *Widget = PoolNew<MarkWidget>(Root, &Changes);
    Widget->Release();
    return Widget->GetWindow();
  };
  CWindow *Head = Make();
  CWindow *Middle = Make();
  CWindow *End = Make();
  Head->SetLinkedWindow(Middle);
  Middle->SetLinkedWindow(End);
  Head->MarkLinkedWindow();
  EXPECT_EQ(Changes, 0);  // Only with MarkLinked.
  Head->SetMarkLinked(1);
  Head->MarkLinkedWindow();
  // The mark goes to the last window of the chain, Head to Middle to End. Middle is passed through
  // and its widget hears nothing, hence one change.
  EXPECT_EQ(Head->GetMarkedWindow(), End);
  EXPECT_EQ(End->GetMarked(), 1);
  EXPECT_EQ(Changes, 1);
  // Now the chain ends at Middle. Marking again clears End and sets Middle, two changes on top of
  // the first, which makes 3.
  Middle->SetLinkedWindow(nullptr);
  Head->MarkLinkedWindow();
  EXPECT_EQ(End->GetMarked(), 0);
  EXPECT_EQ(Middle->GetMarked(), 1);
  EXPECT_EQ(Changes, 3);
  Root->Release();
}

// A container remembers the row the focus came in through and the end of the chain it marked;
// removing or destroying that row (or the group holding it) drops the links, so a later focus
// walk or mark never follows a freed window. Links to windows that stay are kept.
TEST(Window, RemovingTheRememberedRowDropsTheLinksIntoIt) {
  enum How { RemoveRow, RemoveGroup, DestroyRowWhileLinked };
  struct Case {
    const char *name;
    How how;
  };
  const Case cases[] = {{"row removed", RemoveRow}, {"group removed", RemoveGroup}, {"row destroyed while linked", DestroyRowWhileLinked}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CWindow *Root = PoolNew<CWindow>(nullptr);
    CWindow *List = PoolNew<CWindow>(Root);
    CWindow *Group = PoolNew<CWindow>(List);
    CWindow *Row = PoolNew<CWindow>(Group);
    CWindow *Other = PoolNew<CWindow>(List);
    // Links into the same row are held at two levels, by its grandparent List and by Root, so
    // clearing must reach beyond the direct parent.
    List->SetLinkedWindow(Row);
    Root->SetLinkedWindow(Row);
    Root->SetMarkLinked(1);
    Root->MarkLinkedWindow();
    ASSERT_EQ(Root->GetMarkedWindow(), Row);
    switch (c.how) {
      case RemoveRow: Group->RemoveChild(Row); break;
      // Row is not removed itself here but dies with its group, so links to a descendant have to
      // be dropped as well.
      case RemoveGroup: List->RemoveChild(Group); break;
      case DestroyRowWhileLinked: Row->Release(); break;  // The parent's reference, dropped behind its back.
    }
    EXPECT_EQ(List->GetLinkedWindow(), nullptr);
    EXPECT_EQ(Root->GetLinkedWindow(), nullptr);
    EXPECT_EQ(Root->GetMarkedWindow(), nullptr);
    Root->MarkLinkedWindow();  // Nothing left to mark; touches no freed window.
    List->SetLinkedWindow(Other);
    // In the group case Group is already destroyed and the pointer must not be used again. In the
    // other two it is removed here, to show that clearing links leaves the one to Other alone.
    if (c.how != RemoveGroup) List->RemoveChild(Group);
    EXPECT_EQ(List->GetLinkedWindow(), Other);  // A link to a window that stays is kept.
    Root->Release();
  }
}

TEST(Window, EffectiveAlphaAndScrollingIntoView) {
  TestDesktop Screen(300, 300);
  CWindow *View = MakeWindow(Screen.root, 10, 10, 100, 50);
  View->SetClipToBounds(1);
  View->SetAlpha(128);
  CWindow *Row = MakeWindow(View, 0, 70, 40, 20);
  Row->SetAlpha(200);
  // In whole numbers 200 * 128 / 255 is 100: the window's own alpha scaled by that of its parent.
  EXPECT_EQ(Row->GetEffectiveAlpha(), 200u * 128 / 255);
  Row->ScrollIntoView();
  // The row is 20 high in a view of 50, so the smallest move that shows it whole puts it at 50 -
  // 20 = 30.
  EXPECT_EQ(Row->GetY(), 30);  // Bottom aligned with the view's bottom.
  Row->SetY(-15);
  Row->ScrollIntoView();
  // Above the view the row is aligned at the top instead, so it moves from -15 to 0.
  EXPECT_EQ(Row->GetY(), 0);
  Row->ScrollIntoView();  // Inside: nothing.
  EXPECT_EQ(Row->GetY(), 0);
  EXPECT_EQ(Row->GetScrollContainer(), View);
  EXPECT_EQ(View->GetScrollContainer(), Screen.root);
}

TEST(Window, DestroyingAWindowLeavesNothingNamingIt) {
  TestDesktop Screen(100, 100);
  CWindow *Page = MakeFilled(Screen.root, 0, 0, 50, 50, 0xFF000000);
  Screen.desktop->ActivePageWindow = Page;
  Screen.desktop->CursorWindow = Page;
  CTimerManager *Manager = GetTimerManager();
  // The third place that names the page, after the two desktop pointers. A timer left active would
  // later call into a freed window.
  Manager->WindowTimers[0] = {1, Page, 1, 1, 0};
  // Painting gives the page a surface, so that the byte count has something to lose.
  Screen.Frame();
  EXPECT_GT(gSurfacePixelBytes, 0);
  // The tree holds the last reference, so this destroys the page, and the destruction has to clear
  // the pointers, the timer and the surface.
  Screen.root->RemoveChild(Page);
  EXPECT_EQ(Screen.desktop->ActivePageWindow, nullptr);
  EXPECT_EQ(Screen.desktop->CursorWindow, nullptr);
  EXPECT_EQ(Manager->WindowTimers[0].Active, 0);
  EXPECT_EQ(gSurfacePixelBytes, 0);
}

}  // namespace

namespace {

TEST(Window, DestroyingAFullTreeFreesEverything) {
  // Widgets, surfaces, a cached subtree, listeners, an observer, background images and links:
  // releasing the root frees all of it (the pool check and the sanitizers see what is left).
  std::vector<std::string> Trace;
  // The observer and the listener are declared outside the block because they are still called
  // while Screen is torn down at its end.
  TraceObserver Observer(&Trace);
  CountingListener Listener;
  {
    TestDesktop Screen(120, 80);
    CWindow *Panel = MakeFilled(Screen.root, 0, 0, 120, 80, 0xFF102030);
    Panel->SetObserver(&Observer);
    Panel->AddListener(&Listener, WINDOW_EVENT_X_CHANGED);
    CWindow *Group = MakeFilled(Panel, 10, 10, 60, 40, 0xFF405060);
    Group->SetCacheSubtree(1);
    std::vector<UINT32> Pixels(20 * 10, 0xFF00FF00);
    for (int Index = 0; Index < 5; Index++) {
      CWindow *Item = MakeFilled(Group, Index * 10, Index * 5, 20, 10, 0xFF000000 + Index);
      Item->SetBackgroundImageFromPixels(Pixels.data());
      Item->SetDrawBackgroundImage(1);
      Item->AddListener(&Listener, WINDOW_EVENT_RESIZED);
      // Four items link to the first one, and all five are destroyed together with their group.
      // Whatever the order, no link may be followed into a window that is already gone.
      if (Index > 0) Item->SetLinkedWindow(Group->FirstChild);
    }
    Screen.Frame();
    EXPECT_EQ(Group->SubtreeCacheValid, 1);
    EXPECT_GT(gSurfacePixelBytes, 0);
    // One registration on the panel and one on each of the five items; the same listener may be
    // added to several windows.
    EXPECT_EQ(Listener.references, 6);
  }
  EXPECT_EQ(Listener.references, 0);
  EXPECT_EQ(gSurfacePixelBytes, 0);
  // The panel's destruction is the last thing its observer hears, with no callback after it.
  EXPECT_EQ(Trace.back(), "destroyed");
}

}  // namespace

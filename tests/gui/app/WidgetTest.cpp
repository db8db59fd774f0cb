// The widget base (reference counts, bubbling, class tags), the root widget, and the delegates
// of the update list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/app/Delegate.h"
#include "gui/app/Widget.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace {

class PressWidget : public CWidget {
 public:
  PressWidget(CWindow *Parent, std::vector<std::string> *Trace, const char *Name, bool Handles)
      : CWidget(Parent), trace(Trace), name(Name), handles(Handles) {}
  // Logs the destruction, so the trace shows at which release the widget really dies.
  ~PressWidget() override { trace->push_back(std::string("destroyed ") + name); }
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override {
    trace->push_back(std::string("press ") + name);
    // A widget that does not handle the press hands it to the base class, which passes it on up
    // the window chain.
    return handles ? TRUE : CWidget::OnPointerPress(X, Y, Buttons, Hit);
  }
  std::vector<std::string> *trace;
  const char *name;
  bool handles;
};

// One of the two references belongs to the creator, the other to the widget's window. After the
// creator's release the widget lives on through its window and goes with the window tree.
TEST(Widget, StartsWithTwoReferencesAndDiesWithItsWindowsAndCreatorsDrop) {
  std::vector<std::string> Trace;
  auto *Top = PoolNew<CWindow>(nullptr);
  auto *Widget = PoolNew<PressWidget>(Top, &Trace, "w", true);
  EXPECT_EQ(Widget->ReferenceCount, 2);
  CWindow *Window = Widget->GetWindow();
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->GetWidget(), Widget);
  EXPECT_EQ(Window->GetParent(), Top);
  EXPECT_EQ(Window->ReferenceCount, 1);  // Owned by its parent alone.
  Widget->Release();                     // The creator does not keep it.
  EXPECT_TRUE(Trace.empty());
  Top->Release();  // Destroying the tree drops the window's reference.
  EXPECT_EQ(Trace, std::vector<std::string>{"destroyed w"});
}

TEST(Widget, DetachingAWidgetWithoutAWindowReleasesNothing) {
  std::vector<std::string> Trace;
  auto *Widget = PoolNew<PressWidget>(nullptr, &Trace, "w", true);
  CWindow *Window = Widget->GetWindow();
  Widget->AttachWindowOrRelease(nullptr);  // Drops the window's reference: count 1.
  EXPECT_EQ(Widget->ReferenceCount, 1);
  EXPECT_EQ(Widget->GetWindow(), nullptr);
  Widget->AttachWindowOrRelease(nullptr);  // No window: unchanged.
  EXPECT_EQ(Widget->ReferenceCount, 1);
  // The window still names the widget, although its reference was dropped above. It must forget
  // the widget before its own release, so that the creator's reference is still there for the last
  // line to drop.
  Window->SetWidget(nullptr);
  Window->Release();
  Widget->Release();
  EXPECT_EQ(Trace, std::vector<std::string>{"destroyed w"});
}

// The windows nest as top, page layer with the root widget, container, plain window, leaf. An
// unhandled press passes the window without a widget and ends unhandled at the top.
TEST(Widget, UnhandledPressBubblesUpToTheTopWindow) {
  std::vector<std::string> Trace;
  auto *Top = PoolNew<CWindow>(nullptr);
  CRootWidget *Root = GetRootWidget();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->ReferenceCount, 1);
  Root->TopWindow = Top;
  auto *PageLayer = PoolNew<CWindow>(Top);
  PageLayer->SetWidget(Root);
  auto *Container = PoolNew<PressWidget>(PageLayer, &Trace, "container", false);
  auto *Plain = PoolNew<CWindow>(Container->GetWindow());  // A window without a widget.
  auto *Leaf = PoolNew<PressWidget>(Plain, &Trace, "leaf", false);
  // The creators' references go now. The windows keep both widgets alive for the calls below, and
  // destroying the tree then destroys them.
  Container->Release();
  Leaf->Release();
  EXPECT_FALSE(Leaf->OnPointerPress(3, 4, 1, Leaf->GetWindow()));
  EXPECT_EQ(Trace, (std::vector<std::string>{"press leaf", "press container"}));
  Trace.clear();
  auto *Handler = PoolNew<PressWidget>(Plain, &Trace, "handler", true);
  Handler->Release();
  // The handler answers TRUE, so the container above it never sees this press.
  EXPECT_TRUE(Handler->GetWindow()->OnPointerPress(0, 0, 1, nullptr));
  EXPECT_EQ(Trace, std::vector<std::string>{"press handler"});
  Trace.clear();
  ResetGuiRootWidgetState();  // Destroys the top window and with it the whole tree.
  // Leaf, container and handler, one entry each.
  EXPECT_EQ(Trace.size(), 3u);
}

// Tags are compared by address, not by text: a separate array with the same characters does not
// match. A null tag matches nothing, even on a widget without a tag.
TEST(Widget, KindIsTheTagsAddress) {
  CWidget Plain;
  EXPECT_FALSE(Plain.IsKindOf(nullptr));
  Plain.SetClassTag(kClassPageContainer);
  EXPECT_TRUE(Plain.IsKindOf(kClassPageContainer));
  static const CHAR8 SameText[] = "CPageContainer";
  EXPECT_FALSE(Plain.IsKindOf(SameText));
  EXPECT_FALSE(Plain.IsKindOf(kClassTreeNodeContainer));
  EXPECT_EQ(Plain.GetClassTag(), kClassPageContainer);
}

class StepDelegate : public CDelegate {
 public:
  StepDelegate() = default;
  // The step is optional here, and the run is counted either way.
  VOID Invoke() override {
    runs++;
    if (step) step();
  }
  int runs = 0;
  std::function<void()> step;
};

// A was built first, so the list reads B, A. Posting only marks a delegate, so two posts before a
// flush make one run.
TEST(Delegates, PostedTwiceRunsOnceAndRepostsRunInTheSameFlush) {
  UPDATE_LIST *List = GetUpdateList();
  StepDelegate A, B;
  EXPECT_EQ(List->First, &B);  // New delegates go to the front.
  EXPECT_EQ(B.Next, &A);
  EXPECT_EQ(B.ReferenceCount, 1);
  A.Post();
  A.Post();
  FlushDeferredUpdates(List);
  EXPECT_EQ(A.runs, 1);
  EXPECT_EQ(B.runs, 0);
  // The first two runs bring the budget to 2 and 1 and post again, and the third brings it to 0
  // and does not. One flush therefore makes three runs.
  int Budget = 3;
  B.step = [&] {
    if (--Budget > 0) B.Post();  // Keeps the flush going while it posts itself.
  };
  B.Post();
  FlushDeferredUpdates(List);
  EXPECT_EQ(B.runs, 3);
  EXPECT_EQ(List->Posted, 0);
  FlushDeferredUpdates(List);
  EXPECT_EQ(B.runs, 3);
}

// The delegates are created last to first, so the walk meets First, Middle, Last. First's step
// destroys Middle while the walk is at First, so the walk must not rely on a next pointer fetched
// before the step ran.
TEST(Delegates, ADelegateReleasedDuringTheFlushIsSkipped) {
  UPDATE_LIST *List = GetUpdateList();
  auto *Last = PoolNew<StepDelegate>();
  auto *Middle = PoolNew<StepDelegate>();
  auto *First = PoolNew<StepDelegate>();
  First->step = [&] { Middle->Release(); };  // Destroys the one the walk visits next.
  int LastRuns = 0;
  Last->step = [&] { LastRuns++; };
  First->Post();
  Middle->Post();
  Last->Post();
  FlushDeferredUpdates(List);
  EXPECT_EQ(LastRuns, 1);
  // Middle has taken itself out of the list, which joins its neighbours.
  EXPECT_EQ(First->Next, Last);
  First->Release();
  Last->Release();
  EXPECT_EQ(List->First, nullptr);
}

}  // namespace

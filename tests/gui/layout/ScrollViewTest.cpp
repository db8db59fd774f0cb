// The scroll view: thumb size and place, the press test, limits that follow the content's size,
// events passed up, and a focused control in the content brought into view.
#include "gui/layout/ScrollView.h"

#include "gui/controls/Control.h"
#include "gui/input/InputDispatch.h"
#include "tests/gui/layout/LayoutTestSupport.h"

using layouttest::AddChild;
using layouttest::Flush;
using layouttest::Root;

namespace {

// A scroll view of the given size over a content window of the given size.
struct View {
  View(CWindow *Parent, INT32 Mode, INT32 Width, INT32 Height, INT32 ContentWidth, INT32 ContentHeight) {
    view = PoolNew<CScrollView>(Parent, Mode);
    view->Release();  // The window keeps the widget.
    view->Window->SetWidth(Width);
    view->Window->SetHeight(Height);
    content = AddChild(view->Window, ContentWidth, ContentHeight, FALSE);
    view->SetContent(content);
  }
  CScrollView *view;
  CWindow *content;
};

// An ancestor that records the events the scroll view passes up and, on a focus event, moves the
// content so that the focused window shows at the view's bottom.
class RevealingParent : public CItemControl {
 public:
  explicit RevealingParent(CWindow *Parent) : CItemControl(Parent) {}
  VOID OnEvent(GUI_EVENT Event) override {
    events.push_back(Event);
    if (Event == GUI_EVENT_FOCUS_IN && scroll != nullptr && gFocusedWindow != nullptr) {
      CWindow *Viewport = scroll->Window;
      if (gFocusedWindow->GetAbsoluteY() + gFocusedWindow->Height > Viewport->GetAbsoluteY() + Viewport->Height) {
        ScrollChildIntoViewNow(scroll->Content, gFocusedWindow, Viewport, 0, 2);
      } else if (gFocusedWindow->GetAbsoluteY() < Viewport->GetAbsoluteY()) {
        ScrollChildIntoViewNow(scroll->Content, gFocusedWindow, Viewport, 0, 1);
      }
    }
  }
  std::vector<GUI_EVENT> events;
  CScrollView *scroll = nullptr;
};

}  // namespace

TEST(ScrollView, WindowFlagsAndLimits) {
  Root R;
  View V(R.window, SCROLL_VIEW_BOTH, 100, 80, 250, 300);
  EXPECT_EQ(V.view->Window->ClipToBounds, 1);
  EXPECT_EQ(V.view->Window->PointerTarget, 1);
  EXPECT_EQ(V.view->Window->HasContent, 1);
  EXPECT_EQ(V.view->Scroller.ScrollTarget, V.content);
  EXPECT_EQ(V.view->Scroller.XMin, -150);
  EXPECT_EQ(V.view->Scroller.XMax, 0);
  EXPECT_EQ(V.view->Scroller.YMin, -220);
  EXPECT_EQ(V.view->Scroller.YMax, 0);
  // The content grows: the limits follow at the next update flush.
  V.content->SetHeight(500);
  EXPECT_EQ(V.view->Scroller.YMin, -220);
  Flush();
  EXPECT_EQ(V.view->Scroller.YMin, -420);
  // The view grows: at once.
  V.view->Window->SetWidth(200);
  EXPECT_EQ(V.view->Scroller.XMin, -50);
}

TEST(ScrollView, ThumbTable) {
  struct Case {
    INT32 mode, viewHeight, contentHeight, contentY;
    bool shown;
    INT32 top, length;
  };
  const Case Cases[] = {
      {SCROLL_VIEW_VERTICAL, 100, 100, 0, false, 0, 0},     // As tall as its content: no bar.
      {SCROLL_VIEW_VERTICAL, 100, 300, 0, true, 0, 34},     // 100 - 200 x 100 / 300.
      {SCROLL_VIEW_VERTICAL, 100, 300, -150, true, 50, 34},
      {SCROLL_VIEW_VERTICAL, 100, 300, -200, true, 66, 34},  // 66 + 34 = 100: at the bottom.
      {SCROLL_VIEW_VERTICAL, 100, 300, -290, true, 66, 34},  // Past the end: kept inside.
      {SCROLL_VIEW_VERTICAL, 10, 1000, 0, true, 0, 1},      // 10 - 990 x 10 / 1000.
      {SCROLL_VIEW_VERTICAL, 0, 10, 0, true, -10, 10},      // A length of 0 becomes 10.
      {SCROLL_VIEW_BOTH, 100, 300, 0, false, 0, 0},         // Only the vertical mode has a bar.
      {SCROLL_VIEW_HORIZONTAL, 100, 300, 0, false, 0, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.mode << " view " << C.viewHeight << " content "
                                    << C.contentHeight << " at " << C.contentY);
    Root R;
    View V(R.window, C.mode, 50, C.viewHeight, 50, C.contentHeight);
    V.content->SetY(C.contentY);
    SCROLL_THUMB Thumb{};
    ASSERT_EQ(V.view->GetThumb(&Thumb) != 0, C.shown);
    if (C.shown) {
      EXPECT_EQ(Thumb.Top, C.top);
      EXPECT_EQ(Thumb.Length, C.length);
    }
  }
}

TEST(ScrollView, PressOnTheThumbDragsProportionally) {
  struct Case {
    INT32 x, y;
    bool onThumb;
  };
  // View 50 wide, thumb from 50 to 84 in x 40 < x <= 43.
  const Case Cases[] = {{41, 51, true}, {43, 84, true}, {40, 60, false}, {44, 60, false}, {41, 50, false}, {41, 85, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.x << "," << C.y);
    Root R;
    View V(R.window, SCROLL_VIEW_VERTICAL, 50, 100, 50, 300);
    V.content->SetY(-150);
    EXPECT_TRUE(V.view->OnPointerPress(C.x, C.y, 1, V.view->Window));
    EXPECT_EQ(V.view->Scroller.Proportional != 0, C.onThumb);
    EXPECT_EQ(V.view->Scroller.Dragging, 1);
    V.view->OnPointerRelease(C.x, C.y, 1, V.view->Window);
    EXPECT_EQ(V.view->Scroller.Dragging, 0);
  }
  // Without a bar a press is never on the thumb.
  Root R;
  View Flat(R.window, SCROLL_VIEW_VERTICAL, 50, 100, 50, 100);
  Flat.view->OnPointerPress(41, 10, 1, Flat.view->Window);
  EXPECT_EQ(Flat.view->Scroller.Proportional, 0);
  Flat.view->OnPointerRelease(41, 10, 1, Flat.view->Window);
}

TEST(ScrollView, DrawsTheThumbInWhite) {
  Root R;
  View V(R.window, SCROLL_VIEW_VERTICAL, 50, 100, 50, 300);
  V.content->SetY(-150);
  SkBitmap Bitmap;
  ASSERT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, 50, 100));
  ASSERT_TRUE(Bitmap.allocPixels());
  Bitmap.eraseColor(0xFF000000);
  SkCanvas Canvas(Bitmap);
  V.view->Draw(&Canvas);
  EXPECT_EQ(*Bitmap.getAddr32(41, 60), 0xFFFFFFFFu);
  EXPECT_EQ(*Bitmap.getAddr32(41, 40), 0xFF000000u);  // Above the thumb.
  EXPECT_EQ(*Bitmap.getAddr32(38, 60), 0xFF000000u);  // Left of the bar.
  EXPECT_EQ(*Bitmap.getAddr32(44, 60), 0xFF000000u);  // Right of the bar.
}

TEST(ScrollView, PassesNavigationAndFocusUpAndDropsTheRest) {
  Root R;
  auto *Parent = PoolNew<RevealingParent>(R.window);
  Parent->Release();
  View V(Parent->Window, SCROLL_VIEW_VERTICAL, 50, 100, 50, 300);
  const GUI_EVENT Passed[] = {3, 0x9006, 0x9007, 0x9008, 0x9009, 0x900C, 0x900D, 0x9010, 0x9011, 0x9012, 0x9013, 0x10001, 0x10002};
  for (GUI_EVENT Event : Passed) V.view->OnEvent(Event);
  V.view->OnEvent(GUI_EVENT_COLLAPSE);
  V.view->OnEvent(GUI_EVENT_REPAINT);
  V.view->OnEvent(GUI_EVENT_HOVER);
  EXPECT_EQ(Parent->events, std::vector<GUI_EVENT>(std::begin(Passed), std::end(Passed)));
}

TEST(ScrollView, AFocusedControlBelowTheViewIsScrolledIntoIt) {
  Root R;
  auto *Parent = PoolNew<RevealingParent>(R.window);
  Parent->Release();
  Parent->Window->SetWidth(60);
  Parent->Window->SetHeight(120);
  View V(Parent->Window, SCROLL_VIEW_VERTICAL, 50, 100, 50, 300);
  Parent->scroll = V.view;
  // Five controls of 60 pixels down the content; the fourth (at 180) is out of view.
  std::vector<CItemControl *> Controls;
  for (int Index = 0; Index < 5; Index++) {
    auto *Control = PoolNew<CItemControl>(V.content);
    Control->Release();
    Control->Window->SetHeight(60);
    Control->Window->SetY(Index * 60);
    Controls.push_back(Control);
  }
  // The focus event of the control reaches the parent through the scroll view.
  Controls[3]->OnFocusIn();
  EXPECT_EQ(gFocusedWindow, Controls[3]->Window);
  EXPECT_EQ(V.content->Y, -140);  // The control's bottom (240) at the view's bottom (100).
  SCROLL_THUMB Thumb;
  ASSERT_TRUE(V.view->GetThumb(&Thumb));
  EXPECT_EQ(Thumb.Top, 46);  // 140 x 100 / 300.
  // Back to the first: the content returns to the top.
  Controls[0]->OnFocusIn();
  EXPECT_EQ(V.content->Y, 0);
  ASSERT_TRUE(V.view->GetThumb(&Thumb));
  EXPECT_EQ(Thumb.Top, 0);
}

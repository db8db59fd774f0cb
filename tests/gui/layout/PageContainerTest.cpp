// Page containers: the navigation modes of the focus events, keys for the screens, the tabbed
// page's tab strip and help event, the popup's two timers, and the slide and fade of a page
// change as frames on the board's clock.
#include "gui/layout/PageContainer.h"

#include <map>

#include "gui/app/Animation.h"
#include "gui/input/InputDispatch.h"
#include "tests/gui/app/GuiAppTestSupport.h"
#include "tests/gui/controls/ControlsTestSupport.h"
#include "tests/gui/layout/LayoutTestSupport.h"
#include "tests/gui/window/WindowTestSupport.h"

using layouttest::Root;

namespace {

// A key listener that records the focus it is asked to set and answers queries from a table.
class FocusRecorder final : public CKeyListener {
 public:
  VOID SetFocus(CWindow *Window) override { focused.push_back(Window); }
  VOID FocusFirst() override { firsts++; }
  BOOLEAN QueryFocus(INT32 Kind, CWindow **Window) override {
    auto Found = answers.find(Kind);
    if (Found == answers.end()) return FALSE;
    *Window = Found->second;
    return TRUE;
  }
  std::vector<CWindow *> focused;
  std::map<INT32, CWindow *> answers;
  int firsts = 0;
};

// An item control that records the events and keys it is given.
class Recorder : public CItemControl {
 public:
  explicit Recorder(CWindow *Parent) : CItemControl(Parent) {}
  VOID OnEvent(GUI_EVENT Event) override { events.push_back(Event); }
  BOOLEAN OnKey(KEY_ACTION Action) override {
    keys.push_back(Action);
    return answer;
  }
  std::vector<GUI_EVENT> events;
  std::vector<KEY_ACTION> keys;
  BOOLEAN answer = FALSE;
};

template <typename T>
T *Make(CWindow *Parent) {
  T *Made = PoolNew<T>(Parent);
  Made->Release();
  return Made;
}

CItemControl *MakeFocusable(CWindow *Parent) {
  auto *Control = Make<CItemControl>(Parent);
  Control->Window->SetFocusable(1);
  Control->Window->SetTabStop(1);
  return Control;
}

struct CallbackLog {
  std::vector<std::pair<ITEM_EVENT, VOID *>> events;
  UINT8 handled = 0;
};
CallbackLog *gLog = nullptr;

UINTN RecordCallback(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  gLog->events.push_back({Event[0], Pointer});
  if (Event[0] == KEY_ACTION_ENTER && Pointer != nullptr) *static_cast<UINT8 *>(Pointer) = gLog->handled;
  return 0;
}

// Outer widget > page > three focusable controls; the focus came in through the given control.
struct Page {
  explicit Page(INT32 Mode) {
    ResetGuiPageState();
    slot = RegisterKeyListener(GetApplication(), &focus);
    outer = Make<Recorder>(root.window);
    page = Make<CPageContainer>(outer->Window);
    page->NavigationMode = Mode;
    for (int Index = 0; Index < 3; Index++) controls.push_back(MakeFocusable(page->Window));
  }
  ~Page() { UnregisterKeyListener(GetApplication(), slot, &focus); }
  Root root;
  FocusRecorder focus;
  INT32 slot;
  Recorder *outer;
  CPageContainer *page;
  std::vector<CItemControl *> controls;
};

}  // namespace

TEST(PageContainer, NavigationModeTable) {
  struct Case {
    INT32 mode;
    int linked;  // Index of the control the focus came through.
    GUI_EVENT event;
    int focused;  // Index of the control given the focus, -1 none.
    bool postedUp;
  };
  const Case Cases[] = {
      {1, 1, GUI_EVENT_LEFT, 0, false},
      {1, 1, GUI_EVENT_DOWN, 2, false},
      {1, 2, GUI_EVENT_RIGHT, -1, true},   // At the last control, inside another widget: up.
      {1, 0, GUI_EVENT_UP, -1, true},
      {0, 2, GUI_EVENT_RIGHT, 0, false},   // Mode 0 wraps.
      {0, 0, GUI_EVENT_LEFT, 2, false},
      {1, 1, GUI_EVENT_TAB, -1, true},
      {3, 1, GUI_EVENT_DOWN, -1, true},
      {3, 1, GUI_EVENT_UP, -1, false},
      {3, 2, GUI_EVENT_RIGHT, 0, false},   // Left and right wrap in mode 3.
      {4, 1, GUI_EVENT_UP, -1, true},
      {4, 1, GUI_EVENT_DOWN, -1, false},
      {5, 1, GUI_EVENT_UP, -1, true},
      {5, 1, GUI_EVENT_DOWN, -1, true},
      {6, 2, GUI_EVENT_DOWN, -1, false},   // Dropped: the focus stays.
      {6, 2, GUI_EVENT_RIGHT, -1, false},  // Dropped at the end too.
      {6, 0, GUI_EVENT_RIGHT, 1, false},
      {7, 1, GUI_EVENT_LEFT, -1, true},
      {7, 1, GUI_EVENT_COLLAPSE, -1, true},
      {2, 1, GUI_EVENT_RIGHT, 2, false},
      {2, 2, GUI_EVENT_RIGHT, -1, true},   // No wrap: up.
      {2, 2, GUI_EVENT_TAB, 0, false},     // Tab always wraps.
      {2, 1, GUI_EVENT_DOWN, -1, false},   // Up and down are dropped.
      {9, 1, GUI_EVENT_LEFT, 0, false},    // Any other mode acts as mode 2.
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.mode << " linked " << C.linked << " event 0x" << std::hex
                                    << C.event);
    Page P(C.mode);
    P.page->Window->SetLinkedWindow(P.controls[C.linked]->Window);
    P.page->OnEvent(C.event);
    if (C.focused < 0) {
      EXPECT_TRUE(P.focus.focused.empty());
    } else {
      EXPECT_EQ(P.focus.focused, std::vector<CWindow *>{P.controls[C.focused]->Window});
    }
    EXPECT_EQ(!P.outer->events.empty(), C.postedUp);
    if (C.postedUp) {
      EXPECT_EQ(P.outer->events[0], C.event);
    }
  }
}

TEST(PageContainer, SkipsHiddenAndUnfocusableControls) {
  Page P(1);
  P.controls[1]->Window->SetVisible(0);
  CItemControl *Extra = Make<CItemControl>(P.page->Window);  // Not focusable.
  (void)Extra;
  P.page->Window->SetLinkedWindow(P.controls[0]->Window);
  P.page->OnEvent(GUI_EVENT_RIGHT);
  EXPECT_EQ(P.focus.focused, std::vector<CWindow *>{P.controls[2]->Window});
}

TEST(PageContainer, AControlNestedInAPlainWindowIsFound) {
  Page P(1);
  CWindow *Group = PoolNew<CWindow>(P.page->Window);
  CItemControl *Nested = MakeFocusable(Group);
  P.page->Window->SetLinkedWindow(P.controls[2]->Window);
  P.page->OnEvent(GUI_EVENT_DOWN);
  EXPECT_EQ(P.focus.focused, std::vector<CWindow *>{Nested->Window});
}

TEST(PageContainer, AWrappingSearchOverNothingFocusableMakesOnePassAndDropsTheEvent) {
  for (INT32 Mode : {0, 2}) {
    Page P(Mode);
    for (CItemControl *Control : P.controls) Control->Window->SetFocusable(0);
    P.page->Window->SetLinkedWindow(P.controls[1]->Window);
    P.page->OnEvent(Mode == 0 ? GUI_EVENT_RIGHT : GUI_EVENT_TAB);
    EXPECT_TRUE(P.focus.focused.empty());
    EXPECT_TRUE(P.outer->events.empty());
  }
  // A popup too.
  Root R;
  auto *Outer = Make<Recorder>(R.window);
  auto *Popup = Make<CPopupPageContainer>(Outer->Window);
  Make<CItemControl>(Popup->Window);
  Popup->OnEvent(GUI_EVENT_DOWN);
  EXPECT_TRUE(Outer->events.empty());
}

TEST(PageContainer, FocusInLinksMarksAndPassesUp) {
  Page P(1);
  P.page->Window->SetMarkLinked(1);
  gFocusedWindow = P.controls[1]->Window;
  P.page->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(P.page->Window->LinkedWindow, P.controls[1]->Window);
  EXPECT_EQ(gFocusedWindow, P.page->Window);
  EXPECT_EQ(P.outer->events, std::vector<GUI_EVENT>{GUI_EVENT_FOCUS_IN});
  EXPECT_EQ(P.controls[1]->Window->Marked, 1);
  // Mode 2 links without marking.
  Page Q(2);
  Q.page->Window->SetMarkLinked(1);
  gFocusedWindow = Q.controls[0]->Window;
  Q.page->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(Q.page->Window->LinkedWindow, Q.controls[0]->Window);
  EXPECT_EQ(Q.controls[0]->Window->Marked, 0);
  gFocusedWindow = nullptr;
}

TEST(PageContainer, APageWithoutParentOrTheRootPassesNothing) {
  auto *Detached = PoolNew<CPageContainer>(nullptr);
  Detached->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(Detached->Window->LinkedWindow, nullptr);
  CWindow *Window = Detached->Window;
  Detached->Release();
  Window->Release();
}

TEST(PageContainer, KeysMoveTheFocusOrGoToTheCallback) {
  Page P(1);
  CallbackLog Log;
  gLog = &Log;
  P.page->SetEventCallback(RecordCallback);
  CWindow *A = P.controls[0]->Window;
  CWindow *C = P.controls[2]->Window;
  // Previous missing: the last entry.
  P.focus.answers = {{ITEM_FOCUS_LAST, C}};
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_UP));
  P.focus.answers = {{ITEM_FOCUS_NEXT, A}};
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_TAB));
  EXPECT_EQ(P.focus.focused, (std::vector<CWindow *>{C, A}));
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_HOME));
  EXPECT_EQ(P.focus.firsts, 1);
  // Nothing to focus: the key goes to the callback.
  P.focus.answers.clear();
  Log.handled = 0;
  EXPECT_FALSE(P.page->OnKey(KEY_ACTION_DOWN));
  // Enter: the callback's handled flag is the result.
  Log.handled = 1;
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_ENTER));
  Log.handled = 0;
  EXPECT_FALSE(P.page->OnKey(KEY_ACTION_ENTER));
  ASSERT_EQ(Log.events.size(), 3u);
  EXPECT_EQ(Log.events[0].first, static_cast<ITEM_EVENT>(KEY_ACTION_DOWN));
  EXPECT_EQ(Log.events[1].first, static_cast<ITEM_EVENT>(KEY_ACTION_ENTER));
  // Without a callback a key is not handled.
  P.page->SetEventCallback(nullptr);
  EXPECT_FALSE(P.page->OnKey(KEY_ACTION_ENTER));
  gLog = nullptr;
}

TEST(PageContainer, EndFocusesTheLastEnabledAndAsksTheContainersOnTheWayToShowIt) {
  Page P(1);
  auto *Scroller = Make<Recorder>(P.page->Window);
  auto *Inner = Make<Recorder>(Scroller->Window);
  CItemControl *Last = MakeFocusable(Inner->Window);
  P.focus.answers = {{ITEM_FOCUS_LAST_ENABLED, Last->Window}};
  Scroller->answer = TRUE;
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_END));
  EXPECT_EQ(P.focus.focused, std::vector<CWindow *>{Last->Window});
  EXPECT_EQ(Inner->keys, std::vector<KEY_ACTION>{KEY_ACTION_END});
  EXPECT_EQ(Scroller->keys, std::vector<KEY_ACTION>{KEY_ACTION_END});
  // Nobody on the way handles it: the walk ends at the page, never above it.
  Scroller->answer = FALSE;
  EXPECT_TRUE(P.page->OnKey(KEY_ACTION_END));
  EXPECT_TRUE(P.outer->keys.empty());
}

TEST(PageContainer, AttributesSetModeTimerAndClip) {
  ResetGuiPageState();
  Root R;
  auto *Page = Make<CPageContainer>(R.window);
  ctltest::AttributeList Attributes;
  Attributes.Add32(353, 5).Add8(354, 3).Add8(405, 0);
  Page->ApplyItemAttributes(Attributes.Build());
  EXPECT_EQ(Page->NavigationMode, 5);
  EXPECT_EQ(static_cast<UINT32>(Page->TimerId) & GUI_CALLBACK_TIMER_ID, GUI_CALLBACK_TIMER_ID);
  EXPECT_EQ(Page->Window->ClipToBounds, 1);
  EXPECT_EQ(Page->InnerWindow->ClipToBounds, 1);
  EXPECT_EQ(Page->GetContentWindow(), Page->Window);
}

TEST(PopupPageContainer, FiresTheTimerEventTwicePerPeriod) {
  Root R;
  CallbackLog Log;
  gLog = &Log;
  auto *Popup = Make<CPopupPageContainer>(R.window);
  Popup->SetEventCallback(RecordCallback);
  ctltest::AttributeList Attributes;
  Attributes.Add8(354, 2);
  Popup->ApplyItemAttributes(Attributes.Build());
  ASSERT_NE(Popup->TimerId, 0);
  ASSERT_NE(Popup->SecondTimerId, 0);
  CTimerManager *Timers = GetTimerManager();
  Timers->TickTimers();
  EXPECT_TRUE(Log.events.empty());
  Timers->TickTimers();
  ASSERT_EQ(Log.events.size(), 2u);
  EXPECT_EQ(Log.events[0].first, ITEM_EVENT_PAGE_TIMER);
  EXPECT_EQ(Log.events[0].second, nullptr);
  // A window timer on the page's window ends in the same event.
  Popup->OnTimer(5);
  EXPECT_EQ(Log.events.size(), 3u);
  // Destroyed, the popup leaves no timer behind.
  INT32 First = Popup->TimerId;
  INT32 Second = Popup->SecondTimerId;
  R.window->RemoveChild(Popup->Window);
  EXPECT_EQ(Timers->CallbackTimers[First & 0xFF].Active, 0);
  EXPECT_EQ(Timers->CallbackTimers[Second & 0xFF].Active, 0);
  Timers->TickTimers();
  Timers->TickTimers();
  EXPECT_EQ(Log.events.size(), 3u);
  gLog = nullptr;
}

TEST(PopupPageContainer, WrapsAndNeverPassesNavigationUp) {
  Root R;
  FocusRecorder Focus;
  INT32 Slot = RegisterKeyListener(GetApplication(), &Focus);
  auto *Outer = Make<Recorder>(R.window);
  auto *Popup = Make<CPopupPageContainer>(Outer->Window);
  CItemControl *A = MakeFocusable(Popup->Window);
  CItemControl *B = MakeFocusable(Popup->Window);
  Popup->Window->SetLinkedWindow(B->Window);
  Popup->OnEvent(GUI_EVENT_DOWN);
  Popup->Window->SetLinkedWindow(A->Window);
  Popup->OnEvent(GUI_EVENT_UP);
  Popup->OnEvent(GUI_EVENT_TAB);
  EXPECT_EQ(Focus.focused, (std::vector<CWindow *>{A->Window, B->Window, B->Window}));
  Popup->OnEvent(GUI_EVENT_REPAINT);
  EXPECT_TRUE(Outer->events.empty());
  UnregisterKeyListener(GetApplication(), Slot, &Focus);
}

namespace {

// A horizontal list container stand-in: the tab strip, recording its keys.
class TabStrip : public Recorder {
 public:
  explicit TabStrip(CWindow *Parent) : Recorder(Parent) { SetClassTag(kClassHorizontalListContainer); }
};

}  // namespace

TEST(NovuSetupPageContainer, LeftAndRightSwitchTabsAndFocusReportsTheHelpItem) {
  Root R;
  CallbackLog Log;
  gLog = &Log;
  auto *Outer = Make<Recorder>(R.window);
  auto *Setup = Make<CNovuSetupPageContainer>(Outer->Window);
  Setup->SetEventCallback(RecordCallback);
  EXPECT_FALSE(Setup->OnKey(KEY_ACTION_ENTER));
  // Without a tab strip left and right do nothing.
  Setup->OnEvent(GUI_EVENT_LEFT);
  EXPECT_TRUE(Outer->events.empty());
  auto *Strip = Make<TabStrip>(Setup->Window);
  Setup->OnEvent(GUI_EVENT_LEFT);
  Setup->OnEvent(GUI_EVENT_RIGHT);
  EXPECT_EQ(Strip->keys, (std::vector<KEY_ACTION>{KEY_ACTION_LEFT, KEY_ACTION_RIGHT}));
  Setup->OnEvent(GUI_EVENT_TAB);
  EXPECT_EQ(Outer->events, std::vector<GUI_EVENT>{GUI_EVENT_TAB});
  // Focus comes in through a page whose focus came through a control: the control's item data
  // goes to the callback with event 30.
  auto *Inner = Make<CPageContainer>(Setup->Window);
  CItemControl *Control = MakeFocusable(Inner->Window);
  int Item = 0;
  Control->SetUserData(&Item);
  Inner->Window->SetLinkedWindow(Control->Window);
  gFocusedWindow = Inner->Window;
  Setup->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(Setup->Window->LinkedWindow, Inner->Window);
  ASSERT_EQ(Log.events.size(), 1u);
  EXPECT_EQ(Log.events[0].first, ITEM_EVENT_SHOW_HELP);
  EXPECT_EQ(Log.events[0].second, &Item);
  // Focus through a plain control: no help event.
  gFocusedWindow = Control->Window;
  Setup->OnEvent(GUI_EVENT_FOCUS_IN);
  EXPECT_EQ(Log.events.size(), 1u);
  gFocusedWindow = nullptr;
  gLog = nullptr;
}

//
// The slide and the fade, frame by frame.
//
namespace {

void Tick(uint64_t Ms) {
  guitest::AdvanceMs(Ms);
  GetAnimationManager()->TickAnimations();
}

}  // namespace

TEST(PageContainer, SlideInFromTheRightWhileThePreviousPageFadesOut) {
  ResetGuiPageState();
  guitest::StartClock();
  guitest::TestDesktop Screen(64, 48);
  guitest::MakeFilled(Screen.root, 0, 0, 64, 48, 0xFF202020);
  auto *Old = Make<CPageContainer>(Screen.root);
  Old->Window->SetWidth(64);
  Old->Window->SetHeight(48);
  guitest::MakeFilled(Old->Window, 4, 4, 56, 40, 0xFF2060FF, 0xFFFFFFFF);
  auto *New = Make<CPageContainer>(Screen.root);
  New->Window->SetWidth(64);
  New->Window->SetHeight(48);
  guitest::MakeFilled(New->Window, 8, 8, 48, 32, 0xFFFF8020, 0xFF00A000);
  Old->FadeOut = 1;
  Old->StartSlideIn();
  New->StartSlideIn();
  EXPECT_EQ(gPageTransitionIdle, 0);
  EXPECT_EQ(New->HomeX, 0);
  EXPECT_EQ(New->SlideStartX, 64);

  struct Frame {
    uint64_t advance;  // Ms since the previous frame.
    INT32 newX;
    UINT8 oldAlpha;
    const char *golden;
  };
  // Cubic easing: at 200 ms p = 0.125, at 300 ms p = 0.421875.
  const Frame Frames[] = {
      {0, 64, 255, "page_slide_000ms"},
      {200, 56, 223, "page_slide_200ms"},
      {100, 37, 147, "page_slide_300ms"},
  };
  for (const Frame &F : Frames) {
    SCOPED_TRACE(F.golden);
    Tick(F.advance);  // The first tick (at once) places the page at the start.
    EXPECT_EQ(New->Window->X, F.newX);
    EXPECT_EQ(Old->Window->Alpha, F.oldAlpha);
    Screen.Frame();
    guitest::ExpectGoldenFrame(Screen.screen.device, F.golden);
  }
  Tick(150);
  EXPECT_EQ(New->Window->X, 0);
  EXPECT_EQ(New->Sliding, 0);
  EXPECT_EQ(Old->Window->Visible, 0);
  EXPECT_EQ(Old->Window->Alpha, 255);
  EXPECT_EQ(Old->FadeOut, 0);
  EXPECT_EQ(gPageTransitionIdle, 1);
  Screen.Frame();
  guitest::ExpectGoldenFrame(Screen.screen.device, "page_slide_end");

  // The home stays: a page moved away slides back to it.
  New->Window->SetX(20);
  New->StartSlideIn();
  EXPECT_EQ(New->SlideStartX, 64);
  Tick(450);
  EXPECT_EQ(New->Window->X, 0);
}

// The control and item-control base: attribute lists applied and read back, state colours by
// precedence, focus and hover reported up the window chain, navigation keys, item state, the
// focus-list fan-outs, frame drawing and the move animation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/app/Animation.h"
#include "gui/app/Application.h"
#include "gui/controls/Control.h"
#include "gui/controls/ValueText.h"
#include "gui/gfx/SkBitmap.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Desktop.h"
#include "platform/Library/PoolLib.h"
#include "tests/gui/controls/ControlsTestSupport.h"

using namespace ctltest;

namespace {

const EFI_GUID kBuiltIn = GUI_BUILTIN_IMAGE_PACKAGE_GUID;
// A made-up GUID that differs from the built-in one, so a read-back shows which of the two was
// stored.
const EFI_GUID kOther = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

struct CallbackCall {
  VOID *userData;
  INT32 code;
};
// Shared by the tests that use RecordCallback, as a plain callback has no object to record into.
// The fixture's SetUp empties it.
std::vector<CallbackCall> sCalls;

UINTN RecordCallback(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  // The first element of the event holds its code.
  sCalls.push_back({UserData, Event[0]});
  return 0;
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// root window.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override { sCalls.clear(); }
  Root root;
};

// Pins the values that both constructors leave behind. The item control derives from the plain one
// and changes several of them: no inset, a narrower frame inset, no border colour, and shadow,
// stroke and fill switched off.
TEST_F(ControlTest, DefaultsOfBothClasses) {
  auto *Control = Make<CControl>(root.window);
  EXPECT_EQ(Control->InnerInsetX, 30);
  EXPECT_EQ(Control->FillColor, 0x80FFFFFFu);
  EXPECT_EQ(Control->BorderColor, 0xFF404040u);
  EXPECT_EQ(Control->CornerRadius, 5);
  EXPECT_EQ(Control->FrameInset, 10);
  ASSERT_NE(Control->InnerWindow, nullptr);
  EXPECT_EQ(Control->InnerWindow->GetParent(), Control->GetWindow());
  EXPECT_TRUE(Control->InnerWindow->GetClipToBounds());
  EXPECT_EQ(Control->InnerWindow->GetX(), 30);
  EXPECT_TRUE(Control->GetWindow()->GetHasContent());
  EXPECT_EQ(Control->Scroller.ScrollMode, DRAG_MODE_BOTH);
  EXPECT_EQ(Control->MoveTracker.Target, Control->GetWindow());
  // The inner window follows the window's size less twice the inset.
  Control->GetWindow()->SetWidth(200);
  Control->GetWindow()->SetHeight(100);
  EXPECT_EQ(Control->InnerWindow->GetWidth(), 140);
  EXPECT_EQ(Control->InnerWindow->GetHeight(), 40);

  auto *Item = Make<CItemControl>(root.window);
  EXPECT_EQ(Item->InnerWindow->GetX(), 0);
  EXPECT_EQ(Item->FrameInset, 3);
  EXPECT_EQ(Item->BorderColor, 0u);
  EXPECT_FALSE(Item->GetWindow()->GetShadow());
  EXPECT_FALSE(Item->GetWindow()->GetFrameStroke());
  EXPECT_FALSE(Item->GetWindow()->GetFrameFill());
  EXPECT_TRUE(Item->GetWindow()->GetPointerTarget());
  // -1 marks a layout value that has not been set.
  EXPECT_EQ(Item->LayoutValues[0], -1);
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_NORMAL], 0xFF404040u);
  EXPECT_EQ(Item->BorderColors[ITEM_VISUAL_FOCUSED], 0xFF1CECFEu);
  EXPECT_EQ(Item->FillColors[ITEM_VISUAL_DISABLED], 0x0CFFFFFFu);
  EXPECT_EQ(Item->MoveAnimation.Duration, 100u);
  EXPECT_EQ(Item->MoveAnimation.Easing, &EaseInCubic);
  for (INT32 i = 0; i < ITEM_VISUAL_STATES; i++) {
    // Checked first because memcmp on a null pointer would crash. 16 is the size of a GUID in
    // bytes.
    ASSERT_NE(Item->StateImages[i].Guid, nullptr);
    EXPECT_EQ(std::memcmp(Item->StateImages[i].Guid, &kBuiltIn, 16), 0);
    EXPECT_EQ(std::memcmp(Item->IconImages[i].Guid, &kBuiltIn, 16), 0);
  }
}

// Applies one list with many attributes, then reads each back from where it ends up: the window,
// the inner window or the item's own arrays. Nearly all values differ, so an attribute that lands
// in a neighbouring field shows up. 301 to 304, for example, come back as x 12, y 34, width 210
// and height 48.
TEST_F(ControlTest, AttributeTableAppliedAndReadBack) {
  auto *Item = Make<CItemControl>(root.window);
  CWindow *W = Item->GetWindow();
  AttributeList List;
  List.Add32(301, 12).Add32(302, 34).Add32(303, 210).Add32(304, 48)
      .Add32(305, 0xFF112233).Add32(306, 0xFF445566)
      .Add(308, {'a', 0, 'b', 0}).AddGuid(309, kOther).Add32(310, 7).Add32(312, 2)
      .Add32(314, 0xFF000001).Add32(315, 0xFF000002).Add32(316, 0xFF000003).Add32(317, 0xFF000004)
      .Add32(322, 5).Add32(323, 6).Add8(329, 128).Add8(330, 1).Add8(331, 1).Add8(332, 1).Add8(335, 1)
      .Add32(336, 0xFF000011).Add32(337, 0xFF000012).Add32(338, 0xFF000013).Add32(339, 0xFF000014)
      .Add32(340, 1).Add32(342, 8).Add32(347, 0xFFFFFFFF).Add8(366, 1)
      .Add8(393, 2).Add8(394, 1).Add8(395, 1).Add8(409, 1)
      .Add32(1000, 0xFF0000A0).Add32(1004, 0xFF0000A4).Add32(1005, 0xFF0000B0).Add32(1009, 0xFF0000B4)
      .Add32(1024, 0xFFCAFE00)
      .Add16(382, 77).AddGuid(381, kOther)
      .Add32(307, 99).Add32(999, 99);  // No effect in the base.
  Item->ApplyItemAttributes(List.Build());
  EXPECT_EQ(W->GetX(), 12);
  EXPECT_EQ(W->GetY(), 34);
  EXPECT_EQ(W->GetWidth(), 210);
  EXPECT_EQ(W->GetHeight(), 48);
  EXPECT_EQ(W->GetColor(), 0xFF112233u);
  // One attribute sets two places: the window's current colour and the entry for the normal state.
  // The background colour does the same.
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_NORMAL], 0xFF112233u);
  EXPECT_EQ(W->GetBackgroundColor(), 0xFF445566u);
  EXPECT_EQ(Item->BackgroundColors[ITEM_VISUAL_NORMAL], 0xFF445566u);
  ASSERT_NE(Item->Attribute308, nullptr);
  EXPECT_EQ(Item->Attribute308Length, 4);
  // Compares six bytes although the length is 4. The copy is followed by a 16-bit zero that the
  // length does not count.
  EXPECT_EQ(std::memcmp(Item->Attribute308, "a\0b\0\0\0", 6), 0);
  ASSERT_NE(Item->FontGuid, nullptr);
  EXPECT_EQ(std::memcmp(Item->FontGuid, &kOther, 16), 0);
  EXPECT_EQ(Item->Attribute310, 7u);
  EXPECT_EQ(Item->Attribute312, 2u);
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_FOCUSED], 0xFF000001u);
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_DISABLED], 0xFF000002u);
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_HOVER], 0xFF000003u);
  EXPECT_EQ(Item->TextColors[ITEM_VISUAL_HOVER_FOCUSED], 0xFF000004u);
  // The margin goes to the window and to the inner window and also moves the inner window by the
  // same amount. The vertical margin below does the same for y.
  EXPECT_EQ(W->GetHorizontalMargin(), 5);
  EXPECT_EQ(Item->InnerWindow->GetHorizontalMargin(), 5);
  EXPECT_EQ(Item->InnerWindow->GetX(), 5);
  EXPECT_EQ(W->GetVerticalMargin(), 6);
  EXPECT_EQ(Item->InnerWindow->GetY(), 6);
  EXPECT_EQ(W->GetAlpha(), 128);
  EXPECT_TRUE(W->GetFitHeight());
  EXPECT_TRUE(W->GetFitWidth());
  EXPECT_TRUE(W->GetFitToContent());
  EXPECT_TRUE(W->GetFocusable());
  EXPECT_EQ(Item->BackgroundColors[ITEM_VISUAL_FOCUSED], 0xFF000011u);
  EXPECT_EQ(Item->BackgroundColors[ITEM_VISUAL_HOVER], 0xFF000012u);
  EXPECT_EQ(Item->BackgroundColors[ITEM_VISUAL_HOVER_FOCUSED], 0xFF000013u);
  EXPECT_EQ(Item->BackgroundColors[ITEM_VISUAL_DISABLED], 0xFF000014u);
  EXPECT_EQ(Item->LayoutValues[0], 1);
  EXPECT_EQ(Item->LayoutValues[2], 8);
  // The value 0xFFFFFFFF reads back as -1 because the entry is signed.
  EXPECT_EQ(Item->LayoutValues[7], -1);
  EXPECT_TRUE(W->GetMarkLinked());
  EXPECT_EQ(W->GetFrameFill(), 1);  // Any non-zero byte is true.
  EXPECT_TRUE(W->GetFrameStroke());
  EXPECT_TRUE(W->GetShadow());
  EXPECT_TRUE(W->GetKeyPassThrough());
  EXPECT_EQ(Item->BorderColors[ITEM_VISUAL_NORMAL], 0xFF0000A0u);
  EXPECT_EQ(Item->BorderColors[ITEM_VISUAL_HOVER_FOCUSED], 0xFF0000A4u);
  EXPECT_EQ(Item->FillColors[ITEM_VISUAL_NORMAL], 0xFF0000B0u);
  EXPECT_EQ(Item->FillColors[ITEM_VISUAL_HOVER_FOCUSED], 0xFF0000B4u);
  EXPECT_EQ(Item->ExtraColor, 0xFFCAFE00u);
  EXPECT_EQ(Item->IconImages[ITEM_ICON_NORMAL].ImageId, 77);
  // The GUID belongs to the disabled icon and the id 77 to the normal one. The normal icon keeps
  // the built-in package, so setting one icon does not touch the other.
  EXPECT_EQ(std::memcmp(Item->IconImages[ITEM_ICON_DISABLED].Guid, &kOther, 16), 0);
  EXPECT_EQ(std::memcmp(Item->IconImages[ITEM_ICON_NORMAL].Guid, &kBuiltIn, 16), 0);
  EXPECT_NE(Item->AttributeList, nullptr);

  // A second application frees the first one's copies and keeps what it does not name.
  AttributeList Second;
  Second.Add32(301, 1);
  Item->ApplyItemAttributes(Second.Build());
  // The two owned copies are dropped because the second list does not name them, whereas the
  // window's y below keeps its 34.
  EXPECT_EQ(Item->Attribute308, nullptr);
  EXPECT_EQ(Item->FontGuid, nullptr);
  EXPECT_EQ(W->GetX(), 1);
  EXPECT_EQ(W->GetY(), 34);
}

// The list is applied in order, so x ends at 9 and not at 5. Values shorter or longer than their
// field must neither be read past their end nor written past the field.
TEST_F(ControlTest, LaterAttributeWinsAndShortOrLongValuesStayInBounds) {
  auto *Item = Make<CItemControl>(root.window);
  std::vector<UINT8> Long(24, 0xAB);  // Longer than a GUID: only 16 bytes are kept.
  AttributeList List;
  List.Add32(301, 5).Add32(301, 9)
      .Add(309, Long).Add(367, Long).Add(313, Long).Add(377, Long)
      .Add(303, {0x10});  // One byte of a 32-bit value.
  Item->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Item->GetWindow()->GetX(), 9);
  // The single byte becomes the lowest one of the 32-bit value and the other three count as zero,
  // which gives 16.
  EXPECT_EQ(Item->GetWindow()->GetWidth(), 0x10);
  std::vector<UINT8> Sixteen(16, 0xAB);
  // The 24-byte value went to four fields that hold a GUID. Each must contain its first 16 bytes.
  EXPECT_EQ(std::memcmp(Item->FontGuid, Sixteen.data(), 16), 0);
  EXPECT_EQ(std::memcmp(Item->StateImages[ITEM_VISUAL_NORMAL].Guid, Sixteen.data(), 16), 0);
  EXPECT_EQ(std::memcmp(Item->StateImageFiles[ITEM_VISUAL_NORMAL], Sixteen.data(), 16), 0);
  EXPECT_EQ(std::memcmp(Item->IconImages[ITEM_ICON_NORMAL].Guid, Sixteen.data(), 16), 0);

  // A short GUID fills its start and leaves the rest of a new copy zero.
  AttributeList Short;
  Short.Add(309, {1, 2, 3});
  Item->ApplyItemAttributes(Short.Build());
  // The elements not listed are zero by the rules of array initialisation, which is just what the
  // rest of the short GUID must be.
  UINT8 Expected[16] = {1, 2, 3};
  EXPECT_EQ(std::memcmp(Item->FontGuid, Expected, 16), 0);
}

TEST_F(ControlTest, FittedWindowWithAMarginSettles) {
  // The inner window sits at the margin; the window fits its children. Each size change of the
  // window resizes the inner window, which refits the window: this must settle, not recurse.
  auto *Item = Make<CItemControl>(root.window);
  AttributeList List;
  // Sets a vertical margin of 3 and a horizontal one of 2 and makes the window fit its height and
  // width to its content.
  List.Add32(323, 3).Add32(322, 2).Add8(330, 1).Add8(331, 1);
  Item->ApplyItemAttributes(List.Build());
  Item->GetWindow()->SetHeight(40);
  Item->GetWindow()->SetWidth(50);
  // Checks the relation and not the 40 and 50 asked for: once settled, the window ends exactly
  // where the inner window ends, margin included.
  EXPECT_EQ(Item->GetWindow()->GetHeight(), Item->InnerWindow->GetY() + Item->InnerWindow->GetHeight());
  EXPECT_EQ(Item->GetWindow()->GetWidth(), Item->InnerWindow->GetX() + Item->InnerWindow->GetWidth());
}

// An image id and its package GUID arrive as separate attributes and in either order. An id alone
// refers to the built-in package.
TEST_F(ControlTest, ImageIdBeforePackageGuid) {
  auto *Item = Make<CItemControl>(root.window);
  AttributeList List;
  List.Add16(372, 40);
  Item->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Item->StateImages[ITEM_VISUAL_NORMAL].ImageId, 40);
  EXPECT_EQ(std::memcmp(Item->StateImages[ITEM_VISUAL_NORMAL].Guid, &kBuiltIn, 16), 0);
  AttributeList Then;
  // The id comes before its GUID here, and the GUID must still take effect. 324 goes to a
  // different array, the whole-file images, at the focused state.
  Then.Add16(372, 40).AddGuid(367, kOther).AddGuid(324, kOther).Add16(376, 3);
  Item->ApplyItemAttributes(Then.Build());
  EXPECT_EQ(std::memcmp(Item->StateImages[ITEM_VISUAL_NORMAL].Guid, &kOther, 16), 0);
  EXPECT_EQ(Item->StateImages[ITEM_VISUAL_HOVER_FOCUSED].ImageId, 3);
  ASSERT_NE(Item->StateImageFiles[ITEM_VISUAL_FOCUSED], nullptr);
  EXPECT_EQ(std::memcmp(Item->StateImageFiles[ITEM_VISUAL_FOCUSED], &kOther, 16), 0);

  // The image setters: an id selects a package image, no id a whole-file image.
  Item->SetHoverImage(16, &kOther, 9);
  EXPECT_EQ(Item->StateImages[ITEM_VISUAL_HOVER].ImageId, 9);
  EXPECT_EQ(std::memcmp(Item->StateImages[ITEM_VISUAL_HOVER].Guid, &kOther, 16), 0);
  // The id 0 makes this a whole-file image, so the GUID is stored in StateImageFiles and not in
  // StateImages.
  Item->SetNormalImage(16, &kOther, 0);
  ASSERT_NE(Item->StateImageFiles[ITEM_VISUAL_NORMAL], nullptr);
  EXPECT_EQ(std::memcmp(Item->StateImageFiles[ITEM_VISUAL_NORMAL], &kOther, 16), 0);
}

// Runs the combinations of item state, hover and focus through VisualState and UpdateStateVisuals.
// Disabled wins over hover and focus, and both together have a colour of their own. Hidden has no
// visual state, so a hidden and hovered item counts as hovered.
TEST_F(ControlTest, StateColourPrecedence) {
  struct Case {
    ITEM_STATE state;
    int hovered, focused;
    INT32 visual;
  } cases[] = {
      {ITEM_STATE_NORMAL, 0, 0, ITEM_VISUAL_NORMAL},
      {ITEM_STATE_NORMAL, 0, 1, ITEM_VISUAL_FOCUSED},
      {ITEM_STATE_NORMAL, 1, 0, ITEM_VISUAL_HOVER},
      {ITEM_STATE_NORMAL, 1, 1, ITEM_VISUAL_HOVER_FOCUSED},
      {ITEM_STATE_DISABLED, 1, 1, ITEM_VISUAL_DISABLED},  // Disabled wins over everything.
      {ITEM_STATE_HIDDEN, 1, 0, ITEM_VISUAL_HOVER},
  };
  auto *Item = Make<CItemControl>(root.window);
  for (INT32 i = 0; i < ITEM_VISUAL_STATES; i++) {
    // The low byte holds the state and the byte above it the array. 0xFF000102 is the border
    // colour of state 2, so a wrong colour tells where it was taken from.
    Item->BorderColors[i] = 0xFF000100u + static_cast<UINT32>(i);
    Item->FillColors[i] = 0xFF000200u + static_cast<UINT32>(i);
  }
  for (const Case &test : cases) {
    // The fields are written directly and not through the setters or pointer events, so a change
    // of colour can only come from UpdateStateVisuals below.
    Item->ItemState = test.state;
    Item->Hovered = test.hovered;
    Item->Focused = static_cast<UINT8>(test.focused);
    EXPECT_EQ(Item->VisualState(), test.visual);
    Item->UpdateStateVisuals();
    EXPECT_EQ(Item->BorderColor, 0xFF000100u + static_cast<UINT32>(test.visual));
    EXPECT_EQ(Item->FillColor, 0xFF000200u + static_cast<UINT32>(test.visual));
  }
  // A state colour of 0 keeps the current colour.
  Item->ItemState = ITEM_STATE_NORMAL;
  Item->Hovered = 0;
  Item->Focused = 1;
  Item->BorderColors[ITEM_VISUAL_FOCUSED] = 0;
  Item->FillColors[ITEM_VISUAL_FOCUSED] = 0;
  Item->BorderColor = 0xFF123456;
  Item->FillColor = 0xFF654321;
  Item->UpdateStateVisuals();
  EXPECT_EQ(Item->BorderColor, 0xFF123456u);
  EXPECT_EQ(Item->FillColor, 0xFF654321u);
}

// Focus and hover changes are reported to the nearest ancestor that has a widget. The plain window
// in between is passed over, and each change is reported once.
TEST_F(ControlTest, FocusAndHoverClimbToTheFirstWidget) {
  auto *Container = Make<EventRecorder>(root.window);
  CWindow *Plain = PoolNew<CWindow>(Container->GetWindow());  // A window without a widget between.
  auto *Item = Make<CItemControl>(Plain);
  Item->OnFocusIn();
  EXPECT_TRUE(Item->Focused);
  // Taking the focus also records the item's window as the focused one, which the end of the test
  // checks again after that window is gone.
  EXPECT_EQ(gFocusedWindow, Item->GetWindow());
  Item->OnHover(0, 0, 0, nullptr);
  Item->OnHover(0, 0, 0, nullptr);  // Already hovered: nothing more.
  Item->OnLeave(0, 0, 0, nullptr);
  Item->OnFocusOut();
  EXPECT_FALSE(Item->Focused);
  EXPECT_EQ(Item->Hovered, 0);
  EXPECT_EQ(Container->events,
            (std::vector<GUI_EVENT>{GUI_EVENT_FOCUS_IN, GUI_EVENT_HOVER, GUI_EVENT_LEAVE, GUI_EVENT_FOCUS_OUT}));

  // OnEvent passes on the three focus codes only.
  Container->events.clear();
  // Six events go in and three come out. The navigation, relayout and hover codes stop at the
  // item.
  for (GUI_EVENT Event : {GUI_EVENT_REVEAL_FOCUS, GUI_EVENT_UP, GUI_EVENT_FOCUS_IN, GUI_EVENT_RELAYOUT,
                          GUI_EVENT_FOCUS_OUT, GUI_EVENT_HOVER}) {
    Item->GetWindow()->SendEvent(Event);
  }
  EXPECT_EQ(Container->events,
            (std::vector<GUI_EVENT>{GUI_EVENT_REVEAL_FOCUS, GUI_EVENT_FOCUS_IN, GUI_EVENT_FOCUS_OUT}));

  // No ancestor with a widget: the walk ends silently.
  auto *Lone = Make<CItemControl>(root.window);
  // Even with nobody above to tell, the item becomes the focused window.
  Lone->OnFocusIn();
  EXPECT_EQ(gFocusedWindow, Lone->GetWindow());
  // A destroyed window does not stay the focused one.
  root.window->RemoveChild(Lone->GetWindow());
  EXPECT_EQ(gFocusedWindow, nullptr);
}

// The cursor changes only for an item with a callback, user data and the focusable flag. User data
// of 0 and of all ones both count as none. The first case meets all conditions, and each other
// case breaks exactly one.
TEST_F(ControlTest, HoverCursorOnlyOverAnActiveControl) {
  CursorWindow *Cursor = PoolNew<CursorWindow>();
  GetDesktop()->CursorWindow = Cursor;
  struct Case {
    bool callback;
    UINTN userData;
    bool focusable;
    bool changes;
  } cases[] = {
      {true, 0x1000, true, true},
      {false, 0x1000, true, false},
      {true, 0, true, false},
      {true, ~static_cast<UINTN>(0), true, false},
      {true, 0x1000, false, false},
  };
  for (const Case &test : cases) {
    Cursor->images.clear();
    auto *Item = Make<CItemControl>(root.window);
    Item->SetEventCallback(test.callback ? RecordCallback : nullptr);
    Item->SetUserData(reinterpret_cast<VOID *>(test.userData));
    Item->SetFocusable(test.focusable);
    // Entering and leaving are called in a pair, so a case that changes the cursor must show the
    // hand and then the arrow, and the others nothing at all.
    Item->OnHover(0, 0, 0, nullptr);
    Item->OnLeave(0, 0, 0, nullptr);
    if (test.changes) {
      EXPECT_EQ(Cursor->images, (std::vector<UINT16>{ITEM_CURSOR_IMAGE_HAND, ITEM_CURSOR_IMAGE_ARROW}));
    } else {
      EXPECT_TRUE(Cursor->images.empty()) << test.userData;
    }
  }
  // The desktop's pointer is global, so it is cleared before the cursor window is released.
  // Otherwise it would point to a destroyed window.
  GetDesktop()->CursorWindow = nullptr;
  Cursor->Release();
}

// Nine keys are turned into events for the container, and OnKey answers TRUE for these. For the
// other keys in the table it answers FALSE and sends nothing, so they stay open for whoever asks
// next.
TEST_F(ControlTest, ItemKeysBecomeNavigationEvents) {
  struct Case {
    KEY_ACTION action;
    GUI_EVENT event;  // 0: not handled.
  } cases[] = {
      {KEY_ACTION_LEFT, GUI_EVENT_LEFT},         {KEY_ACTION_RIGHT, GUI_EVENT_RIGHT},
      {KEY_ACTION_UP, GUI_EVENT_UP},             {KEY_ACTION_DOWN, GUI_EVENT_DOWN},
      {KEY_ACTION_PAGE_UP, GUI_EVENT_PAGE_UP},   {KEY_ACTION_PAGE_DOWN, GUI_EVENT_PAGE_DOWN},
      {KEY_ACTION_TAB, GUI_EVENT_TAB},           {KEY_ACTION_HOME, GUI_EVENT_HOME},
      {KEY_ACTION_END, GUI_EVENT_END},           {KEY_ACTION_ENTER, 0},
      {KEY_ACTION_ESC, 0},                       {KEY_ACTION_SHIFT_TAB, 0},
      {KEY_ACTION_PLUS, 0},                      {KEY_ACTION_NONE, 0},
  };
  auto *Container = Make<EventRecorder>(root.window);
  auto *Item = Make<CItemControl>(Container->GetWindow());
  for (const Case &test : cases) {
    Container->events.clear();
    // The answer must be TRUE exactly for the keys that have an event in the table.
    EXPECT_EQ(Item->GetWindow()->OnKey(test.action), test.event != 0) << test.action;
    if (test.event != 0) {
      EXPECT_EQ(Container->events, std::vector<GUI_EVENT>{test.event});
    } else {
      EXPECT_TRUE(Container->events.empty());
    }
  }
  // The plain control handles no key.
  auto *Control = Make<CControl>(Container->GetWindow());
  // The container is the same as before, so the difference lies in the class: the key mapping
  // belongs to the item control.
  EXPECT_FALSE(Control->GetWindow()->OnKey(KEY_ACTION_LEFT));
}

// Hidden takes away both visibility and the tab stop. Disabled takes only the tab stop, so the
// item is still seen but cannot be reached with Tab.
TEST_F(ControlTest, ItemStateShowsHidesAndEnables) {
  struct Case {
    ITEM_STATE state;
    UINT8 visible, enabled;
  } cases[] = {{ITEM_STATE_HIDDEN, 0, 0}, {ITEM_STATE_DISABLED, 1, 0}, {ITEM_STATE_NORMAL, 1, 1}};
  auto *Item = Make<CItemControl>(root.window);
  for (const Case &test : cases) {
    Item->SetItemState(test.state);
    EXPECT_EQ(Item->GetItemState(), test.state);
    EXPECT_EQ(Item->GetWindow()->GetVisible(), test.visible) << test.state;
    EXPECT_EQ(Item->GetWindow()->GetTabStop(), test.enabled) << test.state;
  }
  // The show/hide variant applies the state visuals when shown.
  Item->BorderColors[ITEM_VISUAL_DISABLED] = 0xFF0D0D0D;
  // BorderColor takes the disabled entry without a separate UpdateStateVisuals call.
  Item->SetItemStateShowHide(ITEM_STATE_DISABLED);
  EXPECT_EQ(Item->BorderColor, 0xFF0D0D0Du);
  Item->SetItemStateShowHide(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Item->GetWindow()->GetVisible());
}

// The item keeps no focus list of its own. It passes each request on to the key listeners
// registered with the application, and both must receive the same calls.
TEST_F(ControlTest, RegisterFocusAndFocusListFanOut) {
  CApplication *Application = GetApplication();
  RecordingKeyListener First, Second;
  INT32 SlotA = RegisterKeyListener(Application, &First);
  INT32 SlotB = RegisterKeyListener(Application, &Second);
  auto *Item = Make<CItemControl>(root.window);
  Item->RegisterFocus();  // Not focusable: not registered.
  EXPECT_TRUE(First.added.empty());
  Item->SetFocusable(TRUE);
  Item->SetItemState(ITEM_STATE_DISABLED);
  // A disabled item is still announced to the listeners, but with false, and after the switch to
  // normal it is announced again with true. Only an item that is not focusable is left out.
  Item->RegisterFocus();
  Item->SetItemState(ITEM_STATE_NORMAL);
  Item->RegisterFocus();
  std::vector<std::pair<CWindow *, bool>> Expected = {{Item->GetWindow(), false}, {Item->GetWindow(), true}};
  EXPECT_EQ(First.added, Expected);
  EXPECT_EQ(Second.added, Expected);

  // Only the second listener has an answer. The first is asked as well, and its lack of one must
  // not end the search.
  Second.answer = Item->GetWindow();
  CWindow *Found = nullptr;
  Item->QueryFocusList(ITEM_FOCUS_NEXT, &Found);
  EXPECT_EQ(Found, Item->GetWindow());
  EXPECT_EQ(First.kinds, std::vector<INT32>{ITEM_FOCUS_NEXT});
  CWindow *Windows[2] = {Item->GetWindow(), root.window};
  Item->ReorderFocusList(Windows, 2);
  Item->InsertIntoFocusList(root.window, Windows, 1);
  Item->RemoveFromFocusList(root.window, Windows, 2);
  // The three requests carry 2, 1 and 2 windows, and each kind is recorded in its own list.
  EXPECT_EQ(Second.blocks, std::vector<INT32>{2});
  EXPECT_EQ(Second.inserts, std::vector<INT32>{1});
  EXPECT_EQ(Second.removes, std::vector<INT32>{2});

  // The key being dispatched.
  Application->KeyRecord.UnicodeChar = u'x';
  Application->KeyRecord.ScanCode = 0x17;
  EXPECT_EQ(Item->GetKeyChar(), u'x');
  EXPECT_EQ(Item->GetKeyScanCode(), 0x17);
  EXPECT_EQ(Item->GetKeyRecord(FALSE), &Application->KeyRecord);
  EXPECT_EQ(Item->GetKeyRecord(TRUE), nullptr);  // No key-code protocol: no key state.
  // The listeners are local objects, so they must be unregistered before they go out of scope, or
  // the application would keep pointers to dead objects.
  UnregisterKeyListener(Application, SlotA, &First);
  UnregisterKeyListener(Application, SlotB, &Second);
}

// The item frees the bound value whenever it is replaced and when the item dies. Item data is
// owned only while the storage kind says so, so the kind must fit the pointer that is stored.
TEST_F(ControlTest, ValueAndItemDataAreOwned) {
  auto *Item = Make<CItemControl>(root.window);
  Item->BindItemValue(AllocateZeroPool(4));
  Item->BindItemValue(AllocateZeroPool(8));  // The first is freed (the pool check of every test sees a leak).
  Item->SetStorageKind(ItemStorageBuffer);
  Item->SetItemData(AllocateZeroPool(16));
  // Replaces the first buffer, which the item must free because the storage kind is a buffer.
  Item->SetItemData(AllocateZeroPool(16));
  // A storage kind that owns nothing leaves the data alone.
  static UINT8 Static[4];
  // Gives the second buffer back while the kind still says that it is owned. After the switch to
  // 204 it would be left alone and leak.
  Item->SetItemData(nullptr);
  Item->SetStorageKind(204);
  Item->SetItemData(Static);
  // Were the data still taken as owned, this would try to free a static array.
  Item->SetItemData(nullptr);
  Item->SetUserData(Static);
  EXPECT_EQ(Item->GetUserData(), Static);
  Item->SetValueKind(ItemValueUint8);
  EXPECT_EQ(Item->ValueKind, static_cast<UINT32>(ItemValueUint8));
  // The destructor frees the bound value.
}

// Draws into a 60 by 40 bitmap and checks single pixels. With a frame inset of 10, the frame
// reaches from (10, 10) to (50, 30), so (30, 20) is its middle and (5, 5) lies outside.
TEST_F(ControlTest, FrameDrawing) {
  SkBitmap Bitmap;
  ASSERT_TRUE(Bitmap.setConfig(SkBitmap::kARGB_8888_Config, 60, 40));
  ASSERT_TRUE(Bitmap.allocPixels());
  auto Draw = [&](CControl *Control) {
    // Clears to 0, so any pixel that is not 0 was drawn by this call and not by an earlier one.
    Bitmap.eraseColor(0);
    SkCanvas Canvas(Bitmap);
    Control->GetWindow()->SetWidth(60);
    Control->GetWindow()->SetHeight(40);
    Control->Draw(&Canvas);
  };
  // A plain item control draws nothing.
  auto *Item = Make<CItemControl>(root.window);
  // A new item control has fill, stroke and shadow switched off, so all pixels must stay 0.
  Draw(Item);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 60; x++) ASSERT_EQ(*Bitmap.getAddr32(x, y), 0u);
  // A control draws its border and fill; the square corners of radius 0 are filled.
  auto *Control = Make<CControl>(root.window);
  // Set before the first drawing because the default radius of 5 would leave the corner pixel
  // empty.
  Control->CornerRadius = 0;
  Control->FillColor = 0xFF00FF00;
  Control->BorderColor = 0xFFFF0000;
  Draw(Control);
  EXPECT_EQ(*Bitmap.getAddr32(30, 20), 0xFF00FF00u);
  EXPECT_EQ(*Bitmap.getAddr32(5, 5), 0u);            // Outside the frame inset.
  EXPECT_NE(*Bitmap.getAddr32(10, 10), 0u);          // The square corner is drawn.
  // Round corners leave the corner pixel empty.
  Control->CornerRadius = 8;
  Draw(Control);
  // With a radius of 8 the pixel at the very corner of the frame lies outside the arc, while the
  // middle is filled as before.
  EXPECT_EQ(*Bitmap.getAddr32(10, 10), 0u);
  EXPECT_EQ(*Bitmap.getAddr32(30, 20), 0xFF00FF00u);
  // The shadow reaches outside the frame.
  Control->GetWindow()->SetShadow(1);
  // Fill and stroke are turned off so that only the shadow can colour a pixel.
  Control->GetWindow()->SetFrameFill(0);
  Control->GetWindow()->SetFrameStroke(0);
  Draw(Control);
  // Row 8 is two pixels above the frame's top edge at 10, where only the blur reaches.
  EXPECT_NE(*Bitmap.getAddr32(30, 8), 0u);
  EXPECT_EQ(*Bitmap.getAddr32(30, 20), 0u);  // The outer blur leaves the inside alone.
}

// The content window is moved, not the child. The child lies at y 500 inside the content, and the
// viewport is 200 high and starts at y 100. Each case works out where the content must stand, runs
// the move to its end and compares absolute positions.
TEST_F(ControlTest, MoveAnimationLinesUpTheChild) {
  CWindow *Viewport = PoolNew<CWindow>(root.window);
  Viewport->SetY(100);
  Viewport->SetHeight(200);
  Viewport->SetWidth(300);
  CWindow *Content = PoolNew<CWindow>(Viewport);
  CWindow *Child = PoolNew<CWindow>(Content);
  Child->SetY(500);
  Child->SetX(40);
  Child->SetHeight(30);
  Child->SetWidth(50);
  auto *Item = Make<CItemControl>(root.window);

  // Start edge, vertical: the child's top 10 pixels below the viewport's top.
  Item->ScrollChildIntoView(Content, Child, Viewport, 10, 0, 1);
  EXPECT_TRUE(Item->MoveAnimation.Running);
  EXPECT_EQ(Item->MoveTarget, Content);
  // The child is at 500 and is to stand at 10 in the viewport: 10 - 500 = -490. The other axis
  // keeps its 0.
  EXPECT_EQ(Item->MoveEndY, -490);
  EXPECT_EQ(Item->MoveEndX, 0);
  // Progress is set by hand and the callback called directly, so no clock is needed. At 0.5 the
  // cubic easing gives 0.125, and -490 * 0.125 = -61.25 is cut to -61.
  Item->MoveAnimation.Progress = 0.5;
  Item->MoveAnimation.OnAnimationProgress(&Item->MoveAnimation);  // Eased to 0.125.
  EXPECT_EQ(Content->GetY(), static_cast<INT32>(-490 * 0.125));
  // Takes the move straight to its end, with the value already eased.
  Item->MoveProgress(1.0);
  EXPECT_EQ(Child->GetAbsoluteY(), Viewport->GetAbsoluteY() + 10);

  // End edge, vertical: the child's bottom 5 above the viewport's bottom.
  Content->SetY(0);
  Item->ScrollChildIntoView(Content, Child, Viewport, 5, 0, 2);
  Item->MoveProgress(1.0);
  // The child's bottom is at 530 in the content and is to stand at 200 - 5 = 195, so the content
  // goes to -335. The child's top is then at 100 - 335 + 500 = 265, and 265 + 30 = 295.
  EXPECT_EQ(Child->GetAbsoluteY() + 30, 100 + 200 - 5);

  // Horizontal, start edge.
  Content->SetY(0);
  Item->ScrollChildIntoView(Content, Child, Viewport, 0, 1, 1);
  // A horizontal move leaves y alone. In x the content goes to 0 - 40 = -40.
  EXPECT_EQ(Item->MoveEndY, 0);
  Item->MoveProgress(1.0);
  EXPECT_EQ(Child->GetAbsoluteX(), Viewport->GetAbsoluteX());

  // Already at the edge: start and end are equal.
  Item->ScrollChildIntoView(Content, Child, Viewport, 0, 1, 1);
  EXPECT_EQ(Item->MoveStartX, Item->MoveEndX);

  // At once, vertical only.
  Content->SetX(0);
  Content->SetY(0);
  Item->ScrollChildIntoViewNow(Content, Child, Viewport, 0, 1);
  // The child is at the viewport's top without any MoveProgress call, and the content's x is still
  // 0 although the child starts at x 40.
  EXPECT_EQ(Child->GetAbsoluteY(), Viewport->GetAbsoluteY());
  EXPECT_EQ(Content->GetX(), 0);
}

// A widget that records the pointer presses and releases that reach it.
class PressRecorder : public CWidget {
 public:
  explicit PressRecorder(CWindow *Parent) : CWidget(Parent) {}
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override {
    presses++;
    // Answers TRUE, so presses and releases end here and are not passed further up.
    return TRUE;
  }
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override {
    releases++;
    return TRUE;
  }
  int presses = 0, releases = 0;
};

// The behaviour flags are tried in the order move, resize, kinetic scrolling, and only the first
// one set acts. With none set the event goes to the parent, whose two counters show throughout
// which events got past the control.
TEST_F(ControlTest, PointerBehavioursFirstFlagWins) {
  auto *Parent = Make<PressRecorder>(root.window);
  auto *Control = Make<CControl>(Parent->GetWindow());
  auto *Sibling = Make<CControl>(Parent->GetWindow());
  CWindow *W = Control->GetWindow();
  // No behaviour: press and release go to the parent window.
  W->OnPointerPress(1, 1, 1, W);
  W->OnPointerRelease(1, 1, 1, W);
  EXPECT_EQ(Parent->presses, 1);
  EXPECT_EQ(Parent->releases, 1);
  // Move and resize both set: the move drag acts, brings the window to the front and the release
  // also reaches the parent.
  Control->MoveByDrag = 1;
  Control->ResizeByDrag = 1;
  // The sibling was created later and so lies in front, which makes the change of order after the
  // press visible.
  EXPECT_EQ(Parent->GetWindow()->GetLastChild(), Sibling->GetWindow());
  W->OnPointerPress(1, 1, 1, W);
  EXPECT_EQ(Parent->GetWindow()->GetLastChild(), W);
  EXPECT_TRUE(Control->GetDragTracker().Dragging);
  EXPECT_FALSE(Control->ResizeTracker.Active);
  W->OnPointerRelease(1, 1, 1, W);
  EXPECT_FALSE(Control->GetDragTracker().Dragging);
  // The move drag keeps the press to itself, so this count stays at 1, but it lets the release
  // through, which makes the other count 2.
  EXPECT_EQ(Parent->presses, 1);
  EXPECT_EQ(Parent->releases, 2);
  // Resize alone: only the resize tracker.
  Control->MoveByDrag = 0;
  W->OnPointerPress(1, 1, 1, W);
  EXPECT_TRUE(Control->ResizeTracker.Active);
  W->OnPointerRelease(1, 1, 1, W);
  EXPECT_FALSE(Control->ResizeTracker.Active);
  // Kinetic scrolling alone: the scroller drags.
  Control->ResizeByDrag = 0;
  Control->KineticScrolling = 1;
  W->OnPointerPress(1, 1, 1, W);
  EXPECT_TRUE(Control->Scroller.Dragging);
  W->OnPointerRelease(1, 1, 1, W);
  EXPECT_FALSE(Control->Scroller.Dragging);
  // Both counts are as they were after the move drag. Resizing and scrolling pass neither the
  // press nor the release on to the parent.
  EXPECT_EQ(Parent->presses, 1);
  EXPECT_EQ(Parent->releases, 2);
}

TEST_F(ControlTest, ResizeDelegateRunsTheHeightHook) {
  auto *Control = Make<CItemControl>(root.window);
  Control->GetWindow()->SetHeight(50);
  // Puts the inner window out of step with the window's 50, so that the delegate has something to
  // correct.
  Control->InnerWindow->SetHeight(7);
  auto *Delegate = PoolNew<CItemResizeDelegate>(Control, 3);
  // Posting only queues the delegate. The height changes in the flush on the next line.
  Delegate->Post();
  FlushDeferredUpdates(GetUpdateList());
  EXPECT_EQ(Control->InnerWindow->GetHeight(), 50);
  Delegate->Release();
}

// The conditions are the same as for the hover cursor: a callback, user data that is neither 0 nor
// all ones, and a focusable item. Again the first case meets all of them and each other case
// breaks one.
TEST_F(ControlTest, ActivateEventNeedsCallbackDataAndFocus) {
  struct Case {
    bool callback;
    UINTN userData;
    bool focusable;
    bool fires;
  } cases[] = {
      {true, 0x2000, true, true},   {false, 0x2000, true, false}, {true, 0, true, false},
      {true, ~static_cast<UINTN>(0), true, false}, {true, 0x2000, false, false},
  };
  for (const Case &test : cases) {
    sCalls.clear();
    auto *Item = Make<CItemControl>(root.window);
    Item->SetEventCallback(test.callback ? RecordCallback : nullptr);
    Item->SetUserData(reinterpret_cast<VOID *>(test.userData));
    Item->SetFocusable(test.focusable);
    FireActivateEvent(Item);
    // An assertion and not an expectation, because sCalls[0] is read below and must exist.
    ASSERT_EQ(sCalls.size(), test.fires ? 1u : 0u);
    if (test.fires) {
      EXPECT_EQ(sCalls[0].code, ITEM_EVENT_ACTIVATE);
      EXPECT_EQ(sCalls[0].userData, reinterpret_cast<VOID *>(test.userData));
    }
  }
}

}  // namespace

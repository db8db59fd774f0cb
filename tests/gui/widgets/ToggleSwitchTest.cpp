// The toggle switch: which clicks and keys ask for a flip and with what value, the default texts
// of each mode, the halves' layout, and the switch image and text colour of every state.
#include "gui/widgets/ToggleSwitch.h"

#include "tests/gui/widgets/WidgetsTestSupport.h"

using namespace widgettest;

namespace {

std::u16string TextOf(CText *Label) { return Label->Text != nullptr ? std::u16string(Label->Text) : u""; }

class ToggleSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { gFired.clear(); }
  CToggleSwitch *MakeSwitch(UINT32 Mode, UINT8 On) {
    auto *Switch = Make<CToggleSwitch>(root.window);
    AttributeList List;
    List.Add32(303, 100).Add32(304, 30).Add32(398, Mode).Add8(335, 1);
    Switch->ApplyItemAttributes(List.Build());
    Switch->SetValueKind(107);
    Switch->BindItemValue(PoolValue<UINT8>(On));
    Listen(Switch);
    return Switch;
  }
  Root root;
};

}  // namespace

TEST_F(ToggleSwitchTest, AClickOnTheOtherHalfAsksForTheOtherValue) {
  struct Case {
    UINT8 on;
    INT32 x;
    std::vector<Fired> fired;
  } Cases[] = {{1, 30, {}}, {1, 70, {{9, 0}}}, {1, 50, {}}, {0, 30, {{9, 1}}}, {0, 70, {}}, {0, 50, {}}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.x + 1000 * Each.on);
    auto *Switch = MakeSwitch(1, Each.on);
    Switch->OnClick(Each.x, 10, 0, nullptr);
    EXPECT_EQ(gFired, Each.fired);
    EXPECT_EQ(Switch->On, Each.on);  // The owner binds the new value; the switch waits for it.
  }
}

TEST_F(ToggleSwitchTest, EnterFlipsAndTheFlipNeedsOnlyACallbackAndTheFocus) {
  auto *Switch = MakeSwitch(1, 1);
  EXPECT_TRUE(Switch->OnKey(KEY_ACTION_ENTER));
  Switch->SetUserData(nullptr);  // The user data is not asked.
  Switch->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, 0}, {9, 0}}));
  gFired.clear();
  Switch->Window->SetFocusable(0);
  Switch->OnKey(KEY_ACTION_ENTER);
  Switch->SetEventCallback(nullptr);
  Switch->Window->SetFocusable(1);
  Switch->OnKey(KEY_ACTION_ENTER);
  EXPECT_TRUE(gFired.empty());
  EXPECT_TRUE(Switch->OnKey(KEY_ACTION_UP));  // Navigation goes to the base.
  // Disabled and hidden switches ignore clicks.
  Listen(Switch);
  for (ITEM_STATE State : {ITEM_STATE_DISABLED, ITEM_STATE_HIDDEN}) {
    Switch->SetItemState(State);
    Switch->OnClick(70, 10, 0, nullptr);
  }
  EXPECT_TRUE(gFired.empty());
  EXPECT_FALSE(Switch->SwitchWindow->GetVisible());
  Switch->SetItemState(ITEM_STATE_NORMAL);
  EXPECT_TRUE(Switch->SwitchWindow->GetVisible());
}

TEST_F(ToggleSwitchTest, HoverEventsPassTheFullGate) {
  auto *Switch = MakeSwitch(1, 0);
  Switch->OnHover(10, 10, 0, nullptr);
  Switch->OnHover(11, 10, 0, nullptr);
  Switch->OnLeave(10, 10, 0, nullptr);
  EXPECT_EQ(gFired, (std::vector<Fired>{{28, 0}, {29, 1}}));
  gFired.clear();
  Switch->SetUserData(reinterpret_cast<VOID *>(~static_cast<UINTN>(0)));
  Switch->OnHover(10, 10, 0, nullptr);
  Switch->OnLeave(10, 10, 0, nullptr);
  EXPECT_TRUE(gFired.empty());
  EXPECT_EQ(Switch->Hovered, 0);
}

TEST_F(ToggleSwitchTest, TextsByModeAndLayout) {
  struct Case {
    UINT32 mode;
    std::u16string left, right;
  } Cases[] = {{1, u"On", u"Off"}, {2, u"PWM", u"DC"}, {7, u"PWM", u"DC"}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.mode);
    auto *Switch = Make<CToggleSwitch>(root.window);
    EXPECT_EQ(Switch->LeftLabel->GetWindow()->GetColor(), TOGGLE_LABEL_COLOR);
    AttributeList List;
    List.Add32(303, 100).Add32(304, 30).Add32(398, Each.mode);
    Switch->ApplyItemAttributes(List.Build());
    EXPECT_EQ(TextOf(Switch->LeftLabel), Each.left);
    EXPECT_EQ(TextOf(Switch->RightLabel), Each.right);
    EXPECT_EQ(Switch->SwitchWindow->GetWidth(), 100);
    EXPECT_EQ(Switch->SwitchWindow->GetHeight(), 30);
    CWindow *Left = Switch->LeftLabel->GetWindow();
    CWindow *Right = Switch->RightLabel->GetWindow();
    EXPECT_EQ(Left->GetWidth(), 50);
    EXPECT_EQ(Left->GetX(), 0);
    EXPECT_EQ(Right->GetX(), 50);
    EXPECT_EQ(Left->GetY(), (30 - Left->GetHeight()) / 2);
    // The first refresh gave the halves the normal text colour.
    EXPECT_EQ(Left->GetColor(), 0xFF404040u);
  }
  // Without texts both halves are hidden.
  auto *Bare = MakeSwitch(0, 1);
  EXPECT_FALSE(Bare->LeftLabel->GetWindow()->GetVisible());
  EXPECT_FALSE(Bare->RightLabel->GetWindow()->GetVisible());
  EXPECT_EQ(Bare->LeftText, nullptr);
  // Bound before its attributes, a switch of mode 1 makes the upper-case texts.
  auto *Early = Make<CToggleSwitch>(root.window);
  Early->Mode = 1;
  Early->BindItemValue(PoolValue<UINT8>(0));
  EXPECT_EQ(TextOf(Early->LeftLabel), u"ON");
  EXPECT_EQ(TextOf(Early->RightLabel), u"OFF");
  // Texts that exist are kept.
  AttributeList List;
  List.Add32(398, 1);
  Early->ApplyItemAttributes(List.Build());
  EXPECT_EQ(TextOf(Early->LeftLabel), u"ON");
}

TEST_F(ToggleSwitchTest, StateImagesAndColours) {
  auto *Switch = MakeSwitch(1, 1);
  AttributeList List;
  List.Add32(398, 1).Add32(305, 0xFF000305).Add32(314, 0xFF000314).Add32(315, 0xFF000315).Add32(316, 0xFF000316);
  List.Add32(317, 0xFF000317);
  // GUID-only pairs for normal, focused and hover; (GUID, id) pairs for disabled and hover-focused.
  for (UINT32 Code : {501u, 502u, 507u, 508u, 505u, 506u}) List.AddGuid(Code, MakeGuid(Code));
  for (UINT32 Code : {541u, 542u, 545u, 546u}) List.AddGuid(Code, MakeGuid(Code));
  for (UINT32 Code : {551u, 552u, 553u, 554u}) List.Add16(Code, static_cast<UINT16>(Code));
  Switch->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Switch->HasHoverImage, 1);
  EXPECT_EQ(Switch->HasDisabledImage, 1);
  struct Case {
    const char *name;
    UINT8 on, hovered, focused, disabled;
    Shown image;
    UINT32 text;
  } Cases[] = {
      {"normal on", 1, 0, 0, 0, {501, 0}, 0xFF000305},
      {"normal off", 0, 0, 0, 0, {502, 0}, 0xFF000305},
      {"focused on", 1, 0, 1, 0, {507, 0}, 0xFF000314},
      {"focused off", 0, 0, 1, 0, {508, 0}, 0xFF000314},
      {"hover on", 1, 1, 0, 0, {505, 0}, 0xFF000316},
      {"hover off", 0, 1, 0, 0, {506, 0}, 0xFF000316},
      // Hover-focused: 545/546 with the ids 553/554.
      {"hover-focused on", 1, 1, 1, 0, {545, 553}, 0xFF000317},
      {"hover-focused off", 0, 1, 1, 0, {546, 554}, 0xFF000317},
      // Disabled: 541/542 with the ids 551/552.
      {"disabled on", 1, 1, 1, 1, {541, 551}, 0xFF000315},
      {"disabled off", 0, 0, 0, 1, {542, 552}, 0xFF000315},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.name);
    Swap Image(Switch->SwitchWindow);
    Switch->On = Each.on;
    Switch->Hovered = Each.hovered;
    Switch->Focused = Each.focused;
    Switch->ItemState = Each.disabled ? ITEM_STATE_DISABLED : ITEM_STATE_NORMAL;
    Switch->UpdateStateVisuals();
    EXPECT_EQ(Image->Last(), Each.image);
    EXPECT_TRUE(Image->GetDrawBackgroundImage());
    EXPECT_EQ(Switch->LeftLabel->GetWindow()->GetColor(), Each.text);
    EXPECT_EQ(Switch->RightLabel->GetWindow()->GetColor(), Each.text);
  }
}

TEST_F(ToggleSwitchTest, IncompletePairsShowNothingAndNormalFallsBack) {
  auto *Switch = MakeSwitch(1, 1);
  AttributeList List;
  List.Add32(398, 1).AddGuid(505, MakeGuid(505)).AddGuid(507, MakeGuid(507)).AddGuid(540, MakeGuid(540));
  List.Add16(550, 50).Add16(549, 49);
  Switch->ApplyItemAttributes(List.Build());
  EXPECT_EQ(Switch->HasHoverImage, 0);  // 506 and 556 are both missing.
  struct Case {
    UINT8 on, hovered, focused;
    bool shown;
    Shown image;
  } Cases[] = {
      {1, 1, 0, false, {}},             // Hover without its pair.
      {1, 0, 1, false, {}},             // Focused: only one of 507/508.
      {1, 0, 0, true, {0xCC5840D2, 49}},  // Normal on: (539, 549), 539 prefilled.
      {0, 0, 0, true, {540, 50}},        // Normal off: (540, 550).
  };
  for (const Case &Each : Cases) {
    Swap Image(Switch->SwitchWindow);
    Switch->On = Each.on;
    Switch->Hovered = Each.hovered;
    Switch->Focused = Each.focused;
    Switch->UpdateStateVisuals();
    EXPECT_EQ(!Image->images.empty(), Each.shown);
    if (Each.shown) {
      EXPECT_EQ(Image->Last(), Each.image);
    }
  }
  // A switch that is on but has only the off image of normal shows that one.
  auto *Half = MakeSwitch(1, 1);
  AttributeList Off;
  Off.Add32(398, 1).AddGuid(502, MakeGuid(502));
  Half->ApplyItemAttributes(Off.Build());
  Swap Image(Half->SwitchWindow);
  Half->UpdateStateVisuals();
  EXPECT_EQ(Image->Last(), (Shown{502, 0}));
}

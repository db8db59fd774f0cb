// The combo box: the chosen text (plain, display text, coloured, status display), its pop-up list
// opened and closed by keys, clicks, the drop button and outside releases, and the choice passed
// on to the combo box's own callback.
#include <gtest/gtest.h>

#include <string>
#include <list>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/layout/PageContainer.h"
#include "gui/widgets/ComboBox.h"
#include "tests/gui/widgets/ListWidgetsTestSupport.h"

using namespace widgettest;

namespace {

// Builds combo boxes inside two nested containers. The containers are event recorders, so tests
// can also check what a combo box sends to its surroundings.
class ComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two containers with widgets: the outer one is the reference for opening upwards.
    outer = Make<ctltest::EventRecorder>(root.window);
    outer->GetWindow()->SetWidth(800);
    outer->GetWindow()->SetHeight(600);
    inner = Make<ctltest::EventRecorder>(outer->GetWindow());
    inner->GetWindow()->SetWidth(800);
    inner->GetWindow()->SetHeight(600);
  }

  // The default Y of 100 leaves plenty of room below the field in a container 600 high; the test
  // for opening upwards passes 550 instead. The options are set before the value is bound, because
  // the label needs both the list and the index into it.
  CComboBox *MakeCombo(Options &Opts, UINT16 *Value, INT32 Y = 100) {
    auto *Combo = Make<CComboBox>(inner->GetWindow());
    CWindow *W = Combo->GetWindow();
    W->SetY(Y);
    W->SetWidth(300);
    W->SetHeight(30);
    W->SetFocusable(1);
    Combo->SetUserData(UserData());
    Combo->SetEventCallback(EventLog::Callback);
    AttributeList Attributes;
    // Judging by the tests below, 513 and 512 are the drop button's width and height, 314 is the
    // focused text colour and 1012 the text colour of the marked row in the pop-up.
    Attributes.Add32(513, 20).Add32(512, 20).Add32(314, 0xFF0000FF).Add32(1012, 0xFF00FFFF);
    Combo->ApplyItemAttributes(attributes.emplace_back(Attributes).Build());
    Combo->SetStorageKind(ItemStorageOptionList);
    Combo->SetValueKind(ItemValueOneOfString);
    Combo->SetItemData(Opts.Lend());
    Combo->BindItemValue(Value);
    return Combo;
  }
  std::string LabelText(CComboBox *Combo) { return Narrow(Combo->Label->Text); }
  CWindow *PopupWindow(CComboBox *Combo) { return Combo->Popup->GetWindow(); }

  EventLog log;
  Root root;
  ctltest::EventRecorder *outer = nullptr;
  ctltest::EventRecorder *inner = nullptr;
  // A std::list never moves its elements, so a list built for one combo box stays where it is when
  // a later MakeCombo call adds another. A vector could relocate them.
  std::list<AttributeList> attributes;
};

// Uses Make directly and not MakeCombo, so the values checked are the constructor's own, before
// any attributes, options or value.
TEST_F(ComboBoxTest, ConstructionHangsAHiddenPopupFromTheFieldsOwnWindow) {
  auto *Combo = Make<CComboBox>(inner->GetWindow());
  CWindow *W = Combo->GetWindow();
  EXPECT_TRUE(W->GetFrameFill() && W->GetFrameStroke() && W->GetShadow());
  EXPECT_EQ(Combo->BorderColor, 0xFFFFFFFFu);
  // The label and the button sit in the inner window, while the pop-up hangs from the outer one
  // and extends beyond the field.
  EXPECT_FALSE(Combo->InnerWindow->GetClipToBounds());
  EXPECT_EQ(Combo->LabelWindow()->GetParent(), Combo->InnerWindow);
  EXPECT_EQ(Combo->DropButton->GetWindow()->GetParent(), Combo->InnerWindow);
  EXPECT_EQ(PopupWindow(Combo)->GetParent(), W);
  EXPECT_FALSE(PopupWindow(Combo)->GetVisible());
  // A closed pop-up is hidden, has no height and refuses the focus, so keyboard navigation cannot
  // land on it.
  EXPECT_FALSE(PopupWindow(Combo)->GetFocusable());
  EXPECT_EQ(PopupWindow(Combo)->GetHeight(), 0);
  EXPECT_EQ(W->GetFirstChild(), PopupWindow(Combo));  // Sent to the back.
  EXPECT_EQ(Combo->Label->TextSize, static_cast<INT32>(20 * gLayoutScaleY));
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF404040u);
  EXPECT_EQ(Combo->LabelWindow()->GetWidth(), 300);
  EXPECT_EQ(Combo->MayOpenUpwards, 1);
  EXPECT_EQ(Combo->Open, 0);
}

TEST_F(ComboBoxTest, AttributesLayTheFieldOut) {
  Options Opts({u"a", u"b", u"c"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  CWindow *W = Combo->GetWindow();
  W->SetHorizontalMargin(2);
  W->SetVerticalMargin(1);
  AttributeList Attributes;
  Attributes.Add32(513, 24).Add32(512, 10).Add32(1012, 0xFF00FF00).Add8(391, 0);
  Combo->ApplyItemAttributes(Attributes.Build());
  // The label gets 300 - 12 - 24 = 264. The button starts at 300 - 6 - 24 = 270 and ends at 294,
  // leaving 6 at the right edge.
  EXPECT_EQ(Combo->LabelWindow()->GetWidth(), 300 - 12 - 24);
  EXPECT_EQ(Combo->DropButton->GetWindow()->GetX(), 300 - 6 - 24);
  // Centring gives (30 - 10) / 2 = 10, and the vertical margin of 1 is then taken off, so the
  // button sits at 9.
  EXPECT_EQ(Combo->DropButton->GetWindow()->GetY(), (30 - 10) / 2 - 1);
  // The pop-up's position is relative to the field: its height of 30 plus a gap of 2 scaled units,
  // so 32 at a scale of 1.
  EXPECT_EQ(PopupWindow(Combo)->GetY(), static_cast<INT32>(30 + 2.0f * gLayoutScaleY));
  EXPECT_EQ(PopupWindow(Combo)->GetWidth(), 300);
  EXPECT_EQ(Combo->Popup->TextColors[ITEM_VISUAL_FOCUSED], 0xFF00FF00u);
  // Attribute 391 with the value 0 is what switches opening upwards off.
  EXPECT_EQ(Combo->MayOpenUpwards, 0);
}

// One row of the table below. A null display means the option list has no display text of its own.
// The loop reads texts[0] and texts[1], so a row needs at least two texts.
struct ShownCase {
  const char *name;
  std::vector<std::u16string> texts;
  const char16_t *display;
  UINT16 value;
  const char *shown;
};

TEST_F(ComboBoxTest, ShowsTheChosenOptionsText) {
  const ShownCase Cases[] = {
      {"plain", {u"Auto", u"Manual"}, nullptr, 1, "Manual"},
      {"display text", {u"Auto", u"Manual"}, u"Custom", 0, "Custom"},
      {"coloured", {u"[:C 05 FF00FF00 FF000080 Hello world", u"x"}, nullptr, 0, "Hello"},
      {"index outside the list", {u"Auto", u"Manual"}, nullptr, 2, ""},
  };
  for (const ShownCase &Case : Cases) {
    Options Opts({Case.texts[0], Case.texts[1]}, Case.display);
    UINT16 Value = Case.value;
    CComboBox *Combo = MakeCombo(Opts, &Value);
    // The display text wins over the chosen option: value 0 is "Auto", yet "Custom" is shown. In
    // the coloured row the 05 is the number of characters kept, so "Hello world" becomes "Hello".
    // Index 2 in a list of two gives an empty label and not a stale one.
    EXPECT_EQ(LabelText(Combo), Case.shown) << Case.name;
    EXPECT_EQ(Combo->StatusShown, 0) << Case.name;
    // Removes the combo box before Opts and Value, which are local to the loop, go out of scope.
    inner->GetWindow()->RemoveChild(Combo->GetWindow());
  }
  Options Opts({u"[:C 05 FF00FF00 FF000080 Hello world", u"x"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  // The first colour in the tag goes to the text and the second to the field's background.
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(Combo->FillColor, 0xFF000080u);
}

// The 02 in the tag keeps two characters, so "On and the rest" becomes "On", and the R makes it
// red.
TEST_F(ComboBoxTest, AThirdStatusOptionTurnsTheFieldIntoAStatusDisplay) {
  Options Opts({u"Enabled", u"Disabled", u"[:S 02 R    ]On and the rest"});
  // Both values give the same result: once the third option carries a status, the chosen index no
  // longer decides what is shown.
  for (UINT16 Index : {0, 1}) {
    UINT16 Value = Index;
    CComboBox *Combo = MakeCombo(Opts, &Value);
    EXPECT_EQ(Combo->StatusShown, 1);
    EXPECT_EQ(LabelText(Combo), "On");  // The status text alone: no remainder of "Enabled".
    EXPECT_EQ(Combo->LabelWindow()->GetColor(), OPTION_STATUS_COLOR_RED);
    EXPECT_FALSE(Combo->GetWindow()->GetShadow());
    EXPECT_FALSE(Combo->GetWindow()->GetFrameStroke());
    EXPECT_FALSE(Combo->DropButton->GetWindow()->GetVisible());
    // The status entry is not something the user can choose, so two of the three options become
    // rows.
    EXPECT_EQ(Combo->Popup->OptionCount, 2u);
    // A state change keeps the status look.
    Combo->SetItemState(ITEM_STATE_NORMAL);
    EXPECT_FALSE(Combo->GetWindow()->GetShadow());
    EXPECT_FALSE(Combo->DropButton->GetWindow()->GetVisible());
    inner->GetWindow()->RemoveChild(Combo->GetWindow());
  }
}

// Switches one combo box from status to plain options, which checks that the status look does not
// stick to the widget when its data changes.
TEST_F(ComboBoxTest, APlainThirdTagBringsTheSavedLookBack) {
  Options Status({u"Enabled", u"Disabled", u"[:S 02 R    ]On"});
  Options Plain({u"Enabled", u"Disabled", u"[:N 00      ]"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Status, &Value);
  ASSERT_EQ(Combo->StatusShown, 1);
  Combo->SetItemData(Plain.Lend());
  Combo->BindItemValue(&Value);
  EXPECT_EQ(Combo->StatusShown, 0);
  EXPECT_EQ(LabelText(Combo), "Enabled");
  // MakeCombo sets no normal colour, so this is the constructor's default, and the focused colour
  // below comes from attribute 314. Neither may keep the status red.
  EXPECT_EQ(Combo->TextColors[ITEM_VISUAL_NORMAL], 0xFF404040u);
  EXPECT_EQ(Combo->TextColors[ITEM_VISUAL_FOCUSED], 0xFF0000FFu);
  EXPECT_TRUE(Combo->GetWindow()->GetShadow());
  EXPECT_TRUE(Combo->GetWindow()->GetFrameStroke());
  EXPECT_TRUE(Combo->DropButton->GetWindow()->GetVisible());
}

// Covers one full round: open, move, choose, report and close. Keys go to the combo box
// throughout, which passes them on to the pop-up while it is open.
TEST_F(ComboBoxTest, EnterOpensAndAChosenRowClosesAndReportsItsIndex) {
  Options Opts({u"a", u"b", u"c"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  EXPECT_TRUE(Combo->OnKey(KEY_ACTION_ENTER));
  EXPECT_EQ(Combo->Open, 1);
  // This global is 0 while a list is open and must return to 1 when it closes, as checked further
  // down.
  EXPECT_EQ(gPageTransitionIdle, 0);
  CWindow *Popup = PopupWindow(Combo);
  EXPECT_TRUE(Popup->GetVisible());
  EXPECT_TRUE(Popup->GetFocusable());
  EXPECT_TRUE(Popup->GetPointerTarget());
  EXPECT_EQ(Combo->GetWindow()->GetLastChild(), Popup);  // Drawn above the field.
  // The field itself also moves to the end of its siblings, because otherwise later siblings would
  // be drawn over the open pop-up.
  EXPECT_EQ(inner->GetWindow()->GetLastChild(), Combo->GetWindow());
  EXPECT_EQ(Popup->GetY(), static_cast<INT32>(30 + 2.0f * gLayoutScaleY));
  EXPECT_TRUE(Combo->Popup->Rows[0]->Focused);  // The selected row carries the mark.
  // Two steps down take the mark from row 0 to row 2. Opening and moving report nothing, so the
  // log holds a single event.
  Combo->OnKey(KEY_ACTION_DOWN);
  Combo->OnKey(KEY_ACTION_DOWN);
  Combo->OnKey(KEY_ACTION_ENTER);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].code, LIST_EVENT_CHOSEN);
  EXPECT_EQ(log.events[0].userData, UserData());
  // The detail is the row's index in the list, passed on with the combo box's own user data.
  EXPECT_EQ(log.events[0].detailValue, 2);
  EXPECT_EQ(Combo->Open, 0);
  EXPECT_FALSE(Popup->GetVisible());
  EXPECT_FALSE(Popup->GetFocusable());
  EXPECT_FALSE(Popup->GetPointerTarget());
  EXPECT_EQ(gPageTransitionIdle, 1);
  // The container is told to lay out and repaint.
  std::vector<GUI_EVENT> &Sent = inner->events;
  // Guards the size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(Sent.size(), 2u);
  EXPECT_EQ(Sent[Sent.size() - 2], static_cast<GUI_EVENT>(GUI_EVENT_RELAYOUT));
  EXPECT_EQ(Sent.back(), static_cast<GUI_EVENT>(GUI_EVENT_REPAINT));
}

TEST_F(ComboBoxTest, EscLeftRightAndLosingTheFocusCloseWithoutAChoice) {
  Options Opts({u"a", u"b", u"c"});
  UINT16 Value = 1;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  // Each pass opens the list again, so each key is tried on an open pop-up. Left and Right return
  // true here, so the open list takes them.
  for (KEY_ACTION Key : {KEY_ACTION_ESC, KEY_ACTION_LEFT, KEY_ACTION_RIGHT}) {
    Combo->OnKey(KEY_ACTION_ENTER);
    ASSERT_EQ(Combo->Open, 1);
    EXPECT_TRUE(Combo->OnKey(Key));
    EXPECT_EQ(Combo->Open, 0) << Key;
    EXPECT_FALSE(PopupWindow(Combo)->GetVisible()) << Key;
  }
  Combo->OnKey(KEY_ACTION_ENTER);
  Combo->OnFocusOut();
  EXPECT_EQ(Combo->Open, 0);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(ComboBoxTest, PlusAndMinusStepTheValueWhileClosed) {
  Options Opts({u"a", u"b", u"c"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  // Each step starts from the previous one: from 0, plus gives 1, minus gives 0, and another minus
  // wraps round to the last index, 2.
  EXPECT_TRUE(Combo->OnKey(KEY_ACTION_PLUS));
  EXPECT_TRUE(Combo->OnKey(KEY_ACTION_MINUS));
  EXPECT_TRUE(Combo->OnKey(KEY_ACTION_MINUS));
  std::vector<INT32> Chosen;
  for (const Event &E : log.events) Chosen.push_back(E.detailValue);
  EXPECT_EQ(Chosen, (std::vector<INT32>{1, 0, 2}));
  EXPECT_EQ(Combo->Open, 0);
  EXPECT_FALSE(PopupWindow(Combo)->GetFocusable());
}

TEST_F(ComboBoxTest, ClicksAndTheDropButtonToggleThePopup) {
  Options Opts({u"a", u"b"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  Combo->OnClick(5, 5, 1, Combo->GetWindow());
  EXPECT_EQ(Combo->Open, 1);
  Combo->OnClick(5, 5, 1, Combo->GetWindow());
  EXPECT_EQ(Combo->Open, 0);
  ITEM_EVENT Activate[2] = {LIST_EVENT_CHOSEN, 0};
  // A code other than LIST_EVENT_CHOSEN must leave the pop-up as it is.
  ITEM_EVENT Other[2] = {26, 0};
  OnComboButtonEvent(Combo, Other, nullptr, 0);
  EXPECT_EQ(Combo->Open, 0);
  OnComboButtonEvent(Combo, Activate, nullptr, 0);
  EXPECT_EQ(Combo->Open, 1);
  OnComboButtonEvent(Combo, Activate, nullptr, 0);
  EXPECT_EQ(Combo->Open, 0);
  // The drop button reports through the gate of a button and opens the field.
  Combo->DropButton->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(Combo->Open, 1);
  // Disabled or hidden, clicks do nothing.
  Combo->OnClick(5, 5, 1, Combo->GetWindow());
  // The field was still enabled and open from the button's Enter, so this click closed it. The
  // refused clicks begin with the disabled state below.
  EXPECT_EQ(Combo->Open, 0);
  Combo->SetItemState(ITEM_STATE_DISABLED);
  Combo->OnClick(5, 5, 1, Combo->GetWindow());
  EXPECT_EQ(Combo->Open, 0);
  Combo->SetItemState(ITEM_STATE_HIDDEN);
  Combo->OnClick(5, 5, 1, Combo->GetWindow());
  EXPECT_EQ(Combo->Open, 0);
  EXPECT_FALSE(Combo->GetWindow()->GetVisible());
  EXPECT_FALSE(Combo->LabelWindow()->GetVisible());
  EXPECT_FALSE(PopupWindow(Combo)->GetFocusable());
  EXPECT_TRUE(log.events.empty());
}

TEST_F(ComboBoxTest, AReleaseOutsideThePopupAndTheButtonCloses) {
  Options Opts({u"a", u"b"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  Combo->OnKey(KEY_ACTION_ENTER);
  // A release on a row leaves the list open, so that the row can still handle its own click.
  Combo->OnReleaseOutside(0, 0, 1, Combo->Popup->Rows[1]->GetWindow());
  EXPECT_EQ(Combo->Open, 1);
  // The button toggles the list, so if its release closed the pop-up, the click that follows could
  // open it again.
  Combo->OnReleaseOutside(0, 0, 1, Combo->DropButton->GetWindow());
  EXPECT_EQ(Combo->Open, 1);
  Combo->OnReleaseOutside(0, 0, 1, root.window);
  EXPECT_EQ(Combo->Open, 0);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(ComboBoxTest, NearTheContainersBottomThePopupOpensUpwardsUnlessTold) {
  Options Opts({u"a", u"b", u"c"});
  UINT16 Value = 0;
  // A field at 550 with a height of 30 ends at 580, leaving 20 units below it in the 600 high
  // container.
  CComboBox *Combo = MakeCombo(Opts, &Value, 550);
  CWindow *Popup = PopupWindow(Combo);
  INT32 Height = Popup->GetHeight();
  ASSERT_GT(Height, 0);
  Combo->OnKey(KEY_ACTION_ENTER);
  // The position is relative to the field, so a negative value lies above it. The pop-up's lower
  // edge ends 6 scaled units above the field's top.
  EXPECT_EQ(Popup->GetY(), -Height - static_cast<INT32>(6.0f * gLayoutScaleY));
  EXPECT_LT(Popup->GetAbsoluteY() + Popup->GetHeight(), Combo->GetWindow()->GetAbsoluteY());
  Combo->OnKey(KEY_ACTION_ESC);
  AttributeList Down;
  Down.Add8(391, 0);
  Combo->ApplyItemAttributes(Down.Build());
  Combo->SetItemData(Opts.Lend());
  Combo->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(Popup->GetY(), static_cast<INT32>(30 + 2.0f * gLayoutScaleY));
  // Higher up in the container it opens downwards as well.
  Combo->OnKey(KEY_ACTION_ESC);
  // Upwards is allowed again here, so it is the field's position alone that makes the list open
  // downwards.
  Combo->MayOpenUpwards = 1;
  Combo->GetWindow()->SetY(100);
  Combo->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(Popup->GetY(), static_cast<INT32>(30 + 2.0f * gLayoutScaleY));
}

// Opening moves the field to the end of its siblings, so closing has to restore its old place or
// the layout would stack it last.
TEST_F(ComboBoxTest, ClosingPutsTheFieldBackInItsContainersOrder) {
  CWindow *Holder = PoolNew<CWindow>(inner->GetWindow());
  Holder->SetWidth(400);
  Holder->SetHeight(400);
  CListLayout *Layout = PoolNew<CListLayout>();
  Layout->SetOrientation(1);
  AttachLayoutManager(Holder, Layout, nullptr);
  auto *Before = Make<ctltest::EventRecorder>(Holder);
  Before->GetWindow()->SetHeight(20);
  Options Opts({u"a", u"b"});
  auto *Combo = Make<CComboBox>(Holder);
  Combo->GetWindow()->SetHeight(30);
  Combo->SetStorageKind(ItemStorageOptionList);
  Combo->SetItemData(Opts.Lend());
  auto *After = Make<ctltest::EventRecorder>(Holder);
  After->GetWindow()->SetHeight(20);
  OpenComboList(Combo);
  EXPECT_EQ(Holder->GetLastChild(), Combo->GetWindow());
  CloseComboList(Combo);
  EXPECT_EQ(Holder->GetFirstChild(), Before->GetWindow());
  EXPECT_EQ(Holder->GetFirstChild()->GetNextSibling(), Combo->GetWindow());
  EXPECT_EQ(Holder->GetLastChild(), After->GetWindow());
  // The layout stacks the windows in child order: 20 for the first and 30 for the combo box put
  // this one at 50. With the combo box still last it would be at 20.
  EXPECT_EQ(After->GetWindow()->GetY(), 50);
}

TEST_F(ComboBoxTest, StateVisualsFollowFocusAndHover) {
  Options Opts({u"a", u"b"});
  UINT16 Value = 0;
  CComboBox *Combo = MakeCombo(Opts, &Value);
  AttributeList Colors;
  // The checks below tie these to states: 314 is the focused text, 316 hovered, 317 both and 315
  // disabled, while 1006 and 1008 are the focused and hovered backgrounds.
  Colors.Add32(314, 0xFF0000FF).Add32(316, 0xFF00FF00).Add32(317, 0xFFFF0000).Add32(315, 0xFF777777)
      .Add32(1006, 0x11111111).Add32(1008, 0x22222222);
  Combo->ApplyItemAttributes(Colors.Build());
  Combo->OnFocusIn();
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF0000FFu);
  EXPECT_EQ(Combo->FillColor, 0x11111111u);
  Combo->OnHover(1, 1, 0, nullptr);
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFFFF0000u);  // Hover and focus.
  // The pointer is still over the field, so losing the focus falls back to the hovered colours and
  // not to the normal ones.
  Combo->OnFocusOut();
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(Combo->FillColor, 0x22222222u);
  Combo->OnLeave(1, 1, 0, nullptr);
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF404040u);
  Combo->SetItemState(ITEM_STATE_DISABLED);
  EXPECT_EQ(Combo->LabelWindow()->GetColor(), 0xFF777777u);
  Combo->OnHover(1, 1, 0, nullptr);  // Ignored while disabled.
  EXPECT_EQ(Combo->Hovered, 0);
}

}  // namespace

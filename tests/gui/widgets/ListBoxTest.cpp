// The list box: option tags, rows built from an option list, the focus mark moved by keys, and
// rows chosen by Enter, '+' and '-' or recorded as a popup list's choice while a dialog runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/dialogs/Dialogs.h"
#include "gui/widgets/ListBox.h"
#include "tests/gui/widgets/ListWidgetsTestSupport.h"

using namespace widgettest;

namespace {

//
// Option tags.
//
struct ColorTagCase {
  // The whole option string as a list would hold it, tag included.
  const char16_t *text;
  bool recognised;
  // Null in the rejected rows, which leave the loop before this field is read.
  const char *shown;
  UINT32 textColor, background;
};

// The fixed part of the tag is 25 characters long, and the shown text starts right after it. In
// the first case the hexadecimal length 05 cuts "Hello world" to "Hello". In the lower-case one,
// 0a reads as 00 and gives an empty text, while the valid digits around a bad one still count:
// ffFF00FF becomes 0x00FF00FF.
TEST(OptionTags, ColouredOptionsAreReadOnlyWithinTheirText) {
  const ColorTagCase Cases[] = {
      {u"[:C 05 FF00FF00 FF000080 Hello world", true, "Hello", 0xFF00FF00, 0xFF000080},
      // The tag claims 0x20 characters; the text holds three: only those are shown.
      {u"[:C 20 FFFFFFFF FF000000 abc", true, "abc", 0xFFFFFFFF, 0xFF000000},
      // Exactly the tag and an empty text.
      {u"[:C 05 FFFFFFFF FF000000 ", true, "", 0xFFFFFFFF, 0xFF000000},
      // Lower-case and other characters count as digit 0.
      {u"[:C 0a ffFF00FF G0000001 Hello", true, "", 0x00FF00FF, 0x00000001},
      // Too short to hold the tag: no tag, and nothing past the end is read.
      {u"[:C 05 FF00", false, nullptr, 0, 0},
      {u"[:C", false, nullptr, 0, 0},
      {u"[:", false, nullptr, 0, 0},
      {u"", false, nullptr, 0, 0},
      {u"[:X 05 FF00FF00 FF000080 Hello", false, nullptr, 0, 0},
      {u"Plain option text that is long enough", false, nullptr, 0, 0},
  };
  for (const ColorTagCase &Case : Cases) {
    // A literal would have other readable data behind it. This heap copy ends at its terminator,
    // so "[:C" occupies four characters and a fifth one read is an error the address sanitizer
    // reports.
    ExactText Text(Case.text);
    OPTION_COLOR_TAG Tag = {};
    // ASSERT rather than EXPECT: after a wrong answer the tag's fields can't be relied on, so the
    // test ends here.
    ASSERT_EQ(ReadOptionColorTag(Text.get(), &Tag), Case.recognised) << Narrow(Text.get());
    // The expected text of a rejected row is a null pointer, and comparing a string with it would
    // be undefined behaviour.
    if (!Case.recognised) continue;
    EXPECT_EQ(Narrow(Tag.Text, Tag.Length), Case.shown) << Narrow(Text.get());
    EXPECT_EQ(Tag.TextColor, Case.textColor) << Narrow(Text.get());
    EXPECT_EQ(Tag.BackgroundColor, Case.background) << Narrow(Text.get());
  }
}

struct StatusTagCase {
  const char16_t *text;
  // Two flags, because a tag can be recognised without being a status: "[:N 00      ]" has a
  // well-formed tag but reports IsStatus false.
  bool recognised, status;
  const char *shown;
  UINT32 color;
};

// The closing bracket has to stand at position 12, counted from 0, and the text follows at 13. The
// length in positions 4 and 5 is hexadecimal, so 06 takes "Failed" out of "Failed and more". Of
// the letters tried at position 7, R gives red, while B and G both give white.
TEST(OptionTags, StatusTagsAreReadOnlyWithinTheirText) {
  const StatusTagCase Cases[] = {
      {u"[:S 06 R    ]Failed and more", true, true, "Failed", OPTION_STATUS_COLOR_RED},
      {u"[:S 04 B    ]Busy", true, true, "Busy", OPTION_STATUS_COLOR_WHITE},
      {u"[:S 04 G    ]Busy", true, true, "Busy", OPTION_STATUS_COLOR_WHITE},
      {u"[:N 00      ]", true, false, "", OPTION_STATUS_COLOR_WHITE},
      // The length says 0xFF: only the two characters the text holds.
      {u"[:S FF R    ]OK", true, true, "OK", OPTION_STATUS_COLOR_RED},
      {u"[:S 04 R    ", false, false, nullptr, 0},  // Ends before position 12.
      {u"[:S 04 R     ]Busy", false, false, nullptr, 0},  // ']' at 13.
      {u"(:S 04 R    ]Busy", false, false, nullptr, 0},
      {u"", false, false, nullptr, 0},
  };
  for (const StatusTagCase &Case : Cases) {
    ExactText Text(Case.text);
    OPTION_STATUS_TAG Tag = {};
    ASSERT_EQ(ReadOptionStatusTag(Text.get(), &Tag), Case.recognised) << Narrow(Text.get());
    if (!Case.recognised) continue;
    EXPECT_EQ(Tag.IsStatus, Case.status) << Narrow(Text.get());
    EXPECT_EQ(Narrow(Tag.Text, Tag.Length), Case.shown) << Narrow(Text.get());
    EXPECT_EQ(Tag.Color, Case.color) << Narrow(Text.get());
  }
}

//
// The list box.
//
class ListBoxTest : public ::testing::Test {
 protected:
  // These globals outlive a test, and choosing a row writes to the popup ones. Without the reset,
  // checks that expect an index of 0 would depend on which test ran before.
  void SetUp() override { gDialogActive = 0, gPopupListIndex = 0, gPopupListChosen = 0; }
  // A dialog flag left at 1 would make later tests in the same program take the modal path, where
  // choices fire no event.
  void TearDown() override { gDialogActive = 0; }

  // The rows are built inside SetItemData, so width, callback and both kinds are set before it.
  // Opts has to stay alive while the rows are in use: the list receives the record and its array,
  // but the text buffers still belong to Opts.
  CListBox *MakeList(Options &Opts, INT32 Width = 300) {
    auto *List = Make<CListBox>(root.window);
    List->GetWindow()->SetWidth(Width);
    // An arbitrary non-null value; the events are later checked to carry the same one.
    List->SetUserData(UserData());
    List->SetEventCallback(EventLog::Callback);
    List->SetStorageKind(ItemStorageOptionList);
    List->SetValueKind(ItemValueOneOfString);
    List->SetItemData(Opts.Give());
    return List;
  }
  std::vector<std::string> Shown(CListBox *List) {
    std::vector<std::string> Out;
    // Stops at OptionCount because Rows may hold further, hidden rows from an earlier and longer
    // list.
    for (UINT32 i = 0; i < List->OptionCount; i++) Out.push_back(Narrow(List->Rows[i]->TextCopy));
    return Out;
  }
  // Rows are told of focus by their own flag.
  INT32 MarkedRow(CListBox *List) {
    // -1 stands for no mark. The scan goes on after a hit so that a second marked row is noticed
    // too.
    INT32 Found = -1;
    for (UINT32 i = 0; i < List->OptionCount; i++) {
      if (List->Rows[i]->Focused) {
        // EXPECT is required here: a failing ASSERT returns without a value, which does not
        // compile in a function returning INT32.
        EXPECT_EQ(Found, -1) << "two rows carry the focus mark";
        Found = static_cast<INT32>(i);
      }
    }
    return Found;
  }

  // Constructing the log makes it the one the static callback writes to. It is declared before
  // root and so destroyed after it, which keeps the log available while the windows are torn down.
  EventLog log;
  Root root;
};

TEST_F(ListBoxTest, ConstructionFramesTheBoxAroundAScrolledListWindow) {
  auto *List = Make<CListBox>(root.window);
  CWindow *W = List->GetWindow();
  EXPECT_TRUE(W->GetFrameFill() && W->GetFrameStroke() && W->GetShadow());
  EXPECT_EQ(List->BorderColor, 0xFFFFFFFFu);
  EXPECT_EQ(List->FillColor, 0xFF000000u);
  ASSERT_NE(List->ScrollView, nullptr);
  ASSERT_NE(List->ListWindow, nullptr);
  EXPECT_EQ(List->ScrollView->GetWindow()->GetParent(), List->InnerWindow);
  EXPECT_EQ(List->ListWindow->GetParent(), List->ScrollView->GetWindow());
  EXPECT_EQ(List->ScrollView->Content, List->ListWindow);
  // The cast converts the adapter to its observer base before comparing, so both sides are
  // pointers of the same type.
  EXPECT_EQ(List->ListWindow->GetObserver(), static_cast<CWindowObserver *>(List->Adapter));
  EXPECT_TRUE(List->ListWindow->GetFitHeight() && List->ListWindow->GetFitToContent());
  EXPECT_EQ(List->GetContentWindow(), List->ListWindow);
  // The row count before options are bound; binding a shorter list lowers it, as the next test
  // shows with three rows.
  EXPECT_EQ(List->VisibleRows, LIST_BOX_VISIBLE_ROWS);
  EXPECT_EQ(List->FocusIndex, 0);
}

// The second option's length of 03 cuts "Twofold" to "Two", so row texts are compared after the
// tag has been taken off.
TEST_F(ListBoxTest, RowsAreStackedByTheAdapterAndSizeTheBox) {
  Options Opts({u"One", u"[:C 03 FF112233 FF445566 Twofold", u"Three"});
  CListBox *List = MakeList(Opts);
  ASSERT_EQ(List->OptionCount, 3u);
  EXPECT_EQ(List->VisibleRows, 3);
  EXPECT_EQ(Shown(List), (std::vector<std::string>{"One", "Two", "Three"}));
  // Y is the expected top of the next row, the sum of the heights so far, so the check holds
  // whatever height the font gives a row.
  INT32 Y = 0, Sum = 0;
  INT32 ListWidth = List->ListWindow->GetWidth();
  for (UINT32 i = 0; i < 3; i++) {
    CWindow *Row = List->Rows[i]->GetWindow();
    EXPECT_EQ(Row->GetParent(), List->ListWindow);
    EXPECT_EQ(Row->GetX(), 10);
    // Starting at 10 and being 10 narrower than the list window, a row ends exactly at that
    // window's right edge.
    EXPECT_EQ(Row->GetWidth(), ListWidth - 10);
    EXPECT_EQ(Row->GetY(), Y) << "row " << i;  // The list adapter stacks the rows.
    EXPECT_GT(Row->GetHeight(), 0);
    Y += Row->GetHeight();
    Sum += Row->GetHeight();
  }
  EXPECT_EQ(List->GetWindow()->GetHeight(), Sum + 8);
  // The coloured row shows the tag's colours.
  EXPECT_EQ(List->Rows[1]->TextColors[ITEM_VISUAL_NORMAL], 0xFF112233u);
  // The stored colour alone would not prove that it is applied, so the window that draws the text
  // is checked as well.
  EXPECT_EQ(List->Rows[1]->TextWindow()->GetColor(), 0xFF112233u);
  EXPECT_EQ(List->Rows[1]->GetWindow()->GetBackgroundColor(), 0xFF445566u);
}

TEST_F(ListBoxTest, RowColoursFallBackToTheListsOwnAndTheFontIsPassedOn) {
  auto *List = Make<CListBox>(root.window);
  List->GetWindow()->SetWidth(300);
  EFI_GUID Font = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  AttributeList Attributes;
  // The attributes go in before SetItemData, so the rows created there find the colours, text size
  // and font already set on the list.
  Attributes.Add32(1010, 0xFF000001).Add32(1012, 0xFF000002).Add32(1016, 0xFF0000AA).Add32(1019, 0xFF0000BB)
      .Add32(315, 0xFF000003).Add32(310, 17).AddGuid(309, Font).Add8(408, 1);
  List->ApplyItemAttributes(Attributes.Build());
  EXPECT_EQ(List->CloseOnOutsideRelease, 1);
  Options Opts({u"A", u"B"});
  List->SetStorageKind(ItemStorageOptionList);
  List->SetItemData(Opts.Give());
  CValueLabel *Row = List->Rows[0];
  EXPECT_EQ(Row->TextColors[ITEM_VISUAL_NORMAL], 0xFF0000AAu);       // Row colour 1016.
  EXPECT_EQ(Row->TextColors[ITEM_VISUAL_FOCUSED], 0xFF000002u);      // 1018 unset: the list's 1012.
  EXPECT_EQ(Row->BackgroundColors[ITEM_VISUAL_FOCUSED], 0xFF0000BBu);
  EXPECT_EQ(Row->TextColors[ITEM_VISUAL_DISABLED], 0xFF000003u);
  EXPECT_EQ(Row->Text->TextSize, 17);
  ASSERT_NE(Row->FontGuid, nullptr);
  // The GUID is compared by content, since the row's pointer need not be the address of this
  // local. The text's FontKey, in contrast, has to be the very pointer the row holds.
  EXPECT_EQ(std::memcmp(Row->FontGuid, &Font, sizeof(Font)), 0);
  EXPECT_EQ(Row->Text->FontKey, Row->FontGuid);
}

TEST_F(ListBoxTest, AThirdStatusOptionIsNotShownAndStopsPaging) {
  Options Opts({u"Enabled", u"Disabled", u"[:S 06 R    ]Failed"});
  CListBox *List = MakeList(Opts);
  // Three options were given but only two count. The third is remembered by HiddenStatusOption
  // alone, which keeps it out of every loop bounded by OptionCount.
  EXPECT_EQ(List->OptionCount, 2u);
  EXPECT_EQ(List->HiddenStatusOption, 1);
  EXPECT_EQ(Shown(List), (std::vector<std::string>{"Enabled", "Disabled"}));
  // The first Down goes from row 0 to row 1, and the second has nowhere left to go.
  List->OnKey(KEY_ACTION_DOWN);
  List->OnKey(KEY_ACTION_DOWN);
  EXPECT_EQ(List->FocusIndex, 1);  // The status option is never reached.
  // '+' wraps over the two shown rows only.
  List->OnKey(KEY_ACTION_PLUS);
  // From row 1 of two, '+' wraps to row 0. Had the status option counted, the reported index would
  // be 2.
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].detailValue, 0);
}

TEST_F(ListBoxTest, RebindingReusesTheRowsAndHidesRowsOfALongerList) {
  Options First({u"a", u"b", u"c", u"d"});
  CListBox *List = MakeList(First);
  // The pointers are copied so that row identity can be compared after rebinding, including rows 2
  // and 3, which the shorter list no longer counts.
  std::vector<CValueLabel *> Before(List->Rows, List->Rows + 4);
  Options Second({u"x", u"y"});
  List->SetItemData(Second.Give());
  ASSERT_EQ(List->OptionCount, 2u);
  EXPECT_EQ(List->Rows[0], Before[0]);
  EXPECT_EQ(List->Rows[1], Before[1]);
  EXPECT_EQ(Shown(List), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(Before[0]->GetWindow()->GetVisible());
  // Surplus rows are hidden and not destroyed: the third list, with three options, gets this same
  // object back and shows it again.
  EXPECT_FALSE(Before[2]->GetWindow()->GetVisible());
  EXPECT_FALSE(Before[3]->GetWindow()->GetVisible());
  Options Third({u"1", u"2", u"3"});
  List->SetItemData(Third.Give());
  EXPECT_EQ(List->Rows[2], Before[2]);
  EXPECT_TRUE(Before[2]->GetWindow()->GetVisible());
  EXPECT_EQ(Shown(List), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ListBoxTest, WithoutAnOptionListNoRowsAreBuiltAndKeysDoNothing) {
  auto *List = Make<CListBox>(root.window);
  List->SetEventCallback(EventLog::Callback);
  List->SetStorageKind(ItemStorageBuffer);
  List->SetItemData(AllocateZeroPool(16));
  EXPECT_EQ(List->OptionCount, 0u);
  for (KEY_ACTION Action : {KEY_ACTION_UP, KEY_ACTION_DOWN, KEY_ACTION_HOME, KEY_ACTION_END, KEY_ACTION_ENTER,
                            KEY_ACTION_PLUS, KEY_ACTION_MINUS, KEY_ACTION_PAGE_DOWN}) {
    List->OnKey(Action);
  }
  EXPECT_TRUE(log.events.empty());
  // False tells the caller that the list did not handle the key.
  EXPECT_FALSE(List->OnKey(KEY_ACTION_LEFT));
}

TEST_F(ListBoxTest, BindingMovesTheFocusToTheValuesRow) {
  Options Opts({u"a", u"b", u"c", u"d"});
  CListBox *List = MakeList(Opts);
  // The fixture numbers its options from 0, so the value 2 belongs to row 2. The value lives in
  // pool memory because the control owns what is bound to it.
  List->BindItemValue(PoolValue<UINT16>(2));
  EXPECT_EQ(List->SelectedIndex, 2);
  EXPECT_EQ(List->FocusIndex, 2);
  // Binding moves only the index; the visible mark comes with the focus and leaves with it.
  List->OnFocusIn();
  EXPECT_EQ(MarkedRow(List), 2);
  List->OnFocusOut();
  EXPECT_EQ(MarkedRow(List), -1);
}

struct KeyCase {
  const char *name;
  // The row MoveFocus goes to before the keys are sent.
  INT32 start;
  std::vector<KEY_ACTION> keys;
  INT32 focus;
  std::vector<INT32> chosen;  // Indices reported with event 9.
};

// Up and Down stop at the ends, while '+' and '-' wrap and also choose. Starting at row 1, two '+'
// presses report 2 and then 3; one '-' on row 0 reports 3.
TEST_F(ListBoxTest, KeysMoveTheFocusAndChooseRows) {
  const KeyCase Cases[] = {
      {"down twice", 0, {KEY_ACTION_DOWN, KEY_ACTION_DOWN}, 2, {}},
      {"down stops at the last", 2, {KEY_ACTION_DOWN, KEY_ACTION_DOWN, KEY_ACTION_DOWN}, 3, {}},
      {"up stops at the first", 1, {KEY_ACTION_UP, KEY_ACTION_UP}, 0, {}},
      {"end and home", 1, {KEY_ACTION_END}, 3, {}},
      {"home", 3, {KEY_ACTION_HOME}, 0, {}},
      {"enter chooses the focus row", 1, {KEY_ACTION_DOWN, KEY_ACTION_ENTER}, 2, {2}},
      {"minus on the first wraps to the last", 0, {KEY_ACTION_MINUS}, 3, {3}},
      {"plus on the last wraps to the first", 3, {KEY_ACTION_PLUS}, 0, {0}},
      {"plus steps and chooses each", 1, {KEY_ACTION_PLUS, KEY_ACTION_PLUS}, 3, {2, 3}},
  };
  for (const KeyCase &Case : Cases) {
    // The cases share one log, so events of the previous case have to go first.
    log.events.clear();
    Options Opts({u"a", u"b", u"c", u"d"});
    CListBox *List = MakeList(Opts);
    // Enter chooses nothing in a window that can't take the focus.
    List->GetWindow()->SetFocusable(1);
    List->MoveFocus(Case.start);
    for (KEY_ACTION Key : Case.keys) EXPECT_TRUE(List->OnKey(Key)) << Case.name;
    EXPECT_EQ(List->FocusIndex, Case.focus) << Case.name;
    EXPECT_EQ(MarkedRow(List), Case.focus) << Case.name;
    std::vector<INT32> Chosen;
    for (const Event &E : log.events) {
      EXPECT_EQ(E.code, LIST_EVENT_CHOSEN) << Case.name;
      EXPECT_EQ(E.userData, UserData()) << Case.name;
      Chosen.push_back(E.detailValue);
    }
    EXPECT_EQ(Chosen, Case.chosen) << Case.name;
    // SelectedIndex is checked for '+' and '-' only; the Enter case makes no claim about it.
    // Reading keys[0] relies on each case having at least one key.
    if (!Case.chosen.empty() && (Case.keys[0] == KEY_ACTION_PLUS || Case.keys[0] == KEY_ACTION_MINUS)) {
      EXPECT_EQ(List->SelectedIndex, Case.chosen.back()) << Case.name;
    }
    // Choosing must leave the focusable flag as it was. The next test checks the same for a flag
    // of 0.
    EXPECT_EQ(List->GetWindow()->GetFocusable(), 1) << Case.name;
  }
}

TEST_F(ListBoxTest, PlusAndMinusChooseEvenWhileTheListTakesNoFocus) {
  Options Opts({u"a", u"b", u"c"});
  CListBox *List = MakeList(Opts);
  List->GetWindow()->SetFocusable(0);  // A closed pop-up.
  List->OnKey(KEY_ACTION_PLUS);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].detailValue, 1);
  EXPECT_EQ(List->GetWindow()->GetFocusable(), 0);
  // Enter passes the gate only with a focusable window.
  List->OnKey(KEY_ACTION_ENTER);
  // Still the one event from '+', so Enter added nothing.
  EXPECT_EQ(log.events.size(), 1u);
}

TEST_F(ListBoxTest, EscReportsClosingAndPutsTheMarkBackOnTheSelectedRow) {
  Options Opts({u"a", u"b", u"c", u"d"});
  CListBox *List = MakeList(Opts);
  List->GetWindow()->SetFocusable(1);
  List->BindItemValue(PoolValue<UINT16>(1));
  // From the bound row 1, two steps down take the focus index to 3, so the selected row and the
  // focus row differ when Esc arrives.
  List->OnKey(KEY_ACTION_DOWN);
  List->OnKey(KEY_ACTION_DOWN);
  EXPECT_TRUE(List->OnKey(KEY_ACTION_ESC));
  ASSERT_EQ(log.Codes(), std::vector<INT32>{LIST_EVENT_CLOSED});
  EXPECT_EQ(log.events[0].detail, nullptr);
  EXPECT_EQ(MarkedRow(List), 1);
  EXPECT_EQ(List->FocusIndex, 3);  // The index itself stays.
  // An outside release reports closing only with attribute 408.
  log.events.clear();
  List->OnReleaseOutside(0, 0, 1, root.window);
  EXPECT_TRUE(log.events.empty());
  // Set directly here; elsewhere in these tests the field gets its value through the attribute.
  List->CloseOnOutsideRelease = 1;
  List->OnReleaseOutside(0, 0, 1, root.window);
  EXPECT_EQ(log.Codes(), std::vector<INT32>{LIST_EVENT_CLOSED});
}

TEST_F(ListBoxTest, PagingOverTwentyFiveRowsMovesByTheVisibleRows) {
  Options Opts({u"r0",  u"r1",  u"r2",  u"r3",  u"r4",  u"r5",  u"r6",  u"r7",  u"r8",
                u"r9",  u"r10", u"r11", u"r12", u"r13", u"r14", u"r15", u"r16", u"r17",
                u"r18", u"r19", u"r20", u"r21", u"r22", u"r23", u"r24"});
  CListBox *List = MakeList(Opts);
  ASSERT_EQ(List->OptionCount, 25u);
  // The visible count follows the number of options only up to ten.
  EXPECT_EQ(List->VisibleRows, 10);
  // Ten rows fill the box: the eleventh is the first below the visible area.
  EXPECT_FALSE(List->RowBelowView(9));
  EXPECT_TRUE(List->RowBelowView(10));
  List->OnKey(KEY_ACTION_PAGE_DOWN);
  // The first row below the view is 10, and a page of ten counted from it ends at 10 + 10 - 1 =
  // 19.
  EXPECT_EQ(List->FocusIndex, 19);
  // Once scrolled, the rows above the view are the ones PageUp counts from.
  List->ListWindow->SetY(-(List->Rows[10]->GetWindow()->GetY()));
  // The list window was moved up by the top of row 10, which puts that row at the top of the view
  // and makes row 9 the nearest one above it.
  List->OnKey(KEY_ACTION_PAGE_UP);
  EXPECT_EQ(List->FocusIndex, 0);  // Row 9 is above: 9 - 10 + 1.
  List->OnKey(KEY_ACTION_END);
  EXPECT_EQ(List->FocusIndex, 24);
  // Scrolled back to the top, rows 10 to 24 are below the view again, yet PageDown must not pull
  // the focus back from 24 to 19.
  List->ListWindow->SetY(0);
  List->OnKey(KEY_ACTION_PAGE_DOWN);  // No row below row 24.
  EXPECT_EQ(List->FocusIndex, 24);
  // Paging, like the arrows, Home and End, moves the focus without choosing a row.
  EXPECT_TRUE(log.events.empty());
}

TEST_F(ListBoxTest, AFocusRowOutsideTheViewIsScrolledToTheEdgeItLeftBy) {
  Options Opts({u"r0",  u"r1",  u"r2",  u"r3",  u"r4",  u"r5",  u"r6",  u"r7",  u"r8",
                u"r9",  u"r10", u"r11", u"r12", u"r13", u"r14", u"r15", u"r16", u"r17",
                u"r18", u"r19", u"r20", u"r21", u"r22", u"r23", u"r24"});
  CListBox *List = MakeList(Opts);
  // The scaled inset is truncated to a whole number; another rounding here could put the exact
  // comparisons below off by one.
  INT32 Margin = static_cast<INT32>(static_cast<float>(List->FrameInset) * gLayoutScaleY);
  CWindow *Inner = List->InnerWindow;
  // Down onto row 10 (below the view): its label's bottom goes to the view's bottom less the margin.
  List->MoveFocus(9);
  List->OnKey(KEY_ACTION_DOWN);
  // MoveTarget is the window to be scrolled and MoveEndY the y it should end at, so the test
  // checks the requested end position and need not wait for the movement.
  ASSERT_EQ(List->MoveTarget, List->ListWindow);
  CWindow *Label = List->Rows[10]->TextWindow();
  // With the list at y 0, a view bottom of 200, a label bottom of 215 and a margin of 4, the list
  // has to end at 0 + 200 - 215 - 4 = -19.
  EXPECT_EQ(List->MoveEndY, List->ListWindow->GetY() + (Inner->GetAbsoluteY() + Inner->GetHeight()) -
                                (Label->GetAbsoluteY() + Label->GetHeight()) - Margin);
  // Rows inside the view move nothing.
  List->MoveTarget = nullptr;
  List->OnKey(KEY_ACTION_UP);
  // MoveTarget was cleared beforehand, so a null here proves that stepping up to row 9 requested
  // no new scroll.
  EXPECT_EQ(List->MoveTarget, nullptr);
  // Scrolled to the end, Home brings row 0's label to the view's top plus the margin.
  List->ListWindow->SetY(-(List->Rows[15]->GetWindow()->GetY()));
  List->OnKey(KEY_ACTION_HOME);
  ASSERT_EQ(List->MoveTarget, List->ListWindow);
  Label = List->Rows[0]->TextWindow();
  // The margin is added at the top and subtracted at the bottom, so in both directions the label
  // stops inside the edge.
  EXPECT_EQ(List->MoveEndY, List->ListWindow->GetY() + (Inner->GetAbsoluteY() - Label->GetAbsoluteY()) + Margin);
}

TEST_F(ListBoxTest, WhileADialogRunsAChoiceEndsTheModalLoopInsteadOfFiring) {
  Options Opts({u"a", u"b", u"c"});
  CListBox *List = MakeList(Opts);
  List->GetWindow()->SetFocusable(1);
  gDialogActive = 1;
  // The application object is shared between tests, so its flag is cleared before it is used as
  // evidence.
  GetApplication()->ModalExitFlag = 0;
  List->OnKey(KEY_ACTION_DOWN);
  List->OnKey(KEY_ACTION_DOWN);
  List->OnKey(KEY_ACTION_ENTER);
  // The callback is set and the window is focusable, so only the running dialog keeps the event
  // from firing.
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(gPopupListIndex, 2);
  EXPECT_EQ(gPopupListChosen, 1);
  EXPECT_EQ(GetApplication()->ModalExitFlag, 1);
  // A click on a row is the same choice.
  gPopupListChosen = 0;
  GetApplication()->ModalExitFlag = 0;
  // Row 0 differs from the index 2 left by Enter, so the check that follows can't pass on the old
  // value.
  List->Rows[0]->OnClick(1, 1, 1, List->Rows[0]->GetWindow());
  EXPECT_EQ(gPopupListIndex, 0);
  EXPECT_EQ(gPopupListChosen, 1);
  EXPECT_EQ(GetApplication()->ModalExitFlag, 1);
}

// Both conditions are removed in turn before both are met. Row 1 is clicked because its index
// differs from the initial 0, so a choice recorded despite the gate would be seen.
TEST_F(ListBoxTest, AChoiceNeedsACallbackAndAFocusableWindow) {
  Options Opts({u"a", u"b"});
  CListBox *List = MakeList(Opts);
  List->GetWindow()->SetFocusable(0);
  List->Rows[1]->OnClick(1, 1, 1, nullptr);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(gPopupListIndex, 0);
  List->GetWindow()->SetFocusable(1);
  List->SetEventCallback(nullptr);
  List->Rows[1]->OnClick(1, 1, 1, nullptr);
  EXPECT_EQ(gPopupListIndex, 0);
  List->SetEventCallback(EventLog::Callback);
  List->Rows[1]->OnClick(1, 1, 1, nullptr);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].detailValue, 1);
  // The popup index is recorded along with the event even when no dialog runs.
  EXPECT_EQ(gPopupListIndex, 1);
}

// The screens drive a list box through an adapter: -1 asks it to fill its record, -2 is
// ignored, and any other value is the chosen index. The list box must report exactly the index
// of the adapter's texts, never one of the two requests.
struct AdapterRecord {
  std::vector<std::u16string> texts;
  UINT16 selected = 0;
  std::vector<INT32> chosen;
  // Counts the -1 requests, so a list that passed one on would be noticed.
  INT32 fills = 0;
};

UINTN RunAdapter(AdapterRecord *Record, INT32 Request) {
  if (Request == -1) {
    Record->fills++;
    Record->texts = {u"fs0: [USB 100 MB]", u"fs1: [USB 200 MB]", u"fs2: [USB 300 MB]"};
    Record->selected = 1;
  } else if (Request != -2) {
    Record->chosen.push_back(Request);
  }
  return 0;
}

// The handler's user data is the fixed test value and can't carry the record, so the handler
// reaches it through this pointer.
AdapterRecord *sAdapter = nullptr;

UINTN ScreensListHandler(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  // For a choice the detail points at a 32-bit row index. Other events, or a missing detail,
  // become -2, so nothing is read through a null pointer.
  if (Event[0] == LIST_EVENT_CHOSEN && Detail != nullptr) {
    return RunAdapter(sAdapter, *static_cast<INT32 *>(Detail));
  }
  return RunAdapter(sAdapter, -2);
}

TEST_F(ListBoxTest, TheListAdapterGetsTheIndexOfItsOwnTexts) {
  AdapterRecord Record;
  sAdapter = &Record;
  // The record is filled directly, before its three texts are used for the options. This is the
  // one expected fill, so the count of 1 at the end shows that the list never sent -1.
  RunAdapter(&Record, -1);
  Options Opts({Record.texts[0], Record.texts[1], Record.texts[2]});
  auto *List = Make<CListBox>(root.window);
  List->GetWindow()->SetWidth(300);
  List->GetWindow()->SetFocusable(1);
  List->SetUserData(UserData());
  List->SetEventCallback(ScreensListHandler);
  List->SetStorageKind(ItemStorageOptionList);
  List->SetValueKind(ItemValueOneOfString);
  List->SetItemData(Opts.Give());
  List->BindItemValue(PoolValue<UINT16>(Record.selected));
  EXPECT_EQ(List->FocusIndex, 1);
  List->OnKey(KEY_ACTION_ENTER);
  List->OnKey(KEY_ACTION_ESC);  // Event 13: the handler asks with -2, which the adapter ignores.
  List->OnKey(KEY_ACTION_HOME);
  List->OnKey(KEY_ACTION_ENTER);
  List->Rows[2]->OnClick(1, 1, 1, nullptr);
  // Enter on the bound row gives 1, Home and Enter give 0, and the click gives 2; Esc in between
  // leaves no entry.
  EXPECT_EQ(Record.chosen, (std::vector<INT32>{1, 0, 2}));
  EXPECT_EQ(Record.fills, 1);
  // The record is local while the list lives until the fixture is torn down. A late event other
  // than a choice is then harmless, because a -2 request never touches the record.
  sAdapter = nullptr;
}

}  // namespace

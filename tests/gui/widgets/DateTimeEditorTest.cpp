// The date and time editors: the display text, the pop-up opened by Enter, the field steps, the
// events of opening, committing, cancelling and closing, focus marks, outside releases and the
// attributes that size and picture the pop-up.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/widgets/DateTimeEditor.h"
#include "tests/gui/widgets/ListWidgetsTestSupport.h"

using namespace widgettest;

namespace {

// Takes year, month and day in that order and fixes the time at 12:30:45, so two date values in
// these tests differ in their date part alone.
DATE_TIME_VALUE Date(UINT16 Year, UINT8 Month, UINT8 Day) { return {Year, Month, Day, 12, 30, 45}; }

// The tests build an editor through MakeDate or MakeTime, drive it with Key or by calling its
// handlers directly, and then compare three places: FieldValues, the working numbers of the open
// pop-up; ValueOf, the storage the owner bound; and Trace, the events the owner received. A step
// changes the first, a commit carries it into the second, and the third shows the order of the
// reports.
class DateTimeEditorTest : public ::testing::Test {
 protected:
  // Sets size, callback, attributes and kind before the value is bound, and takes the focus last.
  // In the attribute list 305 is the normal colour, 314 the focused colour, 527 the field width
  // and 528 the field height; the tests below look for 0xFF111111 and 0xFF222222 to tell an
  // unmarked field from the marked one.
  template <typename T>
  T *MakeEditor(const DATE_TIME_VALUE &Value, UINT32 Kind) {
    auto *Editor = Make<T>(root.window);
    CWindow *W = Editor->GetWindow();
    W->SetWidth(300);
    W->SetHeight(40);
    W->SetFocusable(1);
    Editor->SetUserData(UserData());
    Editor->SetEventCallback(EventLog::Callback);
    AttributeList Attributes;
    Attributes.Add32(305, 0xFF111111).Add32(314, 0xFF222222).Add32(527, 40).Add32(528, 30);
    // The attribute list is stored in the fixture instead of staying a local of this method. A
    // std::list does not move its earlier elements when a test creates a further editor and adds
    // another list.
    Editor->ApplyItemAttributes(attributes.emplace_back(Attributes).Build());
    Editor->SetValueKind(Kind);
    Editor->BindItemValue(PoolValue(Value));
    // Key() sends its action to the focus group, so the control must be in the group and hold the
    // focus before a test can open it with Enter.
    focus.group->AddFocusable(W, TRUE);
    SetFocus(GetApplication(), W);
    return Editor;
  }
  CDateEditor *MakeDate(const DATE_TIME_VALUE &Value) { return MakeEditor<CDateEditor>(Value, ItemValueDate); }
  CTimeEditor *MakeTime(const DATE_TIME_VALUE &Value) { return MakeEditor<CTimeEditor>(Value, ItemValueTime); }
  // Goes through the focus group and therefore to whatever window is focused at that moment: the
  // control while it is closed, a field while the pop-up is open. Tests that need the handled
  // result call OnKey on the editor instead.
  VOID Key(KEY_ACTION Action) { focus.group->OnKeyAction(Action); }
  // Reads the storage the owner bound, not the working copy in FieldValues, so it shows whether a
  // commit has really written.
  DATE_TIME_VALUE *ValueOf(CDateTimeEditor *Editor) { return static_cast<DATE_TIME_VALUE *>(Editor->BoundValue); }
  // Returns the field strings with their padding. The first two fields have a space on both sides
  // and the third has none, as in " 23 ", " 59 ", "00".
  std::vector<std::string> Fields(CDateTimeEditor *Editor) {
    std::vector<std::string> Out;
    for (CHAR16 *Text : Editor->FieldStrings) Out.push_back(Narrow(Text));
    return Out;
  }
  // The events as "code" or "code:detail" for the editing reports.
  std::vector<std::string> Trace() {
    // An editing report is told apart by its number and another event by whether it carries a
    // value. Opening gives "23:3001", a commit "9:value", a cancel "9:null" and closing "23:3002",
    // so one vector comparison checks both the order and the count of the reports.
    std::vector<std::string> Out;
    for (const Event &E : log.events) {
      if (E.code == DATE_TIME_EVENT_EDITING) {
        Out.push_back("23:" + std::to_string(E.detailValue));
      } else {
        Out.push_back(std::to_string(E.code) + (E.detail == nullptr ? ":null" : ":value"));
      }
    }
    return Out;
  }

  EventLog log;
  Root root;
  Focus focus;
  std::list<AttributeList> attributes;
};

TEST_F(DateTimeEditorTest, ConstructionBuildsTheDisplayTextAndAHiddenPopup) {
  // Make is used directly here instead of MakeEditor, because the test is about the state the
  // constructors leave before attributes, a kind or a value arrive.
  auto *DateEditor = Make<CDateEditor>(root.window);
  auto *TimeEditor = Make<CTimeEditor>(root.window);
  EXPECT_EQ(DateEditor->DisplayWindow()->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(TimeEditor->DisplayWindow()->GetColor(), 0xFF404040u);
  // The casts give both pointers one type; a braced list of two different pointer types has no
  // common element type to loop over.
  for (CDateTimeEditor *Editor : {static_cast<CDateTimeEditor *>(DateEditor), static_cast<CDateTimeEditor *>(TimeEditor)}) {
    EXPECT_EQ(Editor->DisplayWindow()->GetWidth(), 300);
    EXPECT_TRUE(Editor->DisplayWindow()->GetFitHeight());
    EXPECT_EQ(Editor->DisplayText->TextSize, static_cast<INT32>(20 * gLayoutScaleY));
    EXPECT_EQ(Editor->DisplayText->MultiLine, 0);
    EXPECT_EQ(Editor->GetContentWindow(), Editor->DisplayWindow());
    EXPECT_FALSE(Editor->PopupWindow->GetVisible());
    // The layout is compared after a cast to its observer base, because the window stores its
    // observer as that base pointer.
    EXPECT_EQ(Editor->PopupWindow->GetObserver(), static_cast<CWindowObserver *>(Editor->PopupLayout));
    // No layout pass has been recorded yet, which -1 stands for. The fitting test at the end sees
    // it replaced by the measured extent.
    EXPECT_EQ(Editor->LastContentExtent, -1);
    // The pop-up's children in the order the first-fit layout places them.
    std::vector<CWindow *> Expected;
    // The expected order is the up arrows, the fields, the down arrows, then Set and Cancel. The
    // whole sibling chain is compared, so an extra or a misplaced child fails as well.
    for (CButton *B : Editor->UpButtons) Expected.push_back(B->GetWindow());
    for (INT32 F = 0; F < DATE_TIME_FIELDS; F++) Expected.push_back(Editor->FieldWindow(F));
    for (CButton *B : Editor->DownButtons) Expected.push_back(B->GetWindow());
    Expected.push_back(Editor->SetButton->GetWindow());
    Expected.push_back(Editor->CancelButton->GetWindow());
    std::vector<CWindow *> Children;
    for (CWindow *C = Editor->PopupWindow->GetFirstChild(); C != nullptr; C = C->GetNextSibling()) Children.push_back(C);
    EXPECT_EQ(Children, Expected);
    EXPECT_TRUE(Editor->SetButton->GetWindow()->GetPointerTarget());
    for (EFI_GUID *Guid : Editor->ImageGuids) {
      const EFI_GUID BuiltIn = GUI_BUILTIN_IMAGE_PACKAGE_GUID;
      // The pointer is checked with ASSERT because the next line reads through it. EFI_GUID is a
      // plain C structure without a comparison operator, hence the memcmp.
      ASSERT_NE(Guid, nullptr);
      EXPECT_EQ(std::memcmp(Guid, &BuiltIn, sizeof(BuiltIn)), 0);
    }
  }
}

TEST_F(DateTimeEditorTest, TheDisplayTextShowsTheBoundValue) {
  // The text is written month first, with two digits for month and day, although the value is
  // built as year, month, day.
  CDateEditor *DateEditor = MakeDate(Date(2024, 2, 29));
  EXPECT_EQ(Narrow(DateEditor->DisplayText->Text), "02/29/2024");
  CTimeEditor *TimeEditor = MakeTime({2024, 2, 29, 9, 5, 7});
  EXPECT_EQ(Narrow(TimeEditor->DisplayText->Text), "09:05:07");
  // With FitHeight the control takes the text's height.
  DateEditor->DisplayWindow()->SetFitHeight(1);
  // Binding again is what renews the text, and the height of the control is compared after that
  // binding.
  DateEditor->BindItemValue(PoolValue(Date(2025, 12, 1)));
  EXPECT_EQ(Narrow(DateEditor->DisplayText->Text), "12/01/2025");
  EXPECT_EQ(DateEditor->GetWindow()->GetHeight(), DateEditor->DisplayWindow()->GetHeight());
}

// The expected numbers stand in the order of the fields on screen, day, month, year, which is the
// reverse of the arguments of Date(). A new row must keep the two orders apart.
struct StepCase {
  DATE_TIME_VALUE start;
  VOID (*step)(CDateEditor *);
  UINT32 day, month, year;
};

// Covers the Gregorian leap rule: 2000 and 2024 have 29 February, 2100 does not. The years wrap
// between 1990 and 2100. Values outside the ranges are covered too: 31 February steps to 1, month
// 13 has no last day so 31 becomes 32, month 0 or 13 steps down to 12, day 0 of month 0 stays 0,
// and 1985 simply becomes 1986.
TEST_F(DateTimeEditorTest, DateStepsWrapAtTheMonthsLastDayAndTheYearRange) {
  const StepCase Cases[] = {
      {Date(2023, 2, 28), IncrementDay, 1, 2, 2023},
      {Date(2024, 2, 28), IncrementDay, 29, 2, 2024},
      {Date(2024, 2, 29), IncrementDay, 1, 2, 2024},
      {Date(2000, 2, 28), IncrementDay, 29, 2, 2000},
      {Date(2100, 2, 28), IncrementDay, 1, 2, 2100},
      {Date(2100, 2, 1), DecrementDay, 28, 2, 2100},
      {Date(2000, 2, 1), DecrementDay, 29, 2, 2000},
      {Date(2024, 2, 1), DecrementDay, 29, 2, 2024},
      {Date(2024, 4, 30), IncrementDay, 1, 4, 2024},
      {Date(2024, 4, 1), DecrementDay, 30, 4, 2024},
      {Date(2024, 12, 31), IncrementDay, 1, 12, 2024},
      {Date(2024, 6, 15), DecrementDay, 14, 6, 2024},
      {Date(2024, 2, 31), IncrementDay, 1, 2, 2024},  // Past the end: back to 1.
      {Date(2024, 13, 31), IncrementDay, 32, 13, 2024},  // No month: only plus 1.
      {Date(2024, 0, 5), DecrementDay, 4, 0, 2024},
      {Date(2024, 0, 0), DecrementDay, 0, 0, 2024},
      {Date(2024, 1, 31), IncrementMonth, 31, 2, 2024},  // The day stays beside month 02.
      {Date(2024, 12, 5), IncrementMonth, 5, 1, 2024},
      {Date(2024, 1, 5), DecrementMonth, 5, 12, 2024},
      {Date(2024, 0, 5), DecrementMonth, 5, 12, 2024},
      {Date(2024, 13, 5), DecrementMonth, 5, 12, 2024},
      {Date(2100, 3, 5), IncrementYear, 5, 3, 1990},
      {Date(1990, 3, 5), DecrementYear, 5, 3, 2100},
      {Date(1985, 3, 5), IncrementYear, 5, 3, 1986},  // Outside the range: by 1.
      {Date(2024, 3, 5), DecrementYear, 5, 3, 2023},
  };
  for (const StepCase &Case : Cases) {
    CDateEditor *Editor = MakeDate(Case.start);
    Key(KEY_ACTION_ENTER);
    // An ASSERT, since the fields checked below are meaningful only when the pop-up has opened for
    // this row.
    ASSERT_EQ(Editor->Editing, 1);
    // The step function is called directly, without a key or a button, so a failure points at the
    // arithmetic and not at the routing of the input.
    Case.step(Editor);
    // Names the start date in a failure message. Rows that share a start date but step in
    // different directions print the same name.
    std::string Name = std::to_string(Case.start.Year) + "-" + std::to_string(Case.start.Month) + "-" +
                       std::to_string(Case.start.Day);
    EXPECT_EQ(Editor->FieldValues[0], Case.day) << Name;
    EXPECT_EQ(Editor->FieldValues[1], Case.month) << Name;
    EXPECT_EQ(Editor->FieldValues[2], Case.year) << Name;
    char Expected[3][16];
    // The expected strings follow the padding of the fields: day 1 becomes " 01 " and year 2023
    // becomes "2023". The out-of-range day 32 is formatted in the same way.
    snprintf(Expected[0], sizeof(Expected[0]), " %02u ", Case.day);
    snprintf(Expected[1], sizeof(Expected[1]), " %02u ", Case.month);
    snprintf(Expected[2], sizeof(Expected[2]), "%04u", Case.year);
    EXPECT_EQ(Fields(Editor), (std::vector<std::string>{Expected[0], Expected[1], Expected[2]})) << Name;
    // FieldStrings holds the formatted characters and FieldTexts the controls that display them.
    // Checking both shows that a step also reaches the screen text.
    EXPECT_EQ(Narrow(Editor->FieldTexts[0]->Text), Expected[0]) << Name;
    // The editor is closed before its window is removed, so the next row starts with no open
    // pop-up. The Editor pointer must not be used after the removal.
    Key(KEY_ACTION_ESC);
    root.window->RemoveChild(Editor->GetWindow());
  }
  // 31 January, a month step and a day step: the day wraps to 1 in February.
  CDateEditor *Editor = MakeDate(Date(2024, 1, 31));
  Key(KEY_ACTION_ENTER);
  // The month step leaves day 31 beside month 2. The day step then finds 31 past the 29 days of
  // February 2024 and goes to 1 instead of 32.
  IncrementMonth(Editor);
  IncrementDay(Editor);
  EXPECT_EQ(Editor->FieldValues[0], 1u);
}

TEST_F(DateTimeEditorTest, TimeStepsWrapAtTheirRanges) {
  // Starts with hour and minute at their upper limits and the second at its lower one, so a single
  // step wraps in either direction.
  CTimeEditor *Editor = MakeTime({2024, 5, 6, 23, 59, 0});
  Key(KEY_ACTION_ENTER);
  EXPECT_EQ(Fields(Editor), (std::vector<std::string>{" 23 ", " 59 ", "00"}));
  IncrementHour(Editor);
  EXPECT_EQ(Editor->FieldValues[0], 0u);
  DecrementHour(Editor);
  EXPECT_EQ(Editor->FieldValues[0], 23u);
  IncrementMinute(Editor);
  EXPECT_EQ(Editor->FieldValues[1], 0u);
  DecrementMinute(Editor);
  EXPECT_EQ(Editor->FieldValues[1], 59u);
  // The second goes from 0 down to 59, up to 0 again and then to 1, which is the value the commit
  // below has to store.
  DecrementSecond(Editor);
  EXPECT_EQ(Editor->FieldValues[2], 59u);
  IncrementSecond(Editor);
  EXPECT_EQ(Editor->FieldValues[2], 0u);
  IncrementSecond(Editor);
  EXPECT_EQ(Fields(Editor), (std::vector<std::string>{" 23 ", " 59 ", "01"}));
  // Committing writes the three time bytes and leaves the date in front of them.
  Key(KEY_ACTION_ENTER);
  DATE_TIME_VALUE *Value = ValueOf(Editor);
  // Year, month and day are those the value was made with; a time commit must not touch them,
  // since the same structure carries both parts.
  EXPECT_EQ(Value->Year, 2024);
  EXPECT_EQ(Value->Month, 5);
  EXPECT_EQ(Value->Day, 6);
  EXPECT_EQ(Value->Hour, 23);
  EXPECT_EQ(Value->Minute, 59);
  EXPECT_EQ(Value->Second, 1);
}

TEST_F(DateTimeEditorTest, EnterOpensAndEnterOnAFieldCommitsOnceThenCloses) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  // OnKey is called directly here so that its result can be checked: an Enter that opens the
  // pop-up counts as handled.
  EXPECT_TRUE(Editor->OnKey(KEY_ACTION_ENTER));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001"}));
  EXPECT_EQ(Editor->Editing, 1);
  EXPECT_FALSE(Editor->DisplayWindow()->GetVisible());
  EXPECT_TRUE(Editor->PopupWindow->GetVisible());
  EXPECT_EQ(focus.Focused(), Editor->FieldWindow(0));
  // The count is the control itself plus its three fields. The Set and Cancel buttons are not in
  // the focus list after opening.
  EXPECT_EQ(focus.group->NodeCount, 4);  // The fields follow the control in the focus list.
  EXPECT_TRUE(Editor->FieldWindow(0)->GetShadow());
  // The marked field shows the focused colour from attribute 314 and its neighbour the normal
  // colour from 305.
  EXPECT_EQ(Editor->FieldWindow(0)->GetColor(), 0xFF222222u);
  EXPECT_EQ(Editor->FieldWindow(1)->GetColor(), 0xFF111111u);
  EXPECT_EQ(Narrow(Editor->SetButton->LabelText), "Set");
  EXPECT_EQ(Narrow(Editor->CancelButton->LabelText), "Cancel");
  EXPECT_EQ(Editor->SetButton->LabelWindow()->GetX(), 30);
  EXPECT_EQ(Editor->CancelButton->LabelWindow()->GetX(), 15);
  // The buttons are in the normal state only while the pop-up is open; after the commit below the
  // Set button is hidden again.
  EXPECT_EQ(Editor->SetButton->GetItemState(), ITEM_STATE_NORMAL);
  Key(KEY_ACTION_UP);     // Day 10.
  Key(KEY_ACTION_RIGHT);  // To the month.
  EXPECT_EQ(focus.Focused(), Editor->FieldWindow(1));
  Key(KEY_ACTION_DOWN);  // Month 2.
  Key(KEY_ACTION_ENTER);
  // The value report comes between the two editing reports and appears once. An owner therefore
  // receives the new value before it hears that editing has ended.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001", "9:value", "23:3002"}));
  // The detail is the bound storage itself and not a copy, so the owner can recognise its own
  // value by the address.
  EXPECT_EQ(log.events[1].detail, Editor->BoundValue);
  DATE_TIME_VALUE *Value = ValueOf(Editor);
  EXPECT_EQ(Value->Day, 10);
  EXPECT_EQ(Value->Month, 2);
  EXPECT_EQ(Value->Year, 2024);
  EXPECT_EQ(Editor->Editing, 0);
  EXPECT_TRUE(Editor->DisplayWindow()->GetVisible());
  EXPECT_FALSE(Editor->PopupWindow->GetVisible());
  EXPECT_EQ(Editor->SetButton->GetItemState(), ITEM_STATE_HIDDEN);
  // Closing takes the fields out of the focus list again and gives the focus back to the control,
  // so the next Enter can reopen it.
  EXPECT_EQ(focus.Focused(), Editor->GetWindow());
  EXPECT_EQ(focus.group->NodeCount, 1);
  // The display text changes only when a value is bound again.
  EXPECT_EQ(Narrow(Editor->DisplayText->Text), "03/09/2024");
}

TEST_F(DateTimeEditorTest, CancelReportsANullValueAndEscOnlyTheEnd) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  Key(KEY_ACTION_ENTER);
  Key(KEY_ACTION_UP);
  // The first element of an event array is the code the handlers look at. Here it imitates the
  // activation that the Cancel button would send.
  ITEM_EVENT Activate[2] = {DATE_TIME_EVENT_COMMIT, 0};
  CancelDateTimeEditor(Editor, Activate, nullptr, 0);
  // Cancel uses the same code 9 as a commit. The null detail is the sign that no value was chosen,
  // so an owner has to test the detail before reading it.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001", "9:null", "23:3002"}));
  // The Up key had moved the field to 10; the stored day is still 9 because the steps work on the
  // fields.
  EXPECT_EQ(ValueOf(Editor)->Day, 9);
  log.events.clear();
  Key(KEY_ACTION_ENTER);
  Key(KEY_ACTION_UP);
  Key(KEY_ACTION_ESC);
  // Esc sends no event 9 at all, unlike Cancel, and the owner only learns that editing has ended.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001", "23:3002"}));
  EXPECT_EQ(ValueOf(Editor)->Day, 9);
  // Event 13 closes without writing or reporting a value; other codes do nothing.
  log.events.clear();
  Key(KEY_ACTION_ENTER);
  Key(KEY_ACTION_UP);
  ITEM_EVENT Other[2] = {26, 0};
  // Both handlers get the unrelated code 26 while the pop-up is open and a step is pending, so an
  // unwanted commit or close would show in the Editing flag.
  CommitDateEditor(Editor, Other, nullptr, 0);
  CancelDateTimeEditor(Editor, Other, nullptr, 0);
  EXPECT_EQ(Editor->Editing, 1);
  ITEM_EVENT Closed[2] = {DATE_TIME_EVENT_CANCEL, 0};
  CommitDateEditor(Editor, Closed, nullptr, 0);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001", "23:3002"}));
  EXPECT_EQ(ValueOf(Editor)->Day, 9);
  EXPECT_EQ(Editor->Editing, 0);
}

// The month step may leave a day the new month does not have, and the commit lowers it to the last
// day. 31 January 2024 plus a month is stored as 29 February, in 2023 as 28 February, and 29
// January 2100 as 28 February. The last row, 31 July to 31 August, shows that a valid day is left
// alone.
TEST_F(DateTimeEditorTest, ACommittedDayIsBroughtBackIntoItsMonth) {
  struct {
    DATE_TIME_VALUE start;
    UINT8 day, month;
  } Cases[] = {{Date(2024, 1, 31), 29, 2}, {Date(2023, 1, 31), 28, 2}, {Date(2100, 1, 29), 28, 2},
               {Date(2024, 3, 31), 30, 4}, {Date(2024, 7, 31), 31, 8}};
  for (const auto &Case : Cases) {
    CDateEditor *Editor = MakeDate(Case.start);
    Key(KEY_ACTION_ENTER);
    IncrementMonth(Editor);
    EXPECT_EQ(Editor->FieldValues[0], Case.start.Day);  // Shown as it was.
    Key(KEY_ACTION_ENTER);
    EXPECT_EQ(ValueOf(Editor)->Day, Case.day);
    EXPECT_EQ(ValueOf(Editor)->Month, Case.month);
    root.window->RemoveChild(Editor->GetWindow());
  }
}

TEST_F(DateTimeEditorTest, LeftAndRightMoveTheMarkRoundTheFields) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  Key(KEY_ACTION_ENTER);
  // The mark starts on the first field, so Left has to wrap to the third. Shadow and colour must
  // both leave the old field and move to the new one.
  Key(KEY_ACTION_LEFT);
  EXPECT_EQ(focus.Focused(), Editor->FieldWindow(2));  // Field 1 to field 3.
  EXPECT_TRUE(Editor->FieldWindow(2)->GetShadow());
  EXPECT_FALSE(Editor->FieldWindow(0)->GetShadow());
  EXPECT_EQ(Editor->FieldWindow(2)->GetColor(), 0xFF222222u);
  EXPECT_EQ(Editor->FieldWindow(0)->GetColor(), 0xFF111111u);
  Key(KEY_ACTION_LEFT);
  EXPECT_EQ(focus.Focused(), Editor->FieldWindow(1));
  Key(KEY_ACTION_RIGHT);
  Key(KEY_ACTION_RIGHT);
  EXPECT_EQ(focus.Focused(), Editor->FieldWindow(0));  // Field 3 to field 1.
  Key(KEY_ACTION_UP);
  // The Up key steps the field the mark has returned to: the day goes from 9 to 10 while the month
  // stays 3.
  EXPECT_EQ(Editor->FieldValues[0], 10u);
  EXPECT_EQ(Editor->FieldValues[1], 3u);
}

TEST_F(DateTimeEditorTest, TheSetAndCancelButtonsSwapTheFocusOnArrowKeys) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  Key(KEY_ACTION_ENTER);
  CWindow *SetWindow = Editor->SetButton->GetWindow();
  CWindow *CancelWindow = Editor->CancelButton->GetWindow();
  CWindow *Windows[2] = {SetWindow, CancelWindow};
  // Opening puts only the fields into the focus list, so the two buttons are added by hand behind
  // the last field before one of them can take the focus.
  focus.group->InsertFocusables(Editor->FieldWindow(2), Windows, 2);
  SetFocus(GetApplication(), SetWindow);
  // With two buttons an arrow simply moves to the other one, whatever its direction. Up must not
  // step a date field here, which the day still being 9 confirms below.
  EXPECT_TRUE(Editor->OnKey(KEY_ACTION_UP));
  EXPECT_EQ(focus.Focused(), CancelWindow);
  EXPECT_TRUE(Editor->OnKey(KEY_ACTION_LEFT));
  EXPECT_EQ(focus.Focused(), SetWindow);
  EXPECT_EQ(Editor->FieldValues[0], 9u);
  // Without a focused window the arrows are not handled.
  focus.group->ClearFocus();
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_LEFT));
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_UP));
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_TAB));  // Other keys go on to the ancestors.
}

TEST_F(DateTimeEditorTest, TheArrowButtonsStepTheirFieldOnActivation) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  Key(KEY_ACTION_ENTER);
  ITEM_EVENT Activate[2] = {DATE_TIME_EVENT_COMMIT, 0};
  ITEM_EVENT Hover[2] = {28, 0};
  // Calls the callback with the button's own UserData, as the button would. The step therefore
  // depends on what each button was given at construction, and month 3 becomes 4 while the year
  // falls to 2023.
  Editor->UpButtons[1]->EventCallback(Editor->UpButtons[1]->UserData, Activate, nullptr, 0);
  Editor->DownButtons[2]->EventCallback(Editor->DownButtons[2]->UserData, Activate, nullptr, 0);
  // The hover code 28 on the day's up arrow must be ignored, so the day is still 9 in the next
  // check.
  Editor->UpButtons[0]->EventCallback(Editor->UpButtons[0]->UserData, Hover, nullptr, 0);
  EXPECT_EQ(Editor->FieldValues[0], 9u);
  EXPECT_EQ(Editor->FieldValues[1], 4u);
  EXPECT_EQ(Editor->FieldValues[2], 2023u);
  Editor->UpButtons[0]->OnKey(KEY_ACTION_ENTER);  // Through the button's own activation.
  EXPECT_EQ(Editor->FieldValues[0], 10u);
  // The Set button commits like Enter.
  Editor->SetButton->OnKey(KEY_ACTION_ENTER);
  EXPECT_EQ(ValueOf(Editor)->Month, 4);
  EXPECT_EQ(Editor->Editing, 0);
}

TEST_F(DateTimeEditorTest, AReleaseOnTheEditorKeepsItOpenAndElsewhereClosesWithoutWriting) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  auto *Neighbour = Make<ctltest::EventRecorder>(root.window);
  Key(KEY_ACTION_ENTER);
  Key(KEY_ACTION_UP);
  // The windows range from the control itself to children of the pop-up, because a release
  // anywhere inside the editor has to leave it open.
  for (CWindow *Own : {Editor->GetWindow(), Editor->PopupWindow, Editor->FieldWindow(1), Editor->SetButton->GetWindow(),
                       Editor->DownButtons[2]->GetWindow()}) {
    Editor->OnReleaseOutside(0, 0, 1, Own);
    EXPECT_EQ(Editor->Editing, 1);
  }
  // A release without a window does not count as outside; only a window that does not belong to
  // the editor closes it.
  Editor->OnReleaseOutside(0, 0, 1, nullptr);
  EXPECT_EQ(Editor->Editing, 1);
  Editor->OnReleaseOutside(0, 0, 1, Neighbour->GetWindow());
  EXPECT_EQ(Editor->Editing, 0);
  // An outside release ends the editing as Esc does: there is no event 9, and the day stepped to
  // 10 is dropped.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"23:3001", "23:3002"}));
  EXPECT_EQ(ValueOf(Editor)->Day, 9);
}

TEST_F(DateTimeEditorTest, ADisabledHiddenOrUnboundEditorDoesNotOpen) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  Editor->SetItemState(ITEM_STATE_DISABLED);
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_ENTER));
  Editor->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_ENTER));
  EXPECT_FALSE(Editor->GetWindow()->GetVisible());
  // The state goes back to normal before the value is taken away, so the missing value is the only
  // reason left for Enter to be refused.
  Editor->SetItemState(ITEM_STATE_NORMAL);
  Editor->BindItemValue(nullptr);
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_ENTER));
  // With no pop-up open, Esc is not handled, which leaves the key to others.
  EXPECT_FALSE(Editor->OnKey(KEY_ACTION_ESC));
  EXPECT_EQ(Editor->Editing, 0);
  EXPECT_TRUE(log.events.empty());
  // Without a callback everything but the reports happens.
  Editor->BindItemValue(PoolValue(Date(2024, 3, 9)));
  // A null callback must not stop the work itself: the pop-up opens, the step counts and the
  // commit still writes day 10 into the bound value.
  Editor->SetEventCallback(nullptr);
  EXPECT_TRUE(Editor->OnKey(KEY_ACTION_ENTER));
  EXPECT_EQ(Editor->Editing, 1);
  Key(KEY_ACTION_UP);
  Key(KEY_ACTION_ENTER);
  EXPECT_EQ(ValueOf(Editor)->Day, 10);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(DateTimeEditorTest, StateColoursApplyOnlyWhileClosed) {
  CDateEditor *Editor = MakeDate(Date(2024, 3, 9));
  // MakeDate ends by focusing the control, so the display text already has the focused colour
  // before anything else happens.
  EXPECT_EQ(Editor->DisplayWindow()->GetColor(), 0xFF222222u);  // Focused.
  Editor->OnFocusOut();
  EXPECT_EQ(Editor->DisplayWindow()->GetColor(), 0xFF111111u);
  AttributeList Disabled;
  // Attribute 315 is the disabled colour. It is applied in a list of its own, after the list that
  // MakeEditor used, and reaches both the display text and the fields.
  Disabled.Add32(315, 0xFF333333);
  Editor->ApplyItemAttributes(Disabled.Build());
  Editor->SetItemState(ITEM_STATE_DISABLED);
  EXPECT_EQ(Editor->DisplayWindow()->GetColor(), 0xFF333333u);
  EXPECT_EQ(Editor->FieldWindow(2)->GetColor(), 0xFF333333u);
}

TEST_F(DateTimeEditorTest, ImageAttributesGoToTheirButtons) {
  auto *Editor = Make<CDateEditor>(root.window);
  EFI_GUID Package = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_GUID File = {0x12345678, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};
  AttributeList Attributes;
  // The id first, then the GUID: the slot is applied once both are there.
  Attributes.Add16(582, 7).AddGuid(565, Package).Add16(597, 9).AddGuid(533, File).Add32(305, 0xFF010203)
      .Add32(310, 15).Add32(527, 44).Add32(528, 33);
  // The built list mixes image slots with plain attributes. 582 and 565 give the up arrows their
  // id and package, 597 gives Cancel a focus image id, and 533 gives Cancel an image file.
  Editor->ApplyItemAttributes(Attributes.Build());
  for (CButton *Up : Editor->UpButtons) {
    EXPECT_EQ(Up->StateImages[ITEM_VISUAL_NORMAL].ImageId, 7);
    EXPECT_EQ(std::memcmp(Up->StateImages[ITEM_VISUAL_NORMAL].Guid, &Package, sizeof(Package)), 0);
  }
  // The Cancel focus slot has its id but the built-in GUID.
  const EFI_GUID BuiltIn = GUI_BUILTIN_IMAGE_PACKAGE_GUID;
  EXPECT_EQ(Editor->CancelButton->StateImages[ITEM_VISUAL_FOCUSED].ImageId, 9);
  EXPECT_EQ(std::memcmp(Editor->CancelButton->StateImages[ITEM_VISUAL_FOCUSED].Guid, &BuiltIn, sizeof(BuiltIn)), 0);
  ASSERT_NE(Editor->CancelButton->StateImageFiles[ITEM_VISUAL_NORMAL], nullptr);
  EXPECT_EQ(std::memcmp(Editor->CancelButton->StateImageFiles[ITEM_VISUAL_NORMAL], &File, sizeof(File)), 0);
  // Nothing in the list names an image for the down arrows, so their id stays 0 although the up
  // arrows were changed.
  EXPECT_EQ(Editor->DownButtons[0]->StateImages[ITEM_VISUAL_NORMAL].ImageId, 0);
  EXPECT_EQ(Editor->SetButton->LabelWindow()->GetColor(), 0xFF010203u);
  // Attribute 310 is taken as it is, 15, for the label and for the display text, whereas the
  // constructor's default size was scaled by gLayoutScaleY.
  EXPECT_EQ(Editor->SetButton->Label->TextSize, 15);
  EXPECT_EQ(Editor->DisplayText->TextSize, 15);
  for (INT32 F = 0; F < DATE_TIME_FIELDS; F++) {
    EXPECT_EQ(Editor->FieldWindow(F)->GetWidth(), 44);
    EXPECT_EQ(Editor->FieldWindow(F)->GetHeight(), 33);
  }
}

TEST_F(DateTimeEditorTest, AFittingEditorTakesThePopupsHeightWhileOpen) {
  auto *Editor = Make<CDateEditor>(root.window);
  CWindow *W = Editor->GetWindow();
  W->SetWidth(300);
  // Fitting is switched on before the attributes are applied; after that call the pop-up fits its
  // height too and the resize delegate exists.
  W->SetFitHeight(1);
  W->SetFocusable(1);
  // The arrows get a size by hand, 40 by 10, so that they take up room in the layout that is
  // measured below.
  for (CButton *B : Editor->UpButtons) B->GetWindow()->SetWidth(40), B->GetWindow()->SetHeight(10);
  for (CButton *B : Editor->DownButtons) B->GetWindow()->SetWidth(40), B->GetWindow()->SetHeight(10);
  AttributeList Attributes;
  Attributes.Add32(527, 40).Add32(528, 30);
  Editor->ApplyItemAttributes(Attributes.Build());
  EXPECT_TRUE(Editor->PopupWindow->GetFitHeight());
  ASSERT_NE(Editor->ResizeDelegate, nullptr);
  Editor->SetValueKind(ItemValueDate);
  Editor->BindItemValue(PoolValue(Date(2024, 3, 9)));
  focus.group->AddFocusable(W, TRUE);
  SetFocus(GetApplication(), W);
  Key(KEY_ACTION_ENTER);
  // Layout work is deferred, so it must be flushed before an extent or a height is read.
  FlushDeferredUpdates(GetUpdateList());
  INT32 Extent = Editor->PopupLayout->ContentExtent;
  EXPECT_GT(Extent, 0);
  EXPECT_EQ(Editor->LastContentExtent, Extent);
  EXPECT_EQ(Editor->PopupWindow->GetHeight(), Extent);
  // The measured extent has to pass from the pop-up through the inner window to the control. All
  // three heights are compared with the same number, so a break at any level shows.
  EXPECT_EQ(Editor->InnerWindow->GetHeight(), Extent);
  EXPECT_EQ(W->GetHeight(), Extent);
}

}  // namespace

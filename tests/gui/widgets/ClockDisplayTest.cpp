// The clock display on the board's emulated RTC: its texts and their places, the tick that reads
// the clock again, a failed reading, a time committed by the time editor with SetTime and read
// back, activation, the timer slot and the state visuals.
#include <gtest/gtest.h>

#include <string>

#include "gui/app/Timers.h"
#include "gui/widgets/ClockDisplay.h"
#include "gui/widgets/DateTimeEditor.h"
#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "tests/gui/widgets/ListWidgetsTestSupport.h"

using namespace widgettest;

namespace {

EFI_STATUS EFIAPI FailingGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time != nullptr) {
    Time->Year = 1999;  // Whatever a failing clock leaves behind must not be shown.
    Time->Month = 9;
  }
  return EFI_DEVICE_ERROR;
}

// Gives each test a log, a root window and a way to swap the RTC's GetTime. The log is declared
// before the root and so is destroyed after it, which keeps it alive while the root is torn down.
class ClockDisplayTest : public ::testing::Test {
 protected:
  // gRT is shared by the whole process, so a GetTime left replaced would fail later tests too. A
  // null savedGetTime means BreakClock never ran and there is nothing to put back.
  void TearDown() override {
    if (savedGetTime != nullptr) gRT->GetTime = savedGetTime;
  }
  // The EFI_TIME starts zeroed, so nanoseconds, time zone and daylight are 0 in each test. A
  // failed ASSERT leaves just this helper, and the test itself runs on.
  VOID SetClock(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
    EFI_TIME Time = {};
    Time.Year = Year, Time.Month = Month, Time.Day = Day, Time.Hour = Hour, Time.Minute = Minute, Time.Second = Second;
    ASSERT_EQ(gRT->SetTime(&Time), EFI_SUCCESS);
  }
  // The old pointer is saved before it is replaced. Call this once per test: a second call would
  // save FailingGetTime itself, and TearDown would then leave it installed.
  VOID BreakClock() {
    savedGetTime = gRT->GetTime;
    gRT->GetTime = FailingGetTime;
  }
  // The size comes before ApplyItemAttributes because that pass places the texts from the window's
  // height. It also takes the first reading, so the RTC must be set, or broken, before this is
  // called.
  CClockDisplay *MakeClock() {
    auto *Clock = Make<CClockDisplay>(root.window);
    Clock->GetWindow()->SetWidth(200);
    Clock->GetWindow()->SetHeight(60);
    Clock->SetUserData(UserData());
    Clock->SetEventCallback(EventLog::Callback);
    Clock->ApplyItemAttributes(nullptr);
    return Clock;
  }
  std::string Shown(CText *Text) { return Narrow(Text->Text); }
  // Runs the timers by hand, so no test has to wait for real time to pass.
  VOID Tick() { GetTimerManager()->TickTimers(); }

  EventLog log;
  Root root;
  EFI_GET_TIME savedGetTime = nullptr;
};

// The 59 seconds are dropped and not rounded: 9:05:59 shows as 09:05, with both fields padded to
// two digits.
TEST_F(ClockDisplayTest, ShowsDateHourMinuteAndWeekdayOfTheClock) {
  SetClock(2000, 1, 1, 9, 5, 59);
  CClockDisplay *Clock = MakeClock();
  EXPECT_EQ(Shown(Clock->DateText), "01/01/2000");
  EXPECT_EQ(Shown(Clock->TimeText), "09:05");
  EXPECT_EQ(Shown(Clock->WeekdayText), "Saturday");
  // EFI_TIME has no weekday field, so the day has to be worked out from the date. Saturday as 6
  // fits a count in which Monday is 1.
  EXPECT_EQ(Clock->Weekday, 6u);
  EXPECT_EQ(Clock->GetContentWindow(), Clock->DateText->GetWindow());
  // Places and sizes at a layout scale of 1 in a control 60 high.
  CWindow *Date = Clock->DateText->GetWindow();
  CWindow *Time = Clock->TimeText->GetWindow();
  CWindow *Weekday = Clock->WeekdayText->GetWindow();
  EXPECT_EQ(Date->GetX(), 0);
  EXPECT_EQ(Date->GetWidth(), 70);
  EXPECT_EQ(Date->GetHeight(), 15);
  // Integer division makes this 15 - 7 + 4 = 12, which centres the date near the upper quarter of
  // the control.
  EXPECT_EQ(Date->GetY(), 60 / 4 - 15 / 2 + 4);
  EXPECT_EQ(Time->GetX(), 70);
  EXPECT_EQ(Time->GetWidth(), 82);
  EXPECT_EQ(Time->GetHeight(), 36);
  // This comes to 30 - 18 - 2 = 10, just above the exact centre.
  EXPECT_EQ(Time->GetY(), 60 / 2 - 36 / 2 - 2);
  // This comes to 15 + 30 - 7 = 38, around the lower quarter and clear of the date, which ends at
  // 12 + 15 = 27.
  EXPECT_EQ(Weekday->GetY(), 60 / 4 + 60 / 2 - 15 / 2);
  EXPECT_EQ(Clock->TimeText->TextSize, 32);
  EXPECT_EQ(Clock->DateText->TextSize, 12);
  CWindow *Icon = Clock->IconButton->GetWindow();
  // The icon starts where the time ends, 70 + 82 = 152, and reaches 170 in a control 200 wide.
  EXPECT_EQ(Icon->GetX(), 152);
  EXPECT_EQ(Icon->GetWidth(), 18);
  EXPECT_EQ(Icon->GetHeight(), 18);
}

// Starts on a leap day, so the step to March 1 changes the date, the time and the weekday in one
// tick.
TEST_F(ClockDisplayTest, EveryTickReadsTheClockAgain) {
  SetClock(2024, 2, 29, 23, 59, 10);
  CClockDisplay *Clock = MakeClock();
  EXPECT_EQ(Shown(Clock->TimeText), "23:59");
  EXPECT_EQ(Shown(Clock->WeekdayText), "Thursday");
  INT32 DateY = Clock->DateText->GetWindow()->GetY();
  // Setting the RTC does not touch the widget; the tick that follows makes it read the new time.
  SetClock(2024, 3, 1, 0, 0, 5);
  Tick();
  EXPECT_EQ(Shown(Clock->DateText), "03/01/2024");
  EXPECT_EQ(Shown(Clock->TimeText), "00:00");
  EXPECT_EQ(Shown(Clock->WeekdayText), "Friday");
  EXPECT_EQ(Clock->DateText->GetWindow()->GetY(), DateY);  // No geometry changes.
  // The board's clock runs on: after a minute the next tick shows it.
  host::AdvanceClock(60ULL * 1000000000ULL);
  // The 60 billion nanoseconds take the RTC from 00:00:05 to 00:01:05, so the minute changes
  // without another SetTime.
  Tick();
  EXPECT_EQ(Shown(Clock->TimeText), "00:01");
}

TEST_F(ClockDisplayTest, AFailedReadingKeepsTheLastOne) {
  SetClock(2024, 7, 4, 12, 34, 0);
  CClockDisplay *Clock = MakeClock();
  // Broken after the clock is made, so one good reading is already stored and can be kept.
  BreakClock();
  Tick();
  EXPECT_EQ(Shown(Clock->DateText), "07/04/2024");
  EXPECT_EQ(Shown(Clock->TimeText), "12:34");
  EXPECT_EQ(Shown(Clock->WeekdayText), "Thursday");
  // The attribute pass reads the RTC as well, so it has to survive a failure in the same way as
  // the tick.
  Clock->ApplyItemAttributes(nullptr);
  EXPECT_EQ(Shown(Clock->DateText), "07/04/2024");
  // A clock that never read successfully shows nothing rather than a made-up date.
  auto *Blind = MakeClock();
  // This clock was made with GetTime already failing, so its attribute pass stored nothing.
  // HasReading at 0 and a null DateString mark that state.
  EXPECT_EQ(Blind->HasReading, 0);
  EXPECT_EQ(Blind->DateString, nullptr);
  Tick();
  EXPECT_EQ(Blind->DateString, nullptr);
}

// The screens' handler of the time editor: a committed time goes to the board's clock.
UINTN CommitToClock(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  // Events other than a commit are ignored. The cast relies on Detail being an EFI_TIME, so bind
  // this callback just to an editor that sends one.
  if (Event[0] == DATE_TIME_EVENT_COMMIT && Detail != nullptr) {
    EXPECT_EQ(gRT->SetTime(static_cast<EFI_TIME *>(Detail)), EFI_SUCCESS);
  }
  return 0;
}

// Follows a time all the way round: the editor's commit calls CommitToClock, that writes the RTC,
// and the next tick brings the new time to the display.
TEST_F(ClockDisplayTest, ATimeCommittedWithSetTimeIsReadBack) {
  SetClock(2024, 5, 6, 8, 15, 0);
  CClockDisplay *Clock = MakeClock();
  EXPECT_EQ(Shown(Clock->TimeText), "08:15");
  Focus focus;
  auto *Editor = Make<CTimeEditor>(root.window);
  Editor->GetWindow()->SetFocusable(1);
  Editor->SetUserData(UserData());
  Editor->SetEventCallback(CommitToClock);
  Editor->SetValueKind(ItemValueTime);
  EFI_TIME Now = {};
  // The editor starts from the RTC's own reading, so the date goes along with the commit and the
  // year and day checked below stay as they were.
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  Editor->BindItemValue(PoolValue(Now));
  // The keys below are sent to the focus group and not to the editor, so the editor must be in the
  // group and hold the focus first.
  focus.group->AddFocusable(Editor->GetWindow(), TRUE);
  SetFocus(GetApplication(), Editor->GetWindow());
  // The first Enter starts editing at the hour. The time then goes from 08:15 to 09:15 to 09:14,
  // and the last Enter commits it.
  focus.group->OnKeyAction(KEY_ACTION_ENTER);
  focus.group->OnKeyAction(KEY_ACTION_UP);     // Hour 9.
  focus.group->OnKeyAction(KEY_ACTION_RIGHT);  // Minute.
  focus.group->OnKeyAction(KEY_ACTION_DOWN);   // 14.
  focus.group->OnKeyAction(KEY_ACTION_ENTER);  // Set.
  EFI_TIME Read = {};
  ASSERT_EQ(gRT->GetTime(&Read, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Read.Hour, 9);
  EXPECT_EQ(Read.Minute, 14);
  EXPECT_EQ(Read.Year, 2024);
  EXPECT_EQ(Read.Day, 6);
  Tick();
  EXPECT_EQ(Shown(Clock->TimeText), "09:14");
  EXPECT_EQ(Shown(Clock->DateText), "05/06/2024");
  EXPECT_EQ(Shown(Clock->WeekdayText), "Monday");
}

TEST_F(ClockDisplayTest, ClicksEnterAndTheButtonActivateThroughTheGate) {
  SetClock(2024, 5, 6, 8, 15, 0);
  CClockDisplay *Clock = MakeClock();
  EXPECT_TRUE(Clock->GetWindow()->GetFocusable());
  EXPECT_TRUE(Clock->OnKey(KEY_ACTION_ENTER));
  Clock->OnClick(1, 1, 1, Clock->GetWindow());
  ITEM_EVENT Entered[2] = {CLOCK_BUTTON_EVENT_ENTERED, 0};
  ITEM_EVENT Left[2] = {CLOCK_BUTTON_EVENT_LEFT, 0};
  ITEM_EVENT Activated[2] = {ITEM_EVENT_ACTIVATE, 0};
  OnClockButtonEvent(Clock, Entered, nullptr, 0);
  OnClockButtonEvent(Clock, Left, nullptr, 0);
  OnClockButtonEvent(Clock, Activated, nullptr, 0);
  Clock->IconButton->OnKey(KEY_ACTION_ENTER);
  // The four reports come from the clock's Enter, its click, the forwarded activation and the icon
  // button's own Enter. The entered and left events add none.
  ASSERT_EQ(log.events.size(), 4u);
  for (const Event &E : log.events) {
    EXPECT_EQ(E.code, ITEM_EVENT_ACTIVATE);
    EXPECT_EQ(E.detail, nullptr);
    EXPECT_EQ(E.userData, UserData());
  }
  log.events.clear();
  Clock->SetItemState(ITEM_STATE_DISABLED);
  EXPECT_EQ(Clock->IconButton->GetItemState(), ITEM_STATE_DISABLED);
  Clock->OnClick(1, 1, 1, Clock->GetWindow());
  Clock->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Clock->GetWindow()->GetVisible());
  Clock->OnClick(1, 1, 1, Clock->GetWindow());
  EXPECT_TRUE(log.events.empty());
  // The gate: user data all ones or an unfocusable window drop the report.
  Clock->SetItemState(ITEM_STATE_NORMAL);
  Clock->SetUserData(reinterpret_cast<VOID *>(~static_cast<UINTN>(0)));
  Clock->OnKey(KEY_ACTION_ENTER);
  // The user data is made valid again, so the next dropped report is due to the focusable flag
  // alone.
  Clock->SetUserData(UserData());
  Clock->GetWindow()->SetFocusable(0);
  Clock->OnKey(KEY_ACTION_ENTER);
  EXPECT_TRUE(log.events.empty());
  EXPECT_FALSE(Clock->OnKey(KEY_ACTION_ESC));
}

TEST_F(ClockDisplayTest, TheTimerSlotIsGivenBackAndAFullTableLeavesTheClockUnrefreshed) {
  SetClock(2024, 5, 6, 8, 15, 0);
  CClockDisplay *Clock = MakeClock();
  ASSERT_NE(Clock->TimerId, -1);
  // A timer id is the slot index plus GUI_CALLBACK_TIMER_ID. In unsigned arithmetic an id below
  // that base wraps to a huge number, so the one upper check also guards the array index below.
  UINT32 Slot = static_cast<UINT32>(Clock->TimerId) - GUI_CALLBACK_TIMER_ID;
  ASSERT_LT(Slot, static_cast<UINT32>(GUI_CALLBACK_TIMER_COUNT));
  CTimerManager *Manager = GetTimerManager();
  EXPECT_TRUE(Manager->CallbackTimers[Slot].Active);
  // Removing the window frees the clock, so Clock must not be used after this. Slot and Manager
  // were fetched beforehand for that reason.
  root.window->RemoveChild(Clock->GetWindow());
  EXPECT_FALSE(Manager->CallbackTimers[Slot].Active);
  Tick();  // Nothing calls the freed clock.
  // Every slot taken: the clock shows its attribute pass's reading and is not refreshed.
  struct Idle final : CTimerCallback {
    VOID OnTimerCallback() override {}
  } Filler;
  for (INT32 Index = 0; Index < GUI_CALLBACK_TIMER_COUNT; Index++) {
    if (!Manager->CallbackTimers[Index].Active) (VOID) AddCallbackTimer(Manager, &Filler, 1);
  }
  CClockDisplay *Late = MakeClock();
  EXPECT_EQ(Late->TimerId, -1);
  EXPECT_EQ(Shown(Late->TimeText), "08:15");
  // The RTC moves on to 10:00, but without a timer slot no tick reaches this clock, so 08:15
  // stays.
  SetClock(2024, 5, 6, 10, 0, 0);
  Tick();
  EXPECT_EQ(Shown(Late->TimeText), "08:15");
  // Filler lives on this test's stack, so its slots must be released before the test returns, or a
  // later tick would call a dead object.
  for (INT32 Index = 0; Index < GUI_CALLBACK_TIMER_COUNT; Index++) {
    RemoveTimer(Manager, static_cast<INT32>(GUI_CALLBACK_TIMER_ID + static_cast<UINT32>(Index)));
  }
}

TEST_F(ClockDisplayTest, IconReferencesPictureTheButtonAndColoursFollowTheState) {
  SetClock(2024, 5, 6, 8, 15, 0);
  CClockDisplay *Clock = MakeClock();
  CWindow *Icon = Clock->IconButton->GetWindow();
  EXPECT_FALSE(Icon->GetDrawBackgroundImage());
  AttributeList Attributes;
  // The checks below show 305, 314 and 316 ending up as the normal, focused and hovered text
  // colours.
  Attributes.Add16(382, 0).Add32(305, 0xFF101010).Add32(314, 0xFF202020).Add32(316, 0xFF303030);
  Clock->ApplyItemAttributes(Attributes.Build());
  EXPECT_FALSE(Icon->GetDrawBackgroundImage());  // Id 0 shows nothing.
  AttributeList WithId;
  WithId.Add16(386, 12).Add32(305, 0xFF101010).Add32(314, 0xFF202020).Add32(316, 0xFF303030);
  Clock->ApplyItemAttributes(WithId.Build());
  EXPECT_TRUE(Icon->GetDrawBackgroundImage());
  Clock->OnFocusIn();
  EXPECT_EQ(Clock->TimeText->GetWindow()->GetColor(), 0xFF202020u);
  // The focus is still held here, so this also checks that the hovered colour wins over the
  // focused one.
  Clock->OnHover(1, 1, 0, nullptr);
  EXPECT_EQ(Clock->DateText->GetWindow()->GetColor(), 0xFF303030u);
  Clock->OnLeave(1, 1, 0, nullptr);
  Clock->OnFocusOut();
  EXPECT_EQ(Clock->WeekdayText->GetWindow()->GetColor(), 0xFF101010u);
  Clock->SetItemState(ITEM_STATE_DISABLED);
  Clock->OnHover(1, 1, 0, nullptr);  // Ignored while disabled.
  EXPECT_EQ(Clock->Hovered, 0);
}

}  // namespace

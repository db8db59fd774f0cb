// The clock display: the platform clock's date, time (hour and minute) and weekday, read again
// every timer tick (100 ms), with a small icon button. A click on it, Enter or the button report
// an activation.
#pragma once

#include "gui/app/Timers.h"
#include "gui/controls/Control.h"
#include "gui/text/Text.h"
#include "gui/widgets/Button.h"
#include "platform/Uefi/UefiBaseType.h"

// Events of the icon button that do not activate the clock: pointer entered and left.
#define CLOCK_BUTTON_EVENT_ENTERED 28
#define CLOCK_BUTTON_EVENT_LEFT 29

// Weekday names by index, 0 Sunday.
extern const CHAR16 *const gClockWeekdayNames[7];

class CClockDisplay;

// The target the callback timer calls: its one operation refreshes the clock.
class CClockTick final : public CTimerCallback {
 public:
  explicit CClockTick(CClockDisplay *Owner) : mOwner(Owner) {}
  VOID OnTimerCallback() override;

 private:
  CClockDisplay *mOwner;
};

class CClockDisplay : public CItemControl {
 public:
  explicit CClockDisplay(CWindow *Parent);
  ~CClockDisplay() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override { OnFocusOutRefresh(); }
  VOID Activate() override { FireActivateEvent(this); }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetItemState(ITEM_STATE State) override;
  CWindow *GetContentWindow() override { return DateText != nullptr ? DateText->GetWindow() : nullptr; }
  VOID UpdateStateVisuals() override;

  /**
    Reads the platform clock into Reading and the weekday. A failed read keeps the last reading.

    @return FALSE when the clock was never read successfully.
  **/
  BOOLEAN ReadClock();
  /** Makes the three strings anew from the reading and sets them on their texts. **/
  VOID ShowReading();

  CClockTick Tick;
  CButton *IconButton;
  CText *DateText;
  CText *TimeText;
  CText *WeekdayText;
  CHAR16 *DateString;     // Owned.
  CHAR16 *TimeString;     // Owned.
  CHAR16 *WeekdayString;  // Owned.
  INT32 TimerId;
  UINT64 Weekday;
  EFI_TIME Reading;   // The last successful reading of the clock.
  UINT8 HasReading;
};

/** Refreshes the clock's texts from the platform clock (the timer's tick). **/
VOID TickClockDisplay(CClockDisplay *Clock);

/** The icon button's event callback: activates the clock unless the event is 28 or 29. **/
UINTN OnClockButtonEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument);

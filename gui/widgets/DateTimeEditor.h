// The date and time editors: a value shown as one line of text, which Enter replaces by a pop-up
// of three fields (day, month, year or hour, minute, second) with an up and a down button each
// and the buttons "Set" and "Cancel". The fields step with Up and Down or the arrow buttons; Set
// (or Enter on a field) writes them into the bound value and reports it; Cancel, Esc or a release
// elsewhere close the pop-up without a change. Opening and closing report events 23 (3001, 3002).
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"
#include "gui/text/Text.h"
#include "gui/widgets/Button.h"

// Events the editors report.
#define DATE_TIME_EVENT_COMMIT 9
#define DATE_TIME_EVENT_CANCEL 13
#define DATE_TIME_EVENT_EDITING 23
#define DATE_TIME_EDITING_STARTED 3001
#define DATE_TIME_EDITING_ENDED 3002

#define DATE_TIME_FIELDS 3
#define DATE_TIME_FIELD_CHARS 6   // A field string's buffer.
#define DATE_TIME_FIELD_LIMIT 5   // Characters a field format may write, terminator included.
#define DATE_TIME_IMAGE_SLOTS 12  // Up, down, Set, Cancel: normal, hover and focus each.

#define DATE_EDITOR_YEAR_FIRST 1990
#define DATE_EDITOR_YEAR_LAST 2100

#pragma pack(push, 1)
// The bound value: laid out like the first fields of an EFI_TIME.
struct DATE_TIME_VALUE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
#pragma pack(pop)
static_assert(sizeof(DATE_TIME_VALUE) == 7);
static_assert(offsetof(DATE_TIME_VALUE, Month) == 2);
static_assert(offsetof(DATE_TIME_VALUE, Day) == 3);
static_assert(offsetof(DATE_TIME_VALUE, Hour) == 4);
static_assert(offsetof(DATE_TIME_VALUE, Second) == 6);

class CDateTimeEditor : public CItemControl {
 public:
  CDateTimeEditor(CWindow *Parent, BOOLEAN IsDate);
  ~CDateTimeEditor() override;

  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override { return TRUE; }
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override { return TRUE; }
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override { return TRUE; }
  VOID OnFocusIn() override;
  VOID OnFocusOut() override { OnFocusOutRefresh(); }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  VOID SetItemData(VOID *Data) override;
  CWindow *GetContentWindow() override { return DisplayWindow(); }
  VOID UpdateStateVisuals() override;

  /** Fills and shows the pop-up (OpenDateEditor or OpenTimeEditor). **/
  virtual VOID OpenEditor() = 0;
  /** The Set button's work (CommitDateEditor or CommitTimeEditor). **/
  virtual VOID CommitEditor(ITEM_EVENT *Event, INTN Argument) = 0;
  /** Steps field 0-2 up or down. **/
  virtual VOID StepField(INT32 Field, BOOLEAN Up) = 0;

  /** The key handling both editors share. **/
  BOOLEAN HandleEditorKey(KEY_ACTION Action);
  /** Event 23 with the 32-bit detail, through the event callback when one is installed. **/
  VOID ReportEditing(UINT32 Detail);
  /** Ends editing: closes the pop-up, shows the display text and reports 3002. **/
  VOID EndEditing();
  /** Makes field Field's string anew from its value and sets it on its text. **/
  VOID FormatField(INT32 Field);
  /** The display text's window, or null. **/
  CWindow *DisplayWindow() { return DisplayText != nullptr ? DisplayText->GetWindow() : nullptr; }
  /** The window of field text Field, or null. **/
  CWindow *FieldWindow(INT32 Field);
  /** Which field's window Window is: 0-2, or -1. **/
  INT32 FieldOf(CWindow *Window);
  /** Moves the field mark (shadow and focused colour) from field From to field To. **/
  VOID MarkField(INT32 From, INT32 To);
  /** Gives a slot's image to its buttons. **/
  VOID ApplyImageSlot(INT32 Slot);

  UINT8 IsDate;
  CText *DisplayText;
  CHAR16 *DisplayString;  // Owned.
  UINT8 Editing;
  CWindow *PopupWindow;
  CFirstFitLayout *PopupLayout;  // Held by the pop-up window.
  INT32 LastContentExtent;
  CButton *UpButtons[DATE_TIME_FIELDS];
  CButton *DownButtons[DATE_TIME_FIELDS];
  CButton *SetButton;
  CButton *CancelButton;
  CText *FieldTexts[DATE_TIME_FIELDS];
  CHAR16 *FieldStrings[DATE_TIME_FIELDS];  // Owned.
  UINT32 FieldValues[DATE_TIME_FIELDS];    // Date: day, month, year; time: hour, minute, second.
  CWindow *FieldWindows[DATE_TIME_FIELDS];
  CHAR16 *SetLabel;     // Owned.
  CHAR16 *CancelLabel;  // Owned.
  UINT16 ImageIds[DATE_TIME_IMAGE_SLOTS];
  EFI_GUID *ImageGuids[DATE_TIME_IMAGE_SLOTS];  // Owned.
  CWindowDelegate *ResizeDelegate;  // Follows the pop-up's size while it fits its height.
};

class CDateEditor final : public CDateTimeEditor {
 public:
  explicit CDateEditor(CWindow *Parent) : CDateTimeEditor(Parent, TRUE) {}
  BOOLEAN OnKey(KEY_ACTION Action) override { return HandleEditorKey(Action); }
  VOID OpenEditor() override;
  VOID CommitEditor(ITEM_EVENT *Event, INTN Argument) override;
  VOID StepField(INT32 Field, BOOLEAN Up) override;
};

class CTimeEditor final : public CDateTimeEditor {
 public:
  explicit CTimeEditor(CWindow *Parent) : CDateTimeEditor(Parent, FALSE) {}
  BOOLEAN OnKey(KEY_ACTION Action) override { return HandleEditorKey(Action); }
  VOID OpenEditor() override;
  VOID CommitEditor(ITEM_EVENT *Event, INTN Argument) override;
  VOID StepField(INT32 Field, BOOLEAN Up) override;
};

/** The last day of Month in Year (Gregorian); 0 for a month outside 1-12. **/
UINT32 LastDayOfMonth(UINT32 Month, UINT32 Year);

/** Fill and show the pop-up: the fields from the bound value, the labels, the focus lists. **/
VOID OpenDateEditor(CDateEditor *Editor);
VOID OpenTimeEditor(CTimeEditor *Editor);
/** Hides the pop-up, gives the focus back to the control and takes the fields out of the lists. **/
VOID CloseDateTimeEditor(CDateTimeEditor *Editor);

/**
  The Set button's event callback (also run by Enter on a field). Event 9 writes the fields into
  the bound value and reports it (event 9, detail the value); 13 writes and reports nothing; any
  other code returns at once. Then editing ends (event 23, 3002). A committed day past the end of
  its month is brought back to the month's last day.
**/
UINTN CommitDateEditor(VOID *Editor, ITEM_EVENT *Event, VOID *Detail, INTN Argument);
UINTN CommitTimeEditor(VOID *Editor, ITEM_EVENT *Event, VOID *Detail, INTN Argument);
/** The Cancel button's event callback: event 9 reports event 9 with a null detail, then ends editing. **/
UINTN CancelDateTimeEditor(VOID *Editor, ITEM_EVENT *Event, VOID *Detail, INTN Argument);

// Field steps: each changes one field value and shows it anew.
VOID IncrementDay(CDateEditor *Editor);
VOID IncrementMonth(CDateEditor *Editor);
VOID IncrementYear(CDateEditor *Editor);
VOID DecrementDay(CDateEditor *Editor);
VOID DecrementMonth(CDateEditor *Editor);
VOID DecrementYear(CDateEditor *Editor);
VOID IncrementHour(CTimeEditor *Editor);
VOID IncrementMinute(CTimeEditor *Editor);
VOID IncrementSecond(CTimeEditor *Editor);
VOID DecrementHour(CTimeEditor *Editor);
VOID DecrementMinute(CTimeEditor *Editor);
VOID DecrementSecond(CTimeEditor *Editor);

// The clock display: its texts and icon button, the attribute pass that places them, the tick
// that reads the platform clock again, and its pointer, key and state handling.
#include "gui/widgets/ClockDisplay.h"

#include "engine/seams/ScreensSeam.h"
#include "engine/text/ControlClasses.h"
#include "gui/controls/ValueText.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

const CHAR16 *const gClockWeekdayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                             u"Thursday", u"Friday", u"Saturday"};

namespace {

// Returns null when the text cannot be allocated; the helpers below and the attribute pass accept
// that. Size is a design height scaled and cut to a whole number, so 12 at a scale of 1.5 gives
// 18. The initial colour stays until UpdateStateVisuals finds a non-zero state colour.
CText *MakeText(CWindow *Parent, float Size) {
  CText *Text = PoolNew<CText>(Parent);
  if (Text != nullptr) {
    Text->TextSize = static_cast<INT32>(Size * gLayoutScaleY);
    Text->VerticalAlign = TEXT_VALIGN_CENTRE;
    if (CWindow *Own = Text->GetWindow()) Own->SetColor(0xFFFFFFFF);
  }
  return Text;
}

// Shows a new string on a text; the old string goes once the text names the new one. A string
// that could not be made leaves the text as it was.
VOID ReplaceString(CText *Text, CHAR16 **String, CHAR16 *Fresh) {
  if (Fresh == nullptr) return;
  if (Text != nullptr) Text->SetText(Fresh);
  // Without a text the fresh string is still stored here, so the destructor can free it.
  FreePoolAndClear(String);
  *String = Fresh;
}

// The cast drops the fraction: 15 at a scale of 1.25 is 18.75 and becomes 18.
INT32 Scaled(float Value, float Scale) { return static_cast<INT32>(Value * Scale); }

// Sets everything but the y position. That follows through PlaceY, because centring needs the
// height set here.
VOID Place(CText *Text, INT32 X, INT32 Width, INT32 Height) {
  CWindow *Own = Text != nullptr ? Text->GetWindow() : nullptr;
  if (Own == nullptr) return;
  Own->SetWidth(Width);
  Own->SetHeight(Height);
  Own->SetX(X);
}

VOID PlaceY(CText *Text, INT32 Y) {
  CWindow *Own = Text != nullptr ? Text->GetWindow() : nullptr;
  if (Own != nullptr) Own->SetY(Y);
}

INT32 HeightOf(CText *Text) { return Text != nullptr && Text->GetWindow() != nullptr ? Text->GetWindow()->GetHeight() : 0; }

}  // namespace

// Tick is a member of the clock and the timer is given its address, so the timer must be removed
// before the clock goes away.
VOID CClockTick::OnTimerCallback() { TickClockDisplay(mOwner); }

// When a window is missing the early return leaves the pointers null and TimerId at -1, and the
// other methods and the destructor test for both. The timer is added last, once the texts and the
// button are in place.
CClockDisplay::CClockDisplay(CWindow *Parent)
    : CItemControl(Parent), Tick(this), IconButton(nullptr), DateText(nullptr), TimeText(nullptr),
      WeekdayText(nullptr), DateString(nullptr), TimeString(nullptr), WeekdayString(nullptr), TimerId(-1), Weekday(0),
      Reading{}, HasReading(0) {
  if (Window == nullptr || InnerWindow == nullptr) {
    return;
  }
  TimeText = MakeText(InnerWindow, 32.0f);
  DateText = MakeText(InnerWindow, 12.0f);
  WeekdayText = MakeText(InnerWindow, 12.0f);
  Window->SetFocusable(1);
  IconButton = PoolNew<CButton>(InnerWindow);
  if (IconButton != nullptr) {
    IconButton->SetUserData(this);
    if (CWindow *Own = IconButton->GetWindow()) {
      Own->SetWidth(Scaled(18.0f, gLayoutScaleX));
      Own->SetHeight(Scaled(18.0f, gLayoutScaleY));
      // The button starts where the time text ends: ApplyItemAttributes gives the date and weekday
      // the columns 0 to 70 and the time 70 to 152, in design units.
      Own->SetX(Scaled(152.0f, gLayoutScaleX));
      Own->SetY(0);
    }
    IconButton->SetEventCallback(OnClockButtonEvent);
  }
  CTimerManager *Manager = GetTimerManager();
  TimerId = Manager != nullptr ? AddCallbackTimer(Manager, &Tick, 1) : -1;
}

CClockDisplay::~CClockDisplay() {
  if (TimerId != -1) {
    // The slot is given back, so the timer never calls a freed clock.
    RemoveTimer(GetTimerManager(), TimerId);
    TimerId = -1;
  }
  ReleaseChildControl(&IconButton);
  ReleaseWidgetText(&DateText);
  ReleaseWidgetText(&TimeText);
  ReleaseWidgetText(&WeekdayText);
  // The strings go after the texts that show them, so no text is left naming freed memory.
  FreePoolAndClear(&DateString);
  FreePoolAndClear(&TimeString);
  FreePoolAndClear(&WeekdayString);
}

BOOLEAN CClockDisplay::ReadClock() {
  EFI_TIME Now = {};
  // The time is read into a local, so a failing call cannot spoil the last good Reading.
  if (gRT != nullptr && gRT->GetTime(&Now, nullptr) == EFI_SUCCESS) {
    Reading = Now;
    HasReading = 1;
    Weekday = GetDayOfWeek(&Reading);
  }
  // A failed read keeps the last reading (and its weekday).
  return HasReading != 0;
}

VOID CClockDisplay::ShowReading() {
  CHAR16 *Fresh = nullptr;
  ValueToText(this, &Reading, &Fresh, ItemValueDate, ITEM_FORMAT_SIGNED);
  ReplaceString(DateText, &DateString, Fresh);
  // Cleared again so that a conversion that makes nothing is seen as null. Otherwise the date
  // string would also be stored as the time string and be freed twice.
  Fresh = nullptr;
  TimeToText(this, &Reading, &Fresh, ItemValueShortTime, TRUE);
  ReplaceString(TimeText, &TimeString, Fresh);
  // An index of 7 or more falls back to entry 0 instead of reading past the table.
  const CHAR16 *Name = gClockWeekdayNames[Weekday < 7 ? Weekday : 0];
  // The names are constants, but ReplaceString later frees what it stores, so a pool copy is
  // needed. StrSize counts bytes with the terminator: "Monday" takes 14.
  ReplaceString(WeekdayText, &WeekdayString, static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Name), Name)));
}

VOID TickClockDisplay(CClockDisplay *Clock) {
  // Nothing is shown before the first successful read. After that ReadClock answers TRUE even when
  // a read fails, and the last reading is shown again.
  if (Clock == nullptr || !Clock->ReadClock()) {
    return;
  }
  Clock->ShowReading();
}

UINTN OnClockButtonEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument) {
  auto *Clock = static_cast<CClockDisplay *>(UserData);
  if (Clock == nullptr || Event == nullptr || Event[0] == CLOCK_BUTTON_EVENT_ENTERED ||
      Event[0] == CLOCK_BUTTON_EVENT_LEFT) {
    return 0;
  }
  // The activation is reported for the clock, not for the button, so the screen sees one control
  // however it was triggered.
  FireActivateEvent(Clock);
  return 0;
}

VOID CClockDisplay::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  // Kept only to compare addresses; the base call below may free the GUID, so it must not be read
  // through afterwards.
  const EFI_GUID *OldFont = FontGuid;
  CItemControl::ApplyItemAttributes(List);
  CText *const Texts[3] = {DateText, TimeText, WeekdayText};
  for (CText *Text : Texts) {
    if (Text != nullptr && Text->FontKey == OldFont) Text->FontKey = nullptr;  // The base freed it.
  }
  if (Window == nullptr) return;
  CWindow *IconWindow = IconButton != nullptr ? IconButton->GetWindow() : nullptr;
  // The base class has already taken in the whole list, so both halves of an image reference are
  // present whichever code comes first. If several icon codes occur, the last one with a complete
  // reference decides the picture.
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    const ITEM_IMAGE_REFERENCE *Reference;
    switch (Entry->Code) {
      case 377:
      case 382:
        Reference = &IconImages[ITEM_ICON_NORMAL];
        break;
      case 378:
      case 383:
        Reference = &IconImages[ITEM_ICON_FOCUSED];
        break;
      case 381:
      case 386:
        // The disabled icon reference, which these two codes fill.
        Reference = &IconImages[ITEM_ICON_DISABLED];
        break;
      default:
        continue;
    }
    if (IconWindow != nullptr && Reference->Guid != nullptr && Reference->ImageId != 0) {
      IconWindow->SetDrawBackgroundImage(1);
      IconWindow->SetBackgroundImageById(Reference->Guid, Reference->ImageId);
    }
  }
  if (FontGuid != nullptr) {
    // The texts borrow the clock's font GUID, which is why the next pass has to clear these keys
    // before setting new ones.
    for (CText *Text : Texts) {
      if (Text != nullptr) Text->FontKey = FontGuid;
    }
  }
  (VOID) ReadClock();
  float Sx = gLayoutScaleX;
  float Sy = gLayoutScaleY;
  INT32 H = Window->GetHeight();
  Place(DateText, 0, Scaled(70, Sx), Scaled(15, Sy));
  Place(TimeText, Scaled(70, Sx), Scaled(82, Sx), Scaled(36, Sy));
  Place(WeekdayText, 0, Scaled(70, Sx), Scaled(15, Sy));
  if (HasReading) {
    ShowReading();
  }
  // Date and weekday are centred on the upper and lower quarter, the time on the middle, each with
  // a small offset. At a scale of 1 and a height of 60, texts 15, 36 and 15 high get y = 15 - 7 +
  // 4 = 12, 30 - 18 - 2 = 10 and 45 - 7 = 38.
  PlaceY(DateText, Scaled(static_cast<float>(H / 4 - HeightOf(DateText) / 2 + 4), Sy));
  PlaceY(TimeText, Scaled(static_cast<float>(H / 2 - HeightOf(TimeText) / 2 - 2), Sy));
  PlaceY(WeekdayText, Scaled(static_cast<float>(H / 4 + H / 2 - HeightOf(WeekdayText) / 2), Sy));
}

BOOLEAN CClockDisplay::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (!IsDisabledOrHidden(this)) {
    Activate();
  }
  return TRUE;
}

BOOLEAN CClockDisplay::OnKey(KEY_ACTION Action) {
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CClockDisplay::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

BOOLEAN CClockDisplay::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // While already hovered nothing is repeated, so the base hover and the parent's hover run once
  // per entry.
  if (IsDisabledOrHidden(this) || Hovered) return TRUE;
  OnItemHover();
  // Hovered must change before UpdateStateVisuals, which picks the colour from it.
  Hovered = 1;
  UpdateStateVisuals();
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  if (Parent != nullptr) (VOID) Parent->OnHover(X, Y, Buttons, Hit);
  return TRUE;
}

BOOLEAN CClockDisplay::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) return TRUE;
  OnItemLeave();
  Hovered = 0;
  UpdateStateVisuals();
  CWindow *Parent = Window != nullptr ? Window->GetParent() : nullptr;
  if (Parent != nullptr) (VOID) Parent->OnLeave(X, Y, Buttons, Hit);
  return TRUE;
}

VOID CClockDisplay::SetItemState(ITEM_STATE State) {
  CItemControl::SetItemState(State);
  if (IconButton != nullptr) IconButton->SetItemState(State);
  if (State == ITEM_STATE_HIDDEN && Window != nullptr) Window->SetVisible(0);
}

// Hover wins over focus, and focus over normal. A zero colour for the chosen state leaves the
// texts as they are; there is no fall back to the normal colour.
VOID CClockDisplay::UpdateStateVisuals() {
  UINT32 Color = Hovered ? TextColors[ITEM_VISUAL_HOVER]
                         : (Focused ? TextColors[ITEM_VISUAL_FOCUSED] : TextColors[ITEM_VISUAL_NORMAL]);
  CText *const Texts[3] = {DateText, TimeText, WeekdayText};
  for (CText *Text : Texts) {
    CWindow *Own = Text != nullptr ? Text->GetWindow() : nullptr;
    if (Own != nullptr && Color != 0 && Own->GetColor() != Color) Own->SetColor(Color);
  }
  if (Window != nullptr) Window->Invalidate();
}

// The date and time controls: three bracketed fields in the value column, Tab and Shift+Tab move
// between them, '+' and '-' step the selected field, digits type into it. Every change is written
// at once through SetDateTimeValue (the clock, the wake-up timer or the question's variable). The
// field operations and the typed-text buffers are also used by the graphical date and time
// handlers that the graphical session installs over the HandleAction slots.
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// Turns keys, clicks and timer ticks into edits of one date or time field and draws the result.
// Actions enter through DateHandleAction or TimeHandleAction, which share HandleFieldKey; it
// collects digits in the two text buffers below and stores them through the Apply functions when a
// later key ends the edit. The Editing flag ties the parts together: while it is set, drawing
// shows the buffer in place of the selected field and timer refreshes pause. A time control keeps
// its own EFI_TIME between draws, while a date control reads the stored date anew for every
// operation. Initialize has to succeed before a time control can draw or step.
CHAR16 gTimeEditText[3] = {};
// One buffer serves month, day and year, so it is sized for the year: four digits and the
// terminator. Month and day use the first two characters. It belongs to no particular control, so
// its content means something only while a date control is editing.
CHAR16 gDateEditText[5] = {};

namespace {

// Foreground bits alone. The drawing code combines them with the control's background, and greyed
// takes precedence over the focus and selection colours.
constexpr UINT8 kGreyedForeground = 0x08;

const DATE_METHODS kDateMethods = {
    {DateCreate, DestroyControl, DateInitialize, DateDraw, DateHandleAction, SetCallbackReturnUnsupported},
    DateSetFocus,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetDateTimeControlHeight,
};

// A time control owns a pool block that a date control lacks, the EFI_TIME from TimeInitialize,
// and its destroy slot names a different function from the date table's.
const TIME_METHODS kTimeMethods = {
    {TimeCreate, DestroyControlWithList, TimeInitialize, TimeDraw, TimeHandleAction, SetCallbackReturnUnsupported},
    TimeSetFocus,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    GetDateTimeControlHeight,
};

// Floored division and modulo, so that the weekday of years before 1 (year 0) comes out right.
INT32 FloorDiv(INT32 A, INT32 B) { return (A >= 0) ? A / B : -((-A + B - 1) / B); }
// The result lies in 0 to B - 1 for a positive B, even when A is negative. For A = -1 and B = 100,
// FloorDiv gives -1 and the result is -1 + 100 = 99, where the plain % operator would give -1.
INT32 FloorMod(INT32 A, INT32 B) { return A - FloorDiv(A, B) * B; }

// The refresh interval packed into the control flags, counted in timer actions. TimerRefresh takes
// zero to mean no periodic refresh.
UINT8 RefreshByte(VOID *Object) {
  return static_cast<UINT8>((ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >>
                            CONTROL_FLAG_REFRESH_SHIFT);
}

// Puts the decimal text of Value into Buffer (Room characters with the terminator), zero-padded to
// MinDigits.
VOID FormatDecimal(CHAR16 *Buffer, UINTN Room, UINTN Value, UINTN MinDigits) {
  // Digits come out lowest first, so they are collected here and copied out in reverse.
  CHAR16 Digits[24];
  UINTN Count = 0;
  // The body runs once even for zero, so zero gives "0" and not an empty string.
  do {
    Digits[Count++] = static_cast<CHAR16>(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < 20);
  while (Count < MinDigits && Count < 20) {
    Digits[Count++] = u'0';
  }
  UINTN Out = 0;
  // When Room is short, the lowest digits are dropped: 123 with Room 3 gives "12". One place is
  // held back for the terminator, so Room has to be at least 1.
  while (Count > 0 && Out + 1 < Room) {
    Buffer[Out++] = Digits[--Count];
  }
  Buffer[Out] = 0;
}

EFI_STATUS CreateDateTime(VOID **Object, UINTN Size, CONTROL_METHODS *Methods) {
  return CreateDerivedObject(Object, Size, gControlMethods.Base.Create, Methods);
}

// Common to both kinds of control. It treats the object as a DATE_OBJECT, as HandleFieldKey and
// SetDateTimeFocus also do, so a TIME_OBJECT has to begin with its Fields member.
EFI_STATUS InitializeDateTime(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  Date->SelectedField = 0;
  Date->Control.Focused = 0;
  Date->Control.Editing = 0;
  // The countdown starts at the full interval. With a zero interval it stays zero, and
  // TimerRefresh then turns every tick away.
  Date->RefreshCountdown = RefreshByte(Object);
  // The column is copied at this moment, so a later change of gValueColumn does not move a control
  // that is already initialized.
  Date->ValueColumn = static_cast<UINT8>(gValueColumn);
  UINT8 Colors[15];
  GetTextColors(Colors);
  Date->PromptFocusedForeground = Colors[9];
  Date->PromptForeground = Colors[10];
  Date->SelectedForeground = Colors[5];
  Date->SelectedBackground = Colors[4];
  Date->ValueForeground = Colors[7];
  Date->Control.Background = Colors[6];
  Date->Control.Foreground = Colors[3];
  return EFI_SUCCESS;
}

// Prompt of a date or time control, with the focused or unfocused prompt foreground.
VOID DrawDateTimePrompt(DATE_OBJECT *Date, BOOLEAN Greyed) {
  UINT8 Foreground = Greyed ? kGreyedForeground
                            : (Date->Control.Focused ? Date->PromptFocusedForeground : Date->PromptForeground);
  CHAR16 *Prompt = ControlPromptText(Date);
  // The prompt runs from the control's column up to its value column.
  DrawControlPrompt(Date, Prompt, Date->ValueColumn, static_cast<UINT8>(Foreground | Date->Control.Background));
  FreePoolAndClear(&Prompt);
}

// The highlight needs focus, the matching field and a control that is not greyed. Otherwise the
// field takes the same colours as the brackets and separators around it.
UINT8 FieldAttribute(DATE_OBJECT *Date, UINT8 Field, BOOLEAN Greyed) {
  if (Date->Control.Focused && Date->SelectedField == Field && !Greyed) {
    return static_cast<UINT8>(Date->SelectedForeground | Date->SelectedBackground);
  }
  return static_cast<UINT8>((Greyed ? kGreyedForeground : Date->ValueForeground) | Date->Control.Background);
}

// Counts timer actions down and refreshes the value when the count runs out. With an interval of
// 3, two ticks return EFI_INVALID_PARAMETER and the third reloads the counter and refreshes. Here
// the error status means that nothing was done, not that something failed. Ticks during an edit,
// in this control or elsewhere on the page, leave the countdown where it is.
EFI_STATUS TimerRefresh(DATE_OBJECT *Date) {
  UINT8 Refresh = RefreshByte(Date);
  if (Date->Control.Editing || Refresh == 0 || Date->RefreshCountdown == 0 || IsCurrentPageEditing()) {
    return EFI_INVALID_PARAMETER;
  }
  if (--Date->RefreshCountdown != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Date->RefreshCountdown = Refresh;
  return RefreshControlValue(ControlDataOf(Date));
}

// Digits typed into the selected field: a rolling window of two digits, four for the year.
VOID TypeDigit(CHAR16 *Text, UINTN Window, CHAR16 Character) {
  // A text of two or more characters loses its first one, and the count of StrLen(Text) characters
  // takes the terminator along. With a window of 2, "12" and a typed 3 become "23"; a single "9"
  // is not shifted and becomes "93". With a window of 4, "2024" and a typed 5 become "0245". The
  // text has to hold at least Window - 1 characters beforehand, or an old terminator would cut the
  // new digit off.
  if (StrLen(Text) > 1) {
    CopyMem(Text, Text + 1, StrLen(Text) * sizeof(CHAR16));
  }
  Text[Window - 1] = Character;
  Text[Window] = 0;
}

VOID CallDriverIfVariable(VOID *Object) {
  CONTROL_INFO *Info = ControlDataOf(Object);
  // The low seven bits of the second opcode byte are the opcode's length, so requiring 14 ensures
  // that byte 13, the flags of a date or time question, exists before it is read. Its two storage
  // bits are zero when the value lives in a variable and not in the clock or the wake-up timer.
  BOOLEAN InVariable = Info->Opcode != nullptr && (Info->Opcode[1] & 0x7F) >= 14 && (Info->Opcode[13] & 0x30) == 0;
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0 && InVariable) {
    (VOID) InvokeDriverCallback(Info, Info->QuestionId, DRIVER_CALLBACK_CHANGED);  // The driver reports through the cache.
  }
}

enum FIELD_KIND { FIELD_KIND_TIME, FIELD_KIND_DATE };

// EFI_SUCCESS means the action was used up here; EFI_INVALID_PARAMETER leaves it for the caller to
// handle otherwise. Callers have already checked that the control has focus and that the action is
// a key or a pointer action.
EFI_STATUS HandleFieldKey(VOID *Object, ACTION_OBJECT *Action, FIELD_KIND Kind) {
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  if ((Info->ControlFlags & CONTROL_FLAG_READ_ONLY) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  KEY_ACTION Key = KEY_ACTION_NONE;
  // A pointer action can become Enter or stay KEY_ACTION_NONE. The digit case below can therefore
  // read a key record from the action without checking its kind again.
  if (Action->Kind == ACTION_KIND_KEY) {
    Key = RunMapKeyHook(ActionKey(Action));
  } else if (IsClickInsideControl(Object, Action)) {
    Key = KEY_ACTION_ENTER;
  }
  // Both Apply functions return at once when no edit is open, so the cases below can call this
  // unconditionally. It has to run before SelectedField changes, because the typed text is stored
  // into whichever field is selected at that time.
  auto Apply = [&]() {
    if (Kind == FIELD_KIND_TIME) {
      ApplyTimeFieldEdit(Object);
    } else {
      ApplyDateFieldEdit(Object);
    }
  };
  switch (Key) {
    case KEY_ACTION_SHIFT_TAB:
      Apply();
      // Runs 0, 2, 1, 0 through the fields, the reverse of Tab. The zero test comes first because
      // the field number is unsigned.
      Date->SelectedField = Date->SelectedField == 0 ? 2 : static_cast<UINT8>(Date->SelectedField - 1);
      return EFI_SUCCESS;
    case KEY_ACTION_ENTER:
    case KEY_ACTION_TAB:
      Apply();
      Date->SelectedField = Date->SelectedField >= 2 ? 0 : static_cast<UINT8>(Date->SelectedField + 1);
      return EFI_SUCCESS;
    case KEY_ACTION_PLUS:
    case KEY_ACTION_MINUS:
      // Pending digits are stored before the step, because the step reads the stored value afresh.
      // With "15" typed, plus first stores 15 and then steps it to 16.
      Apply();
      if (Kind == FIELD_KIND_TIME) {
        Key == KEY_ACTION_PLUS ? IncrementTimeField(Object) : DecrementTimeField(Object);
      } else {
        Key == KEY_ACTION_PLUS ? IncrementDateField(Object) : DecrementDateField(Object);
      }
      // The control stays in edit mode after a step, with the stepped value as its text, so a
      // timer refresh cannot replace it. The step functions do not call CallDriverIfVariable
      // themselves; that happens in Apply when a later key ends the edit.
      Date->Control.Editing = 1;
      return EFI_SUCCESS;
    case KEY_ACTION_ESC:
      // The first Esc drops the typed digits without storing them. With no edit open, Esc is
      // passed back to the caller.
      if (Date->Control.Editing) {
        Date->Control.Editing = 0;
        return EFI_SUCCESS;
      }
      return EFI_INVALID_PARAMETER;
    case KEY_ACTION_DIGIT: {
      // The first digit of an edit loads the buffer with the field's present value, so that typing
      // rolls over it. From hour 9, typing 1 gives "91" and then 2 gives "12". After a plus or
      // minus the edit is already open and the buffer holds the stepped value, so it is not loaded
      // again.
      if (!Date->Control.Editing) {
        Date->Control.Editing = 1;
        EFI_TIME Time = {};
        if (Kind == FIELD_KIND_TIME) {
          EFI_TIME *Shown = static_cast<TIME_OBJECT *>(Object)->Time;
          if (Shown != nullptr) {
            Time = *Shown;
          }
          UINTN Value = Date->SelectedField == 0 ? Time.Hour : (Date->SelectedField == 1 ? Time.Minute : Time.Second);
          FormatDecimal(gTimeEditText, 3, Value, 1);
        } else {
          (VOID) GetDateTimeValue(Info, &Time);  // A failed read types over zeros.
          ZeroMem(gDateEditText, sizeof(gDateEditText));
          if (Date->SelectedField == 2) {
            // Four digits are needed here because the window for the year is four: a shorter text
            // would end before the place where TypeDigit puts the new digit.
            FormatDecimal(gDateEditText, 5, Time.Year, 4);
          } else {
            FormatDecimal(gDateEditText, 5, Date->SelectedField == 0 ? Time.Month : Time.Day, 1);
          }
        }
      }
      CHAR16 Character = ActionKey(Action)->UnicodeChar;
      if (Kind == FIELD_KIND_TIME) {
        TypeDigit(gTimeEditText, 2, Character);
      } else {
        TypeDigit(gDateEditText, Date->SelectedField == 2 ? 4 : 2, Character);
      }
      // Drawing goes through the object's method table, so a Draw function installed over the
      // default one is used.
      return ControlMethodsOf(Object)->Base.Draw(Object);
    }
    default:
      // A key with no meaning here, or a click outside the control, still ends the edit and stores
      // it. The status then lets the caller act on the same action, for instance to move on.
      Apply();
      return EFI_INVALID_PARAMETER;
  }
}

}  // namespace

DATE_METHODS gDateMethods = kDateMethods;
TIME_METHODS gTimeMethods = kTimeMethods;

// Puts back the default handlers and clears both shared texts, undoing any slots that were
// replaced since.
VOID ResetDateTimeMethods(VOID) {
  gDateMethods = kDateMethods;
  gTimeMethods = kTimeMethods;
  ZeroMem(gTimeEditText, sizeof(gTimeEditText));
  ZeroMem(gDateEditText, sizeof(gDateEditText));
}

// Gives 0 for Sunday to 6 for Saturday, which DateDraw adds to STRING_ID_SUNDAY. A null time also
// gives 0.
UINT8 GetDayOfWeek(const EFI_TIME *Time) {
  if (Time == nullptr) {
    return 0;
  }
  INT32 Month = static_cast<INT32>(Time->Month) - 2;
  INT32 Year = Time->Year;
  // The year is counted from March, so the leap day falls at its end: March is 1, and January and
  // February become 11 and 12 of the year before. Year 0 can thus become -1, which is why the
  // divisions below are floored.
  if (Month <= 0) {
    Month += 12;
    Year -= 1;
  }
  INT32 K = FloorMod(Year, 100);
  INT32 J = FloorDiv(Year, 100);
  // For 1 January 2000 the month is 11 and the year 1999, so K is 99 and J is 19. The sum is 1 +
  // 28 + 99 + 24 + 4 + 95 = 251, and 251 modulo 7 is 6, a Saturday.
  INT32 Day = static_cast<INT32>(Time->Day) + (13 * Month - 1) / 5 + K + K / 4 + FloorDiv(J, 4) + 5 * J;
  return static_cast<UINT8>(FloorMod(Day, 7));
}

EFI_STATUS EFIAPI DateCreate(VOID **Object) { return CreateDateTime(Object, sizeof(DATE_OBJECT), &gDateMethods); }
EFI_STATUS EFIAPI TimeCreate(VOID **Object) { return CreateDateTime(Object, sizeof(TIME_OBJECT), &gTimeMethods); }

EFI_STATUS EFIAPI DateInitialize(VOID *Object, VOID *Record) { return InitializeDateTime(Object, Record); }

EFI_STATUS EFIAPI TimeInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = InitializeDateTime(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Time = static_cast<TIME_OBJECT *>(Object);
  // An earlier block is released first, so initializing the same control again does not leak it.
  // The new one is zeroed, so a first read that fails shows 00:00:00.
  FreePoolAndClear(&Time->Time);
  Time->Time = static_cast<EFI_TIME *>(AllocateZeroPool(sizeof(EFI_TIME)));
  return Time->Time != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI TimeDraw(VOID *Object) {
  if (Object == nullptr || static_cast<TIME_OBJECT *>(Object)->Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Time = static_cast<TIME_OBJECT *>(Object);
  DATE_OBJECT *Date = &Time->Fields;
  // During an edit the time is left alone, because Apply later replaces just the selected field in
  // it and stores all three.
  if (!Date->Control.Editing) {
    (VOID) GetDateTimeValue(ControlDataOf(Object), Time->Time);  // A failed read shows the time as last read.
  }
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  // Condition 0 draws normally and 3 draws greyed; other conditions draw nothing. A greyed control
  // returns 3 at the end, which EFI_ERROR does not count as an error, so callers can tell the two
  // apart.
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  DrawDateTimePrompt(Date, Greyed);
  UINTN Column = Date->Control.Column + Date->ValueColumn;
  UINTN Row = Date->Control.Row;
  DrawStringAt(Column, Row, u"[  :  :  ]",
               static_cast<UINT8>((Greyed ? kGreyedForeground : Date->ValueForeground) | Date->Control.Background));
  const UINT8 Values[3] = {Time->Time->Hour, Time->Time->Minute, Time->Time->Second};
  for (UINT8 Field = 0; Field < 3; Field++) {
    CHAR16 Text[10];
    if (Date->Control.Editing && Field == Date->SelectedField) {
      (VOID) StrCpyS(Text, 10, gTimeEditText);  // The buffer holds 2 characters and a terminator.
    } else {
      FormatTwoDigits(Values[Field], Text);
    }
    // The fields start at offsets 1, 4 and 7, inside the bracket and after each colon of the
    // template drawn above.
    DrawStringAt(Column + 1 + 3 * Field, Row, Text, FieldAttribute(Date, Field, Greyed));
  }
  WidenDirtyRows(Row, Row);
  return Greyed ? 3 : EFI_SUCCESS;
}

EFI_STATUS EFIAPI DateDraw(VOID *Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  EFI_TIME Time = {};
  (VOID) GetDateTimeValue(ControlDataOf(Object), &Time);  // A failed read shows zeros.
  UINT8 Condition = ControlConditionOf(Object);
  BOOLEAN Greyed = Condition == 3;
  if (Condition != 0 && !Greyed) {
    return EFI_INVALID_PARAMETER;
  }
  DrawDateTimePrompt(Date, Greyed);
  CHAR16 *Weekday = GetHiiString(ENGINE_HII_HANDLE, static_cast<EFI_STRING_ID>(STRING_ID_SUNDAY + GetDayOfWeek(&Time)),
                                 nullptr);
  const CHAR16 *Name = (Weekday != nullptr && Weekday[0] != 0) ? Weekday : u" ";
  UINTN NameLength = StrLen(Name);
  // Bracket, name, space, the eleven characters of the date pattern with its closing bracket, and
  // the terminator. A name of six characters needs 20.
  UINTN Length = 1 + NameLength + 1 + 11 + 1;
  auto *Value = static_cast<CHAR16 *>(AllocateZeroPool(Length * sizeof(CHAR16)));
  // Width in screen columns, not characters. A wide glyph takes two columns, so the character
  // count would put the fields in the wrong place.
  UINTN W = GetStringColumnWidth(Name);
  UINTN Column = Date->Control.Column + Date->ValueColumn;
  UINTN Row = Date->Control.Row;
  if (Value != nullptr) {
    Value[0] = u'[';
    CopyMem(Value + 1, Name, NameLength * sizeof(CHAR16));
    Value[1 + NameLength] = u' ';
    CopyMem(Value + 2 + NameLength, u"XX/XX/XXXX]", 11 * sizeof(CHAR16));
    DrawStringAt(Column, Row, Value,
                 static_cast<UINT8>((Greyed ? kGreyedForeground : Date->ValueForeground) | Date->Control.Background));
    FreePool(Value);
  }
  // Name may point into this string, so it is released after its last use, the copy into Value.
  FreePoolAndClear(&Weekday);
  // A name six columns wide puts the month at offset 8, the day at 11 and the year at 14, over the
  // X places of the pattern.
  const UINTN Offsets[3] = {W + 2, W + 5, W + 8};
  for (UINT8 Field = 0; Field < 3; Field++) {
    CHAR16 Text[10];
    if (Date->Control.Editing && Field == Date->SelectedField) {
      (VOID) StrCpyS(Text, 10, gDateEditText);  // The buffer holds 4 characters and a terminator.
    } else if (Field == 2) {
      FormatDecimal(Text, 10, Time.Year, 4);
    } else {
      FormatTwoDigits(Field == 0 ? Time.Month : Time.Day, Text);
    }
    DrawStringAt(Column + Offsets[Field], Row, Text, FieldAttribute(Date, Field, Greyed));
  }
  WidenDirtyRows(Row, Row);
  return Greyed ? 3 : EFI_SUCCESS;
}

EFI_STATUS EFIAPI DateHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Action->Kind == ACTION_KIND_TIMER) {
    return TimerRefresh(static_cast<DATE_OBJECT *>(Object));
  }
  if ((Action->Kind != ACTION_KIND_KEY && Action->Kind != ACTION_KIND_POINTER) ||
      !static_cast<CONTROL_OBJECT *>(Object)->Focused) {
    return EFI_INVALID_PARAMETER;
  }
  return HandleFieldKey(Object, Action, FIELD_KIND_DATE);
}

EFI_STATUS EFIAPI TimeHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  if (Object == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Action->Kind == ACTION_KIND_TIMER) {
    return TimerRefresh(&static_cast<TIME_OBJECT *>(Object)->Fields);
  }
  if ((Action->Kind != ACTION_KIND_KEY && Action->Kind != ACTION_KIND_POINTER) ||
      !static_cast<CONTROL_OBJECT *>(Object)->Focused) {
    return EFI_INVALID_PARAMETER;
  }
  return HandleFieldKey(Object, Action, FIELD_KIND_TIME);
}

namespace {

// Any nonzero condition, greyed included, refuses focus, but losing focus is possible in any
// condition. Gaining focus a second time changes nothing, so the selected field survives; a real
// change starts again at the first field.
EFI_STATUS SetDateTimeFocus(VOID *Object, BOOLEAN Focused) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  if (Focused && ControlConditionOf(Object) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Focused && Date->Control.Focused) {
    return EFI_SUCCESS;
  }
  Date->Control.Focused = Focused ? 1 : 0;
  Date->SelectedField = 0;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI DateSetFocus(VOID *Object, BOOLEAN Focused) { return SetDateTimeFocus(Object, Focused); }
EFI_STATUS EFIAPI TimeSetFocus(VOID *Object, BOOLEAN Focused) { return SetDateTimeFocus(Object, Focused); }

EFI_STATUS EFIAPI GetDateTimeControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  *Height = 1;
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt != nullptr) {
    UINTN Left = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Column : 0;
    // The comparison comes before the subtraction because the values are unsigned. A value column
    // of 30, a frame column of 2 and a margin of 1 leave 27 columns for wrapping; when no room is
    // left, a width of 1 is used.
    UINTN Room = Date->ValueColumn > Left + gPromptMargin ? Date->ValueColumn - Left - gPromptMargin : 1;
    *Height = WrappedLineCount(Prompt, Room);
    FreePool(Prompt);
  }
  return EFI_SUCCESS;
}

//
// Field operations.
//

VOID IncrementTimeField(VOID *Object) {
  auto *Time = static_cast<TIME_OBJECT *>(Object);
  DATE_OBJECT *Date = &Time->Fields;
  if (Time->Time == nullptr) {
    return;
  }
  // Marks the control as editing while the value is read, stepped and stored. The flag is cleared
  // again at the end, and HandleFieldKey then sets it for its own use.
  Date->Control.Editing = 1;
  (VOID) GetDateTimeValue(ControlDataOf(Object), Time->Time);  // Steps what was read last on failure.
  UINT8 *Field = Date->SelectedField == 0 ? &Time->Time->Hour
                                          : (Date->SelectedField == 1 ? &Time->Time->Minute : &Time->Time->Second);
  // A value at or beyond the last one wraps to zero, so 23 hours becomes 0 and an out-of-range 99
  // does too. Minutes and seconds do not carry into the next field.
  UINT8 Last = Date->SelectedField == 0 ? 23 : 59;
  *Field = *Field >= Last ? 0 : static_cast<UINT8>(*Field + 1);
  FormatDecimal(gTimeEditText, 3, *Field, 2);
  (VOID) SetDateTimeValue(ControlDataOf(Object), Time->Time);  // A refused time stays as stored; the next draw shows it.
  Date->Control.Editing = 0;
}

VOID DecrementTimeField(VOID *Object) {
  auto *Time = static_cast<TIME_OBJECT *>(Object);
  DATE_OBJECT *Date = &Time->Fields;
  if (Time->Time == nullptr) {
    return;
  }
  Date->Control.Editing = 1;
  (VOID) GetDateTimeValue(ControlDataOf(Object), Time->Time);  // Steps what was read last on failure.
  UINT8 *Field = Date->SelectedField == 0 ? &Time->Time->Hour
                                          : (Date->SelectedField == 1 ? &Time->Time->Minute : &Time->Time->Second);
  // Zero wraps to this value, and an out-of-range value is brought back to it.
  UINT8 Last = Date->SelectedField == 0 ? 23 : 59;
  *Field = (*Field == 0 || *Field > Last) ? Last : static_cast<UINT8>(*Field - 1);
  FormatDecimal(gTimeEditText, 3, *Field, 2);
  (VOID) SetDateTimeValue(ControlDataOf(Object), Time->Time);  // As above.
  Date->Control.Editing = 0;
}

namespace {

VOID PutDateFieldText(UINT8 Field, const EFI_TIME *Time) {
  if (Field == 2) {
    FormatDecimal(gDateEditText, 5, Time->Year, 4);
  } else {
    FormatDecimal(gDateEditText, 5, Field == 0 ? Time->Month : Time->Day, 2);
  }
}

}  // namespace

// Steps the selected field of the stored date and writes it back. A month step from 31 January
// tries 31 February, and when that is refused, 1 February.
VOID IncrementDateField(VOID *Object) {
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  EFI_TIME Time = {};
  if (EFI_ERROR(GetDateTimeValue(Info, &Time))) {
    return;
  }
  switch (Date->SelectedField) {
    case 0:
      Time.Month = Time.Month >= 12 ? 1 : static_cast<UINT8>(Time.Month + 1);
      break;
    case 1:
      Time.Day = Time.Day >= 31 ? 1 : static_cast<UINT8>(Time.Day + 1);
      break;
    default:
      Time.Year = Time.Year >= 9999 ? 0 : static_cast<UINT16>(Time.Year + 1);
      break;
  }
  PutDateFieldText(Date->SelectedField, &Time);
  // The storage decides which dates exist. The day range above is 1 to 31 for every month, so a
  // step from 30 April first tries 31 April.
  if (!EFI_ERROR(SetDateTimeValue(Info, &Time))) {
    return;
  }
  // The clock refuses a day the new month does not have: take day 1.
  Time.Day = 1;
  // The edit text changes along with the day only if the day is the field being edited; otherwise
  // the buffer holds a month or a year.
  if (Date->SelectedField == 1) {
    PutDateFieldText(1, &Time);
  }
  if (!EFI_ERROR(SetDateTimeValue(Info, &Time))) {
    return;
  }
  Time.Year = Time.Year == 0 ? 9999 : static_cast<UINT16>(Time.Year - 1);
  (VOID) SetDateTimeValue(Info, &Time);  // A date the clock still refuses stays as stored.
}

VOID DecrementDateField(VOID *Object) {
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  EFI_TIME Time = {};
  if (EFI_ERROR(GetDateTimeValue(Info, &Time))) {
    return;
  }
  switch (Date->SelectedField) {
    case 0:
      Time.Month = (Time.Month <= 1 || Time.Month > 12) ? 12 : static_cast<UINT8>(Time.Month - 1);
      break;
    case 1:
      Time.Day = (Time.Day <= 1 || Time.Day > 31) ? 31 : static_cast<UINT8>(Time.Day - 1);
      break;
    default:
      Time.Year = Time.Year == 0 ? 9999 : static_cast<UINT16>(Time.Year - 1);
      break;
  }
  PutDateFieldText(Date->SelectedField, &Time);
  EFI_STATUS Status = SetDateTimeValue(Info, &Time);
  // The clock refuses a day the month does not have: step the day back until it fits.
  while (EFI_ERROR(Status) && Time.Day >= 29) {
    Time.Day = static_cast<UINT8>(Time.Day - 1);
    if (Date->SelectedField == 1) {
      PutDateFieldText(1, &Time);
    }
    Status = SetDateTimeValue(Info, &Time);
  }
  if (EFI_ERROR(Status)) {
    Time.Year = Time.Year >= 9999 ? 0 : static_cast<UINT16>(Time.Year + 1);
    (VOID) SetDateTimeValue(Info, &Time);  // A date the clock still refuses stays as stored.
  }
}

VOID ApplyTimeFieldEdit(VOID *Object) {
  auto *Time = static_cast<TIME_OBJECT *>(Object);
  DATE_OBJECT *Date = &Time->Fields;
  if (!Date->Control.Editing || Time->Time == nullptr) {
    return;
  }
  // The buffer holds at most two digits, so the value is at most 99 and fits the byte.
  UINT8 Value = static_cast<UINT8>(ParseNumberString(gTimeEditText, NUMBER_MODE_DECIMAL));
  if (Date->SelectedField == 0) {
    Time->Time->Hour = Value;
  } else if (Date->SelectedField == 1) {
    Time->Time->Minute = Value;
  } else {
    Time->Time->Second = Value;
  }
  // The old value is saved before the write, while the storage still has it, and the driver is
  // called after the write, when the new value is in place.
  SaveControlOldValue(ControlDataOf(Object));
  (VOID) SetDateTimeValue(ControlDataOf(Object), Time->Time);  // The storage keeps out-of-range fields out.
  CallDriverIfVariable(Object);
  Date->Control.Editing = 0;
}

VOID ApplyDateFieldEdit(VOID *Object) {
  auto *Date = static_cast<DATE_OBJECT *>(Object);
  if (!Date->Control.Editing) {
    return;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  EFI_TIME Time = {};
  // The stored date is read first so that just the edited field changes. If the read fails nothing
  // is written and no driver is called, but the edit still ends.
  if (!EFI_ERROR(GetDateTimeValue(Info, &Time))) {
    UINT64 Value = ParseNumberString(gDateEditText, NUMBER_MODE_DECIMAL);
    if (Date->SelectedField == 0) {
      Time.Month = static_cast<UINT8>(Value);
    } else if (Date->SelectedField == 1) {
      Time.Day = static_cast<UINT8>(Value);
    } else {
      Time.Year = static_cast<UINT16>(Value);
    }
    SaveControlOldValue(Info);
    (VOID) SetDateTimeValue(Info, &Time);  // The clock refuses dates it does not hold; the next draw shows the stored one.
    CallDriverIfVariable(Object);
  }
  Date->Control.Editing = 0;
}

// The text-mode control classes: the class table a frame turns CONTROL_INFO records into objects
// with, the shared slot bodies, and the date, time, in-place edit, numeric, one-of, ordered list
// and password classes. Every class is a writable method table in the slot order of
// CONTROL_METHODS; the graphical session patches the date, time and numeric slots at run time,
// so every call goes through an object's table and a derived class reaches its base through the
// base's table.
#pragma once

#include "engine/text/PopupClasses.h"
#include "engine/text/TextObjects.h"

//
// The class table.
//

// The record of the password kind carries 8 more bytes than the value kind.
struct CONTROL_PASSWORD_RECORD {
  CONTROL_CALLBACK_RECORD Record;
  UINT64 Reserved;
};
static_assert(sizeof(CONTROL_PASSWORD_RECORD) == 40);

struct CONTROL_CLASS_ENTRY {
  UINT64 ControlType;                 // CONTROL_TYPE_*; 0 ends the table.
  CONTROL_METHODS *Methods;           // Null while the class is not built: the frame shows nothing.
  UINT64 Interactive;                 // 1: the frame gives the object a callback.
  OBJECT_CALLBACK FrameHandler;       // Receives the object's CONTROL_CALLBACK_RECORD.
  CONTROL_CALLBACK_RECORD *HandlerData;  // The static record passed with the handler, or null.
};

extern CONTROL_CLASS_ENTRY gControlClassTable[];

// The static records, one per kind.
extern CONTROL_CALLBACK_RECORD gGotoPageCallbackRecord;
extern CONTROL_CALLBACK_RECORD gValueCallbackRecord;
extern CONTROL_PASSWORD_RECORD gPasswordCallbackRecord;
extern CONTROL_CALLBACK_RECORD gTabCallbackRecord;

/** The first row of gControlClassTable for a control type, or null. **/
const CONTROL_CLASS_ENTRY *FindControlClass(UINT16 ControlType);

// Layout values of the text screen: the value column inside a control (24, 37 on a 100-column
// screen), the columns between a frame's edge and its controls, and the prompt margin.
extern UINT16 gValueColumn;
extern UINT16 gControlIndent;
extern UINT16 gPromptMargin;

//
// Method tables.
//
typedef CONTROL_METHODS DATE_METHODS;
typedef CONTROL_METHODS TIME_METHODS;
typedef CONTROL_METHODS INLINE_EDIT_METHODS;
typedef CONTROL_METHODS NUMERIC_METHODS;
typedef CONTROL_METHODS ONE_OF_METHODS;
typedef CONTROL_METHODS ORDERED_LIST_METHODS;
typedef CONTROL_METHODS PASSWORD_METHODS;

extern DATE_METHODS gDateMethods;
extern TIME_METHODS gTimeMethods;
extern INLINE_EDIT_METHODS gInlineEditMethods;
extern NUMERIC_METHODS gNumericMethods;
extern ONE_OF_METHODS gOneOfMethods;
extern ORDERED_LIST_METHODS gOrderedListMethods;
extern PASSWORD_METHODS gPasswordMethods;

//
// Objects.
//
struct DATE_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 PromptFocusedForeground;  // HOOK_GET_COLORS output 10.
  UINT8 PromptForeground;         // Output 11.
  UINT8 ValueColumn;
  UINT8 SelectedField;            // 0 month / hour, 1 day / minute, 2 year / second.
  UINT8 SelectedForeground;       // Output 6.
  UINT8 SelectedBackground;       // Output 5.
  UINT8 ValueForeground;          // Output 8.
  UINT8 RefreshCountdown;
};

struct TIME_OBJECT {
  DATE_OBJECT Fields;
  EFI_TIME *Time;                 // The time as last read; owned.
};

struct INLINE_EDIT_OBJECT {
  CONTROL_OBJECT Control;
  CHAR16 *Text;                   // Capacity + 1 characters.
  CHAR16 *SavedText;              // The text before the first change.
  UINT8 ValueColumn;
  UINT16 Capacity;                // Characters.
  UINT16 FieldWidth;              // Columns cleared for the value.
  UINT8 PromptFocusedForeground;  // Output 10.
  UINT8 PromptForeground;         // Output 11.
  UINT8 FocusedValueForeground;   // Output 6.
  UINT8 EditBackground;           // Output 12.
  UINT8 EditForeground;           // Output 13.
  CHAR16 MaskCharacter;           // '*' for a PASSWORD opcode, else 0.
};

// Display bases of a numeric control.
enum : UINT8 {
  NUMERIC_BASE_HEX = 16,
  NUMERIC_BASE_UNSIGNED = 10,
  NUMERIC_BASE_SIGNED = 32,
};

struct NUMERIC_OBJECT {
  INLINE_EDIT_OBJECT Edit;
  UINT8 DisplayBase;              // NUMERIC_BASE_*.
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Value;                   // Last read or committed.
  UINT64 Step;
  UINT8 RefreshCountdown;
};

struct ONE_OF_OPTION {
  UINT16 StringId;
  UINT8 Reserved[6];
  UINT64 Value;
};
static_assert(sizeof(ONE_OF_OPTION) == 16);
static_assert(offsetof(ONE_OF_OPTION, Value) == 8);

struct ONE_OF_OBJECT {
  CONTROL_OBJECT Control;
  UINT16 PromptId;
  UINT8 PromptFocusedForeground;  // Output 10.
  UINT8 PromptForeground;         // Output 11.
  UINT16 ValueColumn;
  UINT8 SelectedForeground;       // Output 6.
  UINT8 SelectedBackground;       // Output 5.
  UINT8 ValueForeground;          // Output 8.
  LIST_POPUP_OBJECT *Popup;       // While the option popup is open.
  UINT8 PopupFinished;
  UINT64 OptionsHiiHandle;
  UINT16 Selected;
  UINT16 OptionCount;
  UINT16 CallbackQuestion;        // 1: call the driver back for CallbackQuestionId.
  UINT16 CallbackQuestionId;
  ONE_OF_OPTION *Options;         // OptionCount entries; owned.
  UINT8 RefreshCountdown;
};
typedef ONE_OF_OBJECT ORDERED_LIST_OBJECT;

struct PASSWORD_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 FocusedForeground;        // Output 6.
  UINT8 FocusedBackground;        // Output 5.
};

//
// Shared slot bodies.
//
EFI_STATUS EFIAPI SetFocusIfEnabled(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI DestroyControl(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI DestroyControlWithText(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI DestroyControlWithList(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI GetPromptHeight(VOID *Object, VOID *Frame, UINT16 *Height);

// What the classes share: the control's condition, prompt text and colours.
/** The condition state of a control's header copy: 0 active, 3 greyed, others not shown. **/
UINT8 ControlConditionOf(VOID *Object);
/** The prompt string of a control (a new string), or null. **/
CHAR16 *ControlPromptText(VOID *Object);
/** Whether a pointer action lies inside the control and maps to Enter. **/
BOOLEAN IsClickInsideControl(VOID *Object, ACTION_OBJECT *Action);
/** Whether a pointer action lies inside the control. **/
BOOLEAN IsPointerInsideControl(VOID *Object, ACTION_OBJECT *Action);
/** Draws a prompt: cut to Columns on one row, wrapped into Columns x Height otherwise. **/
VOID DrawControlPrompt(VOID *Object, const CHAR16 *Prompt, UINTN Columns, UINT8 Attribute);
/** The number of lines of a text wrapped to Columns, at least 1. **/
UINT16 WrappedLineCount(const CHAR16 *Text, UINTN Columns);
/** Whether any control of the running application's current page is editing. **/
BOOLEAN IsCurrentPageEditing(VOID);
/**
  Makes sure gActionObject exists for a dialogue's boxes (the running application's own one, or
  one made for the dialogue). Created tells ReleaseDialogueActionObject to destroy it again.
**/
[[nodiscard]] EFI_STATUS TakeDialogueActionObject(BOOLEAN *Created);
VOID ReleaseDialogueActionObject(BOOLEAN Created);
/** Widens the dirty rows to [First, Last]. **/
VOID WidenDirtyRows(UINTN First, UINTN Last);

/**
  Commits a value through the control's callback and its driver: fills the record, keeps the
  old value, calls the callback, then (callback bit) the driver, and looks the control up again.

  @param Object     The control; receives the object found again (null when it is gone).

  @retval TRUE   The control is still on the page (*Object may be another object).
  @retval FALSE  The driver callback removed it.
**/
BOOLEAN CommitControlValue(VOID **Object, UINTN Size, VOID *Data, UINT16 QuestionId);

//
// Date and time.
//
extern CHAR16 gTimeEditText[3];
extern CHAR16 gDateEditText[5];

EFI_STATUS EFIAPI DateCreate(VOID **Object);
EFI_STATUS EFIAPI DateInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI DateDraw(VOID *Object);
EFI_STATUS EFIAPI DateHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI DateSetFocus(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI TimeCreate(VOID **Object);
EFI_STATUS EFIAPI TimeInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI TimeDraw(VOID *Object);
EFI_STATUS EFIAPI TimeHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI TimeSetFocus(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI GetDateTimeControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);

VOID IncrementTimeField(VOID *Object);
VOID DecrementTimeField(VOID *Object);
VOID ApplyTimeFieldEdit(VOID *Object);
VOID IncrementDateField(VOID *Object);
VOID DecrementDateField(VOID *Object);
VOID ApplyDateFieldEdit(VOID *Object);
/** 0 Sunday .. 6 Saturday, for any year 0..9999 (a floored modulo keeps year 0 right). **/
UINT8 GetDayOfWeek(const EFI_TIME *Time);

//
// In-place edit and numeric.
//
EFI_STATUS EFIAPI InlineEditCreate(VOID **Object);
EFI_STATUS EFIAPI InlineEditDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI InlineEditInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI InlineEditDraw(VOID *Object);
EFI_STATUS EFIAPI InlineEditHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI InlineEditSetFocus(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI NumericCreate(VOID **Object);
EFI_STATUS EFIAPI NumericDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI NumericInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI NumericDraw(VOID *Object);
EFI_STATUS EFIAPI NumericHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI NumericSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);
EFI_STATUS EFIAPI NumericSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS EFIAPI NumericSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS EFIAPI NumericSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);
EFI_STATUS EFIAPI NumericGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);

BOOLEAN IsNumericOutOfRange(const NUMERIC_OBJECT *Numeric, UINT64 Value);
BOOLEAN IsNumericInRange(const NUMERIC_OBJECT *Numeric, UINT64 Value);
/** Steps Value by the control's step for KEY_ACTION_PLUS or KEY_ACTION_MINUS; Changed says whether it did. **/
VOID StepNumericValue(UINT64 *Value, const NUMERIC_OBJECT *Numeric, KEY_ACTION Action, BOOLEAN *Changed);
/** Puts Value into the text in the display base (at most capacity characters). **/
VOID FormatNumericText(NUMERIC_OBJECT *Numeric, UINT64 Value);
/** The storage width of a numeric control (its header copy's slot width once initialised). **/
UINT16 NumericWidth(const NUMERIC_OBJECT *Numeric);

//
// One-of and ordered list.
//
extern UINT8 gOneOfPopupChosen;
extern UINT8 gOrderedListDragActive;
extern UINT16 gOrderedListOptionCount;

EFI_STATUS EFIAPI OneOfCreate(VOID **Object);
EFI_STATUS EFIAPI OneOfDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI OneOfInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI OneOfDraw(VOID *Object);
EFI_STATUS EFIAPI OneOfHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI OneOfGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);
EFI_STATUS EFIAPI OrderedListCreate(VOID **Object);
EFI_STATUS EFIAPI OrderedListDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI OrderedListInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI OrderedListDraw(VOID *Object);
EFI_STATUS EFIAPI OrderedListHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI OrderedListGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);

/** Moves the control's boot-, driver- or legacy-order entry one place; the frame converts. **/
VOID MoveBootOrderEntry(ONE_OF_OBJECT *OneOf, BOOLEAN TowardsFront);
/** Exchanges the selected option with its neighbour; EFI_NOT_FOUND at either end. **/
EFI_STATUS MoveOrderedListOption(ONE_OF_OBJECT *List, BOOLEAN TowardsFront);
/** Sorts the options into the order the stored value gives. **/
VOID ApplyOrderFromVariable(ONE_OF_OBJECT *List);
/** Writes the display order back through the callback. **/
VOID OrderedListWriteBack(ONE_OF_OBJECT *List);

//
// String.
//
typedef CONTROL_METHODS STRING_METHODS;
extern STRING_METHODS gStringMethods;

struct STRING_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 EmptyFocusedBackground;  // The focused value's colours.
  UINT8 EmptyFocusedForeground;
  CHAR16 *Text;                  // Maximum + 1 characters.
  CHAR16 *SavedText;             // The text before an edit, Maximum + 1 characters.
  UINT16 ValueColumn;
  UINT16 Maximum;                // Characters.
  UINT16 ShownWidth;
  UINT8 FocusedForeground;       // The prompt's.
  UINT8 UnfocusedForeground;
  UINT8 RefreshCountdown;
};

EFI_STATUS EFIAPI StringCreate(VOID **Object);
EFI_STATUS EFIAPI StringDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI StringInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI StringDraw(VOID *Object);
EFI_STATUS EFIAPI StringHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI StringSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS EFIAPI StringGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);

//
// Password.
//
// String ids of the prompts and messages in the engine's package.
#define STRING_ID_INVALID_PASSWORD 20
#define STRING_ID_SUNDAY 60
#define STRING_ID_ENTER_CURRENT_PASSWORD 67
#define STRING_ID_CREATE_NEW_PASSWORD 68
#define STRING_ID_CONFIRM_NEW_PASSWORD 69
#define STRING_ID_CLEAR_OLD_PASSWORD 70
#define STRING_ID_ERROR_TITLE 71
#define STRING_ID_WARNING_TITLE 72
#define STRING_ID_INVALID_INPUT_RANGE 74

extern UINT8 *gPasswordPromptOpcode;
extern CONTROL_CALLBACK_RECORD gPasswordPromptRecord;

EFI_STATUS EFIAPI PasswordCreate(VOID **Object);
EFI_STATUS EFIAPI PasswordInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI PasswordDraw(VOID *Object);
EFI_STATUS EFIAPI PasswordHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI PasswordGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);

/** The change dialogue: current, new and confirmation prompts, then the commit. Always success. **/
EFI_STATUS ChangePassword(PASSWORD_OBJECT *Control);
/**
  One masked prompt.

  @param Text  In: the text to start with (may be null); out on success: a new text.

  @retval EFI_SUCCESS            Enter.
  @retval EFI_INVALID_PARAMETER  Esc.
  @retval other                  The box could not be created or initialised.
**/
EFI_STATUS PromptForPassword(PASSWORD_OBJECT *Control, EFI_STRING_ID PromptId, CHAR16 **Text);
BOOLEAN CheckCurrentPassword(PASSWORD_OBJECT *Control, const CHAR16 *Typed);
VOID UpperCaseString(CHAR16 *Text, UINTN Count);
BOOLEAN IsPasswordSet(VOID *Control);
/** The maximum of a password question in characters, taken as an 8-bit value. **/
UINT16 PasswordMaxSize(VOID *Control);

/** Frees the classes' shared buffers and puts every class table back. **/
VOID ResetControlClassState(VOID);

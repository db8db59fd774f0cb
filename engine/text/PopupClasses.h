// The text-mode popup classes: the popup window (a centred framed rectangle with a title and an
// optional legend), the edit box (a popup with a text-entry area, optionally masked), the message
// box (a title, a wrapped message and a row of buttons or a progress bar) and the list popup (a
// list with a scroll bar: the items of the post menu, or the options of a question).
#pragma once

#include "engine/text/TextObjects.h"
#include "engine/text/TextScreen.h"

//
// Records.
//

// The record a control fills before it calls its callback.
enum : UINT32 {
  CONTROL_CALLBACK_GOTO_PAGE = 1,
  CONTROL_CALLBACK_VALUE = 2,
  CONTROL_CALLBACK_PASSWORD = 7,
  CONTROL_CALLBACK_TAB = 8,
};
struct CONTROL_CALLBACK_RECORD {
  UINT32 Kind;        // CONTROL_CALLBACK_*.
  UINT32 RecordSize;  // Bytes of the record: 12 (kinds 1, 8), 32 (kind 2), 40 (kind 7).
  UINT32 Target;      // Page index, or variable index.
  UINT32 Offset;      // Byte offset of the value in the variable.
  UINT32 Size;        // Bytes of the value.
  UINT32 Reserved;
  VOID *Data;         // The new value; valid during the call only.
};
static_assert(sizeof(CONTROL_CALLBACK_RECORD) == 32);

#pragma pack(push, 1)
// The title and message of a confirmation or message box, by string id.
struct MESSAGE_BOX_TEXT {
  UINT16 FirstWord;       // 0.
  UINT16 TitleStringId;
  UINT32 Reserved1;
  UINT64 HiiHandle;       // All ones: the engine's own string package.
  UINT16 TextStringId;
  UINT16 Reserved2;
  UINT32 Reserved3;
};
#pragma pack(pop)
static_assert(sizeof(MESSAGE_BOX_TEXT) == 24);

// The record a message box writes its selection into before it calls its callback.
struct MESSAGE_BOX_RESULT {
  UINT64 Kind;        // 3.
  UINT64 Selection;
};

#pragma pack(push, 1)
// One entry of the post menu's item array.
struct POST_MENU_ITEM {
  UINT16 ItemStringId;  // 0: a separator line.
  UINT16 Reserved1;
  UINT16 HotKeyScanCode;
  UINT16 HotKeyUnicodeChar;
  UINT32 HotKeyShiftState;
  UINT32 HotKeyToggleState;  // Not read.
  EFI_STATUS(EFIAPI *Callback)(UINT64 Context, VOID *Popup, UINT16 *Index);  // Null: selecting ends the menu.
  UINT64 Context;
  UINT8 Attribute;      // POST_MENU_ITEM_*.
  UINT8 Reserved2[7];
};
#pragma pack(pop)
static_assert(sizeof(POST_MENU_ITEM) == 40);
static_assert(offsetof(POST_MENU_ITEM, Callback) == 16);
static_assert(offsetof(POST_MENU_ITEM, Attribute) == 32);

enum : UINT8 {
  POST_MENU_ITEM_NORMAL = 0,
  POST_MENU_ITEM_GRAYED = 1,
  POST_MENU_ITEM_HIDDEN = 2,
  POST_MENU_ITEM_HIDDEN_EXIT = 3,
};

// What SetItems of the list popup takes.
struct LIST_POPUP_MENU {
  UINT16 TitleStringId;
  UINT16 ItemCount;
  POST_MENU_ITEM *Items;
  UINT16 LegendStringId;
  CONTROL_INFO *Control;  // The popup's header, or null.
  UINT16 HiddenCount;
};

//
// Method tables.
//
typedef CONTROL_METHODS POPUP_WINDOW_METHODS;

typedef EFI_STATUS(EFIAPI *EDIT_BOX_SET_MASKED)(VOID *Object, BOOLEAN Masked);
typedef EFI_STATUS(EFIAPI *EDIT_BOX_SET_TEXT)(VOID *Object, const CHAR16 *Text);
struct EDIT_BOX_METHODS {
  CONTROL_METHODS Control;
  EDIT_BOX_SET_MASKED SetMasked;
  EDIT_BOX_SET_TEXT SetText;
};

typedef EFI_STATUS(EFIAPI *MESSAGE_BOX_SET_BUTTONS)(VOID *Object, UINT8 Style);
struct MESSAGE_BOX_METHODS {
  CONTROL_METHODS Control;
  MESSAGE_BOX_SET_BUTTONS SetButtons;
};

typedef EFI_STATUS(EFIAPI *LIST_POPUP_SET_ITEMS)(VOID *Object, const LIST_POPUP_MENU *Menu);
struct LIST_POPUP_METHODS {
  CONTROL_METHODS Control;
  LIST_POPUP_SET_ITEMS SetItems;
};

extern POPUP_WINDOW_METHODS gPopupWindowMethods;
extern EDIT_BOX_METHODS gEditBoxMethods;
extern MESSAGE_BOX_METHODS gMessageBoxMethods;
extern LIST_POPUP_METHODS gListPopupMethods;

//
// Objects.
//
struct POPUP_WINDOW_OBJECT {
  CONTROL_OBJECT Control;
  CHAR16 *Title;        // Owned.
  UINT8 BoxFlag;        // 1: a single-line box around the popup.
  UINT16 LegendFlag;    // Non-zero with a legend; the list popup's item mode.
  CHAR16 *Legend;       // Owned; lines end at CR, LF or CR LF.
  CHAR16 *ExtraText1;   // Texts derived classes may fill; owned.
  CHAR16 *ExtraText2;
  UINT8 Initialized;
};

struct EDIT_BOX_OBJECT {
  POPUP_WINDOW_OBJECT Popup;
  SCREEN_BUFFER *SavedScreen;  // Taken at Initialize, put back at Destroy.
  UINT8 Masked;
  UINT16 ShownLines;
  CHAR16 *BlankLine;     // Width - 2 blanks.
  UINT16 Maximum;        // Characters.
  CHAR16 *Text;          // Room for Maximum + 1 characters.
  CHAR16 *SavedText;     // The text before the first change.
  CHAR16 MaskCharacter;  // '*' when masked.
};

// Button sets of a message box (the low 4 bits of its style).
enum : UINT8 {
  MESSAGE_BOX_NO_BUTTONS = 0,
  MESSAGE_BOX_OK = 1,
  MESSAGE_BOX_OK_CANCEL = 2,
  MESSAGE_BOX_YES_NO = 3,
  MESSAGE_BOX_CUSTOM = 4,
  MESSAGE_BOX_PROGRESS = 5,
};

struct MESSAGE_BOX_OBJECT {
  POPUP_WINDOW_OBJECT Popup;
  SCREEN_BUFFER *SavedScreen;  // Taken while the graphical setup runs.
  LABEL_OBJECT *Label;         // Draws the message.
  UINT8 *LabelOpcode;          // The label's made-up SUBTITLE opcode (owned).
  UINT8 Style;                 // Bits 0-3 the buttons, bits 4-7 the message's alignment.
  UINT8 Selection;             // The highlighted button, 0 the first.
  CHAR16 *BottomText;          // Owned.
  UINT8 BoxType;               // Chooses the colours.
  UINT16 *ButtonIds;           // Custom button string ids (owned).
  UINT16 ButtonCount;
  UINT64 Percent;              // The progress bar's value.
};

struct LIST_POPUP_OBJECT {
  POPUP_WINDOW_OBJECT Popup;
  SCREEN_BUFFER *SavedScreen;  // Taken at layout, put back at Destroy.
  EFI_HII_HANDLE HiiHandle;
  UINT16 Current;
  UINT16 FirstShown;
  UINT16 LastShown;
  UINT16 ItemCount;
  CHAR16 **Options;            // Option mode: the option texts (owned).
  POST_MENU_ITEM *Items;       // Item mode: copies of the menu items (owned).
  UINT8 ScrollBar;
  UINT16 Done;                 // Set by the post menu to end its loop.
  UINT16 HiddenCount;          // Items of attribute 2 or 3, after the listed ones.
};

// Where the edit box's cursor belongs after a draw.
extern UINTN gEditCursorColumn;
extern UINTN gEditCursorRow;

//
// Popup window.
//
EFI_STATUS EFIAPI PopupWindowCreate(VOID **Object);
EFI_STATUS EFIAPI PopupWindowDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI PopupWindowInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI PopupWindowDraw(VOID *Object);
/** Draws a popup's title on Row: wrapped for PASSWORD and STRING opcodes, else " %s " centred. **/
VOID DrawPopupTitle(POPUP_WINDOW_OBJECT *Popup, const CHAR16 *Text, UINTN Row);

//
// Edit box.
//
EFI_STATUS EFIAPI EditBoxCreate(VOID **Object);
EFI_STATUS EFIAPI EditBoxDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI EditBoxInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI EditBoxDraw(VOID *Object);
EFI_STATUS EFIAPI EditBoxHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI EditBoxSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS EFIAPI EditBoxSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS EFIAPI EditBoxSetMasked(VOID *Object, BOOLEAN Masked);
EFI_STATUS EFIAPI EditBoxSetText(VOID *Object, const CHAR16 *Text);

/** Where a dialogue puts the console cursor after each handled action of its edit box. **/
typedef VOID (*EDIT_LOOP_CURSOR)(EDIT_BOX_OBJECT *Box, UINTN *Column, UINTN *Row);
/**
  Runs an edit box until Enter or Esc: its callback records the result in gTextEntryResult (0
  Enter, 1 Esc; 1 at once without an action object) with Record as its record. Each turn clears
  the pending action, draws and flushes, and after a handled action shows the cursor where Cursor
  says, in the box's colours. The action is cleared at the end (its key data may hold a secret).
**/
VOID RunEditBoxLoop(EDIT_BOX_OBJECT *Box, CONTROL_CALLBACK_RECORD *Record, EDIT_LOOP_CURSOR Cursor);

//
// Message box.
//
EFI_STATUS EFIAPI MessageBoxCreate(VOID **Object);
EFI_STATUS EFIAPI MessageBoxDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI MessageBoxInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI MessageBoxDraw(VOID *Object);
EFI_STATUS EFIAPI MessageBoxHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI MessageBoxSetButtons(VOID *Object, UINT8 Style);
/** The colours of a box type: foreground in the low 4 bits, background in the high 4 bits. **/
UINT8 MessageBoxColors(UINT8 BoxType);

// String ids of the buttons in the engine's package.
#define STRING_ID_BUTTON_OK 56
#define STRING_ID_BUTTON_CANCEL 57
#define STRING_ID_BUTTON_YES 58
#define STRING_ID_BUTTON_NO 59
// The widest message box.
#define MESSAGE_BOX_MAX_WIDTH 45

//
// List popup.
//
EFI_STATUS EFIAPI ListPopupCreate(VOID **Object);
EFI_STATUS EFIAPI ListPopupDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI ListPopupInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI ListPopupDraw(VOID *Object);
EFI_STATUS EFIAPI ListPopupHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI ListPopupSetItems(VOID *Object, const LIST_POPUP_MENU *Menu);
/** Sets the popup's title from a string id (none for 0xFFFF) and widens the popup to hold it. **/
VOID SetListPopupTitle(LIST_POPUP_OBJECT *Popup, EFI_STRING_ID TitleId);
/** Finishes the popup's geometry, colours and frame, and saves the screen under it once. **/
VOID FinishListPopupLayout(LIST_POPUP_OBJECT *Popup);
/** Whether an item can be selected: not a separator, neither grayed nor hidden. **/
BOOLEAN IsSelectableListItem(const LIST_POPUP_OBJECT *Popup, UINT16 Index);

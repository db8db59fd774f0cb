// The text back ends of the post-manager services: message boxes, the info box that closes by
// itself, the progress box, the post menu and the text-entry box, drawn with the text-mode popup
// classes on the text screen; and the engine's own confirmation boxes.
#pragma once

#include "engine/text/PopupClasses.h"

#pragma pack(push, 1)
// One exit key of ShowTextMessageBoxEx.
struct MESSAGE_BOX_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
};
static_assert(sizeof(MESSAGE_BOX_KEY) == 8);

// One field of ShowTextEntryBox.
struct TEXT_ENTRY_ITEM {
  UINT16 PromptStringId;
  UINT8 MaxLength;
  UINT8 CharacterClass;  // TEXT_ENTRY_CLASS_*; other values accept any character.
  UINT8 Masked;
  UINT8 Reserved[3];
  CHAR16 *Text;          // The initial text; receives the result.
};
static_assert(sizeof(TEXT_ENTRY_ITEM) == 16);
#pragma pack(pop)

enum : UINT8 {
  TEXT_ENTRY_CLASS_DIGITS = 1,
  TEXT_ENTRY_CLASS_LETTERS = 2,
  TEXT_ENTRY_CLASS_ALPHANUMERIC = 3,
  TEXT_ENTRY_CLASS_VALIDATED = 4,
};

// The caller's check of a typed character: TRUE accepts it.
typedef BOOLEAN(EFIAPI *TEXT_ENTRY_VALIDATE)(UINTN FieldIndex, CHAR16 Character, const CHAR16 *CurrentText);

// States of ShowTextProgressBox.
enum : UINT8 {
  PROGRESS_BOX_OPEN = 1,
  PROGRESS_BOX_UPDATE = 2,
  PROGRESS_BOX_CLOSE = 3,
};

// The box type bit of ShowTextMessageBoxEx that clears the text screen before the box.
#define MESSAGE_BOX_TYPE_CLEAR_SCREEN 0x1000
// The string ids the progress box always uses.
#define STRING_ID_PROGRESS_TITLE 118
#define STRING_ID_PROGRESS_TEXT 119
// A choice byte that no choice has been written to yet.
#define MESSAGE_BOX_NO_CHOICE 0xFF

// Shared state of the back ends.
extern MESSAGE_BOX_OBJECT *gInfoBox;
extern POST_MENU_ITEM *gPostMenuItems;
extern UINT8 gTextEntryResult;
extern UINTN gTextEntryFieldColumn;
extern UINT8 gMessageBoxExChoice;
extern UINT8 gEngineMessageBoxChoice;

/**
  A message box with a title, a text and a button style; waits for a button.

  @param Choice  Receives the chosen button (0 the first); may be null.

  @retval EFI_SUCCESS  The box was shown (Choice is 0xFF when it could not be).
  @retval other        The action object could not be created.
**/
EFI_STATUS ShowTextMessageBox(const CHAR16 *Title, const CHAR16 *Text, UINT8 ButtonStyle, UINT8 *Choice);

/**
  A message box with a bottom text, a box type, custom buttons and exit keys.

  @retval EFI_SUCCESS            The box was shown and closed.
  @retval EFI_NOT_READY          The system table has no console input.
  @retval EFI_INVALID_PARAMETER  A null title or text, or custom buttons or exit keys without
                                 their array.
  @retval EFI_UNSUPPORTED        Custom buttons and more than 4 of them.
  @retval EFI_OUT_OF_RESOURCES   The box could not be created.
  @retval other                  The box's initialisation failed.
**/
EFI_STATUS ShowTextMessageBoxEx(const CHAR16 *Title, const CHAR16 *Text, const CHAR16 *BottomText, UINT16 BoxType,
                                UINT8 ButtonStyle, const UINT16 *ButtonIds, UINT16 ButtonCount,
                                const MESSAGE_BOX_KEY *ExitKeys, UINT16 ExitKeyCount, UINT8 *Choice,
                                MESSAGE_BOX_KEY *KeyPressed);

/**
  Opens (1), updates (2) or closes (3) a progress box.

  @param Box         Receives the box at open; names it at update and close.
  @param KeyPressed  At update, receives a key pressed meanwhile (zero when none); may be null.

  @retval EFI_SUCCESS      Done (any other state does nothing).
  @retval EFI_UNSUPPORTED  The box could not be created, or an update without a box.
  @retval other            The box's initialisation failed.
**/
EFI_STATUS ShowTextProgressBox(UINT8 State, const CHAR16 *Title, const CHAR16 *Text, const CHAR16 *BottomText,
                               UINT64 Percent, VOID **Box, MESSAGE_BOX_KEY *KeyPressed);

/**
  A box without buttons that closes by itself after TimeoutSeconds (never with 0).

  @param Event  Receives the box's timer; may be null with a timeout of 0.

  @retval EFI_SUCCESS            The box is on the screen.
  @retval EFI_OUT_OF_RESOURCES   The box could not be created.
  @retval EFI_INVALID_PARAMETER  A timeout without an Event.
  @retval other                  The timer could not be created or set.
**/
EFI_STATUS ShowTextInfoBox(const CHAR16 *Title, const CHAR16 *Text, UINTN TimeoutSeconds, EFI_EVENT *Event);

/**
  A menu of the caller's items; waits until an item is chosen or the menu is left.

  @param Selection  In: the entry that is current first; out: the index of the chosen item in
                    the caller's array.

  @retval EFI_SUCCESS            An item was chosen.
  @retval EFI_ABORTED            Esc, or the hot key of an exit item.
  @retval EFI_INVALID_PARAMETER  A null Items or Selection.
  @retval EFI_UNSUPPORTED        No item can be selected.
  @retval EFI_OUT_OF_RESOURCES   Memory is short.
**/
EFI_STATUS ShowTextPostMenu(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, EFI_STRING_ID LegendId,
                            POST_MENU_ITEM *Items, UINT16 ItemCount, UINT16 *Selection);

/**
  A popup of text-entry fields.

  @retval EFI_SUCCESS            Accepted: every item's Text holds its field's text.
  @retval EFI_ABORTED            Cancelled with Esc; the Text buffers are untouched.
  @retval EFI_INVALID_PARAMETER  A null handle or items, or an item without Text or MaxLength.
  @retval EFI_UNSUPPORTED        The popup does not fit on the screen, or the caller runs above
                                 TPL_APPLICATION (the box lowers the priority to wait for keys).
  @retval EFI_OUT_OF_RESOURCES   Memory is short, or no action object could be created.
**/
EFI_STATUS ShowTextEntryBox(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID TitleId, TEXT_ENTRY_ITEM *Items, UINT16 ItemCount,
                            TEXT_ENTRY_VALIDATE Validate);

/**
  The engine's own message box over a text record of its string package.

  @return The chosen button, or 0xFF when the box could not be shown.
**/
UINT8 ShowEngineMessageBox(const MESSAGE_BOX_TEXT *Text, UINT8 ButtonStyle);

/** The input loop of a message box over gActionObject; returns the choice. **/
UINT8 RunMessageBoxLoop(MESSAGE_BOX_OBJECT *Box);

/** Draws a field of the text-entry box: label, brackets and the (masked) text. **/
EFI_STATUS EFIAPI DrawTextEntryField(VOID *Object);

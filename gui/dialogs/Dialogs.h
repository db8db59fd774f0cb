// The GUI's modal dialogs: the message box, the popup list (one entry of a post menu), the
// progress box and the text-input dialog. Each is a page of layout nodes shown over the current
// page and run by a nested modal loop; three of them stand in for the post manager's screen
// services while the graphical setup runs.
#pragma once

#include "engine/text/PopupClasses.h"
#include "platform/Uefi/Uefi.h"

struct LAYOUT_NODE;
struct LAYOUT_ITEM_DATA;

// 1 while a dialog (message box, popup list, progress box, text input) runs its modal loop.
extern UINT8 gDialogActive;
// The index of the popup list's chosen row.
extern UINT16 gPopupListIndex;
// 1 when a row of the popup list was activated.
extern UINT8 gPopupListChosen;

// The message box's answer: 0 the first button (Ok or Yes), 1 the second or closed otherwise.
extern UINT32 gMessageBoxResult;

// The popup list's page and the rows it offers (read by the list box's value binding).
extern LAYOUT_NODE *gPopupListPage;
extern UINT16 gPopupListItemCount;
extern UINT16 *gPopupListStringIds;
extern VOID *gPopupListHiiHandle;
extern LAYOUT_ITEM_DATA *gPopupListSavedItemData;

// The progress box's page, its percent cell (read by the progress bar's value binding) and the
// dots that follow a full percent.
extern LAYOUT_NODE *gProgressPage;
extern INT64 *gProgressValue;
extern UINT8 gProgressDots;

// The text-input dialog's page and the caller's buffer with its maximum length in characters.
extern LAYOUT_NODE *gTextInputPage;
extern CHAR16 *gTextInputBuffer;
extern UINT64 gTextInputMaxLength;

// Message box types.
#define MESSAGE_BOX_OK 1
#define MESSAGE_BOX_YES_NO 3

// The popup list's request: its title, its legend and a copy of the caller's items, the offered
// ones first.
struct POPUP_LIST_REQUEST {
  UINT16 TitleStringId;
  UINT16 LegendStringId;
  UINT16 Count;
  UINT16 HiddenCount;  // Items at the end that are not offered.
  POST_MENU_ITEM *Items;
};

/** Shows the message box of a type (1 Ok, 3 Yes/No, other Ok/Cancel); answers gMessageBoxResult. **/
UINT32 ShowMessageBox(const MESSAGE_BOX_TEXT *Box, UINT8 Type);
EFI_STATUS ShowMessageById(UINT16 TitleStringId, const CHAR16 *Text, UINT8 Type, UINT8 *Answer);
EFI_STATUS ShowMessageByStringIds(UINT16 TitleStringId, UINT16 QuestionStringId, UINT8 Type, UINT8 *Answer);
/** The post manager's DisplayMessageBox while the graphical setup runs; Answer may be null. **/
EFI_STATUS EFIAPI ShowMessageText(CHAR16 *Title, CHAR16 *Text, UINT8 Type, UINT8 *Answer);

/**
  The post manager's DisplayPostMenu while the graphical setup runs: offers the items whose
  attribute is neither 2 nor 3 (an item of string id 1 is marked 2 in the caller's array).

  @retval EFI_SUCCESS            *Selection is the chosen item's index in Items.
  @retval EFI_UNSUPPORTED        Nothing was chosen.
  @retval EFI_INVALID_PARAMETER  Items or Selection is null.
  @retval EFI_OUT_OF_RESOURCES   Nothing was shown.
**/
EFI_STATUS EFIAPI ShowPopupList(VOID *HiiHandle, UINT16 TitleStringId, UINT16 LegendStringId, VOID *Items,
                                UINT16 ItemCount, UINT16 *Selection);
UINT16 RunPopupList(VOID *HiiHandle, POPUP_LIST_REQUEST *List);
EFI_STATUS BuildPopupListPage(VOID);
VOID AttachPopupListControl(LAYOUT_NODE *Node, const LAYOUT_ITEM_DATA *ItemData);
VOID SetPopupListTexts(const MESSAGE_BOX_TEXT *Box);
UINTN OnPopupListOk(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument);
UINTN OnPopupListCancel(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument);

/**
  The post manager's DisplayProgressBox while the graphical setup runs: paints the progress page
  in one turn of the modal loop. State 1 opens, 2 updates (Box must not be null), 3 closes.

  @retval EFI_NOT_READY    The system table has no console output.
  @retval EFI_UNSUPPORTED  An update without a box.
**/
EFI_STATUS EFIAPI DisplayProgressBoxGui(UINT8 State, CHAR16 *Title, CHAR16 *Text, CHAR16 *Legend, UINTN Percent,
                                        VOID **Box, VOID *Key);
EFI_STATUS ShowProgressBox(UINT8 State, CHAR16 *Title, CHAR16 *Text, CHAR16 *Legend, UINTN Percent, VOID **Box);
EFI_STATUS BuildProgressPage(VOID);
VOID SetProgressPageTexts(const MESSAGE_BOX_TEXT *Box, UINT16 PercentStringId);
/** The post manager's progress bar slots while the graphical setup runs: they do nothing. **/
EFI_STATUS EFIAPI InitProgressBarGui(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Steps);
EFI_STATUS EFIAPI StepProgressBarGui(VOID);

/** A modal edit box; the typed text is left in Buffer (at most MaximumLength characters). **/
VOID *ShowTextInputDialog(VOID *HiiHandle, UINT16 TitleStringId, UINT16 PromptStringId, CHAR16 *Buffer,
                          UINT64 MaximumLength);
EFI_STATUS BuildTextInputPage(VOID);
UINTN OnTextInputOk(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument);
UINTN OnTextInputClose(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument);

VOID ResetDialogState(VOID);

/** Closes the running dialog: its modal loop ends at the end of the turn (nothing without an application). **/
VOID EndModalLoop(VOID);

// What the edit controls use of the text console (the outside input panel): its floating window
// and the panel's modes; ShowInputPanel and HideInputPanel are the console's (TextConsole.h).
class CWindow;
extern CWindow *gTextConsoleWindow;
#define MESSAGE_BOX_TYPE_OK 1
// Input panel modes: 1 decimal digits, 2 hexadecimal digits, 3 text, others none.
#define INPUT_PANEL_MODE_NONE 0
#define INPUT_PANEL_MODE_DECIMAL 1
#define INPUT_PANEL_MODE_HEX 2
#define INPUT_PANEL_MODE_TEXT 3
EFI_STATUS ShowInputPanel(UINT32 Mode);
EFI_STATUS HideInputPanel(VOID);

// The state of the GUI's modal dialogs that widgets read and write while a dialog runs its
// nested modal loop: whether a dialog runs, and the popup list's choice.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// 1 while a dialog (message box, popup list, progress box, text input) runs its modal loop.
extern UINT8 gDialogActive;
// The index of the popup list's chosen row.
extern UINT16 gPopupListIndex;
// 1 when a row of the popup list was activated.
extern UINT8 gPopupListChosen;

// What the edit controls use of the dialogs and the text console (the outside input panel).
#include "engine/text/PopupClasses.h"

class CWindow;

// The answer of the last message box: 0 for its first button.
extern UINT32 gMessageBoxResult;
// The text console's floating window, null until the console is made.
extern CWindow *gTextConsoleWindow;

// Message box types of ShowMessageBox: 1 "Ok"; 3 "Yes" and "No"; any other "Ok" and "Cancel".
#define MESSAGE_BOX_TYPE_OK 1

/** Shows a message box in its own modal loop; the answer (gMessageBoxResult). **/
UINT32 ShowMessageBox(const MESSAGE_BOX_TEXT *Box, UINT32 Type);

// Input panel modes: 1 decimal digits, 2 hexadecimal digits, 3 text, others none.
#define INPUT_PANEL_MODE_NONE 0
#define INPUT_PANEL_MODE_DECIMAL 1
#define INPUT_PANEL_MODE_HEX 2
#define INPUT_PANEL_MODE_TEXT 3

/** Opens the text console's input panel in a mode; its failure to be made is returned. **/
EFI_STATUS ShowInputPanel(UINT32 Mode);
/** Closes the panel an edit box opened (a panel the console's toggle opened stays); 0. **/
EFI_STATUS HideInputPanel(VOID);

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

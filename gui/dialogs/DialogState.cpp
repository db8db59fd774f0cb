// The dialog state that widgets and the screens' bindings read and write while a dialog runs its
// nested modal loop: whether a dialog runs, the popup list's rows and choice, the progress cell,
// the text-input buffer. Kept apart from the dialogs so that both link it without the dialogs'
// pages.
#include "gui/dialogs/Dialogs.h"

UINT8 gDialogActive = 0;
UINT16 gPopupListIndex = 0;
UINT8 gPopupListChosen = 0;
UINT32 gMessageBoxResult = 1;
LAYOUT_NODE *gPopupListPage = nullptr;
UINT16 gPopupListItemCount = 0;
UINT16 *gPopupListStringIds = nullptr;
VOID *gPopupListHiiHandle = nullptr;
LAYOUT_ITEM_DATA *gPopupListSavedItemData = nullptr;
LAYOUT_NODE *gProgressPage = nullptr;
INT64 *gProgressValue = nullptr;
UINT8 gProgressDots = 0;
LAYOUT_NODE *gTextInputPage = nullptr;
CHAR16 *gTextInputBuffer = nullptr;
UINT64 gTextInputMaxLength = 0;

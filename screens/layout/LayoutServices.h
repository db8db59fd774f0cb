// The screens' page services that every page and dialog goes through: showing a page, the
// refresh of its dirty nodes, the page the session shows, the shared confirmation popup, and the
// item handler's support for the GUI's dialogs.
#pragma once

#include "engine/text/PopupClasses.h"
#include "screens/layout/LayoutTree.h"

// The node last shown and its item data; set while a page other than the last one is shown.
extern LAYOUT_NODE *gShownPageNode;
extern LAYOUT_ITEM_DATA *gShownPageItemData;
extern UINT8 gPageShownFlag;
// The regular page that the session shows and the item data of its focused item: dialogs and
// popups show it again when they end.
extern LAYOUT_NODE *gCurrentPageNode;
extern VOID *gCurrentPageFocus;

/** Applies the pending dirty levels of a subtree once and clears them. **/
VOID RefreshLayoutTree(LAYOUT_NODE *Node);

/** Shows the session's current page again with its focused item. **/
VOID ShowCurrentPage(VOID);

//
// The confirmation popup.
//
#define CONFIRM_POPUP_KIND 0x10100
#define CONFIRM_LOCAL_TITLE 65
#define CONFIRM_LOCAL_QUESTION 66
#define CONFIRM_LOCAL_OK 67
#define CONFIRM_LOCAL_CANCEL 68

// Actions the popup's buttons carry out.
#define CONFIRM_ACTION_CLOSE 20         // Close the popup only.
#define CONFIRM_ACTION_NOTICE 21        // A notice: both buttons go back to the current page.
#define CONFIRM_ACTION_MESSAGE_BOX 22   // The GUI message box: the answer ends the modal loop.

// The kind data of the popup's labels and buttons: the static item's text and handler, with the
// button's action in the word between them.
struct LAYOUT_CONFIRM_KIND_DATA {
  UINT16 StringId;
  UINT16 Reserved;
  UINT32 Action;
  ITEM_EVENT_CALLBACK Handler;
};
static_assert(sizeof(LAYOUT_CONFIRM_KIND_DATA) == sizeof(LAYOUT_STATIC_KIND_DATA));
static_assert(offsetof(LAYOUT_CONFIRM_KIND_DATA, Handler) == offsetof(LAYOUT_STATIC_KIND_DATA, Handler));

// The popup's root (item kind 0x10100); null until it is built.
extern LAYOUT_NODE *gConfirmPopupRoot;
// The popup's property table (the look's, copied); the Ok-only message box moves the first
// button in it.
LAYOUT_PROPERTY *ConfirmPopupProperties(VOID);
// The entry of that table that holds the first button's X.
LAYOUT_PROPERTY *ConfirmPopupOkXProperty(VOID);

/** Builds the popup page anew from its table (the previous tree and its widgets are dropped). **/
EFI_STATUS BuildConfirmPopupPage(VOID);
/** Gives the popup a text and an action; nothing unless the root exists with kind 0x10100. **/
VOID FillConfirmPopup(const MESSAGE_BOX_TEXT *Text, UINT32 Action);
UINTN OnConfirmPopupOk(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);
UINTN OnConfirmPopupCancel(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);

//
// The post manager's screen services while the graphical setup runs.
//
/** Points the message box, post menu, progress box and progress bar slots at the GUI's. **/
VOID InstallGuiPostManagerSlots(VOID);
/** Gives the slots back as they were before InstallGuiPostManagerSlots. **/
VOID RestorePostManagerSlots(VOID);

VOID ResetLayoutServicesState(VOID);

// The password popup editor: a popup page of three masked edit boxes ("Enter Current Password",
// "Create New Password", "Confirm New Password") over an engine PASSWORD control. The screens
// open it, pass it the keys typed into its fields and show its verdicts; on Ok it checks the
// typed texts and stores the new password in the variable cache (the engine's own password
// variable in its salted one-way form) or hands a hard-disk password to the drive security.
// Every typed copy is wiped before its buffer is freed.
#pragma once

#include "engine/forms/Records.h"
#include "screens/layout/LayoutTree.h"

// Local ids of the page's rows.
#define POPUP_EDITOR_ROOT 24
#define POPUP_EDITOR_BACKDROP 25
#define POPUP_EDITOR_BAND 26
#define POPUP_EDITOR_TITLE 27
#define POPUP_EDITOR_LIST 28
#define POPUP_EDITOR_CURRENT_PANEL 29
#define POPUP_EDITOR_CURRENT_LABEL 30
#define POPUP_EDITOR_CURRENT_FIELD 31
#define POPUP_EDITOR_NEW_PANEL 32
#define POPUP_EDITOR_NEW_LABEL 33
#define POPUP_EDITOR_NEW_FIELD 34
#define POPUP_EDITOR_CONFIRM_PANEL 35
#define POPUP_EDITOR_CONFIRM_LABEL 36
#define POPUP_EDITOR_CONFIRM_FIELD 37
#define POPUP_EDITOR_OK_BUTTON 38
#define POPUP_EDITOR_CANCEL_BUTTON 39
#define POPUP_EDITOR_ROWS 16

// Kind codes of the page's item data.
#define POPUP_EDITOR_KIND_ROOT 0x10140
#define POPUP_EDITOR_KIND_TEXT 0x10030
#define POPUP_EDITOR_KIND_FIELD 0x10141
#define POPUP_EDITOR_KIND_BOUND_FIELD 0x10002

// Verdicts of a commit (gPopupEditorResult).
#define POPUP_EDITOR_CHANGED 1
#define POPUP_EDITOR_ASK_CLEAR 2
#define POPUP_EDITOR_INVALID 3
#define POPUP_EDITOR_INVALID_CURRENT 4

// Action codes of the verdict popups.
#define POPUP_EDITOR_ACTION_CLEAR 18
#define POPUP_EDITOR_ACTION_RETRY 19

// Strings of the page and its verdicts.
#define POPUP_EDITOR_STRING_TITLE 19
#define POPUP_EDITOR_STRING_INVALID 20
#define POPUP_EDITOR_STRING_OK 56
#define POPUP_EDITOR_STRING_CANCEL 57
#define POPUP_EDITOR_STRING_CURRENT 67
#define POPUP_EDITOR_STRING_NEW 68
#define POPUP_EDITOR_STRING_CONFIRM 69
#define POPUP_EDITOR_STRING_CLEAR 70
#define POPUP_EDITOR_STRING_ERROR 71
#define POPUP_EDITOR_STRING_WARNING 72
#define POPUP_EDITOR_STRING_INVALID_CURRENT 680

// The variable-table indexes whose passwords are folded to upper case: the engine's own password
// variable and the drive security state.
#define POPUP_EDITOR_PASSWORD_VARIABLE 5
#define POPUP_EDITOR_HDD_VARIABLE 6

extern LAYOUT_NODE *gPopupEditorPage;
extern CHAR16 *gPopupEditorCurrentText;
extern CHAR16 *gPopupEditorNewText;
extern CHAR16 *gPopupEditorConfirmText;
extern UINT64 gPopupEditorCurrentLength;
extern UINT64 gPopupEditorNewLength;
extern UINT64 gPopupEditorConfirmLength;
extern UINT8 gPopupEditorPasswordInstalled;
extern UINT64 gPopupEditorResult;

/**
  Builds the page (the old one, with its widgets and typed texts, goes first); the root goes to
  gPopupEditorPage.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES (no page)
**/
EFI_STATUS BuildPopupEditorPage(VOID);

/** Binds the fields of a subtree to the password item: copies of its item data, the current row's visibility. **/
VOID BindPopupEditorFields(LAYOUT_NODE *Node, LAYOUT_ITEM_DATA *ItemData);

/** Whether the item's password control has a stored password (its field's first character is not 0). **/
BOOLEAN IsPasswordInstalledForItem(LAYOUT_ITEM_DATA *ItemData);

/** A printable character or Backspace typed into a field of the subtree whose item data is ItemData. **/
VOID ApplyKeyToPopupEditor(LAYOUT_NODE *Node, LAYOUT_ITEM_DATA *ItemData, CHAR16 Character, KEY_ACTION Action);

/** Checks the typed texts and stores the new password; the verdict (gPopupEditorResult). **/
UINT64 CommitPopupEditor(LAYOUT_NODE *Node);

/**
  Stores Text (empty: clears the password) for the control as a commit does: the old value kept for
  the driver, the drive security first, else the variable cache in the stored form of the control's
  variable; then the security page refresh and the driver callback.

  @retval EFI_SUCCESS           Stored.
  @retval EFI_OUT_OF_RESOURCES  No pool for the stored form.
  @retval other                 The variable cache's refusal (nothing stored).
**/
EFI_STATUS StorePopupEditorPassword(CONTROL_INFO *Control, const CHAR16 *Text);

/** The event callbacks of the Ok and Cancel buttons. **/
UINTN OnPopupEditorOk(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);
UINTN OnPopupEditorCancel(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument);

/**
  The verdict popups' buttons. Reopen binds the editor again to the password item of the last
  binding (what was typed is dropped) and shows it. Clear stores the cleared password (the field's
  width of zero bytes) for that item as a commit stores one and shows the current page; a store
  that fails shows "Invalid Password" instead.
**/
VOID ReopenPopupEditor(VOID);
EFI_STATUS ClearPopupEditorPassword(VOID);

/** Wipes and frees the typed texts of the fields of a subtree. **/
VOID ClearPopupEditorFields(LAYOUT_NODE *Node);

/** Frees the page and the module buffers (wiped) and clears the module state. **/
VOID ResetPopupEditorState(VOID);

// What the engine calls and reads of the setup screens: the graphical session, the hot-key
// handlers of gHotKeyTable, the handler of HOOK_SETUP_INIT that the screens attach, and the page
// globals that the engine's page code reads.
#pragma once

#include "engine/Keys.h"
#include "platform/Uefi/Uefi.h"

/**
  Runs one graphical setup session on the caller's thread until the user leaves setup; resets
  the system when a reset is pending at the end, otherwise returns.

  @retval EFI_SUCCESS    The session ended without a reset.
  @retval EFI_NOT_FOUND  There is no graphics output or no pointer-device protocol.
**/
[[nodiscard]] EFI_STATUS RunGuiSession(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

/**
  Sets the first mode of the graphics output that RunGuiSession located whose horizontal
  resolution is 1024 pixels. The argument is not used.

  @retval EFI_SUCCESS    The mode is set.
  @retval EFI_NOT_FOUND  No graphics output was located, or it has no such mode.
**/
EFI_STATUS SelectGuiVideoMode(VOID *Unused);

// Hot-key handlers of gHotKeyTable; each is called with three null arguments, result not used.
EFI_STATUS EFIAPI OnHotKeyFavorites(VOID *Argument1, VOID *Argument2, VOID *Argument3);          // F3
EFI_STATUS EFIAPI OnHotKeyToggleMode(VOID *Argument1, VOID *Argument2, VOID *Argument3);         // F7
EFI_STATUS EFIAPI OnHotKeyBootMenu(VOID *Argument1, VOID *Argument2, VOID *Argument3);           // F8
EFI_STATUS EFIAPI OnHotKeySearch(VOID *Argument1, VOID *Argument2, VOID *Argument3);             // F9
EFI_STATUS EFIAPI OnHotKeyScreenshot(VOID *Argument1, VOID *Argument2, VOID *Argument3);         // F12
EFI_STATUS EFIAPI OnHotKeyFanControl(VOID *Argument1, VOID *Argument2, VOID *Argument3);         // F6
EFI_STATUS EFIAPI OnHotKeySaveAndExit(VOID *Argument1, VOID *Argument2, VOID *Argument3);        // F10
EFI_STATUS EFIAPI OnHotKeyPreviousValues(VOID *Argument1, VOID *Argument2, VOID *Argument3);     // F2
EFI_STATUS EFIAPI OnHotKeyOptimizedDefaults(VOID *Argument1, VOID *Argument2, VOID *Argument3);  // F5
EFI_STATUS EFIAPI OnHotKeyGeneralHelp(VOID *Argument1, VOID *Argument2, VOID *Argument3);        // F1
EFI_STATUS EFIAPI OnHotKeyEscape(VOID *Argument1, VOID *Argument2, VOID *Argument3);             // Esc

// Handler of HOOK_SETUP_INIT: the graphical session takes the engine's date, time and numeric
// control classes over by overwriting slots of their method tables.
VOID EFIAPI InstallGuiDateTimeHandlers(VOID);

// The engine page that the screens show.
extern UINT32 gCurrentGuiPageIndex;
// The page that lists the formsets of other drivers.
extern UINT16 gFormsetHostPageIndex;
// Set when the session must end with a reset.
extern UINT8 gResetRequired;

// The screens' actions that special controls run by code: rows end at code 0xFF.
typedef VOID (*SPECIAL_ACTION_HANDLER)(VOID);
struct SPECIAL_ACTION_ROW {
  UINT64 Code;
  SPECIAL_ACTION_HANDLER Handler;
};
static_assert(sizeof(SPECIAL_ACTION_ROW) == 16);
extern const SPECIAL_ACTION_ROW gSpecialActionHandlers[];

// What a driver's action request asks of the screens: the confirmations of the confirmation
// popup ("Reset Without Saving", "Save & Exit Setup", "Exit Without Saving"), and leaving the form
// shown in advanced mode (EFI_UNSUPPORTED when it went to the parent page or no page node exists).
VOID ConfirmResetWithoutSaving(VOID);
VOID ConfirmSaveAndExit(VOID);
VOID ConfirmExitWithoutSaving(VOID);
EFI_STATUS ExitCurrentForm(VOID);

// A layout tree's node (the screens' record).
struct LAYOUT_NODE;

// The node of an engine page in the advanced-mode tree, or null; its item data points at the
// page's PAGE_INFO.
LAYOUT_NODE *FindAdvancedPageNode(UINT16 PageIndex);

// After a formset is parsed again: points the advanced-mode page nodes and their item nodes at
// the records of the new page table, creating items for new controls. The old tables are still
// allocated during the call.
VOID RebindAdvancedPageNodes(const VOID *PageTable);

// Advanced-mode page nodes whose pages were removed with their formset: the engine appends them,
// the screens drop the nodes and empty the list.
extern LAYOUT_NODE **gRemovedPageNodes;
extern UINT64 gRemovedPageNodeCount;

// A page show requested from outside the current handler; the GUI main loop shows it at its
// next turn and clears Pending.
struct PENDING_PAGE_SHOW {
  UINT8 Pending;
  LAYOUT_NODE *Node;
  VOID *Argument;  // Item data to focus, or null.
};
extern PENDING_PAGE_SHOW gPendingPageShow;

// Shows the page of a layout root over the page layer, focusing the control of ItemData when
// given. A null node does nothing.
VOID ShowLayoutPage(LAYOUT_NODE *Root, VOID *ItemData);

// The GUI's fonts, loaded by the screens' session: entry 0 is the default typeface; a text picks
// the entry whose GUID is its font key. Up to GUI_FONT_MAX entries.
class SkTypeface;
class SkMemoryStream;
#define GUI_FONT_MAX 3
struct GUI_FONT_ENTRY {
  EFI_GUID Guid;
  VOID *Data;
  SkTypeface *Typeface;
  SkMemoryStream *Stream;
};
static_assert(sizeof(GUI_FONT_ENTRY) == 40);
extern GUI_FONT_ENTRY *gFontTable;
extern UINT16 gFontCount;

// The screen's width / 1024 and height / 768 (1.0 on a 1024 x 768 screen): lengths and font
// sizes of the layout tables are scaled by them.
extern float gLayoutScaleX;
extern float gLayoutScaleY;

// The user-profile tool that the setup-variable access service runs from outside setup: the page
// the screens show and its focus (kept and shown again around the profile page), the layout
// tree operations, the toolkit's message and text-input dialogs and its modal loop, and the
// toolkit's busy bits.
extern LAYOUT_NODE *gCurrentPageNode;
extern VOID *gCurrentPageFocus;
/** Removes the widgets of a layout tree from their parent window and clears its widget pointers. **/
VOID DetachLayoutWidgets(LAYOUT_NODE *Root);
/** Frees what the nodes of a layout tree own; the root's own memory stays with the caller. **/
VOID FreeLayoutTree(LAYOUT_NODE *Root);
/** A message dialog of a title and text (Type 1: Ok); Result receives the button, may be null. **/
VOID ShowMessageText(const CHAR16 *Title, const CHAR16 *Text, UINTN Type, UINTN *Result);
/** The text-input dialog; the five arguments are the dialog's own. **/
EFI_STATUS ShowTextInputDialog(VOID *Argument1, VOID *Argument2, VOID *Argument3, VOID *Argument4, VOID *Argument5);
/** Runs a nested modal loop of the GUI application until a dialog or page ends it. **/
VOID RunGuiModalLoop(VOID);
// Bit 0 while a string edit box commits on '+', bit 1 on '-'.
extern UINT64 gGuiBusyFlags;

// The page that the edit box's range message returns to (the one ShowLayoutPage showed most
// recently), and the confirmation popup that the text input and the password editor fill.
struct MESSAGE_BOX_TEXT;
extern LAYOUT_NODE *gShownPageNode;
// The confirmation popup's root, null until the screens build it.
extern LAYOUT_NODE *gConfirmPopupRoot;
// Fills the confirmation popup's title, question and buttons; nothing without the popup.
VOID FillConfirmPopup(const MESSAGE_BOX_TEXT *Text, UINT32 ActionCode);
// Re-reads the engine state of the page's engine items and refreshes their controls.
VOID RefreshEngineItemStates(LAYOUT_NODE *Root, UINTN Argument);

// Recording fakes of the screens seam.
#include "engine/seams/ScreensSeam.h"
#include "engine/session/SetupSession.h"
#include "tests/support/engine/ScreensSeamFake.h"
#include "engine/text/PopupClasses.h"
#include "tests/support/engine/SeamFakeLog.h"

UINT32 gCurrentGuiPageIndex = 0;
UINT16 gFormsetHostPageIndex = 0;
UINT8 gResetRequired = 0;
const SPECIAL_ACTION_ROW gSpecialActionHandlers[] = {{0xFF, nullptr}};

std::function<void()> gFakeGuiSessionBody;

// As the graphical session's start-up does, it signals the setup entry (the setup password);
// then the test's body of the session runs.
EFI_STATUS RunGuiSession(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SignalEnterSetup();
  if (gFakeGuiSessionBody) {
    gFakeGuiSessionBody();
  }
  return fakes::Record("RunGuiSession");
}
EFI_STATUS SelectGuiVideoMode(VOID *Unused) { return fakes::Record("SelectGuiVideoMode"); }

EFI_STATUS EFIAPI OnHotKeyFavorites(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyFavorites"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyFavorites");
}
EFI_STATUS EFIAPI OnHotKeyToggleMode(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyToggleMode"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyToggleMode");
}
EFI_STATUS EFIAPI OnHotKeyBootMenu(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyBootMenu"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyBootMenu");
}
EFI_STATUS EFIAPI OnHotKeySearch(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeySearch"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeySearch");
}
EFI_STATUS EFIAPI OnHotKeyScreenshot(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyScreenshot"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyScreenshot");
}
EFI_STATUS EFIAPI OnHotKeyFanControl(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyFanControl"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyFanControl");
}
EFI_STATUS EFIAPI OnHotKeySaveAndExit(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeySaveAndExit"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeySaveAndExit");
}
EFI_STATUS EFIAPI OnHotKeyPreviousValues(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyPreviousValues"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyPreviousValues");
}
EFI_STATUS EFIAPI OnHotKeyOptimizedDefaults(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyOptimizedDefaults"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyOptimizedDefaults");
}
EFI_STATUS EFIAPI OnHotKeyGeneralHelp(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyGeneralHelp"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyGeneralHelp");
}
EFI_STATUS EFIAPI OnHotKeyEscape(VOID *Argument1, VOID *Argument2, VOID *Argument3) {
  fakes::Arguments()["OnHotKeyEscape"] = {Argument1, Argument2, Argument3};
  return fakes::Record("OnHotKeyEscape");
}

VOID EFIAPI InstallGuiDateTimeHandlers(VOID) { fakes::Record("InstallGuiDateTimeHandlers"); }

PENDING_PAGE_SHOW gPendingPageShow = {0, nullptr, nullptr};

VOID ShowLayoutPage(LAYOUT_NODE *Root, VOID *ItemData) {
  fakes::Arguments()["ShowLayoutPage"] = {Root, ItemData};
  fakes::Record("ShowLayoutPage");
}

// The GUI's fonts and layout scale: tests fill them (tests/support/gui loads the driver's fonts).
GUI_FONT_ENTRY *gFontTable = nullptr;
UINT16 gFontCount = 0;
float gLayoutScaleX = 1.0f;
float gLayoutScaleY = 1.0f;

// The advanced-mode tree: FindAdvancedPageNode answers the node scripted as its result (0: none)
// and records the page index it was asked for.
LAYOUT_NODE *FindAdvancedPageNode(UINT16 PageIndex) {
  fakes::Arguments()["FindAdvancedPageNode"] = {reinterpret_cast<const void *>(static_cast<uintptr_t>(PageIndex))};
  return reinterpret_cast<LAYOUT_NODE *>(static_cast<uintptr_t>(fakes::Record("FindAdvancedPageNode")));
}
VOID RebindAdvancedPageNodes(const VOID *PageTable) {
  fakes::Arguments()["RebindAdvancedPageNodes"] = {PageTable};
  fakes::Record("RebindAdvancedPageNodes");
}
LAYOUT_NODE **gRemovedPageNodes = nullptr;
UINT64 gRemovedPageNodeCount = 0;

VOID ConfirmResetWithoutSaving(VOID) { fakes::Record("ConfirmResetWithoutSaving"); }
VOID ConfirmSaveAndExit(VOID) { fakes::Record("ConfirmSaveAndExit"); }
VOID ConfirmExitWithoutSaving(VOID) { fakes::Record("ConfirmExitWithoutSaving"); }
EFI_STATUS ExitCurrentForm(VOID) { return fakes::Record("ExitCurrentForm"); }

// The user-profile tool's screens and dialogs: each records its call.
LAYOUT_NODE *gCurrentPageNode = nullptr;
VOID *gCurrentPageFocus = nullptr;
VOID DetachLayoutWidgets(LAYOUT_NODE *Root) {
  fakes::Arguments()["DetachLayoutWidgets"] = {Root};
  fakes::Record("DetachLayoutWidgets");
}
VOID FreeLayoutTree(LAYOUT_NODE *Root) {
  fakes::Arguments()["FreeLayoutTree"] = {Root};
  fakes::Record("FreeLayoutTree");
}
VOID ShowMessageText(const CHAR16 *Title, const CHAR16 *Text, UINTN Type, UINTN *Result) {
  fakes::Arguments()["ShowMessageText"] = {Title, Text};
  fakes::Record("ShowMessageText");
}
EFI_STATUS ShowTextInputDialog(VOID *Argument1, VOID *Argument2, VOID *Argument3, VOID *Argument4, VOID *Argument5) {
  fakes::Arguments()["ShowTextInputDialog"] = {Argument1, Argument2, Argument3, Argument4, Argument5};
  return fakes::Record("ShowTextInputDialog");
}
VOID RunGuiModalLoop(VOID) { fakes::Record("RunGuiModalLoop"); }

// The pages and the confirmation popup of the edit controls and the password editor: tests set
// the globals; the two calls are recorded with their arguments (the popup: title id, text id, action).
LAYOUT_NODE *gShownPageNode = nullptr;
LAYOUT_NODE *gConfirmPopupRoot = nullptr;
VOID FillConfirmPopup(const MESSAGE_BOX_TEXT *Text, UINT32 ActionCode) {
  // The record is often the caller's local: its two string ids are kept, not the pointer.
  auto Word = [](uintptr_t Value) { return reinterpret_cast<const void *>(Value); };
  fakes::Arguments()["FillConfirmPopup"] = {Word(Text != nullptr ? Text->TitleStringId : 0),
                                            Word(Text != nullptr ? Text->TextStringId : 0), Word(ActionCode)};
  fakes::Record("FillConfirmPopup");
}
VOID RefreshEngineItemStates(LAYOUT_NODE *Root, UINTN Argument) {
  fakes::Arguments()["RefreshEngineItemStates"] = {Root};
  fakes::Record("RefreshEngineItemStates");
}

// While the graphical setup runs, the post manager's message box, post menu and progress box are
// the GUI's dialogs, and its progress bar does nothing (the progress box paints the progress).
#include "boot/post/PostManager.h"
#include "gui/dialogs/Dialogs.h"
#include "screens/layout/LayoutServices.h"

namespace {

// The post manager's own entries, kept while the GUI's are installed. Saved tells whether the
// other fields hold anything.
struct SAVED_POST_SLOTS {
  UINT8 Saved;
  POST_MANAGER_DISPLAY_MESSAGE_BOX DisplayMessageBox;
  POST_MANAGER_INIT_PROGRESS_BAR InitProgressBar;
  POST_MANAGER_SLOT StepProgressBar;
  POST_MANAGER_DISPLAY_POST_MENU DisplayPostMenu;
  POST_MANAGER_DISPLAY_PROGRESS_BOX DisplayProgressBox;
};

SAVED_POST_SLOTS mSavedSlots = {};

}  // namespace

VOID InstallGuiPostManagerSlots(VOID) {
  POST_MANAGER_PROTOCOL *Table = &gPostManagerProtocol;
  // Saves only on the first install. A second one would otherwise store the GUI's functions as the
  // originals, and a restore could never bring the real ones back. The initializer follows the
  // field order of SAVED_POST_SLOTS.
  if (mSavedSlots.Saved == 0) {
    mSavedSlots = {1, Table->DisplayMessageBox, Table->InitProgressBar, Table->StepProgressBar,
                   Table->DisplayPostMenu, Table->DisplayProgressBox};
  }
  Table->DisplayMessageBox = ShowMessageText;
  Table->InitProgressBar = InitProgressBarGui;
  Table->StepProgressBar = StepProgressBarGui;
  Table->DisplayPostMenu = ShowPopupList;
  Table->DisplayProgressBox = DisplayProgressBoxGui;
}

// Does nothing without a preceding install, so it can be called at any time.
VOID RestorePostManagerSlots(VOID) {
  if (mSavedSlots.Saved == 0) {
    return;
  }
  POST_MANAGER_PROTOCOL *Table = &gPostManagerProtocol;
  Table->DisplayMessageBox = mSavedSlots.DisplayMessageBox;
  Table->InitProgressBar = mSavedSlots.InitProgressBar;
  Table->StepProgressBar = mSavedSlots.StepProgressBar;
  Table->DisplayPostMenu = mSavedSlots.DisplayPostMenu;
  Table->DisplayProgressBox = mSavedSlots.DisplayProgressBox;
  // Clears Saved too, so the next install captures the table afresh.
  mSavedSlots = {};
}

VOID ResetConfirmPopupState(VOID);
VOID ResetPageShowState(VOID);

// Returns the layout services to their state before a session. The page globals are only cleared
// here, not freed.
VOID ResetLayoutServicesState(VOID) {
  RestorePostManagerSlots();
  ResetConfirmPopupState();
  ResetPageShowState();
  gShownPageNode = nullptr;
  gShownPageItemData = nullptr;
  gPageShownFlag = 0;
  gCurrentPageNode = nullptr;
  gCurrentPageFocus = nullptr;
}

// Stand-ins for the screens and toolkit services that the setup-variable access service calls
// to run the user-profile tool, until the layout pages and the dialogs land.
#include "engine/seams/ScreensSeam.h"

// FIXME: stand-in until the layout pages land: no page is shown.
LAYOUT_NODE *gCurrentPageNode = nullptr;
VOID *gCurrentPageFocus = nullptr;

// FIXME: stand-in until the layout pages land: a tree owns nothing.
VOID FreeLayoutTree(LAYOUT_NODE *Root) {}

// FIXME: stand-in until the dialogs land: the message is not shown, and no button was chosen.
VOID ShowMessageText(const CHAR16 *Title, const CHAR16 *Text, UINTN Type, UINTN *Result) {
  if (Result != nullptr) {
    *Result = 0;
  }
}

// FIXME: stand-in until the dialogs land: no text is taken.
EFI_STATUS ShowTextInputDialog(VOID *Argument1, VOID *Argument2, VOID *Argument3, VOID *Argument4,
                               VOID *Argument5) {
  return EFI_UNSUPPORTED;
}

// FIXME: stand-in until the screens run the toolkit's modal loop: nothing runs.
VOID RunGuiModalLoop(VOID) {}

// FIXME: stand-in until the edit box lands: nothing is ever busy.
UINT64 gGuiBusyFlags = 0;

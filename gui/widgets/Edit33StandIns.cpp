// Stand-ins for the dialogs and the text console that the edit controls call, until the dialogs
// land in gui/dialogs: no message box is shown (the answer is its first button) and there is no
// input panel.
#include "gui/dialogs/Dialogs.h"

// FIXME: stand-in until the dialogs land.
UINT32 gMessageBoxResult = 0;
// FIXME: stand-in until the text console lands.
CWindow *gTextConsoleWindow = nullptr;

// FIXME: stand-in until the dialogs land.
UINT32 ShowMessageBox(const MESSAGE_BOX_TEXT *Box, UINT32 Type) {
  gMessageBoxResult = 0;
  return gMessageBoxResult;
}

// FIXME: stand-in until the text console lands: without the input panel protocol there is none.
EFI_STATUS ShowInputPanel(UINT32 Mode) { return EFI_NOT_FOUND; }

// FIXME: stand-in until the text console lands.
EFI_STATUS HideInputPanel(VOID) { return EFI_SUCCESS; }

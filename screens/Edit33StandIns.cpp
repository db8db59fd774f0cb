// Stand-ins for the page shown last, the confirmation popup and the refresh of engine items
// that the edit controls and the password editor use, until the screens' own code lands.
#include "engine/seams/ScreensSeam.h"

// FIXME: stand-in until the screens' page switching lands.
LAYOUT_NODE *gLastShownPageNode = nullptr;
// FIXME: stand-in until the confirmation popup lands.
LAYOUT_NODE *gConfirmPopupRoot = nullptr;
// FIXME: stand-in until the confirmation popup lands: without the popup nothing is filled.
VOID FillConfirmPopup(const MESSAGE_BOX_TEXT *Text, UINT32 ActionCode) {}
// FIXME: stand-in until the screens' item refresh lands.
VOID RefreshEngineItemStates(LAYOUT_NODE *Root, UINTN Argument) {}

// FIXME: stand-in until the dialogs land in gui/dialogs: the dialog state the list box reads and
// writes while a dialog runs.
#include "gui/dialogs/Dialogs.h"

UINT8 gDialogActive = 0;
UINT16 gPopupListIndex = 0;
UINT8 gPopupListChosen = 0;

// Recording fakes of the update seam.
#include "engine/seams/UpdateSeam.h"
#include "tests/support/engine/SeamFakeLog.h"

// Logs each call by name; the functions with a return value pass on the scripted number, which is
// 0 by default.
EFI_STATUS RefreshFileSystemList(VOID) { return fakes::Record("RefreshFileSystemList"); }

VOID FreeFileSystemList(VOID) { fakes::Record("FreeFileSystemList"); }

UINTN GetUsbFileSystemCount(VOID) { return fakes::Record("GetUsbFileSystemCount"); }

VOID ShowUserProfilePage(VOID) { fakes::Record("ShowUserProfilePage"); }

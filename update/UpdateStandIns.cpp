// Stand-ins for the update subsystem's services that the engine calls, until the USB file
// helpers and the profile page are built: the list of file systems stays empty.
#include "engine/seams/UpdateSeam.h"

EFI_STATUS RefreshFileSystemList(VOID) { return EFI_SUCCESS; }

VOID FreeFileSystemList(VOID) {}

UINTN GetUsbFileSystemCount(VOID) { return 0; }

VOID ShowUserProfilePage(VOID) {}

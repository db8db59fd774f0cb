// The toolkit's busy mask that other drivers read through the setup-variable access service: bit
// 0 while a string edit box commits on '+', bit 1 on '-'. Its own file, so that a program links
// it wherever the mask is read, with or without the edit box.
#include "engine/seams/ScreensSeam.h"

UINT64 gGuiBusyFlags = 0;

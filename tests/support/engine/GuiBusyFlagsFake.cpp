// The toolkit's busy mask for the programs that link the screens' fakes without the toolkit; a
// program that links the edit box takes the toolkit's own definition first.
#include "engine/seams/ScreensSeam.h"

UINT64 gGuiBusyFlags = 0;

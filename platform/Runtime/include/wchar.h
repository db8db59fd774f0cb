/* Wide characters in the UEFI build's C runtime: the types only (the C locale is the only one). */
#ifndef FW_WCHAR_H
#define FW_WCHAR_H
#include <stddef.h>
#include "_fw_c.h"
FW_C_BEGIN
typedef unsigned int wint_t;
typedef struct { unsigned __opaque1, __opaque2; } mbstate_t;
#define WEOF 0xffffffffU
FW_C_END
#endif

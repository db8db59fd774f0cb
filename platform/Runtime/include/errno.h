/*
 * Declares errno as one plain shared int, with its error numbers.
 */
#ifndef FW_ERRNO_H
#define FW_ERRNO_H
#include "_fw_c.h"
FW_C_BEGIN
extern int errno;
#define errno errno
#define EDOM 33
#define EINVAL 22
#define ENOMEM 12
#define ERANGE 34
#define EILSEQ 84
#define EOVERFLOW 75
FW_C_END
#endif

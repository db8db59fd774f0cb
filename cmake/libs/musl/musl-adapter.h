/* Included first in every musl source of the UEFI build: what musl's own headers would give that
   our C runtime's headers have not. */
#include "features.h"
#include "endian.h"
/* The stream functions taken (the printf core and the string scanners of strtol and strtod) make
   no system call: musl's system-call header, which needs its Linux one, stays out. */
#define _INTERNAL_SYSCALL_H
#include <sys/types.h>
/* musl's <limits.h>: positional printf arguments up to %9$. */
#define NL_ARGMAX 9
/* musl's own <string.h> declares these internal names beside the public ones. */
char *__strchrnul(const char *, int);
void __qsort_r(void *, __SIZE_TYPE__, __SIZE_TYPE__, int (*)(const void *, const void *, void *), void *);

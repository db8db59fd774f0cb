/* Included first in every musl source of the UEFI build: what musl's own headers would give that
   our C runtime's headers have not. */
#include "features.h"
#include "endian.h"
/* musl's own <string.h> declares these internal names beside the public ones. */
char *__strchrnul(const char *, int);
void __qsort_r(void *, __SIZE_TYPE__, __SIZE_TYPE__, int (*)(const void *, const void *, void *), void *);

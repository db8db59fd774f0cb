#ifndef FW_LOCALE_H
#define FW_LOCALE_H
#include "_fw_c.h"
FW_C_BEGIN
/* The C locale only. */
struct lconv { char *decimal_point; char *thousands_sep; char *grouping; };
struct lconv *localeconv(void);
FW_C_END
#endif

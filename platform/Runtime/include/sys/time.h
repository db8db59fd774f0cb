/*
 * Declares gettimeofday and its result: whole seconds plus microseconds.
 */
#ifndef FW_SYS_TIME_H
#define FW_SYS_TIME_H
#include <time.h>
#include "../_fw_c.h"
FW_C_BEGIN
struct timeval { time_t tv_sec; long tv_usec; };
int gettimeofday(struct timeval *, void *);
FW_C_END
#endif

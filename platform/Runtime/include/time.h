/*
 * Declares 64-bit calendar time, its nanosecond companion and time().
 */
#ifndef FW_TIME_H
#define FW_TIME_H
#include <stddef.h>
#include "_fw_c.h"
FW_C_BEGIN
typedef long long time_t;
typedef long clock_t;
struct timespec { time_t tv_sec; long tv_nsec; };
time_t time(time_t *);
FW_C_END
#endif

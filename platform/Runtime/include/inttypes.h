/*
 * Gives printf conversions for fixed-width integers, with 64-bit ones as long long.
 */
#ifndef FW_INTTYPES_H
#define FW_INTTYPES_H
#include <stdint.h>
#define PRId64 "lld"
#define PRIu64 "llu"
#define PRIx64 "llx"
#define PRId32 "d"
#define PRIu32 "u"
#define PRIx32 "x"
#endif

/* musl's internal atomic.h, as its math, string and qsort sources use it: the bit scans only,
   on the full width of size_t (long has 32 bits in the Microsoft convention). */
#ifndef FW_MUSL_ATOMIC_H
#define FW_MUSL_ATOMIC_H
static inline int a_ctz_32(unsigned x) { return __builtin_ctz(x); }
static inline int a_ctz_64(unsigned long long x) { return __builtin_ctzll(x); }
static inline int a_ctz_l(unsigned long long x) { return __builtin_ctzll(x); }
static inline int a_clz_32(unsigned x) { return __builtin_clz(x); }
static inline int a_clz_64(unsigned long long x) { return __builtin_clzll(x); }
#endif

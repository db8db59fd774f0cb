/* The mathematics of the UEFI build's C runtime: musl's libm, compiled from its sources. */
#ifndef FW_MATH_H
#define FW_MATH_H
#include "_fw_c.h"
/* Gives the prototypes below C linkage when a C++ file includes them, so calls resolve to the
   names of the C objects. FW_C_END must close it. */
FW_C_BEGIN
typedef float float_t;
typedef double double_t;
#define NAN __builtin_nanf("")
#define INFINITY __builtin_inff()
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define M_PI 3.14159265358979323846
#define M_PI_2 1.57079632679489661923
#define M_SQRT2 1.41421356237309504880
#define M_LN2 0.69314718055994530942
#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4
/* INT_MIN, built by subtraction because 2147483648 does not fit an int: -1 - 2147483647 =
   -2147483648. FP_ILOGB0 has the same value, so a caller of ilogb cannot tell zero from NaN by the
   result and has to classify the argument. */
#define FP_ILOGBNAN (-1 - 0x7fffffff)
#define FP_ILOGB0 FP_ILOGBNAN
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* Equals MATH_ERREXCEPT alone: errors show in the floating-point exception flags, and a test
   against MATH_ERRNO gives 0. */
#define math_errhandling 2
/* The builtin takes its five results by position (NaN, infinite, normal, subnormal, zero), which
   is not the numeric order of the macros. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
/* These comparisons give 0 for a NaN operand without raising the invalid exception, which the
   plain operators may raise. */
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)
/* Declares three precisions by token pasting: FW_MATH1(sin) yields sin, sinf and sinl. */
#define FW_MATH1(name) double name(double); float name##f(float); long double name##l(long double);
#define FW_MATH2(name) double name(double, double); float name##f(float, float); long double name##l(long double, long double);
FW_MATH1(sin) FW_MATH1(cos) FW_MATH1(tan) FW_MATH1(asin) FW_MATH1(acos) FW_MATH1(atan)
FW_MATH2(atan2) FW_MATH1(sinh) FW_MATH1(cosh) FW_MATH1(tanh)
FW_MATH1(exp) FW_MATH1(exp2) FW_MATH1(expm1) FW_MATH1(log) FW_MATH1(log2) FW_MATH1(log10) FW_MATH1(log1p)
FW_MATH2(pow) FW_MATH1(sqrt) FW_MATH1(cbrt) FW_MATH2(hypot)
FW_MATH1(floor) FW_MATH1(ceil) FW_MATH1(trunc) FW_MATH1(round) FW_MATH1(rint) FW_MATH1(nearbyint)
FW_MATH1(fabs) FW_MATH2(fmod) FW_MATH2(remainder) FW_MATH2(fmin) FW_MATH2(fmax) FW_MATH2(copysign)
FW_MATH2(fdim) FW_MATH2(nextafter)
double frexp(double, int *); float frexpf(float, int *); long double frexpl(long double, int *);
double ldexp(double, int); float ldexpf(float, int); long double ldexpl(long double, int);
double scalbn(double, int); float scalbnf(float, int); long double scalbnl(long double, int);
double modf(double, double *); float modff(float, float *); long double modfl(long double, long double *);
long lround(double); long lroundf(float); long lroundl(long double);
long lrint(double); long lrintf(float); long lrintl(long double);
long long llround(double); long long llroundf(float); long long llroundl(long double);
long long llrint(double); long long llrintf(float); long long llrintl(long double);
int ilogb(double); int ilogbf(float); int ilogbl(long double);
double fma(double, double, double); float fmaf(float, float, float);
double nan(const char *); float nanf(const char *);
#undef FW_MATH1
#undef FW_MATH2
FW_C_END
#endif

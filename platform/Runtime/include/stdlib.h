/* The general utilities of the UEFI build's C runtime: memory from the UEFI pool, no process,
   no environment. */
#ifndef FW_STDLIB_H
#define FW_STDLIB_H
#include <stddef.h>
#include "_fw_c.h"
FW_C_BEGIN
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
#define RAND_MAX 0x7fffffff
typedef struct { int quot, rem; } div_t;
typedef struct { long quot, rem; } ldiv_t;
void *malloc(size_t);
void *calloc(size_t, size_t);
void *realloc(void *, size_t);
void free(void *);
_Noreturn void abort(void);
int atexit(void (*)(void));
char *getenv(const char *);
int abs(int);
long labs(long);
long long llabs(long long);
int atoi(const char *);
long atol(const char *);
/* Base 0 takes the base from the prefix: "0x1F" gives 31 and "017" gives 15. The second argument,
   if not null, receives the end of the parsed text. */
long strtol(const char *, char **, int);
unsigned long strtoul(const char *, char **, int);
long long strtoll(const char *, char **, int);
unsigned long long strtoull(const char *, char **, int);
double strtod(const char *, char **);
double atof(const char *);
long long atoll(const char *);
float strtof(const char *, char **);
long double strtold(const char *, char **);
/* One byte is the longest multibyte character, so a one-byte buffer is enough for wctomb. */
#define MB_CUR_MAX 1
int wctomb(char *, wchar_t);
int rand(void);
void srand(unsigned);
void qsort(void *, size_t, size_t, int (*)(const void *, const void *));
/* The array must already be in the order of the same comparison function, for example after qsort
   with it. */
void *bsearch(const void *, const void *, size_t, size_t, int (*)(const void *, const void *));
FW_C_END
#endif

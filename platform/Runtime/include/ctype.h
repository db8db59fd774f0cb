/*
 * Classifies and converts ASCII characters, testing a range with one unsigned comparison: a value
 * below its start wraps to a huge number and fails too.
 */
#ifndef FW_CTYPE_H
#define FW_CTYPE_H
#include "_fw_c.h"
FW_C_BEGIN
/* The C locale only. */
static inline int isdigit(int c) { return (unsigned)c - '0' < 10; }
static inline int isxdigit(int c) { return isdigit(c) || ((unsigned)c | 32) - 'a' < 6; }
/* Setting bit 32 folds capitals onto small letters: 0x41 becomes 0x61. */
static inline int isalpha(int c) { return ((unsigned)c | 32) - 'a' < 26; }
static inline int isalnum(int c) { return isalpha(c) || isdigit(c); }
static inline int isspace(int c) { return c == ' ' || (unsigned)c - '\t' < 5; }
static inline int isupper(int c) { return (unsigned)c - 'A' < 26; }
static inline int islower(int c) { return (unsigned)c - 'a' < 26; }
static inline int isprint(int c) { return (unsigned)c - 0x20 < 0x5f; }
static inline int toupper(int c) { return islower(c) ? c & 0x5f : c; }
static inline int tolower(int c) { return isupper(c) ? c | 32 : c; }
FW_C_END
#endif

/* The UEFI build has no files: the stream functions exist for the libraries' diagnostics and
   fail; the formatting functions (musl's printf core) write into memory. FILE is musl's stream. */
#ifndef FW_STDIO_H
#define FW_STDIO_H
#include <stddef.h>
#include <stdarg.h>
#include "_fw_c.h"
FW_C_BEGIN
typedef struct _IO_FILE FILE;
typedef long long fpos_t;
#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define BUFSIZ 512
extern FILE *const stdin;
extern FILE *const stdout;
extern FILE *const stderr;
#define stdin stdin
#define stdout stdout
#define stderr stderr
int printf(const char *, ...);
int fprintf(FILE *, const char *, ...);
int vfprintf(FILE *, const char *, va_list);
int sprintf(char *, const char *, ...);
int snprintf(char *, size_t, const char *, ...);
int vsnprintf(char *, size_t, const char *, va_list);
int vsprintf(char *, const char *, va_list);
int puts(const char *);
int fputs(const char *, FILE *);
int fputc(int, FILE *);
int putc(int, FILE *);
int putchar(int);
FILE *fopen(const char *, const char *);
int fclose(FILE *);
int fflush(FILE *);
int ferror(FILE *);
int feof(FILE *);
size_t fread(void *, size_t, size_t, FILE *);
size_t fwrite(const void *, size_t, size_t, FILE *);
int fseek(FILE *, long, int);
long ftell(FILE *);
int sscanf(const char *, const char *, ...);
FW_C_END
#endif

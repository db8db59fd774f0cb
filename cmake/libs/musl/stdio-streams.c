/* What musl's stream code needs that a boot-service driver has not: the three standard streams
   (no files behind them: they neither read nor write, so a write fails as on a closed stream),
   stream locks (one thread: nothing to lock) and stdio's exit flush (nothing is buffered), and a
   C-locale wctomb (the only locale: a wide character below 0x80 is one byte, any other cannot be
   encoded). Compiled with musl's sources and its internal stream header. */
#include "stdio_impl.h"
#include <errno.h>
#include <stdlib.h>

static FILE fw_streams[3] = {
  { .flags = F_PERM | F_NORD | F_NOWR, .lock = -1, .lbf = EOF, .fd = 0 },
  { .flags = F_PERM | F_NORD | F_NOWR, .lock = -1, .lbf = EOF, .fd = 1 },
  { .flags = F_PERM | F_NORD | F_NOWR, .lock = -1, .lbf = EOF, .fd = 2 },
};
FILE *const stdin = &fw_streams[0];
FILE *const stdout = &fw_streams[1];
FILE *const stderr = &fw_streams[2];

int __lockfile(FILE *f) { return 0; }
void __unlockfile(FILE *f) {}
void __stdio_exit_needed(void) {}

int wctomb(char *s, wchar_t wc)
{
	if (!s) return 0;
	if ((unsigned)wc < 0x80) {
		*s = wc;
		return 1;
	}
	errno = EILSEQ;
	return -1;
}

/* setjmp and longjmp for the Microsoft x64 calling convention: the callee-saved registers
   (rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15), the stack pointer, the return address and the
   SSE control word. */
#ifndef FW_SETJMP_H
#define FW_SETJMP_H
#include "_fw_c.h"
FW_C_BEGIN
typedef unsigned long long jmp_buf[32];
int setjmp(jmp_buf) __attribute__((returns_twice));
_Noreturn void longjmp(jmp_buf, int);
FW_C_END
#endif

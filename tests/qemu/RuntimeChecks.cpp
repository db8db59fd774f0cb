// The C runtime's cases: allocation alignment and contents across realloc, setjmp/longjmp
// keeping the callee-saved registers and floating-point state, number parsing and formatting,
// and the musl functions the libraries call.
#include "tests/qemu/RuntimeChecks.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Whether setjmp and longjmp keep what the Microsoft x64 convention has a callee keep: the
// function loads a pattern into each callee-saved register (rbx, rbp, rdi, rsi, r12-r15,
// xmm6-xmm15), sets a rounding mode in MXCSR and a precision in the x87 control word, calls setjmp
// and has ClobberAndJump overwrite them all and longjmp back; it returns a bit for each register
// (bit 0-7 the general ones, 8-17 xmm6-xmm15, 18 rsp, 19 MXCSR, 20 the x87 control word) that did
// not come back.
extern "C" unsigned long long JumpKeepsRegisters(jmp_buf Buffer);
// Never returns to its caller. It keeps Buffer in rcx, sets edx to 1 and jumps to longjmp, so the
// setjmp inside JumpKeepsRegisters returns a second time with 1. It saves none of the registers it
// overwrites, so call it only while the frame that filled Buffer with setjmp is still live.
extern "C" void ClobberAndJump(jmp_buf Buffer);
// The frame: 0-31 is shadow space for the calls (0 is scratch afterwards), 32 Buffer, 40 rsp, 48
// and 52 the caller's MXCSR and x87 control word, 56 and 60 the values under test, 64-223 the
// caller's xmm6-xmm15. Eight pushes and 0xe8 bytes leave rsp 16-byte aligned at the calls. The
// test rounds toward zero in MXCSR and upward at single precision in x87; ClobberAndJump picks
// other modes, so a control word left alone shows up. Patterns are compared with fresh immediates,
// and the caller's state is restored before returning.
__asm__(
    ".text\n"
    ".globl JumpKeepsRegisters\n"
    "JumpKeepsRegisters:\n"
    "pushq %rbx\n"
    "pushq %rbp\n"
    "pushq %rdi\n"
    "pushq %rsi\n"
    "pushq %r12\n"
    "pushq %r13\n"
    "pushq %r14\n"
    "pushq %r15\n"
    "subq $0xe8, %rsp\n"
    "movq %rcx, 32(%rsp)\n"
    "movdqu %xmm6, 64(%rsp)\n"
    "movdqu %xmm7, 80(%rsp)\n"
    "movdqu %xmm8, 96(%rsp)\n"
    "movdqu %xmm9, 112(%rsp)\n"
    "movdqu %xmm10, 128(%rsp)\n"
    "movdqu %xmm11, 144(%rsp)\n"
    "movdqu %xmm12, 160(%rsp)\n"
    "movdqu %xmm13, 176(%rsp)\n"
    "movdqu %xmm14, 192(%rsp)\n"
    "movdqu %xmm15, 208(%rsp)\n"
    "stmxcsr 48(%rsp)\n"
    "fnstcw 52(%rsp)\n"
    "movl 48(%rsp), %eax\n"
    "orl $0x6000, %eax\n"
    "movl %eax, 56(%rsp)\n"
    "ldmxcsr 56(%rsp)\n"
    "movw 52(%rsp), %ax\n"
    "andw $0xf0ff, %ax\n"
    "orw $0x0800, %ax\n"
    "movw %ax, 60(%rsp)\n"
    "fldcw 60(%rsp)\n"
    "movabsq $0x8141211109050300, %rbx\n"
    "movabsq $0x824222120A060003, %rbp\n"
    "movabsq $0x834323130B070102, %rdi\n"
    "movabsq $0x844424140C000605, %rsi\n"
    "movabsq $0x854525150D010704, %r12\n"
    "movabsq $0x864626160E020407, %r13\n"
    "movabsq $0x874727170F030506, %r14\n"
    "movabsq $0x88482818000C0A09, %r15\n"
    "movabsq $0x89492919010D0B08, %rax\n"
    "movq %rax, %xmm6\n"
    "punpcklqdq %xmm6, %xmm6\n"
    "movabsq $0x8A4A2A1A020E080B, %rax\n"
    "movq %rax, %xmm7\n"
    "punpcklqdq %xmm7, %xmm7\n"
    "movabsq $0x8B4B2B1B030F090A, %rax\n"
    "movq %rax, %xmm8\n"
    "punpcklqdq %xmm8, %xmm8\n"
    "movabsq $0x8C4C2C1C04080E0D, %rax\n"
    "movq %rax, %xmm9\n"
    "punpcklqdq %xmm9, %xmm9\n"
    "movabsq $0x8D4D2D1D05090F0C, %rax\n"
    "movq %rax, %xmm10\n"
    "punpcklqdq %xmm10, %xmm10\n"
    "movabsq $0x8E4E2E1E060A0C0F, %rax\n"
    "movq %rax, %xmm11\n"
    "punpcklqdq %xmm11, %xmm11\n"
    "movabsq $0x8F4F2F1F070B0D0E, %rax\n"
    "movq %rax, %xmm12\n"
    "punpcklqdq %xmm12, %xmm12\n"
    "movabsq $0x9050300018141211, %rax\n"
    "movq %rax, %xmm13\n"
    "punpcklqdq %xmm13, %xmm13\n"
    "movabsq $0x9151310119151310, %rax\n"
    "movq %rax, %xmm14\n"
    "punpcklqdq %xmm14, %xmm14\n"
    "movabsq $0x925232021A161013, %rax\n"
    "movq %rax, %xmm15\n"
    "punpcklqdq %xmm15, %xmm15\n"
    "movq %rsp, 40(%rsp)\n"
    "movq 32(%rsp), %rcx\n"
    "callq setjmp\n"
    "testl %eax, %eax\n"
    "jnz 1f\n"
    "movq 32(%rsp), %rcx\n"
    "callq ClobberAndJump\n"
    "1:\n"
    "xorl %eax, %eax\n"
    "movabsq $0x8141211109050300, %rdx\n"
    "cmpq %rdx, %rbx\n"
    "je 2f\n"
    "orq $1, %rax\n"
    "2:\n"
    "movabsq $0x824222120A060003, %rdx\n"
    "cmpq %rdx, %rbp\n"
    "je 2f\n"
    "orq $2, %rax\n"
    "2:\n"
    "movabsq $0x834323130B070102, %rdx\n"
    "cmpq %rdx, %rdi\n"
    "je 2f\n"
    "orq $4, %rax\n"
    "2:\n"
    "movabsq $0x844424140C000605, %rdx\n"
    "cmpq %rdx, %rsi\n"
    "je 2f\n"
    "orq $8, %rax\n"
    "2:\n"
    "movabsq $0x854525150D010704, %rdx\n"
    "cmpq %rdx, %r12\n"
    "je 2f\n"
    "orq $16, %rax\n"
    "2:\n"
    "movabsq $0x864626160E020407, %rdx\n"
    "cmpq %rdx, %r13\n"
    "je 2f\n"
    "orq $32, %rax\n"
    "2:\n"
    "movabsq $0x874727170F030506, %rdx\n"
    "cmpq %rdx, %r14\n"
    "je 2f\n"
    "orq $64, %rax\n"
    "2:\n"
    "movabsq $0x88482818000C0A09, %rdx\n"
    "cmpq %rdx, %r15\n"
    "je 2f\n"
    "orq $128, %rax\n"
    "2:\n"
    "movabsq $0x89492919010D0B08, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm6, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $256, %rax\n"
    "2:\n"
    "movabsq $0x8A4A2A1A020E080B, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm7, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $512, %rax\n"
    "2:\n"
    "movabsq $0x8B4B2B1B030F090A, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm8, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $1024, %rax\n"
    "2:\n"
    "movabsq $0x8C4C2C1C04080E0D, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm9, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $2048, %rax\n"
    "2:\n"
    "movabsq $0x8D4D2D1D05090F0C, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm10, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $4096, %rax\n"
    "2:\n"
    "movabsq $0x8E4E2E1E060A0C0F, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm11, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $8192, %rax\n"
    "2:\n"
    "movabsq $0x8F4F2F1F070B0D0E, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm12, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $16384, %rax\n"
    "2:\n"
    "movabsq $0x9050300018141211, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm13, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $32768, %rax\n"
    "2:\n"
    "movabsq $0x9151310119151310, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm14, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $65536, %rax\n"
    "2:\n"
    "movabsq $0x925232021A161013, %rdx\n"
    "movq %rdx, %xmm0\n"
    "punpcklqdq %xmm0, %xmm0\n"
    "pcmpeqb %xmm15, %xmm0\n"
    "pmovmskb %xmm0, %edx\n"
    "cmpl $0xffff, %edx\n"
    "je 2f\n"
    "orq $131072, %rax\n"
    "2:\n"
    "cmpq 40(%rsp), %rsp\n"
    "je 2f\n"
    "orq $0x40000, %rax\n"
    "2:\n"
    "stmxcsr 0(%rsp)\n"
    "movl 0(%rsp), %edx\n"
    "cmpl 56(%rsp), %edx\n"
    "je 2f\n"
    "orq $0x80000, %rax\n"
    "2:\n"
    "fnstcw 0(%rsp)\n"
    "movw 0(%rsp), %dx\n"
    "cmpw 60(%rsp), %dx\n"
    "je 2f\n"
    "orq $0x100000, %rax\n"
    "2:\n"
    "ldmxcsr 48(%rsp)\n"
    "fldcw 52(%rsp)\n"
    "movdqu 64(%rsp), %xmm6\n"
    "movdqu 80(%rsp), %xmm7\n"
    "movdqu 96(%rsp), %xmm8\n"
    "movdqu 112(%rsp), %xmm9\n"
    "movdqu 128(%rsp), %xmm10\n"
    "movdqu 144(%rsp), %xmm11\n"
    "movdqu 160(%rsp), %xmm12\n"
    "movdqu 176(%rsp), %xmm13\n"
    "movdqu 192(%rsp), %xmm14\n"
    "movdqu 208(%rsp), %xmm15\n"
    "addq $0xe8, %rsp\n"
    "popq %r15\n"
    "popq %r14\n"
    "popq %r13\n"
    "popq %r12\n"
    "popq %rsi\n"
    "popq %rdi\n"
    "popq %rbp\n"
    "popq %rbx\n"
    "retq\n"
    ".globl ClobberAndJump\n"
    "ClobberAndJump:\n"
    "movabsq $0x5A5A5A5A5A5A5A5A, %rax\n"
    "movq %rax, %rbx\n"
    "movq %rax, %rbp\n"
    "movq %rax, %rdi\n"
    "movq %rax, %rsi\n"
    "movq %rax, %r12\n"
    "movq %rax, %r13\n"
    "movq %rax, %r14\n"
    "movq %rax, %r15\n"
    "movq %rax, %xmm6\n"
    "movq %rax, %xmm7\n"
    "movq %rax, %xmm8\n"
    "movq %rax, %xmm9\n"
    "movq %rax, %xmm10\n"
    "movq %rax, %xmm11\n"
    "movq %rax, %xmm12\n"
    "movq %rax, %xmm13\n"
    "movq %rax, %xmm14\n"
    "movq %rax, %xmm15\n"
    "subq $8, %rsp\n"
    "stmxcsr (%rsp)\n"
    "andl $0xffff9fff, (%rsp)\n"
    "ldmxcsr (%rsp)\n"
    "fnstcw (%rsp)\n"
    "orw $0x0f00, (%rsp)\n"
    "fldcw (%rsp)\n"
    "addq $8, %rsp\n"
    "movl $1, %edx\n"
    "jmp longjmp\n");

namespace {

// Counts the cases. A failure is reported at once and the run goes on, so a check must itself
// guard the code that follows a failed case. Report is called without a null test.
struct Tally {
  void (*Report)(const char *Case);
  UINTN Passed = 0;
  UINTN Failed = 0;
  void Check(bool Ok, const char *Case) {
    if (Ok) {
      Passed++;
    } else {
      Failed++;
      Report(Case);
    }
  }
};

// Shared by both jumps in CheckJumps and by JumpKeepsRegisters. Each setjmp overwrites it, so a
// longjmp lands at the latest one, whose function must not have returned yet.
jmp_buf sJump;


// Kept out of line so that longjmp has a real call frame to discard, rather than jumping within
// CheckJumps itself.
__attribute__((noinline)) void JumpBack(int Value) { longjmp(sJump, Value); }

// Runs malloc, realloc, calloc and free in turn. Pointers are tested before their contents are
// read in the loops, so a failed allocation becomes a failed case there.
void CheckAllocation(Tally *T) {
  bool Aligned = true;
  void *Blocks[32];
  for (int Index = 0; Index < 32; Index++) {
    // Sizes run 1, 8, 15 up to 218, mostly not multiples of 16, so alignment has to come from the
    // allocator and not from the sizes asked for.
    Blocks[Index] = malloc(static_cast<size_t>(Index * 7 + 1));
    Aligned = Aligned && Blocks[Index] != nullptr && (reinterpret_cast<UINTN>(Blocks[Index]) & 15) == 0;
  }
  T->Check(Aligned, "malloc gives 16-byte aligned blocks");
  // The blocks are freed only now: all 32 were live together, so the allocator could not pass the
  // test by handing out one aligned block again and again. A null entry is harmless to free.
  for (void *Block : Blocks) {
    free(Block);
  }
  unsigned char *Grown = static_cast<unsigned char *>(malloc(100));
  bool Kept = Grown != nullptr;
  for (int Index = 0; Kept && Index < 100; Index++) {
    Grown[Index] = static_cast<unsigned char>(Index);
  }
  // Growing from 100 to 100000 bytes makes it likely that the block has to move, which is when its
  // contents must be copied. When malloc failed, Grown becomes null and the case below fails.
  Grown = Kept ? static_cast<unsigned char *>(realloc(Grown, 100000)) : nullptr;
  for (int Index = 0; Grown != nullptr && Index < 100; Index++) {
    Kept = Kept && Grown[Index] == Index;
  }
  T->Check(Grown != nullptr && Kept, "realloc keeps the contents when it grows a block");
  Grown = static_cast<unsigned char *>(realloc(Grown, 10));
  // Index 9 is the last byte inside the 10-byte block, and it still holds the 9 written before the
  // growth.
  T->Check(Grown != nullptr && Grown[9] == 9, "realloc keeps the contents when it shrinks a block");
  free(Grown);
  int *Zeroed = static_cast<int *>(calloc(1000, sizeof(int)));
  bool AllZero = Zeroed != nullptr;
  for (int Index = 0; AllZero && Index < 1000; Index++) {
    AllZero = Zeroed[Index] == 0;
  }
  T->Check(AllZero, "calloc clears");
  free(Zeroed);
  // The true product is 2^65 - 4, which does not fit a 64-bit size_t.
  T->Check(calloc(static_cast<size_t>(-1) / 2, 4) == nullptr, "calloc refuses a product that wraps");
  // The size is 2^64 - 8: adding 8 or more bytes for a header or for rounding would wrap it to a
  // tiny request.
  T->Check(malloc(static_cast<size_t>(-8)) == nullptr, "malloc refuses a size that wraps");
  // Has no case of its own: it is enough that the call returns, since free must accept null.
  free(nullptr);
}

// The locals are volatile because C leaves an ordinary local that changed between setjmp and
// longjmp indeterminate after the jump.
void CheckJumps(Tally *T) {
  volatile int Count = 0;
  volatile double Kept = 2.5;
  // Passed twice: first with 0, which enters the block and raises Count to 1, then with 7 from
  // JumpBack, which skips the block.
  int Value = setjmp(sJump);
  if (Value == 0) {
    Count = Count + 1;
    JumpBack(7);
  }
  T->Check(Value == 7 && Count == 1, "longjmp returns its value from setjmp");
  T->Check(Kept == 2.5, "longjmp keeps floating-point locals");
  Value = setjmp(sJump);
  if (Value == 0) {
    // A 0 must arrive as 1. Were it delivered as 0, the block would be entered again and the jump
    // would repeat without end.
    JumpBack(0);
  }
  T->Check(Value == 1, "longjmp with 0 returns 1");
  // Any bit set fails the case; losing rbp and xmm6, for example, would give 2 + 256 = 258. The
  // call refills sJump with its own setjmp.
  T->Check(JumpKeepsRegisters(sJump) == 0,
           "longjmp restores the callee-saved registers, xmm6-xmm15, rsp, MXCSR and the x87 control word");
}

void CheckNumbers(Tally *T) {
  char *End = nullptr;
  T->Check(strtol("  -1234xyz", &End, 10) == -1234 && *End == 'x', "strtol decimal");
  T->Check(strtol("0x1F", nullptr, 0) == 31 && strtol("017", nullptr, 0) == 15, "strtol base prefixes");
  // The expected limits are those of a 32-bit long, as on Windows and UEFI x64; a 64-bit long
  // would hold these inputs without clamping.
  T->Check(strtol("99999999999", nullptr, 10) == 2147483647L, "strtol clamps to LONG_MAX");
  T->Check(strtol("-99999999999", nullptr, 10) == -2147483647L - 1, "strtol clamps to LONG_MIN");
  // With nothing converted, End must point at the start of the text, not past any of it.
  T->Check(strtol("zz", &End, 10) == 0 && strcmp(End, "zz") == 0, "strtol leaves text with no digits");
  T->Check(strtod("3.25", &End) == 3.25 && *End == '\0', "strtod decimal");
  T->Check(strtod("-1.5e3", nullptr) == -1500.0 && strtod("25e-2", nullptr) == 0.25, "strtod exponents");
  // An exponent mark counts only when digits follow, so parsing stops after the 1.
  T->Check(strtod("1e", &End) == 1.0 && strcmp(End, "e") == 0, "strtod leaves a bare exponent mark");
  // Correctly rounded however many digits are given, and hexadecimal floats.
  T->Check(strtod("123456789012345678901234567890e-29", nullptr) == 1.2345678901234567890123456789 &&
               strtod("2.2250738585072014e-308", nullptr) == 2.2250738585072014e-308,
           "strtod rounds long inputs correctly");
  // 0x1.8 is 1.5, and p1 doubles it to 3.
  T->Check(strtod("0x1.8p1", &End) == 3.0 && *End == '\0', "strtod hexadecimal");
  char Text[64];
  // The last argument needs more than 32 bits, so %lld must fetch all 64. In %08.3f the width of 8
  // includes the point: 0003.142.
  int Length = snprintf(Text, sizeof(Text), "%d|%5s|%-4x|%08.3f|%c|%lld", -42, "ab", 255, 3.14159, 'z', -9000000000LL);
  T->Check(strcmp(Text, "-42|   ab|ff  |0003.142|z|-9000000000") == 0 && Length == static_cast<int>(strlen(Text)),
           "snprintf conversions");
  Length = snprintf(Text, 8, "%s", "truncated text");
  // Seven characters and the terminator fill the 8 bytes, while the result is the 14 that the full
  // text needs.
  T->Check(Length == 14 && strcmp(Text, "truncat") == 0, "snprintf truncates and counts the whole");
  // A tie rounds to even, as the value is exact: 2.5 gives "2", 3.5 "4".
  snprintf(Text, sizeof(Text), "%#x %#o %+d %.0f %.0f %u", 26, 8, 5, 2.5, 3.5, 4000000000u);
  T->Check(strcmp(Text, "0x1a 010 +5 2 4 4000000000") == 0, "snprintf flags");
  // %g stays in fixed notation down to an exponent of -4, which 0.0001234 has; 1e10 exceeds the
  // precision of 3 and takes an exponent, with trailing zeros dropped.
  snprintf(Text, sizeof(Text), "%g|%e|%.3g|%G", 0.0001234, 1234.5, 1e10, 1e-20);
  T->Check(strcmp(Text, "0.0001234|1.234500e+03|1e+10|1E-20") == 0, "snprintf %g and %e");
  // Seventeen significant digits show the double nearest to 0.1, not 0.1 itself, and 2^40 shows
  // that %zu reads 64 bits.
  snprintf(Text, sizeof(Text), "%.17g|%zu|%ld", 0.1, static_cast<size_t>(1) << 40, -7L);
  T->Check(strcmp(Text, "0.10000000000000001|1099511627776|-7") == 0, "snprintf %.17g, %zu and %ld");
}

// Yields -1, 0 or 1 from two comparisons; a plain X - Y could overflow for distant values.
int CompareInts(const void *A, const void *B) {
  int X = *static_cast<const int *>(A);
  int Y = *static_cast<const int *>(B);
  return (X > Y) - (X < Y);
}

void CheckMusl(Tally *T) {
  int Values[200];
  for (int Index = 0; Index < 200; Index++) {
    // 211 is prime and does not divide 7919, so the 200 values are all different, between -100 and
    // 110, and out of order: -100, 12, -87 and so on.
    Values[Index] = (Index * 7919) % 211 - 100;
  }
  qsort(Values, 200, sizeof(int), CompareInts);
  bool Sorted = true;
  for (int Index = 1; Index < 200; Index++) {
    Sorted = Sorted && Values[Index - 1] <= Values[Index];
  }
  T->Check(Sorted, "qsort sorts");
  // M_PI / 6 is itself rounded, so the sine is compared within a tolerance and not for equality.
  T->Check(fabs(sin(M_PI / 6) - 0.5) < 1e-15 && fabs(cos(0.0) - 1.0) < 1e-15, "sin and cos");
  T->Check(pow(2.0, 10.0) == 1024.0 && fabs(atan2(1.0, 1.0) - M_PI / 4) < 1e-15, "pow and atan2");
  // Negative inputs tell floor and ceil from plain truncation, which would turn -1.5 into -1 in
  // both.
  T->Check(floor(-1.5) == -2.0 && ceil(-1.5) == -1.0 && fmod(7.0, 3.0) == 1.0 && hypot(3.0, 4.0) == 5.0,
           "floor, ceil, fmod, hypot");
  T->Check(strstr("firmware setup", "setup") != nullptr && strchr("abc", 'c') != nullptr &&
               strncmp("abcd", "abce", 3) == 0 && strlen("12345") == 5,
           "string functions");
  char *Copy = strdup("copied");
  T->Check(Copy != nullptr && strcmp(Copy, "copied") == 0, "strdup");
  free(Copy);
}

}  // namespace

// Each call starts from a fresh Tally, so counts do not add up over runs. Passed is written
// without a null test, and it plus the returned failures is the number of cases run.
UINTN RunRuntimeChecks(void (*Report)(const char *Case), UINTN *Passed) {
  Tally T;
  T.Report = Report;
  CheckAllocation(&T);
  CheckJumps(&T);
  CheckNumbers(&T);
  CheckMusl(&T);
  *Passed = T.Passed;
  return T.Failed;
}

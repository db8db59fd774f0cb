// The C library pieces that the UEFI build's libraries (cairo, pixman, FreeType, libpng, zlib,
// nettle) call and that musl's sources cannot give as they are: memory from the UEFI pool,
// setjmp/longjmp for the Microsoft x64 convention, and the stubs of what a boot-service driver
// has not (files, environment, time of day). Number parsing and formatting are musl's (its
// strtol, strtod and printf core), and so are the standard streams' objects
// (cmake/libs/musl/stdio-streams.c).
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

extern "C" {

// ---- Memory: every block is 16-byte aligned, with its size in the 16 bytes before it. ----

namespace {

constexpr size_t kHeader = 16;

struct BlockHeader {
  size_t Size;
  size_t Offset;  // From the pool block's start to the caller's block.
};
static_assert(sizeof(BlockHeader) <= kHeader, "the header fits in front of the block");

BlockHeader *HeaderOf(void *Block) {
  return reinterpret_cast<BlockHeader *>(static_cast<unsigned char *>(Block) - sizeof(BlockHeader));
}

}  // namespace

void *malloc(size_t Size) {
  if (Size > SIZE_MAX - 2 * kHeader) {
    return nullptr;
  }
  unsigned char *Raw = static_cast<unsigned char *>(AllocatePool(Size + 2 * kHeader));
  if (Raw == nullptr) {
    return nullptr;
  }
  uintptr_t Start = (reinterpret_cast<uintptr_t>(Raw) + kHeader + (kHeader - 1)) & ~(uintptr_t)(kHeader - 1);
  unsigned char *Block = reinterpret_cast<unsigned char *>(Start);
  BlockHeader *Header = HeaderOf(Block);
  Header->Size = Size;
  Header->Offset = static_cast<size_t>(Block - Raw);
  return Block;
}

void free(void *Block) {
  if (Block != nullptr) {
    FreePool(static_cast<unsigned char *>(Block) - HeaderOf(Block)->Offset);
  }
}

void *calloc(size_t Count, size_t Size) {
  if (Size != 0 && Count > SIZE_MAX / Size) {
    return nullptr;
  }
  void *Block = malloc(Count * Size);
  if (Block != nullptr) {
    SetMem(Block, Count * Size, 0);
  }
  return Block;
}

void *realloc(void *Block, size_t Size) {
  if (Block == nullptr) {
    return malloc(Size);
  }
  if (Size == 0) {
    free(Block);
    return nullptr;
  }
  size_t Old = HeaderOf(Block)->Size;
  if (Size <= Old) {
    HeaderOf(Block)->Size = Size;
    return Block;
  }
  void *Grown = malloc(Size);
  if (Grown != nullptr) {
    CopyMem(Grown, Block, Old);
    free(Block);
  }
  return Grown;
}

// ---- setjmp and longjmp: rbx rbp rdi rsi r12-r15 rsp rip, MXCSR and the x87 control word,
// xmm6-xmm15 (callee-saved in the Microsoft x64 convention). The buffer may sit in a structure
// from an 8-byte aligned pool block, so the vector registers are stored unaligned. ----

__attribute__((naked, returns_twice)) int setjmp(unsigned long long *Buffer) {
  __asm__ volatile(
      "movq %rbx, 0x00(%rcx)\n\t"
      "movq %rbp, 0x08(%rcx)\n\t"
      "movq %rdi, 0x10(%rcx)\n\t"
      "movq %rsi, 0x18(%rcx)\n\t"
      "movq %r12, 0x20(%rcx)\n\t"
      "movq %r13, 0x28(%rcx)\n\t"
      "movq %r14, 0x30(%rcx)\n\t"
      "movq %r15, 0x38(%rcx)\n\t"
      "leaq 8(%rsp), %rdx\n\t"
      "movq %rdx, 0x40(%rcx)\n\t"
      "movq (%rsp), %rdx\n\t"
      "movq %rdx, 0x48(%rcx)\n\t"
      "stmxcsr 0x50(%rcx)\n\t"
      "fnstcw 0x54(%rcx)\n\t"
      "movdqu %xmm6, 0x60(%rcx)\n\t"
      "movdqu %xmm7, 0x70(%rcx)\n\t"
      "movdqu %xmm8, 0x80(%rcx)\n\t"
      "movdqu %xmm9, 0x90(%rcx)\n\t"
      "movdqu %xmm10, 0xa0(%rcx)\n\t"
      "movdqu %xmm11, 0xb0(%rcx)\n\t"
      "movdqu %xmm12, 0xc0(%rcx)\n\t"
      "movdqu %xmm13, 0xd0(%rcx)\n\t"
      "movdqu %xmm14, 0xe0(%rcx)\n\t"
      "movdqu %xmm15, 0xf0(%rcx)\n\t"
      "xorl %eax, %eax\n\t"
      "ret\n\t");
}

__attribute__((naked, noreturn)) void longjmp(unsigned long long *Buffer, int Value) {
  __asm__ volatile(
      "movl %edx, %eax\n\t"
      "testl %eax, %eax\n\t"
      "jnz 1f\n\t"
      "incl %eax\n"
      "1:\n\t"
      "movq 0x00(%rcx), %rbx\n\t"
      "movq 0x08(%rcx), %rbp\n\t"
      "movq 0x10(%rcx), %rdi\n\t"
      "movq 0x18(%rcx), %rsi\n\t"
      "movq 0x20(%rcx), %r12\n\t"
      "movq 0x28(%rcx), %r13\n\t"
      "movq 0x30(%rcx), %r14\n\t"
      "movq 0x38(%rcx), %r15\n\t"
      "ldmxcsr 0x50(%rcx)\n\t"
      "fnclex\n\t"
      "fldcw 0x54(%rcx)\n\t"
      "movdqu 0x60(%rcx), %xmm6\n\t"
      "movdqu 0x70(%rcx), %xmm7\n\t"
      "movdqu 0x80(%rcx), %xmm8\n\t"
      "movdqu 0x90(%rcx), %xmm9\n\t"
      "movdqu 0xa0(%rcx), %xmm10\n\t"
      "movdqu 0xb0(%rcx), %xmm11\n\t"
      "movdqu 0xc0(%rcx), %xmm12\n\t"
      "movdqu 0xd0(%rcx), %xmm13\n\t"
      "movdqu 0xe0(%rcx), %xmm14\n\t"
      "movdqu 0xf0(%rcx), %xmm15\n\t"
      "movq 0x40(%rcx), %rsp\n\t"
      "jmpq *0x48(%rcx)\n\t");
}

// ---- What a boot-service driver has not: no environment, no files, no time of day. ----

int errno = 0;

// A library that gives up stops the machine where a debugger sees it.
__attribute__((noreturn)) void abort(void) {
  for (;;) {
    __builtin_trap();
  }
}

char *getenv(const char *) { return nullptr; }

FILE *fopen(const char *, const char *) { return nullptr; }
int fclose(FILE *) { return -1; }
int fflush(FILE *) { return 0; }
int ferror(FILE *) { return 1; }
int feof(FILE *) { return 1; }
size_t fread(void *, size_t, size_t, FILE *) { return 0; }
int fseek(FILE *, long, int) { return -1; }
long ftell(FILE *) { return -1; }
int fputs(const char *, FILE *) { return -1; }
int fputc(int, FILE *) { return -1; }
int puts(const char *) { return -1; }
int putchar(int) { return -1; }
// Diagnostics of the libraries go nowhere: the driver has no standard streams.
int fprintf(FILE *, const char *, ...) { return 0; }
int printf(const char *, ...) { return 0; }

struct timeval {
  long long tv_sec;
  long tv_usec;
};
int gettimeofday(timeval *Time, void *) {
  if (Time != nullptr) {
    Time->tv_sec = 0;
    Time->tv_usec = 0;
  }
  return 0;
}
long long time(long long *Time) {
  if (Time != nullptr) {
    *Time = 0;
  }
  return 0;
}

struct lconv {
  char *decimal_point;
  char *thousands_sep;
  char *grouping;
};
lconv *localeconv(void) {
  static char Point[] = ".";
  static char Empty[] = "";
  static lconv CLocale = {Point, Empty, Empty};
  return &CLocale;
}

char *strerror(int) {
  static char Text[] = "error";
  return Text;
}

}  // extern "C"

// The C runtime's cases: allocation alignment and contents across realloc, setjmp/longjmp
// keeping the callee-saved registers and floating-point state, number parsing and formatting,
// and the musl functions the libraries call.
#include "tests/qemu/RuntimeChecks.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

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

jmp_buf sJump;

__attribute__((noinline)) void JumpBack(int Value) { longjmp(sJump, Value); }

void CheckAllocation(Tally *T) {
  bool Aligned = true;
  void *Blocks[32];
  for (int Index = 0; Index < 32; Index++) {
    Blocks[Index] = malloc(static_cast<size_t>(Index * 7 + 1));
    Aligned = Aligned && Blocks[Index] != nullptr && (reinterpret_cast<UINTN>(Blocks[Index]) & 15) == 0;
  }
  T->Check(Aligned, "malloc gives 16-byte aligned blocks");
  for (void *Block : Blocks) {
    free(Block);
  }
  unsigned char *Grown = static_cast<unsigned char *>(malloc(100));
  bool Kept = Grown != nullptr;
  for (int Index = 0; Kept && Index < 100; Index++) {
    Grown[Index] = static_cast<unsigned char>(Index);
  }
  Grown = Kept ? static_cast<unsigned char *>(realloc(Grown, 100000)) : nullptr;
  for (int Index = 0; Grown != nullptr && Index < 100; Index++) {
    Kept = Kept && Grown[Index] == Index;
  }
  T->Check(Grown != nullptr && Kept, "realloc keeps the contents when it grows a block");
  Grown = static_cast<unsigned char *>(realloc(Grown, 10));
  T->Check(Grown != nullptr && Grown[9] == 9, "realloc keeps the contents when it shrinks a block");
  free(Grown);
  int *Zeroed = static_cast<int *>(calloc(1000, sizeof(int)));
  bool AllZero = Zeroed != nullptr;
  for (int Index = 0; AllZero && Index < 1000; Index++) {
    AllZero = Zeroed[Index] == 0;
  }
  T->Check(AllZero, "calloc clears");
  free(Zeroed);
  T->Check(calloc(static_cast<size_t>(-1) / 2, 4) == nullptr, "calloc refuses a product that wraps");
  T->Check(malloc(static_cast<size_t>(-8)) == nullptr, "malloc refuses a size that wraps");
  free(nullptr);
}

void CheckJumps(Tally *T) {
  volatile int Count = 0;
  volatile double Kept = 2.5;
  int Value = setjmp(sJump);
  if (Value == 0) {
    Count = Count + 1;
    JumpBack(7);
  }
  T->Check(Value == 7 && Count == 1, "longjmp returns its value from setjmp");
  T->Check(Kept == 2.5, "longjmp keeps floating-point locals");
  Value = setjmp(sJump);
  if (Value == 0) {
    JumpBack(0);
  }
  T->Check(Value == 1, "longjmp with 0 returns 1");
}

void CheckNumbers(Tally *T) {
  char *End = nullptr;
  T->Check(strtol("  -1234xyz", &End, 10) == -1234 && *End == 'x', "strtol decimal");
  T->Check(strtol("0x1F", nullptr, 0) == 31 && strtol("017", nullptr, 0) == 15, "strtol base prefixes");
  T->Check(strtol("99999999999", nullptr, 10) == 2147483647L, "strtol clamps to LONG_MAX");
  T->Check(strtol("-99999999999", nullptr, 10) == -2147483647L - 1, "strtol clamps to LONG_MIN");
  T->Check(strtol("zz", &End, 10) == 0 && strcmp(End, "zz") == 0, "strtol leaves text with no digits");
  T->Check(strtod("3.25", &End) == 3.25 && *End == '\0', "strtod decimal");
  T->Check(strtod("-1.5e3", nullptr) == -1500.0 && strtod("25e-2", nullptr) == 0.25, "strtod exponents");
  T->Check(strtod("1e", &End) == 1.0 && strcmp(End, "e") == 0, "strtod leaves a bare exponent mark");
  // Correctly rounded however many digits are given, and hexadecimal floats.
  T->Check(strtod("123456789012345678901234567890e-29", nullptr) == 1.2345678901234567890123456789 &&
               strtod("2.2250738585072014e-308", nullptr) == 2.2250738585072014e-308,
           "strtod rounds long inputs correctly");
  T->Check(strtod("0x1.8p1", &End) == 3.0 && *End == '\0', "strtod hexadecimal");
  char Text[64];
  int Length = snprintf(Text, sizeof(Text), "%d|%5s|%-4x|%08.3f|%c|%lld", -42, "ab", 255, 3.14159, 'z', -9000000000LL);
  T->Check(strcmp(Text, "-42|   ab|ff  |0003.142|z|-9000000000") == 0 && Length == static_cast<int>(strlen(Text)),
           "snprintf conversions");
  Length = snprintf(Text, 8, "%s", "truncated text");
  T->Check(Length == 14 && strcmp(Text, "truncat") == 0, "snprintf truncates and counts the whole");
  // A tie rounds to even, as the value is exact: 2.5 gives "2", 3.5 "4".
  snprintf(Text, sizeof(Text), "%#x %#o %+d %.0f %.0f %u", 26, 8, 5, 2.5, 3.5, 4000000000u);
  T->Check(strcmp(Text, "0x1a 010 +5 2 4 4000000000") == 0, "snprintf flags");
  snprintf(Text, sizeof(Text), "%g|%e|%.3g|%G", 0.0001234, 1234.5, 1e10, 1e-20);
  T->Check(strcmp(Text, "0.0001234|1.234500e+03|1e+10|1E-20") == 0, "snprintf %g and %e");
  snprintf(Text, sizeof(Text), "%.17g|%zu|%ld", 0.1, static_cast<size_t>(1) << 40, -7L);
  T->Check(strcmp(Text, "0.10000000000000001|1099511627776|-7") == 0, "snprintf %.17g, %zu and %ld");
}

int CompareInts(const void *A, const void *B) {
  int X = *static_cast<const int *>(A);
  int Y = *static_cast<const int *>(B);
  return (X > Y) - (X < Y);
}

void CheckMusl(Tally *T) {
  int Values[200];
  for (int Index = 0; Index < 200; Index++) {
    Values[Index] = (Index * 7919) % 211 - 100;
  }
  qsort(Values, 200, sizeof(int), CompareInts);
  bool Sorted = true;
  for (int Index = 1; Index < 200; Index++) {
    Sorted = Sorted && Values[Index - 1] <= Values[Index];
  }
  T->Check(Sorted, "qsort sorts");
  T->Check(fabs(sin(M_PI / 6) - 0.5) < 1e-15 && fabs(cos(0.0) - 1.0) < 1e-15, "sin and cos");
  T->Check(pow(2.0, 10.0) == 1024.0 && fabs(atan2(1.0, 1.0) - M_PI / 4) < 1e-15, "pow and atan2");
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

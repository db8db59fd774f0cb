// The few pieces of a C runtime that the compiler expects of a freestanding UEFI image: the
// memory primitives it calls for copies and clears, the floating-point marker, and the walk over
// the image's global constructors (and the destructors they register) at load and unload.
#include "platform/Runtime/UefiRuntime.h"

extern "C" {

// The compiler turns copies and clears into calls of these, so they must not be written as loops
// it would turn into calls of themselves: the string instructions do the work.
void *memset(void *Destination, int Value, size_t Count) {
  void *Walk = Destination;
  __asm__ __volatile__("rep stosb" : "+D"(Walk), "+c"(Count) : "a"(Value) : "memory");
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Count) {
  unsigned char *To = static_cast<unsigned char *>(Destination);
  const unsigned char *From = static_cast<const unsigned char *>(Source);
  if (To == From || Count == 0) {
    return Destination;
  }
  if (To < From || To >= From + Count) {
    __asm__ __volatile__("rep movsb" : "+D"(To), "+S"(From), "+c"(Count) : : "memory");
  } else {
    // Overlapping with the destination above the source: copy from the end, backwards.
    To += Count - 1;
    From += Count - 1;
    __asm__ __volatile__("std\n\trep movsb\n\tcld" : "+D"(To), "+S"(From), "+c"(Count) : : "memory");
  }
  return Destination;
}

void *memcpy(void *Destination, const void *Source, size_t Count) {
  return memmove(Destination, Source, Count);
}

int memcmp(const void *Buffer1, const void *Buffer2, size_t Count) {
  const unsigned char *A = static_cast<const unsigned char *>(Buffer1);
  const unsigned char *B = static_cast<const unsigned char *>(Buffer2);
  for (size_t Index = 0; Index < Count; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] < B[Index] ? -1 : 1;
    }
  }
  return 0;
}

// Tells the Microsoft ABI that the image uses floating point; no code reads it.
int _fltused = 0;

}  // extern "C"

namespace {

typedef void (*RUNTIME_CONSTRUCTOR)();

// The compiler puts a pointer to each translation unit's initializer in .CRT$XCU; the linker
// sorts the .CRT$XC* pieces by name, so these two mark the start and the end of that list.
__attribute__((section(".CRT$XCA"), used)) const RUNTIME_CONSTRUCTOR sConstructorsStart = nullptr;
__attribute__((section(".CRT$XCZ"), used)) const RUNTIME_CONSTRUCTOR sConstructorsEnd = nullptr;

// Destructors of objects with static storage are registered through atexit while the
// constructors run; they run in reverse order when the image ends.
constexpr int kMaxDestructors = 64;
void (*sDestructors[kMaxDestructors])() = {};
int sDestructorCount = 0;

}  // namespace

extern "C" int atexit(void (*Function)()) {
  if (sDestructorCount == kMaxDestructors) {
    return -1;
  }
  sDestructors[sDestructorCount++] = Function;
  return 0;
}

void RunImageConstructors() {
  for (const RUNTIME_CONSTRUCTOR *Walk = &sConstructorsStart + 1; Walk < &sConstructorsEnd; Walk++) {
    if (*Walk != nullptr) {
      (*Walk)();
    }
  }
}

void RunImageDestructors() {
  while (sDestructorCount > 0) {
    sDestructors[--sDestructorCount]();
  }
}

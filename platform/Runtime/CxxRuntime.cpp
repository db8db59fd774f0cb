// What the compiler's C++ code generation calls in a UEFI image: the Microsoft ABI's deleting
// destructors name operator delete, and a pure virtual slot names _purecall. Product code
// allocates only from the pool, so a delete can only hand back pool memory.
#include <cstddef>

#include "platform/Library/PoolLib.h"

void operator delete(void *Block) noexcept {
  if (Block != nullptr) {
    FreePool(Block);
  }
}

void operator delete(void *Block, size_t) noexcept {
  if (Block != nullptr) {
    FreePool(Block);
  }
}

// A call through a pure virtual slot is a fault in the caller: stop where a debugger sees it.
extern "C" int _purecall() {
  for (;;) {
    __builtin_trap();
  }
}

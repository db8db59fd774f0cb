// Pool memory helpers. All memory of the driver comes from boot-services pool through these.
#pragma once

#include <new>
#include <utility>

#include "platform/Uefi/Uefi.h"

/**
  Allocates a block of boot-services pool.

  @param Size  Bytes wanted; 0 gives a valid block of no usable size.

  @return The block, or null when the pool is exhausted or boot services are not set up.
**/
VOID *AllocatePool(UINTN Size);

/** As AllocatePool, with the block filled with zero bytes. **/
VOID *AllocateZeroPool(UINTN Size);

/** Allocates a block of Size bytes and copies Size bytes of Buffer into it; null on failure. **/
VOID *AllocateCopyPool(UINTN Size, const VOID *Buffer);

/**
  Moves a block to a zeroed block of a new size. On failure the old block is left untouched.

  @param OldBlock  The block to move, or null.
  @param OldSize   Bytes of OldBlock that hold data.
  @param NewSize   Bytes of the new block.

  @return The new block (min(OldSize, NewSize) bytes copied, the rest zero), or null.
**/
VOID *ReallocateZeroPool(VOID *OldBlock, UINTN OldSize, UINTN NewSize);

/** Returns a block to the pool. A null Buffer is ignored. **/
VOID FreePool(VOID *Buffer);

/**
  Frees the block a pointer names and clears the pointer. A null address or a null pointer is
  ignored.
**/
VOID FreePoolAndClearRaw(VOID **Address);

template <typename T>
inline VOID FreePoolAndClear(T **Address) {
  if (Address == nullptr || *Address == nullptr) {
    return;
  }
  FreePool(const_cast<VOID *>(static_cast<const volatile VOID *>(*Address)));
  *Address = nullptr;
}

/**
  Creates an object in zeroed pool with placement new. Constructors must not fail.

  @return The object, or null when the pool is exhausted.
**/
template <typename T, typename... Args>
inline T *PoolNew(Args &&...Arguments) {
  VOID *Memory = AllocateZeroPool(sizeof(T));
  if (Memory == nullptr) {
    return nullptr;
  }
  return new (Memory) T(std::forward<Args>(Arguments)...);
}

/** Runs an object's destructor, frees its pool and clears the pointer. Null is ignored. **/
template <typename T>
inline VOID PoolDelete(T **Object) {
  if (Object == nullptr || *Object == nullptr) {
    return;
  }
  (*Object)->~T();
  FreePoolAndClear(Object);
}

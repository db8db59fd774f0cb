// The tracking pool's own arithmetic: sizes whose header, data and trailer do not add up in a
// size_t are refused, never wrapped into a small block that the fill then overruns.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/core/HostPool.h"
#include "platform/Library/UefiLib.h"

namespace {

TEST(TrackingPoolSizes, SizesThatWrapAreRefused) {
  for (UINTN Size : {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - 39, SIZE_MAX - 63}) {
    SCOPED_TRACE(Size);
    EXPECT_EQ(host::HostPool::Instance().Allocate(Size), nullptr);
    VOID *Buffer = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Buffer, nullptr);
  }
  EXPECT_EQ(host::HostPool::Instance().LiveBlockCount(), 0u);
  // The pool still works, and a block of size 0 is a block.
  VOID *Buffer = nullptr;
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 0, &Buffer), EFI_SUCCESS);
  EXPECT_NE(Buffer, nullptr);
  EXPECT_EQ(gBS->FreePool(Buffer), EFI_SUCCESS);
}

}  // namespace

// Pool helpers over the boot services, and the tracking pool catching misuse.
#include <gtest/gtest.h>

#include "host/core/HostPool.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

// The first call grows 4 bytes to 8, so indices 0 to 3 must carry the old 0x11 and 4 to 7 must
// read zero. Only the last block is freed here, so the test counts on a successful reallocation
// releasing the block it was given.
TEST(PoolLib, ReallocateZeroPoolCopiesAndZeroes) {
  UINT8 *Old = static_cast<UINT8 *>(AllocatePool(4));
  ASSERT_NE(Old, nullptr);
  SetMem(Old, 4, 0x11);
  UINT8 *New = static_cast<UINT8 *>(ReallocateZeroPool(Old, 4, 8));
  ASSERT_NE(New, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(New[i], 0x11);
  for (int i = 4; i < 8; i++) EXPECT_EQ(New[i], 0);
  // Shrinking from 8 to 2 may copy only what fits the new block, so index 1 is the last byte that
  // can be read here.
  UINT8 *Shrunk = static_cast<UINT8 *>(ReallocateZeroPool(New, 8, 2));
  ASSERT_NE(Shrunk, nullptr);
  EXPECT_EQ(Shrunk[1], 0x11);
  FreePoolAndClear(&Shrunk);
  EXPECT_EQ(Shrunk, nullptr);
}

TEST(PoolLib, ReallocateZeroPoolWithNullOldBlockGivesZeroedBlock) {
  UINT8 *Block = static_cast<UINT8 *>(ReallocateZeroPool(nullptr, 0, 16));
  ASSERT_NE(Block, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(Block[i], 0);
  FreePoolAndClear(&Block);
}

TEST(PoolLib, ReallocateZeroPoolFailureKeepsOldBlock) {
  UINT8 *Old = static_cast<UINT8 *>(AllocateZeroPool(4));
  ASSERT_NE(Old, nullptr);
  Old[0] = 7;
  // Armed after Old exists, because the setting hits the next allocation made: set earlier, it
  // would make the test's own setup fail instead of the reallocation.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(ReallocateZeroPool(Old, 4, 64), nullptr);
  EXPECT_EQ(Old[0], 7);
  FreePoolAndClear(&Old);
}

TEST(PoolLib, FreePoolAndClearAcceptsNulls) {
  // A bare nullptr carries no pointer type, so the cast says which kind of pointer is meant to be
  // cleared.
  FreePoolAndClear(static_cast<VOID **>(nullptr));
  VOID *Null = nullptr;
  FreePoolAndClear(&Null);
  const CHAR16 *Text = static_cast<const CHAR16 *>(AllocateZeroPool(8));
  FreePoolAndClear(&Text);
  EXPECT_EQ(Text, nullptr);
}

TEST(TrackingPool, CatchesLeakDoubleFreeAndWriteAfterFree) {
  host::HostPool &Pool = host::HostPool::Instance();
  VOID *Leak = AllocatePool(24);
  ASSERT_NE(Leak, nullptr);
  // The count is exact, so no other block may be live when this test starts.
  EXPECT_EQ(Pool.LiveBlockCount(), 1u);

  UINT8 *Block = static_cast<UINT8 *>(AllocatePool(8));
  // The service is called directly rather than through FreePoolAndClear, which would null Block
  // and leave no pointer for the second free and the late write.
  EXPECT_EQ(gBS->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(gBS->FreePool(Block), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Pool.Faults().size(), 1u);
  EXPECT_EQ(Pool.Faults()[0].kind, host::PoolFault::DoubleFree);

  Block[3] = 0x42;  // A write into the freed (and quarantined) block.
  // The stray write itself goes unnoticed; the pool finds it only when asked to look over its
  // freed blocks, and then appends it after the double free.
  Pool.CheckIntegrity();
  ASSERT_EQ(Pool.Faults().size(), 2u);
  EXPECT_EQ(Pool.Faults()[1].kind, host::PoolFault::WriteAfterFree);

  // The faults are the point of this test: clear them so the run's own check passes.
  Pool.Reset();
}

TEST(TrackingPool, CatchesOverrunAndForeignFree) {
  host::HostPool &Pool = host::HostPool::Instance();
  UINT8 *Block = static_cast<UINT8 *>(AllocatePool(8));
  // Index 8 is the first byte behind an 8-byte block. The free below still succeeds: the overrun
  // shows up as a recorded fault, not as a status.
  Block[8] = 0;  // One byte past the end.
  EXPECT_EQ(gBS->FreePool(Block), EFI_SUCCESS);
  UINT8 Stack[32] = {};
  // The pointer lies 16 bytes into the array, so the bytes just before it belong to the array too.
  EXPECT_EQ(gBS->FreePool(Stack + 16), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Pool.Faults().size(), 2u);
  EXPECT_EQ(Pool.Faults()[0].kind, host::PoolFault::Overrun);
  EXPECT_EQ(Pool.Faults()[1].kind, host::PoolFault::BadFree);
  Pool.Reset();
}

TEST(StatusNames, NamesErrorsAndWarnings) {
  EXPECT_STREQ(EfiStatusName(EFI_SUCCESS), "Success");
  EXPECT_STREQ(EfiStatusName(EFI_NOT_FOUND), "Not Found");
  EXPECT_STREQ(EfiStatusName(EFI_BUFFER_TOO_SMALL), "Buffer Too Small");
  EXPECT_STREQ(EfiStatusName(EFI_HTTP_ERROR), "HTTP Error");
  EXPECT_STREQ(EfiStatusName(EFI_WARN_RESET_REQUIRED), "Warning Reset Required");
  // A code without a name gives null, which lets callers fall back to printing the number.
  EXPECT_EQ(EfiStatusName(ENCODE_ERROR(200)), nullptr);
  EXPECT_EQ(EfiStatusName(ENCODE_WARNING(99)), nullptr);
}

}  // namespace

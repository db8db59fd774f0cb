// The tracking pool of the emulated board: every block carries a guard header and trailer, freed
// blocks are poisoned and kept in quarantine, and the pool can report leaks and can be told to
// fail a chosen allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace host {

struct PoolFault {
  enum Kind { DoubleFree, BadFree, WriteAfterFree, Overrun } kind;
  std::string detail;
};

class HostPool {
 public:
  static HostPool &Instance();
  // Blocks still held at the end of the process (live or in quarantine) go back to the C heap,
  // so that a program that ends without resetting the pool is not reported as leaking.
  ~HostPool() { Reset(); }

  void *Allocate(size_t size);
  // Returns false when the block is not a live block of this pool (double or bad free).
  bool Free(void *block);

  // Blocks still allocated, oldest first.
  size_t LiveBlockCount() const;
  std::vector<size_t> LiveBlockSizes() const;
  // Checks the quarantine for writes into freed blocks and every live block for overruns.
  void CheckIntegrity();
  // Faults seen since the last Reset (double frees, bad frees, writes after free, overruns).
  const std::vector<PoolFault> &Faults() const { return mFaults; }

  // Makes the Nth allocation from now (1 = the next one) fail; 0 switches it off.
  void FailAllocation(uint64_t nth) { mFailCountdown = nth; }
  uint64_t AllocationCount() const { return mAllocationCount; }

  // Frees every block and forgets all faults. Used between tests.
  void Reset();

 private:
  struct Header;
  void Quarantine(Header *header);

  Header *mLive = nullptr;
  // The live blocks again, for the membership test of Free: a walk of the list would make every
  // free cost as much as the number of blocks held.
  std::unordered_set<Header *> mLiveSet;
  std::deque<Header *> mQuarantine;  // Oldest first.
  size_t mQuarantineBytes = 0;
  std::vector<PoolFault> mFaults;
  uint64_t mFailCountdown = 0;
  uint64_t mAllocationCount = 0;
};

}  // namespace host

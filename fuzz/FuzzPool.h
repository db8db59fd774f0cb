// The end of every fuzz run: every pool block the run took was freed, once, and nothing was
// written out of bounds, or the run aborts so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "host/core/HostPool.h"

namespace fuzz {

// Checks the tracking pool and aborts when it holds another number of live blocks than
// LiveBefore (what the target itself keeps across runs) or has seen a fault. Then drops the
// freed blocks the pool keeps to catch writes after free, so the run's memory does not grow.
inline void CheckPoolAndReset(size_t LiveBefore = 0) {
  host::HostPool &pool = host::HostPool::Instance();
  pool.CheckIntegrity();
  if (pool.LiveBlockCount() != LiveBefore || !pool.Faults().empty()) {
    std::fprintf(stderr, "pool: %zu live block(s), %zu fault(s)\n", pool.LiveBlockCount(),
                 pool.Faults().size());
    std::abort();
  }
  pool.Reset();
}

}  // namespace fuzz

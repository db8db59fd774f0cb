// The main of every test program. Each test runs on a freshly booted emulated core; when the test
// ends, every subsystem's state is reset and the tracking pool must be empty and unharmed, or the
// program fails.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/core/HostCore.h"
#include "host/core/HostPool.h"

namespace {

bool sPoolFailed = false;

class PoolCheckListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo &) override {
    host::HostPool::Instance().Reset();
    host::BootCore();
  }

  void OnTestEnd(const ::testing::TestInfo &info) override {
    host::ShutdownCore();
    host::HostPool &pool = host::HostPool::Instance();
    pool.CheckIntegrity();
    size_t live = pool.LiveBlockCount();
    if (live != 0) {
      std::fprintf(stderr, "[  POOL  ] %s.%s leaked %zu block(s); sizes:", info.test_suite_name(),
                   info.name(), live);
      size_t shown = 0;
      for (size_t size : pool.LiveBlockSizes()) {
        if (shown++ == 16) {
          std::fprintf(stderr, " ...");
          break;
        }
        std::fprintf(stderr, " %zu", size);
      }
      std::fprintf(stderr, "\n");
      sPoolFailed = true;
    }
    for (const host::PoolFault &fault : pool.Faults()) {
      std::fprintf(stderr, "[  POOL  ] %s.%s: %s\n", info.test_suite_name(), info.name(),
                   fault.detail.c_str());
      sPoolFailed = true;
    }
    pool.Reset();
  }
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new PoolCheckListener);
  int result = RUN_ALL_TESTS();
  if (sPoolFailed) {
    std::fprintf(stderr, "[  POOL  ] the tracking pool found faults: failing the run\n");
    return 1;
  }
  return result;
}

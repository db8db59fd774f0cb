// The tracking pool of the emulated board.
#include "host/core/HostPool.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace {
// Hands out heap blocks framed by a header and a guard trailer, and records misuse as faults
// instead of stopping the program. A live block sits both in a linked list, which the walks use,
// and in a set, which Free uses to tell whether a pointer is a block at all. Free moves it to a
// poisoned quarantine, whose oldest blocks go back to the heap once it grows too large. Overruns
// are noticed in Free or CheckIntegrity, writes after free only in CheckIntegrity. Nothing here
// takes a lock, so threads must not share the pool without one.
constexpr uint64_t kLiveMagic = 0x4C4F4F5045564C4CULL;   // "LLVEPOOL"
constexpr uint64_t kFreeMagic = 0x4545524644454546ULL;   // "FEEDFREE"
constexpr uint8_t kPoison = 0xDF;
constexpr uint8_t kFill = 0xA5;   // new blocks are filled, so code that forgets to clear shows up
constexpr size_t kTrailer = 16;
constexpr uint8_t kTrailerByte = 0xFD;
// 64 MiB, counted in data bytes only; headers and trailers come on top.
constexpr size_t kQuarantineLimit = 64u << 20;
}  // namespace

struct HostPool::Header {
  uint64_t magic;
  size_t size;
  uint64_t serial;
  Header *prev;
  Header *next;
  // With 8-byte pointers and sizes the other five fields take 40 bytes; this one makes it 48, a
  // multiple of 16, so the data is as well aligned as the malloc block.
  uint64_t pad;
  uint8_t *Data() {
    static_assert(sizeof(Header) % 16 == 0, "pool blocks keep 16-byte alignment");
    return reinterpret_cast<uint8_t *>(this + 1);
  }
};


HostPool &HostPool::Instance() {
  static HostPool pool;
  return pool;
}

void *HostPool::Allocate(size_t size) {
  mAllocationCount++;
  // A countdown of 3 lets two allocations through and fails the third; it then rests at 0, which
  // means off, so only that one fails.
  if (mFailCountdown != 0 && --mFailCountdown == 0) {
    return nullptr;
  }
  // The block is header, data and trailer: a size that would wrap that sum is refused.
  size_t total = 0;
  if (__builtin_add_overflow(size, sizeof(Header) + kTrailer, &total)) {
    return nullptr;
  }
  auto *header = static_cast<Header *>(std::malloc(total));
  if (header == nullptr) {
    return nullptr;
  }
  header->magic = kLiveMagic;
  header->size = size;
  header->serial = mAllocationCount;
  header->prev = nullptr;
  // New blocks go in at the head, so walks over the list meet the newest first.
  header->next = mLive;
  header->pad = 0;
  if (mLive != nullptr) {
    mLive->prev = header;
  }
  mLive = header;
  mLiveSet.insert(header);
  std::memset(header->Data(), kFill, size);
  std::memset(header->Data() + size, kTrailerByte, kTrailer);
  return header->Data();
}

bool HostPool::Free(void *block) {
  if (block == nullptr) {
    return true;
  }
  // Only address arithmetic so far: for a foreign pointer this may not be readable memory, so
  // nothing is read through it before the set lookup.
  auto *header = reinterpret_cast<Header *>(block) - 1;
  // Only trust the header once the block is found among the live ones.
  auto live = mLiveSet.find(header);
  if (live == mLiveSet.end()) {
    // A second free is recognised only while the block is still in quarantine; after its eviction
    // the same mistake is reported as BadFree.
    bool freed = false;
    for (Header *q : mQuarantine) {
      if (q == header) {
        freed = true;
        break;
      }
    }
    mFaults.push_back({freed ? PoolFault::DoubleFree : PoolFault::BadFree,
                       freed ? "block freed twice" : "block not allocated from the pool"});
    return false;
  }
  // One damaged byte is enough for a fault, and the block is still freed normally afterwards.
  for (size_t i = 0; i < kTrailer; i++) {
    if (header->Data()[header->size + i] != kTrailerByte) {
      mFaults.push_back({PoolFault::Overrun, "write past the end of a block of " +
                                                 std::to_string(header->size) + " bytes"});
      break;
    }
  }
  mLiveSet.erase(live);
  if (header->prev != nullptr) {
    header->prev->next = header->next;
  } else {
    mLive = header->next;
  }
  if (header->next != nullptr) {
    header->next->prev = header->prev;
  }
  Quarantine(header);
  return true;
}

void HostPool::Quarantine(Header *header) {
  header->magic = kFreeMagic;
  std::memset(header->Data(), kPoison, header->size);
  mQuarantine.push_back(header);
  mQuarantineBytes += header->size;
  // Evicts from the oldest end: with 60 MiB held, adding 10 MiB makes 70, and blocks go until at
  // most 64 remain. A single block above the limit is itself released at once, along with all
  // older ones.
  while (mQuarantineBytes > kQuarantineLimit && !mQuarantine.empty()) {
    Header *oldest = mQuarantine.front();
    mQuarantine.pop_front();
    mQuarantineBytes -= oldest->size;
    std::free(oldest);
  }
}

size_t HostPool::LiveBlockCount() const {
  size_t count = 0;
  for (Header *walk = mLive; walk != nullptr; walk = walk->next) {
    count++;
  }
  return count;
}

std::vector<size_t> HostPool::LiveBlockSizes() const {
  std::vector<size_t> sizes;
  for (Header *walk = mLive; walk != nullptr; walk = walk->next) {
    sizes.push_back(walk->size);
  }
  return sizes;
}

// Repairs the pattern after reporting, so the same damage is not reported again by the next call
// or by Free. At most one fault is recorded per block and call, for the first bad byte found.
void HostPool::CheckIntegrity() {
  for (Header *q : mQuarantine) {
    for (size_t i = 0; i < q->size; i++) {
      if (q->Data()[i] != kPoison) {
        mFaults.push_back({PoolFault::WriteAfterFree, "write into a freed block of " +
                                                          std::to_string(q->size) + " bytes at offset " +
                                                          std::to_string(i)});
        std::memset(q->Data(), kPoison, q->size);
        break;
      }
    }
  }
  for (Header *walk = mLive; walk != nullptr; walk = walk->next) {
    for (size_t i = 0; i < kTrailer; i++) {
      if (walk->Data()[walk->size + i] != kTrailerByte) {
        mFaults.push_back({PoolFault::Overrun, "write past the end of a block of " +
                                                   std::to_string(walk->size) + " bytes"});
        std::memset(walk->Data() + walk->size, kTrailerByte, kTrailer);
        break;
      }
    }
  }
}

// Frees live blocks too, so pointers still held by callers become invalid. Recorded faults are
// dropped without a last check; call CheckIntegrity and read them beforehand.
void HostPool::Reset() {
  while (mLive != nullptr) {
    Header *next = mLive->next;
    std::free(mLive);
    mLive = next;
  }
  mLiveSet.clear();
  for (Header *q : mQuarantine) {
    std::free(q);
  }
  mQuarantine.clear();
  mQuarantineBytes = 0;
  mFaults.clear();
  mFailCountdown = 0;
  mAllocationCount = 0;
}

}  // namespace host

// Fuzz target of the DNS client's reply check: the input is a reply to a fixed query (its first
// two bytes are made the query's id half the time, so the checks past the id are reached), read
// from a pool block of exactly its size.
// fuzz-deps: fw_update
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "update/net/Dns.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const CHAR8 *labels[] = {"fw", "update", "test"};
  UINT8 query[DNS_QUERY_BUFFER_SIZE];
  UINTN nameLength = 0;
  UINTN length = 0;
  if (EFI_ERROR(BuildDnsQuery(labels, 3, 0xBEEF, query, &nameLength, &length))) {
    __builtin_trap();
  }
  auto *reply = static_cast<UINT8 *>(AllocatePool(size == 0 ? 1 : size));
  if (reply == nullptr) {
    return 0;
  }
  CopyMem(reply, data, size);
  if (size >= 2 && (data[0] & 1) != 0) {
    reply[0] = query[0];
    reply[1] = query[1];
  }
  EFI_STATUS status = DNSCheckReply(query, nameLength, reply, size);
  if (status != EFI_SUCCESS && status != EFI_NOT_FOUND && status != EFI_PROTOCOL_ERROR) {
    __builtin_trap();
  }
  FreePool(reply);
  fuzz::CheckPoolAndReset();
  return 0;
}

// SHA-256 through nettle.
#include "platform/Library/Sha256Lib.h"

#include <nettle/sha2.h>

// Feeds the blocks to one nettle context in index order, so only their concatenation matters: "ab"
// then "c" hashes like "abc".
VOID Sha256HashBlocks(UINTN Count, const VOID *const *Data, const UINTN *Length, UINT8 Digest[SHA256_DIGEST_BYTES]) {
  sha256_ctx Context;
  sha256_init(&Context);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Data[Index] != nullptr && Length[Index] != 0) {
      sha256_update(&Context, Length[Index], static_cast<const uint8_t *>(Data[Index]));
    }
  }
  sha256_digest(&Context, SHA256_DIGEST_SIZE, Digest);
  // The context held the message's last block.
  volatile UINT8 *Wipe = reinterpret_cast<volatile UINT8 *>(&Context);
  // Writes through a volatile pointer must be carried out, even though Context is not read again.
  for (UINTN Index = 0; Index < sizeof(Context); Index++) {
    Wipe[Index] = 0;
  }
}

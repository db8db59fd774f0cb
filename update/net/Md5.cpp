// MD5 (RFC 1321).
#include "update/net/Md5.h"

#include "platform/Library/MemoryLib.h"

namespace {

// Computes a 16-byte digest from data fed in pieces of any size. Md5Init sets the start state,
// Md5Update collects bytes in Block and runs Transform on each full 64-byte block, and Md5Final
// pads, appends the bit length and writes the digest. They have to be called in that order on one
// MD5_CONTEXT, which Md5Final clears, so the context needs Md5Init before it is used again.
constexpr UINT32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr UINT8 kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Count must be 1 to 31, as a shift by 32 is undefined here; kShift holds 4 to 23.
UINT32 Rotate(UINT32 Value, UINT8 Count) { return Value << Count | Value >> (32 - Count); }

VOID Transform(UINT32 State[4], const UINT8 Block[64]) {
  UINT32 Words[16];
  for (UINTN Index = 0; Index < 16; Index++) {
    Words[Index] = static_cast<UINT32>(Block[Index * 4]) | static_cast<UINT32>(Block[Index * 4 + 1]) << 8 |
                   static_cast<UINT32>(Block[Index * 4 + 2]) << 16 | static_cast<UINT32>(Block[Index * 4 + 3]) << 24;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3];
  for (UINTN Round = 0; Round < 64; Round++) {
    UINT32 F;
    UINTN G;
    if (Round < 16) {
      F = (B & C) | (~B & D);
      G = Round;
    } else if (Round < 32) {
      F = (D & B) | (~D & C);
      // Each group of 16 rounds reads the message words in its own order: round 16 takes word 1,
      // and round 17 word 6, since 86 % 16 is 6.
      G = (5 * Round + 1) % 16;
    } else if (Round < 48) {
      F = B ^ C ^ D;
      G = (3 * Round + 5) % 16;
    } else {
      F = C ^ (B | ~D);
      G = (7 * Round) % 16;
    }
    UINT32 Next = D;
    D = C;
    C = B;
    B = B + Rotate(A + F + kSine[Round] + Words[G], kShift[Round]);
    A = Next;
  }
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
}

}  // namespace

VOID Md5Init(MD5_CONTEXT *Context) {
  Context->State[0] = 0x67452301;
  Context->State[1] = 0xefcdab89;
  Context->State[2] = 0x98badcfe;
  Context->State[3] = 0x10325476;
  Context->Length = 0;
  Context->Used = 0;
}

VOID Md5Update(MD5_CONTEXT *Context, const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Context->Length += Size;
  while (Size > 0) {
    UINTN Take = 64 - Context->Used;
    if (Take > Size) {
      Take = Size;
    }
    CopyMem(Context->Block + Context->Used, Bytes, Take);
    Context->Used += Take;
    Bytes += Take;
    Size -= Take;
    if (Context->Used == 64) {
      Transform(Context->State, Context->Block);
      Context->Used = 0;
    }
  }
}

VOID Md5Final(MD5_CONTEXT *Context, UINT8 Digest[MD5_DIGEST_SIZE]) {
  // Taken before the padding, because Md5Update adds the padding to Length too.
  UINT64 Bits = Context->Length * 8;
  static const UINT8 kPad[64] = {0x80};
  // Pads until 56 bytes of a block are used, which leaves 8 for the length. With 3 bytes used it
  // adds 53; with 60 used there is no room, so it adds 60 and the length ends the next block. The
  // result is 1 to 64, which kPad can supply.
  UINTN PadLength = Context->Used < 56 ? 56 - Context->Used : 120 - Context->Used;
  Md5Update(Context, kPad, PadLength);
  UINT8 LengthBytes[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    LengthBytes[Index] = static_cast<UINT8>(Bits >> (8 * Index));
  }
  Md5Update(Context, LengthBytes, 8);
  for (UINTN Index = 0; Index < 16; Index++) {
    Digest[Index] = static_cast<UINT8>(Context->State[Index / 4] >> (8 * (Index % 4)));
  }
  ZeroMem(Context, sizeof(*Context));
}

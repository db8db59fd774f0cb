// The random number generator protocol: random bytes from the platform's entropy source.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_RNG_PROTOCOL_GUID \
  {0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}}
// The raw algorithm: bytes straight from the entropy source.
#define EFI_RNG_ALGORITHM_RAW \
  {0xE43176D7, 0xB6E8, 0x4827, {0xB7, 0x84, 0x7F, 0xFD, 0xC4, 0xB6, 0x85, 0x61}}

struct EFI_RNG_PROTOCOL;
typedef EFI_GUID EFI_RNG_ALGORITHM;

/**
  Lists the algorithms the generator offers.

  @retval EFI_BUFFER_TOO_SMALL  RNGAlgorithmListSize holds the bytes needed.
**/
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_INFO)(EFI_RNG_PROTOCOL *This, UINTN *RNGAlgorithmListSize,
                                             EFI_RNG_ALGORITHM *RNGAlgorithmList);

/**
  Fills RNGValue with RNGValueLength random bytes of RNGAlgorithm (null: the default algorithm).

  @retval EFI_SUCCESS            The bytes are there.
  @retval EFI_UNSUPPORTED        The algorithm is not offered.
  @retval EFI_NOT_READY          Not enough entropy now.
  @retval EFI_INVALID_PARAMETER  RNGValue is null or RNGValueLength is 0.
**/
typedef EFI_STATUS(EFIAPI *EFI_RNG_GET_RNG)(EFI_RNG_PROTOCOL *This, EFI_RNG_ALGORITHM *RNGAlgorithm,
                                            UINTN RNGValueLength, UINT8 *RNGValue);

struct EFI_RNG_PROTOCOL {
  EFI_RNG_GET_INFO GetInfo;
  EFI_RNG_GET_RNG GetRNG;
};

inline EFI_GUID gEfiRngProtocolGuid = EFI_RNG_PROTOCOL_GUID;
inline EFI_GUID gEfiRngAlgorithmRaw = EFI_RNG_ALGORITHM_RAW;

// The syntax of HII configuration strings: ConfigHdr (GUID=, NAME=, PATH=), OFFSET/WIDTH/VALUE
// elements, name/value elements and ALTCFG sections. Shared by the config routing and the test
// drivers. Every function takes the string as outside data.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Uefi/UefiBaseType.h"

namespace host::hii {

struct ConfigHeader {
  EFI_GUID guid{};
  std::u16string name;
  std::vector<UINT8> path;  // Device path bytes, its end node included.
};

// One <ConfigRequest>, <ConfigResp> or ALTCFG section of a multi string: [start, end) with the
// header in [start, headerEnd) and the elements in [bodyStart, end).
struct ConfigSection {
  UINTN start = 0;
  UINTN headerEnd = 0;
  UINTN bodyStart = 0;
  UINTN end = 0;
  ConfigHeader header;
  bool hasAltCfg = false;
  UINT16 altCfg = 0;
};

struct BlockElement {
  UINTN offset = 0;
  std::vector<UINT8> bytes;
};

// Progress of a configuration call: a place in the caller's own string, which the protocols take
// as const text but hand back as a plain pointer.
inline CHAR16 *ProgressAt(const CHAR16 *Text, UINTN Index) { return const_cast<CHAR16 *>(Text) + Index; }

// Bytes of a device path up to and including its end node, within Max bytes; 0 when malformed.
UINTN DevicePathSize(const UINT8 *Path, UINTN Max);

// "GUID=...&NAME=...&PATH=..." in lower-case hex.
std::u16string BuildConfigHeader(const EFI_GUID &Guid, const std::u16string &Name,
                                 const std::vector<UINT8> &Path);

/**
  Parses a ConfigHdr at Position. End receives the index after the PATH value; Fault the index of
  the first bad character.
**/
bool ParseConfigHeader(const std::u16string &Text, UINTN Position, ConfigHeader &Out, UINTN &End,
                       UINTN &Fault);

// Splits a multi string into its sections; each must start with a valid ConfigHdr.
bool SplitMultiConfig(const std::u16string &Text, std::vector<ConfigSection> &Out, UINTN &Fault);

// A value as configuration strings write a number: the bytes from the last to the first, two
// lower-case digits each.
std::u16string HexNumber(const UINT8 *Bytes, UINTN Count);

// Reads hex digits as a number written most significant first into Count bytes (the last digit
// is the low nibble of byte 0). False for a non-digit or more digits than 2 x Count.
bool ReadHexNumber(const std::u16string &Digits, UINTN Count, std::vector<UINT8> &Out);

/**
  Applies the name/value elements ("&NAME=VALUE") of a <ConfigResp> from Position to the end of
  Config to Values: Decode turns a value's digits into as many bytes as the name's value has now.
  Values changes only when every element applies; an empty element ("&&", a closing '&') sets
  nothing.

  @retval EFI_SUCCESS            Values holds the new values.
  @retval EFI_INVALID_PARAMETER  An element without '=' (Fault is the index of its '&') or a value
                                 Decode refuses (Fault is the index of its first digit).
  @retval EFI_NOT_FOUND          A name Values does not hold: Fault is the index of its '&'.
**/
EFI_STATUS ApplyNameValueElements(
    const std::u16string &Config, UINTN Position, std::map<std::u16string, std::vector<UINT8>> &Values,
    UINTN &Fault, const std::function<bool(const std::u16string &, UINTN, std::vector<UINT8> &)> &Decode);

/**
  Answers a <ConfigRequest> of OFFSET/WIDTH elements from Block.

  @retval EFI_SUCCESS            Out holds the <ConfigResp>.
  @retval EFI_INVALID_PARAMETER  Syntax: Fault is the index of the fault.
  @retval EFI_DEVICE_ERROR       An element lies outside the block: Fault is its start.
**/
EFI_STATUS BlockToConfigString(const std::u16string &Request, const UINT8 *Block, UINTN BlockSize,
                               std::u16string &Out, UINTN &Fault);

/**
  Parses the OFFSET/WIDTH/VALUE elements of a <ConfigResp> (up to a following ConfigHdr or the
  end, whose index End receives).
**/
bool ParseBlockResponse(const std::u16string &Response, std::vector<BlockElement> &Out,
                        UINTN &Fault, UINTN &End);

}  // namespace host::hii

// The syntax of HII configuration strings, parsed as outside data.
#include "host/hii/HiiConfigString.h"

#include <cstring>

#include "platform/Protocol/DevicePath.h"

namespace host::hii {

namespace {

// The -1 for a character that is no hex digit is also what ends a digit run in HexRun. Both letter
// cases are accepted here, while PutByte writes lower case only.
int HexValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

const char16_t kDigits[] = u"0123456789abcdef";

void PutByte(std::u16string &Out, UINT8 Byte) {
  Out.push_back(kDigits[Byte >> 4]);
  Out.push_back(kDigits[Byte & 0xF]);
}

// A Position past the end gives false. That test comes first because the subtraction after it
// would otherwise wrap and compare would throw.
bool StartsWith(const std::u16string &Text, UINTN Position, const char16_t *Prefix) {
  UINTN Length = std::char_traits<char16_t>::length(Prefix);
  return Text.size() >= Position && Text.size() - Position >= Length &&
         Text.compare(Position, Length, Prefix) == 0;
}

// The run of hex digits at Position; End receives its end.
std::u16string HexRun(const std::u16string &Text, UINTN Position, UINTN &End) {
  End = Position;
  while (End < Text.size() && HexValue(Text[End]) >= 0) {
    End++;
  }
  return Text.substr(Position, End - Position);
}

// A hex number of at most 16 significant digits.
bool ReadNumber(const std::u16string &Digits, UINT64 &Value) {
  if (Digits.empty()) {
    return false;
  }
  Value = 0;
  for (CHAR16 C : Digits) {
    // Tested before each shift: once the top four bits are in use, another digit would push them
    // out. Leading zeros leave Value at 0, so they do not count towards the 16 digits.
    if ((Value >> 60) != 0) {
      return false;
    }
    Value = (Value << 4) | static_cast<UINT64>(HexValue(C));
  }
  return true;
}

// Parses "&OFFSET=x&WIDTH=y" at Position. A faulty element (a bad number, a missing or zero
// WIDTH) is reported at its start.
bool ReadOffsetWidth(const std::u16string &Text, UINTN &Position, UINT64 &Offset, UINT64 &Width,
                     UINTN &Fault) {
  UINTN End = 0;
  // Set before any test so that every failing return below already reports the element's start.
  // Position itself moves only on success.
  Fault = Position;
  if (!StartsWith(Text, Position, u"&OFFSET=")) {
    return false;
  }
  UINTN At = Position + 8;
  if (!ReadNumber(HexRun(Text, At, End), Offset)) {
    return false;
  }
  if (!StartsWith(Text, End, u"&WIDTH=")) {
    return false;
  }
  At = End + 7;
  if (!ReadNumber(HexRun(Text, At, End), Width) || Width == 0) {
    return false;
  }
  Position = End;
  return true;
}

}  // namespace

// Returns the byte count up to and including the end-entire node, or 0 when a node is malformed or
// no such end lies within Max. Size never exceeds Max, so Max - Size cannot wrap and the four
// header bytes of each node are readable.
UINTN DevicePathSize(const UINT8 *Path, UINTN Max) {
  UINTN Size = 0;
  while (Max - Size >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    // The node length is little-endian: bytes 04 00 give 4. A length below the header size is
    // refused, since a zero length would keep the walk in place forever.
    UINTN Length = Path[Size + 2] | (Path[Size + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Max - Size) {
      return 0;
    }
    // Only the end of the entire path stops the walk; an end-of-instance node is stepped over like
    // any other node.
    bool End = Path[Size] == END_DEVICE_PATH_TYPE && Path[Size + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Size += Length;
    if (End) {
      return Size;
    }
  }
  return 0;
}

std::u16string BuildConfigHeader(const EFI_GUID &Guid, const std::u16string &Name,
                                 const std::vector<UINT8> &Path) {
  std::u16string Out = u"GUID=";
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    // The GUID goes out in memory order, so on a little-endian machine a first field of 0x12345678
    // starts the digits with "78563412".
    PutByte(Out, Bytes[Index]);
  }
  Out += u"&NAME=";
  for (CHAR16 Unit : Name) {
    // Each name unit is written high byte first, the reverse of the GUID's fields: 'A' becomes
    // "0041". ParseConfigHeader reads four digits per unit in the same order.
    PutByte(Out, static_cast<UINT8>(Unit >> 8));
    PutByte(Out, static_cast<UINT8>(Unit));
  }
  Out += u"&PATH=";
  for (UINT8 Byte : Path) {
    PutByte(Out, Byte);
  }
  return Out;
}

bool ParseConfigHeader(const std::u16string &Text, UINTN Position, ConfigHeader &Out, UINTN &End,
                       UINTN &Fault) {
  UINTN Run = 0;
  if (!StartsWith(Text, Position, u"GUID=")) {
    Fault = Position;
    return false;
  }
  UINTN At = Position + 5;
  std::u16string Digits = HexRun(Text, At, Run);
  if (Digits.size() != 32) {
    // Too many digits are reported at the first surplus one, too few at the character that cut the
    // run short.
    Fault = Digits.size() > 32 ? At + 32 : Run;
    return false;
  }
  UINT8 *Guid = reinterpret_cast<UINT8 *>(&Out.guid);
  for (UINTN Index = 0; Index < 16; Index++) {
    Guid[Index] = static_cast<UINT8>(HexValue(Digits[2 * Index]) << 4 | HexValue(Digits[2 * Index + 1]));
  }
  if (!StartsWith(Text, Run, u"&NAME=")) {
    Fault = Run;
    return false;
  }
  At = Run + 6;
  Digits = HexRun(Text, At, Run);
  if (Digits.size() % 4 != 0) {
    // The fault is the start of the incomplete unit: with 6 digits it is At + 4.
    Fault = At + Digits.size() - Digits.size() % 4;
    return false;
  }
  Out.name.clear();
  for (UINTN Index = 0; Index < Digits.size(); Index += 4) {
    CHAR16 Unit = 0;
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      Unit = static_cast<CHAR16>(Unit << 4 | HexValue(Digits[Index + Digit]));
    }
    Out.name.push_back(Unit);
  }
  if (!StartsWith(Text, Run, u"&PATH=")) {
    Fault = Run;
    return false;
  }
  At = Run + 6;
  Digits = HexRun(Text, At, Run);
  if (Digits.size() % 2 != 0) {
    Fault = Run - 1;
    return false;
  }
  Out.path.clear();
  for (UINTN Index = 0; Index < Digits.size(); Index += 2) {
    Out.path.push_back(static_cast<UINT8>(HexValue(Digits[Index]) << 4 | HexValue(Digits[Index + 1])));
  }
  // The path must fill its digits exactly, so bytes after the end node are refused. An empty PATH
  // passes, because DevicePathSize gives 0 for it and the sizes match.
  if (DevicePathSize(Out.path.data(), Out.path.size()) != Out.path.size()) {
    Fault = At;
    return false;
  }
  // End is left on the '&', not after it, because the element parsers expect each element to begin
  // with its '&'.
  if (Run != Text.size() && Text[Run] != u'&') {
    Fault = Run;
    return false;
  }
  End = Run;
  return true;
}

bool SplitMultiConfig(const std::u16string &Text, std::vector<ConfigSection> &Out, UINTN &Fault) {
  Out.clear();
  UINTN Position = 0;
  if (Text.empty()) {
    Fault = 0;
    return false;
  }
  while (Position < Text.size()) {
    ConfigSection Section;
    Section.start = Position;
    if (!ParseConfigHeader(Text, Position, Section.header, Section.headerEnd, Fault)) {
      return false;
    }
    Section.bodyStart = Section.headerEnd;
    if (StartsWith(Text, Section.headerEnd, u"&ALTCFG=")) {
      UINTN At = Section.headerEnd + 8;
      UINTN End = 0;
      std::u16string Digits = HexRun(Text, At, End);
      UINT64 Value = 0;
      // Exactly four digits are required, so the cast to UINT16 below cannot lose bits.
      if (Digits.size() != 4 || !ReadNumber(Digits, Value) ||
          (End != Text.size() && Text[End] != u'&')) {
        Fault = At;
        return false;
      }
      Section.hasAltCfg = true;
      Section.altCfg = static_cast<UINT16>(Value);
      Section.bodyStart = End;
    }
    // The body is only delimited here, not checked; its elements are left to whoever consumes the
    // section. A header directly followed by another one gets an empty body.
    UINTN Next = Text.find(u"&GUID=", Section.bodyStart);
    Section.end = Next == std::u16string::npos ? Text.size() : Next;
    Out.push_back(std::move(Section));
    // Skips the '&' between sections, since ParseConfigHeader expects "GUID=" right at Position.
    Position = Next == std::u16string::npos ? Text.size() : Next + 1;
  }
  return true;
}

std::u16string HexNumber(const UINT8 *Bytes, UINTN Count) {
  std::u16string Out;
  // Bytes are taken from last to first, so a little-endian value reads as an ordinary number: 34
  // 12 becomes "1234".
  for (UINTN Index = Count; Index > 0; Index--) {
    PutByte(Out, Bytes[Index - 1]);
  }
  return Out;
}

EFI_STATUS ApplyNameValueElements(
    const std::u16string &Config, UINTN Position, std::map<std::u16string, std::vector<UINT8>> &Values,
    UINTN &Fault, const std::function<bool(const std::u16string &, UINTN, std::vector<UINT8> &)> &Decode) {
  // All changes go to a copy that replaces Values only at the end, so a fault in a late element
  // leaves every value as it was.
  std::map<std::u16string, std::vector<UINT8>> Updated = Values;
  while (Position < Config.size()) {
    // Position stands on the '&' that opens an element; that character is skipped without being
    // checked.
    UINTN Next = Config.find(u'&', Position + 1);
    Next = Next == std::u16string::npos ? Config.size() : Next;
    std::u16string Element = Config.substr(Position + 1, Next - Position - 1);
    if (Element.empty()) {  // An empty or closing '&' sets nothing.
      Position = Next;
      continue;
    }
    UINTN Equals = Element.find(u'=');
    if (Equals == std::u16string::npos) {
      Fault = Position;
      return EFI_INVALID_PARAMETER;
    }
    // Only names already in the map can be set. A name given twice takes its last value.
    auto It = Updated.find(Element.substr(0, Equals));
    if (It == Updated.end()) {
      Fault = Position;
      return EFI_NOT_FOUND;
    }
    std::vector<UINT8> Value;
    if (!Decode(Element.substr(Equals + 1), It->second.size(), Value)) {
      // Points at the first character of the value: for "&ab=5" at Position 0, Equals is 2 and the
      // fault is 4.
      Fault = Position + 1 + Equals + 1;
      return EFI_INVALID_PARAMETER;
    }
    It->second = Value;
    Position = Next;
  }
  Values = Updated;
  return EFI_SUCCESS;
}

bool ReadHexNumber(const std::u16string &Digits, UINTN Count, std::vector<UINT8> &Out) {
  // This limit also keeps the index into Out in range. It counts leading zeros, so "001" does not
  // fit one byte.
  if (Digits.size() > 2 * Count) {
    return false;
  }
  Out.assign(Count, 0);
  UINTN Nibble = 0;
  // Digits are consumed from the right, filling the low half of each byte first: "123" with Count
  // 2 gives 23 01. Missing high digits stay zero.
  for (UINTN Index = Digits.size(); Index > 0; Index--, Nibble++) {
    int Value = HexValue(Digits[Index - 1]);
    if (Value < 0) {
      return false;
    }
    Out[Nibble / 2] |= static_cast<UINT8>(Value << (4 * (Nibble % 2)));
  }
  return true;
}

EFI_STATUS BlockToConfigString(const std::u16string &Request, const UINT8 *Block, UINTN BlockSize,
                               std::u16string &Out, UINTN &Fault) {
  ConfigHeader Header;
  UINTN Position = 0;
  if (!ParseConfigHeader(Request, 0, Header, Position, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  Out = Request.substr(0, Position);
  // A request with no elements skips the loop and yields just its header.
  while (Position < Request.size()) {
    UINTN Start = Position;
    UINT64 Offset = 0;
    UINT64 Width = 0;
    if (!ReadOffsetWidth(Request, Position, Offset, Width, Fault)) {
      return EFI_INVALID_PARAMETER;
    }
    if (Position != Request.size() && Request[Position] != u'&') {
      Fault = Start;
      return EFI_INVALID_PARAMETER;
    }
    // Compared in two steps because Offset + Width could wrap. A range outside the block gives
    // EFI_DEVICE_ERROR, unlike the syntax faults above.
    if (Offset > BlockSize || Width > BlockSize - Offset) {
      Fault = Start;
      return EFI_DEVICE_ERROR;
    }
    Out += Request.substr(Start, Position - Start);
    Out += u"&VALUE=";
    Out += HexNumber(Block + Offset, Width);
  }
  return EFI_SUCCESS;
}

bool ParseBlockResponse(const std::u16string &Response, std::vector<BlockElement> &Out,
                        UINTN &Fault, UINTN &End) {
  ConfigHeader Header;
  UINTN Position = 0;
  Out.clear();
  if (!ParseConfigHeader(Response, 0, Header, Position, Fault)) {
    return false;
  }
  // Stops at the next header without an error and returns its place in End; ConfigToBlock uses
  // that to refuse a second response. An ALTCFG element is not accepted here, as each element must
  // start with OFFSET.
  while (Position < Response.size() && !StartsWith(Response, Position, u"&GUID=")) {
    UINT64 Offset = 0;
    UINT64 Width = 0;
    // A faulty element is reported at its start.
    UINTN Start = Position;
    if (!ReadOffsetWidth(Response, Position, Offset, Width, Fault)) {
      return false;
    }
    Fault = Start;
    if (!StartsWith(Response, Position, u"&VALUE=")) {
      return false;
    }
    UINTN At = Position + 7;
    UINTN RunEnd = 0;
    std::u16string Digits = HexRun(Response, At, RunEnd);
    BlockElement Element;
    // Offsets and widths are bounded so that their sum cannot wrap.
    if (Digits.empty() || Offset > 0xFFFFFFFFULL || Width > 0xFFFFFFFFULL ||
        !ReadHexNumber(Digits, static_cast<UINTN>(Width), Element.bytes)) {
      return false;
    }
    if (RunEnd != Response.size() && Response[RunEnd] != u'&') {
      return false;
    }
    Element.offset = static_cast<UINTN>(Offset);
    // Elements keep the order of the string, and callers copy them in that order, so where two
    // overlap the later one wins.
    Out.push_back(std::move(Element));
    Position = RunEnd;
  }
  End = Position;
  return true;
}

}  // namespace host::hii

// Building and reading the configuration strings of variable stores.
#include "engine/cache/ConfigString.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// Writes and reads the text form of a store's identity and value. The append functions grow one
// pool string through Reserve, which keeps pointer, allocated size and terminator in step; callers
// pass the same String and Size pair from call to call. Reading runs the other way:
// DecodeConfigResponse checks the element order, compares the header with the request, finds the
// digits and only then allocates the result. The two value codings have to agree with the writing
// side, because the text itself does not say which one was used.
const CHAR16 kLowerDigits[] = u"0123456789abcdef";
const CHAR16 kUpperDigits[] = u"0123456789ABCDEF";

// -1 for a character that is no hex digit.
INTN HexValue(CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') {
    return Character - u'0';
  }
  // Letters continue after 9: 'c' gives 2 + 10 = 12.
  if (Character >= u'a' && Character <= u'f') {
    return Character - u'a' + 10;
  }
  if (Character >= u'A' && Character <= u'F') {
    return Character - u'A' + 10;
  }
  return -1;
}

// Folds only A to Z, which is enough to let "AB" in one header equal "ab" in the other.
CHAR16 Lower(CHAR16 Character) {
  return (Character >= u'A' && Character <= u'Z') ? static_cast<CHAR16>(Character - u'A' + u'a') : Character;
}

// Grows *String so that Extra more characters and the terminator fit.
EFI_STATUS Reserve(CHAR16 **String, UINTN *Size, UINTN Extra, UINTN *Used) {
  // The length is found by scanning, since *Size counts allocated bytes and not text. The scan is
  // bounded by the allocation.
  UINTN Length = *String != nullptr ? StrnLenS(*String, *Size / sizeof(CHAR16)) : 0;
  // Keeps (Length + Extra + 1) * sizeof(CHAR16) from wrapping to a small number.
  if (Extra > (static_cast<UINTN>(-1) / sizeof(CHAR16)) / 2 - Length - 1) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Needed = (Length + Extra + 1) * sizeof(CHAR16);
  if (*String == nullptr || Needed > *Size) {
    // The 64 spare units let a run of short appends, such as the digits of a name, share one
    // allocation.
    UINTN NewSize = Needed + 64 * sizeof(CHAR16);
    CHAR16 *Grown = static_cast<CHAR16 *>(ReallocateZeroPool(*String, *String != nullptr ? *Size : 0, NewSize));
    // The old string and *Size are untouched here, so the caller can still free the string.
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *String = Grown;
    *Size = NewSize;
  }
  *Used = Length;
  return EFI_SUCCESS;
}

// Writes two digits for each byte. The bytes 34 12 give "3412" forwards and "1234" with Reverse
// set.
EFI_STATUS AppendDigits(CHAR16 **String, UINTN *Size, const UINT8 *Bytes, UINTN Count, BOOLEAN Reverse,
                        const CHAR16 *Digits) {
  UINTN Used = 0;
  // Keeps 2 * Count from wrapping before Reserve sees it.
  if (Count > static_cast<UINTN>(-1) / 4) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Reserve(String, Size, 2 * Count, &Used);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Out = *String + Used;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 Byte = Bytes[Reverse ? Count - 1 - Index : Index];
    *Out++ = Digits[Byte >> 4];
    *Out++ = Digits[Byte & 0xF];
  }
  *Out = 0;
  return EFI_SUCCESS;
}

// The end of the ConfigHdr at the start of Text: the character after the PATH value, or null
// when Text does not start with GUID=, &NAME=, &PATH= in this order.
const CHAR16 *HeaderEnd(const CHAR16 *Text) {
  if (StrnCmp(Text, u"GUID=", 5) != 0) {
    return nullptr;
  }
  const CHAR16 *Name = StrStr(Text, u"&NAME=");
  if (Name == nullptr) {
    return nullptr;
  }
  // The search starts at the name element, so a path element that comes earlier does not count.
  const CHAR16 *Path = StrStr(Name, u"&PATH=");
  if (Path == nullptr) {
    return nullptr;
  }
  // Steps over the 6 characters of "&PATH="; the value then runs to the next '&' or to the
  // terminator.
  const CHAR16 *End = Path + 6;
  while (*End != 0 && *End != u'&') {
    End++;
  }
  return End;
}

// The run stops at the first character that is no hex digit, so "12AB&X" counts 4.
UINTN CountDigits(const CHAR16 *Text) {
  UINTN Count = 0;
  while (Text[Count] != 0 && HexValue(Text[Count]) >= 0) {
    Count++;
  }
  return Count;
}

}  // namespace

EFI_STATUS AppendConfigText(CHAR16 **String, UINTN *Size, const CHAR16 *Text) {
  if (String == nullptr || Size == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Used = 0;
  UINTN Length = StrLen(Text);
  // Text must not point into *String, because growing may move the string and free the old buffer.
  EFI_STATUS Status = Reserve(String, Size, Length, &Used);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(*String + Used, Text, Length * sizeof(CHAR16));
  (*String)[Used + Length] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS FormatConfigHeader(const EFI_GUID *Guid, const CHAR16 *Name, const VOID *DevicePath, UINTN PathSize,
                              CHAR16 **Header, UINTN *Size) {
  if (Guid == nullptr || Name == nullptr || (DevicePath == nullptr && PathSize != 0) || Header == nullptr ||
      Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Built in a local, so that *Header and *Size are not touched on failure.
  CHAR16 *Text = nullptr;
  UINTN TextSize = 0;
  UINTN NameLength = StrnLenS(Name, VARIABLE_NAME_LENGTH);
  EFI_STATUS Status = AppendConfigText(&Text, &TextSize, u"GUID=");
  if (!EFI_ERROR(Status)) {
    // Memory order shows a GUID's first field low byte first: 0xA31ABB16 starts the text as
    // "16bb1aa3".
    Status = AppendDigits(&Text, &TextSize, reinterpret_cast<const UINT8 *>(Guid), sizeof(EFI_GUID), FALSE,
                          kLowerDigits);
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendConfigText(&Text, &TextSize, u"&NAME=");
  }
  // The loop ends at the first failed append. The letter 'S' (0x53) is written as "0053".
  for (UINTN Index = 0; !EFI_ERROR(Status) && Index < NameLength; Index++) {
    // Each unit's value, most significant digit first.
    UINT8 Unit[2] = {static_cast<UINT8>(Name[Index] >> 8), static_cast<UINT8>(Name[Index] & 0xFF)};
    Status = AppendDigits(&Text, &TextSize, Unit, 2, FALSE, kLowerDigits);
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendConfigText(&Text, &TextSize, u"&PATH=");
  }
  if (!EFI_ERROR(Status)) {
    Status = AppendDigits(&Text, &TextSize, static_cast<const UINT8 *>(DevicePath), PathSize, FALSE, kLowerDigits);
  }
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(&Text);
    return Status;
  }
  *Header = Text;
  *Size = TextSize;
  return EFI_SUCCESS;
}

EFI_STATUS AppendOffsetWidth(CHAR16 **Request, UINTN *Length, UINTN Offset, UINTN Width) {
  if (Request == nullptr || Length == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const struct {
    const CHAR16 *Label;
    UINTN Value;
  } Parts[] = {{u"&OFFSET=", Offset}, {u"&WIDTH=", Width}};
  // The order is part of the format: ValidateConfigResponse expects OFFSET before WIDTH. If the
  // second part fails, the first stays in the string.
  for (const auto &Part : Parts) {
    CHAR16 Number[2 * sizeof(UINTN) + 1];
    UINTN Digits = 0;
    UINTN Value = Part.Value;
    // The loop runs at least once, so 0 is written as "0". Digits come out lowest first: 0x1F4 is
    // collected as 4, f, 1 and reversed to "1f4".
    do {
      Number[Digits++] = kLowerDigits[Value & 0xF];
      Value >>= 4;
    } while (Value != 0);
    CHAR16 Text[2 * sizeof(UINTN) + 1];
    for (UINTN Index = 0; Index < Digits; Index++) {
      Text[Index] = Number[Digits - 1 - Index];
    }
    Text[Digits] = 0;
    EFI_STATUS Status = AppendConfigText(Request, Length, Part.Label);
    if (!EFI_ERROR(Status)) {
      Status = AppendConfigText(Request, Length, Text);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS AppendConfigNumber(CHAR16 **String, UINTN *Size, const UINT8 *Data, UINTN DataSize) {
  if (String == nullptr || Size == nullptr || (Data == nullptr && DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // Reverse puts the last byte first, which is how a little-endian number is written by hand.
  return AppendDigits(String, Size, Data, DataSize, TRUE, kUpperDigits);
}

EFI_STATUS AppendConfigStringValue(CHAR16 **String, UINTN *Size, const UINT8 *Data, UINTN DataSize) {
  if (String == nullptr || Size == nullptr || (Data == nullptr && DataSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Units = 0;
  // Text ends at the first zero unit, so padding after it is not sent. An odd last byte is
  // ignored.
  while (Units < DataSize / 2 && (Data[2 * Units] != 0 || Data[2 * Units + 1] != 0)) {
    Units++;
  }
  UINTN Used = 0;
  EFI_STATUS Status = Reserve(String, Size, 4 * Units, &Used);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Out = *String + Used;
  for (UINTN Index = 0; Index < Units; Index++) {
    // Units are put together from bytes, so Data needs no alignment. The bytes 41 00 become
    // "0041".
    UINT16 Unit = static_cast<UINT16>(Data[2 * Index] | (Data[2 * Index + 1] << 8));
    for (INTN Shift = 12; Shift >= 0; Shift -= 4) {
      *Out++ = kUpperDigits[(Unit >> Shift) & 0xF];
    }
  }
  *Out = 0;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeConfigNumber(const CHAR16 *Digits, UINTN DigitCount, UINTN MinimumSize, UINT8 **Data,
                              UINTN *Size) {
  if ((Digits == nullptr && DigitCount != 0) || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  // An odd digit count rounds up: "ABC" needs 2 bytes.
  UINTN Bytes = DigitCount / 2 + (DigitCount % 2);
  UINTN Total = Bytes > MinimumSize ? Bytes : MinimumSize;
  // One byte is allocated even for an empty value, so a null pointer means failure and not
  // emptiness.
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(Total != 0 ? Total : 1));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < DigitCount; Index++) {
    // Digits are taken from the end, so leading digits land in the highest bytes: "1234" becomes
    // 34 12.
    INTN Nibble = HexValue(Digits[DigitCount - 1 - Index]);
    if (Nibble < 0) {
      FreePoolAndClear(&Buffer);
      return EFI_INVALID_PARAMETER;
    }
    // Two digits share a byte, so the second is OR-ed into the high half; this relies on the
    // zeroed buffer. "ABC" gives BC 0A.
    Buffer[Index / 2] |= static_cast<UINT8>((Index % 2) == 0 ? Nibble : Nibble << 4);
  }
  *Data = Buffer;
  *Size = Total;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeConfigString(const CHAR16 *Digits, UINTN DigitCount, UINTN MinimumSize, UINT8 **Data,
                              UINTN *Size) {
  if ((Digits == nullptr && DigitCount != 0) || Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  UINTN Units = DigitCount / 4;
  UINTN Bytes = 2 * Units;
  // Text shorter than the minimum is followed by zeros and so ends itself. Text that fills the
  // buffer exactly gets no terminator.
  UINTN Total = Bytes > MinimumSize ? Bytes : MinimumSize;
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(Total != 0 ? Total : 1));
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Unit = 0; Unit < Units; Unit++) {
    UINT16 Value = 0;
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      // Within a unit the first digit is the highest, unlike the order in which DecodeConfigNumber
      // reads.
      INTN Nibble = HexValue(Digits[4 * Unit + Digit]);
      if (Nibble < 0) {
        FreePoolAndClear(&Buffer);
        return EFI_INVALID_PARAMETER;
      }
      Value = static_cast<UINT16>((Value << 4) | Nibble);
    }
    // Stored low byte first: "0041" becomes 41 00.
    Buffer[2 * Unit] = static_cast<UINT8>(Value & 0xFF);
    Buffer[2 * Unit + 1] = static_cast<UINT8>(Value >> 8);
  }
  *Data = Buffer;
  *Size = Total;
  return EFI_SUCCESS;
}

EFI_STATUS ValidateConfigResponse(const CHAR16 *Response, BOOLEAN IsNameValue) {
  if (Response == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (StrnCmp(Response, u"GUID=", 5) != 0) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *const BufferElements[] = {u"&NAME=", u"&PATH=", u"&OFFSET=", u"&WIDTH=", u"&VALUE="};
  // Name/value responses use only the first two labels; what follows their path is checked by
  // FindConfigValue.
  UINTN Count = IsNameValue ? 2 : 5;
  const CHAR16 *At = Response + 5;
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Found = StrStr(At, BufferElements[Index]);
    if (Found == nullptr) {
      return EFI_NOT_FOUND;
    }
    // Searching on from behind the label found is what enforces the order.
    At = Found + StrLen(BufferElements[Index]);
  }
  return EFI_SUCCESS;
}

EFI_STATUS MatchConfigHeader(const CHAR16 *Response, const CHAR16 *Request) {
  if (Response == nullptr || Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *RequestEnd = HeaderEnd(Request);
  const CHAR16 *ResponseEnd = HeaderEnd(Response);
  // Equal lengths let the loop below walk both headers with the one end test.
  if (RequestEnd == nullptr || ResponseEnd == nullptr || RequestEnd - Request != ResponseEnd - Response) {
    return EFI_NOT_FOUND;
  }
  for (const CHAR16 *A = Request, *B = Response; A < RequestEnd; A++, B++) {
    if (Lower(*A) != Lower(*B)) {
      return EFI_NOT_FOUND;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FindConfigValue(const CHAR16 *Response, BOOLEAN IsNameValue, const CHAR16 *Name, const CHAR16 **Digits,
                           UINTN *DigitCount) {
  if (Response == nullptr || Digits == nullptr || DigitCount == nullptr || (IsNameValue && Name == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // Starting after the header keeps the path and name elements out of the search.
  const CHAR16 *Body = HeaderEnd(Response);
  if (Body == nullptr) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Value = nullptr;
  if (!IsNameValue) {
    const CHAR16 *Found = StrStr(Body, u"&VALUE=");
    Value = Found != nullptr ? Found + 7 : nullptr;
  } else {
    // The element "&" Name "=" of the body; the name never matches inside another element.
    UINTN NameLength = StrnLenS(Name, VARIABLE_NAME_LENGTH);
    // An empty name would otherwise match an element that reads "&=".
    if (NameLength == 0) {
      return EFI_NOT_FOUND;
    }
    // Moves from one '&' to the next. The test for '=' right after the name keeps "Ab" from
    // matching "&Abc=1".
    for (const CHAR16 *At = Body; At != nullptr && *At != 0; At = StrStr(At + 1, u"&")) {
      if (*At == u'&' && StrnCmp(At + 1, Name, NameLength) == 0 && At[1 + NameLength] == u'=') {
        Value = At + NameLength + 2;
        break;
      }
    }
  }
  if (Value == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Digits = Value;
  *DigitCount = CountDigits(Value);
  return EFI_SUCCESS;
}

EFI_STATUS DecodeConfigResponse(const CHAR16 *Response, const CHAR16 *Request, BOOLEAN IsNameValue,
                                const CHAR16 *Name, UINTN Width, UINT8 **Data, UINTN *Size) {
  if (Data == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Data = nullptr;
  *Size = 0;
  // Comes first because it also turns away a null Response.
  EFI_STATUS Status = ValidateConfigResponse(Response, IsNameValue);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = MatchConfigHeader(Response, Request);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const CHAR16 *Digits = nullptr;
  UINTN DigitCount = 0;
  Status = FindConfigValue(Response, IsNameValue, Name, &Digits, &DigitCount);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The limit must equal the one WriteVarstoreThroughConfigRouting uses. The width asked for
  // decides, not the number of digits received; buffer stores are read as numbers at any width.
  if (IsNameValue && Width > CONFIG_NUMBER_MAX_WIDTH) {
    return DecodeConfigString(Digits, DigitCount, Width, Data, Size);
  }
  return DecodeConfigNumber(Digits, DigitCount, Width, Data, Size);
}

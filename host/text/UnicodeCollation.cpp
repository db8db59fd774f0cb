// Unicode collation of the emulated board, for English: case folding over ASCII and Latin-1,
// wildcard matching and FAT 8.3 name conversion. One implementation serves both the
// COLLATION2 interface ("en") and the older one ("eng").
#include "host/text/HostText.h"
#include "platform/Library/UefiLib.h"

namespace host {

namespace {

CHAR16 ToUpper(CHAR16 Character) {
  if (Character >= u'a' && Character <= u'z') return static_cast<CHAR16>(Character - 0x20);
  // Latin-1 lower-case letters, except the division sign; U+00FF has its capital outside
  // Latin-1 and stays.
  if (Character >= 0xE0 && Character <= 0xFE && Character != 0xF7) return static_cast<CHAR16>(Character - 0x20);
  return Character;
}

CHAR16 ToLower(CHAR16 Character) {
  if (Character >= u'A' && Character <= u'Z') return static_cast<CHAR16>(Character + 0x20);
  if (Character >= 0xC0 && Character <= 0xDE && Character != 0xD7) return static_cast<CHAR16>(Character + 0x20);
  return Character;
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  if (Str1 == nullptr || Str2 == nullptr) {
    return Str1 == Str2 ? 0 : (Str1 == nullptr ? -1 : 1);
  }
  while (*Str1 != 0 && ToUpper(*Str1) == ToUpper(*Str2)) {
    Str1++;
    Str2++;
  }
  return static_cast<INTN>(ToUpper(*Str1)) - static_cast<INTN>(ToUpper(*Str2));
}

// Matches one character against the set that starts after '[' at Pattern. On return, *SetEnd
// points after the closing ']'. A set without ']' matches nothing (*SetEnd is null).
bool MatchSet(const CHAR16 *Pattern, CHAR16 Character, const CHAR16 **SetEnd) {
  CHAR16 Wanted = ToUpper(Character);
  bool Matched = false;
  const CHAR16 *Cursor = Pattern;
  while (*Cursor != 0 && *Cursor != u']') {
    CHAR16 Low = ToUpper(*Cursor);
    CHAR16 High = Low;
    if (Cursor[1] == u'-' && Cursor[2] != 0 && Cursor[2] != u']') {
      High = ToUpper(Cursor[2]);
      Cursor += 3;
    } else {
      Cursor += 1;
    }
    if (Wanted >= Low && Wanted <= High) {
      Matched = true;
    }
  }
  if (*Cursor != u']') {
    *SetEnd = nullptr;
    return false;
  }
  *SetEnd = Cursor + 1;
  return Matched;
}

// Glob matching without recursion: on a mismatch the last '*' takes one more character. The
// walk is at most (string length x pattern length) steps, whatever the pattern.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern) {
  if (String == nullptr || Pattern == nullptr) {
    return FALSE;
  }
  const CHAR16 *S = String;
  const CHAR16 *P = Pattern;
  const CHAR16 *StarPattern = nullptr;  // The pattern just after the last '*'.
  const CHAR16 *StarString = nullptr;   // Where the string stood when that '*' was taken.

  while (*S != 0) {
    bool Step = false;
    const CHAR16 *Next = P + 1;
    if (*P == u'*') {
      StarPattern = P + 1;
      StarString = S;
      P = StarPattern;
      continue;
    }
    if (*P == u'?') {
      Step = true;
    } else if (*P == u'[') {
      const CHAR16 *SetEnd = nullptr;
      Step = MatchSet(P + 1, *S, &SetEnd);
      if (SetEnd == nullptr) {
        return FALSE;  // A set without ']' is a malformed pattern.
      }
      Next = SetEnd;
    } else if (*P != 0) {
      Step = ToUpper(*P) == ToUpper(*S);
    }
    if (Step) {
      P = Next;
      S++;
    } else if (StarPattern != nullptr) {
      P = StarPattern;
      S = ++StarString;
    } else {
      return FALSE;
    }
  }
  while (*P == u'*') {
    P++;
  }
  return *P == 0 ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str != nullptr && *Str != 0; Str++) *Str = ToLower(*Str);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str != nullptr && *Str != 0; Str++) *Str = ToUpper(*Str);
}

// The OEM character set of FAT names is taken as Latin-1.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String) {
  if (String == nullptr) {
    return;
  }
  if (Fat != nullptr) {
    for (; FatSize != 0 && *Fat != 0; FatSize--, Fat++, String++) {
      *String = static_cast<CHAR16>(static_cast<UINT8>(*Fat));
    }
  }
  *String = 0;
}

bool IsFatCharacter(CHAR16 Character) {
  if (Character >= u'A' && Character <= u'Z') return true;
  if (Character >= u'0' && Character <= u'9') return true;
  for (const char *Special = "$%'-_@~`!(){}^#&"; *Special != 0; Special++) {
    if (Character == static_cast<CHAR16>(*Special)) return true;
  }
  return false;
}

BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat) {
  BOOLEAN Substituted = FALSE;
  if (String == nullptr || Fat == nullptr) {
    return FALSE;
  }
  for (; *String != 0 && FatSize != 0; String++) {
    if (*String == u'.' || *String == u' ') {
      continue;  // FAT names keep no blanks or periods; the caller splits name and extension.
    }
    CHAR16 Upper = ToUpper(*String);
    if (IsFatCharacter(Upper)) {
      *Fat = static_cast<CHAR8>(Upper);
    } else {
      *Fat = '_';
      Substituted = TRUE;
    }
    Fat++;
    FatSize--;
  }
  return Substituted;
}

CHAR8 sLanguages2[] = "en";
CHAR8 sLanguages[] = "eng";

EFI_UNICODE_COLLATION_PROTOCOL sCollation2 = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, sLanguages2};
EFI_UNICODE_COLLATION_PROTOCOL sCollation = {StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, sLanguages};

}  // namespace

EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollation2Interface() { return &sCollation2; }
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollationInterface() { return &sCollation; }

EFI_STATUS InstallUnicodeCollation(EFI_HANDLE *Handle) {
  if (Handle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(Handle, &gEfiUnicodeCollation2ProtocolGuid, EFI_NATIVE_INTERFACE, &sCollation2);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallProtocolInterface(Handle, &gEfiUnicodeCollationProtocolGuid, EFI_NATIVE_INTERFACE, &sCollation);
  if (EFI_ERROR(Status)) {
    (void)gBS->UninstallProtocolInterface(*Handle, &gEfiUnicodeCollation2ProtocolGuid, &sCollation2);  // Undo; the first failure is what the caller needs.
  }
  return Status;
}

}  // namespace host

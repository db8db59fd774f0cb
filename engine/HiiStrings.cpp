// Strings of HII string packages: protocol lookup, language choice, setting strings in all of
// the system's languages, text widths, raw firmware-volume sections and the engine's own title
// and version lines.
#include "engine/HiiStrings.h"

#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/PlatformInfo.h"

EFI_HII_HANDLE gHiiHandle = nullptr;
LANGUAGE_ENTRY *gLanguages = nullptr;
UINTN gLanguageCount = 0;

EFI_HII_FONT_PROTOCOL *gHiiFont = nullptr;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase = nullptr;
EFI_HII_STRING_PROTOCOL *gHiiString = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting = nullptr;
INT8 *gGlyphWidthCache = nullptr;

namespace {

// PlatformLang as first read, ASCII and zero-padded; empty until then.
CHAR8 sLanguageCache[LANGUAGE_CACHE_SIZE];
BOOLEAN sConfigRoutingLocated = FALSE;

constexpr UINTN kGlyphWidthCacheSize = 0x10000;
constexpr UINTN kLanguageListFirstSize = 4096;
// Longest language tag the string functions convert (RFC 4646 tags are far shorter).
constexpr UINTN kMaxLanguageTag = 64;
// Characters of the version line that the platform's version record replaces, and the record's
// characters that go there.
constexpr UINTN kVersionLinePositions[] = {8, 10, 11, 13, 14, 15, 16, 33, 34, 35, 36};
constexpr UINTN kVersionRecordPositions[] = {0, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13};

const CHAR8 kEnglish[] = "en-US";

EFI_HII_HANDLE ResolveHandle(EFI_HII_HANDLE Handle) { return Handle == ENGINE_HII_HANDLE ? gHiiHandle : Handle; }

CHAR8 AsciiLower(CHAR8 C) { return (C >= 'A' && C <= 'Z') ? static_cast<CHAR8>(C - 'A' + 'a') : C; }

// Compares Length characters of two tags without regard to case.
bool TagPrefixEqual(const CHAR8 *A, const CHAR8 *B, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (AsciiLower(A[Index]) != AsciiLower(B[Index])) {
      return false;
    }
  }
  return true;
}

// The best match of Wanted in a ';'-separated list (RFC 4646 lookup): the whole tag, then the
// tag cut at its last '-', again and again. Copies the match into Match (kMaxLanguageTag + 1).
bool MatchLanguage(const CHAR8 *List, const CHAR8 *Wanted, CHAR8 *Match) {
  if (List == nullptr || Wanted == nullptr) {
    return false;
  }
  UINTN WantedLength = AsciiStrnLenS(Wanted, kMaxLanguageTag + 1);
  if (WantedLength == 0 || WantedLength > kMaxLanguageTag) {
    return false;
  }
  while (WantedLength > 0) {
    const CHAR8 *Entry = List;
    while (*Entry != '\0') {
      UINTN EntryLength = 0;
      while (Entry[EntryLength] != '\0' && Entry[EntryLength] != ';') {
        EntryLength++;
      }
      if (EntryLength == WantedLength && TagPrefixEqual(Entry, Wanted, WantedLength)) {
        CopyMem(Match, Entry, EntryLength);
        Match[EntryLength] = '\0';
        return true;
      }
      Entry += EntryLength;
      if (*Entry == ';') {
        Entry++;
      }
    }
    // Cut the wanted tag at its last '-'.
    do {
      WantedLength--;
    } while (WantedLength > 0 && Wanted[WantedLength] != '-');
  }
  return false;
}

// A UTF-16 language code as ASCII into Tag (kMaxLanguageTag + 1); false when it does not fit
// or is not ASCII.
bool LanguageToAscii(const CHAR16 *Language, CHAR8 *Tag) {
  UINTN Length = StrnLenS(Language, kMaxLanguageTag + 1);
  if (Length == 0 || Length > kMaxLanguageTag) {
    return false;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Language[Index] >= 0x80) {
      return false;
    }
    Tag[Index] = static_cast<CHAR8>(Language[Index]);
  }
  Tag[Length] = '\0';
  return true;
}

// PlatformLang into Tag (kMaxLanguageTag + 1): the cache, else the variable, cached when it
// fits the cache. False when it cannot be read.
bool GetPlatformLanguage(CHAR8 *Tag) {
  if (sLanguageCache[0] != '\0') {
    CopyMem(Tag, sLanguageCache, sizeof(sLanguageCache));
    Tag[sizeof(sLanguageCache)] = '\0';
    return true;
  }
  UINTN Size = 0;
  CHAR8 *Value = static_cast<CHAR8 *>(GetVariableAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, nullptr, &Size));
  if (Value == nullptr) {
    return false;
  }
  // GetVariableAlloc terminates the value one byte behind its data.
  UINTN Length = AsciiStrnLenS(Value, Size);
  bool Usable = Length > 0 && Length <= kMaxLanguageTag;
  if (Usable) {
    CopyMem(Tag, Value, Length);
    Tag[Length] = '\0';
    // A value that does not fit the cache is used for this call only.
    if (Length < sizeof(sLanguageCache)) {
      ZeroMem(sLanguageCache, sizeof(sLanguageCache));
      CopyMem(sLanguageCache, Value, Length);
    }
  }
  FreePool(Value);
  return Usable;
}

// The ';'-separated languages of a package list, as a new buffer; null on failure.
CHAR8 *GetPackageLanguages(EFI_HII_HANDLE Handle) {
  UINTN Size = kLanguageListFirstSize;
  CHAR8 *List = static_cast<CHAR8 *>(AllocateZeroPool(Size));
  if (List == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = gHiiString->GetLanguages(gHiiString, Handle, List, &Size);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreePoolAndClear(&List);
    List = static_cast<CHAR8 *>(AllocateZeroPool(Size + 1));
    if (List == nullptr) {
      return nullptr;
    }
    Status = gHiiString->GetLanguages(gHiiString, Handle, List, &Size);
  }
  if (EFI_ERROR(Status)) {
    FreePoolAndClear(&List);
  }
  return List;
}

// Checks that a format text holds exactly the conversions Expected (e.g. {"x", "02x"}), so that
// formatting it reads no argument that was not passed. "%%" is a plain '%'.
bool FormatHoldsExactly(const CHAR16 *Format, const CHAR16 *const *Expected, UINTN ExpectedCount) {
  UINTN Found = 0;
  for (const CHAR16 *P = Format; *P != 0; P++) {
    if (*P != u'%') {
      continue;
    }
    if (P[1] == u'%') {
      P++;
      continue;
    }
    if (Found == ExpectedCount) {
      return false;
    }
    UINTN Length = StrLen(Expected[Found]);
    if (StrnCmp(P + 1, Expected[Found], Length) != 0) {
      return false;
    }
    P += Length;
    Found++;
  }
  return Found == ExpectedCount;
}

// Formats a string of the engine's package with up to four numbers and stores it back; false
// when the string cannot be fetched.
bool FormatEngineString(const LANGUAGE_ENTRY &Language, EFI_STRING_ID StringId, const CHAR16 *const *Expected,
                        UINTN ExpectedCount, UINTN A, UINTN B, UINTN C, UINTN D) {
  CHAR16 *Format = GetHiiString(gHiiHandle, StringId, Language.Code);
  if (Format == nullptr) {
    return false;
  }
  if (FormatHoldsExactly(Format, Expected, ExpectedCount)) {
    // Each number prints in at most 16 digits.
    UINTN Characters = StrLen(Format) + 16 * ExpectedCount + 1;
    CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool(Characters * sizeof(CHAR16)));
    if (Text != nullptr) {
      (void)FormatString(Text, Characters, Format, A, B, C, D);
      (void)SetHiiString(gHiiHandle, StringId, Language.Code, Text);  // A refused set keeps the old text.
      FreePool(Text);
    }
  }
  FreePool(Format);
  return true;
}

}  // namespace

EFI_STATUS LocateHiiProtocols(VOID) {
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gHiiFont));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gHiiDatabase));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gHiiString));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (sConfigRoutingLocated) {
    return EFI_SUCCESS;
  }
  Status = gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr,
                               reinterpret_cast<VOID **>(&gHiiConfigRouting));
  sConfigRoutingLocated = EFI_ERROR(Status) ? FALSE : TRUE;
  return Status;
}

CHAR16 *GetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language) {
  CHAR8 Wanted[kMaxLanguageTag + 1];
  CHAR8 Platform[kMaxLanguageTag + 1];
  CHAR8 Chosen[kMaxLanguageTag + 1];
  CHAR8 *List = nullptr;
  CHAR16 *Empty = nullptr;
  CHAR16 *Result = nullptr;
  const CHAR8 *Used = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status;
  bool HavePlatform;

  if (EFI_ERROR(LocateHiiProtocols())) {
    return nullptr;
  }
  HavePlatform = GetPlatformLanguage(Platform);
  if (Language != nullptr) {
    if (!LanguageToAscii(Language, Wanted)) {
      Wanted[0] = '\0';
    }
  } else {
    if (!HavePlatform) {
      return nullptr;
    }
    CopyMem(Wanted, Platform, sizeof(Wanted));
  }
  HiiHandle = ResolveHandle(HiiHandle);

  // The package's best language for the wanted one, then PlatformLang, then English.
  List = GetPackageLanguages(HiiHandle);
  if (List != nullptr && (MatchLanguage(List, Wanted, Chosen) || (HavePlatform && MatchLanguage(List, Platform, Chosen)) ||
                          MatchLanguage(List, kEnglish, Chosen))) {
    Used = Chosen;
    Status = gHiiString->GetString(gHiiString, Used, HiiHandle, StringId, nullptr, &Size, nullptr);
    if (Status == EFI_INVALID_PARAMETER) {
      // This string protocol wants a buffer: learn the size with an empty one.
      Empty = static_cast<CHAR16 *>(AllocateZeroPool(sizeof(CHAR16)));
      Size = sizeof(CHAR16);
      Status = Empty == nullptr ? EFI_OUT_OF_RESOURCES
                                : gHiiString->GetString(gHiiString, Used, HiiHandle, StringId, Empty, &Size, nullptr);
      if (Status == EFI_SUCCESS) {
        Empty[0] = 0;  // The string is empty: the 2-byte buffer is the result.
        Size = 0;
      }
    }
    if (Status != EFI_BUFFER_TOO_SMALL) {
      Size = 0;
    }
  }
  FreePoolAndClear(&List);

  if (Size == 0) {
    UINTN EnglishSize = 0;
    Status = gHiiString->GetString(gHiiString, kEnglish, HiiHandle, StringId, nullptr, &EnglishSize, nullptr);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Size = EnglishSize;
      Used = kEnglish;
    }
  }
  if (Size == 0) {
    return Empty;
  }

  Result = static_cast<CHAR16 *>(AllocateZeroPool(Size + sizeof(CHAR16)));
  if (Result != nullptr) {
    Status = gHiiString->GetString(gHiiString, Used, HiiHandle, StringId, Result, &Size, nullptr);
    if (EFI_ERROR(Status)) {
      FreePoolAndClear(&Result);
    }
  }
  FreePoolAndClear(&Empty);
  return Result;
}

EFI_STRING_ID SetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Language,
                           const CHAR16 *Text) {
  CHAR8 Wanted[kMaxLanguageTag + 1];
  CHAR8 Chosen[kMaxLanguageTag + 1];
  EFI_STRING_ID Result = INVALID_STRING_ID;
  EFI_STATUS Status;

  if (EFI_ERROR(LocateHiiProtocols()) || Text == nullptr || Language == nullptr) {
    return INVALID_STRING_ID;
  }
  HiiHandle = ResolveHandle(HiiHandle);
  CHAR8 *List = GetPackageLanguages(HiiHandle);
  if (List == nullptr) {
    return INVALID_STRING_ID;
  }
  if (List[0] != '\0' && LanguageToAscii(Language, Wanted) && MatchLanguage(List, Wanted, Chosen)) {
    if (StringId != 0) {
      Status = gHiiString->SetString(gHiiString, HiiHandle, StringId, Chosen, const_cast<CHAR16 *>(Text), nullptr);
    } else {
      Status = gHiiString->NewString(gHiiString, HiiHandle, &StringId, Chosen, nullptr, const_cast<CHAR16 *>(Text),
                                     nullptr);
    }
    if (!EFI_ERROR(Status)) {
      Result = StringId;
    }
  }
  FreePool(List);
  return Result;
}

EFI_STRING_ID AddStringAllLanguages(EFI_HII_HANDLE HiiHandle, const CHAR16 *Text) {
  if (gLanguages == nullptr || gLanguageCount == 0) {
    return INVALID_STRING_ID;
  }
  EFI_STRING_ID Id = SetHiiString(HiiHandle, 0, gLanguages[0].Code, Text);
  if (Id == INVALID_STRING_ID) {
    return INVALID_STRING_ID;
  }
  for (UINTN Index = 1; Index < gLanguageCount; Index++) {
    if (SetHiiString(HiiHandle, Id, gLanguages[Index].Code, Text) != INVALID_STRING_ID) {
      continue;
    }
    EFI_STRING_ID NewId = SetHiiString(HiiHandle, 0, gLanguages[Index].Code, Text);
    if (NewId == INVALID_STRING_ID) {
      // The package does not take this language; the others keep the id they have.
      continue;
    }
    // The new id is the string's id from now on: every other language gets it too.
    Id = NewId;
    for (UINTN Other = 0; Other < Index; Other++) {
      (void)SetHiiString(HiiHandle, Id, gLanguages[Other].Code, Text);  // A refused language keeps the old id's text.
    }
  }
  return Id;
}

EFI_STRING_ID SetStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *Text) {
  for (UINTN Index = 0; gLanguages != nullptr && Index < gLanguageCount; Index++) {
    EFI_STRING_ID Id = SetHiiString(HiiHandle, StringId, gLanguages[Index].Code, Text);
    if (StringId == 0 && Id != INVALID_STRING_ID) {
      StringId = Id;
    }
  }
  return StringId;
}

VOID DeleteStringAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {}

UINTN GetStringPixelWidth(const CHAR16 *Text) {
  if (Text == nullptr || gHiiFont == nullptr) {
    return 0;
  }
  if (gGlyphWidthCache == nullptr) {
    gGlyphWidthCache = static_cast<INT8 *>(AllocateZeroPool(kGlyphWidthCacheSize));
    if (gGlyphWidthCache == nullptr) {
      return 0;
    }
  }
  UINTN Sum = 0;
  for (const CHAR16 *P = Text; *P != 0; P++) {
    CHAR16 Unit = *P;
    if (gGlyphWidthCache[Unit] != 0) {
      Sum += static_cast<UINT8>(gGlyphWidthCache[Unit]);
      continue;
    }
    EFI_IMAGE_OUTPUT *Glyph = nullptr;
    EFI_STATUS Status = gHiiFont->GetGlyph(gHiiFont, Unit, nullptr, &Glyph, nullptr);
    if (EFI_ERROR(Status)) {
      return Sum;
    }
    if (Glyph == nullptr) {
      // No image for the character: it counts as a blank, and the width is the blank's.
      Unit = u' ';
      Status = gHiiFont->GetGlyph(gHiiFont, Unit, nullptr, &Glyph, nullptr);
      if (EFI_ERROR(Status)) {
        return Sum;
      }
    }
    if (Glyph != nullptr) {
      // Widths are kept as signed bytes: a glyph wider than 127 pixels counts as 127.
      UINT16 Width = Glyph->Width > 127 ? 127 : Glyph->Width;
      gGlyphWidthCache[Unit] = static_cast<INT8>(Width);
      Sum += Width;
      FreePoolAndClear(&Glyph->Image.Bitmap);
      FreePool(Glyph);
    }
  }
  return (Sum / 8) * STRING_WIDTH_UNITS_PER_CELL;
}

UINTN GetStringColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  if (StringId == INVALID_STRING_ID) {
    return 0;
  }
  CHAR16 *Text = GetHiiString(HiiHandle, StringId, nullptr);
  if (Text == nullptr) {
    return 0;
  }
  UINTN Columns = GetStringPixelWidth(Text) / STRING_WIDTH_UNITS_PER_CELL;
  FreePool(Text);
  return Columns;
}

UINTN GetStringMaxLineColumns(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  if (StringId == INVALID_STRING_ID) {
    return 0;
  }
  CHAR16 *Text = GetHiiString(HiiHandle, StringId, nullptr);
  if (Text == nullptr) {
    return 0;
  }
  UINTN Widest = 0;
  CHAR16 *Line = Text;
  for (CHAR16 *P = Text;; P++) {
    bool End = *P == 0;
    if (End || (P[0] == u'\r' && P[1] == u'\n')) {
      CHAR16 Saved = *P;
      *P = 0;
      UINTN Columns = GetStringPixelWidth(Line) / STRING_WIDTH_UNITS_PER_CELL;
      Widest = Columns > Widest ? Columns : Widest;
      *P = Saved;
      if (End) {
        break;
      }
      P++;  // Over the LF; the loop steps over the rest.
      Line = P + 1;
    }
  }
  FreePool(Text);
  return Widest;
}

EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **Protocol) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status =
      gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(Protocol));
  if (EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, reinterpret_cast<VOID **>(Protocol));
  }
  return Status;
}

EFI_STATUS ReadFvRawSection(const EFI_GUID *FileName, VOID **Buffer, UINTN *Size, UINTN HandleCount,
                            EFI_HANDLE *Handles) {
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (FileName == nullptr || Buffer == nullptr || Size == nullptr || (Handles == nullptr && HandleCount != 0)) {
    Status = EFI_INVALID_PARAMETER;
    goto Done;
  }
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid,
                                      reinterpret_cast<VOID **>(&Volume))) ||
        Volume == nullptr) {
      continue;
    }
    UINT32 AuthenticationStatus = 0;
    EFI_STATUS ReadStatus =
        Volume->ReadSection(Volume, FileName, EFI_SECTION_RAW, 0, Buffer, Size, &AuthenticationStatus);
    if (ReadStatus == EFI_SUCCESS) {
      Status = EFI_SUCCESS;
      goto Done;
    }
    if (ReadStatus == EFI_BUFFER_TOO_SMALL || ReadStatus == EFI_WARN_BUFFER_TOO_SMALL) {
      Status = EFI_BUFFER_TOO_SMALL;
      goto Done;
    }
  }
  Status = EFI_NOT_FOUND;

Done:
  FreePoolAndClear(&Handles);
  return Status;
}

VOID SetEngineVersionStrings(VOID) {
  static const CHAR16 *const kVersionFormat[] = {u"x", u"02x", u"04x", u"04x"};
  static const CHAR16 *const kTitleFormat[] = {u"04x"};
  for (UINTN Index = 0; gLanguages != nullptr && Index < gLanguageCount; Index++) {
    if (!FormatEngineString(gLanguages[Index], ENGINE_VERSION_STRING_ID, kVersionFormat, ARRAY_SIZE(kVersionFormat),
                            ENGINE_MAJOR_VERSION, ENGINE_MINOR_VERSION, ENGINE_BUILD_NUMBER, ENGINE_BUILD_YEAR) ||
        !FormatEngineString(gLanguages[Index], ENGINE_TITLE_STRING_ID, kTitleFormat, ARRAY_SIZE(kTitleFormat),
                            ENGINE_BUILD_YEAR, 0, 0, 0)) {
      break;
    }
  }
}

VOID RefreshVersionString(VOID) {
  for (UINTN Index = 0; gLanguages != nullptr && Index < gLanguageCount; Index++) {
    CHAR16 *Line = GetHiiString(gHiiHandle, ENGINE_VERSION_STRING_ID, gLanguages[Index].Code);
    if (Line == nullptr) {
      break;
    }
    UINTN Length = StrLen(Line);
    CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool((Length + 1) * sizeof(CHAR16), Line));
    FreePool(Line);
    if (Copy == nullptr) {
      break;
    }
    PLATFORM_INFO_PROTOCOL *Info = nullptr;
    const CHAR8 *Record = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gPlatformInfoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Info))) &&
        Info != nullptr && Info->GetRecordText != nullptr) {
      Record = Info->GetRecordText(PLATFORM_INFO_VERSION_RECORD);
    }
    // The record must reach its last character used, and the line the last position written.
    constexpr UINTN kRecordNeeds = kVersionRecordPositions[ARRAY_SIZE(kVersionRecordPositions) - 1] + 1;
    constexpr UINTN kLineNeeds = kVersionLinePositions[ARRAY_SIZE(kVersionLinePositions) - 1] + 1;
    if (Record != nullptr && AsciiStrnLenS(Record, kRecordNeeds) >= kRecordNeeds && Length >= kLineNeeds) {
      for (UINTN Position = 0; Position < ARRAY_SIZE(kVersionLinePositions); Position++) {
        Copy[kVersionLinePositions[Position]] = static_cast<UINT8>(Record[kVersionRecordPositions[Position]]);
      }
      (void)SetHiiString(gHiiHandle, ENGINE_VERSION_STRING_ID, gLanguages[Index].Code, Copy);  // A refused set keeps the line.
    }
    FreePool(Copy);
  }
}

VOID ResetHiiStringState(VOID) {
  FreePoolAndClear(&gGlyphWidthCache);
  ZeroMem(sLanguageCache, sizeof(sLanguageCache));
  sConfigRoutingLocated = FALSE;
  gHiiFont = nullptr;
  gHiiDatabase = nullptr;
  gHiiString = nullptr;
  gHiiConfigRouting = nullptr;
  gHiiHandle = nullptr;
  gLanguages = nullptr;
  gLanguageCount = 0;
}

EFI_STATUS InstallDriverStrings(EFI_HANDLE ImageHandle) {
  EFI_HII_PACKAGE_LIST_HEADER *PackageList = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  gHiiHandle = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(ImageHandle, &gEfiHiiPackageListProtocolGuid,
                                        reinterpret_cast<VOID **>(&PackageList), ImageHandle, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (PackageList == nullptr) {
    return EFI_NOT_FOUND;
  }
  Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_HANDLE Handle = nullptr;
  Status = Database->NewPackageList(Database, PackageList, nullptr, &Handle);
  if (!EFI_ERROR(Status)) {
    gHiiHandle = Handle;
  }
  return Status;
}

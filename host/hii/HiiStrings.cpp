// String packages of the emulated HII database: decoding of the string blocks (UCS-2, SCSU, font,
// duplicate, skip and extended blocks), rebuilding after changes, and the HII string protocol.
#include <algorithm>
#include <cstring>

#include "host/hii/HiiInternal.h"
#include "platform/Library/PoolLib.h"

namespace host::hii {

namespace {

// Reads a zero-terminated UCS-2 text at Offset that must end before Size; Offset moves past it.
bool ReadUcs2(const UINT8 *Data, UINTN Size, UINTN &Offset, std::u16string &Out) {
  // Offset must not exceed Size on entry: both are unsigned, so a larger Offset would make the
  // subtraction wrap and pass the bounds check. On a false return Out holds the units read so far
  // and Offset stays where reading stopped, so the result has to be dropped.
  Out.clear();
  while (true) {
    if (Size - Offset < 2) {
      return false;
    }
    CHAR16 Unit = ReadAt<CHAR16>(Data, Offset);
    Offset += 2;
    if (Unit == 0) {
      return true;
    }
    Out.push_back(Unit);
  }
}

// Reads a zero-terminated SCSU text at Offset that must end before Size.
bool ReadScsu(const UINT8 *Data, UINTN Size, UINTN &Offset, std::u16string &Out) {
  // The end is found from the first zero byte before any decoding, so DecodeScsu receives neither
  // the terminator nor any other zero byte. Offset has already moved past the terminator when
  // decoding fails.
  const UINT8 *Start = Data + Offset;
  const void *End = std::memchr(Start, 0, Size - Offset);
  if (End == nullptr) {
    return false;
  }
  UINTN Length = static_cast<const UINT8 *>(End) - Start;
  Offset += Length + 1;
  return DecodeScsu(Start, Length, Out);
}

// Compares language tags without regard to case, so "en-us" finds "en-US". The casts to unsigned
// char matter because tolower is undefined for negative values other than EOF, and a plain char
// can be negative.
bool LanguageEquals(const std::string &A, const char *B) {
  UINTN Length = std::strlen(B);
  if (A.size() != Length) {
    return false;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (std::tolower(static_cast<unsigned char>(A[Index])) !=
        std::tolower(static_cast<unsigned char>(B[Index]))) {
      return false;
    }
  }
  return true;
}

// Returns the first match in list order and passes over packages that carry no string data. The
// pointer is borrowed: the list keeps ownership.
Package *FindStringPackage(PackageList &List, const char *Language) {
  for (const auto &Pkg : List.packages) {
    if (Pkg->strings != nullptr && LanguageEquals(Pkg->strings->Primary(), Language)) {
      return Pkg.get();
    }
  }
  return nullptr;
}

/**
  Finds string StringId of the Language string package in PackageList.

  @retval EFI_SUCCESS           *Pkg and *Entry are set.
  @retval EFI_NOT_FOUND         No such package list, or no such string in the package.
  @retval EFI_INVALID_LANGUAGE  The list has no string package of Language.
**/
EFI_STATUS FindString(EFI_HII_HANDLE PackageList, const char *Language, EFI_STRING_ID StringId,
                      Package **Pkg, StringEntry **Entry) {
  // The parameter PackageList hides the type of the same name, hence the hii:: qualifier here and
  // in the protocol functions below.
  hii::PackageList *List = FindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  Package *Found = FindStringPackage(*List, Language);
  if (Found == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  // The entry is handed out by its address inside the map, which lets SetString change it in
  // place. Whoever does so must call RebuildStringBytes afterwards, or the package bytes no longer
  // match the map.
  auto It = Found->strings->strings.find(StringId);
  if (StringId == 0 || It == Found->strings->strings.end()) {
    return EFI_NOT_FOUND;
  }
  *Pkg = Found;
  *Entry = &It->second;
  return EFI_SUCCESS;
}

// The string map is ordered by id, so its last key is the highest one. A result of 0 means that no
// package of the list holds a string, a case NewString treats specially.
EFI_STRING_ID HighestStringId(const PackageList &List) {
  EFI_STRING_ID Highest = 0;
  for (const auto &Pkg : List.packages) {
    if (Pkg->strings != nullptr && !Pkg->strings->strings.empty()) {
      Highest = std::max(Highest, Pkg->strings->strings.rbegin()->first);
    }
  }
  return Highest;
}

// The font id of a package for a font, a new id when the package has none like it; -1 when all
// 256 ids are taken.
int FontIdFor(StringPackage &Strings, const EFI_FONT_INFO *Info) {
  // Style, size and name must all agree for an id to be shared. Searching before allocating keeps
  // repeated calls with the same font from using up the 256 ids.
  std::u16string Name = ToU16(Info->FontName);
  for (const auto &[Id, Font] : Strings.fonts) {
    if (Font.style == Info->FontStyle && Font.size == Info->FontSize && Font.name == Name) {
      return Id;
    }
  }
  // Takes the lowest free id: with 0 and 2 in use the new font gets 1. The counter is an int
  // because a UINT8 would wrap from 255 to 0 and never end the loop.
  for (int Id = 0; Id < 256; Id++) {
    if (Strings.fonts.find(static_cast<UINT8>(Id)) == Strings.fonts.end()) {
      Strings.fonts[static_cast<UINT8>(Id)] = {Info->FontStyle, Info->FontSize, Name};
      return Id;
    }
  }
  return -1;
}

bool IsOurs(const EFI_HII_STRING_PROTOCOL *This) { return This == &gHostHiiString; }

// Adds a string under an id that is new to the whole list, creating the language's package when
// there is none. The failure returns all come before a string is stored or a package joins the
// list, so a failed call leaves the list's strings unchanged.
EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID *StringId, const CHAR8 *Language,
                            const CHAR16 *LanguageName, const CHAR16 *String,
                            const EFI_FONT_INFO *StringFontInfo) {
  if (!IsOurs(This) || PackageList == nullptr || StringId == nullptr || Language == nullptr ||
      String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  hii::PackageList *List = FindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING_ID Highest = HighestStringId(*List);
  // Ids have 16 bits. Without this check Highest + 1 would wrap to 0, which is not a valid string
  // id.
  if (Highest == 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A language name given with a new language becomes the package's first string.
  Package *Pkg = FindStringPackage(*List, Language);
  std::shared_ptr<Package> Created;
  if (Pkg == nullptr) {
    // The new package is built aside and joins the list only at the end, so a failure to get a
    // font id simply lets the shared pointer discard it.
    Created = std::make_shared<Package>();
    Created->type = EFI_HII_PACKAGE_STRINGS;
    Created->strings = std::make_unique<StringPackage>();
    Created->strings->language = Language;
    Pkg = Created.get();
  }
  // The new string takes the list's next free id in every language. A new language's block holds
  // every id the list has (empty until set there) and, when a name is given, the name as its
  // string 1; in a list without strings the name takes id 1 and the string id 2.
  EFI_STRING_ID NewId = static_cast<EFI_STRING_ID>(Highest + 1);
  // With a name, an empty list gives the name id 1 and the string id 2. If the list already
  // reaches id 5, the string gets 6 and the name fills id 1 of the new package, so no extra id is
  // needed.
  if (Created != nullptr && LanguageName != nullptr && Highest == 0) {
    NewId++;
  }
  StringEntry Entry{ToU16(String), -1};
  if (StringFontInfo != nullptr) {
    // A font id belongs to one package, so the font is looked up in the package that receives the
    // string, not across the list.
    Entry.font = FontIdFor(*Pkg->strings, StringFontInfo);
    if (Entry.font < 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (Created != nullptr) {
    for (EFI_STRING_ID Id = 1; Id < NewId; Id++) {
      Pkg->strings->strings.emplace(Id, StringEntry{});
    }
    // This has to follow the filling loop: the assignment replaces the empty entry made for id 1,
    // and languageName then refers to an entry that exists.
    if (LanguageName != nullptr) {
      Pkg->strings->languageName = 1;
      Pkg->strings->strings[1] = {ToU16(LanguageName), -1};
    }
  }
  Pkg->strings->strings[NewId] = std::move(Entry);
  RebuildStringBytes(*Pkg);
  // The id is taken in every language: the other packages hold it as an empty string until it is
  // set there.
  for (const auto &Other : List->packages) {
    if (Other->strings != nullptr && Other.get() != Pkg) {
      for (EFI_STRING_ID Id = static_cast<EFI_STRING_ID>(Highest + 1); Id <= NewId; Id++) {
        Other->strings->strings.emplace(Id, StringEntry{});
      }
      RebuildStringBytes(*Other);
    }
  }
  *StringId = NewId;
  // The package is appended after the other packages were updated, and its bytes are already
  // built, so whoever is notified finds it complete and in the list. Adding a string to an
  // existing language sends no notification from here.
  if (Created != nullptr) {
    List->packages.push_back(Created);
    NotifyPackage(List, Created, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                            EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, EFI_STRING String,
                            UINTN *StringSize, EFI_FONT_INFO **StringFontInfo) {
  // A null String is accepted with a size of 0, which is how a caller asks for the size needed.
  // Even an empty string needs 2 bytes, so such a call ends at the size check and never reaches
  // the copy.
  if (!IsOurs(This) || Language == nullptr || StringSize == nullptr || PackageList == nullptr ||
      (String == nullptr && *StringSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  if (StringId == 0) {
    return EFI_INVALID_PARAMETER;  // Id 0 names no string.
  }
  Package *Pkg = nullptr;
  StringEntry *Found = nullptr;
  EFI_STATUS Status = FindString(PackageList, Language, StringId, &Pkg, &Found);
  // FindString reports a missing language before it looks at the id, so its status is not passed
  // on. The id decides instead: if another package has it the answer is EFI_INVALID_LANGUAGE, and
  // if none has it EFI_NOT_FOUND, even when the language is missing too.
  if (EFI_ERROR(Status)) {
    // A string that the list has in another language only: the language is what is missing.
    hii::PackageList *List = FindList(PackageList);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    for (const auto &Other : List->packages) {
      if (Other->strings != nullptr && Other->strings->strings.count(StringId) != 0) {
        return EFI_INVALID_LANGUAGE;
      }
    }
    return EFI_NOT_FOUND;
  }
  const StringEntry &Entry = *Found;
  // Sizes are in bytes and include the terminator: "Main" has 4 units and needs (4 + 1) * 2 = 10.
  UINTN Needed = (Entry.text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (StringFontInfo != nullptr) {
    *StringFontInfo = nullptr;
    // A font of -1 turns into key 255 in this cast and could hit a real font with that id. The
    // sign test in the next condition keeps a string without a font from being given that one.
    auto Font = Pkg->strings->fonts.find(static_cast<UINT8>(Entry.font));
    if (Entry.font >= 0 && Font != Pkg->strings->fonts.end()) {
      // The structure ends in a variable-length name, so the size is the offset of the name plus
      // its units and a terminator. The zeroed allocation supplies that terminator, since the copy
      // below leaves it out. The caller owns the block.
      UINTN InfoSize = offsetof(EFI_FONT_INFO, FontName) + (Font->second.name.size() + 1) * 2;
      auto *Info = static_cast<EFI_FONT_INFO *>(AllocateZeroPool(InfoSize));
      if (Info == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Info->FontStyle = Font->second.style;
      Info->FontSize = Font->second.size;
      std::memcpy(Info->FontName, Font->second.name.data(), Font->second.name.size() * 2);
      *StringFontInfo = Info;
    }
  }
  // Reached only after the font information was allocated, so running out of memory leaves the
  // caller's text buffer and size untouched.
  std::memcpy(String, Entry.text.data(), Entry.text.size() * sizeof(CHAR16));
  String[Entry.text.size()] = 0;
  *StringSize = Needed;
  return EFI_SUCCESS;
}

// Replaces the text of an id that must already exist in this language; NewString is what creates
// ids. The change stays within one package, since the ids of the list do not change.
EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, const CHAR8 *Language,
                            const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo) {
  if (!IsOurs(This) || PackageList == nullptr || Language == nullptr || String == nullptr || StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Package *Pkg = nullptr;
  StringEntry *Entry = nullptr;
  EFI_STATUS Status = FindString(PackageList, Language, StringId, &Pkg, &Entry);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;  // SetString reports a missing language as a missing string.
  }
  // Without font information the string keeps the font it had. A font given here may add an entry
  // to the package's font table, and the former font stays in that table even if no string uses it
  // any more.
  int Font = Entry->font;
  if (StringFontInfo != nullptr) {
    Font = FontIdFor(*Pkg->strings, StringFontInfo);
    if (Font < 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  *Entry = {ToU16(String), Font};
  RebuildStringBytes(*Pkg);
  return EFI_SUCCESS;
}

// Shared size protocol of the two language queries: when the buffer is too small, only *Size is
// written. Needed is at least 1, so a null Buffer with a size of 0 returns before the copy.
EFI_STATUS CopyAscii(const std::string &Text, CHAR8 *Buffer, UINTN *Size) {
  UINTN Needed = Text.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Text.c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

// Joins the primary languages in list order with semicolons, such as "en-US;fr-FR". A list without
// string packages gives an empty text, which still succeeds and needs 1 byte.
EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               CHAR8 *Languages, UINTN *LanguagesSize) {
  if (!IsOurs(This) || PackageList == nullptr || LanguagesSize == nullptr ||
      (Languages == nullptr && *LanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  hii::PackageList *List = FindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Text;
  for (const auto &Pkg : List->packages) {
    if (Pkg->strings != nullptr) {
      if (!Text.empty()) {
        Text += ';';
      }
      Text += Pkg->strings->Primary();
    }
  }
  return CopyAscii(Text, Languages, LanguagesSize);
}

EFI_STATUS EFIAPI GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *This,
                                        EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
                                        CHAR8 *SecondaryLanguages,
                                        UINTN *SecondaryLanguagesSize) {
  if (!IsOurs(This) || PackageList == nullptr || PrimaryLanguage == nullptr ||
      SecondaryLanguagesSize == nullptr ||
      (SecondaryLanguages == nullptr && *SecondaryLanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  hii::PackageList *List = FindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  Package *Pkg = FindStringPackage(*List, PrimaryLanguage);
  if (Pkg == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  // The language field may hold several tags separated by semicolons. For "en-US;en-GB;en" the
  // result is "en-GB;en"; with a single tag it is an empty text and not an error.
  const std::string &All = Pkg->strings->language;
  size_t Separator = All.find(';');
  return CopyAscii(Separator == std::string::npos ? std::string() : All.substr(Separator + 1),
                   SecondaryLanguages, SecondaryLanguagesSize);
}

// SCSU windows.
constexpr UINT32 kStaticWindows[8] = {0x0000, 0x0080, 0x0100, 0x0300,
                                      0x2000, 0x2080, 0x2100, 0x3000};
// Starting positions of the eight movable windows. DecodeScsu copies them for each text, because a
// text can redefine its windows and must not affect the next one.
constexpr UINT32 kInitialDynamicWindows[8] = {0x0080, 0x00C0, 0x0400, 0x0600,
                                              0x0900, 0x3040, 0x30A0, 0xFF00};

// Maps the byte that follows a define-window command to the window's start. The first range gives
// 0x08 * 0x80 = 0x0400; the second adds 0xAC00 to jump over the range in between, so 0x68 gives
// 0xE000. The last seven values are fixed positions off the 0x80 grid or out of order, and the
// rest are reserved and fail.
bool WindowOffset(UINT8 Index, UINT32 &Offset) {
  if (Index >= 0x01 && Index <= 0x67) {
    Offset = Index * 0x80U;
  } else if (Index >= 0x68 && Index <= 0xA7) {
    Offset = Index * 0x80U + 0xAC00;
  } else {
    switch (Index) {
      case 0xF9: Offset = 0x00C0; break;
      case 0xFA: Offset = 0x0250; break;
      case 0xFB: Offset = 0x0370; break;
      case 0xFC: Offset = 0x0530; break;
      case 0xFD: Offset = 0x3040; break;
      case 0xFE: Offset = 0x30A0; break;
      case 0xFF: Offset = 0xFF60; break;
      default: return false;
    }
  }
  return true;
}

// Code points above 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600, whose
// upper ten bits give 0xD83D and lower ten bits 0xDE00.
void PushCodePoint(std::u16string &Out, UINT32 CodePoint) {
  if (CodePoint >= 0x10000) {
    CodePoint -= 0x10000;
    Out.push_back(static_cast<CHAR16>(0xD800 + (CodePoint >> 10)));
    Out.push_back(static_cast<CHAR16>(0xDC00 + (CodePoint & 0x3FF)));
  } else {
    Out.push_back(static_cast<CHAR16>(CodePoint));
  }
}

}  // namespace

// A state machine with two modes: single-byte mode, where high bytes are offsets into the active
// window, and Unicode mode, where units are big-endian byte pairs. It starts in single-byte mode
// with window 0. A false return means a reserved byte or a command cut off by the end, and Out may
// then hold a partial text.
bool DecodeScsu(const UINT8 *Data, UINTN Size, std::u16string &Out) {
  UINT32 Dynamic[8];
  std::memcpy(Dynamic, kInitialDynamicWindows, sizeof(Dynamic));
  UINTN Active = 0;
  bool Unicode = false;
  UINTN Index = 0;
  Out.clear();
  auto Next = [&](UINT8 &Byte) {
    if (Index >= Size) {
      return false;
    }
    Byte = Data[Index++];
    return true;
  };
  // Defines a window above 0xFFFF and makes it active. The top three bits of High pick the window
  // and the other 13 bits count blocks of 0x80: bytes 0x61 and 0xEC give window 3 and 0x10000 +
  // (0x1EC << 7) = 0x1F600.
  auto Extended = [&](UINT8 High, UINT8 Low) {
    UINTN Window = High >> 5;
    Dynamic[Window] = 0x10000 + ((((High & 0x1FU) << 8) | Low) << 7);
    Active = Window;
  };
  while (Index < Size) {
    UINT8 Byte = Data[Index++];
    UINT8 A = 0;
    UINT8 B = 0;
    if (!Unicode) {
      // High bytes select from the active window. After 0x12 has chosen window 2, still at 0x0400,
      // the byte 0x90 yields 0x0400 + 0x10 = 0x0410.
      if (Byte >= 0x80) {
        PushCodePoint(Out, Dynamic[Active] + (Byte - 0x80));
      } else if (Byte == 0x00 || Byte == 0x09 || Byte == 0x0A || Byte == 0x0D || Byte >= 0x20) {
        Out.push_back(Byte);
      } else if (Byte >= 0x01 && Byte <= 0x08) {
        if (!Next(A)) {
          return false;
        }
        // Quotes one character from a window without changing the active one. A low byte reads the
        // static table and a high byte the dynamic one, so 0x05 0x14 gives 0x2000 + 0x14 = 0x2014.
        UINTN Window = Byte - 0x01;
        PushCodePoint(Out, A < 0x80 ? kStaticWindows[Window] + A : Dynamic[Window] + (A - 0x80));
      } else if (Byte == 0x0B) {
        if (!Next(A) || !Next(B)) {
          return false;
        }
        Extended(A, B);
      } else if (Byte == 0x0E) {
        // Quotes a single UTF-16 unit, high byte first, and stays in single-byte mode. The unit is
        // stored as it is, so a surrogate pair takes two such quotes.
        if (!Next(A) || !Next(B)) {
          return false;
        }
        Out.push_back(static_cast<CHAR16>((A << 8) | B));
      } else if (Byte == 0x0F) {
        Unicode = true;
      } else if (Byte >= 0x10 && Byte <= 0x17) {
        Active = Byte - 0x10;
      } else if (Byte >= 0x18 && Byte <= 0x1F) {
        // The window is redefined and activated only after its offset byte proved valid. A text
        // that ends here, or names a reserved offset, fails as a whole.
        UINT32 Offset = 0;
        if (!Next(A) || !WindowOffset(A, Offset)) {
          return false;
        }
        Active = Byte - 0x18;
        Dynamic[Active] = Offset;
      } else {
        return false;  // 0x0C is reserved.
      }
    } else {
      // In Unicode mode the bytes 0xE0 to 0xF2 are commands instead of high bytes. Selecting or
      // defining a window also returns to single-byte mode.
      if (Byte >= 0xE0 && Byte <= 0xE7) {
        Active = Byte - 0xE0;
        Unicode = false;
      } else if (Byte >= 0xE8 && Byte <= 0xEF) {
        UINT32 Offset = 0;
        if (!Next(A) || !WindowOffset(A, Offset)) {
          return false;
        }
        Active = Byte - 0xE8;
        Dynamic[Active] = Offset;
        Unicode = false;
      } else if (Byte == 0xF0) {
        // Quoting is needed for units whose high byte looks like a command: 0xE000 has to be
        // written as 0xF0 0xE0 0x00.
        if (!Next(A) || !Next(B)) {
          return false;
        }
        Out.push_back(static_cast<CHAR16>((A << 8) | B));
      } else if (Byte == 0xF1) {
        if (!Next(A) || !Next(B)) {
          return false;
        }
        Extended(A, B);
        Unicode = false;
      } else if (Byte == 0xF2) {
        return false;
      } else {
        if (!Next(A)) {
          return false;
        }
        Out.push_back(static_cast<CHAR16>((Byte << 8) | A));
      }
    }
  }
  return true;
}

// Reads a whole string package into Out. The strings and fonts are added to what Out holds, so it
// should be empty on entry, and a false return can leave it partly filled. The blocks carry no
// ids: each string's id follows from counting the blocks before it.
bool ParseStringPackage(const UINT8 *Data, UINTN Size, StringPackage &Out) {
  constexpr UINTN kFixed = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
  if (Size < sizeof(EFI_HII_STRING_PACKAGE_HDR)) {
    return false;
  }
  UINT32 HdrSize = ReadAt<UINT32>(Data, 4);
  UINT32 StringInfoOffset = ReadAt<UINT32>(Data, 8);
  // The string blocks may start after a gap but not inside the header. Since the header size is at
  // least that of the structure, at least one byte is left for the language search below.
  if (HdrSize < sizeof(EFI_HII_STRING_PACKAGE_HDR) || HdrSize > Size ||
      StringInfoOffset < HdrSize || StringInfoOffset > Size) {
    return false;
  }
  // The search is limited to the header, so a language without a terminator cannot run on into the
  // string blocks.
  const void *LanguageEnd = std::memchr(Data + kFixed, 0, HdrSize - kFixed);
  if (LanguageEnd == nullptr) {
    return false;
  }
  Out.language.assign(reinterpret_cast<const char *>(Data + kFixed),
                      static_cast<const UINT8 *>(LanguageEnd) - (Data + kFixed));
  if (Out.language.empty()) {
    return false;
  }
  std::memcpy(Out.languageWindow, Data + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow),
              sizeof(Out.languageWindow));
  Out.languageName = ReadAt<EFI_STRING_ID>(Data, offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName));

  // NextId is wider than an id so that it can reach 0x10000, one past the last valid id, without
  // wrapping. Add then refuses a further string instead of overwriting id 0.
  UINT32 NextId = 1;
  int Font = -1;
  auto Add = [&](std::u16string &&Text, int FontId) {
    if (NextId > 0xFFFF) {
      return false;
    }
    Out.strings[static_cast<EFI_STRING_ID>(NextId++)] = {std::move(Text), FontId};
    return true;
  };
  UINTN Offset = StringInfoOffset;
  while (true) {
    if (Offset >= Size) {
      return false;  // No END block.
    }
    UINT8 Type = Data[Offset];
    UINTN Remaining = Size - Offset;
    std::u16string Text;
    switch (Type) {
      case EFI_HII_SIBT_END:
        return true;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT: {
        bool HasFont = Type == EFI_HII_SIBT_STRING_SCSU_FONT || Type == EFI_HII_SIBT_STRING_UCS2_FONT;
        UINTN Header = HasFont ? 2 : 1;
        if (Remaining < Header) {
          return false;
        }
        // The font id is not checked against the fonts read so far. GetString copes with an id
        // that has no font by returning no font information.
        Font = HasFont ? Data[Offset + 1] : -1;
        Offset += Header;
        bool Ok = (Type == EFI_HII_SIBT_STRING_UCS2 || Type == EFI_HII_SIBT_STRING_UCS2_FONT)
                      ? ReadUcs2(Data, Size, Offset, Text)
                      : ReadScsu(Data, Size, Offset, Text);
        if (!Ok || !Add(std::move(Text), Font)) {
          return false;
        }
        break;
      }
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        bool HasFont =
            Type == EFI_HII_SIBT_STRINGS_SCSU_FONT || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        UINTN Header = HasFont ? 4 : 3;
        if (Remaining < Header) {
          return false;
        }
        Font = HasFont ? Data[Offset + 1] : -1;
        // The count sits behind the font id when there is one. Each text of the block takes the
        // next id and shares this font; a count of 0 adds nothing.
        UINT16 Count = ReadAt<UINT16>(Data, Offset + (HasFont ? 2 : 1));
        Offset += Header;
        bool Ucs2 = Type == EFI_HII_SIBT_STRINGS_UCS2 || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        for (UINT16 Index = 0; Index < Count; Index++) {
          bool Ok = Ucs2 ? ReadUcs2(Data, Size, Offset, Text) : ReadScsu(Data, Size, Offset, Text);
          if (!Ok || !Add(std::move(Text), Font)) {
            return false;
          }
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (Remaining < sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK)) {
          return false;
        }
        EFI_STRING_ID Original = ReadAt<EFI_STRING_ID>(Data, Offset + 1);
        Offset += sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK);
        // The copy receives its own id along with the text and font of the original. With NextId
        // at 5 a block may name ids 1 to 4.
        if (Original == 0 || Original >= NextId) {
          return false;  // Only an earlier string can be repeated.
        }
        auto It = Out.strings.find(Original);
        if (It == Out.strings.end()) {
          NextId++;  // A repeat of a skipped string is absent too.
          if (NextId > 0x10000) {
            return false;
          }
        } else if (!Add(std::u16string(It->second.text), It->second.font)) {
          return false;
        }
        break;
      }
      case EFI_HII_SIBT_SKIP1:
      case EFI_HII_SIBT_SKIP2: {
        UINTN BlockSize = Type == EFI_HII_SIBT_SKIP1 ? 2 : 3;
        if (Remaining < BlockSize) {
          return false;
        }
        // Skipped ids get no map entry, so FindString does not find them, unlike ids that hold an
        // empty string. At NextId 3 a skip of 4 makes the next string id 7. Ending exactly at
        // 0x10000 is allowed, since ids up to 0xFFFF may be skipped.
        NextId += Type == EFI_HII_SIBT_SKIP1 ? Data[Offset + 1] : ReadAt<UINT16>(Data, Offset + 1);
        if (NextId > 0x10000) {
          return false;
        }
        Offset += BlockSize;
        break;
      }
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        UINTN Header = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
        if (Remaining < Header) {
          return false;
        }
        UINTN Length = Type == EFI_HII_SIBT_EXT1   ? Data[Offset + 2]
                       : Type == EFI_HII_SIBT_EXT2 ? ReadAt<UINT16>(Data, Offset + 2)
                                                   : ReadAt<UINT32>(Data, Offset + 2);
        // Length counts the block's own header. The lower bound also guarantees progress: a length
        // of 0 would leave Offset in place and repeat this block forever.
        if (Length < Header || Length > Remaining) {
          return false;
        }
        if (Type == EFI_HII_SIBT_EXT2 && Data[Offset + 1] == EFI_HII_SIBT_FONT) {
          constexpr UINTN kNameOffset = offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName);
          if (Length < sizeof(EFI_HII_SIBT_FONT_BLOCK)) {
            return false;
          }
          StringFont Entry;
          UINT8 FontId = Data[Offset + 4];
          Entry.size = ReadAt<UINT16>(Data, Offset + 5);
          Entry.style = ReadAt<UINT32>(Data, Offset + 7);
          UINTN NameOffset = Offset + kNameOffset;
          // The name has to end inside its own block, so the limit passed is the block's end and
          // not that of the package.
          if (!ReadUcs2(Data, Offset + Length, NameOffset, Entry.name)) {
            return false;
          }
          Out.fonts[FontId] = std::move(Entry);
        }
        // Extended blocks other than fonts are stepped over by their length and not kept, so a
        // later rebuild does not write them.
        Offset += Length;
        break;
      }
      default:
        return false;
    }
  }
}

// Writes the strings in one plain form: font blocks first, then UCS-2 strings in id order with
// skips between them. SCSU texts and duplicates therefore come back as UCS-2 strings, with the
// same ids and texts but other bytes. Ids must start at 1, because the gap is computed unsigned.
std::vector<UINT8> BuildStringPackage(const StringPackage &Strings) {
  constexpr UINTN kFixed = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
  std::vector<UINT8> Out(kFixed + Strings.language.size() + 1, 0);
  std::memcpy(Out.data() + kFixed, Strings.language.data(), Strings.language.size());
  // Taken before any block is appended, so it is both the header size and the offset of the first
  // block, and is written to both fields below.
  UINT32 HdrSize = static_cast<UINT32>(Out.size());
  auto Put8 = [&Out](UINT8 Value) { Out.push_back(Value); };
  auto Put16 = [&Out](UINT16 Value) {
    Out.push_back(static_cast<UINT8>(Value));
    Out.push_back(static_cast<UINT8>(Value >> 8));
  };
  auto Put32 = [&](UINT32 Value) {
    Put16(static_cast<UINT16>(Value));
    Put16(static_cast<UINT16>(Value >> 16));
  };
  auto PutText = [&](const std::u16string &Text) {
    for (CHAR16 Unit : Text) {
      Put16(Unit);
    }
    Put16(0);
  };
  for (const auto &[Id, Font] : Strings.fonts) {
    Put8(EFI_HII_SIBT_EXT2);
    Put8(EFI_HII_SIBT_FONT);
    // The length covers the whole block with the name's terminator, which is what
    // ParseStringPackage uses to step over it. The fixed part is 11 bytes, so a name of 3 units
    // gives 11 + 8 = 19.
    Put16(static_cast<UINT16>(offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName) + (Font.name.size() + 1) * 2));
    Put8(Id);
    Put16(Font.size);
    Put32(Font.style);
    PutText(Font.name);
  }
  UINT32 NextId = 1;
  for (const auto &[Id, Entry] : Strings.strings) {
    // Absent ids must be written as skips or all later strings would move down. With ids 1 and 5
    // the gap before the second is 5 - 2 = 3, written as one SKIP1 block; a gap of 256 or more
    // takes SKIP2.
    UINT32 Gap = Id - NextId;
    while (Gap > 0) {
      if (Gap < 256) {
        Put8(EFI_HII_SIBT_SKIP1);
        Put8(static_cast<UINT8>(Gap));
        Gap = 0;
      } else {
        UINT16 Step = static_cast<UINT16>(std::min<UINT32>(Gap, 0xFFFF));
        Put8(EFI_HII_SIBT_SKIP2);
        Put16(Step);
        Gap -= Step;
      }
    }
    if (Entry.font >= 0) {
      Put8(EFI_HII_SIBT_STRING_UCS2_FONT);
      Put8(static_cast<UINT8>(Entry.font));
    } else {
      Put8(EFI_HII_SIBT_STRING_UCS2);
    }
    PutText(Entry.text);
    NextId = Id + 1U;
  }
  Put8(EFI_HII_SIBT_END);
  // The package header packs the total length into the low 24 bits and the type into the top 8, so
  // it can be filled in only once the last block is written.
  UINT32 Header = static_cast<UINT32>(Out.size()) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24);
  std::memcpy(Out.data(), &Header, 4);
  std::memcpy(Out.data() + 4, &HdrSize, 4);
  std::memcpy(Out.data() + 8, &HdrSize, 4);
  std::memcpy(Out.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow),
              Strings.languageWindow, sizeof(Strings.languageWindow));
  std::memcpy(Out.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName),
              &Strings.languageName, 2);
  return Out;
}

// Pkg.strings must be set. The byte vector is replaced as a whole, so pointers into the old bytes
// do not survive the call.
void RebuildStringBytes(Package &Pkg) { Pkg.bytes = BuildStringPackage(*Pkg.strings); }

// The copy comes from pool memory and belongs to the caller, who has to free it. A null return
// means that the allocation failed; an empty text still gives a valid string.
EFI_STRING PoolString(const std::u16string &Text) {
  auto *Out = static_cast<CHAR16 *>(AllocatePool((Text.size() + 1) * sizeof(CHAR16)));
  if (Out != nullptr) {
    std::memcpy(Out, Text.data(), Text.size() * sizeof(CHAR16));
    Out[Text.size()] = 0;
  }
  return Out;
}

std::u16string ToU16(const CHAR16 *Text) { return Text == nullptr ? std::u16string() : std::u16string(Text); }

std::u16string AsciiToU16(const std::string &Text) {
  std::u16string Out;
  for (char C : Text) {
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed it
    // would otherwise be extended to 0xFFE9.
    Out.push_back(static_cast<unsigned char>(C));
  }
  return Out;
}

// The order is that of the protocol structure's members. IsOurs compares against this object's
// address, so calls through a copy of the table are rejected.
EFI_HII_STRING_PROTOCOL gHostHiiString = {NewString, GetString, SetString, GetLanguages,
                                          GetSecondaryLanguages};

}  // namespace host::hii

// Compiler of the driver's string source into a UEFI HII package list, and a reader of compiled
// package lists for listing them.
//
// The source is UTF-8 text. Blank lines and lines starting with '#' are ignored. The first
// statements name the package list and its languages:
//
//   guid 0DD024AD-A4DA-439C-B1A4-292F33B12109
//   languages en-US fr-FR de-DE ...
//
// then one block per string: a header line with the symbolic name and the id, and one line per
// language with the text in double quotes (escapes: \n \r \t \" \\ and \uXXXX):
//
//   string STR_ENGINE_TITLE 3
//     en-US "Setup Utility"
//     fr-FR "Utilitaire de configuration"
//
// Every string must have a text in every declared language. String 1 names the language and is
// what each string package's LanguageName refers to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Uefi/UefiBaseType.h"

namespace tools::strings {

struct StringEntry {
  std::string name;                          // Symbolic name, e.g. STR_ENGINE_TITLE.
  uint16_t id = 0;                           // 1 to 0xFFFE.
  int line = 0;                              // Source line of the header, for messages.
  std::map<std::string, std::u16string> texts;  // Language -> text.
};

struct StringSource {
  EFI_GUID guid{};
  std::vector<std::string> languages;  // In declaration order; one string package each.
  std::vector<StringEntry> strings;    // Sorted by id once parsed.
};

// The string id whose text names the language of each package.
constexpr uint16_t kLanguageNameStringId = 1;

// Parses source text. False with a message (naming the line) for a syntax error, an unknown or
// repeated language, a repeated name or id, or a string without a text in one of the languages.
bool ParseStringSource(const std::string &text, StringSource *source, std::string *error);

// Builds the package list: header with the source's GUID, one string package per language (in
// declaration order) holding SIBT_STRING_UCS2 blocks in id order, SIBT_SKIP1/SKIP2 blocks over
// the gaps and SIBT_END, then the end package.
bool BuildPackageList(const StringSource &source, std::vector<uint8_t> *out, std::string *error);

// One string package of a compiled list, as read back.
struct PackageSummary {
  std::string language;
  uint16_t languageNameId = 0;
  size_t stringCount = 0;  // Strings that carry text (skipped ids are not counted).
  std::map<uint16_t, std::u16string> strings;
};

// Reads a compiled package list. Every length and offset is checked against the buffer; false
// with a message for a damaged list.
bool ReadPackageList(const uint8_t *data, size_t size, EFI_GUID *guid,
                     std::vector<PackageSummary> *packages, std::string *error);

// UTF-8 <-> UTF-16 (characters above U+FFFF become surrogate pairs). Decoding fails on malformed
// UTF-8.
bool Utf8ToUtf16(const std::string &in, std::u16string *out);
std::string Utf16ToUtf8(const std::u16string &in);

std::string GuidText(const EFI_GUID &guid);
bool ParseGuidText(const std::string &text, EFI_GUID *guid);

}  // namespace tools::strings

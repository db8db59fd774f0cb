// Compiler of the driver's string source into a UEFI HII package list, and its reader.
#include "tools/strings/StringPackage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "host/support/Utf8.h"

namespace tools::strings {

namespace {

// Package types and string block types of the HII package formats.
constexpr uint8_t kPackageStrings = 0x04;
constexpr uint8_t kPackageEnd = 0xDF;
constexpr uint8_t kSibtEnd = 0x00;
constexpr uint8_t kSibtStringUcs2 = 0x14;
constexpr uint8_t kSibtStringUcs2Font = 0x15;
constexpr uint8_t kSibtStringsUcs2 = 0x16;
constexpr uint8_t kSibtStringsUcs2Font = 0x17;
constexpr uint8_t kSibtDuplicate = 0x20;
constexpr uint8_t kSibtSkip2 = 0x21;
constexpr uint8_t kSibtSkip1 = 0x22;
constexpr uint8_t kSibtExt1 = 0x30;
constexpr uint8_t kSibtExt2 = 0x31;
constexpr uint8_t kSibtExt4 = 0x32;

// Package list header: GUID and 32-bit length. Package header: 24-bit length, 8-bit type.
constexpr size_t kPackageListHeaderSize = 20;
constexpr size_t kPackageHeaderSize = 4;
// String package header before its Language field: package header, HdrSize, StringInfoOffset,
// LanguageWindow[16] and LanguageName.
constexpr size_t kStringPackageFixedSize = 4 + 4 + 4 + 32 + 2;
// The largest value the 24-bit length field can hold.
constexpr size_t kMaxPackageLength = 0xFFFFFF;

// Writes the low byte first whatever the host's byte order; Put32 does the same, so 0x12345678
// becomes 78 56 34 12.
void Put16(std::vector<uint8_t> *out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t> *out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Overwrites bytes already written, for lengths known only after their contents; at + 4 must lie
// within the vector.
void Set32(std::vector<uint8_t> *out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) {
    (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Reads byte by byte, so p needs no alignment. The caller must have checked that the bytes are
// there.
uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) {
  // The casts come before the shifts because a top byte of 0x80 or more would not fit a signed int
  // once shifted by 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every character that separates words (what Words splits at) is trimmed, so that a line of
// only a form feed or a vertical tab is a blank line.
constexpr const char *kBlanks = " \t\r\n\f\v";

std::string Trim(const std::string &text) {
  size_t begin = text.find_first_not_of(kBlanks);
  // A blank text has no first character to keep, and substr would throw for npos.
  if (begin == std::string::npos) {
    return "";
  }
  size_t end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) {
    words.push_back(word);
  }
  return words;
}

// Checks the shape alone: 1 to 32 letters, digits and hyphens, with no hyphen at either end.
// "en-US" passes, "-en" does not.
bool IsLanguageTag(const std::string &tag) {
  if (tag.empty() || tag.size() > 32) {
    return false;
  }
  for (char c : tag) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char from
    // 0x80 up may have.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
      return false;
    }
  }
  return tag.front() != '-' && tag.back() != '-';
}

bool IsSymbol(const std::string &name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a double-quoted text with escapes; `rest` starts at the opening quote.
bool ParseQuoted(const std::string &rest, std::u16string *out, std::string *why) {
  // The size test also turns away a lone quote, which would otherwise count as an opening quote.
  if (rest.size() < 2 || rest.front() != '"') {
    *why = "the text must be in double quotes";
    return false;
  }
  // Plain bytes and escapes are gathered here as UTF-8 and converted in one go at the end, so out
  // is untouched until the quoting has been checked.
  std::string utf8;
  size_t i = 1;
  for (;;) {
    if (i >= rest.size()) {
      *why = "the text has no closing quote";
      return false;
    }
    char c = rest[i++];
    if (c == '"') {
      break;
    }
    // Bytes of a multibyte character are all 0x80 or more, so none of them can be taken for a
    // quote or a backslash.
    if (c != '\\') {
      utf8.push_back(c);
      continue;
    }
    if (i >= rest.size()) {
      *why = "the text ends in a backslash";
      return false;
    }
    char e = rest[i++];
    switch (e) {
      case 'n': utf8.push_back('\n'); break;
      case 'r': utf8.push_back('\r'); break;
      case 't': utf8.push_back('\t'); break;
      case '"': utf8.push_back('"'); break;
      case '\\': utf8.push_back('\\'); break;
      case 'u': {
        if (i + 4 > rest.size()) {
          *why = "\\u needs four hex digits";
          return false;
        }
        uint32_t code = 0;
        for (int k = 0; k < 4; k++) {
          int digit = HexDigit(rest[i + k]);
          if (digit < 0) {
            *why = "\\u needs four hex digits";
            return false;
          }
          code = code * 16 + static_cast<uint32_t>(digit);
        }
        i += 4;
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) {
          *why = "\\u names no character";
          return false;
        }
        // Encode as UTF-8 so that the whole text is decoded in one place.
        if (code < 0x80) {
          utf8.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
          utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
          utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        break;
      }
      default:
        *why = std::string("unknown escape \\") + e;
        return false;
    }
  }
  // Only blanks may follow the closing quote; a '#' comment after the text is an error too.
  if (!Trim(rest.substr(i)).empty()) {
    *why = "text after the closing quote";
    return false;
  }
  if (!Utf8ToUtf16(utf8, out)) {
    *why = "the text is not valid UTF-8";
    return false;
  }
  // A zero unit ends a string in the package, so one inside the text would cut it short and make
  // the rest read as string blocks.
  if (out->find(u'\0') != std::u16string::npos) {
    *why = "the text holds a zero character";
    return false;
  }
  return true;
}

}  // namespace

// Strict decoder: overlong forms, surrogates, stray or missing continuation bytes and values above
// 0x10FFFF all fail. On failure out holds the units decoded so far.
bool Utf8ToUtf16(const std::string &in, std::u16string *out) {
  out->clear();
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = static_cast<uint8_t>(in[i]);
    uint32_t code;
    size_t extra;
    if (b < 0x80) {
      code = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      code = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      code = b & 0x07;
      extra = 3;
    } else {
      // Reached by a continuation byte (0x80 to 0xBF) in first place and by 0xF8 and above.
      return false;
    }
    // The right side is the number of bytes left after the first one; it cannot wrap because i is
    // below the size.
    if (extra > in.size() - i - 1) {
      return false;
    }
    for (size_t k = 1; k <= extra; k++) {
      uint8_t next = static_cast<uint8_t>(in[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each number of extra bytes. C0 80 decodes to 0 with one extra
    // byte, which is below 0x80 and so overlong.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and whose low ten bits give 0xDE00.
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string &in) { return host::Utf16ToUtf8(in); }

std::string GuidText(const EFI_GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// Takes exactly the 36-character form without braces, in either case of hex digits. The GUID is
// written only after the whole text has passed.
bool ParseGuidText(const std::string &text, EFI_GUID *guid) {
  static const int kDash[] = {8, 13, 18, 23};
  if (text.size() != 36) {
    return false;
  }
  std::string hex;
  for (size_t i = 0; i < text.size(); i++) {
    bool dash = std::find(std::begin(kDash), std::end(kDash), static_cast<int>(i)) != std::end(kDash);
    // One comparison catches both a missing dash at the four places and a dash anywhere else.
    if (dash != (text[i] == '-')) {
      return false;
    }
    if (!dash) {
      if (HexDigit(text[i]) < 0) {
        return false;
      }
      hex.push_back(text[i]);
    }
  }
  auto value = [&](size_t at, size_t digits) {
    uint32_t v = 0;
    for (size_t k = 0; k < digits; k++) {
      v = v * 16 + static_cast<uint32_t>(HexDigit(hex[at + k]));
    }
    return v;
  };
  guid->Data1 = value(0, 8);
  guid->Data2 = static_cast<uint16_t>(value(8, 4));
  guid->Data3 = static_cast<uint16_t>(value(12, 4));
  // The first 16 of the 32 digits fill Data1 to Data3, so Data4[1] comes from digits 18 and 19.
  for (size_t k = 0; k < 8; k++) {
    guid->Data4[k] = static_cast<uint8_t>(value(16 + 2 * k, 2));
  }
  return true;
}

// Reads line by line: a 'string' line opens a block, and the text lines after it go to that block
// until the next one. Rules about the whole source, such as a text for each language, are checked
// after the last line. On failure the source keeps what was read so far.
bool ParseStringSource(const std::string &text, StringSource *source, std::string *error) {
  *source = StringSource{};
  bool haveGuid = false;
  StringEntry *current = nullptr;
  std::set<std::string> names;
  std::set<uint16_t> ids;
  std::istringstream stream(text);
  std::string rawLine;
  int lineNumber = 0;
  auto fail = [&](const std::string &message) {
    *error = "line " + std::to_string(lineNumber) + ": " + message;
    return false;
  };

  while (std::getline(stream, rawLine)) {
    lineNumber++;
    std::string line = Trim(rawLine);
    // Only a '#' that starts the line makes a comment, so a text may contain one.
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::vector<std::string> words = Words(line);
    if (words.empty()) {
      continue;  // Nothing but blanks Trim does not know.
    }
    const std::string &keyword = words[0];
    if (keyword == "guid") {
      // haveGuid is tested first, so a second guid line fails before ParseGuidText can overwrite
      // the first GUID.
      if (haveGuid || words.size() != 2 || !ParseGuidText(words[1], &source->guid)) {
        return fail("expected one 'guid XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX'");
      }
      haveGuid = true;
    } else if (keyword == "languages") {
      if (!source->languages.empty() || words.size() < 2) {
        return fail("expected one 'languages' line naming at least one language");
      }
      for (size_t i = 1; i < words.size(); i++) {
        if (!IsLanguageTag(words[i])) {
          return fail("'" + words[i] + "' is not a language tag");
        }
        if (std::find(source->languages.begin(), source->languages.end(), words[i]) !=
            source->languages.end()) {
          return fail("language " + words[i] + " is named twice");
        }
        source->languages.push_back(words[i]);
      }
    } else if (keyword == "string") {
      // Text lines are checked against the declared languages as they are read, so the list has to
      // be there first.
      if (source->languages.empty()) {
        return fail("the 'languages' line must come before the strings");
      }
      if (words.size() != 3 || !IsSymbol(words[1])) {
        return fail("expected 'string NAME ID'");
      }
      char *end = nullptr;
      unsigned long id = std::strtoul(words[2].c_str(), &end, 0);
      // Id 0 must stay out because BuildPackageList counts from 1 and would compute a gap below
      // zero. An overflowing number comes back as the largest unsigned long and fails the upper
      // limit.
      if (*end != '\0' || id == 0 || id >= 0xFFFF) {
        return fail("string id " + words[2] + " is not between 1 and 0xFFFE");
      }
      if (!names.insert(words[1]).second) {
        return fail("string name " + words[1] + " is used twice");
      }
      if (!ids.insert(static_cast<uint16_t>(id)).second) {
        return fail("string id " + words[2] + " is used twice");
      }
      source->strings.push_back(StringEntry{words[1], static_cast<uint16_t>(id), lineNumber, {}});
      // push_back may move the entries, so the pointer is taken anew after each one; nothing else
      // may be added to the vector while it is in use.
      current = &source->strings.back();
    } else {
      // A text line: LANGUAGE "text".
      if (current == nullptr) {
        return fail("a text line outside a string block");
      }
      if (std::find(source->languages.begin(), source->languages.end(), keyword) ==
          source->languages.end()) {
        return fail("'" + keyword + "' is not a declared language");
      }
      if (current->texts.count(keyword) != 0) {
        return fail(current->name + " has two " + keyword + " texts");
      }
      std::string why;
      std::u16string decoded;
      // The line is trimmed, so the keyword is its very beginning and the quoted text is what
      // follows it.
      if (!ParseQuoted(Trim(line.substr(keyword.size())), &decoded, &why)) {
        return fail(why);
      }
      current->texts[keyword] = decoded;
    }
  }
  if (!haveGuid) {
    *error = "the source names no package-list guid";
    return false;
  }
  if (source->languages.empty()) {
    *error = "the source names no languages";
    return false;
  }
  // BuildPackageList looks each text up with at(), which throws when a language is missing; this
  // check rules that out for a parsed source.
  for (const StringEntry &entry : source->strings) {
    for (const std::string &language : source->languages) {
      if (entry.texts.count(language) == 0) {
        *error = "line " + std::to_string(entry.line) + ": " + entry.name + " (" +
                 std::to_string(entry.id) + ") has no " + language + " text";
        return false;
      }
    }
  }
  // Each string package names this id in its LanguageName field, so the string has to exist.
  if (ids.count(kLanguageNameStringId) == 0) {
    *error = "the source has no string " + std::to_string(kLanguageNameStringId) +
             " (the language name)";
    return false;
  }
  // BuildPackageList needs ascending ids. Sorting comes after the check above, so that missing
  // texts are reported in source order.
  std::sort(source->strings.begin(), source->strings.end(),
            [](const StringEntry &a, const StringEntry &b) { return a.id < b.id; });
  return true;
}

// Writes one string package for each language, then the end package. It relies on what
// ParseStringSource ensures: unique ids from 1 up in ascending order, and a text for every
// language. On failure out holds the part written so far.
bool BuildPackageList(const StringSource &source, std::vector<uint8_t> *out, std::string *error) {
  out->clear();
  out->insert(out->end(), reinterpret_cast<const uint8_t *>(&source.guid),
              reinterpret_cast<const uint8_t *>(&source.guid) + sizeof(EFI_GUID));
  Put32(out, 0);  // PackageLength, set at the end.

  for (const std::string &language : source.languages) {
    size_t start = out->size();
    Put32(out, 0);  // Length and type, set below.
    // The 1 is the zero after the language: "en-US" gives 46 + 5 + 1 = 52.
    size_t hdrSize = kStringPackageFixedSize + language.size() + 1;
    Put32(out, static_cast<uint32_t>(hdrSize));  // HdrSize.
    Put32(out, static_cast<uint32_t>(hdrSize));  // StringInfoOffset: the blocks follow.
    for (int i = 0; i < 16; i++) {
      Put16(out, 0);  // LanguageWindow.
    }
    Put16(out, kLanguageNameStringId);
    out->insert(out->end(), language.begin(), language.end());
    out->push_back(0);

    uint32_t nextId = 1;
    for (const StringEntry &entry : source.strings) {
      // Strings carry no id of their own; a reader counts them, so unused ids need skip blocks.
      // After id 2 an entry with id 7 leaves a gap of 4, written as 22 04, and neighbouring ids
      // leave none.
      uint32_t gap = entry.id - nextId;
      while (gap > 0) {
        if (gap <= 0xFF) {
          out->push_back(kSibtSkip1);
          out->push_back(static_cast<uint8_t>(gap));
          gap = 0;
        } else {
          // A gap of 300 becomes 21 2C 01. Ids have 16 bits, so one such block covers any gap
          // between sorted entries.
          uint16_t step = static_cast<uint16_t>(std::min<uint32_t>(gap, 0xFFFF));
          out->push_back(kSibtSkip2);
          Put16(out, step);
          gap -= step;
        }
      }
      out->push_back(kSibtStringUcs2);
      for (char16_t unit : entry.texts.at(language)) {
        Put16(out, unit);
      }
      Put16(out, 0);
      nextId = entry.id + 1u;
    }
    out->push_back(kSibtEnd);

    size_t length = out->size() - start;
    // Tested before the header word is put together, since a longer length would spill into the
    // type byte above it.
    if (length > kMaxPackageLength) {
      *error = "the " + language + " string package is longer than 16 MiB";
      return false;
    }
    Set32(out, start, static_cast<uint32_t>(length) | (static_cast<uint32_t>(kPackageStrings) << 24));
  }
  // The end package is a bare header, so its length is 4.
  Put32(out, kPackageHeaderSize | (static_cast<uint32_t>(kPackageEnd) << 24));
  // Offset 16 is just past the GUID; the length counts the list header and the end package as
  // well.
  Set32(out, 16, static_cast<uint32_t>(out->size()));
  return true;
}

// Walks the packages by their lengths, decodes string packages and steps over other types. Every
// length is checked against what is left before it is used, and packages read before an error stay
// in the result.
bool ReadPackageList(const uint8_t *data, size_t size, EFI_GUID *guid,
                     std::vector<PackageSummary> *packages, std::string *error) {
  packages->clear();
  if (size < kPackageListHeaderSize) {
    *error = "shorter than a package list header";
    return false;
  }
  std::memcpy(guid, data, sizeof(EFI_GUID));
  uint32_t listLength = Get32(data + 16);
  // The file may be longer than the list; bytes past the list length are not looked at.
  if (listLength < kPackageListHeaderSize || listLength > size) {
    *error = "the package list length does not fit the file";
    return false;
  }
  size_t offset = kPackageListHeaderSize;
  bool ended = false;
  while (offset < listLength) {
    if (listLength - offset < kPackageHeaderSize) {
      *error = "a package header is cut off";
      return false;
    }
    uint32_t word = Get32(data + offset);
    uint32_t length = word & 0xFFFFFF;
    uint8_t type = static_cast<uint8_t>(word >> 24);
    // The lower limit also keeps the walk moving, as a length of 0 would leave the offset where it
    // is forever.
    if (length < kPackageHeaderSize || length > listLength - offset) {
      *error = "a package length does not fit the list";
      return false;
    }
    const uint8_t *package = data + offset;
    if (type == kPackageEnd) {
      ended = true;
      break;
    }
    if (type == kPackageStrings) {
      if (length < kStringPackageFixedSize + 1) {
        *error = "a string package is shorter than its header";
        return false;
      }
      uint32_t hdrSize = Get32(package + 4);
      uint32_t infoOffset = Get32(package + 8);
      // With the block offset at most the package length, the subtractions length - at below start
      // out without wrapping. An offset equal to the length passes here and fails later for want
      // of an end block.
      if (hdrSize < kStringPackageFixedSize + 1 || hdrSize > length || infoOffset < hdrSize ||
          infoOffset > length) {
        *error = "a string package header size or block offset does not fit the package";
        return false;
      }
      PackageSummary summary;
      summary.languageNameId = Get16(package + 44);
      const uint8_t *lang = package + kStringPackageFixedSize;
      // The search stops at the end of the header, so a missing zero cannot run on into the string
      // blocks.
      const void *nul = std::memchr(lang, 0, hdrSize - kStringPackageFixedSize);
      if (nul == nullptr) {
        *error = "a string package language is not terminated inside its header";
        return false;
      }
      summary.language.assign(reinterpret_cast<const char *>(lang),
                              static_cast<const uint8_t *>(nul) - lang);

      size_t at = infoOffset;
      uint32_t id = 1;
      bool blocksEnded = false;
      // Reads units up to the zero that ends the string and moves the shared position past it. The
      // position advances only over bytes known to be there, so it never passes the package's end.
      auto readUcs2 = [&](std::u16string *text) {
        text->clear();
        for (;;) {
          if (length - at < 2) {
            return false;
          }
          char16_t unit = Get16(package + at);
          at += 2;
          if (unit == 0) {
            return true;
          }
          text->push_back(unit);
        }
      };
      auto needBytes = [&](size_t n) { return length - at >= n; };
      while (!blocksEnded) {
        if (!needBytes(1)) {
          *error = "the string blocks of " + summary.language + " have no end block";
          return false;
        }
        uint8_t block = package[at++];
        bool ok = true;
        std::u16string text;
        switch (block) {
          case kSibtEnd:
            blocksEnded = true;
            break;
          case kSibtStringUcs2Font:
            // The font form has one more byte before its text; it is stepped over and the text is
            // then read as in the plain form. If the byte is missing, ok stays false through the
            // fallthrough.
            ok = needBytes(1);
            at += ok ? 1 : 0;
            [[fallthrough]];
          case kSibtStringUcs2:
            ok = ok && readUcs2(&text) && id <= 0xFFFF;
            if (ok) {
              summary.strings[static_cast<uint16_t>(id++)] = text;
            }
            break;
          case kSibtStringsUcs2Font:
          case kSibtStringsUcs2: {
            // The count is the last two bytes of this head, and the font form has its font byte in
            // front of it.
            size_t head = block == kSibtStringsUcs2Font ? 3 : 2;
            ok = needBytes(head);
            if (ok) {
              uint16_t count = Get16(package + at + head - 2);
              at += head;
              for (uint16_t k = 0; ok && k < count; k++) {
                ok = readUcs2(&text) && id <= 0xFFFF;
                if (ok) {
                  summary.strings[static_cast<uint16_t>(id++)] = text;
                }
              }
            }
            break;
          }
          // Uses up an id without storing a text, so duplicates are not part of stringCount.
          case kSibtDuplicate:
            ok = needBytes(2);
            if (ok) {
              at += 2;
              id++;
            }
            break;
          case kSibtSkip1:
            ok = needBytes(1);
            if (ok) {
              // Skipped ids get no entry; only the number of the next string changes.
              id += package[at++];
            }
            break;
          case kSibtSkip2:
            ok = needBytes(2);
            if (ok) {
              id += Get16(package + at);
              at += 2;
            }
            break;
          case kSibtExt1:
          case kSibtExt2:
          case kSibtExt4: {
            // Extended blocks carry their own length after the type byte and BlockType2.
            size_t lengthBytes = block == kSibtExt1 ? 1 : (block == kSibtExt2 ? 2 : 4);
            ok = needBytes(1 + lengthBytes);
            if (ok) {
              // The position is on BlockType2 here, so the length starts one byte further on.
              uint32_t blockLength = lengthBytes == 1   ? package[at + 1]
                                     : lengthBytes == 2 ? Get16(package + at + 1)
                                                        : Get32(package + at + 1);
              // The length counts the whole block, its type byte included.
              ok = blockLength >= 2 + lengthBytes && needBytes(blockLength - 1);
              if (ok) {
                // The type byte has already been read, hence one less: the shortest kSibtExt1
                // block has length 3 and moves the position by 2.
                at += blockLength - 1;
              }
            }
            break;
          }
          default:
            *error = "string block type " + std::to_string(block) + " in " + summary.language +
                     " is not one this reader knows";
            // The length of an unknown block is not known either, so there is no way to find the
            // block after it.
            return false;
        }
        if (!ok) {
          *error = "a string block of " + summary.language + " is cut off";
          return false;
        }
      }
      summary.stringCount = summary.strings.size();
      packages->push_back(std::move(summary));
    }
    offset += length;
  }
  if (!ended) {
    *error = "the package list has no end package";
    return false;
  }
  return true;
}

}  // namespace tools::strings

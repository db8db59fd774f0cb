// The string-package compiler: source checks, the package format it writes, and the driver's own
// string source in all of its languages.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tools/strings/StringPackage.h"

namespace {

using tools::strings::BuildPackageList;
using tools::strings::PackageSummary;
using tools::strings::ParseStringSource;
using tools::strings::ReadPackageList;
using tools::strings::StringSource;

const char *const kDriverLanguages[] = {"en-US", "fr-FR", "de-DE", "es-ES", "ru-RU",
                                        "ja-JP", "ko-KR", "zh-Hans", "zh-Hant"};

std::string ReadText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

const char kSmallSource[] =
    "guid 11111111-2222-3333-4455-66778899AABB\n"
    "languages en-US de-DE\n"
    "string STR_LANGUAGE_NAME 1\n"
    "  en-US \"English\"\n"
    "  de-DE \"Deutsch\"\n"
    "# A gap of 1 (id 2), then one of 300 ids: SKIP1 and SKIP2 blocks.\n"
    "string STR_THREE 3\n"
    "  de-DE \"Drei \\\"3\\\"\"\n"
    "  en-US \"Three \\u00e9\\r\\n\"\n"
    "string STR_FAR 304\n"
    "  en-US \"Far\"\n"
    "  de-DE \"Weit\"\n";

TEST(StringPackageTest, WritesHeadersBlocksAndSkipsReadBackById) {
  StringSource source;
  std::string error;
  ASSERT_TRUE(ParseStringSource(kSmallSource, &source, &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BuildPackageList(source, &bytes, &error)) << error;

  // Package list header: the GUID, then the length of the whole list.
  EXPECT_EQ(Get32(bytes, 0), 0x11111111u);
  EXPECT_EQ(Get32(bytes, 16), bytes.size());
  // The first package: a string package whose header ends after its language tag, blocks right
  // behind it, LanguageName 1.
  uint32_t word = Get32(bytes, 20);
  EXPECT_EQ(word >> 24, 0x04u);
  uint32_t hdrSize = Get32(bytes, 24);
  EXPECT_EQ(hdrSize, 46u + sizeof("en-US"));
  EXPECT_EQ(Get32(bytes, 28), hdrSize);
  EXPECT_EQ(bytes[20 + 44] | (bytes[20 + 45] << 8), 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(&bytes[20 + 46]), "en-US");
  EXPECT_EQ(bytes[20 + hdrSize], 0x14);  // SIBT_STRING_UCS2 of id 1.
  // The list ends with the end package.
  EXPECT_EQ(Get32(bytes, bytes.size() - 4), 0xDF000004u);

  EFI_GUID guid;
  std::vector<PackageSummary> packages;
  ASSERT_TRUE(ReadPackageList(bytes.data(), bytes.size(), &guid, &packages, &error)) << error;
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].language, "en-US");
  EXPECT_EQ(packages[1].language, "de-DE");
  for (const PackageSummary &package : packages) {
    EXPECT_EQ(package.stringCount, 3u);
    EXPECT_EQ(package.languageNameId, 1);
    EXPECT_EQ(package.strings.count(2), 0u);
    EXPECT_EQ(package.strings.count(304), 1u);
  }
  EXPECT_EQ(packages[0].strings.at(3), u"Three \u00e9\r\n");
  EXPECT_EQ(packages[1].strings.at(3), u"Drei \"3\"");
  EXPECT_EQ(packages[1].strings.at(304), u"Weit");
}

struct BadSource {
  const char *name;
  const char *text;
  const char *message;  // Part of the error message.
};

class StringSourceRefusedTest : public ::testing::TestWithParam<BadSource> {};

TEST_P(StringSourceRefusedTest, IsRefusedWithItsReason) {
  StringSource source;
  std::string error;
  EXPECT_FALSE(ParseStringSource(GetParam().text, &source, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

#define HEAD "guid 11111111-2222-3333-4455-66778899AABB\nlanguages en-US fr-FR\n"
#define NAME1 "string STR_LANGUAGE_NAME 1\n en-US \"English\"\n fr-FR \"Fran\xC3\xA7" "ais\"\n"

INSTANTIATE_TEST_SUITE_P(
    Defects, StringSourceRefusedTest,
    ::testing::Values(
        BadSource{"missing_language_text", HEAD NAME1 "string STR_X 2\n en-US \"x\"\n",
                  "STR_X (2) has no fr-FR text"},
        BadSource{"missing_language_name_string", HEAD "string STR_X 2\n en-US \"x\"\n fr-FR \"x\"\n",
                  "no string 1"},
        BadSource{"repeated_id", HEAD NAME1 "string STR_Y 1\n en-US \"y\"\n fr-FR \"y\"\n",
                  "used twice"},
        BadSource{"repeated_name", HEAD NAME1 "string STR_LANGUAGE_NAME 2\n", "used twice"},
        BadSource{"undeclared_language", HEAD NAME1 "string STR_X 2\n de-DE \"x\"\n",
                  "not a declared language"},
        BadSource{"two_texts_one_language", HEAD NAME1 "string STR_X 2\n en-US \"x\"\n en-US \"y\"\n",
                  "two en-US texts"},
        BadSource{"unterminated_text", HEAD NAME1 "string STR_X 2\n en-US \"x\n", "no closing quote"},
        BadSource{"unknown_escape", HEAD NAME1 "string STR_X 2\n en-US \"\\q\"\n", "unknown escape"},
        BadSource{"zero_character_escape", HEAD NAME1 "string STR_X 2\n en-US \"\\u0000\"\n",
                  "names no character"},
        BadSource{"malformed_utf8", HEAD NAME1 "string STR_X 2\n en-US \"\xC3\"\n", "not valid UTF-8"},
        BadSource{"id_zero", HEAD NAME1 "string STR_X 0\n", "not between 1 and 0xFFFE"},
        BadSource{"id_all_ones", HEAD NAME1 "string STR_X 0xFFFF\n", "not between 1 and 0xFFFE"},
        BadSource{"no_guid", "languages en-US fr-FR\n" NAME1, "guid"},
        BadSource{"text_outside_block", HEAD " en-US \"x\"\n", "outside a string block"}),
    [](const ::testing::TestParamInfo<BadSource> &info) { return std::string(info.param.name); });

// Lines of nothing but blanks of any kind are blank lines; a form feed or a vertical tab alone on
// a line once made the parser read a word that was not there.
TEST(StringPackageTest, LinesOfOnlyBlanksAreBlank) {
  for (const char *blank : {"\f", "\v", " \f\v \t", "\r", "\f# comment"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
    std::string text = std::string(HEAD) + blank + "\n" + NAME1 + blank + "\n";
    StringSource source;
    std::string error;
    ASSERT_TRUE(ParseStringSource(text, &source, &error)) << error;
    EXPECT_EQ(source.strings.size(), 1u);
  }
}

TEST(StringPackageTest, ReaderRefusesDamagedLists) {
  StringSource source;
  std::string error;
  ASSERT_TRUE(ParseStringSource(kSmallSource, &source, &error)) << error;
  std::vector<uint8_t> good;
  ASSERT_TRUE(BuildPackageList(source, &good, &error));
  EFI_GUID guid;
  std::vector<PackageSummary> packages;

  // Every cut of the list is refused without reading past the cut.
  for (size_t size = 0; size < good.size(); size++) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    EXPECT_FALSE(ReadPackageList(cut.data(), cut.size(), &guid, &packages, &error)) << size;
  }
  // A package length beyond the list.
  std::vector<uint8_t> longPackage = good;
  longPackage[20] = 0xFF;
  longPackage[21] = 0xFF;
  EXPECT_FALSE(ReadPackageList(longPackage.data(), longPackage.size(), &guid, &packages, &error));
  // A block offset beyond the package.
  std::vector<uint8_t> farBlocks = good;
  farBlocks[28] = 0xFF;
  farBlocks[29] = 0xFF;
  EXPECT_FALSE(ReadPackageList(farBlocks.data(), farBlocks.size(), &guid, &packages, &error));
}

// The driver's own strings: every string has a text in each of the 9 languages, the packages
// come out in that order with the same ids, and the strings the engine formats hold their
// placeholders in every language.
TEST(DriverStringsTest, EveryStringHasAllNineLanguages) {
  StringSource source;
  std::string error;
  std::string text = ReadText("data/strings/Driver.strings");
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(ParseStringSource(text, &source, &error)) << error;
  ASSERT_EQ(source.languages, std::vector<std::string>(std::begin(kDriverLanguages),
                                                       std::end(kDriverLanguages)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BuildPackageList(source, &bytes, &error)) << error;
  EFI_GUID guid;
  std::vector<PackageSummary> packages;
  ASSERT_TRUE(ReadPackageList(bytes.data(), bytes.size(), &guid, &packages, &error)) << error;
  ASSERT_EQ(packages.size(), 9u);

  std::set<uint16_t> englishIds;
  for (const auto &entry : packages[0].strings) {
    englishIds.insert(entry.first);
  }
  for (const PackageSummary &package : packages) {
    std::set<uint16_t> ids;
    for (const auto &entry : package.strings) {
      ids.insert(entry.first);
    }
    EXPECT_EQ(ids, englishIds) << package.language;
    EXPECT_FALSE(package.strings.at(1).empty()) << package.language;
  }
  // Ids the engine uses by number.
  for (uint16_t id : {3, 4, 5, 6, 20, 26, 27, 32, 33, 37, 39, 40, 42, 43, 45, 46, 47, 48, 49, 50,
                      51, 52, 53, 54, 56, 57, 58, 59, 60, 66, 70, 71, 72, 73, 74, 75, 76, 77, 118,
                      119, 123, 124, 125, 151, 177, 178, 250, 251, 503, 504}) {
    EXPECT_EQ(englishIds.count(id), 1u) << id;
  }
  EXPECT_EQ(packages[0].strings.at(40), u"Save & Exit Setup");
  EXPECT_EQ(packages[0].strings.at(74), u"Invalid Input Range");

  // The title holds one %04x; the version line %x %02x %04x %04x, with the major digit at
  // character 8 and the year at character 33 once formatted.
  for (const PackageSummary &package : packages) {
    const std::u16string &title = package.strings.at(3);
    size_t year = title.find(u"%04x");
    EXPECT_NE(year, std::u16string::npos) << package.language;
    EXPECT_EQ(title.find(u'%', year + 1), std::u16string::npos) << package.language;
    const std::u16string &version = package.strings.at(4);
    EXPECT_EQ(version.find(u"%x.%02x.%04x"), 8u) << package.language;
    EXPECT_EQ(version.find(u"%04x", 8 + 12), 8u + 12u + 16u) << package.language;
  }
}

// The driver's strings compiled and read back; the packages in declaration order.
std::vector<PackageSummary> DriverPackages() {
  StringSource source;
  std::string error;
  std::vector<uint8_t> bytes;
  std::vector<PackageSummary> packages;
  EFI_GUID guid;
  EXPECT_TRUE(ParseStringSource(ReadText("data/strings/Driver.strings"), &source, &error)) << error;
  EXPECT_TRUE(BuildPackageList(source, &bytes, &error)) << error;
  EXPECT_TRUE(ReadPackageList(bytes.data(), bytes.size(), &guid, &packages, &error)) << error;
  return packages;
}

// The conversions of a text in order ("%04x", "%s", ...); "%%" is a plain percent sign.
std::vector<std::u16string> Conversions(const std::u16string &text) {
  std::vector<std::u16string> found;
  for (size_t at = text.find(u'%'); at != std::u16string::npos; at = text.find(u'%', at)) {
    size_t end = at + 1;
    if (end < text.size() && text[end] == u'%') {
      at = end + 1;
      continue;
    }
    while (end < text.size() && (text[end] == u'0' || text[end] == u'-' || text[end] == u'l' ||
                                 (text[end] >= u'1' && text[end] <= u'9'))) {
      end++;
    }
    found.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return found;
}

// The English texts that the boxes, buttons and pages show, exactly as the user sees them.
TEST(DriverStringsTest, EnglishTextsAreTheSystemsOwn) {
  std::vector<PackageSummary> packages = DriverPackages();
  ASSERT_FALSE(packages.empty());
  ASSERT_EQ(packages[0].language, "en-US");
  const std::map<uint16_t, std::u16string> &english = packages[0].strings;
  const std::pair<uint16_t, const char16_t *> kTexts[] = {
      {20, u"Invalid Password"},
      {26, u"General Help"},
      {32, u"Load Previous Values"},
      {33, u"Load Previous Values?"},
      {37, u"Load Optimized Defaults"},
      {39, u"Load Optimized Defaults?"},
      {40, u"Save & Exit Setup"},
      {42, u"Save configuration and exit?"},
      {43, u"Save & reset"},
      {45, u"Save configuration and reset?"},
      {46, u"Save Setup Values"},
      {47, u"Save configuration?"},
      {48, u"Exit Without Saving"},
      {49, u"Quit without saving?"},
      {50, u"Reset Without Saving"},
      {51, u"Reset without saving?"},
      {52, u"Save Values as User Defaults"},
      {53, u"Restore User Defaults"},
      {54, u"Restore User Defaults?"},
      {56, u"Ok"},
      {57, u"Cancel"},
      {58, u"Yes"},
      {59, u"No"},
      {60, u"Sunday"},
      {61, u"Monday"},
      {62, u"Tuesday"},
      {63, u"Wednesday"},
      {64, u"Thursday"},
      {65, u"Friday"},
      {66, u"Saturday"},
      {70, u"Clear Old Password. Continue?"},
      {71, u"ERROR"},
      {72, u"WARNING"},
      {74, u"Invalid Input Range"},
      {75, u""},
      {76, u"Inconsistency error"},
      {77, u"Submit error"},
      {177, u"General Help"},
      {178, u"\u2192\u2190: Select Screen\r\n\u2191\u2193: Select Item\r\nEnter: Select\r\n+/-: Change Option\r\n"
            u"F1: General Help\r\nF2: Previous Values\r\nF3: MyFavorite\r\nF5: Optimized Defaults\r\n"
            u"F6: Ventora Control\r\nF7: QK Mode/Advanced Mode\r\nF10: Save\r\nF12: Print Screen\r\nESC: Exit"},
      {120, u"Select a File System"},
      {250, u"Warning"},
      {251, u"limit the lines to 9 maximum."},
      {503, u"Edit Box"},
      {504, u"Please input.............."},
  };
  for (const auto &[id, text] : kTexts) {
    ASSERT_EQ(english.count(id), 1u) << id;
    EXPECT_EQ(english.at(id), text) << id;
  }
  // The key legend of the text-mode pages: ten lines.
  const std::u16string &legend = english.at(27);
  size_t lines = 1;
  for (size_t at = legend.find(u"\r\n"); at != std::u16string::npos; at = legend.find(u"\r\n", at + 2)) {
    lines++;
  }
  EXPECT_EQ(lines, 10u);
}

// The general help's key list follows the English text line by line in every language: the same
// thirteen lines, the function keys in the same places.
TEST(DriverStringsTest, HotKeyListFollowsTheEnglishLines) {
  std::vector<PackageSummary> packages = DriverPackages();
  ASSERT_EQ(packages.size(), 9u);
  const char16_t *kKeys[] = {u"\u2192\u2190", u"\u2191\u2193", nullptr, u"+/-", u"F1", u"F2", u"F3",
                             u"F5",           u"F6",           u"F7",    u"F10", u"F12", nullptr};
  for (const PackageSummary &package : packages) {
    std::u16string text = package.strings.at(178);
    std::vector<std::u16string> lines;
    for (size_t start = 0;;) {
      size_t at = text.find(u"\r\n", start);
      lines.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
      if (at == std::u16string::npos) break;
      start = at + 2;
    }
    ASSERT_EQ(lines.size(), 13u) << package.language;
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_NE(lines[i].find(u':'), std::u16string::npos) << package.language << " line " << i;
      if (kKeys[i] != nullptr) {
        EXPECT_EQ(lines[i].rfind(kKeys[i], 0), 0u) << package.language << " line " << i;
      }
    }
  }
}

// Every translation holds the same conversions as the English text, in the same order, so that
// one argument list formats every language.
TEST(DriverStringsTest, PlaceholdersAreTheSameInEveryLanguage) {
  std::vector<PackageSummary> packages = DriverPackages();
  ASSERT_EQ(packages.size(), 9u);
  for (const auto &[id, english] : packages[0].strings) {
    std::vector<std::u16string> expected = Conversions(english);
    for (const PackageSummary &package : packages) {
      ASSERT_EQ(package.strings.count(id), 1u) << package.language << " " << id;
      EXPECT_EQ(Conversions(package.strings.at(id)), expected) << package.language << " " << id;
    }
  }
  EXPECT_EQ(Conversions(packages[0].strings.at(3)), std::vector<std::u16string>({u"%04x"}));
  EXPECT_EQ(Conversions(packages[0].strings.at(4)),
            std::vector<std::u16string>({u"%x", u"%02x", u"%04x", u"%04x"}));
}

}  // namespace

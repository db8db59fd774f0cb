// The IFR assembler.
#include "tools/ifr/IfrAssembler.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <sstream>

#include "host/fv/FvImage.h"
#include "tools/strings/StringPackage.h"

namespace tools::ifr {

namespace {

// Field kinds of the opcode layouts: a number of 1, 2, 4 or 8 bytes, a string id, a GUID, an
// ASCII name, raw hex bytes, and the composite parts below.
//   Q  question header: prompt help question varstore offset(or varname) qflags
//   M  minimum, maximum and step of the width the flags' size bits give
//   V  a typed value: type, then value
//   C  the formset's class GUIDs (flags byte = count, then the GUIDs)
//   L  a comma-separated 16-bit list with its count (eq_id_val_list)
//   X  the methods of a FORM_MAP: method=STRING:GUID, repeated
// A field followed by '?' is optional: it and the optional fields after it are written only up
// to the last one given.
struct OpcodeLayout {
  const char *name;
  uint8_t code;
  // Parts separated by spaces, written in this order. "id:2 title:s" means a 2-byte number given
  // as id=, then a string id given as title=, so "form id=1 title=2" becomes 01 06 01 00 02 00:
  // code, length, and two little-endian values.
  const char *fields;
};

// The order of the parts is the byte order in the opcode, and the keys are the ones the source
// text uses. A part named flags has to stand before M, because M takes its width from the flags
// already encoded. An opcode made only of existing kinds needs just a new row here, which
// DescribeOpcodes then lists too.
const OpcodeLayout kLayouts[] = {
    {"form", 0x01, "id:2 title:s"},
    {"subtitle", 0x02, "prompt:s help:s flags:1"},
    {"text", 0x03, "prompt:s help:s text:s"},
    {"image", 0x04, "id:2"},
    {"one_of", 0x05, "Q flags:1 M"},
    {"checkbox", 0x06, "Q flags:1"},
    {"numeric", 0x07, "Q flags:1 M"},
    {"password", 0x08, "Q min:2 max:2"},
    {"option", 0x09, "text:s flags:1 V"},
    {"suppress_if", 0x0A, ""},
    {"locked", 0x0B, ""},
    {"action", 0x0C, "Q config:s?"},
    {"reset_button", 0x0D, "prompt:s help:s default_id:2"},
    {"formset", 0x0E, "guid:g title:s help:s C"},
    {"ref", 0x0F, "Q form:2? target_question:2? target_formset:g? devicepath:s?"},
    {"no_submit_if", 0x10, "error:s"},
    {"inconsistent_if", 0x11, "error:s"},
    {"eq_id_val", 0x12, "question:2 value:2"},
    {"eq_id_id", 0x13, "question:2 question2:2"},
    {"eq_id_val_list", 0x14, "question:2 L"},
    {"and", 0x15, ""},
    {"or", 0x16, ""},
    {"not", 0x17, ""},
    {"rule", 0x18, "id:1"},
    {"gray_out_if", 0x19, ""},
    {"date", 0x1A, "Q flags:1"},
    {"time", 0x1B, "Q flags:1"},
    {"string", 0x1C, "Q min:1 max:1 flags:1"},
    {"refresh", 0x1D, "interval:1"},
    {"disable_if", 0x1E, ""},
    {"animation", 0x1F, "id:2"},
    {"to_lower", 0x20, ""},
    {"to_upper", 0x21, ""},
    {"map", 0x22, ""},
    {"ordered_list", 0x23, "Q max:1 flags:1"},
    {"varstore", 0x24, "guid:g id:2 size:2 name:a"},
    {"varstore_name_value", 0x25, "id:2 guid:g"},
    {"varstore_efi", 0x26, "id:2 guid:g attributes:4 size:2 name:a"},
    {"varstore_device", 0x27, "devicepath:s"},
    {"version", 0x28, ""},
    {"end", 0x29, ""},
    {"match", 0x2A, ""},
    {"get", 0x2B, "varstore:2 offset:2 type:1"},
    {"set", 0x2C, "varstore:2 offset:2 type:1"},
    {"read", 0x2D, ""},
    {"write", 0x2E, ""},
    {"equal", 0x2F, ""},
    {"not_equal", 0x30, ""},
    {"greater_than", 0x31, ""},
    {"greater_equal", 0x32, ""},
    {"less_than", 0x33, ""},
    {"less_equal", 0x34, ""},
    {"bitwise_and", 0x35, ""},
    {"bitwise_or", 0x36, ""},
    {"bitwise_not", 0x37, ""},
    {"shift_left", 0x38, ""},
    {"shift_right", 0x39, ""},
    {"add", 0x3A, ""},
    {"subtract", 0x3B, ""},
    {"multiply", 0x3C, ""},
    {"divide", 0x3D, ""},
    {"modulo", 0x3E, ""},
    {"rule_ref", 0x3F, "id:1"},
    {"question_ref1", 0x40, "question:2"},
    {"question_ref2", 0x41, ""},
    {"uint8", 0x42, "value:1"},
    {"uint16", 0x43, "value:2"},
    {"uint32", 0x44, "value:4"},
    {"uint64", 0x45, "value:8"},
    {"true", 0x46, ""},
    {"false", 0x47, ""},
    {"to_uint", 0x48, ""},
    {"to_string", 0x49, "format:1"},
    {"to_boolean", 0x4A, ""},
    {"mid", 0x4B, ""},
    {"find", 0x4C, "format:1"},
    {"token", 0x4D, ""},
    {"string_ref1", 0x4E, "string:s"},
    {"string_ref2", 0x4F, ""},
    {"conditional", 0x50, ""},
    {"question_ref3", 0x51, "devicepath:s? formset:g?"},
    {"zero", 0x52, ""},
    {"one", 0x53, ""},
    {"ones", 0x54, ""},
    {"undefined", 0x55, ""},
    {"length", 0x56, ""},
    {"dup", 0x57, ""},
    {"this", 0x58, ""},
    {"span", 0x59, "flags:1"},
    {"value", 0x5A, ""},
    {"default", 0x5B, "default_id:2 V"},
    {"defaultstore", 0x5C, "name:s id:2"},
    {"form_map", 0x5D, "id:2 X"},
    {"catenate", 0x5E, ""},
    {"guid_op", 0x5F, "guid:g data:h?"},
    {"security", 0x60, "guid:g"},
    {"modal_tag", 0x61, ""},
    {"refresh_id", 0x62, "group:g"},
    {"warning_if", 0x63, "warning:s timeout:1"},
    {"match2", 0x64, "syntax:g"},
};

// GUID-extension opcodes of the EDK II IFR extension GUID: class, subclass, label.
const EFI_GUID kTianoGuid = {0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}};

// A word that Number accepts in place of digits.
struct NamedValue {
  const char *name;
  uint64_t value;
};

// One flat list for all numeric fields: Number is not told which field it reads, so a name gives
// the same value everywhere it is used. Each name may appear only once, as the first match wins.
// Names for different fields may share a value, as mfg, hex and wakeup do with 0x20.
const NamedValue kFlagNames[] = {
    // Question flags (qflags).
    {"readonly", 0x01}, {"callback", 0x04}, {"reset_required", 0x10}, {"rest_style", 0x20},
    {"reconnect_required", 0x40}, {"options_only", 0x80},
    // Option and default flags.
    {"default", 0x10}, {"mfg", 0x20},
    // Numeric and one-of sizes and display.
    {"size8", 0x00}, {"size16", 0x01}, {"size32", 0x02}, {"size64", 0x03}, {"hex", 0x20}, {"dec", 0x00},
    // Date and time storage.
    {"rtc", 0x10}, {"wakeup", 0x20},
    // Value types.
    {"u8", 0}, {"u16", 1}, {"u32", 2}, {"u64", 3}, {"bool", 4}, {"time_value", 5}, {"date_value", 6},
    {"string_value", 7}, {"other", 8}, {"undefined_value", 9}, {"action_value", 10}, {"buffer", 11},
    {"ref_value", 12},
};

// Check-box flags use their own bits for the two defaults.
const NamedValue kCheckboxFlagNames[] = {{"default", 0x01}, {"mfg", 0x02}};

// Names that a GUID field accepts without a declaration. The first entry is also the class a
// formset gets when it names none, so it has to stay first.
const struct {
  const char *name;
  EFI_GUID guid;
} kBuiltinGuids[] = {
    {"platform_setup", {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}}},
    {"driver_health", {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}}},
    {"user_credential", {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}}},
    {"standard_form", {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}}},
    {"marked_checkbox", {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}}},
};

struct Token {
  std::string key;    // Empty for a bare word.
  std::string value;  // The word, or the value of key=value (quotes removed).
  // Set once a quoted piece has been read; from then on an '=' in the same word is plain text and
  // no longer ends a key.
  bool quoted = false;
};

// Appends to out and returns false at the first malformed sequence, leaving what was already
// converted in place. The lead byte gives the number of continuation bytes, each of which adds 6
// bits.
bool Utf8ToUtf16(const std::string &in, std::u16string *out) {
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t code = 0;
    size_t extra = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + extra, so that index has to be inside the text
    // before the loop below reads it.
    if (extra != 0 && i + extra >= in.size()) {
      return false;  // A sequence cut off at the end.
    }
    for (size_t k = 1; k <= extra; k++) {
      unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    // Codes above 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600: its upper
    // bits give 0xD800 + 0x3D = 0xD83D and its lower ten bits give 0xDC00 + 0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
  }
  return true;
}

class Assembler {
 public:
  Assembler(const std::string &name, AssembledForms *out) : name_(name), out_(out) {}

  // Assembles line by line and stops at the first error, which is reported as name:line: message.
  // The package is filled in only on success, but declared strings and the formset GUID go to the
  // output as they are met, so they may be present after a failure. The state is never reset, so
  // one object serves one source.
  bool Run(const std::string &source, std::string *error) {
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
      line_++;
      if (!Line(line)) {
        *error = name_ + ":" + std::to_string(line_) + ": " + error_;
        return false;
      }
    }
    // Names the innermost scope still open, by the line that opened it.
    if (!open_.empty()) {
      *error = name_ + ":" + std::to_string(open_.back()) + ": scope opened here is never closed";
      return false;
    }
    if (code_.empty()) {
      *error = name_ + ": no opcodes";
      return false;
    }
    // The package length counts its own 4-byte header: three little-endian length bytes and the
    // type byte 0x02. With 0x1234 bytes of opcodes the header is 38 12 00 02.
    uint32_t length = static_cast<uint32_t>(code_.size() + 4);
    // The length field has 24 bits, so anything above this would lose its top byte.
    if (length > 0xFFFFFF) {
      *error = name_ + ": the package is larger than 16 MB";
      return false;
    }
    out_->package = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length >> 16), 0x02};
    out_->package.insert(out_->package.end(), code_.begin(), code_.end());
    return true;
  }

 private:
  // Stores the message and returns false, so that a caller can report and leave in one statement.
  // Run adds the source name and line number.
  bool Fail(const std::string &message) {
    error_ = message;
    return false;
  }

  // Splits a line at white space into bare words and key=value pairs. Quoted pieces may contain
  // blanks, '=' and comment signs, and join the text around them into one word. There are no
  // escapes, so a quoted piece cannot contain a quote.
  bool Tokenize(const std::string &line, std::vector<Token> *tokens) {
    size_t i = 0;
    while (i < line.size()) {
      if (std::isspace(static_cast<unsigned char>(line[i]))) {
        i++;
        continue;
      }
      // Tested only where a word begins; a '#' or "//" in the middle of an unquoted word belongs
      // to that word.
      if (line[i] == '#' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
        break;
      }
      Token token;
      std::string word;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        if (line[i] == '"') {
          size_t close = line.find('"', i + 1);
          if (close == std::string::npos) {
            return Fail("unterminated quoted text");
          }
          word += line.substr(i + 1, close - i - 1);
          token.quoted = true;
          i = close + 1;
          continue;
        }
        // Only the first '=' splits, because key is filled after that: a=b=c gives key "a" and
        // value "b=c".
        if (line[i] == '=' && token.key.empty() && !token.quoted) {
          token.key = word;
          word.clear();
          i++;
          continue;
        }
        word += line[i++];
      }
      token.value = word;
      tokens->push_back(token);
    }
    return true;
  }

  // Reads numbers and flag names joined by '|' and combines them with OR, so "size16|hex" gives
  // 0x01 | 0x20 = 0x21. The value is written only on success. Width is not checked here; callers
  // compare the result with the range they need.
  bool Number(const std::string &text, uint64_t *value, const NamedValue *names = kFlagNames,
              size_t nameCount = sizeof(kFlagNames) / sizeof(kFlagNames[0])) {
    uint64_t result = 0;
    std::stringstream parts(text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '|')) {
      any = true;
      if (part.empty()) {
        return Fail("empty flag in \"" + text + "\"");
      }
      if (std::isdigit(static_cast<unsigned char>(part[0]))) {
        char *end = nullptr;
        errno = 0;
        // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is 8. errno is
        // cleared beforehand because strtoull sets it on overflow but does not reset it.
        uint64_t number = std::strtoull(part.c_str(), &end, 0);
        if (*end != 0 || errno != 0) {
          return Fail("not a number: \"" + part + "\"");
        }
        result |= number;
        continue;
      }
      bool found = false;
      for (size_t n = 0; n < nameCount && !found; n++) {
        if (part == names[n].name) {
          result |= names[n].value;
          found = true;
        }
      }
      if (!found) {
        return Fail("unknown flag or number \"" + part + "\"");
      }
    }
    // Empty text yields no parts at all, so it never reaches the empty-part check in the loop.
    if (!any) {
      return Fail("missing number");
    }
    *value = result;
    return true;
  }

  // Declared names are tried first, so a name that starts with a digit still works; other text
  // starting with a digit is taken as the id itself. A name has to be declared or imported on an
  // earlier line than its use.
  bool StringId(const std::string &text, uint16_t *id) {
    auto known = strings_.find(text);
    if (known != strings_.end()) {
      *id = known->second;
      return true;
    }
    uint64_t number = 0;
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && Number(text, &number)) {
      if (number > 0xFFFF) {
        return Fail("string id out of range: " + text);
      }
      *id = static_cast<uint16_t>(number);
      return true;
    }
    return Fail("unknown string \"" + text + "\"");
  }

  // The source's own declarations are looked up before the built-in names and can therefore
  // replace them. Text that matches neither is parsed as a GUID.
  bool Guid(const std::string &text, EFI_GUID *guid) {
    auto known = guids_.find(text);
    if (known != guids_.end()) {
      *guid = known->second;
      return true;
    }
    for (const auto &builtin : kBuiltinGuids) {
      if (text == builtin.name) {
        *guid = builtin.guid;
        return true;
      }
    }
    if (host::fv::ParseGuid(text, guid)) {
      return true;
    }
    return Fail("unknown GUID \"" + text + "\"");
  }

  // Writes the low bytes of value, lowest first: 0x1234 at width 2 becomes 34 12. Higher bytes are
  // dropped without notice, so the range has to be checked before the call.
  static void Put(std::vector<uint8_t> *bytes, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; i++) {
      bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  }

  // guid NAME = GUID  |  string NAME = "text"  |  string NAME = 12
  bool Declaration(const std::string &kind, const std::string &name, std::string value) {
    // Trailing white space has to go first; this also removes the carriage return that getline
    // leaves on lines ending in CR LF.
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
      value.pop_back();
    }
    bool quoted = value.size() >= 2 && value.front() == '"';
    if (quoted) {
      size_t close = value.find('"', 1);
      if (close == std::string::npos) {
        return Fail("unterminated quoted text");
      }
      std::string rest = value.substr(close + 1);
      size_t comment = rest.find_first_not_of(" \t");
      // After the closing quote only blanks or a comment may follow.
      if (comment != std::string::npos && rest[comment] != '#' && rest.compare(comment, 2, "//") != 0) {
        return Fail("text after the quoted string");
      }
      value = value.substr(1, close - 1);
    } else {
      // An unquoted value ends at the first blank or '#', which drops a trailing comment.
      size_t cut = value.find_first_of(" \t#");
      value = value.substr(0, cut);
    }
    if (kind == "guid") {
      EFI_GUID guid;
      if (!host::fv::ParseGuid(value, &guid)) {
        return Fail("not a GUID: \"" + value + "\"");
      }
      // Declaring a GUID name again replaces the earlier value for the lines that follow, whereas
      // a string name may be declared only once.
      guids_[name] = guid;
      return true;
    }
    if (strings_.count(name) != 0) {
      return Fail("string " + name + " is declared twice");
    }
    if (quoted) {
      // Skips ids already taken by explicit numbers or imported strings. With ids 2 and 3 in use,
      // the next quoted string gets 4.
      while (usedIds_.count(nextId_) != 0) {
        nextId_++;
      }
      uint16_t id = nextId_++;
      strings_[name] = id;
      usedIds_.insert({id, true});
      std::u16string text;
      if (!Utf8ToUtf16(value, &text)) {
        return Fail("the text is not UTF-8");
      }
      out_->strings[id] = text;
      return true;
    }
    // This form only gives a name to an id. No text is stored, so the string does not appear in
    // the strings handed to the caller.
    uint64_t id = 0;
    if (!Number(value, &id) || id == 0 || id > 0xFFFF) {
      return Fail("a string id is 1 to 0xFFFF");
    }
    strings_[name] = static_cast<uint16_t>(id);
    usedIds_.insert({static_cast<uint16_t>(id), true});
    return true;
  }

  // strings "FILE": the names of a string source (the string compiler's format), by their ids.
  bool ImportStrings(const std::string &path) {
    std::string full = path;
    if (!path.empty() && path[0] != '/' && name_.find('/') != std::string::npos) {
      // A relative path is taken from the directory of the source being assembled, not from the
      // working directory: in "forms/setup.ifr", the path "setup.str" opens "forms/setup.str".
      full = name_.substr(0, name_.rfind('/') + 1) + path;
    }
    std::ifstream file(full);
    if (!file) {
      return Fail("cannot read the string source " + full);
    }
    std::stringstream text;
    text << file.rdbuf();
    tools::strings::StringSource source;
    std::string error;
    if (!tools::strings::ParseStringSource(text.str(), &source, &error)) {
      return Fail("string source " + full + ": " + error);
    }
    // Only names and ids are taken over. The texts stay out of the assembler's output, so a
    // package list built from it does not carry them.
    for (const tools::strings::StringEntry &entry : source.strings) {
      if (strings_.count(entry.name) != 0) {
        return Fail("string " + entry.name + " is declared twice");
      }
      strings_[entry.name] = entry.id;
      usedIds_.insert({entry.id, true});
    }
    return true;
  }

  // Handles one source line. Imports and declarations are recognised from the raw text before it
  // is split into tokens, since they are not made of key=value fields; everything else is a
  // closing brace, an opcode or an empty line.
  bool Line(const std::string &line) {
    {
      std::istringstream words(line);
      std::string first, rest;
      words >> first;
      if (first == "strings") {
        std::getline(words, rest);
        size_t open = rest.find('"');
        size_t close = open == std::string::npos ? open : rest.find('"', open + 1);
        if (close == std::string::npos) {
          return Fail("strings reads: strings \"FILE\"");
        }
        return ImportStrings(rest.substr(open + 1, close - open - 1));
      }
    }
    {
      std::istringstream words(line);
      std::string kind, name, equals;
      words >> kind >> name >> equals;
      // "string" is also an opcode, and a lone "=" as the third word is what marks a declaration.
      // "string NAME = 12" declares, while "string prompt=A help=B" is encoded as the opcode. The
      // blanks around the "=" are therefore required.
      if ((kind == "guid" || kind == "string") && equals == "=" && name.find('=') == std::string::npos) {
        size_t at = line.find('=');
        // When nothing follows the "=", the start is set to the end of the line, which gives an
        // empty value; substr would throw if handed npos.
        return Declaration(kind, name, line.substr(line.find_first_not_of(" \t", at + 1) == std::string::npos
                                                       ? line.size()
                                                       : line.find_first_not_of(" \t", at + 1)));
      }
    }
    std::vector<Token> tokens;
    if (!Tokenize(line, &tokens)) {
      return false;
    }
    if (tokens.empty()) {
      return true;
    }
    if (tokens.size() == 1 && tokens[0].key.empty() && tokens[0].value == "}") {
      if (open_.empty()) {
        return Fail("\"}\" without an open scope");
      }
      // The brace closes the innermost scope and is itself an opcode: 0x29 with length 2.
      open_.pop_back();
      code_.insert(code_.end(), {0x29, 0x02});
      return true;
    }
    if (!tokens[0].key.empty()) {
      return Fail("a line starts with an opcode name");
    }
    bool opens = false;
    if (tokens.back().key.empty() && tokens.back().value == "{") {
      opens = true;
      tokens.pop_back();
    }
    std::string opName = tokens[0].value;
    std::map<std::string, std::vector<std::string>> fields;
    for (size_t i = 1; i < tokens.size(); i++) {
      if (tokens[i].key.empty()) {
        return Fail("\"" + tokens[i].value + "\" is not a key=value field");
      }
      // Values are collected in a list for each key because class and method may be repeated. For
      // other keys the first value is used and a second one stays behind, which Leftovers then
      // rejects.
      fields[tokens[i].key].push_back(tokens[i].value);
    }
    std::vector<uint8_t> body;
    uint8_t code = 0;
    if (!Encode(opName, fields, &code, &body)) {
      return false;
    }
    // The length shares its byte with the scope bit, leaving 7 bits, and it includes the two
    // header bytes. A body can thus have at most 125 bytes.
    if (body.size() + 2 > 0x7F) {
      return Fail(opName + " is " + std::to_string(body.size() + 2) + " bytes long; an opcode holds at most 127");
    }
    code_.push_back(code);
    // The top bit says that the opcode opens a scope. A form with its 4-byte body has length 6, or
    // 0x86 when the line ends in "{".
    code_.push_back(static_cast<uint8_t>((body.size() + 2) | (opens ? 0x80 : 0)));
    code_.insert(code_.end(), body.begin(), body.end());
    if (opens) {
      open_.push_back(line_);
    }
    // Only the first formset supplies the GUID for the output. The copy relies on the guid field
    // being first in the formset layout, so that the body starts with its 16 bytes.
    if (code == 0x0E && !haveFormset_) {
      haveFormset_ = true;
      EFI_GUID guid{};
      std::memcpy(&guid, body.data(), sizeof(guid));
      out_->formsetGuid = guid;
    }
    return true;
  }

  // Takes one field's text; "" when the field is not given.
  static std::string Take(std::map<std::string, std::vector<std::string>> *fields, const std::string &key,
                          bool *given) {
    // Values are handed out in the order given and removed as they are taken. A key disappears
    // with its last value, so whatever is still in the map after encoding was not used by the
    // opcode.
    auto found = fields->find(key);
    if (found == fields->end() || found->second.empty()) {
      *given = false;
      return "";
    }
    *given = true;
    std::string value = found->second.front();
    found->second.erase(found->second.begin());
    if (found->second.empty()) {
      fields->erase(found);
    }
    return value;
  }

  // Appends one encoded field to body. A field that was not given is not an error: ids, numbers
  // and GUIDs are written as zeros, a name as just its terminator, and hex data as nothing. width
  // matters only for numbers.
  bool Field(const std::string &opName, const std::string &key, char kind, size_t width, const std::string &text,
             bool given, std::vector<uint8_t> *body) {
    if (kind == 's') {
      uint16_t id = 0;
      if (given && !StringId(text, &id)) {
        return false;
      }
      Put(body, id, 2);
      return true;
    }
    if (kind == 'g') {
      EFI_GUID guid{};
      if (given && !Guid(text, &guid)) {
        return false;
      }
      const auto *bytes = reinterpret_cast<const uint8_t *>(&guid);
      body->insert(body->end(), bytes, bytes + sizeof(guid));
      return true;
    }
    if (kind == 'a') {
      body->insert(body->end(), text.begin(), text.end());
      body->push_back(0);
      return true;
    }
    if (kind == 'h') {
      // The "hex:" prefix is optional, so "hex:0A0B" and "0A0B" both give 0A 0B.
      std::string hex = text.rfind("hex:", 0) == 0 ? text.substr(4) : text;
      if (hex.size() % 2 != 0) {
        return Fail("hex bytes come in pairs of digits");
      }
      for (size_t i = 0; i < hex.size(); i += 2) {
        char *end = nullptr;
        std::string pair = hex.substr(i, 2);
        unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        if (*end != 0) {
          return Fail("not hex: \"" + pair + "\"");
        }
        body->push_back(static_cast<uint8_t>(byte));
      }
      return true;
    }
    uint64_t value = 0;
    if (given) {
      // In a checkbox, "default" is 0x01 and not the 0x10 it has elsewhere, so its flags are
      // looked up in their own table.
      bool checkbox = opName == "checkbox" && key == "flags";
      bool ok = checkbox ? Number(text, &value, kCheckboxFlagNames, 2) : Number(text, &value);
      if (!ok) {
        return false;
      }
      // The width test comes first because shifting a 64-bit value by 64 bits is undefined. For
      // flags=0x100 at width 1, the shift leaves 1 and the value is refused.
      if (width < 8 && value >> (8 * width) != 0) {
        return Fail(key + "=" + text + " does not fit in " + std::to_string(width) + " bytes");
      }
    }
    Put(body, value, width);
    return true;
  }

  // Takes a field's text and encodes it (in that order: the text decides whether it was given).
  bool TakeField(std::map<std::string, std::vector<std::string>> *fields, const std::string &opName,
                 const std::string &key, char kind, size_t width, std::vector<uint8_t> *body) {
    bool given = false;
    std::string text = Take(fields, key, &given);
    return Field(opName, key, kind, width, text, given, body);
  }

  // Writes a type byte and then a value whose form depends on that type. Without a type= field the
  // type is 0, a 1-byte number.
  bool TypedValue(std::map<std::string, std::vector<std::string>> *fields, std::vector<uint8_t> *body) {
    bool given = false;
    std::string typeText = Take(fields, "type", &given);
    uint64_t type = 0;
    if (given && !Number(typeText, &type)) {
      return false;
    }
    body->push_back(static_cast<uint8_t>(type));
    std::string text = Take(fields, "value", &given);
    // Indexed by type. Strings, times and dates are handled before the table is used, and a width
    // of 0 means that the type byte stands alone.
    static const size_t kWidths[] = {1, 2, 4, 8, 1, 3, 4, 2, 0, 0, 0};
    if (type == 7) {
      return Field("", "value", 's', 2, text, given, body);
    }
    if (type == 11) {
      return Field("", "value", 'h', 0, text, given, body);
    }
    if (type == 12) {
      // question:form:formset:devicepath
      std::vector<std::string> parts;
      std::stringstream split(text);
      std::string part;
      while (std::getline(split, part, ':')) {
        parts.push_back(part);
      }
      // Parts left out at the end become empty and are written as zeros, so the value has 2 + 2 +
      // 16 + 2 = 22 bytes however many are given. "5" alone gives 05 00 and twenty zero bytes.
      parts.resize(4);
      // The kind '2' matches none of the letter kinds, so these two parts take the number path of
      // Field with width 2.
      return Field("", "value", '2', 2, parts[0], !parts[0].empty(), body) &&
             Field("", "value", '2', 2, parts[1], !parts[1].empty(), body) &&
             Field("", "value", 'g', 16, parts[2], !parts[2].empty(), body) &&
             Field("", "value", 's', 2, parts[3], !parts[3].empty(), body);
    }
    if (type == 5 || type == 6) {
      // 12:30:05 or 2024-01-31.
      unsigned a = 0, b = 0, c = 0;
      // If no value is given, the three parts stay 0. A time of 12:30:05 is stored as 0C 1E 05;
      // the date 2024-01-31 has a 2-byte year and becomes E8 07 01 1F.
      if (given && std::sscanf(text.c_str(), type == 5 ? "%u:%u:%u" : "%u-%u-%u", &a, &b, &c) != 3) {
        return Fail(type == 5 ? "a time reads HH:MM:SS" : "a date reads YYYY-MM-DD");
      }
      if (type == 5) {
        body->insert(body->end(), {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
      } else {
        Put(body, a, 2);
        body->insert(body->end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
      }
      return true;
    }
    size_t width = type < 11 ? kWidths[type] : 0;
    if (width == 0) {
      return true;
    }
    return Field("", "value", 'n', width, text, given, body);
  }

  // Builds the bytes after the two-byte header, which Line adds. fields is a copy that is used up
  // along the way: each part of the layout takes its keys, and a key that remains at the end is an
  // error.
  bool Encode(const std::string &opName, std::map<std::string, std::vector<std::string>> fields, uint8_t *code,
              std::vector<uint8_t> *body) {
    bool given = false;
    if (opName == "class" || opName == "subclass" || opName == "label") {
      *code = 0x5F;
      const auto *bytes = reinterpret_cast<const uint8_t *>(&kTianoGuid);
      body->insert(body->end(), bytes, bytes + sizeof(kTianoGuid));
      // The byte after the GUID selects the extension: 3 for class, 4 for subclass, 0 for label.
      // With the 2-byte value the body has 19 bytes.
      body->push_back(opName == "class" ? 3 : opName == "subclass" ? 4 : 0);
      std::string text = Take(&fields, opName == "label" ? "number" : "value", &given);
      if (!Field(opName, "value", 'n', 2, text, given, body)) {
        return false;
      }
      return Leftovers(opName, fields);
    }
    const OpcodeLayout *layout = nullptr;
    for (const OpcodeLayout &candidate : kLayouts) {
      if (opName == candidate.name) {
        layout = &candidate;
      }
    }
    if (layout == nullptr) {
      return Fail("unknown opcode \"" + opName + "\"");
    }
    *code = layout->code;
    std::stringstream parts(layout->fields);
    std::string part;
    // Holds the last flags byte encoded, for an M part later in the same layout.
    uint64_t sizeFlags = 0;
    std::vector<uint8_t> optional;  // Optional fields not yet known to be written.
    while (parts >> part) {
      if (part == "Q") {
        if (!TakeField(&fields, opName, "prompt", 's', 2, body) ||
            !TakeField(&fields, opName, "help", 's', 2, body) ||
            !TakeField(&fields, opName, "question", 'n', 2, body) ||
            !TakeField(&fields, opName, "varstore", 'n', 2, body)) {
          return false;
        }
        std::string varName = Take(&fields, "varname", &given);
        // The variable's name and its offset share the same two bytes. If both are given, the name
        // is written and offset stays in the map, so the line is rejected.
        if (given) {
          if (!Field(opName, "varname", 's', 2, varName, given, body)) {
            return false;
          }
        } else if (!TakeField(&fields, opName, "offset", 'n', 2, body)) {
          return false;
        }
        if (!TakeField(&fields, opName, "qflags", 'n', 1, body)) {
          return false;
        }
        continue;
      }
      if (part == "M") {
        // The two lowest flag bits select 1, 2, 4 or 8 bytes. With size32 the width is 1 << 2 = 4,
        // so the three limits take 12 bytes.
        size_t width = static_cast<size_t>(1) << (sizeFlags & 3);
        for (const char *key : {"min", "max", "step"}) {
          if (!TakeField(&fields, opName, key, 'n', width, body)) {
            return false;
          }
        }
        continue;
      }
      if (part == "V") {
        if (!TypedValue(&fields, body)) {
          return false;
        }
        continue;
      }
      if (part == "C") {
        std::vector<EFI_GUID> classes;
        while (true) {
          std::string text = Take(&fields, "class", &given);
          if (!given) {
            break;
          }
          EFI_GUID guid;
          if (!Guid(text, &guid)) {
            return false;
          }
          classes.push_back(guid);
        }
        // A formset without a class= field gets platform_setup, so at least one GUID is written
        // and the count is 1 to 3.
        if (classes.empty()) {
          classes.push_back(kBuiltinGuids[0].guid);
        }
        if (classes.size() > 3) {
          return Fail("a formset has at most 3 class GUIDs");
        }
        body->push_back(static_cast<uint8_t>(classes.size()));
        for (const EFI_GUID &guid : classes) {
          const auto *bytes = reinterpret_cast<const uint8_t *>(&guid);
          body->insert(body->end(), bytes, bytes + sizeof(guid));
        }
        continue;
      }
      if (part == "L") {
        std::string text = Take(&fields, "values", &given);
        std::vector<uint64_t> values;
        std::stringstream split(text);
        std::string item;
        while (given && std::getline(split, item, ',')) {
          uint64_t value = 0;
          if (!Number(item, &value) || value > 0xFFFF) {
            return Fail("values are 16-bit numbers separated by commas");
          }
          values.push_back(value);
        }
        // The count goes before the values: "values=1,2,3" becomes 03 00 01 00 02 00 03 00. The
        // opcode's length limit leaves room for 60 values.
        Put(body, values.size(), 2);
        for (uint64_t value : values) {
          Put(body, value, 2);
        }
        continue;
      }
      if (part == "X") {
        while (true) {
          std::string text = Take(&fields, "method", &given);
          if (!given) {
            break;
          }
          // The text splits at the first colon, title before it and GUID after it. Each method
          // takes 18 bytes and no count is written, so at most 6 fit beside the form id.
          size_t colon = text.find(':');
          if (colon == std::string::npos) {
            return Fail("a method reads method=TITLE:GUID");
          }
          if (!Field(opName, "method", 's', 2, text.substr(0, colon), true, body) ||
              !Field(opName, "method", 'g', 16, text.substr(colon + 1), true, body)) {
            return false;
          }
        }
        continue;
      }
      bool isOptional = part.back() == '?';
      if (isOptional) {
        part.pop_back();
      }
      size_t colon = part.find(':');
      std::string key = part.substr(0, colon);
      std::string kindText = part.substr(colon + 1);
      char kind = kindText[0];
      // A digit as the kind is a number's width in bytes: "id:2" is turned into kind 'n' with
      // width 2.
      size_t width = std::isdigit(static_cast<unsigned char>(kind)) ? static_cast<size_t>(kind - '0') : 0;
      if (width != 0) {
        kind = 'n';
      }
      std::string text = Take(&fields, key, &given);
      std::vector<uint8_t> bytes;
      if (!Field(opName, key, kind, width, text, given, &bytes)) {
        return false;
      }
      if (key == "flags") {
        sizeFlags = bytes.empty() ? 0 : bytes[0];
      }
      if (isOptional) {
        // Optional bytes wait here until a later optional field is given, so gaps are filled with
        // zeros and an unused tail is dropped. A ref with only target_question=5 writes 00 00 05
        // 00 after its header and nothing for the formset or device path.
        optional.insert(optional.end(), bytes.begin(), bytes.end());
        if (given) {
          body->insert(body->end(), optional.begin(), optional.end());
          optional.clear();
        }
      } else {
        body->insert(body->end(), bytes.begin(), bytes.end());
      }
    }
    return Leftovers(opName, fields);
  }

  // Catches misspelled keys and surplus repeats. When several remain, the message names the first
  // in alphabetical order.
  bool Leftovers(const std::string &opName, const std::map<std::string, std::vector<std::string>> &fields) {
    if (!fields.empty()) {
      return Fail(opName + " has no field \"" + fields.begin()->first + "\"");
    }
    return true;
  }

  std::string name_;
  // Owned by the caller and written while Run is working, so it has to outlive the assembler.
  AssembledForms *out_;
  int line_ = 0;
  std::string error_;
  // The opcodes alone; Run puts the package header in front once the total length is known.
  std::vector<uint8_t> code_;
  // The line numbers of the scopes still open, innermost last.
  std::vector<int> open_;
  std::map<std::string, uint16_t> strings_;
  // Serves as a set: only the presence of an id counts, not the mapped value.
  std::map<uint16_t, bool> usedIds_;
  std::map<std::string, EFI_GUID> guids_;
  uint16_t nextId_ = 2;  // Id 1 is the language name of a string package.
  bool haveFormset_ = false;
};

}  // namespace

bool AssembleIfr(const std::string &source, const std::string &name, AssembledForms *out, std::string *error) {
  *out = AssembledForms{};
  Assembler assembler(name, out);
  return assembler.Run(source, error);
}

// Builds a list with one language, en-US, from the strings declared with text, then inserts the
// forms package into the finished bytes. Returns an empty vector if the string side cannot be
// built.
std::vector<uint8_t> BuildFormsPackageList(const AssembledForms &forms, const EFI_GUID &listGuid) {
  tools::strings::StringSource source;
  source.guid = listGuid;
  source.languages = {"en-US"};
  tools::strings::StringEntry language;
  language.name = "STR_LANGUAGE_NAME";
  language.id = tools::strings::kLanguageNameStringId;
  language.texts["en-US"] = u"English";
  source.strings.push_back(language);
  for (const auto &[id, text] : forms.strings) {
    tools::strings::StringEntry entry;
    // The opcodes refer to strings by id, so the names used in the source are not needed here and
    // one is made from the id.
    entry.name = "STR_" + std::to_string(id);
    entry.id = id;
    entry.texts["en-US"] = text;
    source.strings.push_back(entry);
  }
  std::vector<uint8_t> list;
  std::string error;
  // 24 bytes are the list's 20-byte header and one package header, the least that the insertion
  // below can work on.
  if (!tools::strings::BuildPackageList(source, &list, &error) || list.size() < 24) {
    return {};
  }
  // The forms package goes before the string package.
  list.insert(list.begin() + 20, forms.package.begin(), forms.package.end());
  // The insertion makes the list longer, so the length stored after the 16-byte GUID has to be
  // written again with the new total.
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

// Built from the same table that Encode reads, so each opcode appears with its current fields. The
// explanation of the letters is fixed text and has to be extended by hand when a new composite
// part is added.
std::string DescribeOpcodes() {
  std::string text;
  for (const OpcodeLayout &layout : kLayouts) {
    char code[8];
    std::snprintf(code, sizeof(code), "0x%02X", layout.code);
    text += std::string(layout.name) + " (" + code + "): " + layout.fields + "\n";
  }
  text += "class value=N, subclass value=N, label number=N: GUID-extension opcodes\n";
  text += "Q = prompt help question varstore offset|varname qflags; M = min max step; V = type value;\n";
  text += "C = class=GUID (repeatable); L = values=A,B,C; X = method=STRING:GUID (repeatable)\n";
  return text;
}

}  // namespace tools::ifr

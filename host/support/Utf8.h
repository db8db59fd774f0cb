// UTF-16 to UTF-8 for the board's host side and the build tools: host file names, console
// transcripts, string-package sources.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// What becomes of a surrogate that has no partner.
enum class LoneSurrogate {
  Encode,   // Written as its own three-byte sequence, so that the text goes back unchanged.
  Replace,  // Written as U+FFFD, for text that people read.
};

inline std::string Utf16ToUtf8(const std::u16string &text, LoneSurrogate lone = LoneSurrogate::Encode) {
  std::string out;
  for (size_t index = 0; index < text.size(); index++) {
    uint32_t code = text[index];
    if (code >= 0xD800 && code <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
        text[index + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[index + 1] - 0xDC00);
      index++;
    } else if (code >= 0xD800 && code <= 0xDFFF && lone == LoneSurrogate::Replace) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace host

// The text widget on the driver's real fonts: measurement and line breaking, layout of wrapped and
// fitted texts, colour escapes, shadow and glow, and every language of the driver's strings drawn
// with no missing glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "gui/text/Text.h"
#include "gui/window/Window.h"
#include "host/consoles/GraphicsDevice.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

namespace {

// The graphics layer (font engine, glyph caches) goes down with every test's core.
const bool sGfxReset = [] {
  host::RegisterStateReset("gui/gfx", [] { SkGraphics::Term(); });
  return true;
}();

std::vector<uint8_t> ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The driver's three fonts in the font table, as the session loads them.
class FontTable {
 public:
  FontTable() {
    const char *paths[] = {FW_FONT_DEFAULT, FW_FONT_REGULAR, FW_FONT_SEMIBOLD};
    const EFI_GUID guids[] = {{0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
                              {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
                              {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}}};
    gFontTable = static_cast<GUI_FONT_ENTRY *>(AllocateZeroPool(3 * sizeof(GUI_FONT_ENTRY)));
    for (int i = 0; i < 3; i++) {
      std::vector<uint8_t> bytes = ReadFile(paths[i]);
      EXPECT_FALSE(bytes.empty()) << paths[i];
      GUI_FONT_ENTRY &entry = gFontTable[gFontCount++];
      entry.Guid = guids[i];
      entry.Data = AllocateCopyPool(bytes.size(), bytes.data());
      entry.Stream = SkMemoryStream::Create(entry.Data, bytes.size(), false);
      entry.Typeface = SkTypeface::CreateFromStream(entry.Stream);
      EXPECT_NE(entry.Typeface, nullptr) << paths[i];
    }
  }
  ~FontTable() {
    SkGlyphCache::SetCacheUsed(0);
    for (UINT16 i = 0; i < gFontCount; i++) {
      gFontTable[i].Typeface->unref();
      gFontTable[i].Stream->unref();
      FreePool(gFontTable[i].Data);
    }
    FreePoolAndClear(&gFontTable);
    gFontCount = 0;
  }
};

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = PoolNew<CWindow>(nullptr);
    root->SetWidth(400);
    root->SetHeight(300);
  }
  void TearDown() override {
    root->Release();
    SkGlyphCache::SetCacheUsed(0);
  }
  SkPaint PaintOf(int size, const EFI_GUID *key = nullptr) {
    SkPaint paint;
    paint.setAntiAlias(true);
    paint.setTextSize(static_cast<SkScalar>(size));
    paint.setTypeface(TypefaceForFontKey(key));
    return paint;
  }
  static INT32 Width(const char16_t *text, const SkPaint &paint) {
    const CHAR16 *start = reinterpret_cast<const CHAR16 *>(text);
    const CHAR16 *end = start;
    while (*end != 0) {
      end++;
    }
    return MeasureTextWidth(start, end, paint);
  }
  FontTable fonts;
  CWindow *root = nullptr;
};

// A widget under a window that holds it: the creator's reference goes at once, so the widget
// lives as long as its window.
template <typename Widget>
Widget *Held(Widget *widget) {
  widget->Release();
  return widget;
}

// A canvas over a fresh bitmap.
struct Frame {
  SkBitmap bitmap;
  SkCanvas canvas;
  Frame(int width, int height, SkColor fill = 0xFFFFFFFF) : bitmap(Make(width, height, fill)), canvas(bitmap) {}
  static SkBitmap Make(int width, int height, SkColor fill) {
    SkBitmap bitmap;
    if (!bitmap.setConfig(SkBitmap::kARGB_8888_Config, width, height) || !bitmap.allocPixels()) {
      std::abort();
    }
    bitmap.eraseColor(fill);
    return bitmap;
  }
  SkColor At(int x, int y) const { return *bitmap.getAddr32(x, y); }
  int Count(SkColor color) const {
    int count = 0;
    for (int y = 0; y < bitmap.height(); y++) {
      for (int x = 0; x < bitmap.width(); x++) {
        count += At(x, y) == color;
      }
    }
    return count;
  }
  int CountNot(SkColor color) const { return bitmap.width() * bitmap.height() - Count(color); }
};

TEST_F(TextTest, MeasurementAndLineBreakTable) {
  SkPaint paint = PaintOf(18);
  INT32 abc = Width(u"abc", paint);
  INT32 abcSpace = Width(u"abc ", paint);
  INT32 abcSpaceDe = Width(u"abc de", paint);
  ASSERT_GT(abc, 0);
  ASSERT_LT(abcSpace, abcSpaceDe);
  const CHAR16 *twoWords = reinterpret_cast<const CHAR16 *>(u"abc def");
  // Wider than "abc " but narrower than "abc de": the second word goes to the next line.
  EXPECT_EQ(FindLineBreak(twoWords, twoWords + 7, paint, (abcSpace + abcSpaceDe) / 2), 4u);
  // Everything fits.
  EXPECT_EQ(FindLineBreak(twoWords, twoWords + 7, paint, 1000), 7u);
  // An overlong word breaks at the character that overflows.
  const CHAR16 *word = reinterpret_cast<const CHAR16 *>(u"abcdefghij");
  INT32 abcd = Width(u"abcd", paint);
  UINTN cut = FindLineBreak(word, word + 10, paint, abcd + 1);
  EXPECT_EQ(cut, 4u);
  // The line ends at a line feed, which belongs to it.
  const CHAR16 *lines = reinterpret_cast<const CHAR16 *>(u"ab\ncd");
  EXPECT_EQ(FindLineBreak(lines, lines + 5, paint, 1000), 3u);
  // Counting characters: the one that reaches the width counts.
  EXPECT_EQ(CountFittingChars(word, word + 10, paint, abc), 3u);
  EXPECT_EQ(CountFittingChars(word, word + 10, paint, 100000), 10u);
  // Kerning and hinting make a word narrower or wider than its letters apart, never wildly.
  EXPECT_NEAR(Width(u"AV", paint), Width(u"A", paint) + Width(u"V", paint), 3);
  // Other fonts of the table by their key; an unknown key is the default face.
  EFI_GUID regular = {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}};
  EFI_GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(TypefaceForFontKey(&regular), gFontTable[1].Typeface);
  EXPECT_EQ(TypefaceForFontKey(&unknown), gFontTable[0].Typeface);
  EXPECT_EQ(TypefaceForFontKey(nullptr), gFontTable[0].Typeface);
}

TEST_F(TextTest, LineCountsAndFittedHeights) {
  SkPaint paint = PaintOf(14);
  TEXT_LAYOUT layout = {};
  layout.LineSpacingFactor = 1.0f;
  layout.LineSpacingExtra = 4.0f;
  layout.WrapMode = TEXT_WRAP_MULTI_WORDS;
  layout.Right = 1000;
  struct Case {
    const char16_t *text;
    float width;
    UINT16 lines;
  } cases[] = {
      {u"one line", 1000, 1},
      {u"ends in a line feed\n", 1000, 2},
      {u"a\nb\nc", 1000, 3},
      {u"", 1000, 0},
      {u"one line", 0, 0},  // No width: no lines.
  };
  for (const Case &test : cases) {
    const CHAR16 *text = reinterpret_cast<const CHAR16 *>(test.text);
    UINT64 length = std::char_traits<char16_t>::length(test.text);
    layout.Right = test.width;
    SetLayoutText(&layout, text, length, &paint);
    EXPECT_EQ(LayoutLineCount(&layout), test.lines) << std::string(test.text, test.text + length).size();
  }

  // Only wrap mode 3 counts its lines by characters; the single-line modes count word breaks.
  const CHAR16 *words = reinterpret_cast<const CHAR16 *>(u"ab cdefghi jk");
  INT32 width = Width(u"ab cdefg", paint);
  ASSERT_LT(Width(u"cdefghi ", paint), width);
  ASSERT_GT(Width(u"cdefghi jk", paint), width);
  ASSERT_LT(Width(u"hi jk", paint), width);
  layout.Right = static_cast<float>(width);
  SetLayoutText(&layout, words, 13, &paint);
  const struct {
    UINT8 mode;
    UINT16 lines;
  } modes[] = {{TEXT_WRAP_SINGLE_WORDS, 3}, {TEXT_WRAP_MULTI_WORDS, 3}, {TEXT_WRAP_SINGLE_CHARS, 3},
               {TEXT_WRAP_MULTI_CHARS, 2}};
  for (const auto &test : modes) {
    layout.WrapMode = test.mode;
    EXPECT_EQ(LayoutLineCount(&layout), test.lines) << "wrap mode " << int(test.mode);
  }
  FreeTextLayout(&layout);

  // FitToContent with vertical margin 5: lines x line height + 14.
  CText *text = Held(PoolNew<CText>(root));
  text->TextSize = 14;
  text->VerticalMargin = 5;
  text->GetWindow()->SetFitToContent(1);
  text->SetText(reinterpret_cast<const CHAR16 *>(u"first\nsecond"));
  EXPECT_EQ(text->GetWindow()->GetHeight(), 2 * (14 + 4) + 14);
  EXPECT_GT(text->GetWindow()->GetWidth(), 0);
}

TEST_F(TextTest, EscapesColourTheTextAndAreNeverDrawn) {
  auto draw = [&](const char16_t *value, SkColor color) {
    auto owned = std::make_unique<Frame>(300, 40);
    Frame &frame = *owned;
    CText *text = Held(PoolNew<CText>(root));
    text->GetWindow()->SetWidth(300);
    text->GetWindow()->SetHeight(40);
    text->GetWindow()->SetColor(color);
    text->TextSize = 20;
    text->SetText(reinterpret_cast<const CHAR16 *>(value));
    text->Draw(&frame.canvas);
    return owned;
  };
  // Three numbers: the middle one (31) selects 0xFFFF0037.
  auto redFrame = draw(u"\x1b[1;31;42mRED", 0xFF000000);
  auto literalFrame = draw(u"\\x1b[1;31;42mRED", 0xFF000000);
  auto plainFrame = draw(u"RED", 0xFF000000);
  auto singleFrame = draw(u"\x1b[31mRED", 0xFF000000);
  Frame &red = *redFrame, &literal = *literalFrame, &plain = *plainFrame, &single = *singleFrame;
  EXPECT_GT(red.Count(0xFFFF0037), 20);
  EXPECT_GT(literal.Count(0xFFFF0037), 20);
  EXPECT_EQ(plain.Count(0xFFFF0037), 0);
  // One number changes nothing, and the escape's own characters are never drawn: the picture is
  // the plain text's.
  EXPECT_EQ(std::memcmp(single.bitmap.getPixels(), plain.bitmap.getPixels(), single.bitmap.getSize()), 0);
  EXPECT_EQ(red.CountNot(0xFFFFFFFF), plain.CountNot(0xFFFFFFFF));

  // A sequence too long to colour, or not of digits, is still left out of the text up to its 'm',
  // and the colour escapes after it apply where they stand.
  auto greenFrame = draw(u"AB\x1b[1;32;40mCD", 0xFF000000);
  auto longFrame = draw(u"\x1b[01;31;400mAB\x1b[1;32;40mCD", 0xFF000000);
  auto otherFrame = draw(u"\x1b[?25hmAB\x1b[1;32;40mCD", 0xFF000000);
  Frame &green = *greenFrame;
  EXPECT_GT(green.Count(0xFF178918), 10);
  EXPECT_EQ(std::memcmp(longFrame->bitmap.getPixels(), green.bitmap.getPixels(), green.bitmap.getSize()), 0);
  EXPECT_EQ(std::memcmp(otherFrame->bitmap.getPixels(), green.bitmap.getPixels(), green.bitmap.getSize()), 0);
}

TEST_F(TextTest, ShadowAndGlow) {
  Frame frame(200, 60, 0xFFFFFFFF);
  CText *text = Held(PoolNew<CText>(root));
  CWindow *window = text->GetWindow();
  window->SetWidth(200);
  window->SetHeight(60);
  window->SetColor(0xFFFFFFFF);  // White text on white: only the shadow shows.
  window->SetShadow(1);
  text->ShadowColor = 0xFF0000FF;
  text->ShadowOffset = 6;
  text->TextSize = 30;
  text->SetText(reinterpret_cast<const CHAR16 *>(u"Shadow"));
  text->Draw(&frame.canvas);
  int blue = 0;
  for (int y = 0; y < 60; y++) {
    for (int x = 0; x < 200; x++) {
      SkColor pixel = frame.At(x, y);
      blue += (pixel & 0xFF) > ((pixel >> 16) & 0xFF) + 40;
    }
  }
  EXPECT_GT(blue, 100);

  // A glow spreads the text beyond the plain text's ink.
  auto ink = [&](bool glow) {
    Frame out(200, 60, 0xFF000000);
    CText *lit = Held(PoolNew<CText>(root));
    lit->GetWindow()->SetWidth(200);
    lit->GetWindow()->SetHeight(60);
    lit->GetWindow()->SetColor(0xFF1CECFE);
    lit->TextSize = 30;
    lit->Glow = glow;
    lit->GlowRadius = 6;
    lit->SetText(reinterpret_cast<const CHAR16 *>(u"Glow"));
    lit->Draw(&out.canvas);
    return out.CountNot(0xFF000000);
  };
  EXPECT_GT(ink(true), ink(false) * 3 / 2);
}

TEST_F(TextTest, CaretAndCharacterPositions) {
  SkPaint paint = PaintOf(18);
  TEXT_LAYOUT layout = {};
  layout.LineSpacingFactor = 1;
  layout.LineSpacingExtra = 4;
  layout.WrapMode = TEXT_WRAP_MULTI_WORDS;
  layout.Right = 400;
  layout.Bottom = 100;
  const CHAR16 *text = reinterpret_cast<const CHAR16 *>(u"abc def");
  LayoutAndDrawText(&layout, nullptr, text, 7, &paint);
  ASSERT_EQ(layout.LineCount, 1);
  float abc = static_cast<float>(Width(u"abc", paint));
  EXPECT_EQ(CharIndexAtX(&layout, 3, 0, abc), 3u);         // Exactly at a boundary.
  EXPECT_EQ(NearestCharIndex(&layout, 0, abc + 1), 3u);     // Just past it.
  EXPECT_EQ(NearestCharIndex(&layout, 0, 0.5f), 0u);
  EXPECT_EQ(CharIndexAtX(&layout, 4, 0, abc + 2), 3u);      // Inside 'd': kind 4 answers one back.
  EXPECT_EQ(CharIndexAtX(&layout, 1, 0, abc + 2), 0u);      // Other kinds answer 0 inside a character.
  FreeTextLayout(&layout);
}

// Where the caret goes at a line's end: it stays at the end of a line broken inside a word, and
// starts the next line after a line that ends in a space or a line feed.
TEST_F(TextTest, CaretAtALineEnd) {
  SkPaint paint = PaintOf(18);
  paint.setColor(0xFF000000);
  struct Case {
    const char16_t *text;
    UINT8 mode;
    UINT16 caretLine;  // The line whose band the caret is drawn in.
    bool atLineStart;  // At the left of that line, else at the end of its text.
  } cases[] = {
      {u"abcdefghijklmnop", TEXT_WRAP_MULTI_CHARS, 0, false},
      {u"abc defghijkl", TEXT_WRAP_MULTI_WORDS, 1, true},
      {u"ab\ncdef", TEXT_WRAP_MULTI_WORDS, 1, true},
  };
  for (const Case &test : cases) {
    const CHAR16 *text = reinterpret_cast<const CHAR16 *>(test.text);
    UINT64 length = std::char_traits<char16_t>::length(test.text);
    auto draw = [&](bool caret, TEXT_LAYOUT *layout) {
      auto frame = std::make_unique<Frame>(200, 100);
      *layout = {};
      layout->LineSpacingFactor = 1;
      layout->LineSpacingExtra = 4;
      layout->WrapMode = test.mode;
      layout->Left = 10;
      layout->Right = 10 + static_cast<float>(Width(u"abcdefg", paint));
      layout->Bottom = 100;
      LayoutAndDrawText(layout, nullptr, text, length, &paint);  // Lays out: the first line's end.
      layout->CaretVisible = caret;
      layout->CaretPosition = static_cast<UINT16>(layout->Lines[0].End == layout->Lines[1].Start
                                                      ? layout->Lines[0].End
                                                      : layout->Lines[1].Start);
      LayoutAndDrawText(layout, &frame->canvas, text, length, &paint);
      return frame;
    };
    TEXT_LAYOUT with = {}, without = {};
    auto caretFrame = draw(true, &with);
    auto plainFrame = draw(false, &without);
    ASSERT_GE(with.LineCount, 2) << std::string(test.text, test.text + length).size();
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < 100; y++) {
      for (int x = 0; x < 200; x++) {
        if (caretFrame->At(x, y) != plainFrame->At(x, y)) {
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    }
    ASSERT_GE(right, 0) << "no caret drawn, case " << int(test.mode);
    const TEXT_LINE &line = with.Lines[test.caretLine];
    EXPECT_LE(bottom, static_cast<int>(line.Baseline) + 1) << int(test.mode);
    EXPECT_GE(top, static_cast<int>(line.Baseline) - 17) << int(test.mode);
    if (test.atLineStart) {
      EXPECT_LE(right, 12) << int(test.mode);
    } else {
      EXPECT_GT(left, 10 + Width(u"abcde", paint)) << int(test.mode);
    }
    FreeTextLayout(&with);
    FreeTextLayout(&without);
  }
}

// Every text of the driver's string table, in every language, has a glyph in the default face;
// one line per language is drawn to a PNG for a person to look at.
TEST_F(TextTest, EveryLanguageOfTheDriverHasItsGlyphs) {
  std::ifstream in(FW_DRIVER_STRINGS);
  std::stringstream source;
  source << in.rdbuf();
  std::regex entry(R"re(^\s+([a-z]{2}-[A-Za-z]+)\s+"((?:[^"\\]|\\.)*)")re");
  std::map<std::string, std::u16string> sample;
  SkGlyphCache *cache = SkGlyphCache::DetachCache(gFontTable[0].Typeface, 16);
  ASSERT_NE(cache, nullptr);
  std::string line;
  size_t checked = 0;
  std::istringstream lines(source.str());
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, entry)) {
      continue;
    }
    // UTF-8 to UTF-16, escapes left as they are (they are ASCII).
    std::u16string text;
    const std::string utf8 = match[2];
    for (size_t i = 0; i < utf8.size();) {
      uint32_t c = static_cast<uint8_t>(utf8[i]);
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
      for (int k = 1; k <= extra; k++) {
        c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
      }
      i += 1 + extra;
      if (c >= 0x20) {
        text.push_back(static_cast<char16_t>(c));
        EXPECT_NE(cache->getUnicharMetrics(static_cast<SkUnichar>(c)).fID, 0) << "U+" << std::hex << c << " in "
                                                                               << match[1];
        checked++;
      }
    }
    if (sample[match[1]].size() < text.size() && text.size() < 60) {
      sample[match[1]] = text;
    }
  }
  SkGlyphCache::AttachCache(cache);
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(sample.size(), 9u);

  Frame frame(700, 30 * static_cast<int>(sample.size()) + 10, 0xFF2B2C2D);
  int row = 0;
  for (auto &[language, text] : sample) {
    CText *widget = Held(PoolNew<CText>(root));
    widget->GetWindow()->SetWidth(700);
    widget->GetWindow()->SetHeight(30);
    widget->GetWindow()->SetColor(0xFFFFFFFF);
    widget->TextSize = 16;
    widget->SetText(reinterpret_cast<const CHAR16 *>(text.c_str()));
    frame.canvas.save();
    frame.canvas.translate(0, static_cast<SkScalar>(row++ * 30 + 5));
    widget->Draw(&frame.canvas);
    frame.canvas.restore();
  }
  std::string error;
  EXPECT_TRUE(host::consoles::WritePngFile(std::string(FW_TEXT_OUTPUT_DIR) + "/languages.png",
                                           frame.bitmap.getAddr32(0, 0), frame.bitmap.width(), frame.bitmap.height(),
                                           &error))
      << error;
}

TEST_F(TextTest, TooltipFitsItsText) {
  CTooltip *tooltip = Held(PoolNew<CTooltip>(root));
  char16_t text[] = u"Help text";
  tooltip->SetTooltipText(reinterpret_cast<const CHAR16 *>(text));
  text[0] = u'X';  // The tooltip keeps its own copy.
  EXPECT_EQ(tooltip->TextCopy[0], u'H');
  CWindow *window = tooltip->GetWindow();
  CWindow *textWindow = tooltip->TextWidget->GetWindow();
  EXPECT_EQ(window->GetWidth(), textWindow->GetWidth() + 6);
  EXPECT_EQ(window->GetHeight(), textWindow->GetHeight() + 6);
  EXPECT_EQ(window->GetVisible(), 0);
  EXPECT_EQ(window->GetBackgroundColor(), 0xFFFFFFFFu);
}

}  // namespace

// The list box: option tags, rows built from an option list, the focus mark moved by keys, and
// rows chosen by Enter, '+' and '-' or recorded as a popup list's choice while a dialog runs.
#include <gtest/gtest.h>

#include <string>

#include "gui/widgets/ListBox.h"

namespace {

std::string Narrow(const CHAR16 *Text, size_t Length) {
  std::string Out;
  for (size_t i = 0; i < Length; i++) Out.push_back(static_cast<char>(Text[i]));
  return Out;
}

TEST(OptionTags, ColouredOptionShowsItsLengthInItsColours) {
  OPTION_COLOR_TAG Tag;
  ASSERT_TRUE(ReadOptionColorTag(u"[:C 05 FF00FF00 FF000080 Hello world", &Tag));
  EXPECT_EQ(Narrow(Tag.Text, Tag.Length), "Hello");
  EXPECT_EQ(Tag.TextColor, 0xFF00FF00u);
  EXPECT_EQ(Tag.BackgroundColor, 0xFF000080u);
}
}  // namespace

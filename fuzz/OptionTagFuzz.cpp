// Fuzz target of the option-tag readers: option texts of a one-of list come from other drivers'
// forms, so a coloured or status tag in them is outside input. The input is split at 0xFFFF
// units into option texts, each kept in a buffer of exactly its length, so that a read past a
// text's end trips the address sanitizer; a shown text must lie inside its option text.
// fuzz-deps: fw_gui_widgets
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gui/widgets/OptionTags.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

void ReadTags(const CHAR16 *Text, size_t Length) {
  OPTION_COLOR_TAG Color;
  if (ReadOptionColorTag(Text, &Color)) {
    Check(Color.Text >= Text && Color.Text + Color.Length <= Text + Length);
  }
  OPTION_STATUS_TAG Status;
  if (ReadOptionStatusTag(Text, &Status)) {
    Check(Status.Text >= Text && Status.Text + Status.Length <= Text + Length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<std::unique_ptr<CHAR16[]>> Texts;
  std::vector<size_t> Lengths;
  std::vector<CHAR16> Current;
  auto Finish = [&] {
    auto Text = std::make_unique<CHAR16[]>(Current.size() + 1);
    for (size_t i = 0; i < Current.size(); i++) Text[i] = Current[i];
    Text[Current.size()] = 0;
    Lengths.push_back(Current.size());
    Texts.push_back(std::move(Text));
    Current.clear();
  };
  for (size_t i = 0; i + 1 < Size; i += 2) {
    CHAR16 Unit = static_cast<CHAR16>(Data[i] | (Data[i + 1] << 8));
    if (Unit == 0xFFFF) {
      Finish();
    } else if (Unit != 0) {
      Current.push_back(Unit);
    }
  }
  Finish();
  for (size_t i = 0; i < Texts.size(); i++) ReadTags(Texts[i].get(), Lengths[i]);
  // A three-option list whose third text is tagged hides that option.
  if (Texts.size() >= 3) {
    OPTION_ENTRY Entries[3] = {};
    for (int i = 0; i < 3; i++) Entries[i].Text = Texts[i].get();
    OPTION_LIST_DATA List = {};
    List.Count = 3;
    List.Options = Entries;
    OPTION_STATUS_TAG Status;
    Check(HasHiddenStatusOption(&List) == ReadOptionStatusTag(Texts[2].get(), &Status));
  }
  return 0;
}

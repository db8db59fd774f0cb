// The readers of the option tags: each measures the text's real length (bounded by the longest
// tag it can hold) before it reads a position of the tag.
#include "gui/widgets/OptionTags.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// A hexadecimal digit of a tag: '0'-'9' and 'A'-'F'; any other character counts as 0.
UINT32 TagDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return static_cast<UINT32>(Char - u'0');
  if (Char >= u'A' && Char <= u'F') return static_cast<UINT32>(Char - u'A' + 10);
  return 0;
}

// The number of Count tag digits from Text (the caller has checked that they exist).
UINT32 TagNumber(const CHAR16 *Text, UINTN Count) {
  UINT32 Number = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Number = (Number << 4) | TagDigit(Text[Index]);
  }
  return Number;
}

// The longest shown text a tag can give: its length is two hexadecimal digits.
#define TAG_LENGTH_MAX 0xFF

}  // namespace

BOOLEAN ReadOptionColorTag(const CHAR16 *Text, OPTION_COLOR_TAG *Tag) {
  if (Text == nullptr || Tag == nullptr) {
    return FALSE;
  }
  // Every position the tag reads must lie inside the text.
  UINTN Length = StrnLenS(Text, OPTION_COLOR_TAG_TEXT_START + TAG_LENGTH_MAX + 1);
  if (Length < OPTION_COLOR_TAG_TEXT_START || Text[0] != u'[' || Text[1] != u':' || Text[2] != u'C') {
    return FALSE;
  }
  UINTN Shown = TagNumber(Text + 4, 2);
  UINTN Available = Length - OPTION_COLOR_TAG_TEXT_START;
  Tag->Text = Text + OPTION_COLOR_TAG_TEXT_START;
  Tag->Length = Shown < Available ? Shown : Available;
  Tag->TextColor = TagNumber(Text + 7, 8);
  Tag->BackgroundColor = TagNumber(Text + 16, 8);
  return TRUE;
}

BOOLEAN ReadOptionStatusTag(const CHAR16 *Text, OPTION_STATUS_TAG *Tag) {
  if (Text == nullptr || Tag == nullptr) {
    return FALSE;
  }
  UINTN Length = StrnLenS(Text, OPTION_STATUS_TEXT_START + TAG_LENGTH_MAX + 1);
  if (Length < OPTION_STATUS_TEXT_START || Text[0] != u'[' || Text[1] != u':' ||
      Text[OPTION_STATUS_TAG_END] != u']') {
    return FALSE;
  }
  UINTN Shown = TagNumber(Text + 4, 2);
  UINTN Available = Length - OPTION_STATUS_TEXT_START;
  Tag->IsStatus = Text[2] != u'N';
  Tag->Text = Text + OPTION_STATUS_TEXT_START;
  Tag->Length = Shown < Available ? Shown : Available;
  Tag->Color = Text[7] == u'R' ? OPTION_STATUS_COLOR_RED : OPTION_STATUS_COLOR_WHITE;
  return TRUE;
}

BOOLEAN HasHiddenStatusOption(const OPTION_LIST_DATA *List) {
  OPTION_STATUS_TAG Tag;
  return List != nullptr && List->Count == 3 && List->Options != nullptr &&
         ReadOptionStatusTag(List->Options[2].Text, &Tag);
}

CHAR16 *CopyOptionText(const CHAR16 *Text, UINTN Length) {
  auto *Copy = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Copy != nullptr && Length != 0) {
    CopyMem(Copy, Text, Length * sizeof(CHAR16));
  }
  return Copy;
}

// The two tags an option text of an option list may carry: a coloured option (its shown text and
// colours) and a status option (the third option of a three-option list, which a combo box shows
// as a status display). Option texts come from other drivers' forms: the readers never look past
// a text's end.
#pragma once

#include "gui/controls/ValueText.h"
#include "platform/Uefi/UefiBaseType.h"

// A coloured option text: "[:C", the shown length at 4-5, text colour at 7-14, background at
// 16-23 (hexadecimal), the shown text from position 25.
#define OPTION_COLOR_TAG_TEXT_START 25
// A status option text: "[:", ']' at position 12, the letter at 2 ('N' plain, else status), the
// status text's length at 4-5, its colour letter at 7, the status text from position 13.
#define OPTION_STATUS_TAG_END 12
#define OPTION_STATUS_TEXT_START 13
#define OPTION_STATUS_COLOR_RED 0xFFFF0037
#define OPTION_STATUS_COLOR_WHITE 0xFFFFFFFF

// What a coloured option's tag says; Text points into the option text.
struct OPTION_COLOR_TAG {
  const CHAR16 *Text;
  UINTN Length;  // Characters shown: the tag's length, cut to what the text really holds.
  UINT32 TextColor;
  UINT32 BackgroundColor;
};

// What a status tag says; Text points into the option text.
struct OPTION_STATUS_TAG {
  BOOLEAN IsStatus;  // FALSE for a plain tag ('N').
  const CHAR16 *Text;
  UINTN Length;  // The tag's length, cut to what the text really holds.
  UINT32 Color;
};

/**
  Reads a coloured option's tag. The text's real length is measured first: a text too short to
  hold the whole tag is no coloured option.

  @return TRUE and the tag in *Tag when Text is a coloured option.
**/
BOOLEAN ReadOptionColorTag(const CHAR16 *Text, OPTION_COLOR_TAG *Tag);

/**
  Reads a status tag (plain or status). The text's real length is measured first: a text that
  ends before position 12 has no tag.

  @return TRUE and the tag in *Tag when Text carries one.
**/
BOOLEAN ReadOptionStatusTag(const CHAR16 *Text, OPTION_STATUS_TAG *Tag);

/** Whether an option list is a three-option list whose third option is a status option. **/
BOOLEAN HasHiddenStatusOption(const OPTION_LIST_DATA *List);

/** A new text of the Length characters at Text (the shown part of a tagged option); null without memory. **/
CHAR16 *CopyOptionText(const CHAR16 *Text, UINTN Length);

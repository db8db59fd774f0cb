// The one-line edit box (CEditBox) for a numeric, string or password item: it edits a private
// copy of the item's text, checks it on Enter and hands the result to its owner through the
// event callback; a password is shown masked and every typed character goes to the owner too.
// Also the readers of the numeric and string item data that the edit controls share.
#pragma once

#include "engine/seams/ScreensSeam.h"
#include "gui/controls/Control.h"
#include "gui/text/Text.h"

// Item events of the edit controls (the first element of the ITEM_EVENT array).
#define ITEM_EVENT_TEXT_CHANGING 31

// The item-data kind code of a password item whose edit box fires its commit event.
#define ITEM_KIND_PASSWORD_COMMIT 0x1003A

#define EDIT_BOX_MASK_CHAR u'*'
#define EDIT_BOX_FILL_COLOR 0x33FFFFFF
#define EDIT_BOX_FONT_SIZE 20.0f

// String ids of the range message.
#define EDIT_BOX_STRING_ERROR 71
#define EDIT_BOX_STRING_INVALID_RANGE 74

// Characters a key that a password's owner refuses comes back as.
#define EDIT_BOX_REFUSED_CHAR 0x2000

// Bits of gGuiBusyFlags: set while a string edit box commits on '+' (bit 0) or '-' (bit 1).
#define GUI_BUSY_PLUS_COMMIT 0x1ULL
#define GUI_BUSY_MINUS_COMMIT 0x2ULL
// The mask itself (gGuiBusyFlags) is declared with what other drivers read through the engine.

// The limits of a numeric item: minimum, maximum and step widened to 64 bits (sign-extended for
// the signed kinds), and the display format.
struct NUMERIC_ITEM_LIMITS {
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Step;
  UINT8 Format;
};

/**
  Reads a numeric item data record (a 32-bit field, then minimum, maximum and step in natural
  alignment, then the display format) by the item's value kind.

  @retval FALSE  No data, or a kind that is not numeric (Limits is left alone).
**/
BOOLEAN ReadNumericItemData(const VOID *Data, UINT32 Kind, NUMERIC_ITEM_LIMITS *Limits);

/** Reads a string item data record (a 32-bit field, then minimum and maximum length); FALSE without data. **/
BOOLEAN ReadStringItemData(const VOID *Data, UINT16 *Minimum, UINT16 *Maximum);

/** Overwrites Count characters of *Buffer with zeros, frees it and clears the pointer; null is ignored. **/
VOID WipeAndFreeTextBuffer(CHAR16 **Buffer, UINTN Count);

/**
  Reads an edit control's length limits from its item data by the value kind: for a numeric kind
  the display format and, for the signed, unsigned and hex formats, the digit counts of the minimum
  and maximum; for a string or password kind the lengths; any other kind has none (0 and 0).
  Nothing is read when the control has no item data.
**/
VOID ReadEditLengthLimits(CItemControl *Control, UINT32 Kind, UINT8 *Format, UINT16 *MinLength, UINT16 *MaxLength);

/**
  Sizes an edit control to its label: the control's window takes the label window's height (width)
  and twice the inset when the label fits its height (width) to its text. Nothing without a label.
**/
VOID FitEditControlToLabel(CItemControl *Control, CText *Label);

/**
  The label attributes the edit controls share, applied after their own: the font (309; a label
  left on the font the base pass freed (OldFont) loses it), the text size (310), the text colour
  of the label's window Own (305; 0 leaves it), and the normal background taken from the
  control's window when none is set.
**/
VOID ApplyEditLabelAttributes(CItemControl *Control, CText *Label, CWindow *Own, const LAYOUT_ATTRIBUTE *List,
                              const EFI_GUID *OldFont);

class CEditBox : public CItemControl {
 public:
  explicit CEditBox(CWindow *Parent);
  ~CEditBox() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetValueKind(UINT32 Kind) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return Label != nullptr ? Label->GetWindow() : nullptr; }
  VOID UpdateStateVisuals() override;

  /** Enter: checks the edit text and fires the commit; FALSE when there is nothing to commit. **/
  BOOLEAN Commit();
  /** The input panel mode for the item's kind and format. **/
  UINT32 InputPanelMode();
  BOOLEAN IsPassword() { return ValueKind == 114; }
  /** Characters the edit buffer takes: the maximum length, never more than it was made for. **/
  UINT16 Room() { return Capacity == 0 ? 0 : (MaxLength < Capacity - 1 ? MaxLength : static_cast<UINT16>(Capacity - 1)); }

  CHAR16 *ValueText;    // Owned: the committed value as text.
  CHAR16 MaskChar;
  CHAR16 *EditBuffer;   // Owned, MaxLength + 1 characters.
  CHAR16 *MaskBuffer;   // Owned, MaxLength + 1 characters; passwords only.
  UINT16 Length;        // Characters in the edit buffer.
  UINT16 MinLength;
  UINT16 MaxLength;
  UINT8 DisplayFormat;
  CText *Label;
  UINT8 LiveCommit;     // Attribute 355.
  UINT8 Edited;         // Set by the first edit since the last commit.
  UINT32 Capacity;      // Characters the edit and mask buffers hold (MaxLength + 1 when they were made).

 private:
  BOOLEAN TypeCharacter(KEY_ACTION Action);
  BOOLEAN StepNumber(BOOLEAN Up);
  BOOLEAN CommitNumber();
  VOID ShowText();
  VOID ReplaceValueText(CHAR16 *Text);
  VOID RestoreEditText();
  VOID FreeBuffers();
  VOID WipeBoundPassword();
  VOID FireTextChanging();
  /** Hands a password key to the owner; FALSE when the owner refused the character. **/
  BOOLEAN PassKeyToOwner(KEY_ACTION Action, CHAR16 *Character);
};

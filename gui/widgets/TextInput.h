// The multi-line text input (CTextInput) for a string item: a text area with a caret that edits a
// private copy of the item's text and writes it straight back into the bound string when it
// loses the focus; it fires no events. At most nine lines are taken.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"

#define TEXT_INPUT_MAX_LINES 9
#define TEXT_INPUT_LINE_SPACING_EXTRA 26.0f
// The warning of a text that would grow past the line limit: title, question, action code.
#define TEXT_INPUT_STRING_WARNING 250
#define TEXT_INPUT_STRING_LINE_LIMIT 251
#define TEXT_INPUT_LIMIT_ACTION 30
// The pointer offset of a click's caret placement, in pixels.
#define TEXT_INPUT_CLICK_OFFSET_X 15
#define TEXT_INPUT_CLICK_OFFSET_Y 5

class CTextInput : public CItemControl {
 public:
  explicit CTextInput(CWindow *Parent);
  ~CTextInput() override;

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

  /** Lays the label's text out in lines (the whole text, whatever the window's height). **/
  VOID LayOutLines();
  /** The line of the label's layout that holds the caret. **/
  UINT16 CaretLine();

  CHAR16 *ValueText;   // Owned.
  CHAR16 *EditBuffer;  // Owned, MaxLength + 1 characters.
  CHAR16 *UndoBuffer;  // Owned, same size: the text before the last inserted character.
  UINT16 Length;
  UINT16 MinLength;
  UINT16 MaxLength;
  UINT8 DisplayFormat;
  CText *Label;
  UINT16 Caret;        // Character index into the edit buffer.
  UINT32 Capacity;     // Characters the edit and undo buffers hold.

 private:
  VOID ShowText();
  UINT16 Room() { return Capacity == 0 ? 0 : (MaxLength < Capacity - 1 ? MaxLength : static_cast<UINT16>(Capacity - 1)); }
};

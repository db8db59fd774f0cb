// The text widget: lays a UTF-16 string out in its window and draws it (font by GUID from the
// font table, size, colour, line spacing, wrapping, alignment, drop shadow, glow, caret and colour
// escapes), with the measurement that edit boxes and lists share; the tooltip and the pointer's
// icon widget.
#pragma once

#include "gui/app/Widget.h"
#include "gui/gfx/SkPaint.h"
#include "gui/window/Window.h"

// Lines of one layout at the most.
#define TEXT_LAYOUT_MAX_LINES 50

// Wrap modes (from the multi-line and word-breaking flags).
#define TEXT_WRAP_SINGLE_WORDS 0   // Single line, measured by words.
#define TEXT_WRAP_MULTI_WORDS 1    // Multi-line, breaking at words.
#define TEXT_WRAP_SINGLE_CHARS 2   // Single line, measured by characters.
#define TEXT_WRAP_MULTI_CHARS 3    // Multi-line, breaking at characters.

// Alignments.
#define TEXT_VALIGN_TOP 0
#define TEXT_VALIGN_CENTRE 1
#define TEXT_VALIGN_BOTTOM 2
#define TEXT_HALIGN_LEFT 0
#define TEXT_HALIGN_CENTRE 1
#define TEXT_HALIGN_RIGHT 2

// The colours of the ANSI codes 30 to 45.
extern const SkColor gTextAnsiColors[16];

struct TEXT_LINE {
  UINT64 End;    // Offset in the stripped text just past the line's last character.
  UINT64 Start;  // Offset of its first character.
  float Baseline;
};

// The laid-out text of one CText.
struct TEXT_LAYOUT {
  float Left, Top, Right, Bottom;
  float LineSpacingFactor;
  float LineSpacingExtra;
  UINT8 WrapMode;
  UINT8 VerticalAlign;
  CHAR16 *Stripped;  // Owned: the text without its escapes.
  UINT64 StrippedLength;
  const CHAR16 *Source;
  UINT64 SourceLength;
  const SkPaint *Paint;
  UINT8 CaretVisible;
  UINT16 CaretPosition;
  UINT16 LineCount;
  TEXT_LINE Lines[TEXT_LAYOUT_MAX_LINES];
};

/** The width of [Start, End) in whole pixels: glyph advances with the automatic kerning term. **/
INT32 MeasureTextWidth(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint);

/** UTF-16 units from Start until the advances reach Width; the one that reaches it counts. **/
UINTN CountFittingChars(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint, INT32 Width);

/**
  Where a line of at most Width pixels starting at Start ends (units from Start): after a space
  run, before the word that overflows, or at the overflowing character of an overlong word; never
  past the first NUL or line feed (which it includes).
**/
UINTN FindLineBreak(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint, INT32 Width);

/**
  Lines the layout's stripped text takes in its box (broken at characters in wrap mode 3, at words
  in the other modes); 0 when the box has no width.
**/
UINT16 LayoutLineCount(const TEXT_LAYOUT *Layout);
/** LayoutLineCount x (text size x factor + extra). **/
float LayoutTextHeight(const TEXT_LAYOUT *Layout);

/** The character index of a line at x (see the edit box for the kinds it passes). **/
UINTN CharIndexAtX(const TEXT_LAYOUT *Layout, UINT32 Kind, UINT16 Line, float X);
/** The character boundary of a line nearest to x. **/
UINTN NearestCharIndex(const TEXT_LAYOUT *Layout, UINT16 Line, float X);

/** Stores the source text and a new stripped copy of it (the old one freed), and the paint. **/
VOID SetLayoutText(TEXT_LAYOUT *Layout, const CHAR16 *Text, UINT64 Length, const SkPaint *Paint);
/** Breaks the layout's text into its lines and draws them into Canvas (null: only lays out). **/
VOID LayoutAndDrawText(TEXT_LAYOUT *Layout, SkCanvas *Canvas, const CHAR16 *Text, UINT64 Length,
                       const SkPaint *Paint);
/** Frees what a layout owns. **/
VOID FreeTextLayout(TEXT_LAYOUT *Layout);

/** The typeface of a font key: the font table's entry with that GUID, else entry 0 (or null). **/
SkTypeface *TypefaceForFontKey(const EFI_GUID *FontKey);

class CText : public CWidget {
 public:
  explicit CText(CWindow *Parent);
  ~CText() override;

  VOID Draw(SkCanvas *Canvas) override;
  // Takes the caller's string (not copied; Length is ignored) and resizes the window when one
  // of its fit flags is set.
  VOID SetText(const CHAR16 *Text, INT32 Length = 0);

  UINT8 Unused1 = 255, Unused2 = 255;
  UINT32 Unused3 = 0, Unused4 = 0;
  INT32 TextSize = 18;
  INT32 HorizontalMargin = 0;
  INT32 VerticalMargin = 0;
  UINT8 Glow = 0;
  UINT32 GlowRadius = 0;
  UINT32 VerticalAlign = TEXT_VALIGN_CENTRE;
  UINT32 HorizontalAlign = TEXT_HALIGN_LEFT;
  const CHAR16 *Text = nullptr;
  INT32 TextLength = 0;
  UINT8 MultiLine = 1;
  UINT8 WordBreaking = 1;
  float LineSpacingFactor = 1.0f;
  float LineSpacingExtra = 4.0f;
  UINT32 ShadowOffset = 4;
  INT32 RightInset = 0;
  INT32 LeftInset = 0;
  SkColor ShadowColor = 0xFF000000;
  const char *FamilyName = "Helvetica";
  const EFI_GUID *FontKey = nullptr;
  UINT32 Unused5 = 0;
  UINT8 CaretVisible = 0;
  UINT16 CaretPosition = 0;
  SkCanvas *Canvas = nullptr;
  SkPaint Paint;
  float DrawLeft = 0, DrawTop = 0, DrawRight = 0, DrawBottom = 0;
  TEXT_LAYOUT Layout = {};

 private:
  UINT8 WrapMode() const;
  VOID MeasuringPaint(SkPaint *Measure) const;
  INT32 FittedHeight();
};

// The shared tooltip: a white box with a text.
class CTooltip : public CWidget {
 public:
  explicit CTooltip(CWindow *Parent);
  ~CTooltip() override;
  VOID SetTooltipText(const CHAR16 *Text);
  VOID OnXChanged() override { KeepTextInPlace(); }
  VOID OnYChanged() override { KeepTextInPlace(); }
  VOID OnWidthChanged() override { KeepTextInPlace(); }

  CText *TextWidget = nullptr;
  CHAR16 *TextCopy = nullptr;

 private:
  VOID KeepTextInPlace();
};

// The image provider that carries the pointer cursor, and its image id.
#define GUI_CURSOR_IMAGE_GUID \
  {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}}
#define GUI_CURSOR_IMAGE_ID 2560

/** A plain widget whose 32 x 32 window shows the pointer cursor image. **/
CWidget *CreateIconWidget(CWindow *Parent);

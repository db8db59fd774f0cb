// The text widget, the measurement of text and the tooltip.
#include "gui/text/Text.h"

#include "engine/seams/ScreensSeam.h"
#include "engine/text/TextScreen.h"
#include "gui/gfx/SkCanvas.h"
#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkMaskFilter.h"
#include "gui/gfx/SkTypeface.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

// Indexed by colour code minus 30, so the sixteen entries cover codes 30 to 45. EscapeAt turns
// other codes into 30, which keeps the index inside the table.
const SkColor gTextAnsiColors[16] = {0xFF000000, 0xFFFF0037, 0xFF178918, 0xFFFFF100, 0xFF5BEBE5, 0xFFF421CC,
                                     0xFF08E0E0, 0xFF9E9E9E, 0xFF101010, 0xFF1010FF, 0xFF10FF10, 0xFF10FFFF,
                                     0xFFFF1010, 0xFFFF10F0, 0xFFFFFF10, 0xFFFFFFFF};

namespace {

// Measured upwards from the baseline, and the same for every text size.
constexpr float kCaretHeight = 16.0f;

// Walks UTF-16 text as code points, a surrogate pair taken as one.
UINT32 NextCodePoint(const CHAR16 *&At, const CHAR16 *End) {
  // Reads before it looks at End, so the caller must make sure that At is below End. The pair D83D
  // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; a surrogate without its partner comes back
  // unchanged as one unit.
  UINT32 First = *At++;
  if (First >= 0xD800 && First <= 0xDBFF && At < End && *At >= 0xDC00 && *At <= 0xDFFF) {
    UINT32 Second = *At++;
    return 0x10000 + ((First - 0xD800) << 10) + (Second - 0xDC00);
  }
  return First;
}

// The running sum of advances (16.16) with the automatic kerning term, as every measurement
// takes it.
class AdvanceSum {
 public:
  // DetachCache takes the glyph cache out for this object's use, and the destructor has to hand it
  // back. Copying is deleted because two objects would attach the same cache twice.
  explicit AdvanceSum(const SkPaint &Paint) : mCache(SkGlyphCache::DetachCache(Paint)) {}
  ~AdvanceSum() {
    if (mCache != nullptr) {
      SkGlyphCache::AttachCache(mCache);
    }
  }
  AdvanceSum(const AdvanceSum &) = delete;
  AdvanceSum &operator=(const AdvanceSum &) = delete;

  // Adds one code point; the sum so far.
  INT64 Add(UINT32 CodePoint) {
    // Without a cache the sum stays 0: text then measures as zero wide, and for a positive width
    // every character fits.
    if (mCache == nullptr) {
      return mSum;
    }
    const SkGlyph &Glyph = mCache->getUnicharMetrics(static_cast<SkUnichar>(CodePoint));
    mSum += Glyph.fAdvanceX;
    // The hinting deltas are in 1/64 pixel. Adding 32 and shifting by 6 rounds their difference to
    // whole pixels, which then go into the 16.16 sum. With a previous right delta of 40 and a left
    // delta of -10, (-10 - 40 + 32) >> 6 is -1, so the glyph moves one pixel closer.
    mSum += static_cast<INT64>(((Glyph.fLsbDelta - mPreviousRsb + 32) >> 6)) << 16;
    mPreviousRsb = Glyph.fRsbDelta;
    return mSum;
  }
  INT64 Sum() const { return mSum; }

 private:
  SkGlyphCache *mCache;
  INT64 mSum = 0;
  int mPreviousRsb = 0;
};

// Takes tab, line feed and the other control characters as spaces too. NUL is not one.
BOOLEAN IsSpace(CHAR16 Char) { return Char >= 1 && Char <= 32; }

float LineHeight(const TEXT_LAYOUT *Layout) {
  float Size = Layout->Paint != nullptr ? Layout->Paint->getTextSize() : 12.0f;
  return Size * Layout->LineSpacingFactor + Layout->LineSpacingExtra;
}

// Units of the next line from At: characters in the character modes, words otherwise.
UINTN BreakLine(const TEXT_LAYOUT *Layout, const CHAR16 *At, const CHAR16 *End, INT32 Width) {
  // Reads the paint without a check; LayoutAndDrawText has already turned a null one away.
  if (Layout->WrapMode == TEXT_WRAP_SINGLE_CHARS || Layout->WrapMode == TEXT_WRAP_MULTI_CHARS) {
    return CountFittingChars(At, End, *Layout->Paint, Width);
  }
  return FindLineBreak(At, End, *Layout->Paint, Width);
}

// The length of an escape sequence at Text (0 when none starts there), and the colour code it
// selects (0 when it leaves the colour). A sequence is ESC '[' or the five characters "\x1b[",
// then everything up to the next 'm', as the stripped copy of the text leaves it out, so that the
// walk over the source stays in step with the stripped text whatever the sequence holds. It sets
// the colour only when digits and ';' and the final 'm' come within eight characters and it holds
// at least three numbers: the middle one selects the colour.
UINTN EscapeAt(const CHAR16 *Text, const CHAR16 *End, INT32 *ColorCode) {
  *ColorCode = 0;
  // Lead is the length of the introducer, two units for the real escape character and five for the
  // spelled-out form. The numbers are parsed from there.
  UINTN Lead = 0;
  if (Text + 1 < End && Text[0] == 27 && Text[1] == u'[') {
    Lead = 2;
  } else if (Text + 4 < End && Text[0] == u'\\' && Text[1] == u'x' && Text[2] == u'1' && Text[3] == u'b' &&
             Text[4] == u'[') {
    Lead = 5;
  } else {
    return 0;
  }
  UINTN Final = Lead;
  while (Text + Final < End && Text[Final] != u'm') {
    Final++;
  }
  if (Text + Final >= End) {
    return 0;  // No 'm' follows: the introducer stays text.
  }
  // For ESC "[0;31;40m" the part after the introducer is seven characters, so it is parsed,
  // selects 31 and gives a length of 10. With "01;31;40" it is eight characters, and the sequence
  // is skipped without touching the colour.
  if (Final >= Lead + 8) {
    return Final + 1;
  }
  INT32 Numbers[3] = {0, 0, 0};
  UINTN Count = 0;
  BOOLEAN InNumber = FALSE;
  for (UINTN Index = Lead; Index < Final; Index++) {
    CHAR16 Char = Text[Index];
    if (Char >= u'0' && Char <= u'9') {
      if (!InNumber) {
        InNumber = TRUE;
        Count++;
      }
      // Seven characters can hold four numbers, as in "1;2;3;4". The fourth is counted but not
      // stored, because the array has room for three.
      if (Count <= 3) {
        Numbers[Count - 1] = Numbers[Count - 1] * 10 + (Char - u'0');
      }
    } else if (Char == u';') {
      // Ends the current number. An empty field starts none, so "0;;31" counts as two numbers and
      // leaves the colour alone.
      InNumber = FALSE;
    } else {
      return Final + 1;  // Not a colour sequence; still left out of the text.
    }
  }
  if (Count >= 3) {
    *ColorCode = Numbers[1] >= 30 && Numbers[1] <= 45 ? Numbers[1] : 30;
  }
  return Final + 1;
}

VOID DrawCaret(SkCanvas *Canvas, float X, float Baseline, const SkPaint &Paint) {
  if (Canvas != nullptr) {
    Canvas->drawLine(X, Baseline, X, Baseline - kCaretHeight, Paint);
  }
}

}  // namespace

// Gives whole pixels: the fraction is kept while the advances add up and dropped once at the end,
// so a sum of 10.75 gives 10. The range is measured as one line, line feeds included. An empty or
// null range is 0 wide.
INT32 MeasureTextWidth(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint) {
  if (Start == nullptr || End <= Start) {
    return 0;
  }
  AdvanceSum Sum(Paint);
  for (const CHAR16 *At = Start; At < End;) {
    Sum.Add(NextCodePoint(At, End));
  }
  return static_cast<INT32>(Sum.Sum() / 65536);
}

// Counts UTF-16 units, up to and including the code point whose advance reaches the width: At has
// already moved past it when the sum is compared. With advances of 8 and a width of 20 the sums
// are 8, 16 and 24, so the answer is 3. A range that isn't empty therefore gives at least 1. Line
// feeds do not end the count.
UINTN CountFittingChars(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint, INT32 Width) {
  if (Start == nullptr || End <= Start) {
    return 0;
  }
  AdvanceSum Sum(Paint);
  INT64 Limit = static_cast<INT64>(Width) * 65536;
  const CHAR16 *At = Start;
  while (At < End) {
    INT64 Reached = Sum.Add(NextCodePoint(At, End));
    if (Reached >= Limit) {
      break;
    }
  }
  return static_cast<UINTN>(At - Start);
}

UINTN FindLineBreak(const CHAR16 *Start, const CHAR16 *End, const SkPaint &Paint, INT32 Width) {
  if (Start == nullptr || End <= Start) {
    return 0;
  }
  // Bounds the search to one paragraph: for "ab\ncd" Limit becomes 3, so the line takes the line
  // feed with it and the next one starts at "c".
  UINTN Limit = 0;
  while (Start + Limit < End && Start[Limit] != 0 && Start[Limit] != u'\n') {
    Limit++;
  }
  if (Start + Limit < End) {
    Limit++;  // The NUL or line feed belongs to the line.
  }
  AdvanceSum Sum(Paint);
  INT64 Bound = static_cast<INT64>(Width) * 65536;
  const CHAR16 *WordStart = nullptr;
  for (const CHAR16 *At = Start; At < Start + Limit;) {
    const CHAR16 *Here = At;
    BOOLEAN Space = IsSpace(*Here);
    // Remembers where the latest word began. The word at the very start is left out, because
    // breaking before it would give an empty line.
    if (!Space && (Here == Start || IsSpace(Here[-1])) && Here != Start) {
      WordStart = Here;
    }
    INT64 Reached = Sum.Add(NextCodePoint(At, Start + Limit));
    // A line that is exactly as wide as the box still fits. With advances of 8, "aaa bbb ccc" in a
    // width of 44 overflows at the second "b" (48) and breaks before that word, giving 4. In a
    // width of 60 it overflows at the second space (64), which stays on the line, giving 8.
    if (Reached > Bound) {
      UINTN Break;
      if (Space) {
        // The spaces after the overflowing one are taken into this line, so the next does not
        // begin with them. A line feed stops the run and is left for the next line.
        const CHAR16 *After = At;
        while (After < Start + Limit && IsSpace(*After) && *After != u'\n') {
          After++;
        }
        Break = static_cast<UINTN>(After - Start);
      } else if (WordStart != nullptr) {
        Break = static_cast<UINTN>(WordStart - Start);
      } else if (Here == Start) {
        // Even the first code point is too wide. It is taken whole, both units of a surrogate
        // pair, so that the caller moves on.
        Break = static_cast<UINTN>(At - Start);
      } else {
        // A single word longer than the line is cut before the character that overflowed.
        Break = static_cast<UINTN>(Here - Start);
      }
      return Break < Limit ? Break : Limit;
    }
  }
  return Limit;
}

UINT16 LayoutLineCount(const TEXT_LAYOUT *Layout) {
  // A missing paint or text, or a box without width, counts as no lines, which makes the height
  // computed by LayoutTextHeight 0 as well.
  if (Layout == nullptr || Layout->Paint == nullptr || Layout->Right - Layout->Left <= 0 || Layout->Stripped == nullptr) {
    return 0;
  }
  INT32 Width = static_cast<INT32>(Layout->Right - Layout->Left);
  const CHAR16 *At = Layout->Stripped;
  const CHAR16 *End = Layout->Stripped + Layout->StrippedLength;
  UINT16 Count = 0;
  while (At < End) {
    // Only the multi-line character mode counts by characters; the single-line modes count the
    // lines their text would take broken at words.
    UINTN Taken = Layout->WrapMode == TEXT_WRAP_MULTI_CHARS ? CountFittingChars(At, End, *Layout->Paint, Width)
                                                             : FindLineBreak(At, End, *Layout->Paint, Width);
    if (Taken == 0) {
      Taken = 1;  // A box narrower than one character still moves on.
    }
    At += Taken;
    Count++;
  }
  // For "ab\n" the loop takes all three characters as one line, and this adds the second. The
  // length test keeps End[-1] from reading before an empty text.
  if (Layout->StrippedLength != 0 && End[-1] == u'\n') {
    Count++;  // A text that ends in a line feed has one more, empty, line.
  }
  return Count;
}

float LayoutTextHeight(const TEXT_LAYOUT *Layout) {
  return Layout == nullptr ? 0.0f : static_cast<float>(LayoutLineCount(Layout)) * LineHeight(Layout);
}

VOID SetLayoutText(TEXT_LAYOUT *Layout, const CHAR16 *Text, UINT64 Length, const SkPaint *Paint) {
  if (Layout == nullptr) {
    return;
  }
  // The text and the paint are kept as pointers, so both must outlive their use by the layout.
  // Stripped is the layout's own copy, released by the next call or by FreeTextLayout.
  Layout->Source = Text;
  Layout->SourceLength = Length;
  FreePoolAndClear(&Layout->Stripped);
  // Stays 0 when a copy below cannot be made; the layout then has no lines and draws nothing.
  Layout->StrippedLength = 0;
  if (Text != nullptr) {
    // The stripped copy is made from exactly Length units of the source.
    CHAR16 *Bounded = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
    if (Bounded != nullptr) {
      // The extra zeroed unit of the buffer ends the copy, so the source itself needs no NUL at
      // Length.
      CopyMem(Bounded, Text, Length * sizeof(CHAR16));
      Layout->Stripped = StripEscapeSequences(Bounded);
      FreePool(Bounded);
    }
    if (Layout->Stripped != nullptr) {
      // Counted afresh, since the text gets shorter when sequences are left out. Line positions
      // and the caret are indexes into this stripped text, not into the source.
      while (Layout->Stripped[Layout->StrippedLength] != 0) {
        Layout->StrippedLength++;
      }
    }
  }
  Layout->Paint = Paint;
}

// Frees what the layout owns, not the structure. Source, length and paint remain, so
// LayoutAndDrawText with the same three would not build a new copy and would draw nothing; call
// SetLayoutText first to use the layout again.
VOID FreeTextLayout(TEXT_LAYOUT *Layout) {
  if (Layout != nullptr) {
    FreePoolAndClear(&Layout->Stripped);
    Layout->StrippedLength = 0;
  }
}

VOID LayoutAndDrawText(TEXT_LAYOUT *Layout, SkCanvas *Canvas, const CHAR16 *Text, UINT64 Length,
                       const SkPaint *Paint) {
  if (Layout == nullptr || Paint == nullptr) {
    return;
  }
  // Compares pointers and length, not contents. After text has been changed in place, the caller
  // has to call SetLayoutText itself, as CText::Draw does on each draw.
  if (Text != Layout->Source || Length != Layout->SourceLength || Layout->Paint != Paint) {
    SetLayoutText(Layout, Text, Length, Paint);
  }
  // Cleared before the early return, so CharIndexAtX and NearestCharIndex find no stale lines for
  // a text that was not laid out.
  Layout->LineCount = 0;
  if (Layout->Right - Layout->Left <= 0 || Layout->Stripped == nullptr || Layout->StrippedLength == 0) {
    return;
  }
  // Colours set by escape sequences go into this copy and leave the caller's paint as it was.
  SkPaint Draw = *Paint;
  Draw.setTextEncoding(SkPaint::kUTF16_TextEncoding);
  SkPaint::FontMetrics Metrics = {};
  Draw.getFontMetrics(&Metrics);
  float LineStep = LineHeight(Layout);
  float BoxHeight = Layout->Bottom - Layout->Top;
  float TextHeight = Layout->WrapMode == TEXT_WRAP_MULTI_WORDS ? LayoutLineCount(Layout) * LineStep : LineStep;
  // The ascent is negative in Skia, so subtracting it moves down from the top edge: top 3 and
  // ascent -11 put the baseline at 14. Centring a height of 14 in a box of 40 adds another 13.
  float Baseline = Layout->Top - Metrics.fAscent;
  if (Layout->VerticalAlign == TEXT_VALIGN_CENTRE) {
    Baseline += (BoxHeight - TextHeight) / 2;
  } else if (Layout->VerticalAlign == TEXT_VALIGN_BOTTOM) {
    Baseline += BoxHeight - TextHeight;
  }
  INT32 Width = static_cast<INT32>(Layout->Right - Layout->Left);
  BOOLEAN SingleLine = Layout->WrapMode == TEXT_WRAP_SINGLE_WORDS || Layout->WrapMode == TEXT_WRAP_SINGLE_CHARS;

  // A working copy of the stripped text: tabs, carriage returns and the ending line feed become
  // spaces as they are drawn.
  UINT64 Count = Layout->StrippedLength;
  // Stripped itself keeps its line feeds, which the caret and last-line tests below still need
  // after the copy has lost them.
  CHAR16 *Work = static_cast<CHAR16 *>(AllocateCopyPool((Count + 1) * sizeof(CHAR16), Layout->Stripped));
  if (Work == nullptr) {
    return;
  }
  // Source advances beside the stripped index: past any escape sequences, then one unit for each
  // stripped unit. That is how a colour change lands on the right character.
  const CHAR16 *Source = Layout->Source;
  const CHAR16 *SourceEnd = Layout->Source + Layout->SourceLength;
  UINT64 At = 0;
  BOOLEAN CaretDrawn = FALSE;
  while (At < Count && Layout->LineCount < TEXT_LAYOUT_MAX_LINES) {
    UINTN Taken = BreakLine(Layout, Work + At, Work + Count, Width);
    if (Taken == 0) {
      Taken = 1;
    }
    UINT64 LineEnd = At + Taken;
    TEXT_LINE &Line = Layout->Lines[Layout->LineCount];
    Line.Start = At;
    Line.End = LineEnd;
    // Line.End leaves out the line feed or one closing space, so a lookup by x stops before it,
    // while drawing still runs to LineEnd. A space at the very end of the text is kept, so a
    // position after it can be found.
    if (Layout->WrapMode == TEXT_WRAP_SINGLE_WORDS || Layout->WrapMode == TEXT_WRAP_MULTI_WORDS) {
      CHAR16 Last = Work[LineEnd - 1];
      if (Last == u'\n' || (Last == u' ' && LineEnd < Count)) {
        Line.End = LineEnd - 1;
      }
    }
    Line.Baseline = Baseline;
    Layout->LineCount++;
    for (UINT64 Index = At; Index < LineEnd; Index++) {
      if (Work[Index] == u'\t' || Work[Index] == u'\r' || (Work[Index] == u'\n' && Index + 1 == LineEnd)) {
        Work[Index] = u' ';
      }
    }
    // Lines above the canvas are laid out but not drawn.
    BOOLEAN Visible = Baseline + Metrics.fDescent + Metrics.fLeading > 0;
    float X = Layout->Left;
    for (UINT64 Index = At; Index < LineEnd; Index++) {
      // The source's escapes at this position set the colour and are not drawn.
      while (Source != nullptr && Source < SourceEnd) {
        INT32 Code = 0;
        UINTN Skip = EscapeAt(Source, SourceEnd, &Code);
        if (Skip == 0) {
          break;
        }
        if (Code != 0) {
          // The colour holds for all that follows, on later lines too. The walk therefore also
          // runs over lines that are not visible.
          Draw.setColor(gTextAnsiColors[Code - 30]);
        }
        Source += Skip;
      }
      if (Source != nullptr && Source < SourceEnd) {
        Source++;
      }
      // Tested before the character is drawn, so the caret stands at its left edge, in the colour
      // in force there.
      if (Layout->CaretVisible && !CaretDrawn && Layout->CaretPosition == Index) {
        DrawCaret(Canvas, X, Baseline, Draw);
        CaretDrawn = TRUE;
      }
      if (Canvas != nullptr && Visible && Work[Index] != 0) {
        Canvas->drawText(&Work[Index], sizeof(CHAR16), X, Baseline, Draw);
      }
      // Each unit is measured by itself and moves X by whole pixels: an advance of 7.5 counts as
      // 7.
      X += static_cast<float>(MeasureTextWidth(&Work[Index], &Work[Index] + 1, Draw));
    }
    // A caret just after the line's end stays on this line, unless the line ends in a line feed
    // or a space: then it starts the next line.
    if (Layout->CaretVisible && !CaretDrawn && Layout->CaretPosition == LineEnd && Layout->Stripped[LineEnd - 1] != u'\n' &&
        (LineEnd == Count || Work[LineEnd - 1] != u' ')) {
      DrawCaret(Canvas, X, Baseline, Draw);
      CaretDrawn = TRUE;
    }
    At = LineEnd;
    if (SingleLine) {
      break;
    }
    float NextBaseline = Baseline + LineStep;
    // NextBaseline plus the ascent is the top of the next line. With a box of 40 and a step of 14
    // the tops are 0, 14, 28 and 42: the third line is drawn although it reaches past the bottom,
    // and the fourth is not begun.
    if (BoxHeight <= (NextBaseline - Layout->Top) + Metrics.fAscent) {
      break;
    }
    Baseline = NextBaseline;
  }
  // A text that ends in a line feed has one more, empty, line; the caret after it sits there.
  if (!SingleLine && At == Count && Count != 0 && Layout->Stripped[Count - 1] == u'\n' &&
      Layout->LineCount < TEXT_LAYOUT_MAX_LINES) {
    TEXT_LINE &Line = Layout->Lines[Layout->LineCount++];
    Line.Start = Count;
    Line.End = Count;
    Line.Baseline = Baseline + LineStep;
    if (Layout->CaretVisible && !CaretDrawn && Layout->CaretPosition == Count) {
      DrawCaret(Canvas, Layout->Left, Line.Baseline, Draw);
    }
  }
  FreePool(Work);
}

// Needs the lines recorded by the last LayoutAndDrawText. When X falls inside a character, Kind 3
// answers the boundary after it and Kind 4 the one before; other kinds answer 0. With characters 8
// wide and X 20 on the first line that is 3 or 2, while X 16 hits a boundary exactly and gives 2
// for any kind.
UINTN CharIndexAtX(const TEXT_LAYOUT *Layout, UINT32 Kind, UINT16 Line, float X) {
  if (Layout == nullptr || Layout->Stripped == nullptr || Layout->Paint == nullptr || Line >= Layout->LineCount) {
    return 0;
  }
  const TEXT_LINE &Entry = Layout->Lines[Line];
  const CHAR16 *Base = Layout->Stripped + Entry.Start;
  UINTN Index = 0;
  UINTN LineLength = static_cast<UINTN>(Entry.End - Entry.Start);
  while (Index < LineLength && MeasureTextWidth(Base, Base + Index, *Layout->Paint) < X) {
    Index++;
  }
  float Width = static_cast<float>(MeasureTextWidth(Base, Base + Index, *Layout->Paint));
  UINTN Absolute = static_cast<UINTN>(Entry.Start) + Index;
  if (Width == X) {
    return Absolute;
  }
  // Absolute can equal the text length, where there is no character to read; 0 stands for the end.
  // At the end or on a line feed, Kind no longer matters.
  CHAR16 Here = Absolute < Layout->StrippedLength ? Layout->Stripped[Absolute] : 0;
  if (Here == u'\n' || Here == 0 || Kind == 3) {
    return Absolute;
  }
  if (Kind == 4) {
    return Absolute == 0 ? 0 : Absolute - 1;
  }
  return 0;
}

UINTN NearestCharIndex(const TEXT_LAYOUT *Layout, UINT16 Line, float X) {
  if (Layout == nullptr || Layout->Stripped == nullptr || Layout->Paint == nullptr || Line >= Layout->LineCount) {
    return 0;
  }
  const TEXT_LINE &Entry = Layout->Lines[Line];
  const CHAR16 *Base = Layout->Stripped + Entry.Start;
  UINTN LineLength = static_cast<UINTN>(Entry.End - Entry.Start);
  UINTN Index = 0;
  while (Index < LineLength && MeasureTextWidth(Base, Base + Index, *Layout->Paint) < X) {
    Index++;
  }
  if (Index > 0) {
    float After = static_cast<float>(MeasureTextWidth(Base, Base + Index, *Layout->Paint));
    float Before = static_cast<float>(MeasureTextWidth(Base, Base + Index - 1, *Layout->Paint));
    // Picks the closer of the two boundaries around X. With characters 8 wide, X 19 lies 3 from 16
    // and 5 from 24, so it gives 2; at X 20 the distances are equal and the later boundary, 3,
    // stays. An X beyond the line gives its end.
    if (X - Before < After - X) {
      Index--;
    }
  }
  return static_cast<UINTN>(Entry.Start) + Index;
}

SkTypeface *TypefaceForFontKey(const EFI_GUID *FontKey) {
  if (gFontTable == nullptr || gFontCount == 0) {
    return nullptr;
  }
  if (FontKey != nullptr) {
    for (UINT16 Index = 0; Index < gFontCount; Index++) {
      UINT64 A[2], B[2];
      // The GUIDs are copied out and compared as two 64-bit halves, which asks nothing of the
      // alignment of either pointer.
      CopyMem(A, &gFontTable[Index].Guid, 16);
      CopyMem(B, FontKey, 16);
      if (A[0] == B[0] && A[1] == B[1]) {
        return gFontTable[Index].Typeface;
      }
    }
  }
  // A null or unknown key falls back to the first font. No reference is taken for the caller here.
  return gFontTable[0].Typeface;
}

//
// CText.
//

CText::CText(CWindow *Parent) : CWidget(Parent) {
  Paint.setTextSize(12);
  Paint.setColor(0xFF000000);
}

CText::~CText() { FreeTextLayout(&Layout); }

UINT8 CText::WrapMode() const {
  if (MultiLine) {
    return WordBreaking ? TEXT_WRAP_MULTI_WORDS : TEXT_WRAP_MULTI_CHARS;
  }
  return WordBreaking ? TEXT_WRAP_SINGLE_WORDS : TEXT_WRAP_SINGLE_CHARS;
}

// Starts from a fresh paint, so colour, style and mask filter set earlier are lost; callers set
// those afterwards. A TextSize of 0 or less leaves the default size.
VOID CText::MeasuringPaint(SkPaint *Measure) const {
  *Measure = SkPaint();
  Measure->setAntiAlias(true);
  if (TextSize > 0) {
    Measure->setTextSize(static_cast<SkScalar>(TextSize));
  }
  Measure->setTypeface(TypefaceForFontKey(FontKey));
}

VOID CText::SetText(const CHAR16 *NewText, INT32) {
  INT32 NewLength = 0;
  while (NewText != nullptr && NewText[NewLength] != 0) {
    NewLength++;
  }
  INT32 OldLength = TextLength;
  // Keeps the caller's pointer without copying, so the text must stay valid until it is replaced.
  // CTooltip holds its own copy for this reason.
  Text = NewText;
  TextLength = NewLength;
  // Nothing to do from empty to empty. Going from some text to none carries on, so that the window
  // is resized and redrawn.
  if (NewLength == 0 && OldLength == 0) {
    return;
  }
  MeasuringPaint(&Paint);
  SetLayoutText(&Layout, Text, static_cast<UINT64>(TextLength), &Paint);
  Layout.LineSpacingFactor = LineSpacingFactor;
  Layout.LineSpacingExtra = LineSpacingExtra;
  CWindow *Own = GetWindow();
  if (Own == nullptr) {
    return;
  }
  // The shadow offset counts on both sides: an offset of 4 makes the window 8 larger.
  INT32 ShadowGrowth = Own->GetShadow() ? 2 * static_cast<INT32>(ShadowOffset) : 0;
  INT32 TextWidth = MeasureTextWidth(Layout.Stripped, Layout.Stripped + Layout.StrippedLength, Paint);
  CWindow *Parent = Own->GetParent();
  if (Own->GetFitToContent()) {
    Layout.VerticalAlign = TEXT_VALIGN_BOTTOM;
    Layout.WrapMode = WrapMode();
    // The wrapping width comes from the parent, because this window's own width is a result of the
    // fitting. A window without a parent uses its own size.
    INT32 ParentWidth = Parent != nullptr ? Parent->GetWidth() : Own->GetWidth();
    INT32 ParentHeight = Parent != nullptr ? Parent->GetHeight() : Own->GetHeight();
    Layout.Left = static_cast<float>(HorizontalMargin + LeftInset);
    Layout.Top = static_cast<float>(VerticalMargin);
    Layout.Right = Layout.Left + static_cast<float>(ParentWidth - 2 * HorizontalMargin - RightInset);
    Layout.Bottom = static_cast<float>(VerticalMargin + ParentHeight - 2 * VerticalMargin);
    // FittedHeight counts lines in the layout, so the wrap mode and the box have to be set before
    // this.
    Own->SetHeight(FittedHeight() + ShadowGrowth);
    Own->SetWidth(2 * HorizontalMargin + TextWidth - RightInset + ShadowGrowth);
  } else if (Own->GetFitHeight()) {
    // Here the window keeps its width: the text wraps inside it and the height follows.
    Layout.WrapMode = WrapMode();
    Layout.VerticalAlign = TEXT_VALIGN_BOTTOM;
    Layout.Left = static_cast<float>(HorizontalMargin + LeftInset);
    Layout.Top = static_cast<float>(VerticalMargin);
    Layout.Right = static_cast<float>(HorizontalMargin + Own->GetWidth() - 2 * HorizontalMargin - RightInset);
    Layout.Bottom = static_cast<float>(VerticalMargin + Own->GetHeight() - 2 * VerticalMargin);
    Own->SetHeight(FittedHeight() + ShadowGrowth);
  } else if (Own->GetFitWidth()) {
    Own->SetWidth(2 * HorizontalMargin + TextWidth - RightInset + ShadowGrowth);
  }
  Own->Invalidate();
}

INT32 CText::FittedHeight() {
  // Three lines of 14 with a vertical margin of 5 give 42 + 10 + 4 = 56.
  return static_cast<INT32>(LayoutTextHeight(&Layout)) + 2 * VerticalMargin + 4;
}

VOID CText::Draw(SkCanvas *Target) {
  CWindow *Own = GetWindow();
  if (Own == nullptr || Target == nullptr) {
    return;
  }
  INT32 Width = Own->GetWidth();
  INT32 Height = Own->GetHeight();
  if (Text == nullptr || TextLength == 0) {
    // There are no lines to place the caret by, so it is drawn where the first character would
    // start. It takes the window's text colour.
    if (CaretVisible) {
      SkPaint CaretPaint;
      MeasuringPaint(&CaretPaint);
      CaretPaint.setColor(Own->GetColor());
      SkPaint::FontMetrics Metrics = {};
      CaretPaint.getFontMetrics(&Metrics);
      float X = static_cast<float>(LeftInset + HorizontalMargin);
      float Baseline = static_cast<float>(VerticalMargin) - Metrics.fAscent;
      Target->drawLine(X, Baseline, X, Baseline - kCaretHeight, CaretPaint);
    }
    return;
  }
  Layout.LineSpacingFactor = LineSpacingFactor;
  Layout.LineSpacingExtra = LineSpacingExtra;
  // Sets the box from the margins again on each draw, since Align moves its edges and the shifts
  // would otherwise add up.
  auto PlaceBox = [&](TEXT_LAYOUT *Target, float Shift) {
    Target->Left = static_cast<float>(HorizontalMargin + LeftInset) + Shift;
    Target->Top = static_cast<float>(VerticalMargin) + Shift;
    Target->Right = static_cast<float>(HorizontalMargin + LeftInset) + Shift +
                    static_cast<float>(Width - 2 * HorizontalMargin - RightInset);
    Target->Bottom = static_cast<float>(VerticalMargin + Height - 2 * VerticalMargin) + Shift;
  };
  auto Align = [&](TEXT_LAYOUT *Target) {
    // Counts lines, so the box, wrap mode and stripped text must be in place by now. The alignment
    // becomes a shift of Top, and the layout is then drawn top-aligned so that it isn't applied
    // twice. For a box from 0 to 100 and a text height of 42, centring gives Top 29 and bottom
    // alignment 58.
    float TextHeight = LayoutTextHeight(Target);
    if (VerticalAlign == TEXT_VALIGN_TOP) {
      Target->VerticalAlign = TEXT_VALIGN_TOP;
    } else if (VerticalAlign == TEXT_VALIGN_CENTRE) {
      Target->Top = Target->Top + (Target->Bottom - Target->Top - TextHeight) / 2;
      Target->VerticalAlign = TEXT_VALIGN_TOP;
    } else {
      Target->Top = Target->Bottom - TextHeight;
      Target->VerticalAlign = TEXT_VALIGN_TOP;
    }
    if (HorizontalAlign != TEXT_HALIGN_LEFT) {
      float TextWidth = static_cast<float>(
          MeasureTextWidth(Target->Stripped, Target->Stripped + Target->StrippedLength, *Target->Paint));
      // Right moves along with Left, so the wrapping width stays as the line count above used it.
      // In a window 200 wide, a text of 80 is centred from 60.
      float Span = Target->Right - Target->Left;
      Target->Left = HorizontalAlign == TEXT_HALIGN_CENTRE ? static_cast<float>(Width) / 2 - TextWidth / 2
                                                          : static_cast<float>(Width) - TextWidth;
      Target->Right = Target->Left + Span;
    }
  };

  // Drawn before the text, so that the text lies on top of it.
  if (Own->GetShadow()) {
    SkPaint ShadowPaint;
    MeasuringPaint(&ShadowPaint);
    ShadowPaint.setColor(ShadowColor);
    // Serves as both the blur radius and the shift of the shadow box: an offset of 5 gives 3. At
    // an offset of 2 or less there is no blur.
    float Radius = static_cast<float>(ShadowOffset) - 2;
    if (Radius > 0) {
      SkMaskFilter *Blur = SkBlurMaskFilter::Create(Radius, SkMaskFilter::kNormal_BlurStyle);
      ShadowPaint.setMaskFilter(Blur);
      if (Blur != nullptr) {
        // The paint holds its own reference to the filter, so the one from Create is dropped here.
        Blur->unref();
      }
    }
    // A separate layout with its own stripped copy, so the shadow's box and paint leave the
    // widget's layout alone. It has to be freed before the block ends, because the structure frees
    // nothing by itself.
    TEXT_LAYOUT Shadow = {};
    Shadow.LineSpacingFactor = LineSpacingFactor;
    Shadow.LineSpacingExtra = LineSpacingExtra;
    Shadow.WrapMode = MultiLine ? TEXT_WRAP_MULTI_WORDS : TEXT_WRAP_SINGLE_WORDS;
    SetLayoutText(&Shadow, Text, static_cast<UINT64>(TextLength), &ShadowPaint);
    PlaceBox(&Shadow, Radius);
    Align(&Shadow);
    LayoutAndDrawText(&Shadow, Target, Text, static_cast<UINT64>(TextLength), &ShadowPaint);
    FreeTextLayout(&Shadow);
  }

  Canvas = Target;
  MeasuringPaint(&Paint);
  Paint.setStyle(SkPaint::kFill_Style);
  Paint.setColor(Own->GetColor());
  if (Glow && GlowRadius > 0) {
    SkMaskFilter *Blur = SkBlurMaskFilter::Create(static_cast<SkScalar>(GlowRadius),
                                                  static_cast<SkMaskFilter::BlurStyle>(Own->GetTextBlurStyle()));
    Paint.setMaskFilter(Blur);
    if (Blur != nullptr) {
      Blur->unref();
    }
  }
  PlaceBox(&Layout, 0);
  // Records the box as it is before Align shifts it.
  DrawLeft = Layout.Left;
  DrawTop = Layout.Top;
  DrawRight = Layout.Right;
  DrawBottom = Layout.Bottom;
  Layout.WrapMode = WrapMode();
  // Done on each draw, which also picks up text changed in place under the same pointer. Align
  // must follow it, as it measures the new copy.
  SetLayoutText(&Layout, Text, static_cast<UINT64>(TextLength), &Paint);
  Align(&Layout);
  Layout.CaretVisible = CaretVisible;
  Layout.CaretPosition = CaretPosition;
  LayoutAndDrawText(&Layout, Target, Text, static_cast<UINT64>(TextLength), &Paint);
}

//
// CTooltip and the icon widget.
//

CTooltip::CTooltip(CWindow *Parent) : CWidget(Parent) {
  CWindow *Own = GetWindow();
  if (Own == nullptr) {
    return;
  }
  Own->SetFitHeight(1);
  TextWidget = PoolNew<CText>(Own);
  if (TextWidget != nullptr) {
    // The tooltip keeps the only reference of its text widget.
    TextWidget->TextSize = static_cast<INT32>(12 * gLayoutScaleY);
    CWindow *TextWindow = TextWidget->GetWindow();
    if (TextWindow != nullptr) {
      TextWindow->SetColor(0xFF000000);
      TextWindow->SetFitHeight(1);
      // With the fitted height this sets the wrapping width: SetText keeps the 300 and lets the
      // height grow with the lines.
      TextWindow->SetWidth(300);
    }
    TextWidget->VerticalAlign = TEXT_VALIGN_CENTRE;
  }
  Own->SetWidth(100);
  Own->SetHeight(100);
  Own->SetBackgroundColor(0xFFFFFFFF);
  Own->SetVisible(0);
}

CTooltip::~CTooltip() {
  // The tooltip's reference of its text; the text's window holds the other.
  if (TextWidget != nullptr) {
    TextWidget->Release();
  }
  // Freed after the release, because the text widget points into this copy.
  FreePoolAndClear(&TextCopy);
}

VOID CTooltip::SetTooltipText(const CHAR16 *NewText) {
  // NewText must not point into the present copy, which is gone before NewText is read.
  FreePoolAndClear(&TextCopy);
  if (NewText != nullptr) {
    UINTN Length = 0;
    while (NewText[Length] != 0) {
      Length++;
    }
    TextCopy = static_cast<CHAR16 *>(AllocateCopyPool((Length + 1) * sizeof(CHAR16), NewText));
  }
  if (TextWidget == nullptr) {
    return;
  }
  // Until this call the text widget still points at the freed copy, so nothing may draw it in
  // between; SetText replaces the pointer without reading the old text. If the copy failed,
  // TextCopy is null and the tooltip becomes empty.
  TextWidget->SetText(TextCopy);
  CWindow *Own = GetWindow();
  CWindow *TextWindow = TextWidget->GetWindow();
  if (Own != nullptr && TextWindow != nullptr) {
    // Read after SetText, which has fitted the text window's height. The 6 leaves a border of 3 on
    // each side, matching KeepTextInPlace.
    Own->SetWidth(TextWindow->GetWidth() + 6);
    Own->SetHeight(TextWindow->GetHeight() + 6);
    Own->Invalidate();
  }
}

VOID CTooltip::KeepTextInPlace() {
  CWindow *Own = GetWindow();
  CWindow *TextWindow = TextWidget != nullptr ? TextWidget->GetWindow() : nullptr;
  if (Own != nullptr && TextWindow != nullptr) {
    TextWindow->SetX(3);
    TextWindow->SetY(3);
    // The reverse of the sizing in SetTooltipText: a tooltip 306 wide gives the text 300.
    TextWindow->SetWidth(Own->GetWidth() - 6);
  }
}

CWidget *CreateIconWidget(CWindow *Parent) {
  CWidget *Icon = PoolNew<CWidget>(Parent);
  if (Icon == nullptr) {
    return nullptr;
  }
  CWindow *Own = Icon->GetWindow();
  if (Own != nullptr) {
    // Static, so the address passed on stays valid after this function returns.
    static const EFI_GUID kCursorProvider = GUI_CURSOR_IMAGE_GUID;
    Own->SetWidth(32);
    Own->SetHeight(32);
    Own->SetBackgroundImageById(&kCursorProvider, GUI_CURSOR_IMAGE_ID);
    Own->SetDrawBackgroundImage(1);
  }
  return Icon;
}

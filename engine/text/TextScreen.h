// The engine's text screen: an in-memory image of the console that every text-mode drawing
// primitive writes, flushed to the console's simple text output by difference; the console text
// mode, strings with colour escapes and double-width characters, wrapped and aligned strings,
// rectangles, boxes and frames, the text-mode key read and the small string utilities the engine
// shares.
#pragma once

#include <cstddef>

#include "engine/Keys.h"
#include "platform/Uefi/Uefi.h"

// Cells of a screen image: room for the largest geometry, 100 columns x 31 rows.
#define SCREEN_BUFFER_CELLS 3100
#define SCREEN_DEFAULT_COLUMNS 100
#define SCREEN_DEFAULT_ROWS 31
#define SCREEN_FALLBACK_COLUMNS 80
#define SCREEN_FALLBACK_ROWS 24

// Signatures of the live buffers and of a copy made by SaveScreenBuffer.
#define SCREEN_BUFFER_SIGNATURE_ACTIVE "SACT"
#define SCREEN_BUFFER_SIGNATURE_SAVED "SSAV"

// The value of a dirty-row bound that is not set.
#define SCREEN_DIRTY_NONE 0xFFFF

// Attributes this file writes: cleared cells, PutCharAtCell, shadows.
#define SCREEN_ATTRIBUTE_CLEAR 0x07
#define SCREEN_ATTRIBUTE_PUT_CHAR 0x0F
#define SCREEN_ATTRIBUTE_SHADOW 0x00

// The longest colour escape sequence: ESC, '[', 8 parameter characters, 'm'.
#define COLOR_ESCAPE_MAX_LENGTH 11
// A parameter of a colour escape sequence that the sequence does not give.
#define COLOR_ESCAPE_NOT_GIVEN 0xFF

#pragma pack(push, 1)
//
// One image of the text screen. Cells are addressed as row x gMaxColumns + column, so a narrower
// geometry packs its rows at its own stride and leaves the tail unused.
//
struct SCREEN_BUFFER {
  CHAR8 Signature[4];                       // "SACT" live, "SSAV" in a saved copy.
  UINT8 Attribute[SCREEN_BUFFER_CELLS];     // EFI text attribute per cell.
  CHAR16 Character[SCREEN_BUFFER_CELLS];    // Character per cell.
};
#pragma pack(pop)
static_assert(sizeof(SCREEN_BUFFER) == 9304);
static_assert(offsetof(SCREEN_BUFFER, Attribute) == 4);
static_assert(offsetof(SCREEN_BUFFER, Character) == 3104);

// Alignments of DrawAlignedStringAt.
enum : UINTN {
  TEXT_ALIGN_CENTER = 0,
  TEXT_ALIGN_LEFT = 1,
  TEXT_ALIGN_RIGHT = 2,
};

// Modes of ParseNumberString.
enum : UINTN {
  NUMBER_MODE_DECIMAL = 10,
  NUMBER_MODE_HEXADECIMAL = 16,
  NUMBER_MODE_SIGNED_DECIMAL = 32,
};

// The image every primitive draws into, and the image of what the console shows.
extern SCREEN_BUFFER *gActiveScreenBuffer;
extern SCREEN_BUFFER *gFlushScreenBuffer;
// The geometry in use: 100 x 31, or 80 x 24 on a console without a 100 x 31 mode.
extern UINTN gMaxColumns;
extern UINTN gMaxRows;
// Rows changed since the last flush; SCREEN_DIRTY_NONE in both when none. Drawing code widens
// the range (MarkScreenRowsDirty) before it flushes.
extern UINT16 gDirtyFirstRow;
extern UINT16 gDirtyLastRow;

//
// Buffers and console.
//

/**
  Frees any earlier buffers, allocates gFlushScreenBuffer zero-filled and gActiveScreenBuffer,
  and clears the active one.

  @retval EFI_SUCCESS           Both buffers exist.
  @retval EFI_OUT_OF_RESOURCES  An allocation failed; neither buffer is kept.
**/
[[nodiscard]] EFI_STATUS CreateScreenBuffers(VOID);

/** Signs the active buffer "SACT" and makes every cell a blank with attribute 7. **/
VOID ClearScreenBuffer(VOID);

/**
  ClearScreenBuffer, then (with ConOut) Reset(FALSE), SetAttribute(7) and ClearScreen; marks
  rows 0 to gMaxRows - 1 dirty. Does not flush.
**/
VOID ClearTextScreen(VOID);

/** A new pool copy of the active buffer signed "SSAV", or null when memory is short. **/
SCREEN_BUFFER *SaveScreenBuffer(VOID);

/**
  Puts a copy made by SaveScreenBuffer back on the screen and frees it: both buffers are
  zero-filled (so every row differs from the console image), the copy goes into the active
  buffer signed "SACT", every row is marked dirty and flushed. A null copy or one not signed
  "SSAV" is ignored (and not freed).
**/
VOID RestoreScreenBuffer(SCREEN_BUFFER *Copy);

/** Widens the dirty-row range to take in First to Last (in either order). **/
VOID MarkScreenRowsDirty(UINTN First, UINTN Last);

/**
  Writes the dirty rows that differ from the console image to ConOut, then copies them into the
  console image and resets the dirty range. Without ConOut, or with no dirty row on the screen,
  it does nothing. The bottom-right cell is never written, so the console never scrolls.
**/
VOID FlushScreenBuffer(VOID);

/**
  Resets ConOut and selects its mode of gMaxColumns x gMaxRows; where there is none (or SetMode
  fails), the geometry becomes 80 x 24 and mode 0 is set.

  @retval EFI_SUCCESS      A mode is set.
  @retval EFI_NOT_READY    There is no ConOut.
  @retval other            The status of SetMode(0).
**/
[[nodiscard]] EFI_STATUS SetConsoleTextMode(VOID);

//
// Drawing: every primitive writes gActiveScreenBuffer only and clips at the end of the screen
// image (gMaxRows x gMaxColumns cells).
//

/**
  Draws Text from (Column, Row) on; it runs on into the next rows rather than being cut at the
  row's end. Colour escape sequences recompute the attribute from Attribute; the glyph markers
  0xFFF0 and 0xFFF1 are skipped; a double-width character takes two cells.

  @param Attribute  The cells' attribute; 0 leaves the cells' attributes as they are.
**/
VOID DrawStringAt(UINTN Column, UINTN Row, const CHAR16 *Text, UINT8 Attribute);

/** Puts one character at a linear cell index with attribute 0x0F. **/
VOID PutCharAtCell(CHAR16 Character, UINTN Cell);

/**
  Wraps Text to Width columns and draws at most MaxLines of its lines on the rows from Row on.
  Draws nothing when memory is short.
**/
VOID DrawWrappedStringAt(UINTN Column, UINTN Row, UINTN Width, UINTN MaxLines, const CHAR16 *Text,
                         UINT8 Attribute);

/** Draws Text centred, left- or right-aligned (TEXT_ALIGN_*) between columns Left and Right. **/
VOID DrawAlignedStringAt(UINTN Left, UINTN Right, UINTN Row, UINTN Alignment, const CHAR16 *Text,
                         UINT8 Attribute);

/**
  Fills a rectangle with blanks of Attribute. It never covers the last row or the last column of
  the screen; one that starts at or past the last column draws nothing. A double-width character
  that the console shows just left of the rectangle is blanked, since the fill would cut it.
**/
VOID FillRectangle(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINT8 Attribute);

/** Draws a single-line box that takes the attributes already in its cells. **/
VOID DrawBox(UINTN Column, UINTN Row, UINTN Width, UINTN Height);

/** A filled rectangle, optionally with a box and a black shadow two columns right, one row down. **/
VOID DrawFrame(UINTN Column, UINTN Row, UINTN Width, UINTN Height, UINT8 Attribute, BOOLEAN WithBox,
               BOOLEAN WithShadow);

//
// Measuring and strings.
//

/** The column width of a string: its pixel width through the HII font divided by 19. **/
UINTN GetStringColumnWidth(const CHAR16 *Text);

/** The column width of one character. **/
UINTN GetCharColumnWidth(CHAR16 Character);

/** Whether a character's column width is 2. **/
BOOLEAN IsDoubleWidthChar(CHAR16 Character);

/** The number of leading characters of Text whose column widths add up to at most Columns. **/
UINT16 FitStringToWidth(const CHAR16 *Text, UINTN Columns);

/**
  Reads a colour escape sequence at Text: ESC '[', at most 8 parameter characters, 'm'.

  @param Intensity, Foreground, Background  Receive the parameters, COLOR_ESCAPE_NOT_GIVEN for
                                            those the sequence does not give.

  @return The index of the 'm' from the ESC (the sequence is the result + 1 characters long), or
          0 when Text holds no sequence there.
**/
UINTN ParseColorEscape(const CHAR16 *Text, UINT8 *Intensity, UINT8 *Foreground, UINT8 *Background);

/** Applies the parameters of a sequence to Attribute, the caller's attribute. **/
UINT8 ApplyColorEscape(UINT8 Attribute, UINT8 Intensity, UINT8 Foreground, UINT8 Background);

/**
  Wraps Text to Columns columns: lines end with LF, break at the last blank that fits (or are cut
  when there is none), and a line made by a wrap starts with the colour sequence that was last
  set before it.

  @param Columns    At least 2.
  @param LineCount  Receives the number of lines; may be null.

  @return A new string the caller frees, or null when Text is null or memory is short.
**/
CHAR16 *WrapStringToWidth(const CHAR16 *Text, UINTN Columns, UINTN *LineCount);

/** A copy of Text without colour escape sequences (ESC '[' or the literal text "\x1b["); null
    for null or when memory is short. **/
CHAR16 *StripEscapeSequences(const CHAR16 *Text);

/** New copies; null for null or when memory is short. **/
CHAR16 *DuplicateString(const CHAR16 *Text);
CHAR8 *DuplicateAsciiString(const CHAR8 *Text);
CHAR16 *AsciiToUnicodeString(const CHAR8 *Text);
/** A zero-filled ASCII copy holding the low byte of each character. **/
CHAR8 *UnicodeToAsciiString(const CHAR16 *Text);

/**
  Parses a number: NUMBER_MODE_DECIMAL, NUMBER_MODE_HEXADECIMAL, or NUMBER_MODE_SIGNED_DECIMAL
  (an optional leading '-' negates). Parsing stops at the first character that is no digit of
  the mode; any other mode, or a null Text, gives 0.
**/
UINT64 ParseNumberString(const CHAR16 *Text, UINTN Mode);

/** Formats Value into Buffer (room for 10 characters) with at least two digits. **/
CHAR16 *FormatTwoDigits(UINTN Value, CHAR16 *Buffer);

//
// Input.
//

/**
  Waits at most 50 ms for a key of the key-code protocol on the console-input handle and reads
  it. Repeats of the same key queued behind it (auto-repeat) are dropped; a different key found
  among them is kept and returned by the next call.

  @retval EFI_SUCCESS        Key holds the key.
  @retval EFI_NOT_READY      No key came within 50 ms, or only a report of the key state.
  @retval EFI_INVALID_PARAMETER  Key is null.
  @retval other              The status of HandleProtocol or of the read.
**/
[[nodiscard]] EFI_STATUS ReadTextModeKey(KEY_RECORD *Key);

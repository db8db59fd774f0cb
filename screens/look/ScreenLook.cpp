// The property tables of the board's look. Every page of the session shares the popup look (a
// black backdrop at alpha 70, the 0xFF2B2C2D band, white titles at 18 and texts at 14, buttons
// of 130 x 35 whose hover is grey 0xFF727271 and whose focus is the accent 0xFF1CECFE) and takes
// its pictures from the image provider's set by id.
#include "screens/look/ScreenLook.h"

// The same value as kSet below, which the property tables use. Change both together, or code that
// names the set through this constant would look in another set than the tables do.
const EFI_GUID gLookImageSetGuid = {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};
// The order matters to code that picks a font by index: entry 0 equals kRegularFont and entry 1
// equals kBoldFont below, and those copies have to change with these. The tables here do not refer
// to entry 2.
const EFI_GUID gLookFontGuids[3] = {
    {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}},
    {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}},
    {0xF1D5B606, 0xABF8, 0x4DD1, {0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1}},
};
const EFI_GUID gLookBootLogoFileGuid = {0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
const EFI_GUID gLookUhdPictureFileGuid = {0x88EAB212, 0xC64F, 0x4DE0, {0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC}};
const EFI_GUID gLookTextScreenFileGuid = {0x63819805, 0x67BB, 0x46EF, {0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4}};
const EFI_GUID gLookPlatformBadgeFileGuid = {0x5A3D8E21, 0x7F4C, 0x4B96, {0x9E, 0x1D, 0x3C, 0x8B, 0x2F, 0x6A, 0x7D, 0x50}};
const EFI_GUID gLookPlaceholderFileGuid = {0x2B6E4C1D, 0x8A5F, 0x4E37, {0x9C, 0x02, 0x6D, 0x1F, 0x3A, 0x8B, 0x7E, 0x45}};

// The numbers run in step with the row index: row i has 370 + i, 1800 + i and 1796 + i, so row 2
// has 372, 1802 and 1798. Moving a row without its numbers breaks that pattern. The last colour is
// the accent, written out as a literal.
const LOOK_TUNING_PROFILE gLookTuningProfiles[4] = {
    {370, 0xFF6CE55A, 1800, 1796},  // "Power Saving"
    {371, 0xFFFFFFFF, 1801, 1797},  // "Normal"
    {372, 0xFFFF0037, 1802, 1798},  // "NOVU Optimal"
    {373, 0xFF1CECFE, 1803, 1799},  // "Customized"
};

namespace {

// Stores the low Bytes bytes of Value, lowest first, and leaves the rest of the record's value
// zero. For example 1024, which is 0x400, becomes 00 04 00 00. Bytes may be at most 4, since a
// fifth step would shift a 32-bit number by 32, which C++ does not define.
constexpr LAYOUT_PROPERTY Number(UINT32 Node, UINT32 Code, UINT32 Value, unsigned Bytes = 4) {
  LAYOUT_PROPERTY P{Node, Code, {}};
  for (unsigned I = 0; I < Bytes; I++) P.Value[I] = (UINT8)(Value >> (8 * I));
  return P;
}
// Fills one byte. The bytes after it are zero, so reading the entry as a 32-bit number gives the
// same value.
constexpr LAYOUT_PROPERTY Byte(UINT32 Node, UINT32 Code, UINT8 Value) { return Number(Node, Code, Value, 1); }
// Fills two bytes, the width of the image and icon ids. As with Byte, the zeros behind them keep a
// 32-bit read correct.
constexpr LAYOUT_PROPERTY Word(UINT32 Node, UINT32 Code, UINT16 Value) { return Number(Node, Code, Value, 2); }
// Writes the GUID as it lies in memory on a little-endian machine: Data1, Data2 and Data3 lowest
// byte first, then Data4. Data1 of 0xCC5840D2 becomes D2 40 58 CC. The bytes are taken out one at
// a time because a constant expression cannot reinterpret the structure as a byte array.
constexpr LAYOUT_PROPERTY Guid(UINT32 Node, UINT32 Code, const EFI_GUID &G) {
  LAYOUT_PROPERTY P{Node, Code, {}};
  for (unsigned I = 0; I < 4; I++) P.Value[I] = (UINT8)(G.Data1 >> (8 * I));
  P.Value[4] = (UINT8)G.Data2;
  P.Value[5] = (UINT8)(G.Data2 >> 8);
  P.Value[6] = (UINT8)G.Data3;
  P.Value[7] = (UINT8)(G.Data3 >> 8);
  // Data4 is already a byte array, so it keeps its order and fills bytes 8 to 15.
  for (unsigned I = 0; I < 8; I++) P.Value[8 + I] = G.Data4[I];
  return P;
}
// These copies are constexpr, unlike the exported constants, so that Guid can read them in a
// constant expression and the tables can be laid down at compile time instead of being filled by
// start-up code.
constexpr EFI_GUID kSet = {0xCC5840D2, 0xD8EA, 0x459E, {0xBA, 0xF4, 0x34, 0x9A, 0xC7, 0x10, 0xEB, 0xBE}};
constexpr EFI_GUID kRegularFont = {0x10131007, 0x9EDD, 0x469F, {0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F}};
constexpr EFI_GUID kBoldFont = {0x5C617E2E, 0xB148, 0x41C2, {0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20}};

}  // namespace

// Runs of properties, written out as comma-separated entries.
#define END(n) Number(n, 0, 0)
// Gives four entries and does not end the node, so that more properties can follow before END. The
// casts on x and y let a negative position through as its two's complement bits: -1 is stored as
// FF FF FF FF and reads back as -1 when taken as signed.
#define RECT(n, x, y, w, h)                                                                      \
  Number(n, ITEM_ATTRIBUTE_X, (UINT32)(x)), Number(n, ITEM_ATTRIBUTE_Y, (UINT32)(y)),            \
      Number(n, ITEM_ATTRIBUTE_WIDTH, w), Number(n, ITEM_ATTRIBUTE_HEIGHT, h)
// The font is fixed to the regular one. A node in bold has to write its font, size and colour
// entries out, as 0x10005 does in ENGINE_ROW_STYLES. Like the other runs it has no comma at its
// end, so the user adds one.
#define TEXT(n, size, color)                                                                     \
  Guid(n, ITEM_ATTRIBUTE_FONT, kRegularFont), Number(n, ITEM_ATTRIBUTE_TEXT_SIZE, size),         \
      Number(n, ITEM_ATTRIBUTE_TEXT_COLOR, color)
// An image of the set in one state, or three states (normal, hover, focus at ids i, i+1, i+2).
#define IMAGE(n, id) Guid(n, ITEM_ATTRIBUTE_IMAGE_GUID, kSet), Word(n, ITEM_ATTRIBUTE_IMAGE_ID, id)
// Hover with focus has no picture of its own and shares the focus one: an id of 100 gives 100
// normal, 101 hover, 102 focus and 102 for both. The id passed in must therefore be the first of
// three consecutive pictures of the set. The brackets round id matter, because callers pass sums
// such as LOOK_IMAGE_FRONT_BUTTONS + 3.
#define IMAGES3(n, id)                                                                           \
  IMAGE(n, id), Guid(n, ITEM_ATTRIBUTE_HOVER_IMAGE_GUID, kSet),                                  \
      Word(n, ITEM_ATTRIBUTE_HOVER_IMAGE_ID, (UINT16)((id) + 1)),                                \
      Guid(n, ITEM_ATTRIBUTE_FOCUS_IMAGE_GUID, kSet),                                            \
      Word(n, ITEM_ATTRIBUTE_FOCUS_IMAGE_ID, (UINT16)((id) + 2)),                                \
      Guid(n, ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_GUID, kSet),                                      \
      Word(n, ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_ID, (UINT16)((id) + 2))
// The text colours of a control in its states: white, dark on the accent when focused, grey
// when disabled.
#define STATE_TEXT(n)                                                                            \
  Number(n, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_FOCUS_TEXT),                             \
      Number(n, ITEM_ATTRIBUTE_HOVER_TEXT_COLOR, LOOK_COLOR_TEXT),                               \
      Number(n, ITEM_ATTRIBUTE_HOVER_FOCUS_TEXT_COLOR, LOOK_COLOR_FOCUS_TEXT),                   \
      Number(n, ITEM_ATTRIBUTE_DISABLED_TEXT_COLOR, LOOK_COLOR_DISABLED_TEXT)
// The session's buttons: the face images and, under them, the same state colours as fills.
#define BUTTON_FACE(n, imageId)                                                                  \
  TEXT(n, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), STATE_TEXT(n), Byte(n, ITEM_ATTRIBUTE_TEXT_ALIGN, 1), \
      Number(n, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT),                             \
      Number(n, ITEM_ATTRIBUTE_HOVER_BACKGROUND, LOOK_COLOR_HOVER),                              \
      Number(n, ITEM_ATTRIBUTE_HOVER_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT), IMAGES3(n, imageId),  \
      Byte(n, ITEM_ATTRIBUTE_FOCUSABLE, 1)
// A complete node, END included, so nothing more can be added to it. A button of another size uses
// RECT, BUTTON_FACE and END instead, with a picture run that suits that size, as the search and
// favourites pages do.
#define BUTTON(n, x, y) RECT(n, x, y, LOOK_BUTTON_WIDTH, LOOK_BUTTON_HEIGHT), BUTTON_FACE(n, LOOK_IMAGE_BUTTON), END(n)
// Alpha is set on this node alone. The band, titles and buttons of the popups are nodes of their
// own without an alpha entry. The value is a single byte, hence Byte and not Number.
#define BACKDROP(n)                                                                              \
  RECT(n, 0, 0, 1024, 768), Number(n, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_BACKDROP),     \
      Byte(n, ITEM_ATTRIBUTE_ALPHA, LOOK_BACKDROP_ALPHA), END(n)
// Spans the full width, so a popup chooses only its top and height. The contents have to be placed
// to match: a band at 229 of height 350 ends at 579, and buttons at 534 end at 569, which leaves
// 10 below them.
#define BAND(n, y, h) RECT(n, 0, y, 1024, h), Number(n, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_BAND), END(n)
// The height is fixed at 10. The background colour 0 has an alpha of 0, so only the picture of the
// line is to be seen and not a filled bar.
#define SEPARATOR(n, x, y, w, id) RECT(n, x, y, w, 10), Number(n, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0), IMAGE(n, id), END(n)

// The boot pages' entries are light plates (LOOK_IMAGE_*_ENTRY) under the pages' dark-grey
// entry texts; the front page's text line sits on the light strip at the foot of its background.

// Row styles of the engine items (row, prompt and value node ids of the item rows), shared by
// the advanced pages and the search results: rows 816 wide, prompts white, subtitles in the
// accent, texts grey, value widgets 250 wide on the band colour with the accent on focus.
#define PROMPT(n, color) Number(n, ITEM_ATTRIBUTE_WIDTH, 540), Number(n, ITEM_ATTRIBUTE_HEIGHT, 30), \
  TEXT(n, LOOK_TEXT_SIZE, color), STATE_TEXT(n), Number(n, 333, 12), END(n)
// The box is 28 high, 2 less than the 30 of a row. Its normal fill is the band colour and its
// hover fill only a little lighter, while both focus states take the accent, with STATE_TEXT
// turning the text dark to stay readable on it. There is no X or Y entry, so the table leaves the
// position open.
#define VALUE(n, w) Number(n, ITEM_ATTRIBUTE_WIDTH, w), Number(n, ITEM_ATTRIBUTE_HEIGHT, 28), \
  TEXT(n, 13, LOOK_COLOR_TEXT), Number(n, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_BAND), \
  Number(n, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT), Number(n, ITEM_ATTRIBUTE_HOVER_BACKGROUND, 0xFF3A3B3C), \
  Number(n, ITEM_ATTRIBUTE_HOVER_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT), STATE_TEXT(n), END(n)
// A prompt of 540 and a value of 250 take 790 of the row's 816. The row's own fills are
// translucent so that the page shows through: focus is the accent at alpha 0x33, or 51 of 255,
// about a fifth, and hover is white at 0x14, or 20 of 255. The run ends its last node but not the
// table, so the user still adds END(0). Its ids start at 0x10000 and must not be used for anything
// else in the same table.
#define ENGINE_ROW_STYLES                                                                        \
  Number(0x10000, ITEM_ATTRIBUTE_WIDTH, 816), Number(0x10000, ITEM_ATTRIBUTE_HEIGHT, 30),        \
      Number(0x10000, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, 0x331CECFE),                              \
      Number(0x10000, ITEM_ATTRIBUTE_HOVER_BACKGROUND, 0x14FFFFFF), END(0x10000),                \
      PROMPT(0x10001, LOOK_COLOR_TEXT), PROMPT(0x10002, LOOK_COLOR_TEXT),                        \
      Number(0x10005, ITEM_ATTRIBUTE_WIDTH, 780), Number(0x10005, ITEM_ATTRIBUTE_HEIGHT, 30),    \
      Guid(0x10005, ITEM_ATTRIBUTE_FONT, kBoldFont), Number(0x10005, ITEM_ATTRIBUTE_TEXT_SIZE, 14), \
      Number(0x10005, ITEM_ATTRIBUTE_TEXT_COLOR, LOOK_COLOR_ACCENT), Number(0x10005, 333, 12), END(0x10005), \
      PROMPT(0x10006, LOOK_COLOR_LABEL), PROMPT(0x10009, LOOK_COLOR_TEXT), PROMPT(0x1000B, LOOK_COLOR_TEXT), \
      Number(0x10007, ITEM_ATTRIBUTE_WIDTH, 250), Number(0x10007, ITEM_ATTRIBUTE_HEIGHT, 28),    \
      TEXT(0x10007, 13, LOOK_COLOR_LABEL), END(0x10007),                                         \
      VALUE(0x1000F, 250), VALUE(0x10010, 250), VALUE(0x1000A, 250), VALUE(0x10012, 250),        \
      VALUE(0x1000C, 250),                                                                       \
      Number(0x10004, ITEM_ATTRIBUTE_WIDTH, 56), Number(0x10004, ITEM_ATTRIBUTE_HEIGHT, 26),     \
      Number(0x10004, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0xFF3A3B3C),                              \
      Number(0x10004, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT), END(0x10004),         \
      PROMPT(0x1000D, LOOK_COLOR_TEXT),                                                          \
      Number(0x1001D, ITEM_ATTRIBUTE_WIDTH, 780), Number(0x1001D, ITEM_ATTRIBUTE_HEIGHT, 30),    \
      TEXT(0x1001D, 16, LOOK_COLOR_ACCENT), Number(0x1001D, 333, 12), END(0x1001D),              \
      PROMPT(0x1001E, LOOK_COLOR_LABEL),                                                         \
      Number(30789, ITEM_ATTRIBUTE_WIDTH, 750), Number(30789, ITEM_ATTRIBUTE_HEIGHT, 10),        \
      Number(30789, ITEM_ATTRIBUTE_TEXT_COLOR, LOOK_COLOR_LABEL), IMAGE(30789, LOOK_IMAGE_ROW_SEPARATOR), END(30789)

// Everything is placed in page coordinates. The title starts 10 below the band's top at 229, the
// text runs from 279 to 519, and the buttons follow at 534. The first button ends at 520 + 130 =
// 650, which leaves 10 before the second at 660. END(0) closes the table, because its node id is
// 0.
const LAYOUT_PROPERTY gConfirmPopupProperties[] = {
    RECT(4096, 0, 0, 1024, 768), END(4096),
    BACKDROP(4097),
    BAND(4098, 229, 350),
    RECT(4099, 225, 239, 600, 30), TEXT(4099, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(4099),
    RECT(4100, 225, 279, 600, 240), TEXT(4100, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), END(4100),
    BUTTON(4101, 520, 534),
    BUTTON(4102, 660, 534),
    END(0),
};

// Nodes 0xA00E, 0xA010, 0xA00F and 0xA011 have sizes but no positions. Their heights 28, 24, 10
// and 240 with three spacings of 6 make 320, which fits the 360 of 0xA00D. A taller text area has
// to keep that sum in view, and the band and the buttons at 594 with it. The text area shows focus
// by turning its text to the accent, not by a fill.
const LAYOUT_PROPERTY gChangeReviewProperties[] = {
    RECT(0xA00A, 0, 0, 1024, 768), END(0xA00A),
    BACKDROP(0xA00B),
    BAND(0xA00C, 229, 410),
    RECT(0xA00D, 256, 239, 512, 360), Number(0xA00D, ITEM_ATTRIBUTE_VERTICAL_SPACING, 6), END(0xA00D),
    Number(0xA00E, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA00E, ITEM_ATTRIBUTE_HEIGHT, 28),
    TEXT(0xA00E, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(0xA00E),
    Number(0xA010, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA010, ITEM_ATTRIBUTE_HEIGHT, 24),
    TEXT(0xA010, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), END(0xA010),
    Number(0xA00F, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA00F, ITEM_ATTRIBUTE_HEIGHT, 10),
    Number(0xA00F, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_RULE), IMAGE(0xA00F, LOOK_IMAGE_POPUP_SEPARATOR),
    END(0xA00F),
    Number(0xA011, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA011, ITEM_ATTRIBUTE_HEIGHT, 240),
    TEXT(0xA011, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), Number(0xA011, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_ACCENT),
    END(0xA011),
    BUTTON(0xA012, 498, 594),
    BUTTON(0xA013, 638, 594),
    END(0),
};

// The ids are those of the change review, but they do not all mean the same: 0xA010 is the
// separator here and a text there. A node id therefore has a meaning only together with its table.
// The single button is 0xA013, at the place of the change review's second one.
const LAYOUT_PROPERTY gScreenshotDriveProperties[] = {
    RECT(0xA00A, 0, 0, 1024, 768), END(0xA00A),
    BACKDROP(0xA00B),
    BAND(0xA00C, 229, 410),
    RECT(0xA00D, 256, 239, 512, 340), Number(0xA00D, ITEM_ATTRIBUTE_VERTICAL_SPACING, 6), END(0xA00D),
    Number(0xA00E, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA00E, ITEM_ATTRIBUTE_HEIGHT, 28),
    TEXT(0xA00E, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(0xA00E),
    Number(0xA010, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA010, ITEM_ATTRIBUTE_HEIGHT, 10),
    Number(0xA010, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_RULE), IMAGE(0xA010, LOOK_IMAGE_POPUP_SEPARATOR),
    END(0xA010),
    Number(0xA011, ITEM_ATTRIBUTE_WIDTH, 512), Number(0xA011, ITEM_ATTRIBUTE_HEIGHT, 300),
    TEXT(0xA011, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), Number(0xA011, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_ACCENT),
    END(0xA011),
    BUTTON(0xA013, 638, 594),
    END(0),
};

// The band covers 80 to 680 and is split at 220: the 140 of node 15 above, and the 460 of node 22
// below. The positions of nodes 16 to 21 are small because they fit inside the 140 of node 15,
// down to the separator that ends at 130. The input field 17 has the same fill with and without
// focus, so its look does not jump when it is selected. The two buttons are 70 wide, too narrow
// for BUTTON, and so use BUTTON_FACE with the small pictures.
const LAYOUT_PROPERTY gSearchPageProperties[] = {
    RECT(12, 0, 0, 1024, 768), END(12),
    BACKDROP(13),
    BAND(14, 80, 600),
    RECT(15, 0, 80, 1024, 140), END(15),
    RECT(16, 110, 10, 200, 20), TEXT(16, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), END(16),
    RECT(17, 110, 30, 300, 30), TEXT(17, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT),
    Number(17, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0xFF1B1C1D), Number(17, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, 0xFF1B1C1D),
    Byte(17, ITEM_ATTRIBUTE_FRAME_STROKE, 1), Byte(17, ITEM_ATTRIBUTE_FOCUSABLE, 1), END(17),
    RECT(18, 250, 75, 70, 30), BUTTON_FACE(18, LOOK_IMAGE_SMALL_BUTTON), END(18),
    RECT(19, 330, 75, 70, 30), BUTTON_FACE(19, LOOK_IMAGE_SMALL_BUTTON), END(19),
    RECT(20, 460, 10, 420, 60), TEXT(20, 12, LOOK_COLOR_LABEL), END(20),
    SEPARATOR(21, 95, 120, 850, LOOK_IMAGE_SEARCH_SEPARATOR),
    RECT(22, 0, 220, 850, 460), END(22),
    RECT(23, 95, 0, 850, 460), Number(23, ITEM_ATTRIBUTE_VERTICAL_SPACING, 2), END(23),
    ENGINE_ROW_STYLES,
    END(0),
};

// The panel is the band colour at alpha 0xF0, 240 of 255, so a little of the page shows through.
// The list above it has the same size and a fully transparent fill, or it would hide the panel.
// Hover and focus change only the text colour. Keep both sizes equal when changing one.
const LAYOUT_PROPERTY gLanguagePopupProperties[] = {
    RECT(2, 0, 0, 250, 300), Number(2, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0xF02B2C2D), Byte(2, ITEM_ATTRIBUTE_FRAME_STROKE, 1),
    END(2),
    RECT(3, 0, 0, 250, 300), TEXT(3, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT),
    Number(3, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0x00000000), Number(3, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_ACCENT),
    Number(3, ITEM_ATTRIBUTE_HOVER_TEXT_COLOR, LOOK_COLOR_ACCENT), END(3),
    END(0),
};

// The date and time popup (nodes by local id): backdrop, band, title, text, the field columns.
const LAYOUT_PROPERTY gDateTimePopupProperties[] = {
    RECT(40960, 0, 0, 1024, 768), Number(40960, 354, 10), END(40960),
    BACKDROP(40961),
    BAND(40962, 216, 351),
    RECT(40963, 254, 224, 512, 26), TEXT(40963, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(40963),
    RECT(40964, 254, 251, 512, 40), TEXT(40964, LOOK_TEXT_SIZE, LOOK_COLOR_TEXT), END(40964),
    RECT(40965, 0, 306, 1024, 80), END(40965),
    RECT(40975, 0, 386, 1024, 80), END(40975),
    RECT(40984, 0, 512, 1024, 55), END(40984),
    END(0),
};

// The three columns start at 15, 143 and 624, and the strip under the tree starts at 626, 2 below
// the tree's end at 108 + 516. The three buttons are 126 wide with gaps of 2, and 3 x 126 + 2 x 2
// is exactly the 382 of their panel, so a wider button would no longer fit. The panel and the
// frame share one rectangle and have to move together.
const LAYOUT_PROPERTY gFavoritesPageProperties[] = {
    RECT(0x9800, 0, 0, 1024, 768), END(0x9800),
    BACKDROP(0x9801),
    RECT(0x9802, 0, 54, 1024, 649), IMAGE(0x9802, LOOK_IMAGE_FAVORITES_PANEL), END(0x9802),
    RECT(0x9803, 0, 54, 1024, 649), IMAGE(0x9803, LOOK_IMAGE_FAVORITES_FRAME), END(0x9803),
    RECT(0x9804, 14, 82, 300, 24), TEXT(0x9804, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(0x9804),
    RECT(0x9805, 624, 82, 380, 24), TEXT(0x9805, LOOK_TITLE_TEXT_SIZE, LOOK_COLOR_TEXT), END(0x9805),
    RECT(0x9806, 15, 108, 127, 550), END(0x9806),
    RECT(0x9807, 0, 0, 127, 550), Number(0x9807, ITEM_ATTRIBUTE_VERTICAL_SPACING, 2), END(0x9807),
    RECT(0x9809, 143, 108, 469, 516), END(0x9809),
    RECT(0x980E, 143, 626, 469, 31), END(0x980E),
    RECT(0x9810, 4, 2, 28, 28), IMAGES3(0x9810, LOOK_IMAGE_TREE_PAGE_UP), Byte(0x9810, ITEM_ATTRIBUTE_FOCUSABLE, 1),
    END(0x9810),
    RECT(0x9811, 36, 2, 28, 28), IMAGES3(0x9811, LOOK_IMAGE_TREE_PAGE_DOWN), Byte(0x9811, ITEM_ATTRIBUTE_FOCUSABLE, 1),
    END(0x9811),
    RECT(0x9812, 380, 2, 28, 28), IMAGES3(0x9812, LOOK_IMAGE_EXPAND_NORMAL), Byte(0x9812, ITEM_ATTRIBUTE_FOCUSABLE, 1),
    END(0x9812),
    RECT(0x9813, 412, 6, 57, 20), TEXT(0x9813, 12, LOOK_COLOR_LABEL), END(0x9813),
    RECT(0x980B, 624, 108, 382, 357), END(0x980B),
    RECT(0x980C, 0, 0, 382, 357), Number(0x980C, ITEM_ATTRIBUTE_VERTICAL_SPACING, 2), END(0x980C),
    RECT(0x980F, 624, 466, 382, 32), END(0x980F),
    RECT(0x9819, 623, 624, 382, 35), Number(0x9819, ITEM_ATTRIBUTE_HORIZONTAL_SPACING, 2), END(0x9819),
    RECT(0x9814, 0, 0, 126, 35), BUTTON_FACE(0x9814, LOOK_IMAGE_FAVORITES_BUTTON), END(0x9814),
    RECT(0x9815, 128, 0, 126, 35), BUTTON_FACE(0x9815, LOOK_IMAGE_FAVORITES_BUTTON), END(0x9815),
    RECT(0x9816, 256, 0, 126, 35), BUTTON_FACE(0x9816, LOOK_IMAGE_FAVORITES_BUTTON), END(0x9816),
    RECT(0x9820, 623, 515, 26, 26), IMAGE(0x9820, LOOK_IMAGE_HELP_ICON), END(0x9820),
    RECT(0x981A, 657, 516, 349, 100), TEXT(0x981A, 12, LOOK_COLOR_HELP), END(0x981A),
    // Built nodes: left-list buttons, tree rows and favourites rows.
    Number(0x9808, ITEM_ATTRIBUTE_WIDTH, 127), Number(0x9808, ITEM_ATTRIBUTE_HEIGHT, 30),
    TEXT(0x9808, 13, LOOK_COLOR_TEXT), STATE_TEXT(0x9808), Number(0x9808, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT),
    Number(0x9808, ITEM_ATTRIBUTE_HOVER_BACKGROUND, LOOK_COLOR_HOVER), END(0x9808),
    Number(0x981F, ITEM_ATTRIBUTE_WIDTH, 460), Number(0x981F, ITEM_ATTRIBUTE_HEIGHT, 23), TEXT(0x981F, 13, LOOK_COLOR_TEXT),
    Number(0x981F, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_ACCENT), END(0x981F),
    Number(0x981E, ITEM_ATTRIBUTE_WIDTH, 460), Number(0x981E, ITEM_ATTRIBUTE_HEIGHT, 23), TEXT(0x981E, 13, LOOK_COLOR_LABEL),
    Number(0x981E, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_ACCENT), END(0x981E),
    Number(0x980D, ITEM_ATTRIBUTE_WIDTH, 378), Number(0x980D, ITEM_ATTRIBUTE_HEIGHT, 26), TEXT(0x980D, 13, LOOK_COLOR_TEXT),
    STATE_TEXT(0x980D), Number(0x980D, ITEM_ATTRIBUTE_FOCUS_BACKGROUND, LOOK_COLOR_ACCENT),
    Number(0x980D, ITEM_ATTRIBUTE_HOVER_BACKGROUND, 0xFF3A3B3C), END(0x980D),
    END(0),
};

// The picture offsets go up by 3 because IMAGES3 uses three ids for each button, so the fifth
// button takes offsets 12 to 14. Four buttons of 195 with three gaps of 17 need 831 of the 844
// available. A fifth on the same line would need 1043 and does not fit.
const LAYOUT_PROPERTY gFrontPageProperties[] = {
    RECT(256, 0, 0, 1024, 768), END(256),
    RECT(257, 0, 0, 1024, 768), IMAGE(257, LOOK_IMAGE_FRONT_PAGE), END(257),
    RECT(258, 90, 105, 844, 508), Number(258, ITEM_ATTRIBUTE_HORIZONTAL_SPACING, 17), END(258),
    RECT(259, 90, 705, 844, 20), TEXT(259, 14, LOOK_COLOR_DARK_TEXT), END(259),
    RECT(260, 90, 50, 400, 60), TEXT(260, 50, LOOK_COLOR_TEXT), END(260),
    Number(261, ITEM_ATTRIBUTE_WIDTH, 195), Number(261, ITEM_ATTRIBUTE_HEIGHT, 122), IMAGES3(261, LOOK_IMAGE_FRONT_BUTTONS + 0), END(261),
    Number(262, ITEM_ATTRIBUTE_WIDTH, 195), Number(262, ITEM_ATTRIBUTE_HEIGHT, 122), IMAGES3(262, LOOK_IMAGE_FRONT_BUTTONS + 3), END(262),
    Number(263, ITEM_ATTRIBUTE_WIDTH, 195), Number(263, ITEM_ATTRIBUTE_HEIGHT, 122), IMAGES3(263, LOOK_IMAGE_FRONT_BUTTONS + 6), END(263),
    Number(264, ITEM_ATTRIBUTE_WIDTH, 195), Number(264, ITEM_ATTRIBUTE_HEIGHT, 122), IMAGES3(264, LOOK_IMAGE_FRONT_BUTTONS + 9), END(264),
    Number(265, ITEM_ATTRIBUTE_WIDTH, 195), Number(265, ITEM_ATTRIBUTE_HEIGHT, 122), IMAGES3(265, LOOK_IMAGE_FRONT_BUTTONS + 12), END(265),
    END(0),
};

// Focus and hover keep the dark text, since the plates stay light in those states and the white of
// STATE_TEXT's hover would be hard to read. The states are told apart by the pictures, so id must
// start a run of three.
#define BOOT_ENTRY(n, id)                                                                        \
  Number(n, ITEM_ATTRIBUTE_WIDTH, 530), Number(n, ITEM_ATTRIBUTE_HEIGHT, 50), TEXT(n, 20, LOOK_COLOR_DARK_TEXT), \
      Number(n, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_DARK_TEXT), Number(n, ITEM_ATTRIBUTE_HOVER_TEXT_COLOR, LOOK_COLOR_DARK_TEXT), \
      Number(n, 333, 64), IMAGES3(n, id), END(n)

// The ids here share numbers with ENGINE_ROW_STYLES: 65536 is 0x10000, and 65541 is 0x10005, which
// is a subtitle there and a button in the left column here. The two sets must not be put in one
// table. In the entry list, nine entries of 50 with eight gaps of 8 take 514 of the 568, and a
// tenth would need 572.
const LAYOUT_PROPERTY gBootPriorityPageProperties[] = {
    RECT(65536, 0, 0, 1024, 768), END(65536),
    RECT(65537, 0, 0, 1024, 768), IMAGE(65537, LOOK_IMAGE_BOOT_PAGES), END(65537),
    RECT(65538, 40, 80, 48, 48), IMAGES3(65538, LOOK_IMAGE_EXIT), Byte(65538, ITEM_ATTRIBUTE_FOCUSABLE, 1), END(65538),
    RECT(65539, 100, 80, 400, 48), TEXT(65539, 40, LOOK_COLOR_BOOT_TITLE), END(65539),
    RECT(65540, 0, 140, 320, 568), END(65540),
    Number(65541, ITEM_ATTRIBUTE_WIDTH, 320), Number(65541, ITEM_ATTRIBUTE_HEIGHT, 40), TEXT(65541, 16, LOOK_COLOR_DARK_TEXT),
    Number(65541, ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR, LOOK_COLOR_DARK_TEXT), IMAGES3(65541, LOOK_IMAGE_BOOT_ORDER), END(65541),
    RECT(65542, 340, 130, 580, 568), Number(65542, ITEM_ATTRIBUTE_VERTICAL_SPACING, 8), END(65542),
    BOOT_ENTRY(0x1000B, LOOK_IMAGE_FLOPPY_ENTRY),
    BOOT_ENTRY(0x10007, LOOK_IMAGE_DISK_ENTRY),
    BOOT_ENTRY(0x1000A, LOOK_IMAGE_OPTICAL_ENTRY),
    BOOT_ENTRY(0x10008, LOOK_IMAGE_USB_ENTRY),
    END(0),
};

// Exit button, title and entry list have the same rectangles as on the boot priority page, so the
// two pages line up; keep them equal. There is no left column, and one entry style with the disk
// picture is the only one defined.
const LAYOUT_PROPERTY gBootOverridePageProperties[] = {
    RECT(16, 0, 0, 1024, 768), END(16),
    RECT(17, 0, 0, 1024, 768), IMAGE(17, LOOK_IMAGE_BOOT_PAGES), END(17),
    RECT(18, 40, 80, 48, 48), IMAGES3(18, LOOK_IMAGE_EXIT), Byte(18, ITEM_ATTRIBUTE_FOCUSABLE, 1), END(18),
    RECT(19, 100, 80, 400, 48), TEXT(19, 40, LOOK_COLOR_BOOT_TITLE), END(19),
    RECT(22, 340, 130, 580, 568), Number(22, ITEM_ATTRIBUTE_VERTICAL_SPACING, 8), END(22),
    BOOT_ENTRY(23, LOOK_IMAGE_DISK_ENTRY),
    END(0),
};

// Unlike BOOT_ENTRY, these rows have white text that turns dark on focus, so they use STATE_TEXT
// and need pictures that are dark in the normal and hover states and light on focus.
#define BOOT_ROW(n, id)                                                                          \
  Number(n, ITEM_ATTRIBUTE_WIDTH, 271), Number(n, ITEM_ATTRIBUTE_HEIGHT, 54), TEXT(n, 12, LOOK_COLOR_TEXT), \
      STATE_TEXT(n), Number(n, 333, 58), IMAGES3(n, id), END(n)

// The boot-priority rows of the simplified page, by device kind.
const LAYOUT_PROPERTY gSimplifiedBootRowProperties[] = {
    BOOT_ROW(47229, LOOK_IMAGE_FLOPPY_ROW),
    BOOT_ROW(47230, LOOK_IMAGE_DISK_ROW),
    BOOT_ROW(47231, LOOK_IMAGE_OPTICAL_ROW),
    BOOT_ROW(47233, LOOK_IMAGE_USB_ROW),
    END(0),
};

// The odd size gives the point a middle pixel with 10 on either side. That equals the chart's
// origin of 10, so a point centred on the edge of the graph still lies inside the chart.
#define CURVE_POINT(n) Number(n, ITEM_ATTRIBUTE_WIDTH, 21), Number(n, ITEM_ATTRIBUTE_HEIGHT, 21), IMAGES3(n, LOOK_IMAGE_CURVE_POINT_NORMAL), END(n)

// The fan-curve chart: the chart (origin 10, 10; the curve's fill is drawn over the 495 x 246
// graph, the chart less twice the origin) and its five points.
// The fan rows of the simplified page: row panel, animated fan icon, name and speed.
const LAYOUT_PROPERTY gSimplifiedFanRowProperties[] = {
    Number(47181, ITEM_ATTRIBUTE_WIDTH, 150), Number(47181, ITEM_ATTRIBUTE_HEIGHT, 44), END(47181),
    RECT(47182, 4, 4, 36, 36), IMAGE(47182, LOOK_IMAGE_FAN_STOPPED), END(47182),
    RECT(47183, 46, 5, 100, 16), TEXT(47183, 12, LOOK_COLOR_LABEL), END(47183),
    RECT(47184, 46, 23, 100, 16), TEXT(47184, 12, LOOK_COLOR_TEXT), END(47184),
    END(0),
};

// Because the picture id is left out, FindLookProperty gives null for ITEM_ATTRIBUTE_IMAGE_ID on
// node 0xE000 while the set's GUID is found. Using IMAGE here in place of Guid would add the id.
const LAYOUT_PROPERTY gFanChartProperties[] = {
    RECT(0xE000, 0, 0, 515, 266), Number(0xE000, ITEM_ATTRIBUTE_LEFT_MARGIN, 10), Number(0xE000, ITEM_ATTRIBUTE_TOP_MARGIN, 10),
    Number(0xE000, ITEM_ATTRIBUTE_BACKGROUND_COLOR, 0xFF1B1C1D), Number(0xE000, ITEM_ATTRIBUTE_TEXT_COLOR, LOOK_COLOR_ACCENT),
    // Only the set: the chart draws image LOOK_IMAGE_CURVE_FILL of it stretched under the curve;
    // an id here would also make it the chart's background.
    Guid(0xE000, ITEM_ATTRIBUTE_IMAGE_GUID, kSet), END(0xE000),
    CURVE_POINT(0xE001), CURVE_POINT(0xE002), CURVE_POINT(0xE003), CURVE_POINT(0xE004), CURVE_POINT(0xE005),
    END(0),
};

// A whole table, END(0) included, so nothing may follow it in the initialiser. It takes five
// consecutive ids from root: 30774 gives 30774 to 30778. The code picture covers 10 to 91 across,
// and the text starts at 101, 10 further on. The text is black, for the popup's own background.
#define FAQ_POPUP(root)                                                                           \
  RECT(root, 700, 609, 300, 100), END(root),                                                      \
      RECT(root + 1, 0, 0, 300, 100), Number(root + 1, ITEM_ATTRIBUTE_BACKGROUND_COLOR, LOOK_COLOR_FAQ_BACKGROUND), \
      END(root + 1), RECT(root + 2, 0, 0, 300, 100), END(root + 2),                               \
      RECT(root + 3, 10, 10, 81, 81), IMAGE(root + 3, LOOK_IMAGE_FAQ_CODE), END(root + 3),        \
      RECT(root + 4, 101, 10, 190, 80), TEXT(root + 4, 12, 0xFF000000), END(root + 4), END(0)

// The same popup is made twice because the advanced and the simplified page number their nodes
// differently. A change in FAQ_POPUP reaches both.
const LAYOUT_PROPERTY gAdvancedFaqPopupProperties[] = {FAQ_POPUP(30774)};
const LAYOUT_PROPERTY gSimplifiedFaqPopupProperties[] = {FAQ_POPUP(47244)};

// Row styles of the advanced pages' templates: page background, submenu arrow, back row and the
// value column.
const LAYOUT_PROPERTY gAdvancedRowProperties[] = {
    RECT(30749, 0, 0, 837, 466), IMAGE(30749, LOOK_IMAGE_ADVANCED_PAGE), END(30749),
    RECT(30750, 0, 5, 837, 456), Number(30750, ITEM_ATTRIBUTE_VERTICAL_SPACING, 1), END(30750),
    RECT(30790, 796, 7, 16, 16), IMAGE(30790, LOOK_IMAGE_SUBMENU_ARROW), END(30790),
    RECT(30791, 8, 3, 24, 24), IMAGE(30791, LOOK_IMAGE_BACK_ROW), END(30791),
    Number(30783, ITEM_ATTRIBUTE_WIDTH, 250), Number(30783, ITEM_ATTRIBUTE_HEIGHT, 30), TEXT(30783, 13, LOOK_COLOR_TEXT),
    STATE_TEXT(30783), END(30783),
    ENGINE_ROW_STYLES,
    END(0),
};

// A label and a value cell are 16 high each, so the pair takes 32 of a row's 40. The wide cell is
// 156, two narrow ones of 78, which lets the last row fill the line alone.
#define MONITOR_CELL(n, w, color) Number(n, ITEM_ATTRIBUTE_WIDTH, w), Number(n, ITEM_ATTRIBUTE_HEIGHT, 16), TEXT(n, 12, color), END(n)

// The hardware-monitor panel: header, rows of 78 (156 for the odd last row) x 40, grey labels,
// white values, and the separator between sections.
const LAYOUT_PROPERTY gHardwareMonitorRowProperties[] = {
    RECT(30755, 0, 0, 180, 608), END(30755),
    Number(30756, ITEM_ATTRIBUTE_WIDTH, 160), Number(30756, ITEM_ATTRIBUTE_HEIGHT, 28), END(30756),
    Number(30759, ITEM_ATTRIBUTE_WIDTH, 160), Number(30759, ITEM_ATTRIBUTE_HEIGHT, 24), TEXT(30759, 14, LOOK_COLOR_ACCENT),
    END(30759),
    Number(30760, ITEM_ATTRIBUTE_WIDTH, 78), Number(30760, ITEM_ATTRIBUTE_HEIGHT, 40), END(30760),
    Number(30761, ITEM_ATTRIBUTE_WIDTH, 156), Number(30761, ITEM_ATTRIBUTE_HEIGHT, 40), END(30761),
    MONITOR_CELL(30762, 78, LOOK_COLOR_LABEL), MONITOR_CELL(30763, 156, LOOK_COLOR_LABEL),
    MONITOR_CELL(30764, 78, LOOK_COLOR_TEXT), MONITOR_CELL(30765, 156, LOOK_COLOR_TEXT),
    Number(30766, ITEM_ATTRIBUTE_WIDTH, 160), Number(30766, ITEM_ATTRIBUTE_HEIGHT, 10),
    IMAGE(30766, LOOK_IMAGE_MONITOR_SEPARATOR), END(30766),
    END(0),
};

// The flash utility's pictures: background, header mark and header, and the section icons.
const LAYOUT_PROPERTY gFlashUtilityImageProperties[] = {
    RECT(702465, 0, 0, 1024, 768), IMAGE(702465, LOOK_IMAGE_FLASH_PAGE), END(702465),
    RECT(702466, 19, 15, 67, 14), IMAGE(702466, LOOK_IMAGE_FLASH_HEADER_MARK), END(702466),
    RECT(702467, 105, 14, 360, 19), IMAGE(702467, LOOK_IMAGE_FLASH_HEADER), END(702467),
    RECT(702469, 47, 108, 17, 17), IMAGE(702469, LOOK_IMAGE_FLASH_FIRMWARE_ICON), END(702469),
    RECT(702481, 0, 5, 18, 18), IMAGE(702481, LOOK_IMAGE_FLASH_STORAGE_ICON), END(702481),
    RECT(702488, 20, 11, 17, 17), IMAGE(702488, LOOK_IMAGE_FLASH_FILE_ICON), END(702488),
    RECT(702494, 4, 5, 26, 26), IMAGE(702494, LOOK_IMAGE_HELP_ICON), END(702494),
    END(0),
};

// The rows hold only a name and a pointer, so the length of a table is lost here and a reader has
// to go by its END(0). A new table is not picked up by itself: it needs a row in this list.
const LOOK_PROPERTY_TABLE gLookPropertyTables[] = {
    {"confirmation popup", gConfirmPopupProperties},
    {"change review", gChangeReviewProperties},
    {"screenshot drive", gScreenshotDriveProperties},
    {"search page", gSearchPageProperties},
    {"language popup", gLanguagePopupProperties},
    {"date and time popup", gDateTimePopupProperties},
    {"favourites page", gFavoritesPageProperties},
    {"front page", gFrontPageProperties},
    {"boot priority page", gBootPriorityPageProperties},
    {"boot override page", gBootOverridePageProperties},
    {"simplified boot rows", gSimplifiedBootRowProperties},
    {"simplified fan rows", gSimplifiedFanRowProperties},
    {"fan chart", gFanChartProperties},
    {"advanced FAQ popup", gAdvancedFaqPopupProperties},
    {"simplified FAQ popup", gSimplifiedFaqPopupProperties},
    {"advanced rows", gAdvancedRowProperties},
    {"hardware monitor", gHardwareMonitorRowProperties},
    {"flash utility pictures", gFlashUtilityImageProperties},
};
// Counted from the array itself, so it follows when a row is added. This works only where the
// array's size is known, which is why the count is exported along with it.
const UINTN gLookPropertyTableCount = sizeof(gLookPropertyTables) / sizeof(gLookPropertyTables[0]);

// A linear search for the node's run of entries and then for the code inside it. In the
// confirmation popup, node 4101 with ITEM_ATTRIBUTE_X gives the entry holding 520. The result
// points into the table and must not be freed. Only the node's first run is searched, so its
// entries have to stay together: a property added in a second run further down would not be found.
const LAYOUT_PROPERTY *FindLookProperty(const LAYOUT_PROPERTY *Table, UINT32 NodeId, UINT32 Code) {
  // Node id 0 marks the end of a table and is never a node, so it is turned away before the
  // search.
  if (Table == nullptr || NodeId == 0) return nullptr;
  // Stops at the node's first entry or at the end mark. Without a closing END(0) an unknown node
  // id would carry this loop past the end of the array.
  const LAYOUT_PROPERTY *Entry = Table;
  while (Entry->NodeId != 0 && Entry->NodeId != NodeId) Entry++;
  // When the node was not found, Entry stands on the end mark, whose id 0 differs from NodeId, so
  // this loop does not run. Otherwise it ends at the node's Code 0 entry, and asking for code 0
  // therefore gives null.
  for (; Entry->NodeId == NodeId && Entry->Code != 0; Entry++) {
    if (Entry->Code == Code) return Entry;
  }
  return nullptr;
}

// The reverse of Number: the bytes 00 04 00 00 give 1024. It also suits entries made by Byte and
// Word, whose remaining bytes are zero, but for a GUID it gives only Data1. Positions are signed,
// so the caller has to convert the result back to a signed type. Property is read without a test,
// so a null from FindLookProperty must be caught first.
UINT32 LookPropertyNumber(const LAYOUT_PROPERTY *Property) {
  // Each byte is widened to UINT32 before the shift. A plain UINT8 would become a signed int, and
  // an alpha of 0xFF shifted by 24 does not fit in one.
  return (UINT32)Property->Value[0] | (UINT32)Property->Value[1] << 8 | (UINT32)Property->Value[2] << 16 |
         (UINT32)Property->Value[3] << 24;
}

// The property record of the static layout tables and the attribute codes that the board's
// property tables use. A property table is an array of LAYOUT_PROPERTY: the properties of one
// node are consecutive entries with its NodeId, ended by an entry of that NodeId with Code 0;
// the table ends with an entry whose NodeId is 0. Positions and sizes are for 1024 x 768.
#pragma once

#include "platform/Uefi/Uefi.h"
// The record itself is the layout tree's: the look's tables are what its pages are built from.
#include "screens/layout/LayoutTree.h"

static_assert(offsetof(LAYOUT_PROPERTY, Value) == 8);

// The item attribute codes the property tables use (the GUI toolkit's ITEM_ATTRIBUTE values).
enum ITEM_ATTRIBUTE : UINT32 {
  ITEM_ATTRIBUTE_X = 301,                    // 32-bit signed, scaled by the layout's x factor.
  ITEM_ATTRIBUTE_Y = 302,                    // 32-bit signed, y factor.
  ITEM_ATTRIBUTE_WIDTH = 303,                // 32-bit, x factor.
  ITEM_ATTRIBUTE_HEIGHT = 304,               // 32-bit, y factor.
  ITEM_ATTRIBUTE_TEXT_COLOR = 305,           // ARGB, normal text.
  ITEM_ATTRIBUTE_BACKGROUND_COLOR = 306,     // ARGB, normal background.
  ITEM_ATTRIBUTE_FONT = 309,                 // 16-byte font-file GUID.
  ITEM_ATTRIBUTE_TEXT_SIZE = 310,            // 32-bit, y factor.
  ITEM_ATTRIBUTE_TEXT_ALIGN = 312,           // 8-bit: 0 start, 1 centre, 2 end.
  ITEM_ATTRIBUTE_FOCUS_TEXT_COLOR = 314,
  ITEM_ATTRIBUTE_DISABLED_TEXT_COLOR = 315,
  ITEM_ATTRIBUTE_HOVER_TEXT_COLOR = 316,
  ITEM_ATTRIBUTE_HOVER_FOCUS_TEXT_COLOR = 317,
  ITEM_ATTRIBUTE_ALPHA = 329,                // 8-bit window alpha.
  ITEM_ATTRIBUTE_FOCUSABLE = 335,            // 8-bit flag.
  ITEM_ATTRIBUTE_FOCUS_BACKGROUND = 336,
  ITEM_ATTRIBUTE_HOVER_BACKGROUND = 337,
  ITEM_ATTRIBUTE_HOVER_FOCUS_BACKGROUND = 338,
  ITEM_ATTRIBUTE_DISABLED_BACKGROUND = 339,
  ITEM_ATTRIBUTE_LEFT_MARGIN = 342,
  ITEM_ATTRIBUTE_TOP_MARGIN = 343,
  ITEM_ATTRIBUTE_HORIZONTAL_SPACING = 344,
  ITEM_ATTRIBUTE_VERTICAL_SPACING = 345,
  ITEM_ATTRIBUTE_IMAGE_GUID = 367,           // Image reference (GUID, id) of the normal state.
  ITEM_ATTRIBUTE_FOCUS_IMAGE_GUID = 368,
  ITEM_ATTRIBUTE_HOVER_IMAGE_GUID = 370,
  ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_GUID = 371,
  ITEM_ATTRIBUTE_IMAGE_ID = 372,             // 16-bit ids of the same four references.
  ITEM_ATTRIBUTE_FOCUS_IMAGE_ID = 373,
  ITEM_ATTRIBUTE_HOVER_IMAGE_ID = 375,
  ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_ID = 376,
  ITEM_ATTRIBUTE_ICON_GUID = 377,            // Icon reference (GUID, id), normal state; ids at 382.
  ITEM_ATTRIBUTE_ICON_ID = 382,
  ITEM_ATTRIBUTE_FRAME_FILL = 393,           // 8-bit flags.
  ITEM_ATTRIBUTE_FRAME_STROKE = 394,
};

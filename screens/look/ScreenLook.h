// The board's look: the theme's colours and sizes, the image ids of the image provider and the
// property tables of the static pages (positions, fonts, colours, images and their hover and focus
// states, row styles). The pages' builders hand these tables to ApplyLayoutProperties.
#pragma once

#include "platform/Uefi/Uefi.h"
#include "screens/look/LayoutProperty.h"

// Colours of the dark theme.
constexpr UINT32 LOOK_COLOR_ACCENT = 0xFF1CECFE;      // Focus and hover accent of every control.
constexpr UINT32 LOOK_COLOR_HOVER = 0xFF727271;       // Hover background of buttons.
constexpr UINT32 LOOK_COLOR_BAND = 0xFF2B2C2D;        // Band of every popup.
constexpr UINT32 LOOK_COLOR_BACKDROP = 0xFF000000;    // Popup backdrop, drawn at LOOK_BACKDROP_ALPHA.
constexpr UINT8 LOOK_BACKDROP_ALPHA = 70;
constexpr UINT32 LOOK_COLOR_TEXT = 0xFFFFFFFF;
constexpr UINT32 LOOK_COLOR_FOCUS_TEXT = 0xFF0C2326;  // Text on the accent.
constexpr UINT32 LOOK_COLOR_DISABLED_TEXT = 0xFF727271;
constexpr UINT32 LOOK_COLOR_LABEL = 0xFF9FA0A0;       // Labels, separator lines of the item rows.
constexpr UINT32 LOOK_COLOR_HELP = 0xFFB5B5B6;
constexpr UINT32 LOOK_COLOR_RULE = 0xFF777777;        // Separators of the popups.
constexpr UINT32 LOOK_COLOR_DARK_TEXT = 0xFF404040;   // Texts on the front and boot pages.
constexpr UINT32 LOOK_COLOR_BOOT_TITLE = 0xFFF08040;
constexpr UINT32 LOOK_COLOR_FAQ_BACKGROUND = 0x80FFFFFF;

// Sizes of the layout (1024 x 768).
constexpr UINT32 LOOK_BUTTON_WIDTH = 130;
constexpr UINT32 LOOK_BUTTON_HEIGHT = 35;
constexpr UINT32 LOOK_TITLE_TEXT_SIZE = 18;
constexpr UINT32 LOOK_TEXT_SIZE = 14;

// The image set of the image provider that holds every image below:
// {CC5840D2-D8EA-459E-BAF4-349AC710EBBE}.
extern const EFI_GUID gLookImageSetGuid;
// The three font files (regular, bold, CJK), in load order.
extern const EFI_GUID gLookFontGuids[3];
// Firmware files that hold one picture each as their RAW section.
extern const EFI_GUID gLookBootLogoFileGuid;        // Boot logo (BMP).
extern const EFI_GUID gLookUhdPictureFileGuid;      // Post picture of 4K screens (BMP).
extern const EFI_GUID gLookTextScreenFileGuid;      // Picture behind the text post screen (BMP).
extern const EFI_GUID gLookPlatformBadgeFileGuid;   // Badge the picture provider hands out (BMP).
extern const EFI_GUID gLookPlaceholderFileGuid;     // "file://invalid.png", the missing-image picture.

// Image ids of the image provider.
enum LOOK_IMAGE_ID : UINT16 {
  LOOK_IMAGE_HELP_ICON = 6,
  LOOK_IMAGE_FAVORITES_FRAME = 515,
  LOOK_IMAGE_EXPAND_NORMAL = 522,
  LOOK_IMAGE_EXPAND_HOVER = 523,
  LOOK_IMAGE_EXPAND_FOCUS = 524,
  LOOK_IMAGE_COLLAPSE_NORMAL = 525,
  LOOK_IMAGE_COLLAPSE_HOVER = 526,
  LOOK_IMAGE_COLLAPSE_FOCUS = 527,
  LOOK_IMAGE_CURVE_POINT_NORMAL = 1027,
  LOOK_IMAGE_CURVE_POINT_HOVER = 1028,
  LOOK_IMAGE_CURVE_POINT_FOCUS = 1029,
  LOOK_IMAGE_FAVORITES_PANEL = 1288,
  LOOK_IMAGE_TUNING_LARGE_FIRST = 1796,  // 1796-1799, one per tuning profile.
  LOOK_IMAGE_TUNING_SMALL_FIRST = 1800,  // 1800-1803.
  LOOK_IMAGE_OPTICAL_ROW = 1806,         // Simplified-page boot rows: normal, hover, focus.
  LOOK_IMAGE_DISK_ROW = 1809,
  LOOK_IMAGE_USB_ROW = 1812,
  LOOK_IMAGE_FLOPPY_ROW = 1818,
  LOOK_IMAGE_FAN_STOPPED = 1837,
  LOOK_IMAGE_CURVE_FILL = 1838,
  LOOK_IMAGE_FAN_SIX_FRAMES_LAST = 1844,  // Frame i of six is 1844 - i.
  LOOK_IMAGE_FAN_TEN_FRAMES_LAST = 1854,  // Frame i of ten is 1854 - i.
  LOOK_IMAGE_CURSOR = 2560,
  LOOK_IMAGE_CURSOR_HOVER = 2561,
  LOOK_IMAGE_FAQ_CODE = 2573,
  LOOK_IMAGE_ADVANCED_PAGE = 3001,
  LOOK_IMAGE_SUBMENU_ARROW = 3002,
  LOOK_IMAGE_BACK_ROW = 3003,
  LOOK_IMAGE_TOP_BAR = 3004,
  LOOK_IMAGE_SIMPLIFIED_TOP_BAR = 3005,
  LOOK_IMAGE_ROW_SEPARATOR = 3006,
  LOOK_IMAGE_POPUP_SEPARATOR = 3007,
  LOOK_IMAGE_MONITOR_SEPARATOR = 3008,
  LOOK_IMAGE_BAR_SEPARATOR = 3009,
  LOOK_IMAGE_SEARCH_SEPARATOR = 3010,
  LOOK_IMAGE_BUTTON = 3011,              // 130 x 35: normal, hover, focus, disabled.
  LOOK_IMAGE_SMALL_BUTTON = 3015,        // 70 x 30: normal, hover, focus.
  LOOK_IMAGE_BAR_BUTTON = 3018,          // 150 x 26.
  LOOK_IMAGE_FAVORITES_BUTTON = 3021,    // 126 x 35.
  LOOK_IMAGE_TUNING_PREVIOUS = 3024,     // 25 x 25.
  LOOK_IMAGE_TUNING_NEXT = 3027,
  LOOK_IMAGE_TREE_PAGE_UP = 3030,        // 28 x 28.
  LOOK_IMAGE_TREE_PAGE_DOWN = 3033,
  LOOK_IMAGE_FAN_PAGE_ENABLED = 3040,
  LOOK_IMAGE_FAN_PAGE_DISABLED = 3041,
  LOOK_IMAGE_FAN_OFF = 3042,             // 40 x 40: normal, hover, focus, chosen.
  LOOK_IMAGE_FRONT_PAGE = 3046,
  LOOK_IMAGE_BOOT_PAGES = 3047,
  LOOK_IMAGE_SIMPLIFIED_PAGE = 3048,
  LOOK_IMAGE_FRONT_BUTTONS = 3050,       // Five buttons of 195 x 122, three states each.
  LOOK_IMAGE_FLOPPY_ENTRY = 3070,        // Boot-page entries of 530 x 50, three states each.
  LOOK_IMAGE_DISK_ENTRY = 3073,
  LOOK_IMAGE_OPTICAL_ENTRY = 3076,
  LOOK_IMAGE_USB_ENTRY = 3079,
  LOOK_IMAGE_EXIT = 3085,                // 48 x 48.
  LOOK_IMAGE_BOOT_ORDER = 3088,          // 320 x 40.
  LOOK_IMAGE_FLASH_PAGE = 3100,
  LOOK_IMAGE_FLASH_HEADER_MARK = 3101,   // 67 x 14.
  LOOK_IMAGE_FLASH_HEADER = 3102,        // 360 x 19.
  LOOK_IMAGE_FLASH_FIRMWARE_ICON = 3103, // 17 x 17.
  LOOK_IMAGE_FLASH_STORAGE_ICON = 3104,  // 18 x 18.
  LOOK_IMAGE_FLASH_FILE_ICON = 3105,     // 17 x 17.
  LOOK_IMAGE_UPDATE_METHOD_DIVIDER = 3106,  // 4 x 115.
};

// The tuning profiles of the simplified page: value text, accent colour and pictures.
typedef struct {
  UINT16 StringId;
  UINT32 Color;
  UINT16 SmallImageId;
  UINT16 LargeImageId;
} LOOK_TUNING_PROFILE;
extern const LOOK_TUNING_PROFILE gLookTuningProfiles[4];

// Property tables of the static pages, each ended by an entry with NodeId 0.
extern const LAYOUT_PROPERTY gConfirmPopupProperties[];
extern const LAYOUT_PROPERTY gChangeReviewProperties[];
extern const LAYOUT_PROPERTY gScreenshotDriveProperties[];
extern const LAYOUT_PROPERTY gSearchPageProperties[];
extern const LAYOUT_PROPERTY gLanguagePopupProperties[];
extern const LAYOUT_PROPERTY gDateTimePopupProperties[];
extern const LAYOUT_PROPERTY gFavoritesPageProperties[];
extern const LAYOUT_PROPERTY gFrontPageProperties[];
extern const LAYOUT_PROPERTY gBootPriorityPageProperties[];
extern const LAYOUT_PROPERTY gBootOverridePageProperties[];
extern const LAYOUT_PROPERTY gSimplifiedBootRowProperties[];
extern const LAYOUT_PROPERTY gSimplifiedFanRowProperties[];
extern const LAYOUT_PROPERTY gFanChartProperties[];
extern const LAYOUT_PROPERTY gAdvancedFaqPopupProperties[];
extern const LAYOUT_PROPERTY gSimplifiedFaqPopupProperties[];
extern const LAYOUT_PROPERTY gAdvancedRowProperties[];
extern const LAYOUT_PROPERTY gHardwareMonitorRowProperties[];
extern const LAYOUT_PROPERTY gFlashUtilityImageProperties[];

// Every table above with its name, for walks over the whole look.
typedef struct {
  const char *Name;
  const LAYOUT_PROPERTY *Table;
} LOOK_PROPERTY_TABLE;
extern const LOOK_PROPERTY_TABLE gLookPropertyTables[];
extern const UINTN gLookPropertyTableCount;

/**
  The first property of NodeId with Code in a table (searching up to the entry with NodeId 0,
  and within the node's first run only).

  @return The entry, or NULL when the node has no run or the run has no such code.
**/
const LAYOUT_PROPERTY *FindLookProperty(const LAYOUT_PROPERTY *Table, UINT32 NodeId, UINT32 Code);

// The little-endian number at the start of a property's value.
UINT32 LookPropertyNumber(const LAYOUT_PROPERTY *Property);

// The tab strip and submenu classes of the text mode.
#pragma once

#include "engine/text/TextObjects.h"

#pragma pack(push, 1)
// One tab: the page's HII handle, page index and title string id.
struct TAB_ENTRY {
  UINT64 HiiHandle;
  UINT16 PageIndex;
  UINT16 TitleStringId;
  UINT32 Reserved;
};
static_assert(sizeof(TAB_ENTRY) == 16);
static_assert(offsetof(TAB_ENTRY, PageIndex) == 8);
static_assert(offsetof(TAB_ENTRY, TitleStringId) == 10);

// The top-level page order set up for the board: formset, form and handle (0: any).
struct TOP_PAGE_ORDER_ENTRY {
  EFI_GUID FormSetGuid;
  UINT16 FormId;
  UINT8 Reserved[6];
  UINT64 HiiHandle;
};
static_assert(sizeof(TOP_PAGE_ORDER_ENTRY) == 32);
static_assert(offsetof(TOP_PAGE_ORDER_ENTRY, FormId) == 16);
static_assert(offsetof(TOP_PAGE_ORDER_ENTRY, HiiHandle) == 24);
#pragma pack(pop)

extern BOOLEAN gTopPageOrderActive;
extern UINT32 gTopPageOrderCount;
extern TOP_PAGE_ORDER_ENTRY *gTopPageOrder;

struct TAB_STRIP_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 SelectedBackground;  // HOOK_GET_COLORS output 3.
  UINT8 SelectedForeground;  // Output 4.
  UINT16 TabCount;
  UINT16 CurrentTab;
  UINT8 SubPage;             // The strip's page is below a top-level page.
  UINT8 TabWidth;            // Columns the strip may use.
  UINT16 FirstShownTab;      // Results of the last draw.
  UINT16 GroupsBefore;
  UINT16 BreaksSeen;
  UINT16 ShownTabCount;
  TAB_ENTRY *Tabs;           // Owned.
};

struct SUBMENU_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 PromptFocusedForeground;  // Output 10.
  UINT8 PromptForeground;         // Output 11.
  UINT8 ValueColumn;
  UINT8 Style;
  UINT8 FocusedForeground;        // Output 6.
  UINT8 FocusedBackground;        // Output 5.
  UINT8 NormalForeground;         // Output 8.
  UINT8 NormalBackground;         // Output 7.
  UINT8 RefreshCountdown;
};

typedef EFI_STATUS(EFIAPI *TAB_STRIP_SET_TAB_WIDTH)(VOID *Object, UINT16 Width);
struct TAB_STRIP_METHODS {
  CONTROL_METHODS Control;
  TAB_STRIP_SET_TAB_WIDTH SetTabWidth;
};

extern TAB_STRIP_METHODS gTabStripMethods;
extern CONTROL_METHODS gSubmenuMethods;

EFI_STATUS EFIAPI TabStripInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI TabStripDraw(VOID *Object);
EFI_STATUS EFIAPI TabStripHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI SubmenuDraw(VOID *Object);
EFI_STATUS EFIAPI SubmenuHandleAction(VOID *Object, ACTION_OBJECT *Action);

VOID ResetNavigationControlState(VOID);

// The text-mode setup front end's objects: the application with one page object per page of the
// page table, each page's six frames, the application's hot keys and click areas; and the page
// history that Esc and the back action walk. Nothing in the product creates the application: a
// test harness or the simulator's text-mode option starts it over a loaded session.
#pragma once

#include "engine/forms/Records.h"
#include "engine/text/TextObjects.h"
#include "platform/Uefi/Uefi.h"

#pragma pack(push, 1)
// One frame of a page layout: where it sits and its colours.
struct FRAME_LAYOUT_ENTRY {
  UINT32 FrameType;        // FRAME_TYPE_*.
  UINT32 One;              // Always 1.
  UINT8 Width;
  UINT8 Height;
  UINT8 Top;
  UINT8 Left;
  UINT8 Foreground;
  UINT8 Background;
  UINT8 Extra[6];          // Set to 1, 0x70, 1, 0x70, 1, 0x70 by the page.
};
#pragma pack(pop)
static_assert(sizeof(FRAME_LAYOUT_ENTRY) == 20);
static_assert(offsetof(FRAME_LAYOUT_ENTRY, Width) == 8);
static_assert(offsetof(FRAME_LAYOUT_ENTRY, Foreground) == 12);

enum : UINT32 {
  FRAME_TYPE_CONTROL_LIST = 0,
  FRAME_TYPE_TITLE = 1,
  FRAME_TYPE_HELP = 2,
  FRAME_TYPE_KEY_LEGEND = 3,
  FRAME_TYPE_TAB_LINE = 4,
  FRAME_TYPE_BOTTOM_LINE = 5,
  FRAME_TYPE_NONE = 7,
};

#define PAGE_FRAME_COUNT 6
#define PAGE_INFO_COPY_SIZE 40

struct FRAME_OBJECT {
  BASE_OBJECT Base;
  FRAME_LAYOUT_ENTRY Layout;
  UINT16 PageIndex;
  UINT32 ControlCount;
  UINT32 SkippedCount;     // Records that made no control.
  INT32 SelectedControl;   // -1: none.
  VOID **Controls;         // ControlCount control objects.
  CHAR16 *BlankLine;       // Frame-width blanks.
  UINT32 FirstShown;
  UINT32 LastShown;
  UINT16 *Positions;       // (column, row) per control.
  UINT8 ScrollBarShown;
};

struct PAGE_OBJECT {
  BASE_OBJECT Base;
  UINT8 PageInfo[PAGE_INFO_COPY_SIZE];  // The first 40 bytes of the page's PAGE_INFO.
  UINT32 FrameCount;
  FRAME_OBJECT **Frames;
  UINT32 HotKeyCount;
  VOID **HotKeys;
};

inline PAGE_INFO *PageInfoOf(PAGE_OBJECT *Page) { return reinterpret_cast<PAGE_INFO *>(Page->PageInfo); }

struct APPLICATION_OBJECT {
  BASE_OBJECT Base;
  ACTION_OBJECT *Action;
  UINT32 CurrentPage;
  PAGE_OBJECT **Pages;     // PageCount entries; null for a page without HII handle.
  UINT32 PageCount;
  UINT32 HotKeyCount;
  VOID **HotKeys;
  UINT32 ClickAreaCount;
  VOID **ClickAreas;
  UINT8 Redraw;
  UINT8 Quit;
  UINT32 RedrawLevel;      // 1 page change, 2 full redraw.
  UINT8 Saved;             // A special control's save before a pending reset succeeded.
};

//
// Page history.
//
struct PAGE_HISTORY_ENTRY {
  UINT64 HiiHandle;
  UINT32 FormId;
  UINT64 PreviousHiiHandle;  // 0 for the first entry.
  UINT32 PreviousFormId;     // 0 for the first entry.
};

extern PAGE_HISTORY_ENTRY *gPageHistory;
extern UINT32 gPageHistoryCapacity;
extern UINT32 gPageHistoryCount;
extern UINT32 gPageHistoryFirstPage;

/** The running application (gEngineApplication) as its object. **/
APPLICATION_OBJECT *EngineApplication(VOID);
/** The page object of a page index of the running application, or null. **/
PAGE_OBJECT *ApplicationPage(UINT32 PageIndex);
/** The control frame of a page (the first frame of type 0), or null. **/
FRAME_OBJECT *PageControlFrame(PAGE_OBJECT *Page);

/**
  The page entered before PageIndex in the page history.

  @retval EFI_SUCCESS    *PreviousPageIndex and *Position (the page's entry) are set.
  @retval EFI_NOT_FOUND  No such page; for the history's first page *Position is 0.
**/
EFI_STATUS FindPageInHistory(UINT16 PageIndex, UINT16 *PreviousPageIndex, UINT32 *Position);
/**
  Records a move from OldPageIndex to NewPageIndex: a page already in the history cuts it back
  to that page, any other is appended.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES (the history could not be made or grown; after a
          failed growth it is empty), EFI_ABORTED (the new page has no object)
**/
EFI_STATUS RecordPageChange(UINT16 OldPageIndex, UINT16 NewPageIndex);
/** Frees the history; the next page change starts a new one. **/
VOID DiscardPageHistory(VOID);

VOID ResetPageHistoryState(VOID);

//
// The application, its pages and frames.
//
typedef EFI_STATUS(EFIAPI *APPLICATION_ADD_PAGE)(VOID *Application, const PAGE_INFO *Page);
struct APPLICATION_METHODS {
  BASE_OBJECT_METHODS Base;
  APPLICATION_ADD_PAGE AddPage;
};
typedef BASE_OBJECT_METHODS PAGE_METHODS;
typedef EFI_STATUS(EFIAPI *FRAME_ADD_CONTROL)(VOID *Frame, CONTROL_INFO *Control);
struct FRAME_METHODS {
  BASE_OBJECT_METHODS Base;
  FRAME_ADD_CONTROL AddControl;
};
typedef BASE_OBJECT_METHODS HOT_KEY_METHODS;
typedef BASE_OBJECT_METHODS CLICK_AREA_METHODS;

struct HOT_KEY_OBJECT {
  BASE_OBJECT Base;
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftState;
  UINT8 Flag;
};

// One clickable screen area: inclusive bounds and the handler run for a click inside.
struct CLICK_AREA_ROW {
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;
  UINT32 Bottom;
  OBJECT_CALLBACK Handler;
  UINT64 Flag;
};
static_assert(sizeof(CLICK_AREA_ROW) == 32);

struct CLICK_AREA_OBJECT {
  BASE_OBJECT Base;
  UINT32 Left;
  UINT32 Top;
  UINT32 Right;
  UINT32 Bottom;
  UINT64 Flag;
};

#define APPLICATION_HOT_KEY_COUNT 12
#define APPLICATION_CLICK_AREA_COUNT 7

extern APPLICATION_METHODS gApplicationMethods;
extern PAGE_METHODS gPageMethods;
extern FRAME_METHODS gFrameMethods;
extern HOT_KEY_METHODS gHotKeyMethods;
extern CLICK_AREA_METHODS gClickAreaMethods;

// The layouts (six entries each) and the one in use.
extern const FRAME_LAYOUT_ENTRY gFrameLayout80x24[PAGE_FRAME_COUNT];
extern const FRAME_LAYOUT_ENTRY gFrameLayout100x31[PAGE_FRAME_COUNT];
extern const FRAME_LAYOUT_ENTRY *gFrameLayout;
extern const CLICK_AREA_ROW gClickAreaTable[APPLICATION_CLICK_AREA_COUNT];

/** Sets the console text mode and the layout and value column that go with it. **/
EFI_STATUS InitTextScreenLayout(VOID);

EFI_STATUS EFIAPI ApplicationCreate(VOID **Object);
EFI_STATUS EFIAPI ApplicationDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI ApplicationInitialize(VOID *Object, VOID *Data);
EFI_STATUS EFIAPI ApplicationHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI AddPage(VOID *Application, const PAGE_INFO *Page);
EFI_STATUS EFIAPI PageCreate(VOID **Object);
EFI_STATUS EFIAPI PageDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI PageInitialize(VOID *Object, VOID *Data);
EFI_STATUS EFIAPI PageDraw(VOID *Object);
EFI_STATUS EFIAPI PageHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI FrameCreate(VOID **Object);
EFI_STATUS EFIAPI FrameDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI FrameInitialize(VOID *Object, VOID *Data);
EFI_STATUS EFIAPI FrameDraw(VOID *Object);
EFI_STATUS EFIAPI FrameHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI AddControl(VOID *Frame, CONTROL_INFO *Control);

// The frames' handlers of the callback records (context: the application).
VOID EFIAPI OnGotoPageRecord(VOID *Context, VOID *Object, VOID *Record);
VOID EFIAPI OnTabRecord(VOID *Context, VOID *Object, VOID *Record);
VOID EFIAPI OnValueRecord(VOID *Context, VOID *Object, VOID *Record);
VOID EFIAPI OnPasswordRecord(VOID *Context, VOID *Object, VOID *Record);
VOID EFIAPI OnMainAreaClick(VOID *Context, VOID *Object, VOID *Record);
VOID EFIAPI OnLegendClick(VOID *Context, VOID *Object, VOID *Record);
/** Esc on the current page: back through the history or to the parent; on a top page, exit. **/
EFI_STATUS GoBackOrExit(APPLICATION_OBJECT *App);

/**
  Creates gEngineApplication over the loaded page table and runs it: the current page is drawn
  and handed the input actions until the quit flag is set. The application is destroyed after.
**/
EFI_STATUS RunTextSetup(VOID);
/**
  One turn of the loop: the page is drawn (after a redraw request or when *Draw is set; *Draw is
  cleared once drawn and set again when an action is taken), then given one action. Esc that no
  page takes (a top page without history) asks to leave, after the exit confirmation.

  @retval EFI_SUCCESS      An action was handled and the application goes on.
  @retval EFI_NOT_READY    No action waits.
  @retval EFI_ABORTED      The quit flag is set.
  @retval EFI_NOT_STARTED  There is no application.
  @retval EFI_NOT_FOUND    The current page is not built.
**/
EFI_STATUS RunTextTurn(BOOLEAN *Draw);
/** RunTextTurn drawing every turn; a turn without an action is EFI_SUCCESS. **/
EFI_STATUS RunTextSetupTurn(VOID);
/** Creates gEngineApplication (not run). **/
EFI_STATUS StartTextApplication(VOID);
/** Destroys gEngineApplication. **/
VOID StopTextApplication(VOID);
